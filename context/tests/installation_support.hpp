// A temporary installation for the tests of the units that read the
// installation's layout: a root directory of the test's own holding the
// global administration, global workspace, programs and tools directories,
// a private temporary-data directory (mode 0700, never the shared /tmp), and
// a working directory whose "zt_basic_info" names them.
//
// A test enters the installation in a forked child (the file services, the
// global context and the working directory are process-wide):
//   const test_installation inst;
//   run_in_child([&] { inst.enter(); ... });
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/contexte_global.hpp"
#include "context/services_fichiers.hpp"
#include "system/tests/output_files_test_support.hpp"

namespace installation_support {

struct test_installation {
    output_files_test_support::temp_dir root;
    std::string architecture = "PC_LINUX";
    std::string admin = root / "GLOBAL_ADMIN_DATA";
    std::string workspace = root / "MAIN_WORKSPACE";
    std::string programs = root / "ZT_EXECUTABLES";
    std::string tmp = root / "TMP_DATA";
    std::string tools = root / "TOOLS";
    std::string work = root / "work";

    test_installation() {
        for (const std::string* d : {&admin, &workspace, &programs, &tools, &work})
            if (::mkdir(d->c_str(), 0755) != 0) std::abort();
        if (::mkdir(tmp.c_str(), 0700) != 0) std::abort();
        write_basic_info(work);
    }
    test_installation(const test_installation&) = delete;
    test_installation& operator=(const test_installation&) = delete;

    // The six lines of the installation's basic-info file.
    [[nodiscard]] std::string basic_info() const {
        return architecture + "\n" + admin + "\n" + workspace + "\n" + programs + "\n" + tmp +
               "\n" + tools + "\n";
    }
    void write_basic_info(const std::string& directory) const {
        output_files_test_support::write_file(directory + "/zt_basic_info", basic_info());
    }

    // The users file of the installation, one account per (id, home); the
    // stored passwords are values no password matches.
    void write_users(const std::vector<std::pair<std::string, std::string>>& accounts) const {
        std::string text =
            "This is the file that contains all the users of the\nZentoria environment\n\n";
        text += "NB_USERS " + std::to_string(accounts.size()) + "\n\n";
        for (const auto& [id, home] : accounts) text += "DEF_USER\n" + id + "\n" + home + "\n-\n\n";
        output_files_test_support::write_file(admin + "/ZT_users", text);
    }

    // In the calling (child) process: the working directory, the global
    // context operational and the file services initialised from the
    // installation's basic-info file.
    void enter() const {
        if (::chdir(work.c_str()) != 0) std::abort();
        contexte_global::reset_for_tests();
        services_fichiers::reset_for_tests();
        contexte_global::init_global_context();
        services_fichiers::init_services_fichiers(false);
    }
};

}  // namespace installation_support
