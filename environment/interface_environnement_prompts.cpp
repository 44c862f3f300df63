/*
 * Asks through the display's modal dialogues and turns the answers into typed values, and hands a
 * list of text lines to the mail program by way of a temporary file. The two questions keep no
 * state here and differ on bad input: the version is asked again until it is usable, while the
 * choice of behaviour is asked once.
 */
#include "environment/interface_environnement_prompts.hpp"

#include <array>
#include <optional>
#include <string>

#include "containers/predefined.hpp"
#include "context/services_fichiers.hpp"
#include "environment/current_display.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"

namespace interface_environnement {

namespace {

using msg = framework_err_msg::internal_msg_erreur;
using chv = glst_chaine_variables::internal_glst_chv;
using utilitaires_traces::categorie_de_traces;

void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_INTERFACE_ENVIRONNEMENT, text);
}

}  // namespace

version_answer get_a_version(std::string_view question,
                             const version_number_management::version_descriptor& version) {
    using namespace framework_err_msg;
    for (;;) {
        zt_strings::vstring line;
        // Cancelling is the only way out without a valid entry; the caller's own version goes back
        // unchanged, so the flag must be tested to tell it from a typed one.
        if (!current_display::get_a_line(question, line, "0.0.1", "version"))
            return {true, version};
        // Optional because the value is built inside the try block but still needed after it;
        // other exceptions than VERSION_MANAGEMENT_ERROR leave the loop and reach the caller.
        std::optional<version_number_management::version_descriptor> typed;
        try {
            typed.emplace(version_number_management::string_to_version_descriptor(line));
        } catch (const version_number_management::VERSION_MANAGEMENT_ERROR&) {
            current_display::put_error(
                msg::get_message(zt_version_mngr_bad_version, zt_strings::view(line)), true, false);
            continue;
        }
        // Compared after conversion, since "0.0.0" is well formed and raises nothing above.
        if (*typed == version_number_management::empty_version) {
            current_display::put_error(msg::get_message(zt_version_mngr_null_version), true, false);
            continue;
        }
        return {false, *typed};
    }
}

comm_behaviour_type get_a_tool_communication_behaviour(std::string_view question) {
    using namespace framework_err_msg;
    const std::string first = msg::get_message(zt_comm_behav_choice_std_out);
    const std::string second = msg::get_message(zt_comm_behav_choice_fifo);
    const std::string select = msg::get_message(zt_select_button);
    const std::string cancel = msg::get_message(zt_cancel_button);
    const std::string title = msg::get_message(zt_comm_behav_choice_win_ttle);
    // The order of the two texts fixes the result: first gives 1, then 2 after the shift, which
    // must be COMM_STD_OUT; reordering the texts or the enumeration would silently change the
    // answer.
    const std::int32_t n =
        current_display::select_one_in_many(question, {first, second}, select, cancel, title);
    // 0 (cancelled), 1 or 2: the behaviour one position further.
    return static_cast<comm_behaviour_type>(n + 1);
}

void send_mail(const zt_strings::vstring& address, const zt_strings::vstring& subject,
               const chv::liste& lines) {
    // Refused before initialisation, as every operation of the interface.
    (void)env_arg_count();
    trace("--> SEND_MAIL");
    // The length test comes first because front() on an empty view is undefined.
    if (address.length > 0 && zt_strings::view(address).front() == '-') {
        utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR,
                                          "SEND_MAIL : an address may not begin with '-'");
        throw predefined::USE_ERROR();
    }
    std::string body;
    // Lines "a" and "b" give "a\nb\n"; an empty list gives an empty body.
    for (chv::liste l = lines; !chv::el_courant_est_vide(l); l = chv::suivant(l))
        body.append(zt_strings::view(*chv::ptr_contenu(l))).push_back('\n');
    const services_fichiers::file_link file = services_fichiers::recup_nom(
        services_fichiers::categorie_de_fichiers::TMP_DATA, "mail_content");
    // The file must be complete before send_file, which feeds it to the mail program.
    interface_os::rewrite_file(file, body, 0600);
    interface_os::send_file(zt_strings::to_string(address), zt_strings::to_string(subject), file,
                            false);
    trace("<-- SEND_MAIL");
}

}  // namespace interface_environnement
