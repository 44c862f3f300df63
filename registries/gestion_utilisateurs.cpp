#include "registries/gestion_utilisateurs.hpp"

#include <crypt.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "context/borrowed_reader_slot.hpp"
#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "context/services_fichiers.hpp"
#include "registries/fichiers_administration.hpp"
#include "registries/gestion_groupes.hpp"
#include "registries/verrou_administration.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace gestion_utilisateurs {

namespace {

namespace fic = utilitaires_pour_fichiers_texte;
using utilitaires_traces::categorie_de_traces;
using table = std::vector<users>;

// ---- state ----------------------------------------------------------------------------

bool operationnel = false;
// No value until the users file is loaded (the count is then -1).
std::optional<table> user_table;
// The file's text when the table holds exactly what it says (after this
// process wrote it); otherwise a change reads the file again.
std::optional<std::string> known_text;
// Handed in at start-up by the menu caches' library.
menu_cache_eraser eraser;

// ---- traces ------------------------------------------------------------------------------

bool tracing() {
    return utilitaires_traces::is_trace_set(categorie_de_traces::U_GESTION_UTILISATEURS);
}
void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_GESTION_UTILISATEURS, text);
}
void trace_error(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
}

using zt_strings::joined;

[[noreturn]] void management_error(std::string_view text) {
    trace_error(text);
    throw USERS_MANAGEMENT_ERROR();
}

void check_operational() {
    if (!operationnel) throw GESTION_UTILISATEURS_NOT_INITIALIZED();
}

constexpr std::string_view kCorrupted =
    "GET_USER_LIST_INFO : The user management file is corrupted";

// ---- passwords ------------------------------------------------------------------------------

// Equality of two texts in a time that depends on their lengths only.
bool same_text(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size() > b.size() ? a.size() : b.size();
    volatile unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
        difference = static_cast<unsigned char>(difference | (x ^ y));
    }
    return difference == 0;
}

bool crypt_character(char c) noexcept {
    return c == '.' || c == '/' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

// The library's working area, wiped when it goes.
struct crypt_area {
    std::unique_ptr<crypt_data> data = std::make_unique<crypt_data>();
    ~crypt_area() { explicit_bzero(data.get(), sizeof(crypt_data)); }
};

// The hash of the candidate under the stored setting, empty when the
// library refuses.
std::string hash_with(const std::string& candidate, const std::string& setting) {
    crypt_area area;
    const char* h =
        crypt_rn(candidate.c_str(), setting.c_str(), area.data.get(), sizeof(crypt_data));
    if (h == nullptr || h[0] == '*') return {};
    return h;
}

// The stored value of a new password: yescrypt with the library's default
// cost and a fresh salt.  Empty when the library fails.
std::string new_hash(std::string_view password) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting) == nullptr) return {};
    std::string candidate(password);
    std::string hash = hash_with(candidate, setting);
    explicit_bzero(candidate.data(), candidate.size());
    return hash;
}

// "$", a method's name, "$": the form every hash of a method of the crypt
// library takes (a legacy scrambled value of a password beginning with "$"
// may take it too).
// The method's name ends at "$", or at "," where parameters follow it
// ("$md5,rounds=...").
std::size_t method_end(std::string_view stored) noexcept {
    return stored.find_first_of("$,", 1);
}

bool looks_like_a_method_hash(std::string_view stored) noexcept {
    if (stored.size() < 3 || stored[0] != '$') return false;
    const std::size_t end = method_end(stored);
    if (end == std::string_view::npos || end == 1) return false;
    for (const char c : stored.substr(1, end - 1))
        if (!(crypt_character(c) && c != '.' && c != '/')) return false;
    return true;
}

}  // namespace

// A whole hash of another method that the crypt library verifies (SHA-512
// crypt "$6$" of mkpasswd and chpasswd, SHA-256 "$5$", bcrypt "$2b$",
// scrypt "$7$", gost-yescrypt "$gy$", MD5 "$1$"...): the library takes it as
// a setting (crypt_checksalt), and hashing any text under it gives a text
// of its very length and setting, as it does for a hash and for no
// truncated or lengthened one.
bool is_other_method_hash(std::string_view stored) noexcept {
    // A yescrypt value is a hash only in the form this registry makes.
    if (!looks_like_a_method_hash(stored) || stored.starts_with("$y$") ||
        stored.find('\0') != std::string_view::npos)
        return false;
    try {
        const std::string text(stored);
        const int verdict = crypt_checksalt(text.c_str());
        if (verdict != CRYPT_SALT_OK && verdict != CRYPT_SALT_METHOD_LEGACY &&
            verdict != CRYPT_SALT_TOO_CHEAP)
            return false;
        const std::string probe = hash_with(std::string(), text);
        const std::size_t setting = text.rfind('$');
        return probe.size() == text.size() && setting != std::string::npos &&
               probe.compare(0, setting, text, 0, setting) == 0;
    } catch (...) {
        return false;
    }
}

namespace {

bool matches(std::string_view stored, std::string_view candidate) {
    std::string c(candidate);
    bool ok;
    if (is_hashed(stored)) {
        // A NUL would end the candidate early for the library.
        ok = c.find('\0') == std::string::npos &&
             same_text(hash_with(c, std::string(stored)), stored);
    } else {
        encript(c);
        ok = same_text(c, stored);
    }
    explicit_bzero(c.data(), c.size());
    return ok;
}

// ---- the file ------------------------------------------------------------------------------

services_fichiers::file_link users_file() {
    return services_fichiers::recup_nom(
        services_fichiers::categorie_de_fichiers::FRAMEWORK_GLOBAL_ADMIN,
        donnees_environnement::user_description_file);
}

enum class outcome : std::uint8_t {
    READ,
    CANNOT_OPEN,
    REFUSED,  // what stands at the name is not a users file: said by the check
    BAD_HEADER,
    BAD_VALUE,
    CORRUPTED,
    UNCOUNTED  // more blocks than the count: said by the reader
};

constexpr std::string_view kReader = "GET_USER_LIST_INFO";

// What stands at the name, looked at before the reader opens it: a link
// that points nowhere, a named pipe, a directory, a device, a file larger
// than a users file can be, a byte-order mark or carriage returns are
// refused, the line that says so naming the file.  Answers the text.
std::optional<std::string> checked_text(const services_fichiers::file_link& file) {
    try {
        return interface_os::read_text_file(file, donnees_environnement::max_users_file_bytes,
                                            kReader);
    } catch (const predefined::NAME_ERROR&) {
        return std::nullopt;
    }
}

// Reads the file's blocks into t, the reader's traces masked (the lines
// hold stored passwords).
// An account as read, before it becomes a record of the table: three
// plain texts, a few dozen bytes where the record holds three bounded
// strings of 350 characters.
struct read_account {
    std::string id, home, password;
};

outcome read_users(const services_fichiers::file_link& file, std::vector<read_account>& t) {
    std::size_t bytes = 0;
    try {
        const std::optional<std::string> text = checked_text(file);
        if (!text) return outcome::CANNOT_OPEN;
        bytes = text->size();
    } catch (const zt_error::error&) {
        return outcome::REFUSED;
    }
    std::optional<borrowed_reader_slot::slot> opened;
    try {
        opened.emplace(file, false, true);
    } catch (const zt_error::error&) {
        return outcome::CANNOT_OPEN;
    }
    const std::int32_t slot = opened->number();
    try {
        const vstring header =
            fic::recuperer_ligne(slot, donnees_environnement::mc_nb_user, 1, false, false);
        const std::optional<std::int32_t> n =
            header.length == 0 ? std::nullopt
                               : fichiers_administration::read_count(
                                     zt_strings::view(fic::cherche_nieme_mot(slot, header, 2)));
        if (!n) return outcome::BAD_HEADER;
        // Room for the accounts at once, as many as the count says and the
        // file can hold (a block takes 13 bytes at least), so that the
        // table is not copied as it grows.
        t.reserve(std::min(static_cast<std::size_t>(*n), bytes / 13 + 1));
        for (std::int32_t i = 0; i < *n; ++i) {
            if (fic::recuperer_ligne(slot, donnees_environnement::mc_def_user, 1, false, false)
                    .length == 0)
                return outcome::CORRUPTED;
            // Each field read whole, and only as the file can hold it back:
            // an id or a home without control characters (as add_user
            // takes them), a stored value that does not begin with a form
            // feed (the next reading would take it as a page mark).
            read_account u;
            for (std::string* field : {&u.id, &u.home, &u.password}) {
                if (fic::fin_de_fichier(slot)) return outcome::CORRUPTED;
                const std::optional<vstring> line =
                    fichiers_administration::read_whole_line(slot, field == &u.password);
                if (!line) return outcome::BAD_VALUE;
                *field = zt_strings::view(*line);
            }
            if (!u.password.empty() && u.password.front() == '\f') return outcome::BAD_VALUE;
            t.push_back(std::move(u));
        }
        // A block beyond the count would be ignored, and lost at the next
        // rewrite of the file: the count is refused instead.
        std::int64_t blocks = *n;
        while (fic::recuperer_ligne(slot, donnees_environnement::mc_def_user, 1, false, false)
                   .length != 0)
            ++blocks;
        if (blocks > *n) {
            trace_error(joined({kReader, " : the file ", services_fichiers::get_path(file),
                                " counts ", std::to_string(*n), " users (",
                                donnees_environnement::mc_nb_user, ") but holds ",
                                std::to_string(blocks), " blocks ",
                                donnees_environnement::mc_def_user,
                                ": its count is to be corrected"}));
            return outcome::UNCOUNTED;
        }
    } catch (const zt_error::error&) {
        return outcome::CORRUPTED;
    }
    return outcome::READ;
}

// Ascending by id: for each position, every later entry whose id is
// smaller is exchanged with it.  With two entries of one id this decides
// which comes first, and so which one a lookup finds.  That exchange sort
// takes time in the square of the count, so it runs only where its order
// can differ from any other sort's: ids all different have one ascending
// order, and a table already in order (as the writer leaves it) is left
// as it is by the exchanges.  Only a file in disorder that holds one id
// twice is sorted by the exchanges themselves.
table sorted_table(const std::vector<read_account>& read) {
    // The texts compare as the bounded string's "<" does: bytes unsigned,
    // a proper prefix first.
    const auto by_id = [&read](std::size_t a, std::size_t b) { return read[a].id < read[b].id; };
    std::vector<std::size_t> order(read.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    bool exchanges = false;
    if (!std::is_sorted(order.begin(), order.end(), by_id)) {
        std::sort(order.begin(), order.end(), by_id);
        exchanges = std::adjacent_find(order.begin(), order.end(), [&read](std::size_t a, std::size_t b) {
                        return read[a].id == read[b].id;
                    }) != order.end();
        if (exchanges)
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    }
    // Each record made once, in its place.
    table t;
    t.reserve(order.size());
    for (const std::size_t i : order) {
        users u;
        u.user_id = zt_strings::to_vstring(read[i].id);
        u.user_home_dir = zt_strings::to_vstring(read[i].home);
        u.user_password = zt_strings::to_vstring(read[i].password);
        t.push_back(u);
    }
    if (exchanges)
        for (std::size_t i = 0; i < t.size(); ++i)
            for (std::size_t j = i + 1; j < t.size(); ++j)
                if (t[i].user_id > t[j].user_id) std::swap(t[i], t[j]);
    return t;
}

// The traces of a failed read, then the error.
[[noreturn]] void read_failed(outcome o) {
    if (o == outcome::CANNOT_OPEN)
        trace_error("GET_USER_LIST_INFO : It seems that there is no user list file.");
    if (o == outcome::BAD_HEADER)
        trace_error("GET_USER_LIST_INFO : Bas header, the user management file is corrupted");
    if (o == outcome::BAD_VALUE)
        trace_error(
            "GET_USER_LIST_INFO : A value of the user management file cannot be held as it is: it "
            "is longer than 350 characters or holds a control character");
    management_error(kCorrupted);
}

table read_sorted(const services_fichiers::file_link& file) {
    std::vector<read_account> read;
    if (const outcome o = read_users(file, read); o != outcome::READ) read_failed(o);
    return sorted_table(read);
}

std::string file_text(const table& t) {
    std::string out =
        "This is the file that contains all the users of the\nZentoria environment\n\n";
    out.append(donnees_environnement::mc_nb_user).append(" ");
    out.append(types_predefinis::int_to_string(static_cast<std::int32_t>(t.size()))).append("\n\n");
    for (const users& u : t) {
        out.append(donnees_environnement::mc_def_user).append("\n");
        out.append(zt_strings::view(u.user_id)).append("\n");
        out.append(zt_strings::view(u.user_home_dir)).append("\n");
        out.append(zt_strings::view(u.user_password)).append("\n\n");
    }
    return out;
}

// The file replaced by the table's text, readable by its owner only; the
// table and the text become the registry's.  In two steps, for a change
// that has work to do between them: the file, then the table.
std::string write_table(const table& t) {
    std::string text = file_text(t);
    verrou_administration::rewrite(users_file(), text, 0600);
    return text;
}
void install_table(table t, std::string text) {
    user_table = std::move(t);
    known_text = std::move(text);
}
void store(table t) {
    std::string text = write_table(t);
    install_table(std::move(t), std::move(text));
}

// ---- loading ----------------------------------------------------------------------------------

// No users file inside the environment: the default one, made under the
// lock (a file another process made meanwhile is read instead).
void create_default_file() {
    verrou_administration::guard lock("GET_USER_LIST_INFO");
    if (!lock.held()) management_error(kCorrupted);
    const services_fichiers::file_link file = users_file();
    if (interface_os::something_at(file)) {
        user_table = read_sorted(file);
        return;
    }
    const std::string_view admin = zt_strings::view(donnees_environnement::default_admin_name);
    if (gestion_groupes::file_lists_members_other_than(admin))
        management_error(
            "GET_USER_LIST_INFO : There is no user file but the group file names other users than "
            "the administrator: the default user file is not created");
    std::optional<std::string> password = donnees_environnement::default_admin_password();
    if (!password)
        management_error(
            "GET_USER_LIST_INFO : There is no user file and the initial administrator password is "
            "not set: the default user file is not created");
    trace_error("GET_USER_LIST_INFO: Warning, creating default user file");
    users u;
    u.user_id = donnees_environnement::default_admin_name;
    u.user_home_dir = services_fichiers::recup_nom(
                          services_fichiers::categorie_de_fichiers::TMP_DATA, "AdmWorkspace")
                          .path;
    try {
        put_user_password(u, *password);
    } catch (...) {
        explicit_bzero(password->data(), password->size());
        throw;
    }
    explicit_bzero(password->data(), password->size());
    store(table{u});
}

void get_user_list_info() {
    try {
        const services_fichiers::file_link file = users_file();
        // A link that points nowhere is a users file that cannot be read,
        // never the absence that makes a default one over it.
        if (interface_os::something_at(file)) {
            user_table = read_sorted(file);
            known_text.reset();
        } else if (contexte_global::est_dans_env_gl()) {
            create_default_file();
        } else {
            user_table.emplace();
            known_text.reset();
        }
    } catch (const USERS_MANAGEMENT_ERROR&) {
        throw;
    } catch (const zt_error::error&) {
        management_error(kCorrupted);
    }
}

const table& loaded() {
    if (!user_table) get_user_list_info();
    return *user_table;
}

// ---- changes ------------------------------------------------------------------------------------

// Under the lock: the table as the file holds it now.  The registry's own
// table when the file is what this process last wrote, or when there is no
// file; otherwise the file read again.
table current_from_file() {
    const services_fichiers::file_link file = users_file();
    std::optional<std::string> text;
    try {
        text = checked_text(file);
    } catch (const zt_error::error&) {
        management_error(kCorrupted);
    }
    if (!text) return *user_table;
    if (known_text && same_text(*known_text, *text)) return *user_table;
    return read_sorted(file);
}

template <class Change>
void change_users(std::string_view operation, Change change) {
    verrou_administration::guard lock(operation);
    if (!lock.held()) throw USERS_MANAGEMENT_ERROR();
    table t = current_from_file();
    change(t);
    store(std::move(t));
}

const users* find(const table& t, std::string_view name) {
    for (const users& u : t)
        if (zt_strings::view(u.user_id) == name) return &u;
    return nullptr;
}

// A legacy value that verified: replaced in the file by a hash of the same
// password, if the file still holds it.  Whatever fails is traced, never
// raised: the login goes on.
void upgrade_legacy_value(const users& u, std::string_view candidate) {
    const std::string id(zt_strings::view(u.user_id));
    try {
        const std::string hash = new_hash(candidate);
        if (hash.empty() || hash.size() > static_cast<std::size_t>(zt_strings::vstring_size)) {
            trace_error(joined({"CHECK_PASSWORD : The stored password of ", id,
                                " is not upgraded: it cannot be hashed"}));
            return;
        }
        verrou_administration::guard lock("CHECK_PASSWORD");
        if (!lock.held()) {
            trace_error(
                joined({"CHECK_PASSWORD : The stored password of ", id, " is not upgraded"}));
            return;
        }
        (void)loaded();
        table t = current_from_file();
        bool replaced = false;
        for (users& entry : t) {
            if (entry.user_id == u.user_id && entry.user_password == u.user_password) {
                entry.user_password = zt_strings::to_vstring(hash);
                replaced = true;
            }
        }
        if (!replaced) {
            trace_error(joined({"CHECK_PASSWORD : The stored password of ", id,
                                " is not upgraded: the user file holds another one"}));
            return;
        }
        store(std::move(t));
    } catch (const zt_error::error&) {
        trace_error(
            joined({"CHECK_PASSWORD : The stored password of ", id, " could not be upgraded"}));
    }
}

}  // namespace

// ---- the legacy scramble
// ---------------------------------------------------------------------------

void encript(std::string& text) noexcept {
    if (text.size() < 2) return;
    const unsigned f = static_cast<unsigned char>(text[0]);
    for (std::size_t i = 1; i < text.size(); ++i)
        text[i] = static_cast<char>((static_cast<unsigned char>(text[i]) + f / 2) % 128);
}

namespace {

// $y$ parameters $ salt $ 43 characters, all of the crypt alphabet: the
// form of the hashes this registry makes.
bool is_yescrypt(std::string_view stored) noexcept {
    constexpr std::string_view prefix = "$y$";
    if (stored.substr(0, prefix.size()) != prefix) return false;
    std::string_view rest = stored.substr(prefix.size());
    for (int field = 0; field < 2; ++field) {
        const std::size_t end = rest.find('$');
        if (end == 0 || end == std::string_view::npos) return false;
        for (const char c : rest.substr(0, end))
            if (!crypt_character(c)) return false;
        rest.remove_prefix(end + 1);
    }
    if (rest.size() != 43) return false;
    for (const char c : rest)
        if (!crypt_character(c)) return false;
    return true;
}

}  // namespace

bool is_hashed(std::string_view stored) noexcept {
    if (is_yescrypt(stored)) return true;
    return is_other_method_hash(stored);
}

// ---- life cycle
// -------------------------------------------------------------------------------------

void init_users_management() {
    trace("--> <-- INIT_USERS_MANAGEMENT");
    if (operationnel)
        management_error("INIT_USERS_MANAGEMENT : GESTION_UTILISATEURS is already initialized");
    operationnel = true;
}

void term_user_management() {
    check_operational();
    trace("--> <-- TERM_USER_MANAGEMENT");
    operationnel = false;
}

// ---- queries
// ----------------------------------------------------------------------------------------

std::int32_t get_nb_users() {
    check_operational();
    return static_cast<std::int32_t>(loaded().size());
}

users get_user_by_name(std::string_view name) {
    check_operational();
    if (tracing()) trace(joined({"--> GET_USER_BY_NAME (", name, ")"}));
    const users* u = find(loaded(), name);
    if (u == nullptr) throw USER_NOT_REGISTERED();
    trace("<-- GET_USER_BY_NAME");
    return *u;
}

users get_user_by_name(const vstring& name) {
    return get_user_by_name(zt_strings::view(name));
}

users get_user_by_position(std::int32_t i) {
    check_operational();
    const table& t = loaded();
    if (i > static_cast<std::int32_t>(t.size()))
        management_error(joined({"GET_USER_BY_POSITION : there is less than ",
                                 types_predefinis::int_to_string(i), " users"}));
    if (i < 1) throw predefined::CONSTRAINT_ERROR();
    return t[static_cast<std::size_t>(i - 1)];
}

bool does_user_exist(std::string_view name) {
    check_operational();
    return find(loaded(), name) != nullptr;
}

void check_password(const users& u, std::string_view candidate) {
    check_operational();
    const std::string_view stored = zt_strings::view(u.user_password);
    if (!matches(stored, candidate)) {
        // A value in the form of a hash that the library cannot verify (a
        // method it does not know or has disabled) refuses every password:
        // the trace says why, so that the account's hash can be made anew.
        if (looks_like_a_method_hash(stored) && !is_hashed(stored)) {
            const std::string_view method = stored.substr(0, method_end(stored) + 1);
            trace_error(joined({"CHECK_PASSWORD : The stored password of ",
                                zt_strings::view(u.user_id), " is in the form of a hash of the method ",
                                method, ", which this installation's crypt library does not verify: "
                                        "no password is accepted for that account until it is "
                                        "hashed again (yescrypt: mkpasswd -m yescrypt)"}));
        }
        throw BAD_PASSWORD();
    }
    if (!is_hashed(stored)) upgrade_legacy_value(u, candidate);
}

// ---- records
// -------------------------------------------------------------------------------------------

users create_user() {
    check_operational();
    return users{};
}

void destroy_user(users& u) {
    check_operational();
    u = users{};
}

const vstring& get_user_id(const users& u) {
    check_operational();
    return u.user_id;
}

const vstring& get_user_home_dir(const users& u) {
    check_operational();
    return u.user_home_dir;
}

void put_user_id(users& u, std::string_view id) {
    check_operational();
    u.user_id = zt_strings::to_vstring(id);
}

void put_user_home_dir(users& u, std::string_view home) {
    check_operational();
    u.user_home_dir = zt_strings::to_vstring(home);
}

void put_user_password(users& u, std::string_view password) {
    check_operational();
    if (password.find('\0') != std::string_view::npos)
        management_error("PUT_USER_PASSWORD : A password cannot hold a NUL character");
    const std::string hash = new_hash(password);
    if (hash.empty() || hash.size() > static_cast<std::size_t>(zt_strings::vstring_size))
        management_error("PUT_USER_PASSWORD : The password cannot be hashed");
    u.user_password = zt_strings::to_vstring(hash);
}

// ---- changes
// -------------------------------------------------------------------------------------------

void add_user(const users& u) {
    check_operational();
    const std::string_view id = zt_strings::view(u.user_id);
    if (tracing()) trace(joined({"--> ADD_USER (", id, ")"}));
    if (const std::string reason = fichiers_administration::reason_refused(id); !reason.empty())
        management_error(joined({"ADD_USER : The user id is refused: ", reason}));
    const std::string_view home = zt_strings::view(u.user_home_dir);
    if (home.empty() || home.front() != '/' ||
        fichiers_administration::holds_control_character(home))
        management_error(
            "ADD_USER : The home directory is refused: it must be an absolute path without control "
            "characters");
    // The file holds the stored value back only without a line end, and a
    // form feed first would be read as a page mark: no control character.
    if (fichiers_administration::holds_control_character(zt_strings::view(u.user_password)))
        management_error(
            "ADD_USER : The stored password is refused: it holds a line end or another control "
            "character");
    (void)loaded();
    change_users("ADD_USER", [&](table& t) {
        if (find(t, id) != nullptr)
            management_error(joined({"ADD_USER : The user ", id, " already exists."}));
        t.push_back(u);
    });
    trace("<-- ADD_USER");
}

void delete_user(std::string_view name) {
    check_operational();
    if (tracing()) trace(joined({"--> DELETE_USER (", name, ")"}));
    // The user leaves its groups too: without the groups registry nothing
    // is changed, rather than the deletion written and then a failure.
    (void)gestion_groupes::get_nb_group();
    if (name == zt_strings::view(donnees_environnement::default_admin_name)) {
        trace_error(joined({"DELETE_USER : The user ", name, " cannot be deleted."}));
        throw ADMIN_DESTRUCTION_ERROR();
    }
    (void)loaded();
    verrou_administration::guard lock("DELETE_USER");
    if (!lock.held()) throw USERS_MANAGEMENT_ERROR();
    table t = current_from_file();
    if (find(t, name) == nullptr)
        management_error(
            joined({"DELETE_USER : Cannot delete ", name, " while he/she does not exist."}));
    table kept;
    for (users& u : t)
        if (zt_strings::view(u.user_id) != name) kept.push_back(std::move(u));
    std::string text = write_table(kept);
    // Written.  The user's caches lie under its home, which the registry
    // finds only while its table still holds the user: they are erased, and
    // the user taken out of its groups (whose change erases them again),
    // before the table is replaced, which it is however that ends.
    try {
        erase_menu_caches_of(name);
        for (std::int32_t i = 1; i <= gestion_groupes::get_nb_group(); ++i) {
            const gestion_groupes::groups g = gestion_groupes::get_group_by_pos(i);
            try {
                gestion_groupes::check_user_name(g, name);
            } catch (const gestion_groupes::NOT_IN_GROUP&) {
                continue;
            }
            gestion_groupes::del_user_in_group(zt_strings::view(g.group_id), name);
        }
    } catch (...) {
        install_table(std::move(kept), std::move(text));
        throw;
    }
    install_table(std::move(kept), std::move(text));
    trace("<-- DELETE_USER");
}

namespace {

[[noreturn]] void no_eraser() {
    trace_error("ERASE_MENU_CACHES : Panique, no menu cache eraser is installed");
    throw MENU_CACHE_ERASER_NOT_INSTALLED();
}

}  // namespace

std::string users_file_refusal() {
    const std::string path = services_fichiers::get_path(users_file());
    const int fd = zt_encapsulation::ZT_encapsulation_open_regular_read(path.c_str());
    if (fd >= 0) {
        (void)zt_encapsulation::ZT_encapsulation_close_quiet(fd);
        return {};
    }
    const bool something = zt_encapsulation::ZT_encapsulation_path_exists(path.c_str());
    if (-fd == ENOENT && !something) return {};
    const std::string why = -fd == ENOENT   ? std::string("a link that points nowhere")
                            : -fd == EINVAL ? std::string("not a regular file")
                                            : zt_encapsulation::ZT_encapsulation_error_text(-fd);
    return joined({"cannot read the users file ", path, " (", why, ")"});
}

std::int32_t warn_of_relative_homes() {
    check_operational();
    // Read aside, not loaded: the front end's children load the file as
    // it stands at each login.  A file that cannot be read is said at the
    // first login.
    table t;
    try {
        const services_fichiers::file_link file = users_file();
        if (!interface_os::something_at(file)) return 0;
        // Not even traced: the front end refuses to start on it.
        if (!users_file_refusal().empty()) return 0;
        t = read_sorted(file);
    } catch (const zt_error::error&) {
        return 0;
    }
    std::int32_t said = 0;
    for (const users& u : t) {
        const std::string_view home = zt_strings::view(u.user_home_dir);
        if (!home.empty() && home.front() == '/') continue;
        const std::string line = joined({"GET_USER_LIST_INFO : Warning, the home directory ", home,
                                         " of the user ", zt_strings::view(u.user_id),
                                         " is a relative path: make it absolute"});
        zt_encapsulation::ZT_encapsulation_stderr(line + "\n");
        try {
            trace_error(line);
        } catch (const zt_error::error&) {  // a trace that cannot be written changes nothing
        }
        ++said;
    }
    return said;
}

void install_hooks() noexcept {
    services_fichiers::set_home_finder([](std::string_view user) {
        return zt_strings::to_string(get_user_home_dir(get_user_by_name(user)));
    });
}

void set_menu_cache_eraser(const menu_cache_eraser& e) noexcept {
    eraser = e;
}

void erase_menu_caches_of(std::string_view user) {
    if (eraser.caches_of == nullptr) no_eraser();
    eraser.caches_of(user);
}

void erase_every_menu_cache() {
    if (eraser.every_cache == nullptr) no_eraser();
    eraser.every_cache();
}

void reset_for_tests() {
    operationnel = false;
    user_table.reset();
    known_text.reset();
}

}  // namespace gestion_utilisateurs
