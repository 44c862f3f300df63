#include "registries/gestion_groupes.hpp"

#include <optional>
#include <string>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "context/borrowed_reader_slot.hpp"
#include "context/donnees_environnement.hpp"
#include "context/services_fichiers.hpp"
#include "registries/fichiers_administration.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "registries/verrou_administration.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"

namespace gestion_groupes {

namespace {

namespace fic = utilitaires_pour_fichiers_texte;
using utilitaires_traces::categorie_de_traces;
using table = std::vector<groups>;

// ---- state ------------------------------------------------------------------------

bool operationnel = false;
std::optional<table> group_table;
// The file's text when the table holds exactly what it says (after this
// process wrote it); otherwise a change reads the file again.
std::optional<std::string> known_text;

// ---- traces -------------------------------------------------------------------------

bool tracing() {
    return utilitaires_traces::is_trace_set(categorie_de_traces::U_GESTION_GROUPES);
}
void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_GESTION_GROUPES, text);
}
void trace_error(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
}

using zt_strings::joined;

[[noreturn]] void management_error(std::string_view text) {
    trace_error(text);
    throw GROUPS_MANAGEMENT_ERROR();
}

void check_operational() {
    if (!operationnel) throw GESTION_GROUPES_NOT_INITIALIZED();
}

const table& current_table() {
    static const table none;
    return group_table ? *group_table : none;
}

// ---- names ----------------------------------------------------------------------------

void check_name(std::string_view operation, std::string_view what, std::string_view name) {
    const std::string reason = fichiers_administration::reason_refused(name);
    if (reason.empty()) return;
    management_error(joined({operation, " : The ", what, " is refused: ", reason}));
}

bool is_member(const groups& g, std::string_view user) {
    for (chv::liste c = chv::premier_element(g.members); !chv::el_courant_est_vide(c);
         c = chv::suivant(c))
        if (zt_strings::view(*chv::ptr_contenu(c)) == user) return true;
    return false;
}

// ---- the file ----------------------------------------------------------------------------

services_fichiers::file_link groups_file() {
    return services_fichiers::recup_nom(
        services_fichiers::categorie_de_fichiers::FRAMEWORK_GLOBAL_ADMIN,
        donnees_environnement::group_description_file);
}

// REFUSED: what stands at the name is not a groups file, said by the check.
enum class outcome : std::uint8_t { READ, CANNOT_OPEN, REFUSED, BAD_HEADER, BAD_NAME, CORRUPTED };

// What stands at the name, looked at before the reader opens it: a link
// that points nowhere, a named pipe, a directory, a device, a file larger
// than a groups file can be, a byte-order mark or carriage returns are
// refused, the line that says so naming the file.  Answers the text; none
// when nothing stands at the name.
std::optional<std::string> checked_text(const services_fichiers::file_link& file) {
    try {
        return interface_os::read_text_file(file, donnees_environnement::max_groups_file_bytes,
                                            "INIT_GROUPS_MANAGEMENT");
    } catch (const predefined::NAME_ERROR&) {
        return std::nullopt;
    }
}

// Reads the file into t: a table as soon as the header is read, which then
// receives each group read whole (so that a corrupted file leaves the
// groups read before the fault).
outcome read_groups(const services_fichiers::file_link& file, std::optional<table>& t) {
    try {
        if (!checked_text(file)) return outcome::CANNOT_OPEN;
    } catch (const zt_error::error&) {
        return outcome::REFUSED;
    }
    std::optional<borrowed_reader_slot::slot> opened;
    try {
        opened.emplace(file, false);
    } catch (const zt_error::error&) {
        return outcome::CANNOT_OPEN;
    }
    const std::int32_t slot = opened->number();
    try {
        const vstring header =
            fic::recuperer_ligne(slot, donnees_environnement::mc_nb_group, 1, false, false);
        const std::optional<std::int32_t> n =
            header.length == 0 ? std::nullopt
                               : fichiers_administration::read_count(
                                     zt_strings::view(fic::cherche_nieme_mot(slot, header, 2)));
        if (!n) return outcome::BAD_HEADER;
        t.emplace();
        for (std::int32_t i = 0; i < *n; ++i) {
            groups g;
            const vstring def =
                fic::recuperer_ligne(slot, donnees_environnement::mc_def_group, 1, false, false);
            if (def.length == 0 || fic::fin_de_fichier(slot)) return outcome::CORRUPTED;
            // Names read whole, and only as add_group and add_user_in_group
            // take them: without control characters.
            const std::optional<vstring> id = fichiers_administration::read_whole_line(slot, false);
            if (!id) return outcome::BAD_NAME;
            g.group_id = *id;
            if (tracing()) trace(joined({"reading group ", zt_strings::view(g.group_id)}));
            for (;;) {
                if (fic::fin_de_fichier(slot)) return outcome::CORRUPTED;
                const std::optional<vstring> line =
                    fichiers_administration::read_whole_line(slot, false);
                if (!line) return outcome::BAD_NAME;
                if (zt_strings::view(fic::cherche_premier_mot(slot, *line)) ==
                    donnees_environnement::mc_end_def_group)
                    break;
                g.members = chv::ajouter_tete(*line, g.members);
            }
            t->push_back(std::move(g));
        }
    } catch (const zt_error::error&) {
        return outcome::CORRUPTED;
    }
    return outcome::READ;
}

// The trace of a failed read, then the error.
[[noreturn]] void read_failed(outcome o) {
    switch (o) {
        case outcome::CANNOT_OPEN:
            management_error(
                "INIT_GROUPS_MANAGEMENT : It seems that there is no group description file.");
        case outcome::BAD_HEADER:
            management_error("Bad header : the group management file is corrupted");
        case outcome::BAD_NAME:
            trace_error(
                "INIT_GROUPS_MANAGEMENT : A name of the group management file cannot be held as it "
                "is: it is longer than 350 characters or holds a control character");
            break;
        case outcome::READ:
        case outcome::REFUSED:
        case outcome::CORRUPTED:
            break;
    }
    management_error("INIT_GROUPS_MANAGEMENT : The group management file is corrupted");
}

std::string file_text(const table& t) {
    std::string out = "This is the file that contains all the groups of the\nZentoria platform\n\n";
    out.append(donnees_environnement::mc_nb_group).append(" ");
    out.append(types_predefinis::int_to_string(static_cast<std::int32_t>(t.size()))).append("\n\n");
    for (const groups& g : t) {
        out.append(donnees_environnement::mc_def_group).append("\n");
        out.append(zt_strings::view(g.group_id)).append("\n");
        for (chv::liste c = chv::premier_element(g.members); !chv::el_courant_est_vide(c);
             c = chv::suivant(c))
            out.append(zt_strings::view(*chv::ptr_contenu(c))).append("\n");
        out.append(donnees_environnement::mc_end_def_group).append("\n\n");
    }
    return out;
}

// ---- changes ----------------------------------------------------------------------------------

// Under the lock: the table as the file holds it now.  The registry's own
// table when the file is what this process last wrote; otherwise the file
// read again (a failure traced and raised, nothing changed).  No file at
// all: the registry's table.
table current_from_file() {
    const services_fichiers::file_link file = groups_file();
    std::optional<std::string> text;
    try {
        text = checked_text(file);
    } catch (const zt_error::error&) {
        read_failed(outcome::REFUSED);
    }
    if (!text) return current_table();
    if (known_text && *known_text == *text) return current_table();
    std::optional<table> fresh;
    if (const outcome o = read_groups(file, fresh); o != outcome::READ) read_failed(o);
    return std::move(*fresh);
}

// Writes the table as the whole file, then makes it the current table.
void store(table t) {
    trace("--> UPDATE_GROUP_FILE");
    std::string text = file_text(t);
    verrou_administration::rewrite(groups_file(), text, 0644);
    trace("<-- UPDATE_GROUP_FILE");
    group_table = std::move(t);
    known_text = std::move(text);
}

// Applies the change to the table as the file holds it, writes the file and
// only then replaces the table.
template <class Change>
void change_groups(std::string_view operation, Change change) {
    verrou_administration::guard lock(operation);
    if (!lock.held()) throw GROUPS_MANAGEMENT_ERROR();
    table t = current_from_file();
    change(t);
    store(std::move(t));
}

// The group of that name in the table, tracing "looking group " for each
// group passed; none: GROUP_NOT_REGISTERED.
groups& looked_up(table& t, std::string_view name) {
    for (groups& g : t) {
        if (tracing()) trace(joined({"looking group ", zt_strings::view(g.group_id)}));
        if (zt_strings::view(g.group_id) == name) return g;
    }
    throw GROUP_NOT_REGISTERED();
}

const groups& find(std::string_view name) {
    for (const groups& g : current_table())
        if (zt_strings::view(g.group_id) == name) return g;
    throw GROUP_NOT_REGISTERED();
}

// The menu caches a change of the groups makes stale.  The catalogue not
// loaded yet (the default group is made at start-up, before it is) leaves
// nothing to erase, and neither does a member who is no registered user:
// those failures are ignored where the change allows it.
using catalogue_not_loaded =
    framework_err_msg::internal_msg_erreur::GEST_MESSAGE_GENERIQUE_NOT_INITIALIZED;

void erase_every_cache_unless_no_catalogue() {
    try {
        gestion_utilisateurs::erase_every_menu_cache();
    } catch (const catalogue_not_loaded&) {
    }
}

void erase_caches_of_unless_unknown(std::string_view user) {
    try {
        gestion_utilisateurs::erase_menu_caches_of(user);
    } catch (const catalogue_not_loaded&) {
    } catch (const gestion_utilisateurs::USER_NOT_REGISTERED&) {
    }
}

// No groups file: the group "Admin" with the member "Administrator", made
// as add_group and add_user_in_group would, under one hold of the lock; a
// file that another process made meanwhile is read instead.
void create_default_file() {
    verrou_administration::guard lock("INIT_GROUPS_MANAGEMENT");
    if (!lock.held()) throw GROUPS_MANAGEMENT_ERROR();
    if (interface_os::something_at(groups_file())) {
        if (const outcome o = read_groups(groups_file(), group_table); o != outcome::READ)
            read_failed(o);
        return;
    }
    trace("Le fichier de groupes n'existe pas!");
    trace_error("INIT_GROUPS_MANAGEMENT: Warning, creating default group file");
    // One write of the whole default: a process killed while making it
    // leaves either no file or the group with its member, never an "Admin"
    // group nobody belongs to.
    groups admin = create_group();
    put_group_id(admin, zt_strings::view(donnees_environnement::admin_group_name));
    put_group_user(admin, zt_strings::view(donnees_environnement::default_admin_name));
    table t;
    t.push_back(std::move(admin));
    store(std::move(t));
    erase_every_cache_unless_no_catalogue();
    erase_caches_of_unless_unknown(zt_strings::view(donnees_environnement::default_admin_name));
}

}  // namespace

// ---- records ------------------------------------------------------------------------------------

groups::groups(const groups& other)
    : group_id(other.group_id), members(chv::copie_liste(other.members)) {}

groups& groups::operator=(const groups& other) {
    if (this != &other) {
        chv::liste copy = chv::copie_liste(other.members);
        chv::erase_lst(members);
        members = copy;
        group_id = other.group_id;
    }
    return *this;
}

groups::groups(groups&& other) noexcept : group_id(other.group_id), members(other.members) {
    other.members = chv::empty_list;
}

groups& groups::operator=(groups&& other) noexcept {
    if (this != &other) {
        chv::erase_lst(members);
        members = other.members;
        other.members = chv::empty_list;
        group_id = other.group_id;
    }
    return *this;
}

groups::~groups() {
    chv::erase_lst(members);
}

groups create_group() {
    return groups{};
}

void destroy_group(groups& g) {
    zt_strings::erase(g.group_id);
    chv::erase_lst(g.members);
}

const vstring& get_group_id(const groups& g) noexcept {
    return g.group_id;
}

void put_group_id(groups& g, std::string_view id) {
    g.group_id = zt_strings::to_vstring(id);
}

void put_group_user(groups& g, std::string_view user) {
    g.members = chv::ajouter_tete(zt_strings::to_vstring(user), g.members);
}

// ---- life cycle ---------------------------------------------------------------------------------

void init_groups_management() {
    trace("--> INIT_GROUPS_MANAGEMENT");
    if (operationnel)
        management_error("INIT_GROUPS_MANAGEMENT : GESTION_GROUPES is already initialized");
    operationnel = true;
    group_table.reset();
    known_text.reset();
    // A link that points nowhere (to a disk not mounted yet) is a groups
    // file that cannot be read, never the absence that makes a default one
    // over it.
    if (interface_os::something_at(groups_file())) {
        if (const outcome o = read_groups(groups_file(), group_table); o != outcome::READ) {
            if (o == outcome::CANNOT_OPEN || o == outcome::REFUSED || o == outcome::BAD_HEADER)
                group_table.reset();
            read_failed(o);
        }
    } else {
        create_default_file();
    }
    trace("<-- INIT_GROUPS_MANAGEMENT");
}

void term_groups_management() {
    trace("--> TERM_GROUPS_MANAGEMENT");
    check_operational();
    operationnel = false;
    group_table.reset();
    known_text.reset();
    trace("<-- TERM_GROUPS_MANAGEMENT");
}

// ---- queries ------------------------------------------------------------------------------------

std::int32_t get_nb_group() {
    check_operational();
    return static_cast<std::int32_t>(current_table().size());
}

groups get_group_by_pos(std::int32_t i) {
    check_operational();
    if (i > get_nb_group())
        management_error("GET_GROUP_BY_POS : There are fewer groups than you asked for");
    if (i < 1) throw predefined::CONSTRAINT_ERROR();
    return current_table()[static_cast<std::size_t>(i - 1)];
}

groups get_group_by_name(std::string_view name) {
    check_operational();
    return find(name);
}

bool does_group_exist(std::string_view name) {
    check_operational();
    for (const groups& g : current_table())
        if (zt_strings::view(g.group_id) == name) return true;
    return false;
}

void check_user_name(const groups& g, std::string_view user) {
    check_operational();
    trace("--> CHECK_USER_NAME");
    if (!is_member(g, user)) throw NOT_IN_GROUP();
    if (tracing())
        trace(joined({"droits (CHECK_USER_NAME) ", user, " trouve dans le groupe ",
                      zt_strings::view(g.group_id)}));
    trace("<-- CHECK_USER_NAME");
}

void check_user_name(std::string_view group, std::string_view user) {
    check_operational();
    check_user_name(find(group), user);
}

chv::liste get_user_list(std::string_view group) {
    check_operational();
    return chv::premier_element(chv::copie_liste(find(group).members));
}

// ---- changes
// --------------------------------------------------------------------------------------

void add_group(const groups& g) {
    check_operational();
    check_name("ADD_GROUP", "group id", zt_strings::view(g.group_id));
    for (chv::liste c = chv::premier_element(g.members); !chv::el_courant_est_vide(c);
         c = chv::suivant(c))
        check_name("ADD_GROUP", "member name", zt_strings::view(*chv::ptr_contenu(c)));
    change_groups("ADD_GROUP", [&](table& t) {
        for (const groups& other : t)
            if (other.group_id == g.group_id)
                management_error(
                    joined({"INIT_GROUPS_MANAGEMENT : identifier ", zt_strings::view(g.group_id),
                            " is used for more than one group!!!"}));
        t.push_back(g);
    });
    erase_every_cache_unless_no_catalogue();
}

void delete_group(std::string_view name) {
    check_operational();
    if (tracing()) trace(joined({"--> DELETE_GROUP (", name, ")"}));
    change_groups("DELETE_GROUP", [&](table& t) {
        if (t.size() == 1) management_error("DELETE_GROUP : there must be at least one group!!!");
        if (name == zt_strings::view(donnees_environnement::admin_group_name))
            management_error(joined({"DELETE_GROUP : Cannot delete ", name, " group!!!"}));
        table kept;
        bool found = false;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (tracing())
                trace(joined({"travail sur le groupe numero ",
                              types_predefinis::int_to_string(static_cast<std::int32_t>(i + 1))}));
            if (!found && zt_strings::view(t[i].group_id) == name)
                found = true;
            else
                kept.push_back(std::move(t[i]));
        }
        if (!found) throw GROUP_NOT_REGISTERED();
        t = std::move(kept);
    });
    gestion_utilisateurs::erase_every_menu_cache();
    trace("<-- DELETE_GROUP");
}

void add_user_in_group(std::string_view group, std::string_view user) {
    check_operational();
    trace("--> ADD_USER_IN_GROUP");
    check_name("ADD_USER_IN_GROUP", "member name", user);
    change_groups("ADD_USER_IN_GROUP", [&](table& t) {
        groups& g = looked_up(t, group);
        if (!is_member(g, user)) put_group_user(g, user);
    });
    erase_caches_of_unless_unknown(user);
    trace("<-- ADD_USER_IN_GROUP");
}

void del_user_in_group(std::string_view group, std::string_view user) {
    check_operational();
    trace("--> DEL_USER_IN_GROUP");
    change_groups("DEL_USER_IN_GROUP", [&](table& t) {
        groups& g = looked_up(t, group);
        chv::liste kept{};
        for (chv::liste c = chv::premier_element(g.members); !chv::el_courant_est_vide(c);
             c = chv::suivant(c))
            if (zt_strings::view(*chv::ptr_contenu(c)) != user)
                kept = chv::ajouter_queue(*chv::ptr_contenu(c), kept);
        chv::erase_lst(g.members);
        g.members = chv::premier_element(kept);
    });
    gestion_utilisateurs::erase_menu_caches_of(user);
    trace("<-- DEL_USER_IN_GROUP");
}

// ---- for the users registry
// --------------------------------------------------------------------------

bool file_lists_members_other_than(std::string_view user) {
    const services_fichiers::file_link file = groups_file();
    if (!interface_os::something_at(file)) return false;
    std::optional<table> t;
    if (read_groups(file, t) != outcome::READ) return true;
    for (const groups& g : *t)
        for (chv::liste c = chv::premier_element(g.members); !chv::el_courant_est_vide(c);
             c = chv::suivant(c))
            if (zt_strings::view(*chv::ptr_contenu(c)) != user) return true;
    return false;
}

void reset_for_tests() {
    operationnel = false;
    group_table.reset();
    known_text.reset();
}

}  // namespace gestion_groupes
