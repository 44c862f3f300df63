#include "registries/verrou_administration.hpp"

#include <string>

#include "context/donnees_environnement.hpp"
#include "context/services_fichiers.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace verrou_administration {

namespace {

constexpr std::int64_t kPollMs = 50;

std::int64_t wait_ms = default_wait_ms;
// Guards of this process alive and holding the lock.
int holders = 0;

const zt_strings::vstring& name() noexcept {
    return donnees_environnement::adm_lock_name;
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
        const auto kind = zt_encapsulation::ZT_encapsulation_path_kind(std::string(t).c_str(), true);
        if (kind != zt_encapsulation::path_kind::DIRECTORY &&
            kind != zt_encapsulation::path_kind::NONE) {
            std::string line(operation);
            line.append(" : the temporary-data directory ")
                .append(t)
                .append(" is not a directory");
            utilitaires_traces::affiche_trace(
                utilitaires_traces::categorie_de_traces::INTERNAL_ERROR, line);
            return;
        }
    }
    for (std::int64_t waited = 0;; waited += kPollMs) {
        // The test first keeps a held lock from tracing a refusal at every
        // poll; the exclusive create decides between two processes that both
        // found it free.
        if (!services_fichiers::is_lock_set(name(), false, false)) {
            try {
                services_fichiers::set_lock(name(), false, false);
                held_ = true;
                taken_here_ = true;
                ++holders;
                return;
            } catch (const services_fichiers::PANIQUE_NOM_DE_FICHIERS&) {
            }
        }
        if (waited >= wait_ms) break;
        zt_encapsulation::ZT_encapsulation_sleep_ms(kPollMs);
    }
    std::string line(operation);
    line.append(" : the administration lock ")
        .append(
            services_fichiers::path_view(services_fichiers::get_lock_name(name(), false, false)))
        .append(" is held by another process");
    utilitaires_traces::affiche_trace(utilitaires_traces::categorie_de_traces::INTERNAL_ERROR,
                                      line);
}

guard::~guard() {
    if (!held_) return;
    --holders;
    if (!taken_here_) return;
    try {
        services_fichiers::unset_lock(name(), false, false);
    } catch (const zt_error::error&) {  // already gone: nothing is left to release
    }
}

}  // namespace verrou_administration
