/*
 * Pins the header's plain numbers to the enumerations behind them, and answers where a command
 * list's cursor stands and which formalism the session has. The numbers are compared at compile
 * time, so a mismatch stops the build and nothing is checked at run time. The functions keep no
 * state here: the cursor belongs to the list passed in, and the formalism is asked of the global
 * context at each call.
 */
#include "environment/zt_api_environment_communication.hpp"

#include "context/contexte_global.hpp"
#include "environment/interface_environnement.hpp"
#include "registries/formalism_management.hpp"
#include "system/utilitaires_traces.hpp"

namespace zt_api_environment_communication {

namespace {

using glst_dolv_instructions::type_dolv_instruction;
using interface_environnement::comm_behaviour_type;
using interface_environnement::communication_side;
using utilitaires_traces::categorie_de_traces;

// constexpr lets the assertions below call it. The cast keeps eight bits, so an enumerator of
// value 259 would come out as 3 and could match a wrong constant.
template <class E>
constexpr std::uint8_t pos(E e) {
    return static_cast<std::uint8_t>(e);
}

// The constants are the positions they name.
static_assert(kzt_trace_internal_error == pos(categorie_de_traces::INTERNAL_ERROR));
static_assert(kzt_trace_internal_warning == pos(categorie_de_traces::INTERNAL_WARNING));
// An enumerator inserted ahead of U_DEFAULT would move it from 17 to 18 and fail here; the
// header's constant must then follow, and tools built with the old value be recompiled.
static_assert(kzt_trace_main == pos(categorie_de_traces::U_DEFAULT));
static_assert(kzt_trace_query_tool_1 == pos(categorie_de_traces::U_QUERY_TOOL_1));
static_assert(kzt_trace_query_tool_2 == pos(categorie_de_traces::U_QUERY_TOOL_2));
static_assert(kzt_trace_query_tool_3 == pos(categorie_de_traces::U_QUERY_TOOL_3));
static_assert(kzt_trace_query_tool_4 == pos(categorie_de_traces::U_QUERY_TOOL_4));
static_assert(kzt_trace_code_generator_1 == pos(categorie_de_traces::U_CODE_GENERATOR_1));
static_assert(kzt_trace_code_generator_2 == pos(categorie_de_traces::U_CODE_GENERATOR_2));
static_assert(kzt_trace_code_generator_3 == pos(categorie_de_traces::U_CODE_GENERATOR_3));
static_assert(kzt_trace_code_generator_4 == pos(categorie_de_traces::U_CODE_GENERATOR_4));
static_assert(kzt_trace_code_generator_5 == pos(categorie_de_traces::U_CODE_GENERATOR_5));
static_assert(kzt_trace_tool_parser == pos(categorie_de_traces::U_TOOL_PARSER));
static_assert(kzt_trace_administration_tool_1 == pos(categorie_de_traces::U_ADMINISTRATION_TOOL_1));
static_assert(kzt_trace_administration_tool_2 == pos(categorie_de_traces::U_ADMINISTRATION_TOOL_2));
static_assert(kzt_trace_administration_tool_3 == pos(categorie_de_traces::U_ADMINISTRATION_TOOL_3));
static_assert(kzt_trace_administration_tool_4 == pos(categorie_de_traces::U_ADMINISTRATION_TOOL_4));
static_assert(kzt_cmsg_node_def == pos(type_dolv_instruction::CREATE_NODE));
static_assert(kzt_cmsg_arc_def == pos(type_dolv_instruction::CREATE_ARC));
static_assert(kzt_cmsg_stxt_def == pos(type_dolv_instruction::CREATE_TEXT));
static_assert(kzt_cmsg_mtxt_def == pos(type_dolv_instruction::CREATE_MULTI_TEXT));
static_assert(kzt_cmsg_box_def == pos(type_dolv_instruction::CREATE_BOX));
static_assert(kzt_snd_dolv_file == pos(type_dolv_instruction::ZENTORIA_SEND_DOLV_FILE));
// Positions from different enumerations overlap: 1 is both INTERNAL_WARNING and SERVER. All the
// constants are std::uint8_t, so the compiler does not notice one used for another.
static_assert(kzt_comm_stdout_channel == pos(comm_behaviour_type::COMM_STD_OUT));
static_assert(kzt_client_side == pos(communication_side::CLIENT));
static_assert(kzt_server_side == pos(communication_side::SERVER));

using program = glst_dolv_instructions::internal_glst_dolv_instruction;

}  // namespace

bool zt_cmsg_lst_crt_el_is_first(const glst_dolv_instructions::dolv_program& l) {
    // A list of one element answers true here and in the test for the last.
    return !program::existe_predecesseur(l);
}

bool zt_cmsg_lst_crt_el_is_last(const glst_dolv_instructions::dolv_program& l) {
    return !program::existe_successeur(l);
}

std::string zt_get_session_formalism() {
    // The formalism is fetched anew, never cached, so a change in the context shows at the next
    // call.
    const formalism_management::formalism f = contexte_global::get_session_formalism();
    return zt_strings::to_string(formalism_management::get_formalism_id(f));
}

}  // namespace zt_api_environment_communication
