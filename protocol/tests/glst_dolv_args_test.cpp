#include "protocol/glst_dolv_args.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>
#include <vector>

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

// The arguments appended one at a time to an empty list.
argument_list appended_one_by_one(const std::vector<argument_view>& given) {
    argument_list l;
    for (const argument_view& a : given) {
        if (a.is_integer)
            append_integer(l, a.integer_value);
        else
            append_text(l, a.text_value);
    }
    return l;
}

// Integers of every width the block holds (in the word, in the word and a
// byte, in four bytes after it, each at both ends of its range and of
// either sign) and texts between them read back as they were given, by
// position and in order, whether the list was made at once or appended to
// one argument at a time.
TEST(ArgumentList, EveryIntegerWidthAndTextReadsBack) {
    const std::int32_t integers[] = {0,        -1,       1,        16383,   -16383,   -16384,
                                     16384,    -16385,   4145151,  -4145151, -4145152, 4145152,
                                     -4145153, 70000,    -250000,  INT_MAX, INT_MIN,  INT_MIN + 1};
    std::vector<argument_view> given;
    std::vector<std::string> texts;
    texts.reserve(std::size(integers));
    for (const std::int32_t v : integers) {
        given.push_back({true, v, {}});
        texts.push_back(std::string(static_cast<std::size_t>(texts.size() * 7 % 351), 't'));
        given.push_back({false, 0, texts.back()});
    }
    argument_list made = make_argument_list(given);
    argument_list appended = appended_one_by_one(given);
    for (const argument_list l : {made, appended}) {
        ASSERT_EQ(argument_count(l), static_cast<std::int32_t>(given.size()));
        std::size_t k = 0;
        for_each_argument(l, [&](const argument_view& a) {
            EXPECT_EQ(a.is_integer, given[k].is_integer) << k;
            EXPECT_EQ(a.integer_value, given[k].integer_value) << k;
            EXPECT_EQ(a.text_value, given[k].text_value) << k;
            const argument_view n = nth_argument(l, static_cast<std::int32_t>(k + 1));
            EXPECT_EQ(n.integer_value, given[k].integer_value) << k;
            EXPECT_EQ(n.text_value, given[k].text_value) << k;
            ++k;
        });
    }
    argument_list copy = copy_argument_list(made);
    EXPECT_EQ(nth_argument(copy, 33).integer_value, INT_MIN);
    EXPECT_EQ(block_bytes(copy), block_bytes(made));
    erase_argument_list(copy);
    erase_argument_list(made);
    erase_argument_list(appended);
}

// A list whose arguments take more than 254 bytes (its length no longer
// fits the short header) reads back whole, made at once or grown past that
// length one argument at a time; small lists take small blocks.
TEST(ArgumentList, LongListsAndSmallBlocks) {
    const std::string text(350, 'x');
    std::vector<argument_view> given(200, argument_view{false, 0, text});
    // Past the short header by one argument, at once and one by one.
    for (const std::size_t n : {std::size_t{1}, std::size_t{2}}) {
        const std::vector<argument_view> around(n, argument_view{false, 0, std::string_view(text).substr(0, 200)});
        for (argument_list l : {make_argument_list(around), appended_one_by_one(around)}) {
            EXPECT_EQ(argument_count(l), static_cast<std::int32_t>(n));
            EXPECT_EQ(nth_argument(l, static_cast<std::int32_t>(n)).text_value.size(), 200u);
            erase_argument_list(l);
        }
    }
    given.push_back({true, -7, {}});
    argument_list made = make_argument_list(given);
    argument_list appended = appended_one_by_one(given);
    for (const argument_list l : {made, appended}) {
        EXPECT_EQ(argument_count(l), 201);
        EXPECT_EQ(nth_argument(l, 200).text_value, text);
        EXPECT_EQ(nth_argument(l, 201).integer_value, -7);
        EXPECT_GT(block_bytes(l), 200u * 352u);
    }
    erase_argument_list(made);
    erase_argument_list(appended);
    // A model's position command: three small integers in one 8-byte block.
    const argument_view position[] = {{true, 12, {}}, {true, 400, {}}, {true, -30, {}}};
    argument_list small = make_argument_list(position);
    EXPECT_EQ(block_bytes(small), 8u);
    erase_argument_list(small);
}

}  // namespace

}  // namespace glst_dolv_args_test
