/*
 * Exercises the process-wide global context through its public operations: values of process
 * start, guarded access, setters, sessions, answering mode, communication kind and designated
 * objects. Since that state outlives a single call, the fixture resets it around each test, and
 * nearly every body then calls init_global_context before anything else. Tests that compare trace
 * text run their body in run_in_child, report through check, and leave the outside to compare the
 * exit code and the captured output. The others use the gtest expectations directly. Many checks
 * follow a refused call with a read, to show that the refusal left the former value in place.
 */
#include "context/contexte_global.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "containers/predefined.hpp"
#include "context/glst_extended_dolv_id.hpp"
#include "context/low_level_model_management.hpp"
#include "system/tests/output_files_test_support.hpp"

namespace contexte_global_test {

namespace {

namespace cg = contexte_global;
namespace llmm = low_level_model_management;
using namespace output_files_test_support;
using types_predefinis::languages;

// Several marks of the context, such as disconnection, survive termination and a new
// initialisation, so calling term_global_context at the end of a test would not be enough to
// isolate it from the next. Only the full reset gives each test the values of process start.
class GlobalContext : public ::testing::Test {
  protected:
    // Resetting on entry as well as on exit keeps a test independent of whatever ran earlier in
    // the same process.
    void SetUp() override { cg::reset_for_tests(); }
    void TearDown() override { cg::reset_for_tests(); }
};

// Every guarded operation, by name.
std::vector<std::pair<const char*, std::function<void()>>> guarded_operations() {
    // An operation that must refuse an uninitialised context belongs in this table, as both sweeps
    // of the first test read nothing else. The host name and architecture operations are absent
    // because they work at any time, and init_global_context because it ends the refusal. Setters
    // get arguments that differ from the starting values where they can (GERMAN against FRENCH,
    // "s" against the empty name), so that a refused call which stored its argument anyway would
    // show up later.
    return {
        {"term_global_context", [] { cg::term_global_context(); }},
        {"set_connected_user", [] { cg::set_connected_user({}); }},
        {"get_connected_user_name", [] { (void)cg::get_connected_user_name(); }},
        {"get_connected_user_name_home", [] { (void)cg::get_connected_user_name_home(); }},
        {"set_session_formalism", [] { cg::set_session_formalism({}); }},
        {"get_session_formalism", [] { (void)cg::get_session_formalism(); }},
        {"set_session_name", [] { cg::set_session_name("s"); }},
        {"get_session_name", [] { (void)cg::get_session_name(); }},
        {"start_new_session", [] { cg::start_new_session(); }},
        {"set_model_date", [] { cg::set_model_date("d"); }},
        {"get_model_date", [] { (void)cg::get_model_date(); }},
        {"set_formalism_no_good", [] { cg::set_formalism_no_good(); }},
        {"is_formalism_valid", [] { (void)cg::is_formalism_valid(); }},
        {"set_ui_language", [] { cg::set_ui_language(languages::GERMAN); }},
        {"get_ui_language", [] { (void)cg::get_ui_language(); }},
        {"set_env_language", [] { cg::set_env_language(languages::GERMAN); }},
        {"get_env_language", [] { (void)cg::get_env_language(); }},
        {"set_disconnected_mode", [] { cg::set_disconnected_mode(); }},
        {"is_session_connected", [] { (void)cg::is_session_connected(); }},
        {"enable_track", [] { cg::enable_track(); }},
        {"disable_track", [] { cg::disable_track(); }},
        {"is_track_enabled", [] { (void)cg::is_track_enabled(); }},
        {"set_other_answer_pending", [] { cg::set_other_answer_pending(true); }},
        {"is_other_answer_pending", [] { (void)cg::is_other_answer_pending(); }},
        {"enable_answer_mode", [] { cg::enable_answer_mode("s", "q"); }},
        {"disable_answer_mode", [] { cg::disable_answer_mode(); }},
        {"are_we_answering", [] { (void)cg::are_we_answering(); }},
        {"get_current_service", [] { (void)cg::get_current_service(); }},
        {"get_current_question", [] { (void)cg::get_current_question(); }},
        {"set_frmwrk_comm", [] { cg::set_frmwrk_comm(false); }},
        {"is_frmwrk_comm_tub", [] { (void)cg::is_frmwrk_comm_tub(); }},
        {"is_frmwrk_comm_nms", [] { (void)cg::is_frmwrk_comm_nms(); }},
        {"set_execution_mode", [] { cg::set_execution_mode(false, false); }},
        {"est_autonome", [] { (void)cg::est_autonome(); }},
        {"est_dans_env_gl", [] { (void)cg::est_dans_env_gl(); }},
        {"am_i_a_tool", [] { (void)cg::am_i_a_tool(); }},
        {"am_i_env_process", [] { (void)cg::am_i_env_process(); }},
        {"add_a_designated_object",
         [] {
             cg::add_a_designated_object({1, 2});
         }},
        {"get_number_of_designated_objects", [] { (void)cg::get_number_of_designated_objects(); }},
        {"is_there_designated_objects", [] { (void)cg::is_there_designated_objects(); }},
        {"get_a_designated_object", [] { (void)cg::get_a_designated_object(1); }},
        {"get_a_designated_object_id", [] { (void)cg::get_a_designated_object_id(1); }},
    };
}

// Sweeps the table twice, once before the first initialisation and once after a termination,
// because both states must refuse in the same way.
TEST_F(GlobalContext, GuardedOperationsRefuseBeforeInitialisationQuietly) {
    const child_result r = run_in_child([] {
        for (const auto& [name, op] : guarded_operations())
            check(raises<cg::CONTEXTE_GLOBAL_NOT_INITIALIZED>(op), name);
        // Nothing changed: the values of process start are there once initialised.
        cg::init_global_context();
        // These values are the ones the first sweep tried to alter: it passed "s", GERMAN, the
        // track flag, the answering texts, the disconnection, the bad formalism mark, another
        // execution mode and one object. Finding the defaults here proves that the guard acts
        // before the assignment.
        check(cg::get_session_name().empty() && cg::is_formalism_valid() &&
                  cg::is_session_connected() && !cg::is_track_enabled() &&
                  !cg::are_we_answering() && cg::get_ui_language() == languages::FRENCH &&
                  cg::get_number_of_designated_objects() == 0 && cg::est_autonome(),
              "nothing changed");
        // And again after termination, the values kept.
        cg::set_session_name("kept");
        // Termination closes access and clears nothing, which the second sweep and the read after
        // it rely on.
        cg::term_global_context();
        for (const auto& [name, op] : guarded_operations())
            check(raises<cg::CONTEXTE_GLOBAL_NOT_INITIALIZED>(op),
                  std::string("after term: ") + name);
        cg::init_global_context();
        // In between, the second sweep called set_session_name("s") and start_new_session, either
        // of which would have replaced "kept" had it not been refused.
        check(cg::get_session_name() == "kept", "the values stay over a termination");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // CONTEXTE_GLOBAL_NOT_INITIALIZED is raised without a trace line, unlike GLOBAL_CONTEXT_ERROR,
    // whose refusals each write one in the tests below.
    EXPECT_EQ(r.out, "") << "no trace line";
}

// There is deliberately no init_global_context here: these four operations must answer without it,
// with empty texts until something is set.
TEST_F(GlobalContext, ThePlaceOfTheProcessIsKnownAtAnyTime) {
    EXPECT_EQ(cg::get_host_name(), zt_strings::empty_vstring);
    EXPECT_EQ(cg::get_architecture(), zt_strings::empty_vstring);
    cg::set_host_name("host.example");
    cg::set_architecture(zt_strings::to_vstring("MacOSX"));
    EXPECT_EQ(zt_strings::to_string(cg::get_host_name()), "host.example");
    EXPECT_EQ(zt_strings::to_string(cg::get_architecture()), "MacOSX");
    // 351 characters is one more than a bounded string holds. The length must be refused before
    // the stored name is touched, hence the second read of "host.example".
    EXPECT_THROW(cg::set_host_name(std::string(351, 'h')), zt_strings::STRING_TOO_LONG);
    EXPECT_EQ(zt_strings::to_string(cg::get_host_name()), "host.example");
}

TEST_F(GlobalContext, InitialValuesAndTheSecondInitialisation) {
    const child_result r = run_in_child([] {
        cg::init_global_context();
        check(cg::est_autonome() && !cg::est_dans_env_gl(), "standalone");
        // The starting mode is both standalone and a tool; set_execution_mode is what turns the
        // process into an environment process.
        check(cg::am_i_a_tool() && !cg::am_i_env_process(), "a tool");
        check(cg::is_session_connected() && cg::is_formalism_valid(), "connected, valid");
        check(cg::get_ui_language() == languages::FRENCH &&
                  cg::get_env_language() == languages::FRENCH,
              "FRENCH");
        check(!cg::are_we_answering() && !cg::is_track_enabled() && !cg::is_other_answer_pending(),
              "idle");
        check(cg::get_session_name().empty() && cg::get_model_date().empty(), "empty texts");
        check(!cg::is_there_designated_objects(), "no object");
        // A tool with no communication kind: nms is false, tub is refused.
        check(!cg::is_frmwrk_comm_nms(), "nms in a tool");
        check(raises<cg::GLOBAL_CONTEXT_ERROR>([] { (void)cg::is_frmwrk_comm_tub(); }), "tub");
        // A second initialisation is an error in its own right, but must not shut the unit: the
        // next check would raise CONTEXTE_GLOBAL_NOT_INITIALIZED if it did.
        check(raises<cg::GLOBAL_CONTEXT_ERROR>([] { cg::init_global_context(); }), "twice");
        check(cg::is_session_connected(), "still operational");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // The lines appear in call order and the comparison is exact, so the nms question, answered
    // with false, is also shown to write nothing.
    EXPECT_EQ(r.out,
              "IS_FRMWRK_COMM_TUB : no information about communication in the framework\n"
              "INIT_GLOBAL_CONTEXT : unite deja initialisee\n");
}

TEST_F(GlobalContext, SettersKeepTheirValues) {
    cg::init_global_context();
    cg::set_session_name("session_1");
    cg::set_model_date("2010/03/07");
    cg::set_ui_language(languages::GERMAN);
    cg::set_env_language(languages::SPANISH);
    cg::enable_track();
    // With both flags false the process is inside the environment and is no tool, the opposite of
    // the starting mode on both counts.
    cg::set_execution_mode(false, false);
    EXPECT_EQ(cg::get_session_name(), "session_1");
    EXPECT_EQ(cg::get_model_date(), "2010/03/07");
    EXPECT_EQ(cg::get_ui_language(), languages::GERMAN);
    EXPECT_EQ(cg::get_env_language(), languages::SPANISH);
    EXPECT_TRUE(cg::is_track_enabled());
    cg::disable_track();
    EXPECT_FALSE(cg::is_track_enabled());
    cg::set_other_answer_pending(true);
    EXPECT_TRUE(cg::is_other_answer_pending());
    cg::set_other_answer_pending(false);
    EXPECT_FALSE(cg::is_other_answer_pending());
    EXPECT_TRUE(cg::est_dans_env_gl());
    EXPECT_TRUE(cg::am_i_env_process());
    // The two lengths pin the limit from both sides: 351 is refused and leaves "session_1", 350 is
    // accepted whole.
    EXPECT_THROW(cg::set_session_name(std::string(351, 's')), zt_strings::STRING_TOO_LONG);
    EXPECT_EQ(cg::get_session_name(), "session_1");
    cg::set_session_name(std::string(350, 's'));
    EXPECT_EQ(cg::get_session_name().size(), 350u);
}

TEST_F(GlobalContext, TheConnectedUserAndTheSessionFormalismAreKeptWhole) {
    cg::init_global_context();
    EXPECT_EQ(cg::get_connected_user_name(), "");
    EXPECT_EQ(cg::get_connected_user_name_home(), "");
    EXPECT_EQ(cg::get_session_formalism(), registry_records::formalism{});
    registry_records::users u;
    u.user_id = zt_strings::to_vstring("alice");
    u.user_home_dir = zt_strings::to_vstring("/home/alice");
    u.user_password = zt_strings::to_vstring("stored");
    cg::set_connected_user(u);
    // The context keeps its own copy of the record, so a caller may reuse or change its variable
    // after the call.
    u.user_id = zt_strings::to_vstring("changed afterwards");
    EXPECT_EQ(cg::get_connected_user_name(), "alice");
    EXPECT_EQ(cg::get_connected_user_name_home(), "/home/alice");
    registry_records::formalism f;
    f.id = zt_strings::to_vstring("OBU-Net");
    f.hierarchic = true;
    cg::set_session_formalism(f);
    EXPECT_EQ(cg::get_session_formalism(), f);
    // Once not good, the sentinel, whatever is stored afterwards.
    cg::set_formalism_no_good();
    // The mark hides the stored formalism: the getter answers the sentinel although f was stored
    // just before.
    EXPECT_EQ(cg::get_session_formalism(), registry_records::bad_formalism_answer);
    cg::set_session_formalism(f);
    EXPECT_FALSE(cg::is_formalism_valid());
    EXPECT_EQ(
        zt_strings::to_string(cg::get_session_formalism().id),
        "TRASH_FORMALISM");
}

TEST_F(GlobalContext, DisconnectionAndTheBadFormalismAreOneWay) {
    cg::init_global_context();
    cg::set_disconnected_mode();
    cg::set_formalism_no_good();
    EXPECT_FALSE(cg::is_session_connected());
    EXPECT_FALSE(cg::is_formalism_valid());
    // Nothing sets them back, not even a new initialisation.
    cg::set_disconnected_mode();
    // A termination followed by an initialisation is the strongest restart tried here. The
    // formalism mark does have one way back, start_new_session, as the next test shows; the
    // disconnection does not.
    cg::term_global_context();
    cg::init_global_context();
    EXPECT_FALSE(cg::is_session_connected());
    EXPECT_FALSE(cg::is_formalism_valid());
}

// A process that serves sessions one after the other: the formalism
// refused in one session is not refused in the next, which starts with
// nothing of the former's name, date, formalism and pending answer; the editor's
// disconnection and the connected user stay.
TEST_F(GlobalContext, ANewSessionStartsWithAValidFormalism) {
    // Every value that the new session must drop is first given something other than its default,
    // otherwise the checks after start_new_session would pass without any clearing.
    cg::init_global_context();
    registry_records::users u;
    u.user_id = zt_strings::to_vstring("alice");
    cg::set_connected_user(u);
    registry_records::formalism f;
    f.id = zt_strings::to_vstring("OBU-Net");
    cg::set_session_name("refused");
    cg::set_model_date("20100307");
    cg::set_session_formalism(f);
    cg::set_formalism_no_good();
    cg::set_disconnected_mode();
    cg::set_other_answer_pending(true);
    cg::start_new_session();
    EXPECT_TRUE(cg::is_formalism_valid());
    EXPECT_FALSE(cg::is_other_answer_pending());
    EXPECT_EQ(cg::get_session_formalism(), registry_records::formalism{});
    EXPECT_EQ(cg::get_session_name(), "");
    EXPECT_EQ(cg::get_model_date(), "");
    EXPECT_FALSE(cg::is_session_connected());
    EXPECT_EQ(cg::get_connected_user_name(), "alice");
    // The new session's own formalism is seen, and its own mark.
    cg::set_session_formalism(f);
    // Reading f back proves that the mark itself was cleared, since a marked context answers the
    // sentinel whatever is stored.
    EXPECT_EQ(cg::get_session_formalism(), f);
    cg::set_formalism_no_good();
    EXPECT_EQ(cg::get_session_formalism(), registry_records::bad_formalism_answer);
}

TEST_F(GlobalContext, AnsweringModeAlternates) {
    const child_result r = run_in_child([] {
        cg::init_global_context();
        check(raises<cg::GLOBAL_CONTEXT_ERROR>([] { (void)cg::get_current_service(); }), "svc");
        check(raises<cg::GLOBAL_CONTEXT_ERROR>([] { cg::disable_answer_mode(); }), "unset");
        cg::enable_answer_mode("serv_1", "quest_1");
        check(cg::are_we_answering(), "answering");
        // The refused call brings other texts, and the following check finds "serv_1" and
        // "quest_1", so the mode is tested before either text is written.
        check(raises<cg::GLOBAL_CONTEXT_ERROR>([] { cg::enable_answer_mode("serv_2", "q2"); }),
              "twice");
        check(cg::get_current_service() == "serv_1" && cg::get_current_question() == "quest_1",
              "the first stay current");
        cg::disable_answer_mode();
        check(raises<cg::GLOBAL_CONTEXT_ERROR>([] { (void)cg::get_current_question(); }),
              "held but unreadable");
        // A text too long: the mode stays off and the texts as they were.
        check(raises<zt_strings::STRING_TOO_LONG>(
                  [] { cg::enable_answer_mode("serv_3", std::string(351, 'q')); }),
              "too long");
        check(!cg::are_we_answering(), "still off");
        // The over-long text is tried in each position, because a service that fits followed by a
        // question that does not must not leave the mode half set.
        check(raises<zt_strings::STRING_TOO_LONG>(
                  [] { cg::enable_answer_mode(std::string(351, 's'), "q"); }),
              "too long service");
        check(!cg::are_we_answering(), "still off");
        cg::enable_answer_mode("serv_4", "quest_4");
        check(cg::get_current_service() == "serv_4" && cg::get_current_question() == "quest_4",
              "new texts");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // Four lines for the four GLOBAL_CONTEXT_ERROR refusals; the two STRING_TOO_LONG failures add
    // none. The blank before the line end in the second and third messages is part of the text.
    EXPECT_EQ(r.out,
              "GET_CURRENT_SERVICE : Answering mode unset\n"
              "DISABLE_ANSWER_MODE : Answering mode is already unset \n"
              "ENABLE_ANSWER_MODE : Answering mode is already set \n"
              "GET_CURRENT_QUESTION : Answering mode unset\n");
}

TEST_F(GlobalContext, CommunicationKindOfAnEnvironmentProcess) {
    const child_result r = run_in_child([] {
        cg::init_global_context();
        cg::set_execution_mode(false, false);
        // An environment process cannot do without a communication kind, so the question is
        // refused until set_frmwrk_comm is called, whereas a tool simply gets false.
        check(raises<cg::GLOBAL_CONTEXT_ERROR>([] { (void)cg::is_frmwrk_comm_nms(); }), "nms");
        cg::set_frmwrk_comm(false);
        check(cg::is_frmwrk_comm_tub() && !cg::is_frmwrk_comm_nms(), "pipes");
        cg::set_frmwrk_comm(true);
        check(!cg::is_frmwrk_comm_tub() && cg::is_frmwrk_comm_nms(), "nms");
        // The kind is still nms from the call above; only the change to a tool makes the answer
        // false.
        cg::set_execution_mode(false, true);
        check(!cg::is_frmwrk_comm_nms(), "never nms in a tool");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out,
              "IS_FRMWRK_COMM_NMS : information about communication in the framework is "
              "necessary!\n");
}

TEST_F(GlobalContext, DesignatedObjectsAreNumberedFromTheHead) {
    // The fixture resets the global context alone, so this test also resets the model management
    // at both ends. The checks are EXPECT ones, which do not leave the body on failure, so the
    // last line is still reached.
    llmm::reset_for_tests();
    llmm::init_model_management();
    cg::init_global_context();
    const llmm::extended_dolv_id a{1, 10}, b{1, 20}, c{2, 30};
    cg::add_a_designated_object(a);
    cg::add_a_designated_object(b);
    EXPECT_EQ(cg::get_number_of_designated_objects(), 2);
    EXPECT_EQ(cg::get_a_designated_object(1), b);
    EXPECT_EQ(cg::get_a_designated_object(2), a);
    // Each addition goes to the head and shifts the others by one: after a and b the order is b,
    // a; after c it is c, b, a. A position is therefore valid only until the next addition.
    cg::add_a_designated_object(c);
    EXPECT_TRUE(cg::is_there_designated_objects());
    EXPECT_EQ(cg::get_a_designated_object(1), c);
    EXPECT_EQ(cg::get_a_designated_object(2), b);
    EXPECT_EQ(cg::get_a_designated_object(3), a);
    // The id is the second number of the pair: position 1 is c, {2, 30}, giving 30, and position 3
    // is a, {1, 10}, giving 10.
    EXPECT_EQ(cg::get_a_designated_object_id(1), 30);
    EXPECT_EQ(cg::get_a_designated_object_id(3), 10);
    // Beyond the count: the list's rule gives the last one; below 1 a range failure.
    EXPECT_EQ(cg::get_a_designated_object(9), a);
    EXPECT_THROW((void)cg::get_a_designated_object(0), predefined::CONSTRAINT_ERROR);
    // Neither the read past the end nor the refused one disturbs the list: position 2 is still b.
    EXPECT_EQ(cg::get_a_designated_object(2), b);
    llmm::reset_for_tests();
}

TEST_F(GlobalContext, NoDesignatedObjectIsTheListsMisuse) {
    cg::init_global_context();
    // With no object there is no last one to fall back on, so even position 1 fails, and with the
    // list's own exception rather than CONSTRAINT_ERROR or GLOBAL_CONTEXT_ERROR.
    EXPECT_THROW((void)cg::get_a_designated_object(1),
                 glst_extended_dolv_id::internal_glst_edid::ILLEGAL_USE_OF_LISTE_ERROR);
}

}  // namespace

}  // namespace contexte_global_test
