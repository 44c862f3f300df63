// The login room's decisions, as the front end's listening process takes
// them for each newcomer.
#include "session/login_room.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "containers/predefined.hpp"

namespace login_room_test {

namespace {

using namespace login_room;

// The clock of the decisions below: a connection accepted at 0 has been
// silent past the grace, one accepted at `lately` has not.
constexpr std::int64_t now = 10000;
constexpr std::int64_t lately = now - default_grace_ms + 1;

// A connection of a long path: silent for 3 s, past the grace, but its
// round trips ask for 7.2 s (a retransmission timeout of 3.6 s).
constexpr std::int64_t long_path_accepted_at = now - 3000;
constexpr std::int32_t long_path_rto_ms = 3600;

// A room written one connection a word: its address (a small number)
// and its state's letter: s silent past the grace, y silent and younger,
// p silent past the grace but not past its long path's, u under way, l
// logged in, e ended, c closed.  "2s 1u" is a silent connection from
// address 2, then a login under way from address 1.
std::vector<connection> room_of(const std::string& words) {
    std::vector<connection> room;
    std::int32_t pid = 100;
    for (std::size_t at = 0; at < words.size();) {
        const std::size_t end = std::min(words.find(' ', at), words.size());
        const std::string w = words.substr(at, end - at);
        at = end + 1;
        if (w.empty()) continue;
        connection c;
        c.pid = pid++;
        c.source = std::stoll(w.substr(0, w.size() - 1));
        switch (w.back()) {
            case 's': c.state = login_state::SILENT; break;
            case 'y':
                c.state = login_state::SILENT;
                c.accepted_at_ms = lately;
                break;
            case 'p':
                c.state = login_state::SILENT;
                c.accepted_at_ms = long_path_accepted_at;
                c.round_trip_grace_ms = round_trip_grace_ms(long_path_rto_ms);
                break;
            case 'u': c.state = login_state::UNDER_WAY; break;
            case 'l': c.state = login_state::LOGGED_IN; break;
            case 'e': c.state = login_state::ENDED; break;
            default: c.state = login_state::CLOSED; break;
        }
        room.push_back(c);
    }
    return room;
}

// The steps taken as the listening process takes them: each connection
// named is closed, until the newcomer is admitted or refused.
struct outcome {
    std::vector<std::size_t> closed;
    step last;
};
outcome settle(std::vector<connection> room, std::int64_t from, const limits& l) {
    outcome o;
    for (;;) {
        o.last = next_step(room, from, l, now);
        if (o.last.what != action::CLOSE) return o;
        EXPECT_EQ(room[o.last.index].state, login_state::SILENT) << "only a silent connection is closed";
        room[o.last.index].state = login_state::CLOSED;
        o.closed.push_back(o.last.index);
        if (o.closed.size() > room.size()) return o;
    }
}

struct room_case {
    const char* name;
    const char* room;
    std::int64_t from;
    limits bounds;  // connections, logging in, logging in from one address
    std::vector<std::size_t> closed;
    action then;
    std::int32_t count;  // of a refusal
};

TEST(LoginRoom, WhatANewcomerClosesAndWhenItIsRefused) {
    const std::vector<room_case> cases{
        {"an empty room", "", 1, {1, 1, 1}, {}, action::ADMIT, 0},
        {"room left everywhere", "1s 2u 3l", 1, {8, 8, 4}, {}, action::ADMIT, 0},
        {"the cap full of another address's silent ones: its oldest", "1s 1s", 2, {2, 8, 8}, {0},
         action::ADMIT, 0},
        {"the cap full of logins under way", "1u 2u", 3, {2, 8, 8}, {}, action::REFUSE_SERVED, 2},
        {"the cap full of editors logged in", "1l 2l 2l", 1, {3, 8, 8}, {}, action::REFUSE_SERVED, 3},
        {"logged in editors do not log in any more", "1l 1l", 1, {3, 2, 2}, {}, action::ADMIT, 0},
        {"those logging in full: the oldest silent one", "1u 1s 2s", 3, {8, 3, 8}, {1}, action::ADMIT, 0},
        {"those logging in full of logins under way", "1u 2u", 3, {8, 2, 8}, {}, action::REFUSE_LOGGING_IN,
         2},
        {"its own address full: its oldest silent one", "2u 1s 2s 2s", 2, {8, 8, 3}, {2}, action::ADMIT, 0},
        {"its own address full of logins under way", "2u 2u 1s", 2, {8, 8, 2}, {}, action::REFUSE_FROM_SOURCE,
         2},
        {"its own address full: another's silent one is not its to close", "1s 2u 2u", 2, {3, 8, 2}, {},
         action::REFUSE_FROM_SOURCE, 2},
        {"a flood closes its own, never an address holding fewer", "1s 2s 2s", 2, {3, 8, 8}, {1},
         action::ADMIT, 0},
        {"an editor closes the flood's", "2s 2s 2s", 1, {3, 8, 8}, {0}, action::ADMIT, 0},
        {"of those it may close, the address holding the most", "1s 3s 2s 2s 3u 3s", 4, {6, 8, 8}, {1},
         action::ADMIT, 0},
        {"an address holding as many as the newcomer's with it", "2s 2s 1s", 1, {3, 8, 8}, {0},
         action::ADMIT, 0},
        {"an address holding fewer keeps its own: the newcomer's is closed", "2s 1s 1u", 1, {3, 8, 8}, {1},
         action::ADMIT, 0},
        {"a silent one of an address holding fewer only", "2s 1u 1u", 1, {3, 8, 8}, {},
         action::REFUSE_SERVED, 3},
        {"its own address and the cap full: its own oldest makes room for both", "1s 2s 2s", 2, {3, 8, 2},
         {1}, action::ADMIT, 0},
        {"ended and closed ones hold no place", "1e 1c 2e 2c", 1, {1, 1, 1}, {}, action::ADMIT, 0},
        {"an unknown address is one address", "-1s -1u", -1, {8, 8, 2}, {0}, action::ADMIT, 0},
        {"its own address full of silent ones within the grace: refused in words", "1y 1y", 1, {8, 8, 2}, {},
         action::REFUSE_FROM_SOURCE, 2},
        {"the cap full of silent ones within the grace: refused in words", "2y 2y", 1, {2, 8, 8}, {},
         action::REFUSE_SERVED, 2},
        {"those logging in full of silent ones within the grace", "1y 2y", 3, {8, 2, 8}, {},
         action::REFUSE_LOGGING_IN, 2},
        {"one within the grace is passed over for one past it", "1y 1s", 1, {2, 8, 8}, {1}, action::ADMIT, 0},
        {"no grace: the youngest silent one is closable", "1y 1y", 1, {8, 8, 2, 0}, {0}, action::ADMIT, 0},
        {"its own address full of long paths' silent ones within their round trips: refused in words",
         "1p 1p", 1, {8, 8, 2}, {}, action::REFUSE_FROM_SOURCE, 2},
        {"the cap full of a long path's silent one within its round trips", "2p", 1, {1, 8, 8}, {},
         action::REFUSE_SERVED, 1},
        {"a long path's silent one is passed over for one past the grace", "1p 1s", 1, {2, 8, 8}, {1},
         action::ADMIT, 0},
        {"no grace: a long path's silent one is closable", "1p", 1, {1, 8, 8, 0}, {0}, action::ADMIT, 0},
    };
    for (const room_case& c : cases) {
        const outcome o = settle(room_of(c.room), c.from, c.bounds);
        EXPECT_EQ(o.closed, c.closed) << c.name;
        EXPECT_EQ(o.last.what, c.then) << c.name << ": " << image(o.last.what);
        if (c.then != action::ADMIT) {
            EXPECT_EQ(o.last.count, c.count) << c.name;
        }
    }
}

TEST(LoginRoom, TheReportsOfALogin) {
    struct report_case {
        login_state now;
        const char* bytes;
        bool ended;
        login_state then;
    };
    const std::vector<report_case> cases{
        {login_state::SILENT, "", false, login_state::SILENT},
        {login_state::SILENT, "S", false, login_state::UNDER_WAY},
        {login_state::SILENT, "SL", false, login_state::LOGGED_IN},
        {login_state::SILENT, "SL", true, login_state::LOGGED_IN},
        {login_state::SILENT, "", true, login_state::ENDED},
        {login_state::UNDER_WAY, "", false, login_state::UNDER_WAY},
        {login_state::UNDER_WAY, "L", false, login_state::LOGGED_IN},
        {login_state::UNDER_WAY, "", true, login_state::ENDED},
        {login_state::CLOSED, "S", false, login_state::CLOSED},
        {login_state::LOGGED_IN, "", true, login_state::LOGGED_IN},
    };
    for (const report_case& c : cases)
        EXPECT_EQ(after_report(c.now, c.bytes, c.ended), c.then)
            << image(c.now) << " \"" << c.bytes << "\" " << c.ended;
    for (const login_state s : {login_state::SILENT, login_state::UNDER_WAY})
        EXPECT_TRUE(is_served(s) && is_logging_in(s)) << image(s);
    EXPECT_TRUE(is_served(login_state::LOGGED_IN));
    EXPECT_FALSE(is_logging_in(login_state::LOGGED_IN));
    for (const login_state s : {login_state::ENDED, login_state::CLOSED})
        EXPECT_FALSE(is_served(s) || is_logging_in(s)) << image(s);
}

// Whatever the room's size, 2 places or more, one address holding every
// login its default bound lets it hold, all under way, leaves a place to
// another address: a newcomer from there is admitted, one more from the
// first is refused.  A room of 1 is the whole bound.  As shipped (a room
// of 256), one address holds 64.
TEST(LoginRoom, TheBoundOfOneAddressWhenNoneIsSet) {
    for (std::int32_t size = 1; size <= 1000; ++size) {
        const std::int32_t bound = default_pending_per_source(size);
        const limits l{size, size, bound};
        const std::vector<connection> room(static_cast<std::size_t>(bound),
                                           connection{.source = 1, .state = login_state::UNDER_WAY});
        if (size == 1) {
            EXPECT_EQ(bound, 1);
            continue;
        }
        EXPECT_GE(bound, 1) << size;
        EXPECT_EQ(next_step(room, 2, l, now).what, action::ADMIT) << size << " places, " << bound << " for one";
        EXPECT_EQ(next_step(room, 1, l, now).what, action::REFUSE_FROM_SOURCE) << size;
    }
    EXPECT_EQ(default_pending_per_source(256), 64);
}

// When no process can be made for a newcomer, the connection the room
// would close at its caps is closed, unless one closed or ended before has
// not been reaped yet (its process is on its way out).
TEST(LoginRoom, WhatAFailedForkCloses) {
    struct fork_case {
        const char* name;
        const char* room;
        std::int64_t from;
        std::optional<std::size_t> closed;
    };
    const std::vector<fork_case> cases{
        {"an empty room", "", 1, std::nullopt},
        {"the oldest silent one past the grace", "1u 2s 2s", 1, 1},
        {"of an address holding the most", "1s 2s 2s", 3, 1},
        {"its own rather than one of an address holding fewer", "2s 1s 1u", 1, 1},
        {"none within the grace", "1y 2y", 1, std::nullopt},
        {"logins under way and editors served are kept", "1u 1l 2u", 1, std::nullopt},
        {"one closed before is still on its way out", "1c 1s 2s", 1, std::nullopt},
        {"one ended, not reaped yet, is on its way out too", "1e 1s", 1, std::nullopt},
    };
    for (const fork_case& c : cases)
        EXPECT_EQ(to_close_for_a_process(room_of(c.room), c.from, limits{}, now), c.closed) << c.name;
    EXPECT_EQ(closable_across(room_of("1c 2s"), 1, limits{}, now), std::optional<std::size_t>(1));
}

// How long a connection is safe, from its round trips (its system's
// retransmission timeout, -1 when it cannot tell) and the grace set: the
// grace on a short path (Linux's timeout is 200 ms at least), twice the
// timeout on a long one (a path of 1.2 s round trips: 3.6 s), never above
// a minute, and nothing with no grace at all.  A refused connection
// lingers three of its timeouts, 1 s to 20 s.
TEST(LoginRoom, AConnectionIsSafeForItsOwnRoundTrips) {
    struct grace_case {
        std::int32_t rto_ms;
        std::int32_t grace_ms;
        std::int32_t safe_ms;
        std::int32_t lingers_ms;
    };
    const std::vector<grace_case> cases{
        {-1, 2000, 2000, 1000},     {204, 2000, 2000, 1000},   {204, 300, 408, 1000},
        {1200, 2000, 2400, 3600},   {3600, 2000, 7200, 10800}, {3600, 10000, 10000, 10800},
        {3600, 0, 0, 10800},        {40000, 2000, 60000, 20000},
    };
    for (const grace_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rto_ms) + " ms, a grace of " + std::to_string(c.grace_ms));
        connection one;
        one.round_trip_grace_ms = round_trip_grace_ms(c.rto_ms);
        EXPECT_EQ(grace_of(one, limits{8, 8, 4, c.grace_ms}), c.safe_ms);
        EXPECT_EQ(refusal_linger_ms(c.rto_ms), c.lingers_ms);
    }
    // Closable once its own grace is past, not before.
    const std::vector<connection> room = room_of("1p");
    const limits l{1, 8, 8};
    EXPECT_EQ(next_step(room, 1, l, long_path_accepted_at + 7199).what, action::REFUSE_SERVED);
    EXPECT_EQ(next_step(room, 1, l, long_path_accepted_at + 7200).what, action::CLOSE);
}

TEST(LoginRoom, TheWordsOfARefusal) {
    constexpr std::int64_t address = (127LL << 24) + 2;
    const std::vector<std::pair<step, std::string>> lines{
        {{action::REFUSE_FROM_SOURCE, 0, 4},
         "4 connections from 127.0.0.2 are logging in already, a new connection from it is refused"},
        {{action::REFUSE_FROM_SOURCE, 0, 1},
         "1 connection from 127.0.0.2 is logging in already, a new connection from it is refused"},
        {{action::REFUSE_SERVED, 0, 8}, "8 editors are served already, a new connection is refused"},
        {{action::REFUSE_SERVED, 0, 1}, "1 editor is served already, a new connection is refused"},
        {{action::REFUSE_LOGGING_IN, 0, 3}, "3 connections are logging in already, a new connection is refused"},
        {{action::REFUSE_LOGGING_IN, 0, 1}, "1 connection is logging in already, a new connection is refused"},
        {{action::ADMIT, 0, 0}, ""},
    };
    for (const auto& [s, line] : lines) EXPECT_EQ(refusal_line(s, address), line) << image(s.what);
    EXPECT_EQ(address_image(-1), "an unknown address");
    EXPECT_EQ(address_image((10LL << 24) + (200 << 16) + 255), "10.200.0.255");
    EXPECT_EQ(to_login_state(" under_way"), login_state::UNDER_WAY);
    EXPECT_EQ(image(login_state::CLOSED), "CLOSED");
    EXPECT_EQ(to_action("refuse_served"), action::REFUSE_SERVED);
    EXPECT_THROW((void)to_login_state("GONE"), predefined::CONSTRAINT_ERROR);
}

}  // namespace

}  // namespace login_room_test
