#include "registries/verrou_administration.hpp"

#include <string>

#include "context/donnees_environnement.hpp"
#include "context/services_fichiers.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace verrou_administration {

namespace {

namespace enc = zt_encapsulation;

constexpr std::int64_t kPollMs = 50;

std::int64_t wait_ms = default_wait_ms;
// Guards of this process alive and holding the lock.
int holders = 0;

const zt_strings::vstring& name() noexcept {
    return donnees_environnement::adm_lock_name;
}

using attempt = services_fichiers::held_lock_attempt;

void trace_line(std::string_view operation, const std::string& path, std::string_view what) {
    std::string line(operation);
    line.append(" : the administration lock ").append(path).append(what);
    utilitaires_traces::affiche_trace(utilitaires_traces::categorie_de_traces::INTERNAL_ERROR,
                                      line);
}

std::string lock_path() {
    // The file services' own test first: they refuse to work before their
    // initialisation, and the path would then lie nowhere.
    (void)services_fichiers::is_lock_set(name(), false, false);
    return services_fichiers::get_path(services_fichiers::get_lock_name(name(), false, false));
}

}  // namespace

void set_wait_ms(std::int64_t milliseconds) noexcept {
    wait_ms = milliseconds < 0 ? 0 : milliseconds;
}

std::int64_t get_wait_ms() noexcept {
    return wait_ms;
}

guard::guard(std::string_view operation) {
    if (holders > 0) {
        held_ = true;
        ++holders;
        return;
    }
    // The temporary-data directory, where the lock lies, may not be made yet
    // in a new installation.  Something else at its name is no lock held
    // elsewhere: it is said at once, without waiting.
    if (const std::string_view t = zt_strings::view(services_fichiers::get_repertoire_tmp_file());
        !t.empty()) {
        services_fichiers::create_dir_if_does_not_exist(t);
        const auto kind = enc::ZT_encapsulation_path_kind(std::string(t).c_str(), true);
        if (kind != enc::path_kind::DIRECTORY && kind != enc::path_kind::NONE) {
            std::string line(operation);
            line.append(" : the temporary-data directory ")
                .append(t)
                .append(" is not a directory");
            utilitaires_traces::affiche_trace(
                utilitaires_traces::categorie_de_traces::INTERNAL_ERROR, line);
            return;
        }
    }
    path_ = lock_path();
    const std::int64_t start = enc::ZT_encapsulation_elapsed_ms();
    for (int again = 0;;) {
        const attempt a = services_fichiers::try_hold_lock_file(path_, {}, fd_);
        if (a == attempt::TAKEN || a == attempt::TAKEN_OVER) {
            held_ = true;
            ++holders;
            if (a == attempt::TAKEN_OVER) {
                try {
                    trace_line(operation, path_, " was held by no living process: taken over");
                } catch (...) {  // the lock is held all the same
                }
            }
            return;
        }
        // Nobody's lock stands there: no wait makes it free.
        if (a == attempt::NOT_A_LOCK) {
            trace_line(operation, path_, services_fichiers::not_a_lock_words(path_));
            return;
        }
        // A file let go under the attempt is tried again at once, a few
        // times even when the wait is over.
        if (a == attempt::AGAIN && ++again <= 3) continue;
        if (enc::ZT_encapsulation_elapsed_ms() - start >= wait_ms) break;
        if (a == attempt::HELD) enc::ZT_encapsulation_sleep_ms(kPollMs);
    }
    trace_line(operation, path_, " is held by another process");
}

guard::~guard() {
    if (!held_) return;
    --holders;
    services_fichiers::let_held_lock_file_go(path_, fd_);
}

void rewrite(const file_links::file_link& file, std::string_view content, std::int32_t mode) {
    if (holders > 0) interface_os::remove_unfinished_rewrites(file);
    interface_os::rewrite_file(file, content, mode);
}

}  // namespace verrou_administration
