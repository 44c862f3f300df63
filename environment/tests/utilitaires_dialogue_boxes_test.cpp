// Dialogues outside the graphical environment: the 80-column lines of
// print_normalise, the box drawn for each kind, and the answers read from
// standard input (fed from a pipe) in a standalone tool, each case in a
// forked child of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containers/predefined.hpp"
#include "environment/tests/dialogue_test_support.hpp"
#include "environment/utilitaires_dialogue.hpp"

namespace utilitaires_dialogue_boxes_test {

namespace {

using namespace dialogue_test_support;
using namespace utilitaires_dialogue;

// gtest builds a new fixture, and so a new installation, for each test; the cases a test runs in a
// loop share it, and with it the path given by out(). They compare the whole content of that file,
// so what one case wrote must be gone when the next one starts.
class DialogueBoxes : public ::testing::Test {
  protected:
    installation inst;
    std::string out() const { return inst.file("stdout"); }
};

// A line of the box: the text from column 3 on the background.
std::string framed(const std::string& text) {
    // The text overwrites blanks in place, so the line keeps its 80 columns and its closing bar.
    // This holds up to 77 characters: one more would cover the bar, and a longer text would
    // lengthen the line.
    std::string line = fond_courant;
    line.replace(2, text.size(), text);
    return line;
}

struct layout {
    bool border;
    std::string text;
    bool centred;
    std::vector<std::string> lines;
};

TEST_F(DialogueBoxes, LinesAreLaidOutOnEightyColumns) {
    // 76 characters are the most that one line takes, so s76 fills a line and the last character
    // of s77 falls to a second one.
    const std::string s76(76, 'n');
    const std::string s77 = s76 + "Z";
    // A centred text of n characters has (80 - n) / 2 - 1 columns before it, rounded down: 36 for
    // the 6 of "Titres", 1 for 76, 38 for the single "Z". The full first line of a wrapped text
    // starts in column 3 instead, hence the two dashes before s76 in the s77 case. A tab, a
    // newline and a carriage return each become one blank.
    const layout cases[] = {
        {true, "Titres", true, {std::string(36, '-') + "Titres" + std::string(38, '-')}},
        {true, "", true, {std::string(80, '-')}},
        {false, "Hello", false, {"| Hello" + std::string(72, ' ') + "|"}},
        {false, "", false, {fond_courant}},
        {false, "a\tb\nc\rd", false, {framed("a b c d")}},
        {true, s76, true, {"-" + s76 + "---"}},
        {false, s77, false, {framed(s76), framed("Z")}},
        {true, s77, true, {"--" + s76 + "--", std::string(38, '-') + "Z" + std::string(41, '-')}},
        {true, "ab", false, {"--ab" + std::string(76, '-')}},
    };
    for (const layout& c : cases) {
        IN_CHILD_OK(inst.root(), [&] {
            standalone_with_input("", out());
            print_normalise(c.border ? bord_hb : fond_courant, c.text, c.centred);
            EXPECT_EQ(lines_of(read_file(out())), c.lines);
        }) << c.text;
    }
}

dialogue make(type_dialogue kind, const std::string& name, const std::string& message,
              const std::vector<std::string>& entries) {
    dialogue d = creer_dialogue(kind, categorie_fenetre::NORMAL, "no help");
    // An empty name leaves the default one, because nommer_dialogue refuses to set an empty name.
    if (!name.empty()) (void)nommer_dialogue(d, name);
    (void)affecte_message(d, message);
    for (const std::string& e : entries) (void)affecter_entree(d, e);
    return d;
}

std::vector<std::string> choices(dialogue d) {
    std::vector<std::string> out;
    // Choices are numbered from 1 up to the count, so a dialogue without choices gives an empty
    // list and no number out of range is asked for.
    for (std::int32_t i = 1; i <= get_nb_choix(d); ++i) out.push_back(get_nieme_choix(d, i));
    return out;
}

// The whole box of three kinds, and the answer read.
struct box {
    type_dialogue kind;
    std::vector<std::string> entries;
    std::string input;
    std::vector<std::string> body;  // after the three header lines
    bool cancelled;
    std::vector<std::string> chosen;
};

TEST_F(DialogueBoxes, EachKindDrawsItsBox) {
    const std::string border(80, '-');
    // In the single selection 7 is out of range ([305 7]), x and -1 are no entry numbers ([306]
    // twice) and 2 takes B. The multiple selection numbers its entries from 2, because 1 ends the
    // choice and 0 cancels it: 3 is B. The two-button question reads past two empty lines and
    // takes "0k" as a cancel. An empty line keeps the default text, and a lone "." keeps the
    // entries already there.
    const box cases[] = {
        {type_dialogue::UNE_SELECTION_PARMI_N,
         {"A", "B"},
         "7\nx\n-1\n2\n",
         {framed("[295]"), framed(" 1 -> A"), framed(" 2 -> B"), fond_courant, framed("[304]"),
          "[305 7]", "[306]", "[306]"},
         false,
         {"B"}},
        {type_dialogue::M_SELECTIONS_PARMI_N,
         {"A", "B"},
         "3\n1\n",
         {framed("[296]"), framed("[297]"), fond_courant, framed(" 2 -> A"), framed(" 3 -> B"),
          border, framed("[298]"), fond_courant, framed("[304]")},
         false,
         {"B"}},
        {type_dialogue::SAISIE_TEXTE_MULTI,
         {"e1"},
         ".\n",
         {framed("[300]"), "--[301]" + std::string(73, '-'), framed(" 1 -> e1"), border,
          fond_courant, framed("[303]")},
         false,
         {"e1"}},
        {type_dialogue::SAISIE_TEXTE_MONO,
         {"dflt"},
         "\n",
         {framed("[295]"), border, framed("[299 dflt]"), fond_courant, framed("[302]")},
         false,
         {"dflt"}},
        {type_dialogue::MESSAGE_BLOQUANT_2_BOUTONS,
         {},
         "\n\n0k\n",
         {framed("[295]"), framed("[294]"), fond_courant, framed("[304]")},
         true,
         {}},
        {type_dialogue::MESSAGE_BLOQUANT_1_BOUTONS,
         {},
         "whatever\n",
         {framed("[294]"), fond_courant, framed("[304]")},
         false,
         {}},
        {type_dialogue::MESSAGE_NON_BLOQUANT, {}, "", {border}, false, {}},
    };
    for (const box& c : cases) {
        IN_CHILD_OK(inst.root(), [&] {
            standalone_with_input(c.input, out());
            load_catalogue(inst);
            dialogue d = make(c.kind, "Pick", "Choose", c.entries);
            // Standalone this call draws nothing: the box is expected once, and activer_dialogue
            // is what writes it.
            cree_fenetre_dialogue(d);
            (void)activer_dialogue(d, false, false);
            std::vector<std::string> expected{std::string(37, '-') + "Pick" + std::string(39, '-'),
                                              framed("Choose"), fond_courant};
            expected.insert(expected.end(), c.body.begin(), c.body.end());
            EXPECT_EQ(lines_of(read_file(out())), expected);
            EXPECT_EQ(annulation_demandee(d), c.cancelled);
            EXPECT_EQ(choices(d), c.chosen);
            d = detruire_dialogue(d);
        }) << image(c.kind);
    }
}

// The answer rules, kind by kind; the messages written between the reads
// are those of the catalogue ([305 n], [306], [307]).
struct answer {
    type_dialogue kind;
    std::vector<std::string> entries;
    std::string input;
    bool cancelled;
    std::vector<std::string> chosen;
    std::vector<std::string> messages;
};

TEST_F(DialogueBoxes, AnswersFollowTheRulesOfEachKind) {
    using T = type_dialogue;
    // In a multiple selection 1 is refused with [307] while nothing is chosen, and so is 9, which
    // names no entry; once A is held, the second 9 adds no message. An entry chosen twice counts
    // twice, and cancelling with 0 keeps what was chosen or typed before. In a text, "0" cancels
    // but "0a" is text, and "." ends the lines but ".." is one of them; typed lines replace e1 and
    // e2.
    const answer cases[] = {
        {T::MESSAGE_BLOQUANT_2_BOUTONS, {}, "\n 1\n", false, {}, {}},
        {T::UNE_SELECTION_PARMI_N, {"A", "B", "C"}, "0\n", true, {}, {}},
        {T::UNE_SELECTION_PARMI_N, {"A", "B", "C"}, " 3 \n", false, {"C"}, {}},
        {T::M_SELECTIONS_PARMI_N, {"A", "B"}, "1\n3\n3\n1\n", false, {"B", "B"}, {"[307]"}},
        {T::M_SELECTIONS_PARMI_N, {"A", "B"}, "3\n0\n", true, {"B"}, {}},
        {T::M_SELECTIONS_PARMI_N, {"A", "B"}, "9\nz\n2\n9\n1\n", false, {"A"}, {"[307]", "[306]"}},
        {T::SAISIE_TEXTE_MONO, {"dflt"}, "0\n", true, {}, {}},
        {T::SAISIE_TEXTE_MONO, {"dflt"}, "0a\n", false, {"0a"}, {}},
        {T::SAISIE_TEXTE_MONO, {"dflt"}, "typed\n", false, {"typed"}, {}},
        {T::SAISIE_TEXTE_MULTI, {"e1", "e2"}, ".\n", false, {"e1", "e2"}, {}},
        {T::SAISIE_TEXTE_MULTI, {"e1", "e2"}, "a\n\n.\n", false, {"a", ""}, {}},
        {T::SAISIE_TEXTE_MULTI, {"e1"}, "a\n0\n", true, {"a"}, {}},
        {T::SAISIE_TEXTE_MULTI, {}, "..\n.\n", false, {".."}, {}},
        // A line is read 256 characters at a time.
        {T::SAISIE_TEXTE_MONO,
         {"dflt"},
         std::string(300, 'x') + "\n",
         false,
         {std::string(256, 'x')},
         {}},
    };
    for (const answer& c : cases) {
        IN_CHILD_OK(inst.root(),
                    [&] {
                        standalone_with_input(c.input, out());
                        load_catalogue(inst);
                        dialogue d = make(c.kind, "N", "M", c.entries);
                        (void)activer_dialogue(d, false, false);
                        EXPECT_EQ(annulation_demandee(d), c.cancelled);
                        EXPECT_EQ(choices(d), c.chosen);
                        std::vector<std::string> messages;
                        // Messages between the reads are written bare, while the lines of the box
                        // start with a bar or a dash, so a leading bracket tells them apart. The
                        // test for an empty line comes first because front() on an empty string is
                        // undefined.
                        for (const std::string& l : lines_of(read_file(out())))
                            if (!l.empty() && l.front() == '[') messages.push_back(l);
                        EXPECT_EQ(messages, c.messages);
                        d = detruire_dialogue(d);
                    })
            << image(c.kind) << " " << c.input.substr(0, 20);
    }
}

// The end of standard input ends the dialogue with its failure; the kinds
// that cannot be drawn fail after the header.
TEST_F(DialogueBoxes, EndOfInputAndKindsThatCannotBeDrawn) {
    for (const type_dialogue kind :
         {type_dialogue::UNE_SELECTION_PARMI_N, type_dialogue::MESSAGE_BLOQUANT_2_BOUTONS,
          type_dialogue::M_SELECTIONS_PARMI_N, type_dialogue::SAISIE_TEXTE_MULTI}) {
        IN_CHILD_OK(inst.root(), [&] {
            // One empty line settles none of these kinds: it is no entry number, the two buttons
            // read on after it, and several lines of text still wait for their ".". The next read
            // then meets the end of the input.
            standalone_with_input("\n", out());
            load_catalogue(inst);
            dialogue d = make(kind, "N", "M",
                              kind == type_dialogue::MESSAGE_BLOQUANT_2_BOUTONS
                                  ? std::vector<std::string>{}
                                  : std::vector<std::string>{"A", "B"});
            // The end of the input comes out as END_ERROR itself, not turned into PB_DIALOGUE, and
            // the dialogue still has to be destroyed by the caller.
            EXPECT_THROW((void)activer_dialogue(d, false, false), predefined::END_ERROR);
            d = detruire_dialogue(d);
        }) << image(kind);
    }
    IN_CHILD_OK(inst.root(), [&] {
        standalone_with_input("", out());
        load_catalogue(inst);
        dialogue i = make(type_dialogue::INTERACTIVE, "N", "M", {});
        EXPECT_THROW((void)activer_dialogue(i, false, false), PB_DIALOGUE);
        // Without an entry there is no default text to offer, which ends the activation with Panic
        // #1.
        dialogue m = make(type_dialogue::SAISIE_TEXTE_MONO, "N", "M", {});
        EXPECT_THROW((void)activer_dialogue(m, false, false), PB_DIALOGUE);
        const std::string traces = trace_of("Tool");
        EXPECT_TRUE(contains(
            traces,
            "ACTIVER_DIALOGUE : Interactive windows are not implemented in standalone mode yet."));
        EXPECT_TRUE(contains(traces, "ACTIVER_DIALOGUE : Panic #1"));
        EXPECT_EQ(lines_of(read_file(out())).size(), 6u);  // the two headers
        i = detruire_dialogue(i);
        m = detruire_dialogue(m);
    });
}

// With the single-entry flag a one-entry selection reads nothing.
TEST_F(DialogueBoxes, AOneEntrySelectionReadsNothing) {
    IN_CHILD_OK(inst.root(), [&] {
        // With no input at all, an attempt to read would raise END_ERROR and fail the test.
        standalone_with_input("", out());
        dialogue d = make(type_dialogue::M_SELECTIONS_PARMI_N, "N", "M", {"Only"});
        (void)activer_dialogue(d, false, true);
        EXPECT_EQ(choices(d), std::vector<std::string>{"Only"});
        EXPECT_EQ(read_file(out()), "");
        d = detruire_dialogue(d);
    });
}

}  // namespace

}  // namespace utilitaires_dialogue_boxes_test
