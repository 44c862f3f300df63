// The reader of text and configuration files.
//
// A file is opened into one of five slots: its lines are read whole into
// memory at the opening, each of at most 350 characters (a longer line
// becomes several lines of 350 characters and a rest, a line of exactly 350
// characters is followed by one empty line, a last line without a line end
// is a line, a form feed right after a line end is dropped).  Each line is
// held at its own length, and any line is reached by its number at once.
// The caller then takes lines through the slot's cursor, forwards or
// backwards, by count or by a key that a line's first word (or its first
// characters) must match, letter case ignored.  The cursor is "off the
// lines" past the last line after reading forwards, before the first line
// after reading backwards, and always in a slot without lines; a read that
// finds no line answers the empty line and leaves the cursor off the lines.
//
// A slot opened for in-line reading holds no file and no lines: it only
// splits texts that the caller already holds into words, at the slot's
// separator (the blank until indique_separateur changes it; back to the
// blank when the slot is closed).
//
// A slot number outside 1 to 5, and a word count below 1, raise
// predefined::CONSTRAINT_ERROR.  Every other operation on a slot that is not
// open raises GESTION_FIC_CONF_ERROR, without an INTERNAL_ERROR line.
//
// Operations whose plain-string result is their only difference from the
// bounded form carry the suffix _str.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"
#include "system/file_links.hpp"

namespace utilitaires_pour_fichiers_texte {

ZT_EXCEPTION(GESTION_FIC_CONF_ERROR, "UTILITAIRES_POUR_FICHIERS_TEXTE.GESTION_FIC_CONF_ERROR");

// The default word separator.
inline constexpr char const_separateur = ' ';

// Number of slots; slots are numbered 1 to nb_max_fichiers.
inline constexpr std::int32_t nb_max_fichiers = 5;

// ---- slots and separators -----------------------------------------------------

// Takes the free slot with the smallest number.  Unless in-line reading is
// asked, loads the file's lines; a file that cannot be opened, or that is
// not a regular file (a directory, a named pipe, a device: refused at once,
// never waited on), raises predefined::NAME_ERROR, a failure while reading
// it predefined::DEVICE_ERROR,
// and in both cases the slot stays free and nothing stays open or allocated.
// All five slots in use: GESTION_FIC_CONF_ERROR.  In-line callers pass
// file_links::empty_file_link; the file is then not looked at.
// With lignes_masquees, no trace of the slot (the loading's "On lit : "
// lines, the lines read, the words cut from them) ever shows a line's text:
// "*****" stands for every line, so a file holding secrets can be read with
// every trace category on.
[[nodiscard]] std::int32_t ouvrir_fichier(const file_links::file_link& fichier,
                                          bool lecture_en_ligne, bool lignes_masquees = false);
// Frees the slot and its lines; its separator is the blank again.
void ferme_fichier(std::int32_t slot);
// Sets the slot's separator until the slot is closed.
void indique_separateur(std::int32_t slot, char separateur);

// ---- cursor ---------------------------------------------------------------------

void reset_fichier(std::int32_t slot);   // cursor on the first line
void go_fin_fichier(std::int32_t slot);  // cursor on the last line (not past it)
// True when the cursor is off the lines, at either end (both answer alike).
[[nodiscard]] bool fin_de_fichier(std::int32_t slot);
[[nodiscard]] bool debut_de_fichier(std::int32_t slot);

// ---- lines (all move the cursor) -------------------------------------------------

// The n-th line from the cursor (from the first line when depuis_debut):
// n - 1 lines are skipped (none for n <= 1), the line at the cursor is the
// answer and the cursor rests on the line after it.
[[nodiscard]] zt_strings::vstring recuperer_ligne(std::int32_t slot, std::int32_t n,
                                                  bool depuis_debut);
[[nodiscard]] std::string recuperer_ligne_str(std::int32_t slot, std::int32_t n,
                                              bool depuis_debut);

// The n-th line from the cursor (from the first line when depuis_debut) that
// matches the key, the cursor resting on the line after it.  A line matches
// when it is at least as long as the key and, both turned to upper case,
// its first characters (prefixe) or its first word (otherwise) equal the
// key.  n = 0 answers the empty line without moving; a key longer than 350
// characters matches no line.
[[nodiscard]] zt_strings::vstring recuperer_ligne(std::int32_t slot, std::string_view cle,
                                                  std::int32_t n, bool depuis_debut,
                                                  bool prefixe);
[[nodiscard]] std::string recuperer_ligne_str(std::int32_t slot, std::string_view cle,
                                              std::int32_t n, bool depuis_debut, bool prefixe);

// The same reads backwards: from the last line when depuis_fin, the cursor
// resting on the line before the answer.
[[nodiscard]] zt_strings::vstring recup_ligne_avant(std::int32_t slot, std::int32_t n,
                                                    bool depuis_fin);
[[nodiscard]] std::string recup_ligne_avant_str(std::int32_t slot, std::int32_t n,
                                                bool depuis_fin);
[[nodiscard]] zt_strings::vstring recup_ligne_avant(std::int32_t slot, std::string_view cle,
                                                    std::int32_t n, bool depuis_fin,
                                                    bool prefixe);
[[nodiscard]] std::string recup_ligne_avant_str(std::int32_t slot, std::string_view cle,
                                                std::int32_t n, bool depuis_fin, bool prefixe);

// The file's last line, read as recup_ligne_avant (slot, 1, True) does: the
// cursor is left on the line before it.  A slot without lines answers the
// empty line.
[[nodiscard]] zt_strings::vstring recuperer_derniere_ligne(std::int32_t slot);
[[nodiscard]] std::string recuperer_derniere_ligne_str(std::int32_t slot);

// ---- words (the line is an argument; the cursor does not move) -------------------
// A word is a run of characters none of which is the slot's separator.
// Separators at the start are skipped, a run of separators counts as one,
// separators at the end make no word, a word beyond the last is empty.

[[nodiscard]] zt_strings::vstring cherche_premier_mot(std::int32_t slot,
                                                      const zt_strings::vstring& ligne);
[[nodiscard]] std::string cherche_premier_mot_str(std::int32_t slot,
                                                  const zt_strings::vstring& ligne);
[[nodiscard]] zt_strings::vstring cherche_nieme_mot(std::int32_t slot,
                                                    const zt_strings::vstring& ligne,
                                                    std::int32_t n);
[[nodiscard]] std::string cherche_nieme_mot_str(std::int32_t slot,
                                                const zt_strings::vstring& ligne, std::int32_t n);
// A plain-string line: over 350 characters raises
// zt_strings::STRING_TOO_LONG.
[[nodiscard]] zt_strings::vstring cherche_nieme_mot_s(std::int32_t slot, std::string_view ligne,
                                                      std::int32_t n);
[[nodiscard]] std::string cherche_nieme_mot_s_str(std::int32_t slot, std::string_view ligne,
                                                  std::int32_t n);
// The characters after the last separator (the whole line without one; the
// empty string when the line ends with the separator).
[[nodiscard]] zt_strings::vstring cherche_dernier_mot(std::int32_t slot,
                                                      const zt_strings::vstring& ligne);
[[nodiscard]] std::string cherche_dernier_mot_str(std::int32_t slot,
                                                  const zt_strings::vstring& ligne);

// ---- whole texts ----------------------------------------------------------------

// The lines of a text held whole, as a writer of whole files wrote them:
// each ends at a line end (LF, not part of the line), and what follows the
// last line end, when anything does, is one more line.  Unlike the slots'
// loading, no line is cut at 350 characters and no form feed is dropped, so
// a file read this way gives back every byte its writer wrote.  The views
// point into the text.
[[nodiscard]] std::vector<std::string_view> split_lines(std::string_view text);

// ---- queries for callers' tests ---------------------------------------------------

// Number of free slots, 0 to 5.
[[nodiscard]] std::int32_t nb_places_libres() noexcept;

// Bytes the slots hold for their lines: each line's characters, at their
// own length, and where it ends.
[[nodiscard]] std::int64_t bytes_held_by_lines() noexcept;

// Test only: closes every slot, frees its lines and gives it back the blank.
void reset_for_tests() noexcept;

}  // namespace utilitaires_pour_fichiers_texte
