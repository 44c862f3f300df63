// orvel_proxy, the front end: started as
//   orvel_proxy -framwrk_on_fifo [-u_name U] [-language L] -mono|-multi -host_name HOST
// in the installation's directory (its "zt_basic_info"), it listens for
// editors and forks one child per connection.  The child runs the
// handshake, shows the administrator's message and then serves the editor:
// in mono-session mode it runs the sessions itself, one after the other; in
// multi-session mode ("-multi") it routes each session to a session server
// "tarnhold" of its own (session/utilitaires_orvel_server_router.hpp).
// HOST is the name shown to the editors in the handshake; the socket
// listens on every interface whatever it names.
//
// Settings, from the environment:
//   ZT_LISTEN_PORT          the port to listen on (0: a free one); unset:
//                           the services database's "zentoria" over tcp,
//                           else 7001.  Once the socket listens, its port
//                           is printed as "listening on port N"
//   ZT_LISTEN_BACKLOG       connections the system queues for the accept
//                           loop (what the system allows: its
//                           net.core.somaxconn); those beyond it wait for
//                           the system's retries, seconds apart
//   ZT_LOGIN_TIME_LIMIT_MS  how long a connection may take to log in,
//                           counted from its accept whatever it sends
//                           (60000)
//   ZT_MAX_CONNECTIONS      editors served at once (256, 1 to 1000000);
//                           one more gets KO(1, message 1, 2) and the
//                           empty frame, and is closed, unless a
//                           connection has stayed silent (its SC not
//                           whole) for ZT_LOGIN_GRACE_MS: one of those is
//                           then closed to make room
//   ZT_MAX_PENDING_LOGINS   connections still logging in at once (1 to
//                           1000000; ZT_MAX_CONNECTIONS when unset); one
//                           more closes one silent that long, or is refused
//   ZT_MAX_PENDING_LOGINS_PER_SOURCE  those of them from one address (1 to
//                           1000000; unset: a quarter of the room, the
//                           lesser of the two above, at least 4 and at
//                           most half of it, 1 in a room of 1); one more
//                           from it closes its oldest one silent that
//                           long, or is refused
//   ZT_LOGIN_GRACE_MS       how long a connection whose SC has not come
//                           whole is kept from being closed for a newcomer
//                           (2000, 0 to 10000), or twice its retransmission
//                           timeout when that is longer (a long path)
//   ZT_TRACE_CATEGORIES     "ALL", or trace category images separated by
//                           commas, enabled besides INTERNAL_ERROR
//   ZT_SHELL_PAUSE_MS       the pause after each launch through the shell
//                           (1000), for tests
//   ZT_COMMAND_PAUSE_MS     the pause after each command of the file
//                           operations (1000), for tests
//   ZT_PIPE_OPEN_TIME_LIMIT_MS  how long opening a named pipe waits for
//                           the process at its other end (60000)
//   ZT_ADMIN_LOCK_WAIT_MS   how long a change of the users, groups or
//                           formalism file waits for the administration
//                           lock (10000; 0: one try)
//   ZT_KEEPALIVE_IDLE_S, ZT_KEEPALIVE_INTERVAL_S, ZT_KEEPALIVE_COUNT
//                           an editor's connection idle that long (300 s)
//                           is probed every interval (30 s); after count
//                           (4) probes unanswered its editor is gone;
//                           idle + interval x count 2147483 s at most
//   ZT_SEND_TIME_LIMIT_MS   how long a send to an editor may make no
//                           progress (60000, 5000 to 86400000: shorter, an
//                           editor's delayed acknowledgement on a long path
//                           would pass for none); past it the editor is gone
// (a session server inherits them).
// Room for logins (session/login_room): a connection whose SC has come
// whole (read, or still unread in its socket) is never closed for a
// newcomer, nor one younger than ZT_LOGIN_GRACE_MS (or than twice its own
// retransmission timeout, on a long path); a newcomer closes only a
// connection of its own address or of one holding at least as many still
// logging in: with none to close, it is refused in words, and the refused
// connection lingers, its sending side shut and what comes on it dropped,
// until its editor ends it, so that no reset destroys the refusal.  A
// connection for which no process can be made (the account at its process
// limit) is refused the same way, at once, and one connection the room
// would close at its caps is closed, so that the next finds a process; the
// start warns when the account's process limit is below what the room may
// take.
//
// "--help" ("-h") prints the usage on standard output (status 0); "-version",
// "--version" and "-kit_name" take no other word ("--help" neither); a command line
// of another form is refused before anything starts, with what is wrong
// (naming the word) and the usage on standard error (status 2).  The listening
// process exits 1 when its own start or loop fails (catalogue, settings,
// installation, bind, accept), with one line on standard error
// saying what failed, and 0 after "-version" ("--version") or "-kit_name"; a child exits
// 0 on every ending of its connection.  The traces say the rest.
//
// Every setting is checked, and applied, before the start writes anything
// (its trace, the default files the environment makes under the
// administration lock): a bad one leaves the installation as it was.  An
// installation whose users file this account cannot read, or whose
// temporary-data directory it cannot write in, is refused before the
// socket listens, the line naming the file.  Standard output holds only
// what a script reads: the usage, the version and "listening on port N";
// every warning and error goes to standard error.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "containers/zt_error.hpp"
#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "context/services_fichiers.hpp"
#include "environment/current_display.hpp"
#include "environment/interface_environnement.hpp"
#include "programs/common/program_start.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/dolv_parser.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "session/login_room.hpp"
#include "session/utilitaires_orvel_server.hpp"
#include "session/utilitaires_orvel_server_router.hpp"
#include "session/utilitaires_session_manager.hpp"
#include "session/utilitaires_session_manager_session.hpp"
#include "system/framework_err_msg.hpp"
#include "system/gest_es_standard.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace {

ZT_EXCEPTION(HUGE_PROBLEM, "ORVEL_PROXY.HUGE_PROBLEM");

namespace ie = interface_environnement;
namespace uos = utilitaires_orvel_server;
using utilitaires_traces::categorie_de_traces;
using msg = framework_err_msg::internal_msg_erreur;

void trace(std::string_view line) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_DEFAULT, line);
}
void trace_error(std::string_view line) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, line);
}

constexpr const char* usage_text =
    "usage: orvel_proxy -framwrk_on_fifo [-language LANGUAGE] -mono|-multi -host_name HOST\n"
    "       orvel_proxy -version | --version | -kit_name | -h | --help\n"
    "Started in an installation's directory (where its zt_basic_info lies), it listens\n"
    "for editors and serves each connection in a process of its own.\n"
    "  -framwrk_on_fifo    the environment's processes talk on named pipes\n"
    "  -language LANGUAGE  ENGLISH (the default), FRENCH, SPANISH or GERMAN: the messages'\n"
    "                      language\n"
    "  -mono               each connection runs its sessions itself, one after the other\n"
    "  -multi              each session of a connection runs in a tarnhold of its own\n"
    "  -host_name HOST     the host name shown to the editors when they log in; the front\n"
    "                      end listens on every interface whatever it names\n"
    "  -version, --version print the version and end\n"
    "  -kit_name           print the kit's name and end\n"
    "Settings, from the environment:\n"
    "  ZT_LISTEN_PORT          the port (0: a free one); unset: the services database's\n"
    "                          zentoria/tcp, else 7001; printed once the socket listens\n"
    "  ZT_LISTEN_BACKLOG       connections queued for the accept loop (the system's\n"
    "                          net.core.somaxconn)\n"
    "  ZT_LOGIN_TIME_LIMIT_MS  how long a connection may take to log in (60000)\n"
    "  ZT_MAX_CONNECTIONS      editors served at once (256); when they are reached, a\n"
    "                          connection silent (no whole SC) for ZT_LOGIN_GRACE_MS is\n"
    "                          closed for a new one, else the new one is refused\n"
    "  ZT_MAX_PENDING_LOGINS   connections still logging in at once (ZT_MAX_CONNECTIONS);\n"
    "                          one more closes one silent that long, or is refused\n"
    "  ZT_MAX_PENDING_LOGINS_PER_SOURCE  connections still logging in from one address\n"
    "                          (a quarter of the lesser of the two above, at least 4, at\n"
    "                          most half; 1 to 1000000); one more from it closes its\n"
    "                          oldest one silent that long, or is refused\n"
    "  ZT_LOGIN_GRACE_MS       how long a connection without a whole SC is safe from\n"
    "                          being closed for a new one (2000; 0 to 10000), longer\n"
    "                          on a long path: twice its retransmission timeout\n"
    "  ZT_TRACE_CATEGORIES     ALL, or trace categories separated by commas\n"
    "  ZT_SHELL_PAUSE_MS       the pause after a launch through the shell (1000)\n"
    "  ZT_COMMAND_PAUSE_MS     the pause after a command such as du (1000)\n"
    "  ZT_PIPE_OPEN_TIME_LIMIT_MS  how long opening a named pipe waits for the process\n"
    "                          at its other end (60000; 1 to 86400000)\n"
    "  ZT_ADMIN_LOCK_WAIT_MS   how long a change of the users, groups or formalism file\n"
    "                          waits for the administration lock (10000; 0 to 86400000)\n"
    "  ZT_KEEPALIVE_IDLE_S     an idle editor's connection is probed after it (300; 1 to 32767)\n"
    "  ZT_KEEPALIVE_INTERVAL_S then every so many seconds (30; 1 to 32767)\n"
    "  ZT_KEEPALIVE_COUNT      the probes unanswered that end the connection (4; 1 to 127;\n"
    "                          idle + interval x count 2147483 s at most)\n"
    "  ZT_SEND_TIME_LIMIT_MS   how long a send to an editor may make no progress before\n"
    "                          the editor is taken as gone (60000; 5000 to 86400000)\n"
    "Traces go to Orvel_proxy.<pid> in the installation's directory.\n";

// The long form of "-version".
constexpr std::string_view long_version = "--version";

// "--help" anywhere, but after a first word that asks for the version or
// the kit's name: such a word takes no other (misuse, below).
bool asks_for_help(int argc, char** argv) {
    namespace de = donnees_environnement;
    if (argc > 1 && (argv[1] == de::ask_for_version_only_parameter ||
                     argv[1] == de::ask_for_kit_name_only_parameter || std::string_view(argv[1]) == long_version))
        return false;
    for (int i = 1; i < argc; ++i)
        if (const std::string_view w = argv[i]; w == "--help" || w == "-h") return true;
    return false;
}

// What is wrong with the command line, naming the word, or nothing when it
// has the form the usage gives (the environment's own start reads it
// again, and the front end's arguments after it): a request for the
// version or the kit's name, or the framework word, the optional user and
// language, the mode and the host.  A misuse is refused before anything
// starts: no trace file is made, nothing is written on standard output.
std::string misuse(int argc, char** argv) {
    namespace de = donnees_environnement;
    const auto quoted = [](std::string_view w) { return "\"" + std::string(w) + "\""; };
    if (argc < 2) return "no arguments: -framwrk_on_fifo, -mono or -multi and -host_name HOST are needed";
    if (argv[1] == de::ask_for_version_only_parameter ||
        argv[1] == de::ask_for_kit_name_only_parameter || std::string_view(argv[1]) == long_version)
        return argc == 2 ? std::string() : std::string(argv[1]) + " takes no other word: " + quoted(argv[2]);
    if (argv[1] != de::framwrk_comm_tub)
        return "the first word must be " + std::string(de::framwrk_comm_tub) +
               " (or -version, --version, -kit_name, --help), not " + quoted(argv[1]);
    int i = 2;
    if (i < argc && argv[i] == de::u_name_parameter) {
        if (i + 1 >= argc) return "-u_name needs a user name";
        i += 2;
    }
    if (i < argc && argv[i] == de::language_parameter) {
        if (i + 1 >= argc) return "-language needs a language";
        try {
            (void)types_predefinis::to_languages(argv[i + 1]);
        } catch (const std::exception&) {
            return "unknown language " + quoted(argv[i + 1]) +
                   " (ENGLISH, FRENCH, SPANISH or GERMAN)";
        }
        i += 2;
    }
    if (i >= argc) return "-mono or -multi is missing";
    if (argv[i] != de::mproxy_par_mono && argv[i] != de::mproxy_par_multi)
        return "-mono or -multi is expected, not " + quoted(argv[i]);
    ++i;
    if (i >= argc) return "-host_name HOST is missing";
    if (argv[i] != de::mproxy_par_host_name)
        return "-host_name is expected, not " + quoted(argv[i]);
    ++i;
    if (i >= argc) return "-host_name needs a host name";
    ++i;
    if (i < argc) return "a word too many: " + quoted(argv[i]);
    return {};
}

// What the listening process tells the person who started it when its
// start or its loop fails, on standard error after "orvel_proxy: " (the
// trace holds the details); each stage names its own failure.
std::string start_failure;
// This process serves one editor (it is a forked child).
bool serving_editor = false;
// close_connexion once per connection (the router may have closed it),
// and only where an editor is.
void close_once(bool with_warning) {
    try {
        uos::close_connexion_once(with_warning);
    } catch (const std::exception&) {
        trace("Probleme : l'editeur n'a pu etre prevenu de la fin");
    }
}

// The endings call these to clean up; what fails there is only traced: the
// ending is already under way.
void end_in_order(bool notify_active_server) {
    try {
        ie::term_environnement(notify_active_server);
    } catch (const std::exception& e) {
        trace(std::string("Probleme a la terminaison : ").append(e.what()));
    }
}
void end_on_error(bool notify_client, bool notify_active_server) {
    try {
        if (notify_client && (uos::is_connexion_closed() || !ie::is_client_side_set()))
            notify_client = false;
        if (notify_client) uos::set_connexion_closed();
        ie::term_env_on_error(notify_client, notify_active_server);
    } catch (const std::exception& e) {
        trace(std::string("Probleme a la terminaison : ").append(e.what()));
    }
}

// The editor sent what no frame is (a negative length, or one above any
// frame): it is still there and is told, KO(1, message 4, 1), the warning
// 57 and the empty frame, before its connection is closed; what the stream
// held after is not read.
void tell_protocol_error() {
    try {
        if (uos::is_connexion_closed() || !ie::is_client_side_set()) return;
        ie::send_to_client(dolv_constructor::make_knock_out(
            msg::get_message(framework_err_msg::fm_err_low_lv_protocol_pb), 1));
    } catch (const std::exception&) {
        trace("Probleme : l'editeur n'a pu etre prevenu de l'erreur de protocole");
    }
    close_once(true);
}

// The port to listen on (negative: the services database's "zentoria",
// else its default) and the backlog, as the settings give them.  Unset,
// the backlog is what the system allows (interface_os::
// system_listen_backlog): editors arriving together (a class starting its
// editors at once, a thousand after a network's outage) must all be queued
// while the loop accepts and forks; one dropped waits for the system's
// retries, seconds apart, and one whose handshake the system completed
// with a cookie may be reset once the queue has room again.
std::int32_t listen_port = -1;
std::int32_t listen_backlog = 0;

void read_command_line() {
    const std::int32_t count = ie::env_arg_count();
    trace("Lancement avec " + std::to_string(count) + " arguments");
    for (std::int32_t i = 1; i < count; ++i)
        trace("    argument numero " + std::to_string(i) + "\t-> " + ie::env_arg_value(i));
    const std::string first = count > 1 ? ie::env_arg_value(1) : std::string();
    if (first == donnees_environnement::mproxy_par_multi) {
        uos::set_orvel_proxy_mode(uos::proxy_mode::MULTI_SESSION);
    } else if (first == donnees_environnement::mproxy_par_mono) {
        uos::set_orvel_proxy_mode(uos::proxy_mode::MONO_SESSION);
    } else {
        trace_error("ORVEL_PROXY : -mono or -multi is expected");
        throw HUGE_PROBLEM();
    }
    trace("Mode detecte : " + std::string(uos::image(uos::get_orvel_proxy_mode())));
    if (count != 4 || ie::env_arg_value(2) != donnees_environnement::mproxy_par_host_name) {
        trace_error("ORVEL_PROXY : no host name has be specified ");
        throw HUGE_PROBLEM();
    }
    contexte_global::set_host_name(ie::env_arg_value(3));
}

// The listening socket on the port the settings name.
std::int32_t open_listening_socket() {
    const std::int32_t port = listen_port;
    const std::int32_t backlog = listen_backlog;
    start_failure = port < 0 ? std::string("cannot listen on the zentoria service's port")
                             : "cannot listen on port " + std::to_string(port);
    const std::int32_t socket =
        port < 0 ? interface_os::get_service_port(donnees_environnement::zentoria_service_id,
                                                  donnees_environnement::zentoria_service_nb, backlog)
                 : interface_os::listen_on_port(donnees_environnement::zentoria_service_id, port, backlog);
    // Said on every start, whatever the port: the front end is ready, and
    // a script reads the port here.
    gest_es_standard::affiche("listening on port " + std::to_string(interface_os::get_socket_port(socket)));
    return socket;
}

// The handshake, each refusal told to the editor before it goes on.
void handshake() {
    try {
        (void)uos::open_orvel_session();
    } catch (const gestion_utilisateurs::USER_NOT_REGISTERED&) {
        trace_error("ORVEL_PROXY : User unknown");
        ie::send_to_client(dolv_constructor::make_knock_out(
            msg::get_message(framework_err_msg::fm_err_user_unknown), 2));
        throw;
    } catch (const gestion_utilisateurs::BAD_PASSWORD&) {
        trace_error("ORVEL_PROXY : Erroneous password");
        ie::send_to_client(dolv_constructor::make_knock_out(
            msg::get_message(framework_err_msg::fm_err_bad_password), 2));
        throw;
    } catch (const gestion_utilisateurs::USERS_MANAGEMENT_ERROR&) {
        // The users file cannot be read (the registry's trace names it and
        // why): no login can be checked, and the editor is told so.
        trace_error("ORVEL_PROXY : the accounts cannot be read, the login is refused");
        ie::send_to_client(dolv_constructor::make_knock_out(
            msg::get_message(framework_err_msg::fm_err_pb_serv_menu_dsc,
                             donnees_environnement::user_description_file),
            1));
        throw;
    } catch (const uos::CANNOT_CREATE_WORKSPACE&) {
        trace_error("ORVEL_PROXY : the workspace of the user cannot be created in " +
                    contexte_global::get_connected_user_name_home());
        ie::send_to_client(dolv_constructor::make_knock_out(
            msg::get_message(framework_err_msg::fm_pb_create_workspace,
                             contexte_global::get_connected_user_name_home()),
            1));
        throw;
    } catch (const uos::CANNOT_WRITE_TEMPORARY_DATA&) {
        // The reading traced what failed: no login can be read here.
        trace_error("ORVEL_PROXY : the server cannot write its temporary data, the login is refused");
        ie::send_to_client(dolv_constructor::make_knock_out(
            msg::get_message(framework_err_msg::fm_pb_create_workspace, uos::temporary_data_refusal()), 1));
        throw;
    } catch (const dolv_parser::ORVEL_END_OF_CONNEXION&) {
        // The editor's FC() in place of a login's answer (its version, say):
        // the orderly end of its connection, which the endings trace.
        throw;
    } catch (const zt_error::error& e) {
        trace_error(std::string("Other exception... (").append(e.name()).append(")"));
        throw;
    } catch (...) {
        trace_error("Other exception...");
        throw;
    }
}

// The child's work on its connection.  It ends through an exception, or,
// in multi-session mode, returns once the active session server has ended
// the connection: the suspended ones are then told, and the child ends.
void serve_editor() {
    handshake();
    uos::manage_log_message();
    if (uos::get_orvel_proxy_mode() == uos::proxy_mode::MULTI_SESSION) {
        trace("On est passe en mode multi-session");
        (void)uos::manage_multi_session_connexion(true);
        end_in_order(false);
        return;
    }
    trace("On est passe en mode mono-session");
    utilitaires_session_manager::init_session_manager(true);
    while (contexte_global::is_session_connected()) utilitaires_session_manager::one_session();
    throw dolv_parser::ORVEL_END_OF_CONNEXION();
}

// The listening process reaps a child as soon as the system tells it that
// one has ended (SIGCHLD, queued on the descriptor of a child watch that
// its wait for the next editor watches beside the listening socket and the
// reports of the logins under way): it wakes for an editor, a report or
// an end, never on a clock, so that idle editors cost it nothing however
// many they are.  Where no watch can be had, it wakes this often to reap.
constexpr std::int32_t reap_interval_ms = 250;
int child_watch = -1;
// A child has ended since the last reaping (or no watch tells it).
bool child_ended = true;

// The pages of the listening process's table of its connections: a
// mapping of their own for each block the table takes (zt_encapsulation's
// mapped areas), which a connection's process unmaps as it starts.  The
// listening process writes its table after every fork (the entries it
// adds, those it updates, and those a reaped connection's removal shifts,
// the whole table behind it), and a page it writes is copied, its former
// content left to the processes forked before: a child that kept the
// table would come to hold, of its own, as many pages as the editors
// connected before it fill.
template <class T>
struct own_pages {
    using value_type = T;
    own_pages() = default;
    template <class U>
    explicit own_pages(const own_pages<U>&) noexcept {}
    T* allocate(std::size_t n) {
        void* const area = zt_encapsulation::ZT_encapsulation_map_area(n * sizeof(T));
        if (area == nullptr) throw std::bad_alloc();
        return static_cast<T*>(area);
    }
    void deallocate(T* area, std::size_t n) noexcept { zt_encapsulation::ZT_encapsulation_unmap_area(area, n * sizeof(T)); }
    friend bool operator==(const own_pages&, const own_pages&) noexcept { return true; }
};

// The children of the listening process, one per connection, in the order
// the connections came (session/login_room: how far each login has come,
// and the room's decisions).  Until the child reports its login (its login
// frame whole, then its editor's password checked: utilitaires_orvel_server::
// set_login_report), the listening process holds the reading end of the
// pipe of that report; the end of the stream on it without the login is a
// child that ended before.  While the connection is silent it also keeps
// its own copy of the connection's socket, to look there for a login frame
// that has come whole but that the child has not reported yet (a burst of
// connections is accepted faster than their children run).
std::vector<login_room::connection, own_pages<login_room::connection>> children;
// The descriptors the listening process waits on (wait_for_work), written
// at every turn: in pages of their own too.
std::vector<zt_encapsulation::watched_descriptor, own_pages<zt_encapsulation::watched_descriptor>> watched;

// The bounds of the room, as the settings give them.
login_room::limits room_limits{uos::default_max_children, uos::default_max_children,
                               login_room::default_pending_per_source(uos::default_max_children),
                               login_room::default_grace_ms};

void stop_watching_login(login_room::connection& c) {
    if (c.report < 0) return;
    (void)zt_encapsulation::ZT_encapsulation_close_quiet(c.report);
    c.report = -1;
}
void let_socket_go(login_room::connection& c) {
    if (c.socket < 0) return;
    (void)zt_encapsulation::ZT_encapsulation_close_quiet(c.socket);
    c.socket = -1;
}
// What is kept of a connection whose state says it: its socket only while
// it is silent, its report only while it logs in.
void keep_what_is_needed(login_room::connection& c) {
    if (c.state != login_room::login_state::SILENT) let_socket_go(c);
    if (!login_room::is_logging_in(c.state)) stop_watching_login(c);
}

void trace_under_way(const login_room::connection& c, std::string_view how) {
    trace("ORVEL_PROXY : the connection of process " + std::to_string(c.pid) +
          " has its login under way" + std::string(how));
}

// What the child has reported of its login since: its login frame whole,
// or its login over (logged in, or the child ended: the end of the stream).
void read_login_report(login_room::connection& c) {
    if (c.report < 0) return;
    char report[8];
    const std::int64_t got = zt_encapsulation::ZT_encapsulation_read_text(c.report, report, sizeof report);
    if (got < 0 && zt_encapsulation::ZT_encapsulation_errno() == EAGAIN) return;  // nothing new
    const login_room::login_state before = c.state;
    // A report that cannot be read: the login can no longer be followed.
    c.state = got < 0 ? login_room::login_state::LOGGED_IN
                      : login_room::after_report(c.state, std::string_view(report, static_cast<std::size_t>(got)),
                                                 got == 0);
    if (c.state == login_room::login_state::UNDER_WAY && before != c.state) trace_under_way(c, "");
    keep_what_is_needed(c);
}

// How far a silent connection's login has come, looked at just before it
// may be closed: its socket first (a whole login frame there, unread, puts
// its login under way), then its report.  In that order nothing is missed:
// the child reports the frame while it is still whole in the socket, and
// takes it only after, so that a frame gone from the socket when it is
// looked for has been reported before.
void look_at_login(login_room::connection& c) {
    if (c.state == login_room::login_state::SILENT && c.socket >= 0 &&
        interface_os::whole_frame_waiting(c.socket, glst_dolv_instructions::max_wire_text) >= 0) {
        c.state = login_room::login_state::UNDER_WAY;
        trace_under_way(c, " (its frame is in, unread)");
    }
    read_login_report(c);
    keep_what_is_needed(c);
}

// When a child has ended (the watch looked at now: an end told since the
// last wait counts), the ended children reaped and forgotten.
void reap_ended_children() {
    if (zt_encapsulation::ZT_encapsulation_child_watch_fired(child_watch)) child_ended = true;
    if (!child_ended) return;
    child_ended = child_watch < 0;
    for (int pid = zt_encapsulation::ZT_encapsulation_reap_one(); pid > 0;
         pid = zt_encapsulation::ZT_encapsulation_reap_one())
        for (auto c = children.begin(); c != children.end(); ++c)
            if (c->pid == pid) {
                stop_watching_login(*c);
                let_socket_go(*c);
                children.erase(c);
                break;
            }
}

// The children's reports read, then the ended children reaped (what one
// reported before it ended is read, and traced, first).
void update_children() {
    for (login_room::connection& c : children) read_login_report(c);
    reap_ended_children();
}

// Ends a connection still silent (its child killed before it has done
// anything but wait for the editor), for a new one.
void close_for_newcomer(login_room::connection& c) {
    const int ended = zt_encapsulation::ZT_encapsulation_kill_child(c.pid);
    trace_error("ORVEL_PROXY : the connection of process " + std::to_string(c.pid) +
                " has not logged in yet and is closed, for a new connection" +
                (ended == 0 ? std::string()
                            : " (it could not be ended: error " + std::to_string(-ended) + ")"));
    // One that could not be ended is no longer taken as logging in: it
    // ends at its login time limit.
    c.state = ended == 0 ? login_room::login_state::CLOSED : login_room::login_state::LOGGED_IN;
    keep_what_is_needed(c);
}

// Closes the connection at that position when it is still silent, looked
// at once more; answers whether it did.
bool close_if_still_silent(std::size_t index) {
    login_room::connection& c = children[index];
    look_at_login(c);
    if (c.state != login_room::login_state::SILENT) return false;
    close_for_newcomer(c);
    return true;
}

// Makes room for a new connection from the address `from`, so that
// connections that never log in cannot keep out those who do: the room's
// steps (login_room::next_step) done one by one, a connection to close
// looked at again just before, so that one whose login frame has come since
// is not taken.  A login under way is never closed: when no connection may
// be closed, the newcomer is refused (false, traced).
bool make_room(std::int64_t from) {
    update_children();
    for (;;) {
        const login_room::step s = login_room::next_step(
            children, from, room_limits, zt_encapsulation::ZT_encapsulation_elapsed_ms());
        if (s.what == login_room::action::ADMIT) return true;
        if (s.what != login_room::action::CLOSE) {
            trace_error("ORVEL_PROXY : " + login_room::refusal_line(s, from));
            return false;
        }
        (void)close_if_still_silent(s.index);
    }
}

// No process could be made for a newcomer from `from`: one connection that
// the room would close at its caps is closed, so that its process is free
// for the next newcomer; none while one closed before is still on its way
// out (login_room::to_close_for_a_process).
void free_a_process(std::int64_t from) {
    for (;;) {
        const std::optional<std::size_t> c = login_room::to_close_for_a_process(
            children, from, room_limits, zt_encapsulation::ZT_encapsulation_elapsed_ms());
        if (!c || close_if_still_silent(*c)) return;
    }
}

// The pipe on which a new child reports its login: the reading end
// (non-blocking) for the listening process, the writing end for the child;
// both negative when none could be made (the connection then counts as
// logged in from the start, and this is traced).
void make_login_pipe(int ends[2]) {
    if (zt_encapsulation::ZT_encapsulation_pipe(ends) != 0) {
        ends[0] = ends[1] = -1;
        trace_error("ORVEL_PROXY : no pipe for the login report, the connection counts as logged in");
        return;
    }
    std::int32_t status = 0;
    zt_encapsulation::ZT_encapsulation_set_non_blocking(ends[0], status);
}

// The accepted connection as the client side of the environment.
void install_editor(std::int32_t socket) {
    const ie::canal_descriptor editor = ie::create_canal_descriptor(
        socket, ie::comm_behaviour_type::SOCKET, services_fichiers::empty_file_link);
    ie::set_client_input_c(editor);
    ie::set_client_output_c(editor);
}

// Refused connections on their way out (login_room::refusal_linger_ms):
// their sending side shut, the refusal on its way, they are closed once
// their editor has ended its side or their time is up.  The listening
// process never waits on them: it looks at them between two connections,
// and every linger_look_ms while it waits for the next one.
struct lingering_refusal {
    std::int32_t socket = -1;
    std::int64_t until_ms = 0;
};
std::vector<lingering_refusal> lingering;
constexpr std::int32_t linger_look_ms = 100;
std::int64_t next_linger_look_ms = 0;
// What one look takes of a refused editor that keeps sending, at most.
constexpr int linger_reads_per_look = 16;

// What came from a refused editor, read and dropped; answers whether it
// has ended its side (or its connection has failed): nothing more comes.
bool drop_what_came(std::int32_t socket) {
    char bytes[4096];
    for (int i = 0; i < linger_reads_per_look; ++i) {
        const std::int32_t n = zt_encapsulation::ZT_encapsulation_read_now(socket, bytes, sizeof bytes);
        if (n > 0) continue;
        return n == 0 || zt_encapsulation::ZT_encapsulation_errno() != EAGAIN;
    }
    return false;
}

// Closes a refused connection, what it sent read first, so that the close
// itself answers with no reset.
void close_refused(const lingering_refusal& r, bool ended) {
    (void)drop_what_came(r.socket);
    trace(std::string("ORVEL_PROXY : a refused connection is closed, ") +
          (ended ? "its editor has ended it" : "its time is up"));
    try {
        interface_os::close_socket(r.socket, false);
    } catch (const std::exception&) {
    }
}

// The refused connections whose editor has ended its side, or whose time
// is up, closed; at most every linger_look_ms unless `now` says otherwise.
void look_at_lingering(bool now = false) {
    if (lingering.empty()) return;
    const std::int64_t at = zt_encapsulation::ZT_encapsulation_elapsed_ms();
    if (!now && at < next_linger_look_ms) return;
    next_linger_look_ms = at + linger_look_ms;
    std::erase_if(lingering, [at](const lingering_refusal& r) {
        const bool ended = drop_what_came(r.socket);
        if (!ended && at < r.until_ms) return false;
        close_refused(r, ended);
        return true;
    });
}

// The refusal written, the connection's sending side is shut and it joins
// the lingering ones, the oldest of them closed when they are
// login_room::max_lingering already.  A connection whose side cannot be
// shut is gone already: closed at once.
void linger_after_refusal(std::int32_t socket) {
    if (zt_encapsulation::ZT_encapsulation_shutdown(socket, 1) != 0) {
        close_refused({socket, 0}, true);
        return;
    }
    if (lingering.size() >= static_cast<std::size_t>(login_room::max_lingering)) {
        close_refused(lingering.front(), false);
        lingering.erase(lingering.begin());
    }
    const std::int32_t rto_ms = zt_encapsulation::ZT_encapsulation_round_trips(socket).rto_ms;
    lingering.push_back({socket, zt_encapsulation::ZT_encapsulation_elapsed_ms() +
                                     login_room::refusal_linger_ms(rto_ms)});
}

// In a connection's process: the listening process's refused connections
// are none of its own.
void let_lingering_go() {
    for (const lingering_refusal& r : lingering) (void)zt_encapsulation::ZT_encapsulation_close_quiet(r.socket);
    lingering.clear();
}

// A connection that is not served is told why before it is closed, as a
// refused login is: KO(1, message 1, 2), then the empty frame, written on
// its socket as they are (no editor's channel is set up for it).  These
// few bytes go into the fresh connection's empty send buffer at once, so
// the listening process never waits on them; the write side is then shut
// down, so that they reach the editor ahead of the end, and the connection
// lingers until its editor has ended it (linger_after_refusal).  A failed
// write is only traced.
void refuse_connection(std::int32_t socket) {
    try {
        glst_dolv_instructions::dolv_instruction ko = dolv_constructor::make_knock_out(
            msg::get_message(framework_err_msg::fm_err_max_session_reach), 2);
        char text[glst_dolv_instructions::max_wire_text];
        std::int32_t n = 0;
        try {
            n = glst_dolv_instructions::write_dolv_instruction(
                ko, std::span<char, glst_dolv_instructions::max_wire_text>(text));
        } catch (...) {
            glst_dolv_instructions::destroy_dolv_instruction(ko);
            throw;
        }
        glst_dolv_instructions::destroy_dolv_instruction(ko);
        ie::send_to_orvel(socket, std::string_view(text, static_cast<std::size_t>(n)));
        ie::send_to_orvel(socket, std::string_view{});
    } catch (const std::exception&) {
        trace("Probleme : l'editeur refuse n'a pu etre prevenu");
    }
    linger_after_refusal(socket);
}

// No process could be made for the accepted connection (error: the
// system's error number): it is refused as a connection beyond
// ZT_MAX_CONNECTIONS is (KO(1, message 1, 2), the empty frame), the failure
// traced, and the listening process goes on at once with the next one: one
// connection's failed fork never ends the service, nor holds up those
// queued behind it.
void refuse_unforked(std::int32_t socket, int error) {
    trace_error("Echec au Fork!");
    trace_error("ORVEL_PROXY : no process can be made for a new connection (" +
                zt_encapsulation::ZT_encapsulation_error_text(error) + "), it is refused");
    refuse_connection(socket);
}

// An editor whose machine has gone (asleep, its network or NAT gone)
// sends nothing more, not even the end of its connection: its connection
// is probed once it has been idle ZT_KEEPALIVE_IDLE_S, then every
// ZT_KEEPALIVE_INTERVAL_S, and ZT_KEEPALIVE_COUNT probes unanswered end it
// (the session's read or write then fails, and its process ends).  Data
// sent to it and left unacknowledged as long ends it too (the system's
// user timeout, in milliseconds as an int: the three settings together
// come to 2147483 s at most, checked at the start).
std::int32_t keepalive_idle_s = 300;
std::int32_t keepalive_interval_s = 30;
std::int32_t keepalive_count = 4;
constexpr std::int64_t longest_user_timeout_s = std::numeric_limits<std::int32_t>::max() / 1000;

std::int64_t keepalive_span_s() {
    return std::int64_t{keepalive_idle_s} + std::int64_t{keepalive_interval_s} * keepalive_count;
}

void keep_editor_checked(std::int32_t socket) {
    if (const int r = zt_encapsulation::ZT_encapsulation_keep_alive(socket, keepalive_idle_s,
                                                                    keepalive_interval_s, keepalive_count);
        r != 0)
        trace_error("ORVEL_PROXY : the connection's keepalive cannot be set (error " + std::to_string(-r) +
                    "), a vanished editor is seen only by a send");
    if (const int r = zt_encapsulation::ZT_encapsulation_set_user_timeout(
            socket, static_cast<std::int32_t>(keepalive_span_s() * 1000));
        r != 0)
        trace_error("ORVEL_PROXY : the connection's bound on unacknowledged data cannot be set (error " +
                    std::to_string(-r) + "), data sent to a vanished editor is bounded only by the send time limit");
}

// In a connection's process, the listening process's table of the others
// let go, and its refusals on their way out: their descriptors closed,
// the entries only read (a page written here would be copied), its pages
// unmapped, so that nothing the listening process writes in it later
// stays in this process.
void forget_the_room() {
    for (const login_room::connection& c : children)
        for (const std::int32_t fd : {c.report, c.socket})
            if (fd >= 0) (void)zt_encapsulation::ZT_encapsulation_close_quiet(fd);
    decltype(children)().swap(children);
    decltype(watched)().swap(watched);
    let_lingering_go();
}

// A connection's process as its start left it: its id in the listening
// process, 0 in the child itself, -1 when none could be made (error: why).
struct started {
    std::int32_t pid = -1;
    int error = 0;
};

// Starts the process of an accepted connection: the pipe of its login's
// report, the fork, and in the child its set-up as the connection's
// process (the editor's channel, its keepalive and send bound, nothing of
// the listening process's other connections).  In the listening process
// the connection joins the room, silent, with its socket kept to be looked
// into; no process: the pipe is closed again and the socket is left to
// the caller.
started start_connection(std::int32_t listening, std::int32_t socket, std::int64_t from,
                         std::int64_t accepted_at) {
    // No reading of the users file here: the child takes over the one made
    // at the start while the file is unchanged, else reads it.
    int login[2];
    make_login_pipe(login);
    // The round trips as the handshake gave them, for the grace.
    const zt_encapsulation::round_trips trips = zt_encapsulation::ZT_encapsulation_round_trips(socket);
    started s;
    s.pid = interface_os::fork();
    s.error = s.pid < 0 ? zt_encapsulation::ZT_encapsulation_errno() : 0;
    trace("Resultat du fork : " + std::to_string(s.pid));
    if (s.pid < 0) {
        for (const int end : login)
            if (end >= 0) (void)zt_encapsulation::ZT_encapsulation_close_quiet(end);
        return s;
    }
    if (s.pid == 0) {
        // SIGCHLD back to what it was: the connection's own children are
        // its business.
        zt_encapsulation::ZT_encapsulation_end_child_watch(child_watch);
        child_watch = -1;
        trace("C'est le fils (orvel_serveur) qui s'execute!");
        serving_editor = true;
        install_editor(socket);
        keep_editor_checked(socket);
        interface_os::bound_sends(socket);
        interface_os::close_socket(listening, false);
        forget_the_room();
        if (login[0] >= 0) (void)zt_encapsulation::ZT_encapsulation_close_quiet(login[0]);
        uos::set_login_report(login[1]);
        uos::set_accepted_at(accepted_at);
        return s;
    }
    trace("On est toujours dans le pere (orvel_proxy)");
    if (login[1] >= 0) (void)zt_encapsulation::ZT_encapsulation_close_quiet(login[1]);
    children.push_back(login_room::connection{.pid = s.pid,
                                              .source = from,
                                              .state = login[0] >= 0
                                                           ? login_room::login_state::SILENT
                                                           : login_room::login_state::LOGGED_IN,
                                              .accepted_at_ms = accepted_at,
                                              .report = login[0],
                                              .socket = socket,
                                              .round_trip_grace_ms = login_room::round_trip_grace_ms(trips.rto_ms)});
    if (const std::int32_t grace = login_room::grace_of(children.back(), room_limits); grace > room_limits.grace_ms)
        trace("ORVEL_PROXY : the connection of process " + std::to_string(s.pid) + " is safe for " +
              std::to_string(grace) + " ms (its round trip " + std::to_string(trips.rtt_ms) +
              " ms, its resend after " + std::to_string(trips.rto_ms) + " ms)");
    keep_what_is_needed(children.back());
    return s;
}

// The processes the front end may hold at once, the room full: the
// listening process and one process per connection (ZT_MAX_CONNECTIONS,
// those still logging in among them: ZT_MAX_PENDING_LOGINS adds none), and
// in multi-session mode each editor's active session server besides.  The
// tools that sessions run, the session servers of suspended sessions (five
// at most per editor) and the shells that start them come on top.
std::int64_t processes_needed() {
    const std::int64_t per_editor =
        uos::get_orvel_proxy_mode() == uos::proxy_mode::MULTI_SESSION ? 2 : 1;
    return 1 + per_editor * room_limits.max_connections;
}

// The account's process limit below what the room may take: said once, at
// the start, on standard error and in the trace.  Connections past the
// limit are refused in words, but an operator should know before.  root is
// not held to the limit.
void warn_if_processes_short() {
    const std::int64_t limit = zt_encapsulation::ZT_encapsulation_process_limit();
    const std::int64_t needed = processes_needed();
    if (limit < 0 || limit >= needed || zt_encapsulation::ZT_encapsulation_geteuid() == 0) return;
    const std::string line =
        "warning: this account may run " + std::to_string(limit) +
        " processes at once (its process limit), fewer than the " + std::to_string(needed) +
        " the front end may take with ZT_MAX_CONNECTIONS " +
        std::to_string(room_limits.max_connections) +
        (uos::get_orvel_proxy_mode() == uos::proxy_mode::MULTI_SESSION
             ? " in -multi mode (2 per editor and 1)"
             : " in -mono mode (1 per editor and 1)") +
        ": connections past it are refused; raise the limit or lower ZT_MAX_CONNECTIONS";
    trace_error("ORVEL_PROXY : " + line);
    zt_encapsulation::ZT_encapsulation_stderr("orvel_proxy: " + line + "\n");
}

// The descriptors the listening process may hold at once, the room full:
// for each connection still logging in its report's pipe and, while it is
// silent, a copy of its socket; the refused connections on their way out;
// a few of its own besides (the listening socket, the trace, the standard
// streams).
constexpr std::int64_t own_descriptors = 32;
std::int64_t descriptors_needed() {
    return 2 * std::int64_t{room_limits.max_pending} + login_room::max_lingering + own_descriptors;
}

// The descriptors this process may hold raised, when they are fewer than
// the room may take, as far as the account's ceiling allows; below it
// still, said once on standard error and in the trace: connections past
// them wait in the queue, or are served without the room's watch of their
// login (no pipe for its report), and an operator should know before.
void fit_descriptors_to_the_room() {
    const std::int64_t needed = descriptors_needed();
    const zt_encapsulation::descriptor_limits l = zt_encapsulation::ZT_encapsulation_descriptor_limits();
    if (l.soft < 0 || l.soft >= needed) return;
    const std::int64_t raised = l.hard < 0 ? needed : std::min(needed, l.hard);
    if (raised > l.soft && zt_encapsulation::ZT_encapsulation_set_descriptor_limit(raised) != 0) return;
    if (raised >= needed) return;
    const std::string line =
        "warning: this account may open " + std::to_string(raised) +
        " descriptors at once (its limit), fewer than the " + std::to_string(needed) +
        " the front end may hold with ZT_MAX_PENDING_LOGINS " + std::to_string(room_limits.max_pending) +
        " (2 per connection logging in, " + std::to_string(login_room::max_lingering) +
        " for refused ones on their way out and " + std::to_string(own_descriptors) +
        "): connections past it wait, or are served unwatched; raise the limit or lower ZT_MAX_PENDING_LOGINS";
    trace_error("ORVEL_PROXY : " + line);
    zt_encapsulation::ZT_encapsulation_stderr("orvel_proxy: " + line + "\n");
}

// How long the listening process lets the system end what it can when a
// connection cannot be accepted for want of descriptors or of memory (the
// connection is still queued, and the listening socket still readable).
constexpr std::int32_t short_wait_ms = 10;

// Accepts that fail again and again for one reason (no descriptor left:
// the connection stays queued and is tried every short_wait_ms) write one
// line, then their count: once a minute while they go on, and once an
// accept succeeds or fails for another reason.
struct failing_accepts {
    int error = 0;             // of the run under way; 0: none
    std::int64_t more = 0;     // failures since its last line
    std::int64_t since_ms = 0; // when that line was written
};
failing_accepts failing;
constexpr std::int64_t failing_accepts_line_ms = 60000;

// The system layer's line of a failed accept, on standard error, with
// the count of those it stands for besides, when there are.
void report_failed_accept(int error, std::int64_t more = 0) {
    zt_encapsulation::ZT_encapsulation_stderr(
        "ZT_encapsulation_accept: " + zt_encapsulation::ZT_encapsulation_error_text(error) +
        (more > 0 ? " (" + std::to_string(more) + (more == 1 ? " more time)" : " more times)") : std::string()) +
        "\n");
}

void trace_failing_accepts(std::int64_t now) {
    if (failing.more > 0) {
        report_failed_accept(failing.error, failing.more);
        trace_error("ORVEL_PROXY : " + std::to_string(failing.more) + " more accept" +
                    (failing.more == 1 ? "" : "s") + " failed the same way (" +
                    zt_encapsulation::ZT_encapsulation_error_text(failing.error) + "), the front end goes on");
    }
    failing.more = 0;
    failing.since_ms = now;
}

// An accept failed, the front end going on: its lines, on standard error
// and in the trace, unless the accept before failed the same way (counted).
void trace_failed_accept(int error) {
    const std::int64_t now = zt_encapsulation::ZT_encapsulation_elapsed_ms();
    if (error == failing.error) {
        ++failing.more;
        if (now - failing.since_ms >= failing_accepts_line_ms) trace_failing_accepts(now);
        return;
    }
    trace_failing_accepts(now);
    failing.error = error;
    report_failed_accept(error);
    trace_error("ORVEL_PROXY : a connection could not be accepted (" +
                zt_encapsulation::ZT_encapsulation_error_text(error) + "), the front end goes on");
}

// The next connection accepted, or -1 when there is none to serve now: a
// failure that is the moment's or the connection's, not the listening
// socket's (no descriptor or memory left for now, a connection reset or
// aborted while it waited, a network error passed on by the accept),
// traced (trace_failed_accept); the listening process goes on.  Any other
// failure of the listening socket ends the loop (OS_SOCKET_ERROR).
std::int32_t next_connection(std::int32_t listening) {
    const std::int32_t socket = zt_encapsulation::ZT_encapsulation_accept(listening, true);
    if (socket >= 0) {
        if (failing.error != 0) {
            trace_failing_accepts(0);
            failing.error = 0;
        }
        return socket;
    }
    const int error = zt_encapsulation::ZT_encapsulation_errno();
    switch (error) {
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            zt_encapsulation::ZT_encapsulation_sleep_ms(short_wait_ms);
            [[fallthrough]];
        case EAGAIN:
        case ECONNABORTED:
        case EPERM:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            trace_failed_accept(error);
            return -1;
        default:
            report_failed_accept(error);
            trace_error("valeur de retour de ZT_LOW_LVL_ACCEPT = -1");
            throw interface_os::OS_SOCKET_ERROR();
    }
}

// How long the wait for work may last: no limit, but while refused
// connections linger (looked at every linger_look_ms) or where the ends of
// children are not told (looked for every reap_interval_ms).
std::int32_t wait_limit_ms() {
    if (!lingering.empty()) return linger_look_ms;
    return child_watch < 0 ? reap_interval_ms : -1;
}

// Waits for what the listening process has to do: a connection to accept
// (the answer: true), a child's report of its login, or a child's end
// (SIGCHLD on the child watch), the reports then read and the ended
// children reaped.  No time limit while a watch tells the ends and no
// refusal lingers: nothing else is due on a clock (a silent connection
// past the grace is closed only for a newcomer, which wakes the wait; its
// login time limit is its own process's).  A wait that fails ends the loop
// (PANIQUE_OS, as the system layer's own waits do).
bool wait_for_work(std::int32_t listening) {
    watched.clear();
    watched.push_back({.fd = listening, .readable = false});
    watched.push_back({.fd = child_watch, .readable = false});
    for (const login_room::connection& c : children)
        if (c.report >= 0) watched.push_back({.fd = c.report, .readable = false});
    if (zt_encapsulation::ZT_encapsulation_wait_any_readable(watched.data(), watched.size(),
                                                            wait_limit_ms()) < 0) {
        trace_error("ORVEL_PROXY : the wait for the next connection failed");
        throw interface_os::PANIQUE_OS();
    }
    // The reports that came, in the order the set was made.
    std::size_t next = 2;
    for (login_room::connection& c : children)
        if (c.report >= 0 && watched[next++].readable) read_login_report(c);
    reap_ended_children();
    return watched[0].readable;
}

// The children's ends told by the system from now on; where it cannot tell
// them, said once in the trace, and the wait reaps on a clock.
void watch_children() {
    child_watch = zt_encapsulation::ZT_encapsulation_begin_child_watch();
    if (child_watch >= 0) return;
    trace_error("ORVEL_PROXY : the ends of the connections' processes cannot be watched (error " +
                std::to_string(-child_watch) + "), they are looked for every " +
                std::to_string(reap_interval_ms) + " ms");
    child_watch = -1;
}

// The accept loop of the listening process; it ends through an exception.
// It returns only in a child, at the end of its connection.
void accept_loop(std::int32_t listening) {
    start_failure = "the accept loop failed";
    warn_if_processes_short();
    fit_descriptors_to_the_room();
    watch_children();
    for (;;) {
        if (!wait_for_work(listening)) {
            look_at_lingering(true);
            continue;
        }
        look_at_lingering();
        const std::int32_t socket = next_connection(listening);
        if (socket < 0) {
            update_children();
            continue;
        }
        const std::int64_t accepted_at = zt_encapsulation::ZT_encapsulation_elapsed_ms();
        const std::int64_t from = zt_encapsulation::ZT_encapsulation_peer_address(socket);
        if (!make_room(from)) {
            refuse_connection(socket);
            continue;
        }
        const started s = start_connection(listening, socket, from, accepted_at);
        if (s.pid == 0) {
            serve_editor();
            return;
        }
        if (s.pid < 0) {
            refuse_unforked(socket, s.error);
            free_a_process(from);
        }
        update_children();
    }
}

// Every setting, checked and applied before the start writes anything:
// the environment's own start (its trace, the default files it makes
// under the administration lock) runs under them.  Raises
// program_start::BAD_SETTING, nothing written.
void apply_every_setting() {
    using program_start::setting;
    program_start::apply_settings();
    uos::set_login_time_limit_ms(
        setting("ZT_LOGIN_TIME_LIMIT_MS", uos::default_login_time_limit_ms, 1, 86400000));
    uos::set_max_children(setting("ZT_MAX_CONNECTIONS", uos::default_max_children, 1, 1000000));
    room_limits.max_connections = uos::get_max_children();
    room_limits.max_pending = setting("ZT_MAX_PENDING_LOGINS", uos::get_max_children(), 1, 1000000);
    room_limits.max_pending_per_source =
        setting("ZT_MAX_PENDING_LOGINS_PER_SOURCE",
                login_room::default_pending_per_source(
                    std::min(room_limits.max_connections, room_limits.max_pending)),
                1, 1000000);
    room_limits.grace_ms = setting("ZT_LOGIN_GRACE_MS", login_room::default_grace_ms, 0, 10000);
    listen_backlog =
        setting("ZT_LISTEN_BACKLOG", interface_os::system_listen_backlog(), 1, interface_os::max_listen_backlog());
    listen_port = setting("ZT_LISTEN_PORT", -1, 0, 65535);
    keepalive_idle_s = setting("ZT_KEEPALIVE_IDLE_S", keepalive_idle_s, 1, 32767);
    keepalive_interval_s = setting("ZT_KEEPALIVE_INTERVAL_S", keepalive_interval_s, 1, 32767);
    keepalive_count = setting("ZT_KEEPALIVE_COUNT", keepalive_count, 1, 127);
    if (keepalive_span_s() > longest_user_timeout_s)
        program_start::refuse("the settings ZT_KEEPALIVE_IDLE_S + ZT_KEEPALIVE_INTERVAL_S x ZT_KEEPALIVE_COUNT "
                              "must come to at most " +
                              std::to_string(longest_user_timeout_s) + " seconds, not " +
                              std::to_string(keepalive_span_s()));
    interface_os::set_send_time_limit(setting("ZT_SEND_TIME_LIMIT_MS", interface_os::default_send_time_limit_ms,
                                              interface_os::shortest_send_time_limit_ms,
                                              program_start::longest_wait_ms));
}

}  // namespace

int main(int argc, char** argv) {
    zt_encapsulation::ZT_encapsulation_ignore_sigpipe();
    program_start::install_library_hooks();
    if (asks_for_help(argc, argv)) {
        zt_encapsulation::ZT_encapsulation_stdout(usage_text);
        return 0;
    }
    const std::string problem = misuse(argc, argv);
    if (!problem.empty()) {
        zt_encapsulation::ZT_encapsulation_stderr("orvel_proxy: " + problem + "\n" + usage_text);
        return 2;
    }
    // "--version" is "-version", as the environment's start reads it.
    const std::string_view first = argv[1];
    if (first == long_version)
        interface_os::set_arguments({argv[0], std::string(donnees_environnement::ask_for_version_only_parameter)});
    // Started where no installation is (no zt_basic_info here), the front
    // end says so alone: no trace file is left in that directory.
    const bool asks_only = first == long_version ||
                           first == donnees_environnement::ask_for_version_only_parameter ||
                           first == donnees_environnement::ask_for_kit_name_only_parameter;
    if (!asks_only && zt_encapsulation::ZT_encapsulation_path_kind(
                          std::string(donnees_environnement::data_service_fichiers).c_str(), true) !=
                          zt_encapsulation::path_kind::REGULAR) {
        zt_encapsulation::ZT_encapsulation_stderr(
            "orvel_proxy: no installation here: zt_basic_info is missing or cannot be read\n");
        return 1;
    }
    // The settings before anything is written: a refused one leaves the
    // installation as it was, its trace included.
    if (!asks_only) {
        try {
            apply_every_setting();
        } catch (const program_start::BAD_SETTING&) {
            zt_encapsulation::ZT_encapsulation_stderr("orvel_proxy: " + program_start::last_refusal() +
                                                      "\n");
            return 1;
        }
    }
    try {
        start_failure = "the environment cannot start (its trace says why)";
        try {
            uos::init_orvel_server();
        } catch (const services_fichiers::PANIQUE_NOM_DE_FICHIERS&) {
            start_failure = "no installation here: zt_basic_info is missing or cannot be read";
            throw;
        } catch (const uos::CANNOT_USE_INSTALLATION&) {
            // Said alone: nothing was written, and the trace may not be
            // writable in such an installation.
            zt_encapsulation::ZT_encapsulation_stderr("orvel_proxy: " + uos::installation_refusal() +
                                                      "\n");
            return 1;
        }
        start_failure = "the message catalogue cannot be read";
        program_start::load_message_catalogue();
        read_command_line();
        accept_loop(open_listening_socket());
    } catch (const dolv_parser::ORVEL_END_OF_CONNEXION&) {
        trace("Fin de connexion a l'initiative de Orvel");
        end_in_order(true);
    } catch (const gestion_utilisateurs::BAD_PASSWORD&) {
        trace("Fin sur un probleme d'identification!!!!");
        close_once(false);
    } catch (const gestion_utilisateurs::USER_NOT_REGISTERED&) {
        trace("Fin sur un probleme d'identification!!!!");
        close_once(false);
    } catch (const interface_os::OS_SOCKET_ERROR&) {
        trace("Fin sur un probleme socket!!!!");
        if (serving_editor && interface_os::socket_stream_out_of_step()) tell_protocol_error();
        end_on_error(false, true);
    } catch (const predefined::DEVICE_ERROR&) {
        trace("Fin sur DEVICE_ERROR");
        try {
            current_display::put_error(msg::get_message(framework_err_msg::fm_err_pb_device_full),
                                       false, false);
        } catch (const std::exception&) {
        }
        end_on_error(true, false);
    } catch (const ie::BAD_MULTIPLE_SESSIONS&) {
        trace("Fin sur BAD_MULTIPLE_SESSIONS!!!!");
        end_on_error(false, true);
    } catch (const ie::PROVIDE_KIT_NAME&) {
        return 0;
    } catch (const donnees_environnement::IT_WAS_FOR_VERSION_ONLY&) {
        return 0;
    } catch (const uos::END_OF_CONNECTION&) {
        // The editor ended with only suspended sessions: each is told.
        end_in_order(false);
    } catch (const std::exception&) {
        trace("Fin sur exception!!!!");
        close_once(true);
        end_on_error(false, true);
    }
    // A child's every ending is its connection's; the listening process
    // only gets here when it failed.
    if (serving_editor) return 0;
    zt_encapsulation::ZT_encapsulation_stderr("orvel_proxy: " + start_failure + "\n");
    return 1;
}
