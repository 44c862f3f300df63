// How the readers of received text, and the units below the environment,
// reach the user.
//
// The DOLV parser sends the editor warnings (MO(2, ...)) on the client side,
// the model store sends whole models to the editor there, and the scanners
// show their fatal error to the user; all go through the environment's
// interface and display, which stand above this folder.  The
// environment installs its two operations here when it starts; until then
// (and in a program that never starts it) a warning's wire text is written
// on standard output as "sending to CLIENT", a TAB and the text, as a process
// that talks to no editor does, and an error is written there as one line.
#pragma once

#include <string_view>

namespace parser_reports {

// Sends the wire text of a command to the client side.
using warning_sender = void (*)(std::string_view wire_text);
// Shows an error to the user (not as a dialogue, not fatal).
using error_shower = void (*)(std::string_view message);

// A null operation puts the default back.
void set_warning_sender(warning_sender send) noexcept;
void set_error_shower(error_shower show) noexcept;

// MO(2, text) (dolv_constructor::make_send_warning), sent on the client side.
void send_warning(std::string_view text);
// The wire text of a command, sent on the client side as it is.
void send_to_client(std::string_view wire_text);
void show_error(std::string_view message);

}  // namespace parser_reports
