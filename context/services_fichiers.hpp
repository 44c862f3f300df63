// File links and the path builder: the one authority for the names of the
// environment's files, directories and named pipes; the installation's
// directories read from the basic-info file; lock files; file dates.
//
// A component never writes a path by hand: it names the kind of file it
// wants (a category), a root name and the inserts the category reads, and
// recup_nom answers the path as a file_link, creating on the way the
// directories the category needs.
//
// The unit's state is the installation's five directories, the operational
// flag and the names of the pipes the process was given.  init_services_
// fichiers reads the six lines of "zt_basic_info" from the current directory
// (the architecture, which goes to the global context, then the global
// administration, global workspace, programs, temporary-data and tools
// directories); term_services_fichiers deletes the pipes.  Only the
// operations said to check it refuse to work before the initialisation
// (SERVICES_FICHIERS_NOT_INITIALIZED, no trace); the others see empty
// directories then.
//
// A name that the context or a caller gives for one directory of a path (a
// session name, a formalism id) may not be "." or "..", nor hold "/" or a
// NUL: later steps delete a session's directory whole, and such a name
// would put it elsewhere.  It is refused with PANIQUE_NOM_DE_FICHIERS after
// a trace line; an empty name keeps its place as an empty component.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"
#include "system/file_links.hpp"

namespace services_fichiers {

// The file link and its operations are those of system/file_links, where
// the trace facility and the output files find them; they are this unit's
// as well.
using file_links::PANIQUE_NOM_DE_FICHIERS;
ZT_EXCEPTION(CANNOT_CREATE_FILE, "SERVICES_FICHIERS.CANNOT_CREATE_FILE");
ZT_EXCEPTION(SERVICES_FICHIERS_NOT_INITIALIZED,
             "SERVICES_FICHIERS.SERVICES_FICHIERS_NOT_INITIALIZED");
ZT_EXCEPTION(NO_DATE_ERROR, "SERVICES_FICHIERS.NO_DATE_ERROR");
// A registered user's home was asked before its finder was installed.
ZT_EXCEPTION(HOME_FINDER_NOT_INSTALLED, "SERVICES_FICHIERS.HOME_FINDER_NOT_INSTALLED");

// ---- the users registry, above this unit ------------------------------------

// The home directory of a registered user, for the files of another user
// than the connected one (the users registry's own failures, an unknown
// user's USER_NOT_REGISTERED among them, pass on).  The users registry,
// above this library, hands it in at start-up
// (gestion_utilisateurs::install_hooks).  Not installed: "RECUP_NOM :
// Panique, no finder of the users' homes is installed" under INTERNAL_ERROR
// and HOME_FINDER_NOT_INSTALLED, nothing made.
using home_finder = std::string (*)(std::string_view user);
void set_home_finder(home_finder finder) noexcept;

// ---- file links -------------------------------------------------------------

// A path of at most 350 characters (see system/file_links.hpp), with its
// concatenations ("&" with a bounded string or a plain text).
using file_links::empty_file_link;
using file_links::file_link;
using file_links::fl_length;
using file_links::get_path;
using file_links::path_view;
using file_links::operator&;

// The last component of the path: everything up to the last "/" dropped
// ("/a/b/c.x" gives "c.x"; a path ending in "/" gives the empty link; a
// path without "/" is itself).
[[nodiscard]] file_link base_name(const file_link& link);

// ---- unit file names ---------------------------------------------------------

// Six kinds of unit file names, each with its extension: the header and
// source files of C++ (".hpp", ".cpp") and of C (".h", ".c"), reference
// files (".ref") and services files (".serv").
enum class type_unite : std::uint8_t {
    CPP_SPEC_FILE,
    CPP_BODY_FILE,
    C_SPEC_FILE,
    C_BODY_FILE,
    ZT_REF_FILE,
    ZT_SERV_FILE,
};

[[nodiscard]] std::string_view image(type_unite t) noexcept;
[[nodiscard]] type_unite to_type_unite(std::string_view text);

// The name followed by the kind's extension, lower-cased whole when asked
// ("OBU-Net", ZT_REF_FILE gives "OBU-Net.ref", or "obu-net.ref").
[[nodiscard]] std::string donne_nom_fichier(std::string_view name, type_unite kind,
                                            bool en_minuscules);

// file_links::create_file_link, whose refusal of a text holding a NUL byte
// (predefined::NAME_ERROR) is traced first: "CREATE_FILE_LINK : a path may
// not hold a NUL character" under INTERNAL_ERROR.
[[nodiscard]] file_link create_file_link(std::string_view text);

// ---- categories ---------------------------------------------------------------

enum class categorie_de_fichiers : std::uint8_t {
    DEFAULT,
    TUB_COMM,
    TRACES,
    GEST_MESSAGES,
    TMP_DATA,
    FRAMEWORK_GLOBAL_ADMIN,
    GLOBAL_USER_SPACE,
    GLOBAL_FRAMEWORK_SPACE,
    FRAMEWORK_PROGRAMS,
    TOOL_PROGRAMS,
    ROOT_FORMALISM,
    MODEL_DATA,
    NON_HIERARCHICAL_MODEL_DESCRIPTION,
    HIERARCHICAL_MODEL_DESCRIPTION,
    MODEL_DATA_EXEC_DIR,
    USER_LOG_FILE,
    LOCALIZED_FILE,
};

inline constexpr int nb_categories_de_fichiers = 17;

// The literal in capitals ("TMP_DATA").
[[nodiscard]] std::string_view image(categorie_de_fichiers c) noexcept;
// Reads a literal back: leading and trailing blanks dropped, letter case
// ignored; any other text raises predefined::CONSTRAINT_ERROR.
[[nodiscard]] categorie_de_fichiers to_categorie_de_fichiers(std::string_view text);

// Values of recup_nom's indicator.
inline constexpr std::int32_t architecture_dependent = 1;
inline constexpr std::int32_t admin_data_language_dependent = 2;
// The management directory of a model workspace.
inline constexpr std::string_view base_zt_info = "ZT_MNGR";

// ---- the path builder -----------------------------------------------------------

// The link of the file of that category, root name (r) and inserts (I1 to
// I3; I4 is traced and read by none); "/" and "." are literal; A, W, P, T, R
// are the global administration, global workspace, programs, temporary-data
// and tools directories; pid the process's id and N the indicator, in
// decimal; arch the context's architecture; F the session formalism's id; S
// the session name; H the connected user's home.  [NI]: refused before the
// initialisation.  Made: the directory created first when missing (only
// with creer_repertoire where marked "when asked").
//   DEFAULT                 r
//   TUB_COMM                T/r.pid.N (made T); the path is remembered, and
//                           term_services_fichiers deletes its file unless
//                           forget_tub_comm let it go
//   TRACES                  r.pid; writes no trace at all (the trace
//                           facility asks for its file this way)
//   GEST_MESSAGES           A/r (made A)
//   TMP_DATA                T/r.pid (made T)
//   FRAMEWORK_GLOBAL_ADMIN  [NI] A/r.L with indicator 2, L the interface
//                           language's image, else A/r (made A)
//   GLOBAL_USER_SPACE       U/GUS_ZENTORIA/I1/a/r with indicator 1 (a: I3,
//                           or arch when I3 is empty), made without r;
//                           otherwise U/GUS_ZENTORIA/I1/r, made without r,
//                           and I3 must be empty; U is H when I2 is empty,
//                           else the home of the registered user I2; the
//                           directories made are the user's alone (0700):
//                           the menu caches there name the programs that
//                           sessions run
//   GLOBAL_FRAMEWORK_SPACE  [NI] W/GWS_I1/x/r with indicator 1 (x: I2, or
//                           arch), made without r when asked; else with I1:
//                           W/GWS_I1/r (made W/GWS_I1); else W/r (made W/)
//   FRAMEWORK_PROGRAMS      [NI] P/I1/r (made P/I1 when asked); without I1:
//                           P/arch/r, and creer_repertoire is refused
//   TOOL_PROGRAMS           [NI] R/I1/I2/I3/r, or R/I1/I2/r without I3, or
//                           R/F/arch/r without I1 and I2 (made without r
//                           when asked); only one of I1, I2 is refused; then
//                           ".arch" appended with indicator 1
//   ROOT_FORMALISM          [NI] R/I1/r, or R/F/r without I1 (made without
//                           r when asked)
//   MODEL_DATA and NON_HIERARCHICAL_MODEL_DESCRIPTION
//                           ZT_MNGR/r in a tool (nothing made), else
//                           H/F/S/ZT_MNGR/r (made H/F/S/ZT_MNGR)
//   HIERARCHICAL_MODEL_DESCRIPTION
//                           the same followed by ".N"
//   MODEL_DATA_EXEC_DIR     I2/I1/r (made whole: it names a directory; r
//                           is a session name, I1 a formalism id); refused
//                           in a tool
//   USER_LOG_FILE           [NI] D/r, D the home of the registered user I1
//                           (made D); an empty I1 is refused
//   LOCALIZED_FILE          r without I1 (nothing made); I1 followed by r
//                           when I1 ends with "/", else I1/r (made I1)
// Every category but TRACES traces its entry ("--> RECUP_NOM (" and one line
// per argument) and its answer ("<-- RECUP_NOM rend " and the path) under
// U_SERVICES_FICHIERS.  Refusals write one INTERNAL_ERROR line and raise
// PANIQUE_NOM_DE_FICHIERS (GLOBAL_USER_SPACE with I3 and an indicator other
// than 1; MODEL_DATA_EXEC_DIR in a tool; USER_LOG_FILE without I1; a path
// over 350 characters; a session name or formalism id that cannot name a
// directory; a name that is one component of the path and is ".", ".." or
// holds a "/" (or, for an insert, a NUL: a root name holding one is
// predefined::NAME_ERROR as every path): the root name of TUB_COMM,
// GEST_MESSAGES, TMP_DATA, GLOBAL_USER_SPACE, the model categories,
// USER_LOG_FILE and LOCALIZED_FILE with I1, traced "RECUP_NOM : Panic, the root name "r" cannot name a
// file!", and I1 and I3 of GLOBAL_USER_SPACE, I1 and I2 of
// GLOBAL_FRAMEWORK_SPACE, I1 of FRAMEWORK_PROGRAMS, I2 and I3 of
// TOOL_PROGRAMS where they are read, traced "RECUP_NOM : Panic, the INSERT_n
// "i" cannot name a directory!"; an empty name keeps its place; the root
// names of the other categories are paths relative to their directory) or
// types_predefinis::PANIQUE_A_BORD (FRAMEWORK_PROGRAMS
// without I1 but asked to create; TOOL_PROGRAMS with one of I1, I2).  A
// single text over 350 characters raises zt_strings::STRING_TOO_LONG; the
// failures of the services asked (an unknown user, the context not
// initialised, CANNOT_CREATE_FILE) pass through.  Callers pass empty
// inserts, 0 and false where the category reads none of them.
[[nodiscard]] file_link recup_nom(categorie_de_fichiers categorie, std::string_view racine,
                                  std::string_view insert_1 = {}, std::string_view insert_2 = {},
                                  std::string_view insert_3 = {}, std::string_view insert_4 = {},
                                  std::int32_t indicateur = 0, bool creer_repertoire = false);

// The refusal above, for a name that a caller puts into one component of a
// path itself: "<operation> : Panic, the <what> \"<name>\" cannot name a
// directory!" under INTERNAL_ERROR (a NUL shown as \0), then
// PANIQUE_NOM_DE_FICHIERS; any other name passes.
void check_path_component(std::string_view operation, std::string_view what, std::string_view name);

// ---- directories ---------------------------------------------------------------

// Creates every missing directory of the path, outermost first, with
// interface_os::mkdir and exactly the permission bits given, whatever the
// creation mask (0700 unless said: the programs' directories are the
// service account's own; a run of "/" counts as one separator).  A
// directory that was there already keeps its mode.  A directory counts as present when the system finds
// something at its path, following links: neither a link that points
// nowhere nor a path through a file is present, and their mkdir fails.  A
// directory that cannot be made: traced by the mkdir, then
// "CREATE_DIR_IF_DOES_NOT_EXIST: pcannot create directory " and the
// directory, then CANNOT_CREATE_FILE; those made before stay.
void create_dir_if_does_not_exist(std::string_view path, std::int32_t mode = 0700);
void create_directory_path(const file_link& link);

// ---- the basic-info file and the installation ------------------------------------

// Reads "zt_basic_info" from the current directory and makes the unit
// operational.  The file missing: in soft mode, "INIT_SERVICES_FICHIERS:
// Warning,  File zt_basic_info not found. Assume defaults while we are in
// SOFT mode." under INTERNAL_ERROR, and "." for the architecture and the
// five directories; otherwise "INIT_SERVICES_FICHIERS: File zt_basic_info
// not found. Cannot start the environment." under INTERNAL_ERROR and the
// failure below.  Then the six values are traced under U_SERVICES_FICHIERS.
// Any failure (the unit already operational, the file missing out of soft
// mode, a file that cannot be read, holds fewer than six lines, a line
// too long for a bounded string, or a control character, a NUL byte or a
// form feed left after a page mark included) writes
// "INIT_SERVICES_FICHIERS : problem occured while reading zt_basic_info.
// Please check its content." as one
// line on standard error and under INTERNAL_ERROR, and raises
// PANIQUE_NOM_DE_FICHIERS; nothing changes then and no reader slot stays
// taken.
void init_services_fichiers(bool soft_mode);
// [NI] Writes "zt_basic_info" into the directory: six lines, the context's
// architecture and the five directories.  The file is written beside its
// name and renamed over it (interface_os::rewrite_file, mode 0644): a link
// or a named pipe standing at the name is replaced, never written through
// or waited on.  A file that holds these lines already (a regular file of
// this user, mode 0644, no link: what the rewrite would leave) is left as
// it is.  Its failures pass through (NAME_ERROR for a missing directory,
// USE_ERROR, DEVICE_ERROR).
void set_services_fichiers_data(const file_link& directory);
// [NI] Deletes every remembered pipe whose file exists (newest first), then
// the unit is no longer operational; the list and the directories stay.
void term_services_fichiers();
// The TUB_COMM path is no longer remembered for term_services_fichiers:
// its channel has deleted its file (a path never handed out, or forgotten
// already, changes nothing).  A process that runs a tool at each question
// is handed a new path each time: without this the list would grow by one
// path a question for the life of the session.
void forget_tub_comm(const file_link& link) noexcept;
// The TUB_COMM paths remembered now.
[[nodiscard]] std::int32_t remembered_tub_comms() noexcept;
// The installation root: the global administration directory without its
// last 18 characters ("/GLOBAL_ADMIN_DATA"), empty when it is not longer.
[[nodiscard]] std::string get_zentoria_path();
[[nodiscard]] zt_strings::vstring get_zentoria_path_vstring();

// The directories as read (empty before the initialisation).
[[nodiscard]] const zt_strings::vstring& get_repertoire_global_adm() noexcept;
[[nodiscard]] const zt_strings::vstring& get_repertoire_tmp_file() noexcept;

// ---- lock files ---------------------------------------------------------------------

// A lock is an empty file named after the lock followed by ".lock":
//   neither flag             T/name.lock
//   user_related             T/name.U.lock, U the effective user id in
//                            decimal (interface_os::get_name_user)
//   session_related, a tool  ZT_MNGR/name.lock
//   session_related          H/F/S/ZT_MNGR/name.lock
// Both flags: "GET_LOCK_NAME : USER_RELATED and SESSION_RELATED cannot be
// set together" under INTERNAL_ERROR and PANIQUE_NOM_DE_FICHIERS, before
// any other check.  No lock operation creates a directory.  Traced under
// U_SERVICES_FICHIERS.
[[nodiscard]] file_link get_lock_name(const zt_strings::vstring& name, bool user_related,
                                      bool session_related);
// [NI] The lock file exists (a file another process made, whatever it
// holds, counts).
//
// A symbolic link that points nowhere at the name is no lock: is_lock_set
// answers false, and set_lock, unset_lock and set_lock_by_name leave the
// link and refuse, with "<OPERATION> : Lock <path> is not a lock but a
// symbolic link that points nowhere; it is left as it is." under
// INTERNAL_ERROR and PANIQUE_NOM_DE_FICHIERS.
[[nodiscard]] bool is_lock_set(const zt_strings::vstring& name, bool user_related,
                               bool session_related);
// [NI] Creates the empty lock file, mode 0600, in one exclusive step: when
// two processes race for one lock exactly one creates it.  A name that
// exists, of any kind (a symbolic link to something too, which is never
// followed): "SET_LOCK : Lock <path> is already set." under INTERNAL_ERROR
// and PANIQUE_NOM_DE_FICHIERS.  A file that cannot be created otherwise:
// predefined::NAME_ERROR (a missing directory) or predefined::USE_ERROR.
void set_lock(const zt_strings::vstring& name, bool user_related, bool session_related);
// [NI] Deletes the lock file (a held lock of this process is let go).
// Missing: "UNSET_LOCK : Lock <path> is not previously set." under
// INTERNAL_ERROR and PANIQUE_NOM_DE_FICHIERS.
void unset_lock(const zt_strings::vstring& name, bool user_related, bool session_related);
// [NI] set_lock at a path the caller holds; an existing name: "SET_LOCK_BY_
// NAME : Lock <path>already set" and PANIQUE_NOM_DE_FICHIERS.
void set_lock_by_name(const file_link& path);

// ---- locks held by their holder ----------------------------------------------------
//
// A lock that stands for a process at work (the administration lock, the
// lock of an answer going on without its editor, the lock of the
// connection that serves a session) is held: its file is made already
// under a record lock (fcntl) of its holder, holding the holder's process
// id as its one line, and stays so until the holder lets it go (removes
// it, then closes it).  The system drops the record lock of a process that
// ends in any way, killed included: a lock file that no process holds is
// the lock of a holder that died, and the next one who looks takes it back
// (nobody has to remove it by hand).  A file system without record locks
// keeps the file alone as the lock.

// What one attempt at a held lock file found.
enum class held_lock_attempt : std::uint8_t {
    TAKEN,       // made, and held
    TAKEN_OVER,  // found held by no living process, and held now
    HELD,        // a living process holds it
    AGAIN,       // the file changed under the attempt: try again at once
    NOT_A_LOCK,  // a link, a directory, a file of another kind, or a file this
                 // account cannot open stands there: nobody's lock, never
                 // taken or removed (held_lock_file_fault says which)
};

// One attempt at the held lock file at path (a system path), content its
// holder's line (may be empty): made, or taken over; fd is then its
// descriptor, to be given back to let_held_lock_file_go.  A missing
// directory: predefined::NAME_ERROR; another refusal: predefined::USE_ERROR.
[[nodiscard]] held_lock_attempt try_hold_lock_file(const std::string& path, std::string_view content,
                                                   int& fd);
// What stands at the held lock file's path (a system path) when it can be
// no lock of this system, in words that follow the path ("is a link that
// points nowhere", "is a symbolic link, not a file", "is a directory, not
// a file", "is a named pipe, not a file", "is a device or a socket, not a
// file", "is a file this account cannot open (Permission denied)"); the
// empty text when nothing stands there or a file this account may open.
// Never asked by the lock's holder about its own file: it opens it.
[[nodiscard]] std::string held_lock_file_fault(const std::string& path);
// The end of the line that refuses a held lock's name where no lock can
// stand, after the operation and the lock's path: " is not a lock: it ",
// held_lock_file_fault's words ("changed while it was looked at" when it
// finds nothing wrong any more), and "; it is left as it is.".
[[nodiscard]] std::string not_a_lock_words(const std::string& path);
// Removes the file while still locked, when it is still the one held, then
// lets it go: a waiter that opened the file before its removal finds it
// gone once it gets the lock.
void let_held_lock_file_go(const std::string& path, int fd) noexcept;

// [NI] set_lock for a held lock whose holder is this process: answers true
// when this process holds it now (it held it already, or made it, or took
// it over from a holder no longer alive, traced "SET_LOCK : Lock <path> was
// held by no living process: taken back" under INTERNAL_ERROR), false when
// a living process holds it.  The directory missing: predefined::NAME_ERROR.
// Anything else at its name (held_lock_file_fault): "SET_LOCK : Lock <path>
// is not a lock: it <why>; it is left as it is." under INTERNAL_ERROR and
// PANIQUE_NOM_DE_FICHIERS.
[[nodiscard]] bool take_held_lock(const zt_strings::vstring& name, bool user_related,
                                  bool session_related);
// [NI] is_lock_set for a held lock: true when this process holds it, or
// when its file is held by a living process (or the file system keeps no
// record locks).  A lock file that no living process holds is taken back:
// "IS_LOCK_SET : Lock <path> was held by no living process: taken back"
// under INTERNAL_ERROR, the file removed, and the answer is false; taken_
// back, when given, tells whether it was so.  A link that points nowhere,
// or anything else at its name that is no lock: "IS_LOCK_SET : Lock <path>
// is not a lock: it <why>; it is left as it is." and
// PANIQUE_NOM_DE_FICHIERS, never a lock set nor a free one.
[[nodiscard]] bool is_held_lock_set(const zt_strings::vstring& name, bool user_related,
                                    bool session_related, bool* taken_back = nullptr);
// held_lock_file_fault at the held lock's name; the empty text too when
// this process holds it.
[[nodiscard]] std::string held_lock_fault(const zt_strings::vstring& name, bool user_related,
                                          bool session_related);
// This process holds the lock (take_held_lock, not let go since).
[[nodiscard]] bool holds_lock(const zt_strings::vstring& name, bool user_related,
                              bool session_related);
// Lets the held lock of this process go, if it holds it: its file removed
// (when it is still the one held: a directory removed meanwhile is no
// refusal).  Nothing is raised.
void let_held_lock_go(const zt_strings::vstring& name, bool user_related, bool session_related) noexcept;

// ---- file dates ------------------------------------------------------------------

// Six natural numbers; all 0 is empty_date.
struct date_fichier {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;

    friend bool operator==(const date_fichier&, const date_fichier&) = default;
};

inline constexpr date_fichier empty_date{};

// Month names, a month's number being its position (0 is a filler).
enum class mois : std::uint8_t {
    BIDON,
    JAN,
    FEB,
    MAR,
    APR,
    MAY,
    JUN,
    JUL,
    AUG,
    SEP,
    OCT,
    NOV,
    DEC
};

[[nodiscard]] std::string_view image(mois m) noexcept;
[[nodiscard]] mois to_mois(std::string_view text);

// [NI] The local date and time of the clock, each argument that is not 0
// kept as given in its place.  The instant is rounded to the nearest whole
// second (a half second up) before it is split, so 23:59:59.6 gives the
// next day's 0:00:00, and every field not given is the clock's own.
[[nodiscard]] date_fichier create_date(std::int32_t year = 0, std::int32_t month = 0,
                                       std::int32_t day = 0, std::int32_t hour = 0,
                                       std::int32_t minute = 0, std::int32_t second = 0);
// numerique: "2010/03/07/9/5/2"; otherwise "2010-MAR-07-9-5-2" (month and
// day in two digits, the others unpadded).  A negative field, or a month
// above 12 in the form with names: predefined::CONSTRAINT_ERROR.
[[nodiscard]] std::string date_to_string(const date_fichier& date, bool numerique);
// Reads the form with month names back (the month in any letter case).  A
// word missing, not a natural number or not a month name:
// predefined::CONSTRAINT_ERROR; over 350 characters: STRING_TOO_LONG.  The
// words are split as the text reader splits them at '-', without taking
// one of its slots.
[[nodiscard]] date_fichier string_to_date(std::string_view text);
// [NI] The date held in the companion file of the file: its path followed by
// ".date", six lines of one natural number each.  Every failure, the unit
// not initialised included: NO_DATE_ERROR, no trace.
[[nodiscard]] date_fichier get_date_file(const file_link& file);
// [NI] Writes the companion file whole, as set_services_fichiers_data writes
// the basic-info file; its failures pass through.
void set_date_file(const file_link& file, const date_fichier& date);
// [NI] Chronological order: (year, month, day, hour, minute, second)
// compared in that order.
[[nodiscard]] bool operator>(const date_fichier& left, const date_fichier& right);
[[nodiscard]] bool operator<(const date_fichier& left, const date_fichier& right);

// ---- the installation at a front end's start ------------------------------------

// The temporary-data directory holds the pipes, scripts and locks of every
// session: one that others may enter or write (a mode other than 0700, as
// 0755) is accepted, and said once at the front end's start, on standard
// error and under INTERNAL_ERROR: "INIT_SERVICES_FICHIERS : Warning, the
// temporary-data directory <path> is open to others (mode 0755): make it
// private (chmod 0700)".  Nothing when it is private, or cannot be looked
// at (its users find that out).  Answers whether it warned.
bool warn_of_an_open_tmp_directory();

// ---- tests -------------------------------------------------------------------------

// Test only: the temporary-data directory set without a basic-info file.
void set_repertoire_tmp_file(std::string_view directory);
// Test only: the clock create_date reads (seconds since the epoch and the
// nanoseconds of that second); none: the system's clock again.
struct clock_instant {
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
};
void set_clock_for_tests(std::optional<clock_instant> instant) noexcept;
// Test only: the state at process start (not operational, directories
// empty, no remembered pipe, the system's clock).
void reset_for_tests();

}  // namespace services_fichiers
