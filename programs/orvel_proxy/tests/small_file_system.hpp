// A small file system of a test's own: a tmpfs mounted on a directory in
// a mount namespace that the test process takes for itself, so that
// nothing of it is seen outside the test's processes and a test that dies
// leaves no mount behind.  Mounting needs the super-user: elsewhere why()
// says what could not be had, for the test to skip with it.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace proxy_test_support {

// A tmpfs of that many inodes and bytes mounted on the directory for the
// guard's life, in a mount namespace the test process takes for itself (so
// that nothing of it is seen outside the test's processes, and a test that
// dies leaves no mount behind); why when it cannot be had.
class small_file_system {
  public:
    small_file_system(const std::string& dir, const std::string& options) : dir_(dir) {
        if (::unshare(CLONE_NEWNS) != 0) {
            why_ = std::string("no mount namespace of its own (unshare: ") + std::strerror(errno) + ")";
            return;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("zt_test_tmp", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    ("mode=0700," + options).c_str()) != 0) {
            why_ = std::string("no tmpfs can be mounted here (mount: ") + std::strerror(errno) + ")";
            return;
        }
        mounted_ = true;
    }
    small_file_system(const small_file_system&) = delete;
    small_file_system& operator=(const small_file_system&) = delete;
    ~small_file_system() {
        if (mounted_) (void)::umount2(dir_.c_str(), MNT_DETACH);
    }
    [[nodiscard]] const std::string& why() const { return why_; }

    // Files of the bytes each made until the file system refuses one: the
    // error that refused it (ENOSPC when full).
    int fill(std::size_t bytes) {
        const std::string block(bytes, 'x');
        for (int i = 0;; ++i) {
            const std::string path = dir_ + "/filler." + std::to_string(i);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) return errno;
            fillers_.push_back(path);
            const ssize_t w = block.empty() ? 0 : ::write(fd, block.data(), block.size());
            const int e = errno;
            ::close(fd);
            if (!block.empty() && w != static_cast<ssize_t>(block.size())) return w < 0 ? e : ENOSPC;
        }
    }
    // The bytes still free for files (-1 when it cannot be said).
    [[nodiscard]] long long free_bytes() const {
        struct statvfs v {};
        if (::statvfs(dir_.c_str(), &v) != 0) return -1;
        return static_cast<long long>(v.f_bavail) * static_cast<long long>(v.f_frsize);
    }
    // The fillers removed: room again.
    void empty() {
        for (const std::string& f : fillers_) ::unlink(f.c_str());
        fillers_.clear();
    }

  private:
    std::string dir_;
    std::string why_;
    bool mounted_ = false;
    std::vector<std::string> fillers_;
};

}  // namespace proxy_test_support
