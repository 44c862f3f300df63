// What the tests of the demo installation share: the generator run as the
// program it is, into a directory of the test's own with a fake build (two
// built programs and a third one listed but not built), and the
// installation entered in a forked child as a program of the environment
// enters it.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "context/services_fichiers.hpp"
#include "registries/formalism_management.hpp"
#include "registries/gestion_groupes.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "system/framework_err_msg.hpp"
#include "system/tests/os_test_support.hpp"
#include "system/tests/output_files_test_support.hpp"

extern char** environ;

namespace demo_installation_support {

using namespace output_files_test_support;
namespace de = donnees_environnement;
namespace sf = services_fichiers;

inline constexpr const char* password = "demo-Pass 42";

inline int mode_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

struct run_result {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the generator with the arguments, ZT_INITIAL_ADMIN_PASSWORD set to
// the password (left out when null), standard output and error into files
// of their own.
inline run_result run_generator(const temp_dir& dir, const std::vector<std::string>& args,
                                const char* admin_password) {
    std::vector<std::string> env_texts;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string_view(*e).substr(0, 26) != "ZT_INITIAL_ADMIN_PASSWORD=")
            env_texts.push_back(*e);
    if (admin_password != nullptr)
        env_texts.push_back(std::string("ZT_INITIAL_ADMIN_PASSWORD=") + admin_password);
    std::vector<char*> envp;
    for (std::string& t : env_texts) envp.push_back(t.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{ZT_DEMO_GENERATOR};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string out = dir / "generator.out";
    const std::string err = dir / "generator.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    run_result r;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
        r.status = os_test_support::wait_child(pid, std::chrono::seconds(20));
    posix_spawn_file_actions_destroy(&actions);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

inline bool exited(const run_result& r, int code) {
    return r.status >= 0 && WIFEXITED(r.status) && WEXITSTATUS(r.status) == code;
}

// A temporary directory with a fake build: two built programs and the list
// naming them and a third one not built.
struct generated {
    temp_dir dir;
    std::string root = dir / "demo";
    std::string list = dir / "programs.list";
    std::string tarnhold = dir / "tarnhold.built";
    std::string dravis = dir / "dravis.built";

    generated() {
        write_file(tarnhold, "#!/bin/sh\necho tarnhold\n");
        write_file(dravis, "#!/bin/sh\necho dravis\n");
        write_file(list, "PROGRAM\ttarnhold\t" + tarnhold + "\nPROGRAM\tbrevon\t" +
                             (dir / "brevon.missing") + "\n\nTOOL\tdravis\t" + dravis + "\n");
    }
    [[nodiscard]] run_result run(const char* admin_password = password) const {
        return run_generator(dir, {"--programs", list, root}, admin_password);
    }
    [[nodiscard]] std::string admin(std::string_view name) const {
        return root + "/GLOBAL_ADMIN_DATA/" + std::string(name);
    }
    // The root made and marked as the generator marks its installations.
    void mark() const {
        ::mkdir(root.c_str(), 0755);
        write_file(root + "/.zt_demo_installation", "Zentoria demo installation\n");
    }
};

// In the child: the installation's root as the working directory, the
// global context and the file services started from its zt_basic_info as a
// program of the environment starts them.
inline void enter(const std::string& root) {
    if (::chdir(root.c_str()) != 0) std::abort();
    contexte_global::reset_for_tests();
    sf::reset_for_tests();
    gestion_utilisateurs::reset_for_tests();
    gestion_groupes::reset_for_tests();
    formalism_management::reset_for_tests();
    framework_err_msg::internal_msg_erreur::reset_for_tests();
    contexte_global::init_global_context();
    contexte_global::set_execution_mode(false, false);
    sf::init_services_fichiers(false);
}

inline void expect_child_ok(const child_result& r) {
    EXPECT_EQ(r.exit_code, 0) << r.error << "\n" << r.out;
}

// Visits every entry under the directory (itself included, links not
// followed).
inline std::function<void(const char*, const struct stat&)> visiting;
inline void walk(const std::string& directory,
                 std::function<void(const char*, const struct stat&)> visit) {
    visiting = std::move(visit);
    ::nftw(
        directory.c_str(),
        [](const char* f, const struct stat* st, int, struct FTW*) {
            visiting(f, *st);
            return 0;
        },
        16, FTW_PHYS);
}

// Every regular file under the directory.
inline std::vector<std::string> files_under(const std::string& directory) {
    std::vector<std::string> found;
    walk(directory, [&](const char* f, const struct stat& st) {
        if (S_ISREG(st.st_mode)) found.emplace_back(f);
    });
    return found;
}

// Every entry under the directory with its mode and, for a regular file,
// its content, in order: what a run that writes nothing leaves as it was.
inline std::vector<std::string> entries_under(const std::string& directory) {
    std::vector<std::string> found;
    walk(directory, [&](const char* f, const struct stat& st) {
        std::string e = std::string(f) + " " + std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode)) e += " " + read_file(f);
        found.push_back(std::move(e));
    });
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace demo_installation_support
