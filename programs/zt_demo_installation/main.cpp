// zt_demo_installation [--programs LIST] [DIRECTORY]
//
// Writes the demo installation into DIRECTORY (by default the directory
// "demo_installation" of the build tree), with the programs of LIST (by
// default the list the build writes of the programs it makes).  The initial
// administrator password is taken from the environment variable
// ZT_INITIAL_ADMIN_PASSWORD, or drawn at random; either way it is only
// written into its setting's file, which the report names.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "containers/zt_error.hpp"
#include "context/donnees_environnement.hpp"
#include "programs/zt_demo_installation/demo_installation.hpp"
#include "system/file_links.hpp"
#include "system/interface_os.hpp"
#include "system/zt_encapsulation.hpp"

namespace {

constexpr std::string_view usage = "usage: zt_demo_installation [--programs LIST] [DIRECTORY]\n";

void say(std::string_view text) {
    zt_encapsulation::ZT_encapsulation_stdout(text);
}

}  // namespace

int main(int argc, char** argv) {
    zt_encapsulation::ZT_encapsulation_ignore_sigpipe();
    demo_installation::settings s;
    s.root = ZT_DEMO_DEFAULT_ROOT;
    std::string list_path = ZT_DEMO_PROGRAM_LIST;
    bool root_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--programs" && i + 1 < argc) {
            list_path = argv[++i];
        } else if (a == "--help" || a == "-h") {
            say(usage);
            return 0;
        } else if (!a.empty() && a.front() != '-' && !root_given) {
            s.root = a;
            root_given = true;
        } else {
            zt_encapsulation::ZT_encapsulation_stderr(usage);
            return 2;
        }
    }
    if (const char* password = std::getenv(
            std::string(donnees_environnement::initial_admin_password_variable).c_str()))
        s.admin_password = std::string(password);
    try {
        s.programs = demo_installation::read_program_list(
            interface_os::read_whole_file(file_links::create_file_link(list_path)));
    } catch (const demo_installation::GENERATION_ERROR&) {
        return 1;
    } catch (const zt_error::error&) {
        say("zt_demo_installation: the list of programs " + list_path +
            " cannot be read; no program is installed\n");
    }
    try {
        for (const std::string& line : demo_installation::generate(s)) say(line + "\n");
    } catch (const zt_error::error& e) {
        say("zt_demo_installation: the installation is not complete (" + std::string(e.name()) +
            ")\n");
        return 1;
    }
    say("The demo installation is ready; the programs run in its directory, where "
        "zt_basic_info lies.\n");
    return 0;
}
