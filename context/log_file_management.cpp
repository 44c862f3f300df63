/*
 * Passes text lines between users through one mailbox file per user. Sending appends lines to the
 * recipient's mailbox, and the group and everyone variants repeat that send for each recipient.
 * Reading first renames the connected user's mailbox to a name private to the process, then loads
 * its lines and deletes it, so a send that starts after the rename makes a new mailbox. Standard
 * exceptions while sending end in a trace and a warning, while read failures reach the caller as
 * exceptions.
 */
#include "context/log_file_management.hpp"

#include <exception>
#include <memory>
#include <string>

#include "context/borrowed_reader_slot.hpp"
#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "context/services_fichiers.hpp"
#include "environment/current_display.hpp"
#include "registries/gestion_groupes.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/presentation.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace log_file_management {

namespace {

using services_fichiers::categorie_de_fichiers;
using services_fichiers::file_link;
using utilitaires_traces::categorie_de_traces;

void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_DEFAULT, text);
}
void trace_error(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
}

// Senders and reader both get the path here, so they agree on one file for a given user.
file_link mailbox_of(std::string_view user) {
    return services_fichiers::recup_nom(categorie_de_fichiers::USER_LOG_FILE,
                                        donnees_environnement::user_log_file_name, user);
}

void append_lines(const file_link& mailbox, const chv::liste& lines) {
    // Each line is one write on a descriptor opened O_APPEND|O_CREAT at its
    // start; the empty text without a line end only opens (and so makes)
    // the mailbox, so that an empty list leaves one too.
    const int fic = presentation::open(mailbox, true, true);
    try {
        presentation::ecrire(fic, "", false);
        for (chv::liste l = chv::premier_element(lines); !chv::el_courant_est_vide(l); l = chv::suivant(l))
            presentation::ecrire(fic, zt_strings::view(*chv::ptr_contenu(l)), true);
    } catch (...) {
        // A failing close is swallowed here so that the rethrow below still carries the write
        // error.
        try {
            presentation::close(fic);
        } catch (const std::exception&) {
        }
        throw;
    }
    // Outside the try block, so a failure of this close reaches the caller without a second close
    // of the same descriptor.
    presentation::close(fic);
}

// Gives one exception type to several causes: the mailbox name cannot be built, or the mailbox is
// missing, not regular, or cannot be renamed or opened.
[[noreturn]] void not_here(std::string_view user) {
    trace_error(std::string("GET_MESSAGE_TO_DISPLAY : The user log file is not here for ") + std::string(user) +
                ".");
    throw READ_USR_LOG_MSG_ERROR();
}

// The lines of the reader's file; a failure frees what was read.
chv::liste read_lines(const borrowed_reader_slot::slot& reader) {
    chv::liste result{};
    try {
        // End of file is tested before each read, so an empty mailbox gives an empty list.
        while (!utilitaires_pour_fichiers_texte::fin_de_fichier(reader.number()))
            result = chv::ajouter_queue(utilitaires_pour_fichiers_texte::recuperer_ligne(reader.number(), 1, false),
                                        result);
    } catch (...) {
        chv::erase_lst(result);
        throw;
    }
    return result;
}

}  // namespace

// Standard exceptions stop here, so one unreachable mailbox does not keep a loop over several
// users from serving the rest.
void send_message_to_user(const zt_strings::vstring& user, const chv::liste& lines) {
    trace("--> SEND_MESSAGE_TO_USER");
    try {
        append_lines(mailbox_of(zt_strings::view(user)), lines);
    } catch (const std::exception&) {
        trace_error(std::string("SEND_MESSAGE_TO_USER : Warning, cannot set message for ") +
                    zt_strings::to_string(user) + ".");
        current_display::put_warning(
            framework_err_msg::internal_msg_erreur::get_message(framework_err_msg::fm_wrn_pb_log_msg,
                                                                zt_strings::view(user)),
            false);
    }
    trace("<-- SEND_MESSAGE_TO_USER");
}

void send_message_to_group(const zt_strings::vstring& group, const chv::liste& lines) {
    chv::liste members = gestion_groupes::get_user_list(zt_strings::view(group));
    // Frees the member list on every exit, including an exception that send_message_to_user lets
    // through.
    struct owner {
        chv::liste& l;
        ~owner() { chv::erase_lst(l); }
    } o{members};
    for (chv::liste l = chv::premier_element(members); !chv::el_courant_est_vide(l); l = chv::suivant(l))
        send_message_to_user(*chv::ptr_contenu(l), lines);
}

void send_message_to_all(const chv::liste& lines) {
    const std::int32_t n = gestion_utilisateurs::get_nb_users();
    for (std::int32_t i = 1; i <= n; ++i)
        send_message_to_user(gestion_utilisateurs::get_user_id(gestion_utilisateurs::get_user_by_position(i)),
                             lines);
}

// Tests existence, not content: a mailbox made by sending an empty list also answers true.
bool is_there_a_message_to_display() {
    return interface_os::existe(mailbox_of(contexte_global::get_connected_user_name()));
}

// The caller owns the returned list and must free it. A second call without new messages throws,
// since the first removed the mailbox.
chv::liste get_message_to_display() {
    trace("--> GET_MESSAGE_TO_DISPLAY");
    const std::string user = contexte_global::get_connected_user_name();
    file_link mailbox{};
    file_link taken{};
    try {
        mailbox = mailbox_of(user);
        // With process id 4711, the mailbox name gains the ending .read.4711, so two processes
        // reading for the same user use different names.
        taken = mailbox & (".read." + interface_os::sget_pid());
    } catch (const std::exception&) {
        not_here(user);
    }
    const std::string from = services_fichiers::get_path(mailbox);
    const std::string to = services_fichiers::get_path(taken);
    // Only a regular file is read: a link in its place is not followed.
    if (zt_encapsulation::ZT_encapsulation_path_kind(from.c_str(), false) != zt_encapsulation::path_kind::REGULAR ||
        zt_encapsulation::ZT_encapsulation_rename(from.c_str(), to.c_str()) != 0)
        not_here(user);
    // Given its name back when it cannot be read, unless a writer has made
    // a new mailbox meanwhile.
    const auto put_back = [&] {
        if (!zt_encapsulation::ZT_encapsulation_path_exists(from.c_str()))
            (void)zt_encapsulation::ZT_encapsulation_rename(to.c_str(), from.c_str());
    };
    chv::liste lines{};
    {
        std::unique_ptr<borrowed_reader_slot::slot> reader;
        try {
            reader = std::make_unique<borrowed_reader_slot::slot>(taken, false);
        } catch (const std::exception&) {
            put_back();
            not_here(user);
        }
        try {
            lines = read_lines(*reader);
        } catch (...) {
            // The reader is released before the file gets its name back; the read's own exception
            // then passes on, not READ_USR_LOG_MSG_ERROR.
            reader.reset();
            put_back();
            throw;
        }
    }
    try {
        interface_os::delete_file(taken);
    } catch (...) {
        // The caller never receives the list on this path, so it is freed here.
        chv::erase_lst(lines);
        throw;
    }
    trace("<-- GET_MESSAGE_TO_DISPLAY");
    return lines;
}

}  // namespace log_file_management
