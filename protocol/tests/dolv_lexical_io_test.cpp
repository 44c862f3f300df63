#include "protocol/dolv_lexical_io.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/zt_strings.hpp"
#include "protocol/tests/capture_output.hpp"
#include "system/tests/output_files_test_support.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace dolv_lexical_io_test {

namespace {

using dolv_parser_tokens::token;
using output_files_test_support::temp_dir;
namespace io = dolv_lexical_io;

struct scanned {
    token t;
    std::int64_t value = 0;  // NUMBER only
    std::int32_t line = 0, column = 0;
    std::string text;  // yytext
    bool operator==(const scanned&) const = default;
};

// Scans the text up to the end of the input; raw_after_dpoint characters
// are read with input() after each ":".
std::vector<scanned> scan(const std::string& text, int raw_after_dpoint = 0,
                          std::string* raw = nullptr) {
    temp_dir dir;
    io::open_input(dir.write("input", text));
    std::vector<scanned> out;
    for (;;) {
        dolv_parser_tokens::yystype v;
        const token t = io::yylex(v);
        out.push_back({t, t == token::NUMBER ? v.ival : 0, io::yy_line_number(), io::yy_begin_column(),
                       std::string(io::yytext())});
        if (t == token::END_OF_INPUT) break;
        if (t == token::DPOINT)
            for (int k = 0; k < raw_after_dpoint; ++k) {
                const char c = io::input();
                if (raw) raw->push_back(c);
            }
    }
    io::close_input();
    return out;
}

std::vector<token> tokens_of(const std::vector<scanned>& s) {
    std::vector<token> out;
    for (const scanned& x : s) out.push_back(x.t);
    return out;
}

TEST(DolvLexicalIo, ATextArgumentIsReadRawBetweenTokens) {
    std::string raw;
    const auto s = scan("CN(3:abc,12)", 3, &raw);
    EXPECT_EQ(tokens_of(s),
              (std::vector<token>{token::KW_CN, token::PAR_O, token::NUMBER, token::DPOINT,
                                  token::VIRG, token::NUMBER, token::PAR_F, token::END_OF_INPUT}));
    EXPECT_EQ(raw, "abc");
    EXPECT_EQ(s[2].value, 3);
    EXPECT_EQ(s[5].value, 12);
    // The raw characters are not counted in the columns.
    EXPECT_EQ(s[4].column, 6);
}

TEST(DolvLexicalIo, WordsAndNumbers) {
    struct word_case {
        const char* text;
        std::vector<token> tokens;
    };
    const word_case cases[] = {
        {"-5", {token::MOINS, token::NUMBER}},
        {"end_tool End_Tool", {token::KW_END_TOOL, token::KW_END_TOOL}},
        {"fb2", {token::IDENT}},
        {"a|b", {token::IDENT}},
        {"12ab", {token::IDENT}},
        {"cn Cn CN", {token::KW_CN, token::KW_CN, token::KW_CN}},
        {"send_dolv_file aaskreg askreg",
         {token::KW_SEND_DOLV_FILE, token::KW_AASKREG, token::KW_ASKREG}},
        {"KW_CN", {token::IDENT}},
    };
    for (const word_case& c : cases) {
        std::vector<token> expected = c.tokens;
        expected.push_back(token::END_OF_INPUT);
        EXPECT_EQ(tokens_of(scan(c.text)), expected) << c.text;
    }
}

// A sign or a number followed by a character of its line scans as one at
// the end of the input, where the scanner meets the end of its buffer:
// the same tokens, values, columns and texts, and the same failures.
TEST(DolvLexicalIo, SignsAndNumbersScanAlikeWhateverFollowsThem) {
    struct sign_case {
        const char* name;
        std::string text;
        int raw_after_dpoint = 0;
    };
    const sign_case cases[] = {
        {"a command", "CN(5:place,12)", 5},
        {"every sign", ",(-):", 0},
        {"digits then letters make a word", "12ab 7_ 3|4 0x1", 0},
        {"leading zeros", "007,-0", 0},
        {"numbers at their bounds", "2147483647 -2147483648", 0},
        {"a number then a NUL", std::string("12\0,", 4), 0},
        {"a sign then a NUL", std::string("(\0)", 3), 0},
        {"separators", "1\t2;3 .4", 0},
        {"a number right after a text", "QT(3:abc12,5)", 3},
    };
    for (const sign_case& c : cases) {
        std::vector<scanned> alone = scan(c.text, c.raw_after_dpoint);
        std::vector<scanned> in_a_line = scan(c.text + " \nFB", c.raw_after_dpoint);
        // The line goes on: the end of the input comes later.
        ASSERT_EQ(in_a_line.size(), alone.size() + 1) << c.name;
        in_a_line.resize(alone.size() - 1);
        alone.pop_back();
        EXPECT_EQ(alone, in_a_line) << c.name;
    }
    const std::string fatal = "ZT_API_ENVIRONMENT_COMMUNICATION.ZT_PROCESSED_WITH_PROBLEM";
    // Each failing text and what the user is shown.
    const std::string extended(io::fatal_message);
    const std::pair<std::string, std::string> failing[] = {
        {"2147483648", lexical_io::number_out_of_range_message(false, "2147483648")},
        {"-2147483649", lexical_io::number_out_of_range_message(true, "2147483649")},
        {"12\xe9", extended},
        {"(\xe9", extended},
        {"-\xe9", extended},
        {",\xe9", extended},
        {std::string(1025, '7'), extended},
        {"99999999999999999999999", lexical_io::number_out_of_range_message(false, "99999999999999999999999")}};
    for (const auto& [text, shown] : failing)
        for (const std::string& after : {std::string(), std::string(" \n")}) {
            temp_dir dir;
            const std::string file = dir.write("input", text + after);
            const auto r = capture_output::run_in_child([&] {
                io::open_input(file);
                dolv_parser_tokens::yystype v;
                while (io::yylex(v) != token::END_OF_INPUT) {
                }
            });
            EXPECT_EQ(r.exception, fatal) << text << after;
            EXPECT_EQ(r.output, shown + "\n") << text << after;
        }
}

// A line end followed by the next line's first word: the tokens, their
// positions, texts and saved lines are those of the line end skipped and
// the word matched by the rules, whatever the word is, whatever follows it
// (the end of the input, a NUL, a character of a word or one over 127), and
// after a text read raw up to the line end.
struct token_row {
    token t;
    std::int32_t line, column;
    std::string text, token_line, line_before;
    bool operator==(const token_row&) const = default;
};

void PrintTo(const token_row& r, std::ostream* os) {
    *os << dolv_parser_tokens::image(r.t) << " " << r.line << ":" << r.column << " \"" << r.text
        << "\" on \"" << r.token_line << "\" after \"" << r.line_before << "\"";
}

TEST(DolvLexicalIo, ALineEndThenTheNextLinesFirstWord) {
    using row = token_row;
    struct line_case {
        const char* name;
        std::string text;
        std::vector<row> tokens;
    };
    const std::string fb = "FB()\n";
    // The end of the input's text is one NUL; the last line, read again at
    // the end of the input, is then both saved lines.
    const std::string nul(1, '\0');
    const std::string with_nul("CN\0(", 4);
    // clang-format off
    const line_case cases[] = {
        {"a keyword and a sign", "FB()\nCN(",
         {{token::KW_FB, 1, 1, "FB", fb, ""}, {token::PAR_O, 1, 3, "(", fb, ""},
          {token::PAR_F, 1, 4, ")", fb, ""}, {token::KW_CN, 2, 1, "CN", "CN(", fb},
          {token::PAR_O, 2, 3, "(", "CN(", ""}, {token::END_OF_INPUT, 2, 4, nul, "CN(", ""}}},
        {"letter case ignored", "FB()\ncn,Po)\npO",
         {{token::KW_FB, 1, 1, "FB", fb, ""}, {token::PAR_O, 1, 3, "(", fb, ""},
          {token::PAR_F, 1, 4, ")", fb, ""}, {token::KW_CN, 2, 1, "cn", "cn,Po)\n", fb},
          {token::VIRG, 2, 3, ",", "cn,Po)\n", fb}, {token::KW_PO, 2, 4, "Po", "cn,Po)\n", fb},
          {token::PAR_F, 2, 6, ")", "cn,Po)\n", fb}, {token::KW_PO, 3, 1, "pO", "pO", ""},
          {token::END_OF_INPUT, 3, 3, nul, "pO", ""}}},
        {"the end of the input after the keyword", "\nCT",
         {{token::KW_CT, 2, 1, "CT", "CT", ""}, {token::END_OF_INPUT, 2, 3, nul, "CT", ""}}},
        {"blank lines before the keyword", "\n\nCA 1",
         {{token::KW_CA, 3, 1, "CA", "CA 1", "\n"}, {token::NUMBER, 3, 4, "1", "CA 1", ""},
          {token::END_OF_INPUT, 3, 5, nul, "CA 1", ""}}},
        {"a longer word", "\nCNX(",
         {{token::IDENT, 2, 1, "CNX", "CNX(", "\n"}, {token::PAR_O, 2, 4, "(", "CNX(", ""},
          {token::END_OF_INPUT, 2, 5, nul, "CNX(", ""}}},
        {"two letters of no keyword", "\nXY(",
         {{token::IDENT, 2, 1, "XY", "XY(", "\n"}, {token::PAR_O, 2, 3, "(", "XY(", ""},
          {token::END_OF_INPUT, 2, 4, nul, "XY(", ""}}},
        {"a word's digit, _ or | after the letters", "\nC1(\nCN_\nCN|",
         {{token::IDENT, 2, 1, "C1", "C1(\n", "\n"}, {token::PAR_O, 2, 3, "(", "C1(\n", "\n"},
          {token::IDENT, 3, 1, "CN_", "CN_\n", "C1(\n"}, {token::IDENT, 4, 1, "CN|", "CN|", ""},
          {token::END_OF_INPUT, 4, 4, nul, "CN|", ""}}},
        {"a NUL after the keyword", std::string("\nCN\0(", 5),
         {{token::KW_CN, 2, 1, "CN", with_nul, "\n"}, {token::PAR_O, 2, 4, "(", with_nul, ""},
          {token::END_OF_INPUT, 2, 5, nul, with_nul, ""}}},
        {"a line end after the keyword", "\nDB\nFB",
         {{token::KW_DB, 2, 1, "DB", "DB\n", "\n"}, {token::KW_FB, 3, 1, "FB", "FB", ""},
          {token::END_OF_INPUT, 3, 3, nul, "FB", ""}}},
    };
    // clang-format on
    for (const line_case& c : cases) {
        temp_dir dir;
        io::open_input(dir.write("input", c.text));
        std::vector<row> seen;
        for (;;) {
            dolv_parser_tokens::yystype v;
            const token t = io::yylex(v);
            seen.push_back({t, io::yy_line_number(), io::yy_begin_column(), std::string(io::yytext()),
                            std::string(io::token_line()), std::string(io::line_before_token_line())});
            if (t == token::END_OF_INPUT) break;
        }
        io::close_input();
        EXPECT_EQ(seen, c.tokens) << c.name;
    }
    // A text read raw up to its line end: the next line is reached by the
    // raw read, the line end after the text is the scan's.
    std::string raw;
    const auto s = scan("QT(2:a\n\nCN(", 2, &raw);
    EXPECT_EQ(raw, "a\n");
    EXPECT_EQ(tokens_of(s), (std::vector<token>{token::KW_QT, token::PAR_O, token::NUMBER, token::DPOINT,
                                                token::KW_CN, token::PAR_O, token::END_OF_INPUT}));
    EXPECT_EQ(s[4].line, 2);
    EXPECT_EQ(s[4].column, 1);
    // A byte over 127 after the keyword fails on its range; a traced line
    // end is traced before the keyword.
    temp_dir dir;
    const std::string fatal = "ZT_API_ENVIRONMENT_COMMUNICATION.ZT_PROCESSED_WITH_PROBLEM";
    const std::string failing = dir.write("failing", "FB()\nCN\xe9");
    const auto failed = capture_output::run_in_child([&] {
        io::open_input(failing);
        dolv_parser_tokens::yystype v;
        while (io::yylex(v) != token::END_OF_INPUT) {
        }
    });
    EXPECT_EQ(failed.exception, fatal);
    EXPECT_EQ(failed.output, std::string(io::fatal_message) + "\n");
    const std::string traced = dir.write("traced", "FB()\nCN(");
    const auto r = capture_output::run_in_child([&] {
        utilitaires_traces::enable_trace(utilitaires_traces::categorie_de_traces::U_DOLV_PARSER);
        io::open_input(traced);
        dolv_parser_tokens::yystype v;
        std::string seen;
        for (token t; (t = io::yylex(v)) != token::END_OF_INPUT;)
            seen += std::string(dolv_parser_tokens::image(t)) + " " +
                    std::to_string(io::yy_line_number()) + ":" + std::to_string(io::yy_begin_column()) +
                    " ";
        zt_encapsulation::ZT_encapsulation_stdout(seen + "\n");
    });
    EXPECT_EQ(r.exception, "");
    EXPECT_EQ(r.output, "\n\nKW_FB 1:1 PAR_O 1:3 PAR_F 1:4 KW_CN 2:1 PAR_O 2:3 \n");
}

// What the scanner answers for each input, in a child: every token's kind,
// value, line, columns, text and saved lines, in one line each, then the
// failure that ended the scan, if one did (what it showed comes before it);
// each input's transcript is one element.
std::vector<std::string> transcripts(const std::vector<std::string>& inputs, bool automaton_only) {
    temp_dir dir;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        files.push_back(dir.write("input" + std::to_string(i), inputs[i]));
    constexpr char separator[] = "#input#\n";
    const auto r = capture_output::run_in_child([&] {
        io::the_scanner().automaton_only = automaton_only;
        const auto out = [](const std::string& line) { zt_encapsulation::ZT_encapsulation_stdout(line); };
        for (const std::string& file : files) {
            out(separator);
            try {
                io::open_input(file);
                for (;;) {
                    dolv_parser_tokens::yystype v;
                    const token t = io::yylex(v);
                    out(std::string(dolv_parser_tokens::image(t)) + " " +
                        (t == token::NUMBER ? std::to_string(v.ival) : std::string()) + " " +
                        std::to_string(io::yy_line_number()) + ":" +
                        std::to_string(io::yy_begin_column()) + "-" +
                        std::to_string(io::yy_end_column()) + " [" + std::string(io::yytext()) +
                        "] [" + std::string(io::token_line()) + "] [" +
                        std::string(io::line_before_token_line()) + "]\n");
                    if (t == token::END_OF_INPUT) break;
                }
            } catch (const zt_error::error& e) {
                out(std::string("failed: ") + e.name() + "\n");
            }
            io::close_input();
        }
    });
    EXPECT_EQ(r.exception, "");
    return capture_output::pieces_after(r.output, separator);
}

// The scanner's entry takes a sign, a run of digits, and a line end with
// the next line's two-letter keyword before the automaton: for every byte
// that can stand after each of them (and at each place of the keyword's
// letters), the tokens, values, positions, texts, saved lines, messages and
// failures are those of the automaton alone.
TEST(DolvLexicalIo, TheEntrysShortcutsAnswerAsTheAutomatonWhateverFollows) {
    const std::string prefixes[] = {"FB()\nPQ", "FB()\ncn", "FB()\nDt", "FB()\nP", "FB()\n",
                                    "CN(",      "CN(12",    "CN(-",     "PO(1,",   "CN(1234567890"};
    std::vector<std::string> inputs;
    for (const std::string& prefix : prefixes)
        for (int b = 0; b < 256; ++b)
            // After a first line, which the scanner's first refill reads
            // alone: the next ones are in its buffer together.
            inputs.push_back("DB()\n" + prefix + static_cast<char>(b) + "(7,x)\nFB()\n");
    const std::vector<std::string> shortcuts = transcripts(inputs, false);
    const std::vector<std::string> automaton = transcripts(inputs, true);
    ASSERT_EQ(shortcuts.size(), inputs.size());
    ASSERT_EQ(automaton.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(shortcuts[i], automaton[i])
            << "after \"" << prefixes[i / 256] << "\", byte " << i % 256;
    // The comparison sees the automaton's answer: a digit after a line end's
    // keyword makes one word.
    EXPECT_NE(automaton[2 * 256 + '4'].find("\nIDENT  3:1-3 [Dt4] "), std::string::npos)
        << automaton[2 * 256 + '4'];
}

// A file of many lines, read in several refills of the scanner's buffer and
// of the file's: at every token, the token's line, column and saved lines
// are those of the line it is on.
TEST(DolvLexicalIo, TheSavedLinesAtEveryTokenOfManyLines) {
    std::vector<std::string> lines;
    const char* const keywords[] = {"CN", "po", "Ct", "CA", "DB"};
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        std::string line = std::string(i % 17 == 0 ? " " : "") + keywords[i % 5] + "(" +
                           std::string(static_cast<std::size_t>(1 + i % 11), 'w') + "," +
                           std::to_string(i) + ")\n";
        if (i % 97 == 0) line = "\n";
        text += line;
        lines.push_back(line);
    }
    temp_dir dir;
    io::open_input(dir.write("input", text));
    std::size_t tokens = 0;
    for (;;) {
        dolv_parser_tokens::yystype v;
        const token t = io::yylex(v);
        if (t == token::END_OF_INPUT) break;
        ++tokens;
        const auto line = static_cast<std::size_t>(io::yy_line_number() - 1);
        ASSERT_LT(line, lines.size());
        const std::string& l = lines[line];
        ASSERT_EQ(io::token_line(), l) << line;
        ASSERT_EQ(io::line_before_token_line(), line == 0 ? std::string() : lines[line - 1]) << line;
        const auto column = static_cast<std::size_t>(io::yy_begin_column() - 1);
        ASSERT_EQ(l.substr(column, io::yytext().size()), io::yytext()) << line << ":" << column;
        if (t >= token::KW_CN) {
            ASSERT_EQ(column, l[0] == ' ' ? 1u : 0u) << line;
        }
    }
    // Six tokens on every line but the empty ones.
    EXPECT_EQ(tokens, 6u * (3000 - 31));
    io::close_input();
}

TEST(DolvLexicalIo, SeparatorsAreSkippedAndCounted) {
    const auto s = scan("CN\t.;=(\n )\n");
    ASSERT_EQ(tokens_of(s),
              (std::vector<token>{token::KW_CN, token::PAR_O, token::PAR_F, token::END_OF_INPUT}));
    EXPECT_EQ(s[0].line, 1);
    EXPECT_EQ(s[0].column, 1);
    EXPECT_EQ(s[1].column, 7);
    EXPECT_EQ(s[2].line, 2);
    EXPECT_EQ(s[2].column, 2);
    EXPECT_EQ(s[3].line, 3);
    EXPECT_EQ(s[3].column, 1);
}

// The line and the first and end columns of every token, and before the
// first one: skipped characters count, the token after a line end is on
// the next line from column 1 (also right after the line end, whatever the
// token), the end of the input has no length, and a new input, even one
// that cannot be opened, starts at line 1, column 0.
TEST(DolvLexicalIo, TheLineAndColumnsOfEveryToken) {
    struct position {
        token t;
        std::int32_t line, begin, end;
    };
    struct input_case {
        std::string text;
        std::vector<position> expected;
    };
    // clang-format off
    const input_case cases[] = {
        {"  ab  12\n\nCN(\t-123 ,:)\n\n",
         {{token::IDENT, 1, 3, 4}, {token::NUMBER, 1, 7, 8}, {token::KW_CN, 3, 1, 2},
          {token::PAR_O, 3, 3, 3}, {token::MOINS, 3, 5, 5}, {token::NUMBER, 3, 6, 8},
          {token::VIRG, 3, 10, 10}, {token::DPOINT, 3, 11, 11}, {token::PAR_F, 3, 12, 12},
          {token::END_OF_INPUT, 5, 1, 0}, {token::END_OF_INPUT, 5, 1, 0}}},
        {"FB()",
         {{token::KW_FB, 1, 1, 2}, {token::PAR_O, 1, 3, 3}, {token::PAR_F, 1, 4, 4},
          {token::END_OF_INPUT, 1, 5, 4}, {token::END_OF_INPUT, 1, 5, 4}}},
        {"\n-\n7\nname_1\n,",
         {{token::MOINS, 2, 1, 1}, {token::NUMBER, 3, 1, 1}, {token::IDENT, 4, 1, 6},
          {token::VIRG, 5, 1, 1}, {token::END_OF_INPUT, 5, 2, 1}}},
    };
    // clang-format on
    temp_dir dir;
    for (const input_case& c : cases) {
        io::open_input(dir.write("input", c.text));
        EXPECT_EQ(io::yy_line_number(), 1);
        EXPECT_EQ(io::yy_begin_column(), 0);
        EXPECT_EQ(io::yy_end_column(), 0);
        for (const position& p : c.expected) {
            dolv_parser_tokens::yystype v;
            ASSERT_EQ(io::yylex(v), p.t) << c.text;
            EXPECT_EQ(io::yy_line_number(), p.line) << c.text << " " << dolv_parser_tokens::image(p.t);
            EXPECT_EQ(io::yy_begin_column(), p.begin) << c.text << " " << dolv_parser_tokens::image(p.t);
            EXPECT_EQ(io::yy_end_column(), p.end) << c.text << " " << dolv_parser_tokens::image(p.t);
        }
        io::close_input();
    }
    EXPECT_THROW(io::open_input(dir.path + "/missing"), predefined::NAME_ERROR);
    EXPECT_EQ(io::yy_line_number(), 1);
    EXPECT_EQ(io::yy_begin_column(), 0);
    EXPECT_EQ(io::yy_end_column(), 0);
}

TEST(DolvLexicalIo, SkippedCharactersAreTracedUnderTheParserCategory) {
    temp_dir dir;
    const std::string file = dir.write("input", "FC( ;)");
    const auto r = capture_output::run_in_child([&] {
        utilitaires_traces::enable_trace(utilitaires_traces::categorie_de_traces::U_DOLV_PARSER);
        io::open_input(file);
        dolv_parser_tokens::yystype v;
        while (io::yylex(v) != token::END_OF_INPUT) {
        }
    });
    EXPECT_EQ(r.output, " \n;\n");
}

TEST(DolvLexicalIo, TheEndOfTheInput) {
    EXPECT_EQ(tokens_of(scan("")), std::vector<token>{token::END_OF_INPUT});
    temp_dir dir;
    io::open_input(dir.write("input", ""));
    dolv_parser_tokens::yystype v;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(io::yylex(v), token::END_OF_INPUT);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(io::input(), '\0');
    io::close_input();
    // A last line without a line end is scanned.
    EXPECT_EQ(tokens_of(scan("FC()")),
              (std::vector<token>{token::KW_FC, token::PAR_O, token::PAR_F, token::END_OF_INPUT}));
}

TEST(DolvLexicalIo, InputReadsAcrossLineEndsAndGivesNulAtTheEnd) {
    std::string raw;
    (void)scan("QT(5:ab\ncd)", 5, &raw);
    EXPECT_EQ(raw, "ab\ncd");
    raw.clear();
    (void)scan("QT(5:ab", 5, &raw);
    EXPECT_EQ(raw, std::string("ab\0\0\0", 5));
}

TEST(DolvLexicalIo, TheSavedLinesFollowTheToken) {
    temp_dir dir;
    io::open_input(dir.write("input", "DB()\nCN(4:node,1)\n"));
    dolv_parser_tokens::yystype v;
    for (int i = 0; i < 3; ++i) (void)io::yylex(v);
    EXPECT_EQ(io::token_line(), "DB()\n");
    EXPECT_EQ(io::yylex(v), token::KW_CN);
    EXPECT_EQ(io::token_line(), "CN(4:node,1)\n");
    EXPECT_EQ(io::line_before_token_line(), "DB()\n");
    char small[4];
    EXPECT_THROW((void)io::yy_get_token_line(small), predefined::CONSTRAINT_ERROR);
    char room[350];
    EXPECT_EQ(io::yy_get_token_line(room), 13);
    EXPECT_EQ(std::string(room, 13), "CN(4:node,1)\n");
    io::close_input();
    // A new input forgets the lines of the last one.
    io::open_input(dir.write("empty", ""));
    EXPECT_EQ(io::yylex(v), token::END_OF_INPUT);
    EXPECT_EQ(io::token_line(), "");
    EXPECT_EQ(io::yy_line_number(), 1);
    io::close_input();
}

// The lines of a small file reach the scanner in one refill; at every
// token the position and the two saved lines are still those of one line
// per refill: a text read raw across a line end makes the next line the
// newer saved one without counting a line, a text ending at a line end
// leaves the next line unread until the next token, and the end of the
// input leaves the last line in both.
TEST(DolvLexicalIo, TheSavedLinesAtEveryTokenOfLinesGivenTogether) {
    struct row {
        token t;
        std::int32_t line, column;
        std::string_view token_line, line_before;
    };
    // clang-format off
    const row expected[] = {
        {token::KW_DB, 1, 1, "DB()\n", ""},
        {token::PAR_O, 1, 3, "DB()\n", ""},
        {token::PAR_F, 1, 4, "DB()\n", ""},
        {token::KW_CT, 2, 1, "CT(4:name,1,5:ab\n", "DB()\n"},
        {token::PAR_O, 2, 3, "CT(4:name,1,5:ab\n", "DB()\n"},
        {token::NUMBER, 2, 4, "CT(4:name,1,5:ab\n", "DB()\n"},
        {token::DPOINT, 2, 5, "CT(4:name,1,5:ab\n", "DB()\n"},
        {token::VIRG, 2, 6, "CT(4:name,1,5:ab\n", "DB()\n"},
        {token::NUMBER, 2, 7, "CT(4:name,1,5:ab\n", "DB()\n"},
        {token::VIRG, 2, 8, "CT(4:name,1,5:ab\n", "DB()\n"},
        {token::NUMBER, 2, 9, "CT(4:name,1,5:ab\n", "DB()\n"},
        {token::DPOINT, 2, 10, "CT(4:name,1,5:ab\n", "DB()\n"},
        {token::PAR_F, 2, 11, "CT(4:name,1,5:ab\n", ""},
        {token::KW_CT, 3, 1, "cd)\n", ""},
        {token::PAR_O, 3, 3, "cd)\n", ""},
        {token::NUMBER, 3, 4, "cd)\n", ""},
        {token::DPOINT, 3, 5, "cd)\n", ""},
        {token::VIRG, 3, 6, "cd)\n", ""},
        {token::NUMBER, 3, 7, "cd)\n", ""},
        {token::VIRG, 3, 8, "cd)\n", ""},
        {token::NUMBER, 3, 9, "cd)\n", ""},
        {token::DPOINT, 3, 10, "cd)\n", ""},
        {token::PAR_F, 3, 11, ")\n", "CT(4:name,2,3:xy\n"},
        {token::KW_CN, 4, 1, "CN(1:z,3) CN(1:w,4)\n", ")\n"},
        {token::PAR_O, 4, 3, "CN(1:z,3) CN(1:w,4)\n", ")\n"},
        {token::NUMBER, 4, 4, "CN(1:z,3) CN(1:w,4)\n", ")\n"},
        {token::DPOINT, 4, 5, "CN(1:z,3) CN(1:w,4)\n", ")\n"},
        {token::VIRG, 4, 6, "CN(1:z,3) CN(1:w,4)\n", ")\n"},
        {token::NUMBER, 4, 7, "CN(1:z,3) CN(1:w,4)\n", ")\n"},
        {token::PAR_F, 4, 8, "CN(1:z,3) CN(1:w,4)\n", ")\n"},
        {token::KW_CN, 4, 10, "CN(1:z,3) CN(1:w,4)\n", ")\n"},
        {token::PAR_O, 4, 12, "CN(1:z,3) CN(1:w,4)\n", ")\n"},
        {token::NUMBER, 4, 13, "CN(1:z,3) CN(1:w,4)\n", ")\n"},
        {token::DPOINT, 4, 14, "CN(1:z,3) CN(1:w,4)\n", ")\n"},
        {token::VIRG, 4, 15, "CN(1:z,3) CN(1:w,4)\n", ")\n"},
        {token::NUMBER, 4, 16, "CN(1:z,3) CN(1:w,4)\n", ")\n"},
        {token::PAR_F, 4, 17, "CN(1:z,3) CN(1:w,4)\n", ")\n"},
        {token::KW_FB, 5, 1, "FB()", "CN(1:z,3) CN(1:w,4)\n"},
        {token::PAR_O, 5, 3, "FB()", "CN(1:z,3) CN(1:w,4)\n"},
        {token::PAR_F, 5, 4, "FB()", "FB()"},
        {token::END_OF_INPUT, 5, 5, "FB()", "FB()"}
    };
    // clang-format on
    temp_dir dir;
    io::open_input(dir.write(
        "input", "DB()\nCT(4:name,1,5:ab\ncd)\nCT(4:name,2,3:xy\n)\nCN(1:z,3) CN(1:w,4)\nFB()"));
    std::int64_t length = 0;
    for (const row& r : expected) {
        dolv_parser_tokens::yystype v;
        const token t = io::yylex(v);
        ASSERT_EQ(t, r.t) << dolv_parser_tokens::image(r.t);
        EXPECT_EQ(io::yy_line_number(), r.line) << dolv_parser_tokens::image(t);
        EXPECT_EQ(io::yy_begin_column(), r.column) << dolv_parser_tokens::image(t);
        EXPECT_EQ(io::token_line(), r.token_line) << r.line << ":" << r.column;
        EXPECT_EQ(io::line_before_token_line(), r.line_before) << r.line << ":" << r.column;
        if (t == token::NUMBER) length = v.ival;
        if (t == token::DPOINT) {
            std::string raw(static_cast<std::size_t>(length), ' ');
            io::input(raw.data(), raw.size());
        }
    }
    io::close_input();
}

TEST(DolvLexicalIo, ALongLineIsTruncatedWithANotice) {
    temp_dir dir;
    const std::string file = dir.write("input", std::string(9000, ' ') + "CN\nFB");
    const auto r = capture_output::run_in_child([&] {
        io::open_input(file);
        dolv_parser_tokens::yystype v;
        std::string seen;
        for (token t; (t = io::yylex(v)) != token::END_OF_INPUT;)
            seen += std::string(dolv_parser_tokens::image(t)) + " ";
        if (io::token_line().size() != 2) throw predefined::DATA_ERROR();
        zt_encapsulation::ZT_encapsulation_stdout(seen + "\n");
    }, 10000, true);
    // The notice is on standard error, apart from what the scan wrote.
    EXPECT_EQ(r.errors, "Input line  1has more than  8192 characters, ... truncated.\n");
    EXPECT_EQ(r.output, "KW_FB \n");
    EXPECT_EQ(r.exception, "");
}

TEST(DolvLexicalIo, RangeFailures) {
    const std::string fatal = "ZT_API_ENVIRONMENT_COMMUNICATION.ZT_PROCESSED_WITH_PROBLEM";
    struct failure_case {
        const char* name;
        std::string text;
        std::string exception;
        std::string shown = std::string(io::fatal_message);  // what the user is shown on a failure
    };
    const failure_case cases[] = {
        {"accented byte outside a text", "CN\xe9", fatal},
        {"accented byte first on a line", "\xe9", fatal},
        {"accented byte after a blank", "CN \xe9", fatal},
        {"accented byte first in a text", "CN(1:\xe9", fatal},
        {"largest number", "2147483647", ""},
        {"one more", "2147483648", fatal, lexical_io::number_out_of_range_message(false, "2147483648")},
        {"one more after a minus", "-2147483648", ""},
        {"two more after a minus", "-2147483649", fatal, lexical_io::number_out_of_range_message(true, "2147483649")},
        {"a token over 1024 characters", std::string(1025, '7'), fatal},
        {"a word over 350 characters", std::string(351, 'w'),
         "ZT_STRINGS.INTERNAL_ZT_STRINGS.STRING_TOO_LONG"},
        {"a word of 350 characters", std::string(350, 'w'), ""},
    };
    for (const failure_case& c : cases) {
        temp_dir dir;
        const std::string file = dir.write("input", c.text);
        const auto r = capture_output::run_in_child([&] {
            io::open_input(file);
            dolv_parser_tokens::yystype v;
            while (io::yylex(v) != token::END_OF_INPUT)
                if (io::yytext() == ":") (void)io::input();
        });
        EXPECT_EQ(r.exception, c.exception) << c.name;
        if (c.exception == fatal) {
            EXPECT_EQ(r.output, c.shown + "\n") << c.name;
        }
    }
}

TEST(DolvLexicalIo, TheRangeFailureIsTraced) {
    temp_dir dir;
    const std::string file = dir.write("input", "\xe9");
    const auto r = capture_output::run_in_child([&] {
        utilitaires_traces::enable_trace(utilitaires_traces::categorie_de_traces::U_DOLV_PARSER);
        io::open_input(file);
        dolv_parser_tokens::yystype v;
        (void)io::yylex(v);
    });
    EXPECT_EQ(r.output, "Caractere illegal?\n" + std::string(io::fatal_message) + "\n");
}

}  // namespace

}  // namespace dolv_lexical_io_test
