/*
 * Writes DOLV programs to command files, gets those files to the editor, and keeps the
 * process-wide flags that choose the route. commands_text renders the program, the file is
 * rewritten on disk, and send_written picks one of two paths: in a session server
 * hand_file_to_router sends a command naming the file, elsewhere send_dolv_file_to_client reads it
 * back and sends its lines. init_session_manager sets the flag behind that choice, so it has to
 * run before the first send. Files shared between sessions pass through send_commands_as_held,
 * which sends a private copy. A failure while sending batches ends in big_problem, which throws.
 */
#include "session/utilitaires_session_manager.hpp"

#include <string>

#include "containers/enum_images.hpp"
#include "context/borrowed_reader_slot.hpp"
#include "context/contexte_global.hpp"
#include "environment/interface_environnement.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/dolv_redaction.hpp"
#include "qtree/gest_table_des_services.hpp"
#include "qtree/menu_cache.hpp"
#include "session/utilitaires_orvel_server_mode.hpp"
#include "session/utilitaires_session_manager_session.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"

namespace utilitaires_session_manager {

namespace {

using interface_environnement::send_to_client;

using glst_dolv_instructions::dolv_instruction;
using glst_dolv_instructions::dolv_program;
using interface_environnement::communication_side;
using utilitaires_traces::categorie_de_traces;
using prog = glst_dolv_instructions::internal_glst_dolv_instruction;
namespace text = utilitaires_pour_fichiers_texte;

constexpr categorie_de_traces category = categorie_de_traces::U_UTILITAIRES_SESSION_MANAGER;

bool traced() {
    return utilitaires_traces::is_trace_set(category);
}
void trace(std::string_view line) {
    utilitaires_traces::affiche_trace(category, line);
}

struct unit_state {
    // Set only by init_session_manager, once the environment has started; send_written reads it to
    // choose the route.
    bool is_tarnhold = false;
    bool dolv_cache_exists = false;
    bool force_orvel_to_change_model = false;
};
unit_state state;

// "--> NAME (path, TRUE)", the entry trace of the two senders.
void trace_call(std::string_view name, const services_fichiers::file_link& file, bool flag) {
    if (!traced()) return;
    std::string line("--> ");
    line.append(name)
        .append(" (")
        .append(services_fichiers::path_view(file))
        .append(", ")
        .append(enum_images::image(flag))
        .append(")");
    trace(line);
}

// Sends the file's lines in batches (see the header).
void send_batches(const services_fichiers::file_link& file) {
    const borrowed_reader_slot::slot slot(file, false);
    const std::int32_t n = slot.number();
    // The batch grows with the file's lines, up to its bound: most files
    // sent are a menu's few lines, and a block of the bound taken for them
    // moved the heap's end by 28 kB, the blocks a session takes after it
    // spread over pages they did not need (16 kB more in an idle
    // connection's process).
    std::string batch;
    // A line that did not fit in the batch before: the next one's first.
    bool held = false;
    zt_strings::vstring line;
    // A held line keeps the loop going even at the end of the file: it has been read but not sent,
    // and would be lost otherwise.
    while (held || !text::fin_de_fichier(n)) {
        batch.clear();
        for (;;) {
            if (!held) line = text::recuperer_ligne(n, 1, false);
            held = false;
            const std::size_t length = static_cast<std::size_t>(line.length);
            // The 1 counts the line feed. With 28000 characters in the batch, a line of 700 would
            // make 28701, past 28672, so it is held; a line of 600 makes 28601 and is added. An
            // empty batch takes a line of whatever length: holding it there would send empty
            // batches for ever.
            if (!batch.empty() &&
                batch.size() + length + 1 > static_cast<std::size_t>(batch_buffer_length)) {
                held = true;
                break;
            }
            batch.append(zt_strings::view(line)).push_back('\n');
            // Those 28601 characters are past 28416, so the batch closes here. The test for an
            // empty line is also what ends this inner loop at the end of the file, which only the
            // outer loop checks.
            if (batch.size() > static_cast<std::size_t>(batch_closing_length) || length == 0) break;
        }
        interface_environnement::send_dolv_message(communication_side::CLIENT, batch);
    }
}

// The program's commands from its first, one a line.
std::string commands_text(const dolv_program& program) {
    std::string content;
    // Starts from the first command wherever the caller's position stands, unlike aff_dolv_under,
    // which starts at the position it is given.
    for (dolv_program p = prog::premier_element(program); !prog::el_courant_est_vide(p);
         p = prog::suivant(p)) {
        glst_dolv_instructions::append_dolv_instruction(*prog::ptr_contenu(p), content);
        content.push_back('\n');
    }
    return content;
}

// Has the file just written, whose text is content, sent to the editor.
void send_written(const services_fichiers::file_link& file, std::string_view content,
                  bool delete_afterwards) {
    // The file must be complete on disk before this call: the router gets its path, and the other
    // branch reads it back and leaves content unused.
    if (state.is_tarnhold)
        hand_file_to_router(file, content, delete_afterwards);
    else
        send_dolv_file_to_client(file, delete_afterwards);
}

}  // namespace

// ---- the unit state ---------------------------------------------------------------------

bool is_tarnhold() noexcept {
    return state.is_tarnhold;
}
bool get_dolv_cache_exists() noexcept {
    return state.dolv_cache_exists;
}
void set_dolv_cache_exists(bool value) noexcept {
    state.dolv_cache_exists = value;
}
bool get_force_orvel_to_change_model() noexcept {
    return state.force_orvel_to_change_model;
}
void set_force_orvel_to_change_model(bool value) noexcept {
    state.force_orvel_to_change_model = value;
}

void init_session_manager(bool for_front_end) {
    if (!for_front_end) {
        interface_environnement::init_environnement(
            "Tarnhold", interface_environnement::classe_executable::PROCESS_ATELIER, false);
        state.is_tarnhold = true;
    }
    gest_table_des_services::init_gest_table_des_services();
}

namespace {

bool is_mono_session() {
    return utilitaires_orvel_server::get_orvel_proxy_mode() ==
           utilitaires_orvel_server::proxy_mode::MONO_SESSION;
}

}  // namespace

void install_hooks() noexcept {
    menu_cache::install_hooks();
    menu_cache::set_replay_sender(&send_commands_as_held);
    interface_environnement::set_front_end_mode_asker(&is_mono_session);
}

void reset_for_tests() noexcept {
    state = unit_state{};
}

// ---- failures and traces ------------------------------------------------------------------

void big_problem(std::string_view trace_text, std::string_view message) {
    // Traced before the send, so that the log keeps the cause even when the editor cannot be
    // reached and the send throws.
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, trace_text);
    send_to_client(dolv_constructor::make_knock_out(message, 1));
    throw UTILITAIRES_SESSION_MANAGER_ERROR();
}

void aff_dolv(const dolv_program& program) {
    aff_dolv_under(category, program);
}

void aff_dolv_under(categorie_de_traces under, const dolv_program& program) {
    if (!utilitaires_traces::is_trace_set(under)) return;
    const std::string rule(43, '-');
    utilitaires_traces::affiche_trace(under, rule);
    utilitaires_traces::affiche_trace(under, "| Reception d'une serie de commandes DOLV |");
    utilitaires_traces::affiche_trace(under, rule);
    for (dolv_program p = program; !prog::el_courant_est_vide(p); p = prog::suivant(p)) {
        std::string line("     from Orvel : \"");
        // The masking comes before the text joins the line, so a login's password never reaches
        // the trace.
        line.append(dolv_redaction::mask_open_connection(
            glst_dolv_instructions::dolv_instruction_image(*prog::ptr_contenu(p))));
        utilitaires_traces::affiche_trace(under, line.append("\""));
    }
}

// ---- command files ----------------------------------------------------------------------

void send_dolv_commands(const dolv_program& program, const services_fichiers::file_link& file,
                        bool delete_afterwards) {
    trace_call("SEND_DOLV_COMMANDS", file, delete_afterwards);
    // The whole text is built before the file is touched: a failure while rendering a command
    // leaves the previous file as it was.
    const std::string content = commands_text(program);
    interface_os::rewrite_file(file, content, command_file_mode);
    send_written(file, content, delete_afterwards);
    trace("<-- SEND_DOLV_COMMANDS");
}

void send_dolv_commands_to_cache(const dolv_program& program,
                                 const services_fichiers::file_link& cache) {
    // The flag traced is False because the cache file stays in place; only the private copy sent
    // below is deleted.
    trace_call("SEND_DOLV_COMMANDS_TO_CACHE", cache, false);
    const std::string content = commands_text(program);
    interface_os::rewrite_file(cache, content, command_file_mode);
    send_commands_as_held(cache, content);
    trace("<-- SEND_DOLV_COMMANDS_TO_CACHE");
}

void send_commands_as_held(const services_fichiers::file_link& shared, std::string_view commands) {
    trace_call("SEND_COMMANDS_AS_HELD", shared, true);
    const std::string_view path = services_fichiers::path_view(shared);
    // Keeps what follows the last slash: "/a/b/menu" gives "menu". Without a slash, rfind returns
    // npos, npos + 1 wraps to 0, and the whole path is kept.
    const services_fichiers::file_link own = unique_temporary_file(path.substr(path.rfind('/') + 1));
    interface_os::rewrite_file(own, commands, command_file_mode);
    send_written(own, commands, true);
    trace("<-- SEND_COMMANDS_AS_HELD");
}

void hand_file_to_router(const services_fichiers::file_link& file, std::string_view content,
                         bool delete_afterwards) {
    std::string command;
    {
        dolv_instruction i = dolv_constructor::make_send_dolv_file(
            services_fichiers::path_view(file), delete_afterwards);
        // The instruction is freed by hand, so both the failing and the normal path destroy it
        // once; its text lives on in command.
        try {
            glst_dolv_instructions::append_dolv_instruction(i, command);
        } catch (...) {
            glst_dolv_instructions::destroy_dolv_instruction(i);
            throw;
        }
        glst_dolv_instructions::destroy_dolv_instruction(i);
    }
    // Drops one final line feed, so "A\nB\n" goes as "A\nB", two lines with no empty third. Only
    // this function's view shrinks; the caller's text and the file keep theirs.
    if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
    interface_environnement::send_file_command_to_client(command, content);
    // Tested after the send, so a disconnection noticed during it counts. While the editor is
    // connected the file has to stay, since the router opens it by its path later and sees to the
    // deletion itself.
    if (delete_afterwards && !contexte_global::is_session_connected())
        interface_os::delete_file(file);
}

void send_dolv_file_to_client(const services_fichiers::file_link& file, bool delete_afterwards) {
    trace_call("SEND_DOLV_FILE_TO_CLIENT", file, delete_afterwards);
    // The deletion is inside the try as well, so a file sent in full but not deleted also ends in
    // big_problem. When a batch fails, the deletion is not reached and the file stays on disk, and
    // the batches already sent are not taken back.
    try {
        send_batches(file);
        if (delete_afterwards) interface_os::delete_file(file);
    } catch (...) {
        std::string line("Le fichier specifie n'existe pas (");
        line.append(services_fichiers::path_view(file)).append(")");
        big_problem(line, framework_err_msg::internal_msg_erreur::get_message(
                              framework_err_msg::zt_pb_send_dolv_file));
    }
    trace("<-- SEND_DOLV_FILE_TO_CLIENT");
}

}  // namespace utilitaires_session_manager
