#include "registries/verrou_administration.hpp"

#include <cerrno>
#include <string>

#include "containers/predefined.hpp"
#include "context/donnees_environnement.hpp"
#include "context/services_fichiers.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace verrou_administration {

namespace {

namespace enc = zt_encapsulation;

constexpr std::int64_t kPollMs = 50;
constexpr int kLockFileMode = 0600;

std::int64_t wait_ms = default_wait_ms;
// Guards of this process alive and holding the lock.
int holders = 0;

const zt_strings::vstring& name() noexcept {
    return donnees_environnement::adm_lock_name;
}

// What one attempt at the lock found.
enum class attempt : std::uint8_t {
    TAKEN,       // made, and held
    TAKEN_OVER,  // found held by no process, and held now
    HELD,        // another process holds it
    AGAIN,       // the file changed under the attempt: try again at once
};

void trace_line(std::string_view operation, const std::string& path, std::string_view what) {
    std::string line(operation);
    line.append(" : the administration lock ").append(path).append(what);
    utilitaires_traces::affiche_trace(utilitaires_traces::categorie_de_traces::INTERNAL_ERROR,
                                      line);
}

// No lock file: one made already locked (without a name, then linked in),
// so that no other process can find it free; where the file system cannot
// make such a file, made under its name and locked at once.
attempt make(const std::string& path, int& fd) {
    if (const int f = enc::ZT_encapsulation_create_unnamed(interface_os::directory_of(path).c_str(),
                                                           kLockFileMode);
        f >= 0) {
        if (enc::ZT_encapsulation_try_lock_record(f) == 0) {
            const int linked = enc::ZT_encapsulation_link_unnamed(f, path.c_str());
            if (linked == 0) {
                fd = f;
                return attempt::TAKEN;
            }
            (void)enc::ZT_encapsulation_close_quiet(f);
            if (linked == -EEXIST) return attempt::AGAIN;
        } else {
            (void)enc::ZT_encapsulation_close_quiet(f);
        }
    }
    const int f = enc::ZT_encapsulation_create_new(path.c_str(), kLockFileMode);
    if (f == -EEXIST) return attempt::AGAIN;
    if (f == -ENOENT || f == -ENOTDIR) throw predefined::NAME_ERROR();
    if (f < 0) throw predefined::USE_ERROR();
    const int locked = enc::ZT_encapsulation_try_lock_record(f);
    if (locked == -EAGAIN) {
        // Another process found the file in the instant before its lock and
        // took it over: it holds it now.
        (void)enc::ZT_encapsulation_close_quiet(f);
        return attempt::HELD;
    }
    // Held; without record locks on this file system, by the file alone.
    fd = f;
    return attempt::TAKEN;
}

attempt take(const std::string& path, int& fd) {
    const int f = enc::ZT_encapsulation_file_open(path.c_str(),
                                                  enc::file_open_mode::APPEND_EXISTING);
    if (f == -ENOENT) return make(path, fd);
    // A link or a file of another kind at the lock's name: nobody's lock to
    // take, and not to be removed either.
    if (f == -ELOOP || f == -EINVAL || f == -EISDIR) return attempt::HELD;
    if (f < 0) throw predefined::USE_ERROR();
    const int locked = enc::ZT_encapsulation_try_lock_record(f);
    if (locked == 0 && enc::ZT_encapsulation_same_file(f, path.c_str())) {
        fd = f;
        return attempt::TAKEN_OVER;
    }
    (void)enc::ZT_encapsulation_close_quiet(f);
    // Locked, but the holder removed the file meanwhile: it was let go.
    // Otherwise held by a live process (or, without record locks, by the
    // file alone).
    return locked == 0 ? attempt::AGAIN : attempt::HELD;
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
        const attempt a = take(path_, fd_);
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
    if (fd_ < 0) return;
    // Removed while still locked, then let go: a waiter that opened the file
    // before its removal finds it gone once it gets the lock.
    if (enc::ZT_encapsulation_same_file(fd_, path_.c_str()))
        (void)enc::ZT_encapsulation_file_delete(path_.c_str());
    (void)enc::ZT_encapsulation_close_quiet(fd_);
}

void rewrite(const file_links::file_link& file, std::string_view content, std::int32_t mode) {
    if (holders > 0) interface_os::remove_unfinished_rewrites(file);
    interface_os::rewrite_file(file, content, mode);
}

}  // namespace verrou_administration
