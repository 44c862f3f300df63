// One argument of a DOLV command and the argument list of a command.
//
// An argument is an integer (the default) or a text of at most 350
// characters; the field of the other kind holds 0 or the empty text.  The
// text is held at its own length (a program of many commands holds many
// arguments); the accessors that answer a bounded string build it from
// that text.  Arguments are plain values, compared whole (the flag, the
// integer and the text).
//
// The arguments of one command are held in one block (argument_list): the
// arguments in wire order, first argument first, each as a two-byte word
// followed by its value (a text's characters, the word being the text's
// length; an integer in the word itself, in the word and one byte, or in
// four bytes after it), after the length of them all in one byte (five for
// a long list).  A command of a few arguments thus costs one small
// block, taken from pools of blocks by size (8-byte steps), rather than a
// list cell per argument: a model of a million commands is held in less
// than twice the bytes of its wire text.  The handle is a value:
// copies share the block; only erase frees it, and an append may move it
// (a copy taken before the append is not used again).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "containers/glistes.hpp"
#include "containers/pool_blocs.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"

namespace glst_dolv_args {

// An argument read as the wrong kind.
ZT_EXCEPTION(ILLEGAL_DOLV_ARGUMENT, "GLST_DOLV_ARGS.ILLEGAL_DOLV_ARGUMENT");

struct dolv_arg {
    bool is_integer = true;
    std::int32_t integer_value = 0;
    std::string text_value{};  // at most 350 characters

    friend bool operator==(const dolv_arg&, const dolv_arg&) = default;
};

struct internal_glst_dolv_arg_names {
    static constexpr char illegal_use_of_liste_error[] =
        "GLST_DOLV_ARGS.INTERNAL_GLST_DOLV_ARG.ILLEGAL_USE_OF_LISTE_ERROR";
    static constexpr char fonction_non_implementee_error[] =
        "GLST_DOLV_ARGS.INTERNAL_GLST_DOLV_ARG.FONCTION_NON_IMPLEMENTEE_ERROR";
    static constexpr char deja_dans_cache[] =
        "GLST_DOLV_ARGS.INTERNAL_GLST_DOLV_ARG.CACHE_INSTANCE.DEJA_DANS_CACHE";
};

using internal_glst_dolv_arg = glistes<dolv_arg, internal_glst_dolv_arg_names>;

// An argument seen in place: the text is valid while its list is unchanged.
struct argument_view {
    bool is_integer = true;
    std::int32_t integer_value = 0;
    std::string_view text_value{};
};

// The arguments of a command (see the head of this file); the default
// handle is the empty list.  Two handles are equal when they hold the very
// same block (two empty lists are equal).
struct argument_list {
    unsigned char* block = nullptr;

    friend bool operator==(const argument_list&, const argument_list&) = default;
};

namespace detail {

// The block: the stream's length in bytes, then the stream.  The length is
// one byte below long_stream (a command's arguments mostly), else that byte
// holds long_stream and four more the length.
inline constexpr std::size_t long_stream = 0xFF;

[[nodiscard]] constexpr std::size_t header_size(std::size_t stream) noexcept {
    return stream < long_stream ? 1 : 5;
}

[[nodiscard]] inline std::size_t stream_length(const unsigned char* block) noexcept {
    if (block[0] != long_stream) return block[0];
    std::uint32_t m;
    std::memcpy(&m, block + 1, sizeof m);
    return m;
}

// Where the stream of a block begins.
[[nodiscard]] inline const unsigned char* stream_of(const unsigned char* block) noexcept {
    return block + header_size(stream_length(block));
}

// Blocks grow in steps of this many bytes (the pools' sizes).
inline constexpr std::size_t block_step = 8;

// The size of the block holding a stream of that length: the header and
// the stream, rounded up to the step.  The room of a block is thus known
// from its stream's length alone.
[[nodiscard]] constexpr std::size_t block_size(std::size_t stream) noexcept {
    return (header_size(stream) + stream + block_step - 1) / block_step * block_step;
}

// Blocks up to largest_pooled bytes come from one pool per size; a longer
// one (a command of many long texts) from the allocator.
inline constexpr std::size_t largest_pooled = 384;

// The storage of a block of N bytes: the pool of its size is
// pool_blocs<block_storage<N>>.
template <std::size_t N>
struct block_storage {
    alignas(8) unsigned char bytes[N];
};

// The pools' takers, by size: block_takers[size / block_step - 1].
using block_taker = void* (*)();
extern const std::array<block_taker, largest_pooled / block_step> block_takers;

[[nodiscard, gnu::noinline]] unsigned char* new_long_block(std::size_t size);

template <std::size_t N>
[[nodiscard, gnu::always_inline]] inline unsigned char* take_block() {
    return static_cast<unsigned char*>(pool_blocs<block_storage<N>>::prendre());
}

// A block of that size (a multiple of the step), from the pool of its size
// or, when long, from the allocator.  (Inline, and the sizes of a command of
// a few short arguments taken in place: a parser takes one for every
// command.)
[[nodiscard, gnu::always_inline]] inline unsigned char* new_block(std::size_t size) {
    switch (size) {
        case 8: return take_block<8>();
        case 16: return take_block<16>();
        case 24: return take_block<24>();
        case 32: return take_block<32>();
        default: break;
    }
    if (size > largest_pooled) [[unlikely]]
        return new_long_block(size);
    return static_cast<unsigned char*>(block_takers[size / block_step - 1]());
}

// Writes the header of a block whose stream has that length (the stream
// then begins at block + header_size (n)).
inline void set_stream_length(unsigned char* block, std::size_t n) noexcept {
    if (n < long_stream) {
        block[0] = static_cast<unsigned char>(n);
        return;
    }
    const auto v = static_cast<std::uint32_t>(n);
    block[0] = static_cast<unsigned char>(long_stream);
    std::memcpy(block + 1, &v, sizeof v);
}

// A list of one new block for a stream of that length, its header written;
// `stream` is where the stream begins.
[[nodiscard, gnu::always_inline]] inline argument_list new_list(std::size_t length,
                                                                unsigned char*& stream) {
    const argument_list l{new_block(block_size(length))};
    set_stream_length(l.block, length);
    stream = l.block + header_size(length);
    return l;
}

inline void check_text(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(zt_strings::vstring_size))
        throw zt_strings::STRING_TOO_LONG();
}

// An argument is a two-byte word, then what the word announces:
//  - below first_integer_word: a text of that many characters, which follow;
//  - full_integer_word: an integer, whose four bytes follow;
//  - from short_integer_word on: an integer held in the word itself;
//  - between the two: an integer held in the word and one more byte.
// The integers held in the word (and one byte) are taken in zigzag form
// (0, -1, 1, -2, ...), so that small values of either sign take two bytes
// (three from 32,767 on, up to some eight million): a model's identifiers
// and positions mostly.
inline constexpr std::uint16_t first_integer_word = 0x0200;  // above the longest text
inline constexpr std::uint16_t short_integer_word = 0x8000;
inline constexpr std::uint16_t full_integer_word = 0xFFFF;
inline constexpr std::uint32_t short_integers = full_integer_word - short_integer_word;  // 32,767
inline constexpr std::uint32_t medium_integers = (short_integer_word - first_integer_word) * 256u;

[[nodiscard]] constexpr std::uint32_t zigzag(std::int32_t v) noexcept {
    return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
}
[[nodiscard]] constexpr std::int32_t unzigzag(std::uint32_t z) noexcept {
    return static_cast<std::int32_t>((z >> 1) ^ (0u - (z & 1u)));
}

[[nodiscard]] inline std::size_t encoded_size(bool is_integer, std::int32_t integer,
                                              std::size_t text_length) noexcept {
    if (!is_integer) return sizeof(std::uint16_t) + text_length;
    const std::uint32_t z = zigzag(integer);
    if (z < short_integers) return sizeof(std::uint16_t);
    if (z - short_integers < medium_integers) return sizeof(std::uint16_t) + 1;
    return sizeof(std::uint16_t) + sizeof(std::int32_t);
}

// Copies n bytes, sizeof (Word) <= n <= 2 sizeof (Word), by two moves of a
// word that overlap: the first word and the last.
template <class Word>
[[gnu::always_inline]] inline void copy_ends(unsigned char* to, const char* from, std::size_t n) noexcept {
    Word head;
    Word tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
}

// Copies n bytes: a text of a few characters (a command's names and
// identifiers mostly) by moves of a fixed size, rather than by a copy of
// any length.
[[gnu::always_inline]] inline void copy_text(unsigned char* to, const char* from, std::size_t n) noexcept {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        copy_ends<std::uint64_t>(to, from, n);
    } else if (n >= 4) {
        copy_ends<std::uint32_t>(to, from, n);
    } else if (n != 0) {
        to[0] = static_cast<unsigned char>(from[0]);
        to[n / 2] = static_cast<unsigned char>(from[n / 2]);
        to[n - 1] = static_cast<unsigned char>(from[n - 1]);
    }
}

// The bytes an argument takes, a text over 350 characters refused
// (zt_strings::STRING_TOO_LONG).
[[gnu::always_inline]] inline std::size_t checked_size(const argument_view& a) {
    if (a.is_integer) return encoded_size(true, a.integer_value, 0);
    check_text(a.text_value);
    return sizeof(std::uint16_t) + a.text_value.size();
}


// Writes the argument at p; answers the place after it.
inline unsigned char* encode(unsigned char* p, bool is_integer, std::int32_t integer,
                             std::string_view text) noexcept {
    std::uint16_t word;
    if (!is_integer) {
        word = static_cast<std::uint16_t>(text.size());
        std::memcpy(p, &word, sizeof word);
        copy_text(p + sizeof word, text.data(), text.size());
        return p + sizeof word + text.size();
    }
    const std::uint32_t z = zigzag(integer);
    if (z < short_integers) {
        word = static_cast<std::uint16_t>(short_integer_word + z);
        std::memcpy(p, &word, sizeof word);
        return p + sizeof word;
    }
    if (z - short_integers < medium_integers) {
        const std::uint32_t m = z - short_integers;
        word = static_cast<std::uint16_t>(first_integer_word + (m >> 8));
        std::memcpy(p, &word, sizeof word);
        p[sizeof word] = static_cast<unsigned char>(m & 0xFFu);
        return p + sizeof word + 1;
    }
    word = full_integer_word;
    std::memcpy(p, &word, sizeof word);
    std::memcpy(p + sizeof word, &integer, sizeof integer);
    return p + sizeof word + sizeof integer;
}

// The argument that begins at p; p moves past it.
inline argument_view read_argument(const unsigned char*& p) noexcept {
    std::uint16_t word;
    std::memcpy(&word, p, sizeof word);
    p += sizeof word;
    argument_view a;
    if (word < first_integer_word) {
        a.is_integer = false;
        a.text_value = std::string_view(reinterpret_cast<const char*>(p), word);
        p += word;
    } else if (word == full_integer_word) {
        std::memcpy(&a.integer_value, p, sizeof a.integer_value);
        p += sizeof a.integer_value;
    } else if (word >= short_integer_word) {
        a.integer_value = unzigzag(static_cast<std::uint32_t>(word - short_integer_word));
    } else {
        const std::uint32_t m = (static_cast<std::uint32_t>(word - first_integer_word) << 8) | *p;
        ++p;
        a.integer_value = unzigzag(m + short_integers);
    }
    return a;
}

}  // namespace detail

// Calls f(argument_view) for each argument, in order.
template <class F>
void for_each_argument(argument_list l, F&& f) {
    if (l.block == nullptr) return;
    const std::size_t length = detail::stream_length(l.block);
    const unsigned char* p = l.block + detail::header_size(length);
    const unsigned char* const end = p + length;
    while (p < end) f(detail::read_argument(p));
}

[[nodiscard]] std::int32_t argument_count(argument_list l) noexcept;

// Argument n, counted from 1: an n at or beyond the last gives the last
// argument; 0, or any n on an empty list, raises
// internal_glst_dolv_arg::ILLEGAL_USE_OF_LISTE_ERROR, except a negative n,
// which raises predefined::CONSTRAINT_ERROR (as the list of arguments
// answers those positions).
[[nodiscard]] argument_view nth_argument(argument_list l, std::int32_t n);

// Appends one argument at the end; a text over 350 characters raises
// zt_strings::STRING_TOO_LONG and nothing is appended.
void append_integer(argument_list& l, std::int32_t value);
void append_text(argument_list& l, std::string_view text);
// A new list holding these arguments, in one block of the exact size.  A
// text over 350 characters raises zt_strings::STRING_TOO_LONG.  (Inline: a
// caller that knows how many arguments and of which kinds gets the loops
// unrolled.)
[[nodiscard]] inline argument_list make_argument_list(std::span<const argument_view> arguments) {
    if (arguments.empty()) return {};
    std::size_t length = 0;
    for (const argument_view& a : arguments) length += detail::checked_size(a);
    unsigned char* p = nullptr;
    const argument_list l = detail::new_list(length, p);
    for (const argument_view& a : arguments)
        p = detail::encode(p, a.is_integer, a.integer_value, a.text_value);
    return l;
}
// The same for arguments given one by one, for a caller that has them apart
// (a parser's command): no array of them is made and read back, and each
// argument's kind is looked at where it is known.
template <class... Views>
    requires(sizeof...(Views) > 0 && (std::is_same_v<Views, argument_view> && ...))
[[nodiscard, gnu::always_inline]] inline argument_list make_argument_list(const Views&... arguments) {
    unsigned char* p = nullptr;
    const argument_list l = detail::new_list((detail::checked_size(arguments) + ...), p);
    ((p = detail::encode(p, arguments.is_integer, arguments.integer_value, arguments.text_value)), ...);
    return l;
}
// A new list holding the same arguments.
[[nodiscard]] argument_list copy_argument_list(argument_list l);
// Frees the block; l is left empty.
void erase_argument_list(argument_list& l) noexcept;
// The bytes the list's block takes (0 for the empty list).
[[nodiscard]] std::size_t block_bytes(argument_list l) noexcept;

[[nodiscard]] dolv_arg create_dolv_arg_chaine(const zt_strings::vstring& text);
// A plain-string text: over 350 characters raises zt_strings::STRING_TOO_LONG.
[[nodiscard]] dolv_arg create_dolv_arg_chaine(std::string_view text);
[[nodiscard]] dolv_arg create_dolv_arg_entier(std::int32_t value) noexcept;

[[nodiscard]] inline bool is_dolv_integer_arg(const dolv_arg& a) noexcept {
    return a.is_integer;
}
[[nodiscard]] inline bool is_dolv_string_arg(const dolv_arg& a) noexcept {
    return !a.is_integer;
}

// The field of either kind, whatever kind the argument is (no check).
[[nodiscard]] inline std::int32_t get_dolv_arg_value_int(const dolv_arg& a) noexcept {
    return a.integer_value;
}
[[nodiscard]] inline zt_strings::vstring get_dolv_arg_value_vstring(const dolv_arg& a) {
    return zt_strings::to_vstring(a.text_value);
}
// The text without a copy; valid while a lives and is unchanged.
[[nodiscard]] inline std::string_view get_dolv_arg_value_text(const dolv_arg& a) noexcept {
    return a.text_value;
}

// The value of an integer as the wire writes it: an optional "-" and the
// decimal magnitude.  The magnitude 2147483648 with the sign is the smallest
// integer, which the wire writes as "-2147483648"; a reader that takes the
// sign and the digits as two tokens keeps the digits as a magnitude and
// combines them here.  A value outside the 32-bit range raises
// predefined::CONSTRAINT_ERROR.
[[nodiscard]] std::int32_t integer_from_wire(bool negative, std::uint64_t magnitude);

}  // namespace glst_dolv_args

extern template struct glistes<glst_dolv_args::dolv_arg,
                               glst_dolv_args::internal_glst_dolv_arg_names>;
