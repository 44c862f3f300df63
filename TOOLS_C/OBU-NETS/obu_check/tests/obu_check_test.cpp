// The bounds of a net's places computed from a stored model, on nets of
// each kind the reading covers and on those it does not; then the
// verifier run as a process in a model workspace, its two files read by
// dravis as the demo's menu entries run it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TOOLS_C/COMMON/zt_data/tests/run/tool_run_support.hpp"
#include "net_bounds.hpp"
#include "system/tests/os_test_support.hpp"

namespace obu_check_test {

namespace {

using namespace tool_run_support;
using strings = std::vector<std::string>;

std::string node(const std::string& type, int id) {
    return "CN(" + std::to_string(type.size()) + ":" + type + "," + std::to_string(id) + ")\n";
}
std::string text(const std::string& name, int id, const std::string& value) {
    return "CT(" + std::to_string(name.size()) + ":" + name + "," + std::to_string(id) + "," +
           std::to_string(value.size()) + ":" + value + ")\n";
}
std::string arc(int id, int from, int to) {
    return "CA(3:arc," + std::to_string(id) + "," + std::to_string(from) + "," + std::to_string(to) + ")\n";
}
std::string place(int id, const std::string& name, int marking = -1) {
    return node("place", id) + (name.empty() ? "" : text("name", id, name)) +
           (marking < 0 ? "" : text("marking", id, std::to_string(marking)));
}

struct net_case {
    const char* what;
    std::string model;
    strings bounds;
    std::string not_computed;  // empty: computed
};

// A cycle p1 -> t -> p2 -> u -> p1 keeps its tokens; a transition that
// gives more than it takes pumps; weights, markings and the "immediate
// transition" type are read; what the reading cannot cover makes every
// bound unknown.
const net_case cases[] = {
    {"places alone keep their markings", "DB()\n" + place(1, "p1") + place(2, "p2", 4) + "FB()\n",
     {"0", "4"}, ""},
    {"a cycle keeps its tokens",
     place(1, "p1", 2) + place(2, "p2") + node("transition", 3) + node("immediate transition", 4) +
         arc(5, 1, 3) + arc(6, 3, 2) + arc(7, 2, 4) + arc(8, 4, 1),
     {"2", "2"}, ""},
    {"a transition that gives more than it takes pumps",
     place(1, "p", 1) + place(2, "q") + node("transition", 3) + arc(4, 1, 3) + arc(5, 3, 1) +
         arc(6, 3, 2),
     {"1", "inf"}, ""},
    {"valuations weigh the arcs",
     place(1, "a", 5) + place(2, "b") + node("transition", 3) + arc(4, 1, 3) + text("valuation", 4, "2") +
         arc(5, 3, 2) + text("valuation", 5, "3"),
     {"5", "6"}, ""},
    {"a transition with no input pumps what it gives",
     place(1, "out") + node("transition", 2) + arc(3, 2, 1), {"inf"}, ""},
    {"a valuation that is an expression",
     place(1, "a", 1) + node("transition", 2) + arc(3, 1, 2) + text("valuation", 3, "<x>"),
     {"unknown"}, "an arc's valuation is not a whole number from 1"},
    {"a marking that is not a number", place(1, "a") + text("marking", 1, "two"), {"unknown"},
     "a marking is not a whole number"},
    {"an arc between two places", place(1, "a") + place(2, "b") + arc(3, 1, 2),
     {"unknown", "unknown"}, "an arc does not join a place and a transition"},
    {"an arc to a node that is not there", place(1, "a") + arc(3, 1, 9), {"unknown"},
     "an arc joins a node that is not in the net"},
};

TEST(NetBounds, BoundsOfNetsOfEachKind) {
    for (const net_case& c : cases) {
        net_bounds::net n;
        EXPECT_EQ(net_bounds::bounds_of(c.model, n), c.bounds) << c.what;
        EXPECT_EQ(n.not_computed, c.not_computed) << c.what;
    }
}

// A net whose markings outgrow the work allowed: every bound unknown
// rather than a guess, and quickly.
TEST(NetBounds, ANetTooLargeToExploreHasUnknownBounds) {
    // Twenty places, each moving its token to the next one or back: 2^20
    // markings at least, more than the work allows.
    std::string model;
    for (int i = 0; i < 20; ++i) model += place(2 + i, "p" + std::to_string(i), 1) + place(100 + i, "q" + std::to_string(i));
    for (int i = 0; i < 20; ++i) {
        model += node("transition", 200 + i) + arc(400 + i, 2 + i, 200 + i) + arc(500 + i, 200 + i, 100 + i);
        model += node("transition", 300 + i) + arc(600 + i, 100 + i, 300 + i) + arc(700 + i, 300 + i, 2 + i);
    }
    net_bounds::net n;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(net_bounds::bounds_of(model, n), strings(40, "unknown"));
    EXPECT_EQ(n.not_computed, "the net has too many markings to explore");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// The matrix as dravis reads it: ids in the model's order, names made one
// word; the bounds' header says why they are unknown.
TEST(NetBounds, TheFilesDravisReads) {
    net_bounds::net n;
    const std::string model = place(7, "in queue") + place(3, "") + node("transition", 9) + arc(10, 7, 9) +
                              arc(11, 9, 3) + text("marking", 7, "1");
    const strings bounds = net_bounds::bounds_of(model, n);
    EXPECT_EQ(net_bounds::matrix_text(n), "2\n1\n0 0\n7 3\n9\n8 in_queue\n0\n");
    EXPECT_EQ(net_bounds::bounds_text(n, bounds),
              "Bounds of the places of the net\n-------------------------------\n1\n1\n");
    const std::string long_name(2000, 'x');
    (void)net_bounds::bounds_of(place(2, long_name) + place(3, "a") + arc(4, 2, 3), n);
    EXPECT_EQ(net_bounds::matrix_text(n), "2\n0\n0 0\n2 3\n\n1023 " + long_name.substr(0, 1023) + "\n1 a\n");
    const std::string head =
        "Bounds of the places of the net (not computed: an arc does not join a place and a transition)";
    EXPECT_EQ(net_bounds::bounds_text(n, {"unknown", "unknown"}),
              head + "\n" + std::string(head.size(), '-') + "\nunknown\nunknown\n");
}

// The verifier in a model workspace, on its standard output as the
// session starts it.
class Verifier : public ::testing::Test {
  protected:
    void SetUp() override { make_workspace(dir.path()); }
    tool_run verify() const {
        return run(ZT_OBU_CHECK_PATH,
                   {"-framwrk_on_fifo", "-std_out", "-u_name", "u", "-language", "ENGLISH", "-end_env_p", "verify"},
                   dir.path());
    }
    [[nodiscard]] std::string file(const std::string& name) const { return dir.file(name); }
    os_test_support::scratch_dir dir;
};

// A correct net: the answer counts its places (its transitions apart), the
// two files are written with mode 0600 whatever the creation mask, and
// dravis run on them as the highlighting entry runs it designates the
// model's own places by their ids.
TEST_F(Verifier, WritesTheFilesThatDravisReads) {
    write_file(file("ZT_MNGR/.model"), "DB()\n" + place(1, "p1", 1) + place(2, "p2") + node("transition", 3) +
                                           arc(4, 1, 3) + arc(5, 3, 2) + "FB()\n");
    const mode_t mask = ::umask(0);
    const tool_run r = verify();
    ::umask(mask);
    ASSERT_TRUE(r.exited(0)) << r.shown();
    EXPECT_NE(r.out.find("RT(31:The net is correct: 2 place(s).)\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(file("ZT_MNGR/.rdp_matrix")), "2\n1\n0 0\n1 2\n3\n2 p1\n2 p2\n");
    EXPECT_EQ(read_file(file("ZT_MNGR/.bounds")),
              "Bounds of the places of the net\n-------------------------------\n1\n1\n");
    for (const char* name : {"ZT_MNGR/.rdp_matrix", "ZT_MNGR/.bounds"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(file(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
        EXPECT_FALSE(exists(file(std::string(name) + ".tmp"))) << name;
    }
    const tool_run d = run(ZT_DRAVIS_PATH,
                           {"-framwrk_on_fifo", "-std_out", "-u_name", "u", "-language", "ENGLISH", "-end_env_p",
                            "ZT_MNGR/.bounds", "ZT_MNGR/.rdp_matrix", "/dev/stdout", "ZT_MNGR/.bounds_tmp_result",
                            "Mise_en_evidence"},
                           dir.path());
    ASSERT_TRUE(d.exited(0)) << d.shown();
    EXPECT_NE(d.out.find("\nDE()\nRO(1)\nRT(6:p1 : 1)\nFE()\nDE()\nRO(2)\nRT(6:p2 : 1)\nFE()\nEND_TOOL(0)\n"),
              std::string::npos)
        << d.out;
    EXPECT_EQ(read_file(file("ZT_MNGR/.bounds_tmp_result")),
              "XA(1,11:ponderation,1:1)\nXA(2,11:ponderation,1:1)\n");
}

// A net without place is refused and writes nothing; what stands at the
// temporary name (a link to a file elsewhere) is never written through,
// the run ends with a problem and the files are left as they were.
TEST_F(Verifier, WritesNothingForANetWithoutPlaceNorThroughALink) {
    write_file(file("ZT_MNGR/.model"), "DB()\n" + node("transition", 3) + "FB()\n");
    tool_run r = verify();
    EXPECT_TRUE(r.exited(1)) << r.shown();
    EXPECT_NE(r.out.find("The net has no place: it is not correct."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("END_TOOL(2)"), std::string::npos) << r.out;
    EXPECT_FALSE(exists(file("ZT_MNGR/.rdp_matrix")));
    EXPECT_FALSE(exists(file("ZT_MNGR/.bounds")));

    write_file(file("ZT_MNGR/.model"), place(1, "p1"));
    write_file(file("elsewhere"), "kept\n");
    ASSERT_EQ(::symlink(file("elsewhere").c_str(), file("ZT_MNGR/.rdp_matrix.tmp").c_str()), 0);
    r = verify();
    EXPECT_TRUE(r.exited(1)) << r.shown();
    EXPECT_NE(r.out.find("The bounds of the net cannot be written into ZT_MNGR/.rdp_matrix"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("END_TOOL(2)"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(file("elsewhere")), "kept\n");
    EXPECT_FALSE(exists(file("ZT_MNGR/.rdp_matrix")));

    // A dead writer's temporary file is taken over by the next run.
    ASSERT_EQ(::unlink(file("ZT_MNGR/.rdp_matrix.tmp").c_str()), 0);
    write_file(file("ZT_MNGR/.bounds.tmp"), "half written");
    r = verify();
    EXPECT_TRUE(r.exited(0)) << r.shown();
    EXPECT_EQ(read_file(file("ZT_MNGR/.bounds")),
              "Bounds of the places of the net\n-------------------------------\n0\n");
    EXPECT_FALSE(exists(file("ZT_MNGR/.bounds.tmp")));
}

// Each answer of the verifier and of the echo is a result holding its one
// line: DE, one RT, FE, and no empty RT after the text.
TEST_F(Verifier, EachAnswerIsOneResultOfItsOneLine) {
    const std::string from = "DE(15:from obu_check:,1)\n";
    struct answer_case {
        const char* what;
        std::string model;      // ZT_MNGR/.model
        std::string designated;  // supp_info (empty: none)
        const char* service;
        std::string answer;      // standard output after START_TOOL
    };
    const answer_case cases[] = {
        {"a correct net", place(1, "p1"), "", "verify",
         from + "RT(31:The net is correct: 1 place(s).)\nFE()\nEND_TOOL(0)\n"},
        {"a net without place", node("transition", 3), "", "verify",
         from + "RT(40:The net has no place: it is not correct.)\nFE()\nEND_TOOL(2)\n"},
        {"two designated texts", place(1, "p1"), "first\nsecond\n", "echo",
         from + "RT(5:first)\nFE()\n" + from + "RT(6:second)\nFE()\nEND_TOOL(0)\n"},
        {"no designated text", place(1, "p1"), "", "echo",
         from + "RT(23:No text was designated.)\nFE()\nEND_TOOL(0)\n"},
    };
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(file("ZT_MNGR/.model"), "DB()\n" + c.model + "FB()\n");
        ::unlink(file("supp_info").c_str());
        if (!c.designated.empty()) write_file(file("supp_info"), c.designated);
        const tool_run r = run(ZT_OBU_CHECK_PATH,
                               {"-framwrk_on_fifo", "-std_out", "-u_name", "u", "-language", "ENGLISH",
                                "-end_env_p", c.service},
                               dir.path());
        const std::size_t started = r.out.find('\n');
        ASSERT_EQ(r.out.rfind("START_TOOL(", 0), 0u) << r.out;
        EXPECT_EQ(r.out.substr(started + 1), c.answer);
    }
}

}  // namespace

}  // namespace obu_check_test
