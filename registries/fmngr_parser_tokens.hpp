// The language of the formalism file "ZT_formalisms": its tokens, the
// values its symbols carry, and the reading of one file.
//
// A file is a list of definitions, each
//
//   FORMALISM 'name' VERSION v WHERE
//       HIERARCHY => TRUE|FALSE,
//       ROOT_REFERENCE_FILE => reference,
//       VERIFICATOR => tool,
//       SECONDARY_STANDARD => tool;
//
// where v is d1, d1.d2 or d1.d2.d3 (the missing numbers 0, all 0 refused by
// version_number_management::build_version), a reference is 'path'
// (absolute) or $(DESIGNATOR)'path' (relative to a directory of the
// installation: ZT_TOOLS_ROOT, ZT_FORMALISM_ROOT, ZT_ADMIN_DIR,
// ZT_EXECUTABLE_ROOT, case counts), and a tool is FALSE or
// (EXECUTABLE => reference, PARAMETERS => reference,
//  BEHAVIOUR => COMM_STD_OUT|COMM_NAMMED_PIPE).  Keywords match in any case;
// comments run from "/*" to the last "*/" of their line; a quoted text has
// no escape and may hold anything but "'", line ends and bytes of 128 or
// more included.
//
// Reading (read_formalism_file): the first unexpected token gives the
// located report under INTERNAL_ERROR ("Syntax Error (file F, line L,
// column C)", the line, a "?" under the column); then the innermost rule
// under way that expects something at that point traces its message
// ("ACQUIRE_FORMALISM_LIST : Keyword VERSION expected" and the others) and
// raises formalism_management::FORMALISM_SYNTAXIC_ERROR, which is raised too
// when no rule does.  A bad "$" reference, a reference longer than 350
// characters once quoted and prefixed (which the writer could not write
// again: "ACQUIRE_FORMALISM_LIST : The file reference is longer than 350
// characters once written") or a formalism defined twice traces its
// message and raises FORMALISM_SEMANTIC_ERROR.  A byte of 128 or
// more outside quoted texts, or a number over 2147483647, traces "Caractere
// illegal?" under U_FMNGR_PARSER, shows " Fatal error while parsing file,
// probably due to an extended ASCII character." and raises
// zt_api_environment_communication::ZT_PROCESSED_WITH_PROBLEM.  An
// identifier over 350 characters raises zt_strings::STRING_TOO_LONG, a
// quoted text over 350 characters or left open at the end of the file
// zt_strings::VSTRING_TOO_LONG.  Each definition is registered as soon as
// its ";" is read: those before a failure stay in the list.  A formalism
// named "Admin" is skipped with a warning line (its menu cache files would
// be the administration menu's).  The list of definitions is read in
// constant parser depth, so a file may hold any number of them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "containers/zt_strings.hpp"
#include "registries/formalism_management.hpp"

namespace fmngr_parser_tokens {

// The tokens, in this order; the last 14 are the keywords, whose text is
// the literal's name without "KW_".  DPOINT and MOINS stand in no rule, so
// they are syntax errors wherever they occur; COMMENT_BEGIN is never
// produced.
enum class token : std::uint8_t {
    END_OF_INPUT,
    ERROR,
    PAR_O,
    PAR_F,
    DPOINT,
    MOINS,
    NUMBER,
    VIRG,
    IDENT,
    GUILLEMET,
    DOLLARD,
    COMMENT_BEGIN,
    FLECHED,
    POINT,
    PVIRG,
    KW_BEHAVIOUR,
    KW_COMM_NAMMED_PIPE,
    KW_COMM_STD_OUT,
    KW_EXECUTABLE,
    KW_FALSE,
    KW_FORMALISM,
    KW_HIERARCHY,
    KW_WHERE,
    KW_PARAMETERS,
    KW_ROOT_REFERENCE_FILE,
    KW_SECONDARY_STANDARD,
    KW_TRUE,
    KW_VERIFICATOR,
    KW_VERSION,
};

inline constexpr std::size_t first_keyword = static_cast<std::size_t>(token::KW_BEHAVIOUR);
inline constexpr std::size_t nb_keywords = 14;

// The keywords' texts in capitals, in token order.
inline constexpr std::array<std::string_view, nb_keywords> keyword_texts{"BEHAVIOUR",
                                                                         "COMM_NAMMED_PIPE",
                                                                         "COMM_STD_OUT",
                                                                         "EXECUTABLE",
                                                                         "FALSE",
                                                                         "FORMALISM",
                                                                         "HIERARCHY",
                                                                         "WHERE",
                                                                         "PARAMETERS",
                                                                         "ROOT_REFERENCE_FILE",
                                                                         "SECONDARY_STANDARD",
                                                                         "TRUE",
                                                                         "VERIFICATOR",
                                                                         "VERSION"};

// A path and the basis it is relative to.
struct file_reference {
    zt_strings::vstring path;
    formalism_management::ref_file_position_basis basis =
        formalism_management::ref_file_position_basis::ABSOLUTE;
};

// A verifier or a translator: absent (FALSE), or its executable, its
// parameters file and its behaviour.
struct tool_description {
    bool present = false;
    file_reference executable;
    file_reference parameters;
    channel_kinds::comm_behaviour_type behaviour = channel_kinds::comm_behaviour_type::NONE;
};

// Reads the text of the formalism file at path (named in the located
// report) and inserts each formalism it defines into f_list (see above).
void read_formalism_file(std::string_view content, std::string_view path,
                         formalism_management::glst_formalism::liste_o& f_list);

}  // namespace fmngr_parser_tokens
