// The current display: where each form of put_msg, put_warning and
// put_error goes (standard output standalone; state messages, a result set
// or a dialogue window for the editor, read on a socketpair), the fatal
// error, and the questions answered on standard input or by a fake editor.
// Every case runs in a forked child of its own.
#include "environment/current_display.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <string>
#include <vector>

#include "containers/types_predefinis.hpp"
#include "environment/tests/dialogue_test_support.hpp"
#include "protocol/parser_reports.hpp"

namespace current_display_test {

namespace {

using namespace dialogue_test_support;
using namespace current_display;
namespace llmm = low_level_model_management;

// The fixture lives in the parent process. A child ends with _exit, which runs no destructor of
// inst, so the directory is removed once, by the parent, after the last child of the test.
class CurrentDisplay : public ::testing::Test {
  protected:
    installation inst;
    // The cases of one test share this path. Each standalone start truncates the file, so a case
    // reads its own output and not that of the case before it.
    std::string out() const { return inst.file("stdout"); }
    // The fake editor writes this file just before it exits, so it may be read only after
    // frames_seen has waited for that process.
    std::string record() const { return inst.file("editor_record"); }
};

const std::string sep(separator_line);

// The page comes first here but second in create_extended_dolv_id, hence the swap: obj(2, 5) is
// object 5 on page 2.
extended_dolv_id obj(std::int32_t page, std::int32_t object) {
    return llmm::create_extended_dolv_id(object, page);
}

// The lists of a case, freed at its end.
struct lists {
    // A list that a case never adds to stays empty and is passed as such; the refusal cases rely
    // on this.
    edid::liste objects{};
    gint::liste numbers{};
    chv::liste lines{};
    // Returns the object itself so that calls chain inside one argument: l.with(obj(1,
    // 12)).with(obj(1, 13)).objects holds 12, then 13. The list still belongs to this struct, so
    // the call under test must not free it.
    lists& with(const extended_dolv_id& o) {
        objects = edid::ajouter_queue(o, objects);
        return *this;
    }
    lists& number(std::int32_t n) {
        numbers = gint::ajouter_queue(n, numbers);
        return *this;
    }
    lists& line(const std::string& l) {
        lines = chv::ajouter_queue(zt_strings::to_vstring(l), lines);
        return *this;
    }
    // Runs when the body of the child returns, also after a call that threw inside EXPECT_THROW,
    // since the exception is caught there and the lists are locals of the body.
    ~lists() {
        edid::erase_lst(objects);
        gint::erase_lst(numbers);
        chv::erase_lst(lines);
    }
};

// The number is the length of the text in bytes, so rt("Warning") is "RT(7:Warning)". It is
// computed here because the separator and the object lines are too long to count by hand.
std::string rt(const std::string& t) {
    return "RT(" + std::to_string(t.size()) + ":" + t + ")";
}

// The text form of an object, expected on standard output and also in the editor's frames when an
// object cannot be sent as RO: object_line(2, 5) ends in "(P => 2, N => 5)".
std::string object_line(std::int32_t page, std::int32_t object) {
    return "     -> Object #(P => " + std::to_string(page) + ", N => " + std::to_string(object) +
           ")";
}

struct route {
    std::string what;
    std::function<void(lists&)> call;
    // Compared whole and in order, so a missing, extra or misplaced frame fails the case.
    std::vector<std::string> frames;
};

// Inside the environment: the frames the editor receives for each form.
TEST_F(CurrentDisplay, WhereEachFormGoesInTheEnvironment) {
    // For a plain put_msg the flags after the text pick the route: none set gives STT_MSG, the
    // second gives TR, the third gives MO. With objects the result is a DE to FE group, whose
    // second DE field is 1 for a message, 2 for a warning and 3 for an error. RO is expected only
    // when all the objects are on page 1; one object on page 2 turns the whole list into text
    // lines.
    const route cases[] = {
        {"state message",
         [](lists&) { put_msg("one", false, false, false, ""); },
         {"STT_MSG(3:one)"}},
        {"log line", [](lists&) { put_msg("log", false, false, true, ""); }, {"MO(1,3:log)"}},
        {"result", [](lists&) { put_msg("res", false, true, false, "T"); }, {"TR(3:res)"}},
        {"warning", [](lists&) { put_warning("w", false); }, {"TR(1:w)"}},
        {"error", [](lists&) { put_error("e", false, false); }, {"TR(1:e)"}},
        {"a scanner's error",
         [](lists&) { parser_reports::show_error("bad char"); },
         {"TR(8:bad char)"}},
        {"objects on the root page",
         [](lists& l) { put_msg("t", l.with(obj(1, 12)).with(obj(1, 13)).objects, false, ""); },
         {"DE(7:Message,1)", "RT(1:t)", "RO(12)", "RO(13)", "FE()"}},
        {"an object on another page",
         [](lists& l) { put_warning("t", l.with(obj(1, 12)).with(obj(2, 5)).objects, false); },
         {"DE(7:Warning,2)", rt(sep), "RT(7:Warning)", "RT(1:t)", rt(object_line(1, 12)),
          rt(object_line(2, 5)), "FE()"}},
        {"object numbers, in reverse",
         [](lists& l) { put_msg("t", l.number(12).number(13).numbers, 1, false, "Res"); },
         {"DE(3:Res,1)", "RT(1:t)", "RO(13)", "RO(12)", "FE()"}},
        {"object and page",
         [](lists&) { put_msg("t", 12, 1, false, ""); },
         {"DE(7:Message,1)", "RT(1:t)", "RO(12)", "FE()"}},
        {"one object",
         [](lists&) { put_error("t", obj(1, 4), false, false); },
         {"DE(5:Error,3)", "RT(1:t)", "RO(4)", "FE()"}},
        {"an object number with an attribute",
         [](lists&) { put_error("t", 7, "attr", 1, false, false, false); },
         {"DE(5:Error,3)", "RT(1:t)", "RO(7)", "FE()"}},
        {"several lines",
         [](lists& l) {
             // Each line becomes an RT frame of its own, ahead of the objects, and the empty title
             // is replaced by "Message".
             put_msg(l.line("a").line("b").lines, l.with(obj(1, 3)).objects, false, "");
         },
         {"DE(7:Message,1)", "RT(1:a)", "RT(1:b)", "RO(3)", "FE()"}},
        {"warning numbers",
         [](lists& l) { put_warning("t", l.number(1).numbers, 3, false); },
         {"DE(7:Warning,2)", rt(sep), "RT(7:Warning)", "RT(1:t)", rt(object_line(3, 1)), "FE()"}},
    };
    for (const route& c : cases) {
        // The display is process-wide state, so each row starts it afresh in a child. Expectations
        // that fail there reach the parent only through the exit status, and c.what then names the
        // row.
        IN_CHILD_OK(inst.root(), [&] {
            const int editor = front_end_with_editor();
            lists l;
            c.call(l);
            // The drain reads up to a mark sent after the call, so it returns at once even when
            // fewer frames came than expected.
            EXPECT_EQ(drain_frames(editor), c.frames);
        }) << c.what;
    }
}

// What is refused, and sends nothing.
struct refusal {
    std::string what;
    std::function<void(lists&)> call;
    std::string trace;  // empty: none looked for
};

TEST_F(CurrentDisplay, RefusedFormsSendNothing) {
    // The lists are passed untouched, hence empty. The error row also asks for a fatal error, yet
    // DISPLAY_ERROR is expected and not the panic: the check of the list comes first.
    const refusal cases[] = {
        {"empty objects", [](lists& l) { put_msg("t", l.objects, false, ""); },
         "PUT_MSG : LST_EID cannot be an empty list"},
        {"empty numbers", [](lists& l) { put_warning("t", l.numbers, 1, false); },
         "PUT_WARNING : NUM_OBJ cannot be an empty list"},
        {"empty objects of an error", [](lists& l) { put_error("t", l.objects, false, true); },
         "PUT_ERROR : LST_EID cannot be an empty list"},
        {"empty numbers of a message", [](lists& l) { put_msg("t", l.numbers, 1, false, ""); },
         "PUT_MSG : NUM_OBJ cannot be an empty list"},
    };
    for (const refusal& c : cases) {
        IN_CHILD_OK(inst.root(), [&] {
            const int editor = front_end_with_editor();
            lists l;
            EXPECT_THROW(c.call(l), DISPLAY_ERROR);
            // The trace file's name ends in the process id, so it has to be read inside the child.
            // "Orvel_proxy" is the program name start_front_end gives.
            EXPECT_TRUE(contains(trace_of("Orvel_proxy"), c.trace));
            EXPECT_TRUE(drain_frames(editor).empty());
        }) << c.what;
    }
    // A result with the line attribute cannot be sent with its objects.
    IN_CHILD_OK(inst.root(), [&] {
        const int editor = front_end_with_editor();
        // The true after "attr" marks a line attribute, which is refused inside the environment.
        // The same form with false is sent as a normal result set, and standalone the line
        // attribute is accepted and printed.
        EXPECT_THROW(put_msg("t", obj(1, 2), "attr", true, false, ""),
                     types_predefinis::NOT_IMPLEMENTED);
        lists l;
        EXPECT_THROW(
            internal_put_message("t", categorie_fenetre::NORMAL,
                                 l.with(obj(1, 2)).with(obj(1, 3)).objects, false, true, true, ""),
            types_predefinis::NOT_IMPLEMENTED);
        // The count covers the trace of both calls. One occurrence means that the call with a
        // single object left no such warning and the call with two left it once, before it threw.
        EXPECT_EQ(count_of(trace_of("Orvel_proxy"),
                           "INTERNAL_PUT_MESSAGE : Warning, cannot associate line attribute to "
                           "more than one object. "
                           "The first one will be used for target"),
                  1);
        EXPECT_TRUE(drain_frames(editor).empty());
    });
}

// A fatal error is shown first, then raises the panic.
TEST_F(CurrentDisplay, AFatalErrorIsShownAndThenRaisesThePanic) {
    IN_CHILD_OK(inst.root(), [&] {
        const int editor = front_end_with_editor();
        // The last flag makes the error fatal. The exception is caught here so that the frames
        // sent before it can still be read.
        EXPECT_THROW(put_error("boom", false, true), types_predefinis::PANIQUE_A_BORD);
        EXPECT_EQ(drain_frames(editor), std::vector<std::string>{"TR(4:boom)"});
        lists l;
        EXPECT_THROW(put_error("boom", l.number(3).numbers, 1, false, true),
                     types_predefinis::PANIQUE_A_BORD);
        // The first drain consumed TR(4:boom), so only the frames of the second call are left.
        EXPECT_EQ(drain_frames(editor),
                  (std::vector<std::string>{"DE(5:Error,3)", "RT(4:boom)", "RO(3)", "FE()"}));
    });
}

// A dialogue display: one blocking window named "Message" of the category,
// after the result set when both are asked.
TEST_F(CurrentDisplay, DialogueDisplaysAreBlockingWindows) {
    IN_CHILD_OK(inst.root(), [&] {
        const int peer = front_end_with_editor();
        // One group of answers per window: the front end blocks after AD until its reply comes.
        // The first field of RD repeats the window number, 1 and then 2.
        const pid_t editor = start_fake_editor(
            peer, peer, record(), {{"DP()", "RD(1,1,1,)", "FP()"}, {"DP()", "RD(2,1,1,)", "FP()"}},
            {front_end_socket()});
        // With the dialogue flag alone only the window is sent; no TR frame precedes it.
        put_error("bad", true, false);
        // The result TR(1:x) goes out before the window. The title "T" does not name the window,
        // which stays "Message", and the log flag adds no MO frame.
        put_msg("x", true, true, true, "T");
        lists l;
        EXPECT_THROW(put_msg(l.line("a").line("b").lines, l.with(obj(1, 3)).objects, true, ""),
                     DISPLAY_ERROR);
        ::shutdown(front_end_socket(), SHUT_WR);
        // The editor saves its record when its stream ends, so the sending side is shut down
        // first; otherwise it would wait out its 3 s without a frame. The last five frames come
        // from the call that threw: its result set was sent, but no window was opened, so no third
        // answer is needed.
        EXPECT_EQ(frames_seen(editor, record()),
                  (std::vector<std::string>{
                      "DC()", "CE(1,3,2,7:Message,7:no help,3:bad,2,2,)", "FF()", "AD(1)", "DG(1)",
                      "TR(1:x)", "DC()", "CE(2,1,2,7:Message,7:no help,1:x,2,2,)", "FF()", "AD(2)",
                      "DG(2)", "DE(7:Message,1)", "RT(1:a)", "RT(1:b)", "RO(3)", "FE()"}));
    });
}

// Standalone: everything goes to standard output.
struct printed {
    std::string what;
    std::function<void(lists&)> call;
    std::vector<std::string> lines;
};

TEST_F(CurrentDisplay, StandaloneEverythingIsPrinted) {
    // A warning or a message with objects stands between two separator lines; a state message or a
    // log line is printed bare. Object numbers come out in reverse, as in the editor: 12 then 13
    // prints 13 first, with the title repeated before each object.
    const printed cases[] = {
        {"warning", [](lists&) { put_warning("w", false); }, {sep, "w", sep}},
        {"state", [](lists&) { put_msg("t", false, false, false, ""); }, {"t"}},
        {"log line", [](lists&) { put_msg("t", false, false, true, ""); }, {"t"}},
        {"an object",
         [](lists&) { put_msg("t", 12, 1, false, ""); },
         {sep, "t", "Message", object_line(1, 12), sep}},
        {"numbers",
         [](lists& l) { put_msg("t", l.number(12).number(13).numbers, 2, false, "Res"); },
         {sep, "t", "Res", object_line(2, 13), "Res", object_line(2, 12), sep}},
        {"line attribute",
         [](lists&) { put_error("t", obj(1, 4), "a", true, false, false); },
         {sep, "t", "Error", object_line(1, 4), sep}},
    };
    for (const printed& c : cases) {
        IN_CHILD_OK(inst.root(), [&] {
            // This starts the environment, and the display with it, so it must come before the
            // call. The empty input leaves standard input at its end.
            standalone_with_input("", out());
            lists l;
            c.call(l);
            // Nothing is flushed here, so the lines must already have reached the file when the
            // call returns.
            EXPECT_EQ(lines_of(read_file(out())), c.lines);
        }) << c.what;
    }
}

TEST_F(CurrentDisplay, TheUnitsLifeCycle) {
    IN_CHILD_OK(inst.root(), [&] {
        EXPECT_THROW(put_msg("t", false, false, false, ""), DISPLAY_NOT_INITIALIZED);
        EXPECT_THROW(put_warning("t", false), DISPLAY_NOT_INITIALIZED);
        // Even a fatal error reports the missing initialization and not the panic.
        EXPECT_THROW(put_error("t", false, true), DISPLAY_NOT_INITIALIZED);
        EXPECT_THROW(term_current_display(), DISPLAY_NOT_INITIALIZED);
        standalone_with_input("", out());
        // Starting the environment has already initialized the display, so a second, direct
        // initialization is refused.
        EXPECT_THROW(init_current_display(), DISPLAY_ERROR);
        EXPECT_TRUE(
            contains(trace_of("Tool"), "INIT_CURRENT_DISPLAY : The unit is already initialized"));
        // Ending the environment takes the display down too, which brings back the refusal seen at
        // the start.
        interface_environnement::term_environnement(false);
        EXPECT_THROW(put_msg("t", false, false, false, ""), DISPLAY_NOT_INITIALIZED);
    });
}

// ---- questions ----------------------------------------------------------------------------

TEST_F(CurrentDisplay, ItemsKeepTheirPositions) {
    IN_CHILD_OK(inst.root(), [&] {
        standalone_with_input("3\n", out());
        load_catalogue(inst);
        lists l;
        // Two equal entries and an empty one each keep a number of their own, so the answer 3
        // selects the empty entry.
        EXPECT_EQ(select_item_in_list("m", l.line("A").line("A").line("").lines, "ok", false, "no",
                                      "Items"),
                  3);
        const std::vector<std::string> shown = lines_of(read_file(out()));
        std::vector<std::string> entries;
        // Keeps the menu lines and cuts the padding and the closing bar: "|  1 -> A   |" becomes
        // "|  1 -> A", and the empty entry shrinks to "|  3 ->".
        for (const std::string& s : shown)
            if (s.find(" -> ") != std::string::npos)
                entries.push_back(s.substr(0, s.find_last_not_of(" |") + 1));
        EXPECT_EQ(entries, (std::vector<std::string>{"|  1 -> A", "|  2 -> A", "|  3 ->"}));
    });
}

struct question {
    std::string what;
    // All that standard input will hold: the writing end is closed before the question is asked,
    // so a read past these lines meets the end of the file.
    std::string input;
    std::function<void(lists&)> ask;
};

TEST_F(CurrentDisplay, QuestionsAnsweredOnStandardInput) {
    const question cases[] = {
        {"one in many", "2\n",
         [](lists&) {
             // The empty middle entry can be chosen and counts as a position, so 2 is its own
             // number and not that of "C".
             EXPECT_EQ(select_one_in_many("m", {"A", "", "C"}, "ok", "no", ""), 2);
         }},
        {"one in many cancelled", "0\n",
         [](lists&) {
             EXPECT_EQ(select_one_in_many("m", {"A", "B"}, "ok", "no", ""), 0);
         }},
        {"items chosen", "3\n6\n1\n",
         [](lists& l) {
             // In this menu 1 accepts, so the items are shifted by one: 3 picks item 2, 6 picks
             // item 5, and 1 ends the choice. The list holds the latest pick first, 5 then 2, and
             // the caller frees it.
             gint::liste chosen{};
             select_items_in_list("m", l.line("a").line("b").line("c").line("d").line("e").lines,
                                  "ok", chosen, "no", "");
             EXPECT_EQ(gint::taille_liste(chosen), 2);
             EXPECT_EQ(gint::contenu(gint::nieme_element(chosen, 1)), 5);
             EXPECT_EQ(gint::contenu(gint::nieme_element(chosen, 2)), 2);
             gint::erase_lst(chosen);
         }},
        {"items cancelled", "3\n0\n",
         [](lists& l) {
             // Item 2 is picked before the 0, and cancelling drops it.
             gint::liste chosen{};
             select_items_in_list("m", l.line("a").line("b").lines, "ok", chosen, "no", "");
             EXPECT_TRUE(gint::est_vide(chosen));
         }},
        {"one item, asked nothing", "",
         [](lists& l) {
             // With a single entry and this flag set the answer is 1 without a read, which is why
             // the input is empty.
             EXPECT_EQ(select_item_in_list("m", l.line("X").lines, "ok", true, "no", ""), 1);
         }},
        {"one of two", "1\n",
         [](lists&) { EXPECT_TRUE(choice_one_out_of_two("sure?", "yes", "no", "")); }},
        {"one of two cancelled", "0\n",
         [](lists&) { EXPECT_FALSE(choice_one_out_of_two("sure?", "yes", "no", "")); }},
        {"a line by default", "\n",
         [](lists&) {
             // An empty answer takes the default "dflt"; the value the variable held before the
             // call plays no part.
             zt_strings::vstring line = zt_strings::to_vstring("old");
             EXPECT_TRUE(get_a_line("m", line, "dflt", "t"));
             EXPECT_EQ(zt_strings::view(line), "dflt");
         }},
        {"a line cancelled", "0\n",
         [](lists&) {
             // Cancelling empties the line and does not leave "old" in it, so a caller who needs
             // the former value must keep a copy.
             zt_strings::vstring line = zt_strings::to_vstring("old");
             EXPECT_FALSE(get_a_line("m", line, "dflt", "t"));
             EXPECT_EQ(zt_strings::view(line), "");
         }},
        {"a text by default", ".\n",
         [](lists& l) {
             // A lone "." ends the text. As nothing was typed before it, the two default lines are
             // returned, in a list the caller frees.
             chv::liste text{};
             EXPECT_TRUE(get_a_text("m", text, l.line("x").line("y").lines, ""));
             EXPECT_EQ(chv::taille_liste(text), 2);
             EXPECT_EQ(zt_strings::view(chv::contenu(chv::nieme_element(text, 2))), "y");
             chv::erase_lst(text);
         }},
        {"a text cancelled", "typed\n0\n",
         [](lists& l) {
             // The line typed before the 0 is discarded, so a cancelled text comes back empty.
             chv::liste text{};
             EXPECT_FALSE(get_a_text("m", text, l.lines, ""));
             EXPECT_TRUE(chv::est_vide(text));
         }},
    };
    for (const question& c : cases) {
        IN_CHILD_OK(inst.root(), [&] {
            standalone_with_input(c.input, out());
            // The questions take their wording from the catalogue, so it is loaded before one is
            // asked.
            load_catalogue(inst);
            lists l;
            c.ask(l);
        }) << c.what;
    }
}

TEST_F(CurrentDisplay, ADuplicatedEntryOfOneInManyIsRefused) {
    IN_CHILD_OK(inst.root(), [&] {
        // The answer 1 would be valid, so the exception can only come from the repeated "A" and
        // not from a lack of input.
        standalone_with_input("1\n", out());
        load_catalogue(inst);
        EXPECT_THROW((void)select_one_in_many("m", {"A", "B", "A"}, "ok", "no", ""), DISPLAY_ERROR);
        EXPECT_TRUE(
            contains(trace_of("Tool"), "SELECT_ONE_IN_MANY : One entry seems to be duplicated"));
    });
}

// In the editor the answer is the chosen entry's text: an item offered
// with an added blank is found at its own position, and an answer that
// sends no entry back chose none.
TEST_F(CurrentDisplay, QuestionsAnsweredByTheEditor) {
    IN_CHILD_OK(inst.root(), [&] {
        const int peer = front_end_with_editor();
        // One group per question, in the order asked. The second field of RD is 1 when the window
        // was accepted and 2 when it was cancelled, and the chosen or typed text follows with its
        // length.
        const pid_t editor = start_fake_editor(peer, peer, record(),
                                               {{"DP()", "RD(1,1,1,2:A )", "FP()"},
                                                {"DP()", "RD(2,1,1,5:1.2.3)", "FP()"},
                                                {"DP()", "RD(3,2,1,)", "FP()"},
                                                {"DP()", "RD(4,1,1,)", "FP()"}},
                                               {front_end_socket()});
        lists l;
        // The entries are sent as "A", "A " and " ", which makes equal texts distinct. The reply
        // "A " therefore matches the second one and gives 2.
        EXPECT_EQ(
            select_item_in_list("m", l.line("A").line("A").line("").lines, "ok", true, "no", "T"),
            2);
        zt_strings::vstring line;
        // The text sent back, "1.2.3", wins over the proposed "0.0.1".
        EXPECT_TRUE(get_a_line("version?", line, "0.0.1", "version"));
        EXPECT_EQ(zt_strings::view(line), "1.2.3");
        EXPECT_FALSE(choice_one_out_of_two("sure?", "yes", "no", ""));
        // Accepted with no entry sent back: nothing was chosen.
        EXPECT_EQ(select_one_in_many("m", {"A", "B"}, "ok", "no", ""), 0);
        ::shutdown(front_end_socket(), SHUT_WR);
        // Only the first eight frames are compared: they are the whole first question, from DC()
        // to DG(1), and show the added blanks in the DS frames.
        const std::vector<std::string> seen = frames_seen(editor, record());
        EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 8),
                  (std::vector<std::string>{"DC()", "CE(1,1,3,1:T,7:no help,1:m,2,1,)", "DS(1,1:A)",
                                            "DS(1,2:A )", "DS(1,1: )", "FF()", "AD(1)", "DG(1)"}));
    });
}

}  // namespace

}  // namespace current_display_test
