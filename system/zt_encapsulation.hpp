// The thin layer through which the system reaches the operating system.
//
// No function here raises or ends the process: each returns the system's
// own result and leaves the decision to its caller, which traces and
// raises.  Standard output and standard error are written directly with
// write(2), unbuffered, so that lines from every unit keep their order and
// nothing is pending when the process forks or runs a shell command.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <string_view>
#include <vector>

namespace zt_encapsulation {

// ---- byte streams ----------------------------------------------------------

// Writes all n bytes: one write(2) unless the system writes less (short
// writes and EINTR are retried), so on an append descriptor one call keeps
// the bytes together.  Answers n, or -1 when a write fails (errno is left
// as that write set it).
std::int64_t ZT_encapsulation_write_all(int fd, const char* buffer, std::size_t n) noexcept;

// The one writer of standard output and standard error of the process.
void ZT_encapsulation_stdout(std::string_view text) noexcept;
void ZT_encapsulation_stderr(std::string_view text) noexcept;

// read(2) of at most n bytes, retrying EINTR; reports nothing.  Answers the
// count read (0 at the end of the input), or -1 (errno left as read set it).
std::int64_t ZT_encapsulation_read_text(int fd, char* buffer, std::size_t n) noexcept;
// pread(2): the same at the offset, the descriptor's own offset unmoved.
std::int64_t ZT_encapsulation_read_text_at(int fd, char* buffer, std::size_t n,
                                           std::int64_t offset) noexcept;

// ---- the system calls of interface_os ---------------------------------------
//
// A function that fails reports it on standard error in the perror form
// ("<name>: <the system's message>") and answers the system call's own
// result; the caller decides what follows.  Descriptors, counts and process
// ids are 32-bit signed integers; paths and command lines are NUL-terminated.

// The integer whose bytes, most significant first, are c[0..3].
void ZT_encapsulation_4char_to_long(const char c[4], std::int32_t& n) noexcept;
// The four bytes of n, most significant first, whatever the host's order.
void ZT_encapsulation_long_to_4char(std::int32_t n, char c[4]) noexcept;
// (ZT_encapsulation_string_mac_to_iso is declared with its table, below.)
// The system error number.
[[nodiscard]] int ZT_encapsulation_errno() noexcept;
// Sets the system error number (to report a failure after other calls).
void ZT_encapsulation_set_errno(int e) noexcept;
// Waits at most 200 ms for the descriptor to become readable (data, or the
// end of the stream) and answers 1, else 0.  A descriptor that is not open
// writes "Cas ramasse miette, on a recu errno = <n>" and the report
// "ZT_encapsulation_tst_socket".  The error number is 0 whenever it answers 0.
void ZT_encapsulation_tst_socket(std::int32_t fd, std::int32_t& answer) noexcept;
// Reports the current error number with the prefix "Message from OS".
void ZT_encapsulation_perror() noexcept;
// Clears O_NONBLOCK, keeping the other status flags; status is 0.
void ZT_encapsulation_set_blocking(std::int32_t fd, std::int32_t& status) noexcept;
// Adds O_NONBLOCK to the status flags; status is 0.
void ZT_encapsulation_set_non_blocking(std::int32_t fd, std::int32_t& status) noexcept;
// Opens a named pipe read-only when mode is 1, write-only otherwise (the
// descriptor is not inherited across exec).  fd is negative on failure,
// reported as "ZT_encapsulation_open"; an open file that is not a named
// pipe is closed again and refused that way (EINVAL).
void ZT_encapsulation_open(const char* path, std::int32_t& fd, std::int32_t mode) noexcept;
// The same, waiting at most timeout_ms (0 or more) for the process at the
// other end: a one-shot real-time timer, repeating until the open returns,
// interrupts the waiting open; the signal's former action and any timer set
// before are put back.  fd is -2 when the other end was not opened in time
// (nothing reported, nothing left open).
void ZT_encapsulation_open_within(const char* path, std::int32_t& fd, std::int32_t mode,
                                  std::int32_t timeout_ms) noexcept;
// The C library's SOMAXCONN: the backlog a listening socket may always be
// asked for; the system's own cap, net.core.somaxconn, may lower it
// further without a word.
inline constexpr std::int32_t ZT_encapsulation_max_backlog = SOMAXCONN;
// The system's own cap on a listening socket's backlog, net.core.somaxconn
// of the process's network (Linux: /proc/sys/net/core/somaxconn); -1 where
// it cannot be read (nothing reported).
[[nodiscard]] std::int32_t ZT_encapsulation_system_backlog_cap() noexcept;
// The largest backlog a listening socket may be asked for: the greater of
// SOMAXCONN and the system's cap.
[[nodiscard]] std::int32_t ZT_encapsulation_largest_backlog() noexcept;
// Creates the listening TCP socket of the service: the port that the
// services database lists for name over "tcp", else default_port (after a
// four-line warning on standard error); any local address; SO_REUSEADDR;
// the backlog given (1 unless a caller asks for more; a value outside
// 1..ZT_encapsulation_largest_backlog() answers -5 at once, nothing opened).
// Answers the descriptor, or -3 (socket), -4 (bind) or -5 (listen), the
// descriptor being closed first; the explanations, as the listen failure,
// go to standard error: standard output is the program's, for what a
// script reads.
[[nodiscard]] std::int32_t ZT_encapsulation_creeService(const char* name, std::int32_t default_port,
                                                        std::int32_t backlog = 1) noexcept;
// The same on the port given (host order; 0: a free port the system
// chooses), the services database left alone; the explanations name the
// port ("Some processes must be using tcp port N"), not the service.  A
// port outside 0..65535 answers -4 at once.
[[nodiscard]] std::int32_t ZT_encapsulation_listen_on(std::int32_t port, const char* name,
                                                      std::int32_t backlog = 1) noexcept;
// The local port a socket is bound to (host order), -1 on failure.
[[nodiscard]] std::int32_t ZT_encapsulation_socket_port(std::int32_t fd) noexcept;
// The IPv4 address of a connected socket's peer (host order), -1 when it
// has none (reports nothing).
[[nodiscard]] std::int64_t ZT_encapsulation_peer_address(std::int32_t fd) noexcept;
// The bytes that wait unread in a socket (FIONREAD), or -1 (nothing
// reported).
[[nodiscard]] std::int32_t ZT_encapsulation_unread_bytes(std::int32_t fd) noexcept;
// Copies up to n of the bytes waiting in a socket into buffer and leaves
// them there (MSG_PEEK), without waiting: how many, 0 when none wait (or
// at the end of the stream), -1 on failure (nothing reported).
[[nodiscard]] std::int32_t ZT_encapsulation_peek(std::int32_t fd, char* buffer,
                                                 std::int32_t n) noexcept;
// From now on a wait for the socket to be readable ends only once n bytes
// wait in it, at its end or on its error (SO_RCVLOWAT; 1 is the system's
// own); answers 0, or -errno (nothing reported).
[[nodiscard]] int ZT_encapsulation_receive_low_mark(std::int32_t fd, std::int32_t n) noexcept;
// Takes what waits in a socket without waiting (MSG_DONTWAIT), at most n
// bytes: how many, 0 at the end of the stream, -1 with the error number
// EAGAIN when nothing waits, -1 on any other failure (nothing reported).
[[nodiscard]] std::int32_t ZT_encapsulation_read_now(std::int32_t fd, char* buffer, std::int32_t n) noexcept;
// A connected TCP socket's round trips as its system measures them
// (TCP_INFO): the smoothed round-trip time and the retransmission timeout
// (the wait before a segment is sent again, at least 200 ms on Linux), in
// milliseconds, rounded up; both -1 when the system cannot tell (nothing
// reported).
struct round_trips {
    std::int32_t rtt_ms = -1;
    std::int32_t rto_ms = -1;
};
[[nodiscard]] round_trips ZT_encapsulation_round_trips(std::int32_t fd) noexcept;
// Accepts one connection, sent without Nagle's delay (TCP_NODELAY); the new
// descriptor, or -1 ("ZT_encapsulation_accept"; quiet: nothing reported,
// for a caller that bounds how often it tells a failure).
[[nodiscard]] std::int32_t ZT_encapsulation_accept(std::int32_t fd, bool quiet = false) noexcept;
// Reaps every finished child without waiting; answers how many.
std::int32_t ZT_encapsulation_killzombies() noexcept;
// A named pipe of mode 0600 exactly (whatever the file-creation mask: the
// mode is set on the pipe once made); 0, or -1
// ("ZT_encapsulation_make_tube").  A pipe whose mode cannot be set is
// removed again.
[[nodiscard]] std::int32_t ZT_encapsulation_make_tube(const char* path) noexcept;
// 0, or -1 ("ZT_encapsulation_shutdown").  A connection its peer has
// reset already (ENOTCONN: nothing is left to shut down) answers -1
// unreported: a peer gone is no failure of the call.
[[nodiscard]] std::int32_t ZT_encapsulation_shutdown(std::int32_t fd, std::int32_t how) noexcept;
// 0, or -1 ("ZT_encapsulation_close").
[[nodiscard]] std::int32_t ZT_encapsulation_close(std::int32_t fd) noexcept;
// One write (retried when interrupted): the bytes written, or -1
// ("ZT_encapsulation_write").  A non-blocking descriptor that cannot take
// a byte now answers -1 with the error number EAGAIN and reports nothing.
[[nodiscard]] std::int32_t ZT_encapsulation_write(std::int32_t fd, const char* buffer, std::int32_t count) noexcept;
// The same on a socket: send(2) with MSG_NOSIGNAL, so that a connection
// whose peer has gone answers EPIPE without any SIGPIPE, whatever the
// process does with that signal.  A descriptor that is not a socket is
// written with write(2).  Reports as "ZT_encapsulation_write".
[[nodiscard]] std::int32_t ZT_encapsulation_send(std::int32_t fd, const char* buffer, std::int32_t count) noexcept;
// A blocking send on the socket waits at most timeout_ms for room
// (SO_SNDTIMEO): a send that could take no byte in that time answers -1
// with the error number EAGAIN and reports nothing; one that took some
// answers their count.  Answers 0, or -errno (nothing reported).
[[nodiscard]] int ZT_encapsulation_set_send_timeout(std::int32_t fd, std::int32_t timeout_ms) noexcept;
// A connected TCP socket's peer checked while the connection is idle:
// SO_KEEPALIVE, the first probe after idle_s seconds without traffic, then
// one every interval_s seconds, the connection ended (ETIMEDOUT) after
// count probes unanswered.  Answers 0, or -errno of the first option
// refused (nothing reported).
[[nodiscard]] int ZT_encapsulation_keep_alive(std::int32_t fd, std::int32_t idle_s,
                                              std::int32_t interval_s, std::int32_t count) noexcept;
// How long data sent on a connected TCP socket may stay unacknowledged
// before the connection is ended (ETIMEDOUT), TCP_USER_TIMEOUT; it also
// ends a connection whose keepalive probes go unanswered that long.
// Answers 0, or -errno (nothing reported): EINVAL below 0.
[[nodiscard]] int ZT_encapsulation_set_user_timeout(std::int32_t fd, std::int32_t timeout_ms) noexcept;
// What the socket holds of the bytes written on it that its peer has not
// taken yet (SIOCOUTQ): on TCP the bytes not acknowledged, the unsent ones
// included; on a local socket the memory of those not read.  0 once the
// peer has taken everything; -1 when the system cannot tell (nothing
// reported).
[[nodiscard]] std::int64_t ZT_encapsulation_send_queue(std::int32_t fd) noexcept;
// One read (retried when interrupted): the bytes read, 0 at the end of the
// stream, or -1 ("ZT_encapsulation_read_socket").
[[nodiscard]] std::int32_t ZT_encapsulation_read_socket(std::int32_t fd, char* buffer, std::int32_t count) noexcept;
// One read: the bytes read; 0 at the end of the stream and also when a
// non-blocking read would have to wait; -1 on any other failure
// ("ZT_encapsulation_read_tube").
[[nodiscard]] std::int32_t ZT_encapsulation_read_tube(std::int32_t fd, char* buffer, std::int32_t count) noexcept;
// Waits (timeout_ms < 0: without limit) until the descriptor can be read
// (or has hung up): 1, 0 at the time-out, -1 on failure
// ("ZT_encapsulation_wait_readable").
[[nodiscard]] std::int32_t ZT_encapsulation_wait_readable(std::int32_t fd, std::int32_t timeout_ms) noexcept;
// Waits (timeout_ms < 0: without limit) until one of two descriptors can be
// read (or has hung up); a negative descriptor is not watched.  Answers 1
// for the first, 2 for the second, 3 for both, 0 at the time-out (at once
// when neither is watched), -1 on failure
// ("ZT_encapsulation_wait_either_readable").
[[nodiscard]] std::int32_t ZT_encapsulation_wait_either_readable(std::int32_t first, std::int32_t second,
                                                                 std::int32_t timeout_ms) noexcept;
// One descriptor of a wait on several: the descriptor (negative: not
// watched) and, once the wait is over, whether it can be read (or has hung
// up).
struct watched_descriptor {
    std::int32_t fd = -1;
    bool readable = false;
};
// Waits (timeout_ms < 0: without limit) until one of the n descriptors can
// be read; answers how many can, 0 at the time-out, -1 on failure
// ("ZT_encapsulation_wait_any_readable"; a descriptor that is not open
// among them: EBADF).  Each one's readable is set.
[[nodiscard]] std::int32_t ZT_encapsulation_wait_any_readable(watched_descriptor* fds, std::size_t n,
                                                              std::int32_t timeout_ms) noexcept;
// The same for writing ("ZT_encapsulation_wait_writable").
[[nodiscard]] std::int32_t ZT_encapsulation_wait_writable(std::int32_t fd, std::int32_t timeout_ms) noexcept;
[[nodiscard]] std::int32_t ZT_encapsulation_geteuid() noexcept;
// ZT_encapsulation_make_directory (exactly the permission bits of mode,
// whatever the file-creation mask); 0, or -1 ("ZT_encapsulation_mkdir").
[[nodiscard]] std::int32_t ZT_encapsulation_mkdir(const char* path, std::int32_t mode) noexcept;
// chdir; 0, or -errno (nothing reported: the caller tells what failed).
[[nodiscard]] int ZT_encapsulation_chdir(const char* path) noexcept;
[[nodiscard]] std::int32_t ZT_encapsulation_getpid() noexcept;
// Whether a process of that id lives (kill(2) with no signal: one that
// exists, also one this process may not signal; an id of 0 or less, which
// would name a group, answers false).  An ended child that was not waited
// for still counts as living.
[[nodiscard]] bool ZT_encapsulation_process_alive(std::int32_t pid) noexcept;
// Ends the process of that id at once (SIGKILL): for a child the caller
// has not reaped yet, whose id cannot have gone to another process.  An id
// of 0 or less, which would name a group, answers -EINVAL; else 0, or
// -errno (nothing reported).
[[nodiscard]] int ZT_encapsulation_kill_child(std::int32_t pid) noexcept;
// The child's id to the parent, 0 to the child, -1 ("ZT_encapsulation_fork").
[[nodiscard]] std::int32_t ZT_encapsulation_fork() noexcept;
// The processes this account may hold at once (the soft RLIMIT_NPROC),
// -1 when it is unlimited or cannot be read.
[[nodiscard]] std::int64_t ZT_encapsulation_process_limit() noexcept;
// The descriptors this process may hold at once (the soft RLIMIT_NOFILE)
// and the most it may raise that to (the hard one); -1 for one that is
// unlimited or cannot be read.
struct descriptor_limits {
    std::int64_t soft = -1;
    std::int64_t hard = -1;
};
[[nodiscard]] descriptor_limits ZT_encapsulation_descriptor_limits() noexcept;
// The soft RLIMIT_NOFILE set to n (the hard one kept); 0 or -errno.
[[nodiscard]] int ZT_encapsulation_set_descriptor_limit(std::int64_t n) noexcept;
// Runs the command line with system(3) (the shell gets the default SIGPIPE
// action), then sleeps 1 second whatever the outcome; answers the status of
// system(3), a negative one being reported ("ZT_encapsulation_system").
[[nodiscard]] std::int32_t ZT_encapsulation_system(const char* command) noexcept;
// A status of ZT_encapsulation_system as a program's exit status: the
// code it ended with, 128 + the signal that ended it; -1 stays -1 (no
// shell could be started).
[[nodiscard]] std::int32_t ZT_encapsulation_exit_status(std::int32_t status) noexcept;
// Tests only: the pause after ZT_encapsulation_system, in milliseconds (a
// negative value gives back the 1 s of the program's start), so that tests
// that do not measure it need not pay it.
void ZT_encapsulation_set_system_pause_ms_for_tests(std::int64_t milliseconds) noexcept;
// Writes the name of the operating system the program is built for
// ("Linux" here) and a NUL into a buffer of at least 7 bytes.
void ZT_encapsulation_get_system_name(char* buffer) noexcept;
// Tests only: makes ZT_encapsulation_get_system_name answer name (at most
// 6 characters are kept) instead; nullptr goes back to the build's name.
void ZT_encapsulation_set_system_name_for_tests(const char* name) noexcept;
// Tests only: the socket type ZT_encapsulation_creeService asks for
// (SOCK_STREAM normally); a datagram socket makes its listen fail for real.
void ZT_encapsulation_set_service_socket_type_for_tests(int type) noexcept;

// ---- SIGPIPE -----------------------------------------------------------------
//
// A write on a connection or pipe whose reader has gone must fail with
// EPIPE rather than end the process: every program of the environment,
// the test programs included, calls ZT_encapsulation_ignore_sigpipe as the
// first line of its main (the socket and pipe set-up calls above make sure
// of it too).  An ignored signal stays ignored across exec, so a child
// restores the default action just before it executes a program.

// Ignores SIGPIPE in this process (idempotent): the first call of a main.
void ZT_encapsulation_ignore_sigpipe() noexcept;
// Restores the default action of SIGPIPE (in a child, before exec).
void ZT_encapsulation_default_sigpipe() noexcept;

// ---- files -------------------------------------------------------------------
//
// Calls of the output files, the trace facility, the text readers, the path
// builder and the files-and-directories operations.  None of them reports
// unless it says so; each answers as it says.
//
// Every file and directory these calls create gets exactly the mode they
// name, whatever the file-creation mask of the process (the mask is never
// changed: the programs a process starts inherit it as it was).  Where a
// caller names no mode, the mode is the service account's own.

// The mode of a file created without a mode of its own: the traces, the
// output files, the mailbox, the named pipes.
inline constexpr int ZT_encapsulation_private_file_mode = 0600;
// The mode of a directory created without a mode of its own.
inline constexpr int ZT_encapsulation_private_directory_mode = 0700;

// How ZT_encapsulation_file_open opens a file for writing.
enum class file_open_mode : std::uint8_t {
    APPEND_EXISTING,   // at its end; the file must exist
    APPEND_OR_CREATE,  // at its end, creating it (mode 0600) when missing
    CREATE_TRUNCATE,   // created (mode 0600), or emptied when it exists
    REWRITE_EXISTING,  // emptied; the file must exist
};

// open(2) for writing; answers the descriptor, or -errno.  Every mode
// opens only a regular file: a symbolic link in its place is not followed
// (-ELOOP), a named pipe is not waited on, and any file that is not a
// regular one is refused (-EINVAL).  A file this call creates gets mode
// 0600 exactly; an existing one keeps its mode.
int ZT_encapsulation_file_open(const char* path, file_open_mode mode) noexcept;

// Opens an existing regular file read-only (never creates it, never makes
// a terminal the controlling one).  Anything else is refused at once,
// without waiting for a writer or a device: the open itself does not block
// (a named pipe without a writer opens at once), and the kind is then
// checked on the open descriptor, which is closed again.  Answers the
// descriptor, blocking again, or -1 (errno set; EISDIR for a directory,
// EINVAL for another kind that is not a regular file).  When size is given
// it receives the file's size in bytes.
int ZT_encapsulation_open_read(const char* path, std::int64_t* size = nullptr) noexcept;

// close(2); answers 0, or -1 (errno set).
int ZT_encapsulation_close_quiet(int fd) noexcept;

// unlink(2); answers 0, or -errno.
int ZT_encapsulation_file_delete(const char* path) noexcept;

// Answers true when the path names an existing file (of any kind; a link
// counts, whatever it points to).
bool ZT_encapsulation_path_exists(const char* path) noexcept;

// stat(2) of the path, links followed.  Answers 0, or the error number.
int ZT_encapsulation_stat_error(const char* path) noexcept;

// What a path names: stat(2), links followed, or lstat(2) when
// follow_links is false (then a link is SYMBOLIC_LINK whatever it points
// to, dangling or not).  NONE when the call fails (nothing of that name, or
// no access to it).
enum class path_kind : std::uint8_t { NONE, REGULAR, DIRECTORY, FIFO, SYMBOLIC_LINK, OTHER };
[[nodiscard]] path_kind ZT_encapsulation_path_kind(const char* path, bool follow_links) noexcept;
// What an open descriptor is (fstat(2)); NONE when the call fails.
[[nodiscard]] path_kind ZT_encapsulation_descriptor_kind(int fd) noexcept;
// True when the calling process may execute the path (access(2), X_OK).
[[nodiscard]] bool ZT_encapsulation_may_execute(const char* path) noexcept;
// Whether the process, by its effective ids, may make and remove files in
// the directory (faccessat(2), W_OK and X_OK, AT_EACCESS).  Answers 0, or
// the error number.
[[nodiscard]] int ZT_encapsulation_may_write_in(const char* directory) noexcept;

// What stat(2) (links followed) or lstat(2) tells of a path: its kind, its
// owner, its permission bits and the time of its last change to the
// nanosecond.
struct file_status {
    path_kind kind = path_kind::NONE;
    std::int32_t owner = -1;
    std::int32_t permissions = 0;  // the low 12 bits of the mode
    std::int64_t changed_seconds = 0;
    std::int32_t changed_nanoseconds = 0;
    std::int64_t size = 0;  // bytes, as st_size gives them (a sparse file's whole length)
    // Which file it is, and when its status last changed (a rename, a
    // change of mode or of content: st_ctim).
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t status_changed_seconds = 0;
    std::int32_t status_changed_nanoseconds = 0;
};
// Answers 0 and fills status, or the error number (status left as it was).
[[nodiscard]] int ZT_encapsulation_file_status(const char* path, bool follow_links,
                                               file_status& status) noexcept;
// The same of an open descriptor (fstat(2)).
[[nodiscard]] int ZT_encapsulation_descriptor_status(int fd, file_status& status) noexcept;

// Opens the path for writing and closes it at once, without creating,
// emptying or waiting (O_NONBLOCK: a named pipe with no reader answers
// ENXIO instead of blocking).  Answers 0, or the error number.
int ZT_encapsulation_probe_write(const char* path) noexcept;

// A temporary file with no name: created in "/tmp" with a name nobody can
// guess (mkstemp) and unlinked at once, open for reading and writing.
// Answers the descriptor, or -1 (reports "ZT_encapsulation_anonymous_file").
int ZT_encapsulation_anonymous_file() noexcept;

// Moves the descriptor's offset back to the start.  Answers 0, or -1.
int ZT_encapsulation_rewind(int fd) noexcept;

// The current directory, whatever its length.  Answers 0, or -1 (errno
// set).
int ZT_encapsulation_getcwd(std::string& out) noexcept;

// ---- whole-file replacement --------------------------------------------------
//
// The calls with which a file is replaced whole without a moment where it is
// half written: a new file is written beside it, flushed to the disk, and
// renamed over it.

// Creates a new file for writing with exactly the permission bits of mode
// (the creation mask does not apply): never an existing name, never through
// a symbolic link.  Answers the descriptor, or -errno.
int ZT_encapsulation_create_new(const char* path, int mode) noexcept;

// ZT_encapsulation_open_read answering -errno on a failure (-EINVAL for a
// named pipe or a device, -EISDIR for a directory).
int ZT_encapsulation_open_regular_read(const char* path) noexcept;

// fsync(2); answers 0, or -errno.
int ZT_encapsulation_fsync(int fd) noexcept;

// rename(2): to is replaced in one step.  Answers 0, or -errno.
int ZT_encapsulation_rename(const char* from, const char* to) noexcept;

// flock(2): a shared or an exclusive lock on the open file, waited for
// (interruptions retried); it goes with the descriptor's close.  Answers 0,
// or -errno.
int ZT_encapsulation_lock_file(int fd, bool exclusive) noexcept;

// True when the path (a link not followed) names the very file open on the
// descriptor: a file renamed or removed since it was opened answers false.
bool ZT_encapsulation_same_file(int fd, const char* path) noexcept;

// Flushes the directory's entries (a rename inside it) to the disk.
// Answers 0, or -errno.
int ZT_encapsulation_sync_directory(const char* path) noexcept;

// A new regular file without a name in the directory (O_TMPFILE), open for
// writing, with exactly the permission bits of mode: what is written there
// goes away with the process unless it is linked in.  Answers the
// descriptor, or -errno (-EOPNOTSUPP, -EISDIR or -EINVAL where the system or
// the file system cannot make one).
int ZT_encapsulation_create_unnamed(const char* directory, int mode) noexcept;

// Gives the file made by ZT_encapsulation_create_unnamed the name path
// (linkat; never over an existing name: -EEXIST).  Answers 0, or -errno.
int ZT_encapsulation_link_unnamed(int fd, const char* path) noexcept;

// The names of the directory's entries but "." and "..", in the directory's
// order.  Answers 0, or -errno.
int ZT_encapsulation_directory_names(const char* path, std::vector<std::string>& names) noexcept;

// ---- record locks ----------------------------------------------------------------
//
// A POSIX record lock (fcntl) on a whole file: it belongs to the process,
// is not inherited by a child, and the system lets it go when the process
// ends in any way, killed included (on NFS too, through its lock manager).
// Closing any descriptor of the file in the process lets it go as well.

// Takes the write lock without waiting (the descriptor open for writing).
// Answers 0, -EAGAIN when another process holds a lock on the file, or
// another -errno (-ENOLCK where the file system keeps no record locks).
int ZT_encapsulation_try_lock_record(int fd) noexcept;

// ---- directories with exact modes ---------------------------------------------

// Makes the directory with exactly the permission bits of mode (the
// creation mask does not apply), without a report.  Answers 0, or -errno
// (-EEXIST when something is at the path already).
int ZT_encapsulation_make_directory(const char* path, int mode) noexcept;

// Gives the directory exactly the permission bits of mode.  The path is
// not followed through a final symbolic link: a link, or anything but a
// directory, is left alone (-ENOTDIR or -ELOOP).  Answers 0, or -errno.
int ZT_encapsulation_set_directory_mode(const char* path, int mode) noexcept;

// Whether the directory holds no entry but "." and "..": 1 when empty, 0
// when not, or -errno (a final symbolic link is not followed: -ENOTDIR or
// -ELOOP).
int ZT_encapsulation_directory_is_empty(const char* path) noexcept;

// The system's text for an error number (strerror), for a message.
[[nodiscard]] std::string ZT_encapsulation_error_text(int error_number);

// ---- the clock ------------------------------------------------------------------

// The calendar time: whole seconds since the epoch and the nanoseconds of
// the current second (0 to 999999999).
void ZT_encapsulation_clock_now(std::int64_t& seconds, std::int32_t& nanoseconds) noexcept;
// Milliseconds on a clock that only goes forward (not the calendar, which
// may be set back): what bounded waits measure their time with.
[[nodiscard]] std::int64_t ZT_encapsulation_elapsed_ms() noexcept;
// The local date and time of an instant given in seconds since the epoch:
// year, month (1 to 12), day (1 to 31), hour, minute, second.  Answers 0,
// or -1 when the instant cannot be split.
int ZT_encapsulation_local_time(std::int64_t seconds, std::int32_t fields[6]) noexcept;

// ---- programs started without a shell ----------------------------------------
//
// Programs started without a shell, their pipes and their end.

// Passed in place of a descriptor to ZT_encapsulation_spawn: "/dev/null".
inline constexpr int ZT_encapsulation_dev_null = -1;

// Starts the program at path with the argument vector argv (argv[0] first,
// ended by a null pointer), without a shell.  In the child, SIGPIPE is put
// back to its default action, in_fd, out_fd and err_fd become its standard
// input, output and error (ZT_encapsulation_dev_null for "/dev/null"), and
// the program is executed; when it cannot be, the child writes
// "<path>: cannot be executed" on its standard error and ends with status
// 127.  Answers the child's id, or -1 (reports "ZT_encapsulation_spawn")
// when no child could be created.
int ZT_encapsulation_spawn(const char* path, const char* const argv[], int in_fd, int out_fd,
                           int err_fd) noexcept;

// Replaces the calling process by the program at path with the argument
// vector argv (argv[0] first, ended by a null pointer): its standard input
// becomes "/dev/null", SIGPIPE goes back to its default action, its
// standard output and error stay.  Returns only when the program cannot be
// executed: -errno, with SIGPIPE ignored again (the standard input stays
// "/dev/null").
int ZT_encapsulation_exec_in_place(const char* path, const char* const argv[]) noexcept;

// Waits for the child to end.  Answers its exit status (0 to 255), 128 plus
// the signal's number when a signal ended it, or -1 (reports
// "ZT_encapsulation_wait_child") when it cannot be waited for.
int ZT_encapsulation_wait_child(int pid) noexcept;

// pipe(2), both ends close-on-exec.  Answers 0, or -1 (reports
// "ZT_encapsulation_pipe").
int ZT_encapsulation_pipe(int fds[2]) noexcept;

// Reads the descriptor to its end: the bytes before the first line end, at
// most max of them, go into line; the rest is read and dropped, so a writer
// never waits on a full pipe.  Answers the number of bytes read in all (0:
// nothing at all), or -1 when a read fails.
std::int64_t ZT_encapsulation_read_first_line(int fd, std::string& line, std::size_t max) noexcept;

// Sleeps the given number of milliseconds (0 or less: returns at once),
// resuming after signals.
void ZT_encapsulation_sleep_ms(std::int64_t milliseconds) noexcept;

// ---- character conversion -------------------------------------------------------

// The Mac OS Roman to ISO 8859-1 table of the standard output gate.
extern const unsigned char ZT_encapsulation_mac_to_iso_table[256];

// Replaces every byte before the first NUL of s by its entry in the table;
// the NUL and what follows it are left as they are.
void ZT_encapsulation_string_mac_to_iso(char* s) noexcept;

// ---- the tools a session starts ------------------------------------------------

// Makes the calling process the reaper of its orphaned descendants
// (prctl PR_SET_CHILD_SUBREAPER on Linux): a tool started in the background
// by a shell that has ended becomes its child, so that its end can be seen.
// Answers 0, or -errno (-ENOSYS where the system has no such thing).
int ZT_encapsulation_become_subreaper() noexcept;
// Makes the calling process end with its parent: it is killed (SIGKILL)
// when the parent it had at its fork ends, whatever way the parent ends
// (prctl PR_SET_PDEATHSIG on Linux; kept across exec).  For a helper
// process forked to serve its parent, which has nothing to do once the
// parent is gone.  parent is the id the caller had before its fork, so
// that a parent already gone before the call is seen: -ESRCH then.
// Answers 0, or -errno (-ENOSYS where the system has no such thing).
int ZT_encapsulation_end_with_parent(std::int32_t parent) noexcept;
// The ids of the calling process's children, ended ones not yet reaped
// among them (Linux: the "children" files of its threads in /proc);
// false, with nothing in ids, where they cannot be read.
[[nodiscard]] bool ZT_encapsulation_child_ids(std::vector<std::int32_t>& ids) noexcept;
// Reaps one finished child without waiting: its id, 0 when children remain
// and none has ended, -1 when the process has no child at all.
int ZT_encapsulation_reap_one() noexcept;
// Watches this process's children: SIGCHLD is held back (the signal mask)
// and queued on a descriptor that becomes readable once a child has ended,
// so that a wait on it beside other descriptors wakes at a child's end
// instead of polling.  Answers the descriptor, or -errno with nothing
// changed (-EBUSY while a watch is open).  A child started while the watch
// is open would inherit the held-back signal: end the watch first.
int ZT_encapsulation_begin_child_watch() noexcept;
// Empties the watch's queue without waiting: whether a child's end was in
// it.  The ended children stay to be reaped.
bool ZT_encapsulation_child_watch_fired(int watch) noexcept;
// Closes the descriptor and puts the signal mask back as it was before the
// watch; a negative descriptor is no watch and changes nothing.
void ZT_encapsulation_end_child_watch(int watch) noexcept;
// The absolute path with no link, "." or ".." (realpath); false when the
// path does not name an existing file.
bool ZT_encapsulation_real_path(const char* path, std::string& out) noexcept;

// ---- working areas given back whole ------------------------------------------
//
// A zeroed area of its own pages (an anonymous private mapping), for a
// large working area used a moment (a password hash's): once unmapped, its
// pages go back to the system, where a freed heap block would keep them in
// the process (and, in a forked child, copy the parent's pages it lands
// on).  Answers nullptr when the system refuses.
void* ZT_encapsulation_map_area(std::size_t bytes) noexcept;
// Unmaps an area of ZT_encapsulation_map_area of that size; nullptr is no area.
void ZT_encapsulation_unmap_area(void* area, std::size_t bytes) noexcept;

}  // namespace zt_encapsulation
