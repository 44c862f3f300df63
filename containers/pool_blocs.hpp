// Storage for the small blocks the lists make and free by the million (their
// cells and their position caches): one pool per block type, so each list
// instance and each cache instance has its own.  Blocks are carved from
// chunks that grow by doubling up to a few thousand blocks.  Chunks are
// never given back to the allocator: once carved they stay with the pool
// for the life of the process, so a pool holds at most what its instance
// ever held at once.
//
// Blocks are handed out in address order whatever the pool still holds:
// each chunk keeps one bit per block (free or taken) and one bit per word
// of those, and the pool one bit per chunk that has a free block, its
// chunks in address order.  Requests are served from one word of 64 blocks
// taken out of its map (the word in hand), lowest free block first; when it
// is used up, the lowest word that has a free block is taken.  A block
// given back into the word in hand is free in it at once; one given back
// below it puts the word back first, so that the next requests start again
// from the lowest free block.  So the blocks a list takes one after another
// follow each other in memory, whatever order earlier lists gave theirs
// back in and however many blocks are still out: a list freed in a random
// order would otherwise scatter the next list over the chunks, and a list
// built in one go would walk memory at random instead of forward.  A block
// given back elsewhere is found in its chunk by its address: the chunk of
// the last such block first (blocks mostly come back near each other), else
// by halves among the chunks.
//
// The pool only hands out and takes back raw storage; building and
// destroying the block in it is the caller's.  A process has its own pools
// (a forked child its copy), and the system runs no threads, so nothing is
// locked.
//
// In the sanitizer build (ZT_SANITIZE) every request is a new and every
// return a delete, so that AddressSanitizer sees each use of a freed block.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace pool_blocs_detail {

// For the benchmarks' count of memory, over every pool of the process: the
// bytes of chunks carved (their maps and the tables of chunks included),
// the bytes of blocks handed out and not given back, and the most of those
// at once since pic_en_usage was last set.
inline std::int64_t octets_reserves = 0;
inline std::int64_t octets_en_usage = 0;
inline std::int64_t pic_en_usage = 0;

}  // namespace pool_blocs_detail

template <class Block>
struct pool_blocs {
    // Storage for one Block; std::bad_alloc when memory runs out.
    [[nodiscard, gnu::always_inline]] static inline void* prendre() {
        void* p = prendre_sans_compte();
        compter(1);
        return p;
    }

    // prendre for a caller that takes many blocks one after another and
    // counts them at once afterwards (compter), before it gives any back.
    [[nodiscard, gnu::always_inline]] static inline void* prendre_sans_compte() {
#ifdef ZT_SANITIZE
        return ::operator new(sizeof(Block), std::align_val_t{alignof(Block)});
#else
        if (en_main_ == 0) [[unlikely]]
            reprendre();
        const auto b = static_cast<std::size_t>(std::countr_zero(en_main_));
        en_main_ &= en_main_ - 1;
        return reinterpret_cast<void*>(base_en_main_ + b * sizeof(slot));
#endif
    }

    // Counts n blocks taken by prendre_sans_compte in the bytes in use.
    [[gnu::always_inline]] static inline void compter(std::int64_t n) noexcept {
#ifndef ZT_SANITIZE
        pool_blocs_detail::octets_en_usage += n * static_cast<std::int64_t>(sizeof(slot));
        if (pool_blocs_detail::octets_en_usage > pool_blocs_detail::pic_en_usage)
            pool_blocs_detail::pic_en_usage = pool_blocs_detail::octets_en_usage;
#else
        (void)n;
#endif
    }

    // Gives back storage prendre answered, its block already destroyed.
    [[gnu::always_inline]] static inline void rendre(void* p) noexcept {
#ifdef ZT_SANITIZE
        ::operator delete(p, std::align_val_t{alignof(Block)});
#else
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t offset = at - base_en_main_;  // wraps round below the word
        if (offset < octets_en_main_) [[likely]]
            en_main_ |= std::uint64_t{1} << (offset / sizeof(slot));
        else
            rendu_ailleurs(at);
        pool_blocs_detail::octets_en_usage -= static_cast<std::int64_t>(sizeof(slot));
#endif
    }

    // Gives back many blocks one after another (a list freed whole) as
    // rendre does, the word in hand kept aside meanwhile; finir() ends the
    // run (and must be called before any other use of the pool).
    struct rendeur {
#ifdef ZT_SANITIZE
        [[gnu::always_inline]] inline void rendre(void* p) noexcept { pool_blocs::rendre(p); }
        void rendre_suite(void* p, std::size_t n) noexcept {
            for (std::size_t i = 0; i < n; ++i) pool_blocs::rendre(static_cast<unsigned char*>(p) + i * sizeof(Block));
        }
        void finir() noexcept {}
#else
        std::uint64_t bits = en_main_;
        std::uintptr_t base = base_en_main_;
        std::uintptr_t octets = octets_en_main_;
        std::int64_t rendus = 0;

        [[gnu::always_inline]] inline void rendre(void* p) noexcept {
            const auto at = reinterpret_cast<std::uintptr_t>(p);
            const std::uintptr_t offset = at - base;
            if (offset < octets) [[likely]] {
                bits |= std::uint64_t{1} << (offset / sizeof(slot));
            } else {
                en_main_ = bits;
                rendu_ailleurs(at);
                bits = en_main_;
                base = base_en_main_;
                octets = octets_en_main_;
            }
            ++rendus;
        }
        // The n blocks side by side in memory from p on (p, then the block
        // after it, and so on), given back as rendre gives back each in
        // turn: those in the word in hand at once.
        [[gnu::always_inline]] inline void rendre_suite(void* p, std::size_t n) noexcept {
            auto at = reinterpret_cast<std::uintptr_t>(p);
            while (n != 0) {
                const std::uintptr_t offset = at - base;
                if (offset < octets) [[likely]] {
                    const std::size_t i = offset / sizeof(slot);
                    const std::size_t m = std::min<std::size_t>(n, octets / sizeof(slot) - i);
                    bits |= (m == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << m) - 1) << i;
                    at += m * sizeof(slot);
                    n -= m;
                    rendus += static_cast<std::int64_t>(m);
                } else {
                    rendre(reinterpret_cast<void*>(at));
                    at += sizeof(slot);
                    --n;
                }
            }
        }
        void finir() noexcept {
            en_main_ = bits;
            pool_blocs_detail::octets_en_usage -= rendus * static_cast<std::int64_t>(sizeof(slot));
        }
#endif
    };

    // Takes many blocks one after another for one caller (a list built in
    // one go) without the pool's state being read and written back for each:
    // the word in hand is lent to the taker, whose free slots then stay in
    // the caller's registers, and the pool has no word in hand until finir()
    // gives it back.  Whatever the pool is asked meanwhile it serves from
    // its other words, so no block is handed out twice.  The blocks come in
    // the order prendre_sans_compte hands them out, and are counted the same
    // way (compter).  remettre gives back the block just taken, untouched.
    struct preneur {
#ifdef ZT_SANITIZE
        [[nodiscard, gnu::always_inline]] inline void* prendre() { return prendre_sans_compte(); }
        void remettre(void* p) noexcept { ::operator delete(p, std::align_val_t{alignof(Block)}); }
        void finir() noexcept {}
#else
        std::uint64_t bits = 0;
        std::uintptr_t base = 0;  // of the word lent; 0 while none is

        [[nodiscard, gnu::always_inline]] inline void* prendre() {
            if (bits == 0) [[unlikely]] {
                const mot m = preter();
                bits = m.bits;
                base = m.base;
            }
            const auto b = static_cast<std::size_t>(std::countr_zero(bits));
            bits &= bits - 1;
            return reinterpret_cast<void*>(base + b * sizeof(slot));
        }
        [[gnu::always_inline]] inline void remettre(void* p) noexcept {
            bits |= std::uint64_t{1} << ((reinterpret_cast<std::uintptr_t>(p) - base) / sizeof(slot));
        }
        [[gnu::always_inline]] inline void finir() noexcept {
            if (base != 0) rendre_mot(bits, base);
            bits = 0;
            base = 0;
        }
#endif
    };

  private:
    struct alignas(Block) slot {
        unsigned char storage[sizeof(Block)];
    };

    static constexpr std::size_t first_chunk = 16;     // slots
    static constexpr std::size_t largest_chunk = 4096;  // slots: one bit of summary per 64
    static constexpr std::size_t doublings = 8;         // from the first chunk to the largest
    static_assert(first_chunk << doublings == largest_chunk);
    static_assert(largest_chunk <= 64 * 64);

    // The slots of chunk n (from 0, in the order they were carved).
    static constexpr std::size_t taille(std::size_t n) noexcept {
        return n < doublings ? first_chunk << n : largest_chunk;
    }

    // One chunk: this head, its map of (slots + 63) / 64 words (bit j of
    // word w set when slot 64 w + j is free; bit w of summary set when word
    // w is not 0), then its slots.
    struct chunk {
        std::uintptr_t slots;  // the address of the first
        std::size_t bytes;     // of the slots
        std::size_t rank;      // in the table, by address
        std::size_t free;      // slots free
        std::uint64_t summary;
    };
    static std::uint64_t* map(chunk* k) noexcept { return reinterpret_cast<std::uint64_t*>(k + 1); }

    // The chunks by address, and one bit per chunk (by rank) that has a free
    // slot; premier_libre_ is the lowest such rank, nb_chunks_ when there is
    // none.
    static inline chunk** table_ = nullptr;
    static inline std::uint64_t* with_free_ = nullptr;
    static inline std::size_t nb_chunks_ = 0;
    static inline std::size_t capacity_ = 0;
    static inline std::size_t premier_libre_ = 0;
    // Where the last block given back lay; at first a chunk of no slot.
    static inline chunk none_{0, 0, 0, 0, 0};
    static inline chunk* dernier_ = &none_;
    // The word of the map the requests are served from, taken out of it: its
    // free slots (en_main_), the address of its first slot (0 when there is
    // none) and the bytes of its slots, its chunk and its place in the map.
    static inline std::uint64_t en_main_ = 0;
    static inline std::uintptr_t base_en_main_ = 0;
    static inline std::uintptr_t octets_en_main_ = 0;  // of its slots
    static inline chunk* chunk_en_main_ = nullptr;
    // The word of the last block given back outside the word in hand.
    static inline std::uintptr_t dernier_mot_ = 0;
    static inline std::size_t mot_en_main_ = 0;

    // The free slots of a word of the map.  A word all free is the common
    // case (a list built and freed in one go takes and gives back whole
    // words), counted without the bit count, which without the processor's
    // own instruction is a call.
    static std::size_t free_in(std::uint64_t bits) noexcept {
        return bits == ~std::uint64_t{0} ? 64 : static_cast<std::size_t>(std::popcount(bits));
    }

    // A word lent to a taker: its free slots and the address of its first.
    struct mot {
        std::uint64_t bits;
        std::uintptr_t base;
    };

    // The word in hand lent (the next one when it has no free slot left);
    // the pool then has none.
    [[gnu::noinline]] static mot preter() {
        if (en_main_ == 0) reprendre();
        const mot m{en_main_, base_en_main_};
        en_main_ = 0;
        base_en_main_ = 0;
        return m;
    }

    // The lent word given back with its free slots: in hand again when the
    // pool took no other word meanwhile (as it was before it was lent, so
    // that the blocks come back into it as they would have); else added to
    // the word in hand when that is the same word, or to its map.
    [[gnu::noinline]] static void rendre_mot(std::uint64_t bits, std::uintptr_t base) noexcept {
        if (base_en_main_ == base) {
            en_main_ |= bits;
            return;
        }
        chunk* k = chunk_of(base);
        const std::size_t w = (base - k->slots) / (64 * sizeof(slot));
        if (base_en_main_ == 0) {
            en_main_ = bits;
            base_en_main_ = base;
            chunk_en_main_ = k;
            mot_en_main_ = w;
            octets_en_main_ = std::min<std::uintptr_t>(64 * sizeof(slot), k->bytes - w * 64 * sizeof(slot));
            return;
        }
        if (bits == 0) return;
        map(k)[w] |= bits;
        k->summary |= std::uint64_t{1} << w;
        const std::size_t before = k->free;
        k->free += free_in(bits);
        if (before == 0) emptied(k);
    }

    // The word in hand has no free slot left: it goes back to its map, and
    // the lowest word with a free slot is taken out (a new chunk carved when
    // there is none).
    [[gnu::noinline]] static void reprendre() {
        poser();
        if (premier_libre_ == nb_chunks_) carve();
        chunk* k = table_[premier_libre_];
        en_main(k, static_cast<std::size_t>(std::countr_zero(k->summary)));
    }

    // Word w of chunk k taken out of its map as the word in hand (the word
    // in hand put back first).
    static void en_main(chunk* k, std::size_t w) noexcept {
        const std::uint64_t bits = map(k)[w];
        map(k)[w] = 0;
        k->summary &= ~(std::uint64_t{1} << w);
        if (bits != 0) {
            k->free -= free_in(bits);
            if (k->free == 0) filled(k);
        }
        en_main_ = bits;
        chunk_en_main_ = k;
        mot_en_main_ = w;
        base_en_main_ = k->slots + w * 64 * sizeof(slot);
        octets_en_main_ = std::min<std::uintptr_t>(64 * sizeof(slot), k->bytes - w * 64 * sizeof(slot));
    }

    // The word in hand, with the slots given back to it, back in its map.
    static void poser() noexcept {
        if (base_en_main_ == 0) return;
        chunk* k = chunk_en_main_;
        if (en_main_ != 0) {
            map(k)[mot_en_main_] = en_main_;
            k->summary |= std::uint64_t{1} << mot_en_main_;
            const std::size_t before = k->free;
            k->free += free_in(en_main_);
            if (before == 0) emptied(k);
        }
        en_main_ = 0;
        base_en_main_ = 0;
        octets_en_main_ = 0;
    }

    // A block given back outside the word in hand.  Its word becomes the
    // word in hand when there is none, or when the block given back before
    // it lay in the same word (a list given back in its order comes back a
    // word at a time); otherwise the block is marked free in its chunk's
    // map.
    [[gnu::noinline]] static void rendu_ailleurs(std::uintptr_t at) noexcept {
        chunk* k = dernier_;
        std::uintptr_t offset = at - k->slots;  // wraps round below the chunk
        if (offset >= k->bytes) {
            k = chunk_of(at);
            dernier_ = k;
            offset = at - k->slots;
        }
        const std::size_t i = offset / sizeof(slot);
        const std::size_t w = i / 64;
        const std::uintptr_t word = k->slots + w * 64 * sizeof(slot);
        if (base_en_main_ == 0 || word == dernier_mot_) {
            poser();
            en_main(k, w);
            en_main_ |= std::uint64_t{1} << (i % 64);
            return;
        }
        dernier_mot_ = word;
        map(k)[w] |= std::uint64_t{1} << (i % 64);
        k->summary |= std::uint64_t{1} << w;
        if (k->free++ == 0) emptied(k);
    }

    static void set_free(std::size_t rank) noexcept { with_free_[rank / 64] |= std::uint64_t{1} << (rank % 64); }

    // k has just given its last free slot: when it was the lowest chunk
    // with one, the next such chunk.
    [[gnu::noinline]] static void filled(chunk* k) noexcept {
        with_free_[k->rank / 64] &= ~(std::uint64_t{1} << (k->rank % 64));
        if (k->rank != premier_libre_) return;
        premier_libre_ = nb_chunks_;
        for (std::size_t w = k->rank / 64; w < (nb_chunks_ + 63) / 64; ++w)
            if (with_free_[w] != 0) {
                premier_libre_ = w * 64 + static_cast<std::size_t>(std::countr_zero(with_free_[w]));
                break;
            }
    }

    // k had no free slot and has one now.
    [[gnu::noinline]] static void emptied(chunk* k) noexcept {
        set_free(k->rank);
        if (k->rank < premier_libre_) premier_libre_ = k->rank;
    }

    // The chunk whose slots hold p.
    [[gnu::noinline]] static chunk* chunk_of(std::uintptr_t p) noexcept {
        return *(std::upper_bound(table_, table_ + nb_chunks_, p, below) - 1);
    }
    static bool below(std::uintptr_t p, const chunk* k) noexcept { return p < k->slots; }

    // A new chunk, every slot free, put in the table at its address's rank.
    // Called when no chunk has a free slot.
    [[gnu::noinline]] static void carve() {
        const std::size_t n = taille(nb_chunks_);
        constexpr std::size_t align = alignof(slot) > alignof(chunk) ? alignof(slot) : alignof(chunk);
        const std::size_t words = (n + 63) / 64;
        const std::size_t head = (sizeof(chunk) + words * sizeof(std::uint64_t) + align - 1) / align * align;
        const std::size_t size = head + n * sizeof(slot);
        if (nb_chunks_ == capacity_) grow_table();
        // Counted before the allocation, so that a count of the heap made
        // meanwhile never sees the chunk as a block in use.
        pool_blocs_detail::octets_reserves += static_cast<std::int64_t>(size);
        void* storage;
        try {
            storage = ::operator new(size, std::align_val_t{align});
        } catch (...) {
            pool_blocs_detail::octets_reserves -= static_cast<std::int64_t>(size);
            throw;
        }
        auto* k = ::new (storage) chunk{reinterpret_cast<std::uintptr_t>(storage) + head, n * sizeof(slot), 0, n, 0};
        for (std::size_t w = 0; w < n / 64; ++w) map(k)[w] = ~std::uint64_t{0};
        if (n % 64 != 0) map(k)[n / 64] = (std::uint64_t{1} << (n % 64)) - 1;
        k->summary = words == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << words) - 1;
        // Every chunk was full: the new one is the only one with free slots.
        chunk** at = std::upper_bound(table_, table_ + nb_chunks_, k->slots, below);
        const auto rank = static_cast<std::size_t>(at - table_);
        std::memmove(at + 1, at, (nb_chunks_ - rank) * sizeof(chunk*));
        *at = k;
        ++nb_chunks_;
        for (std::size_t r = rank; r < nb_chunks_; ++r) table_[r]->rank = r;
        std::fill(with_free_, with_free_ + capacity_ / 64, std::uint64_t{0});
        set_free(rank);
        premier_libre_ = rank;
    }

    // Room for twice as many chunks (64 at first) in the table and its map.
    static void grow_table() {
        const std::size_t capacity = capacity_ == 0 ? 64 : 2 * capacity_;
        const std::size_t bytes = capacity * sizeof(chunk*) + capacity / 64 * sizeof(std::uint64_t);
        pool_blocs_detail::octets_reserves += static_cast<std::int64_t>(bytes);
        void* storage;
        try {
            storage = ::operator new(bytes);
        } catch (...) {
            pool_blocs_detail::octets_reserves -= static_cast<std::int64_t>(bytes);
            throw;
        }
        auto** table = static_cast<chunk**>(storage);
        auto* with_free = reinterpret_cast<std::uint64_t*>(table + capacity);
        if (nb_chunks_ != 0) std::memcpy(table, table_, nb_chunks_ * sizeof(chunk*));
        std::fill(with_free, with_free + capacity / 64, std::uint64_t{0});
        if (table_ != nullptr) {
            ::operator delete(table_);
            pool_blocs_detail::octets_reserves -=
                static_cast<std::int64_t>(capacity_ * sizeof(chunk*) + capacity_ / 64 * sizeof(std::uint64_t));
        }
        table_ = table;
        with_free_ = with_free;
        capacity_ = capacity;
    }
};
