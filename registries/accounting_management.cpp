#include "registries/accounting_management.hpp"

#include <string>

#include "system/presentation.hpp"

namespace accounting_management {

namespace {

// A name as one field: the characters that would end it or its line become
// blanks.
void append_field(std::string& line, const zt_strings::vstring& name) {
    for (const char c : zt_strings::view(name))
        line.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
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
    // An append slot opens the file for appending at the line's first write
    // and writes the whole line with one write when it ends.
    const int slot = presentation::open(
        services_fichiers::recup_nom(
            services_fichiers::categorie_de_fichiers::FRAMEWORK_GLOBAL_ADMIN, accounting_file),
        true, true);
    try {
        presentation::ecrire(slot, std::string_view(line).substr(0, line.size() - 1), true);
    } catch (...) {
        presentation::close(slot);
        throw;
    }
    presentation::close(slot);
    record.written = true;
}

}  // namespace accounting_management
