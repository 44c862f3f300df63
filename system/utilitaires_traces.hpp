// The trace facility: every unit traces the entry into and the exit from its
// operations and its failures, each line under a category.
//
// A line is written when its category is enabled, and always for
// INTERNAL_ERROR.  It is the indentation's blanks followed by the text; a
// text longer than three characters beginning "<--" is written two blanks
// further out than the lines before it (never below 0); one longer than
// seven beginning "--> <--" leaves the indentation alone; otherwise one
// longer than three beginning "-->" indents the following lines by two more
// blanks, up to 350.  A line of a disabled category changes nothing.
//
// Lines go to standard output (unconverted, through the process's one writer
// of it) until init_trace is given a name; from then on each line is
// appended to the file "name.pid" of the working directory, created when
// missing, opened and closed for every line, so a forked child writes to a
// file of its own id.  A trace file holds no control byte of a text: each
// byte below 0x20 but the tab (a line end inside the text too) and DEL is
// written "\xHH" (capital hexadecimal digits), so that what came from the
// wire (a message, a line in error, a NUL, an escape sequence) is shown
// and never acted on by what reads the file, and every call is one line.  A trace never changes what its caller sees: a line
// that cannot be written (the working directory gone, a full disk, no free
// output slot, a symbolic link or a named pipe in the file's place: the
// file is never written through them) is dropped, no output slot is kept,
// and the process says once on standard error "WARNING: trace file
// <name>.<pid> cannot be written: its lines are dropped"; the next line
// tries again.
#pragma once

#include <cstdint>
#include <string_view>

#include "containers/glst_chaine_variables.hpp"
#include "containers/zt_strings.hpp"

namespace utilitaires_traces {

enum class categorie_de_traces : std::uint8_t {
    INTERNAL_ERROR,
    INTERNAL_WARNING,
    U_SERVICES_FICHIERS,
    U_UTILITAIRES_POUR_FICHIERS_TEXTE,
    U_GEST_MESSAGE_GENERIQUE,
    U_INTERFACE_OS,
    U_COMMUNICATION_DANS_PELUNE,
    U_DECODAGE_DOLV_DIALOGUE,
    U_DOLV_PARSER,
    U_CONTEXTE_GLOBAL,
    U_DOLV_CONSTRUCTOR,
    U_INTERFACE_ENVIRONNEMENT,
    U_GESTION_UTILISATEURS,
    U_FORMALISM_MANAGEMENT,
    U_UTILITAIRES_DIALOGUE,
    U_UTILITAIRES_ORVEL_SERVER,
    U_GEST_ARBRE_QUESTION,
    U_DEFAULT,
    U_QTREE_PARSER,
    U_FMNGR_PARSER,
    U_GESTION_GROUPES,
    U_GEST_TABLE_DES_SERVICES,
    U_COMMUNICATION_WITH_NETWORK_MESSAGE_SERVER,
    U_UTILITAIRES_SESSION_MANAGER,
    U_LOW_LEVEL_MODEL_MANAGEMENT,
    U_CURRENT_DISPLAY,
    // Units of other programs that share these units.
    U_QUERY_TOOL_1,
    U_QUERY_TOOL_2,
    U_QUERY_TOOL_3,
    U_QUERY_TOOL_4,
    U_CODE_GENERATOR_1,
    U_CODE_GENERATOR_2,
    U_CODE_GENERATOR_3,
    U_CODE_GENERATOR_4,
    U_CODE_GENERATOR_5,
    U_TOOL_PARSER,
    U_ADMINISTRATION_TOOL_1,
    U_ADMINISTRATION_TOOL_2,
    U_ADMINISTRATION_TOOL_3,
    U_ADMINISTRATION_TOOL_4,
    U_KIT_CATALOG_MANAGEMENT,
};

inline constexpr int nb_categories_de_traces = 41;

// The literal in capitals; never written into a trace.
[[nodiscard]] std::string_view image(categorie_de_traces c) noexcept;
// Reads a literal back: leading and trailing blanks dropped, letter case
// ignored; any other text raises predefined::CONSTRAINT_ERROR.
[[nodiscard]] categorie_de_traces to_categorie_de_traces(std::string_view text);

// The longest trace file name and the deepest indentation.
inline constexpr std::size_t max_nom = 80;
inline constexpr int max_decalage = 350;

// An empty name leaves the lines on standard output; a name of 1 to 80
// characters sends every later line to its trace file.  Either way
// INTERNAL_ERROR is then enabled.  The indentation is kept.  A longer name
// raises predefined::CONSTRAINT_ERROR and changes nothing.
void init_trace(std::string_view name);
// The operational flag is cleared: empty lines are no longer written to the
// trace file; every other line goes on as before.
void termine_traces() noexcept;

// A category outside the enumeration raises predefined::CONSTRAINT_ERROR.
void enable_trace(categorie_de_traces c);
// INTERNAL_ERROR stays enabled.
void disable_trace(categorie_de_traces c);
// The category's flag: a caller that builds a long dump asks first.
[[nodiscard]] bool is_trace_set(categorie_de_traces c);

// Writes one line (see above).  Without a line end the line stays open on
// standard output and the next trace continues it; in the trace file every
// call that wrote text leaves a whole line.
void affiche_trace(categorie_de_traces c, std::string_view texte, bool fin_de_ligne = true);
void affiche_trace_c(categorie_de_traces c, char caractere, bool fin_de_ligne = true);
// A line of text received or read (a line of a file in error, a field of an
// answer), written as affiche_trace writes it but never taken as an entry
// or an exit mark: whatever it begins with, the indentation stays.
void affiche_trace_texte(categorie_de_traces c, std::string_view texte);
// affiche_trace of the significant characters when the category's flag is
// set (so nothing for INTERNAL_ERROR before init_trace).
void affiche_trace_vs(categorie_de_traces c, const zt_strings::vstring& texte,
                      bool fin_de_ligne = true);
// When the category's flag is set: each element from the list's current one
// to its end, one line each.  The list is taken by value: the caller's
// cursor does not move.
void affiche_trace_li(categorie_de_traces c, glst_chaine_variables::internal_glst_chv::liste l);
// When the category's flag is set: count (at least 1) empty lines, on
// standard output, or in the trace file while the operational flag is set.
void affiche_trace_vide(categorie_de_traces c, int count);

// Test only: the state of a fresh process (every category off, standard
// output, indentation 0, no name).
void reset_for_tests();
// Test only: the current indentation.
[[nodiscard]] int indentation_for_tests() noexcept;

}  // namespace utilitaires_traces
