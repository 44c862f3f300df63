/*
 * Implements a text value of bounded capacity, with conversion, joining, extraction, searching,
 * ordering and line input and output. Most operations view their operands as std::string_view,
 * check the resulting length first, and then build a fresh vstring through make or join. Positions
 * given by callers count from 1, while the character array counts from 0. Input goes through
 * read_line, which keeps its buffer position and line state in the text_file, so successive reads
 * must use the same object. Output goes through put_field, which lays out the whole field before
 * handing it to emit.
 */
#include "containers/zt_strings.hpp"

#include <algorithm>
#include <cstring>

#include "containers/predefined.hpp"
#include "system/zt_encapsulation.hpp"

namespace zt_strings {

// Being inline, this namespace lets its functions be named directly as members of zt_strings.
inline namespace internal_zt_strings {

namespace {

constexpr std::size_t kSize = static_cast<std::size_t>(vstring_size);

// A vstring holding the n bytes at p (n already known to fit).
vstring make(const char* p, std::size_t n) noexcept {
    vstring r;
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (n != 0) std::memcpy(r.characters, p, n);
    r.length = static_cast<std::int32_t>(n);
    return r;
}

// A plain operand as it would be once turned into a vstring.
std::string_view checked_plain(std::string_view text) {
    // A plain operand that is too long by itself raises STRING_TOO_LONG, whereas join raises
    // VSTRING_TOO_LONG when only the sum is too long.
    if (text.size() > kSize) throw STRING_TOO_LONG();
    return text;
}

vstring join(std::string_view a, std::string_view b) {
    // The callers pass parts that are already bounded by the capacity, so this sum cannot wrap. A
    // total of exactly kSize is accepted.
    if (a.size() + b.size() > kSize) throw VSTRING_TOO_LONG();
    vstring r;
    if (!a.empty()) std::memcpy(r.characters, a.data(), a.size());
    if (!b.empty()) std::memcpy(r.characters + a.size(), b.data(), b.size());
    r.length = static_cast<std::int32_t>(a.size() + b.size());
    return r;
}

void check_count(std::int32_t n) {
    if (n < 0) throw predefined::CONSTRAINT_ERROR();
}

// Unsigned byte order of two texts, the shorter first when one is a prefix
// of the other (std::string_view compares as unsigned char).
int compare_texts(std::string_view a, std::string_view b) noexcept { return a.compare(b); }

bool less(std::string_view a, std::string_view b) noexcept {
    if (a.empty()) return true;
    if (b.empty()) return false;
    return compare_texts(a, b) < 0;
}

// An empty left operand is never greater, and a non-empty one is always greater than an empty
// right operand; only two non-empty texts reach the byte comparison.
bool greater(std::string_view a, std::string_view b) noexcept {
    if (a.empty() || b.empty()) return !a.empty();
    return compare_texts(a, b) > 0;
}

// Writes n bytes to the file, or to standard output when file is null.
void emit(text_file* file, const char* p, std::size_t n) {
    // Nothing to write means no system call, so an empty item put with width 0 and no line end
    // cannot raise DEVICE_ERROR here.
    if (n == 0) return;
    if (file == nullptr) {
        zt_encapsulation::ZT_encapsulation_stdout(std::string_view(p, n));
        return;
    }
    if (zt_encapsulation::ZT_encapsulation_write_all(file->descriptor, p, n) < 0)
        throw predefined::DEVICE_ERROR();
}

// put and put_line on a file or (file null) on standard output.
void put_field(text_file* file, const vstring& item, std::int32_t width, bool line_end) {
    check_count(width);
    if (file != nullptr && file->descriptor < 0) throw predefined::STATUS_ERROR();
    std::size_t shown = static_cast<std::size_t>(item.length);
    std::size_t blanks = 0;
    if (width != 0 && width <= item.length) shown = static_cast<std::size_t>(width);
    if (width > item.length) blanks = static_cast<std::size_t>(width - item.length);
    // This bound also protects out, which has room for kSize characters, kSize blanks and one line
    // end. Beyond it the text is still written, without blanks or line end, before the exception
    // is raised.
    if (blanks > kSize) {
        emit(file, item.characters, shown);
        throw VSTRING_INDEX_ERROR();
    }
    // One write for the whole field, so that it is never split by another
    // writer of the same descriptor.
    char out[2 * kSize + 1];
    std::memcpy(out, item.characters, shown);
    std::memset(out + shown, ' ', blanks);
    std::size_t n = shown + blanks;
    if (line_end) out[n++] = '\n';
    emit(file, out, n);
}

// Clears the storage before reading, because operator== also compares the bytes past the length
// and remains of an earlier, longer text would make equal lines differ.
void get_item(text_file& file, vstring& item) {
    std::memset(item.characters, 0, kSize);
    try {
        item.length = read_line(file, item.characters, vstring_size);
    } catch (...) {
        // A read that fails midway may already have stored part of a line, so the characters are
        // wiped before the exception goes on. The length is not assigned in that case.
        std::memset(item.characters, 0, kSize);
        throw;
    }
}

}  // namespace

// Compares the whole storage, not just the first length bytes. Code that shortens a vstring or
// writes into one must therefore leave the unused tail in the same state as in a fresh value.
bool operator==(const vstring& a, const vstring& b) noexcept {
    return a.length == b.length && std::memcmp(a.characters, b.characters, kSize) == 0;
}

// ---- conversions and basic access -------------------------------------------

vstring to_vstring(std::string_view text) {
    text = checked_plain(text);
    return make(text.data(), text.size());
}

vstring to_vstring(char c) noexcept { return make(&c, 1); }

// Reads up to the first nul or, if there is none, the whole capacity. A zero capacity gives an
// empty result before the pointer is looked at, so a null buffer is accepted then.
vstring cstring_to_vstring(const char* buffer, std::size_t capacity) {
    if (capacity == 0) return vstring{};
    if (buffer == nullptr) throw predefined::CONSTRAINT_ERROR();
    // One byte more than fits is enough to tell a text of exactly kSize characters from one that
    // is too long, however large the buffer is.
    const std::size_t looked = capacity < kSize + 1 ? capacity : kSize + 1;
    const void* nul = std::memchr(buffer, 0, looked);
    const std::size_t n = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer) : looked;
    if (n > kSize) throw STRING_TOO_LONG();
    return make(buffer, n);
}

vstring cstring_to_vstring(const char* nul_terminated) {
    if (nul_terminated == nullptr) throw predefined::CONSTRAINT_ERROR();
    // The search stops after kSize + 1 bytes, so an overlong text is refused without being scanned
    // to its end.
    const std::size_t n = ::strnlen(nul_terminated, kSize + 1);
    if (n > kSize) throw STRING_TOO_LONG();
    return make(nul_terminated, n);
}

std::string to_string(const vstring& v) { return std::string(view(v)); }

// The nul is part of the returned string's size: a vstring of 3 characters gives a size of 4.
std::string vstring_to_cstring(const vstring& v) {
    std::string r;
    r.reserve(static_cast<std::size_t>(v.length) + 1);
    r.append(view(v));
    r.push_back('\0');
    return r;
}

// Assigns a fresh value rather than only setting the length to 0, since leftover characters would
// still count in operator==.
void erase(vstring& v) noexcept { v = vstring{}; }

// ---- concatenation ------------------------------------------------------------

vstring operator&(const vstring& a, const vstring& b) { return concat(a, b); }
// The operators add no rule of their own; the limits and exceptions are those of the matching
// concat.
vstring operator&(const vstring& a, std::string_view b) { return concat(a, b); }
vstring operator&(std::string_view a, const vstring& b) { return concat(a, b); }
vstring operator&(const vstring& a, char b) { return concat(a, b); }
vstring operator&(char a, const vstring& b) { return concat(a, b); }

vstring concat(const vstring& a, const vstring& b) { return join(view(a), view(b)); }
vstring concat(const vstring& a, std::string_view b) { return join(view(a), checked_plain(b)); }
vstring concat(std::string_view a, const vstring& b) { return join(checked_plain(a), view(b)); }
vstring concat(std::string_view a, std::string_view b) {
    a = checked_plain(a);
    return join(a, checked_plain(b));
}
vstring concat(const vstring& a, char b) { return join(view(a), std::string_view(&b, 1)); }
vstring concat(char a, const vstring& b) { return join(std::string_view(&a, 1), view(b)); }
vstring concat(char a, char b) noexcept {
    const char both[2] = {a, b};
    return make(both, 2);
}
vstring concat(char a, std::string_view b) { return join(std::string_view(&a, 1), checked_plain(b)); }
vstring concat(std::string_view a, char b) { return join(checked_plain(a), std::string_view(&b, 1)); }

// Although the result is a std::string, the text passes through a vstring, so the capacity limit
// still applies.
std::string concat_string(const vstring& a, std::string_view b) { return to_string(concat(a, b)); }
std::string concat_string(std::string_view a, const vstring& b) { return to_string(concat(a, b)); }

// Adds the sizes first so that the string is allocated once. No vstring is involved, so the total
// may exceed the vstring capacity.
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::size_t n = 0;
    for (const std::string_view p : pieces) n += p.size();
    std::string s;
    s.reserve(n);
    for (const std::string_view p : pieces) s.append(p);
    return s;
}

// ---- extraction -----------------------------------------------------------------

vstring left(const vstring& v, std::int32_t n) {
    check_count(n);
    if (n > v.length) throw VSTRING_INDEX_ERROR();
    return make(v.characters, static_cast<std::size_t>(n));
}

vstring right(const vstring& v, std::int32_t n) {
    check_count(n);
    if (n > v.length) throw VSTRING_INDEX_ERROR();
    // With length 5 and n = 2 the copy starts at offset 3; with n equal to the length it starts at
    // 0.
    return make(v.characters + (v.length - n), static_cast<std::size_t>(n));
}

vstring substr(const vstring& v, std::int32_t p, std::int32_t n) {
    check_count(n);
    // The last position wanted is p + n - 1, computed in 64 bits so that large arguments cannot
    // overflow. With length 5, p = 4 and n = 2 ends at 5 and passes, while n = 3 ends at 6 and
    // raises.
    if (static_cast<std::int64_t>(p) + n - 1 > v.length) throw VSTRING_INDEX_ERROR();
    // Tested before the lower bound of p, so an empty slice is allowed just past the end (p = 6
    // for length 5) and also for p below 1.
    if (n == 0) return vstring{};
    if (p < 1) throw predefined::CONSTRAINT_ERROR();
    return make(v.characters + (p - 1), static_cast<std::size_t>(n));
}

char left_char(const vstring& v, std::int32_t n) {
    check_count(n);
    // The count is kept as an argument but only 1 is accepted; a negative count has already raised
    // CONSTRAINT_ERROR.
    if (n != 1) throw VSTRING_ARGUMENT_ERROR();
    if (v.length == 0) throw VSTRING_INDEX_ERROR();
    return v.characters[0];
}

char right_char(const vstring& v, std::int32_t n) {
    check_count(n);
    if (n != 1) throw VSTRING_ARGUMENT_ERROR();
    if (v.length == 0) throw VSTRING_INDEX_ERROR();
    return v.characters[v.length - 1];
}

char substr_char(const vstring& v, std::int32_t p, std::int32_t n) {
    check_count(n);
    if (n != 1) throw VSTRING_ARGUMENT_ERROR();
    // A position past the end and one below 1 raise different exceptions. On an empty text p = 1
    // falls under the first case.
    if (p > v.length) throw VSTRING_INDEX_ERROR();
    if (p < 1) throw predefined::CONSTRAINT_ERROR();
    return v.characters[p - 1];
}

// ---- searching, case, trimming, building ------------------------------------------

std::int32_t index(const vstring& source, const vstring& pattern) noexcept {
    const std::size_t at = view(source).find(view(pattern));
    // Shifts the offset found to a position counted from 1, leaving 0 free to mean not found. An
    // empty pattern is found at position 1, even in an empty source.
    return at == std::string_view::npos ? 0 : static_cast<std::int32_t>(at) + 1;
}

bool contains(const vstring& source, const vstring& pattern) noexcept { return index(source, pattern) != 0; }

vstring upper(const vstring& v) noexcept {
    vstring r = v;
    // Only the characters within the length are converted; the tail is copied as it stands, which
    // keeps operator== meaningful.
    for (std::int32_t i = 0; i < r.length; ++i) r.characters[i] = upper_ascii(r.characters[i]);
    return r;
}

vstring lower(const vstring& v) noexcept {
    vstring r = v;
    for (std::int32_t i = 0; i < r.length; ++i) r.characters[i] = lower_ascii(r.characters[i]);
    return r;
}

vstring ltrim(const vstring& v) noexcept {
    std::int32_t first = 0;
    while (first < v.length && v.characters[first] == ' ') ++first;
    // For a text of blanks only, first has reached the length, so zero characters are copied and
    // the result is empty.
    return make(v.characters + first, static_cast<std::size_t>(v.length - first));
}

vstring rtrim(const vstring& v) noexcept {
    std::int32_t end = v.length;
    while (end > 0 && v.characters[end - 1] == ' ') --end;
    return make(v.characters, static_cast<std::size_t>(end));
}

vstring substitute(char c, const vstring& by, const vstring& source) {
    std::int64_t hits = 0;
    for (std::int32_t i = 0; i < source.length; ++i) hits += source.characters[i] == c;
    // The length after each replacement is old length - 1 + length(by); it
    // grows (or shrinks) the same way every time, so the final length
    // exceeds the capacity exactly when some step would.
    const std::int64_t final_length = source.length + hits * (static_cast<std::int64_t>(by.length) - 1);
    if (final_length > vstring_size) throw predefined::CONSTRAINT_ERROR();
    if (hits == 0) return source;
    vstring r;
    std::size_t out = 0;
    for (std::int32_t i = 0; i < source.length; ++i) {
        if (source.characters[i] == c) {
            // The copy needs no bound check here, because the final length was checked before the
            // loop. Replacement text is not scanned again, so by may itself contain c.
            if (by.length != 0) std::memcpy(r.characters + out, by.characters, static_cast<std::size_t>(by.length));
            out += static_cast<std::size_t>(by.length);
        } else {
            r.characters[out++] = source.characters[i];
        }
    }
    r.length = static_cast<std::int32_t>(out);
    return r;
}

vstring replicate(char c, std::int32_t n) {
    check_count(n);
    if (n > vstring_size) throw VSTRING_INDEX_ERROR();
    vstring r;
    std::memset(r.characters, static_cast<unsigned char>(c), static_cast<std::size_t>(n));
    r.length = n;
    return r;
}

// ---- order ----------------------------------------------------------------------

bool operator<(const vstring& a, const vstring& b) noexcept { return less(view(a), view(b)); }
bool operator>(const vstring& a, const vstring& b) noexcept { return greater(view(a), view(b)); }
// The two inclusive comparisons are defined as negations of greater and less, so a change to
// either helper also changes its inclusive counterpart.
bool operator<=(const vstring& a, const vstring& b) noexcept { return !greater(view(a), view(b)); }
bool operator>=(const vstring& a, const vstring& b) noexcept { return !less(view(a), view(b)); }

// With a plain operand the comparison can raise STRING_TOO_LONG, which is why these overloads,
// unlike those on two vstrings, are not noexcept.
bool operator<(std::string_view a, const vstring& b) { return less(checked_plain(a), view(b)); }
bool operator>(std::string_view a, const vstring& b) { return greater(checked_plain(a), view(b)); }
bool operator<=(std::string_view a, const vstring& b) { return !greater(checked_plain(a), view(b)); }
bool operator>=(std::string_view a, const vstring& b) { return !less(checked_plain(a), view(b)); }

bool operator<(const vstring& a, std::string_view b) { return less(view(a), checked_plain(b)); }
bool operator>(const vstring& a, std::string_view b) { return greater(view(a), checked_plain(b)); }
bool operator<=(const vstring& a, std::string_view b) { return !greater(view(a), checked_plain(b)); }
bool operator>=(const vstring& a, std::string_view b) { return !less(view(a), checked_plain(b)); }

// ---- text lines -------------------------------------------------------------------

text_file& standard_input() noexcept {
    // A single static object serves all callers, because a read may fetch more than one line and
    // the bytes left over must be there for the next call.
    static text_file input{0};
    return input;
}

// Stores characters until a line end, the capacity or the end of the file, and returns their
// count. The line end is consumed but not stored, and no nul is added. If the capacity is reached
// first, the rest stays for the next call; a line of exactly that length leaves its line end
// behind, so the next call returns 0.
std::int32_t read_line(text_file& file, char* buffer, std::int32_t capacity) {
    if (file.descriptor < 0) throw predefined::STATUS_ERROR();
    check_count(capacity);
    if (capacity == 0) return 0;
    if (buffer == nullptr) throw predefined::CONSTRAINT_ERROR();
    std::int32_t stored = 0;
    while (stored < capacity) {
        if (file.next >= file.filled) {
            const std::int64_t got =
                zt_encapsulation::ZT_encapsulation_read_text(file.descriptor, file.buffer, sizeof file.buffer);
            if (got < 0) throw predefined::DEVICE_ERROR();
            file.next = 0;
            file.filled = static_cast<std::int32_t>(got);
            if (got == 0) {
                // The end of the file raises only when nothing was stored; a last line without a
                // line end is returned normally, and the following call raises if there is still
                // nothing to read.
                if (stored == 0) throw predefined::END_ERROR();
                return stored;
            }
        }
        // Only the first byte taken can follow a line end: a line end
        // taken ends the read.
        if (file.after_line_end && file.buffer[file.next] == '\f') {
            ++file.next;
            file.after_line_end = false;
            continue;
        }
        // The characters up to the line end, the room or the buffered bytes,
        // copied at once.
        const char* from = file.buffer + file.next;
        // Both terms are above zero here, so each pass either consumes a line end or stores at
        // least one character, and the loop cannot stall.
        const std::int32_t room = std::min(capacity - stored, file.filled - file.next);
        const void* line_end = std::memchr(from, '\n', static_cast<std::size_t>(room));
        const std::int32_t n =
            line_end == nullptr ? room : static_cast<std::int32_t>(static_cast<const char*>(line_end) - from);
        std::memcpy(buffer + stored, from, static_cast<std::size_t>(n));
        stored += n;
        file.next += n;
        if (line_end != nullptr) {
            // Steps over the line end itself, which n does not include. An empty line arrives here
            // with n = 0 and returns whatever was stored before.
            ++file.next;
            file.after_line_end = true;
            return stored;
        }
        file.after_line_end = false;
    }
    return stored;
}

void get(vstring& item) { get_item(standard_input(), item); }
void get(text_file& file, vstring& item) { get_item(file, item); }

// A null file selects standard output in put_field and emit; the overloads taking a text_file pass
// its address and so also get the descriptor check.
void put(const vstring& item, std::int32_t width) { put_field(nullptr, item, width, false); }
void put(text_file& file, const vstring& item, std::int32_t width) { put_field(&file, item, width, false); }
void put_line(const vstring& item, std::int32_t width) { put_field(nullptr, item, width, true); }
void put_line(text_file& file, const vstring& item, std::int32_t width) { put_field(&file, item, width, true); }

}  // namespace internal_zt_strings

}  // namespace zt_strings
