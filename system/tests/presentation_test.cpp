/*
 * Tests of the presentation calls, run against real files in a temporary directory. The calls
 * share numbered file slots and margins that outlive a single call, so the fixture resets them
 * around each test. A test takes a slot from create or open, writes through its number with ecrire
 * and new_line, gives it back with close or delete_file, then compares the whole file with the
 * expected text. Slots opened to append hold back an unfinished line until it is ended or the slot
 * is closed. Margins have numbers of their own and set the blanks written before a line.
 */
#include "system/presentation.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "containers/predefined.hpp"
#include "system/tests/output_files_test_support.hpp"

namespace presentation_test {

namespace {

using namespace output_files_test_support;
namespace sf = file_links;

// The reset runs on both sides of a test: before, so that numbering starts at 1 whatever ran
// earlier, and after, so that a test stopped by a failed ASSERT leaves no slot or margin in use.
class Presentation : public ::testing::Test {
  protected:
    void SetUp() override { presentation::reset_for_tests(); }
    void TearDown() override { presentation::reset_for_tests(); }
    // Names a path inside the test's directory; the file need not exist, and several tests count
    // on its absence.
    [[nodiscard]] sf::file_link link(std::string_view name) const {
        return sf::create_file_link(dir / name);
    }
    // A member is destroyed after TearDown, so the reset runs while the directory is still held by
    // the fixture.
    temp_dir dir;
};

// ---- slots ---------------------------------------------------------------------

TEST_F(Presentation, SlotsAreHandedOutLowestFirstAndThe62ndIsRefused) {
    // Odd numbers go through create and even ones through an append-mode open, which shows that
    // both draw on the same 61 numbers: f1 is created in slot 1, f2 is opened in slot 2, and so
    // on.
    for (int i = 1; i <= 61; ++i) {
        const std::string name = std::string("f").append(std::to_string(i));
        const int fic = i % 2 ? presentation::create(link(name)) : presentation::open(link(name), true);
        ASSERT_EQ(fic, i);
    }
    // With the slots used up the call must fail before it touches the disk, hence the check below
    // that no file g was made.
    EXPECT_THROW((void)presentation::create(link("g")), presentation::TOO_MANY_FILES);
    EXPECT_THROW((void)presentation::open(link("g"), true), presentation::TOO_MANY_FILES);
    EXPECT_FALSE(exists(dir / "g"));
    EXPECT_EQ(presentation::slots_in_use_for_tests(), 61);
    // Closing slot 5 makes it the single free number, so the next create has to take it.
    presentation::close(5);
    EXPECT_EQ(presentation::create(link("h")), 5);
}

TEST_F(Presentation, FailedCreateOrOpenKeepsNoSlot) {
    // The directories on this path do not exist, so the file cannot be made.
    const sf::file_link missing_dir = sf::create_file_link(dir / "no/such/file");
    EXPECT_THROW((void)presentation::create(missing_dir), predefined::NAME_ERROR);
    // Without append the missing file is noticed at the opening; an append-mode open of a missing
    // file succeeds and fails at its first line instead.
    EXPECT_THROW((void)presentation::open(link("absent"), false), predefined::NAME_ERROR);
    EXPECT_EQ(presentation::slots_in_use_for_tests(), 0);
    EXPECT_EQ(presentation::create(link("x")), 1);
}

TEST_F(Presentation, MisusedSlotsAndTextCountsAreRefused) {
    // Two kinds of refusal are told apart here: a number outside 1..61 is a CONSTRAINT_ERROR,
    // while a number in range whose slot is not open is a STATUS_ERROR.
    EXPECT_THROW(presentation::ecrire(0, "x", true), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW(presentation::ecrire(62, "x", true), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW(presentation::ecrire(1, "x", true), predefined::STATUS_ERROR);
    EXPECT_THROW(presentation::close(1), predefined::STATUS_ERROR);
    EXPECT_THROW(presentation::new_line(1, 1), predefined::STATUS_ERROR);
    const int fic = presentation::create(link("t"));
    EXPECT_THROW(presentation::new_line(fic, 0), predefined::CONSTRAINT_ERROR);
    // An empty list of texts is refused, although a list may hold empty texts and a single empty
    // text is a valid write.
    EXPECT_THROW(presentation::ecrire(fic, {}, true), predefined::CONSTRAINT_ERROR);
    const std::string_view t = "t";
    EXPECT_THROW(presentation::ecrire(
                     fic, {t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t}, true),
                 predefined::CONSTRAINT_ERROR);
    // Twenty texts are the longest list accepted. The longer list refused just above must have
    // written nothing, since the file is expected to hold this one line.
    presentation::ecrire(fic, {"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10",
                               "11", "12", "13", "14", "15", "16", "17", "18", "19", "20"},
                         true);
    presentation::close(fic);
    EXPECT_EQ(read_file(dir / "t"), "1234567891011121314151617181920\n");
}

// ---- ordinary slots --------------------------------------------------------------

struct ordinary_case {
    const char* what;
    // Receives a slot that is already open and must leave it open, because the loop of the test
    // closes it.
    std::function<void(int)> writes;
    const char* expected;
};

// Closing completes the last line when it is still open and gives an untouched file one line end.
// So "abc" written with or without its line end gives the same file, and three line ends stay
// three.
TEST_F(Presentation, OrdinaryFilesHoldWhatWasWrittenAndEndWithALineEnd) {
    const std::vector<ordinary_case> cases = {
        {"nothing written", [](int) {}, "\n"},
        {"text without line end", [](int f) { presentation::ecrire(f, "abc", false); }, "abc\n"},
        {"text with line end", [](int f) { presentation::ecrire(f, "abc", true); }, "abc\n"},
        {"empty line", [](int f) { presentation::ecrire(f, "", true); }, "\n"},
        {"empty text, no line end", [](int f) { presentation::ecrire(f, "", false); }, "\n"},
        {"texts joined, empty ones add nothing",
         [](int f) {
             presentation::ecrire(f, {"a", "", "b", "c"}, true);
         },
         "abc\n"},
        {"two writes make one line",
         [](int f) {
             presentation::ecrire(f, "ab", false);
             presentation::ecrire(f, {"c", "d"}, true);
         },
         "abcd\n"},
        {"line ends", [](int f) { presentation::new_line(f, 3); }, "\n\n\n"},
        {"text then line ends",
         [](int f) {
             // The first of the two line ends finishes the line of x and the second makes an empty
             // line; closing then has nothing left to complete.
             presentation::ecrire(f, "x", false);
             presentation::new_line(f, 2);
         },
         "x\n\n"},
    };
    for (const ordinary_case& c : cases) {
        // The old text is there to show that create starts from an empty file in each case, as any
        // leftover would break the comparison.
        write_file(dir / "f", "old content that must go\n");
        const int fic = presentation::create(link("f"));
        c.writes(fic);
        presentation::close(fic);
        EXPECT_EQ(read_file(dir / "f"), c.expected) << c.what;
        EXPECT_EQ(presentation::slots_in_use_for_tests(), 0) << c.what;
    }
}

TEST_F(Presentation, OpenWithoutAppendReplacesAnExistingFile) {
    // The old text is longer than the new one, so a file overwritten in place without being cut
    // would still show its tail.
    write_file(dir / "f", "a long old content\nof two lines\n");
    const int fic = presentation::open(link("f"), false);
    presentation::ecrire(fic, "new", true);
    presentation::close(fic);
    EXPECT_EQ(read_file(dir / "f"), "new\n");
}

// A link planted at the name is not followed (its target keeps its text)
// and a named pipe is not waited on: both are refused and keep no slot.  In
// a child, bounded, since a writer opening a pipe without reader would wait
// for ever.
TEST_F(Presentation, CreateAndRewriteRefuseALinkOrAPipeAtTheName) {
    // If a write went through the link it would land in this file, whose text is compared again at
    // the end.
    write_file(dir / "victim", "kept\n");
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "planted").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // The two ways of starting a file from nothing; both must refuse the same names with the same
    // exceptions.
    const std::vector<std::pair<const char*, std::function<int(const sf::file_link&)>>> ways = {
        {"create", [](const sf::file_link& f) { return presentation::create(f); }},
        {"open without append", [](const sf::file_link& f) { return presentation::open(f, false); }},
    };
    const child_result r = run_in_child([&] {
        // A link at the name gives NAME_ERROR and a pipe gives USE_ERROR. The slot count is
        // checked here, in the child, because the parent's copy would not show a slot kept by the
        // child.
        for (const auto& [way, open_it] : ways) {
            check(raises<predefined::NAME_ERROR>([&] { (void)open_it(link("planted")); }),
                  std::string(way) + ": a planted link is refused");
            check(raises<predefined::USE_ERROR>([&] { (void)open_it(link("pipe")); }),
                  std::string(way) + ": a named pipe is refused");
            check(presentation::slots_in_use_for_tests() == 0, std::string(way) + ": no slot kept");
        }
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(read_file(dir / "victim"), "kept\n");
}

TEST_F(Presentation, DeleteRemovesTheFileAndFreesTheSlot) {
    const int a = presentation::create(link("a"));
    presentation::ecrire(a, "x", true);
    write_file(dir / "b", "b\n");
    // This file existed before it was opened, and delete_file removes it just like the one the
    // test created. delete_file takes the place of close: it ends the use of the slot as well.
    const int b = presentation::open(link("b"), true);
    presentation::delete_file(a);
    presentation::delete_file(b);
    EXPECT_FALSE(exists(dir / "a"));
    EXPECT_FALSE(exists(dir / "b"));
    EXPECT_EQ(presentation::slots_in_use_for_tests(), 0);
}

// ---- append-mode slots -------------------------------------------------------------

TEST_F(Presentation, AppendModeAddsWholeLinesToTheExistingFile) {
    write_file(dir / "log", "first\n");
    const int fic = presentation::open(link("log"), true);
    // The texts of one line are gathered until the line is ended: "two ", "te" and "xts" reach the
    // file together as "two texts".
    presentation::ecrire(fic, "two ", false);
    presentation::ecrire(fic, {"te", "xts"}, true);
    presentation::ecrire(fic, "", true);
    presentation::ecrire(fic, "open", false);
    EXPECT_EQ(read_file(dir / "log"), "first\ntwo texts\n\n") << "an open line is not written yet";
    // Closing writes the pending text and adds its line end.
    presentation::close(fic);
    EXPECT_EQ(read_file(dir / "log"), "first\ntwo texts\n\nopen\n");

    // Unlike an ordinary slot, which ends an untouched file with a line end, an append-mode slot
    // closed without a write leaves the file as it was.
    const int again = presentation::open(link("log"), true);
    presentation::close(again);  // nothing pending: only frees the slot
    EXPECT_EQ(read_file(dir / "log"), "first\ntwo texts\n\nopen\n");
    EXPECT_EQ(presentation::slots_in_use_for_tests(), 0);
}

TEST_F(Presentation, AppendModeNeedsTheFileUnlessAskedToCreateIt) {
    // The opening succeeds although the file is missing; the failure comes with the first line and
    // does not create the file.
    const int fic = presentation::open(link("log"), true);
    EXPECT_THROW(presentation::ecrire(fic, "x", true), predefined::NAME_ERROR);
    EXPECT_EQ(presentation::slots_in_use_for_tests(), 1) << "the slot stays until closed";
    EXPECT_FALSE(exists(dir / "log"));
    // After the failed line the slot must still close without an exception, or its number would
    // stay taken.
    presentation::close(fic);
    EXPECT_EQ(presentation::slots_in_use_for_tests(), 0);

    // The third argument allows the missing file to be created. The second line must then be added
    // to it, not replace the first.
    const int created = presentation::open(link("log"), true, true);
    presentation::ecrire(created, "x", true);
    presentation::ecrire(created, "y", true);
    presentation::close(created);
    EXPECT_EQ(read_file(dir / "log"), "x\ny\n");
}

TEST_F(Presentation, AppendModeFileDeletedBetweenLinesFailsTheNextLine) {
    write_file(dir / "log", "");
    const int fic = presentation::open(link("log"), true);
    presentation::ecrire(fic, "one", true);
    // A descriptor kept open would go on writing to the unlinked file without an error, so the
    // expected NAME_ERROR shows that the name is looked up again for the next line.
    ASSERT_EQ(::unlink((dir / "log").c_str()), 0);
    EXPECT_THROW(presentation::ecrire(fic, "two", true), predefined::NAME_ERROR);
    EXPECT_EQ(presentation::slots_in_use_for_tests(), 1);
    presentation::close(fic);
    EXPECT_EQ(presentation::slots_in_use_for_tests(), 0);
}

TEST_F(Presentation, AppendModeAcceptsAPathOf350Characters) {
    // The length is spread over a directory and a file because a single name is limited to 255
    // bytes on usual file systems. If sub has 221 characters, the file name gets 350 - 221 - 1 =
    // 128.
    const std::string sub = dir / std::string(200, 'd');
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    const std::string path = sub + "/" + std::string(350 - sub.size() - 1, 'f');
    ASSERT_EQ(path.size(), 350u);
    write_file(path, "");
    const int fic = presentation::open(sf::create_file_link(path), true);
    presentation::ecrire(fic, "long", true);
    presentation::close(fic);
    EXPECT_EQ(read_file(path), "long\n");
}

// Two processes append lines made of two texts each to one file: every line
// comes out whole, never cut by a line of the other process.
TEST_F(Presentation, LinesOfConcurrentProcessesNeverInterleave) {
    // The file has to exist beforehand, since the writers open it without asking for its creation.
    write_file(dir / "shared", "");
    constexpr int lines = 1500;
    const auto writer = [&](char mark) {
        // mark is captured by value because the returned lambda runs after the call to writer has
        // ended.
        return [&, mark] {
            const int fic = presentation::open(link("shared"), true);
            const std::string half(120, mark);
            for (int i = 0; i < lines; ++i) {
                // The line is left open between the two calls on purpose: a slot that wrote each
                // part at once would let the other process put its text between the halves.
                presentation::ecrire(fic, half, false);
                presentation::ecrire(fic, {half, "|"}, true);
            }
            presentation::close(fic);
        };
    };
    const std::function<void()> a = writer('a');
    const std::function<void()> b = writer('b');
    const pid_t pa = ::fork();
    if (pa == 0) {
        // No exception may leave the child, or it would carry on as a second copy of the test
        // program. _exit ends it without running destructors or exit handlers that belong to the
        // parent.
        try {
            a();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    const pid_t pb = ::fork();
    if (pb == 0) {
        try {
            b();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int sa = 0;
    int sb = 0;
    ::waitpid(pa, &sa, 0);
    ::waitpid(pb, &sb, 0);
    // Checked before the file is read, so that a writer that failed is reported as such and not as
    // missing lines.
    ASSERT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
    ASSERT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
    const std::string content = read_file(dir / "shared");
    const std::string line_a = std::string(240, 'a') + "|";
    const std::string line_b = std::string(240, 'b') + "|";
    int count_a = 0;
    int count_b = 0;
    std::size_t from = 0;
    // Each line must equal one of the two full patterns of 240 letters and a bar; a cut or mixed
    // line matches neither and stops the test. The counts below then show that no line was lost.
    while (from < content.size()) {
        const std::size_t end = content.find('\n', from);
        ASSERT_NE(end, std::string::npos);
        const std::string line = content.substr(from, end - from);
        if (line == line_a)
            ++count_a;
        else if (line == line_b)
            ++count_b;
        else
            FAIL() << "broken line at byte " << from;
        from = end + 1;
    }
    EXPECT_EQ(count_a, lines);
    EXPECT_EQ(count_b, lines);
}

// ---- margins ---------------------------------------------------------------------

TEST_F(Presentation, MarginsAreHandedOutLowestFirst) {
    EXPECT_EQ(presentation::creer_marge(3), 1);
    EXPECT_EQ(presentation::creer_marge(3), 2);
    // Margin 2 is still in use, so the next creation must fill the gap at 1 before the numbers go
    // on from 3.
    presentation::supprime_marge(1);
    EXPECT_EQ(presentation::creer_marge(4), 1);
    for (int m = 3; m <= 61; ++m) ASSERT_EQ(presentation::creer_marge(1), m);
    EXPECT_THROW((void)presentation::creer_marge(1), presentation::MARGE_ERROR);
}

// The number of blanks is width * (right - left): width 2 shifted right by 3 and left by 1 gives 2
// * 2 = 4 blanks.
TEST_F(Presentation, AMarginWritesWidthTimesShiftBlanks) {
    struct margin_case {
        int width;
        int right;
        int left;
        const char* expected;
    };
    const margin_case cases[] = {
        {3, 2, 0, "      x\n"}, {3, 0, 0, "x\n"}, {0, 5, 0, "x\n"},
        {2, 3, 1, "    x\n"},   {1, 4, 4, "x\n"}, {4, 1, 0, "    x\n"},
    };
    for (const margin_case& c : cases) {
        const int m = presentation::creer_marge(c.width);
        // The right shift comes first because a left shift may not exceed the shift already made;
        // with 4 and 4 it comes back exactly to zero.
        presentation::decalage_a_droite(m, c.right);
        presentation::decalage_a_gauche(m, c.left);
        EXPECT_EQ(presentation::nb_decalages(m), c.right - c.left);
        const int fic = presentation::create(link("m"));
        presentation::ecrire(fic, m, "x", true);
        presentation::ecrire(fic, "y", true);  // no margin: no blanks
        presentation::close(fic);
        EXPECT_EQ(read_file(dir / "m"), std::string(c.expected) + "y\n")
            << c.width << "x" << c.right << "-" << c.left;
        // The number is released and taken again by the next case, whose shift must start from
        // zero for nb_decalages to match.
        presentation::supprime_marge(m);
    }
}

TEST_F(Presentation, ShiftingLeftPastTheShiftIsRefusedAndKeepsTheShift) {
    const int m = presentation::creer_marge(3);
    presentation::decalage_a_droite(m, 2);
    EXPECT_THROW(presentation::decalage_a_gauche(m, 3), presentation::MARGE_ERROR);
    const int fic = presentation::create(link("m"));
    // The refused shift left 2 in place, so 2 * 3 = 6 blanks are written, once before the joined
    // texts and not before each of them.
    presentation::ecrire(fic, m, {"a", "b"}, true);
    presentation::close(fic);
    EXPECT_EQ(read_file(dir / "m"), "      ab\n");
}

TEST_F(Presentation, FreeMarginsAndMarginZeroAreRefused) {
    const int fic = presentation::create(link("m"));
    // Margin 7 is in range but was not created, which is a MARGE_ERROR; number 62, further down,
    // is out of range and is a CONSTRAINT_ERROR.
    EXPECT_THROW(presentation::ecrire(fic, 7, "x", true), presentation::MARGE_ERROR);
    EXPECT_THROW(presentation::supprime_marge(7), presentation::MARGE_ERROR);
    EXPECT_THROW(presentation::decalage_a_droite(7, 1), presentation::MARGE_ERROR);
    EXPECT_THROW(presentation::decalage_a_gauche(7, 0), presentation::MARGE_ERROR);
    EXPECT_THROW((void)presentation::nb_decalages(7), presentation::MARGE_ERROR);
    EXPECT_THROW(presentation::supprime_marge(0), presentation::MARGE_ERROR);
    EXPECT_THROW(presentation::decalage_a_droite(0, 1), presentation::MARGE_ERROR);
    EXPECT_THROW(presentation::ecrire(fic, 62, "x", true), predefined::CONSTRAINT_ERROR);
    // Margin 0 cannot be released or shifted, but a write accepts it and puts no blanks before the
    // text.
    presentation::ecrire(fic, 0, "x", true);
    presentation::close(fic);
    EXPECT_EQ(read_file(dir / "m"), "x\n") << "the refused writes wrote nothing";
}

}  // namespace

}  // namespace presentation_test
