#include "protocol/decodage_dolv_dialogue.hpp"

#include <cstring>
#include <string>

#include "containers/zt_strings.hpp"
#include "system/file_links.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"

namespace decodage_dolv_dialogue {

namespace {

namespace reader = utilitaires_pour_fichiers_texte;
using utilitaires_traces::categorie_de_traces;

constexpr auto category = categorie_de_traces::U_DECODAGE_DOLV_DIALOGUE;

void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(category, text, true);
}

// A field of the answer as the editor sent it.
void trace_received(std::string_view text) {
    utilitaires_traces::affiche_trace_texte(category, text);
}

void trace(std::string_view head, std::string_view text) {
    std::string line(head);
    line.append(text);
    trace(line);
}

// A reader slot for word splitting, given back however the decoding ends.
class borrowed_slot {
  public:
    borrowed_slot() : slot_(reader::ouvrir_fichier(file_links::empty_file_link, true)) {}
    borrowed_slot(const borrowed_slot&) = delete;
    borrowed_slot& operator=(const borrowed_slot&) = delete;
    ~borrowed_slot() {
        try {
            reader::ferme_fichier(slot_);
        } catch (...) {  // the slot is ours and open: closing it cannot fail
        }
    }
    [[nodiscard]] std::int32_t number() const noexcept { return slot_; }

  private:
    std::int32_t slot_;
};

// The refusal of a line that is not of the accepted form.
struct malformed {};

// A decimal number of at least `lowest`, made of digits only.
std::int32_t decimal(std::string_view digits, std::int32_t lowest) {
    if (digits.empty()) throw malformed{};
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') throw malformed{};
        value = value * 10 + (c - '0');
        if (value > 2147483647) throw malformed{};
    }
    if (value < lowest) throw malformed{};
    return static_cast<std::int32_t>(value);
}

// Where word n (from 1) of the line begins, words being split at `sep` as
// the reader splits them: separators at the start skipped, a run of
// separators counting as one.  The length of the line when there is none.
std::size_t word_start(std::string_view line, char sep, std::int32_t n) {
    std::size_t p = 0;
    while (p < line.size() && line[p] == sep) ++p;
    for (std::int32_t k = 1; k < n && p < line.size(); ++k) {
        while (p < line.size() && line[p] != sep) ++p;
        while (p < line.size() && line[p] == sep) ++p;
    }
    return p;
}

struct decoded {
    std::int32_t numbers[3] = {};  // the identifier, then decode_rd's two integers
    std::size_t text_at = 0;       // the text within the line
    std::int32_t length = 0;
};

// Cuts the line into its `integers` leading numbers (the identifier first)
// and its text field, which follows them.
decoded decode(std::string_view name, std::string_view code, std::string_view line,
               std::span<char> text, std::int32_t integers) {
    std::string entry = "--> ";
    entry.append(name).append(" (\"").append(line).append("\")");
    trace(entry);
    if (line.size() == 2 && line != code) throw BAD_DOLV();

    decoded d;
    try {
        const borrowed_slot slot;
        reader::indique_separateur(slot.number(), ',');

        for (std::int32_t k = 1; k <= integers; ++k) {
            const zt_strings::vstring word = reader::cherche_nieme_mot_s(slot.number(), line, k);
            trace_received(view(word));
            // The identifier follows the two-letter code and "(".
            const std::string_view digits =
                k == 1 ? view(word).substr(std::min<std::size_t>(3, word.length)) : view(word);
            d.numbers[k - 1] = decimal(digits, 1);
        }

        const zt_strings::vstring field =
            reader::cherche_nieme_mot_s(slot.number(), line, integers + 1);
        trace_received(view(field));
        if (integers == 1) trace_received(view(field));
        if (field.length <= 1) {
            trace("La taille de la chaine : ");
        } else {
            reader::indique_separateur(slot.number(), ':');
            const zt_strings::vstring length_word =
                reader::cherche_premier_mot(slot.number(), field);
            trace("La taille de la chaine : ", view(length_word));
            // The length opens the field and a ":" follows it.
            const std::size_t field_at = word_start(line, ',', integers + 1);
            const std::size_t colon_at = field_at + static_cast<std::size_t>(length_word.length);
            if (line.substr(field_at, static_cast<std::size_t>(length_word.length)) !=
                    view(length_word) ||
                colon_at >= line.size() || line[colon_at] != ':')
                throw malformed{};
            d.length = decimal(view(length_word), 0);
            // The text lies between that ":" and the last character.
            const std::size_t room = colon_at + 1 < line.size() ? line.size() - 2 - colon_at : 0;
            if (static_cast<std::size_t>(d.length) > room) throw malformed{};
            d.text_at = line.size() - 1 - static_cast<std::size_t>(d.length);
        }
    } catch (const malformed&) {
        throw BAD_DOLV();
    } catch (const zt_error::error&) {  // no free slot, an over-long line, ...
        throw BAD_DOLV();
    }
    if (static_cast<std::size_t>(d.length) > text.size()) throw BAD_DOLV();

    const std::string_view result = line.substr(d.text_at, static_cast<std::size_t>(d.length));
    if (!result.empty()) {
        std::memcpy(text.data(), result.data(), result.size());
        trace("apres traitement : ", result);
    }
    std::string exit = "<-- ";
    exit.append(name);
    trace(exit);
    return d;
}

}  // namespace

identified_text decode_mi(std::string_view line, std::span<char> text) {
    const decoded d = decode("DECODE_MI", "MI", line, text, 1);
    return {d.numbers[0], d.length};
}

identified_text decode_ds(std::string_view line, std::span<char> text) {
    const decoded d = decode("DECODE_DS", "RD", line, text, 1);
    return {d.numbers[0], d.length};
}

identified_pair_text decode_rd(std::string_view line, std::span<char> text) {
    const decoded d = decode("DECODE_RD", "RD", line, text, 3);
    return {d.numbers[0], d.numbers[1], d.numbers[2], d.length};
}

}  // namespace decodage_dolv_dialogue
