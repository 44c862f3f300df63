// Formatted output files: slots, margins and the writing of text lines.
//
// A caller creates or opens a file, receives a slot number (1 to 61), writes
// texts to it, possibly behind a margin of blanks, and closes it.
//
// Ordinary slots keep the file open from create/open to close.  Append-mode
// slots only record the path: the file (which must exist, unless the slot
// was opened with create_when_missing) is opened for appending at the first
// write of a line and closed at the end of that line.  The whole line is
// kept until its end and written with one write on an append descriptor, so
// lines that several processes add to the same file never interleave.  An
// append-mode file is only ever a regular file: a symbolic link in its
// place is not followed (predefined::NAME_ERROR) and a named pipe is
// neither waited on nor written to (predefined::USE_ERROR).
//
// Margins (1 to 61) are indentation levels of a chosen width: a write behind
// a margin starts with width x shift blanks.  Margin 0 is always in use, has
// width 0 and is the margin of the writing forms that take none.
//
// The unit writes no trace: the trace facility is built on it.  Its state is
// process-wide; a forked child starts with a copy of it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "containers/zt_error.hpp"
#include "system/file_links.hpp"

namespace presentation {

ZT_EXCEPTION(TOO_MANY_FILES, "PRESENTATION.TOO_MANY_FILES");
ZT_EXCEPTION(MARGE_ERROR, "PRESENTATION.MARGE_ERROR");

inline constexpr int nb_max_fichiers = 61;
inline constexpr int nb_max_marges = 61;
inline constexpr int nb_max_textes = 20;

// Files.  create and open take the free slot with the lowest number; none
// free: TOO_MANY_FILES.  When the file layer fails (predefined::NAME_ERROR
// for a path that does not exist or cannot be made, USE_ERROR otherwise) the
// slot is released again.

// Creates the file for writing, or empties it when it exists.
[[nodiscard]] int create(const file_links::file_link& file);
// append: records the path only (see above).  Otherwise opens the existing
// file for writing from its start, replacing what it held.
[[nodiscard]] int open(const file_links::file_link& file, bool append,
                       bool create_when_missing = false);
// Ends a line left open, frees the slot.  A created file that received
// nothing is left holding one line end.
void close(int fic);
// Deletes the slot's file and frees the slot.
void delete_file(int fic);
// Writes n (at least 1) line ends.
void new_line(int fic, int n = 1);

// Writing.  The texts (1 to 20) are joined without separator and written
// behind the margin's blanks, then a line end when asked.  A free margin
// raises MARGE_ERROR before anything is written.  A slot that is not in use
// raises predefined::STATUS_ERROR; a failed write predefined::DEVICE_ERROR.
void ecrire(int fic, int marge, std::initializer_list<std::string_view> textes, bool fin_de_ligne);
void ecrire(int fic, std::initializer_list<std::string_view> textes, bool fin_de_ligne);
void ecrire(int fic, int marge, std::string_view texte, bool fin_de_ligne);
void ecrire(int fic, std::string_view texte, bool fin_de_ligne);

// Margins.  Misuse of a margin (free, or shifted left past 0) raises
// MARGE_ERROR and changes nothing.
[[nodiscard]] int creer_marge(int taille);
void supprime_marge(int marge);
void decalage_a_droite(int marge, int n);
void decalage_a_gauche(int marge, int n);
// The margin's shift (number of levels).
[[nodiscard]] int nb_decalages(int marge);

// Test only: closes every open descriptor and frees every slot and margin.
void reset_for_tests();
// Test only: the number of slots in use.
[[nodiscard]] int slots_in_use_for_tests();

}  // namespace presentation
