/*
 * Routes what goes to the user through two function pointers, one for wire text and one for
 * errors, both usable before anything is installed. A warning is first built as a command and
 * turned into wire text, then takes the same pointer as ready-made text.
 */
#include "protocol/parser_reports.hpp"

#include <string>

#include "protocol/dolv_constructor.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "system/zt_encapsulation.hpp"

namespace parser_reports {

namespace {

void write_as_sent(std::string_view wire_text) {
    std::string line = "sending to CLIENT\t";
    line.append(wire_text).push_back('\n');
    zt_encapsulation::ZT_encapsulation_stdout(line);
}

void write_error(std::string_view message) {
    std::string line(message);
    line.push_back('\n');
    zt_encapsulation::ZT_encapsulation_stdout(line);
}

warning_sender sender = write_as_sent;
error_shower shower = write_error;

}  // namespace

void set_warning_sender(warning_sender send) noexcept {
    sender = send ? send : write_as_sent;
}
void set_error_shower(error_shower show) noexcept {
    shower = show ? show : write_error;
}

void send_warning(std::string_view text) {
    glst_dolv_instructions::dolv_instruction warning = dolv_constructor::make_send_warning(text);
    std::string wire;
    // The conversion can throw and this function owns the command, so both paths destroy it. The
    // sender runs only afterwards, on a separate string, so a failure there leaks no command.
    try {
        wire = glst_dolv_instructions::dolv_instruction_to_string_str(warning);
    } catch (...) {
        glst_dolv_instructions::destroy_dolv_instruction(warning);
        throw;
    }
    glst_dolv_instructions::destroy_dolv_instruction(warning);
    sender(wire);
}

void send_to_client(std::string_view wire_text) {
    sender(wire_text);
}

void show_error(std::string_view message) {
    shower(message);
}

}  // namespace parser_reports
