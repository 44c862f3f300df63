// One turn of the question loop, end to end: the scripted editor asks a
// question on a loopback connection, the engine fetches the model, runs the
// verifier and the scripted tool as real processes, refreshes the menus and
// closes the answer; the order of what the editor receives is checked
// whole, with the accounting line and the session's files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "qtree/gest_arbre_question.hpp"
#include "qtree/gest_table_des_services.hpp"
#include "session/tests/session_test_support.hpp"
#include "system/tests/os_test_support.hpp"

namespace session_turn_test {

namespace {

namespace usm = utilitaires_session_manager;
namespace gaq = gest_arbre_question;
namespace gts = gest_table_des_services;
namespace ie = interface_environnement;
using namespace session_test_support;
using zt_strings::to_vstring;

// The refreshed menus, as the editor sees them here.
constexpr std::string_view refresh_marker = "VQ(7:refresh)";
void refresh(usm::session_menus&) {
    ie::send_dolv_message(ie::communication_side::CLIENT, refresh_marker);
}

gaq::qtree_node service(const char* name, const char* internal, const std::string& script,
                        ie::comm_behaviour_type mode) {
    gaq::qtree_node n = gaq::create_node(gaq::node_type::MENU_ITEM, name);
    gaq::initially_activate_question(n);
    gaq::set_int_name_node(n, internal);
    gaq::set_executable_node(n, ZT_SCRIPTED_TOOL_PATH);
    gaq::set_comm_mode_node(n, mode);
    gaq::set_protocol_safety(n, false);
    gaq::set_parameter_node(n, script);
    return n;
}

// The session's two menus: "Services" with "Run" and, under the sub-menu
// "Sim", "Deep"; "Admin" with "Users".
usm::session_menus make_menus(const std::string& script, ie::comm_behaviour_type mode) {
    usm::session_menus m;
    m.services_tree = gaq::create_qtree(gaq::create_node(gaq::node_type::ROOT, "Services"));
    gaq::add_fils(m.services_tree, service("Run", "RUN", script, mode));
    gaq::question_tree sim = gaq::create_qtree(gaq::create_node(gaq::node_type::SMENU_ENTRY, "Sim"));
    gaq::add_fils(sim, service("Deep", "DEEP", script, mode));
    gaq::add_fils(m.services_tree, sim);
    gaq::add_service_tag(m.services_tree, to_vstring("RUN"));
    m.admin_tree = gaq::create_qtree(gaq::create_node(gaq::node_type::ROOT, "Admin"));
    gaq::add_fils(m.admin_tree, service("Users", "USERS", script, mode));
    gaq::produce_service_table(m.services_tree, m.services_table);
    gaq::produce_service_table(m.admin_tree, m.admin_table);
    m.services_name = to_vstring("Services");
    m.admin_name = to_vstring("Admin");
    m.admin_menu_exists = true;
    return m;
}

std::string pq(const char* menu, const char* q) {
    return "PQ(" + t(menu) + "," + t(q) + ",0)";
}

const std::vector<std::string> model{"DB()", "CN(5:place,1)", "FB()"};

class AnswerTurn : public ::testing::Test {
  protected:
    // turns questions in one engine; each question is the frames sent once
    // the previous turn has closed (FR).  The check runs in the engine
    // after the turns, with the ends they gave.
    std::vector<std::string> turns(const session_setup& s, const std::string& script_text,
                                   const std::vector<std::vector<std::string>>& questions,
                                   ie::comm_behaviour_type mode = ie::comm_behaviour_type::COMM_STD_OUT,
                                   const std::function<void(scripted_editor::editor&)>& rules = {},
                                   const std::function<void(const std::vector<usm::turn_end>&)>& check = {}) {
        const std::string script = inst.script("tool_script", script_text);
        scripted_editor::engine_on_loopback engine(inst, [&] {
            open_session(inst, s);
            usm::set_refresh_menus(refresh);
            usm::session_menus menus = make_menus(script, mode);
            std::vector<usm::turn_end> ends;
            for (std::size_t i = 0; i < questions.size(); ++i) {
                ends.push_back(usm::answer_one_question(menus));
                if (ends.back() == usm::turn_end::SESSION_ENDED) break;
            }
            if (check) check(ends);
        });
        scripted_editor::editor editor(engine.take_editor());
        editor.on("DF(-2,1,3)", model, -1);
        if (rules) rules(editor);
        for (const auto& q : questions) {
            editor.send(q);
            if (!editor.run_until("FR(", 15000)) break;
        }
        editor.run_to_end(3000);
        EXPECT_TRUE(engine.finish());
        return editor.masked();
    }
    std::vector<std::string> accounting_lines() const {
        std::vector<std::string> lines;
        const std::string text = read_file(inst.admin() + "/ZT_accounting");
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
    session_installation inst;
    const std::vector<std::string> run_question{"DT()", pq("Services", "Run"), "FT()"};
};

TEST_F(AnswerTurn, AServicesQuestionInTheOrderTheEditorExpects) {
    const auto seen = turns({}, "send RT(3:res)\nsend END_TOOL(0)\nlock\n", {run_question});
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "TQ(8:Services,3:Run,2,4:[32])", "DF(-2,1,3)", "DR()",
                        "RQ(8:Services,3:Run,1)", "TQ(8:Services,3:Run,2,8:[41 Run])",
                        "RT(3:res)", "TQ(8:Services,3:Run,2,)", "MO(4,*)", "MO(4,*)",
                        std::string(refresh_marker), "TQ(8:Services,3:Run,3,4:[42])", "FR(1)"}));
    const auto lines = accounting_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\talice\tRun\tEND_OK"), std::string::npos) << lines[0];
    EXPECT_FALSE(exists(inst.mngr() + "/ZT_rsession_messages"));
    EXPECT_EQ(read_file(inst.mngr() + "/.model.date"), "D1\n");
}

// An accounting line that cannot be written (the accounting file is a link,
// which no append writes through) leaves the user's answer as it was; the
// trace says that the run is not recorded, and why.
TEST_F(AnswerTurn, ARunWhoseAccountingLineCannotBeWrittenEndsWell) {
    write_file(inst.admin() + "/elsewhere", "");
    ASSERT_EQ(::symlink((inst.admin() + "/elsewhere").c_str(), (inst.admin() + "/ZT_accounting").c_str()), 0);
    const auto seen = turns({}, "send RT(3:res)\nsend END_TOOL(0)\nlock\n", {run_question},
                            ie::comm_behaviour_type::COMM_STD_OUT, {},
                            [](const std::vector<usm::turn_end>& ends) {
                                EXPECT_EQ(ends, std::vector<usm::turn_end>{usm::turn_end::NEXT_TURN});
                                const std::string traced =
                                    environment_test_support::trace_of("Orvel_proxy");
                                EXPECT_TRUE(environment_test_support::contains(
                                    traced, "/ZT_accounting is a link, through which runs are never "
                                            "recorded"))
                                    << traced;
                                EXPECT_TRUE(environment_test_support::contains(
                                    traced, "PUT_NEW_ACCOUNTING_DATA : the run of Run by alice is not "
                                            "recorded in the accounting file; the answer goes on"))
                                    << traced;
                            });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "FR(1)");
    EXPECT_EQ(seen[seen.size() - 2], "TQ(8:Services,3:Run,3,4:[42])");
    EXPECT_EQ(read_file(inst.admin() + "/elsewhere"), "");
}

// A verifier that fails: TQ 33, its messages, the closing with state 6;
// the tool is not run, the state file says COMPILED_PB, and the next
// question is refused with error 34 without a verifier run.
TEST_F(AnswerTurn, AFailingVerifierStopsTheServiceUntilTheModelChanges) {
    session_setup s;
    s.verifier = ZT_SCRIPTED_TOOL_PATH;
    s.verifier_parameters = inst.script("verifier_script", "send RT(6:broken)\nsend END_TOOL(2)\nlock\n");
    s.verifier_behaviour = ie::comm_behaviour_type::COMM_STD_OUT;
    const auto seen = turns(s, "send RT(3:res)\nsend END_TOOL(0)\nlock\n", {run_question, run_question});
    const std::vector<std::string> first{
        "TQ(8:Services,3:Run,2,4:[32])", "DF(-2,1,3)", "DR()", "RQ(8:Services,3:Run,1)",
        "TQ(8:Services,3:Run,2,12:[33 OBU-Net])", "RT(6:broken)", "TQ(8:Services,3:Run,2,)",
        "MO(4,*)", "MO(4,*)", std::string(refresh_marker), "TQ(8:Services,3:Run,6,4:[43])",
        "FR(1)"};
    ASSERT_GE(seen.size(), first.size());
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + static_cast<long>(first.size())), first);
    const std::vector<std::string> second(seen.begin() + static_cast<long>(first.size()), seen.end());
    EXPECT_EQ(second.front(), "DR()");
    EXPECT_TRUE(std::any_of(second.begin(), second.end(),
                            [](const std::string& c) { return c.find("[34]") != std::string::npos; }));
    EXPECT_EQ(second.back(), "FR(1)");
    EXPECT_EQ(second[second.size() - 2], "TQ(8:Services,3:Run,6,4:[43])");
    EXPECT_FALSE(std::any_of(second.begin(), second.end(),
                             [](const std::string& c) { return c.find("[33") != std::string::npos; }));
    EXPECT_EQ(read_file(inst.mngr() + "/.model.state"), "COMPILED_PB\n");
    EXPECT_FALSE(exists(inst.session_dir() + "/scripted_tool.got"));
    const auto lines = accounting_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("END_PB"), std::string::npos);
}

// An administration question: no model fetch, ".formalism" written; a
// service under a sub-menu closes its origin question too.
TEST_F(AnswerTurn, AdministrationAndOriginQuestions) {
    const auto seen = turns({}, "send END_TOOL(0)\nlock\n",
                            {{"DT()", pq("Admin", "Users"), "FT()"},
                             {"DT()", pq("Services", "Sim"), pq("Services", "Deep"), "FT()"}});
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], "DR()");
    EXPECT_EQ(seen[1], "RQ(5:Admin,5:Users,1)");
    EXPECT_EQ(read_file(inst.mngr() + "/.formalism"), "OBU-Net\n");
    const auto fr = std::find(seen.begin(), seen.end(), "FR(1)");
    ASSERT_NE(fr, seen.end());
    EXPECT_EQ(*(fr - 1), "TQ(5:Admin,5:Users,3,4:[42])");
    // The second turn's closing: the question, then its origin.
    EXPECT_EQ(seen[seen.size() - 3], "TQ(8:Services,4:Deep,3,4:[42])");
    EXPECT_EQ(seen[seen.size() - 2], "TQ(8:Services,3:Sim,3,4:[44])");
    EXPECT_EQ(seen.back(), "FR(1)");
    EXPECT_EQ(accounting_lines().size(), 2u);
}

// FR: 3 after a model change asked by the tool, 2 once the model is
// locked (which wins).
TEST_F(AnswerTurn, TheEndCodeTellsAModelChangeOrALock) {
    auto seen = turns({}, "send CHANGE_MODEL()\nsend END_TOOL(0)\nlock\n", {run_question});
    EXPECT_EQ(seen.back(), "FR(3)");
    seen = turns({}, "send CHANGE_MODEL()\nsend LOCK_MODEL()\nsend END_TOOL(0)\nlock\n", {run_question});
    EXPECT_EQ(seen.back(), "FR(2)");
}

// The model changes while the tool runs (its model-date command): the
// answer closes with state 3 and message 20, the menus are reset and
// refreshed, QQ(2); one accounting record, tracking off (the stored
// messages stop growing).
TEST_F(AnswerTurn, AModelChangeMidAnswerClosesItAndItsRecord) {
    const auto seen = turns(
        {}, "send RT(1:a)\nsend MS(-2,4:page,9)\nsleep 200\nsend END_TOOL(0)\n",
        {run_question}, ie::comm_behaviour_type::COMM_NAMMED_PIPE, {},
        [&](const std::vector<usm::turn_end>& ends) {
            EXPECT_EQ(ends, std::vector<usm::turn_end>{usm::turn_end::NEXT_TURN});
            EXPECT_FALSE(contexte_global::is_track_enabled());
            EXPECT_FALSE(contexte_global::are_we_answering());
            const std::string before = read_file(inst.mngr() + "/ZT_rsession_messages");
            ie::send_dolv_message(ie::communication_side::CLIENT, "RT(5:after)");
            EXPECT_EQ(read_file(inst.mngr() + "/ZT_rsession_messages"), before);
        });
    const std::vector<std::string> tail{"RT(1:a)", "TQ(8:Services,3:Run,3,4:[20])", "FR(1)",
                                        std::string(refresh_marker), "QQ(2)", "RT(5:after)"};
    ASSERT_GE(seen.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(seen.end() - static_cast<long>(tail.size()), seen.end()), tail);
    const auto lines = accounting_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\tRun\tUNKKNOWN_END"), std::string::npos) << lines[0];
}

// The editor ends the session (FS(1)) while the tool runs: the turn ends
// the session, its record written, and the answer with it: the next
// session of the front end may answer its questions, and what is sent is
// no longer tracked.
TEST_F(AnswerTurn, AnEndOfSessionMidAnswerEndsTheAnswer) {
    const auto seen = turns(
        {}, "send RT(1:a)\nsleep 3000\nsend END_TOOL(0)\nlock\n", {run_question},
        ie::comm_behaviour_type::COMM_NAMMED_PIPE,
        [](scripted_editor::editor& e) { e.on("RT(1:a)", {"FS(1)"}); },
        [&](const std::vector<usm::turn_end>& ends) {
            EXPECT_EQ(ends, std::vector<usm::turn_end>{usm::turn_end::SESSION_ENDED});
            EXPECT_FALSE(contexte_global::are_we_answering());
            EXPECT_FALSE(contexte_global::is_track_enabled());
            EXPECT_NO_THROW(contexte_global::enable_answer_mode("Services", "Run"));
        });
    EXPECT_EQ(seen.back(), "RT(1:a)");
    const auto lines = accounting_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\talice\tRun\t"), std::string::npos) << lines[0];
}

// The editor disconnects softly mid-answer: the answer is finished without
// it, the disconnected lock is gone, the mailbox holds the four lines, the
// session ends.
TEST_F(AnswerTurn, ASoftDisconnectionMidAnswer) {
    const auto seen = turns(
        {}, "send RT(1:a)\nread\nsleep 200\nsend RT(1:b)\nsend END_TOOL(0)\n", {run_question},
        ie::comm_behaviour_type::COMM_NAMMED_PIPE,
        [](scripted_editor::editor& e) { e.on("RT(1:a)", {"RT(4:ping)", "FS(2)"}); },
        [](const std::vector<usm::turn_end>& ends) {
            EXPECT_EQ(ends, std::vector<usm::turn_end>{usm::turn_end::SESSION_ENDED});
        });
    EXPECT_EQ(seen.back(), std::string(scripted_editor::empty_frame));
    EXPECT_FALSE(std::any_of(seen.begin(), seen.end(), [](const std::string& c) { return c == "RT(1:b)"; }));
    EXPECT_FALSE(exists(inst.mngr() + "/ZT_ongoing_session.lock"));
    EXPECT_TRUE(exists(inst.mngr() + "/ZT_rsession_information"));
    EXPECT_NE(read_file(inst.mngr() + "/ZT_rsession_messages").find("RT(1:b)"), std::string::npos);
    EXPECT_EQ(read_file(inst.home() + "/ZT_usr_log_msg"), " \n[67]\n \n[66 Services-Run S1]\n");
    ASSERT_EQ(accounting_lines().size(), 1u);
    EXPECT_NE(accounting_lines()[0].find("END_OK"), std::string::npos);
}

// Another answer's results wait in the session's files, its lock still
// held (it runs on in another process) or gone (it has ended): an answer
// given meanwhile, whole or left by its editor, neither adds to them nor
// removes them, nor the information and the lock; the editor gets its
// answer as usual, and an answer it left is told by the mailbox.
TEST_F(AnswerTurn, AnotherAnswersStoredResultsAreLeftAsTheyAre) {
    struct a_case {
        const char* name;
        bool still_running;
        bool editor_leaves;
    };
    const a_case cases[] = {
        {"running, answered", true, false},
        {"running, left", true, true},
        {"ended, answered", false, false},
        {"ended, left", false, true},
    };
    const std::string information = "S1\nServices\tDeep\n";
    const std::string stored = "DR()\nRQ(8:Services,4:Deep,1)\nRT(3:old)\n";
    for (const a_case& k : cases) {
        SCOPED_TRACE(k.name);
        std::filesystem::create_directories(inst.mngr());
        write_file(inst.mngr() + "/ZT_rsession_information", information);
        write_file(inst.mngr() + "/ZT_rsession_messages", stored);
        const std::string lock = inst.mngr() + "/ZT_ongoing_session.lock";
        ::unlink(lock.c_str());
        const pid_t holder = k.still_running ? os_test_support::lock_holder(lock) : -1;
        ASSERT_EQ(holder > 0, k.still_running);
        const std::string mailbox = inst.home() + "/ZT_usr_log_msg";
        ::unlink(mailbox.c_str());
        const auto seen = turns(
            {}, "send RT(1:a)\nread\nsleep 200\nsend RT(1:b)\nsend END_TOOL(0)\n",
            {{"DT()", pq("Admin", "Users"), "FT()"}}, ie::comm_behaviour_type::COMM_NAMMED_PIPE,
            [&](scripted_editor::editor& e) {
                e.on("RT(1:a)", k.editor_leaves ? std::vector<std::string>{"RT(4:ping)", "FS(2)"}
                                                : std::vector<std::string>{"RT(4:ping)"});
            },
            [&](const std::vector<usm::turn_end>& ends) {
                EXPECT_EQ(ends, std::vector<usm::turn_end>{k.editor_leaves ? usm::turn_end::SESSION_ENDED
                                                                           : usm::turn_end::NEXT_TURN});
            });
        EXPECT_EQ(read_file(inst.mngr() + "/ZT_rsession_messages"), stored);
        EXPECT_EQ(read_file(inst.mngr() + "/ZT_rsession_information"), information);
        EXPECT_EQ(exists(lock), k.still_running);
        if (k.editor_leaves) {
            EXPECT_EQ(seen.back(), std::string(scripted_editor::empty_frame));
            EXPECT_EQ(read_file(mailbox), " \n[67]\n \n[66 Admin-Users S1]\n");
        } else {
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.back(), "FR(1)");
            EXPECT_TRUE(std::find(seen.begin(), seen.end(), "RT(1:b)") != seen.end());
            EXPECT_FALSE(exists(mailbox));
        }
        if (holder > 0) os_test_support::end_process(holder);
    }
}

// Stored messages that no lock nor information goes with (what a
// disconnected answer wrote after a new model date gave its files up) are
// not the start of the next answer's: an answer its editor leaves stores
// its own messages alone.
TEST_F(AnswerTurn, MessagesThatNoAnswerOwnsAreNotKeptWithTheNext) {
    std::filesystem::create_directories(inst.mngr());
    write_file(inst.mngr() + "/ZT_rsession_messages", "RT(3:old)\nFR(1)\n");
    (void)turns(
        {}, "send RT(1:a)\nread\nsleep 200\nsend RT(1:b)\nsend END_TOOL(0)\n",
        {{"DT()", pq("Admin", "Users"), "FT()"}}, ie::comm_behaviour_type::COMM_NAMMED_PIPE,
        [&](scripted_editor::editor& e) { e.on("RT(1:a)", {"RT(4:ping)", "FS(2)"}); },
        [&](const std::vector<usm::turn_end>& ends) {
            EXPECT_EQ(ends, std::vector<usm::turn_end>{usm::turn_end::SESSION_ENDED});
        });
    const std::string stored = read_file(inst.mngr() + "/ZT_rsession_messages");
    EXPECT_EQ(stored.rfind("DR()\n", 0), 0u) << stored;
    EXPECT_EQ(stored.find("RT(3:old)"), std::string::npos) << stored;
    EXPECT_NE(stored.find("RT(1:b)"), std::string::npos) << stored;
    EXPECT_TRUE(exists(inst.mngr() + "/ZT_rsession_information"));
}

}  // namespace

}  // namespace session_turn_test
