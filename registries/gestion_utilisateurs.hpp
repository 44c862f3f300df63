// The users registry: the accounts that may connect to the environment,
// each a login name, the home directory under which the user's workspaces
// lie, and the stored password.
//
// It lives in the users file "ZT_users" of the global administration
// directory (mode 0600), loaded the first time an operation needs it and
// kept for the life of the process: whatever the process answers (a
// lookup's account, the table loaded after it) is of one reading of the
// file, until the process changes it itself.  The file, written whole:
//
//   This is the file that contains all the users of the
//   Zentoria environment
//
//   NB_USERS n
//
//   then per user: DEF_USER, the id, the home, the stored password, an
//   empty line.
//
// NB_USERS and DEF_USER are found in any case; the three lines after a
// DEF_USER are taken whole (one of 350 characters too), and only as the
// file holds them back: a line longer than 350 characters, an id or a home
// holding a control character, or a stored value that still begins with a
// form feed once the reader has dropped a page mark, fails the loading.
// The loaded table is sorted by id in byte order
// in the order of the exchange sort (for each position, every later entry
// whose id is smaller exchanged with it), which decides which of two
// entries of one id a lookup finds; that order is made in n log n.  Ids are compared exactly.  While the file is read, the text
// reader's traces show no line of it.
//
// No users file inside the environment: the default file is made, with the
// account "Administrator" (home "AdmWorkspace" in the temporary-data
// directory, password the installation's setting, read by
// donnees_environnement::default_admin_password).  Nothing is written when
// the setting is missing, nor when a groups file names members other than
// "Administrator" (a users file lost next to groups of other users): the
// loading fails, and the next operation tries again.  Standalone, no file
// gives an empty registry.
//
// Stored passwords, by their kind (stored_kind below): a hash the crypt
// library verifies, verified by the library alone; a legacy scrambled
// value (see encript), verified by scrambling the candidate and replaced by
// a hash once it matched; every other value refuses every password and is
// never rewritten: a locked account ("!" or "*" first), a value no password
// gives, a hash's form that is no whole hash or of a method the library
// does not verify.  Comparisons take the same time whatever the texts
// hold, and every refusal costs at least one hash of the registry's own
// method and cost, as an unknown user's does: the time of a refusal does
// not tell an account's kind of stored value (the answer's words tell an
// unknown user from a wrong password).
// put_user_password always stores a new yescrypt hash with a fresh salt.
// Nothing about a password is ever traced.
//
// A change (add_user, delete_user, the upgrade of a legacy value at login)
// takes the administration lock, reads the file again when another process
// changed it, applies itself, replaces the file in one step and only then
// the table.
//
// Every operation but init_users_management raises
// GESTION_UTILISATEURS_NOT_INITIALIZED while the registry is not
// operational.  Traces go to U_GESTION_UTILISATEURS, failures to
// INTERNAL_ERROR.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"
#include "context/registry_records.hpp"

namespace gestion_utilisateurs {

ZT_EXCEPTION(GESTION_UTILISATEURS_NOT_INITIALIZED,
             "GESTION_UTILISATEURS.GESTION_UTILISATEURS_NOT_INITIALIZED");
ZT_EXCEPTION(USERS_MANAGEMENT_ERROR, "GESTION_UTILISATEURS.USERS_MANAGEMENT_ERROR");
ZT_EXCEPTION(USER_NOT_REGISTERED, "GESTION_UTILISATEURS.USER_NOT_REGISTERED");
ZT_EXCEPTION(BAD_PASSWORD, "GESTION_UTILISATEURS.BAD_PASSWORD");
ZT_EXCEPTION(ADMIN_DESTRUCTION_ERROR, "GESTION_UTILISATEURS.ADMIN_DESTRUCTION_ERROR");
// The menu caches were to be erased before their eraser was installed.
ZT_EXCEPTION(MENU_CACHE_ERASER_NOT_INSTALLED,
             "GESTION_UTILISATEURS.MENU_CACHE_ERASER_NOT_INSTALLED");

using zt_strings::vstring;

// One account (context/registry_records, where the global context holds
// the connected user's).
using registry_records::users;

// ---- life cycle ------------------------------------------------------------------

// "--> <-- INIT_USERS_MANAGEMENT"; the file is not read.  Already
// operational: "INIT_USERS_MANAGEMENT : GESTION_UTILISATEURS is already
// initialized" and USERS_MANAGEMENT_ERROR.
void init_users_management();
// "--> <-- TERM_USER_MANAGEMENT"; the loaded table stays.
void term_user_management();

// ---- queries (each loads the table first when it is not loaded) ----------------------

[[nodiscard]] std::int32_t get_nb_users();
// The first entry of that id, in table order; none: USER_NOT_REGISTERED.
// Without a loaded table nor one to take over (keep_for_children), it and
// does_user_exist find the account in one pass over the file read in
// parts of 64 kB, as the C library's lookup scans the password file: a
// file in the writer's layout at the speed of its bytes (its lines cut at
// line feeds sought 64 bytes at a time, an id compared only when it is of
// the name's length), any other line by line as the table's reading takes
// it.  The lookup keeps neither the text nor a table, but the file open
// (one descriptor, closed on exec), as the process's one reading of it,
// and its answer, which the same name gets again.  Another name, and
// whatever needs the table, loads the table from that open file, made of
// the bytes the lookup read whatever another process put at the name
// since (a change replaces the file by a rename, which leaves the open
// one as it was).  An open file rewritten in place since (its size or the
// time of its last change of content moved) no longer holds them: the
// table is refused, "GET_USER_LIST_INFO : the file <path> was rewritten in
// place after this process read it: ..." and USERS_MANAGEMENT_ERROR, and
// the first answer stays (a rewrite in place to the same size within one
// tick of the system's clock is not seen).  A file the table's reading
// refuses is refused by that reading, with its traces.
[[nodiscard]] users get_user_by_name(std::string_view name);
[[nodiscard]] users get_user_by_name(const vstring& name);
// Beyond the count: "GET_USER_BY_POSITION : there is less than " followed
// by the position and " users", and USERS_MANAGEMENT_ERROR; below 1:
// predefined::CONSTRAINT_ERROR.
[[nodiscard]] users get_user_by_position(std::int32_t i);
[[nodiscard]] bool does_user_exist(std::string_view name);
// Returns when the candidate matches the record's stored value, else
// BAD_PASSWORD (the record unchanged).  By the value's kind (kind_of): a
// hash the crypt library verifies is verified by it (new hashes stay
// yescrypt); a legacy value by its scramble.  Every candidate is refused,
// with a trace line under INTERNAL_ERROR that says why, for:
//   a locked account: "CHECK_PASSWORD : The account <id> is locked (its
//     stored password begins with "!"): ...";
//   a value no password gives: "CHECK_PASSWORD : The account <id> is
//     locked (its stored password is empty): ...", "... is of one
//     character, which an earlier version's scramble left as it was: the
//     password itself, in clear", "... holds a character beyond 127 after
//     its first, which no scramble makes", "... begins with "$" but is no
//     hash, as an earlier version's scramble of a password beginning with
//     "$" may be";
//   a value that begins as a hash of a method the library verifies but is
//     no whole hash: "CHECK_PASSWORD : The stored password of <id> begins
//     as a hash of the method <$name$> but is no whole hash of that
//     method: ...";
//   a value in the form of a hash of a method the library cannot verify:
//     "CHECK_PASSWORD : The stored password of <id> is in the form of a
//     hash of the method <$name$>, which this installation's crypt library
//     does not verify: ..." (DES or BSDi DES for the traditional forms).
// A mismatch on a hash or a legacy value is not traced, but for a value in
// DES's form, which an earlier version's scramble of a password of 13
// characters (BSDi's: 20 beginning with "_") gives too: "CHECK_PASSWORD :
// The stored password of <id> is in the form of a DES hash and refused the
// password given; an earlier version's scramble of a password of 13
// characters gives that form too: ...".  Every refusal costs at least one
// hash of the registry's own method and cost, what an unknown user's
// refusal costs, so that its time does not tell the account's kind of
// stored value.  A legacy value that matches is replaced
// in the users file by a new hash; when that cannot be done the failure is
// traced (nothing of the password) and the check still succeeds.
void check_password(const users& u, std::string_view candidate);

// ---- records ----------------------------------------------------------------------------

[[nodiscard]] users create_user();
void destroy_user(users& u);
[[nodiscard]] const vstring& get_user_id(const users& u);
[[nodiscard]] const vstring& get_user_home_dir(const users& u);
void put_user_id(users& u, std::string_view id);
void put_user_home_dir(users& u, std::string_view home);
// The stored value becomes a new hash of the password.  A password holding
// a NUL character, or one the library cannot hash: "PUT_USER_PASSWORD : "
// and the reason, USERS_MANAGEMENT_ERROR.
void put_user_password(users& u, std::string_view password);

// ---- changes ------------------------------------------------------------------------------

// Adds the account (after the others, not sorted) and rewrites the file.
// Refused with a trace line "ADD_USER : ..." and USERS_MANAGEMENT_ERROR: an
// id already registered ("ADD_USER : The user X already exists."), an id
// that fichiers_administration refuses, a home that is not an absolute
// path or holds a control character, a stored value holding a control
// character (a line end, or a form feed the reader would drop).
void add_user(const users& u);
// Removes every entry of that id and rewrites the file; then, while the
// loaded table still finds the user's home, erases the user's menu caches
// (erase_menu_caches_of) and removes the user from every group, and only
// then replaces the table (also when one of those fails, whose failure then
// passes on).  The groups registry not started:
// gestion_groupes::GESTION_GROUPES_NOT_INITIALIZED before anything changes.
// The default administrator: ADMIN_DESTRUCTION_ERROR; an unknown id:
// USERS_MANAGEMENT_ERROR; both traced.
void delete_user(std::string_view name);

// ---- the menu caches -----------------------------------------------------------------------

// The registries erase the menu caches whenever what a user may see changes
// (a user deleted, group membership, a group made or deleted).  The menu
// caches (qtree/menu_cache) lie in a library above this one, which hands
// its erasers in at start-up (menu_cache::install_hooks); the groups
// registry erases through this unit too.
struct menu_cache_eraser {
    // One user's caches of every menu.
    void (*caches_of)(std::string_view user) = nullptr;
    // Every user's caches of every menu.
    void (*every_cache)() = nullptr;
};
// Kept for the rest of the process; an empty one uninstalls.
void set_menu_cache_eraser(const menu_cache_eraser& eraser) noexcept;
// Through the installed eraser, whose failures pass on.  Not installed:
// "ERASE_MENU_CACHES : Panique, no menu cache eraser is installed" under
// INTERNAL_ERROR and MENU_CACHE_ERASER_NOT_INSTALLED, nothing erased.
void erase_menu_caches_of(std::string_view user);
void erase_every_menu_cache();

// ---- start-up --------------------------------------------------------------------------------

// The front end's listening process, once at its start, before it
// listens: the users file read into a table kept aside, not loaded, with
// what it depends on: the file's device, inode, size, and the times of its
// last change of content and of status, to the nanosecond.  A process
// forked after it takes that table over at its first need of the registry
// instead of reading the file, as long as the file at the name is still
// that one; otherwise, and when the file had changed within 2 s of its
// reading (a change within one tick of the system's clock leaves the times
// as they were), it reads the file as it stands.  The listening process
// never reads the file again: a newcomer never waits on a reading, and
// once the file changed each login reads it.  A file that cannot be read
// keeps nothing: its reading at the login says why.  A child whose table
// it is, or that finds the file changed, frees nothing of it: the fork
// shares the pages.  Called again, it reads the file again only when it
// changed.
void keep_for_children();

// A home directory that is not an absolute path is taken from the working
// directory of whichever process asks for it: each such account is said,
// on standard error and under INTERNAL_ERROR: "GET_USER_LIST_INFO :
// Warning, the home directory <home> of the user <id> is a relative path:
// make it absolute".  The front end says it once at its start, after
// keep_for_children, whose table it looks at; without one the file is
// read aside (the registry stays unloaded, so that each login reads the
// file as it stands).  A file that cannot be read says nothing here, its
// reading at the first login does.  Answers how many it said.
std::int32_t warn_of_relative_homes();

// Why this process cannot read the users file at its name, e.g. "cannot
// read the users file /srv/zentoria/GLOBAL_ADMIN_DATA/ZT_users (Permission
// denied)" ("a link that points nowhere", "not a regular file"); empty
// when it can, or when there is none (the first login makes it).  The
// file is only opened and closed; nothing is traced.
[[nodiscard]] std::string users_file_refusal();

// Hands the path builder below (context/services_fichiers) the home of a
// registered user: get_user_home_dir (get_user_by_name (user)).  The
// libraries above call it first in their own install function
// (current_display::install_hooks).
void install_hooks() noexcept;

// ---- the legacy scramble --------------------------------------------------------------------

// The first character unchanged; each later character of code c becomes
// (c + f div 2) mod 128, f the code of the first.
void encript(std::string& text) noexcept;

// What a stored value is: the one classification of stored values, which
// check_password makes (in the same hash as its verification) and kind_of
// answers.  The kinds the crypt library verifies come first.
enum class stored_kind : std::uint8_t {
    // "$y$", parameters, "$", salt, "$", 43 characters of the crypt
    // alphabet: the form of the hashes this registry makes.
    YESCRYPT,
    // A whole hash of another method that the library verifies (SHA-512
    // crypt "$6$" of mkpasswd and chpasswd, SHA-256 "$5$", bcrypt "$2b$",
    // scrypt "$7$", gost-yescrypt "$gy$", MD5 "$1$"...): the library takes
    // it as a setting, and hashing any text under it gives a text of its
    // very length and setting.
    OTHER_METHOD,
    // A traditional DES hash (13 characters of the crypt alphabet) or
    // BSDi's extended one (20 beginning with "_"), which the library
    // verifies.
    TRADITIONAL,
    // A value the legacy scramble gives (see encript): at least two
    // characters, each after the first below 128, and of no other form.
    LEGACY,
    // "!" or "*" first, as the system's own password files lock one.
    LOCKED,
    // A value taken for no password: empty, of one character (which the
    // scramble leaves as the password itself, in clear), a character
    // beyond 127 after the first (which no scramble makes), or "$" first
    // in the form of no hash ("$", "$$", "$ab"; an earlier version's
    // scramble of a password beginning with "$" may be one).
    NO_PASSWORD,
    // A method's form ("$", its name, "$") of a method the library knows,
    // but no whole hash of it: cut short, lengthened.
    NO_WHOLE_HASH,
    // The form of a hash of a method the library does not verify (unknown,
    // or left out of its build), the traditional forms included: never
    // taken as a legacy value.
    UNKNOWN_METHOD
};
[[nodiscard]] stored_kind kind_of(std::string_view stored) noexcept;
[[nodiscard]] constexpr bool verified_by_the_library(stored_kind k) noexcept {
    return k <= stored_kind::TRADITIONAL;
}

// Test only: not operational, not loaded.
void reset_for_tests();

}  // namespace gestion_utilisateurs
