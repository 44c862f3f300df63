// The daily cleanup of the traces, docs/examples/zentoria-traces.service
// and its timer: the service's ExecStart run as written (the unit's
// directory replaced by a demo installation's) on traces aged by hand.
// The traces of the installation's directory last written more than the
// kept days ago go, compressed ones too; younger traces, and every other
// file of the installation however old (a file of a trace's name below
// the directory, a directory or a link of a trace's name), stay.  Where
// systemd's own checker is installed, both files pass it; no systemd need
// run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace trace_cleanup_test {

namespace {

using namespace proxy_test_support;
using strings = std::vector<std::string>;
namespace fs = std::filesystem;

const std::string examples = std::string(ZT_SOURCE_DIR) + "/docs/examples/";
const std::string cleanup_path = examples + "zentoria-traces.service";
const std::string timer_path = examples + "zentoria-traces.timer";
// The installation's directory the units name.
const std::string unit_directory = "/srv/zentoria";

// The values of the key in the section of a unit file, in order.
strings unit_values(const std::string& text, const std::string& section, const std::string& key) {
    strings values;
    for (const auto& [k, v] : unit_keys(text, section))
        if (k == key) values.push_back(v);
    return values;
}

std::string unit_value(const std::string& text, const std::string& section, const std::string& key) {
    const strings v = unit_values(text, section, key);
    return v.size() == 1 ? v.front() : "<" + std::to_string(v.size()) + " values>";
}

// Sets a path's times (a link's own) to days ago.
void age(const std::string& path, double days) {
    const std::time_t then = std::time(nullptr) - static_cast<std::time_t>(days * 86400);
    const timespec times[2] = {{then, 0}, {then, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Every path below the directory, links not followed.
std::set<std::string> tree(const std::string& root) {
    std::set<std::string> paths;
    for (const auto& e : fs::recursive_directory_iterator(root)) paths.insert(e.path().string());
    return paths;
}

TEST(TraceCleanup, TheUnitsAreWhatTheTimerAndTheServiceNeed) {
    const std::string cleanup = read_file(cleanup_path);
    const std::string timer = read_file(timer_path);
    EXPECT_EQ(unit_value(cleanup, "[Service]", "Type"), "oneshot");
    // The account that writes the traces removes them, never root.
    const std::string user = unit_value(cleanup, "[Service]", "User");
    EXPECT_EQ(user, unit_value(read_file(examples + "zentoria.service"), "[Service]", "User"));
    EXPECT_NE(user, "root");
    // The timer starts the service of its name, each day, catching up a
    // day the machine was off.
    EXPECT_EQ(unit_values(timer, "[Timer]", "Unit"), strings{});
    EXPECT_EQ(unit_value(timer, "[Timer]", "OnCalendar"), "daily");
    EXPECT_EQ(unit_value(timer, "[Timer]", "Persistent"), "true");
    EXPECT_EQ(unit_value(timer, "[Install]", "WantedBy"), "timers.target");
    if (::access("/usr/bin/systemd-analyze", X_OK) == 0) {
        const os_test_support::scratch_dir dir;
        write_file(dir.file("zentoria-traces.service"), cleanup);
        write_file(dir.file("zentoria-traces.timer"), timer);
        const std::string said = dir.file("verify");
        EXPECT_EQ(run_program(dir.path(),
                              {"/usr/bin/systemd-analyze", "verify", dir.file("zentoria-traces.timer"),
                               dir.file("zentoria-traces.service")},
                              {}, said, std::chrono::seconds(60)),
                  0)
            << read_file(said);
        EXPECT_EQ(read_file(said), "");
    }
}

TEST(TraceCleanup, ItsExecStartRemovesTheOldTracesAlone) {
    const proxy_test_support::demo_installation inst;
    ASSERT_TRUE(inst.ok());
    const std::string root = inst.root();
    // A real trace: the listening process's, started and stopped.
    std::string real;
    {
        proxy p(inst, {{"ZT_TRACE_CATEGORIES", "ALL"}});
        ASSERT_GT(p.port(), 0);
        real = root + "/Orvel_proxy." + std::to_string(p.pid());
        EXPECT_EQ(p.stop(), SIGTERM);
    }
    ASSERT_FALSE(read_file(real).empty()) << real;
    // Traces of every form, old and young, and what only looks like one.
    const std::string below = inst.admin() + "/Orvel_proxy.1007";
    for (const char* f : {"Orvel_proxy.1001", "Tarnhold.1002", "Orvel_proxy.1003.gz", "Tarnhold.1004.gz",
                                 "Orvel_proxy.1005", "Tarnhold.1006", "Orvel_proxy.notes"})
        write_file(root + "/" + f, "a trace line\n");
    write_file(below, "a trace line\n");
    ASSERT_EQ(read_file(below), "a trace line\n");
    ASSERT_EQ(::mkdir((root + "/Tarnhold.1008").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("nowhere", (root + "/Orvel_proxy.1009").c_str()), 0);
    // Everything of the installation older than the kept days, then the
    // traces' own ages.
    for (const std::string& p : tree(root)) age(p, 60);
    const std::vector<std::pair<std::string, double>> ages{
        {"Orvel_proxy.1001", 15.5}, {"Tarnhold.1002", 40}, {"Orvel_proxy.1003.gz", 20}, {"Tarnhold.1004.gz", 3},
        {"Orvel_proxy.1005", 13.5}, {"Tarnhold.1006", 0}};
    for (const auto& [f, days] : ages) age(root + "/" + f, days);
    age(real, 30);
    const std::set<std::string> gone{real, root + "/Orvel_proxy.1001", root + "/Tarnhold.1002",
                                     root + "/Orvel_proxy.1003.gz"};
    std::set<std::string> kept = tree(root);
    for (const std::string& g : gone) ASSERT_EQ(kept.erase(g), 1u) << g;

    // The command as the service runs it: blanks between its words, no
    // quotes, no specifiers (systemd's splitting is then the blanks').
    std::string line = unit_value(read_file(cleanup_path), "[Service]", "ExecStart");
    ASSERT_EQ(line.find_first_of("\"'%\\"), std::string::npos) << line;
    strings words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w == unit_directory ? root : w);
    ASSERT_EQ(std::count(words.begin(), words.end(), root), 1) << line;
    const std::string out = root + "/../cleanup_output";
    EXPECT_EQ(run_program("/", words, {}, out, std::chrono::seconds(20)), 0) << read_file(out);
    EXPECT_EQ(read_file(out), "");
    EXPECT_EQ(tree(root), kept);
    // A second run finds nothing more to remove.
    EXPECT_EQ(run_program("/", words, {}, out, std::chrono::seconds(20)), 0) << read_file(out);
    EXPECT_EQ(tree(root), kept);
}

}  // namespace

}  // namespace trace_cleanup_test
