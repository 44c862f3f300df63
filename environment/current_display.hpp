// How any unit of an environment process tells the user something or asks a
// simple question, wherever the user is.
//
// A message (put_msg), warning (put_warning) or error (put_error) goes to one
// of three places.  Standalone it is printed on standard output, a result
// between two lines of 55 '='.  Inside the environment it reaches the editor
// on the client side as state messages (STT_MSG, one per line), as a result
// set of the answer being built (TR lines when no object is designated, else
// DE(title, set) ... RT lines, RO per object ... FE()), or as a blocking
// dialogue window named "Message".  Each category has its default title and
// set number: NORMAL "Message" 1, WARNING "Warning" 2, ERREUR "Error" 3.
//
// The questions (choose one of two, entries of a list, a line, a text) build
// dialogues of utilitaires_dialogue, shown in the editor or, outside the
// graphical environment, on standard output; each dialogue is destroyed
// before the question returns, however it ends.
//
// The put_ forms raise DISPLAY_NOT_INITIALIZED before init_current_display;
// the questions and internal_put_message do not look.  Failures of the
// transport and of the dialogues pass through unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "containers/glst_chaine_variables.hpp"
#include "containers/glst_integer.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"
#include "context/glst_extended_dolv_id.hpp"
#include "context/low_level_model_management.hpp"
#include "environment/utilitaires_dialogue.hpp"

namespace current_display {

ZT_EXCEPTION(DISPLAY_NOT_INITIALIZED, "CURRENT_DISPLAY.DISPLAY_NOT_INITIALIZED");
ZT_EXCEPTION(DISPLAY_ERROR, "CURRENT_DISPLAY.DISPLAY_ERROR");

using chv = glst_chaine_variables::internal_glst_chv;
using edid = glst_extended_dolv_id::internal_glst_edid;
using gint = glst_integer::internal_glst_integer;
using low_level_model_management::dolv_obj_id;
using low_level_model_management::dolv_page_id;
using low_level_model_management::extended_dolv_id;
using utilitaires_dialogue::categorie_fenetre;

// For callers that have no default lines.
inline constexpr chv::liste no_text{};

// 55 '='.
inline constexpr std::string_view separator_line =
    "=======================================================";
// Followed by the object's image ("(P => 1, N => 12)").
inline constexpr std::string_view object_line_head = "     -> Object #";

// Already operational: "INIT_CURRENT_DISPLAY : The unit is already
// initialized" under INTERNAL_ERROR and DISPLAY_ERROR.  While operational
// the display shows the scanners' fatal errors (parser_reports) as errors.
void init_current_display();
void term_current_display();

// The routing of every message.  result: printed between separators, or a
// result set; dialog: a blocking one-button dialogue of exactly one line
// (more: DISPLAY_ERROR); neither: printed, or STT_MSG per line.  A result
// with the line attribute and objects outside standalone raises
// types_predefinis::NOT_IMPLEMENTED, sending nothing.  An empty title takes
// the category's.
void internal_put_message(const chv::liste& lines, categorie_fenetre category,
                          const edid::liste& objects, bool dialog, bool result, bool line_attribute,
                          std::string_view title);
void internal_put_message(std::string_view text, categorie_fenetre category,
                          const edid::liste& objects, bool dialog, bool result, bool line_attribute,
                          std::string_view title);

// ---- messages ------------------------------------------------------------------------
// The attribute texts are accepted and not shown.  The forms with object
// numbers pass their objects in the reverse order of the numbers.  Empty
// object or number lists: "PUT_MSG : LST_EID cannot be an empty list" (or
// "NUM_OBJ", resp. PUT_WARNING, PUT_ERROR) and DISPLAY_ERROR.

// log_line without dialog: the text alone, printed, or MO(1, text).
void put_msg(std::string_view text, bool dialog, bool result, bool log_line,
             std::string_view title);
void put_msg(std::string_view text, const extended_dolv_id& object, bool dialog,
             std::string_view title);
void put_msg(std::string_view text, dolv_obj_id object, dolv_page_id page, bool dialog,
             std::string_view title);
void put_msg(std::string_view text, const gint::liste& object_numbers, dolv_page_id page,
             bool dialog, std::string_view title);
void put_msg(std::string_view text, const edid::liste& objects, bool dialog,
             std::string_view title);
void put_msg(const chv::liste& lines, const edid::liste& objects, bool dialog,
             std::string_view title);
void put_msg(std::string_view text, const extended_dolv_id& object, std::string_view attribute,
             bool line_attribute, bool dialog, std::string_view title);
void put_msg(std::string_view text, std::int32_t object_number, std::string_view attribute,
             dolv_page_id page, bool line_attribute, bool dialog, std::string_view title);

// Without objects: a result when not a dialogue.
void put_warning(std::string_view text, bool dialog);
void put_warning(std::string_view text, const extended_dolv_id& object, bool dialog);
void put_warning(std::string_view text, const gint::liste& object_numbers, dolv_page_id page,
                 bool dialog);
void put_warning(std::string_view text, const edid::liste& objects, bool dialog);
void put_warning(std::string_view text, const extended_dolv_id& object, std::string_view attribute,
                 bool line_attribute, bool dialog);
void put_warning(std::string_view text, std::int32_t object_number, std::string_view attribute,
                 dolv_page_id page, bool line_attribute, bool dialog);

// fatal: types_predefinis::PANIQUE_A_BORD once the error is shown.
void put_error(std::string_view text, bool dialog, bool fatal);
void put_error(std::string_view text, const extended_dolv_id& object, bool dialog, bool fatal);
void put_error(std::string_view text, const gint::liste& object_numbers, dolv_page_id page,
               bool dialog, bool fatal);
void put_error(std::string_view text, const edid::liste& objects, bool dialog, bool fatal);
void put_error(std::string_view text, const extended_dolv_id& object, std::string_view attribute,
               bool line_attribute, bool dialog, bool fatal);
void put_error(std::string_view text, std::int32_t object_number, std::string_view attribute,
               dolv_page_id page, bool line_attribute, bool dialog, bool fatal);

// ---- questions ----------------------------------------------------------------------------
// The choice and button texts are accepted and not shown: the buttons are
// those of the dialogue's kind.  An empty title leaves the dialogue's name.

// True unless the user cancelled.
[[nodiscard]] bool choice_one_out_of_two(std::string_view message, std::string_view first_choice,
                                         std::string_view second_choice, std::string_view title);
// The chosen item's position (from 1), 0 when cancelled or when no entry
// came back (an accepted answer with no text, or a text no item has).  An empty item is
// offered as a blank, an item equal to an earlier one with blanks added, so
// that every item keeps its position.  single_entry: a one-item list is
// answered with its item, nothing shown.
[[nodiscard]] std::int32_t select_item_in_list(std::string_view message, const chv::liste& items,
                                               std::string_view first_button, bool single_entry,
                                               std::string_view second_button,
                                               std::string_view title);
// chosen: the positions of the chosen items, the first choice last; empty
// when cancelled.
void select_items_in_list(std::string_view message, const chv::liste& items,
                          std::string_view first_button, gint::liste& chosen,
                          std::string_view second_button, std::string_view title);
// The number of the chosen entry among the non-empty ones, in order; 0 when
// cancelled or when no entry came back.  Two equal entries: "SELECT_ONE_IN_MANY : One entry seems to be
// duplicated" and DISPLAY_ERROR.
inline constexpr std::size_t nb_entries_one_in_many = 25;
[[nodiscard]] std::int32_t select_one_in_many(
    std::string_view message, const std::array<std::string_view, nb_entries_one_in_many>& entries,
    std::string_view first_button, std::string_view second_button, std::string_view title);
// False when cancelled; else true, line the typed text (empty when none
// came back).
[[nodiscard]] bool get_a_line(std::string_view message, zt_strings::vstring& line,
                              std::string_view default_text, std::string_view title);
// False when cancelled (lines empty); else true and lines every typed line,
// a new list the caller frees.
[[nodiscard]] bool get_a_text(std::string_view message, chv::liste& lines,
                              const chv::liste& default_lines, std::string_view title);

// This library's part of a program's start, after that of the registries
// below (gestion_utilisateurs::install_hooks): the user mailbox
// (log_file_management) shows its warnings through put_warning.
void install_hooks() noexcept;

// Test only: not initialised, as at process start.
void reset_for_tests() noexcept;

}  // namespace current_display
