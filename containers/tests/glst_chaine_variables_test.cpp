/*
 * Checks lists of bounded strings: the error names and the empty list first, then search, union,
 * difference and in-place change on small lists. Results are read back as standard strings and
 * compared with literal vectors. The second test ends by freeing its lists and comparing the live
 * cell count with the one taken at its start.
 */
#include "containers/glst_chaine_variables.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glst_chaine_variables_test {

namespace {

using glst_chaine_variables::internal_glst_chv;
using zt_strings::to_vstring;
using zt_strings::vstring;
using T = internal_glst_chv;

std::vector<std::string> texts(const T::liste& l) {
    std::vector<std::string> v;
    // Follows the cells directly, so reading a list back does not depend on the operations under
    // test.
    for (const T::element* c = l.first; c != nullptr; c = c->next) v.push_back(zt_strings::to_string(c->value));
    return v;
}

TEST(TextLists, EmptyConstantAndNames) {
    EXPECT_EQ(glst_chaine_variables::empty_liste_chaine_variable, T::empty_list);
    EXPECT_TRUE(T::est_vide(glst_chaine_variables::empty_liste_chaine_variable));
    EXPECT_STREQ(T::ILLEGAL_USE_OF_LISTE_ERROR().name(),
                 "GLST_CHAINE_VARIABLES.INTERNAL_GLST_CHV.ILLEGAL_USE_OF_LISTE_ERROR");
    EXPECT_STREQ(T::FONCTION_NON_IMPLEMENTEE_ERROR().name(),
                 "GLST_CHAINE_VARIABLES.INTERNAL_GLST_CHV.FONCTION_NON_IMPLEMENTEE_ERROR");
    EXPECT_STREQ(T::DEJA_DANS_CACHE().name(), "GLST_CHAINE_VARIABLES.INTERNAL_GLST_CHV.CACHE_INSTANCE.DEJA_DANS_CACHE");
    EXPECT_THROW((void)T::contenu(glst_chaine_variables::empty_liste_chaine_variable), T::ILLEGAL_USE_OF_LISTE_ERROR);
}

// Texts are found and compared as whole bounded strings: equal texts built
// apart are equal, a prefix or a different case is not.
TEST(TextLists, EqualTextsAreEqual) {
    const std::int64_t before = T::cellules_vivantes();
    T::liste l = glst_chaine_variables::empty_liste_chaine_variable;
    for (const char* s : {"alpha", "", "beta", "alpha"}) l = T::ajouter_queue(to_vstring(s), l);
    const struct {
        const char* text;
        std::int32_t position;
    } cases[] = {{"alpha", 1}, {"", 2}, {"beta", 3}, {"alph", 0}, {"Alpha", 0}, {"alpha ", 0}};
    // Positions count from 1 and 0 means absent; "alpha" sits at 1 and 4, and the first is
    // answered.
    for (const auto& k : cases) EXPECT_EQ(T::position(l, to_vstring(k.text)), k.position) << '"' << k.text << '"';

    T::liste other;
    for (const char* s : {"beta", "gamma"}) other = T::ajouter_queue(to_vstring(s), other);
    // The union keeps one of each text: the second "alpha" and the second "beta" drop out, so 4 +
    // 2 cells give 4.
    T::liste u = T::union_liste(l, other);
    EXPECT_EQ(texts(u), (std::vector<std::string>{"alpha", "", "beta", "gamma"}));
    // The difference drops "beta" but keeps both copies of "alpha", unlike the union.
    T::liste d = T::difference_liste(l, other);
    EXPECT_EQ(texts(d), (std::vector<std::string>{"alpha", "", "alpha"}));

    // A text changed in place through ptr_contenu; contenu is a copy.
    T::liste at = T::nieme_element(l, 3);
    vstring copy = T::contenu(at);
    copy = to_vstring("changed copy");
    *T::ptr_contenu(at) = to_vstring("BETA");
    EXPECT_EQ(texts(l), (std::vector<std::string>{"alpha", "", "BETA", "alpha"}));
    EXPECT_FALSE(T::test_egalite(l, u));

    // The handle at is left out because it shares l's cells, which are freed through l.
    for (T::liste* x : {&l, &other, &u, &d}) T::erase_lst(*x);
    EXPECT_EQ(T::cellules_vivantes(), before);
}

}  // namespace

}  // namespace glst_chaine_variables_test
