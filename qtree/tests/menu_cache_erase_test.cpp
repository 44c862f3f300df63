// The menu caches that the registries erase: each change of users and
// groups leaves exactly the caches it does not touch, for every
// architecture and menu; an unregistered member only warns; a file that
// cannot be deleted is told to the user; the erases that may run before
// the catalogue is loaded (the default group made at start-up) do not fail
// for it; and a user deleted before the groups registry is started
// changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "qtree/menu_cache.hpp"
#include "qtree/tests/menu_cache_support.hpp"
#include "registries/gestion_groupes.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "system/framework_err_msg.hpp"

namespace menu_cache_erase_test {

namespace {

using namespace menu_cache_support;
using environment_test_support::contains;
using environment_test_support::count_of;
using environment_test_support::exists;
using environment_test_support::trace_of;
namespace gg = gestion_groupes;
namespace gu = gestion_utilisateurs;

const std::vector<std::string> architectures{"PC_LINUX", "MAC_DARWIN"};
const std::vector<std::string> names{
    "Admin_menu_cache",    "Admin_menu_cache.sources",    "Admin_DOLV_cache",
    "OBU-Net_menu_cache",  "OBU-Net_menu_cache.sources",  "OBU-Net_DOLV_cache",
    "PetriNet_menu_cache", "PetriNet_menu_cache.sources", "PetriNet_DOLV_cache"};

class MenuCacheErase : public ::testing::Test {
  protected:
    menu_installation mi;

    // The caches of the administration menu and both formalisms for alice
    // and bob under two architectures.
    void plant_caches() const {
        for (const char* user : {"alice", "bob"})
            for (const std::string& a : architectures) {
                ASSERT_EQ(::system(("mkdir -p '" + mi.cache_dir(user, a) + "'").c_str()), 0);
                for (const std::string& n : names) write_file(mi.cache_file(user, n, a), "x\n");
            }
    }
    // How many of the user's planted cache files are left.
    [[nodiscard]] int left(const std::string& user) const {
        int n = 0;
        for (const std::string& a : architectures)
            for (const std::string& f : names) n += exists(mi.cache_file(user, f, a)) ? 1 : 0;
        return n;
    }
    // Runs the change in a front end; answers the trace it wrote.
    std::string in_front_end(const std::function<void()>& change) const {
        const std::string trace = mi.inst.file("trace.txt");
        const peer_result r = mi.front_end([&] {
            change();
            write_file(trace, trace_of("Orvel_proxy"));
        });
        EXPECT_TRUE(r.child_ok);
        return read_file(trace);
    }
};

TEST_F(MenuCacheErase, EachChangeLeavesTheCachesItDoesNotTouch) {
    const int all = static_cast<int>(architectures.size() * names.size());
    struct row {
        const char* what;
        std::function<void()> change;
        int alice, bob;
    } rows[] = {
        {"alice added to a group", [] { gg::add_user_in_group("Admin", "alice"); }, 0, all},
        {"bob removed from a group", [] { gg::del_user_in_group("Devs", "bob"); }, all, 0},
        {"a group added",
         [] {
             gg::groups g = gg::create_group();
             gg::put_group_id(g, "Testers");
             gg::put_group_user(g, "alice");
             gg::add_group(g);
         },
         0, 0},
        {"a group deleted", [] { gg::delete_group("Devs"); }, 0, 0},
        {"bob deleted", [] { gu::delete_user("bob"); }, all, 0},
    };
    const std::string users = read_file(mi.admin_file("ZT_users"));
    const std::string groups = read_file(mi.admin_file("ZT_groups"));
    for (const row& c : rows) {
        plant_caches();
        const std::string trace = in_front_end(c.change);
        EXPECT_EQ(left("alice"), c.alice) << c.what;
        EXPECT_EQ(left("bob"), c.bob) << c.what;
        EXPECT_FALSE(contains(trace, "Warning, a problem occured")) << c.what << "\n" << trace;
        // The registry files as they were, for the next row.
        write_file(mi.admin_file("ZT_users"), users);
        write_file(mi.admin_file("ZT_groups"), groups);
    }
}

// A member who is no registered user: one warning per architecture and
// menu, nothing deleted, and the change itself succeeds.
TEST_F(MenuCacheErase, AnUnregisteredMemberOnlyWarns) {
    plant_caches();
    const std::string trace = in_front_end([] {
        gg::add_user_in_group("Devs", "ghost");
        EXPECT_NO_THROW(gg::check_user_name("Devs", "ghost"));
    });
    for (const char* key : {"Administration", "OBU-Net", "PetriNet"})
        EXPECT_EQ(
            count_of(trace, std::string("Warning, a problem occured for ghost-") + key + "\n"), 4)
            << key << "\n"
            << trace;
    EXPECT_EQ(left("alice"), 18);
    EXPECT_EQ(left("bob"), 18);
}

// A cache file that cannot be deleted (a directory in its place): message
// 346 to the user, the rest of that architecture skipped, the next one
// erased.
TEST_F(MenuCacheErase, AFileThatCannotBeDeletedIsToldAndItsArchitectureSkipped) {
    plant_caches();
    const std::string blocked = mi.cache_file("alice", "OBU-Net_menu_cache");
    ::unlink(blocked.c_str());
    ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
    const peer_result r =
        mi.front_end([] { menu_cache::erase_menu_cache_for_user("alice", "OBU-Net"); });
    EXPECT_TRUE(r.child_ok);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_TRUE(contains(r.frames[0], "The menu cache of alice for OBU-Net cannot be erased"))
        << r.frames[0];
    EXPECT_TRUE(exists(mi.cache_file("alice", "OBU-Net_DOLV_cache"))) << "skipped";
    EXPECT_TRUE(exists(mi.cache_file("alice", "OBU-Net_menu_cache.sources"))) << "skipped";
    for (const char* f : {"OBU-Net_menu_cache", "OBU-Net_menu_cache.sources", "OBU-Net_DOLV_cache"})
        EXPECT_FALSE(exists(mi.cache_file("alice", f, "MAC_DARWIN"))) << f;
    EXPECT_TRUE(exists(mi.cache_file("alice", "Admin_menu_cache", "MAC_DARWIN"))) << "another menu";
}

// Before the catalogue is loaded (at start-up, where the default group is
// made), adding a group or a member erases nothing and does not fail;
// deleting a group does.
TEST_F(MenuCacheErase, ChangesBeforeTheCatalogueIsLoaded) {
    ::unlink(mi.admin_file("ZT_groups").c_str());
    const peer_result r = peer_test_support::with_editor(mi.inst, [] {
        EXPECT_NO_THROW(gg::check_user_name("Admin", "Administrator"));
        gg::groups g = gg::create_group();
        gg::put_group_id(g, "Testers");
        gg::add_group(g);
        gg::add_user_in_group("Testers", "alice");
        EXPECT_NO_THROW(gg::check_user_name("Testers", "alice"));
        EXPECT_THROW(
            gg::delete_group("Testers"),
            framework_err_msg::internal_msg_erreur::GEST_MESSAGE_GENERIQUE_NOT_INITIALIZED);
    });
    EXPECT_TRUE(r.child_ok);
    EXPECT_TRUE(exists(mi.admin_file("ZT_groups")));
}

// delete_user before the groups registry is started: refused before the
// users file or any cache is touched.
TEST_F(MenuCacheErase, ADeletionBeforeTheGroupsRegistryChangesNothing) {
    plant_caches();
    const std::string users_before = read_file(mi.admin_file("ZT_users"));
    const pid_t pid = environment_test_support::start_child(mi.inst.root(), [] {
        contexte_global::reset_for_tests();
        services_fichiers::reset_for_tests();
        gu::reset_for_tests();
        gg::reset_for_tests();
        contexte_global::init_global_context();
        services_fichiers::init_services_fichiers(false);
        contexte_global::set_execution_mode(false, false);
        gu::init_users_management();
        EXPECT_THROW(gu::delete_user("bob"), gg::GESTION_GROUPES_NOT_INITIALIZED);
        EXPECT_TRUE(gu::does_user_exist("bob"));
    });
    EXPECT_TRUE(environment_test_support::child_succeeded(mi.inst.root(), pid));
    EXPECT_EQ(read_file(mi.admin_file("ZT_users")), users_before);
    EXPECT_EQ(left("bob"), 18);
}

}  // namespace

}  // namespace menu_cache_erase_test
