// The multi-session router of the front end's unit utilitaires_orvel_server:
// in multi-session mode the front end's child stands between the editor's
// socket (the CLIENT side) and one session server "tarnhold" per session
// (the SERVER side: the active one; up to five others suspended).  Ordinary
// messages go through unchanged both ways; the router serves the special
// commands about sessions and the connection itself:
//
//   from the editor
//     OS(name, ...)       starts a session server (a pair of pipes in the
//                         temporary-data directory, "tarnhold" of the
//                         programs directory started in "."), waits for
//                         its "Activated", hands it the editor's OS and
//                         answers the editor OS(name); refused while a
//                         session is active (its server would be lost)
//     SS()                suspends the active server (five at most; with
//                         five, the active one is held for the RS of a
//                         switch, and any other command first refuses the
//                         suspension with warning and log line 5, the
//                         session active again and nothing ended; the OS
//                         of a seventh session is answered so alone)
//     RS(name)            makes that suspended server active; with one
//                         active, the two exchange places
//     FS(n)               ends the active session: FC() to its server for
//                         1, else the FS itself; its pipes released; FS()
//                         to the editor
//     MS(-2, name, date)  MS(date) to that session's server
//     QQ(-2, name)        QQ() to that session's server
//     FC()                with no active server: END_OF_CONNECTION
//   from the active server
//     ACK_SESS(name)      swallowed (the editor has had OS)
//     FATAL_PB(text)      the text to the editor as a warning and a log
//                         line, the connection closed, the child ended
//     SEND_DOLV_FILE(path, delete)
//                         the command file sent to the editor, when it is
//                         a regular file of the temporary-data directory,
//                         of the user's home or of the global workspace
//                         (deleted when asked, in the first two but the
//                         menu caches only); else refused with warning 338
//     FC()                the server has ended: KO(1, message 10, 2) and
//                         the connection closed; the router returns
//
// A message the active server refuses (its pipe has no reader: it ended
// while the message was on its way) is lost with it; what the server wrote
// before its end is relayed all the same, up to its FC(), and ends the
// connection as above.  Its pipe's end first, or no more of it within 2 s,
// is a server gone without a word: KO(1, message 10, 2) as well.
//
// Any other special command ends the child with
// UTILITAIRES_ORVEL_SERVER_ERROR after its INTERNAL_ERROR line.
//
// Traces go under U_UTILITAIRES_ORVEL_SERVER, failures under
// INTERNAL_ERROR.
#pragma once

namespace utilitaires_orvel_server {

// The router's loop.  It returns (False) once the active session server
// has ended the connection and the editor has been told; every other end
// leaves it by an exception: END_OF_CONNECTION (the editor's FC() with no
// active server; DOLV_PARSER.ORVEL_END_OF_CONNEXION while one is active),
// UTILITAIRES_ORVEL_SERVER_ERROR (a protocol error, a server's fatal
// problem, too many suspended sessions), and the failures of the
// environment.  The argument is not used.
bool manage_multi_session_connexion(bool unused);

// The editor is told the end of its connection (catalogue message 57 when
// asked, then the empty message) at most once per connection: the router
// and the front end's endings both close it on some paths.  Nothing is sent
// where no editor is.
void close_connexion_once(bool with_warning);
// Whether it was told already; marking it so, for an ending that tells the
// editor in its own way.
[[nodiscard]] bool is_connexion_closed() noexcept;
void set_connexion_closed() noexcept;

}  // namespace utilitaires_orvel_server
