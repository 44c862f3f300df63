// The path of every file category in a temporary installation, the
// directories made for it, and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "containers/types_predefinis.hpp"
#include "context/contexte_global.hpp"
#include "context/services_fichiers.hpp"
#include "context/tests/installation_support.hpp"
#include "registries/formalism_management.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "system/tests/output_files_test_support.hpp"
#include "system/utilitaires_traces.hpp"

namespace services_fichiers_categories_test {

namespace {

namespace sf = services_fichiers;
namespace cg = contexte_global;
using namespace output_files_test_support;
using installation_support::test_installation;
using C = sf::categorie_de_fichiers;

std::string pid_text() {
    return std::to_string(::getpid());
}

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct path_case {
    C categorie;
    std::string racine, i1, i2, i3;
    std::int32_t indicateur;
    bool creer;
    std::string expected;
    std::string made;      // a directory that exists afterwards ("" none)
    std::string not_made;  // a directory that does not ("" none)
};

// Runs each case in the calling (child) process; the first failure ends it.
void run_cases(const std::vector<path_case>& cases) {
    for (const path_case& c : cases) {
        const std::string what = std::string(sf::image(c.categorie)) + " " + c.racine;
        const std::string got = sf::get_path(sf::recup_nom(c.categorie, c.racine, c.i1, c.i2, c.i3,
                                                           "ignored", c.indicateur, c.creer));
        check(got == c.expected, what + ": " + got + " instead of " + c.expected);
        if (!c.made.empty()) check(is_directory(c.made), what + ": made " + c.made);
        if (!c.not_made.empty()) check(!exists(c.not_made), what + ": not made " + c.not_made);
    }
}

TEST(Categories, PathsAndDirectoriesOfAnInstallation) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        inst.enter();
        const std::string pid = pid_text();
        const std::string A = inst.admin, W = inst.workspace, P = inst.programs, T = inst.tmp,
                          R = inst.tools;
        // The temporary-data directory is made when missing.
        check(::rmdir(T.c_str()) == 0, "rmdir T");
        cg::set_ui_language(types_predefinis::languages::GERMAN);
        run_cases({
            {C::DEFAULT, "x/y", "", "", "", 0, false, "x/y", "", ""},
            {C::TUB_COMM, "tube_comm_in", "", "", "", 3, false, T + "/tube_comm_in." + pid + ".3",
             T, ""},
            {C::TRACES, "trace", "", "", "", 0, false, "trace." + pid, "", ""},
            {C::TRACES, "", "", "", "", 0, false, "." + pid, "", ""},
            {C::GEST_MESSAGES, "frmwrk_msg.FRENCH", "", "", "", 0, false, A + "/frmwrk_msg.FRENCH",
             A, ""},
            {C::TMP_DATA, "dolv_tmp_file", "", "", "", 0, false, T + "/dolv_tmp_file." + pid, T,
             ""},
            {C::FRAMEWORK_GLOBAL_ADMIN, "ZT_users", "", "", "", 0, false, A + "/ZT_users", A, ""},
            {C::FRAMEWORK_GLOBAL_ADMIN, "msg", "", "", "", 2, false, A + "/msg.GERMAN", A, ""},
            {C::GLOBAL_FRAMEWORK_SPACE, "r", "f", "", "", 1, false, W + "/GWS_f/PC_LINUX/r", "",
             W + "/GWS_f"},
            {C::GLOBAL_FRAMEWORK_SPACE, "r", "f", "x", "", 1, true, W + "/GWS_f/x/r",
             W + "/GWS_f/x", ""},
            {C::GLOBAL_FRAMEWORK_SPACE, "r", "g", "", "", 0, false, W + "/GWS_g/r", W + "/GWS_g",
             ""},
            {C::GLOBAL_FRAMEWORK_SPACE, "r", "", "", "", 0, false, W + "/r", W, ""},
            {C::FRAMEWORK_PROGRAMS, "tarnhold", "MAC_DARWIN", "", "", 0, false,
             P + "/MAC_DARWIN/tarnhold", "", P + "/MAC_DARWIN"},
            {C::FRAMEWORK_PROGRAMS, "tarnhold", "SUN_SUNOS", "", "", 0, true,
             P + "/SUN_SUNOS/tarnhold", P + "/SUN_SUNOS", ""},
            {C::FRAMEWORK_PROGRAMS, "manage_users", "", "", "", 0, false,
             P + "/PC_LINUX/manage_users", "", P + "/PC_LINUX"},
            {C::TOOL_PROGRAMS, "dravis", "OBU-Net", "arch", "bin", 0, true,
             R + "/OBU-Net/arch/bin/dravis", R + "/OBU-Net/arch/bin", ""},
            {C::TOOL_PROGRAMS, "dravis", "N", "arch", "", 0, false, R + "/N/arch/dravis", "",
             R + "/N"},
            {C::TOOL_PROGRAMS, "dravis", "N", "arch", "", 1, false, R + "/N/arch/dravis.PC_LINUX",
             "", ""},
            {C::ROOT_FORMALISM, "OBU-Net.ref", "OBU-Net", "", "", 0, false,
             R + "/OBU-Net/OBU-Net.ref", "", ""},
            {C::ROOT_FORMALISM, "x.serv", "Petri", "", "", 0, true, R + "/Petri/x.serv",
             R + "/Petri", ""},
            // In a tool (the context's value until the process start sets it).
            {C::MODEL_DATA, ".model", "", "", "", 0, false, "ZT_MNGR/.model", "", "ZT_MNGR"},
            {C::NON_HIERARCHICAL_MODEL_DESCRIPTION, ".model", "", "", "", 0, false,
             "ZT_MNGR/.model", "", "ZT_MNGR"},
            {C::HIERARCHICAL_MODEL_DESCRIPTION, ".model", "", "", "", 4, false, "ZT_MNGR/.model.4",
             "", "ZT_MNGR"},
            {C::LOCALIZED_FILE, "x", "", "", "", 0, false, "x", "", ""},
            {C::LOCALIZED_FILE, "x", inst.root / "data/", "", "", 0, false, inst.root / "data/x",
             inst.root / "data", ""},
            {C::LOCALIZED_FILE, "x", inst.root / "data", "", "", 0, false, inst.root / "data/x",
             inst.root / "data", ""},
            {C::LOCALIZED_FILE, "y", "rel/dir", "", "", 0, false, "rel/dir/y",
             inst.work + "/rel/dir", ""},
        });
        // An environment process: the execution directory of a session.
        cg::set_execution_mode(false, false);
        run_cases({
            {C::MODEL_DATA_EXEC_DIR, "session_1", "OBU-Net", inst.root / "home", "", 0, false,
             inst.root / "home/OBU-Net/session_1", inst.root / "home/OBU-Net/session_1", ""},
        });
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

// In the calling (child) process: the installation entered as an
// environment process, the users registry holding alice and bob, alice
// connected, in session "session_1" of the formalism "OBU-Net".
void enter_session(const test_installation& inst, std::string_view session = "session_1",
                   std::string_view formalism = "OBU-Net") {
    inst.enter();
    cg::set_execution_mode(false, false);
    gestion_utilisateurs::reset_for_tests();
    gestion_utilisateurs::init_users_management();
    cg::set_connected_user(gestion_utilisateurs::get_user_by_name("alice"));
    formalism_management::formalism f;
    f.id = zt_strings::to_vstring(formalism);
    cg::set_session_formalism(f);
    cg::set_session_name(session);
}

TEST(Categories, RowsOfTheUsersHomesAndTheSessionFormalism) {
    const test_installation inst;
    const std::string alice = inst.root / "home/alice", bob = inst.root / "home/bob";
    inst.write_users({{"alice", alice}, {"bob", bob}});
    const child_result r = run_in_child([&] {
        enter_session(inst);
        const std::string pid = pid_text();
        const std::string R = inst.tools;
        const std::string model = alice + "/OBU-Net/session_1/ZT_MNGR";
        run_cases({
            {C::GLOBAL_USER_SPACE, "f", "dir", "", "", 0, false, alice + "/GUS_ZENTORIA/dir/f",
             alice + "/GUS_ZENTORIA/dir", ""},
            {C::GLOBAL_USER_SPACE, "f", "dir", "bob", "", 0, false, bob + "/GUS_ZENTORIA/dir/f",
             bob + "/GUS_ZENTORIA/dir", ""},
            {C::GLOBAL_USER_SPACE, "f", "cache", "", "", 1, false,
             alice + "/GUS_ZENTORIA/cache/PC_LINUX/f", alice + "/GUS_ZENTORIA/cache/PC_LINUX", ""},
            // With the indicator 1 the third insert replaces the architecture.
            {C::GLOBAL_USER_SPACE, "f", "cache", "bob", "MAC_DARWIN", 1, false,
             bob + "/GUS_ZENTORIA/cache/MAC_DARWIN/f", bob + "/GUS_ZENTORIA/cache/MAC_DARWIN", ""},
            {C::USER_LOG_FILE, "ZT_usr_log_msg", "bob", "", "", 0, false, bob + "/ZT_usr_log_msg",
             bob, ""},
            {C::TOOL_PROGRAMS, "dravis", "", "", "", 0, false, R + "/OBU-Net/PC_LINUX/dravis", "",
             R + "/OBU-Net"},
            {C::TOOL_PROGRAMS, "dravis", "", "", "", 1, true,
             R + "/OBU-Net/PC_LINUX/dravis.PC_LINUX", R + "/OBU-Net/PC_LINUX", ""},
            {C::ROOT_FORMALISM, "OBU-Net.ref", "", "", "", 0, false, R + "/OBU-Net/OBU-Net.ref", "",
             ""},
            {C::MODEL_DATA, ".model", "ignored", "", "", 0, false, model + "/.model", model, ""},
            {C::NON_HIERARCHICAL_MODEL_DESCRIPTION, ".aestetic", "", "", "", 0, false,
             model + "/.aestetic", model, ""},
            {C::HIERARCHICAL_MODEL_DESCRIPTION, ".model", "", "", "", 3, false, model + "/.model.3",
             model, ""},
        });
        check(sf::get_path(sf::get_lock_name(zt_strings::to_vstring("ZT_ongoing_session"), false,
                                             true)) == model + "/ZT_ongoing_session.lock",
              "the session's lock");
        // The formalism marked not good: its sentinel's id names the directory.
        cg::set_formalism_no_good();
        check(sf::get_path(sf::recup_nom(C::ROOT_FORMALISM, "x")) == R + "/TRASH_FORMALISM/x",
              "the sentinel");
        (void)pid;
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "");
}

TEST(Categories, AnUnknownUserIsTheUsersRegistrysFailure) {
    const test_installation inst;
    inst.write_users({{"alice", inst.root / "home/alice"}});
    for (const C c : {C::GLOBAL_USER_SPACE, C::USER_LOG_FILE}) {
        const child_result r = run_in_child([&] {
            enter_session(inst);
            check(raises<gestion_utilisateurs::USER_NOT_REGISTERED>([&] {
                      if (c == C::GLOBAL_USER_SPACE)
                          (void)sf::recup_nom(c, "f", "d", "carol");
                      else
                          (void)sf::recup_nom(c, "f", "carol");
                  }),
                  "USER_NOT_REGISTERED");
        });
        EXPECT_EQ(r.exit_code, 0) << sf::image(c) << " " << r.error;
    }
    // The third insert without the indicator 1 is refused once the home is known.
    const child_result r = run_in_child([&] {
        enter_session(inst);
        check(raises<gestion_utilisateurs::USER_NOT_REGISTERED>(
                  [] { (void)sf::recup_nom(C::GLOBAL_USER_SPACE, "f", "d", "carol", "a", "", 0); }),
              "the home first");
        check(raises<sf::PANIQUE_NOM_DE_FICHIERS>(
                  [] { (void)sf::recup_nom(C::GLOBAL_USER_SPACE, "f", "d", "alice", "a", "", 0); }),
              "I3 without the indicator 1");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out,
              "RECUP_NOM (GLOBAL_USER_SPACE): problem because INSERT_3 /= \"\" and INDICATEUR /= "
              "ARCHITECTURE_DEPENDENT\n");
}

TEST(Categories, TheSessionsNamesAreCheckedWhereverTheyNameADirectory) {
    const test_installation inst;
    const std::string alice = inst.root / "home/alice";
    inst.write_users({{"alice", alice}});
    const struct {
        std::string session, formalism, trace;
    } cases[] = {
        {"..", "OBU-Net", "RECUP_NOM : Panic, the session name \"..\" cannot name a directory!\n"},
        {"a/b", "OBU-Net",
         "RECUP_NOM : Panic, the session name \"a/b\" cannot name a directory!\n"},
        {std::string("a\0b", 3), "OBU-Net",
         "RECUP_NOM : Panic, the session name \"a\\0b\" cannot name a directory!\n"},
        {"s", "..", "RECUP_NOM : Panic, the formalism id \"..\" cannot name a directory!\n"},
        {"s", "../x", "RECUP_NOM : Panic, the formalism id \"../x\" cannot name a directory!\n"},
    };
    for (const auto& c : cases) {
        const child_result r = run_in_child([&] {
            enter_session(inst, c.session, c.formalism);
            check(raises<sf::PANIQUE_NOM_DE_FICHIERS>(
                      [] { (void)sf::recup_nom(C::MODEL_DATA, ".model"); }),
                  "MODEL_DATA");
        });
        EXPECT_EQ(r.exit_code, 0) << c.trace << r.error;
        EXPECT_EQ(r.out, c.trace);
        EXPECT_FALSE(exists(alice)) << "nothing made";
    }
    // The session's locks: the same check, under the lock's name.
    const child_result lock = run_in_child([&] {
        enter_session(inst, "..");
        check(raises<sf::PANIQUE_NOM_DE_FICHIERS>([] {
                  (void)sf::get_lock_name(zt_strings::to_vstring("ZT_ongoing_session"), false,
                                          true);
              }),
              "lock");
    });
    EXPECT_EQ(lock.exit_code, 0) << lock.error;
    EXPECT_EQ(lock.out,
              "GET_LOCK_NAME : Panic, the session name \"..\" cannot name a directory!\n");
    // An empty session name keeps its place as an empty directory name.
    const child_result empty = run_in_child([&] {
        enter_session(inst, "");
        check(sf::get_path(sf::recup_nom(C::MODEL_DATA, ".model")) ==
                  alice + "/OBU-Net//ZT_MNGR/.model",
              "empty name");
        check(is_directory(alice + "/OBU-Net/ZT_MNGR"), "made");
    });
    EXPECT_EQ(empty.exit_code, 0) << empty.error;
}

TEST(Categories, RefusalsAreTracedAndRaised) {
    const test_installation inst;
    struct refusal {
        const char* name;
        std::function<void()> call;
        const char* trace;
        bool panic_a_bord;  // TYPES_PREDEFINIS.PANIQUE_A_BORD, else PANIQUE_NOM_DE_FICHIERS
    };
    const std::vector<refusal> refusals = {
        {"FRAMEWORK_PROGRAMS asked to make the current architecture's directory",
         [] { (void)sf::recup_nom(C::FRAMEWORK_PROGRAMS, "p", "", "", "", "", 0, true); },
         "RECUP_NOM : Panic, this is the current architecture!\n", true},
        {"TOOL_PROGRAMS with only I1", [] { (void)sf::recup_nom(C::TOOL_PROGRAMS, "t", "f"); },
         "RECUP_NOM : Panic, INSERT_1 and INSERT_2 must be set together!\n", true},
        {"TOOL_PROGRAMS with only I2", [] { (void)sf::recup_nom(C::TOOL_PROGRAMS, "t", "", "a"); },
         "RECUP_NOM : Panic, INSERT_1 and INSERT_2 must be set together!\n", true},
        {"MODEL_DATA_EXEC_DIR in a tool",
         [] { (void)sf::recup_nom(C::MODEL_DATA_EXEC_DIR, "s", "f", "/h"); },
         "RECUP_NOM : l'information de type MODEL_DATA_EXEC_DIR n'existe pas pour les outils\n",
         false},
        {"USER_LOG_FILE without a user",
         [] { (void)sf::recup_nom(C::USER_LOG_FILE, "ZT_usr_log_msg"); },
         "RECUP_NOM : for type USER_LOG_FILE, a user Id must be provided in INSERT_1\n", false},
        {"a path over 350 characters",
         [] { (void)sf::recup_nom(C::FRAMEWORK_GLOBAL_ADMIN, std::string(345, 'n')); },
         "RECUP_NOM : Panic, file name is too long!\n", false},
    };
    for (const refusal& f : refusals) {
        const child_result r = run_in_child([&] {
            inst.enter();
            if (f.panic_a_bord)
                check(raises<types_predefinis::PANIQUE_A_BORD>(f.call), "PANIQUE_A_BORD");
            else
                check(raises<sf::PANIQUE_NOM_DE_FICHIERS>(f.call), "PANIQUE_NOM_DE_FICHIERS");
        });
        EXPECT_EQ(r.exit_code, 0) << f.name << " " << r.error;
        EXPECT_EQ(r.out, f.trace) << f.name;
    }
    // A single text over 350 characters is the bounded string's failure.
    const child_result r = run_in_child([&] {
        inst.enter();
        check(raises<zt_strings::STRING_TOO_LONG>(
                  [] { (void)sf::recup_nom(C::LOCALIZED_FILE, "x", std::string(351, 'd')); }),
              "STRING_TOO_LONG");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "");
}

TEST(Categories, UninitialisedRowsRefuseQuietly) {
    const temp_dir dir;
    const child_result r = run_in_child([&] {
        check(::chdir(dir.path.c_str()) == 0, "chdir");
        cg::reset_for_tests();
        sf::reset_for_tests();
        cg::init_global_context();
        for (const C c :
             {C::FRAMEWORK_GLOBAL_ADMIN, C::GLOBAL_FRAMEWORK_SPACE, C::FRAMEWORK_PROGRAMS,
              C::TOOL_PROGRAMS, C::ROOT_FORMALISM, C::USER_LOG_FILE})
            check(raises<sf::SERVICES_FICHIERS_NOT_INITIALIZED>(
                      [&] { (void)sf::recup_nom(c, "r", "u"); }),
                  std::string(sf::image(c)));
        // The others work with empty directories.
        check(sf::get_path(sf::recup_nom(C::DEFAULT, "r")) == "r", "DEFAULT");
        check(sf::get_path(sf::recup_nom(C::MODEL_DATA, "r")) == "ZT_MNGR/r", "MODEL_DATA");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "");
}

TEST(Categories, NamesThatCannotNameADirectoryAreRefused) {
    const test_installation inst;
    const std::string home = inst.root / "home";
    const struct {
        const char* what;
        std::string session;
        std::string formalism;
        const char* shown;
    } cases[] = {
        {"session name", "..", "OBU-Net", "\"..\""},
        {"session name", ".", "OBU-Net", "\".\""},
        {"session name", "a/b", "OBU-Net", "\"a/b\""},
        {"session name", std::string("a\0b", 3), "OBU-Net", "\"a\\0b\""},
        {"formalism id", "s", "..", "\"..\""},
        {"formalism id", "s", "x/../..", "\"x/../..\""},
    };
    for (const auto& c : cases) {
        const child_result r = run_in_child([&] {
            inst.enter();
            cg::set_execution_mode(false, false);
            check(raises<sf::PANIQUE_NOM_DE_FICHIERS>([&] {
                      (void)sf::recup_nom(C::MODEL_DATA_EXEC_DIR, c.session, c.formalism, home);
                  }),
                  "refused");
        });
        EXPECT_EQ(r.exit_code, 0) << c.shown << " " << r.error;
        EXPECT_EQ(r.out, std::string("RECUP_NOM : Panic, the ") + c.what + " " + c.shown +
                             " cannot name a directory!\n");
        EXPECT_FALSE(exists(home)) << "nothing made";
    }
    // An empty session name keeps its place: the formalism's directory.
    const child_result r = run_in_child([&] {
        inst.enter();
        cg::set_execution_mode(false, false);
        check(sf::get_path(sf::recup_nom(C::MODEL_DATA_EXEC_DIR, "", "OBU-Net", home)) ==
                  home + "/OBU-Net/",
              "empty name");
        check(is_directory(home + "/OBU-Net"), "made");
        // Names that only look alike are names.
        check(sf::get_path(sf::recup_nom(C::MODEL_DATA_EXEC_DIR, "...", "OBU-Net", home)) ==
                  home + "/OBU-Net/...",
              "three dots");
        check(sf::get_path(sf::recup_nom(C::MODEL_DATA_EXEC_DIR, ".hidden", "OBU-Net", home)) ==
                  home + "/OBU-Net/.hidden",
              "a dot first");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

// Every name that becomes one component of the path (a root name that is
// the file's own name, an insert that names one directory) is refused when
// it would climb, stay, add directories or cut the path: nothing is made
// and nothing is looked up.  Root names that are paths relative to an
// installation directory (a designator's) stay paths.
TEST(Categories, EveryNameThatIsOnePathComponentIsChecked) {
    const test_installation inst;
    const std::string alice = inst.root / "home/alice";
    inst.write_users({{"alice", alice}});
    struct refused_case {
        C categorie;
        std::string racine, i1, i2, i3;
        std::int32_t indicateur;
        std::string trace;
    };
    const std::string root = "RECUP_NOM : Panic, the root name ";
    const std::string insert = "RECUP_NOM : Panic, the INSERT_";
    const std::vector<refused_case> cases = {
        {C::TMP_DATA, "../../etc", "", "", "", 0, root + "\"../../etc\" cannot name a file!\n"},
        {C::TMP_DATA, "..", "", "", "", 0, root + "\"..\" cannot name a file!\n"},
        {C::TUB_COMM, "a/b", "", "", "", 1, root + "\"a/b\" cannot name a file!\n"},
        {C::GEST_MESSAGES, "../frmwrk_msg.ENGLISH", "", "", "", 0,
         root + "\"../frmwrk_msg.ENGLISH\" cannot name a file!\n"},
        {C::GLOBAL_USER_SPACE, "../f", "Zentoria", "", "", 1, root + "\"../f\" cannot name a file!\n"},
        {C::GLOBAL_USER_SPACE, "f", "..", "", "", 1, insert + "1 \"..\" cannot name a directory!\n"},
        {C::GLOBAL_USER_SPACE, "f", "../../x", "", "", 0,
         insert + "1 \"../../x\" cannot name a directory!\n"},
        {C::GLOBAL_USER_SPACE, "f", "Zentoria", "", "..", 1,
         insert + "3 \"..\" cannot name a directory!\n"},
        {C::GLOBAL_FRAMEWORK_SPACE, "f", "/../x", "", "", 0,
         insert + "1 \"/../x\" cannot name a directory!\n"},
        {C::GLOBAL_FRAMEWORK_SPACE, "f", "w", "..", "", 1,
         insert + "2 \"..\" cannot name a directory!\n"},
        {C::FRAMEWORK_PROGRAMS, "p", "..", "", "", 0, insert + "1 \"..\" cannot name a directory!\n"},
        {C::TOOL_PROGRAMS, "t", "OBU-Net", "../..", "", 0,
         insert + "2 \"../..\" cannot name a directory!\n"},
        {C::TOOL_PROGRAMS, "t", "OBU-Net", "PC_LINUX", std::string("a\0b", 3), 0,
         insert + "3 \"a\\0b\" cannot name a directory!\n"},
        {C::MODEL_DATA, "../.model", "", "", "", 0, root + "\"../.model\" cannot name a file!\n"},
        {C::HIERARCHICAL_MODEL_DESCRIPTION, "..", "", "", "", 2,
         root + "\"..\" cannot name a file!\n"},
        {C::USER_LOG_FILE, "../ZT_usr_log_msg", "alice", "", "", 0,
         root + "\"../ZT_usr_log_msg\" cannot name a file!\n"},
        {C::LOCALIZED_FILE, "../x", inst.root / "somewhere", "", "", 0,
         root + "\"../x\" cannot name a file!\n"},
    };
    for (const refused_case& c : cases) {
        const child_result r = run_in_child([&] {
            enter_session(inst);
            check(raises<sf::PANIQUE_NOM_DE_FICHIERS>([&] {
                      (void)sf::recup_nom(c.categorie, c.racine, c.i1, c.i2, c.i3, "", c.indicateur,
                                          true);
                  }),
                  "refused");
        });
        EXPECT_EQ(r.exit_code, 0) << sf::image(c.categorie) << " " << r.error;
        EXPECT_EQ(r.out, c.trace) << sf::image(c.categorie);
    }
    EXPECT_FALSE(exists(alice));
    EXPECT_FALSE(exists(inst.root / "somewhere"));
    // Names that only look alike are names; relative paths stay paths where
    // the root name is one; an empty name keeps its place.
    const child_result r = run_in_child([&] {
        enter_session(inst);
        const std::string pid = pid_text();
        run_cases({
            {C::TMP_DATA, "..x", "", "", "", 0, false, inst.tmp + "/..x." + pid, inst.tmp, ""},
            {C::TMP_DATA, "", "", "", "", 0, false, inst.tmp + "/." + pid, inst.tmp, ""},
            {C::ROOT_FORMALISM, "OBU-Net/obu.ref", "", "", "", 0, false,
             inst.tools + "/OBU-Net/OBU-Net/obu.ref", "", ""},
            {C::FRAMEWORK_GLOBAL_ADMIN, "sub/ZT_file", "", "", "", 0, false,
             inst.admin + "/sub/ZT_file", "", ""},
            {C::LOCALIZED_FILE, "a/b", "", "", "", 0, false, "a/b", "", ""},
        });
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

// An empty session name gives the formalism's own directory as the session
// directory: the directory that holds every session of that formalism.  The
// builder keeps the empty name's place; whoever takes a session name from
// outside refuses the empty one before using it, above all before deleting
// anything in what this gives.
TEST(Categories, AnEmptySessionNameGivesTheDirectoryOfEverySession) {
    const test_installation inst;
    const std::string alice = inst.root / "home/alice";
    inst.write_users({{"alice", alice}});
    const child_result r = run_in_child([&] {
        enter_session(inst, "s1");
        const std::string s1 =
            sf::get_path(sf::recup_nom(C::MODEL_DATA_EXEC_DIR, "s1", "OBU-Net", alice));
        const std::string empty =
            sf::get_path(sf::recup_nom(C::MODEL_DATA_EXEC_DIR, "", "OBU-Net", alice));
        check(s1 == alice + "/OBU-Net/s1", "a session's directory");
        check(empty == alice + "/OBU-Net/", "the formalism's directory");
        check(s1.compare(0, empty.size(), empty) == 0, "which holds the session's");
        cg::set_session_name("");
        check(sf::get_path(sf::recup_nom(C::MODEL_DATA, ".model")) ==
                  alice + "/OBU-Net//ZT_MNGR/.model",
              "the model files beside the sessions");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

TEST(Categories, FileNames) {
    EXPECT_EQ(sf::get_path(sf::base_name(sf::create_file_link("/a/b/c.x"))), "c.x");
    EXPECT_EQ(sf::get_path(sf::base_name(sf::create_file_link("c.x"))), "c.x");
    EXPECT_EQ(sf::get_path(sf::base_name(sf::create_file_link("/a/b/"))), "");
    EXPECT_EQ(sf::get_path(sf::base_name(sf::empty_file_link)), "");
    EXPECT_EQ(sf::donne_nom_fichier("OBU-Net", sf::type_unite::ZT_REF_FILE, false), "OBU-Net.ref");
    EXPECT_EQ(sf::donne_nom_fichier("OBU-Net", sf::type_unite::ZT_REF_FILE, true), "obu-net.ref");
    EXPECT_EQ(sf::donne_nom_fichier("Menu", sf::type_unite::ZT_SERV_FILE, false), "Menu.serv");
    EXPECT_EQ(sf::image(sf::type_unite::ZT_SERV_FILE), "ZT_SERV_FILE");
    EXPECT_EQ(sf::to_type_unite("zt_ref_file"), sf::type_unite::ZT_REF_FILE);
    // Concatenations of links.
    const sf::file_link l = sf::create_file_link("/dir");
    EXPECT_EQ(sf::get_path(l & "/f"), "/dir/f");
    EXPECT_EQ(sf::get_path("/root" & l), "/root/dir");
    EXPECT_EQ(sf::get_path(l & zt_strings::to_vstring(".x")), "/dir.x");
    EXPECT_THROW((void)(sf::create_file_link(std::string(349, 'p')) & "ab"),
                 zt_strings::VSTRING_TOO_LONG);
    EXPECT_THROW((void)(l & std::string(351, 'p')), zt_strings::STRING_TOO_LONG);
}

}  // namespace

}  // namespace services_fichiers_categories_test
