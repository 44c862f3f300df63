// A test program that behaves as a tool driven by a script: on named pipes
// ("-fifo_in_out A B") or on its standard output ("-std_out").  It records
// how it was started (fake_tool_support: "scripted_tool.args"), then runs
// the script whose path is its last argument, one step per line:
//   send TEXT      sends TEXT (a frame on the pipe back, or a line)
//   long N         sends a command of N characters ("MO(1,...)")
//   many N         sends N commands "RT(k:<k>)"
//   read           reads one frame from the pipe towards it and appends it
//                  to "scripted_tool.got" (named pipes only)
//   close          closes the pipe towards it (named pipes only)
//   sleep MS       sleeps
//   await PATH     waits until the file exists (20 s at most)
//   lock           makes the exec-finished lock (standard output)
//   exit N         ends at once with status N (pipes closed, no lock)
//   life S         ends by SIGALRM S seconds from now (30 s from its start
//                  unless a step says otherwise)
//   kill           ends by SIGKILL
// At the end of the script: "exit 0".
#include <csignal>
#include <fstream>
#include <string>

#include "environment/tests/tools/fake_tool_support.hpp"

namespace {

using namespace fake_tool_support;

int out_fd = -1;
int in_fd = -1;
bool pipes = false;

bool send(const std::string& text) {
    if (pipes) return send_frame(out_fd, text);
    const std::string line = text + "\n";
    return write_all(1, line.data(), line.size());
}

void make_lock() {
    const int fd = ::open("ZT_MNGR/ZT_exec_finished.lock",
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    bound_life(30);
    record_start("scripted_tool", argc, argv);
    if (argc < 2) return 2;
    const std::string towards = after(argc, argv, "-fifo_in_out", 1);
    const std::string back = after(argc, argv, "-fifo_in_out", 2);
    pipes = !towards.empty() && !back.empty();
    if (pipes) {
        out_fd = ::open(back.c_str(), O_WRONLY | O_CLOEXEC);
        if (out_fd < 0) return 3;
        in_fd = ::open(towards.c_str(), O_RDONLY | O_CLOEXEC);
        if (in_fd < 0) return 3;
    }
    std::ifstream script(argv[argc - 1]);
    std::string line;
    while (std::getline(script, line)) {
        const std::size_t blank = line.find(' ');
        const std::string word = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (word == "send") {
            if (!send(rest)) return 4;
        } else if (word == "long") {
            const std::size_t n = std::stoul(rest);
            const std::string text(n > 12 ? n - 12 : 1, 'x');
            std::string head = "MO(1," + std::to_string(text.size()) + ":";
            std::string cmd = head + text + ")";
            cmd.resize(n, 'x');
            if (!send(cmd)) return 4;
        } else if (word == "many") {
            const int n = std::stoi(rest);
            for (int k = 0; k < n; ++k) {
                const std::string v = std::to_string(k);
                if (!send("RT(" + std::to_string(v.size()) + ":" + v + ")")) return 4;
            }
        } else if (word == "read") {
            std::string text;
            if (!pipes || !read_frame(in_fd, text)) return 5;
            append_to("scripted_tool.got", text + "\n");
        } else if (word == "close") {
            if (!pipes || ::close(in_fd) != 0) return 5;
            in_fd = -1;
        } else if (word == "sleep") {
            ::usleep(static_cast<useconds_t>(std::stoi(rest)) * 1000);
        } else if (word == "await") {
            for (int k = 0; k < 2000 && ::access(rest.c_str(), F_OK) != 0; ++k) ::usleep(10000);
        } else if (word == "lock") {
            make_lock();
        } else if (word == "life") {
            bound_life(static_cast<unsigned>(std::stoul(rest)));
        } else if (word == "exit") {
            return std::stoi(rest);
        } else if (word == "kill") {
            ::raise(SIGKILL);
        }
    }
    return 0;
}
