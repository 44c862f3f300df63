// Reading question trees from their description files, and editing
// reference files.
//
// A menu is described by a root reference file, which lists services files;
// a services file defines menu entries (texts, access rights, preconditions,
// the program each entry starts) and may name further reference files for
// its sub-menus (qtree_parser_grammar.y gives the language, its messages and
// the actions that build the tree).  get_qtree reads such a root file for the
// connected user into the question tree the session sends: the entries the
// user's rights admit are active, the purge keeps only those, the session
// context is restored and every service met gets a service tag.
//
// Access rights.  An access list admits a user when
//   (inclusive and user_match) or (not inclusive and not user_match)
// and, when the list names architectures, the current architecture is one of
// them; an entry whose list names a group that is not registered admits
// nobody (the developers' group of the session's formalism may be missing
// without an error; any other unregistered group ends the read).  The
// no-user-check mode, used only by get_service_depth, is a flag of the read
// beside the user name: every entry is admitted.
//
// Nested files.  decode_prog reads one file and is re-entered, from the rule
// actions, for every file that file names.  Each open file has an entry on
// the include stack holding its path and its own scanner, so the including
// file resumes exactly where it stopped.  A file that is already on the
// stack ("The file <path> is already being read") or a 65th nested file
// ("Too many nested description files") ends the read as a fatal report.
// However a read ends, every file it opened is closed and its entries are
// gone; get_qtree, acquire_ref_file_structure and get_service_depth reset
// the reader when they fail and empty the list of internal names when they
// start.
//
// Reports (yyerror).  "Syntax Error" is the located report: under
// INTERNAL_ERROR "QTREE_PARSER: Syntax Error (file P, line L, column C)",
// catalogue message 55 (P, L, C) shown to the user, the token's line and a
// "?" under the token.  Any other message is traced and shown followed by a
// period; fatal ones raise QTREE_SYNTAXIC_ERROR, the callers of the others
// raise QTREE_SEMANTIC_ERROR.  Messages reach the user through
// protocol/parser_reports.hpp (the display installs itself there).
//
// Everything here is process-wide: one read at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"
#include "context/services_fichiers.hpp"
#include "qtree/gest_arbre_question.hpp"
#include "qtree/qtree_lexical_io.hpp"
#include "qtree/qtree_parser_tokens.hpp"

namespace qtree_parser {

// A file to read does not exist.
ZT_EXCEPTION(QTREE_FILE_PROBLEM, "QTREE_PARSER.QTREE_FILE_PROBLEM");
// A syntax error, or a fatal report.
ZT_EXCEPTION(QTREE_SYNTAXIC_ERROR, "QTREE_PARSER.QTREE_SYNTAXIC_ERROR");
// A report that is not fatal.
ZT_EXCEPTION(QTREE_SEMANTIC_ERROR, "QTREE_PARSER.QTREE_SEMANTIC_ERROR");
// A services file listed twice alike in one reference file.
ZT_EXCEPTION(QTREE_SERV_FILE_ALREADY_REFERENCED, "QTREE_PARSER.QTREE_SERV_FILE_ALREADY_REFERENCED");

// The deepest nesting of description files one read accepts.
inline constexpr std::size_t max_nested_files = 64;

// ---- reference files ---------------------------------------------------------------------

// One services file listed in a reference file: the designator written
// between "$(" and ")" (empty for a plain string), the path as written
// between the apostrophes (each at most 350 characters, held at its own
// length), and whether it stands after NEXT_ARE_SUBTREES.
struct sref_f_dsc_el {
    std::string var_part;
    std::string path;
    bool subtree = false;
};
[[nodiscard]] bool operator==(const sref_f_dsc_el& a, const sref_f_dsc_el& b) noexcept;

// The entries in blocks that stay where they are as the list grows, so
// that a long reference file's entries are never held twice while they
// are read (a growing array would hold its old and its new copy at once).
using internal_glst_ref = std::deque<sref_f_dsc_el>;

// A reference file: its title and its entries in file order.
struct service_ref_file_descriptor {
    zt_strings::vstring title;
    internal_glst_ref references;
};

// Reads the reference file's structure into the descriptor, after the
// entries it holds already; the services files listed are not read.
// Failures are those of a read (above); the entries read before one stay.
void acquire_ref_file_structure(const services_fichiers::file_link& file,
                                service_ref_file_descriptor& descriptor);
// Appends an entry; an equal entry present: QTREE_SERV_FILE_ALREADY_REFERENCED,
// after the entry trace alone.  While acquire_ref_file_structure fills the
// descriptor, its entries are also kept by their text, so that a new entry
// is compared with the entries of the same text only.
void add_new_service_reference(service_ref_file_descriptor& descriptor,
                               const zt_strings::vstring& var_part, const zt_strings::vstring& path,
                               bool subtree);
// Removes the first entry of that path; none: no change.
void delete_service_reference(service_ref_file_descriptor& descriptor,
                              const zt_strings::vstring& path);
void set_ref_file_title(service_ref_file_descriptor& descriptor, const zt_strings::vstring& title);
// Writes the descriptor as a reference file, replacing the file: the title
// line, "begin", the entries without the subtree flag, "next_are_subtrees",
// the entries with it, "end" (keywords in lower case, entries indented by
// three blanks).
void save_ref_file_structure(const services_fichiers::file_link& file,
                             const service_ref_file_descriptor& descriptor);
// The depth of a services file's menu: 1 for menu items only, 2 when one of
// them is a sub-menu of menu items, and so on (every entry read as
// allowed, REFERENCE bodies followed).
[[nodiscard]] std::int32_t get_service_depth(const services_fichiers::file_link& file);
// Trace dump under U_QTREE_PARSER.
void display_ref_file_int_dsc(const service_ref_file_descriptor& descriptor);
// An entry as the writer writes it: $(V)'path' or 'path'.
[[nodiscard]] std::string get_one_service(const sref_f_dsc_el& entry);

// ---- reading --------------------------------------------------------------------------------

// Reads the menu of the root reference file for the user (see above).
void get_qtree(const services_fichiers::file_link& file, const zt_strings::vstring& user,
               gest_arbre_question::question_tree& result);

// Reads one file.  top_level: the first file of the read; reference_expected:
// a reference file, not a services file, is expected; structure_only: the
// reading of a reference file's structure into the descriptor.
void decode_prog(std::string_view path, const zt_strings::vstring& user,
                 gest_arbre_question::question_tree& result, bool top_level,
                 bool reference_expected, bool structure_only,
                 service_ref_file_descriptor& descriptor, bool no_user_check = false);

// Reports an error of the file being read (see above).
void yyerror(std::string_view message, bool fatal);
// An error that is no syntax error but belongs to a place of the file: the
// located report headed by the message (under INTERNAL_ERROR "QTREE_PARSER:
// <message> (file P, line L, column C)", catalogue message 55 (P, L, C) and
// the token's line), then the message as any other (not fatal).
void located_error(std::string_view message);

// The include stack.  push_contexte makes a new entry, with a scanner of its
// own, on top; pop_contexte removes the top entry, closing its file;
// get_top_file is the top entry's scanner; set_context_to_init empties the
// stack, closing every file still open.
void push_contexte();
void pop_contexte() noexcept;
[[nodiscard]] qtree_lexical_io::scanner& get_top_file();
void set_context_to_init() noexcept;
// The number of entries on the include stack.
[[nodiscard]] std::size_t contexte_depth() noexcept;

// The internal names of the EXECUTABLE bodies read since the list was last
// emptied, in reading order, duplicates included (each held at its own
// length).
[[nodiscard]] const std::vector<std::string>& lst_internal_names() noexcept;
// Set by NEXT_ARE_SUBTREES, reset by the structure-only reading.
[[nodiscard]] bool sub_trees_in_reference() noexcept;
// The description files the last get_qtree that succeeded read its tree
// from, as it opened them: the root reference file first, then every file
// it named, in reading order.  Emptied when a get_qtree starts, so that a
// read that fails leaves none; the other reads leave it as it is.  The menu
// cache records them beside the tree it saves.
[[nodiscard]] const std::vector<std::string>& files_of_last_tree() noexcept;

// The access rule (above).
[[nodiscard]] bool is_allowed(const qtree_parser_tokens::droits& d) noexcept;

namespace detail {

// What every rule action sees of the file being read.
struct reading_context {
    std::string_view path;
    zt_strings::vstring user;
    bool no_user_check = false;
    bool top_level = false;
    bool reference_expected = false;
    bool structure_only = false;
    service_ref_file_descriptor* descriptor = nullptr;
    gest_arbre_question::question_tree* result = nullptr;
};

// Runs the generated parser over the scanner: 0 when the file is accepted,
// 1 when it cannot be parsed (no recovery).
[[nodiscard]] int run_grammar(qtree_lexical_io::scanner& scanner, reading_context& ctx);

// The reader's lists, for the rule actions.
void append_internal_name(const zt_strings::vstring& name);
void set_sub_trees_in_reference(bool value) noexcept;

// Test only: the reader of a fresh process (empty stack, empty lists).
void reset_for_tests() noexcept;

}  // namespace detail

}  // namespace qtree_parser
