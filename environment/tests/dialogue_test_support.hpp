// Helpers of the display's and the dialogues' tests: a fake editor in a
// forked process that records the frames it receives and answers each
// AFFICHER_DIALOGUE with a scripted group of frames, the front end with its
// editor on a socketpair, a tool on a pair of named pipes, standard input
// fed from a pipe and standard output kept in a file, and the catalogue of
// the messages these units show.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "context/contexte_global.hpp"
#include "environment/interface_environnement.hpp"
#include "environment/tests/environment_test_support.hpp"
#include "registries/formalism_management.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"

namespace dialogue_test_support {

using namespace environment_test_support;

inline std::string frame(const std::string& text) {
    return interface_os::conv_ent_32_ch(static_cast<std::int32_t>(text.size())) + text;
}

// Reads n bytes, each read waited for at most wait_ms; false on the end of
// the stream or a wait that ran out.
inline bool read_exactly(int fd, char* out, std::size_t n, int wait_ms) {
    std::size_t done = 0;
    while (done < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, wait_ms) <= 0) return false;
        const ssize_t r = ::read(fd, out + done, n - done);
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

// One frame (a 4-byte big-endian length, then the text).
inline bool read_frame(int fd, std::string& text, int wait_ms) {
    char head[4];
    if (!read_exactly(fd, head, 4, wait_ms)) return false;
    const std::int32_t n = interface_os::conv_ch_int_32(std::string(head, 4));
    if (n < 0 || n > 100000) return false;
    text.assign(static_cast<std::size_t>(n), '\0');
    return n == 0 || read_exactly(fd, text.data(), text.size(), wait_ms);
}

inline bool write_frames(int fd, const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) out += frame(t);
    return ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The fake editor's loop, in its own process: reads frames on in_fd and
// writes each, followed by a line end, to the file record; after each frame
// that begins with "AD(" it writes the next group of answers on out_fd.  It
// ends at the end of the stream, after idle_ms without a frame, or after
// 20 s in all.
[[noreturn]] inline void run_fake_editor(int in_fd, int out_fd, const std::string& record,
                                         const std::vector<std::vector<std::string>>& answers,
                                         int idle_ms) {
    ::alarm(20);
    std::string seen;
    std::size_t next = 0;
    std::string text;
    while (read_frame(in_fd, text, idle_ms)) {
        seen += text + "\n";
        if (text.rfind("AD(", 0) == 0 && next < answers.size())
            (void)write_frames(out_fd, answers[next++]);
    }
    const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    [[maybe_unused]] const ssize_t w = ::write(fd, seen.data(), seen.size());
    ::close(fd);
    ::_exit(0);
}

// The fake editor in a forked process; the descriptors in close_first (the
// other process's ends) are closed there first.
inline pid_t start_fake_editor(int in_fd, int out_fd, const std::string& record,
                               const std::vector<std::vector<std::string>>& answers,
                               const std::vector<int>& close_first = {}, int idle_ms = 3000) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    for (const int fd : close_first) ::close(fd);
    run_fake_editor(in_fd, out_fd, record, answers, idle_ms);
}

// Waits (bounded) for the fake editor and answers the frames it recorded.
inline std::vector<std::string> frames_seen(pid_t editor, const std::string& record) {
    EXPECT_TRUE(os_test_support::exited_with(
        os_test_support::wait_child(editor, std::chrono::seconds(25)), 0));
    return lines_of(read_file(record));
}

// The front end's end of its editor socket.
inline int front_end_socket() {
    return interface_environnement::get_canal_low_level_desc(
        interface_environnement::get_client_input_c());
}

// Every frame the front end has sent its editor so far, read on the editor's
// end fd.  A mark goes after them through the front end's own end of the
// socketpair, which keeps the order: the frames before it are the answer,
// and nothing is waited for once it comes.  When the front end's end is
// closed, what the editor's end already holds is the answer (a socketpair
// holds what was written as soon as the write returns).
inline std::vector<std::string> drain_frames(int fd) {
    static const std::string mark = "ZT_TEST_DRAINED()";
    const int front = interface_environnement::get_canal_low_level_desc(
        interface_environnement::get_client_output_c());
    struct stat st {};
    const bool marked = front >= 0 && ::fstat(front, &st) == 0 && S_ISSOCK(st.st_mode) &&
                        write_frames(front, {mark});
    std::vector<std::string> out;
    std::string text;
    while (read_frame(fd, text, marked ? 10000 : 0)) {
        if (marked && text == mark) return out;
        out.push_back(text);
    }
    EXPECT_FALSE(marked) << "the mark after the frames never came";
    return out;
}

// The session's place: a connected user with a home, a formalism and a
// session name, so that the session's files have a directory.
inline void give_session(const installation& inst, const std::string& name) {
    gestion_utilisateurs::users u;
    u.user_id = zt_strings::to_vstring("alice");
    u.user_home_dir = zt_strings::to_vstring(inst.home());
    contexte_global::set_connected_user(u);
    formalism_management::formalism f;
    formalism_management::create_formalism(f, false);
    formalism_management::put_formalism_id(f, "OBU-Net");
    contexte_global::set_session_formalism(f);
    contexte_global::set_session_name(name);
}

// The catalogue: every message these units show is "[N]" followed by "$$"
// where it takes an argument; 60 and 47 read as sentences.
inline void load_catalogue(const installation& inst) {
    std::string text;
    for (int n :
         {12, 116, 117, 206, 218, 219, 220, 294, 295, 296, 297, 298, 300, 301, 302, 303, 304, 306, 307})
        text += std::to_string(n) + "\t[" + std::to_string(n) + "]\n";
    text += "207\t[207 $$]\n299\t[299 $$]\n305\t[305$$]\n";
    text += "60\tNo dialogue while you are away\n47\tCannot leave a message for $$\n";
    const std::string path = inst.file("frmwrk_msg.TEST");
    write_file(path, text);
    framework_err_msg::internal_msg_erreur::init_gest_message_generique(path);
}

// Descriptor 1 goes to the file out, where the process's standard output
// lines land; the test framework's own reports keep going where they went.
inline void keep_test_output_apart(const std::string& out) {
    std::fflush(stdout);
    const int reports = ::dup(1);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::close(fd);
    if (FILE* f = ::fdopen(reports, "w")) stdout = f;
}

// A standalone tool whose standard input is the text and whose standard
// output goes to the file out (the trace file stays apart).
inline void standalone_with_input(const std::string& input, const std::string& out) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::write(p[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(p[1]);
    ::dup2(p[0], 0);
    ::close(p[0]);
    keep_test_output_apart(out);
    start("Tool", interface_environnement::classe_executable::TOOL, {"-s"}, true);
}

// A tool on named pipes with its session peer: makes the two pipes, starts
// the fake editor as the session (it opens the pipe back for reading, then
// the pipe towards the tool for writing), then starts the tool on them.
inline pid_t tool_on_pipes(const installation& inst, const std::string& record,
                           const std::vector<std::vector<std::string>>& answers) {
    give_tool_its_formalism(inst.root());
    const std::string towards = inst.tmp() + "/towards_tool";
    const std::string back = inst.tmp() + "/back_from_tool";
    EXPECT_EQ(::mkfifo(towards.c_str(), 0600), 0);
    EXPECT_EQ(::mkfifo(back.c_str(), 0600), 0);
    std::fflush(stdout);
    const pid_t session = ::fork();
    if (session == 0) {
        ::alarm(20);
        const int in = ::open(back.c_str(), O_RDONLY);
        const int out = ::open(towards.c_str(), O_WRONLY);
        if (in < 0 || out < 0) ::_exit(2);
        run_fake_editor(in, out, record, answers, 3000);
    }
    start("Tool", interface_environnement::classe_executable::TOOL,
          {"-framwrk_on_fifo", "-fifo_in_out", towards, back, "-end_env_p"});
    return session;
}

}  // namespace dialogue_test_support
