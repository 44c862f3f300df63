// The operating-system interface of the environment's processes.
//
// Every system call goes through system/zt_encapsulation; this unit adds the
// traces (under U_INTERFACE_OS, failures under INTERNAL_ERROR), the
// exceptions, and the message frame shared by the editor's socket and the
// named pipes: a 4-byte length, most significant byte first (a 32-bit signed
// integer), then that many bytes of text, with no terminator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "containers/zt_error.hpp"
#include "context/services_fichiers.hpp"

namespace interface_os {

// Every failure of a socket operation.
ZT_EXCEPTION(OS_SOCKET_ERROR, "INTERFACE_OS.OS_SOCKET_ERROR");
// A failed system call of the named pipes, processes, commands and files.
ZT_EXCEPTION(PANIQUE_OS, "INTERFACE_OS.PANIQUE_OS");

// ---- TCP sockets and message framing ---------------------------------------
//
// A socket is its POSIX descriptor.  Sockets stay blocking; the only bounded
// wait is the 200 ms readiness test.  A process that writes on sockets or
// pipes ignores SIGPIPE (the setup operations below see to it), so writing
// to a peer that has gone ends in OS_SOCKET_ERROR, never in the death of the
// process.

// The service and default port of the front end's listening socket.
inline constexpr std::string_view front_end_service = "zentoria";
inline constexpr std::int32_t front_end_default_port = 7001;

// Creates the listening socket: the port the services database lists for
// the service over "tcp", else the default port (after a four-line warning
// on standard output); any local address; backlog 1; SO_REUSEADDR, so a
// restarted front end binds at once while a second live listener on the
// same port is still refused.  A socket that cannot be created, bound or
// set listening raises OS_SOCKET_ERROR (the descriptor is closed first).
[[nodiscard]] std::int32_t get_service_port(std::string_view service_name, std::int32_t default_port);
// get_service_port(front_end_service, front_end_default_port).
[[nodiscard]] std::int32_t get_service_port();

// Waits for and accepts one connection; the peer's address is not kept.
[[nodiscard]] std::int32_t accept_connexion(std::int32_t listening_socket);

// True when the socket can be read without waiting (data, or the end of
// the stream) within 200 ms.
[[nodiscard]] bool test_socket(std::int32_t socket);

// Reads exactly n bytes into S[0..n) through a 256-byte buffer (one read
// call per 256 bytes at most).  S shorter than n: OS_SOCKET_ERROR before
// anything is read.  At the end of the stream "--" is written back and the
// read goes on; after a few end-of-stream reads in a row the connection is
// taken as lost and OS_SOCKET_ERROR is raised.
void read_socket(std::int32_t socket, std::int32_t n, std::string& S);

// Writes the whole text, completing partial writes.  A frame is sent as one
// text (the length prefix and the message together) in one call.
void write_socket(std::int32_t socket, std::string_view text);

// Optionally shuts the sending side down (its failure is only traced), then
// closes; a failed close raises OS_SOCKET_ERROR.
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

// Creates the pipe file, mode 0600 (the pipes carry a session's commands:
// no other local user may read or inject into them).  An existing name or a
// failed creation: PANIQUE_OS.
void create_tube(const services_fichiers::file_link& name);

// Opens the pipe for reading (LECTURE) or writing (ECRITURE), waiting for the
// other end.  An end already open: STATUS_ERROR; a failed open: PANIQUE_OS.
[[nodiscard]] desc_tube open_tube(const services_fichiers::file_link& name, desc_tube end, mode_tube mode);

// Writes one frame carrying the text, all of it (retrying partial writes
// and interruptions).  Not open: STATUS_ERROR; a reading end: MODE_ERROR; a
// failed write: PANIQUE_OS.
void write_tube(const desc_tube& end, std::string_view text, bool blocking);

// Reads one frame into S[0..N) and answers N; S.size() is the capacity.
// blocking False: answers 0 at once when no frame has begun; once a frame
// has begun it waits for the rest.  The writer gone (between frames in
// blocking mode, or in the middle of a frame in either mode): END_ERROR.
// A negative length: CONSTRAINT_ERROR.  A frame longer than S is consumed
// from the pipe in fixed chunks (nothing of its size is allocated) and then
// refused with CONSTRAINT_ERROR, so the next read starts on the next frame.
// Not open: STATUS_ERROR; a writing end: MODE_ERROR; a failed read:
// PANIQUE_OS.  The descriptor is blocking again whenever it returns.
[[nodiscard]] std::int32_t read_tube(const desc_tube& end, std::string& S, bool blocking);

// Closes the end and returns it with fd -1.  Not open: STATUS_ERROR; a
// failed close: PANIQUE_OS.
[[nodiscard]] desc_tube close_tube(desc_tube end);

// Removes the pipe file (directly, no shell command); a missing file is not
// an error.
void delete_tube(const services_fichiers::file_link& name);

// Not open: STATUS_ERROR.
[[nodiscard]] bool is_tube_openned_read(const desc_tube& end);
[[nodiscard]] bool is_tube_openned_write(const desc_tube& end);
// The end, open for reading, has bloquant False.  Not open, or not open for
// reading: STATUS_ERROR.
[[nodiscard]] bool is_tube_currently_non_blocking(const desc_tube& end);

// ---- processes, shell commands, files and directories, mail ----

}  // namespace interface_os
