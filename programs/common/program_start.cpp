/*
 * Turns environment variables into checked process-wide settings, and loads the message catalogue
 * for the interface language. A bad value goes through refuse, which stores its text in one shared
 * string and throws BAD_SETTING; the catcher then reads the text with last_refusal. apply_settings
 * gathers and checks its values first and calls the setters last, so a refusal leaves them all
 * untouched.
 */
#include "programs/common/program_start.hpp"

#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#include "containers/types_predefinis.hpp"
#include "containers/zt_strings.hpp"
#include "context/contexte_global.hpp"
#include "context/services_fichiers.hpp"
#include "environment/interface_environnement.hpp"
#include "registries/verrou_administration.hpp"
#include "session/utilitaires_session_manager.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"

namespace program_start {

namespace {

using utilitaires_traces::categorie_de_traces;

// Holds the text beside the exception, which is thrown without it; each new refusal overwrites the
// last.
std::string refusal;

// The categories named are checked all before any is enabled.
void enable_trace_categories() {
    const char* value = std::getenv("ZT_TRACE_CATEGORIES");
    if (value == nullptr) return;
    std::string_view rest(value);
    // Only the whole value "ALL" is special; inside a list it is looked up like any other word.
    if (rest == "ALL") {
        for (int c = 0; c < utilitaires_traces::nb_categories_de_traces; ++c)
            utilitaires_traces::enable_trace(static_cast<categorie_de_traces>(c));
        return;
    }
    std::vector<categorie_de_traces> named;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view word = rest.substr(0, comma);
        try {
            named.push_back(utilitaires_traces::to_categorie_de_traces(word));
        } catch (const std::exception&) {
            refuse(zt_strings::joined({"unknown trace category ", word}));
        }
        // With "A,B" the rest becomes "B", then empty, which ends the loop; a trailing comma
        // therefore adds no empty word.
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    for (const categorie_de_traces c : named) utilitaires_traces::enable_trace(c);
}

}  // namespace

void refuse(std::string_view text) {
    refusal = std::string(text);
    throw BAD_SETTING();
}

const std::string& last_refusal() noexcept {
    return refusal;
}

void install_library_hooks() noexcept {
    utilitaires_session_manager::install_hooks();
}

std::int32_t setting(const char* name, std::int32_t fallback, std::int32_t lowest,
                     std::int32_t highest) {
    const char* value = std::getenv(name);
    if (value == nullptr) return fallback;
    const std::string_view text(value);
    std::int32_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars stops at the first character it cannot use, so "12x" leaves end short of the
    // text's end and is refused, as are "+5", " 5" and a number too big for 32 bits. The fallback
    // never passes through this test.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || n < lowest ||
        n > highest)
        refuse(zt_strings::joined({"the setting ", name, " must be a number from ",
                                   std::to_string(lowest), " to ", std::to_string(highest)}));
    return n;
}

// Every value is checked before any is applied.
void apply_settings() {
    // -1 lies outside the accepted range, so it can only mean unset, and the setter is then
    // skipped.
    const std::int32_t pause = setting("ZT_SHELL_PAUSE_MS", -1, 0, 60000);
    const std::int32_t command_pause = setting("ZT_COMMAND_PAUSE_MS", -1, 0, 60000);
    // The fallback is the bound now in force, so applying it when the variable is unset changes
    // nothing.
    const std::int32_t peer_open = setting("ZT_PIPE_OPEN_TIME_LIMIT_MS",
                                           interface_environnement::get_peer_open_bound_ms(), 1,
                                           longest_wait_ms);
    const std::int32_t lock_wait =
        setting("ZT_ADMIN_LOCK_WAIT_MS",
                static_cast<std::int32_t>(verrou_administration::get_wait_ms()), 0, longest_wait_ms);
    // This call both checks and enables, so it stands after the other checks, which may still
    // throw, and before the first setter.
    enable_trace_categories();
    if (pause >= 0) interface_os::set_shell_pause_for_tests(pause);
    if (command_pause >= 0) interface_os::set_command_pause_for_tests(command_pause);
    interface_environnement::set_peer_open_bound_ms(peer_open);
    verrou_administration::set_wait_ms(lock_wait);
}

void load_message_catalogue() {
    // The language is read at the call, so it must be settled beforehand; a later change does not
    // reload the catalogue here.
    const std::string name =
        std::string(framework_err_msg::framwrk_msg_file_name) + "." +
        std::string(types_predefinis::image(contexte_global::get_ui_language()));
    framework_err_msg::internal_msg_erreur::init_gest_message_generique(
        services_fichiers::get_path(services_fichiers::recup_nom(
            services_fichiers::categorie_de_fichiers::GEST_MESSAGES, name)));
}

}  // namespace program_start
