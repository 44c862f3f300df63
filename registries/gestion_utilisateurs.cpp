#include "registries/gestion_utilisateurs.hpp"

#include <crypt.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "context/services_fichiers.hpp"
#include "registries/fichiers_administration.hpp"
#include "registries/gestion_groupes.hpp"
#include "registries/verrou_administration.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace gestion_utilisateurs {

namespace {

using utilitaires_traces::categorie_de_traces;

// An account as a change handles it: three plain texts.
struct read_account {
    std::string id, home, password;
};
using accounts = std::vector<read_account>;

// Where one account's id, home and stored value lie in the table's text.
struct place {
    std::uint32_t at[3];
    std::uint16_t size[3];
};

// The loaded table: the users file's text (or the text this process wrote
// there) and the places of its accounts in table order; a record is made
// when one is asked for.  Records of three bounded strings would take 1 KB
// an account (100 MB at 100,000 accounts, made at every login); the text
// and the places take the file's size and 20 bytes an account.
struct table {
    std::string text;
    std::vector<place> places;
    // The text is what this process last wrote: the table holds exactly
    // what the file says while the file still holds it; otherwise a change
    // reads the file again.
    bool written_here = false;
};

// What the users file was when a table was read from it: which file, its
// size, when its content and its status last changed.
struct file_identity {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_seconds = 0, status_changed_seconds = 0;
    std::int32_t modified_nanoseconds = 0, status_changed_nanoseconds = 0;
    friend bool operator==(const file_identity&, const file_identity&) = default;
};

// Whether an open file still holds what it held: the same file, of the
// same size, its content last changed at the same time.  Its status may
// have changed (a rename over its name unlinks it: its link count and so
// its status change, its content stays).
bool same_content(const std::optional<file_identity>& now, const file_identity& then) noexcept {
    return now && now->device == then.device && now->inode == then.inode && now->size == then.size &&
           now->modified_seconds == then.modified_seconds &&
           now->modified_nanoseconds == then.modified_nanoseconds;
}

// The identity a status tells (its call's error number first), when it is
// of a regular file.
std::optional<file_identity> identity_in(int error, const zt_encapsulation::file_status& st) {
    if (error != 0 || st.kind != zt_encapsulation::path_kind::REGULAR) return std::nullopt;
    return file_identity{st.device,          st.inode,
                         st.size,            st.changed_seconds,
                         st.status_changed_seconds, st.changed_nanoseconds,
                         st.status_changed_nanoseconds};
}

// A table the listening process read for the connections' processes it
// forks, and what it depends on: each child takes it over at its login
// while the file is still the one it was read from, instead of reading the
// file again (a fork hands the pages over without copying them).
struct kept_table {
    table t;
    file_identity read_from;
    // The file changed so shortly before it was read that a later change
    // could leave its times and size as they were: never taken over.
    bool unsure = false;
    // The process that read it, which never takes it over itself: a table
    // it loaded would pass to every later child unchecked.
    std::int32_t keeper = 0;
    // A child found the file changed: the table is of no use to it, and
    // is left as it is rather than freed (its pages are the listening
    // process's, which the fork shares: freeing them would only cost
    // their unmapping).
    bool given_up = false;
};

// ---- state ----------------------------------------------------------------------------

bool operationnel = false;
// No value until the users file is loaded (the count is then -1).
std::optional<table> user_table;
std::optional<kept_table> kept;
// The file as it was when keep_for_children last failed to read it: not
// read again (nor its failure traced again) until it changes.
std::optional<file_identity> unreadable;
// Handed in at start-up by the menu caches' library.
menu_cache_eraser eraser;
// The users file as this process read it to look an account up without
// making the table: kept open, so that whatever it needs later (another
// account, the whole table) is read from the very bytes the lookup read,
// whatever another process put at the name since (a rewrite replaces the
// file by a rename: this one stays as it was).  Which file it is, as it
// was when it was read through, tells whether it still holds them.
struct open_reading {
    int fd = -1;
    file_identity read_as;
    // The account looked up, and what the lookup found of it.
    std::string name;
    std::optional<users> found;
};
std::optional<open_reading> reading;

// The kept reading closed, once a table holds the process's accounts.
void forget_reading() noexcept {
    if (reading && reading->fd >= 0) (void)zt_encapsulation::ZT_encapsulation_close_quiet(reading->fd);
    reading.reset();
}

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

// The library's working area (32 kB), wiped when it goes.  It is pages of
// its own, given back at the end of the hash: a heap block would keep them
// in the process for good, and in a front end's child it would land on the
// listening process's heap pages and copy them.  The heap only when the
// system gives no pages.
struct crypt_area {
    crypt_data* data = nullptr;
    std::unique_ptr<crypt_data> fallback;
    crypt_area() {
        data = static_cast<crypt_data*>(zt_encapsulation::ZT_encapsulation_map_area(sizeof(crypt_data)));
        if (data == nullptr) {
            fallback = std::make_unique<crypt_data>();
            data = fallback.get();
        }
    }
    crypt_area(const crypt_area&) = delete;
    crypt_area& operator=(const crypt_area&) = delete;
    ~crypt_area() {
        explicit_bzero(data, sizeof(crypt_data));
        if (!fallback) zt_encapsulation::ZT_encapsulation_unmap_area(data, sizeof(crypt_data));
    }
};

// The hash of the candidate under the stored setting, empty when the
// library refuses.
std::string hash_with(const std::string& candidate, const std::string& setting) {
    crypt_area area;
    const char* h =
        crypt_rn(candidate.c_str(), setting.c_str(), area.data, sizeof(crypt_data));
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
// library takes.  A value of that form is never taken as a legacy
// scrambled one (whose password would begin with "$"): the crypt library
// verifies it, or nothing does.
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

// Whether the crypt library takes the text as the setting of a method it
// knows (legacy and cheap ones included).
bool known_setting(const std::string& setting) noexcept {
    const int verdict = crypt_checksalt(setting.c_str());
    return verdict == CRYPT_SALT_OK || verdict == CRYPT_SALT_METHOD_LEGACY ||
           verdict == CRYPT_SALT_TOO_CHEAP;
}

// A value of the form of another method's hash ("$6$..."), one the
// library could verify.  A yescrypt value is a hash only in the form this
// registry makes.
bool other_method_form(std::string_view stored) noexcept {
    return looks_like_a_method_hash(stored) && !stored.starts_with("$y$") &&
           stored.find('\0') == std::string_view::npos;
}

// DES: a salt of two characters and eleven of hash; BSDi's extended DES:
// "_", four of rounds, four of salt, eleven of hash.  Answers the length of
// the setting, 0 for another form.
std::size_t traditional_setting(std::string_view stored) noexcept {
    const bool extended = stored.size() == 20 && stored.front() == '_';
    if (stored.size() != 13 && !extended) return 0;
    for (const char c : stored.substr(extended ? 1 : 0))
        if (!crypt_character(c)) return 0;
    return extended ? 9 : 2;
}

// The candidate verified against a value that may be a whole hash of a
// method the library knows, in one hash: the candidate's hash under the
// value is of the value's very length and begins with its first
// setting_length characters exactly when the value is a whole hash (for no
// truncated or lengthened one).  Nothing when it is no such hash.
std::optional<bool> verified_under(std::string_view stored, std::size_t setting_length,
                                   std::string_view candidate) {
    const std::string text(stored);
    if (!known_setting(text)) return std::nullopt;
    std::string c(candidate);
    // A NUL would end the candidate early for the library: the value's
    // form is still looked at, with a text that matches nothing.
    const bool nul = c.find('\0') != std::string::npos;
    if (nul) {
        explicit_bzero(c.data(), c.size());
        c.clear();
    }
    const std::string hash = hash_with(c, text);
    explicit_bzero(c.data(), c.size());
    if (hash.size() != text.size() || hash.compare(0, setting_length, text, 0, setting_length) != 0)
        return std::nullopt;
    return !nul && same_text(hash, text);
}

// The parameters of the hashes this registry makes ("j9T" in
// "$y$j9T$salt$hash"): the library's default cost.  Empty when it makes
// none.
std::string own_parameters() {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting) == nullptr) return {};
    const std::string_view s(setting);
    const std::size_t end = s.find('$', 3);
    return end == std::string_view::npos ? std::string() : std::string(s.substr(3, end - 3));
}

// The method a value in a hash's form names ("$6$", "$md5,"), as the crypt
// library would be asked to verify it; the traditional forms by name.
std::string_view method_of(std::string_view stored) noexcept {
    if (traditional_setting(stored) != 0) return stored.size() == 13 ? "DES" : "BSDi DES";
    return stored.substr(0, method_end(stored) + 1);
}

// What the legacy scramble gives: the first character as it was, each
// later one below 128.  It leaves a text of less than two characters as
// it is: a value of one character is the password itself, in clear, and
// is taken for none.  A later character beyond 127 no scramble made.
// Answers why a value is none ("" when it is one).
std::string_view why_no_scramble(std::string_view stored) noexcept {
    if (stored.empty()) return "is empty";
    if (stored.size() < 2)
        return "is of one character, which an earlier version's scramble left as it was: the "
               "password itself, in clear";
    for (const char c : stored.substr(1))
        if (static_cast<unsigned char>(c) > 127)
            return "holds a character beyond 127 after its first, which no scramble makes";
    return {};
}

// The candidate scrambled and compared with a legacy value.
bool scramble_matches(std::string_view stored, std::string_view candidate) {
    std::string c(candidate);
    encript(c);
    const bool ok = same_text(c, stored);
    explicit_bzero(c.data(), c.size());
    return ok;
}

// A value classified and, with a candidate, verified: the one place that
// decides what a stored value is.  A form that needs the library's word
// (another method's whole hash, a traditional one) costs one hash, of the
// candidate when there is one (so that a check hashes once), else of the
// empty text; the other forms cost none without a candidate.  A value of
// a hash's form is never taken as a legacy one, whatever the library
// verifies.
struct examination {
    stored_kind kind;
    bool matches = false;
};

examination examine(std::string_view stored, std::optional<std::string_view> candidate) {
    if (!stored.empty() && (stored.front() == '!' || stored.front() == '*'))
        return {stored_kind::LOCKED};
    const std::string_view c = candidate.value_or("");
    if (is_yescrypt(stored))
        return {stored_kind::YESCRYPT,
                candidate && verified_under(stored, stored.rfind('$'), c).value_or(false)};
    if (looks_like_a_method_hash(stored)) {
        if (other_method_form(stored))
            if (const std::optional<bool> verdict = verified_under(stored, stored.rfind('$'), c))
                return {stored_kind::OTHER_METHOD, candidate && *verdict};
        return {known_setting(std::string(method_of(stored))) ? stored_kind::NO_WHOLE_HASH
                                                              : stored_kind::UNKNOWN_METHOD};
    }
    if (const std::size_t setting = traditional_setting(stored); setting != 0) {
        if (const std::optional<bool> verdict = verified_under(stored, setting, c))
            return {stored_kind::TRADITIONAL, candidate && *verdict};
        return {stored_kind::UNKNOWN_METHOD};
    }
    if ((!stored.empty() && stored.front() == '$') || !why_no_scramble(stored).empty())
        return {stored_kind::NO_PASSWORD};
    return {stored_kind::LEGACY, candidate && scramble_matches(stored, c)};
}

}  // namespace

stored_kind kind_of(std::string_view stored) noexcept {
    try {
        return examine(stored, std::nullopt).kind;
    } catch (...) {
        // Out of memory: the value is taken as one that opens nothing.
        return stored_kind::NO_PASSWORD;
    }
}

namespace {

// A refusal costs at least what an unknown user's does, one hash of the
// registry's own method and cost (utilitaires_orvel_server checks an
// unknown user's candidate against such a hash): the refusals of other
// methods, of cheaper yescrypt costs, of legacy values and of the values
// that refuse every password spend one more, so that the time of a
// refusal does not tell an account's kind of stored value.  (The answer's
// words tell an unknown user from a wrong password.)
bool cost_an_own_hash(std::string_view stored, stored_kind kind) {
    if (kind != stored_kind::YESCRYPT) return false;
    const std::string own = own_parameters();
    return !own.empty() && stored.substr(3, stored.find('$', 3) - 3) == own;
}

void spend_a_hash(std::string_view candidate) {
    std::string hash = new_hash(candidate);
    explicit_bzero(hash.data(), hash.size());
}

// What an earlier version's scramble of which password gives a value of
// DES's form; empty for another form.
std::string scramble_of_that_form(std::string_view stored) {
    if (traditional_setting(stored) == 0) return {};
    return stored.size() == 13
               ? std::string("an earlier version's scramble of a password of 13 characters gives "
                             "that form too")
               : std::string("an earlier version's scramble of a password of 20 characters "
                             "beginning with \"_\" gives that form too");
}

// Why no password opens the account, for the kinds that refuse every one:
// the trace says it, so that the account's value can be made anew.
std::string why_refused(stored_kind kind, std::string_view id, std::string_view stored) {
    constexpr std::string_view hash_again =
        ": no password is accepted for that account until it is hashed again (yescrypt: mkpasswd "
        "-m yescrypt)";
    if (kind == stored_kind::LOCKED)
        return joined({"CHECK_PASSWORD : The account ", id,
                       " is locked (its stored password begins with \"", stored.substr(0, 1),
                       "\"): no password is accepted for it until it is unlocked"});
    if (kind == stored_kind::NO_PASSWORD) {
        const std::string_view why =
            why_no_scramble(stored).empty()
                ? std::string_view("begins with \"$\" but is no hash, as an earlier version's "
                                   "scramble of a password beginning with \"$\" may be")
                : why_no_scramble(stored);
        return joined({"CHECK_PASSWORD : The account ", id, " is locked (its stored password ", why,
                       "): no password is accepted for it until it is given a hash (yescrypt: "
                       "mkpasswd -m yescrypt)"});
    }
    if (kind == stored_kind::NO_WHOLE_HASH)
        return joined({"CHECK_PASSWORD : The stored password of ", id,
                       " begins as a hash of the method ", method_of(stored),
                       " but is no whole hash of that method", hash_again});
    // A method the library does not know, or has disabled.
    return joined({"CHECK_PASSWORD : The stored password of ", id,
                   " is in the form of a hash of the method ", method_of(stored),
                   ", which this installation's crypt library does not verify", hash_again,
                   traditional_setting(stored) == 0 ? "" : "; ", scramble_of_that_form(stored)});
}

// A refused password of a value in DES's form, which an earlier version's
// scramble of a password of its length gives too (BANANASPLIT12 gives
// BbobobtqmjuRS): said, so that the account can be found and given a new
// hash.  Nothing of the password given is said.
std::string maybe_scrambled(std::string_view id, std::string_view stored) {
    return joined({"CHECK_PASSWORD : The stored password of ", id, " is in the form of a ",
                   method_of(stored), " hash and refused the password given; ",
                   scramble_of_that_form(stored),
                   ": if its right password is refused, give the account a new hash (yescrypt: "
                   "mkpasswd -m yescrypt)"});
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

// What a line can take: 350 characters, its line end, a page mark, and
// the byte after it, which tells whether the file goes on.
constexpr std::size_t line_room = static_cast<std::size_t>(zt_strings::vstring_size) + 3;
// What a block's three fields can take, each a line that may be followed
// by the empty piece of a line of 350 characters.
constexpr std::size_t block_room = 6 * line_room + 1;

// A users file read in parts from its start through an open descriptor,
// for a lookup that keeps none of its text: the part at hand and the
// bytes not taken yet before it.  What the text reader refuses of a whole
// file (interface_os::read_text_file) is told here as a refusal without a
// word: a byte-order mark, a carriage return before a line end, more bytes
// than a users file holds, a failed read.
struct file_parts {
    int fd = -1;
    std::string buffer;
    // What one read asks for: 64 kB, or the whole file when it is smaller.
    std::size_t part = 0;
    bool ended = false;
    bool refused = false;
    std::int64_t bytes = 0;
    char last = '\0';  // the byte read before the buffer's new part

    // Reads the open file, of that size when it was looked at, from its
    // first byte (the descriptor's own offset is not moved).
    file_parts(int descriptor, std::int64_t size) : fd(descriptor) {
        part = static_cast<std::size_t>(std::clamp<std::int64_t>(size + 1, 1, 64 * 1024));
        buffer.reserve(part + block_room);
    }
    // The bytes from kept on, followed by at least wanted more (fewer at
    // the file's end); they then begin the buffer.
    void refill(std::size_t kept, std::size_t wanted) {
        buffer.erase(0, kept);
        while (!ended && buffer.size() < wanted) {
            const std::size_t old = buffer.size();
            buffer.resize(old + part);
            const std::int64_t n =
                zt_encapsulation::ZT_encapsulation_read_text_at(fd, buffer.data() + old, part, bytes);
            buffer.resize(old + static_cast<std::size_t>(n > 0 ? n : 0));
            if (n <= 0) {
                refused = refused || n < 0;
                ended = true;
                break;
            }
            const std::string_view got = std::string_view(buffer).substr(old);
            // A first part shorter than the mark and the mark's beginning
            // is refused too: the whole reading then looks at it.
            if (bytes == 0 && interface_os::byte_order_mark.starts_with(got.substr(0, 3)))
                refused = true;
            bytes += n;
            if (bytes > donnees_environnement::max_users_file_bytes ||
                (last == '\r' && got.front() == '\n') || got.find("\r\n") != std::string_view::npos)
                refused = true;
            last = got.back();
            if (refused) ended = true;
        }
    }
};

// The lines of a users file's text, taken forwards as the text reader
// takes a file's (utilitaires_pour_fichiers_texte): a line of 350
// characters or more in pieces of 350 (one of exactly 350 followed by an
// empty one), a form feed right after a line end dropped as a page mark, a
// last line without its line end a line.  The registry reads its file in
// one pass over the text it has already read whole, without a reader's
// slot: a login against 100,000 accounts reads 500,000 lines.  With file
// parts, the text is the part at hand, made long enough (room) before
// each line that is looked for and before each block, so that the lines
// of a block stay where they are while it is read.
struct line_cutter {
    std::string_view text;
    std::size_t at = 0;
    bool after_line_end = false;
    file_parts* parts = nullptr;

    // At least room bytes ahead, or the file's end.
    void make_room(std::size_t room) {
        if (parts == nullptr || parts->ended || text.size() - at >= room) return;
        parts->refill(at, room);
        text = parts->buffer;
        at = 0;
    }
    // Whether no line is left: the reader's cursor off the lines.
    [[nodiscard]] bool done() const noexcept {
        return at == text.size() ||
               (after_line_end && at + 1 == text.size() && text[at] == '\f');
    }
    // The next line; the empty line when none is left.
    std::string_view next() noexcept {
        if (done()) {
            at = text.size();
            return {};
        }
        if (after_line_end && text[at] == '\f') ++at;
        const std::size_t room = std::min<std::size_t>(zt_strings::vstring_size, text.size() - at);
        const std::string_view line = text.substr(at, room);
        const std::size_t end = line.find('\n');
        after_line_end = end != std::string_view::npos;
        at += after_line_end ? end + 1 : room;
        return after_line_end ? line.substr(0, end) : line;
    }
    // The next line whose first blank-separated word is the keyword, letter
    // case ignored; the empty line when none is left.
    std::string_view next_with(std::string_view keyword) {
        for (make_room(line_room); !done(); make_room(line_room)) {
            const std::string_view line = next();
            if (line.size() >= keyword.size() && zt_strings::same_ignoring_case(word(line, 1), keyword))
                return line;
        }
        return {};
    }
    // The n-th blank-separated word of the line; empty beyond the last.
    static std::string_view word(std::string_view line, int n) noexcept {
        for (;;) {
            const std::size_t begin = line.find_first_not_of(' ');
            if (begin == std::string_view::npos) return {};
            line.remove_prefix(begin);
            const std::string_view w = line.substr(0, line.find(' '));
            if (--n == 0) return w;
            line.remove_prefix(w.size());
        }
    }
    // The next line whole (see fichiers_administration::read_whole_line):
    // nothing when it is longer than a value can be, or holds a control
    // character and control_characters is false.
    std::optional<std::string_view> whole_line(bool control_characters) noexcept {
        const std::string_view line = next();
        if (!control_characters && fichiers_administration::holds_control_character(line))
            return std::nullopt;
        if (line.size() < static_cast<std::size_t>(zt_strings::vstring_size) || done()) return line;
        if (!next().empty()) return std::nullopt;
        return line;
    }
};

// The three fields of one block, as they stand in the text at hand.
struct block {
    std::string_view field[3];
};

// The blocks of a users file, each handed to take in file order, and what
// the file's count is: READ, BAD_HEADER, BAD_VALUE, CORRUPTED, or
// UNCOUNTED with blocks the number of blocks the file holds.  The one
// reading of the file's lines, whether the file is read whole or in parts.
template <class Take>
outcome read_blocks(line_cutter& lines, std::int64_t& count, std::int64_t& blocks, Take take) {
    try {
        const std::string_view header = lines.next_with(donnees_environnement::mc_nb_user);
        const std::optional<std::int32_t> n =
            header.empty() ? std::nullopt
                           : fichiers_administration::read_count(line_cutter::word(header, 2));
        if (!n) return outcome::BAD_HEADER;
        count = *n;
        for (std::int32_t i = 0; i < *n; ++i) {
            if (lines.next_with(donnees_environnement::mc_def_user).empty())
                return outcome::CORRUPTED;
            // Each field read whole, and only as the file can hold it back:
            // an id or a home without control characters (as add_user
            // takes them), a stored value that does not begin with a form
            // feed (the next reading would take it as a page mark).
            lines.make_room(block_room);
            block b;
            for (int f = 0; f < 3; ++f) {
                if (lines.done()) return outcome::CORRUPTED;
                const std::optional<std::string_view> line = lines.whole_line(f == 2);
                if (!line) return outcome::BAD_VALUE;
                b.field[f] = *line;
            }
            if (b.field[2].starts_with('\f')) return outcome::BAD_VALUE;
            take(b);
        }
        // A block beyond the count would be ignored, and lost at the next
        // rewrite of the file: the count is refused instead.
        blocks = *n;
        while (!lines.next_with(donnees_environnement::mc_def_user).empty()) ++blocks;
        if (blocks > *n) return outcome::UNCOUNTED;
    } catch (const zt_error::error&) {
        return outcome::CORRUPTED;
    }
    return outcome::READ;
}

// Reads the file's blocks into t, in file order.  Nothing of the file's
// lines is traced (they hold stored passwords).
outcome read_users(const services_fichiers::file_link& file, table& t);

// The blocks of the table's text, the file's at that path.
outcome parse_users(const services_fichiers::file_link& file, table& t) {
    line_cutter lines{t.text};
    std::int64_t count = 0;
    std::int64_t blocks = 0;
    bool reserved = false;
    const outcome o = read_blocks(lines, count, blocks, [&](const block& b) {
        // Room for the accounts at once, as many as the count says and
        // the file can hold (a block takes 13 bytes at least), so that
        // the table is not copied as it grows.
        if (!reserved)
            t.places.reserve(std::min(static_cast<std::size_t>(count), t.text.size() / 13 + 1));
        reserved = true;
        place u{};
        for (int f = 0; f < 3; ++f) {
            u.at[f] = static_cast<std::uint32_t>(b.field[f].data() - t.text.data());
            u.size[f] = static_cast<std::uint16_t>(b.field[f].size());
        }
        t.places.push_back(u);
    });
    if (o == outcome::UNCOUNTED)
        trace_error(joined({kReader, " : the file ", services_fichiers::get_path(file), " counts ",
                            std::to_string(count), " users (", donnees_environnement::mc_nb_user,
                            ") but holds ", std::to_string(blocks), " blocks ",
                            donnees_environnement::mc_def_user, ": its count is to be corrected"}));
    return o;
}

outcome read_users(const services_fichiers::file_link& file, table& t) {
    try {
        std::optional<std::string> text = checked_text(file);
        if (!text) return outcome::CANNOT_OPEN;
        t.text = std::move(*text);
    } catch (const zt_error::error&) {
        return outcome::REFUSED;
    }
    return parse_users(file, t);
}

std::string_view field(const table& t, const place& p, int f) noexcept {
    return std::string_view(t.text).substr(p.at[f], p.size[f]);
}
std::string_view id_of(const table& t, const place& p) noexcept {
    return field(t, p, 0);
}

// The record of an account of the table.
users record(const table& t, const place& p) {
    return users{zt_strings::to_vstring(field(t, p, 0)), zt_strings::to_vstring(field(t, p, 1)),
                 zt_strings::to_vstring(field(t, p, 2))};
}

// Counts over positions 0..n-1, each count changed and each sum of the
// first ones taken in log n steps.
struct counts_tree {
    std::vector<std::uint32_t> c;
    explicit counts_tree(std::size_t n) : c(n + 1, 0) {}
    void add(std::size_t at, std::int32_t d) {
        for (std::size_t i = at + 1; i < c.size(); i += i & (~i + 1))
            c[i] = static_cast<std::uint32_t>(static_cast<std::int64_t>(c[i]) + d);
    }
    // The sum of the counts of the positions below end.
    [[nodiscard]] std::size_t below(std::size_t end) const {
        std::size_t sum = 0;
        for (std::size_t i = end; i > 0; i -= i & (~i + 1)) sum += c[i];
        return sum;
    }
    // The position where the sum reaches rank + 1 (counts of 0 or 1).
    [[nodiscard]] std::size_t position_of_rank(std::size_t rank) const {
        std::size_t at = 0;
        std::size_t step = 1;
        while (step * 2 < c.size()) step *= 2;
        for (; step > 0; step /= 2)
            if (at + step < c.size() && c[at + step] <= rank) {
                at += step;
                rank -= c[at];
            }
        return at;
    }
};

// The order the exchange sort leaves the n entries of one id in, their
// file positions given ascending.  For the entries of one id only the
// entries of smaller ids count: each pass of the exchanges that finds an
// entry of that id first among the entries not placed yet moves it behind
// the run of entries of that id that follows it, and consumes the next
// entry of a smaller id after that run.  So the entries, taken in file
// order, are each appended to a ring, which turns by the number of smaller
// entries between that entry and the next one (after the last one: up to
// the end).  smaller_before[j] is the number of entries of smaller ids
// before entry j in the file, smaller_total their number in the whole
// file.  The ring is unwound backwards from its end in a counts tree of
// its free places: n log n.
void order_of_one_id(std::vector<std::uint32_t>& entries,
                     const std::vector<std::size_t>& smaller_before, std::size_t smaller_total) {
    const std::size_t n = entries.size();
    counts_tree free(n);
    for (std::size_t i = 0; i < n; ++i) free.add(i, 1);
    std::vector<std::uint32_t> placed(n);
    std::size_t start = 0;  // the rank, among the free places, where the ring is read from
    for (std::size_t j = n; j-- > 0;) {
        const std::size_t left = j + 1;
        const std::size_t end = j + 1 < n ? smaller_before[j + 1] : smaller_total;
        const std::size_t turns = (end - smaller_before[j]) % left;
        start = (start + left - turns) % left;
        const std::size_t rank = (start + left - 1) % left;
        const std::size_t at = free.position_of_rank(rank);
        placed[at] = entries[j];
        free.add(at, -1);
        if (start > 0) --start;
    }
    entries = std::move(placed);
}

// Ascending by id: for each position, every later entry whose id is
// smaller is exchanged with it.  With two entries of one id this decides
// which comes first, and so which one a lookup finds, in an order no
// stable sort gives ("b", "b'", "a" become "a", "b'", "b").  The exchanges
// take time in the square of the count: the same order is made in n log n,
// a stable sort by id and, for each id held more than once, the order its
// entries take (order_of_one_id).  A table already in order (as the writer
// leaves it) is left as it is, as the exchanges leave it.  The ids compare
// as the bounded string's "<" does: bytes unsigned, a proper prefix first.
void sort_by_id(table& t) {
    std::vector<place>& p = t.places;
    const auto by_id = [&t](const place& a, const place& b) { return id_of(t, a) < id_of(t, b); };
    if (std::is_sorted(p.begin(), p.end(), by_id)) return;
    const std::size_t n = p.size();
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return by_id(p[a], p[b]); });
    // The file positions of the entries of the ids smaller than the one at hand.
    std::optional<counts_tree> smaller;
    std::vector<place> sorted;
    sorted.reserve(n);
    std::vector<std::uint32_t> entries;
    std::vector<std::size_t> smaller_before;
    for (std::size_t g = 0; g < n;) {
        std::size_t e = g + 1;
        while (e < n && id_of(t, p[order[e]]) == id_of(t, p[order[g]])) ++e;
        entries.assign(order.begin() + static_cast<std::ptrdiff_t>(g),
                       order.begin() + static_cast<std::ptrdiff_t>(e));
        if (entries.size() > 1) {
            if (!smaller) {
                smaller.emplace(n);
                for (std::size_t k = 0; k < g; ++k) smaller->add(order[k], 1);
            }
            smaller_before.clear();
            for (const std::uint32_t k : entries) smaller_before.push_back(smaller->below(k));
            order_of_one_id(entries, smaller_before, g);
        }
        for (const std::uint32_t k : entries) {
            sorted.push_back(p[k]);
            if (smaller) smaller->add(k, 1);
        }
        g = e;
    }
    p = std::move(sorted);
}

// ---- a login's lookup -----------------------------------------------------------------

// The identity of an open file; none when it cannot be told.
std::optional<file_identity> identity_of_descriptor(int fd) {
    zt_encapsulation::file_status st;
    return identity_in(zt_encapsulation::ZT_encapsulation_descriptor_status(fd, st), st);
}

// What a lookup found: the account, or none of that id.
using answer = std::optional<users>;

// The first account of that id in table order, found in one pass over
// the open file read in parts, as the C library's lookup scans the
// password file, without making the table: the blocks of that id and, for
// an id held more than once, how many blocks of smaller ids lie before
// each, which decide where the exchange sort leaves them
// (order_of_one_id).  Every line is cut and looked at, as the table's
// reading takes it, whatever the file's shape.  Nothing when the file is
// to be read whole instead: its reading refuses it (and then says why).
std::optional<answer> passed_line_by_line(int fd, std::int64_t size, std::string_view name) {
    file_parts parts(fd, size);
    line_cutter lines{};
    lines.parts = &parts;
    std::vector<users> found;
    std::vector<std::size_t> smaller_before;
    std::size_t smaller = 0;
    std::int64_t count = 0;
    std::int64_t blocks = 0;
    const outcome o = read_blocks(lines, count, blocks, [&](const block& b) {
        if (b.field[0] < name) {
            ++smaller;
        } else if (b.field[0] == name) {
            found.push_back(users{zt_strings::to_vstring(b.field[0]),
                                  zt_strings::to_vstring(b.field[1]),
                                  zt_strings::to_vstring(b.field[2])});
            smaller_before.push_back(smaller);
        }
    });
    if (o != outcome::READ || parts.refused) return std::nullopt;
    if (found.empty()) return answer();
    std::vector<std::uint32_t> order(found.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    if (found.size() > 1) order_of_one_id(order, smaller_before, smaller);
    return answer(std::move(found[order.front()]));
}

// Whether a byte is a control character other than a line feed: below 32,
// or 127.
constexpr bool control_but_line_feed(char c) noexcept {
    const auto b = static_cast<unsigned char>(c);
    return (b < 32 && b != '\n') || b == 127;
}

// A bit for each line feed among the 64 bytes at p; control gathers
// whether any of them is another control character.
#if defined(__SSE2__)
using control_seen = __m128i;
inline bool saw_control(control_seen c) noexcept {
    return _mm_movemask_epi8(c) != 0;
}
[[gnu::always_inline]] inline std::uint64_t line_feeds(const char* p, control_seen& control) noexcept {
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i last_control = _mm_set1_epi8(31);
    const __m128i del = _mm_set1_epi8(127);
    const auto sixteen = [&](int k, __m128i& bad) __attribute__((always_inline)) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i f = _mm_cmpeq_epi8(v, line_feed);
        // Below 32, unsigned: the smaller of the byte and 31 is the byte.
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, last_control), v);
        bad = _mm_or_si128(bad, _mm_or_si128(_mm_andnot_si128(f, low), _mm_cmpeq_epi8(v, del)));
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(f))) << (16 * k);
    };
    __m128i bad = _mm_setzero_si128();
    const std::uint64_t feeds = sixteen(0, bad) | sixteen(1, bad) | sixteen(2, bad) | sixteen(3, bad);
    control = _mm_or_si128(control, bad);
    return feeds;
}
#else
using control_seen = bool;
inline bool saw_control(control_seen c) noexcept {
    return c;
}
inline std::uint64_t line_feeds(const char* p, control_seen& control) noexcept {
    std::uint64_t feeds = 0;
    for (int i = 0; i < 64; ++i) {
        feeds |= static_cast<std::uint64_t>(p[i] == '\n') << i;
        control |= control_but_line_feed(p[i]);
    }
    return feeds;
}
#endif

// The one account of that id in a users file laid out as its writer lays
// it out, at the speed of its bytes: after the header, DEF_USER in
// capitals alone on its line and the three lines of its block, nothing
// but empty lines between blocks, the header's count of blocks and no
// more, no line of 350 characters or more (read in pieces), no control
// character besides the line ends, the last line ended.  The lines are
// cut at line feeds sought 64 bytes at a time over parts of 64 kB; an id
// is compared with the name only when it is of the name's length, and
// only the block of that name is read again, for its home and stored
// value.  Any other shape, or the id held more than once, is a doubt:
// nothing, and the file is left to the pass that takes every shape the
// table's reading takes.
std::optional<answer> walked_in_layout(int fd, std::int64_t size, std::string_view name) {
    const auto part = static_cast<std::size_t>(std::clamp<std::int64_t>(size + 1, 64, 64 * 1024));
    constexpr std::size_t longest = static_cast<std::size_t>(zt_strings::vstring_size);
    // A part, after the beginning of a line that the part before cut.
    std::string buffer(part + longest, '\0');
    char* const text = buffer.data();
    std::int64_t offset = 0;
    // Reads the next part after the kept bytes; answers the bytes at hand,
    // or nothing when the read fails.
    const auto next_part = [&](std::size_t kept) -> std::optional<std::size_t> {
        std::size_t have = kept;
        while (have < kept + part) {
            const std::int64_t n = zt_encapsulation::ZT_encapsulation_read_text_at(
                fd, text + have, kept + part - have, offset);
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            have += static_cast<std::size_t>(n);
            offset += n;
        }
        return have;
    };
    std::optional<std::size_t> have = next_part(0);
    if (!have) return std::nullopt;
    // The header, found as the table's reading finds it, in the first
    // part and ended there; no control character before it.
    line_cutter header_lines{std::string_view(text, *have)};
    const std::string_view header = header_lines.next_with(donnees_environnement::mc_nb_user);
    const std::optional<std::int32_t> count =
        header.empty() ? std::nullopt
                       : fichiers_administration::read_count(line_cutter::word(header, 2));
    if (!count || !header_lines.after_line_end ||
        std::string_view(text, *have).starts_with(interface_os::byte_order_mark))
        return std::nullopt;
    std::size_t at = header_lines.at;
    for (std::size_t i = 0; i < at; ++i)
        if (control_but_line_feed(text[i])) return std::nullopt;
    static_assert(donnees_environnement::mc_def_user.size() == 8);
    std::uint64_t def_user = 0;
    std::memcpy(&def_user, donnees_environnement::mc_def_user.data(), 8);
    // The field of the block that comes next (-1 between blocks), the
    // blocks taken, and the blocks of the name, with where its home lies
    // in the file and the lengths of its home and stored value.
    int field = -1;
    std::int64_t blocks = 0;
    bool doubt = false;
    bool match = false;
    int found = 0;
    std::int64_t home_at = 0;
    std::size_t home_size = 0, stored_size = 0;
    // The file's offset of the part's first byte.
    std::int64_t part_at = 0;
    const auto line = [&](std::size_t begin, std::size_t end) __attribute__((always_inline)) {
        const std::size_t n = end - begin;
        const char* const l = text + begin;
        if (n >= longest) {
            doubt = true;
        } else if (field < 0) {
            if (n == 0) return;
            std::uint64_t word = 0;
            if (n == 8) std::memcpy(&word, l, 8);
            doubt |= n != 8 || blocks == *count || word != def_user;
            field = 0;
        } else {
            if (field == 0) {
                // The last character first: ids of one length mostly
                // differ there.
                match = n == name.size() &&
                        (n == 0 || (l[n - 1] == name.back() && std::memcmp(l, name.data(), n) == 0));
                found += match ? 1 : 0;
                doubt |= found > 1;
            } else if (match && field == 1) {
                home_at = part_at + static_cast<std::int64_t>(begin);
                home_size = n;
            } else if (match) {
                stored_size = n;
                match = false;
            }
            if (++field == 3) {
                field = -1;
                ++blocks;
            }
        }
    };
    std::size_t line_start = at;
    control_seen control{};
    for (;;) {
        std::size_t i = at;
        for (; i + 64 <= *have && !doubt; i += 64) {
            for (std::uint64_t feeds = line_feeds(text + i, control); feeds != 0; feeds &= feeds - 1) {
                const std::size_t end = i + static_cast<std::size_t>(__builtin_ctzll(feeds));
                line(line_start, end);
                line_start = end + 1;
            }
        }
        for (; i < *have && !doubt; ++i) {
            if (text[i] == '\n') {
                line(line_start, i);
                line_start = i + 1;
            } else if (control_but_line_feed(text[i])) {
                return std::nullopt;
            }
        }
        const std::size_t rest = *have - line_start;
        if (doubt || saw_control(control) || rest >= longest ||
            offset > donnees_environnement::max_users_file_bytes)
            return std::nullopt;
        std::memmove(text, text + line_start, rest);
        part_at += static_cast<std::int64_t>(line_start);
        const std::int64_t read_before = offset;
        have = next_part(rest);
        if (!have) return std::nullopt;
        if (offset == read_before) break;
        at = rest;
        line_start = 0;
    }
    // The end of the file: its last line ended, every block whole.
    if (*have != 0 || field >= 0 || blocks != *count || found > 1 || offset != size)
        return std::nullopt;
    if (found == 0) return answer();
    // The home and the stored value, on the two lines after the id.
    std::string fields(home_size + 1 + stored_size, '\0');
    if (zt_encapsulation::ZT_encapsulation_read_text_at(fd, fields.data(), fields.size(), home_at) !=
            static_cast<std::int64_t>(fields.size()) ||
        fields[home_size] != '\n')
        return std::nullopt;
    const std::string_view f(fields);
    return answer(users{zt_strings::to_vstring(name), zt_strings::to_vstring(f.substr(0, home_size)),
                        zt_strings::to_vstring(f.substr(home_size + 1))});
}

// The first account of that id in table order, looked up in the file
// without making the table: in its writer's layout at the speed of its
// bytes (walked_in_layout), otherwise line by line (passed_line_by_line).
// The file stays open as the process's reading of it, once read through
// unchanged.  Nothing when the file is to be read whole instead: there is
// none, or its reading refuses it (which the whole reading then says).
std::optional<open_reading> looked_up_in_file(const services_fichiers::file_link& file,
                                              std::string_view name) {
    try {
        std::int64_t size = 0;
        if (!interface_os::text_file_fault(file, donnees_environnement::max_users_file_bytes, size)
                 .empty())
            return std::nullopt;
        open_reading r;
        r.fd = zt_encapsulation::ZT_encapsulation_open_regular_read(
            services_fichiers::get_path(file).c_str());
        if (r.fd < 0) return std::nullopt;
        struct closer {
            int& fd;
            ~closer() {
                if (fd >= 0) (void)zt_encapsulation::ZT_encapsulation_close_quiet(fd);
            }
        } close_unless_kept{r.fd};
        const std::optional<file_identity> before = identity_of_descriptor(r.fd);
        if (!before || before->size > donnees_environnement::max_users_file_bytes)
            return std::nullopt;
        std::optional<answer> found = walked_in_layout(r.fd, before->size, name);
        if (!found) found = passed_line_by_line(r.fd, before->size, name);
        // Changed while it was read: read whole, as it stands.
        if (!found || !same_content(identity_of_descriptor(r.fd), *before)) return std::nullopt;
        r.read_as = *before;
        r.name = std::string(name);
        r.found = std::move(*found);
        open_reading kept_open = std::move(r);
        r.fd = -1;
        return kept_open;
    } catch (const zt_error::error&) {
        return std::nullopt;
    }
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
    table t;
    if (const outcome o = read_users(file, t); o != outcome::READ) read_failed(o);
    sort_by_id(t);
    return t;
}

// The accounts of the table, for a change.
accounts accounts_of(const table& t) {
    accounts out;
    out.reserve(t.places.size());
    for (const place& p : t.places)
        out.push_back({std::string(field(t, p, 0)), std::string(field(t, p, 1)),
                       std::string(field(t, p, 2))});
    return out;
}

read_account account_of(const users& u) {
    return {std::string(zt_strings::view(u.user_id)), std::string(zt_strings::view(u.user_home_dir)),
            std::string(zt_strings::view(u.user_password))};
}

// The file's text for the accounts, in their order, and the table it holds.
table written_table(const accounts& a) {
    table t;
    t.written_here = true;
    t.text = "This is the file that contains all the users of the\nZentoria environment\n\n";
    t.text.append(donnees_environnement::mc_nb_user).append(" ");
    t.text.append(types_predefinis::int_to_string(static_cast<std::int32_t>(a.size()))).append("\n\n");
    t.places.reserve(a.size());
    for (const read_account& u : a) {
        t.text.append(donnees_environnement::mc_def_user).append("\n");
        place p{};
        int f = 0;
        for (const std::string* value : {&u.id, &u.home, &u.password}) {
            p.at[f] = static_cast<std::uint32_t>(t.text.size());
            p.size[f++] = static_cast<std::uint16_t>(value->size());
            t.text.append(*value).append("\n");
        }
        t.text.append("\n");
        t.places.push_back(p);
    }
    return t;
}

// The file replaced by the accounts' text, readable by its owner only; the
// table becomes the registry's.  In two steps, for a change that has work
// to do between them: the file, then the table.
table write_table(const accounts& a) {
    table t = written_table(a);
    verrou_administration::rewrite(users_file(), t.text, 0600);
    return t;
}
void install_table(table t) {
    user_table = std::move(t);
    forget_reading();
}
void store(const accounts& a) {
    install_table(write_table(a));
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
    store(accounts{account_of(u)});
}

// The identity of the file at the name (links followed); none when
// nothing can be found there.
std::optional<file_identity> identity_of(const services_fichiers::file_link& file) {
    zt_encapsulation::file_status st;
    return identity_in(zt_encapsulation::ZT_encapsulation_file_status(
                           services_fichiers::get_path(file).c_str(), true, st),
                       st);
}

// A file changed within this many seconds of its reading may change again
// without its times showing it (they move in steps of the system's clock
// tick): a table read from it is not taken over.
constexpr std::int64_t unsure_window_seconds = 2;

bool changed_lately(const file_identity& id, std::int64_t now) noexcept {
    return id.modified_seconds + unsure_window_seconds >= now ||
           id.status_changed_seconds + unsure_window_seconds >= now;
}

std::int64_t now_seconds() noexcept {
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
    zt_encapsulation::ZT_encapsulation_clock_now(seconds, nanoseconds);
    return seconds;
}

// The kept table, when the file at the name is still the one it was read
// from; it is given up either way.
std::optional<table> take_kept(const services_fichiers::file_link& file) {
    if (!kept || kept->given_up || kept->keeper == zt_encapsulation::ZT_encapsulation_getpid())
        return std::nullopt;
    const std::optional<file_identity> now = identity_of(file);
    if (kept->unsure || !now || !(*now == kept->read_from)) {
        kept->given_up = true;
        return std::nullopt;
    }
    table t = std::move(kept->t);
    kept.reset();
    return t;
}

// The table of the file this process read for a lookup, made of the very
// bytes the lookup read, as long as the open file still holds them.  One
// rewritten in place since (not replaced by a rename, as the registry
// replaces it) holds them no more, and is refused: the process's accounts
// would no longer agree with what its lookup answered.
table table_of_reading(const services_fichiers::file_link& file) {
    const open_reading& r = *reading;
    const auto rewritten = [&] {
        management_error(joined(
            {kReader, " : the file ", services_fichiers::get_path(file),
             " was rewritten in place after this process read it: what it read there is gone; "
             "replace the file whole, by a rename, while the environment runs"}));
    };
    if (!same_content(identity_of_descriptor(r.fd), r.read_as)) rewritten();
    table t;
    const auto size = static_cast<std::size_t>(r.read_as.size);
    t.text.resize(size + 1);
    std::size_t have = 0;
    for (;;) {
        const std::int64_t n = zt_encapsulation::ZT_encapsulation_read_text_at(
            r.fd, t.text.data() + have, t.text.size() - have, static_cast<std::int64_t>(have));
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
        if (have == t.text.size()) break;
    }
    if (have != size || !same_content(identity_of_descriptor(r.fd), r.read_as)) rewritten();
    t.text.resize(size);
    if (const outcome o = parse_users(file, t); o != outcome::READ) read_failed(o);
    sort_by_id(t);
    return t;
}

void get_user_list_info() {
    try {
        const services_fichiers::file_link file = users_file();
        // A link that points nowhere is a users file that cannot be read,
        // never the absence that makes a default one over it.
        if (reading) {
            user_table = table_of_reading(file);
            forget_reading();
        } else if (std::optional<table> t = take_kept(file)) {
            user_table = std::move(*t);
        } else if (interface_os::something_at(file)) {
            user_table = read_sorted(file);
        } else if (contexte_global::est_dans_env_gl()) {
            create_default_file();
        } else {
            user_table.emplace();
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

// The first account of that id, in table order.
const place* find(const table& t, std::string_view name) {
    for (const place& p : t.places)
        if (id_of(t, p) == name) return &p;
    return nullptr;
}

// The first account of that id in table order; none when there is none.
// Without a table, a process that cannot take over the listening
// process's reading finds the account in one pass over the file and
// keeps the file open, so that a login never sorts the file nor holds it;
// the account is answered again from that reading, and anything else
// needs the table, made of the same bytes.
std::optional<users> account_named(std::string_view name) {
    if (!user_table && !reading) {
        if (std::optional<table> t = take_kept(users_file())) user_table = std::move(*t);
    }
    if (!user_table) {
        if (reading && reading->name == name) return reading->found;
        if (!reading) {
            if (std::optional<open_reading> r = looked_up_in_file(users_file(), name)) {
                reading = std::move(*r);
                return reading->found;
            }
        }
    }
    const table& t = loaded();
    const place* p = find(t, name);
    if (p == nullptr) return std::nullopt;
    return record(t, *p);
}

// ---- changes ------------------------------------------------------------------------------------

// Under the lock: the accounts as the file holds them now.  The registry's
// own table when the file is what this process last wrote, or when there
// is no file; otherwise the file read again.
accounts current_from_file() {
    const services_fichiers::file_link file = users_file();
    std::optional<std::string> text;
    try {
        text = checked_text(file);
    } catch (const zt_error::error&) {
        management_error(kCorrupted);
    }
    if (!text || (user_table->written_here && same_text(user_table->text, *text)))
        return accounts_of(*user_table);
    return accounts_of(read_sorted(file));
}

template <class Change>
void change_users(std::string_view operation, Change change) {
    verrou_administration::guard lock(operation);
    if (!lock.held()) throw USERS_MANAGEMENT_ERROR();
    accounts t = current_from_file();
    change(t);
    store(t);
}

bool holds(const accounts& t, std::string_view name) {
    return std::any_of(t.begin(), t.end(), [name](const read_account& a) { return a.id == name; });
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
        accounts t = current_from_file();
        bool replaced = false;
        for (read_account& entry : t) {
            if (entry.id == zt_strings::view(u.user_id) &&
                entry.password == zt_strings::view(u.user_password)) {
                entry.password = hash;
                replaced = true;
            }
        }
        if (!replaced) {
            trace_error(joined({"CHECK_PASSWORD : The stored password of ", id,
                                " is not upgraded: the user file holds another one"}));
            return;
        }
        store(t);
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
    return static_cast<std::int32_t>(loaded().places.size());
}

users get_user_by_name(std::string_view name) {
    check_operational();
    if (tracing()) trace(joined({"--> GET_USER_BY_NAME (", name, ")"}));
    std::optional<users> u = account_named(name);
    if (!u) throw USER_NOT_REGISTERED();
    trace("<-- GET_USER_BY_NAME");
    return std::move(*u);
}

users get_user_by_name(const vstring& name) {
    return get_user_by_name(zt_strings::view(name));
}

users get_user_by_position(std::int32_t i) {
    check_operational();
    const table& t = loaded();
    if (i > static_cast<std::int32_t>(t.places.size()))
        management_error(joined({"GET_USER_BY_POSITION : there is less than ",
                                 types_predefinis::int_to_string(i), " users"}));
    if (i < 1) throw predefined::CONSTRAINT_ERROR();
    return record(t, t.places[static_cast<std::size_t>(i - 1)]);
}

bool does_user_exist(std::string_view name) {
    check_operational();
    return account_named(name).has_value();
}

void check_password(const users& u, std::string_view candidate) {
    check_operational();
    const std::string_view stored = zt_strings::view(u.user_password);
    const examination e = examine(stored, candidate);
    if (e.matches) {
        if (e.kind == stored_kind::LEGACY) upgrade_legacy_value(u, candidate);
        return;
    }
    if (!cost_an_own_hash(stored, e.kind)) spend_a_hash(candidate);
    if (!verified_by_the_library(e.kind) && e.kind != stored_kind::LEGACY)
        trace_error(why_refused(e.kind, zt_strings::view(u.user_id), stored));
    if (e.kind == stored_kind::TRADITIONAL)
        trace_error(maybe_scrambled(zt_strings::view(u.user_id), stored));
    throw BAD_PASSWORD();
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
    change_users("ADD_USER", [&](accounts& t) {
        if (holds(t, id))
            management_error(joined({"ADD_USER : The user ", id, " already exists."}));
        t.push_back(account_of(u));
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
    accounts t = current_from_file();
    if (!holds(t, name))
        management_error(
            joined({"DELETE_USER : Cannot delete ", name, " while he/she does not exist."}));
    accounts kept;
    for (read_account& u : t)
        if (u.id != name) kept.push_back(std::move(u));
    table written = write_table(kept);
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
        install_table(std::move(written));
        throw;
    }
    install_table(std::move(written));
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
    // it stands at each login.  The table kept for them is the one looked
    // at when there is one (keep_for_children, called first at the front
    // end's start); a file that cannot be read is said at the first login,
    // and one this process cannot open is not even traced: the front end
    // refuses to start on it.
    try {
        if (!users_file_refusal().empty()) return 0;
    } catch (const zt_error::error&) {
        return 0;
    }
    std::optional<table> aside;
    if (!kept) {
        if (unreadable) return 0;
        try {
            aside = read_sorted(users_file());
        } catch (const zt_error::error&) {
            return 0;
        }
    }
    const table& t = kept ? kept->t : *aside;
    std::int32_t said = 0;
    for (const place& p : t.places) {
        const std::string_view home = field(t, p, 1);
        if (!home.empty() && home.front() == '/') continue;
        const std::string line = joined({"GET_USER_LIST_INFO : Warning, the home directory ", home,
                                         " of the user ", id_of(t, p),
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

void keep_for_children() {
    check_operational();
    try {
        // One this process cannot open is not even traced: the front end
        // refuses to start on it.
        if (!users_file_refusal().empty()) {
            kept.reset();
            return;
        }
        const services_fichiers::file_link file = users_file();
        const std::optional<file_identity> before = identity_of(file);
        if (!before) {
            kept.reset();
            return;
        }
        const std::int64_t now = now_seconds();
        // The same file: read again only to make sure of a table read
        // shortly after a change, once the change is old enough.
        if (kept && kept->read_from == *before && (!kept->unsure || changed_lately(*before, now)))
            return;
        if (!kept && unreadable && *unreadable == *before) return;
        kept.reset();
        unreadable.reset();
        try {
            kept_table k{read_sorted(file), *before, changed_lately(*before, now),
                         zt_encapsulation::ZT_encapsulation_getpid()};
            // Changed while it was read: not to be taken over.
            const std::optional<file_identity> after = identity_of(file);
            if (!after || !(*after == *before)) k.unsure = true;
            kept = std::move(k);
        } catch (const zt_error::error&) {
            unreadable = before;
        }
    } catch (const zt_error::error&) {
        kept.reset();
    }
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
    kept.reset();
    unreadable.reset();
    forget_reading();
}

}  // namespace gestion_utilisateurs
