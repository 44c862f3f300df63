// The description file of one formalism: its 17 lines, the round trips,
// the lenient reading of its names, its failures (each giving the reader's
// slot back), its replacement in one step, and the new files that writers
// killed before their rename leave beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "containers/predefined.hpp"
#include "registries/formalism_management.hpp"
#include "registries/tests/registries_test_support.hpp"
#include "system/tests/os_test_support.hpp"

namespace formalism_description_test {
namespace {

namespace fm = formalism_management;
using namespace registries_test_support;
using fm::ref_file_position_basis;
using channel_kinds::comm_behaviour_type;
using zt_strings::to_vstring;

services_fichiers::file_link link_of(const std::string& path) {
    return services_fichiers::create_file_link(path);
}

fm::formalism with_both_tools() {
    fm::formalism f;
    fm::create_formalism(f, true);
    fm::put_formalism_id(f, "OBU-Net");
    fm::put_formalism_version(f, version_number_management::build_version(1, 2, 3));
    fm::put_formalism_ref_file(f, to_vstring("OBU-Net/obu.ref"),
                               ref_file_position_basis::ROOT_FORMALISM_DIR);
    fm::put_formalism_verificator(
        f, to_vstring("V_OBU-Net/check"), comm_behaviour_type::COMM_STD_OUT, to_vstring("params"),
        ref_file_position_basis::ROOT_TOOL_DIR, ref_file_position_basis::ZT_ADM_DATA_DIR);
    fm::put_formalism_sec_std_translator(
        f, to_vstring("bin/tr"), comm_behaviour_type::COMM_NAMMED_PIPE, to_vstring("/etc/tr.par"),
        ref_file_position_basis::ZT_EXEC_DIR, ref_file_position_basis::ABSOLUTE);
    return f;
}

const std::vector<std::string> both_tools_lines{"OBU-Net",
                                                "1.2.3",
                                                "TRUE",
                                                "OBU-Net/obu.ref",
                                                "ROOT_FORMALISM_DIR",
                                                "TRUE",
                                                "V_OBU-Net/check",
                                                "params",
                                                "COMM_STD_OUT",
                                                "ROOT_TOOL_DIR",
                                                "ZT_ADM_DATA_DIR",
                                                "TRUE",
                                                "bin/tr",
                                                "ZT_EXEC_DIR",
                                                "/etc/tr.par",
                                                "COMM_NAMMED_PIPE",
                                                "ABSOLUTE"};

const std::vector<std::string> no_tool_lines{
    "Plain", "2.0.1",    "FALSE", "/abs/Plain.ref", "ABSOLUTE", "FALSE",
    "",      "",         "NONE",  "ABSOLUTE",       "ABSOLUTE", "FALSE",
    "",      "ABSOLUTE", "",      "NONE",           "ABSOLUTE"};

std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

// Each record written holds its fields one per line, in the record's order,
// and reads back equal; a path of 350 characters, which the text reader
// gives in pieces, comes back whole.
TEST(FormalismDescription, WrittenLineByLineAndReadBackEqual) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        fm::init_formalism_management();
        utilitaires_traces::enable_trace(
            utilitaires_traces::categorie_de_traces::U_FORMALISM_MANAGEMENT);
        const std::string path = inst.work + "/obu.dsc";
        struct round_trip {
            fm::formalism f;
            std::vector<std::string> lines;
        };
        fm::formalism longest = with_both_tools();
        longest.sec_std_params = to_vstring(std::string(350, 'p'));
        std::vector<std::string> longest_lines = both_tools_lines;
        longest_lines[14] = std::string(350, 'p');
        const round_trip cases[] = {{with_both_tools(), both_tools_lines},
                                    {plain_formalism("Plain"), no_tool_lines},
                                    {longest, longest_lines}};
        for (const round_trip& c : cases) {
            fm::store_one_form_dsc_on_disk(c.f, link_of(path));
            check(lines_of(read_file(path)) == c.lines, "the lines:\n" + read_file(path));
            check(mode_of(path) == 0644, "readable by all");
            fm::formalism back;
            fm::load_one_form_dsc_from_disk(link_of(path), back);
            check(back == c.f, "read back equal: " + zt_strings::to_string(c.f.id));
        }
        check(utilitaires_pour_fichiers_texte::nb_places_libres() == 5, "every slot free");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    const std::string path = inst.work + "/obu.dsc";
    std::vector<std::string> traces;
    for (int i = 0; i < 3; ++i)
        for (const std::string& t : {"--> STORE_ONE_FORM_DSC_ON_DISK (F, " + path + ")",
                                     std::string("<-- STORE_ONE_FORM_DSC_ON_DISK"),
                                     "--> LOAD_ONE_FORM_DSC_FROM_DISK (F, " + path + ")",
                                     std::string("<-- LOAD_ONE_FORM_DSC_FROM_DISK")})
            traces.push_back(t);
    std::vector<std::string> seen;
    for (const std::string& l : lines_of(r.out))
        if (l.find("_FORM_DSC_") != std::string::npos) seen.push_back(l);
    EXPECT_EQ(seen, traces);
}

// Booleans and literals are names whatever their case and the blanks
// around them; ids and paths are taken as they stand.
TEST(FormalismDescription, NamesAreReadWhateverTheirCaseAndBlanks) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        const std::string path = inst.work + "/hand.dsc";
        write_file(path, joined_lines({" Obu ", "3", "true", " a b ", "  root_tool_dir ", "True ",
                                       "x", "y", "comm_Std_Out", "zt_exec_dir", "Absolute",
                                       "  false", "", "absolute", "", "none", "ABSOLUTE",
                                       "an eighteenth line is not read"}));
        fm::formalism f;
        fm::load_one_form_dsc_from_disk(link_of(path), f);
        check(f.hierarchic && f.has_verificator && !f.has_sec_std, "the Booleans");
        check(zt_strings::view(f.id) == " Obu " && zt_strings::view(f.ref_file) == " a b ",
              "texts whole");
        check(f.version == version_number_management::build_version(3, 0, 0), "the version");
        check(f.ref_file_basis == ref_file_position_basis::ROOT_TOOL_DIR &&
                  f.verificator_behaviour == comm_behaviour_type::COMM_STD_OUT &&
                  f.verificator_exec_basis == ref_file_position_basis::ZT_EXEC_DIR,
              "the literals");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
}

// A broken file fails with the error of what is wrong, after a line naming
// it; f keeps what it held and the reader's slot is given back, so that
// five failures in a row leave every slot free.
TEST(FormalismDescription, ABrokenFileFailsAndGivesTheReadersSlotBack) {
    const test_installation inst;
    struct broken {
        std::string what;
        std::function<void(std::vector<std::string>&)> damage;
        std::string trace;  // after "LOAD_ONE_FORM_DSC_FROM_DISK : <path> : "
        std::function<bool(const std::function<void()>&)> raised;
    };
    const auto end_error = [](const std::function<void()>& f) {
        return raises<predefined::END_ERROR>(f);
    };
    const auto constraint = [](const std::function<void()>& f) {
        return raises<predefined::CONSTRAINT_ERROR>(f);
    };
    const broken cases[] = {
        {"16 lines", [](std::vector<std::string>& l) { l.pop_back(); },
         "line 17 : the file has no such line", end_error},
        {"an empty file", [](std::vector<std::string>& l) { l.clear(); },
         "line 1 : the file has no such line", end_error},
        {"a Boolean", [](std::vector<std::string>& l) { l[2] = "yes"; },
         "line 3 : it is neither TRUE nor FALSE", constraint},
        {"a basis", [](std::vector<std::string>& l) { l[9] = "ROOT"; },
         "line 10 : it is not the name of a basis", constraint},
        {"a behaviour", [](std::vector<std::string>& l) { l[15] = "PIPE"; },
         "line 16 : it is not the name of a behaviour", constraint},
        {"a version", [](std::vector<std::string>& l) { l[1] = "v1"; },
         "line 2 : it is not a version",
         [](const std::function<void()>& f) {
             return raises<version_number_management::VERSION_MANAGEMENT_ERROR>(f);
         }},
        {"a path over 350 characters",
         [](std::vector<std::string>& l) { l[6] = std::string(351, 'x'); },
         "line 7 : it is longer than 350 characters",
         [](const std::function<void()>& f) { return raises<zt_strings::STRING_TOO_LONG>(f); }},
    };
    for (const broken& c : cases) {
        const child_result r = run_in_child([&] {
            enter(inst);
            fm::init_formalism_management();
            const std::string path = inst.work + "/broken.dsc";
            std::vector<std::string> lines = both_tools_lines;
            c.damage(lines);
            write_file(path, joined_lines(lines));
            const fm::formalism before = plain_formalism("Before");
            for (int i = 0; i < 5; ++i) {
                fm::formalism f = before;
                check(c.raised([&] { fm::load_one_form_dsc_from_disk(link_of(path), f); }),
                      "the error");
                check(f == before, "f unchanged");
            }
            check(utilitaires_pour_fichiers_texte::nb_places_libres() == 5, "every slot free");
        });
        EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.error << r.out;
        std::vector<std::string> ours;
        for (const std::string& l : lines_of(r.out))
            if (l.rfind("LOAD_ONE_FORM_DSC_FROM_DISK : ", 0) == 0) ours.push_back(l);
        EXPECT_EQ(ours, std::vector<std::string>(5, "LOAD_ONE_FORM_DSC_FROM_DISK : " + inst.work +
                                                        "/broken.dsc : " + c.trace))
            << c.what;
    }
    // A missing file: the reader's own error, no slot kept.
    const child_result r = run_in_child([&] {
        enter(inst);
        fm::formalism f;
        check(raises<predefined::NAME_ERROR>(
                  [&] { fm::load_one_form_dsc_from_disk(link_of(inst.work + "/none.dsc"), f); }),
              "missing");
        check(utilitaires_pour_fichiers_texte::nb_places_libres() == 5, "every slot free");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
}

// The file is replaced whole: a link at its name is replaced, not followed;
// a record holding a line end is refused before anything is written; a
// replacement that cannot be made leaves the old file as it was.
TEST(FormalismDescription, TheFileIsReplacedWholeWithoutFollowingLinks) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        fm::init_formalism_management();
        const std::string path = inst.work + "/obu.dsc";
        const std::string elsewhere = inst.work + "/elsewhere";
        write_file(elsewhere, "not to be touched\n");
        check(::symlink(elsewhere.c_str(), path.c_str()) == 0, "a link at the name");
        fm::store_one_form_dsc_on_disk(with_both_tools(), link_of(path));
        check(read_file(elsewhere) == "not to be touched\n", "the link's target untouched");
        struct stat st {};
        check(::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode), "a file in its place");
        check(lines_of(read_file(path)) == both_tools_lines, "written");

        const std::string before = read_file(path);
        for (const auto& [field, damage] :
             std::vector<std::pair<std::string, std::function<void(fm::formalism&)>>>{
                 {"id", [](fm::formalism& f) { f.id = to_vstring("OBU\nNet"); }},
                 {"root reference file", [](fm::formalism& f) { f.ref_file = to_vstring("a\rb"); }},
                 {"translator parameters",
                  [](fm::formalism& f) { f.sec_std_params = to_vstring("p\n"); }}}) {
            fm::formalism f = with_both_tools();
            damage(f);
            check(raises<fm::FORMALISM_MANAGEMENT_ERROR>(
                      [&] { fm::store_one_form_dsc_on_disk(f, link_of(path)); }),
                  "refused: " + field);
        }
        check(read_file(path) == before, "the old file kept");
        check(raises<predefined::NAME_ERROR>([&] {
                  fm::store_one_form_dsc_on_disk(with_both_tools(),
                                                 link_of(inst.work + "/no/such/dir/x.dsc"));
              }),
              "no directory");
        check(raises<predefined::USE_ERROR>(
                  [&] { fm::store_one_form_dsc_on_disk(with_both_tools(), link_of(inst.work)); }),
              "a directory at the name");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    std::vector<std::string> refusals;
    for (const std::string& l : lines_of(r.out))
        if (l.rfind("STORE_ONE_FORM_DSC_ON_DISK : ", 0) == 0) refusals.push_back(l);
    EXPECT_EQ(refusals,
              (std::vector<std::string>{
                  "STORE_ONE_FORM_DSC_ON_DISK : The id holds a line end",
                  "STORE_ONE_FORM_DSC_ON_DISK : The root reference file holds a line end",
                  "STORE_ONE_FORM_DSC_ON_DISK : The translator parameters holds a line end"}));
}

// The names of the new files beside the file (its name, ".new." and more).
std::vector<std::string> new_files_beside(const std::string& path) {
    const std::filesystem::path p(path);
    const std::string prefix = p.filename().string() + ".new.";
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(p.parent_path()))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(e.path().filename().string());
    return found;
}

// Writers killed at many instants of their rewrites: each kill leaves the
// old file or the new one whole, and the next rewrite removes every new
// file that a dead writer left beside it (those of the kills, and one
// planted with a dead writer's id), never a living writer's.
TEST(FormalismDescription, TheNextRewriteRemovesOnlyDeadWritersCopies) {
    const test_installation inst;
    const std::string path = inst.work + "/form.dsc";
    // In a child, once the registry is started: the two records written.
    const auto record = [](bool b) {
        fm::formalism f = with_both_tools();
        if (b) f.sec_std_params = to_vstring(std::string(300, 'b'));
        return f;
    };
    const child_result made = run_in_child([&] {
        enter(inst);
        fm::init_formalism_management();
        fm::store_one_form_dsc_on_disk(record(true), link_of(path));
        write_file(inst.work + "/b.dsc", read_file(path));
        fm::store_one_form_dsc_on_disk(record(false), link_of(path));
        write_file(inst.work + "/a.dsc", read_file(path));
    });
    ASSERT_EQ(made.exit_code, 0) << made.error << made.out;
    const std::string text_a = read_file(inst.work + "/a.dsc");
    const std::string text_b = read_file(inst.work + "/b.dsc");
    int left_by_kills = 0;
    for (int round = 0; round < 40; ++round) {
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            silence_output();
            ::alarm(20);
            try {
                enter(inst);
                fm::init_formalism_management();
                const fm::formalism a = record(false);
                const fm::formalism b = record(true);
                for (bool odd = false;; odd = !odd)
                    fm::store_one_form_dsc_on_disk(odd ? a : b, link_of(path));
            } catch (...) {
            }
            ::_exit(1);
        }
        ::usleep(static_cast<useconds_t>(200 + 250 * round));
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
        const std::string now = read_file(path);
        EXPECT_TRUE(now == text_a || now == text_b) << "round " << round;
        left_by_kills += static_cast<int>(new_files_beside(path).size());
    }
    const pid_t living = os_test_support::living_process();
    const std::string living_copy = "form.dsc.new." + std::to_string(living);
    write_file(inst.work + "/" + living_copy, "a living writer's");
    write_file(inst.work + "/form.dsc.new." + std::to_string(os_test_support::ended_process()), "a dead writer's");
    const child_result next = run_in_child([&] {
        enter(inst);
        fm::init_formalism_management();
        fm::store_one_form_dsc_on_disk(record(false), link_of(path));
    });
    EXPECT_EQ(next.exit_code, 0) << next.error << next.out;
    EXPECT_EQ(new_files_beside(path), std::vector<std::string>{living_copy})
        << left_by_kills << " left by the kills";
    EXPECT_EQ(read_file(inst.work + "/" + living_copy), "a living writer's");
    EXPECT_EQ(read_file(path), text_a);
    os_test_support::end_process(living);
}

}  // namespace
}  // namespace formalism_description_test
