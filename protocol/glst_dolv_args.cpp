/*
 * Keeps a command's arguments in one block whose size is never stored: taking, growing, copying
 * and freeing all work it out from the stream length in the block's header. That length must
 * therefore be right whenever a block is handed to free_block. Blocks up to largest_pooled go
 * through two tables of pool functions, one to take and one to give back, and longer ones through
 * operator new and delete. Appending encodes at the end of the stream and reading walks it from
 * the front, so reaching argument n costs n reads.
 */
#include "protocol/glst_dolv_args.hpp"

#include <array>
#include <utility>

#include "containers/pool_blocs.hpp"
#include "containers/predefined.hpp"

namespace glst_dolv_args {

namespace {

// One pool per size of block (8-byte steps).
constexpr std::size_t step = detail::block_step;
using detail::largest_pooled;
// 384 / 8 gives 48 pools; a block of size s uses entry s / 8 - 1, so 8 maps to 0 and 384 to 47.
constexpr std::size_t nb_sizes = largest_pooled / step;

using detail::block_storage;

using take_fn = detail::block_taker;
using give_fn = void (*)(void*) noexcept;

template <std::size_t... I>
constexpr std::array<take_fn, sizeof...(I)> take_table(std::index_sequence<I...>) {
    return {&pool_blocs<block_storage<(I + 1) * step>>::prendre...};
}
template <std::size_t... I>
constexpr std::array<give_fn, sizeof...(I)> give_table(std::index_sequence<I...>) {
    return {&pool_blocs<block_storage<(I + 1) * step>>::rendre...};
}

constexpr auto givers = give_table(std::make_index_sequence<nb_sizes>{});

using detail::block_size;
using detail::check_text;

// A block of that size taken through the table of the pools alone: the
// blocks one argument at a time and the copies take any size, and a call
// keeps their code short.
unsigned char* new_block(std::size_t size) {
    if (size > largest_pooled) return detail::new_long_block(size);
    return static_cast<unsigned char*>(detail::block_takers[size / step - 1]());
}

using detail::set_stream_length;

// Reads the header to find the pool, so the block must still carry the length it was sized for.
void free_block(unsigned char* block) noexcept {
    const std::size_t size = block_size(detail::stream_length(block));
    if (size > largest_pooled)
        ::operator delete(block);
    else
        givers[size / step - 1](block);
}

std::size_t encoded_size(const argument_view& a) noexcept {
    return detail::encoded_size(a.is_integer, a.integer_value, a.text_value.size());
}

unsigned char* encode(unsigned char* p, const argument_view& a) noexcept {
    return detail::encode(p, a.is_integer, a.integer_value, a.text_value);
}

// Appends one encoded argument, moving the stream to a larger block when
// its own has no room left.
void append(argument_list& l, const argument_view& a) {
    const std::size_t old_length = l.block ? detail::stream_length(l.block) : 0;
    const std::size_t new_length = old_length + encoded_size(a);
    const std::size_t header = detail::header_size(new_length);
    // A stream of 5 bytes plus a 2-byte integer fills its 8-byte block exactly and stays; one more
    // such integer needs 1 + 9 bytes, so the stream moves to a 16-byte block. From 255 bytes on,
    // the header takes five bytes and the stream starts further in.
    if (l.block == nullptr || block_size(new_length) != block_size(old_length) ||
        header != detail::header_size(old_length)) {
        // Taken before the list is touched, so a failed allocation leaves it unchanged.
        unsigned char* moved = new_block(block_size(new_length));
        if (l.block != nullptr) {
            std::memcpy(moved + header, detail::stream_of(l.block), old_length);
            free_block(l.block);
        }
        l.block = moved;
    }
    // Written only after any move, since copying and freeing the old block rely on its old length.
    set_stream_length(l.block, new_length);
    encode(l.block + header + old_length, a);
}

}  // namespace

const std::array<detail::block_taker, detail::largest_pooled / detail::block_step> detail::block_takers =
    take_table(std::make_index_sequence<nb_sizes>{});

unsigned char* detail::new_long_block(std::size_t size) {
    return static_cast<unsigned char*>(::operator new(size));
}

std::int32_t argument_count(argument_list l) noexcept {
    std::int32_t n = 0;
    for_each_argument(l, [&](const argument_view&) { ++n; });
    return n;
}

argument_view nth_argument(argument_list l, std::int32_t n) {
    if (n < 0) throw predefined::CONSTRAINT_ERROR();
    if (n == 0 || l.block == nullptr) throw internal_glst_dolv_arg::ILLEGAL_USE_OF_LISTE_ERROR();
    const std::size_t length = detail::stream_length(l.block);
    const unsigned char* p = l.block + detail::header_size(length);
    const unsigned char* const end = p + length;
    argument_view a = detail::read_argument(p);
    // Stops at the end of the stream, so with three arguments n = 5 answers the third.
    for (std::int32_t k = 1; k < n && p < end; ++k) a = detail::read_argument(p);
    return a;
}

void append_integer(argument_list& l, std::int32_t value) {
    append(l, argument_view{true, value, {}});
}

void append_text(argument_list& l, std::string_view text) {
    // Checked before encoding: a length of 512 or more would be read back as an integer's word.
    check_text(text);
    append(l, argument_view{false, 0, text});
}

argument_list copy_argument_list(argument_list l) {
    if (l.block == nullptr) return {};
    const std::size_t length = detail::stream_length(l.block);
    argument_list copy{new_block(block_size(length))};
    // Header and stream are copied together; the padding after them is left unset.
    std::memcpy(copy.block, l.block, detail::header_size(length) + length);
    return copy;
}

void erase_argument_list(argument_list& l) noexcept {
    // Other handles to the same block are left dangling; erasing this one again does nothing.
    if (l.block != nullptr) free_block(l.block);
    l.block = nullptr;
}

std::size_t block_bytes(argument_list l) noexcept {
    return l.block ? block_size(detail::stream_length(l.block)) : 0;
}

dolv_arg create_dolv_arg_chaine(const zt_strings::vstring& text) {
    return {false, 0, std::string(zt_strings::view(text))};
}

dolv_arg create_dolv_arg_chaine(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(zt_strings::vstring_size))
        throw zt_strings::STRING_TOO_LONG();
    return {false, 0, std::string(text)};
}

dolv_arg create_dolv_arg_entier(std::int32_t value) noexcept {
    return {true, value, {}};
}

std::int32_t integer_from_wire(bool negative, std::uint64_t magnitude) {
    constexpr std::uint64_t largest = 2147483647u;
    if (negative) {
        // Tested on the unsigned magnitude, before the cast: 2147483648 passes, 2147483649 is
        // refused.
        if (magnitude > largest + 1) throw predefined::CONSTRAINT_ERROR();
        // Computed in 64 bits so that the smallest integer needs no overflow.
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    }
    if (magnitude > largest) throw predefined::CONSTRAINT_ERROR();
    return static_cast<std::int32_t>(magnitude);
}

}  // namespace glst_dolv_args

// Pairs with the extern template declaration in the header, which keeps including files from
// instantiating the list themselves.
template struct glistes<glst_dolv_args::dolv_arg, glst_dolv_args::internal_glst_dolv_arg_names>;
