/*
 * Builds small condition trees and session entries by hand and checks how they are evaluated,
 * compared, shared, changed and printed. A tree goes through share_cstree into an owning handle
 * and is evaluated against two lists of one element type, one for variables and one for service
 * tags. Where the name of an uncaught exception or the printed text matters, the calls run in a
 * child process, which hands both back for exact comparison. Counts of live tree nodes and list
 * cells, taken before and after, show that what was made has been freed.
 */
#include "qtree/qtree_services.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "containers/predefined.hpp"
#include "qtree/tests/qtree_test_support.hpp"

namespace qtree_services_test {

namespace {

namespace qs = qtree_services;
using namespace qtree_test_support;
using lst = qs::internal_lst_sv;
using output_files_test_support::raises;

// The variable and tag lists of a session, freed at the end of a test.
struct lists {
    qs::lst_sv vars = lst::empty_olist;
    qs::lst_sv tags = lst::empty_olist;
    lists() = default;
    // Copying is ruled out because two copies would free the same cells in their destructors.
    lists(const lists&) = delete;
    lists& operator=(const lists&) = delete;
    ~lists() {
        lst::erase_lst(vars);
        lst::erase_lst(tags);
    }
    void var(std::string_view name, std::string_view value) {
        // The insertion returns the list to use from then on, so its result has to be stored back.
        // The last argument makes the variable a non-persistent one.
        vars = lst::ajouter_ordonne(qs::create_session_variable(vs(name), vs(value), false), vars);
    }
    void tag(std::string_view name, bool ok, bool pb, bool never) {
        tags = lst::ajouter_ordonne(qs::create_session_service_tag(vs(name), ok, pb, never), tags);
    }
    bool eval(const cstree::n_ary_tree& c) const {
        // The handle takes over the tree and keeps its nodes alive during the evaluation. They go
        // when it leaves scope, so a test may pass a tree built in place.
        const qs::shared_cstree held = shared(c);
        return qs::eval_service_condition(qs::get_cstree(held), vars, tags);
    }
};

// Compares the count of live nodes around each test. The lists in l still exist when TearDown
// runs, but they hold list cells, which have a count of their own.
class Conditions : public ::testing::Test {
  protected:
    void SetUp() override { nodes_before = cstree::live_node_count(); }
    void TearDown() override { EXPECT_EQ(cstree::live_node_count(), nodes_before); }
    std::int64_t nodes_before = 0;
    lists l;
};

TEST_F(Conditions, Values) {
    using O = an_operator;
    // One variable and one tag per state: Check was never launched, Run ended well and Sim ended
    // with a problem. The rows below refer to them by name.
    l.var("mode", "on");
    l.tag("Check", false, false, true);
    l.tag("Run", true, false, false);
    l.tag("Sim", false, true, false);
    struct row {
        const char* what;
        // A function rather than a tree, so that a row's nodes are made just before the evaluation
        // that takes them over.
        std::function<cstree::n_ary_tree()> build;
        bool expected;
    };
    const row rows[] = {
        {"TRUE", [] { return op(O::TRUE_CONSTANT); }, true},
        {"FALSE", [] { return op(O::FALSE_CONSTANT); }, false},
        {"TRUE with a son is still TRUE",
         [] { return op(O::TRUE_CONSTANT, {op(O::FALSE_CONSTANT)}); }, true},
        {"NOT TRUE", [] { return op(O::OPR_NOT, {op(O::TRUE_CONSTANT)}); }, false},
        {"unset variable = empty",
         [] {
             return op(O::CMP_EQ, {var("nothing"), cst("")});
         },
         true},
        {"unset variable = text",
         [] {
             // No variable "nothing" is in the list. Reading it does not fail but gives a text
             // that differs from "x", hence false here and true for CMP_NEQ in the next row.
             return op(O::CMP_EQ, {var("nothing"), cst("x")});
         },
         false},
        {"unset variable /= text",
         [] {
             return op(O::CMP_NEQ, {var("nothing"), cst("x")});
         },
         true},
        {"exact comparison",
         [] {
             // The variable holds "on", and case counts in the comparison.
             return op(O::CMP_EQ, {var("mode"), cst("ON")});
         },
         false},
        {"equal texts",
         [] {
             // The operands may come in either order: here the constant is the first son.
             return op(O::CMP_EQ, {cst("on"), var("mode")});
         },
         true},
        {"AND",
         [] {
             // The first son is TRUE and settles nothing, so the second one gives the result. The
             // OR row does the same with the values swapped.
             return op(O::OPR_AND, {op(O::TRUE_CONSTANT), op(O::FALSE_CONSTANT)});
         },
         false},
        {"OR",
         [] {
             return op(O::OPR_OR, {op(O::FALSE_CONSTANT), op(O::TRUE_CONSTANT)});
         },
         true},
        {"LAUNCHED_OK of a tag never set", [] { return op(O::OPR_LAUNCHED_OK, {cst("Check")}); },
         false},
        {"NEVER_LAUNCHED of a tag never set",
         [] { return op(O::OPR_NOT_LAUNCHED, {cst("Check")}); }, true},
        {"LAUNCHED_OK", [] { return op(O::OPR_LAUNCHED_OK, {cst("Run")}); }, true},
        {"LAUNCHED_PB", [] { return op(O::OPR_LAUNCHED_PB, {cst("Sim")}); }, true},
        {"LAUNCHED_PB of a run that ended well",
         [] { return op(O::OPR_LAUNCHED_PB, {cst("Run")}); }, false},
    };
    for (const row& r : rows) EXPECT_EQ(l.eval(r.build()), r.expected) << r.what;
}

// Evaluating a NO_OP throws, as MalformedTreesFailWithTheirLine shows, so these calls return a
// value only if the second son is left alone.
TEST_F(Conditions, AndOrStopAtTheFirstSonThatSettlesTheResult) {
    using O = an_operator;
    // The second son would fail: a NO_OP.
    EXPECT_FALSE(l.eval(op(O::OPR_AND, {op(O::FALSE_CONSTANT), op(O::NO_OP)})));
    EXPECT_TRUE(l.eval(op(O::OPR_OR, {op(O::TRUE_CONSTANT), op(O::NO_OP)})));
}

TEST_F(Conditions, AServiceWithoutTagReadsAsNeverLaunchedAfterTheTrace) {
    using O = an_operator;
    // The traces are left off, yet the lines below are expected: a missing tag is reported
    // whatever the trace settings of traced_child.
    const auto r = traced_child(
        [] {
            // These lists are empty and hide the fixture's l, so "Ghost" has no tag. The
            // evaluation then answers false, false and true, whereas the by-name tag readers fail
            // on a missing tag, as ListOperations checks.
            lists l;
            output_files_test_support::check(!l.eval(op(O::OPR_LAUNCHED_OK, {cst("Ghost")})),
                                             "LAUNCHED_OK");
            output_files_test_support::check(!l.eval(op(O::OPR_LAUNCHED_PB, {cst("Ghost")})),
                                             "LAUNCHED_PB");
            output_files_test_support::check(l.eval(op(O::OPR_NOT_LAUNCHED, {cst("Ghost")})),
                                             "NEVER_LAUNCHED");
        },
        false);
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // One line for each evaluation, in the order of the calls; the suffix tells which of the three
    // flags was asked for.
    EXPECT_EQ(r.out,
              "GET_SERVICE_TAG_LOK: no service tag for Ghost\n"
              "GET_SERVICE_TAG_LPB: no service tag for Ghost\n"
              "GET_SERVICE_TAG_NL: no service tag for Ghost\n");
}

TEST_F(Conditions, MalformedTreesFailWithTheirLine) {
    using O = an_operator;
    struct row {
        std::function<cstree::n_ary_tree()> build;
        std::string line;
    };
    // The first two rows have a root that is no usable operator, the third a comparison with an
    // operator as operand, the fourth a launch test on a variable instead of a constant tag name.
    const row rows[] = {
        {[] { return var("x"); },
         "EVAL_SERVICE_CONDITION : A boolean constant or an operator should be found here\n"},
        {[] { return op(O::NO_OP); },
         "EVAL_SERVICE_CONDITION : NO_OP is a bad operation in a service condition\n"},
        {[] {
             return op(O::CMP_EQ, {op(O::TRUE_CONSTANT), cst("x")});
         },
         "EVAL_SERVICE_CONDITION : A constant or a variable reference should be found here\n"},
        {[] { return op(O::OPR_LAUNCHED_OK, {var("x")}); },
         "CHECK_CN : expected node type is STR_CONSTANT but the one transmitted is VAR_REF\n"},
        // A CMP_EQ with one son fails when the second operand is fetched.
        {[] { return op(O::CMP_EQ, {var("x")}); }, ""},
    };
    for (const row& w : rows) {
        // A child per row: the exception is left uncaught so that its full name comes back in
        // r.error, beside the line printed before it.
        const auto r = traced_child(
            [&] {
                lists l;
                (void)l.eval(w.build());
            },
            false);
        EXPECT_EQ(r.error, "QTREE_SERVICES.INTERNAL_CSTREE.N_ARY_TREE_ERROR") << w.line;
        EXPECT_EQ(r.out, w.line);
    }
}

// The tag list is passed in place of the variable list. The name "x" is found there, but its entry
// is a SERVICE_TAG, so the failure comes from the list's kind check and not from the tree.
TEST_F(Conditions, AVariableReferenceThatMeetsATagFailsTheKindCheck) {
    const auto r = traced_child(
        [] {
            lists l;
            l.tag("x", false, false, true);
            (void)qs::eval_service_condition(
                qs::get_cstree(shared(op(an_operator::CMP_EQ, {var("x"), cst("")}))), l.tags,
                l.tags);
        },
        false);
    EXPECT_EQ(r.error, "QTREE_SERVICES.INTERNAL_LST_SV.ILLEGAL_USE_OF_LISTE_ERROR");
    EXPECT_EQ(
        r.out,
        "CHECK_VAR_TAG : expected node type is VARIABLE but the one transmitted is SERVICE_TAG\n");
}

TEST_F(Conditions, NodesAndTheirChecks) {
    // An OPERATOR node drops the text it is given: var_name ends up empty, not "ignored".
    const qs::node_service_condition o =
        qs::create_condition_node(type_node::OPERATOR, an_operator::OPR_OR, vs("ignored"));
    EXPECT_EQ(qs::get_operator(o), an_operator::OPR_OR);
    EXPECT_EQ(o.var_name, zt_strings::empty_vstring);
    EXPECT_EQ(qs::get_var_name(
                  qs::create_condition_node(type_node::VAR_REF, an_operator::OPR_OR, vs("v"))),
              vs("v"));
    // The operator plays no part for a constant: OPR_OR and NO_OP give equal nodes when the text
    // is the same. The kind does count, as the next check shows.
    EXPECT_TRUE(qs::create_condition_node(type_node::STR_CONSTANT, an_operator::OPR_OR, vs("a")) ==
                qs::create_condition_node(type_node::STR_CONSTANT, an_operator::NO_OP, vs("a")));
    EXPECT_FALSE(qs::create_condition_node(type_node::STR_CONSTANT, an_operator::NO_OP, vs("a")) ==
                 qs::create_condition_node(type_node::VAR_REF, an_operator::NO_OP, vs("a")));

    const auto r = traced_child(
        [] {
            (void)qs::create_condition_node(type_node::NULL_COND_NODE, an_operator::NO_OP, vs(""));
        },
        false);
    EXPECT_EQ(r.error, "QTREE_SERVICES.INTERNAL_CSTREE.N_ARY_TREE_ERROR");
    EXPECT_EQ(
        r.out,
        "CREATE_CONDITION_NODE : node having type NULL_COND_NODE should never happend here\n");
}

TEST_F(Conditions, ASharedConditionGoesWithItsLastCopy) {
    qs::shared_cstree a = shared(op(an_operator::OPR_NOT, {op(an_operator::TRUE_CONSTANT)}));
    // Two nodes: the NOT and its TRUE son.
    EXPECT_EQ(cstree::live_node_count(), nodes_before + 2);
    qs::shared_cstree b = a;
    // Emptying one handle frees nothing while b still holds the tree; emptying b below brings the
    // count back at once.
    a = {};
    EXPECT_EQ(cstree::live_node_count(), nodes_before + 2);
    EXPECT_FALSE(qs::is_cstree_empty(b));
    EXPECT_TRUE(qs::is_cstree_empty(a));
    b = {};
    EXPECT_EQ(cstree::live_node_count(), nodes_before);
    // Sharing the empty tree gives the same value as a default handle, so callers need no special
    // case for it.
    EXPECT_TRUE(qs::share_cstree(cstree::empty_n_ary_tree) == qs::shared_cstree{});
}

TEST_F(Conditions, Dump) {
    const auto r = traced_child([] {
        const qs::shared_cstree c = shared(
            op(an_operator::OPR_AND, {op(an_operator::CMP_EQ, {var("x"), cst("1")}),
                                      op(an_operator::OPR_NOT, {op(an_operator::TRUE_CONSTANT)})}));
        qs::display_service_condition(qs::get_cstree(c), "");
        qs::display_service_condition(qs::get_cstree(c), "T:");
        qs::display_service_condition(cstree::empty_n_ary_tree, "");
        qs::display_service_condition(cstree::empty_n_ary_tree, "T:");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // Three more blanks of indent for each level down, sons in the order they were added.
    const std::string body =
        "noeud OPERATOR de valeur OPR_AND\n"
        "   noeud OPERATOR de valeur CMP_EQ\n"
        "      noeud VAR_REF de valeur x\n"
        "      noeud STR_CONSTANT de valeur 1\n"
        "   noeud OPERATOR de valeur OPR_NOT\n"
        "      noeud OPERATOR de valeur TRUE_CONSTANT\n";
    const std::string banner = "======= Ceci est une condition de service =======\n";
    // As wide as the banner, which has 49 characters.
    const std::string end = std::string(49, '=') + "\n";
    std::string titled;
    // Puts the prefix before each line of body. The text must end with a line end: otherwise find
    // would give npos, next + 1 would wrap to 0 and the loop would start over.
    for (std::size_t at = 0, next; at < body.size(); at = next + 1) {
        next = body.find('\n', at);
        titled += "T:" + body.substr(at, next - at + 1);
    }
    // The four calls in order: banner, tree and end line without a prefix; prefixed lines alone
    // with "T:"; banner and end line for the empty tree; then nothing for the empty tree with a
    // prefix.
    EXPECT_EQ(r.out, banner + body + end + titled + banner + end);
}

// ---- entries and lists ----------------------------------------------------------------------

TEST(SessionVariables, EntriesAndTheirKinds) {
    qs::session_variable v = qs::create_session_variable(vs("A"), vs("x"), true);
    EXPECT_EQ(qs::get_svar_value(v), vs("x"));
    EXPECT_TRUE(qs::is_svar_persistent(v));
    // Changing the value must leave the persistent flag as it was.
    qs::change_session_variable_value(v, vs("y"));
    EXPECT_EQ(qs::get_svar_value(v), vs("y"));
    EXPECT_TRUE(qs::is_svar_persistent(v));
    EXPECT_EQ(qs::get_svar_stag_name(v), vs("A"));

    qs::session_variable t = qs::create_session_service_tag(vs("S"), false, false, true);
    // The flags are independent: setting Launched_ok does not clear the never-launched flag, so a
    // caller has to change both.
    qs::change_service_tag_lok(t, true);
    qs::change_service_tag_nl(t, false);
    EXPECT_TRUE(qs::get_service_tag_lok(t));
    EXPECT_FALSE(qs::get_service_tag_lpb(t));
    EXPECT_FALSE(qs::get_service_tag_nl(t));
    // The fields of the other kind play no part in equality.
    qs::session_variable u = t;
    u.value = vs("ignored");
    EXPECT_TRUE(u == t);
    u.launched_pb = true;
    EXPECT_FALSE(u == t);

    // A tag reader checks the kind of the entry first and refuses a variable.
    const auto r = traced_child(
        [] { (void)qs::get_service_tag_lok(qs::create_session_variable(vs("A"), vs("x"), false)); },
        false);
    EXPECT_EQ(r.error, "QTREE_SERVICES.INTERNAL_LST_SV.ILLEGAL_USE_OF_LISTE_ERROR");
    EXPECT_EQ(
        r.out,
        "CHECK_VAR_TAG : expected node type is SERVICE_TAG but the one transmitted is VARIABLE\n");
}

TEST(SessionVariables, ListOperations) {
    // A baseline for the count after the inner block, whose end destroys l and must give back its
    // cells.
    const std::int64_t cells = lst::cellules_vivantes();
    {
        lists l;
        // B goes in before A, so the order check at the end of the block cannot pass by mere
        // insertion order.
        l.var("B", "2");
        l.var("A", "1");
        l.tag("S", false, false, true);
        EXPECT_EQ(qs::get_session_var_value(l.vars, vs("A")), vs("1"));
        // An absent variable reads as empty without failing, so does_session_var_exist is the way
        // to tell it from one that is set to an empty text.
        EXPECT_EQ(qs::get_session_var_value(l.vars, vs("Z")), zt_strings::empty_vstring);
        EXPECT_TRUE(qs::does_session_var_exist(l.vars, vs("B")));
        EXPECT_FALSE(qs::does_session_var_exist(l.vars, vs("Z")));
        qs::reset_session_var_value(l.vars, vs("B"), vs("3"));
        EXPECT_EQ(qs::get_session_var_value(l.vars, vs("B")), vs("3"));
        qs::reset_service_tag_value(l.tags, vs("S"), true, false, false);
        EXPECT_TRUE(qs::get_service_tag_lok(l.tags, vs("S")));
        EXPECT_FALSE(qs::get_service_tag_nl(l.tags, vs("S")));
        // A reset changes an existing entry and does not add one: an unknown name throws, for tags
        // and variables alike.
        EXPECT_TRUE(raises<lst::ILLEGAL_USE_OF_LISTE_ERROR>(
            [&] { qs::reset_service_tag_value(l.tags, vs("Z"), 1, 0, 0); }));
        EXPECT_TRUE(raises<lst::ILLEGAL_USE_OF_LISTE_ERROR>(
            [&] { qs::reset_session_var_value(l.vars, vs("Z"), vs("")); }));
        // S exists in this list, but as a tag, so it is the kind that is refused and not the name.
        EXPECT_TRUE(raises<lst::ILLEGAL_USE_OF_LISTE_ERROR>(
            [&] { (void)qs::get_session_var_value(l.tags, vs("S")); }));
        // Names are kept in order.
        EXPECT_EQ(lst::contenu(lst::premier_element(l.vars)).name, vs("A"));
    }
    EXPECT_EQ(lst::cellules_vivantes(), cells);

    // The list is empty, so the reader picked by this suffix fails; the suffix is also the end of
    // the name in its trace.
    for (const char* which : {"LOK", "LPB", "NL"}) {
        const auto r = traced_child(
            [&] {
                lists l;
                const std::string w = which;
                if (w == "LOK") (void)qs::get_service_tag_lok(l.tags, vs("Q"));
                if (w == "LPB") (void)qs::get_service_tag_lpb(l.tags, vs("Q"));
                if (w == "NL") (void)qs::get_service_tag_nl(l.tags, vs("Q"));
            },
            false);
        EXPECT_EQ(r.error, "QTREE_SERVICES.INTERNAL_LST_SV.ILLEGAL_USE_OF_LISTE_ERROR");
        EXPECT_EQ(r.out, std::string("GET_SERVICE_TAG_") + which + ": no service tag for Q\n");
    }
}

TEST(SessionVariables, Dump) {
    const auto r = traced_child([] {
        lists l;
        qs::display_table_of_session_variables(l.vars);
        l.var("A", "x");
        l.tag("S", true, false, false);
        qs::display_table_of_session_variables(l.vars);
        qs::display_table_of_session_variables(l.tags);
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    const std::string head =
        "======= Ceci est une liste de variables/dsc services =======\nEl courant :\n";
    const std::string dashes = "------------\n";
    const std::string end = std::string(60, '=') + "\n";
    // The entry block is expected twice per table, once under "El courant" as the current element
    // and once between the dashes and the end line.
    const std::string a =
        " 1  A (VARIABLE)\n         Value      : \"x\"\n         Persistent   : FALSE\n";
    const std::string s =
        " 1  S (SERVICE_TAG)\n         Launched_ok : TRUE\n         Launched_pb : FALSE\n"
        "         Not_launched : FALSE\n";
    // Making the tag writes this trace, while making the variable writes none. It falls between
    // the first and second tables because the tag is made after the empty table is shown.
    const std::string tag_trace =
        "--> CREATE_SESSION_SERVICE_TAG (S)\n<-- CREATE_SESSION_SERVICE_TAG\n";
    EXPECT_EQ(r.out, head + dashes + end + tag_trace + head + a + dashes + a + end + head + s +
                         dashes + s + end);
}

TEST(SessionVariables, Images) {
    EXPECT_EQ(qs::image(qs::var_type::SERVICE_TAG), "SERVICE_TAG");
    // Surrounding blanks and case do not matter when a name is read back.
    EXPECT_EQ(qs::to_var_type(" variable "), qs::var_type::VARIABLE);
    EXPECT_EQ(qs::to_an_operator("opr_not_launched"), an_operator::OPR_NOT_LAUNCHED);
    EXPECT_EQ(qs::image(an_operator::TRUE_CONSTANT), "TRUE_CONSTANT");
    EXPECT_EQ(qs::to_type_node("Str_Constant"), type_node::STR_CONSTANT);
    // The name must be that of a whole enumerator: OPR_AND would be found, "AND" is not.
    EXPECT_TRUE(raises<predefined::CONSTRAINT_ERROR>([] { (void)qs::to_an_operator("AND"); }));
    // The session files depend on this character: it parts the fields of their lines.
    EXPECT_EQ(zt_strings::view(qs::separator), "\t");
}

}  // namespace

}  // namespace qtree_services_test
