/*
 * Checks that the password of an SC command is replaced by four asterisks, whether the text comes
 * whole, as a line following another, or as a list of lines. Texts on the wire are counted, so
 * masking has to read the counts and carry an unfinished password over into the next line. The
 * last test picks single lines out of a sequence and compares the received and the masked form of
 * each.
 */
#include "protocol/dolv_redaction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dolv_redaction_test {

namespace {

using dolv_redaction::mask_open_connection;

TEST(DolvRedaction, ThePasswordOfAnOpenConnectionIsMasked) {
    struct mask_case {
        const char* name;
        std::string text;
        std::string masked;
    };
    // The count ends a text, not a comma or parenthesis: in "8:a,b)c:d())" the eight characters
    // stop after the inner "(", so both closing parentheses stay.
    const mask_case cases[] = {
        {"login", "SC(4:user,6:secret)", "SC(4:user,****)"},
        {"any letter case, separators", "sc ( 4:user , 6:secret )\n", "sc ( 4:user ,**** )\n"},
        {"a password holding signs", "SC(4:user,8:a,b)c:d())", "SC(4:user,****))"},
        {"an empty password", "SC(4:user,0:)", "SC(4:user,****)"},
        {"cut short", "SC(4:user,6:sec", "SC(4:user,****"},
        {"cut short, its line end kept", "SC(4:user,6:sec\n", "SC(4:user,****\n"},
        {"malformed, its line end kept", "SC(user\n", "SC(****\n"},
        {"cut short over lines, the last line end kept", "SC(4:u\nx\n", "SC(****\n"},
        {"malformed", "SC(user,secret)", "SC(****"},
        {"no second argument", "SC(4:user)", "SC(****"},
        {"a text that contains SC( is a text", "CT(9:SC(1:a,2:,1,0:)", "CT(9:SC(1:a,2:,1,0:)"},
        {"SC inside a word", "XSC(1:a,1:b)", "XSC(1:a,1:b)"},
        {"other commands", "CN(4:node,1) FB()", "CN(4:node,1) FB()"},
        {"two logins", "SC(1:a,1:b)SC(1:c,2:dd)", "SC(1:a,****)SC(1:c,****)"},
        {"a user name holding a comma", "SC(3:a,b,1:c)", "SC(3:a,b,****)"},
    };
    for (const mask_case& c : cases) EXPECT_EQ(mask_open_connection(c.text), c.masked) << c.name;
}

TEST(DolvRedaction, ALineIsMaskedAsItReadsAfterTheLineBefore) {
    // "pass", the line end and "word" make up the nine characters, so the second line begins
    // inside the password.
    EXPECT_EQ(mask_open_connection("SC(4:user,9:pass\n", "word)\n"), "****)\n");
    EXPECT_EQ(mask_open_connection("CN(1:a,1)\n", "SC(1:u,1:p) x\n"), "SC(1:u,****) x\n");
}

TEST(DolvRedaction, TheLinesOfASequence) {
    const std::string_view lines[] = {"DT()", "SC(4:user,9:pass", "word)", "FT()"};
    EXPECT_EQ(mask_open_connection(std::span<const std::string_view>(lines)),
              (std::vector<std::string>{"DT()", "SC(4:user,****", "****)", "FT()"}));
}

}  // namespace

TEST(DolvRedaction, ALineOfTheWholeTextOfASequence) {
    // The second message holds a line end of its own: the text has four lines.
    const std::string_view lines[] = {"SC(4:user,11:pa", "ss\nwo", "rd) x"};
    const auto line = [&](std::int32_t n) { return dolv_redaction::line_of(lines, n); };
    ASSERT_TRUE(line(1));
    EXPECT_EQ(line(1)->received, "SC(4:user,11:pa\n");
    EXPECT_EQ(line(1)->masked, "SC(4:user,****\n");
    EXPECT_EQ(line(3)->received, "wo\n");
    EXPECT_EQ(line(3)->masked, "****\n");
    EXPECT_EQ(line(4)->received, "rd) x\n");
    EXPECT_EQ(line(4)->masked, "****) x\n");
    EXPECT_FALSE(line(0));
    EXPECT_FALSE(line(5));
}

}  // namespace dolv_redaction_test
