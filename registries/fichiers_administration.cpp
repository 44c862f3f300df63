/*
 * Holds the tests that names, lines and counts of the administration files go through. A name is
 * tested for what it may not contain, a header count is parsed digit by digit, and a line is taken
 * from an open file slot even when it fills the 350-character buffer. Nothing is kept between
 * calls, and the name test and the line reader share one control-character test.
 */
#include "registries/fichiers_administration.hpp"

#include <array>
#include <cstdint>

#include "containers/zt_strings.hpp"
#include "context/donnees_environnement.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"

namespace fichiers_administration {

namespace {


}  // namespace

bool holds_control_character(std::string_view text) noexcept {
    // Without an early end, so that the compiler looks at many characters
    // at once: a login's lookup looks at every id and home of the file.
    bool control = false;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        control |= b < 32 || b == 127;
    }
    return control;
}

std::optional<zt_strings::vstring> read_whole_line(std::int32_t slot, bool control_characters) {
    namespace fic = utilitaires_pour_fichiers_texte;
    const zt_strings::vstring line = fic::recuperer_ligne(slot, 1, false);
    if (!control_characters && holds_control_character(zt_strings::view(line))) return std::nullopt;
    // A piece of 349 characters or fewer is complete. One of exactly 350 may have been cut, unless
    // the file ends there.
    if (line.length < zt_strings::vstring_size || fic::fin_de_fichier(slot)) return line;
    // A piece of 350: the empty rest that ends it, or more of a longer line.
    if (fic::recuperer_ligne(slot, 1, false).length != 0) return std::nullopt;
    return line;
}

std::string reason_refused(std::string_view name) {
    if (name.empty()) return "it is empty";
    if (holds_control_character(name)) return "it holds a control character";
    for (const char c : name)
        if (c == '"' || c == '$' || c == '`' || c == '\\')
            return std::string("it holds the character ") + c;
    // Leading blanks are dropped first, so "  def_user bob" is refused for def_user. With a single
    // word, find gives npos and substr keeps all of it.
    std::string_view word = name;
    while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
    word = word.substr(0, word.find(' '));
    const std::array<std::string_view, 5> keywords{
        donnees_environnement::mc_nb_user, donnees_environnement::mc_def_user,
        donnees_environnement::mc_nb_group, donnees_environnement::mc_def_group,
        donnees_environnement::mc_end_def_group};
    for (const std::string_view k : keywords)
        if (zt_strings::same_ignoring_case(word, k))
            return std::string("its first word is the keyword ").append(k);
    return {};
}

std::optional<std::int32_t> read_count(std::string_view word) noexcept {
    if (word.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the word is:
        // 2147483648 is refused at its last digit.
        if (value > INT32_MAX) return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace fichiers_administration
