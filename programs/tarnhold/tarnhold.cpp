// tarnhold, the session server: the router of orvel_proxy (in multi-session
// mode) starts one per session, in the installation's directory, as
//   tarnhold -framwrk_on_fifo -fifo_in_out IN OUT -u_name USER -language L -end_env_p
// IN the pipe it reads (the router's messages), OUT the pipe it writes.  It
// opens IN first, says "Activated", serves exactly one session (the editor's
// OS, acknowledged with ACK_SESS; menus, questions, tools) and ends.
//
// Every ending exits 0: the router's FC() (the editor ended the session, or
// the connection ends) in the orderly way; any failure after telling the
// router FC(), which it reports to the editor as the end of the active
// session server.  "-version" and "-kit_name" are answered and end at once.
// A bad setting (programs/common/program_start.hpp) is refused before
// anything starts or is written, with one line on standard error (status
// 1); the front end has refused it already, so only a start by hand meets
// it.
//
// A person who starts it by mistake (no arguments, "--help", words of
// another form) is told what it is for and who starts it, on standard
// output for "--help" or "-h" (status 0), else on standard error after what is
// wrong (status 2); nothing starts then, and no trace file is made.
// "-version", "--version" and "-kit_name" take no other word ("--help"
// neither).
//
// The user named by "-u_name" is trusted: only the router starts this
// program, and the installation gives it to the service account alone.
// Settings: those of programs/common/program_start.hpp, inherited from the
// front end.
#include <exception>
#include <string>
#include <string_view>

#include "containers/predefined.hpp"
#include "context/donnees_environnement.hpp"
#include "environment/current_display.hpp"
#include "environment/interface_environnement.hpp"
#include "programs/common/program_start.hpp"
#include "protocol/dolv_parser.hpp"
#include "session/utilitaires_session_manager.hpp"
#include "session/utilitaires_session_manager_session.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace {

namespace ie = interface_environnement;
using utilitaires_traces::categorie_de_traces;

// The first message to the router, once the process is ready.
constexpr std::string_view activated = "Activated";

void trace(std::string_view line) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_DEFAULT, line);
}

// The endings clean up; what fails there is only traced: the ending is
// already under way.
void end_in_order() {
    try {
        ie::term_environnement(true);
    } catch (const std::exception& e) {
        trace(std::string("Probleme a la terminaison : ").append(e.what()));
    }
}
// FC() to the router, then the orderly end.
void end_on_error() {
    try {
        ie::term_env_on_error(true, false);
    } catch (const std::exception& e) {
        trace(std::string("Probleme a la terminaison : ").append(e.what()));
    }
}

constexpr const char* about_text =
    "tarnhold is the session server of the Zentoria environment: in multi-session mode\n"
    "the front end (orvel_proxy -multi) starts one per session of an editor, in the\n"
    "installation's directory, and talks to it on two named pipes:\n"
    "  tarnhold -framwrk_on_fifo -fifo_in_out IN OUT -u_name USER -language L -end_env_p\n"
    "It is not started by hand: start orvel_proxy (orvel_proxy --help).\n"
    "       tarnhold -version | --version | -kit_name | -h | --help   print and end\n";

// The word asks for the version or the kit's name, and for nothing else.
bool asks_only(std::string_view first) {
    namespace de = donnees_environnement;
    return first == de::ask_for_version_only_parameter ||
           first == de::ask_for_kit_name_only_parameter || first == "--version";
}

// What is wrong with the command line, naming the word, or nothing when it
// has the form the router gives (or asks for the version or the kit's
// name, alone).
std::string misuse(int argc, char** argv) {
    namespace de = donnees_environnement;
    if (argc < 2) return "no arguments";
    const std::string_view first = argv[1];
    if (asks_only(first))
        return argc == 2 ? std::string()
                         : std::string(first) + " takes no other word: \"" + argv[2] + "\"";
    if (first != de::framwrk_comm_tub)
        return "the first word must be " + std::string(de::framwrk_comm_tub) + ", not \"" +
               std::string(first) + "\"";
    const std::string pipes = std::string(de::tube_parameter) + " IN OUT must follow " +
                              std::string(de::framwrk_comm_tub);
    if (argc < 3) return pipes;
    if (argv[2] != de::tube_parameter) return pipes + ", not \"" + argv[2] + "\"";
    if (argc < 5) return std::string(de::tube_parameter) + " needs two pipes, IN and OUT";
    for (int i = 5; i < argc; ++i)
        if (argv[i] == de::end_env_par) return {};
    return std::string(de::end_env_par) + " is missing";
}

}  // namespace

int main(int argc, char** argv) {
    zt_encapsulation::ZT_encapsulation_ignore_sigpipe();
    // "--help" anywhere, but after a first word that asks for the version
    // or the kit's name, which takes no other (misuse).
    for (int i = 1; i < argc && !asks_only(argv[1]); ++i)
        if (const std::string_view w = argv[i]; w == "--help" || w == "-h") {
            zt_encapsulation::ZT_encapsulation_stdout(about_text);
            return 0;
        }
    if (const std::string problem = misuse(argc, argv); !problem.empty()) {
        zt_encapsulation::ZT_encapsulation_stderr("tarnhold: " + problem + "\n" + about_text);
        return 2;
    }
    // "--version" is "-version", as the environment's start reads it.
    if (std::string_view(argv[1]) == "--version")
        interface_os::set_arguments(
            {argv[0], std::string(donnees_environnement::ask_for_version_only_parameter)});
    program_start::install_library_hooks();
    // The settings before anything is written (the front end has refused
    // a bad one already: only a start by hand meets it here).
    if (std::string_view(argv[1]) == donnees_environnement::framwrk_comm_tub) {
        try {
            program_start::apply_settings();
        } catch (const program_start::BAD_SETTING&) {
            zt_encapsulation::ZT_encapsulation_stderr("tarnhold: " + program_start::last_refusal() + "\n");
            return 1;
        }
    }
    try {
        utilitaires_session_manager::init_session_manager(false);
        program_start::load_message_catalogue();
        ie::send_dolv_message(ie::communication_side::CLIENT, activated);
        utilitaires_session_manager::one_session();
        // The session ended without the editor: the router reads this
        // server no more.
    } catch (const dolv_parser::ORVEL_END_OF_CONNEXION&) {
        trace("Fin de connexion a l'initiative de l'aiguilleur");
        end_in_order();
    } catch (const predefined::DEVICE_ERROR&) {
        trace("Fin sur DEVICE_ERROR");
        try {
            current_display::put_error(framework_err_msg::internal_msg_erreur::get_message(
                                           framework_err_msg::fm_err_pb_device_full),
                                       false, false);
        } catch (const std::exception&) {
        }
        end_on_error();
    } catch (const donnees_environnement::IT_WAS_FOR_VERSION_ONLY&) {
    } catch (const ie::PROVIDE_KIT_NAME&) {
    } catch (const std::exception&) {
        trace("Fin sur exception!!!!");
        end_on_error();
    }
    return 0;
}
