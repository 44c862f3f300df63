// The builders of every command the environment's processes send, and of
// several commands the editor or a tool sends.
//
// A builder takes the command's values as ordinary parameters, checks the few
// values that have a fixed range, applies the protocol's encodings (empty
// texts, Booleans, fixed leading values) and answers a new instruction, which
// the caller owns (glst_dolv_instructions::destroy_dolv_instruction frees it).
// Text parameters are plain strings; one of more than 350 characters raises
// zt_strings::STRING_TOO_LONG.  A command whose wire text would pass 350
// characters is built without complaint and refused when it is written.
//
// A refused value writes one INTERNAL_ERROR line naming the builder and
// raises DOLV_CONSTRUCTOR_ERROR.  Whatever the failure, a builder leaves
// nothing allocated behind it.  Builders keep no state.
//
// Encodings written with "one blank when empty" put the one-character text
// " " in place of an empty text; every other empty text is the empty text
// argument (an empty field, or "0:" in CT, CM and SESSION_VAR).
#pragma once

#include <cstdint>
#include <string_view>

#include "containers/glst_chaine_variables.hpp"
#include "containers/zt_error.hpp"
#include "protocol/glst_dolv_instructions.hpp"

namespace dolv_constructor {

ZT_EXCEPTION(DOLV_CONSTRUCTOR_ERROR, "DOLV_CONSTRUCTOR.DOLV_CONSTRUCTOR_ERROR");

// A flag of a question description that may be unset.
enum class yes_no_none : std::uint8_t { YN_YES, YN_NO, YN_NOT_SET };

[[nodiscard]] std::string_view image(yes_no_none v) noexcept;
// Leading and trailing blanks dropped, letter case ignored; any other text
// raises predefined::CONSTRAINT_ERROR.
[[nodiscard]] yes_no_none to_yes_no_none(std::string_view text);

using glst_dolv_instructions::dolv_instruction;
using glst_dolv_instructions::dolv_program;

// ---- without arguments: CODE() ------------------------------------------------------

[[nodiscard]] dolv_instruction make_begin_model();                  // DB
[[nodiscard]] dolv_instruction make_end_model();                    // FB
[[nodiscard]] dolv_instruction make_debut_reponse();                // DR
[[nodiscard]] dolv_instruction make_debut_ensemble();               // DE
[[nodiscard]] dolv_instruction make_fin_ensemble();                 // FE
[[nodiscard]] dolv_instruction make_ask_for_description();          // DF
[[nodiscard]] dolv_instruction make_begin_transmission_question();  // DT
[[nodiscard]] dolv_instruction make_end_transmission_question();    // FT
[[nodiscard]] dolv_instruction make_begin_qtree();                  // DQ
[[nodiscard]] dolv_instruction make_end_qtree();                    // FQ
[[nodiscard]] dolv_instruction make_end_connection();               // FC
[[nodiscard]] dolv_instruction make_domain_table();                 // TD
[[nodiscard]] dolv_instruction make_end_domain_table();             // FA
[[nodiscard]] dolv_instruction make_interlocutor_table();           // TL
[[nodiscard]] dolv_instruction make_end_interlocutor_table();       // FL
[[nodiscard]] dolv_instruction make_debut_dialogue();               // DC
[[nodiscard]] dolv_instruction make_fin_dialogue();                 // FF
[[nodiscard]] dolv_instruction make_lock_model();                   // LOCK_MODEL
[[nodiscard]] dolv_instruction make_unlock_model();                 // UNLOCK_MODEL
[[nodiscard]] dolv_instruction make_change_model();                 // CHANGE_MODEL

// ---- one or two texts, each written as given ------------------------------------------

[[nodiscard]] dolv_instruction make_reponse_texte(std::string_view text);           // RT
[[nodiscard]] dolv_instruction make_reponse_trace(std::string_view text);           // TR
[[nodiscard]] dolv_instruction make_modification_date(std::string_view text);       // MS
[[nodiscard]] dolv_instruction make_begin_session(std::string_view text);           // OS
[[nodiscard]] dolv_instruction make_start_connexion(std::string_view text);         // SC
[[nodiscard]] dolv_instruction make_question_text(std::string_view text);           // QT
[[nodiscard]] dolv_instruction make_enable_main_question(std::string_view text);    // VQ
[[nodiscard]] dolv_instruction make_disable_main_question(std::string_view text);   // EQ
[[nodiscard]] dolv_instruction make_suppress_main_question(std::string_view text);  // SQ
[[nodiscard]] dolv_instruction make_zentoria_ack_session(std::string_view text);    // ACK_SESS
[[nodiscard]] dolv_instruction make_zentoria_state_message(std::string_view text);  // STT_MSG
[[nodiscard]] dolv_instruction make_zentoria_fatal_pb(std::string_view text);       // FATAL_PB
[[nodiscard]] dolv_instruction make_ask_for_service(std::string_view first,
                                                    std::string_view second);  // PQ
[[nodiscard]] dolv_instruction make_help_question(std::string_view first,
                                                  std::string_view second);  // HQ

// ---- integers only ------------------------------------------------------------------------

[[nodiscard]] dolv_instruction make_afficher_dialogue(std::int32_t dialogue);        // AD
[[nodiscard]] dolv_instruction make_cacher_dialogue(std::int32_t dialogue);          // HD
[[nodiscard]] dolv_instruction make_detruire_dialogue(std::int32_t dialogue);        // DG
[[nodiscard]] dolv_instruction make_obj_en_evidence(std::int32_t object);            // ME
[[nodiscard]] dolv_instruction make_reponse_objet(std::int32_t object);              // RO
[[nodiscard]] dolv_instruction make_delete_objet(std::int32_t object);               // SU
[[nodiscard]] dolv_instruction make_get_into_page(std::int32_t page);                // CD
[[nodiscard]] dolv_instruction make_fin_reponse(std::int32_t value);                 // FR
[[nodiscard]] dolv_instruction make_question_object(std::int32_t object);            // QO
[[nodiscard]] dolv_instruction make_zentoria_release_registration(std::int32_t id);  // RELREG
[[nodiscard]] dolv_instruction make_remove_int_points(std::int32_t first,
                                                      std::int32_t second);              // SI
[[nodiscard]] dolv_instruction make_proximite(std::int32_t first, std::int32_t second);  // PX
[[nodiscard]] dolv_instruction make_start_comunication(std::int32_t first,
                                                       std::int32_t second);  // OC
[[nodiscard]] dolv_instruction make_object_position(std::int32_t first, std::int32_t second,
                                                    std::int32_t third);  // PO
// DF(-2,first,second).
[[nodiscard]] dolv_instruction make_ask_for_description(std::int32_t first, std::int32_t second);
// AASKREG(first,second) and, when third > 0, third as a third argument.
[[nodiscard]] dolv_instruction make_zentoria_answer_ask_for_reg(std::int32_t first,
                                                                std::int32_t second,
                                                                std::int32_t third);
// QQ(3) when True, QQ(2) when False.
[[nodiscard]] dolv_instruction make_end_menu_transmission(bool last);
// FS(value), and "FS()" for 0.
[[nodiscard]] dolv_instruction make_end_session(std::int32_t value);
// END_TOOL(kind); a kind other than 0, 1 or 2 is refused.
[[nodiscard]] dolv_instruction make_zentoria_end_tool_exec(std::int32_t end_kind);
// ASKREG(the calling process's id, count).
[[nodiscard]] dolv_instruction make_zentoria_ask_for_registration(std::int32_t count);

// ---- texts and integers ---------------------------------------------------------------------

// MI(first,second,text).
[[nodiscard]] dolv_instruction make_msg_inter(std::int32_t first, std::int32_t second,
                                              std::string_view text);
// DS(entry,text).
[[nodiscard]] dolv_instruction make_dialogue_suite(std::int32_t entry, std::string_view text);
// CE(i1,i2,i3,t1,t2,t3,i4,i5,t4): t1, t2 and t3 one blank when empty, t4 as given.
[[nodiscard]] dolv_instruction make_creer_dialogue(std::int32_t i1, std::int32_t i2,
                                                   std::int32_t i3, std::string_view t1,
                                                   std::string_view t2, std::string_view t3,
                                                   std::int32_t i4, std::int32_t i5,
                                                   std::string_view t4);
// TQ(t1,t2,value,t3).
[[nodiscard]] dolv_instruction make_etat_question(std::string_view t1, std::string_view t2,
                                                  std::int32_t value, std::string_view t3);
// CN(type,object).
[[nodiscard]] dolv_instruction make_creer_noeud(std::string_view type, std::int32_t object);
// CT(name,object,value).
[[nodiscard]] dolv_instruction make_creer_texte(std::string_view name, std::int32_t object,
                                                std::string_view value);
// CA(type,object,first,second).
[[nodiscard]] dolv_instruction make_creer_connecteur(std::string_view type, std::int32_t object,
                                                     std::int32_t first, std::int32_t second);
// CB(type,object,-third), except that -1 is written -1.  The smallest
// integer has no negation and raises predefined::CONSTRAINT_ERROR.
[[nodiscard]] dolv_instruction make_creer_boite(std::string_view type, std::int32_t object,
                                                std::int32_t third);
// DE(text,value).
[[nodiscard]] dolv_instruction make_debut_ensemble(std::string_view text, std::int32_t value);
// RQ(t1,t2,1).
[[nodiscard]] dolv_instruction make_reponse_question(std::string_view t1, std::string_view t2);
// CQ(text,3,3).
[[nodiscard]] dolv_instruction make_create_main_question(std::string_view text);
// VI(t1,t2,3,2 when True / 1 when False).
[[nodiscard]] dolv_instruction make_one_interlocutor(std::string_view t1, std::string_view t2,
                                                     bool flag);
// MO(1,text), MO(2,text), MO(3,text), MO(4,text): the text one blank when empty.
[[nodiscard]] dolv_instruction make_send_log_msg_line(std::string_view text);
[[nodiscard]] dolv_instruction make_send_warning(std::string_view text);
[[nodiscard]] dolv_instruction make_copyright(std::string_view text);
[[nodiscard]] dolv_instruction make_send_exec_stat(std::string_view text);
// KO(1,text,level); a level other than 1, 2 or 3 is refused.
[[nodiscard]] dolv_instruction make_knock_out(std::string_view text, std::int32_t level);
// SEND_DOLV_FILE(file,1 when True / 0 when False).
[[nodiscard]] dolv_instruction make_send_dolv_file(std::string_view file_name, bool flag);
// SESSION_VAR(name,1 when True / 0 when False,value).
[[nodiscard]] dolv_instruction make_zentoria_session_variable(std::string_view name, bool flag,
                                                              std::string_view value);
// START_TOOL(language, the six version numbers, name, version, notice):
// the version numbers (data management, environment, user interface, each
// major then minor) are 0 or more, else predefined::CONSTRAINT_ERROR; name,
// version and notice one blank when empty; the language as given.
[[nodiscard]] dolv_instruction make_zentoria_start_tool(
    std::string_view language, std::int32_t data_major, std::int32_t data_minor,
    std::int32_t env_major, std::int32_t env_minor, std::int32_t ui_major, std::int32_t ui_minor,
    std::string_view tool_name, std::string_view tool_version, std::string_view tool_notice);
// MT(object,text,begin,end): begin and end an empty field when 0; an end
// below 0 is refused.
[[nodiscard]] dolv_instruction make_txt_en_evidence(std::int32_t object, std::string_view text,
                                                    std::int32_t begin, std::int32_t end);
// AQ with nine arguments: parent, name, the type (1, 2, 3 as is; 4 for 4
// and 5), the behaviour (for types 1-3 the value, an empty field for 0; 4
// for type 4; 3 for type 5), the flag (1 YN_YES, 2 YN_NO, an empty field
// YN_NOT_SET), history and stoppable (2 True, 1 False), the output
// formalism, enabled (1 True, 2 False).  A type other than 1 to 5, then a
// behaviour other than 0, 2 or 3, is refused.
[[nodiscard]] dolv_instruction make_add_question(std::string_view parent, std::string_view name,
                                                 std::int32_t question_type, std::int32_t behaviour,
                                                 yes_no_none flag, bool keeps_history,
                                                 bool stoppable, std::string_view output_formalism,
                                                 bool enabled);
// PI(first,second,third), all three in the order given: the three-integer
// form that the protocol's reader accepts (and checks and drops).
[[nodiscard]] dolv_instruction make_intermediary_point(std::int32_t first, std::int32_t second,
                                                       std::int32_t third);

// One CM(name,object,i,1,line) per line of the list, i counted from 1; an
// empty list gives an empty program.  The caller owns the program
// (glst_dolv_instructions::destroy_dolv_program).
[[nodiscard]] dolv_program make_creer_texte_multi(
    std::string_view name, std::int32_t object,
    const glst_chaine_variables::internal_glst_chv::liste& lines);

}  // namespace dolv_constructor
