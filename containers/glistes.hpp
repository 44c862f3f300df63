// The list with which every unit holds a sequence: a doubly linked chain of
// cells, each holding its own copy of one value, reached through a small
// handle taken and returned by value.
//
// The handle carries a cursor (a current cell and its 1-based position) and
// a three-entry position cache, so that moving next to the cursor, or back
// to a place where the cursor was before it jumped to an end, costs one step
// instead of a walk.
//
// Handles are values: an operation that inserts or removes answers the new
// handle, which the caller keeps in place of the old one (the old one is not
// used again).  Copies of a handle share the cells and the cache.  Freeing
// is explicit: erase_lst and the removals free cells and cache.  Cells come
// from the instance's own pool (pool_blocs), in address order.  Positions
// count from 1; a search that finds nothing answers 0.
//
// An instance is glistes<T, Tag>.  T is copied with its own copy; Tag
// carries the traced names of the instance's exceptions:
//   static constexpr char illegal_use_of_liste_error[] = "UNIT.INSTANCE.ILLEGAL_USE_OF_LISTE_ERROR";
//   static constexpr char fonction_non_implementee_error[] = "UNIT.INSTANCE.FONCTION_NON_IMPLEMENTEE_ERROR";
//   static constexpr char deja_dans_cache[] = "UNIT.INSTANCE.CACHE_INSTANCE.DEJA_DANS_CACHE";
// and, when the element type's == is not the equality to use,
//   static bool egal(const T&, const T&);
//
// Misuse (an element needed where there is none, a move without a current
// element) raises the instance's ILLEGAL_USE_OF_LISTE_ERROR; a position
// below 1 or a null cell reached raises predefined::CONSTRAINT_ERROR.  Every
// failure is raised before the chain, the cursor or the cache changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <type_traits>
#include <unordered_set>

#include "containers/cache_generique.hpp"
#include "containers/zt_error.hpp"

namespace glistes_detail {

[[noreturn]] void raise_constraint_error();

template <class Tag>
struct ILLEGAL_USE_OF_LISTE_ERROR : ::zt_error::error {
    ILLEGAL_USE_OF_LISTE_ERROR() noexcept : ::zt_error::error(Tag::illegal_use_of_liste_error) {}
};

template <class Tag>
struct FONCTION_NON_IMPLEMENTEE_ERROR : ::zt_error::error {
    FONCTION_NON_IMPLEMENTEE_ERROR() noexcept : ::zt_error::error(Tag::fonction_non_implementee_error) {}
};

// One cell; the value lives in the cell itself.
template <class T, class Tag>
struct cell {
    cell* next = nullptr;      // null for the last cell
    cell* previous = nullptr;  // null for the first cell
    T value;
};

template <class T, class Tag>
using cell_cache = cache_generique<cell<T, Tag>*, std::int32_t, Tag>;

// The handle.  All null and 0 is the empty list, and a handle declared
// without a value is that.
template <class T, class Tag>
struct handle {
    cell<T, Tag>* first = nullptr;    // null when the list is empty
    cell<T, Tag>* last = nullptr;     // null when the list is empty
    cell<T, Tag>* current = nullptr;  // null when there is no current element
    // Without a current element: 0 before the head, size + 1 past the tail.
    std::int32_t position = 0;
    std::int32_t size = 0;
    typename cell_cache<T, Tag>::the_cache* cache = nullptr;  // null when the list has none

    friend bool operator==(const handle&, const handle&) = default;
};

}  // namespace glistes_detail

template <class T, class Tag>
struct glistes {
    using value_type = T;
    using element = glistes_detail::cell<T, Tag>;
    using liste = glistes_detail::handle<T, Tag>;
    using cache_instance = glistes_detail::cell_cache<T, Tag>;
    using the_cache = typename cache_instance::the_cache;

    using ILLEGAL_USE_OF_LISTE_ERROR = glistes_detail::ILLEGAL_USE_OF_LISTE_ERROR<Tag>;
    using FONCTION_NON_IMPLEMENTEE_ERROR = glistes_detail::FONCTION_NON_IMPLEMENTEE_ERROR<Tag>;
    using DEJA_DANS_CACHE = typename cache_instance::DEJA_DANS_CACHE;

    static constexpr liste empty_list{};
    static constexpr std::int32_t entrees_cache = 3;

    // The element equality of the instance.
    [[nodiscard]] static bool egal(const T& a, const T& b) {
        if constexpr (requires { Tag::egal(a, b); })
            return Tag::egal(a, b);
        else
            return a == b;
    }

    // ---- Queries ----------------------------------------------------------

    [[nodiscard]] static bool est_vide(const liste& l) noexcept { return l.size == 0; }
    [[nodiscard]] static bool el_courant_est_vide(const liste& l) noexcept { return l.current == nullptr; }
    [[nodiscard]] static std::int32_t taille_liste(const liste& l) noexcept { return l.size; }
    [[nodiscard]] static std::int32_t position_el_courant(const liste& l) noexcept {
        return l.current == nullptr ? 0 : l.position;
    }

    // A copy of the current element's value.
    [[nodiscard]] static T contenu(const liste& l) { return current_cell(l)->value; }
    // The current cell's stored value, to read or change in place.
    [[nodiscard]] static T* ptr_contenu(const liste& l) { return &current_cell(l)->value; }

    // Whether the current cell has a previous (next) cell.  Empty list:
    // ILLEGAL_USE_OF_LISTE_ERROR; no current element: CONSTRAINT_ERROR.
    [[nodiscard]] static bool existe_predecesseur(const liste& l) { return neighbour_check(l)->previous != nullptr; }
    [[nodiscard]] static bool existe_successeur(const liste& l) { return neighbour_check(l)->next != nullptr; }

    // Position of an element equal to v: the cursor's when the current
    // element is equal, else the key of the first cache entry whose cell is
    // equal, else the first occurrence; 0 when there is none.  Changes
    // neither the cursor nor the cache.
    [[nodiscard]] static std::int32_t position(const liste& l, const T& v) {
        if (l.size == 0) return 0;
        if (l.current != nullptr && egal(l.current->value, v)) return l.position;
        if (l.cache != nullptr)
            for (std::int32_t i = 1; i <= l.cache->size; ++i)
                if (cache_instance::est_valide(l.cache, i) && egal(cache_instance::recup_el(l.cache, i)->value, v))
                    return cache_instance::recup_clef(l.cache, i);
        std::int32_t p = 1;
        for (const element* c = l.first; c != nullptr; c = c->next, ++p)
            if (egal(c->value, v)) return p;
        return 0;
    }

    [[nodiscard]] static bool existe(const liste& l, const T& v) { return position(l, v) != 0; }

    // Same size and equal values position by position.  The cursors of a
    // and b are remembered in their caches exactly as when each position is
    // reached with nieme_element from the handles given.
    [[nodiscard]] static bool test_egalite(const liste& a, const liste& b) {
        if (a.size != b.size) return false;
        const std::int32_t n = a.size;
        if (n == 0) return true;
        if (n > 1) {  // position 1 reached through premier_element
            remember_in_shared_if(a, a.position != 1);
            remember_in_shared_if(b, b.position != 1);
        }
        const element* ca = a.first;
        const element* cb = b.first;
        for (std::int32_t i = 1; i <= n; ++i, ca = ca->next, cb = cb->next) {
            if (i == n) {  // the last position reached through dernier_element
                remember_in_shared_if(a, a.position != n);
                remember_in_shared_if(b, b.position != n);
            }
            if (!egal(ca->value, cb->value)) return false;
        }
        return true;
    }

    // ---- Cursor moves -----------------------------------------------------

    // Cursor on the first element (position 1), or nowhere (0) on an empty
    // list; a current element not at 1 is remembered first.
    [[nodiscard]] static liste premier_element(liste l) {
        remember_if(l, l.position != 1);
        return on_first(l);
    }

    // premier_element for a walk that must not give the handle a cache:
    // the place left is remembered only in a cache the list already has
    // (the same as premier_element for every list given its elements by
    // insertion; a list whose cache was let go, see sans_cache, stays
    // without).
    [[nodiscard]] static liste premier_sans_nouveau_cache(liste l) {
        remember_in_shared_if(l, l.position != 1);
        return on_first(l);
    }

    // Cursor on the last element (position size), or nowhere (0) on an
    // empty list; a current element not at size is remembered first.
    [[nodiscard]] static liste dernier_element(liste l) {
        remember_if(l, l.position != l.size);
        l.current = l.last;
        l.position = l.size;
        return l;
    }

    // From the last cell: no current element, position size + 1.
    [[nodiscard]] static liste suivant(liste l) {
        if (l.current == nullptr) raise_illegal_use();
        l.current = l.current->next;
        ++l.position;
        return l;
    }

    // From the first cell: no current element, position 0.
    [[nodiscard]] static liste prec(liste l) {
        if (l.current == nullptr) raise_illegal_use();
        l.current = l.current->previous;
        --l.position;
        return l;
    }

    // Cursor on the n-th element, by the first rule that applies:
    //  1. n >= size: dernier_element (empty list: nowhere, position 0);
    //  2. n = 1: premier_element;
    //  3. n is the cursor's position: unchanged;
    //  4. n > 2 and the cursor at n - 1: one step forward;
    //  5. the cursor at n + 1: one step back (CONSTRAINT_ERROR without a current cell);
    //  6. n < 1: CONSTRAINT_ERROR;
    //  7. a cache entry for n, n + 1 or n - 1 (lowest entry first): that cell
    //     or its neighbour;
    //  8. a walk from the nearer end.
    // Rules 3 to 8 leave the cache as it is.
    [[nodiscard]] static liste nieme_element(liste l, std::int32_t n) {
        if (n >= l.size) return dernier_element(l);
        if (n == 1) return premier_element(l);
        if (n == l.position) return l;
        if (n > 2 && l.position == n - 1) return step_to(l, n, current_or_range_failure(l)->next);
        if (l.position == n + 1) return step_to(l, n, current_or_range_failure(l)->previous);
        if (n < 1) glistes_detail::raise_constraint_error();
        if (l.cache != nullptr) {
            const auto r = cache_instance::recherche_el(l.cache, n, n + 1, n - 1);
            if (r.found) return step_to(l, n, r.clef == 1 ? r.element : r.clef == 2 ? r.element->previous : r.element->next);
        }
        element* c;
        if (n <= l.size / 2) {
            c = l.first;
            for (std::int32_t i = 1; i < n; ++i) c = c->next;
        } else {
            c = l.last;
            for (std::int32_t i = l.size; i > n; --i) c = c->previous;
        }
        return step_to(l, n, c);
    }

    // ---- Insertions (cursor on the first element afterwards) --------------

    // v becomes the first element; the cache entries are freed.
    [[nodiscard, gnu::always_inline]] static inline liste ajouter_tete(const T& v, liste l) {
        element* c = creer_element_for(l, v);
        c->next = l.first;
        if (l.first != nullptr)
            l.first->previous = c;
        else
            l.last = c;
        l.first = c;
        cache_instance::invalide_cache(l.cache);
        return grown(l);
    }

    // v becomes the last element; a current element not at 1 is remembered
    // (appending moves no element, so the pair stays right).
    [[nodiscard, gnu::always_inline]] static inline liste ajouter_queue(const T& v, liste l) {
        element* c = creer_element_for(l, v);
        c->previous = l.last;
        if (l.last != nullptr)
            l.last->next = c;
        else
            l.first = c;
        l.last = c;
        if (l.current != nullptr && l.position != 1) cache_instance::ajoute_el(l.cache, l.current, l.position);
        return grown(l);
    }

    // v becomes the n-th element: n = 1 as ajouter_tete, n > size as
    // ajouter_queue, otherwise between elements n - 1 and n, after which
    // the entries are freed and element n - 1 is remembered (unless it is
    // the first).  n < 1: CONSTRAINT_ERROR.
    [[nodiscard]] static liste ajouter_position(const T& v, liste l, std::int32_t n) {
        if (n < 1) glistes_detail::raise_constraint_error();
        if (n == 1) return ajouter_tete(v, l);
        if (n > l.size) return ajouter_queue(v, l);
        element* c = creer_element_for(l, v);
        element* before;
        try {
            before = nieme_element(l, n - 1).current;
            if (before == nullptr || before->next == nullptr) glistes_detail::raise_constraint_error();
        } catch (...) {
            (void)detruire_element(c);
            throw;
        }
        return linked_after(l, c, before, n);
    }

    // ajouter_position (v, l, n) for 2 <= n <= size, given the cell at
    // position n - 1 (which a container built over this one found on its
    // own): the same list, cursor and cache, without reaching that cell.
    [[nodiscard]] static liste ajouter_apres(const T& v, liste l, element* before, std::int32_t n) {
        if (n < 2 || n > l.size || before == nullptr || before->next == nullptr)
            glistes_detail::raise_constraint_error();
        element* c = creer_element_for(l, v);
        return linked_after(l, c, before, n);
    }

    // ---- Removals (cursor on the first element afterwards) ----------------

    // An empty list unchanged; the only element through erase_lst.
    [[nodiscard]] static liste supprimer_tete(liste l) {
        if (l.size <= 1) return erased(l);
        element* c = l.first;
        l.first = c->next;
        l.first->previous = nullptr;
        return shrunk(l, c);
    }

    [[nodiscard]] static liste supprimer_queue(liste l) {
        if (l.size <= 1) return erased(l);
        element* c = l.last;
        l.last = c->previous;
        l.last->next = nullptr;
        return shrunk(l, c);
    }

    // n = 1 as supprimer_tete, n >= size as supprimer_queue (so an empty
    // list is unchanged for n >= 0); otherwise n < 1 is CONSTRAINT_ERROR.
    [[nodiscard]] static liste supprimer_position(liste l, std::int32_t n) {
        if (n == 1) return supprimer_tete(l);
        if (n >= l.size) return supprimer_queue(l);
        if (n < 1) glistes_detail::raise_constraint_error();
        element* c = nieme_element(l, n).current;
        if (c == nullptr || c->previous == nullptr || c->next == nullptr) glistes_detail::raise_constraint_error();
        c->previous->next = c->next;
        c->next->previous = c->previous;
        return shrunk(l, c);
    }

    // Removes the element that position finds; unchanged when there is none.
    [[nodiscard]] static liste supprimer_el(liste l, const T& v) {
        const std::int32_t p = position(l, v);
        return p == 0 ? l : supprimer_position(l, p);
    }

    // Frees every cell and the cache; l becomes the empty list.
    static void erase_lst(liste& l) noexcept {
        if constexpr (std::is_trivially_destructible_v<T>) {
            // Given back to the pool in one run (nothing else uses the pool
            // meanwhile: destroying such a value does nothing).  A list
            // built in one go holds its cells side by side (the pool hands
            // them out in address order): they go back by runs of cells each
            // linked to the one after it in memory, a run at once.  Within a
            // run the next cell's address is known without the link read
            // (only compared), so the walk needs not wait for each link.
            typename pool_blocs<element>::rendeur cells;
            std::int64_t freed = 0;
            for (element* c = l.first; c != nullptr;) {
                element* const run = c;
                std::size_t n = 1;
                for (;;) {
                    element* const next = c->next;
                    // A difference, not an equality of pointers, so that the
                    // compiler does not take the one for the other.
                    if (reinterpret_cast<std::uintptr_t>(next) - reinterpret_cast<std::uintptr_t>(c) != sizeof(element)) {
                        c = next;
                        break;
                    }
                    ++c;
                    ++n;
                }
                cells.rendre_suite(run, n);
                freed += static_cast<std::int64_t>(n);
            }
            cells.finir();
            cellules_vivantes_ -= freed;
        } else {
            for (element* c = l.first; c != nullptr;) {
                element* next = c->next;
                (void)detruire_element(c);
                c = next;
            }
        }
        (void)cache_instance::detruire_cache(l.cache);
        l = empty_list;
    }

    // ---- Whole lists (new cells; the arguments keep theirs) ---------------

    [[nodiscard]] static liste copie_liste(const liste& l) {
        return build([&](liste& r) { append_if(r, l, keep_all); });
    }

    // a's values followed by b's.
    [[nodiscard]] static liste merge(const liste& a, const liste& b) {
        return build([&](liste& r) {
            append_if(r, a, keep_all);
            append_if(r, b, keep_all);
        });
    }

    // a's values, then b's, each kept when no equal value is in the result
    // yet.  When the element equality is T's own == and T has a std::hash,
    // the values kept so far are also in a hash set, so that the union is
    // linear; otherwise each value is looked for in the result by a walk.
    [[nodiscard]] static liste union_liste(const liste& a, const liste& b) {
        if constexpr (hashed_equality) {
            std::unordered_set<T> kept;
            return build([&](liste& r) {
                const auto first_time = [&](const T& v) { return kept.insert(v).second; };
                append_if(r, a, first_time);
                append_if(r, b, first_time);
            });
        } else {
            return build([&](liste& r) {
                append_if(r, a, [&](const T& v) { return !existe(r, v); });
                append_if(r, b, [&](const T& v) { return !existe(r, v); });
            });
        }
    }

    // a's values, in order and with repeats, that b holds.
    [[nodiscard]] static liste inter_liste(const liste& a, const liste& b) {
        return build([&](liste& r) { append_if(r, a, [&](const T& v) { return existe(b, v); }); });
    }

    // a's values, in order and with repeats, that b does not hold.
    [[nodiscard]] static liste difference_liste(const liste& a, const liste& b) {
        return build([&](liste& r) { append_if(r, a, [&](const T& v) { return !existe(b, v); }); });
    }

    // At most k values from the element nieme_element(l, p) reaches on;
    // k <= 0 gives the empty list.
    [[nodiscard]] static liste copie_elements(const liste& l, std::int32_t p, std::int32_t k) {
        if (k <= 0) return empty_list;
        return build([&](liste& r) {
            std::int32_t copied = 0;
            for (liste c = nieme_element(l, p); c.current != nullptr && copied < k; c = suivant(c), ++copied)
                r = ajouter_queue(c.current->value, r);
        });
    }

    // Not provided: sets out to the empty list (without freeing what it
    // held) and raises FONCTION_NON_IMPLEMENTEE_ERROR, always.
    [[noreturn]] static void coupe_elements(const liste& from, std::int32_t p, std::int32_t k, liste& out) {
        (void)from;
        (void)p;
        (void)k;
        out = empty_list;
        throw FONCTION_NON_IMPLEMENTEE_ERROR();
    }

    static void visualise_liste(const liste&) noexcept {}

    // ---- Inner pieces, for containers built over this one -----------------

    // A new cell holding a copy of v, without neighbours.
    [[nodiscard]] static element* creer_element(const T& v) {
        void* storage = pool_blocs<element>::prendre();
        element* c;
        try {
            c = ::new (storage) element{nullptr, nullptr, v};
        } catch (...) {
            pool_blocs<element>::rendre(storage);
            throw;
        }
        ++cellules_vivantes_;
        return c;
    }

    // Frees the cell (nothing for null); answers null.
    [[nodiscard, gnu::always_inline]] static inline element* detruire_element(element* c) noexcept {
        if (c != nullptr) {
            c->~element();
            pool_blocs<element>::rendre(c);
            --cellules_vivantes_;
        }
        return nullptr;
    }

    // A copy of the cell's value; null: ILLEGAL_USE_OF_LISTE_ERROR.
    [[nodiscard]] static T cell_content(const element* c) {
        if (c == nullptr) raise_illegal_use();
        return c->value;
    }

    // Gives l a cache of 3 entries when it has none.
    static void tst_liste(liste& l) {
        if (l.cache == nullptr) l.cache = cache_instance::creer_cache(entrees_cache);
    }

    // Frees l's cache: the list works on without one (nieme_element walks
    // where it would have read the cache) until an insertion, or a move
    // that remembers a place, gives the handle it answers a new one.  For
    // the owner of many short lists that are mostly walked from their first
    // element, whose caches would cost more than their cells.  Every copy
    // of the handle taken before must then be dropped, as after an
    // insertion; a cache that a copy is given later is that copy's own.
    static void sans_cache(liste& l) noexcept { l.cache = cache_instance::detruire_cache(l.cache); }

    // A new list built at its tail, one value after another, exactly as
    // ajouter_queue builds it from the empty list (the same cells taken in
    // the same order, the cache made with the first cell, one new stamp for
    // each value), for a walk that appends what it meets: the handle's
    // fields are kept apart meanwhile instead of the whole handle being
    // written back and read again for each value.  liste() answers the list
    // (cursor on its first element); abandon() frees what was built.
    struct tail_builder {
        element* first = nullptr;
        element* last = nullptr;
        std::int32_t size = 0;
        the_cache* cache = nullptr;
        // The cells of a value copied without failing, taken from the
        // pool's word lent meanwhile and counted at the end (done, abandon):
        // as many as the list holds.  Other values' cells are counted as
        // they are made.
        static constexpr bool taken_apart = std::is_nothrow_copy_constructible_v<T>;
        typename pool_blocs<element>::preneur cells;

        [[gnu::always_inline]] inline void count() noexcept {
            cells.finir();
            if constexpr (taken_apart) {
                pool_blocs<element>::compter(size);
                cellules_vivantes_ += size;
            }
        }

        [[gnu::always_inline]] inline void append(const T& v) {
            if (size >= std::numeric_limits<std::int32_t>::max() - 1) glistes_detail::raise_constraint_error();
            element* c;
            if constexpr (taken_apart)
                c = ::new (cells.prendre()) element{nullptr, nullptr, v};
            else
                c = creer_element(v);
            if (last != nullptr) [[likely]] {
                last->next = c;
            } else {
                // The first cell: the list's cache is made with it.
                try {
                    cache = cache_instance::creer_cache(entrees_cache);
                } catch (...) {
                    if constexpr (taken_apart) {
                        c->~element();
                        cells.remettre(c);
                    } else {
                        (void)detruire_element(c);
                    }
                    throw;
                }
                first = c;
            }
            c->previous = last;
            last = c;
            ++size;
        }

        [[nodiscard, gnu::always_inline]] inline liste done() noexcept {
            count();
            if (cache != nullptr) cache->stamp += static_cast<std::uint64_t>(size);
            liste l;
            l.first = first;
            l.last = last;
            l.current = first;
            l.position = first == nullptr ? 0 : 1;
            l.size = size;
            l.cache = cache;
            return l;
        }

        void abandon() noexcept {
            count();
            liste l;
            l.first = first;
            l.cache = cache;
            erase_lst(l);
            *this = tail_builder{};
        }
    };

    // Cells of this instance allocated and not yet freed.
    [[nodiscard]] static std::int64_t cellules_vivantes() noexcept { return cellules_vivantes_; }

  private:
    static inline std::int64_t cellules_vivantes_ = 0;

    // Whether the element equality is T's == and agrees with std::hash<T>.
    static constexpr bool hashed_equality =
        !requires(const T& a, const T& b) { Tag::egal(a, b); } &&
        requires(const T& a) { std::hash<T>{}(a); };

    [[noreturn]] static void raise_illegal_use() { throw ILLEGAL_USE_OF_LISTE_ERROR(); }

    static element* current_cell(const liste& l) {
        if (l.size == 0 || l.current == nullptr) raise_illegal_use();
        return l.current;
    }

    static const element* neighbour_check(const liste& l) {
        if (l.size == 0) raise_illegal_use();
        return current_or_range_failure(l);
    }

    static element* current_or_range_failure(const liste& l) {
        if (l.current == nullptr) glistes_detail::raise_constraint_error();
        return l.current;
    }

    // Stores (current cell, position) when there is a current element and
    // the condition holds, giving l its cache first when it has none.  The
    // cache is shared, so a copy's store is seen by every handle of the list.
    static void remember_if(liste& l, bool condition) {
        if (l.current == nullptr || !condition) return;
        tst_liste(l);
        cache_instance::ajoute_el(l.cache, l.current, l.position);
    }

    // The same for a handle that is not answered: only an existing cache,
    // shared with the caller's handles, can keep the pair.
    static void remember_in_shared_if(const liste& l, bool condition) {
        if (l.cache == nullptr || l.current == nullptr || !condition) return;
        cache_instance::ajoute_el(l.cache, l.current, l.position);
    }

    // The cursor on the first element, nowhere (0) on an empty list.
    static liste on_first(liste l) {
        l.current = l.first;
        l.position = l.first == nullptr ? 0 : 1;
        return l;
    }

    static liste step_to(liste l, std::int32_t n, element* c) {
        l.current = c;
        l.position = n;
        return l;
    }

    // A new cell for an insertion into l, with l given its cache first;
    // nothing of l's chain is touched yet.  The size stays below the
    // largest integer so that the position past the tail (size + 1) exists.
    [[gnu::always_inline]] static inline element* creer_element_for(liste& l, const T& v) {
        if (l.size >= std::numeric_limits<std::int32_t>::max() - 1) glistes_detail::raise_constraint_error();
        element* c = creer_element(v);
        try {
            tst_liste(l);
        } catch (...) {
            (void)detruire_element(c);
            throw;
        }
        // Every insertion begins here and every removal ends in shrunk (or
        // frees the cache): both give the cache a new stamp.
        cache_instance::restamp(l.cache);
        return c;
    }

    // Cell c linked in between before (at position n - 1) and its next
    // cell, as ajouter_position leaves the list.
    static liste linked_after(liste l, element* c, element* before, std::int32_t n) {
        c->previous = before;
        c->next = before->next;
        before->next->previous = c;
        before->next = c;
        cache_instance::invalide_cache(l.cache);
        if (n - 1 != 1) cache_instance::ajoute_el(l.cache, before, n - 1);
        return grown(l);
    }

    static liste grown(liste l) {
        ++l.size;
        l.current = l.first;
        l.position = 1;
        return l;
    }

    static liste shrunk(liste l, element* removed) {
        (void)detruire_element(removed);
        if (l.cache != nullptr) {
            cache_instance::invalide_cache(l.cache);
            cache_instance::restamp(l.cache);
        }
        --l.size;
        l.current = l.first;
        l.position = 1;
        return l;
    }

    static liste erased(liste l) {
        if (l.size == 0) return l;
        erase_lst(l);
        return l;
    }

    // Keeps every value.
    static bool keep_all(const T&) noexcept { return true; }

    // Appends to r, in order, the values of src that keep accepts; src is
    // read through a copy placed by premier_element and moved by suivant.
    template <class Keep>
    static void append_if(liste& r, const liste& src, Keep keep) {
        for (liste c = premier_element(src); c.current != nullptr; c = suivant(c))
            if (keep(c.current->value)) r = ajouter_queue(c.current->value, r);
    }

    // Runs fill on a new list; on a failure frees what was built.
    template <class Fill>
    static liste build(Fill fill) {
        liste r;
        try {
            fill(r);
        } catch (...) {
            erase_lst(r);
            throw;
        }
        return r;
    }
};
