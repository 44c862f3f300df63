// The interactive definition of a formalism, answered by the scripted
// editor through the dialogue windows of a front end on a loopback
// connection, and once on standard input by a standalone process: the
// questions and errors in order, the record made, the cancels, the
// interpretation of a typed path and the refusals of what cannot name a
// file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "containers/zt_strings.hpp"
#include "environment/tests/dialogue_test_support.hpp"
#include "registries/dialogue/formalism_management_dialogue.hpp"
#include "registries/formalism_management.hpp"
#include "session/tests/scripted_editor.hpp"
#include "system/framework_err_msg.hpp"
#include "system/utilitaires_traces.hpp"

namespace formalism_definition_test {
namespace {

namespace fm = formalism_management;
using namespace dialogue_test_support;
using fm::ref_file_position_basis;
using interface_environnement::comm_behaviour_type;
using version_number_management::version_descriptor;
using zt_strings::to_vstring;

// The catalogue: "[N]", followed by " $$" where the message takes an
// argument.
void load_definition_catalogue(const installation& inst) {
    // Each line written is a number, a TAB and a text, so 210 gives "210\t[210]". A window then
    // shows which message was used instead of a wording, and the tests can compare windows by
    // number alone.
    std::string text;
    for (int n : {116, 117, 179, 180, 206, 210, 213, 215, 217, 218, 219, 220, 290, 291,
                  293, 294, 295, 296, 297, 298, 300, 301, 302, 303, 304, 306, 307})
        text += std::to_string(n) + "\t[" + std::to_string(n) + "]\n";
    // The " $$" is where the argument lands: message 48 given a quote is shown as "[48 ']", and
    // message 211 given an empty name as "[211 ]". A number moved between the two lists changes
    // the texts that the tests expect.
    for (int n : {48, 49, 207, 211, 212, 214, 216, 292, 299})
        text += std::to_string(n) + "\t[" + std::to_string(n) + " $$]\n";
    text += "305\t[305$$]\n";
    const std::string path = inst.file("frmwrk_msg.TEST");
    write_file(path, text);
    framework_err_msg::internal_msg_erreur::init_gest_message_generique(path);
}

// What f holds before the definition: a cancel leaves it so.
fm::formalism untouched() {
    // The identifier is a value that none of the scripted answers gives, so a record half filled
    // before a cancel compares unequal to a fresh untouched().
    fm::formalism f;
    f.id = to_vstring("UNTOUCHED");
    return f;
}

// The user's answer to one dialogue window: button 1 accepts with the text
// (the typed line, or the chosen entry's text), button 2 cancels.
struct answer {
    int button;
    std::string text;
};
// Serves for menus as well as for typed lines: a menu entry is chosen by sending its text with
// button 1, as in typed("[218]").
answer typed(std::string text) {
    return {1, std::move(text)};
}
// With an empty text, define sends nothing after the last comma of the RD frame, not even a length
// of zero.
const answer accepted{1, ""};
const answer cancelled{2, ""};
// Copies accepted, so it must stay below it: objects of one source file are initialised in the
// order of their definitions.
const answer seen = accepted;  // the error window's one button

// A counted text of a command ("7:no help") from p on; p moves past it.
std::string counted(const std::string& command, std::size_t& p) {
    // The length is read first and the text is cut by it, not by a search for the next comma or
    // parenthesis. A text such as "[49 HOME)x]" therefore comes out whole.
    const std::size_t colon = command.find(':', p);
    const std::size_t n = std::stoul(command.substr(p, colon - p));
    std::string text = command.substr(colon + 1, n);
    // Steps over the colon, the n characters and the one separator after them. In "7:no
    // help,5:[133]" read from 0, the colon is at 1, so p becomes 1 + 1 + 7 + 1 = 10, where
    // "5:[133]" begins.
    p = colon + 1 + n + 1;
    return text;
}

// What the editor was shown: each window's message, and for a window with
// entries its entries after " | ".
std::vector<std::string> windows_of(const std::vector<std::string>& transcript) {
    // The result keeps the order in which the windows were created, which is what lets a test
    // compare the whole sequence of questions and errors at once.
    std::vector<std::string> out;
    for (const std::string& c : transcript) {
        if (c.rfind("CE(", 0) == 0) {
            // Position 3 is just past "CE(". In a command such as "CE(10,1,3,5:[140],7:no
            // help,5:[133],2,1,)" three commas are skipped to reach the first counted text; the
            // third counted text is the message that is kept.
            std::size_t p = 3;
            for (int i = 0; i < 3; ++i) p = c.find(',', p) + 1;
            (void)counted(c, p);  // the window's name
            (void)counted(c, p);  // its help
            out.push_back(counted(c, p));
        } else if (c.rfind("DS(", 0) == 0 && !out.empty()) {
            // In "DS(1,5:[112])" the entry starts after the first comma. It is appended to the
            // latest window, so this relies on a window's entries coming after its creation and
            // before the next window's; an entry with no window before it is passed over.
            std::size_t p = c.find(',') + 1;
            out.back() += " | " + counted(c, p);
        }
    }
    return out;
}

// Runs get_a_formalism (v) in a front end whose editor answers each window
// in turn; verify sees what it answered and the record, in the front end's
// process (with its trace file).  The windows the editor was shown.
std::vector<std::string> define(const installation& inst, const version_descriptor& v,
                                const std::vector<answer>& answers,
                                const std::function<void(bool, const fm::formalism&)>& verify) {
    // The body runs on the front end's side of the connection while this process plays the editor
    // below. The catalogue is loaded there, before the first question, because the messages are
    // looked up in that process.
    scripted_editor::engine_on_loopback engine(inst, [&] {
        load_definition_catalogue(inst);
        // The entry and exit lines that the verify callbacks look for belong to this category, so
        // it is enabled before get_a_formalism is called.
        utilitaires_traces::enable_trace(
            utilitaires_traces::categorie_de_traces::U_FORMALISM_MANAGEMENT);
        // The record starts from the untouched value, so that verify can tell a cancel that
        // changed nothing from one that left part of an answer behind.
        fm::formalism f = untouched();
        const bool was_cancelled = fm::get_a_formalism(v, f);
        verify(was_cancelled, f);
    });
    scripted_editor::editor editor(engine.take_editor());
    // Index of the next answer to give. It advances once for each window activated, so the n-th
    // answer goes to the n-th window whatever its identifier.
    std::size_t next = 0;
    for (std::string c; editor.next(c, 10000);) {
        // Of all the commands received, an "AD(" is the one to answer; the others, such as "CE("
        // and "DS(", are left to the transcript that windows_of reads at the end.
        if (c.rfind("AD(", 0) != 0) continue;
        // Reports the unexpected window first, then leaves the loop, since an EXPECT does not stop
        // the function and answers[next] would read past the end of the vector.
        EXPECT_LT(next, answers.size()) << "a window more than answered: " << c;
        if (next == answers.size()) break;
        // Drops the three characters of "AD(" and the closing parenthesis: "AD(12)" has 6
        // characters, so 2 are taken from position 3, which gives "12".
        const std::string id = c.substr(3, c.size() - 4);
        const answer& a = answers[next++];
        // The text travels with its length in front, in the form that counted reads: "OBU-Net"
        // becomes "7:OBU-Net", and the whole reply to window 1 is "RD(1,1,1,7:OBU-Net)".
        const std::string text = a.text.empty() ? "" : std::to_string(a.text.size()) + ":" + a.text;
        editor.send(std::vector<std::string>{
            "DP()", "RD(" + id + "," + std::to_string(a.button) + ",1," + text + ")", "FP()"});
    }
    EXPECT_TRUE(engine.finish());
    // Together with the check inside the loop this requires exactly as many windows as answers. A
    // definition that ends early would otherwise pass with its last answers unused.
    EXPECT_EQ(next, answers.size()) << "answers left";
    return windows_of(editor.transcript());
}

// The record that every accepted definition of these tests starts from: the name "OBU-Net" also
// gives the reference file "OBU-Net.ref", placed relative to the formalism root. The verifier's
// fields keep their defaults, as when an empty verifier is typed.
fm::formalism expected_record(bool hierarchic, const version_descriptor& v) {
    fm::formalism f;
    f.id = to_vstring("OBU-Net");
    f.hierarchic = hierarchic;
    f.version = v;
    f.ref_file = to_vstring("OBU-Net.ref");
    f.ref_file_basis = ref_file_position_basis::ROOT_FORMALISM_DIR;
    return f;
}

// Works on its own copy of f, so one base record can serve several expectations. The executable's
// basis is fixed to the tools root, while the basis of the parameters varies with the form of the
// entry and is passed in.
fm::formalism with_verifier(fm::formalism f, std::string exec, comm_behaviour_type behaviour,
                            std::string params, ref_file_position_basis params_basis) {
    f.has_verificator = true;
    f.verificator_exec = to_vstring(exec);
    f.verificator_behaviour = behaviour;
    f.verificator_params = to_vstring(params);
    f.verificator_exec_basis = ref_file_position_basis::ROOT_TOOL_DIR;
    f.verificator_params_basis = params_basis;
    return f;
}

// Written in the form windows_of gives: the message 290, then its five entries. In these tests
// [291] yields ABSOLUTE, and each 292 entry names a designator that stands for one of the other
// bases.
const std::string basis_menu =
    "[290] | [291] | [292 ZT_TOOLS_ROOT] | [292 ZT_FORMALISM_ROOT] | [292 ZT_ADMIN_DIR] | [292 "
    "ZT_EXECUTABLE_ROOT]";
// The entry [218] gives COMM_STD_OUT and [219] gives COMM_NAMMED_PIPE; these texts are also what
// the answers send back to choose them.
const std::string behaviour_menu = "[215] | [218] | [219]";

// GoogleTest builds a new fixture for each test, so each one has its own installation directory
// and no catalogue or trace file is shared between tests.
class FormalismDefinition : public ::testing::Test {
  protected:
    installation inst;
};

// Every refusal of a name and of a parameters entry, then a definition to
// its end: the version asked for a kit of 0.0.0, the verifier under the
// tools root, its parameters relative to the basis chosen in the menu.
TEST_F(FormalismDefinition, RefusedAnswersAreAskedAgainUntilTheRecordIsMade) {
    // A refused name or verifier path takes two windows, the question and its error. A refused
    // parameters entry takes three, because message 217 follows the error, hence the two seen
    // after each of those. Leaving one out would shift all the answers after it.
    const std::vector<answer> answers{typed(""),
                                      seen,
                                      typed("zentoria"),
                                      seen,
                                      typed("ZenToRia"),
                                      seen,
                                      typed("Admin"),
                                      seen,
                                      typed("O'Net"),
                                      seen,
                                      typed("a/b"),
                                      seen,
                                      typed("OBU\x01"),
                                      seen,
                                      typed("OBU-Net"),
                                      accepted,  // hierarchical
                                      typed("1.2.3"),
                                      typed("bin/ch'eck"),
                                      seen,
                                      typed("bin/\tcheck"),
                                      seen,
                                      typed("bin/check"),
                                      typed("[218]"),
                                      typed("$(HOME)x"),
                                      seen,
                                      seen,
                                      typed("it's"),
                                      seen,
                                      seen,
                                      typed("$(ZT_TOOLS_ROOT]params"),
                                      seen,
                                      seen,
                                      typed("$(ZT_TOOLS_ROOT)"),
                                      seen,
                                      seen,
                                      typed("$(ZT_TOOLS_ROOT)/etc/params"),
                                      seen,
                                      seen,
                                      typed("check.par"),
                                      typed("[292 ZT_FORMALISM_ROOT]")};
    // The empty version is what makes the definition ask for one (window 213); the answer "1.2.3"
    // becomes {1, 2, 3} in the record.
    const std::vector<std::string> windows = define(
        inst, version_number_management::empty_version, answers,
        [&](bool was_cancelled, const fm::formalism& f) {
            EXPECT_FALSE(was_cancelled);
            // The verifier typed as "bin/check" is recorded below a directory named after the
            // formalism, "V_OBU-Net/bin/check", while the parameters keep the typed "check.par"
            // and take their basis from the menu.
            EXPECT_EQ(f, with_verifier(expected_record(true, {1, 2, 3}), "V_OBU-Net/bin/check",
                                       comm_behaviour_type::COMM_STD_OUT, "check.par",
                                       ref_file_position_basis::ROOT_FORMALISM_DIR));
            const std::string trace = trace_of("Orvel_proxy");
            EXPECT_EQ(count_of(trace, "--> GET_A_FORMALISM (F)"), 1);
            EXPECT_EQ(count_of(trace, "<-- GET_A_FORMALISM\n"), 1);
            EXPECT_TRUE(contains(trace,
                                 "--> MANAGE_SPECIAL_FORMALISM_STRING ($(HOME)x, FALSE, "
                                 "COMPUTED_POS, COMPUTED_STRING, IS_OK\n"))
                << trace;
            // One exit per parameters entry, refused or not: the five refused ones and "check.par"
            // make six.
            EXPECT_EQ(count_of(trace, "<-- MANAGE_SPECIAL_FORMALISM_STRING"), 6) << trace;
        });
    // Message 49 repeats what follows "$(", so "$(HOME)x" is shown as "HOME)x". A known designator
    // is refused too when it is closed by "]", when nothing follows it, or when a "/" comes right
    // after it. The TAB of the verifier's path is shown as "^I".
    const std::vector<std::string> expected{"[210]",
                                            "[211 ]",
                                            "[210]",
                                            "[211 zentoria]",
                                            "[210]",
                                            "[211 ZenToRia]",
                                            "[210]",
                                            "[211 Admin]",
                                            "[210]",
                                            "[211 O'Net]",
                                            "[210]",
                                            "[211 a/b]",
                                            "[210]",
                                            "[211 OBU\x01]",
                                            "[210]",
                                            "[212 OBU-Net]",
                                            "[213]",
                                            "[214 OBU-Net]",
                                            "[48 ']",
                                            "[214 OBU-Net]",
                                            "[48 ^I]",
                                            "[214 OBU-Net]",
                                            behaviour_menu,
                                            "[216 OBU-Net]",
                                            "[49 HOME)x]",
                                            "[217]",
                                            "[216 OBU-Net]",
                                            "[48 ']",
                                            "[217]",
                                            "[216 OBU-Net]",
                                            "[49 ZT_TOOLS_ROOT]params]",
                                            "[217]",
                                            "[216 OBU-Net]",
                                            "[49 ZT_TOOLS_ROOT)]",
                                            "[217]",
                                            "[216 OBU-Net]",
                                            "[49 ZT_TOOLS_ROOT)/etc/params]",
                                            "[217]",
                                            "[216 OBU-Net]",
                                            basis_menu};
    // The whole list is compared, so a missing, added or reordered window fails the test even when
    // the final record is right.
    EXPECT_EQ(windows, expected);
}

// The paths each form of a parameters entry gives, and what is asked: a
// kit's own version is taken as it is, a declined hierarchy question is no
// cancel, an empty verifier asks nothing more.
TEST_F(FormalismDefinition, EachFormOfAnAnswerGivesItsRecord) {
    // Being a non-empty version it is used as given, which is why window 213 appears in none of
    // the lists below.
    const version_descriptor kit{2, 1, 0};
    const fm::formalism flat = expected_record(false, kit);
    // The parameters and their basis are placeholders here; the lambda below sets both again
    // before anything is compared.
    const fm::formalism with_check = with_verifier(expected_record(false, kit), "V_OBU-Net/check",
                                                   comm_behaviour_type::COMM_NAMMED_PIPE, "", {});
    const auto params = [&](std::string text, ref_file_position_basis b) {
        return with_verifier(with_check, "V_OBU-Net/check", comm_behaviour_type::COMM_NAMMED_PIPE,
                             std::move(text), b);
    };
    // The windows up to the parameters question. Window 213 is absent, and the basis menu is added
    // only by the cases where a relative path is typed.
    const std::vector<std::string> asked_to_params{"[210]", "[212 OBU-Net]", "[214 OBU-Net]",
                                                   behaviour_menu, "[216 OBU-Net]"};
    const auto plus = [](std::vector<std::string> v, const std::vector<std::string>& more) {
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    // The common start of the answers: the name, button 2 to decline the hierarchy, the verifier
    // and the named pipe. What a case passes in answers the parameters question and, where there
    // is one, the menu after it.
    const auto to_params = [](std::vector<answer> more) {
        std::vector<answer> a{typed("OBU-Net"), cancelled, typed("check"), typed("[219]")};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    struct form {
        std::string what;
        std::vector<answer> answers;
        fm::formalism expected;
        std::vector<std::string> windows;
    };
    // The basis comes from the entry's own form where it can: a designator names it, and an
    // absolute or empty path is ABSOLUTE without a menu. A relative path opens the menu, where
    // both the first entry and a cancel give ABSOLUTE; that cancel does not end the definition.
    const form cases[] = {
        {"no verifier",
         {typed("OBU-Net"), cancelled, typed("")},
         flat,
         {"[210]", "[212 OBU-Net]", "[214 OBU-Net]"}},
        {"parameters under a designator", to_params({typed("$(ZT_TOOLS_ROOT)params")}),
         params("params", ref_file_position_basis::ROOT_TOOL_DIR), asked_to_params},
        {"parameters under each other designator", to_params({typed("$(ZT_EXECUTABLE_ROOT)p/q")}),
         params("p/q", ref_file_position_basis::ZT_EXEC_DIR), asked_to_params},
        {"absolute parameters, no menu", to_params({typed("/etc/check.par")}),
         params("/etc/check.par", ref_file_position_basis::ABSOLUTE), asked_to_params},
        {"no parameters", to_params({typed("")}), params("", ref_file_position_basis::ABSOLUTE),
         asked_to_params},
        {"a relative path, the menu's first entry", to_params({typed("check.par"), typed("[291]")}),
         params("check.par", ref_file_position_basis::ABSOLUTE),
         plus(asked_to_params, {basis_menu})},
        {"a relative path, the menu cancelled", to_params({typed("check.par"), cancelled}),
         params("check.par", ref_file_position_basis::ABSOLUTE),
         plus(asked_to_params, {basis_menu})},
        {"a relative path under the admin directory",
         to_params({typed("check.par"), typed("[292 ZT_ADMIN_DIR]")}),
         params("check.par", ref_file_position_basis::ZT_ADM_DATA_DIR),
         plus(asked_to_params, {basis_menu})},
    };
    // Each case starts a front end of its own through define, so no state of the process passes
    // from one form to the next.
    for (const form& c : cases) {
        const std::vector<std::string> windows =
            define(inst, kit, c.answers, [&](bool was_cancelled, const fm::formalism& f) {
                EXPECT_FALSE(was_cancelled) << c.what;
                EXPECT_EQ(f, c.expected) << c.what;
            });
        EXPECT_EQ(windows, c.windows) << c.what;
    }
}

// A cancel at any question ends the definition: true, f unchanged, no exit
// trace.  Cancelling the behaviour's choice, which chooses no way for the
// verifier to talk, cancels too.
TEST_F(FormalismDefinition, ACancelLeavesTheRecordUnchanged) {
    // The cancels fall in turn on the name, the version, the verifier, the behaviour, the
    // parameters and the parameters asked a second time. The hierarchy question is left out
    // because button 2 there means "no" and the definition goes on.
    const std::vector<std::vector<answer>> cases{
        {cancelled},
        {typed("OBU-Net"), accepted, cancelled},
        {typed("OBU-Net"), accepted, typed("2.0"), cancelled},
        {typed("OBU-Net"), accepted, typed("2.0"), typed("check"), cancelled},
        {typed("OBU-Net"), accepted, typed("2.0"), typed("check"), typed("[218]"), cancelled},
        {typed("OBU-Net"), accepted, typed("2.0"), typed("check"), typed("[218]"),
         typed("$(HOME)x"), seen, seen, cancelled},
    };
    for (const std::vector<answer>& answers : cases) {
        (void)define(inst, version_number_management::empty_version, answers,
                     [&](bool was_cancelled, const fm::formalism& f) {
                         // The number of answers identifies the case in a failure message, since
                         // the six cases have 1, 3, 4, 5, 6 and 9 answers.
                         EXPECT_TRUE(was_cancelled) << answers.size();
                         EXPECT_EQ(f, untouched()) << answers.size();
                         const std::string trace = trace_of("Orvel_proxy");
                         EXPECT_TRUE(contains(trace, "--> GET_A_FORMALISM (F)"));
                         EXPECT_FALSE(contains(trace, "<-- GET_A_FORMALISM\n"));
                     });
    }
}

// Before the registry is initialised nothing is asked.
TEST_F(FormalismDefinition, NothingIsAskedBeforeTheRegistryIsInitialised) {
    scripted_editor::engine_on_loopback engine(inst, [&] {
        // The front end starts with the registry initialised, as define relies on, so it has to be
        // terminated here to reach the refusal.
        fm::term_formalism_management();
        fm::formalism f = untouched();
        EXPECT_THROW((void)fm::get_a_formalism({1, 0, 0}, f),
                     fm::FORMALISM_MANAGEMENT_NOT_INITIALIZED);
        EXPECT_EQ(f, untouched());
        EXPECT_FALSE(contains(trace_of("Orvel_proxy"), "GET_A_FORMALISM"));
    });
    scripted_editor::editor editor(engine.take_editor());
    // The editor still has to serve the connection until it closes; the empty transcript
    // afterwards shows that not one command was sent, so no window was opened.
    editor.run_to_end(3000);
    EXPECT_TRUE(engine.finish());
    EXPECT_TRUE(editor.transcript().empty());
}

// Standalone, the same questions are text boxes on standard output answered
// on standard input, a line per window.
TEST_F(FormalismDefinition, AnsweredOnStandardInputStandalone) {
    // Runs in a child because the standard input and output of the process are replaced, which
    // must not touch the test runner's own.
    IN_CHILD_OK(inst.root(), [&] {
        // Fourteen lines for fourteen windows. The empty lines after the empty name and "Admin"
        // dismiss one error each, and the two after "$(HOME)x" dismiss messages 49 and 217. The
        // digits choose by position: 1 is hierarchical, 1 the first behaviour, 3 the third basis,
        // ZT_FORMALISM_ROOT.
        standalone_with_input(
            "\n\nAdmin\n\nOBU-Net\n1\n1.2.3\nbin/check\n1\n$(HOME)x\n\n\ncheck.par\n3\n",
            inst.file("stdout"));
        load_definition_catalogue(inst);
        fm::formalism f = untouched();
        EXPECT_FALSE(fm::get_a_formalism(version_number_management::empty_version, f));
        EXPECT_EQ(f, with_verifier(expected_record(true, {1, 2, 3}), "V_OBU-Net/bin/check",
                                   comm_behaviour_type::COMM_STD_OUT, "check.par",
                                   ref_file_position_basis::ROOT_FORMALISM_DIR));
        std::vector<std::string> shown;
        for (const std::string& l : lines_of(read_file(inst.file("stdout"))))
            if (l.rfind("| [", 0) == 0) {
                // Keeps the message up to its first "]": in "| [210]" that bracket is at 6, so 5
                // characters are taken from position 2, "[210]". Below, stoi reads the number and
                // stops at the first character that is not a digit.
                const std::string m = l.substr(2, l.find(']') - 1);
                // Without the texts that tell how to answer (294 to 307).
                const int n = std::stoi(m.substr(1));
                if (n < 294 || n > 307) shown.push_back(m);
            }
        EXPECT_EQ(shown, (std::vector<std::string>{
                             "[210]", "[211 ]", "[210]", "[211 Admin]", "[210]", "[212 OBU-Net]",
                             "[213]", "[214 OBU-Net]", "[215]", "[216 OBU-Net]", "[49 HOME)x]",
                             "[217]", "[216 OBU-Net]", "[290]"}))
            << read_file(inst.file("stdout"));
    });
}

}  // namespace
}  // namespace formalism_definition_test
