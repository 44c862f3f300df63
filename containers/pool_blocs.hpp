// Storage for the small blocks the lists make and free by the million (their
// cells and their position caches): one pool per block type, so each list
// instance and each cache instance has its own.  Blocks are carved from
// chunks that grow by doubling up to a few thousand blocks; a freed block
// goes on the pool's free list and the next request takes it back (the last
// freed first).  Chunks are never given back to the allocator: once carved
// they stay with the pool for the life of the process, so a pool holds at
// most what its instance ever held at once.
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
        if (libres_ == nullptr) carve();
        slot* s = libres_;
        libres_ = s->next;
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
#endif
    }

  private:
    union slot {
        slot* next;  // while free: the next free slot
        alignas(Block) unsigned char storage[sizeof(Block)];
    };

    static constexpr std::size_t first_chunk = 16;     // slots
    static constexpr std::size_t largest_chunk = 4096;  // slots

    static inline slot* libres_ = nullptr;
    static inline std::size_t next_chunk_ = first_chunk;
    // Slot 0 of each chunk links to the previous chunk, so that every chunk
    // stays reachable for as long as the process lives.
    static inline slot* chunks_ = nullptr;

    static void carve() {
        const std::size_t n = next_chunk_;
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
        // Threaded in address order, so a list built in one go walks memory forward.
        for (std::size_t i = 1; i < n; ++i) chunk[i].next = &chunk[i + 1];
        chunk[n].next = libres_;
        libres_ = &chunk[1];
        if (next_chunk_ < largest_chunk) next_chunk_ *= 2;
    }
};
