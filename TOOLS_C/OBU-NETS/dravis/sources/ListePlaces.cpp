/*
 * Turns a net's matrix file into a list of places, then uses that list up while pairing each place
 * with a line of the bounds file. The first pass appends one record per id; a walk over the list
 * then reads the names from the same stream, which has to stand just past the skipped transition
 * numbers. The bounds pass takes places from the front, so list order is what ties a bound to its
 * place. List and count are globals, and the matrix must be read successfully before the bounds.
 */
#include "ListePlaces.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZTMemory.h"
#include "ZtClCommands.h"

// Owns the Place records from the matrix read until the bounds pass frees them, and is null again
// after that pass succeeds.
TeteListe* g_hTeteListePlaces = nullptr;
std::int64_t g_nombrePlaces = 0;
std::int64_t g_nombreTransitions = 0;

namespace {

// Numbers hold at most this many characters.
constexpr std::size_t max_number_length = 24;

// Line ends count as blanks, so the layout of the matrix file in lines does not matter.
bool separator(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The next word of at most `limit` characters: false at the end of the
// file, or when the word is longer or holds a NUL byte.
bool read_word(std::FILE* f, std::size_t limit, std::string& word) {
    word.clear();
    int c = std::getc(f);
    while (c != EOF && separator(c)) c = std::getc(f);
    if (c == EOF) return false;
    for (; c != EOF && !separator(c); c = std::getc(f)) {
        // Tested before the append: a word of exactly limit characters passes, one more fails. A
        // NUL would cut the text short for C string functions.
        if (word.size() == limit || c == '\0') return false;
        word.push_back(static_cast<char>(c));
    }
    return true;
}

bool read_number(std::FILE* f, long long low, long long high, long long& value) {
    std::string word;
    if (!read_word(f, max_number_length, word)) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success.
    errno = 0;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    // A non-zero *end rejects trailing characters, as in "12a". The value is left untouched on
    // failure.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    value = v;
    return true;
}

bool skip_numbers(std::FILE* f, long long count) {
    long long ignored = 0;
    // Skipped numbers are still parsed, so a word that is no number fails the file.
    for (long long i = 0; i < count; ++i)
        if (!read_number(f, LLONG_MIN, LLONG_MAX, ignored)) return false;
    return true;
}

// A line through its newline, whatever its length: false at the end of
// the file.
bool skip_line(std::FILE* f) {
    int c = std::getc(f);
    if (c == EOF) return false;
    while (c != EOF && c != '\n') c = std::getc(f);
    return true;
}

// The next line without its newline: false at the end of the file, or
// when it is longer than max_bound_length or holds a NUL byte.
bool read_bound(std::FILE* f, std::string& line) {
    // Unlike read_word, this keeps blanks and accepts an empty line as an empty bound.
    line.clear();
    int c = std::getc(f);
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = std::getc(f)) {
        if (line.size() == max_bound_length || c == '\0') return false;
        line.push_back(static_cast<char>(c));
    }
    return true;
}

// "RT(<length>:<text>)" as one line when it fits the command limit, else
// the pieces the library sends for such a text.
void write_text(std::FILE* resultat, const std::string& text) {
    // The length counts the text's bytes, "p1 : 3" giving RT(6:p1 : 3), while the limit is
    // compared with the whole command.
    const std::string command = "RT(" + std::to_string(text.size()) + ":" + text + ")";
    if (command.size() <= kZt_CommandLimit)
        std::fprintf(resultat, "%s\n", command.c_str());
    else
        (void)ZtClWriteText(resultat, "RT(", text.c_str(), 0);
}

}  // namespace

int ListePlacesInitialiser(std::FILE* matrice, std::FILE* progress) {
    g_hTeteListePlaces = CreerListe();
    long long places = 0;
    long long transitions = 0;
    if (!read_number(matrice, 0, max_places, places)) return -1;
    g_nombrePlaces = places;
    std::fprintf(progress, "nombre de places = %ld\n", static_cast<long>(places));
    if (!read_number(matrice, 0, LLONG_MAX, transitions) || !skip_numbers(matrice, 2)) return -1;
    g_nombreTransitions = transitions;
    // All ids come before the first name, so records start without one and the walk below fills
    // them in.
    for (long long i = 0; i < places; ++i) {
        long long id = 0;
        if (!read_number(matrice, LLONG_MIN, LLONG_MAX, id)) return -1;
        auto* place = static_cast<Place*>(ZtCalloc(sizeof(Place)));
        if (place == nullptr) return -1;
        place->id = id;
        std::fprintf(progress, "valeur = %ld\n", static_cast<long>(id));
        AjoutFinListe(g_hTeteListePlaces, place);
    }
    if (!skip_numbers(matrice, transitions)) return -1;
    return ParcoursListe(g_hTeteListePlaces, ListePlacesLireNom, matrice, progress) == 0 ? 0 : -1;
}

std::int64_t ListePlacesLireNom(void* element, void* const values[kZt_ParcoursNbValeurs]) {
    auto* place = static_cast<Place*>(element);
    auto* matrice = static_cast<std::FILE*>(values[0]);
    auto* progress = static_cast<std::FILE*>(values[1]);
    long long length = 0;
    if (!read_number(matrice, 0, max_name_length, length)) return 1;
    // The extra byte ends the string; no terminator is written later, so this relies on
    // zero-filled memory.
    place->nom = static_cast<char*>(ZtCalloc(static_cast<std::uint64_t>(length) + 1));
    if (place->nom == nullptr) return 1;
    // With a length of 0 there is no word, and reading one would swallow the next place's length.
    if (length > 0) {
        std::string word;
        if (!read_word(matrice, static_cast<std::size_t>(length), word)) return 1;
        std::memcpy(place->nom, word.data(), word.size());
    }
    std::fprintf(progress, "num %ld, nom %s\n", static_cast<long>(place->id), place->nom);
    return 0;
}

int ListePlacesLireBorne(std::FILE* bornes, std::FILE* resultat, std::FILE* resultatTmp,
                         bool miseEnEvidence) {
    if (!skip_line(bornes) || !skip_line(bornes)) return -1;
    std::string bound;
    // The place count ends the loop, so further lines in the bounds file are not read.
    for (std::int64_t i = 0; i < g_nombrePlaces; ++i) {
        if (!read_bound(bornes, bound)) return -1;
        auto* place = static_cast<Place*>(ListePremier(g_hTeteListePlaces));
        if (place == nullptr) return -1;
        // Unlinked before being freed, so the list never holds a dead record and the next place
        // becomes the first.
        EnleveElement(g_hTeteListePlaces, place);
        const long id = static_cast<long>(place->id);
        std::fputs("DE()\n", resultat);
        if (miseEnEvidence) std::fprintf(resultat, "RO(%ld)\n", id);
        write_text(resultat, (place->nom[0] != '\0' ? std::string(place->nom) : "(unnamed)") + " : " + bound);
        std::fputs("FE()\n", resultat);
        // 11 is the length of "ponderation"; place 12 with bound "3" gives
        // XA(12,11:ponderation,1:3).
        if (miseEnEvidence)
            std::fprintf(resultatTmp, "XA(%ld,11:ponderation,%ld:%s)\n", id, static_cast<long>(bound.size()),
                         bound.c_str());
        ZtFree(place->nom);
        ZtFree(place);
    }
    DetruireListe(g_hTeteListePlaces);
    g_hTeteListePlaces = nullptr;
    return 0;
}
