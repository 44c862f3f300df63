#include "protocol/dolv_redaction.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace dolv_redaction {

namespace {

using span = std::pair<std::size_t, std::size_t>;  // [first, last)

bool is_word(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '|';
}
bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}
bool is_sign(char c) noexcept {
    return c == '(' || c == ')' || c == ',' || c == ':' || c == '-';
}

// One token as the scanner sees it; separators (blanks, line ends and the
// like) only separate tokens.
struct token {
    enum class kind : std::uint8_t { END, NUMBER, WORD, SIGN } k = kind::END;
    std::size_t begin = 0, end = 0;
    std::uint64_t number = 0;  // NUMBER: its value, held at 2^40 when larger
};

token next_token(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    while (i < n && !is_word(s[i]) && !is_sign(s[i])) ++i;
    token t;
    t.begin = i;
    if (i == n) {
        t.end = n;
        return t;
    }
    if (is_sign(s[i])) {
        t.k = token::kind::SIGN;
        t.end = i + 1;
        return t;
    }
    bool digits = true;
    std::size_t j = i;
    for (; j < n && is_word(s[j]); ++j) {
        if (!is_digit(s[j])) {
            digits = false;
        } else if (t.number < (std::uint64_t{1} << 40)) {
            t.number = t.number * 10 + static_cast<std::uint64_t>(s[j] - '0');
        }
    }
    t.k = digits ? token::kind::NUMBER : token::kind::WORD;
    t.end = j;
    return t;
}

bool is_sign(const token& t, std::string_view s, char c) {
    return t.k == token::kind::SIGN && s[t.begin] == c;
}

// After the ":" of a text argument of that length: the end of its characters.
std::size_t text_end(std::string_view s, std::size_t from, std::uint64_t length) {
    return length >= s.size() - from ? s.size() : from + static_cast<std::size_t>(length);
}

// A text argument from position p ("N:" and N characters): its end, or npos.
std::size_t text_argument(std::string_view s, std::size_t p) {
    const token length = next_token(s, p);
    if (length.k != token::kind::NUMBER) return std::string_view::npos;
    const token colon = next_token(s, length.end);
    if (!is_sign(colon, s, ':')) return std::string_view::npos;
    return text_end(s, colon.end, length.number);
}

// Where the passwords lie in the text.
std::vector<span> password_spans(std::string_view s) {
    std::vector<span> spans;
    const std::size_t n = s.size();
    token previous;
    std::size_t i = 0;
    for (;;) {
        const token t = next_token(s, i);
        if (t.k == token::kind::END) break;
        i = t.end;
        if (previous.k == token::kind::NUMBER && is_sign(t, s, ':')) {
            i = text_end(s, i, previous.number);
            previous = token{};
            continue;
        }
        previous = t;
        const std::string_view w = s.substr(t.begin, t.end - t.begin);
        if (t.k != token::kind::WORD || w.size() != 2 || (w[0] | 0x20) != 's' ||
            (w[1] | 0x20) != 'c')
            continue;
        const token open = next_token(s, i);
        if (!is_sign(open, s, '(')) continue;
        // SC( : the user's text, a comma, then the password's text.
        const std::size_t user_end = text_argument(s, open.end);
        if (user_end != std::string_view::npos) {
            const token comma = next_token(s, user_end);
            if (is_sign(comma, s, ',')) {
                const std::size_t password_end = text_argument(s, comma.end);
                if (password_end != std::string_view::npos) {
                    spans.emplace_back(comma.end, password_end);
                    i = password_end;
                    previous = token{};
                    continue;
                }
            }
        }
        spans.emplace_back(open.end, n);
        break;
    }
    // A password masked up to the end of the text (cut short, malformed, or
    // its announced length beyond the text) leaves a line end that ends the
    // text in place, as every other echoed line keeps its own.
    if (!spans.empty() && spans.back().second == n && spans.back().first < n && s[n - 1] == '\n')
        spans.back().second = n - 1;
    return spans;
}

// The characters [first, last) of the whole text, with the spans masked.
std::string masked_part(std::string_view all, const std::vector<span>& spans, std::size_t first,
                        std::size_t last) {
    std::string out;
    out.reserve(last - first);
    std::size_t at = first;
    for (const span& sp : spans) {
        if (sp.second <= at || sp.first >= last) continue;
        const std::size_t from = sp.first > at ? sp.first : at;
        out.append(all.substr(at, from - at));
        out.append(mask);
        at = sp.second < last ? sp.second : last;
    }
    out.append(all.substr(at, last - at));
    return out;
}

}  // namespace

std::string mask_open_connection(std::string_view text) {
    const std::vector<span> spans = password_spans(text);
    if (spans.empty()) return std::string(text);
    return masked_part(text, spans, 0, text.size());
}

std::string mask_open_connection(std::string_view before, std::string_view text) {
    std::string all;
    all.reserve(before.size() + text.size());
    all.append(before).append(text);
    const std::vector<span> spans = password_spans(all);
    if (spans.empty()) return std::string(text);
    return masked_part(all, spans, before.size(), all.size());
}

std::optional<text_line> line_of(std::span<const std::string_view> lines, std::int32_t number) {
    if (number < 1) return std::nullopt;
    std::string all;
    for (std::string_view l : lines) all.append(l).push_back('\n');
    std::size_t begin = 0;
    for (std::int32_t k = 1; k < number; ++k) {
        const std::size_t lf = all.find('\n', begin);
        if (lf == std::string::npos) return std::nullopt;
        begin = lf + 1;
    }
    if (begin >= all.size()) return std::nullopt;
    // The line end stays when a password runs over it.
    const std::size_t end = all.find('\n', begin);
    return text_line{all.substr(begin, end - begin + 1),
                     masked_part(all, password_spans(all), begin, end) + '\n'};
}

std::vector<std::string> mask_open_connection(std::span<const std::string_view> lines) {
    std::string all;
    for (std::string_view l : lines) all.append(l).push_back('\n');
    const std::vector<span> spans = password_spans(all);
    std::vector<std::string> out;
    out.reserve(lines.size());
    std::size_t at = 0;
    for (std::string_view l : lines) {
        out.push_back(masked_part(all, spans, at, at + l.size()));
        at += l.size() + 1;
    }
    return out;
}

}  // namespace dolv_redaction
