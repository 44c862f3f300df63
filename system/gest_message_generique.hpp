// The numbered message catalogue, a generic over its range of numbers.
//
// The texts come from a catalogue file read once by
// init_gest_message_generique: one message per line, its number (decimal,
// blanks allowed around it) then a TAB among the first 10 characters, then
// the text up to the line end, kept exactly.  Lines are read in pieces of at
// most 300 characters; a piece without a TAB among its first 10 characters
// changes nothing; a later line for a number replaces the earlier text.
//
// A request answers message N with each "$$" replaced by the next argument,
// searching the whole text from its start each time (so a "$$" brought in by
// an argument is filled by the next one); arguments left over are appended,
// the first behind " - ", the others behind ", ".  The text is a bounded
// string throughout: a result over 350 characters raises
// zt_strings::VSTRING_TOO_LONG, a plain-string argument over 350 characters
// zt_strings::STRING_TOO_LONG, and a number outside the instance's range
// predefined::CONSTRAINT_ERROR before anything else.
//
// When the file could not be read the unit is initialised all the same and
// every request answers "Message #" and the number's image, arguments
// appended; a message whose text is empty answers "message file probably
// outdated (id #" and the image, the arguments appended, then ")".
//
// An instance is gest_message_generique<Tag>; Tag carries
//   static constexpr std::int32_t first, last;   // the range of numbers
//   static constexpr char gest_message_generique_not_initialized[] = "UNIT.INSTANCE.GEST_MESSAGE_GENERIQUE_NOT_INITIALIZED";
//   static void panic_when_pb_at_init();         // called when the file cannot be read
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "containers/glst_chaine_variables.hpp"
#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"

namespace gest_message_generique_detail {

// The placeholder that the arguments of a request fill, and its length.
inline constexpr std::string_view insert_pattern = "$$";
inline constexpr std::int32_t length_insert_pattern = 2;
static_assert(insert_pattern.size() == length_insert_pattern);
// The character that ends a message number in the catalogue file.
inline constexpr char separator = '\t';

template <class Tag>
struct GEST_MESSAGE_GENERIQUE_NOT_INITIALIZED : ::zt_error::error {
    GEST_MESSAGE_GENERIQUE_NOT_INITIALIZED() noexcept
        : ::zt_error::error(Tag::gest_message_generique_not_initialized) {}
};

// Reads the catalogue file into table[number - first] and writes on
// standard error the warning of every piece whose number is not a number of
// first..last.
// Answers false when the file could not be opened or read to its end (the
// pieces read before the failure stay stored).
[[nodiscard]] bool load_catalogue(const std::string& path, zt_strings::vstring* table,
                                  std::int32_t first, std::int32_t last);

// The answer to a request for `number`, whose text is `text`, with these
// arguments in order; table_ok false: the table is not in force.
[[nodiscard]] std::string fill(std::int32_t number, const zt_strings::vstring& text,
                               bool table_ok, const std::string_view* args, std::size_t count);

// The line that refuses a second initialisation, on standard error.
void write_already_initialized();
// The line that reports a catalogue file that could not be read, on standard
// error.
void write_problem_while_reading(std::string_view file_name);

}  // namespace gest_message_generique_detail

template <class Tag>
struct gest_message_generique {
    static constexpr std::int32_t first = Tag::first;
    static constexpr std::int32_t last = Tag::last;
    static_assert(first <= last);

    using GEST_MESSAGE_GENERIQUE_NOT_INITIALIZED =
        gest_message_generique_detail::GEST_MESSAGE_GENERIQUE_NOT_INITIALIZED<Tag>;
    using chv = glst_chaine_variables::internal_glst_chv;

    static constexpr std::string_view insert_pattern = gest_message_generique_detail::insert_pattern;
    static constexpr std::int32_t length_insert_pattern = gest_message_generique_detail::length_insert_pattern;
    static constexpr char separator = gest_message_generique_detail::separator;
    using tab_msg = std::array<zt_strings::vstring, static_cast<std::size_t>(last - first + 1)>;

    // Loads the catalogue; a second call in either initialised state writes
    // "INIT_GEST_MESSAGE_GENERIQUE : unit already initialized" and raises
    // types_predefinis::PANIQUE_A_BORD, changing nothing.  A file that
    // cannot be read is reported on standard error and through
    // Tag::panic_when_pb_at_init, and raises nothing.
    static void init_gest_message_generique(std::string_view file_name) {
        if (operationnel_) {
            gest_message_generique_detail::write_already_initialized();
            throw types_predefinis::PANIQUE_A_BORD();
        }
        const bool ok = gest_message_generique_detail::load_catalogue(
            std::string(file_name), tableau_de_messages_.data(), first, last);
        operationnel_ = true;
        msg_table_ok_ = ok;
        if (!ok) {
            gest_message_generique_detail::write_problem_while_reading(file_name);
            // The program goes on without its texts even when the report
            // itself cannot be traced.
            try {
                Tag::panic_when_pb_at_init();
            } catch (const ::zt_error::error&) {
            }
        }
    }

    // Not initialised again; the texts stay, so that a later load
    // overwrites only the numbers its file gives.
    static void term_gest_message_generique() {
        if (!operationnel_) throw GEST_MESSAGE_GENERIQUE_NOT_INITIALIZED();
        operationnel_ = false;
        msg_table_ok_ = false;
    }

    [[nodiscard]] static std::string get_message(std::int32_t number) {
        return answer(number, nullptr, 0);
    }
    [[nodiscard]] static std::string get_message(std::int32_t number, std::string_view a) {
        return with_plain_arguments(number, {a});
    }
    [[nodiscard]] static std::string get_message(std::int32_t number, std::string_view a,
                                                 std::string_view b) {
        return with_plain_arguments(number, {a, b});
    }
    [[nodiscard]] static std::string get_message(std::int32_t number, std::string_view a,
                                                 std::string_view b, std::string_view c) {
        return with_plain_arguments(number, {a, b, c});
    }
    // The base request: the list's elements in order, from its first.
    [[nodiscard]] static std::string get_message(std::int32_t number, const chv::liste& args) {
        check_number(number);
        std::vector<std::string_view> texts;
        texts.reserve(static_cast<std::size_t>(chv::taille_liste(args)));
        for (chv::liste l = chv::premier_element(args); !chv::el_courant_est_vide(l);
             l = chv::suivant(l)) {
            const zt_strings::vstring& text = *chv::ptr_contenu(l);
            texts.emplace_back(zt_strings::view(text));
        }
        return answer(number, texts.data(), texts.size());
    }

    [[nodiscard]] static bool is_operationnel() noexcept { return operationnel_; }

    // Test only: the state at program start (empty texts, not initialised).
    static void reset_for_tests() noexcept {
        tableau_de_messages_.fill(zt_strings::empty_vstring);
        operationnel_ = false;
        msg_table_ok_ = false;
    }

private:
    static void check_number(std::int32_t number) {
        if (number < first || number > last) throw predefined::CONSTRAINT_ERROR();
    }

    // Plain-string arguments are checked against the bounded length, in
    // order, once the number is known to be in range.
    static std::string with_plain_arguments(std::int32_t number,
                                            std::initializer_list<std::string_view> args) {
        check_number(number);
        for (const std::string_view a : args)
            if (a.size() > static_cast<std::size_t>(zt_strings::vstring_size))
                throw zt_strings::STRING_TOO_LONG();
        return answer(number, args.begin(), args.size());
    }

    static std::string answer(std::int32_t number, const std::string_view* args,
                              std::size_t count) {
        check_number(number);
        if (!operationnel_) throw GEST_MESSAGE_GENERIQUE_NOT_INITIALIZED();
        return gest_message_generique_detail::fill(
            number, tableau_de_messages_[static_cast<std::size_t>(number - first)], msg_table_ok_,
            args, count);
    }

    static inline tab_msg tableau_de_messages_{};
    static inline bool operationnel_ = false;
    static inline bool msg_table_ok_ = false;
};
