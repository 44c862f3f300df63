// Three services of the environment interface for the administration side:
// asking the user for a version number and for the way a tool talks,
// through the display's dialogues, and sending a mail made of text lines.
// They stand apart from the interface's channels and transport because they
// build on the display, which itself sends through the transport.
#pragma once

#include <string_view>

#include "containers/glst_chaine_variables.hpp"
#include "containers/zt_strings.hpp"
#include "context/version_number_management.hpp"
#include "environment/interface_environnement.hpp"

namespace interface_environnement {

struct version_answer {
    bool cancelled = false;
    version_number_management::version_descriptor version{};
};

// Asks for one line (default "0.0.1", title "version") until it is a
// version other than 0.0.0 (catalogue message 207 with the text, resp. 206,
// shown as an error dialogue otherwise) or the user cancels: then
// (true, the version given).
[[nodiscard]] version_answer get_a_version(
    std::string_view question, const version_number_management::version_descriptor& version);

// The choice between catalogue messages 218 and 219 (title 220):
// COMM_STD_OUT, COMM_NAMMED_PIPE, or SOCKET when cancelled.
[[nodiscard]] comm_behaviour_type get_a_tool_communication_behaviour(std::string_view question);

// Mails the lines, from the list's current element to its end, each
// followed by a line end, to the address with the subject: the body is
// written to "mail_content.<pid>" of the temporary-data directory (mode
// 0600, replaced whole) and given on the standard input of the mail
// program, which is run directly with an argument vector (see
// interface_os::send_file), never through a shell.  An address beginning
// with "-" is refused: "SEND_MAIL : an address may not begin with '-'"
// under INTERNAL_ERROR and predefined::USE_ERROR, nothing written or run.
// Before init_environnement: INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED.
void send_mail(const zt_strings::vstring& address, const zt_strings::vstring& subject,
               const glst_chaine_variables::internal_glst_chv::liste& lines);

}  // namespace interface_environnement
