/*
 * Checks the text conversions of types_predefinis in both directions: 32-bit integers to and from
 * decimal text, and the four languages to and from their names. Values that convert are compared
 * directly, while a text that cannot be read must raise CONSTRAINT_ERROR rather than yield a
 * default.
 */
#include "containers/types_predefinis.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "containers/predefined.hpp"

namespace types_predefinis_test {

using types_predefinis::languages;

TEST(TypesPredefinis, IntToString) {
    // INT_MIN is the hard row: its magnitude 2147483648 does not fit a 32-bit int, so a conversion
    // that negates first and then prints digits would overflow.
    const struct {
        std::int32_t value;
        const char* text;
    } cases[] = {{0, "0"}, {7, "7"}, {-7, "-7"}, {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"}, {1000, "1000"}};
    for (const auto& c : cases) EXPECT_EQ(types_predefinis::int_to_string(c.value), c.text);
}

TEST(TypesPredefinis, LanguageImagesArePositions) {
    EXPECT_EQ(static_cast<int>(languages::FRENCH), 0);
    EXPECT_EQ(static_cast<int>(languages::GERMAN), 3);
    EXPECT_EQ(types_predefinis::image(languages::SPANISH), "SPANISH");
    EXPECT_EQ(types_predefinis::image(languages::ENGLISH), "ENGLISH");
}

TEST(TypesPredefinis, LanguageReadBack) {
    EXPECT_EQ(types_predefinis::to_languages("french"), languages::FRENCH);
    EXPECT_EQ(types_predefinis::to_languages("  eNgLiSh "), languages::ENGLISH);
    EXPECT_EQ(types_predefinis::to_languages("GERMAN"), languages::GERMAN);
    // Case and surrounding blanks are forgiven, but a tab is not a blank, and a name must match
    // whole: neither an extra letter nor an inner blank passes.
    for (const char* bad : {"", "   ", "FRENCHX", "FREN CH", "\tFRENCH", "FRANCAIS"})
        EXPECT_THROW((void)types_predefinis::to_languages(bad), predefined::CONSTRAINT_ERROR) << bad;
}

TEST(TypesPredefinis, ImageOfAByteThatIsNoLanguageIsEmpty) {
    // A byte read from outside may hold any value: its image must not read
    // past the four names.
    for (const int byte : {4, 5, 127, 255})
        EXPECT_EQ(types_predefinis::image(static_cast<languages>(byte)), "") << byte;
}

TEST(TypesPredefinis, IntegerValueReadsDecimalTexts) {
    // Leading zeros, one sign and outer blanks are accepted. The last two rows of the second line
    // and their neighbours 2147483648 and -2147483649 below pin both range ends.
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {{"0", 0},   {"07", 7},         {"  42 ", 42},           {"-1", -1},
                 {"+3", 3},  {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"000", 0}};
    for (const auto& c : cases) EXPECT_EQ(types_predefinis::integer_value(c.text), c.value) << c.text;
    for (const char* bad : {"", " ", "-", "+", "1 2", "x", "1x", "2147483648", "-2147483649",
                            "99999999999999999999", "\t1", "1.0", "--1"})
        EXPECT_THROW((void)types_predefinis::integer_value(bad), predefined::CONSTRAINT_ERROR) << bad;
}

}  // namespace types_predefinis_test
