// The per-user mailbox: a plain text file "ZT_usr_log_msg" in the user's
// home directory into which the environment, or an administrator, drops
// lines for the user; the front end shows them at the user's next
// connection and then removes the file.  Every line is one message line,
// exactly as the writer gave it (at most 350 characters); nothing is added.
//
// Several processes may write to one mailbox at once: each line is appended
// in one write on a descriptor opened with O_APPEND|O_CREAT, never through a
// symbolic link, so lines interleave whole and the first two writers of a
// new mailbox never empty each other's lines.  The reader first renames the
// mailbox to a name of its own beside it (".read." and its process id),
// then reads and deletes that file: a line appended meanwhile goes to a new
// mailbox, read at the next connection, instead of being deleted unread.
// A writer that opened the mailbox just before it was renamed is waited
// for: writers hold a shared lock (flock) while they write, the reader an
// exclusive one from the rename to the deletion, and a writer whose file
// was taken meanwhile opens the mailbox again.
//
// This unit shows its warnings through the display of the environment,
// which includes this unit and hands its warning in at start-up
// (current_display::install_hooks).
#pragma once

#include <string_view>

#include "containers/glst_chaine_variables.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"

namespace log_file_management {

ZT_EXCEPTION(READ_USR_LOG_MSG_ERROR, "LOG_FILE_MANAGEMENT.READ_USR_LOG_MSG_ERROR");
// Declared for writers; this unit reports a write failure as a warning.
ZT_EXCEPTION(WRITE_USR_LOG_MSG_ERROR, "LOG_FILE_MANAGEMENT.WRITE_USR_LOG_MSG_ERROR");
// A warning was to be shown before the display was installed.
ZT_EXCEPTION(WARNING_DISPLAY_NOT_INSTALLED, "LOG_FILE_MANAGEMENT.WARNING_DISPLAY_NOT_INSTALLED");

using chv = glst_chaine_variables::internal_glst_chv;

// Appends the lines, from the first, to the user's mailbox (made when
// missing, also for an empty list).  Any failure (an unknown user, a home
// that cannot be written) is traced "SEND_MESSAGE_TO_USER : Warning, cannot
// set message for <user>." under INTERNAL_ERROR and shown as the warning of
// catalogue message 47 with the user's name; no failure reaches the caller,
// and lines already written stay.  The one exception: no warning display
// installed (set_warning_display), "SEND_MESSAGE_TO_USER : Panique, no
// warning display is installed" under INTERNAL_ERROR and
// WARNING_DISPLAY_NOT_INSTALLED.
void send_message_to_user(const zt_strings::vstring& user, const chv::liste& lines);
// To every member of the group, in the order of its member list; an unknown
// group: gestion_groupes::GROUP_NOT_REGISTERED before anything is written.
void send_message_to_group(const zt_strings::vstring& group, const chv::liste& lines);
// To every registered user, in the registry's order.
void send_message_to_all(const chv::liste& lines);

// The connected user's mailbox exists.
[[nodiscard]] bool is_there_a_message_to_display();
// Every line of the connected user's mailbox, in file order, in a new list
// the caller frees; the mailbox is gone afterwards.  No mailbox (or
// something else than a regular file in its place): "GET_MESSAGE_TO_DISPLAY
// : The user log file is not here for <user>." under INTERNAL_ERROR and
// READ_USR_LOG_MSG_ERROR.  When the renamed mailbox cannot be read it is
// given its name back and the failure passes on.
[[nodiscard]] chv::liste get_message_to_display();

// How a warning is shown (current_display::put_warning), handed in at
// start-up; kept for the rest of the process, nullptr uninstalls.
using warning_display = void (*)(std::string_view text, bool dialog);
void set_warning_display(warning_display display) noexcept;

}  // namespace log_file_management
