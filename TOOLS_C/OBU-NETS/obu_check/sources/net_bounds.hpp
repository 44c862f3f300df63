// The bounds of the places of an OBU-Net net, computed from the model the
// session stores ("ZT_MNGR/.model": one DOLV command a line), and the two
// files that dravis reads: the net's matrix ("ZT_MNGR/.rdp_matrix") and the
// text of the bounds ("ZT_MNGR/.bounds").
//
// The net, as read from the model:
//   - its places are the nodes of type "place" (CN), in the model's order;
//     the text "name" (CT) names a place, "marking" gives its initial
//     number of tokens (a whole number, 0 when absent);
//   - its transitions are the nodes of type "transition" and "immediate
//     transition";
//   - an arc (CA) from a place to a transition takes tokens, one from a
//     transition to a place gives them, as many as its text "valuation"
//     says (a whole number from 1, 1 when absent).
// Guards, priorities and colour domains are not read: the bounds are those
// of the place/transition net underneath, which are upper bounds of the
// net's own where guards or priorities keep transitions from firing.
//
// A place's bound is the most tokens it can hold in a reachable marking,
// or "inf" when it has none; they are computed exactly (for that net) by
// exploring its coverability tree, within a fixed amount of work and
// memory.  When the net holds what this reading does not cover (an arc
// between two places, two transitions, or a node of another type; a
// marking or valuation that is not a whole number), or the exploration
// needs more than that, every bound is "unknown" and the first header
// line of the bounds says why.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace net_bounds {

struct place {
    std::int64_t id = 0;
    std::string name;
    std::int64_t marking = 0;
};

struct net {
    std::vector<place> places;
    std::vector<std::int64_t> transitions;  // their ids, in the model's order
    // Empty when the bounds can be computed; otherwise why not.
    std::string not_computed;
};

// The whole exploration's work: markings compared or built, counted in
// places.
inline constexpr std::uint64_t work_limit = 50'000'000;
// The markings kept to know those already explored, counted in places
// (32 MB of counts).
inline constexpr std::uint64_t kept_limit = 4'000'000;
// The longest name written into the matrix (the longest dravis reads).
inline constexpr std::size_t max_name_length = 1023;

// The bound of a place: a number, "inf" or "unknown".
[[nodiscard]] std::vector<std::string> bounds_of(std::string_view model, net& n);

// The matrix file's text: the places, the transitions, two zeros, the
// places' ids, the transitions' ids, then each place's name length and name
// (its blanks and control characters made "_", at most max_name_length).
[[nodiscard]] std::string matrix_text(const net& n);

// The bounds file's text: two header lines, then one bound a line in
// place order.
[[nodiscard]] std::string bounds_text(const net& n, const std::vector<std::string>& bounds);

}  // namespace net_bounds
