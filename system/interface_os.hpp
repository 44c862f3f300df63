// The operating-system interface of the environment's processes.
//
// Every system call goes through system/zt_encapsulation; this unit adds the
// traces (under U_INTERFACE_OS, failures under INTERNAL_ERROR), the
// exceptions, and the message frame shared by the editor's socket and the
// named pipes: a 4-byte length, most significant byte first (a 32-bit signed
// integer), then that many bytes of text, with no terminator.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "containers/zt_error.hpp"
#include "system/file_links.hpp"

namespace interface_os {

// Every failure of a socket operation.
ZT_EXCEPTION(OS_SOCKET_ERROR, "INTERFACE_OS.OS_SOCKET_ERROR");
// A failed system call of the named pipes, processes, commands and files.
ZT_EXCEPTION(PANIQUE_OS, "INTERFACE_OS.PANIQUE_OS");

// ---- TCP sockets and message framing ---------------------------------------
//
// A socket is its POSIX descriptor.  Sockets stay blocking; the waits that
// are bounded are the 200 ms readiness test, the rest of a begun frame and
// the sends on a socket bounded by bound_sends (below).  A process that writes on sockets or
// pipes ignores SIGPIPE (the setup operations below see to it), and socket
// writes are sent with MSG_NOSIGNAL besides, so writing to a peer that has
// gone ends in OS_SOCKET_ERROR, never in the death of the process.

// How long the rest of a frame may take once its first byte has come, on a
// socket or a named pipe (and the rest of a frame begun by a non-blocking
// pipe write): 60 s until set otherwise.  A peer that stops in the middle of
// a frame, or trickles it, is then taken as gone.  Waiting for the first
// byte of a frame is not bounded: an idle peer is normal.  A limit below
// 1 ms: CONSTRAINT_ERROR.
inline constexpr std::int32_t default_frame_time_limit_ms = 60000;
void set_frame_time_limit(std::int32_t milliseconds);
[[nodiscard]] std::int32_t get_frame_time_limit();

// How long a write on a socket whose sends are bounded (bound_sends) may
// make no progress (its peer takes not a byte: it has stopped reading, or
// its machine has gone): 60 s until set otherwise.  The limit runs from
// the peer's last progress, across the writes on the socket: the bytes it
// has acknowledged (the socket's send queue going down), or the queue found
// empty.  Bytes that the system only takes into the socket's buffer are no
// progress.  A blocking send waits a slice of an eighth of the limit (1 s
// at most) before the queue is looked at again, so a peer that takes
// nothing is let go within the limit and two slices (1.25 times it at
// most), and one that takes a little now and then never is.  Past it the peer is
// taken as gone ("WRITE_SOCKET : le correspondant ne prend plus rien
// depuis N ms, la connexion est perdue." under INTERNAL_ERROR, then
// OS_SOCKET_ERROR).  A limit below 1 ms: CONSTRAINT_ERROR.
inline constexpr std::int32_t default_send_time_limit_ms = 60000;
// The shortest limit an editor's connection is given (the front end's
// setting starts there): the last bytes of every answer wait for the
// editor's acknowledgement, which its system may delay (40 ms on Linux's
// loopback, 200 ms at most elsewhere) and which comes a round trip after
// the bytes left (over 1 s on a long path), or later still when a segment
// is lost and sent again (at a few round trips): a limit shorter than that
// lets go an editor that has taken everything.
inline constexpr std::int32_t shortest_send_time_limit_ms = 5000;
void set_send_time_limit(std::int32_t milliseconds);
[[nodiscard]] std::int32_t get_send_time_limit();
// Bounds the sends on the socket by the send time limit (an editor's
// connection), its peer's progress counted from now; a refusal of the
// system is only traced.  close_socket ends the bound.
void bound_sends(std::int32_t socket);
// True once a socket operation of this process has found its peer gone:
// a write past the send time limit, or a connection the system ended
// because its peer stopped answering (ETIMEDOUT: keepalive probes or sent
// data left unacknowledged).  Its callers write to it no more.
[[nodiscard]] bool socket_peer_gone() noexcept;

// The service and default port of the front end's listening socket.
inline constexpr std::string_view front_end_service = "zentoria";
inline constexpr std::int32_t front_end_default_port = 7001;

// The backlog of a listening socket unless its caller asks for another
// (the front end takes its own from a setting), and the largest one (the
// greater of SOMAXCONN and the system's cap).
inline constexpr std::int32_t default_listen_backlog = 1;
[[nodiscard]] std::int32_t max_listen_backlog() noexcept;
// The backlog the system allows, as servers take it: its cap
// (net.core.somaxconn), or SOMAXCONN where the cap cannot be read.
[[nodiscard]] std::int32_t system_listen_backlog() noexcept;

// Creates the listening socket: the port the services database lists for
// the service over "tcp", else the default port (after a four-line warning
// on standard output); any local address; the backlog given; SO_REUSEADDR,
// so a restarted front end binds at once while a second live listener on
// the same port is still refused.  A socket that cannot be created, bound
// or set listening (a backlog outside 1..max_listen_backlog() among them)
// raises OS_SOCKET_ERROR (the descriptor is closed first).
[[nodiscard]] std::int32_t get_service_port(std::string_view service_name, std::int32_t default_port,
                                            std::int32_t backlog = default_listen_backlog);
// get_service_port(front_end_service, front_end_default_port).
[[nodiscard]] std::int32_t get_service_port();

// The same on the given port (0: a free port chosen by the system), the
// services database left alone: a listening socket that callers name the
// port of themselves (a setting, a test on a free port).  A port outside
// 0..65535 cannot be bound (OS_SOCKET_ERROR).
[[nodiscard]] std::int32_t listen_on_port(std::string_view service_name, std::int32_t port,
                                          std::int32_t backlog = default_listen_backlog);
// The local port the socket is bound to; OS_SOCKET_ERROR when it cannot be
// had.
[[nodiscard]] std::int32_t get_socket_port(std::int32_t socket);

// Waits for and accepts one connection; the peer's address is not kept.
[[nodiscard]] std::int32_t accept_connexion(std::int32_t listening_socket);

// True when the socket can be read without waiting (data, or the end of
// the stream) within 200 ms.
[[nodiscard]] bool test_socket(std::int32_t socket);

// Reads exactly n bytes into S[0..n) through a 256-byte buffer (one read
// call per 256 bytes at most).  S shorter than n: OS_SOCKET_ERROR before
// anything is read.  At the end of the stream "--" is written back and the
// read goes on; after a few end-of-stream reads in a row the connection is
// taken as lost and OS_SOCKET_ERROR is raised.  The first byte is awaited
// without limit, unless frame_begun says that the bytes are the rest of a
// frame already begun (the text after its length); the rest must come
// within the frame time limit, else "READ_SOCKET : message incomplet apres
// le delai, la connexion est perdue." under INTERNAL_ERROR and
// OS_SOCKET_ERROR.
void read_socket(std::int32_t socket, std::int32_t n, std::string& S, bool frame_begun = false);

// A time of ZT_encapsulation_elapsed_ms by which a read must have ended,
// or none: then only the frame time limit bounds it.
inline constexpr std::int64_t no_deadline = -1;

// Reads one frame from the socket into S[0..N) and answers N; S.size() is
// the capacity.  The length is checked before anything is read into S or
// allocated: a negative one, which no frame has, means the connection is
// out of step for good ("READ_SOCKET : longueur de message negative, la
// connexion est perdue." under INTERNAL_ERROR, then OS_SOCKET_ERROR), and
// so does one above 16 MiB, text taken for a length after a frame whose
// own length was wrong ("READ_SOCKET : longueur de message de N octets,
// plus qu'aucune trame, la connexion est perdue."); one
// above S.size() is read off the connection in fixed chunks and then
// refused with CONSTRAINT_ERROR, so the next frame starts in step (S
// untouched; its first S.size() bytes go to refused_head when one is given,
// for the refusal to name the command).  The
// whole frame must come within the frame time limit from its first byte,
// and, given a deadline, by the deadline too, its first byte included
// (else the failure of a frame incomplete after the limit).
// Failures of the connection are those of read_socket.
[[nodiscard]] std::int32_t read_socket_frame(std::int32_t socket, std::string& S,
                                           std::string* refused_head = nullptr,
                                           std::int64_t deadline = no_deadline);
// True once read_socket_frame has refused a length in this process (a
// negative one, or one above 16 MiB): the peer is there and may still be written to, told why its
// connection ends (its OS_SOCKET_ERROR is no loss of the connection).
[[nodiscard]] bool socket_stream_out_of_step() noexcept;

// Whether a whole frame of at most `longest` bytes of text waits unread
// in the socket, its four bytes of length and its text: answers its
// length, or -1 (nothing yet, only part of one, a length no such frame
// has, or a socket that cannot be asked).  Nothing is taken from the
// socket, so that what waits there is still for its reader.
[[nodiscard]] std::int32_t whole_frame_waiting(std::int32_t socket, std::int32_t longest) noexcept;

// What wait_whole_frame saw.
enum class frame_arrival : std::uint8_t {
    WHOLE,      // a whole frame of at most `longest` bytes waits, unread
    NOT_SO,     // the end of the stream, a failure, or a length above
                // `longest`: for the reader to meet
    TIMED_OUT,  // not whole within the time given
};
// Waits, at most timeout_ms, until a whole frame of at most `longest`
// bytes waits unread in the socket; its reader has taken none of it yet.
// The wait wakes only when enough bytes have come (the socket's low mark,
// given back after), so a peer that sends its frame byte by byte costs a
// wake per piece, never a poll.  A failed wait: PANIQUE_OS.
[[nodiscard]] frame_arrival wait_whole_frame(std::int32_t socket, std::int32_t longest,
                                             std::int32_t timeout_ms);

// Writes the whole text, completing partial writes.  A frame is sent as one
// text (the length prefix and the message together) in one call.
void write_socket(std::int32_t socket, std::string_view text);

// Waits until the peer's system has acknowledged every byte written on
// the socket (its send queue found empty): what was written is then had by
// the peer, not merely handed to the connection.  The wait is bounded as
// the sends are (bound_sends): a peer that takes none of the bytes waiting
// for it for the send time limit is gone ("WAIT_SOCKET : le correspondant
// ne prend plus rien depuis N ms, la connexion est perdue."), and so is a
// connection that fails meanwhile (reset, timed out: "WAIT_SOCKET : the
// connection ended before its peer had all that was sent to it"); both
// raise OS_SOCKET_ERROR.  Nothing is read from the socket: a message of the
// peer waits for its reader.  A socket whose sends are not bounded, or
// whose queue the system cannot tell, is not waited for.
void wait_socket_acknowledged(std::int32_t socket);

// Optionally shuts the sending side down (its failure is only traced, under
// INTERNAL_ERROR; a peer that has reset the connection already is no
// failure, traced under U_INTERFACE_OS as "CLOSE_SOCKET : the peer had gone
// already, nothing to shut down"), then closes; a failed close raises
// OS_SOCKET_ERROR.
void close_socket(std::int32_t socket, bool shut_down_first);

// The integer's four bytes, most significant first, whatever the host.
[[nodiscard]] std::string conv_ent_32_ch(std::int32_t n);
// The first four characters read as a 32-bit signed integer, most
// significant byte first.  Fewer than four characters: CONSTRAINT_ERROR.
[[nodiscard]] std::int32_t conv_ch_int_32(std::string_view c);

// ---- named pipes ---------------------------------------------------------
//
// A channel between two of the environment's processes is a pair of named
// pipes, one per direction, each carrying frames.  Opening an end waits
// until the other process opens the other end.

enum class mode_tube : std::uint8_t { LECTURE, ECRITURE };

// "LECTURE" or "ECRITURE".
[[nodiscard]] std::string_view image(mode_tube m) noexcept;
// Case-insensitive, surrounding blanks ignored; other texts raise
// predefined::CONSTRAINT_ERROR.
[[nodiscard]] mode_tube to_mode_tube(std::string_view text);

// One end of a pipe, passed and returned by value.
struct desc_tube {
    std::int32_t fd = -1;            // -1 while the end is not open
    bool bloquant = false;           // True once the end has been opened
    mode_tube mode = mode_tube::LECTURE;
};

// Creates the pipe file, mode 0600 whatever the creation mask (the pipes
// carry a session's commands: no other local user may read or inject into
// them).  An existing name or a failed creation: PANIQUE_OS.
void create_tube(const file_links::file_link& name);

// Opens the pipe for reading (LECTURE) or writing (ECRITURE), waiting for the
// other end.  An end already open: STATUS_ERROR; a failed open: PANIQUE_OS.
// A path that names something other than a named pipe is not opened:
// "OPEN_TUBE : <path> is not a named pipe" under INTERNAL_ERROR, then
// PANIQUE_OS.
[[nodiscard]] desc_tube open_tube(const file_links::file_link& name, desc_tube end, mode_tube mode);

// The same, waiting at most timeout_ms (0 or more) for the other end: when
// it was not opened in that time the end comes back unopened (fd -1), with
// nothing left open, and the caller decides what that means.
[[nodiscard]] desc_tube open_tube(const file_links::file_link& name, desc_tube end, mode_tube mode,
                                  std::int32_t timeout_ms);

// How READ_TUBE and WRITE_TUBE show a frame's text in their traces: as it
// is until a masker is set.  The environment sets the one that hides the
// password of an editor's login, since a router passes the editor's
// commands on unchanged.  A null masker puts the default back; the frames
// themselves are never changed.
using trace_text_masker = std::string (*)(std::string_view text);
void set_trace_text_masker(trace_text_masker masker) noexcept;

// Writes one frame carrying the text, all of it (retrying partial writes
// and interruptions).  Not open: STATUS_ERROR; a reading end: MODE_ERROR; a
// failed write: PANIQUE_OS.  blocking False never waits on a full pipe for
// a frame not begun: nothing of it written, it fails at once ("WRITE_TUBE :
// probleme d'ecriture en envoyant la taille -1", PANIQUE_OS); a frame begun
// is completed as the reader makes room, within the frame time limit, else
// "WRITE_TUBE : trame incomplete apres le delai, le tube est perdu" and the
// failed write of the text.
void write_tube(const desc_tube& end, std::string_view text, bool blocking);

// Reads one frame into S[0..N) and answers N; S.size() is the capacity.
// blocking False: answers 0 at once when no frame has begun; blocking True
// waits for a frame without limit.  Once a frame has begun, in either mode,
// the rest must come within the frame time limit.  The writer gone (between
// frames in blocking mode, or in the middle of a frame in either mode), the
// rest of a frame not come in time ("READ_TUBE : trame incomplete apres le
// delai, le tube est perdu" first), or a negative length, which no frame
// has and after which the pipe is out of step for good ("READ_TUBE :
// longueur de trame negative, le tube est perdu" first): END_ERROR.  A frame longer than S is consumed
// from the pipe in fixed chunks (nothing of its size is allocated) and then
// refused with CONSTRAINT_ERROR, so the next read starts on the next frame
// (S untouched; its first S.size() bytes go to refused_head when one is
// given, for the refusal to name the command).
// Not open: STATUS_ERROR; a writing end: MODE_ERROR; a failed read:
// PANIQUE_OS.  The descriptor is blocking again whenever it returns.
[[nodiscard]] std::int32_t read_tube(const desc_tube& end, std::string& S, bool blocking,
                                   std::string* refused_head = nullptr);

// Closes the end and returns it with fd -1.  Not open: STATUS_ERROR; a
// failed close: PANIQUE_OS.
[[nodiscard]] desc_tube close_tube(desc_tube end);

// Removes the pipe file (directly, no shell command); a missing file is not
// an error.
void delete_tube(const file_links::file_link& name);

// Not open: STATUS_ERROR.
[[nodiscard]] bool is_tube_openned_read(const desc_tube& end);
[[nodiscard]] bool is_tube_openned_write(const desc_tube& end);
// The end, open for reading, has bloquant False.  Not open, or not open for
// reading: STATUS_ERROR.
[[nodiscard]] bool is_tube_currently_non_blocking(const desc_tube& end);

// Waits (timeout_ms < 0: without limit) until one of two descriptors (a
// socket, or the descriptor of a pipe end open for reading) can be read:
// data, or the writer gone.  A negative descriptor is not watched.  Answers
// 1 for the first, 2 for the second, 3 for both, 0 at the time-out (and at
// once when neither is watched).  A failed wait: PANIQUE_OS.
[[nodiscard]] std::int32_t wait_readable(std::int32_t first, std::int32_t second, std::int32_t timeout_ms);

// ---- character conversion --------------------------------------------------
//
// Mac OS Roman to ISO 8859-1, byte by byte through the table of
// zt_encapsulation::ZT_encapsulation_string_mac_to_iso.  The conversion
// stops at the first NUL of the text: what follows it comes back
// unconverted.  Nothing is traced.

// Converts the text in place.
void mac_str_to_iso_str(std::string& text) noexcept;
// The converted copy; the text itself is left as it is.
[[nodiscard]] std::string mac_str_to_iso_str(std::string_view text);

// ---- processes, shell commands, files and directories, mail ----
//
// Commands run in one of two ways.  executer_programme hands a whole command
// line to the shell, then pauses 1 s: that is its job (the environment runs
// its launch scripts with it), so any outside text a caller puts into the
// line goes in as shell_quote of it.  The file operations and the mail run
// their program directly instead, with an argument vector, "--" before the
// operands, "/dev/null" as its input, its output read through a pipe and no
// temporary file: no text ever reaches a shell, and a path beginning with
// "-" is never an option (nor, as "-", the standard input: such a path goes
// to the program as "./" followed by it).  Each such program is followed by a 1 s pause,
// like a shell command.  Every child gets SIGPIPE back at its default
// action before it runs a program.


// ---- the command table -------------------------------------------------------

enum class os_cmd : std::uint8_t {
    CMD_PWD,
    CMD_MV,
    CMD_CP,
    CMD_RM,
    CMD_GTAR,
    CMD_WC,
    CMD_COMPRESS,
    CMD_UNCOMPRESS,
    CMD_DU,
};

// "CMD_PWD" ... "CMD_DU".
[[nodiscard]] std::string_view image(os_cmd c) noexcept;
// Case-insensitive, surrounding blanks ignored; other texts raise
// predefined::CONSTRAINT_ERROR.
[[nodiscard]] os_cmd to_os_cmd(std::string_view text);

// The name of the operating system the build is for ("Linux").
[[nodiscard]] std::string get_os_name();
// The program of the command for that system, exactly as the table holds it:
// the entries of pwd, mv, cp, rm, tar and wc end in one blank ("/bin/rm "),
// the others do not.  "Linux" and "MacOSX" (case counts) have columns of
// their own; any other name gets the third one.
[[nodiscard]] std::string get_os_command(os_cmd c);
[[nodiscard]] std::string get_os_command(os_cmd c, std::string_view os_name);

// ---- shell commands ------------------------------------------------------------

// The text as one shell word, character for character: enclosed in single
// quotes, each single quote inside written as '\''.
[[nodiscard]] std::string shell_quote(std::string_view text);

// Runs the command line "path a1 a2 a3 a4" followed by "&" (background) or a
// blank, through the shell, then pauses 1 s; empty arguments keep their
// blanks and nothing is quoted here.  Traces the call and the line built
// ("chaine construite=\"...\"").  The exit status is not examined here
// (last_command_status keeps it for a caller that does).  The forms with
// fewer arguments pass the empty text for the others.
// How the shell of the last executer_programme ended: its exit status (128
// + the signal that ended it), -1 when no shell could be started (no
// process could be made); 0 before any.
[[nodiscard]] std::int32_t last_command_status() noexcept;
void executer_programme(const file_links::file_link& program, bool background);
void executer_programme(const file_links::file_link& program, const std::string& a1,
                        bool background);
void executer_programme(const file_links::file_link& program, const std::string& a1,
                        const std::string& a2, bool background);
void executer_programme(const file_links::file_link& program, const std::string& a1,
                        const std::string& a2, const std::string& a3, bool background);
void executer_programme(const file_links::file_link& program, const std::string& a1,
                        const std::string& a2, const std::string& a3, const std::string& a4,
                        bool background);

// ---- processes --------------------------------------------------------------------

// The child's id in the parent, 0 in the child, -1 when no process could be
// created.
[[nodiscard]] std::int32_t fork();
// Reaps every finished child without waiting for a running one; answers
// how many were reaped.
std::int32_t kill_zombies();

[[nodiscard]] std::int32_t get_pid();
// The process id in decimal digits ("4711").
[[nodiscard]] std::string sget_pid();
// The effective user id.
[[nodiscard]] std::int32_t get_id_user();
// The effective user id in decimal digits ("0" for root); no login name is
// looked up, and callers build per-user names from it.
[[nodiscard]] std::string get_name_user();

// The words of the command line, the program's name first (word 0), always
// as the program was started: the environment consumes its platform
// parameters by counting them and reading past them, never by changing these
// words.  arg_count counts word 0; arg_value of a position outside
// 0 .. arg_count - 1 is the empty text.  set_arguments stands in for the
// command line in tests, which cannot choose their own (reset with
// reset_processes_for_tests).
[[nodiscard]] std::int32_t arg_count();
[[nodiscard]] std::string arg_value(std::int32_t n);
void set_arguments(std::vector<std::string> words);

// The current directory.  When it cannot be had:
// "GET_CURRENT_DIRECTORY_PATH : Probleme durant l'execution de pwd" under
// INTERNAL_ERROR, then PANIQUE_OS.
[[nodiscard]] std::string get_current_directory_path();

// ---- files and directories --------------------------------------------------------

// Every permission for everybody (octal 777); the creation mask applies.
inline constexpr std::int32_t mode_tout_permis = 511;

// False only when nothing of that name exists; a path that exists but
// refuses access (a component that is not a directory, a directory that may
// not be searched) counts as existing, as does a directory.  Never waits,
// not even on a named pipe.
[[nodiscard]] bool existe(const file_links::file_link& file);

// Whether the path names a program that may be started, and why not:
// MISSING when nothing stands there (the reason "it does not exist"),
// NOT_RUNNABLE for a link that points nowhere, a directory, a named pipe or
// another file that is not a regular one, a regular file without any
// execute permission bit (the bits are looked at, so that the answer is the
// same for the super-user), or one this process may not execute.  Nothing
// is opened, so a named pipe is never waited on.
enum class runnable : std::uint8_t { YES, MISSING, NOT_RUNNABLE };
[[nodiscard]] runnable may_be_run(const std::string& path, std::string& why);

// Removes the file.  Missing: predefined::NAME_ERROR.  It may not be opened
// for writing (a directory, for instance) or the removal is refused:
// predefined::USE_ERROR, the file untouched.  The probe neither empties the
// file nor waits: a named pipe with no reader is removed at once.  A
// symbolic link is removed itself, dangling or not, and what it points to
// is neither probed nor touched.
void delete_file(const file_links::file_link& file);

// Creates the last directory of the path with exactly the permission bits
// of the mode, whatever the creation mask.
// Refused (existing, missing parent...): "MKDIR : mkdir returns-1" (the
// answer's decimal image follows the text directly) under INTERNAL_ERROR,
// then PANIQUE_OS.
void mkdir(const file_links::file_link& directory, std::int32_t mode);

// Makes the directory the process's current directory (a link holds no NUL
// character, see file_links).  A directory that cannot be entered:
// "CHANGE_DIRECTORY : cannot enter " with the path under INTERNAL_ERROR,
// then PANIQUE_OS.
void change_directory(const file_links::file_link& directory);

// The whole content of a regular file, read without waiting: a missing file
// raises predefined::NAME_ERROR, a path that names something else than a
// regular file (a named pipe, a directory) predefined::USE_ERROR, a failed
// read predefined::DEVICE_ERROR.  Nothing is traced.
[[nodiscard]] std::string read_whole_file(const file_links::file_link& file);
// The same file read a part at a time (at most 8 KB each), each part given
// to `take` until it answers false or the file ends; the same failures.
void read_file_parts(const file_links::file_link& file,
                     const std::function<bool(std::string_view)>& take);
// ---- the system's own text files, read whole with a bound ----------------------------
// The administration files, the catalogs and the description files are
// written whole by this system's writers: regular files, lines ended by a
// line feed alone, no byte-order mark, and never larger than a bound of
// their kind that no real file reaches.  What stands at such a name is
// looked at before it is opened (lstat, then stat: a named pipe is never
// opened, nothing is waited on), and a file is read no further than its
// bound, so that a huge or endless file costs no memory.

// The refusals of a text's content, for the readers that take a file a
// line at a time: the byte-order mark that begins a file ("\xEF\xBB\xBF",
// which no writer of this system writes) and a line ended by a carriage
// return (line numbers from 1).
inline constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
inline constexpr std::string_view byte_order_mark_fault =
    "begins with a byte-order mark, which no writer of this system writes";
[[nodiscard]] std::string carriage_return_fault(std::int64_t line);

// True when anything stands at the name, a link that points nowhere
// included (lstat): the name is taken, and nothing may be written over it.
[[nodiscard]] bool something_at(const file_links::file_link& file);

// Why the name cannot be read as such a file of at most `limit` bytes, in
// words that follow the path ("is a link that points nowhere", "is a loop
// of links", "is a directory, not a file", "is a named pipe, not a file",
// "is a device or a socket, not a file", "is larger than 1048576 bytes
// (3221225472 bytes), more than any such file holds"); "does not exist"
// when nothing stands at the name; the empty text when it can be read (a
// file it may not open is found out by the reading: "cannot be opened").
[[nodiscard]] std::string text_file_fault(const file_links::file_link& file, std::int64_t limit);
// The same; when it can be read, size is the file's size as looked at.
[[nodiscard]] std::string text_file_fault(const file_links::file_link& file, std::int64_t limit,
                                          std::int64_t& size);

// The whole file, as above.  Nothing at the name: predefined::NAME_ERROR,
// nothing traced (the caller says what no file means).  Otherwise a name
// that cannot be read, a file larger than the limit, one that begins with a
// byte-order mark ("begins with a byte-order mark, which no writer of this
// system writes") or whose lines end with a carriage return ("ends its
// line 3 with a carriage return: its lines end with a line feed alone") is
// refused: the line made of `reader`, " : the file ", the path, " " and
// the reason is traced under INTERNAL_ERROR, then predefined::USE_ERROR
// (predefined::DEVICE_ERROR for a read that failed) is raised.
[[nodiscard]] std::string read_text_file(const file_links::file_link& file, std::int64_t limit,
                                         std::string_view reader);

// True when the name is a regular file itself (no link), of this process's
// user, with exactly the permission bits of mode and exactly the content:
// what a rewrite of it with them would leave.  Any doubt answers false.
[[nodiscard]] bool file_holds(const file_links::file_link& file, std::string_view content,
                              std::int32_t mode);

// Replaces the file's whole content by the text, so that a reader or a crash
// finds the old content or the new one, never a part: the text goes into a
// new file beside it (the same directory, the name followed by ".new." and
// the process id), with exactly the permission bits of mode, is flushed to
// the disk and renamed over the file.  The new file is written without a
// name and named only once it is flushed, so that a process killed while it
// writes leaves nothing; where the file system cannot do that, it is
// created under its name, never through a link.  Every whole-file rewrite
// of the system goes through it.  On failure the new file is removed and
// the old one stays as it was; the line "REWRITE_FILE : " with the path,
// " : " and the reason is traced under INTERNAL_ERROR, then
// predefined::NAME_ERROR is raised when the directory does not exist,
// predefined::DEVICE_ERROR when writing or flushing failed,
// predefined::USE_ERROR otherwise.
void rewrite_file(const file_links::file_link& file, std::string_view content,
                  std::int32_t mode);
// The directory part of a path ("." for a bare name, "/" for a file at the
// root).
[[nodiscard]] std::string directory_of(const std::string& path);
// Removes the new files that rewrites of the file killed before their rename
// left beside it (its name, ".new." and digits), tracing "REWRITE_FILE : "
// with the path, " : ", the removed file's path and ", left by a rewrite
// that did not end, is removed" under INTERNAL_ERROR for each.  Only for a
// file that every writer rewrites under one lock, held by the caller: a
// rewrite in progress elsewhere would lose its new file.  A directory that
// cannot be listed is left as it is.
void remove_unfinished_rewrites(const file_links::file_link& file);
// The same for a file that writers rewrite without a common lock: only the
// new files whose process id names no living process are removed (a
// writer's own, and a living writer's, are left to it), with the same
// trace.
void remove_dead_writers_rewrites(const file_links::file_link& file);
// The channel files (named pipes, result files) that processes no longer
// alive left in the directory: names made of one of the bases, ".", the
// process id, "." and a key, both decimal.  A living process's files (the
// caller's own among them) are left; each removal is traced
// "REMOVE_DEAD_CHANNELS : " with the path, ", left by the process ", the id
// and " that has ended, is removed" under INTERNAL_ERROR.  A directory
// that cannot be listed is left as it is.
void remove_dead_processes_channels(const std::string& directory,
                                    std::span<const std::string_view> bases);

// The same rewrite, its text given in parts: each part goes into a buffer
// of rewrite_buffer_bytes that is written out whenever it is full, so that
// no copy of the whole text is made.  The new file is created when the
// buffer first fills, or at the commit, so a text that fits in the buffer
// fails exactly as with rewrite_file; a longer one may fail while it is
// given.  commit_rewrite writes what is left, flushes, closes and renames,
// as rewrite_file does, with the same traces and failures.  On any failure,
// and when the writer gives up (abandon_rewrite, also when its own work
// fails between the parts), the new file is removed and the old one stays as
// it was.
inline constexpr std::size_t rewrite_buffer_bytes = 16 * 1024;
struct file_rewrite {
    std::string path;
    std::string new_path;
    std::int32_t mode = 0;
    int descriptor = -1;  // the new file, once created
    bool unnamed = false;  // made without a name, named when committed
    std::string pending;  // the text not yet written
};
[[nodiscard]] file_rewrite begin_rewrite(const file_links::file_link& file, std::int32_t mode);
void rewrite_append(file_rewrite& rewrite, std::string_view text);
// rewrite_append for a writer that gathers its text in buffers of its own
// (parts of more than rewrite_buffer_bytes, then what is left): once the new
// file exists and nothing is pending, the text goes to the file at once
// instead of into the buffer; otherwise as rewrite_append.
void rewrite_append_gathered(file_rewrite& rewrite, std::string_view text);
void commit_rewrite(file_rewrite& rewrite);
void abandon_rewrite(file_rewrite& rewrite) noexcept;

// Copy (cp) or move (mv) one file.  A missing source is traced
// "COPY_BIN_FILE : <path> not found" (resp. MOVE_BIN_FILE) and nothing is
// run; a copy whose source is not a regular file, or whose destination (or,
// in a destination directory, the file of the source's name) is a named
// pipe or another special file, is traced "COPY_BIN_FILE : <that path> is
// not a regular file" and not run either (cp would wait for ever on a named
// pipe); a complaint of the program is traced "COPY_BIN_FILE : <its first
// line>"; in each case the caller is not told.  The program that cannot be
// started: the failure lines ("COPY_BIN_FILE : Probleme durant l'execution
// de cp", "from = ...", "to   = ..."; "MOVE_BIN_FILE : Probleme durant
// l'execution de mv") and PANIQUE_OS.
void copy_bin_file(const file_links::file_link& from,
                   const file_links::file_link& to);
void move_bin_file(const file_links::file_link& from,
                   const file_links::file_link& to);

// cp -r of a directory tree (a final "/" of the source is dropped).  Either
// side missing, or the copy failing: "COPY_DIRECTORY : Probleme durant
// l'execution de cp -r" and PANIQUE_OS.
void copy_directory(const file_links::file_link& from,
                    const file_links::file_link& to);
// rm -rf of a directory tree.  Missing, or the removal failing:
// "DELETE_DIRECTORY : Probleme durant l'execution de rm" and PANIQUE_OS.
void delete_directory(const file_links::file_link& directory);

// The leading digits of the line "du -s" writes for the file (the usage in
// du's block unit); empty when the line begins with something else.
// Missing file: predefined::NAME_ERROR; du writing nothing:
// predefined::END_ERROR.
[[nodiscard]] std::string get_file_size(const file_links::file_link& file);
// That text as a number; the empty text: predefined::CONSTRAINT_ERROR.
[[nodiscard]] std::int32_t get_file_size_integer(const file_links::file_link& file);
// The first word of the line "wc -l" writes for the file, as a number.
// Missing file: predefined::NAME_ERROR; anything but a regular file (a
// named pipe, a directory), which wc is not run on: predefined::USE_ERROR; wc writing nothing:
// predefined::END_ERROR; a word that is not a natural number:
// predefined::CONSTRAINT_ERROR.
[[nodiscard]] std::int32_t get_file_size_in_lines(const file_links::file_link& file);

// How the two lines above are read.  du: the digits at the start of the
// line ("8\tfile" gives "8"; a line that begins otherwise gives "").  wc:
// the first word after leading blanks (byte 32 only), up to the next blank,
// as a natural number ("      12 file" gives 12); no such word, or one that
// is not a natural number: predefined::CONSTRAINT_ERROR.
[[nodiscard]] std::string du_size_text(std::string_view line);
[[nodiscard]] std::int32_t wc_line_count(std::string_view line);

// ".gz" under "Linux", ".Z" under any other name.
[[nodiscard]] std::string get_compressed_extension();

// ---- mail ------------------------------------------------------------------------------

// The mail program, run as: program -s subject -- recipient, the mail's body
// on its standard input, its standard output thrown away.  The subject goes
// (and is traced) on one line: each carriage return or line feed in it is
// given as a blank, so that nothing of it can become a header line.  "/bin/mail" until
// set otherwise.
void set_mail_program(std::string path);
[[nodiscard]] std::string get_mail_program();

// Mails the file's content, waits for the mail program to end and then 5 s
// (its outcome is not examined), and deletes the file afterwards when asked
// (delete_file: a missing file ends in NAME_ERROR).  A file that cannot be
// read, or that is not a regular file, is not mailed.
void send_file(const std::string& recipient, const std::string& subject,
               const file_links::file_link& file, bool delete_afterwards);
// Mails the lines: line 1 always, each later one only when it is not empty.
void send_mail(const std::string& recipient, const std::string& subject,
               const std::array<std::string, 20>& lines);

// Test only: the pauses after a program run by the file operations above
// (1000 ms) and after a mail (5000 ms), so that tests that do not measure
// them need not pay them.
void set_pauses_for_tests(std::int64_t command_ms, std::int64_t mail_ms);
// Test only: the pause after each shell command of executer_programme (the
// shell call's own 1 s), in milliseconds, for the same reason.
void set_shell_pause_for_tests(std::int64_t milliseconds);
// Test only: the pause after a program run by the file operations above
// alone (the size of a directory at each answer's end, say).
void set_command_pause_for_tests(std::int64_t milliseconds);
// Test only: the pauses, the mail program and the command line back to
// their values at program start.
void reset_processes_for_tests();

}  // namespace interface_os
