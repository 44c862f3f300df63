/*
 * Checks how file links and category file names are built, and how missing directories are made on
 * the way to a file. The temporary directory and the enabled traces are process-wide state, so the
 * fixture resets them around the tests. Cases that compare printed text, change the working
 * directory or need another process id run in a forked child, which hands back its exit code, its
 * output and the failures of its checks. What a child does to its own memory is lost when it
 * exits, but the directories it makes stay on disk, and the parent then inspects them.
 */
#include "context/services_fichiers.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "system/interface_os.hpp"
#include "system/tests/output_files_test_support.hpp"
#include "system/utilitaires_traces.hpp"

namespace services_fichiers_test {

namespace {

using namespace output_files_test_support;
namespace sf = services_fichiers;
using sf::categorie_de_fichiers;
using utilitaires_traces::categorie_de_traces;

// Asks for the id at the moment of the call, so the same helper gives the parent's id in the test
// body and the child's id inside a forked child.
std::string pid_text() {
    return std::to_string(::getpid());
}

// Resets the file services before and after a test, so that a temporary directory set by one test
// cannot reach the next. Googletest builds a new fixture object for each test, and with it a new
// dir.
class FileServices : public ::testing::Test {
  protected:
    void SetUp() override {
        sf::reset_for_tests();
        utilitaires_traces::reset_for_tests();
    }
    void TearDown() override { sf::reset_for_tests(); }
    temp_dir dir;
};

TEST_F(FileServices, LinksHoldTheTextUnchanged) {
    const sf::file_link l = sf::create_file_link(" /bin/ls ");
    EXPECT_EQ(sf::get_path(l), " /bin/ls ");
    // The two outer blanks count: 1 + 7 for /bin/ls + 1 gives 9, so nothing is trimmed.
    EXPECT_EQ(sf::fl_length(l), 9);
    EXPECT_EQ(sf::path_view(l), " /bin/ls ");
    EXPECT_TRUE(sf::create_file_link("") == sf::empty_file_link);
    EXPECT_FALSE(l == sf::empty_file_link);
    EXPECT_EQ(sf::fl_length(sf::empty_file_link), 0);
    EXPECT_EQ(sf::get_path(sf::empty_file_link), "");
    // 350 characters is the longest text a link takes; one more raises STRING_TOO_LONG rather than
    // being cut.
    EXPECT_EQ(sf::fl_length(sf::create_file_link(std::string(350, 'p'))), 350);
    EXPECT_THROW((void)sf::create_file_link(std::string(351, 'p')), zt_strings::STRING_TOO_LONG);
}

// Pins the numeric positions as well as the names, so inserting or reordering a category fails
// here.
TEST_F(FileServices, CategoriesKeepTheirPositionsAndImages) {
    EXPECT_EQ(sf::nb_categories_de_fichiers, 17);
    EXPECT_EQ(static_cast<int>(categorie_de_fichiers::TRACES), 2);
    EXPECT_EQ(static_cast<int>(categorie_de_fichiers::TMP_DATA), 4);
    EXPECT_EQ(static_cast<int>(categorie_de_fichiers::LOCALIZED_FILE), 16);
    for (int i = 0; i < sf::nb_categories_de_fichiers; ++i) {
        const auto c = static_cast<categorie_de_fichiers>(i);
        std::string lower(sf::image(c));
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF, which a plain char may hold.
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // The round trip shows that parsing ignores case and surrounding blanks: position 2
        // becomes " traces  " and must come back as TRACES.
        EXPECT_EQ(sf::to_categorie_de_fichiers(" " + lower + "  "), c) << i;
    }
    EXPECT_EQ(sf::image(categorie_de_fichiers::NON_HIERARCHICAL_MODEL_DESCRIPTION),
              "NON_HIERARCHICAL_MODEL_DESCRIPTION");
    // The start of a name is not enough: TMP does not stand for TMP_DATA.
    EXPECT_THROW((void)sf::to_categorie_de_fichiers("TMP"), predefined::CONSTRAINT_ERROR);
}

TEST_F(FileServices, PathsOfTheCategoriesAnsweredSoFar) {
    const std::string tmp = dir / "TMP_DATA";
    sf::set_repertoire_tmp_file(tmp);
    struct path_case {
        categorie_de_fichiers categorie;
        const char* racine;
        std::string expected;
    };
    // TRACES and TMP_DATA append a dot and the process id, even to an empty root, while DEFAULT
    // returns the root untouched, blanks included. Only TMP_DATA puts the temporary directory in
    // front.
    const path_case cases[] = {
        {categorie_de_fichiers::TRACES, "trace", "trace." + pid_text()},
        {categorie_de_fichiers::TRACES, "", "." + pid_text()},
        {categorie_de_fichiers::DEFAULT, ".", "."},
        {categorie_de_fichiers::DEFAULT, " kept as is ", " kept as is "},
        {categorie_de_fichiers::TMP_DATA, "dolv_tmp_file", tmp + "/dolv_tmp_file." + pid_text()},
        {categorie_de_fichiers::TMP_DATA, "du_cmd", tmp + "/du_cmd." + pid_text()},
    };
    for (const path_case& c : cases)
        EXPECT_EQ(sf::get_path(sf::recup_nom(c.categorie, c.racine)), c.expected) << c.racine;
    EXPECT_TRUE(exists(tmp)) << "the temporary-data directory is made";
}

TEST_F(FileServices, AForkedChildGetsNamesOfItsOwnId) {
    // The parent builds a name before the fork on purpose: an id remembered from that first call
    // would show up in the child as the parent's name.
    const std::string parent = sf::get_path(sf::recup_nom(categorie_de_fichiers::TRACES, "t"));
    const child_result r = run_in_child([&] {
        const std::string mine = sf::get_path(sf::recup_nom(categorie_de_fichiers::TRACES, "t"));
        check(mine == "t." + pid_text() && mine != parent, "child's own id: " + mine);
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

TEST_F(FileServices, OnlyTheTracesCategoryWritesNoTrace) {
    const std::string tmp = dir / "tmp";
    const child_result r = run_in_child([&] {
        utilitaires_traces::enable_trace(categorie_de_traces::U_SERVICES_FICHIERS);
        sf::set_repertoire_tmp_file(tmp);
        (void)sf::recup_nom(categorie_de_fichiers::TRACES, "Name");
        (void)sf::recup_nom(categorie_de_fichiers::TMP_DATA, "pwd_cmd");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // Each argument line is indented by these 17 blanks, so a change to the trace layout must be
    // matched here.
    const std::string blanks(17, ' ');  // 15 of the argument lines and 2 of the indentation
    const std::string head = "--> RECUP_NOM (TMP_DATA,\n" + blanks + "RACINE => pwd_cmd,\n" +
                             blanks + "INSERT_1 => ,\n" + blanks + "INSERT_2 => ,\n" + blanks +
                             "INSERT_3 => ,\n" + blanks + "INSERT_4 => ,\n" + blanks +
                             "INDICATEUR => 0,\n" + blanks + "FALSE)\n<-- RECUP_NOM rend " + tmp +
                             "/pwd_cmd.";
    // An assertion that stops the test, because the substr that follows throws when the output is
    // shorter than head.
    ASSERT_EQ(r.out.substr(0, head.size()), head);
    const std::string pid = r.out.substr(head.size());
    ASSERT_GE(pid.size(), 2u);
    // The id is the child's, unknown to the parent, so only its form is checked: in "4711\n" the
    // first character that is no digit is at index 4, which is size 5 minus 1.
    EXPECT_EQ(pid.find_first_not_of("0123456789"), pid.size() - 1) << pid;
    EXPECT_EQ(pid.back(), '\n');
}

TEST_F(FileServices, TooLongPathsAreRefused) {
    // Pads the directory to about 331 characters, which is still accepted on its own. Adding a
    // slash, the 23-character root, a dot and the process id then passes 350.
    sf::set_repertoire_tmp_file(dir / std::string(330, 'd').substr(0, 330 - dir.path.size()));
    const child_result r = run_in_child([] {
        check(raises<sf::PANIQUE_NOM_DE_FICHIERS>([&] {
                  (void)sf::recup_nom(categorie_de_fichiers::TMP_DATA, "a_long_enough_root_name");
              }),
              "a path over 350 characters");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // The panic line stands alone, with no MKDIR line before it: the length is refused before any
    // directory is attempted.
    EXPECT_EQ(r.out, "RECUP_NOM : Panic, file name is too long!\n");
    // A root that is too long by itself raises STRING_TOO_LONG, not the panic raised for a
    // composed path.
    EXPECT_THROW((void)sf::recup_nom(categorie_de_fichiers::DEFAULT, std::string(351, 'r')),
                 zt_strings::STRING_TOO_LONG);
    EXPECT_THROW(sf::set_repertoire_tmp_file(std::string(351, 'r')), zt_strings::STRING_TOO_LONG);
}

// A NUL byte would cut the path short at every system call: deleting
// "victim\0.tmp" would delete "victim".  No link holding one is ever made:
// NAME_ERROR, traced where the link is made (the trace facility's own file
// excepted), and nothing is deleted or created on the way.
TEST_F(FileServices, PathsHoldingANulByteAreRefused) {
    const std::string victim = dir / "victim";
    write_file(victim, "kept\n");
    const std::string tmp = dir / "tmp";
    sf::set_repertoire_tmp_file(tmp);
    // Built by count, since a std::string made from the literal "\0" would stop at the NUL and be
    // empty.
    const std::string nul(1, '\0');
    struct nul_case {
        const char* what;
        std::function<void()> make;
        std::string trace;
    };
    // In the first case the link is an argument of delete_file, so its refusal comes before the
    // deletion is ever called. The trace names the operation that was building the link.
    const nul_case cases[] = {
        {"a link of that text",
         [&] { interface_os::delete_file(sf::create_file_link(victim + nul + ".tmp")); },
         "CREATE_FILE_LINK : a path may not hold a NUL character\n"},
        {"a root name", [&] { (void)sf::recup_nom(categorie_de_fichiers::DEFAULT, victim + nul); },
         "RECUP_NOM : a path may not hold a NUL character\n"},
        {"a temporary file", [&] { (void)sf::recup_nom(categorie_de_fichiers::TMP_DATA, "a" + nul + "b"); },
         "RECUP_NOM : a path may not hold a NUL character\n"},
        {"the trace file", [&] { (void)sf::recup_nom(categorie_de_fichiers::TRACES, "Name" + nul); }, ""},
    };
    for (const nul_case& c : cases) {
        const child_result r = run_in_child(
            [&] { check(raises<predefined::NAME_ERROR>(c.make), "refused with NAME_ERROR"); });
        EXPECT_EQ(r.exit_code, 0) << c.what << r.error;
        EXPECT_EQ(r.out, c.trace) << c.what;
    }
    EXPECT_EQ(read_file(victim), "kept\n");
    EXPECT_FALSE(exists(tmp)) << "no directory of a refused path is made";
}

// Relies on the reset in SetUp and sets no directory itself. The failure therefore comes from
// making the directory, and the refusal line ends without a path.
TEST_F(FileServices, TemporaryDataBeforeItsDirectoryIsKnownIsRefused) {
    const child_result r = run_in_child([] {
        check(raises<sf::CANNOT_CREATE_FILE>(
                  [&] { (void)sf::recup_nom(categorie_de_fichiers::TMP_DATA, "wc_cmd"); }),
              "no directory to make");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "MKDIR : mkdir returns-1\nCREATE_DIR_IF_DOES_NOT_EXIST: pcannot create directory \n");
}

TEST_F(FileServices, MissingDirectoriesAreMadeOutermostFirst) {
    struct dir_case {
        const char* path;  // under the test's directory
        const char* made;  // the directory that must exist afterwards
    };
    // The order matters: the repeated a/b/c finds everything in place, and a/b/d finds its parents
    // made and adds only the last level. A trailing or doubled slash must not count as a level of
    // its own.
    const dir_case cases[] = {
        {"a/b/c", "a/b/c"}, {"a/b/c", "a/b/c"},  // existing: nothing to do
        {"e/f/", "e/f"},    {"x//y", "x/y"},    {"a/b/d", "a/b/d"},
    };
    for (const dir_case& c : cases) {
        sf::create_dir_if_does_not_exist(dir / c.path);
        struct stat st;
        EXPECT_TRUE(::stat((dir / c.made).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << c.path;
    }
    sf::create_directory_path(sf::create_file_link(dir / "l/m"));
    EXPECT_TRUE(exists(dir / "l/m"));

    write_file(dir / "plain", "a file in the way\n");
    // The parent is a regular file, so mkdir fails and the error must reach the caller as
    // CANNOT_CREATE_FILE.
    const std::string blocked = dir / "plain/sub";
    const child_result r = run_in_child([&] {
        check(raises<sf::CANNOT_CREATE_FILE>([&] { sf::create_dir_if_does_not_exist(blocked); }),
              "a file in the way");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "MKDIR : mkdir returns-1\nCREATE_DIR_IF_DOES_NOT_EXIST: pcannot create directory " +
                         blocked + "\n");
}

// Directories are made through the operating-system interface: each one is
// traced there, and a refusal is traced there first ("MKDIR : mkdir
// returns-1"), then by the file services.  A directory that already exists,
// also as the last one of a path ending in "/", is not made again.
TEST_F(FileServices, DirectoriesAreMadeAndRefusedThroughTheSystemInterface) {
    struct made_case {
        const char* path;                // under the test's directory
        std::vector<const char*> made;   // the directories asked for, in order
    };
    // The cases build on each other through the disk: the first makes p and p/q, the second then
    // asks only for p/q/r, without its final slash, and the third asks for nothing.
    const made_case cases[] = {
        {"p/q", {"p", "p/q"}},
        {"p/q/r/", {"p/q/r"}},
        {"p/q", {}},
    };
    for (const made_case& c : cases) {
        const child_result r = run_in_child([&] {
            utilitaires_traces::enable_trace(categorie_de_traces::U_INTERFACE_OS);
            sf::create_dir_if_does_not_exist(dir / c.path);
        });
        EXPECT_EQ(r.exit_code, 0) << c.path << r.error;
        std::string expected;
        for (const char* m : c.made) expected += "--> MKDIR (" + (dir / m) + ")\n<-- MKDIR\n";
        EXPECT_EQ(r.out, expected) << c.path;
    }

    write_file(dir / "plain", "a file in the way\n");
    // Two levels are missing, yet the expected text names only plain/sub: work goes from the
    // outside in and stops at the first refusal, so deeper is never tried.
    const std::string blocked = dir / "plain/sub/deeper";
    const child_result r = run_in_child([&] {
        check(raises<sf::CANNOT_CREATE_FILE>([&] { sf::create_dir_if_does_not_exist(blocked); }),
              "a file in the way");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "MKDIR : mkdir returns-1\nCREATE_DIR_IF_DOES_NOT_EXIST: pcannot create directory " +
                         dir / "plain/sub" + "\n");
}

// A link that points nowhere is no directory: making one where it stands
// fails as any other refused mkdir, instead of answering as if it existed.
TEST_F(FileServices, ADanglingLinkIsNoDirectory) {
    const std::string link = dir / "dangling";
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), link.c_str()), 0);
    // All three spellings must fail at the link itself, so the refusal names the link without the
    // /sub or the final slash.
    for (const std::string& path : {link, link + "/sub", link + "/"}) {
        const child_result r = run_in_child([&] {
            check(raises<sf::CANNOT_CREATE_FILE>([&] { sf::create_dir_if_does_not_exist(path); }),
                  "refused");
        });
        EXPECT_EQ(r.exit_code, 0) << path << r.error;
        EXPECT_EQ(r.out, "MKDIR : mkdir returns-1\nCREATE_DIR_IF_DOES_NOT_EXIST: pcannot create directory " +
                             link + "\n")
            << path;
    }
    EXPECT_FALSE(exists(dir / "nowhere")) << "the link is not followed into a new directory";
    // A link to a directory is the directory.
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "to_real").c_str()), 0);
    // A link with a real directory behind it counts as existing, so only sub is made, and it
    // appears under the target.
    sf::create_dir_if_does_not_exist(dir / "to_real/sub");
    EXPECT_TRUE(exists(dir / "real/sub"));
}

TEST_F(FileServices, RelativePathsAreMadeInTheWorkingDirectory) {
    const child_result r = run_in_child([&] {
        // The working directory belongs to the whole process, so it is changed in the child only;
        // the parent checks the result through the full path.
        check(::chdir(dir.path.c_str()) == 0, "chdir");
        sf::create_dir_if_does_not_exist("rel/dir");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_TRUE(exists(dir / "rel/dir"));
}

}  // namespace

}  // namespace services_fichiers_test
