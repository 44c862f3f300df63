/*
 * Decides, from the list of connections and the caller's clock, whether a newcomer is admitted,
 * refused or given the place of another. next_step counts the logins per address, checks the
 * newcomer's own address first and the totals of the room after it, and turns to closable whenever
 * a bound is reached. Everything is computed from the arguments on each call and no state is kept,
 * so the caller must mark a closed connection in its list before it asks again. The remaining
 * functions derive the times and bounds used, advance a login's state and word a refusal.
 */
#include "session/login_room.hpp"

#include <algorithm>
#include <unordered_map>

namespace login_room {

namespace {

// The connections logging in, by the address they come from.
using source_counts = std::unordered_map<std::int64_t, std::int32_t>;

// Connections of unknown address all carry -1 and so share one count, as if they came from one
// address.
source_counts logging_in_by_source(std::span<const connection> room) {
    source_counts n;
    for (const connection& c : room)
        if (is_logging_in(c.state)) ++n[c.source];
    return n;
}

std::int32_t count_of(const source_counts& n, std::int64_t source) {
    const auto at = n.find(source);
    return at == n.end() ? 0 : at->second;
}

// Silent for the grace or longer: a newcomer may close it.
bool closable_now(const connection& c, const limits& l, std::int64_t now_ms) {
    return c.state == login_state::SILENT && now_ms - c.accepted_at_ms >= grace_of(c, l);
}

// The closable connection a newcomer from `from` may close (its position),
// or none: one of its own address only, or also of an address that holds
// at least as many logging in as its own does with the newcomer, from the
// address that holds the most the oldest.
std::optional<std::size_t> closable(std::span<const connection> room, std::int64_t from,
                                    const source_counts& n, bool own_address_only, const limits& l,
                                    std::int64_t now_ms) {
    // The newcomer counts itself, so its own address always passes the test against own below,
    // even when it holds nothing yet.
    const std::int32_t own = count_of(n, from) + 1;
    std::optional<std::size_t> oldest;
    std::int32_t most = 0;
    for (std::size_t i = 0; i < room.size(); ++i) {
        const connection& c = room[i];
        if (!closable_now(c, l, now_ms)) continue;
        if (own_address_only && c.source != from) continue;
        const std::int32_t held = c.source == from ? own : count_of(n, c.source);
        // The strict gain over most keeps the first connection found for an address, which is its
        // oldest because the room is in order of arrival. With own 3, an address holding 2 is
        // passed over, one holding 3 is taken, and one holding 5 then replaces it; later
        // connections of that last address change nothing.
        if (held < own || held <= most) continue;
        oldest = i;
        most = held;
    }
    return oldest;
}

}  // namespace

// The product is taken in 64 bits so that a large timeout cannot overflow before the cap: 200
// gives 400, 40000 gives 60000.
std::int32_t round_trip_grace_ms(std::int32_t rto_ms) noexcept {
    if (rto_ms < 0) return 0;
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{rto_ms} * round_trips_of_grace, longest_round_trip_grace_ms));
}

std::int32_t grace_of(const connection& c, const limits& l) noexcept {
    return l.grace_ms == 0 ? 0 : std::max(l.grace_ms, c.round_trip_grace_ms);
}

// 200 gives 600, raised to 1000; 3000 gives 9000. A negative timeout ends at the lower bound too.
std::int32_t refusal_linger_ms(std::int32_t rto_ms) noexcept {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{rto_ms} * 3, shortest_linger_ms, longest_linger_ms));
}

// A room of 256 gives 64, one of 10 gives 4 (the floor), one of 6 gives 3 (the half), one of 1
// gives 1.
std::int32_t default_pending_per_source(std::int32_t room) noexcept {
    return std::max(1, std::min(room / 2, std::max(room / 4, per_source_floor)));
}

login_state after_report(login_state now, std::string_view bytes, bool stream_ended) noexcept {
    if (now != login_state::SILENT && now != login_state::UNDER_WAY) return now;
    // Looked for before the end of the stream, since one read can bring both: "SL" with the end is
    // a login done, "S" with the end is a process that ended without one.
    if (bytes.find(logged_in) != std::string_view::npos) return login_state::LOGGED_IN;
    if (stream_ended) return login_state::ENDED;
    if (bytes.find(sc_in) != std::string_view::npos) return login_state::UNDER_WAY;
    return now;
}

bool is_served(login_state s) noexcept {
    return s == login_state::SILENT || s == login_state::UNDER_WAY || s == login_state::LOGGED_IN;
}
bool is_logging_in(login_state s) noexcept {
    return s == login_state::SILENT || s == login_state::UNDER_WAY;
}

step next_step(std::span<const connection> room, std::int64_t from, const limits& l,
               std::int64_t now_ms) {
    const source_counts n = logging_in_by_source(room);
    const std::int32_t own = count_of(n, from);
    // own leaves the newcomer out, so a bound of 64 lets the 64th login in and stops the 65th.
    // This comes before the totals: an address at its bound can only replace one of its own, even
    // in a room with places left.
    if (own >= l.max_pending_per_source) {
        const std::optional<std::size_t> c = closable(room, from, n, true, l, now_ms);
        if (!c) return {action::REFUSE_FROM_SOURCE, 0, own};
        return {action::CLOSE, *c, 0};
    }
    std::int32_t served = 0;
    std::int32_t pending = 0;
    for (const connection& c : room) {
        // A connection logging in counts in both sums; one closed or ended counts in neither, so
        // its place is free before its process is reaped.
        served += is_served(c.state) ? 1 : 0;
        pending += is_logging_in(c.state) ? 1 : 0;
    }
    if (served < l.max_connections && pending < l.max_pending) return {action::ADMIT, 0, 0};
    if (const std::optional<std::size_t> c = closable(room, from, n, false, l, now_ms))
        return {action::CLOSE, *c, 0};
    // When both bounds are reached, the refusal names the editors served.
    if (served >= l.max_connections) return {action::REFUSE_SERVED, 0, served};
    return {action::REFUSE_LOGGING_IN, 0, pending};
}

std::optional<std::size_t> closable_across(std::span<const connection> room, std::int64_t from,
                                           const limits& l, std::int64_t now_ms) {
    return closable(room, from, logging_in_by_source(room), false, l, now_ms);
}

std::optional<std::size_t> to_close_for_a_process(std::span<const connection> room,
                                                  std::int64_t from, const limits& l,
                                                  std::int64_t now_ms) {
    // One such process is enough to hold back, whatever its address; otherwise each newcomer
    // arriving before it is reaped would cost another connection.
    for (const connection& c : room)
        if (c.state == login_state::CLOSED || c.state == login_state::ENDED) return std::nullopt;
    return closable_across(room, from, l, now_ms);
}

std::string refusal_line(const step& s, std::int64_t from) {
    const std::string count = std::to_string(s.count);
    const bool one = s.count == 1;
    const std::string connections = count + (one ? " connection" : " connections");
    const std::string are = one ? " is" : " are";
    switch (s.what) {
        case action::REFUSE_FROM_SOURCE:
            return connections + " from " + address_image(from) + are +
                   " logging in already, a new connection from it is refused";
        case action::REFUSE_SERVED:
            return count + (one ? " editor" : " editors") + are + " served already, a new connection is refused";
        case action::REFUSE_LOGGING_IN:
            return connections + are + " logging in already, a new connection is refused";
        case action::ADMIT:
        case action::CLOSE:
            break;
    }
    return {};
}

std::string address_image(std::int64_t source) {
    if (source < 0) return "an unknown address";
    std::string image;
    // Takes the bytes from the highest down: 167772161 (0x0A000001) gives 10.0.0.1.
    for (int shift = 24; shift >= 0; shift -= 8)
        image.append(std::to_string((source >> shift) & 0xff)).append(shift > 0 ? "." : "");
    return image;
}

}  // namespace login_room
