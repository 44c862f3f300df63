#include "session/utilitaires_orvel_server_router.hpp"

#include <array>
#include <string>
#include <string_view>

#include "containers/predefined.hpp"
#include "containers/zt_strings.hpp"
#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "context/services_fichiers.hpp"
#include "environment/interface_environnement.hpp"
#include "environment/interface_environnement_launch.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/dolv_parser.hpp"
#include "protocol/dolv_redaction.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "session/utilitaires_orvel_server.hpp"
#include "session/utilitaires_session_manager.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace utilitaires_orvel_server {

namespace {

namespace ie = interface_environnement;
using glst_dolv_instructions::dolv_instruction;
using glst_dolv_instructions::dolv_program;
using glst_dolv_instructions::type_dolv_instruction;
using ie::communication_side;
using services_fichiers::categorie_de_fichiers;
using utilitaires_traces::categorie_de_traces;
using prog = glst_dolv_instructions::internal_glst_dolv_instruction;
using msg = framework_err_msg::internal_msg_erreur;
constexpr auto& cat = zt_strings::joined;

constexpr categorie_de_traces category = categorie_de_traces::U_UTILITAIRES_ORVEL_SERVER;

void trace(std::string_view line) {
    utilitaires_traces::affiche_trace(category, line);
}
void trace_error(std::string_view line) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, line);
}

// The editor has been told the end of the connection.
bool connexion_closed = false;
// The editor suspended the active session while five were suspended
// already: it stays the server side, not read, until the editor says what
// it was after (see suspend_session).
bool held = false;
// The active server answers a question: from its DR() to the editor's
// acknowledgement of its answer's last byte (or to its FR, for an answer
// that does not wait for it: one cut short by a model change).
bool answer_under_way = false;

// The catalogue messages the router shows.
constexpr std::int32_t msg_too_many_sessions = 5;
constexpr std::int32_t msg_server_out = 10;
constexpr std::int32_t msg_file_not_sent = 338;

// One received special command, parsed; freed on every path.
class special_command {
  public:
    explicit special_command(std::string_view text) {
        const std::string_view line[] = {text};
        program_ = dolv_parser::get_dolv_program(line);
    }
    special_command(const special_command&) = delete;
    special_command& operator=(const special_command&) = delete;
    ~special_command() { glst_dolv_instructions::destroy_dolv_program(program_); }

    [[nodiscard]] const dolv_instruction& instruction() const {
        return *prog::ptr_contenu(prog::premier_element(program_));
    }
    [[nodiscard]] type_dolv_instruction kind() const {
        return glst_dolv_instructions::get_instruction_type(instruction());
    }
    // Argument n as text or as an integer; a command that lacks it, or holds
    // one of the other kind, is refused (ILLEGAL_DOLV_ARGUMENT).
    [[nodiscard]] std::string text(std::int32_t n) const {
        require(n);
        return glst_dolv_instructions::get_nieme_arg_str(instruction(), n);
    }
    [[nodiscard]] std::int32_t integer(std::int32_t n) const {
        require(n);
        return glst_dolv_instructions::get_nieme_arg_int(instruction(), n);
    }
    [[nodiscard]] glst_dolv_args::dolv_arg argument(std::int32_t n) const {
        require(n);
        return glst_dolv_instructions::get_nieme_arg(instruction(), n);
    }

  private:
    void require(std::int32_t n) const {
        if (glst_dolv_instructions::get_nb_arg(instruction()) >= n) return;
        trace_error(cat({"ORVEL_PROXY : ", glst_dolv_instructions::image(kind()),
                         " instruction lacks its argument ", std::to_string(n)}));
        throw glst_dolv_args::ILLEGAL_DOLV_ARGUMENT();
    }

    dolv_program program_{};
};

void send_instruction(communication_side side, dolv_instruction i) {
    try {
        ie::send_dolv_instruction(side, i);
    } catch (...) {
        glst_dolv_instructions::destroy_dolv_instruction(i);
        throw;
    }
    glst_dolv_instructions::destroy_dolv_instruction(i);
}

[[noreturn]] void unexpected(type_dolv_instruction kind, communication_side from) {
    trace_error(cat({"ORVEL_PROXY : ", glst_dolv_instructions::image(kind), " instruction should ",
                     "never come from the ",
                     from == communication_side::CLIENT ? "client" : "server", " side"}));
    throw UTILITAIRES_ORVEL_SERVER_ERROR();
}

// ---- the active server's end ------------------------------------------------------------

// How long the router reads what an active session server that takes no
// more messages wrote before its end.  It has closed the pipe towards it
// only to end: its last messages are in the pipe from it already.
constexpr std::int32_t last_words_bound_ms = 2000;

bool from_server(std::string_view text);

void trace_received(communication_side side, std::string_view text) {
    if (utilitaires_traces::is_trace_set(category))
        trace(cat({"Recu de ", ie::image(side), " : \"", dolv_redaction::mask_open_connection(text),
                   "\""}));
}

// The active server's pipe has ended with no END_CONNECTION (the server was
// killed, or crashed): the editor is told as when it leaves.
void server_gone_without_a_word() {
    trace_error("ORVEL_PROXY : the active session server has gone without a word");
    send_instruction(communication_side::CLIENT,
                     dolv_constructor::make_knock_out(msg::get_message(msg_server_out), 2));
    close_connexion_once(true);
}

// The active server refused a message (its pipe has no reader: it has ended,
// or is ending, while the editor's message was on its way).  What it wrote
// before its end goes to the editor as ever, up to its END_CONNECTION and
// the end that tells; the end of its pipe first, or nothing more within the
// bound, is the end of a server gone without a word.  The editor's message
// is lost with the server.  Answers true: the router is done.
bool relay_last_words() {
    trace_error("ORVEL_PROXY : the active session server takes no more messages");
    std::string buffer;
    const std::int64_t until =
        zt_encapsulation::ZT_encapsulation_elapsed_ms() + last_words_bound_ms;
    for (;;) {
        const std::int64_t left = until - zt_encapsulation::ZT_encapsulation_elapsed_ms();
        if (left <= 0 ||
            !ie::wait_for_message(communication_side::SERVER, static_cast<std::int32_t>(left)))
            break;
        buffer.resize(static_cast<std::size_t>(zt_strings::vstring_size));
        std::int32_t length = 0;
        try {
            ie::get_dolv_message(communication_side::SERVER, buffer, length, true);
        } catch (const predefined::END_ERROR&) {
            break;
        }
        const std::string_view text(buffer.data(), static_cast<std::size_t>(length));
        trace_received(communication_side::SERVER, text);
        if (from_server(text)) return true;
    }
    server_gone_without_a_word();
    return true;
}

// The message to the active server; when it is refused, its last words
// (relay_last_words: true, the router is done).
bool to_active_server(std::string_view text) {
    try {
        ie::send_dolv_message(communication_side::SERVER, text);
    } catch (const interface_os::PANIQUE_OS&) {
        return relay_last_words();
    }
    return false;
}

// The failure of a suspension: the editor is told, the child ends.
[[noreturn]] void too_many_sessions(std::string_view trace_text) {
    big_problem(trace_text, msg::get_message(msg_too_many_sessions), true);
    throw UTILITAIRES_ORVEL_SERVER_ERROR();  // big_problem raised already
}

// ---- the editor's commands ------------------------------------------------------------

// A new session server for the editor's OS: its pipes registered, the
// program started, the pipe towards it opened first, its "Activated" read;
// then the editor's OS to it, and OS(name) to the editor.  What fails
// releases the pipes before it goes on.
void begin_session(const special_command& os, std::string_view text) {
    trace("Instruction speciale : BEGIN_SESSION");
    // A second server while one is active would be lost to the router.
    if (ie::is_server_side_set()) unexpected(type_dolv_instruction::BEGIN_SESSION,
                                             communication_side::CLIENT);
    const std::string name = os.text(1);
    const bool nms = contexte_global::is_frmwrk_comm_nms();
    ie::canal_descriptor towards = ie::no_connexion;
    ie::canal_descriptor back = ie::no_connexion;
    ie::get_registration(towards, back,
                         nms ? ie::comm_behaviour_type::COMM_NMS
                             : ie::comm_behaviour_type::COMM_NAMMED_PIPE);
    const services_fichiers::file_link server = services_fichiers::recup_nom(
        categorie_de_fichiers::FRAMEWORK_PROGRAMS, donnees_environnement::tarnhold);
    bool launched = false;
    try {
        if (nms) {
            ie::set_server_output_c(towards);
            ie::set_server_input_c(back);
        }
        ie::env_lancer_programme(server, "", services_fichiers::recup_nom(categorie_de_fichiers::DEFAULT, "."),
                                 true, towards, back, true, true, false, false, false);
        launched = true;
        if (!nms) {
            // The server opens its input first: the pipe towards it first.
            ie::set_server_output_c(towards);
            ie::set_server_input_c(back);
        }
        std::string first(static_cast<std::size_t>(zt_strings::vstring_size), '\0');
        std::int32_t length = 0;
        ie::get_dolv_message(communication_side::SERVER, first, length, true);
        first.resize(static_cast<std::size_t>(length));
        trace(cat({"recu l'accuse : ", first}));
        ie::send_dolv_message(communication_side::SERVER, text);
    } catch (const ie::CATASTROPHE_AVEC_ENVIRONNEMENT&) {
        // The session server could not be started, or ended before it
        // opened its pipes: the editor is told why (the launch tells it
        // what it refused itself), its session is not opened (FS(0)),
        // and the connection goes on.
        if (ie::is_server_side_set()) ie::reset_canal_server_side();
        ie::release_registration(towards);
        ie::release_registration(back);
        trace_error(cat({"ORVEL_PROXY : the session server ", services_fichiers::path_view(server),
                         " cannot be started, the session ", name, " is not opened"}));
        if (launched)
            send_instruction(communication_side::CLIENT,
                             dolv_constructor::make_send_warning(
                                 cat({msg::get_message(framework_err_msg::fm_msg_cannot_exec_service), " ",
                                      services_fichiers::path_view(server)})));
        send_instruction(communication_side::CLIENT, dolv_constructor::make_end_session(0));
        return;
    } catch (...) {
        if (ie::is_server_side_set()) ie::reset_canal_server_side();
        ie::release_registration(towards);
        ie::release_registration(back);
        throw;
    }
    contexte_global::set_session_name(name);
    send_instruction(communication_side::CLIENT, dolv_constructor::make_begin_session(name));
}

// With five suspended, the active session has no entry to go to: it is
// held (the editor's SS echoed, its server no longer read), since an editor
// switches sessions by SS and then RS, and the session it restarts frees
// the entry the held one takes.  Whatever else comes first settles it.
void suspend_session(std::string_view text) {
    trace("Instruction speciale : SUSPEND_SESSION");
    try {
        ie::suspend_communication_side(communication_side::SERVER);
    } catch (const ie::TOO_MANY_SUSPENDED_COMMUNICATIONS&) {
        trace("SUSPEND_SESSION : five sessions are suspended, the active one is held for a "
              "restart");
        held = true;
    }
    ie::send_dolv_message(communication_side::CLIENT, text);
}

// A held session that the editor does not switch from: its suspension is
// refused (warning and log line 5) and it is the active one again.
void settle_held() {
    held = false;
    big_problem("Too many suspended sessions...", msg::get_message(msg_too_many_sessions), false);
}

// With a session active (held, or one whose suspension was refused), the
// session named leaves the suspended table and the active one takes its
// entry: the table never holds more than five.
void restart_session(const special_command& rs, std::string_view text) {
    trace("Instruction speciale : RESTART_SESSION");
    const std::string name = rs.text(1);
    if (!ie::is_server_side_set())
        ie::resume_communication_side(communication_side::SERVER, name);
    else if (name != contexte_global::get_session_name())
        ie::exchange_with_suspended(communication_side::SERVER, name);
    held = false;
    contexte_global::set_session_name(name);
    ie::send_dolv_message(communication_side::CLIENT, text);
}

// True when the active server had ended already: its own end is told.
bool end_session(const special_command& fs, std::string_view text) {
    trace("Instruction speciale : END_SESSION");
    const glst_dolv_args::dolv_arg how = fs.argument(1);
    try {
        if (how.is_integer && how.integer_value == 1)
            send_instruction(communication_side::SERVER, dolv_constructor::make_end_connection());
        else
            ie::send_dolv_message(communication_side::SERVER, text);
    } catch (const interface_os::PANIQUE_OS&) {
        return relay_last_words();
    }
    ie::canal_descriptor input = ie::get_server_input_c();
    ie::canal_descriptor output = ie::get_server_output_c();
    ie::reset_canal_server_side();
    ie::release_registration(input);
    ie::release_registration(output);
    send_instruction(communication_side::CLIENT, dolv_constructor::make_end_session(0));
    return false;
}

// The message to the server of the named session, the active one staying
// active.  The named session is exchanged with the active side in place
// (no suspended entry is needed, so this works with all five in use);
// with no active session it is resumed and suspended again.  True when
// the active server, named, had ended already: its own end is told.
bool send_to_session(std::string_view name, std::string_view message) {
    const std::string active = contexte_global::get_session_name();
    if (ie::is_server_side_set()) {
        if (name == active) return to_active_server(message);
        ie::exchange_with_suspended(communication_side::SERVER, name);
        contexte_global::set_session_name(name);
        try {
            ie::send_dolv_message(communication_side::SERVER, message);
        } catch (...) {
            ie::exchange_with_suspended(communication_side::SERVER, active);
            contexte_global::set_session_name(active);
            throw;
        }
        ie::exchange_with_suspended(communication_side::SERVER, active);
        contexte_global::set_session_name(active);
        return false;
    }
    ie::resume_communication_side(communication_side::SERVER, name);
    contexte_global::set_session_name(name);
    ie::send_dolv_message(communication_side::SERVER, message);
    try {
        ie::suspend_communication_side(communication_side::SERVER);
    } catch (const ie::TOO_MANY_SUSPENDED_COMMUNICATIONS&) {
        too_many_sessions("Too many suspended sessions (3)...");
    }
    contexte_global::set_session_name(active);
    return false;
}

// MS(-2, name, date): "MS(" followed by the date's text and ")" to that
// session (the text of the editor's value, its blank before a value that
// is not negative included).
bool modification_date(const special_command& ms) {
    return send_to_session(ms.text(2), cat({"MS(", ms.text(3), ")"}));
}

// ---- the server's commands -------------------------------------------------------------

// Where a command file that a session server names may lie: answers 0
// nowhere (or no regular file), 1 where sending may delete it (the
// temporary-data directory, the user's home but its menu caches), 2 where
// it is only sent (the menu caches, the global workspace).  real receives
// the file's path without links.
int command_file_place(const std::string& path, std::string& real) {
    if (path.find('\0') != std::string::npos ||
        !zt_encapsulation::ZT_encapsulation_real_path(path.c_str(), real) ||
        zt_encapsulation::ZT_encapsulation_path_kind(real.c_str(), false) !=
            zt_encapsulation::path_kind::REGULAR)
        return 0;
    const std::string home = contexte_global::get_connected_user_name_home();
    const std::array<std::pair<std::string, int>, 4> roots{{
        {std::string(zt_strings::view(services_fichiers::get_repertoire_tmp_file())), 1},
        // The caches first: within the home, but never deleted by sending.
        {home + "/GUS_ZENTORIA", 2},
        {home, 1},
        {services_fichiers::get_path(services_fichiers::recup_nom(
             categorie_de_fichiers::GLOBAL_FRAMEWORK_SPACE, "")),
         2},
    }};
    for (const auto& [directory, place] : roots) {
        std::string root;
        if (directory.empty() ||
            !zt_encapsulation::ZT_encapsulation_real_path(directory.c_str(), root))
            continue;
        if (root.back() != '/') root.push_back('/');
        if (real.size() > root.size() && real.compare(0, root.size(), root) == 0) return place;
    }
    return 0;
}

void send_dolv_file(const special_command& sdf) {
    const std::string path = sdf.text(1);
    const bool delete_asked = sdf.integer(2) == 1;
    std::string real;
    const int place = command_file_place(path, real);
    if (place == 0) {
        trace_error(cat({"ORVEL_PROXY : Warning, the file ", path,
                         " lies outside the session's directories and is not sent"}));
        send_instruction(communication_side::CLIENT,
                         dolv_constructor::make_send_warning(msg::get_message(msg_file_not_sent)));
        return;
    }
    utilitaires_session_manager::send_dolv_file_to_client(services_fichiers::create_file_link(real),
                                                          delete_asked && place == 1);
}

// ---- the loop ------------------------------------------------------------------------------

// What the router does with one message; true when it is done.
bool from_client(std::string_view text) {
    if (!glst_dolv_instructions::is_it_special_dolv_instruction(text)) {
        if (held) settle_held();
        return to_active_server(text);
    }
    trace("Instruction speciale provenant du cote client");
    const special_command c(text);
    if (held) {
        switch (c.kind()) {
            case type_dolv_instruction::RESTART_SESSION:
            case type_dolv_instruction::MODIFICATION_DATE:
            case type_dolv_instruction::END_MENU_TRANSMISSION:
                break;
            case type_dolv_instruction::END_CONNECTION:
                // The held server is told with the suspended ones.
                trace("Instruction speciale : END_CONNECTION");
                throw dolv_parser::ORVEL_END_OF_CONNEXION();
            case type_dolv_instruction::BEGIN_SESSION:
                // A seventh session: the refusal answers it, nothing starts.
                trace("Instruction speciale : BEGIN_SESSION");
                settle_held();
                return false;
            default:
                settle_held();
        }
    }
    switch (c.kind()) {
        case type_dolv_instruction::BEGIN_SESSION:
            begin_session(c, text);
            break;
        case type_dolv_instruction::SUSPEND_SESSION:
            suspend_session(text);
            break;
        case type_dolv_instruction::RESTART_SESSION:
            restart_session(c, text);
            break;
        case type_dolv_instruction::END_SESSION:
            return end_session(c, text);
        case type_dolv_instruction::MODIFICATION_DATE:
            return modification_date(c);
        case type_dolv_instruction::END_MENU_TRANSMISSION:
            return send_to_session(c.text(2), "QQ()");
        case type_dolv_instruction::END_CONNECTION:
            trace("Instruction speciale : END_CONNECTION");
            trace("Fin de connexion a l'initiative l'usager");
            throw END_OF_CONNECTION();
        default:
            unexpected(c.kind(), communication_side::CLIENT);
    }
    return false;
}

// The active server's answer has ended (its FR is sent to the editor):
// before anything else is read, the router waits until the editor's
// system has acknowledged every byte sent to it, then tells the server,
// which waits for that word before it lets the answer's stored messages
// go.  The editor gone first raises as any end of its connection (the
// server is then told FS(2)).
bool tell_delivery() {
    ie::wait_editor_acknowledged();
    answer_under_way = false;
    return to_active_server(ie::delivery_told);
}

bool from_server(std::string_view text) {
    if (text == "DR()") answer_under_way = true;
    if (!glst_dolv_instructions::is_it_special_dolv_instruction(text)) {
        ie::send_dolv_message(communication_side::CLIENT, text);
        return text.starts_with("FR(") && tell_delivery();
    }
    trace("Instruction speciale provenant du cote serveur");
    const special_command c(text);
    switch (c.kind()) {
        case type_dolv_instruction::ZENTORIA_ACK_SESSION:
            trace("Instruction speciale : ZENTORIA_ACK_SESSION");
            return false;
        case type_dolv_instruction::ZENTORIA_FATAL_PB:
            trace("Instruction speciale : ZENTORIA_FATAL_PB");
            big_problem("Problem propagation", c.text(1), false);
            close_connexion_once(true);
            throw UTILITAIRES_ORVEL_SERVER_ERROR();
        case type_dolv_instruction::ZENTORIA_SEND_DOLV_FILE:
            send_dolv_file(c);
            return false;
        case type_dolv_instruction::END_CONNECTION:
            trace("Instruction speciale : END_CONNECTION");
            trace_error("ORVEL_PROXY : the active session server is out");
            send_instruction(communication_side::CLIENT,
                             dolv_constructor::make_knock_out(msg::get_message(msg_server_out), 2));
            close_connexion_once(true);
            return true;
        default:
            unexpected(c.kind(), communication_side::SERVER);
    }
}

// A frame of the editor longer than a message.  The router's own commands
// (and any frame while no session is active) are refused here, between
// commands; any other is the active session's, which may be reading a
// sequence that cannot go on without it: it is passed on as a frame longer
// than a message (its beginning and one byte more), for the session to
// refuse as its own reading of the editor would.
bool long_from_client() {
    const std::string_view head = ie::refused_frame();
    if (!ie::is_server_side_set() || glst_dolv_instructions::is_it_special_dolv_instruction(head)) {
        ie::pass_over_refused_frame();
        return false;
    }
    trace("ORVEL_PROXY : a frame of the editor longer than a message goes to the active session "
          "server");
    if (held) settle_held();
    std::string longer(head);
    longer.push_back(' ');
    return to_active_server(longer);
}

// One message of the editor or of the active session; long frames of the
// editor raised (MESSAGE_TOO_LONG).
void next_message(communication_side& side, std::string& buffer, std::int32_t& length) {
    const ie::long_frames before = ie::set_long_frames(ie::long_frames::RAISED);
    try {
        if (ie::is_server_side_set() && !held)
            ie::get_dolv_message_from_both_side(side, buffer, length);
        else
            ie::get_dolv_message(communication_side::CLIENT, buffer, length, true);
    } catch (...) {
        ie::set_long_frames(before);
        throw;
    }
    ie::set_long_frames(before);
}

// The editor is gone (its system reset or closed the connection, it has
// taken nothing for the send time limit, or the system ended its
// connection when its machine stopped answering): the active session
// server is told as at the editor's soft disconnection, FS(2), and its
// pipes are let go, so that an answer under way goes on without the editor
// and is kept for its next connection; nothing more is written to the
// editor.  Between two questions the server's session ends on it.  The
// suspended servers are told the end of the connection with the child's
// end.
bool route_connexion();

void editor_gone() {
    trace_error(answer_under_way ? "ORVEL_PROXY : the editor is gone, the active session goes on without it"
                                 : "ORVEL_PROXY : the editor is gone with no answer under way: its sessions end");
    connexion_closed = true;
    if (!ie::is_server_side_set()) return;
    try {
        ie::send_dolv_message(communication_side::SERVER, "FS(2)");
    } catch (const std::exception&) {
        trace_error("ORVEL_PROXY : the active session server takes no more messages");
    }
    ie::canal_descriptor input = ie::get_server_input_c();
    ie::canal_descriptor output = ie::get_server_output_c();
    ie::reset_canal_server_side();
    ie::release_registration(input);
    ie::release_registration(output);
}

}  // namespace

bool manage_multi_session_connexion(bool) {
    try {
        return route_connexion();
    } catch (const interface_os::OS_SOCKET_ERROR&) {
        // A stream out of step is an editor that is there, told its
        // protocol error; any other failure of its socket is its end.
        if (!interface_os::socket_stream_out_of_step()) editor_gone();
        throw;
    }
}

namespace {

bool route_connexion() {
    trace("--> MANAGE_MULTI_SESSION_CONNEXION");
    // A message as long as a message may be.
    std::string buffer(static_cast<std::size_t>(zt_strings::vstring_size), '\0');
    for (;;) {
        communication_side side = communication_side::CLIENT;
        std::int32_t length = 0;
        buffer.resize(static_cast<std::size_t>(zt_strings::vstring_size));
        try {
            next_message(side, buffer, length);
        } catch (const predefined::END_ERROR&) {
            if (!ie::is_server_side_set() || held) throw;
            server_gone_without_a_word();
            break;
        } catch (const ie::MESSAGE_TOO_LONG&) {
            if (long_from_client()) break;
            continue;
        }
        const std::string_view text(buffer.data(), static_cast<std::size_t>(length));
        trace_received(side, text);
        if (side == communication_side::CLIENT ? from_client(text) : from_server(text)) break;
    }
    trace("<-- MANAGE_MULTI_SESSION_CONNEXION");
    return false;
}

}  // namespace

void close_connexion_once(bool with_warning) {
    if (connexion_closed || !ie::is_client_side_set()) return;
    connexion_closed = true;
    ie::close_connexion(with_warning);
}

bool is_connexion_closed() noexcept {
    return connexion_closed;
}

void set_connexion_closed() noexcept {
    connexion_closed = true;
}

}  // namespace utilitaires_orvel_server
