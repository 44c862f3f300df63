/*
 * Pins down how commands are held in memory and written as wire text. A table of all kinds drives
 * the conversions between kind, name, wire code and internal literal, and the prefix tests on
 * received lines follow from the same codes. Further on, instructions are built from integers and
 * texts, written out in several ways that must agree, and read back by position. Arguments live in
 * lists that are shared by plain copies, so the ownership tests count live cells before and after.
 * The last writing test sends whole programs through a file rewrite.
 */
#include "protocol/glst_dolv_instructions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "containers/predefined.hpp"
#include "protocol/tests/capture_output.hpp"
#include "system/file_links.hpp"
#include "system/interface_os.hpp"
#include "system/tests/output_files_test_support.hpp"

namespace glst_dolv_instructions_test {

namespace {

using namespace glst_dolv_instructions;
using glst_dolv_args::internal_glst_dolv_arg;
using K = type_dolv_instruction;

// Every row of the protocol's code table: kind position, kind, wire code,
// code position.
struct row {
    // Cast straight to the kind, so it must equal the enumerator's position; inserting a kind in
    // the middle shifts every row after it.
    int kind_position;
    // The exact text image() gives for the kind, which is different from what goes on the wire,
    // except for IT.
    const char* kind;
    // Upper case as written; reading it back accepts either case.
    const char* code;
    // Value of the internal literal and index into table_de_conversion. It follows an order of its
    // own: DB is kind 0 but code 28, while FB is kind 2 but code 0.
    int code_position;
};

// Rows stand in kind order, and the code positions have to use each number from 0 to 79 once. A
// new kind needs a row here as well as a free code position.
const row code_table[] = {
    {0, "BEGIN_MODEL", "DB", 28},
    {1, "END_TRANSMISSION_QUESTION", "FT", 4},
    {2, "END_MODEL", "FB", 0},
    {3, "BEGIN_SESSION", "OS", 22},
    {4, "SUSPEND_SESSION", "SS", 6},
    {5, "RESTART_SESSION", "RS", 73},
    {6, "END_SESSION", "FS", 2},
    {7, "MODIFICATION_DATE", "MS", 27},
    {8, "END_CONNECTION", "FC", 3},
    {9, "CREATE_NODE", "CN", 29},
    {10, "CREATE_ARC", "CA", 30},
    {11, "CREATE_TEXT", "CT", 31},
    {12, "CREATE_MULTI_TEXT", "CM", 32},
    {13, "CREATE_BOX", "CB", 33},
    {14, "OPEN_CONNECTION", "SC", 23},
    {15, "OPEN_COMMUNICATION", "OC", 26},
    {16, "BEGIN_SET", "DE", 34},
    {17, "END_SET", "FE", 71},
    {18, "BEGIN_ANSWER", "DR", 35},
    {19, "END_ANSWER", "FR", 36},
    {20, "PROXIMITE", "PX", 37},
    {21, "SUPPRESS", "SU", 38},
    {22, "REPONSE_TEXTE", "RT", 39},
    {23, "REPONSE_TRACE", "TR", 40},
    {24, "SPECIFIC_INFORMATION", "MO", 76},
    {25, "REPONSE_OBJET", "RO", 41},
    {26, "ETAT_QUESTION", "TQ", 42},
    {27, "AFFICHER_DIALOGUE", "AD", 43},
    {28, "CACHER_DIALOGUE", "HD", 44},
    {29, "DETRUIRE_DIALOGUE", "DG", 45},
    {30, "CREER_DIALOGUE", "CE", 46},
    {31, "DEBUT_DIALOGUE", "DC", 47},
    {32, "DIALOGUE_SUITE", "DS", 48},
    {33, "END_DIALOG", "FF", 49},
    {34, "MAKE_INTERACTIVE_MSG", "MI", 50},
    {35, "DOMAIN_TABLE", "TD", 51},
    {36, "END_DOMAIN_TABLE", "FA", 52},
    {37, "INTERLOCUTOR_TABLE", "TL", 53},
    {38, "ONE_INTERLOCUTOR", "VI", 54},
    {39, "END_INTERLOCUTOR_TABLE", "FL", 55},
    {40, "INTERLOCUTOR_CHOICE", "DI", 56},
    {41, "HERE_IS_THE_INTERLOCUTOR", "CI", 57},
    {42, "END_INTERLOCUTOR_CHOICE", "FI", 1},
    {43, "KNOCK_OUT", "KO", 5},
    {44, "END_MENU_TRANSMISSION", "QQ", 21},
    {45, "REPONSE_QUESTION", "RQ", 58},
    {46, "OBJ_EN_EVIDENCE", "ME", 59},
    {47, "TXT_EN_EVIDENCE", "MT", 60},
    {48, "END_QTREE", "FQ", 24},
    {49, "BEGIN_QTREE", "DQ", 61},
    {50, "CREATE_MAIN_QUESTION", "CQ", 62},
    {51, "ADD_QUESTION", "AQ", 63},
    {52, "HELP_QUESTION", "HQ", 64},
    {53, "ENABLE_MAIN_QUESTION", "VQ", 65},
    {54, "DISABLE_MAIN_QUESTION", "EQ", 66},
    {55, "SUPPRESS_MAIN_QUESTION", "SQ", 67},
    {56, "BEGIN_TRANSMISSION_QUESTION", "DT", 68},
    {57, "ASK_FOR_SERVICE", "PQ", 69},
    {58, "QUESTION_TEXT", "QT", 70},
    {59, "QUESTION_OBJECT", "QO", 72},
    {60, "GET_INTO_PAGE", "CD", 75},
    {61, "ASK_FOR_DESCRIPTION", "DF", 74},
    {62, "ZENTORIA_ASK_FOR_REGISTRATION", "ASKREG", 7},
    {63, "ZENTORIA_ANSWER_ASK_FOR_REG", "AASKREG", 8},
    {64, "ZENTORIA_RELEASE_REGISTRATION", "RELREG", 10},
    {65, "ZENTORIA_ACK_SESSION", "ACK_SESS", 9},
    {66, "ZENTORIA_END_TOOL_EXEC", "END_TOOL", 11},
    {67, "ZENTORIA_STATE_MESSAGE", "STT_MSG", 13},
    {68, "ZENTORIA_FATAL_PB", "FATAL_PB", 12},
    {69, "ZENTORIA_SESSION_VARIABLE", "SESSION_VAR", 16},
    {70, "IT", "IT", 20},
    {71, "ZENTORIA_SEND_DOLV_FILE", "SEND_DOLV_FILE", 15},
    {72, "ZENTORIA_START_TOOL", "START_TOOL", 14},
    {73, "ZENTORIA_LOCK_MODEL", "LOCK_MODEL", 17},
    {74, "ZENTORIA_UNLOCK_MODEL", "UNLOCK_MODEL", 18},
    {75, "ZENTORIA_CHANGE_MODEL", "CHANGE_MODEL", 19},
    {76, "OBJECT_POSITION", "PO", 77},
    {77, "TEXT_POSITION", "PT", 78},
    {78, "REMOVE_INT_POINTS", "SI", 25},
    {79, "INTERMEDIARY_POINT", "PI", 79},
};

// Takes each row through the conversions in both directions, so a kind added to one table but not
// to the other shows up as a failing row named by the trace.
TEST(CodeTable, EveryRowConvertsBothWays) {
    // Without this a kind that has no row would go untested, since the loop below walks the rows
    // and not the enumeration.
    ASSERT_EQ(std::size(code_table), nb_types_dolv_instruction);
    std::set<int> code_positions;
    for (const row& r : code_table) {
        const auto k = static_cast<K>(r.kind_position);
        SCOPED_TRACE(r.kind);
        EXPECT_EQ(image(k), r.kind);
        EXPECT_EQ(to_type_dolv_instruction(r.kind), k);
        EXPECT_EQ(type_dolv_instruction_to_string(k), r.code);
        EXPECT_EQ(string_to_type_dolv_instruction(r.code), k);
        EXPECT_EQ(static_cast<int>(internal_type_of(k)), r.code_position);
        EXPECT_EQ(table_de_conversion[static_cast<std::size_t>(r.code_position)], k);
        // The internal literal is the wire code with "I_" in front, which lets codes be read and
        // written through enumeration images.
        EXPECT_EQ(image(static_cast<internal_type_dolv_instruction>(r.code_position)),
                  std::string("I_") + r.code);
        code_positions.insert(r.code_position);
    }
    // A set drops duplicates, so a full count means that no two kinds share a code position.
    EXPECT_EQ(code_positions.size(), nb_types_dolv_instruction);
    EXPECT_EQ(static_cast<int>(internal_type_dolv_instruction::I_FB), 0);
    EXPECT_EQ(static_cast<int>(internal_type_dolv_instruction::I_OC), 26);
    EXPECT_EQ(static_cast<int>(internal_type_dolv_instruction::I_PI), 79);
}

TEST(CodeTable, StrayKindValuesAreRefused) {
    // Kinds run from 0 to 79, so 80 is the first value past the end. Writing it for the wire and
    // asking for its image fail with different exceptions, and callers that catch one will not
    // catch the other.
    const auto stray = static_cast<K>(80);
    EXPECT_THROW((void)type_dolv_instruction_to_string(stray), ILLEGAL_DOLV_INSTRUCTION);
    EXPECT_THROW((void)image(stray), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW((void)internal_type_of(static_cast<K>(255)), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW((void)image(static_cast<internal_type_dolv_instruction>(80)),
                 predefined::CONSTRAINT_ERROR);
    // Creating an instruction does not check its kind; the refusal comes when it is written. The
    // image must still work because it serves traces, so it puts "?" where the code would be.
    dolv_instruction i = create_dolv_instruction(stray);
    add_argument(i, 1);
    EXPECT_THROW((void)dolv_instruction_to_string(i), ILLEGAL_DOLV_INSTRUCTION);
    EXPECT_EQ(dolv_instruction_image(i), "?(1)");
    destroy_dolv_instruction(i);
}

// Letter case and trailing blanks are ignored, but a leading blank, a tab, or anything after the
// code is refused. The kind's own name is no wire code either.
TEST(CodeTable, WireCodeReadLikeAnEnumerationImage) {
    const struct {
        const char* text;
        K kind;
    } accepted[] = {{"fb", K::END_MODEL},
                    {"FB", K::END_MODEL},
                    {"FB  ", K::END_MODEL},
                    {"Fb ", K::END_MODEL},
                    {"ack_sess", K::ZENTORIA_ACK_SESSION},
                    {"it", K::IT},
                    {"Send_Dolv_File", K::ZENTORIA_SEND_DOLV_FILE}};
    for (const auto& c : accepted)
        EXPECT_EQ(string_to_type_dolv_instruction(c.text), c.kind) << c.text;
    for (const char* bad :
         {" FB", "XX", "", " ", "I_FB", "FB\t", "FB()", "F B", "_FB", "END_MODEL"})
        EXPECT_THROW((void)string_to_type_dolv_instruction(bad), ILLEGAL_DOLV_INSTRUCTION) << bad;
    // Names of kinds are read by a different rule from wire codes: blanks are dropped at both
    // ends, and a bad name raises CONSTRAINT_ERROR instead of ILLEGAL_DOLV_INSTRUCTION.
    EXPECT_THROW((void)to_type_dolv_instruction("END_MODELS"), predefined::CONSTRAINT_ERROR);
    EXPECT_EQ(to_type_dolv_instruction("  end_model "), K::END_MODEL);
}

// Compares the enders as a sequence, so their order counts. The special prefixes are compared as a
// set, with only their ordering by length checked apart.
TEST(CodeTable, SequenceEndersAndSpecialPrefixesDerivedFromTheTable) {
    const std::vector<std::string_view> enders = {"FB",
                                                  "FI",
                                                  "FS",
                                                  "FC",
                                                  "FT",
                                                  "KO",
                                                  "SS",
                                                  "ASKREG",
                                                  "AASKREG",
                                                  "ACK_SESS",
                                                  "RELREG",
                                                  "END_TOOL",
                                                  "FATAL_PB",
                                                  "STT_MSG",
                                                  "START_TOOL",
                                                  "SEND_DOLV_FILE",
                                                  "SESSION_VAR",
                                                  "LOCK_MODEL",
                                                  "UNLOCK_MODEL",
                                                  "CHANGE_MODEL",
                                                  "IT",
                                                  "QQ",
                                                  "OS",
                                                  "SC",
                                                  "FQ",
                                                  "SI",
                                                  "OC"};
    const auto got = sequence_ending_codes();
    EXPECT_EQ(std::vector<std::string_view>(got.begin(), got.end()), enders);

    // Two entries reach into the arguments: MS and QQ are special only when their first argument
    // is -2, so the prefix includes that number and the comma after it.
    const std::set<std::string_view> specials = {"SEND_DOLV_FILE",
                                                 "SESSION_VAR",
                                                 "UNLOCK_MODEL",
                                                 "CHANGE_MODEL",
                                                 "START_TOOL",
                                                 "LOCK_MODEL",
                                                 "ACK_SESS",
                                                 "END_TOOL",
                                                 "FATAL_PB",
                                                 "STT_MSG",
                                                 "MS(-2,",
                                                 "QQ(-2,",
                                                 "OS",
                                                 "SS",
                                                 "RS",
                                                 "FS",
                                                 "FC"};
    const auto prefixes = special_prefixes();
    EXPECT_EQ(prefixes.size(), nb_special_prefixes);
    EXPECT_EQ(std::set<std::string_view>(prefixes.begin(), prefixes.end()), specials);
    // Longest first, never a shorter prefix ahead of a longer one; prefixes of equal length may
    // come in any order.
    EXPECT_TRUE(std::is_sorted(prefixes.begin(), prefixes.end(),
                               [](auto a, auto b) { return a.size() > b.size(); }));
}

// The line is matched by its beginning alone, with no look at what follows the code. That is why
// "FBX" ends a sequence just as "FB()" does, while "F" is too short, and lower case or a leading
// blank prevents the match.
TEST(ReceivedLine, EndsASequence) {
    const struct {
        const char* line;
        bool last;
    } cases[] = {{"FB()", true},
                 {"FB", true},
                 {"FBX", true},
                 {"FATAL_PB(3:abc)", true},
                 {"SI(1,2)", true},
                 {"OC(1,2)", true},
                 {"QQ(2)", true},
                 {"ACK_SESS(1:a)", true},
                 {"CHANGE_MODEL()", true},
                 {"FA()", false},
                 {"DB()", false},
                 {"fb()", false},
                 {"", false},
                 {"F", false},
                 {" FB()", false},
                 {"MS(-2,4:date,5)", false},
                 {"RS(3:ses)", false},
                 {"PI(1,2,3)", false}};
    for (const auto& c : cases) {
        // The plain and the bounded string overloads must give the same answer for the same line.
        EXPECT_EQ(is_it_last_dolv_instruction(std::string_view(c.line)), c.last) << c.line;
        EXPECT_EQ(is_it_last_dolv_instruction(zt_strings::to_vstring(c.line)), c.last) << c.line;
    }
}

// Here the line must be longer than the prefix, unlike the test for the end of a sequence.
// "QQ(-2," has exactly the prefix's six characters and is not special; one more character makes it
// so. The two properties are independent: FC() has both, RS(3:ses) is only special, and KO only
// ends a sequence.
TEST(ReceivedLine, IsSpecial) {
    const struct {
        const char* line;
        bool special;
    } cases[] = {{"FC()", true},
                 {"END_TOOL(0)", true},
                 {"UNLOCK_MODEL()", true},
                 {"RS(3:ses)", true},
                 {"MS(-2,4:date,5)", true},
                 {"QQ(-2,", false},
                 {"QQ(-2,x", true},
                 {"OSX", true},
                 {"SEND_DOLV_FILE(1:f,1)", true},
                 {"FC", false},
                 {"fc()", false},
                 {"MS(3)", false},
                 {"QQ(2)", false},
                 {"KO(1,3:Bye,2)", false},
                 {"MS(-2", false},
                 {"", false},
                 {"STT_MSG", false},
                 {"STT_MSG(", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(is_it_special_dolv_instruction(std::string_view(c.line)), c.special) << c.line;
        EXPECT_EQ(is_it_special_dolv_instruction(zt_strings::to_vstring(c.line)), c.special)
            << c.line;
    }
}

// An instruction built from a list of integers and texts; frees itself.
struct built {
    // Open to the tests, which may destroy it early or put a fresh instruction in its place after
    // handing its arguments to a program.
    dolv_instruction i;
    // Arguments are appended in the order of the list, and an empty list leaves an instruction
    // that has none.
    built(K k, std::initializer_list<std::variant<std::int32_t, const char*>> values)
        : i(create_dolv_instruction(k)) {
        for (const auto& v : values) {
            if (std::holds_alternative<std::int32_t>(v))
                add_argument(i, std::get<std::int32_t>(v));
            else
                add_argument(i, std::string_view(std::get<const char*>(v)));
        }
    }
    // Runs even when a test has already destroyed the instruction, so a second destroy of an
    // emptied one has to be harmless.
    ~built() { destroy_dolv_instruction(i); }
};

// An integer is written bare and a text as its length, a colon and its characters. Nothing is
// escaped: "a,b:c" becomes 5:a,b:c, and the count tells a reader where it ends. An empty text
// depends on the kind: CT writes "0:", while RT, MT, OS, TQ and MS write nothing between the
// separators. So RT with one empty text and RT with no argument look the same on the wire.
TEST(WireText, Forms) {
    const struct {
        K kind;
        std::initializer_list<std::variant<std::int32_t, const char*>> args;
        const char* wire;
    } cases[] = {
        {K::END_CONNECTION, {}, "FC()"},
        {K::KNOCK_OUT, {1, "Bye", 2}, "KO(1,3:Bye,2)"},
        {K::CREATE_TEXT, {"name", -4, ""}, "CT(4:name,-4,0:)"},
        {K::REPONSE_TEXTE, {""}, "RT()"},
        {K::REPONSE_TEXTE, {}, "RT()"},
        {K::TXT_EN_EVIDENCE, {7, "ab", "", ""}, "MT(7,2:ab,,)"},
        {K::CREATE_TEXT, {""}, "CT(0:)"},
        {K::CREATE_MULTI_TEXT, {"n", 1, 2, 1, ""}, "CM(1:n,1,2,1,0:)"},
        {K::ZENTORIA_SESSION_VARIABLE, {"v", 0, ""}, "SESSION_VAR(1:v,0,0:)"},
        {K::ZENTORIA_ACK_SESSION, {""}, "ACK_SESS(0:)"},
        {K::CREATE_NODE, {"", 1}, "CN(0:,1)"},
        {K::BEGIN_SESSION, {""}, "OS()"},
        {K::ETAT_QUESTION, {"a", "b", 2, ""}, "TQ(1:a,1:b,2,)"},
        {K::KNOCK_OUT, {1, "a,b:c", 3}, "KO(1,5:a,b:c,3)"},
        {K::REPONSE_TEXTE, {"(x) y"}, "RT(5:(x) y)"},
        {K::OBJECT_POSITION, {0, INT_MAX, INT_MIN}, "PO(0,2147483647,-2147483648)"},
        {K::MODIFICATION_DATE, {-2, "", 5}, "MS(-2,,5)"},
    };
    // The plain, bounded, image and appending writers are compared on the same instruction, so a
    // change to the format has to reach all four.
    for (const auto& c : cases) {
        built b(c.kind, c.args);
        EXPECT_EQ(dolv_instruction_to_string_str(b.i), c.wire);
        EXPECT_EQ(dolv_instruction_to_string(b.i), zt_strings::to_vstring(c.wire));
        EXPECT_EQ(dolv_instruction_image(b.i), c.wire);
        // Starts with a character in the string to show that writing appends and does not replace.
        std::string out = "x";
        append_dolv_instruction(b.i, out);
        EXPECT_EQ(out, std::string("x") + c.wire);
    }
}

// The limit covers the whole command, with code, parentheses, counts and commas. A text of 343
// characters is a valid argument, yet its command comes to 351 and is refused.
TEST(WireText, LongestTextIs350Characters) {
    // RT(342:...) is 3 + 4 + 342 + 1 = 350 characters.
    for (const int length : {342, 343}) {
        built b(K::REPONSE_TEXTE, {});
        add_argument(b.i, std::string(static_cast<std::size_t>(length), 'a'));
        const std::string expected =
            "RT(" + std::to_string(length) + ":" + std::string(length, 'a') + ")";
        // The image has no such limit, so it can show a command that the other writers refuse.
        EXPECT_EQ(dolv_instruction_image(b.i), expected);
        std::string out = "kept";
        std::array<char, max_wire_text> buffer{};
        if (length == 342) {
            EXPECT_EQ(dolv_instruction_to_string_str(b.i), expected);
            EXPECT_EQ(zt_strings::length(dolv_instruction_to_string(b.i)), 350);
            EXPECT_EQ(write_dolv_instruction(b.i, buffer), 350);
        } else {
            EXPECT_THROW((void)dolv_instruction_to_string(b.i), zt_strings::VSTRING_TOO_LONG);
            EXPECT_THROW((void)dolv_instruction_to_string_str(b.i), zt_strings::VSTRING_TOO_LONG);
            // A refused command must leave the target string as it was; otherwise half a command
            // would stay at the end of what the caller had collected.
            EXPECT_THROW(append_dolv_instruction(b.i, out), zt_strings::VSTRING_TOO_LONG);
            EXPECT_THROW((void)write_dolv_instruction(b.i, buffer), zt_strings::VSTRING_TOO_LONG);
            EXPECT_EQ(out, "kept");
            // The failed writes leave the instruction itself unchanged too.
            EXPECT_EQ(get_nb_arg(b.i), 1);
        }
    }
    // The limit is reached by the closing parenthesis of many short fields.
    built many(K::OBJECT_POSITION, {});
    for (int k = 0; k < 173; ++k) add_argument(many.i, 1);  // "PO(" + 173 "1" + 172 "," + ")" = 349
    EXPECT_EQ(dolv_instruction_to_string_str(many.i).size(), 349u);
    // Each further integer costs a comma and a digit, so the length jumps from 349 to 351 and
    // passes over 350, which the text of 342 characters covers above.
    add_argument(many.i, 1);  // 351
    EXPECT_THROW((void)dolv_instruction_to_string_str(many.i), zt_strings::VSTRING_TOO_LONG);
    EXPECT_EQ(dolv_instruction_image(many.i).size(), 351u);
}

// The smallest integer has a magnitude of 2147483648, one more than the largest positive one. A
// reader that made the digits a positive 32-bit integer and then negated it would overflow, so
// sign and magnitude are passed separately.
TEST(WireText, SmallestIntegerReadsBackFromSignAndMagnitude) {
    built b(K::END_SESSION, {INT_MIN});
    const std::string wire = dolv_instruction_to_string_str(b.i);
    ASSERT_EQ(wire, "FS(-2147483648)");
    // A reader that sees "-" and then the digits as a magnitude.
    const std::string digits = wire.substr(4, wire.size() - 5);
    // The accepted magnitudes differ by sign: up to 2147483648 after a minus sign, up to
    // 2147483647 without one. "-0" reads as 0.
    EXPECT_EQ(glst_dolv_args::integer_from_wire(true, std::stoull(digits)), INT_MIN);
    EXPECT_EQ(glst_dolv_args::integer_from_wire(false, 2147483647u), INT_MAX);
    EXPECT_EQ(glst_dolv_args::integer_from_wire(true, 0), 0);
    EXPECT_THROW((void)glst_dolv_args::integer_from_wire(false, 2147483648u),
                 predefined::CONSTRAINT_ERROR);
    EXPECT_THROW((void)glst_dolv_args::integer_from_wire(true, 2147483649u),
                 predefined::CONSTRAINT_ERROR);
}

// Positions start at 1, and one past the end gives the last argument instead of an error. A caller
// that needs to know whether an argument exists must ask get_nb_arg first.
TEST(Arguments, ReadByPosition) {
    built b(K::CREATE_TEXT, {"name", -4, ""});
    EXPECT_EQ(get_nb_arg(b.i), 3);
    EXPECT_EQ(get_nieme_arg(b.i, 1),
              glst_dolv_args::create_dolv_arg_chaine(zt_strings::to_vstring("name")));
    EXPECT_EQ(get_nieme_arg(b.i, 2), glst_dolv_args::create_dolv_arg_entier(-4));
    EXPECT_EQ(get_nieme_arg_int(b.i, 2), -4);
    EXPECT_EQ(get_nieme_arg_vstring(b.i, 1), zt_strings::to_vstring("name"));
    EXPECT_EQ(get_nieme_arg_str(b.i, 1), "name");
    EXPECT_EQ(get_nieme_arg_str(b.i, 3), "");
    EXPECT_EQ(get_nieme_arg_str(b.i, 9), "");  // beyond the last: the last
    // Below 1, as the list's n-th element: 0 steps back off the head.
    EXPECT_THROW((void)get_nieme_arg(b.i, 0), internal_glst_dolv_arg::ILLEGAL_USE_OF_LISTE_ERROR);
    // A negative position fails with another exception than position 0, because it is outside the
    // range a position may take.
    EXPECT_THROW((void)get_nieme_arg_int(b.i, -1), predefined::CONSTRAINT_ERROR);
    built none(K::END_CONNECTION, {});
    // With no last argument to fall back on, even position 1 is refused.
    EXPECT_THROW((void)get_nieme_arg(none.i, 1),
                 internal_glst_dolv_arg::ILLEGAL_USE_OF_LISTE_ERROR);
    EXPECT_EQ(dolv_instruction_to_string_str(b.i), "CT(4:name,-4,0:)");
    // A plain copy shares the argument list, and comparison looks at the list itself, so copy and
    // original are equal. Only one of them may be destroyed.
    const dolv_instruction copy = b.i;
    EXPECT_EQ(copy, b.i);
}

// The traces are compared to the letter, including the wire text of the instruction. Both string
// forms end in "is not a STRING" and differ only in the type named at the start. The last case
// shows that an empty text is still a text and is not read as the integer 0.
TEST(Arguments, WrongKindIsTracedAndRefused) {
    const struct {
        int form;  // 0 integer, 1 bounded string, 2 plain string
        int n;
        const char* trace;
    } cases[] = {
        {2, 2,
         "GET_NIEME_ARG returning a STRING : the argument # 2 of instruction CT(4:name,-4,0:) "
         "is not a STRING\n"},
        {1, 2,
         "GET_NIEME_ARG returning a VSTRING : the argument # 2 of instruction CT(4:name,-4,0:) "
         "is not a STRING\n"},
        {0, 1,
         "GET_NIEME_ARG returning an INTEGER : the argument # 1 of instruction CT(4:name,-4,0:) "
         "is not an INTEGER\n"},
        {0, 3,
         "GET_NIEME_ARG returning an INTEGER : the argument # 3 of instruction CT(4:name,-4,0:) "
         "is not an INTEGER\n"},
    };
    for (const auto& c : cases) {
        // Runs in a child process so that the printed trace and the name of the exception can both
        // be collected.
        const auto r = capture_output::run_in_child([&] {
            built b(K::CREATE_TEXT, {"name", -4, ""});
            if (c.form == 0) (void)get_nieme_arg_int(b.i, c.n);
            if (c.form == 1) (void)get_nieme_arg_vstring(b.i, c.n);
            if (c.form == 2) (void)get_nieme_arg_str(b.i, c.n);
        });
        EXPECT_EQ(r.output, c.trace);
        EXPECT_EQ(r.exception, "GLST_DOLV_ARGS.ILLEGAL_DOLV_ARGUMENT");
    }
}

// RT(7,350:...) takes 3 + 1 + 1 + 4 + 350 + 1 = 360 characters, over the wire limit. Building the
// trace with a limited writer would raise VSTRING_TOO_LONG and hide the real error, so the trace
// has to show the full text and the wrong kind must still be what is reported.
TEST(Arguments, TraceOfAnOverlongInstructionKeepsTheRefusal) {
    const auto r = capture_output::run_in_child([] {
        built b(K::REPONSE_TEXTE, {7});
        add_argument(b.i, std::string(350, 'z'));
        (void)get_nieme_arg_str(b.i, 1);
    });
    EXPECT_EQ(r.exception, "GLST_DOLV_ARGS.ILLEGAL_DOLV_ARGUMENT");
    EXPECT_EQ(r.output,
              "GET_NIEME_ARG returning a STRING : the argument # 1 of instruction RT(7,350:" +
                  std::string(350, 'z') + ") is not a STRING\n");
}

// A single text may have 350 characters even though the command holding it is then too long to
// send. The length is checked before the list is touched, so the count stays at 1 after the
// refusal.
TEST(Arguments, OverlongPlainTextIsRefusedAndNothingAppended) {
    built b(K::REPONSE_TEXTE, {});
    add_argument(b.i, std::string(350, 'a'));
    EXPECT_THROW(add_argument(b.i, std::string(351, 'a')), zt_strings::STRING_TOO_LONG);
    EXPECT_EQ(get_nb_arg(b.i), 1);
}

TEST(Ownership, DuplicatesAreIndependentAndDestroysFreeEverything) {
    // Counts of live list cells, one for arguments and one for instructions. They are taken before
    // anything is built and compared at the end, so a list that is not freed shows up as a
    // difference.
    const auto cells_before = internal_glst_dolv_arg::cellules_vivantes();
    const auto program_cells_before = internal_glst_dolv_instruction::cellules_vivantes();
    {
        built source(K::KNOCK_OUT, {1, "Bye", 2});
        dolv_instruction copy = duplicate_dolv_instruction(source.i);
        EXPECT_NE(copy, source.i);  // equal arguments, different lists
        // The source goes first, so the copy can be read afterwards only if it has cells of its
        // own.
        destroy_dolv_instruction(source.i);
        EXPECT_EQ(get_nb_arg(source.i), 0);
        EXPECT_EQ(dolv_instruction_to_string_str(copy), "KO(1,3:Bye,2)");
        destroy_dolv_instruction(copy);
    }
    dolv_program p;
    const char* wires[] = {"DB()", "CN(4:node,1)", "CT(1:a,1,0:)", "FB()"};
    {
        built i1(K::BEGIN_MODEL, {}), i2(K::CREATE_NODE, {"node", 1}),
            i3(K::CREATE_TEXT, {"a", 1, ""}), i4(K::END_MODEL, {});
        // Queueing the instruction shares its argument list with the program. Each holder then
        // gets a fresh, empty instruction; without that, its destructor would free arguments the
        // program still uses.
        for (auto* b : {&i1, &i2, &i3, &i4}) {
            p = internal_glst_dolv_instruction::ajouter_queue(b->i, p);
            b->i = create_dolv_instruction(b->i.kind);  // the program owns the arguments now
        }
    }
    // Moves the current position off the head to show that duplication copies all four
    // instructions, not just those from the third on, and leaves the position of the source where
    // it was.
    p = internal_glst_dolv_instruction::nieme_element(p, 3);
    dolv_program copy = duplicate_dolv_program(p);
    EXPECT_EQ(internal_glst_dolv_instruction::position_el_courant(p), 3);
    ASSERT_EQ(internal_glst_dolv_instruction::taille_liste(copy), 4);
    // Destroying the program also frees the arguments of its instructions and leaves the variable
    // as an empty list. The walk below then reads the copy alone.
    destroy_dolv_program(p);
    EXPECT_TRUE(internal_glst_dolv_instruction::est_vide(p));
    int k = 0;
    for (auto l = internal_glst_dolv_instruction::premier_element(copy);
         !internal_glst_dolv_instruction::el_courant_est_vide(l);
         l = internal_glst_dolv_instruction::suivant(l))
        EXPECT_EQ(dolv_instruction_to_string_str(internal_glst_dolv_instruction::contenu(l)),
                  wires[k++]);
    destroy_dolv_program(copy);
    EXPECT_EQ(internal_glst_dolv_arg::cellules_vivantes(), cells_before);
    EXPECT_EQ(internal_glst_dolv_instruction::cellules_vivantes(), program_cells_before);
}

// A program written into the rewrite of a file gives the file its lines,
// one command a line, after and before what the writer gives around it,
// whether its text fits the rewrite's buffer or takes it several times;
// a command that cannot be written stops the writing after the lines
// before it.
TEST(WireText, ProgramWrittenIntoARewrite) {
    using output_files_test_support::read_file;
    const output_files_test_support::temp_dir dir;
    // A line takes 20 characters plus the digits of its number, so the three texts come to 73,
    // 46903 and 118903 bytes with the lines around them. The first stays small, and the others
    // must overflow the buffer.
    for (const std::int32_t commands : {3, 2000, 5000}) {
        SCOPED_TRACE(commands);
        dolv_program p;
        std::string expected = "DB()\n";
        for (std::int32_t k = 1; k <= commands; ++k) {
            // The program takes over the arguments of the new instruction, so nothing is destroyed
            // here; destroy_dolv_program frees them at the end of the round.
            append_instruction(p, create_dolv_instruction(
                                      K::CREATE_TEXT, std::vector<glst_dolv_args::argument_view>{
                                                          {false, 0, "name"}, {true, k, {}}, {false, 0, "place"}}));
            // The expected text comes from the string writer, one command at a time, so the two
            // ways of writing are checked against each other.
            expected += dolv_instruction_to_string_str(internal_glst_dolv_instruction::dernier_element(p).current->value);
            expected += '\n';
        }
        expected += "FB()\n";
        const std::string path = dir / ("page_" + std::to_string(commands));
        interface_os::file_rewrite out = interface_os::begin_rewrite(file_links::create_file_link(path), 0644);
        interface_os::rewrite_append(out, "DB()\n");
        // Adds only the program's own lines, each with its line end. The DB() and FB() lines come
        // from the caller, through the same rewrite and in the order of the calls.
        write_dolv_program(p, out);
        interface_os::rewrite_append(out, "FB()\n");
        interface_os::commit_rewrite(out);
        EXPECT_EQ(read_file(path), expected);
        // Guards the test itself: if the buffer grew beyond these texts, the larger programs would
        // no longer reach the case they are here for.
        EXPECT_GT(expected.size(), commands > 1000 ? interface_os::rewrite_buffer_bytes : 0u);

        // Each text is within the limit for an argument, but together they make a command of 3 +
        // 204 + 1 + 204 + 1 = 413 characters, which cannot be written.
        append_instruction(p, create_dolv_instruction(
                                  K::CREATE_TEXT, std::vector<glst_dolv_args::argument_view>{
                                                      {false, 0, std::string(200, 'a')}, {false, 0, std::string(200, 'b')}}));
        // Stands after the bad command so that a writer which skipped it and went on would leave
        // an extra FB() in the file.
        append_instruction(p, create_dolv_instruction(K::END_MODEL));
        interface_os::file_rewrite cut = interface_os::begin_rewrite(file_links::create_file_link(path), 0644);
        EXPECT_THROW(write_dolv_program(p, cut), zt_strings::VSTRING_TOO_LONG);
        // The exception leaves the rewrite usable, and committing it puts the lines written so far
        // into the file.
        interface_os::commit_rewrite(cut);
        // This time nothing was written around the program, so the first five characters,
        // "DB()\n", and the last five, "FB()\n", are cut from the expected text.
        EXPECT_EQ(read_file(path), expected.substr(5, expected.size() - 10));
        destroy_dolv_program(p);
    }
}

TEST(CodeTable, InternalLiteralReadBackFromItsImage) {
    // Goes through the literals by code position, which reaches all 80 of them.
    for (const row& r : code_table) {
        const auto i = static_cast<internal_type_dolv_instruction>(r.code_position);
        EXPECT_EQ(to_internal_type_dolv_instruction(image(i)), i) << r.code;
    }
    // Blanks around the literal and its letter case do not matter, in contrast to a wire code,
    // where a leading blank is refused.
    const struct {
        const char* text;
        internal_type_dolv_instruction literal;
    } accepted[] = {{"i_fb", internal_type_dolv_instruction::I_FB},
                    {"  I_Oc  ", internal_type_dolv_instruction::I_OC},
                    {"I_send_dolv_file", internal_type_dolv_instruction::I_SEND_DOLV_FILE}};
    for (const auto& c : accepted)
        EXPECT_EQ(to_internal_type_dolv_instruction(c.text), c.literal) << c.text;
    // A wire code without its "I_", a blank inside the literal, a kind's
    // name and texts that are no literal at all.
    for (const char* bad : {"FB", "I_ FB", "I _FB", "I_", "I", "", "I_END_MODEL", "I_XX", "I-FB"})
        EXPECT_THROW((void)to_internal_type_dolv_instruction(bad), predefined::CONSTRAINT_ERROR)
            << bad;
}

}  // namespace

}  // namespace glst_dolv_instructions_test
