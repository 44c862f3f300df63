// Tool runs: the messages of a tool as the session handles them, and whole
// runs of real processes (the scripted tool through brevon, dravis) on
// named pipes and on standard output, the scripted editor at the other end
// of a loopback connection.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "qtree/gest_arbre_question.hpp"
#include "qtree/qtree_services.hpp"
#include "qtree/tests/qtree_test_support.hpp"
#include "session/tests/session_test_support.hpp"
#include "system/zt_encapsulation.hpp"

namespace session_tool_test {

namespace {

namespace usm = utilitaires_session_manager;
namespace gaq = gest_arbre_question;
namespace ie = interface_environnement;
using namespace session_test_support;
using zt_strings::to_vstring;

bool any_contains(const std::vector<std::string>& commands, std::string_view part) {
    return std::any_of(commands.begin(), commands.end(),
                       [&](const std::string& c) { return c.find(part) != std::string::npos; });
}
std::size_t count_starting(const std::vector<std::string>& commands, std::string_view prefix) {
    return static_cast<std::size_t>(std::count_if(
        commands.begin(), commands.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

TEST(DurationText, MillisecondsUpToOneSecondThenWholeSecondsHalvesUp) {
    struct row {
        std::int64_t us;
        const char* text;
    } rows[] = {{0, "[30] 0 ms"},          {499, "[30] 0 ms"},        {500, "[30] 1 ms"},
                {1'000'000, "[30] 1000 ms"}, {1'000'001, "[30] 1 s"}, {1'400'000, "[30] 1 s"},
                {2'500'000, "[30] 3 s"},    {2'499'999, "[30] 2 s"}};
    installation inst;
    write_file(inst.admin() + "/frmwrk_msg.ENGLISH", catalogue_text());
    IN_CHILD_OK(inst.root(), [&] {
        framework_err_msg::internal_msg_erreur::init_gest_message_generique(inst.admin() +
                                                                            "/frmwrk_msg.ENGLISH");
        for (const row& r : rows) EXPECT_EQ(usm::duration_text(r.us), r.text) << r.us;
    });
}

// A tree holding the service "RUN" with its tag.
gaq::question_tree run_tree() {
    gaq::question_tree t = gaq::create_qtree(gaq::create_node(gaq::node_type::ROOT, "Services"));
    gaq::qtree_node run = gaq::create_node(gaq::node_type::MENU_ITEM, "Run");
    gaq::set_int_name_node(run, "RUN");
    gaq::add_fils(t, run);
    gaq::add_service_tag(t, to_vstring("RUN"));
    return t;
}
bool tag_is(const gaq::question_tree& t, qtree_services::an_operator o) {
    using namespace qtree_test_support;
    const qtree_services::shared_cstree c = shared(op(o, {cst("RUN")}));
    return qtree_services::eval_service_condition(qtree_services::get_cstree(c), gaq::session_vars(t),
                                                  gaq::service_tags(t));
}

class ToolMessages : public ::testing::Test {
  protected:
    // The body runs in the engine with a session in answer mode; the
    // editor's transcript.
    std::vector<std::string> engine(const std::function<void()>& body) {
        scripted_editor::engine_on_loopback e(inst, [&] {
            open_session(inst);
            contexte_global::enable_answer_mode("Services", "Run");
            body();
        });
        scripted_editor::editor editor(e.take_editor());
        editor.run_to_end(10000);
        EXPECT_TRUE(e.finish());
        return editor.transcript();
    }
    session_installation inst;
};

TEST_F(ToolMessages, OrdinaryCommandsPassAndEndToolSetsTheAnswersAndTheTag) {
    const auto seen = engine([] {
        using O = qtree_services::an_operator;
        gaq::question_tree tree = run_tree();
        const zt_strings::vstring run = to_vstring("RUN");
        auto a = usm::traite_message_serveur("", true, tree, run);
        EXPECT_FALSE(a.tool_has_finished || a.there_is_a_problem);
        a = usm::traite_message_serveur("IT()", true, tree, run);
        EXPECT_FALSE(a.tool_has_finished || a.there_is_a_problem);
        a = usm::traite_message_serveur("STT_MSG(4:half)", true, tree, run);
        EXPECT_FALSE(a.tool_has_finished);
        for (const int code : {0, 1}) {
            a = usm::traite_message_serveur("END_TOOL(" + std::to_string(code) + ")", true, tree, run);
            EXPECT_TRUE(a.tool_has_finished && !a.there_is_a_problem) << code;
            EXPECT_TRUE(tag_is(tree, O::OPR_LAUNCHED_OK));
        }
        for (const int code : {2, 3}) {
            a = usm::traite_message_serveur("END_TOOL(" + std::to_string(code) + ")", true, tree, run);
            EXPECT_TRUE(a.tool_has_finished && a.there_is_a_problem) << code;
            EXPECT_TRUE(tag_is(tree, O::OPR_LAUNCHED_PB));
        }
        // A verifier run: no TQ for an end without a problem, and no tag in
        // its empty tree.
        gaq::question_tree none = gaq::arbre_q_vide;
        a = usm::traite_message_serveur("END_TOOL(0)", false, none, zt_strings::vstring{});
        EXPECT_TRUE(a.tool_has_finished && !a.there_is_a_problem);
        EXPECT_TRUE(gaq::is_question_tree_empty(none));
    });
    const std::string running = "TQ(8:Services,3:Run,2,)";
    ASSERT_GE(seen.size(), 7u);
    EXPECT_EQ(seen[0], "IT()");
    EXPECT_EQ(seen[1], "TQ(8:Services,3:Run,2,4:half)");
    EXPECT_EQ(seen[2], running);
    EXPECT_EQ(seen[3], running);
    EXPECT_EQ(seen[4], running);
    // Code 3 shows message 16 first.
    EXPECT_TRUE(any_contains({seen.begin() + 5, seen.end() - 1}, "[16]"));
    EXPECT_EQ(seen.back(), running);
    EXPECT_EQ(count_starting(seen, "TQ("), 5u);
}

TEST_F(ToolMessages, StartToolChecksTheMajorVersionsOfTheThreeLibraries) {
    struct row {
        const char* versions;
        bool accepted;
        const char* error;
    } rows[] = {
        {"2,1,2,6,2,3", true, ""},
        {"3,7,3,0,2,0", true, ""},
        {"1,9,2,0,2,0", false, "[23 C [26] 2.0 1.9]"},
        {"2,0,4,0,2,0", false, "[24 C [27] 3.0 4.0]"},
        {"2,0,2,0,1,0", false, "[23 C [28] 2.0 1.0]"},
    };
    for (const row& r : rows) {
        const std::string start = std::string("START_TOOL(1:C,") + r.versions +
                                  ",17:default tool name,9:Alpha 0.0,6:notice)";
        const auto seen = engine([&] {
            gaq::question_tree tree = run_tree();
            if (r.accepted) {
                const auto a = usm::traite_message_serveur(start, true, tree, to_vstring("RUN"));
                EXPECT_FALSE(a.tool_has_finished || a.there_is_a_problem);
            } else {
                EXPECT_THROW((void)usm::traite_message_serveur(start, true, tree, to_vstring("RUN")),
                             usm::UTILITAIRES_SESSION_MANAGER_ERROR);
            }
        });
        if (r.accepted) {
            ASSERT_EQ(seen.size(), 1u) << r.versions;
            EXPECT_EQ(seen[0].substr(0, 5), "MO(3,") << r.versions;
        } else {
            EXPECT_TRUE(any_contains(seen, r.error)) << r.versions;
            EXPECT_EQ(seen.back(), "MO(1," + t("[25] [22]") + ")") << r.versions;
            EXPECT_FALSE(any_contains(seen, "MO(3,")) << r.versions;
        }
    }
}

TEST_F(ToolMessages, SessionVariablesModelLockAndModelChange) {
    const auto seen = engine([] {
        const zt_strings::vstring run = to_vstring("RUN");
        gaq::question_tree none = gaq::arbre_q_vide;
        (void)usm::traite_message_serveur("SESSION_VAR(3:cnt,1,1:4)", true, none, run);
        (void)usm::traite_message_serveur("LOCK_MODEL()", true, none, run);
        gaq::question_tree tree = run_tree();
        (void)usm::traite_message_serveur("SESSION_VAR(3:cnt,0,1:4)", true, tree, run);
        EXPECT_TRUE(gaq::is_special_var_set(tree, to_vstring("cnt")));
        (void)usm::traite_message_serveur("SESSION_VAR(3:cnt,0,0:)", true, tree, run);
        EXPECT_FALSE(gaq::is_special_var_set(tree, to_vstring("cnt")));
        (void)usm::traite_message_serveur("LOCK_MODEL()", true, tree, run);
        EXPECT_TRUE(gaq::is_special_var_set(tree, gaq::model_locked_session_var));
        (void)usm::traite_message_serveur("UNLOCK_MODEL()", true, tree, run);
        EXPECT_FALSE(gaq::is_special_var_set(tree, gaq::model_locked_session_var));
        EXPECT_FALSE(usm::get_force_orvel_to_change_model());
        (void)usm::traite_message_serveur("CHANGE_MODEL()", true, tree, run);
        EXPECT_TRUE(usm::get_force_orvel_to_change_model());
        // The model date: the same changes nothing, another is the model's
        // change.
        contexte_global::set_model_date(" 1");
        (void)usm::traite_message_serveur("MS(-2,4:page,1)", true, tree, run);
        EXPECT_THROW((void)usm::traite_message_serveur("MS(-2,4:page,7)", true, tree, run),
                     ie::MODEL_CHANGE);
        EXPECT_EQ(contexte_global::get_model_date(), " 7");
        // The editor's commands never come from a tool.
        EXPECT_THROW((void)usm::traite_message_serveur("FS(1)", true, tree, run),
                     usm::UTILITAIRES_SESSION_MANAGER_ERROR);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"MO(2," + t("[29 cnt]") + ")",
                                              "MO(2," + t("[29 __ZT_LOCKED_VAR__]") + ")"}));
}

// SEND_DOLV_FILE: a file of the temporary-data directory or of the
// session's directory is sent (and deleted when asked); one of the user's
// GUS_ZENTORIA or of the global workspace is sent and never deleted; any
// other path (a link out of the roots included) is refused with warning
// 338 and nothing is deleted.
TEST_F(ToolMessages, SendDolvFileOnlyFromTheSessionsDirectories) {
    ::mkdir((inst.home() + "/GUS_ZENTORIA").c_str(), 0700);
    ::mkdir(inst.file("elsewhere").c_str(), 0700);
    struct row {
        std::string path;
        bool sent;
        bool kept;
    };
    const std::vector<row> rows{
        {inst.tmp() + "/cmds", true, false},
        {inst.session_dir() + "/cmds", true, false},
        {inst.home() + "/GUS_ZENTORIA/cmds", true, true},
        {inst.file("WORKSPACE/cmds"), true, true},
        {inst.file("elsewhere/cmds"), false, true},
        {inst.tmp() + "/link", false, true},
        {inst.tmp() + "/missing", false, true},
    };
    ::mkdir((inst.home() + "/OBU-Net").c_str(), 0700);
    ::mkdir(inst.session_dir().c_str(), 0700);
    for (const row& r : rows)
        if (r.path.find("link") == std::string::npos && r.path.find("missing") == std::string::npos)
            write_file(r.path, "DQ()\n");
    ASSERT_EQ(::symlink(inst.file("elsewhere/cmds").c_str(), (inst.tmp() + "/link").c_str()), 0);
    for (const row& r : rows) {
        const auto seen = engine([&] {
            gaq::question_tree tree = run_tree();
            const auto a = usm::traite_message_serveur(
                "SEND_DOLV_FILE(" + t(r.path) + ",1)", true, tree, to_vstring("RUN"));
            EXPECT_FALSE(a.tool_has_finished || a.there_is_a_problem);
        });
        if (r.sent)
            EXPECT_EQ(seen, std::vector<std::string>{"DQ()"}) << r.path;
        else
            EXPECT_EQ(seen, std::vector<std::string>{"MO(2," + t("[338]") + ")"}) << r.path;
        if (r.path.find("missing") == std::string::npos) {
            EXPECT_EQ(exists(r.path), r.kept) << r.path;
        }
    }
    EXPECT_TRUE(exists(inst.file("elsewhere/cmds")));
}

// ---- whole runs ---------------------------------------------------------------------------

struct run_result {
    std::vector<std::string> seen;
    std::chrono::milliseconds took{};
};

class ToolRuns : public ::testing::Test {
  protected:
    // invoke_tool in the engine on the scripted tool (through brevon), the
    // editor answering as the rules say; check runs on the problem answer.
    run_result run(ie::comm_behaviour_type mode, const std::string& script_text,
                   const std::function<void(bool)>& check,
                   const std::function<void(scripted_editor::editor&)>& editor_script = {},
                   std::vector<std::int32_t> objects = {}, std::vector<std::string> texts = {},
                   const std::string& executable = ZT_SCRIPTED_TOOL_PATH,
                   std::string parameters = {}) {
        const std::string script = inst.script("tool_script", script_text);
        if (parameters.empty()) parameters = script;
        const auto begun = std::chrono::steady_clock::now();
        scripted_editor::engine_on_loopback e(inst, [&] {
            open_session(inst);
            contexte_global::enable_answer_mode("Services", "Run");
            using gint = glst_integer::internal_glst_integer;
            using chv = glst_chaine_variables::internal_glst_chv;
            gint::liste o{};
            for (const std::int32_t x : objects) o = gint::ajouter_queue(x, o);
            chv::liste tx{};
            for (const std::string& x : texts) tx = chv::ajouter_queue(to_vstring(x), tx);
            gaq::question_tree tree = run_tree();
            bool problem = false;
            try {
                problem = usm::invoke_tool(services_fichiers::create_file_link(executable),
                                           parameters, mode, o, tx, false, tree,
                                           to_vstring("RUN"), true);
            } catch (...) {
                gint::erase_lst(o);
                chv::erase_lst(tx);
                throw;
            }
            gint::erase_lst(o);
            chv::erase_lst(tx);
            check(problem);
            // Nothing of the run's channels is left.
            std::vector<std::string> names;
            (void)zt_encapsulation::ZT_encapsulation_directory_names(inst.tmp().c_str(), names);
            for (const std::string& n : names) {
                EXPECT_EQ(n.find("tube_comm"), std::string::npos) << n;
                EXPECT_EQ(n.find("file_comm"), std::string::npos) << n;
                EXPECT_EQ(n.find("data_invoke"), std::string::npos) << n;
            }
        });
        scripted_editor::editor editor(e.take_editor());
        if (editor_script) editor_script(editor);
        editor.run_to_end(15000);
        EXPECT_TRUE(e.finish());
        return {editor.transcript(), std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - begun)};
    }
    std::string tool_args() const {
        std::string a = read_file(inst.session_dir() + "/scripted_tool.args");
        std::replace(a.begin(), a.end(), '\0', ' ');
        return a;
    }
    session_installation inst;
    const std::string start = "START_TOOL(1:C,2,1,2,6,2,3,8:scripted,3:1.0,1: )";
};

TEST_F(ToolRuns, OnStandardOutputWithObjects) {
    const auto r = run(ie::comm_behaviour_type::COMM_STD_OUT,
                       "send " + start + "\nsend RT(5:hello)\nsend END_TOOL(0)\nlock\n",
                       [](bool problem) { EXPECT_FALSE(problem); }, {}, {5, 12, -3});
    EXPECT_EQ(read_file(inst.session_dir() + "/supp_info"), "3\n1 5\n1 12\n1-3\n");
    EXPECT_EQ(tool_args().find("-obj_file"), std::string::npos) << tool_args();
    EXPECT_NE(tool_args().find("-std_out"), std::string::npos);
    ASSERT_EQ(r.seen.size(), 5u);
    EXPECT_EQ(r.seen[0].substr(0, 5), "MO(3,");
    EXPECT_EQ(r.seen[1], "RT(5:hello)");
    EXPECT_EQ(r.seen[2], "TQ(8:Services,3:Run,2,)");
    EXPECT_EQ(r.seen[3].substr(0, 5), "MO(4,");
    EXPECT_NE(r.seen[3].find("[367 "), std::string::npos);
    EXPECT_NE(r.seen[4].find("[30] "), std::string::npos);
    EXPECT_FALSE(exists(inst.mngr() + "/ZT_exec_finished.lock"));
}

TEST_F(ToolRuns, OnPipesWithTextsTheCancellationReachesTheToolAsIT) {
    const auto r = run(
        ie::comm_behaviour_type::COMM_NAMMED_PIPE,
        "send " + start + "\nread\nread\nsend END_TOOL(0)\n", [](bool problem) { EXPECT_FALSE(problem); },
        [](scripted_editor::editor& e) {
            e.on("MO(3,", {"RT(2:hi)", "TQ(8:Services,3:Run,4,)"});
        },
        {}, {"first text", "second"});
    EXPECT_EQ(read_file(inst.session_dir() + "/supp_info"), "first text\nsecond\n");
    EXPECT_NE(tool_args().find("-txt_file supp_info"), std::string::npos) << tool_args();
    EXPECT_EQ(read_file(inst.session_dir() + "/scripted_tool.got"), "RT(2:hi)\nIT()\n");
    EXPECT_EQ(count_starting(r.seen, "MO(4,"), 2u);
}

// The editor's stop reaches a tool that has closed its end of the pipe (it
// is ending): the stop is dropped, and what the tool writes up to its end
// still reaches the editor, the run ending as the tool ends it.
TEST_F(ToolRuns, OnPipesAStopThatAToolTakesNoMoreLosesNothingOfItsEnd) {
    const std::string go = inst.file("go");
    const auto r = run(
        ie::comm_behaviour_type::COMM_NAMMED_PIPE,
        "close\nsend RT(6:closed)\nawait " + go + "\nsend RT(4:last)\nsend END_TOOL(0)\n",
        [](bool problem) { EXPECT_FALSE(problem); },
        [&](scripted_editor::editor& e) {
            ASSERT_TRUE(e.run_until("RT(6:closed)"));
            e.send("TQ(8:Services,3:Run,4,)");
            write_file(go, "");
        });
    EXPECT_EQ(count_starting(r.seen, "RT(4:last)"), 1u) << ::testing::PrintToString(r.seen);
    EXPECT_EQ(count_starting(r.seen, "TQ(8:Services,3:Run,2,)"), 1u)
        << ::testing::PrintToString(r.seen);
    EXPECT_EQ(count_starting(r.seen, "MO(4,"), 2u) << ::testing::PrintToString(r.seen);
}

// Objects and texts together: the file holds the texts, the launch is
// refused, the run is a problem and no statistics are sent.
TEST_F(ToolRuns, ObjectsWithTextsAreRefused) {
    const auto r = run(ie::comm_behaviour_type::COMM_NAMMED_PIPE, "send END_TOOL(0)\n",
                       [](bool problem) { EXPECT_TRUE(problem); }, {}, {1}, {"t"});
    EXPECT_EQ(read_file(inst.session_dir() + "/supp_info"), "t\n");
    EXPECT_EQ(count_starting(r.seen, "MO(4,"), 0u);
    EXPECT_FALSE(exists(inst.session_dir() + "/scripted_tool.args"));
}

// A tool that ends without END_TOOL: warning 31 on pipes and on standard
// output, before its lock or after it; within seconds, what it sent
// before is relayed.
TEST_F(ToolRuns, AToolThatDiesWithoutEndToolEndsTheRunAsAProblem) {
    for (const auto& [mode, script, warning] :
         {std::tuple{ie::comm_behaviour_type::COMM_NAMMED_PIPE, "send RT(4:some)\nkill\n", "[31]"},
          std::tuple{ie::comm_behaviour_type::COMM_STD_OUT, "send RT(4:some)\nexit 0\n", "[31]"},
          std::tuple{ie::comm_behaviour_type::COMM_STD_OUT, "send RT(4:some)\nlock\nexit 0\n", "[31]"}}) {
        const auto r = run(mode, script, [](bool problem) { EXPECT_TRUE(problem); });
        EXPECT_LT(r.took, std::chrono::seconds(8)) << script;
        ASSERT_FALSE(r.seen.empty()) << script;
        EXPECT_EQ(r.seen[0], "RT(4:some)") << script;
        EXPECT_TRUE(any_contains(r.seen, warning)) << script;
        EXPECT_EQ(count_starting(r.seen, "MO(4,"), 2u) << script;
    }
}

// A standard-output tool killed while its results are relayed (after its
// lock) is known ended at once, however long the waits for a live tool
// are: what it wrote is relayed, then warning 31.  One that lives on
// silent after its lock ends the run with warning 75 once the waits are
// used up.
TEST_F(ToolRuns, AToolKilledAfterItsLockIsNotWaitedForAsASlowOne) {
    struct row {
        const char* script;
        usm::tool_run_settings settings;
        const char* warning;
        std::chrono::seconds within;
    } rows[] = {
        {"send RT(4:some)\nlock\nsleep 300\nsend RT(4:more)\nkill\n", {5, 1000, 2000}, "[31]",
         std::chrono::seconds(10)},
        {"send RT(4:some)\nlock\nsend RT(4:more)\nsleep 4000\n", {5, 20, 3}, "[75]",
         std::chrono::seconds(4)},
    };
    // The session's directory, where the tool makes its lock.
    ::mkdir((inst.home() + "/OBU-Net").c_str(), 0700);
    ::mkdir(inst.session_dir().c_str(), 0700);
    ::mkdir(inst.mngr().c_str(), 0700);
    for (const row& k : rows) {
        const std::string s = inst.script("tool_script", k.script);
        const auto begun = std::chrono::steady_clock::now();
        scripted_editor::engine_on_loopback e(inst, [&] {
            open_session(inst);
            usm::set_tool_run_settings(k.settings);
            contexte_global::enable_answer_mode("Services", "Run");
            gaq::question_tree tree = run_tree();
            EXPECT_TRUE(usm::invoke_tool(services_fichiers::create_file_link(ZT_SCRIPTED_TOOL_PATH), s,
                                         ie::comm_behaviour_type::COMM_STD_OUT, {}, {}, false, tree,
                                         to_vstring("RUN"), true));
        });
        scripted_editor::editor editor(e.take_editor());
        editor.run_to_end(30000);
        EXPECT_TRUE(e.finish(std::chrono::seconds(40))) << k.script;
        EXPECT_LT(std::chrono::steady_clock::now() - begun, k.within) << k.script;
        const std::vector<std::string>& seen = editor.transcript();
        ASSERT_GE(seen.size(), 2u) << k.script;
        EXPECT_EQ(seen[0], "RT(4:some)") << k.script;
        EXPECT_EQ(seen[1], "RT(4:more)") << k.script;
        EXPECT_TRUE(any_contains(seen, k.warning)) << k.script << ::testing::PrintToString(seen);
    }
}

// A message over 350 characters is dropped whole; the messages after it
// are relayed, and the run is a problem even though END_TOOL(0) came.
TEST_F(ToolRuns, AnOverlongMessageIsDroppedAndTheRunIsAProblem) {
    for (const auto mode : {ie::comm_behaviour_type::COMM_NAMMED_PIPE, ie::comm_behaviour_type::COMM_STD_OUT}) {
        for (const int length : {351, 702}) {
            const std::string script = "send RT(1:a)\nlong " + std::to_string(length) +
                                       "\nsend RT(1:b)\nsend END_TOOL(0)\nlock\n";
            const auto r = run(mode, script, [](bool problem) { EXPECT_TRUE(problem); });
            ASSERT_GE(r.seen.size(), 2u) << length;
            EXPECT_EQ(r.seen[0], "RT(1:a)") << length;
            EXPECT_EQ(r.seen[1], "RT(1:b)") << length;
            for (const std::string& c : r.seen) EXPECT_LE(c.size(), 350u);
        }
    }
}

// The editor's end of session while the tool runs: the session ends at
// once (the front end's END_SESSION), and no channel of the run is left.
TEST_F(ToolRuns, AnEndOfSessionMidRunReleasesTheChannels) {
    for (const auto mode : {ie::comm_behaviour_type::COMM_NAMMED_PIPE, ie::comm_behaviour_type::COMM_STD_OUT}) {
        const std::string script = "send RT(1:a)\nsleep 3000\nsend END_TOOL(0)\nlock\n";
        const std::string s = inst.script("tool_script", script);
        scripted_editor::engine_on_loopback e(inst, [&] {
            open_session(inst);
            contexte_global::enable_answer_mode("Services", "Run");
            gaq::question_tree tree = run_tree();
            EXPECT_THROW((void)usm::invoke_tool(services_fichiers::create_file_link(ZT_SCRIPTED_TOOL_PATH), s,
                                                mode, {}, {}, false, tree, to_vstring("RUN"), true),
                         ie::END_SESSION);
            std::vector<std::string> names;
            (void)zt_encapsulation::ZT_encapsulation_directory_names(inst.tmp().c_str(), names);
            for (const std::string& n : names) {
                EXPECT_EQ(n.find("tube_comm"), std::string::npos) << n;
                EXPECT_EQ(n.find("file_comm"), std::string::npos) << n;
            }
        });
        scripted_editor::editor editor(e.take_editor());
        if (mode == ie::comm_behaviour_type::COMM_NAMMED_PIPE) {
            EXPECT_TRUE(editor.run_until("RT(1:a)"));
        } else {
            ::usleep(300 * 1000);
        }
        editor.send("FS(1)");
        editor.run_to_end(10000);
        EXPECT_TRUE(e.finish());
    }
}

// While a standard-output tool runs, the wait ends on the tool's end or on
// the editor's message, not at its next poll: with a poll period of a
// minute, a tool of 1.5 s that makes its lock and one that ends without it
// end the run far sooner than the period, and the editor's end of session
// is acted on while the tool still runs.
TEST_F(ToolRuns, TheToolsEndOrTheEditorEndsTheWaitNotTheNextPoll) {
    const std::chrono::seconds bound(30);
    ::mkdir((inst.home() + "/OBU-Net").c_str(), 0700);
    ::mkdir(inst.session_dir().c_str(), 0700);
    ::mkdir(inst.mngr().c_str(), 0700);
    for (const auto& [script, end_session] :
         {std::pair{"send RT(1:a)\nsleep 1500\nsend END_TOOL(0)\nlock\n", false},
          std::pair{"send RT(1:a)\nsleep 1500\nexit 0\n", false},
          std::pair{"send RT(1:a)\nsleep 10000\nsend END_TOOL(0)\nlock\n", true}}) {
        const std::string s = inst.script("tool_script", script);
        scripted_editor::engine_on_loopback e(inst, [&] {
            open_session(inst);
            usm::set_tool_run_settings({60'000, 20, 3});
            interface_os::set_shell_pause_for_tests(0);
            contexte_global::enable_answer_mode("Services", "Run");
            gaq::question_tree tree = run_tree();
            const auto begun = std::chrono::steady_clock::now();
            const auto run = [&] {
                return usm::invoke_tool(services_fichiers::create_file_link(ZT_SCRIPTED_TOOL_PATH), s,
                                        ie::comm_behaviour_type::COMM_STD_OUT, {}, {}, false, tree,
                                        to_vstring("RUN"), true);
            };
            if (end_session)
                EXPECT_THROW((void)run(), ie::END_SESSION);
            else
                (void)run();
            EXPECT_LT(std::chrono::steady_clock::now() - begun, bound) << script;
        });
        scripted_editor::editor editor(e.take_editor());
        if (end_session) {
            // Once the tool runs (its arguments written), the editor ends.
            for (int i = 0; i < 2000 && !exists(inst.session_dir() + "/scripted_tool.args"); ++i)
                ::usleep(5000);
            editor.send("FS(1)");
        }
        editor.run_to_end(40000);
        EXPECT_TRUE(e.finish(std::chrono::seconds(60))) << script;
        if (!end_session) {
            ASSERT_FALSE(editor.transcript().empty()) << script;
            EXPECT_EQ(editor.transcript().front(), "RT(1:a)") << script;
        }
    }
}

// A result file of many messages reaches the editor whole and in its
// order, with the commands the session acts on (START_TOOL, END_TOOL) in
// their places.
TEST_F(ToolRuns, ManyMessagesOnStandardOutputArriveWholeAndInOrder) {
    const std::string script = "send " + start + "\nmany 5000\nsend END_TOOL(0)\nlock\n";
    std::vector<std::string> sent;
    for (int i = 0; i < 5000; ++i) sent.push_back("RT(" + t(std::to_string(i)) + ")");
    const auto r = run(ie::comm_behaviour_type::COMM_STD_OUT, script,
                       [](bool problem) { EXPECT_FALSE(problem); });
    ASSERT_EQ(r.seen.size(), sent.size() + 4);
    EXPECT_EQ(r.seen.front().substr(0, 5), "MO(3,");
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), r.seen.begin() + 1));
    EXPECT_EQ(r.seen[sent.size() + 1], "TQ(8:Services,3:Run,2,)");
    EXPECT_EQ(count_starting(r.seen, "MO(4,"), 2u);
}

// The duration through the clock seam: 1000 ms, 1 s, 3 s.
std::int64_t clock_values[2];
int clock_calls = 0;
std::int64_t fake_clock() {
    return clock_values[clock_calls++ % 2];
}

TEST_F(ToolRuns, TheDurationIsMeasuredOnTheClock) {
    for (const auto& [elapsed, text] : {std::pair{1'000'000, "[30] 1000 ms"},
                                        std::pair{1'400'000, "[30] 1 s"},
                                        std::pair{2'500'000, "[30] 3 s"}}) {
        clock_values[0] = 5'000'000;
        clock_values[1] = 5'000'000 + elapsed;
        clock_calls = 0;
        scripted_editor::engine_on_loopback e(inst, [&] {
            open_session(inst);
            usm::set_clock_for_tests(fake_clock);
            contexte_global::enable_answer_mode("Services", "Run");
            gaq::question_tree tree = run_tree();
            const std::string s = inst.script("tool_script", "send END_TOOL(0)\nlock\n");
            EXPECT_FALSE(usm::invoke_tool(services_fichiers::create_file_link(ZT_SCRIPTED_TOOL_PATH), s,
                                          ie::comm_behaviour_type::COMM_STD_OUT, {}, {}, false, tree,
                                          to_vstring("RUN"), true));
        });
        scripted_editor::editor editor(e.take_editor());
        editor.run_to_end(10000);
        EXPECT_TRUE(e.finish());
        ASSERT_FALSE(editor.transcript().empty());
        EXPECT_EQ(editor.transcript().back(), "MO(4," + t(text) + ")");
    }
}

// dravis as a service of the session, on its standard output, directly
// and through brevon: its sets reach the editor.
TEST_F(ToolRuns, DravisRunsForTheSession) {
    ::mkdir((inst.home() + "/OBU-Net").c_str(), 0700);
    ::mkdir(inst.session_dir().c_str(), 0700);
    ::mkdir(inst.mngr().c_str(), 0700);
    write_file(inst.mngr() + "/.rdp_matrix", "3\n2\n0 0\n11 12 13\n0 0\n1 p\n0\n2 p3\n");
    write_file(inst.mngr() + "/.bounds", "bounds of the places\n----\n3\ninf\n[0,1]\n");
    write_file(inst.mngr() + "/.formalism", "OBU-Net\n");
    const auto r = run(ie::comm_behaviour_type::COMM_STD_OUT, "", [](bool problem) { EXPECT_FALSE(problem); },
                       {}, {12}, {}, ZT_DRAVIS_PATH,
                       "ZT_MNGR/.bounds ZT_MNGR/.rdp_matrix /dev/stdout ZT_MNGR/.tmp");
    EXPECT_EQ(read_file(inst.session_dir() + "/supp_info"), "1\n1 12\n");
    ASSERT_FALSE(r.seen.empty());
    EXPECT_EQ(r.seen[0].substr(0, 5), "MO(3,");
    EXPECT_TRUE(any_contains(r.seen, "RT(15:(unnamed) : inf)")) << r.seen.size();
    EXPECT_EQ(count_starting(r.seen, "DE("), 3u);
    EXPECT_EQ(count_starting(r.seen, "MO(4,"), 2u);
}

}  // namespace

}  // namespace session_tool_test
