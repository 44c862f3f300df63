/*
 * Exercises the list of extended DOLV identifiers next to the integer list, to show that two list
 * instances stay apart. The exceptions are compared by type, by base class and by reported name,
 * then by raising one and seeing which handler takes it. The list operations are checked on pairs
 * whose halves overlap, so that a comparison of one half alone would give a wrong position.
 */
#include "context/glst_extended_dolv_id.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "containers/glst_integer.hpp"
#include "containers/zt_error.hpp"

namespace glst_extended_dolv_id_test {

namespace {

using L = glst_integer::internal_glst_integer;

// Each instance's exceptions are types of their own with its own names.
TEST(ListInstances, ExceptionsAreDistinct) {
    using E = glst_extended_dolv_id::internal_glst_edid;
    static_assert(!std::is_same_v<L::ILLEGAL_USE_OF_LISTE_ERROR, E::ILLEGAL_USE_OF_LISTE_ERROR>);
    static_assert(!std::is_same_v<L::FONCTION_NON_IMPLEMENTEE_ERROR, E::FONCTION_NON_IMPLEMENTEE_ERROR>);
    static_assert(std::is_base_of_v<zt_error::error, E::ILLEGAL_USE_OF_LISTE_ERROR>);
    EXPECT_STREQ(L::ILLEGAL_USE_OF_LISTE_ERROR().name(), "GLST_INTEGER.INTERNAL_GLST_INTEGER.ILLEGAL_USE_OF_LISTE_ERROR");
    EXPECT_STREQ(E::ILLEGAL_USE_OF_LISTE_ERROR().name(),
                 "GLST_EXTENDED_DOLV_ID.INTERNAL_GLST_EDID.ILLEGAL_USE_OF_LISTE_ERROR");
    EXPECT_STREQ(E::FONCTION_NON_IMPLEMENTEE_ERROR().name(),
                 "GLST_EXTENDED_DOLV_ID.INTERNAL_GLST_EDID.FONCTION_NON_IMPLEMENTEE_ERROR");
    EXPECT_STREQ(E::DEJA_DANS_CACHE().name(), "GLST_EXTENDED_DOLV_ID.INTERNAL_GLST_EDID.CACHE_INSTANCE.DEJA_DANS_CACHE");
    bool caught_as_own = false;
    // Reading the content of the empty list raises. The inner handler names the integer list's
    // exception and must let it pass; the outer one, of the list's own type, must take it.
    try {
        try {
            (void)E::contenu(E::empty_list);
        } catch (const L::ILLEGAL_USE_OF_LISTE_ERROR&) {
            FAIL() << "caught as another instance's exception";
        }
    } catch (const E::ILLEGAL_USE_OF_LISTE_ERROR&) {
        caught_as_own = true;
    }
    EXPECT_TRUE(caught_as_own);
}

TEST(ListInstances, DesignationsCompareBothIds) {
    using E = glst_extended_dolv_id::internal_glst_edid;
    using low_level_model_management::extended_dolv_id;
    const extended_dolv_id none;
    EXPECT_EQ(none.page_id, -1);
    EXPECT_EQ(none.object_id, -1);
    // The count of live cells is taken first and compared after erase_lst, so cells that already
    // existed do not matter and a leaked one shows.
    const std::int64_t before = E::cellules_vivantes();
    E::liste l;
    l = E::ajouter_queue({1, 2}, l);
    l = E::ajouter_queue({2, 1}, l);
    l = E::ajouter_queue({1, 3}, l);
    // Positions count from 1, and 0 means absent. {2, 2} shares its page with {2, 1}, and {3, 1}
    // shares its object with it, yet neither is found.
    const struct {
        extended_dolv_id id;
        std::int32_t position;
    } cases[] = {{{1, 3}, 3}, {{2, 1}, 2}, {{1, 2}, 1}, {{3, 1}, 0}, {{2, 2}, 0}, {{-1, -1}, 0}};
    for (const auto& k : cases) EXPECT_EQ(E::position(l, k.id), k.position) << k.id.page_id << "," << k.id.object_id;
    l = E::supprimer_el(l, {2, 1});
    EXPECT_EQ(E::taille_liste(l), 2);
    EXPECT_EQ(E::contenu(E::dernier_element(l)), (extended_dolv_id{1, 3}));
    E::erase_lst(l);
    EXPECT_EQ(E::cellules_vivantes(), before);
}

}  // namespace

}  // namespace glst_extended_dolv_id_test
