// An environment process under test in a forked child, with the test as
// its peer: the editor at the other end of a socketpair (the child is the
// front end), or the router at the other end of a pair of named pipes (the
// child is a session server).  The test collects every frame the child
// sends until the child ends, each wait bounded.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "environment/interface_environnement.hpp"
#include "environment/tests/dialogue_test_support.hpp"
#include "environment/tests/environment_test_support.hpp"
#include "system/interface_os.hpp"

namespace peer_test_support {

using dialogue_test_support::read_frame;
using environment_test_support::installation;

// What the peer saw: the frames in order, and whether the child succeeded.
struct peer_result {
    bool child_ok = false;
    std::vector<std::string> frames;
};

// Frames read until the end of the stream, or until no frame began within
// wait_ms.
inline std::vector<std::string> frames_until_end(int fd, int wait_ms) {
    std::vector<std::string> frames;
    std::string text;
    while (read_frame(fd, text, wait_ms)) frames.push_back(text);
    return frames;
}

// The body runs in a child whose current directory is the installation's
// root, as a front end started with "-framwrk_on_fifo -mono" whose editor
// socket is one end of a socketpair; the test reads the other end.
inline peer_result with_editor(const installation& inst, const std::function<void()>& body,
                               int wait_ms = 15000) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return {};
    const pid_t pid = environment_test_support::start_child(inst.root(), [&] {
        ::close(fds[1]);
        environment_test_support::start_front_end();
        const interface_environnement::canal_descriptor editor{
            fds[0], interface_environnement::comm_behaviour_type::SOCKET,
            services_fichiers::empty_file_link};
        interface_environnement::set_client_input_c(editor);
        interface_environnement::set_client_output_c(editor);
        body();
    });
    ::close(fds[0]);
    peer_result r;
    r.frames = frames_until_end(fds[1], wait_ms);
    ::close(fds[1]);
    r.child_ok = environment_test_support::child_succeeded(inst.root(), pid);
    return r;
}

// The words of a session server started on the pipes "to_server" (which it
// reads) and "from_server" (which it writes) of the installation's
// temporary-data directory, for the user.
inline std::vector<std::string> session_server_words(const installation& inst,
                                                     const std::string& user) {
    return {"tarnhold",
            "-framwrk_on_fifo",
            "-fifo_in_out",
            inst.tmp() + "/to_server",
            inst.tmp() + "/from_server",
            "-u_name",
            user,
            "-language",
            "ENGLISH",
            "-end_env_p"};
}

// The body runs in a child whose current directory is the installation's
// root and whose command line is session_server_words: it starts itself as
// a session server (utilitaires_session_manager::init_session_manager),
// opening "to_server" for reading, then "from_server" for writing; the test
// opens them the other way round, as the router does, and reads what comes.
inline peer_result with_router(const installation& inst, const std::string& user,
                               const std::function<void()>& body, int wait_ms = 15000) {
    const std::string to_server = inst.tmp() + "/to_server";
    const std::string from_server = inst.tmp() + "/from_server";
    if (::mkfifo(to_server.c_str(), 0600) != 0 || ::mkfifo(from_server.c_str(), 0600) != 0)
        return {};
    const std::vector<std::string> words = session_server_words(inst, user);
    const pid_t pid = environment_test_support::start_child(inst.root(), [&] {
        interface_os::set_arguments(words);
        body();
    });
    peer_result r;
    // The writing end opens once the server reads; the wait is bounded.
    int out = -1;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while ((out = ::open(to_server.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const int in = out < 0 ? -1 : ::open(from_server.c_str(), O_RDONLY | O_NONBLOCK);
    if (in >= 0) r.frames = frames_until_end(in, wait_ms);
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    r.child_ok = environment_test_support::child_succeeded(inst.root(), pid);
    ::unlink(to_server.c_str());
    ::unlink(from_server.c_str());
    return r;
}

}  // namespace peer_test_support
