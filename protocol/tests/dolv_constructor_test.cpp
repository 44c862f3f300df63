/*
 * Checks the functions that build commands, mainly through one table giving for each call the
 * expected kind and wire text. The table is walked twice: once to compare the results, once in a
 * forked child to show that accepted builds trace nothing. Refused values run in children of their
 * own, where the trace line and the exception name are captured. Commands are made of counted
 * cells which the caller must free, so the tests compare the number of living cells before and
 * after, on failure paths as well.
 */
#include "protocol/dolv_constructor.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "containers/predefined.hpp"
#include "protocol/tests/capture_output.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"

namespace dolv_constructor_test {

namespace {

using namespace dolv_constructor;
using glst_dolv_instructions::dolv_instruction_to_string_str;
using glst_dolv_instructions::type_dolv_instruction;
using K = type_dolv_instruction;
using args = glst_dolv_args::internal_glst_dolv_arg;
using program = glst_dolv_instructions::internal_glst_dolv_instruction;

// The call is kept as a function and not as a built command, so each test makes its own instance
// and destroys it. The first field only labels a failure message.
struct builder_case {
    const char* call;
    std::function<dolv_instruction()> make;
    K kind;
    std::string wire;
};

// Defined before the table because the last row copies it while the table is being initialised.
// 350 is the longest text accepted as an argument; 351 characters are refused in the tests below.
const std::string long_text(350, 'x');

// An empty text has three wire forms, depending on the command: nothing, as in "RT()"; a zero
// length, as in "ACK_SESS(0:)"; or one blank, as in "MO(2,1: )". A changed sign is also on
// purpose: make_creer_boite writes 5 as -5 and -3 as 3, but leaves -1 and 0 alone. The ASKREG row
// takes the process number when the table is initialised, so its wire text can be compared only in
// this process, not in a forked child.
const builder_case builder_cases[] = {
    // Without arguments.
    {"make_begin_model", [] { return make_begin_model(); }, K::BEGIN_MODEL, "DB()"},
    {"make_end_model", [] { return make_end_model(); }, K::END_MODEL, "FB()"},
    {"make_debut_reponse", [] { return make_debut_reponse(); }, K::BEGIN_ANSWER, "DR()"},
    {"make_debut_ensemble", [] { return make_debut_ensemble(); }, K::BEGIN_SET, "DE()"},
    {"make_fin_ensemble", [] { return make_fin_ensemble(); }, K::END_SET, "FE()"},
    {"make_ask_for_description", [] { return make_ask_for_description(); }, K::ASK_FOR_DESCRIPTION,
     "DF()"},
    {"make_begin_transmission_question", [] { return make_begin_transmission_question(); },
     K::BEGIN_TRANSMISSION_QUESTION, "DT()"},
    {"make_end_transmission_question", [] { return make_end_transmission_question(); },
     K::END_TRANSMISSION_QUESTION, "FT()"},
    {"make_begin_qtree", [] { return make_begin_qtree(); }, K::BEGIN_QTREE, "DQ()"},
    {"make_end_qtree", [] { return make_end_qtree(); }, K::END_QTREE, "FQ()"},
    {"make_end_connection", [] { return make_end_connection(); }, K::END_CONNECTION, "FC()"},
    {"make_domain_table", [] { return make_domain_table(); }, K::DOMAIN_TABLE, "TD()"},
    {"make_end_domain_table", [] { return make_end_domain_table(); }, K::END_DOMAIN_TABLE, "FA()"},
    {"make_interlocutor_table", [] { return make_interlocutor_table(); }, K::INTERLOCUTOR_TABLE,
     "TL()"},
    {"make_end_interlocutor_table", [] { return make_end_interlocutor_table(); },
     K::END_INTERLOCUTOR_TABLE, "FL()"},
    {"make_debut_dialogue", [] { return make_debut_dialogue(); }, K::DEBUT_DIALOGUE, "DC()"},
    {"make_fin_dialogue", [] { return make_fin_dialogue(); }, K::END_DIALOG, "FF()"},
    {"make_lock_model", [] { return make_lock_model(); }, K::ZENTORIA_LOCK_MODEL, "LOCK_MODEL()"},
    {"make_unlock_model", [] { return make_unlock_model(); }, K::ZENTORIA_UNLOCK_MODEL,
     "UNLOCK_MODEL()"},
    {"make_change_model", [] { return make_change_model(); }, K::ZENTORIA_CHANGE_MODEL,
     "CHANGE_MODEL()"},
    // Texts as given; an empty text is an empty field.
    {"make_reponse_texte", [] { return make_reponse_texte("a,b)"); }, K::REPONSE_TEXTE,
     "RT(4:a,b))"},
    {"make_reponse_texte empty", [] { return make_reponse_texte(""); }, K::REPONSE_TEXTE, "RT()"},
    {"make_reponse_trace", [] { return make_reponse_trace("t"); }, K::REPONSE_TRACE, "TR(1:t)"},
    {"make_modification_date", [] { return make_modification_date("12"); }, K::MODIFICATION_DATE,
     "MS(2:12)"},
    {"make_begin_session", [] { return make_begin_session("ses"); }, K::BEGIN_SESSION, "OS(3:ses)"},
    {"make_start_connexion", [] { return make_start_connexion("u"); }, K::OPEN_CONNECTION,
     "SC(1:u)"},
    {"make_question_text", [] { return make_question_text("q"); }, K::QUESTION_TEXT, "QT(1:q)"},
    {"make_enable_main_question", [] { return make_enable_main_question("m"); },
     K::ENABLE_MAIN_QUESTION, "VQ(1:m)"},
    {"make_disable_main_question", [] { return make_disable_main_question("m"); },
     K::DISABLE_MAIN_QUESTION, "EQ(1:m)"},
    {"make_suppress_main_question", [] { return make_suppress_main_question("m"); },
     K::SUPPRESS_MAIN_QUESTION, "SQ(1:m)"},
    {"make_zentoria_ack_session", [] { return make_zentoria_ack_session("s"); },
     K::ZENTORIA_ACK_SESSION, "ACK_SESS(1:s)"},
    {"make_zentoria_state_message", [] { return make_zentoria_state_message("hi"); },
     K::ZENTORIA_STATE_MESSAGE, "STT_MSG(2:hi)"},
    // What a session server or a tool sends its peer writes an empty text
    // "0:", which the peer's parser reads.
    {"make_zentoria_fatal_pb", [] { return make_zentoria_fatal_pb(""); }, K::ZENTORIA_FATAL_PB,
     "FATAL_PB(0:)"},
    {"make_zentoria_ack_session empty", [] { return make_zentoria_ack_session(""); },
     K::ZENTORIA_ACK_SESSION, "ACK_SESS(0:)"},
    {"make_begin_session empty", [] { return make_begin_session(""); }, K::BEGIN_SESSION, "OS()"},
    {"make_ask_for_service", [] { return make_ask_for_service("serv", ""); }, K::ASK_FOR_SERVICE,
     "PQ(4:serv,)"},
    {"make_help_question", [] { return make_help_question("a", "b"); }, K::HELP_QUESTION,
     "HQ(1:a,1:b)"},
    // Integers.
    {"make_afficher_dialogue", [] { return make_afficher_dialogue(3); }, K::AFFICHER_DIALOGUE,
     "AD(3)"},
    {"make_cacher_dialogue", [] { return make_cacher_dialogue(3); }, K::CACHER_DIALOGUE, "HD(3)"},
    {"make_detruire_dialogue", [] { return make_detruire_dialogue(3); }, K::DETRUIRE_DIALOGUE,
     "DG(3)"},
    {"make_obj_en_evidence", [] { return make_obj_en_evidence(-1); }, K::OBJ_EN_EVIDENCE, "ME(-1)"},
    {"make_reponse_objet", [] { return make_reponse_objet(0); }, K::REPONSE_OBJET, "RO(0)"},
    {"make_delete_objet", [] { return make_delete_objet(5); }, K::SUPPRESS, "SU(5)"},
    {"make_get_into_page", [] { return make_get_into_page(2); }, K::GET_INTO_PAGE, "CD(2)"},
    {"make_fin_reponse", [] { return make_fin_reponse(1); }, K::END_ANSWER, "FR(1)"},
    {"make_question_object", [] { return make_question_object(9); }, K::QUESTION_OBJECT, "QO(9)"},
    {"make_zentoria_release_registration", [] { return make_zentoria_release_registration(4); },
     K::ZENTORIA_RELEASE_REGISTRATION, "RELREG(4)"},
    {"make_remove_int_points", [] { return make_remove_int_points(1, 2); }, K::REMOVE_INT_POINTS,
     "SI(1,2)"},
    {"make_proximite", [] { return make_proximite(1, -2); }, K::PROXIMITE, "PX(1,-2)"},
    {"make_start_comunication", [] { return make_start_comunication(1, 2); }, K::OPEN_COMMUNICATION,
     "OC(1,2)"},
    {"make_object_position", [] { return make_object_position(1, 2, 3); }, K::OBJECT_POSITION,
     "PO(1,2,3)"},
    {"make_ask_for_description(5,6)", [] { return make_ask_for_description(5, 6); },
     K::ASK_FOR_DESCRIPTION, "DF(-2,5,6)"},
    {"make_zentoria_answer_ask_for_reg third 0",
     [] { return make_zentoria_answer_ask_for_reg(1, 2, 0); }, K::ZENTORIA_ANSWER_ASK_FOR_REG,
     "AASKREG(1,2)"},
    {"make_zentoria_answer_ask_for_reg third -3",
     [] { return make_zentoria_answer_ask_for_reg(1, 2, -3); }, K::ZENTORIA_ANSWER_ASK_FOR_REG,
     "AASKREG(1,2)"},
    {"make_zentoria_answer_ask_for_reg third 1",
     [] { return make_zentoria_answer_ask_for_reg(1, 2, 1); }, K::ZENTORIA_ANSWER_ASK_FOR_REG,
     "AASKREG(1,2,1)"},
    {"make_end_menu_transmission true", [] { return make_end_menu_transmission(true); },
     K::END_MENU_TRANSMISSION, "QQ(3)"},
    {"make_end_menu_transmission false", [] { return make_end_menu_transmission(false); },
     K::END_MENU_TRANSMISSION, "QQ(2)"},
    {"make_end_session 0", [] { return make_end_session(0); }, K::END_SESSION, "FS()"},
    {"make_end_session 2", [] { return make_end_session(2); }, K::END_SESSION, "FS(2)"},
    {"make_end_session -1", [] { return make_end_session(-1); }, K::END_SESSION, "FS(-1)"},
    {"make_zentoria_end_tool_exec 0", [] { return make_zentoria_end_tool_exec(0); },
     K::ZENTORIA_END_TOOL_EXEC, "END_TOOL(0)"},
    {"make_zentoria_end_tool_exec 2", [] { return make_zentoria_end_tool_exec(2); },
     K::ZENTORIA_END_TOOL_EXEC, "END_TOOL(2)"},
    {"make_zentoria_ask_for_registration", [] { return make_zentoria_ask_for_registration(2); },
     K::ZENTORIA_ASK_FOR_REGISTRATION, "ASKREG(" + std::to_string(interface_os::get_pid()) + ",2)"},
    // Texts and integers.
    {"make_msg_inter", [] { return make_msg_inter(1, 2, "m"); }, K::MAKE_INTERACTIVE_MSG,
     "MI(1,2,1:m)"},
    {"make_dialogue_suite", [] { return make_dialogue_suite(4, ""); }, K::DIALOGUE_SUITE, "DS(4,)"},
    {"make_creer_dialogue empty texts",
     [] { return make_creer_dialogue(1, 2, 3, "", "", "", 4, 5, ""); }, K::CREER_DIALOGUE,
     "CE(1,2,3,1: ,1: ,1: ,4,5,)"},
    {"make_creer_dialogue texts",
     [] { return make_creer_dialogue(1, 2, 3, "a", "bc", "d", 4, 5, "e"); }, K::CREER_DIALOGUE,
     "CE(1,2,3,1:a,2:bc,1:d,4,5,1:e)"},
    {"make_etat_question", [] { return make_etat_question("a", "b", 4, ""); }, K::ETAT_QUESTION,
     "TQ(1:a,1:b,4,)"},
    {"make_creer_noeud", [] { return make_creer_noeud("node", 1); }, K::CREATE_NODE,
     "CN(4:node,1)"},
    {"make_creer_texte", [] { return make_creer_texte("name", -4, ""); }, K::CREATE_TEXT,
     "CT(4:name,-4,0:)"},
    {"make_creer_connecteur", [] { return make_creer_connecteur("arc", 7, 1, 2); }, K::CREATE_ARC,
     "CA(3:arc,7,1,2)"},
    {"make_creer_boite 5", [] { return make_creer_boite("b", 1, 5); }, K::CREATE_BOX,
     "CB(1:b,1,-5)"},
    {"make_creer_boite -1", [] { return make_creer_boite("b", 1, -1); }, K::CREATE_BOX,
     "CB(1:b,1,-1)"},
    {"make_creer_boite -3", [] { return make_creer_boite("b", 1, -3); }, K::CREATE_BOX,
     "CB(1:b,1,3)"},
    {"make_creer_boite 0", [] { return make_creer_boite("b", 1, 0); }, K::CREATE_BOX,
     "CB(1:b,1,0)"},
    {"make_creer_boite INT_MAX", [] { return make_creer_boite("b", 1, INT_MAX); }, K::CREATE_BOX,
     "CB(1:b,1,-2147483647)"},
    {"make_debut_ensemble(text, value)", [] { return make_debut_ensemble("set", 2); }, K::BEGIN_SET,
     "DE(3:set,2)"},
    {"make_reponse_question", [] { return make_reponse_question("a", "b"); }, K::REPONSE_QUESTION,
     "RQ(1:a,1:b,1)"},
    {"make_create_main_question", [] { return make_create_main_question("m"); },
     K::CREATE_MAIN_QUESTION, "CQ(1:m,3,3)"},
    {"make_one_interlocutor true", [] { return make_one_interlocutor("a", "b", true); },
     K::ONE_INTERLOCUTOR, "VI(1:a,1:b,3,2)"},
    {"make_one_interlocutor false", [] { return make_one_interlocutor("a", "b", false); },
     K::ONE_INTERLOCUTOR, "VI(1:a,1:b,3,1)"},
    {"make_send_log_msg_line", [] { return make_send_log_msg_line(""); }, K::SPECIFIC_INFORMATION,
     "MO(1,1: )"},
    {"make_send_warning empty", [] { return make_send_warning(""); }, K::SPECIFIC_INFORMATION,
     "MO(2,1: )"},
    {"make_send_warning", [] { return make_send_warning("Hello"); }, K::SPECIFIC_INFORMATION,
     "MO(2,5:Hello)"},
    {"make_copyright", [] { return make_copyright(""); }, K::SPECIFIC_INFORMATION, "MO(3,1: )"},
    {"make_send_exec_stat", [] { return make_send_exec_stat("s"); }, K::SPECIFIC_INFORMATION,
     "MO(4,1:s)"},
    {"make_knock_out 3", [] { return make_knock_out("Bye", 3); }, K::KNOCK_OUT, "KO(1,3:Bye,3)"},
    {"make_knock_out 1", [] { return make_knock_out("", 1); }, K::KNOCK_OUT, "KO(1,,1)"},
    {"make_send_dolv_file true", [] { return make_send_dolv_file("f", true); },
     K::ZENTORIA_SEND_DOLV_FILE, "SEND_DOLV_FILE(1:f,1)"},
    {"make_send_dolv_file false", [] { return make_send_dolv_file("f", false); },
     K::ZENTORIA_SEND_DOLV_FILE, "SEND_DOLV_FILE(1:f,0)"},
    {"make_zentoria_session_variable", [] { return make_zentoria_session_variable("v", true, ""); },
     K::ZENTORIA_SESSION_VARIABLE, "SESSION_VAR(1:v,1,0:)"},
    {"make_zentoria_session_variable false",
     [] { return make_zentoria_session_variable("v", false, "x"); }, K::ZENTORIA_SESSION_VARIABLE,
     "SESSION_VAR(1:v,0,1:x)"},
    {"make_zentoria_start_tool empty texts",
     [] { return make_zentoria_start_tool("", 3, 0, 3, 1, 3, 2, "", "", ""); },
     K::ZENTORIA_START_TOOL, "START_TOOL(0:,3,0,3,1,3,2,1: ,1: ,1: )"},
    {"make_zentoria_start_tool",
     [] { return make_zentoria_start_tool("ENGLISH", 1, 2, 3, 4, 5, 6, "dravis", "1.0", "(c)"); },
     K::ZENTORIA_START_TOOL, "START_TOOL(7:ENGLISH,1,2,3,4,5,6,6:dravis,3:1.0,3:(c))"},
    {"make_txt_en_evidence 0 0", [] { return make_txt_en_evidence(7, "ab", 0, 0); },
     K::TXT_EN_EVIDENCE, "MT(7,2:ab,,)"},
    {"make_txt_en_evidence 4 9", [] { return make_txt_en_evidence(7, "ab", 4, 9); },
     K::TXT_EN_EVIDENCE, "MT(7,2:ab,4,9)"},
    {"make_txt_en_evidence -2 0", [] { return make_txt_en_evidence(7, "ab", -2, 0); },
     K::TXT_EN_EVIDENCE, "MT(7,2:ab,-2,)"},
    {"make_add_question type 1",
     [] { return make_add_question("p", "n", 1, 2, yes_no_none::YN_YES, true, false, "f", true); },
     K::ADD_QUESTION, "AQ(1:p,1:n,1,2,1,2,1,1:f,1)"},
    {"make_add_question type 2 behaviour 0",
     [] { return make_add_question("p", "n", 2, 0, yes_no_none::YN_NO, false, true, "", false); },
     K::ADD_QUESTION, "AQ(1:p,1:n,2,,2,1,2,,2)"},
    {"make_add_question type 3 not set",
     [] {
         // The add_question rows show that the wire codes differ from the arguments. Types 1 to 4
         // are written as they are, but type 5 becomes 4 with behaviour 3, whether 0 or 2 was
         // given. Behaviour 0 is left empty for type 2 and becomes 4 for type 4. YN_YES gives 1,
         // YN_NO gives 2 and YN_NOT_SET an empty field. The two flags after it write true as 2 and
         // false as 1, while the last flag writes true as 1 and false as 2.
         return make_add_question("p", "n", 3, 3, yes_no_none::YN_NOT_SET, false, false, "f", true);
     },
     K::ADD_QUESTION, "AQ(1:p,1:n,3,3,,1,1,1:f,1)"},
    {"make_add_question type 4",
     [] { return make_add_question("p", "n", 4, 0, yes_no_none::YN_YES, true, true, "f", false); },
     K::ADD_QUESTION, "AQ(1:p,1:n,4,4,1,2,2,1:f,2)"},
    {"make_add_question type 5 behaviour 0",
     [] { return make_add_question("p", "n", 5, 0, yes_no_none::YN_YES, true, true, "f", true); },
     K::ADD_QUESTION, "AQ(1:p,1:n,4,3,1,2,2,1:f,1)"},
    {"make_add_question type 5 behaviour 2",
     [] { return make_add_question("p", "n", 5, 2, yes_no_none::YN_YES, true, true, "f", true); },
     K::ADD_QUESTION, "AQ(1:p,1:n,4,3,1,2,2,1:f,1)"},
    {"make_intermediary_point", [] { return make_intermediary_point(4, 10, 20); },
     K::INTERMEDIARY_POINT, "PI(4,10,20)"},
    // A command whose wire text passes 350 characters is still built.
    {"make_reponse_texte 350", [] { return make_reponse_texte(long_text); }, K::REPONSE_TEXTE,
     "RT(350:" + long_text + ")"},
};

// Cells are counted around the whole table, so one builder or destroy call that loses a cell makes
// the final comparison fail, though it does not tell which row did it.
TEST(Builders, EveryBuilderGivesItsWireText) {
    const auto cells_before = args::cellules_vivantes();
    for (const builder_case& c : builder_cases) {
        SCOPED_TRACE(c.call);
        dolv_instruction i = c.make();
        EXPECT_EQ(glst_dolv_instructions::get_instruction_type(i), c.kind);
        EXPECT_EQ(glst_dolv_instructions::dolv_instruction_image(i), c.wire);
        // The image has no length limit, but the bounded string stops at 350 characters. The last
        // row gives 358: 7 for "RT(350:", 350 for the text and 1 for the parenthesis. It can
        // therefore be built and shown as an image, but its conversion must throw.
        if (c.wire.size() <= 350) {
            EXPECT_EQ(dolv_instruction_to_string_str(i), c.wire);
        } else {
            EXPECT_THROW((void)dolv_instruction_to_string_str(i), zt_strings::VSTRING_TOO_LONG);
        }
        // The checks above are the kind that let the test go on after a mismatch, so this release
        // is reached for a failing row too and the count at the end stays meaningful.
        glst_dolv_instructions::destroy_dolv_instruction(i);
    }
    EXPECT_EQ(args::cellules_vivantes(), cells_before);
}

// Only a refusal traces: every accepted build writes nothing, even with
// every trace category enabled.
TEST(Builders, AcceptedBuildsWriteNoTraceLine) {
    // The child keeps the enabled categories away from the other tests and collects whatever the
    // builders might write. It compares no wire text, so the row holding the process number does
    // no harm here.
    const auto r = capture_output::run_in_child([] {
        for (int c = 0; c < utilitaires_traces::nb_categories_de_traces; ++c)
            utilitaires_traces::enable_trace(static_cast<utilitaires_traces::categorie_de_traces>(c));
        for (const builder_case& c : builder_cases) {
            dolv_instruction i = c.make();
            glst_dolv_instructions::destroy_dolv_instruction(i);
        }
    });
    // Needed beside the two checks below: a child that could not be started or was stopped at the
    // timeout also gives an empty output and an empty exception name, and would otherwise pass.
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.exception, "");
    EXPECT_EQ(r.output, "");
}

// Arguments are counted from 1: the first is the 2 that marks a warning, the second is the text.
// The stored argument itself is a blank, so the substitution is done when the command is built and
// not when it is written.
TEST(Builders, BlankForEmptyIsAOneBlankText) {
    dolv_instruction i = make_send_warning("");
    EXPECT_EQ(glst_dolv_instructions::get_nieme_arg_str(i, 2), " ");
    glst_dolv_instructions::destroy_dolv_instruction(i);
}

// Runs a failing build in a child: its output and exception, with
// USE_ERROR in place of the exception when it left argument cells behind.
capture_output::result run_leaving_no_cells(const std::function<void()>& make) {
    // Capturing by reference is enough, because the parent waits for the child before it returns
    // and the child works on its own copy of the memory.
    return capture_output::run_in_child([&] {
        // Counted in the child, just before the build, so cells already living in the parent do
        // not disturb the comparison.
        const auto before = args::cellules_vivantes();
        try {
            make();
        } catch (...) {
            if (args::cellules_vivantes() != before)
                throw predefined::USE_ERROR();  // cells left behind
            // Passing the same exception on lets the child report its real name. A build that
            // throws nothing ends with an empty name, which the callers' comparison with the
            // expected one turns into a failure.
            throw;
        }
    });
}

// The refused values sit just outside the accepted ranges: 1 to 3 for the level of make_knock_out,
// 0 to 2 for the end of a tool, 0 and up for the end position of a highlighted text, 1 to 5 for a
// question type. Behaviour takes 0, 2 and 3, so 1 is refused as well as 4. When type 6 comes with
// behaviour 1 both are bad, and only the type is traced, which fixes the order of the checks.
TEST(Builders, RefusedValuesAreTracedAndLeaveNothing) {
    const struct {
        const char* call;
        std::function<void()> make;
        const char* trace;
    } cases[] = {
        {"knock out 0", [] { (void)make_knock_out("Bye", 0); },
         "MAKE_KNOCK_OUT : bad value for LEVEL\n"},
        {"knock out 4", [] { (void)make_knock_out("Bye", 4); },
         "MAKE_KNOCK_OUT : bad value for LEVEL\n"},
        {"end tool -1", [] { (void)make_zentoria_end_tool_exec(-1); },
         "MAKE_ZENTORIA_END_TOOL_EXEC : bad value for TYP_END\n"},
        {"end tool 3", [] { (void)make_zentoria_end_tool_exec(3); },
         "MAKE_ZENTORIA_END_TOOL_EXEC : bad value for TYP_END\n"},
        {"txt en evidence -1", [] { (void)make_txt_en_evidence(7, "ab", 4, -1); },
         "MAKE_TXT_EN_EVIDENCE : END_I argument is illegal\n"},
        {"add question type 0",
         [] {
             (void)make_add_question("p", "n", 0, 0, yes_no_none::YN_YES, true, true, "f", true);
         },
         "MAKE_ADD_QUESTION : bad value for QUESTION_TYPE\n"},
        {"add question type 6 behaviour 1",
         [] {
             (void)make_add_question("p", "n", 6, 1, yes_no_none::YN_YES, true, true, "f", true);
         },
         "MAKE_ADD_QUESTION : bad value for QUESTION_TYPE\n"},
        {"add question behaviour 1",
         [] {
             (void)make_add_question("p", "n", 5, 1, yes_no_none::YN_YES, true, true, "f", true);
         },
         "MAKE_ADD_QUESTION : bad value for QUESTION_SB_BEHAVIOUR\n"},
        {"add question behaviour 4",
         [] {
             (void)make_add_question("p", "n", 1, 4, yes_no_none::YN_YES, true, true, "f", true);
         },
         "MAKE_ADD_QUESTION : bad value for QUESTION_SB_BEHAVIOUR\n"},
    };
    // Each case gets its own child, so the captured output holds the trace line of that one
    // refusal and nothing from its neighbours.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const auto r = run_leaving_no_cells(c.make);
        EXPECT_EQ(r.output, c.trace);
        EXPECT_EQ(r.exception, "DOLV_CONSTRUCTOR.DOLV_CONSTRUCTOR_ERROR");
    }
}

// These failures come from the range of a parameter or the length of a text, not from a check that
// traces, so they raise other exceptions than DOLV_CONSTRUCTOR_ERROR. Only the exception and the
// cell count matter here, so no child is needed.
TEST(Builders, OutOfRangeParametersLeaveNothing) {
    const auto cells_before = args::cellules_vivantes();
    const std::string too_long(351, 'x');
    EXPECT_THROW((void)make_zentoria_start_tool("EN", 1, 2, 3, -1, 5, 6, "t", "v", "n"),
                 predefined::CONSTRAINT_ERROR);
    // This builder writes the opposite of its last argument. INT_MAX still works and gives
    // -2147483647, but the opposite of INT_MIN would be 2147483648, which does not fit in 32 bits.
    EXPECT_THROW((void)make_creer_boite("b", 1, INT_MIN), predefined::CONSTRAINT_ERROR);
    // The text that is too long comes after several good arguments, so the cells already made for
    // those have to be freed when it fails.
    EXPECT_THROW((void)make_creer_dialogue(1, 2, 3, "a", "b", too_long, 4, 5, ""),
                 zt_strings::STRING_TOO_LONG);
    // Here the failing text is the very last argument, the case where the most cells would be left
    // behind.
    EXPECT_THROW((void)make_zentoria_start_tool("EN", 1, 2, 3, 4, 5, 6, "t", "v", too_long),
                 zt_strings::STRING_TOO_LONG);
    EXPECT_EQ(args::cellules_vivantes(), cells_before);
}

// The highlighted text's end position is checked when the builder reaches
// that argument: a text too long fails first, as its own failure, and the
// end position's trace line is not written.
TEST(Builders, HighlightedTextFailsOnTheFirstBadArgumentInWireOrder) {
    // One character over the limit, while long_text is exactly at it. The third case passes the
    // text check with 350 characters and so goes on to the end position, whose trace line must
    // then appear.
    const std::string too_long(351, 'x');
    const struct {
        const char* call;
        std::function<void()> make;
        const char* trace;
        const char* exception;
    } cases[] = {
        {"text too long, end -1", [&] { (void)make_txt_en_evidence(7, too_long, 4, -1); }, "",
         "ZT_STRINGS.INTERNAL_ZT_STRINGS.STRING_TOO_LONG"},
        {"text too long, end 9", [&] { (void)make_txt_en_evidence(7, too_long, 4, 9); }, "",
         "ZT_STRINGS.INTERNAL_ZT_STRINGS.STRING_TOO_LONG"},
        {"text of 350, end -1", [] { (void)make_txt_en_evidence(7, long_text, 0, -1); },
         "MAKE_TXT_EN_EVIDENCE : END_I argument is illegal\n",
         "DOLV_CONSTRUCTOR.DOLV_CONSTRUCTOR_ERROR"},
    };
    // With a text too long the expected trace is empty for an end of -1 just as for 9: the build
    // has already stopped and the end position is not looked at.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const auto r = run_leaving_no_cells(c.make);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.output, c.trace);
        EXPECT_EQ(r.exception, c.exception);
    }
}

TEST(Builders, MultiLineTextIsOneCommandPerLine) {
    using chv = glst_chaine_variables::internal_glst_chv;
    chv::liste lines;
    // Appending returns the list to use from then on, so the result must be assigned back. The
    // empty second line is there to show that it still gets a command of its own, written "0:",
    // and is not skipped.
    for (const char* l : {"first", "", "third, with (a) comma"})
        lines = chv::ajouter_queue(zt_strings::to_vstring(l), lines);
    // Puts the current element on the second line before the build, so that the check further down
    // can tell whether the builder moved it.
    lines = chv::nieme_element(lines, 2);
    dolv_program p = make_creer_texte_multi("text", 12, lines);
    // After the name and the 12 comes the line's number, counted from 1, so the receiver can put
    // the lines in order. The length counts the whole text, commas and parentheses included: 21
    // for the third line.
    const char* expected[] = {"CM(4:text,12,1,1,5:first)", "CM(4:text,12,2,1,0:)",
                              "CM(4:text,12,3,1,21:third, with (a) comma)"};
    // This one stops the test on a mismatch, because the loop below indexes an array of three
    // expected texts and a longer program would read past its end.
    ASSERT_EQ(program::taille_liste(p), 3);
    int k = 0;
    for (auto l = program::premier_element(p); !program::el_courant_est_vide(l);
         l = program::suivant(l))
        EXPECT_EQ(dolv_instruction_to_string_str(program::contenu(l)), expected[k++]);
    // The caller's list must come back with its position unchanged; a builder that walked the list
    // without restoring it would leave it elsewhere.
    EXPECT_EQ(chv::position_el_courant(lines), 2);
    glst_dolv_instructions::destroy_dolv_program(p);

    // No lines means no commands: the result is an empty program and not one command with an empty
    // text.
    dolv_program none = make_creer_texte_multi("text", 12, chv::empty_list);
    EXPECT_TRUE(program::est_vide(none));

    // A failure frees whatever was built.
    const auto cells_before = args::cellules_vivantes();
    // A program has its own cells besides those of the arguments, so the two counts are needed to
    // see that nothing is left of a build that failed.
    const auto program_cells_before = program::cellules_vivantes();
    EXPECT_THROW((void)make_creer_texte_multi(std::string(351, 'n'), 1, lines),
                 zt_strings::STRING_TOO_LONG);
    EXPECT_EQ(args::cellules_vivantes(), cells_before);
    EXPECT_EQ(program::cellules_vivantes(), program_cells_before);
    // The list stays with the caller: the builder only reads it, which is why it could be used for
    // a second build and is freed here.
    chv::erase_lst(lines);
}

// The value behind a name is not its wire code: YN_NO is 1 here but is written as 2 in an AQ
// command. Reading a name back ignores letter case and blanks around it, so " yn_yes " is
// accepted, but the YN_ prefix is required and "YES" alone is refused.
TEST(Builders, YesNoNoneImages) {
    EXPECT_EQ(image(yes_no_none::YN_NOT_SET), "YN_NOT_SET");
    EXPECT_EQ(static_cast<int>(yes_no_none::YN_NO), 1);
    EXPECT_EQ(to_yes_no_none(" yn_yes "), yes_no_none::YN_YES);
    EXPECT_THROW((void)to_yes_no_none("YES"), predefined::CONSTRAINT_ERROR);
}

}  // namespace

}  // namespace dolv_constructor_test
