#include "environment/interface_environnement.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "containers/zt_strings.hpp"
#include "context/contexte_global.hpp"
#include "context/current_zentoria_version.hpp"
#include "context/donnees_environnement.hpp"
#include "context/low_level_model_management.hpp"
#include "environment/current_display.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/dolv_parser.hpp"
#include "protocol/dolv_redaction.hpp"
#include "protocol/parser_reports.hpp"
#include "registries/formalism_management.hpp"
#include "registries/gestion_groupes.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "system/framework_err_msg.hpp"
#include "system/gest_es_standard.hpp"
#include "system/interface_os.hpp"
#include "system/presentation.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace interface_environnement {

namespace {

using services_fichiers::categorie_de_fichiers;
using services_fichiers::file_link;
using utilitaires_traces::categorie_de_traces;

constexpr categorie_de_traces k_trace = categorie_de_traces::U_INTERFACE_ENVIRONNEMENT;

bool tracing() {
    return utilitaires_traces::is_trace_set(k_trace);
}
void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(k_trace, text);
}
void trace_error(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
}
// What goes on in an unusual way, but goes on.
void trace_warning(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_WARNING, text);
}

// A refusal of this unit: its INTERNAL_ERROR line, then the failure.
[[noreturn]] void refuse(std::string_view text) {
    trace_error(text);
    throw CATASTROPHE_AVEC_ENVIRONNEMENT();
}

// The integer image of the traces: a blank before 0 and positive values.
std::string img(std::int64_t n) {
    std::string s = std::to_string(n);
    if (n >= 0) s.insert(s.begin(), ' ');
    return s;
}

std::string_view img_bool(bool b) {
    return b ? "TRUE" : "FALSE";
}

// The texts joined into one.
constexpr auto& cat = zt_strings::joined;

// ---- the unit's state ------------------------------------------------------------

struct unit_state {
    bool operationnel = false;
    classe_executable remind_type_executable = classe_executable::UI_PROXY;
    std::string remind_qui_suis_je;
    bool client_side_set = false;
    bool server_side_set = false;
    canal_descriptor client_input = no_connexion;
    canal_descriptor client_output = no_connexion;
    canal_descriptor server_input = no_connexion;
    canal_descriptor server_output = no_connexion;
    // Incremented after each channel registered; never reused.
    std::int32_t registration_key = 0;
    std::string end_connection_string;
    std::int32_t base_arg_count = 0;
    file_link lock_end_comm_stout{};
    // The slot pool, indexed by slot number - 1.
    std::array<interface_os::desc_tube, nb_max_tubes> les_tubes{};
    std::array<bool, nb_max_tubes> free_file_or_tube = [] {
        std::array<bool, nb_max_tubes> a{};
        a.fill(true);
        return a;
    }();
    // The result file of a launcher's COMM_STD_OUT server input, made when
    // it is opened.
    std::array<std::unique_ptr<zt_strings::text_file>, nb_max_tubes> fich_libres{};
    // The files deleted with each slot's registration (keep_until_release).
    std::array<std::vector<file_link>, nb_max_tubes> kept_files{};
    std::array<desc_suspended_communication, nb_max_suspended> suspended{};
    std::int32_t peer_open_bound_ms = 60'000;
    // The messages for the editor kept while a batch is open: the frames
    // for its socket, and the lines for the tracking file (each with its
    // line end but the last).
    bool batch_open = false;
    std::int32_t batch_socket = -1;
    std::string batch_frames;
    std::string batch_lines;
    // How a frame of the editor longer than its buffer is taken, and the
    // beginning of the last one refused with the size of that buffer.
    long_frames long_frames_taken = long_frames::PASSED_OVER;
    std::string refused_head;
    std::size_t refused_bound = 0;
    // The editor's connection is lost for good (its editor takes nothing,
    // or its machine has gone): nothing more is written to it.
    bool editor_unreachable = false;
    // The editor's frames that a session server's router passed on while
    // the server waited for its word on an answer's delivery: the next
    // question's, read before anything else of its side.
    std::deque<std::string> early_client_frames;
    // Whether the router's word on a delivery is waited for now; one that
    // comes otherwise (a tool's own FR relayed as an answer's end gets it
    // too) is dropped where it is read.
    bool awaiting_delivery = false;
};

unit_state state;

// Writes what an open batch of messages for the editor holds (see the
// message transport).
void write_batch_before_waiting();

void require_operational() {
    if (!state.operationnel) throw INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED();
}

// The slot behind a pipe or result-file channel, as an index into the
// arrays.  A number outside 1..60 is no channel of this unit: the
// operation's "Bad chanel id" refusal.
std::size_t slot_of(const canal_descriptor& c, std::string_view operation) {
    if (c.low_level_desc < 1 || c.low_level_desc > nb_max_tubes)
        refuse(cat({operation, " : Bad chanel id"}));
    return static_cast<std::size_t>(c.low_level_desc - 1);
}

// Closes the pipe of the channel's slot.
void close_pipe_of(const canal_descriptor& c, std::string_view operation) {
    interface_os::desc_tube& t = state.les_tubes[slot_of(c, operation)];
    t = interface_os::close_tube(t);
}

// Closes the result file of the slot when it is open.
void close_result_file(std::size_t slot) {
    std::unique_ptr<zt_strings::text_file>& f = state.fich_libres[slot];
    if (!f) return;
    if (f->descriptor >= 0) (void)zt_encapsulation::ZT_encapsulation_close_quiet(f->descriptor);
    f.reset();
}

// The path of a registered channel: base.pid.key in the temporary-data
// directory, remembered by the file services for deletion at the end.
file_link registration_name(std::string_view base) {
    return services_fichiers::recup_nom(categorie_de_fichiers::TUB_COMM, base, {}, {}, {}, {},
                                        state.registration_key, false);
}

// The empty result file the launch appends a tool's output to.  What
// stands at that name (a file left by an earlier process of the same id, or
// anything planted there) is removed, never followed, and the file is made
// anew, only for this user: the directory is shared.
void make_empty_result_file(const file_link& name) {
    const std::string path = services_fichiers::get_path(name);
    (void)zt_encapsulation::ZT_encapsulation_file_delete(path.c_str());
    const int fd = zt_encapsulation::ZT_encapsulation_create_new(path.c_str(), 0600);
    if (fd < 0) {
        trace_error(cat({"GET_REGISTRATION : cannot create ", path}));
        // The reason, for the registration's report to the user.
        zt_encapsulation::ZT_encapsulation_set_errno(-fd);
        if (fd == -ENOENT) throw predefined::NAME_ERROR();
        throw predefined::USE_ERROR();
    }
    (void)zt_encapsulation::ZT_encapsulation_close_quiet(fd);
}

// The bases of every registered channel's name, and of the launch's
// script and launch-data file, which are named the same way (the base, the
// process id, a key).
constexpr std::array<std::string_view, 8> channel_bases{
    "tube_comm", "tube_comm_in", "tube_comm_out", "file_comm", "file_comm_in", "file_comm_out",
    "invoke",    "data_invoke"};

// The process id for which the files that ended processes left in the
// temporary-data directory were last removed.
std::int32_t swept_for_pid = 0;

// Before a process's first registration: the channel files of processes
// no longer alive are removed (never a living process's), so that a later
// process given the same id (ids wrap) finds its names free, and the
// directory does not fill with what killed processes left.
void remove_dead_channels_once(const file_link& name) {
    const std::int32_t pid = zt_encapsulation::ZT_encapsulation_getpid();
    if (swept_for_pid == pid) return;
    swept_for_pid = pid;
    interface_os::remove_dead_processes_channels(
        interface_os::directory_of(services_fichiers::get_path(name)), channel_bases);
}

// The user is told which channel could not be made and why; telling them
// never hides the failure itself.
void tell_channel_not_made(const file_link& name, int error) noexcept {
    try {
        const std::string path = services_fichiers::get_path(name);
        trace_error(cat({"GET_REGISTRATION : the channel ", path, " cannot be created"}));
        if (error == ENOSPC) {
            current_display::put_error(framework_err_msg::internal_msg_erreur::get_message(
                                           framework_err_msg::fm_err_pb_device_full),
                                       false, false);
            return;
        }
        const std::string why = error > 0 ? cat({path, " (", std::strerror(error), ")"}) : path;
        current_display::put_error(framework_err_msg::internal_msg_erreur::get_message(
                                       framework_err_msg::fm_pb_create_workspace, why),
                                   false, false);
    } catch (...) {
    }
}

// One channel registered: the name with the current key, a slot, the key
// moved on, the file made.  The name holds this process's id and a key it
// never used: what stands there was left by an ended process of the same
// id and is removed first (never followed).  When the file cannot be made
// the user is told, and the slot is given back before the failure goes on
// (the key stays used).
canal_descriptor register_one(comm_behaviour_type kind, std::string_view base) {
    const file_link name = registration_name(base);
    remove_dead_channels_once(name);
    const std::int32_t slot = get_one_tube();
    const canal_descriptor c{slot, kind, name};
    ++state.registration_key;
    try {
        if (kind == comm_behaviour_type::COMM_STD_OUT) {
            make_empty_result_file(name);
        } else {
            (void)zt_encapsulation::ZT_encapsulation_file_delete(
                services_fichiers::get_path(name).c_str());
            interface_os::create_tube(name);
        }
    } catch (...) {
        const int error = zt_encapsulation::ZT_encapsulation_errno();
        free_one_tube(slot);
        // Nothing was made at the name (what stood there was removed).
        services_fichiers::forget_tub_comm(name);
        tell_channel_not_made(name, error);
        throw;
    }
    return c;
}

}  // namespace

// ---- channels ---------------------------------------------------------------------

canal_descriptor create_canal_descriptor(std::int32_t low_level_desc, comm_behaviour_type kind,
                                         const file_link& name) {
    require_operational();
    return canal_descriptor{low_level_desc, kind, name};
}

void destroy_canal_descriptor(canal_descriptor& c) {
    require_operational();
    c = no_connexion;
}

comm_behaviour_type get_canal_type(const canal_descriptor& c) {
    require_operational();
    return c.canal_type;
}

file_link get_canal_name(const canal_descriptor& c) {
    require_operational();
    if (c.canal_type != comm_behaviour_type::COMM_STD_OUT &&
        c.canal_type != comm_behaviour_type::COMM_NAMMED_PIPE)
        refuse(cat(
            {"GET_CANAL_NAME : not available for chanel having the type ", image(c.canal_type)}));
    return c.name;
}

std::int32_t get_canal_low_level_desc(const canal_descriptor& c) {
    require_operational();
    if (c.canal_type == comm_behaviour_type::NONE)
        refuse(cat({"GET_CANAL_LOW_LEVEL_DESC : not available for chanel having the type ",
                    image(c.canal_type)}));
    return c.low_level_desc;
}

bool is_client_side_set() {
    require_operational();
    return state.client_side_set;
}

bool is_server_side_set() {
    require_operational();
    return state.server_side_set;
}

canal_descriptor get_client_input_c() {
    require_operational();
    if (!state.client_side_set) refuse("GET_CLIENT_INPUT_C : Side not set");
    return state.client_input;
}

canal_descriptor get_client_output_c() {
    require_operational();
    if (!state.client_side_set) refuse("GET_CLIENT_OUTPUT_C : Side not set");
    return state.client_output;
}

canal_descriptor get_server_input_c() {
    require_operational();
    if (state.server_input == no_connexion) refuse("GET_SERVER_INPUT_C : Chanel_descriptor empty");
    return state.server_input;
}

canal_descriptor get_server_output_c() {
    require_operational();
    if (state.server_output == no_connexion)
        refuse("GET_SERVER_OUTPUT_C : Chanel_descriptor empty");
    return state.server_output;
}

bool is_crt_exec_orvel_proxy() {
    return state.remind_type_executable == classe_executable::UI_PROXY;
}
bool is_crt_exec_tarnhold() {
    return state.remind_type_executable == classe_executable::PROCESS_ATELIER;
}

std::int32_t get_one_tube() {
    for (std::size_t i = 0; i < state.free_file_or_tube.size(); ++i) {
        if (state.free_file_or_tube[i]) {
            state.free_file_or_tube[i] = false;
            return static_cast<std::int32_t>(i + 1);
        }
    }
    refuse("GET_ONE_TUBE : No more file descriptor");
}

void free_one_tube(std::int32_t slot) {
    if (slot < 1 || slot > nb_max_tubes) throw predefined::CONSTRAINT_ERROR();
    state.free_file_or_tube[static_cast<std::size_t>(slot - 1)] = true;
}

canal_descriptor get_registration(comm_behaviour_type kind) {
    require_operational();
    switch (kind) {
        case comm_behaviour_type::COMM_STD_OUT:
            return register_one(kind, "file_comm");
        case comm_behaviour_type::COMM_NAMMED_PIPE:
            return register_one(kind, "tube_comm");
        case comm_behaviour_type::SOCKET:
            refuse(
                "GET_REGISTRATION : Sockets are not yet supported by this mechanism while they are "
                "not a "
                "standard communication scheme");
        case comm_behaviour_type::COMM_NMS:
            refuse("GET_REGISTRATION : NMS not any more suported");
        case comm_behaviour_type::NONE:
            break;
    }
    refuse("GET_REGISTRATION : this type of registration is not legal (9)");
}

void get_registration(canal_descriptor& first, canal_descriptor& second, comm_behaviour_type kind) {
    require_operational();
    std::string_view in_base;
    std::string_view out_base;
    switch (kind) {
        case comm_behaviour_type::COMM_STD_OUT:
            in_base = "file_comm_in";
            out_base = "file_comm_out";
            break;
        case comm_behaviour_type::COMM_NAMMED_PIPE:
            in_base = "tube_comm_in";
            out_base = "tube_comm_out";
            break;
        case comm_behaviour_type::SOCKET:
            refuse(
                "GET_REGISTRATION : Sockets are not yet supported by this mechanism while they are "
                "not a "
                "standard communication scheme");
        case comm_behaviour_type::COMM_NMS:
            refuse("GET_REGISTRATION : NMS not implemented");
        case comm_behaviour_type::NONE:
            refuse("GET_REGISTRATION : this type of registration is not legal (10)");
    }
    canal_descriptor in = register_one(kind, in_base);
    try {
        second = register_one(kind, out_base);
    } catch (...) {
        // A pair is registered whole or not at all.
        release_registration(in);
        throw;
    }
    first = in;
}

void reset_canal_client_side() {
    require_operational();
    if (!state.client_side_set) refuse("RESET_CANAL_CLIENT_SIDE : side is not set!!!");
    switch (state.client_output.canal_type) {
        case comm_behaviour_type::COMM_STD_OUT:
            break;
        case comm_behaviour_type::COMM_NAMMED_PIPE:
            close_pipe_of(state.client_input, "RESET_CANAL_CLIENT_SIDE");
            close_pipe_of(state.client_output, "RESET_CANAL_CLIENT_SIDE");
            break;
        case comm_behaviour_type::SOCKET:
            if (state.remind_type_executable != classe_executable::UI_PROXY)
                refuse(
                    "RESET_CANAL_CLIENT_SIDE : Socket is only available for a UI_PROXY executable");
            break;
        case comm_behaviour_type::COMM_NMS:
            refuse("RESET_CANAL_CLIENT_SIDE : You cannot use the NMS while it is not initialised");
        case comm_behaviour_type::NONE:
            refuse("RESET_CANAL_CLIENT_SIDE : this type of registration is not legal (7)");
    }
    state.client_input = no_connexion;
    state.client_output = no_connexion;
    state.client_side_set = false;
}

void reset_canal_server_side() {
    require_operational();
    if (!state.server_side_set) refuse("RESET_CANAL_SERVER_SIDE : side is not set!!!");
    switch (state.server_input.canal_type) {
        case comm_behaviour_type::COMM_STD_OUT:
            close_result_file(slot_of(state.server_input, "RESET_CANAL_SERVER_SIDE"));
            break;
        case comm_behaviour_type::COMM_NAMMED_PIPE:
            close_pipe_of(state.server_input, "RESET_CANAL_SERVER_SIDE");
            close_pipe_of(state.server_output, "RESET_CANAL_SERVER_SIDE");
            break;
        case comm_behaviour_type::SOCKET:
            refuse("RESET_CANAL_SERVER_SIDE : Socket is not a standard supported communication");
        case comm_behaviour_type::COMM_NMS:
            refuse("RESET_CANAL_SERVER_SIDE : You cannot use the NMS while it is not initialised");
        case comm_behaviour_type::NONE:
            refuse("RESET_CANAL_SERVER_SIDE : this type of registration is not legal (8)");
    }
    state.server_side_set = false;
}

void keep_until_release(const canal_descriptor& c, const file_link& file) {
    require_operational();
    if (c.canal_type != comm_behaviour_type::COMM_STD_OUT &&
        c.canal_type != comm_behaviour_type::COMM_NAMMED_PIPE)
        refuse("KEEP_UNTIL_RELEASE : Bad chanel id");
    state.kept_files[slot_of(c, "KEEP_UNTIL_RELEASE")].push_back(file);
}

void remove_ended_processes_files() {
    const std::string_view directory = zt_strings::view(services_fichiers::get_repertoire_tmp_file());
    if (!directory.empty())
        interface_os::remove_dead_processes_channels(std::string(directory), channel_bases);
}

namespace {

void delete_kept_files(std::size_t slot) {
    for (const file_link& f : state.kept_files[slot]) {
        const std::string path = services_fichiers::get_path(f);
        const int r = zt_encapsulation::ZT_encapsulation_file_delete(path.c_str());
        if (r < 0 && r != -ENOENT)
            trace_warning(cat({"RELEASE_REGISTRATION : cannot delete ", path}));
    }
    state.kept_files[slot].clear();
}

}  // namespace

void release_registration(canal_descriptor& c) {
    require_operational();
    std::size_t slot = 0;
    switch (c.canal_type) {
        case comm_behaviour_type::COMM_STD_OUT:
            slot = slot_of(c, "RELEASE_REGISTRATION");
            delete_kept_files(slot);
            close_result_file(slot);
            interface_os::delete_file(c.name);
            break;
        case comm_behaviour_type::COMM_NAMMED_PIPE:
            slot = slot_of(c, "RELEASE_REGISTRATION");
            delete_kept_files(slot);
            interface_os::delete_tube(c.name);
            break;
        case comm_behaviour_type::SOCKET:
            refuse(
                "RELEASE_REGISTRATION : Sockets are not yet supported by this mechanism while they "
                "are not a "
                "standard communication scheme");
        case comm_behaviour_type::COMM_NMS:
            refuse("RELEASE_REGISTRATION : You cannot use the NMS while it is not initialised");
        case comm_behaviour_type::NONE:
            refuse("RELEASE_REGISTRATION : this type of registration is not legal (11)");
    }
    // Its file is gone: nothing is left for the end of the process to
    // delete.
    services_fichiers::forget_tub_comm(c.name);
    // A pipe end still open in the slot would refuse the slot's next user.
    interface_os::desc_tube& t = state.les_tubes[slot];
    if (t.fd != -1) t = interface_os::close_tube(t);
    free_one_tube(static_cast<std::int32_t>(slot + 1));
    c = no_connexion;
}

// ---- setting a side's channels -------------------------------------------------------

namespace {

// Opens the named pipe of the channel's slot, waiting at most the bound for
// the process at the other end.
void open_pipe_of(const canal_descriptor& c, interface_os::mode_tube mode,
                  std::string_view operation) {
    interface_os::desc_tube& t = state.les_tubes[slot_of(c, operation)];
    const interface_os::desc_tube opened =
        interface_os::open_tube(c.name, t, mode, state.peer_open_bound_ms);
    if (opened.fd == -1)
        refuse(cat({operation, " : nobody opened the other end of ",
                    services_fichiers::path_view(c.name), " within", img(state.peer_open_bound_ms),
                    " ms"}));
    t = opened;
}

// Steps common to the four set operations: entry trace, guards.
void begin_set(std::string_view operation, const canal_descriptor& c) {
    if (tracing()) trace(cat({"--> ", operation, " (", canal_descriptor_to_string(c), ")"}));
    require_operational();
    if (c == no_connexion) refuse(cat({operation, " : Bad chanel id"}));
}

}  // namespace

void set_client_input_c(const canal_descriptor& c) {
    begin_set("SET_CLIENT_INPUT_C", c);
    write_batch_before_waiting();
    switch (c.canal_type) {
        case comm_behaviour_type::NONE:
            refuse("SET_CLIENT_INPUT_C : this type of registration is not legal (3)");
        case comm_behaviour_type::SOCKET:
            if (state.remind_type_executable != classe_executable::UI_PROXY)
                refuse(
                    "SET_CLIENT_INPUT_C : Socket is only available for executable having type "
                    "UI_PROXY");
            break;
        case comm_behaviour_type::COMM_STD_OUT:
            refuse("SET_CLIENT_INPUT_C : COMM_STD_OUT means output only for client side");
        case comm_behaviour_type::COMM_NAMMED_PIPE:
            open_pipe_of(c, interface_os::mode_tube::LECTURE, "SET_CLIENT_INPUT_C");
            break;
        case comm_behaviour_type::COMM_NMS:
            refuse("--> SET_CLIENT_INPUT_C: COMM_NMS n'est plus supporte");
    }
    state.client_input = c;
    if (state.client_output != no_connexion) state.client_side_set = true;
    trace("<-- SET_CLIENT_INPUT_C");
}

void set_client_output_c(const canal_descriptor& c) {
    begin_set("SET_CLIENT_OUTPUT_C", c);
    write_batch_before_waiting();
    switch (c.canal_type) {
        case comm_behaviour_type::NONE:
            refuse("SET_CLIENT_OUTPUT_C : this type of registration is not legal (4)");
        case comm_behaviour_type::SOCKET:
            break;
        case comm_behaviour_type::COMM_STD_OUT:
            break;  // the process's own standard output
        case comm_behaviour_type::COMM_NAMMED_PIPE:
            open_pipe_of(c, interface_os::mode_tube::ECRITURE, "SET_CLIENT_OUTPUT_C");
            break;
        case comm_behaviour_type::COMM_NMS:
            refuse("--> SET_CLIENT_OUTPUT_C: COMM_NMS n'est plus supporte");
    }
    state.client_output = c;
    if (state.client_input != no_connexion || c.canal_type == comm_behaviour_type::COMM_STD_OUT)
        state.client_side_set = true;
    trace("<-- SET_CLIENT_OUTPUT_C");
}

void set_server_input_c(const canal_descriptor& c) {
    begin_set("SET_SERVER_INPUT_C", c);
    switch (c.canal_type) {
        case comm_behaviour_type::NONE:
            refuse("SET_SERVER_INPUT_C : this type of registration is not legal (5)");
        case comm_behaviour_type::SOCKET:
            refuse("SET_SERVER_INPUT_C : Socket mode not available in that specific case");
        case comm_behaviour_type::COMM_STD_OUT: {
            const std::size_t slot = slot_of(c, "SET_SERVER_INPUT_C");
            close_result_file(slot);
            const std::string path = services_fichiers::get_path(c.name);
            // A regular file only: nothing else is waited on or read.
            const int fd = zt_encapsulation::ZT_encapsulation_open_regular_read(path.c_str());
            if (fd < 0) {
                trace_error(cat({"SET_SERVER_INPUT_C : cannot open the result file ", path}));
                throw predefined::NAME_ERROR();
            }
            auto file = std::make_unique<zt_strings::text_file>();
            file->descriptor = fd;
            state.fich_libres[slot] = std::move(file);
            break;
        }
        case comm_behaviour_type::COMM_NAMMED_PIPE:
            open_pipe_of(c, interface_os::mode_tube::LECTURE, "SET_SERVER_INPUT_C");
            break;
        case comm_behaviour_type::COMM_NMS:
            refuse("--> SET_SERVER_INPUT_C: COMM_NMS n'est plus supporte");
    }
    state.server_input = c;
    if (state.server_output != no_connexion || c.canal_type == comm_behaviour_type::COMM_STD_OUT)
        state.server_side_set = true;
    trace("<-- SET_SERVER_INPUT_C");
}

void set_server_output_c(const canal_descriptor& c) {
    begin_set("SET_SERVER_OUTPUT_C", c);
    switch (c.canal_type) {
        case comm_behaviour_type::NONE:
            refuse("SET_SERVER_OUTPUT_C : this type of registration is not legal (6)");
        case comm_behaviour_type::SOCKET:
            refuse("SET_SERVER_OUTPUT_C : Socket mode not available in that specific case");
        case comm_behaviour_type::COMM_STD_OUT:
            refuse("SET_SERVER_OUTPUT_C : COMM_STD_OUT means input only on server side");
        case comm_behaviour_type::COMM_NAMMED_PIPE:
            open_pipe_of(c, interface_os::mode_tube::ECRITURE, "SET_SERVER_OUTPUT_C");
            break;
        case comm_behaviour_type::COMM_NMS:
            refuse("--> SET_SERVER_OUTPUT_C: COMM_NMS n'est plus supporte");
    }
    state.server_output = c;
    if (state.server_input != no_connexion) state.server_side_set = true;
    trace("<-- SET_SERVER_OUTPUT_C");
}

void set_peer_open_bound_ms(std::int32_t ms) {
    state.peer_open_bound_ms = std::max<std::int32_t>(ms, 1);
}
std::int32_t get_peer_open_bound_ms() noexcept {
    return state.peer_open_bound_ms;
}

// ---- message transport -----------------------------------------------------------------

namespace {

// The 350-character buffer of the bounded forms.
std::string& bounded_buffer() {
    static std::string b(static_cast<std::size_t>(zt_strings::vstring_size), '\0');
    b.resize(static_cast<std::size_t>(zt_strings::vstring_size));
    return b;
}

void send_warning_to_client(std::string_view text);

// The file removed when it is there; a removal that fails leaves it.
void remove_if_there(const file_link& f) noexcept {
    try {
        if (interface_os::existe(f)) interface_os::delete_file(f);
    } catch (const zt_error::error&) {
    }
}

// Appends the text (lines joined by line ends, the last without its own)
// as lines to "ZT_rsession_messages" of the session.  A disk that cannot
// take them (a failed write) ends the storing of this answer: what was
// stored goes (a part of an answer given as the whole would lie), nothing
// more is tracked, and the editor, when there, is told "The disk is full"
// (catalogue message 366) and gets the answer all the same.  An answer
// that goes on without its editor keeps its information: the next
// connection is told that its results could not be kept.
void append_tracked(std::string_view text) {
    const file_link log = services_fichiers::recup_nom(
        categorie_de_fichiers::MODEL_DATA, donnees_environnement::name_session_log_file);
    try {
        const int fic = presentation::open(log, true, true);
        try {
            presentation::ecrire(fic, text, true);
        } catch (...) {
            presentation::close(fic);
            throw;
        }
        presentation::close(fic);
    } catch (const predefined::DEVICE_ERROR&) {
        contexte_global::disable_track();
        trace_error(cat({"SEND_DOLV_MESSAGE : the messages of the answer cannot be stored in ",
                         services_fichiers::path_view(log), ": the disk is full"}));
        remove_if_there(log);
        if (contexte_global::is_session_connected())
            send_warning_to_client(framework_err_msg::internal_msg_erreur::get_message(
                framework_err_msg::fm_err_pb_device_full));
    }
}

// The message as one line of "ZT_rsession_messages": at once, or with the
// batch.
void track_message(std::string_view message) {
    if (!state.batch_open) {
        append_tracked(message);
        return;
    }
    if (!state.batch_lines.empty()) state.batch_lines.push_back('\n');
    state.batch_lines.append(message);
}

// The editor's socket failed: its connection has ended (the editor's
// system reset or closed it, it has taken nothing for the send time limit,
// or the system ended a connection whose peer stopped answering).  During
// an answer that is its soft disconnection, told to no one: the answer
// goes on without it and is kept for its next connection (answers true).
// Otherwise the failure is the caller's.
bool editor_unreachable_during_answer(std::string_view operation);

// What the open batch holds is written: the tracked lines first, then the
// frames, as the messages one by one would have been.  The batch is
// emptied before the writes, so that a failure is raised once.
constexpr std::size_t batch_limit = 64 * 1024;

void write_batch() {
    if (!state.batch_lines.empty()) {
        std::string lines;
        lines.swap(state.batch_lines);
        try {
            append_tracked(lines);
        } catch (...) {
            state.batch_frames.clear();
            throw;
        }
    }
    if (!state.batch_frames.empty()) {
        std::string frames;
        frames.swap(state.batch_frames);
        try {
            interface_os::write_socket(state.batch_socket, frames);
        } catch (const interface_os::OS_SOCKET_ERROR&) {
            if (!editor_unreachable_during_answer("SEND_DOLV_MESSAGE")) throw;
        }
    }
}

// Before the editor is read or waited for, or a client channel changes.
void write_batch_before_waiting() {
    if (state.batch_open) write_batch();
}

bool is_interruption(std::string_view message) {
    return message == "IT()" && state.remind_type_executable == classe_executable::TOOL;
}

// The most of a refused command's text (to its first line end) and of a
// refused session's name that a refusal shows; a longer one is cut, its end
// marked "...".
constexpr std::size_t shown_command_room = 60;
constexpr std::size_t shown_name_room = 40;

// The name of the session that an opening "OS(N:name..." begins, as much of
// it as the text holds; nothing when the text is no such opening.
std::optional<std::string_view> opened_session_name(std::string_view text) {
    if (!text.starts_with("OS(")) return std::nullopt;
    std::size_t p = 3;
    std::size_t length = 0;
    while (p < text.size() && p < 13 && text[p] >= '0' && text[p] <= '9')
        length = length * 10 + static_cast<std::size_t>(text[p++] - '0');
    if (p == 3 || p >= text.size() || text[p] != ':') return std::nullopt;
    return text.substr(p + 1, length);
}

// What a refusal shows of received text: control characters (a NUL among
// them) as "?".
std::string shown_text(std::string_view text) {
    std::string shown(text);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return shown;
}

// The refused frame's command as its refusals show it: to its first line
// end, cut, its end marked "...", a login's password masked.
std::string shown_refused_command() {
    const std::string masked = dolv_redaction::mask_open_connection(state.refused_head);
    const std::string_view line = std::string_view(masked).substr(0, masked.find_first_of("\r\n"));
    return shown_text(line.substr(0, shown_command_room)).append("...");
}

// What the refused frame was too long for: a message, or the smaller
// buffer it was read into (a dialogue's answer).
std::string refused_bound_words() {
    if (state.refused_bound >= static_cast<std::size_t>(zt_strings::vstring_size)) return "a message";
    return cat({"the ", std::to_string(state.refused_bound), " characters it is read for"});
}

// A frame of the editor longer than the buffer it is read into has been
// read off the connection (or the pipe from the editor's side), its
// beginning in head: it cannot be taken.  Within a sequence the reader is
// told (MESSAGE_TOO_LONG) and refuses what the frame belongs to.  Between
// commands the editor is told why in a warning and the next frame is read:
// an opening names its session, which cannot be made (error 76 with the
// name cut); any other command is shown after message 12, cut, its
// password masked.
void refuse_long_frame(std::string head, std::size_t bound) {
    state.refused_head = std::move(head);
    state.refused_bound = bound;
    if (state.long_frames_taken == long_frames::RAISED) throw MESSAGE_TOO_LONG();
    namespace fem = framework_err_msg;
    using msg = fem::internal_msg_erreur;
    std::string text;
    if (const std::optional<std::string_view> name = opened_session_name(state.refused_head)) {
        std::string shown = shown_text(name->substr(0, shown_name_room));
        shown.append("...");
        trace_error(cat({"GET_DOLV_MESSAGE : the editor's opening of a session is longer than ",
                         refused_bound_words(), ", the session is refused"}));
        text = msg::get_message(fem::fm_pb_create_workspace, shown);
    } else {
        const std::string shown = shown_refused_command();
        trace_error(cat({"GET_DOLV_MESSAGE : the editor's command ", shown, " is longer than ",
                         refused_bound_words(), ", it is refused"}));
        text = msg::get_message(fem::fm_err_orvel_crasy, shown);
    }
    send_warning_to_client(text);
    // Told before the editor is waited for again.
    write_batch_before_waiting();
}

// One frame of the editor's side into buffer[0..length): from its socket,
// or from the pipe of its router or session.  Answers false when the frame
// was too long for the buffer and refused between commands (nothing read:
// the caller reads again, or waits).
bool read_editor_side_frame(const canal_descriptor& c, std::string& buffer, std::int32_t& length,
                            bool blocking, std::string_view operation) {
    std::string head;
    try {
        if (c.canal_type == comm_behaviour_type::SOCKET)
            length = interface_os::read_socket_frame(c.low_level_desc, buffer, &head);
        else
            length = interface_os::read_tube(state.les_tubes[slot_of(c, operation)], buffer, blocking,
                                             &head);
        if (c.canal_type == comm_behaviour_type::COMM_NAMMED_PIPE && !state.awaiting_delivery &&
            std::string_view(buffer.data(), static_cast<std::size_t>(std::max(length, 0))) == delivery_told) {
            trace(cat({operation, " : the router's word on a delivery that no answer waits for is dropped"}));
            length = 0;
            return false;
        }
        return true;
    } catch (const predefined::CONSTRAINT_ERROR&) {
        refuse_long_frame(std::move(head), buffer.size());
    }
    length = 0;
    return false;
}

// One frame of the editor's socket into buffer[0..length); one refused
// between commands is followed by the next one, without waiting when the
// read must not block (length 0 when nothing more is there).
void read_editor_frame(const canal_descriptor& c, std::string& buffer, std::int32_t& length,
                       bool blocking) {
    while (!read_editor_side_frame(c, buffer, length, blocking, "GET_DOLV_MESSAGE"))
        if (!blocking && !interface_os::test_socket(c.low_level_desc)) return;
}

// One message read from the channel into buffer[0..length).
void read_channel(communication_side side, const canal_descriptor& c, std::string& buffer,
                  std::int32_t& length, bool blocking) {
    switch (c.canal_type) {
        case comm_behaviour_type::SOCKET:
            if (!blocking && !interface_os::test_socket(c.low_level_desc)) {
                length = 0;
                return;
            }
            if (state.remind_type_executable != classe_executable::UI_PROXY ||
                side != communication_side::CLIENT)
                refuse(
                    "GET_DOLV_MESSAGE : Socket is only available for executable having type "
                    "UI_PROXY");
            // The announced length is checked against the buffer before
            // anything is read into it; 0 is the empty message.
            try {
                read_editor_frame(c, buffer, length, blocking);
            } catch (const interface_os::OS_SOCKET_ERROR&) {
                if (!editor_unreachable_during_answer("GET_DOLV_MESSAGE")) throw;
                length = 0;
            }
            return;
        case comm_behaviour_type::COMM_NAMMED_PIPE:
            if (side == communication_side::SERVER) {
                length = interface_os::read_tube(state.les_tubes[slot_of(c, "GET_DOLV_MESSAGE")],
                                                 buffer, blocking);
                return;
            }
            // Waited for, a frame refused between commands is followed by
            // the next one; polled, the next poll reads it.
            while (!read_editor_side_frame(c, buffer, length, blocking, "GET_DOLV_MESSAGE") &&
                   blocking) {
            }
            return;
        case comm_behaviour_type::COMM_STD_OUT: {
            if (!blocking)
                refuse("--> Read non bloquant Pas gere en mode COMM_STD_OUT pour l'instant");
            if (side == communication_side::CLIENT)
                refuse(
                    "GET_DOLV_MESSAGE : COMM_STD_OUT mode requires that the server send nothing");
            const std::size_t slot = slot_of(c, "GET_DOLV_MESSAGE");
            if (!state.fich_libres[slot]) throw predefined::STATUS_ERROR();
            // At the end of the file END_ERROR goes to the caller, who waits
            // and reads again: the file grows while the tool runs.
            length = zt_strings::read_line(*state.fich_libres[slot], buffer.data(),
                                           static_cast<std::int32_t>(buffer.size()));
            return;
        }
        case comm_behaviour_type::COMM_NMS:
            refuse("--> GET_DOLV_MESSAGE: COMM_NMS n'est plus supporte");
        case comm_behaviour_type::NONE:
            break;
    }
    refuse("GET_DOLV_MESSAGE : this type of registration is not legal (1)");
}

// The soft disconnection of an editor while a question is answered.
void disconnect_softly();

// How long the rest of what a router left in the pipe towards a session
// server is waited for, once its side is found gone.
constexpr std::int32_t gone_router_bound_ms = 2000;

// A session server's editor side is its router's pair of pipes, and the
// router lets them go as soon as it has passed the editor's FS on: a write
// towards the editor refused, or the end of the pipe from it, tells that
// the side is gone.  During an answer what the router wrote before it went
// is still in the pipe and is read to its end: FC() ends the connection as
// it would have been read (the editor ended the session, or the router
// ends); anything else (the FS(2) itself, or nothing: the router is gone)
// is the editor's soft disconnection, and the answer goes on without it.
// Answers false when the side is not such a side or no answer runs: the
// failure is the caller's, the operation named in the trace.
bool editor_gone_during_answer(communication_side side, std::string_view operation) {
    if (side != communication_side::CLIENT || !contexte_global::are_we_answering() ||
        !contexte_global::is_session_connected() ||
        state.client_input.canal_type != comm_behaviour_type::COMM_NAMMED_PIPE)
        return false;
    trace_error(cat({operation, " : the editor's side is gone during an answer"}));
    interface_os::desc_tube& from_router = state.les_tubes[slot_of(state.client_input, operation)];
    std::string buffer(static_cast<std::size_t>(zt_strings::vstring_size), '\0');
    const std::int64_t until = zt_encapsulation::ZT_encapsulation_elapsed_ms() + gone_router_bound_ms;
    while (contexte_global::is_session_connected()) {
        const std::int64_t left = until - zt_encapsulation::ZT_encapsulation_elapsed_ms();
        if (left <= 0 || interface_os::wait_readable(from_router.fd, -1,
                                                     static_cast<std::int32_t>(left)) == 0)
            break;
        std::int32_t length = 0;
        try {
            length = interface_os::read_tube(from_router, buffer, true);
        } catch (const predefined::END_ERROR&) {
            break;
        } catch (const predefined::CONSTRAINT_ERROR&) {
            continue;
        }
        if (length > 0)
            check_end_session(zt_strings::to_vstring(
                std::string_view(buffer.data(), static_cast<std::size_t>(length))));
    }
    if (contexte_global::is_session_connected()) disconnect_softly();
    return true;
}

// The frame on a pipe the wait found ready.  Ready with nothing of a frame
// means its writer has gone: the blocking read says so (END_ERROR) instead
// of an endless round of empty polls; a session server's editor side gone
// so during an answer is its soft disconnection (answers 0).
std::int32_t read_ready_pipe(const canal_descriptor& c, communication_side side,
                             std::string& buffer) {
    try {
        if (side == communication_side::CLIENT) {
            std::int32_t length = 0;
            (void)read_editor_side_frame(c, buffer, length, true, "GET_DOLV_MESSAGE_FROM_BOTH_SIDE");
            return length;
        }
        return interface_os::read_tube(
            state.les_tubes[slot_of(c, "GET_DOLV_MESSAGE_FROM_BOTH_SIDE")], buffer, true);
    } catch (const predefined::END_ERROR&) {
        trace_error(cat({"GET_DOLV_MESSAGE_FROM_BOTH_SIDE : the ", image(side), " side is gone"}));
        if (editor_gone_during_answer(side, "GET_DOLV_MESSAGE_FROM_BOTH_SIDE")) return 0;
        throw;
    }
}

// A pipe read without waiting that gave nothing, though ready: its writer
// has gone (or a frame has just begun).  A blocking read tells which: the
// frame, or the end of the pipe; a session server's editor side gone so
// during an answer (its router killed while a tool runs) is its soft
// disconnection at once, as when it is waited for (answers 0).
std::int32_t read_pipe_left(communication_side side, const canal_descriptor& c, std::string& buffer) {
    if (side != communication_side::CLIENT || c.canal_type != comm_behaviour_type::COMM_NAMMED_PIPE ||
        !contexte_global::are_we_answering() || !contexte_global::is_session_connected())
        return 0;
    const interface_os::desc_tube& end = state.les_tubes[slot_of(c, "GET_DOLV_MESSAGE")];
    if (interface_os::wait_readable(end.fd, -1, 0) == 0) return 0;
    try {
        std::int32_t length = 0;
        (void)read_editor_side_frame(c, buffer, length, true, "GET_DOLV_MESSAGE");
        return length;
    } catch (const predefined::END_ERROR&) {
        trace_error(cat({"GET_DOLV_MESSAGE : the ", image(side), " side is gone"}));
        if (editor_gone_during_answer(side, "GET_DOLV_MESSAGE")) return 0;
        throw;
    }
}

// The first of the editor's frames passed on early (see
// await_answer_delivered) into buffer[0..length); answers false when none
// waits.  One longer than the buffer is refused as when it is read.
bool take_early_frame(std::string& buffer, std::int32_t& length) {
    if (state.early_client_frames.empty()) return false;
    std::string frame = std::move(state.early_client_frames.front());
    state.early_client_frames.pop_front();
    if (frame.size() > buffer.size()) {
        std::string head = frame.substr(0, buffer.size());
        length = 0;
        refuse_long_frame(std::move(head), buffer.size());
        return true;
    }
    std::copy(frame.begin(), frame.end(), buffer.begin());
    length = static_cast<std::int32_t>(frame.size());
    return true;
}

}  // namespace

void send_to_orvel(std::int32_t socket, std::string_view message) {
    std::string frame = interface_os::conv_ent_32_ch(static_cast<std::int32_t>(message.size()));
    frame.append(message);
    interface_os::write_socket(socket, frame);
}

namespace {

// Sends the message; while tracking, what is stored for a message to the
// CLIENT side is tracked.
void send_message(communication_side side, std::string_view message, std::string_view tracked) {
    require_operational();
    if (contexte_global::est_autonome()) {
        std::string line = "sending to ";
        line.append(image(side)).append("\t").append(message);
        gest_es_standard::affiche(line);
        return;
    }
    // The remembered channel itself: an unset side is a NONE channel.
    const canal_descriptor& c =
        side == communication_side::SERVER ? state.server_output : state.client_output;
    if (side == communication_side::CLIENT && contexte_global::is_track_enabled())
        track_message(tracked);
    if (!contexte_global::is_session_connected()) return;
    switch (c.canal_type) {
        case comm_behaviour_type::SOCKET:
            if (state.remind_type_executable != classe_executable::UI_PROXY ||
                side != communication_side::CLIENT)
                refuse(
                    "SEND_DOLV_MESSAGE : Socket is only available for executable having type "
                    "UI_PROXY");
            if (state.batch_open) {
                if (!state.batch_frames.empty() && state.batch_socket != c.low_level_desc)
                    write_batch();
                state.batch_socket = c.low_level_desc;
                state.batch_frames.append(
                    interface_os::conv_ent_32_ch(static_cast<std::int32_t>(message.size())));
                state.batch_frames.append(message);
                if (state.batch_frames.size() + state.batch_lines.size() >= batch_limit)
                    write_batch();
                return;
            }
            try {
                send_to_orvel(c.low_level_desc, message);
            } catch (const interface_os::OS_SOCKET_ERROR&) {
                // The message is in the stored ones already, as below.
                if (!editor_unreachable_during_answer("SEND_DOLV_MESSAGE")) throw;
            }
            return;
        case comm_behaviour_type::COMM_NAMMED_PIPE:
            try {
                interface_os::write_tube(state.les_tubes[slot_of(c, "SEND_DOLV_MESSAGE")],
                                         message, true);
            } catch (const interface_os::PANIQUE_OS&) {
                // The message is in the stored ones already: an editor side
                // gone during an answer leaves it to the next connection.
                if (!editor_gone_during_answer(side, "SEND_DOLV_MESSAGE")) throw;
            }
            return;
        case comm_behaviour_type::COMM_STD_OUT:
            if (side == communication_side::SERVER)
                refuse(
                    "SEND_DOLV_MESSAGE : COMM_STD_OUT mode requires that the client send nothing");
            gest_es_standard::affiche(message);
            return;
        case comm_behaviour_type::COMM_NMS:
            refuse("--> SEND_DOLV_MESSAGE: COMM_NMS n'est plus supporte");
        case comm_behaviour_type::NONE:
            break;
    }
    refuse("SEND_DOLV_MESSAGE : this type of registration is not legal (2)");
}

}  // namespace

void send_dolv_message(communication_side side, std::string_view message) {
    send_message(side, message, message);
}

void send_file_command_to_client(std::string_view command, std::string_view lines) {
    send_message(communication_side::CLIENT, command, lines);
}

void send_dolv_message(communication_side side, const zt_strings::vstring& message) {
    send_dolv_message(side, zt_strings::view(message));
}

void send_dolv_instruction(communication_side side,
                           const glst_dolv_instructions::dolv_instruction& i) {
    require_operational();
    char text[glst_dolv_instructions::max_wire_text];
    const std::int32_t n = glst_dolv_instructions::write_dolv_instruction(
        i, std::span<char, glst_dolv_instructions::max_wire_text>(text));
    send_dolv_message(side, std::string_view(text, static_cast<std::size_t>(n)));
}

void send_dolv_sequence(communication_side side, glst_dolv_instructions::dolv_program p) {
    require_operational();
    using prog = glst_dolv_instructions::internal_glst_dolv_instruction;
    for (; !prog::el_courant_est_vide(p); p = prog::suivant(p))
        send_dolv_instruction(side, prog::contenu(p));
}

namespace {

// Sends the instruction, then frees it, whether the send went well or not.
void send_and_destroy(communication_side side, glst_dolv_instructions::dolv_instruction& i) {
    try {
        send_dolv_instruction(side, i);
    } catch (...) {
        glst_dolv_instructions::destroy_dolv_instruction(i);
        throw;
    }
    glst_dolv_instructions::destroy_dolv_instruction(i);
}

// The warning MO(2, text) sent to the CLIENT side.
void send_warning_to_client(std::string_view text) {
    glst_dolv_instructions::dolv_instruction w = dolv_constructor::make_send_warning(text);
    send_and_destroy(communication_side::CLIENT, w);
}

}  // namespace

void send_to_client(glst_dolv_instructions::dolv_instruction i) {
    send_and_destroy(communication_side::CLIENT, i);
}

bool begin_client_batch() {
    require_operational();
    if (state.batch_open) return false;
    state.batch_open = true;
    state.batch_socket = -1;
    state.batch_frames.clear();
    state.batch_lines.clear();
    return true;
}

void flush_client_batch() {
    write_batch_before_waiting();
}

void end_client_batch() {
    if (!state.batch_open) return;
    try {
        write_batch();
    } catch (...) {
        state.batch_open = false;
        throw;
    }
    state.batch_open = false;
}

void end_client_batch_quietly() noexcept {
    try {
        end_client_batch();
    } catch (...) {
        state.batch_open = false;
        try {
            trace_error("SEND_DOLV_MESSAGE : the messages kept for the editor cannot be written");
        } catch (...) {
        }
    }
}

void close_connexion(bool with_warning) {
    require_operational();
    if (with_warning)
        send_warning_to_client(framework_err_msg::internal_msg_erreur::get_message(
            framework_err_msg::fm_msg_deconnexion));
    // The empty message: on the socket the four zero bytes and nothing else.
    send_dolv_message(communication_side::CLIENT, std::string_view{});
}

void get_dolv_message(communication_side side, std::string& buffer, std::int32_t& length,
                      bool blocking) {
    require_operational();
    if (side == communication_side::CLIENT) write_batch_before_waiting();
    trace("--> GET_DOLV_MESSAGE");
    try {
        const canal_descriptor c =
            side == communication_side::SERVER ? get_server_input_c() : get_client_input_c();
        if (side == communication_side::CLIENT && !contexte_global::is_session_connected()) {
            trace("<-- GET_DOLV_MESSAGE");
            return;
        }
        if (side == communication_side::CLIENT && take_early_frame(buffer, length)) {
            trace("<-- GET_DOLV_MESSAGE");
            return;
        }
        read_channel(side, c, buffer, length, blocking);
        if (!blocking && length == 0) length = read_pipe_left(side, c, buffer);
        if (is_interruption(
                std::string_view(buffer.data(), static_cast<std::size_t>(std::max(length, 0)))))
            throw INTERRUPTION_FROM_IU();
    } catch (...) {
        trace("<-- GET_DOLV_MESSAGE (exception)");
        throw;
    }
    trace("<-- GET_DOLV_MESSAGE");
}

void get_dolv_message(communication_side side, zt_strings::vstring& message, bool blocking) {
    std::string& b = bounded_buffer();
    std::int32_t length = 0;
    get_dolv_message(side, b, length, blocking);
    message = zt_strings::to_vstring(std::string_view(b.data(), static_cast<std::size_t>(length)));
}

long_frames set_long_frames(long_frames how) noexcept {
    return std::exchange(state.long_frames_taken, how);
}

std::string_view refused_frame() noexcept {
    return state.refused_head;
}

void pass_over_refused_frame() {
    require_operational();
    const long_frames before = set_long_frames(long_frames::PASSED_OVER);
    try {
        refuse_long_frame(state.refused_head, state.refused_bound);
    } catch (...) {
        set_long_frames(before);
        throw;
    }
    set_long_frames(before);
}

std::string refused_sequence_words() {
    return framework_err_msg::internal_msg_erreur::get_message(framework_err_msg::fm_err_orvel_crasy,
                                                               shown_refused_command());
}

namespace {

// One waited message of the side with long frames raised, whatever the
// caller's way.
void get_raising(communication_side side, std::string& buffer, std::int32_t& length) {
    const long_frames before = set_long_frames(long_frames::RAISED);
    try {
        get_dolv_message(side, buffer, length, true);
    } catch (...) {
        set_long_frames(before);
        throw;
    }
    set_long_frames(before);
}

// A frame of the sequence was too long: the rest of the sequence is read
// off, so that the next reading starts after it (the refused frame's own
// beginning tells when it ends the sequence itself; a later long one is
// read off too), and the sequence is refused.  The end commands of the
// last message act as in any sequence; an editor that has gone sends no
// more of it.
[[noreturn]] void refuse_sequence(communication_side side, std::string_view reader,
                                  sequence_end ends) {
    trace_error(cat({reader, " : the editor's command ", shown_refused_command(), " is longer than ",
                     refused_bound_words(), ", the sequence is refused"}));
    const std::string refused = state.refused_head;
    const std::size_t bound = state.refused_bound;
    std::string buffer(static_cast<std::size_t>(zt_strings::vstring_size), '\0');
    std::string last = refused;
    bool read = false;
    while (!ends(last)) {
        if (side == communication_side::CLIENT && !contexte_global::is_session_connected()) break;
        std::int32_t length = 0;
        try {
            get_raising(side, buffer, length);
            last.assign(buffer.data(), static_cast<std::size_t>(length));
            read = true;
        } catch (const MESSAGE_TOO_LONG&) {
            last = state.refused_head;
            read = false;
        }
    }
    // The refusal names the first frame too long.
    state.refused_head = refused;
    state.refused_bound = bound;
    if (read) {
        if (last == state.end_connection_string) throw dolv_parser::ORVEL_END_OF_CONNEXION();
        check_end_session(zt_strings::to_vstring(last));
    }
    throw MESSAGE_TOO_LONG();
}

}  // namespace

void get_sequence_message(communication_side side, std::string& buffer, std::int32_t& length,
                          std::string_view reader, sequence_end ends) {
    try {
        get_raising(side, buffer, length);
    } catch (const MESSAGE_TOO_LONG&) {
        refuse_sequence(side, reader, ends);
    }
}

void tell_long_frame_refused(std::string_view head) {
    require_operational();
    const long_frames before = set_long_frames(long_frames::PASSED_OVER);
    refuse_long_frame(std::string(head), static_cast<std::size_t>(zt_strings::vstring_size));
    set_long_frames(before);
}

bool wait_for_message(communication_side side, std::int32_t timeout_ms) {
    require_operational();
    if (side == communication_side::CLIENT && !state.early_client_frames.empty()) return true;
    const canal_descriptor& c =
        side == communication_side::SERVER ? state.server_input : state.client_input;
    switch (c.canal_type) {
        case comm_behaviour_type::SOCKET:
            return interface_os::wait_readable(c.low_level_desc, -1, timeout_ms) != 0;
        case comm_behaviour_type::COMM_NAMMED_PIPE:
            return interface_os::wait_readable(state.les_tubes[slot_of(c, "WAIT_FOR_MESSAGE")].fd,
                                               -1, timeout_ms) != 0;
        case comm_behaviour_type::COMM_STD_OUT:
            return true;
        case comm_behaviour_type::COMM_NMS:
        case comm_behaviour_type::NONE:
            break;
    }
    refuse("WAIT_FOR_MESSAGE : this side has no input to wait on");
}

void get_dolv_message_from_both_side(communication_side& side, std::string& buffer,
                                     std::int32_t& length) {
    require_operational();
    if (!state.server_side_set)
        refuse("GET_DOLV_MESSAGE_FROM_BOTH_SIDE : server side not activated");
    if (!state.client_side_set)
        refuse("GET_DOLV_MESSAGE_FROM_BOTH_SIDE : client side not activated");
    const canal_descriptor& client = state.client_input;
    const canal_descriptor& server = state.server_input;
    if (client.canal_type == comm_behaviour_type::COMM_NMS &&
        server.canal_type == comm_behaviour_type::COMM_NMS)
        refuse("--> GET_DOLV_MESSAGE_FROM_BOTH_SIDE: COMM_NMS n'est plus supporte");
    write_batch_before_waiting();
    if (contexte_global::is_session_connected() && take_early_frame(buffer, length)) {
        const std::string_view text(buffer.data(), static_cast<std::size_t>(length));
        check_end_session(zt_strings::to_vstring(text));
        if (is_interruption(text)) throw INTERRUPTION_FROM_IU();
        side = communication_side::CLIENT;
        return;
    }
    for (;;) {
        // The descriptors to wait on; -1 is not watched.
        std::int32_t client_fd = -1;
        std::int32_t server_fd = -1;
        if (contexte_global::is_session_connected()) {
            switch (client.canal_type) {
                case comm_behaviour_type::SOCKET:
                    if (state.remind_type_executable != classe_executable::UI_PROXY)
                        refuse(
                            "GET_DOLV_MESSAGE_FROM_BOTH_SIDE : SOCKET mode is only allowed for "
                            "UI_PROXY executable");
                    client_fd = client.low_level_desc;
                    break;
                case comm_behaviour_type::COMM_NAMMED_PIPE:
                    client_fd =
                        state.les_tubes[slot_of(client, "GET_DOLV_MESSAGE_FROM_BOTH_SIDE")].fd;
                    break;
                case comm_behaviour_type::COMM_STD_OUT:
                    refuse(
                        "GET_DOLV_MESSAGE_FROM_BOTH_SIDE : COMM_STD_OUT is absurd while nobody "
                        "sends "
                        "information to the server");
                case comm_behaviour_type::COMM_NMS:
                    refuse("--> GET_DOLV_MESSAGE_FROM_BOTH_SIDE: COMM_NMS n'est plus supporte");
                case comm_behaviour_type::NONE:
                    refuse(
                        "GET_DOLV_MESSAGE_FROM_BOTH_SIDE : NONE is not possible (we should never "
                        "be there");
            }
        }
        // A result file on the server side cannot be waited on: the editor
        // is read first, and only when it gave nothing is the result file
        // refused.
        bool result_file_server = false;
        switch (server.canal_type) {
            case comm_behaviour_type::COMM_NAMMED_PIPE:
                server_fd = state.les_tubes[slot_of(server, "GET_DOLV_MESSAGE_FROM_BOTH_SIDE")].fd;
                break;
            case comm_behaviour_type::SOCKET:
                if (state.remind_type_executable != classe_executable::UI_PROXY)
                    refuse(
                        "GET_DOLV_MESSAGE_FROM_BOTH_SIDE : SOCKET mode is not allowed on the "
                        "server side");
                break;
            case comm_behaviour_type::COMM_STD_OUT:
                result_file_server = true;
                break;
            case comm_behaviour_type::COMM_NMS:
                refuse("--> GET_DOLV_MESSAGE_FROM_BOTH_SIDE: COMM_NMS n'est plus supporte");
            case comm_behaviour_type::NONE:
                refuse(
                    "GET_DOLV_MESSAGE_FROM_BOTH_SIDE : NONE is not possible (we should never be "
                    "there");
        }
        if (client_fd < 0 && server_fd < 0 && !result_file_server)
            refuse("GET_DOLV_MESSAGE_FROM_BOTH_SIDE : no side to listen to");
        // One wait on both: it returns as soon as either side has something
        // (or its writer has gone), and costs nothing while both are idle.
        // Beside a result file, the editor's socket is tested for up to
        // 200 ms and a pipe once.
        std::int32_t wait_ms = -1;
        if (result_file_server)
            wait_ms = client.canal_type == comm_behaviour_type::SOCKET ? 200 : 0;
        const std::int32_t ready = interface_os::wait_readable(client_fd, server_fd, wait_ms);
        if ((ready & 1) != 0) {
            // The editor (or the parent) first; an empty frame is no message.
            bool message = true;
            if (client.canal_type == comm_behaviour_type::SOCKET) {
                try {
                    if (!read_editor_side_frame(client, buffer, length, true,
                                                "GET_DOLV_MESSAGE_FROM_BOTH_SIDE"))
                        continue;
                } catch (const interface_os::OS_SOCKET_ERROR&) {
                    // The editor gone while a tool runs: the tool is
                    // waited for alone from now on.
                    if (!editor_unreachable_during_answer("GET_DOLV_MESSAGE_FROM_BOTH_SIDE")) throw;
                    continue;
                }
            } else {
                length = read_ready_pipe(client, communication_side::CLIENT, buffer);
                message = length > 0;
                if (!message && !result_file_server) continue;
            }
            if (message) {
                const std::string_view text(buffer.data(), static_cast<std::size_t>(length));
                check_end_session(zt_strings::to_vstring(text));
                if (is_interruption(text)) throw INTERRUPTION_FROM_IU();
                side = communication_side::CLIENT;
                return;
            }
        }
        if (result_file_server)
            refuse("GET_DOLV_MESSAGE_FROM_BOTH_SIDE : COMM_STD_OUT not yet implemented");
        if ((ready & 2) != 0) {
            length = read_ready_pipe(server, communication_side::SERVER, buffer);
            if (length > 0) {
                side = communication_side::SERVER;
                return;
            }
        }
    }
}

communication_side get_dolv_message_from_both_side(zt_strings::vstring& message) {
    std::string& b = bounded_buffer();
    std::int32_t length = 0;
    communication_side side = communication_side::CLIENT;
    get_dolv_message_from_both_side(side, b, length);
    message = zt_strings::to_vstring(std::string_view(b.data(), static_cast<std::size_t>(length)));
    return side;
}

namespace {

// The value of "FS(n)": the whole message must be "FS(", an optional minus
// sign and decimal digits, then ")".  Answers false for anything else
// ("FS()" included).
bool fs_value(std::string_view m, std::int64_t& v) {
    if (m.size() < 5 || m.substr(0, 3) != "FS(" || m.back() != ')') return false;
    std::string_view digits = m.substr(3, m.size() - 4);
    bool negative = false;
    if (!digits.empty() && digits.front() == '-') {
        negative = true;
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.size() > 10) return false;
    std::int64_t n = 0;
    for (const char ch : digits) {
        if (ch < '0' || ch > '9') return false;
        n = n * 10 + (ch - '0');
    }
    v = negative ? -n : n;
    return true;
}

// The editor is gone: the session is no longer served by a connection, and
// a reconnection may serve it (the waiting menu, then the stored results).
void let_served_session_go() {
    services_fichiers::let_held_lock_go(donnees_environnement::served_session_lock_name, false, true);
}

// The information of the answer that goes on without its editor, for the
// next connection; a disk that cannot take it leaves nothing of this
// answer: no lock, no information, no stored messages, nothing tracked from
// then on, and only the user's mailbox tells of the answer's end.  What
// this process does not hold (a lock it could not take, and what another
// answer stored under it) is never removed.
// The disconnected answer's lock could not be looked at or made here (a
// full disk, a process out of descriptors, the session's directory gone):
// a living answer may hold it, with the stored messages under it.
// Nothing of this answer is kept, and nothing is removed: this process
// holds nothing there.  What failed is traced.
void lock_not_taken(const zt_strings::vstring& lock, std::string_view failure) {
    const int error = zt_encapsulation::ZT_encapsulation_errno();
    std::string path;
    try {
        path = services_fichiers::get_path(services_fichiers::get_lock_name(lock, false, true));
    } catch (const zt_error::error&) {
    }
    trace_error(cat({"CHECK_END_SESSION : the lock of the disconnected answer ", path, " cannot be taken (", failure,
                     ", ", zt_encapsulation::ZT_encapsulation_error_text(error),
                     "): nothing of this answer is kept for the next connection"}));
    contexte_global::disable_track();
    contexte_global::set_other_answer_pending(true);
}

void store_disconnected_answer() {
    // The session's directory is made with the path of its information
    // file, before the lock is put in it.
    const file_link info = services_fichiers::recup_nom(
        categorie_de_fichiers::MODEL_DATA, donnees_environnement::user_remote_exec_info);
    const zt_strings::vstring& lock = donnees_environnement::disconnected_lock_name;
    // A lock whose holder died is taken over; one a living process holds is
    // left to it (it goes on without the editor too).
    const file_link messages = services_fichiers::recup_nom(
        categorie_de_fichiers::MODEL_DATA, donnees_environnement::name_session_log_file);
    bool mine = false;
    try {
        mine = services_fichiers::take_held_lock(lock, false, true);
    } catch (const services_fichiers::PANIQUE_NOM_DE_FICHIERS&) {
        // Something that is no lock stands at its name (its refusal
        // traced, naming it): no next connection could tell this answer
        // from one at work, so nothing of it is kept, what it stored so
        // far included (no other answer's results wait here: this one
        // stored its own).
        trace_error("CHECK_END_SESSION : the disconnected answer has no lock: nothing of this answer "
                    "is kept for the next connection");
        contexte_global::disable_track();
        contexte_global::set_other_answer_pending(true);
        remove_if_there(messages);
        return;
    } catch (const predefined::NAME_ERROR&) {
        lock_not_taken(lock, "NAME_ERROR");
        return;
    } catch (const predefined::USE_ERROR&) {
        lock_not_taken(lock, "USE_ERROR");
        return;
    } catch (const zt_error::error&) {
        lock_not_taken(lock, "an error of the file layer");
        return;
    }
    if (!mine) trace_warning("CHECK_END_SESSION : Warning, the disconnected lock is already set");
    try {
        const int fic = presentation::create(info);
        try {
            presentation::ecrire(fic, contexte_global::get_session_name(), true);
            presentation::ecrire(fic,
                                 {contexte_global::get_current_service(), "\t",
                                  contexte_global::get_current_question()},
                                 true);
        } catch (...) {
            presentation::close(fic);
            throw;
        }
        presentation::close(fic);
    } catch (const zt_error::error&) {
        trace_error(cat({"CHECK_END_SESSION : the information of the disconnected answer cannot be "
                         "written in ",
                         services_fichiers::path_view(info),
                         ": nothing of this answer is kept for the next connection"}));
        contexte_global::disable_track();
        contexte_global::set_other_answer_pending(true);
        // Files of this answer only: those under another's lock are its own.
        if (!mine) return;
        for (const file_link& f : {info, messages}) remove_if_there(f);
        services_fichiers::let_held_lock_go(lock, false, true);
    }
}

void disconnect_softly() {
    if (state.remind_type_executable == classe_executable::UI_PROXY && !state.editor_unreachable) {
        send_warning_to_client(framework_err_msg::internal_msg_erreur::get_message(
            framework_err_msg::fm_deconx_disc_session));
        close_connexion(false);
    }
    contexte_global::set_disconnected_mode();
    // The session's files hold another answer's results, kept for the next
    // connection: this answer goes on without the editor and stores
    // nothing, its end is told by the user's mailbox only.
    if (contexte_global::is_other_answer_pending()) {
        trace_warning(
            "CHECK_END_SESSION : Warning, another answer's results are kept for the next "
            "connection, this answer's are not stored");
    } else {
        store_disconnected_answer();
    }
    let_served_session_go();
}

bool editor_unreachable_during_answer(std::string_view operation) {
    // Any end of the connection counts, whatever ended it (the editor's
    // system reset it or closed it, the keepalive or the bound on
    // unacknowledged data timed it out, the editor took nothing for the
    // send time limit), save a stream out of step: that editor is there,
    // and is told its protocol error.
    if (interface_os::socket_stream_out_of_step() || state.remind_type_executable != classe_executable::UI_PROXY ||
        !contexte_global::are_we_answering() || !contexte_global::is_session_connected())
        return false;
    trace_error(cat({operation, " : the editor is gone during an answer: the answer goes on without it, "
                                "kept for its next connection"}));
    state.editor_unreachable = true;
    state.batch_frames.clear();
    disconnect_softly();
    return true;
}

// Handed in at start-up by the front end's library.
front_end_mode_asker the_mode_asker = nullptr;

bool is_mono_session() {
    if (the_mode_asker == nullptr) {
        trace_error("CHECK_END_SESSION : Panique, no front end mode asker is installed");
        throw FRONT_END_MODE_ASKER_NOT_INSTALLED();
    }
    return the_mode_asker();
}

}  // namespace

void set_front_end_mode_asker(front_end_mode_asker asker) noexcept {
    the_mode_asker = asker;
}

void check_end_session(const zt_strings::vstring& message) {
    require_operational();
    const std::string_view m = zt_strings::view(message);
    if (m.size() > 3 && m.substr(0, 3) == "FC(") throw dolv_parser::ORVEL_END_OF_CONNEXION();
    if (m.size() <= 3 || m.substr(0, 3) != "FS(") return;
    std::int64_t v = 0;
    const bool has_value = fs_value(m, v);
    if (has_value && v == 1) {
        // Abrupt: only a mono-session front end ends its session on it.
        if (state.remind_type_executable == classe_executable::UI_PROXY && is_mono_session())
            throw END_SESSION();
        return;
    }
    if (has_value && v == 2) {
        if (contexte_global::are_we_answering()) disconnect_softly();
        return;
    }
    // Received text is traced with any password in it masked.
    trace_error(cat({"GET_DOLV_SEQUENCE : Panique, mauvaise valeur pour FS: ",
                     dolv_redaction::mask_open_connection(m)}));
    throw CATASTROPHE_AVEC_ENVIRONNEMENT();
}

void wait_editor_acknowledged() {
    require_operational();
    write_batch_before_waiting();
    if (!contexte_global::is_session_connected() || state.client_output.canal_type != comm_behaviour_type::SOCKET)
        return;
    interface_os::wait_socket_acknowledged(state.client_output.low_level_desc);
}

void await_answer_delivered() {
    require_operational();
    if (contexte_global::est_autonome() || !contexte_global::is_session_connected()) return;
    constexpr std::string_view operation = "AWAIT_ANSWER_DELIVERED";
    const canal_descriptor c = state.client_output;
    if (c.canal_type == comm_behaviour_type::SOCKET) {
        try {
            wait_editor_acknowledged();
        } catch (const interface_os::OS_SOCKET_ERROR&) {
            if (!editor_unreachable_during_answer(operation)) throw;
        }
        return;
    }
    if (c.canal_type != comm_behaviour_type::COMM_NAMMED_PIPE || state.remind_type_executable == classe_executable::UI_PROXY ||
        state.client_input.canal_type != comm_behaviour_type::COMM_NAMMED_PIPE)
        return;
    std::string buffer(static_cast<std::size_t>(zt_strings::vstring_size), '\0');
    while (contexte_global::is_session_connected()) {
        // From the pipe itself: the frames kept so far wait behind.
        std::int32_t length = 0;
        state.awaiting_delivery = true;
        try {
            read_channel(communication_side::CLIENT, state.client_input, buffer, length, true);
        } catch (const predefined::END_ERROR&) {
            state.awaiting_delivery = false;
            if (!editor_gone_during_answer(communication_side::CLIENT, operation)) throw;
            return;
        } catch (...) {
            state.awaiting_delivery = false;
            throw;
        }
        state.awaiting_delivery = false;
        const std::string_view text(buffer.data(), static_cast<std::size_t>(std::max(length, 0)));
        if (text == delivery_told) return;
        // The editor's end commands act now: its FS(2) before the word is
        // its leaving before it had the whole answer.  Anything else is
        // for the next reading, in its order.
        check_end_session(zt_strings::to_vstring(text));
        if (contexte_global::is_session_connected()) state.early_client_frames.emplace_back(text);
    }
}

// ---- reading a sequence -----------------------------------------------------------------

namespace {

bool begins_with(std::string_view m, std::string_view prefix) noexcept {
    return m.substr(0, prefix.size()) == prefix;
}

// A command of that prefix with something after it ("MS(" alone is not one).
bool is_command(std::string_view m, std::string_view prefix) noexcept {
    return m.size() > prefix.size() && begins_with(m, prefix);
}

// The parse of received lines; a syntax error is marked in the trace before
// it goes on.
glst_dolv_instructions::dolv_program parse_received(std::span<const std::string_view> lines) {
    try {
        return dolv_parser::get_dolv_program(lines);
    } catch (const dolv_parser::DOLV_SYNTAXIC_ERROR&) {
        const std::string rule(85, '-');
        trace_error(rule);
        trace_error(
            "GET_DOLV_SEQUENCE : Internal error : IL Y A UN PROBLEME GRAVE DANS LE DOLV "
            "DECODE!!!!");
        trace_error(rule);
        throw;
    }
}

// A model-date command read within a sequence: its value becomes the model
// date when it differs.  The command itself is not kept.
void take_model_date(std::string_view m) {
    if (state.remind_type_executable == classe_executable::TOOL)
        refuse("GET_DOLV_SEQUENCE : A tool should NEVER get the MS(xxx) command!!!");
    if (begins_with(m, "MS(-2,"))
        refuse(
            "GET_DOLV_SEQUENCE : MS(-2, xxx) is reserved for orvel_proxy in multi-session "
            "mode!!!");
    const std::string_view one[] = {m};
    glst_dolv_instructions::dolv_program p = parse_received(one);
    try {
        const std::string date = glst_dolv_instructions::get_nieme_arg_str(
            glst_dolv_instructions::internal_glst_dolv_instruction::contenu(
                glst_dolv_instructions::internal_glst_dolv_instruction::premier_element(p)),
            1);
        if (date != contexte_global::get_model_date()) contexte_global::set_model_date(date);
    } catch (...) {
        glst_dolv_instructions::destroy_dolv_program(p);
        throw;
    }
    glst_dolv_instructions::destroy_dolv_program(p);
}

// The name a begin-session command opens: after the first ":" up to the
// next ",".  Without a "," after it, the rest of the command, its closing
// ")" dropped; without a ":", no name.
std::string_view begun_session_name(std::string_view m) {
    const std::size_t colon = m.find(':');
    if (colon == std::string_view::npos) return {};
    std::string_view rest = m.substr(colon + 1);
    const std::size_t comma = rest.find(',');
    if (comma != std::string_view::npos) return rest.substr(0, comma);
    if (!rest.empty() && rest.back() == ')') rest.remove_suffix(1);
    return rest;
}

// A mono-session front end has read a suspend from the editor: the
// editor's next command says what it was after, and is refused.
[[noreturn]] void refuse_second_session(communication_side side) {
    zt_strings::vstring next;
    get_dolv_message(side, next, true);
    const std::string_view m = zt_strings::view(next);
    trace_error("GET_DOLV_SEQUENCE : Tentative de multi-session en mode mono-session.");
    if (begins_with(m, "OS(")) {
        send_warning_to_client(framework_err_msg::internal_msg_erreur::get_message(
            framework_err_msg::fm_err_only_one_session, begun_session_name(m)));
        throw BAD_MULTIPLE_SESSIONS();
    }
    if (begins_with(m, "RS(")) {
        send_warning_to_client(framework_err_msg::internal_msg_erreur::get_message(
            framework_err_msg::fm_err_session_panic_mono_session));
        throw CATASTROPHE_AVEC_ENVIRONNEMENT();
    }
    refuse(cat({"GET_DOLV_SEQUENCE : Panique, on a recu ", dolv_redaction::mask_open_connection(m),
                " dans le traitement d'une tentative de connexion multiple en mode "
                "mono-session."}));
}

}  // namespace

bool ends_a_sequence(std::string_view message) noexcept {
    return glst_dolv_instructions::is_it_last_dolv_instruction(message);
}

glst_dolv_instructions::dolv_program get_dolv_sequence(communication_side side) {
    require_operational();
    // A disconnected editor's side answers empty messages, which never end
    // a sequence: the read would never return.
    if (side == communication_side::CLIENT && !contexte_global::is_session_connected())
        refuse(
            "GET_DOLV_SEQUENCE : the session is disconnected, no sequence can be read from the "
            "CLIENT side");
    std::vector<std::string> kept;
    zt_strings::vstring m;
    std::string buffer(static_cast<std::size_t>(zt_strings::vstring_size), '\0');
    for (;;) {
        // A frame too long before the sequence has begun is refused between
        // commands; within it, it refuses the whole sequence, as one that
        // does not parse, the editor told which command it was.
        std::int32_t length = 0;
        if (kept.empty()) {
            get_dolv_message(side, buffer, length, true);
        } else {
            try {
                get_sequence_message(side, buffer, length, "GET_DOLV_SEQUENCE", &ends_a_sequence);
            } catch (const MESSAGE_TOO_LONG&) {
                send_warning_to_client(refused_sequence_words());
                throw dolv_parser::DOLV_SYNTAXIC_ERROR();
            }
        }
        m = zt_strings::to_vstring(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
        const std::string_view text = zt_strings::view(m);
        if (is_command(text, "MS(")) {
            take_model_date(text);
            continue;
        }
        if (is_command(text, "QQ(")) {
            if (state.remind_type_executable == classe_executable::TOOL)
                refuse("GET_DOLV_SEQUENCE : A tool should NEVER get the QQ() command!!!");
            throw MODEL_CHANGE();
        }
        kept.emplace_back(text);
        if (glst_dolv_instructions::is_it_last_dolv_instruction(text)) break;
    }
    const std::string_view last = kept.back();
    if (last == state.end_connection_string) throw dolv_parser::ORVEL_END_OF_CONNEXION();
    check_end_session(m);
    if (state.remind_type_executable == classe_executable::UI_PROXY && is_command(last, "SS("))
        refuse_second_session(side);
    const std::vector<std::string_view> lines(kept.begin(), kept.end());
    if (utilitaires_traces::is_trace_set(categorie_de_traces::U_UTILITAIRES_ORVEL_SERVER))
        for (const std::string& l : dolv_redaction::mask_open_connection(lines))
            utilitaires_traces::affiche_trace(categorie_de_traces::U_UTILITAIRES_ORVEL_SERVER, l);
    return parse_received(lines);
}

// ---- suspended sides --------------------------------------------------------------------

std::int32_t get_one_desc_susp_cnx() {
    for (std::size_t i = 0; i < state.suspended.size(); ++i) {
        if (state.suspended[i].free) {
            state.suspended[i].free = false;
            return static_cast<std::int32_t>(i + 1);
        }
    }
    trace_error("GET_ONE_DESC_SUSP_CNX : No more descriptor");
    throw TOO_MANY_SUSPENDED_COMMUNICATIONS();
}

void suspend_communication_side(communication_side side) {
    const std::int32_t index = get_one_desc_susp_cnx();
    desc_suspended_communication& entry = state.suspended[static_cast<std::size_t>(index - 1)];
    try {
        require_operational();
        trace_suspended_communication_desc();
        const bool is_server = side == communication_side::SERVER;
        if (!(is_server ? state.server_side_set : state.client_side_set))
            refuse(is_server ? "SUSPEND_COMMUNICATION_SIDE : You cannot suspend the server side "
                               "while it is not set"
                             : "SUSPEND_COMMUNICATION_SIDE : You cannot suspend the client side "
                               "while it is not set");
        desc_suspended_communication filled;
        filled.free = false;
        filled.side = side;
        filled.input = is_server ? get_server_input_c() : get_client_input_c();
        filled.output = is_server ? get_server_output_c() : get_client_output_c();
        filled.session_name = zt_strings::to_vstring(contexte_global::get_session_name());
        entry = filled;
    } catch (...) {
        // A refused suspension keeps nothing: its entry is free again.
        entry = desc_suspended_communication{};
        throw;
    }
    // Nothing is closed: the pipes stay open in their slots.
    if (side == communication_side::SERVER) {
        state.server_input = no_connexion;
        state.server_output = no_connexion;
        state.server_side_set = false;
    } else {
        state.client_input = no_connexion;
        state.client_output = no_connexion;
        state.client_side_set = false;
    }
    trace_suspended_communication_desc();
}

namespace {

// The suspended entry of that name (the highest such index) for the side;
// not found or set on the other side: the operation's refusal.
desc_suspended_communication& suspended_entry(communication_side side,
                                              std::string_view session_name,
                                              std::string_view operation) {
    desc_suspended_communication* found = nullptr;
    for (desc_suspended_communication& e : state.suspended)
        if (!e.free && zt_strings::view(e.session_name) == session_name)
            found = &e;  // the highest index wins
    if (found == nullptr)
        refuse(cat({operation, " : communication ", session_name, " not found"}));
    if (found->side != side)
        refuse(cat({operation, " : The communication you restore was set on ",
                    image(found->side), " and you resume it for ", image(side)}));
    return *found;
}

}  // namespace

void resume_communication_side(communication_side side, std::string_view session_name) {
    require_operational();
    trace_suspended_communication_desc();
    const bool is_server = side == communication_side::SERVER;
    if (is_server ? state.server_side_set : state.client_side_set)
        refuse(is_server ? "RESUME_COMMUNICATION_SIDE : You cannot resume the server side while it "
                           "is already set"
                         : "RESUME_COMMUNICATION_SIDE : You cannot resume the client side while it "
                           "is already set");
    desc_suspended_communication* found =
        &suspended_entry(side, session_name, "RESUME_COMMUNICATION_SIDE");
    if (is_server) {
        state.server_input = found->input;
        state.server_output = found->output;
        state.server_side_set = true;
    } else {
        state.client_input = found->input;
        state.client_output = found->output;
        state.client_side_set = true;
    }
    *found = desc_suspended_communication{};
    trace_suspended_communication_desc();
}

void exchange_with_suspended(communication_side side, std::string_view session_name) {
    require_operational();
    const bool is_server = side == communication_side::SERVER;
    if (!(is_server ? state.server_side_set : state.client_side_set))
        refuse("EXCHANGE_WITH_SUSPENDED : You cannot exchange a side that is not set");
    desc_suspended_communication& entry =
        suspended_entry(side, session_name, "EXCHANGE_WITH_SUSPENDED");
    canal_descriptor& input = is_server ? state.server_input : state.client_input;
    canal_descriptor& output = is_server ? state.server_output : state.client_output;
    std::swap(input, entry.input);
    std::swap(output, entry.output);
    entry.session_name = zt_strings::to_vstring(contexte_global::get_session_name());
    trace_suspended_communication_desc();
}

std::string canal_descriptor_to_string(const canal_descriptor& c) {
    std::string s = "(";
    s.append(img(c.low_level_desc)).append("-").append(image(c.canal_type)).append("-");
    s.append(services_fichiers::path_view(c.name)).append(")");
    return s;
}

void trace_suspended_communication_desc() {
    if (!tracing()) return;
    trace("Liste des descripteurs de communication:");
    for (std::size_t i = 0; i < state.suspended.size(); ++i) {
        const desc_suspended_communication& e = state.suspended[i];
        trace(
            cat({img(static_cast<std::int64_t>(i + 1)), "\t-> FREE       => ", img_bool(e.free)}));
        if (e.free) continue;
        trace(cat({"\t   ID         => ", zt_strings::view(e.session_name)}));
        trace(cat({"\t   CHANEL_IN  => ", canal_descriptor_to_string(e.input)}));
        trace(cat({"\t   CHANEL_OUT => ", canal_descriptor_to_string(e.output)}));
    }
}

// ---- process start -------------------------------------------------------------------------

namespace {

// The platform parameter at position p after those consumed so far.
std::string parameter(std::int32_t p) {
    return interface_os::arg_value(state.base_arg_count + p);
}
// Whether at least n arguments are left after those consumed.
bool arguments_left(std::int32_t n) {
    return interface_os::arg_count() - 1 - state.base_arg_count >= n;
}
bool parameter_is(std::int32_t p, std::string_view word) {
    return arguments_left(p) && parameter(p) == word;
}

// A reader slot given back on every path.
struct reader_slot {
    std::int32_t slot;
    explicit reader_slot(const file_link& f)
        : slot(utilitaires_pour_fichiers_texte::ouvrir_fichier(f, false)) {}
    reader_slot(const reader_slot&) = delete;
    reader_slot& operator=(const reader_slot&) = delete;
    ~reader_slot() {
        try {
            utilitaires_pour_fichiers_texte::ferme_fichier(slot);
        } catch (...) {
        }
    }
};

// A decimal integer filling the whole text.
bool to_integer(std::string_view s, std::int64_t& v) {
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.size() > 10) return false;
    std::int64_t n = 0;
    for (const char ch : s) {
        if (ch < '0' || ch > '9') return false;
        n = n * 10 + (ch - '0');
    }
    v = negative ? -n : n;
    return v >= INT32_MIN && v <= INT32_MAX;
}

void send_parser_warning(std::string_view wire_text) {
    send_dolv_message(communication_side::CLIENT, wire_text);
}

file_link parser_tmp_file(std::string_view root) {
    return services_fichiers::recup_nom(categorie_de_fichiers::TMP_DATA, root);
}

// TOOL: the session formalism from ".formalism" of the model directory.
void read_session_formalism(bool standalone_start) {
    const file_link f = services_fichiers::recup_nom(categorie_de_fichiers::MODEL_DATA,
                                                     donnees_environnement::base_formalism);
    if (!interface_os::existe(f)) {
        if (standalone_start) {
            trace_warning(
                "INIT_ENVIRONNEMENT : current formalism is not set, this is accepted while we are "
                "in "
                "standalone mode");
            return;
        }
        refuse("INIT_ENVIRONNEMENT : formalism file not found");
    }
    std::string id;
    {
        const reader_slot r(f);
        id = utilitaires_pour_fichiers_texte::recuperer_ligne_str(r.slot, 1, false);
    }
    try {
        contexte_global::set_session_formalism(formalism_management::get_formalism(id));
        trace("Le formalisme courant de la session est positionne");
    } catch (const formalism_management::NO_FORMALISM_FILE&) {
        trace_error("INIT_ENVIRONNEMENT : No formalism file!");
    } catch (const formalism_management::FORMALISM_NOT_REGISTERED&) {
        trace_error("INIT_ENVIRONNEMENT : Unknown formalism!");
        if (id != zt_strings::view(formalism_management::get_formalism_id(
                      formalism_management::bad_formalism_answer)))
            throw CATASTROPHE_AVEC_ENVIRONNEMENT();
    }
}

// A client channel on the pipe of that name: a slot, the channel, the
// side's set operation (which opens it).  Whatever fails is reported with
// the line of that direction.
void client_pipe(std::string_view name, bool input) {
    std::int32_t slot = -1;
    try {
        const file_link link = services_fichiers::create_file_link(name);
        slot = get_one_tube();
        const canal_descriptor c =
            create_canal_descriptor(slot, comm_behaviour_type::COMM_NAMMED_PIPE, link);
        if (input)
            set_client_input_c(c);
        else
            set_client_output_c(c);
    } catch (...) {
        if (slot > 0) free_one_tube(slot);
        refuse(input ? "INIT_ENVIRONNEMENT : bad registration id for input client channel"
                     : "INIT_ENVIRONNEMENT : bad registration id for output client channel");
    }
}

// "-nms_reg_in_out": a message-server channel, which the client side
// refuses.
[[noreturn]] void refuse_nms_channel() {
    try {
        set_client_input_c(create_canal_descriptor(1, comm_behaviour_type::COMM_NMS,
                                                   services_fichiers::empty_file_link));
    } catch (...) {
    }
    refuse("INIT_ENVIRONNEMENT : bad registration id for input client channel");
}

// "-obj_file": the designated objects of "supp_info".
void read_designated_objects() {
    const file_link f = services_fichiers::recup_nom(categorie_de_fichiers::DEFAULT,
                                                     donnees_environnement::supp_info_file_name);
    const reader_slot r(f);
    if (tracing())
        trace(cat({"INIT_ENVIRONNEMENT : objets designes dans ", services_fichiers::path_view(f)}));
    std::int64_t count = 0;
    const std::string head = utilitaires_pour_fichiers_texte::recuperer_ligne_str(r.slot, 1, false);
    if (!to_integer(head, count) || count < 0)
        refuse(
            "INIT_ENVIRONNEMENT : en tete malforme dans le fichier contenant la liste des objets "
            "designes n'est "
            "pas conforme");
    if (count == 0)
        trace_warning("INIT_ENVIRONNEMENT : Warning, pas d'objets designes (Merci Orvel)");
    utilitaires_pour_fichiers_texte::indique_separateur(r.slot, ' ');
    for (std::int64_t k = 0; k < count; ++k) {
        const zt_strings::vstring line =
            utilitaires_pour_fichiers_texte::recuperer_ligne(r.slot, 1, false);
        std::int64_t page = 0;
        std::int64_t object = 0;
        if (!to_integer(utilitaires_pour_fichiers_texte::cherche_nieme_mot_str(r.slot, line, 1),
                        page) ||
            !to_integer(utilitaires_pour_fichiers_texte::cherche_nieme_mot_str(r.slot, line, 2),
                        object))
            refuse(
                "INIT_ENVIRONNEMENT : Le fichier contenant la liste des objets designes n'est pas "
                "conforme");
        contexte_global::add_a_designated_object(
            low_level_model_management::create_extended_dolv_id(
                low_level_model_management::integer_to_dolv_obj_id(
                    static_cast<std::int32_t>(object)),
                low_level_model_management::integer_to_dolv_page_id(
                    static_cast<std::int32_t>(page))));
    }
}

}  // namespace

void init_environnement(std::string_view name, classe_executable kind, bool standalone_allowed) {
    namespace de = donnees_environnement;
    // Writing to a peer that has gone must fail, never end the process.
    zt_encapsulation::ZT_encapsulation_ignore_sigpipe();
    // 1. The wire text of END_CONNECTION.
    {
        glst_dolv_instructions::dolv_instruction fc = dolv_constructor::make_end_connection();
        state.end_connection_string = glst_dolv_instructions::dolv_instruction_to_string_str(fc);
        glst_dolv_instructions::destroy_dolv_instruction(fc);
    }
    // 2-3. The context, then the traces under the program's name.
    contexte_global::init_global_context();
    utilitaires_traces::init_trace(name);
    if (tracing())
        trace(cat({"--> INIT_ENVIRONNEMENT (", name, ", ", image(kind), ", ",
                   img_bool(standalone_allowed), ")"}));
    // 4.
    if (state.operationnel) refuse("INIT_ENVIRONNEMENT : this unit is already initialized");
    // 5.
    current_zentoria_version::init_current_zentoria_version();
    gest_es_standard::init_gest_es_standard();
    // 6. The requests answered before anything else is started.
    const std::string first =
        interface_os::arg_count() > 1 ? interface_os::arg_value(1) : std::string();
    if (interface_os::arg_count() > 1) {
        if (first == de::ask_for_kit_name_only_parameter) {
            if (kind != classe_executable::TOOL)
                gest_es_standard::affiche(current_zentoria_version::zt_kit_name);
            throw PROVIDE_KIT_NAME();
        }
        if (first == de::ask_for_version_only_parameter) {
            if (kind != classe_executable::TOOL) {
                if (kind == classe_executable::UI_PROXY)
                    current_zentoria_version::display_orvel_proxy_header();
                else
                    current_zentoria_version::display_tarnhold_header();
                gest_es_standard::affiche(current_zentoria_version::libraries_line);
            }
            throw de::IT_WAS_FOR_VERSION_ONLY();
        }
    }
    // 7. A standalone start accepts a missing basic-info file.
    const bool standalone_start =
        interface_os::arg_count() > 1 && first == de::standalone_parameter;
    services_fichiers::init_services_fichiers(standalone_start);
    current_display::init_current_display();
    // 8.
    gestion_utilisateurs::init_users_management();
    gestion_groupes::init_groups_management();
    formalism_management::init_formalism_management();
    low_level_model_management::init_model_management();
    // What the installation leaves open, said once at the front end's start.
    if (kind == classe_executable::UI_PROXY) {
        (void)services_fichiers::warn_of_an_open_tmp_directory();
        // The users file read once for the connections' processes, which
        // take it over while it is unchanged (the listener never reads it
        // again), then what it leaves open.
        gestion_utilisateurs::keep_for_children();
        (void)gestion_utilisateurs::warn_of_relative_homes();
    }
    // 9.
    if (kind == classe_executable::TOOL) read_session_formalism(standalone_start);
    // 10.
    state.remind_qui_suis_je = std::string(name);
    state.operationnel = true;
    state.remind_type_executable = kind;
    // The parser, in a folder below, sends its warnings to the client side
    // and names its temporary file through the path builder.
    parser_reports::set_warning_sender(send_parser_warning);
    dolv_parser::set_tmp_file_namer(parser_tmp_file);
    // The pipe layer traces the frames it reads and writes; a router's
    // frames hold what the editor sent, a login among them.
    interface_os::set_trace_text_masker(
        [](std::string_view text) { return dolv_redaction::mask_open_connection(text); });
    // 11. The command line as it came.
    if (tracing())
        for (std::int32_t i = 0; i < interface_os::arg_count(); ++i)
            trace(cat({"argument", img(i), " : ", interface_os::arg_value(i)}));
    // 12. The framework word.
    if (parameter_is(1, de::framwrk_comm_tub)) {
        contexte_global::set_frmwrk_comm(false);
        ++state.base_arg_count;
    } else if (kind == classe_executable::TOOL && standalone_start) {
        trace_warning(
            "INIT_ENVIRONNEMENT : Warning, no information about communication in the framework");
    } else {
        refuse("INIT_ENVIRONNEMENT : No information about communication in the framework");
    }
    // 13. How the process talks to its parent.
    switch (kind) {
        case classe_executable::UI_PROXY:
            contexte_global::set_execution_mode(false, false);
            break;
        case classe_executable::PROCESS_ATELIER:
            if (parameter_is(1, de::standalone_parameter))
                refuse(
                    "INIT_ENVIRONNEMENT : the standalone mode for a framework process is "
                    "impossible");
            if (parameter_is(1, de::nms_parameter)) refuse_nms_channel();
            if (parameter_is(1, de::tube_parameter)) {
                contexte_global::set_execution_mode(false, false);
                const std::string in = parameter(2);
                const std::string out = parameter(3);
                // The router opens the pipe towards this process first.
                client_pipe(in, true);
                client_pipe(out, false);
                state.base_arg_count += 3;
            } else if (parameter_is(1, de::std_out_parameter)) {
                trace_warning(
                    "INIT_ENVIRONNEMENT : Warning, STDOUT strange communication mechanism for a "
                    "framework process");
                contexte_global::set_execution_mode(false, false);
                ++state.base_arg_count;
            } else {
                trace_warning("INIT_ENVIRONNEMENT : Warning, no communication mechanism specified");
                contexte_global::set_execution_mode(false, false);
            }
            break;
        case classe_executable::TOOL:
            if (parameter_is(1, de::standalone_parameter)) {
                if (!standalone_allowed)
                    refuse("INIT_ENVIRONNEMENT : mode standalone not supported by this tool");
                contexte_global::set_execution_mode(true, true);
                ++state.base_arg_count;
            } else if (parameter_is(1, de::nms_parameter)) {
                refuse_nms_channel();
            } else if (parameter_is(1, de::tube_parameter)) {
                contexte_global::set_execution_mode(false, true);
                const std::string in = parameter(2);
                const std::string out = parameter(3);
                // The session opens the pipe back from the tool first.
                client_pipe(out, false);
                client_pipe(in, true);
                state.base_arg_count += 3;
            } else if (parameter_is(1, de::std_out_parameter)) {
                contexte_global::set_execution_mode(false, true);
                ++state.base_arg_count;
                set_client_output_c(create_canal_descriptor(0, comm_behaviour_type::COMM_STD_OUT,
                                                            services_fichiers::empty_file_link));
                state.lock_end_comm_stout =
                    services_fichiers::get_lock_name(de::i_am_finished_lock_name, false, true);
            } else {
                refuse("INIT_ENVIRONNEMENT : no communication specified. There must be a problem");
            }
            break;
    }
    // 14. The user.
    if (parameter_is(1, de::u_name_parameter) && arguments_left(2)) {
        const std::string user = parameter(2);
        if (tracing()) trace(cat({"INIT_ENVIRONNEMENT : utilisateur ", user}));
        contexte_global::set_connected_user(gestion_utilisateurs::get_user_by_name(user));
        state.base_arg_count += 2;
    } else if (kind != classe_executable::UI_PROXY) {
        trace_warning("INIT_ENVIRONNEMENT : Warning, no user name transmitted");
    }
    // 15. The language.
    if (parameter_is(1, de::language_parameter) && arguments_left(2)) {
        const std::string word = parameter(2);
        if (tracing()) trace(cat({"INIT_ENVIRONNEMENT : langue ", word}));
        types_predefinis::languages l{};
        try {
            l = types_predefinis::to_languages(word);
        } catch (const predefined::CONSTRAINT_ERROR&) {
            refuse(cat({"INIT_ENVIRONNEMENT : ", word, " does not seems to be a language name"}));
        }
        contexte_global::set_ui_language(l);
        contexte_global::set_env_language(l);
        state.base_arg_count += 2;
    } else {
        trace_warning("INIT_ENVIRONNEMENT : Warning, no language, I set to default");
        contexte_global::set_ui_language(types_predefinis::languages::ENGLISH);
        contexte_global::set_env_language(types_predefinis::languages::ENGLISH);
    }
    // 16.
    if (parameter_is(1, de::designated_text) && arguments_left(2)) {
        trace_error(
            "INIT_ENVIRONNEMENT : la recuperation de texte depuis l'IU n'est pas supportee");
        throw types_predefinis::NOT_IMPLEMENTED();
    }
    // 17. The designated objects, always from "supp_info".
    if (parameter_is(1, de::designated_objects) && arguments_left(2)) {
        ++state.base_arg_count;
        read_designated_objects();
        ++state.base_arg_count;
    }
    // 18.
    if (parameter_is(1, de::end_env_par)) {
        ++state.base_arg_count;
    } else if (!contexte_global::est_autonome() && kind != classe_executable::UI_PROXY) {
        refuse("INIT_ENVIRONNEMENT : -end_env_p must end the platform parameters");
    }
    trace("<-- INIT_ENVIRONNEMENT");
}

std::string env_arg_value(std::int32_t i) {
    require_operational();
    return interface_os::arg_value(i == 0 ? 0 : i + state.base_arg_count);
}

std::int32_t env_arg_count() {
    require_operational();
    return interface_os::arg_count() - state.base_arg_count;
}

// ---- process end ----------------------------------------------------------------------------

namespace {

// Sends END_CONNECTION on the side; a peer that cannot be told is traced
// and the end goes on.
void tell_end_of_connection(communication_side side,
                            const glst_dolv_instructions::dolv_instruction& fc) {
    try {
        send_dolv_instruction(side, fc);
        trace("Serveur prevenu");
    } catch (const std::exception&) {
        trace("Probleme : le serveur n'est pas prevenu");
    }
}

// Closes the server side and releases its channels (a result-file side
// has only its input).
void end_server_side() {
    reset_canal_server_side();
    if (state.server_input != no_connexion) release_registration(state.server_input);
    if (state.server_output != no_connexion) release_registration(state.server_output);
}

}  // namespace

void term_environnement(bool notify_active_server) {
    glst_dolv_instructions::dolv_instruction fc = dolv_constructor::make_end_connection();
    struct instruction_owner {
        glst_dolv_instructions::dolv_instruction& i;
        ~instruction_owner() { glst_dolv_instructions::destroy_dolv_instruction(i); }
    } owner{fc};
    trace("--> TERM_ENVIRONNEMENT ()");
    require_operational();
    bool std_out_mode = false;
    if (!contexte_global::est_autonome()) {
        // a. An unset client side is no standard-output mode.
        std_out_mode = state.client_side_set &&
                       state.client_output.canal_type == comm_behaviour_type::COMM_STD_OUT;
        // b. The active session server or tool.
        if (notify_active_server && state.server_side_set) {
            trace("On essaye de prevenir le cote serveur qui est actif");
            tell_end_of_connection(communication_side::SERVER, fc);
            end_server_side();
        } else if (state.server_side_set) {
            // Not told (it has ended, or it is the one that failed), but
            // its channels go: the suspended sides are brought back to it.
            end_server_side();
        }
        // c. The suspended ones, each brought back to be told.
        for (std::size_t i = 0; i < state.suspended.size(); ++i) {
            if (state.suspended[i].free) continue;
            const communication_side side = state.suspended[i].side;
            const std::string session = zt_strings::to_string(state.suspended[i].session_name);
            trace(
                cat({"Session suspendue", img(static_cast<std::int64_t>(i + 1)), " : ", session}));
            resume_communication_side(side, session);
            trace("On essaye de prevenir le serveur suspendu");
            tell_end_of_connection(side, fc);
            if (side == communication_side::SERVER) end_server_side();
        }
    }
    // 4. The editor's socket.
    // None before the first editor, nor in the listening process between
    // two (its copy of each connection is closed after the fork).
    if (state.remind_type_executable == classe_executable::UI_PROXY && state.client_side_set) {
        try {
            interface_os::close_socket(state.client_input.low_level_desc, true);
        } catch (const std::exception&) {
            trace("Probleme : fermeture des socket");
        }
    }
    // 5. Tells the session that the result file is complete.
    if (state.remind_type_executable == classe_executable::TOOL && std_out_mode) {
        trace("ON verrouille pour dire qu'on a termine");
        services_fichiers::set_lock_by_name(state.lock_end_comm_stout);
    }
    // 6.
    current_display::term_current_display();
    gestion_groupes::term_groups_management();
    gestion_utilisateurs::term_user_management();
    formalism_management::term_formalism_management();
    services_fichiers::term_services_fichiers();
    trace("<-- TERM_ENVIRONNEMENT");
}

void term_env_on_error(bool notify_client, bool notify_active_server) {
    utilitaires_traces::affiche_trace_vide(k_trace, 3);
    trace("--> TERM_ENV_ON_ERROR");
    trace(std::string(42, '-'));
    if (notify_client) {
        trace("On essaye de prevenir le cote client");
        try {
            if (state.remind_type_executable == classe_executable::UI_PROXY) {
                glst_dolv_instructions::dolv_instruction es = dolv_constructor::make_end_session(0);
                try {
                    send_dolv_instruction(communication_side::CLIENT, es);
                } catch (...) {
                    glst_dolv_instructions::destroy_dolv_instruction(es);
                    throw;
                }
                glst_dolv_instructions::destroy_dolv_instruction(es);
                close_connexion(true);
            } else {
                glst_dolv_instructions::dolv_instruction fc =
                    dolv_constructor::make_end_connection();
                send_and_destroy(communication_side::CLIENT, fc);
            }
            trace("Client prevenu");
        } catch (const std::exception&) {
            trace("Probleme : le client n'est pas prevenu");
        }
    }
    term_environnement(notify_active_server);
    trace("<-- TERM_ENV_ON_ERROR");
}

// ---- tests ------------------------------------------------------------------------------------

void reset_for_tests() {
    for (std::size_t i = 0; i < state.les_tubes.size(); ++i) {
        if (state.les_tubes[i].fd >= 0)
            (void)zt_encapsulation::ZT_encapsulation_close_quiet(state.les_tubes[i].fd);
        close_result_file(i);
    }
    state.~unit_state();
    new (&state) unit_state();
}

std::int32_t registration_key_for_tests() noexcept {
    return state.registration_key;
}

}  // namespace interface_environnement
