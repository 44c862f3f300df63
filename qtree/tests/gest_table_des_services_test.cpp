/*
 * Checks a table of services and options kept in key order: how keys compare, how entries are
 * inserted, found, removed and read, and what is refused. The fixture initialises the table unit
 * and a one-message catalogue before each test, then compares the number of live list cells with
 * its starting value. Calls whose refusal or printed text matters run through traced_child, which
 * hands back the error name, the output and the exit code. Its second argument decides whether the
 * call traces appear: with false only the refusal texts remain, without it the arrows on entry and
 * exit are part of the output.
 */
#include "qtree/gest_table_des_services.hpp"

#include <gtest/gtest.h>

#include <string>

#include "containers/types_predefinis.hpp"
#include "qtree/tests/qtree_test_support.hpp"
#include "system/framework_err_msg.hpp"

namespace gest_table_des_services_test {

namespace {

namespace ts = gest_table_des_services;
using interface_environnement::comm_behaviour_type;
using output_files_test_support::check;
using output_files_test_support::raises;
using qtree_test_support::standalone_display;
using qtree_test_support::traced_child;
using qtree_test_support::vs;
using ts::internal_table;

// Goes through create_clef, which raises before initialisation, so this helper is usable only
// while the unit is initialised.
ts::clef key(std::string_view main, std::string_view q, std::string_view origin) {
    return ts::create_clef(vs(main), vs(q), vs(origin));
}

// The fixed path, protocol, safe flag and parameter are the values EntriesByKind reads back and
// the trace texts spell out, so changing one here breaks those expectations.
ts::tab_serv_entry service(const ts::clef& k, std::string_view name = "int") {
    return ts::create_service_entry(k, vs(name), vs("/bin/tool"), comm_behaviour_type::COMM_STD_OUT,
                                    true, vs("-p"));
}

// A table freed at the end of a test.
struct table {
    // Doubles as a cursor: a test may move it to any cell with nieme_element.
    ts::table_service t = ts::create_table_service();
    table() = default;
    // Two copies would hold the same cells and both destructors would erase them.
    table(const table&) = delete;
    table& operator=(const table&) = delete;
    ~table() { internal_table::erase_lst(t); }
    // Walks from the first cell, not from t, so the result is the same wherever the cursor stands,
    // and t itself is not moved. An empty origin shows as nothing after the last comma, as in
    // (M,a,).
    std::string keys() const {
        std::string s;
        for (ts::table_service l = internal_table::premier_element(t);
             !internal_table::el_courant_est_vide(l); l = internal_table::suivant(l)) {
            const ts::clef& k = internal_table::ptr_contenu(l)->clef;
            s.append("(")
                .append(zt_strings::view(k.main_q_name))
                .append(",")
                .append(zt_strings::view(k.q_name));
            s.append(",").append(zt_strings::view(k.origin_q_name)).append(")");
        }
        return s;
    }
};

using catalogue = framework_err_msg::internal_msg_erreur;

class ServiceTable : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset has to come first, because a second initialisation without it is refused.
        ts::reset_for_tests();
        ts::init_gest_table_des_services();
        catalogue::reset_for_tests();
        // Message 53 is the one the order shows for equal keys; the $$ is where the key's names
        // end up in the expected texts.
        catalogue::init_gest_message_generique(
            dir.write("frmwrk_msg.TEST", "53\tTwo menu entries are called $$\n"));
        // Counted after the set-up, so only cells a test itself leaves behind make the comparison
        // in TearDown fail.
        cells = internal_table::cellules_vivantes();
    }
    void TearDown() override {
        EXPECT_EQ(internal_table::cellules_vivantes(), cells);
        catalogue::reset_for_tests();
        ts::reset_for_tests();
    }
    output_files_test_support::temp_dir dir;
    std::int64_t cells = 0;
};

// The main name decides first, then the question, then the origin. No row holds two equal keys,
// since comparing those raises instead of giving false.
TEST_F(ServiceTable, KeyOrder) {
    struct row {
        ts::clef left, right;
        bool smaller;
    };
    // (A,z,z) before (B,a,a) shows that a later name cannot outweigh an earlier one. In the last
    // row \xe9 is 233 as an unsigned character and so follows z, 122; as a signed one it would be
    // negative and come first.
    const row rows[] = {
        {key("A", "b", ""), key("A", "b", "x"), true},
        {key("A", "b", "x"), key("A", "b", ""), false},
        {key("A", "b", "x"), key("A", "c", ""), true},
        {key("A", "c", ""), key("A", "b", "x"), false},
        {key("A", "z", "z"), key("B", "a", "a"), true},
        {key("", "z", "z"), key("A", "a", "a"), true},
        {key("Ab", "a", ""), key("A", "b", ""), false},    // a prefix comes first
        {key("\xe9", "a", ""), key("z", "a", ""), false},  // unsigned characters
    };
    for (const row& r : rows)
        EXPECT_EQ(r.left < r.right, r.smaller)
            << zt_strings::view(r.left.main_q_name) << " " << zt_strings::view(r.left.q_name);
}

TEST_F(ServiceTable, EqualKeysAreRefusedByTheOrder) {
    // The trace names the key main-question-origin, the message shown to the
    // user (printed by a standalone display) main-origin-question.
    const std::string trace =
        "GEST_TABLE_DES_SERVICES.\"<\" : entrees egales! (Analyses-Run-Simulation)\n";
    const std::string sep = std::string(current_display::separator_line) + "\n";
    // Builds two separate keys, so it is equality of content that is refused.
    const auto equal_keys = [] {
        (void)(key("Analyses", "Run", "Simulation") < key("Analyses", "Run", "Simulation"));
    };
    auto r = traced_child(
        [&] {
            // Set up inside the child, so the next run, which calls equal_keys alone, still has no
            // display and prints just the trace line.
            standalone_display();
            equal_keys();
        },
        false);
    EXPECT_EQ(r.error, "GEST_TABLE_DES_SERVICES.GEST_TABLE_DES_SERVICES_ERROR");
    EXPECT_EQ(r.out, trace + sep + "Two menu entries are called Analyses-Simulation-Run\n" + sep);

    // Without a display, or with names too long for one message argument,
    // the refusal is the same and the message is left out.
    r = traced_child(equal_keys, false);
    EXPECT_EQ(r.error, "GEST_TABLE_DES_SERVICES.GEST_TABLE_DES_SERVICES_ERROR");
    EXPECT_EQ(r.out, trace);
    // With an empty origin the message argument would be 350 + 1 + 0 + 1 + 350 = 702 characters.
    // The trace line still carries both names in full.
    const std::string long_name(350, 'n');
    r = traced_child(
        [&] {
            standalone_display();
            // Comparing a key with itself is refused too: there is no shortcut for the same
            // object.
            const ts::clef k = key(long_name, long_name, "");
            (void)(k < k);
        },
        false);
    EXPECT_EQ(r.error, "GEST_TABLE_DES_SERVICES.GEST_TABLE_DES_SERVICES_ERROR");
    EXPECT_EQ(r.out, "GEST_TABLE_DES_SERVICES.\"<\" : entrees egales! (" + long_name + "-" +
                         long_name + "-)\n");
}

// The fourth entry shares main name and question with the first and is placed by origin alone: the
// empty one precedes "o".
TEST_F(ServiceTable, InsertionInKeyOrder) {
    table t;
    ts::add_ts_entry(t.t, service(key("M", "m", "")));
    ts::add_ts_entry(t.t, service(key("M", "a", "")));   // smaller: goes first
    ts::add_ts_entry(t.t, service(key("M", "z", "")));   // greater: goes last
    ts::add_ts_entry(t.t, service(key("M", "m", "o")));  // between
    EXPECT_EQ(t.keys(), "(M,a,)(M,m,)(M,m,o)(M,z,)");
    EXPECT_EQ(internal_table::taille_liste(t.t), 4);
    // Positions count from 1, so 2 is the entry after (M,a,).
    EXPECT_EQ(ts::access_entry(t.t, 2).clef, key("M", "m", ""));
    // A position past the end gives the last entry instead of raising: 99 in a table of 4 yields
    // (M,z,).
    EXPECT_EQ(ts::access_entry(t.t, 99).clef, key("M", "z", ""));
}

TEST_F(ServiceTable, ADuplicateIsRefusedAndTheTableKept) {
    const std::string sep = std::string(current_display::separator_line) + "\n";
    // The same key with another internal name: through the order.
    auto r = traced_child(
        [] {
            standalone_display();
            table t;
            ts::add_ts_entry(t.t, service(key("M", "q", "o"), "one"));
            try {
                ts::add_ts_entry(t.t, service(key("M", "q", "o"), "two"));
            } catch (const ts::GEST_TABLE_DES_SERVICES_ERROR&) {
                // The size is read before the exception goes on, while the table still exists; the
                // rethrow then lets traced_child report the error name.
                check(internal_table::taille_liste(t.t) == 1, "size");
                throw;
            }
        },
        false);
    EXPECT_EQ(r.error, "GEST_TABLE_DES_SERVICES.GEST_TABLE_DES_SERVICES_ERROR");
    EXPECT_EQ(r.out,
              "GEST_TABLE_DES_SERVICES.\"<\" : entrees egales! (M-q-o)\n" + sep +
                  "Two menu entries are called M-o-q\n" + sep);

    // The very same entry.
    r = traced_child(
        [] {
            // The "<" line is written even without a display, so its absence from the output below
            // shows that an identical entry is caught before the keys are compared.
            table t;
            ts::add_ts_entry(t.t, ts::create_option_entry(key("M", "q", ""), vs("i"), vs("-v")));
            ts::add_ts_entry(t.t, ts::create_option_entry(key("M", "q", ""), vs("i"), vs("-v")));
        },
        false);
    EXPECT_EQ(r.error, "GEST_TABLE_DES_SERVICES.GEST_TABLE_DES_SERVICES_ERROR");
    EXPECT_EQ(r.out,
              "ADD_TS_ENTRY : The entry (M-q-)\t\t -> UNE_OPTION = i, , -v, FALSE already exists "
              "in the table "
              "this should not happen\n");
}

TEST_F(ServiceTable, LookUpsAndRemovalsNeverMeetTheRefusalOfEqualKeys) {
    const auto r = traced_child(
        [] {
            standalone_display();  // so that a message 53 would show
            table t;
            for (const char* q : {"a", "b", "c", "d"})
                ts::add_ts_entry(t.t, service(key("M", q, "")));
            for (const char* q : {"a", "b", "c", "d"}) {
                check(ts::is_entry_in_table(key("M", q, ""), t.t), q);
                // Equality of keys is tested with ==, which accepts equal keys, unlike "<".
                check(ts::get_ts_entry(t.t, key("M", q, "")).clef == key("M", q, ""), q);
            }
            check(!ts::is_entry_in_table(key("M", "e", ""), t.t), "absent");
            // From a cursor placed on each entry in turn, and from none.
            t.t = internal_table::nieme_element(t.t, 3);
            ts::delete_ts_entry(t.t, key("M", "c", ""));  // the cursor's own
            // With a, b, d left, the third is now d, and a lies before the cursor.
            t.t = internal_table::nieme_element(t.t, 3);
            ts::delete_ts_entry(t.t, key("M", "a", ""));  // backwards
            ts::delete_ts_entry(t.t, key("M", "d", ""));  // forwards
            ts::delete_ts_entry(t.t, key("M", "x", ""));  // absent: nothing
            check(t.keys() == "(M,b,)", t.keys());
        },
        false);
    // The empty output matters as much as the exit code: a "<" applied to equal keys would have
    // left its trace line even if the exception had been caught.
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(r.out, "");
}

TEST_F(ServiceTable, AMissingKeyIsRefusedByGetTsEntry) {
    const auto r = traced_child(
        [] {
            // The table is empty, so the look-up must also cope with having no cell to start from.
            table t;
            (void)ts::get_ts_entry(t.t, key("M", "q", ""));
        },
        false);
    EXPECT_EQ(r.error, "GEST_TABLE_DES_SERVICES.GEST_TABLE_DES_SERVICES_ERROR");
    EXPECT_EQ(r.out, "GET_TS_ENTRY : The entry for which the key is provided is not in table\n");
}

TEST_F(ServiceTable, EntriesByKind) {
    const ts::tab_serv_entry s = service(key("M", "q", ""));
    const ts::tab_serv_entry o = ts::create_option_entry(key("M", "v", "L"), vs("opt"), vs("-v"));
    EXPECT_TRUE(ts::is_service(s));
    EXPECT_TRUE(ts::is_option(o));
    EXPECT_EQ(services_fichiers::get_path(ts::get_path_executable(s)), "/bin/tool");
    EXPECT_EQ(ts::get_serv_comm_protocol(s), comm_behaviour_type::COMM_STD_OUT);
    EXPECT_TRUE(ts::is_protocol_safe(s));
    EXPECT_EQ(ts::get_parameters(s), vs("-p"));
    EXPECT_EQ(ts::get_real_parameter(o), vs("-v"));
    EXPECT_EQ(ts::get_entry_internal_name(o), vs("opt"));
    EXPECT_EQ(ts::get_entry_internal_name(s), vs("int"));
    // create_option_entry is given no protocol, path or safe flag; an option gets this protocol,
    // an empty path and FALSE, hence the gap between the commas in its text below.
    EXPECT_EQ(o.comm_behaviour, comm_behaviour_type::COMM_NAMMED_PIPE);
    EXPECT_EQ(ts::ts_entry_to_string(s), "(M-q-)\t\t -> UN_SERVICE = int, /bin/tool, -p, TRUE");
    EXPECT_EQ(ts::ts_entry_to_string(o), "(M-v-L)\t\t -> UNE_OPTION = opt, , -v, FALSE");

    // Works on a copy, as s is still needed for the calls on the wrong kind.
    ts::tab_serv_entry d = s;
    ts::destroy_ts_entry(d);
    EXPECT_EQ(d.entry_kind, ts::type_tab_entry::NONE);
    // The service had COMM_STD_OUT, so this shows a real return to the default. The safe flag was
    // true already and stays so.
    EXPECT_EQ(d.comm_behaviour, comm_behaviour_type::COMM_NAMMED_PIPE);
    EXPECT_TRUE(d.protocol_safe);
    EXPECT_EQ(d.clef, ts::clef{});

    // A call made on an entry of the wrong kind, with the single line it must print before
    // raising.
    struct row {
        std::function<void()> call;
        const char* line;
    };
    const row rows[] = {
        {[&] { (void)ts::get_path_executable(o); }, "GET_PATH_EXECUTABLE : not a service entry\n"},
        {[&] { (void)ts::get_serv_comm_protocol(o); },
         "GET_SERV_COMM_PROTOCOL : not a service entry\n"},
        {[&] { (void)ts::is_protocol_safe(o); }, "IS_PROTOCOL_SAFE : not a service entry\n"},
        {[&] { (void)ts::get_parameters(o); }, "GET_EXECUTABLE : not a service entry\n"},
        {[&] { (void)ts::get_real_parameter(s); }, "GET_REAL_PARAMETER : not an option\n"},
    };
    for (const row& w : rows) {
        // One child for each row, so that the output compared holds the line of that call alone.
        const auto r = traced_child([&] { w.call(); }, false);
        EXPECT_EQ(r.error, "GEST_TABLE_DES_SERVICES.GEST_TABLE_DES_SERVICES_ERROR");
        EXPECT_EQ(r.out, w.line);
    }
}

TEST_F(ServiceTable, BeforeInitialisation) {
    table t;
    // Added while the unit is initialised, since both key and add_ts_entry need that; the entry
    // survives the reset and serves the calls below.
    ts::add_ts_entry(t.t, service(key("M", "q", "")));
    ts::reset_for_tests();
    using NI = ts::GEST_TABLE_DES_SERVICES_NOT_INITIALIZED;
    EXPECT_TRUE(raises<NI>([] { (void)key("a", "b", "c"); }));
    // The left key comes from the table and the right one is an empty aggregate, because key()
    // would raise by itself and hide what "<" does.
    EXPECT_TRUE(raises<NI>([&] { (void)(ts::access_entry(t.t, 1).clef < ts::clef{}); }));
    EXPECT_TRUE(raises<NI>([&] { ts::add_ts_entry(t.t, ts::access_entry(t.t, 1)); }));
    // Raises because the table has an entry; the same call on an empty list passes further down.
    EXPECT_TRUE(raises<NI>([&] { ts::aff_table_service(t.t); }));
    EXPECT_TRUE(raises<NI>([&] { ts::delete_ts_entry(t.t, ts::clef{}); }));
    EXPECT_TRUE(raises<NI>([] { ts::term_gest_table_des_services(); }));
    // Raises NOT_IMPLEMENTED although the unit is not initialised, so that refusal is the one a
    // caller sees.
    EXPECT_TRUE(
        raises<types_predefinis::NOT_IMPLEMENTED>([&] { ts::save_service_table(t.t, {}); }));
    // No check: the key of an entry, an entry by position, an empty dump.
    EXPECT_EQ(ts::get_tab_entry_clef(ts::access_entry(t.t, 1)).q_name, vs("q"));
    ts::aff_table_service(internal_table::empty_olist);

    // Traces are on here: the entry line appears without its matching exit line, so the call is
    // traced before the initialisation check stops it. An empty table does not bypass that check.
    const auto r = traced_child([] {
        (void)ts::is_entry_in_table(ts::clef{vs("M"), vs("q"), vs("")},
                                    internal_table::empty_olist);
    });
    EXPECT_EQ(r.error, "GEST_TABLE_DES_SERVICES.GEST_TABLE_DES_SERVICES_NOT_INITIALIZED");
    EXPECT_EQ(r.out, "-- >IS_ENTRY_IN_TABLE ((M-q-), TS)\n");
    // Restores the state SetUp left, before t is destroyed and TearDown runs.
    ts::init_gest_table_des_services();
}

TEST_F(ServiceTable, SecondInitialisationIsRefused) {
    const auto r = traced_child(
        [] {
            ts::init_gest_table_des_services();  // the fixture's was the first
        },
        false);
    EXPECT_EQ(r.error, "GEST_TABLE_DES_SERVICES.GEST_TABLE_DES_SERVICES_ERROR");
    EXPECT_EQ(r.out, "INIT_GEST_TABLE_DES_SERVICES : unite deja initialisee...\n");
}

TEST_F(ServiceTable, Traces) {
    // Follows the nesting of calls: get_ts_entry dumps the table and then asks is_entry_in_table,
    // whose entry line is indented by two more spaces. Building the key and the entry leaves no
    // trace.
    const auto r = traced_child([] {
        table t;
        ts::add_ts_entry(t.t, service(key("M", "q", "")));
        (void)ts::get_ts_entry(t.t, key("M", "q", ""));
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // The same text is expected twice, as the argument of ADD_TS_ENTRY and as the table's only row
    // in the dump.
    const std::string image = "(M-q-)\t\t -> UN_SERVICE = int, /bin/tool, -p, TRUE";
    EXPECT_EQ(r.out, "--> ADD_TS_ENTRY (" + image +
                         ")\n"
                         "<-- ADD_TS_ENTRY\n"
                         "--> GET_TS_ENTRY (TS, M-q)\n"
                         "  Table des services \n"
                         "  -----------------------\n"
                         "     " +
                         image + "\n" +
                         "  ----------------------------------------------\n"
                         "  -- >IS_ENTRY_IN_TABLE ((M-q-), TS)\n"
                         "<-- IS_ENTRY_IN_TABLE\n"
                         "<-- GET_TS_ENTRY\n");
}

}  // namespace

}  // namespace gest_table_des_services_test
