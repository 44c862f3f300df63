// Commands of a tool beyond the sending of one: texts split into pieces,
// numbered pieces, files of commands, the receives without a channel, and
// the older builders, all caught as standard-output mode writes them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TOOLS_C/COMMON/zt_env/tests/helpers/sent_commands.hpp"
#include "ZTMemory.h"
#include "ZtClCommands.h"
#include "ZtEnv.h"
#include "ZtOldDolv.h"
#include "system/tests/os_test_support.hpp"
#include "zt_env_internal.hpp"

namespace zt_env_commands_test {

namespace {

using lines = std::vector<std::string>;
using sent_commands::capture;
using sent_commands::rt;

std::string n_of(std::size_t n, char c) { return std::string(n, c); }

struct split_case {
    const char* what;
    std::string text;
    lines expected;
};

// The splitting of ZtClSendTextResponse: 232 characters a piece after
// "RT(", cut after the last blank of the window, else its last '-', '+',
// ',', '.', ';' or ':' in that order, else at the window's end; a newline
// ends a piece.
TEST(ZtClSendText, CutsEachLineIntoPiecesWithinTheLimit) {
    const std::string x100 = n_of(100, 'x');
    const std::vector<split_case> cases{
        {"500 letters", n_of(500, 'a'), {rt(n_of(232, 'a')), rt(n_of(232, 'a')), rt(n_of(36, 'a'))}},
        {"two one-letter lines, each ended", "a\nb\n", {rt("a"), rt("b"), rt("")}},
        {"the empty text", "", {rt("")}},
        {"an empty line between two", "a\n\nb", {rt("a"), rt(""), rt("b")}},
        {"the last blank of the window", x100 + " " + x100 + " " + n_of(100, 'y'),
         {rt(x100 + " " + x100 + " "), rt(n_of(100, 'y'))}},
        {"no blank: a dash before a comma that comes later",
         x100 + "-" + n_of(50, 'b') + "," + n_of(100, 'c'),
         {rt(x100 + "-"), rt(n_of(50, 'b') + "," + n_of(100, 'c'))}},
        {"then '+', ',', '.', ';', ':' in that order", x100 + ":" + n_of(20, 'b') + "." + n_of(150, 'c'),
         {rt(x100 + ":" + n_of(20, 'b') + "."), rt(n_of(150, 'c'))}},
        {"a blank beyond the window does not count", n_of(240, 'z') + " q",
         {rt(n_of(232, 'z')), rt(n_of(8, 'z') + " q")}},
        // The window is cut as long as the rest fills it: a line of exactly
        // one window gives its piece and an empty one.
        {"a line of exactly one window", n_of(232, 'w'), {rt(n_of(232, 'w')), rt("")}},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.what);
        capture sent;
        ZtClSendTextResponse(c.text.c_str());
        EXPECT_EQ(g_ztErrno, kZt_NoError);
        EXPECT_EQ(sent.take(), c.expected);
    }
}

// Numbered pieces: minus the total on the first, 3 on the last, 2 between;
// the numbers run over the whole text.
TEST(ZtClSendText, NumbersThePiecesOfAMultipleText) {
    capture sent;
    ZtClSendMultipleText("CM(3:abc,7,", "0123456789");
    EXPECT_EQ(sent.take(), (lines{"CM(3:abc,7,1,-10,10:0123456789)"}));

    const std::string text = n_of(300, 'a') + "\nbc";
    ZtClSendMultipleText("CM(", text.c_str());
    EXPECT_EQ(sent.take(), (lines{"CM(1,-303,232:" + n_of(232, 'a') + ")", "CM(2,2,68:" + n_of(68, 'a') + ")",
                                  "CM(3,3,2:bc)"}));

    // One piece alone is first and last: first wins.
    ZtClSendOneText("P(", "abc", 3, 1, 1, 1, 3);
    ZtClSendOneText("P(", "abcdef", 2, 4, 0, 1, 9);
    ZtClSendOneText("P(", "abc", 3, 4, 1, 1, 0);
    EXPECT_EQ(sent.take(), (lines{"P(1,-3,3:abc)", "P(4,3,2:ab)", "P(3:abc)"}));
}

// A prefix that leaves no room for a piece would never move on: refused
// before anything is sent.
TEST(ZtClSendText, RefusesAPrefixThatLeavesNoRoom) {
    struct row {
        std::size_t prefix;
        bool sent;
    };
    for (const row r : {row{240, false}, row{235, false}, row{234, true}}) {
        SCOPED_TRACE(r.prefix);
        capture sent;
        os_test_support::capture err;
        ZtClSendText(n_of(r.prefix, 'P').c_str(), "ab", 0);
        err.stop();
        const lines got = sent.take();
        if (r.sent) {
            EXPECT_EQ(g_ztErrno, kZt_NoError);
            EXPECT_EQ(got, (lines{n_of(234, 'P') + "1:a)", n_of(234, 'P') + "1:b)", n_of(234, 'P') + "0:)"}));
        } else {
            EXPECT_EQ(g_ztErrno, kZt_ErrBadUse);
            EXPECT_TRUE(got.empty());
            EXPECT_NE(err.err().find("Zt ClSendText:dolvPrefix too long"), std::string::npos) << err.err();
        }
    }
    capture sent;
    os_test_support::capture err;
    ZtClSendText(nullptr, "a", 0);
    EXPECT_EQ(g_ztErrno, kZt_ErrBadUse);
    ZtClSendText("RT(", nullptr, 0);
    EXPECT_EQ(g_ztErrno, kZt_ErrBadUse);
    ZtClSendOneText("RT(", n_of(1019, 'a').c_str(), 1019, 1, 0, 0, 0);
    EXPECT_EQ(g_ztErrno, kZt_ErrBadUse);
    err.stop();
    EXPECT_TRUE(sent.take().empty());
    EXPECT_NE(err.err().find("Zt ClSendText:dolvPrefix is NULL"), std::string::npos);
    EXPECT_NE(err.err().find("Zt ClSendText:textBuffer is NULL"), std::string::npos);
    EXPECT_NE(err.err().find("Zt ClSendOneTextResponse message too large"), std::string::npos);
}

// The pieces written into a file of the tool's own are those sent.
TEST(ZtClSendText, WritesTheSamePiecesIntoAStream) {
    for (const std::string& text : {n_of(500, 'a'), std::string("a b\n") + n_of(240, 'c') + ";d", std::string()}) {
        capture sent;
        ZtClSendText("RT(", text.c_str(), 0);
        const lines expected = sent.take();
        capture written;
        EXPECT_EQ(ZtClWriteText(written.stream(), "RT(", text.c_str(), 0), 0);
        EXPECT_EQ(written.take(), expected);
    }
    capture sent;
    EXPECT_EQ(ZtClWriteText(sent.stream(), n_of(235, 'p').c_str(), "a", 0), -1);
    EXPECT_EQ(ZtClWriteText(nullptr, "RT(", "a", 0), -1);
    EXPECT_TRUE(sent.take().empty());
}

class ZtClSendFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        g_ztModelWorkSpace = zt_env_internal::copy_text(dir.path() + "/");
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        FILE* f = std::fopen(dir.file("cmds").c_str(), "w");
        std::fputs("DE()\n\nRT(1:a)\nFE()", f);
        std::fclose(f);
    }
    void TearDown() override {
        ZtFree(g_ztModelWorkSpace);
        g_ztModelWorkSpace = nullptr;
    }
    os_test_support::scratch_dir dir;
};

// Standard-output mode: the lines as commands, empty ones skipped; the
// file is never deleted here.
TEST_F(ZtClSendFiles, SendsTheLinesInStandardOutputMode) {
    capture sent;
    os_test_support::capture err;
    ZtClSendFile("cmds", 1);
    err.stop();
    EXPECT_EQ(g_ztErrno, kZt_NoError);
    EXPECT_EQ(sent.take(), (lines{"DE()", "RT(1:a)", "FE()"}));
    EXPECT_NE(err.err().find("Zt ClSendFile: delete it not yet implemented"), std::string::npos);
    EXPECT_EQ(::access(dir.file("cmds").c_str(), F_OK), 0);
    ZtClSendModelWorkSpaceFile("cmds", 0);
    EXPECT_EQ(sent.take(), (lines{"DE()", "RT(1:a)", "FE()"}));
}

// Named-pipe mode: SEND_DOLV_FILE with the path the environment can open
// from its own directory; refused when the environment did not start the
// tool and it was not allowed.
TEST_F(ZtClSendFiles, NamesTheFileByItsAbsolutePathOtherwise) {
    g_ztStdOut = 0;
    g_ztStandalone = 1;
    g_ztStartedByZentoria = 1;
    const std::string path = dir.file("cmds");
    {
        os_test_support::capture err;
        ZtClSendFile("cmds", 1);
        ZtClSendFile(path.c_str(), 0);
        err.stop();
        EXPECT_EQ(err.err(), "#(default tool name):no std out, no DefaultOutput:SEND_DOLV_FILE(" +
                                 std::to_string(path.size()) + ":" + path +
                                 ",1)\n"
                                 "#(default tool name):no std out, no DefaultOutput:SEND_DOLV_FILE(" +
                                 std::to_string(path.size()) + ":" + path + ",0)\n");
    }
    g_ztStartedByZentoria = 0;
    os_test_support::capture err;
    ZtClSendFile("cmds", 0);
    EXPECT_EQ(g_ztErrno, kZt_ErrBadUse);
    g_ztSEND_DOLV_FILE_Allowed = 1;
    ZtClSendFile("cmds", 0);
    EXPECT_EQ(g_ztErrno, kZt_NoError);
    err.stop();
    EXPECT_NE(err.err().find("Zt ClSendFile: could not use SEND_DOLV_FILE if not Started By Zentoria nor "
                             "SEND_DOLV_FILE_Allowed"),
              std::string::npos);
    EXPECT_NE(err.err().find("SEND_DOLV_FILE(" + std::to_string(path.size())), std::string::npos);
}

// A file that cannot be read, or is a named pipe (never waited on), is
// refused and nothing is sent.
TEST_F(ZtClSendFiles, RefusesWhatCannotBeRead) {
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    for (const char* name : {"missing", "pipe"}) {
        SCOPED_TRACE(name);
        for (const std::int32_t stdout_mode : {1, 0}) {
            capture sent;
            g_ztStdOut = stdout_mode;
            os_test_support::capture err;
            ZtClSendFile(name, 0);
            err.stop();
            EXPECT_EQ(g_ztErrno, kZt_ErrBadUse);
            EXPECT_TRUE(sent.take().empty());
            EXPECT_EQ(err.err(), "#(default tool name):Zt ClSendFile: could not fopen file " + dir.file(name) + "\n");
        }
    }
    os_test_support::capture err;
    ZtClSendModelWorkSpaceFile(nullptr, 0);
    EXPECT_EQ(g_ztErrno, kZt_ErrBadUse);
    ZtClSendMainWorkSpaceFile(nullptr);
    EXPECT_EQ(g_ztErrno, kZt_ErrBadUse);
    err.stop();
    EXPECT_EQ(err.err(), "#(default tool name):Zt ClSendMainWorkSpaceFile:shortFileName==NULL\n"
                         "#(default tool name):Zt ClSendMainWorkSpaceFile:shortFileName==NULL\n");
}

// Without an input channel the receives refuse: in standard-output mode
// there is no standard input to read from.
TEST(ZtClReceive, RefusesWithoutAnInputChannel) {
    capture sent;
    char buffer[kZt_ReceiveCapacity] = "old";
    os_test_support::capture err;
    ZtClRecoitDOLV(buffer);
    EXPECT_EQ(g_ztErrno, kZt_ErrBadUse);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(ZtOldRecoitDOLV(buffer), -1);
    g_ztStdOut = 0;
    EXPECT_EQ(ZTOldRecoitDOLVNonBl(buffer), -1);
    ZtClReceiveChannelDolv(buffer, nullptr);
    err.stop();
    EXPECT_EQ(err.err(), "#(default tool name):Zt ClRecoitDOLV:std out there is no std in\n"
                         "#(default tool name):Zt OldRecoitDOLV:std out there is no std in\n"
                         "#(default tool name):Zt OldRecoitDOLVNonBl:no std out, no DefaultInput !\n"
                         "#(default tool name):Zt ClReceiveChannelDolv:no std out, no DefaultInput !\n");
}

// The older builders, byte for byte.
TEST(ZtOldDolv, BuildsTheOlderCommands) {
    capture sent;
    os_test_support::capture err;
    ZtOldEnvoiDetruitObjet(12);
    ZtOldEnvoiAfficherDialogue(-3);
    ZtOldEnvoiCreerDialogue(1, 2, 3, "a", "bc", "", 4, 5, "last");
    ZtOldEnvoiCreerDialogue(1, 2, 3, "a", "bc", "", 4, 5, nullptr);
    ZtOldEnvoiFinDialogue();
    ZtOldEnvoiDebutDialogue();
    ZtOldEnvoiDetruireDialogue(7);
    ZtOldEnvoiReponseNumTexte();
    ZtOldEnvoiDebutEnsemble();
    ZtOldEnvoiMiseEnEvidenceAttribut(9, "name");
    ZtOldEnvoiSupprimerTypeObjet("place", "arc");
    ZtOldEnvoiSupprimerTypeObjet(nullptr, "arc");
    ZtOldEnvoiDialogueSuite(4, "next");
    ZtOldEnvoiCategorieResultat(2);
    ZtOldEnvoiModifAttribut(8, "ponderation", "3");
    ZtOldEnvoiResultatObjet(8);
    ZtOldEnvoiReponseTexte("hello");
    ZtOldEnvoiMiseEnEvidence(8);
    ZtOldEnvoiFinEnsemble();
    ZtOldEnvoiReponseTrace("note");
    ZtOldEnvoiDebutEnsemble2("set", 3);
    ZtOldEnvoiDOLV("1,2", "QQ");
    ZtOldEnvoiReponseTexte(n_of(201, 'r').c_str());
    ZtOldEnvoiEtatQuestion("q1", ETAT_Stop, nullptr);
    ZtOldEnvoiEtatQuestion("q1", 42, nullptr);
    ZtOldEnvoiDebutEnsemble2(nullptr, 1);
    EXPECT_EQ(g_ztErrno, kZt_ErrBadUse);
    ZtOldEnvoiReponseTrace(nullptr);
    err.stop();
    EXPECT_EQ(sent.take(), (lines{"SU(12)",
                                  "AD(-3)",
                                  "CE(1,2,3,1:a,2:bc,0:,4,5,4:last)",
                                  "CE(1,2,3,1:a,2:bc,0:,4,5,)",
                                  "FF()",
                                  "DC()",
                                  "DG(7)",
                                  "RT(42:Zt OldEnvoiReponseNumTexte not implemented)",
                                  "DE()",
                                  "MT(9,4:name,,)",
                                  "SO(5:place,3:arc)",
                                  "SO(,3:arc)",
                                  "DS(4,4:next)",
                                  "CR(2)",
                                  "XA(8,11:ponderation,1:3)",
                                  "RO(8)",
                                  "RT(5:hello)",
                                  "ME(8)",
                                  "FE()",
                                  "TR(4:note)",
                                  "DE(3:set,3)",
                                  "QQ(1,2)",
                                  "RT(201:" + n_of(201, 'r') + ")"}));
    const std::string e = err.err();
    for (const char* t : {"Zt OldEnvoiReponseTexte:bufferTexte too large (have to be cut !)",
                          "Zt OldEnvoiEtatQuestion: ETAT_Stop sur question q1",
                          "Zt OldEnvoiEtatQuestion: unknown state 42", "Zt OldEnvoiDebutEnsemble2:setName==NULL",
                          "Zt OldEnvoiReponseTrace:bufferTexte==NULL"})
        EXPECT_NE(e.find(t), std::string::npos) << t << "\n" << e;
}

}  // namespace

}  // namespace zt_env_commands_test
