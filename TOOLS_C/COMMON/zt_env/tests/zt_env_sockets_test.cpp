// Channels on TCP sockets between real processes, on the address of this
// host's name (skipped when the name has none): a server provider with
// client consumers, a second provider of the same process reusing its
// listening socket, and a client provider starting its peer program.
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ZTLcommIP.h"
#include "ZTLsocket.h"
#include "ZtChannel.h"
#include "zt_env_test_support.hpp"

namespace zt_env_sockets_test {

namespace {

using namespace zt_env_test_support;

bool host_has_address() {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host_name().c_str(), nullptr, &hints, &found) != 0) return false;
    ::freeaddrinfo(found);
    return true;
}

std::string exchange(ZtChannel* channel, const std::string& text) {
    send(channel, text);
    return receive(channel);
}

// A client consumer in a process of its own: reads the file, connects,
// sends the text and expects the echo.
child_run consumer(const std::string& file, const std::string& text) {
    return in_child([&](checks& c) {
        ZtChannelInit();
        g_ztStandalone = 1;
        ZtChannelParam p;
        ZtInitChannelParam(&p, kZt_ChannelSocket);
        ZtChannel* channel = ZtOpenChannel(&p, kZt_ClientConsumer, file.c_str());
        c.that(channel != nullptr, "consumer opened");
        if (channel == nullptr) return;
        c.equal(exchange(channel, text), "echo:" + text, "the provider's answer");
        ZtCloseChannel(channel);
    });
}

// Answers one message with its echo.
void echo_once(checks& c, ZtChannel* channel) {
    const std::string text = receive(channel);
    c.equal(g_ztErrno, 0L, "read");
    send(channel, "echo:" + text);
}

// The first provider writes its file (this host, the port) and accepts; a
// second provider of the same process with another file writes none and
// accepts on the same socket; each close deletes its file.
TEST(ToolSocketChannels, ServerProvidersOfOneProcessShareTheirSocket) {
    if (!host_has_address()) GTEST_SKIP() << "the host name has no address";
    scratch_dir dir;
    const std::string first = dir.file("first"), second = dir.file("second");
    running_child provider([&](checks& c) {
        ZtChannelInit();
        g_ztStandalone = 1;
        ZtChannelParam a, b;
        ZtInitChannelParam(&a, kZt_ChannelSocket);
        ZtInitChannelParam(&b, kZt_ChannelSocket);
        ZtChannel* one = ZtOpenChannel(&a, kZt_ServerProvider, first.c_str());
        c.that(one != nullptr, "first provider");
        if (one == nullptr) return;
        echo_once(c, one);
        ZtChannel* two = ZtOpenChannel(&b, kZt_ServerProvider, second.c_str());
        c.that(two != nullptr, "second provider");
        if (two == nullptr) return;
        c.that(!await_file(second, std::chrono::milliseconds(0)), "no second file");
        echo_once(c, two);
        ZtCloseChannel(two);
        ZtCloseChannel(one);
    });
    ASSERT_TRUE(await_file(first));
    struct stat st {};
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string content = read_file(first);
    EXPECT_EQ(content.substr(0, content.find('\n') + 1), host_name() + "\n");
    const child_run c1 = consumer(first, "one");
    EXPECT_TRUE(c1.ok()) << report(c1);
    const child_run c2 = consumer(first, "two");
    EXPECT_TRUE(c2.ok()) << report(c2);
    const child_run r = provider.finish();
    EXPECT_TRUE(r.ok()) << report(r);
    EXPECT_FALSE(await_file(first, std::chrono::milliseconds(0))) << "deleted at the close";
}

// The client provider listens, starts the peer by fork and exec with "-s"
// and the port; the peer connects as a server consumer and answers.
TEST(ToolSocketChannels, AClientProviderStartsItsPeer) {
    if (!host_has_address()) GTEST_SKIP() << "the host name has no address";
    const child_run r = in_child([](checks& c) {
        ZtChannelInit();
        g_ztStandalone = 1;
        ZtChannelParam p;
        ZtInitChannelParam(&p, kZt_ChannelSocket);
        ZtChannel* channel = ZtOpenChannel(&p, kZt_ClientProvider, ZT_ENV_PEER_PATH);
        c.that(channel != nullptr, "opened");
        if (channel == nullptr) return;
        c.equal(exchange(channel, "ping"), "echo:ping", "the peer's answer");
        ZtCloseChannel(channel);
    });
    EXPECT_TRUE(r.ok()) << report(r);
}

// A socket step that fails gives no channel, and an error code: it sets
// none of its own.
TEST(ToolSocketChannels, AFailedConnectionGivesNoChannel) {
    if (!host_has_address()) GTEST_SKIP() << "the host name has no address";
    const child_run r = in_child([](checks& c) {
        g_ztStandalone = 1;
        // A port nobody listens on: one just released.
        std::int32_t port = 0;
        const std::int32_t s = ZTcreeSocket(&port);
        c.that(s >= 0 && port > 0, "a port");
        ::close(s);
        ZtChannelParam p;
        ZtInitChannelParam(&p, kZt_ChannelSocket);
        p.u.socket.port = port;
        c.that(ZtOpenChannel(&p, kZt_ServerConsumer, nullptr) == nullptr, "no channel");
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrSystem), "error -4");
    });
    EXPECT_TRUE(r.ok()) << report(r);
    EXPECT_NE(r.err.find("ZTimpression: connection impossible (errno = 111)"), std::string::npos) << r.err;
}

}  // namespace

}  // namespace zt_env_sockets_test
