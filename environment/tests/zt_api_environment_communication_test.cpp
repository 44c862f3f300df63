// The tool-side helpers: where the cursor of a command list stands, and the
// session formalism's name (the constants are checked where they are
// defined, at compile time).
#include "environment/zt_api_environment_communication.hpp"

#include <gtest/gtest.h>

#include "context/contexte_global.hpp"
#include "environment/tests/environment_test_support.hpp"
#include "protocol/dolv_constructor.hpp"

namespace zt_api_environment_communication_test {

namespace {

using namespace zt_api_environment_communication;
using prog = glst_dolv_instructions::internal_glst_dolv_instruction;

// A one-command list is the case where both answers are true at once. The list then grows to three
// commands, so that the second is neither first nor last and the third is last only.
TEST(ZtApiEnvironmentCommunication, FirstAndLastOfACommandList) {
    glst_dolv_instructions::dolv_program p{};
    glst_dolv_instructions::append_instruction(p, dolv_constructor::make_begin_model());
    // The checks depend on where the cursor stands, so it is put on the head explicitly rather
    // than left where the append put it.
    p = prog::premier_element(p);
    EXPECT_TRUE(zt_cmsg_lst_crt_el_is_first(p));
    EXPECT_TRUE(zt_cmsg_lst_crt_el_is_last(p));
    glst_dolv_instructions::append_instruction(p, dolv_constructor::make_debut_ensemble());
    glst_dolv_instructions::append_instruction(p, dolv_constructor::make_end_model());
    p = prog::nieme_element(p, 2);
    EXPECT_FALSE(zt_cmsg_lst_crt_el_is_first(p));
    EXPECT_FALSE(zt_cmsg_lst_crt_el_is_last(p));
    p = prog::dernier_element(p);
    EXPECT_FALSE(zt_cmsg_lst_crt_el_is_first(p));
    EXPECT_TRUE(zt_cmsg_lst_crt_el_is_last(p));
    // After destruction there is no current element, and the query must throw rather than answer
    // false.
    glst_dolv_instructions::destroy_dolv_program(p);
    EXPECT_THROW((void)zt_cmsg_lst_crt_el_is_first(p), prog::ILLEGAL_USE_OF_LISTE_ERROR);
}

TEST(ZtApiEnvironmentCommunication, TheSessionFormalism) {
    environment_test_support::installation inst;
    IN_CHILD_OK(inst.root(), [&] {
        // This check has to come before the front end starts, while the global context is still
        // uninitialised.
        EXPECT_THROW((void)zt_get_session_formalism(),
                     contexte_global::CONTEXTE_GLOBAL_NOT_INITIALIZED);
        environment_test_support::start_front_end();
        formalism_management::formalism f;
        formalism_management::create_formalism(f, false);
        formalism_management::put_formalism_id(f, "OBU-Net");
        contexte_global::set_session_formalism(f);
        EXPECT_EQ(zt_get_session_formalism(), "OBU-Net");
        // The formalism set above is still named OBU-Net, so this shows that the no-good mark
        // takes precedence over the stored name.
        contexte_global::set_formalism_no_good();
        EXPECT_EQ(zt_get_session_formalism(), "TRASH_FORMALISM");
    });
}

}  // namespace

}  // namespace zt_api_environment_communication_test
