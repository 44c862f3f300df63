// The basic-info file, the installation's directories, the pipes remembered
// and deleted at the end, and the installation root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "containers/glst_chaine_variables.hpp"
#include "context/contexte_global.hpp"
#include "context/services_fichiers.hpp"
#include "context/tests/installation_support.hpp"
#include "system/interface_os.hpp"
#include "system/tests/output_files_test_support.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"

namespace services_fichiers_basic_info_test {

namespace {

namespace sf = services_fichiers;
namespace cg = contexte_global;
using namespace output_files_test_support;
using installation_support::test_installation;
using sf::categorie_de_fichiers;
using utilitaires_traces::categorie_de_traces;

constexpr const char* problem =
    "INIT_SERVICES_FICHIERS : problem occured while reading zt_basic_info. Please check its "
    "content.\n";

std::string path_of(categorie_de_fichiers c, std::string_view racine) {
    return sf::get_path(sf::recup_nom(c, racine));
}

std::string pid_text() {
    return std::to_string(::getpid());
}

// In a fresh child: the context operational, the working directory dir,
// nothing of the file services.
void fresh_in(const std::string& dir) {
    check(::chdir(dir.c_str()) == 0, "chdir");
    cg::reset_for_tests();
    sf::reset_for_tests();
    utilitaires_pour_fichiers_texte::reset_for_tests();
    cg::init_global_context();
}

TEST(BasicInfo, TheSixLinesGiveTheInstallation) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        fresh_in(inst.work);
        utilitaires_traces::enable_trace(categorie_de_traces::U_SERVICES_FICHIERS);
        sf::init_services_fichiers(false);
        utilitaires_traces::disable_trace(categorie_de_traces::U_SERVICES_FICHIERS);
        check(zt_strings::to_string(cg::get_architecture()) == "PC_LINUX", "the architecture");
        check(path_of(categorie_de_fichiers::TMP_DATA, "x") == inst.tmp + "/x." + pid_text(), "T");
        check(path_of(categorie_de_fichiers::GEST_MESSAGES, "m") == inst.admin + "/m", "A");
        check(sf::get_zentoria_path() == inst.root.path, "the root");
        check(utilitaires_pour_fichiers_texte::nb_places_libres() == 5, "the reader's slot freed");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out,
              "Architecture            = PC_LINUX\n"
              "REPERTOIRE_GLOBAL_ADM   = " +
                  inst.admin +
                  "\n"
                  "REPERTOIRE_GLOBAL_SPACE = " +
                  inst.workspace +
                  "\n"
                  "REPERTOIRE_PROGRAMS     = " +
                  inst.programs +
                  "\n"
                  "REPERTOIRE_TMP_FILE     = " +
                  inst.tmp +
                  "\n"
                  "REPERTOIRE_ROOT_TOOLS   = " +
                  inst.tools + "\n");
}

// In the calling (child) process: trace lines go to the trace file
// "Trace.<pid>" of the working directory, apart from standard output.
void traces_apart() {
    utilitaires_traces::init_trace("Trace");
}
std::string traced_lines() {
    return read_file("Trace." + pid_text());
}

TEST(BasicInfo, SoftModeWithoutTheFileTakesTheCurrentDirectory) {
    const temp_dir dir;
    const child_result r = run_in_child([&] {
        fresh_in(dir.path);
        traces_apart();
        sf::init_services_fichiers(true);
        check(zt_strings::to_string(cg::get_architecture()) == ".", "architecture .");
        check(path_of(categorie_de_fichiers::GEST_MESSAGES, "m") == "./m", "./m");
        check(path_of(categorie_de_fichiers::FRAMEWORK_GLOBAL_ADMIN, "ZT_users") == "./ZT_users",
              "operational");
        // The warning is a trace line only.
        check(traced_lines() ==
                  "INIT_SERVICES_FICHIERS: Warning,  File zt_basic_info not found. Assume "
                  "defaults while we are in SOFT mode.\n",
              "traced: " + traced_lines());
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "") << "nothing on standard output";
}

TEST(BasicInfo, WithoutTheFileOutOfSoftModeTheEnvironmentCannotStart) {
    const temp_dir dir;
    const child_result r = run_in_child_err_apart([&] {
        fresh_in(dir.path);
        traces_apart();
        check(raises<sf::PANIQUE_NOM_DE_FICHIERS>([] { sf::init_services_fichiers(false); }),
              "refused");
        check(raises<sf::SERVICES_FICHIERS_NOT_INITIALIZED>(
                  [] { (void)sf::recup_nom(categorie_de_fichiers::FRAMEWORK_GLOBAL_ADMIN, "u"); }),
              "not operational");
        // The "Cannot start" trace, then the guard's trace.
        check(traced_lines() == std::string("INIT_SERVICES_FICHIERS: File zt_basic_info not "
                                            "found. Cannot start the environment.\n") +
                                    problem,
              "traced: " + traced_lines());
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // The guard's one line on standard error; nothing on standard output.
    EXPECT_EQ(r.err, problem);
    EXPECT_EQ(r.out, "");
}

TEST(BasicInfo, ASecondInitialisationChangesNothing) {
    const test_installation inst;
    const child_result r = run_in_child_err_apart([&] {
        inst.enter();
        write_file(inst.work + "/zt_basic_info", "OTHER\n/a\n/b\n/c\n/d\n/e\n");
        check(raises<sf::PANIQUE_NOM_DE_FICHIERS>([] { sf::init_services_fichiers(true); }),
              "twice");
        check(zt_strings::to_string(cg::get_architecture()) == "PC_LINUX", "the first values");
        check(path_of(categorie_de_fichiers::GEST_MESSAGES, "m") == inst.admin + "/m", "A kept");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // The guard's line on standard error; its trace, on standard output
    // while traces have no file.
    EXPECT_EQ(r.err, problem);
    EXPECT_EQ(r.out, problem);
}

TEST(BasicInfo, MalformedFilesAreRefusedWholeInBothModes) {
    const std::string long_line(351, 'd');
    const std::string exact_line(350, 'd');
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        // A line the reader would cut in two: every later directory would
        // shift by one.
        {"a line over 350 characters", "A\n/adm\n" + long_line + "\n/p\n/t\n/r\n"},
        {"a line of 350 characters", "A\n/adm\n" + exact_line + "\n/p\n/t\n/r\n"},
        {"five lines", "A\n/adm\n/w\n/p\n/t\n"},
        {"a NUL byte in a directory", std::string("A\n/adm\n/w\n/p\n/t\0/x\n/r\n", 22)},
        // What a started program's copy of the file would not hold back.
        {"a form feed after the page mark", "A\n/adm\n\f\f/w\n/p\n/t\n/r\n"},
        {"a carriage return", "A\r\n/adm\n/w\n/p\n/t\n/r\n"},
        {"a tab in a directory", "A\n/adm\n/w\t\n/p\n/t\n/r\n"},
        {"an empty file", ""},
    };
    for (const auto& c : cases) {
        const temp_dir dir;
        write_file(dir / "zt_basic_info", c.content);
        for (const bool soft : {false, true}) {
            const child_result r = run_in_child_err_apart([&] {
                fresh_in(dir.path);
                cg::set_architecture(zt_strings::to_vstring("BEFORE"));
                for (int i = 0; i < 7; ++i)  // more than the reader's five slots
                    check(raises<sf::PANIQUE_NOM_DE_FICHIERS>(
                              [&] { sf::init_services_fichiers(soft); }),
                          "refused");
                check(utilitaires_pour_fichiers_texte::nb_places_libres() == 5, "slots freed");
                check(zt_strings::to_string(cg::get_architecture()) == "BEFORE", "nothing set");
                check(sf::get_repertoire_global_adm().length == 0, "no directory set");
            });
            EXPECT_EQ(r.exit_code, 0) << c.name << " " << r.error;
            // Each refusal: its line on standard error, its trace on
            // standard output while traces have no file.
            std::string expected;
            for (int i = 0; i < 7; ++i) expected += problem;
            EXPECT_EQ(r.err, expected) << c.name;
            EXPECT_EQ(r.out, expected) << c.name;
        }
    }
    // Lines of up to 349 characters are read, and lines beyond the sixth ignored.
    const temp_dir dir;
    const std::string longest(349, 'a');
    write_file(dir / "zt_basic_info", "A\n" + longest + "\n/w\n/p\n/t\n/r\nmore\n");
    const child_result r = run_in_child([&] {
        fresh_in(dir.path);
        sf::init_services_fichiers(false);
        check(sf::get_zentoria_path() == longest.substr(0, 349 - 18), "the whole line");
        check(sf::get_path(sf::get_lock_name(zt_strings::to_vstring("X"), false, false)) ==
                  "/t/X.lock",
              "the fifth line");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

TEST(BasicInfo, TheWriterGivesAStartedProgramTheSameInstallation) {
    const test_installation inst;
    const temp_dir target;
    const child_result r = run_in_child([&] {
        inst.enter();
        sf::set_services_fichiers_data(sf::create_file_link(target.path));
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(read_file(target / "zt_basic_info"), inst.basic_info());
    // A process started there reads it back.
    const child_result started = run_in_child([&] {
        fresh_in(target.path);
        sf::init_services_fichiers(false);
        check(sf::get_path(sf::get_lock_name(zt_strings::to_vstring("X"), false, false)) ==
                  inst.tmp + "/X.lock",
              "the same temporary-data directory");
        check(zt_strings::to_string(cg::get_architecture()) == "PC_LINUX", "the same architecture");
    });
    EXPECT_EQ(started.exit_code, 0) << started.error;
    // Soft-mode defaults are passed on as they are.
    const temp_dir soft;
    const child_result defaults = run_in_child([&] {
        fresh_in(soft.path);
        sf::init_services_fichiers(true);
        sf::set_services_fichiers_data(sf::create_file_link(soft.path));
    });
    EXPECT_EQ(defaults.exit_code, 0) << defaults.error;
    EXPECT_EQ(read_file(soft / "zt_basic_info"), ".\n.\n.\n.\n.\n.\n");
}

// The basic-info file of a working directory and a file's date file are
// written beside their name and renamed over it: a link planted at the name
// is replaced, its target untouched, and a named pipe there is replaced
// instead of being waited on for a reader.
TEST(BasicInfo, TheWritersReplaceWhatStandsAtTheName) {
    const test_installation inst;
    const temp_dir target;
    const std::string victim = target / "victim";
    const struct {
        const char* name;
        std::string path;  // the file the writer makes
        std::function<void()> write;
        std::string content;
    } writers[] = {
        {"the basic-info file", target / "zt_basic_info",
         [&] { sf::set_services_fichiers_data(sf::create_file_link(target.path)); },
         inst.basic_info()},
        {"a date file", target / "model.date",
         [&] { sf::set_date_file(sf::create_file_link(target / "model"), {2010, 3, 7, 9, 5, 2}); },
         "2010\n3\n7\n9\n5\n2\n"},
    };
    for (const auto& w : writers) {
        for (const bool pipe : {false, true}) {
            ::unlink(w.path.c_str());
            write_file(victim, "precious\n");
            if (pipe)
                ASSERT_EQ(::mkfifo(w.path.c_str(), 0600), 0);
            else
                ASSERT_EQ(::symlink(victim.c_str(), w.path.c_str()), 0);
            const child_result r = run_in_child([&] {
                inst.enter();
                w.write();
            });
            EXPECT_EQ(r.exit_code, 0) << w.name << (pipe ? " over a pipe " : " over a link ")
                                      << r.error;
            struct stat st;
            EXPECT_TRUE(::lstat(w.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) << w.name;
            EXPECT_EQ(read_file(w.path), w.content) << w.name;
            EXPECT_EQ(read_file(victim), "precious\n") << w.name;
        }
    }
}

// A basic-info file that already holds the installation is left as it is
// (the same file, its time of change untouched); any other content is
// rewritten, and a link to a file holding it is still replaced.
TEST(BasicInfo, TheWriterLeavesAFileThatHoldsTheInstallationAlready) {
    const test_installation inst;
    const temp_dir target;
    const std::string path = target / "zt_basic_info";
    const auto write = [&] {
        const child_result r = run_in_child([&] {
            inst.enter();
            sf::set_services_fichiers_data(sf::create_file_link(target.path));
        });
        EXPECT_EQ(r.exit_code, 0) << r.error;
    };
    write();
    const timespec past[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    write();
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, 1000);
    EXPECT_EQ(read_file(path), inst.basic_info());
    // Another content is rewritten.
    write_file(path, inst.basic_info() + "extra\n");
    write();
    EXPECT_EQ(read_file(path), inst.basic_info());
    // A link to a file that holds it is replaced by the file itself.
    const std::string elsewhere = target / "elsewhere";
    write_file(elsewhere, inst.basic_info());
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
    write();
    struct stat st {};
    EXPECT_TRUE(::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode));
    EXPECT_EQ(read_file(path), inst.basic_info());
}

TEST(BasicInfo, WriterAndTerminationNeedTheInitialisation) {
    const temp_dir dir;
    const child_result r = run_in_child([&] {
        fresh_in(dir.path);
        check(raises<sf::SERVICES_FICHIERS_NOT_INITIALIZED>(
                  [&] { sf::set_services_fichiers_data(sf::create_file_link(dir.path)); }),
              "writer");
        check(raises<sf::SERVICES_FICHIERS_NOT_INITIALIZED>([] { sf::term_services_fichiers(); }),
              "term");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(exists(dir / "zt_basic_info"));
}

TEST(BasicInfo, TerminationDeletesThePipesHandedOut) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        inst.enter();
        const sf::file_link in =
            sf::recup_nom(categorie_de_fichiers::TUB_COMM, "tube_comm_in", {}, {}, {}, {}, 3);
        const sf::file_link out =
            sf::recup_nom(categorie_de_fichiers::TUB_COMM, "tube_comm_out", {}, {}, {}, {}, 4);
        check(sf::get_path(in) == inst.tmp + "/tube_comm_in." + pid_text() + ".3", "the name");
        // The same name asked twice is remembered twice and deleted once.
        (void)sf::recup_nom(categorie_de_fichiers::TUB_COMM, "tube_comm_in", {}, {}, {}, {}, 3);
        const sf::file_link unused = sf::recup_nom(categorie_de_fichiers::TUB_COMM, "tube_comm_x");
        interface_os::create_tube(in);
        interface_os::create_tube(out);
        write_file(inst.tmp + "/other_file", "not ours\n");
        sf::term_services_fichiers();
        check(!exists(sf::get_path(in)) && !exists(sf::get_path(out)), "both pipes deleted");
        check(!exists(sf::get_path(unused)), "a name never made is skipped");
        check(exists(inst.tmp + "/other_file"), "nothing else");
        check(raises<sf::SERVICES_FICHIERS_NOT_INITIALIZED>([] { sf::term_services_fichiers(); }),
              "not operational any more");
        // Initialised again, a later termination walks the old names again.
        sf::init_services_fichiers(false);
        sf::term_services_fichiers();
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

// A name forgotten (its channel deleted its file) is no longer walked at
// the end, and its cell goes back: names handed out and forgotten by the
// thousand leave the list as it was.  A name never handed out changes
// nothing; one asked twice and forgotten once is still deleted at the end.
TEST(BasicInfo, ANameForgottenIsNoLongerKept) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        inst.enter();
        using chv = glst_chaine_variables::internal_glst_chv;
        const sf::file_link kept =
            sf::recup_nom(categorie_de_fichiers::TUB_COMM, "tube_comm_in", {}, {}, {}, {}, 1);
        const std::int64_t cells = chv::cellules_vivantes();
        for (int key = 2; key < 2002; ++key)
            sf::forget_tub_comm(
                sf::recup_nom(categorie_de_fichiers::TUB_COMM, "file_comm", {}, {}, {}, {}, key));
        check(sf::remembered_tub_comms() == 1, "one name kept");
        check(chv::cellules_vivantes() == cells, "the cells given back");
        sf::forget_tub_comm(sf::create_file_link(inst.tmp + "/never_handed_out"));
        check(sf::remembered_tub_comms() == 1, "a name never handed out");
        const sf::file_link twice =
            sf::recup_nom(categorie_de_fichiers::TUB_COMM, "tube_comm_out", {}, {}, {}, {}, 5);
        (void)sf::recup_nom(categorie_de_fichiers::TUB_COMM, "tube_comm_out", {}, {}, {}, {}, 5);
        sf::forget_tub_comm(twice);
        const sf::file_link gone =
            sf::recup_nom(categorie_de_fichiers::TUB_COMM, "tube_comm_x", {}, {}, {}, {}, 6);
        for (const sf::file_link& l : {kept, twice, gone}) interface_os::create_tube(l);
        sf::forget_tub_comm(gone);
        sf::term_services_fichiers();
        check(!exists(sf::get_path(kept)) && !exists(sf::get_path(twice)), "the names kept deleted");
        check(exists(sf::get_path(gone)), "the name forgotten left alone");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

TEST(BasicInfo, TheInstallationRoot) {
    const temp_dir dir;
    const struct {
        const char* admin;
        const char* root;
    } cases[] = {
        {"/opt/zt/GLOBAL_ADMIN_DATA", "/opt/zt"},
        {"/GLOBAL_ADMIN_DATA", ""},
        {"/x/GLOBAL_ADMIN_DATA", "/x"},
        {"short", ""},
    };
    for (const auto& c : cases) {
        write_file(dir / "zt_basic_info", std::string("A\n") + c.admin + "\n/w\n/p\n/t\n/r\n");
        const child_result r = run_in_child([&] {
            fresh_in(dir.path);
            sf::init_services_fichiers(false);
            check(sf::get_zentoria_path() == c.root, sf::get_zentoria_path());
            check(sf::get_zentoria_path_vstring() == zt_strings::to_vstring(c.root), "bounded");
        });
        EXPECT_EQ(r.exit_code, 0) << c.admin << " " << r.error;
    }
}

}  // namespace

}  // namespace services_fichiers_basic_info_test
