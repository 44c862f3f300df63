/*
 * Checks the gate to standard input and output: its open and close rules, the conversion of
 * written text from Mac Roman to ISO, and the reading of lines without conversion. Tests that use
 * the gate run it in a child process and judge it by the exit code and captured output. The
 * conversion is also tested directly, through its table and through the in-place and copying
 * functions, with one set of cases shared with the gate tests.
 */
#include "system/gest_es_standard.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "containers/predefined.hpp"
#include "system/interface_os.hpp"
#include "system/tests/output_files_test_support.hpp"
#include "system/zt_encapsulation.hpp"

namespace gest_es_standard_test {

namespace {

using namespace output_files_test_support;
namespace gate = gest_es_standard;

// The reset runs inside the child, before the body, so a gate state inherited from the parent
// cannot affect the result. When input is given, it is what the child reads as standard input.
child_result through_gate(const std::function<void()>& body, const std::string* input = nullptr) {
    return run_in_child(
        [&] {
            gate::reset_for_tests();
            body();
        },
        input);
}

// The order of the steps is the test: refused, opened, refused a second opening, closed, refused,
// reopened. The output must hold "open" and "again" but never "lost", so a refused call must not
// write before it raises.
TEST(Gate, RefusesUseBeforeInitialisationAndASecondInitialisation) {
    const child_result r = through_gate([] {
        check(raises<gate::GEST_ES_STANDARD_NOT_INITIALIZED>([] { gate::affiche("lost"); }),
              "affiche before init");
        check(raises<gate::GEST_ES_STANDARD_NOT_INITIALIZED>(
                  [] { gate::affiche(zt_strings::to_vstring("lost")); }),
              "affiche of a vstring before init");
        check(raises<gate::GEST_ES_STANDARD_NOT_INITIALIZED>([] { gate::term_gest_es_standard(); }),
              "term before init");
        zt_strings::vstring v;
        check(raises<gate::GEST_ES_STANDARD_NOT_INITIALIZED>([&] { gate::get_line(v); }),
              "get_line before init");
        gate::init_gest_es_standard();
        check(raises<gate::GEST_ES_STANDARD_BAD_USE_ERROR>([] { gate::init_gest_es_standard(); }),
              "second init");
        gate::affiche("open");
        gate::term_gest_es_standard();
        check(raises<gate::GEST_ES_STANDARD_NOT_INITIALIZED>([] { gate::affiche("lost"); }),
              "affiche after term");
        gate::init_gest_es_standard();  // reopening after a close is allowed
        gate::affiche("again");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "open\nagain\n");
}

// Texts and what the conversion makes of them (without the gate's line end).
struct conversion_case {
    // Labels the case in failure messages, since many of the bytes compared are not printable.
    const char* what;
    std::string in;
    std::string out;
};
// Strings holding a NUL are built with an explicit length, because construction from a plain
// literal would stop at that NUL. In the five-byte case the two bytes before the NUL are
// converted, while the 8E and the carriage return behind it stay as they were.
const conversion_case conversion_cases[] = {
    {"cafe with e acute", "caf\x8E", "caf\xE9"},
    {"carriage return", "a\rb", "a\nb"},
    {"bytes that become other codes or dots", "\xA5\xCA\xE7", "\xBA\x2E\x2E"},
    {"empty text", "", ""},
    {"a NUL at the third position stops the conversion", std::string("\x8E\x8E\0\x8E\r", 5),
     std::string("\xE9\xE9\0\x8E\r", 5)},
    {"a NUL first leaves everything", std::string("\0\x8E", 2), std::string("\0\x8E", 2)},
    {"ASCII unchanged", "Plain ASCII ~ text 0123", "Plain ASCII ~ text 0123"},
};

// The gate adds one line end to each text, so even the empty text gives "\n". Each case gets its
// own child, which keeps its output apart from the others.
TEST(Gate, WritesLinesConvertedFromMacRomanToIso) {
    for (const conversion_case& c : conversion_cases) {
        const child_result r = through_gate([&] {
            gate::init_gest_es_standard();
            gate::affiche(c.in);
        });
        EXPECT_EQ(r.exit_code, 0) << c.what << r.error;
        EXPECT_EQ(r.out, c.out + "\n") << c.what;
    }
    // The overload for a vstring must convert too: D2 and D3 both become a plain double quote, and
    // D0 becomes a hyphen.
    const child_result v = through_gate([] {
        gate::init_gest_es_standard();
        gate::affiche(zt_strings::to_vstring("\xD2quoted\xD3 \xD0"));
    });
    EXPECT_EQ(v.out, "\"quoted\" -\n");
}

// Below 0x80 each byte maps to itself except 0D, which becomes 0A. In the upper half, several of
// the sampled codes map to 2E, a dot.
TEST(Gate, TheTableSendsEachRowWhereItBelongs) {
    namespace enc = zt_encapsulation;
    for (int b = 0; b < 0x80; ++b)
        EXPECT_EQ(enc::ZT_encapsulation_mac_to_iso_table[b], b == 0x0D ? 0x0A : b) << b;
    // A few entries of each upper row, and the last one of it.
    const std::array<std::pair<int, int>, 26> upper = {{
        {0x80, 0xC4}, {0x8E, 0xE9}, {0x8F, 0xE8}, {0x90, 0xEA}, {0x97, 0xF3}, {0x9F, 0xFC},
        {0xA0, 0x2E}, {0xA1, 0xB0}, {0xA5, 0xBA}, {0xAF, 0xD8}, {0xB1, 0xB1}, {0xB4, 0xA5},
        {0xBE, 0xE6}, {0xBF, 0xF8}, {0xC0, 0xBF}, {0xC7, 0xAB}, {0xCB, 0xC0}, {0xCD, 0xD5},
        {0xD0, 0x2D}, {0xD2, 0x22}, {0xD5, 0x27}, {0xD8, 0xFF}, {0xD9, 0x2E}, {0xE0, 0x2E},
        {0xF8, 0x2E}, {0xFF, 0x2E},
    }};
    for (const auto& [in, out] : upper)
        EXPECT_EQ(enc::ZT_encapsulation_mac_to_iso_table[in], out) << std::hex << in;

    // The function gets no length and stops at the first NUL. Comparing four bytes shows that the
    // 8E behind it is left alone.
    char text[] = "\x8E\r\0\x8E";
    enc::ZT_encapsulation_string_mac_to_iso(text);
    EXPECT_EQ(std::string(text, 4), std::string("\xE9\n\0\x8E", 4));
}

TEST(Gate, ConversionOfATextInPlaceAndIntoACopy) {
    for (const conversion_case& c : conversion_cases) {
        std::string in_place = c.in;
        interface_os::mac_str_to_iso_str(in_place);
        EXPECT_EQ(in_place, c.out) << "in place: " << c.what;

        const std::string source = c.in;
        // Passing a string_view selects the overload that returns a new string; the one used above
        // changes its argument.
        EXPECT_EQ(interface_os::mac_str_to_iso_str(std::string_view(source)), c.out)
            << "copy: " << c.what;
        EXPECT_EQ(source, c.in) << "copy leaves its text: " << c.what;
    }
    // A text that begins inside a larger buffer is converted whole, up to
    // its own end and not beyond.
    const std::string buffer = "\x8E\x8E\x8E\x8E" "caf\x8E\r" "\x8E";
    // The view covers "caf", 8E and the carriage return, with an 8E on either side that must not
    // appear in the result. The literal is written in pieces because "caf" consists of hexadecimal
    // digits and would otherwise be taken into the escape before it.
    EXPECT_EQ(interface_os::mac_str_to_iso_str(std::string_view(buffer).substr(4, 5)), "caf\xE9\n");
}

// The first line has 12 characters and the buffer 10, so the first call returns ten and the next
// one returns "kl". A last line without a line end is still delivered; END_ERROR comes only when
// nothing is left.
TEST(Gate, ReadsLinesUnconvertedAndLeavesWhatDoesNotFit) {
    const std::string input = "abcdefghijkl\n\x8E\r\nlast";
    const child_result r = through_gate(
        [] {
            gate::init_gest_es_standard();
            std::array<char, 10> buffer{};
            // Starts at a value that no expected result has, so a call that failed to set it would
            // be noticed.
            std::int32_t last = -1;
            gate::get_line(buffer, last);
            check(last == 10 && std::string(buffer.data(), 10) == "abcdefghij", "full buffer");
            gate::get_line(buffer, last);
            check(last == 2 && std::string(buffer.data(), 2) == "kl", "rest of the line");
            zt_strings::vstring v;
            gate::get_line(v);
            check(zt_strings::to_string(v) == "\x8E\r", "not converted");
            gate::get_line(v);
            check(zt_strings::to_string(v) == "last", "last line without line end");
            check(raises<predefined::END_ERROR>([&] { gate::get_line(buffer, last); }),
                  "end of input");
        },
        &input);
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "");
}

}  // namespace

}  // namespace gest_es_standard_test
