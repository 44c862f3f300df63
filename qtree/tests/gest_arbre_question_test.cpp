/*
 * Builds small question trees by hand and checks what the question-tree module makes of them:
 * walking, purging, evaluation into commands, menu commands, the service table, the cache file and
 * the session context. A test makes nodes, hangs them together with add_fils and compares exact
 * text, namely wire commands, table entries, trace lines or file bytes. Bodies that must fail, or
 * whose output matters, go through traced_child, which gives back the output, the error's name and
 * an exit code. The fixture sets up the modules first and afterwards compares the counts of live
 * nodes, conditions, list cells and table entries with those taken before the test.
 */
#include "qtree/gest_arbre_question.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "qtree/tests/qtree_test_support.hpp"
#include "system/framework_err_msg.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"

namespace gest_arbre_question_test {

namespace {

namespace qs = qtree_services;
namespace ts = gest_table_des_services;
using namespace gest_arbre_question;
using namespace qtree_test_support;
using glst_dolv_instructions::dolv_program;
using interface_environnement::comm_behaviour_type;
using output_files_test_support::check;
using output_files_test_support::raises;
using output_files_test_support::read_file;
using output_files_test_support::temp_dir;
using program = glst_dolv_instructions::internal_glst_dolv_instruction;
using O = an_operator;
using K = node_type;

// The wire texts of a program, one per line; the program is freed.
std::string wire(dolv_program& p) {
    // Walks the list from its first element and turns each instruction into one line, so an
    // expected value can be written as plain text. An empty program gives an empty string, which
    // is how tests state that no command was produced.
    std::string s;
    for (dolv_program l = program::premier_element(p); !program::el_courant_est_vide(l);
         l = program::suivant(l))
        s +=
            glst_dolv_instructions::dolv_instruction_to_string_str(*program::ptr_contenu(l)) + "\n";
    // Freeing here lets a test hand the same variable to several evaluate_qtree calls in a row, as
    // WorkedExample does. The fixture counts no program cells, so a program forgotten here would
    // go unnoticed.
    glst_dolv_instructions::destroy_dolv_program(p);
    return s;
}

// The keys and kinds of a table, one entry per line; the table is freed.
std::string entries(ts::table_service& t) {
    std::string s;
    for (ts::table_service l = ts::internal_table::premier_element(t);
         !ts::internal_table::el_courant_est_vide(l); l = ts::internal_table::suivant(l))
        s += ts::ts_entry_to_string(*ts::internal_table::ptr_contenu(l)) + "\n";
    // The list must be erased before returning: TearDown compares the number of live table entries
    // with the number before the test, and a table left by this helper would fail whichever test
    // called it.
    ts::internal_table::erase_lst(t);
    return s;
}

// Nodes come out active unless told otherwise, although create_node itself leaves initially_enable
// false. Tests that need an inactive entry, mostly those of the purge, pass false as the last
// argument.
qtree_node node(K kind, std::string_view name, bool active = true) {
    qtree_node n = create_node(kind, name);
    if (active) initially_activate_question(n);
    return n;
}

// Takes the node by value and hands it back, so that calls can be nested directly inside
// create_qtree or add_fils. The condition is wrapped by shared() before it is stored, and copies
// of the node then refer to the same held tree.
qtree_node with_condition(qtree_node n, const cstree::n_ary_tree& c) {
    set_service_condition(n, shared(c));
    return n;
}

// A constant true precondition is not the same as no precondition: with one, evaluate_qtree
// reports the entry with a TQ command; without one it sends no command for it, as
// EvaluationStopsAtAFalsePrecondition shows.
qtree_node always(qtree_node n) {
    return with_condition(std::move(n), op(O::TRUE_CONSTANT));
}

// The tree of the worked example of the evaluation.
question_tree analyses() {
    question_tree t = create_qtree(node(K::ROOT, "Analyses"));
    qtree_node check_node = always(node(K::MENU_ITEM, "Check"));
    // The internal name, not the displayed "Check", is what the service table holds for this
    // entry, and it is also the name under which Run's precondition below looks up the service
    // tag.
    set_int_name_node(check_node, "CHECK");
    add_fils(t, check_node);

    question_tree simulation = create_qtree(always(node(K::SMENU_ENTRY, "Simulation")));
    // Run starts active but depends on CHECK having ended well. As no launch is recorded at first,
    // the first evaluation turns it inactive, and it comes back once the CHECK tag is set to
    // launched without problem.
    qtree_node run =
        with_condition(node(K::MENU_ITEM, "Run"), op(O::OPR_LAUNCHED_OK, {cst("CHECK")}));
    // These three settings together make Run's menu command differ from Check's in WorkedExample:
    // 4,4 and 1,2 where Check, with the defaults, has 1, an empty field and 2,1.
    there_are_objects(run);
    disable_historic(run);
    enable_stop_possibility(run);
    set_int_name_node(run, "RUN");
    add_fils(simulation, run);
    add_fils(t, simulation);

    question_tree options = create_qtree(always(node(K::LST_CHECK_MARKS, "Options")));
    qtree_node verbose = always(node(K::CHECK_MARK, "Verbose"));
    // The set flag shows in the menu command of Verbose as 1, in the field where the unflagged
    // check mark C of QuestionTypesAndCheckStates has 2.
    enable_flag(verbose);
    set_parameter_node(verbose, "-v");
    add_fils(options, verbose);
    add_fils(t, options);

    // Preconditions read launch states from these tags. Without a tag for CHECK the evaluation
    // would still go on, but a "no service tag" message would be printed, as the test with Ghost
    // shows.
    add_service_tag(t, vs("CHECK"));
    add_service_tag(t, vs("RUN"));
    return t;
}

// Shared ground of the tests below: fresh module state, a temporary folder, and a leak check. The
// check relies on the order kept by the test framework, where the locals of a test body are
// destroyed before TearDown runs, so trees held in ordinary variables need no explicit release.
class QuestionTree : public ::testing::Test {
  protected:
    void SetUp() override {
        ts::reset_for_tests();
        ts::init_gest_table_des_services();
        framework_err_msg::internal_msg_erreur::reset_for_tests();
        // The message file holds the two texts the tests meet: the first becomes the name of the
        // entry that purge_qtree puts under an inactive root, the second is shown when two entries
        // share a table key, with the key in place of $$.
        framework_err_msg::internal_msg_erreur::init_gest_message_generique(
            dir.write("frmwrk_msg.TEST",
                      "46\tNo service available\n53\tTwo menu entries are called $$\n"));
        // The counts are taken last, after the modules are initialised, so whatever the
        // initialisation itself leaves alive belongs to the starting point. Comparing with a
        // starting count rather than zero also keeps a test independent of what ran before it in
        // the same process.
        nodes = internal_tree::live_node_count();
        conditions = cstree::live_node_count();
        cells = qs::internal_lst_sv::cellules_vivantes();
        entries_alive = ts::internal_table::cellules_vivantes();
    }
    void TearDown() override {
        // The four counts are compared before the modules are reset, so nothing the resets do can
        // change the result. A difference means the test, or the code it called, kept or freed one
        // node, condition, list cell or table entry too many.
        EXPECT_EQ(internal_tree::live_node_count(), nodes) << "question-tree nodes left";
        EXPECT_EQ(cstree::live_node_count(), conditions) << "condition nodes left";
        EXPECT_EQ(qs::internal_lst_sv::cellules_vivantes(), cells) << "variables or tags left";
        EXPECT_EQ(ts::internal_table::cellules_vivantes(), entries_alive) << "table entries left";
        framework_err_msg::internal_msg_erreur::reset_for_tests();
        ts::reset_for_tests();
    }
    temp_dir dir;
    std::int64_t nodes = 0, conditions = 0, cells = 0, entries_alive = 0;
};

// ---- nodes ----------------------------------------------------------------------------------

TEST_F(QuestionTree, NewNodeDefaults) {
    const qtree_node n = create_node(K::MENU_ITEM, vs("Check"));
    EXPECT_EQ(n.kind, K::MENU_ITEM);
    EXPECT_EQ(n.name, vs("Check"));
    EXPECT_TRUE(n.historic);
    // Of the Booleans checked here historic alone starts true. CacheFileLines depends on it: the
    // one TRUE in the second half of a default record is this field, and disable_historic is
    // needed to make it FALSE.
    EXPECT_FALSE(n.initially_enable || n.flag || n.need_text || n.need_object || n.need_objects ||
                 n.stop_possibility || n.protocol_safety);
    EXPECT_EQ(n.behaviour, behaviour::NO_BEHAVIOUR);
    EXPECT_EQ(n.ex_behaviour, comm_behaviour_type::NONE);
    EXPECT_TRUE(qs::is_cstree_empty(n.condition));
    // Leaving the name out is the same as giving an empty one, which matters for the nameless
    // NULL_NODE roots used to join trees further down.
    EXPECT_TRUE(create_node(K::ROOT) == create_node(K::ROOT, ""));
}

// Each refused setter must raise the module's error and print one exact line. Setters check the
// kind of node (terminal entry, menu item, check mark) or what was set before.
TEST_F(QuestionTree, SetterRefusals) {
    struct row {
        std::function<void()> call;
        // Holds the expected message without its newline, which is added in the comparison. The
        // wording is matched letter by letter, so "there are is already a text" has to stay as the
        // code prints it.
        std::string line;
    };
    const row rows[] = {
        {[] {
             qtree_node n = create_node(K::SMENU_ENTRY, "Tools");
             set_parameter_node(n, "-x");
         },
         "SET_PARAMETER_NODE : Tools (SMENU_ENTRY) is not a terminal entry"},
        {[] {
             qtree_node n = create_node(K::CHECK_MARK, "V");
             set_executable_node(n, "/bin/x");
         },
         "SET_EXECUTABLE_NODE : V (CHECK_MARK) is not a menu item"},
        {[] {
             qtree_node n = create_node(K::ROOT, "R");
             set_comm_mode_node(n, comm_behaviour_type::COMM_STD_OUT);
         },
         "SET_COMM_MODE_NODE : R (ROOT) is not a service entry"},
        {[] {
             qtree_node n = create_node(K::MENU_ITEM, "M");
             enable_flag(n);
         },
         "ENABLE_FLAG : node must be a check mark"},
        {[] {
             qtree_node n = create_node(K::MENU_ITEM, "M");
             disable_flag(n);
         },
         "DISABLE_FLAG : node must be a check mark"},
        {[] {
             // A text and objects exclude each other whichever comes first, so the rows try both
             // orders with both object setters. The two object setters do not exclude each other,
             // as SettersThatAreAccepted shows.
             qtree_node n = create_node(K::MENU_ITEM, "M");
             there_is_a_text(n);
             there_is_object(n);
         },
         "THERE_IS_OBJECT : there are is already a text"},
        {[] {
             qtree_node n = create_node(K::MENU_ITEM, "M");
             there_is_a_text(n);
             there_are_objects(n);
         },
         "THERE_ARE_OBJECTS : there are is already a text"},
        {[] {
             qtree_node n = create_node(K::MENU_ITEM, "M");
             there_are_objects(n);
             there_is_a_text(n);
         },
         "THERE_IS_A_TEXT : there are already associated objects"},
        {[] {
             qtree_node n = create_node(K::MENU_ITEM, "M");
             there_is_object(n);
             there_is_a_text(n);
         },
         "THERE_IS_A_TEXT : there are already associated objects"},
        {[] {
             // The kind is not the reason for this refusal: a ROOT accepts the first call. The
             // second call fails even though it gives the same name, so the output formalism can
             // be set once per node and not set again.
             qtree_node n = create_node(K::ROOT, "M");
             set_output_formalism(n, "F");
             set_output_formalism(n, "F");
         },
         "SET_OUTPUT_FORMALISM : output formalism already set"},
    };
    for (const row& w : rows) {
        // With false as second argument the entry and exit lines of the traces are left out, so
        // the output is the bare message, with no indentation. With the default the arrow lines
        // appear as well, as in SetterTraces.
        const auto r = traced_child(w.call, false);
        EXPECT_EQ(r.error, "GEST_ARBRE_QUESTION.GEST_ARBRE_QUESTION_ERROR") << w.line;
        EXPECT_EQ(r.out, w.line + "\n");
    }
}

TEST_F(QuestionTree, SettersThatAreAccepted) {
    qtree_node v = create_node(K::CHECK_MARK, "V");
    set_parameter_node(v, "-v");
    EXPECT_EQ(v.parameter, vs("-v"));
    qtree_node m = create_node(K::MENU_ITEM, "M");
    // Asking for several objects and then for one leaves both fields true; neither call clears the
    // other. The menu command then has to choose between them, and these setters do not settle it.
    there_are_objects(m);
    there_is_object(m);
    EXPECT_TRUE(m.need_object && m.need_objects);
    // A sub-menu entry accepts an output formalism and the protocol safety mark, so these two
    // setters are not limited to terminal entries as set_parameter_node is.
    qtree_node any = create_node(K::SMENU_ENTRY, "S");
    set_output_formalism(any, "F");
    EXPECT_EQ(any.output_formalism, vs("F"));
    set_protocol_safety(any, true);
    EXPECT_TRUE(any.protocol_safety);
    initially_activate_question(any);
    EXPECT_TRUE(any.initially_enable);
    initially_desactivate_question(any);
    EXPECT_FALSE(any.initially_enable);
    enable_flag(v);
    disable_flag(v);
    EXPECT_FALSE(v.flag);
}

// Pins the traces of five setters: one entry line with the node's name and the value, one exit
// line. The precondition is shown as the bare word COND instead of its tree, and create_node adds
// no line of its own.
TEST_F(QuestionTree, SetterTraces) {
    const auto r = traced_child([] {
        qtree_node n = create_node(K::MENU_ITEM, "M");
        set_int_name_node(n, "I");
        set_parameter_node(n, vs("-p"));
        set_executable_node(n, "/bin/x");
        set_comm_mode_node(n, comm_behaviour_type::COMM_NAMMED_PIPE);
        set_service_condition(n, shared(op(O::TRUE_CONSTANT)));
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out,
              "--> SET_INT_NAME_NODE (M, I)\n<-- SET_INT_NAME_NODE\n"
              "--> SET_PARAMETER_NODE (M, -p)\n<-- SET_PARAMETER_NODE\n"
              "--> SET_EXECUTABLE_NODE (M, /bin/x)\n<-- SET_EXECUTABLE_NODE\n"
              "--> SET_COMM_MODE_NODE (M, COMM_NAMMED_PIPE)\n<-- SET_COMM_MODE_NODE\n"
              "--> SET_SERVICE_CONDITION (M, COND)\n<-- SET_SERVICE_CONDITION\n");
}

TEST_F(QuestionTree, AccessorsByKind) {
    qtree_node m = node(K::MENU_ITEM, "M");
    set_executable_node(m, "/bin/x");
    set_parameter_node(m, "-p");
    set_output_formalism(m, "Out");
    set_comm_mode_node(m, comm_behaviour_type::COMM_STD_OUT);
    there_is_a_text(m);
    const question_tree t = create_qtree(m);
    EXPECT_EQ(get_node_type(t), K::MENU_ITEM);
    EXPECT_EQ(get_node_name_str(t), "M");
    EXPECT_EQ(get_node_executable_str(t), "/bin/x");
    EXPECT_EQ(get_node_parameter(t), vs("-p"));
    EXPECT_EQ(get_node_ex_behaviour(t), comm_behaviour_type::COMM_STD_OUT);
    EXPECT_EQ(get_output_formalism_name_str(t), "Out");
    EXPECT_TRUE(does_q_produce_model(t));
    EXPECT_TRUE(does_q_need_text(t));
    EXPECT_FALSE(does_q_need_object(t) || does_q_need_objects(t) || does_q_support_stop(t));
    EXPECT_TRUE(does_q_need_historic(t));
    EXPECT_TRUE(is_q_initially_enable(t));
    // The two questions about the initial state must stay opposites of each other, as both answer
    // for the same field.
    EXPECT_FALSE(is_q_initially_disable(t));

    struct row {
        K kind;
        std::function<void(const question_tree&)> call;
        std::string line;
    };
    // Readers refuse kinds for which the value has no meaning instead of returning a default. What
    // counts as acceptable differs from one to the next: get_node_parameter refuses a sub-menu,
    // whereas get_output_formalism_name also refuses a check mark, which set_parameter_node and
    // the parameter reader's message treat as terminal.
    const row rows[] = {
        {K::SMENU_ENTRY, [](const question_tree& q) { (void)get_node_parameter(q); },
         "GET_NODE_PARAMETER : X (SMENU_ENTRY) is not a terminal entry"},
        {K::CHECK_MARK, [](const question_tree& q) { (void)get_output_formalism_name(q); },
         "GET_OUTPUT_FORMALISM_NAME : X (CHECK_MARK) is not a terminal entry"},
        {K::ROOT, [](const question_tree& q) { (void)does_q_produce_model(q); },
         "DOES_Q_PRODUCE_MODEL : X (ROOT) is not a terminal entry"},
        {K::CHECK_MARK, [](const question_tree& q) { (void)get_node_executable(q); },
         "GET_NODE_EXECUTABLE : not a menu item"},
        {K::CHECK_MARK, [](const question_tree& q) { (void)get_node_ex_behaviour(q); },
         "GET_NODE_EX_BEHAVIOUR : not a menu item"},
        {K::ROOT, [](const question_tree& q) { (void)does_q_support_stop(q); },
         "DOES_Q_SUPPORT_STOP : no a terminal entry"},
        {K::ROOT, [](const question_tree& q) { (void)does_q_need_historic(q); },
         "DOES_Q_NEED_HISTORIC : no a terminal entry"},
        {K::ROOT, [](const question_tree& q) { (void)does_q_need_text(q); },
         "DOES_Q_NEED_TEXT : no a terminal entry"},
        {K::ROOT, [](const question_tree& q) { (void)does_q_need_object(q); },
         "DOES_Q_NEED_OBJECT : no a terminal entry"},
        {K::ROOT, [](const question_tree& q) { (void)does_q_need_objects(q); },
         "DOES_Q_NEED_OBJECTS : no a terminal entry"},
        {K::MENU_ITEM, [](const question_tree& q) { (void)does_q_flag_set(q); },
         "DOES_Q_FLAG_SET : no a terminal entry"},
        {K::MENU_ITEM, [](const question_tree& q) { (void)is_smenu_flag(q); },
         "IS_SMENU_FLAG : no a sub-menu entry"},
    };
    for (const row& w : rows) {
        // The tree is built inside the traced call, so building it must print nothing; otherwise
        // the comparison with the single refusal line would fail.
        const auto r = traced_child([&] { w.call(create_qtree(create_node(w.kind, "X"))); }, false);
        EXPECT_EQ(r.error, "GEST_ARBRE_QUESTION.GEST_ARBRE_QUESTION_ERROR") << w.line;
        EXPECT_EQ(r.out, w.line + "\n");
    }
    qtree_node s = create_node(K::SMENU_ENTRY, "S");
    // The behaviour is written straight into the field before the node goes into a tree.
    // AT_LEAST_ONE is enough for is_smenu_flag to answer true; a menu item is refused in the table
    // above rather than answered with false.
    s.behaviour = behaviour::AT_LEAST_ONE;
    EXPECT_TRUE(is_smenu_flag(create_qtree(s)));
    // On the empty tree the error comes from the underlying tree type, not from the question-tree
    // module, so a caller catching the module's own error would miss it.
    EXPECT_TRUE(raises<internal_tree::N_ARY_TREE_ERROR>([] { (void)get_node_name(arbre_q_vide); }));
}

// ---- building and walking -------------------------------------------------------------------

TEST_F(QuestionTree, SonsKeepTheirOrderAndTheCursorStays) {
    question_tree t = create_qtree(node(K::ROOT, "R"));
    // Each add_fils appends after the sons already there. The handle t keeps pointing at R after
    // the loop; if its cursor moved to the new son, the next add_fils would build a chain A, B, C
    // instead of three sons.
    for (const char* n : {"A", "B", "C"}) add_fils(t, create_qtree(node(K::MENU_ITEM, n)));
    EXPECT_EQ(internal_tree::number_of_nodes(t.tree), 4);
    EXPECT_EQ(get_node_name_str(t), "R");
    ASSERT_EQ(get_nb_fils(t), 3);
    EXPECT_EQ(get_node_name_str(get_nieme_fils(t, 1)), "A");
    EXPECT_EQ(get_node_name_str(get_nieme_fils(t, 3)), "C");
    // Insertion at the front shifts the others by one: A, formerly son 1, is now son 2, and C
    // moves from 3 to 4.
    add_premier_fils(t, node(K::MENU_ITEM, "First"));
    EXPECT_EQ(get_node_name_str(get_nieme_fils(t, 1)), "First");
    EXPECT_EQ(get_node_name_str(get_nieme_fils(t, 2)), "A");
    // A son's handle still knows the tree it came from: get_qtree_name_str gives the root's name
    // R, whereas get_node_name_str on the same handle would give C.
    EXPECT_EQ(get_qtree_name_str(get_nieme_fils(t, 4)), "R");
    // Sons are numbered from 1. Index 0 is outside the allowed range and raises CONSTRAINT_ERROR,
    // while an index past the last son raises the module's own error, as the next test shows with
    // 3 out of 2.
    EXPECT_TRUE(raises<predefined::CONSTRAINT_ERROR>([&] { (void)get_nieme_fils(t, 0); }));
}

TEST_F(QuestionTree, WalkTracesAndRefusals) {
    auto r = traced_child([] {
        question_tree t = create_qtree(node(K::ROOT, "R"));
        add_fils(t, node(K::MENU_ITEM, "A"));
        add_fils(t, node(K::MENU_ITEM, "B"));
        const question_tree second = get_nieme_fils(t, 2);
        check(get_node_name_str(second) == "B", "second son");
        check(get_node_name_str(t) == "R", "cursor kept");
        check(get_nb_fils(t) == 2, "count");
        (void)get_nieme_fils(t, 3);
    });
    EXPECT_EQ(r.error, "GEST_ARBRE_QUESTION.GEST_ARBRE_QUESTION_ERROR");
    // The last call fails, so its entry line has no matching exit line, and its message is
    // indented by two blanks because it is printed inside the traced call. The two blanks before
    // the index are part of the expected text.
    EXPECT_EQ(r.out,
              "--> GET_NIEME_FILS (QT,  2)\n<-- GET_NIEME_FILS\n"
              "--> GET_NB_FILS (QT)\n<-- GET_NB_FILS avec 2\n"
              "--> GET_NIEME_FILS (QT,  3)\n  GET_NIEME_FILS : there are not that much sons\n");
    for (const auto& [call, line] : std::vector<std::pair<std::function<void()>, std::string>>{
             {[] { (void)get_nb_fils(arbre_q_vide); },
              "GET_NB_FILS : there is no node in the tree\n"},
             {[] { (void)get_nieme_fils(arbre_q_vide, 1); },
              "GET_NIEME_FILS : there is no node in the tree\n"},
             {[] {
                  question_tree e = arbre_q_vide;
                  add_fils(e, create_node(K::MENU_ITEM, "x"));
              },
              "ADD_FILS : empty node!!!\n"},
         }) {
        r = traced_child(call, false);
        EXPECT_EQ(r.error, "GEST_ARBRE_QUESTION.GEST_ARBRE_QUESTION_ERROR") << line;
        EXPECT_EQ(r.out, line);
    }
    question_tree t = create_qtree(node(K::ROOT, "R"));
    // An empty father is refused by the module with its own message, just above; an empty son is
    // refused one layer down, by the tree type, with another error.
    EXPECT_TRUE(raises<internal_tree::N_ARY_TREE_ERROR>([&] { add_fils(t, arbre_q_vide); }));
}

TEST_F(QuestionTree, CopiesShareTheNodes) {
    question_tree t = create_qtree(node(K::ROOT, "R"));
    add_fils(t, node(K::MENU_ITEM, "A"));
    const question_tree a = get_nieme_fils(t, 1);
    // The change is made through the son's handle a and read back through the father's handle t,
    // which proves that get_nieme_fils gives access to the same node and not to a copy.
    internal_tree::current_content_access(a.tree).initially_enable = false;
    EXPECT_FALSE(is_q_initially_enable(get_nieme_fils(t, 1)));

    // One copy dropped, the other still reaches every node.
    question_tree copy = t;
    dessaloc_qtree(t);
    EXPECT_TRUE(is_question_tree_empty(t));
    EXPECT_EQ(get_node_name_str(get_nieme_fils(copy, 1)), "A");
    // Dropping t empties that handle alone. R and A stay alive, two nodes above the starting
    // count, because copy still holds them; they go when the last handle does.
    EXPECT_EQ(internal_tree::live_node_count(), nodes + 2);
}

TEST_F(QuestionTree, TreesJoinedTheWayTheReaderJoinsThemAreFreedOnce) {
    // A sub-menu is handed over as the only son of a NULL_NODE root; a list
    // of entries as the sons of a NULL_NODE root, the newest first; the
    // receiving trees take the sons one by one through get_nieme_fils.
    question_tree list = arbre_q_vide;
    for (int i = 0; i < 30; ++i) {
        const std::string number = std::to_string(i);
        question_tree sub = create_qtree(node(K::SMENU_ENTRY, std::string("S").append(number)));
        add_fils(sub, node(K::MENU_ITEM, std::string("leaf").append(number)));
        question_tree wrapped = create_qtree(create_node(K::NULL_NODE));
        add_fils(wrapped, sub);
        // The newest sub-menu goes first under a fresh NULL_NODE root, then the older ones follow,
        // so after the loop list runs from S29 down to S0.
        question_tree grown = create_qtree(create_node(K::NULL_NODE));
        add_fils(grown, get_nieme_fils(wrapped, 1));
        // The first turn has no list yet, and get_nb_fils refuses an empty tree with an error
        // instead of answering 0, so the test for emptiness must come before the loop.
        if (!is_question_tree_empty(list))
            for (std::int32_t k = 1; k <= get_nb_fils(list); ++k)
                add_fils(grown, get_nieme_fils(list, k));
        list = grown;
    }
    question_tree menu = create_qtree(node(K::ROOT, "Menu"));
    // Counting down from 30 to 1 undoes the reversed order of list, which is why the first son of
    // menu is S0 and the thirtieth is S29, with leaf29 under it.
    for (std::int32_t k = get_nb_fils(list); k >= 1; --k) add_fils(menu, get_nieme_fils(list, k));
    dessaloc_qtree(list);
    ASSERT_EQ(get_nb_fils(menu), 30);
    EXPECT_EQ(get_node_name_str(get_nieme_fils(menu, 1)), "S0");
    EXPECT_EQ(get_node_name_str(get_nieme_fils(get_nieme_fils(menu, 30), 1)), "leaf29");
    // The purge copies what it keeps; the reader's trees go with the handle.
    question_tree purged = purge_qtree(menu);
    EXPECT_TRUE(is_question_tree_empty(menu));
    // 61 is one root, 30 sub-menus and 30 leaves, all of them in the purged copy. A node of the
    // joined trees, or a NULL_NODE wrapper, still held somewhere would raise the count, and one
    // freed twice would upset it.
    EXPECT_EQ(internal_tree::live_node_count(), nodes + 61);
    EXPECT_EQ(get_nb_fils(purged), 30);
}

TEST_F(QuestionTree, APartOfATreeAttachedUnderItselfIsCopied) {
    question_tree t = create_qtree(node(K::ROOT, "R"));
    add_fils(t, node(K::SMENU_ENTRY, "S"));
    question_tree s = get_nieme_fils(t, 1);
    add_fils(s, t);  // the whole tree under its own son
    add_fils(t, t);  // the tree under its own root
    // The first call turns R(S) into R(S(R(S))). The second hangs a copy of that whole tree under
    // the root, as son 2, so the longest path has one root plus four copied levels. Attaching the
    // nodes themselves instead of a copy would make a cycle, with no end for a walk.
    EXPECT_EQ(get_nb_fils(t), 2);
    EXPECT_EQ(get_node_name_str(get_nieme_fils(get_nieme_fils(t, 1), 1)), "R");
    EXPECT_EQ(internal_tree::depth(t.tree), 5);  // R, its copy, S, R, S
}

TEST_F(QuestionTree, ResetKeepsTheTagsAndDropsTheVariables) {
    question_tree t = create_qtree(node(K::ROOT, "R"));
    add_service_tag(t, vs("S"));
    set_service_tag(t, vs("S"), true, false, false);
    // The variable is marked persistent on purpose: reset_qtree drops it all the same. The tag
    // stays in the list but returns to the state of a service not launched, whatever was recorded
    // before.
    add_session_var(t, vs("v"), vs("1"), true);
    // The copy is made before the reset and examined after it, so the test also proves that
    // handles on one tree share their variables and tags.
    const question_tree copy = t;
    reset_qtree(t);
    EXPECT_TRUE(qs::internal_lst_sv::est_vide(session_vars(copy)));
    EXPECT_FALSE(qs::get_service_tag_lok(service_tags(copy), vs("S")));
    EXPECT_FALSE(qs::get_service_tag_lpb(service_tags(copy), vs("S")));
    EXPECT_TRUE(qs::get_service_tag_nl(service_tags(copy), vs("S")));
}

// ---- purge ----------------------------------------------------------------------------------

TEST_F(QuestionTree, PurgeOfAnInactiveRoot) {
    question_tree t = create_qtree(node(K::ROOT, "R", false));
    add_fils(t, node(K::MENU_ITEM, "A"));
    add_service_tag(t, vs("A"));
    // An inactive root loses its sons even when they are active, as A is here. The purge puts one
    // inactive menu item named by the framework message in their place, so the menu is not empty,
    // and the tag added above does not come along.
    question_tree p = purge_qtree(t);
    EXPECT_TRUE(is_question_tree_empty(t));
    EXPECT_EQ(get_node_name_str(p), "R");
    ASSERT_EQ(get_nb_fils(p), 1);
    const question_tree only = get_nieme_fils(p, 1);
    EXPECT_EQ(get_node_type(only), K::MENU_ITEM);
    EXPECT_EQ(get_node_name_str(only), "No service available");
    EXPECT_FALSE(is_q_initially_enable(only));
    EXPECT_TRUE(qs::internal_lst_sv::est_vide(service_tags(p)));
}

TEST_F(QuestionTree, PurgeKeepsWhatIsReachable) {
    question_tree t = create_qtree(node(K::ROOT, "R"));
    question_tree lost =
        create_qtree(node(K::SMENU_ENTRY, "Lost"));  // active, its only son inactive
    add_fils(lost, node(K::MENU_ITEM, "off", false));
    add_fils(t, lost);
    add_fils(t, node(K::SMENU_ENTRY, "Empty"));  // active, no son: stays
    question_tree closed =
        create_qtree(node(K::SMENU_ENTRY, "Closed", false));  // inactive: dropped whole
    add_fils(closed, node(K::MENU_ITEM, "on"));
    add_fils(t, closed);
    add_fils(t, with_condition(node(K::MENU_ITEM, "Kept"), op(O::FALSE_CONSTANT)));
    add_fils(t, node(K::CHECK_MARK, "Off", false));
    // purge_qtree empties the handle it is given, so this second handle keeps the original nodes
    // for the comparison of the preconditions below.
    const question_tree before = t;
    const auto r = traced_child([&] {
        question_tree p = purge_qtree(t);
        // Of five sons two remain. Lost goes because nothing is left under it, Closed goes with
        // its active son because it is inactive itself, and Off is an inactive leaf. Kept stays
        // although its precondition is false: the purge looks at the initial state, not at
        // preconditions.
        check(get_nb_fils(p) == 2, "two sons");
        check(get_node_name_str(get_nieme_fils(p, 1)) == "Empty", "Empty");
        check(get_node_name_str(get_nieme_fils(p, 2)) == "Kept", "Kept");
        check(get_nieme_fils(p, 2).tree.current->content.condition.held ==
                  get_nieme_fils(before, 4).tree.current->content.condition.held,
              "the precondition is shared with the copy");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    std::string walk;
    // Picks the lines of the walk out of the full trace, in order. The loop relies on the output
    // ending with a newline, since each step continues just after the one it found.
    for (std::size_t at = 0, next; at < r.out.size(); at = next + 1) {
        next = r.out.find('\n', at);
        const std::string line = r.out.substr(at, next - at + 1);
        if (line.find("On travaille") != std::string::npos ||
            line.find("terminal") != std::string::npos ||
            line.find("accessible.") != std::string::npos)
            walk += line;
    }
    // The lines show how nodes are classed. Empty, a sub-menu without sons, is treated as terminal
    // and so can stay; Closed is named and then left, so its son "on" does not appear; "off" and
    // "Off" are terminal but lack the accessible line.
    EXPECT_EQ(walk,
              "  On travaille sur le noeud : R\n       non terminal and accessible\n"
              "  On travaille sur le noeud : Lost\n       non terminal and accessible\n"
              "  On travaille sur le noeud : off\n       terminal...\n"
              "  On travaille sur le noeud : Empty\n       terminal...\n                   and "
              "accessible.\n"
              "  On travaille sur le noeud : Closed\n"
              "  On travaille sur le noeud : Kept\n       terminal...\n                   and "
              "accessible.\n"
              "  On travaille sur le noeud : Off\n       terminal...\n");
}

// ---- the worked example ---------------------------------------------------------------------

TEST_F(QuestionTree, WorkedExample) {
    question_tree t = analyses();

    dolv_program menu;
    produce_dolv_sequence(t, menu);
    // Texts on the wire carry their length in front, as in 8:Analyses. Each AQ line names the
    // direct father, so Run is placed under Simulation, and a sub-menu comes before its own
    // entries. The list of check marks has 3,2 where the ordinary sub-menu has 3,3.
    EXPECT_EQ(wire(menu),
              "DQ()\n"
              "CQ(8:Analyses,3,3)\n"
              "AQ(8:Analyses,5:Check,1,,,2,1,,1)\n"
              "AQ(8:Analyses,10:Simulation,3,3,,1,1,,1)\n"
              "AQ(10:Simulation,3:Run,4,4,,1,2,,1)\n"
              "AQ(8:Analyses,7:Options,3,2,,1,1,,1)\n"
              "AQ(7:Options,7:Verbose,1,,1,1,1,,1)\n"
              "FQ()\n"
              "VQ(8:Analyses)\n");

    ts::table_service table;
    produce_service_table(t, table);
    // Keys are made of the tree, the entry and the sub-menu, the last one empty for an entry right
    // under the root. Sub-menus have no line of their own; menu items appear as services with
    // their internal name, check marks as options with their parameter.
    EXPECT_EQ(entries(table),
              "(Analyses-Check-)\t\t -> UN_SERVICE = CHECK, , , FALSE\n"
              "(Analyses-Run-Simulation)\t\t -> UN_SERVICE = RUN, , , FALSE\n"
              "(Analyses-Verbose-Options)\t\t -> UNE_OPTION = , , -v, FALSE\n");

    dolv_program states;
    // The second argument asks for the entries whose state changed, the last one for every entry
    // the evaluation reaches that has a precondition. In the commands 7 means active and 8
    // inactive. Unlike the AQ lines, each TQ line names the root, even for Run, which lies in
    // Simulation.
    evaluate_qtree(t, true, states, true);
    EXPECT_EQ(wire(states),
              "TQ(8:Analyses,5:Check,7,)\n"
              "TQ(8:Analyses,10:Simulation,7,)\n"
              "TQ(8:Analyses,3:Run,8,)\n"
              "TQ(8:Analyses,7:Options,7,)\n"
              "TQ(8:Analyses,7:Verbose,7,)\n");
    // The evaluation writes its result into the node itself. That stored state is what the next
    // evaluation compares with to decide whether something changed.
    EXPECT_FALSE(is_q_initially_enable(get_nieme_fils(get_nieme_fils(t, 2), 1)));

    // With the CHECK tag now marked as launched without problem, Run's precondition turns true,
    // and of the five entries Run is the one reported. The evaluation after that finds each state
    // as stored and gives no command.
    set_service_tag(t, vs("CHECK"), true, false, false);
    evaluate_qtree(t, true, states, false);
    EXPECT_EQ(wire(states), "TQ(8:Analyses,3:Run,7,)\n");
    evaluate_qtree(t, true, states, false);
    EXPECT_EQ(wire(states), "");
}

// ---- evaluation -----------------------------------------------------------------------------

TEST_F(QuestionTree, EvaluationStopsAtAFalsePrecondition) {
    question_tree t = create_qtree(node(K::ROOT, "R"));
    // The variable "open" does not exist yet, so the comparison with "yes" is false. In, under S,
    // has a false precondition too, but its state is meant to stay untouched as long as S is
    // closed.
    question_tree s = create_qtree(
        with_condition(node(K::SMENU_ENTRY, "S"), op(O::CMP_EQ, {var("open"), cst("yes")})));
    add_fils(s, with_condition(node(K::MENU_ITEM, "In"), op(O::FALSE_CONSTANT)));
    add_fils(t, s);
    add_fils(t, node(K::MENU_ITEM, "Built in"));        // no precondition
    add_fils(t, node(K::SMENU_ENTRY, "Plain", false));  // no precondition
    dolv_program p;
    evaluate_qtree(t, true, p, false);
    // S turns inactive and In, whose precondition changed, is not looked at.
    EXPECT_EQ(wire(p), "TQ(1:R,1:S,8,)\n");
    EXPECT_TRUE(is_q_initially_enable(get_nieme_fils(get_nieme_fils(t, 1), 1)));
    // An entry without precondition is rewritten silently: "Built in", an active menu item,
    // becomes inactive, and "Plain", an inactive sub-menu, becomes active. Neither change gives a
    // command, so the expected text above holds S alone.
    EXPECT_FALSE(is_q_initially_enable(get_nieme_fils(t, 2)));
    EXPECT_TRUE(is_q_initially_enable(get_nieme_fils(t, 3)));

    // Once "open" is "yes", S turns active and the evaluation goes down into it. In is now
    // examined, found false and reported as changed, after its father.
    add_session_var(t, vs("open"), vs("yes"), false);
    evaluate_qtree(t, true, p, false);
    EXPECT_EQ(wire(p), "TQ(1:R,1:S,7,)\nTQ(1:R,2:In,8,)\n");
    evaluate_qtree(t, false, p, false);  // neither mode: no command
    EXPECT_EQ(wire(p), "");
    // Nothing has changed since the previous evaluation, yet the last argument brings out both
    // states again. This is how a complete set of states can be had without touching the tree.
    evaluate_qtree(t, false, p, true);
    EXPECT_EQ(wire(p), "TQ(1:R,1:S,7,)\nTQ(1:R,2:In,8,)\n");
}

TEST_F(QuestionTree, AServiceWithoutTagDoesNotStopTheEvaluation) {
    // Ghost names a service of another tree: it reads as never launched, and
    // the entries after it are evaluated as well.
    const auto r = traced_child(
        [] {
            question_tree t = create_qtree(node(K::ROOT, "R"));
            add_fils(t, with_condition(node(K::MENU_ITEM, "After ghost"),
                                       op(O::OPR_NOT_LAUNCHED, {cst("Ghost")})));
            add_fils(t, with_condition(node(K::MENU_ITEM, "Ghost ran"),
                                       op(O::OPR_LAUNCHED_OK, {cst("Ghost")})));
            add_fils(t, always(node(K::MENU_ITEM, "Last")));
            dolv_program p;
            evaluate_qtree(t, true, p, true);
            const std::string commands = wire(p);
            // The commands are also given as the message of the check, so a failure shows what was
            // really produced. A missing tag makes "not launched" true (7) and "launched without
            // problem" false (8), and Last proves the walk went on.
            check(commands ==
                      "TQ(1:R,11:After ghost,7,)\nTQ(1:R,9:Ghost ran,8,)\nTQ(1:R,4:Last,7,)\n",
                  commands);
        },
        false);
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // One message per lookup: the first precondition asks for the not-launched mark, the second
    // for the launched mark, and each prints a line without raising an error.
    EXPECT_EQ(r.out,
              "GET_SERVICE_TAG_NL: no service tag for Ghost\n"
              "GET_SERVICE_TAG_LOK: no service tag for Ghost\n");
}

TEST_F(QuestionTree, AFailingPreconditionLeavesNoCommand) {
    question_tree t = create_qtree(node(K::ROOT, "R"));
    add_fils(t, with_condition(node(K::MENU_ITEM, "A", false), op(O::TRUE_CONSTANT)));
    add_fils(t, with_condition(node(K::MENU_ITEM, "B"), op(O::NO_OP)));
    dolv_program p = program::empty_list;
    // B's operator cannot be evaluated and raises an error after A was already handled. The
    // command for A is thrown away with the rest of the program, so the caller does not get half a
    // list.
    EXPECT_TRUE(raises<cstree::N_ARY_TREE_ERROR>([&] { evaluate_qtree(t, true, p, true); }));
    EXPECT_TRUE(program::est_vide(p));
    // The states are not rolled back: A was created inactive and stays active after the failure,
    // although no command announced it.
    EXPECT_TRUE(is_q_initially_enable(get_nieme_fils(t, 1)));
}

// ---- menu commands and service table --------------------------------------------------------

TEST_F(QuestionTree, QuestionTypesAndCheckStates) {
    question_tree t = create_qtree(node(K::ROOT, "R"));
    qtree_node text_and_object = node(K::MENU_ITEM, "T");
    there_is_a_text(text_and_object);
    text_and_object.need_object = true;  // both, as no setter allows
    add_fils(t, text_and_object);
    qtree_node one = node(K::MENU_ITEM, "O", false);
    there_is_object(one);
    set_output_formalism(one, "Net");
    add_fils(t, one);
    add_fils(t, node(K::CHECK_MARK, "C"));
    dolv_program p;
    produce_dolv_sequence(t, p);
    // T has both a text and an object; the text wins, giving 2 with an empty choice field. O, with
    // one object, gives 4,3, where Run in WorkedExample, with several, gives 4,4. The output
    // formalism Net appears in O's line with its length in front.
    EXPECT_EQ(wire(p),
              "DQ()\nCQ(1:R,3,3)\n"
              "AQ(1:R,1:T,2,,,2,1,,1)\n"
              "AQ(1:R,1:O,4,3,,2,1,3:Net,2)\n"
              "AQ(1:R,1:C,1,,2,1,1,,1)\n"
              "FQ()\nVQ(1:R)\n");
}

TEST_F(QuestionTree, NullNodesAreRefused) {
    for (const bool commands : {true, false}) {
        const auto r = traced_child(
            [&] {
                question_tree t = create_qtree(node(K::ROOT, "R"));
                // The null node sits two levels down, under an active sub-menu, so both producers
                // have to find it while walking and not just among the root's sons. It is refused
                // there with an error even though NULL_NODE is a normal root while trees are being
                // joined.
                question_tree s = create_qtree(node(K::SMENU_ENTRY, "S"));
                add_fils(s, create_node(K::NULL_NODE, "N"));
                add_fils(t, s);
                dolv_program p = program::empty_list;
                ts::table_service table = ts::internal_table::empty_olist;
                if (commands)
                    produce_dolv_sequence(t, p);
                else
                    produce_service_table(t, table);
            },
            false);
        EXPECT_EQ(r.error, "GEST_ARBRE_QUESTION.GEST_ARBRE_QUESTION_ERROR");
        EXPECT_EQ(r.out, commands ? "PRODUCE_DOLV_SEQUENCE : there is a null node\n"
                                  : "PRODUCE_SERVICE_TABLE : there is a null node\n");
    }
}

TEST_F(QuestionTree, OriginsOfTheTableKeys) {
    question_tree t = create_qtree(node(K::ROOT, "R"));
    question_tree outer = create_qtree(node(K::SMENU_ENTRY, "Outer"));
    question_tree inner = create_qtree(node(K::LST_CHECK_MARKS, "Inner"));
    add_fils(inner, node(K::CHECK_MARK, "Deep"));
    add_fils(outer, inner);
    add_fils(outer, node(K::MENU_ITEM, "Mid"));
    add_fils(t, outer);
    add_fils(t, node(K::MENU_ITEM, "Top"));
    ts::table_service table;
    produce_service_table(t, table);
    // The last part of a key is the sub-menu right under the root, not the direct father: Deep
    // lies in Inner, which lies in Outer, and its key says Outer. Inner appears in no key.
    EXPECT_EQ(entries(table),
              "(R-Deep-Outer)\t\t -> UNE_OPTION = , , , FALSE\n"
              "(R-Mid-Outer)\t\t -> UN_SERVICE = , , , FALSE\n"
              "(R-Top-)\t\t -> UN_SERVICE = , , , FALSE\n");
}

TEST_F(QuestionTree, TwoEntriesWithOneKeyFailTheTable) {
    const std::string sep = std::string(current_display::separator_line) + "\n";
    const auto r = traced_child(
        [] {
            standalone_display();
            question_tree t = create_qtree(node(K::ROOT, "R"));
            question_tree s = create_qtree(node(K::SMENU_ENTRY, "S"));
            question_tree inner = create_qtree(node(K::SMENU_ENTRY, "I"));
            add_fils(inner, node(K::MENU_ITEM, "Same"));
            add_fils(s, inner);
            add_fils(s, node(K::MENU_ITEM, "Same"));
            add_fils(t, s);
            ts::table_service table = ts::internal_table::empty_olist;
            produce_service_table(t, table);
        },
        false);
    EXPECT_EQ(r.error, "GEST_TABLE_DES_SERVICES.GEST_TABLE_DES_SERVICES_ERROR");
    // The clash is reported twice: first by the ordering of the table with the key as R-Same-S,
    // then as the framework message between two separator lines, where the parts come as R-S-Same.
    EXPECT_EQ(r.out,
              "GEST_TABLE_DES_SERVICES.\"<\" : entrees egales! (R-Same-S)\n" + sep +
                  "Two menu entries are called R-S-Same\n" + sep);
}

TEST_F(QuestionTree, Dump) {
    const auto r = traced_child([] {
        question_tree t = create_qtree(node(K::ROOT, "R"));
        qtree_node a =
            with_condition(node(K::MENU_ITEM, "A"), op(O::OPR_NOT, {op(O::TRUE_CONSTANT)}));
        set_int_name_node(a, "IA");
        set_parameter_node(a, "-a");
        add_fils(t, create_node(K::NULL_NODE, "N"));
        add_fils(t, a);
        add_session_var(t, vs("v"), vs("1"), false);
        // The traces are cleared and one category is switched on again just before the dump, so
        // what follows is the output of aff_arbre in that category without the settings
        // traced_child began with.
        utilitaires_traces::reset_for_tests();
        utilitaires_traces::enable_trace(
            utilitaires_traces::categorie_de_traces::U_GEST_ARBRE_QUESTION);
        aff_arbre(t);
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    const std::string list_head =
        "======= Ceci est une liste de variables/dsc services =======\nEl courant :\n";
    const std::string v =
        " 1  v (VARIABLE)\n         Value      : \"1\"\n         Persistent   : FALSE\n";
    const std::string list_end = std::string(60, '=') + "\n";
    // The comparison starts at the title, which cuts off the traces of the building steps. Each
    // level indents by three blanks and a NULL_NODE has its heading line and nothing more. The
    // variable v shows up twice because the list prints its current element first and then its
    // contents.
    EXPECT_EQ(r.out.substr(r.out.find("========= Ceci est un arbre")),
              "========= Ceci est un arbre de questions =========\n"
              "R (ROOT):\n"
              "     Nom interne   : \n"
              "     Type du noeud : ROOT\n"
              "     PARAMETER     : \n"
              "     INITIALLY_ENABLE : TRUE\n"
              "     condition :\n"
              "   N (NULL_NODE):\n"
              "   A (MENU_ITEM):\n"
              "        Nom interne   : IA\n"
              "        Type du noeud : MENU_ITEM\n"
              "        PARAMETER     : -a\n"
              "        INITIALLY_ENABLE : TRUE\n"
              "        condition :\n"
              "        noeud OPERATOR de valeur OPR_NOT\n"
              "           noeud OPERATOR de valeur TRUE_CONSTANT\n"
              "Variables de session ------------\n" +
                  list_head + v + "------------\n" + v + list_end +
                  "Flags de services    ------------\n" + list_head + "------------\n" + list_end +
                  std::string(50, '=') + "\n");
}

// ---- cache file -----------------------------------------------------------------------------

// A tree with every node kind that a cache file holds, every behaviour and
// every operator but NO_OP.
question_tree every_kind() {
    question_tree t =
        create_qtree(with_condition(node(K::ROOT, "Root menu"), op(O::TRUE_CONSTANT)));
    question_tree s =
        create_qtree(with_condition(node(K::SMENU_ENTRY, "Sub menu", false),
                                    op(O::OPR_AND, {op(O::CMP_EQ, {var("x"), cst("1")}),
                                                    op(O::OPR_NOT, {op(O::FALSE_CONSTANT)})})));
    // The behaviours are written through the tree's cursor, after the node has become the root of
    // its own small tree. It has to be done before add_fils puts s under t, or through a handle on
    // that same node.
    internal_tree::current_content_access(s.tree).behaviour = behaviour::AT_LEAST_ONE;
    qtree_node m =
        with_condition(node(K::MENU_ITEM, "Run it"),
                       op(O::OPR_OR, {op(O::OPR_LAUNCHED_OK, {cst("A")}),
                                      op(O::OPR_OR, {op(O::OPR_LAUNCHED_PB, {cst("B")}),
                                                     op(O::OPR_NOT_LAUNCHED, {cst("C")})})}));
    set_int_name_node(m, "ZZ_RUN");
    set_executable_node(m, "/opt/tools/run it");
    set_parameter_node(m, "-a -b");
    set_comm_mode_node(m, comm_behaviour_type::COMM_STD_OUT);
    set_protocol_safety(m, true);
    set_output_formalism(m, "Net");
    there_are_objects(m);
    enable_stop_possibility(m);
    disable_historic(m);
    add_fils(s, m);
    // A nameless entry checks that empty lines in the file come back as empty texts and do not
    // shift the lines after them.
    qtree_node e = node(K::MENU_ITEM, "");  // empty texts
    there_is_a_text(e);
    set_comm_mode_node(e, comm_behaviour_type::COMM_NMS);
    add_fils(s, e);
    add_fils(t, s);
    question_tree l = create_qtree(
        with_condition(node(K::LST_CHECK_MARKS, "Options"), op(O::CMP_NEQ, {cst("a"), var("y")})));
    qtree_node c = node(K::CHECK_MARK, "Verbose");
    enable_flag(c);
    set_int_name_node(c, "AA_VERBOSE");
    set_parameter_node(c, "-v");
    add_fils(l, c);
    add_fils(l, node(K::CHECK_MARK, "Quiet", false));
    internal_tree::current_content_access(l.tree).behaviour = behaviour::ONLY_ONE;
    add_fils(t, l);
    add_fils(t, create_qtree(node(K::SMENU_ENTRY, "No son")));
    // This variable is there to be lost: the cache file holds the tree but no session variables,
    // and the loading test expects an empty list.
    add_session_var(t, vs("x"), vs("1"), true);
    return t;
}

TEST_F(QuestionTree, SaveThenLoadGivesAnEqualTree) {
    const question_tree t = every_kind();
    const auto file = services_fichiers::create_file_link(dir / "cache");
    save_question_tree(t, file);
    const question_tree back = load_question_tree(file);
    EXPECT_TRUE(internal_tree::equal(t.tree, back.tree));
    // The eight nodes are the root, Sub menu with its two entries, Options with its two check
    // marks, and the sub-menu without sons.
    EXPECT_EQ(internal_tree::number_of_nodes(back.tree), 8);
    EXPECT_TRUE(qs::internal_lst_sv::est_vide(session_vars(back)));
    // Loading makes the tags itself, one for each internal name, so eight nodes give two tags,
    // marked as not launched. AA_VERBOSE comes first although Run it stands earlier in the tree,
    // so the list goes by name and not by position.
    const qs::lst_sv tags = service_tags(back);
    ASSERT_EQ(qs::internal_lst_sv::taille_liste(tags), 2);
    EXPECT_EQ(qs::internal_lst_sv::contenu(qs::internal_lst_sv::nieme_element(tags, 1)),
              qs::create_session_service_tag(vs("AA_VERBOSE"), false, false, true));
    EXPECT_EQ(qs::internal_lst_sv::contenu(qs::internal_lst_sv::nieme_element(tags, 2)).name,
              vs("ZZ_RUN"));
    // Saved again, the same file.
    const auto again = services_fichiers::create_file_link(dir / "again");
    save_question_tree(back, again);
    EXPECT_EQ(read_file(dir / "again"), read_file(dir / "cache"));
    // All five places for open text files must be free again, which proves that each save and load
    // closed its file.
    EXPECT_EQ(utilitaires_pour_fichiers_texte::nb_places_libres(), 5);
}

TEST_F(QuestionTree, CacheFileLines) {
    question_tree t = create_qtree(node(K::ROOT, "R"));
    qtree_node a = node(K::MENU_ITEM, "A");
    set_executable_node(a, "/bin/a");
    add_fils(t, a);
    add_fils(t, node(K::MENU_ITEM, "B", false));
    save_question_tree(t, services_fichiers::create_file_link(dir / "cache"));
    const std::string record_a =
        "MENU_ITEM\nA\n\n\nTRUE\nCONDITION\nEND_CONDITION\nNO_BEHAVIOUR\n"
        "FALSE\nFALSE\nFALSE\nFALSE\nTRUE\nFALSE\n\n/bin/a\nNONE\nFALSE\n";
    const std::string record_b =
        "MENU_ITEM\nB\n\n\nFALSE\nCONDITION\nEND_CONDITION\nNO_BEHAVIOUR\n"
        "FALSE\nFALSE\nFALSE\nFALSE\nTRUE\nFALSE\n\n\nNONE\nFALSE\n";
    const std::string root =
        "ROOT\nR\n\n\nTRUE\nCONDITION\nEND_CONDITION\nNO_BEHAVIOUR\n"
        "FALSE\nFALSE\nFALSE\nFALSE\nTRUE\nFALSE\n\n\nNONE\nFALSE\n";
    const std::string file = read_file(dir / "cache");
    EXPECT_EQ(file, root + record_a + record_b + "END_SUBTREE\nEND_SUBTREE\n");
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 56);
    // Read back without any internal name, its copies still share one context.
    question_tree back = load_question_tree(services_fichiers::create_file_link(dir / "cache"));
    question_tree copy = back;
    // The variable is added through one handle and read through the other. No tag was created
    // while loading, so this covers a context that was still empty when the handle was copied.
    add_session_var(copy, vs("v"), vs("1"), false);
    EXPECT_TRUE(is_special_var_set(back, vs("v")));

    // The condition of the example: twelve lines.
    question_tree c = create_qtree(with_condition(
        node(K::ROOT, "C"), op(O::OPR_AND, {op(O::CMP_EQ, {var("x"), cst("1")}),
                                            op(O::OPR_NOT, {op(O::TRUE_CONSTANT)})})));
    save_question_tree(c, services_fichiers::create_file_link(dir / "c"));
    const std::string lines = read_file(dir / "c");
    // Cuts out the lines between the two marks; 10 is the length of the opening mark with its
    // newline. A node takes two lines, kind and value, with operators before their operands. No
    // line closes an operand, so reading depends on how many sons each operator takes.
    EXPECT_EQ(lines.substr(lines.find("CONDITION\n") + 10,
                           lines.find("END_CONDITION") - lines.find("CONDITION\n") - 10),
              "OPERATOR\nOPR_AND\nOPERATOR\nCMP_EQ\nVAR_REF\nx\nSTR_CONSTANT\n1\nOPERATOR\nOPR_"
              "NOT\nOPERATOR\n"
              "TRUE_CONSTANT\n");
}

TEST_F(QuestionTree, MalformedCacheFiles) {
    const std::string good_record =
        "ROOT\nR\n\n\nTRUE\nCONDITION\nEND_CONDITION\nNO_BEHAVIOUR\n"
        "FALSE\nFALSE\nFALSE\nFALSE\nTRUE\nFALSE\n\n\nNONE\nFALSE\n";
    // The rest of a record from the behaviour on, for rows that put their own lines in the
    // precondition but need the remainder to be well formed.
    const std::string tail =
        "NO_BEHAVIOUR\nFALSE\nFALSE\nFALSE\nFALSE\nTRUE\nFALSE\n\n\nNONE\nFALSE\n";
    // This line ends the trace of each failed load, whatever the error, including a file that does
    // not exist.
    const std::string load = "LOAD_QUESTION_TREE: internal problem...\n";
    struct row {
        const char* what;
        std::string text;
        std::string error;
        std::string trace;
    };
    // The error tells the kind of trouble. PANIQUE_A_BORD: a mark is wrong, or a known word is not
    // allowed in a cache file. CONSTRAINT_ERROR: a word is not a value of the expected type; with
    // one son for CMP_EQ, END_CONDITION is read where a second operand should be. END_ERROR: the
    // lines run out.
    const row rows[] = {
        {"sixth line", "ROOT\nR\n\n\nTRUE\nCONDITIONS\n", "TYPES_PREDEFINIS.PANIQUE_A_BORD",
         "GEST_ARBRE_QUESTION : misformed cache file CONDITION\n" + load},
        {"null node", "NULL_NODE\nR\n\n\nTRUE\nCONDITION\nEND_CONDITION\n" + tail + "END_SUBTREE\n",
         "TYPES_PREDEFINIS.PANIQUE_A_BORD",
         "GEST_ARBRE_QUESTION : NULL_NODE impossible in a cache file!!!\n" + load},
        {"null condition node", "ROOT\nR\n\n\nTRUE\nCONDITION\nNULL_COND_NODE\nEND_CONDITION\n",
         "TYPES_PREDEFINIS.PANIQUE_A_BORD",
         "GEST_ARBRE_QUESTION : NULL_COND_NODE impossible in a cache file!!!\n" + load},
        {"no-op", "ROOT\nR\n\n\nTRUE\nCONDITION\nOPERATOR\nNO_OP\nEND_CONDITION\n",
         "TYPES_PREDEFINIS.PANIQUE_A_BORD",
         "GEST_ARBRE_QUESTION : NO_OP impossible in a cache file!!!\n" + load},
        {"CMP_EQ with one son",
         "ROOT\nR\n\n\nTRUE\nCONDITION\nOPERATOR\nCMP_EQ\nVAR_REF\nx\nEND_CONDITION\n" + tail,
         "CONSTRAINT_ERROR", load},
        {"a Boolean that is none", "ROOT\nR\n\n\nMAYBE\n", "CONSTRAINT_ERROR", load},
        {"an unknown kind", "BRANCH\n", "CONSTRAINT_ERROR", load},
        {"an unknown channel kind",
         "ROOT\nR\n\n\nTRUE\nCONDITION\nEND_CONDITION\nNO_BEHAVIOUR\n"
         "FALSE\nFALSE\nFALSE\nFALSE\nTRUE\nFALSE\n\n\nPIGEON\nFALSE\n",
         "CONSTRAINT_ERROR", load},
        {"the end too soon", good_record, "END_ERROR", load},
        {"an empty file", "", "END_ERROR", load},
        // Failing inside a son: what was built of the father is freed on the
        // way out, and nothing else.
        {"a son cut off after its kind", good_record + "MENU_ITEM\n", "END_ERROR", load},
        {"a son of an unknown kind", good_record + "BRANCH\n", "CONSTRAINT_ERROR", load},
        {"a grandson cut off",
         good_record + "SMENU_ENTRY\nS\n\n\nTRUE\nCONDITION\nEND_CONDITION\n" + tail +
             "MENU_ITEM\nA\n",
         "END_ERROR", load},
        {"a bad operand in a son's precondition",
         good_record + "MENU_ITEM\nA\n\n\nTRUE\nCONDITION\nOPERATOR\nOPR_AND\nOPERATOR\n"
                       "TRUE_CONSTANT\nOPERATOR\nPIGEON\n",
         "CONSTRAINT_ERROR", load},
        {"a son's precondition cut off inside an operand",
         good_record + "MENU_ITEM\nA\n\n\nTRUE\nCONDITION\nOPERATOR\nOPR_OR\nOPERATOR\nOPR_NOT\n",
         "END_ERROR", load},
    };
    for (const row& w : rows) {
        // The same file is rewritten for each row, so a row starts from its own text alone.
        const std::string path = dir.write("bad", w.text);
        const auto r = traced_child(
            [&] {
                // The check on open files has to be made inside the traced call, right after the
                // failure. The error is then thrown on, as r.error would otherwise stay without
                // the name that is compared below.
                try {
                    (void)load_question_tree(services_fichiers::create_file_link(path));
                } catch (...) {
                    check(utilitaires_pour_fichiers_texte::nb_places_libres() == 5,
                          "the file is closed");
                    throw;
                }
            },
            false);
        EXPECT_EQ(r.error, w.error) << w.what;
        EXPECT_EQ(r.out, w.trace) << w.what;
    }
    const auto r = traced_child(
        [&] { (void)load_question_tree(services_fichiers::create_file_link(dir / "none")); },
        false);
    EXPECT_EQ(r.error, "NAME_ERROR");
    EXPECT_EQ(r.out, load);
}

TEST_F(QuestionTree, ASonsPreconditionWithoutItsEndFailsAndFreesTheFather) {
    const std::string root =
        "ROOT\nR\n\n\nTRUE\nCONDITION\nEND_CONDITION\nNO_BEHAVIOUR\n"
        "FALSE\nFALSE\nFALSE\nFALSE\nTRUE\nFALSE\n\n\nNONE\nFALSE\n";
    // The son's faulty line is line 27: lines 18 to the end are shown, as
    // they stand (a name like an entry mark moves no indentation).
    const std::string son =
        "MENU_ITEM\n-->A\n\n\nTRUE\nCONDITION\nOPERATOR\nTRUE_CONSTANT\n";
    const std::string after = "NO_BEHAVIOUR\nFALSE\n";
    const std::string path = dir.write("bad", root + son + after);
    const auto r = traced_child(
        [&] { (void)load_question_tree(services_fichiers::create_file_link(path)); }, false);
    EXPECT_EQ(r.error, "TYPES_PREDEFINIS.PANIQUE_A_BORD");
    EXPECT_EQ(r.out, "GEST_ARBRE_QUESTION : misformed cache file END_CONDITION\nFALSE\n" + son +
                         after + "LOAD_QUESTION_TREE: internal problem...\n");
}

TEST_F(QuestionTree, AMissingEndOfConditionShowsTheLinesAround) {
    // Twelve lines before the faulty one, then it, then a few.
    std::string text = "ROOT\nR\n\n\nTRUE\nCONDITION\n";
    for (int i = 0; i < 3; ++i) text += "OPERATOR\nOPR_NOT\n";
    text += "OPERATOR\nTRUE_CONSTANT\nOOPS\nNO_BEHAVIOUR\nFALSE\n";
    const std::string path = dir.write("bad", text);
    const auto r = traced_child(
        [&] { (void)load_question_tree(services_fichiers::create_file_link(path)); }, false);
    EXPECT_EQ(r.error, "TYPES_PREDEFINIS.PANIQUE_A_BORD");
    // The faulty line is line 15: lines 6 to 17 are shown (the file ends there).
    EXPECT_EQ(r.out,
              "GEST_ARBRE_QUESTION : misformed cache file END_CONDITION\n"
              "CONDITION\nOPERATOR\nOPR_NOT\nOPERATOR\nOPR_NOT\nOPERATOR\nOPR_NOT\nOPERATOR\nTRUE_"
              "CONSTANT\n"
              "OOPS\nNO_BEHAVIOUR\nFALSE\n"
              "LOAD_QUESTION_TREE: internal problem...\n");
}

// ---- session context ------------------------------------------------------------------------

TEST_F(QuestionTree, ServiceTags) {
    const auto r = traced_child([] {
        question_tree t = create_qtree(node(K::ROOT, "R"));
        add_service_tag(t, vs("S"));
        // Adding a tag that exists is accepted and changes nothing: the trace shows its entry and
        // exit with no creation between them, and the list ends with two tags, S and T.
        add_service_tag(t, vs("S"));
        set_service_tag(t, vs("S"), true, false, false);
        // Setting a tag that does not exist prints a warning and creates it, then records the
        // state, so the result of a launch is kept even if nobody declared the service first.
        set_service_tag(t, vs("T"), false, true, false);
        check(qs::get_service_tag_lok(service_tags(t), vs("S")), "S");
        check(qs::get_service_tag_lpb(service_tags(t), vs("T")), "T");
        check(qs::internal_lst_sv::taille_liste(service_tags(t)) == 2, "two tags");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out,
              "--> ADD_SERVICE_TAG\n"
              "  l'estampille n'existe pas!!!\n"
              "  --> CREATE_SESSION_SERVICE_TAG (S)\n"
              "  <-- CREATE_SESSION_SERVICE_TAG\n"
              "<-- ADD_SERVICE_TAG\n"
              "--> ADD_SERVICE_TAG\n"
              "<-- ADD_SERVICE_TAG\n"
              "SET_SERVICE_TAG : Warning, service tag T not found.\n"
              "--> CREATE_SESSION_SERVICE_TAG (T)\n"
              "<-- CREATE_SESSION_SERVICE_TAG\n");
}

TEST_F(QuestionTree, SessionVariables) {
    question_tree t = create_qtree(node(K::ROOT, "R"));
    add_session_var(t, vs("v"), vs("1"), false);
    add_session_var(t, vs("v"), vs("2"), true);  // keeps its persistence
    const qs::session_variable v =
        qs::internal_lst_sv::contenu_estampille(session_vars(t), vs("v"));
    EXPECT_EQ(v.value, vs("2"));
    EXPECT_FALSE(v.persistent);
    EXPECT_FALSE(is_special_var_set(t, model_locked_session_var));
    add_session_var(t, model_locked_session_var, vs("ON"), false);
    // The name is written out here to pin the text behind model_locked_session_var; changing the
    // constant alone makes this line fail.
    EXPECT_TRUE(is_special_var_set(t, vs("__ZT_LOCKED_VAR__")));
    // An empty value on an existing variable deletes it, so the lock variable is the one left. For
    // a name that does not exist, as below, it gives a warning and leaves the list as it was.
    add_session_var(t, vs("v"), vs(""), false);  // removed
    EXPECT_EQ(qs::internal_lst_sv::taille_liste(session_vars(t)), 1);

    const auto r = traced_child([&] { add_session_var(t, vs("w"), vs(""), true); }, false);
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out,
              "ADD_SESSION_VAR : Warning, new variable w has empty value and is not created.\n");
}

TEST_F(QuestionTree, SessionVariablesThatWouldBreakTheFilesAreRefused) {
    // The end of the warning for a name or value with one of these characters. In the message
    // itself such a character is printed as a blank: a, TAB, b becomes "a b", and a name ending in
    // CR ends in a blank.
    const std::string breaks = " holds a TAB, CR or LF and is not set.\n";
    for (const auto& [name, value, warning] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"a\tb", "1", "variable a b" + breaks},
             {"a", "x\ny", "variable a" + breaks},
             {"c\r", "1", "variable c " + breaks},
             {"d", "\t", "variable d" + breaks},
             {"", "1", "a variable without name is not set.\n"}}) {
        const auto r = traced_child(
            [&] {
                question_tree t = create_qtree(node(K::ROOT, "R"));
                // The variable d exists beforehand so that the row giving it a TAB as value can
                // show that a refused change neither replaces nor removes the old value. The other
                // rows must leave the list at this single element.
                add_session_var(t, vs("d"), vs("kept"), true);
                add_session_var(t, vs(name), vs(value), true);
                check(qs::internal_lst_sv::taille_liste(session_vars(t)) == 1, "nothing added");
                check(qs::get_session_var_value(session_vars(t), vs("d")) == vs("kept"),
                      "nothing changed");
            },
            false);
        EXPECT_EQ(r.exit_code, 0) << r.error;
        EXPECT_EQ(r.out, "ADD_SESSION_VAR : Warning, " + warning);
    }
}

TEST_F(QuestionTree, SessionVariableTraces) {
    const auto r = traced_child([] {
        question_tree t = create_qtree(node(K::ROOT, "R"));
        add_session_var(t, vs("v"), vs("1"), true);
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    const std::string head =
        "  ======= Ceci est une liste de variables/dsc services =======\n  El courant :\n";
    const std::string v =
        "   1  v (VARIABLE)\n           Value      : \"1\"\n           Persistent   : TRUE\n";
    const std::string end = "  " + std::string(60, '=') + "\n";
    // The list is printed twice inside the traced call, first empty and then with v, both indented
    // by two blanks. In between stands the answer to whether the variable was already there.
    EXPECT_EQ(r.out, "--> ADD_SESSION_VAR (QT, v, \"1\", TRUE)\n" + head + "  ------------\n" +
                         end + "  La variable existe-t-elle ? FALSE\n" + head + v +
                         "  ------------\n" + v + end + "<-- ADD_SESSION_VAR\n");

    // A refused value keeps the trace on its own lines.
    const auto refused = traced_child([] {
        question_tree t = create_qtree(node(K::ROOT, "R"));
        add_session_var(t, vs("v"), vs("1\n<-- ADD_SESSION_VAR"), false);
    });
    EXPECT_EQ(refused.exit_code, 0) << refused.error;
    // The newline in the value is printed as a blank in the entry line. Otherwise the value's
    // second half would stand on a line of its own and look like the real exit line.
    EXPECT_EQ(refused.out,
              "--> ADD_SESSION_VAR (QT, v, \"1 <-- ADD_SESSION_VAR\", FALSE)\n"
              "  ADD_SESSION_VAR : Warning, variable v holds a TAB, CR or LF and is not set.\n"
              "<-- ADD_SESSION_VAR\n");
}

}  // namespace

}  // namespace gest_arbre_question_test
