// The administration lock: the one lock under which the registries change
// their files ("ZT_administration.lock" in the temporary-data directory), so
// that two processes that change the users, the groups or the formalisms at
// the same time do not lose each other's changes.  A change takes the lock,
// reads its file again, applies itself to what the file holds and replaces
// the file, then lets the lock go; lookups take no lock.
//
// The holder is the process that holds a record lock (fcntl) on the lock
// file as it stands: the file is made already locked, and let go by removing
// it, then closing it.  The system drops the record lock of a process that
// ends, killed included, so a lock file that no process holds is the lock of
// a holder that died: the next change traces it and takes the lock over,
// nobody has to remove the file.  A file system without record locks keeps
// the file alone as the lock, as a person would have to remove it.  The
// mechanism is the file services' held locks (services_fichiers), which
// the session's locks use too.
//
// A lock held by another process is waited for, polling, at most the
// setting's time (10 s unless set otherwise); then the change gives up.
// Within one process the lock is taken once: a change made while another
// holds it (the groups that deleting a user changes, the default group file
// made with add_group and add_user_in_group) runs under the same hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "system/file_links.hpp"

namespace verrou_administration {

inline constexpr std::int64_t default_wait_ms = 10000;

// The longest wait for the lock, in milliseconds (0: one try).
void set_wait_ms(std::int64_t milliseconds) noexcept;
[[nodiscard]] std::int64_t get_wait_ms() noexcept;

// The lock, held from construction to destruction.  held() is false when
// the wait ran out: the line made of the operation's name, " : the
// administration lock ", its path and " is held by another process" has
// then been traced under INTERNAL_ERROR, and the caller gives up with its
// own error.  So it is, at once, when something other than a directory
// stands at the temporary-data directory's name: the line made of the
// operation's name, " : the temporary-data directory ", its path and
// " is not a directory" is traced instead.  A lock file that no process
// holds is taken over after the line made of the operation's name, " : the
// administration lock ", its path and " was held by no living process:
// taken over" under INTERNAL_ERROR.  A name of the lock where no lock can
// stand (a link, a directory, a named pipe, a file this account cannot
// open) is refused at once, without a wait, and left as it is: the line
// made of the operation's name, " : the administration lock ", its path
// and services_fichiers::not_a_lock_words (" is not a lock: it ", what
// stands there, "; it is left as it is.") is traced instead.  Failures of the
// lock's file other than its being held go to the caller: the file services
// not initialised (services_fichiers.SERVICES_FICHIERS_NOT_INITIALIZED), the
// directory missing (predefined::NAME_ERROR) or refusing the file
// (predefined::USE_ERROR).
class guard {
  public:
    explicit guard(std::string_view operation);
    guard(const guard&) = delete;
    guard& operator=(const guard&) = delete;
    ~guard();
    [[nodiscard]] bool held() const noexcept { return held_; }

  private:
    bool held_ = false;
    int fd_ = -1;  // the lock file this guard holds; -1 when it took nothing
    std::string path_;
};

// Replaces an administration file whole (interface_os::rewrite_file), the
// lock held: the new files that rewrites killed before their end left
// beside it are removed first (interface_os::remove_unfinished_rewrites), so
// that no copy of it outlives the next change.
void rewrite(const file_links::file_link& file, std::string_view content, std::int32_t mode);

}  // namespace verrou_administration
