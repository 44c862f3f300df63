// What a tool written against the environment's own units uses to talk
// about its session: where the cursor of a list of command messages stands,
// the name of the session's formalism, the two exceptions by which a
// service reports how it ended, and named constants for the positions of
// the environment's enumerations, so that tool code does not depend on them.
#pragma once

#include <cstdint>
#include <string>

#include "containers/zt_error.hpp"
#include "protocol/glst_dolv_instructions.hpp"
// ZT_PROCESSED_WITH_PROBLEM, which the scanners below raise.
#include "protocol/scan_failures.hpp"

namespace zt_api_environment_communication {

ZT_EXCEPTION(ZT_PROCESSED_WITH_WARNING,
             "ZT_API_ENVIRONMENT_COMMUNICATION.ZT_PROCESSED_WITH_WARNING");

// ---- trace categories -----------------------------------------------------------------

inline constexpr std::uint8_t kzt_trace_internal_error = 0;
inline constexpr std::uint8_t kzt_trace_internal_warning = 1;
inline constexpr std::uint8_t kzt_trace_main = 17;  // U_DEFAULT
// The positions kept for units of other programs.
inline constexpr std::uint8_t kzt_trace_query_tool_1 = 26;
inline constexpr std::uint8_t kzt_trace_query_tool_2 = 27;
inline constexpr std::uint8_t kzt_trace_query_tool_3 = 28;
inline constexpr std::uint8_t kzt_trace_query_tool_4 = 29;
inline constexpr std::uint8_t kzt_trace_code_generator_1 = 30;
inline constexpr std::uint8_t kzt_trace_code_generator_2 = 31;
inline constexpr std::uint8_t kzt_trace_code_generator_3 = 32;
inline constexpr std::uint8_t kzt_trace_code_generator_4 = 33;
inline constexpr std::uint8_t kzt_trace_code_generator_5 = 34;
inline constexpr std::uint8_t kzt_trace_tool_parser = 35;
inline constexpr std::uint8_t kzt_trace_administration_tool_1 = 36;
inline constexpr std::uint8_t kzt_trace_administration_tool_2 = 37;
inline constexpr std::uint8_t kzt_trace_administration_tool_3 = 38;
inline constexpr std::uint8_t kzt_trace_administration_tool_4 = 39;

// ---- command kinds, the channel kind, the sides ------------------------------------------

inline constexpr std::uint8_t kzt_cmsg_node_def = 9;        // CREATE_NODE
inline constexpr std::uint8_t kzt_cmsg_arc_def = 10;        // CREATE_ARC
inline constexpr std::uint8_t kzt_cmsg_stxt_def = 11;       // CREATE_TEXT
inline constexpr std::uint8_t kzt_cmsg_mtxt_def = 12;       // CREATE_MULTI_TEXT
inline constexpr std::uint8_t kzt_cmsg_box_def = 13;        // CREATE_BOX
inline constexpr std::uint8_t kzt_snd_dolv_file = 71;       // ZENTORIA_SEND_DOLV_FILE
inline constexpr std::uint8_t kzt_comm_stdout_channel = 2;  // COMM_STD_OUT
inline constexpr std::uint8_t kzt_client_side = 0;
inline constexpr std::uint8_t kzt_server_side = 1;

// ---- operations ----------------------------------------------------------------------------

// The current element has no predecessor (no successor).  On an empty list
// or a list without a current element, the list's own failures.
[[nodiscard]] bool zt_cmsg_lst_crt_el_is_first(const glst_dolv_instructions::dolv_program& l);
[[nodiscard]] bool zt_cmsg_lst_crt_el_is_last(const glst_dolv_instructions::dolv_program& l);

// The session formalism's id ("TRASH_FORMALISM" once the formalism was
// marked not good); before the global context is initialised,
// contexte_global::CONTEXTE_GLOBAL_NOT_INITIALIZED.
[[nodiscard]] std::string zt_get_session_formalism();

}  // namespace zt_api_environment_communication
