// The room the front end keeps for the connections that have not logged
// in yet, as plain data and decisions: how far each connection's login has
// come, which connection a newcomer may close, and when a newcomer is
// refused.  The listening process (programs/orvel_proxy) keeps one entry
// per connection's process, in the order the connections came, follows
// each login by the bytes its process reports on a pipe and by a look into
// the connection's socket, and asks next_step before it serves a newcomer;
// it does what the step says (ends a process, tells the newcomer why it is
// refused).  Nothing here calls the system.
//
// The policy: a connection counts as logging in from its accept until its
// editor's password is checked; it is silent until its login frame has
// come whole (read by its process, or still unread in its socket), and its
// login is under way from then on.  A newcomer closes only a connection
// that is silent and older than its grace (one that has sent nothing, or
// only part of a frame, for that long: a login frame sent at once is in
// long before, however long its path: the grace grows with the
// connection's own round trips), never a login under way, and only one of its own address
// or of an address that holds at least as many connections logging in as
// its own does with it: a flood from one address, which soon holds the
// most, closes only its own.  With nothing to close, it is refused in
// words.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "containers/enum_images.hpp"

namespace login_room {

// How far a connection's login has come.
enum class login_state : std::uint8_t {
    SILENT,     // accepted, its login frame not whole yet
    UNDER_WAY,  // its login frame whole, its password being checked
    LOGGED_IN,  // logged in (or its login cannot be followed): an editor served
    ENDED,      // its process ended before it logged in, not reaped yet
    CLOSED,     // closed by the listening process for a newcomer, not reaped yet
};
inline constexpr std::array<std::string_view, 5> login_state_images{"SILENT", "UNDER_WAY", "LOGGED_IN",
                                                                     "ENDED", "CLOSED"};
[[nodiscard]] constexpr std::string_view image(login_state s) noexcept {
    return enum_images::image(login_state_images, s);
}
// Blanks around and letter case ignored; any other text raises
// predefined::CONSTRAINT_ERROR.
[[nodiscard]] inline login_state to_login_state(std::string_view text) {
    return enum_images::read<login_state>(login_state_images, text);
}

// One connection's process as the listening process knows it.
struct connection {
    std::int32_t pid = 0;
    std::int64_t source = -1;  // the editor's IPv4 address as a number; -1: unknown
    login_state state = login_state::SILENT;
    // When the connection was accepted, in the milliseconds of the caller's
    // clock (the one next_step is given).
    std::int64_t accepted_at_ms = 0;
    // The listening process's end of the pipe the process reports its
    // login on; negative once nothing more is awaited there.  Not read here.
    std::int32_t report = -1;
    // The listening process's own copy of the connection's socket, which
    // it looks into while the connection is silent; negative once it is
    // closed.  Not read here.
    std::int32_t socket = -1;
    // The grace its own round trips ask for (round_trip_grace_ms), 0 when
    // its system could not tell them.
    std::int32_t round_trip_grace_ms = 0;
};

// How long a connection stays safe from being closed for a newcomer while
// its login frame has not come whole, from its accept: an editor sends its
// SC at once, and on a short path it comes within a few round trips even
// where a segment is sent again; a peer that sends nothing, or one byte,
// holds its place no longer than that.
inline constexpr std::int32_t default_grace_ms = 2000;

// A long path's SC comes later: a segment lost is sent again only after
// its sender's retransmission timeout, which its system sets from the
// connection's first round trip (three of them on a slow path, 200 ms at
// least).  A connection is therefore safe for twice its own timeout, as
// the listening process's system measured it at the accept, when that is
// longer than the grace: its SC's first resend arrives within it.  Never
// above longest_round_trip_grace_ms (a connection that slow is still held
// to the login time limit).  rto_ms negative (unknown): 0.
inline constexpr std::int32_t round_trips_of_grace = 2;
inline constexpr std::int32_t longest_round_trip_grace_ms = 60000;
[[nodiscard]] std::int32_t round_trip_grace_ms(std::int32_t rto_ms) noexcept;

// The bounds of the room (the settings ZT_MAX_CONNECTIONS,
// ZT_MAX_PENDING_LOGINS, ZT_MAX_PENDING_LOGINS_PER_SOURCE,
// ZT_LOGIN_GRACE_MS).
struct limits {
    std::int32_t max_connections = 256;
    std::int32_t max_pending = 256;
    std::int32_t max_pending_per_source = 64;
    std::int32_t grace_ms = default_grace_ms;
};

// How long the connection is safe from being closed for a newcomer, from
// its accept: the grace, or what its round trips ask for when that is
// longer.  A grace of 0 takes the safety away altogether.
[[nodiscard]] std::int32_t grace_of(const connection& c, const limits& l) noexcept;

// A refused connection is told why (KO and the empty frame), its sending
// side shut, and it is closed only once its editor has ended it, or after
// refusal_linger_ms: what the editor sent meanwhile (its SC, sent right
// after its connect) is read and dropped, so that neither a byte left
// unread at the close nor one arriving after it makes the system answer
// with a reset, which would destroy the refusal still on its way (a
// segment lost is sent again only while the socket lives).  The wait is
// the editor's: three of its connection's retransmission timeouts (its SC
// and the refusal each sent again once, and its end), at least
// shortest_linger_ms, at most longest_linger_ms.  The listening process
// holds at most max_lingering such connections; one more closes the
// oldest, what it sent read first.
inline constexpr std::int32_t shortest_linger_ms = 1000;
inline constexpr std::int32_t longest_linger_ms = 20000;
inline constexpr std::int32_t max_lingering = 64;
[[nodiscard]] std::int32_t refusal_linger_ms(std::int32_t rto_ms) noexcept;

// The bound of the connections logging in from one address when none is
// set, for a room of `room` places (the lesser of the editors served and
// of those logging in at once): a quarter of it, at least per_source_floor,
// and never above half of it (1 for a room of 1), so that in every room of
// 2 places or more one address never holds every place with logins under
// way: another address always finds one.
inline constexpr std::int32_t per_source_floor = 4;
[[nodiscard]] std::int32_t default_pending_per_source(std::int32_t room) noexcept;

// The bytes a connection's process reports: sc_in once its login's frame
// has come whole, before it takes any of it from the socket (its login is
// then under way), logged_in once its password is checked; it closes the
// pipe after logged_in, or ends.
inline constexpr char sc_in = 'S';
inline constexpr char logged_in = 'L';
// The state after the bytes read from the report pipe; stream_ended: the
// end of the stream (the process closed its end, or ended).  A state other
// than SILENT or UNDER_WAY is kept.
[[nodiscard]] login_state after_report(login_state now, std::string_view bytes, bool stream_ended) noexcept;

// Whether a connection in this state is an editor served (counted against
// max_connections), and whether it still logs in (against max_pending).
[[nodiscard]] bool is_served(login_state s) noexcept;
[[nodiscard]] bool is_logging_in(login_state s) noexcept;

enum class action : std::uint8_t {
    ADMIT,               // serve the newcomer
    CLOSE,               // close the connection at `index` (silent), then ask again
    REFUSE_FROM_SOURCE,  // its address holds max_pending_per_source logins under way
    REFUSE_SERVED,       // max_connections editors served, none to close
    REFUSE_LOGGING_IN,   // max_pending connections logging in, none to close
};
inline constexpr std::array<std::string_view, 5> action_images{"ADMIT", "CLOSE", "REFUSE_FROM_SOURCE",
                                                               "REFUSE_SERVED", "REFUSE_LOGGING_IN"};
[[nodiscard]] constexpr std::string_view image(action a) noexcept {
    return enum_images::image(action_images, a);
}
[[nodiscard]] inline action to_action(std::string_view text) {
    return enum_images::read<action>(action_images, text);
}

struct step {
    action what = action::ADMIT;
    std::size_t index = 0;   // CLOSE: the position of the connection in the room
    std::int32_t count = 0;  // a refusal: the connections that fill the bound
};

// What to do for a newcomer from the address `from`, the room as it is at
// `now_ms`: when the connections logging in from that address are at
// max_pending_per_source, close its oldest closable one, or refuse; then,
// when the editors served are at max_connections or those logging in at
// max_pending, close one closable across addresses (closable_across), or
// refuse; else admit.  Closable: silent and accepted grace_ms or more
// before now_ms.  The caller closes the connection named after looking
// once more (into its socket, then at its report: a login frame that has
// come since is not closed) and asks again.
[[nodiscard]] step next_step(std::span<const connection> room, std::int64_t from,
                             const limits& l, std::int64_t now_ms);

// The connection a newcomer from `from` may close when the room is at its
// caps (its position), or none: a closable one of its own address or of
// one that holds at least as many connections logging in as its own does
// with the newcomer; of those, from the address that holds the most, the
// oldest.
[[nodiscard]] std::optional<std::size_t> closable_across(std::span<const connection> room,
                                                         std::int64_t from, const limits& l,
                                                         std::int64_t now_ms);

// The connection to close when no process could be made for a newcomer
// from `from` (the account at its process limit), as at the room's caps,
// so that the next newcomer finds a process: none while a connection
// closed or ended before is still to be reaped (its process is on its way
// out).
[[nodiscard]] std::optional<std::size_t> to_close_for_a_process(std::span<const connection> room,
                                                                std::int64_t from, const limits& l,
                                                                std::int64_t now_ms);

// The line the listening process traces for a refusal, after
// "ORVEL_PROXY : ": "N connections from ADDRESS are logging in already, a
// new connection from it is refused", "N editors are served already, a new
// connection is refused", "N connections are logging in already, a new
// connection is refused" ("1 connection from ADDRESS is logging in
// already", "1 editor is served already", "1 connection is logging in
// already" for one).  Empty for ADMIT and CLOSE.
[[nodiscard]] std::string refusal_line(const step& s, std::int64_t from);

// The address as a.b.c.d; "an unknown address" for -1.
[[nodiscard]] std::string address_image(std::int64_t source);

}  // namespace login_room
