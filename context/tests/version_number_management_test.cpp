/*
 * Checks how three-number versions are built, printed, ordered and parsed. Cases that should
 * succeed call the functions directly and compare values. Refusals run through run_in_child, whose
 * result gives an exit code, an error text and the output, so a test can also require a trace or
 * its absence. Parsing borrows slots from the text-file reader, so several tests also count the
 * free slots or use them all up.
 */
#include "context/version_number_management.hpp"

#include <gtest/gtest.h>

#include <string>

#include "system/tests/output_files_test_support.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"

namespace version_number_management_test {

namespace {

namespace vnm = version_number_management;
using namespace output_files_test_support;
using vnm::version_descriptor;

// Has to match the text traced by string_to_version_descriptor, plus the newline that ends the
// line; the refusal test compares the whole output with it.
constexpr const char* no_digit_trace =
    "STRING_TO_VERSION_DESCRIPTOR : a version must have at least one digit\n";

TEST(Versions, BuildRefusesOnlyTheNullVersion) {
    // One number other than 0 is enough, whichever place it stands in.
    EXPECT_EQ(vnm::build_version(0, 0, 1), (version_descriptor{0, 0, 1}));
    EXPECT_EQ(vnm::build_version(2, 2, 0), (version_descriptor{2, 2, 0}));
    const version_descriptor v = vnm::build_version(1, 4, 15);
    EXPECT_EQ(vnm::get_version_d1(v), 1);
    EXPECT_EQ(vnm::get_version_d2(v), 4);
    EXPECT_EQ(vnm::get_version_d3(v), 15);
    // Refused without a trace line.
    const child_result r = run_in_child([] {
        check(raises<vnm::VERSION_MANAGEMENT_ERROR>([] { (void)vnm::build_version(0, 0, 0); }),
              "0.0.0 refused");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "");
}

TEST(Versions, ImagesJoinTheNumbersWithPoints) {
    // The last case takes both ends of the 32-bit range. The lowest value is written as a
    // subtraction because the literal 2147483648 does not fit a 32-bit int.
    const struct {
        version_descriptor v;
        const char* image;
    } cases[] = {
        {{2, 2, 0}, "2.2.0"},
        {{1, 4, 15}, "1.4.15"},
        {vnm::empty_version, "0.0.0"},
        // A negative number (only build_version can make one) keeps its sign.
        {{-1, 2, -30}, "-1.2.-30"},
        {{2147483647, 0, -2147483647 - 1}, "2147483647.0.-2147483648"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vnm::version_descriptor_to_string(c.v), c.image);
        EXPECT_EQ(vnm::version_descriptor_to_vstring(c.v), zt_strings::to_vstring(c.image));
    }
}

TEST(Versions, OrderIsLexicographicOnTheNumbers) {
    const version_descriptor a{1, 4, 5}, b{1, 4, 10}, c{1, 10, 0}, d{1, 9, 9}, e{2, 0, 0};
    EXPECT_TRUE(a < b);  // numbers, not texts
    EXPECT_FALSE(b < a);
    // Decided on the second number, 10 against 9; the third numbers, 0 and 9, are not reached.
    EXPECT_TRUE(c > d);
    EXPECT_TRUE(e >= e);
    EXPECT_FALSE(e > e);
    EXPECT_TRUE(e <= e);
    EXPECT_TRUE(d <= c);
    EXPECT_FALSE(c <= d);
    EXPECT_TRUE((version_descriptor{0, 0, 1}) > vnm::empty_version);
}

TEST(Versions, TextsAreReadWordByWord) {
    // The count at the end expects the whole table to be free, so slots taken earlier in this
    // process must not weigh on it.
    utilitaires_pour_fichiers_texte::reset_for_tests();
    // Empty pieces between points are not words: in ".3.4" the first word is 3, and in "2..7" the
    // second is 7. A later word that is negative or too large for 32 bits counts as 0, as in
    // "2.-1.4" and "1.99999999999". Zero versions are accepted here although build_version refuses
    // them.
    const struct {
        const char* text;
        version_descriptor v;
    } cases[] = {
        {"3", {3, 0, 0}},
        {"2.1", {2, 1, 0}},
        {"2.x.7", {2, 0, 7}},
        {"1.4.5.9", {1, 4, 5}},
        {"0", {0, 0, 0}},
        {"0.0.0", {0, 0, 0}},
        {"07.1", {7, 1, 0}},
        {"2.-1.4", {2, 0, 4}},
        {".3.4", {3, 4, 0}},
        {"2..7", {2, 7, 0}},
        {" 5 .6", {5, 6, 0}},
        {"4.5.", {4, 5, 0}},
        {"1.99999999999", {1, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vnm::string_to_version_descriptor(std::string_view(c.text)), c.v) << c.text;
        EXPECT_EQ(vnm::string_to_version_descriptor(zt_strings::to_vstring(c.text)), c.v) << c.text;
    }
    // The descriptor keeps numbers only, so the leading zero of "07" is lost in the image.
    EXPECT_EQ(vnm::version_descriptor_to_string(vnm::string_to_version_descriptor("07.1")),
              "7.1.0");
    EXPECT_EQ(vnm::string_to_version_descriptor("2"), vnm::build_version(2, 0, 0));
    // Every parse above borrowed a slot; a full count shows that each one came back.
    EXPECT_EQ(utilitaires_pour_fichiers_texte::nb_places_libres(),
              utilitaires_pour_fichiers_texte::nb_max_fichiers);
    // One character over the limit of 350: the conversion to vstring fails before any parsing
    // starts.
    EXPECT_THROW((void)vnm::string_to_version_descriptor(std::string(351, '1')),
                 zt_strings::STRING_TOO_LONG);
}

TEST(Versions, AnUnreadableFirstWordIsTracedAndRefusedAndFreesItsSlot) {
    // Covers no word at all ("" and "..."), words that are not numbers as a whole ("1x"), a
    // negative number and one too large for 32 bits.
    for (const char* bad : {"", "x.1", "-1.2", "...", "a", "1x.2", "99999999999"}) {
        const child_result r = run_in_child([&] {
            // More refusals than the reader has slots: each gives its slot back.
            for (int i = 0; i < 2 * utilitaires_pour_fichiers_texte::nb_max_fichiers; ++i)
                check(raises<vnm::VERSION_MANAGEMENT_ERROR>(
                          [&] { (void)vnm::string_to_version_descriptor(std::string_view(bad)); }),
                      std::string("refused: ") + bad);
            check(utilitaires_pour_fichiers_texte::nb_places_libres() ==
                      utilitaires_pour_fichiers_texte::nb_max_fichiers,
                  "every slot free");
        });
        EXPECT_EQ(r.exit_code, 0) << bad << " " << r.error;
        // One trace line per refusal and nothing else, hence the same line repeated as often as
        // the loop in the child ran.
        std::string expected;
        for (int i = 0; i < 2 * utilitaires_pour_fichiers_texte::nb_max_fichiers; ++i)
            expected += no_digit_trace;
        EXPECT_EQ(r.out, expected) << bad;
    }
}

TEST(Versions, NoFreeReaderSlotIsTheReadersFailure) {
    const child_result r = run_in_child([] {
        // Opens files without closing them until the table is full, so the parse below finds no
        // slot to borrow.
        for (int i = 0; i < utilitaires_pour_fichiers_texte::nb_max_fichiers; ++i)
            (void)utilitaires_pour_fichiers_texte::ouvrir_fichier(file_links::empty_file_link,
                                                                  true);
        // Borrowing comes before the first word is read, so a valid text such as "1.2" fails too,
        // and with the reader's exception, not VERSION_MANAGEMENT_ERROR.
        check(raises<utilitaires_pour_fichiers_texte::GESTION_FIC_CONF_ERROR>(
                  [] { (void)vnm::string_to_version_descriptor("1.2"); }),
              "the reader's own failure");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

}  // namespace

}  // namespace version_number_management_test
