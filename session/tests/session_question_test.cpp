// Reading a question: the engine runs in a child on a loopback connection,
// the test is its scripted editor.  Each refusal reaches the editor as
// KO(1, message, 1); the selected service comes back with its parameters
// completed and the designated objects and texts in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/dolv_constructor.hpp"
#include "qtree/gest_arbre_question.hpp"
#include "qtree/gest_table_des_services.hpp"
#include "qtree/tests/qtree_test_support.hpp"
#include "session/tests/session_test_support.hpp"

namespace session_question_test {

namespace {

namespace usm = utilitaires_session_manager;
namespace gts = gest_table_des_services;
namespace gaq = gest_arbre_question;
using namespace session_test_support;
using zt_strings::to_vstring;
using ie_kind = interface_environnement::comm_behaviour_type;

// Options are tried in the order given: each is looked for as '$' plus its name, and its value
// goes over the first match. A placeholder still there afterwards is dropped together with the
// blank behind it, so "-a $x -b" gives "-a -b" and not two blanks. For "$ab $a", option a turns
// the text into "Ab $a", ab then finds nothing, and the leftover "$a" goes, which leaves "Ab ".
TEST(CompleteParameters, OptionsReplaceTheirFirstPlaceholderAndTheRestIsDropped) {
    struct row {
        const char* parameters;
        // A vector of pairs and not a map, because the order of the options decides the result
        // when one name begins another.
        std::vector<std::pair<std::string, std::string>> options;
        const char* expected;
    } rows[] = {
        {"-a $x -b", {}, "-a -b"},
        {"-v $x", {}, "-v "},
        {"$opt", {{"opt", "-o 3"}}, "-o 3"},
        {"-f $opt -g", {{"opt", "value"}}, "-f value -g"},
        {"$ab $a", {{"a", "A"}, {"ab", "B"}}, "Ab "},  // '$a' found inside '$ab' first
        {"$x $x", {{"x", "1"}}, "1 "},                 // only the first occurrence
        {"plain", {{"x", "1"}}, "plain"},
    };
    for (const row& r : rows)
        EXPECT_EQ(usm::complete_parameters(r.parameters, r.options), r.expected) << r.parameters;
}

// The tables of the two menus: "Services" (a main-menu service, a
// sub-menu with a service and two options, two services under another
// sub-menu) and "Admin" (one service).
struct menus {
    gts::table_service services = gts::create_table_service();
    gts::table_service admin = gts::create_table_service();
    menus() {
        // The key is root, name and origin. The origin is empty for a service of the main menu and
        // holds the sub-menu's name otherwise, so the same name under another origin is another
        // entry.
        auto service = [](gts::table_service& t, const char* root, const char* q,
                          const char* origin, const char* internal, const char* params) {
            gts::add_ts_entry(t, gts::create_service_entry(
                                     gts::create_clef(to_vstring(root), to_vstring(q), to_vstring(origin)),
                                     to_vstring(internal), to_vstring("/bin/tool"),
                                     ie_kind::COMM_STD_OUT, true, to_vstring(params)));
        };
        // The root is fixed to "Services", so options cannot be added to the admin table through
        // this helper. The internal name is what the service's parameters carry after the '$':
        // "steps" fills "$steps".
        auto option = [](gts::table_service& t, const char* q, const char* origin,
                         const char* internal, const char* param) {
            gts::add_ts_entry(t, gts::create_option_entry(
                                     gts::create_clef(to_vstring("Services"), to_vstring(q), to_vstring(origin)),
                                     to_vstring(internal), to_vstring(param)));
        };
        // No option is named x, so this placeholder stays unfilled and shows that the completed
        // parameters lose it.
        service(services, "Services", "Check", "", "CHECK", "-a $x -b");
        service(services, "Services", "Run", "Sim", "RUN", "-r $steps $verbose -e");
        option(services, "Steps", "Sim", "steps", "-n 10");
        option(services, "Verbose", "Sim", "verbose", "-v");
        // Two services under one sub-menu, for the question that selects both and is refused with
        // "[6]".
        service(services, "Services", "One", "Pair", "ONE", "");
        service(services, "Services", "Two", "Pair", "TWO", "");
        service(services, "Services", "Mine", "", "MY_OWN_PARAMETERS", "-usr");
        service(admin, "Admin", "Users", "", "USERS", "-u");
    }
};

// The question's frames are sent; the child reads the question and runs
// the check on what get_question answered; the test returns what the
// editor received.
// A refused question: the session reads the next one (QUESTION_REFUSED).
std::vector<std::string> ask(const installation& inst, const std::vector<std::string>& frames,
                             const std::function<void(usm::question&)>& check,
                             bool expect_refusal = false,
                             const gaq::question_tree& tree = gaq::arbre_q_vide) {
    scripted_editor::engine_on_loopback engine(inst, [&] {
        // This has to come before the question is read: it loads the message catalogue, from which
        // a refusal's text such as "[4]" is taken.
        open_session(inst);
        menus m;
        // On this path check is not called, so callers that expect a refusal pass an empty
        // function. With expect_refusal false, check must be callable, since calling an empty
        // std::function throws.
        if (expect_refusal) {
            EXPECT_THROW((void)usm::get_question(m.services, m.admin, to_vstring("Services"),
                                                 to_vstring("Admin"), tree),
                         usm::QUESTION_REFUSED);
            return;
        }
        // With the default empty tree no precondition stands in the way: Check is accepted here,
        // while a tree that gives it a false condition has the same question refused.
        usm::question q = usm::get_question(m.services, m.admin, to_vstring("Services"),
                                            to_vstring("Admin"), tree);
        check(q);
        // The question is released as soon as check returns, so check must compare or copy what it
        // needs and keep no view of the question's texts.
        usm::destroy_question(q);
    });
    // The frames go out first, the editor then runs until the exchange ends, and the child's
    // outcome is asked for last. The transcript is thus complete when it is returned, by value
    // because the editor dies with this function.
    scripted_editor::editor editor(engine.take_editor());
    editor.send(frames);
    editor.run_to_end(10000);
    EXPECT_TRUE(engine.finish());
    return editor.transcript();
}

std::vector<std::int32_t> objects_of(const usm::question& q) {
    using gint = glst_integer::internal_glst_integer;
    std::vector<std::int32_t> out;
    // Walks the list from its first element until the current one is empty, so an empty list gives
    // an empty vector and the order of the list is kept.
    for (gint::liste p = gint::premier_element(q.objects); !gint::el_courant_est_vide(p); p = gint::suivant(p))
        out.push_back(gint::contenu(p));
    return out;
}
std::vector<std::string> texts_of(const usm::question& q) {
    using chv = glst_chaine_variables::internal_glst_chv;
    // Each text is copied into a string of its own, so the result stays good after the question is
    // destroyed.
    std::vector<std::string> out;
    for (chv::liste p = chv::premier_element(q.texts); !chv::el_courant_est_vide(p); p = chv::suivant(p))
        out.emplace_back(zt_strings::view(chv::contenu(p)));
    return out;
}

std::string pq(const char* menu, const char* q) {
    // pq("Services", "Check") gives "PQ(8:Services,5:Check,0)": texts carry their length in front,
    // the closing integer does not.
    return "PQ(" + t(menu) + "," + t(q) + ",0)";
}

class GetQuestion : public ::testing::Test {
  protected:
    // Google Test builds a new fixture for each test, so tests do not share an installation, but
    // the successive calls of ask within one test do.
    session_installation inst;
};

TEST_F(GetQuestion, AMainMenuServiceWithObjectsAndTexts) {
    // "Unlooked" is in neither table and the question is still accepted: the PQ that comes just
    // before the set is not held against the menus here. The objects and the text are sent
    // interleaved to show that they end up in two separate lists, each in sending order.
    const auto seen = ask(inst,
                          {"TQ(8:Services,5:Check,4,)", "DT()", pq("Services", "Check"),
                           pq("Services", "Unlooked"), "DE()", "QO(12)", "QT(1:a)", "QO(7)", "FE()",
                           "FT()"},
                          [](usm::question& q) {
                              EXPECT_EQ(zt_strings::view(q.q_name), "Check");
                              EXPECT_EQ(zt_strings::view(q.origin_q_name), "");
                              EXPECT_EQ(zt_strings::view(q.menu_name), "Services");
                              EXPECT_EQ(zt_strings::view(q.internal_name), "CHECK");
                              EXPECT_EQ(zt_strings::view(q.parameters), "-a -b");
                              EXPECT_EQ(services_fichiers::path_view(q.executable), "/bin/tool");
                              EXPECT_EQ(q.behaviour, ie_kind::COMM_STD_OUT);
                              EXPECT_TRUE(q.protocol_safe);
                              EXPECT_EQ(objects_of(q), (std::vector<std::int32_t>{12, 7}));
                              EXPECT_EQ(texts_of(q), std::vector<std::string>{"a"});
                          });
    // The streamed part is evaluated only when the expectation fails, that is when seen holds
    // something, so front() is not called on an empty vector.
    EXPECT_TRUE(seen.empty()) << seen.front();
}

TEST_F(GetQuestion, ASubMenuServiceWithItsOptionsInKeyOrder) {
    // Verbose is sent before Steps; the options are substituted in key
    // order all the same (Steps before Verbose).
    const auto seen = ask(inst,
                          {"DT()", pq("Services", "Sim"), pq("Services", "Run"),
                           pq("Services", "Verbose"), pq("Services", "Steps"), "FT()"},
                          [](usm::question& q) {
                              EXPECT_EQ(zt_strings::view(q.q_name), "Run");
                              EXPECT_EQ(zt_strings::view(q.origin_q_name), "Sim");
                              // "-r $steps $verbose -e" becomes "-r -n 10 $verbose -e" and then
                              // "-r -n 10 -v -e". Each value goes to the placeholder of its own
                              // name, so the order of sending leaves no trace in the result.
                              EXPECT_EQ(zt_strings::view(q.parameters), "-r -n 10 -v -e");
                          });
    // An accepted question sends nothing back, so an empty transcript is the sign of success.
    EXPECT_TRUE(seen.empty());
    // The administration menu: its own table.
    (void)ask(inst, {"DT()", pq("Admin", "Users"), "FT()"}, [](usm::question& q) {
        EXPECT_EQ(zt_strings::view(q.menu_name), "Admin");
        EXPECT_EQ(zt_strings::view(q.parameters), "-u");
    });
}

// The refusals the editor can cause with names its menus do not hold (a
// menu older than the session's trees, a wrong path): KO(1, message, 1) to
// the editor, and the question refused, not the session.
TEST_F(GetQuestion, EachRefusalReachesTheEditorAsAKnockOut) {
    struct row {
        const char* what;
        // In the row with Run and then Check, Check does exist, but its key has an empty origin
        // and not "Sim". One item that is not in the sub-menu refuses the question, although Run
        // alone would be a valid choice.
        std::vector<std::string> frames;
        // The test catalogue writes message N as "[N]". Here 4 comes when the menu is unknown or a
        // set follows a name that is no service, 5 when the names lead to no usable selection, and
        // 6 when two services are selected.
        const char* message;
    } rows[] = {
        {"an unknown menu", {"DT()", pq("Nowhere", "Check"), "FT()"}, "[4]"},
        {"a sub-menu, then a set", {"DT()", pq("Services", "Sim"), "DE()", "FE()", "FT()"}, "[4]"},
        {"an entry the menu does not hold, with a set",
         {"DT()", pq("Services", "Gone"), "DE()", "QO(3)", "FE()", "FT()"}, "[4]"},
        {"an entry the menu does not hold", {"DT()", pq("Services", "Gone"), "FT()"}, "[5]"},
        {"a sub-menu item not in it",
         {"DT()", pq("Services", "Sim"), pq("Services", "Run"), pq("Services", "Check"), "FT()"},
         "[5]"},
        {"two services",
         {"DT()", pq("Services", "Pair"), pq("Services", "One"), pq("Services", "Two"), "FT()"},
         "[6]"},
        {"no service selected", {"DT()", pq("Services", "Sim"), "FT()"}, "[5]"},
        {"only an option", {"DT()", pq("Services", "Sim"), pq("Services", "Steps"), "FT()"}, "[5]"},
    };
    for (const row& r : rows) {
        const auto seen = ask(inst, r.frames, {}, true);
        // For "[4]" the frame is "KO(1,3:[4],1)". Comparing the whole transcript also shows that
        // nothing else was sent before or after the refusal.
        EXPECT_EQ(seen, std::vector<std::string>{"KO(1," + t(r.message) + ",1)"}) << r.what;
    }
}

glst_dolv_instructions::dolv_instruction instr(
    glst_dolv_instructions::type_dolv_instruction k,
    std::initializer_list<glst_dolv_args::argument_view> args = {}) {
    // The span points into the array behind the initializer list, which lives until the end of the
    // caller's full expression and so covers this call.
    return glst_dolv_instructions::create_dolv_instruction(
        k, std::span<const glst_dolv_args::argument_view>(args.begin(), args.size()));
}
// The leading flag tells an integer (true) from a text (false), and the field that the kind does
// not use is filled with 0 or an empty text.
glst_dolv_args::argument_view text_arg(std::string_view s) {
    return {false, 0, s};
}
glst_dolv_args::argument_view int_arg(std::int32_t i) {
    return {true, i, {}};
}

// The shapes the parser refuses before the question is looked at, given
// as programs: each is refused again by the question's own checks, and
// ends the session; an entry of the table that is neither a service nor
// an option refuses the question only.
TEST_F(GetQuestion, ShapesTheParserRefusesAreRefusedToo) {
    using K = glst_dolv_instructions::type_dolv_instruction;
    // Lambdas and not shared objects, because each program needs instructions of its own: they are
    // released together with the program they were appended to.
    const auto dt = [] { return instr(K::BEGIN_TRANSMISSION_QUESTION); };
    const auto ft = [] { return instr(K::END_TRANSMISSION_QUESTION); };
    const auto pq_of = [](const char* q) {
        return instr(K::ASK_FOR_SERVICE, {text_arg("Services"), text_arg(q), int_arg(0)});
    };
    struct row {
        const char* what;
        // A function and not a ready list, so that the instructions are created inside the
        // engine's body, for the row being run. The rows capture the helper lambdas by reference,
        // which is sound as long as the table stays in this scope.
        std::function<std::vector<glst_dolv_instructions::dolv_instruction>()> program;
        const char* message;
        // Rows that leave this out get true. The last row alone sets it to false, since its
        // program has a valid shape and fails on the table entry.
        bool session_ends = true;
    } rows[] = {
        {"no DT", [&] { return std::vector{pq_of("Check"), ft()}; }, "[4]"},
        {"a first TQ other than 4",
         [&] {
             // The rest of this program is well formed, so the state 3, where the accepted
             // question has 4, is what gets it refused.
             return std::vector{instr(K::ETAT_QUESTION, {text_arg("S"), text_arg("Q"), int_arg(3), text_arg("")}),
                                dt(), pq_of("Check"), ft()};
         },
         "[4]"},
        {"no PQ", [&] { return std::vector{dt(), ft()}; }, "[4]"},
        {"neither FT nor DE", [&] { return std::vector{dt(), pq_of("Check"), instr(K::QUESTION_OBJECT, {int_arg(1)})}; }, "[4]"},
        {"no end of set",
         [&] { return std::vector{dt(), pq_of("Check"), instr(K::BEGIN_SET), pq_of("Check"), instr(K::END_SET), ft()}; },
         "[4]"},
        {"an entry neither service nor option", [&] { return std::vector{dt(), pq_of("Odd"), ft()}; }, "[5]",
         false},
    };
    for (const row& r : rows) {
        scripted_editor::engine_on_loopback engine(inst, [&] {
            open_session(inst);
            menus m;
            // Only the key is set. The entry goes through neither create_service_entry nor
            // create_option_entry, and so remains neither of the two. It is added for every row
            // but asked for in the last one.
            gts::tab_serv_entry odd;
            odd.clef = gts::create_clef(to_vstring("Services"), to_vstring("Odd"), zt_strings::vstring{});
            gts::add_ts_entry(m.services, odd);
            glst_dolv_instructions::dolv_program p{};
            for (auto& i : r.program()) glst_dolv_instructions::append_instruction(p, i);
            // The program is handed over directly, without frames or parsing, so these refusals
            // can only come from the question's own checks.
            const auto read = [&] {
                (void)usm::get_question_from(p, m.services, m.admin, to_vstring("Services"),
                                             to_vstring("Admin"), gaq::arbre_q_vide, gaq::arbre_q_vide);
            };
            if (r.session_ends)
                EXPECT_THROW(read(), usm::UTILITAIRES_SESSION_MANAGER_ERROR) << r.what;
            else
                EXPECT_THROW(read(), usm::QUESTION_REFUSED) << r.what;
            // Reached whether or not the expected exception came, because EXPECT_THROW catches it
            // and lets the body go on.
            glst_dolv_instructions::destroy_dolv_program(p);
        });
        scripted_editor::editor editor(engine.take_editor());
        editor.run_to_end(10000);
        EXPECT_TRUE(engine.finish()) << r.what;
        // The editor sees the same kind of KO whether the session ends or goes on. Only the
        // exception checked in the engine tells the two apart.
        EXPECT_EQ(editor.transcript(), std::vector<std::string>{"KO(1," + t(r.message) + ",1)"}) << r.what;
    }
}

// A service whose precondition is now false is refused; the built-in entry
// (no precondition) and an entry whose precondition holds are taken.
TEST_F(GetQuestion, ADisabledServiceIsRefusedAndTheBuiltInEntryTaken) {
    using namespace qtree_test_support;
    using O = qtree_services::an_operator;
    gaq::question_tree tree = gaq::create_qtree(gaq::create_node(gaq::node_type::ROOT, "Services"));
    gaq::qtree_node check = gaq::create_node(gaq::node_type::MENU_ITEM, "Check");
    // The table still holds Check, so the refusal below comes from this condition and not from a
    // missing entry.
    gaq::set_service_condition(check, shared(op(O::FALSE_CONSTANT)));
    gaq::add_fils(tree, check);
    gaq::question_tree sim = gaq::create_qtree(gaq::create_node(gaq::node_type::SMENU_ENTRY, "Sim"));
    gaq::qtree_node run = gaq::create_node(gaq::node_type::MENU_ITEM, "Run");
    gaq::set_service_condition(run, shared(op(O::TRUE_CONSTANT)));
    gaq::add_fils(sim, run);
    gaq::add_fils(tree, sim);
    // The node is in the tree but gets no condition, unlike Check and Run, which makes it the case
    // of a service without a precondition.
    gaq::add_fils(tree, gaq::create_node(gaq::node_type::MENU_ITEM, "Mine"));

    auto seen = ask(inst, {"DT()", pq("Services", "Check"), "FT()"}, {}, true, tree);
    // A disabled service gives the same message as a name the menu does not hold, so the editor
    // cannot tell them apart.
    EXPECT_EQ(seen, std::vector<std::string>{"KO(1," + t("[5]") + ",1)"});
    seen = ask(inst, {"DT()", pq("Services", "Sim"), pq("Services", "Run"), "FT()"},
               [](usm::question& q) { EXPECT_EQ(zt_strings::view(q.q_name), "Run"); }, false, tree);
    EXPECT_TRUE(seen.empty());
    // The built-in entry has no precondition (its evaluation leaves it
    // inactive): it is never refused.
    seen = ask(inst, {"DT()", pq("Services", "Mine"), "FT()"},
               [](usm::question& q) {
                   EXPECT_EQ(zt_strings::view(q.internal_name), "MY_OWN_PARAMETERS");
                   EXPECT_EQ(zt_strings::view(q.parameters), "-usr");
               },
               false, tree);
    EXPECT_TRUE(seen.empty());
}

}  // namespace

}  // namespace session_question_test
