// The session life cycle and the session's menus (see the header).
#include "session/utilitaires_session_manager_session.hpp"

#include <string>

#include "containers/zt_strings.hpp"
#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "environment/current_display.hpp"
#include "environment/interface_environnement.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "qtree/menu_cache.hpp"
#include "qtree/qtree_parser.hpp"
#include "registries/formalism_management.hpp"
#include "registries/gestion_groupes.hpp"
#include "session/utilitaires_session_manager.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/presentation.hpp"
#include "system/zt_encapsulation.hpp"
#include "system/utilitaires_traces.hpp"

namespace utilitaires_session_manager {

namespace {

namespace de = donnees_environnement;
namespace ie = interface_environnement;
namespace gaq = gest_arbre_question;
namespace sf = services_fichiers;
namespace fm = formalism_management;
using glst_dolv_instructions::dolv_instruction;
using glst_dolv_instructions::dolv_program;
using glst_dolv_instructions::type_dolv_instruction;
using ie::communication_side;
using msg = framework_err_msg::internal_msg_erreur;
using prog = glst_dolv_instructions::internal_glst_dolv_instruction;
using sf::categorie_de_fichiers;
using sf::file_link;
using utilitaires_traces::categorie_de_traces;

constexpr categorie_de_traces category = categorie_de_traces::U_UTILITAIRES_SESSION_MANAGER;

void trace(std::string_view line) {
    utilitaires_traces::affiche_trace(category, line);
}
void trace_error(std::string_view line) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, line);
}

std::int64_t temporary_counter = 0;

void send_sequence(dolv_program& p) {
    try {
        ie::send_dolv_sequence(communication_side::CLIENT, prog::premier_element(p));
    } catch (...) {
        glst_dolv_instructions::destroy_dolv_program(p);
        throw;
    }
    glst_dolv_instructions::destroy_dolv_program(p);
}

void send_warning(std::string_view text) {
    ie::send_to_client(dolv_constructor::make_send_warning(text));
}

// Writes the program to a new temporary command file and has it sent, the
// file deleted afterwards; the program is freed.
void send_through(std::string_view name, dolv_program& p) {
    try {
        send_dolv_commands(p, unique_temporary_file(name), true);
    } catch (...) {
        glst_dolv_instructions::destroy_dolv_program(p);
        throw;
    }
    glst_dolv_instructions::destroy_dolv_program(p);
}

file_link model_file(std::string_view name) {
    return sf::recup_nom(categorie_de_fichiers::MODEL_DATA, name);
}

void delete_if_there(const file_link& f) {
    if (interface_os::existe(f)) interface_os::delete_file(f);
}

// The file's lines, split at line ends (a last line without one included).
std::vector<std::string> lines_of(const file_link& f) {
    const std::string text = interface_os::read_whole_file(f);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string first_line(const file_link& f) {
    std::vector<std::string> lines = lines_of(f);
    return lines.empty() ? std::string() : lines.front();
}

// What "ZT_rsession_information" holds: the session name, then the service
// and the question separated by a TAB.
struct reconnection_info {
    std::string session;
    std::string service;
    std::string question;
};

reconnection_info read_reconnection_info() {
    const std::vector<std::string> lines = lines_of(model_file(de::user_remote_exec_info));
    reconnection_info r;
    if (!lines.empty()) r.session = lines[0];
    if (lines.size() > 1) {
        const std::string& l = lines[1];
        const std::size_t tab = l.find('\t');
        r.service = l.substr(0, tab);
        if (tab != std::string::npos) {
            const std::size_t next = l.find('\t', tab + 1);
            r.question = l.substr(tab + 1, next == std::string::npos ? std::string::npos
                                                                      : next - tab - 1);
        }
    }
    return r;
}

// The answer that goes on without its editor makes its lock, then writes
// its information: a reconnection that comes in between waits for the
// information's second line, 2 s at most, as long as the lock stays.
void await_reconnection_info() {
    const file_link info = model_file(de::user_remote_exec_info);
    for (int i = 0; i < 100; ++i) {
        try {
            if (interface_os::existe(info)) {
                const std::vector<std::string> lines = lines_of(info);
                if (lines.size() > 1 && lines[1].find('\t') != std::string::npos) return;
            }
        } catch (...) {
            // Gone or unreadable this time: looked at again.
        }
        if (!sf::is_held_lock_set(de::disconnected_lock_name, false, true)) return;
        zt_encapsulation::ZT_encapsulation_sleep_ms(20);
    }
}

void delete_reconnection_files() {
    delete_if_there(model_file(de::user_remote_exec_info));
    delete_if_there(model_file(de::name_session_log_file));
}

// A one-entry services tree: a ROOT named root and one MENU_ITEM named
// entry, active or not.
gaq::question_tree one_entry_tree(std::string_view root, std::string_view entry, bool active) {
    gaq::question_tree tree = gaq::create_qtree(gaq::create_node(gaq::node_type::ROOT, root));
    gaq::qtree_node item = gaq::create_node(gaq::node_type::MENU_ITEM, entry);
    if (active)
        gaq::initially_activate_question(item);
    else
        gaq::initially_desactivate_question(item);
    gaq::add_fils(tree, item);
    return tree;
}

// Sends the tree's menu commands through the temporary file of that name.
void send_tree_through(const gaq::question_tree& tree, std::string_view name) {
    dolv_program p{};
    gaq::produce_dolv_sequence(tree, p);
    send_through(name, p);
}

// A fallback services menu naming the failure, sent through "pb_menu".
gaq::question_tree fallback_tree(std::string_view entry) {
    gaq::question_tree tree = one_entry_tree(msg::get_message(38), entry, false);
    send_tree_through(tree, "pb_menu");
    return tree;
}
gaq::question_tree fallback_tree(std::int32_t message) {
    return fallback_tree(msg::get_message(message));
}

// The built-in user-management entry.
gaq::qtree_node own_parameters_entry() {
    gaq::qtree_node n = gaq::create_node(
        gaq::node_type::MENU_ITEM, msg::get_message(359, contexte_global::get_connected_user_name()));
    gaq::set_executable_node(n, sf::get_path(sf::recup_nom(categorie_de_fichiers::FRAMEWORK_PROGRAMS,
                                                           "manage_users")));
    gaq::set_parameter_node(n, de::usr_mngr_usr_mode);
    gaq::set_comm_mode_node(n, ie::comm_behaviour_type::COMM_NAMMED_PIPE);
    gaq::set_protocol_safety(n, true);
    gaq::set_int_name_node(n, own_parameters_service);
    gaq::initially_activate_question(n);
    return n;
}

// The services menu's failure: FATAL_PB from a session server, big_problem
// in the front end.
[[noreturn]] void menu_failure(std::string_view trace_text, std::int32_t designation) {
    const std::string text = msg::get_message(17, msg::get_message(designation));
    if (is_tarnhold()) {
        trace_error(trace_text);
        ie::send_to_client(dolv_constructor::make_zentoria_fatal_pb(text));
        throw UTILITAIRES_SESSION_MANAGER_ERROR();
    }
    big_problem(trace_text, text);
}

void refresh_after_answer(session_menus& menus) {
    manage_services_menus(menus, false);
}

// ---- the opening ---------------------------------------------------------------------------

// REFUSED: the session is refused in the words of refusal_shown (its name
// cannot name its directory, or another connection serves it, or its lock
// cannot be made), which its fallback menu shows.
enum class opening_failure : std::uint8_t { NONE, NOT_REGISTERED, NO_FORMALISM_FILE, REFUSED };

// How long an opening waits for the connection that served the session to
// let it go (an editor that has just left softly lets it go once its
// answer's lock and information are written; one that has just ended its
// connection, once its process has ended the session), on a loaded machine
// too.
constexpr std::int64_t served_wait_ms = 3000;
constexpr std::int32_t served_poll_ms = 50;

// The session, named and of a known formalism, is served by this process
// from now on: answers true once it holds the session's lock.  It answers
// false when another living process serves it (its connection still
// there), the refusal left empty; or when the session's guards cannot be
// made or looked at (something that is no lock stands at the name of the
// served session's lock or of the disconnected answer's, or the lock
// cannot be made), the refusal then naming the path and what stands
// there, for a person to remove.  The lock of a process that died is taken
// back.
bool serve_session(std::string& refusal) {
    const std::int64_t start = zt_encapsulation::ZT_encapsulation_elapsed_ms();
    for (;;) {
        std::string path = "in the session's directory";
        try {
            // The session's directory, where the lock lies, is made with
            // the path of one of its files.
            (void)model_file(de::user_remote_exec_info);
            for (const zt_strings::vstring* lock :
                 {&de::served_session_lock_name, &de::disconnected_lock_name}) {
                path = sf::get_path(sf::get_lock_name(*lock, false, true));
                if (std::string why = sf::held_lock_fault(*lock, false, true); !why.empty()) {
                    refusal = path + ", which " + why;
                    return false;
                }
            }
            path = sf::get_path(sf::get_lock_name(de::served_session_lock_name, false, true));
            if (sf::take_held_lock(de::served_session_lock_name, false, true)) return true;
        } catch (const zt_error::error& e) {
            refusal = path + ", which cannot be made (" + e.what() + ")";
            return false;
        }
        if (zt_encapsulation::ZT_encapsulation_elapsed_ms() - start >= served_wait_ms) return false;
        zt_encapsulation::ZT_encapsulation_sleep_ms(served_poll_ms);
    }
}

// The words of a session refused (its name refused, another connection
// serves it, or its lock cannot be made), as its fallback menu shows them.
std::string refusal_shown;

// The session's lock let go at the end of its run, whatever way it ends.
struct served_session {
    served_session() = default;
    served_session(const served_session&) = delete;
    served_session& operator=(const served_session&) = delete;
    ~served_session() { sf::let_held_lock_go(de::served_session_lock_name, false, true); }
};

// The name may name the session's directory.
bool usable_session_name(std::string_view name) {
    if (name.empty()) return false;
    try {
        sf::check_path_component("GET_SESSION_INFORMATION", "session name", name);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The room kept, in a path of the session's directory, for the names of
// the files the session and its tools keep in its "ZT_MNGR" (the longest
// of the session's own, "ZT_rsession_information", has 23 characters).
constexpr std::size_t session_file_name_room = 64;
// The longest file name the file systems take.
constexpr std::size_t longest_file_name = 255;

// The session directory (home, formalism, name) and the files in its
// "ZT_MNGR" have room in a path for this name: a longer one could name no
// file of the session.
bool session_name_fits(std::string_view name, std::string_view formalism) {
    const std::size_t directory = contexte_global::get_connected_user_name_home().size() + 1 +
                                  formalism.size() + 1 + name.size() + 9;
    return name.size() <= longest_file_name &&
           directory + session_file_name_room <= static_cast<std::size_t>(zt_strings::vstring_size);
}

// The name as a message shows it: a long one cut, its end marked, control
// characters (a NUL among them) shown as "?".
std::string shown_name(std::string_view name) {
    constexpr std::size_t shown = 40;
    std::string s = name.size() <= shown ? std::string(name) : std::string(name.substr(0, shown)) + "...";
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return s;
}

opening_failure get_session_information() {
    trace("--> GET_SESSION_INFORMATION");
    // A mono-session front end serves one session after the other: nothing
    // of the former one, its formalism refused say, reaches this one.
    contexte_global::start_new_session();
    opening_failure failure = opening_failure::NONE;
    std::string session_name;
    {
        dolv_program p(ie::get_dolv_sequence(communication_side::CLIENT));
        try {
            aff_dolv(p);
            const dolv_instruction& i = *prog::ptr_contenu(prog::premier_element(p));
            session_name = glst_dolv_instructions::get_nieme_arg_str(i, 1);
            const std::string date = glst_dolv_instructions::get_nieme_arg_str(i, 2);
            const std::string formalism = glst_dolv_instructions::get_nieme_arg_str(i, 3);
            if (!usable_session_name(session_name)) {
                trace_error("GET_SESSION_INFORMATION : the session name cannot name a directory, "
                            "the session is refused");
                contexte_global::set_session_name("");
                contexte_global::set_formalism_no_good();
                // Its directory cannot be made: the user reads so and why,
                // the name in quotes so that an empty one shows, and the
                // menu says it again.
                std::string quoted(shown_name(session_name));
                quoted.insert(quoted.begin(), '"');
                quoted.push_back('"');
                refusal_shown = msg::get_message(framework_err_msg::fm_pb_create_workspace, quoted,
                                                 "the session name is refused: it cannot name a directory");
                current_display::put_error(refusal_shown, false, false);
                failure = opening_failure::REFUSED;
            } else if (!session_name_fits(session_name, formalism)) {
                // Its directory could not be made: the user is told so,
                // and the session goes on as for a name refused above.
                trace_error("GET_SESSION_INFORMATION : the session name of " +
                            std::to_string(session_name.size()) +
                            " characters is too long for the session's files, the session is "
                            "refused");
                contexte_global::set_session_name("");
                contexte_global::set_formalism_no_good();
                refusal_shown = msg::get_message(
                    framework_err_msg::fm_pb_create_workspace, shown_name(session_name),
                    "the session name is refused: it is too long for the session's files");
                current_display::put_error(refusal_shown, false, false);
                failure = opening_failure::REFUSED;
            } else {
                contexte_global::set_session_name(session_name);
                contexte_global::set_model_date(date);
                try {
                    contexte_global::set_session_formalism(fm::get_formalism(formalism));
                    trace("Le nom et le formalisme de la session sont positionnes");
                    if (std::string refusal; !serve_session(refusal)) {
                        // Another connection serves it, or no lock can say
                        // whether one does: this one gets the fallback
                        // menus and touches none of its files.
                        if (refusal.empty()) {
                            trace_error("GET_SESSION_INFORMATION : the session " + session_name +
                                        " is served by another connection, the session is refused");
                            refusal_shown = msg::get_message(framework_err_msg::fm_err_only_one_session,
                                                             shown_name(session_name));
                        } else {
                            trace_error("GET_SESSION_INFORMATION : the lock " + refusal +
                                        ": the session " + session_name +
                                        " is refused, and the lock left as it is");
                            refusal_shown =
                                msg::get_message(framework_err_msg::fm_pb_create_workspace, refusal + ",");
                        }
                        contexte_global::set_session_name("");
                        contexte_global::set_formalism_no_good();
                        current_display::put_error(refusal_shown, false, false);
                        failure = opening_failure::REFUSED;
                    }
                } catch (const fm::FORMALISM_NOT_REGISTERED&) {
                    trace_error("Unknown formalism!");
                    contexte_global::set_formalism_no_good();
                    current_display::put_error(
                        msg::get_message(framework_err_msg::fm_err_formalism_unknown), false, false);
                    failure = opening_failure::NOT_REGISTERED;
                } catch (const fm::NO_FORMALISM_FILE&) {
                    contexte_global::set_formalism_no_good();
                    failure = opening_failure::NO_FORMALISM_FILE;
                }
            }
        } catch (...) {
            glst_dolv_instructions::destroy_dolv_program(p);
            throw;
        }
        glst_dolv_instructions::destroy_dolv_program(p);
    }
    // 3.
    ie::send_to_client(is_tarnhold() ? dolv_constructor::make_zentoria_ack_session(session_name)
                           : dolv_constructor::make_begin_session(session_name));
    // 4.
    {
        dolv_program tables{};
        glst_dolv_instructions::append_instruction(tables, dolv_constructor::make_domain_table());
        glst_dolv_instructions::append_instruction(tables, dolv_constructor::make_end_domain_table());
        glst_dolv_instructions::append_instruction(tables, dolv_constructor::make_interlocutor_table());
        glst_dolv_instructions::append_instruction(
            tables, dolv_constructor::make_one_interlocutor("Zentoria environment", authorship_line(), true));
        glst_dolv_instructions::append_instruction(tables,
                                                   dolv_constructor::make_end_interlocutor_table());
        send_sequence(tables);
        trace("\"Table des interlocuteurs\" transmise.");
    }
    // 5.
    std::int32_t refused = 0;
    for (;;) {
        try {
            dolv_program answer(ie::get_dolv_sequence(communication_side::CLIENT));
            aff_dolv(answer);
            glst_dolv_instructions::destroy_dolv_program(answer);
            break;
        } catch (const ie::BAD_MULTIPLE_SESSIONS&) {
            ++refused;
        }
    }
    for (std::int32_t k = 0; k < 2 * refused; ++k) {
        zt_strings::vstring dropped;
        ie::get_dolv_message(communication_side::CLIENT, dropped, true);
    }
    trace("<-- GET_SESSION_INFORMATION");
    return failure;
}

// ---- the starts ------------------------------------------------------------------------------

void acquire_services_menu(session_menus& menus) {
    try {
        const fm::formalism f = contexte_global::get_session_formalism();
        acquire_question_tree(fm::get_formalism_ref_file(f), menus.services_tree,
                              zt_strings::view(fm::get_formalism_id(f)));
    } catch (const UTILITAIRES_SESSION_MANAGER_ERROR&) {
        throw;
    } catch (const std::exception& e) {
        if (is_tarnhold())
            menu_failure(std::string("Problems while reading the Service menu description, exception is ")
                             .append(e.what()),
                         19);
        menu_failure("Problems while reading the Service menu description", 19);
    }
}

// C: a new start.
void new_start(session_menus& menus) {
    manage_administration_menu(menus);
    if (sf::is_lock_set(de::i_am_finished_lock_name, false, true))
        sf::unset_lock(de::i_am_finished_lock_name, false, true);
    acquire_services_menu(menus);
}

// A: an answer was still running when the editor went.  Answers whether
// the session goes on with the waiting menu (A.3).
bool answer_still_running(session_menus& menus) {
    const std::string stored_date = first_line(model_file(de::model_date));
    if (stored_date != contexte_global::get_model_date()) {
        delete_reconnection_files();
        send_warning(msg::get_message(337, ""));
        manage_administration_menu(menus);
        acquire_services_menu(menus);
        return false;
    }
    await_reconnection_info();
    const reconnection_info info = read_reconnection_info();
    current_display::put_warning(msg::get_message(64, info.session, info.question), false);
    manage_administration_menu(menus);
    menus.services_tree = one_entry_tree(msg::get_message(38), msg::get_message(70, info.question), false);
    send_tree_through(menus.services_tree, "rs_menu");
    return true;
}

// B: the answer ended while the editor was away.
void answer_ended_while_away(session_menus& menus) {
    const reconnection_info info = read_reconnection_info();
    const std::string stored_date = first_line(model_file(de::model_date));
    if (stored_date != contexte_global::get_model_date()) {
        delete_reconnection_files();
        send_warning(msg::get_message(335, info.question));
        new_start(menus);
        return;
    }
    try {
        send_warning(msg::get_message(65, info.question, info.session));
        {
            gaq::question_tree tree = one_entry_tree(
                zt_strings::view(fm::get_formalism_id(contexte_global::get_session_formalism())),
                info.question, true);
            gaq::qtree_node other = gaq::create_node(gaq::node_type::MENU_ITEM, msg::get_message(334));
            gaq::initially_activate_question(other);
            gaq::add_fils(tree, other);
            dolv_program p{};
            gaq::produce_dolv_sequence(tree, p);
            gaq::dessaloc_qtree(tree);
            if (prog::est_vide(p))
                big_problem("ONE_SESSION: remote session standalone menu is empty. his should NEVER happend",
                            msg::get_message(5));
            glst_dolv_instructions::append_instruction(p, dolv_constructor::make_end_menu_transmission(true));
            send_through("remote_menu", p);
        }
        // 3.
        std::string chosen;
        {
            dolv_program choice(ie::get_dolv_sequence(communication_side::CLIENT));
            try {
                aff_dolv(choice);
                dolv_program c = prog::premier_element(choice);
                if (prog::el_courant_est_vide(c) ||
                    glst_dolv_instructions::get_instruction_type(*prog::ptr_contenu(c)) !=
                        type_dolv_instruction::BEGIN_TRANSMISSION_QUESTION)
                    big_problem("ONE_SESSION : Orvel ne commence pas sa reponse avec un DT.",
                                msg::get_message(4));
                c = prog::suivant(c);
                if (prog::el_courant_est_vide(c) ||
                    glst_dolv_instructions::get_instruction_type(*prog::ptr_contenu(c)) !=
                        type_dolv_instruction::ASK_FOR_SERVICE)
                    big_problem("ONE_SESSION : Orvel n'envoie pas de PQ apres un DT.", msg::get_message(4));
                const glst_dolv_args::dolv_arg a =
                    glst_dolv_instructions::get_nieme_arg(*prog::ptr_contenu(c), 2);
                if (!a.is_integer) chosen = a.text_value;
            } catch (...) {
                glst_dolv_instructions::destroy_dolv_program(choice);
                throw;
            }
            glst_dolv_instructions::destroy_dolv_program(choice);
        }
        const file_link messages = model_file(de::name_session_log_file);
        if (chosen == info.question && !interface_os::existe(messages)) {
            // Its results could not be kept (the disk was full): the
            // answer's end says so.
            dolv_program p{};
            glst_dolv_instructions::append_instruction(p, dolv_constructor::make_debut_reponse());
            glst_dolv_instructions::append_instruction(
                p, dolv_constructor::make_reponse_question(info.service, info.question));
            glst_dolv_instructions::append_instruction(
                p, dolv_constructor::make_etat_question(
                       info.service, info.question, 6,
                       msg::get_message(framework_err_msg::fm_err_pb_device_full)));
            glst_dolv_instructions::append_instruction(p, dolv_constructor::make_fin_reponse(1));
            send_through("remote_menu", p);
        } else if (chosen == info.question) {
            // 4.
            if (is_tarnhold())
                ie::send_to_client(dolv_constructor::make_send_dolv_file(sf::get_path(messages), true));
            else
                send_dolv_file_to_client(messages, true);
        } else {
            // 5.
            const std::string entry = msg::get_message(334);
            dolv_program p{};
            glst_dolv_instructions::append_instruction(p, dolv_constructor::make_debut_reponse());
            glst_dolv_instructions::append_instruction(
                p, dolv_constructor::make_reponse_question(info.service, entry));
            glst_dolv_instructions::append_instruction(
                p, dolv_constructor::make_etat_question(info.service, entry, 3,
                                                        msg::get_message(333, info.question)));
            glst_dolv_instructions::append_instruction(p, dolv_constructor::make_fin_reponse(1));
            send_through("remote_menu", p);
            delete_if_there(messages);
        }
        // 6.
        delete_if_there(model_file(de::user_remote_exec_info));
        ie::send_to_client(dolv_constructor::make_suppress_main_question(info.service));
    } catch (const ie::MODEL_CHANGE&) {
        // 7.
        contexte_global::set_model_date("");
        delete_reconnection_files();
        ie::send_to_client(dolv_constructor::make_suppress_main_question(info.service));
    }
    new_start(menus);
}

void question_loop(session_menus& menus) {
    manage_services_menus(menus, true);
    set_refresh_menus(&refresh_after_answer);
    while (answer_one_question(menus) == turn_end::NEXT_TURN) {
    }
}

void free_menus(session_menus& menus) {
    gaq::dessaloc_qtree(menus.services_tree);
    gaq::dessaloc_qtree(menus.admin_tree);
    gest_table_des_services::destroy_table_service(menus.services_table);
    gest_table_des_services::destroy_table_service(menus.admin_table);
}

// The disconnected answer's process died before the answer's end (killed,
// or the machine stopped): its lock was taken back.  What it stored is
// given as a finished answer's results, closed as cut short (state 6,
// catalogue message 50), so that the editor gets the end of that answer.
// Without its information there is nothing to give: a new start.
void close_answer_cut_short() {
    trace_error("ONE_SESSION : the answer that went on without its editor was cut short, its "
                "stored results are closed as such");
    const reconnection_info info = read_reconnection_info();
    if (info.service.empty() || info.question.empty()) {
        delete_reconnection_files();
        return;
    }
    const file_link messages = model_file(de::name_session_log_file);
    const std::string stored = interface_os::existe(messages) ? interface_os::read_whole_file(messages)
                                                              : std::string();
    dolv_program p{};
    if (stored.empty()) {
        // Cut short before anything was stored: its start, as tracked.
        glst_dolv_instructions::append_instruction(p, dolv_constructor::make_debut_reponse());
        glst_dolv_instructions::append_instruction(
            p, dolv_constructor::make_reponse_question(info.service, info.question));
    }
    glst_dolv_instructions::append_instruction(
        p, dolv_constructor::make_etat_question(info.service, info.question, 6, msg::get_message(50)));
    glst_dolv_instructions::append_instruction(p, dolv_constructor::make_fin_reponse(1));
    // A line cut by the kill is ended, so that the closing stands alone.
    std::string text = !stored.empty() && stored.back() != '\n' ? "\n" : "";
    for (dolv_program c = prog::premier_element(p); !prog::el_courant_est_vide(c); c = prog::suivant(c))
        text.append(glst_dolv_instructions::dolv_instruction_to_string_str(*prog::ptr_contenu(c)))
            .append("\n");
    glst_dolv_instructions::destroy_dolv_program(p);
    text.pop_back();
    try {
        const int f = presentation::open(messages, true, true);
        try {
            presentation::ecrire(f, text, true);
        } catch (...) {
            presentation::close(f);
            throw;
        }
        presentation::close(f);
    } catch (const zt_error::error&) {
        // Not even that can be stored (a full disk): nothing is offered.
        trace_error("ONE_SESSION : the stored results of the answer cut short cannot be closed, "
                    "they are deleted");
        delete_reconnection_files();
    }
}

// Information of a disconnected answer without its question (its writing
// failed, or was cut short) offers nothing to give: it is given up.
void give_up_incomplete_information() {
    const file_link information = model_file(de::user_remote_exec_info);
    if (!interface_os::existe(information)) return;
    const reconnection_info info = read_reconnection_info();
    if (info.service.empty() || info.question.empty()) {
        trace_error("ONE_SESSION : the information of the disconnected answer is incomplete, it is "
                    "given up");
        delete_reconnection_files();
    }
}

void run_session(session_menus& menus) {
    opening_failure failure = opening_failure::NONE;
    try {
        // What killed processes left in the temporary-data directory goes
        // at each opening, not only at the front end's next start.
        ie::remove_ended_processes_files();
        failure = get_session_information();
        if (failure == opening_failure::NOT_REGISTERED) throw fm::FORMALISM_NOT_REGISTERED();
        if (failure == opening_failure::NO_FORMALISM_FILE) throw fm::NO_FORMALISM_FILE();
        if (failure == opening_failure::REFUSED) {
            manage_administration_menu(menus);
            menus.services_tree = fallback_tree(refusal_shown);
            question_loop(menus);
            return;
        }
        bool taken_back = false;
        if (sf::is_held_lock_set(de::disconnected_lock_name, false, true, &taken_back)) {
            answer_still_running(menus);
        } else {
            if (taken_back) {
                try {
                    close_answer_cut_short();
                } catch (const zt_error::error&) {
                    delete_reconnection_files();
                }
            }
            give_up_incomplete_information();
            if (interface_os::existe(model_file(de::user_remote_exec_info)))
                answer_ended_while_away(menus);
            else
                new_start(menus);
        }
    } catch (const fm::FORMALISM_NOT_REGISTERED&) {
        manage_administration_menu(menus);
        menus.services_tree = fallback_tree(69);
    } catch (const fm::NO_FORMALISM_FILE&) {
        manage_administration_menu(menus);
        menus.services_tree = fallback_tree(335);
    }
    question_loop(menus);
}

}  // namespace

// ---- settings -------------------------------------------------------------------------------

std::string authorship_line() {
    try {
        const file_link f = sf::recup_nom(categorie_de_fichiers::FRAMEWORK_GLOBAL_ADMIN,
                                          authorship_file_name);
        if (interface_os::existe(f)) {
            std::string line = first_line(f);
            if (!line.empty() && line.size() <= 300) return line;
        }
    } catch (const std::exception&) {
    }
    return std::string(default_authorship);
}

file_link unique_temporary_file(std::string_view name) {
    std::string suffix(1, '.');
    suffix.append(std::to_string(++temporary_counter));
    return sf::recup_nom(categorie_de_fichiers::TMP_DATA, name) & suffix;
}

// ---- menus ----------------------------------------------------------------------------------

void acquire_question_tree(const file_link& reference_file, gaq::question_tree& tree,
                           std::string_view menu_name) {
    trace(std::string("--> ACQUIRE_QUESTION_TREE (").append(sf::get_path(reference_file))
              .append(", ").append(menu_name).append(")"));
    const std::string admin_name = msg::get_message(58);
    const bool administration = menu_name == admin_name;
    const std::string key =
        administration ? admin_name
                       : std::string(zt_strings::view(fm::get_formalism_id(contexte_global::get_session_formalism())));
    try {
        menu_cache::load_from_cache(key, tree, is_tarnhold());
        set_dolv_cache_exists(true);
        trace("Cache fit!!!");
        return;
    } catch (const menu_cache::NO_CACHE_FOR_THIS_MENU&) {
        trace("Cache misfit!!!");
    }
    gaq::question_tree read{};
    std::int32_t entry = 0;
    try {
        qtree_parser::get_qtree(reference_file,
                                zt_strings::to_vstring(contexte_global::get_connected_user_name()), read);
    } catch (const qtree_parser::QTREE_FILE_PROBLEM&) {
        trace_error(std::string("ACQUIRE_QUESTION_TREE : Probleme de fichier dans le menu ").append(menu_name));
        entry = 56;
    } catch (const qtree_parser::QTREE_SYNTAXIC_ERROR&) {
        trace_error(std::string("ACQUIRE_QUESTION_TREE : erreurs syntaxiques dans le menu ").append(menu_name));
        current_display::put_error(msg::get_message(36, menu_name), false, false);
        entry = 40;
    } catch (const qtree_parser::QTREE_SEMANTIC_ERROR&) {
        trace_error(std::string("ACQUIRE_QUESTION_TREE : erreurs semantiques dans le menu ").append(menu_name));
        current_display::put_error(msg::get_message(35, menu_name), false, false);
        entry = 39;
    }
    if (entry != 0) {
        gaq::dessaloc_qtree(read);
        tree = fallback_tree(entry);
        trace("<-- ACQUIRE_QUESTION_TREE");
        return;
    }
    tree = read;
    if (!administration) gaq::add_premier_fils(tree, own_parameters_entry());
    menu_cache::save_to_cache(key, tree);
    dolv_program p{};
    gaq::produce_dolv_sequence(tree, p);
    // A directory at the command cache's name cannot be written over: the
    // menu goes out through a temporary file, the menu left uncached.
    const file_link commands = menu_cache::compute_cache_file_link(
        menu_name, menu_cache::type_cache::DOLV, "",
        de::zt_available_architectures::NO_ARCHITECTURE_RELATED);
    zt_encapsulation::file_status at_name;
    const bool cacheable = zt_encapsulation::ZT_encapsulation_file_status(
                               sf::get_path(commands).c_str(), false, at_name) != 0 ||
                           at_name.kind != zt_encapsulation::path_kind::DIRECTORY;
    try {
        if (cacheable)
            send_dolv_commands_to_cache(p, commands);
        else
            send_dolv_commands(p, unique_temporary_file(menu_name), true);
    } catch (...) {
        glst_dolv_instructions::destroy_dolv_program(p);
        throw;
    }
    glst_dolv_instructions::destroy_dolv_program(p);
    trace("<-- ACQUIRE_QUESTION_TREE");
}

void manage_administration_menu(session_menus& menus) {
    try {
        gestion_groupes::check_user_name(zt_strings::view(de::admin_group_name),
                                         contexte_global::get_connected_user_name());
    } catch (const gestion_groupes::NOT_IN_GROUP&) {
        return;
    }
    try {
        acquire_question_tree(sf::recup_nom(categorie_de_fichiers::FRAMEWORK_GLOBAL_ADMIN,
                                            de::admin_ref_file_name),
                              menus.admin_tree, msg::get_message(58));
        menus.admin_menu_exists = true;
    } catch (const UTILITAIRES_SESSION_MANAGER_ERROR&) {
        throw;
    } catch (const std::exception&) {
        menu_failure("Problems while reading the Administration menu description", 18);
    }
}

void work_on_one_set(gaq::question_tree& tree, gest_table_des_services::table_service& table,
                     zt_strings::vstring& name, bool first) {
    name = gaq::get_qtree_name(tree);
    if (first) gaq::produce_service_table(tree, table);
    dolv_program states{};
    gaq::evaluate_qtree(tree, true, states, first);
    if (prog::est_vide(states)) return;
    send_through(zt_strings::view(name), states);
}

void manage_services_menus(session_menus& menus, bool first) {
    if (!gaq::is_question_tree_empty(menus.admin_tree))
        work_on_one_set(menus.admin_tree, menus.admin_table, menus.admin_name, first);
    work_on_one_set(menus.services_tree, menus.services_table, menus.services_name, first);
    if (first) ie::send_to_client(dolv_constructor::make_end_menu_transmission(true));
}

// ---- one session ------------------------------------------------------------------------------

void one_session() {
    const served_session served;
    session_menus menus;
    try {
        run_session(menus);
    } catch (const ie::END_SESSION&) {
        accounting_management::record_tool_run(menus.record);
    } catch (const ie::BAD_MULTIPLE_SESSIONS&) {
    } catch (...) {
        accounting_management::record_tool_run(menus.record);
        free_menus(menus);
        throw;
    }
    free_menus(menus);
}

}  // namespace utilitaires_session_manager
