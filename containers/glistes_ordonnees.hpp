// The ordered list: a list of values kept in the order of a key (the stamp,
// `estampille`) taken from each value.
//
// An ordered list is a handle of an inner generic list (`internal_glistes`,
// a glistes over the same element type) whose elements the operations here
// keep in key order.  It offers insertion in key order, look-up and removal
// by key, an ordered merge and an ordered union, and passes on the inner
// list's cursor, reading, removal and copy operations under their own names.
// There is no insertion at a place chosen by the caller.  Handles are values
// shared as in glistes: an operation that changes a list answers the new
// handle, which the caller keeps; an ordered list is emptied with erase_lst.
//
// An instance is glistes_ordonnees<T, Key, Tag>.  Tag carries the traced
// names of the instance's exceptions, the inner list's tag, and the key:
//
//   struct internal_table_names {
//       static constexpr char stamp_not_found[] = "UNIT.INSTANCE.STAMP_NOT_FOUND";
//       static constexpr char fonction_non_implementee_error[] = "UNIT.INSTANCE.FONCTION_NON_IMPLEMENTEE_ERROR";
//       static constexpr char illegal_use_of_liste_error[] = "UNIT.INSTANCE.ILLEGAL_USE_OF_LISTE_ERROR";
//       struct internal_glistes {   // the inner list's tag (see glistes.hpp)
//           static constexpr char illegal_use_of_liste_error[] = "UNIT.INSTANCE.INTERNAL_GLISTES.ILLEGAL_USE_OF_LISTE_ERROR";
//           ...;  // and egal when T's == is not the element equality
//       };
//       static Key estampille(const T&);                 // the key function (may answer const Key&)
//       static bool inferieur(const Key&, const Key&);   // the order; Key's < when absent
//       static bool egal_estampille(const Key&, const Key&);  // key equality; Key's == when absent
//   };
//
// The order need not be strict.  The tie rules below are those of an order
// that answers False both ways on equal keys; an order that holds an empty
// key smaller than another empty key (the bounded string's) puts such a key
// in front of every other, and an order may raise on equal keys.  Keys are
// taken through the key function every time; cells keep no key.
//
// Placing a key inside the list (ajouter_ordonne, place_ordonnee) goes
// through an index kept beside the list: its cells in list order, in blocks,
// searched by halves with the comparisons "<"(key of an element, k) alone.
// In a list in key order it finds the element the walk from the head would
// find (the first whose key is not smaller), so the element goes where the
// walk would put it and the list, its cursor and its cache are left as the
// walk leaves them; only the number of comparisons differs.  The index is
// made from the chain the first time it is needed, follows the ordered
// list's own insertions and removals, and is made again after any other
// change of the chain (the list's cache then carries a new stamp).  Adding
// keys in order, at either end, makes no index.
//
// Failures: STAMP_NOT_FOUND from contenu_estampille and
// ptr_contenu_estampille; FONCTION_NON_IMPLEMENTEE_ERROR from
// coupe_elements; the instance's ILLEGAL_USE_OF_LISTE_ERROR exists and is
// never raised: misuse of a list is the inner list's ILLEGAL_USE_OF_LISTE_ERROR.
// Whatever the order or the key function raises passes through every other
// operation; every comparison of an insertion comes before it, so the list
// is then unchanged.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "containers/glistes.hpp"
#include "containers/predefined.hpp"
#include "containers/zt_error.hpp"

namespace glistes_ordonnees_detail {

template <class Tag>
struct STAMP_NOT_FOUND : ::zt_error::error {
    STAMP_NOT_FOUND() noexcept : ::zt_error::error(Tag::stamp_not_found) {}
};

template <class Tag>
struct FONCTION_NON_IMPLEMENTEE_ERROR : ::zt_error::error {
    FONCTION_NON_IMPLEMENTEE_ERROR() noexcept : ::zt_error::error(Tag::fonction_non_implementee_error) {}
};

template <class Tag>
struct ILLEGAL_USE_OF_LISTE_ERROR : ::zt_error::error {
    ILLEGAL_USE_OF_LISTE_ERROR() noexcept : ::zt_error::error(Tag::illegal_use_of_liste_error) {}
};

}  // namespace glistes_ordonnees_detail

template <class T, class Key, class Tag>
struct glistes_ordonnees {
    using value_type = T;
    using key_type = Key;
    using internal_glistes = glistes<T, typename Tag::internal_glistes>;
    using liste_o = typename internal_glistes::liste;

    using STAMP_NOT_FOUND = glistes_ordonnees_detail::STAMP_NOT_FOUND<Tag>;
    using FONCTION_NON_IMPLEMENTEE_ERROR = glistes_ordonnees_detail::FONCTION_NON_IMPLEMENTEE_ERROR<Tag>;
    using ILLEGAL_USE_OF_LISTE_ERROR = glistes_ordonnees_detail::ILLEGAL_USE_OF_LISTE_ERROR<Tag>;

    static constexpr liste_o empty_olist{};

    // ---- the key ----------------------------------------------------------

    [[nodiscard]] static decltype(auto) estampille(const T& e) { return Tag::estampille(e); }

    [[nodiscard]] static bool inferieur(const Key& a, const Key& b) {
        if constexpr (requires { Tag::inferieur(a, b); })
            return Tag::inferieur(a, b);
        else
            return a < b;
    }

    [[nodiscard]] static bool egal_estampille(const Key& a, const Key& b) {
        if constexpr (requires { Tag::egal_estampille(a, b); })
            return Tag::egal_estampille(a, b);
        else
            return a == b;
    }

    // ---- insertion and whole lists in key order -----------------------------

    // A copy of e at its place in key order; cursor on the first element.
    // With k the key of e: in front of the first element when k < its key;
    // else after the last element unless k < its key (an equal last key goes
    // after it: in-order arrival costs two comparisons); else in front of the
    // first element p for which not (key of p < k), so another equal key goes
    // in front of the first element bearing it.  That element is found
    // through the index (see the head of this file).
    [[nodiscard, gnu::always_inline]] static inline liste_o ajouter_ordonne(const T& e, liste_o l) {
        // While no list of the instance has an index, an insertion at either
        // end is the inner list's alone.
        if (some_index()) return added_beside_indexes(e, l);
        if (l.size == 0) return internal_glistes::ajouter_tete(e, l);
        const auto& k = estampille(e);
        if (inferieur(k, key_at(internal_glistes::premier_element(l)))) return internal_glistes::ajouter_tete(e, l);
        if (!inferieur(k, key_at(internal_glistes::dernier_element(l)))) return internal_glistes::ajouter_queue(e, l);
        return placed_inside(e, l, k);
    }

    // The first element whose key is not smaller than k ("<"(its key, k)
    // does not hold), found through the index: a copy of l whose cursor is on
    // it, or, when every key is smaller, past the last element (no current
    // element, position size + 1).  An empty list comes back as it is.  In a
    // list in key order this is the place ajouter_ordonne puts a key that
    // belongs inside the list, and the first element bearing k when one does
    // under an order for which equal keys are neither smaller nor greater.
    // Only "<" is called, with an element's key first; neither the list nor
    // its cache changes.
    [[nodiscard]] static liste_o place_ordonnee(liste_o l, const Key& k) {
        if (l.size == 0) return l;
        const place at = locate(index_of(l), k);
        l.current = at.cell;
        l.position = at.position;
        return l;
    }

    // A new list of copies of both lists' elements in key order: the two
    // are walked together, and on equal keys L2's element comes first.  An
    // empty argument gives a copy of the other.  The inputs are not checked
    // to be in order.
    [[nodiscard]] static liste_o merge_ordonne(const liste_o& l1, const liste_o& l2) {
        return walk_together<false>(l1, l2);
    }

    // A new list holding the union of both, in key order, by the walk of
    // merge_ordonne.  An element of one list with no equal element
    // (element equality) in the other is kept as many times as its list
    // holds it.  An element present in both lists is kept once: the copy
    // met first, which on equal keys is L2's.
    //
    // Equal elements bear equal keys, so in lists in key order an element's
    // equals lie among the run of elements bearing its key: the run of the
    // other list at the walk's place there, and the last run of the list
    // built so far.  Only those are compared, so the union costs in
    // proportion to the lists' lengths (looking for each element in the
    // whole other list and the whole result would cost in proportion to the
    // product of the lengths).
    [[nodiscard]] static liste_o union_liste(const liste_o& l1, const liste_o& l2) {
        return walk_together<true>(l1, l2);
    }

    // ---- look-up and removal by key ------------------------------------------

    // Position of the first element whose key equals k (a walk from the
    // first element, by key equality only); 0 when there is none.
    [[nodiscard]] static std::int32_t position_estampille(const liste_o& l, const Key& k) {
        std::int32_t p = 1;
        for (liste_o c = internal_glistes::premier_element(l); c.current != nullptr; c = internal_glistes::suivant(c), ++p)
            if (egal_estampille(key_at(c), k)) return p;
        return 0;
    }

    [[nodiscard]] static bool existe_estampille(const liste_o& l, const Key& k) { return position_estampille(l, k) != 0; }

    // A copy of the element that position_estampille finds.  When the key is
    // absent, and whenever anything fails on the way, STAMP_NOT_FOUND.
    [[nodiscard]] static T contenu_estampille(const liste_o& l, const Key& k) {
        try {
            return internal_glistes::contenu(at_stamp(l, k));
        } catch (...) {
            throw STAMP_NOT_FOUND();
        }
    }

    // The stored element that position_estampille finds, to read or change
    // in place (outside its key: the list is not re-sorted).  The same
    // failures.
    [[nodiscard]] static T* ptr_contenu_estampille(const liste_o& l, const Key& k) {
        try {
            return internal_glistes::ptr_contenu(at_stamp(l, k));
        } catch (...) {
            throw STAMP_NOT_FOUND();
        }
    }

    // Removes one element whose key equals k, searching from the cursor
    // towards k: the current element when it bears k; else forward when the
    // current key is smaller than k (or there is no cursor: from the first
    // element), backward otherwise; the nearest element bearing k in that
    // direction goes.  "<" is called at most once, on two different keys.
    // Found: as the removal leaves the list (cursor on the first element).
    // Absent: the same elements without a current element, at position
    // size + 1 after a forward search and 0 after a backward one.  An empty
    // list comes back as it was.
    [[nodiscard]] static liste_o supprimer_estampille(liste_o l, const Key& k) {
        if (l.size == 0) return l;
        liste_o c;
        bool forward = true;
        if (l.current == nullptr) {
            c = internal_glistes::premier_element(l);
        } else if (egal_estampille(key_at(l), k)) {
            return removed(l, l.position, [&] { return internal_glistes::supprimer_position(l, l.position); });
        } else {
            forward = inferieur(key_at(l), k);
            c = forward ? internal_glistes::suivant(l) : internal_glistes::prec(l);
        }
        while (c.current != nullptr) {
            if (egal_estampille(key_at(c), k))
                return removed(c, c.position, [&] { return internal_glistes::supprimer_position(c, c.position); });
            c = forward ? internal_glistes::suivant(c) : internal_glistes::prec(c);
        }
        return c;
    }

    // The key of the element nieme_element(l, n) reaches.  An empty list:
    // the inner list's ILLEGAL_USE_OF_LISTE_ERROR.
    [[nodiscard]] static Key estampille_nieme_element(const liste_o& l, std::int32_t n) {
        return key_at(internal_glistes::nieme_element(l, n));
    }
    [[nodiscard]] static Key estampille_premier_element(const liste_o& l) { return estampille_nieme_element(l, 1); }
    // An empty list: predefined::CONSTRAINT_ERROR (there is no last position).
    [[nodiscard]] static Key estampille_dernier_element(const liste_o& l) {
        if (l.size < 1) throw predefined::CONSTRAINT_ERROR();
        return estampille_nieme_element(l, l.size);
    }

    // Not provided: sets out to empty_olist (without freeing what it held)
    // and raises the instance's FONCTION_NON_IMPLEMENTEE_ERROR, always.
    [[noreturn]] static void coupe_elements(const liste_o& from, std::int32_t p, std::int32_t k, liste_o& out) {
        (void)from;
        (void)p;
        (void)k;
        out = empty_olist;
        throw FONCTION_NON_IMPLEMENTEE_ERROR();
    }

    // ---- passed on to the inner list ------------------------------------------

    [[nodiscard]] static bool est_vide(const liste_o& l) noexcept { return internal_glistes::est_vide(l); }
    [[nodiscard]] static bool el_courant_est_vide(const liste_o& l) noexcept { return internal_glistes::el_courant_est_vide(l); }
    [[nodiscard]] static std::int32_t taille_liste(const liste_o& l) noexcept { return internal_glistes::taille_liste(l); }
    static void visualise_liste(const liste_o& l) noexcept { internal_glistes::visualise_liste(l); }
    [[nodiscard]] static std::int32_t position_el_courant(const liste_o& l) noexcept {
        return internal_glistes::position_el_courant(l);
    }
    [[nodiscard]] static liste_o premier_element(const liste_o& l) { return internal_glistes::premier_element(l); }
    [[nodiscard]] static liste_o dernier_element(const liste_o& l) { return internal_glistes::dernier_element(l); }
    [[nodiscard]] static liste_o nieme_element(const liste_o& l, std::int32_t n) { return internal_glistes::nieme_element(l, n); }
    [[nodiscard]] static liste_o suivant(const liste_o& l) { return internal_glistes::suivant(l); }
    [[nodiscard]] static liste_o prec(const liste_o& l) { return internal_glistes::prec(l); }
    [[nodiscard]] static bool existe_predecesseur(const liste_o& l) { return internal_glistes::existe_predecesseur(l); }
    [[nodiscard]] static bool existe_successeur(const liste_o& l) { return internal_glistes::existe_successeur(l); }
    [[nodiscard]] static T contenu(const liste_o& l) { return internal_glistes::contenu(l); }
    [[nodiscard]] static T* ptr_contenu(const liste_o& l) { return internal_glistes::ptr_contenu(l); }
    [[nodiscard]] static std::int32_t position(const liste_o& l, const T& v) { return internal_glistes::position(l, v); }
    [[nodiscard]] static bool existe(const liste_o& l, const T& v) { return internal_glistes::existe(l, v); }
    [[nodiscard]] static bool test_egalite(const liste_o& a, const liste_o& b) { return internal_glistes::test_egalite(a, b); }
    static void erase_lst(liste_o& l) noexcept {
        forget_index(l.cache);
        internal_glistes::erase_lst(l);
    }
    [[nodiscard]] static liste_o supprimer_tete(const liste_o& l) {
        return removed(l, 1, [&] { return internal_glistes::supprimer_tete(l); });
    }
    [[nodiscard]] static liste_o supprimer_queue(const liste_o& l) {
        return removed(l, l.size, [&] { return internal_glistes::supprimer_queue(l); });
    }
    // The element removed is at n, or at the last position for an n past it.
    [[nodiscard]] static liste_o supprimer_position(const liste_o& l, std::int32_t n) {
        return removed(l, n == 1 ? 1 : std::min(n, l.size), [&] { return internal_glistes::supprimer_position(l, n); });
    }
    // As the inner list's: the element position finds, when there is one.
    [[nodiscard]] static liste_o supprimer_el(const liste_o& l, const T& v) {
        const std::int32_t p = internal_glistes::position(l, v);
        return p == 0 ? l : supprimer_position(l, p);
    }
    [[nodiscard]] static liste_o copie_liste(const liste_o& l) { return internal_glistes::copie_liste(l); }
    [[nodiscard]] static liste_o copie_elements(const liste_o& l, std::int32_t p, std::int32_t k) {
        return internal_glistes::copie_elements(l, p, k);
    }
    [[nodiscard]] static liste_o inter_liste(const liste_o& a, const liste_o& b) { return internal_glistes::inter_liste(a, b); }
    [[nodiscard]] static liste_o difference_liste(const liste_o& a, const liste_o& b) {
        return internal_glistes::difference_liste(a, b);
    }

    // Cells of the inner list allocated and not yet freed.
    [[nodiscard]] static std::int64_t cellules_vivantes() noexcept { return internal_glistes::cellules_vivantes(); }

  private:
    using element = typename internal_glistes::element;
    using cache_record = typename internal_glistes::the_cache;

    // The key of the current element of l, read in place.
    static decltype(auto) key_at(const liste_o& l) { return estampille(*internal_glistes::ptr_contenu(l)); }
    static decltype(auto) key_of(const element* c) { return estampille(c->value); }

    // ---- the index ---------------------------------------------------------------

    // Cells in list order, in blocks of at most 2 * block_cells; in step with
    // the chain while the list's cache carries `stamp` and the list `size`
    // cells.  Only the search reads the elements, through the key function.
    static constexpr std::size_t block_cells = 256;
    struct order_index {
        std::uint64_t stamp = 0;
        std::int32_t size = 0;
        std::vector<std::vector<element*>> blocks;
    };

    // The indexes of this instance's lists, by their cache, which every copy
    // of a handle shares and which lives as long as the list has cells.  An
    // index left behind by a list emptied otherwise than here is stale: no
    // later cache carries its stamp.  Never destroyed, so that a list freed
    // while the process ends still finds it.
    using registry = std::unordered_map<const cache_record*, order_index>;
    static inline registry* indexes_ = nullptr;  // made with the first index

    static registry& indexes() {
        if (indexes_ == nullptr) indexes_ = new registry();
        return *indexes_;
    }

    // Whether any list of the instance has an index (most have none).
    static bool some_index() noexcept { return indexes_ != nullptr && !indexes_->empty(); }

    static void forget_index(const cache_record* c) noexcept {
        if (c != nullptr && some_index()) indexes_->erase(c);
    }

    // The index of l when there is one in step with its chain, else null.
    static order_index* index_in_step(const liste_o& l) noexcept {
        // The handle's fields are read only when an index exists: most
        // lists are filled in order, without one, and pay one test.
        if (!some_index() || l.cache == nullptr) return nullptr;
        return find_index(l.cache, l.size);
    }
    // (The handle's fields are passed, not the handle, which the caller
    // then keeps in registers.)
    [[gnu::noinline]] static order_index* find_index(const cache_record* cache, std::int32_t size) noexcept {
        const auto found = indexes_->find(cache);
        if (found == indexes_->end()) return nullptr;
        order_index& x = found->second;
        return x.stamp == cache->stamp && x.size == size ? &x : nullptr;
    }

    // The index of a non-empty list, made from its chain when it has none in
    // step.
    static order_index& index_of(const liste_o& l) {
        if (order_index* x = index_in_step(l)) return *x;
        order_index& x = indexes()[l.cache];
        x.blocks.clear();
        x.stamp = 0;
        for (element* c = l.first; c != nullptr; c = c->next) {
            if (x.blocks.empty() || x.blocks.back().size() == block_cells) x.blocks.emplace_back().reserve(block_cells);
            x.blocks.back().push_back(c);
        }
        x.size = l.size;
        x.stamp = l.cache->stamp;
        return x;
    }

    // Where a key goes in the index: the first cell whose key is not smaller
    // (null past the last one), its position, and its block and place there.
    struct place {
        element* cell = nullptr;
        std::int32_t position = 0;
        std::size_t block = 0;
        std::size_t offset = 0;
    };

    static place locate(const order_index& x, const Key& k) {
        const auto smaller = [&](const element* c) { return inferieur(key_of(c), k); };
        // The first block whose last cell is not smaller, then the first such
        // cell in it.
        std::size_t lo = 0;
        std::size_t hi = x.blocks.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (smaller(x.blocks[mid].back()))
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == x.blocks.size()) return {nullptr, x.size + 1, lo, 0};
        const std::vector<element*>& b = x.blocks[lo];
        const std::size_t offset = static_cast<std::size_t>(std::partition_point(b.begin(), b.end(), smaller) - b.begin());
        std::size_t before = offset;
        for (std::size_t i = 0; i < lo; ++i) before += x.blocks[i].size();
        return {b[offset], static_cast<std::int32_t>(before) + 1, lo, offset};
    }

    // The block and place in it of position p (1 to size + 1).
    static std::pair<std::size_t, std::size_t> block_of(const order_index& x, std::int32_t p) {
        auto rest = static_cast<std::size_t>(p - 1);
        std::size_t b = 0;
        while (b + 1 < x.blocks.size() && rest >= x.blocks[b].size()) rest -= x.blocks[b++].size();
        return {b, rest};
    }

    // ajouter_ordonne while some list of the instance has an index: the
    // insertion at either end puts the new cell in the list's index when it
    // has one.
    [[gnu::noinline]] static liste_o added_beside_indexes(const T& e, liste_o l) {
        if (l.size == 0) return internal_glistes::ajouter_tete(e, l);
        const auto& k = estampille(e);
        order_index* const x = index_in_step(l);
        if (inferieur(k, key_at(internal_glistes::premier_element(l)))) {
            const liste_o r = internal_glistes::ajouter_tete(e, l);
            if (x != nullptr) follow_insertion(*x, 1, l.first, r.last, r.size, r.cache->stamp);
            return r;
        }
        if (!inferieur(k, key_at(internal_glistes::dernier_element(l)))) {
            const liste_o r = internal_glistes::ajouter_queue(e, l);
            if (x != nullptr) follow_insertion(*x, l.size + 1, nullptr, r.last, r.size, r.cache->stamp);
            return r;
        }
        return placed_inside(e, l, k);
    }

    // ajouter_ordonne of a key that goes inside the list (out of line, so
    // that the insertion at either end stays small).  The place is the one
    // a walk from the first element finds; such a walk starts with
    // premier_element, whose remembering of the cursor in the cache
    // ajouter_ordonne did already: the cache needs nothing more.
    [[gnu::noinline]] static liste_o placed_inside(const T& e, liste_o l, const Key& k) {
        order_index& x = index_of(l);
        const place at = locate(x, k);
        liste_o r;
        if (at.position == 1)
            r = internal_glistes::ajouter_tete(e, l);
        else if (at.cell == nullptr)
            r = internal_glistes::ajouter_queue(e, l);
        else
            r = internal_glistes::ajouter_apres(e, l, at.cell->previous, at.position);
        follow_insertion(x, at.position, at.position == 1 ? l.first : at.cell, r.last, r.size, r.cache->stamp);
        return r;
    }

    // After an insertion of the inner list that put the new element at
    // position p, in front of the cell next (or last when next is null),
    // leaving the list with that last cell, size and stamp: the new cell put
    // in the index, which was in step with the list before.  An index that
    // cannot follow (memory) is made again from the chain when next needed.
    [[gnu::noinline]] static void follow_insertion(order_index& x, std::int32_t p, element* next, element* last,
                                                   std::int32_t size, std::uint64_t stamp) noexcept {
        try {
            element* c = next != nullptr ? next->previous : last;
            const auto [b, offset] = block_of(x, p);
            std::vector<element*>& block = x.blocks[b];
            block.insert(block.begin() + static_cast<std::ptrdiff_t>(offset), c);
            if (block.size() > 2 * block_cells) {
                std::vector<element*> upper(block.begin() + block_cells, block.end());
                block.resize(block_cells);
                x.blocks.insert(x.blocks.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(upper));
            }
            x.size = size;
            x.stamp = stamp;
        } catch (...) {
            x.stamp = 0;
        }
    }

    // Runs remove (a removal of the inner list that takes the element at
    // position p of l, or nothing) and keeps l's index in step.
    template <class Remove>
    static liste_o removed(const liste_o& l, std::int32_t p, Remove remove) {
        order_index* x = index_in_step(l);
        const cache_record* cache = l.cache;
        liste_o r = remove();
        if (r.size == 0) {
            forget_index(cache);
        } else if (x != nullptr && r.size == l.size - 1) {
            const auto [b, offset] = block_of(*x, p);
            std::vector<element*>& block = x->blocks[b];
            block.erase(block.begin() + static_cast<std::ptrdiff_t>(offset));
            if (block.empty()) x->blocks.erase(x->blocks.begin() + static_cast<std::ptrdiff_t>(b));
            x->size = r.size;
            x->stamp = r.cache->stamp;
            // Blocks thinned by removals: made again when next needed.
            if (x->blocks.size() > 4 + 4 * static_cast<std::size_t>(r.size) / block_cells) x->stamp = 0;
        }
        return r;
    }

    // ---- the union's walk ----------------------------------------------------------

    // One input of the walk: the cell the walk is at (null past the last)
    // and the last cell taken from it (null before the first).
    struct side {
        const element* at = nullptr;
        const element* last = nullptr;

        // Whether an element equal to e lies in this list, e being the next
        // element of the walk from the other list: among the run of its key,
        // which is the run of the last element taken or begins at the walk's
        // place.
        [[nodiscard]] bool holds(const T& e) const {
            const element* from = nullptr;
            if (last != nullptr && egal_estampille(key_of(last), estampille(e)))
                from = run_of(last);
            else if (at != nullptr && egal_estampille(key_of(at), estampille(e)))
                from = at;
            return in_run(from, e);
        }
    };

    // The first cell of the run of equal keys that ends with c (each key
    // equal to the one before it), found from c backwards: a list is walked
    // from its first cell, so the cells before the last one taken are the
    // ones taken before it.  Looked for only when an element's equal may
    // lie there, instead of being followed at each step.
    static const element* run_of(const element* c) {
        while (c->previous != nullptr && egal_estampille(key_of(c->previous), key_of(c))) c = c->previous;
        return c;
    }

    // Whether an element equal to e lies in the run of cells from `from` on
    // that bear e's key.
    static bool in_run(const element* from, const T& e) {
        for (const element* c = from; c != nullptr && egal_estampille(key_of(c), estampille(e)); c = c->next)
            if (internal_glistes::egal(c->value, e)) return true;
        return false;
    }

    // A copy of l moved to the element position_estampille finds.
    static liste_o at_stamp(const liste_o& l, const Key& k) {
        const std::int32_t p = position_estampille(l, k);
        if (p < 1) throw STAMP_NOT_FOUND();
        return internal_glistes::nieme_element(l, p);
    }

    // Builds a new list by walking l1 and l2 together: while both have an
    // element, the one of l1 when its key is smaller, else the one of l2;
    // then the rest of the other.  Each element met is appended, or, for the
    // union, when no equal element is in the other list or in the list built
    // so far.  The inputs are placed on their first element as
    // premier_element places them; the list is built as ajouter_queue builds
    // it, its handle kept apart until the end.  On a failure the list built
    // so far is freed.
    template <bool uniting>
    static liste_o walk_together(const liste_o& l1, const liste_o& l2) {
        typename internal_glistes::tail_builder r;
        try {
            side s1{internal_glistes::premier_element(l1).current};
            side s2{internal_glistes::premier_element(l2).current};
            const auto take = [&](side& from, const side& other) __attribute__((always_inline)) {
                const element* c = from.at;
                const T& e = c->value;
                if constexpr (uniting) {
                    // Beside an empty list the keys are taken all the same,
                    // each cell's after the first, so that a key function
                    // that fails fails there as in any other union.
                    if (other.last == nullptr && other.at == nullptr && from.last != nullptr) (void)key_of(from.last);
                    from.last = c;
                    // Kept unless the other list holds an equal element and
                    // one is in the list built so far (in its last run).
                    if (!other.holds(e) || r.last == nullptr || !in_run(run_of(r.last), e)) r.append(e);
                } else {
                    r.append(e);
                }
                from.at = c->next;
            };
            while (s1.at != nullptr && s2.at != nullptr) {
                if (inferieur(key_of(s1.at), key_of(s2.at)))
                    take(s1, s2);
                else
                    take(s2, s1);
            }
            while (s1.at != nullptr) take(s1, s2);
            while (s2.at != nullptr) take(s2, s1);
        } catch (...) {
            // Through a copy, so that r's fields, whose address is then never
            // taken, stay in registers during the walk.
            typename internal_glistes::tail_builder built{r.first, r.last, r.size, r.cache, r.cells};
            built.abandon();
            throw;
        }
        return r.done();
    }
};
