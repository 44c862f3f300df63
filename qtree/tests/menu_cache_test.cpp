// The menu cache: where its files lie, a menu cached and replayed (by the
// front end itself, or handed to the router by a session server), the
// caches that are not used and what the editor then receives, the service
// tags of a replayed menu, a cache rewritten while another session reads
// it, and writers killed while they save a cache.
#include "qtree/menu_cache.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "context/contexte_global.hpp"
#include "qtree/tests/menu_cache_support.hpp"
#include "registries/tests/bad_installation_files.hpp"
#include "system/interface_os.hpp"
#include "system/tests/os_test_support.hpp"
#include "system/utilitaires_traces.hpp"

namespace menu_cache_test {

namespace {

using namespace menu_cache_support;
using arch = donnees_environnement::zt_available_architectures;
using environment_test_support::contains;
using environment_test_support::trace_of;
using menu_cache::type_cache;

std::string joined(const std::vector<std::string>& frames) {
    return std::accumulate(frames.begin(), frames.end(), std::string());
}

int mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

class MenuCache : public ::testing::Test {
  protected:
    menu_installation mi;
    [[nodiscard]] std::string menu() const { return mi.cache_file("alice", "OBU-Net_menu_cache"); }
    [[nodiscard]] std::string dolv() const { return mi.cache_file("alice", "OBU-Net_DOLV_cache"); }
    [[nodiscard]] std::string sources() const { return menu() + ".sources"; }

    // The menu read and cached by one front end; answers the frames it sent
    // (the menu's commands) and writes the tree's text to "tree.txt".
    std::vector<std::string> cache_the_menu() {
        const peer_result r = mi.front_end([&] {
            const gaq::question_tree tree = mi.build_and_cache();
            write_file(mi.inst.file("tree.txt"), qtree_reader_support::tree_text(tree));
        });
        EXPECT_TRUE(r.child_ok);
        return r.frames;
    }
    // The sources list's first line made the mark of that tree text (its
    // length and its 64-bit FNV-1a digest), as a save of it writes it.
    void mark_for(const std::string& tree) const {
        std::uint64_t hash = 14695981039346656037ULL;
        for (const char c : tree) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
        const std::string list = read_file(sources());
        write_file(sources(), "tree " + std::to_string(tree.size()) + " " + digits +
                                  list.substr(list.find('\n')));
    }
    // A front end that tries the cache and finds it unusable; answers what
    // the editor received.  With every_line, the menu's own traces too.
    std::vector<std::string> misfit(bool every_line = false) {
        const peer_result r = mi.front_end([&] {
            if (every_line)
                utilitaires_traces::enable_trace(
                    utilitaires_traces::categorie_de_traces::U_GEST_ARBRE_QUESTION);
            gaq::question_tree tree;
            EXPECT_THROW(menu_cache::load_from_cache("OBU-Net", tree, false),
                         menu_cache::NO_CACHE_FOR_THIS_MENU);
            EXPECT_TRUE(gaq::is_question_tree_empty(tree)) << "no tree given";
            write_file(mi.inst.file("trace.txt"), trace_of("Orvel_proxy"));
        });
        EXPECT_TRUE(r.child_ok);
        return r.frames;
    }
};

// The files' names and places: "Admin_..." for the administration menu
// (message 58) whatever the language, K"_..." for any other key; the
// running architecture when none is named; directories the user's alone.
TEST_F(MenuCache, TheFilesOfAMenuAndWhereTheyLie) {
    const peer_result r = mi.front_end([&] {
        const auto path = [](std::string_view key, type_cache kind, std::string_view user, arch a) {
            return services_fichiers::get_path(
                menu_cache::compute_cache_file_link(key, kind, user, a));
        };
        EXPECT_EQ(path("Administration", type_cache::MENU, "", arch::NO_ARCHITECTURE_RELATED),
                  mi.cache_file("alice", "Admin_menu_cache"));
        EXPECT_EQ(path("Administration", type_cache::DOLV, "bob", arch::MAC_DARWIN),
                  mi.cache_file("bob", "Admin_DOLV_cache", "MAC_DARWIN"));
        EXPECT_EQ(path("administration", type_cache::MENU, "", arch::SUN_SUNOS),
                  mi.cache_file("alice", "administration_menu_cache", "SUN_SUNOS"));
        EXPECT_EQ(path("OBU-Net", type_cache::DOLV, "", arch::PC_LINUX), dolv());
        EXPECT_THROW((void)path("OBU-Net", type_cache::MENU, "ghost", arch::PC_LINUX),
                     gestion_utilisateurs::USER_NOT_REGISTERED);
        // A key that is not one path component: erases delete what paths name.
        for (const std::string& key :
             std::vector<std::string>{".", "..", "a/b", "../../etc/x", std::string("a\0b", 3)})
            EXPECT_THROW((void)path(key, type_cache::MENU, "", arch::PC_LINUX),
                         services_fichiers::PANIQUE_NOM_DE_FICHIERS)
                << key;
        EXPECT_TRUE(contains(trace_of("Orvel_proxy"),
                             "COMPUTE_CACHE_FILE_LINK : Panic, the menu key \"a/b\" cannot name a "
                             "directory!\n"));
    });
    EXPECT_TRUE(r.child_ok);
    for (const std::string& d :
         {mi.home("alice") + "/GUS_ZENTORIA", mi.home("alice") + "/GUS_ZENTORIA/Zentoria",
          mi.cache_dir("alice"), mi.cache_dir("bob", "MAC_DARWIN")})
        EXPECT_EQ(mode_of(d), 0700) << d;
}

// No cache: exactly one frame, MO(1) with message 320 for the key and the
// system's name, and the traces of the misfit; the session builds the menu.
TEST_F(MenuCache, NoCacheToldToTheEditorOnce) {
    const peer_result r = mi.front_end([&] {
        utilitaires_traces::enable_trace(
            utilitaires_traces::categorie_de_traces::U_GEST_ARBRE_QUESTION);
        gaq::question_tree tree;
        EXPECT_THROW(menu_cache::load_from_cache("OBU-Net", tree, false),
                     menu_cache::NO_CACHE_FOR_THIS_MENU);
        const std::string trace = trace_of("Orvel_proxy");
        EXPECT_TRUE(contains(trace, "--> LOAD_FROM_CACHE (OBU-Net, THE_MENU_DESC, FALSE)\n"));
        EXPECT_TRUE(contains(trace, "<-- LOAD_FROM_CACHE (misfit)\n"));
    });
    EXPECT_TRUE(r.child_ok);
    EXPECT_EQ(r.frames, std::vector<std::string>{no_cache_frame("OBU-Net")});
}

// A cached menu: the menu cache (mode 0600) and its sources list (the root
// reference file and every file it named), the command cache as sent;
// a later session receives the command cache's commands exactly as they
// were sent, the file kept, and the same tree.
TEST_F(MenuCache, ACachedMenuIsReplayedAsItWasSent) {
    const std::vector<std::string> sent = cache_the_menu();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], read_file(dolv()) + "\n");
    EXPECT_TRUE(contains(sent[0], "AQ("));
    // The list's first line marks the tree it was written for.
    const std::string list = read_file(sources());
    mark_for(read_file(menu()));
    EXPECT_EQ(read_file(sources()), list);
    // Its second line names the languages the menu was built in.
    const std::string rest = list.substr(list.find('\n') + 1);
    EXPECT_EQ(rest.rfind("languages ", 0), 0u) << rest;
    EXPECT_EQ(rest.substr(rest.find('\n') + 1),
              mi.root_ref + "\n" + mi.analysis + "\n" + mi.tool_menu + "\n" + mi.draw + "\n");
    for (const std::string& f : {menu(), dolv(), sources()}) EXPECT_EQ(mode_of(f), 0600) << f;

    const peer_result r = mi.front_end([&] {
        gaq::question_tree tree;
        menu_cache::load_from_cache("OBU-Net", tree, false);
        EXPECT_EQ(qtree_reader_support::tree_text(tree), read_file(mi.inst.file("tree.txt")));
        EXPECT_EQ(qtree_reader_support::tags_text(tree), "CHECK:0,0,1\nDRAW:0,0,1\nRUN:0,0,1\n");
    });
    EXPECT_TRUE(r.child_ok);
    EXPECT_EQ(r.frames, sent);
    EXPECT_TRUE(environment_test_support::exists(dolv())) << "the command cache is kept";
}

// The file a SEND_DOLV_FILE(path, flag) names, and its flag.
std::pair<std::string, std::string> named_file(const std::string& frame) {
    const std::size_t colon = frame.find(':');
    if (frame.rfind("SEND_DOLV_FILE(", 0) != 0 || colon == std::string::npos) return {};
    const std::size_t length = std::stoul(frame.substr(15, colon - 15));
    return {frame.substr(colon + 1, length), frame.substr(colon + 1 + length)};
}

// In a session server: exactly one SEND_DOLV_FILE(path, 1) to the router,
// naming a file of the server's own in the temporary-data directory that
// holds the commands it read; the command cache kept.
TEST_F(MenuCache, ASessionServerHandsItsRouterTheCommandsItRead) {
    (void)cache_the_menu();
    const peer_result r = mi.session_server([&] {
        gaq::question_tree tree;
        menu_cache::load_from_cache("OBU-Net", tree, true);
        EXPECT_EQ(qtree_reader_support::tree_text(tree), read_file(mi.inst.file("tree.txt")));
    });
    EXPECT_TRUE(r.child_ok);
    ASSERT_EQ(r.frames.size(), 1u);
    const auto [path, flag] = named_file(r.frames[0]);
    EXPECT_EQ(flag, ",1)") << r.frames[0];
    EXPECT_EQ(path.rfind(mi.inst.tmp() + "/OBU-Net_DOLV_cache.", 0), 0u) << r.frames[0];
    EXPECT_EQ(read_file(path), read_file(dolv()));
    EXPECT_EQ(mode_of(path), 0600);
    EXPECT_TRUE(environment_test_support::exists(dolv()));
}

// The command cache goes out through the sender that the session engine's
// library installs at start-up, in a front end as in a session server:
// with none installed a usable cache is refused clearly before its tree is
// read, nothing sent, rather than taken for a cache to build again.
TEST_F(MenuCache, ACacheIsReplayedThroughTheInstalledSenderOnly) {
    (void)cache_the_menu();
    for (const bool session_server : {false, true}) {
        const auto body = [&] {
            menu_cache::set_replay_sender(nullptr);
            gaq::question_tree tree;
            EXPECT_THROW(menu_cache::load_from_cache("OBU-Net", tree, session_server),
                         menu_cache::REPLAY_SENDER_NOT_INSTALLED);
            EXPECT_TRUE(gaq::is_question_tree_empty(tree));
            EXPECT_TRUE(contains(trace_of(session_server ? "Tarnhold" : "Orvel_proxy"),
                                 "LOAD_FROM_CACHE : Panique, no replay sender is installed\n"));
        };
        const peer_result r = session_server ? mi.session_server(body) : mi.front_end(body);
        EXPECT_TRUE(r.child_ok) << session_server;
        EXPECT_TRUE(r.frames.empty()) << session_server;
    }
}

// Caches that are not used.  Unusable: nothing reaches the editor (the
// tree is read before anything is replayed); out of date with what it was
// made from: only message 320, as when there is none.
TEST_F(MenuCache, CachesThatAreNotUsed) {
    const bool root = ::geteuid() == 0;
    struct row {
        const char* what;
        std::function<void()> spoil;
        bool told;               // message 320 sent
        const char* trace_part;  // in the front end's trace
    } rows[] = {
        {"no command cache", [&] { ::unlink(dolv().c_str()); }, false,
         "LOAD_FROM_CACHE: Warning, cache coherence problem on OBU-Net"},
        {"a bad sixth line",
         [&] {
             std::string text = read_file(menu());
             text.replace(text.find("CONDITION"), 9, "CONDITIOM");
             write_file(menu(), text);
             mark_for(text);
         },
         false, "GEST_ARBRE_QUESTION : misformed cache file CONDITION"},
        {"a command cache of another tree",
         [&] {
             std::string commands = read_file(dolv());
             commands.insert(commands.find("FQ()"), "AQ(5:Tools,7:Phantom,1,,,2,2,,1)\n");
             write_file(dolv(), commands);
         },
         true, "the command cache does not hold the commands of the menu cache"},
        {"an empty command cache", [&] { write_file(dolv(), ""); }, true,
         "LOAD_FROM_CACHE: Warning, cache coherence problem on OBU-Net: "},
        {"a group-writable directory", [&] { ::chmod(mi.cache_dir("alice").c_str(), 0770); }, false,
         "LOAD_FROM_CACHE: Warning, unsafe cache "},
        {"a world-writable cache file", [&] { ::chmod(menu().c_str(), 0602); }, false,
         "may be written by others"},
        {"a symbolic link for the command cache",
         [&] {
             const std::string copy = mi.inst.file("copy");
             std::rename(dolv().c_str(), copy.c_str());
             (void)!::symlink(copy.c_str(), dolv().c_str());
         },
         false, "is a symbolic link"},
        {"a directory that is a symbolic link",
         [&] {
             const std::string moved = mi.home("alice") + "/elsewhere";
             const std::string zentoria = mi.home("alice") + "/GUS_ZENTORIA/Zentoria";
             std::rename(zentoria.c_str(), moved.c_str());
             (void)!::symlink(moved.c_str(), zentoria.c_str());
         },
         false, "is a symbolic link"},
        {"the groups file changed at the cache's instant",
         [&] { touch_as(mi.admin_file("ZT_groups"), menu()); }, true, ""},
        {"the users file changed later", [&] { touch_as(mi.admin_file("ZT_users"), menu(), 1); },
         true, ""},
        {"a sub-menu's description file changed", [&] { touch_as(mi.draw, menu(), 1); }, true, ""},
        {"a description file gone", [&] { ::unlink(mi.tool_menu.c_str()); }, true, ""},
        {"no sources list", [&] { ::unlink(sources().c_str()); }, true, ""},
    };
    for (const row& c : rows) {
        (void)cache_the_menu();
        c.spoil();
        const std::vector<std::string> frames = misfit();
        if (c.told)
            EXPECT_EQ(frames, std::vector<std::string>{no_cache_frame("OBU-Net")}) << c.what;
        else
            EXPECT_TRUE(frames.empty()) << c.what << ": " << joined(frames);
        EXPECT_TRUE(contains(read_file(mi.inst.file("trace.txt")), c.trace_part)) << c.what;
        // The next row starts from a fresh cache.
        ASSERT_EQ(::system(("rm -rf '" + mi.home("alice") + "/GUS_ZENTORIA' '" + mi.home("alice") +
                            "/elsewhere'")
                               .c_str()),
                  0);
        write_file(mi.tool_menu,
                   "reference_file ('Tool menu')\nbegin\n   service ('" + mi.draw + "')\nend\n");
        for (const std::string& f :
             {mi.tool_menu, mi.draw, mi.admin_file("ZT_groups"), mi.admin_file("ZT_users")})
            age(f);
    }
    if (root) {
        // Root can give the cache away: a file of another user is not used.
        (void)cache_the_menu();
        ASSERT_EQ(::chown(menu().c_str(), 12345, 12345), 0);
        EXPECT_TRUE(misfit().empty());
        EXPECT_TRUE(
            contains(read_file(mi.inst.file("trace.txt")), "does not belong to the server's user"));
    }
}

// Each bad thing at the name of each file of the cache: the cache is not
// used, and the refusal is traced naming the file.  What cannot be a cache
// (a named pipe, a directory, a link, a file larger than any cache) is
// looked at, never opened nor read, and nothing reaches the editor; a text
// changed (CR-LF line ends, a byte-order mark) is a cache out of date,
// message 320.  Either way the session builds the menu again, and the load
// writes nothing over what is there.
TEST_F(MenuCache, EachBadThingAtACacheFileIsNotUsedNamingIt) {
    using bad_installation_files::kind_at;
    const std::string larger = "is larger than " +
                               std::to_string(donnees_environnement::max_menu_cache_file_bytes) +
                               " bytes (3221225472 bytes), more than any menu cache holds";
    for (const std::string& file : {menu(), dolv(), sources()}) {
        for (const bad_installation_files::bad_thing& b : bad_installation_files::bad_things) {
            const std::string thing = b.name;
            (void)cache_the_menu();
            const std::string good = read_file(file);
            ASSERT_EQ(::unlink(file.c_str()), 0);
            b.make(file, good);
            const std::string before = kind_at(file);
            const bool changed_text = thing == "CR-LF" || thing == "BOM";
            std::string line = "LOAD_FROM_CACHE: Warning, unsafe cache " + file + ": ";
            if (thing == "fifo" || thing == "directory")
                line += "is not a regular file";
            else if (thing == "3 GB sparse file")
                line += larger;
            else if (!changed_text)
                line += "is a symbolic link";
            else if (file == dolv())
                line = "the command cache does not hold the commands of the menu cache";
            else
                line = sources() + " was not written for this tree";
            const std::vector<std::string> frames = misfit(true);
            if (changed_text)
                EXPECT_EQ(frames, std::vector<std::string>{no_cache_frame("OBU-Net")})
                    << file << ", " << thing;
            else
                EXPECT_TRUE(frames.empty()) << file << ", " << thing << ": " << joined(frames);
            const std::string trace = read_file(mi.inst.file("trace.txt"));
            EXPECT_TRUE(contains(trace, line)) << file << ", " << thing << "\n" << trace;
            EXPECT_FALSE(contains(trace, "bad_alloc")) << file << ", " << thing;
            EXPECT_EQ(kind_at(file), before) << file << ", " << thing;
            ASSERT_EQ(::system(("rm -rf '" + mi.home("alice") + "/GUS_ZENTORIA'").c_str()), 0);
        }
    }
}

// The languages set as the front end's "-language" sets them (interface
// and environment alike).
void speak(types_predefinis::languages l) {
    contexte_global::set_ui_language(l);
    contexte_global::set_env_language(l);
}

// A menu cached by a front end of one language is rebuilt by a front end
// of another, never replayed in the first one's texts; a front end of the
// first language uses it.
TEST_F(MenuCache, AMenuCachedInAnotherLanguageIsRebuilt) {
    using types_predefinis::languages;
    const peer_result french = mi.front_end([&] {
        speak(languages::FRENCH);
        (void)mi.build_and_cache();
    });
    ASSERT_TRUE(french.child_ok);
    const peer_result english = mi.front_end([&] {
        speak(languages::ENGLISH);
        utilitaires_traces::enable_trace(utilitaires_traces::categorie_de_traces::U_GEST_ARBRE_QUESTION);
        gaq::question_tree tree;
        EXPECT_THROW(menu_cache::load_from_cache("OBU-Net", tree, false),
                     menu_cache::NO_CACHE_FOR_THIS_MENU);
        EXPECT_TRUE(contains(trace_of("Orvel_proxy"),
                             ".sources was not written in the languages ENGLISH ENGLISH\n"));
    });
    EXPECT_TRUE(english.child_ok);
    EXPECT_EQ(english.frames, std::vector<std::string>{no_cache_frame("OBU-Net")});
    const peer_result again = mi.front_end([&] {
        speak(languages::FRENCH);
        gaq::question_tree tree;
        menu_cache::load_from_cache("OBU-Net", tree, false);
    });
    EXPECT_TRUE(again.child_ok);
    ASSERT_EQ(again.frames.size(), 1u);
    EXPECT_EQ(again.frames[0], read_file(dolv()) + "\n") << "replayed";
}

// Another writer's files, renamed over the cache's by the_other_writer.
std::vector<std::pair<std::string, std::string>> other_files;

// The sender of a load that a writer of another language overtakes: its
// files renamed over the cache's (in the order a save and its send rename
// them), then the commands sent by the session engine's own sender.
void the_other_writer(const services_fichiers::file_link& cache, std::string_view commands) {
    for (const auto& [path, text] : other_files) {
        write_file(path + ".other", text);
        if (std::rename((path + ".other").c_str(), path.c_str()) != 0) ADD_FAILURE() << path;
    }
    utilitaires_session_manager::send_commands_as_held(cache, commands);
}

// A front end of another language saves the menu and sends its commands
// while an English load has judged the cache and is about to replay it:
// the session gets the English tree it judged, and the editor its English
// commands, in a front end as frames, in a session server in the file its
// router is handed (and reads after the renames).
TEST_F(MenuCache, FilesRenamedByAnotherLanguageDuringALoadAreNotMixedIn) {
    using types_predefinis::languages;
    std::string analysis = read_file(mi.analysis);
    analysis.replace(analysis.find("'Check'"), 7, "(ENGLISH => 'Check', FRENCH => 'Verifier')");
    write_file(mi.analysis, analysis);
    age(mi.analysis);
    const auto cache_in = [&](languages l) {
        const peer_result r = mi.front_end([&] {
            speak(l);
            (void)mi.build_and_cache();
        });
        EXPECT_TRUE(r.child_ok);
        return std::vector<std::pair<std::string, std::string>>{
            {sources(), read_file(sources())}, {menu(), read_file(menu())}, {dolv(), read_file(dolv())}};
    };
    const auto french = cache_in(languages::FRENCH);
    ASSERT_TRUE(contains(french[2].second, "Verifier"));
    for (const bool session_server : {false, true}) {
        const auto english = cache_in(languages::ENGLISH);
        ASSERT_TRUE(contains(english[2].second, "Check"));
        const auto body = [&] {
            speak(languages::ENGLISH);
            other_files = french;
            menu_cache::set_replay_sender(&the_other_writer);
            gaq::question_tree tree;
            menu_cache::load_from_cache("OBU-Net", tree, session_server);
            write_file(mi.inst.file("tree.txt"), qtree_reader_support::tree_text(tree));
        };
        const peer_result r = session_server ? mi.session_server(body) : mi.front_end(body);
        EXPECT_TRUE(r.child_ok) << session_server;
        EXPECT_EQ(read_file(dolv()), french[2].second) << "renamed during the load";
        const std::string tree = read_file(mi.inst.file("tree.txt"));
        EXPECT_TRUE(contains(tree, "Check") && !contains(tree, "Verifier")) << tree;
        ASSERT_EQ(r.frames.size(), 1u) << session_server;
        if (session_server)
            EXPECT_EQ(read_file(named_file(r.frames[0]).first), english[2].second);
        else
            EXPECT_EQ(r.frames[0], english[2].second + "\n");
    }
}

// The menu built from another root file (the draw menu alone), cached:
// the cache then holds that tree and its list.
void cache_the_other_menu(const menu_installation& mi, const std::string& other_ref) {
    const peer_result r = mi.front_end([&] {
        gaq::question_tree tree;
        qtree_parser::get_qtree(services_fichiers::create_file_link(other_ref),
                                zt_strings::to_vstring("alice"), tree);
        menu_cache::save_to_cache("OBU-Net", tree);
    });
    EXPECT_TRUE(r.child_ok);
}

// A new sources list beside an older tree, as a writer killed between its
// two renames leaves it, is not taken, even when every file it lists is
// older than the tree: that tree was made from other files.
TEST_F(MenuCache, AListBesideAnotherTreeIsNotTaken) {
    (void)cache_the_menu();
    const std::string old_tree = read_file(menu());
    const std::string other_ref = mi.menu_file(
        "other.ref", "reference_file ('Other')\nbegin\n   service ('" + mi.draw + "')\nend\n");
    cache_the_other_menu(mi, other_ref);
    write_file(menu(), old_tree);  // the old tree back, newer than every file
    EXPECT_EQ(misfit(), std::vector<std::string>{no_cache_frame("OBU-Net")});
}

// Writers killed at many instants while they save the services menu, built
// in turn from two root files whose description files differ; after each
// kill a description file of the first changes.  A cache is then used only
// when it holds no tree made before the change, and the next save removes
// the new files that dead writers left (those of the kills, and two planted
// with a dead writer's id), never a living writer's.
TEST_F(MenuCache, AKilledSaveNeverMakesAStaleTreeFreshNorLeavesACopy) {
#ifdef ZT_SANITIZE
    constexpr int rounds = 8;
#else
    constexpr int rounds = 20;
#endif
    const std::string other_ref = mi.menu_file(
        "other.ref", "reference_file ('Other')\nbegin\n   service ('" + mi.draw + "')\nend\n");
    std::string analysis = read_file(mi.analysis);
    const std::size_t check = analysis.find("'Check'");
    ASSERT_NE(check, std::string::npos);
    const auto name_check = [&](int n) {
        analysis.replace(check, analysis.find('\'', check + 1) + 1 - check,
                         "'Check_" + std::to_string(n) + "'");
        write_file(mi.analysis, analysis);
    };
    name_check(0);
    age(mi.analysis);
    (void)cache_the_menu();
    int misses = 0;
    for (int round = 0; round < rounds; ++round) {
        const pid_t writer = environment_test_support::start_child(mi.inst.root(), [&] {
            ::alarm(30);
            environment_test_support::start_front_end();
            mi.enter_session();
            for (bool other = false;; other = !other) {
                gaq::question_tree tree;
                qtree_parser::get_qtree(
                    services_fichiers::create_file_link(other ? other_ref : mi.root_ref),
                    zt_strings::to_vstring("alice"), tree);
                menu_cache::save_to_cache("OBU-Net", tree);
            }
        });
        ::usleep(static_cast<useconds_t>(20000 + 3000 * round));
        ::kill(writer, SIGKILL);
        EXPECT_NE(os_test_support::wait_child(writer, std::chrono::seconds(10)), -1);
        name_check(round + 1);
        const std::string stale_name = "Check_" + std::to_string(round);
        const peer_result r = mi.front_end([&] {
            gaq::question_tree tree;
            try {
                menu_cache::load_from_cache("OBU-Net", tree, false);
            } catch (const menu_cache::NO_CACHE_FOR_THIS_MENU&) {
                write_file(mi.inst.file("missed"), "");
                return;
            }
            EXPECT_FALSE(contains(qtree_reader_support::tree_text(tree), stale_name))
                << "round " << round << ": a tree made before the change";
        });
        EXPECT_TRUE(r.child_ok) << "round " << round;
        if (environment_test_support::exists(mi.inst.file("missed"))) ++misses;
        ::unlink(mi.inst.file("missed").c_str());
    }
    EXPECT_GT(misses, 0) << "the menus were rebuilt after a change";

    const pid_t living = os_test_support::living_process();
    const std::string dead = std::to_string(os_test_support::ended_process());
    const std::vector<std::string> living_copies{
        "OBU-Net_menu_cache.new." + std::to_string(living),
        "OBU-Net_menu_cache.sources.new." + std::to_string(living)};
    for (const std::string& name : living_copies) write_file(mi.cache_file("alice", name), "alive");
    for (const char* name : {"OBU-Net_menu_cache.new.", "OBU-Net_menu_cache.sources.new."})
        write_file(mi.cache_file("alice", name + dead), "dead");
    (void)cache_the_menu();
    std::vector<std::string> copies;
    for (const auto& e : std::filesystem::directory_iterator(mi.cache_dir("alice")))
        if (e.path().filename().string().find(".new.") != std::string::npos)
            copies.push_back(e.path().filename().string());
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, living_copies);
    os_test_support::end_process(living);
}

// A session file of tags written before a service was added: the replayed
// tree has a never-launched tag for it, so that the end of its first run
// finds its tag, and the tree evaluates.
TEST_F(MenuCache, EveryServiceOfAReplayedMenuHasItsTag) {
    (void)cache_the_menu();
    const std::string zt_mngr = mi.home("alice") + "/OBU-Net/s1/ZT_MNGR";
    ASSERT_EQ(::system(("mkdir -p '" + zt_mngr + "'").c_str()), 0);
    write_file(zt_mngr + "/services_tag.usr",
               "SERVICE_TAG\tCHECK\tTRUE\tFALSE\tFALSE\nSERVICE_TAG\tRUN\tFALSE\tFALSE\tTRUE\n");
    const peer_result r = mi.front_end([&] {
        gaq::question_tree tree;
        menu_cache::load_from_cache("OBU-Net", tree, false);
        EXPECT_EQ(qtree_reader_support::tags_text(tree), "CHECK:1,0,0\nDRAW:0,0,1\nRUN:0,0,1\n");
        glst_dolv_instructions::dolv_program states{};
        gaq::evaluate_qtree(tree, true, states, true);
        glst_dolv_instructions::destroy_dolv_program(states);
        gaq::set_service_tag(tree, zt_strings::to_vstring("DRAW"), true, false, false);
        EXPECT_FALSE(contains(trace_of("Orvel_proxy"), "not found"));
    });
    EXPECT_TRUE(r.child_ok);
}

// A tree holding a line end in a text is not cached (and a cache made
// before is deleted): it would read back as another tree.
TEST_F(MenuCache, ATreeWithALineEndInATextIsNotCached) {
    (void)cache_the_menu();
    const peer_result r = mi.front_end([&] {
        gaq::question_tree tree = gaq::create_qtree(gaq::create_node(gaq::node_type::ROOT, "M"));
        gaq::add_fils(tree, gaq::create_node(gaq::node_type::MENU_ITEM, "two\nlines"));
        menu_cache::save_to_cache("OBU-Net", tree);
        EXPECT_TRUE(
            contains(trace_of("Orvel_proxy"),
                     "SAVE_TO_CACHE : Warning, menu OBU-Net not cached: a text holds a line "
                     "end\n"));
    });
    EXPECT_TRUE(r.child_ok);
    EXPECT_FALSE(environment_test_support::exists(menu()));
}

// The services menu of 2000 entries rewritten again and again by one
// process while another loads it 200 times (40 under the sanitizers): each
// load either finds no usable cache or gives the whole tree and the whole
// command file.
TEST_F(MenuCache, ACacheRewrittenWhileItIsReadIsReadWhole) {
    constexpr int entries = 2000;
#ifdef ZT_SANITIZE
    // Each load costs some ten times as much under the sanitizers: fewer
    // rounds there, the race itself being the Release build's to find.
    constexpr int rounds = 40;
#else
    constexpr int rounds = 200;
#endif
    const auto big_menu = [] {
        gaq::question_tree tree =
            gaq::create_qtree(gaq::create_node(gaq::node_type::ROOT, "Big menu"));
        for (int i = 0; i < entries; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "S%04d", i);
            gaq::qtree_node n = gaq::create_node(gaq::node_type::MENU_ITEM, name);
            gaq::set_int_name_node(n, name);
            gaq::set_executable_node(n, "bin/tool");
            gaq::initially_activate_question(n);
            gaq::add_fils(tree, n);
        }
        return tree;
    };
    const auto commands_of = [](const gaq::question_tree& tree) {
        glst_dolv_instructions::dolv_program p{};
        gaq::produce_dolv_sequence(tree, p);
        std::string text;
        using prog = glst_dolv_instructions::internal_glst_dolv_instruction;
        for (glst_dolv_instructions::dolv_program c = prog::premier_element(p);
             !prog::el_courant_est_vide(c); c = prog::suivant(c)) {
            glst_dolv_instructions::append_dolv_instruction(*prog::ptr_contenu(c), text);
            text.push_back('\n');
        }
        glst_dolv_instructions::destroy_dolv_program(p);
        return text;
    };
    const std::string done = mi.inst.file("loads_done");
    const std::string expected_tree = mi.inst.file("big_tree.txt");
    // The first cache, then the writer, which rewrites it until the reader
    // is done.
    const peer_result first = mi.front_end([&] {
        const gaq::question_tree tree = big_menu();
        write_file(expected_tree, qtree_reader_support::tree_text(tree));
        menu_cache::save_to_cache("OBU-Net", tree);
        interface_os::rewrite_file(services_fichiers::create_file_link(dolv()), commands_of(tree),
                                   0600);
    });
    ASSERT_TRUE(first.child_ok);
    const pid_t writer = environment_test_support::start_child(mi.inst.root(), [&] {
        environment_test_support::start_front_end();
        mi.enter_session();
        const gaq::question_tree tree = big_menu();
        const std::string text = commands_of(tree);
        for (int i = 0; i < 5000 && !environment_test_support::exists(done); ++i) {
            menu_cache::save_to_cache("OBU-Net", tree);
            interface_os::rewrite_file(services_fichiers::create_file_link(dolv()), text, 0600);
        }
    });
    const peer_result reader = mi.front_end([&] {
        const std::string tree_text = read_file(expected_tree);
        for (int i = 0; i < rounds; ++i) {
            gaq::question_tree tree;
            bool hit = true;
            try {
                menu_cache::load_from_cache("OBU-Net", tree, false);
            } catch (const menu_cache::NO_CACHE_FOR_THIS_MENU&) {
                hit = false;
            }
            if (hit) {
                EXPECT_EQ(qtree_reader_support::tree_text(tree), tree_text) << i;
            }
            interface_environnement::send_dolv_message(
                interface_environnement::communication_side::CLIENT,
                hit ? "ROUND HIT" : "ROUND MISS");
        }
        write_file(done, "");
    });
    EXPECT_TRUE(reader.child_ok);
    EXPECT_TRUE(environment_test_support::child_succeeded(mi.inst.root(), writer,
                                                          std::chrono::seconds(60)));
    const std::string whole = read_file(dolv()) + "\n";
    int hits = 0;
    int counted = 0;
    std::string round;
    for (const std::string& f : reader.frames) {
        if (f == "ROUND HIT" || f == "ROUND MISS") {
            ++counted;
            if (f == "ROUND HIT") {
                ++hits;
                EXPECT_EQ(round.size(), whole.size()) << "round " << counted;
                EXPECT_TRUE(round == whole) << "round " << counted;
            } else {
                EXPECT_TRUE(round.empty() || round == no_cache_frame("OBU-Net")) << round;
            }
            round.clear();
            continue;
        }
        round += f;
    }
    EXPECT_EQ(counted, rounds);
    EXPECT_GT(hits, 0);
}

}  // namespace

}  // namespace menu_cache_test
