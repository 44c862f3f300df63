#include "session/utilitaires_orvel_server.hpp"

#include <span>
#include <string>

#include "containers/predefined.hpp"
#include "context/contexte_global.hpp"
#include "context/current_zentoria_version.hpp"
#include "context/donnees_environnement.hpp"
#include "environment/log_file_management.hpp"
#include "context/services_fichiers.hpp"
#include "context/version_number_management.hpp"
#include "environment/interface_environnement.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/dolv_parser.hpp"
#include "protocol/dolv_redaction.hpp"
#include "session/login_room.hpp"
#include "session/utilitaires_session_manager.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace utilitaires_orvel_server {

namespace {

using interface_environnement::send_to_client;

using glst_dolv_instructions::dolv_instruction;
using glst_dolv_instructions::dolv_program;
using interface_environnement::communication_side;
using utilitaires_traces::categorie_de_traces;
using prog = glst_dolv_instructions::internal_glst_dolv_instruction;
using chv = glst_chaine_variables::internal_glst_chv;
using msg = framework_err_msg::internal_msg_erreur;

constexpr categorie_de_traces category = categorie_de_traces::U_UTILITAIRES_ORVEL_SERVER;

void trace(std::string_view line) {
    utilitaires_traces::affiche_trace(category, line);
}
void trace_error(std::string_view line) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, line);
}

struct unit_state {
    std::int32_t login_time_limit_ms = default_login_time_limit_ms;
    std::int32_t max_children = default_max_children;
    // A stored value of the users file's form that no password matches in
    // practice: an unknown user's candidate is checked against it.
    gestion_utilisateurs::users dummy{};
    bool dummy_made = false;
    // Where the login is reported (set_login_report).
    std::int32_t login_report = -1;
    // The login's frame has been reported (report_login).
    bool sc_reported = false;
    // When the connection was accepted (set_accepted_at); negative: unset.
    std::int64_t accepted_at = -1;
    // Why the installation was refused at the start.
    std::string refusal;
    // Why a sequence of the login could not be written.
    std::string temporary_data_refusal;
};
unit_state state;

// The longest text of one MO(1, text) on the wire: "MO(1,", its length
// (three digits), ":", the text and ")" within the 350 characters of a
// message.
constexpr std::size_t longest_log_line = glst_dolv_instructions::max_wire_text - 10;

std::int32_t editor_socket() {
    return interface_environnement::get_canal_low_level_desc(
        interface_environnement::get_client_input_c());
}

// What did not come from the editor in time: the connection is taken as
// lost.
[[noreturn]] void too_late(std::string_view what) {
    trace_error(std::string("OPEN_ORVEL_SESSION : no ").append(what).append(
        " from the editor in time, the connection is closed"));
    throw interface_os::OS_SOCKET_ERROR();
}

// A received sequence is parsed through a file of the temporary-data
// directory; the file layer's failures out of the reading are that file's
// (the parser traced which and why, and left the system's error number):
// no login can be read, and the editor is to be told so.
[[noreturn]] void refuse_temporary_data(std::string_view what) {
    const int error = zt_encapsulation::ZT_encapsulation_errno();
    state.temporary_data_refusal = zt_strings::to_string(services_fichiers::get_repertoire_tmp_file());
    if (error > 0)
        state.temporary_data_refusal.append(" (")
            .append(zt_encapsulation::ZT_encapsulation_error_text(error))
            .append(")");
    trace_error(std::string("OPEN_ORVEL_SESSION : the ")
                    .append(what)
                    .append(" cannot be written into the temporary-data directory ")
                    .append(state.temporary_data_refusal)
                    .append(", the login is refused"));
    throw CANNOT_WRITE_TEMPORARY_DATA();
}

// What parse() answers, a sequence of the login parsed through the
// temporary-data directory: a file it cannot be written into refuses the
// login in words.
template <typename Parse>
dolv_program through_temporary_data(std::string_view what, Parse parse) {
    try {
        return parse();
    } catch (const predefined::NAME_ERROR&) {
        refuse_temporary_data(what);
    } catch (const predefined::USE_ERROR&) {
        refuse_temporary_data(what);
    } catch (const predefined::DEVICE_ERROR&) {
        refuse_temporary_data(what);
    }
}

// The next sequence from the editor, within the login time limit: a
// connection that stays silent is taken as lost.
dolv_program read_login_sequence(std::string_view what) {
    if (interface_os::wait_readable(editor_socket(), -1, state.login_time_limit_ms) == 0) too_late(what);
    return through_temporary_data(what, [] {
        return interface_environnement::get_dolv_sequence(communication_side::CLIENT);
    });
}

// The editor's FC(), which ends its connection.
bool is_end_of_connection(std::string_view frame) {
    dolv_instruction fc = dolv_constructor::make_end_connection();
    const bool same = frame == glst_dolv_instructions::dolv_instruction_to_string_str(fc);
    glst_dolv_instructions::destroy_dolv_instruction(fc);
    return same;
}

// A login refused as an opening that is not one SC.
[[noreturn]] void not_a_login() {
    trace_error("OPEN_ORVEL_SESSION : Internal error, Orvel n'a pas envoye ce qu'il faut!");
    throw UTILITAIRES_ORVEL_SERVER_ERROR();
}

// The listening process learns how far the login has come (the bytes of
// set_login_report); the report ends with the login.
void report_login(char stage) {
    if (state.login_report < 0 || (stage == login_room::sc_in && state.sc_reported)) return;
    (void)zt_encapsulation::ZT_encapsulation_write_all(state.login_report, &stage, 1);
    if (stage == login_room::sc_in) {
        state.sc_reported = true;
        return;
    }
    (void)zt_encapsulation::ZT_encapsulation_close_quiet(state.login_report);
    state.login_report = -1;
}

// The editor's login, its first frame, read whole within the login time
// limit counted from the connection's accept, whatever comes: a silent
// editor, one that trickles its frame and one that sends a frame that is
// not its login all end there.  A frame longer than a message is refused
// in the warning every such frame gets, and then as an opening that is no
// SC, as any other frame is but the editor's FC() (the end of its
// connection): the login is never looked for past a refused frame.
std::string read_login_frame() {
    const std::int64_t from =
        state.accepted_at >= 0 ? state.accepted_at : zt_encapsulation::ZT_encapsulation_elapsed_ms();
    const std::int64_t until = from + state.login_time_limit_ms;
    const std::int64_t left = until - zt_encapsulation::ZT_encapsulation_elapsed_ms();
    if (left <= 0 ||
        interface_os::wait_readable(editor_socket(), -1, static_cast<std::int32_t>(left)) == 0)
        too_late("login");
    // The listening process may close a connection whose login frame has
    // not come whole, for a newcomer, and looks into its socket for that
    // frame before it does: the frame is reported here while it is still
    // whole in the socket, before any of it is taken, so that it is never
    // out of the socket unreported (the listening process looks into the
    // socket first, then reads the report).
    const std::int64_t still = until - zt_encapsulation::ZT_encapsulation_elapsed_ms();
    switch (interface_os::wait_whole_frame(editor_socket(), glst_dolv_instructions::max_wire_text,
                                           static_cast<std::int32_t>(std::max<std::int64_t>(0, still)))) {
        case interface_os::frame_arrival::TIMED_OUT:
            too_late("login");
        case interface_os::frame_arrival::WHOLE:
            report_login(login_room::sc_in);
            break;
        case interface_os::frame_arrival::NOT_SO:
            break;  // the read meets it
    }
    std::string frame(static_cast<std::size_t>(glst_dolv_instructions::max_wire_text), '\0');
    std::string head;
    std::int32_t length = 0;
    try {
        length = interface_os::read_socket_frame(editor_socket(), frame, &head, until);
    } catch (const predefined::CONSTRAINT_ERROR&) {
        interface_environnement::tell_long_frame_refused(head);
        not_a_login();
    }
    frame.resize(static_cast<std::size_t>(length));
    if (utilitaires_traces::is_trace_set(category)) trace(dolv_redaction::mask_open_connection(frame));
    if (is_end_of_connection(frame)) throw dolv_parser::ORVEL_END_OF_CONNEXION();
    if (!frame.starts_with("SC(")) not_a_login();
    return frame;
}

// Argument n of the login as text.  Its kind is checked here, so that a
// refusal never writes the command (and so the password) to the trace.
std::string login_text(const dolv_instruction& i, std::int32_t n) {
    if (glst_dolv_instructions::get_nb_arg(i) < n ||
        glst_dolv_args::is_dolv_integer_arg(glst_dolv_instructions::get_nieme_arg(i, n))) {
        trace_error("OPEN_ORVEL_SESSION : Internal error, an argument of SC is not a text");
        throw glst_dolv_args::ILLEGAL_DOLV_ARGUMENT();
    }
    return glst_dolv_instructions::get_nieme_arg_str(i, n);
}

// Finds the user and checks the password; an unknown user's candidate is
// checked against the dummy hash first, so that both refusals cost one
// hash.
gestion_utilisateurs::users check_login(const std::string& name, const std::string& password) {
    try {
        gestion_utilisateurs::users u(gestion_utilisateurs::get_user_by_name(name));
        gestion_utilisateurs::check_password(u, password);
        return u;
    } catch (const gestion_utilisateurs::USER_NOT_REGISTERED&) {
        if (state.dummy_made) {
            try {
                gestion_utilisateurs::check_password(state.dummy, password);
            } catch (const gestion_utilisateurs::BAD_PASSWORD&) {
            }
        }
        throw;
    }
}

// The editor's version is new enough: read as a version number, at least
// the minimal one; a text that is no version is not.
bool version_accepted(std::string_view text) {
    try {
        const version_number_management::version_descriptor v(
            version_number_management::string_to_version_descriptor(text));
        return !(v < version_number_management::string_to_version_descriptor(
                         donnees_environnement::min_orvel_protocol_version));
    } catch (const version_number_management::VERSION_MANAGEMENT_ERROR&) {
        return false;
    } catch (const zt_strings::STRING_TOO_LONG&) {
        return false;
    }
}

std::string version_image() {
    return version_number_management::version_descriptor_to_string(
        current_zentoria_version::zt_framework_version());
}

// Appends MO(1, line) to the program, in pieces when the line is too long
// for one command.
dolv_program add_log_line(dolv_program p, std::string_view line) {
    do {
        const std::string_view piece = line.substr(0, longest_log_line);
        p = prog::ajouter_queue(dolv_constructor::make_send_log_msg_line(piece), p);
        line.remove_prefix(piece.size());
    } while (!line.empty());
    return p;
}

// The temporary-data directory (made when missing) is not one this
// process may write in: why, or nothing.
std::string tmp_directory_refusal() {
    const std::string path(zt_strings::view(services_fichiers::get_repertoire_tmp_file()));
    const std::string what = "cannot write in the temporary-data directory " + path;
    try {
        services_fichiers::create_dir_if_does_not_exist(path);
    } catch (const services_fichiers::CANNOT_CREATE_FILE&) {
        return what + " (it cannot be made)";
    }
    if (zt_encapsulation::ZT_encapsulation_path_kind(path.c_str(), true) !=
        zt_encapsulation::path_kind::DIRECTORY) {
        const int error = zt_encapsulation::ZT_encapsulation_stat_error(path.c_str());
        return what + " (" +
               (error == 0 ? std::string("not a directory")
                           : zt_encapsulation::ZT_encapsulation_error_text(error)) +
               ")";
    }
    if (const int error = zt_encapsulation::ZT_encapsulation_may_write_in(path.c_str()); error != 0)
        return what + " (" + zt_encapsulation::ZT_encapsulation_error_text(error) + ")";
    return {};
}

}  // namespace

// ---- settings -----------------------------------------------------------------------------

void set_login_time_limit_ms(std::int32_t ms) {
    if (ms < 1) throw predefined::CONSTRAINT_ERROR();
    state.login_time_limit_ms = ms;
}
std::int32_t get_login_time_limit_ms() noexcept {
    return state.login_time_limit_ms;
}
void set_max_children(std::int32_t n) {
    if (n < 1) throw predefined::CONSTRAINT_ERROR();
    state.max_children = n;
}
std::int32_t get_max_children() noexcept {
    return state.max_children;
}

void set_login_report(std::int32_t fd) noexcept {
    state.login_report = fd;
}
void set_accepted_at(std::int64_t elapsed_ms) noexcept {
    state.accepted_at = elapsed_ms;
}

void reset_for_tests() {
    state = unit_state{};
}

// ---- start ------------------------------------------------------------------------------------

void init_orvel_server() {
    interface_environnement::init_environnement(
        "Orvel_proxy", interface_environnement::classe_executable::UI_PROXY, false);
    state.refusal = gestion_utilisateurs::users_file_refusal();
    if (state.refusal.empty()) state.refusal = tmp_directory_refusal();
    if (!state.refusal.empty()) throw CANNOT_USE_INSTALLATION();
    // What the processes of a former run left in the temporary-data
    // directory when they were killed (a launch's script among them): the
    // start removes what no living process holds.
    interface_environnement::remove_ended_processes_files();
    // Hashed with the users file's own method and cost, from a value of
    // this process that is never a password and never shown.
    gestion_utilisateurs::users dummy(gestion_utilisateurs::create_user());
    gestion_utilisateurs::put_user_password(dummy,
                                            "unknown user " + interface_os::sget_pid());
    state.dummy = dummy;
    state.dummy_made = true;
}

const std::string& installation_refusal() noexcept {
    return state.refusal;
}

const std::string& temporary_data_refusal() noexcept {
    return state.temporary_data_refusal;
}

// ---- the handshake ----------------------------------------------------------------------------

gestion_utilisateurs::users open_orvel_session() {
    trace("--> OPEN_ORVEL_SESSION");
    // 1-3: the login.
    gestion_utilisateurs::users user{};
    {
        const std::string frame(read_login_frame());
        report_login(login_room::sc_in);
        const std::string_view lines[] = {frame};
        dolv_program opening(through_temporary_data("login", [&lines] {
            return dolv_parser::get_dolv_program(std::span<const std::string_view>(lines));
        }));
        try {
            aff_dolv(opening);
            const dolv_program first = prog::premier_element(opening);
            if (prog::taille_liste(opening) != 1 ||
                glst_dolv_instructions::get_instruction_type(*prog::ptr_contenu(first)) !=
                    glst_dolv_instructions::type_dolv_instruction::OPEN_CONNECTION) {
                trace_error(
                    "OPEN_ORVEL_SESSION : Internal error, Orvel n'a pas envoye ce qu'il faut!");
                throw UTILITAIRES_ORVEL_SERVER_ERROR();
            }
            const dolv_instruction& sc = *prog::ptr_contenu(first);
            const std::string name(login_text(sc, 1));
            const std::string password(login_text(sc, 2));
            user = check_login(name, password);
            report_login(login_room::logged_in);
        } catch (...) {
            glst_dolv_instructions::destroy_dolv_program(opening);
            throw;
        }
        glst_dolv_instructions::destroy_dolv_program(opening);
    }
    // 4: who answers.
    send_to_client(dolv_constructor::make_start_connexion(
        msg::get_message(framework_err_msg::fm_msg_welcome_on_connexion, version_image(),
                         zt_strings::view(contexte_global::get_host_name()),
                         interface_os::get_os_name())));
    // 5: the editor's protocol version.
    {
        dolv_program answer(read_login_sequence("protocol version"));
        try {
            aff_dolv(answer);
            const dolv_program first = prog::premier_element(answer);
            const dolv_instruction& i = *prog::ptr_contenu(first);
            std::string version;
            if (glst_dolv_instructions::get_nb_arg(i) >= 2 &&
                !glst_dolv_args::is_dolv_integer_arg(glst_dolv_instructions::get_nieme_arg(i, 2)))
                version = glst_dolv_instructions::get_nieme_arg_str(i, 2);
            if (!version_accepted(version))
                big_problem("OPEN_ORVEL_SESSION : Internal error, Orvel is too old!",
                            msg::get_message(framework_err_msg::fm_err_orvel_to_old,
                                             version_image()),
                            true);
        } catch (...) {
            glst_dolv_instructions::destroy_dolv_program(answer);
            throw;
        }
        glst_dolv_instructions::destroy_dolv_program(answer);
    }
    // 6-7.
    send_to_client(dolv_constructor::make_start_comunication(2, 2));
    contexte_global::set_connected_user(user);
    // 8: the user's workspace, once the communication is open.
    try {
        services_fichiers::create_directory_path(
            services_fichiers::create_file_link(contexte_global::get_connected_user_name_home()));
    } catch (const services_fichiers::CANNOT_CREATE_FILE&) {
        throw CANNOT_CREATE_WORKSPACE();
    }
    trace("<-- OPEN_ORVEL_SESSION");
    return user;
}

void manage_log_message() {
    trace("--> MANAGE_LOG_MESSAGE");
    if (log_file_management::is_there_a_message_to_display()) {
        trace("on a trouve le fichier de message!");
        chv::liste lines(log_file_management::get_message_to_display());
        dolv_program banner{};
        try {
            banner = add_log_line(banner, "---------- Zentoria Administrator Message ----------");
            for (chv::liste l = chv::premier_element(lines); !chv::el_courant_est_vide(l);
                 l = chv::suivant(l))
                banner = add_log_line(banner, zt_strings::view(*chv::ptr_contenu(l)));
            banner = add_log_line(banner, std::string(52, '-'));
            banner = prog::ajouter_queue(
                dolv_constructor::make_send_warning(
                    msg::get_message(framework_err_msg::fm_msg_there_is_log_msg)),
                banner);
            interface_environnement::send_dolv_sequence(communication_side::CLIENT,
                                                        prog::premier_element(banner));
        } catch (...) {
            // Not shown: the lines go back to the mailbox for the next login.
            log_file_management::send_message_to_user(
                zt_strings::to_vstring(contexte_global::get_connected_user_name()), lines);
            glst_dolv_instructions::destroy_dolv_program(banner);
            chv::erase_lst(lines);
            throw;
        }
        glst_dolv_instructions::destroy_dolv_program(banner);
        chv::erase_lst(lines);
    }
    trace("<-- MANAGE_LOG_MESSAGE");
}

// ---- failures and traces ------------------------------------------------------------------------

void big_problem(std::string_view trace_text, std::string_view message, bool raise_after) {
    trace_error(trace_text);
    send_to_client(dolv_constructor::make_send_warning(message));
    send_to_client(dolv_constructor::make_send_log_msg_line(message));
    if (raise_after) throw UTILITAIRES_ORVEL_SERVER_ERROR();
}

void aff_dolv(const dolv_program& program) {
    utilitaires_session_manager::aff_dolv_under(category, program);
}

}  // namespace utilitaires_orvel_server
