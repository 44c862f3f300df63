// Storage for the small blocks the lists make and free by the million (their
// cells and their position caches): one pool per block type, so each list
// instance and each cache instance has its own.  Blocks are carved from
// chunks that grow by doubling up to a few thousand blocks; a freed block
// goes on the pool's free list and the next request takes it back (the last
// freed first).  Chunks are never given back to the allocator: once carved
// they stay with the pool for the life of the process, so a pool holds at
// most what its instance ever held at once.
//
// Blocks never handed out are handed out in address order, chunk by chunk.
// When every block of the pool has come back, the free list is dropped and
// the chunks are handed out in address order again: the order in which a
// list in a random order freed its cells would otherwise scatter every
// later list over its chunks, and a list built in one go would walk memory
// at random instead of forward.  Dropping the list costs nothing; the
// chunks are walked again as requests come.
//
// The pool only hands out and takes back raw storage; building and
// destroying the block in it is the caller's.  A process has its own pools
// (a forked child its copy), and the system runs no threads, so nothing is
// locked.
//
// In the sanitizer build (ZT_SANITIZE) every request is a new and every
// return a delete, so that AddressSanitizer sees each use of a freed block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace pool_blocs_detail {

// For the benchmarks' count of memory, over every pool of the process: the
// bytes of chunks carved, the bytes of blocks handed out and not given back,
// and the most of those at once since pic_en_usage was last set.
inline std::int64_t octets_reserves = 0;
inline std::int64_t octets_en_usage = 0;
inline std::int64_t pic_en_usage = 0;

}  // namespace pool_blocs_detail

template <class Block>
struct pool_blocs {
    // Storage for one Block; std::bad_alloc when memory runs out.
    [[nodiscard]] static void* prendre() {
#ifdef ZT_SANITIZE
        return ::operator new(sizeof(Block), std::align_val_t{alignof(Block)});
#else
        slot* s = libres_;
        if (s != nullptr) {
            libres_ = s->next;
        } else {
            if (neuf_ == fin_) avance();
            s = neuf_++;
        }
        ++en_usage_;
        pool_blocs_detail::octets_en_usage += static_cast<std::int64_t>(sizeof(slot));
        if (pool_blocs_detail::octets_en_usage > pool_blocs_detail::pic_en_usage)
            pool_blocs_detail::pic_en_usage = pool_blocs_detail::octets_en_usage;
        return s->storage;
#endif
    }

    // Gives back storage prendre answered, its block already destroyed.
    static void rendre(void* p) noexcept {
#ifdef ZT_SANITIZE
        ::operator delete(p, std::align_val_t{alignof(Block)});
#else
        slot* s = static_cast<slot*>(p);
        s->next = libres_;
        libres_ = s;
        pool_blocs_detail::octets_en_usage -= static_cast<std::int64_t>(sizeof(slot));
        if (--en_usage_ == 0) recommencer();
#endif
    }

  private:
    union slot {
        slot* next;  // while free: the next free slot
        alignas(Block) unsigned char storage[sizeof(Block)];
    };

    static constexpr std::size_t first_chunk = 16;     // slots
    static constexpr std::size_t largest_chunk = 4096;  // slots
    static constexpr std::size_t doublings = 8;         // from the first chunk to the largest
    static_assert(first_chunk << doublings == largest_chunk);

    // The slots of chunk n (from 0, in the order they were carved).
    static constexpr std::size_t taille(std::size_t n) noexcept {
        return n < doublings ? first_chunk << n : largest_chunk;
    }

    static inline slot* libres_ = nullptr;  // the blocks given back, the last first
    // The blocks not handed out since the chunks were carved, or since every
    // block last came back: from neuf_ to fin_ in chunk courant_ (of rank
    // rang_), then the older chunks, then new ones.
    static inline slot* neuf_ = nullptr;
    static inline slot* fin_ = nullptr;
    static inline slot* courant_ = nullptr;
    static inline std::size_t rang_ = 0;
    static inline std::size_t en_usage_ = 0;  // blocks handed out and not given back
    static inline std::size_t nb_chunks_ = 0;
    static inline bool anciens_ = false;  // walking the older chunks again
    // Slot 0 of each chunk links to the previous chunk, so that every chunk
    // stays reachable for as long as the process lives.
    static inline slot* chunks_ = nullptr;

    // Every block is back: the chunks are handed out again from the newest.
    static void recommencer() noexcept {
        libres_ = nullptr;
        if (chunks_ == nullptr) return;
        anciens_ = true;
        rang_ = nb_chunks_ - 1;
        entrer(chunks_);
    }

    static void entrer(slot* chunk) noexcept {
        courant_ = chunk;
        neuf_ = &chunk[1];
        fin_ = &chunk[1 + taille(rang_)];
    }

    // The next chunk of unused blocks: the next older one while the chunks
    // are walked again, else a new one.
    static void avance() {
        if (anciens_ && rang_ > 0) {
            --rang_;
            entrer(courant_[0].next);
            return;
        }
        carve();
    }

    static void carve() {
        const std::size_t n = taille(nb_chunks_);
        // Counted before the allocation, so that a count of the heap made
        // meanwhile never sees the chunk as a block in use.
        const auto bytes = static_cast<std::int64_t>((n + 1) * sizeof(slot));
        pool_blocs_detail::octets_reserves += bytes;
        slot* chunk;
        try {
            chunk = new slot[n + 1];
        } catch (...) {
            pool_blocs_detail::octets_reserves -= bytes;
            throw;
        }
        chunk[0].next = chunks_;
        chunks_ = chunk;
        anciens_ = false;
        rang_ = nb_chunks_++;
        entrer(chunk);
    }
};
