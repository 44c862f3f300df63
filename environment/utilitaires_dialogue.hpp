// Dialogue windows: a message, a question with one or two buttons, the
// choice of one or several entries of a list, one or several lines of text
// to type, or an interactive window that stays open and exchanges messages.
//
// Inside the graphical environment the editor shows the window: the process
// describes it on its client side (DC, CE, one DS per entry, FF, as one
// sequence), shows it (AD) and reads the answer, each message of which holds
// at most 256 characters:
//   "DP()", RD(id,button,second,text), ["DE()", RD(id,text)..., "FE()"], "FP()"
// The answer is one sequence: a longer message refuses it whole (its rest
// read off to "FP()", nothing of it kept, the editor warned with message 12
// naming the message, PB_DIALOGUE).  Button 1 accepts.  Outside it (standalone) the same dialogue is drawn as
// an 80-column text box on standard output and answered on standard input,
// each line read into a 256-character buffer.
//
// A dialogue is a record on the heap handled by reference; the null
// reference (no_dialogue) stands for a dialogue that does not exist.  The
// operations that change a dialogue answer the same reference so that calls
// chain; detruire_dialogue answers no_dialogue, which the caller keeps in
// place of its own.  Ids are unique within the process and never reused.
//
// A tool whose client channel cannot bring the editor's answer back (a tool
// that writes its results on its standard output) cannot show dialogues:
// its first dialogue operation sends the editor one warning, and every
// dialogue operation raises types_predefinis::PANIQUE_A_BORD.
//
// Every misuse writes one INTERNAL_ERROR line and raises PB_DIALOGUE,
// leaving the dialogue unchanged.  Texts over 350 characters (name,
// message, help, entries) raise zt_strings::STRING_TOO_LONG.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "containers/enum_images.hpp"
#include "containers/glst_chaine_variables.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"

namespace utilitaires_dialogue {

ZT_EXCEPTION(PB_DIALOGUE, "UTILITAIRES_DIALOGUE.PB_DIALOGUE");

using chv = glst_chaine_variables::internal_glst_chv;

// The kind of a dialogue.
enum class type_dialogue : std::uint8_t {
    MESSAGE_NON_BLOQUANT,        // a message; no answer is awaited
    MESSAGE_BLOQUANT_1_BOUTONS,  // a message with one button; the answer is awaited
    MESSAGE_BLOQUANT_2_BOUTONS,  // accept or cancel
    UNE_SELECTION_PARMI_N,       // one entry of the list is chosen
    M_SELECTIONS_PARMI_N,        // one or more entries are chosen
    SAISIE_TEXTE_MONO,           // one line of text; the single entry is the default
    SAISIE_TEXTE_MULTI,          // several lines; the entries are the proposed lines
    INTERACTIVE,                 // stays open and exchanges messages
};

// The window's category.
enum class categorie_fenetre : std::uint8_t { NORMAL, WARNING, ERREUR };

inline constexpr std::array<std::string_view, 8> type_dialogue_images{
    "MESSAGE_NON_BLOQUANT",       "MESSAGE_BLOQUANT_1_BOUTONS",
    "MESSAGE_BLOQUANT_2_BOUTONS", "UNE_SELECTION_PARMI_N",
    "M_SELECTIONS_PARMI_N",       "SAISIE_TEXTE_MONO",
    "SAISIE_TEXTE_MULTI",         "INTERACTIVE"};
inline constexpr std::array<std::string_view, 3> categorie_fenetre_images{"NORMAL", "WARNING",
                                                                          "ERREUR"};

[[nodiscard]] constexpr std::string_view image(type_dialogue t) noexcept {
    return enum_images::image(type_dialogue_images, t);
}
[[nodiscard]] constexpr std::string_view image(categorie_fenetre c) noexcept {
    return enum_images::image(categorie_fenetre_images, c);
}
// Blanks around and letter case ignored; other texts raise
// predefined::CONSTRAINT_ERROR.
[[nodiscard]] inline type_dialogue to_type_dialogue(std::string_view text) {
    return enum_images::read<type_dialogue>(type_dialogue_images, text);
}
[[nodiscard]] inline categorie_fenetre to_categorie_fenetre(std::string_view text) {
    return enum_images::read<categorie_fenetre>(categorie_fenetre_images, text);
}

// One dialogue.  nb_entrees is the length of entrees and nb_choix that of
// choix; entries keep the order they were added in, choices the order of
// the answer.
struct t_dialogue {
    categorie_fenetre categorie = categorie_fenetre::NORMAL;
    std::int32_t id_dialogue = 0;
    type_dialogue type_du_dialogue = type_dialogue::MESSAGE_NON_BLOQUANT;
    zt_strings::vstring nom = zt_strings::to_vstring("no name");
    zt_strings::vstring message = zt_strings::to_vstring("no message");
    chv::liste entrees{};
    std::int32_t nb_entrees = 0;
    zt_strings::vstring aide = zt_strings::to_vstring("no help");
    chv::liste choix{};
    std::int32_t nb_choix = 0;
    bool annulation = false;  // the user cancelled (meaningful once activated)
};

using dialogue = t_dialogue*;
inline constexpr dialogue no_dialogue = nullptr;

// ---- creation, filling, destruction ------------------------------------------------

// A new dialogue with the next id of the process (the first is 1), after the
// availability check ("CREER_DIALOGUE").
[[nodiscard]] dialogue creer_dialogue(type_dialogue kind, categorie_fenetre category,
                                      std::string_view help);
// An empty name is refused ("NOMMER_DIALOGUE : no dialog name").
dialogue nommer_dialogue(dialogue d, std::string_view name);
dialogue affecte_message(dialogue d, std::string_view message);
// Only the kinds UNE_SELECTION_PARMI_N to SAISIE_TEXTE_MULTI take entries;
// SAISIE_TEXTE_MONO one at most; the same text twice only SAISIE_TEXTE_MULTI.
dialogue affecter_entree(dialogue d, std::string_view entry);
// Describes the window to the editor (nothing standalone).  A tool whose
// description holds more than 4 commands writes them, one wire text a line,
// to "DOLV_dialog.<pid>" of the temporary-data directory (mode 0600) and
// sends the one command SEND_DOLV_FILE(that path, 1) instead.
void cree_fenetre_dialogue(dialogue d);
// Inside the graphical environment: DG(id) as a one-command sequence.
void detruit_fenetre_dialogue(dialogue d);
// For a dialogue that exists: its window destroyed, the record freed.
// Answers no_dialogue; the null reference does nothing.
[[nodiscard]] dialogue detruire_dialogue(dialogue d);
// Nothing unless the process is a tool inside the graphical environment
// whose client input is neither a named pipe nor a socket; then the warning
// (once per process) and PANIQUE_A_BORD (every time).
void check_dialog_availability(std::string_view caller);

// ---- queries ---------------------------------------------------------------------

[[nodiscard]] type_dialogue get_type_dialogue(dialogue d);
[[nodiscard]] std::int32_t get_id_dialogue(dialogue d);
[[nodiscard]] std::string get_nom_dialogue(dialogue d);
// Only for the kinds UNE_SELECTION_PARMI_N to SAISIE_TEXTE_MULTI.
[[nodiscard]] std::int32_t get_nb_entrees(dialogue d);
[[nodiscard]] std::int32_t get_nb_choix(dialogue d);
[[nodiscard]] bool annulation_demandee(dialogue d);
// The n-th choice (n from 1 to nb_choix).
[[nodiscard]] std::string get_nieme_choix(dialogue d, std::int32_t n);
// The position (from 1) of the first entry of exactly that text; 0 when
// there is none.
[[nodiscard]] std::int32_t get_numero_item(dialogue d, std::string_view text);

// ---- ids ---------------------------------------------------------------------------

[[nodiscard]] bool is_created(dialogue d) noexcept;
// Takes an id from the dialogues' counter.
[[nodiscard]] std::int32_t get_global_dialogue_id();
// Decimal digits, no blank.  A negative id: predefined::CONSTRAINT_ERROR.
[[nodiscard]] std::string dial_gid_to_string(std::int32_t id);
// A decimal natural number, blanks around it allowed; anything else
// (negative, malformed): predefined::CONSTRAINT_ERROR.
[[nodiscard]] std::int32_t string_to_dial_gid(std::string_view text);

// ---- showing and answering ------------------------------------------------------------

// The longest answer message, or standard-input line, a dialogue reads.
inline constexpr std::int32_t answer_buffer_size = 256;

// Shows the dialogue and stores the answer (annulation, choix, nb_choix).
// rebuild: a text dialogue's window is described anew first.  single_entry:
// a selection of exactly one entry is answered with it, nothing shown or
// read.  In disconnected mode: the warning with catalogue message 60 and
// PB_DIALOGUE.  An answer message that is not what is awaited:
// "ACTIVER_DIALOGUE : Panic #N" and PB_DIALOGUE.  The decoders' BAD_DOLV and
// the transport's failures pass through.
dialogue activer_dialogue(dialogue d, bool rebuild, bool single_entry);
// The button of an RD answer line (the first integer after the id).
[[nodiscard]] std::int32_t get_rep_dialogue_un_ou_deux_boutons(std::string_view line);
// INTERACTIVE only.  MI(id, category code, text), the text followed by a
// carriage return with the line-end flag; nothing standalone.
void put_dialogue(dialogue d, std::string_view text, categorie_fenetre category, bool line_end);
// INTERACTIVE only.  The buffer is filled with blanks, then one message is
// read (waiting when asked) and the text of its MI line copied to the
// buffer's start; answers that length (0 standalone or when nothing came).
std::int32_t get_dialogue(dialogue d, std::string& buffer, bool wait);
// MESSAGE_NON_BLOQUANT or INTERACTIVE only: HD(id); nothing standalone.
void fermer_dialogue(dialogue d);

// ---- the standard-output form ----------------------------------------------------------

inline constexpr std::size_t box_width = 80;
// 80 '-': the border, which carries the dialogue's name and some headings.
extern const std::string bord_hb;
// '|', 78 blanks, '|': the background of every line inside the box.
extern const std::string fond_courant;

// Writes the text on the background line (tabs and line ends shown as
// blanks) from column 3, or centred; a text of more than 76 characters goes
// on as many further lines as it needs.
void print_normalise(std::string_view background, std::string_view text, bool centred);

// Test only: the id counter and the warning flag of a fresh process.
void reset_for_tests() noexcept;

}  // namespace utilitaires_dialogue
