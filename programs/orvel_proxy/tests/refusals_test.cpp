// What the editor is told when the front end cannot go on with what it
// sent, or with a session server that has gone: each refusal in the
// protocol's own forms (KO with the catalogue message that says what is
// wrong), never the warning "Disconnected from the environment" alone.
// orvel_proxy on a demo installation, in both modes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace refusals_test {

namespace {

using namespace proxy_test_support;
using scripted_editor::empty_frame;
using strings = std::vector<std::string>;

class Refusals : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(inst.ok());
        p = std::make_unique<proxy>(inst, std::map<std::string, std::string>{{"ZT_SHELL_PAUSE_MS", "0"}},
                                    strings{"-framwrk_on_fifo", GetParam(), "-host_name", "localhost"});
        ASSERT_GT(p->port(), 0);
    }
    [[nodiscard]] bool multi() const { return std::string(GetParam()) == "-multi"; }

    // An editor logged in with the session "s1" open, its menus received.
    std::unique_ptr<scripted_editor::editor> in_session() const {
        auto e = p->connect();
        script_login(*e, "Administrator", admin_password);
        EXPECT_TRUE(e->run_until("OC("));
        e->send(opening("s1"));
        EXPECT_TRUE(e->run_until("QQ("));
        return e;
    }
    // "Show the bounds" asked, the model request answered with the model.
    static void ask_bounds(scripted_editor::editor& e, const strings& model) {
        e.on("DF(-2,1,3)", model);
        e.send({"DT()", "PQ(7:OBU-Net,20:Bounds of the places,0)", "PQ(7:OBU-Net,15:Show the bounds,0)",
                "FT()"});
    }
    // What the editor received from its last command on, once the front
    // end has closed the connection (within 10 s): it must close it.
    static strings ending(scripted_editor::editor& e, std::size_t from) {
        e.run_to_end(10000);
        EXPECT_TRUE(e.ended());
        return strings(e.transcript().begin() + static_cast<std::ptrdiff_t>(from), e.transcript().end());
    }
    // The end of a connection the session server left: in multi-session
    // mode the router then tells the end of the server.
    [[nodiscard]] strings ended_by_server(strings refusal) const {
        if (multi()) refusal.push_back("KO(1," + t(msg(10)) + ",2)");
        refusal.push_back(warning(msg(57)));
        refusal.emplace_back(empty_frame);
        return refusal;
    }

    // The next command the editor receives (20 s at most).
    static std::string next_of(scripted_editor::editor& e) {
        std::string c;
        return e.next(c, 20000) ? c : std::string("<nothing>");
    }

    demo_installation inst;
    std::unique_ptr<proxy> p;
};

// A command that has no place in a model: the editor is told which one.
TEST_P(Refusals, ACommandWithNoPlaceInTheModelIsNamed) {
    auto e = in_session();
    const std::size_t from = e->transcript().size();
    ask_bounds(*e, {"DB()", "CN(5:place,1)", "ZZ(1)", "FB()"});
    const strings got = ending(*e, from);
    const strings expected = ended_by_server({"KO(1," + t(msg(12, {"ZZ(1)"})) + ",1)"});
    ASSERT_GE(got.size(), expected.size()) << ::testing::PrintToString(got);
    EXPECT_EQ(strings(got.end() - static_cast<std::ptrdiff_t>(expected.size()), got.end()), expected)
        << ::testing::PrintToString(got);
}

// The same command with much more of the model after it: the session ends on
// the refusal with the rest unread.  In multi-session mode the router is
// still relaying the rest (more than a pipe holds) when its session server
// ends, and its next write to it is refused; what the server said before its
// end reaches the editor all the same, before the end of the connection.
TEST_P(Refusals, ACommandWithNoPlaceIsNamedWhileMoreOfTheModelComes) {
    auto e = in_session();
    const std::size_t from = e->transcript().size();
    strings model{"DB()", "CN(5:place,1)", "ZZ(1)"};
    for (int n = 2; model.size() < 6000; ++n)
        model.push_back("CN(5:place," + std::to_string(n) + ")");
    model.emplace_back("FB()");
    ask_bounds(*e, model);
    const strings got = ending(*e, from);
    const strings expected = ended_by_server({"KO(1," + t(msg(12, {"ZZ(1)"})) + ",1)"});
    ASSERT_GE(got.size(), expected.size()) << ::testing::PrintToString(got);
    EXPECT_EQ(strings(got.end() - static_cast<std::ptrdiff_t>(expected.size()), got.end()),
              expected)
        << ::testing::PrintToString(got);
}

// A frame length that no frame has: the stream is out of step for good, and
// the editor is told that it broke the protocol before the end.
TEST_P(Refusals, ANegativeFrameLengthIsAProtocolError) {
    auto e = in_session();
    const std::size_t from = e->transcript().size();
    const std::string bad = std::string("\xff\xff\xff\xf0", 4) + "DT()";
    ASSERT_EQ(::send(e->fd(), bad.data(), bad.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bad.size()));
    EXPECT_EQ(ending(*e, from),
              (strings{"KO(1," + t(msg(4)) + ",1)", warning(msg(57)), std::string(empty_frame)}));
}

// A frame of the model whose length is too short: its first bytes are a
// command with no place in a model, and its next ones are taken for a
// length above any frame.  The editor is told at once, in either mode,
// whichever reader sees it first: the session (KO with message 12 naming
// "CN("), or the front end (KO with message 4); never a wait for bytes that
// do not come.
TEST_P(Refusals, AModelFrameWithAWrongLengthIsRefusedAtOnce) {
    auto e = in_session();
    e->send({"DT()", "PQ(7:OBU-Net,20:Bounds of the places,0)", "PQ(7:OBU-Net,15:Show the bounds,0)",
             "FT()"});
    ASSERT_TRUE(e->run_until("DF(-2,1,3)"));
    const std::size_t from = e->transcript().size();
    const std::string bad = std::string("\0\0\0\3", 4) + "CN(5:place,1)";
    ASSERT_EQ(::send(e->fd(), bad.data(), bad.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bad.size()));
    const auto start = std::chrono::steady_clock::now();
    const strings got = ending(*e, from);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const std::string named = "KO(1," + t(msg(12, {"CN("})) + ",1)";
    const std::string protocol = "KO(1," + t(msg(4)) + ",1)";
    ASSERT_GE(got.size(), 3u) << ::testing::PrintToString(got);
    EXPECT_TRUE(got.front() == named || got.front() == protocol) << ::testing::PrintToString(got);
    EXPECT_EQ(strings(got.end() - 2, got.end()), (strings{warning(msg(57)), std::string(empty_frame)}));
}

// A frame longer than a message (350 bytes) is refused in a warning that
// says what it was: a login is named with its password masked, and since
// nothing but the login may come first it is a refused login (the warning
// 57 and the empty frame end the connection).  After the login the
// connection goes on: a session name whose OS is 351 bytes gets error 76
// with the name cut, as a name too long for the session's files does; a
// command between two questions message 12 with its beginning.  The
// opening and the question that follow are answered; a frame of 350 bytes
// is a message.
TEST_P(Refusals, FramesLongerThanAMessageAreRefusedAndTheConnectionGoesOn) {
    {
        auto refused = p->connect();
        const std::string secret(400, 'k');
        refused->send("SC(13:Administrator,400:" + secret + ")");
        const strings got = ending(*refused, 0);
        ASSERT_EQ(got.size(), 3u) << ::testing::PrintToString(got);
        EXPECT_EQ(got[0].rfind("MO(2,", 0), 0u) << got[0];
        EXPECT_NE(got[0].find(msg(12) + " - SC("), std::string::npos) << got[0];
        EXPECT_EQ(got[0].find("kkkk"), std::string::npos) << got[0];
        EXPECT_EQ(strings(got.begin() + 1, got.end()), (strings{warning(msg(57)), std::string(empty_frame)}));
    }
    auto e = p->connect();
    script_login(*e, "Administrator", admin_password);
    ASSERT_TRUE(e->run_until("OC("));
    const std::string name(324, 'n');
    ASSERT_EQ(opening(name).size(), 351u);
    e->send(opening(name));
    EXPECT_EQ(next_of(*e), warning(msg(76, {std::string(40, 'n') + "..."})));
    e->send(opening("s1"));
    ASSERT_TRUE(e->run_until("QQ("));
    const std::string command = "XX(343:" + std::string(343, 'x') + ")";
    ASSERT_EQ(command.size(), 351u);
    e->send(command);
    EXPECT_EQ(next_of(*e), warning(msg(12, {command.substr(0, 60) + "..."})));
    ask_bounds(*e, {"DB()", "CN(5:place,1)", "CT(4:name,1,2:p1)", "FB()"});
    EXPECT_TRUE(e->run_until("FR(1)"));
    EXPECT_EQ(e->starting_with("TQ(7:OBU-Net,15:Show the bounds,3,4:Done)").size(), 1u)
        << ::testing::PrintToString(e->transcript());
    // 350 bytes: an opening, refused only for its name (too long for the
    // session's files), within its session.
    e->send("FS(1)");
    if (multi()) {
        EXPECT_EQ(next_of(*e), "FS()");
    }
    const std::string longest = opening(std::string(323, 'm'));
    ASSERT_EQ(longest.size(), 350u);
    e->send(longest);
    ASSERT_TRUE(e->run_until("QQ("));
    EXPECT_EQ(e->starting_with("OS(323:").size(), 1u);
    e->send("FC()");
    e->run_to_end(5000);
    EXPECT_TRUE(e->ended());
    EXPECT_EQ(e->starting_with("KO(").size(), 0u) << ::testing::PrintToString(e->transcript());
    EXPECT_EQ(e->starting_with(warning(msg(57))).size(), 0u);
    EXPECT_FALSE(exists(inst.admin_home() + "/OBU-Net/" + name));
}

// A frame longer than a message inside a sequence refuses the whole
// sequence, the editor told which command it was; nothing of it is kept.
// The command of 357 bytes: a text of the model's second place.
std::string long_text_command() {
    const std::string command = "CT(4:name,2,340:" + std::string(340, 'q') + ")";
    EXPECT_EQ(command.size(), 357u);
    return command;
}

// Inside a model: the model is refused as one with a command that has no
// place in it (KO with message 12 naming the command), the tool does not
// run, nothing of the model is stored, and the next connection with the
// same model date is asked for the model again and answered on the whole
// model.
TEST_P(Refusals, AFrameLongerThanAMessageInsideAModelRefusesTheModel) {
    const std::string mngr = inst.admin_home() + "/OBU-Net/s1/ZT_MNGR";
    const std::string command = long_text_command();
    {
        auto e = in_session();
        const std::size_t from = e->transcript().size();
        ask_bounds(*e, {"DB()", "CN(5:place,1)", "CT(4:name,1,2:p1)", "CN(5:place,2)", command, "FB()"});
        const strings got = ending(*e, from);
        const strings expected =
            ended_by_server({"KO(1," + t(msg(12, {command.substr(0, 60) + "..."})) + ",1)"});
        ASSERT_GE(got.size(), expected.size()) << ::testing::PrintToString(got);
        EXPECT_EQ(strings(got.end() - static_cast<std::ptrdiff_t>(expected.size()), got.end()), expected)
            << ::testing::PrintToString(got);
        for (const std::string& c : got) {
            EXPECT_NE(c.rfind("RT(", 0), 0u) << "the tool ran: " << c;
            EXPECT_NE(c.rfind("FR(", 0), 0u) << c;
        }
    }
    EXPECT_FALSE(exists(mngr + "/.model.date"));
    EXPECT_FALSE(exists(mngr + "/.model"));
    auto e = in_session();
    ask_bounds(*e, {"DB()", "CN(5:place,1)", "CT(4:name,1,2:p1)", "CN(5:place,2)", "CT(4:name,2,2:p2)", "FB()"});
    EXPECT_TRUE(e->run_until("FR(1)"));
    EXPECT_EQ(e->starting_with("DF(-2,1,3)").size(), 1u) << "the model is fetched again";
    EXPECT_EQ(e->starting_with("TQ(7:OBU-Net,15:Show the bounds,3,4:Done)").size(), 1u)
        << ::testing::PrintToString(e->transcript());
    EXPECT_EQ(read_file(mngr + "/.model"),
              "DB()\nCN(5:place,1)\nCT(4:name,1,2:p1)\nCN(5:place,2)\nCT(4:name,2,2:p2)\nFB()\n");
}

// Among a question's designations: the question is refused as one that
// does not parse (the editor warned with message 12 naming the command),
// no answer begins, and the model stored by the question before stays as
// it was, taken as it is by the next connection.
TEST_P(Refusals, AFrameLongerThanAMessageAmongTheDesignationsRefusesTheQuestion) {
    const std::string mngr = inst.admin_home() + "/OBU-Net/s1/ZT_MNGR";
    const strings model{"DB()", "CN(5:place,1)", "CT(4:name,1,2:p1)", "FB()"};
    const std::string designation = "QT(344:" + std::string(344, 'd') + ")";
    std::string stored;
    {
        auto e = in_session();
        ask_bounds(*e, model);
        ASSERT_TRUE(e->run_until("FR(1)"));
        stored = read_file(mngr + "/.model") + read_file(mngr + "/.model.date");
        ASSERT_NE(stored, "");
        const std::size_t from = e->transcript().size();
        e->send({"DT()", "PQ(7:OBU-Net,20:Bounds of the places,0)", "PQ(7:OBU-Net,15:Show the bounds,0)",
                 "DE()", "QO(1)", designation, "QO(2)", "FE()", "FT()"});
        const strings got = ending(*e, from);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front(), warning(msg(12, {designation.substr(0, 60) + "..."})))
            << ::testing::PrintToString(got);
        for (const std::string& c : got) {
            EXPECT_NE(c.rfind("DR(", 0), 0u) << "an answer began: " << c;
            EXPECT_NE(c.rfind("DF(", 0), 0u) << c;
        }
    }
    EXPECT_EQ(read_file(mngr + "/.model") + read_file(mngr + "/.model.date"), stored);
    auto e = in_session();
    ask_bounds(*e, model);
    EXPECT_TRUE(e->run_until("FR(1)"));
    EXPECT_EQ(e->starting_with("DF(").size(), 0u) << "the stored model is taken";
    EXPECT_EQ(e->starting_with("TQ(7:OBU-Net,15:Show the bounds,3,4:Done)").size(), 1u)
        << ::testing::PrintToString(e->transcript());
}

// A command cache that is not the commands of its menu cache (here an entry
// the tree does not have): the menu is rebuilt, the editor told so with
// message 320, and it shows and answers the menu's own entries.
TEST_P(Refusals, ACommandCacheOutOfStepWithItsTreeIsRebuilt) {
    {
        auto e = in_session();
        e->send("FC()");
        e->run_to_end(5000);
    }
    const std::string dolv = inst.admin_home() + "/GUS_ZENTORIA/Zentoria/PC_LINUX/OBU-Net_DOLV_cache";
    std::string commands = read_file(dolv);
    const std::string bounds = "AQ(20:Bounds of the places,15:Show the bounds,1,,,2,2,,1)\n";
    ASSERT_NE(commands.find(bounds), std::string::npos) << commands;
    commands.insert(commands.find(bounds), "AQ(20:Bounds of the places,7:Phantom,1,,,2,2,,1)\n");
    write_file(dolv, commands);

    auto e = in_session();
    for (const std::string& c : e->transcript()) EXPECT_EQ(c.find("Phantom"), std::string::npos) << c;
    EXPECT_EQ(e->starting_with("MO(1," + t(msg(320, {"OBU-Net", "Linux"}))).size(), 1u)
        << ::testing::PrintToString(e->transcript());
    EXPECT_EQ(read_file(dolv).find("Phantom"), std::string::npos) << "rewritten";
    ask_bounds(*e, {"DB()", "CN(5:place,1)", "CT(4:name,1,2:p1)", "FB()"});
    EXPECT_TRUE(e->run_until("FR(1)"));
    EXPECT_EQ(e->starting_with("TQ(7:OBU-Net,15:Show the bounds,3,4:Done)").size(), 1u)
        << ::testing::PrintToString(e->transcript());
    EXPECT_EQ(e->starting_with("KO(").size(), 0u);
}

// A question naming what the session's menus do not hold (an editor whose
// menu is older than the session's trees, or a wrong path) is refused in
// words, KO(1, message, 1), and nothing more: the connection and its
// sessions go on.  The same session answers its next question; in
// multi-session mode the session suspended beside it answers its own once
// it is back.
TEST_P(Refusals, AQuestionForNoEntryOfTheMenuIsRefusedAndTheSessionsGoOn) {
    auto e = p->connect();
    script_login(*e, "Administrator", admin_password);
    ASSERT_TRUE(e->run_until("OC("));
    if (multi()) {
        e->send(opening("s0"));
        ASSERT_TRUE(e->run_until("QQ("));
        e->send("SS()");
        ASSERT_EQ(next_of(*e), "SS()");
    }
    e->send(opening("s1"));
    ASSERT_TRUE(e->run_until("QQ("));
    const std::string bounds = "PQ(7:OBU-Net,20:Bounds of the places,0)";
    const struct {
        const char* what;
        strings question;
        int message;
    } stale[] = {
        {"an entry the menu does not hold", {"DT()", "PQ(7:OBU-Net,4:Gone,0)", "FT()"}, 5},
        {"the same with objects designated",
         {"DT()", "PQ(7:OBU-Net,4:Gone,0)", "DE()", "QO(1)", "FE()", "FT()"}, 4},
        {"a sub-menu without an entry it holds", {"DT()", bounds, "PQ(7:OBU-Net,4:Gone,0)", "FT()"}, 5},
        {"an entry of the sub-menu, then one it does not hold",
         {"DT()", bounds, "PQ(7:OBU-Net,15:Show the bounds,0)", "PQ(7:OBU-Net,4:Gone,0)", "FT()"}, 5},
        {"a menu the session does not have", {"DT()", "PQ(7:Nowhere,15:Show the bounds,0)", "FT()"}, 4},
    };
    for (const auto& r : stale) {
        e->send(r.question);
        EXPECT_EQ(next_of(*e), "KO(1," + t(msg(r.message)) + ",1)") << r.what;
    }
    const strings model{"DB()", "CN(5:place,1)", "CT(4:name,1,2:p1)", "FB()"};
    const std::string done = "TQ(7:OBU-Net,15:Show the bounds,3," + t(msg(42)) + ")";
    ask_bounds(*e, model);
    ASSERT_TRUE(e->run_until("FR(", 30000));
    EXPECT_EQ(e->transcript().back(), "FR(1)");
    EXPECT_EQ(e->starting_with(done).size(), 1u) << ::testing::PrintToString(e->transcript());
    if (multi()) {
        e->send("SS()");
        EXPECT_EQ(next_of(*e), "SS()");
        e->send("RS(2:s0)");
        EXPECT_EQ(next_of(*e), "RS(2:s0)");
        ask_bounds(*e, model);
        ASSERT_TRUE(e->run_until("FR(", 30000));
        EXPECT_EQ(e->starting_with(done).size(), 2u) << ::testing::PrintToString(e->transcript());
    }
    EXPECT_EQ(e->starting_with("KO(").size(), std::size(stale));
    EXPECT_EQ(e->starting_with(warning(msg(57))).size(), 0u);
    e->send("FC()");
    e->run_to_end(10000);
    EXPECT_TRUE(e->ended());
}

// A number beyond the 32-bit integers in the editor's frames (a session's
// date, a text's count of characters, a question's object): the editor is
// told that the number is out of range, naming it, not that a character
// beyond ASCII was met; then the connection ends.
TEST_P(Refusals, ANumberBeyondThirtyTwoBitsIsSaidToBeOutOfRange) {
    struct frame_case {
        const char* name;
        std::string opening;  // the session's opening
        strings question;     // sent once its menus came (none: the opening is refused)
    };
    const frame_case cases[] = {
        {"a date", "OS(2:s1,2147483648,7:OBU-Net)", {}},
        {"a count of characters", "OS(2147483648:s2,20100307,7:OBU-Net)", {}},
        {"a question's object", opening("s3"),
         {"DT()", "PQ(7:OBU-Net,15:Show the bounds,0)", "DE()", "QO(2147483648)", "FE()", "FT()"}},
    };
    const std::string said =
        " Fatal error while parsing file, the number 2147483648 is out of range (-2147483648 to 2147483647).";
    for (const frame_case& c : cases) {
        auto e = p->connect();
        script_login(*e, "Administrator", admin_password);
        ASSERT_TRUE(e->run_until("OC(")) << c.name;
        e->send(c.opening);
        if (!c.question.empty()) {
            ASSERT_TRUE(e->run_until("QQ(")) << c.name;
            e->send(c.question);
        }
        e->run_to_end(10000);
        EXPECT_TRUE(e->ended()) << c.name;
        EXPECT_EQ(e->starting_with("TR(" + t(said) + ")").size(), 1u)
            << c.name << ": " << ::testing::PrintToString(e->transcript());
        for (const std::string& command : e->transcript())
            EXPECT_EQ(command.find("extended ASCII"), std::string::npos) << c.name << ": " << command;
    }
}

INSTANTIATE_TEST_SUITE_P(BothModes, Refusals, ::testing::Values("-mono", "-multi"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param + 1);
                         });

// The session server killed while the editor waits for a question: the
// router tells the editor that the session server has ended (KO(1,
// message 10, 2)), at once, as when the server leaves in order.  The test
// process is made the reaper of orphans, so that the session server,
// started in the background through the shell, is its child.
TEST(RefusalsMulti, AKilledSessionServerIsTold) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const demo_installation inst;
    ASSERT_TRUE(inst.ok());
    proxy p(inst, {{"ZT_SHELL_PAUSE_MS", "0"}}, {"-framwrk_on_fifo", "-multi", "-host_name", "localhost"});
    ASSERT_GT(p.port(), 0);
    auto e = p.connect();
    ASSERT_TRUE(open_admin_session(*e, "s1"));
    const std::vector<int> servers = children_of(::getpid(), "tarnhold");
    ASSERT_EQ(servers.size(), 1u);
    ASSERT_EQ(::kill(servers[0], SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(servers[0], &status, 0), servers[0]);
    const std::size_t from = e->transcript().size();
    const auto start = std::chrono::steady_clock::now();
    e->run_to_end(10000);
    EXPECT_TRUE(e->ended());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(strings(e->transcript().begin() + static_cast<std::ptrdiff_t>(from), e->transcript().end()),
              (strings{"KO(1," + t(msg(10)) + ",2)", warning(msg(57)), std::string(empty_frame)}));
    EXPECT_NE(inst.all_traces().find("ORVEL_PROXY : the active session server has gone without a word"),
              std::string::npos);
}

}  // namespace

}  // namespace refusals_test
