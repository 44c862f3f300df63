// The administration lock: the one lock under which the registries change
// their files ("ZT_administration.lock" in the temporary-data directory,
// taken with an exclusive create), so that two processes that change the
// users, the groups or the formalisms at the same time do not lose each
// other's changes.  A change takes the lock, reads its file again, applies
// itself to what the file holds and replaces the file, then lets the lock
// go; lookups take no lock.
//
// A lock held by another process is waited for, polling, at most the
// setting's time (10 s unless set otherwise); then the change gives up.
// Within one process the lock is taken once: a change made while another
// holds it (the groups that deleting a user changes, the default group file
// made with add_group and add_user_in_group) runs under the same hold.
#pragma once

#include <cstdint>
#include <string_view>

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
// " is not a directory" is traced instead.  Failures of the lock's file other than its being held (the
// file services not initialised, a directory that cannot be written) go to
// the caller.
class guard {
  public:
    explicit guard(std::string_view operation);
    guard(const guard&) = delete;
    guard& operator=(const guard&) = delete;
    ~guard();
    [[nodiscard]] bool held() const noexcept { return held_; }

  private:
    bool held_ = false;
    bool taken_here_ = false;  // this guard created the lock file
};

}  // namespace verrou_administration
