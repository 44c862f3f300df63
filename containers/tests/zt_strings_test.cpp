/*
 * Checks the fixed-capacity text record vstring, which holds up to 350 characters, from conversion
 * through joining, extraction, search and ordering to line input and output. The table-driven
 * tests run an operation inside failure_of, which turns a raised error into its name, and compare
 * a successful result with a record built by V. Equality covers the length and the bytes behind
 * the text, so that comparison also proves the tail was cleared. The file tests hand text_file a
 * raw descriptor and close it themselves. Calls of get and put without a file run in forked
 * children, whose exit status carries the verdict.
 */
#include "containers/zt_strings.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <functional>
#include <string>
#include <vector>

#include "containers/predefined.hpp"

namespace zt_strings_test {

using namespace zt_strings;

namespace {

// The expected names keep the inner namespace part, although the tests write the exception types
// without it. The case tables hold references to these strings, so the strings must outlive the
// tables, which namespace scope ensures.
const std::string kStringTooLong = "ZT_STRINGS.INTERNAL_ZT_STRINGS.STRING_TOO_LONG";
const std::string kVstringTooLong = "ZT_STRINGS.INTERNAL_ZT_STRINGS.VSTRING_TOO_LONG";
const std::string kIndexError = "ZT_STRINGS.INTERNAL_ZT_STRINGS.VSTRING_INDEX_ERROR";
const std::string kArgumentError = "ZT_STRINGS.INTERNAL_ZT_STRINGS.VSTRING_ARGUMENT_ERROR";
// A bare name without a prefix. The tests expect it for negative counts, a null C string, a
// position below 1 when there is something to take, and a substitution whose result passes 350
// characters.
const std::string kRange = "CONSTRAINT_ERROR";
const std::string kNone = "none";

// The traced name of what f raises, "none" when it returns.
template <class F>
std::string failure_of(F&& f) {
    // Only errors derived from zt_error::error become a name, CONSTRAINT_ERROR and END_ERROR among
    // them. An exception of another type leaves this function and makes GoogleTest fail the test,
    // so it cannot be mistaken for an expected failure.
    try {
        f();
        return kNone;
    } catch (const zt_error::error& e) {
        return e.name();
    }
}

// A text of n characters in which every position differs from its
// neighbours, so that a shifted copy shows.
std::string text_of(std::size_t n, char first = 'a') {
    std::string s(n, ' ');
    // The letters repeat with period 26: starting from 'a', index 25 is 'z' and index 26 is 'a'
    // again. A copy shifted by a multiple of 26 would therefore look right wherever the two texts
    // overlap.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 26);
    return s;
}

// Raises STRING_TOO_LONG itself above 350 characters. Inside failure_of such a failure would be
// credited to the operation under test, so operands passed through V have to fit.
vstring V(std::string_view s) { return to_vstring(s); }

bool tail_is_nul(const vstring& v) {
    // Starts at the length, so the text itself is not looked at. A full vstring has no tail: the
    // loop runs zero times and the answer is true.
    for (std::int32_t i = v.length; i < vstring_size; ++i)
        if (v.characters[i] != '\0') return false;
    return true;
}

// A vstring whose characters beyond its length are not NUL: what an
// operation that forgets to clear its tail would leave behind.
vstring dirty(std::string_view text) {
    // Fills the whole array first and then lays the text over its front, so "abc" becomes those
    // three letters, 347 '#' and length 3. The text must fit the array, since nothing here checks
    // its size.
    vstring v;
    std::memset(v.characters, '#', sizeof v.characters);
    std::memcpy(v.characters, text.data(), text.size());
    v.length = static_cast<std::int32_t>(text.size());
    return v;
}

}  // namespace

// ---- the record ---------------------------------------------------------------------

TEST(ZtStrings, RecordNamesAndEmptyValue) {
    // Both spellings must name one type, or a record made through one namespace would not be
    // accepted by functions declared in the other.
    static_assert(std::is_same_v<zt_strings::vstring, zt_strings::internal_zt_strings::vstring>);
    static_assert(zt_strings::vstring_size == 350 && zt_strings::internal_zt_strings::vstring_size == 350);
    static_assert(std::is_trivially_copyable_v<vstring>);
    // A const object without an initializer compiles only when the type supplies its own defaults.
    // The next checks fix those defaults as length 0 and NUL characters, the same record as both
    // empty_vstring constants.
    const vstring declared;
    EXPECT_EQ(declared.length, 0);
    EXPECT_TRUE(tail_is_nul(declared));
    EXPECT_EQ(declared, zt_strings::empty_vstring);
    EXPECT_EQ(declared, zt_strings::internal_zt_strings::empty_vstring);
    EXPECT_EQ(V(""), empty_vstring);
    EXPECT_EQ(STRING_TOO_LONG().name(), kStringTooLong);
    EXPECT_EQ(VSTRING_TOO_LONG().name(), kVstringTooLong);
    EXPECT_EQ(VSTRING_INDEX_ERROR().name(), kIndexError);
    EXPECT_EQ(VSTRING_ARGUMENT_ERROR().name(), kArgumentError);
}

TEST(ZtStrings, EqualityIsTheWholeRecord) {
    EXPECT_EQ(V("abc"), V("abc"));
    EXPECT_NE(V("abc"), V("abd"));
    EXPECT_NE(V("abc"), V("abc "));
    // Both records consist of NUL bytes only, so nothing but the length, 0 against 1, tells them
    // apart. A comparison of the characters alone would call them equal.
    EXPECT_NE(V(""), V(std::string_view("\0", 1)));  // a NUL character is a character
    // Same text, different bytes behind it: not equal, which is why every
    // operation must clear the tail.
    EXPECT_NE(dirty("abc"), V("abc"));
}

// ---- conversions ---------------------------------------------------------------------

TEST(ZtStrings, ToVstringBoundsAndForms) {
    // The limit lies between 350, which fills the record exactly, and 351, which is refused
    // instead of being cut.
    const struct {
        std::size_t size;
        const std::string& failure;
    } cases[] = {{0, kNone}, {1, kNone}, {349, kNone}, {350, kNone}, {351, kStringTooLong}, {1000, kStringTooLong}};
    for (const auto& c : cases) {
        const std::string text = text_of(c.size);
        vstring got;
        EXPECT_EQ(failure_of([&] { got = to_vstring(text); }), c.failure) << c.size;
        // After a failure got still holds its default value, so the checks on length, text and
        // tail apply only to the rows that convert.
        if (c.failure != kNone) continue;
        EXPECT_EQ(got.length, static_cast<std::int32_t>(c.size));
        EXPECT_EQ(to_string(got), text);
        EXPECT_TRUE(tail_is_nul(got));
    }
    // The single-character form with a byte above 127. Where char is signed this value is
    // negative, and it must still be stored unchanged and read back as the same byte.
    const vstring one = to_vstring('\xE9');
    EXPECT_EQ(one.length, 1);
    EXPECT_EQ(to_string(one), "\xE9");
    EXPECT_TRUE(tail_is_nul(one));
}

TEST(ZtStrings, CstringToVstring) {
    // Bounded buffers: the text ends at the first NUL or at the buffer's end.
    std::string full(400, 'q');
    // Buffers with an inner NUL are built with an explicit size, because constructing a
    // std::string from a bare literal stops at the first NUL. The limit applies to the text and
    // not to the buffer: 350 characters plus a NUL in a capacity of 351 pass, whereas 351
    // characters fail with or without a NUL after them.
    const struct {
        const char* label;
        std::string buffer;
        std::size_t capacity;
        std::string text;
        const std::string& failure;
    } cases[] = {
        {"nul inside", std::string("ab\0cd", 5), 5, "ab", kNone},
        {"nul first", std::string("\0ab", 3), 3, "", kNone},
        {"no nul", "abc", 3, "abc", kNone},
        {"capacity 0", "abc", 0, "", kNone},
        {"350 then nul", std::string(350, 'q') + '\0', 351, std::string(350, 'q'), kNone},
        {"350 without nul", std::string(350, 'q'), 350, std::string(350, 'q'), kNone},
        {"351 without nul", full, 351, "", kStringTooLong},
        {"nul at 351", std::string(351, 'q') + '\0', 352, "", kStringTooLong},
    };
    for (const auto& c : cases) {
        vstring got;
        EXPECT_EQ(failure_of([&] { got = cstring_to_vstring(c.buffer.data(), c.capacity); }), c.failure) << c.label;
        if (c.failure == kNone) {
            EXPECT_EQ(got, V(c.text)) << c.label;
        }
    }
    // The form without a capacity relies on the terminating NUL to find the end, so it is given
    // only literals and c_str() results.
    EXPECT_EQ(cstring_to_vstring("hello"), V("hello"));
    EXPECT_EQ(cstring_to_vstring(""), empty_vstring);
    EXPECT_EQ(cstring_to_vstring((std::string(350, 'z') + '\0').c_str()), V(std::string(350, 'z')));
    EXPECT_EQ(failure_of([&] { (void)cstring_to_vstring(full.c_str()); }), kStringTooLong);
    // A null pointer is refused by both forms with CONSTRAINT_ERROR, also when a capacity comes
    // with it, and is not read as an empty text.
    EXPECT_EQ(failure_of([] { (void)cstring_to_vstring(nullptr); }), kRange);
    EXPECT_EQ(failure_of([] { (void)cstring_to_vstring(nullptr, 4); }), kRange);
}

TEST(ZtStrings, PlainStringsOutAndErase) {
    for (const std::string& text : {std::string(), std::string("a"), std::string("a b\tc"), text_of(350)}) {
        const vstring v = V(text);
        EXPECT_EQ(to_string(v), text);
        EXPECT_EQ(length(v), static_cast<std::int32_t>(text.size()));
        // The returned string counts its terminator as a character: "a" comes back with size 2,
        // and a full vstring with size 351. Code that needs the plain text has to use to_string or
        // drop the last character.
        const std::string c = vstring_to_cstring(v);
        ASSERT_EQ(c.size(), text.size() + 1);
        EXPECT_EQ(c.substr(0, text.size()), text);
        EXPECT_EQ(c.back(), '\0');
        // erase works in place, so it gets a copy. Comparing with empty_vstring demands that the
        // old characters are wiped too, not just that the length is set to 0.
        vstring e = v;
        erase(e);
        EXPECT_EQ(e, empty_vstring);
    }
}

// ---- concatenation -------------------------------------------------------------------

TEST(ZtStrings, ConcatenationBounds) {
    // The sum of the lengths decides: 200 + 150 = 350 fits and 200 + 151 = 351 does not. Both
    // operands are within 350 in each row, so a failure can come only from joining them. An empty
    // operand takes no room, hence 0 + 350 passes.
    const struct {
        std::size_t left, right;
        const std::string& failure;
    } cases[] = {{200, 150, kNone},        {200, 151, kVstringTooLong}, {0, 0, kNone},
                 {0, 350, kNone},          {350, 0, kNone},             {350, 1, kVstringTooLong},
                 {1, 350, kVstringTooLong}, {175, 175, kNone},          {350, 350, kVstringTooLong}};
    for (const auto& c : cases) {
        // Lower-case letters on the left and capitals on the right make swapped operands visible
        // as well as a wrong joining point.
        const std::string a = text_of(c.left, 'a'), b = text_of(c.right, 'A');
        vstring got;
        EXPECT_EQ(failure_of([&] { got = V(a) & V(b); }), c.failure) << c.left << "+" << c.right;
        if (c.failure == kNone) {
            EXPECT_EQ(got, V(a + b)) << c.left << "+" << c.right;
            EXPECT_EQ(got.length, static_cast<std::int32_t>(c.left + c.right));
        }
    }
}

TEST(ZtStrings, EveryConcatenationForm) {
    // Each form of the operator, checked on a text that fits, on a result one
    // character too long, and with a plain operand of 351 characters next to
    // the empty vstring (the conversion fails first, before the length test).
    using form = std::function<std::string(const std::string&, const std::string&)>;
    // The two flags mark the operands that reach the form as plain strings. Only those can show
    // how the form treats 351 characters, because an operand wrapped in V would already fail in V.
    // The concat_string forms return a std::string, yet they keep the same limit of 350.
    const struct {
        const char* label;
        form op;
        bool left_plain, right_plain;
    } forms[] = {
        {"v&v", [](auto& a, auto& b) { return to_string(V(a) & V(b)); }, false, false},
        {"v&s", [](auto& a, auto& b) { return to_string(V(a) & b); }, false, true},
        {"s&v", [](auto& a, auto& b) { return to_string(a & V(b)); }, true, false},
        {"concat v,v", [](auto& a, auto& b) { return to_string(concat(V(a), V(b))); }, false, false},
        {"concat v,s", [](auto& a, auto& b) { return to_string(concat(V(a), b)); }, false, true},
        {"concat s,v", [](auto& a, auto& b) { return to_string(concat(a, V(b))); }, true, false},
        {"concat s,s", [](auto& a, auto& b) { return to_string(concat(a, b)); }, true, true},
        {"concat_string v,s", [](auto& a, auto& b) { return concat_string(V(a), b); }, false, true},
        {"concat_string s,v", [](auto& a, auto& b) { return concat_string(a, V(b)); }, true, false},
    };
    for (const auto& f : forms) {
        EXPECT_EQ(f.op("ab", "cd"), "abcd") << f.label;
        EXPECT_EQ(f.op("", "cd"), "cd") << f.label;
        EXPECT_EQ(f.op("ab", ""), "ab") << f.label;
        EXPECT_EQ(f.op(text_of(349), "z"), text_of(349) + "z") << f.label;
        // 300 + 51 = 351, with each operand short enough by itself, so the failure has to be the
        // one for the result.
        EXPECT_EQ(failure_of([&] { (void)f.op(text_of(300), text_of(51)); }), kVstringTooLong) << f.label;
        if (f.right_plain) {
            EXPECT_EQ(failure_of([&] { (void)f.op("", text_of(351)); }), kStringTooLong) << f.label;
            // Here two limits are broken at once: the plain operand is over 350 and so is the sum.
            // STRING_TOO_LONG must win, which means the operand is converted before the lengths
            // are added.
            EXPECT_EQ(failure_of([&] { (void)f.op(text_of(350), text_of(351)); }), kStringTooLong) << f.label;
        }
        if (f.left_plain) {
            EXPECT_EQ(failure_of([&] { (void)f.op(text_of(351), ""); }), kStringTooLong) << f.label;
            EXPECT_EQ(failure_of([&] { (void)f.op(text_of(351), text_of(350)); }), kStringTooLong) << f.label;
        }
    }
    // Character operands.
    EXPECT_EQ(V("ab") & 'c', V("abc"));
    // With a character on the left the text has to move up by one place, so the order of the
    // result is checked along with its content.
    EXPECT_EQ('c' & V("ab"), V("cab"));
    EXPECT_EQ(concat(V("ab"), 'c'), V("abc"));
    EXPECT_EQ(concat('c', V("ab")), V("cab"));
    EXPECT_EQ(concat('x', 'y'), V("xy"));
    EXPECT_EQ(concat('x', "yz"), V("xyz"));
    EXPECT_EQ(concat("xy", 'z'), V("xyz"));
    EXPECT_EQ(empty_vstring & 'q', V("q"));
    EXPECT_EQ(V(text_of(349)) & 'q', V(text_of(349) + "q"));
    EXPECT_EQ(failure_of([] { (void)(V(text_of(350)) & 'q'); }), kVstringTooLong);
    EXPECT_EQ(failure_of([] { (void)('q' & V(text_of(350))); }), kVstringTooLong);
    // A plain text of 350 is valid by itself and fails only once the character is added, while 351
    // below already fails in conversion. The two calls thus give different errors although both
    // results are too long.
    EXPECT_EQ(failure_of([] { (void)concat('q', text_of(350)); }), kVstringTooLong);
    EXPECT_EQ(failure_of([] { (void)concat(text_of(350), 'q'); }), kVstringTooLong);
    EXPECT_EQ(failure_of([] { (void)concat('q', text_of(351)); }), kStringTooLong);
    EXPECT_EQ(failure_of([] { (void)concat(text_of(351), 'q'); }), kStringTooLong);
}

// ---- extraction ----------------------------------------------------------------------

TEST(ZtStrings, Extractions) {
    // Taking 2 characters from the left must give 'a', 'b' and then NULs. An operation that copied
    // the whole record and only shortened the length would leave "cde" and '#' behind, and the
    // comparison with V would expose it.
    const vstring abcde = dirty("abcde");  // a source with bytes behind its text
    const vstring empty;
    const vstring full = V(text_of(350));
    // For substr(p, n) the last position is p + n - 1, and it may not pass the length. With length
    // 5, (6, 0) ends at 5 and gives the empty text, while (7, 0) ends at 6 and is an index error.
    // An end that is too far is reported before a start that is too small: (0, 7) gives the index
    // error and (0, 1) gives CONSTRAINT_ERROR. With n = 0 a start below 1 is accepted.
    const struct {
        const char* label;
        std::function<vstring()> op;
        std::string text;
        const std::string& failure;
    } cases[] = {
        {"left 0", [&] { return left(abcde, 0); }, "", kNone},
        {"left 2", [&] { return left(abcde, 2); }, "ab", kNone},
        {"left length", [&] { return left(abcde, 5); }, "abcde", kNone},
        {"left length+1", [&] { return left(abcde, 6); }, "", kIndexError},
        {"left -1", [&] { return left(abcde, -1); }, "", kRange},
        {"left empty 0", [&] { return left(empty, 0); }, "", kNone},
        {"left empty 1", [&] { return left(empty, 1); }, "", kIndexError},
        {"left full 350", [&] { return left(full, 350); }, text_of(350), kNone},
        {"right 0", [&] { return right(abcde, 0); }, "", kNone},
        {"right 2", [&] { return right(abcde, 2); }, "de", kNone},
        {"right length", [&] { return right(abcde, 5); }, "abcde", kNone},
        {"right length+1", [&] { return right(abcde, 6); }, "", kIndexError},
        {"right -1", [&] { return right(abcde, -1); }, "", kRange},
        {"right full 1", [&] { return right(full, 1); }, text_of(350).substr(349), kNone},
        {"substr 0,0", [&] { return substr(abcde, 0, 0); }, "", kNone},
        {"substr 0,1", [&] { return substr(abcde, 0, 1); }, "", kRange},
        {"substr -3,0", [&] { return substr(abcde, -3, 0); }, "", kNone},
        {"substr 2,3", [&] { return substr(abcde, 2, 3); }, "bcd", kNone},
        {"substr 1,length", [&] { return substr(abcde, 1, 5); }, "abcde", kNone},
        {"substr 1,length+1", [&] { return substr(abcde, 1, 6); }, "", kIndexError},
        {"substr 5,1", [&] { return substr(abcde, 5, 1); }, "e", kNone},
        {"substr 6,1", [&] { return substr(abcde, 6, 1); }, "", kIndexError},
        {"substr length+1,0", [&] { return substr(abcde, 6, 0); }, "", kNone},
        {"substr length+2,0", [&] { return substr(abcde, 7, 0); }, "", kIndexError},
        {"substr 2,-1", [&] { return substr(abcde, 2, -1); }, "", kRange},
        {"substr 0,6 (too far first)", [&] { return substr(abcde, 0, 7); }, "", kIndexError},
        {"substr huge", [&] { return substr(abcde, 2147483647, 2147483647); }, "", kIndexError},
        {"substr empty 1,0", [&] { return substr(empty, 1, 0); }, "", kNone},
        {"substr full 100,251", [&] { return substr(full, 100, 251); }, text_of(350).substr(99), kNone},
        {"substr full 100,252", [&] { return substr(full, 100, 252); }, "", kIndexError},
    };
    for (const auto& c : cases) {
        vstring got;
        EXPECT_EQ(failure_of([&] { got = c.op(); }), c.failure) << c.label;
        if (c.failure == kNone) {  // also checks the NUL tail
            EXPECT_EQ(got, V(c.text)) << c.label;
        }
    }
}

TEST(ZtStrings, CharacterExtractions) {
    const vstring abcde = V("abcde");
    const vstring empty;
    // The count must be 1, although it is a parameter. A negative count is CONSTRAINT_ERROR, and 0
    // or 2 is the argument error, even on an empty source or past the end: (6, 2) on five
    // characters reports the argument and (6, 1) the index. A start below 1 with count 1 is
    // CONSTRAINT_ERROR.
    const struct {
        const char* label;
        std::function<char()> op;
        // The rows that fail carry 0 here as a filler, which is not compared because the loop
        // looks at it only after a success.
        char expected;
        const std::string& failure;
    } cases[] = {
        {"left_char 1", [&] { return left_char(abcde, 1); }, 'a', kNone},
        {"left_char 2", [&] { return left_char(abcde, 2); }, 0, kArgumentError},
        {"left_char 0", [&] { return left_char(abcde, 0); }, 0, kArgumentError},
        {"left_char -1", [&] { return left_char(abcde, -1); }, 0, kRange},
        {"left_char empty 1", [&] { return left_char(empty, 1); }, 0, kIndexError},
        {"left_char empty 2", [&] { return left_char(empty, 2); }, 0, kArgumentError},
        {"right_char 1", [&] { return right_char(abcde, 1); }, 'e', kNone},
        {"right_char 2", [&] { return right_char(abcde, 2); }, 0, kArgumentError},
        {"right_char empty 1", [&] { return right_char(empty, 1); }, 0, kIndexError},
        {"right_char empty 0", [&] { return right_char(empty, 0); }, 0, kArgumentError},
        {"substr_char 1,1", [&] { return substr_char(abcde, 1, 1); }, 'a', kNone},
        {"substr_char 5,1", [&] { return substr_char(abcde, 5, 1); }, 'e', kNone},
        {"substr_char 3,1", [&] { return substr_char(abcde, 3, 1); }, 'c', kNone},
        {"substr_char 6,1", [&] { return substr_char(abcde, 6, 1); }, 0, kIndexError},
        {"substr_char 6,2", [&] { return substr_char(abcde, 6, 2); }, 0, kArgumentError},
        {"substr_char 0,1", [&] { return substr_char(abcde, 0, 1); }, 0, kRange},
        {"substr_char -4,1", [&] { return substr_char(abcde, -4, 1); }, 0, kRange},
        {"substr_char empty 1,1", [&] { return substr_char(empty, 1, 1); }, 0, kIndexError},
    };
    for (const auto& c : cases) {
        char got = 0;
        EXPECT_EQ(failure_of([&] { got = c.op(); }), c.failure) << c.label;
        if (c.failure == kNone) {
            EXPECT_EQ(got, c.expected) << c.label;
        }
    }
}

// ---- searching -----------------------------------------------------------------------

TEST(ZtStrings, IndexAndContains) {
    // Positions count from 1, and 0 means not found. An empty pattern is found at 1 even in an
    // empty source. In "aaab" the pattern "aab" fails at 1 only on its third character, so the
    // search must go back and try 2. In the long rows the last 'x' before "yz" is character 300,
    // which puts "xyz" at 300 and "yzx" at 301.
    const struct {
        std::string source, pattern;
        std::int32_t position;
    } cases[] = {
        {"", "", 1},
        {"abc", "", 1},
        {"abc", "abc", 1},
        {"abc", "abcd", 0},
        {"", "a", 0},
        {"abcabc", "ca", 3},
        {"abcabc", "bc", 2},
        {"aaab", "aab", 2},
        {"abc", "c", 3},
        {"abc", "x", 0},
        {"ab\xC8", "\xC8", 3},
        {std::string(300, 'x') + "yz" + std::string(48, 'x'), "xyz", 300},
        {std::string(300, 'x') + "yz" + std::string(48, 'x'), "yzx", 301},
        {text_of(350), text_of(350), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(index(V(c.source), V(c.pattern)), c.position) << c.source << " / " << c.pattern;
        // contains has to agree with index on the same pair, so the empty pattern counts as
        // contained.
        EXPECT_EQ(contains(V(c.source), V(c.pattern)), c.position != 0) << c.source << " / " << c.pattern;
    }
}

// ---- case and trimming -----------------------------------------------------------------

TEST(ZtStrings, CaseChangesTouchAsciiLettersOnly) {
    std::string every;
    // Collects the byte values 1 to 255, which fit in one vstring. The expected texts are computed
    // with plain range tests instead of toupper and tolower, so they do not depend on the locale.
    for (int b = 1; b < 256; ++b) every.push_back(static_cast<char>(b));
    std::string up = every, down = every;
    for (char& c : up)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    for (char& c : down)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    EXPECT_EQ(upper(V(every)), V(up));
    EXPECT_EQ(lower(V(every)), V(down));
    // 0xE9 is a letter in some 8-bit character sets, but it must pass through unchanged, just like
    // digits and punctuation.
    EXPECT_EQ(upper(V("caf\xE9 12,3;!")), V("CAF\xE9 12,3;!"));
    EXPECT_EQ(lower(V("CAF\xC9 12")), V("caf\xC9 12"));
    EXPECT_EQ(upper(empty_vstring), empty_vstring);
}

TEST(ZtStrings, Trimming) {
    // Each side is trimmed separately, and only of blanks. In " \t " trimming stops at the tab, so
    // the blank beyond it stays. A text of 350 blanks must become a truly empty record, with the
    // blanks replaced by NULs.
    const struct {
        std::string text, ltrimmed, rtrimmed;
    } cases[] = {
        {"", "", ""},
        {" ", "", ""},
        {std::string(350, ' '), "", ""},
        {"  ab c  ", "ab c  ", "  ab c"},
        {"abc", "abc", "abc"},
        {"\tab\t", "\tab\t", "\tab\t"},  // a tab is not a blank
        {" \t ", "\t ", " \t"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ltrim(V(c.text)), V(c.ltrimmed)) << "[" << c.text << "]";
        EXPECT_EQ(rtrim(V(c.text)), V(c.rtrimmed)) << "[" << c.text << "]";
    }
}

// ---- building --------------------------------------------------------------------------

TEST(ZtStrings, Substitute) {
    const std::string x349(349, 'x');
    // The replacement is not searched again: with 'a' replaced by "aa", "aba" gives "aabaa" and
    // the scan moves on. The limit concerns the result: 340 + 5 * 2 = 350 fits, while 345 + 5 * 2
    // = 355 and 300 + 50 * 2 = 400 fail. Unlike joining, passing the limit here raises
    // CONSTRAINT_ERROR and not VSTRING_TOO_LONG.
    const struct {
        const char* label;
        char c;
        std::string by, source, result;
        const std::string& failure;
    } cases[] = {
        {"empty source", 'a', "zz", "", "", kNone},
        {"no occurrence", 'q', "zz", "abc", "abc", kNone},
        {"one by one", 'b', "X", "abcb", "aXcX", kNone},
        {"empty by removes", 'b', "", "abcbb", "ac", kNone},
        {"empty by removes all", 'b', "", "bbb", "", kNone},
        {"by holds c", 'a', "aa", "aba", "aabaa", kNone},
        {"by is c", 'a', "a", "aaa", "aaa", kNone},
        {"longer by", '/', "<->", "a/b/", "a<->b<->", kNone},
        {"reaches 350", 'c', "ab", x349.substr(1) + "c", x349.substr(1) + "ab", kNone},
        {"exceeds 350", 'c', "abc", x349 + "c", "", kRange},
        {"reaches 350 after several steps", 'c', "ab", std::string(340, 'x') + "ccccc",
         std::string(340, 'x') + "ababababab", kNone},
        {"exceeds 350 after several steps", 'c', "ab", std::string(345, 'x') + "ccccc", "", kRange},
        {"many small growths", 'c', "ab", std::string(300, 'x') + std::string(50, 'c'), "", kRange},
        {"shrinks a full text", ' ', "", text_of(100) + std::string(250, ' '), text_of(100), kNone},
    };
    for (const auto& c : cases) {
        vstring got;
        EXPECT_EQ(failure_of([&] { got = substitute(c.c, V(c.by), V(c.source)); }), c.failure) << c.label;
        if (c.failure == kNone) {
            EXPECT_EQ(got, V(c.result)) << c.label;
        }
    }
}

TEST(ZtStrings, Replicate) {
    // A count above 350 is reported as an index error, not as a text that is too long, and a
    // negative one as CONSTRAINT_ERROR. Zero is valid and gives the empty vstring.
    const struct {
        std::int32_t n;
        const std::string& failure;
    } cases[] = {{0, kNone}, {1, kNone}, {350, kNone}, {351, kIndexError}, {-1, kRange}};
    for (const auto& c : cases) {
        vstring got;
        EXPECT_EQ(failure_of([&] { got = replicate('\xFE', c.n); }), c.failure) << c.n;
        if (c.failure == kNone) {
            EXPECT_EQ(got, V(std::string(static_cast<std::size_t>(c.n), '\xFE'))) << c.n;
        }
    }
}

// ---- order -------------------------------------------------------------------------------

TEST(ZtStrings, OrderTable) {
    // In each row gt is the opposite of le, and ge the opposite of lt. For two empty texts that
    // gives "less" and "less or equal" but not "greater or equal", so this is not a strict
    // ordering as standard sorting requires. Bytes compare as unsigned: 0xC8 is 200 and follows
    // 100, whereas as a signed char it would be -56 and come first.
    const struct {
        std::string a, b;
        bool lt, gt, le, ge;
    } cases[] = {
        {"", "", true, false, true, false},  // the empty vstring is below itself
        {"", "a", true, false, true, false},
        {"a", "", false, true, false, true},
        {"a", "a", false, false, true, true},
        {"ab", "abc", true, false, true, false},  // a prefix is smaller
        {"abc", "ab", false, true, false, true},
        {"\xC8", "\x64", false, true, false, true},  // byte 200 after byte 100
        {"\x64", "\xC8", true, false, true, false},
        {"a\xC8", "a\x7F", false, true, false, true},
        {"abd", "abc", false, true, false, true},
        {"B", "a", true, false, true, false},
        {text_of(350), text_of(350), false, false, true, true},
        {text_of(349), text_of(350), true, false, true, false},
    };
    for (const auto& c : cases) {
        const vstring a = V(c.a), b = V(c.b);
        const std::string label = "[" + c.a + "] [" + c.b + "]";
        EXPECT_EQ(a < b, c.lt) << label;
        EXPECT_EQ(a > b, c.gt) << label;
        EXPECT_EQ(a <= b, c.le) << label;
        EXPECT_EQ(a >= b, c.ge) << label;
        // The same expectations with a plain string on the left, and then on the right, so the
        // mixed operators cannot drift from those on two vstrings.
        EXPECT_EQ(c.a < b, c.lt) << label;
        EXPECT_EQ(c.a > b, c.gt) << label;
        EXPECT_EQ(c.a <= b, c.le) << label;
        EXPECT_EQ(c.a >= b, c.ge) << label;
        EXPECT_EQ(a < c.b, c.lt) << label;
        EXPECT_EQ(a > c.b, c.gt) << label;
        EXPECT_EQ(a <= c.b, c.le) << label;
        EXPECT_EQ(a >= c.b, c.ge) << label;
    }
    // One character over the limit. A plain operand is refused even though the first letters could
    // already settle the comparison.
    const std::string long_text = text_of(351);
    const vstring v = V("a");
    const std::function<bool()> too_long[] = {
        [&] { return long_text < v; },  [&] { return long_text > v; },  [&] { return long_text <= v; },
        [&] { return long_text >= v; }, [&] { return v < long_text; },  [&] { return v > long_text; },
        [&] { return v <= long_text; }, [&] { return v >= long_text; },
    };
    for (const auto& op : too_long) EXPECT_EQ(failure_of(op), kStringTooLong);
}

// ---- text lines ------------------------------------------------------------------------------

namespace {

// A temporary directory of the test's own, removed with what it holds.
struct temp_dir {
    std::string path;
    temp_dir() {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal. The function creates the directory as well, so no other process
        // can be given the same name.
        char tmpl[] = "/tmp/zt_strings_XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        if (made == nullptr) throw std::runtime_error("mkdtemp");
        path = made;
    }
    // FTW_DEPTH visits the contents before their directory, which matters because a directory can
    // be removed only once it is empty. FTW_PHYS keeps the walk from following symbolic links out
    // of the tree.
    ~temp_dir() {
        ::nftw(
            path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 8,
            FTW_DEPTH | FTW_PHYS);
    }
    std::string file(const char* name) const { return path + "/" + name; }
};

// Declared early because read_file below needs it before its definition.
std::string read_all(int fd);

void write_file(const std::string& path, const std::string& content) {
    // O_TRUNC lets tests use one path for many cases: without it a shorter content would leave the
    // end of the previous one in the file. The ASSERT macros return from the function, so it has
    // to return void, and they end only this helper, not the calling test.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
}

std::string read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    // Returns a marker instead of an empty string, so that a file that could not be opened is not
    // taken for one with nothing written in it.
    if (fd < 0) return "<missing>";
    std::string out = read_all(fd);
    ::close(fd);
    return out;
}

// Every line get gives until the end of the input.
std::vector<std::string> lines_of(text_file& file) {
    std::vector<std::string> lines;
    // One record serves the whole loop on purpose. When a short line follows a long one, get has
    // to clear the rest of the longer text, which the tail check below would notice.
    vstring line;
    for (;;) {
        try {
            get(file, line);
        } catch (const predefined::END_ERROR&) {
            return lines;
        }
        EXPECT_TRUE(tail_is_nul(line));
        lines.push_back(to_string(line));
    }
}

// Waits for a forked child and answers its exit status (-1 if it did not exit).
int wait_child(pid_t pid) {
    // A child killed by a signal, for example by its alarm, has not exited and so also yields -1.
    // A test that expects 0 therefore fails for a crash, a timeout and a reported error alike.
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string read_all(int fd) {
    std::string out;
    // The loop, shared by files and pipes, ends when read answers 0 or an error. On a pipe, 0
    // comes only after the last write end is closed, so the caller must not keep one open.
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(n));
    return out;
}

// Forks a child whose standard input (std_fd 0) or standard output (std_fd 1)
// is one end of a fresh pipe and which ends with the status body answers.
// The parent gets the other end in parent_end and the child's id back.
pid_t fork_on_pipe(int std_fd, int& parent_end, const std::function<int()>& body) {
    int p[2];
    if (::pipe(p) != 0) return -1;
    // p[0] is the reading end and p[1] the writing end. A child that replaces its standard input
    // needs the former, and one that replaces its standard output the latter; the parent keeps the
    // opposite end.
    const int child_end = std_fd == 0 ? p[0] : p[1];
    parent_end = std_fd == 0 ? p[1] : p[0];
    const pid_t pid = ::fork();
    // The child drops the parent's end first. If it kept a copy of the writing end while reading
    // standard input, it would wait for itself and never see the end of the input. It leaves
    // through _exit, so it does not run on into the remaining tests or the exit handlers inherited
    // from the parent.
    if (pid == 0) {
        ::close(parent_end);
        if (::dup2(child_end, std_fd) < 0) ::_exit(100);
        ::_exit(body());
    }
    ::close(child_end);
    return pid;
}

}  // namespace

TEST(ZtStrings, GetLinesOfAFile) {
    const temp_dir dir;
    std::string many;  // crosses the read buffer's boundary several times
    std::vector<std::string> many_lines;
    for (int i = 0; i < 200; ++i) {
        many_lines.push_back(text_of(static_cast<std::size_t>(i % 97), static_cast<char>('A' + i % 20)));
        many += many_lines.back() + "\n";
    }
    const std::string x350 = text_of(350), x800 = text_of(800);
    // A line stops at 350 characters without looking at what follows. Hence 350 characters and a
    // line end give the full line and then an empty one, while 350 at the end of the file give
    // just one line. A form feed is dropped only directly after a line end: in "c\n\f\fd" the
    // first one goes and the second stays, and one at the start of the file stays too.
    const struct {
        const char* label;
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty file", "", {}},
        {"one line", "abc\n", {"abc"}},
        {"last line without line end", "abc\ndef", {"abc", "def"}},
        {"empty lines", "\n\na\n\n", {"", "", "a", ""}},
        {"351 characters", x350 + "y\n", {x350, "y"}},
        {"exactly 350", x350 + "\n", {x350, ""}},
        {"350 at the end", x350, {x350}},
        {"349 characters", x350.substr(1) + "\nz\n", {x350.substr(1), "z"}},
        {"800 characters", x800 + "\n", {x800.substr(0, 350), x800.substr(350, 350), x800.substr(700)}},
        {"tab and carriage return kept", "a\r\n\tb\t\n", {"a\r", "\tb\t"}},
        {"page mark after line end", "a\n\fb\n\f", {"a", "b"}},
        {"form feed elsewhere kept", "\fa\nb\f\nc\n\f\fd", {"\fa", "b\f", "c", "\fd"}},
        {"bytes above 127 and NUL", std::string("\xE9\0\xFF\n", 4), {std::string("\xE9\0\xFF", 3)}},
        {"many lines", many, many_lines},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("lines");
        write_file(path, c.content);
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // A new text_file for each case, since what it remembers from the previous input, such as
        // having just passed a line end, must not affect the next.
        text_file file{fd};
        EXPECT_EQ(lines_of(file), c.lines) << c.label;
        ::close(fd);
    }
}

TEST(ZtStrings, GetAtTheEndKeepsTheLengthAndClearsTheCharacters) {
    const temp_dir dir;
    write_file(dir.file("f"), "abc");
    const int fd = ::open(dir.file("f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    text_file file{fd};
    // Starts with 9 characters and '#' behind them, so the first get must both shorten the record
    // and clear everything after "abc".
    vstring line = dirty("left over");
    get(file, line);
    EXPECT_EQ(line, V("abc"));
    EXPECT_EQ(failure_of([&] { get(file, line); }), "END_ERROR");
    // At the end of the input the record is left in an unusual state: the length is still 3 from
    // the last line, but the characters are NUL. A caller must rely on END_ERROR and not on the
    // contents.
    EXPECT_EQ(line.length, 3);
    EXPECT_TRUE(tail_is_nul(line) && line.characters[0] == 0 && line.characters[2] == 0);
    EXPECT_EQ(failure_of([&] { get(file, line); }), "END_ERROR");  // and again
    ::close(fd);
}

TEST(ZtStrings, ReadLineIntoASmallBuffer) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // These 27 bytes fit easily in a pipe's buffer, so they can be written before anyone reads.
    // Closing the writing end afterwards is what lets the reader reach the end of the input.
    const std::string input = "abcdefghijkl\n0123456789\nxy\n";
    ASSERT_EQ(::write(p[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(p[1]);
    text_file file{p[0]};
    char buffer[10];
    const struct {
        // With room for 10, the first line is cut and its rest "kl" comes next together with its
        // line end. "0123456789" fills the buffer before its line end is seen, so the following
        // read finds that line end alone and returns an empty line.
        std::string text;
    } expected[] = {{"abcdefghij"}, {"kl"}, {"0123456789"}, {""}, {"xy"}};
    for (const auto& e : expected) {
        const std::int32_t n = read_line(file, buffer, 10);
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), e.text);
    }
    // A capacity of 0 returns 0 even though the input is exhausted, whereas the same file with
    // capacity 10 raises END_ERROR. A result of 0 therefore does not signal the end.
    EXPECT_EQ(read_line(file, buffer, 0), 0);  // nothing asked, nothing read
    EXPECT_EQ(failure_of([&] { (void)read_line(file, buffer, 10); }), "END_ERROR");
    EXPECT_EQ(failure_of([&] { (void)read_line(file, buffer, -1); }), kRange);
    ::close(p[0]);
}

// Lines found a run at a time, against the rule read byte by byte: random
// texts of line ends, form feeds and letters across the buffer's refills,
// read with capacities that cut lines, give the same lines, the same line
// ends taken and the same page marks dropped.
TEST(ZtStrings, ReadLineTakesWhatTheByteRuleTakes) {
    const temp_dir dir;
    // A fixed start value makes each run produce the same texts, so a failing round can be
    // repeated. The arithmetic is unsigned and wraps around without undefined behaviour.
    std::uint32_t seed = 20261216;
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 40; ++round) {
        std::string content;
        const std::size_t size = next() % 20000;
        for (std::size_t i = 0; i < size; ++i) {
            const auto r = next() % 100;
            // Of the values 0 to 99, eight give a line end, four a form feed and the others a
            // letter. Form feeds directly after line ends thus turn up often enough to exercise
            // the page mark rule.
            content.push_back(r < 8 ? '\n' : r < 12 ? '\f' : static_cast<char>('a' + r % 26));
        }
        const std::int32_t capacity = static_cast<std::int32_t>(1 + next() % 400);
        // The rule, byte by byte.
        std::vector<std::string> expected;
        {
            std::size_t at = 0;
            // Lives outside the line loop because a line end belongs to one line and the form feed
            // it affects to the next. Resetting it for each line would keep page marks that should
            // be dropped.
            bool after_line_end = false;
            for (;;) {
                std::string line;
                bool ended = false;
                while (static_cast<std::int32_t>(line.size()) < capacity && at < content.size()) {
                    const char c = content[at++];
                    // The flag is read before the next statement overwrites it. After "\n\f\f" the
                    // first form feed sees it set and is dropped, and clears it, so the second
                    // counts as text. A dropped mark takes no room in the line.
                    const bool page_mark = c == '\f' && after_line_end;
                    after_line_end = c == '\n';
                    if (page_mark) continue;
                    if (c == '\n') {
                        ended = true;
                        break;
                    }
                    line.push_back(c);
                }
                // Stops only when nothing was collected, no line end was taken and the text is
                // used up. An empty line that had a line end is still recorded, and a final page
                // mark that was dropped does not create one.
                if (!ended && line.empty() && at >= content.size()) break;
                expected.push_back(line);
            }
        }
        const std::string path = dir.file("random_lines");
        write_file(path, content);
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        text_file file{fd};
        std::vector<std::string> got;
        // Exactly as large as the capacity, with no room for a terminator: the returned count
        // alone says how much of the buffer is valid.
        std::vector<char> buffer(static_cast<std::size_t>(capacity));
        for (;;) {
            try {
                const std::int32_t n = read_line(file, buffer.data(), capacity);
                got.emplace_back(buffer.data(), static_cast<std::size_t>(n));
            } catch (const predefined::END_ERROR&) {
                break;
            }
        }
        ::close(fd);
        ASSERT_EQ(got, expected) << "round " << round << ", capacity " << capacity;
    }
}

TEST(ZtStrings, GetFromAWriterProcessInPieces) {
    // A line that arrives in several pieces is still one line, and a read
    // returns at its line end without waiting for what comes after it: the
    // writer sends nothing more until the reader has had its first line (it
    // gives up after 5 s, so a reader that waits fails instead of hanging).
    int to_reader[2], to_writer[2];
    // Two pipes, one for the text and one for the acknowledgement. Each process closes the ends it
    // does not use, because a leftover writing end would keep the other side from seeing the end
    // of its input.
    ASSERT_EQ(::pipe(to_reader), 0);
    ASSERT_EQ(::pipe(to_writer), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(to_reader[0]);
        ::close(to_writer[1]);
        ::alarm(5);
        // The pause after each piece gives the reader time to take it alone, so "ab" and "c\n" are
        // likely to arrive in separate reads instead of being merged in the pipe.
        auto send = [&](const char* piece) {
            if (::write(to_reader[1], piece, std::strlen(piece)) < 0) ::_exit(2);
            ::usleep(20000);
        };
        send("ab");
        send("c\n");
        char ack;
        // Waits here until the parent has its first line. If the parent's get waited for more
        // input, the alarm would end this process, and wait_child would answer -1 instead of 0.
        if (::read(to_writer[0], &ack, 1) != 1) ::_exit(3);
        send("de");
        send("f\n");
        ::_exit(0);
    }
    ::close(to_reader[1]);
    ::close(to_writer[0]);
    text_file file{to_reader[0]};
    vstring line;
    get(file, line);
    EXPECT_EQ(line, V("abc"));
    // Releases the writer. Sending this before the first get returned would hide a reader that
    // waits for bytes beyond the line end.
    ASSERT_EQ(::write(to_writer[1], "k", 1), 1);
    get(file, line);
    EXPECT_EQ(line, V("def"));
    EXPECT_EQ(failure_of([&] { get(file, line); }), "END_ERROR");
    EXPECT_EQ(wait_child(pid), 0);
    ::close(to_reader[0]);
    ::close(to_writer[1]);
}

TEST(ZtStrings, GetFromStandardInput) {
    // In a child whose standard input is a pipe: 351 characters give 350 and
    // then 1, a line end alone the empty line; the end raises END_ERROR.
    int to_child = -1;
    // The body reports through its return value, because a GoogleTest failure recorded in the
    // child would not reach the parent. 11 means a wrong line and 12 a missing END_ERROR.
    const pid_t pid = fork_on_pipe(0, to_child, [] {
        vstring line;
        for (const std::string& expected : {text_of(350), std::string("!"), std::string()}) {
            get(line);
            if (line != V(expected)) return 11;
        }
        try {
            get(line);
            return 12;
        } catch (const predefined::END_ERROR&) {
        }
        return 0;
    });
    ASSERT_GE(pid, 0);
    const std::string input = text_of(350) + "!\n\n";
    // EXPECT instead of ASSERT, so that a failed write still goes on to close the pipe and collect
    // the child.
    EXPECT_EQ(::write(to_child, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(to_child);
    EXPECT_EQ(wait_child(pid), 0);
}

TEST(ZtStrings, PutWidths) {
    const temp_dir dir;
    const std::string blanks350(350, ' ');
    // Width 0 writes the whole text, a smaller width cuts it and a larger one pads it with blanks.
    // The padding is limited to 350, not the width: 353 - 3 = 350 passes and 354 - 3 = 351 fails.
    // A full text can therefore be written with width 700. A negative width is refused before
    // anything is written.
    const struct {
        std::string text;
        std::int32_t width;
        std::string written;  // by put; put_line adds a line end unless it failed
        const std::string& failure;
    } cases[] = {
        {"abc", 0, "abc", kNone},
        {"abc", 1, "a", kNone},
        {"abc", 2, "ab", kNone},
        {"abc", 3, "abc", kNone},
        {"abc", 5, "abc  ", kNone},
        {"", 0, "", kNone},
        {"", 350, blanks350, kNone},
        {"abc", 353, "abc" + blanks350, kNone},
        {"abc", 354, "abc", kIndexError},  // the text is written before the failure
        {"", 351, "", kIndexError},
        {text_of(350), 0, text_of(350), kNone},
        {text_of(350), 700, text_of(350) + blanks350, kNone},
        {text_of(350), 701, text_of(350), kIndexError},
        {"abc", -1, "", kRange},  // nothing written
    };
    // The whole table runs for put and then for put_line, which must differ only by the final line
    // end.
    for (const bool with_line_end : {false, true}) {
        for (const auto& c : cases) {
            const std::string path = dir.file("out");
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            text_file file{fd};
            const vstring v = V(c.text);
            EXPECT_EQ(failure_of([&] {
                          if (with_line_end)
                              put_line(file, v, c.width);
                          else
                              put(file, v, c.width);
                      }),
                      c.failure)
                << c.text.size() << " width " << c.width;
            ::close(fd);
            // After a failure the text is in the file but no line end follows it, so a caller that
            // goes on writing continues on the same line.
            const std::string expected = c.written + (with_line_end && c.failure == kNone ? "\n" : "");
            EXPECT_EQ(read_file(path), expected) << c.text.size() << " width " << c.width << " line " << with_line_end;
        }
    }
}

TEST(ZtStrings, PutOnStandardOutput) {
    int from_child = -1;
    // The child ends through _exit, which flushes no stdio buffers. The text arrives only if put
    // and put_line have handed it to the descriptor before they return.
    const pid_t pid = fork_on_pipe(1, from_child, [] {
        put(V("ab"), 4);
        put_line(V("cde"), 2);
        put_line(V("f"));
        try {
            // 352 - 1 = 351 blanks are too many, so the call fails after 'g' is out. That is why
            // the expected output ends in "gh" with no padding or line end between the two
            // letters.
            put_line(V("g"), 352);
            return 11;
        } catch (const VSTRING_INDEX_ERROR&) {
        }
        put(V("h"));
        return 0;
    });
    ASSERT_GE(pid, 0);
    const std::string out = read_all(from_child);
    ::close(from_child);
    EXPECT_EQ(wait_child(pid), 0);
    EXPECT_EQ(out, "ab  cd\nf\ngh");
}

TEST(ZtStrings, FileStateFailures) {
    // A text_file made without a descriptor counts as not open: reading and writing both raise
    // STATUS_ERROR, and a failed get leaves the length as it was.
    text_file closed;
    vstring line = V("kept");
    EXPECT_EQ(failure_of([&] { get(closed, line); }), "STATUS_ERROR");
    EXPECT_EQ(failure_of([&] { put(closed, line, 0); }), "STATUS_ERROR");
    EXPECT_EQ(failure_of([&] { put_line(closed, line, 0); }), "STATUS_ERROR");
    EXPECT_EQ(line.length, 4);

    // A read on a descriptor open only for writing, a write on one open only
    // for reading: the device refuses, whatever the permissions.
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // A pipe is used because its ends refuse the wrong direction even for a privileged user, whom
    // file permissions might not stop.
    text_file write_end{p[1]}, read_end{p[0]};
    EXPECT_EQ(failure_of([&] { get(write_end, line); }), "DEVICE_ERROR");
    EXPECT_EQ(line.length, 4);
    // A device failure leaves the record as the end of the input does: the length is kept and the
    // characters are cleared, so "kept" is gone although the length still says 4.
    EXPECT_TRUE(tail_is_nul(line) && line.characters[0] == 0);
    EXPECT_EQ(failure_of([&] { put_line(read_end, V("x"), 0); }), "DEVICE_ERROR");
    ::close(p[0]);
    ::close(p[1]);
}

TEST(ZtStrings, ExtremeCountsAndPositions) {
    // The smallest and largest 32-bit counts and positions are refused by the
    // operation's own checks: no overflow in p + n - 1 or width - length, no
    // access outside the record.
    const int MIN = INT32_MIN, MAX = INT32_MAX;
    const vstring abc = V("abc");
    // Computed in 32 bits, p + n - 1 would leave the range for (MIN, 0), which must still give the
    // empty text. For (MIN, MAX) the sum is -2, not beyond the length, so the small start is what
    // gets reported. For (MAX, 1) and (1, MAX) the end is MAX itself, but adding before
    // subtracting would overflow on the way.
    const struct {
        const char* label;
        std::function<void()> op;
        const std::string& failure;
    } cases[] = {
        {"left MAX", [&] { (void)left(abc, MAX); }, kIndexError},
        {"left MIN", [&] { (void)left(abc, MIN); }, kRange},
        {"right MAX", [&] { (void)right(abc, MAX); }, kIndexError},
        {"right MIN", [&] { (void)right(abc, MIN); }, kRange},
        {"substr MAX,1", [&] { (void)substr(abc, MAX, 1); }, kIndexError},
        {"substr MAX,0", [&] { (void)substr(abc, MAX, 0); }, kIndexError},
        {"substr MIN,0", [&] { (void)substr(abc, MIN, 0); }, kNone},
        {"substr MIN,1", [&] { (void)substr(abc, MIN, 1); }, kRange},
        {"substr MIN,MAX", [&] { (void)substr(abc, MIN, MAX); }, kRange},
        {"substr 1,MAX", [&] { (void)substr(abc, 1, MAX); }, kIndexError},
        {"substr 2,MIN", [&] { (void)substr(abc, 2, MIN); }, kRange},
        {"substr MAX,MIN", [&] { (void)substr(abc, MAX, MIN); }, kRange},
        {"left_char MAX", [&] { (void)left_char(abc, MAX); }, kArgumentError},
        {"left_char MIN", [&] { (void)left_char(abc, MIN); }, kRange},
        {"right_char MAX", [&] { (void)right_char(abc, MAX); }, kArgumentError},
        {"right_char MIN", [&] { (void)right_char(abc, MIN); }, kRange},
        {"substr_char MAX,1", [&] { (void)substr_char(abc, MAX, 1); }, kIndexError},
        {"substr_char MIN,1", [&] { (void)substr_char(abc, MIN, 1); }, kRange},
        {"substr_char 1,MAX", [&] { (void)substr_char(abc, 1, MAX); }, kArgumentError},
        {"replicate MAX", [&] { (void)replicate('x', MAX); }, kIndexError},
        {"replicate MIN", [&] { (void)replicate('x', MIN); }, kRange},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_of(c.op), c.failure) << c.label;

    // Widths and read capacities at the ends of the range.
    const temp_dir dir;
    const std::string path = dir.file("out");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    text_file out{fd};
    // MIN is refused before output starts and MAX only after the text is out, since MAX - 3 blanks
    // exceed 350. Together the two calls leave exactly "abc" in the file, without a line end.
    EXPECT_EQ(failure_of([&] { put(out, abc, MIN); }), kRange);
    EXPECT_EQ(failure_of([&] { put_line(out, abc, MAX); }), kIndexError);
    ::close(fd);
    EXPECT_EQ(read_file(path), "abc");
    char buffer[4];
    // The capacity has to be refused before any reading. Otherwise this call could block on the
    // standard input of the test program, which is not redirected here.
    EXPECT_EQ(failure_of([&] { (void)read_line(standard_input(), buffer, MIN); }), kRange);
}

}  // namespace zt_strings_test
