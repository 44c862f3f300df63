#include "system/interface_os.hpp"

#include "containers/predefined.hpp"
#include "system/zt_encapsulation.hpp"

namespace interface_os {

// ---- TCP sockets and message framing ---------------------------------------

// ---- named pipes ---------------------------------------------------------

// ---- processes, shell commands, files and directories, mail ----

}  // namespace interface_os

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "system/utilitaires_traces.hpp"

namespace interface_os {

namespace {
namespace proc {

namespace enc = zt_encapsulation;
using services_fichiers::file_link;
using services_fichiers::path_view;
using utilitaires_traces::categorie_de_traces;

void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_INTERFACE_OS, text, true);
}

void trace_error(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text, true);
}

// The decimal image of a trace: a blank before zero and positive values.
std::string number_image(std::int64_t n) {
    std::string digits = std::to_string(n);
    return n < 0 ? digits : " " + digits;
}

std::string joined(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (const std::string_view piece : pieces) size += piece.size();
    std::string text;
    text.reserve(size);
    for (const std::string_view piece : pieces) text.append(piece);
    return text;
}

// ---- settings and the command line ----

constexpr std::int64_t default_command_pause_ms = 1000;
constexpr std::int64_t default_mail_pause_ms = 5000;
constexpr std::string_view default_mail_program = "/bin/mail";

struct settings {
    std::int64_t command_pause_ms = default_command_pause_ms;
    std::int64_t mail_pause_ms = default_mail_pause_ms;
    std::string mail_program{default_mail_program};
};

settings& current_settings() {
    static settings s;
    return s;
}

struct command_line {
    std::vector<std::string> at_start;  // as the program was started
    std::vector<std::string> words;     // what arg_count and arg_value see
};

command_line& the_command_line() {
    static command_line c;
    return c;
}

// The C library hands the functions of .init_array the program's argc and
// argv before main runs, so every program that links this unit knows its
// command line without passing it on.
void capture_command_line(int argc, char** argv, char**) {
    command_line& c = the_command_line();
    for (int i = 0; argv != nullptr && i < argc && argv[i] != nullptr; ++i) c.at_start.emplace_back(argv[i]);
    c.words = c.at_start;
}

[[gnu::section(".init_array"), gnu::used]] void (*capture_command_line_at_start)(int, char**, char**) =
    &capture_command_line;

// ---- the command table ----

constexpr std::array<std::string_view, 9> os_cmd_images{
    "CMD_PWD", "CMD_MV", "CMD_CP", "CMD_RM", "CMD_GTAR", "CMD_WC", "CMD_COMPRESS", "CMD_UNCOMPRESS", "CMD_DU",
};

struct command_entry {
    std::string_view linux_program;
    std::string_view macosx_program;
    std::string_view other_program;
};

constexpr std::array<command_entry, 9> command_table{{
    {"/bin/pwd ", "/bin/pwd ", "/usr/bin/pwd "},
    {"/bin/mv ", "/bin/mv ", "/usr/bin/mv "},
    {"/bin/cp ", "/bin/cp ", "/usr/bin/cp "},
    {"/bin/rm ", "/bin/rm ", "/usr/bin/rm "},
    {"/bin/tar ", "/sw/bin/tar ", "/bin/tar "},
    {"/usr/bin/wc ", "/usr/bin/wc ", "/usr/bin/wc "},
    {"/usr/bin/gzip", "/sw/bin/gzip", "/usr/bin/compress"},
    {"/usr/bin/gunzip", "/sw/bin/gunzip", "/usr/bin/uncompress"},
    {"/usr/bin/du", "/usr/bin/du", "/usr/bin/du"},
}};

char upper_ascii(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (upper_ascii(a[k]) != upper_ascii(b[k])) return false;
    return true;
}

// The command's program as a path to execute: the table's entry without
// its trailing blanks.
std::string program_of(os_cmd c) {
    std::string path = get_os_command(c);
    while (!path.empty() && path.back() == ' ') path.pop_back();
    return path;
}

// ---- programs run without a shell ----

// Stands for the write end of the pipe whose first line run_program reads.
constexpr int into_pipe = -2;

struct child_io {
    int in = enc::ZT_encapsulation_dev_null;
    int out = 1;
    int err = 2;
};

struct run_result {
    bool started = false;      // the child could be created
    int status = -1;           // its exit status, -1 when unknown
    std::int64_t captured = 0; // bytes read from the pipe, -1 on a read failure
    std::string first_line;    // their first line, cut at max_line characters
};

// Runs program with the arguments (argv[0] is the program itself), reads
// to its end the stream of the child that io directs into_pipe (if any),
// waits for the child, and pauses pause_ms.
run_result run_program(const std::string& program, const std::vector<std::string>& arguments, child_io io,
                       std::size_t max_line, std::int64_t pause_ms) {
    std::vector<const char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(program.c_str());
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    run_result result;
    int ends[2] = {-1, -1};
    const bool capturing = io.out == into_pipe || io.err == into_pipe;
    if (capturing) {
        if (enc::ZT_encapsulation_pipe(ends) < 0) return result;
        if (io.out == into_pipe) io.out = ends[1];
        if (io.err == into_pipe) io.err = ends[1];
    }
    const int pid = enc::ZT_encapsulation_spawn(program.c_str(), argv.data(), io.in, io.out, io.err);
    if (capturing) (void)enc::ZT_encapsulation_close_quiet(ends[1]);
    if (pid < 0) {
        if (capturing) (void)enc::ZT_encapsulation_close_quiet(ends[0]);
        return result;
    }
    result.started = true;
    if (capturing) {
        result.captured = enc::ZT_encapsulation_read_first_line(ends[0], result.first_line, max_line);
        (void)enc::ZT_encapsulation_close_quiet(ends[0]);
    }
    result.status = enc::ZT_encapsulation_wait_child(pid);
    enc::ZT_encapsulation_sleep_ms(pause_ms);
    return result;
}

std::int64_t command_pause() { return current_settings().command_pause_ms; }

// The whole text as a natural 32-bit number: digits only, at least one.
std::int32_t natural_value(std::string_view word) {
    if (word.empty()) throw predefined::CONSTRAINT_ERROR();
    std::int64_t value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') throw predefined::CONSTRAINT_ERROR();
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) throw predefined::CONSTRAINT_ERROR();
    }
    return static_cast<std::int32_t>(value);
}

// The first line a counting program (du, wc) writes for the file.
std::string counter_line(os_cmd c, std::string_view option, const file_link& file, int err) {
    if (!existe(file)) throw predefined::NAME_ERROR();
    const run_result r = run_program(program_of(c), {std::string(option), "--", services_fichiers::get_path(file)},
                                     {enc::ZT_encapsulation_dev_null, into_pipe, err}, 1024, command_pause());
    if (!r.started) throw predefined::NAME_ERROR();
    if (r.captured <= 0) throw predefined::END_ERROR();
    return r.first_line;
}

void copy_or_move(os_cmd c, std::string_view name, const file_link& from, const file_link& to) {
    if (!existe(from)) {
        trace_error(joined({name, " : ", path_view(from), " not found"}));
        return;
    }
    const run_result r =
        run_program(program_of(c), {"--", services_fichiers::get_path(from), services_fichiers::get_path(to)},
                    {enc::ZT_encapsulation_dev_null, 1, into_pipe}, 512, command_pause());
    if (!r.started || r.captured < 0) {
        if (c == os_cmd::CMD_CP) {
            trace_error("COPY_BIN_FILE : Probleme durant l'execution de cp");
            trace_error(joined({"from = ", path_view(from)}));
            trace_error(joined({"to   = ", path_view(to)}));
        } else {
            trace_error("MOVE_BIN_FILE : Probleme durant l'execution de mv");
        }
        throw PANIQUE_OS();
    }
    if (!r.first_line.empty()) trace_error(joined({name, " : ", r.first_line}));
}

// Runs one step of a directory operation: false when the step fails,
// whether by an exception of the system or by the program's exit status.
template <typename Step>
bool step_succeeds(Step&& step) {
    try {
        return step();
    } catch (const zt_error::error&) {
        return false;
    }
}

// Traces the entry of a mail and runs the mail program on the body that
// the descriptor reads (none when it is negative), then the mail pause.
void mail_body(const std::string& recipient, const std::string& subject, int body) {
    trace(joined({"--> SEND_FILE (", recipient, ", ", subject, "...)"}));
    const settings& s = current_settings();
    if (body >= 0)
        (void)run_program(s.mail_program, {"-s", subject, "--", recipient},
                          {body, enc::ZT_encapsulation_dev_null, 2}, 0, 0);
    enc::ZT_encapsulation_sleep_ms(s.mail_pause_ms);
}

}  // namespace proc
}  // namespace

// ---- the command table ----

std::string_view image(os_cmd c) noexcept { return proc::os_cmd_images[static_cast<std::size_t>(c)]; }

os_cmd to_os_cmd(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    for (std::size_t i = 0; i < proc::os_cmd_images.size(); ++i)
        if (proc::same_ignoring_case(text, proc::os_cmd_images[i])) return static_cast<os_cmd>(i);
    throw predefined::CONSTRAINT_ERROR();
}

std::string get_os_name() {
    char buffer[100] = {};
    zt_encapsulation::ZT_encapsulation_get_system_name(buffer);
    return std::string(buffer, ::strnlen(buffer, sizeof buffer));
}

std::string get_os_command(os_cmd c, std::string_view os_name) {
    const proc::command_entry& entry = proc::command_table[static_cast<std::size_t>(c)];
    if (os_name == "Linux") return std::string(entry.linux_program);
    if (os_name == "MacOSX") return std::string(entry.macosx_program);
    return std::string(entry.other_program);
}

std::string get_os_command(os_cmd c) { return get_os_command(c, get_os_name()); }

// ---- shell commands ----

std::string shell_quote(std::string_view text) {
    std::string word;
    word.reserve(text.size() + 2);
    word.push_back('\'');
    for (const char c : text) {
        if (c == '\'')
            word.append("'\\''");
        else
            word.push_back(c);
    }
    word.push_back('\'');
    return word;
}

void executer_programme(const services_fichiers::file_link& program, const std::string& a1,
                        const std::string& a2, const std::string& a3, const std::string& a4,
                        bool background) {
    const std::string_view path = services_fichiers::path_view(program);
    proc::trace(proc::joined({"--> EXECUTER_PROGRAMME (", path, ", ", a1, ", ", a2, ", ", a3, ", ", a4, ", ",
                              background ? "TRUE" : "FALSE", ")"}));
    const std::string line = proc::joined({path, " ", a1, " ", a2, " ", a3, " ", a4, background ? "&" : " "});
    proc::trace(proc::joined({"chaine construite=\"", line, "\""}));
    (void)zt_encapsulation::ZT_encapsulation_system(line.c_str());
    proc::trace("<-- EXECUTER_PROGRAMME");
}

void executer_programme(const services_fichiers::file_link& program, bool background) {
    executer_programme(program, {}, {}, {}, {}, background);
}

void executer_programme(const services_fichiers::file_link& program, const std::string& a1, bool background) {
    executer_programme(program, a1, {}, {}, {}, background);
}

void executer_programme(const services_fichiers::file_link& program, const std::string& a1,
                        const std::string& a2, bool background) {
    executer_programme(program, a1, a2, {}, {}, background);
}

void executer_programme(const services_fichiers::file_link& program, const std::string& a1,
                        const std::string& a2, const std::string& a3, bool background) {
    executer_programme(program, a1, a2, a3, {}, background);
}

// ---- processes ----

std::int32_t fork() { return zt_encapsulation::ZT_encapsulation_fork(); }

void kill_zombies() { zt_encapsulation::ZT_encapsulation_killzombies(); }

std::int32_t get_pid() { return zt_encapsulation::ZT_encapsulation_getpid(); }

std::string sget_pid() { return std::to_string(get_pid()); }

std::int32_t get_id_user() { return zt_encapsulation::ZT_encapsulation_geteuid(); }

std::string get_name_user() { return std::to_string(get_id_user()); }

std::int32_t arg_count() { return static_cast<std::int32_t>(proc::the_command_line().words.size()); }

std::string arg_value(std::int32_t n) {
    proc::trace(proc::joined({"--> <-- ARG_VALUE (", proc::number_image(n), ")"}));
    const std::vector<std::string>& words = proc::the_command_line().words;
    if (n < 0 || static_cast<std::size_t>(n) >= words.size()) return {};
    return words[static_cast<std::size_t>(n)];
}

void set_arguments(std::vector<std::string> words) { proc::the_command_line().words = std::move(words); }

std::string get_current_directory_path() {
    std::string path;
    if (zt_encapsulation::ZT_encapsulation_getcwd(path) != 0) {
        proc::trace_error("GET_CURRENT_DIRECTORY_PATH : Probleme durant l'execution de pwd");
        throw PANIQUE_OS();
    }
    return path;
}

// ---- files and directories ----

bool existe(const services_fichiers::file_link& file) {
    return zt_encapsulation::ZT_encapsulation_stat_error(services_fichiers::get_path(file).c_str()) != ENOENT;
}

void delete_file(const services_fichiers::file_link& file) {
    proc::trace(proc::joined({"--> DELETE_FILE (", services_fichiers::path_view(file), ")"}));
    const std::string path = services_fichiers::get_path(file);
    const int refused = zt_encapsulation::ZT_encapsulation_probe_write(path.c_str());
    if (refused == ENOENT) throw predefined::NAME_ERROR();
    // ENXIO: a named pipe that nobody reads; it may be written, only not now.
    if (refused != 0 && refused != ENXIO) throw predefined::USE_ERROR();
    if (zt_encapsulation::ZT_encapsulation_unlink_quiet(path.c_str()) != 0) throw predefined::USE_ERROR();
    proc::trace("<-- DELETE_FILE");
}

void mkdir(const services_fichiers::file_link& directory, std::int32_t mode) {
    proc::trace(proc::joined({"--> MKDIR (", services_fichiers::path_view(directory), ")"}));
    const std::int32_t answer =
        zt_encapsulation::ZT_encapsulation_mkdir(services_fichiers::get_path(directory).c_str(), mode);
    if (answer != 0) {
        proc::trace_error(proc::joined({"MKDIR : mkdir returns", proc::number_image(answer)}));
        throw PANIQUE_OS();
    }
    proc::trace("<-- MKDIR");
}

void copy_bin_file(const services_fichiers::file_link& from, const services_fichiers::file_link& to) {
    proc::copy_or_move(os_cmd::CMD_CP, "COPY_BIN_FILE", from, to);
}

void move_bin_file(const services_fichiers::file_link& from, const services_fichiers::file_link& to) {
    proc::copy_or_move(os_cmd::CMD_MV, "MOVE_BIN_FILE", from, to);
}

void copy_directory(const services_fichiers::file_link& from, const services_fichiers::file_link& to) {
    const bool done = proc::step_succeeds([&] {
        proc::trace(proc::joined({"COPY_DIRECTORY --> FROM = ", services_fichiers::path_view(from)}));
        proc::trace(proc::joined({"                   TO   = ", services_fichiers::path_view(to)}));
        if (!existe(from) || !existe(to)) return false;
        std::string source = services_fichiers::get_path(from);
        if (!source.empty() && source.back() == '/') source.pop_back();
        const proc::run_result r = proc::run_program(proc::program_of(os_cmd::CMD_CP),
                                                     {"-r", "--", source, services_fichiers::get_path(to)}, {}, 0,
                                                     proc::command_pause());
        if (!r.started || r.status != 0) return false;
        proc::trace("COPY_DIRECTORY");
        return true;
    });
    if (!done) {
        proc::trace_error("COPY_DIRECTORY : Probleme durant l'execution de cp -r");
        throw PANIQUE_OS();
    }
}

void delete_directory(const services_fichiers::file_link& directory) {
    const bool done = proc::step_succeeds([&] {
        proc::trace(proc::joined({"--> DELETE_DIRECTORY (", services_fichiers::path_view(directory), ")"}));
        if (!existe(directory)) return false;
        const proc::run_result r = proc::run_program(proc::program_of(os_cmd::CMD_RM),
                                                     {"-rf", "--", services_fichiers::get_path(directory)}, {}, 0,
                                                     proc::command_pause());
        return r.started && r.status == 0;
    });
    if (!done) {
        proc::trace_error("DELETE_DIRECTORY : Probleme durant l'execution de rm");
        throw PANIQUE_OS();
    }
    proc::trace("<-- DELETE_DIRECTORY");
}

std::string du_size_text(std::string_view line) {
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    return std::string(line.substr(0, digits));
}

std::int32_t wc_line_count(std::string_view line) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    return proc::natural_value(line.substr(0, line.find(' ')));
}

std::string get_file_size(const services_fichiers::file_link& file) {
    return du_size_text(
        proc::counter_line(os_cmd::CMD_DU, "-s", file, zt_encapsulation::ZT_encapsulation_dev_null));
}

std::int32_t get_file_size_integer(const services_fichiers::file_link& file) {
    return proc::natural_value(get_file_size(file));
}

std::int32_t get_file_size_in_lines(const services_fichiers::file_link& file) {
    return wc_line_count(proc::counter_line(os_cmd::CMD_WC, "-l", file, 2));
}

std::string get_compressed_extension() { return get_os_name() == "Linux" ? ".gz" : ".Z"; }

// ---- mail ----

void set_mail_program(std::string path) { proc::current_settings().mail_program = std::move(path); }

std::string get_mail_program() { return proc::current_settings().mail_program; }

void send_file(const std::string& recipient, const std::string& subject,
               const services_fichiers::file_link& file, bool delete_afterwards) {
    // A file that cannot be opened is not mailed, as when the shell fails
    // to redirect the mail program's input from it.
    const int body = zt_encapsulation::ZT_encapsulation_open_read(services_fichiers::get_path(file).c_str());
    proc::mail_body(recipient, subject, body);
    if (body >= 0) (void)zt_encapsulation::ZT_encapsulation_close_quiet(body);
    if (delete_afterwards) delete_file(file);
    proc::trace("<-- SEND_FILE");
}

void send_mail(const std::string& recipient, const std::string& subject,
               const std::array<std::string, 20>& lines) {
    proc::trace(proc::joined({"--> SEND_MAIL (", recipient, ", ", subject, "...)"}));
    std::string text = lines[0] + '\n';
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (!lines[i].empty()) text.append(lines[i]).push_back('\n');
    const int body = zt_encapsulation::ZT_encapsulation_anonymous_file();
    if (body < 0) throw predefined::USE_ERROR();
    if (zt_encapsulation::ZT_encapsulation_write_all(body, text.data(), text.size()) < 0 ||
        zt_encapsulation::ZT_encapsulation_rewind(body) != 0) {
        (void)zt_encapsulation::ZT_encapsulation_close_quiet(body);
        throw predefined::USE_ERROR();
    }
    proc::mail_body(recipient, subject, body);
    (void)zt_encapsulation::ZT_encapsulation_close_quiet(body);
    proc::trace("<-- SEND_FILE");
    proc::trace("<-- SEND_MAIL");
}

void set_pauses_for_tests(std::int64_t command_ms, std::int64_t mail_ms) {
    proc::current_settings().command_pause_ms = command_ms;
    proc::current_settings().mail_pause_ms = mail_ms;
}

void reset_processes_for_tests() {
    proc::current_settings() = proc::settings{};
    proc::command_line& c = proc::the_command_line();
    c.words = c.at_start;
}


}  // namespace interface_os
