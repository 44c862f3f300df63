/* The grammar of question-tree description files (services files and
 * reference files) and the rule actions that build the question tree.
 *
 * A file is one reference file or one services file, followed by the end of
 * the input.  Every list is left-recursive: its entries, in file order, sit
 * under the root of the list's tree as they are read, so a list of any
 * length costs one place on the stack.
 *
 * Error rules: at each position of a construct that has a message, a rule
 * made of the construct's correct prefix and `error`, whose action reports
 * the message as fatal.  The recovery pops states until one shifts `error`,
 * so the message is that of the innermost open construct that has a rule
 * for its position; where none is on the stack (the file level) the parse
 * fails with the located report alone.
 *
 * A quoted string is the apostrophe token and then raw characters up to the
 * next apostrophe: the state after the apostrophe has one reduction only,
 * which the driver takes without reading a token, and its action reads the
 * characters with the scanner's input.
 */

%define api.pure full
%define api.prefix {qtree_yy}
%define api.token.prefix {TOK_}
%define api.value.type {qtree_parser_tokens::yystype}
%define lr.type lalr
%define parse.error simple
%param {qtree_lexical_io::scanner& sc}
%parse-param {qtree_parser::detail::reading_context& ctx}
%expect 0

%code top {
#include <string_view>

#include "qtree/qtree_parser.hpp"

// The reporting operation, named before the prefix macros rename every
// "yyerror" of this file to the generated parser's own.
namespace {
void (*const report)(std::string_view, bool) = &qtree_parser::yyerror;
}
}

%code requires {
#include "qtree/qtree_lexical_io.hpp"
#include "qtree/qtree_parser.hpp"
#include "qtree/qtree_parser_tokens.hpp"

// The value type holds shared payloads: declared here, it is not taken for
// a trivial type, so the driver never moves its stack with memcpy (it never
// grows it either: the stack has its full size from the start).
#define QTREE_YYSTYPE qtree_parser_tokens::yystype
#define QTREE_YYSTYPE_IS_DECLARED 1
}

%code {
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "containers/enum_images.hpp"
#include "containers/types_predefinis.hpp"
#include "containers/zt_strings.hpp"
#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "context/services_fichiers.hpp"
#include "protocol/lalr_driver.hpp"
#include "qtree/gest_arbre_question.hpp"
#include "qtree/qtree_services.hpp"
#include "registries/formalism_management.hpp"
#include "registries/gestion_groupes.hpp"
#include "system/utilitaires_traces.hpp"

#define YYMAXDEPTH ZT_LALR_STACK_DEPTH
#define YYINITDEPTH ZT_LALR_STACK_DEPTH

namespace {

using qtree_parser::detail::reading_context;
using qtree_parser_tokens::droits;
using qtree_parser_tokens::file_ref;
using qtree_parser_tokens::menu_text_item;
using qtree_parser_tokens::node_info;
using qtree_parser_tokens::owned_condition;
using qtree_parser_tokens::payload;
using qtree_parser_tokens::token;
using qtree_parser_tokens::type_lexeme;
using value = qtree_parser_tokens::yystype;
using utilitaires_traces::categorie_de_traces;
using zt_strings::joined;
using zt_strings::vstring;
namespace gaq = gest_arbre_question;
namespace qs = qtree_services;
using cstree = qs::internal_cstree;
using gaq::node_type;

constexpr categorie_de_traces category = categorie_de_traces::U_QTREE_PARSER;

bool traced() { return utilitaires_traces::is_trace_set(category); }
void trace(std::string_view text) {
    if (traced()) utilitaires_traces::affiche_trace(category, text);
}

[[noreturn]] void fatal(std::string_view message) {
    report(message, true);
    throw qtree_parser::QTREE_SYNTAXIC_ERROR();  // yyerror has raised it already
}
[[noreturn]] void semantic(std::string_view message) {
    report(message, false);
    throw qtree_parser::QTREE_SEMANTIC_ERROR();
}

// ---- values ---------------------------------------------------------------------------------

template <class T>
value with(type_lexeme kind, T&& data) {
    value v;
    v.kind = kind;
    v.data = std::make_shared<payload>(std::forward<T>(data));
    return v;
}
value text_value(const vstring& text) { return with(type_lexeme::SVAL, vstring(text)); }
// A text of a record, which came from a string or a word of the file.
value text_value(std::string_view text) {
    return with(type_lexeme::SVAL, zt_strings::to_vstring(text));
}
value keyword_value(token t) {
    value v;
    v.kind = type_lexeme::KEY_WORD;
    v.key_word = t;
    return v;
}
value rights_value(bool user_match, bool inclusive, bool arch_match, bool arch_given,
                   bool group_unknown = false) {
    value v;
    v.kind = type_lexeme::DROITS;
    v.rights = droits{user_match, inclusive, arch_match, arch_given, group_unknown};
    return v;
}
value node_value(const gaq::qtree_node& n) { return with(type_lexeme::A_NODE, gaq::qtree_node(n)); }
value tree_value(const gaq::question_tree& t) {
    return with(type_lexeme::A_TREE, gaq::question_tree(t));
}
value condition_value(const cstree::n_ary_tree& t) {
    value v;
    v.kind = type_lexeme::COND_TREE;
    try {
        v.data = std::make_shared<payload>(std::in_place_type<owned_condition>, t);
    } catch (...) {
        cstree::n_ary_tree lost = t;
        cstree::destroy_n_ary_tree(lost);
        throw;
    }
    return v;
}

const vstring& text_of(const value& v) { return std::get<vstring>(*v.data); }
std::string_view view_of(const value& v) { return zt_strings::view(text_of(v)); }
const gaq::qtree_node& node_of(const value& v) { return std::get<gaq::qtree_node>(*v.data); }
const gaq::question_tree& tree_of(const value& v) { return std::get<gaq::question_tree>(*v.data); }
const node_info& info_of(const value& v) { return std::get<node_info>(*v.data); }
const menu_text_item& item_of(const value& v) { return std::get<menu_text_item>(*v.data); }
const file_ref& file_ref_of(const value& v) { return std::get<file_ref>(*v.data); }
// The condition's nodes, taken from the value that held them.
cstree::n_ary_tree take_condition(value& v) { return std::get<owned_condition>(*v.data).take_tree(); }

// A file reference's path: resolved (normal reading) or as written.
std::string_view reference_path(const value& v) {
    return v.kind == type_lexeme::FILE_REF ? std::string_view(file_ref_of(v).path) : view_of(v);
}

// ---- strings and texts --------------------------------------------------------------------

// The raw characters after an opening apostrophe, up to the next one.
value read_string(qtree_lexical_io::scanner& sc) {
    vstring text;
    for (;;) {
        const char c = qtree_lexical_io::input(sc);
        if (c == '\'') break;
        if (text.length == zt_strings::vstring_size)
            fatal("A string cannot be longer than 350 characters");
        text.characters[text.length++] = c;
    }
    return with(type_lexeme::SVAL, std::move(text));
}

value language_value(types_predefinis::languages l) {
    return text_value(zt_strings::to_vstring(types_predefinis::image(l)));
}

value text_entry(const value& language, const value& text) {
    return with(type_lexeme::MENU_TEXT_ITEM,
                menu_text_item{types_predefinis::to_languages(view_of(language)),
                               std::string(view_of(text))});
}

// Keeps one of two menu texts: the environment language's, else the
// English one, else the first given.
value choose_text(const value& kept, const value& added) {
    const types_predefinis::languages k = item_of(kept).language;
    const types_predefinis::languages a = item_of(added).language;
    if (k == a) fatal("A menu item text cannot be given twice for the same menu");
    const types_predefinis::languages env = contexte_global::get_env_language();
    if (k == env) return kept;
    if (a == env) return added;
    if (k == types_predefinis::languages::ENGLISH) return kept;
    if (a == types_predefinis::languages::ENGLISH) return added;
    return kept;
}

// The id of the session's formalism.
vstring session_formalism_id() {
    return formalism_management::get_formalism_id(contexte_global::get_session_formalism());
}

// ---- access rights ----------------------------------------------------------------------

value user_item(const reading_context& ctx, const value& u) {
    if (ctx.no_user_check) return rights_value(true, true, false, false);
    const std::string_view user = zt_strings::view(ctx.user);
    if (text_of(u) == ctx.user) {
        trace(joined({"Droits positionnes (Individuel) pour ", user}));
        return rights_value(true, true, false, false);
    }
    trace(joined({"Droits non positionnes (Individuel) pour ", user}));
    return rights_value(false, true, false, false);
}

// Whether the group is the developers' group of the session's formalism.
bool is_developers_group(const vstring& group) {
    return group == formalism_management::get_fgroup_name(
                        session_formalism_id(), formalism_management::group_class::F_DVL_GRP);
}

value group_item(const reading_context& ctx, const value& g) {
    if (ctx.no_user_check) return rights_value(true, true, false, false);
    const std::string_view user = zt_strings::view(ctx.user);
    bool missing = false;
    try {
        gestion_groupes::check_user_name(view_of(g), user);
    } catch (const gestion_groupes::NOT_IN_GROUP&) {
        trace(joined({"Droits non positionnes (groupe) pour ", user}));
        return rights_value(false, true, false, false);
    } catch (const gestion_groupes::GROUP_NOT_REGISTERED&) {
        missing = true;
    } catch (...) {
        fatal("huge problem with groups");
    }
    if (!missing) {
        trace(joined({"Droits positionnes (groupe) pour ", user}));
        return rights_value(true, true, false, false);
    }
    bool developers = false;
    try {
        developers = is_developers_group(text_of(g));
    } catch (...) {
        fatal("huge problem with groups");
    }
    if (!developers) fatal("group " + std::string(view_of(g)) + " does not exist");
    // Nobody can be shown to belong to a group that does not exist: the
    // entry admits nobody, whatever the mode of its list.
    return rights_value(false, true, false, false, true);
}

value architecture_item(const reading_context& ctx, const value& a) {
    if (ctx.no_user_check) return rights_value(true, true, false, false);
    return rights_value(false, true, text_of(a) == contexte_global::get_architecture(), true);
}

value rights_union(const value& list, const value& item) {
    const droits& l = list.rights;
    const droits& i = item.rights;
    return rights_value(l.user_match || i.user_match, true, l.arch_match || i.arch_match,
                        l.arch_given || i.arch_given, l.group_unknown || i.group_unknown);
}

value access_rights(const reading_context& ctx, const value& mode, const value& list) {
    value v = list;
    v.rights.inclusive = mode.key_word == token::KW_INCLUSIVE || ctx.no_user_check;
    trace(joined({"Droits positionnes specifiquement : ", zt_strings::view(ctx.user)}));
    return v;
}

// ---- preconditions ----------------------------------------------------------------------

value operator_node(qs::an_operator op) {
    return condition_value(cstree::create_n_ary_tree(
        qs::create_condition_node(qs::type_node::OPERATOR, op, zt_strings::empty_vstring)));
}
value leaf_node(qs::type_node kind, const vstring& text) {
    return condition_value(cstree::create_n_ary_tree(
        qs::create_condition_node(kind, qs::an_operator::NO_OP, text)));
}

// An operator over conditions, which it takes over, in order.
value operator_over(qs::an_operator op, std::initializer_list<value*> sons) {
    value v = operator_node(op);
    owned_condition& held = std::get<owned_condition>(*v.data);
    for (value* s : sons) {
        const cstree::n_ary_tree son = take_condition(*s);
        try {
            held.tree = cstree::se_add_son_to_current_node(held.tree, son);
        } catch (...) {
            cstree::n_ary_tree lost = son;
            cstree::destroy_n_ary_tree(lost);
            throw;
        }
    }
    return v;
}

value launch_test(qs::an_operator op, const value& name) {
    value service = leaf_node(qs::type_node::STR_CONSTANT, text_of(name));
    return operator_over(op, {&service});
}

// ---- file references and bodies -------------------------------------------------------------

value dollar_reference(const reading_context& ctx, const value& designator, const value& path) {
    const vstring& p = text_of(path);
    if (p.length == 0) semantic("The executable file reference is empty");
    if (p.characters[0] == '/')
        semantic(joined({"The executable file reference should be relative path : ",
                         zt_strings::view(p)}));
    // A NUL would cut the path short: a bad path, like the two above.
    if (zt_strings::view(p).find('\0') != std::string_view::npos)
        semantic("The executable file reference holds a NUL character");
    using services_fichiers::categorie_de_fichiers;
    const vstring& d = text_of(designator);
    categorie_de_fichiers c;
    if (d == donnees_environnement::cst_zt_env_var_tools_root)
        c = categorie_de_fichiers::TOOL_PROGRAMS;
    else if (d == donnees_environnement::cst_zt_env_var_zt_exec)
        c = categorie_de_fichiers::FRAMEWORK_PROGRAMS;
    else if (d == donnees_environnement::cst_zt_env_var_form_root)
        c = categorie_de_fichiers::ROOT_FORMALISM;
    else if (d == donnees_environnement::cst_zt_env_var_admin_dir)
        c = categorie_de_fichiers::FRAMEWORK_GLOBAL_ADMIN;
    else if (d == donnees_environnement::cst_zt_env_var_main_ws)
        c = categorie_de_fichiers::GLOBAL_FRAMEWORK_SPACE;
    else
        semantic(joined({"Bad environment variable : ", zt_strings::view(d)}));
    if (ctx.structure_only)
        return with(type_lexeme::FILE_REF,
                    file_ref{std::string(zt_strings::view(d)), std::string(zt_strings::view(p))});
    // Joined to its directory, the path must still fit a path: else the
    // file and the line that name it are shown, as for a syntax error.
    try {
        return text_value(services_fichiers::recup_nom(c, zt_strings::view(p)).path);
    } catch (const services_fichiers::PANIQUE_NOM_DE_FICHIERS&) {
        qtree_parser::located_error(
            "The executable file reference is longer than 350 characters once joined to "
            "its directory");
        throw qtree_parser::QTREE_SEMANTIC_ERROR();
    }
}

value plain_reference(const reading_context& ctx, const value& path) {
    if (ctx.structure_only)
        return with(type_lexeme::FILE_REF, file_ref{std::string(), std::string(view_of(path))});
    return path;
}

value input_formalism() {
    return text_value(session_formalism_id());
}

interface_environnement::comm_behaviour_type comm_of(token t) {
    using interface_environnement::comm_behaviour_type;
    if (t == token::KW_COMM_STD_OUT) return comm_behaviour_type::COMM_STD_OUT;
    if (t == token::KW_COMM_NMS) return comm_behaviour_type::COMM_NMS;
    return comm_behaviour_type::COMM_NAMMED_PIPE;
}

value executable_body(const value& program, const value& parameters, const value& comm,
                      const value& name, const value& safety, const value& stop,
                      const value& historic, const value& info, const value& formalism) {
    node_info n;
    n.historic_kw = historic.key_word;
    n.stop_kw = stop.key_word;
    n.formalism = view_of(formalism);
    n.info_kw = info.key_word;
    n.comm = comm_of(comm.key_word);
    n.safe = safety.key_word == token::KW_SAFE;
    n.int_name = view_of(name);
    n.check_on = false;
    n.target = reference_path(program);
    n.params = reference_path(parameters);
    qtree_parser::detail::append_internal_name(text_of(name));
    return with(type_lexeme::NODE_INFO, std::move(n));
}

value check_mark_body(const value& state, const value& identifier, const value& option) {
    node_info n;
    n.check_on = state.key_word == token::KW_ON;
    n.target = view_of(identifier);
    n.params = view_of(option);
    return with(type_lexeme::NODE_INFO, std::move(n));
}

// The sub-menu a REFERENCE body names: the reference file's tree.
value reference_body(reading_context& ctx, const value& f) {
    gaq::question_tree sub;
    // Reading a reference file's structure builds no menu: the files that
    // the services file names are not read.
    if (ctx.structure_only) return tree_value(gaq::create_qtree(gaq::create_node(node_type::ROOT)));
    qtree_parser::decode_prog(reference_path(f), ctx.user, sub, false,
                              !ctx.reference_expected, false, *ctx.descriptor, ctx.no_user_check);
    trace("resultat d'un sous-menu obtenu via un fichier de reference...");
    return tree_value(sub);
}

// ---- services and lists ---------------------------------------------------------------------

// Puts the entries a value holds under the tree's current node: its node,
// or the sons of its tree's root in order.
void add_entries(gaq::question_tree& t, const value& v) {
    if (v.kind == type_lexeme::A_NODE) {
        gaq::add_fils(t, node_of(v));
        return;
    }
    const gaq::question_tree& from = tree_of(v);
    const std::int32_t n = gaq::get_nb_fils(from);
    // The value's tree is dropped once its entries are placed: they move
    // without a copy.
    for (std::int32_t i = 1; i <= n; ++i) gaq::add_fils_taken(t, gaq::get_nieme_fils(from, i));
}

gaq::question_tree tree_of_entries(node_type root, const value& v) {
    gaq::question_tree t = gaq::create_qtree(gaq::create_node(root));
    add_entries(t, v);
    return t;
}

constexpr std::string_view bad_label =
    "Internal error probably due to a bad label of menu item (is TERMINAL, NON_TERMINAL, "
    "LST_CHECK_MARKS or CHECK_MARK correct?)";

value service(const reading_context& ctx, const value& kind, const value& text_v,
              const value& rights, value& condition_v, const value& body) {
    const vstring& text = text_of(text_v);
    const droits& d = rights.rights;
    const bool allowed = qtree_parser::is_allowed(d);
    if (traced()) {
        const std::string menu = joined({"Menu ", zt_strings::view(text)});
        trace(menu + ", RES_DROIT = " + std::string(enum_images::image(d.user_match)));
        trace(menu + ", ARCH_SET = " + std::string(enum_images::image(d.arch_given)) +
              " et ARCH_COMPATIBILITY = " + std::string(enum_images::image(d.arch_match)));
        trace(menu + ", utilisateur " + std::string(zt_strings::view(ctx.user)) + "\t droits -> " +
              std::string(enum_images::image(allowed)));
    }
    const bool is_info = body.kind == type_lexeme::NODE_INFO;
    switch (kind.key_word) {
        case token::KW_TERMINAL: {
            if (!is_info) semantic(bad_label);
            const node_info& i = info_of(body);
            if (!i.stop_kw) semantic("This node should be a check_mark.");
            gaq::qtree_node n = gaq::create_node(node_type::MENU_ITEM, text);
            if (allowed) gaq::initially_activate_question(n);
            if (*i.stop_kw == token::KW_STOP_ALLOWED) gaq::enable_stop_possibility(n);
            if (*i.historic_kw == token::KW_NO_HISTORIC) gaq::disable_historic(n);
            if (*i.info_kw == token::KW_INFO_TEXT) gaq::there_is_a_text(n);
            if (*i.info_kw == token::KW_ONE_OBJECT) gaq::there_is_object(n);
            if (*i.info_kw == token::KW_SEVERAL_OBJECTS) gaq::there_are_objects(n);
            gaq::set_output_formalism(n, i.formalism);
            gaq::set_executable_node(n, i.target);
            gaq::set_parameter_node(n, i.params);
            gaq::set_comm_mode_node(n, i.comm);
            gaq::set_protocol_safety(n, i.safe);
            gaq::set_int_name_node(n, i.int_name);
            gaq::set_service_condition(n, take_condition(condition_v));
            return node_value(n);
        }
        case token::KW_CHECK_MARK: {
            if (!is_info) semantic(bad_label);
            const node_info& i = info_of(body);
            if (i.stop_kw) semantic("This node should be a terminal menu definition");
            gaq::qtree_node n = gaq::create_node(node_type::CHECK_MARK, text);
            if (i.check_on) gaq::enable_flag(n);
            if (allowed) gaq::initially_activate_question(n);
            gaq::set_int_name_node(n, i.target);
            gaq::set_parameter_node(n, i.params);
            gaq::set_service_condition(n, take_condition(condition_v));
            return node_value(n);
        }
        default: {
            if (is_info) semantic("internal error #4");
            gaq::qtree_node n = gaq::create_node(kind.key_word == token::KW_NON_TERMINAL
                                                     ? node_type::SMENU_ENTRY
                                                     : node_type::LST_CHECK_MARKS,
                                                 text);
            gaq::set_service_condition(n, take_condition(condition_v));
            if (allowed) gaq::initially_activate_question(n);
            gaq::question_tree sub = gaq::create_qtree(n);
            add_entries(sub, body);
            gaq::question_tree result = gaq::create_qtree(gaq::create_node(node_type::NULL_NODE));
            gaq::add_fils(result, sub);
            trace("resultat d'un KW_NON_TERMINAL...");
            return tree_value(result);
        }
    }
}

// The list so far and one more service: the service's entries go after the
// list's, under the list's root (a NULL_NODE made for the second service).
value append_service(const value& list, const value& one) {
    value v = list;
    if (list.kind == type_lexeme::A_NODE)
        v = tree_value(tree_of_entries(node_type::NULL_NODE, list));
    gaq::question_tree t = tree_of(v);
    add_entries(t, one);
    trace("construction recursive...");
    return v;
}

void services_file(reading_context& ctx, const value& list) {
    trace("A service file has been parsed");
    if (ctx.reference_expected) semantic("A reference file is expected");
    // A list's tree has a NULL_NODE root over its entries in file order; a
    // single menu item is put under one.
    const gaq::question_tree result = list.kind == type_lexeme::A_TREE
                                          ? tree_of(list)
                                          : tree_of_entries(node_type::NULL_NODE, list);
    trace("voici l'arbre obtenu dans body_service_file");
    gaq::aff_arbre(result);
    trace("voici l'arbre de services construit");
    *ctx.result = result;
}

// A services file listed in a reference file.
value reference_entry(reading_context& ctx, const value& f) {
    if (ctx.structure_only) {
        const file_ref& r = file_ref_of(f);
        qtree_parser::add_new_service_reference(*ctx.descriptor, zt_strings::to_vstring(r.var_part),
                                                zt_strings::to_vstring(r.path),
                                                qtree_parser::sub_trees_in_reference());
        return value{};
    }
    gaq::question_tree t;
    qtree_parser::decode_prog(view_of(f), ctx.user, t, false, !ctx.reference_expected, false,
                              *ctx.descriptor, ctx.no_user_check);
    return tree_value(t);
}

// Entries of a reference file: a list of two or more services files is a
// tree of its own (marked by ival 1) whose root gathers their entries.
value append_reference(const reading_context& ctx, const value& list, const value& one) {
    if (ctx.structure_only) return value{};
    if (one.kind == type_lexeme::VIDE) return list;
    if (list.kind == type_lexeme::VIDE) return one;
    value v = list;
    if (list.ival != 1) {
        v = tree_value(tree_of_entries(node_type::ROOT, list));
        v.ival = 1;
    }
    gaq::question_tree t = tree_of(v);
    add_entries(t, one);
    return v;
}

void reference_file(reading_context& ctx, const value& title, const value& list) {
    if (ctx.structure_only) {
        ctx.descriptor->title = text_of(title);
        return;
    }
    if (!ctx.reference_expected) semantic("A service file is expected");
    trace("A reference file has been parsed");
    const bool empty = list.kind == type_lexeme::VIDE;
    gaq::qtree_node root = gaq::create_node(
        empty || ctx.top_level ? node_type::ROOT : node_type::SMENU_ENTRY, text_of(title));
    gaq::initially_activate_question(root);
    gaq::question_tree result = gaq::create_qtree(root);
    if (!empty) add_entries(result, list);
    trace("resultat du fichier de reference...");
    *ctx.result = result;
}

void empty_reference_file(reading_context& ctx, const value& title) {
    if (ctx.structure_only) return;
    if (!ctx.top_level) fatal("Error, empty reference file");
    gaq::qtree_node root = gaq::create_node(node_type::ROOT, text_of(title));
    gaq::initially_activate_question(root);
    *ctx.result = gaq::create_qtree(root);
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR,
                                      "QTREE_PARSER : Warning, empty reference file");
}

}  // namespace

// Bison's reports: a syntax error is the located report; a full stack ends
// the parse.
void qtree_yyerror(qtree_lexical_io::scanner&, reading_context&, const char* message) {
    if (lalr_driver::is_stack_exhausted(message))
        lalr_driver::stack_exceeded<qtree_parser_tokens::SYNTAX_ERROR>(category);
    report("Syntax Error", false);
}

}

/* The tokens, numbered as qtree_parser_tokens::token numbers them (ERROR, 1,
 * is bison's own error token and never comes from the scanner). */
%token END_OF_INPUT 0
%token PAR_O 2 PAR_F 3 DPOINT 4 MOINS 5 NUMBER 6 VIRG 7 IDENT 8 GUILLEMET 9 DOLLARD 10
%token EGAL 11 DIFFERENT 12 PERCENT 13 FLECHE 14
%token KW_BEGIN 15 KW_REFERENCE_FILE 16 KW_SERVICES_FILE 17 KW_SERVICE 18 KW_END_SERVICE 19
%token KW_INCLUSIVE 20 KW_EXCLUSIVE 21 KW_USER 22 KW_END_ACCESS 23 KW_ACCESS 24 KW_GROUP 25
%token KW_ALL_USERS 26 KW_TERMINAL 27 KW_NON_TERMINAL 28 KW_EXECUTABLE 29 KW_REFERENCE 30
%token KW_QUESTION_INFO 31 KW_NO_FORMALISM 32 KW_STOP_ALLOWED 33 KW_STOP_NOT_ALLOWED 34
%token KW_NO_HISTORIC 35 KW_HISTORIC 36 KW_NO_INFO 37 KW_INFO_TEXT 38 KW_ONE_OBJECT 39
%token KW_SEVERAL_OBJECTS 40 KW_LST_CHECK_MARKS 41 KW_CHECK_MARK 42 KW_ON 43 KW_OFF 44
%token KW_COMM_STD_OUT 45 KW_COMM_NMS 46 KW_COMM_NAMMED_PIPE 47 KW_INPUT_FORMALISM 48
%token KW_PROTOCOL 49 KW_SAFE 50 KW_UNSAFE 51 KW_AND 52 KW_BEGIN_PRECONDITION 53
%token KW_END_PRECONDITION 54 KW_FALSE 55 KW_NOT 56 KW_OR 57 KW_TRUE 58 KW_ARCHITECTURE 59
%token KW_LAUNCHED_OK 60 KW_LAUNCHED_PB 61 KW_NEVER_LAUNCHED 62 KW_NEXT_ARE_SUBTREES 63
%token KW_FRENCH 64 KW_ENGLISH 65 KW_SPANISH 66 KW_GERMAN 67 KW_END 68

%%

description_file:
    reference_file
  | services_file
  ;

/* ---- strings ---- */

quoted_string:
    GUILLEMET { $$ = read_string(sc); }
  ;

/* ---- files ---- */

services_file:
    KW_SERVICES_FILE KW_BEGIN service_list KW_END
    { services_file(ctx, $3); }
  ;

service_list:
    service
  | service_list service
    { $$ = append_service($1, $2); }
  ;

reference_file:
    KW_REFERENCE_FILE PAR_O quoted_string PAR_F KW_BEGIN KW_END
    { empty_reference_file(ctx, $3); }
  | KW_REFERENCE_FILE PAR_O quoted_string PAR_F KW_BEGIN reference_list KW_END
    { reference_file(ctx, $3, $6); }
  | KW_REFERENCE_FILE error
    { fatal("REFERENCE_FILE has no name here"); }
  | KW_REFERENCE_FILE PAR_O error
    { fatal("string expected"); }
  | KW_REFERENCE_FILE PAR_O quoted_string error
    { fatal("')' expected"); }
  | KW_REFERENCE_FILE PAR_O quoted_string PAR_F error
    { fatal("BEGIN expected"); }
  | KW_REFERENCE_FILE PAR_O quoted_string PAR_F KW_BEGIN error
    { fatal("no body for reference file"); }
  | KW_REFERENCE_FILE PAR_O quoted_string PAR_F KW_BEGIN reference_list error
    { fatal("END expected"); }
  ;

reference_list:
    reference_entry
  | reference_list reference_entry
    { $$ = append_reference(ctx, $1, $2); }
  ;

reference_entry:
    KW_NEXT_ARE_SUBTREES
    { qtree_parser::detail::set_sub_trees_in_reference(true); $$ = value{}; }
  | KW_SERVICE PAR_O file_ref PAR_F
    { $$ = reference_entry(ctx, $3); }
  | KW_SERVICE PAR_O error
    { fatal("file reference expected"); }
  | KW_SERVICE PAR_O file_ref error
    { fatal("file reference expected"); }
  ;

/* ---- services ---- */

service:
    KW_SERVICE PAR_O item_kind VIRG item_texts PAR_F access_rights precondition service_body
    KW_END_SERVICE
    { $$ = service(ctx, $3, $5, $7, $8, $9); }
  | KW_SERVICE PAR_O error
    { fatal("TERMINAL or NON_TERMINAL expected"); }
  | KW_SERVICE PAR_O item_kind error
    { fatal("missing ','"); }
  | KW_SERVICE PAR_O item_kind VIRG error
    { fatal("missing string"); }
  | KW_SERVICE PAR_O item_kind VIRG item_texts error
    { fatal("missing ')'"); }
  | KW_SERVICE PAR_O item_kind VIRG item_texts PAR_F error
    { fatal("missing droits"); }
  | KW_SERVICE PAR_O item_kind VIRG item_texts PAR_F access_rights error
    { fatal("missing service precondition"); }
  | KW_SERVICE PAR_O item_kind VIRG item_texts PAR_F access_rights precondition error
    { fatal("missing service body"); }
  | KW_SERVICE PAR_O item_kind VIRG item_texts PAR_F access_rights precondition service_body
    error
    { fatal("missing END_SERVICE"); }
  ;

item_kind:
    KW_TERMINAL { $$ = keyword_value(token::KW_TERMINAL); }
  | KW_NON_TERMINAL { $$ = keyword_value(token::KW_NON_TERMINAL); }
  | KW_LST_CHECK_MARKS { $$ = keyword_value(token::KW_LST_CHECK_MARKS); }
  | KW_CHECK_MARK { $$ = keyword_value(token::KW_CHECK_MARK); }
  ;

item_texts:
    quoted_string
  | PAR_O text_list PAR_F
    { $$ = text_value(item_of($2).text); }
  | PAR_O error
    { fatal("At least one menu item string definition is expected"); }
  | PAR_O text_list error
    { fatal(") expected"); }
  ;

text_list:
    text_entry
  | text_list VIRG text_entry
    { $$ = choose_text($1, $3); }
  | text_list VIRG error
    { fatal("a menu item definition must follow \",\""); }
  ;

text_entry:
    language_name FLECHE quoted_string
    { $$ = text_entry($1, $3); }
  | language_name error
    { fatal("=> expected"); }
  | language_name FLECHE error
    { fatal("String expected"); }
  ;

language_name:
    KW_FRENCH { $$ = language_value(types_predefinis::languages::FRENCH); }
  | KW_ENGLISH { $$ = language_value(types_predefinis::languages::ENGLISH); }
  | KW_SPANISH { $$ = language_value(types_predefinis::languages::SPANISH); }
  | KW_GERMAN { $$ = language_value(types_predefinis::languages::GERMAN); }
  ;

/* ---- access rights ---- */

access_rights:
    KW_ACCESS access_mode access_list KW_END_ACCESS
    { $$ = access_rights(ctx, $2, $3); }
  | KW_ACCESS error
    { fatal("INCLUSIVE or EXCLUSIVE expected"); }
  | KW_ACCESS access_mode error
    { fatal("access list"); }
  | KW_ACCESS access_mode access_list error
    { fatal("END_ACCESS expected"); }
  ;

access_mode:
    KW_INCLUSIVE { $$ = keyword_value(token::KW_INCLUSIVE); }
  | KW_EXCLUSIVE { $$ = keyword_value(token::KW_EXCLUSIVE); }
  ;

access_list:
    access_item
  | access_list access_item
    { $$ = rights_union($1, $2); }
  ;

access_item:
    KW_USER PAR_O quoted_string PAR_F
    { $$ = user_item(ctx, $3); }
  | KW_GROUP PAR_O quoted_string PAR_F
    { $$ = group_item(ctx, $3); }
  | KW_ARCHITECTURE PAR_O quoted_string PAR_F
    { $$ = architecture_item(ctx, $3); }
  | KW_ALL_USERS
    { trace("ALL_USERS detecte"); $$ = rights_value(true, true, false, false); }
  | KW_USER error
    { fatal("argument for USER is necessary"); }
  | KW_USER PAR_O error
    { fatal("string expected"); }
  | KW_USER PAR_O quoted_string error
    { fatal("')' expected"); }
  | KW_GROUP error
    { fatal("ragument for GROUP is necessary"); }
  | KW_GROUP PAR_O error
    { fatal("string expected"); }
  | KW_GROUP PAR_O quoted_string error
    { fatal("')' expected"); }
  | KW_ARCHITECTURE error
    { fatal("argument for ARCHITECTURE is necessary"); }
  | KW_ARCHITECTURE PAR_O error
    { fatal("string expected"); }
  | KW_ARCHITECTURE PAR_O quoted_string error
    { fatal("')' expected"); }
  ;

/* ---- preconditions ---- */

precondition:
    KW_BEGIN_PRECONDITION condition KW_END_PRECONDITION
    { $$ = $2; }
  | KW_BEGIN_PRECONDITION error
    { fatal("incorrect expression for service condition"); }
  | KW_BEGIN_PRECONDITION condition error
    { fatal("missing END_PRECONDITION"); }
  ;

condition:
    condition_atom
  | KW_NOT condition
    { $$ = operator_over(qs::an_operator::OPR_NOT, {&$2}); }
  | PAR_O condition PAR_F KW_OR PAR_O condition PAR_F
    { $$ = operator_over(qs::an_operator::OPR_OR, {&$2, &$6}); }
  | PAR_O condition PAR_F KW_AND PAR_O condition PAR_F
    { $$ = operator_over(qs::an_operator::OPR_AND, {&$2, &$6}); }
  | KW_NOT error
    { fatal("bad \"not\" in service condition"); }
  | PAR_O error
    { fatal("misformed argument in service condition"); }
  | PAR_O condition error
    { fatal("\")\" expected in service condition"); }
  | PAR_O condition PAR_F error
    { fatal("misformed argument in service condition"); }
  | PAR_O condition PAR_F KW_OR error
    { fatal("misformed second \"or\" argument in service condition"); }
  | PAR_O condition PAR_F KW_OR PAR_O error
    { fatal("misformed \"or\" argument in service condition"); }
  | PAR_O condition PAR_F KW_OR PAR_O condition error
    { fatal("\")\" expected in service condition"); }
  | PAR_O condition PAR_F KW_AND error
    { fatal("misformed second \"and\" argument in service condition"); }
  | PAR_O condition PAR_F KW_AND PAR_O error
    { fatal("misformed \"and\" argument in service condition"); }
  | PAR_O condition PAR_F KW_AND PAR_O condition error
    { fatal("\")\" expected in service condition"); }
  ;

condition_atom:
    KW_TRUE
    { $$ = operator_node(qs::an_operator::TRUE_CONSTANT); }
  | KW_FALSE
    { $$ = operator_node(qs::an_operator::FALSE_CONSTANT); }
  | KW_LAUNCHED_OK PAR_O IDENT PAR_F
    { $$ = launch_test(qs::an_operator::OPR_LAUNCHED_OK, $3); }
  | KW_LAUNCHED_PB PAR_O IDENT PAR_F
    { $$ = launch_test(qs::an_operator::OPR_LAUNCHED_PB, $3); }
  | KW_NEVER_LAUNCHED PAR_O IDENT PAR_F
    { $$ = launch_test(qs::an_operator::OPR_NOT_LAUNCHED, $3); }
  | operand EGAL operand
    { $$ = operator_over(qs::an_operator::CMP_EQ, {&$1, &$3}); }
  | operand DIFFERENT operand
    { $$ = operator_over(qs::an_operator::CMP_NEQ, {&$1, &$3}); }
  | KW_LAUNCHED_OK error
    { fatal("\"(\" expected"); }
  | KW_LAUNCHED_OK PAR_O error
    { fatal("Internal service name required"); }
  | KW_LAUNCHED_OK PAR_O IDENT error
    { fatal("Missing \")\""); }
  | KW_LAUNCHED_PB error
    { fatal("\"(\" expected"); }
  | KW_LAUNCHED_PB PAR_O error
    { fatal("Internal service name required"); }
  | KW_LAUNCHED_PB PAR_O IDENT error
    { fatal("Missing \")\""); }
  | KW_NEVER_LAUNCHED error
    { fatal("\"(\" expected"); }
  | KW_NEVER_LAUNCHED PAR_O error
    { fatal("Internal service name required"); }
  | KW_NEVER_LAUNCHED PAR_O IDENT error
    { fatal("Missing \")\""); }
  | operand EGAL error
    { fatal("second argument expected in \"=\""); }
  | operand DIFFERENT error
    { fatal("second argument expected in \"/=\""); }
  ;

operand:
    PERCENT IDENT
    { $$ = leaf_node(qs::type_node::VAR_REF, text_of($2)); }
  | quoted_string
    { $$ = leaf_node(qs::type_node::STR_CONSTANT, text_of($1)); }
  | PERCENT error
    { fatal("Variable name expected"); }
  ;

/* ---- bodies ---- */

service_body:
    KW_REFERENCE PAR_O file_ref PAR_F
    { $$ = reference_body(ctx, $3); }
  | service_list
    { $$ = tree_value(tree_of_entries(node_type::ROOT, $1)); }
  | KW_EXECUTABLE PAR_O file_ref VIRG file_ref VIRG comm_kind VIRG IDENT PAR_F protocol_clause
    KW_QUESTION_INFO PAR_O stop_policy VIRG historic_policy VIRG info_kind VIRG output_formalism
    PAR_F
    { $$ = executable_body($3, $5, $7, $9, $11, $14, $16, $18, $20); }
  | KW_CHECK_MARK PAR_O check_state VIRG IDENT VIRG quoted_string PAR_F
    { $$ = check_mark_body($3, $5, $7); }
  | KW_REFERENCE error
    { fatal("argument for REFERENCE is necessary"); }
  | KW_REFERENCE PAR_O error
    { fatal("file reference expected"); }
  | KW_REFERENCE PAR_O file_ref error
    { fatal("')' expected"); }
  | KW_EXECUTABLE error
    { fatal("argument expected for EXECUTABLE"); }
  | KW_EXECUTABLE PAR_O error
    { fatal("you have to specify an executable file reference"); }
  | KW_EXECUTABLE PAR_O file_ref error
    { fatal("',' expected"); }
  | KW_EXECUTABLE PAR_O file_ref VIRG error
    { fatal("parameters of the executable file must be set"); }
  | KW_EXECUTABLE PAR_O file_ref VIRG file_ref error
    { fatal("',' expected"); }
  | KW_EXECUTABLE PAR_O file_ref VIRG file_ref VIRG error
    { fatal("communication mode expected"); }
  | KW_EXECUTABLE PAR_O file_ref VIRG file_ref VIRG comm_kind error
    { fatal("',' expected"); }
  | KW_EXECUTABLE PAR_O file_ref VIRG file_ref VIRG comm_kind VIRG error
    { fatal("Bad internal name (it should be an identifier)"); }
  | KW_EXECUTABLE PAR_O file_ref VIRG file_ref VIRG comm_kind VIRG IDENT error
    { fatal("missing ')'"); }
  | KW_EXECUTABLE PAR_O file_ref VIRG file_ref VIRG comm_kind VIRG IDENT PAR_F error
    { fatal("definition of protocol expected"); }
  | KW_EXECUTABLE PAR_O file_ref VIRG file_ref VIRG comm_kind VIRG IDENT PAR_F protocol_clause
    error
    { fatal("QUESTION_INFO expected"); }
  | KW_EXECUTABLE PAR_O file_ref VIRG file_ref VIRG comm_kind VIRG IDENT PAR_F protocol_clause
    KW_QUESTION_INFO error
    { fatal("argument expected for QUESTION_INFO"); }
  | KW_EXECUTABLE PAR_O file_ref VIRG file_ref VIRG comm_kind VIRG IDENT PAR_F protocol_clause
    KW_QUESTION_INFO PAR_O error
    { fatal("you must specify if a service may stop"); }
  | KW_EXECUTABLE PAR_O file_ref VIRG file_ref VIRG comm_kind VIRG IDENT PAR_F protocol_clause
    KW_QUESTION_INFO PAR_O stop_policy error
    { fatal("',' expected"); }
  | KW_EXECUTABLE PAR_O file_ref VIRG file_ref VIRG comm_kind VIRG IDENT PAR_F protocol_clause
    KW_QUESTION_INFO PAR_O stop_policy VIRG error
    { fatal("historic choice is expected"); }
  | KW_EXECUTABLE PAR_O file_ref VIRG file_ref VIRG comm_kind VIRG IDENT PAR_F protocol_clause
    KW_QUESTION_INFO PAR_O stop_policy VIRG historic_policy error
    { fatal("',' expected"); }
  | KW_EXECUTABLE PAR_O file_ref VIRG file_ref VIRG comm_kind VIRG IDENT PAR_F protocol_clause
    KW_QUESTION_INFO PAR_O stop_policy VIRG historic_policy VIRG error
    { fatal("you must specify the extra information of the question"); }
  | KW_EXECUTABLE PAR_O file_ref VIRG file_ref VIRG comm_kind VIRG IDENT PAR_F protocol_clause
    KW_QUESTION_INFO PAR_O stop_policy VIRG historic_policy VIRG info_kind error
    { fatal("',' expected"); }
  | KW_EXECUTABLE PAR_O file_ref VIRG file_ref VIRG comm_kind VIRG IDENT PAR_F protocol_clause
    KW_QUESTION_INFO PAR_O stop_policy VIRG historic_policy VIRG info_kind VIRG error
    { fatal("you must specify an output formalism"); }
  | KW_EXECUTABLE PAR_O file_ref VIRG file_ref VIRG comm_kind VIRG IDENT PAR_F protocol_clause
    KW_QUESTION_INFO PAR_O stop_policy VIRG historic_policy VIRG info_kind VIRG output_formalism
    error
    { fatal("')' expected"); }
  | KW_CHECK_MARK error
    { fatal("CHECK_MARQ command needs parameters"); }
  | KW_CHECK_MARK PAR_O error
    { fatal("ON or OFF expected"); }
  | KW_CHECK_MARK PAR_O check_state error
    { fatal("',' expected"); }
  | KW_CHECK_MARK PAR_O check_state VIRG error
    { fatal("no check_mark identifier"); }
  | KW_CHECK_MARK PAR_O check_state VIRG IDENT error
    { fatal("',' expected"); }
  | KW_CHECK_MARK PAR_O check_state VIRG IDENT VIRG error
    { fatal("you must give the internal option name of CHECK_MARQ"); }
  | KW_CHECK_MARK PAR_O check_state VIRG IDENT VIRG quoted_string error
    { fatal("')' expected"); }
  ;

comm_kind:
    KW_COMM_NAMMED_PIPE { $$ = keyword_value(token::KW_COMM_NAMMED_PIPE); }
  | KW_COMM_NMS { $$ = keyword_value(token::KW_COMM_NMS); }
  | KW_COMM_STD_OUT { $$ = keyword_value(token::KW_COMM_STD_OUT); }
  ;

protocol_clause:
    KW_PROTOCOL PAR_O safety PAR_F
    { $$ = $3; }
  | KW_PROTOCOL error
    { fatal("\"(\" Expected"); }
  | KW_PROTOCOL PAR_O error
    { fatal("\"SAFE\" or \"UNSAFE\" Expected"); }
  | KW_PROTOCOL PAR_O safety error
    { fatal("\")\" Expected"); }
  ;

safety:
    KW_SAFE { $$ = keyword_value(token::KW_SAFE); }
  | KW_UNSAFE { $$ = keyword_value(token::KW_UNSAFE); }
  ;

stop_policy:
    KW_STOP_ALLOWED { $$ = keyword_value(token::KW_STOP_ALLOWED); }
  | KW_STOP_NOT_ALLOWED { $$ = keyword_value(token::KW_STOP_NOT_ALLOWED); }
  ;

historic_policy:
    KW_HISTORIC { $$ = keyword_value(token::KW_HISTORIC); }
  | KW_NO_HISTORIC { $$ = keyword_value(token::KW_NO_HISTORIC); }
  ;

info_kind:
    KW_NO_INFO { $$ = keyword_value(token::KW_NO_INFO); }
  | KW_INFO_TEXT { $$ = keyword_value(token::KW_INFO_TEXT); }
  | KW_ONE_OBJECT { $$ = keyword_value(token::KW_ONE_OBJECT); }
  | KW_SEVERAL_OBJECTS { $$ = keyword_value(token::KW_SEVERAL_OBJECTS); }
  ;

output_formalism:
    KW_NO_FORMALISM { $$ = text_value(zt_strings::empty_vstring); }
  | KW_INPUT_FORMALISM { $$ = input_formalism(); }
  | quoted_string
  ;

check_state:
    KW_ON { $$ = keyword_value(token::KW_ON); }
  | KW_OFF { $$ = keyword_value(token::KW_OFF); }
  ;

file_ref:
    DOLLARD PAR_O IDENT PAR_F quoted_string
    { $$ = dollar_reference(ctx, $3, $5); }
  | quoted_string
    { $$ = plain_reference(ctx, $1); }
  | DOLLARD error
    { fatal("\"(\" Expected"); }
  | DOLLARD PAR_O error
    { fatal("ENvironment variable designation expected"); }
  | DOLLARD PAR_O IDENT error
    { fatal("\")\" Expected"); }
  | DOLLARD PAR_O IDENT PAR_F error
    { fatal("relative executable_path expected"); }
  ;

%%

int qtree_parser::detail::run_grammar(qtree_lexical_io::scanner& scanner, reading_context& ctx) {
    return qtree_yyparse(scanner, ctx);
}
