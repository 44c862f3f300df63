// The tokens of the question-tree description language (services files and
// reference files), the semantic value the scanner and the parser's rule
// actions hand each other, and the failure of a parse that cannot go on.
//
// The position of a token is its number in the grammar: the scanner answers
// it and the parser's tables are indexed by it.  END_OF_INPUT is 0; ERROR is
// the parser's error token, which the scanner never answers.  The 54
// keywords are the images of their tokens without "KW_" (KW_NEXT_ARE_SUBTREES
// is NEXT_ARE_SUBTREES) and are read in any letter case.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "containers/types_predefinis.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"
#include "environment/interface_environnement.hpp"
#include "qtree/gest_arbre_question.hpp"
#include "qtree/qtree_services.hpp"

namespace qtree_parser_tokens {

// A parse that cannot go on: no state on the stack takes the error token, or
// the stack is full.
ZT_EXCEPTION(SYNTAX_ERROR, "QTREE_PARSER_TOKENS.SYNTAX_ERROR");

// clang-format off
#define QTREE_PARSER_TOKENS_TABLE(X) \
    X(END_OF_INPUT) X(ERROR) X(PAR_O) X(PAR_F) X(DPOINT) X(MOINS) X(NUMBER) X(VIRG) X(IDENT) \
    X(GUILLEMET) X(DOLLARD) X(EGAL) X(DIFFERENT) X(PERCENT) X(FLECHE) \
    X(KW_BEGIN) X(KW_REFERENCE_FILE) X(KW_SERVICES_FILE) X(KW_SERVICE) X(KW_END_SERVICE) \
    X(KW_INCLUSIVE) X(KW_EXCLUSIVE) X(KW_USER) X(KW_END_ACCESS) X(KW_ACCESS) X(KW_GROUP) \
    X(KW_ALL_USERS) X(KW_TERMINAL) X(KW_NON_TERMINAL) X(KW_EXECUTABLE) X(KW_REFERENCE) \
    X(KW_QUESTION_INFO) X(KW_NO_FORMALISM) X(KW_STOP_ALLOWED) X(KW_STOP_NOT_ALLOWED) \
    X(KW_NO_HISTORIC) X(KW_HISTORIC) X(KW_NO_INFO) X(KW_INFO_TEXT) X(KW_ONE_OBJECT) \
    X(KW_SEVERAL_OBJECTS) X(KW_LST_CHECK_MARKS) X(KW_CHECK_MARK) X(KW_ON) X(KW_OFF) \
    X(KW_COMM_STD_OUT) X(KW_COMM_NMS) X(KW_COMM_NAMMED_PIPE) X(KW_INPUT_FORMALISM) \
    X(KW_PROTOCOL) X(KW_SAFE) X(KW_UNSAFE) X(KW_AND) X(KW_BEGIN_PRECONDITION) \
    X(KW_END_PRECONDITION) X(KW_FALSE) X(KW_NOT) X(KW_OR) X(KW_TRUE) X(KW_ARCHITECTURE) \
    X(KW_LAUNCHED_OK) X(KW_LAUNCHED_PB) X(KW_NEVER_LAUNCHED) X(KW_NEXT_ARE_SUBTREES) \
    X(KW_FRENCH) X(KW_ENGLISH) X(KW_SPANISH) X(KW_GERMAN) X(KW_END)
// clang-format on

enum class token : std::uint8_t {
#define QTREE_TOKEN_LITERAL(name) name,
    QTREE_PARSER_TOKENS_TABLE(QTREE_TOKEN_LITERAL)
#undef QTREE_TOKEN_LITERAL
};

inline constexpr int nb_tokens = 69;
// The first keyword token; the 54 keywords run from it to the last token.
inline constexpr token first_keyword = token::KW_BEGIN;

// The literal in capitals ("KW_BEGIN"); a byte that is no literal gives "".
[[nodiscard]] std::string_view image(token t) noexcept;
// Reads a literal back: blanks around and letter case ignored; any other
// text raises predefined::CONSTRAINT_ERROR.
[[nodiscard]] token to_token(std::string_view text);

// The keyword of a keyword token in capitals (BEGIN for KW_BEGIN); empty
// for the other tokens.
[[nodiscard]] std::string_view keyword(token t) noexcept;
// The keyword token of a word, its letter case ignored, or IDENT when the
// word is no keyword.
[[nodiscard]] token word_token(std::string_view word) noexcept;

// ---- semantic values ----------------------------------------------------------------

enum class type_lexeme : std::uint8_t {
    IVAL,
    SVAL,
    VIDE,
    KEY_WORD,
    A_NODE,
    A_TREE,
    DROITS,
    NODE_INFO,
    COND_TREE,
    CS_VAR,
    FILE_REF,
    MENU_TEXT_ITEM
};

[[nodiscard]] std::string_view image(type_lexeme k) noexcept;

// The access rights a set of access items gives (see qtree_parser.hpp for
// how they admit a user).  group_unknown: an item names a group that is not
// registered; such an entry admits nobody, whatever the list's mode.
struct droits {
    bool user_match = false;
    bool inclusive = false;
    bool arch_match = false;
    bool arch_given = false;
    bool group_unknown = false;
};

// The fields of an EXECUTABLE or a CHECK_MARK body.  stop_kw is set for an
// EXECUTABLE body only: that is how the two are told apart.  The texts of
// these records come from the file's strings and words (at most 350
// characters each) and are held at their own length, so that a value of any
// kind stays small on the parser's stack.
struct node_info {
    std::optional<token> historic_kw;
    std::optional<token> stop_kw;
    std::string formalism;
    std::optional<token> info_kw;
    interface_environnement::comm_behaviour_type comm =
        interface_environnement::comm_behaviour_type::COMM_NAMMED_PIPE;
    bool safe = false;
    std::string int_name;
    bool check_on = false;
    std::string target;  // the program, or the check mark's identifier
    std::string params;  // the parameters, or the option name
};

// A file reference as written: the designator between "$(" and ")" (empty
// for a plain string) and the path between the apostrophes.
struct file_ref {
    std::string var_part;
    std::string path;
};

struct menu_text_item {
    types_predefinis::languages language = types_predefinis::languages::ENGLISH;
    std::string text;
};

// A condition tree that no menu entry holds yet: its nodes are freed with
// it unless they were taken (take_tree) for a larger tree or an entry.
struct owned_condition {
    qtree_services::internal_cstree::n_ary_tree tree;
    explicit owned_condition(const qtree_services::internal_cstree::n_ary_tree& t) noexcept
        : tree(t) {}
    owned_condition(const owned_condition&) = delete;
    owned_condition& operator=(const owned_condition&) = delete;
    ~owned_condition() { qtree_services::internal_cstree::destroy_n_ary_tree(tree); }
    [[nodiscard]] qtree_services::internal_cstree::n_ary_tree take_tree() noexcept {
        const auto t = tree;
        tree = qtree_services::internal_cstree::empty_n_ary_tree;
        return t;
    }
};

// What a value of the heavier kinds holds.
using payload = std::variant<std::monostate, zt_strings::vstring, gest_arbre_question::qtree_node,
                             gest_arbre_question::question_tree, node_info, owned_condition,
                             file_ref, menu_text_item>;

// The value of a token or of a reduced symbol.  The kind tells which field
// is meant: IVAL ival; KEY_WORD key_word; DROITS rights; SVAL and CS_VAR a
// vstring, A_NODE a node, A_TREE a tree, NODE_INFO, COND_TREE, FILE_REF and
// MENU_TEXT_ITEM their records, all in data.  Copies share data: a value on
// the parser's stack is consumed once, by the rule that reduces it.
struct yystype {
    type_lexeme kind = type_lexeme::VIDE;
    std::int32_t ival = 0;
    token key_word = token::END_OF_INPUT;
    droits rights;
    std::shared_ptr<payload> data;
};

}  // namespace qtree_parser_tokens
