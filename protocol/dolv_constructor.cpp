/*
 * Turns plain values into DOLV instructions that the caller then owns. A function picks a kind,
 * adds the arguments in the order they are to stand, and returns what bare or release gives; the
 * command object in between frees a half-built instruction when a step throws. Refused values
 * raise DOLV_CONSTRUCTOR_ERROR through refuse, after a trace line, or predefined::CONSTRAINT_ERROR
 * directly. Flags and optional values are encoded differently from one instruction to the next, so
 * check the function concerned before reusing a helper. The last function chains several
 * instructions into a program and cleans up by hand.
 */
#include "protocol/dolv_constructor.hpp"

#include <array>
#include <climits>

#include "containers/enum_images.hpp"
#include "containers/predefined.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"

namespace dolv_constructor {

namespace {

using glst_dolv_instructions::add_argument;
using glst_dolv_instructions::append_instruction;
using glst_dolv_instructions::create_dolv_instruction;
using glst_dolv_instructions::destroy_dolv_instruction;
using K = glst_dolv_instructions::type_dolv_instruction;

// An instruction under construction: freed unless it is handed out, so that
// a failure half-way (a refused value, a text too long) leaves nothing.
class command {
  public:
    explicit command(K k) noexcept : i_(create_dolv_instruction(k)) {}
    // Copying is ruled out because two commands holding the same instruction would both destroy
    // it.
    command(const command&) = delete;
    command& operator=(const command&) = delete;
    // Runs after release as well; by then i_ is a new instruction without arguments, so what was
    // handed out stays intact.
    ~command() { destroy_dolv_instruction(i_); }

    // The adders return the command itself so that calls can be chained; the order of the calls is
    // the order of the arguments. If add_argument throws, unwinding destroys the command and with
    // it the arguments added so far.
    command& text(std::string_view t) {
        add_argument(i_, t);
        return *this;
    }
    command& text(const zt_strings::vstring& t) {
        add_argument(i_, t);
        return *this;
    }
    // An empty text written as the one-character text " ".
    command& text_or_blank(std::string_view t) {
        // Keeps the argument from being empty: "" becomes " ", while "ab" passes unchanged.
        return text(t.empty() ? std::string_view(" ") : t);
    }
    // The empty text argument (an empty field on the wire).
    command& empty_field() {
        add_argument(i_, zt_strings::empty_vstring);
        return *this;
    }
    command& integer(std::int32_t v) {
        add_argument(i_, v);
        return *this;
    }
    // The integer, or an empty field when it is 0.
    command& integer_or_empty(std::int32_t v) { return v == 0 ? empty_field() : integer(v); }

    // Ends a chain and passes ownership to the caller. A command that is dropped without this call
    // frees its instruction.
    [[nodiscard]] dolv_instruction release() noexcept {
        const dolv_instruction done = i_;
        // Has to follow the copy into done: i_ is overwritten with a new instruction of the same
        // kind, so that the destructor acts on that one and not on the arguments the caller now
        // holds.
        i_ = create_dolv_instruction(i_.kind);
        return done;
    }

  private:
    dolv_instruction i_;
};

// Writes the reason to the trace before throwing, since the exception is raised without a text. As
// it does not return, callers can write a check as a plain if and carry on below it; a command
// alive in the caller is freed by the unwinding.
[[noreturn]] void refuse(std::string_view trace_line) {
    utilitaires_traces::affiche_trace(utilitaires_traces::categorie_de_traces::INTERNAL_ERROR,
                                      trace_line, true);
    throw DOLV_CONSTRUCTOR_ERROR();
}

// With no argument to add, nothing can fail after the creation, so the command guard is not
// needed.
dolv_instruction bare(K k) {
    return create_dolv_instruction(k);
}

dolv_instruction one_text(K k, std::string_view t) {
    // The temporary command lives until the end of the full expression, so release has already
    // taken the instruction out when the destructor runs.
    return command(k).text(t).release();
}

dolv_instruction one_integer(K k, std::int32_t v) {
    return command(k).integer(v).release();
}

// The number that tells the uses of SPECIFIC_INFORMATION apart comes first, then the text, with a
// blank for an empty one.
dolv_instruction specific_information(std::int32_t kind, std::string_view t) {
    return command(K::SPECIFIC_INFORMATION).integer(kind).text_or_blank(t).release();
}

// YN_NOT_SET must stay last, because image falls back on the last entry for a value without a
// name.
constexpr std::array<std::string_view, 3> yes_no_none_images = {"YN_YES", "YN_NO", "YN_NOT_SET"};

// Flag encoding with true as 2 and false as 1. It is not interchangeable with one_or_zero, which
// gives 1 and 0: a 1 means false here and true there.
std::int32_t two_or_one(bool b) noexcept {
    return b ? 2 : 1;
}
std::int32_t one_or_zero(bool b) noexcept {
    return b ? 1 : 0;
}

}  // namespace

std::string_view image(yes_no_none v) noexcept {
    const std::string_view name = enum_images::image(yes_no_none_images, v);
    return name.empty() ? yes_no_none_images.back() : name;  // a stray byte shows as unset
}

yes_no_none to_yes_no_none(std::string_view text) {
    // Uses the same table as image, so a renamed entry changes writing and reading together.
    return enum_images::read<yes_no_none>(yes_no_none_images, text);
}

// ---- without arguments ------------------------------------------------------------------

dolv_instruction make_begin_model() {
    return bare(K::BEGIN_MODEL);
}
dolv_instruction make_end_model() {
    return bare(K::END_MODEL);
}
dolv_instruction make_debut_reponse() {
    return bare(K::BEGIN_ANSWER);
}
// Builds BEGIN_SET without arguments; the overload taking a text and an integer builds the same
// kind with two.
dolv_instruction make_debut_ensemble() {
    return bare(K::BEGIN_SET);
}
dolv_instruction make_fin_ensemble() {
    return bare(K::END_SET);
}
// The short form, without arguments; the overload with two integers gives the same kind three
// arguments.
dolv_instruction make_ask_for_description() {
    return bare(K::ASK_FOR_DESCRIPTION);
}
dolv_instruction make_begin_transmission_question() {
    return bare(K::BEGIN_TRANSMISSION_QUESTION);
}
dolv_instruction make_end_transmission_question() {
    return bare(K::END_TRANSMISSION_QUESTION);
}
dolv_instruction make_begin_qtree() {
    return bare(K::BEGIN_QTREE);
}
dolv_instruction make_end_qtree() {
    return bare(K::END_QTREE);
}
dolv_instruction make_end_connection() {
    return bare(K::END_CONNECTION);
}
dolv_instruction make_domain_table() {
    return bare(K::DOMAIN_TABLE);
}
dolv_instruction make_end_domain_table() {
    return bare(K::END_DOMAIN_TABLE);
}
dolv_instruction make_interlocutor_table() {
    return bare(K::INTERLOCUTOR_TABLE);
}
dolv_instruction make_end_interlocutor_table() {
    return bare(K::END_INTERLOCUTOR_TABLE);
}
dolv_instruction make_debut_dialogue() {
    return bare(K::DEBUT_DIALOGUE);
}
dolv_instruction make_fin_dialogue() {
    return bare(K::END_DIALOG);
}
dolv_instruction make_lock_model() {
    return bare(K::ZENTORIA_LOCK_MODEL);
}
dolv_instruction make_unlock_model() {
    return bare(K::ZENTORIA_UNLOCK_MODEL);
}
dolv_instruction make_change_model() {
    return bare(K::ZENTORIA_CHANGE_MODEL);
}

// ---- texts --------------------------------------------------------------------------------

dolv_instruction make_reponse_texte(std::string_view t) {
    return one_text(K::REPONSE_TEXTE, t);
}
dolv_instruction make_reponse_trace(std::string_view t) {
    return one_text(K::REPONSE_TRACE, t);
}
dolv_instruction make_modification_date(std::string_view t) {
    return one_text(K::MODIFICATION_DATE, t);
}
dolv_instruction make_begin_session(std::string_view t) {
    return one_text(K::BEGIN_SESSION, t);
}
dolv_instruction make_start_connexion(std::string_view t) {
    return one_text(K::OPEN_CONNECTION, t);
}
dolv_instruction make_question_text(std::string_view t) {
    return one_text(K::QUESTION_TEXT, t);
}
dolv_instruction make_enable_main_question(std::string_view t) {
    return one_text(K::ENABLE_MAIN_QUESTION, t);
}
dolv_instruction make_disable_main_question(std::string_view t) {
    return one_text(K::DISABLE_MAIN_QUESTION, t);
}
dolv_instruction make_suppress_main_question(std::string_view t) {
    return one_text(K::SUPPRESS_MAIN_QUESTION, t);
}
dolv_instruction make_zentoria_ack_session(std::string_view t) {
    return one_text(K::ZENTORIA_ACK_SESSION, t);
}
dolv_instruction make_zentoria_state_message(std::string_view t) {
    return one_text(K::ZENTORIA_STATE_MESSAGE, t);
}
dolv_instruction make_zentoria_fatal_pb(std::string_view t) {
    return one_text(K::ZENTORIA_FATAL_PB, t);
}

dolv_instruction make_ask_for_service(std::string_view first, std::string_view second) {
    return command(K::ASK_FOR_SERVICE).text(first).text(second).release();
}

dolv_instruction make_help_question(std::string_view first, std::string_view second) {
    return command(K::HELP_QUESTION).text(first).text(second).release();
}

// ---- integers -----------------------------------------------------------------------------

dolv_instruction make_afficher_dialogue(std::int32_t v) {
    return one_integer(K::AFFICHER_DIALOGUE, v);
}
dolv_instruction make_cacher_dialogue(std::int32_t v) {
    return one_integer(K::CACHER_DIALOGUE, v);
}
dolv_instruction make_detruire_dialogue(std::int32_t v) {
    return one_integer(K::DETRUIRE_DIALOGUE, v);
}
dolv_instruction make_obj_en_evidence(std::int32_t v) {
    return one_integer(K::OBJ_EN_EVIDENCE, v);
}
dolv_instruction make_reponse_objet(std::int32_t v) {
    return one_integer(K::REPONSE_OBJET, v);
}
// The kind is SUPPRESS, which is the name to look for when following this instruction further.
dolv_instruction make_delete_objet(std::int32_t v) {
    return one_integer(K::SUPPRESS, v);
}
dolv_instruction make_get_into_page(std::int32_t v) {
    return one_integer(K::GET_INTO_PAGE, v);
}
dolv_instruction make_fin_reponse(std::int32_t v) {
    return one_integer(K::END_ANSWER, v);
}
dolv_instruction make_question_object(std::int32_t v) {
    return one_integer(K::QUESTION_OBJECT, v);
}
dolv_instruction make_zentoria_release_registration(std::int32_t v) {
    return one_integer(K::ZENTORIA_RELEASE_REGISTRATION, v);
}

dolv_instruction make_remove_int_points(std::int32_t first, std::int32_t second) {
    return command(K::REMOVE_INT_POINTS).integer(first).integer(second).release();
}

dolv_instruction make_proximite(std::int32_t first, std::int32_t second) {
    return command(K::PROXIMITE).integer(first).integer(second).release();
}

dolv_instruction make_start_comunication(std::int32_t first, std::int32_t second) {
    return command(K::OPEN_COMMUNICATION).integer(first).integer(second).release();
}

dolv_instruction make_object_position(std::int32_t first, std::int32_t second, std::int32_t third) {
    return command(K::OBJECT_POSITION).integer(first).integer(second).integer(third).release();
}

dolv_instruction make_ask_for_description(std::int32_t first, std::int32_t second) {
    // The constant -2 goes ahead of the caller's values: 5 and 7 give the arguments -2, 5, 7.
    return command(K::ASK_FOR_DESCRIPTION).integer(-2).integer(first).integer(second).release();
}

dolv_instruction make_zentoria_answer_ask_for_reg(std::int32_t first, std::int32_t second,
                                                  std::int32_t third) {
    command c(K::ZENTORIA_ANSWER_ASK_FOR_REG);
    c.integer(first).integer(second);
    // The third argument is left out altogether when it is 0 or less, not sent as an empty field,
    // so the argument count varies: 4, 9, 0 gives two arguments and 4, 9, 2 gives three.
    if (third > 0) c.integer(third);
    return c.release();
}

dolv_instruction make_end_menu_transmission(bool last) {
    // The last transmission is marked 3, an earlier one 2.
    return one_integer(K::END_MENU_TRANSMISSION, last ? 3 : 2);
}

dolv_instruction make_end_session(std::int32_t value) {
    // Zero is expressed by the absence of an argument, so END_SESSION goes out bare; other values,
    // negative ones included, are sent as they are.
    return value == 0 ? bare(K::END_SESSION) : one_integer(K::END_SESSION, value);
}

dolv_instruction make_zentoria_end_tool_exec(std::int32_t end_kind) {
    // Checked before anything is built. 0, 1 and 2 pass; 3 or -1 is traced and raises
    // DOLV_CONSTRUCTOR_ERROR.
    if (end_kind < 0 || end_kind > 2) refuse("MAKE_ZENTORIA_END_TOOL_EXEC : bad value for TYP_END");
    return one_integer(K::ZENTORIA_END_TOOL_EXEC, end_kind);
}

// The process identifier is fetched on each call and put first, so the caller supplies the count
// alone.
dolv_instruction make_zentoria_ask_for_registration(std::int32_t count) {
    return command(K::ZENTORIA_ASK_FOR_REGISTRATION)
        .integer(interface_os::get_pid())
        .integer(count)
        .release();
}

// ---- texts and integers -------------------------------------------------------------------

dolv_instruction make_msg_inter(std::int32_t first, std::int32_t second, std::string_view text) {
    return command(K::MAKE_INTERACTIVE_MSG).integer(first).integer(second).text(text).release();
}

dolv_instruction make_dialogue_suite(std::int32_t entry, std::string_view text) {
    return command(K::DIALOGUE_SUITE).integer(entry).text(text).release();
}

dolv_instruction make_creer_dialogue(std::int32_t i1, std::int32_t i2, std::int32_t i3,
                                     std::string_view t1, std::string_view t2, std::string_view t3,
                                     std::int32_t i4, std::int32_t i5, std::string_view t4) {
    // Arguments follow the parameter order. The first three texts become " " when empty, whereas
    // the last one is passed on as it is, even if empty.
    return command(K::CREER_DIALOGUE)
        .integer(i1)
        .integer(i2)
        .integer(i3)
        .text_or_blank(t1)
        .text_or_blank(t2)
        .text_or_blank(t3)
        .integer(i4)
        .integer(i5)
        .text(t4)
        .release();
}

dolv_instruction make_etat_question(std::string_view t1, std::string_view t2, std::int32_t value,
                                    std::string_view t3) {
    return command(K::ETAT_QUESTION).text(t1).text(t2).integer(value).text(t3).release();
}

dolv_instruction make_creer_noeud(std::string_view type, std::int32_t object) {
    return command(K::CREATE_NODE).text(type).integer(object).release();
}

dolv_instruction make_creer_texte(std::string_view name, std::int32_t object,
                                  std::string_view value) {
    return command(K::CREATE_TEXT).text(name).integer(object).text(value).release();
}

dolv_instruction make_creer_connecteur(std::string_view type, std::int32_t object,
                                       std::int32_t first, std::int32_t second) {
    return command(K::CREATE_ARC)
        .text(type)
        .integer(object)
        .integer(first)
        .integer(second)
        .release();
}

// The third value is sent negated, except that -1 stays -1: 3 goes out as -3, -5 as 5, 0 as 0, and
// both 1 and -1 as -1. The lowest 32-bit value is refused first because its negation, 2147483648,
// is one more than the type can hold.
dolv_instruction make_creer_boite(std::string_view type, std::int32_t object, std::int32_t third) {
    if (third == INT_MIN) throw predefined::CONSTRAINT_ERROR();  // no 32-bit negation
    return command(K::CREATE_BOX)
        .text(type)
        .integer(object)
        .integer(third == -1 ? -1 : -third)
        .release();
}

dolv_instruction make_debut_ensemble(std::string_view text, std::int32_t value) {
    return command(K::BEGIN_SET).text(text).integer(value).release();
}

dolv_instruction make_reponse_question(std::string_view t1, std::string_view t2) {
    // The closing 1 is fixed; the caller has no way to vary it.
    return command(K::REPONSE_QUESTION).text(t1).text(t2).integer(1).release();
}

dolv_instruction make_create_main_question(std::string_view text) {
    return command(K::CREATE_MAIN_QUESTION).text(text).integer(3).integer(3).release();
}

dolv_instruction make_one_interlocutor(std::string_view t1, std::string_view t2, bool flag) {
    // The third argument is fixed at 3 and the flag follows as 2 for true or 1 for false.
    return command(K::ONE_INTERLOCUTOR)
        .text(t1)
        .text(t2)
        .integer(3)
        .integer(two_or_one(flag))
        .release();
}

// This function and the next three build the same kind and differ in the leading number: 1 here,
// then 2, 3 and 4. The numbers must stay distinct, or the resulting instructions could not be told
// apart.
dolv_instruction make_send_log_msg_line(std::string_view text) {
    return specific_information(1, text);
}
dolv_instruction make_send_warning(std::string_view text) {
    return specific_information(2, text);
}
dolv_instruction make_copyright(std::string_view text) {
    return specific_information(3, text);
}
dolv_instruction make_send_exec_stat(std::string_view text) {
    return specific_information(4, text);
}

dolv_instruction make_knock_out(std::string_view text, std::int32_t level) {
    // The level is checked before the command exists, so 0 or 4 is refused with nothing to free.
    // An accepted call with "stop" and 2 gives the arguments 1, "stop", 2, where the leading 1 is
    // constant.
    if (level < 1 || level > 3) refuse("MAKE_KNOCK_OUT : bad value for LEVEL");
    return command(K::KNOCK_OUT).integer(1).text(text).integer(level).release();
}

dolv_instruction make_send_dolv_file(std::string_view file_name, bool flag) {
    // The flag is sent as 1 or 0 here, not as 2 or 1.
    return command(K::ZENTORIA_SEND_DOLV_FILE).text(file_name).integer(one_or_zero(flag)).release();
}

dolv_instruction make_zentoria_session_variable(std::string_view name, bool flag,
                                                std::string_view value) {
    // The flag stands between name and value. An empty value is passed on as an empty text,
    // without the blank that text_or_blank would put in.
    return command(K::ZENTORIA_SESSION_VARIABLE)
        .text(name)
        .integer(one_or_zero(flag))
        .text(value)
        .release();
}

dolv_instruction make_zentoria_start_tool(std::string_view language, std::int32_t data_major,
                                          std::int32_t data_minor, std::int32_t env_major,
                                          std::int32_t env_minor, std::int32_t ui_major,
                                          std::int32_t ui_minor, std::string_view tool_name,
                                          std::string_view tool_version,
                                          std::string_view tool_notice) {
    // The array order is also the argument order, since the second loop adds the values as they
    // stand here; reordering the entries would change the instruction.
    const std::int32_t versions[] = {data_major, data_minor, env_major,
                                     env_minor,  ui_major,   ui_minor};
    // All six numbers are checked before the command is created. A negative one raises
    // CONSTRAINT_ERROR with no trace line, unlike the values turned down through refuse.
    for (const std::int32_t v : versions)
        if (v < 0) throw predefined::CONSTRAINT_ERROR();  // version numbers are natural numbers
    command c(K::ZENTORIA_START_TOOL);
    c.text(language);
    for (const std::int32_t v : versions) c.integer(v);
    // These three texts become " " when empty; the language above is passed on unchanged.
    c.text_or_blank(tool_name).text_or_blank(tool_version).text_or_blank(tool_notice);
    return c.release();
}

dolv_instruction make_txt_en_evidence(std::int32_t object, std::string_view text,
                                      std::int32_t begin, std::int32_t end) {
    // The end position is checked when its argument is reached, so a text
    // too long fails first; the partly built command is freed either way.
    command c(K::TXT_EN_EVIDENCE);
    // A begin of 0 becomes an empty field and not the number 0, so the end keeps its position as
    // fourth argument.
    c.integer(object).text(text).integer_or_empty(begin);
    if (end < 0) refuse("MAKE_TXT_EN_EVIDENCE : END_I argument is illegal");
    // An end of 0 is also written as an empty field: object 7, text "ab", begin 0 and end 2 give
    // 7, "ab", empty, 2, while end 0 would leave the last two empty.
    return c.integer_or_empty(end).release();
}

// Checks the type and the behaviour, then writes nine arguments whatever the type. For example
// "p", "n", type 5, behaviour 0, YN_NO, history true, stoppable false, "f" and enabled true give
// "p", "n", 4, 3, 2, 2, 1, "f", 1.
dolv_instruction make_add_question(std::string_view parent, std::string_view name,
                                   std::int32_t question_type, std::int32_t behaviour,
                                   yes_no_none flag, bool keeps_history, bool stoppable,
                                   std::string_view output_formalism, bool enabled) {
    if (question_type < 1 || question_type > 5)
        refuse("MAKE_ADD_QUESTION : bad value for QUESTION_TYPE");
    // Accepts 0, 2 and 3. The check applies to types 4 and 5 too, although the behaviour is not
    // written for them.
    if (behaviour != 0 && behaviour != 2 && behaviour != 3)
        refuse("MAKE_ADD_QUESTION : bad value for QUESTION_SB_BEHAVIOUR");
    command c(K::ADD_QUESTION);
    c.text(parent).text(name);
    // Types 1 to 3 are written as they are, followed by the behaviour, empty for 0. Types 4 and 5
    // share the number 4 and are told apart by the next argument: type 4 gives 4, 4 and type 5
    // gives 4, 3.
    if (question_type <= 3)
        c.integer(question_type).integer_or_empty(behaviour);
    else
        c.integer(4).integer(question_type == 4 ? 4 : 3);
    switch (flag) {
        case yes_no_none::YN_YES:
            c.integer(1);
            break;
        case yes_no_none::YN_NO:
            c.integer(2);
            break;
        case yes_no_none::YN_NOT_SET:
            // The unset state still takes up a field, so the arguments after it keep their
            // positions.
            c.empty_field();
            break;
    }
    c.integer(two_or_one(keeps_history)).integer(two_or_one(stoppable)).text(output_formalism);
    // The reverse of the two flags before it: true is 1 and false is 2, so two_or_one cannot be
    // used here.
    c.integer(enabled ? 1 : 2);
    return c.release();
}

dolv_instruction make_intermediary_point(std::int32_t first, std::int32_t second,
                                         std::int32_t third) {
    return command(K::INTERMEDIARY_POINT).integer(first).integer(second).integer(third).release();
}

// Builds one CREATE_MULTI_TEXT instruction per list element, in list order, each repeating the
// name and the object. The lines "a" and "b" give (name, object, 1, 1, "a") and (name, object, 2,
// 1, "b"). An empty list returns the program with no instruction appended.
dolv_program make_creer_texte_multi(std::string_view name, std::int32_t object,
                                    const glst_chaine_variables::internal_glst_chv::liste& lines) {
    using chv = glst_chaine_variables::internal_glst_chv;
    dolv_program p;
    // The program is a plain local without a guard like command, so the instructions already
    // appended have to be freed explicitly if a later line fails.
    try {
        std::int32_t n = 1;
        // The line number starts at 1 and advances together with the list position.
        for (auto l = chv::premier_element(lines); !chv::el_courant_est_vide(l);
             l = chv::suivant(l), ++n) {
            append_instruction(p, command(K::CREATE_MULTI_TEXT)
                                      .text(name)
                                      .integer(object)
                                      .integer(n)
                                      .integer(1)
                                      .text(*chv::ptr_contenu(l))
                                      .release());
        }
    } catch (...) {
        // Frees the lines finished so far; one that failed while its arguments were being added
        // has been freed by its own command. The same exception then goes on to the caller, who
        // receives no partial program.
        glst_dolv_instructions::destroy_dolv_program(p);
        throw;
    }
    return p;
}

}  // namespace dolv_constructor
