#include "qtree/menu_cache.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "context/contexte_global.hpp"
#include "environment/current_display.hpp"
#include "environment/interface_environnement.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "qtree/qtree_parser.hpp"
#include "registries/formalism_management.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace menu_cache {

namespace {

using interface_environnement::send_to_client;

namespace sf = services_fichiers;
namespace gaq = gest_arbre_question;
namespace enc = zt_encapsulation;
using donnees_environnement::zt_available_architectures;
using utilitaires_traces::categorie_de_traces;
using zt_strings::joined;
using zt_strings::view;
using zt_strings::vstring;
using messages = framework_err_msg::internal_msg_erreur;

constexpr std::int32_t cache_file_mode = 0600;

// Handed in at start-up by the session engine's library.
replay_sender the_sender = nullptr;

bool traced() {
    return utilitaires_traces::is_trace_set(categorie_de_traces::U_GEST_ARBRE_QUESTION);
}
void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_GEST_ARBRE_QUESTION, text);
}
void trace_error(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
}

// The administration menu's name, its key.
std::string admin_menu_name() {
    return messages::get_message(framework_err_msg::fm_msg_adm_menu);
}

std::string file_name(std::string_view key, type_cache kind) {
    const bool admin = key == admin_menu_name();
    if (kind == type_cache::MENU) return admin ? "Admin_menu_cache" : joined({key, "_menu_cache"});
    return admin ? "Admin_DOLV_cache" : joined({key, "_DOLV_cache"});
}

sf::file_link sources_of(const sf::file_link& menu) {
    return menu & sources_suffix;
}

// The path without its last component ("/a/b/c" gives "/a/b").
std::string parent_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// ---- what makes a cache unusable --------------------------------------------------------------

// A file or directory of the cache that is not safe to use, and why.
struct misfit {
    std::string path;
    std::string why;
};

std::string too_large(std::int64_t size) {
    return joined({"is larger than ",
                   std::to_string(donnees_environnement::max_menu_cache_file_bytes), " bytes (",
                   std::to_string(size), " bytes), more than any menu cache holds"});
}

// What is wrong with the path as a part of a cache; nothing when it is the
// effective user's own file (or directory), writable by nobody else, and
// (a file) no larger than any cache is: the name is looked at, never
// followed, so that nothing is opened that is not such a file.
std::optional<std::string> unsafe_part(const std::string& path, enc::path_kind expected) {
    enc::file_status st;
    if (enc::ZT_encapsulation_file_status(path.c_str(), false, st) != 0)
        return std::string("cannot be examined");
    if (st.kind == enc::path_kind::SYMBOLIC_LINK) return std::string("is a symbolic link");
    if (st.kind != expected)
        return std::string(expected == enc::path_kind::DIRECTORY ? "is not a directory"
                                                                 : "is not a regular file");
    if (st.owner != interface_os::get_id_user())
        return std::string("does not belong to the server's user");
    if ((st.permissions & 022) != 0) return std::string("may be written by others");
    if (expected == enc::path_kind::REGULAR &&
        st.size > donnees_environnement::max_menu_cache_file_bytes)
        return too_large(st.size);
    return std::nullopt;
}

// Hands the file's content to take, part by part, refusing a file that
// grew beyond any cache's size since it was looked at (the line traced
// names it): what a cache holds is never read whole without a bound.
void read_cache_file(const sf::file_link& file, const std::function<void(std::string_view)>& take) {
    std::int64_t read = 0;
    bool larger = false;
    interface_os::read_file_parts(file, [&](std::string_view part) {
        read += static_cast<std::int64_t>(part.size());
        larger = read > donnees_environnement::max_menu_cache_file_bytes;
        if (!larger) take(part);
        return !larger;
    });
    if (!larger) return;
    trace_error(joined({"LOAD_FROM_CACHE: Warning, unsafe cache ", sf::path_view(file),
                        ": grew larger than ",
                        std::to_string(donnees_environnement::max_menu_cache_file_bytes),
                        " bytes while it was read"}));
    throw predefined::USE_ERROR();
}

std::string cache_file_content(const sf::file_link& file) {
    std::string text;
    read_cache_file(file, [&text](std::string_view part) { text.append(part); });
    return text;
}

// The first unsafe part of the cache: its three directories from
// GUS_ZENTORIA down, then its files (the sources list only when present).
std::optional<misfit> unsafe_cache(const sf::file_link& menu, const sf::file_link& dolv,
                                   const sf::file_link& sources) {
    std::vector<std::pair<std::string, enc::path_kind>> parts;
    std::string directory = sf::get_path(menu);
    for (int level = 0; level < 3; ++level) {
        directory = parent_of(directory);
        parts.emplace_back(directory, enc::path_kind::DIRECTORY);
    }
    parts.emplace_back(sf::get_path(menu), enc::path_kind::REGULAR);
    parts.emplace_back(sf::get_path(dolv), enc::path_kind::REGULAR);
    if (interface_os::something_at(sources))
        parts.emplace_back(sf::get_path(sources), enc::path_kind::REGULAR);
    for (const auto& [path, kind] : parts)
        if (std::optional<std::string> why = unsafe_part(path, kind))
            return misfit{path, std::move(*why)};
    return std::nullopt;
}

// The mark of a tree's text that its sources list begins with: the text's
// length and its 64-bit FNV-1a digest.  A list is taken only beside the
// tree it was written for: a writer killed between its two renames leaves
// a new list beside the old tree, whose description files may be others.
std::string tree_mark(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (int k = 0; k < 16; ++k) hex[15 - k] = digits[(hash >> (4 * k)) & 15];
    return joined({"tree ", std::to_string(text.size()), " ", hex});
}

// The second line of a sources list: the languages the menu was built in.
// The description files hold a text per language, the parser keeps the
// environment language's, and the entries the session adds come from the
// catalogue of the interface language; a front end of another language
// rebuilds the menu rather than show it in the first one's.
std::string language_mark() {
    return joined({"languages ", types_predefinis::image(contexte_global::get_env_language()), " ",
                   types_predefinis::image(contexte_global::get_ui_language())});
}

// Why the cache no longer shows what its description files and the
// registries describe; nothing while it does.  The menu cache is read once,
// into tree: what is judged here is what the session is given (other
// sessions rename their files over these at any time, sharing no lock).
std::optional<std::string> stale_cache(const sf::file_link& menu, const sf::file_link& sources,
                                       std::string& tree) {
    enc::file_status cache;
    if (enc::ZT_encapsulation_file_status(sf::get_path(menu).c_str(), false, cache) != 0)
        return joined({sf::path_view(menu), " cannot be examined"});
    std::string list;
    try {
        list = cache_file_content(sources);
    } catch (const zt_error::error&) {
        return joined({sf::path_view(sources), " cannot be read"});
    }
    try {
        tree = cache_file_content(menu);
    } catch (const zt_error::error&) {
        return joined({sf::path_view(menu), " cannot be read"});
    }
    const std::vector<std::string_view> lines = utilitaires_pour_fichiers_texte::split_lines(list);
    if (lines.empty() || lines.front() != tree_mark(tree))
        return joined({sf::path_view(sources), " was not written for this tree"});
    const std::string languages = language_mark();
    if (lines.size() < 2 || lines[1] != languages)
        return joined({sf::path_view(sources), " was not written in the ", languages});
    std::vector<std::string> files;
    for (std::size_t k = 2; k < lines.size(); ++k)
        if (!lines[k].empty()) files.emplace_back(lines[k]);
    for (const std::string_view registry : {donnees_environnement::user_description_file,
                                            donnees_environnement::group_description_file,
                                            donnees_environnement::formalism_description_file})
        files.push_back(sf::get_path(
            sf::recup_nom(sf::categorie_de_fichiers::FRAMEWORK_GLOBAL_ADMIN, registry)));
    for (const std::string& file : files) {
        enc::file_status st;
        if (enc::ZT_encapsulation_file_status(file.c_str(), true, st) != 0)
            return joined({file, " is gone"});
        if (st.changed_seconds > cache.changed_seconds ||
            (st.changed_seconds == cache.changed_seconds &&
             st.changed_nanoseconds >= cache.changed_nanoseconds))
            return joined({file, " changed since the cache was made"});
    }
    return std::nullopt;
}

// ---- loading ------------------------------------------------------------------------------------

[[noreturn]] void misfit_exit() {
    trace("<-- LOAD_FROM_CACHE (misfit)");
    throw NO_CACHE_FOR_THIS_MENU();
}

// The editor is told that the menu is being built (message 320).
[[noreturn]] void no_menu_cache(std::string_view key) {
    send_to_client(dolv_constructor::make_send_log_msg_line(messages::get_message(
        framework_err_msg::zt_build_cache_msg, key, interface_os::get_os_name())));
    misfit_exit();
}

void internal_names(const gaq::internal_tree::n_ary_tree& at, std::vector<std::string>& names) {
    const gaq::qtree_node& n = gaq::internal_tree::current_content_access(at);
    if (!n.int_name.empty()) names.push_back(n.int_name);
    const std::int32_t sons = gaq::internal_tree::current_number_of_son(at);
    for (std::int32_t k = 1; k <= sons; ++k)
        internal_names(gaq::internal_tree::current_goto_son(at, k), names);
}

// Every service of the tree has a tag, also one that the session files,
// written before the service was added, do not list.  The tags there are
// looked up once, not once per service.
void tag_every_service(gaq::question_tree& tree) {
    std::vector<std::string> names;
    internal_names(gaq::internal_tree::current_goto_root(tree.tree), names);
    std::unordered_set<std::string> tagged;
    namespace qs = qtree_services;
    for (qs::lst_sv l = qs::internal_lst_sv::premier_element(gaq::service_tags(tree));
         !qs::internal_lst_sv::el_courant_est_vide(l); l = qs::internal_lst_sv::suivant(l))
        tagged.emplace(qs::internal_lst_sv::ptr_contenu(l)->name);
    for (const std::string& name : names)
        if (tagged.emplace(name).second) gaq::add_service_tag(tree, zt_strings::to_vstring(name));
}

// The commands the tree makes, as the session wrote them into the command
// cache when it sent the menu (one a line).  A command cache that holds
// others (written by a session of another menu or language, changed by
// hand, or written after the menu cache by another writer) would show
// entries the tree does not have, or miss some: asking one of them could
// not be answered.
std::string commands_of(const gaq::question_tree& tree) {
    std::string made;
    glst_dolv_instructions::dolv_program commands{};
    try {
        gaq::produce_dolv_sequence(tree, commands);
        for (auto p = glst_dolv_instructions::internal_glst_dolv_instruction::premier_element(commands);
             !glst_dolv_instructions::internal_glst_dolv_instruction::el_courant_est_vide(p);
             p = glst_dolv_instructions::internal_glst_dolv_instruction::suivant(p)) {
            glst_dolv_instructions::append_dolv_instruction(
                *glst_dolv_instructions::internal_glst_dolv_instruction::ptr_contenu(p), made);
            made.push_back('\n');
        }
    } catch (...) {
        glst_dolv_instructions::destroy_dolv_program(commands);
        throw;
    }
    glst_dolv_instructions::destroy_dolv_program(commands);
    return made;
}

// Checked before the cache is read: a missing sender is a fault of the
// program's start, not a cache to rebuild.
void check_sender() {
    if (the_sender != nullptr) return;
    trace_error("LOAD_FROM_CACHE : Panique, no replay sender is installed");
    throw REPLAY_SENDER_NOT_INSTALLED();
}

// ---- erasing ------------------------------------------------------------------------------------

void delete_cache_file(const sf::file_link& file) {
    if (traced()) trace(joined({"deleting cache ", sf::path_view(file)}));
    if (!interface_os::existe(file)) return;
    try {
        interface_os::delete_file(file);
    } catch (const predefined::NAME_ERROR&) {  // another process deleted it meanwhile
    }
}

void erase_for_architecture(std::string_view user, std::string_view key,
                            zt_available_architectures architecture) {
    try {
        const sf::file_link menu =
            compute_cache_file_link(key, type_cache::MENU, user, architecture);
        delete_cache_file(menu);
        delete_cache_file(sources_of(menu));
        delete_cache_file(compute_cache_file_link(key, type_cache::DOLV, user, architecture));
    } catch (const sf::CANNOT_CREATE_FILE&) {
        trace_error(joined({"Warning, a problem occured for ", user, "-", key}));
    } catch (const gestion_utilisateurs::USER_NOT_REGISTERED&) {
        trace_error(joined({"Warning, a problem occured for ", user, "-", key}));
    } catch (const predefined::USE_ERROR&) {
        // The file system refuses to delete the file.
        current_display::put_msg(
            messages::get_message(framework_err_msg::zt_adm_cache_usr_workspace_pb, user, key),
            false, false, false, "");
    }
}

std::vector<std::string> formalism_ids() {
    std::vector<std::string> ids;
    const std::int32_t count = formalism_management::get_nb_formalism();
    for (std::int32_t i = 1; i <= count; ++i)
        ids.emplace_back(view(formalism_management::get_formalism_id(
            formalism_management::get_formalism_by_position(i))));
    return ids;
}

}  // namespace

// ---- paths --------------------------------------------------------------------------------------

sf::file_link compute_cache_file_link(std::string_view key, type_cache kind, std::string_view user,
                                      zt_available_architectures architecture) {
    sf::check_path_component("COMPUTE_CACHE_FILE_LINK", "menu key", key);
    const std::string_view a = architecture == zt_available_architectures::NO_ARCHITECTURE_RELATED
                                   ? std::string_view()
                                   : donnees_environnement::image(architecture);
    return sf::recup_nom(sf::categorie_de_fichiers::GLOBAL_USER_SPACE, file_name(key, kind),
                         product_directory, user, a, "", sf::architecture_dependent);
}

// ---- loading and saving -------------------------------------------------------------------------

void load_from_cache(std::string_view key, gaq::question_tree& tree, bool session_server) {
    if (traced())
        trace(joined({"--> LOAD_FROM_CACHE (", key, ", THE_MENU_DESC, ",
                      enum_images::image(session_server), ")"}));
    constexpr auto here = zt_available_architectures::NO_ARCHITECTURE_RELATED;
    const sf::file_link menu = compute_cache_file_link(key, type_cache::MENU, "", here);
    // Looked at, never followed: a link that points nowhere is a cache
    // that cannot be used (unsafe_cache), not a cache to make.
    if (!interface_os::something_at(menu)) no_menu_cache(key);
    const sf::file_link dolv = compute_cache_file_link(key, type_cache::DOLV, "", here);
    if (!interface_os::something_at(dolv)) {
        trace_error(joined({"LOAD_FROM_CACHE: Warning, cache coherence problem on ", key}));
        misfit_exit();
    }
    const sf::file_link sources = sources_of(menu);
    if (const std::optional<misfit> m = unsafe_cache(menu, dolv, sources)) {
        trace_error(joined({"LOAD_FROM_CACHE: Warning, unsafe cache ", m->path, ": ", m->why}));
        misfit_exit();
    }
    std::string text;
    if (const std::optional<std::string> why = stale_cache(menu, sources, text)) {
        if (traced()) trace(joined({"LOAD_FROM_CACHE: stale cache, ", *why}));
        no_menu_cache(key);
    }
    check_sender();
    // The tree and its context first: a cache that cannot be read sends
    // nothing, and the session builds the menu once.  Each file is read
    // once: the tree is the text judged above, and the commands replayed
    // are those found to be the tree's, whatever another session renames
    // over the files meanwhile.
    bool coherent = true;
    try {
        gaq::question_tree read(gaq::question_tree_of_text(text));
        const std::string commands = cache_file_content(dolv);
        coherent = commands == commands_of(read);
        if (!coherent) {
            gaq::dessaloc_qtree(read);
        } else {
            gaq::get_session_context(read, key == admin_menu_name());
            tag_every_service(read);
            the_sender(dolv, commands);
            tree = read;
        }
    } catch (...) {
        misfit_exit();
    }
    if (!coherent) {
        trace_error(joined({"LOAD_FROM_CACHE: Warning, cache coherence problem on ", key,
                            ": the command cache does not hold the commands of the menu cache"}));
        no_menu_cache(key);
    }
    trace("<-- LOAD_FROM_CACHE");
}

void save_to_cache(std::string_view key, const gaq::question_tree& tree) {
    if (traced()) trace(joined({"--> SAVE_TO_CACHE (", key, ", THE_MENU_DESC)"}));
    const sf::file_link menu = compute_cache_file_link(
        key, type_cache::MENU, "", zt_available_architectures::NO_ARCHITECTURE_RELATED);
    std::string text;
    bool whole = gaq::cache_file_text(tree, text);
    std::string sources = tree_mark(text).append("\n").append(language_mark()).append("\n");
    for (const std::string& file : qtree_parser::files_of_last_tree()) {
        if (file.find('\n') != std::string::npos) whole = false;
        sources.append(file).push_back('\n');
    }
    if (!whole) {
        trace_error(joined(
            {"SAVE_TO_CACHE : Warning, menu ", key, " not cached: a text holds a line end"}));
        // A cache made before would be taken for this tree's.
        if (interface_os::existe(menu)) interface_os::delete_file(menu);
        trace("<-- SAVE_TO_CACHE");
        return;
    }
    // The list before the tree: a cache is judged by its tree's date, and a
    // list beside another tree than its own is not taken (tree_mark).  The
    // sessions that write a cache share no lock: only what writers killed
    // before their rename left is cleared.
    const sf::file_link list = sources_of(menu);
    interface_os::remove_dead_writers_rewrites(list);
    interface_os::remove_dead_writers_rewrites(menu);
    try {
        interface_os::rewrite_file(list, sources, cache_file_mode);
        interface_os::rewrite_file(menu, text, cache_file_mode);
    } catch (const zt_error::error&) {
        // The rewrite traced why, naming the file (a directory at its name,
        // a full disk): the menu is served all the same, built next time.
        trace_error(joined({"SAVE_TO_CACHE : Warning, menu ", key,
                            " not cached: its files cannot be written"}));
    }
    trace("<-- SAVE_TO_CACHE");
}

// ---- erasing ------------------------------------------------------------------------------------

void erase_menu_cache_for_user(std::string_view user, std::string_view key) {
    if (traced()) trace(joined({"--> ERASE_MENU_CACHE_FOR_USER (", user, ", ", key, ")"}));
    for (const zt_available_architectures a :
         {zt_available_architectures::SUN_SUNOS, zt_available_architectures::PC_LINUX,
          zt_available_architectures::MAC_DARWIN, zt_available_architectures::ULTRA_SOLARIS})
        erase_for_architecture(user, key, a);
    trace("<-- ERASE_MENU_CACHE_FOR_USER");
}

void erase_all_menu_cache_for(std::string_view user) {
    // Before the formalism registry: at start-up the groups registry erases
    // while neither the catalogue nor the formalisms are there yet.
    const std::string admin = admin_menu_name();
    erase_menu_cache_for_user(user, admin);
    for (const std::string& id : formalism_ids()) erase_menu_cache_for_user(user, id);
}

void erase_menu_cache_for_all(std::string_view key) {
    const std::int32_t count = gestion_utilisateurs::get_nb_users();
    for (std::int32_t i = 1; i <= count; ++i) {
        const gestion_utilisateurs::users u = gestion_utilisateurs::get_user_by_position(i);
        erase_menu_cache_for_user(view(u.user_id), key);
    }
}

void erase_all_menu_cache() {
    const std::string admin = admin_menu_name();
    erase_menu_cache_for_all(admin);
    for (const std::string& id : formalism_ids()) erase_menu_cache_for_all(id);
}

// ---- start-up ------------------------------------------------------------------------------

void set_replay_sender(replay_sender sender) noexcept {
    the_sender = sender;
}

void install_hooks() noexcept {
    current_display::install_hooks();
    gestion_utilisateurs::set_menu_cache_eraser({&erase_all_menu_cache_for, &erase_all_menu_cache});
}

}  // namespace menu_cache
