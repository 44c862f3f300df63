#include "system/interface_os.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "containers/enum_images.hpp"
#include "containers/predefined.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace interface_os {

// ---- traces, shared by every section ---------------------------------------

namespace {

using utilitaires_traces::categorie_de_traces;
using namespace zt_encapsulation;

constexpr categorie_de_traces k_trace_os = categorie_de_traces::U_INTERFACE_OS;
constexpr categorie_de_traces k_trace_error = categorie_de_traces::INTERNAL_ERROR;

// Whether the unit's own lines are written: lines that cost a string to
// build are built only then.
bool tracing() { return utilitaires_traces::is_trace_set(k_trace_os); }
void trace(std::string_view text) { utilitaires_traces::affiche_trace(k_trace_os, text); }
void trace_error(std::string_view text) { utilitaires_traces::affiche_trace(k_trace_error, text); }

// The decimal image of a number in a trace: a blank before zero and
// positive values, a minus sign before negative ones.
std::string img(std::int64_t n) {
    std::string s = std::to_string(n);
    if (n >= 0) s.insert(s.begin(), ' ');
    return s;
}

std::string_view img_bool(bool b) { return b ? "TRUE" : "FALSE"; }

trace_text_masker pipe_text_masker = nullptr;

// A frame's text as the pipe traces show it.
std::string shown(std::string_view text) {
    return pipe_text_masker != nullptr ? pipe_text_masker(text) : std::string(text);
}

// Writes the system's message for error number e with the prefix
// "Message from OS" (tracing in between may have changed errno).
void report_os(int e) {
    ZT_encapsulation_set_errno(e);
    ZT_encapsulation_perror();
}

// The failures of the standard input/output kinds, which the pipe
// operations trace with their call before raising them again.
bool is_io_failure(const zt_error::error& e) {
    static constexpr std::string_view names[] = {"END_ERROR",    "STATUS_ERROR", "NAME_ERROR", "DEVICE_ERROR",
                                                 "MODE_ERROR",   "USE_ERROR",    "DATA_ERROR"};
    const std::string_view n = e.name();
    return std::find(std::begin(names), std::end(names), n) != std::end(names);
}

// ---- TCP sockets and message framing ---------------------------------------

constexpr std::int32_t socket_buffer_size = 256;
// End-of-stream reads in a row, each answered by "--", after which a read
// gives the connection up: a peer that has shut its sending side down
// would otherwise keep the reader spinning.
constexpr int max_end_of_stream_reads = 3;

// ---- the time a begun frame may take ---------------------------------------

std::int32_t frame_time_limit_ms = default_frame_time_limit_ms;
// The longest frame a peer may announce: beyond it the length is taken as
// text read out of step, not drained.
constexpr std::int32_t longest_frame = 1 << 24;
// A frame length that no frame has was read (read_socket_frame).
bool stream_out_of_step = false;

std::int32_t send_time_limit_ms = default_send_time_limit_ms;
// A peer found gone (socket_peer_gone).
bool peer_gone = false;
void note_if_peer_gone(int error) noexcept {
    if (error == ETIMEDOUT) peer_gone = true;
}

// The longest a blocking send on a bounded socket waits before its peer's
// progress is looked at again: an eighth of the limit, 1 s at most, so that
// the limit is overrun by two slices at most (one before the progress is
// seen, one before its absence is).
std::int32_t send_slice_ms() noexcept {
    return std::clamp(send_time_limit_ms / 8, 1, 1000);
}

// A socket whose sends are bounded, and its peer's progress: the send
// queue as last seen plus what was written on it since, and when the peer
// was last seen taking bytes.
struct send_progress {
    std::int32_t socket;
    std::int64_t queued;
    std::int64_t progress_at;
};
std::vector<send_progress> bounded_sockets;

send_progress* bounded_socket(std::int32_t socket) noexcept {
    for (send_progress& p : bounded_sockets)
        if (p.socket == socket) return &p;
    return nullptr;
}

// Looks at the peer's progress: its send queue empty, or below what it
// would hold had the peer taken nothing.  Where the system cannot tell,
// bytes taken by the sends since the last look (took_bytes) count.
// Answers whether the peer is stalled: bytes wait in the queue and it has
// taken none of them for the send time limit.  A system whose send buffer
// keeps growing takes write after write whole from a peer that takes
// nothing, so a whole write is no sign of progress.
bool look_at_progress(send_progress& p, bool took_bytes) noexcept {
    const std::int64_t queue = ZT_encapsulation_send_queue(p.socket);
    const std::int64_t now = ZT_encapsulation_elapsed_ms();
    if (queue < 0 ? took_bytes : queue == 0 || queue < p.queued) p.progress_at = now;
    if (queue >= 0) p.queued = queue;
    return now - p.progress_at >= send_time_limit_ms;
}

// Where a read or a wait on a bounded socket stands with the bytes sent
// on it: none waits (or the system cannot tell), some wait, or the peer
// has taken none of them for the send time limit.  An answer's last bytes
// may wait in the send buffer while nothing more is written: a peer that
// never takes them is let go by the next read or wait on its socket.
enum class sent_bytes { NONE_WAITING, WAITING, STALLED };

sent_bytes sent_bytes_on(std::int32_t socket) noexcept {
    send_progress* const p = bounded_socket(socket);
    if (p == nullptr) return sent_bytes::NONE_WAITING;
    const std::int64_t queue = ZT_encapsulation_send_queue(socket);
    if (queue <= 0) {
        if (queue == 0) {
            p->queued = 0;
            p->progress_at = ZT_encapsulation_elapsed_ms();
        }
        return sent_bytes::NONE_WAITING;
    }
    return look_at_progress(*p, false) ? sent_bytes::STALLED : sent_bytes::WAITING;
}

// The end of a peer that takes nothing of what waits for it.
[[noreturn]] void let_peer_go(std::string_view operation) {
    peer_gone = true;
    trace_error(std::string(operation) + " : le correspondant ne prend plus rien depuis" +
                img(send_time_limit_ms) + " ms, la connexion est perdue.");
    throw OS_SOCKET_ERROR();
}

// When a read must have ended: unset until the frame's first byte, then
// the frame time limit from that moment on, and never past the caller's
// deadline when it gave one.  A peer that stops in the middle of a frame
// (or trickles it byte by byte) is taken as gone once it has passed;
// waiting for the first byte is bounded only by the caller's deadline.
class frame_deadline {
  public:
    frame_deadline() noexcept = default;
    explicit frame_deadline(std::int64_t until) noexcept : until_(until) {}
    void begin() noexcept {
        if (at_ >= 0) return;
        at_ = ZT_encapsulation_elapsed_ms() + frame_time_limit_ms;
        if (until_ >= 0) at_ = std::min(at_, until_);
    }
    [[nodiscard]] bool bounded() const noexcept { return at_ >= 0 || until_ >= 0; }
    // The milliseconds left, 0 once past: a wait of 0 still takes what has
    // come already.
    [[nodiscard]] std::int32_t left_ms() const noexcept {
        const std::int64_t left = (at_ >= 0 ? at_ : until_) - ZT_encapsulation_elapsed_ms();
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<std::int32_t>::max()));
    }

  private:
    std::int64_t at_ = -1;
    std::int64_t until_ = no_deadline;
};

const char* const socket_read_failure_line = "probleme de lecture sur la socket (voir msg OS).";

// Reads exactly n bytes of the socket into S[0..n) (read_socket), waiting
// for each byte after the frame's first only as long as the deadline
// allows.
void read_socket_within(std::int32_t socket, std::int32_t n, std::string& S, frame_deadline& deadline) {
    if (tracing()) trace("--> READ_SOCKET (" + img(socket) + ", " + img(n) + ", S)");
    if (n < 0 || S.size() < static_cast<std::size_t>(n)) {
        trace_error("SIZE (" + img(n) + ") et S (de taille" + img(static_cast<std::int64_t>(S.size())) +
                    ") sont incompatibles.");
        throw OS_SOCKET_ERROR();
    }
    char buffer[socket_buffer_size] = {};
    std::int32_t p = 0;
    std::int32_t r = n;
    int end_of_stream_reads = 0;
    while (r > 0) {
        // While bytes sent on the socket wait, the read waits in slices,
        // its peer let go once it has taken none of them for the limit.
        if (!deadline.bounded())
            for (sent_bytes b = sent_bytes_on(socket); b != sent_bytes::NONE_WAITING; b = sent_bytes_on(socket)) {
                if (b == sent_bytes::STALLED) let_peer_go("READ_SOCKET");
                if (ZT_encapsulation_wait_readable(socket, send_slice_ms()) != 0) break;
            }
        if (deadline.bounded()) {
            const std::int32_t ready = ZT_encapsulation_wait_readable(socket, deadline.left_ms());
            if (ready == 0) {
                trace_error("READ_SOCKET : message incomplet apres le delai, la connexion est perdue.");
                throw OS_SOCKET_ERROR();
            }
            if (ready < 0) {
                trace_error(socket_read_failure_line);
                throw OS_SOCKET_ERROR();
            }
        }
        const std::int32_t k = ZT_encapsulation_read_socket(socket, buffer, std::min(r, socket_buffer_size));
        if (tracing()) trace("READ_SOCKET : VRET = " + img(k));
        if (k < 0) {
            const int e = ZT_encapsulation_errno();
            note_if_peer_gone(e);
            trace_error(socket_read_failure_line);
            report_os(e);
            throw OS_SOCKET_ERROR();
        }
        if (k == 0) {
            // The peer has closed its side: say so on the connection; a
            // peer that is gone makes this write fail.
            write_socket(socket, "--");
            if (tracing())
                trace("on a lu" + img(k) + ", il en reste" + img(r) + " : " +
                      std::string(buffer, socket_buffer_size));
            if (++end_of_stream_reads >= max_end_of_stream_reads) {
                trace_error("READ_SOCKET : fin de flux repetee, la connexion est perdue.");
                throw OS_SOCKET_ERROR();
            }
            continue;
        }
        deadline.begin();
        end_of_stream_reads = 0;
        std::memcpy(S.data() + p, buffer, static_cast<std::size_t>(k));
        std::memset(buffer, 0, sizeof buffer);
        p += k;
        r -= k;
        if (r > 0 && tracing())
            trace("on a lu" + img(k) + ", il en reste" + img(r) + " : " + std::string(buffer, socket_buffer_size));
    }
    trace("<-- READ_SOCKET");
}

}  // namespace

namespace {

void set_send_slice(std::int32_t socket) {
    if (const int r = ZT_encapsulation_set_send_timeout(socket, send_slice_ms()); r != 0)
        trace_error("BOUND_SENDS : the sends on the socket cannot be bounded (error" + img(-r) + ")");
}

}  // namespace

void set_send_time_limit(std::int32_t milliseconds) {
    if (milliseconds < 1) throw predefined::CONSTRAINT_ERROR();
    send_time_limit_ms = milliseconds;
    for (const send_progress& p : bounded_sockets) set_send_slice(p.socket);
}

std::int32_t get_send_time_limit() {
    return send_time_limit_ms;
}

void bound_sends(std::int32_t socket) {
    set_send_slice(socket);
    const std::int64_t queue = ZT_encapsulation_send_queue(socket);
    const send_progress now{socket, queue > 0 ? queue : 0, ZT_encapsulation_elapsed_ms()};
    if (send_progress* p = bounded_socket(socket); p != nullptr)
        *p = now;
    else
        bounded_sockets.push_back(now);
}

bool socket_peer_gone() noexcept {
    return peer_gone;
}

void set_frame_time_limit(std::int32_t milliseconds) {
    if (milliseconds < 1) throw predefined::CONSTRAINT_ERROR();
    frame_time_limit_ms = milliseconds;
}

std::int32_t get_frame_time_limit() { return frame_time_limit_ms; }

namespace {

// The listening socket's answer: the descriptor, or the failure raised.
std::int32_t listening_socket(std::string_view service_name, std::int32_t port, bool by_name,
                              std::int32_t backlog) {
    if (tracing()) trace("--> GET_SERVICE_PORT (" + std::string(service_name) + ", NUM_SERVICE)");
    try {
        const std::string name(service_name);
        const std::int32_t answer = by_name
                                        ? ZT_encapsulation_creeService(name.c_str(), port, backlog)
                                        : ZT_encapsulation_listen_on(port, name.c_str(), backlog);
        if (tracing()) trace("V_RET =" + img(answer));
        switch (answer) {
            case -3: trace_error("creation de socket impossible."); throw OS_SOCKET_ERROR();
            case -4: trace_error("bind de socket impossible."); throw OS_SOCKET_ERROR();
            case -5: trace_error("listen de socket impossible."); throw OS_SOCKET_ERROR();
            default: break;
        }
        if (answer < 0) {
            trace_error("socket d'ecoute impossible.");
            throw OS_SOCKET_ERROR();
        }
        if (tracing()) trace("<-- GET_SERVICE_PORT avec" + img(answer));
        return answer;
    } catch (...) {
        trace("<-- GET_SERVICE_PORT avec Exception");
        throw;
    }
}

}  // namespace

std::int32_t max_listen_backlog() noexcept { return ZT_encapsulation_largest_backlog(); }

std::int32_t system_listen_backlog() noexcept {
    const std::int32_t cap = ZT_encapsulation_system_backlog_cap();
    return cap > 0 ? cap : ZT_encapsulation_max_backlog;
}

std::int32_t get_service_port(std::string_view service_name, std::int32_t default_port,
                              std::int32_t backlog) {
    return listening_socket(service_name, default_port, true, backlog);
}

std::int32_t get_service_port() { return get_service_port(front_end_service, front_end_default_port); }

std::int32_t listen_on_port(std::string_view service_name, std::int32_t port, std::int32_t backlog) {
    return listening_socket(service_name, port, false, backlog);
}

std::int32_t get_socket_port(std::int32_t socket) {
    const std::int32_t port = ZT_encapsulation_socket_port(socket);
    if (port < 0) {
        trace_error("GET_SOCKET_PORT : the port of the socket cannot be had");
        throw OS_SOCKET_ERROR();
    }
    return port;
}

std::int32_t accept_connexion(std::int32_t listening_socket) {
    if (tracing()) trace("--> ACCEPT_CONNEXION (" + img(listening_socket) + ", NUM_SOCK)");
    try {
        const std::int32_t answer = ZT_encapsulation_accept(listening_socket);
        if (answer == -1) {
            trace_error("valeur de retour de ZT_LOW_LVL_ACCEPT =" + img(answer));
            throw OS_SOCKET_ERROR();
        }
        trace("<-- ACCEPT_CONNEXION");
        return answer;
    } catch (...) {
        trace("<-- ACCEPT_CONNEXION avec Exception");
        throw;
    }
}

bool test_socket(std::int32_t socket) {
    if (tracing()) trace("--> TEST_SOCKET (" + img(socket) + ", THERE_IS_A_MESSAGE)");
    std::int32_t answer = 0;
    ZT_encapsulation_tst_socket(socket, answer);
    if (tracing()) trace("REP =" + img(answer));
    const bool readable = answer == 1;
    trace(readable ? "  >>> il y a un message" : "  >>> il n'y a pas de message");
    trace("<-- TEST_SOCKET");
    return readable;
}

void read_socket(std::int32_t socket, std::int32_t n, std::string& S, bool frame_begun) {
    frame_deadline deadline;
    if (frame_begun) deadline.begin();
    read_socket_within(socket, n, S, deadline);
}

std::int32_t read_socket_frame(std::int32_t socket, std::string& S, std::string* refused_head,
                               std::int64_t until) {
    // One deadline for the whole frame, from its first byte on.
    frame_deadline deadline(until);
    std::string word(4, '\0');
    read_socket_within(socket, 4, word, deadline);
    const std::int32_t n = conv_ch_int_32(word);
    if (n < 0) {
        // No frame has such a length: what follows cannot be told apart
        // from a frame, so the connection is broken.
        trace_error("READ_SOCKET : longueur de message negative, la connexion est perdue.");
        stream_out_of_step = true;
        throw OS_SOCKET_ERROR();
    }
    if (n > longest_frame) {
        // Text taken for a length (a frame whose own length was wrong):
        // draining it would wait for bytes that never come.
        trace_error("READ_SOCKET : longueur de message de" + img(n) +
                    " octets, plus qu'aucune trame, la connexion est perdue.");
        stream_out_of_step = true;
        throw OS_SOCKET_ERROR();
    }
    if (static_cast<std::size_t>(n) > S.size()) {
        std::int32_t left = n;
        if (refused_head != nullptr) {
            refused_head->assign(S.size(), '\0');
            read_socket_within(socket, static_cast<std::int32_t>(S.size()), *refused_head, deadline);
            left -= static_cast<std::int32_t>(S.size());
        }
        std::string drain(static_cast<std::size_t>(socket_buffer_size) * 16, '\0');
        while (left > 0) {
            const std::int32_t piece = std::min(left, static_cast<std::int32_t>(drain.size()));
            read_socket_within(socket, piece, drain, deadline);
            left -= piece;
        }
        throw predefined::CONSTRAINT_ERROR();
    }
    read_socket_within(socket, n, S, deadline);
    return n;
}

bool socket_stream_out_of_step() noexcept {
    return stream_out_of_step;
}

namespace {

// The text's length of the frame whose head waits in the socket (-1: no
// head of at most `longest` yet), and the bytes waiting there.
struct waiting_frame {
    std::int32_t length = -1;
    std::int32_t unread = -1;
};
waiting_frame frame_at_head(std::int32_t socket, std::int32_t longest) noexcept {
    waiting_frame w;
    w.unread = ZT_encapsulation_unread_bytes(socket);
    char head[4];
    if (w.unread < 4 || ZT_encapsulation_peek(socket, head, 4) != 4) return w;
    std::int32_t n = 0;
    ZT_encapsulation_4char_to_long(head, n);
    if (n >= 0 && n <= longest) w.length = n;
    return w;
}

// The socket's low mark set for as long as it lives, then the system's own.
struct low_mark_within {
    explicit low_mark_within(std::int32_t socket) : socket(socket) {}
    low_mark_within(const low_mark_within&) = delete;
    low_mark_within& operator=(const low_mark_within&) = delete;
    ~low_mark_within() { (void)ZT_encapsulation_receive_low_mark(socket, 1); }
    std::int32_t socket;
};

}  // namespace

std::int32_t whole_frame_waiting(std::int32_t socket, std::int32_t longest) noexcept {
    const waiting_frame w = frame_at_head(socket, longest);
    return w.length >= 0 && w.unread >= 4 + w.length ? w.length : -1;
}

frame_arrival wait_whole_frame(std::int32_t socket, std::int32_t longest, std::int32_t timeout_ms) {
    const std::int64_t until = ZT_encapsulation_elapsed_ms() + timeout_ms;
    const low_mark_within mark(socket);
    for (;;) {
        const waiting_frame w = frame_at_head(socket, longest);
        if (w.unread < 0 || (w.unread >= 4 && w.length < 0)) return frame_arrival::NOT_SO;
        const std::int32_t needed = w.unread < 4 ? 4 : 4 + w.length;
        if (w.unread >= needed) return frame_arrival::WHOLE;
        (void)ZT_encapsulation_receive_low_mark(socket, needed);
        const std::int64_t left = until - ZT_encapsulation_elapsed_ms();
        if (left <= 0 || wait_readable(socket, -1, static_cast<std::int32_t>(left)) == 0)
            return frame_arrival::TIMED_OUT;
        // Awake with no more bytes: the end of the stream, or its error.
        if (ZT_encapsulation_unread_bytes(socket) <= w.unread) return frame_arrival::NOT_SO;
    }
}

void write_socket(std::int32_t socket, std::string_view text) {
    if (tracing())
        trace("--> WRITE_SOCKET (" + img(socket) + ", " + std::string(text.size() > 4 ? text.substr(4) : "") + ")");
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw predefined::CONSTRAINT_ERROR();
    std::size_t done = 0;
    // The working buffer as a partial write leaves it (the unwritten bytes
    // moved to its start, the rest as it was), which the trace shows whole.
    // It is built only once a write comes up short.
    std::string working;
    // On a socket whose sends are bounded (bound_sends), a send that waits
    // a whole slice answers what it took, or EAGAIN when it took nothing;
    // either way the peer's progress is looked at, as it is before every
    // write, and a peer that has taken nothing of the bytes waiting for it
    // for the send time limit is gone.
    send_progress* const bounded = bounded_socket(socket);
    const auto let_go = [] { let_peer_go("WRITE_SOCKET"); };
    if (bounded != nullptr && look_at_progress(*bounded, true)) let_go();
    while (done < text.size()) {
        const auto r = static_cast<std::int32_t>(text.size() - done);
        const std::int32_t k = ZT_encapsulation_send(socket, text.data() + done, r);
        const bool took_nothing = k < 0 && ZT_encapsulation_errno() == EAGAIN;
        if (k > 0 && bounded != nullptr) bounded->queued += k;
        if (took_nothing || (k >= 0 && k < r && bounded != nullptr))
            if (bounded == nullptr || look_at_progress(*bounded, k > 0)) let_go();
        if (took_nothing) continue;
        if (k < 0) {
            note_if_peer_gone(ZT_encapsulation_errno());
            trace_error("probleme d'ecriture sur la socket.");
            throw OS_SOCKET_ERROR();
        }
        done += static_cast<std::size_t>(k);
        if (k != r && tracing()) {
            if (working.empty()) working.assign(text);
            std::memmove(working.data(), working.data() + k, static_cast<std::size_t>(r - k));
            trace("on a ecrit" + img(k) + ", il en reste" + img(r - k) + " : " + working);
        }
    }
    trace("<-- WRITE_SOCKET");
}

void wait_socket_acknowledged(std::int32_t socket) {
    // The queue is looked at after pauses that double up to a bound, so
    // that an editor on loopback or a near network costs a look or two,
    // and one far away a look per bound.  Idle, the pause is a wait on the
    // socket, which wakes on the peer's next message or its end.
    constexpr std::int32_t longest_pause_ms = 32;
    std::int32_t pause_ms = 1;
    bool woken = false;
    for (sent_bytes b = sent_bytes_on(socket); b != sent_bytes::NONE_WAITING; b = sent_bytes_on(socket)) {
        if (b == sent_bytes::STALLED) let_peer_go("WAIT_SOCKET");
        char byte = 0;
        if (ZT_encapsulation_peek(socket, &byte, 1) < 0) {
            const int e = ZT_encapsulation_errno();
            note_if_peer_gone(e);
            trace_error("WAIT_SOCKET : the connection ended before its peer had all that was sent to it");
            report_os(e);
            throw OS_SOCKET_ERROR();
        }
        // A message of the peer (or the end of its stream: a peer that has
        // closed may still acknowledge) wakes the wait at once, so the
        // pause is slept instead; the queue is first looked at once more,
        // since the acknowledgement may have come with the message.
        if (ZT_encapsulation_unread_bytes(socket) != 0 || ZT_encapsulation_wait_readable(socket, pause_ms) != 0) {
            if (woken) ZT_encapsulation_sleep_ms(pause_ms);
            woken = true;
        }
        pause_ms = std::min(pause_ms * 2, longest_pause_ms);
    }
}

void close_socket(std::int32_t socket, bool shut_down_first) {
    if (tracing()) trace("--> CLOSE_SOCKET (" + img(socket) + ", " + std::string(img_bool(shut_down_first)) + ")");
    std::erase_if(bounded_sockets, [socket](const send_progress& p) { return p.socket == socket; });
    // A peer that reset the connection (an editor that closed or ended
    // with bytes of ours unread, at once after its FC() or its refusal's
    // KO) has nothing left to be shut down for: no fault of the shutdown.
    if (shut_down_first && ZT_encapsulation_shutdown(socket, 1) < 0) {
        if (ZT_encapsulation_errno() == ENOTCONN)
            trace("CLOSE_SOCKET : the peer had gone already, nothing to shut down");
        else
            trace_error("CLOSE_SOCKET : probleme sur le shutdown");
    }
    if (ZT_encapsulation_close(socket) < 0) {
        trace_error("CLOSE_SOCKET : probleme sur le close");
        throw OS_SOCKET_ERROR();
    }
    trace("<-- CLOSE_SOCKET");
}

std::string conv_ent_32_ch(std::int32_t n) {
    if (tracing()) trace("--> CONV_ENT_32_CH (" + img(n) + ")");
    std::string c(4, '\0');
    ZT_encapsulation_long_to_4char(n, c.data());
    if (tracing()) trace("<-- CONV_ENT_32_CH avec " + c);
    return c;
}

std::int32_t conv_ch_int_32(std::string_view c) {
    if (c.size() < 4) throw predefined::CONSTRAINT_ERROR();
    if (tracing()) trace("--> CONV_CH_INT_32 (" + std::string(c) + ")");
    std::int32_t n = 0;
    ZT_encapsulation_4char_to_long(c.data(), n);
    if (tracing()) trace("<-- CONV_CH_INT_32 avec " + img(n));
    return n;
}

// ---- named pipes ---------------------------------------------------------

namespace {

// Chunk in which a frame too long for the caller's buffer is drained.
constexpr std::int32_t drain_chunk = 4096;
// The most bytes a write on a pipe delivers whole (PIPE_BUF of the system).
constexpr std::size_t pipe_atomic_size = 4096;

// While alive, the descriptor is non-blocking; it is blocking again when
// the operation ends, normally or by an exception, so that a later
// blocking call does not meet a non-blocking descriptor.
class non_blocking_scope {
  public:
    non_blocking_scope(std::int32_t fd, bool active, std::string_view set_line, std::string_view reset_line)
        : fd_(fd), active_(active), reset_line_(reset_line) {
        if (!active_) return;
        trace(set_line);
        std::int32_t status = 0;
        ZT_encapsulation_set_non_blocking(fd_, status);
    }
    non_blocking_scope(const non_blocking_scope&) = delete;
    non_blocking_scope& operator=(const non_blocking_scope&) = delete;
    // The normal end: traced.
    void end() {
        if (!active_) return;
        trace(reset_line_);
        restore();
    }
    ~non_blocking_scope() {
        if (active_) restore();
    }

  private:
    void restore() noexcept {
        const int e = ZT_encapsulation_errno();
        std::int32_t status = 0;
        ZT_encapsulation_set_blocking(fd_, status);
        ZT_encapsulation_set_errno(e);
        active_ = false;
    }
    std::int32_t fd_;
    bool active_;
    std::string_view reset_line_;
};

// The end of a frame that has not come whole within the frame time limit:
// the writer is taken as gone.
[[noreturn]] void frame_too_late() {
    trace_error("READ_TUBE : trame incomplete apres le delai, le tube est perdu");
    throw predefined::END_ERROR();
}

// Reads up to count bytes of a frame.  In blocking mode the first byte of a
// frame is awaited without limit and every later one within the deadline,
// begun at the frame's first byte; the end of the stream means the writer
// has gone: END_ERROR.  A non-blocking read comes here once the frame has
// begun, and waits with poll for the rest within the deadline; the end of
// the stream after the pipe was seen ready means the writer has gone:
// END_ERROR too.  A deadline that passes: END_ERROR as well, after its
// line.  A failed read traces failure_line and raises PANIQUE_OS.
// Answers the bytes read (above 0).
std::int32_t read_frame_part(std::int32_t fd, char* buffer, std::int32_t count, bool blocking,
                             std::string_view failure_line, frame_deadline& deadline) {
    const auto failed = [&](std::int32_t answer) {
        const int e = ZT_encapsulation_errno();
        trace_error(std::string(failure_line) + img(answer));
        report_os(e);
        throw PANIQUE_OS();
    };
    bool waited = false;
    for (;;) {
        if (blocking && deadline.bounded()) {
            const std::int32_t ready = ZT_encapsulation_wait_readable(fd, deadline.left_ms());
            if (ready == 0) frame_too_late();
            if (ready < 0) failed(ready);
        }
        const std::int32_t k = ZT_encapsulation_read_tube(fd, buffer, count);
        if (tracing()) trace("READ_TUBE : VRET = " + img(k));
        if (k > 0) {
            deadline.begin();
            return k;
        }
        if (k < 0) failed(k);
        if (blocking || waited) throw predefined::END_ERROR();
        const std::int32_t ready = ZT_encapsulation_wait_readable(fd, deadline.left_ms());
        if (ready == 0) frame_too_late();
        if (ready < 0) failed(ready);
        waited = true;
    }
}

constexpr std::array<std::string_view, 2> mode_tube_images{"LECTURE", "ECRITURE"};

const char* const pb4_line = "READ_TUBE : lecture sur le tube, pb4 (voir msg OS)";
const char* const pb3_line = "READ_TUBE : lecture sur le tube, pb3 (voir msg OS)";

}  // namespace

std::string_view image(mode_tube m) noexcept {
    return mode_tube_images[m == mode_tube::LECTURE ? 0 : 1];
}

mode_tube to_mode_tube(std::string_view text) {
    return enum_images::read<mode_tube>(mode_tube_images, text);
}

void create_tube(const file_links::file_link& name) {
    const std::string path = file_links::get_path(name);
    trace("--> CREATE_TUBE (" + path + ")");
    try {
        if (ZT_encapsulation_make_tube(path.c_str()) < 0) {
            const int e = ZT_encapsulation_errno();
            trace_error("CREATE_TUBE : Problem during tube creation, check message from OS");
            report_os(e);
            throw PANIQUE_OS();
        }
        trace("<-- CREATE_TUBE");
    } catch (const zt_error::error& e) {
        if (is_io_failure(e)) trace_error("CREATE_TUBE (" + path + ") -> " + e.name());
        throw;
    }
}

namespace {

// open_tube of both forms; timeout_ms < 0 waits without limit.
desc_tube open_tube_waiting(const file_links::file_link& name, desc_tube end, mode_tube mode,
                            std::int32_t timeout_ms) {
    const std::string path = file_links::get_path(name);
    const std::string call = "OPEN_TUBE (" + path + ", ID_TUBE, " + std::string(image(mode)) + ")";
    trace("--> " + call);
    try {
        if (end.fd != -1) {
            trace_error("OPEN_TUBE : Tube is already opened");
            throw predefined::STATUS_ERROR();
        }
        // Anything but a named pipe is refused before it is opened: a
        // device could wait or act on being opened, a regular file would
        // read as a writer gone at once.  A missing name fails in the open.
        const path_kind kind = ZT_encapsulation_path_kind(path.c_str(), true);
        if (kind != path_kind::FIFO && kind != path_kind::NONE) {
            trace_error("OPEN_TUBE : " + path + " is not a named pipe");
            throw PANIQUE_OS();
        }
        std::int32_t fd = -1;
        const std::int32_t direction = mode == mode_tube::LECTURE ? 1 : 0;
        if (timeout_ms < 0)
            ZT_encapsulation_open(path.c_str(), fd, direction);
        else
            ZT_encapsulation_open_within(path.c_str(), fd, direction, timeout_ms);
        if (fd == -2) {
            if (tracing()) trace("OPEN_TUBE : the other end was not opened within" + img(timeout_ms) + " ms");
            trace("<-- OPEN_TUBE");
            return desc_tube{-1, false, mode};
        }
        if (fd < 0) {
            const int e = ZT_encapsulation_errno();
            trace_error("OPEN_TUBE : tube descriptor incorrect, errno value is " + img(e));
            report_os(e);
            throw PANIQUE_OS();
        }
        if (tracing()) trace("Tube descriptor is (" + img(fd) + ", TRUE, " + std::string(image(mode)) + ")");
        trace("<-- OPEN_TUBE");
        return desc_tube{fd, true, mode};
    } catch (const zt_error::error& e) {
        if (is_io_failure(e)) trace_error(call + " -> " + e.name());
        throw;
    }
}

}  // namespace

desc_tube open_tube(const file_links::file_link& name, desc_tube end, mode_tube mode) {
    return open_tube_waiting(name, end, mode, -1);
}

desc_tube open_tube(const file_links::file_link& name, desc_tube end, mode_tube mode, std::int32_t timeout_ms) {
    return open_tube_waiting(name, end, mode, std::max<std::int32_t>(timeout_ms, 0));
}

void set_trace_text_masker(trace_text_masker masker) noexcept { pipe_text_masker = masker; }

void write_tube(const desc_tube& end, std::string_view text, bool blocking) {
    if (tracing()) trace("--> WRITE_TUBE (" + img(end.fd) + ", " + shown(text) + ")");
    if (end.fd == -1) {
        trace_error("WRITE_TUBE : Tube is not open");
        throw predefined::STATUS_ERROR();
    }
    if (end.mode == mode_tube::LECTURE) {
        trace_error("WRITE_TUBE : Tube is open using read mode");
        throw predefined::MODE_ERROR();
    }
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - 4))
        throw predefined::CONSTRAINT_ERROR();
    non_blocking_scope scope(end.fd, !blocking, "On positionne l'ecriture non blocante",
                             "On positionne l'ecriture blocante");
    // The length and the text in one buffer: a frame up to the pipe's atomic
    // size arrives whole, and a longer one is completed write after write.
    // A frame of up to that size is built on the stack, so the message of
    // every call costs no allocation; only a longer one is put on the heap.
    const std::size_t size = text.size() + 4;
    char on_stack[pipe_atomic_size];
    std::string on_heap;
    char* frame = on_stack;
    if (size > sizeof on_stack) {
        on_heap.resize(size);
        frame = on_heap.data();
    }
    ZT_encapsulation_long_to_4char(static_cast<std::int32_t>(text.size()), frame);
    if (!text.empty()) std::memcpy(frame + 4, text.data(), text.size());
    std::size_t done = 0;
    frame_deadline deadline;
    while (done < size) {
        const std::int32_t k =
            ZT_encapsulation_write(end.fd, frame + done, static_cast<std::int32_t>(size - done));
        if (k < 0 && done > 0 && ZT_encapsulation_errno() == EAGAIN) {
            // Non-blocking, the pipe full and the frame begun: the reader
            // must make room for the rest within the frame time limit, or
            // it is taken as gone.  Nothing of a frame written yet fails at
            // once instead, as a write that cannot be made.
            const std::int32_t ready = ZT_encapsulation_wait_writable(end.fd, deadline.left_ms());
            if (ready > 0) continue;
            if (ready == 0) trace_error("WRITE_TUBE : trame incomplete apres le delai, le tube est perdu");
        }
        if (k <= 0) {
            trace_error((done < 4 ? "WRITE_TUBE : probleme d'ecriture en envoyant la taille "
                                  : "WRITE_TUBE : probleme d'ecriture en envoyant la commande ") +
                        img(k));
            throw PANIQUE_OS();
        }
        done += static_cast<std::size_t>(k);
        deadline.begin();
    }
    scope.end();
    trace("<-- WRITE_TUBE");
}

std::int32_t read_tube(const desc_tube& end, std::string& S, bool blocking, std::string* refused_head) {
    if (tracing()) trace("--> READ_TUBE (" + img(end.fd) + ", " + std::string(img_bool(blocking)) + ")");
    if (end.fd == -1) {
        trace_error("READ_TUBE : Tube is not open");
        throw predefined::STATUS_ERROR();
    }
    if (end.mode == mode_tube::ECRITURE) {
        trace_error("READ_TUBE : Tube is open using write mode");
        throw predefined::MODE_ERROR();
    }
    non_blocking_scope scope(end.fd, !blocking, "On positionne la lecture non blocante",
                             "On positionne la lecture blocante");
    std::int32_t count = 0;
    // One deadline for the whole frame, from its first byte on.
    frame_deadline deadline;
    // The length word.
    char word[4];
    char buffer[10] = {};
    std::int32_t got = 0;
    std::int32_t k = 0;  // the count of the last read
    if (!blocking) {
        // Polling: no byte of a frame yet means no message.
        k = ZT_encapsulation_read_tube(end.fd, buffer, 4);
        if (tracing()) trace("READ_TUBE : VRET = " + img(k));
        if (k < 0) {
            const int e = ZT_encapsulation_errno();
            trace_error(pb4_line + img(k));
            report_os(e);
            throw PANIQUE_OS();
        }
        std::memcpy(word, buffer, static_cast<std::size_t>(k));
        got = k;
        if (got > 0) deadline.begin();
    }
    bool has_frame = blocking || got > 0;
    while (has_frame && got < 4) {
        // A part of the word: the buffer holds the bytes of that read.
        if (got > 0 && tracing())
            trace("on a lu" + img(k) + ", il en reste" + img(4 - got) + " : " + std::string(buffer, sizeof buffer));
        std::memset(buffer, 0, sizeof buffer);
        k = read_frame_part(end.fd, buffer, 4 - got, blocking, pb4_line, deadline);
        std::memcpy(word + got, buffer, static_cast<std::size_t>(k));
        got += k;
    }
    if (has_frame) {
        const std::int32_t n = conv_ch_int_32(std::string_view(word, 4));
        if (tracing()) trace("READ_TUBE : on doit recevoir " + img(n) + " caracteres.");
        if (n < 0) {
            // No frame has such a length: what follows cannot be told apart
            // from a frame, so the pipe is broken, as when its writer has gone.
            trace_error("READ_TUBE : longueur de trame negative, le tube est perdu");
            throw predefined::END_ERROR();
        }
        if (static_cast<std::size_t>(n) > S.size()) {
            // Too long for the caller: drained so that the next read starts
            // on the next frame, then refused.
            std::int32_t left = n;
            if (refused_head != nullptr) {
                refused_head->assign(S.size(), '\0');
                for (std::int32_t have = 0; have < static_cast<std::int32_t>(S.size());)
                    have += read_frame_part(end.fd, refused_head->data() + have,
                                            static_cast<std::int32_t>(S.size()) - have, blocking, pb3_line,
                                            deadline);
                left -= static_cast<std::int32_t>(S.size());
            }
            char drain[drain_chunk];
            while (left > 0)
                left -= read_frame_part(end.fd, drain, std::min(left, drain_chunk), blocking, pb3_line, deadline);
            throw predefined::CONSTRAINT_ERROR();
        }
        std::int32_t have = 0;
        while (have < n) {
            k = read_frame_part(end.fd, S.data() + have, n - have, blocking, pb3_line, deadline);
            have += k;
            // The bytes go straight into S; the N-byte read buffer a part is
            // traced with is cleared once its bytes are taken.
            if (have < n && tracing())
                trace("on a lu" + img(k) + ", il en reste" + img(n - have) + " : " +
                      std::string(static_cast<std::size_t>(n), '\0'));
        }
        const bool environment_tracing =
            utilitaires_traces::is_trace_set(categorie_de_traces::U_INTERFACE_ENVIRONNEMENT);
        if (n > 0 && (tracing() || environment_tracing)) {
            const std::string line = "READ_TUBE : on a lu " + img(n) + " caracteres : \"" +
                                     shown(std::string_view(S.data(), static_cast<std::size_t>(n))) + "\"";
            if (tracing()) trace(line);
            if (environment_tracing)
                utilitaires_traces::affiche_trace(categorie_de_traces::U_INTERFACE_ENVIRONNEMENT, line);
        }
        count = n;
    }
    scope.end();
    trace("<-- READ_TUBE");
    return count;
}

desc_tube close_tube(desc_tube end) {
    if (tracing()) trace("--> CLOSE_TUBE (" + img(end.fd) + ")");
    try {
        if (end.fd == -1) {
            trace_error("CLOSE_TUBE : Tube is not open");
            throw predefined::STATUS_ERROR();
        }
        const std::int32_t answer = ZT_encapsulation_close(end.fd);
        if (answer < 0) {
            trace_error("CLOSE_TUBE : Cannot close the tube return value is" + img(answer));
            throw PANIQUE_OS();
        }
        trace("<-- CLOSE_TUBE");
        end.fd = -1;
        return end;
    } catch (const zt_error::error& e) {
        if (is_io_failure(e)) trace_error(std::string("CLOSE_TUBE -> ") + e.name());
        throw;
    }
}

std::int32_t wait_readable(std::int32_t first, std::int32_t second, std::int32_t timeout_ms) {
    // While bytes sent on a bounded socket of the two wait, the wait goes
    // in slices; a peer that has taken none of them for the send time
    // limit makes its socket ready, and the read that follows lets it go.
    const std::int64_t until = timeout_ms < 0 ? -1 : ZT_encapsulation_elapsed_ms() + timeout_ms;
    for (;;) {
        const sent_bytes on_first = first < 0 ? sent_bytes::NONE_WAITING : sent_bytes_on(first);
        const sent_bytes on_second = second < 0 ? sent_bytes::NONE_WAITING : sent_bytes_on(second);
        const std::int32_t stalled =
            (on_first == sent_bytes::STALLED ? 1 : 0) | (on_second == sent_bytes::STALLED ? 2 : 0);
        if (stalled != 0) return stalled;
        std::int32_t wait = timeout_ms;
        if (until >= 0)
            wait = static_cast<std::int32_t>(std::max<std::int64_t>(0, until - ZT_encapsulation_elapsed_ms()));
        const bool sliced = on_first == sent_bytes::WAITING || on_second == sent_bytes::WAITING;
        if (sliced) wait = wait < 0 ? send_slice_ms() : std::min(wait, send_slice_ms());
        const std::int32_t answer = ZT_encapsulation_wait_either_readable(first, second, wait);
        if (answer < 0) {
            trace_error("WAIT_READABLE : attente impossible sur" + img(first) + " et" + img(second));
            throw PANIQUE_OS();
        }
        if (answer != 0 || !sliced || (until >= 0 && ZT_encapsulation_elapsed_ms() >= until)) return answer;
    }
}

void delete_tube(const file_links::file_link& name) {
    const std::string path = file_links::get_path(name);
    trace("--> DELETE_TUBE (" + path + ")");
    try {
        // Removed directly: no shell sees the name.  A pipe already gone is
        // no failure, as the outcome was never examined.
        (void)ZT_encapsulation_file_delete(path.c_str());
        trace("<-- DELETE_TUBE");
    } catch (const zt_error::error& e) {
        if (is_io_failure(e)) trace_error("DELETE_TUBE (" + path + ") -> " + e.name());
        throw;
    }
}

namespace {

void require_open(const desc_tube& end) {
    if (end.fd == -1) {
        trace_error("IS_TUBE_OPENNED_READ : Tube is not opened");
        throw predefined::STATUS_ERROR();
    }
}

}  // namespace

bool is_tube_openned_read(const desc_tube& end) {
    require_open(end);
    return end.mode == mode_tube::LECTURE;
}

bool is_tube_openned_write(const desc_tube& end) {
    require_open(end);
    return end.mode == mode_tube::ECRITURE;
}

bool is_tube_currently_non_blocking(const desc_tube& end) {
    require_open(end);
    if (end.mode != mode_tube::LECTURE) {
        trace_error("IS_TUBE_OPENNED_READ : Tube is not opened in read mode");
        throw predefined::STATUS_ERROR();
    }
    return !end.bloquant;
}

// ---- character conversion --------------------------------------------------

void mac_str_to_iso_str(std::string& text) noexcept {
    // The NUL that a std::string always holds behind its characters ends
    // the conversion there when the text holds none of its own.
    ZT_encapsulation_string_mac_to_iso(text.data());
}

std::string mac_str_to_iso_str(std::string_view text) {
    std::string copy(text);
    mac_str_to_iso_str(copy);
    return copy;
}

// ---- processes, shell commands, files and directories, mail ----

namespace {
namespace proc {

namespace enc = zt_encapsulation;
using file_links::file_link;
using file_links::path_view;

using zt_strings::joined;

// ---- settings and the command line ----

constexpr std::int64_t default_command_pause_ms = 1000;
constexpr std::int64_t default_mail_pause_ms = 5000;
constexpr std::string_view default_mail_program = "/bin/mail";

struct settings {
    std::int64_t command_pause_ms = default_command_pause_ms;
    std::int64_t mail_pause_ms = default_mail_pause_ms;
    std::string mail_program{default_mail_program};
};

settings& current_settings() {
    static settings s;
    return s;
}

struct command_line {
    std::vector<std::string> at_start;  // as the program was started
    std::vector<std::string> words;     // what arg_count and arg_value see
};

command_line& the_command_line() {
    static command_line c;
    return c;
}

// The C library hands the functions of .init_array the program's argc and
// argv before main runs, so every program that links this unit knows its
// command line without passing it on.
void capture_command_line(int argc, char** argv, char**) {
    command_line& c = the_command_line();
    for (int i = 0; argv != nullptr && i < argc && argv[i] != nullptr; ++i)
        c.at_start.emplace_back(argv[i]);
    c.words = c.at_start;
}

using start_function = void (*)(int, char**, char**);
[[gnu::section(".init_array"), gnu::used]] start_function capture_at_start = &capture_command_line;

// ---- the command table ----

constexpr std::array<std::string_view, 9> os_cmd_images{
    "CMD_PWD", "CMD_MV",       "CMD_CP",         "CMD_RM", "CMD_GTAR",
    "CMD_WC",  "CMD_COMPRESS", "CMD_UNCOMPRESS", "CMD_DU",
};

struct command_entry {
    std::string_view linux_program;
    std::string_view macosx_program;
    std::string_view other_program;
};

constexpr std::array<command_entry, 9> command_table{{
    {"/bin/pwd ", "/bin/pwd ", "/usr/bin/pwd "},
    {"/bin/mv ", "/bin/mv ", "/usr/bin/mv "},
    {"/bin/cp ", "/bin/cp ", "/usr/bin/cp "},
    {"/bin/rm ", "/bin/rm ", "/usr/bin/rm "},
    {"/bin/tar ", "/sw/bin/tar ", "/bin/tar "},
    {"/usr/bin/wc ", "/usr/bin/wc ", "/usr/bin/wc "},
    {"/usr/bin/gzip", "/sw/bin/gzip", "/usr/bin/compress"},
    {"/usr/bin/gunzip", "/sw/bin/gunzip", "/usr/bin/uncompress"},
    {"/usr/bin/du", "/usr/bin/du", "/usr/bin/du"},
}};

// The command's program as a path to execute: the table's entry without
// its trailing blanks.
std::string program_of(os_cmd c) {
    std::string path = get_os_command(c);
    while (!path.empty() && path.back() == ' ') path.pop_back();
    return path;
}

// ---- programs run without a shell ----

// A path as a program's operand.  "--" ends the options, but a program may
// still read an operand "-" as its standard input (wc does): a relative
// path that begins with "-" gets "./" in front, which names the same file.
// Every path handed to a program goes through here.
std::string path_operand(std::string_view path) {
    std::string operand;
    if (!path.empty() && path.front() == '-') operand = "./";
    return operand.append(path);
}

std::string path_operand(const file_link& file) {
    return path_operand(path_view(file));
}

// Stands for the write end of the pipe whose first line run_program reads.
constexpr int into_pipe = -2;

struct child_io {
    int in = enc::ZT_encapsulation_dev_null;
    int out = 1;
    int err = 2;
};

struct run_result {
    bool started = false;       // the child could be created
    int status = -1;            // its exit status, -1 when unknown
    std::int64_t captured = 0;  // bytes read from the pipe, -1 on a read failure
    std::string first_line;     // their first line, cut at max_line characters
};

// Runs program with the arguments (argv[0] is the program itself), reads
// to its end the stream of the child that io directs into_pipe (if any),
// waits for the child, and pauses pause_ms.
run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       child_io io, std::size_t max_line, std::int64_t pause_ms) {
    std::vector<const char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(program.c_str());
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    run_result result;
    int ends[2] = {-1, -1};
    const bool capturing = io.out == into_pipe || io.err == into_pipe;
    if (capturing) {
        if (enc::ZT_encapsulation_pipe(ends) < 0) return result;
        if (io.out == into_pipe) io.out = ends[1];
        if (io.err == into_pipe) io.err = ends[1];
    }
    const int pid =
        enc::ZT_encapsulation_spawn(program.c_str(), argv.data(), io.in, io.out, io.err);
    if (capturing) (void)enc::ZT_encapsulation_close_quiet(ends[1]);
    if (pid < 0) {
        if (capturing) (void)enc::ZT_encapsulation_close_quiet(ends[0]);
        return result;
    }
    result.started = true;
    if (capturing) {
        result.captured =
            enc::ZT_encapsulation_read_first_line(ends[0], result.first_line, max_line);
        (void)enc::ZT_encapsulation_close_quiet(ends[0]);
    }
    result.status = enc::ZT_encapsulation_wait_child(pid);
    enc::ZT_encapsulation_sleep_ms(pause_ms);
    return result;
}

std::int64_t command_pause() {
    return current_settings().command_pause_ms;
}

// The whole text as a natural 32-bit number: digits only, at least one.
std::int32_t natural_value(std::string_view word) {
    if (word.empty()) throw predefined::CONSTRAINT_ERROR();
    std::int64_t value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') throw predefined::CONSTRAINT_ERROR();
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) throw predefined::CONSTRAINT_ERROR();
    }
    return static_cast<std::int32_t>(value);
}

// Whether the path may be handed to a program that reads it: anything but
// a regular file (a named pipe above all, which would hold the program and
// its caller until some writer came) is refused.  A name that cannot be
// looked at is left to the program, which fails on it in its own way.
bool readable_as_a_file(const std::string& path) {
    const enc::path_kind kind = enc::ZT_encapsulation_path_kind(path.c_str(), true);
    return kind == enc::path_kind::REGULAR || kind == enc::path_kind::NONE;
}

// The path that keeps cp from copying source to destination without
// waiting, empty when there is none: the source must be a regular file;
// the destination may be missing, a regular file, or a directory, into
// which the copy goes under the source's own name, which must then be one
// of these too.
std::string copy_refusal(const std::string& source, const std::string& destination) {
    if (!readable_as_a_file(source)) return source;
    const auto writable = [](enc::path_kind kind) {
        return kind == enc::path_kind::REGULAR || kind == enc::path_kind::NONE ||
               kind == enc::path_kind::DIRECTORY;
    };
    if (!writable(enc::ZT_encapsulation_path_kind(destination.c_str(), true))) return destination;
    if (enc::ZT_encapsulation_path_kind(destination.c_str(), true) != enc::path_kind::DIRECTORY) return {};
    const std::size_t slash = source.rfind('/');
    const std::string inside = destination + "/" + source.substr(slash == std::string::npos ? 0 : slash + 1);
    if (!writable(enc::ZT_encapsulation_path_kind(inside.c_str(), true))) return inside;
    return {};
}

// The first line a counting program (du, wc) writes for the file; a program
// that reads the file (wc) is given a regular file only (USE_ERROR).
std::string counter_line(os_cmd c, std::string_view option, const file_link& file, int err,
                         bool reads_the_file) {
    if (!existe(file)) throw predefined::NAME_ERROR();
    if (reads_the_file && !readable_as_a_file(file_links::get_path(file)))
        throw predefined::USE_ERROR();
    const run_result r =
        run_program(program_of(c), {std::string(option), "--", path_operand(file)},
                    {enc::ZT_encapsulation_dev_null, into_pipe, err}, 1024, command_pause());
    if (!r.started) throw predefined::NAME_ERROR();
    if (r.captured <= 0) throw predefined::END_ERROR();
    return r.first_line;
}

void copy_or_move(os_cmd c, std::string_view name, const file_link& from, const file_link& to) {
    if (!existe(from)) {
        trace_error(joined({name, " : ", path_view(from), " not found"}));
        return;
    }
    // cp reads the source and writes the destination: neither may be a
    // named pipe or a device, on which it would wait for ever.  mv renames
    // and opens neither.
    if (c == os_cmd::CMD_CP) {
        const std::string refused =
            copy_refusal(file_links::get_path(from), file_links::get_path(to));
        if (!refused.empty()) {
            trace_error(joined({name, " : ", refused, " is not a regular file"}));
            return;
        }
    }
    const run_result r = run_program(
        program_of(c), {"--", path_operand(from), path_operand(to)},
        {enc::ZT_encapsulation_dev_null, 1, into_pipe}, 512, command_pause());
    if (!r.started || r.captured < 0) {
        if (c == os_cmd::CMD_CP) {
            trace_error("COPY_BIN_FILE : Probleme durant l'execution de cp");
            trace_error(joined({"from = ", path_view(from)}));
            trace_error(joined({"to   = ", path_view(to)}));
        } else {
            trace_error("MOVE_BIN_FILE : Probleme durant l'execution de mv");
        }
        throw PANIQUE_OS();
    }
    if (!r.first_line.empty()) trace_error(joined({name, " : ", r.first_line}));
}

// Runs one step of a directory operation: false when the step fails,
// whether by an exception of the system or by the program's exit status.
template <typename Step>
bool step_succeeds(Step&& step) {
    try {
        return step();
    } catch (const zt_error::error&) {
        return false;
    }
}

// Closes the descriptor it holds (if any) when it goes.
struct owned_descriptor {
    int fd = -1;
    explicit owned_descriptor(int d) noexcept : fd(d) {}
    owned_descriptor(const owned_descriptor&) = delete;
    owned_descriptor& operator=(const owned_descriptor&) = delete;
    ~owned_descriptor() {
        if (fd >= 0) (void)enc::ZT_encapsulation_close_quiet(fd);
    }
};

// Traces the entry of a mail and runs the mail program on the body that
// the descriptor reads (none when it is negative), then the mail pause.
// The subject on one line: a line end in it would reach the mail program,
// which may take what follows for a header line of its own (a "Bcc:", say).
// Each carriage return and line feed becomes a blank.
std::string subject_line(std::string_view subject) {
    std::string line(subject);
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return line;
}

void mail_body(const std::string& recipient, const std::string& subject, int body) {
    const std::string one_line = subject_line(subject);
    trace(joined({"--> SEND_FILE (", recipient, ", ", one_line, "...)"}));
    const settings& s = current_settings();
    if (body >= 0)
        (void)run_program(s.mail_program, {"-s", one_line, "--", recipient},
                          {body, enc::ZT_encapsulation_dev_null, 2}, 0, 0);
    enc::ZT_encapsulation_sleep_ms(s.mail_pause_ms);
}

}  // namespace proc
}  // namespace

// ---- the command table ----

std::string_view image(os_cmd c) noexcept {
    return proc::os_cmd_images[static_cast<std::size_t>(c)];
}

os_cmd to_os_cmd(std::string_view text) {
    return enum_images::read<os_cmd>(proc::os_cmd_images, text);
}

std::string get_os_name() {
    char buffer[100] = {};
    zt_encapsulation::ZT_encapsulation_get_system_name(buffer);
    return std::string(buffer, ::strnlen(buffer, sizeof buffer));
}

std::string get_os_command(os_cmd c, std::string_view os_name) {
    const proc::command_entry& entry = proc::command_table[static_cast<std::size_t>(c)];
    if (os_name == "Linux") return std::string(entry.linux_program);
    if (os_name == "MacOSX") return std::string(entry.macosx_program);
    return std::string(entry.other_program);
}

std::string get_os_command(os_cmd c) {
    return get_os_command(c, get_os_name());
}

// ---- shell commands ----

std::string shell_quote(std::string_view text) {
    std::string word;
    word.reserve(text.size() + 2);
    word.push_back('\'');
    for (const char c : text) {
        if (c == '\'')
            word.append("'\\''");
        else
            word.push_back(c);
    }
    word.push_back('\'');
    return word;
}

namespace {
std::int32_t command_status = 0;
}  // namespace

void executer_programme(const file_links::file_link& program, const std::string& a1,
                        const std::string& a2, const std::string& a3, const std::string& a4,
                        bool background) {
    const std::string_view path = file_links::path_view(program);
    trace(proc::joined({"--> EXECUTER_PROGRAMME (", path, ", ", a1, ", ", a2, ", ", a3, ", ",
                              a4, ", ", background ? "TRUE" : "FALSE", ")"}));
    const std::string line =
        proc::joined({path, " ", a1, " ", a2, " ", a3, " ", a4, background ? "&" : " "});
    trace(proc::joined({"chaine construite=\"", line, "\""}));
    command_status =
        zt_encapsulation::ZT_encapsulation_exit_status(zt_encapsulation::ZT_encapsulation_system(line.c_str()));
    trace("<-- EXECUTER_PROGRAMME");
}

std::int32_t last_command_status() noexcept {
    return command_status;
}

void executer_programme(const file_links::file_link& program, bool background) {
    executer_programme(program, {}, {}, {}, {}, background);
}

void executer_programme(const file_links::file_link& program, const std::string& a1,
                        bool background) {
    executer_programme(program, a1, {}, {}, {}, background);
}

void executer_programme(const file_links::file_link& program, const std::string& a1,
                        const std::string& a2, bool background) {
    executer_programme(program, a1, a2, {}, {}, background);
}

void executer_programme(const file_links::file_link& program, const std::string& a1,
                        const std::string& a2, const std::string& a3, bool background) {
    executer_programme(program, a1, a2, a3, {}, background);
}

// ---- processes ----

std::int32_t fork() {
    return zt_encapsulation::ZT_encapsulation_fork();
}

std::int32_t kill_zombies() {
    return zt_encapsulation::ZT_encapsulation_killzombies();
}

std::int32_t get_pid() {
    return zt_encapsulation::ZT_encapsulation_getpid();
}

std::string sget_pid() {
    return std::to_string(get_pid());
}

std::int32_t get_id_user() {
    return zt_encapsulation::ZT_encapsulation_geteuid();
}

std::string get_name_user() {
    return std::to_string(get_id_user());
}

std::int32_t arg_count() {
    return static_cast<std::int32_t>(proc::the_command_line().words.size());
}

std::string arg_value(std::int32_t n) {
    trace(proc::joined({"--> <-- ARG_VALUE (", img(n), ")"}));
    const std::vector<std::string>& words = proc::the_command_line().words;
    if (n < 0 || static_cast<std::size_t>(n) >= words.size()) return {};
    return words[static_cast<std::size_t>(n)];
}

void set_arguments(std::vector<std::string> words) {
    proc::the_command_line().words = std::move(words);
}

std::string get_current_directory_path() {
    std::string path;
    if (zt_encapsulation::ZT_encapsulation_getcwd(path) != 0) {
        trace_error("GET_CURRENT_DIRECTORY_PATH : Probleme durant l'execution de pwd");
        throw PANIQUE_OS();
    }
    return path;
}

// ---- files and directories ----

bool existe(const file_links::file_link& file) {
    return zt_encapsulation::ZT_encapsulation_stat_error(
               file_links::get_path(file).c_str()) != ENOENT;
}

runnable may_be_run(const std::string& path, std::string& why) {
    zt_encapsulation::file_status st;
    if (const int e = zt_encapsulation::ZT_encapsulation_file_status(path.c_str(), true, st);
        e != 0) {
        zt_encapsulation::file_status link;
        if (zt_encapsulation::ZT_encapsulation_file_status(path.c_str(), false, link) == 0 &&
            link.kind == zt_encapsulation::path_kind::SYMBOLIC_LINK) {
            why = "it is a link that points nowhere";
            return runnable::NOT_RUNNABLE;
        }
        if (e == ENOENT) {
            why = "it does not exist";
            return runnable::MISSING;
        }
        why = proc::joined({"it cannot be reached (", std::strerror(e), ")"});
        return runnable::NOT_RUNNABLE;
    }
    switch (st.kind) {
        case zt_encapsulation::path_kind::REGULAR:
            break;
        case zt_encapsulation::path_kind::DIRECTORY:
            why = "it is a directory";
            return runnable::NOT_RUNNABLE;
        case zt_encapsulation::path_kind::FIFO:
            why = "it is a named pipe";
            return runnable::NOT_RUNNABLE;
        default:
            why = "it is not a regular file";
            return runnable::NOT_RUNNABLE;
    }
    if ((st.permissions & 0111) == 0) {
        why = "it has no execute permission";
        return runnable::NOT_RUNNABLE;
    }
    if (!zt_encapsulation::ZT_encapsulation_may_execute(path.c_str())) {
        why = "this user may not execute it";
        return runnable::NOT_RUNNABLE;
    }
    why.clear();
    return runnable::YES;
}

void delete_file(const file_links::file_link& file) {
    trace(proc::joined({"--> DELETE_FILE (", file_links::path_view(file), ")"}));
    const std::string path = file_links::get_path(file);
    // A symbolic link is the file to delete, dangling or not: removing it
    // never touches what it points to, which is not probed either.
    const bool link = zt_encapsulation::ZT_encapsulation_path_kind(path.c_str(), false) ==
                      zt_encapsulation::path_kind::SYMBOLIC_LINK;
    const int refused = link ? 0 : zt_encapsulation::ZT_encapsulation_probe_write(path.c_str());
    if (refused == ENOENT) throw predefined::NAME_ERROR();
    // ENXIO: a named pipe that nobody reads; it may be written, only not now.
    if (refused != 0 && refused != ENXIO) throw predefined::USE_ERROR();
    if (zt_encapsulation::ZT_encapsulation_file_delete(path.c_str()) != 0)
        throw predefined::USE_ERROR();
    trace("<-- DELETE_FILE");
}

void mkdir(const file_links::file_link& directory, std::int32_t mode) {
    trace(proc::joined({"--> MKDIR (", file_links::path_view(directory), ")"}));
    const std::int32_t answer = zt_encapsulation::ZT_encapsulation_mkdir(
        file_links::get_path(directory).c_str(), mode);
    if (answer != 0) {
        trace_error(proc::joined({"MKDIR : mkdir returns", img(answer)}));
        throw PANIQUE_OS();
    }
    trace("<-- MKDIR");
}

void change_directory(const file_links::file_link& directory) {
    const std::string path = file_links::get_path(directory);
    trace(proc::joined({"--> CHANGE_DIRECTORY (", path, ")"}));
    if (zt_encapsulation::ZT_encapsulation_chdir(path.c_str()) != 0) {
        trace_error(proc::joined({"CHANGE_DIRECTORY : cannot enter ", path}));
        throw PANIQUE_OS();
    }
    trace("<-- CHANGE_DIRECTORY");
}

void read_file_parts(const file_links::file_link& file,
                     const std::function<bool(std::string_view)>& take) {
    const std::string path = file_links::get_path(file);
    const int fd = zt_encapsulation::ZT_encapsulation_open_regular_read(path.c_str());
    if (fd == -ENOENT) throw predefined::NAME_ERROR();
    if (fd < 0) throw predefined::USE_ERROR();
    char buffer[8192];
    try {
        for (;;) {
            const std::int64_t n = zt_encapsulation::ZT_encapsulation_read_text(fd, buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0) throw predefined::DEVICE_ERROR();
            if (!take(std::string_view(buffer, static_cast<std::size_t>(n)))) break;
        }
    } catch (...) {
        (void)zt_encapsulation::ZT_encapsulation_close_quiet(fd);
        throw;
    }
    (void)zt_encapsulation::ZT_encapsulation_close_quiet(fd);
}

std::string read_whole_file(const file_links::file_link& file) {
    std::string content;
    read_file_parts(file, [&](std::string_view part) {
        content.append(part);
        return true;
    });
    return content;
}

bool something_at(const file_links::file_link& file) {
    zt_encapsulation::file_status status;
    return zt_encapsulation::ZT_encapsulation_file_status(file_links::get_path(file).c_str(), false,
                                                          status) != ENOENT;
}

std::string text_file_fault(const file_links::file_link& file, std::int64_t limit) {
    std::int64_t size = 0;
    return text_file_fault(file, limit, size);
}

std::string text_file_fault(const file_links::file_link& file, std::int64_t limit,
                            std::int64_t& size) {
    namespace enc = zt_encapsulation;
    const std::string path = file_links::get_path(file);
    enc::file_status at_name;
    const int absent = enc::ZT_encapsulation_file_status(path.c_str(), false, at_name);
    if (absent == ENOENT) return "does not exist";
    if (absent != 0) return "cannot be reached (" + enc::ZT_encapsulation_error_text(absent) + ")";
    enc::file_status status = at_name;
    if (at_name.kind == enc::path_kind::SYMBOLIC_LINK) {
        const int followed = enc::ZT_encapsulation_file_status(path.c_str(), true, status);
        if (followed == ENOENT) return "is a link that points nowhere";
        if (followed == ELOOP) return "is a loop of links";
        if (followed != 0)
            return "is a link that cannot be followed (" + enc::ZT_encapsulation_error_text(followed) +
                   ")";
    }
    switch (status.kind) {
        case enc::path_kind::REGULAR:
            break;
        case enc::path_kind::DIRECTORY:
            return "is a directory, not a file";
        case enc::path_kind::FIFO:
            return "is a named pipe, not a file";
        default:
            return "is a device or a socket, not a file";
    }
    if (status.size > limit)
        return "is larger than " + std::to_string(limit) + " bytes (" +
               std::to_string(status.size) + " bytes), more than any such file holds";
    size = status.size;
    return {};
}

std::string read_text_file(const file_links::file_link& file, std::int64_t limit,
                           std::string_view reader) {
    const std::string path = file_links::get_path(file);
    const auto refuse = [&](const std::string& why) {
        trace_error(proc::joined({reader, " : the file ", path, " ", why}));
    };
    std::int64_t size = 0;
    if (const std::string fault = text_file_fault(file, limit, size); !fault.empty()) {
        if (fault == "does not exist") throw predefined::NAME_ERROR();
        refuse(fault);
        throw predefined::USE_ERROR();
    }
    // One byte more than the limit tells a file that grew since it was
    // looked at.  Room for the file as it was looked at, and the byte that
    // tells it grew, so that a large file is not copied as it is read.
    std::string text;
    text.reserve(static_cast<std::size_t>(size) + 1);
    try {
        read_file_parts(file, [&](std::string_view part) {
            const std::size_t room = static_cast<std::size_t>(limit) + 1 - text.size();
            text.append(part.substr(0, std::min(room, part.size())));
            return text.size() <= static_cast<std::size_t>(limit);
        });
    } catch (const predefined::DEVICE_ERROR&) {
        refuse("cannot be read");
        throw;
    } catch (const zt_error::error&) {
        // Not allowed, or no longer what was looked at.
        refuse("cannot be opened");
        throw predefined::USE_ERROR();
    }
    if (text.size() > static_cast<std::size_t>(limit)) {
        refuse("is larger than " + std::to_string(limit) + " bytes, more than any such file holds");
        throw predefined::USE_ERROR();
    }
    if (text.starts_with(byte_order_mark)) {
        refuse(std::string(byte_order_mark_fault));
        throw predefined::USE_ERROR();
    }
    if (const std::size_t cr = text.find("\r\n"); cr != std::string::npos) {
        refuse(carriage_return_fault(
            std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(cr), '\n') + 1));
        throw predefined::USE_ERROR();
    }
    return text;
}

std::string carriage_return_fault(std::int64_t line) {
    return "ends its line " + std::to_string(line) +
           " with a carriage return: its lines end with a line feed alone";
}

bool file_holds(const file_links::file_link& file, std::string_view content, std::int32_t mode) {
    const std::string path = file_links::get_path(file);
    zt_encapsulation::file_status status;
    if (zt_encapsulation::ZT_encapsulation_file_status(path.c_str(), false, status) != 0 ||
        status.kind != zt_encapsulation::path_kind::REGULAR ||
        status.owner != zt_encapsulation::ZT_encapsulation_geteuid() ||
        status.permissions != (mode & 07777))
        return false;
    const int fd = zt_encapsulation::ZT_encapsulation_open_regular_read(path.c_str());
    if (fd < 0) return false;
    // One byte more than the content tells a longer file.
    std::string read(content.size() + 1, '\0');
    std::size_t done = 0;
    bool failed = false;
    while (done < read.size()) {
        const std::int64_t n =
            zt_encapsulation::ZT_encapsulation_read_text(fd, read.data() + done, read.size() - done);
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The name still names the file read, and not through a link.
    const bool same = !failed && zt_encapsulation::ZT_encapsulation_same_file(fd, path.c_str());
    (void)zt_encapsulation::ZT_encapsulation_close_quiet(fd);
    return same && std::string_view(read.data(), done) == content;
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

namespace {

// The failure of a rewrite: the new file removed, the line traced, the
// exception of its kind raised.
enum class rewrite_failure : std::uint8_t { NAME, DEVICE, USE };

[[noreturn]] void rewrite_failed(const std::string& path, const std::string& new_path,
                                 std::string_view reason, int e, rewrite_failure kind) {
    if (!new_path.empty()) (void)zt_encapsulation::ZT_encapsulation_file_delete(new_path.c_str());
    trace_error(proc::joined({"REWRITE_FILE : ", path, " : ", reason, " (", std::strerror(e), ")"}));
    switch (kind) {
        case rewrite_failure::NAME: throw predefined::NAME_ERROR();
        case rewrite_failure::DEVICE: throw predefined::DEVICE_ERROR();
        case rewrite_failure::USE: break;
    }
    throw predefined::USE_ERROR();
}

// The new file of the rewrite.  Made without a name where the system and
// the file system can (a process killed before the rename then leaves
// nothing behind); else created beside the name without following a link
// (one left by a dead process of this id is removed first).
void create_rewrite_file(file_rewrite& r) {
    if (const int fd = zt_encapsulation::ZT_encapsulation_create_unnamed(directory_of(r.path).c_str(), r.mode);
        fd >= 0) {
        r.descriptor = fd;
        r.unnamed = true;
        return;
    }
    int fd = zt_encapsulation::ZT_encapsulation_create_new(r.new_path.c_str(), r.mode);
    if (fd == -EEXIST) {
        // Left by an earlier process of this id that died during a rewrite
        // (or planted there): it is nobody's file now.
        (void)zt_encapsulation::ZT_encapsulation_file_delete(r.new_path.c_str());
        fd = zt_encapsulation::ZT_encapsulation_create_new(r.new_path.c_str(), r.mode);
    }
    if (fd < 0)
        rewrite_failed(r.path, "", "the new file cannot be created", -fd,
                       fd == -ENOENT || fd == -ENOTDIR ? rewrite_failure::NAME : rewrite_failure::USE);
    r.descriptor = fd;
    r.unnamed = false;
}

// The name of the new file while it has one (what a failure removes).
std::string named_new_file(const file_rewrite& r) { return r.unnamed ? std::string() : r.new_path; }

void write_rewrite_text(file_rewrite& r, std::string_view text) {
    if (r.descriptor < 0) create_rewrite_file(r);
    const std::int64_t written = zt_encapsulation::ZT_encapsulation_write_all(r.descriptor, text.data(), text.size());
    const int write_error = ZT_encapsulation_errno();
    if (written < 0 || static_cast<std::size_t>(written) != text.size()) {
        (void)zt_encapsulation::ZT_encapsulation_close_quiet(r.descriptor);
        r.descriptor = -1;
        rewrite_failed(r.path, named_new_file(r), "the new file cannot be written", write_error,
                       rewrite_failure::DEVICE);
    }
}

// The text written whole (what was pending first, then `last`), flushed,
// named when it has no name yet, and renamed over the file.
void finish_rewrite(file_rewrite& r, std::string_view last) {
    if (r.descriptor < 0) create_rewrite_file(r);
    if (!r.pending.empty()) {
        write_rewrite_text(r, r.pending);
        r.pending.clear();
    }
    write_rewrite_text(r, last);
    const int fd = r.descriptor;
    r.descriptor = -1;
    if (const int e = zt_encapsulation::ZT_encapsulation_fsync(fd); e < 0) {
        (void)zt_encapsulation::ZT_encapsulation_close_quiet(fd);
        rewrite_failed(r.path, named_new_file(r), "the new file cannot be flushed", -e, rewrite_failure::DEVICE);
    }
    if (r.unnamed) {
        int e = zt_encapsulation::ZT_encapsulation_link_unnamed(fd, r.new_path.c_str());
        if (e == -EEXIST) {
            (void)zt_encapsulation::ZT_encapsulation_file_delete(r.new_path.c_str());
            e = zt_encapsulation::ZT_encapsulation_link_unnamed(fd, r.new_path.c_str());
        }
        if (e < 0) {
            (void)zt_encapsulation::ZT_encapsulation_close_quiet(fd);
            rewrite_failed(r.path, "", "the new file cannot be named", -e, rewrite_failure::USE);
        }
    }
    if (zt_encapsulation::ZT_encapsulation_close_quiet(fd) != 0)
        rewrite_failed(r.path, r.new_path, "the new file cannot be closed", ZT_encapsulation_errno(),
                       rewrite_failure::DEVICE);
    if (const int e = zt_encapsulation::ZT_encapsulation_rename(r.new_path.c_str(), r.path.c_str()); e < 0)
        rewrite_failed(r.path, r.new_path, "the new file cannot replace the old one", -e, rewrite_failure::USE);
    // The content is in place; only the durability of the rename is in
    // doubt when the directory cannot be flushed.
    if (const int e = zt_encapsulation::ZT_encapsulation_sync_directory(directory_of(r.path).c_str()); e < 0)
        trace_error(proc::joined({"REWRITE_FILE : ", r.path, " : the directory cannot be flushed (",
                                  std::strerror(-e), ")"}));
}

// The decimal digits of a name part as a process id: -1 for one too large
// to name a process, nothing for an empty part or another character.
std::optional<std::int32_t> process_id_of(std::string_view digits) noexcept {
    if (digits.empty()) return std::nullopt;
    std::int64_t pid = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        if (pid <= INT32_MAX) pid = pid * 10 + (c - '0');
    }
    return pid > INT32_MAX ? -1 : static_cast<std::int32_t>(pid);
}

// The name of a new file that a rewrite of the file named base leaves
// beside it: base, ".new." and a process id.  Answers that id (-1 for one
// too large to name a process), or nothing for another name.
std::optional<std::int32_t> writer_of_new_file(std::string_view name,
                                               std::string_view base) noexcept {
    constexpr std::string_view mark = ".new.";
    if (name.size() <= base.size() + mark.size() || name.substr(0, base.size()) != base ||
        name.substr(base.size(), mark.size()) != mark)
        return std::nullopt;
    return process_id_of(name.substr(base.size() + mark.size()));
}

// Removes the files of the directory whose names name a process (owner
// answers its id, nothing for a name of another kind): those of every
// process, or only those of processes no longer alive.  removed(path,
// owner) is told of each file removed.  A directory that cannot be listed
// is left as it is.
template <typename Owner, typename Removed>
void remove_files_of_processes(const std::string& directory, Owner owner, bool only_dead,
                               Removed removed) {
    std::vector<std::string> names;
    if (zt_encapsulation::ZT_encapsulation_directory_names(directory.c_str(), names) < 0) return;
    for (const std::string& name : names) {
        const std::optional<std::int32_t> pid = owner(std::string_view(name));
        if (!pid) continue;
        if (only_dead && zt_encapsulation::ZT_encapsulation_process_alive(*pid)) continue;
        const std::string left = directory == "."    ? name
                                 : directory == "/" ? proc::joined({"/", name})
                                                    : proc::joined({directory, "/", name});
        if (zt_encapsulation::ZT_encapsulation_file_delete(left.c_str()) == 0) removed(left, *pid);
    }
}

// Removes the new files beside the file that rewrites left, those of every
// writer or only those of writers no longer alive.
void remove_left_rewrites(const file_links::file_link& file, bool only_dead_writers) {
    const std::string path = file_links::get_path(file);
    const std::string_view base = std::string_view(path).substr(path.rfind('/') + 1);
    remove_files_of_processes(
        directory_of(path), [&](std::string_view name) { return writer_of_new_file(name, base); },
        only_dead_writers,
        [&](const std::string& left, std::int32_t) {
            trace_error(proc::joined({"REWRITE_FILE : ", path, " : ", left,
                                      ", left by a rewrite that did not end, is removed"}));
        });
}

// The process id in a channel's name: one of the bases, ".", the id, "."
// and the key, both decimal.
std::optional<std::int32_t> owner_of_channel(std::string_view name,
                                             std::span<const std::string_view> bases) noexcept {
    for (const std::string_view base : bases) {
        if (name.size() <= base.size() + 1 || name.substr(0, base.size()) != base ||
            name[base.size()] != '.')
            continue;
        const std::string_view rest = name.substr(base.size() + 1);
        const std::size_t dot = rest.find('.');
        if (dot == std::string_view::npos || !process_id_of(rest.substr(dot + 1)))
            return std::nullopt;
        return process_id_of(rest.substr(0, dot));
    }
    return std::nullopt;
}

}  // namespace

file_rewrite begin_rewrite(const file_links::file_link& file, std::int32_t mode) {
    file_rewrite r;
    r.path = file_links::get_path(file);
    r.new_path = r.path + ".new." + std::to_string(ZT_encapsulation_getpid());
    r.mode = mode;
    return r;
}

void rewrite_append(file_rewrite& r, std::string_view text) {
    if (r.pending.size() + text.size() > rewrite_buffer_bytes && !r.pending.empty()) {
        write_rewrite_text(r, r.pending);
        r.pending.clear();
    }
    if (text.size() >= rewrite_buffer_bytes) {
        write_rewrite_text(r, text);
        return;
    }
    // The buffer takes its whole size at once, so that it never holds its
    // old and its new storage together while growing.
    if (r.pending.capacity() < rewrite_buffer_bytes) r.pending.reserve(rewrite_buffer_bytes);
    r.pending.append(text);
}

void rewrite_append_gathered(file_rewrite& r, std::string_view text) {
    if (r.descriptor >= 0 && r.pending.empty())
        write_rewrite_text(r, text);
    else
        rewrite_append(r, text);
}

void commit_rewrite(file_rewrite& r) {
    try {
        finish_rewrite(r, {});
    } catch (...) {
        r.pending = std::string();
        throw;
    }
    r.pending = std::string();
}

void abandon_rewrite(file_rewrite& r) noexcept {
    if (r.descriptor >= 0) {
        (void)zt_encapsulation::ZT_encapsulation_close_quiet(r.descriptor);
        if (!r.unnamed) (void)zt_encapsulation::ZT_encapsulation_file_delete(r.new_path.c_str());
        r.descriptor = -1;
    }
    r.pending = std::string();
}

void rewrite_file(const file_links::file_link& file, std::string_view content,
                  std::int32_t mode) {
    file_rewrite r = begin_rewrite(file, mode);
    finish_rewrite(r, content);
}

void remove_unfinished_rewrites(const file_links::file_link& file) {
    remove_left_rewrites(file, false);
}

void remove_dead_writers_rewrites(const file_links::file_link& file) {
    remove_left_rewrites(file, true);
}

void remove_dead_processes_channels(const std::string& directory,
                                    std::span<const std::string_view> bases) {
    remove_files_of_processes(
        directory, [&](std::string_view name) { return owner_of_channel(name, bases); }, true,
        [](const std::string& left, std::int32_t pid) {
            trace_error(proc::joined({"REMOVE_DEAD_CHANNELS : ", left, ", left by the process ",
                                      std::to_string(pid), " that has ended, is removed"}));
        });
}

void copy_bin_file(const file_links::file_link& from,
                   const file_links::file_link& to) {
    proc::copy_or_move(os_cmd::CMD_CP, "COPY_BIN_FILE", from, to);
}

void move_bin_file(const file_links::file_link& from,
                   const file_links::file_link& to) {
    proc::copy_or_move(os_cmd::CMD_MV, "MOVE_BIN_FILE", from, to);
}

void copy_directory(const file_links::file_link& from,
                    const file_links::file_link& to) {
    const bool done = proc::step_succeeds([&] {
        trace(
            proc::joined({"COPY_DIRECTORY --> FROM = ", file_links::path_view(from)}));
        trace(proc::joined({"                   TO   = ", file_links::path_view(to)}));
        if (!existe(from) || !existe(to)) return false;
        std::string source = file_links::get_path(from);
        if (!source.empty() && source.back() == '/') source.pop_back();
        const proc::run_result r = proc::run_program(
            proc::program_of(os_cmd::CMD_CP), {"-r", "--", proc::path_operand(source), proc::path_operand(to)},
            {}, 0, proc::command_pause());
        if (!r.started || r.status != 0) return false;
        trace("COPY_DIRECTORY");
        return true;
    });
    if (!done) {
        trace_error("COPY_DIRECTORY : Probleme durant l'execution de cp -r");
        throw PANIQUE_OS();
    }
}

void delete_directory(const file_links::file_link& directory) {
    const bool done = proc::step_succeeds([&] {
        trace(
            proc::joined({"--> DELETE_DIRECTORY (", file_links::path_view(directory), ")"}));
        if (!existe(directory)) return false;
        const proc::run_result r = proc::run_program(
            proc::program_of(os_cmd::CMD_RM), {"-rf", "--", proc::path_operand(directory)},
            {}, 0, proc::command_pause());
        return r.started && r.status == 0;
    });
    if (!done) {
        trace_error("DELETE_DIRECTORY : Probleme durant l'execution de rm");
        throw PANIQUE_OS();
    }
    trace("<-- DELETE_DIRECTORY");
}

std::string du_size_text(std::string_view line) {
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    return std::string(line.substr(0, digits));
}

std::int32_t wc_line_count(std::string_view line) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    return proc::natural_value(line.substr(0, line.find(' ')));
}

std::string get_file_size(const file_links::file_link& file) {
    return du_size_text(proc::counter_line(os_cmd::CMD_DU, "-s", file,
                                           zt_encapsulation::ZT_encapsulation_dev_null, false));
}

std::int32_t get_file_size_integer(const file_links::file_link& file) {
    return proc::natural_value(get_file_size(file));
}

std::int32_t get_file_size_in_lines(const file_links::file_link& file) {
    return wc_line_count(proc::counter_line(os_cmd::CMD_WC, "-l", file, 2, true));
}

std::string get_compressed_extension() {
    return get_os_name() == "Linux" ? ".gz" : ".Z";
}

// ---- mail ----

void set_mail_program(std::string path) {
    proc::current_settings().mail_program = std::move(path);
}

std::string get_mail_program() {
    return proc::current_settings().mail_program;
}

void send_file(const std::string& recipient, const std::string& subject,
               const file_links::file_link& file, bool delete_afterwards) {
    // A file that cannot be opened is not mailed, as when the shell fails
    // to redirect the mail program's input from it; nor is anything but a
    // regular file (a named pipe would hold the mail until some writer came).
    {
        const proc::owned_descriptor body(zt_encapsulation::ZT_encapsulation_open_read(
            file_links::get_path(file).c_str()));
        proc::mail_body(recipient, subject, body.fd);
    }
    if (delete_afterwards) delete_file(file);
    trace("<-- SEND_FILE");
}

void send_mail(const std::string& recipient, const std::string& subject,
               const std::array<std::string, 20>& lines) {
    trace(proc::joined({"--> SEND_MAIL (", recipient, ", ", proc::subject_line(subject), "...)"}));
    std::string text = lines[0] + '\n';
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (!lines[i].empty()) text.append(lines[i]).push_back('\n');
    {
        const proc::owned_descriptor body(zt_encapsulation::ZT_encapsulation_anonymous_file());
        if (body.fd < 0 ||
            zt_encapsulation::ZT_encapsulation_write_all(body.fd, text.data(), text.size()) < 0 ||
            zt_encapsulation::ZT_encapsulation_rewind(body.fd) != 0)
            throw predefined::USE_ERROR();
        proc::mail_body(recipient, subject, body.fd);
    }
    trace("<-- SEND_FILE");
    trace("<-- SEND_MAIL");
}

void set_pauses_for_tests(std::int64_t command_ms, std::int64_t mail_ms) {
    proc::current_settings().command_pause_ms = command_ms;
    proc::current_settings().mail_pause_ms = mail_ms;
}

void set_command_pause_for_tests(std::int64_t milliseconds) {
    proc::current_settings().command_pause_ms = milliseconds < 0 ? 0 : milliseconds;
}

void set_shell_pause_for_tests(std::int64_t milliseconds) {
    zt_encapsulation::ZT_encapsulation_set_system_pause_ms_for_tests(milliseconds < 0 ? 0 : milliseconds);
}

void reset_processes_for_tests() {
    proc::current_settings() = proc::settings{};
    zt_encapsulation::ZT_encapsulation_set_system_pause_ms_for_tests(-1);
    proc::command_line& c = proc::the_command_line();
    c.words = c.at_start;
}

}  // namespace interface_os
