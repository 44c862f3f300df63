#include "system/utilitaires_pour_fichiers_texte.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "containers/zt_strings.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace utilitaires_pour_fichiers_texte {

namespace {

using zt_strings::vstring;

// The lines of a file, in file order, each at its own length: the
// characters of every line one after the other in one text, and each
// line's length.  A length (at most 350) is held in one byte, its low eight
// bits, and one bit of its run of 64 lines, set for a line of 256
// characters or more; each run of 64 lines keeps where it starts in the
// text.  Line k is reached from the start of its run by adding at most 63
// lengths, so any line is reached at once, and a file of empty lines holds
// little more than a byte a line.  Plain vectors, so that an emptied one
// holds no memory.
struct lines_in_memory {
    static constexpr std::size_t run = 64;

    std::vector<char> text;
    std::vector<std::uint8_t> low;       // each line's length, its low eight bits
    std::vector<std::uint64_t> starts;   // where each run begins in the text
    std::vector<std::uint64_t> high;     // bit i of run r: line r * 64 + i has 256 or more

    [[nodiscard]] std::size_t count() const noexcept { return low.size(); }
    [[nodiscard]] std::size_t length(std::size_t k) const noexcept {
        return low[k] + (((high[k / run] >> (k % run)) & 1u) << 8);
    }
    // The line reached last and where it starts: the line after it (the
    // next read of a walk in order) starts at once after it.
    mutable std::size_t last_line = static_cast<std::size_t>(-1);
    mutable std::size_t last_start = 0;

    [[nodiscard]] std::string_view at(std::size_t k) const noexcept {
        std::size_t from;
        if (k == last_line) {
            from = last_start;
        } else if (last_line != static_cast<std::size_t>(-1) && k == last_line + 1) {
            from = last_start + length(last_line);
        } else {
            const std::size_t r = k / run;
            const std::size_t first = r * run;
            from = starts[r];
            for (std::size_t i = first; i < k; ++i) from += low[i];
            const std::uint64_t below = (std::uint64_t{1} << (k - first)) - 1;
            from += static_cast<std::size_t>(std::popcount(high[r] & below)) << 8;
        }
        last_line = k;
        last_start = from;
        return std::string_view(text.data() + from, length(k));
    }
    void push(std::string_view line) {
        const std::size_t k = count();
        if (k % run == 0) {
            starts.push_back(text.size());
            high.push_back(0);
        }
        low.push_back(static_cast<std::uint8_t>(line.size() & 0xFF));
        if (line.size() > 0xFF) high.back() |= std::uint64_t{1} << (k % run);
        text.insert(text.end(), line.begin(), line.end());
    }
    [[nodiscard]] std::int64_t bytes_held() const noexcept {
        return static_cast<std::int64_t>(text.capacity() + low.capacity() +
                                         (starts.capacity() + high.capacity()) * sizeof(std::uint64_t));
    }
};

// The cursor is the number of the line that the next forward read answers,
// or off_the_lines: past the last line after reading forwards, before the
// first line after reading backwards, and always in a slot without lines.
constexpr std::size_t off_the_lines_mark = static_cast<std::size_t>(-1);

// One slot.  Its first line is line 0 and its last line is line count - 1.
struct slot_state {
    bool fic_ouvert = false;
    bool lect_en_ligne = false;
    bool lignes_masquees = false;  // no trace shows the text of its lines
    char separateur = const_separateur;
    lines_in_memory lines{};
    std::size_t cursor = off_the_lines_mark;
};

std::array<slot_state, nb_max_fichiers> slots{};

// ---- traces -------------------------------------------------------------------------

constexpr auto kCategorie = utilitaires_traces::categorie_de_traces::U_UTILITAIRES_POUR_FICHIERS_TEXTE;

// The category is never enabled in normal operation: callers test it once
// and build no trace text when it is off.
bool traced() { return utilitaires_traces::is_trace_set(kCategorie); }

void trace(std::string_view text, bool fin_de_ligne = true) {
    utilitaires_traces::affiche_trace(kCategorie, text, fin_de_ligne);
}

// A number as traced: one blank before a value that is not negative.
std::string img(std::int32_t value) {
    return types_predefinis::trace_image(value);
}

const char* img(bool value) { return value ? "TRUE" : "FALSE"; }

// A line's text as the traces show it: in a slot whose lines are masked,
// the same mask for every line, whatever it holds.
constexpr std::string_view kMasque = "*****";
std::string_view shown(bool masquee, std::string_view line) { return masquee ? kMasque : line; }

// ---- slots --------------------------------------------------------------------------

slot_state& slot_at(std::int32_t slot) {
    if (slot < 1 || slot > nb_max_fichiers) throw predefined::CONSTRAINT_ERROR();
    return slots[static_cast<std::size_t>(slot - 1)];
}

void check_open(const slot_state& s) {
    if (!s.fic_ouvert) throw GESTION_FIC_CONF_ERROR();
}

bool off_the_lines(const slot_state& s) { return s.cursor == off_the_lines_mark; }

std::string_view line_at_cursor(const slot_state& s) { return s.lines.at(s.cursor); }

void first_line(slot_state& s) { s.cursor = s.lines.count() == 0 ? off_the_lines_mark : 0; }
void last_line(slot_state& s) {
    s.cursor = s.lines.count() == 0 ? off_the_lines_mark : s.lines.count() - 1;
}

void move_forward(slot_state& s) {
    if (++s.cursor >= s.lines.count()) s.cursor = off_the_lines_mark;
}
void move_backward(slot_state& s) {
    s.cursor = s.cursor == 0 ? off_the_lines_mark : s.cursor - 1;
}

// Gives the memory of the lines back.
void free_lines(slot_state& s) noexcept {
    s.lines = lines_in_memory{};
    s.cursor = off_the_lines_mark;
}

// Reads every line of the file, each cut at 350 characters as the bounded
// string's line read cuts it.  The text is given the file's size at once
// (the lines' characters never exceed it).  On any failure the file is
// closed and the lines read so far are freed before the failure goes on to
// the caller.
lines_in_memory load_lines(const file_links::file_link& fichier, bool t, bool masquees) {
    const std::string path = file_links::get_path(fichier);
    zt_strings::text_file file;
    std::int64_t size = 0;
    file.descriptor = zt_encapsulation::ZT_encapsulation_open_read(path.c_str(), &size);
    if (file.descriptor < 0) throw predefined::NAME_ERROR();
    lines_in_memory lines;
    try {
        // The characters are at most the file's size.  Every line but the
        // empty one after a line of exactly 350 characters takes at least
        // one byte of the file, so the lines are fewer than size + 2: their
        // lengths get room for one line in eight bytes, then twice as much
        // each time they need more, up to that bound.  The room left over is
        // given back below.
        const auto most_lines = static_cast<std::size_t>(size) + 2;
        lines.text.reserve(static_cast<std::size_t>(size));
        lines.low.reserve(most_lines / 8 + 64);
        char line[zt_strings::vstring_size];
        for (bool first = true;; first = false) {
            std::int32_t n = 0;
            try {
                n = zt_strings::read_line(file, line, zt_strings::vstring_size);
            } catch (const predefined::END_ERROR&) {
                break;
            }
            const std::string_view read(line, static_cast<std::size_t>(n));
            if (lines.low.size() == lines.low.capacity())
                lines.low.reserve(lines.low.size() < most_lines ? std::min(2 * lines.low.size(), most_lines)
                                                                : 2 * lines.low.size());
            lines.push(read);
            if (t && !first) trace("On lit : <" + std::string(shown(masquees, read)) + ">");
        }
        // The room left over is given back when it is more than an eighth
        // (the line ends of a file of short lines, for instance).
        if (lines.text.capacity() - lines.text.size() > lines.text.capacity() / 8)
            lines.text.shrink_to_fit();
        if (lines.low.capacity() - lines.low.size() > lines.low.capacity() / 8)
            lines.low.shrink_to_fit();
    } catch (...) {
        (void)zt_encapsulation::ZT_encapsulation_close_quiet(file.descriptor);
        throw;
    }
    (void)zt_encapsulation::ZT_encapsulation_close_quiet(file.descriptor);
    return lines;
}

// ---- reading by count ---------------------------------------------------------------------

enum class sens : std::uint8_t { AVANT, ARRIERE };

const char* op_name(sens d) { return d == sens::AVANT ? "RECUPERER_LIGNE" : "RECUP_LIGNE_AVANT"; }

void step(slot_state& s, sens d) {
    if (d == sens::AVANT)
        move_forward(s);
    else
        move_backward(s);
}

void go_start(std::int32_t slot, sens d) {
    if (d == sens::AVANT)
        reset_fichier(slot);
    else
        go_fin_fichier(slot);
}

vstring nothing_found(sens d, bool t) {
    if (t) trace(std::string("<-- ") + op_name(d) + " ramene <chaine_vide>");
    return zt_strings::empty_vstring;
}

vstring found(const slot_state& s, std::string_view line, sens d, bool t) {
    if (t)
        trace(std::string("<-- ") + op_name(d) + " ramene <" +
              std::string(shown(s.lignes_masquees, line)) + ">");
    return zt_strings::to_vstring(line);
}

vstring read_by_count(std::int32_t slot, std::int32_t n, bool from_end, sens d) {
    slot_state& s = slot_at(slot);
    const bool t = traced();
    if (t) trace(std::string("--> ") + op_name(d) + " (" + img(slot) + "," + img(n) + ")");
    check_open(s);
    if (from_end) go_start(slot, d);
    // n - 1 moves of one line (none for n <= 1), made at once: running off
    // the lines on the way leaves the cursor off them, as it would be after
    // the moves one by one.
    if (off_the_lines(s)) return nothing_found(d, t);
    const std::size_t moves = n > 1 ? static_cast<std::size_t>(n) - 1 : 0;
    if (d == sens::AVANT ? moves >= s.lines.count() - s.cursor : moves > s.cursor) {
        s.cursor = off_the_lines_mark;
        return nothing_found(d, t);
    }
    s.cursor = d == sens::AVANT ? s.cursor + moves : s.cursor - moves;
    const std::string_view line = line_at_cursor(s);
    step(s, d);
    return found(s, line, d, t);
}

// ---- reading by key -------------------------------------------------------------------------

std::string_view nth_word(std::int32_t slot, std::string_view line, std::int32_t n);

bool matches(std::int32_t slot, std::string_view text, std::string_view cle, bool prefixe) {
    if (text.size() < cle.size()) return false;
    if (prefixe) return zt_strings::same_ignoring_case(text.substr(0, cle.size()), cle);
    if (traced()) trace("<<-- CHERCHE_PREMIER_MOT");
    return zt_strings::same_ignoring_case(nth_word(slot, text, 1), cle);
}

vstring read_by_key(std::int32_t slot, std::string_view cle, std::int32_t n, bool from_end,
                    bool prefixe, sens d) {
    slot_state& s = slot_at(slot);
    const bool t = traced();
    if (t)
        trace(std::string("--> ") + op_name(d) + " (" + img(slot) + ", " + std::string(cle) + "," +
              img(n) + ")");
    check_open(s);
    if (from_end) go_start(slot, d);
    std::string_view last;
    for (std::int32_t count = 0; count != n;) {
        if (off_the_lines(s)) return nothing_found(d, t);
        last = line_at_cursor(s);
        step(s, d);
        if (t && d == sens::AVANT)
            trace("On a lu :<" + std::string(shown(s.lignes_masquees, last)) + "> de longueur" +
                  img(static_cast<std::int32_t>(last.size())));
        // An empty key in prefix mode matches nothing and ends the search
        // on the first line taken.
        if (prefixe && cle.empty()) return nothing_found(d, t);
        if (matches(slot, last, cle, prefixe)) ++count;
    }
    return found(s, last, d, t);
}

// ---- words ----------------------------------------------------------------------------------

// Word n (n >= 1) of the line, as a view into it.
std::string_view nth_word(std::int32_t slot, std::string_view line, std::int32_t n) {
    const slot_state& s = slot_at(slot);
    const bool t = traced() && !s.lignes_masquees;
    if (t) {
        trace("--> CHERCHE_NIEME_MOT (" + img(slot) + ",");
        trace("    " + std::string(line) + ",");
        trace("    " + img(n) + ")");
    }
    check_open(s);
    const char sep = s.separateur;
    std::string_view work = line;
    if (!work.empty() && work.front() == sep) {
        std::size_t k = 0;
        while (k < work.size() && work[k] == sep) ++k;
        work.remove_prefix(k);
        if (t) {
            trace("La chaine commence par des separateurs... on doit les sauter!");
            trace("Avant le premier mot, on a saute" + img(static_cast<std::int32_t>(k + 1)) +
                  " blancs");
            trace("la nouvelle chaine de travail est");
            trace("<" + std::string(work) + ">");
        }
    }
    if (t) {
        trace("Apres le nettoyage eventuel des separateurs en debut de ligne!");
        trace("On travaille sur <" + std::string(line) + ">");
    }
    std::string_view word;
    const std::size_t end_of_word = work.find(sep);
    if (n == 1) {
        word = work.substr(0, end_of_word);
    } else if (!work.empty()) {
        // Every character compared is traced, the separator that ends the
        // scan included.
        std::size_t k = 0;
        bool on_separator = false;
        for (; k < work.size(); ++k) {
            if (t) {
                std::string compared("<");
                compared.append(1, work[k]).append("> = <").append(1, sep).append("> ");
                trace(compared, false);
                trace("caractere" + img(static_cast<std::int32_t>(k + 1)));
            }
            if (work[k] == sep) {
                on_separator = true;
                break;
            }
        }
        while (k < work.size() && work[k] == sep) ++k;
        if (t) {
            trace("FIN_MOT (" + img(static_cast<std::int32_t>(k + 1)) + ") et LENGTH (VAL_RET) (" +
                  img(static_cast<std::int32_t>(work.size())) + ")");
            trace(std::string("EST_SEPARATEUR = ") + img(on_separator));
        }
        if (k < work.size()) word = nth_word(slot, work.substr(k), n - 1);
    }
    if (t) trace("<-- CHERCHE_NIEME_MOT ramene <" + std::string(word) + ">");
    return word;
}

std::string_view last_word(std::int32_t slot, std::string_view line) {
    const slot_state& s = slot_at(slot);
    const bool t = traced() && !s.lignes_masquees;
    if (t) {
        trace("--> CHERCHE_DERNIER_MOT (" + img(slot) + ",");
        trace("    " + std::string(line) + ")");
    }
    check_open(s);
    std::string_view word;
    if (!line.empty()) {
        const std::size_t p = line.rfind(s.separateur);
        word = p == std::string_view::npos ? line : line.substr(p + 1);
    }
    if (t) trace("<-- CHERCHE_DERNIER_MOT ramene <" + std::string(word) + ">");
    return word;
}

void check_count(std::int32_t n) {
    if (n < 1) throw predefined::CONSTRAINT_ERROR();
}

vstring as_vstring(std::string_view text) { return zt_strings::to_vstring(text); }

}  // namespace

// ---- slots and separators ------------------------------------------------------------

std::int32_t ouvrir_fichier(const file_links::file_link& fichier, bool lecture_en_ligne,
                            bool lignes_masquees) {
    const bool t = traced();
    if (t)
        trace("--> OUVRIR_FICHIER (" + file_links::get_path(fichier) + ", " +
              img(lecture_en_ligne) + ")");
    std::int32_t slot = 1;
    while (slot <= nb_max_fichiers && slot_at(slot).fic_ouvert) {
        ++slot;
        if (t) trace("VAL_RET = " + img(slot));
    }
    if (slot > nb_max_fichiers) throw GESTION_FIC_CONF_ERROR();
    if (t) trace("VAL_RET = " + img(slot));
    slot_state& s = slot_at(slot);
    if (lecture_en_ligne) {
        s.fic_ouvert = true;
        s.lect_en_ligne = true;
    } else {
        s.lines = load_lines(fichier, t, lignes_masquees);
        first_line(s);
        s.fic_ouvert = true;
        s.lect_en_ligne = false;
        s.lignes_masquees = lignes_masquees;
    }
    if (t) trace("<-- OUVRIR_FICHIER ramene" + img(slot));
    return slot;
}

void ferme_fichier(std::int32_t slot) {
    slot_state& s = slot_at(slot);
    const bool t = traced();
    if (t) {
        trace("--> FERME_FICHIER (" + img(slot) + ")");
        trace(std::string(18, ' ') + "LECT_EN_LIGNE (" + img(slot) + ") = " + img(s.lect_en_ligne));
    }
    check_open(s);
    s.fic_ouvert = false;
    s.lignes_masquees = false;
    s.separateur = const_separateur;
    if (!s.lect_en_ligne) {
        if (t) trace("--> Avant ", false);
        free_lines(s);
    } else {
        s.lect_en_ligne = false;
    }
    if (t) {
        trace("Apres <--");
        trace("<-- FERME_FICHIER");
    }
}

void indique_separateur(std::int32_t slot, char separateur) {
    slot_state& s = slot_at(slot);
    const bool t = traced();
    if (t) trace("--> INDIQUE_SEPARATEUR (" + std::string(1, separateur) + ")");
    check_open(s);
    s.separateur = separateur;
    if (t) trace("<-- INDIQUE_SEPARATEUR");
}

// ---- cursor ------------------------------------------------------------------------------

void reset_fichier(std::int32_t slot) {
    slot_state& s = slot_at(slot);
    const bool t = traced();
    if (t) trace("--> RESET_FICHIER (" + img(slot) + ")");
    check_open(s);
    first_line(s);
    if (t) trace("<-- RESET_FICHIER");
}

void go_fin_fichier(std::int32_t slot) {
    slot_state& s = slot_at(slot);
    const bool t = traced();
    if (t) trace("--> GO_FIN_FICHIER (" + img(slot) + ")");
    check_open(s);
    last_line(s);
    if (t) trace("<-- GO_FIN_FICHIER");
}

bool fin_de_fichier(std::int32_t slot) {
    const slot_state& s = slot_at(slot);
    const bool t = traced();
    if (t) trace("--> FIN_DE_FICHIER (" + img(slot) + ")");
    check_open(s);
    const bool off = off_the_lines(s);
    if (t) trace(std::string("<-- FIN_DE_FICHIER ramene ") + img(off));
    return off;
}

bool debut_de_fichier(std::int32_t slot) { return fin_de_fichier(slot); }

// ---- lines ---------------------------------------------------------------------------------

vstring recuperer_ligne(std::int32_t slot, std::int32_t n, bool depuis_debut) {
    return read_by_count(slot, n, depuis_debut, sens::AVANT);
}

std::string recuperer_ligne_str(std::int32_t slot, std::int32_t n, bool depuis_debut) {
    return zt_strings::to_string(recuperer_ligne(slot, n, depuis_debut));
}

vstring recuperer_ligne(std::int32_t slot, std::string_view cle, std::int32_t n, bool depuis_debut,
                        bool prefixe) {
    return read_by_key(slot, cle, n, depuis_debut, prefixe, sens::AVANT);
}

std::string recuperer_ligne_str(std::int32_t slot, std::string_view cle, std::int32_t n,
                                bool depuis_debut, bool prefixe) {
    return zt_strings::to_string(recuperer_ligne(slot, cle, n, depuis_debut, prefixe));
}

vstring recup_ligne_avant(std::int32_t slot, std::int32_t n, bool depuis_fin) {
    return read_by_count(slot, n, depuis_fin, sens::ARRIERE);
}

std::string recup_ligne_avant_str(std::int32_t slot, std::int32_t n, bool depuis_fin) {
    return zt_strings::to_string(recup_ligne_avant(slot, n, depuis_fin));
}

vstring recup_ligne_avant(std::int32_t slot, std::string_view cle, std::int32_t n, bool depuis_fin,
                          bool prefixe) {
    return read_by_key(slot, cle, n, depuis_fin, prefixe, sens::ARRIERE);
}

std::string recup_ligne_avant_str(std::int32_t slot, std::string_view cle, std::int32_t n,
                                  bool depuis_fin, bool prefixe) {
    return zt_strings::to_string(recup_ligne_avant(slot, cle, n, depuis_fin, prefixe));
}

vstring recuperer_derniere_ligne(std::int32_t slot) {
    slot_state& s = slot_at(slot);
    const bool t = traced();
    if (t) trace("--> RECUPERER_DERNIERE_LIGNE (" + img(slot) + ")");
    go_fin_fichier(slot);
    vstring line = zt_strings::empty_vstring;
    if (!fin_de_fichier(slot)) {
        line = zt_strings::to_vstring(line_at_cursor(s));
        move_backward(s);
    }
    if (t)
        trace("--> RECUPERER_DERNIERE_LIGNE ramene <" +
              std::string(shown(s.lignes_masquees, zt_strings::view(line))) + ">");
    return line;
}

std::string recuperer_derniere_ligne_str(std::int32_t slot) {
    return zt_strings::to_string(recuperer_derniere_ligne(slot));
}

// ---- words ---------------------------------------------------------------------------------

vstring cherche_premier_mot(std::int32_t slot, const vstring& ligne) {
    (void)slot_at(slot);
    if (traced()) trace("<<-- CHERCHE_PREMIER_MOT");
    return as_vstring(nth_word(slot, zt_strings::view(ligne), 1));
}

std::string cherche_premier_mot_str(std::int32_t slot, const vstring& ligne) {
    return zt_strings::to_string(cherche_premier_mot(slot, ligne));
}

vstring cherche_nieme_mot(std::int32_t slot, const vstring& ligne, std::int32_t n) {
    (void)slot_at(slot);
    check_count(n);
    return as_vstring(nth_word(slot, zt_strings::view(ligne), n));
}

std::string cherche_nieme_mot_str(std::int32_t slot, const vstring& ligne, std::int32_t n) {
    return zt_strings::to_string(cherche_nieme_mot(slot, ligne, n));
}

vstring cherche_nieme_mot_s(std::int32_t slot, std::string_view ligne, std::int32_t n) {
    // The slot number and the count are checked before the line's length.
    (void)slot_at(slot);
    check_count(n);
    if (ligne.size() > static_cast<std::size_t>(zt_strings::vstring_size))
        throw zt_strings::STRING_TOO_LONG();
    return as_vstring(nth_word(slot, ligne, n));
}

std::string cherche_nieme_mot_s_str(std::int32_t slot, std::string_view ligne, std::int32_t n) {
    return zt_strings::to_string(cherche_nieme_mot_s(slot, ligne, n));
}

vstring cherche_dernier_mot(std::int32_t slot, const vstring& ligne) {
    return as_vstring(last_word(slot, zt_strings::view(ligne)));
}

std::string cherche_dernier_mot_str(std::int32_t slot, const vstring& ligne) {
    return zt_strings::to_string(cherche_dernier_mot(slot, ligne));
}

// ---- whole texts ------------------------------------------------------------------------

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// ---- queries ------------------------------------------------------------------------------

std::int32_t nb_places_libres() noexcept {
    std::int32_t free_slots = 0;
    for (const slot_state& s : slots)
        if (!s.fic_ouvert) ++free_slots;
    return free_slots;
}

std::int64_t bytes_held_by_lines() noexcept {
    std::int64_t bytes = 0;
    for (const slot_state& s : slots) bytes += s.lines.bytes_held();
    return bytes;
}

void reset_for_tests() noexcept {
    for (slot_state& s : slots) {
        s = slot_state{};
    }
}

}  // namespace utilitaires_pour_fichiers_texte
