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
// Failures: STAMP_NOT_FOUND from contenu_estampille and
// ptr_contenu_estampille; FONCTION_NON_IMPLEMENTEE_ERROR from
// coupe_elements; the instance's ILLEGAL_USE_OF_LISTE_ERROR exists and is
// never raised: misuse of a list is the inner list's ILLEGAL_USE_OF_LISTE_ERROR.
// Whatever the order or the key function raises passes through every other
// operation; every comparison of an insertion comes before it, so the list
// is then unchanged.
#pragma once

#include <cstdint>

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
    // in front of the first element bearing it.
    [[nodiscard]] static liste_o ajouter_ordonne(const T& e, liste_o l) {
        if (l.size == 0) return internal_glistes::ajouter_tete(e, l);
        const auto& k = estampille(e);
        if (inferieur(k, key_at(internal_glistes::premier_element(l)))) return internal_glistes::ajouter_tete(e, l);
        if (!inferieur(k, key_at(internal_glistes::dernier_element(l)))) return internal_glistes::ajouter_queue(e, l);
        std::int32_t p = 1;
        for (liste_o c = internal_glistes::premier_element(l); c.current != nullptr; c = internal_glistes::suivant(c), ++p)
            if (!inferieur(key_at(c), k)) break;
        return internal_glistes::ajouter_position(e, l, p);
    }

    // A new list of copies of both lists' elements in key order: the two
    // are walked together, and on equal keys L2's element comes first.  An
    // empty argument gives a copy of the other.  The inputs are not checked
    // to be in order.
    [[nodiscard]] static liste_o merge_ordonne(const liste_o& l1, const liste_o& l2) {
        return walk_together(l1, l2, [](const liste_o&, const T&, const liste_o&) { return true; });
    }

    // A new list holding the union of both, in key order, by the walk of
    // merge_ordonne.  An element of one list with no equal element
    // (element equality) in the other is kept as many times as its list
    // holds it.  An element present in both lists is kept once: the copy
    // met first, which on equal keys is L2's.
    [[nodiscard]] static liste_o union_liste(const liste_o& l1, const liste_o& l2) {
        return walk_together(l1, l2, [](const liste_o& built, const T& e, const liste_o& other) {
            return !internal_glistes::existe(other, e) || !internal_glistes::existe(built, e);
        });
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
            return internal_glistes::supprimer_position(l, l.position);
        } else {
            forward = inferieur(key_at(l), k);
            c = forward ? internal_glistes::suivant(l) : internal_glistes::prec(l);
        }
        while (c.current != nullptr) {
            if (egal_estampille(key_at(c), k)) return internal_glistes::supprimer_position(c, c.position);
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
    static void erase_lst(liste_o& l) noexcept { internal_glistes::erase_lst(l); }
    [[nodiscard]] static liste_o supprimer_tete(const liste_o& l) { return internal_glistes::supprimer_tete(l); }
    [[nodiscard]] static liste_o supprimer_queue(const liste_o& l) { return internal_glistes::supprimer_queue(l); }
    [[nodiscard]] static liste_o supprimer_position(const liste_o& l, std::int32_t n) {
        return internal_glistes::supprimer_position(l, n);
    }
    [[nodiscard]] static liste_o supprimer_el(const liste_o& l, const T& v) { return internal_glistes::supprimer_el(l, v); }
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
    // The key of the current element of l, read in place.
    static decltype(auto) key_at(const liste_o& l) { return estampille(*internal_glistes::ptr_contenu(l)); }

    // A copy of l moved to the element position_estampille finds.
    static liste_o at_stamp(const liste_o& l, const Key& k) {
        const std::int32_t p = position_estampille(l, k);
        if (p < 1) throw STAMP_NOT_FOUND();
        return internal_glistes::nieme_element(l, p);
    }

    // Builds a new list by walking l1 and l2 together: while both have an
    // element, the one of l1 when its key is smaller, else the one of l2;
    // then the rest of the other.  Each element met is appended when
    // keep(built so far, element, the other list) holds.  On a failure the
    // list built so far is freed.
    template <class Keep>
    static liste_o walk_together(const liste_o& l1, const liste_o& l2, Keep keep) {
        liste_o r;
        try {
            liste_o c1 = internal_glistes::premier_element(l1);
            liste_o c2 = internal_glistes::premier_element(l2);
            const auto take = [&](liste_o& from, const liste_o& other) {
                const T& e = *internal_glistes::ptr_contenu(from);
                if (keep(r, e, other)) r = internal_glistes::ajouter_queue(e, r);
                from = internal_glistes::suivant(from);
            };
            while (c1.current != nullptr && c2.current != nullptr) {
                if (inferieur(key_at(c1), key_at(c2)))
                    take(c1, l2);
                else
                    take(c2, l1);
            }
            while (c1.current != nullptr) take(c1, l2);
            while (c2.current != nullptr) take(c2, l1);
        } catch (...) {
            internal_glistes::erase_lst(r);
            throw;
        }
        return r;
    }
};
