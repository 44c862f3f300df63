// A few remembered (element, key) pairs, so that a container finds again
// something it has seen recently without walking to it.
//
// The lists keep one cache of 3 entries each, remembering (cell, position)
// pairs.  The cache owns nothing its entries refer to: freeing it frees the
// record alone.  Records come from the instance's own pool (pool_blocs).
// Entries are numbered from 1; a search that finds nothing
// answers pas_dans_cache (0); every search answers with the lowest-numbered
// matching entry.  Every operation but detruire_cache and is_cache_valide
// raises predefined::CONSTRAINT_ERROR when given no cache, and so does an
// entry number outside 1..size.
//
// Tag supplies the traced name of the instance's exception:
//   static constexpr char deja_dans_cache[] = "UNIT.INSTANCE.CACHE_INSTANCE.DEJA_DANS_CACHE";
#pragma once

#include <cstdint>

#include "containers/pool_blocs.hpp"
#include "containers/zt_error.hpp"

namespace cache_generique_detail {

// Out of line so that the checks stay small in the callers.
[[noreturn]] void raise_constraint_error();

// The last cache made (see the_cache::stamp): one count for the whole
// process.  A new cache's stamps begin at that count times 2^32, and each
// change adds one, so that no two caches ever carry the same stamp (short
// of four billion changes of one container).
inline std::uint64_t last_stamp = 0;

// The exception every cache instance declares and never raises.
template <class Tag>
struct DEJA_DANS_CACHE : ::zt_error::error {
    DEJA_DANS_CACHE() noexcept : ::zt_error::error(Tag::deja_dans_cache) {}
};

}  // namespace cache_generique_detail

template <class Element, class Key, class Tag>
struct cache_generique {
    using DEJA_DANS_CACHE = cache_generique_detail::DEJA_DANS_CACHE<Tag>;

    static constexpr std::int32_t taille_max_cache = 3;
    static constexpr std::int32_t pas_dans_cache = 0;

    struct el_cache {
        Element element{};
        Key key{};
        bool valid = false;  // false: free, element and key mean nothing
    };

    // The entries of a cache, numbered from 1 (entry i is element i - 1).
    using le_cache = el_cache[taille_max_cache];

    struct the_cache {
        std::int32_t size = 0;  // 1 to taille_max_cache, fixed at creation
        std::int32_t next_victim = 1;  // the entry the next replacement overwrites
        le_cache entries{};
        // Given anew whenever the container that owns the cache changes
        // (restamp): something kept beside the container remembers the
        // stamp it was made at, and knows it is stale when the stamp moved.
        std::uint64_t stamp = 0;
    };

    // No cache.
    static constexpr the_cache* empty_cache = nullptr;

    // Answer of a search: found, the entry's element and which of the keys
    // given matched (1, 2 or 3).  When not found the rest means nothing.
    struct recherche {
        bool found = false;
        Element element{};
        std::int32_t clef = 0;
    };

    // A new cache of n free entries (n from 1 to 3), next victim 1.
    [[nodiscard]] static the_cache* creer_cache(std::int32_t n) {
        if (n < 1 || n > taille_max_cache) cache_generique_detail::raise_constraint_error();
        the_cache* c = ::new (pool_blocs<the_cache>::prendre()) the_cache;
        c->size = n;
        c->stamp = ++cache_generique_detail::last_stamp << 32;
        ++caches_vivants_;
        return c;
    }

    // Gives the cache a stamp no cache ever had.
    static void restamp(the_cache* c) noexcept { ++c->stamp; }

    // Frees the cache (nothing for no cache); answers no cache.
    [[nodiscard]] static the_cache* detruire_cache(the_cache* c) noexcept {
        if (c != nullptr) {
            c->~the_cache();
            pool_blocs<the_cache>::rendre(c);
            --caches_vivants_;
        }
        return nullptr;
    }

    [[nodiscard]] static bool is_cache_valide(const the_cache* c) noexcept { return c != nullptr; }

    // Stores the pair in the first entry that is free or holds the same key
    // (a valid entry with the same key keeps its old element); when every
    // entry is valid with another key, overwrites the next victim and
    // advances it.
    static the_cache* ajoute_el(the_cache* c, const Element& e, const Key& k) {
        check(c);
        for (std::int32_t i = 0; i < c->size; ++i) {
            el_cache& entry = c->entries[i];
            if (!entry.valid) {
                entry = {e, k, true};
                return c;
            }
            if (entry.key == k) return c;
        }
        c->entries[c->next_victim - 1] = {e, k, true};
        c->next_victim = c->next_victim == c->size ? 1 : c->next_victim + 1;
        return c;
    }

    // Number of the lowest valid entry whose key equals one of the keys, else 0.
    [[nodiscard]] static std::int32_t est_dans_cache(const the_cache* c, const Key& k) { return first_holding(c, k); }
    [[nodiscard]] static std::int32_t est_dans_cache(const the_cache* c, const Key& k1, const Key& k2) {
        return first_holding(c, k1, k2);
    }
    [[nodiscard]] static std::int32_t est_dans_cache(const the_cache* c, const Key& k1, const Key& k2,
                                                     const Key& k3) {
        return first_holding(c, k1, k2, k3);
    }

    // The element of the entry est_dans_cache names, and which key matched
    // (the first of the keys, in their order, that this entry's key equals).
    [[nodiscard]] static recherche recherche_el(const the_cache* c, const Key& k) {
        return found_at(c, est_dans_cache(c, k), k, k);
    }
    [[nodiscard]] static recherche recherche_el(const the_cache* c, const Key& k1, const Key& k2) {
        return found_at(c, est_dans_cache(c, k1, k2), k1, k2);
    }
    [[nodiscard]] static recherche recherche_el(const the_cache* c, const Key& k1, const Key& k2, const Key& k3) {
        return found_at(c, est_dans_cache(c, k1, k2, k3), k1, k2);
    }

    // Reading an entry, valid or not.
    [[nodiscard]] static Element recup_el(const the_cache* c, std::int32_t i) {
        return c->entries[checked_index(c, i)].element;
    }
    [[nodiscard]] static Key recup_clef(const the_cache* c, std::int32_t i) {
        return c->entries[checked_index(c, i)].key;
    }
    [[nodiscard]] static bool est_valide(const the_cache* c, std::int32_t i) {
        return c->entries[checked_index(c, i)].valid;
    }
    // The entry that the next replacement of a full cache overwrites.
    [[nodiscard]] static std::int32_t prochaine_victime(const the_cache* c) {
        check(c);
        return c->next_victim;
    }

    static the_cache* invalide_el_by_index(the_cache* c, std::int32_t i) {
        c->entries[checked_index(c, i)].valid = false;
        return c;
    }

    // Frees the lowest valid entry holding the key, one entry only.
    static the_cache* invalide_el_by_key(the_cache* c, const Key& k) {
        const std::int32_t i = est_dans_cache(c, k);
        if (i != pas_dans_cache) c->entries[i - 1].valid = false;
        return c;
    }

    // Frees every entry; the next victim keeps its value.
    static the_cache* invalide_cache(the_cache* c) {
        check(c);
        for (std::int32_t i = 0; i < c->size; ++i) c->entries[i].valid = false;
        return c;
    }

    // Caches of this instance allocated and not yet freed.
    [[nodiscard]] static std::int64_t caches_vivants() noexcept { return caches_vivants_; }

  private:
    static inline std::int64_t caches_vivants_ = 0;

    static void check(const the_cache* c) {
        if (c == nullptr) cache_generique_detail::raise_constraint_error();
    }

    // The array index of entry number i, after checking the cache and i.
    static std::int32_t checked_index(const the_cache* c, std::int32_t i) {
        check(c);
        if (i < 1 || i > c->size) cache_generique_detail::raise_constraint_error();
        return i - 1;
    }

    // Number of the lowest valid entry whose key equals one of keys, else 0.
    template <class... Keys>
    static std::int32_t first_holding(const the_cache* c, const Keys&... keys) {
        check(c);
        for (std::int32_t i = 0; i < c->size; ++i) {
            const el_cache& entry = c->entries[i];
            if (entry.valid && ((entry.key == keys) || ...)) return i + 1;
        }
        return pas_dans_cache;
    }

    // The answer for entry number i (0: not found); an entry that matched
    // neither k1 nor k2 matched the third key.
    static recherche found_at(const the_cache* c, std::int32_t i, const Key& k1, const Key& k2) {
        recherche r;
        if (i == pas_dans_cache) return r;
        const el_cache& e = c->entries[i - 1];
        r.found = true;
        r.element = e.element;
        r.clef = e.key == k1 ? 1 : e.key == k2 ? 2 : 3;
        return r;
    }
};
