// Front ends of two languages on one installation, as users start them
// ("-language ENGLISH" and "-language FRENCH", the administrator's menu
// caches shared by both), each with many editors opening sessions at once,
// round after round, in mono-session and in multi-session mode: every menu
// an editor gets is in its own front end's language.  The caches are
// rebuilt and replayed by both sides at the same time, their writers
// sharing no lock; a menu is never the other front end's.  20 editors of
// each front end, 10 rounds: 400 openings a mode, about a second each.
#include <gtest/gtest.h>

#include <barrier>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace menu_languages_test {

namespace {

using namespace proxy_test_support;
using strings = std::vector<std::string>;

#ifdef ZT_SANITIZE
// Each opening costs several times as much under the sanitizers: fewer
// openings there, the race itself being the Release build's to find.
constexpr int editors_per_front_end = 10;
constexpr int rounds = 4;
#else
constexpr int editors_per_front_end = 20;
constexpr int rounds = 10;
#endif

// The services menu's name in each language.
constexpr const char* english_menu = "Bounds of the places";
constexpr const char* french_menu = "Bornes des places";

// What the openings of one editor gave.
struct openings {
    int own = 0;       // menus in the front end's language only
    int other = 0;     // menus holding the other front end's
    int no_menu = 0;   // no QQ(3) within the bound
    int replayed = 0;  // services menus that came from the cache
    std::string first_wrong;
};

// One editor of the front end: logged in once, then a session opened and
// ended each round, the rounds of all editors started together.
void one_editor(const proxy& p, bool french, bool multi, int number, std::barrier<>& together,
                openings& out) {
    auto e = p.connect();
    script_login(*e, "Administrator", admin_password);
    bool in = e->run_until("OC(", 30000);
    for (int round = 0; round < rounds; ++round) {
        together.arrive_and_wait();
        if (!in) {
            ++out.no_menu;
            continue;
        }
        const std::size_t from = e->transcript().size();
        e->send(opening((french ? "f" : "e") + std::to_string(number) + "_" + std::to_string(round)));
        if (!e->run_until("QQ(3)", 30000)) {
            ++out.no_menu;
            in = false;
            continue;
        }
        bool own = false;
        bool other = false;
        bool built = false;
        std::string menus;
        for (std::size_t i = from; i < e->transcript().size(); ++i) {
            const std::string& c = e->transcript()[i];
            // Message 320 in either language names the menu it builds.
            built = built || (c.rfind("MO(1,", 0) == 0 && c.find("OBU-Net") != std::string::npos);
            own = own || c.find(french ? french_menu : english_menu) != std::string::npos;
            other = other || c.find(french ? english_menu : french_menu) != std::string::npos;
            menus += c + "\n";
        }
        if (!built) ++out.replayed;
        if (own && !other) {
            ++out.own;
        } else {
            ++out.other;
            if (out.first_wrong.empty()) out.first_wrong = menus;
        }
        e->send("FS(1)");
        std::string c;
        // The router answers FS(); the mono-session child nothing.
        if (multi && !(e->next(c, 20000) && c == "FS()")) in = false;
    }
    e->send("FC()");
    e->run_to_end(10000);
}

class TwoLanguagesAtOnce : public ::testing::TestWithParam<const char*> {};

TEST_P(TwoLanguagesAtOnce, EveryMenuIsInItsOwnFrontEndsLanguage) {
    const demo_installation inst;
    ASSERT_TRUE(inst.ok());
    const bool multi = std::string(GetParam()) == "-multi";
    const auto front_end = [&](const char* language) {
        return std::make_unique<proxy>(
            inst, std::map<std::string, std::string>{{"ZT_SHELL_PAUSE_MS", "0"}},
            strings{"-framwrk_on_fifo", "-language", language, GetParam(), "-host_name", "localhost"});
    };
    const auto english = front_end("ENGLISH");
    const auto french = front_end("FRENCH");
    ASSERT_GT(english->port(), 0);
    ASSERT_GT(french->port(), 0);

    std::barrier together(2 * editors_per_front_end);
    std::vector<openings> results(2 * editors_per_front_end);
    std::vector<std::thread> editors;
    for (int i = 0; i < 2 * editors_per_front_end; ++i) {
        const bool in_french = i % 2 == 1;
        editors.emplace_back([&, i, in_french] {
            one_editor(in_french ? *french : *english, in_french, multi, i, together,
                       results[static_cast<std::size_t>(i)]);
        });
    }
    for (std::thread& t : editors) t.join();

    int own = 0;
    int other = 0;
    int no_menu = 0;
    int replayed = 0;
    std::string first_wrong;
    for (const openings& r : results) {
        own += r.own;
        other += r.other;
        no_menu += r.no_menu;
        replayed += r.replayed;
        if (first_wrong.empty()) first_wrong = r.first_wrong;
    }
    EXPECT_EQ(other, 0) << other << " of " << own + other
                        << " openings showed menus not of their front end's language only; "
                           "the first:\n"
                        << first_wrong;
    EXPECT_EQ(no_menu, 0);
    EXPECT_EQ(own, 2 * editors_per_front_end * rounds);
    // Both ways a menu comes were taken: some 70 of the 400 openings find
    // the cache of their own language (too few openings for a bound under
    // the sanitizers).
    if (!sanitizer_build) {
        EXPECT_GT(replayed, 0);
    }
    EXPECT_EQ(english->stop(), SIGTERM);
    EXPECT_EQ(french->stop(), SIGTERM);
    // Every copy of a menu's commands was deleted once sent.
    std::vector<std::string> names;
    (void)zt_encapsulation::ZT_encapsulation_directory_names(inst.tmp().c_str(), names);
    for (const std::string& n : names) EXPECT_EQ(n.find("_DOLV_cache."), std::string::npos) << n;
}

INSTANTIATE_TEST_SUITE_P(BothModes, TwoLanguagesAtOnce, ::testing::Values("-mono", "-multi"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param + 1);
                         });

}  // namespace

}  // namespace menu_languages_test
