/*
 * Checks the decoders that split one received line into integers and a text copied to the caller's
 * buffer. The accepted lines fix the values and the text length; the refused ones must raise
 * BAD_DOLV and leave the buffer as it was. The decoders borrow a slot from the text file reader, a
 * table shared by the whole process, so the tests also count free slots to see that each call
 * gives its slot back.
 */
#include "protocol/decodage_dolv_dialogue.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "system/file_links.hpp"
#include "protocol/tests/capture_output.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"

namespace decodage_dolv_dialogue_test {

namespace {

using namespace decodage_dolv_dialogue;
namespace reader = utilitaires_pour_fichiers_texte;

// The reader's slots outlive a single test, so they are reset on both sides: a test that leaves
// slots taken cannot starve the next one.
struct DecodeTest : ::testing::Test {
    void SetUp() override { reader::reset_for_tests(); }
    void TearDown() override { reader::reset_for_tests(); }
};

// The text is found by counting its length back from the closing parenthesis, so it may itself
// hold commas, colons and parentheses. In "MI(7,3:a,b)" the 3 characters before the last
// parenthesis are "a,b"; in "MI(12,2:hello)" the last 2 are "lo".
TEST_F(DecodeTest, IdentifierAndText) {
    const struct {
        const char* line;
        bool ds;  // through decode_ds rather than decode_mi
        std::int32_t identifier;
        const char* text;
    } cases[] = {
        {"MI(12,5:hello)", false, 12, "hello"},
        {"MI(7,3:a,b)", false, 7, "a,b"},
        {"MI(12,)", false, 12, ""},
        {"MI(12,0:)", false, 12, ""},
        {"MI(3,7:x:(y),z)", false, 3, "x:(y),z"},
        {"MI(1,3:   )", false, 1, "   "},
        {"MI(2147483647,1:a)", false, 2147483647, "a"},
        {"MI(12,,5:hello)", false, 12, "hello"},  // a run of commas is one separator
        {"MI(12,2:hello)", false, 12, "lo"},      // a short length takes the end of the line
        {"RD(4,2:ok)", true, 4, "ok"},
        {"DS(4,2:ok)", true, 4, "ok"},  // only a two-character line has its code compared
        {"XX(9,1:z)", false, 9, "z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::array<char, 64> buffer{};
        const identified_text r = c.ds ? decode_ds(c.line, buffer) : decode_mi(c.line, buffer);
        EXPECT_EQ(r.identifier, c.identifier);
        // The returned length, not a terminator, says where the text ends in the buffer.
        EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(r.length)), c.text);
        // All slots are free again, since the fixture's reset left none taken before the first
        // line.
        EXPECT_EQ(reader::nb_places_libres(), reader::nb_max_fichiers);
    }
}

// The two middle integers must be present and at least 1; the text field follows the same rules as
// above, so "5:a,b,c" keeps its commas and an empty field gives length 0.
TEST_F(DecodeTest, IdentifierTwoIntegersAndText) {
    const struct {
        const char* line;
        std::int32_t identifier, first, second;
        const char* text;
    } cases[] = {
        {"RD(4,1,2,3:abc)", 4, 1, 2, "abc"},
        {"RD(4,1,2,)", 4, 1, 2, ""},
        {"RD(3,1,2,0:)", 3, 1, 2, ""},
        {"RD(10,20,30,5:a,b,c)", 10, 20, 30, "a,b,c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::array<char, 64> buffer{};
        const identified_pair_text r = decode_rd(c.line, buffer);
        EXPECT_EQ(r.identifier, c.identifier);
        EXPECT_EQ(r.first, c.first);
        EXPECT_EQ(r.second, c.second);
        EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(r.length)), c.text);
    }
}

TEST_F(DecodeTest, MalformedLinesAreRefusedWithoutResult) {
    const struct {
        const char* line;
        int decoder;  // 0 decode_mi, 1 decode_ds, 2 decode_rd
    } cases[] = {
        {"XY", 0},
        {"MI", 1},
        {"", 0},
        {"M", 0},
        {"MI(", 0},
        {"MI(,5:hello)", 0},         // no identifier: the first word is the text field
        {"MI(x,5:hello)", 0},        // not decimal
        {"MI(-3,1:a)", 0},           // sign
        {"MI(0,1:a)", 0},            // below 1
        {"MI( 12,1:a)", 0},          // blank
        {"MI(99999999999,1:a)", 0},  // beyond 32 bits
        {"MI(12,5:hi)", 0},          // the length runs back over its own field
        {"MI(12,9:hello)", 0},       // longer than the line
        {"MI(12,5:", 0},             // nothing after the colon
        {"MI(12,x:abc)", 0},         // length not decimal
        {"MI(12,-1:a)", 0},          // negative length
        {"MI(12,:3:abc)", 0},        // no length before the colon
        {"MI(12,3abc)", 0},          // no colon
        {"MI(12,12)", 0},            // no colon either
        {"RD(4,2)", 1},              // no text field, and a two-field line is not decimal
        {"RD(4,1,2)", 2},            // missing field
        {"RD(4,0,2,1:a)", 2},        // first integer below 1
        {"RD(4,1,0,1:a)", 2},        // second integer below 1
        {"RD(4,1,,3:abc)", 2},       // missing integer
        {"RD(4,a,2,1:a)", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::array<char, 64> buffer;
        // A known filling makes a partial write visible: after a refusal all 64 characters must
        // still be '#'.
        buffer.fill('#');
        // Taken before the call, because a decoder that throws must also release the slot it had
        // opened.
        const auto free_before = reader::nb_places_libres();
        switch (c.decoder) {
            case 0:
                EXPECT_THROW((void)decode_mi(c.line, buffer), BAD_DOLV);
                break;
            case 1:
                EXPECT_THROW((void)decode_ds(c.line, buffer), BAD_DOLV);
                break;
            default:
                EXPECT_THROW((void)decode_rd(c.line, buffer), BAD_DOLV);
                break;
        }
        EXPECT_EQ(reader::nb_places_libres(), free_before);
        EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(64, '#'));
    }
}

// The limit is the size of the buffer passed in: 5 characters into 4 are refused before anything
// is copied, while exactly 4 fit, as no room is needed for a terminator.
TEST_F(DecodeTest, TextLongerThanTheBufferIsRefused) {
    std::array<char, 4> small;
    small.fill('#');
    EXPECT_THROW((void)decode_mi("MI(1,5:hello)", small), BAD_DOLV);
    EXPECT_EQ(std::string(small.data(), 4), "####");
    const identified_text r = decode_mi("MI(1,4:hell)", small);
    EXPECT_EQ(std::string(small.data(), static_cast<std::size_t>(r.length)), "hell");
    EXPECT_THROW((void)decode_mi(std::string(351, 'M'), small), BAD_DOLV);  // over a bounded string
}

TEST_F(DecodeTest, NoFreeReaderSlotIsARefusal) {
    std::int32_t taken[reader::nb_max_fichiers];
    // Opening the empty file once per slot fills the table, so the decoders find no place to open
    // their line.
    for (auto& t : taken) t = reader::ouvrir_fichier(file_links::empty_file_link, true);
    std::array<char, 16> buffer{};
    EXPECT_THROW((void)decode_mi("MI(1,1:a)", buffer), BAD_DOLV);
    EXPECT_THROW((void)decode_rd("RD(1,1,1,1:a)", buffer), BAD_DOLV);
    EXPECT_EQ(reader::nb_places_libres(), 0);
    // One freed slot is enough for a decoder, and the count taken after this must be the same once
    // it returns.
    reader::ferme_fichier(taken[2]);
    const auto free_before = reader::nb_places_libres();
    EXPECT_EQ(decode_mi("MI(1,1:a)", buffer).identifier, 1);
    EXPECT_EQ(reader::nb_places_libres(), free_before);
}

TEST_F(DecodeTest, TraceLines) {
    const auto r = capture_output::run_in_child([] {
        utilitaires_traces::enable_trace(
            utilitaires_traces::categorie_de_traces::U_DECODAGE_DOLV_DIALOGUE);
        std::array<char, 16> buffer{};
        (void)decode_mi("MI(12,5:hello)", buffer);
        (void)decode_rd("RD(4,1,2,)", buffer);
    });
    EXPECT_EQ(r.exception, "");
    // The text field is traced twice before its length is read. An empty text, as in "RD(4,1,2,)",
    // leaves the length blank and writes no "apres traitement" line.
    EXPECT_EQ(r.output,
              "--> DECODE_MI (\"MI(12,5:hello)\")\n"
              "  MI(12\n"
              "  5:hello)\n"
              "  5:hello)\n"
              "  La taille de la chaine : 5\n"
              "  apres traitement : hello\n"
              "<-- DECODE_MI\n"
              "--> DECODE_RD (\"RD(4,1,2,)\")\n"
              "  RD(4\n"
              "  1\n"
              "  2\n"
              "  )\n"
              "  La taille de la chaine : \n"
              "<-- DECODE_RD\n");
}

}  // namespace

}  // namespace decodage_dolv_dialogue_test
