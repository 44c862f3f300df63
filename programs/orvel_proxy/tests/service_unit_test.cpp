// The systemd unit of docs/examples/zentoria.service, tried as far as a
// machine without a running systemd allows: its keys read as systemd reads
// them, the settings it gives checked against the front end's own list,
// "systemd-analyze verify" run on it where that program is installed, and
// its ExecStart run as written, in its WorkingDirectory, with its
// Environment=, on a demo installation put in the unit's directory's
// place (the port alone is a free one).  Stopping the service signals the
// listening process alone (KillMode=process): an editor connected then is
// served to the end of its connection, its question answered.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace service_unit_test {

namespace {

using namespace proxy_test_support;
using os_test_support::scratch_dir;
using strings = std::vector<std::string>;

const std::string unit_path = std::string(ZT_SOURCE_DIR) + "/docs/examples/zentoria.service";
// The installation's directory the unit names.
const std::string unit_directory = "/srv/zentoria";

// The [Service] section's assignments, in order.
std::vector<std::pair<std::string, std::string>> service_keys(const std::string& text) {
    return unit_keys(text, "[Service]");
}

std::string value_of(const std::vector<std::pair<std::string, std::string>>& keys, const std::string& key) {
    for (const auto& [k, v] : keys)
        if (k == key) return v;
    return {};
}

// The words of a command line as systemd splits a simple one (blanks
// only), with the specifiers it uses expanded: %H the host name, %% a %.
strings exec_words(const std::string& line) {
    char host[256] = {};
    (void)::gethostname(host, sizeof host - 1);
    strings words;
    std::istringstream in(line);
    for (std::string w; in >> w;) {
        std::string expanded;
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (w[i] == '%' && i + 1 < w.size()) {
                ++i;
                expanded += w[i] == 'H' ? std::string(host) : w[i] == '%' ? "%" : "%" + std::string(1, w[i]);
            } else {
                expanded += w[i];
            }
        }
        words.push_back(expanded);
    }
    return words;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// What "orvel_proxy --help" prints.
std::string front_end_help() {
    const std::string out = std::string(::testing::TempDir()) + "/zt_service_unit_help." + std::to_string(::getpid());
    const int status = run_program("/", {ZT_ORVEL_PROXY_PATH, "--help"}, {}, out);
    const std::string help = read_file(out);
    ::unlink(out.c_str());
    return status == 0 ? help : std::string();
}

// The NAME=value lines of an environment file as systemd reads a plain
// one; comments and blank lines left out.
std::map<std::string, std::string> environment_file(const std::string& text) {
    std::map<std::string, std::string> settings;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) settings[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return settings;
}

TEST(ServiceUnit, HoldsWhatTheServiceNeeds) {
    const auto keys = service_keys(read_file(unit_path));
    EXPECT_EQ(value_of(keys, "WorkingDirectory"), unit_directory);
    EXPECT_EQ(exec_words(value_of(keys, "ExecStart")).front(), unit_directory + "/ZT_EXECUTABLES/PC_LINUX/orvel_proxy");
    EXPECT_EQ(value_of(keys, "Restart"), "on-failure");
    EXPECT_EQ(value_of(keys, "KillMode"), "process");
    EXPECT_FALSE(value_of(keys, "User").empty());
    EXPECT_NE(value_of(keys, "User"), "root");
    // Every setting it gives is one the front end reads.
    const std::string help = front_end_help();
    ASSERT_FALSE(help.empty());
    int settings = 0;
    for (const auto& [k, v] : keys) {
        if (k != "Environment") continue;
        ++settings;
        const std::string name = v.substr(0, v.find('='));
        EXPECT_NE(help.find("  " + name + " "), std::string::npos) << name;
    }
    EXPECT_GE(settings, 4);
}

TEST(ServiceUnit, ItsExecStartServesEditorsAndAStopLetsThemEnd) {
    const proxy_test_support::demo_installation inst;
    ASSERT_TRUE(inst.ok());
    const scratch_dir dir;
    const std::string unit = replaced(read_file(unit_path), unit_directory, inst.root());
    write_file(dir.file("zentoria.service"), unit);
    // Where systemd's own checker is installed, the unit passes it (the
    // service account need not exist for it).
    if (::access("/usr/bin/systemd-analyze", X_OK) == 0) {
        const std::string said = dir.file("verify");
        EXPECT_EQ(run_program(dir.path(), {"/usr/bin/systemd-analyze", "verify", dir.file("zentoria.service")}, {},
                              said, std::chrono::seconds(60)),
                  0)
            << read_file(said);
        EXPECT_EQ(read_file(said), "");
    }
    const auto keys = service_keys(unit);
    ASSERT_EQ(value_of(keys, "WorkingDirectory"), inst.root());
    std::map<std::string, std::string> env{{"ZT_SHELL_PAUSE_MS", "0"}};
    for (const auto& [k, v] : keys)
        if (k == "Environment" && v.rfind("ZT_LISTEN_PORT=", 0) != 0)
            env[v.substr(0, v.find('='))] = v.substr(v.find('=') + 1);
    strings words = exec_words(value_of(keys, "ExecStart"));
    const std::string program = words.front();
    words.erase(words.begin());
    proxy p(inst, env, words, program);
    ASSERT_GT(p.port(), 0);
    auto e = p.connect();
    ASSERT_TRUE(open_admin_session(*e, "service"));
    // The service stops: the listening process ends on SIGTERM, and no new
    // editor is served; the connected one is, to its end.
    const std::vector<int> serving = descendants_of(p.pid());
    ASSERT_FALSE(serving.empty());
    // SIGTERM to the listening process alone, as systemd sends it: its end
    // is seen here, its status taken once what it served has ended too.
    ASSERT_EQ(::kill(p.pid(), SIGTERM), 0);
    const auto stopping = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!has_ended(p.pid()) && std::chrono::steady_clock::now() < stopping)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(has_ended(p.pid()));
    // The demo's net as the model the session asks for.
    strings model;
    std::istringstream net(read_file(std::string(ZT_SOURCE_DIR) + "/scripts/demo_net.dolv"));
    for (std::string line; std::getline(net, line);)
        if (!line.empty()) model.push_back(line);
    e->on("DF(-2,", model, -1);
    e->send({"DT()", "PQ(7:OBU-Net,25:Settings of Administrator,0)", "FT()"});
    EXPECT_TRUE(e->run_until("FR(", 30000));
    EXPECT_NE(std::count(e->transcript().begin(), e->transcript().end(),
                         "TQ(7:OBU-Net,25:Settings of Administrator,3,4:Done)"),
              0)
        << ::testing::PrintToString(std::vector<std::string>(e->transcript().end() - 8, e->transcript().end()));
    e->send("FC()");
    e->run_to_end(5000);
    EXPECT_TRUE(e->ended());
    // The child ends with its connection.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (const int pid : serving)
        while (!has_ended(pid) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const int pid : serving) {
        EXPECT_TRUE(has_ended(pid)) << pid;
        if (!has_ended(pid)) ::kill(pid, SIGKILL);
    }
    // Ended by the SIGTERM; in the sanitizer build, a report of any of
    // them fails the test.
    EXPECT_EQ(p.stop(), SIGTERM);
}

// The unit reads docs/examples/zentoria.env over its Environment= lines.
// That file gives every setting the front end's usage lists (but the two
// pauses, for tests), each one the front end reads, and the front end started
// with them serves an editor.
TEST(ServiceUnit, ItsEnvironmentFileGivesEverySettingAndTheFrontEndStartsOnIt) {
    EXPECT_EQ(value_of(service_keys(read_file(unit_path)), "EnvironmentFile"), "-/etc/zentoria/zentoria.env");
    std::map<std::string, std::string> settings =
        environment_file(read_file(std::string(ZT_SOURCE_DIR) + "/docs/examples/zentoria.env"));
    const std::string help = front_end_help();
    ASSERT_FALSE(help.empty());
    for (const auto& [name, value] : settings) EXPECT_NE(help.find("  " + name + " "), std::string::npos) << name;
    std::istringstream usage(help);
    for (std::string line; std::getline(usage, line);) {
        if (line.rfind("  ZT_", 0) != 0) continue;
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        if (name == "ZT_SHELL_PAUSE_MS" || name == "ZT_COMMAND_PAUSE_MS") continue;
        EXPECT_EQ(settings.count(name), 1u) << name << " is not in the file";
    }
    const proxy_test_support::demo_installation inst;
    ASSERT_TRUE(inst.ok());
    settings.erase("ZT_LISTEN_PORT");
    proxy p(inst, settings);
    ASSERT_GT(p.port(), 0);
    auto e = p.connect();
    script_login(*e, "bob", bob_password);
    EXPECT_TRUE(e->run_until("OC("));
    e->send("FC()");
    e->run_to_end(5000);
    EXPECT_TRUE(e->ended());
}

}  // namespace

}  // namespace service_unit_test
