// Results and questions: the result sets with their four location forms,
// as sent and as printed by a tool run by hand, progress steps, session
// variables and the model commands.
#include "ZtUser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TOOLS_C/COMMON/zt_env/tests/helpers/sent_commands.hpp"
#include "system/tests/os_test_support.hpp"

namespace zt_user_test {

namespace {

using lines = std::vector<std::string>;
using sent_commands::capture;
using sent_commands::rt;

struct result_case {
    const char* what;
    const char* message;
    std::int64_t object;
    const char* label;
    std::int16_t start;
    std::int16_t end;
    lines expected;  // between DE and FE
};

TEST(ZtResultSendOneMessage, SendsOneSetPerMessage) {
    const std::vector<result_case> cases{
        {"an error on object 12", "bad", 12, nullptr, 0, 0,
         {"RO(12)", "RT(3:bad)", "RT(15:  for object 12)", "ME(12)"}},
        {"a text on no object", "fine", 0, nullptr, 0, 0, {"RT(4:fine)"}},
        {"no message, an object: designated only", nullptr, 5, nullptr, 0, 0, {"RO(5)", "ME(5)"}},
        {"a whole label", "m", 7, "name", 0, 0,
         {"RO(7)", "RT(1:m)", rt("  in label 'name' of object 7"), "MT(7,4:name,0,0)"}},
        {"a line of a label", "m", 7, "guard", -3, 0,
         {"RO(7)", "RT(1:m)", rt("  line 3 in label 'guard' of object 7"), "MT(7,5:guard,-3,0)"}},
        {"characters of a label", nullptr, 7, "guard", 2, 5,
         {"RO(7)", rt("  between char 2-5 in label 'guard' of object 7"), "MT(7,5:guard,2,5)"}},
    };
    for (const result_case& c : cases) {
        SCOPED_TRACE(c.what);
        capture sent(true);
        ZtResultSendOneMessage(3, c.message, c.object, c.label, c.start, c.end);
        lines expected{"DE(23:from default tool name:,3)"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.push_back("FE()");
        EXPECT_EQ(sent.take(), expected);
        EXPECT_EQ(g_tmpZtResultErrorLevel, 0);
    }
}

// A message that says nothing is traced, and sent as it is.
TEST(ZtResultSendOneMessage, TracesAnEmptyMessage) {
    capture sent(true);
    ZtResultSendOneMessage(1, nullptr, 0, nullptr, 0, 0);
    EXPECT_EQ(sent.take(), (lines{"DE(23:from default tool name:,1)", "TR(34:Zt ResultSendMessage: no message ?)",
                                  "FE()"}));
}

// A long text becomes several RT commands; a null one is refused.
TEST(ZtSendTextResponse, SendsALevelOneSet) {
    capture sent(true);
    ZtSendTextResponse("one\ntwo");
    EXPECT_EQ(sent.take(), (lines{"DE(23:from default tool name:,1)", "RT(3:one)", "RT(3:two)", "FE()"}));
    os_test_support::capture err;
    ZtSendTextResponse(nullptr);
    err.stop();
    EXPECT_EQ(g_ztErrno, kZt_ErrBadUse);
    EXPECT_EQ(sent.take(), (lines{"TR(32:Zt SendTextResponse null message)"}));
    EXPECT_EQ(err.err(), "#(default tool name):Zt SendTextResponse null message\n");
}

// Run by hand, results are printed: texts on standard output, warnings
// and errors on standard error behind their mark.
TEST(ZtResultSendOneMessage, PrintsWhenStandalone) {
    g_ztStandalone = 1;
    os_test_support::capture printed;
    ZtResultSendOneMessage(3, "bad", 12, nullptr, 0, 0);
    ZtResultSendOneMessage(2, "hm", 0, "name", 0, 0);
    ZtResultSendOneMessage(1, "ok", 0, nullptr, 0, 0);
    printed.stop();
    EXPECT_EQ(printed.err(), "* Error from default tool name:bad\n  for object 12\n"
                             "* Warning from default tool name:hm\n  in label 'name' of object 0\n");
    EXPECT_EQ(printed.out(), "from default tool name:ok\n");
}

TEST(ZtUserStep, SendsTheStepAsAStatusMessage) {
    capture sent;
    g_ztStandalone = 0;
    ZtUserStep("places", nullptr, 10, 3);
    ZtUserStep(nullptr, nullptr, 10, 3);
    ZtUserStep("places", nullptr, 0, 4);
    ZtUserStep(nullptr, nullptr, 0, 4);
    ZtUserStep("places", nullptr, 0, 0);
    EXPECT_EQ(sent.take(), (lines{"STT_MSG(11:places 3/10)", "STT_MSG(4:3/10)", "STT_MSG(8:places 4)",
                                  "STT_MSG(1:4)", "STT_MSG(1:+)"}));
    // By hand: on standard error only; with neither a total nor a step, a
    // "+" without a newline.
    g_ztStandalone = 1;
    g_ztStartedByZentoria = 0;
    os_test_support::capture printed;
    ZtUserStep("x", nullptr, 2, 1);
    ZtUserStep(nullptr, nullptr, 0, 0);
    printed.stop();
    EXPECT_EQ(printed.err(), "x 1/2\n+");
    EXPECT_TRUE(sent.take().empty());
}

TEST(ZtUserSessionVariables, SendTheSessionCommands) {
    capture sent;
    ZtUserCreateSessionVariable("done", "yes", 1);
    ZtUserDeleteSession_Variable("done");
    ZtUserChangedModel(nullptr);
    ZtUserLockModel(nullptr, 1);
    ZtUserLockModel(nullptr, 2);
    ZtUserLockModel(nullptr, 0x101);
    EXPECT_EQ(sent.take(), (lines{"SESSION_VAR(4:done,1,3:yes)", "SESSION_VAR(4:done,0,0:)", "CHANGE_MODEL()",
                                  "LOCK_MODEL()", "UNLOCK_MODEL()", "LOCK_MODEL()"}));
}

}  // namespace

}  // namespace zt_user_test
