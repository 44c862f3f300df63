// The front end's listening process at rest and at its edges: its
// listening socket queues what the system allows unless the setting says
// otherwise, a connection's process is reaped as soon as it ends, and
// idle editors wake the listening process never.
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/prctl.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace idle_listener_test {

namespace {

using namespace proxy_test_support;
using clock_type = std::chrono::steady_clock;

// The backlog of the TCP socket listening on the port, as the system holds
// it (sock_diag: a listening socket's write queue is its backlog); -1 when
// none is found.
int backlog_of_listener(int port) {
    const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return -1;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = 1U << TCP_LISTEN;
    int backlog = -1;
    if (::send(nl, &ask, sizeof ask, 0) == static_cast<ssize_t>(sizeof ask)) {
        alignas(nlmsghdr) char buffer[16384];
        for (bool done = false; !done;) {
            const ssize_t got = ::recv(nl, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            auto left = static_cast<unsigned>(got);
            for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
                if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                    done = true;
                    break;
                }
                const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
                if (ntohs(m->id.idiag_sport) == port) backlog = static_cast<int>(m->idiag_wqueue);
            }
        }
    }
    ::close(nl);
    return backlog;
}

int system_cap() {
    return std::atoi(read_file("/proc/sys/net/core/somaxconn").c_str());
}

// A line "name: N" of /proc/<pid>/status, N; -1 when there is none.
long status_field(pid_t pid, const std::string& name) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("\n" + name + ":");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + name.size() + 2);
}

template <class F>
bool eventually(F condition, std::chrono::seconds bound) {
    for (const auto limit = clock_type::now() + bound; clock_type::now() < limit;
         std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        if (condition()) return true;
    return condition();
}

// One start of the front end and the backlog its socket got.
struct backlog_case {
    const char* name;
    std::map<std::string, std::string> settings;
    int expected;  // 0: the system's cap
};

void expect_backlogs(const demo_installation& inst, const std::vector<backlog_case>& cases) {
    for (const backlog_case& c : cases) {
        proxy p(inst, c.settings);
        ASSERT_GT(p.port(), 0) << c.name << ": " << read_file(inst.root() + "/proxy_stderr");
        EXPECT_EQ(backlog_of_listener(p.port()), c.expected == 0 ? system_cap() : c.expected) << c.name;
    }
}

TEST(IdleListener, TheBacklogIsWhatTheSystemAllowsUnlessTheSettingSaysOtherwise) {
    demo_installation inst;
    ASSERT_TRUE(inst.ok());
    ASSERT_GT(system_cap(), 0);
    expect_backlogs(inst, {{"unset", {}, 0}, {"set", {{"ZT_LISTEN_BACKLOG", "7"}}, 7}});
    // In a network of its own (root only), whose cap is above the C
    // library's SOMAXCONN: the default follows the cap read, and the
    // setting may go up to it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0) ::_exit(77);
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        const int cap = SOMAXCONN + 904;
        write_file("/proc/sys/net/core/somaxconn", std::to_string(cap) + "\n");
        EXPECT_EQ(system_cap(), cap);
        expect_backlogs(inst, {{"unset, a larger cap", {}, cap},
                               {"set within the larger cap", {{"ZT_LISTEN_BACKLOG", std::to_string(cap - 1)}}, cap - 1}});
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    const int status = os_test_support::wait_child(child, std::chrono::seconds(60));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no network of its own can be made here (unshare(CLONE_NEWNET) needs root): "
                        "the cap above SOMAXCONN is not tried";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's failures are above; status " << status;
}

// Editors logged in and idle: the listening process sleeps through a
// window of seconds (its voluntary context switches, one a wake, stay
// put); one editor's end is reaped at once, its process gone (no zombie
// left) well before any next connection.
TEST(IdleListener, IdleEditorsWakeItNeverAndAnEndIsReapedAtOnce) {
    demo_installation inst;
    ASSERT_TRUE(inst.ok());
    proxy p(inst);
    ASSERT_GT(p.port(), 0);
    // The pipes the listening process holds (its standard output one of
    // them), and those of the logins' reports while they are under way.
    const std::string fds = "/proc/" + std::to_string(p.pid()) + "/fd";
    const auto pipes = [&] {
        std::vector<std::string> names;
        (void)zt_encapsulation::ZT_encapsulation_directory_names(fds.c_str(), names);
        int n = 0;
        for (const std::string& name : names) {
            char link[64] = {};
            if (::readlink((fds + "/" + name).c_str(), link, sizeof link - 1) > 0 &&
                std::string(link).rfind("pipe:", 0) == 0)
                ++n;
        }
        return n;
    };
    const int own_pipes = pipes();
    constexpr int editors = 8;
    std::vector<std::unique_ptr<scripted_editor::editor>> in;
    for (int i = 0; i < editors; ++i) {
        in.push_back(p.connect());
        script_login(*in.back(), "bob", bob_password);
        ASSERT_TRUE(in.back()->run_until("OC(")) << i;
    }
    // Every login's report has reached the listening process, which closed
    // its pipe: nothing more is due.
    ASSERT_TRUE(eventually([&] { return pipes() == own_pipes; }, std::chrono::seconds(20))) << pipes();
    ASSERT_EQ(children_of(p.pid()).size(), static_cast<std::size_t>(editors));
    const long before = status_field(p.pid(), "voluntary_ctxt_switches");
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the window measured
    EXPECT_LE(status_field(p.pid(), "voluntary_ctxt_switches") - before, 1) << "the listening process woke";
    // One editor leaves: its process ends and is reaped, without a new
    // connection to turn the loop.
    in.front()->send("FC()");
    in.front()->run_to_end(10000);
    EXPECT_TRUE(eventually([&] { return children_of(p.pid()).size() == editors - 1U; }, std::chrono::seconds(20)))
        << "the ended connection's process is still a child (a zombie)";
    // The others, still idle, wake it no more.
    const long after_end = status_field(p.pid(), "voluntary_ctxt_switches");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LE(status_field(p.pid(), "voluntary_ctxt_switches") - after_end, 1) << "the listening process woke";
    for (auto& e : in) e.reset();
    EXPECT_TRUE(eventually([&] { return children_of(p.pid()).empty(); }, std::chrono::seconds(30)));
}

}  // namespace

}  // namespace idle_listener_test
