// Running a tool for the session and relaying what it sends.
//
// Named-pipe mode: the tool and the session exchange frames as they come;
// the editor's messages go to the tool (a cancellation "TQ..." becomes
// "IT()"), the tool's go through traite_message_serveur.  The end of the
// tool's pipe before its END_TOOL (a tool that died) ends the run as a
// problem with warning 31.
//
// Standard-output mode: the tool's output is appended to a result file;
// the session watches the editor for the end of the session and waits for
// the exec-finished lock, which the tool makes once it has flushed its
// END_TOOL.  The session is the reaper of the tools it starts in the
// background, so a tool that ends without its END_TOOL, before its lock or
// after it (killed while its results are relayed), is seen at once: its
// output is read as far as it goes and the run ends as a problem with
// warning 31, as on pipes.  A live tool is never timed out; one that has
// made its lock and then stays silent through every end-of-file wait ends
// the run with warning 75.
//
// A message over 350 characters is dropped whole (a trace), the reading
// goes on, and the run ends as a problem whatever END_TOOL says.  Every way
// out releases the channels the run registered.
#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/zt_strings.hpp"
#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "environment/current_display.hpp"
#include "environment/interface_environnement.hpp"
#include "environment/interface_environnement_launch.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/dolv_parser.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "registries/formalism_management.hpp"
#include "session/utilitaires_session_manager.hpp"
#include "session/utilitaires_session_manager_answer.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/presentation.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace utilitaires_session_manager {

namespace {

namespace de = donnees_environnement;
namespace ie = interface_environnement;
namespace gaq = gest_arbre_question;
using glst_dolv_instructions::dolv_instruction;
using glst_dolv_instructions::dolv_program;
using glst_dolv_instructions::type_dolv_instruction;
using ie::comm_behaviour_type;
using ie::communication_side;
using msg = framework_err_msg::internal_msg_erreur;
using prog = glst_dolv_instructions::internal_glst_dolv_instruction;
using services_fichiers::categorie_de_fichiers;
using services_fichiers::file_link;
using utilitaires_traces::categorie_de_traces;

using interface_environnement::send_to_client;
using answer_detail::trace;

constexpr auto& cat = zt_strings::joined;

tool_run_settings settings;
clock_us test_clock = nullptr;

std::int64_t now_us() {
    return test_clock != nullptr ? test_clock()
                                 : zt_encapsulation::ZT_encapsulation_elapsed_ms() * 1000;
}

bool traced() {
    return utilitaires_traces::is_trace_set(categorie_de_traces::U_UTILITAIRES_SESSION_MANAGER);
}
void trace_error(std::string_view line) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, line);
}
[[noreturn]] void fail(std::string_view text) {
    trace_error(text);
    throw UTILITAIRES_SESSION_MANAGER_ERROR();
}

void send_state(std::int32_t state, std::string_view text) {
    send_to_client(dolv_constructor::make_etat_question(contexte_global::get_current_service(),
                                                        contexte_global::get_current_question(),
                                                        state, text));
}

std::string message(std::int32_t n) {
    return msg::get_message(n);
}

file_link session_directory() {
    const formalism_management::formalism f = contexte_global::get_session_formalism();
    return services_fichiers::recup_nom(
        categorie_de_fichiers::MODEL_DATA_EXEC_DIR, contexte_global::get_session_name(),
        zt_strings::view(formalism_management::get_formalism_id(f)),
        contexte_global::get_connected_user_name_home());
}

// ---- SEND_DOLV_FILE ---------------------------------------------------------------

// The directory's real path followed by "/", empty when it has none.
std::string real_root(const std::string& directory) {
    std::string r;
    if (!zt_encapsulation::ZT_encapsulation_real_path(directory.c_str(), r)) return {};
    if (r.empty() || r.back() != '/') r.push_back('/');
    return r;
}

bool lies_in(const std::string& path, const std::string& root) {
    return !root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0;
}

// Where a command file a tool names may lie: 0 nowhere, 1 where it may be
// deleted too (the temporary-data directory, the session's model
// directory), 2 only sent (the user's menu caches, the global workspace).
int file_place(const std::string& real) {
    const std::string tmp(zt_strings::view(services_fichiers::get_repertoire_tmp_file()));
    if (lies_in(real, real_root(tmp))) return 1;
    if (lies_in(real, real_root(services_fichiers::get_path(session_directory())))) return 1;
    if (lies_in(real, real_root(contexte_global::get_connected_user_name_home() + "/GUS_ZENTORIA")))
        return 2;
    if (lies_in(real, real_root(services_fichiers::get_path(services_fichiers::recup_nom(
                          categorie_de_fichiers::GLOBAL_FRAMEWORK_SPACE, "")))))
        return 2;
    return 0;
}

void send_dolv_file(const dolv_instruction& i) {
    const std::string path = glst_dolv_instructions::get_nieme_arg_str(i, 1);
    const bool delete_asked = glst_dolv_instructions::get_nieme_arg_int(i, 2) == 1;
    std::string real;
    const bool exists = path.find('\0') == std::string::npos &&
                        zt_encapsulation::ZT_encapsulation_real_path(path.c_str(), real) &&
                        zt_encapsulation::ZT_encapsulation_path_kind(real.c_str(), false) ==
                            zt_encapsulation::path_kind::REGULAR;
    const int place = exists ? file_place(real) : 0;
    if (place == 0) {
        trace_error(cat({"TRAITE_MESSAGE_SERVEUR : Warning, the file ", path,
                         " lies outside the session's directories and is not sent"}));
        send_to_client(dolv_constructor::make_send_warning(message(338)));
        return;
    }
    const bool remove = delete_asked && place == 1;
    if (is_tarnhold()) {
        // The router sends it: the command names the checked file itself.
        // The stored messages of an answer get its lines.
        const file_link checked = services_fichiers::create_file_link(real);
        std::string content;
        if (contexte_global::is_track_enabled()) {
            try {
                content = interface_os::read_whole_file(checked);
            } catch (const zt_error::error&) {
                // Gone or changed since it was checked: as a file outside.
                trace_error(cat({"TRAITE_MESSAGE_SERVEUR : Warning, the file ", path,
                                 " cannot be read and is not sent"}));
                send_to_client(dolv_constructor::make_send_warning(message(338)));
                return;
            }
        }
        hand_file_to_router(checked, content, remove);
        return;
    }
    send_dolv_file_to_client(services_fichiers::create_file_link(real), remove);
}

// ---- START_TOOL ------------------------------------------------------------------

void check_one_api_version(std::string_view language, std::int32_t library, std::int32_t major,
                           std::int32_t minor) {
    constexpr std::int32_t oldest_major = 2, oldest_minor = 0, newest_major = 3, newest_minor = 0;
    if (major >= oldest_major && major <= newest_major) return;
    const bool too_old = major < oldest_major;
    const std::string reference = too_old ? de::build_version(oldest_major, oldest_minor)
                                          : de::build_version(newest_major, newest_minor);
    const std::string text = framework_err_msg::get_frmwrk_err_msg(
        too_old ? 23 : 24, language, message(library), reference, de::build_version(major, minor));
    current_display::put_error(text, false, false);
    send_to_client(dolv_constructor::make_send_log_msg_line(cat({message(25), " ", message(22)})));
    fail(text);
}

void start_tool(const dolv_instruction& i) {
    using glst_dolv_instructions::get_nieme_arg_int;
    using glst_dolv_instructions::get_nieme_arg_str;
    const std::string language = get_nieme_arg_str(i, 1);
    check_one_api_version(language, 26, get_nieme_arg_int(i, 2), get_nieme_arg_int(i, 3));
    check_one_api_version(language, 27, get_nieme_arg_int(i, 4), get_nieme_arg_int(i, 5));
    check_one_api_version(language, 28, get_nieme_arg_int(i, 6), get_nieme_arg_int(i, 7));
    const std::string line = de::make_copyright_message(
        get_nieme_arg_str(i, 8), get_nieme_arg_int(i, 2), get_nieme_arg_int(i, 3),
        get_nieme_arg_int(i, 4), get_nieme_arg_int(i, 5), get_nieme_arg_int(i, 6),
        get_nieme_arg_int(i, 7), get_nieme_arg_str(i, 8), get_nieme_arg_str(i, 9),
        get_nieme_arg_str(i, 10));
    send_to_client(dolv_constructor::make_copyright(line));
}

// ---- session variables ----------------------------------------------------------------

void session_variable(const dolv_instruction& i, type_dolv_instruction k, gaq::question_tree& tree) {
    const bool is_var = k == type_dolv_instruction::ZENTORIA_SESSION_VARIABLE;
    zt_strings::vstring name = gaq::model_locked_session_var;
    if (is_var) name = glst_dolv_instructions::get_nieme_arg_vstring(i, 1);
    if (gaq::is_question_tree_empty(tree)) {
        send_to_client(dolv_constructor::make_send_warning(msg::get_message(29, zt_strings::view(name))));
        return;
    }
    zt_strings::vstring value;
    bool persistent = true;
    if (is_var) {
        value = glst_dolv_instructions::get_nieme_arg_vstring(i, 3);
        persistent = glst_dolv_instructions::get_nieme_arg_int(i, 2) == 1;
    } else if (k == type_dolv_instruction::ZENTORIA_LOCK_MODEL) {
        value = gaq::model_special_session_var_on;
    }
    if (traced()) {
        trace(cat({"Session variable : ", glst_dolv_instructions::dolv_instruction_image(i)}));
        trace(cat({"   VAR  = ", zt_strings::view(name)}));
        trace(cat({"   VAL  = ", zt_strings::view(value)}));
        trace(cat({"   PERS = ", persistent ? "TRUE" : "FALSE"}));
    }
    gaq::add_session_var(tree, name, value, persistent);
}

// ---- the model date ---------------------------------------------------------------------

// "MS(-2, ..., date)": the date is the last argument.  Another date than
// the session's becomes its model date, and the editor's model changed.
void model_date(const dolv_instruction& i) {
    const std::int32_t n = glst_dolv_instructions::get_nb_arg(i);
    if (n < 2) return;
    const std::string date = glst_dolv_instructions::get_nieme_arg_str(i, n);
    if (date == contexte_global::get_model_date()) return;
    contexte_global::set_model_date(date);
    throw ie::MODEL_CHANGE();
}

void set_tag(gaq::question_tree& tree, const zt_strings::vstring& name, bool ok, bool pb) {
    // A verifier run has no tree and no internal name: nothing to tag.
    if (gaq::is_question_tree_empty(tree) || zt_strings::view(name).empty()) return;
    gaq::set_service_tag(tree, name, ok, pb, false);
}

tool_answer special(const dolv_instruction& i, bool question_run, gaq::question_tree& tree,
                    const zt_strings::vstring& internal_name) {
    const type_dolv_instruction k = glst_dolv_instructions::get_instruction_type(i);
    switch (k) {
        case type_dolv_instruction::ZENTORIA_END_TOOL_EXEC: {
            const std::int32_t code = glst_dolv_instructions::get_nieme_arg_int(i, 1);
            if (code == 2 || code == 3) {
                if (code == 3) current_display::put_error(message(16), false, false);
                send_state(2, "");
                set_tag(tree, internal_name, false, true);
                return {true, true};
            }
            if (question_run) send_state(2, "");
            set_tag(tree, internal_name, true, false);
            return {true, false};
        }
        case type_dolv_instruction::ZENTORIA_STATE_MESSAGE:
            send_state(2, glst_dolv_instructions::get_nieme_arg_str(i, 1));
            return {};
        case type_dolv_instruction::ZENTORIA_SESSION_VARIABLE:
        case type_dolv_instruction::ZENTORIA_LOCK_MODEL:
        case type_dolv_instruction::ZENTORIA_UNLOCK_MODEL:
            session_variable(i, k, tree);
            return {};
        case type_dolv_instruction::ZENTORIA_SEND_DOLV_FILE:
            send_dolv_file(i);
            return {};
        case type_dolv_instruction::ZENTORIA_START_TOOL:
            start_tool(i);
            return {};
        case type_dolv_instruction::ZENTORIA_CHANGE_MODEL:
            set_force_orvel_to_change_model(true);
            return {};
        case type_dolv_instruction::MODIFICATION_DATE:
            model_date(i);
            return {};
        default:
            fail(cat({"TRAITE_MESSAGE_SERVEUR : ", glst_dolv_instructions::image(k),
                      " special instruction should never come from the server side"}));
    }
}

// ---- the run ---------------------------------------------------------------------------

// The channels of one run, released on every way out; the server side
// cleared first when it was set.
struct run_channels {
    ie::canal_descriptor first = ie::no_connexion;
    ie::canal_descriptor second = ie::no_connexion;
    bool server_side = false;

    void release() noexcept {
        if (server_side) {
            server_side = false;
            try {
                ie::reset_canal_server_side();
            } catch (...) {
            }
        }
        release_one(first, "Pb en relachant le premier canal");
        release_one(second, "Pb en relachant le second canal");
    }
    ~run_channels() { release(); }

  private:
    static void release_one(ie::canal_descriptor& c, std::string_view complaint) noexcept {
        if (c == ie::no_connexion) return;
        try {
            ie::release_registration(c);
        } catch (...) {
            try {
                trace(complaint);
            } catch (...) {
            }
        }
        c = ie::no_connexion;
    }
};

// The longest message a tool may send.  A pipe refuses a longer frame
// itself (consumed, then CONSTRAINT_ERROR); a line of the result file is
// read into one character more, which tells a longer one.
constexpr std::size_t message_length = zt_strings::vstring_size;
constexpr std::size_t message_capacity = message_length + 1;

void dropped_message() {
    trace_error(
        "INVOKE_TOOL : Warning, a message of the tool longer than 350 characters is dropped");
}

// The editor's message to a tool on pipes, its stop ("TQ") as IT().  A
// tool that has closed its end of the pipe is ending: the message is
// dropped, and what the tool wrote before, up to its END_TOOL or the end of
// its pipe, is relayed all the same.
void to_tool(std::string_view text) {
    try {
        ie::send_dolv_message(communication_side::SERVER,
                              text.substr(0, 2) == "TQ" ? std::string_view("IT()") : text);
    } catch (const interface_os::PANIQUE_OS&) {
        trace_error(
            "INVOKE_TOOL : Warning, the tool takes no more messages, the editor's is dropped");
    }
}

void no_end_tool(std::int32_t warning) {
    trace_error("INVOKE_TOOL : Warning, it appears that the END_TOOL command has not been sent");
    current_display::put_warning(message(warning), false);
}

void write_designated_items(const glst_integer::internal_glst_integer::liste& objects,
                            const glst_chaine_variables::internal_glst_chv::liste& texts) {
    const file_link file = services_fichiers::recup_nom(categorie_de_fichiers::LOCALIZED_FILE,
                                                        de::supp_info_file_name,
                                                        services_fichiers::get_path(session_directory()));
    using gint = glst_integer::internal_glst_integer;
    using chv = glst_chaine_variables::internal_glst_chv;
    if (!gint::est_vide(objects)) {
        trace("ASSOCIATED_OBJECTS n'est pas vide :");
        const int f = presentation::create(file);
        try {
            presentation::ecrire(f, std::to_string(gint::taille_liste(objects)), true);
            for (gint::liste p = gint::premier_element(objects); !gint::el_courant_est_vide(p);
                 p = gint::suivant(p)) {
                const std::int32_t o = gint::contenu(p);
                std::string id(o >= 0 ? 1 : 0, ' ');
                id.append(std::to_string(o));
                trace(cat({"\t\t\t", id}));
                presentation::ecrire(f, cat({"1", id}), true);
            }
        } catch (...) {
            presentation::close(f);
            throw;
        }
        presentation::close(f);
    }
    if (!chv::est_vide(texts)) {
        trace("ASSOCIATED_TEXT n'est pas vide :");
        const int f = presentation::create(file);
        try {
            for (chv::liste p = chv::premier_element(texts); !chv::el_courant_est_vide(p);
                 p = chv::suivant(p)) {
                const zt_strings::vstring t = chv::contenu(p);
                trace(cat({"\t\t\t", zt_strings::view(t)}));
                presentation::ecrire(f, zt_strings::view(t), true);
            }
        } catch (...) {
            presentation::close(f);
            throw;
        }
        presentation::close(f);
    }
}

bool lock_set() {
    return services_fichiers::is_lock_set(de::i_am_finished_lock_name, false, true);
}
void remove_lock_if_set() {
    if (lock_set()) services_fichiers::unset_lock(de::i_am_finished_lock_name, false, true);
}

// The batch of messages for the editor while a result file is relayed:
// what it holds is written on every way out.
struct client_batch {
    bool mine = ie::begin_client_batch();
    client_batch() = default;
    client_batch(const client_batch&) = delete;
    client_batch& operator=(const client_batch&) = delete;
    void end() {
        if (mine) {
            mine = false;
            ie::end_client_batch();
        }
    }
    ~client_batch() {
        if (mine) ie::end_client_batch_quietly();
    }
};

// The editor (or a session server's router), while a standard-output
// tool's results are relayed: a message already there is read without
// waiting and checked for the end of the session (anything else is
// dropped, as while the tool runs), so that an editor that leaves during
// the relay is taken as gone at once and the rest of the answer is kept
// for it, a reconnection meanwhile getting the waiting menu.
void look_at_editor() {
    if (!contexte_global::is_session_connected()) return;
    const ie::canal_descriptor c = ie::get_client_input_c();
    if (c.canal_type == comm_behaviour_type::SOCKET &&
        interface_os::wait_readable(c.low_level_desc, -1, 0) == 0)
        return;
    zt_strings::vstring from_editor;
    ie::get_dolv_message(communication_side::CLIENT, from_editor, false);
    if (!zt_strings::view(from_editor).empty()) ie::check_end_session(from_editor);
}

// How many relayed messages go between two looks at the editor.
constexpr std::int32_t messages_between_looks = 64;

// Whether the tool has ended, where it is this process's child (watched):
// every child that has ended is reaped, and none is left.  Its end is
// known at once, so that a tool that dies after its lock (killed while its
// results are relayed) is not waited for as a slow one.
bool tool_has_ended(bool watched) {
    if (!watched) return false;
    int reaped = 0;
    while ((reaped = zt_encapsulation::ZT_encapsulation_reap_one()) > 0) {
    }
    return reaped < 0;
}

// Reads the result file to END_TOOL.  After an end of file it waits and
// reads again, at most waits times in a row while the tool lives; once the
// tool has ended (ended, or seen by tool_has_ended) what it left in the
// file is read to its end and the reading stops there.
tool_answer read_results(bool question_run, gaq::question_tree& tree,
                         const zt_strings::vstring& internal_name, std::int32_t waits, bool watched,
                         bool& ended) {
    tool_answer answer;
    bool oversized = false;
    std::string buffer(message_capacity, '\0');
    std::int32_t left = ended ? 0 : waits;
    std::int32_t before_look = 0;
    // The lines already in the file are relayed together; the editor has
    // them all before the session waits for more.
    client_batch batch;
    while (!answer.tool_has_finished) {
        trace("Juste avant la boucle de lecture du resultat d'un outil en mode STDOUT");
        if (--before_look < 0) {
            before_look = messages_between_looks;
            look_at_editor();
        }
        std::int32_t length = 0;
        try {
            ie::get_dolv_message(communication_side::SERVER, buffer, length, true);
        } catch (const predefined::END_ERROR&) {
            if (left == 0) break;
            if (!ended && tool_has_ended(watched)) {
                // What it wrote before its end is in the file: read once
                // more, to the end.
                ended = true;
                left = 0;
                continue;
            }
            --left;
            ie::flush_client_batch();
            look_at_editor();
            zt_encapsulation::ZT_encapsulation_sleep_ms(settings.end_of_file_wait_ms);
            continue;
        }
        if (!ended) left = waits;
        if (static_cast<std::size_t>(length) == message_capacity) {
            // The rest of the line comes in pieces: dropped up to its end.
            dropped_message();
            oversized = true;
            while (static_cast<std::size_t>(length) == message_capacity) {
                try {
                    ie::get_dolv_message(communication_side::SERVER, buffer, length, true);
                } catch (const predefined::END_ERROR&) {
                    break;
                }
            }
            continue;
        }
        const std::string_view text(buffer.data(), static_cast<std::size_t>(length));
        trace(cat({"L'outil renvoie : ", text}));
        answer = traite_message_serveur(text, question_run, tree, internal_name);
    }
    look_at_editor();
    batch.end();
    if (oversized) answer.there_is_a_problem = true;
    return answer;
}

// The editor's socket while the editor is there: a wait on it wakes as soon
// as the editor sends.  Other client channels are read without waiting at
// every pass.
std::int32_t editor_socket() {
    if (!contexte_global::is_session_connected()) return -1;
    const ie::canal_descriptor c = ie::get_client_input_c();
    return c.canal_type == comm_behaviour_type::SOCKET ? c.low_level_desc : -1;
}

// The child watch of one wait, ended on every way out, before any other
// process is started.
struct child_watch {
    int fd = zt_encapsulation::ZT_encapsulation_begin_child_watch();
    child_watch() = default;
    child_watch(const child_watch&) = delete;
    child_watch& operator=(const child_watch&) = delete;
    ~child_watch() { zt_encapsulation::ZT_encapsulation_end_child_watch(fd); }
};

// How long the readiness test of the editor's socket waits.
constexpr std::int32_t socket_test_ms = 200;

// Waits while a standard-output tool runs, until its exec-finished lock is
// there (gone false) or, when the tool is this process's child (watched),
// until no child is left without the lock (gone true).  Each pass watches
// the editor and the tool's end together for the socket test and the poll
// period: an editor message is read and checked for the end of the session
// (anything else is dropped), and a child's end makes the pass end at once
// to look at the lock, so that a quick tool's end costs no poll period.
// Without a watch (where the system has none) the pass runs its full time,
// and only the lock or the reaping tells the tool's end.  A tool that has
// ended already (a quick tool may end within the launch itself) is not
// waited for: the relay of its results looks at the editor first thing
// (look_at_editor), so what the editor sent meanwhile, a soft
// disconnection above all, is not left for after the answer.
void wait_for_tool(bool watched, bool& gone) {
    const child_watch watch;
    zt_strings::vstring from_editor;
    while (!lock_set()) {
        // Where the tool cannot become this process's child, only its lock
        // tells its end.  Every child that has ended is reaped: one that
        // ended before the watch began wakes nothing.
        if (watched) {
            int reaped = 0;
            while ((reaped = zt_encapsulation::ZT_encapsulation_reap_one()) > 0) {
            }
            if (reaped < 0 && !lock_set()) {
                gone = true;
                return;
            }
        }
        const std::int32_t socket = editor_socket();
        const std::int32_t pass_ms = socket >= 0 ? socket_test_ms + settings.poll_ms : settings.poll_ms;
        std::int32_t ready = 0;
        if (socket < 0 && watch.fd < 0)
            zt_encapsulation::ZT_encapsulation_sleep_ms(pass_ms);
        else
            ready = interface_os::wait_readable(socket, watch.fd, pass_ms);
        if ((ready & 2) != 0) (void)zt_encapsulation::ZT_encapsulation_child_watch_fired(watch.fd);
        if (socket < 0 || (ready & 1) != 0) {
            ie::get_dolv_message(communication_side::CLIENT, from_editor, false);
            if (!zt_strings::view(from_editor).empty()) ie::check_end_session(from_editor);
        }
    }
}

bool run_on_standard_output(const services_fichiers::file_link& executable,
                            std::string_view parameters, const file_link& directory,
                            bool protocol_safe, gaq::question_tree& tree,
                            const zt_strings::vstring& internal_name, bool question_run,
                            run_channels& channels) {
    // a.
    channels.first = ie::get_registration(comm_behaviour_type::COMM_STD_OUT);
    // b.
    trace("Verification qu'il ne reste pas de verrou de fin d'execution");
    if (lock_set()) {
        trace("Un verrou de fin d'execution restait : il est enleve");
        services_fichiers::unset_lock(de::i_am_finished_lock_name, false, true);
    }
    // c.  The tool, started in the background by a shell that ends at
    // once, becomes this process's child.
    const bool watched = zt_encapsulation::ZT_encapsulation_become_subreaper() == 0;
    ie::env_lancer_programme(executable, parameters, directory, true, channels.first,
                             ie::no_connexion, protocol_safe, true, false, false, false);
    // d.  Until the lock is there, or the tool has ended without it.
    bool gone = false;
    try {
        wait_for_tool(watched, gone);
    } catch (...) {
        remove_lock_if_set();
        throw;
    }
    // e.
    remove_lock_if_set();
    ie::set_server_input_c(channels.first);
    channels.server_side = true;
    // f and g.  A tool that has ended without END_TOOL is told as on
    // pipes; one alive and silent through every wait as late.
    const tool_answer a =
        read_results(question_run, tree, internal_name, settings.end_of_file_waits, watched, gone);
    if (!a.tool_has_finished) {
        no_end_tool(gone ? 31 : 75);
        return true;
    }
    return a.there_is_a_problem;
}

bool run_on_pipes(const services_fichiers::file_link& executable, std::string_view parameters,
                  const file_link& directory, bool protocol_safe, bool extra_objects,
                  bool extra_text, gaq::question_tree& tree,
                  const zt_strings::vstring& internal_name, bool question_run,
                  run_channels& channels) {
    // a.  first: towards the tool; second: back from it.
    ie::get_registration(channels.first, channels.second, comm_behaviour_type::COMM_NAMMED_PIPE);
    ie::env_lancer_programme(executable, parameters, directory, true, channels.first,
                             channels.second, protocol_safe, true, false, extra_objects,
                             extra_text);
    channels.server_side = true;
    ie::set_server_input_c(channels.second);
    ie::set_server_output_c(channels.first);
    // b.
    tool_answer answer;
    bool oversized = false;
    std::string buffer(message_length, '\0');
    try {
        while (!answer.tool_has_finished) {
            communication_side side = communication_side::CLIENT;
            std::int32_t length = 0;
            try {
                ie::get_dolv_message_from_both_side(side, buffer, length);
            } catch (const predefined::CONSTRAINT_ERROR&) {
                dropped_message();
                oversized = true;
                continue;
            }
            const std::string_view text(buffer.data(), static_cast<std::size_t>(length));
            if (traced()) {
                trace(cat({"Emetteur : ", ie::image(side)}));
                trace(cat({"Message : \"", text, "\""}));
            }
            if (side == communication_side::CLIENT) {
                to_tool(text);
            } else {
                answer = traite_message_serveur(text, question_run, tree, internal_name);
            }
        }
    } catch (const predefined::END_ERROR&) {
        // c.  The tool's pipe ended before its END_TOOL.
        no_end_tool(31);
        return true;
    }
    return answer.there_is_a_problem || oversized;
}

}  // namespace

void set_tool_run_settings(const tool_run_settings& s) noexcept {
    settings = s;
    if (settings.poll_ms < 1) settings.poll_ms = 1;
    if (settings.end_of_file_wait_ms < 0) settings.end_of_file_wait_ms = 0;
    if (settings.end_of_file_waits < 0) settings.end_of_file_waits = 0;
}
tool_run_settings get_tool_run_settings() noexcept {
    return settings;
}
void set_clock_for_tests(clock_us clock) noexcept {
    test_clock = clock;
}

std::string duration_text(std::int64_t elapsed_us) {
    if (elapsed_us < 0) elapsed_us = 0;
    const bool seconds = elapsed_us > 1'000'000;
    const std::int64_t n = seconds ? (elapsed_us + 500'000) / 1'000'000 : (elapsed_us + 500) / 1000;
    return cat({message(30), " ", std::to_string(n), seconds ? " s" : " ms"});
}

tool_answer traite_message_serveur(std::string_view text, bool question_run,
                                   gaq::question_tree& tree,
                                   const zt_strings::vstring& internal_name) {
    if (traced()) {
        trace(cat({"--> TRAITE_MESSAGE_SERVEUR (", text, ", TOOL_HAS_FINISHED, THERE_IS_A_PROBLEM, ",
                   question_run ? "TRUE" : "FALSE"}));
        trace(cat({"     Message recut : ", text}));
    }
    if (text.empty()) {
        trace("<-- TRAITE_MESSAGE_SERVEUR");
        return {};
    }
    if (!glst_dolv_instructions::is_it_special_dolv_instruction(text)) {
        ie::send_dolv_message(communication_side::CLIENT, text);
        trace("<-- TRAITE_MESSAGE_SERVEUR");
        return {};
    }
    trace(cat({"Instruction speciale provenant du cote serveur : ", text}));
    // A command for the session itself acts on what the editor has been
    // sent so far: the messages a batch holds go first.
    ie::flush_client_batch();
    const std::string_view lines[] = {text};
    dolv_program p = dolv_parser::get_dolv_program(std::span<const std::string_view>(lines));
    tool_answer a;
    try {
        p = prog::premier_element(p);
        if (prog::el_courant_est_vide(p)) fail("TRAITE_MESSAGE_SERVEUR : an empty special instruction");
        a = special(prog::contenu(p), question_run, tree, internal_name);
    } catch (...) {
        glst_dolv_instructions::destroy_dolv_program(p);
        throw;
    }
    glst_dolv_instructions::destroy_dolv_program(p);
    trace("<-- TRAITE_MESSAGE_SERVEUR");
    return a;
}

namespace {

// The processes of this run: this process's children that were not there
// before its launch (the tool, or its shell; and, this process being the
// reaper of its orphans, what they started once their parent ended).
std::vector<std::int32_t> children_now() {
    std::vector<std::int32_t> ids;
    (void)zt_encapsulation::ZT_encapsulation_child_ids(ids);
    return ids;
}

// A run given up (its answer ends here, not kept: the editor's FS(1), a
// model change, a failure of the session): no tool is left running for
// nobody.  What the run started is ended and reaped, a few rounds for what
// a tool's own starter leaves to this process as it ends.
void end_given_up_run(const std::vector<std::int32_t>& before) noexcept {
    for (int round = 0; round < 20; ++round) {
        bool ended = false;
        for (const std::int32_t id : children_now()) {
            if (std::find(before.begin(), before.end(), id) != before.end()) continue;
            if (zt_encapsulation::ZT_encapsulation_kill_child(id) == 0) ended = true;
            (void)zt_encapsulation::ZT_encapsulation_wait_child(id);
        }
        if (!ended) return;
        try {
            trace_error("INVOKE_TOOL : the run is given up, the tool is ended");
        } catch (...) {
        }
        zt_encapsulation::ZT_encapsulation_sleep_ms(10);
    }
}

}  // namespace

bool invoke_tool(const services_fichiers::file_link& executable, std::string_view parameters,
                 comm_behaviour_type behaviour,
                 const glst_integer::internal_glst_integer::liste& objects,
                 const glst_chaine_variables::internal_glst_chv::liste& texts, bool protocol_safe,
                 gaq::question_tree& tree, const zt_strings::vstring& internal_name,
                 bool question_run) {
    trace(cat({"--> INVOKE_TOOL (", services_fichiers::path_view(executable), ", ", parameters,
               ", ", ie::image(behaviour),
               ", ASSOCIATED_OBJECTS, ASSOCIATED_TEXT, IS_THERE_A_PROBLEM)"}));
    run_channels channels;
    bool problem = false;
    std::int64_t start = 0;
    const file_link directory = session_directory();
    // The tool becomes this process's child once its shell has ended.
    (void)zt_encapsulation::ZT_encapsulation_become_subreaper();
    const std::vector<std::int32_t> before = children_now();
    try {
        write_designated_items(objects, texts);
        switch (behaviour) {
            case comm_behaviour_type::NONE:
            case comm_behaviour_type::SOCKET:
                fail(cat({"INVOKE_TOOL : ", ie::image(behaviour),
                          " communication mode is not not supported"}));
            case comm_behaviour_type::COMM_NMS:
                fail("INVOKE_TOOL : COMM_NMS communication mode is not yet implemented");
            case comm_behaviour_type::COMM_STD_OUT:
                start = now_us();
                problem = run_on_standard_output(executable, parameters, directory, protocol_safe,
                                                 tree, internal_name, question_run, channels);
                break;
            case comm_behaviour_type::COMM_NAMMED_PIPE:
                start = now_us();
                problem = run_on_pipes(
                    executable, parameters, directory, protocol_safe,
                    !glst_integer::internal_glst_integer::est_vide(objects),
                    !glst_chaine_variables::internal_glst_chv::est_vide(texts), tree,
                    internal_name, question_run, channels);
                break;
        }
    } catch (const ie::CATASTROPHE_AVEC_ENVIRONNEMENT&) {
        end_given_up_run(before);
        channels.release();
        trace("<-- INVOKE_TOOL with a PROBLEM/1");
        return true;
    } catch (...) {
        end_given_up_run(before);
        throw;
    }
    channels.release();
    const std::int64_t elapsed = now_us() - start;
    // 7.  The size of the model directory and the run's duration.
    std::string size;
    try {
        size = interface_os::get_file_size(directory);
    } catch (...) {
        size.clear();
    }
    if (size.empty()) size = " ****";
    send_to_client(dolv_constructor::make_send_exec_stat(msg::get_message(367, size)));
    send_to_client(dolv_constructor::make_send_exec_stat(duration_text(elapsed)));
    trace("<-- INVOKE_TOOL");
    return problem;
}

}  // namespace utilitaires_session_manager
