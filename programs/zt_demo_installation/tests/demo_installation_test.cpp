// The demo installation generator, run as the program it is, into a
// directory of the test's own; what it writes is read back by the units
// that read those files in the environment's programs, each reading in a
// forked child entered into the installation.
#include "programs/zt_demo_installation/demo_installation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sys/stat.h>
#include <set>
#include <string>
#include <vector>

#include "containers/types_predefinis.hpp"
#include "programs/zt_demo_installation/demo_catalogue.hpp"
#include "programs/zt_demo_installation/tests/demo_installation_support.hpp"

namespace demo_installation_test {

namespace {

using namespace output_files_test_support;
using namespace demo_installation_support;
namespace sf = services_fichiers;

}  // namespace

// Checks the layout twice: as raw text, then through the path builder in a child, which shows that
// the six lines are in the order their reader expects.
TEST(DemoInstallation, WritesTheLayoutThatThePathBuilderReads) {
    const generated g;
    const run_result r = g.run();
    ASSERT_TRUE(exited(r, 0)) << r.out;
    EXPECT_EQ(read_file(g.root + "/zt_basic_info"),
              "PC_LINUX\n" + g.root + "/GLOBAL_ADMIN_DATA\n" + g.root + "/MAIN_WORKSPACE\n" +
                  g.root + "/ZT_EXECUTABLES\n" + g.root + "/TMP_DATA\n" + g.root + "/TOOLS\n");
    EXPECT_EQ(mode_of(g.root + "/TMP_DATA"), 0700);
    // The child is needed because entering changes the working directory and resets and starts
    // units that keep their state for the whole process; the test process must stay out of it.
    expect_child_ok(run_in_child([&] {
        enter(g.root);
        check(zt_strings::view(contexte_global::get_architecture()) == "PC_LINUX", "architecture");
        check(sf::get_zentoria_path() == g.root, "root " + sf::get_zentoria_path());
        const std::string tmp =
            sf::get_path(sf::recup_nom(sf::categorie_de_fichiers::TMP_DATA, "x"));
        // Only the start is compared: the path builder adds a dot and a suffix to a temporary
        // name, and the suffix is not known here.
        check(tmp.rfind(g.root + "/TMP_DATA/x.", 0) == 0, "private temporary data: " + tmp);
        check(
            sf::get_path(sf::recup_nom(sf::categorie_de_fichiers::FRAMEWORK_PROGRAMS,
                                       "tarnhold")) == g.root + "/ZT_EXECUTABLES/PC_LINUX/tarnhold",
            "programs");
    }));
}

// Follows the password from the setting file to the login: the file holds it in clear with a line
// end, the users file holds a hash, and that hash must accept this password and no near neighbour.
TEST(DemoInstallation, TheAdministratorLogsInWithTheSettingOnly) {
    const generated g;
    ASSERT_TRUE(exited(g.run(), 0));
    EXPECT_EQ(read_file(g.admin("ZT_initial_admin_password")), std::string(password) + "\n");
    EXPECT_EQ(mode_of(g.admin("ZT_initial_admin_password")), 0600);
    EXPECT_EQ(mode_of(g.admin("ZT_users")), 0600);
    expect_child_ok(run_in_child([&] {
        enter(g.root);
        gestion_utilisateurs::init_users_management();
        check(gestion_utilisateurs::get_nb_users() == 1, "one account");
        const gestion_utilisateurs::users u =
            gestion_utilisateurs::get_user_by_name("Administrator");
        // The stored form is checked by itself, because a successful login alone would not show
        // that the password was hashed.
        check(gestion_utilisateurs::kind_of(zt_strings::view(u.user_password)) ==
                  gestion_utilisateurs::stored_kind::YESCRYPT,
              "hashed");
        gestion_utilisateurs::check_password(u, password);
        // The wrong password differs from "demo-Pass 42" in its last character only, so a
        // comparison that ignored the end of the text would be caught.
        check(raises<gestion_utilisateurs::BAD_PASSWORD>(
                  [&] { gestion_utilisateurs::check_password(u, "demo-Pass 43"); }),
              "a wrong password is refused");
        gestion_groupes::init_groups_management();
        gestion_groupes::check_user_name("Admin", "Administrator");
    }));
}

TEST(DemoInstallation, NoFileButTheSettingHoldsThePasswordAndTheReportNamesIt) {
    const generated g;
    // The null pointer leaves the variable out of the generator's environment altogether, which is
    // what makes it draw a password.
    const run_result r = g.run(nullptr);
    ASSERT_TRUE(exited(r, 0)) << r.out;
    std::string drawn = read_file(g.admin("ZT_initial_admin_password"));
    // Twenty characters and the line end. The test stops here on another size, since an empty text
    // could not lose its last character on the next line.
    ASSERT_EQ(drawn.size(), 21u);
    drawn.pop_back();
    // The character is taken as unsigned because isalnum is undefined for a negative value, which
    // a plain char above 127 can be.
    EXPECT_TRUE(std::all_of(drawn.begin(), drawn.end(),
                            [](unsigned char c) { return std::isalnum(c) != 0; }));
    // The report must give the setting's path and not its content: these two checks hold the two
    // halves of that rule.
    EXPECT_EQ(r.out.find(drawn), std::string::npos);
    EXPECT_NE(r.out.find(g.admin("ZT_initial_admin_password")), std::string::npos);
    // Looks through every regular file of the installation, the copied programs included, so a
    // leak into a menu, a catalogue or a leftover trace would show.
    for (const std::string& f : files_under(g.root))
        if (f != g.admin("ZT_initial_admin_password")) {
            EXPECT_EQ(read_file(f).find(drawn), std::string::npos) << f;
        }
    // Logging in with the drawn text shows that the password hashed into the users file is the
    // very one written to the setting, not a second draw.
    expect_child_ok(run_in_child([&] {
        enter(g.root);
        gestion_utilisateurs::init_users_management();
        gestion_utilisateurs::check_password(
            gestion_utilisateurs::get_user_by_name("Administrator"), drawn);
    }));
}

TEST(DemoInstallation, TheFormalismFileRegistersObuNetWithItsMenuFiles) {
    const generated g;
    ASSERT_TRUE(exited(g.run(), 0));
    expect_child_ok(run_in_child([&] {
        enter(g.root);
        formalism_management::init_formalism_management();
        check(formalism_management::get_nb_formalism() == 1, "one formalism");
        const formalism_management::formalism f = formalism_management::get_formalism("OBU-Net");
        check(!formalism_management::is_formalism_hierarchic(f), "not hierarchical");
        check(formalism_management::does_formalism_need_verif(f), "a verifier");
        // The session's formalism is set before the path is asked for: the reference file lies in
        // that formalism's own tools directory.
        contexte_global::set_session_formalism(f);
        const std::string ref = sf::get_path(formalism_management::get_formalism_ref_file(f));
        check(ref == g.root + "/TOOLS/OBU-Net/OBU-Net.ref", "root reference file " + ref);
        // The expected texts come from the same functions the generator uses, so this shows that
        // the files reached their places whole, not that the menus' wording is right.
        check(read_file(ref) == demo_installation::formalism_reference_file_text(), "written");
        // The argument is the architecture's directory, one level below the services file itself,
        // because the menu entries name the tool and the sample net by their full path.
        check(read_file(g.root + "/TOOLS/OBU-Net/bounds.serv") ==
                  demo_installation::services_file_text(g.root + "/TOOLS/OBU-Net/PC_LINUX"),
              "services file");
        check(read_file(g.admin("Admin_root_reference")) ==
                  demo_installation::admin_reference_file_text(),
              "administration menu");
    }));
}

TEST(DemoInstallation, TheCataloguesGiveEveryTextInBothLanguages) {
    const generated g;
    ASSERT_TRUE(exited(g.run(), 0));
    for (const types_predefinis::languages l :
         {types_predefinis::languages::ENGLISH, types_predefinis::languages::FRENCH}) {
        // One child for each language, so that a catalogue loaded for the first cannot answer for
        // the second.
        expect_child_ok(run_in_child([&] {
            enter(g.root);
            contexte_global::set_ui_language(l);
            // The file's name ends with the language's image, as in "frmwrk_msg.ENGLISH"; the
            // generator and the reader must agree on it.
            const std::string path = sf::get_path(
                sf::recup_nom(sf::categorie_de_fichiers::GEST_MESSAGES,
                              "frmwrk_msg." + std::string(types_predefinis::image(l))));
            framework_err_msg::internal_msg_erreur::init_gest_message_generique(path);
            for (const demo_catalogue::message& m : demo_catalogue::messages()) {
                const std::string_view text =
                    l == types_predefinis::languages::FRENCH ? m.french : m.english;
                // No argument is given here, so a text with a "$$" placeholder is expected back as
                // it stands.
                check(framework_err_msg::internal_msg_erreur::get_message(m.number) == text,
                      "message " + std::to_string(m.number));
            }
            // With an argument, "/x/dravis" must take the placeholder's place in both languages,
            // whatever the word order around it.
            check(framework_err_msg::internal_msg_erreur::get_message(
                      framework_err_msg::fm_err_pb_tool_not_found, "/x/dravis") ==
                      (l == types_predefinis::languages::FRENCH
                           ? "Le programme /x/dravis est introuvable"
                           : "The program /x/dravis cannot be found"),
                  "message 14 with its argument");
        }));
    }
}

// Checks the table of messages itself, without running the generator, against the limits that one
// line of a catalogue file sets.
TEST(DemoInstallation, CatalogueTextsFitTheCatalogueFile) {
    std::set<int> seen;
    int previous = 0;
    // Counts the "$$" marks without overlap, since each search starts two characters further:
    // "$$$$" counts for two and "$$$" for one.
    const auto placeholders = [](std::string_view t) {
        int n = 0;
        for (std::size_t p = t.find("$$"); p != std::string_view::npos; p = t.find("$$", p + 2))
            ++n;
        return n;
    };
    for (const demo_catalogue::message& m : demo_catalogue::messages()) {
        // With the previous number starting at 0, this refuses zero, negative, repeated and
        // out-of-order numbers in one comparison.
        EXPECT_GT(m.number, previous) << "ascending, once each";
        EXPECT_LE(m.number, framework_err_msg::frmwrk_nb_errors);
        previous = m.number;
        for (const std::string_view t : {m.english, m.french}) {
            EXPECT_FALSE(t.empty()) << m.number;
            // The longest text that passes therefore has 295 characters.
            EXPECT_LE(t.size() + 5, 300u) << m.number;  // number, TAB and text on one line
            // Printable ASCII only. A TAB or a line end would break the line's form, and an
            // accented letter is refused too, so the French texts have to be written without
            // accents.
            EXPECT_TRUE(std::none_of(t.begin(), t.end(), [](unsigned char c) {
                return c < 32 || c >= 127;
            })) << m.number;
        }
        // A message is filled with the same arguments whatever the language, so a translation with
        // fewer marks would lose one and a translation with more would show a bare "$$".
        EXPECT_EQ(placeholders(m.english), placeholders(m.french)) << m.number;
    }
    // The messages the units built so far show.
    for (const int n : {7, 14, 15, 46, 54, 55, 57, 63, 74})
        EXPECT_TRUE(std::any_of(demo_catalogue::messages().begin(),
                                demo_catalogue::messages().end(),
                                [&](const demo_catalogue::message& m) { return m.number == n; }))
            << n;
    // A language without a catalogue gives an empty text and no exception.
    EXPECT_TRUE(demo_catalogue::catalogue_text(types_predefinis::languages::GERMAN).empty());
}

// The fake build covers the cases side by side: tarnhold and dravis are listed and present, brevon
// is listed but its file is missing, and orvel_proxy is not in the list at all.
TEST(DemoInstallation, CopiesTheProgramsThatAreBuilt) {
    const generated g;
    const run_result r = g.run();
    ASSERT_TRUE(exited(r, 0)) << r.out;
    const std::string tarnhold = g.root + "/ZT_EXECUTABLES/PC_LINUX/tarnhold";
    const std::string dravis = g.root + "/TOOLS/OBU-Net/PC_LINUX/dravis";
    EXPECT_EQ(read_file(tarnhold), read_file(g.tarnhold));
    EXPECT_EQ(read_file(dravis), read_file(g.dravis));
    // The mode is the generator's doing and not a copy of the source's: an installed program must
    // be executable whatever the built file's mode was.
    EXPECT_EQ(mode_of(tarnhold), 0755);
    EXPECT_EQ(mode_of(dravis), 0755);
    EXPECT_FALSE(exists(g.root + "/ZT_EXECUTABLES/PC_LINUX/brevon"));
    // Listed but not built, and not even listed.
    EXPECT_NE(r.out.find("program brevon: not built yet"), std::string::npos) << r.out;
    // The line end is part of the text looked for, so nothing may follow those words for an
    // unlisted program; for brevon, which is listed, the check leaves room for more.
    EXPECT_NE(r.out.find("program orvel_proxy: not built yet\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("program tarnhold: not built"), std::string::npos) << r.out;
}

TEST(DemoInstallation, GeneratingAgainKeepsAccountsAndRewritesTheRest) {
    const generated g;
    ASSERT_TRUE(exited(g.run(), 0));
    const std::string users = read_file(g.admin("ZT_users"));
    const std::string groups = read_file(g.admin("ZT_groups"));
    // Two rewritten files are damaged between the runs, while the users and groups are noted
    // first; the second run must mend the former and leave the latter byte for byte.
    write_file(g.admin("frmwrk_msg.ENGLISH"), "46\tdamaged\n");
    write_file(g.root + "/TOOLS/OBU-Net/bounds.serv", "damaged");
    // A different password is given on purpose: if it were used, the setting or the hash in the
    // users file would change and the comparisons below would fail.
    const run_result again = g.run("another password");
    ASSERT_TRUE(exited(again, 0)) << again.out;
    EXPECT_EQ(read_file(g.admin("ZT_initial_admin_password")), std::string(password) + "\n");
    EXPECT_EQ(read_file(g.admin("ZT_users")), users);
    EXPECT_EQ(read_file(g.admin("ZT_groups")), groups);
    EXPECT_EQ(read_file(g.admin("frmwrk_msg.ENGLISH")),
              demo_catalogue::catalogue_text(types_predefinis::languages::ENGLISH));
    EXPECT_EQ(read_file(g.root + "/TOOLS/OBU-Net/bounds.serv"),
              demo_installation::services_file_text(g.root + "/TOOLS/OBU-Net/PC_LINUX"));
    expect_child_ok(run_in_child([&] {
        enter(g.root);
        formalism_management::init_formalism_management();
        // The formalism's record is rewritten at each run; a second record under the same name
        // would make this count 2.
        check(formalism_management::get_nb_formalism() == 1, "still one formalism");
    }));
}

// Each refusal is one line on standard error, the status 1, and nothing
// written: the test's directory is as it was.
TEST(DemoInstallation, RefusesWithoutWritingAnything) {
    // One case: the preparation runs in a fresh test directory, and the reason is a piece of the
    // expected error. The preparation is a plain function pointer, so its lambda can capture
    // nothing and gets all it needs from its argument.
    struct refusal {
        const char* what;
        void (*prepare)(const generated&);
        const char* password;
        const char* reason;
        // The root, in the test's directory; none: the usual one.
        std::string root{};
    };
    // One character over the limit of 350. It is declared before the cases because one of them
    // keeps only a pointer to its characters, so it must outlive them.
    const std::string long_password(351, 'p');
    const refusal cases[] = {
        {"a directory holding a file of the user's",
         [](const generated& g) {
             ::mkdir(g.root.c_str(), 0755);
             write_file(g.root + "/notes.txt", "mine");
         },
         password, "is not empty and holds no demo installation"},
        {"a directory holding an installation's directory but no mark",
         [](const generated& g) {
             ::mkdir(g.root.c_str(), 0755);
             ::mkdir((g.root + "/TOOLS").c_str(), 0755);
             // Names that look like an installation's are not enough: without the mark, the
             // directory counts as the user's own.
             write_file(g.root + "/zt_basic_info", "");
         },
         password, "is not empty and holds no demo installation"},
        {"a mark that is not the generator's",
         [](const generated& g) {
             ::mkdir(g.root.c_str(), 0755);
             // The mark's content counts as well as its name: a file of that name with another
             // first line does not open the directory to the generator.
             write_file(g.root + "/.zt_demo_installation", "something else\n");
         },
         password, "is not empty and holds no demo installation"},
        {"a link in the root's place",
         [](const generated& g) {
             ::mkdir((g.dir / "elsewhere").c_str(), 0755);
             // The link leads to an existing, empty directory, which would be accepted if the link
             // were followed.
             if (::symlink((g.dir / "elsewhere").c_str(), g.root.c_str()) != 0) std::abort();
         },
         password, "is a symbolic link"},
        {"a file in the root's place", [](const generated& g) { write_file(g.root, ""); },
         password, "is not a directory"},
        {"a file in the place of a parent to make",
         [](const generated& g) { write_file(g.dir / "parent", ""); }, password,
         "/parent is not a directory", "parent/demo"},
        {"a file in the temporary-data directory's place",
         [](const generated& g) {
             // Marked first, so that the run gets past the check of the root and is refused for
             // what stands inside it; the cases below that call mark() do the same.
             g.mark();
             write_file(g.root + "/TMP_DATA", "");
         },
         password, "/TMP_DATA is in the way: it is not a directory"},
        {"a named pipe in the password setting's place",
         [](const generated& g) {
             g.mark();
             ::mkdir((g.root + "/GLOBAL_ADMIN_DATA").c_str(), 0755);
             // Opening a named pipe to read it normally waits for a writer, so the generator has
             // to tell its type before opening it; otherwise the run would hang until the
             // support's time limit of twenty seconds.
             if (::mkfifo(g.admin("ZT_initial_admin_password").c_str(), 0600) != 0) std::abort();
         },
         password, "ZT_initial_admin_password is in the way: it is not a regular file"},
        {"a kept password setting without a password",
         [](const generated& g) {
             g.mark();
             ::mkdir((g.root + "/GLOBAL_ADMIN_DATA").c_str(), 0755);
             // Only the first line counts as the password: it is empty here, and the second line
             // must not be taken in its place.
             write_file(g.admin("ZT_initial_admin_password"), "\nsecond line\n");
         },
         password, "the first line of the password setting"},
        {"a directory in the place of a program to copy",
         [](const generated& g) {
             g.mark();
             ::mkdir((g.root + "/ZT_EXECUTABLES").c_str(), 0755);
             ::mkdir((g.root + "/ZT_EXECUTABLES/PC_LINUX").c_str(), 0755);
             ::mkdir((g.root + "/ZT_EXECUTABLES/PC_LINUX/tarnhold").c_str(), 0755);
         },
         password, "PC_LINUX/tarnhold is in the way"},
        {"a built program that is a directory",
         [](const generated& g) {
             ::unlink(g.tarnhold.c_str());
             ::mkdir(g.tarnhold.c_str(), 0755);
         },
         password, "the built tarnhold"},
        {"a password holding a line end", [](const generated&) {}, "two\nlines",
         "ZT_INITIAL_ADMIN_PASSWORD) holds a control character"},
        {"an empty password", [](const generated&) {}, "", "ZT_INITIAL_ADMIN_PASSWORD) is empty"},
        {"a password longer than 350 characters", [](const generated&) {},
         long_password.c_str(), "is longer than 350 characters"},
    };
    // The roots the services menu cannot name: too long for the sample
    // net's entry, or holding a character of the menu file's quoting or of
    // the launch's shell.
    std::vector<refusal> roots;
    // Made only to measure the path of a test directory. The computation relies on the later ones
    // having paths of the same length, and on that length staying below the limit.
    const generated probe;
    // What the limit leaves for the root's own name. With a directory of 19 characters and its
    // slash, the room is 88; a name of 89 then makes a root of 109, one too many.
    const std::size_t room = demo_installation::max_root_length - (probe.dir / "").size();
    roots.push_back({"a root too long", [](const generated&) {}, password, "is longer than 108 characters",
                     std::string(room + 1, 'r')});
    // One case for each refused character, placed in the middle of a name, so that a character
    // added to the constant is tested without a change here.
    for (const char c : demo_installation::refused_root_characters)
        roots.push_back({"a root holding a quote, a dollar, a backquote or a backslash",
                         [](const generated&) {}, password, "may not hold any of",
                         std::string("in") + c + "st"});
    roots.insert(roots.begin(), std::begin(cases), std::end(cases));
    for (const refusal& c : roots) {
        // A fresh directory for each case, so that what one preparation leaves cannot cause the
        // next refusal.
        const generated g;
        c.prepare(g);
        const std::string root = c.root.empty() ? g.root : g.dir / c.root;
        // Taken after the preparation and before the run, so that the preparation's own files do
        // not count as written by the generator.
        const std::vector<std::string> before = entries_under(g.dir.path);
        const run_result r = run_generator(g.dir, {"--programs", g.list, root}, c.password);
        EXPECT_TRUE(exited(r, 1)) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err.rfind("zt_demo_installation: ", 0), 0u) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << "\n" << r.err;
        // Exactly one line end: neither a trace of the units nor a second message may reach
        // standard error beside the reason.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << "\n" << r.err;
        std::vector<std::string> after = entries_under(g.dir.path);
        // The run's redirected output and error files lie in the same directory and are made by
        // the test's support, so they are left out before comparing.
        after.erase(std::remove_if(after.begin(), after.end(),
                                   [&](const std::string& e) {
                                       return e.rfind(g.dir / "generator.", 0) == 0;
                                   }),
                    after.end());
        // The entries carry modes and contents as well as names, so a changed mode or a rewritten
        // file fails here just as a new one does.
        EXPECT_EQ(after, before) << c.what;
    }
}

// The command line: one line on standard error and the status 2 for a
// wrong one, nothing written; the help names every option, the variable
// and the statuses.
TEST(DemoInstallation, TheCommandLineAndTheHelp) {
    const generated g;
    // In turn: an unknown option, a second directory, and an option whose value is missing. The
    // last names no directory and would work on the default root if it were accepted.
    const std::vector<std::string> wrong[] = {
        {"--bogus", g.root}, {g.root, g.root + "2"}, {"--programs"}};
    for (const std::vector<std::string>& args : wrong) {
        const run_result r = run_generator(g.dir, args, password);
        EXPECT_TRUE(exited(r, 2)) << args[0] << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("zt_demo_installation: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("usage: zt_demo_installation [--programs LIST] [DIRECTORY]"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_FALSE(exists(g.root));
    // An unreadable list is fatal when it was named on the command line; only the default list may
    // be missing with a mere warning. The status is 1 because the command line itself is well
    // formed.
    const run_result unreadable =
        run_generator(g.dir, {"--programs", g.dir / "no.list", g.root}, password);
    EXPECT_TRUE(exited(unreadable, 1)) << unreadable.err;
    EXPECT_NE(unreadable.err.find("the list of programs " + (g.dir / "no.list") +
                                  " cannot be read\n"),
              std::string::npos)
        << unreadable.err;
    EXPECT_FALSE(exists(g.root));

    const run_result help = run_generator(g.dir, {"--help"}, password);
    EXPECT_TRUE(exited(help, 0));
    EXPECT_EQ(help.err, "");
    // The line ends around some parts make sure that they stand as headings on lines of their own,
    // and are not just met inside the usage line.
    for (const char* part : {"usage: zt_demo_installation [--programs LIST] [DIRECTORY]",
                             "\nDIRECTORY\n", "\n--programs LIST\n", "-h, --help",
                             "ZT_INITIAL_ADMIN_PASSWORD\n", "drawn at random", "Exit status",
                             "0  the installation is ready", "2  the command line is wrong"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
}

// Under a creation mask of 000 nothing is writable by others: every
// directory and file has the mode it is given.
TEST(DemoInstallation, SetsEveryModeWhateverTheMask) {
    const generated g;
    // Three levels are missing, so the modes of the parents made on the way are tested as well as
    // the root's.
    const std::string root = g.dir / "made/for/demo";
    // The mask is inherited by the spawned generator. It is put back right after the run and
    // before any assertion, so that a failure cannot leave the test process with a mask of 0.
    const mode_t old_mask = ::umask(0);
    const run_result r = run_generator(g.dir, {"--programs", g.list, root}, password);
    ::umask(old_mask);
    ASSERT_TRUE(exited(r, 0)) << r.err;
    for (const std::string& d :
         {g.dir / "made", g.dir / "made/for", root, root + "/GLOBAL_ADMIN_DATA",
          root + "/MAIN_WORKSPACE", root + "/ZT_EXECUTABLES", root + "/ZT_EXECUTABLES/PC_LINUX",
          root + "/TOOLS", root + "/TOOLS/OBU-Net", root + "/TOOLS/OBU-Net/PC_LINUX"})
        EXPECT_EQ(mode_of(d), 0755) << d;
    EXPECT_EQ(mode_of(root + "/TMP_DATA"), 0700);
    for (const std::string& f : files_under(root)) {
        const std::string name = f.substr(f.rfind('/') + 1);
        // Told by the file's name alone, wherever it lies: the two files holding the password or
        // its hash are private, the two fake programs executable, and the rest readable by all.
        const int expected = name == "ZT_initial_admin_password" || name == "ZT_users" ? 0600
                             : name == "tarnhold" || name == "dravis"                 ? 0755
                                                                                      : 0644;
        EXPECT_EQ(mode_of(f), expected) << f;
    }
    // An earlier installation whose directories were opened to all is
    // mended.
    ASSERT_EQ(::chmod(root.c_str(), 0777), 0);
    ASSERT_EQ(::chmod((root + "/TOOLS/OBU-Net").c_str(), 0777), 0);
    // Run under the ordinary mask on directories that already exist: their modes can only come
    // back to 0755 if they are set explicitly, not just when a directory is made.
    ASSERT_TRUE(exited(run_generator(g.dir, {"--programs", g.list, root}, password), 0));
    EXPECT_EQ(mode_of(root), 0755);
    EXPECT_EQ(mode_of(root + "/TOOLS/OBU-Net"), 0755);
}

// The report says where the password came from; the units' traces reach
// neither the terminal nor the installation once it is written.
TEST(DemoInstallation, TheReportSaysWhereThePasswordCameFrom) {
    const generated g;
    const run_result drawn = g.run(nullptr);
    ASSERT_TRUE(exited(drawn, 0)) << drawn.err;
    EXPECT_EQ(drawn.err, "");
    EXPECT_NE(drawn.out.find("initial administrator password drawn at random "
                             "(ZT_INITIAL_ADMIN_PASSWORD is not set)"),
              std::string::npos)
        << drawn.out;
    EXPECT_EQ(drawn.out.find("Warning"), std::string::npos) << drawn.out;
    // A successful run removes its trace file, and no other temporary file may stay behind either.
    EXPECT_EQ(files_under(g.root + "/TMP_DATA"), std::vector<std::string>{});

    const run_result again = g.run("another password");
    ASSERT_TRUE(exited(again, 0)) << again.err;
    EXPECT_NE(again.out.find("ZT_INITIAL_ADMIN_PASSWORD is ignored: the setting " +
                             g.admin("ZT_initial_admin_password") + " is kept"),
              std::string::npos)
        << again.out;
    // Even a password that was given and ignored must not be repeated in the report.
    EXPECT_EQ(again.out.find("another password"), std::string::npos);

    // A second installation is needed: the first already has a setting, so a password given to it
    // could only be ignored.
    const generated given;
    const run_result r = given.run();
    ASSERT_TRUE(exited(r, 0)) << r.err;
    EXPECT_NE(r.out.find("written from ZT_INITIAL_ADMIN_PASSWORD: " +
                         given.admin("ZT_initial_admin_password")),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("drawn at random"), std::string::npos);
}

// A failure once the writing began is one line that names the trace the
// units wrote; the trace stays for the user to read.
TEST(DemoInstallation, AFailureWhileWritingNamesItsTrace) {
    const generated g;
    ASSERT_TRUE(exited(g.run(), 0));
    // The users file is still a regular file, so the checks made before writing let it pass; the
    // damage is met only when the users registry reads it, after the writing has begun.
    write_file(g.admin("ZT_users"), "damaged\n");
    const run_result r = g.run();
    EXPECT_TRUE(exited(r, 1)) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The text looked for stops at the dot, because the generator's process id follows it and is
    // not known here.
    const std::size_t at = r.err.find("the trace " + g.root + "/TMP_DATA/zt_demo_installation.");
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::size_t from = at + std::string("the trace ").size();
    // Cuts the trace's path out of the error, up to the next space. This needs the reason to go on
    // after the path and the test directory's path to hold no space.
    const std::string trace = r.err.substr(from, r.err.find(' ', from) - from);
    // Finding this name inside the file shows that the path in the error leads to the trace of
    // this failure, and that the file was kept.
    EXPECT_NE(read_file(trace).find("GET_USER_LIST_INFO"), std::string::npos) << trace;
}

TEST(DemoInstallation, ReadsTheListOfPrograms) {
    // The text has an empty line in the middle and no line end after its last entry; both are
    // accepted.
    const std::vector<demo_installation::program> l = demo_installation::read_program_list(
        "PROGRAM\ttarnhold\t/b/tarnhold\n\nTOOL\tdravis\t/b/dravis");
    ASSERT_EQ(l.size(), 2u);
    EXPECT_FALSE(l[0].tool);
    EXPECT_EQ(l[0].name, "tarnhold");
    EXPECT_EQ(l[0].path, "/b/tarnhold");
    EXPECT_TRUE(l[1].tool);
    EXPECT_EQ(l[1].path, "/b/dravis");
    // In turn: spaces in place of TABs, an unknown kind, an empty name, a name with a slash that
    // would lead out of the programs directory, an empty path, and a path with a further TAB and a
    // control character.
    for (const char* bad : {"PROGRAM tarnhold /b/t\n", "LIBRARY\tx\t/b/x\n", "PROGRAM\t\t/b/x\n",
                            "PROGRAM\t../x\t/b/x\n", "TOOL\tdravis\t\n", "PROGRAM\ta\tb\tc\x01\n"})
        EXPECT_TRUE(raises<demo_installation::GENERATION_ERROR>([&] {
            (void)demo_installation::read_program_list(bad);
        })) << bad;
}

// Uses the real list of the build instead of the fake one, so that a program added to the build is
// covered without touching this test.
TEST(DemoInstallation, InstallsEveryProgramTheBuildMakes) {
    const generated g;
    const std::string built = read_file(ZT_DEMO_PROGRAM_LIST);
    // The support's reader answers this text for a file that is not there, so the test stops
    // instead of going on with a list that was never read.
    ASSERT_NE(built, "<missing>");
    const run_result r =
        run_generator(g.dir, {"--programs", ZT_DEMO_PROGRAM_LIST, g.root}, password);
    ASSERT_TRUE(exited(r, 0)) << r.out;
    for (const demo_installation::program& p : demo_installation::read_program_list(built)) {
        const std::string installed = p.tool ? g.root + "/TOOLS/OBU-Net/PC_LINUX/" + p.name
                                             : g.root + "/ZT_EXECUTABLES/PC_LINUX/" + p.name;
        EXPECT_EQ(read_file(installed), read_file(p.path)) << p.name;
        // Also guards the comparison above: were the built file and its copy both absent, their
        // contents would read alike, but the mode of a missing file is -1.
        EXPECT_EQ(mode_of(installed), 0755) << p.name;
    }
}

}  // namespace demo_installation_test
