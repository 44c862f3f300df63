// Frames on a link, the framed close and the wait for ready links.
#include "ZTLcommIP.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZtChannel.h"
#include "zt_env_internal.hpp"
#include "zt_tool_os.hpp"

using zt_env_internal::format;
using zt_env_internal::frame_kind;
using zt_env_internal::frame_read;
using zt_env_internal::trace;

namespace {

// Shared by all links of the process. It is read when a frame begins, so a change does not move
// the deadline of a frame already under way.
std::int32_t frame_time_limit_ms = kZt_DefaultFrameTimeLimit;

// The time left to the rest of a frame, from its first byte on.
class frame_deadline {
  public:
    // A negative value stands for a frame of which no byte has come yet.
    [[nodiscard]] bool begun() const { return at_ >= 0; }
    void begin() {
        // Just the first call sets the deadline, so a peer that sends a byte at a time cannot
        // extend it. With a limit of 60000 and the first byte at 5000, at_ is 65000, and a byte at
        // 50000 leaves 15000.
        if (at_ < 0) at_ = zt_tool_os::monotonic_ms() + frame_time_limit_ms;
    }
    // Has a meaning only once begun() is true; it is zero or negative when the time is used up.
    [[nodiscard]] std::int64_t left() const { return at_ - zt_tool_os::monotonic_ms(); }

  private:
    std::int64_t at_ = -1;
};

// The result of one wait or one exact read, which outcome() turns into a frame result. An end is
// the same value before a frame and inside it.
enum class part : std::uint8_t { done, end, timeout, failed };

// Waits until fd can be read: without limit until the frame has begun, then
// within what is left of the time limit.
part await_readable(int fd, const frame_deadline& deadline) {
    // Runs again only after a signal. The time left is worked out anew on each turn, so repeated
    // signals do not lengthen the wait.
    for (;;) {
        timespec limit{};
        const timespec* wait = nullptr;
        if (deadline.begun()) {
            const std::int64_t left = deadline.left();
            if (left <= 0) return part::timeout;
            // Split because the nanoseconds must stay below one second: 1500 ms gives 1 s and
            // 500000000 ns.
            limit.tv_sec = static_cast<time_t>(left / 1000);
            limit.tv_nsec = static_cast<long>((left % 1000) * 1000000);
            wait = &limit;
        }
        pollfd p{fd, POLLIN, 0};
        const int r = zt_tool_os::poll_descriptors(&p, 1, wait);
        // Also reached on a hang-up or an error of the descriptor: the read that follows then
        // reports which it was.
        if (r > 0) return part::done;
        if (r == 0) return part::timeout;
        if (zt_tool_os::error_number() != EINTR) return part::failed;
    }
}

// Reads exactly n bytes; the first byte of a frame not begun may wait
// without limit (blocking reads), every later one within the time limit.
part read_exact(int fd, char* p, std::size_t n, frame_deadline& deadline) {
    while (n > 0) {
        // Waiting first keeps the limit on a blocking descriptor too, where the read alone could
        // wait past it.
        if (deadline.begun()) {
            const part ready = await_readable(fd, deadline);
            if (ready != part::done) return ready;
        }
        const ssize_t r = zt_tool_os::read_some(fd, p, n);
        // Zero bytes mean the other side has closed, even when part of the n bytes has already
        // come.
        if (r == 0) return part::end;
        if (r < 0) {
            const int e = zt_tool_os::error_number();
            if (e != EAGAIN && e != EWOULDBLOCK) return part::failed;
            // A descriptor left non-blocking by its owner: wait for it.
            const part ready = await_readable(fd, deadline);
            if (ready != part::done) return ready;
            continue;
        }
        // Has an effect on the first bytes of a frame only. The length word and the text share one
        // deadline object, so the limit covers them together.
        deadline.begin();
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return part::done;
}

// The shifts are done unsigned, since moving a byte into the sign bit of a signed value is a trap.
// Bytes 0, 0, 1, 2 give 258; four bytes of 255 give -1, which read_frame refuses.
std::int32_t big_endian(const unsigned char w[4]) {
    const std::uint32_t u = (std::uint32_t{w[0]} << 24) | (std::uint32_t{w[1]} << 16) |
                            (std::uint32_t{w[2]} << 8) | std::uint32_t{w[3]};
    return static_cast<std::int32_t>(u);
}

// A null who keeps the loss silent, which ZTcloseLiaison uses while draining.
frame_read lost(const char* who, const std::string& why) {
    if (who != nullptr) trace(std::string(who) + ":" + why);
    return {frame_kind::lost, 0};
}

// Call it right after the failure, as it reads errno for the trace. An end counts as a close and
// not as a loss, even in the middle of a frame.
frame_read outcome(part p, const char* who) {
    if (p == part::end) return {frame_kind::closed, 0};
    if (p == part::timeout) return lost(who, "frame incomplete after the time limit, the link is lost");
    return lost(who, format("read error (errno = %d), the link is lost", zt_tool_os::error_number()));
}

// The public reads: the count, 0 at the close or when nothing has begun,
// -1 for a frame dropped (error -1) or a link lost (error -12).
std::int64_t public_read(std::int32_t descriptor, char* buffer, bool blocking, const char* who) {
    if (buffer == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace(std::string(who) + ":buffer==NULL");
        return -1;
    }
    // g_ztErrno is written only on the -1 results; a count or 0 leaves it as it was.
    const frame_read f = zt_env_internal::read_frame(descriptor, buffer, kZt_ReceiveCapacity, blocking, who);
    switch (f.kind) {
        case frame_kind::message:
            return f.count;
        case frame_kind::dropped:
            g_ztErrno = kZt_ErrBadUse;
            return -1;
        case frame_kind::lost:
            g_ztErrno = kZt_ErrBrokenChannel;
            return -1;
        case frame_kind::closed:
        case frame_kind::nothing:
            break;
    }
    return 0;
}

}  // namespace

namespace zt_env_internal {

// Non-blocking applies only to the wait for the first byte. Once something is there, the rest is
// awaited up to the frame time limit, so even such a call may take that long.
frame_read read_frame(int fd, char* buffer, std::size_t capacity, bool blocking, const char* who) noexcept {
    frame_deadline deadline;
    if (!blocking) {
        pollfd p{fd, POLLIN, 0};
        const timespec now{0, 0};
        const int r = zt_tool_os::poll_descriptors(&p, 1, &now);
        if (r == 0) return {frame_kind::nothing, 0};
        // A signal during the look counts as nothing there yet, and the caller can try again.
        if (r < 0 && zt_tool_os::error_number() == EINTR) return {frame_kind::nothing, 0};
        if (r < 0 || (p.revents & POLLNVAL) != 0) {
            // The poll succeeded and reported the bad descriptor through revents, so errno is set
            // here for the trace that outcome() writes.
            if (r > 0) zt_tool_os::set_error_number(EBADF);
            return outcome(part::failed, who);
        }
    }
    unsigned char word[4];
    const part w = read_exact(fd, reinterpret_cast<char*>(word), sizeof word, deadline);
    if (w != part::done) return outcome(w, who);
    const std::int32_t n = big_endian(word);
    if (n == 0) return {frame_kind::closed, 0};
    // With an unusable length there is no way to find where the next frame starts.
    if (n < 0) return lost(who, "negative frame length, the link is lost");
    // Equality is refused too, to leave room for a NUL: with a capacity of 1024, 1023 characters
    // pass and 1024 are dropped.
    if (static_cast<std::size_t>(n) >= capacity) {
        // Refused before anything is copied: read through in chunks so the
        // next read starts on the next frame.
        char drain[4096];
        // A frame of 10000 is read as 4096, 4096 and 1808. The same deadline holds, so an
        // oversized frame gets no extra time.
        for (std::size_t left = static_cast<std::size_t>(n); left > 0;) {
            const std::size_t chunk = left < sizeof drain ? left : sizeof drain;
            const part d = read_exact(fd, drain, chunk, deadline);
            if (d != part::done) return outcome(d, who);
            left -= chunk;
        }
        if (who != nullptr)
            trace(format("%s:frame of %ld characters over the receive capacity of %ld, dropped", who,
                         static_cast<long>(n), static_cast<long>(capacity)));
        return {frame_kind::dropped, n};
    }
    const part b = read_exact(fd, buffer, static_cast<std::size_t>(n), deadline);
    if (b != part::done) return outcome(b, who);
    // No NUL is put behind the text; since n is below the capacity, the caller has room for it at
    // index n.
    return {frame_kind::message, n};
}

bool write_frame(int fd, const char* data, std::size_t n) noexcept {
    // A length of zero on the link would tell the reader that the link is closing.
    if (n == 0) return true;
    // The reader takes the length as a signed 32-bit value, so a larger one would arrive negative.
    if (n > 0x7fffffffu) return false;
    // The length and the text in one buffer, so a frame of a pipe's atomic
    // size reaches the reader whole.
    char small[4 + kZt_ReceiveCapacity];
    std::string large;
    char* frame = small;
    // Texts up to kZt_ReceiveCapacity characters use the stack buffer, longer ones the heap.
    if (4 + n > sizeof small) {
        large.resize(4 + n);
        frame = large.data();
    }
    const auto u = static_cast<std::uint32_t>(n);
    frame[0] = static_cast<char>(u >> 24);
    frame[1] = static_cast<char>(u >> 16);
    frame[2] = static_cast<char>(u >> 8);
    frame[3] = static_cast<char>(u);
    std::memcpy(frame + 4, data, n);
    // A write may take only part of the frame, so the next one goes on from done.
    for (std::size_t done = 0, total = 4 + n; done < total;) {
        const ssize_t r = zt_tool_os::write_some(fd, frame + done, total - done);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && (zt_tool_os::error_number() == EAGAIN || zt_tool_os::error_number() == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            // The wait for room has no limit. If the poll wakes on an error instead, the repeated
            // write reports it and ends the loop.
            if (zt_tool_os::poll_descriptors(&p, 1, nullptr) >= 0 || zt_tool_os::error_number() == EINTR)
                continue;
        }
        // Part of the frame may already be out, so a later frame on this link would be read out of
        // step.
        return false;
    }
    return true;
}

void close_link_pair(std::int32_t read_fd, std::int32_t write_fd) noexcept {
    // The writing end goes first, so the peer is told of the close before this side drains its own
    // reading end.
    ZTcloseLiaison(write_fd);
    ZTcloseLiaison(read_fd);
}

}  // namespace zt_env_internal

extern "C" {

void ZtLSetFrameTimeLimit(std::int32_t milliseconds) noexcept {
    // The floor of 1 keeps zero and negative values from making each frame late at its first byte.
    frame_time_limit_ms = milliseconds < 1 ? 1 : milliseconds;
}

std::int64_t ZT_Write_Sync(std::int32_t descriptor, const char* text) noexcept {
    if (text == nullptr) return -1;
    const std::size_t n = std::strlen(text);
    if (n == 0) return 0;
    ZTlectBloq(descriptor);
    // The count leaves out the length word: "abc" puts 7 bytes on the link and gives 3.
    return zt_env_internal::write_frame(descriptor, text, n) ? static_cast<std::int64_t>(n) : -1;
}

std::int64_t ZT_Read_Sync(std::int32_t descriptor, char* buffer) noexcept {
    ZTlectBloq(descriptor);
    return public_read(descriptor, buffer, true, "ZT Read_Sync");
}

std::int64_t ZT_Read_Async(std::int32_t descriptor, char* buffer) noexcept {
    ZTlectNonBloq(descriptor);
    const std::int64_t n = public_read(descriptor, buffer, false, "ZT Read_Async");
    ZTlectNonBloq(descriptor);
    return n;
}

void ZTlectBloq(std::int32_t descriptor) noexcept { (void)zt_tool_os::status_flags(descriptor); }

void ZTlectNonBloq(std::int32_t descriptor) noexcept { (void)zt_tool_os::status_flags(descriptor); }

void ZTcloseLiaison(std::int32_t descriptor) noexcept {
    if (descriptor < 0) return;
    const int flags = zt_tool_os::status_flags(descriptor);
    // If the flags cannot be read, the descriptor is treated as open both ways, so both steps are
    // tried.
    const int access = flags < 0 ? O_RDWR : (flags & O_ACCMODE);
    if (access != O_RDONLY) {
        // Four zero bytes are a frame length of zero, the close message. The result is ignored
        // because the peer may already be gone.
        const char zero[4] = {0, 0, 0, 0};
        (void)zt_tool_os::write_some(descriptor, zero, sizeof zero);
    }
    if (access != O_WRONLY) {
        char buffer[kZt_ReceiveCapacity];
        // Closing a TCP socket with unread data can reset the connection and cost the peer the
        // close message just sent. The loop ends when nothing waits, the peer has closed or the
        // link is lost.
        for (;;) {
            const frame_kind k = zt_env_internal::read_frame(descriptor, buffer, sizeof buffer, false, nullptr).kind;
            if (k != frame_kind::message && k != frame_kind::dropped) break;
        }
    }
    zt_tool_os::close_descriptor(descriptor);
}

void ZTacceptCloseLiaison(std::int32_t descriptor) noexcept {
    // The peer gets no zero length, just the end of the link, which its read also takes as a
    // close.
    if (descriptor >= 0) zt_tool_os::close_descriptor(descriptor);
}

std::int32_t ZtLWaitForChannelMessages(void* pList, std::int64_t seconds, std::int64_t microseconds) noexcept {
    static const char who[] = "ZtL WaitForChannelMessages";
    g_ztErrno = kZt_NoError;
    struct watched {
        ZtChannelIOParam* record;
        // An index and not a pointer, because fds may move in memory as it grows.
        std::size_t slot;
        bool write;
    };
    try {
        std::vector<watched> records;
        std::vector<pollfd> fds;
        std::unordered_map<int, std::size_t> slots;
        zt_env_internal::for_each_list_element(pList, who, [&](void* element) {
            auto* record = static_cast<ZtChannelIOParam*>(element);
            if (record->status == kZt_StatusBroken) return;
            const bool write = record->operation == kZt_OperationWrite;
            if (!write && record->operation != kZt_OperationRead) return;
            const ZtChannelParam* param = zt_env_internal::channel_param(record);
            if (param == nullptr) return;
            const int fd = zt_env_internal::link_descriptor(param, write);
            if (fd < 0) return;
            // One entry per descriptor, as a descriptor is once in a set.
            const auto [at, fresh] = slots.try_emplace(fd, fds.size());
            const std::size_t slot = at->second;
            // A new entry starts with no events and each record adds its own, so a read record and
            // a write record on one socket share an entry with POLLIN and POLLOUT.
            if (fresh) fds.push_back(pollfd{fd, 0, 0});
            fds[slot].events = static_cast<short>(fds[slot].events | (write ? POLLOUT : POLLIN));
            records.push_back(watched{record, slot, write});
        });

        timespec limit{};
        const timespec* wait = &limit;
        bool valid = true;
        if (seconds != 0) {
            valid = seconds > 0 && microseconds >= 0;
            // Whole seconds are carried out of the microseconds: (2, 1500000) waits 3 s and
            // 500000000 ns.
            limit.tv_sec = static_cast<time_t>(seconds + microseconds / 1000000);
            limit.tv_nsec = static_cast<long>((microseconds % 1000000) * 1000);
        } else if (microseconds == -1) {
            // Only with seconds at 0 does -1 mean no limit; with other seconds it is invalid.
            wait = nullptr;
        } else {
            valid = microseconds >= 0;
            limit.tv_sec = static_cast<time_t>(microseconds / 1000000);
            limit.tv_nsec = static_cast<long>((microseconds % 1000000) * 1000);
        }
        // An invalid time-out skips the poll and fails through the common error branch as EINVAL.
        // With no record to watch, the poll is a plain wait for the time-out or a signal.
        int r = -1;
        if (!valid)
            zt_tool_os::set_error_number(EINVAL);
        else
            r = zt_tool_os::poll_descriptors(fds.data(), fds.size(), wait);
        // A descriptor that is not open fails the whole wait, as it would
        // fail select.
        for (const pollfd& p : fds)
            if (r > 0 && (p.revents & POLLNVAL) != 0) {
                r = -1;
                zt_tool_os::set_error_number(EBADF);
            }
        if (r < 0) {
            const int e = zt_tool_os::error_number();
            if (e == EINTR) {
                g_ztErrno = kZt_ErrWaitInterrupted;
                trace(std::string(who) + ":passage ds select mais signal recu ");
            } else if (e == ENOMEM) {
                g_ztErrno = kZt_ErrMemory;
            } else {
                g_ztErrno = kZt_ErrSystem;
                trace(std::string(who) + ":probleme de select");
            }
            return -1;
        }
        if (r == 0) {
            g_ztErrno = kZt_ErrWaitTimeout;
            trace(std::string(who) + ":probleme de select: timeout atteint");
            return 0;
        }
        // Counted as select counts: each descriptor once per set it is ready in.
        std::int32_t count = 0;
        // The poll's own result would count a socket ready both ways once; here it counts twice.
        // Two read records on one descriptor add one.
        for (const pollfd& p : fds) {
            if ((p.events & POLLIN) != 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) ++count;
            if ((p.events & POLLOUT) != 0 && (p.revents & (POLLOUT | POLLHUP | POLLERR)) != 0) ++count;
        }
        for (const watched& w : records) {
            // Tested per direction, so on a shared entry one record can be ready and the other
            // not. A hang-up or an error counts as ready, since the transfer then will not wait.
            const short ready = w.write ? (POLLOUT | POLLHUP | POLLERR) : (POLLIN | POLLHUP | POLLERR);
            w.record->status = (fds[w.slot].revents & ready) != 0 ? kZt_StatusReady : kZt_StatusNotReady;
        }
        return count;
    } catch (const std::bad_alloc&) {
        g_ztErrno = kZt_ErrMemory;
        return -1;
    }
}

}  // extern "C"
