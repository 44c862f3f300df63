// A program for the tests: records how it was started, so that a test sees
// exactly the arguments and the input a launched program receives.
//
// In the directory named by ZT_RECORDER_DIR it writes "stdin" (its whole
// standard input, read only when ZT_RECORDER_READ_STDIN is set), "sigpipe"
// ("default" or "ignored": what it was given for SIGPIPE), "fds" (which of
// the descriptors 0 to 19 it was given open, blank-separated), "argv0" (its
// own name on its command line) and then "args" (argv[1], argv[2], ...
// each followed by a NUL byte).  "args" is written under another name and renamed, so a test that
// sees it sees it whole.  It ends with the status ZT_RECORDER_STATUS (0 when unset).
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool write_file(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t w = ::write(fd, content.data() + done, content.size() - done);
        if (w <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    return ::close(fd) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened here.
    std::string fds;
    for (int fd = 0; fd < 20; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1) continue;
        if (!fds.empty()) fds.push_back(' ');
        fds += std::to_string(fd);
    }
    const char* dir = std::getenv("ZT_RECORDER_DIR");
    if (dir == nullptr) return 2;
    const std::string base(dir);
    if (std::getenv("ZT_RECORDER_READ_STDIN") != nullptr) {
        std::string input;
        char chunk[4096];
        ssize_t r;
        while ((r = ::read(0, chunk, sizeof chunk)) > 0)
            input.append(chunk, static_cast<std::size_t>(r));
        if (!write_file(base + "/stdin", input)) return 3;
    }
    struct sigaction action {};
    ::sigaction(SIGPIPE, nullptr, &action);
    if (!write_file(base + "/sigpipe", action.sa_handler == SIG_IGN ? "ignored" : "default"))
        return 3;
    if (!write_file(base + "/fds", fds) || !write_file(base + "/argv0", argc > 0 ? argv[0] : "")) return 3;
    std::string args;
    for (int i = 1; i < argc; ++i) {
        args.append(argv[i]);
        args.push_back('\0');
    }
    if (!write_file(base + "/args.part", args)) return 3;
    if (::rename((base + "/args.part").c_str(), (base + "/args").c_str()) != 0) return 3;
    const char* status = std::getenv("ZT_RECORDER_STATUS");
    return status == nullptr ? 0 : std::atoi(status);
}
