// The starter of the services that do not speak the environment's protocol
// safely: the launch script runs this program in the session's model
// directory, with the platform parameters and the service's parameters on
// its command line and the launch-data file on its standard input.  That
// file holds three lines: the path of the tool to run, the name of the
// channel the environment reads, and "0" when the tool answers on its
// standard output ("-std_out") or "1" when it talks over named pipes
// ("-fifo_in_out").
//
// The program checks what it received and replaces itself by the tool,
// which gets the same arguments, this directory, "/dev/null" as its
// standard input and the standard output and error of this program.
//
// When the tool cannot be started, the session must not be left waiting
// for it: in standard-output mode this program writes END_TOOL(2) on its
// standard output (the result file) and creates the exec-finished lock in
// ZT_MNGR; in named-pipe mode it opens the two pipes in the order a tool
// does (the pipe back for writing, then the pipe towards it for reading)
// and sends one END_TOOL(2) frame.  It then ends with status 127.  Why the
// tool was not started goes to standard error ("stderr_file"), and, when
// the tool's channel is there, to the user too: a warning MO(2, ...) just
// before the END_TOOL(2), which the session hands on to the editor.
//
// A person who starts it by mistake (no -std_out or -fifo_in_out among the
// platform parameters, as with no arguments at all) is told what is wrong,
// naming the first word that is none of the environment's, then what it
// is for and who starts it, on standard error, status 2, before anything is
// read; "--help" (or "-h") as the first word says the same on standard
// output, status 0, and "-version" (or "--version") prints its version as
// the environment's programs do ("brevon 2.2.0" and the libraries' line);
// a word after it is refused as a mistake is (status 2).
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "context/current_zentoria_version.hpp"
#include "context/donnees_environnement.hpp"
#include "context/services_fichiers.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "system/interface_os.hpp"
#include "system/zt_encapsulation.hpp"

namespace {

namespace de = donnees_environnement;
namespace enc = zt_encapsulation;

// The launch-data file is three short lines; more than this is no such file.
constexpr std::size_t max_launch_data = 4096;
// How long the session may take to open its ends of the pipes.
constexpr std::int32_t pipe_open_bound_ms = 10'000;
constexpr int cannot_start_status = 127;

enum class mode : std::uint8_t { UNKNOWN, STD_OUT, PIPES };

struct command_line {
    mode m = mode::UNKNOWN;
    std::string towards_tool;  // the first pipe after "-fifo_in_out"
    std::string back;          // the second one
    // Before "-end_env_p": the first word that is none of the environment's
    // (empty: none), and whether "-fifo_in_out" came without its two pipes.
    std::string unknown;
    bool pipes_missing = false;
};

// How many words follow each of the environment's words before
// "-end_env_p"; -1 for a word that is none of them.
int words_after(std::string_view w) {
    if (w == de::framwrk_comm_tub || w == de::framwrk_comm_nms || w == de::std_out_parameter) return 0;
    if (w == de::u_name_parameter || w == de::language_parameter || w == de::designated_objects ||
        w == de::designated_text)
        return 1;
    if (w == de::tube_parameter || w == de::nms_parameter) return 2;
    return -1;
}

// The last complaint, for the user's warning.
std::string reason;

void complain(std::string_view text) {
    reason.assign(text);
    enc::ZT_encapsulation_stderr(std::string("brevon: ").append(text).append("\n"));
}

// The mode the platform parameters give: only the words before
// "-end_env_p" are the environment's, the rest belong to the service.
command_line read_command_line(int argc, char** argv) {
    command_line c;
    for (int i = 1; i < argc; ++i) {
        const std::string_view w = argv[i];
        if (w == de::end_env_par) break;
        if (w == de::std_out_parameter) {
            c.m = mode::STD_OUT;
        } else if (w == de::tube_parameter && i + 2 < argc) {
            c.m = mode::PIPES;
            c.towards_tool = argv[i + 1];
            c.back = argv[i + 2];
            i += 2;
        } else if (w == de::tube_parameter) {
            c.pipes_missing = true;
            break;
        } else if (const int after = words_after(w); after > 0) {
            i += after;
        } else if (after < 0 && c.unknown.empty()) {
            c.unknown = w;
        }
    }
    return c;
}

// Why a command line without a mode is refused, naming the word where one
// is wrong.
std::string misuse(int argc, const command_line& c) {
    if (argc < 2) return "no arguments";
    if (c.pipes_missing) return std::string(de::tube_parameter) + " needs two pipes, IN and OUT";
    if (!c.unknown.empty())
        return "\"" + c.unknown + "\" is not a word of the environment's: -std_out or -fifo_in_out IN OUT " +
               "must come before -end_env_p";
    return "neither -std_out nor -fifo_in_out IN OUT comes before -end_env_p";
}

// The standard input, which must be a regular file (never a pipe or a
// terminal, which could keep this program waiting), split into lines.
bool read_launch_data(std::vector<std::string>& lines) {
    if (enc::ZT_encapsulation_descriptor_kind(0) != enc::path_kind::REGULAR) {
        complain("the launch data (standard input) is not a regular file");
        return false;
    }
    std::string text;
    char chunk[1024];
    for (;;) {
        const std::int64_t r = enc::ZT_encapsulation_read_text(0, chunk, sizeof chunk);
        if (r < 0) {
            complain("the launch data cannot be read");
            return false;
        }
        if (r == 0) break;
        text.append(chunk, static_cast<std::size_t>(r));
        if (text.size() > max_launch_data) {
            complain("the launch data is too long");
            return false;
        }
    }
    if (text.find('\0') != std::string::npos) {
        complain("the launch data holds a NUL character");
        return false;
    }
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        lines.emplace_back(text, p, e - p);
        p = e + 1;
    }
    if (lines.size() < 3) {
        complain("the launch data holds fewer than three lines");
        return false;
    }
    return true;
}

// The checks of the launch data against the command line and of the tool.
bool may_start(const command_line& c, const std::vector<std::string>& lines) {
    const std::string& tool = lines[0];
    const std::string& kind = lines[2];
    if (kind != "0" && kind != "1") {
        complain("the third launch-data line is neither 0 nor 1: " + kind);
        return false;
    }
    if ((kind == "0") != (c.m == mode::STD_OUT) || (kind == "1") != (c.m == mode::PIPES)) {
        complain(std::string("the third launch-data line (") + kind + ") does not agree with " +
                 (c.m == mode::STD_OUT ? "-std_out"
                  : c.m == mode::PIPES ? "-fifo_in_out"
                                       : "a command line without -std_out or -fifo_in_out"));
        return false;
    }
    if (tool.empty() || tool[0] != '/') {
        complain("the tool's path is not absolute: " + tool);
        return false;
    }
    std::string why;
    if (interface_os::may_be_run(tool, why) == interface_os::runnable::YES) return true;
    complain("the tool " + tool + " cannot be started: " + why);
    return false;
}

std::string text_of(glst_dolv_instructions::dolv_instruction i) {
    std::string text = glst_dolv_instructions::dolv_instruction_to_string_str(i);
    glst_dolv_instructions::destroy_dolv_instruction(i);
    return text;
}

// The warning's text, so that "MO(2,<length>:" and ")" keep the command
// within the 350 characters of a message.
constexpr std::size_t warning_text_bound = 336;

// What the session receives: the warning naming why the tool was not
// started, then END_TOOL(2).
std::vector<std::string> end_messages() {
    std::vector<std::string> m;
    if (!reason.empty()) {
        std::string text = "brevon: " + reason;
        if (text.size() > warning_text_bound) text.resize(warning_text_bound);
        m.push_back(text_of(dolv_constructor::make_send_warning(text)));
    }
    m.push_back(text_of(dolv_constructor::make_zentoria_end_tool_exec(2)));
    return m;
}

// Standard-output mode: the warning and END_TOOL(2) as the result file's
// last lines, then the lock that tells the session the result file is
// complete.
void end_on_standard_output() {
    std::string line;
    for (const std::string& m : end_messages()) line.append(m).append("\n");
    if (enc::ZT_encapsulation_write_all(1, line.data(), line.size()) < 0)
        complain("END_TOOL cannot be written on the standard output");
    const std::string lock = std::string(services_fichiers::base_zt_info) + "/" +
                             std::string(zt_strings::view(de::i_am_finished_lock_name)) + ".lock";
    const int fd = enc::ZT_encapsulation_create_new(lock.c_str(), 0600);
    if (fd < 0) {
        complain("the lock " + lock + " cannot be created: " + std::strerror(-fd));
        return;
    }
    (void)enc::ZT_encapsulation_close_quiet(fd);
}

int open_pipe(const std::string& path, std::int32_t how) {
    if (enc::ZT_encapsulation_path_kind(path.c_str(), false) != enc::path_kind::FIFO) {
        complain("not a named pipe: " + path);
        return -1;
    }
    std::int32_t fd = -1;
    enc::ZT_encapsulation_open_within(path.c_str(), fd, how, pipe_open_bound_ms);
    if (fd == -2) complain("nobody opened the other end of " + path);
    return fd;
}

// Named-pipe mode: the pipe back opened for writing, then the pipe towards
// the tool for reading, as the tool would; one END_TOOL(2) frame.
void end_on_pipes(const command_line& c) {
    constexpr std::int32_t for_reading = 1;
    constexpr std::int32_t for_writing = 0;
    const int back = open_pipe(c.back, for_writing);
    if (back < 0) return;
    const int towards = open_pipe(c.towards_tool, for_reading);
    std::string frames;
    for (const std::string& text : end_messages()) {
        char length[4];
        enc::ZT_encapsulation_long_to_4char(static_cast<std::int32_t>(text.size()), length);
        frames.append(length, 4).append(text);
    }
    if (enc::ZT_encapsulation_write_all(back, frames.data(), frames.size()) < 0)
        complain("END_TOOL cannot be sent on " + c.back);
    (void)enc::ZT_encapsulation_close_quiet(back);
    if (towards >= 0) (void)enc::ZT_encapsulation_close_quiet(towards);
}

constexpr const char* about_text =
    "brevon starts the tools of the Zentoria environment that do not speak its protocol\n"
    "safely: the session's launch script runs it in the model's directory as\n"
    "  brevon PLATFORM-PARAMETERS (-std_out | -fifo_in_out IN OUT) ... -end_env_p TOOL-PARAMETERS\n"
    "with the launch data (the tool's path, the channel, 0 or 1) on its standard input,\n"
    "and replaces itself by the tool.  It is not started by hand: a user asks the tool's\n"
    "menu entry from an editor.\n"
    "  brevon -version | --version | -h | --help   print its version or this text and end\n";

[[noreturn]] void cannot_start(const command_line& c) {
    switch (c.m) {
        case mode::STD_OUT:
            end_on_standard_output();
            break;
        case mode::PIPES:
            end_on_pipes(c);
            break;
        case mode::UNKNOWN:
            break;
    }
    std::exit(cannot_start_status);
}

}  // namespace

int main(int argc, char** argv) {
    enc::ZT_encapsulation_ignore_sigpipe();
    // Only a first word of these asks: the environment's launch begins
    // with the platform parameters, and the words after them are the tool's.
    const std::string_view first = argc >= 2 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        enc::ZT_encapsulation_stdout(about_text);
        return 0;
    }
    if (first == "-version" || first == "--version") {
        // A request for the version takes no other word.
        if (argc > 2) {
            enc::ZT_encapsulation_stderr("brevon: " + std::string(first) + " takes no other word: \"" +
                                         argv[2] + "\"\n" + about_text);
            return 2;
        }
        current_zentoria_version::print_program_version("brevon");
        return 0;
    }
    const command_line c = read_command_line(argc, argv);
    if (c.m == mode::UNKNOWN) {
        enc::ZT_encapsulation_stderr("brevon: " + misuse(argc, c) + "\n" + about_text);
        return 2;
    }
    std::vector<std::string> lines;
    if (!read_launch_data(lines) || !may_start(c, lines)) cannot_start(c);
    std::vector<const char*> words;
    words.reserve(static_cast<std::size_t>(argc) + 1);
    words.push_back(lines[0].c_str());
    for (int i = 1; i < argc; ++i) words.push_back(argv[i]);
    words.push_back(nullptr);
    const int e = enc::ZT_encapsulation_exec_in_place(lines[0].c_str(), words.data());
    complain("the tool " + lines[0] + " cannot be executed: " + std::strerror(-e));
    cannot_start(c);
}
