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
// The usage report (produce_ascii_from_accounting) reads the file back and
// counts its runs by user, by tool, by day or by month.
//
// The unit has no state and no initialisation; only the report's refusals
// write trace lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "containers/enum_images.hpp"
#include "containers/glistes_ordonnees.hpp"
#include "containers/zt_error.hpp"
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

// Appends the record's line to the accounting file (created, mode 0600,
// when missing), at most once per record: a record written already is left
// alone, an unfilled one writes nothing and is marked written.  The file
// layer's failures pass on (NAME_ERROR, USE_ERROR for a name that is no
// regular file, DEVICE_ERROR) and leave the record not written, so that a
// later call appends it.  What stands at the name is looked at first: a
// symbolic link (which no append writes through), a directory, a named
// pipe, a device or a file larger than 256 MiB is refused with the line
// "PUT_NEW_ACCOUNTING_DATA : the file <path> <why>" under INTERNAL_ERROR,
// then predefined::USE_ERROR.
void put_new_accounting_data(accounting_data& record);

// put_new_accounting_data for the end of an answer, where a line that
// cannot be written must not end the user's answer badly: true when the
// line is written (or needs none); otherwise, after the refusal's own
// lines, "PUT_NEW_ACCOUNTING_DATA : the run of <tool> by <user> is not
// recorded in the accounting file; the answer goes on" under
// INTERNAL_ERROR, false, and the record left not written.  Never raises.
bool record_tool_run(accounting_data& record) noexcept;

// ---- the usage report ------------------------------------------------------------

// A report's arguments refused (traced under INTERNAL_ERROR first).
ZT_EXCEPTION(ACCOUNTING_MANAGEMENT, "ACCOUNTING_MANAGEMENT.ACCOUNTING_MANAGEMENT");

// One class of a report: the runs counted under one name (a user, a tool,
// a day "2010/03/07" or a month "2010/03").
struct accouting_class {
    zt_strings::vstring name{};
    std::int64_t counter = 0;

    friend bool operator==(const accouting_class&, const accouting_class&) = default;
};

// A report's classes, in ascending order of names by the bounded string's
// "<" (byte values, a name before its extensions, the empty name first).
struct glst_ac_names {
    static constexpr char stamp_not_found[] = "ACCOUNTING_MANAGEMENT.GLST_AC.STAMP_NOT_FOUND";
    static constexpr char fonction_non_implementee_error[] =
        "ACCOUNTING_MANAGEMENT.GLST_AC.FONCTION_NON_IMPLEMENTEE_ERROR";
    static constexpr char illegal_use_of_liste_error[] =
        "ACCOUNTING_MANAGEMENT.GLST_AC.ILLEGAL_USE_OF_LISTE_ERROR";
    struct internal_glistes {
        static constexpr char illegal_use_of_liste_error[] =
            "ACCOUNTING_MANAGEMENT.GLST_AC.INTERNAL_GLISTES.ILLEGAL_USE_OF_LISTE_ERROR";
        static constexpr char fonction_non_implementee_error[] =
            "ACCOUNTING_MANAGEMENT.GLST_AC.INTERNAL_GLISTES.FONCTION_NON_IMPLEMENTEE_ERROR";
        static constexpr char deja_dans_cache[] =
            "ACCOUNTING_MANAGEMENT.GLST_AC.INTERNAL_GLISTES.CACHE_INSTANCE.DEJA_DANS_CACHE";
    };
    static const zt_strings::vstring& estampille(const accouting_class& c) noexcept {
        return c.name;
    }
};
using glst_ac = glistes_ordonnees<accouting_class, zt_strings::vstring, glst_ac_names>;

// Writes the usage report of the accounting file to `report` (created
// anew, never through a symbolic link or into anything but a regular
// file).  Exactly one of by_user, by_tool, by_day and by_month must be
// true, and at most one of select_user and select_tool may be non-empty;
// otherwise the refusal is traced and ACCOUNTING_MANAGEMENT raised, the
// choices examined before the selections, and nothing is read or written.
//
// Each non-empty line of the accounting file is one run, counted when its
// user equals select_user and its tool equals select_tool (exactly; an
// empty selection takes every run).  The line is split at each single TAB
// into its four fields, so an empty field stays empty and the others keep
// their places; a line longer than the reader's 350 characters (two long
// names) is one run.  The fields are read in the order date, tool, user,
// status: the first that cannot be read (a date that does not parse, a name
// over 350 characters, a status that is no status image) leaves itself and
// the later ones at their defaults (date 0, empty names, UNKKNOWN_END), and
// the run still counts.
//
// The run's class: its user, its tool, or the first 10 (day) or 7 (month)
// characters of its date written in the numeric form ("2010/03/07/9/5/3").
// The report is a title line (message 347, 348 or 349, directly followed by
// message 350 with select_user, for users, days and months, or 351 with
// select_tool, for tools, when that selection is given), one line per class
// in the classes' order ("\t<name>\t <count>") and the total line
// (message 352, "\t <total>").
//
// The reader's failures on the accounting file (predefined::NAME_ERROR when
// it does not exist) pass on, and no report is written; what the appends
// refuse (a symbolic link, a directory, a named pipe, a device, a file
// larger than 256 MiB), a byte-order mark or a line ended by a carriage
// return is refused with the line "PRODUCE_ASCII_FROM_ACCOUNTING : the
// file <path> <why>" under INTERNAL_ERROR, then predefined::USE_ERROR; so do the
// catalogue's (not loaded) and the report file's (predefined::NAME_ERROR,
// USE_ERROR, DEVICE_ERROR).  The report is composed whole before its file
// is created, so a failure before the writing leaves no report.
void produce_ascii_from_accounting(const services_fichiers::file_link& report, bool by_user,
                                   bool by_tool, bool by_day, bool by_month,
                                   const zt_strings::vstring& select_user,
                                   const zt_strings::vstring& select_tool);

}  // namespace accounting_management
