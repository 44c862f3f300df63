/*
 * Packs four text arguments into a list for the message catalogue, releases that list whether or
 * not the request succeeds, and traces a failed catalogue load as an internal error.
 */
#include "system/framework_err_msg.hpp"

#include "system/utilitaires_traces.hpp"

namespace framework_err_msg {

void panic_when_pb_at_init() {
    utilitaires_traces::affiche_trace(
        utilitaires_traces::categorie_de_traces::INTERNAL_ERROR,
        "FRAMEWORK_ERR_MSG : Problem while loading messages, message Id will be assumed", true);
}

std::string get_frmwrk_err_msg(std::int32_t number, std::string_view a, std::string_view b,
                               std::string_view c, std::string_view d) {
    using chv = glst_chaine_variables::internal_glst_chv;
    chv::liste args = chv::empty_list;
    try {
        for (const std::string_view text : {a, b, c, d})
            args = chv::ajouter_queue(zt_strings::to_vstring(text), args);
        std::string message = internal_msg_erreur::get_message(number, args);
        chv::erase_lst(args);
        return message;
    } catch (...) {
        // A throw while converting, queueing or looking up lands here, so the elements already
        // queued are released before the caller receives the same exception.
        chv::erase_lst(args);
        throw;
    }
}

}  // namespace framework_err_msg
