// The front end's start as a person or a service manager starts it: its
// settings in force before its own changes (the default groups file it
// makes under the administration lock) and refused before it writes
// anything; an account that cannot read its users file or write its
// temporary-data directory refused at once, on one line; and standard
// output kept for what a script reads (the listening line alone), every
// warning and error on standard error.  orvel_proxy on a demo
// installation, in both modes.
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace start_test {

namespace {

using namespace proxy_test_support;
using strings = std::vector<std::string>;
namespace fs = std::filesystem;

strings front_end(const char* mode) {
    return {ZT_ORVEL_PROXY_PATH, "-framwrk_on_fifo", mode, "-host_name", "h"};
}

// Every entry under the directory with its kind, mode, size and time of
// change, one line each, in order: two equal pictures are an installation
// nothing was written into.
std::string picture(const std::string& root) {
    std::vector<std::string> lines;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0) continue;
        lines.push_back(e.path().string() + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_size) +
                        " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
    }
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

// A process that holds the administration lock as the registries take it
// (a record lock on the lock file) until it is ended: the kernel drops
// the lock with it.
class lock_holder {
  public:
    explicit lock_holder(const std::string& lock) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(ready[0]);
            const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
            struct flock whole {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            if (fd < 0 || ::fcntl(fd, F_SETLK, &whole) != 0) ::_exit(1);
            [[maybe_unused]] const ssize_t w = ::write(ready[1], "L", 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char c = 0;
        held_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    lock_holder(const lock_holder&) = delete;
    lock_holder& operator=(const lock_holder&) = delete;
    ~lock_holder() { end(); }
    [[nodiscard]] bool held() const { return held_; }
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        (void)os_test_support::wait_child(pid_);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// An administrator's session opened on the front end and its connection
// ended, then (10 s at most) the end of the connection's processes, so
// that all they wrote is there.  The session servers, started in the
// background, are the test's children once orphaned (the test a child
// subreaper), so that their end is seen too.
void one_session_to_its_end(proxy& p) {
    {
        auto e = p.connect();
        ASSERT_TRUE(open_admin_session(*e, "s1"));
        e->send("FC()");
        e->run_to_end(10000);
        EXPECT_TRUE(e->ended());
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto running = [&p] {
        std::vector<int> all = descendants_of(p.pid());
        for (const int server : children_of(::getpid(), "tarnhold"))
            if (!has_ended(server)) all.push_back(server);
        return std::count_if(all.begin(), all.end(), [](int pid) { return !has_ended(pid); });
    };
    while (running() > 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const int server : children_of(::getpid(), "tarnhold")) (void)::waitpid(server, nullptr, WNOHANG);
}

class Start : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { ASSERT_TRUE(inst.ok()); }
    // The front end's run in the installation with the settings (the port
    // a free one unless named): its status, its two streams apart.
    int run(std::map<std::string, std::string> env, int uid = -1) {
        env.emplace("ZT_LISTEN_PORT", "0");
        return run_program(inst.root(), front_end(GetParam()), env, out_file(), std::chrono::seconds(20), err_file(),
                           uid);
    }
    [[nodiscard]] std::string out_file() const { return beside("start_output"); }
    [[nodiscard]] std::string err_file() const { return beside("start_errors"); }
    [[nodiscard]] std::string beside(const std::string& name) const {
        return inst.root().substr(0, inst.root().rfind('/')) + "/" + name;
    }
    [[nodiscard]] std::string groups() const { return inst.admin() + "/ZT_groups"; }

    demo_installation inst;
};

// The lock held by a living process and no groups file: the start, which
// makes the default groups file under the lock, waits as long as
// ZT_ADMIN_LOCK_WAIT_MS says, then gives up, having written no groups
// file; once the holder has ended, the start makes it.  The times are the
// whole start's, bounded against what a wrong wait would add: 0 is one
// try, far from the default 10 s and clearly shorter than 3 s; 3000 waits
// at least 3 s, and not the default's 10 s beyond the start's own time.
TEST_P(Start, TheAdministrationLockWaitAppliesToTheStartsOwnChanges) {
    ASSERT_EQ(::unlink(groups().c_str()), 0);
    const std::string lock = inst.tmp() + "/ZT_administration.lock";
    lock_holder holder(lock);
    ASSERT_TRUE(holder.held());
    using std::chrono::milliseconds;
    std::map<std::string, std::chrono::steady_clock::duration> took;
    for (const char* setting : {"0", "3000"}) {
        const auto begun = std::chrono::steady_clock::now();
        EXPECT_EQ(run({{"ZT_ADMIN_LOCK_WAIT_MS", setting}}), 1) << setting;
        took[setting] = std::chrono::steady_clock::now() - begun;
        EXPECT_EQ(read_file(out_file()), "") << setting;
        EXPECT_EQ(read_file(err_file()), "orvel_proxy: the environment cannot start (its trace says why)\n")
            << setting;
        EXPECT_FALSE(exists(groups())) << setting;
    }
    EXPECT_LT(took["0"], milliseconds(6000));
    EXPECT_GE(took["3000"], milliseconds(2900));
    EXPECT_LT(took["3000"], took["0"] + milliseconds(6000));
    EXPECT_GT(took["3000"] - took["0"], milliseconds(1500));
    EXPECT_NE(inst.all_traces().find("INIT_GROUPS_MANAGEMENT : the administration lock " + lock +
                                     " is held by another process"),
              std::string::npos)
        << inst.all_traces();
    holder.end();
    proxy p(inst, {{"ZT_ADMIN_LOCK_WAIT_MS", "0"}}, {"-framwrk_on_fifo", GetParam(), "-host_name", "h"});
    EXPECT_GT(p.port(), 0);
    EXPECT_TRUE(exists(groups()));
}

// A bad setting, whichever, is refused on one line of standard error
// before the start writes anything: no trace file, no default groups file
// (the start would make it here), nothing else changed.  So is it by a
// session server started by hand.
TEST_P(Start, ABadSettingIsRefusedBeforeAnythingIsWritten) {
    ASSERT_EQ(::unlink(groups().c_str()), 0);
    const std::string before = picture(inst.root());
    struct bad {
        const char* name;
        const char* value;
        std::string said;
    };
    const std::vector<bad> rows{
        {"ZT_ADMIN_LOCK_WAIT_MS", "soon", "the setting ZT_ADMIN_LOCK_WAIT_MS must be a number from 0 to 86400000"},
        {"ZT_TRACE_CATEGORIES", "U_DEFAULT,NOPE", "unknown trace category NOPE"},
        {"ZT_SHELL_PAUSE_MS", "-1", "the setting ZT_SHELL_PAUSE_MS must be a number from 0 to 60000"},
        {"ZT_PIPE_OPEN_TIME_LIMIT_MS", "0", "the setting ZT_PIPE_OPEN_TIME_LIMIT_MS must be a number from 1 to 86400000"},
        {"ZT_LOGIN_TIME_LIMIT_MS", "1s", "the setting ZT_LOGIN_TIME_LIMIT_MS must be a number from 1 to 86400000"},
        {"ZT_MAX_CONNECTIONS", "0", "the setting ZT_MAX_CONNECTIONS must be a number from 1 to 1000000"},
        {"ZT_MAX_PENDING_LOGINS", "", "the setting ZT_MAX_PENDING_LOGINS must be a number from 1 to 1000000"},
        {"ZT_MAX_PENDING_LOGINS_PER_SOURCE", "0",
         "the setting ZT_MAX_PENDING_LOGINS_PER_SOURCE must be a number from 1 to 1000000"},
        {"ZT_LOGIN_GRACE_MS", "10001", "the setting ZT_LOGIN_GRACE_MS must be a number from 0 to 10000"},
        {"ZT_LISTEN_BACKLOG", "0", "the setting ZT_LISTEN_BACKLOG must be a number from 1 to " +
                                       std::to_string(zt_encapsulation::ZT_encapsulation_largest_backlog())},
        {"ZT_LISTEN_PORT", "65536", "the setting ZT_LISTEN_PORT must be a number from 0 to 65535"},
    };
    for (const bad& b : rows) {
        EXPECT_EQ(run({{b.name, b.value}}), 1) << b.name;
        EXPECT_EQ(read_file(out_file()), "") << b.name;
        EXPECT_EQ(read_file(err_file()), "orvel_proxy: " + b.said + "\n") << b.name;
        EXPECT_EQ(picture(inst.root()), before) << b.name;
    }
    const strings tarnhold{inst.root() + "/ZT_EXECUTABLES/PC_LINUX/tarnhold", "-framwrk_on_fifo", "-fifo_in_out",
                           "in", "out", "-u_name", "Administrator", "-language", "ENGLISH", "-end_env_p"};
    EXPECT_EQ(run_program(inst.root(), tarnhold, {{"ZT_ADMIN_LOCK_WAIT_MS", "-1"}}, out_file(),
                          std::chrono::seconds(10), err_file()),
              1);
    EXPECT_EQ(read_file(out_file()), "");
    EXPECT_EQ(read_file(err_file()),
              "tarnhold: the setting ZT_ADMIN_LOCK_WAIT_MS must be a number from 0 to 86400000\n");
    EXPECT_EQ(picture(inst.root()), before);
}

// The installation as root makes it (the users file 0600, the
// temporary-data directory 0700) started under an account that is not
// its owner: the start is refused on one line naming what that account
// cannot read or write, nothing written.  Run as root, the front end runs
// as the unprivileged "nobody"; otherwise the owner's own access is taken
// away.  Beside them, what no account can use: a users file that is a
// link to nothing, a temporary-data directory that is a file.
TEST_P(Start, AnInstallationItsAccountCannotUseIsRefusedAtOnce) {
    const bool root = ::geteuid() == 0;
    constexpr int nobody = 65534;
    const std::string users = inst.admin() + "/ZT_users";
    // The installation's parent lets the account reach it.
    ASSERT_EQ(::chmod(inst.root().substr(0, inst.root().rfind('/')).c_str(), 0755), 0);
    struct stat st {};
    ASSERT_EQ(::stat(users.c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(inst.tmp().c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 07777, 0700u);
    const std::string denied = " (" + std::string(std::strerror(EACCES)) + ")";

    const int account = root ? nobody : -1;
    if (!root) {
        ASSERT_EQ(::chmod(users.c_str(), 0), 0);
    }
    std::string before = picture(inst.root());
    EXPECT_EQ(run({}, account), 1);
    EXPECT_EQ(read_file(out_file()), "");
    EXPECT_EQ(read_file(err_file()), "orvel_proxy: cannot read the users file " + users + denied + "\n");
    EXPECT_EQ(picture(inst.root()), before);

    // The users file readable, the temporary-data directory still not
    // writable.
    ASSERT_EQ(::chmod(users.c_str(), root ? 0644 : 0600), 0);
    if (!root) {
        ASSERT_EQ(::chmod(inst.tmp().c_str(), 0500), 0);
    }
    before = picture(inst.root());
    EXPECT_EQ(run({}, account), 1);
    EXPECT_EQ(read_file(out_file()), "");
    EXPECT_EQ(read_file(err_file()),
              "orvel_proxy: cannot write in the temporary-data directory " + inst.tmp() + denied + "\n");
    EXPECT_EQ(picture(inst.root()), before);
    ASSERT_EQ(::chmod(inst.tmp().c_str(), 0700), 0);
    ASSERT_EQ(::chmod(users.c_str(), 0600), 0);

    // What stands at the names is no users file, no directory.
    const std::string kept = beside("users_kept");
    ASSERT_EQ(::rename(users.c_str(), kept.c_str()), 0);
    ASSERT_EQ(::symlink((inst.admin() + "/nowhere").c_str(), users.c_str()), 0);
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(read_file(err_file()),
              "orvel_proxy: cannot read the users file " + users + " (a link that points nowhere)\n");
    ASSERT_EQ(::unlink(users.c_str()), 0);
    ASSERT_EQ(::rename(kept.c_str(), users.c_str()), 0);
    ASSERT_EQ(::rmdir(inst.tmp().c_str()), 0);
    write_file(inst.tmp(), "a file\n");
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(read_file(err_file()),
              "orvel_proxy: cannot write in the temporary-data directory " + inst.tmp() + " (not a directory)\n");
    EXPECT_EQ(read_file(out_file()), "");
    EXPECT_EQ(inst.all_traces(), "");
}

// With every trace category on, standard output holds the listening line
// alone, through a login, a session and the end of the connection: the
// traces go to their files, the warnings to standard error.
TEST_P(Start, StandardOutputHoldsTheListeningLineAlone) {
    // The session servers, started in the background, become the test's
    // children once orphaned, so that their end is seen too.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    proxy p(inst, {{"ZT_TRACE_CATEGORIES", "ALL"}, {"ZT_SHELL_PAUSE_MS", "0"}},
            {"-framwrk_on_fifo", GetParam(), "-host_name", "h"});
    ASSERT_GT(p.port(), 0);
    one_session_to_its_end(p);
    EXPECT_EQ(p.output(), "listening on port " + std::to_string(p.port()) + "\n");
    EXPECT_NE(inst.all_traces().find("INIT_ENVIRONNEMENT"), std::string::npos);
}

// On a port of its own (the shipped default's case: a port named, not 0)
// the front end says that it listens too, once the socket listens: a
// script, or the person who started it, knows that it is ready.
TEST_P(Start, TheListeningLineComesOnANamedPortToo) {
    const int port = free_port();
    ASSERT_GT(port, 0);
    proxy p(inst, {{"ZT_LISTEN_PORT", std::to_string(port)}}, {"-framwrk_on_fifo", GetParam(), "-host_name", "h"});
    EXPECT_EQ(p.port(), port) << read_file(inst.root() + "/proxy_stderr");
    EXPECT_EQ(p.output(), "listening on port " + std::to_string(port) + "\n");
}

// A message catalogue with a number that is not one of its messages: the
// loading's warning, from the front end and from the processes that load
// the catalogue again for a session, goes to standard error; standard
// output holds the listening line alone.
TEST_P(Start, TheCatalogueWarningGoesToStandardError) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::vector<std::string> names;
    ASSERT_EQ(zt_encapsulation::ZT_encapsulation_directory_names(inst.admin().c_str(), names), 0);
    int catalogues = 0;
    for (const std::string& n : names) {
        if (n.rfind("frmwrk_msg.", 0) != 0) continue;
        const std::string path = inst.admin() + "/" + n;
        write_file(path, read_file(path) + "999\tno such message\n");
        ++catalogues;
    }
    ASSERT_GT(catalogues, 0);
    proxy p(inst, {{"ZT_SHELL_PAUSE_MS", "0"}}, {"-framwrk_on_fifo", GetParam(), "-host_name", "h"});
    ASSERT_GT(p.port(), 0);
    one_session_to_its_end(p);
    EXPECT_EQ(p.output(), "listening on port " + std::to_string(p.port()) + "\n");
    (void)p.stop();
    // Every line on standard error is the warning.
    const std::string warning =
        "INIT_GEST_MESSAGE_GENERIQUE : Warning, value <999> does not seems to be correct\n";
    const std::string errors = read_file(inst.root() + "/proxy_stderr");
    ASSERT_FALSE(errors.empty());
    for (std::size_t at = 0; at < errors.size(); at += warning.size())
        ASSERT_EQ(errors.substr(at, warning.size()), warning) << errors;
}

INSTANTIATE_TEST_SUITE_P(BothModes, Start, ::testing::Values("-mono", "-multi"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param + 1); });

// No port set and none in the services database: the warning that says
// so, and the bind refused on the default port (held here, or by another
// program), go to standard error with the one-line reason; standard
// output stays empty.
// A socket of the port on every interface, bound as the front end binds
// its own (SO_REUSEADDR: connections of the port in TIME_WAIT do not keep
// it from listening); -1 when another program's socket holds the port.
int listener_on(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0) return fd;
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
}

// Leaves a connection of the port in TIME_WAIT, as an editor served on the
// default port leaves one for a minute: the port's end closes first.
// Nothing is done when another program holds the port.
void leave_time_wait(int port) {
    const int listening = listener_on(port);
    if (listening < 0) return;
    const int editor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(editor, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const int served = ::accept(listening, nullptr, nullptr);
        if (served >= 0) {
            ::close(served);
            // The editor's end of the stream, then its own close.
            char c;
            (void)::read(editor, &c, 1);
        }
    }
    ::close(editor);
    ::close(listening);
}

// The default port held by another program's listener: the front end's
// bind is refused, and it says so.  A port that only has connections in
// TIME_WAIT (an editor served there within the minute) is no other
// program's: the test's own listener takes it as the front end would.
TEST(StartStreams, TheServiceWarningAndABindRefusedGoToStandardError) {
    if (::getservbyname("zentoria", "tcp") != nullptr) GTEST_SKIP() << "zentoria is in the services database here";
    ::unsetenv("ZT_LISTEN_PORT");
    const demo_installation inst;
    ASSERT_TRUE(inst.ok());
    leave_time_wait(7001);
    const int taken = listener_on(7001);
    ASSERT_TRUE(taken >= 0 || errno == EADDRINUSE) << std::strerror(errno);
    const std::string out = inst.root() + "/../stream_output";
    const std::string err = inst.root() + "/../stream_errors";
    EXPECT_EQ(run_program(inst.root(), front_end("-mono"), {}, out, std::chrono::seconds(10), err), 1);
    ::close(taken);
    EXPECT_EQ(read_file(out), "");
    EXPECT_EQ(read_file(err),
              "WARNING:\n"
              "   getservbyname/tcp lookup failed for 'zentoria', will use 7001 anyway.\n"
              "   you should ask the system ingenier to create\n"
              "   the tcp service zentoria, having identifier 7001\n"
              "ERROR:\n"
              "   Impossible to bind socket...\n"
              "   Some processes must be using tcp service zentoria\n"
              "   Please be sure that all such processes are killed and start again.\n"
              "orvel_proxy: cannot listen on the zentoria service's port\n");
}

// A zt_basic_info that is not an installation's (five lines): the start
// is refused, the line that says so and the one-line reason on standard
// error; nothing on standard output.
TEST(StartStreams, AMalformedBasicInfoIsReportedOnStandardError) {
    const demo_installation inst;
    ASSERT_TRUE(inst.ok());
    write_file(inst.root() + "/zt_basic_info", "PC_LINUX\n/adm\n/w\n/p\n/t\n");
    const std::string out = inst.root() + "/../stream_output";
    const std::string err = inst.root() + "/../stream_errors";
    EXPECT_EQ(run_program(inst.root(), front_end("-mono"), {{"ZT_LISTEN_PORT", "0"}}, out,
                          std::chrono::seconds(10), err),
              1);
    EXPECT_EQ(read_file(out), "");
    EXPECT_EQ(read_file(err),
              "INIT_SERVICES_FICHIERS : problem occured while reading zt_basic_info. Please check its content.\n"
              "orvel_proxy: no installation here: zt_basic_info is missing or cannot be read\n");
}

}  // namespace

}  // namespace start_test
