// The accounting of tool runs: one record per question answered by running
// a tool, appended as one line to "ZT_accounting" of the global
// administration directory, which is only ever appended to.
//
// A line holds four fields separated by one TAB each, then a line end:
//   the date as services_fichiers::date_to_string writes it with the
//   numeric flag False ("2010-MAR-07-9-5-3"), the user's name, the tool's
//   name (the question's), the end status's image.
// A TAB, CR or LF in a name is written as a blank, so that a name can
// neither add a field nor cut the line.  Each line is written with one
// write on a descriptor opened for appending (never reading the file), so
// lines appended by several sessions at once never mix.
//
// The unit has no state, no initialisation and no trace.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "containers/enum_images.hpp"
#include "containers/zt_strings.hpp"
#include "context/services_fichiers.hpp"

namespace accounting_management {

// How a run ended; UNKKNOWN_END: no end was recorded.
enum class tool_status : std::uint8_t { UNKKNOWN_END, END_OK, END_PB };

inline constexpr std::array<std::string_view, 3> tool_status_images{"UNKKNOWN_END", "END_OK",
                                                                    "END_PB"};
[[nodiscard]] constexpr std::string_view image(tool_status s) noexcept {
    return enum_images::image(tool_status_images, s);
}
// Blanks around and letter case ignored; any other text raises
// predefined::CONSTRAINT_ERROR.
[[nodiscard]] inline tool_status to_tool_status(std::string_view text) {
    return enum_images::read<tool_status>(tool_status_images, text);
}

// The accounting file's name in the global administration directory.
inline constexpr std::string_view accounting_file = "ZT_accounting";

// One run.
struct accounting_data {
    services_fichiers::date_fichier date{};  // when the record was made
    zt_strings::vstring tool_name{};
    zt_strings::vstring user_name{};
    tool_status exec_status = tool_status::UNKKNOWN_END;
    bool written = false;  // appended (or found unfilled) already

    friend bool operator==(const accounting_data&, const accounting_data&) = default;
};

// A record in its default state: equal to it, a record is unfilled.
inline const accounting_data empty_accounting{};

// A record dated now (the local clock), names empty, UNKKNOWN_END, not
// written.
[[nodiscard]] accounting_data create_new_accounting_data();

void put_user_name(accounting_data& record, const zt_strings::vstring& name);
void put_tool_name(accounting_data& record, const zt_strings::vstring& name);
void put_exec_status(accounting_data& record, tool_status status);
[[nodiscard]] const zt_strings::vstring& get_user_name(const accounting_data& record) noexcept;
[[nodiscard]] const zt_strings::vstring& get_tool_name(const accounting_data& record) noexcept;
[[nodiscard]] tool_status get_exec_status(const accounting_data& record) noexcept;

// The record's line, its line end included.
[[nodiscard]] std::string accounting_line(const accounting_data& record);

// Appends the record's line to the accounting file (created, mode 0644,
// when missing), at most once per record: a record written already is left
// alone, an unfilled one writes nothing and is marked written.  The file
// layer's failures pass on (NAME_ERROR, USE_ERROR for a name that is no
// regular file, DEVICE_ERROR) and leave the record not written, so that a
// later call appends it.
void put_new_accounting_data(accounting_data& record);

}  // namespace accounting_management
