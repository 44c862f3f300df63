// The formalism registry: its records, its order, the writing of the
// formalism file and the changes made to it.
#include "registries/formalism_management.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "registries/tests/registries_test_support.hpp"

namespace formalism_management_test {

namespace {

namespace fm = formalism_management;
using namespace registries_test_support;
using fm::ref_file_position_basis;
using channel_kinds::comm_behaviour_type;
using zt_strings::to_vstring;

// The administration file the registry writes after each accepted change. The tests read it back
// as text and also replace or remove it by hand.
std::string formalisms_path(const test_installation& inst) {
    return admin_file(inst, "ZT_formalisms");
}

// Builds the record whose written form is obu_net_file. create_formalism raises while the registry
// is not operational, so this may be called only after init_formalism_management, inside the
// child.
fm::formalism obu_net() {
    fm::formalism f;
    // Must come before the setters, since creating a record empties the fields it held. The true
    // is what the file shows as hierarchy => TRUE.
    fm::create_formalism(f, true);
    fm::put_formalism_id(f, "OBU-Net");
    fm::put_formalism_version(f, version_number_management::build_version(1, 0, 0));
    // The path is held without its root. The basis is kept beside it and becomes the prefix
    // $(ZT_FORMALISM_ROOT) in the file.
    fm::put_formalism_ref_file(f, to_vstring("OBU-Net/obu.ref"),
                               ref_file_position_basis::ROOT_FORMALISM_DIR);
    // The first basis goes with the executable and the second with the parameters. Here both are
    // ROOT_TOOL_DIR, so swapping them would go unnoticed in this record; the golden file test uses
    // two different ones.
    fm::put_formalism_verificator(
        f, to_vstring("V_OBU-Net/check"), comm_behaviour_type::COMM_STD_OUT, to_vstring("params"),
        ref_file_position_basis::ROOT_TOOL_DIR, ref_file_position_basis::ROOT_TOOL_DIR);
    return f;
}

fm::formalism plain(std::string_view id) {
    return plain_formalism(id);
}

// Compared byte for byte with what the registry writes, so the spaces, the three blank lines after
// the header and the final line end all count. A change to a field in obu_net() must be made here
// as well.
const std::string obu_net_file = R"(/*----------------------------------------------------------*/
/* This is the file that contains all the formalisms of the */
/* Zentoria environment                                     */
/*----------------------------------------------------------*/



/* OBU-Net*/
/*=================================*/
formalism 'OBU-Net' version 1.0.0 where
     hierarchy => TRUE,
     root_reference_file => $(ZT_FORMALISM_ROOT)'OBU-Net/obu.ref',
     verificator => (executable => $(ZT_TOOLS_ROOT)'V_OBU-Net/check',
                     parameters => $(ZT_TOOLS_ROOT)'params',
                     behaviour => COMM_STD_OUT),
     secondary_standard => FALSE;

/*----------------------------------------------------------*/
/* This is the end                                          */
/*----------------------------------------------------------*/
)";

// Checks both directions: first the exact text after one addition, then that a registry emptied in
// memory and started again from the file holds equal records.
TEST(Formalisms, TheWrittenFileReadsBackTheSameRecords) {
    const test_installation inst;
    // The registry's functions take no registry argument, so its state belongs to the process.
    // Running the body in a child gives the test a state of its own, and the result comes back
    // through the exit code and the captured output.
    const child_result r = run_in_child([&] {
        enter(inst);
        fm::init_formalism_management();
        // No separate write is asked for: the addition itself must have produced the file that the
        // next check reads.
        fm::add_formalism(obu_net());
        check(read_file(formalisms_path(inst)) == obu_net_file,
              "the file:\n" + read_file(formalisms_path(inst)));
        // This record has a translator where OBU-Net has a verifier, so the two optional tools are
        // read back separately.
        fm::formalism tr = plain("Tr");
        fm::put_formalism_sec_std_translator(
            tr, to_vstring("bin/tr"), comm_behaviour_type::COMM_NAMMED_PIPE, to_vstring("tr.par"),
            ref_file_position_basis::ZT_EXEC_DIR, ref_file_position_basis::ZT_ADM_DATA_DIR);
        fm::add_formalism(tr);
        // Copies taken before the reset, as the reset empties the table they come from. Positions
        // start at 1 and follow the ids' byte order, so OBU-Net is 1 and Tr is 2.
        const std::vector<fm::formalism> written{fm::get_formalism_by_position(1),
                                                 fm::get_formalism_by_position(2)};
        // Drops the records in memory but leaves the file, so what the next start holds can come
        // from nowhere but the file.
        fm::reset_for_tests();
        fm::init_formalism_management();
        check(fm::get_nb_formalism() == 2, "two read back");
        check(fm::get_formalism_by_position(1) == written[0] &&
                  fm::get_formalism_by_position(2) == written[1],
              "the same 17 fields");
        // Compares with a newly built record too. The check above would still pass if the addition
        // itself had altered a field, since both sides would then carry the same change.
        check(fm::get_formalism_by_position(1) == obu_net(), "as added");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
}

// Three formalisms, a verifier and a translator in each form of reference:
// the whole registry written again by write_formalism_list equals the
// golden file, and the reader gives the same records back.  The last one
// deleted, the file goes.
TEST(Formalisms, TheRegistryIsWrittenAsTheGoldenFile) {
    const test_installation inst;
    // ZT_SOURCE_DIR has to be a string literal given at build time, as it is joined to the rest of
    // the path by literal concatenation.
    const std::string golden = read_file(ZT_SOURCE_DIR "/registries/tests/golden/ZT_formalisms");
    const child_result r = run_in_child([&] {
        enter(inst);
        fm::init_formalism_management();
        // Has both tools, with absolute and relative references crossed: the verifier's executable
        // and the translator's parameters are absolute, their counterparts relative. A mix-up of
        // the two bases would therefore show in the file.
        fm::formalism both;
        fm::create_formalism(both, false);
        fm::put_formalism_id(both, "Both");
        fm::put_formalism_version(both, version_number_management::build_version(3, 0, 1));
        fm::put_formalism_ref_file(both, to_vstring("/opt/both/both.ref"),
                                   ref_file_position_basis::ABSOLUTE);
        fm::put_formalism_verificator(both, to_vstring("/opt/both/check"),
                                      comm_behaviour_type::COMM_NAMMED_PIPE,
                                      to_vstring("both.par"), ref_file_position_basis::ABSOLUTE,
                                      ref_file_position_basis::ZT_ADM_DATA_DIR);
        fm::put_formalism_sec_std_translator(
            both, to_vstring("V_Both/tr"), comm_behaviour_type::COMM_STD_OUT,
            to_vstring("/etc/both-tr.par"), ref_file_position_basis::ROOT_TOOL_DIR,
            ref_file_position_basis::ABSOLUTE);
        fm::formalism tr = plain("Tr");
        fm::put_formalism_sec_std_translator(
            tr, to_vstring("bin/tr"), comm_behaviour_type::COMM_NAMMED_PIPE, to_vstring("tr.par"),
            ref_file_position_basis::ZT_EXEC_DIR, ref_file_position_basis::ZT_ADM_DATA_DIR);
        // Listed in the order the registry must give: by first byte, B (66) comes before O (79)
        // and T (84).
        const std::vector<fm::formalism> records{both, obu_net(), tr};
        // Added in the reverse of the expected order, so the sorting must come from the registry
        // and not from the order of the calls.
        for (const fm::formalism& f : {tr, obu_net(), both}) fm::add_formalism(f);
        // The additions have already written the file. Removing it ensures that the text compared
        // next was made by write_formalism_list, and the result 0 shows that there was a file to
        // remove.
        check(::unlink(formalisms_path(inst).c_str()) == 0, "the file removed");
        fm::write_formalism_list();
        check(read_file(formalisms_path(inst)) == golden,
              "the file:\n" + read_file(formalisms_path(inst)));
        fm::reset_for_tests();
        fm::init_formalism_management();
        check(fm::get_nb_formalism() == 3, "three read back");
        // Positions count from 1 and the vector from 0, so position 1 is compared with records[0],
        // which is Both.
        for (std::int32_t n = 1; n <= 3; ++n)
            check(fm::get_formalism_by_position(n) == records[static_cast<std::size_t>(n - 1)],
                  "the same 17 fields: " + std::to_string(n));
        // A deletion needs a record equal to the registered one. The ones kept here still are,
        // since the reading just proved it.
        for (const fm::formalism& f : records) fm::del_formalism(f);
        check(!exists(formalisms_path(inst)), "the last deleted, the file goes");
        // The registry is now empty, so a file is put back by hand to give the next write
        // something to delete.
        write_file(formalisms_path(inst), golden);
        fm::write_formalism_list();
        check(!exists(formalisms_path(inst)), "an empty registry is no file");
        // Called again with no file left: deleting what is already absent must not raise.
        fm::write_formalism_list();
        check(!exists(formalisms_path(inst)), "nothing to delete is no failure");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
}

// A record is made and emptied only while the registry is operational, as
// every operation not marked unchecked; its fields are set and read at any
// time.
TEST(Formalisms, ARecordIsMadeOnlyWhileTheRegistryIsOperational) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        fm::formalism f;
        // Set before the registry is started, which is allowed for a field. The id then serves as
        // a mark that the refused calls below left the record alone.
        fm::put_formalism_id(f, "OBU-Net");
        check(raises<fm::FORMALISM_MANAGEMENT_NOT_INITIALIZED>([&] { fm::create_formalism(f, true); }),
              "create before");
        check(raises<fm::FORMALISM_MANAGEMENT_NOT_INITIALIZED>([&] { fm::destroy_formalism(f); }),
              "destroy before");
        // Both refusals must come before any field is touched: the id is still there, and
        // hierarchic is still false although the refused creation asked for true.
        check(zt_strings::view(fm::get_formalism_id(f)) == "OBU-Net" && !f.hierarchic,
              "the record unchanged");
        fm::init_formalism_management();
        fm::create_formalism(f, true);
        // The same call now succeeds. It takes hierarchic from its argument and clears the id, so
        // a record reused this way keeps nothing of its former id.
        check(f.hierarchic && fm::get_formalism_id(f).length == 0, "made");
        // Ending the registry brings back the state before the start, with the same exception for
        // a creation.
        fm::term_formalism_management();
        check(raises<fm::FORMALISM_MANAGEMENT_NOT_INITIALIZED>([&] { fm::create_formalism(f, false); }),
              "create after");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
}

// Upper case sorts before lower case because the byte values are compared: B is 66, a is 97 and b
// is 98. An order that ignored case would put a first.
TEST(Formalisms, IdsKeepTheByteOrder) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        fm::init_formalism_management();
        for (const char* id : {"b", "B", "a"}) fm::add_formalism(plain(id));
        check(zt_strings::view(fm::get_formalism_by_position(1).id) == "B", "B first");
        check(zt_strings::view(fm::get_formalism_by_position(2).id) == "a", "then a");
        check(zt_strings::view(fm::get_formalism_by_position(3).id) == "b", "then b");
        // For F_ADM_GRP the group's name is the formalism's id followed by _managers_developers.
        check(fm::get_fgroup_name(to_vstring("OBU-Net"), fm::group_class::F_ADM_GRP) ==
                  to_vstring("OBU-Net_managers_developers"),
              "group name");
        // The display form has the same prefix as the file but no quotes around the path, so it is
        // not the text the reader expects.
        check(fm::exec_or_parameter_to_full_string(to_vstring("bin/check"),
                                                   ref_file_position_basis::ROOT_TOOL_DIR) ==
                  "$(ZT_TOOLS_ROOT)bin/check",
              "display form");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
}

// In a child: the installation entered and the registry started holding
// OBU-Net; answers the formalism file's text.
std::string registry_with_obu_net(const test_installation& inst) {
    // Has to be the first use of the registry in its child. The text returned is the reference for
    // the checks that a refused change left the file as it was.
    enter(inst);
    fm::init_formalism_management();
    fm::add_formalism(obu_net());
    return read_file(formalisms_path(inst));
}

// Takes a record that would be accepted, spoils one thing in it, and expects the addition to be
// refused with one line of trace while the table and the file stay as they were.
TEST(Formalisms, RecordsTheReaderWouldRefuseAreRefusedBeforeAnythingChanges) {
    struct row {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. It is applied to
        // plain("New") after the registry has been started.
        void (*spoil)(fm::formalism&);
        // The whole output expected from the child, as one line. Changing the wording of a refusal
        // breaks its row.
        std::string trace;
    } rows[] = {
        {"taken id", [](fm::formalism& f) { fm::put_formalism_id(f, "OBU-Net"); },
         "ADD_FORMALISM : OBU-Net formalism already exist."},
        {"the administration menu's name",
         [](fm::formalism& f) { fm::put_formalism_id(f, "Admin"); },
         "ADD_FORMALISM : The id Admin is refused: its menu caches would be those of the "
         "administration menu"},
        {"a quote in the id", [](fm::formalism& f) { fm::put_formalism_id(f, "it's"); },
         "ADD_FORMALISM : The formalism id holds a quote or a line end"},
        {"a line end in the id", [](fm::formalism& f) { fm::put_formalism_id(f, "a\nb"); },
         "ADD_FORMALISM : The formalism id holds a quote or a line end"},
        // The id is also written in the comment line above the definition,
        // where the reader refuses such a byte.
        {"a byte of 128 or more in the id",
         [](fm::formalism& f) { fm::put_formalism_id(f, "Caf\xE9"); },
         "ADD_FORMALISM : The formalism id holds a character of code 128 or more"},
        {"version 0.0.0",
         [](fm::formalism& f) { f.version = version_number_management::empty_version; },
         "ADD_FORMALISM : The version 0.0.0 cannot be read back"},
        {"a quote in a path",
         [](fm::formalism& f) {
             // Paths are written between single quotes, so this one would appear as 'o'b' and seem
             // to end after the o.
             fm::put_formalism_ref_file(f, to_vstring("o'b"), ref_file_position_basis::ABSOLUTE);
         },
         "ADD_FORMALISM : The root reference file holds a quote or a line end"},
        {"an empty relative path",
         [](fm::formalism& f) {
             // Nothing is left to write after the prefix of a relative basis, so the path may not
             // be empty here.
             fm::put_formalism_ref_file(f, to_vstring(""), ref_file_position_basis::ROOT_TOOL_DIR);
         },
         "ADD_FORMALISM : The root reference file reference is empty"},
        {"an absolute relative path",
         [](fm::formalism& f) {
             // Under a root the path is joined to that root, so one that begins with a slash is
             // refused and repeated in the trace.
             fm::put_formalism_ref_file(f, to_vstring("/x"),
                                        ref_file_position_basis::ROOT_FORMALISM_DIR);
         },
         "ADD_FORMALISM : The root reference file reference should be relative path : /x"},
        {"a verifier behaviour NONE",
         [](fm::formalism& f) {
             // The executable and the parameters are acceptable, which leaves the behaviour as the
             // reason for the refusal.
             fm::put_formalism_verificator(f, to_vstring("v"), comm_behaviour_type::NONE,
                                           to_vstring("p"), ref_file_position_basis::ABSOLUTE,
                                           ref_file_position_basis::ABSOLUTE);
         },
         "ADD_FORMALISM : The verifier behaviour NONE is not COMM_STD_OUT or COMM_NAMMED_PIPE"},
        {"a translator behaviour SOCKET",
         [](fm::formalism& f) {
             // The same rule for the translator, with another refused value, so that neither tool
             // escapes the check.
             fm::put_formalism_sec_std_translator(
                 f, to_vstring("t"), comm_behaviour_type::SOCKET, to_vstring("p"),
                 ref_file_position_basis::ABSOLUTE, ref_file_position_basis::ABSOLUTE);
         },
         "ADD_FORMALISM : The translator behaviour SOCKET is not COMM_STD_OUT or COMM_NAMMED_PIPE"},
        {"a line end in the translator's parameters",
         [](fm::formalism& f) {
             // The path ends with a line end, which would break the quoted reference over two
             // lines of the file. The expected trace names the parameters and not the behaviour.
             fm::put_formalism_sec_std_translator(
                 f, to_vstring("t"), comm_behaviour_type::COMM_NMS, to_vstring("p\n"),
                 ref_file_position_basis::ABSOLUTE, ref_file_position_basis::ABSOLUTE);
         },
         "ADD_FORMALISM : The translator parameters holds a quote or a line end"},
    };
    // A new installation and a new child for each row, so a record wrongly accepted in one row
    // cannot change the outcome of the next.
    for (const row& w : rows) {
        const test_installation inst;
        const child_result r = run_in_child([&] {
            const std::string before = registry_with_obu_net(inst);
            fm::formalism f = plain("New");
            w.spoil(f);
            check(raises<fm::FORMALISM_MANAGEMENT_ERROR>([&] { fm::add_formalism(f); }), "refused");
            // Memory and disk are both compared: 1 is OBU-Net alone, and the text must be the one
            // read before the attempt.
            check(fm::get_nb_formalism() == 1 && read_file(formalisms_path(inst)) == before,
                  "unchanged");
        });
        EXPECT_EQ(r.exit_code, 0) << w.what << ": " << r.error << r.out;
        // Equality with a single line also requires that starting the registry and adding OBU-Net
        // print nothing.
        EXPECT_EQ(lines_of(r.out), std::vector<std::string>{w.trace}) << w.what;
    }
}

// A reference is at most 350 characters once quoted and prefixed, as the
// file holds it.  A longer one is refused with its reason before anything
// changes: the registry keeps what it held, and so does the file.  The
// longest one is written, and read back.
TEST(Formalisms, AReferenceTooLongForTheFileChangesNothing) {
    using basis = ref_file_position_basis;
    // The quotes take 2 characters, $(ZT_FORMALISM_ROOT) takes 20 and $(ZT_TOOLS_ROOT) takes 16.
    // The longest paths are thus 350 - 2 - 20 = 328, 350 - 2 - 16 = 332 and, with no prefix, 350 -
    // 2 = 348. The rows sit on these limits and just above them.
    struct row {
        const char* what;
        // Length of the bare path. It stays below 350 in all the rows, so it is the quotes and the
        // prefix that take a reference over the limit.
        std::size_t length;
        basis b;
        bool verifier;  // the verifier's parameters, else the root reference file
        bool fits;
    } rows[] = {
        {"329 under ZT_FORMALISM_ROOT", 329, basis::ROOT_FORMALISM_DIR, false, false},
        {"330 under ZT_FORMALISM_ROOT", 330, basis::ROOT_FORMALISM_DIR, false, false},
        {"328 under ZT_FORMALISM_ROOT", 328, basis::ROOT_FORMALISM_DIR, false, true},
        {"349 absolute", 349, basis::ABSOLUTE, false, false},
        {"348 absolute", 348, basis::ABSOLUTE, false, true},
        {"333 under ZT_TOOLS_ROOT", 333, basis::ROOT_TOOL_DIR, true, false},
        {"332 under ZT_TOOLS_ROOT", 332, basis::ROOT_TOOL_DIR, true, true},
    };
    for (const row& w : rows) {
        const test_installation inst;
        const child_result r = run_in_child([&] {
            const std::string before = registry_with_obu_net(inst);
            fm::formalism f = plain("New");
            // A run of p holds no quote, line end or leading slash, so the other refusals cannot
            // apply and the length alone decides.
            const zt_strings::vstring path = to_vstring(std::string(w.length, 'p'));
            // The long path is given as the parameters, so w.b goes in the last place, which is
            // the basis of the parameters.
            if (w.verifier)
                fm::put_formalism_verificator(f, to_vstring("v"), comm_behaviour_type::COMM_STD_OUT,
                                              path, basis::ABSOLUTE, w.b);
            else
                fm::put_formalism_ref_file(f, path, w.b);
            if (!w.fits) {
                // A reference that is too long raises VSTRING_TOO_LONG, where the refusals of the
                // previous test raise FORMALISM_MANAGEMENT_ERROR. A caller has to expect both.
                check(raises<zt_strings::VSTRING_TOO_LONG>([&] { fm::add_formalism(f); }), "refused");
                check(fm::get_nb_formalism() == 1 && read_file(formalisms_path(inst)) == before,
                      "registry and file unchanged");
                // Leaves the child's body: the record was refused, so there is nothing to read
                // back.
                return;
            }
            fm::add_formalism(f);
            // Starting again from the file shows that the reader, too, accepts a reference of
            // exactly 350 characters.
            fm::reset_for_tests();
            fm::init_formalism_management();
            check(fm::get_nb_formalism() == 2 && fm::get_formalism("New") == f, "read back");
        });
        EXPECT_EQ(r.exit_code, 0) << w.what << ": " << r.error << r.out;
        const std::string field = w.verifier ? "verifier parameters" : "root reference file";
        EXPECT_EQ(lines_of(r.out),
                  w.fits ? std::vector<std::string>{}
                         : std::vector<std::string>{"ADD_FORMALISM : The " + field +
                                                    " reference is longer than 350 characters once written"})
            << w.what;
    }
}

// A deletion is given a whole record and not just an id, so a caller holding an outdated copy
// cannot remove a formalism that has changed since.
TEST(Formalisms, DeletingARecordThatDiffersIsRefusedAndTheLastDeletesTheFile) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        fm::init_formalism_management();
        fm::add_formalism(obu_net());
        // Same id but version 1.0.1 where 1.0.0 is registered. The record is found by its id, then
        // refused for the difference.
        fm::formalism other = obu_net();
        fm::put_formalism_version(other, version_number_management::build_version(1, 0, 1));
        check(raises<fm::FORMALISM_MANAGEMENT_ERROR>([&] { fm::del_formalism(other); }), "differs");
        check(raises<fm::FORMALISM_MANAGEMENT_ERROR>([&] { fm::del_formalism(plain("Nobody")); }),
              "absent");
        check(fm::get_nb_formalism() == 1 && read_file(formalisms_path(inst)) == obu_net_file,
              "unchanged");
        // A newly built equal record is enough: the comparison is by value.
        fm::del_formalism(obu_net());
        check(fm::get_nb_formalism() == 0 && !exists(formalisms_path(inst)), "the file deleted");
        // A start with no file gives an empty registry. The output expected below has two lines,
        // both from the refused deletions, so this start prints nothing.
        fm::reset_for_tests();
        fm::init_formalism_management();
        check(fm::get_nb_formalism() == 0, "an empty registry again");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{
                  "DEL_FORMALISM : OBU-Net formalism differs from the registered one.",
                  "DEL_FORMALISM : Nobody formalism does not exist."}));
}

// The change takes the administration lock before it touches anything. If another process keeps
// the lock, the change waits, gives up with an exception, and can be repeated later.
TEST(Formalisms, ALockHeldElsewhereIsWaitedForThenTheChangeFails) {
    const test_installation inst;
    const std::string lock = inst.tmp + "/ZT_administration.lock";
    const child_result r = run_in_child([&] {
        enter(inst);
        fm::init_formalism_management();
        lock_holder holder(inst);
        // If the other process had not got the lock, the addition below would succeed and the test
        // would fail for a misleading reason.
        check(holder.held(), "held by the other process");
        // A steady clock, so that an adjustment of the system time during the wait cannot distort
        // the measure.
        const auto start = std::chrono::steady_clock::now();
        check(raises<fm::FORMALISM_MANAGEMENT_ERROR>([] { fm::add_formalism(plain("X")); }),
              "given up");
        // Only a lower bound is checked. An upper one would make the test fail on a slow or busy
        // machine.
        check(std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(250), "waited");
        check(fm::get_nb_formalism() == 0 && !exists(formalisms_path(inst)), "nothing changed");
        holder.release();
        // The same addition in the same process: the failed attempt must have left neither a
        // record, which would make the id taken, nor a state that blocks the next try.
        fm::add_formalism(plain("X"));
        check(fm::get_nb_formalism() == 1 && !exists(lock), "done once free, the lock let go");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{"ADD_FORMALISM : the administration lock " + lock +
                                        " is held by another process"}));
}

TEST(Formalisms, TheLocksDirectoryIsMadeWhenMissing) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        // rmdir succeeds only on an existing empty directory, so this also shows that nothing was
        // in it. The lock file normally goes there.
        check(::rmdir(inst.tmp.c_str()) == 0, "no temporary-data directory");
        fm::init_formalism_management();
        fm::add_formalism(plain("X"));
        // The directory stays after the change, although the lock file made in it is removed.
        check(fm::get_nb_formalism() == 1 && exists(inst.tmp), "made");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
}

// Follows the count of live list cells through additions, a refusal, a deletion, a restart and a
// failed reading, and expects the starting number at the end.
TEST(Formalisms, TheRegistrysCellsAreFreed) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        // Taken before the registry starts, so the final check is a difference and does not depend
        // on the count being zero here.
        const std::int64_t cells = fm::glst_formalism::cellules_vivantes();
        fm::init_formalism_management();
        fm::add_formalism(obu_net());
        fm::add_formalism(plain("X"));
        // The refused addition must also give back any cell it made before it raised.
        check(raises<fm::FORMALISM_MANAGEMENT_ERROR>([] { fm::add_formalism(plain("X")); }), "taken");
        fm::del_formalism(plain("X"));
        fm::term_formalism_management();
        // Reads OBU-Net back from the file, so cells made by the reader are counted as well as
        // those made by additions.
        fm::init_formalism_management();
        // Written while the registry is running, to be met at the next start. Ending the registry
        // does not write the file again, otherwise the junk would be gone.
        write_file(formalisms_path(inst), "junk");
        fm::term_formalism_management();
        check(raises<fm::FORMALISM_SYNTAXIC_ERROR>([] { fm::init_formalism_management(); }), "junk");
        // The start has failed, so the registry is put back to its initial state before counting.
        // Cells lost by the interrupted reading would still show.
        fm::reset_for_tests();
        check(fm::glst_formalism::cellules_vivantes() == cells,
              "cells left: " + std::to_string(fm::glst_formalism::cellules_vivantes() - cells));
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
}

}  // namespace

}  // namespace formalism_management_test
