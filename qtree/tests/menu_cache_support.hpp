// Helpers of the menu cache's tests: an installation with three users, two
// groups, two formalisms, the catalogue and the description files of a
// menu with a sub-menu, every file dated well in the past (a cache is
// judged by the dates of what it was made from); a session of alice on
// OBU-Net entered in a front end or a session server forked by the test,
// which is its editor or router; and the paths of the cache files.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "context/contexte_global.hpp"
#include "environment/tests/peer_test_support.hpp"
#include "protocol/dolv_constructor.hpp"
#include "qtree/menu_cache.hpp"
#include "qtree/qtree_parser.hpp"
#include "qtree/tests/qtree_reader_support.hpp"
#include "registries/formalism_management.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "session/utilitaires_session_manager.hpp"
#include "system/framework_err_msg.hpp"

namespace menu_cache_support {

using environment_test_support::installation;
using environment_test_support::read_file;
using environment_test_support::write_file;
using peer_test_support::peer_result;
namespace gaq = gest_arbre_question;

inline constexpr std::string_view catalogue =
    "46\tNo service available\n"
    "54\tFile $$ not found\n"
    "55\tError in the menu file $$ at line$$, column$$\n"
    "58\tAdministration\n"
    "320\tThe menu $$ is built for $$\n"
    "338\tThe file of commands cannot be sent\n"
    "346\tThe menu cache of $$ for $$ cannot be erased\n";

// The wire text of an instruction, freed once written.
inline std::string wire(glst_dolv_instructions::dolv_instruction i) {
    std::string text = glst_dolv_instructions::dolv_instruction_to_string_str(i);
    glst_dolv_instructions::destroy_dolv_instruction(i);
    return text;
}

// What the editor receives when the menu of the key has no usable cache.
inline std::string no_cache_frame(std::string_view key) {
    return wire(dolv_constructor::make_send_log_msg_line("The menu " + std::string(key) +
                                                         " is built for Linux"));
}

// The file's times set back by that many seconds.
inline void age(const std::string& path, int seconds = 1000) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[0].tv_sec -= seconds;
    times[1].tv_sec -= seconds;
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The file last changed at the very instant the other one was (plus
// nanoseconds).
inline void touch_as(const std::string& path, const std::string& other, long nanoseconds = 0) {
    struct stat st {};
    if (::stat(other.c_str(), &st) != 0) return;
    timespec times[2] = {st.st_mtim, st.st_mtim};
    times[1].tv_nsec += nanoseconds;
    if (times[1].tv_nsec >= 1000000000L) {
        times[1].tv_nsec -= 1000000000L;
        ++times[1].tv_sec;
    }
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

struct menu_installation {
    installation inst;
    std::string menus = inst.root() + "/menus";
    std::string root_ref, analysis, tool_menu, draw;

    menu_installation() {
        ::mkdir(menus.c_str(), 0755);
        for (const char* user : {"alice", "bob", "adm"}) ::mkdir(home(user).c_str(), 0755);
        write_file(inst.admin() + "/ZT_users", "NB_USERS 3\n\nDEF_USER\nAdministrator\n" +
                                                   home("adm") + "\n-\n\nDEF_USER\nalice\n" +
                                                   home("alice") + "\n-\n\nDEF_USER\nbob\n" +
                                                   home("bob") + "\n-\n\n");
        write_file(inst.admin() + "/ZT_groups",
                   "NB_GROUP 2\n\nDEF_GROUP\nAdmin\nAdministrator\nEND_DEF_GROUP\n\n"
                   "DEF_GROUP\nDevs\nbob\nalice\nEND_DEF_GROUP\n\n");
        write_file(inst.admin() + "/ZT_formalisms",
                   "formalism 'OBU-Net' version 1 where hierarchy => FALSE, root_reference_file "
                   "=> 'a.ref', verificator => FALSE, secondary_standard => FALSE;\n"
                   "formalism 'PetriNet' version 1 where hierarchy => FALSE, root_reference_file "
                   "=> 'b.ref', verificator => FALSE, secondary_standard => FALSE;\n");
        write_file(inst.admin() + "/frmwrk_msg.ENGLISH", std::string(catalogue));
        draw = menu_file("draw_services", R"(services_file begin
service (terminal, 'Draw')
   access inclusive all_users end_access
   begin_precondition true end_precondition
   executable ('bin/draw', '', comm_nammed_pipe, DRAW) protocol (safe)
      question_info (stop_allowed, historic, no_info, no_formalism)
end_service
end
)");
        tool_menu = menu_file(
            "tool_menu", "reference_file ('Tool menu')\nbegin\n   service ('" + draw + "')\nend\n");
        analysis = menu_file("analysis_services", R"(services_file begin
service (terminal, 'Check')
   access inclusive all_users end_access
   begin_precondition true end_precondition
   executable ('bin/check', '-v', comm_nammed_pipe, CHECK) protocol (safe)
      question_info (stop_allowed, historic, no_info, no_formalism)
end_service
service (terminal, 'Run')
   access inclusive all_users end_access
   begin_precondition launched_ok (CHECK) end_precondition
   executable ('bin/run', '', comm_std_out, RUN) protocol (unsafe)
      question_info (stop_not_allowed, historic, no_info, no_formalism)
end_service
service (non_terminal, 'Tools')
   access inclusive all_users end_access
   begin_precondition true end_precondition
   reference (')" + tool_menu + R"(') end_service
end
)");
        root_ref = menu_file("root.ref", "reference_file ('Services')\nbegin\n   service ('" +
                                             analysis + "')\nend\n");
        for (const char* f : {"ZT_users", "ZT_groups", "ZT_formalisms"})
            age(inst.admin() + "/" + f);
    }

    [[nodiscard]] std::string home(const std::string& user) const {
        return inst.home() + "/" + user;
    }
    std::string menu_file(const std::string& name, const std::string& text) const {
        const std::string path = menus + "/" + name;
        write_file(path, text);
        age(path);
        return path;
    }
    [[nodiscard]] std::string admin_file(const std::string& name) const {
        return inst.admin() + "/" + name;
    }
    // A cache file of the user for the architecture ("PC_LINUX" for the
    // running one).
    [[nodiscard]] std::string cache_dir(const std::string& user,
                                        const std::string& architecture = "PC_LINUX") const {
        return home(user) + "/GUS_ZENTORIA/Zentoria/" + architecture;
    }
    [[nodiscard]] std::string cache_file(const std::string& user, const std::string& name,
                                         const std::string& architecture = "PC_LINUX") const {
        return cache_dir(user, architecture) + "/" + name;
    }

    // In the child, once the environment is started: the catalogue loaded
    // and the session of the user on OBU-Net opened (model date known).
    void enter_session(const std::string& user = "alice") const {
        framework_err_msg::internal_msg_erreur::init_gest_message_generique(
            admin_file("frmwrk_msg.ENGLISH"));
        contexte_global::set_connected_user(gestion_utilisateurs::get_user_by_name(user));
        contexte_global::set_session_formalism(formalism_management::get_formalism("OBU-Net"));
        contexte_global::set_session_name("s1");
        contexte_global::set_model_date("2024-MAR-05-10-20-30");
    }
    // A front end whose editor is the test.
    peer_result front_end(const std::function<void()>& body) const {
        return peer_test_support::with_editor(inst, [&] {
            enter_session();
            body();
        });
    }
    // A session server whose router is the test.
    peer_result session_server(const std::function<void()>& body) const {
        return peer_test_support::with_router(inst, "alice", [&] {
            utilitaires_session_manager::init_session_manager(false);
            enter_session();
            body();
        });
    }

    // In the child: the services menu read from its files for alice, cached,
    // and its commands sent into the command cache as a session does;
    // answers the tree.
    gaq::question_tree build_and_cache() const {
        gaq::question_tree tree;
        qtree_parser::get_qtree(services_fichiers::create_file_link(root_ref),
                                zt_strings::to_vstring("alice"), tree);
        menu_cache::save_to_cache("OBU-Net", tree);
        glst_dolv_instructions::dolv_program commands{};
        gaq::produce_dolv_sequence(tree, commands);
        utilitaires_session_manager::send_dolv_commands(
            commands,
            menu_cache::compute_cache_file_link(
                "OBU-Net", menu_cache::type_cache::DOLV, "",
                donnees_environnement::zt_available_architectures::NO_ARCHITECTURE_RELATED),
            false);
        glst_dolv_instructions::destroy_dolv_program(commands);
        return tree;
    }
};

}  // namespace menu_cache_support
