#include "registries/accounting_management.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "containers/predefined.hpp"
#include "context/borrowed_reader_slot.hpp"
#include "context/donnees_environnement.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/presentation.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace accounting_management {

namespace {

// A name as one field: the characters that would end it or its line become
// blanks.
void append_field(std::string& line, const zt_strings::vstring& name) {
    for (const char c : zt_strings::view(name))
        line.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
}

// Writes the text and a line end to the slot's file, and closes it however
// the writing ends.
void write_and_close(int slot, std::string_view text) {
    try {
        presentation::ecrire(slot, text, true);
    } catch (...) {
        presentation::close(slot);
        throw;
    }
    presentation::close(slot);
}

void trace_error(std::string_view text) {
    utilitaires_traces::affiche_trace(utilitaires_traces::categorie_de_traces::INTERNAL_ERROR,
                                      text);
}

services_fichiers::file_link the_accounting_file() {
    return services_fichiers::recup_nom(
        services_fichiers::categorie_de_fichiers::FRAMEWORK_GLOBAL_ADMIN, accounting_file);
}

// What keeps the accounting file from being appended to and read back, in
// words that follow its path; the empty text when nothing does (no file
// at all included: the first append makes it).  The appends never write
// through a symbolic link, so the report refuses to read through one
// either: both say so, and an administrator sees why no run is recorded.
std::string accounting_file_fault(const services_fichiers::file_link& file) {
    namespace enc = zt_encapsulation;
    if (enc::ZT_encapsulation_path_kind(services_fichiers::get_path(file).c_str(), false) ==
        enc::path_kind::SYMBOLIC_LINK) {
        const std::string followed =
            interface_os::text_file_fault(file, donnees_environnement::max_accounting_file_bytes);
        return followed.empty() || followed == "does not exist"
                   ? "is a link, through which runs are never recorded: the accounting file is "
                     "a file of the administration directory itself"
                   : followed;
    }
    const std::string fault =
        interface_os::text_file_fault(file, donnees_environnement::max_accounting_file_bytes);
    return fault == "does not exist" ? std::string() : fault;
}

// ---- the usage report ------------------------------------------------------------

namespace reader = utilitaires_pour_fichiers_texte;
using msg = framework_err_msg::internal_msg_erreur;

[[noreturn]] void refuse(std::string_view text) {
    utilitaires_traces::affiche_trace(utilitaires_traces::categorie_de_traces::INTERNAL_ERROR,
                                      text);
    throw ACCOUNTING_MANAGEMENT();
}

enum class report_choice : std::uint8_t { BY_USER, BY_TOOL, BY_DAY, BY_MONTH };

report_choice checked_choice(bool by_user, bool by_tool, bool by_day, bool by_month,
                             const zt_strings::vstring& select_user,
                             const zt_strings::vstring& select_tool) {
    const int chosen = int{by_user} + int{by_tool} + int{by_day} + int{by_month};
    if (chosen == 0)
        refuse(
            "PRODUCE_ASCII_FROM_ACCOUNTING : one flag must be selected in BY_USER, BY_TOOL, "
            "BY_DAY and BY_MONTH.");
    if (chosen > 1)
        refuse(
            "PRODUCE_ASCII_FROM_ACCOUNTING : only one flag must be selected in BY_USER, "
            "BY_TOOL, BY_DAY and BY_MONTH.");
    if (select_user.length != 0 && select_tool.length != 0)
        refuse("PRODUCE_ASCII_FROM_ACCOUNTING : SELECT_TOOL and SELECT_USER are set together");
    if (by_user) return report_choice::BY_USER;
    if (by_tool) return report_choice::BY_TOOL;
    return by_day ? report_choice::BY_DAY : report_choice::BY_MONTH;
}

// The next line of the accounting file, whole: the reader cuts a line at
// 350 characters, a piece of exactly 350 characters being followed by the
// rest of its line (empty when the line ended there), so pieces are joined
// while they are full.
bool next_line(std::int32_t slot, std::string& line) {
    if (reader::fin_de_fichier(slot)) return false;
    constexpr auto full = static_cast<std::size_t>(zt_strings::vstring_size);
    line = reader::recuperer_ligne_str(slot, 1, false);
    for (std::size_t piece = line.size(); piece == full && !reader::fin_de_fichier(slot);) {
        const std::string rest = reader::recuperer_ligne_str(slot, 1, false);
        line += rest;
        piece = rest.size();
    }
    return true;
}

// The four fields of a line, cut at each single TAB: an empty field stays
// in its place.  Missing fields are empty; a TAB after the fourth field
// ends it.
std::array<std::string_view, 4> fields_of(std::string_view line) {
    std::array<std::string_view, 4> f{};
    for (std::string_view& field : f) {
        const std::size_t tab = line.find('\t');
        field = line.substr(0, tab);
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    return f;
}

// What the report reads of one line: the run's fields, its names left in
// the line (each at most a bounded string's length, as the record holds
// them), so that no copy is made of them.
struct run_fields {
    services_fichiers::date_fichier date{};
    std::string_view tool_name{};
    std::string_view user_name{};
    tool_status exec_status = tool_status::UNKKNOWN_END;
};

// A name as the record would hold it: over 350 characters it cannot be.
std::string_view bounded_name(std::string_view field) {
    if (field.size() > static_cast<std::size_t>(zt_strings::vstring_size))
        throw zt_strings::STRING_TOO_LONG();
    return field;
}

// The run of a line, its fields read in the order date, tool, user,
// status; the first that cannot be read leaves itself and the later ones
// at their defaults.
run_fields run_of(const std::array<std::string_view, 4>& f) {
    run_fields run;
    try {
        const services_fichiers::date_fichier date(services_fichiers::string_to_date(f[0]));
        run.date = date;
        const std::string_view tool(bounded_name(f[2]));
        run.tool_name = tool;
        const std::string_view user(bounded_name(f[1]));
        run.user_name = user;
        const tool_status status(to_tool_status(f[3]));
        run.exec_status = status;
    } catch (const predefined::CONSTRAINT_ERROR&) {
    } catch (const zt_strings::STRING_TOO_LONG&) {
    }
    return run;
}

// Counters by class name, looked up without building a key per run.
struct name_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};
using counters = std::unordered_map<std::string, std::int64_t, name_hash, std::equal_to<>>;

// The counters of a report, and the class counted last: the runs of a file
// come in date order, so a day or a month is most of the time the run
// before's, and its name is then neither built nor looked up again.
struct class_count {
    report_choice choice;
    counters count{};
    std::int64_t* last = nullptr;  // the map's values never move
    std::string_view last_name{};
    services_fichiers::date_fichier last_date{-1, -1, -1, -1, -1, -1};
};

void count_name(class_count& c, std::string_view name) {
    if (c.last != nullptr && name == c.last_name) {
        ++*c.last;
        return;
    }
    auto it = c.count.find(name);
    if (it == c.count.end()) it = c.count.emplace(std::string(name), 0).first;
    ++it->second;
    c.last = &it->second;
    c.last_name = it->first;
}

// Counts the run under its class name: its user, its tool, or the first 10
// (day) or 7 (month) characters of its date's numeric image.
void count_run(class_count& c, const run_fields& run) {
    switch (c.choice) {
        case report_choice::BY_USER:
            return count_name(c, run.user_name);
        case report_choice::BY_TOOL:
            return count_name(c, run.tool_name);
        case report_choice::BY_DAY:
        case report_choice::BY_MONTH:
            break;
    }
    const services_fichiers::date_fichier& d = run.date;
    const services_fichiers::date_fichier& l = c.last_date;
    // A year of four digits or more leaves nothing but the year, the month
    // and the day in the image's first 10 characters.
    if (d.year >= 1000 && d.year == l.year && d.month == l.month &&
        (c.choice == report_choice::BY_MONTH || d.day == l.day)) {
        ++*c.last;
        return;
    }
    const std::string image = services_fichiers::date_to_string(d, true);
    count_name(c, std::string_view(image).substr(0, c.choice == report_choice::BY_DAY ? 10 : 7));
    c.last_date = d;
}

// Counts the selected runs of the accounting file by class.
counters count_runs(report_choice choice, const zt_strings::vstring& select_user,
                    const zt_strings::vstring& select_tool) {
    const services_fichiers::file_link link = the_accounting_file();
    const auto refused = [&](std::string_view why) {
        trace_error(zt_strings::joined({"PRODUCE_ASCII_FROM_ACCOUNTING : the file ",
                                        services_fichiers::path_view(link), " ", why}));
        throw predefined::USE_ERROR();
    };
    if (const std::string fault = accounting_file_fault(link); !fault.empty()) refused(fault);
    const borrowed_reader_slot::slot file(link, false);
    const std::string_view user = zt_strings::view(select_user);
    const std::string_view tool = zt_strings::view(select_tool);
    class_count classes{choice};
    std::string line;
    std::int64_t number = 0;
    while (next_line(file.number(), line)) {
        ++number;
        if (number == 1 && line.starts_with(interface_os::byte_order_mark))
            refused(interface_os::byte_order_mark_fault);
        if (line.ends_with('\r')) refused(interface_os::carriage_return_fault(number));
        if (line.empty()) continue;
        const run_fields run = run_of(fields_of(line));
        if (!tool.empty() && tool != run.tool_name) continue;
        if (!user.empty() && user != run.user_name) continue;
        count_run(classes, run);
    }
    return std::move(classes.count);
}

// The classes in their list, in name order.  The names are sorted first
// (distinct names: the bytes' order is the bounded string's), so that each
// insertion lands at the list's end.
glst_ac::liste_o classes_of(const counters& count) {
    std::vector<const counters::value_type*> sorted;
    sorted.reserve(count.size());
    for (const auto& entry : count) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    glst_ac::liste_o classes;
    try {
        for (const auto* entry : sorted)
            classes = glst_ac::ajouter_ordonne(
                accouting_class{zt_strings::to_vstring(entry->first), entry->second}, classes);
    } catch (...) {
        glst_ac::erase_lst(classes);
        throw;
    }
    return classes;
}

std::string title_of(report_choice choice, const zt_strings::vstring& select_user,
                     const zt_strings::vstring& select_tool) {
    namespace fem = framework_err_msg;
    switch (choice) {
        case report_choice::BY_USER:
        case report_choice::BY_DAY:
        case report_choice::BY_MONTH: {
            std::string title =
                msg::get_message(choice == report_choice::BY_USER ? fem::zt_admin_stat_users
                                                                  : fem::zt_admin_stat_date);
            if (select_user.length != 0)
                title +=
                    msg::get_message(fem::zt_admin_stat_for_user, zt_strings::view(select_user));
            return title;
        }
        case report_choice::BY_TOOL:
            break;
    }
    std::string title = msg::get_message(fem::zt_admin_stat_services);
    if (select_tool.length != 0)
        title += msg::get_message(fem::zt_admin_stat_for_service, zt_strings::view(select_tool));
    return title;
}

// A count as the report writes it: one blank, then the number.
void append_count(std::string& text, std::int64_t n) {
    text.push_back(' ');
    text += std::to_string(n);
}

// The whole report, its last line end left to the writer.
std::string report_text(report_choice choice, const zt_strings::vstring& select_user,
                        const zt_strings::vstring& select_tool, const glst_ac::liste_o& classes) {
    std::string text = title_of(choice, select_user, select_tool);
    text.push_back('\n');
    std::int64_t total = 0;
    for (glst_ac::liste_o c = glst_ac::premier_element(classes); c.current != nullptr;
         c = glst_ac::suivant(c)) {
        const accouting_class& k = *glst_ac::ptr_contenu(c);
        text.push_back('\t');
        text += zt_strings::view(k.name);
        text.push_back('\t');
        append_count(text, k.counter);
        text.push_back('\n');
        total += k.counter;
    }
    text += msg::get_message(framework_err_msg::zt_admin_stat_total);
    text.push_back('\t');
    append_count(text, total);
    return text;
}

}  // namespace

accounting_data create_new_accounting_data() {
    accounting_data record;
    record.date = services_fichiers::create_date();
    return record;
}

void put_user_name(accounting_data& record, const zt_strings::vstring& name) {
    record.user_name = name;
}
void put_tool_name(accounting_data& record, const zt_strings::vstring& name) {
    record.tool_name = name;
}
void put_exec_status(accounting_data& record, tool_status status) {
    record.exec_status = status;
}
const zt_strings::vstring& get_user_name(const accounting_data& record) noexcept {
    return record.user_name;
}
const zt_strings::vstring& get_tool_name(const accounting_data& record) noexcept {
    return record.tool_name;
}
tool_status get_exec_status(const accounting_data& record) noexcept {
    return record.exec_status;
}

std::string accounting_line(const accounting_data& record) {
    std::string line = services_fichiers::date_to_string(record.date, false);
    line.push_back('\t');
    append_field(line, record.user_name);
    line.push_back('\t');
    append_field(line, record.tool_name);
    line.push_back('\t');
    line.append(image(record.exec_status)).push_back('\n');
    return line;
}

void put_new_accounting_data(accounting_data& record) {
    if (record.written) return;
    if (record == empty_accounting) {
        record.written = true;
        return;
    }
    const std::string line = accounting_line(record);
    const services_fichiers::file_link file = the_accounting_file();
    if (const std::string fault = accounting_file_fault(file); !fault.empty()) {
        trace_error(zt_strings::joined({"PUT_NEW_ACCOUNTING_DATA : the file ",
                                        services_fichiers::path_view(file), " ", fault}));
        throw predefined::USE_ERROR();
    }
    // An append slot opens the file for appending at the line's first write
    // and writes the whole line with one write when it ends.
    write_and_close(presentation::open(file, true, true),
                    std::string_view(line).substr(0, line.size() - 1));
    record.written = true;
}

bool record_tool_run(accounting_data& record) noexcept {
    try {
        put_new_accounting_data(record);
        return true;
    } catch (...) {
    }
    try {
        trace_error(zt_strings::joined(
            {"PUT_NEW_ACCOUNTING_DATA : the run of ", zt_strings::view(record.tool_name), " by ",
             zt_strings::view(record.user_name),
             " is not recorded in the accounting file; the answer goes on"}));
    } catch (...) {  // a trace that cannot be written changes nothing here
    }
    return false;
}

void produce_ascii_from_accounting(const services_fichiers::file_link& report, bool by_user,
                                   bool by_tool, bool by_day, bool by_month,
                                   const zt_strings::vstring& select_user,
                                   const zt_strings::vstring& select_tool) {
    const report_choice choice =
        checked_choice(by_user, by_tool, by_day, by_month, select_user, select_tool);
    glst_ac::liste_o classes = classes_of(count_runs(choice, select_user, select_tool));
    std::string text;
    try {
        text = report_text(choice, select_user, select_tool, classes);
    } catch (...) {
        glst_ac::erase_lst(classes);
        throw;
    }
    glst_ac::erase_lst(classes);
    write_and_close(presentation::create(report), text);
}

}  // namespace accounting_management
