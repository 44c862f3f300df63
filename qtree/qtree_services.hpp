// Preconditions of menu entries, session variables and service tags.
//
// A precondition is a small Boolean expression over the session's variables
// and over the launch history of services; it is kept as a condition tree
// whose nodes are operators, variable references and text constants.  The
// trees the description files give have these shapes, and the evaluation
// relies on them:
//   OPERATOR TRUE_CONSTANT, FALSE_CONSTANT       no son
//   OPERATOR CMP_EQ, CMP_NEQ                     2 operands (VAR_REF or STR_CONSTANT)
//   OPERATOR OPR_AND, OPR_OR                     2 conditions, left first
//   OPERATOR OPR_NOT                             1 condition
//   OPERATOR OPR_LAUNCHED_OK, OPR_LAUNCHED_PB,   1 STR_CONSTANT naming a service's
//            OPR_NOT_LAUNCHED                      internal name
//
// Session variables (named texts that tools set) and service tags (for each
// service: its last run ended well, ended with a problem, or it was never
// launched) are entries of one record type kept in lists ordered by name;
// a question tree holds one list of each and keeps them from one session
// opening to the next in its session files, one TAB-separated line per
// entry.
//
// Failures are the exceptions of the unit's two container instances:
// internal_cstree::N_ARY_TREE_ERROR for everything about condition nodes,
// internal_lst_sv::ILLEGAL_USE_OF_LISTE_ERROR for wrong entry kinds and
// missing tags.  Each is traced under INTERNAL_ERROR first where the unit
// says so.  The unit keeps no state.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "containers/generic_n_ary_tree_manager.hpp"
#include "containers/glistes_ordonnees.hpp"
#include "containers/zt_strings.hpp"

namespace qtree_services {

// ---- condition nodes ------------------------------------------------------------------------

enum class type_node : std::uint8_t { NULL_COND_NODE, OPERATOR, VAR_REF, STR_CONSTANT };

enum class an_operator : std::uint8_t {
    NO_OP,
    CMP_EQ,
    CMP_NEQ,
    OPR_AND,
    OPR_OR,
    OPR_NOT,
    OPR_LAUNCHED_OK,
    OPR_LAUNCHED_PB,
    OPR_NOT_LAUNCHED,
    FALSE_CONSTANT,
    TRUE_CONSTANT,
};

// The literal in capitals; a byte that is no literal gives "".
[[nodiscard]] std::string_view image(type_node k) noexcept;
[[nodiscard]] std::string_view image(an_operator o) noexcept;
// Reads a literal back: blanks around and letter case ignored; any other
// text raises predefined::CONSTRAINT_ERROR.
[[nodiscard]] type_node to_type_node(std::string_view text);
[[nodiscard]] an_operator to_an_operator(std::string_view text);

// One node of a condition tree.  Its kind is fixed when it is made; the
// operator serves OPERATOR nodes, var_name VAR_REF nodes and cst_val
// STR_CONSTANT nodes, the others keeping their defaults.
struct node_service_condition {
    type_node node_kind = type_node::NULL_COND_NODE;
    an_operator operator_ = an_operator::NO_OP;  // `operator` is a keyword
    zt_strings::vstring var_name;
    zt_strings::vstring cst_val;
};

// Equal kinds and, for the kind, equal operators or texts.
[[nodiscard]] bool operator==(const node_service_condition& a,
                              const node_service_condition& b) noexcept;

struct internal_cstree_names {
    static constexpr const char* n_ary_tree_error =
        "QTREE_SERVICES.INTERNAL_CSTREE.N_ARY_TREE_ERROR";
    static constexpr const char* path_tree_error = "QTREE_SERVICES.INTERNAL_CSTREE.PATH_TREE_ERROR";
};

// Condition trees; the empty tree is "no precondition".
using internal_cstree =
    generic_n_ary_tree_manager::n_ary_tree_manager<node_service_condition, internal_cstree_names>;

// A condition tree held by the menu entries that carry it.  Copies share the
// nodes; the nodes are freed when the last copy goes, so a holder lets go of
// a condition by dropping its copy, never by freeing the nodes itself.
struct cstree_owner {
    internal_cstree::n_ary_tree tree;  // cursor on the root
    explicit cstree_owner(const internal_cstree::n_ary_tree& t) noexcept : tree(t) {}
    cstree_owner(const cstree_owner&) = delete;
    cstree_owner& operator=(const cstree_owner&) = delete;
    ~cstree_owner() { internal_cstree::destroy_n_ary_tree(tree); }
};
struct shared_cstree {
    std::shared_ptr<const cstree_owner> held;  // null: no precondition
};

// Takes over the nodes of a tree that nothing else frees (the tree a reader
// has just built): from now on they belong to the copies of the result.  The
// empty tree gives the empty value.  Hand a tree over once only.
[[nodiscard]] shared_cstree share_cstree(const internal_cstree::n_ary_tree& tree);
// The handle on the nodes, cursor on the root; the empty tree when none.  It
// is valid while a copy of c lives.
[[nodiscard]] internal_cstree::n_ary_tree get_cstree(const shared_cstree& c) noexcept;
[[nodiscard]] bool is_cstree_empty(const shared_cstree& c) noexcept;
// Same shape and equal nodes (the empty value equals the empty value).
[[nodiscard]] bool operator==(const shared_cstree& a, const shared_cstree& b);

// A node of that kind: OPERATOR takes the operator, VAR_REF and STR_CONSTANT
// the text; what a kind does not use is ignored.  NULL_COND_NODE is refused
// with "CREATE_CONDITION_NODE : node having type NULL_COND_NODE should never
// happend here" and N_ARY_TREE_ERROR.
[[nodiscard]] node_service_condition create_condition_node(type_node kind, an_operator op,
                                                           const zt_strings::vstring& text);

// Returns when the node has the expected kind; otherwise traces "CHECK_CN :
// expected node type is X but the one transmitted is Y" and raises
// N_ARY_TREE_ERROR.
void check_cn(const node_service_condition& node, type_node expected);

// A node's field, after check_cn with OPERATOR, VAR_REF and STR_CONSTANT.
[[nodiscard]] an_operator get_operator(const node_service_condition& node);
[[nodiscard]] const zt_strings::vstring& get_var_name(const node_service_condition& node);
[[nodiscard]] const zt_strings::vstring& get_cst_val(const node_service_condition& node);

// ---- session variables and service tags -----------------------------------------------------

enum class var_type : std::uint8_t { NONE, VARIABLE, SERVICE_TAG };

[[nodiscard]] std::string_view image(var_type k) noexcept;
[[nodiscard]] var_type to_var_type(std::string_view text);

// One session variable or one service tag; the kind is fixed when the entry
// is made.  value and persistent serve VARIABLE entries, the three flags
// SERVICE_TAG entries; name (the variable's name, or the service's internal
// name) is the list key.
struct session_variable {
    var_type var_kind = var_type::NONE;
    zt_strings::vstring name;
    zt_strings::vstring value;
    bool persistent = false;
    bool launched_ok = false;
    bool launched_pb = false;
    bool never_launched = true;
};

// Equal kinds and names and, for the kind, equal value and persistence or
// equal flags.
[[nodiscard]] bool operator==(const session_variable& a, const session_variable& b) noexcept;

struct internal_lst_sv_names {
    static constexpr char stamp_not_found[] = "QTREE_SERVICES.INTERNAL_LST_SV.STAMP_NOT_FOUND";
    static constexpr char fonction_non_implementee_error[] =
        "QTREE_SERVICES.INTERNAL_LST_SV.FONCTION_NON_IMPLEMENTEE_ERROR";
    static constexpr char illegal_use_of_liste_error[] =
        "QTREE_SERVICES.INTERNAL_LST_SV.ILLEGAL_USE_OF_LISTE_ERROR";
    struct internal_glistes {
        static constexpr char illegal_use_of_liste_error[] =
            "QTREE_SERVICES.INTERNAL_LST_SV.INTERNAL_GLISTES.ILLEGAL_USE_OF_LISTE_ERROR";
        static constexpr char fonction_non_implementee_error[] =
            "QTREE_SERVICES.INTERNAL_LST_SV.INTERNAL_GLISTES.FONCTION_NON_IMPLEMENTEE_ERROR";
        static constexpr char deja_dans_cache[] =
            "QTREE_SERVICES.INTERNAL_LST_SV.INTERNAL_GLISTES.CACHE_INSTANCE.DEJA_DANS_CACHE";
    };
    static const zt_strings::vstring& estampille(const session_variable& e) noexcept {
        return e.name;
    }
};

// Entries in ascending name order (the bounded strings' order).  Insertion
// does not refuse a name already present: callers test first.
using internal_lst_sv =
    glistes_ordonnees<session_variable, zt_strings::vstring, internal_lst_sv_names>;
using lst_sv = internal_lst_sv::liste_o;

// The field separator of the session files: one TAB.
inline const zt_strings::vstring separator = zt_strings::to_vstring('\t');

// Entries.
[[nodiscard]] session_variable create_session_variable(const zt_strings::vstring& name,
                                                       const zt_strings::vstring& value,
                                                       bool persistent);
// Traces "--> CREATE_SESSION_SERVICE_TAG (name)" and its exit.
[[nodiscard]] session_variable create_session_service_tag(const zt_strings::vstring& name,
                                                          bool launched_ok, bool launched_pb,
                                                          bool never_launched);
[[nodiscard]] const zt_strings::vstring& get_svar_stag_name(const session_variable& e) noexcept;
// Returns when the entry has the expected kind; otherwise traces "CHECK_VAR_TAG
// : expected node type is X but the one transmitted is Y" and raises
// internal_lst_sv::ILLEGAL_USE_OF_LISTE_ERROR.
void check_var_tag(const session_variable& e, var_type expected);

// VARIABLE entries only (the kind is checked first).
[[nodiscard]] const zt_strings::vstring& get_svar_value(const session_variable& e);
[[nodiscard]] bool is_svar_persistent(const session_variable& e);
// The persistence flag is not changed.
void change_session_variable_value(session_variable& e, const zt_strings::vstring& value);

// SERVICE_TAG entries only (the kind is checked first).
[[nodiscard]] bool get_service_tag_lok(const session_variable& e);
[[nodiscard]] bool get_service_tag_lpb(const session_variable& e);
[[nodiscard]] bool get_service_tag_nl(const session_variable& e);
void change_service_tag_lok(session_variable& e, bool flag);
void change_service_tag_lpb(session_variable& e, bool flag);
void change_service_tag_nl(session_variable& e, bool flag);

// Lists: the list first, then the name.  Entries are changed in place, so
// every copy of the list handle sees the change.

// The value of the variable of that name; the empty text when the list holds
// no entry of that name.  An entry of that name that is a tag fails the kind
// check.
[[nodiscard]] zt_strings::vstring get_session_var_value(const lst_sv& list,
                                                        const zt_strings::vstring& name);
// Whether the list holds an entry of that name, as existe_estampille
// answers, but found by halves through the list's index rather than by a
// walk (the list is in name order, in which a name other than the empty one
// is neither smaller nor greater than an equal name); the position cache is
// left as existe_estampille leaves it.
[[nodiscard]] bool has_entry(const lst_sv& list, const zt_strings::vstring& name);
// True when a variable of that name exists, false when no entry of that name
// does (an entry of that name that is a tag fails the kind check).
[[nodiscard]] bool does_session_var_exist(const lst_sv& list, const zt_strings::vstring& name);
// One flag of the tag of that name.  No entry of that name: traces
// "GET_SERVICE_TAG_LOK: no service tag for " and the name (LPB, NL likewise)
// and raises ILLEGAL_USE_OF_LISTE_ERROR.
[[nodiscard]] bool get_service_tag_lok(const lst_sv& list, const zt_strings::vstring& name);
[[nodiscard]] bool get_service_tag_lpb(const lst_sv& list, const zt_strings::vstring& name);
[[nodiscard]] bool get_service_tag_nl(const lst_sv& list, const zt_strings::vstring& name);
// Sets the three flags of the tag, or the value of the variable, of that
// name; an absent name raises ILLEGAL_USE_OF_LISTE_ERROR without a trace.
void reset_service_tag_value(const lst_sv& list, const zt_strings::vstring& name, bool launched_ok,
                             bool launched_pb, bool never_launched);
void reset_session_var_value(const lst_sv& list, const zt_strings::vstring& name,
                             const zt_strings::vstring& value);

// ---- session files -------------------------------------------------------------------------

// A session file lives in the directory ZT_MNGR of the session's model
// directory (the connected user's home, the session formalism's id, the
// session name), made when missing; one line per entry, fields separated by
// TABs: "VARIABLE", name, value (persistent variables only) and
// "SERVICE_TAG", name, the three flags (TRUE or FALSE).

// Writes the list to the session file of that name, replacing it.
void save_session_variables(const lst_sv& list, std::string_view file_name);
// Replaces the list by the entries of the session file of that name (the
// former entries are freed; variables read back are persistent), unless
// the stored model's date file ".model.date" exists and its first line is
// not the session's model date, or the session file does not exist: the
// list is then left as it was.  A line that is empty or names the kind NONE
// is skipped.  A line whose first word is no kind, or a tag whose flags are
// no Boolean images, fails the read with predefined::CONSTRAINT_ERROR, the
// list left as it was.
void load_session_variables(lst_sv& list, std::string_view file_name);

// ---- evaluation and dumps -------------------------------------------------------------------

// The value of a non-empty condition tree against a question tree's variable
// and tag lists.  AND and OR evaluate their second son only when the first
// does not settle the result; a variable that was never set reads as the
// empty text; texts compare exactly.  A service that has no tag in the list
// reads as a service never launched (launched OK False, with a problem
// False, never launched True), after the trace "GET_SERVICE_TAG_LOK: no
// service tag for " and the name (LPB, NL after the operator).  A tree that
// does not have the shapes above fails with N_ARY_TREE_ERROR after its
// INTERNAL_ERROR line; the lists are not changed.
[[nodiscard]] bool eval_service_condition(const internal_cstree::n_ary_tree& condition,
                                          const lst_sv& session_vars, const lst_sv& service_tags);

// Writes the tree, one node per line in preorder, when U_GEST_ARBRE_QUESTION
// is enabled.  An empty title frames the lines with two banners.
void display_service_condition(const internal_cstree::n_ary_tree& condition,
                               std::string_view title);

// Writes the list when U_GEST_ARBRE_QUESTION is enabled.
void display_table_of_session_variables(const lst_sv& list);

}  // namespace qtree_services

extern template struct glistes<qtree_services::session_variable,
                               qtree_services::internal_lst_sv_names::internal_glistes>;
