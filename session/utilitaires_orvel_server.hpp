// The front end's unit: its initialisation, the opening handshake with the
// editor, the administrator's message shown after it, the front end's
// failure report and the trace of a received sequence.  The process-wide
// proxy mode is in utilitaires_orvel_server_mode.hpp (it stands below the
// environment interface, which asks it).
//
// The handshake, on the freshly accepted socket:
//   editor    SC(user, password)
//   front end SC(catalogue message 62: version, host, system name)
//   editor    one sequence whose first command carries the editor's
//             protocol version as its argument 2
//   front end OC(2, 2)
// then the user's home directory is made.  The password is never traced
// nor echoed: received sequences are traced with it masked, and an
// argument of the login of the wrong kind is refused without the command's
// text.  An unknown user costs the same as a wrong password: the candidate
// is checked against a fixed dummy hash before USER_NOT_REGISTERED goes.
//
// Traces go under U_UTILITAIRES_ORVEL_SERVER, failures under INTERNAL_ERROR.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "containers/zt_error.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "session/utilitaires_orvel_server_mode.hpp"

namespace utilitaires_orvel_server {

// The user's workspace could not be made.
ZT_EXCEPTION(CANNOT_CREATE_WORKSPACE, "UTILITAIRES_ORVEL_SERVER.CANNOT_CREATE_WORKSPACE");
// A sequence of the login could not be written into the temporary-data
// directory, where every received sequence is parsed
// (temporary_data_refusal says why).
ZT_EXCEPTION(CANNOT_WRITE_TEMPORARY_DATA, "UTILITAIRES_ORVEL_SERVER.CANNOT_WRITE_TEMPORARY_DATA");
// The editor ended the connection while no session server was active.
ZT_EXCEPTION(END_OF_CONNECTION, "UTILITAIRES_ORVEL_SERVER.END_OF_CONNECTION");
// The front end cannot use its installation as the logins need it
// (init_orvel_server, installation_refusal).
ZT_EXCEPTION(CANNOT_USE_INSTALLATION, "UTILITAIRES_ORVEL_SERVER.CANNOT_USE_INSTALLATION");

// ---- settings -----------------------------------------------------------------------------

// How long a connection may take to log in: to send its SC, counted from
// its accept (the whole frame included), and then its protocol version.
// Past it the connection is taken as lost (interface_os::OS_SOCKET_ERROR
// after an INTERNAL_ERROR line).  60 s until set; not below 1 ms
// (CONSTRAINT_ERROR).
inline constexpr std::int32_t default_login_time_limit_ms = 60000;
void set_login_time_limit_ms(std::int32_t ms);
[[nodiscard]] std::int32_t get_login_time_limit_ms() noexcept;

// How many children (one per editor) the listening process keeps alive at
// once; a connection beyond it is closed at once.  256 until set; not below
// 1 (CONSTRAINT_ERROR).
inline constexpr std::int32_t default_max_children = 256;
void set_max_children(std::int32_t n);
[[nodiscard]] std::int32_t get_max_children() noexcept;

// The descriptor on which the handshake tells the listening process how
// far the editor's login has come (session/login_room): login_room::sc_in
// as soon as its login's frame is read (the connection is then never
// closed for a newcomer), then login_room::logged_in once its password is
// checked, and the descriptor is closed (the connection no longer counts
// as one still logging in).  A failed write changes nothing for the
// editor.  Negative (the default): none.
void set_login_report(std::int32_t fd) noexcept;

// When the connection was accepted (zt_encapsulation::
// ZT_encapsulation_elapsed_ms): the login time limit counts from then for
// the login's frame, whatever the editor sends before it.  Negative (the
// default): from the start of the handshake.
void set_accepted_at(std::int64_t elapsed_ms) noexcept;

// ---- start ------------------------------------------------------------------------------------

// The environment started as "Orvel_proxy", UI_PROXY, not standalone
// ("-version" and "-kit_name" answered there, ending with
// DONNEES_ENVIRONNEMENT.IT_WAS_FOR_VERSION_ONLY or
// INTERFACE_ENVIRONNEMENT.PROVIDE_KIT_NAME).  Then what every login needs
// of the installation, by this process's account: the users file
// readable (when there is one: a link that points nowhere is none to
// read), the temporary-data directory (made when missing) a directory it
// may write in.  Else CANNOT_USE_INSTALLATION, before the users file is
// read: installation_refusal() says why, naming the file, for the program
// to say on standard error (its trace, in the same installation, may not
// be writable either; the refusal is not traced).  Then the dummy hash of
// the unknown-user check is made, once, so that every child inherits it.
void init_orvel_server();

// Why init_orvel_server refused the installation, e.g. "cannot read the
// users file /srv/zentoria/GLOBAL_ADMIN_DATA/ZT_users (Permission
// denied)"; empty before a refusal.
[[nodiscard]] const std::string& installation_refusal() noexcept;

// ---- the handshake ----------------------------------------------------------------------------

// The handshake above; answers the connected user, also stored in the
// global context.  The login is the editor's first frame: one that is
// not an SC is a refused login, never skipped.  Raises
// gestion_utilisateurs::USER_NOT_REGISTERED and BAD_PASSWORD (nothing
// sent), DOLV_PARSER.ORVEL_END_OF_CONNEXION on an FC() in its place,
// UTILITAIRES_ORVEL_SERVER_ERROR on an opening that is not one SC
// ("OPEN_ORVEL_SESSION : Internal error, Orvel n'a pas envoye ce qu'il
// faut!", nothing sent; a frame longer than a message is first refused
// in the warning every such frame gets) or on an editor older than 3.0
// (big_problem with message 45), CANNOT_CREATE_WORKSPACE after OC, and
// CANNOT_WRITE_TEMPORARY_DATA (traced, nothing sent) when a sequence of
// the editor cannot be written into the temporary-data directory (no
// inode or no space left there, say).  The
// editor's version is read as a version number (string_to_version_
// descriptor): "3", "3.0.1" and "10.2" pass, "2.9" does not, and a text
// that is not a version is too old.
[[nodiscard]] gestion_utilisateurs::users open_orvel_session();

// Why the last CANNOT_WRITE_TEMPORARY_DATA: the temporary-data directory
// and the system's words, e.g. "/srv/zentoria/TMP_DATA (No space left on
// device)"; empty before one.
[[nodiscard]] const std::string& temporary_data_refusal() noexcept;

// The administrator's message for the connected user, when the mailbox
// holds one: one sequence of MO(1, banner), one MO(1) per line (a line too
// long for one MO(1) goes in pieces), MO(1, 52 "-"), MO(2, message 68); the
// mailbox is deleted once the sequence has gone.
void manage_log_message();

// ---- failures and traces ------------------------------------------------------------------------

// The trace text under INTERNAL_ERROR; the message to the editor as
// MO(2, message) and then MO(1, message), two single commands; then
// UTILITAIRES_ORVEL_SERVER_ERROR when raise_after.
void big_problem(std::string_view trace_text, std::string_view message, bool raise_after);

// The trace of a received sequence, as utilitaires_session_manager::aff_dolv
// but under U_UTILITAIRES_ORVEL_SERVER; passwords masked; the program's
// position stays.
void aff_dolv(const glst_dolv_instructions::dolv_program& program);

// Test only: the settings and the dummy hash of a fresh process.
void reset_for_tests();

}  // namespace utilitaires_orvel_server
