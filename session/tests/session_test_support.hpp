// The fixture of the session engine's tests: an installation with one
// registered user, a catalogue whose messages read "[N]" (with their
// arguments), brevon in the programs directory, and a session (user, the
// formalism "OBU-Net", a session name and a model date) set up in the
// engine's child.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "context/contexte_global.hpp"
#include "environment/tests/environment_test_support.hpp"
#include "registries/formalism_management.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "session/tests/scripted_editor.hpp"
#include "session/utilitaires_orvel_server_mode.hpp"
#include "session/utilitaires_session_manager.hpp"
#include "session/utilitaires_session_manager_answer.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"

namespace session_test_support {

using environment_test_support::exists;
using environment_test_support::installation;
using environment_test_support::read_file;
using environment_test_support::write_file;

// The wire text of an instruction, freed once written.
inline std::string wire(glst_dolv_instructions::dolv_instruction i) {
    std::string text = glst_dolv_instructions::dolv_instruction_to_string_str(i);
    glst_dolv_instructions::destroy_dolv_instruction(i);
    return text;
}

// A text argument as it goes on the wire.
inline std::string t(std::string_view text) {
    return std::to_string(text.size()) + ":" + std::string(text);
}

// "[N]" with the arguments "$$" the message takes.
inline std::string catalogue_text() {
    std::string text;
    for (int n = 1; n <= 370; ++n) {
        int args = 0;
        switch (n) {
            case 29: case 33: case 41: case 367: args = 1; break;
            case 66: args = 2; break;
            case 23: case 24: args = 4; break;
            case 63: args = 6; break;
            default: break;
        }
        const std::string number = std::to_string(n);
        text.append(number).append("\t[").append(number);
        for (int a = 0; a < args; ++a) text.append(" $$");
        text.append("]\n");
    }
    return text;
}

struct session_setup {
    std::string formalism = "OBU-Net";
    bool hierarchic = false;
    std::string verifier;  // the verifier's executable, empty: none
    std::string verifier_parameters;
    interface_environnement::comm_behaviour_type verifier_behaviour =
        interface_environnement::comm_behaviour_type::COMM_NAMMED_PIPE;
    std::string session = "S1";
    std::string date = "D1";
};

class session_installation : public installation {
  public:
    session_installation() {
        write_file(admin() + "/ZT_users", "NB_USERS 1\n\nDEF_USER\nalice\n" + home() + "\n-\n\n");
        write_file(admin() + "/frmwrk_msg.ENGLISH", catalogue_text());
        ::mkdir(file("PROGRAMS/PC_LINUX").c_str(), 0700);
        [[maybe_unused]] const int r =
            ::symlink(ZT_BREVON_PATH, file("PROGRAMS/PC_LINUX/brevon").c_str());
    }
    // The session's model directory and its ZT_MNGR.
    [[nodiscard]] std::string session_dir(const std::string& session = "S1",
                                          const std::string& formalism = "OBU-Net") const {
        return home() + "/" + formalism + "/" + session;
    }
    [[nodiscard]] std::string mngr(const std::string& session = "S1") const {
        return session_dir(session) + "/ZT_MNGR";
    }
    // A script for the scripted tool, in the installation's root.
    [[nodiscard]] std::string script(const std::string& name, const std::string& text) const {
        const std::string path = file(name);
        write_file(path, text);
        return path;
    }
};

// In the engine's child, after the front end's start: the catalogue, no
// pause after a launch, short waits, the session and the service tables.
inline void open_session(const installation& inst, const session_setup& s = {}) {
    framework_err_msg::internal_msg_erreur::init_gest_message_generique(inst.admin() +
                                                                        "/frmwrk_msg.ENGLISH");
    interface_os::set_pauses_for_tests(0, 0);
    utilitaires_orvel_server::set_orvel_proxy_mode(utilitaires_orvel_server::proxy_mode::MONO_SESSION);
    utilitaires_session_manager::set_tool_run_settings({5, 20, 3});
    gestion_utilisateurs::users u;
    u.user_id = zt_strings::to_vstring("alice");
    u.user_home_dir = zt_strings::to_vstring(inst.home());
    contexte_global::set_connected_user(u);
    contexte_global::set_env_language(types_predefinis::languages::ENGLISH);
    formalism_management::formalism f;
    formalism_management::create_formalism(f, s.hierarchic);
    formalism_management::put_formalism_id(f, s.formalism);
    if (!s.verifier.empty())
        formalism_management::put_formalism_verificator(
            f, zt_strings::to_vstring(s.verifier), s.verifier_behaviour,
            zt_strings::to_vstring(s.verifier_parameters),
            formalism_management::ref_file_position_basis::ABSOLUTE,
            formalism_management::ref_file_position_basis::ABSOLUTE);
    contexte_global::set_session_formalism(f);
    contexte_global::set_session_name(s.session);
    contexte_global::set_model_date(s.date);
    utilitaires_session_manager::init_session_manager(true);
}

}  // namespace session_test_support
