#include "environment/log_file_management.hpp"

#include <exception>
#include <memory>
#include <string>

#include "containers/predefined.hpp"
#include "context/borrowed_reader_slot.hpp"
#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "context/services_fichiers.hpp"
#include "registries/gestion_groupes.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace log_file_management {

namespace {

using services_fichiers::categorie_de_fichiers;
using services_fichiers::file_link;
using utilitaires_traces::categorie_de_traces;

// Handed in at start-up by the environment's library.
warning_display the_warning_display = nullptr;

void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_DEFAULT, text);
}
void trace_error(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
}

file_link mailbox_of(std::string_view user) {
    return services_fichiers::recup_nom(categorie_de_fichiers::USER_LOG_FILE,
                                        donnees_environnement::user_log_file_name, user);
}

namespace enc = zt_encapsulation;

// A descriptor closed however the block ends.
struct descriptor {
    int fd = -1;
    ~descriptor() {
        if (fd >= 0) (void)enc::ZT_encapsulation_close_quiet(fd);
    }
};

// A writer opens the mailbox O_APPEND|O_CREAT (never through a link) and
// holds a shared lock while it writes; the reader renames the mailbox away
// and then takes the exclusive lock, so it waits for the writers that had
// it open.  A writer that got its lock only after the reader was done finds
// that the path no longer names the file it opened, and opens the mailbox
// again: no line goes into a file already read.
constexpr int max_attempts = 100;

void append_lines(const file_link& mailbox, const chv::liste& lines) {
    const std::string path = services_fichiers::get_path(mailbox);
    for (int attempt = 1;; ++attempt) {
        descriptor d;
        d.fd = enc::ZT_encapsulation_file_open(path.c_str(), enc::file_open_mode::APPEND_OR_CREATE);
        if (d.fd < 0) throw predefined::USE_ERROR();
        if (enc::ZT_encapsulation_lock_file(d.fd, false) != 0) throw predefined::USE_ERROR();
        if (!enc::ZT_encapsulation_same_file(d.fd, path.c_str())) {
            if (attempt == max_attempts) throw predefined::USE_ERROR();
            continue;
        }
        // Each line in one write: lines of several writers interleave whole.
        std::string line;
        for (chv::liste l = chv::premier_element(lines); !chv::el_courant_est_vide(l);
             l = chv::suivant(l)) {
            line.assign(zt_strings::view(*chv::ptr_contenu(l))).push_back('\n');
            if (enc::ZT_encapsulation_write_all(d.fd, line.data(), line.size()) < 0)
                throw predefined::DEVICE_ERROR();
        }
        const int fd = d.fd;
        d.fd = -1;
        if (enc::ZT_encapsulation_close_quiet(fd) != 0) throw predefined::DEVICE_ERROR();
        return;
    }
}

[[noreturn]] void not_here(std::string_view user) {
    trace_error(std::string("GET_MESSAGE_TO_DISPLAY : The user log file is not here for ") +
                std::string(user) + ".");
    throw READ_USR_LOG_MSG_ERROR();
}

// The lines of the reader's file; a failure frees what was read.
chv::liste read_lines(const borrowed_reader_slot::slot& reader) {
    chv::liste result{};
    try {
        while (!utilitaires_pour_fichiers_texte::fin_de_fichier(reader.number()))
            result = chv::ajouter_queue(
                utilitaires_pour_fichiers_texte::recuperer_ligne(reader.number(), 1, false),
                result);
    } catch (...) {
        chv::erase_lst(result);
        throw;
    }
    return result;
}

}  // namespace

void send_message_to_user(const zt_strings::vstring& user, const chv::liste& lines) {
    trace("--> SEND_MESSAGE_TO_USER");
    try {
        append_lines(mailbox_of(zt_strings::view(user)), lines);
    } catch (const std::exception&) {
        trace_error(std::string("SEND_MESSAGE_TO_USER : Warning, cannot set message for ") +
                    zt_strings::to_string(user) + ".");
        if (the_warning_display == nullptr) {
            trace_error("SEND_MESSAGE_TO_USER : Panique, no warning display is installed");
            throw WARNING_DISPLAY_NOT_INSTALLED();
        }
        the_warning_display(framework_err_msg::internal_msg_erreur::get_message(
                                framework_err_msg::fm_wrn_pb_log_msg, zt_strings::view(user)),
                            false);
    }
    trace("<-- SEND_MESSAGE_TO_USER");
}

void send_message_to_group(const zt_strings::vstring& group, const chv::liste& lines) {
    chv::liste members = gestion_groupes::get_user_list(zt_strings::view(group));
    struct owner {
        chv::liste& l;
        ~owner() { chv::erase_lst(l); }
    } o{members};
    for (chv::liste l = chv::premier_element(members); !chv::el_courant_est_vide(l);
         l = chv::suivant(l))
        send_message_to_user(*chv::ptr_contenu(l), lines);
}

void send_message_to_all(const chv::liste& lines) {
    const std::int32_t n = gestion_utilisateurs::get_nb_users();
    for (std::int32_t i = 1; i <= n; ++i)
        send_message_to_user(
            gestion_utilisateurs::get_user_id(gestion_utilisateurs::get_user_by_position(i)),
            lines);
}

bool is_there_a_message_to_display() {
    return interface_os::existe(mailbox_of(contexte_global::get_connected_user_name()));
}

chv::liste get_message_to_display() {
    trace("--> GET_MESSAGE_TO_DISPLAY");
    const std::string user = contexte_global::get_connected_user_name();
    file_link mailbox{};
    file_link taken{};
    try {
        mailbox = mailbox_of(user);
        taken = mailbox & (".read." + interface_os::sget_pid());
    } catch (const std::exception&) {
        not_here(user);
    }
    const std::string from = services_fichiers::get_path(mailbox);
    const std::string to = services_fichiers::get_path(taken);
    // Only a regular file is read: a link in its place is not followed.
    if (enc::ZT_encapsulation_path_kind(from.c_str(), false) != enc::path_kind::REGULAR ||
        enc::ZT_encapsulation_rename(from.c_str(), to.c_str()) != 0)
        not_here(user);
    // Given its name back when it cannot be read, unless a writer has made
    // a new mailbox meanwhile.
    const auto put_back = [&] {
        if (!enc::ZT_encapsulation_path_exists(from.c_str()))
            (void)enc::ZT_encapsulation_rename(to.c_str(), from.c_str());
    };
    // Held until the file is deleted: the writers that opened the mailbox
    // before it was renamed finish first.
    descriptor lock;
    lock.fd = enc::ZT_encapsulation_open_read(to.c_str());
    if (lock.fd < 0 || enc::ZT_encapsulation_lock_file(lock.fd, true) != 0) {
        put_back();
        not_here(user);
    }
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
            reader.reset();
            put_back();
            throw;
        }
    }
    try {
        interface_os::delete_file(taken);
    } catch (...) {
        chv::erase_lst(lines);
        throw;
    }
    trace("<-- GET_MESSAGE_TO_DISPLAY");
    return lines;
}

void set_warning_display(warning_display display) noexcept {
    the_warning_display = display;
}

}  // namespace log_file_management
