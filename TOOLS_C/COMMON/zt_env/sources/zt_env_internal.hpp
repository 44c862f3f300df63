// What the units of the tool environment share among themselves and do not
// show to tools: allocation, formatted traces, the guard that keeps a trace
// from being sent while a send is under way, the state of a started child,
// and the walk of a list of transfer records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ZtChannel.h"
#include "ZtOptions.h"

namespace zt_env_internal {

// Zeroed blocks, given back with release.  They are the C allocator's, as
// are the lists library's (ZtCalloc, ZtFree), so a tool frees a record
// made here with ZtFree.
[[nodiscard]] void* allocate(std::size_t size) noexcept;
void release(void* block) noexcept;
// A NUL-terminated copy of the text, or null when memory runs out.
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

// ---- lists of the lists library -------------------------------------------------
//
// A list is a ring of cells in the lists library's layout (CListes.h): the
// head, whose magic is list_magic and whose element is null, and one cell
// per node; a node deleted during a walk stays linked, marked, until the
// walk ends.
struct list_cell {
    std::int64_t magic;
    list_cell* next;
    list_cell* previous;
    void* element;
    std::int16_t deleted;
    std::int16_t walk_depth;
    std::int16_t count;
    std::int32_t index_kind;
    void* index;
};
inline constexpr std::int64_t list_magic = 0xabcd4597;

// Calls f(element) for each live element from the first to the last.  A
// null list or one without the magic is a programming error and aborts the
// process, as every operation of the lists library does (the text is
// traced first).
template <class F>
void for_each_list_element(void* list, std::string_view who, F f) {
    auto* head = static_cast<list_cell*>(list);
    if (head == nullptr || head->magic != list_magic) {
        trace(std::string(who) + ":the list of records is not a list");
        std::abort();
    }
    for (list_cell* c = head->next; c != head; c = c->next)
        if (c->deleted == 0 && c->element != nullptr) f(c->element);
}

}  // namespace zt_env_internal
