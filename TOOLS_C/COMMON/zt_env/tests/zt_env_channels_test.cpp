// Channels on named pipes between real processes: the environment's own
// pipe ends against a server consumer, a server provider with a client
// consumer, a client provider starting a peer program through the shell;
// connection files; and the refusals of the channel operations.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "ZTLclt.h"
#include "ZTLcommIP.h"
#include "ZTLfifo.h"
#include "ZtChannel.h"
#include "ZtClSend.h"
#include "ZtEnv.h"
#include "system/file_links.hpp"
#include "system/interface_os.hpp"
#include "zt_env_files.hpp"
#include "zt_env_test_support.hpp"
#include "zt_tool_os.hpp"

namespace zt_env_channels_test {

namespace {

using namespace zt_env_test_support;

// Opens a FIFO channel of the usage on the two pipes (and the text).
ZtChannel* open_fifo(ZtChannelParam& p, const std::string& first, const std::string& second, ztChannelUsage usage,
                     const char* text) {
    ZtInitChannelParam(&p, kZt_ChannelFIFO);
    p.u.fifo.pFirstFifo = const_cast<char*>(first.c_str());
    p.u.fifo.pSecondFifo = const_cast<char*>(second.c_str());
    return ZtOpenChannel(&p, usage, text);
}

// The environment creates the two pipes, starts the tool and opens the pipe
// back for reading before the pipe towards the tool for writing (its
// read_tube and write_tube); the tool opens them as a server consumer, as
// "-fifo_in_out" does.  The frames cross both ways and the tool's close is
// a zero length.
TEST(ToolFifoChannels, AServerConsumerTalksToTheEnvironmentsPipeEnds) {
    scratch_dir dir;
    const std::string to_tool = dir.file("tube_comm_in.1.0"), from_tool = dir.file("tube_comm_out.1.1");
    const file_links::file_link in = file_links::create_file_link(to_tool);
    const file_links::file_link out = file_links::create_file_link(from_tool);
    interface_os::create_tube(in);
    interface_os::create_tube(out);
    running_child tool([&](checks& c) {
        ZtChannelInit();
        ZtChannelParam p;
        ZtChannel* channel = open_fifo(p, to_tool, from_tool, kZt_ServerConsumer, nullptr);
        c.that(channel != nullptr, "opened");
        if (channel == nullptr) return;
        g_ztCurrentOutputChannelIOParams = ZtNewChannelIOParams();
        ZtSetChannelIOParams(g_ztCurrentOutputChannelIOParams, channel, 1, 0, kZt_UnsetBuffer,
                             kZt_UnsetBuffer, -1);
        ZtClSendChannelDolv(nullptr, "START_TOOL(1:C,2,1,2,6,2,3)");
        c.equal(g_ztErrno, 0L, "sent");
        c.equal(receive(channel), "IT()", "read");
        ZtClSendChannelDolv(nullptr, "END_TOOL(0)");
        ZtCloseChannel(channel);
        c.equal(g_ztErrno, 0L, "closed");
        ZtFree(g_ztCurrentOutputChannelIOParams);
    });
    interface_os::desc_tube back = interface_os::open_tube(out, {}, interface_os::mode_tube::LECTURE);
    interface_os::desc_tube towards = interface_os::open_tube(in, {}, interface_os::mode_tube::ECRITURE);
    std::string S(1024, '\0');
    const std::int32_t n = interface_os::read_tube(back, S, true);
    EXPECT_EQ(S.substr(0, static_cast<std::size_t>(n)), "START_TOOL(1:C,2,1,2,6,2,3)");
    interface_os::write_tube(towards, "IT()", true);
    const std::int32_t m = interface_os::read_tube(back, S, true);
    EXPECT_EQ(S.substr(0, static_cast<std::size_t>(m)), "END_TOOL(0)");
    EXPECT_EQ(interface_os::read_tube(back, S, true), 0) << "the tool's close";
    const child_run r = tool.finish();
    EXPECT_TRUE(r.ok()) << report(r);
    back = interface_os::close_tube(back);
    towards = interface_os::close_tube(towards);
}

// What a tool makes has the mode the library names, whatever the creation
// mask it was started with: its pipes, its result files, its lock and its
// connection files' temporary copies; a file that was there keeps its own.
// The mask is process-wide: each one is set in a child of its own.
TEST(ToolFifoChannels, EveryFileOfAToolHasItsModeWhateverTheMask) {
    struct made {
        const char* name;
        unsigned mode;
        std::function<bool(const std::string&)> make;
    };
    const auto appended = [](const std::string& p) {
        std::FILE* f = zt_env_files::open_append(p.c_str(), 0600);
        return f != nullptr && std::fclose(f) == 0;
    };
    const std::vector<made> cases{
        {"pipe", 0600u, [](const std::string& p) { return ZTcreeFIFO(p.c_str()) == 0; }},
        {"result", 0600u, appended},
        {"kept", 0604u, appended},
        {"lock", 0600u, [](const std::string& p) { return zt_env_files::make_lock(p.c_str()); }},
        {"exclusive", 0600u,
         [](const std::string& p) {
             const int fd = zt_tool_os::open_creating(p.c_str(), O_WRONLY | O_EXCL | O_NOFOLLOW, 0600);
             return fd >= 0 && zt_tool_os::close_descriptor(fd) == 0;
         }},
    };
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0777}}) {
        scratch_dir dir;
        const int kept = ::open(dir.file("kept").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(kept, 0);
        ASSERT_EQ(::fchmod(kept, 0604), 0);
        ::close(kept);
        const child_run r = in_child([&](checks& c) {
            ::umask(mask);
            for (const made& m : cases) c.that(m.make(dir.file(m.name)), m.name);
        });
        EXPECT_TRUE(r.ok()) << report(r);
        for (const made& m : cases) {
            struct stat st {};
            ASSERT_EQ(::lstat(dir.file(m.name).c_str(), &st), 0) << m.name;
            EXPECT_EQ(st.st_mode & 07777, m.mode) << m.name << " under the mask 0" << std::oct << mask;
        }
    }
}

// A server provider writes its connection file (mode 0600, never through a
// link planted at the name) and waits; a client consumer in another process
// reads it and opens the pipes; messages cross; the provider's close
// deletes the file and keeps the pipes.
TEST(ToolFifoChannels, AServerProviderAndAClientConsumer) {
    scratch_dir dir;
    const std::string first = dir.file("first"), second = dir.file("second"), file = dir.file("connexion");
    const std::string victim = dir.file("victim");
    {
        FILE* f = std::fopen(victim.c_str(), "w");
        std::fputs("kept\n", f);
        std::fclose(f);
    }
    ASSERT_EQ(::symlink(victim.c_str(), file.c_str()), 0);
    running_child provider([&](checks& c) {
        ZtChannelInit();
        g_ztStandalone = 1;
        ZtChannelParam p;
        ZtChannel* channel = open_fifo(p, first, second, kZt_ServerProvider, file.c_str());
        c.that(channel != nullptr, "provider opened");
        if (channel == nullptr) return;
        c.equal(receive(channel), "hello", "provider read");
        send(channel, "world");
        ZtCloseChannel(channel);
    });
    ASSERT_TRUE(await_file(first));
    // The file replaces the link once written whole.
    struct stat st {};
    for (int i = 0; i < 5000 && (::lstat(file.c_str(), &st) != 0 || S_ISLNK(st.st_mode)); ++i) ::usleep(1000);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(file), host_name() + "\n" + second + "\n" + first + "\n");
    EXPECT_EQ(read_file(victim), "kept\n");
    ASSERT_EQ(::lstat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the pipes are the user's own";
    const child_run consumer = in_child([&](checks& c) {
        ZtChannelInit();
        g_ztStandalone = 1;
        ZtChannelParam p;
        ZtInitChannelParam(&p, kZt_ChannelFIFO);
        ZtChannel* channel = ZtOpenChannel(&p, kZt_ClientConsumer, file.c_str());
        c.that(channel != nullptr, "consumer opened");
        if (channel == nullptr) return;
        send(channel, "hello");
        c.equal(receive(channel), "world", "consumer read");
        c.equal(receive(channel), "", "the provider's close");
        ZtCloseChannel(channel);
    });
    EXPECT_TRUE(consumer.ok()) << report(consumer);
    const child_run r = provider.finish();
    EXPECT_TRUE(r.ok()) << report(r);
    EXPECT_FALSE(await_file(file, std::chrono::milliseconds(0))) << "the connection file deleted";
    EXPECT_TRUE(await_file(first, std::chrono::milliseconds(0)) && await_file(second, std::chrono::milliseconds(0)))
        << "the pipes kept";
}

// A client provider creates the pipes and starts the peer program through
// the shell with "-s" and the two pipes; the peer answers; the close
// deletes both pipes.
TEST(ToolFifoChannels, AClientProviderStartsItsPeerThroughTheShell) {
    scratch_dir dir;
    const std::string first = dir.file("first pipe"), second = dir.file("second");
    const child_run r = in_child([&](checks& c) {
        ZtChannelInit();
        g_ztStandalone = 1;
        ZtChannelParam p;
        ZtChannel* channel = open_fifo(p, first, second, kZt_ClientProvider, ZT_ENV_PEER_PATH);
        c.that(channel != nullptr, "opened");
        if (channel == nullptr) return;
        send(channel, "ping");
        c.equal(receive(channel), "echo:ping", "the peer's answer");
        ZtCloseChannel(channel);
        c.that(!await_file(first, std::chrono::milliseconds(0)) && !await_file(second, std::chrono::milliseconds(0)),
               "both pipes deleted");
    });
    EXPECT_TRUE(r.ok()) << report(r);
}

// A consumer reads a connection file only when it is a regular file of its
// user's own that neither group nor others may write: -11 and the reason.
TEST(ToolFifoChannels, ConnectionFilesAConsumerRefuses) {
    scratch_dir dir;
    const std::string good = dir.file("good");
    struct row {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* reason;
    };
    const auto content = [&](const std::string& path, const std::string& text, mode_t mode) {
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        ::chmod(path.c_str(), mode);
    };
    std::vector<row> rows = {
        {"missing", [](const std::string&) {}, "A component of the path prefix does not exist."},
        {"writable by the group", [&](const std::string& p) { content(p, "h\n/a\n/b\n", 0620); },
         "not a regular file of this user's own, or writable by group or others."},
        {"writable by others", [&](const std::string& p) { content(p, "h\n/a\n/b\n", 0602); },
         "not a regular file of this user's own, or writable by group or others."},
        {"a named pipe, never waited on", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); },
         "not a regular file of this user's own, or writable by group or others."},
        {"one path only", [&](const std::string& p) { content(p, "h\n/a\n", 0600); }, "not a connection file."},
        {"a host line of 50 characters", [&](const std::string& p) { content(p, std::string(50, 'h') + "\n/a\n/b\n", 0600); },
         "not a connection file."},
    };
    if (::geteuid() == 0)
        rows.push_back({"another user's",
                        [&](const std::string& p) {
                            content(p, "h\n/a\n/b\n", 0600);
                            (void)!::chown(p.c_str(), 4242, 4242);
                        },
                        "not a regular file of this user's own, or writable by group or others."});
    int i = 0;
    for (const row& k : rows) {
        const std::string path = dir.file("file" + std::to_string(i++));
        k.make(path);
        const child_run r = in_child(
            [&](checks& c) {
                g_ztStandalone = 1;
                ZtChannelParam p;
                ZtInitChannelParam(&p, kZt_ChannelFIFO);
                c.that(ZtOpenChannel(&p, kZt_ClientConsumer, path.c_str()) == nullptr, "no channel");
                c.equal(g_ztErrno, static_cast<long>(kZt_ErrConnexionFile), "error -11");
            },
            std::chrono::seconds(5));
        EXPECT_TRUE(r.ok()) << k.name << "\n" << report(r);
        EXPECT_NE(r.err.find("#(default tool name):Open FifoConnexionForClientConsumer:error on path = '" + path +
                             "' -> " + k.reason + "\n"),
                  std::string::npos)
            << k.name << "\n" << r.err;
    }
}

// A program on the library with its own identity (its copy of
// ZTServVersions first on its include path) traces under its own name.
TEST(ToolIdentity, AToolsOwnIdentityReplacesTheDefaults) {
    scratch_dir dir;
    const std::string missing = dir.file("missing");
    const std::string err = dir.file("err");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::execl(ZT_ENV_PEER_PATH, ZT_ENV_PEER_PATH, "consumer", "fifo", missing.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(pid), 3));
    EXPECT_EQ(read_file(err).substr(0, 62), "#(zt_env_peer):Open FifoConnexionForClientConsumer:error on pa");
    // The defaults fit START_TOOL: the three texts within 200 characters,
    // the command within 255.
    const std::string name = ZtEnvToolName(), version = ZtEnvToolVersion(), notice = ZtEnvToolCopyright();
    EXPECT_LE(name.size() + version.size() + notice.size(), 200u);
    const std::string start = "START_TOOL(1:C,2,1,2,6,2,3," + std::to_string(name.size()) + ":" + name + "," +
                              std::to_string(version.size()) + ":" + version + "," + std::to_string(notice.size()) +
                              ":" + notice + ")";
    EXPECT_LE(start.size(), 255u);
    EXPECT_EQ(std::string(ZtEnvKitName()), "DEFAULT");
}

TEST(ToolChannels, RefusedOpensAndRecordArguments) {
    scratch_dir dir;
    const child_run r = in_child([&](checks& c) {
        g_ztStandalone = 1;
        ZtChannelParam p;
        ZtInitChannelParam(&p, kZt_ChannelFIFO);
        for (const int usage : {1, 6}) {
            c.that(ZtOpenChannel(&p, usage, "x") == nullptr, "usage " + std::to_string(usage));
            c.equal(g_ztErrno, static_cast<long>(kZt_ErrBadUse), "its error");
        }
        // The first pipe of a server consumer does not exist.
        const std::string missing = dir.file("missing");
        c.that(open_fifo(p, missing, missing, kZt_ServerConsumer, nullptr) == nullptr, "missing pipe");
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrFifo), "error -10");
        // A regular file is not opened as a pipe.
        const std::string plain = dir.file("plain");
        std::fclose(std::fopen(plain.c_str(), "w"));
        c.equal(ZTouvrirFIFO(plain.c_str(), 1), -1, "a regular file");
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrFifo), "its error");
        c.equal(ZTcreeFIFO(plain.c_str()), -1, "an existing name");
        ZtInitChannelParam(&p, 7);
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrBadUse), "unknown type");
        // Both buffers unset: only the other fields change; both null: nothing.
        ZtChannelIOParam io;
        ZtSetChannelDefaultIOParams(&io);
        char buffer[8] = "command";
        ZtSetChannelIOParams(&io, kZt_UnsetChannel, 3, 0, buffer, kZt_UnsetBuffer, 7);
        ZtSetChannelIOParams(&io, kZt_UnsetChannel, 1, 1, kZt_UnsetBuffer, kZt_UnsetBuffer, 5);
        c.that(io.pBuffer == buffer && io.length == 5 && io.operation == 3 && io.mode == 0, "unset buffers");
        ZtSetChannelIOParams(&io, kZt_UnsetChannel, 2, 1, nullptr, nullptr, 9);
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrBadUse), "null buffers");
        c.that(io.length == 5 && io.operation == 3, "nothing changed");
        ZtWriteInChannel(&io, kZt_ModeBlocking);
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrBadUse), "a write without a channel");
        // A channel of an unknown type is not closed nor freed.
        auto* channel = static_cast<ZtChannel*>(ZtCalloc(sizeof(ZtChannel)));
        channel->pZtChannelParam = &p;
        channel->usage = kZt_ServerConsumer;
        ZtCloseChannel(channel);
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrBadUse), "unknown type at the close");
        ZtFree(channel);
    });
    EXPECT_TRUE(r.ok()) << report(r);
    EXPECT_NE(r.err.find("Zt OpenChannel:unknown ztChannelUsage = 6\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ZT ouvrirFIFO:error on path = '" + dir.file("missing") +
                         "' -> A directory component in pathname does not exist or is a dangling symbolic link.\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("OpenChannelFifo kZt_ServerConsumer !=0\n"), std::string::npos);
    EXPECT_NE(r.err.find("ZT creeFIFO:error on path = '" + dir.file("plain") + "' -> The named file already exists.\n"),
              std::string::npos);
}

// A write of 5 characters from a buffer holding 7 sends the first 5.
TEST(ToolChannels, AWriteSendsItsLengthOfTheBuffer) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const child_run r = in_child([&](checks&) {
        fd_channel link(-1, p[1]);
        char command[] = "ABCDEFG";
        ZtSetChannelIOParams(&link.out, link.channel, 1, 0, kZt_UnsetBuffer, command, 5);
        ZtWriteInChannel(&link.out, kZt_ModeBlocking);
    });
    ::close(p[1]);
    EXPECT_TRUE(r.ok()) << report(r);
    EXPECT_EQ(drain(p[0]), frame("ABCDE"));
    ::close(p[0]);
}

}  // namespace

}  // namespace zt_env_channels_test
