// What the tests of the registries share: a temporary installation entered
// in a forked child with every registry fresh, the administration files
// written and read, and the checks of a child's trace lines.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "context/tests/installation_support.hpp"
#include "registries/formalism_management.hpp"
#include "registries/gestion_groupes.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "registries/verrou_administration.hpp"
#include "system/framework_err_msg.hpp"
#include "system/tests/output_files_test_support.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"

namespace registries_test_support {

using namespace output_files_test_support;
using installation_support::test_installation;

// In the child: the installation entered, the registries and the text
// reader as at program start, the lock waited for a short time only.
inline void enter(const test_installation& inst, bool in_environment = true) {
    inst.enter();
    utilitaires_traces::reset_for_tests();
    utilitaires_pour_fichiers_texte::reset_for_tests();
    formalism_management::reset_for_tests();
    gestion_groupes::reset_for_tests();
    gestion_utilisateurs::reset_for_tests();
    verrou_administration::set_wait_ms(300);
    contexte_global::set_execution_mode(!in_environment, false);
}

inline std::string admin_file(const test_installation& inst, std::string_view name) {
    return inst.admin + "/" + std::string(name);
}

// In the child, after enter: what the menu caches that changes of users and
// groups erase need, as an environment process has it: the catalogue that
// names the administration menu (message 58; its file in the working
// directory), the formalism registry and, unless the test started it, the
// users registry started (an empty users file made when there is none).
// Members who are no registered users then only trace warnings.
inline void with_menu_caches(bool start_users = true) {
    write_file("frmwrk_msg.ENGLISH", "58\tAdministration\n346\tCannot erase the cache of $$ for $$\n");
    framework_err_msg::internal_msg_erreur::reset_for_tests();
    framework_err_msg::internal_msg_erreur::init_gest_message_generique("frmwrk_msg.ENGLISH");
    formalism_management::init_formalism_management();
    if (!start_users) return;
    const std::string users = services_fichiers::get_path(services_fichiers::recup_nom(
        services_fichiers::categorie_de_fichiers::FRAMEWORK_GLOBAL_ADMIN, "ZT_users"));
    if (!exists(users)) write_file(users, "NB_USERS 0\n");
    gestion_utilisateurs::init_users_management();
}

// The lines of a text, each without its line end.
inline std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

inline int mode_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// In a child whose traces are nobody's: its standard output goes to
// "/dev/null" (a closed one would hand descriptor 1 to the next file it
// opens), and no reader of the parent's output waits for it.
inline void silence_output() {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) ::dup2(null_fd, 1);
}

// A formalism without tools, of that id.
inline formalism_management::formalism plain_formalism(std::string_view id) {
    namespace fm = formalism_management;
    fm::formalism f;
    fm::create_formalism(f, false);
    fm::put_formalism_id(f, id);
    fm::put_formalism_version(f, version_number_management::build_version(2, 0, 1));
    fm::put_formalism_ref_file(f, zt_strings::to_vstring("/abs/" + std::string(id) + ".ref"),
                               formalism_management::ref_file_position_basis::ABSOLUTE);
    return f;
}

// Another process holding the administration lock: a child of the calling
// process that enters the installation, takes the lock and holds it until
// release() (or until the calling process ends).
class lock_holder {
  public:
    explicit lock_holder(const test_installation& inst) {
        int ready[2];
        int go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            silence_output();
            ::alarm(20);
            char held = '0';
            try {
                enter(inst);
                const verrou_administration::guard lock("HOLDER");
                held = lock.held() ? '1' : '0';
                (void)!::write(ready[1], &held, 1);
                char c;
                (void)!::read(go[0], &c, 1);
            } catch (...) {
                if (held == '0') (void)!::write(ready[1], &held, 1);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        release_fd_ = go[1];
        pollfd p{ready[0], POLLIN, 0};
        char c = '0';
        held_ = ::poll(&p, 1, 10000) == 1 && ::read(ready[0], &c, 1) == 1 && c == '1';
        ::close(ready[0]);
    }
    lock_holder(const lock_holder&) = delete;
    lock_holder& operator=(const lock_holder&) = delete;
    ~lock_holder() { release(); }

    [[nodiscard]] bool held() const noexcept { return held_; }
    // Tells the holder to let the lock go, and waits until it has.
    void release() {
        if (pid_ <= 0) return;
        ::close(release_fd_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int release_fd_ = -1;
    bool held_ = false;
};

}  // namespace registries_test_support
