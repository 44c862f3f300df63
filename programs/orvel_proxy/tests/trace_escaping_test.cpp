// A full trace (ZT_TRACE_CATEGORIES=ALL) of the front end, its children and,
// in multi-session mode, the session servers, when an editor sends control
// bytes, a NUL and escape sequences: in a login's user name, and in a
// command of a session.  No trace file holds such a byte raw (only line
// ends between lines and tabs): each is shown escaped, "\xHH".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace trace_escaping_test {

namespace {

using namespace proxy_test_support;
using strings = std::vector<std::string>;

// Every trace file of the installation (the front end's and the session
// servers'), joined, each after its name.
std::string every_trace(const demo_installation& inst) {
    std::vector<std::string> names;
    (void)zt_encapsulation::ZT_encapsulation_directory_names(inst.root().c_str(), names);
    std::string all;
    for (const std::string& n : names)
        if (n.rfind("Orvel_proxy.", 0) == 0 || n.rfind("Tarnhold.", 0) == 0)
            all += "==> " + n + "\n" + read_file(inst.root() + "/" + n);
    return all;
}

class TraceEscaping : public ::testing::TestWithParam<const char*> {};

TEST_P(TraceEscaping, NoByteFromTheWireReachesATraceFileRaw) {
    const proxy_test_support::demo_installation inst;
    ASSERT_TRUE(inst.ok());
    proxy p(inst, {{"ZT_SHELL_PAUSE_MS", "0"}, {"ZT_TRACE_CATEGORIES", "ALL"}},
            {"-framwrk_on_fifo", GetParam(), "-host_name", "localhost"});
    ASSERT_GT(p.port(), 0);
    static const char user[] = "ev\x1b[2Jil\0\r\x7f";
    const std::string odd(user, sizeof user - 1);
    {
        auto e = p.connect();
        e->send(login(odd, "pw"));
        e->run_to_end(5000);
        EXPECT_TRUE(e->ended());
    }
    {
        auto e = p.connect();
        script_login(*e, "Administrator", admin_password);
        ASSERT_TRUE(e->run_until("OC("));
        e->send(opening("odd"));
        ASSERT_TRUE(e->run_until("QQ("));
        e->send("MO(2," + t(odd) + ")");
        e->send("FC()");
        e->run_to_end(5000);
    }
    EXPECT_EQ(p.stop(), SIGTERM);
    const std::string traces = every_trace(inst);
    for (std::size_t i = 0; i < traces.size(); ++i) {
        const auto b = static_cast<unsigned char>(traces[i]);
        if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7f) {
            ADD_FAILURE() << "a raw byte " << static_cast<int>(b) << " at " << i << ": "
                          << traces.substr(i < 200 ? 0 : i - 200, 260);
            break;
        }
    }
    EXPECT_NE(traces.find("ev\\x1B[2Jil\\x00\\x0D\\x7F"), std::string::npos) << traces.substr(0, 4000);
}

INSTANTIATE_TEST_SUITE_P(BothModes, TraceEscaping, ::testing::Values("-mono", "-multi"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param + 1);
                         });

}  // namespace

}  // namespace trace_escaping_test
