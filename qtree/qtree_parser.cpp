#include "qtree/qtree_parser.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "containers/enum_images.hpp"
#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "protocol/parser_reports.hpp"
#include "system/framework_err_msg.hpp"
#include "system/presentation.hpp"
#include "system/utilitaires_traces.hpp"

namespace qtree_parser {

namespace {

using utilitaires_traces::affiche_trace;
using utilitaires_traces::categorie_de_traces;
using zt_strings::vstring;
namespace gaq = gest_arbre_question;

constexpr categorie_de_traces category = categorie_de_traces::U_QTREE_PARSER;
constexpr categorie_de_traces error_category = categorie_de_traces::INTERNAL_ERROR;
// The longest token line the located report shows.
constexpr std::size_t report_line_room = 350;

bool traced() {
    return utilitaires_traces::is_trace_set(category);
}
void trace(std::string_view text) {
    if (traced()) affiche_trace(category, text);
}

// One open file of the read: its path and its own scanner.
struct contexte {
    vstring file_name;
    qtree_lexical_io::scanner scanner;
};

// The entries of the descriptor that acquire_ref_file_structure fills, by
// their text: open addressing over the entries' positions (from 1; 0 is a
// free slot), at most half the slots taken.  Each slot keeps its entry's
// hash beside the position, so that a probe reads a stored entry only when
// the hashes are equal, and a larger table places the entries again
// without hashing their texts again.
struct reference_slot {
    std::uint32_t position = 0;
    std::uint32_t hash = 0;  // hash_of the entry
};
struct reference_index {
    const service_ref_file_descriptor* descriptor = nullptr;
    std::vector<reference_slot> slots;
    std::size_t used = 0;     // slots taken
    std::size_t entries = 0;  // the descriptor's entries the index has seen
};

// The reader's process-wide state.
struct reader_state {
    std::vector<std::unique_ptr<contexte>> contexte_stack;  // the top is the back
    std::vector<std::string> lst_internal_names;
    bool sub_trees_in_reference = false;
    // The files opened by the read under way, and those the last get_qtree
    // that succeeded read its tree from.
    std::vector<std::string> files_opened;
    std::vector<std::string> files_of_last_tree;
    reference_index references;
};

reader_state& reader() {
    static reader_state r;
    return r;
}

// The full name of the exception being handled.
std::string exception_name(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const zt_error::error& z) {
        return z.name();
    } catch (const std::exception& s) {
        return s.what();
    } catch (...) {
    }
    return "UNKNOWN_EXCEPTION";
}

std::string number_image(std::int32_t n) {
    return types_predefinis::trace_image(n);
}

// The located report of the current token of the file on top of the stack,
// its trace headed by what was found there.
void located_report(std::string_view heading) {
    reader_state& r = reader();
    const contexte* top = r.contexte_stack.empty() ? nullptr : r.contexte_stack.back().get();
    const std::string path = top ? zt_strings::to_string(top->file_name) : std::string();
    const std::int32_t line = top ? qtree_lexical_io::yy_line_number(top->scanner) : 0;
    const std::int32_t column = top ? qtree_lexical_io::yy_begin_column(top->scanner) : 0;
    affiche_trace(error_category, "QTREE_PARSER: " + std::string(heading) + " (file " + path +
                                      ", line" + number_image(line) + ", column" +
                                      number_image(column) + ")");
    parser_reports::show_error(framework_err_msg::internal_msg_erreur::get_message(
        framework_err_msg::fm_err_error_in_menu_dsc, path, number_image(line),
        number_image(column)));
    std::string_view text;
    if (top) text = lexical_io::token_line(top->scanner.state);
    if (text.size() > report_line_room) {
        affiche_trace(error_category, "cannot print the line");
        return;
    }
    // The trace facility ends the line itself.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    utilitaires_traces::affiche_trace_texte(error_category, text);
    if (column > 1)
        affiche_trace(error_category, std::string(static_cast<std::size_t>(column - 1), ' '),
                      false);
    affiche_trace(error_category, "?");
}

// Ends a file's read however it ends: its file is closed and its entry
// removed.
struct file_entry_guard {
    ~file_entry_guard() { pop_contexte(); }
};

// Resets the reader when an entry point fails.
struct reader_reset_guard {
    bool done = false;
    ~reader_reset_guard() {
        if (!done) set_context_to_init();
    }
};

void empty_internal_names() noexcept {
    reader().lst_internal_names.clear();
}

// ---- the entries of a reference file by their text ------------------------------------------

// The hash an entry is kept by (the low half of the texts' hashes).
std::uint32_t hash_of(const sref_f_dsc_el& e) noexcept {
    const std::hash<std::string_view> h;
    return static_cast<std::uint32_t>(h(e.var_part) * 1000003u ^ h(e.path) ^
                                      static_cast<std::size_t>(e.subtree));
}

// The slot of the entry's text, whose hash is h: the one holding an equal
// entry, else the free slot where it goes.
reference_slot& slot_of(reference_index& x, const internal_glst_ref& refs, const sref_f_dsc_el& e,
                        std::uint32_t h) {
    const std::size_t mask = x.slots.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        reference_slot& slot = x.slots[i];
        if (slot.position == 0 || (slot.hash == h && refs[slot.position - 1] == e)) return slot;
    }
}

// Keeps entry number n (from 1) of the descriptor, whose hash is h, by its
// text, the table grown to keep it at most half full.  The entries already
// kept are all different, so a larger table places them by their hashes
// alone.
void index_entry(reference_index& x, const internal_glst_ref& refs, std::uint32_t n,
                 std::uint32_t h) {
    if (2 * (x.used + 1) > x.slots.size()) {
        std::vector<reference_slot> larger(std::max<std::size_t>(16, 2 * x.slots.size()));
        const std::size_t mask = larger.size() - 1;
        for (const reference_slot& kept : x.slots) {
            if (kept.position == 0) continue;
            std::size_t i = kept.hash & mask;
            while (larger[i].position != 0) i = (i + 1) & mask;
            larger[i] = kept;
        }
        x.slots.swap(larger);
    }
    reference_slot& slot = slot_of(x, refs, refs[n - 1], h);
    if (slot.position == 0) {
        slot = reference_slot{n, h};
        ++x.used;
    }
}

// Every entry of the descriptor in the index, the first of equal ones.
void index_all(reference_index& x, const service_ref_file_descriptor& d) {
    x = reference_index{&d, std::vector<reference_slot>(16), 0, 0};
    for (std::size_t k = 0; k < d.references.size(); ++k)
        index_entry(x, d.references, static_cast<std::uint32_t>(k + 1), hash_of(d.references[k]));
    x.entries = d.references.size();
}

// The descriptor's entries kept by their text while it is filled, and
// forgotten however the filling ends.
struct reference_index_scope {
    explicit reference_index_scope(const service_ref_file_descriptor& d) { index_all(reader().references, d); }
    reference_index_scope(const reference_index_scope&) = delete;
    reference_index_scope& operator=(const reference_index_scope&) = delete;
    ~reference_index_scope() { reader().references = reference_index{}; }
};

// The entries' index when it is that of the descriptor, made again when
// the descriptor's entries changed otherwise than through
// add_new_service_reference; null outside the filling.
reference_index* index_of(const service_ref_file_descriptor& d) {
    reference_index& x = reader().references;
    if (x.descriptor != &d) return nullptr;
    if (x.entries != d.references.size()) index_all(x, d);
    return &x;
}

}  // namespace

// ---- the include stack ------------------------------------------------------------------

void push_contexte() {
    reader().contexte_stack.push_back(std::make_unique<contexte>());
}

void pop_contexte() noexcept {
    reader_state& r = reader();
    if (!r.contexte_stack.empty()) r.contexte_stack.pop_back();
}

qtree_lexical_io::scanner& get_top_file() {
    reader_state& r = reader();
    if (r.contexte_stack.empty()) throw predefined::STATUS_ERROR();
    return r.contexte_stack.back()->scanner;
}

void set_context_to_init() noexcept {
    reader_state& r = reader();
    // Innermost first, as the reads would have ended.
    while (!r.contexte_stack.empty()) r.contexte_stack.pop_back();
}

std::size_t contexte_depth() noexcept {
    return reader().contexte_stack.size();
}

const std::vector<std::string>& lst_internal_names() noexcept {
    return reader().lst_internal_names;
}

bool sub_trees_in_reference() noexcept {
    return reader().sub_trees_in_reference;
}

const std::vector<std::string>& files_of_last_tree() noexcept {
    return reader().files_of_last_tree;
}

bool is_allowed(const qtree_parser_tokens::droits& d) noexcept {
    const bool by_user = d.inclusive == d.user_match;
    const bool by_architecture = !d.arch_given || d.arch_match;
    return by_user && by_architecture && !d.group_unknown;
}

namespace detail {

void append_internal_name(const vstring& name) {
    reader().lst_internal_names.emplace_back(zt_strings::view(name));
}

void set_sub_trees_in_reference(bool value) noexcept {
    reader().sub_trees_in_reference = value;
}

void reset_for_tests() noexcept {
    set_context_to_init();
    reader().lst_internal_names.clear();
    reader().sub_trees_in_reference = false;
    reader().files_opened.clear();
    reader().files_of_last_tree.clear();
    reader().references = reference_index{};
}

}  // namespace detail

// ---- reports ------------------------------------------------------------------------------

void yyerror(std::string_view message, bool fatal) {
    if (message == "Syntax Error") {
        located_report(message);
        return;
    }
    std::string shown(message);
    shown.push_back('.');
    affiche_trace(error_category, shown);
    parser_reports::show_error(shown);
    if (fatal) throw QTREE_SYNTAXIC_ERROR();
}

void located_error(std::string_view message) {
    located_report(message);
    yyerror(message, false);
}

// ---- reading ----------------------------------------------------------------------------------

void decode_prog(std::string_view path, const vstring& user, gaq::question_tree& result,
                 bool top_level, bool reference_expected, bool structure_only,
                 service_ref_file_descriptor& descriptor, bool no_user_check) {
    if (traced()) {
        std::string line("--> DECODE_PROG (");
        line.append(path)
            .append(", ")
            .append(zt_strings::view(user))
            .append(", ")
            .append(enum_images::image(top_level))
            .append(", ")
            .append(enum_images::image(reference_expected))
            .append(")");
        trace(line);
    }
    result = gaq::arbre_q_vide;
    reader_state& r = reader();
    // A file that names itself, directly or through others, would be read
    // again and again: the read ends instead.
    const vstring name = zt_strings::to_vstring(path);
    for (const auto& entry : r.contexte_stack)
        if (entry->file_name == name)
            yyerror("The file " + std::string(path) + " is already being read", true);
    if (r.contexte_stack.size() >= max_nested_files)
        yyerror("Too many nested description files", true);

    push_contexte();
    const file_entry_guard guard;
    contexte& top = *r.contexte_stack.back();
    top.file_name = name;
    try {
        qtree_lexical_io::open_input(top.scanner, path);
    } catch (const predefined::NAME_ERROR&) {
        affiche_trace(error_category,
                      "QTREE_PARSER.DECODE_PROG : File " + std::string(path) + " not found");
        if (contexte_global::is_formalism_valid())
            parser_reports::show_error(framework_err_msg::internal_msg_erreur::get_message(
                framework_err_msg::fm_err_file_not_found, path));
        throw QTREE_FILE_PROBLEM();
    }
    r.files_opened.emplace_back(path);
    detail::reading_context ctx;
    ctx.path = path;
    ctx.user = user;
    ctx.no_user_check = no_user_check;
    ctx.top_level = top_level;
    ctx.reference_expected = reference_expected;
    ctx.structure_only = structure_only;
    ctx.descriptor = &descriptor;
    ctx.result = &result;
    try {
        if (detail::run_grammar(top.scanner, ctx) != 0) throw qtree_parser_tokens::SYNTAX_ERROR();
    } catch (const qtree_parser_tokens::SYNTAX_ERROR&) {
        throw QTREE_SYNTAXIC_ERROR();
    }
    trace("<-- DECODE_PROG");
}

void get_qtree(const services_fichiers::file_link& file, const vstring& user,
               gaq::question_tree& result) {
    trace("--> GET_QTREE");
    reader().files_of_last_tree.clear();
    reader().files_opened.clear();
    try {
        // Names that an earlier read left behind belong to no tree.
        empty_internal_names();
        service_ref_file_descriptor descriptor;
        gaq::question_tree read;
        {
            reader_reset_guard reset;
            decode_prog(services_fichiers::get_path(file), user, read, true, true, false,
                        descriptor, false);
            reset.done = true;
        }
        result = gaq::purge_qtree(read);
        const bool administration =
            file == services_fichiers::recup_nom(
                        services_fichiers::categorie_de_fichiers::FRAMEWORK_GLOBAL_ADMIN,
                        donnees_environnement::admin_ref_file_name, "", "", "", "", 0);
        gaq::get_session_context(result, administration);
        trace("debut de liste");
        try {
            for (const std::string& name : reader().lst_internal_names) {
                if (traced()) trace(name);
                gaq::add_service_tag(result, zt_strings::to_vstring(name));
                if (traced()) trace(name);
            }
        } catch (...) {
            affiche_trace(error_category, "Problems while manipulating the tree : " +
                                              exception_name(std::current_exception()));
            throw;
        }
        trace("fin de liste");
        empty_internal_names();
        set_context_to_init();
        reader().files_of_last_tree = std::move(reader().files_opened);
        reader().files_opened.clear();
    } catch (...) {
        set_context_to_init();
        affiche_trace(error_category, "Premature end of GET_QTREE with " +
                                          exception_name(std::current_exception()));
        throw;
    }
    trace("<-- GET_QTREE");
}

// ---- reference files --------------------------------------------------------------------------

bool operator==(const sref_f_dsc_el& a, const sref_f_dsc_el& b) noexcept {
    return a.var_part == b.var_part && a.path == b.path && a.subtree == b.subtree;
}

std::string get_one_service(const sref_f_dsc_el& entry) {
    std::string s;
    if (!entry.var_part.empty()) s.append("$(").append(entry.var_part).append(")");
    s.append("'").append(entry.path).append("'");
    return s;
}

void display_ref_file_int_dsc(const service_ref_file_descriptor& descriptor) {
    if (!traced()) return;
    affiche_trace(category, "REFERENCE FILE : " + zt_strings::to_string(descriptor.title));
    for (const sref_f_dsc_el& e : descriptor.references) {
        std::string line(1, '\t');
        line.append(get_one_service(e));
        affiche_trace(category, line);
    }
}

void acquire_ref_file_structure(const services_fichiers::file_link& file,
                                service_ref_file_descriptor& descriptor) {
    const std::string path = services_fichiers::get_path(file);
    trace("--> ACQUIRE_REF_FILE_STRUCTURE (" + path + ", S_REF_DSC)");
    empty_internal_names();
    reader().sub_trees_in_reference = false;
    gaq::question_tree scratch;
    {
        const reference_index_scope by_text(descriptor);
        reader_reset_guard reset;
        decode_prog(path, zt_strings::empty_vstring, scratch, true, true, true, descriptor, false);
        reset.done = true;
    }
    empty_internal_names();
    trace("On a lu");
    display_ref_file_int_dsc(descriptor);
    trace("<-- ACQUIRE_REF_FILE_STRUCTURE");
}

void add_new_service_reference(service_ref_file_descriptor& descriptor, const vstring& var_part,
                               const vstring& path, bool subtree) {
    if (traced())
        trace("--> ADD_NEW_SERVICE_REFERENCE (INTO, " + zt_strings::to_string(var_part) + ", " +
              zt_strings::to_string(path) + ", " + std::string(enum_images::image(subtree)) + ")");
    sref_f_dsc_el entry{zt_strings::to_string(var_part), zt_strings::to_string(path), subtree};
    reference_index* const by_text = index_of(descriptor);
    const std::uint32_t h = by_text != nullptr ? hash_of(entry) : 0;
    bool present = false;
    if (by_text != nullptr) {
        present = slot_of(*by_text, descriptor.references, entry, h).position != 0;
    } else {
        for (const sref_f_dsc_el& e : descriptor.references)
            if (e == entry) {
                present = true;
                break;
            }
    }
    // An entry already there: the entry trace above, then the exception.
    if (present) throw QTREE_SERV_FILE_ALREADY_REFERENCED();
    descriptor.references.push_back(std::move(entry));
    if (by_text != nullptr) {
        index_entry(*by_text, descriptor.references,
                    static_cast<std::uint32_t>(descriptor.references.size()), h);
        by_text->entries = descriptor.references.size();
    }
    display_ref_file_int_dsc(descriptor);
    trace("<-- ADD_NEW_SERVICE_REFERENCE");
}

void delete_service_reference(service_ref_file_descriptor& descriptor, const vstring& path) {
    if (traced()) trace("--> DELETE_SERVICE_REFERENCE (INTO, " + zt_strings::to_string(path) + ")");
    auto& refs = descriptor.references;
    for (auto it = refs.begin(); it != refs.end(); ++it) {
        if (it->path == zt_strings::view(path)) {
            refs.erase(it);
            break;
        }
    }
    display_ref_file_int_dsc(descriptor);
    trace("<-- DELETE_SERVICE_REFERENCE");
}

void set_ref_file_title(service_ref_file_descriptor& descriptor, const vstring& title) {
    descriptor.title = title;
}

void save_ref_file_structure(const services_fichiers::file_link& file,
                             const service_ref_file_descriptor& descriptor) {
    using qtree_lexical_parser::get_keyword;
    using qtree_parser_tokens::token;
    const int f = presentation::create(file);
    int margin = 0;
    try {
        margin = presentation::creer_marge(3);
    } catch (...) {
        presentation::close(f);
        throw;
    }
    // The file and the margin are given back however the writing ends.
    struct release {
        int f, margin;
        ~release() {
            try {
                presentation::close(f);
            } catch (...) {
            }
            try {
                presentation::supprime_marge(margin);
            } catch (...) {
            }
        }
    } const released{f, margin};
    presentation::ecrire(
        f, {get_keyword(token::KW_REFERENCE_FILE), " ('", zt_strings::view(descriptor.title), "')"},
        true);
    presentation::ecrire(f, get_keyword(token::KW_BEGIN), true);
    presentation::decalage_a_droite(margin, 1);
    const std::string service = get_keyword(token::KW_SERVICE);
    for (const bool subtrees : {false, true}) {
        if (subtrees)
            presentation::ecrire(f, margin, get_keyword(token::KW_NEXT_ARE_SUBTREES), true);
        for (const sref_f_dsc_el& e : descriptor.references)
            if (e.subtree == subtrees)
                presentation::ecrire(f, margin, {service, " (", get_one_service(e), ")"}, true);
    }
    presentation::decalage_a_gauche(margin, 1);
    presentation::ecrire(f, get_keyword(token::KW_END), true);
}

std::int32_t get_service_depth(const services_fichiers::file_link& file) {
    const std::string path = services_fichiers::get_path(file);
    trace("--> GET_SERVICE_DEPTH (" + path + ")");
    std::int32_t depth = 0;
    try {
        empty_internal_names();
        service_ref_file_descriptor descriptor;
        gaq::question_tree tree;
        {
            reader_reset_guard reset;
            decode_prog(path, zt_strings::empty_vstring, tree, false, false, false, descriptor,
                        true);
            reset.done = true;
        }
        empty_internal_names();
        depth = gaq::internal_tree::depth(gaq::internal_tree::current_goto_root(tree.tree));
        gaq::dessaloc_qtree(tree);
    } catch (...) {
        affiche_trace(error_category,
                      "GET_SERVICE_DEPTH : error while analysing the menu depth. Are you sure it "
                      "does not contains any reference to a reference file?");
        throw;
    }
    trace("<-- GET_SERVICE_DEPTH avec" + types_predefinis::trace_image(depth));
    return depth - 1;
}

}  // namespace qtree_parser
