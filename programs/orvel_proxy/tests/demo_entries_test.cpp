// Every entry of the demo's services menu asked as a user asks it: the
// scripted editor's command of the quick start (the administrator's
// password setting, the net of scripts/demo_net.dolv) against orvel_proxy
// on a demo installation, in mono-session and in multi-session mode.  The
// bounds entries show the bounds of the model the editor sent, which the
// formalism's verifier computed when the session stored it, and the
// highlighting entry designates that model's places by their ids; a new
// model date gives the new model's bounds.  A text of the demo's tools
// reaches the editor as its one line: DE, one RT, FE, and never an empty
// RT after it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace demo_entries_test {

namespace {

using namespace proxy_test_support;
using strings = std::vector<std::string>;

const std::string demo_net = std::string(ZT_SOURCE_DIR) + "/scripts/demo_net.dolv";

struct entry_case {
    std::string path;   // as the scripted editor's -entry names it
    strings expected;   // pieces of the transcript, each between line ends
};

const std::string settings_text =
    "A user's settings, the password among them, are changed by the administrator of the environment, "
    "not from the editor.";

// demo_net.dolv: p1 (id 1) holds a token that t1 moves to p2 (id 2).  The
// first entry stores the model, which the formalism's verifier checks.
const entry_case entries[] = {
    {"Bounds of the places/Show the bounds",
     {"DE(15:from obu_check:,1)\nRT(31:The net is correct: 2 place(s).)\nFE()",
      "DE()\nRT(6:p1 : 1)\nFE()\nDE()\nRT(6:p2 : 1)\nFE()",
      "TQ(7:OBU-Net,15:Show the bounds,3,4:Done)"}},
    {"Bounds of the places/Show and highlight the bounds",
     {"DE()\nRO(1)\nRT(6:p1 : 1)\nFE()\nDE()\nRO(2)\nRT(6:p2 : 1)\nFE()",
      "TQ(7:OBU-Net,29:Show and highlight the bounds,3,4:Done)"}},
    {"Bounds of the places/Show the bounds of the sample net",
     {"DE()\nRT(8:idle : 1)\nFE()\nDE()\nRT(8:busy : 1)\nFE()\nDE()\nRT(15:(unnamed) : inf)\nFE()",
      "TQ(7:OBU-Net,33:Show the bounds of the sample net,3,4:Done)"}},
    {"Bounds of the places/Echo the designated texts",
     {"DE(15:from obu_check:,1)\nRT(23:No text was designated.)\nFE()",
      "TQ(7:OBU-Net,25:Echo the designated texts,3,4:Done)"}},
    {"Settings of Administrator",
     {"DE(18:from manage_users:,1)\nRT(" + t(settings_text) + ")\nFE()",
      "TQ(7:OBU-Net,25:Settings of Administrator,3,4:Done)"}},
};

// The quick start's editor command for the entry, on the model file and
// the model date given.
strings editor_words(const demo_installation& inst, const proxy& p, const std::string& entry,
                     const std::string& model, const std::string& date) {
    return {ZT_SCRIPTED_EDITOR_PATH, "-port", std::to_string(p.port()), "-user", "Administrator",
            "-password_file", inst.admin() + "/ZT_initial_admin_password", "-session", "demo",
            "-entry", entry, "-model", model, "-date", date};
}

// Runs the editor; answers its transcript, with a failure when it did
// not end well.
std::string ask(const demo_installation& inst, const proxy& p, const std::string& entry,
                const std::string& model, const std::string& date) {
    const std::string out = inst.root() + "/editor_output";
    EXPECT_EQ(run_program(inst.root(), editor_words(inst, p, entry, model, date), {}, out,
                          std::chrono::seconds(30)),
              0)
        << entry;
    const std::string transcript = read_file(out);
    EXPECT_NE(transcript.find("\nFR(1)\n"), std::string::npos) << entry << "\n" << transcript;
    EXPECT_EQ(transcript.find("Ended with a problem"), std::string::npos) << entry << "\n" << transcript;
    EXPECT_EQ(transcript.find("Could not open"), std::string::npos) << entry << "\n" << transcript;
    return transcript;
}

// The front end's mode: its option.
class DemoEntries : public ::testing::TestWithParam<const char*> {};

TEST_P(DemoEntries, EveryEntryEndsWellOnTheUsersModel) {
    const demo_installation inst;
    ASSERT_TRUE(inst.ok());
    proxy p(inst, {{"ZT_SHELL_PAUSE_MS", "0"}}, {"-framwrk_on_fifo", GetParam(), "-host_name", "localhost"});
    ASSERT_GT(p.port(), 0);
    // One session throughout: the first entry stores the model, the
    // others find it (and the verifier's files) as they were left.
    for (const entry_case& c : entries) {
        const std::string transcript = ask(inst, p, c.path, demo_net, "20100307");
        for (const std::string& piece : c.expected)
            EXPECT_NE(transcript.find("\n" + piece + "\n"), std::string::npos)
                << c.path << ": " << piece << "\n" << transcript;
        EXPECT_EQ(transcript.find("\nRT(0:)\n"), std::string::npos) << c.path << "\n" << transcript;
    }

    // Another model date: the session's directory goes with the old
    // model, and the bounds shown are the new model's.  Here p1's two
    // tokens are pumped into p2 by t1, which gives one back to p1.
    const std::string pumped = inst.root() + "/pumped.dolv";
    write_file(pumped,
               "DB()\nCN(5:place,7)\nCT(4:name,7,2:p1)\nCT(7:marking,7,1:2)\nCN(5:place,8)\n"
               "CT(4:name,8,2:p2)\nCN(10:transition,9)\nCA(3:arc,10,7,9)\nCA(3:arc,11,9,8)\n"
               "CA(3:arc,12,9,7)\nFB()\n");
    const std::string transcript =
        ask(inst, p, "Bounds of the places/Show and highlight the bounds", pumped, "20240101");
    EXPECT_NE(transcript.find("\nDF(-2,1,3)\n"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("\nDE()\nRO(7)\nRT(6:p1 : 2)\nFE()\nDE()\nRO(8)\nRT(8:p2 : inf)\nFE()\n"),
              std::string::npos)
        << transcript;
    // Nothing of the former model is left in the session's directory.
    const std::string mngr = inst.admin_home() + "/OBU-Net/demo/ZT_MNGR";
    EXPECT_EQ(read_file(mngr + "/.rdp_matrix"), "2\n1\n0 0\n7 8\n9\n2 p1\n2 p2\n");
    EXPECT_EQ(read_file(mngr + "/.bounds_tmp_result"),
              "XA(7,11:ponderation,1:2)\nXA(8,11:ponderation,3:inf)\n");
}

// Front ends of two languages in turn on one installation, each started as
// a user starts it: each shows the menus in its own language, whichever
// built the menu caches before it, and the quick start's entries are found
// in English after a French front end.
TEST_P(DemoEntries, FrontEndsOfTwoLanguagesInTurnShowTheirOwnMenus) {
    const demo_installation inst;
    ASSERT_TRUE(inst.ok());
    const auto front_end = [&](const char* language) {
        return std::make_unique<proxy>(
            inst, std::map<std::string, std::string>{{"ZT_SHELL_PAUSE_MS", "0"}},
            strings{"-framwrk_on_fifo", "-language", language, GetParam(), "-host_name", "localhost"});
    };
    const std::string bounds = "DE()\nRT(6:p1 : 1)\nFE()\nDE()\nRT(6:p2 : 1)\nFE()";
    for (const char* language : {"FRENCH", "ENGLISH", "FRENCH"}) {
        const bool french = std::string(language) == "FRENCH";
        const auto p = front_end(language);
        ASSERT_GT(p->port(), 0) << language;
        const std::string transcript =
            ask(inst, *p, french ? "Bornes des places/Afficher les bornes" : "Bounds of the places/Show the bounds",
                demo_net, "20100307");
        EXPECT_NE(transcript.find("\n" + bounds + "\n"), std::string::npos) << language << "\n" << transcript;
        EXPECT_EQ(transcript.find("Bornes des places") != std::string::npos, french)
            << language << "\n" << transcript;
        EXPECT_EQ(transcript.find("Bounds of the places") != std::string::npos, !french)
            << language << "\n" << transcript;
        EXPECT_EQ(p->stop(), SIGTERM) << language;
    }
}

// A mistyped entry is never asked: the editor says on standard error that
// the menu offers no such entry and lists the entries it offers, ends the
// session, and exits 1; the session is not told anything is wrong, and the
// editor's next run asks a real entry in it as ever.
TEST_P(DemoEntries, AnEntryTheMenuDoesNotOfferIsNotAsked) {
    const demo_installation inst;
    ASSERT_TRUE(inst.ok());
    proxy p(inst, {{"ZT_SHELL_PAUSE_MS", "0"}}, {"-framwrk_on_fifo", GetParam(), "-host_name", "localhost"});
    ASSERT_GT(p.port(), 0);
    const std::string out = inst.root() + "/editor_output";
    const std::string err = inst.root() + "/editor_errors";
    const std::string offered =
        "it offers:\n  Settings of Administrator\n  Bounds of the places/Show the bounds\n"
        "  Bounds of the places/Show and highlight the bounds\n"
        "  Bounds of the places/Show the bounds of the sample net\n"
        "  Bounds of the places/Echo the designated texts\n";
    for (const std::string entry : {"Bounds of the places/No such entry", "Bounds of the places",
                                    "No such menu/Show the bounds", "Show the bounds",
                                    "Bounds of the places/Show the bounds/more"}) {
        EXPECT_EQ(run_program(inst.root(), editor_words(inst, p, entry, demo_net, "20100307"), {}, out,
                              std::chrono::seconds(30), err),
                  1)
            << entry;
        EXPECT_EQ(read_file(err),
                  "zt_scripted_editor: the menu OBU-Net offers no entry \"" + entry + "\"; " + offered)
            << entry;
        const std::string transcript = read_file(out);
        EXPECT_NE(transcript.find("\nQQ(3)\n"), std::string::npos) << transcript;
        EXPECT_EQ(transcript.find("Internal error"), std::string::npos) << transcript;
        EXPECT_EQ(transcript.find("\nFR("), std::string::npos) << transcript;
    }
    (void)ask(inst, p, "Bounds of the places/Show the bounds", demo_net, "20100307");
}

INSTANTIATE_TEST_SUITE_P(BothModes, DemoEntries, ::testing::Values("-mono", "-multi"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param + 1);
                         });

}  // namespace

}  // namespace demo_entries_test
