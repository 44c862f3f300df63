// The session's copy of the model: fetched from the scripted editor when
// missing or of another date, page by page for a hierarchical formalism,
// left alone when current.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/dolv_parser.hpp"
#include "session/tests/session_test_support.hpp"
#include "system/zt_encapsulation.hpp"

namespace session_model_test {

namespace {

namespace usm = utilitaires_session_manager;
using namespace session_test_support;

const std::vector<std::string> flat_model{"DB()", "CN(5:place,1)", "CT(4:name,1,2:p1)",
                                          "PO(1,10,20)", "CA(3:arc,2,1,3)", "PT(2,4:name,5,6)",
                                          "FB()"};

// A page structure graph whose nodes name the pages.
std::vector<std::string> graph(const std::vector<std::string>& numbers) {
    std::vector<std::string> g{"DB()"};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::string id = std::to_string(i + 1);
        g.push_back("CN(4:page," + id + ")");
        g.push_back("CT(6:pagenb," + id + "," + t(numbers[i]) + ")");
    }
    g.push_back("FB()");
    return g;
}
std::vector<std::string> page(int n) {
    const std::string id = std::to_string(100 + n);
    return {"DB()", "CN(5:place," + id + ")", "PO(" + id + ",1,2)", "FB()"};
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    (void)zt_encapsulation::ZT_encapsulation_directory_names(dir.c_str(), names);
    std::sort(names.begin(), names.end());
    return names;
}

class ModelVersion : public ::testing::Test {
  protected:
    // One call of manage_model_version in the engine, the editor answering
    // with the rules given; the editor's transcript.
    std::vector<std::string> fetch(const session_setup& s,
                                   const std::function<void(scripted_editor::editor&)>& rules,
                                   bool expect_failure = false, std::string_view traced = {}) {
        scripted_editor::engine_on_loopback engine(inst, [&] {
            open_session(inst, s);
            contexte_global::enable_answer_mode("Services", "Check");
            if (expect_failure)
                EXPECT_ANY_THROW(usm::manage_model_version());
            else
                usm::manage_model_version();
            if (!traced.empty()) {
                EXPECT_TRUE(environment_test_support::contains(
                    environment_test_support::trace_of("Orvel_proxy"), std::string(traced)));
            }
        });
        scripted_editor::editor editor(engine.take_editor());
        rules(editor);
        editor.run_to_end(10000);
        EXPECT_TRUE(engine.finish());
        return editor.transcript();
    }
    static void flat(scripted_editor::editor& e) { e.on("DF(-2,1,3)", flat_model); }
    std::string mngr_file(const std::string& name) const { return read_file(inst.mngr() + "/" + name); }

    session_installation inst;
    const std::string fetch_notice = "TQ(8:Services,5:Check,2,4:[32])";
};

TEST_F(ModelVersion, ANewModelIsFetchedThenLeftAloneWhileItsDateHolds) {
    session_setup with_verifier;
    with_verifier.verifier = "/bin/true";
    EXPECT_EQ(fetch(with_verifier, flat),
              (std::vector<std::string>{fetch_notice, "DF(-2,1,3)"}));
    EXPECT_EQ(mngr_file(".formalism"), "OBU-Net\n");
    EXPECT_EQ(mngr_file(".model"),
              "DB()\nCN(5:place,1)\nCT(4:name,1,2:p1)\nCA(3:arc,2,1,3)\nFB()\n");
    EXPECT_EQ(mngr_file(".aestetic"), "PO(1,10,20)\nPT(2,4:name,5,6)\n");
    EXPECT_EQ(mngr_file(".model.state"), "NOT_COMPILED\n");
    EXPECT_EQ(mngr_file(".model.date"), "D1\n");

    // The same date: nothing sent, nothing written.
    write_file(inst.mngr() + "/.model", "kept\n");
    EXPECT_TRUE(fetch(with_verifier, flat).empty());
    EXPECT_EQ(mngr_file(".model"), "kept\n");

    // Another date: the session's directory goes, whole, and the model is
    // fetched again; without a verifier no state file.
    write_file(inst.session_dir() + "/junk", "x");
    session_setup other;
    other.date = "D2";
    EXPECT_EQ(fetch(other, flat), (std::vector<std::string>{fetch_notice, "DF(-2,1,3)"}));
    EXPECT_FALSE(exists(inst.session_dir() + "/junk"));
    EXPECT_FALSE(exists(inst.mngr() + "/.model.state"));
    EXPECT_EQ(mngr_file(".model.date"), "D2\n");
}

TEST_F(ModelVersion, AHierarchicalModelIsFetchedPageByPage) {
    // A stale page file of an interrupted fetch (no ".model.date").
    ::mkdir((inst.home() + "/OBU-Net").c_str(), 0700);
    ::mkdir(inst.session_dir().c_str(), 0700);
    ::mkdir(inst.mngr().c_str(), 0700);
    write_file(inst.mngr() + "/.model.5", "stale\n");
    write_file(inst.mngr() + "/.aestetic.12", "stale\n");
    session_setup s;
    s.hierarchic = true;
    const auto seen = fetch(s, [](scripted_editor::editor& e) {
        e.on("DF(-2,0,1)", graph({"1", "2", "3"}));
        for (int n = 1; n <= 3; ++n) e.on("DF(-2," + std::to_string(n) + ",3)", page(n));
    });
    EXPECT_EQ(seen, (std::vector<std::string>{fetch_notice, "DF(-2,0,1)", "DF(-2,1,3)",
                                              "DF(-2,2,3)", "DF(-2,3,3)"}));
    EXPECT_EQ(names_in(inst.mngr()),
              (std::vector<std::string>{".aestetic.1", ".aestetic.2", ".aestetic.3", ".formalism",
                                        ".model.0", ".model.1", ".model.2", ".model.3",
                                        ".model.date"}));
    EXPECT_EQ(mngr_file(".model.2"), "CN(5:place,102)\n");
    EXPECT_EQ(mngr_file(".aestetic.3"), "PO(103,1,2)\n");
    EXPECT_EQ(mngr_file(".model.0").substr(0, 18), "DB()\nCN(4:page,1)\n");
}

// A "pagenb" that is no decimal from 1 (0 would overwrite ".model.0"), or
// a node without one: the graph is not correct; nothing more is asked and
// ".model.date" is not written.
TEST_F(ModelVersion, AnIncorrectPageGraphStopsTheFetch) {
    session_setup s;
    s.hierarchic = true;
    for (const auto& numbers : std::vector<std::vector<std::string>>{{"0"}, {"x1"}, {"-3"}, {""}}) {
        const auto seen = fetch(
            s, [&](scripted_editor::editor& e) { e.on("DF(-2,0,1)", graph(numbers)); }, true);
        EXPECT_EQ(seen, (std::vector<std::string>{fetch_notice, "DF(-2,0,1)"})) << numbers[0];
        EXPECT_FALSE(exists(inst.mngr() + "/.model.date"));
        EXPECT_EQ(mngr_file(".model.0").substr(0, 4), "DB()");
    }
}

// A command that has no place in a model: the parser refuses the sequence,
// and the store is left without ".model.date", so the next call fetches
// again.
TEST_F(ModelVersion, AForeignCommandLeavesNoDate) {
    const auto seen = fetch(
        {}, [](scripted_editor::editor& e) { e.on("DF(-2,1,3)", {"DB()", "SI(1)", "FB()"}); },
        true, "MANAGE_MODEL_VERSION : DOLV instruction SI(1) should not take place here");
    EXPECT_EQ(seen.front(), fetch_notice);
    EXPECT_FALSE(exists(inst.mngr() + "/.model.date"));
}

// With an empty session name the session directory would be the
// formalism's, holding every session: another date deletes nothing and
// fails.
TEST_F(ModelVersion, AnEmptySessionNameDeletesNothing) {
    ::mkdir((inst.home() + "/OBU-Net").c_str(), 0700);
    ::mkdir((inst.home() + "/OBU-Net/ZT_MNGR").c_str(), 0700);
    write_file(inst.home() + "/OBU-Net/ZT_MNGR/.model.date", "OLD\n");
    ::mkdir(inst.session_dir("Other").c_str(), 0700);
    write_file(inst.session_dir("Other") + "/keep", "x");
    session_setup s;
    s.session = "";
    const auto seen = fetch(s, flat, true);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(exists(inst.session_dir("Other") + "/keep"));
    EXPECT_EQ(read_file(inst.home() + "/OBU-Net/ZT_MNGR/.model.date"), "OLD\n");
}

}  // namespace

}  // namespace session_model_test
