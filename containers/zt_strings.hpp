// The bounded string of the system: a value of fixed size holding up to
// 350 characters, used for every text that units keep, compare, pass to
// each other or store in containers.
//
// A vstring is a 32-bit length followed by 350 characters; every character
// beyond the length is NUL, so two values are equal exactly when their texts
// are, and equality compares the whole record.  A vstring never allocates and
// holds no reference: pass it as `const vstring&` and copy it only to keep it.
// Plain strings (std::string) come only out of to_string, vstring_to_cstring
// and the two concat_string forms.
//
// Characters are bytes: no encoding is known here, case changes touch the 26
// ASCII letters only, and the order compares unsigned bytes.  Positions count
// from 1; a search that finds nothing answers 0.  A negative count, a position
// below 1 where characters are to be taken, and a substitution that would
// exceed 350 characters raise predefined::CONSTRAINT_ERROR.
//
// The order (<, >, <=, >=) is the system's own and is NOT a strict weak order:
// the empty vstring is smaller than every value, itself included.  Never hand
// it to std::sort, std::map, std::set or any other standard ordered facility.
//
// Every name is declared in zt_strings::internal_zt_strings and reachable as
// zt_strings::NAME as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "containers/zt_error.hpp"

namespace zt_strings {

inline namespace internal_zt_strings {

// Capacity of a vstring in characters.
inline constexpr std::int32_t vstring_size = 350;

ZT_EXCEPTION(STRING_TOO_LONG, "ZT_STRINGS.INTERNAL_ZT_STRINGS.STRING_TOO_LONG");
ZT_EXCEPTION(VSTRING_TOO_LONG, "ZT_STRINGS.INTERNAL_ZT_STRINGS.VSTRING_TOO_LONG");
ZT_EXCEPTION(VSTRING_INDEX_ERROR, "ZT_STRINGS.INTERNAL_ZT_STRINGS.VSTRING_INDEX_ERROR");
ZT_EXCEPTION(VSTRING_ARGUMENT_ERROR, "ZT_STRINGS.INTERNAL_ZT_STRINGS.VSTRING_ARGUMENT_ERROR");

// A declared vstring is the empty one.  Code that writes the fields directly
// must keep the NUL tail; the operations below always do.
struct vstring {
    std::int32_t length = 0;                 // 0 to vstring_size
    char characters[vstring_size] = {};      // positions 1..length hold the text
};

// Whole-record equality: the lengths and all 350 characters.
[[nodiscard]] bool operator==(const vstring& a, const vstring& b) noexcept;

inline constexpr vstring empty_vstring{};

// ---- conversions and basic access -------------------------------------------

// More than 350 characters: STRING_TOO_LONG.
[[nodiscard]] vstring to_vstring(std::string_view text);
[[nodiscard]] vstring to_vstring(char c) noexcept;

// The characters before the first NUL of a buffer of `capacity` bytes (all of
// them when it holds no NUL); more than 350: STRING_TOO_LONG.
[[nodiscard]] vstring cstring_to_vstring(const char* buffer, std::size_t capacity);
// The same for a NUL-terminated buffer; at most 351 bytes are looked at, so a
// text without a NUL in its first 351 bytes gives STRING_TOO_LONG.  A null
// pointer is a range failure.
[[nodiscard]] vstring cstring_to_vstring(const char* nul_terminated);

// Exactly length characters.
[[nodiscard]] std::string to_string(const vstring& v);
// The text of v, without a copy; valid while v lives and is unchanged.
[[nodiscard]] inline std::string_view view(const vstring& v) noexcept {
    return {v.characters, static_cast<std::size_t>(v.length)};
}
// length + 1 characters: the text followed by one NUL.
[[nodiscard]] std::string vstring_to_cstring(const vstring& v);

[[nodiscard]] inline std::int32_t length(const vstring& v) noexcept { return v.length; }
// v becomes the empty vstring.
void erase(vstring& v) noexcept;

// ---- concatenation ------------------------------------------------------------
// The text of the left operand followed by that of the right.  A plain-string
// operand is first made a vstring (STRING_TOO_LONG over 350); a result over
// 350 characters raises VSTRING_TOO_LONG.  Forms whose operands are both plain
// (or characters) cannot be operators and are only named `concat`; every
// combination is available as `concat`.  `concat_string` gives the same text
// as a plain string.

[[nodiscard]] vstring operator&(const vstring& a, const vstring& b);
[[nodiscard]] vstring operator&(const vstring& a, std::string_view b);
[[nodiscard]] vstring operator&(std::string_view a, const vstring& b);
[[nodiscard]] vstring operator&(const vstring& a, char b);
[[nodiscard]] vstring operator&(char a, const vstring& b);

[[nodiscard]] vstring concat(const vstring& a, const vstring& b);
[[nodiscard]] vstring concat(const vstring& a, std::string_view b);
[[nodiscard]] vstring concat(std::string_view a, const vstring& b);
[[nodiscard]] vstring concat(std::string_view a, std::string_view b);
[[nodiscard]] vstring concat(const vstring& a, char b);
[[nodiscard]] vstring concat(char a, const vstring& b);
[[nodiscard]] vstring concat(char a, char b) noexcept;
[[nodiscard]] vstring concat(char a, std::string_view b);
[[nodiscard]] vstring concat(std::string_view a, char b);

[[nodiscard]] std::string concat_string(const vstring& a, std::string_view b);
[[nodiscard]] std::string concat_string(std::string_view a, const vstring& b);

// The pieces one after another as a plain string of any length (messages and
// traces built from several parts; no 350-character bound).
[[nodiscard]] std::string joined(std::initializer_list<std::string_view> pieces);

// ---- extraction -----------------------------------------------------------------
// A negative count is a range failure, checked first.

// The first / last n characters; n over the length: VSTRING_INDEX_ERROR.
[[nodiscard]] vstring left(const vstring& v, std::int32_t n);
[[nodiscard]] vstring right(const vstring& v, std::int32_t n);
// The n characters from position p; p + n - 1 over the length:
// VSTRING_INDEX_ERROR; n = 0 gives the empty vstring for any p up to
// length + 1; n > 0 with p < 1: range failure.
[[nodiscard]] vstring substr(const vstring& v, std::int32_t p, std::int32_t n);

// Character forms: n other than 1 raises VSTRING_ARGUMENT_ERROR (before any
// other check on the text).  left_char / right_char of an empty vstring and
// substr_char with p over the length: VSTRING_INDEX_ERROR; substr_char with
// p < 1: range failure.
[[nodiscard]] char left_char(const vstring& v, std::int32_t n);
[[nodiscard]] char right_char(const vstring& v, std::int32_t n);
[[nodiscard]] char substr_char(const vstring& v, std::int32_t p, std::int32_t n);

// ---- searching, case, trimming, building ------------------------------------------

// Smallest position at which the pattern starts in the source, 0 when none;
// the empty pattern gives 1, also in the empty source.
[[nodiscard]] std::int32_t index(const vstring& source, const vstring& pattern) noexcept;
[[nodiscard]] bool contains(const vstring& source, const vstring& pattern) noexcept;

[[nodiscard]] vstring upper(const vstring& v) noexcept;  // a-z to A-Z only
[[nodiscard]] vstring lower(const vstring& v) noexcept;  // A-Z to a-z only
[[nodiscard]] vstring ltrim(const vstring& v) noexcept;  // leading byte-32 blanks
[[nodiscard]] vstring rtrim(const vstring& v) noexcept;  // trailing byte-32 blanks

// Every c of source replaced by the text of `by` (characters of `by` are never
// looked at again); a result over 350 characters: range failure.
[[nodiscard]] vstring substitute(char c, const vstring& by, const vstring& source);
// n copies of c; n over 350: VSTRING_INDEX_ERROR.
[[nodiscard]] vstring replicate(char c, std::int32_t n);

// ---- order ----------------------------------------------------------------------
// a < b: true when a is empty (whatever b), false when only b is empty, else
// the unsigned byte-wise order with a prefix smaller than the longer text.
// a > b: true when exactly a is non-empty among two where one is empty, else
// the byte-wise order.  a <= b is !(a > b), a >= b is !(a < b).  A plain
// string operand is made a vstring first (STRING_TOO_LONG over 350).

[[nodiscard]] bool operator<(const vstring& a, const vstring& b) noexcept;
[[nodiscard]] bool operator>(const vstring& a, const vstring& b) noexcept;
[[nodiscard]] bool operator<=(const vstring& a, const vstring& b) noexcept;
[[nodiscard]] bool operator>=(const vstring& a, const vstring& b) noexcept;
[[nodiscard]] bool operator<(std::string_view a, const vstring& b);
[[nodiscard]] bool operator>(std::string_view a, const vstring& b);
[[nodiscard]] bool operator<=(std::string_view a, const vstring& b);
[[nodiscard]] bool operator>=(std::string_view a, const vstring& b);
[[nodiscard]] bool operator<(const vstring& a, std::string_view b);
[[nodiscard]] bool operator>(const vstring& a, std::string_view b);
[[nodiscard]] bool operator<=(const vstring& a, std::string_view b);
[[nodiscard]] bool operator>=(const vstring& a, std::string_view b);

// ---- text lines -------------------------------------------------------------------

// An open text file: a descriptor (-1 when not open) with its read buffer.
// Whoever opened the descriptor closes it; this unit only reads and writes.
// Keep one text_file per descriptor and pass it by reference: a copy would
// hold its own copy of the bytes already buffered.
struct text_file {
    int descriptor = -1;
    std::int32_t next = 0;    // first unread byte of buffer
    std::int32_t filled = 0;  // bytes held in buffer
    bool after_line_end = false;  // the last byte taken was a line end
    char buffer[4096] = {};
};

// The process's standard input (descriptor 0), shared by every reader of it.
[[nodiscard]] text_file& standard_input() noexcept;

// Reads one line into buffer[0..capacity): stops at the line end, which is
// consumed, or when capacity
// characters were stored, leaving the rest of the line for the next read.
// A last line without a line end is a line; a form feed right after a line
// end is a page mark and is dropped (when the next read meets it, so that no
// read waits for input beyond the line end).  Answers the count stored.
// At the end of the input: predefined::END_ERROR; file not open:
// predefined::STATUS_ERROR; read failure: predefined::DEVICE_ERROR.
[[nodiscard]] std::int32_t read_line(text_file& file, char* buffer, std::int32_t capacity);

// Clears the characters, then reads up to 350 characters of one line (as
// read_line).  On failure the characters stay cleared and the length keeps
// its former value.
void get(vstring& item);
void get(text_file& file, vstring& item);

// Writes the text in a field of `width`: 0 writes it whole, 1 to length its
// first width characters, more than length the text and width - length
// blanks; more than 350 blanks: VSTRING_INDEX_ERROR after the text was
// written.  A negative width is a range failure.  No line end.  Standard
// output goes through the process's one writer of it; a failed write on a
// file is predefined::DEVICE_ERROR, a file not open predefined::STATUS_ERROR.
void put(const vstring& item, std::int32_t width = 0);
void put(text_file& file, const vstring& item, std::int32_t width = 0);
// put, then one line end (not written when put fails).
void put_line(const vstring& item, std::int32_t width = 0);
void put_line(text_file& file, const vstring& item, std::int32_t width = 0);

// ---- letter case ------------------------------------------------------------------
// Only the ASCII letters change case; every other byte stays as it is.

[[nodiscard]] constexpr char upper_ascii(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
[[nodiscard]] constexpr char lower_ascii(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// The same text but for the case of its ASCII letters.
[[nodiscard]] constexpr bool same_ignoring_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (upper_ascii(a[k]) != upper_ascii(b[k])) return false;
    return true;
}

}  // namespace internal_zt_strings

}  // namespace zt_strings
