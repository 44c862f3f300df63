/*
 * Checks the basic operations of the model store: its life cycle, identifiers, enumerations, empty
 * models and pages, formalisms and disposal. Operations on models and pages need an initialised
 * unit, so the fixture resets and initialises it before each test and resets it afterwards. Tests
 * that compare printed messages or traces run their body in a child process and repeat that
 * preparation there, then check both its exit code and its output. Some tests fill the fields of
 * pages and models by hand, to show which counters and shared arrays the operations rely on.
 */
#include "context/low_level_model_management.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "system/tests/output_files_test_support.hpp"
#include "system/utilitaires_traces.hpp"

namespace low_level_model_management_test {

namespace {

namespace llmm = low_level_model_management;
namespace gdi = glst_dolv_instructions;
using namespace output_files_test_support;
using llmm::extended_dolv_id;
using utilitaires_traces::categorie_de_traces;

class ModelStore : public ::testing::Test {
  protected:
    void SetUp() override {
        llmm::reset_for_tests();
        llmm::init_model_management();
    }
    void TearDown() override { llmm::reset_for_tests(); }
};

// The plain TEST is used because this one has to start with the unit not initialised, which the
// fixture would prevent.
TEST(ModelStoreLifeCycle, EveryOperationButOneNeedsTheUnit) {
    const child_result r = run_in_child([] {
        llmm::reset_for_tests();
        // The model and the page are merely default built: no operation can create them properly
        // at this stage, and each call must be refused before their contents matter.
        llmm::model_description m;
        llmm::page_description p;
        std::array<char, 8> link{};
        const std::vector<std::pair<const char*, std::function<void()>>> ops = {
            {"term", [] { llmm::term_model_management(); }},
            {"create_extended_dolv_id", [] { (void)llmm::create_extended_dolv_id(1, 1); }},
            {"get_pag_id", [] { (void)llmm::get_pag_id({}); }},
            {"get_obj_id", [] { (void)llmm::get_obj_id({}); }},
            {"extended_dolv_id_to_string", [] { (void)llmm::extended_dolv_id_to_string({}); }},
            {"integer_to_dolv_page_id", [] { (void)llmm::integer_to_dolv_page_id(1); }},
            {"integer_to_dolv_obj_id", [] { (void)llmm::integer_to_dolv_obj_id(1); }},
            {"dolv_page_id_to_integer", [] { (void)llmm::dolv_page_id_to_integer(1); }},
            {"dolv_obj_id_to_integer", [] { (void)llmm::dolv_obj_id_to_integer(1); }},
            {"string_to_dolv_page_id", [] { (void)llmm::string_to_dolv_page_id("1"); }},
            {"string_to_dolv_obj_id", [] { (void)llmm::string_to_dolv_obj_id("1"); }},
            {"dolv_page_id_to_string", [] { (void)llmm::dolv_page_id_to_string(1); }},
            {"dolv_obj_id_to_string", [] { (void)llmm::dolv_obj_id_to_string(1); }},
            {"create_empty_model", [] { (void)llmm::create_empty_model(false); }},
            {"create_page", [] { (void)llmm::create_page("f", 1); }},
            {"get_new_dolv_page_id", [&] { (void)llmm::get_new_dolv_page_id(m); }},
            {"get_page_id", [&] { (void)llmm::get_page_id(p); }},
            {"get_page_type", [&] { (void)llmm::get_page_type(p); }},
            {"get_nb_node", [&] { (void)llmm::get_nb_node(p); }},
            {"get_nb_connectors", [&] { (void)llmm::get_nb_connectors(p); }},
            {"get_nb_box", [&] { (void)llmm::get_nb_box(p); }},
            {"is_page_empty", [&] { (void)llmm::is_page_empty(p); }},
            {"get_root_page", [&] { (void)llmm::get_root_page(m); }},
            {"is_it_hierarchical", [&] { (void)llmm::is_it_hierarchical(m); }},
            {"get_number_of_extra_page", [&] { (void)llmm::get_number_of_extra_page(m); }},
            {"get_page_formalism", [&] { (void)llmm::get_page_formalism(p); }},
            {"get_root_formalism", [&] { (void)llmm::get_root_formalism(m); }},
            {"get_page_link", [&] { llmm::get_page_link(m, 1, link); }},
            {"dispose_page", [&] { llmm::dispose_page(p); }},
            {"dispose_model", [&] { llmm::dispose_model(m); }},
        };
        // The name of the operation serves as the failure text, so a missing refusal can be traced
        // to its entry in the table.
        for (const auto& [name, op] : ops)
            check(raises<llmm::MODEL_MANAGEMENT_NOT_INITIALIZED>(op), name);
        check(raises<types_predefinis::NOT_IMPLEMENTED>(
                  [] { (void)llmm::string_to_extended_dolv_id("(P => 1, N => 2)"); }),
              "string_to_extended_dolv_id needs nothing and does nothing");
        llmm::init_model_management();
        // A second initialisation is refused with a message, but the unit stays usable, as the
        // next check shows. After term_model_management the operations are refused again.
        check(raises<llmm::MODEL_MANAGEMENT_ERROR>([] { llmm::init_model_management(); }), "twice");
        check(llmm::get_obj_id({1, 2}) == 2, "still initialised");
        llmm::term_model_management();
        check(raises<llmm::MODEL_MANAGEMENT_NOT_INITIALIZED>([] { (void)llmm::get_obj_id({}); }),
              "after term");
        llmm::init_model_management();
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // The one line comes from the double initialisation. The refusals for an unit that is not
    // initialised print nothing.
    EXPECT_EQ(r.out, "INIT_MODEL_MANAGEMENT : The unit is already initialized\n");
}

TEST_F(ModelStore, DesignationsTakeTheObjectFirst) {
    // The object is the first argument but the page is printed first. Using 12 and 1 makes an
    // exchange of the two visible.
    const extended_dolv_id d = llmm::create_extended_dolv_id(12, 1);
    EXPECT_EQ(llmm::get_pag_id(d), 1);
    EXPECT_EQ(llmm::get_obj_id(d), 12);
    EXPECT_EQ(llmm::extended_dolv_id_to_string(d), "(P => 1, N => 12)");
    EXPECT_EQ(llmm::extended_dolv_id_to_string(extended_dolv_id{}), "(P => -1, N => -1)");
    EXPECT_EQ(llmm::extended_dolv_id_to_string(llmm::create_extended_dolv_id(0, 0)),
              "(P => 0, N => 0)");
    EXPECT_EQ(llmm::extended_dolv_id_to_string(llmm::create_extended_dolv_id(7, 2147483647)),
              "(P => 2147483647, N => 7)");
    // A default designation is the pair (-1, -1), meaning no page and no object. Since -1 is the
    // lowest value allowed, -2 is refused in either place.
    EXPECT_EQ(extended_dolv_id{}, llmm::create_extended_dolv_id(-1, -1));
    EXPECT_THROW((void)llmm::create_extended_dolv_id(-2, 1), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW((void)llmm::create_extended_dolv_id(1, -2), predefined::CONSTRAINT_ERROR);
}

TEST_F(ModelStore, IdentifiersRangeFromMinusOne) {
    for (const std::int32_t v : {-1, 0, 7, 2147483647}) {
        EXPECT_EQ(llmm::integer_to_dolv_page_id(v), v);
        EXPECT_EQ(llmm::integer_to_dolv_obj_id(v), v);
        EXPECT_EQ(llmm::dolv_page_id_to_integer(v), v);
        EXPECT_EQ(llmm::dolv_obj_id_to_integer(v), v);
    }
    // The second value is the smallest 32-bit integer. It is written as a subtraction because
    // 2147483648 does not fit in an int, so the minus sign cannot simply be put before it.
    for (const std::int32_t v : {-2, -2147483647 - 1}) {
        EXPECT_THROW((void)llmm::integer_to_dolv_page_id(v), predefined::CONSTRAINT_ERROR);
        EXPECT_THROW((void)llmm::integer_to_dolv_obj_id(v), predefined::CONSTRAINT_ERROR);
    }
    EXPECT_EQ(llmm::dolv_obj_id_to_string(-1), "-1");
    EXPECT_EQ(llmm::dolv_obj_id_to_string(7), "7");
    EXPECT_EQ(llmm::dolv_page_id_to_string(0), "0");
    // Blanks around the number, a sign and leading zeros are accepted, so "007" gives 7 and "+4"
    // gives 4.
    const struct {
        const char* text;
        std::int32_t value;
    } good[] = {{"12", 12}, {"  3 ", 3}, {"-1", -1}, {"007", 7}, {"+4", 4}};
    for (const auto& c : good) {
        EXPECT_EQ(llmm::string_to_dolv_page_id(c.text), c.value) << c.text;
        EXPECT_EQ(llmm::string_to_dolv_obj_id(c.text), c.value) << c.text;
    }
    // The refusals have different reasons: no number at all, a blank inside, a fraction, -2 below
    // the range and 3000000000 above the largest 32-bit integer. All of them must end in the same
    // exception.
    for (const char* bad : {"", "x", "1 2", "-2", "3000000000", "1.5"}) {
        EXPECT_THROW((void)llmm::string_to_dolv_page_id(bad), predefined::CONSTRAINT_ERROR) << bad;
        EXPECT_THROW((void)llmm::string_to_dolv_obj_id(bad), predefined::CONSTRAINT_ERROR) << bad;
    }
}

TEST_F(ModelStore, EnumerationsKeepTheirPositions) {
    // The numeric positions are checked so that moving an enumerator is noticed. Reading a name
    // back ignores case and surrounding blanks, but a word that is no enumerator is refused.
    EXPECT_EQ(static_cast<int>(llmm::orvel_classification::BOX_ENTITY), 0);
    EXPECT_EQ(static_cast<int>(llmm::orvel_classification::CONNECTOR_ENTITY), 2);
    EXPECT_EQ(llmm::image(llmm::orvel_classification::NODE_ENTITY), "NODE_ENTITY");
    EXPECT_EQ(llmm::to_orvel_classification(" connector_entity "),
              llmm::orvel_classification::CONNECTOR_ENTITY);
    EXPECT_EQ(llmm::image(llmm::type_page::LINK), "LINK");
    EXPECT_EQ(llmm::to_type_page("direct"), llmm::type_page::DIRECT);
    EXPECT_THROW((void)llmm::to_type_page("PAGE"), predefined::CONSTRAINT_ERROR);
}

TEST_F(ModelStore, EmptyModelsAndPages) {
    llmm::model_description m = llmm::create_empty_model(true);
    EXPECT_TRUE(llmm::is_it_hierarchical(m));
    EXPECT_EQ(llmm::get_number_of_extra_page(m), 0);
    EXPECT_EQ(m.root_page, llmm::empty_page);
    EXPECT_EQ(m.structure_page, llmm::empty_page);
    EXPECT_EQ(m.extra_pages, nullptr);
    EXPECT_EQ(m.next_structure_id, llmm::first_ms_obj_id);
    // Number 1 is the root page's, so the first new number is 2. Each call moves the model's
    // counter on, hence 3 the next time.
    EXPECT_EQ(llmm::get_new_dolv_page_id(m), 2);
    EXPECT_EQ(llmm::get_new_dolv_page_id(m), 3);
    EXPECT_FALSE(llmm::is_it_hierarchical(llmm::create_empty_model(false)));

    const llmm::page_description p = llmm::create_page("OBU-Net", llmm::root_page_id);
    EXPECT_EQ(llmm::get_page_id(p), 1);
    EXPECT_EQ(llmm::get_page_type(p), llmm::type_page::DIRECT);
    EXPECT_EQ(llmm::get_page_formalism_str(p), "OBU-Net");
    EXPECT_EQ(llmm::get_page_formalism(p), zt_strings::to_vstring("OBU-Net"));
    EXPECT_TRUE(llmm::is_page_empty(p));
    EXPECT_EQ(llmm::get_nb_node(p) + llmm::get_nb_connectors(p) + llmm::get_nb_box(p), 0);
    // A page without objects is not the same thing as empty_page: it has a formalism and a number.
    // Creating a page with an empty formalism and the number -1 does give empty_page.
    EXPECT_FALSE(p == llmm::empty_page);
    EXPECT_EQ(llmm::create_page(zt_strings::empty_vstring, -1), llmm::empty_page);
    EXPECT_THROW((void)llmm::create_page("f", -2), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW((void)llmm::create_page(std::string(351, 'f'), 1), zt_strings::STRING_TOO_LONG);

    llmm::page_description boxed = llmm::create_page("OBU-Net", 1);
    // The counter is set by hand and the tables are left empty. The page no longer passes for
    // empty, so is_page_empty goes by the counters and not by the tables.
    boxed.nb_box = 1;
    EXPECT_FALSE(llmm::is_page_empty(boxed));
}

TEST_F(ModelStore, FormalismsOfPagesAndModels) {
    const child_result r = run_in_child([] {
        llmm::reset_for_tests();
        llmm::init_model_management();
        // The message about a root page that seems empty is a warning, so its trace category is
        // enabled for it to appear in the output.
        utilitaires_traces::enable_trace(categorie_de_traces::INTERNAL_WARNING);
        llmm::model_description m = llmm::create_empty_model(false);
        check(llmm::get_root_formalism_str(m).empty(), "a fresh model has no formalism");
        m.root_page = llmm::create_page("OBU-Net", 1);
        check(llmm::get_root_formalism_str(m) == "OBU-Net", "the root page's");
        // Page 2 has a formalism, but this operation accepts the root page and no other. It raises
        // NOT_IMPLEMENTED, not a model error.
        check(raises<types_predefinis::NOT_IMPLEMENTED>(
                  [] { (void)llmm::get_page_formalism(llmm::create_page("OBU-Net", 2)); }),
              "only the root page");
        std::array<char, 6> link;
        // The buffer is filled with a visible character before each call. Finding it all zero
        // afterwards shows that it is cleared even when the call ends in an exception, for the
        // root page as for page 3.
        link.fill('x');
        check(raises<llmm::MODEL_MANAGEMENT_ERROR>([&] { llmm::get_page_link(m, 1, link); }), "1");
        check(link == std::array<char, 6>{}, "cleared first");
        link.fill('x');
        check(raises<types_predefinis::NOT_IMPLEMENTED>([&] { llmm::get_page_link(m, 3, link); }),
              "3");
        check(link == std::array<char, 6>{}, "cleared first");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out,
              "GET_ROOT_FORMALISM : Warning, Root page seems to be empty\n"
              "GET_PAGE_FORMALISM : Only possible for the root page (deal with orvel not yet "
              "completed\n"
              "GET_PAGE_LINK : There is no link for the root page\n"
              "GET_PAGE_LINK : Sorry, not yet implemented\n");
}

// A program of one instruction whose argument list holds one integer: a
// stand-in for an object's description.
llmm::object_description one_object(std::int32_t id) {
    // No name is given to the node. One instruction is enough to make the description non-empty,
    // so that its emptying can be seen.
    gdi::dolv_instruction i;
    i.kind = gdi::type_dolv_instruction::CREATE_NODE;
    gdi::add_argument(i, id);
    llmm::object_description p{};
    gdi::append_instruction(p, i);
    return p;
}

TEST_F(ModelStore, BucketsAndTheirCountsAreWhatDisposingEmpties) {
    llmm::page_description p = llmm::create_page("f", 1);
    // Object 17 of a node table lies in bucket (17 rem 16) + 1 = 2.
    llmm::el_tab_obj& bucket = p.node_table[(17 % llmm::max_h_coding + 1) - 1];
    // Filling a bucket by hand takes three steps that must agree: the array with its description,
    // the count of the bucket and the node count of the page.
    bucket.objects = std::make_shared<llmm::sub_tab_obj>(llmm::increment_objects);
    (*bucket.objects)[0] = one_object(17);
    bucket.count = 1;
    p.nb_node = 1;
    const llmm::page_description copy = p;
    EXPECT_EQ(copy.node_table[1].objects, bucket.objects) << "copies share the array";
    EXPECT_FALSE(llmm::is_page_empty(p));
    // Disposal resets p itself to empty_page, but the copy keeps its pointer to the array. Reading
    // the array through the copy is therefore possible, and shows that the description was emptied
    // in place.
    llmm::dispose_page(p);
    EXPECT_EQ(p, llmm::empty_page);
    // The copy's description went with the original's.
    EXPECT_EQ(gdi::internal_glst_dolv_instruction::taille_liste((*copy.node_table[1].objects)[0]),
              0);
}

TEST_F(ModelStore, DisposingTracesAndLeavesAFlatEmptyModel) {
    const child_result r = run_in_child([] {
        llmm::reset_for_tests();
        llmm::init_model_management();
        utilitaires_traces::enable_trace(categorie_de_traces::U_LOW_LEVEL_MODEL_MANAGEMENT);
        llmm::model_description m = llmm::create_empty_model(true);
        m.root_page = llmm::create_page("f", 1);
        // The array has two slots while nb_extra_pages is set to 1, so one slot stays a default
        // page.
        m.extra_pages = std::make_shared<llmm::tab_page>(2);
        (*m.extra_pages)[0] = llmm::create_page("f", 2);
        m.nb_extra_pages = 1;
        (void)llmm::get_new_dolv_page_id(m);
        // The directory is set and a page number has just been drawn, which moved next_page_id to
        // 3. Both must differ from their starting values, or the checks on the reset would prove
        // nothing.
        m.directory = zt_strings::to_vstring("/some/dir");
        llmm::dispose_model(m);
        check(!llmm::is_it_hierarchical(m) && llmm::get_number_of_extra_page(m) == 0, "flat");
        check(m.extra_pages == nullptr && m.next_page_id == 2 && m.directory.length == 0, "reset");
        check(m.root_page == llmm::empty_page, "empty root page");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // The calls nested in DISPOSE_MODEL are indented by two more characters. Four page disposals
    // are expected, more than the two pages filled above, so pages left at their default are
    // disposed of too.
    const std::string page = "  --> DISPOSE_PAGE (THE_PAGE)\n  <-- DISPOSE_PAGE\n";
    EXPECT_EQ(r.out,
              "--> DISPOSE_MODEL (MODEL)\n" + page + page + page + page + "<-- DISPOSE_MODEL\n");
}

}  // namespace

}  // namespace low_level_model_management_test
