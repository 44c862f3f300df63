/*
 * Loads numbered texts from a file into a caller's table, and builds the answer to a request from
 * one such text. Loading takes the file piece by piece, parses the number before the TAB and
 * stores what follows at that number's offset. Answering grows a plain string, checking the
 * bounded length before text is added. The table and the flag that says whether it is usable
 * belong to the caller and are passed in.
 */
#include "system/gest_message_generique.hpp"

#include "system/zt_encapsulation.hpp"

namespace gest_message_generique_detail {

namespace {

using zt_strings::vstring;

// A catalogue line is read in pieces of at most this many characters.
constexpr std::int32_t kPiece = 300;
// The TAB that ends a message number is among the first this many characters.
constexpr std::size_t kTabWithin = 10;

// The number written before the TAB: blanks, an optional sign, decimal
// digits, blanks.  At most 9 characters, so it cannot overflow.
bool read_number(std::string_view text, std::int32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Marks where the digits must begin, so that blank text or a lone sign is refused: " -12 "
    // gives -12, while "+" and "1 2" answer false and leave value untouched.
    const std::size_t digits = i;
    std::int32_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10 + (text[i] - '0');
    if (i == digits) return false;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i != text.size()) return false;
    value = negative ? -v : v;
    return true;
}

void handle_piece(std::string_view piece, vstring* table, std::int32_t first, std::int32_t last) {
    // Cutting the search to 10 characters puts the TAB at index 9 at the latest, which is what
    // keeps read_number's input to 9 characters.
    const std::size_t tab = piece.substr(0, kTabWithin).find(separator);
    if (tab == std::string_view::npos) return;
    const std::string_view digits = piece.substr(0, tab);
    std::int32_t number = 0;
    if (!read_number(digits, number) || number < first || number > last) {
        std::string warning = "INIT_GEST_MESSAGE_GENERIQUE : Warning, value <";
        warning.append(digits).append("> does not seems to be correct\n");
        zt_encapsulation::ZT_encapsulation_stderr(warning);
        return;
    }
    // The range test above keeps this offset inside the table: with first = -5, number -3 goes to
    // table[2].
    table[number - first] = zt_strings::to_vstring(piece.substr(tab + 1));
}

// Text being built, bounded like a vstring.
void append(std::string& text, std::string_view more) {
    if (text.size() + more.size() > static_cast<std::size_t>(zt_strings::vstring_size))
        throw zt_strings::VSTRING_TOO_LONG();
    text.append(more);
}

// Appends args[from..count) behind " - " and ", ".
void append_rest(std::string& text, const std::string_view* args, std::size_t from,
                 std::size_t count) {
    for (std::size_t i = from; i < count; ++i) {
        append(text, i == from ? " - " : ", ");
        append(text, args[i]);
    }
}

// The number's image: a blank, then its digits.
std::string image(std::int32_t number) {
    std::string image(" ");
    return image.append(types_predefinis::int_to_string(number));
}

}  // namespace

bool load_catalogue(const std::string& path, vstring* table, std::int32_t first,
                    std::int32_t last) {
    zt_strings::text_file file;
    file.descriptor = zt_encapsulation::ZT_encapsulation_open_read(path.c_str());
    if (file.descriptor < 0) return false;
    char piece[kPiece];
    bool ok = true;
    for (;;) {
        std::int32_t n = 0;
        try {
            // A line of 450 characters arrives as pieces of 300 and 150; the second is handled
            // like a line of its own, so it is dropped unless a TAB stands among its first 10
            // characters.
            n = zt_strings::read_line(file, piece, kPiece);
        } catch (const predefined::END_ERROR&) {
            break;
        } catch (const zt_error::error&) {
            ok = false;  // the file cannot be read to its end
            break;
        }
        // A failure while handling one piece skips that piece only.
        try {
            handle_piece(std::string_view(piece, static_cast<std::size_t>(n)), table, first, last);
        } catch (const zt_error::error&) {
        }
    }
    // Both ways out of the loop reach this close, and a failed close also turns the answer false.
    if (zt_encapsulation::ZT_encapsulation_close_quiet(file.descriptor) != 0) ok = false;
    return ok;
}

std::string fill(std::int32_t number, const vstring& text, bool table_ok,
                 const std::string_view* args, std::size_t count) {
    std::string result;
    if (!table_ok) {
        // The image brings its own blank, so number 7 reads "Message # 7".
        append(result, "Message #" + image(number));
        append_rest(result, args, 0, count);
        return result;
    }
    if (text.length == 0) {
        append(result, "message file probably outdated (id #" + image(number));
        append_rest(result, args, 0, count);
        append(result, ")");
        return result;
    }
    result.assign(text.characters, static_cast<std::size_t>(text.length));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t p = result.find(insert_pattern);
        if (p == std::string::npos) {
            // The text has no placeholder left, so this and the later arguments go to the end:
            // "Error $$" with a, b and c gives "Error a - b, c".
            append_rest(result, args, i, count);
            break;
        }
        const std::string_view arg = args[i];
        // The two placeholder characters leave as the argument enters: a text of 349 characters
        // accepts an argument of 3, making 350, but not one of 4.
        if (result.size() - insert_pattern.size() + arg.size() >
            static_cast<std::size_t>(zt_strings::vstring_size))
            throw zt_strings::VSTRING_TOO_LONG();
        result.replace(p, insert_pattern.size(), arg);
    }
    return result;
}

void write_already_initialized() {
    zt_encapsulation::ZT_encapsulation_stderr(
        "INIT_GEST_MESSAGE_GENERIQUE : unit already initialized\n");
}

void write_problem_while_reading(std::string_view file_name) {
    std::string line = "problem while reading ";
    line.append(file_name).append("\n");
    zt_encapsulation::ZT_encapsulation_stderr(line);
}

}  // namespace gest_message_generique_detail
