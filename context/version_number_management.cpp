/*
 * Converts version descriptors to text and back. Parsing borrows a slot of the text-file reader,
 * makes "." its separator and asks for the first three words in turn. Each word passes through
 * natural, which turns whatever is not a usable number into none; the parser then decides what
 * none means, a refusal for the first word and 0 for the other two.
 */
#include "context/version_number_management.hpp"

#include <optional>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "context/borrowed_reader_slot.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"

namespace version_number_management {

namespace {

namespace reader = utilitaires_pour_fichiers_texte;

// The natural number a word denotes, none for a missing word, a word that
// is not a number and a negative one.
std::optional<std::int32_t> natural(const zt_strings::vstring& word) {
    if (word.length == 0) return std::nullopt;
    try {
        const std::int32_t v = types_predefinis::integer_value(zt_strings::view(word));
        if (v < 0) return std::nullopt;
        return v;
    } catch (const predefined::CONSTRAINT_ERROR&) {
        // A number too large for 32 bits, such as 99999999999, ends here as well and counts as no
        // number.
        return std::nullopt;
    }
}

}  // namespace

version_descriptor build_version(std::int32_t d1, std::int32_t d2, std::int32_t d3) {
    // Negative numbers pass; only the triple equal to empty_version is refused.
    if (d1 == 0 && d2 == 0 && d3 == 0) throw VERSION_MANAGEMENT_ERROR();
    return {d1, d2, d3};
}

std::string version_descriptor_to_string(const version_descriptor& v) {
    std::string image = types_predefinis::int_to_string(v.d1);
    image.append(".").append(types_predefinis::int_to_string(v.d2));
    image.append(".").append(types_predefinis::int_to_string(v.d3));
    return image;
}

zt_strings::vstring version_descriptor_to_vstring(const version_descriptor& v) {
    return zt_strings::to_vstring(version_descriptor_to_string(v));
}

version_descriptor string_to_version_descriptor(const zt_strings::vstring& text) {
    // The slot is given back when this object goes out of scope, so the throw below needs no
    // cleanup of its own.
    const borrowed_reader_slot::slot words(file_links::empty_file_link, true);
    // Must come before the first search, which splits the text at this separator.
    reader::indique_separateur(words.number(), '.');
    const std::optional<std::int32_t> d1 =
        natural(reader::cherche_nieme_mot(words.number(), text, 1));
    if (!d1) {
        utilitaires_traces::affiche_trace(
            utilitaires_traces::categorie_de_traces::INTERNAL_ERROR,
            "STRING_TO_VERSION_DESCRIPTOR : a version must have at least one digit");
        throw VERSION_MANAGEMENT_ERROR();
    }
    const std::int32_t d2 = natural(reader::cherche_nieme_mot(words.number(), text, 2)).value_or(0);
    const std::int32_t d3 = natural(reader::cherche_nieme_mot(words.number(), text, 3)).value_or(0);
    // Filled in directly, not through build_version, which would refuse "0.0.0".
    return {*d1, d2, d3};
}

version_descriptor string_to_version_descriptor(std::string_view text) {
    return string_to_version_descriptor(zt_strings::to_vstring(text));
}

}  // namespace version_number_management
