#include "protocol/lexical_io.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "protocol/parser_reports.hpp"
#include "system/zt_encapsulation.hpp"

namespace lexical_io {

namespace {

// The read buffer for a file of that size: room for the whole file and the
// end-of-file read, up to the state's limit, so that a small file does not
// hold a buffer much larger than itself.
std::size_t buffer_size_for(std::int64_t file_size, std::size_t limit) noexcept {
    if (limit == 0) limit = 1;
    if (file_size < 0 || static_cast<std::uint64_t>(file_size) >= limit) return limit;
    return static_cast<std::size_t>(file_size) + 1;
}

// The length of a saved line that the buffer holds, its line end included
// (a line given ahead, whose length may not be known yet, ends with its
// line end inside what the buffer holds).
std::size_t length_of(const scanner_state& s, const saved_line& l) noexcept {
    if (l.length != unknown_length) return l.length;
    const char* const from = s.buffer.data() + l.offset;
    const auto* const end = static_cast<const char*>(std::memchr(from, '\n', s.filled - l.offset));
    return static_cast<std::size_t>(end - from) + 1;
}

std::string_view text_of(const scanner_state& s, const saved_line& l) noexcept {
    if (l.in_buffer) return std::string_view(s.buffer.data() + l.offset, length_of(s, l));
    return l.copy;
}

// A saved line that the buffer holds gets a copy of its own.
void keep(scanner_state& s, saved_line& l) {
    if (!l.in_buffer) return;
    l.length = length_of(s, l);
    l.copy.assign(s.buffer.data() + l.offset, l.length);
    l.in_buffer = false;
}

void clear(saved_line& l) noexcept {
    l.in_buffer = false;
    l.length = 0;
    l.copy.clear();
}

// Refills the file buffer; false at the end of the file.  The saved lines
// are copied out of the buffer first.
bool refill(scanner_state& s) {
    if (s.file_at_end || s.descriptor < 0) return false;
    keep(s, s.saved_tok_line1);
    keep(s, s.saved_tok_line2);
    const std::int64_t n = zt_encapsulation::ZT_encapsulation_read_text(
        s.descriptor, s.buffer.data(), s.buffer.size());
    if (n < 0) throw predefined::DEVICE_ERROR();
    s.next = 0;
    s.filled = static_cast<std::size_t>(n);
    if (n == 0) s.file_at_end = true;
    return n > 0;
}

// The newer saved line: the bytes of the buffer from start when the line
// is those bytes, else a copy of what the scanner received.
// The newer saved line is the one of that length at that offset of the
// read buffer.
void save_buffer_line(scanner_state& s, std::size_t offset, std::size_t length) noexcept {
    saved_line& l = s.saved_tok_line2;
    l.in_buffer = true;
    l.offset = offset;
    l.length = length;
    s.line_number_of_saved_tok_line2 = s.line_number_of_saved_tok_line1 + 1;
}

void save_line(scanner_state& s, bool in_buffer, std::size_t start, const char* text,
               std::size_t length) {
    if (in_buffer) {
        save_buffer_line(s, start, length);
        return;
    }
    saved_line& l = s.saved_tok_line2;
    l.in_buffer = false;
    l.length = length;
    l.copy.assign(text, length);
    s.line_number_of_saved_tok_line2 = s.line_number_of_saved_tok_line1 + 1;
}

// Out of the way of the lines the buffer holds (the common case).
[[gnu::noinline, gnu::cold]] void swap_copies(saved_line& a, saved_line& b) noexcept {
    a.copy.swap(b.copy);
}

// The newer saved line becomes the older one.  Its own copy, when it has
// one, changes hands without being copied.
void shift_saved_lines(scanner_state& s) noexcept {
    saved_line& older = s.saved_tok_line1;
    saved_line& newer = s.saved_tok_line2;
    older.in_buffer = newer.in_buffer;
    older.offset = newer.offset;
    older.length = newer.length;
    if (!newer.in_buffer) swap_copies(older, newer);
    s.line_number_of_saved_tok_line1 = s.line_number_of_saved_tok_line2;
}

void truncation_notice(std::int32_t line, std::size_t max) {
    // Numbers written with one blank before them, as the scanners write
    // them.
    std::string notice = "Input line  ";
    notice.append(types_predefinis::int_to_string(line));
    notice.append("has more than  ");
    notice.append(types_predefinis::int_to_string(static_cast<std::int32_t>(max)));
    notice.append(" characters, ... truncated.\n");
    zt_encapsulation::ZT_encapsulation_stderr(notice);
}

}  // namespace

void restart(scanner_state& s) noexcept {
    s.yy_eof_has_been_seen = false;
    s.ahead_from = s.ahead_end = s.line_at = s.older_at = nullptr;
    s.ahead_offset = 0;
    s.reached = 0;
    clear(s.saved_tok_line1);
    clear(s.saved_tok_line2);
    s.line_number_of_saved_tok_line1 = 0;
    s.line_number_of_saved_tok_line2 = 0;
    s.tok_begin_line = s.tok_end_line = 1;
    s.tok_begin_col = s.tok_end_col = 0;
    s.token_at_end_of_line = false;
}

void open_input(scanner_state& s, std::string_view path) {
    close_input(s);
    restart(s);
    if (path.find('\0') != std::string_view::npos) throw predefined::NAME_ERROR();
    const std::string p(path);
    std::int64_t size = -1;
    int fd = zt_encapsulation::ZT_encapsulation_open_read(p.c_str(), &size);
    if (fd < 0) fd = -errno;
    if (fd < 0) {
        if (fd == -ENOENT || fd == -ENOTDIR || fd == -EISDIR || fd == -EINVAL ||
            fd == -ENAMETOOLONG || fd == -ELOOP)
            throw predefined::NAME_ERROR();
        throw predefined::USE_ERROR();
    }
    s.descriptor = fd;
    const std::size_t wanted = buffer_size_for(size, s.buffer_limit);
    if (s.buffer.size() != wanted) s.buffer = std::vector<char>(wanted, '\0');
    s.next = s.filled = 0;
    s.file_at_end = false;
}

void close_input(scanner_state& s) noexcept {
    if (s.descriptor >= 0) (void)zt_encapsulation::ZT_encapsulation_close_quiet(s.descriptor);
    s.descriptor = -1;
}

std::size_t read_line(scanner_state& s, char* out, std::size_t max) {
    // The line read before becomes the older saved line; every path below
    // stores the newer line again.
    shift_saved_lines(s);
    if (max == 0) return 0;
    // Most lines: the buffer holds the whole line, and it fits (its
    // characters before the line end are fewer than max).
    if (s.next < s.filled) {
        const char* const from = s.buffer.data() + s.next;
        const void* const lf = std::memchr(from, '\n', s.filled - s.next);
        const std::size_t length =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1 : 0;
        if (lf && length <= max) {
            std::memcpy(out, from, length);
            save_buffer_line(s, s.next, length);
            s.next += length;
            return length;
        }
    }
    std::size_t count = 0;   // characters stored in out
    bool truncated = false;  // the line has max characters or more
    bool line_end = false;   // the line end was met (and skipped)
    std::size_t start = s.next;  // where the line begins in the buffer
    bool one_fill = true;        // the whole line is in the buffer from start
    while (!line_end) {
        if (s.next >= s.filled) {
            if (!refill(s)) break;
            if (count == 0 && !truncated)
                start = 0;
            else
                one_fill = false;
        }
        const char* from = s.buffer.data() + s.next;
        const std::size_t available = s.filled - s.next;
        const void* lf = std::memchr(from, '\n', available);
        const std::size_t line_part =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - from) : available;
        // Room for the characters before the LF that ends them.
        const std::size_t room = max - 1 - count;
        const std::size_t take = line_part < room ? line_part : room;
        std::memcpy(out + count, from, take);
        count += take;
        if (take < line_part) truncated = true;
        line_end = lf != nullptr;
        s.next += lf ? line_part + 1 : available;
    }
    if (line_end || truncated) {
        out[count++] = '\n';
        save_line(s, line_end && !truncated && one_fill, start, out, count);
        if (truncated) truncation_notice(s.line_number_of_saved_tok_line2, max);
        return count;
    }
    // The end of the input: a last line without a line end, or nothing.
    s.yy_eof_has_been_seen = true;
    if (count > 0)
        save_line(s, one_fill, start, out, count);
    else
        s.saved_tok_line2 = s.saved_tok_line1;
    return count;
}

std::size_t read_lines(scanner_state& s, char* out, std::size_t max) {
    // The scanner asks for more only once it has passed every line given.
    settle_saved_lines(s);
    s.ahead_end = nullptr;
    if (max > 0 && s.next < s.filled) {
        const char* const from = s.buffer.data() + s.next;
        const std::size_t room = s.filled - s.next < max ? s.filled - s.next : max;
        const void* const last_end = ::memrchr(from, '\n', room);
        if (last_end != nullptr) {
            // Whole lines, each of them at most max characters with its
            // line end, so none is cut.
            const auto* const first_end = static_cast<const char*>(std::memchr(from, '\n', room));
            const std::size_t length =
                static_cast<std::size_t>(static_cast<const char*>(last_end) - from) + 1;
            const std::size_t first = static_cast<std::size_t>(first_end - from) + 1;
            if (first < length) {
                shift_saved_lines(s);
                std::memcpy(out, from, length);
                save_buffer_line(s, s.next, first);
                s.ahead_from = s.line_at = out;
                s.ahead_end = out + length;
                s.ahead_offset = s.next;
                s.next += length;
                return length;
            }
        }
    }
    return read_line(s, out, max);
}

namespace {

// Where `at` of the scanner's buffer is in buffer (inside the lines given).
std::size_t given_offset(const scanner_state& s, const char* at) noexcept {
    return s.ahead_offset + static_cast<std::size_t>(at - s.ahead_from);
}

// The two saved lines, their texts and numbers, as they are at this token.
struct saved_lines {
    std::string_view older, newer;
    std::int32_t older_number, newer_number;
};

saved_lines saved_lines_of(const scanner_state& s) noexcept {
    if (s.ahead_end == nullptr || s.reached == 0)
        return {text_of(s, s.saved_tok_line1), text_of(s, s.saved_tok_line2),
                s.line_number_of_saved_tok_line1, s.line_number_of_saved_tok_line2};
    saved_line newer;
    newer.in_buffer = true;
    newer.offset = given_offset(s, s.line_at);
    newer.length = unknown_length;
    return {std::string_view(s.buffer.data() + given_offset(s, s.older_at),
                             static_cast<std::size_t>(s.line_at - s.older_at)),
            text_of(s, newer), s.line_number_of_saved_tok_line2 + s.reached - 1,
            s.line_number_of_saved_tok_line2 + s.reached};
}

// Reaches every line given ahead that begins in [from, to]: each begins
// after a line end that the scanner has not passed yet, at or after
// line_at.
void reach_lines_in(scanner_state& s, const char* from, const char* to) noexcept {
    if (s.ahead_end == nullptr) return;
    const char* at = from > s.line_at ? from - 1 : s.line_at;
    // A line end before `last` is followed by a line given ahead.
    const char* const last = to < s.ahead_end - 1 ? to : s.ahead_end - 1;
    while (at < last) {
        const char* const text = s.buffer.data() + given_offset(s, at);
        const void* const end = std::memchr(text, '\n', static_cast<std::size_t>(last - at));
        if (end == nullptr) return;
        at += static_cast<const char*>(end) - text + 1;
        line_reached(s, at);
    }
}

}  // namespace

void settle_saved_lines(scanner_state& s) noexcept {
    if (s.ahead_end == nullptr || s.reached == 0) return;
    saved_line& older = s.saved_tok_line1;
    saved_line& newer = s.saved_tok_line2;
    older.in_buffer = true;
    older.offset = given_offset(s, s.older_at);
    older.length = static_cast<std::size_t>(s.line_at - s.older_at);
    newer.in_buffer = true;
    newer.offset = given_offset(s, s.line_at);
    newer.length = unknown_length;
    s.line_number_of_saved_tok_line2 += s.reached;
    s.line_number_of_saved_tok_line1 = s.line_number_of_saved_tok_line2 - 1;
    s.reached = 0;
}

void reaching(scanner_state& s, const char* from, const char* to) noexcept {
    if (from < to) reach_lines_in(s, from, to - 1);
}

void reach_lines_through(scanner_state& s, const char* from, const char* to) noexcept {
    reach_lines_in(s, from, to);
}

std::string_view token_line(const scanner_state& s, std::int32_t line) noexcept {
    const saved_lines l = saved_lines_of(s);
    return line == l.older_number ? l.older : l.newer;
}

std::string_view line_before_token_line(const scanner_state& s, std::int32_t line) noexcept {
    const saved_lines l = saved_lines_of(s);
    if (line == l.older_number) return {};
    return l.older;
}

std::int32_t token_line_number(const scanner_state& s, std::int32_t line) noexcept {
    const saved_lines l = saved_lines_of(s);
    return line == l.older_number ? l.older_number : l.newer_number;
}

std::string_view token_line(const scanner_state& s) noexcept {
    return token_line(s, s.tok_begin_line);
}

std::string_view line_before_token_line(const scanner_state& s) noexcept {
    return line_before_token_line(s, s.tok_begin_line);
}

std::int32_t token_line_number(const scanner_state& s) noexcept {
    return token_line_number(s, s.tok_begin_line);
}

void skipped_character(const scanner_state& s, char c) {
    if (!utilitaires_traces::is_trace_set(s.category)) return;
    utilitaires_traces::affiche_trace_c(s.category, c);
}

void range_failure(const scanner_state& s) {
    utilitaires_traces::affiche_trace(s.category, "Caractere illegal?");
    parser_reports::show_error(s.fatal_message);
    throw zt_api_environment_communication::ZT_PROCESSED_WITH_PROBLEM();
}

namespace {

// The number as the message and the trace show it: a token may hold up to
// 1,024 digits, the message is one line of the display.
std::string shown_number(bool negative, std::string_view digits) {
    constexpr std::size_t shown_digits = 20;
    std::string n(negative ? "-" : "");
    n.append(digits.substr(0, shown_digits));
    if (digits.size() > shown_digits) n.append("...");
    return n;
}

}  // namespace

std::string number_out_of_range_message(bool negative, std::string_view digits) {
    return " Fatal error while parsing file, the number " + shown_number(negative, digits) +
           " is out of range (-2147483648 to 2147483647).";
}

void number_out_of_range(const scanner_state& s, bool negative, std::string_view digits) {
    utilitaires_traces::affiche_trace(s.category, "Nombre hors limites : " + shown_number(negative, digits));
    parser_reports::show_error(number_out_of_range_message(negative, digits));
    throw zt_api_environment_communication::ZT_PROCESSED_WITH_PROBLEM();
}

}  // namespace lexical_io
