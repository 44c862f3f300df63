/*
 * Checks the message catalogue from loading to lookup: number, TAB and text lines are read from a
 * file, "$$" placeholders are filled with the arguments, and a substitute text is given when a
 * message or the whole file is missing. The catalogue is process-wide state, so the fixture resets
 * it around its tests, which then load either the shared data file or a small one written to a
 * temporary directory. Most tests follow the order load, request, compare. A second load without a
 * termination or a reset in between is refused, which is why some tests reset midway.
 */
#include "system/framework_err_msg.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containers/glst_chaine_variables.hpp"
#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "system/tests/text_files_support.hpp"
#include "system/utilitaires_traces.hpp"

namespace framework_err_msg_test {

namespace fem = framework_err_msg;
using msg = framework_err_msg::internal_msg_erreur;
using chv = glst_chaine_variables::internal_glst_chv;
using text_files_support::capture_streams;
using text_files_support::streams;
using text_files_support::temp_dir;

namespace {

// The path is built from a macro set at build time, so the tests do not depend on the directory
// they are run from.
const std::string kFixture = std::string(ZT_SOURCE_DIR) + "/system/tests/data/frmwrk_msg.TEST";

class Catalogue : public ::testing::Test {
protected:
    // Without the first reset, a load left by an earlier test would make the next one raise
    // PANIQUE_A_BORD. The trace reset matters to the test that expects a trace line on standard
    // output, where it goes only while traces have no file.
    void SetUp() override {
        msg::reset_for_tests();
        utilitaires_traces::reset_for_tests();
    }
    void TearDown() override { msg::reset_for_tests(); }

    // Loads the file and answers what the loading wrote on each stream.
    static streams load(const std::string& path) {
        return capture_streams([&] { msg::init_gest_message_generique(path); });
    }

    // The request by the overload that takes this many plain strings, and by
    // the list; both must agree.
    static std::string request(std::int32_t number, const std::vector<std::string>& args) {
        // Takes at most three arguments: the default branch passes exactly three, so a fourth
        // would reach only the list form and the comparison would fail.
        std::string plain;
        switch (args.size()) {
            case 0: plain = msg::get_message(number); break;
            case 1: plain = msg::get_message(number, args[0]); break;
            case 2: plain = msg::get_message(number, args[0], args[1]); break;
            default: plain = msg::get_message(number, args[0], args[1], args[2]); break;
        }
        // Appending at the tail keeps the order of the arguments, and the result of each call must
        // be stored back because it is the list to use next.
        chv::liste list = chv::empty_list;
        for (const std::string& a : args) list = chv::ajouter_queue(zt_strings::to_vstring(a), list);
        list = chv::dernier_element(list);  // the request reads from the first all the same
        const std::string from_list = msg::get_message(number, list);
        // The list is released here, after the request has read it; the cell count compared in a
        // later test shows that such cells are tracked.
        chv::erase_lst(list);
        EXPECT_EQ(plain, from_list) << "message " << number;
        return plain;
    }

    temp_dir dir;
};

// The comparison covers the whole stream, so it fixes the order of the warnings too. 0 and 371 lie
// just outside the range 1 to 370, and bad lines do not stop the load: the catalogue is
// operational afterwards.
TEST_F(Catalogue, LoadingWarnsAboutEveryNumberThatIsNotOne) {
    const streams written = load(kFixture);
    // The warnings are on standard error; standard output stays for what a
    // script reads.
    EXPECT_EQ(written.err,
              "INIT_GEST_MESSAGE_GENERIQUE : Warning, value <0> does not seems to be correct\n"
              "INIT_GEST_MESSAGE_GENERIQUE : Warning, value <371> does not seems to be correct\n"
              "INIT_GEST_MESSAGE_GENERIQUE : Warning, value <-5> does not seems to be correct\n"
              "INIT_GEST_MESSAGE_GENERIQUE : Warning, value <abc> does not seems to be correct\n"
              "INIT_GEST_MESSAGE_GENERIQUE : Warning, value <> does not seems to be correct\n");
    EXPECT_EQ(written.out, "");
    EXPECT_TRUE(msg::is_operationnel());
}

// Each argument replaces the first "$$" of the text as it stands at that moment, including one
// brought in by an earlier argument. With "$$ and $$", the argument "1$$2" gives "1$$2 and $$",
// and "x" then gives "1x2 and $$". Once no placeholder is left, the first extra argument follows "
// - " and later ones follow ", ". Placeholders without an argument stay visible.
TEST_F(Catalogue, RequestsFillThePlaceholdersInOrderAndAppendTheRest) {
    (void)load(kFixture);
    const struct {
        std::int32_t number;
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {1, {"a.txt"}, "File a.txt not found"},
        {1, {}, "File $$ not found"},
        {2, {"x"}, "x and $$"},
        {2, {"x", "y"}, "x and y"},
        {1, {"a", "b", "c"}, "File a not found - b, c"},
        {3, {}, "Done"},
        {3, {"x", "y"}, "Done - x, y"},
        {2, {"1$$2", "x"}, "1x2 and $$"},
        {2, {"$$", "$$", "z"}, "z and $$"},
        {4, {"only"}, "only"},
        {4, {"", "b"}, " - b"},
        {11, {"1"}, "One 1 two $$ three"},
        {10, {"X"}, "Tabs\tinside X\tkept"},
        {5, {}, "B"},                  // a later line replaces the earlier text
        {6, {}, "x"},                  // blanks around the number
        {13, {}, "thirteen"},          // the TAB in the tenth position is found
        {9, {}, "Nine"},               // lines without a TAB change nothing
        {7, {"bob"}, "User bob unknown"},
        {12, {}, "message file probably outdated (id # 12)"},
        {12, {"a", "b"}, "message file probably outdated (id # 12 - a, b)"},
        {8, {}, "message file probably outdated (id # 8)"},  // an empty text
        {370, {"zoe"}, "User zoe exists"},
    };
    for (const auto& c : cases) EXPECT_EQ(request(c.number, c.args), c.text) << "message " << c.number;
}

// A number with an empty text and a number with no line get the same substitute. An empty argument
// still counts as one: it brings the " - " separator with nothing behind it.
TEST_F(Catalogue, AnEmptyTextIsTakenForAMissingMessage) {
    (void)load(dir.write("empty", "12\t\n11\tEleven\n"));
    const struct {
        std::int32_t number;
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {12, {}, "message file probably outdated (id # 12)"},
        {12, {"a", "b"}, "message file probably outdated (id # 12 - a, b)"},
        {12, {""}, "message file probably outdated (id # 12 - )"},
        {13, {}, "message file probably outdated (id # 13)"},  // no line at all
        {11, {}, "Eleven"},
    };
    for (const auto& c : cases) EXPECT_EQ(request(c.number, c.args), c.text) << "message " << c.number;
}

// This form has no way to tell an unused argument from an empty one, so all four are passed on.
// For message 2, "a" and "b" fill the placeholders and the two empty strings leave " - , ".
TEST_F(Catalogue, TheFourArgumentRequestAppendsEmptyStringsToo) {
    (void)load(kFixture);
    EXPECT_EQ(fem::get_frmwrk_err_msg(2, "a", "b", "", ""), "a and b - , ");
    EXPECT_EQ(fem::get_frmwrk_err_msg(fem::fm_err_tool_api_to_old, "1.2", "1.3", "", ""),
              "Tool API 1.2 older than 1.3 - , ");
    EXPECT_EQ(fem::get_frmwrk_err_msg(3, "p", "q", "r", "s"), "Done - p, q, r, s");
    // The count is taken before the two failing calls and compared after them, so a list cell
    // leaked on the way out of an exception would show.
    const std::int64_t cells = chv::cellules_vivantes();
    // One argument of 351 characters is refused on its own length. In the next call both arguments
    // fit, but 300 + 3 for the separator + 60 makes 363, so it is the joined text that is refused.
    EXPECT_THROW((void)fem::get_frmwrk_err_msg(1, "a", std::string(351, 'b'), "", ""),
                 zt_strings::STRING_TOO_LONG);
    EXPECT_THROW((void)fem::get_frmwrk_err_msg(4, std::string(300, 'a'), std::string(60, 'b'), "", ""),
                 zt_strings::VSTRING_TOO_LONG);
    EXPECT_EQ(chv::cellules_vivantes(), cells);
}

// Two limits of 350 apply, with different exceptions: one to each argument, one to the finished
// text. Message 1 has 15 characters of its own, so 340 + 15 = 355 is too long. "Done - " takes 7,
// so 343 just fits and 344 does not.
TEST_F(Catalogue, TextsAreBoundedTo350Characters) {
    (void)load(kFixture);
    EXPECT_EQ(msg::get_message(4, std::string(350, 'a')), std::string(350, 'a'));
    EXPECT_THROW((void)msg::get_message(4, std::string(351, 'a')), zt_strings::STRING_TOO_LONG);
    EXPECT_THROW((void)msg::get_message(1, std::string(340, 'a')), zt_strings::VSTRING_TOO_LONG);
    EXPECT_THROW((void)msg::get_message(3, std::string(344, 'a')), zt_strings::VSTRING_TOO_LONG);
    EXPECT_EQ(msg::get_message(3, std::string(343, 'a')), "Done - " + std::string(343, 'a'));
    EXPECT_THROW((void)msg::get_message(12, std::string(330, 'a')), zt_strings::VSTRING_TOO_LONG);
}

// "21", the TAB and 297 letters fill one piece, so what follows on the same line is read as a line
// of its own and defines message 22. Number 24 ends exactly at the limit and must not disturb 25.
// For 26 only the first 297 letters are kept; the remaining pieces hold no TAB and are dropped
// without a warning.
TEST_F(Catalogue, LongLinesAreReadInPiecesOf300Characters) {
    const std::string a297(297, 'a'), b297(297, 'b');
    const std::string path = dir.write("long",
                                       "21\t" + a297 + "22\trest\n"          // 305 characters
                                       "24\t" + b297 + "\n"                  // exactly 300
                                       "25\tnext\n"
                                       "26\t" + std::string(600, 'c') + "\n");
    const streams written = load(path);
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(written.err, "");
    EXPECT_EQ(msg::get_message(21), a297);
    EXPECT_EQ(msg::get_message(22), "rest");
    EXPECT_EQ(msg::get_message(24), b297);
    EXPECT_EQ(msg::get_message(25), "next");
    EXPECT_EQ(msg::get_message(26), std::string(297, 'c'));
}

TEST_F(Catalogue, AFileThatCannotBeReadLeavesOnlyTheNumbers) {
    // The two paths are a file that was never written and the directory itself, so both a missing
    // file and an unreadable one are covered. The reset inside the loop is needed because even a
    // failed load counts as an initialisation.
    for (const std::string& path : {dir / "frmwrk_msg.FRENCH", dir.path}) {
        msg::reset_for_tests();
        const streams written = load(path);
        EXPECT_EQ(written.err, "problem while reading " + path + "\n");
        // The trace line, on standard output while traces have no file.
        EXPECT_EQ(written.out,
                  "FRAMEWORK_ERR_MSG : Problem while loading messages, message Id will be assumed\n");
        // A failed load still leaves the unit operational: requests answer with the number, and
        // the arguments are appended with the usual separators.
        EXPECT_TRUE(msg::is_operationnel());
        EXPECT_EQ(request(7, {}), "Message # 7");
        EXPECT_EQ(request(7, {"bob"}), "Message # 7 - bob");
        EXPECT_EQ(request(370, {"a", "b"}), "Message # 370 - a, b");
        // A second load is refused in this state too.
        EXPECT_THROW((void)capture_streams([&] { msg::init_gest_message_generique(kFixture); }),
                     types_predefinis::PANIQUE_A_BORD);
        EXPECT_EQ(request(7, {}), "Message # 7");
    }
}

TEST_F(Catalogue, ASecondLoadIsRefusedAndChangesNothing) {
    (void)load(dir.write("one", "3\tfirst\n"));
    const std::string second = dir.write("two", "3\tsecond\n");
    bool refused = false;
    // The line is written, on standard error, before the raise.
    const streams written = capture_streams([&] {
        // The exception is caught inside the captured function so that capture_streams returns
        // normally and the text written before the raise can be compared.
        try {
            msg::init_gest_message_generique(second);
        } catch (const types_predefinis::PANIQUE_A_BORD&) {
            refused = true;
        }
    });
    EXPECT_EQ(written.err, "INIT_GEST_MESSAGE_GENERIQUE : unit already initialized\n");
    EXPECT_EQ(written.out, "");
    EXPECT_TRUE(refused);
    EXPECT_TRUE(msg::is_operationnel());
    EXPECT_EQ(msg::get_message(3), "first");
}

TEST_F(Catalogue, RequestsBeforeInitialisationAndAfterTermination) {
    EXPECT_THROW((void)msg::get_message(1), msg::GEST_MESSAGE_GENERIQUE_NOT_INITIALIZED);
    EXPECT_THROW((void)msg::get_message(1, "a"), msg::GEST_MESSAGE_GENERIQUE_NOT_INITIALIZED);
    EXPECT_THROW(msg::term_gest_message_generique(), msg::GEST_MESSAGE_GENERIQUE_NOT_INITIALIZED);
    // Catching the base type checks the qualified name that a general handler would see. The block
    // passes silently if nothing is raised, but the first expectation of this test already covers
    // that.
    try {
        (void)msg::get_message(1);
    } catch (const zt_error::error& e) {
        EXPECT_STREQ(e.name(),
                     "FRAMEWORK_ERR_MSG.INTERNAL_MSG_ERREUR.GEST_MESSAGE_GENERIQUE_NOT_INITIALIZED");
    }

    (void)load(dir.write("one", "3\tfirst\n4\tfour\n"));
    // Termination only closes access: the texts stay in memory. After the second load, 3 has its
    // new text while 4 still has the one from the first file.
    msg::term_gest_message_generique();
    EXPECT_FALSE(msg::is_operationnel());
    EXPECT_THROW((void)msg::get_message(3), msg::GEST_MESSAGE_GENERIQUE_NOT_INITIALIZED);
    // A later load overwrites only the numbers its file gives.
    (void)load(dir.write("two", "3\tsecond\n"));
    EXPECT_EQ(msg::get_message(3), "second");
    EXPECT_EQ(msg::get_message(4), "four");
}

// Nothing is loaded here, so getting CONSTRAINT_ERROR shows that the range is checked before the
// initialised state. The argument of 400 characters shows that it is checked before the length
// limit as well.
TEST_F(Catalogue, NumbersOutsideTheRangeAreRefusedFirst) {
    for (std::int32_t bad : {0, 371, -1, 40000}) {
        EXPECT_THROW((void)msg::get_message(bad), predefined::CONSTRAINT_ERROR) << bad;
        EXPECT_THROW((void)msg::get_message(bad, std::string(400, 'a')), predefined::CONSTRAINT_ERROR);
        EXPECT_THROW((void)msg::get_message(bad, chv::empty_list), predefined::CONSTRAINT_ERROR);
        EXPECT_THROW((void)fem::get_frmwrk_err_msg(bad, "", "", "", ""), predefined::CONSTRAINT_ERROR);
    }
}

// The numbers are the keys used in the message files, so renumbering a constant would silently
// pair it with another text. Two names share 335 on purpose in this table.
TEST(MessageNumbers, NamesDenoteTheirNumbers) {
    const struct {
        fem::message_number constant;
        int number;
    } cases[] = {
        {fem::fm_err_max_session_reach, 1},
        {fem::fm_err_user_unknown, 7},
        {fem::fm_err_bad_password, 8},
        {fem::fm_err_tool_api_to_old, 23},
        {fem::fm_err_zt_api_to_old, 24},
        {fem::fm_msg_welcome_tool, 63},
        {fem::zt_quodrel_kel_already_exist, 72},
        {fem::zt_select_button, 116},
        {fem::zt_ok_button, 139},
        {fem::fm_del_res_emote_session, 334},
        {fem::fm_form_not_installed_menu_item, 335},
        {fem::fm_msg_rsession_outdated, 335},
        {fem::fm_running_rsession_destroyed, 337},
        {fem::bad_invocation_inzt_inv_script, 363},
        {fem::zt_quodrel_german, 369},
        {fem::fm_msg_user_already_exist, 370},
    };
    for (const auto& c : cases) EXPECT_EQ(c.constant, c.number);
    // The highest number listed above equals this bound, and 371 is the first one refused by
    // requests.
    EXPECT_EQ(fem::frmwrk_nb_errors, 370);
    EXPECT_EQ(fem::framwrk_msg_file_name, "frmwrk_msg");
}

// A text is found by its number alone, so the two constants cannot be given different texts.
TEST_F(Catalogue, BothNamesOf335GiveOneText) {
    (void)load(kFixture);
    EXPECT_EQ(msg::get_message(fem::fm_form_not_installed_menu_item, "OBU-Net"),
              "Formalism OBU-Net not installed");
    EXPECT_EQ(msg::get_message(fem::fm_msg_rsession_outdated, "OBU-Net"),
              "Formalism OBU-Net not installed");
}

}  // namespace

}  // namespace framework_err_msg_test
