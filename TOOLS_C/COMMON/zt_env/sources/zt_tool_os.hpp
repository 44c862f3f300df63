// The thin layer through which the tool library reaches the operating
// system.  A tool links the library alone, so it has this layer of its own
// (the environment's zt_encapsulation is not part of a tool).
//
// Each function is one system call, or the one sequence that makes one
// call whole (EINTR retried where that is the call's meaning), and answers
// the system's own result with errno left as the call set it; the callers
// decide what a failure means.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

namespace zt_tool_os {

[[nodiscard]] int error_number() noexcept;
void set_error_number(int e) noexcept;

// ---- descriptors and files ---------------------------------------------------
[[nodiscard]] int open_path(const char* path, int flags, mode_t mode = 0) noexcept;
// open(2) with O_CREAT added: a file this call creates gets exactly the
// permission bits of mode, whatever the file-creation mask (which is left
// as it is, for the programs the tool starts); an existing file is opened
// as it is unless flags hold O_EXCL.  The file is created exclusively
// first so that the call knows whether it is its own, and opened without
// O_CREAT when something is there.  A file whose mode cannot be set is
// removed again.
[[nodiscard]] int open_creating(const char* path, int flags, mode_t mode) noexcept;
int close_descriptor(int fd) noexcept;
// One read of at most n bytes, EINTR retried.
[[nodiscard]] ssize_t read_some(int fd, void* buffer, std::size_t n) noexcept;
// One write of at most n bytes, EINTR retried; on a socket with
// MSG_NOSIGNAL, so that a peer gone is EPIPE whatever SIGPIPE's action.
[[nodiscard]] ssize_t write_some(int fd, const void* buffer, std::size_t n) noexcept;
// fcntl(F_GETFL) and fcntl(F_SETFL).
[[nodiscard]] int status_flags(int fd) noexcept;
int set_status_flags(int fd, int flags) noexcept;
// fchmod(2): the mode whatever the creation mask.
int change_mode(int fd, mode_t mode) noexcept;
// poll(2), not retried: an interruption is the caller's to report.
[[nodiscard]] int poll_descriptors(pollfd* fds, nfds_t n, const timespec* timeout) noexcept;
// mkfifo(2), then exactly the permission bits of mode on the pipe, whatever
// the file-creation mask (set without following a link put in its place;
// a pipe whose mode cannot be set is removed again).
[[nodiscard]] int make_fifo(const char* path, mode_t mode) noexcept;
[[nodiscard]] int stat_path(const char* path, struct stat* st) noexcept;
[[nodiscard]] int lstat_path(const char* path, struct stat* st) noexcept;
[[nodiscard]] int stat_descriptor(int fd, struct stat* st) noexcept;
int unlink_path(const char* path) noexcept;
[[nodiscard]] int rename_path(const char* from, const char* to) noexcept;
[[nodiscard]] char* working_directory(char* buffer, std::size_t size) noexcept;
[[nodiscard]] uid_t effective_user() noexcept;
[[nodiscard]] pid_t process_id() noexcept;
// The soft limit on open files (RLIMIT_NOFILE), -1 on failure.
[[nodiscard]] std::int64_t open_files_limit() noexcept;
// Milliseconds of a monotonic clock.
[[nodiscard]] std::int64_t monotonic_ms() noexcept;
[[nodiscard]] const char* environment_value(const char* name) noexcept;

// ---- hosts and sockets ---------------------------------------------------------
[[nodiscard]] int host_name(char* buffer, std::size_t size) noexcept;
// The first IPv4 address of the host: 0, or -1.
[[nodiscard]] int host_address(const char* host, in_addr* address) noexcept;
// The port (network order) of the service over "tcp": 0, or -1.
[[nodiscard]] int service_port(const char* name, std::uint16_t* port) noexcept;
[[nodiscard]] int stream_socket() noexcept;
[[nodiscard]] int bind_address(int fd, in_addr address, std::uint16_t port_network_order) noexcept;
[[nodiscard]] int listen_socket(int fd, int backlog) noexcept;
// accept(2), EINTR retried.
[[nodiscard]] int accept_connection(int fd) noexcept;
[[nodiscard]] int connect_address(int fd, in_addr address, std::uint16_t port_network_order) noexcept;
// The local port (host order) of the socket, -1 on failure.
[[nodiscard]] int local_port(int fd) noexcept;

// ---- processes ----------------------------------------------------------------
[[nodiscard]] pid_t fork_process() noexcept;
[[noreturn]] void exit_at_once(int status) noexcept;
int execute_path(const char* path, char* const argv[]) noexcept;
int execute_on_path(const char* file, char* const argv[]) noexcept;
int duplicate_to(int fd, int target) noexcept;
[[nodiscard]] int make_pipe(int fds[2]) noexcept;
// waitpid(2), EINTR retried.
[[nodiscard]] pid_t wait_process(pid_t pid, int* status) noexcept;
void ignore_sigpipe() noexcept;
void default_sigpipe() noexcept;

}  // namespace zt_tool_os
