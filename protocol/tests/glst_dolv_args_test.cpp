#include "protocol/glst_dolv_args.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>

namespace glst_dolv_args_test {

namespace {

using namespace glst_dolv_args;

zt_strings::vstring text(const std::string& t) {
    return zt_strings::to_vstring(t);
}

// Each argument's kind, and both of its fields read without a check: the
// field of the other kind is 0 or the empty text.
TEST(DolvArg, KindAndBothFields) {
    const struct {
        const char* name;
        dolv_arg arg;
        bool is_integer;
        std::int32_t integer;
        std::string text;
    } cases[] = {
        {"default", dolv_arg{}, true, 0, ""},
        {"integer 0", create_dolv_arg_entier(0), true, 0, ""},
        {"negative integer", create_dolv_arg_entier(-4), true, -4, ""},
        {"smallest integer", create_dolv_arg_entier(INT_MIN), true, INT_MIN, ""},
        {"largest integer", create_dolv_arg_entier(INT_MAX), true, INT_MAX, ""},
        {"text", create_dolv_arg_chaine(text("a,b:c")), false, 0, "a,b:c"},
        {"empty text", create_dolv_arg_chaine(zt_strings::empty_vstring), false, 0, ""},
        {"longest text", create_dolv_arg_chaine(text(std::string(350, 'x'))), false, 0,
         std::string(350, 'x')},
        {"text holding a NUL", create_dolv_arg_chaine(text(std::string("a\0b", 3))), false, 0,
         std::string("a\0b", 3)},
        {"plain text", create_dolv_arg_chaine(std::string_view("a,b:c")), false, 0, "a,b:c"},
        {"longest plain text", create_dolv_arg_chaine(std::string_view(std::string(350, 'y'))),
         false, 0, std::string(350, 'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_dolv_integer_arg(c.arg), c.is_integer);
        EXPECT_EQ(is_dolv_string_arg(c.arg), !c.is_integer);
        EXPECT_EQ(get_dolv_arg_value_int(c.arg), c.integer);
        EXPECT_EQ(zt_strings::to_string(get_dolv_arg_value_vstring(c.arg)), c.text);
        EXPECT_EQ(get_dolv_arg_value_text(c.arg), c.text);
    }
}

// A plain text of more than 350 characters makes no argument.
TEST(DolvArg, OverlongPlainTextIsRefused) {
    EXPECT_THROW((void)create_dolv_arg_chaine(std::string_view(std::string(351, 'x'))),
                 zt_strings::STRING_TOO_LONG);
}

// An argument holds its text at its own length, not in a 350-character
// record: a program of many commands holds many arguments.
TEST(DolvArg, TheRecordIsSmall) {
    EXPECT_LT(sizeof(dolv_arg), sizeof(zt_strings::vstring) / 4);
}

// Arguments compare whole: an empty text is not the integer 0, and two texts
// are equal exactly when their characters are.
TEST(DolvArg, EqualityIsTheWholeRecord) {
    EXPECT_EQ(create_dolv_arg_entier(0), dolv_arg{});
    EXPECT_NE(create_dolv_arg_chaine(zt_strings::empty_vstring), create_dolv_arg_entier(0));
    EXPECT_EQ(create_dolv_arg_chaine(text("ab")), create_dolv_arg_chaine(text("ab")));
    EXPECT_NE(create_dolv_arg_chaine(text("ab")), create_dolv_arg_chaine(text("ab ")));
    EXPECT_NE(create_dolv_arg_entier(1), create_dolv_arg_entier(-1));
}

}  // namespace

}  // namespace glst_dolv_args_test
