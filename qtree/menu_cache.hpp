// The menu cache: per user, per menu and per architecture, the files that
// let a session skip reading and parsing a menu's description files.
//
// A menu is known by its key: a formalism's identifier for that
// formalism's services menu, the administration menu's name (catalogue
// message 58) for the administration menu.  Its cache is three files in
// <home>/GUS_ZENTORIA/Zentoria/<architecture>/, directories the user's
// alone (0700), files 0600:
//   the menu cache     "Admin_menu_cache", or K"_menu_cache": the question
//                      tree as gest_arbre_question writes it;
//   the command cache  "Admin_DOLV_cache", or K"_DOLV_cache": the menu's
//                      DOLV commands as they were sent to the editor,
//                      written by the session (utilitaires_session_manager
//                      send_dolv_commands_to_cache into
//                      compute_cache_file_link(key, DOLV, "",
//                      NO_ARCHITECTURE_RELATED));
//   the sources list   the menu cache's name followed by ".sources": a
//                      first line that marks the tree it was written for
//                      ("tree", the tree file's length in bytes and its
//                      64-bit FNV-1a digest in 16 hexadecimal digits,
//                      separated by blanks), a second line naming the
//                      languages the menu was built in ("languages", the
//                      environment language and the interface language,
//                      separated by blanks), then the description files
//                      the tree was read from, one path per line.
// A cache is used only while it is safe and fresh:
//   safe   every directory from GUS_ZENTORIA down and every file is the
//          effective user's, writable by nobody else, and no symbolic link
//          (the cache names the programs that sessions run);
//   fresh  the sources list marks the menu cache beside it (a writer
//          killed between its two renames leaves a new list beside the old
//          tree) and was written in the languages of the running process
//          (a front end of another language would show the menu in the
//          first one's), and each listed description file and the registry
//          files "ZT_users", "ZT_groups" and "ZT_formalisms" exist and were
//          last changed before the menu cache (at the file system's full
//          resolution: a change at the same instant makes it stale).
// Besides, the registries erase a user's caches whenever what the user may
// see can change (group membership, a user deleted, a group made or
// deleted).  Every file is written beside its name and renamed over it, so
// a session reading a cache while another rewrites it reads the old files
// or the new ones, never a part; the new files that writers killed before
// their rename left beside a cache file are removed by the next save of
// it, never those of a writer still alive.  The writers share no lock, and
// one of another language may rename its files over these between any two
// reads: a load reads each file once and gives the session the tree it
// judged, and the editor the commands it found to be that tree's, never a
// file read again by its name.
//
// A key must name one path component: ".", "..", a "/" or a NUL is refused
// as services_fichiers refuses such names (PANIQUE_NOM_DE_FICHIERS after its
// trace).  The unit has no state and no initialisation; its traces go under
// U_GEST_ARBRE_QUESTION.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "containers/enum_images.hpp"
#include "containers/zt_error.hpp"
#include "context/donnees_environnement.hpp"
#include "context/services_fichiers.hpp"
#include "qtree/gest_arbre_question.hpp"

namespace menu_cache {

// The menu has no usable cache.
ZT_EXCEPTION(NO_CACHE_FOR_THIS_MENU, "MENU_CACHE.NO_CACHE_FOR_THIS_MENU");
// Declared with the other; nothing raises it.
ZT_EXCEPTION(MENU_CACHE_ERROR, "MENU_CACHE.MENU_CACHE_ERROR");
// A command cache was to be replayed before the sender was installed.
ZT_EXCEPTION(REPLAY_SENDER_NOT_INSTALLED, "MENU_CACHE.REPLAY_SENDER_NOT_INSTALLED");

// Which file of a menu's cache.
enum class type_cache : std::uint8_t { MENU, DOLV };

inline constexpr std::array<std::string_view, 2> type_cache_images{"MENU", "DOLV"};
[[nodiscard]] constexpr std::string_view image(type_cache t) noexcept {
    return enum_images::image(type_cache_images, t);
}

// The product word of the cache's directory.
inline constexpr std::string_view product_directory = "Zentoria";
// Appended to the menu cache's name for its sources list.
inline constexpr std::string_view sources_suffix = ".sources";

// The link of one cache file of the key for the user (empty: the connected
// user) and the architecture (NO_ARCHITECTURE_RELATED: the running
// process's), the directories made when missing.  The key is compared with
// catalogue message 58 (the catalogue must be loaded).  An unregistered
// user raises gestion_utilisateurs::USER_NOT_REGISTERED, a directory that
// cannot be made services_fichiers::CANNOT_CREATE_FILE.
[[nodiscard]] services_fichiers::file_link compute_cache_file_link(
    std::string_view key, type_cache kind, std::string_view user,
    donnees_environnement::zt_available_architectures architecture);

// Gives the cached menu of the key (connected user, running architecture):
// the tree read from the menu cache with its session context restored and
// a service tag for every service it holds, then the command cache's
// commands, as read and compared with the tree's, replayed to the editor
// through the installed sender (which sends them from a file of the
// process's own; the command cache is kept).  The session-server flag is
// only traced.  Nothing is sent before the tree and its context are read,
// and nothing when the cache is not used:
//   the menu cache missing or stale: MO(1, catalogue message 320 (key, the
//     operating system's name)) to the editor;
//   the command cache missing: "LOAD_FROM_CACHE: Warning, cache coherence
//     problem on <key>" under INTERNAL_ERROR;
//   the command cache not the commands the tree read makes (another tree's,
//     or changed by hand): the same warning followed by ": the command
//     cache does not hold the commands of the menu cache", then MO(1,
//     message 320) to the editor;
//   an unsafe cache: "LOAD_FROM_CACHE: Warning, unsafe cache <path>: <why>"
//     under INTERNAL_ERROR;
//   the tree or its context not read: the reader's traces;
// then "<-- LOAD_FROM_CACHE (misfit)" and NO_CACHE_FOR_THIS_MENU.  The tree
// is given only on success.  A cache that is used with no sender installed
// (set_replay_sender): "LOAD_FROM_CACHE : Panique, no replay sender is
// installed" under INTERNAL_ERROR and REPLAY_SENDER_NOT_INSTALLED, before
// the tree is read.
void load_from_cache(std::string_view key, gest_arbre_question::question_tree& tree,
                     bool session_server);

// Writes the menu cache of the key (connected user, running architecture)
// and its sources list: the files of qtree_parser's last get_qtree (none
// when the process has read no tree).  A tree holding a text with a line
// end is not cached ("SAVE_TO_CACHE : Warning, menu <key> not cached: a
// text holds a line end" under INTERNAL_ERROR), and a menu cache written
// before is deleted.  A cache that cannot be written (a directory at a
// file's name, a full disk) is not cached: the rewrite's line and
// "SAVE_TO_CACHE : Warning, menu <key> not cached: its files cannot be
// written" are traced under INTERNAL_ERROR.  Failures to build the path
// pass on.
void save_to_cache(std::string_view key, const gest_arbre_question::question_tree& tree);

// Deletes the cache files of one user and one menu for every architecture
// from SUN_SUNOS to ULTRA_SOLARIS, tracing "deleting cache " and each path.
// Within an architecture, an unregistered user or a directory that cannot
// be made traces "Warning, a problem occured for <user>-<key>" under
// INTERNAL_ERROR, and a file that cannot be deleted shows catalogue message
// 346 (user, key) to the user; either way the rest of that architecture is
// skipped.  A missing file is no failure; other failures pass on.
void erase_menu_cache_for_user(std::string_view user, std::string_view key);
// One user's caches of the administration menu, then of every registered
// formalism in registry order.  Catalogue message 58 is taken before the
// formalism registry is asked anything.
void erase_all_menu_cache_for(std::string_view user);
// Every registered user's caches of one menu, in registry order.
void erase_menu_cache_for_all(std::string_view key);
// erase_menu_cache_for_all for the administration menu, then for every
// registered formalism; message 58 first, as above.
void erase_all_menu_cache();

// ---- start-up ------------------------------------------------------------------------------

// The sender of a command cache's commands, given the command cache and
// the commands read from it: the session engine's send_commands_as_held,
// in the library above this one, which hands it in at start-up
// (utilitaires_session_manager::install_hooks) and sends them from a file
// of the process's own, in a front end as in a session server.  Kept for
// the rest of the process; nullptr uninstalls.
using replay_sender = void (*)(const services_fichiers::file_link& cache,
                               std::string_view commands);
void set_replay_sender(replay_sender sender) noexcept;

// This library's part of a program's start, after that of the libraries
// below it (current_display::install_hooks): the registries erase the menu
// caches through erase_all_menu_cache_for and erase_all_menu_cache
// (gestion_utilisateurs::set_menu_cache_eraser).
void install_hooks() noexcept;

}  // namespace menu_cache
