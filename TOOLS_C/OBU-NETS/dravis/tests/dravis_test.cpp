// dravis run as a real process: in standard-output mode directly and
// through the environment's launch (direct style and through brevon), by
// hand, on nets and bounds files that do not hold what they should, and on
// 60,000 places.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "TOOLS_C/COMMON/zt_data/tests/run/tool_run_support.hpp"
#include "context/contexte_global.hpp"
#include "environment/interface_environnement.hpp"
#include "environment/interface_environnement_launch.hpp"
#include "environment/tests/environment_test_support.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "system/tests/os_test_support.hpp"
#include "system/zt_encapsulation.hpp"

namespace dravis_test {

namespace {

using namespace tool_run_support;
using words = std::vector<std::string>;

const std::string dravis = ZT_DRAVIS_PATH;

// A net of three places, the second one unnamed.
const std::string matrix = "3\n2\n0 0\n11 12 13\n0 0\n1 p\n0\n2 p3\n";
const std::string bounds = "bounds of the places\n----\n3\ninf\n[0,1]\n";
const std::string sets =
    "DE()\nRT(5:p : 3)\nFE()\n"
    "DE()\nRT(15:(unnamed) : inf)\nFE()\n"
    "DE()\nRT(10:p3 : [0,1])\nFE()\n";
const std::string highlighted_sets =
    "DE()\nRO(11)\nRT(5:p : 3)\nFE()\n"
    "DE()\nRO(12)\nRT(15:(unnamed) : inf)\nFE()\n"
    "DE()\nRO(13)\nRT(10:p3 : [0,1])\nFE()\n";
const std::string xa =
    "XA(11,11:ponderation,1:3)\nXA(12,11:ponderation,3:inf)\nXA(13,11:ponderation,5:[0,1])\n";
const std::string files_words = "ZT_MNGR/.bounds ZT_MNGR/.rdp_matrix /dev/stdout ZT_MNGR/.bounds_tmp_result";

words on_standard_output(std::initializer_list<std::string> own) {
    words w{"-framwrk_on_fifo", "-std_out", "-u_name", "u", "-language", "FRENCH", "-end_env_p"};
    w.insert(w.end(), own.begin(), own.end());
    return w;
}

std::string rt(const std::string& text) { return "RT(" + std::to_string(text.size()) + ":" + text + ")\n"; }

// The response of a failed run: its one line, and no empty RT after it.
std::string response(const std::string& text) {
    return "DE(12:from dravis:,1)\n" + rt(text) + "FE()\n";
}

class Dravis : public ::testing::Test {
  protected:
    void SetUp() override {
        make_workspace(dir.path());
        write_file(file("ZT_MNGR/.rdp_matrix"), matrix);
        write_file(file("ZT_MNGR/.bounds"), bounds);
    }
    [[nodiscard]] std::string file(const std::string& name) const { return dir.file(name); }
    [[nodiscard]] std::string start_tool() const {
        const tool_run v = run(dravis, {"-version"}, dir.path());
        const std::string notice = v.out.substr(v.out.find('[') + 1, v.out.find("]\n") - v.out.find('[') - 1);
        return "START_TOOL(1:C,2,1,2,6,2,3,6:dravis,3:1.0," + std::to_string(notice.size()) +
               ":" + notice + ")\n";
    }
    tool_run run_files(std::initializer_list<std::string> extra = {}) {
        words w = on_standard_output({"ZT_MNGR/.bounds", "ZT_MNGR/.rdp_matrix", "/dev/stdout",
                                      "ZT_MNGR/.bounds_tmp_result"});
        w.insert(w.end(), extra.begin(), extra.end());
        return run(dravis, w, dir.path());
    }
    os_test_support::scratch_dir dir;
};

// The golden sets on standard output between START_TOOL and END_TOOL; the
// progress lines on standard error only; "Mise_en_evidence" adds the RO
// lines and the XA commands of the temporary result file.
TEST_F(Dravis, WritesOneSetPerPlaceOnStandardOutput) {
    const std::string start = start_tool();
    tool_run r = run_files();
    EXPECT_TRUE(r.exited(0)) << r.shown();
    EXPECT_EQ(r.out, start + sets + "END_TOOL(0)\n");
    EXPECT_NE(r.err.find("nombre de places = 3\nvaleur = 11\nvaleur = 12\nvaleur = 13\nnum 11, nom p\n"
                         "num 12, nom \nnum 13, nom p3\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(file("ZT_MNGR/.bounds_tmp_result")), "");
    EXPECT_TRUE(exists(file("ZT_MNGR/ZT_exec_finished.lock")));

    // Run twice on the same files, as a session asks it at every question:
    // the temporary results hold the last run's alone.
    for (int i = 0; i < 2; ++i) {
        r = run_files({"Mise_en_evidence"});
        EXPECT_TRUE(r.exited(0)) << r.shown();
        EXPECT_EQ(r.out, start + highlighted_sets + "END_TOOL(0)\n");
        EXPECT_EQ(read_file(file("ZT_MNGR/.bounds_tmp_result")), xa) << "run " << i;
    }

    // Another fifth word designates nothing; the temporary file is still
    // opened, and holds this run's nothing.
    r = run_files({"mise_en_evidence"});
    EXPECT_TRUE(r.exited(0)) << r.shown();
    EXPECT_EQ(r.out, start + sets + "END_TOOL(0)\n");
    EXPECT_EQ(read_file(file("ZT_MNGR/.bounds_tmp_result")), "");

    // Results in files of their own, run twice: each holds one answer,
    // its mode kept; the same file named for both takes both writings.
    const words own = on_standard_output({"ZT_MNGR/.bounds", "ZT_MNGR/.rdp_matrix", "result", "tmp", "Mise_en_evidence"});
    for (int i = 0; i < 2; ++i) {
        r = run(dravis, own, dir.path());
        EXPECT_TRUE(r.exited(0)) << r.shown();
        EXPECT_EQ(r.out, start + "END_TOOL(0)\n");
        EXPECT_EQ(read_file(file("result")), highlighted_sets) << "run " << i;
        EXPECT_EQ(read_file(file("tmp")), xa) << "run " << i;
        ASSERT_EQ(::chmod(file("result").c_str(), 0640), 0);
    }
    struct stat st {};
    EXPECT_TRUE(::stat(file("result").c_str(), &st) == 0 && (st.st_mode & 07777) == 0640);
    r = run(dravis, on_standard_output({"ZT_MNGR/.bounds", "ZT_MNGR/.rdp_matrix", "both", "both", "Mise_en_evidence"}),
            dir.path());
    EXPECT_TRUE(r.exited(0)) << r.shown();
    const std::string both = read_file(file("both"));
    EXPECT_EQ(both.size(), highlighted_sets.size() + xa.size()) << both;
}

// Run by hand, the progress lines are on standard output.
TEST_F(Dravis, PrintsItsProgressWhenRunByHand) {
    const tool_run r = run(dravis, {"-s", "ZT_MNGR/.bounds", "ZT_MNGR/.rdp_matrix", "result", "tmp"}, dir.path());
    EXPECT_TRUE(r.exited(0)) << r.shown();
    EXPECT_EQ(r.out, "nombre de places = 3\nvaleur = 11\nvaleur = 12\nvaleur = 13\nnum 11, nom p\nnum 12, nom \n"
                     "num 13, nom p3\n");
    EXPECT_EQ(read_file(file("result")), sets);
}

// A 200-character name with a 100-character bound makes an RT over the
// command limit: it is written as the library's RT pieces.
TEST_F(Dravis, CutsAnRtOverTheLimitIntoPieces) {
    const std::string name(200, 'n');
    const std::string bound(100, 'b');
    write_file(file("ZT_MNGR/.rdp_matrix"), "1\n0\n0 0\n7\n200 " + name + "\n");
    write_file(file("ZT_MNGR/.bounds"), "h\nh\n" + bound + "\n");
    const tool_run r = run_files();
    EXPECT_TRUE(r.exited(0)) << r.shown();
    EXPECT_EQ(r.out, start_tool() + "DE()\n" + rt(name + " : ") + rt(bound) + "FE()\nEND_TOOL(0)\n");
}

struct failure_case {
    const char* what;
    std::string matrix;
    std::string bounds;
    std::string response;  // the text; "" for the usage
    std::string written;   // the sets written before the failure
};

// What the files do not hold is answered with the read response, END_TOOL(2)
// and status 1.
TEST_F(Dravis, RefusesFilesThatDoNotHoldWhatTheyShould) {
    const std::string m = "Could not read matrice 'ZT_MNGR/.rdp_matrix'.";
    const std::string b = "Could not read text bound 'ZT_MNGR/.bounds'.";
    const std::vector<failure_case> cases{
        {"a truncated matrix", "3\n2\n0 0\n11 12", bounds, m, ""},
        {"a matrix cut in the names", "3\n2\n0 0\n11 12 13\n0 0\n1 p\n", bounds, m, ""},
        {"more than 65535 places", "65536\n0\n0 0\n", bounds, m, ""},
        {"a negative number of places", "-1\n0\n0 0\n", bounds, m, ""},
        {"a negative number of transitions", "1\n-2\n0 0\n5\n1 a\n", bounds, m, ""},
        {"a name longer than 1023", "1\n0\n0 0\n5\n1024 a\n", bounds, m, ""},
        {"a name longer than its length", "1\n0\n0 0\n5\n2 abc\n", bounds, m, ""},
        {"a word that is no number", "1\n0\n0 0\nfive\n1 a\n", bounds, m, ""},
        {"a bound line of 300 characters", matrix, "h\nh\n" + std::string(300, '9') + "\ninf\n1\n", b, ""},
        {"a bound line of 255 characters at the second place", matrix,
         "h\nh\n3\n" + std::string(255, '9') + "\n1\n", b, "DE()\nRT(5:p : 3)\nFE()\n"},
        {"fewer bound lines than places", matrix, "h\nh\n3\n", b, "DE()\nRT(5:p : 3)\nFE()\n"},
        {"no header lines", matrix, "h\n", b, ""},
    };
    const std::string start = start_tool();
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(file("ZT_MNGR/.rdp_matrix"), c.matrix);
        write_file(file("ZT_MNGR/.bounds"), c.bounds);
        const tool_run r = run_files();
        EXPECT_TRUE(r.exited(1)) << r.shown();
        EXPECT_EQ(r.out, start + c.written + response(c.response) + "END_TOOL(2)\n");
    }
    // A bound line of 254 characters is read (its RT, over the command
    // limit, in pieces).
    write_file(file("ZT_MNGR/.rdp_matrix"), "1\n0\n0 0\n5\n1 a\n");
    write_file(file("ZT_MNGR/.bounds"), "h\nh\n" + std::string(254, '9'));
    const tool_run r = run_files();
    EXPECT_TRUE(r.exited(0)) << r.shown();
    EXPECT_EQ(r.out, start + "DE()\n" + rt("a : ") + rt(std::string(232, '9')) + rt(std::string(22, '9')) +
                         "FE()\nEND_TOOL(0)\n");
}

// The arguments: four after the marker run, three are the usage; files
// that cannot be opened, a named pipe never waited on, a link never
// followed.
TEST_F(Dravis, ChecksItsArgumentsAndFiles) {
    const std::string start = start_tool();
    tool_run r = run(dravis, on_standard_output({"ZT_MNGR/.bounds", "ZT_MNGR/.rdp_matrix", "/dev/stdout"}),
                     dir.path());
    EXPECT_TRUE(r.exited(1)) << r.shown();
    const std::string usage =
        "dravis <bounds file> <matrix file> <result file> <temporary result file> [Mise_en_evidence]";
    EXPECT_EQ(r.out, start + "DE(12:from dravis:,1)\n" + rt(usage) + "FE()\nEND_TOOL(2)\n");

    ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(file("elsewhere").c_str(), file("link").c_str()), 0);
    struct open_case {
        words files;
        std::string response;
    };
    const std::vector<open_case> cases{
        {{"missing", "ZT_MNGR/.rdp_matrix", "/dev/stdout", "tmp"}, "Could not open-read text bound 'missing'."},
        {{"ZT_MNGR/.bounds", "pipe", "/dev/stdout", "tmp"}, "Could not open-read matrice 'pipe'."},
        {{"ZT_MNGR/.bounds", "ZT_MNGR/.rdp_matrix", "pipe", "tmp"}, "Could not open-write result 'pipe'."},
        {{"ZT_MNGR/.bounds", "ZT_MNGR/.rdp_matrix", "/dev/stdout", "link"},
         "Could not open-write tmp result 'link'."},
    };
    for (const open_case& c : cases) {
        SCOPED_TRACE(c.response);
        words w = on_standard_output({});
        w.insert(w.end(), c.files.begin(), c.files.end());
        r = run(dravis, w, dir.path());
        EXPECT_TRUE(r.exited(1)) << r.shown();
        EXPECT_EQ(r.out, start + response(c.response) + "END_TOOL(2)\n");
    }
    EXPECT_FALSE(exists(file("elsewhere")));

    // A net of no place: both header lines read, nothing written.
    write_file(file("ZT_MNGR/.rdp_matrix"), "0\n0\n0 0\n");
    write_file(file("ZT_MNGR/.bounds"), "h\nh\n");
    r = run_files({"Mise_en_evidence"});
    EXPECT_TRUE(r.exited(0)) << r.shown();
    EXPECT_EQ(r.out, start + "END_TOOL(0)\n");
}

// Through the environment's launch in standard-output mode, as the demo
// installation's service runs it: the result file holds START_TOOL, the
// sets and END_TOOL once the lock is there; the progress lines are in
// "stderr_file".
TEST_F(Dravis, RunsThroughTheLaunchDirectlyAndThroughBrevon) {
    namespace ie = interface_environnement;
    environment_test_support::installation inst;
    ::mkdir(inst.file("PROGRAMS/PC_LINUX").c_str(), 0700);
    ASSERT_EQ(::symlink(ZT_BREVON_PATH, inst.file("PROGRAMS/PC_LINUX/brevon").c_str()), 0);
    const std::string work = dir.path();
    const std::string start = start_tool();
    IN_CHILD_OK(inst.root(), [&] {
        environment_test_support::start_front_end();
        gestion_utilisateurs::users u;
        u.user_id = zt_strings::to_vstring("someone");
        u.user_home_dir = zt_strings::to_vstring(inst.home());
        contexte_global::set_connected_user(u);
        contexte_global::set_env_language(types_predefinis::languages::ENGLISH);
        zt_encapsulation::ZT_encapsulation_set_system_pause_ms_for_tests(0);
        for (const bool protocol_safe : {true, false}) {
            const char* extra = protocol_safe ? "" : " Mise_en_evidence";
            SCOPED_TRACE(std::string(protocol_safe ? "direct" : "through brevon") + extra);
            ::unlink((work + "/ZT_MNGR/.bounds_tmp_result").c_str());
            ie::canal_descriptor result = ie::get_registration(ie::comm_behaviour_type::COMM_STD_OUT);
            ie::env_lancer_programme(services_fichiers::create_file_link(dravis), files_words + extra,
                                     services_fichiers::create_file_link(work), true, result, ie::no_connexion,
                                     protocol_safe, true, false, false, false);
            const std::string lock = work + "/ZT_MNGR/ZT_exec_finished.lock";
            bool seen = false;
            for (int i = 0; i < 2000 && !(seen = exists(lock)); ++i) ::usleep(5000);
            EXPECT_TRUE(seen);
            ::unlink(lock.c_str());
            const bool highlighted = extra[0] != '\0';
            EXPECT_EQ(read_file(services_fichiers::get_path(result.name)),
                      start + (highlighted ? highlighted_sets : sets) + "END_TOOL(0)\n");
            EXPECT_EQ(read_file(work + "/ZT_MNGR/.bounds_tmp_result"), highlighted ? xa : "");
            EXPECT_NE(read_file(work + "/stderr_file").find("nombre de places = 3"), std::string::npos);
            ie::release_registration(result);
        }
    });
}

// 60,000 places: one pass over each file, in well under a second.
TEST_F(Dravis, TakesLinearTimeOnSixtyThousandPlaces) {
    constexpr int places = 60000;
    std::string m = std::to_string(places) + "\n0\n0 0\n";
    std::string b = "h\nh\n";
    for (int i = 0; i < places; ++i) m += std::to_string(i + 2) + "\n";
    for (int i = 0; i < places; ++i) {
        m += "6 p" + std::to_string(100000 + i).substr(1) + "\n";
        b += std::to_string(i % 7) + "\n";
    }
    write_file(file("ZT_MNGR/.rdp_matrix"), m);
    write_file(file("ZT_MNGR/.bounds"), b);
    // The processor time dravis itself takes (what its children used, before
    // and after): a loaded machine stretches the wall clock, not this.
    const auto children_time = [] {
        rusage u{};
        ::getrusage(RUSAGE_CHILDREN, &u);
        return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    const auto begin = children_time();
    const tool_run r = run(dravis, on_standard_output({"ZT_MNGR/.bounds", "ZT_MNGR/.rdp_matrix", "result",
                                                       "tmp", "Mise_en_evidence"}),
                           dir.path());
    const auto elapsed = children_time() - begin;
    EXPECT_TRUE(r.exited(0)) << r.status << r.err.substr(0, 500);
    const std::string result = read_file(file("result"));
    EXPECT_EQ(std::count(result.begin(), result.end(), '\n'), 4 * places);
    EXPECT_NE(result.find("RO(60001)\nRT(10:p59999 : 2)\nFE()\n"), std::string::npos);
#ifdef ZT_SANITIZE
    constexpr auto bound = std::chrono::seconds(15);
#else
    constexpr auto bound = std::chrono::seconds(2);
#endif
    EXPECT_LT(elapsed, bound) << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
}

}  // namespace

}  // namespace dravis_test
