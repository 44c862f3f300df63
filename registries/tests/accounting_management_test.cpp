// The accounting of tool runs: the line of a record, one append per
// record, failures that leave the record to a later call, and appends from
// several processes at once that never mix.
#include "registries/accounting_management.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "containers/predefined.hpp"
#include "registries/tests/registries_test_support.hpp"
#include "system/tests/os_test_support.hpp"

namespace accounting_management_test {

namespace {

namespace am = accounting_management;
using namespace registries_test_support;
using zt_strings::to_vstring;

std::string accounting_path(const test_installation& inst) {
    return admin_file(inst, "ZT_accounting");
}

am::accounting_data filled(std::string_view user, std::string_view tool, am::tool_status status) {
    am::accounting_data record;
    record.date = services_fichiers::date_fichier{2010, 3, 7, 9, 5, 3};
    am::put_user_name(record, to_vstring(user));
    am::put_tool_name(record, to_vstring(tool));
    am::put_exec_status(record, status);
    return record;
}

// The bytes this process has read with read(2) and its kin so far.
long long bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

TEST(Accounting, TheLineOfARecord) {
    struct row {
        const char* what;
        am::accounting_data record;
        std::string line;
    } rows[] = {
        {"a run that ended well", filled("bob", "Check model", am::tool_status::END_OK),
         "2010-MAR-07-9-5-3\tbob\tCheck model\tEND_OK\n"},
        {"a run that ended on a problem", filled("a", "b", am::tool_status::END_PB),
         "2010-MAR-07-9-5-3\ta\tb\tEND_PB\n"},
        {"no end recorded", filled("", "", am::tool_status::UNKKNOWN_END),
         "2010-MAR-07-9-5-3\t\t\tUNKKNOWN_END\n"},
        {"TAB, CR and LF in a name are blanks",
         filled("bo\tb", "Check\r\nmodel", am::tool_status::END_OK),
         "2010-MAR-07-9-5-3\tbo b\tCheck  model\tEND_OK\n"},
    };
    for (const row& c : rows) EXPECT_EQ(am::accounting_line(c.record), c.line) << c.what;
    EXPECT_EQ(am::image(am::tool_status::UNKKNOWN_END), "UNKKNOWN_END");
    EXPECT_EQ(am::to_tool_status(" end_pb "), am::tool_status::END_PB);
    EXPECT_THROW((void)am::to_tool_status("UNKNOWN_END"), predefined::CONSTRAINT_ERROR);
}

// Once per record; a default record writes nothing but is marked written;
// a record made now and never filled writes its date, three TABs and
// UNKKNOWN_END; the file is created by the first line and only appended to.
TEST(Accounting, EachRecordIsAppendedOnce) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        am::accounting_data nothing;
        check(nothing == am::empty_accounting, "the default record is the empty one");
        am::put_new_accounting_data(nothing);
        check(nothing.written, "marked written");
        check(!exists(accounting_path(inst)), "no file for it");

        services_fichiers::set_clock_for_tests(services_fichiers::clock_instant{1268006400, 0});
        am::accounting_data fresh = am::create_new_accounting_data();
        services_fichiers::set_clock_for_tests(std::nullopt);
        check(!fresh.written && fresh.exec_status == am::tool_status::UNKKNOWN_END &&
                  fresh.user_name.length == 0 && fresh.tool_name.length == 0,
              "a fresh record");
        am::put_new_accounting_data(fresh);
        am::put_new_accounting_data(fresh);
        am::accounting_data run = filled("bob", "Check model", am::tool_status::END_OK);
        am::put_new_accounting_data(run);
        check(run.written, "written");
        am::put_new_accounting_data(run);
        check(mode_of(accounting_path(inst)) == 0600, "mode 0600");
        const std::string expected = services_fichiers::date_to_string(fresh.date, false) +
                                     "\t\t\tUNKKNOWN_END\n" +
                                     "2010-MAR-07-9-5-3\tbob\tCheck model\tEND_OK\n";
        check(read_file(accounting_path(inst)) == expected,
              "the file:\n" + read_file(accounting_path(inst)));
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
}

// A file that cannot be written to (a directory, a named pipe, never
// waited on, or a symbolic link, never followed, at its name) fails the
// append and leaves the record to a later call, which writes it once.
TEST(Accounting, AFailedAppendIsLeftToALaterCall) {
    const test_installation inst;
    const std::string target = inst.root / "elsewhere";
    const child_result r = run_in_child([&] {
        enter(inst);
        const std::string path = accounting_path(inst);
        am::accounting_data run = filled("bob", "Check model", am::tool_status::END_OK);
        for (const char* what : {"a directory", "a named pipe", "a link"}) {
            const std::string w = what;
            if (w == "a directory") check(::mkdir(path.c_str(), 0700) == 0, w);
            if (w == "a named pipe") check(::mkfifo(path.c_str(), 0600) == 0, w);
            if (w == "a link") check(::symlink(target.c_str(), path.c_str()) == 0, w);
            check(raises<zt_error::error>([&] { am::put_new_accounting_data(run); }), w);
            check(!run.written, w + ": not written");
            check(::remove(path.c_str()) == 0, w + ": removed");
        }
        check(!exists(target), "nothing made through the link");
        am::put_new_accounting_data(run);
        am::put_new_accounting_data(run);
        check(read_file(path) == "2010-MAR-07-9-5-3\tbob\tCheck model\tEND_OK\n", "one line");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
}

// The processes, writer 0 to writers - 1, each appending its runs "tool
// <i><tail>" for i from 0 to each - 1.
std::vector<pid_t> start_writers(const test_installation& inst, int writers, int each, const std::string& tail) {
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; ++w) {
        const pid_t pid = ::fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork";
            break;
        }
        if (pid == 0) {
            int code = 0;
            try {
                enter(inst);
                for (int i = 0; i < each; ++i) {
                    am::accounting_data run =
                        filled("writer" + std::to_string(w), "tool " + std::to_string(i) + tail,
                               am::tool_status::END_OK);
                    am::put_new_accounting_data(run);
                }
            } catch (...) {
                code = 1;
            }
            ::_exit(code);
        }
        pids.push_back(pid);
    }
    return pids;
}

void wait_writers(const std::vector<pid_t>& pids) {
    for (const pid_t pid : pids)
        EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(pid, std::chrono::seconds(60)), 0));
}

// The lines, read in turn, are whole runs of the writers, each writer's in
// its order: how many of each.
std::vector<int> runs_in_order(std::initializer_list<const std::vector<std::string>*> parts, int writers,
                               const std::string& tail) {
    std::vector<int> next(writers, 0);
    for (const std::vector<std::string>* part : parts)
        for (const std::string& line : *part) {
            const std::string head = "2010-MAR-07-9-5-3\twriter";
            EXPECT_EQ(line.rfind(head, 0), 0u) << line;
            const int w = line.size() > head.size() ? line[head.size()] - '0' : -1;
            if (w < 0 || w >= writers) {
                ADD_FAILURE() << line;
                continue;
            }
            EXPECT_EQ(line, head + std::to_string(w) + "\ttool " + std::to_string(next[w]) + tail + "\tEND_OK");
            ++next[w];
        }
    return next;
}

// 8 processes appending 500 lines each at once: 4000 whole lines, each
// process's in its own order.
TEST(Accounting, AppendsFromSeveralSessionsNeverMix) {
    const test_installation inst;
    constexpr int writers = 8;
    constexpr int each = 500;
    const std::string tail(40, 'x');
    wait_writers(start_writers(inst, writers, each, tail));
    const std::vector<std::string> lines = lines_of(read_file(accounting_path(inst)));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(writers * each));
    EXPECT_EQ(runs_in_order({&lines}, writers, tail), std::vector<int>(writers, each));
}

// The ExecStart of the example unit that starts a new accounting file, as
// the shell gets it from systemd: its words after "/bin/sh -c", the
// specifiers' "%%" and the variables' "$$" taken back to one character,
// the installation's directory replaced.
std::string new_file_command(const std::string& root) {
    const std::string unit = read_file(std::string(ZT_SOURCE_DIR) + "/docs/examples/zentoria-accounting.service");
    const std::string key = "\nExecStart=/bin/sh -c '";
    const std::size_t at = unit.find(key);
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size();
    std::string script = unit.substr(from, unit.find("'\n", from) - from);
    for (const auto& [escaped, plain] : {std::pair<std::string, std::string>{"%%", "%"}, {"$$", "$"}})
        for (std::size_t p = script.find(escaped); p != std::string::npos; p = script.find(escaped, p + 1))
            script.replace(p, 2, plain);
    const std::string unit_root = "/srv/zentoria";
    const std::size_t r = script.find(unit_root);
    if (r == std::string::npos) return {};
    return script.replace(r, unit_root.size(), root);
}

// A new accounting file started as the example unit starts it, while 4
// processes append 4000 runs each: every run is in the former file or in
// the new one, once, each process's in its order, the former ones first,
// and the new file is made as the first was (mode 0600).
TEST(Accounting, ANewFileStartedWhileRunsGoOnLosesNoLine) {
    const test_installation inst;
    const std::string command = new_file_command(inst.root.path);
    ASSERT_NE(command.find("mv -n ZT_accounting ZT_accounting."), std::string::npos) << command;
    constexpr int writers = 4;
    constexpr int each = 4000;
    const std::vector<pid_t> pids = start_writers(inst, writers, each, "");
    // Once runs are there, while the others come.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (lines_of(read_file(accounting_path(inst))).size() < 200 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const pid_t shell = ::fork();
    if (shell == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(shell, std::chrono::seconds(30)), 0));
    wait_writers(pids);
    std::vector<std::string> former;
    for (const auto& e : std::filesystem::directory_iterator(inst.admin))
        if (e.path().filename().string().rfind("ZT_accounting.", 0) == 0) former.push_back(e.path().string());
    ASSERT_EQ(former.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(accounting_path(inst).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::vector<std::string> before = lines_of(read_file(former.front()));
    const std::vector<std::string> after = lines_of(read_file(accounting_path(inst)));
    EXPECT_GE(before.size(), 200u);
    EXPECT_FALSE(after.empty());
    EXPECT_EQ(runs_in_order({&before, &after}, writers, ""), std::vector<int>(writers, each));
}

// An append adds its line without reading the file, however long it is.
TEST(Accounting, AnAppendNeverReadsTheFile) {
    const test_installation inst;
    write_file(accounting_path(inst), std::string(8 << 20, 'x') + "\n");
    const child_result r = run_in_child([&] {
        enter(inst);
        am::accounting_data run = filled("bob", "Check model", am::tool_status::END_OK);
        const long long before = bytes_read_so_far();
        am::put_new_accounting_data(run);
        const long long read = bytes_read_so_far() - before;
        check(before >= 0 && read < 4096, "bytes read: " + std::to_string(read));
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    const std::string text = read_file(accounting_path(inst));
    EXPECT_EQ(text.size(), (8u << 20) + 1 + 41);
}

}  // namespace

}  // namespace accounting_management_test
