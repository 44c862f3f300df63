#include "protocol/glst_dolv_instructions.hpp"

#include <charconv>
#include <cstring>
#include <type_traits>
#include <utility>

#include "containers/enum_images.hpp"
#include "containers/predefined.hpp"
#include "containers/zt_strings.hpp"
#include "system/utilitaires_traces.hpp"

namespace glst_dolv_instructions {

namespace {

using glst_dolv_args::argument_view;
using glst_dolv_args::dolv_arg;
using program = internal_glst_dolv_instruction;
using utilitaires_traces::categorie_de_traces;

constexpr auto sequence_codes = [] {
    std::array<std::string_view, nb_sequence_enders> codes{};
    for (const auto& r : detail::code_rows)
        if (r.ends_sequence) codes[static_cast<std::size_t>(r.code_position)] = r.code;
    return codes;
}();

// The kinds' literals, indexed by kind position.
constexpr auto kind_images = [] {
    std::array<std::string_view, nb_types_dolv_instruction> images{};
    for (std::size_t k = 0; k < images.size(); ++k) images[k] = detail::code_rows[k].kind_image;
    return images;
}();

constexpr std::size_t count_specials() {
    std::size_t n = 0;
    for (const auto& r : detail::code_rows) n += r.special.empty() ? 0 : 1;
    return n;
}
static_assert(count_specials() == nb_special_prefixes);

// Longest first, so that the longer of two prefixes that share a start is
// tried first (the answer is the same in any order).
constexpr auto special_prefix_list = [] {
    std::array<std::string_view, nb_special_prefixes> prefixes{};
    std::size_t n = 0;
    for (const auto& r : detail::code_rows)
        if (!r.special.empty()) prefixes[n++] = r.special == "*" ? r.code : r.special;
    for (std::size_t k = 1; k < n; ++k)  // stable insertion sort by length
        for (std::size_t j = k; j > 0 && prefixes[j - 1].size() < prefixes[j].size(); --j)
            std::swap(prefixes[j - 1], prefixes[j]);
    return prefixes;
}();

const detail::code_row& checked_row(type_dolv_instruction k) {
    const auto p = static_cast<std::size_t>(k);
    if (p >= detail::code_rows.size()) throw predefined::CONSTRAINT_ERROR();
    return detail::code_rows[p];
}

// Trace image of an integer: one blank before a value of 0 or more.
std::string integer_image(std::int32_t n) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    std::string s = n >= 0 ? " " : "";
    s.append(digits, end);
    return s;
}

// The one writer of the wire text, over a sink that either refuses to pass
// the limit (bounded_sink) or grows as needed (string_sink).
struct bounded_sink {
    char* out;
    std::int32_t length = 0;

    void put(const char* text, std::size_t n) {
        if (n > static_cast<std::size_t>(max_wire_text - length))
            throw zt_strings::VSTRING_TOO_LONG();
        std::memcpy(out + length, text, n);
        length += static_cast<std::int32_t>(n);
    }
    void put(char c) { put(&c, 1); }
};

struct string_sink {
    std::string& out;
    void put(const char* text, std::size_t n) { out.append(text, n); }
    void put(char c) { out.push_back(c); }
};

// Kinds whose empty texts are written "0:" rather than as an empty field:
// those that the environment's own parser reads back where a text is due
// (the model elements of the model files, and the commands between a
// session server or a tool and the process that serves it), so that an
// empty text, a session name say, parses back as itself.  The commands
// only the editor reads keep the empty field it expects (TQ(..., 2,),
// MT(7,2:ab,,), RT(), OS()).
constexpr bool writes_empty_text_as_zero(type_dolv_instruction k) noexcept {
    using K = type_dolv_instruction;
    switch (k) {
        case K::CREATE_NODE:
        case K::CREATE_ARC:
        case K::CREATE_TEXT:
        case K::CREATE_BOX:
        case K::CREATE_MULTI_TEXT:
        case K::TEXT_POSITION:
        case K::ZENTORIA_ACK_SESSION:
        case K::ZENTORIA_STATE_MESSAGE:
        case K::ZENTORIA_FATAL_PB:
        case K::ZENTORIA_START_TOOL:
        case K::ZENTORIA_SESSION_VARIABLE:
        case K::ZENTORIA_SEND_DOLV_FILE:
            return true;
        default:
            return false;
    }
}

template <class Sink>
void put_decimal(Sink& sink, std::int32_t value) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    sink.put(digits, static_cast<std::size_t>(end - digits));
}

// For a trace (the string sink), a stray kind is shown as "?" rather than
// refused, so that the trace never fails.
template <class Sink>
void write_wire(const dolv_instruction& i, Sink& sink) {
    const bool known = static_cast<std::size_t>(i.kind) < detail::code_rows.size();
    const std::string_view code =
        std::is_same_v<Sink, string_sink> && !known ? "?" : type_dolv_instruction_to_string(i.kind);
    sink.put(code.data(), code.size());
    sink.put('(');
    const bool zero_for_empty = writes_empty_text_as_zero(i.kind);
    bool first = true;
    glst_dolv_args::for_each_argument(i.arguments, [&](const argument_view& a) {
        if (!first) sink.put(',');
        first = false;
        if (a.is_integer) {
            put_decimal(sink, a.integer_value);
        } else if (!a.text_value.empty()) {
            put_decimal(sink, static_cast<std::int32_t>(a.text_value.size()));
            sink.put(':');
            sink.put(a.text_value.data(), a.text_value.size());
        } else if (zero_for_empty) {
            sink.put("0:", 2);
        }
    });
    sink.put(')');
}

[[noreturn]] void refuse_argument(const dolv_instruction& i, std::int32_t n,
                                  std::string_view returning, std::string_view expected) {
    std::string line = "GET_NIEME_ARG returning ";
    line.append(returning).append(" : the argument #").append(integer_image(n));
    line.append(" of instruction ")
        .append(dolv_instruction_image(i))
        .append(" is not ")
        .append(expected);
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, line, true);
    throw glst_dolv_args::ILLEGAL_DOLV_ARGUMENT();
}

argument_view nieme(const dolv_instruction& i, std::int32_t n) {
    return glst_dolv_args::nth_argument(i.arguments, n);
}

std::string_view nieme_text(const dolv_instruction& i, std::int32_t n,
                            std::string_view returning) {
    const argument_view a = nieme(i, n);
    if (a.is_integer) refuse_argument(i, n, returning, "a STRING");
    return a.text_value;
}

}  // namespace

// ---- the code table ----------------------------------------------------------------

internal_type_dolv_instruction internal_type_of(type_dolv_instruction k) {
    return static_cast<internal_type_dolv_instruction>(checked_row(k).code_position);
}

std::string_view image(type_dolv_instruction k) {
    return checked_row(k).kind_image;
}

type_dolv_instruction to_type_dolv_instruction(std::string_view text) {
    return enum_images::read<type_dolv_instruction>(kind_images, text);
}

std::string image(internal_type_dolv_instruction i) {
    const auto p = static_cast<std::size_t>(i);
    if (p >= table_de_conversion.size()) throw predefined::CONSTRAINT_ERROR();
    std::string s = "I_";
    s.append(type_dolv_instruction_to_string(table_de_conversion[p]));
    return s;
}

internal_type_dolv_instruction to_internal_type_dolv_instruction(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.size() < 2 || zt_strings::upper_ascii(text[0]) != 'I' || text[1] != '_')
        throw predefined::CONSTRAINT_ERROR();
    text.remove_prefix(2);
    // What follows "I_" is a wire code exactly as string_to_type_dolv_instruction
    // reads one (a blank right after "I_" matches nothing).
    try {
        return internal_type_of(string_to_type_dolv_instruction(text));
    } catch (const ILLEGAL_DOLV_INSTRUCTION&) {
        throw predefined::CONSTRAINT_ERROR();
    }
}

std::string_view type_dolv_instruction_to_string(type_dolv_instruction k) {
    const auto p = static_cast<std::size_t>(k);
    if (p >= detail::code_rows.size()) throw ILLEGAL_DOLV_INSTRUCTION();
    return detail::code_rows[p].code;
}

type_dolv_instruction string_to_type_dolv_instruction(std::string_view text) {
    // "I_" followed by the text, read as an internal literal: the prefix is
    // common to every literal, so only the code is compared; a leading blank
    // stands inside the literal and matches nothing.  The codes are upper
    // case and distinct (each names an internal literal), so the order of
    // the walk does not change the answer.
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    for (const auto& r : detail::code_rows)
        if (zt_strings::same_ignoring_case(text, r.code)) return r.kind;
    throw ILLEGAL_DOLV_INSTRUCTION();
}

std::span<const std::string_view> sequence_ending_codes() noexcept {
    return sequence_codes;
}
std::span<const std::string_view> special_prefixes() noexcept {
    return special_prefix_list;
}

bool is_it_last_dolv_instruction(std::string_view line) noexcept {
    for (const std::string_view code : sequence_codes)
        if (line.starts_with(code)) return true;
    return false;
}

bool is_it_last_dolv_instruction(const zt_strings::vstring& line) noexcept {
    return is_it_last_dolv_instruction(
        zt_strings::view(line));
}

bool is_it_special_dolv_instruction(std::string_view line) noexcept {
    for (const std::string_view prefix : special_prefix_list)
        if (line.size() > prefix.size() && line.starts_with(prefix)) return true;
    return false;
}

bool is_it_special_dolv_instruction(const zt_strings::vstring& line) noexcept {
    return is_it_special_dolv_instruction(
        zt_strings::view(line));
}

// ---- instructions ------------------------------------------------------------------

dolv_instruction create_dolv_instruction(type_dolv_instruction k) noexcept {
    return {k, {}};
}

dolv_instruction create_dolv_instruction(type_dolv_instruction k,
                                         glst_dolv_args::argument_list arguments) noexcept {
    return {k, arguments};
}

dolv_instruction create_dolv_instruction(type_dolv_instruction k,
                                         std::span<const argument_view> arguments) {
    return {k, glst_dolv_args::make_argument_list(arguments)};
}

std::int32_t get_nb_arg(const dolv_instruction& i) noexcept {
    return glst_dolv_args::argument_count(i.arguments);
}

void add_argument(dolv_instruction& i, const zt_strings::vstring& value) {
    glst_dolv_args::append_text(i.arguments, zt_strings::view(value));
}

void add_argument(dolv_instruction& i, std::string_view value) {
    glst_dolv_args::append_text(i.arguments, value);
}

void add_argument(dolv_instruction& i, std::int32_t value) {
    glst_dolv_args::append_integer(i.arguments, value);
}

dolv_arg get_nieme_arg(const dolv_instruction& i, std::int32_t n) {
    const argument_view a = nieme(i, n);
    return {a.is_integer, a.integer_value, std::string(a.text_value)};
}

std::int32_t get_nieme_arg_int(const dolv_instruction& i, std::int32_t n) {
    const argument_view a = nieme(i, n);
    if (!a.is_integer) refuse_argument(i, n, "an INTEGER", "an INTEGER");
    return a.integer_value;
}

zt_strings::vstring get_nieme_arg_vstring(const dolv_instruction& i, std::int32_t n) {
    return zt_strings::to_vstring(nieme_text(i, n, "a VSTRING"));
}

std::string get_nieme_arg_str(const dolv_instruction& i, std::int32_t n) {
    return std::string(nieme_text(i, n, "a STRING"));
}

void destroy_dolv_instruction(dolv_instruction& i) noexcept {
    glst_dolv_args::erase_argument_list(i.arguments);
}

dolv_instruction duplicate_dolv_instruction(const dolv_instruction& i) {
    return {i.kind, glst_dolv_args::copy_argument_list(i.arguments)};
}

zt_strings::vstring dolv_instruction_to_string(const dolv_instruction& i) {
    zt_strings::vstring text;
    bounded_sink sink{text.characters};
    write_wire(i, sink);
    text.length = sink.length;
    return text;
}

std::string dolv_instruction_to_string_str(const dolv_instruction& i) {
    std::string text;
    append_dolv_instruction(i, text);
    return text;
}

void append_dolv_instruction(const dolv_instruction& i, std::string& out) {
    char text[max_wire_text];
    bounded_sink sink{text};
    write_wire(i, sink);
    out.append(text, static_cast<std::size_t>(sink.length));
}

// The lines are made in a buffer on the stack and handed to the rewrite
// once it holds more than the rewrite's own buffer (the rewrite then writes
// them at once: the new file is made at the line it would have been made
// at), and at the end: what is left goes to the file at once after such a
// part, else to the rewrite's buffer.  So a text longer than the rewrite's
// buffer never takes one on the heap; a shorter one (one object's
// description in a page file) is kept by the rewrite as before.
void write_dolv_program(const dolv_program& p, interface_os::file_rewrite& out) {
    char lines[interface_os::rewrite_buffer_bytes + max_wire_text + 1];
    std::size_t used = 0;
    bool handed = false;  // a part longer than the rewrite's buffer
    const auto hand_over = [&] {
        if (used == 0) return;
        const std::string_view text(lines, used);
        if (handed)
            interface_os::rewrite_append_gathered(out, text);
        else
            interface_os::rewrite_append(out, text);
        used = 0;
    };
    for (internal_glst_dolv_instruction::liste l = internal_glst_dolv_instruction::premier_sans_nouveau_cache(p);
         !internal_glst_dolv_instruction::el_courant_est_vide(l); l = internal_glst_dolv_instruction::suivant(l)) {
        bounded_sink sink{lines + used};
        try {
            write_wire(*internal_glst_dolv_instruction::ptr_contenu(l), sink);
        } catch (...) {
            // The lines before this one reach the rewrite, as when each
            // line went to it alone.
            hand_over();
            throw;
        }
        lines[used + static_cast<std::size_t>(sink.length)] = '\n';
        used += static_cast<std::size_t>(sink.length) + 1;
        if (used > interface_os::rewrite_buffer_bytes) {
            hand_over();
            handed = true;
        }
    }
    hand_over();
}

std::int32_t write_dolv_instruction(const dolv_instruction& i,
                                    std::span<char, max_wire_text> buffer) {
    bounded_sink sink{buffer.data()};
    write_wire(i, sink);
    return sink.length;
}

std::string dolv_instruction_image(const dolv_instruction& i) {
    std::string text;
    string_sink sink{text};
    write_wire(i, sink);
    return text;
}

// ---- programs ----------------------------------------------------------------------

void destroy_dolv_program(dolv_program& p) noexcept {
    for (auto l = program::premier_sans_nouveau_cache(p); !program::el_courant_est_vide(l);
         l = program::suivant(l))
        destroy_dolv_instruction(*program::ptr_contenu(l));
    program::erase_lst(p);
}

dolv_program duplicate_dolv_program(const dolv_program& p) {
    dolv_program copy;
    try {
        for (auto l = program::premier_sans_nouveau_cache(p); !program::el_courant_est_vide(l);
             l = program::suivant(l))
            append_instruction(copy, duplicate_dolv_instruction(*program::ptr_contenu(l)));
    } catch (...) {
        destroy_dolv_program(copy);
        throw;
    }
    return copy;
}

}  // namespace glst_dolv_instructions

template struct glistes<glst_dolv_instructions::dolv_instruction,
                        glst_dolv_instructions::internal_glst_dolv_instruction_names>;
