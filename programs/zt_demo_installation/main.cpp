// zt_demo_installation [--programs LIST] [DIRECTORY]
// zt_demo_installation -version | --version | -h | --help
//
// Writes the demo installation into DIRECTORY (see usage below).  The
// report goes to standard output; an error is one line on standard error.
// "-version" and "--version" take no other word.
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "containers/zt_error.hpp"
#include "context/current_zentoria_version.hpp"
#include "context/donnees_environnement.hpp"
#include "programs/zt_demo_installation/demo_installation.hpp"
#include "qtree/menu_cache.hpp"
#include "system/file_links.hpp"
#include "system/interface_os.hpp"
#include "system/zt_encapsulation.hpp"

namespace {

namespace enc = zt_encapsulation;

// The usage text has one source: the help opens with it and a command-line error ends with it in
// brackets, so a new option has to be added here as well as in the help's own paragraphs.
constexpr std::string_view usage_line = "usage: zt_demo_installation [--programs LIST] [DIRECTORY]";

// The exit statuses.
constexpr int done = 0;
constexpr int failed = 1;
// Kept apart from the status 1 so that a script can tell a wrong command line, where the
// generation was not even tried, from a refused or failed one.
constexpr int bad_command_line = 2;

// The variable's and the setting file's names come from the environment's constants, so the help
// follows them if they change. The default root and list are macros pasted between the literals,
// so both must be string literals themselves.
std::string help() {
    const std::string variable(donnees_environnement::initial_admin_password_variable);
    const std::string setting(donnees_environnement::initial_admin_password_file);
    return std::string(usage_line) +
           "\n"
           "\n"
           "Writes a complete Zentoria installation for trying the programs: its layout\n"
           "(zt_basic_info), the account Administrator and the group Admin, the message\n"
           "catalogues, the formalism OBU-Net with its menus, and a copy of the programs\n"
           "built so far; the report names those not built yet.  The programs run with\n"
           "DIRECTORY as their working directory.\n"
           "\n"
           "DIRECTORY\n"
           "    Where the installation goes; by default\n"
           "    " ZT_DEMO_DEFAULT_ROOT
           ".\n"
           "    It must be new, empty, or an installation made by this program, which\n"
           "    marks it with the file " +
           std::string(demo_installation::mark_file) +
           ": such an installation is\n"
           "    brought up to date, and its password setting, users and groups are kept.\n"
           "--programs LIST\n"
           "    The built programs to copy, one line each: PROGRAM or TOOL, a TAB, the\n"
           "    name, a TAB, the built file.  By default the list the build writes,\n"
           "    " ZT_DEMO_PROGRAM_LIST
           ".\n"
           "-h, --help\n"
           "    This text.\n"
           "-version, --version\n"
           "    Its version (the environment's).\n"
           "\n"
           "Environment:\n"
           "" + variable + "\n"
           "    The initial password of Administrator, written only into the setting\n"
           "    GLOBAL_ADMIN_DATA/" + setting + " (mode 0600).  When it is\n"
           "    not set, a password is drawn at random and written there.  It is\n"
           "    ignored when the installation keeps its setting.\n"
           "\n"
           "Exit status:\n"
           "    0  the installation is ready;\n"
           "    1  it was refused (nothing is written then) or could not be completed;\n"
           "    2  the command line is wrong.\n";
}

// Answers the status it was given, so that a caller can report and leave in one return statement.
// The text must hold no line end, or the error would no longer be one line.
int error(std::string_view text, int status) {
    enc::ZT_encapsulation_stderr("zt_demo_installation: " + std::string(text) + "\n");
    return status;
}

int bad_usage(std::string_view text) {
    return error(std::string(text) + " (" + std::string(usage_line) + ")", bad_command_line);
}

}  // namespace

// Reads the command line, then the password variable, then the list of programs, and only then
// generates: a wrong command line or a malformed list is reported before the installation is
// touched.
int main(int argc, char** argv) {
    zt_encapsulation::ZT_encapsulation_ignore_sigpipe();
    // The registries it writes erase the menu caches.
    menu_cache::install_hooks();
    try {
        demo_installation::settings s;
        s.root = ZT_DEMO_DEFAULT_ROOT;
        std::string list_path = ZT_DEMO_PROGRAM_LIST;
        bool list_given = false;
        bool root_given = false;
        bool options_end = false;
        // A request for the version takes no other word, "--help" neither.
        for (int i = 1; i < argc && argc > 2; ++i) {
            // This first pass runs only with two words or more, so "-version" alone gets through
            // to the second pass. The word quoted in the error is a neighbour: for "-version x" it
            // is the second word, for "x -version" the first.
            const std::string_view a = argv[i];
            // What follows "--" is no option, so "-- -version" names a directory called
            // "-version".
            if (a == "--") break;
            if (a == "-version" || a == "--version")
                return bad_usage(std::string(a) + " takes no other word: \"" + argv[i == 1 ? 2 : 1] + "\"");
        }
        for (int i = 1; i < argc; ++i) {
            const std::string_view a = argv[i];
            // Only the first "--" is swallowed; a second one falls through to the last branch and
            // is taken as the directory.
            if (!options_end && a == "--") {
                options_end = true;
            } else if (!options_end && (a == "--help" || a == "-h")) {
                // Answered as soon as it is met: "--help --bogus" prints the help with status 0,
                // while "--bogus --help" stops at the unknown option with status 2.
                enc::ZT_encapsulation_stdout(help());
                return done;
            } else if (!options_end && (a == "-version" || a == "--version")) {
                current_zentoria_version::print_program_version("zt_demo_installation");
                return done;
            } else if (!options_end && a == "--programs") {
                // Checked before the index moves, since the next word would be past the last
                // argument. The word taken is not examined, so a list's name may begin with a
                // dash.
                if (i + 1 >= argc) return bad_usage("--programs needs the list's file");
                list_path = argv[++i];
                list_given = true;
            } else if (!options_end && !a.empty() && a.front() == '-') {
                // A lone "-" is refused here too. An empty word is not, and goes on to be taken as
                // the directory.
                return bad_usage("unknown option " + std::string(a));
            } else if (root_given) {
                return bad_usage("one directory only");
            } else {
                s.root = a;
                root_given = true;
            }
        }
        // Set but empty is not the same as unset: an empty value is passed on and refused by the
        // generation, while an unset variable leaves the optional empty and a password is drawn.
        if (const char* password = std::getenv(
                std::string(donnees_environnement::initial_admin_password_variable).c_str()))
            s.admin_password = std::string(password);

        // Stays empty when the default list cannot be read; an empty text holds no line, so it
        // gives no program and the generation goes on.
        std::string list;
        try {
            list = interface_os::read_whole_file(file_links::create_file_link(list_path));
        } catch (const zt_error::error&) {
            // The list the build writes is missing when the generator runs
            // outside its build tree: the installation goes without programs.
            if (list_given) return error("the list of programs " + list_path + " cannot be read",
                                         failed);
            enc::ZT_encapsulation_stderr("zt_demo_installation: warning: the list of programs " +
                                         list_path + " cannot be read; no program is copied\n");
        }
        // Outside the inner try on purpose: a list that was read but is malformed raises
        // GENERATION_ERROR, which must end the program and not pass for a missing list.
        s.programs = demo_installation::read_program_list(list);

        // The report is printed only once the whole generation has returned, so a failure leaves
        // standard output empty.
        for (const std::string& line : demo_installation::generate(s))
            enc::ZT_encapsulation_stdout(line + "\n");
        enc::ZT_encapsulation_stdout(
            "The demo installation is ready; the programs run in its directory, where "
            "zt_basic_info lies.\n");
        return done;
    } catch (const demo_installation::GENERATION_ERROR&) {
        // Handlers are tried in order, so this one stands before the general ones: it alone has a
        // sentence for the user, where the others can give just the exception's name or its
        // what().
        return error(demo_installation::failure_reason(), failed);
    } catch (const zt_error::error& e) {
        return error("failed (" + std::string(e.name()) + ")", failed);
    } catch (const std::exception& e) {
        return error(std::string("failed (") + e.what() + ")", failed);
    }
}
