// Dialogue windows: the record, its entries and ids; the description the
// editor receives for each kind, in full; a tool's long description sent
// as a file; a tool on standard output refused; and the editor's answers,
// scripted by a fake editor in a forked process on a socketpair.  Every case
// runs in a forked child of its own in a private installation.
#include "environment/utilitaires_dialogue.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "context/contexte_global.hpp"
#include "environment/interface_environnement.hpp"
#include "environment/tests/dialogue_test_support.hpp"

namespace utilitaires_dialogue_test {

namespace {

using namespace dialogue_test_support;
using namespace utilitaires_dialogue;

// record() names the file in which the fake editor or the session server notes the frames it
// received; tests get them back through frames_seen once the exchange is over.
class UtilitairesDialogue : public ::testing::Test {
  protected:
    installation inst;
    std::string record() const { return inst.file("editor_record"); }
};

// A dialogue of that kind, category, name, message and entries.
dialogue make(type_dialogue kind, categorie_fenetre category, const std::string& name,
              const std::string& message, const std::vector<std::string>& entries) {
    dialogue d = creer_dialogue(kind, category, "no help");
    // An empty name would be refused by nommer_dialogue, so it is skipped and the dialogue keeps
    // "no name". The message has no such rule and is set even when empty.
    if (!name.empty()) (void)nommer_dialogue(d, name);
    (void)affecte_message(d, message);
    for (const std::string& e : entries) (void)affecter_entree(d, e);
    return d;
}

// ---- the record ---------------------------------------------------------------------------

TEST_F(UtilitairesDialogue, ANewDialogueHasItsDefaultsAndTheNextId) {
    IN_CHILD_OK(inst.root(), [&] {
        start("Tool", interface_environnement::classe_executable::TOOL, {"-s"}, true);
        dialogue d = creer_dialogue(type_dialogue::UNE_SELECTION_PARMI_N,
                                    categorie_fenetre::WARNING, "aide");
        EXPECT_EQ(get_id_dialogue(d), 1);
        EXPECT_EQ(get_nom_dialogue(d), "no name");
        EXPECT_EQ(zt_strings::view(d->message), "no message");
        EXPECT_EQ(zt_strings::view(d->aide), "aide");
        EXPECT_EQ(get_nb_entrees(d), 0);
        EXPECT_EQ(get_nb_choix(d), 0);
        EXPECT_EQ(get_type_dialogue(d), type_dialogue::UNE_SELECTION_PARMI_N);
        // Asking for the global id uses it up: the call returns 2, the number after d's, and the
        // next dialogue gets 3. A call made just to look would leave a gap in the ids.
        EXPECT_EQ(get_global_dialogue_id(), 2);
        dialogue e =
            creer_dialogue(type_dialogue::MESSAGE_NON_BLOQUANT, categorie_fenetre::NORMAL, "");
        EXPECT_EQ(get_id_dialogue(e), 3);
        EXPECT_TRUE(is_created(e));
        // detruire_dialogue returns the handle to store in place of the old one, which is_created
        // then finds empty. It accepts no_dialogue and gives it back, whereas the operations tried
        // with it in the next test refuse it.
        d = detruire_dialogue(d);
        e = detruire_dialogue(e);
        EXPECT_FALSE(is_created(d));
        EXPECT_EQ(detruire_dialogue(no_dialogue), no_dialogue);
    });
}

// The refusals, each with its trace under INTERNAL_ERROR.
TEST_F(UtilitairesDialogue, MisusesAreRefusedWithTheirTraces) {
    IN_CHILD_OK(inst.root(), [&] {
        start("Tool", interface_environnement::classe_executable::TOOL, {"-s"}, true);
        // mono already holds its one text and select already holds "A", so one more entry breaks
        // the rule of each; multi shows that the same text twice is no misuse for several lines.
        dialogue mono =
            make(type_dialogue::SAISIE_TEXTE_MONO, categorie_fenetre::NORMAL, "", "", {"default"});
        dialogue select =
            make(type_dialogue::UNE_SELECTION_PARMI_N, categorie_fenetre::NORMAL, "", "", {"A"});
        dialogue multi =
            make(type_dialogue::SAISIE_TEXTE_MULTI, categorie_fenetre::NORMAL, "", "", {"A", "A"});
        dialogue message =
            make(type_dialogue::MESSAGE_BLOQUANT_1_BOUTONS, categorie_fenetre::NORMAL, "", "", {});
        dialogue interactive =
            make(type_dialogue::INTERACTIVE, categorie_fenetre::NORMAL, "", "", {});
        std::string buffer(10, 'x');
        // The calls capture the handles by reference and run in the loop below, so the dialogues
        // must live until then and are destroyed after the last check.
        const struct {
            std::function<void()> call;
            std::string trace;
        } cases[] = {
            {[&] { (void)affecter_entree(mono, "second"); },
             "AFFECTER_ENTREE : SAISIE_TEXTE_MONO only accept one entry"},
            {[&] { (void)affecter_entree(select, "A"); }, "AFFECTER_ENTREE : Entry already exists"},
            {[&] { (void)affecter_entree(message, "x"); },
             "AFFECTER_ENTREE : Dialog not created or having the wrong type"},
            {[&] { (void)affecter_entree(interactive, "x"); },
             "AFFECTER_ENTREE : Dialog not created or having the wrong type"},
            {[&] { (void)nommer_dialogue(select, ""); }, "NOMMER_DIALOGUE : no dialog name"},
            {[&] { (void)nommer_dialogue(no_dialogue, "n"); },
             "NOMMER_DIALOGUE : Dialog not created"},
            {[&] { (void)affecte_message(no_dialogue, "m"); },
             "AFFECTE_MESSAGE : Dialog not created"},
            {[&] { (void)get_type_dialogue(no_dialogue); },
             "GET_TYPE_DIALOGUE : Dialog not created."},
            {[&] { (void)get_id_dialogue(no_dialogue); }, "GET_ID_DIALOGUE : Dialog not created."},
            {[&] { (void)get_nom_dialogue(no_dialogue); },
             "GET_NOM_DIALOGUE : Dialog not created."},
            {[&] { (void)get_nb_entrees(message); },
             "GET_NB_ENTREES : Dialog not created or having the wrong type"},
            {[&] { (void)get_nb_choix(no_dialogue); }, "GET_NB_CHOIX : Dialog not created"},
            {[&] { (void)annulation_demandee(no_dialogue); },
             "ANNULATION_DEMANDEE : Dialog not created"},
            {[&] { (void)get_nieme_choix(select, 1); },
             "GET_NIEME_CHOIX : Dialog not created or choice numer is too big"},
            {[&] { cree_fenetre_dialogue(no_dialogue); },
             "CREE_FENETRE_DIALOGUE : Dialog not created"},
            {[&] { detruit_fenetre_dialogue(no_dialogue); },
             "DETRUIT_FENETRE_DIALOGUE : Dialog not created"},
            {[&] { put_dialogue(message, "t", categorie_fenetre::NORMAL, false); },
             "PUT_DIALOGUE : Dialog not created or not interactive"},
            {[&] { (void)get_dialogue(select, buffer, false); },
             "GET_DIALOGUE : Dialog not created or not interactive"},
            {[&] { fermer_dialogue(select); },
             "FERMER_DIALOGUE : Dialog not created or having the wrong type"},
        };
        for (const auto& c : cases) {
            // The trace grows from case to case, so only what this call added is compared. The
            // equality also demands that a refusal leave exactly one line.
            const std::string before = trace_of("Tool");
            EXPECT_THROW(c.call(), PB_DIALOGUE) << c.trace;
            EXPECT_EQ(added_since(before, trace_of("Tool")), c.trace + "\n");
        }
        // Accepted twice, and counted twice, only for several lines of text.
        EXPECT_EQ(get_nb_entrees(multi), 2);
        // The refused second "A" was not added to select. An item's number is the first position
        // of its text, counted from 1, so "A", held twice by multi, gives 1; 0 means absent, and
        // "A " with a trailing blank is a different text from "A".
        EXPECT_EQ(get_nb_entrees(select), 1);
        EXPECT_EQ(get_numero_item(multi, "A"), 1);
        EXPECT_EQ(get_numero_item(multi, "B"), 0);
        EXPECT_EQ(get_numero_item(select, "A "), 0);
        // Texts over 350 characters.
        EXPECT_THROW((void)affecte_message(select, std::string(351, 'm')),
                     zt_strings::STRING_TOO_LONG);
        // Message, entry and help share the bound of 350: one character more fails with
        // STRING_TOO_LONG, not with the PB_DIALOGUE of the misuses above.
        EXPECT_THROW((void)affecter_entree(multi, std::string(351, 'e')),
                     zt_strings::STRING_TOO_LONG);
        EXPECT_THROW((void)creer_dialogue(type_dialogue::INTERACTIVE, categorie_fenetre::NORMAL,
                                          std::string(351, 'h')),
                     zt_strings::STRING_TOO_LONG);
        // The loop goes over the addresses of the handles, so that each variable receives what
        // detruire_dialogue returns instead of keeping a destroyed dialogue.
        for (dialogue* d : {&mono, &select, &multi, &message, &interactive})
            *d = detruire_dialogue(*d);
    });
}

// These are conversions without any dialogue or channel, so the case needs no installation and
// runs in the test process itself.
TEST(UtilitairesDialogueIds, ImagesOfIds) {
    EXPECT_EQ(dial_gid_to_string(0), "0");
    EXPECT_EQ(dial_gid_to_string(42), "42");
    EXPECT_EQ(string_to_dial_gid(" 42 "), 42);
    // Blanks around a number are dropped, but one inside it is refused, as are a negative number,
    // a letter and the empty text. Zero is still a valid id, so the range starts there in both
    // directions.
    for (const char* bad : {"-1", "x", "", "4 2"})
        EXPECT_THROW((void)string_to_dial_gid(bad), predefined::CONSTRAINT_ERROR) << bad;
    EXPECT_THROW((void)dial_gid_to_string(-1), predefined::CONSTRAINT_ERROR);
}

// ---- the description of each kind --------------------------------------------------------

struct described {
    type_dialogue kind;
    categorie_fenetre category;
    std::vector<std::string> entries;
    std::vector<std::string> frames;  // what the editor receives; the id is 1
};

// A description opens with DC() and closes with FF(). The entries of a selection or of several
// lines follow CE as one DS each, in their order and with duplicates repeated; the default of a
// single text line travels inside CE itself.
TEST_F(UtilitairesDialogue, EachKindIsDescribedByItsOwnSequence) {
    const std::string ce = "CE(1,";
    const std::string texts = "5:Titre,7:no help,4:Body,";
    // After the id come 1, 2 or 3 for the category NORMAL, WARNING or ERREUR, except that
    // INTERACTIVE gives 4 whatever its category. Then comes 1 for a window that asks nothing, 2
    // for one button and 3 for the remaining kinds. Each text is preceded by its length, as in
    // 5:Titre.
    const described cases[] = {
        {type_dialogue::MESSAGE_NON_BLOQUANT,
         categorie_fenetre::NORMAL,
         {},
         {"DC()", ce + "1,1," + texts + "2,2,)", "FF()"}},
        {type_dialogue::MESSAGE_BLOQUANT_1_BOUTONS,
         categorie_fenetre::WARNING,
         {},
         {"DC()", ce + "2,2," + texts + "2,2,)", "FF()"}},
        {type_dialogue::MESSAGE_BLOQUANT_2_BOUTONS,
         categorie_fenetre::ERREUR,
         {},
         {"DC()", ce + "3,3," + texts + "2,2,)", "FF()"}},
        {type_dialogue::UNE_SELECTION_PARMI_N,
         categorie_fenetre::WARNING,
         {"A", "Bb"},
         {"DC()", ce + "2,3," + texts + "2,1,)", "DS(1,1:A)", "DS(1,2:Bb)", "FF()"}},
        {type_dialogue::M_SELECTIONS_PARMI_N,
         categorie_fenetre::NORMAL,
         {"A"},
         {"DC()", ce + "1,3," + texts + "2,5,)", "DS(1,1:A)", "FF()"}},
        {type_dialogue::SAISIE_TEXTE_MONO,
         categorie_fenetre::NORMAL,
         {"0.0.1"},
         {"DC()", ce + "1,3," + texts + "1,2,5:0.0.1)", "FF()"}},
        {type_dialogue::SAISIE_TEXTE_MULTI,
         categorie_fenetre::NORMAL,
         {"l1", "l1"},
         {"DC()", ce + "1,3," + texts + "1,1,)", "DS(1,2:l1)", "DS(1,2:l1)", "FF()"}},
        {type_dialogue::INTERACTIVE,
         categorie_fenetre::ERREUR,
         {},
         {"DC()", ce + "4,1," + texts + "1,1,)", "FF()"}},
    };
    for (const described& c : cases) {
        IN_CHILD_OK(inst.root(), [&] {
            const int editor = front_end_with_editor();
            dialogue d = make(c.kind, c.category, "Titre", "Body", c.entries);
            cree_fenetre_dialogue(d);
            // Draining takes the frames away from the editor's end, so the second drain sees just
            // the DG(1) of the destruction. The window is described but never activated, so no
            // answer is needed.
            EXPECT_EQ(drain_frames(editor), c.frames);
            d = detruire_dialogue(d);
            EXPECT_EQ(drain_frames(editor), std::vector<std::string>{"DG(1)"});
        }) << image(c.kind);
    }
}

// A text entry must have its one default text when it is described.
TEST_F(UtilitairesDialogue, ATextEntryWithoutItsDefaultIsNotDescribed) {
    IN_CHILD_OK(inst.root(), [&] {
        const int editor = front_end_with_editor();
        dialogue d =
            make(type_dialogue::SAISIE_TEXTE_MONO, categorie_fenetre::NORMAL, "T", "M", {});
        EXPECT_THROW(cree_fenetre_dialogue(d), PB_DIALOGUE);
        EXPECT_TRUE(contains(trace_of("Orvel_proxy"), "CREE_FENETRE_DIALOGUE : Panic #1"));
        // The default is checked before the first frame leaves: not even DC() is sent, and the
        // editor is not left with a description half open. The drain comes before
        // detruire_dialogue, so that a frame of the destruction could not blur the check.
        EXPECT_TRUE(drain_frames(editor).empty());
        d = detruire_dialogue(d);
    });
}

// Standalone, describing, destroying, hiding and talking send nothing.
TEST_F(UtilitairesDialogue, StandaloneNothingIsSent) {
    IN_CHILD_OK(inst.root(), [&] {
        const std::string out = inst.file("stdout");
        standalone_with_input("", out);
        dialogue d = make(type_dialogue::INTERACTIVE, categorie_fenetre::NORMAL, "T", "M", {});
        cree_fenetre_dialogue(d);
        put_dialogue(d, "hello", categorie_fenetre::NORMAL, true);
        std::string buffer(5, 'x');
        // The wait flag is true, yet the call returns with length 0 and the five characters of the
        // buffer turned into blanks: standalone there is nobody to wait for.
        EXPECT_EQ(get_dialogue(d, buffer, true), 0);
        EXPECT_EQ(buffer, "     ");
        fermer_dialogue(d);
        d = detruire_dialogue(d);
        EXPECT_EQ(read_file(out), "");
    });
}

// ---- a tool's description -------------------------------------------------------------------

// A tool on named pipes whose description holds more than four commands
// sends one SEND_DOLV_FILE naming the file of those commands; a shorter
// one is sent as it is.  A link planted under the file's name is replaced,
// not written through.
TEST_F(UtilitairesDialogue, AToolSendsALongDescriptionAsAFile) {
    IN_CHILD_OK(inst.root(), [&] {
        // The name holds the process id, so it is computed inside the child; the parent's id would
        // name another file. The link has to be in place before the tool describes its first
        // dialogue.
        const std::string file = inst.tmp() + "/DOLV_dialog." + std::to_string(::getpid());
        const std::string victim = inst.file("victim");
        write_file(victim, "keep\n");
        ASSERT_EQ(::symlink(victim.c_str(), file.c_str()), 0);
        const pid_t session = tool_on_pipes(inst, record(), {});
        // Two entries make DC, CE, DS, DS and FF, five commands and so a file; the one entry of
        // the next dialogue makes four, which is still sent directly.
        dialogue two = make(type_dialogue::UNE_SELECTION_PARMI_N, categorie_fenetre::NORMAL, "T",
                            "M", {"A", "B"});
        cree_fenetre_dialogue(two);
        dialogue one =
            make(type_dialogue::UNE_SELECTION_PARMI_N, categorie_fenetre::NORMAL, "T", "M", {"A"});
        cree_fenetre_dialogue(one);
        // The second dialogue is destroyed first, so DG(2) precedes DG(1) in the record. The
        // channel is reset after both, once nothing more is to be sent.
        one = detruire_dialogue(one);
        two = detruire_dialogue(two);
        interface_environnement::reset_canal_client_side();
        // The length before the path is computed because the path varies with the installation and
        // the process id. The CE and DS of dialogue 1 are absent from the frames: they are in the
        // file, one command per line.
        EXPECT_EQ(frames_seen(session, record()),
                  (std::vector<std::string>{
                      "SEND_DOLV_FILE(" + std::to_string(file.size()) + ":" + file + ",1)", "DC()",
                      "CE(2,1,3,1:T,7:no help,1:M,2,1,)", "DS(2,1:A)", "FF()", "DG(2)", "DG(1)"}));
        EXPECT_EQ(read_file(file),
                  "DC()\nCE(1,1,3,1:T,7:no help,1:M,2,1,)\nDS(1,1:A)\nDS(1,1:B)\nFF()\n");
        EXPECT_EQ(read_file(victim), "keep\n");
        struct stat st;
        // lstat looks at the name itself and does not follow a link. On Linux a link shows the
        // mode 0777, so 0600 also proves that a file has taken the link's place.
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "the user's alone";
    });
}

// A tool that writes its results on standard output: the first dialogue
// operation sends one warning (on that output), every one fails.
TEST_F(UtilitairesDialogue, AToolOnStandardOutputCannotShowDialogues) {
    IN_CHILD_OK(inst.root(), [&] {
        give_tool_its_formalism(inst.root());
        const std::string out = inst.file("stdout");
        keep_test_output_apart(out);
        start("Tool", interface_environnement::classe_executable::TOOL,
              {"-framwrk_on_fifo", "-std_out", "-end_env_p"});
        EXPECT_THROW((void)creer_dialogue(type_dialogue::MESSAGE_NON_BLOQUANT,
                                          categorie_fenetre::NORMAL, "h"),
                     types_predefinis::PANIQUE_A_BORD);
        // The handle is no_dialogue, which otherwise gives PB_DIALOGUE; PANIQUE_A_BORD shows that
        // the communication mode is checked before the handle.
        EXPECT_THROW(cree_fenetre_dialogue(no_dialogue), types_predefinis::PANIQUE_A_BORD);
        const std::string warning =
            "CREER_DIALOGUE: The UTILITAIRES_DIALOGUE unit cannot be operated if the tool uses "
            "COMM_STD_OUT "
            "communication mode.";
        // The file is compared after both refused calls and holds one frame, naming
        // CREER_DIALOGUE: the second call added nothing to the output.
        EXPECT_EQ(read_file(out), "MO(2," + std::to_string(warning.size()) + ":" + warning + ")\n");
        // The trace, unlike the output, gets a line for both calls, and it names the mode NONE
        // where the message says COMM_STD_OUT.
        EXPECT_EQ(count_of(trace_of("Tool"),
                           "The UTILITAIRES_DIALOGUE unit cannot be operated if the tool uses NONE "
                           "communication mode."),
                  2);
    });
}

// ---- the editor's answers -----------------------------------------------------------------------

// The front end with a fake editor that answers each AD with the next group.
struct scripted {
    int editor_end = -1;
    pid_t editor = -1;
};

// The groups are used up in order, one for each AD frame, so a test lists them in the order of its
// activations.
scripted with_editor(const std::string& record,
                     const std::vector<std::vector<std::string>>& answers) {
    scripted s;
    const int peer = front_end_with_editor();
    const int own = front_end_socket();
    // The editor is given the same end twice, to read and to write, since a socketpair carries
    // both directions.
    s.editor = start_fake_editor(peer, peer, record, answers, {own});
    s.editor_end = peer;
    return s;
}

// Shutting down the writing side tells the editor that no more frames come, even if another
// process holds a copy of the descriptor, and it bars the front end from sending. So it is called
// last, after the dialogues are destroyed, for their DG frames to be in the record.
std::vector<std::string> end_with(const scripted& s, const std::string& record) {
    ::shutdown(front_end_socket(), SHUT_WR);
    return frames_seen(s.editor, record);
}

// A cancelled dialogue can still hold choices and these are listed like any others, so the tests
// check annulation_demandee separately.
std::vector<std::string> choices(dialogue d) {
    std::vector<std::string> out;
    for (std::int32_t i = 1; i <= get_nb_choix(d); ++i) out.push_back(get_nieme_choix(d, i));
    return out;
}

TEST_F(UtilitairesDialogue, TwoButtonsAnsweredWithCancelAndThenAccept) {
    IN_CHILD_OK(inst.root(), [&] {
        // In RD(1,2,1,) the first number is the dialogue's id and the second the button, 2 for
        // cancel and 1 for accept; the text after the last comma is empty because a message has
        // nothing to choose.
        const scripted s =
            with_editor(record(), {{"DP()", "RD(1,2,1,)", "FP()"}, {"DP()", "RD(1,1,1,)", "FP()"}});
        dialogue d = make(type_dialogue::MESSAGE_BLOQUANT_2_BOUTONS, categorie_fenetre::NORMAL, "T",
                          "Sure?", {});
        cree_fenetre_dialogue(d);
        (void)activer_dialogue(d, false, true);
        EXPECT_TRUE(annulation_demandee(d));
        EXPECT_EQ(get_nb_choix(d), 0);
        (void)activer_dialogue(d, false, true);
        // The second answer clears the cancellation left by the first. One description serves both
        // activations, so two AD(1) follow a single FF() in the record.
        EXPECT_FALSE(annulation_demandee(d));
        d = detruire_dialogue(d);
        EXPECT_EQ(end_with(s, record()),
                  (std::vector<std::string>{"DC()", "CE(1,1,3,1:T,7:no help,5:Sure?,2,2,)", "FF()",
                                            "AD(1)", "AD(1)", "DG(1)"}));
    });
}

// Answers that are not what is awaited: the panic of the step, and the
// dialogue keeps what was stored so far.
struct panic_case {
    type_dialogue kind;
    std::vector<std::string> answer;  // the dialogue's id is 1
    // The numbers differ by kind as well as by step, so one number tells both which dialogue was
    // being read and where its answer went astray.
    int panic;
    std::vector<std::string> kept;
};

TEST_F(UtilitairesDialogue, UnexpectedAnswersPanicWithTheirNumber) {
    // A one-button message knows no cancel, so button 2 is panic 3. An answer for dialogue 2 or 9
    // is refused before its text is stored (8 and 18). In a multiple selection DE() must follow an
    // accepted line and FP() a cancelled one; the wrong one of the two gives 12 or 13, when A is
    // already held.
    const panic_case cases[] = {
        {type_dialogue::MESSAGE_BLOQUANT_1_BOUTONS, {"DP()", "RD(1,2,1,)", "FP()"}, 3, {}},
        {type_dialogue::MESSAGE_BLOQUANT_1_BOUTONS, {"DE()"}, 2, {}},
        {type_dialogue::MESSAGE_BLOQUANT_1_BOUTONS, {"DP()", "RD(1,1,1,)", "FE()"}, 4, {}},
        {type_dialogue::MESSAGE_BLOQUANT_2_BOUTONS, {"DP()", "RD(1,1,1,)", "DE()"}, 6, {}},
        {type_dialogue::UNE_SELECTION_PARMI_N, {"DP()", "RD(2,1,1,1:A)", "FP()"}, 8, {}},
        {type_dialogue::UNE_SELECTION_PARMI_N, {"DP()", "RD(1,1,1,1:A)", "DE()"}, 9, {"A"}},
        {type_dialogue::M_SELECTIONS_PARMI_N, {"DP()", "RD(1,1,1,1:A)", "FP()"}, 12, {"A"}},
        {type_dialogue::M_SELECTIONS_PARMI_N, {"DP()", "RD(1,2,1,1:A)", "DE()"}, 13, {"A"}},
        {type_dialogue::SAISIE_TEXTE_MONO, {"FP()"}, 14, {}},
        {type_dialogue::SAISIE_TEXTE_MULTI, {"DP()", "RD(9,1,1,)", "FP()"}, 18, {}},
    };
    for (const panic_case& c : cases) {
        IN_CHILD_OK(
            inst.root(),
            [&] {
                const scripted s = with_editor(record(), {c.answer});
                std::vector<std::string> entries;
                // A text entry without its default would already fail in cree_fenetre_dialogue,
                // before the answer is read.
                if (c.kind == type_dialogue::SAISIE_TEXTE_MONO) entries = {"x"};
                // The activation below passes the single-entry flag, so a selection with one entry
                // would be answered without the editor; two entries force the exchange.
                if (c.kind == type_dialogue::UNE_SELECTION_PARMI_N ||
                    c.kind == type_dialogue::M_SELECTIONS_PARMI_N)
                    entries = {"A", "B"};
                dialogue d = make(c.kind, categorie_fenetre::NORMAL, "T", "M", entries);
                cree_fenetre_dialogue(d);
                EXPECT_THROW((void)activer_dialogue(d, false, true), PB_DIALOGUE);
                // The newline after the number keeps #2 from being found inside a longer number
                // that begins with 2.
                EXPECT_TRUE(contains(trace_of("Orvel_proxy"), "ACTIVER_DIALOGUE : Panic #" +
                                                                  std::to_string(c.panic) + "\n"));
                EXPECT_EQ(choices(d), c.kept);
                d = detruire_dialogue(d);
                (void)end_with(s, record());
            })
            << image(c.kind) << " panic " << c.panic;
    }
}

// An answer holding a message longer than the 256 characters an answer's
// message may have (one of 257 to 350 bytes, which a message could hold,
// and one longer than a message): the whole answer is refused, nothing of
// it kept, the editor told which message it was, the trace naming the
// answer's own bound; the rest of the answer is read off, so that the next
// answer is read whole.
struct long_answer_case {
    type_dialogue kind;
    std::vector<std::string> answer;  // the dialogue's id is 1
    std::string long_message;
};

TEST_F(UtilitairesDialogue, AnAnswerWithAMessageLongerThanItsBoundIsRefusedWhole) {
    // The first line has 13 characters before its 290 and a bracket after them, 304 in all: over
    // the 256 of an answer, within the 350 of a message. The second has 9 + 343 + 1 = 353, over
    // both. The assertions pin these sizes, since a changed prefix could move a case across a
    // bound.
    const std::string answer_line = "RD(1,1,1,290:" + std::string(290, 'x') + ")";
    const std::string continuation = "RD(1,343:" + std::string(343, 'y') + ")";
    ASSERT_EQ(answer_line.size(), 304u);
    ASSERT_EQ(continuation.size(), 353u);
    // The long line comes at different places: as the answer line of the single text, and as a
    // continuation for the two other kinds. There, texts read before it (C and A, or a) are given
    // up with it, and those after it are not taken either.
    const long_answer_case cases[] = {
        {type_dialogue::SAISIE_TEXTE_MONO, {"DP()", answer_line, "FP()"}, answer_line},
        {type_dialogue::M_SELECTIONS_PARMI_N,
         {"DP()", "RD(1,1,1,1:C)", "DE()", "RD(1,1:A)", continuation, "RD(1,1:B)", "FE()", "FP()"},
         continuation},
        {type_dialogue::SAISIE_TEXTE_MULTI,
         {"DP()", "RD(1,1,1,1:a)", "DE()", answer_line, "FE()", "FP()"},
         answer_line},
    };
    for (const long_answer_case& c : cases) {
        IN_CHILD_OK(
            inst.root(),
            [&] {
                std::vector<std::string> entries{"A", "B", "C"};
                if (c.kind == type_dialogue::SAISIE_TEXTE_MONO) entries = {"x"};
                std::vector<std::string> next{"DP()", "RD(1,1,1,1:C)", "FP()"};
                // A single text ends with FP() right after its RD, while the two other kinds await
                // the list between DE() and FE() even when it is empty.
                if (c.kind != type_dialogue::SAISIE_TEXTE_MONO) next = {"DP()", "RD(1,1,1,1:C)", "DE()", "FE()", "FP()"};
                const scripted s = with_editor(record(), {c.answer, next});
                load_catalogue(inst);
                dialogue d = make(c.kind, categorie_fenetre::NORMAL, "T", "M", entries);
                cree_fenetre_dialogue(d);
                EXPECT_THROW((void)activer_dialogue(d, false, true), PB_DIALOGUE);
                EXPECT_EQ(choices(d), std::vector<std::string>{});
                EXPECT_TRUE(contains(trace_of("Orvel_proxy"),
                                     "ACTIVER_DIALOGUE : the editor's command " +
                                         c.long_message.substr(0, 60) +
                                         "... is longer than the 256 characters it is read for, "
                                         "the sequence is refused\n"))
                    << trace_of("Orvel_proxy");
                // The 353-character line is over the bound of a message as well; the trace must
                // still speak of the 256 of an answer and not of that other bound.
                EXPECT_FALSE(contains(trace_of("Orvel_proxy"), "longer than a message"));
                (void)activer_dialogue(d, false, true);
                // The second activation finds its DP() only if the first one read the refused
                // answer up to its FP(); a frame left over would be taken for the start of this
                // answer and make it panic.
                EXPECT_FALSE(annulation_demandee(d));
                EXPECT_EQ(choices(d), std::vector<std::string>{"C"});
                d = detruire_dialogue(d);
                const std::vector<std::string> seen = end_with(s, record());
                ASSERT_GE(seen.size(), 3u);
                // The last three frames are the warning, the AD(1) of the second activation and
                // DG(1), so the warning went out before the dialogue was shown again. The size is
                // asserted first because the index would otherwise fall outside a shorter list.
                const std::string& warned = seen[seen.size() - 3];
                EXPECT_EQ(warned.rfind("MO(2,", 0), 0u) << warned;
                EXPECT_NE(warned.find("[12] - " + c.long_message.substr(0, 60) + "...)"),
                          std::string::npos)
                    << warned;
                EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()),
                          (std::vector<std::string>{"AD(1)", "DG(1)"}));
            })
            << image(c.kind);
    }
}

// A multiple selection keeps the editor's order: the answer line's entry,
// then the continuation lines; cancelled, only the answer line's entry, and
// "FP()" follows at once.
TEST_F(UtilitairesDialogue, AMultipleSelectionKeepsTheEditorsOrder) {
    IN_CHILD_OK(inst.root(), [&] {
        // A continuation line has just an id and a text. The one with id 7 and no text is kept as
        // "", so its id is not compared with the dialogue's, and an empty entry counts as a
        // choice.
        const scripted s = with_editor(record(), {{"DP()", "RD(1,1,1,1:C)", "DE()", "RD(1,1:A)",
                                                   "RD(7,0:)", "RD(1,1:B)", "FE()", "FP()"},
                                                  {"DP()", "RD(1,2,1,1:C)", "FP()"}});
        dialogue d = make(type_dialogue::M_SELECTIONS_PARMI_N, categorie_fenetre::NORMAL, "T", "M",
                          {"A", "B", "C"});
        cree_fenetre_dialogue(d);
        (void)activer_dialogue(d, false, true);
        EXPECT_FALSE(annulation_demandee(d));
        EXPECT_EQ(choices(d), (std::vector<std::string>{"C", "A", "", "B"}));
        (void)activer_dialogue(d, false, true);
        EXPECT_TRUE(annulation_demandee(d));
        // The four choices of the first activation are gone, but the cancelled answer leaves its
        // C. A caller must therefore look at annulation_demandee before using the choices.
        EXPECT_EQ(choices(d), std::vector<std::string>{"C"});
        d = detruire_dialogue(d);
        (void)end_with(s, record());
    });
}

// Texts: the typed line, an empty one giving no choice; with the rebuild
// flag the window is destroyed and described anew before it is shown.
TEST_F(UtilitairesDialogue, TextAnswersAndTheRebuiltWindow) {
    IN_CHILD_OK(inst.root(), [&] {
        // The length before a text lets it hold a comma: 9 covers "typed, it" whole. The last
        // answer carries id 2, because m is the second dialogue created in this process.
        const scripted s =
            with_editor(record(), {{"DP()", "RD(1,1,1,9:typed, it)", "FP()"},
                                   {"DP()", "RD(1,1,1,)", "FP()"},
                                   {"DP()", "RD(2,1,1,1:a)", "DE()", "RD(2,0:)", "FE()", "FP()"}});
        dialogue d =
            make(type_dialogue::SAISIE_TEXTE_MONO, categorie_fenetre::NORMAL, "T", "M", {"dflt"});
        cree_fenetre_dialogue(d);
        (void)activer_dialogue(d, false, true);
        EXPECT_EQ(choices(d), std::vector<std::string>{"typed, it"});
        (void)activer_dialogue(d, true, true);
        EXPECT_FALSE(annulation_demandee(d));
        // The default "dflt" does not take the place of an empty answer from the editor, while an
        // empty line typed in a standalone tool does give the default.
        EXPECT_EQ(get_nb_choix(d), 0);
        d = detruire_dialogue(d);
        dialogue m =
            make(type_dialogue::SAISIE_TEXTE_MULTI, categorie_fenetre::NORMAL, "T", "M", {});
        cree_fenetre_dialogue(m);
        (void)activer_dialogue(m, false, true);
        // For several lines the empty continuation RD(2,0:) is a choice of its own, unlike the
        // empty answer of a single line.
        EXPECT_EQ(choices(m), (std::vector<std::string>{"a", ""}));
        m = detruire_dialogue(m);
        const std::vector<std::string> seen = end_with(s, record());
        const std::string ce = "CE(1,1,3,1:T,7:no help,1:M,1,2,4:dflt)";
        // Between the two AD(1) the rebuild sends DG(1) and the whole description again, with the
        // same id and the same default. The frames after the ninth, the end of d and those of m,
        // are left out of the comparison.
        EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 9),
                  (std::vector<std::string>{"DC()", ce, "FF()", "AD(1)", "DG(1)", "DC()", ce,
                                            "FF()", "AD(1)"}));
    });
}

// With the single-entry flag a one-entry selection is answered with its
// entry: its description is sent, nothing is shown and nothing is read.
TEST_F(UtilitairesDialogue, AOneEntrySelectionIsAnsweredWithoutAsking) {
    IN_CHILD_OK(inst.root(), [&] {
        // The script is empty, so an activation that asked the editor would have no answer to
        // read.
        const scripted s = with_editor(record(), {});
        dialogue d = make(type_dialogue::UNE_SELECTION_PARMI_N, categorie_fenetre::NORMAL, "T", "M",
                          {"Only"});
        cree_fenetre_dialogue(d);
        (void)activer_dialogue(d, false, true);
        EXPECT_FALSE(annulation_demandee(d));
        EXPECT_EQ(choices(d), std::vector<std::string>{"Only"});
        d = detruire_dialogue(d);
        // FF() is followed directly by DG(1): an AD(1) between them would mean that the window had
        // been shown.
        EXPECT_EQ(end_with(s, record()),
                  (std::vector<std::string>{"DC()", "CE(1,1,3,1:T,7:no help,1:M,2,1,)",
                                            "DS(1,4:Only)", "FF()", "DG(1)"}));
    });
}

// Once the editor went away, activation sends the warning of message 60
// (dropped by the transport, so it shows only in "ZT_rsession_messages")
// and fails.
TEST_F(UtilitairesDialogue, DisconnectedActivationIsRefusedWithMessage60) {
    IN_CHILD_OK(inst.root(), [&] {
        const int editor = front_end_with_editor();
        load_catalogue(inst);
        give_session(inst, "S1");
        contexte_global::enable_track();
        // The mode is set before the dialogue is created, so its description too stays out of the
        // socket, as the empty drain at the end checks, and is found only among the tracked
        // messages.
        contexte_global::set_disconnected_mode();
        dialogue d = make(type_dialogue::MESSAGE_BLOQUANT_1_BOUTONS, categorie_fenetre::NORMAL, "T",
                          "M", {});
        cree_fenetre_dialogue(d);
        EXPECT_THROW((void)activer_dialogue(d, false, true), PB_DIALOGUE);
        d = detruire_dialogue(d);
        // MO follows FF() directly: the activation is refused before an AD is sent. The
        // destruction still sends its DG(1), and 30 is the length of the warning's text.
        EXPECT_EQ(read_file(inst.home() + "/OBU-Net/S1/ZT_MNGR/ZT_rsession_messages"),
                  "DC()\nCE(1,1,2,1:T,7:no help,1:M,2,2,)\nFF()\nMO(2,30:No dialogue while you are "
                  "away)\nDG(1)\n");
        EXPECT_TRUE(
            contains(trace_of("Orvel_proxy"),
                     "ACTIVER_DIALOGUE : Cannot perform interactivity in disconnected mode"));
        EXPECT_TRUE(drain_frames(editor).empty());
    });
}

// An interactive window: shown without waiting for an answer, messages
// both ways (a carriage return after a line), hidden.
TEST_F(UtilitairesDialogue, AnInteractiveWindowExchangesMessages) {
    IN_CHILD_OK(inst.root(), [&] {
        // Both messages are sent in answer to the one AD(1) and wait on the channel until
        // get_dialogue reads them: the first is for this dialogue, the second for a dialogue 2
        // that does not exist here.
        const scripted s = with_editor(record(), {{"MI(1,6:answer)", "MI(2,1:x)"}});
        dialogue d = make(type_dialogue::INTERACTIVE, categorie_fenetre::NORMAL, "T", "M", {});
        cree_fenetre_dialogue(d);
        (void)activer_dialogue(d, false, true);
        // The number after the id is the category of the message, 2 for WARNING and 3 for ERREUR.
        // The last argument adds the carriage return, which counts in the length: "line" goes out
        // as 5 characters, "part" as 4.
        put_dialogue(d, "line", categorie_fenetre::WARNING, true);
        put_dialogue(d, "part", categorie_fenetre::ERREUR, false);
        std::string buffer(10, 'x');
        // The result is the length of the text, 6, and the rest of the ten characters is filled
        // with blanks; without the length, padding could not be told from blanks of the text.
        EXPECT_EQ(get_dialogue(d, buffer, true), 6);
        EXPECT_EQ(buffer, "answer    ");
        // A message for another dialogue is not skipped but ends the call with a panic. It is read
        // off the channel all the same: the next call, which does not wait, finds nothing, returns
        // 0 and blanks the buffer.
        EXPECT_THROW((void)get_dialogue(d, buffer, true), PB_DIALOGUE);
        EXPECT_TRUE(contains(trace_of("Orvel_proxy"), "GET_DIALOGUE : Panic #1"));
        EXPECT_EQ(get_dialogue(d, buffer, false), 0);
        EXPECT_EQ(buffer, std::string(10, ' '));
        // Closing sends HD(1) and leaves the dialogue created; the DG(1) comes from the
        // destruction, which is still needed.
        fermer_dialogue(d);
        d = detruire_dialogue(d);
        EXPECT_EQ(
            end_with(s, record()),
            (std::vector<std::string>{"DC()", "CE(1,4,1,1:T,7:no help,1:M,1,1,)", "FF()", "AD(1)",
                                      "MI(1,2,5:line\r)", "MI(1,3,4:part)", "HD(1)", "DG(1)"}));
    });
}

}  // namespace

}  // namespace utilitaires_dialogue_test
