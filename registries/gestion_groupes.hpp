// The groups registry: the named groups of users on which the access rights
// rest (a session shows the administration menu only to the members of
// "Admin"; the question-tree reader checks the groups of menu entries).
//
// It lives in the groups file "ZT_groups" of the global administration
// directory, read once when the process initialises the registry, and
// created with the one group "Admin" holding "Administrator" when there is
// none.  Each process keeps its own table.  The file, written whole:
//
//   This is the file that contains all the groups of the
//   Zentoria platform
//
//   NB_GROUP n
//
//   then per group: DEF_GROUP, the id, one line per member, END_DEF_GROUP,
//   an empty line.
//
// NB_GROUP and DEF_GROUP are found in any case, END_DEF_GROUP (the first
// word of the line that ends a group) only in capitals.  A member line read
// goes to the head of its group's list, so a group read back from the file
// holds its members in the reverse of the file's order, and the next
// rewrite lists them so.  Group and member names are compared exactly; a
// member need not be a registered user.
//
// A change (add_group, delete_group, add_user_in_group, del_user_in_group)
// takes the administration lock, reads the file again when another process
// changed it, applies itself, replaces the file in one step and only then
// the table: a failure leaves table and file as they were.  Every change
// that rewrites the file then erases the menu caches it touches (qtree/
// menu_cache): add_group and delete_group every user's, add_user_in_group
// and del_user_in_group the member's.  The erase's failures pass on, but
// for add_group a message catalogue not loaded yet (the default group is
// made at start-up, before it is) and for add_user_in_group that too and
// a member who is no registered user: both leave nothing to erase.
//
// Every operation but init_groups_management raises
// GESTION_GROUPES_NOT_INITIALIZED while the registry is not operational.
// Traces go to U_GESTION_GROUPES, failures to INTERNAL_ERROR.
#pragma once

#include <cstdint>
#include <string_view>

#include "containers/glst_chaine_variables.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"

namespace gestion_groupes {

ZT_EXCEPTION(GESTION_GROUPES_NOT_INITIALIZED, "GESTION_GROUPES.GESTION_GROUPES_NOT_INITIALIZED");
ZT_EXCEPTION(GROUPS_MANAGEMENT_ERROR, "GESTION_GROUPES.GROUPS_MANAGEMENT_ERROR");
ZT_EXCEPTION(GROUP_NOT_REGISTERED, "GESTION_GROUPES.GROUP_NOT_REGISTERED");
ZT_EXCEPTION(NOT_IN_GROUP, "GESTION_GROUPES.NOT_IN_GROUP");

using chv = glst_chaine_variables::internal_glst_chv;
using zt_strings::vstring;

// One group: its name and its members, newest first.  A group is a value:
// copying one copies its member list, and it frees its list when it goes.
struct groups {
    vstring group_id;
    chv::liste members{};

    groups() = default;
    groups(const groups& other);
    groups& operator=(const groups& other);
    // The list moves with the record; the other is left without members.
    groups(groups&& other) noexcept;
    groups& operator=(groups&& other) noexcept;
    ~groups();
};

// ---- life cycle ----------------------------------------------------------------

// Sets the operational flag, then reads the groups file, or creates the
// default one when there is none.  A second call: "INIT_GROUPS_MANAGEMENT :
// GESTION_GROUPES is already initialized" and GROUPS_MANAGEMENT_ERROR.  A
// file that cannot be read raises GROUPS_MANAGEMENT_ERROR after its trace;
// the registry stays operational (with no table when the file could not be
// opened or its header is bad, else with the groups read so far).
void init_groups_management();
// Not operational; the table dropped.
void term_groups_management();

// ---- queries ---------------------------------------------------------------------

// 0 when there is no table.
[[nodiscard]] std::int32_t get_nb_group();
// Beyond the count: "GET_GROUP_BY_POS : There are fewer groups than you
// asked for" and GROUPS_MANAGEMENT_ERROR; below 1: predefined::CONSTRAINT_ERROR.
[[nodiscard]] groups get_group_by_pos(std::int32_t i);
// The first group of that name; none: GROUP_NOT_REGISTERED.
[[nodiscard]] groups get_group_by_name(std::string_view name);
[[nodiscard]] bool does_group_exist(std::string_view name);
// Returns when the user is a member (tracing "droits (CHECK_USER_NAME) ",
// the user, " trouve dans le groupe " and the group); else NOT_IN_GROUP.
// With a group name that no group has: GROUP_NOT_REGISTERED.
void check_user_name(const groups& g, std::string_view user);
void check_user_name(std::string_view group, std::string_view user);
// An independent copy of the group's members, newest first, positioned at
// the first; the caller frees it (chv::erase_lst).  GROUP_NOT_REGISTERED
// for an unknown group.
[[nodiscard]] chv::liste get_user_list(std::string_view group);

// ---- records ----------------------------------------------------------------------

[[nodiscard]] groups create_group();
// The id emptied and the members erased.
void destroy_group(groups& g);
[[nodiscard]] const vstring& get_group_id(const groups& g) noexcept;
void put_group_id(groups& g, std::string_view id);
// The name at the head of the record's members (no check for duplicates).
void put_group_user(groups& g, std::string_view user);

// ---- changes ------------------------------------------------------------------------
// A group id or member name that noms_administration refuses is traced
// ("ADD_GROUP : ...", "ADD_USER_IN_GROUP : ...") and raises
// GROUPS_MANAGEMENT_ERROR.  The administration lock held by another process
// beyond the wait: its trace and GROUPS_MANAGEMENT_ERROR.

// An id already used: "INIT_GROUPS_MANAGEMENT : identifier ", the id, " is
// used for more than one group!!!" and GROUPS_MANAGEMENT_ERROR.
void add_group(const groups& g);
// Refused in this order: the only group ("DELETE_GROUP : there must be at
// least one group!!!"), "Admin" ("DELETE_GROUP : Cannot delete Admin
// group!!!"), both GROUPS_MANAGEMENT_ERROR; an unknown name
// GROUP_NOT_REGISTERED.
void delete_group(std::string_view name);
// The user at the head of the group's members unless already one; the file
// rewritten in either case.
void add_user_in_group(std::string_view group, std::string_view user);
// Every occurrence of the user removed from the group; the file rewritten
// in either case.
void del_user_in_group(std::string_view group, std::string_view user);

// ---- for the users registry ------------------------------------------------------------

// Whether the groups file (read now, whatever the registry holds) names a
// member other than the given one.  No file: false.  A file that exists but
// cannot be read whole: true (nothing can be told of its members).
[[nodiscard]] bool file_lists_members_other_than(std::string_view user);

// Test only: not operational, no table.
void reset_for_tests();

}  // namespace gestion_groupes
