/*
 * Turns the text of a stored model into the token bound of each place, and writes the two texts
 * that carry the result. bounds_of reads the CN, CA and CT commands into node, arc and text
 * tables, resolves them by id once all are read, then hands the initial marking and the
 * transitions to explore. Its answers stand in the order of net.places, as do the lines of
 * matrix_text and bounds_text, so a bound and its place match by position alone. The first reason
 * for giving up stays in not_computed; the places remain listed, with "unknown" as their bounds.
 */
#include "net_bounds.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>

namespace net_bounds {

namespace {

// One argument of a command: a text (written with its length) or an
// integer.
struct argument {
    // Tells which of the two others holds: chars when true, value when false.
    bool text = false;
    std::int64_t value = 0;
    // A view into the line parsed, so the model's text must outlive it.
    std::string_view chars;
};

// The arguments of one command line "XX(a,b,...)"; none when the line does
// not read so.
std::optional<std::vector<argument>> arguments_of(std::string_view line) {
    // The shortest command is "XX()", four characters, which also makes line[3] readable below. An
    // empty list gives an empty vector, not the nullopt of a line that cannot be read.
    if (line.size() < 4 || line[2] != '(') return std::nullopt;
    std::vector<argument> args;
    std::size_t i = 3;
    if (line[i] == ')') return i + 1 == line.size() ? std::optional(args) : std::nullopt;
    for (;;) {
        argument a;
        const bool negative = i < line.size() && line[i] == '-';
        std::size_t j = negative ? i + 1 : i;
        std::uint64_t v = 0;
        const std::size_t digits = j;
        while (j < line.size() && line[j] >= '0' && line[j] <= '9') {
            // Stops before the multiplication could pass the signed 64-bit maximum, whatever the
            // next digit is.
            if (v > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - 9) / 10)
                return std::nullopt;
            v = v * 10 + static_cast<std::uint64_t>(line[j] - '0');
            ++j;
        }
        if (j == digits) return std::nullopt;
        // Digits before a colon are a length: in "CN(5:place,7)" the 5 makes "place" the text and
        // j lands on the comma after it. The text is taken by count, so it may itself hold commas
        // or parentheses. A negative number is no length, and a colon after it ends in the refusal
        // below.
        if (!negative && j < line.size() && line[j] == ':') {
            // j is inside the line here, so the subtraction cannot wrap; a length running past the
            // end is refused.
            if (v > line.size() - j - 1) return std::nullopt;
            a.text = true;
            a.chars = line.substr(j + 1, static_cast<std::size_t>(v));
            j += 1 + static_cast<std::size_t>(v);
        } else {
            a.value = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
        }
        args.push_back(a);
        if (j >= line.size()) return std::nullopt;
        // The closing parenthesis must be the line's last character.
        if (line[j] == ')') return j + 1 == line.size() ? std::optional(args) : std::nullopt;
        if (line[j] != ',') return std::nullopt;
        i = j + 1;
    }
}

// A whole number of at most 15 digits (so that sums of them stay far from
// the 64-bit limit).
std::optional<std::int64_t> whole_number(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // Spaces around the number were dropped; one inside it fails the digit test, as does a sign.
    if (s.empty() || s.size() > 15) return std::nullopt;
    std::int64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// OTHER nodes are kept in the table too, so that an arc to one is told apart from an arc to an id
// that does not exist.
enum class node_kind : std::uint8_t { PLACE, TRANSITION, OTHER };

struct arc {
    std::int64_t id, begin, end;
};

// The marking value of a place without bound.
constexpr std::int64_t omega = std::numeric_limits<std::int64_t>::max();

using marking = std::vector<std::int64_t>;

struct marking_hash {
    // The multiplication wraps, and the order of the places counts. Two markings with the same
    // hash are still told apart by the set's comparison of the vectors.
    std::size_t operator()(const marking& m) const noexcept {
        std::uint64_t h = 1469598103934665603ULL;
        for (const std::int64_t v : m) {
            h ^= static_cast<std::uint64_t>(v);
            h *= 1099511628211ULL;
        }
        return static_cast<std::size_t>(h);
    }
};

// What a transition takes and gives: (place index, tokens).
struct transition {
    std::vector<std::pair<std::size_t, std::int64_t>> takes, gives;
};

// The coverability tree explored depth first; the most tokens seen per
// place (omega for none), or nothing, with the reason, when the work limit
// was reached or a count outgrew 64 bits.
std::optional<marking> explore(const marking& initial, const std::vector<transition>& ts,
                               std::string& why) {
    const std::size_t p = initial.size();
    std::uint64_t work = 0;
    // At least 1, so that a net without places is still charged for its steps.
    const std::uint64_t cost = std::max<std::uint64_t>(p, 1);
    marking most = initial;
    std::unordered_set<marking, marking_hash> seen{initial};
    // The path from the root: each marking and the next transition to try.
    std::vector<std::pair<marking, std::size_t>> path{{initial, 0}};
    marking next(p);
    while (!path.empty()) {
        auto& [m, t] = path.back();
        // omega is the largest value, so a place without bound satisfies any weight without a
        // special case.
        while (t < ts.size() && !std::all_of(ts[t].takes.begin(), ts[t].takes.end(),
                                             [&](const auto& x) { return m[x.first] >= x.second; }))
            ++t;
        if (t == ts.size()) {
            path.pop_back();
            continue;
        }
        // t refers to the entry on the path, so advancing it now makes the search resume at the
        // following transition once the new marking is exhausted. The references m and t must not
        // be used after the emplace_back below, which may move the path's entries.
        const transition& fired = ts[t++];
        next = m;
        for (const auto& [i, w] : fired.takes)
            if (next[i] != omega) next[i] -= w;
        // Giving comes after taking, so a place on both sides only needs the tokens taken. A sum
        // equal to omega is refused like an overflow, since it would read as "no bound".
        for (const auto& [i, w] : fired.gives)
            if (next[i] != omega &&
                (__builtin_add_overflow(next[i], w, &next[i]) || next[i] == omega)) {
                why = "a place holds more tokens than can be counted";
                return std::nullopt;
            }
        // A marking that covers one on its path, and holds more somewhere,
        // can be pumped: those places have no bound.
        for (const auto& [a, unused] : path) {
            // With a transition that takes nothing and gives one token, the root (0) leads to (1),
            // which covers it with more, so the place becomes omega. Firing again leaves omega,
            // already seen, and the search ends with "inf". next is raised in place, so later
            // markings of the path are compared with the raised one.
            work += cost;
            bool covers = true, more = false;
            for (std::size_t i = 0; i < p && covers; ++i) {
                covers = next[i] >= a[i];
                more = more || next[i] > a[i];
            }
            if (covers && more)
                for (std::size_t i = 0; i < p; ++i)
                    if (next[i] > a[i]) next[i] = omega;
        }
        work += cost;
        // Two limits: comparisons made, and values kept in the set, the new marking included.
        if (work > work_limit || (seen.size() + 1) * cost > kept_limit) {
            why = "the net has too many markings to explore";
            return std::nullopt;
        }
        // A marking met before, on any branch, is not explored again; this is what ends cycles.
        if (!seen.insert(next).second) continue;
        for (std::size_t i = 0; i < p; ++i) most[i] = std::max(most[i], next[i]);
        path.emplace_back(next, 0);
    }
    return most;
}

// Blanks and control characters become "_", so the name stays one word on its line: "my place" is
// written "my_place". The cast keeps bytes above 127 from comparing as negative and being
// replaced.
std::string name_word(std::string_view name) {
    std::string word(name.substr(0, max_name_length));
    for (char& c : word)
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') c = '_';
    return word;
}

}  // namespace

// The names, markings and valuations are views into the model until they are applied; n itself
// keeps copies. Reading goes on after a refusal, so n still lists the places and transitions.
std::vector<std::string> bounds_of(std::string_view model, net& n) {
    n = net{};
    std::map<std::int64_t, std::pair<node_kind, std::size_t>> nodes;
    std::vector<arc> arcs;
    std::map<std::int64_t, std::string_view> valuations;
    std::vector<std::pair<std::int64_t, std::string_view>> markings, names;
    const auto refuse = [&](std::string why) {
        if (n.not_computed.empty()) n.not_computed = std::move(why);
    };
    while (!model.empty()) {
        const std::size_t end = model.find('\n');
        const std::string_view line = model.substr(0, end);
        model = end == std::string_view::npos ? std::string_view{} : model.substr(end + 1);
        const std::string_view code = line.substr(0, 2);
        // Other commands are skipped before parsing, so their form cannot cause a refusal.
        if (code != "CN" && code != "CA" && code != "CT") continue;
        const auto args = arguments_of(line);
        if (!args) {
            refuse("a command of the model cannot be read");
            continue;
        }
        const std::vector<argument>& a = *args;
        if (code == "CN" && a.size() == 2 && a[0].text && !a[1].text) {
            const node_kind kind = a[0].chars == "place" ? node_kind::PLACE
                                   : a[0].chars == "transition" || a[0].chars == "immediate transition"
                                       ? node_kind::TRANSITION
                                       : node_kind::OTHER;
            std::size_t index = 0;
            if (kind == node_kind::PLACE) {
                index = n.places.size();
                n.places.push_back(place{a[1].value, {}, 0});
            } else if (kind == node_kind::TRANSITION) {
                index = n.transitions.size();
                n.transitions.push_back(a[1].value);
            }
            // emplace leaves the first node under the id; the second is still listed in n.
            if (!nodes.emplace(a[1].value, std::pair(kind, index)).second)
                refuse("two nodes have the same id");
        } else if (code == "CA" && a.size() == 4 && a[0].text && !a[1].text && !a[2].text &&
                   !a[3].text) {
            arcs.push_back(arc{a[1].value, a[2].value, a[3].value});
        } else if (code == "CT" && a.size() == 3 && a[0].text && !a[1].text && a[2].text) {
            if (a[0].chars == "name") {
                names.emplace_back(a[1].value, a[2].chars);
            } else if (a[0].chars == "marking") {
                markings.emplace_back(a[1].value, a[2].chars);
            } else if (a[0].chars == "valuation") {
                valuations[a[1].value] = a[2].chars;
            }
        } else if (code != "CT") {
            refuse("a command of the model cannot be read");
        }
    }

    // Applied after the whole model is read, so a CT may precede its CN; of two names for one
    // place, the later wins.
    for (const auto& [id, text] : names) {
        const auto node = nodes.find(id);
        if (node != nodes.end() && node->second.first == node_kind::PLACE)
            n.places[node->second.second].name = name_word(text);
    }
    for (const auto& [id, text] : markings) {
        const auto node = nodes.find(id);
        if (node == nodes.end() || node->second.first != node_kind::PLACE) continue;
        const auto v = whole_number(text);
        if (!v) refuse("a marking is not a whole number");
        n.places[node->second.second].marking = v.value_or(0);
    }
    // Same indexes as n.transitions, which the node table holds.
    std::vector<transition> ts(n.transitions.size());
    for (const arc& c : arcs) {
        const auto b = nodes.find(c.begin);
        const auto e = nodes.find(c.end);
        if (b == nodes.end() || e == nodes.end()) {
            refuse("an arc joins a node that is not in the net");
            continue;
        }
        std::int64_t w = 1;
        if (const auto v = valuations.find(c.id); v != valuations.end()) {
            const auto x = whole_number(v->second);
            if (!x || *x < 1) {
                refuse("an arc's valuation is not a whole number from 1");
                continue;
            }
            w = *x;
        }
        // Parallel arcs are summed into one entry because explore tests each entry alone: two
        // separate entries of weight 1 would both pass with one token, then leave -1. The sum is
        // capped just below omega.
        const auto add = [&](std::vector<std::pair<std::size_t, std::int64_t>>& to, std::size_t i) {
            for (auto& [j, x] : to)
                if (j == i) {
                    if (__builtin_add_overflow(x, w, &x) || x == omega) x = omega - 1;
                    return;
                }
            to.emplace_back(i, w);
        };
        if (b->second.first == node_kind::PLACE && e->second.first == node_kind::TRANSITION)
            add(ts[e->second.second].takes, b->second.second);
        else if (b->second.first == node_kind::TRANSITION && e->second.first == node_kind::PLACE)
            add(ts[b->second.second].gives, e->second.second);
        else
            refuse("an arc does not join a place and a transition");
    }

    std::vector<std::string> bounds(n.places.size(), "unknown");
    if (!n.not_computed.empty()) return bounds;
    marking initial;
    initial.reserve(n.places.size());
    for (const place& pl : n.places) initial.push_back(pl.marking);
    std::string why;
    const auto most = explore(initial, ts, why);
    if (!most) {
        refuse(why);
        return bounds;
    }
    for (std::size_t i = 0; i < bounds.size(); ++i)
        bounds[i] = (*most)[i] == omega ? "inf" : std::to_string((*most)[i]);
    return bounds;
}

// A place 5 named "a" and no transition give "1", "0", "0 0", "5", an empty line and "1 a". An
// empty id list keeps its line, and an unnamed place is written "0".
std::string matrix_text(const net& n) {
    std::string text = std::to_string(n.places.size()) + "\n" +
                       std::to_string(n.transitions.size()) + "\n0 0\n";
    const auto ids = [&](const auto& items, auto id) {
        std::string line;
        for (const auto& x : items) line.append(line.empty() ? "" : " ").append(std::to_string(id(x)));
        text.append(line).append("\n");
    };
    ids(n.places, [](const place& pl) { return pl.id; });
    ids(n.transitions, [](std::int64_t t) { return t; });
    for (const place& pl : n.places) {
        text.append(std::to_string(pl.name.size()));
        if (!pl.name.empty()) text.append(" ").append(pl.name);
        text.append("\n");
    }
    return text;
}

// The reason goes on the first line, so the header stays two lines and the bounds start on the
// third in both cases.
std::string bounds_text(const net& n, const std::vector<std::string>& bounds) {
    std::string head = "Bounds of the places of the net";
    if (!n.not_computed.empty()) head.append(" (not computed: ").append(n.not_computed).append(")");
    std::string text = head + "\n" + std::string(head.size(), '-') + "\n";
    for (const std::string& b : bounds) text.append(b).append("\n");
    return text;
}

}  // namespace net_bounds
