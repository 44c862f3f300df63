// What orvel_proxy and tarnhold share of their start: the settings they
// read from the environment, and the message catalogue.
//
// Settings (a session server inherits the front end's environment, so one
// value serves the whole installation's run):
//   ZT_TRACE_CATEGORIES  "ALL", or trace category images separated by
//                        commas, enabled besides INTERNAL_ERROR
//   ZT_SHELL_PAUSE_MS    the pause after each launch of a program through
//                        the shell (1000); a setting for tests, which need
//                        not pay it
//   ZT_COMMAND_PAUSE_MS  the pause after each command the file operations
//                        run (1000; the size of the model's directory at
//                        each answer's end among them); for tests as well
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "containers/zt_error.hpp"

namespace program_start {

// A setting's value is refused.  The settings are read before the program
// writes anything, its trace included: the refusal is not traced, the
// program says it where the person who started it sees it.
ZT_EXCEPTION(BAD_SETTING, "PROGRAM_START.BAD_SETTING");

// Refuses a setting, or settings that do not go together, in the words
// given (which name them): BAD_SETTING.
[[noreturn]] void refuse(std::string_view text);

// What the last refusal said, naming the setting; empty before any
// refusal.
[[nodiscard]] const std::string& last_refusal() noexcept;

// The start of the server's libraries, the first thing after SIGPIPE is
// ignored: each library above another hands it what it asks of the upper
// one (utilitaires_session_manager::install_hooks).
void install_library_hooks() noexcept;

// A whole decimal number from lowest to highest in the environment
// variable, or the fallback when it is unset.
[[nodiscard]] std::int32_t setting(const char* name, std::int32_t fallback, std::int32_t lowest,
                                   std::int32_t highest);

// The longest wait a setting may ask for, in milliseconds: a day.
inline constexpr std::int32_t longest_wait_ms = 86400000;

// ZT_TRACE_CATEGORIES, ZT_SHELL_PAUSE_MS, ZT_COMMAND_PAUSE_MS, ZT_PIPE_OPEN_TIME_LIMIT_MS and
// ZT_ADMIN_LOCK_WAIT_MS, each checked and then applied, before the
// environment starts: its own start (the default groups file made under
// the administration lock, its traces) runs under them.
void apply_settings();

// The catalogue "frmwrk_msg." followed by the interface language's image,
// of the message files' category.
void load_message_catalogue();

}  // namespace program_start
