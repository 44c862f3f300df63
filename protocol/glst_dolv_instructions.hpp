// The DOLV command: its kinds and wire codes, the instruction record, the
// DOLV program (a list of instructions), the wire text of an instruction and
// the two tests the message transport applies to a received line.
//
// The code table below is the one source of the three parallel definitions:
//  - type_dolv_instruction: the 80 kinds, in kind order; the position is the
//    value, and other units dispatch on it;
//  - internal_type_dolv_instruction: "I_" followed by each wire code, in code
//    order; its first 27 literals (I_FB .. I_OC) are exactly the codes that
//    end a sequence;
//  - table_de_conversion: code position to kind, one-to-one.
//
// Ownership: an instruction record holds a handle on its argument list (one
// block, glst_dolv_args::argument_list), and a program holds instruction
// records; copying either shares the arguments.  Only
// duplicate_dolv_instruction / duplicate_dolv_program copy deeply, and only
// destroy_dolv_instruction / destroy_dolv_program free.  Adding an argument
// may move the block: a copy of the instruction taken before is not used
// again.  Two instructions are equal when they have the same kind and the
// very same argument block, never merely equal arguments.
//
// Wire text: CODE(arg,arg,...) or CODE() without arguments; an integer in
// decimal with "-" before a negative value; a text of length L >= 1 as
// "L:" followed by its L characters exactly as stored (nothing is escaped);
// an empty text as "0:" in the kinds that the environment's own parser reads
// back with a text there (the model elements CREATE_NODE, CREATE_ARC,
// CREATE_TEXT, CREATE_BOX, CREATE_MULTI_TEXT and TEXT_POSITION, and
// ZENTORIA_ACK_SESSION, ZENTORIA_STATE_MESSAGE, ZENTORIA_FATAL_PB,
// ZENTORIA_START_TOOL, ZENTORIA_SESSION_VARIABLE and ZENTORIA_SEND_DOLV_FILE),
// and as an empty field in every other kind (RT(), OS(), TQ(1:a,1:b,2,)).  The
// whole text holds at most 350 characters: one more raises
// zt_strings::VSTRING_TOO_LONG and nothing is produced.
//
// Operations whose result type is their only difference carry a suffix:
// _int (a 32-bit integer), _vstring (a bounded string), _str (a plain
// string).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "containers/glistes.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"
#include "protocol/glst_dolv_args.hpp"
#include "system/interface_os.hpp"

// The code table of the protocol, one row per kind, in kind order:
//   X(kind position, kind, wire code, code position, ends a sequence, special)
// special: "" for a command that is not special, "*" when a line is special
// as soon as it is longer than the code and begins with it, or the longer
// prefix that makes it special.
// clang-format off
#define GLST_DOLV_INSTRUCTIONS_CODE_TABLE(X) \
    X(0 , BEGIN_MODEL,                   DB,             28, 0, "") \
    X(1 , END_TRANSMISSION_QUESTION,     FT,             4,  1, "") \
    X(2 , END_MODEL,                     FB,             0,  1, "") \
    X(3 , BEGIN_SESSION,                 OS,             22, 1, "*") \
    X(4 , SUSPEND_SESSION,               SS,             6,  1, "*") \
    X(5 , RESTART_SESSION,               RS,             73, 0, "*") \
    X(6 , END_SESSION,                   FS,             2,  1, "*") \
    X(7 , MODIFICATION_DATE,             MS,             27, 0, "MS(-2,") \
    X(8 , END_CONNECTION,                FC,             3,  1, "*") \
    X(9 , CREATE_NODE,                   CN,             29, 0, "") \
    X(10, CREATE_ARC,                    CA,             30, 0, "") \
    X(11, CREATE_TEXT,                   CT,             31, 0, "") \
    X(12, CREATE_MULTI_TEXT,             CM,             32, 0, "") \
    X(13, CREATE_BOX,                    CB,             33, 0, "") \
    X(14, OPEN_CONNECTION,               SC,             23, 1, "") \
    X(15, OPEN_COMMUNICATION,            OC,             26, 1, "") \
    X(16, BEGIN_SET,                     DE,             34, 0, "") \
    X(17, END_SET,                       FE,             71, 0, "") \
    X(18, BEGIN_ANSWER,                  DR,             35, 0, "") \
    X(19, END_ANSWER,                    FR,             36, 0, "") \
    X(20, PROXIMITE,                     PX,             37, 0, "") \
    X(21, SUPPRESS,                      SU,             38, 0, "") \
    X(22, REPONSE_TEXTE,                 RT,             39, 0, "") \
    X(23, REPONSE_TRACE,                 TR,             40, 0, "") \
    X(24, SPECIFIC_INFORMATION,          MO,             76, 0, "") \
    X(25, REPONSE_OBJET,                 RO,             41, 0, "") \
    X(26, ETAT_QUESTION,                 TQ,             42, 0, "") \
    X(27, AFFICHER_DIALOGUE,             AD,             43, 0, "") \
    X(28, CACHER_DIALOGUE,               HD,             44, 0, "") \
    X(29, DETRUIRE_DIALOGUE,             DG,             45, 0, "") \
    X(30, CREER_DIALOGUE,                CE,             46, 0, "") \
    X(31, DEBUT_DIALOGUE,                DC,             47, 0, "") \
    X(32, DIALOGUE_SUITE,                DS,             48, 0, "") \
    X(33, END_DIALOG,                    FF,             49, 0, "") \
    X(34, MAKE_INTERACTIVE_MSG,          MI,             50, 0, "") \
    X(35, DOMAIN_TABLE,                  TD,             51, 0, "") \
    X(36, END_DOMAIN_TABLE,              FA,             52, 0, "") \
    X(37, INTERLOCUTOR_TABLE,            TL,             53, 0, "") \
    X(38, ONE_INTERLOCUTOR,              VI,             54, 0, "") \
    X(39, END_INTERLOCUTOR_TABLE,        FL,             55, 0, "") \
    X(40, INTERLOCUTOR_CHOICE,           DI,             56, 0, "") \
    X(41, HERE_IS_THE_INTERLOCUTOR,      CI,             57, 0, "") \
    X(42, END_INTERLOCUTOR_CHOICE,       FI,             1,  1, "") \
    X(43, KNOCK_OUT,                     KO,             5,  1, "") \
    X(44, END_MENU_TRANSMISSION,         QQ,             21, 1, "QQ(-2,") \
    X(45, REPONSE_QUESTION,              RQ,             58, 0, "") \
    X(46, OBJ_EN_EVIDENCE,               ME,             59, 0, "") \
    X(47, TXT_EN_EVIDENCE,               MT,             60, 0, "") \
    X(48, END_QTREE,                     FQ,             24, 1, "") \
    X(49, BEGIN_QTREE,                   DQ,             61, 0, "") \
    X(50, CREATE_MAIN_QUESTION,          CQ,             62, 0, "") \
    X(51, ADD_QUESTION,                  AQ,             63, 0, "") \
    X(52, HELP_QUESTION,                 HQ,             64, 0, "") \
    X(53, ENABLE_MAIN_QUESTION,          VQ,             65, 0, "") \
    X(54, DISABLE_MAIN_QUESTION,         EQ,             66, 0, "") \
    X(55, SUPPRESS_MAIN_QUESTION,        SQ,             67, 0, "") \
    X(56, BEGIN_TRANSMISSION_QUESTION,   DT,             68, 0, "") \
    X(57, ASK_FOR_SERVICE,               PQ,             69, 0, "") \
    X(58, QUESTION_TEXT,                 QT,             70, 0, "") \
    X(59, QUESTION_OBJECT,               QO,             72, 0, "") \
    X(60, GET_INTO_PAGE,                 CD,             75, 0, "") \
    X(61, ASK_FOR_DESCRIPTION,           DF,             74, 0, "") \
    X(62, ZENTORIA_ASK_FOR_REGISTRATION, ASKREG,         7,  1, "") \
    X(63, ZENTORIA_ANSWER_ASK_FOR_REG,   AASKREG,        8,  1, "") \
    X(64, ZENTORIA_RELEASE_REGISTRATION, RELREG,         10, 1, "") \
    X(65, ZENTORIA_ACK_SESSION,          ACK_SESS,       9,  1, "*") \
    X(66, ZENTORIA_END_TOOL_EXEC,        END_TOOL,       11, 1, "*") \
    X(67, ZENTORIA_STATE_MESSAGE,        STT_MSG,        13, 1, "*") \
    X(68, ZENTORIA_FATAL_PB,             FATAL_PB,       12, 1, "*") \
    X(69, ZENTORIA_SESSION_VARIABLE,     SESSION_VAR,    16, 1, "*") \
    X(70, IT,                            IT,             20, 1, "") \
    X(71, ZENTORIA_SEND_DOLV_FILE,       SEND_DOLV_FILE, 15, 1, "*") \
    X(72, ZENTORIA_START_TOOL,           START_TOOL,     14, 1, "*") \
    X(73, ZENTORIA_LOCK_MODEL,           LOCK_MODEL,     17, 1, "*") \
    X(74, ZENTORIA_UNLOCK_MODEL,         UNLOCK_MODEL,   18, 1, "*") \
    X(75, ZENTORIA_CHANGE_MODEL,         CHANGE_MODEL,   19, 1, "*") \
    X(76, OBJECT_POSITION,               PO,             77, 0, "") \
    X(77, TEXT_POSITION,                 PT,             78, 0, "") \
    X(78, REMOVE_INT_POINTS,             SI,             25, 1, "") \
    X(79, INTERMEDIARY_POINT,            PI,             79, 0, "")
// clang-format on

namespace glst_dolv_instructions {

ZT_EXCEPTION(ILLEGAL_DOLV_INSTRUCTION, "GLST_DOLV_INSTRUCTIONS.ILLEGAL_DOLV_INSTRUCTION");

// ---- the code table ----------------------------------------------------------------

enum class type_dolv_instruction : std::uint8_t {
#define GLST_DOLV_KIND_LITERAL(kpos, kind, code, cpos, ends, special) kind,
    GLST_DOLV_INSTRUCTIONS_CODE_TABLE(GLST_DOLV_KIND_LITERAL)
#undef GLST_DOLV_KIND_LITERAL
};

enum class internal_type_dolv_instruction : std::uint8_t {
#define GLST_DOLV_CODE_LITERAL(kpos, kind, code, cpos, ends, special) I_##code = cpos,
    GLST_DOLV_INSTRUCTIONS_CODE_TABLE(GLST_DOLV_CODE_LITERAL)
#undef GLST_DOLV_CODE_LITERAL
};

inline constexpr std::size_t nb_types_dolv_instruction = 80;
// The codes at code positions 0 to nb_sequence_enders - 1 end a sequence.
inline constexpr std::size_t nb_sequence_enders = 27;
inline constexpr std::size_t nb_special_prefixes = 17;

namespace detail {

struct code_row {
    std::int32_t kind_position;
    type_dolv_instruction kind;
    std::string_view kind_image;
    std::string_view code;
    std::int32_t code_position;
    bool ends_sequence;
    std::string_view special;
};

inline constexpr std::array<code_row, nb_types_dolv_instruction> code_rows{{
#define GLST_DOLV_ROW(kpos, kind, code, cpos, ends, special) \
    {kpos, type_dolv_instruction::kind, #kind, #code, cpos, ends != 0, special},
    GLST_DOLV_INSTRUCTIONS_CODE_TABLE(GLST_DOLV_ROW)
#undef GLST_DOLV_ROW
}};

// Code position to kind position, checked to be one-to-one over 0..79.
consteval std::array<type_dolv_instruction, nb_types_dolv_instruction> invert_code_rows() {
    std::array<type_dolv_instruction, nb_types_dolv_instruction> table{};
    std::array<bool, nb_types_dolv_instruction> seen{};
    for (std::size_t k = 0; k < code_rows.size(); ++k) {
        const code_row& r = code_rows[k];
        if (r.kind_position != static_cast<std::int32_t>(k) ||
            static_cast<std::size_t>(r.kind) != k)
            throw "a row of the code table is out of kind order";
        if (r.code_position < 0 || r.code_position >= static_cast<std::int32_t>(code_rows.size()) ||
            seen[static_cast<std::size_t>(r.code_position)])
            throw "the code positions of the code table are not a permutation";
        if (r.ends_sequence != (r.code_position < static_cast<std::int32_t>(nb_sequence_enders)))
            throw "the sequence enders are not the first code positions";
        seen[static_cast<std::size_t>(r.code_position)] = true;
        table[static_cast<std::size_t>(r.code_position)] = r.kind;
    }
    return table;
}

}  // namespace detail

// Indexed by the position of an internal_type_dolv_instruction: its kind.
inline constexpr std::array<type_dolv_instruction, nb_types_dolv_instruction> table_de_conversion =
    detail::invert_code_rows();

// A value outside the enumerations (made by a cast from a stray byte) is
// refused before any table is read: ILLEGAL_DOLV_INSTRUCTION from the wire
// conversions, predefined::CONSTRAINT_ERROR from the others.

// The code position of a kind.
[[nodiscard]] internal_type_dolv_instruction internal_type_of(type_dolv_instruction k);

// The kind's literal in capitals ("END_MODEL").
[[nodiscard]] std::string_view image(type_dolv_instruction k);
// Reads a kind literal back: leading and trailing blanks dropped, letter case
// ignored; any other text raises predefined::CONSTRAINT_ERROR.
[[nodiscard]] type_dolv_instruction to_type_dolv_instruction(std::string_view text);
// "I_" followed by the wire code ("I_FB").
[[nodiscard]] std::string image(internal_type_dolv_instruction i);
// Reads an internal literal back ("I_FB", "i_fb "): leading and trailing
// blanks dropped, letter case ignored; any other text raises
// predefined::CONSTRAINT_ERROR.
[[nodiscard]] internal_type_dolv_instruction to_internal_type_dolv_instruction(
    std::string_view text);

// The wire code of a kind (FB for END_MODEL).
[[nodiscard]] std::string_view type_dolv_instruction_to_string(type_dolv_instruction k);
// The kind of a wire code, read as "I_" followed by the text is read back as
// an internal literal: letter case ignored, trailing blanks ignored; a
// leading blank, or a text that is no wire code, raises
// ILLEGAL_DOLV_INSTRUCTION.
[[nodiscard]] type_dolv_instruction string_to_type_dolv_instruction(std::string_view text);

// The 27 sequence-ending codes, in code order.
[[nodiscard]] std::span<const std::string_view> sequence_ending_codes() noexcept;
// The 17 prefixes of the special commands, longest first.
[[nodiscard]] std::span<const std::string_view> special_prefixes() noexcept;

// True when the received line begins with one of the 27 sequence-ending
// codes, letter case significant; nothing after the code is looked at.
[[nodiscard]] bool is_it_last_dolv_instruction(std::string_view line) noexcept;
[[nodiscard]] bool is_it_last_dolv_instruction(const zt_strings::vstring& line) noexcept;
// True when the received line is strictly longer than one of the 17 special
// prefixes and begins with it, letter case significant ("FC()" is special,
// "FC" is not).
[[nodiscard]] bool is_it_special_dolv_instruction(std::string_view line) noexcept;
[[nodiscard]] bool is_it_special_dolv_instruction(const zt_strings::vstring& line) noexcept;

// ---- the instruction and the program ---------------------------------------------

struct dolv_instruction {
    type_dolv_instruction kind{};
    glst_dolv_args::argument_list arguments{};

    // The same kind and the very same argument block.
    friend bool operator==(const dolv_instruction&, const dolv_instruction&) = default;
};

struct internal_glst_dolv_instruction_names {
    static constexpr char illegal_use_of_liste_error[] =
        "GLST_DOLV_INSTRUCTIONS.INTERNAL_GLST_DOLV_INSTRUCTION.ILLEGAL_USE_OF_LISTE_ERROR";
    static constexpr char fonction_non_implementee_error[] =
        "GLST_DOLV_INSTRUCTIONS.INTERNAL_GLST_DOLV_INSTRUCTION.FONCTION_NON_IMPLEMENTEE_ERROR";
    static constexpr char deja_dans_cache[] =
        "GLST_DOLV_INSTRUCTIONS.INTERNAL_GLST_DOLV_INSTRUCTION.CACHE_INSTANCE.DEJA_DANS_CACHE";
};

// A DOLV program: instructions in the order they are sent or were received.
using internal_glst_dolv_instruction =
    glistes<dolv_instruction, internal_glst_dolv_instruction_names>;
using dolv_program = internal_glst_dolv_instruction::liste;

// An instruction of that kind with an empty argument list.
[[nodiscard]] dolv_instruction create_dolv_instruction(type_dolv_instruction k) noexcept;
// An instruction whose argument list is that handle (its block is shared).
[[nodiscard]] dolv_instruction create_dolv_instruction(
    type_dolv_instruction k, glst_dolv_args::argument_list arguments) noexcept;
// An instruction of that kind holding these arguments, built in one block
// (a text over 350 characters raises zt_strings::STRING_TOO_LONG and
// nothing is built).
[[nodiscard]] dolv_instruction create_dolv_instruction(
    type_dolv_instruction k, std::span<const glst_dolv_args::argument_view> arguments);

[[nodiscard]] inline type_dolv_instruction get_instruction_type(
    const dolv_instruction& i) noexcept {
    return i.kind;
}
[[nodiscard]] std::int32_t get_nb_arg(const dolv_instruction& i) noexcept;

// Appends one argument at the end: a text argument for the first two forms
// (a plain string over 350 characters raises zt_strings::STRING_TOO_LONG
// and nothing is appended), an integer argument for the third.
void add_argument(dolv_instruction& i, const zt_strings::vstring& value);
void add_argument(dolv_instruction& i, std::string_view value);
void add_argument(dolv_instruction& i, std::int32_t value);

// Argument n, counted from 1, as the argument list's n-th element: an n at
// or beyond the last gives the last argument, an n below 1 is refused as
// the list refuses it (ILLEGAL_USE_OF_LISTE_ERROR for 0, CONSTRAINT_ERROR
// below), and an instruction without arguments raises the argument list's
// ILLEGAL_USE_OF_LISTE_ERROR.  The typed forms refuse an
// argument of the other kind: they trace the refusal under INTERNAL_ERROR
// (naming the operation, n and the instruction's wire text) and raise
// glst_dolv_args::ILLEGAL_DOLV_ARGUMENT.  The instruction is not changed.
[[nodiscard]] glst_dolv_args::dolv_arg get_nieme_arg(const dolv_instruction& i, std::int32_t n);
[[nodiscard]] std::int32_t get_nieme_arg_int(const dolv_instruction& i, std::int32_t n);
[[nodiscard]] zt_strings::vstring get_nieme_arg_vstring(const dolv_instruction& i, std::int32_t n);
[[nodiscard]] std::string get_nieme_arg_str(const dolv_instruction& i, std::int32_t n);

// Frees the cells of the argument list; i is left with the empty list (and
// every other copy of i must no longer be used).
void destroy_dolv_instruction(dolv_instruction& i) noexcept;
// The same kind with a new argument list holding copies of the arguments.
[[nodiscard]] dolv_instruction duplicate_dolv_instruction(const dolv_instruction& i);

// Longest wire text.
inline constexpr std::int32_t max_wire_text = zt_strings::vstring_size;

// The wire text (see the head of this file).  Over 350 characters:
// zt_strings::VSTRING_TOO_LONG, and nothing is produced.
[[nodiscard]] zt_strings::vstring dolv_instruction_to_string(const dolv_instruction& i);
[[nodiscard]] std::string dolv_instruction_to_string_str(const dolv_instruction& i);
// The wire text appended to out, which is left as it was on a failure; no
// allocation when out has room.
void append_dolv_instruction(const dolv_instruction& i, std::string& out);
// The wire text written to buffer[0..length); answers the length.
[[nodiscard]] std::int32_t write_dolv_instruction(const dolv_instruction& i,
                                                  std::span<char, max_wire_text> buffer);
// The wire text with no limit, for trace lines that show an instruction:
// never fails on the length, and shows a stray kind as "?".
[[nodiscard]] std::string dolv_instruction_image(const dolv_instruction& i);

// Appends i at the end of p, which then owns it.  When the append fails, i
// is freed before the failure goes on, so that a program built one
// instruction at a time leaves nothing behind.  (Inline: a parser appends
// every command it reads.)
inline void append_instruction(dolv_program& p, dolv_instruction i) {
    try {
        p = internal_glst_dolv_instruction::ajouter_queue(i, p);
    } catch (...) {
        destroy_dolv_instruction(i);
        throw;
    }
}
// A program built at its tail, one instruction after another, for a caller
// that appends every instruction it makes before it hands the program over
// (a parser): the same program, cells and failures as append_instruction
// from the empty program (internal_glst_dolv_instruction::tail_builder),
// the program's handle kept apart meanwhile rather than written back for
// each instruction, and its cells counted in their pool's bytes in use when
// the building ends.  program() ends it (once, failure or not) and answers
// the program, which the caller then owns.
struct program_builder {
    internal_glst_dolv_instruction::tail_builder cells;

    // Appends i, which the program then owns; when the append fails, i is
    // freed before the failure goes on.
    [[gnu::always_inline]] inline void append(dolv_instruction i) {
        try {
            cells.append(i);
        } catch (...) {
            destroy_dolv_instruction(i);
            throw;
        }
    }
    [[nodiscard]] dolv_program program() noexcept { return cells.done(); }
};
// Writes the program's wire text, one command a line, into the rewrite of
// a file (interface_os::file_rewrite): the lines are made at once in a
// buffer on the stack and go out a buffer at a time, so that no copy of the
// whole text is made (and a text longer than the rewrite's buffer takes no
// buffer on the heap).  A command that cannot be written
// (over 350 characters: zt_strings::VSTRING_TOO_LONG) and the rewrite's own
// failures pass on; the caller then abandons the rewrite.
void write_dolv_program(const dolv_program& p, interface_os::file_rewrite& out);
// Frees every instruction's argument list, then the program's own cells;
// the program is left empty.
void destroy_dolv_program(dolv_program& p) noexcept;
// A new program holding a duplicate of each instruction, in order; p,
// including its current position, is left as it was.
[[nodiscard]] dolv_program duplicate_dolv_program(const dolv_program& p);

}  // namespace glst_dolv_instructions

extern template struct glistes<glst_dolv_instructions::dolv_instruction,
                               glst_dolv_instructions::internal_glst_dolv_instruction_names>;
