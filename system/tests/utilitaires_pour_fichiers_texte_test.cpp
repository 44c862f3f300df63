/*
 * Tests of a text reader that loads the lines of a file into one of five numbered slots and
 * answers them from memory. ouvrir_fichier gives the slot number and ferme_fichier releases it; in
 * between, the slot keeps a cursor, a word separator and the choice to mask its lines in traces.
 * Reads by count or by key move the cursor, so many tests make a second read just to learn where
 * the first one left it. The word searches take the line as an argument and need just the slot's
 * separator, so they run on slots opened without a file.
 */
#include "system/utilitaires_pour_fichiers_texte.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "containers/glst_chaine_variables.hpp"
#include "containers/predefined.hpp"
#include "system/tests/text_files_support.hpp"
#include "system/utilitaires_traces.hpp"

namespace utilitaires_pour_fichiers_texte_test {

namespace fic = utilitaires_pour_fichiers_texte;
using chv = glst_chaine_variables::internal_glst_chv;
using text_files_support::temp_dir;

namespace {

// Both the reader's slots and the trace settings outlive a test, so both are reset before and
// after. Without this, slots left open would use up the five numbers, and a trace category left
// enabled would add output to later captures.
class Reader : public ::testing::Test {
protected:
    void SetUp() override {
        fic::reset_for_tests();
        utilitaires_traces::reset_for_tests();
    }
    void TearDown() override {
        fic::reset_for_tests();
        utilitaires_traces::reset_for_tests();
    }

    // Writes the bytes to a file and opens it.
    std::int32_t open_text(std::string_view bytes, std::string_view name = "f.txt") {
        // The second argument, false, asks for the file to be loaded. The default name is reused,
        // so a second call in the same test rewrites the same file; tests that need separate files
        // pass a name.
        return fic::ouvrir_fichier(file_links::create_file_link(dir.write(name, bytes)),
                                   false);
    }
    static std::int32_t open_in_line() {
        // With true as second argument the slot has no lines, which is enough for the word
        // searches: they use the slot for its separator.
        return fic::ouvrir_fichier(file_links::empty_file_link, true);
    }

    // Every line, read the way callers read a whole file.
    static std::vector<std::string> all_lines(std::int32_t slot) {
        std::vector<std::string> lines;
        // The cursor is put back on the first line, then the end is tested before each read. A
        // file without lines thus gives an empty list and not one empty line.
        fic::reset_fichier(slot);
        while (!fic::fin_de_fichier(slot)) lines.push_back(fic::recuperer_ligne_str(slot, 1, false));
        return lines;
    }

    temp_dir dir;
};

// Exactly the longest line the reader keeps whole; the tests add characters to it to cross the
// limit.
const std::string x350(350, 'x');

TEST_F(Reader, LinesAreCutAt350CharactersAndKeepEveryOtherByte) {
    using L = std::vector<std::string>;
    // A line longer than 350 characters goes on as a further line. A line end right after the
    // 350th character gives an empty further line, while the end of the file there gives none. A
    // last line end does not start another line. The form feed at the start of a line is dropped,
    // but tabs, carriage returns and outer blanks stay.
    const struct {
        std::string bytes;
        L lines;
    } cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a\nb", {"a", "b"}},
        {"a\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {x350 + "y\n", {x350, "y"}},
        {x350 + "\n", {x350, ""}},
        {x350, {x350}},
        {x350 + x350 + "zz\nend", {x350, x350, "zz", "end"}},
        {"a\n\fb\n", {"a", "b"}},
        {"a\tb\r\n c \n", {"a\tb\r", " c "}},
    };
    for (const auto& c : cases) {
        const std::int32_t slot = open_text(c.bytes);
        EXPECT_EQ(all_lines(slot), c.lines) << "file of " << c.bytes.size() << " bytes";
        // There are more cases than slots, so each case has to give its slot back.
        fic::ferme_fichier(slot);
    }
}

// With no line to stand on, the cursor is at the beginning and at the end at once. Reads in both
// directions, by count or by key, answer the empty line and do not fail.
TEST_F(Reader, AFileWithoutLinesAnswersEmptyLinesAndStaysAtItsEnd) {
    const std::int32_t slot = open_text("");
    EXPECT_TRUE(fic::fin_de_fichier(slot));
    EXPECT_TRUE(fic::debut_de_fichier(slot));
    EXPECT_EQ(fic::recuperer_ligne_str(slot, 1, true), "");
    EXPECT_EQ(fic::recup_ligne_avant_str(slot, 1, true), "");
    EXPECT_EQ(fic::recuperer_ligne_str(slot, "a", 1, true, false), "");
    EXPECT_EQ(fic::recuperer_derniere_ligne_str(slot), "");
    fic::go_fin_fichier(slot);
    EXPECT_TRUE(fic::fin_de_fichier(slot));
}

// A read by count n starts on the cursor's line, or on the first line (the last, when reading
// backwards) if the last argument is true. It moves n - 1 lines, answers the line it stands on and
// then moves one further. A count of 0 behaves like 1.
TEST_F(Reader, ReadsByCountMoveTheCursor) {
    const std::int32_t slot = open_text("L1\nL2\nL3\nL4\nL5\n");
    // (n, from the first line or the last) -> answer, then the next forward read.
    EXPECT_EQ(fic::recuperer_ligne_str(slot, 0, false), "L1");
    EXPECT_EQ(fic::recuperer_ligne_str(slot, 1, false), "L2");
    EXPECT_EQ(fic::recuperer_ligne_str(slot, 3, true), "L3");
    EXPECT_EQ(fic::recuperer_ligne_str(slot, 1, false), "L4");
    // L2 is answered and the cursor stands on L3, so the next read, with count 3, passes L3 and L4
    // and answers L5.
    EXPECT_EQ(fic::recuperer_ligne_str(slot, 2, true), "L2");
    EXPECT_EQ(fic::recuperer_ligne_str(slot, 3, false), "L5");
    EXPECT_TRUE(fic::fin_de_fichier(slot));
    // Off the lines the cursor stays off: nothing more forwards or backwards.
    EXPECT_EQ(fic::recuperer_ligne_str(slot, 1, false), "");
    // Once the cursor has left the lines, a read in the opposite direction does not bring it back;
    // a read counted from an end, a reset or go_fin_fichier does.
    EXPECT_EQ(fic::recup_ligne_avant_str(slot, 1, false), "");
    EXPECT_TRUE(fic::fin_de_fichier(slot));
    // Asking beyond the last line answers the empty line.
    EXPECT_EQ(fic::recuperer_ligne_str(slot, 6, true), "");
    EXPECT_TRUE(fic::fin_de_fichier(slot));
    // Reading the last line also moves the cursor off the lines. The end is therefore reported
    // both after L5 and after a count that was too large, and the text answered tells the two
    // apart.
    EXPECT_EQ(fic::recuperer_ligne_str(slot, 5, true), "L5");
    EXPECT_TRUE(fic::fin_de_fichier(slot));

    // go_fin_fichier puts the cursor on the last line, not behind it, so one more forward read is
    // possible.
    fic::go_fin_fichier(slot);
    EXPECT_FALSE(fic::fin_de_fichier(slot));
    EXPECT_EQ(fic::recuperer_ligne_str(slot, 1, false), "L5");
    EXPECT_TRUE(fic::fin_de_fichier(slot));

    fic::reset_fichier(slot);
    // The backward read answers L1 and steps off before it. Being off the lines is one state
    // whichever side was left, so both end tests answer true.
    EXPECT_EQ(fic::recup_ligne_avant_str(slot, 1, false), "L1");
    EXPECT_TRUE(fic::fin_de_fichier(slot));
    EXPECT_TRUE(fic::debut_de_fichier(slot));

    // Counted from the last line, 2 is L4. After L4 and L3 the cursor stands on L2, which the next
    // forward read answers: both directions share one cursor.
    EXPECT_EQ(fic::recup_ligne_avant_str(slot, 2, true), "L4");
    EXPECT_EQ(fic::recup_ligne_avant_str(slot, 1, false), "L3");
    EXPECT_EQ(fic::recuperer_ligne_str(slot, 1, false), "L2");
    EXPECT_EQ(fic::recup_ligne_avant_str(slot, 6, true), "");
    EXPECT_TRUE(fic::debut_de_fichier(slot));

    // The bounded forms answer the same text.
    EXPECT_EQ(fic::recuperer_ligne(slot, 4, true), zt_strings::to_vstring("L4"));
    EXPECT_EQ(fic::recup_ligne_avant(slot, 1, true), zt_strings::to_vstring("L5"));
}

TEST_F(Reader, TheLastLineIsTheFilesLastLine) {
    const std::int32_t slot = open_text("first\nmiddle\nlast\n");
    EXPECT_EQ(fic::recuperer_derniere_ligne_str(slot), "last");
    // The cursor is left on the line before it, as after a backward read.
    EXPECT_EQ(fic::recuperer_ligne_str(slot, 1, false), "middle");
}

TEST_F(Reader, WordsAtTheSlotsSeparator) {
    // A run of separators counts as one and those before the first word are skipped, so word 2 of
    // ",,a,,,b," is b. Just the slot's separator cuts: a tab stays inside a word when the
    // separator is a blank, and a blank when it is a comma. A number beyond the last word gives an
    // empty word.
    const struct {
        char separator;
        std::string line;
        std::int32_t n;
        std::string word;
    } cases[] = {
        {' ', "  A   B ", 1, "A"},
        {' ', "  A   B ", 2, "B"},
        {' ', "  A   B ", 3, ""},
        {' ', "A B", 2, "B"},
        {' ', "A", 1, "A"},
        {' ', "A", 2, ""},
        {' ', "", 1, ""},
        {' ', "", 4, ""},
        {' ', "   ", 1, ""},
        {' ', "   ", 2, ""},
        {' ', "a\tb c", 1, "a\tb"},
        {' ', "one two three four", 4, "four"},
        {' ', "one two three four", 5, ""},
        {',', " 1,2", 1, " 1"},
        {',', " 1,2", 2, "2"},
        {',', ",,a,,,b,", 2, "b"},
        {',', ",,a,,,b,", 3, ""},
        {',', "a b", 1, "a b"},
    };
    const std::int32_t slot = open_in_line();
    for (const auto& c : cases) {
        // The separator belongs to the slot and stays until changed, so it is set again for each
        // case.
        fic::indique_separateur(slot, c.separator);
        const zt_strings::vstring line = zt_strings::to_vstring(c.line);
        // The same question goes through the bounded line, the plain string and the bounded
        // answer, which must agree; for word 1 the first-word calls must agree as well.
        EXPECT_EQ(fic::cherche_nieme_mot_str(slot, line, c.n), c.word)
            << "<" << c.line << "> word " << c.n << " at <" << c.separator << ">";
        EXPECT_EQ(fic::cherche_nieme_mot_s_str(slot, c.line, c.n), c.word);
        EXPECT_EQ(fic::cherche_nieme_mot(slot, line, c.n), zt_strings::to_vstring(c.word));
        if (c.n == 1) {
            EXPECT_EQ(fic::cherche_premier_mot_str(slot, line), c.word) << "<" << c.line << ">";
            EXPECT_EQ(fic::cherche_premier_mot(slot, line), zt_strings::to_vstring(c.word));
        }
    }
}

TEST_F(Reader, LastWord) {
    // The last word is what follows the last separator, so a line that ends with one has an empty
    // last word: "  A   B " gives nothing here, although its word 2 is B. A line without a
    // separator is itself the last word.
    const struct {
        char separator;
        std::string line, word;
    } cases[] = {
        {' ', "  A   B ", ""}, {' ', "A B", "B"},    {' ', "A", "A"},       {' ', "", ""},
        {' ', "   A", "A"},   {' ', "a b  c", "c"}, {',', "x y,z", "z"},  {',', "x y", "x y"},
    };
    const std::int32_t slot = open_in_line();
    for (const auto& c : cases) {
        fic::indique_separateur(slot, c.separator);
        const zt_strings::vstring line = zt_strings::to_vstring(c.line);
        EXPECT_EQ(fic::cherche_dernier_mot_str(slot, line), c.word) << "<" << c.line << ">";
        EXPECT_EQ(fic::cherche_dernier_mot(slot, line), zt_strings::to_vstring(c.word));
    }
}

TEST_F(Reader, WordsFailOnBadArguments) {
    const std::int32_t slot = open_in_line();
    const zt_strings::vstring line = zt_strings::to_vstring("a b");
    // Words are numbered from 1, so 0 and negative numbers are refused, not answered with an empty
    // word.
    EXPECT_THROW((void)fic::cherche_nieme_mot(slot, line, 0), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW((void)fic::cherche_nieme_mot_s(slot, "a b", -1), predefined::CONSTRAINT_ERROR);
    // A plain string has to fit into a bounded string of 350 characters: 351 is refused as too
    // long, and 350 is accepted and comes back whole.
    EXPECT_THROW((void)fic::cherche_nieme_mot_s(slot, std::string(351, 'a'), 1),
                 zt_strings::STRING_TOO_LONG);
    EXPECT_EQ(fic::cherche_nieme_mot_s_str(slot, std::string(350, 'a'), 1), std::string(350, 'a'));
    // A slot that is not open, and slot numbers outside 1..5.
    EXPECT_THROW((void)fic::cherche_nieme_mot(2, line, 1), fic::GESTION_FIC_CONF_ERROR);
    // Slot 2 is a possible number but is not open, which is reported differently from the numbers
    // outside the range tried below.
    EXPECT_THROW((void)fic::cherche_premier_mot(2, line), fic::GESTION_FIC_CONF_ERROR);
    EXPECT_THROW((void)fic::cherche_dernier_mot(2, line), fic::GESTION_FIC_CONF_ERROR);
    for (std::int32_t bad : {0, 6, -1})
        EXPECT_THROW((void)fic::cherche_nieme_mot(bad, line, 1), predefined::CONSTRAINT_ERROR);
}

// A bad slot number or word count is refused at the call, before the
// plain-string line is turned into a bounded string.
TEST_F(Reader, APlainStringLineIsConvertedOnlyAfterTheCallIsChecked) {
    const std::int32_t slot = open_in_line();
    const std::string long_line(351, 'a');
    // Each pair has one bad argument, either the word number or the slot. The line of 351
    // characters is bad too, so the exception that comes out tells which check ran first.
    const struct {
        std::int32_t slot, n;
    } cases[] = {{slot, 0}, {slot, -3}, {0, 1}, {6, 1}, {-1, 2}};
    for (const auto& c : cases) {
        EXPECT_THROW((void)fic::cherche_nieme_mot_s(c.slot, long_line, c.n),
                     predefined::CONSTRAINT_ERROR)
            << "slot " << c.slot << " n " << c.n;
        EXPECT_THROW((void)fic::cherche_nieme_mot_s_str(c.slot, long_line, c.n),
                     predefined::CONSTRAINT_ERROR)
            << "slot " << c.slot << " n " << c.n;
    }
    // With valid arguments the same line does fail on its length, which proves that the cases
    // above had a second error to report.
    EXPECT_THROW((void)fic::cherche_nieme_mot_s(slot, long_line, 1), zt_strings::STRING_TOO_LONG);
}

// The file of the key searches, with its line numbers.
constexpr const char* kKeyed =
    "ALICE 1\n"   // 1
    "ALICEX 2\n"  // 2
    "bob 3\n"     // 3
    "\n"          // 4
    "   \n"       // 5
    "alice 4\n"   // 6
    "Al\n";       // 7

// Without prefix the key must equal the first word of the line; with prefix it is enough that the
// line starts with it, as ALICEX does for alice. Letter case is ignored in both, and n counts the
// matches, not the lines.
TEST_F(Reader, KeySearchForwards) {
    // Some rows are special. The empty key matches a line whose first word is empty, so both ""
    // and the line of blanks count; with prefix it gives up after one line. A count of 0 answers
    // nothing and takes no line, so the next read is still ALICE 1. A count of -1 runs through to
    // the end without an answer.
    const struct {
        const char* key;
        std::int32_t n;
        bool prefix;
        const char* line;  // the answer
        const char* next;  // the next forward read
    } cases[] = {
        {"alice", 1, false, "ALICE 1", "ALICEX 2"},
        {"alice", 2, false, "alice 4", "Al"},
        {"alice", 3, false, "", ""},
        {"alice", 2, true, "ALICEX 2", "bob 3"},
        {"alice", 3, true, "alice 4", "Al"},
        {"BOB", 1, false, "bob 3", ""},
        {"bo", 1, false, "", ""},
        {"bo", 1, true, "bob 3", ""},
        {"al", 1, false, "Al", ""},
        {"", 1, false, "", "   "},  // the first empty line
        {"", 2, false, "   ", "alice 4"},
        {"", 1, true, "", "ALICEX 2"},  // fails on the first line taken
        {"alice", 0, false, "", "ALICE 1"},
        {"alice", -1, false, "", ""},
        {"nobody", 1, false, "", ""},
    };
    const std::int32_t slot = open_text(kKeyed);
    for (const auto& c : cases) {
        EXPECT_EQ(fic::recuperer_ligne_str(slot, c.key, c.n, true, c.prefix), c.line)
            << "key <" << c.key << "> n " << c.n << " prefix " << c.prefix;
        // An empty answer can be an empty line that was found or a search that failed. The
        // following read tells them apart: after a search that ran to the end it is empty as well.
        EXPECT_EQ(fic::recuperer_ligne_str(slot, 1, false), c.next)
            << "key <" << c.key << "> n " << c.n << " prefix " << c.prefix;
    }
}

TEST_F(Reader, KeySearchStartsAtTheCursorAndNeverWrapsAround) {
    const std::int32_t slot = open_text(kKeyed);
    EXPECT_EQ(fic::recuperer_ligne_str(slot, 2, false), "ALICEX 2");
    EXPECT_EQ(fic::recuperer_ligne(slot, "alice", 1, false, false),
              zt_strings::to_vstring("alice 4"));
    EXPECT_EQ(fic::recuperer_ligne_str(slot, "bob", 1, false, false), "");
    EXPECT_TRUE(fic::fin_de_fichier(slot));

    // Backwards, from the cursor and from the last line.
    fic::go_fin_fichier(slot);
    EXPECT_EQ(fic::recup_ligne_avant_str(slot, "ALICE", 1, false, false), "alice 4");
    EXPECT_EQ(fic::recup_ligne_avant_str(slot, 1, false), "   ");
    EXPECT_EQ(fic::recup_ligne_avant_str(slot, "alice", 1, false, true), "ALICEX 2");
    EXPECT_EQ(fic::recup_ligne_avant_str(slot, 1, false), "ALICE 1");
    EXPECT_EQ(fic::recup_ligne_avant(slot, "alice", 2, true, false),
              zt_strings::to_vstring("ALICE 1"));
    EXPECT_TRUE(fic::debut_de_fichier(slot));
    EXPECT_EQ(fic::recup_ligne_avant_str(slot, "bob", 1, true, true), "bob 3");
    EXPECT_EQ(fic::recup_ligne_avant_str(slot, "zed", 1, false, false), "");
    EXPECT_TRUE(fic::debut_de_fichier(slot));
}

TEST_F(Reader, PrefixSearchForwardsStartsAtTheCursor) {
    const std::int32_t slot = open_text(kKeyed);
    // (lines skipped first, key, n) -> answer, then the next forward read.
    const struct {
        std::int32_t skip;
        const char* key;
        std::int32_t n;
        const char* line;
        const char* next;
    } cases[] = {
        {1, "alice", 1, "ALICEX 2", "bob 3"},  // line 1 is behind the cursor
        {2, "alice", 1, "alice 4", "Al"},
        {2, "ALIC", 2, "", ""},  // only one more match after the cursor
        {0, "al", 4, "Al", ""},
        {3, "b", 1, "", ""},
        {6, "a", 1, "Al", ""},
    };
    for (const auto& c : cases) {
        // All rows share one slot, so the cursor is brought back to the first line before the
        // row's own skip.
        fic::reset_fichier(slot);
        for (std::int32_t i = 0; i < c.skip; ++i) (void)fic::recuperer_ligne(slot, 1, false);
        EXPECT_EQ(fic::recuperer_ligne_str(slot, c.key, c.n, false, true), c.line)
            << "skip " << c.skip << " key <" << c.key << "> n " << c.n;
        EXPECT_EQ(fic::recuperer_ligne_str(slot, 1, false), c.next)
            << "skip " << c.skip << " key <" << c.key << "> n " << c.n;
    }
}

TEST_F(Reader, AKeyLongerThanALineMatchesNothing) {
    const std::int32_t slot = open_text(x350 + "\n" + x350 + "\n");
    for (bool prefix : {false, true}) {
        // A key cut to 350 characters would match these lines. It must be compared at its full
        // length and fail, as a whole word and as a prefix.
        EXPECT_EQ(fic::recuperer_ligne_str(slot, std::string(351, 'x'), 1, true, prefix), "");
        EXPECT_TRUE(fic::fin_de_fichier(slot));
        EXPECT_EQ(fic::recup_ligne_avant_str(slot, std::string(400, 'x'), 1, true, prefix), "");
        // At exactly 350 characters the key does match, with letter case ignored, so the failures
        // above come from the length alone.
        EXPECT_EQ(fic::recuperer_ligne_str(slot, std::string(350, 'X'), 1, true, prefix), x350);
    }
}

TEST_F(Reader, KeySearchUsesTheSlotsSeparator) {
    const std::int32_t slot = open_text("user:x:12\nuserx:y:13\n");
    // With the default blank, each of these lines would be one single word and neither key would
    // match it. The colon makes user and userx the first words, and as whole words they are not
    // confused.
    fic::indique_separateur(slot, ':');
    EXPECT_EQ(fic::recuperer_ligne_str(slot, "USERX", 1, true, false), "userx:y:13");
    EXPECT_EQ(fic::recuperer_ligne_str(slot, "user", 1, true, false), "user:x:12");
    const zt_strings::vstring line = fic::recuperer_ligne(slot, "userx", 1, true, false);
    EXPECT_EQ(fic::cherche_nieme_mot_str(slot, line, 3), "13");
}

TEST_F(Reader, FiveSlotsAndNoMore) {
    EXPECT_EQ(fic::nb_places_libres(), 5);
    std::vector<std::int32_t> slots;
    // Four slots are opened on files and the fifth without one, to show that both kinds count
    // towards the limit.
    for (int i = 0; i < 4; ++i) slots.push_back(open_text("line\n", "f" + std::to_string(i)));
    slots.push_back(open_in_line());
    EXPECT_EQ(slots, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(fic::nb_places_libres(), 0);
    // Both kinds of opening are refused when the slots are full, and the lines already loaded must
    // still be readable afterwards.
    EXPECT_THROW((void)open_in_line(), fic::GESTION_FIC_CONF_ERROR);
    EXPECT_THROW((void)open_text("x"), fic::GESTION_FIC_CONF_ERROR);
    EXPECT_EQ(fic::nb_places_libres(), 0);
    EXPECT_EQ(fic::recuperer_ligne_str(1, 1, true), "line");

    // Slot 2 is the one free number, so the next opening takes it, and its reads must answer the
    // new file and not the lines held before.
    fic::ferme_fichier(2);
    EXPECT_EQ(fic::nb_places_libres(), 1);
    EXPECT_EQ(open_text("again\n"), 2);
    EXPECT_EQ(fic::recuperer_ligne_str(2, 1, false), "again");
}

TEST_F(Reader, TheSeparatorGoesBackToTheBlankWhenTheSlotIsClosed) {
    std::int32_t slot = open_in_line();
    fic::indique_separateur(slot, ':');
    // At the colon the words are "a b" and "c". Once the slot has been closed and taken again the
    // blank applies, and word 2 of the same text becomes "b:c".
    EXPECT_EQ(fic::cherche_nieme_mot_s_str(slot, "a b:c", 2), "c");
    fic::ferme_fichier(slot);
    slot = open_text("a b:c\n");
    EXPECT_EQ(fic::cherche_nieme_mot_s_str(slot, "a b:c", 2), "b:c");
}

TEST_F(Reader, AnInLineSlotHoldsNoLines) {
    // The file is not looked at, even when it names something that exists.
    const std::int32_t slot =
        fic::ouvrir_fichier(file_links::create_file_link(dir.write("f", "a\n")), true);
    // The file named has a line, yet the slot is at its end at once and the reads, by count or by
    // key, answer the empty line.
    EXPECT_TRUE(fic::fin_de_fichier(slot));
    EXPECT_EQ(fic::recuperer_ligne_str(slot, 1, true), "");
    EXPECT_EQ(fic::recup_ligne_avant_str(slot, 1, true), "");
    EXPECT_EQ(fic::recuperer_ligne_str(slot, "a", 1, true, true), "");
    fic::ferme_fichier(slot);
    EXPECT_EQ(fic::nb_places_libres(), 5);
}

// A number from 1 to 5 whose slot is closed gives GESTION_FIC_CONF_ERROR, whatever the operation,
// and this includes closing it a second time. Numbers outside that range give CONSTRAINT_ERROR.
TEST_F(Reader, ASlotThatIsNotOpenIsRefused) {
    const std::int32_t slot = open_text("a\n");
    fic::ferme_fichier(slot);
    EXPECT_THROW(fic::ferme_fichier(slot), fic::GESTION_FIC_CONF_ERROR);
    EXPECT_THROW(fic::indique_separateur(slot, ','), fic::GESTION_FIC_CONF_ERROR);
    EXPECT_THROW(fic::reset_fichier(slot), fic::GESTION_FIC_CONF_ERROR);
    EXPECT_THROW(fic::go_fin_fichier(slot), fic::GESTION_FIC_CONF_ERROR);
    EXPECT_THROW((void)fic::fin_de_fichier(slot), fic::GESTION_FIC_CONF_ERROR);
    EXPECT_THROW((void)fic::debut_de_fichier(slot), fic::GESTION_FIC_CONF_ERROR);
    EXPECT_THROW((void)fic::recuperer_ligne(slot, 1, false), fic::GESTION_FIC_CONF_ERROR);
    EXPECT_THROW((void)fic::recuperer_ligne(slot, "a", 1, false, false),
                 fic::GESTION_FIC_CONF_ERROR);
    EXPECT_THROW((void)fic::recup_ligne_avant(slot, 1, false), fic::GESTION_FIC_CONF_ERROR);
    EXPECT_THROW((void)fic::recuperer_derniere_ligne(slot), fic::GESTION_FIC_CONF_ERROR);
    for (std::int32_t bad : {0, 6}) {
        EXPECT_THROW(fic::ferme_fichier(bad), predefined::CONSTRAINT_ERROR);
        EXPECT_THROW((void)fic::recuperer_ligne(bad, 1, false), predefined::CONSTRAINT_ERROR);
        EXPECT_THROW(fic::indique_separateur(bad, ','), predefined::CONSTRAINT_ERROR);
    }
    // The refused calls, the second close among them, must not have changed the count of free
    // slots.
    EXPECT_EQ(fic::nb_places_libres(), 5);
}

TEST_F(Reader, AFailedLoadLeavesTheSlotFreeAndNothingOpenOrAllocated) {
    // One slot stays open with its own line during the failures, so the test also shows that they
    // do not disturb a neighbour.
    const std::int32_t before = open_text("kept\n");
    const std::int32_t free_slots = fic::nb_places_libres();
    // Three measures are taken before the failed openings and compared after them: list cells
    // alive, bytes held by lines, and the lowest free descriptor, which would rise if a file had
    // been left open.
    const std::int64_t cells = chv::cellules_vivantes();
    const std::int64_t bytes = fic::bytes_held_by_lines();
    const int descriptor = text_files_support::lowest_free_descriptor();

    EXPECT_THROW((void)fic::ouvrir_fichier(
                     file_links::create_file_link(dir / "missing"), false),
                 predefined::NAME_ERROR);
    // A directory is not a file that can be opened as text.
    EXPECT_THROW((void)fic::ouvrir_fichier(file_links::create_file_link(dir.path), false),
                 predefined::NAME_ERROR);

    EXPECT_EQ(fic::nb_places_libres(), free_slots);
    EXPECT_EQ(chv::cellules_vivantes(), cells);
    EXPECT_EQ(fic::bytes_held_by_lines(), bytes);
    EXPECT_EQ(text_files_support::lowest_free_descriptor(), descriptor);
    // The next opening gets the number right after the first slot, so the failed ones did not use
    // it up.
    EXPECT_EQ(open_text("next\n", "g"), before + 1);
    EXPECT_EQ(fic::recuperer_ligne_str(before, 1, false), "kept");
}

// Only a regular file is read: a named pipe without a writer, a link to
// one and a device are refused at once as files that cannot be opened,
// and the slot stays free.  The opening runs in a child (killed after a
// while), so that an opening that waits fails the test instead of holding
// it.
TEST_F(Reader, WhatIsNotARegularFileIsRefusedAtOnce) {
    using output_files_test_support::check;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(fifo.c_str(), (dir / "to_fifo").c_str()), 0);
    // The link leads to the pipe, so judging the name itself is not enough: what it leads to has
    // to be looked at too.
    for (const std::string& path : {fifo, dir / "to_fifo", std::string("/dev/null")}) {
        const auto start = std::chrono::steady_clock::now();
        const auto r = output_files_test_support::run_in_child([&] {
            bool refused = false;
            try {
                (void)fic::ouvrir_fichier(file_links::create_file_link(path), false);
            } catch (const predefined::NAME_ERROR&) {
                // The outcome is kept in a flag because the opening runs in the child; check then
                // reports it, and the parent reads it from the exit code and error text.
                refused = true;
            }
            check(refused, "not refused with NAME_ERROR");
            // No slot was open when the child started, so after a refusal the full number of slots
            // must be free.
            check(fic::nb_places_libres() == fic::nb_max_fichiers, "a slot was taken");
        });
        EXPECT_EQ(r.exit_code, 0) << path << ": " << r.error;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << path;
    }
}

TEST_F(Reader, ClosingFreesEveryLine) {
    const std::int64_t bytes = fic::bytes_held_by_lines();
    const std::int32_t slot = open_text("a\nb\nc\n");
    // Shows that the byte count does move while the slot is open; otherwise finding the old value
    // after the close would prove nothing.
    EXPECT_GT(fic::bytes_held_by_lines(), bytes);
    fic::ferme_fichier(slot);
    EXPECT_EQ(fic::bytes_held_by_lines(), bytes);
    EXPECT_TRUE(text_files_support::lowest_free_descriptor() >= 0);
}

// Lines are held at their own length: under two bytes per line beyond its
// characters, however short the lines are (a file of empty lines holds
// about a byte and a quarter per byte of file).
TEST_F(Reader, TheLinesTakeMemoryInProportionToTheFile) {
    // The bound is the file's bytes, plus 2 per line, plus 64. For 100000 empty lines that is
    // 100000 + 200000 + 64 = 300064 bytes, far below what records of 350 characters each would
    // take.
    const struct {
        std::string line;
        std::int32_t count;
    } cases[] = {{"", 100000}, {"ab", 50000}, {x350 + "y", 1000}};
    for (const auto& c : cases) {
        std::string bytes;
        for (std::int32_t i = 0; i < c.count; ++i) bytes.append(c.line).push_back('\n');
        const std::int32_t slot = open_text(bytes);
        // The line of 351 characters is cut in two, so 1000 of them are held as 2000 lines.
        const std::int64_t lines = c.line.size() > 350 ? 2 * c.count : c.count;
        EXPECT_LE(fic::bytes_held_by_lines(),
                  static_cast<std::int64_t>(bytes.size()) + 2 * lines + 64)
            << c.count << " lines of " << c.line.size();
        fic::ferme_fichier(slot);
        // No other slot is open in this test, so closing must bring the count to exactly zero.
        EXPECT_EQ(fic::bytes_held_by_lines(), 0);
    }
}

// Any line is reached by its number at once: reading each line of a large
// file by its number, from the first line and backwards from the last,
// answers every line and takes no walk along the lines before it.
TEST_F(Reader, EveryLineOfALargeFileByItsNumber) {
    constexpr std::int32_t n = 100000;
    const auto line = [](std::int32_t i) { return std::string(1, 'l').append(std::to_string(i)); };
    std::string bytes;
    for (std::int32_t i = 1; i <= n; ++i) bytes.append(line(i)).push_back('\n');
    const std::int32_t slot = open_text(bytes);
    const auto start = std::chrono::steady_clock::now();
    // Wrong answers are counted and checked once, so a fault does not print up to 200000 failures.
    std::int32_t wrong = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
        if (fic::recuperer_ligne_str(slot, i, true) != line(i)) ++wrong;
        if (fic::recup_ligne_avant_str(slot, i, true) != line(n + 1 - i)) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    // A walk from the nearest end named by the call would pass about 50000 lines per read on
    // average, some ten thousand million steps over 200000 reads; the limit is there to catch
    // that, not to measure speed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // One past the last line answers nothing, while the last line itself is answered; the cursor
    // is off the lines after both.
    EXPECT_EQ(fic::recuperer_ligne_str(slot, n + 1, true), "");
    EXPECT_TRUE(fic::fin_de_fichier(slot));
    EXPECT_EQ(fic::recuperer_ligne_str(slot, n, true), line(n));
    EXPECT_TRUE(fic::fin_de_fichier(slot));
}

// Lines of every length from 0 to 360 characters (a longer one cut at
// 350, a line of exactly 350 followed by an empty one), across many runs of
// lines: each is answered whole by its number, forwards and backwards.
TEST_F(Reader, LinesOfEveryLengthByTheirNumber) {
    std::string bytes;
    std::vector<std::string> expected;
    for (std::int32_t i = 0; i < 1500; ++i) {
        // 37 has no factor in common with 361, so any 361 consecutive values of i give each length
        // from 0 to 360 once, in a scattered order: 0, 37, 74 and so on. The 1500 lines go through
        // them all at least four times.
        const std::size_t length = static_cast<std::size_t>(i * 37 % 361);
        std::string line(length, static_cast<char>('a' + i % 26));
        // The capital marks where a line starts, and the letter that follows changes from line to
        // line, so an answer that starts too early, too late or in the next line is noticed.
        if (length > 0) line[0] = 'A';
        bytes.append(line).push_back('\n');
        // A line of 360 characters is expected as 350 and 10; a line of 350 as itself and an empty
        // one, since substr at the very end of a string gives an empty string.
        if (length >= 350) {
            expected.push_back(line.substr(0, 350));
            expected.push_back(line.substr(350));
        } else {
            expected.push_back(line);
        }
    }
    const std::int32_t slot = open_text(bytes);
    const auto n = static_cast<std::int32_t>(expected.size());
    for (std::int32_t i = 1; i <= n; ++i) {
        // Numbers start at 1 and the vector at 0, so line i is at i - 1 from the front. The same
        // number counted from the end is at n - i.
        ASSERT_EQ(fic::recuperer_ligne_str(slot, i, true), expected[static_cast<std::size_t>(i - 1)]) << i;
        ASSERT_EQ(fic::recup_ligne_avant_str(slot, i, true), expected[static_cast<std::size_t>(n - i)]) << i;
    }
    fic::ferme_fichier(slot);
}

// Reads of every kind against a model that moves the cursor one line at a
// time, as the reads are defined: the same answers and the same cursor
// after each, over files and counts chosen at random (fixed seed).
TEST_F(Reader, ReadsAnswerAsMovingOneLineAtATimeWould) {
    // A plain restatement of the reads, with the cursor as an index from 0 or -1 when off the
    // lines. With five lines, a forward read of 3 from the first goes from index 0 to 2, answers
    // that line and leaves the cursor at 3.
    struct model {
        std::vector<std::string> lines;
        std::int64_t cursor = -1;  // -1: off the lines
        void first() { cursor = lines.empty() ? -1 : 0; }
        void last() { cursor = lines.empty() ? -1 : static_cast<std::int64_t>(lines.size()) - 1; }
        void step(bool forward) {
            cursor += forward ? 1 : -1;
            // Leaving on either side gives the same -1, just as the reader reports its beginning
            // and its end together once the cursor is off.
            if (cursor < 0 || cursor >= static_cast<std::int64_t>(lines.size())) cursor = -1;
        }
        std::string by_count(std::int32_t n, bool from_end, bool forward) {
            // from_end stands for the end where the direction begins: the first line for a forward
            // read and the last for a backward one.
            if (from_end) forward ? first() : last();
            for (std::int32_t i = 1; i < n; ++i) {
                // This return is needed before each step: a forward step from -1 would land on
                // index 0 and bring the cursor back to the lines.
                if (cursor < 0) return "";
                step(forward);
            }
            if (cursor < 0) return "";
            // The line is copied before the cursor moves on. A count of 1 or less skips the loop
            // above and answers the cursor's own line.
            std::string line = lines[static_cast<std::size_t>(cursor)];
            step(forward);
            return line;
        }
    };
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t bound) {
        // Unsigned arithmetic wraps around, which the generator relies on. The shift below drops
        // the low bits, which repeat after short periods in a generator of this kind.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    for (int file = 0; file < 20; ++file) {
        model m;
        std::string bytes;
        // From 0 to 11 lines, so that files without lines come up too.
        const std::uint32_t count = next(12);
        for (std::uint32_t k = 0; k < count; ++k) {
            // About one line in three is empty, so an empty answer from a line and one from a
            // cursor off the lines both occur. The other lines end with their index, which makes
            // each of them different.
            m.lines.push_back(next(3) == 0 ? ""
                                           : "k" + std::to_string(k % 3) + " " + std::to_string(k));
            bytes.append(m.lines.back()).push_back('\n');
        }
        const std::int32_t slot = open_text(bytes, "r" + std::to_string(file));
        // A newly opened slot has its cursor on the first line, so the model starts there as well.
        m.first();
        for (int op = 0; op < 200; ++op) {
            // Counts run from -2 to 13: below 1, within the lines, and beyond the longest file of
            // 11 lines.
            const auto n = static_cast<std::int32_t>(next(16)) - 2;
            const bool from_end = next(2) == 0;
            const bool forward = next(2) == 0;
            const std::string expected = m.by_count(n, from_end, forward);
            const std::string got = forward ? fic::recuperer_ligne_str(slot, n, from_end)
                                            : fic::recup_ligne_avant_str(slot, n, from_end);
            ASSERT_EQ(got, expected) << "file " << file << " op " << op << " n " << n;
            // The text alone cannot show whether the cursor is still on a line, so the end test is
            // compared with the model after each operation.
            ASSERT_EQ(fic::fin_de_fichier(slot), m.cursor < 0) << "file " << file << " op " << op;
            // The cursor's line, seen from the next forward read.
            if (m.cursor >= 0 && next(4) == 0) {
                ASSERT_EQ(fic::recuperer_ligne_str(slot, 1, false),
                          m.lines[static_cast<std::size_t>(m.cursor)]);
                m.step(true);
            }
        }
        fic::ferme_fichier(slot);
    }
}

TEST_F(Reader, TheLinesInMemoryDoNotFollowTheFile) {
    // The file is rewritten under the same name once it is open, and the slot must still answer
    // the line loaded at the opening.
    const std::int32_t slot = open_text("old\n", "same");
    (void)dir.write("same", "new\n");
    EXPECT_EQ(fic::recuperer_ligne_str(slot, 1, true), "old");
}

// With the reader's trace category on, reading traces entries and exits.
TEST_F(Reader, TracesWhenItsCategoryIsEnabled) {
    const std::string path = dir.write("t", "k 1\nk 2\n");
    // Traces go to standard output, so the category is enabled and the slot opened, read and
    // closed inside the capture.
    const std::string out = text_files_support::capture_stdout([&] {
        utilitaires_traces::enable_trace(
            utilitaires_traces::categorie_de_traces::U_UTILITAIRES_POUR_FICHIERS_TEXTE);
        const std::int32_t slot = fic::ouvrir_fichier(file_links::create_file_link(path), false);
        (void)fic::recuperer_ligne(slot, "K", 2, true, false);
        (void)fic::recuperer_ligne(slot, 1, false);
        fic::ferme_fichier(slot);
    });
    // Just the presence of these lines is checked, not their order or what stands between them.
    // The read after the last line is traced as <chaine_vide>, not as an empty text.
    for (const std::string& expected :
         {"--> OUVRIR_FICHIER (" + path + ", FALSE)\n", std::string("  VAL_RET =  1\n"),
          std::string("  On lit : <k 2>\n"), std::string("<-- OUVRIR_FICHIER ramene 1\n"),
          std::string("--> RECUPERER_LIGNE ( 1, K, 2)\n"), std::string("On a lu :<k 2> de longueur 3\n"),
          std::string("<-- RECUPERER_LIGNE ramene <k 2>\n"),
          std::string("<-- RECUPERER_LIGNE ramene <chaine_vide>\n"),
          std::string("--> FERME_FICHIER ( 1)\n")})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "in:\n" << out;
}

// A run of reads of every kind with the reader's traces on: the answers,
// the cursor and every trace line, as the reader has always given them
// (the expected text was taken from the reader that walked a list of
// 350-character records).
// What ReadsAnswerAndTraceAsTheyAlwaysHave expects, with the file's path
// shown as PATH and a run of 350 x as X350.
constexpr const char* kRunAnswers = R"(c0 <k 1>
c1 <alpha 2>
c3t <>
c2 <x>
c10t <>
fin <T>
debut <T>
c1 <last>
fin <T>
a1 <k 1>
a2t <   >
a3 <X350>
a20t <>
a7t <alpha 2>
k2t <K 3>
K1p <>
e1tp <>
e2t <   >
al-1t <>
x0 <>
Kb1t <K 3>
alb1p <alpha 2>
c1 <k 1>
derniere <last>
c1 <   >
)";
// Leading blanks count in the comparison: a call made inside another is traced two columns further
// in. A read by count that finds an empty line is traced as <>, one that ran off the lines as
// <chaine_vide>. In a forward search without prefix, a line shorter than the key is passed over
// before its first word is cut out: for alpha, "K 3" shows no CHERCHE_NIEME_MOT. Backward searches
// trace no "On a lu" lines.
constexpr const char* kRunTraces = R"(--> OUVRIR_FICHIER (PATH, FALSE)
  VAL_RET =  1
  On lit : <alpha 2>
  On lit : <>
  On lit : <X350>
  On lit : <x>
  On lit : <K 3>
  On lit : <   >
  On lit : <last>
<-- OUVRIR_FICHIER ramene 1
--> RECUPERER_LIGNE ( 1, 0)
<-- RECUPERER_LIGNE ramene <k 1>
--> RECUPERER_LIGNE ( 1, 1)
<-- RECUPERER_LIGNE ramene <alpha 2>
--> RECUPERER_LIGNE ( 1, 3)
  --> RESET_FICHIER ( 1)
  <-- RESET_FICHIER
<-- RECUPERER_LIGNE ramene <>
--> RECUPERER_LIGNE ( 1, 2)
<-- RECUPERER_LIGNE ramene <x>
--> RECUPERER_LIGNE ( 1, 10)
  --> RESET_FICHIER ( 1)
  <-- RESET_FICHIER
<-- RECUPERER_LIGNE ramene <chaine_vide>
--> FIN_DE_FICHIER ( 1)
<-- FIN_DE_FICHIER ramene TRUE
--> FIN_DE_FICHIER ( 1)
<-- FIN_DE_FICHIER ramene TRUE
--> GO_FIN_FICHIER ( 1)
<-- GO_FIN_FICHIER
--> RECUPERER_LIGNE ( 1, 1)
<-- RECUPERER_LIGNE ramene <last>
--> FIN_DE_FICHIER ( 1)
<-- FIN_DE_FICHIER ramene TRUE
--> RESET_FICHIER ( 1)
<-- RESET_FICHIER
--> RECUP_LIGNE_AVANT ( 1, 1)
<-- RECUP_LIGNE_AVANT ramene <k 1>
--> RECUP_LIGNE_AVANT ( 1, 2)
  --> GO_FIN_FICHIER ( 1)
  <-- GO_FIN_FICHIER
<-- RECUP_LIGNE_AVANT ramene <   >
--> RECUP_LIGNE_AVANT ( 1, 3)
<-- RECUP_LIGNE_AVANT ramene <X350>
--> RECUP_LIGNE_AVANT ( 1, 20)
  --> GO_FIN_FICHIER ( 1)
  <-- GO_FIN_FICHIER
<-- RECUP_LIGNE_AVANT ramene <chaine_vide>
--> RECUP_LIGNE_AVANT ( 1, 7)
  --> GO_FIN_FICHIER ( 1)
  <-- GO_FIN_FICHIER
<-- RECUP_LIGNE_AVANT ramene <alpha 2>
--> RECUPERER_LIGNE ( 1, k, 2)
  --> RESET_FICHIER ( 1)
  <-- RESET_FICHIER
  On a lu :<k 1> de longueur 3
  <<-- CHERCHE_PREMIER_MOT
  --> CHERCHE_NIEME_MOT ( 1,
        k 1,
         1)
    Apres le nettoyage eventuel des separateurs en debut de ligne!
    On travaille sur <k 1>
  <-- CHERCHE_NIEME_MOT ramene <k>
  On a lu :<alpha 2> de longueur 7
  <<-- CHERCHE_PREMIER_MOT
  --> CHERCHE_NIEME_MOT ( 1,
        alpha 2,
         1)
    Apres le nettoyage eventuel des separateurs en debut de ligne!
    On travaille sur <alpha 2>
  <-- CHERCHE_NIEME_MOT ramene <alpha>
  On a lu :<> de longueur 0
  On a lu :<X350> de longueur 350
  <<-- CHERCHE_PREMIER_MOT
  --> CHERCHE_NIEME_MOT ( 1,
        X350,
         1)
    Apres le nettoyage eventuel des separateurs en debut de ligne!
    On travaille sur <X350>
  <-- CHERCHE_NIEME_MOT ramene <X350>
  On a lu :<x> de longueur 1
  <<-- CHERCHE_PREMIER_MOT
  --> CHERCHE_NIEME_MOT ( 1,
        x,
         1)
    Apres le nettoyage eventuel des separateurs en debut de ligne!
    On travaille sur <x>
  <-- CHERCHE_NIEME_MOT ramene <x>
  On a lu :<K 3> de longueur 3
  <<-- CHERCHE_PREMIER_MOT
  --> CHERCHE_NIEME_MOT ( 1,
        K 3,
         1)
    Apres le nettoyage eventuel des separateurs en debut de ligne!
    On travaille sur <K 3>
  <-- CHERCHE_NIEME_MOT ramene <K>
<-- RECUPERER_LIGNE ramene <K 3>
--> RECUPERER_LIGNE ( 1, K, 1)
  On a lu :<   > de longueur 3
  On a lu :<last> de longueur 4
<-- RECUPERER_LIGNE ramene <chaine_vide>
--> RECUPERER_LIGNE ( 1, , 1)
  --> RESET_FICHIER ( 1)
  <-- RESET_FICHIER
  On a lu :<k 1> de longueur 3
<-- RECUPERER_LIGNE ramene <chaine_vide>
--> RECUPERER_LIGNE ( 1, , 2)
  --> RESET_FICHIER ( 1)
  <-- RESET_FICHIER
  On a lu :<k 1> de longueur 3
  <<-- CHERCHE_PREMIER_MOT
  --> CHERCHE_NIEME_MOT ( 1,
        k 1,
         1)
    Apres le nettoyage eventuel des separateurs en debut de ligne!
    On travaille sur <k 1>
  <-- CHERCHE_NIEME_MOT ramene <k>
  On a lu :<alpha 2> de longueur 7
  <<-- CHERCHE_PREMIER_MOT
  --> CHERCHE_NIEME_MOT ( 1,
        alpha 2,
         1)
    Apres le nettoyage eventuel des separateurs en debut de ligne!
    On travaille sur <alpha 2>
  <-- CHERCHE_NIEME_MOT ramene <alpha>
  On a lu :<> de longueur 0
  <<-- CHERCHE_PREMIER_MOT
  --> CHERCHE_NIEME_MOT ( 1,
        ,
         1)
    Apres le nettoyage eventuel des separateurs en debut de ligne!
    On travaille sur <>
  <-- CHERCHE_NIEME_MOT ramene <>
  On a lu :<X350> de longueur 350
  <<-- CHERCHE_PREMIER_MOT
  --> CHERCHE_NIEME_MOT ( 1,
        X350,
         1)
    Apres le nettoyage eventuel des separateurs en debut de ligne!
    On travaille sur <X350>
  <-- CHERCHE_NIEME_MOT ramene <X350>
  On a lu :<x> de longueur 1
  <<-- CHERCHE_PREMIER_MOT
  --> CHERCHE_NIEME_MOT ( 1,
        x,
         1)
    Apres le nettoyage eventuel des separateurs en debut de ligne!
    On travaille sur <x>
  <-- CHERCHE_NIEME_MOT ramene <x>
  On a lu :<K 3> de longueur 3
  <<-- CHERCHE_PREMIER_MOT
  --> CHERCHE_NIEME_MOT ( 1,
        K 3,
         1)
    Apres le nettoyage eventuel des separateurs en debut de ligne!
    On travaille sur <K 3>
  <-- CHERCHE_NIEME_MOT ramene <K>
  On a lu :<   > de longueur 3
  <<-- CHERCHE_PREMIER_MOT
  --> CHERCHE_NIEME_MOT ( 1,
           ,
         1)
    La chaine commence par des separateurs... on doit les sauter!
    Avant le premier mot, on a saute 4 blancs
    la nouvelle chaine de travail est
    <>
    Apres le nettoyage eventuel des separateurs en debut de ligne!
    On travaille sur <   >
  <-- CHERCHE_NIEME_MOT ramene <>
<-- RECUPERER_LIGNE ramene <   >
--> RECUPERER_LIGNE ( 1, alpha,-1)
  --> RESET_FICHIER ( 1)
  <-- RESET_FICHIER
  On a lu :<k 1> de longueur 3
  On a lu :<alpha 2> de longueur 7
  <<-- CHERCHE_PREMIER_MOT
  --> CHERCHE_NIEME_MOT ( 1,
        alpha 2,
         1)
    Apres le nettoyage eventuel des separateurs en debut de ligne!
    On travaille sur <alpha 2>
  <-- CHERCHE_NIEME_MOT ramene <alpha>
  On a lu :<> de longueur 0
  On a lu :<X350> de longueur 350
  <<-- CHERCHE_PREMIER_MOT
  --> CHERCHE_NIEME_MOT ( 1,
        X350,
         1)
    Apres le nettoyage eventuel des separateurs en debut de ligne!
    On travaille sur <X350>
  <-- CHERCHE_NIEME_MOT ramene <X350>
  On a lu :<x> de longueur 1
  On a lu :<K 3> de longueur 3
  On a lu :<   > de longueur 3
  On a lu :<last> de longueur 4
<-- RECUPERER_LIGNE ramene <chaine_vide>
--> RECUPERER_LIGNE ( 1, x, 0)
<-- RECUPERER_LIGNE ramene <>
--> RECUP_LIGNE_AVANT ( 1, K, 1)
  --> GO_FIN_FICHIER ( 1)
  <-- GO_FIN_FICHIER
  <<-- CHERCHE_PREMIER_MOT
  --> CHERCHE_NIEME_MOT ( 1,
        last,
         1)
    Apres le nettoyage eventuel des separateurs en debut de ligne!
    On travaille sur <last>
  <-- CHERCHE_NIEME_MOT ramene <last>
  <<-- CHERCHE_PREMIER_MOT
  --> CHERCHE_NIEME_MOT ( 1,
           ,
         1)
    La chaine commence par des separateurs... on doit les sauter!
    Avant le premier mot, on a saute 4 blancs
    la nouvelle chaine de travail est
    <>
    Apres le nettoyage eventuel des separateurs en debut de ligne!
    On travaille sur <   >
  <-- CHERCHE_NIEME_MOT ramene <>
  <<-- CHERCHE_PREMIER_MOT
  --> CHERCHE_NIEME_MOT ( 1,
        K 3,
         1)
    Apres le nettoyage eventuel des separateurs en debut de ligne!
    On travaille sur <K 3>
  <-- CHERCHE_NIEME_MOT ramene <K>
<-- RECUP_LIGNE_AVANT ramene <K 3>
--> RECUP_LIGNE_AVANT ( 1, AL, 1)
<-- RECUP_LIGNE_AVANT ramene <alpha 2>
--> RECUPERER_LIGNE ( 1, 1)
<-- RECUPERER_LIGNE ramene <k 1>
--> RECUPERER_DERNIERE_LIGNE ( 1)
  --> GO_FIN_FICHIER ( 1)
  <-- GO_FIN_FICHIER
  --> FIN_DE_FICHIER ( 1)
  <-- FIN_DE_FICHIER ramene FALSE
  --> RECUPERER_DERNIERE_LIGNE ramene <last>
    --> RECUPERER_LIGNE ( 1, 1)
    <-- RECUPERER_LIGNE ramene <   >
    --> FERME_FICHIER ( 1)
                        LECT_EN_LIGNE ( 1) = FALSE
      --> Avant         Apres <--
      <-- FERME_FICHIER
)";

TEST_F(Reader, ReadsAnswerAndTraceAsTheyAlwaysHave) {
    // This gives eight lines: the 351 x become a line of 350 and a line of one, and the last line
    // has no line end. They cover a repeated key in both cases, an empty line, a line of blanks
    // and a line at the length limit.
    const std::string path = dir.write("run", "k 1\nalpha 2\n\n" + std::string(351, 'x') +
                                                  "\nK 3\n   \nlast");
    std::string answers;
    // Each answer is recorded with a short label, so that a difference in the comparison points to
    // the call: c3t is the forward read of count 3 with true, a2t the backward one of count 2.
    const auto note = [&answers](std::string_view what, const std::string& answer) {
        answers.append(what).append(" <").append(answer).append(">\n");
    };
    const std::string out = text_files_support::capture_stdout([&] {
        utilitaires_traces::enable_trace(
            utilitaires_traces::categorie_de_traces::U_UTILITAIRES_POUR_FICHIERS_TEXTE);
        const std::int32_t s = fic::ouvrir_fichier(file_links::create_file_link(path), false);
        const auto b = [](bool v) { return std::string(v ? "T" : "F"); };
        note("c0", fic::recuperer_ligne_str(s, 0, false));
        note("c1", fic::recuperer_ligne_str(s, 1, false));
        note("c3t", fic::recuperer_ligne_str(s, 3, true));
        note("c2", zt_strings::to_string(fic::recuperer_ligne(s, 2, false)));
        note("c10t", fic::recuperer_ligne_str(s, 10, true));
        note("fin", b(fic::fin_de_fichier(s)));
        // debut_de_fichier leaves its trace under the name FIN_DE_FICHIER, which is why the
        // expected text holds that pair twice in a row here.
        note("debut", b(fic::debut_de_fichier(s)));
        fic::go_fin_fichier(s);
        note("c1", fic::recuperer_ligne_str(s, 1, false));
        note("fin", b(fic::fin_de_fichier(s)));
        fic::reset_fichier(s);
        note("a1", fic::recup_ligne_avant_str(s, 1, false));
        // From the last line, count 2 is the line of blanks. The cursor then stands on "K 3", and
        // count 3 from there passes "K 3" and x to reach the 350 x.
        note("a2t", fic::recup_ligne_avant_str(s, 2, true));
        note("a3", zt_strings::to_string(fic::recup_ligne_avant(s, 3, false)));
        note("a20t", fic::recup_ligne_avant_str(s, 20, true));
        note("a7t", fic::recup_ligne_avant_str(s, 7, true));
        // The second line whose first word is k in either case is "K 3". The next search starts
        // behind it, where no line begins with K, and so finds nothing.
        note("k2t", fic::recuperer_ligne_str(s, "k", 2, true, false));
        note("K1p", fic::recuperer_ligne_str(s, "K", 1, false, true));
        note("e1tp", fic::recuperer_ligne_str(s, "", 1, true, true));
        note("e2t", fic::recuperer_ligne_str(s, "", 2, true, false));
        // The count of -1 takes the search through the lines to the end. The count of 0 that
        // follows takes no line at all, as its two trace lines show.
        note("al-1t", fic::recuperer_ligne_str(s, "alpha", -1, true, false));
        note("x0", fic::recuperer_ligne_str(s, "x", 0, false, true));
        // Backwards from the last line, K matches "K 3" and leaves the cursor on x. The prefix AL
        // is then searched upwards from x and reaches "alpha 2", so the forward read after it
        // answers the first line.
        note("Kb1t", fic::recup_ligne_avant_str(s, "K", 1, true, false));
        note("alb1p", zt_strings::to_string(fic::recup_ligne_avant(s, "AL", 1, false, true)));
        note("c1", fic::recuperer_ligne_str(s, 1, false));
        // Reading the last line leaves the cursor on the one before it, so the next forward read
        // answers the line of blanks.
        note("derniere", fic::recuperer_derniere_ligne_str(s));
        note("c1", fic::recuperer_ligne_str(s, 1, false));
        // Closed inside the capture because the traces of the closing are part of the expected
        // text.
        fic::ferme_fichier(s);
    });
    const auto shown = [&path](std::string text) {
        // The path changes from run to run and 350 x are hard to read, so both are replaced before
        // comparing. The inner loop ends because neither replacement contains the text it
        // replaces.
        for (const auto& [from, to] : {std::pair{path, std::string("PATH")},
                                       std::pair{std::string(350, 'x'), std::string("X350")}})
            for (std::size_t at; (at = text.find(from)) != std::string::npos;)
                text.replace(at, from.size(), to);
        return text;
    };
    EXPECT_EQ(shown(answers), kRunAnswers);
    EXPECT_EQ(shown(out), kRunTraces);
}

// A slot opened with its lines masked reads the same lines, and no trace
// line of any operation on it shows their text.
TEST_F(Reader, AMaskedSlotNeverTracesTheTextOfItsLines) {
    const std::string path = dir.write("secret", "DEF_USER\nu1\n/home/u1\ns3cr3t-value\n\n");
    std::vector<std::string> lines;
    const std::string out = text_files_support::capture_stdout([&] {
        utilitaires_traces::enable_trace(
            utilitaires_traces::categorie_de_traces::U_UTILITAIRES_POUR_FICHIERS_TEXTE);
        const std::int32_t slot =
            fic::ouvrir_fichier(file_links::create_file_link(path), false, true);
        (void)fic::recuperer_ligne(slot, "DEF_USER", 1, true, false);
        // The key search has answered DEF_USER and left the cursor on the next line, so these
        // reads give the three lines after it. Their texts are then passed to the word searches,
        // which trace the line they are given.
        for (int i = 0; i < 3; ++i) lines.push_back(fic::recuperer_ligne_str(slot, 1, false));
        (void)fic::cherche_nieme_mot(slot, zt_strings::to_vstring(lines[2]), 2);
        (void)fic::cherche_dernier_mot(slot, zt_strings::to_vstring(lines[2]));
        (void)fic::recuperer_derniere_ligne(slot);
        (void)fic::recuperer_ligne(slot, "S3CR3T-VALUE", 1, true, false);
        fic::ferme_fichier(slot);
        // The slot's next user sees its lines again.
        const std::int32_t again = fic::ouvrir_fichier(file_links::create_file_link(path), false);
        // The same file is opened again on a slot without masking and closed at once; the traces
        // of its loading are all that is needed from it.
        fic::ferme_fichier(again);
    });
    // Masking concerns the traces alone: the callers still receive the real text.
    EXPECT_EQ(lines, (std::vector<std::string>{"u1", "/home/u1", "s3cr3t-value"}));
    // The last opening traced is the unmasked one, so cutting the output there keeps just what the
    // masked slot wrote.
    const std::string masked_part = out.substr(0, out.rfind("--> OUVRIR_FICHIER"));
    EXPECT_EQ(masked_part.find("s3cr3t"), std::string::npos) << masked_part;
    EXPECT_EQ(masked_part.find("/home/u1"), std::string::npos) << masked_part;
    // Without these two checks the test would also pass if nothing had been traced at all.
    EXPECT_NE(masked_part.find("On lit : <*****>"), std::string::npos) << masked_part;
    EXPECT_NE(masked_part.find("<-- RECUPERER_LIGNE ramene <*****>"), std::string::npos) << masked_part;
    // The mask belongs to one use of the slot and ends when it is closed, so the second opening
    // shows the line in full.
    EXPECT_NE(out.find("On lit : <s3cr3t-value>"), std::string::npos) << out;
}

// The scan for a later word traces every character it compares, the
// separator that ends the first word included.
TEST_F(Reader, TheWordScanTracesEveryCharacterItCompares) {
    // In "ab  c" the scan stops at the blank in position 3, passes the second blank and finds the
    // next word at 5. It then looks for word 1 in the rest, "c", which gives the nested call. In
    // "ab" no separator is met, the scan ends at 3, beyond the length of 2, and the answer is
    // empty without a nested call.
    const struct {
        std::string line;
        std::string trace;
    } cases[] = {
        {"ab  c",
         "--> CHERCHE_NIEME_MOT ( 1,\n"
         "      ab  c,\n"
         "       2)\n"
         "  Apres le nettoyage eventuel des separateurs en debut de ligne!\n"
         "  On travaille sur <ab  c>\n"
         "  <a> = < >   caractere 1\n"
         "  <b> = < >   caractere 2\n"
         "  < > = < >   caractere 3\n"
         "  FIN_MOT ( 5) et LENGTH (VAL_RET) ( 5)\n"
         "  EST_SEPARATEUR = TRUE\n"
         "  --> CHERCHE_NIEME_MOT ( 1,\n"
         "        c,\n"
         "         1)\n"
         "    Apres le nettoyage eventuel des separateurs en debut de ligne!\n"
         "    On travaille sur <c>\n"
         "  <-- CHERCHE_NIEME_MOT ramene <c>\n"
         "<-- CHERCHE_NIEME_MOT ramene <c>\n"},
        {"ab",
         "--> CHERCHE_NIEME_MOT ( 1,\n"
         "      ab,\n"
         "       2)\n"
         "  Apres le nettoyage eventuel des separateurs en debut de ligne!\n"
         "  On travaille sur <ab>\n"
         "  <a> = < >   caractere 1\n"
         "  <b> = < >   caractere 2\n"
         "  FIN_MOT ( 3) et LENGTH (VAL_RET) ( 2)\n"
         "  EST_SEPARATEUR = FALSE\n"
         "<-- CHERCHE_NIEME_MOT ramene <>\n"},
    };
    // Opened before the category is enabled, so the traces of the opening stay out of the text
    // compared.
    const std::int32_t slot = open_in_line();
    for (const auto& c : cases) {
        // Each case starts from reset traces, because its output is compared as a whole and
        // nothing left from the case before may influence it.
        utilitaires_traces::reset_for_tests();
        const zt_strings::vstring line = zt_strings::to_vstring(c.line);
        const std::string out = text_files_support::capture_stdout([&] {
            utilitaires_traces::enable_trace(
                utilitaires_traces::categorie_de_traces::U_UTILITAIRES_POUR_FICHIERS_TEXTE);
            (void)fic::cherche_nieme_mot(slot, line, 2);
        });
        // The whole output is compared, so an added, missing or reordered trace line fails the
        // test, unlike a search for single lines.
        EXPECT_EQ(out, c.trace) << "<" << c.line << ">";
    }
}

}  // namespace

}  // namespace utilitaires_pour_fichiers_texte_test
