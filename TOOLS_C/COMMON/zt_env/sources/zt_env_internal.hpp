// What the units of the tool environment share among themselves and do not
// show to tools: copies of texts, formatted traces, the guard that keeps a
// trace from being sent while a send is under way, the state of a started
// child, frames on a link and the descriptors of transfer records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ZtChannel.h"
#include "ZtOptions.h"

namespace zt_env_internal {

// A NUL-terminated copy of the text (ZtCalloc, given back with ZtFree), or
// null when memory runs out.
[[nodiscard]] char* copy_text(std::string_view text) noexcept;

// printf-style formatting into a text of its own length.
[[nodiscard]] std::string format(const char* pattern, ...) noexcept __attribute__((format(printf, 1, 2)));
// ZtTrace of the text.
void trace(const std::string& message) noexcept;

// While a scope lives, a trace is written on standard error only: a send
// in progress has filled a record that the trace's own send would reuse
// (and an entry trace of the send would start another send, for ever).
class sending_scope {
  public:
    explicit sending_scope(bool active = true) noexcept;
    ~sending_scope();
    sending_scope(const sending_scope&) = delete;
    sending_scope& operator=(const sending_scope&) = delete;

  private:
    bool active_;
};
[[nodiscard]] bool sending() noexcept;

// In the child of a starter, before it executes its program: SIGPIPE back
// to its default action, and traces on standard error only, so nothing the
// child writes before it executes goes on the tool's own output or links.
void enter_started_child() noexcept;
[[nodiscard]] bool in_started_child() noexcept;

// Once END_TOOL is sent, the last command of the run, traces are written
// on standard error only: nothing follows END_TOOL on the channel or on
// standard output.
void enter_ended_run() noexcept;
[[nodiscard]] bool run_ended() noexcept;

// Keeps the error code across a call that may change it (a trace).
class error_code_kept {
  public:
    error_code_kept() noexcept : saved_(g_ztErrno) {}
    ~error_code_kept() { g_ztErrno = saved_; }
    error_code_kept(const error_code_kept&) = delete;
    error_code_kept& operator=(const error_code_kept&) = delete;

  private:
    std::int64_t saved_;
};

// ---- frames on a link -------------------------------------------------------------

enum class frame_kind : std::uint8_t {
    message,  // count characters read
    closed,   // the peer's close: a zero length, or the link's end
    nothing,  // non-blocking: no frame had begun
    dropped,  // longer than the capacity: read through and dropped
    lost      // out of step or failed: incomplete after the time limit, a
              // negative length, a read error
};
struct frame_read {
    frame_kind kind;
    std::int64_t count;
};
// Reads one frame into buffer[0, count), count below capacity.  who names
// the reader in the traces of a dropped or lost frame (none when null).
[[nodiscard]] frame_read read_frame(int fd, char* buffer, std::size_t capacity, bool blocking,
                                    const char* who) noexcept;
// Writes one frame of the n characters (nothing when n is 0): false when a
// write failed.
[[nodiscard]] bool write_frame(int fd, const char* data, std::size_t n) noexcept;

// Opens two named pipes one after the other (ZTouvrirFIFO): the first for
// reading when first_reads, else for writing, and the second the other way;
// the descriptors go to *read_fd and *write_fd.  When the second open fails
// the first is closed again.  False on failure (ZTouvrirFIFO's error code).
[[nodiscard]] bool open_fifo_pair(const char* first, bool first_reads, const char* second, std::int32_t* read_fd,
                                  std::int32_t* write_fd) noexcept;
// Closes a link's write descriptor and then its read descriptor the framed
// way (ZTcloseLiaison); a negative one is skipped.
void close_link_pair(std::int32_t read_fd, std::int32_t write_fd) noexcept;

// ---- channels of transfer records ---------------------------------------------------

// The parameter record of the record's channel; null when the channel is
// null or unset.
[[nodiscard]] ZtChannelParam* channel_param(const ZtChannelIOParam* record) noexcept;
// The descriptor that reads (write false) or writes on the link; -1 when
// there is none or the type is unknown.
[[nodiscard]] int link_descriptor(const ZtChannelParam* param, bool write) noexcept;

}  // namespace zt_env_internal
