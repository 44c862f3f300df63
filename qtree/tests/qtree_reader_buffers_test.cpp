// The reader's buffers: a description file is read through a buffer of
// 8 KB at most, and the scanner keeps only what one refill needs.  Lines
// and strings that run over the buffer's end, and over-long lines after a
// string that runs over a line end, read as they would in one piece.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtree/tests/qtree_reader_support.hpp"
#include "system/zt_encapsulation.hpp"

namespace qtree_reader_buffers_test {

namespace {

using namespace qtree_reader_support;

constexpr std::size_t buffer_end = 8192;

// Comment lines from offset `from` up to offset `to` of the file (each
// comment line ends with its line end; the last one takes what is left).
std::string comments_up_to(std::size_t from, std::size_t to) {
    std::string s;
    while (from + s.size() < to) {
        const std::size_t left = to - from - s.size();
        const std::size_t length = left > 80 ? 60 : left;
        if (length < 6) {
            s.append(left - 1, ' ').push_back('\n');
            break;
        }
        s.append("/*").append(length - 5, 'c').append("*/\n");
    }
    return s;
}

struct located {
    std::size_t line = 0, column = 0;
};

// Where the first "@" of the text stands (the token after it, blanks and
// line ends skipped), and the text without it.
located unmark(std::string& text) {
    const std::size_t at = text.find('@');
    text.erase(at, 1);
    std::size_t p = at;
    while (text[p] == ' ' || text[p] == '\n') ++p;
    located l{1, 1};
    for (std::size_t k = 0; k < p; ++k) {
        if (text[k] == '\n') {
            ++l.line;
            l.column = 1;
        } else {
            ++l.column;
        }
    }
    return l;
}

// Line n (from 1) of the text, without its line end.
std::string line_of(const std::string& text, std::size_t n) {
    std::size_t b = 0;
    for (std::size_t line = 1; line < n; ++line) b = text.find('\n', b) + 1;
    return text.substr(b, text.find('\n', b) - b);
}

TEST(QtreeReaderBuffers, ErrorsPastTheBuffersEndAreLocatedOnTheirWholeLine) {
    const std::string head = "services_file begin\n";
    const std::string run =
        "service (terminal, 'Run') access inclusive all_users end_access\n"
        "begin_precondition true end_precondition\n"
        "executable ('bin/run', 'p', comm_nammed_pipe, RUN) protocol (safe)\n"
        "question_info (stop_allowed, historic, no_info, no_formalism) end_service\n";
    // Each file: the head, `before`, comment lines up to offset `start`,
    // then `tail`, which holds the wrong token.
    struct row {
        std::string name;
        std::string before;
        std::size_t start;
        std::string tail;  // with its "@"
        std::string message;
    } rows[] = {
        // The line begins before the buffer's end, its wrong token after.
        {"line over the end", "", buffer_end - 12, "service (        @'Run')\n",
         "TERMINAL or NON_TERMINAL expected"},
        // The wrong token is the first character after the end.
        {"token at the end", "", buffer_end - 9, "service (@'Run')\n",
         "TERMINAL or NON_TERMINAL expected"},
        // A line that begins at the end.
        {"line at the end", "", buffer_end, "service (terminal @'Run')\n", "missing ','"},
        // A string with line ends over the end, then a wrong token two lines
        // later: the line ends read raw count.
        {"string over the end", "", buffer_end - 30,
         "service (terminal, 'R\n" + std::string(20, 'u') +
             "\nn') access inclusive all_users end_access\n   @oops\n",
         "missing service precondition"},
        // Three buffers further, after two services, the line of the wrong
        // token over an end.
        {"fourth buffer", run + run, 3 * buffer_end - 5, "service (terminal @'Run')\n",
         "missing ','"},
    };
    const reader_installation ri;
    struct written {
        std::string path, root, text;
        located at;
    };
    std::vector<written> files;
    for (const row& r : rows) {
        written w;
        const std::string before = head + r.before;
        w.text = before + comments_up_to(before.size(), r.start) + r.tail;
        ASSERT_EQ(w.text.size(), r.start + r.tail.size()) << r.name;
        w.at = unmark(w.text);
        const std::string n = std::to_string(files.size());
        w.path = ri.file("svc" + n, w.text);
        w.root = ri.file("root" + n, "reference_file ('M') begin service ('" + w.path + "') end\n");
        files.push_back(w);
    }
    const child_result c = run_in_child([&] {
        ri.enter();
        for (std::size_t i = 0; i < files.size(); ++i) {
            zt_encapsulation::ZT_encapsulation_stdout("#ROW " + std::to_string(i) + "\n");
            read_menu(files[i].root, "alice");
        }
        zt_encapsulation::ZT_encapsulation_stdout("#ROW end\n");
    });
    ASSERT_EQ(c.exit_code, 0) << c.error;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const written& w = files[i];
        const std::size_t b = c.out.find("#ROW " + std::to_string(i) + "\n");
        const std::size_t e = c.out.find("#ROW ", b + 1);
        const std::string out = c.out.substr(b, e - b);
        SCOPED_TRACE(rows[i].name + "\n" + out);
        EXPECT_EQ(block(out, "error"), "QTREE_PARSER.QTREE_SYNTAXIC_ERROR\n");
        const std::string where =
            std::to_string(w.at.line) + ", column " + std::to_string(w.at.column);
        EXPECT_NE(
            out.find("QTREE_PARSER: Syntax Error (file " + w.path + ", line " + where + ")\n"),
            std::string::npos);
        // The token's whole line, then the "?" under the token.
        const std::string shown = line_of(w.text, w.at.line);
        EXPECT_NE(out.find(shown + "\n" + std::string(w.at.column - 1, ' ') + "?\n"),
                  std::string::npos)
            << shown;
        EXPECT_NE(out.find(rows[i].message + ".\n" + rows[i].message + ".\n"), std::string::npos);
    }
}

// The tokens of the file and the raw text after its first apostrophe, up to
// the next one; IDENT's word and its line.
std::string scanned(const std::string& path) {
    using qtree_parser_tokens::token;
    std::string list;
    scan_file(path,
              [&](qtree_lexical_io::scanner& s, token t, const qtree_parser_tokens::yystype& v) {
                  list.append(qtree_parser_tokens::image(t));
                  if (t == token::IDENT)
                      list.append("=")
                          .append(zt_strings::view(std::get<zt_strings::vstring>(*v.data)))
                          .append("@")
                          .append(std::to_string(qtree_lexical_io::yy_line_number(s)));
                  if (t == token::GUILLEMET) {
                      list.append("[");
                      for (char c = qtree_lexical_io::input(s); c != '\'' && c != '\0';
                           c = qtree_lexical_io::input(s))
                          list.push_back(c == '\n' ? '|' : c);
                      list.append("]");
                  }
                  list.append(" ");
              });
    return list;
}

TEST(QtreeReaderBuffers, AnOverLongLineIsCutAt8192CharactersAfterAStringOverALineEnd) {
    const std::string blanks(9000, ' ');
    struct row {
        std::string name, text, tokens, notice;
    } rows[] = {
        {"plain", "a\n" + blanks + "b\nc\n", "IDENT=a@1 IDENT=c@3 ",
         "Input line  2has more than  8192 characters, ... truncated.\n"},
        {"after a string over a line end", "a 'x\ny'" + blanks + "b\nc\n",
         "IDENT=a@1 GUILLEMET[x|y] IDENT=c@3 ",
         "Input line  2has more than  8192 characters, ... truncated.\n"},
        {"after the longest string over a line end",
         "a '" + std::string(300, 'x') + "\n" + std::string(50, 'y') + "'" + blanks + "b\nc\n",
         "IDENT=a@1 GUILLEMET[" + std::string(300, 'x') + "|" + std::string(50, 'y') +
             "] IDENT=c@3 ",
         "Input line  2has more than  8192 characters, ... truncated.\n"},
        // The line's first 8,191 characters are kept: a word there is read.
        {"kept part", "a 'x\ny'" + std::string(8180, ' ') + "b" + blanks + "d\nc\n",
         "IDENT=a@1 GUILLEMET[x|y] IDENT=b@2 IDENT=c@3 ",
         "Input line  2has more than  8192 characters, ... truncated.\n"},
    };
    const reader_installation ri;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < std::size(rows); ++i)
        paths.push_back(ri.file("long" + std::to_string(i), rows[i].text));
    const child_result c = run_in_child_err_apart([&] {
        ri.enter();
        for (std::size_t i = 0; i < paths.size(); ++i) {
            zt_encapsulation::ZT_encapsulation_stdout("#ROW " + std::to_string(i) + "\n");
            emit("tokens", scanned(paths[i]));
        }
        zt_encapsulation::ZT_encapsulation_stdout("#ROW end\n");
    });
    ASSERT_EQ(c.exit_code, 0) << c.error;
    // Each row's notice, on standard error: nothing of it on standard output.
    std::string notices;
    for (const row& r : rows) notices += r.notice;
    EXPECT_EQ(c.err, notices);
    EXPECT_EQ(c.out.find("truncated"), std::string::npos) << c.out;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const std::size_t b = c.out.find("#ROW " + std::to_string(i) + "\n");
        const std::size_t e = c.out.find("#ROW ", b + 1);
        const std::string out = c.out.substr(b, e - b);
        SCOPED_TRACE(rows[i].name + "\n" + out);
        EXPECT_EQ(block(out, "tokens"), rows[i].tokens);
    }
}

}  // namespace

}  // namespace qtree_reader_buffers_test
