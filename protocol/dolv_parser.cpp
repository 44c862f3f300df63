#include "protocol/dolv_parser.hpp"

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "protocol/dolv_lexical_io.hpp"
#include "protocol/dolv_parser_tokens.hpp"
#include "protocol/dolv_redaction.hpp"
#include "protocol/parser_reports.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace dolv_parser {

namespace {

using utilitaires_traces::affiche_trace;
using utilitaires_traces::categorie_de_traces;
using chv = glst_chaine_variables::internal_glst_chv;

constexpr categorie_de_traces error_category = categorie_de_traces::INTERNAL_ERROR;
// The longest input line the located report shows, and how much of a
// longer one the editor's warning holds.
constexpr std::size_t report_line_room = 350;
constexpr std::size_t warning_line_whole = 130;
constexpr std::size_t warning_line_cut = 127;

std::string image(std::int32_t n) {
    std::string out = n >= 0 ? " " : "";
    out.append(types_predefinis::int_to_string(n));
    return out;
}

// The lines the list form is parsing, while it parses them.
std::span<const std::string_view> received_lines;

struct parsing_lines {
    std::span<const std::string_view> before = received_lines;
    explicit parsing_lines(std::span<const std::string_view> lines) noexcept {
        received_lines = lines;
    }
    ~parsing_lines() { received_lines = before; }
    parsing_lines(const parsing_lines&) = delete;
    parsing_lines& operator=(const parsing_lines&) = delete;
};

// The token's line as the report shows it, passwords masked.  The scanner
// keeps the line before it for a password that began there; one that runs
// over more lines is found in the list form's own lines.
std::string shown_line(std::string_view raw) {
    if (!received_lines.empty()) {
        const auto l = dolv_redaction::line_of(received_lines, dolv_lexical_io::token_line_number());
        if (l && l->received == raw) return l->masked;
    }
    return dolv_redaction::mask_open_connection(dolv_lexical_io::line_before_token_line(), raw);
}

// The located report of the current token.
void located_report() {
    const std::int32_t line = dolv_lexical_io::yy_line_number();
    const std::int32_t column = dolv_lexical_io::yy_begin_column();
    affiche_trace(error_category,
                  "Syntax Error (line" + image(line) + ", column" + image(column) + ")");
    try {
        const std::string_view raw = dolv_lexical_io::token_line();
        if (raw.size() > report_line_room) throw predefined::CONSTRAINT_ERROR();
        const std::string shown = shown_line(raw);
        // The trace facility ends the line itself.
        std::string_view traced = shown;
        if (!traced.empty() && traced.back() == '\n') traced.remove_suffix(1);
        utilitaires_traces::affiche_trace_texte(error_category, traced);
        std::string warning = "Internal problem with the DOLV command ";
        if (shown.size() <= warning_line_whole) {
            warning.append(shown);
        } else {
            warning.append(shown, 0, warning_line_cut).append("...");
        }
        warning.append(" (diagnostic follow)");
        parser_reports::send_warning(warning);
        // The "?" under the token's first column, in one line.
        affiche_trace(
            error_category,
            std::string(column > 1 ? static_cast<std::size_t>(column - 1) : 0, ' ') + "?");
    } catch (const std::exception&) {
        affiche_trace(error_category, "cannot print the line");
    }
}

// The received lines, passwords masked, after the head line.
void trace_received(std::span<const std::string_view> lines) {
    affiche_trace(error_category, "Sequence d'instructions recues :");
    for (const std::string& l : dolv_redaction::mask_open_connection(lines))
        affiche_trace(error_category, "   " + l);
}

file_links::file_link no_tmp_file(std::string_view) {
    affiche_trace(error_category, "GET_DOLV_PROGRAM : no temporary-data directory is known");
    throw predefined::USE_ERROR();
}

tmp_file_namer namer = no_tmp_file;

void raise_for_open_failure(int error) {
    if (error == -ENOENT || error == -ENOTDIR || error == -ENAMETOOLONG || error == -ELOOP ||
        error == -EISDIR)
        throw predefined::NAME_ERROR();
    throw predefined::USE_ERROR();
}

// Removes a leftover of the temporary file's name (unlink removes a link
// itself): an earlier process of this id may have been killed while it
// parsed.
void remove_leftover(const std::string& path) {
    const int removed = zt_encapsulation::ZT_encapsulation_file_delete(path.c_str());
    if (removed < 0 && removed != -ENOENT) raise_for_open_failure(removed);
}

// Writes the lines, each with a line end, into the open new file, and
// closes it unless keep_open.
void write_lines_into(int fd, std::span<const std::string_view> lines, bool keep_open);

// Writes the lines into a new file of that path: a leftover of the name is
// removed first, then the file is created exclusively, never through a
// link, mode 0600.
void write_lines(const std::string& path, std::span<const std::string_view> lines) {
    remove_leftover(path);
    const int fd = zt_encapsulation::ZT_encapsulation_create_new(path.c_str(), 0600);
    if (fd < 0) raise_for_open_failure(fd);
    write_lines_into(fd, lines, false);
}

// A received sequence may hold a password (the login): where the system
// can, the text goes into a file of the temporary-data directory that has
// no name, read back through the process's own descriptor entry, so that a
// process killed while it parses leaves no copy of it behind.  Answers the
// open descriptor and sets `through` to the path that reads it, or -1 when
// such a file cannot be had here (then the named file serves).
int unnamed_file(const std::string& path, std::string& through) {
    const int fd = zt_encapsulation::ZT_encapsulation_create_unnamed(
        interface_os::directory_of(path).c_str(), 0600);
    if (fd < 0) return -1;
    through = "/proc/self/fd/" + std::to_string(fd);
    if (!zt_encapsulation::ZT_encapsulation_path_exists(through.c_str())) {
        (void)zt_encapsulation::ZT_encapsulation_close_quiet(fd);
        return -1;
    }
    return fd;
}

void write_lines_into(int fd, std::span<const std::string_view> lines, bool keep_open) {
    // Written through one buffer of a fixed size rather than as one string
    // of the whole text: a model of many megabytes costs no copy of its own
    // size.  A buffer that cannot be had leaves no descriptor open.
    constexpr std::size_t largest_chunk = 262144;
    std::size_t total = 0;
    for (std::string_view l : lines) total += l.size() + 1;
    const std::size_t chunk = total < largest_chunk ? total : largest_chunk;
    std::unique_ptr<char[]> buffer;
    try {
        buffer.reset(new char[chunk]);
    } catch (...) {
        if (!keep_open) (void)zt_encapsulation::ZT_encapsulation_close_quiet(fd);
        throw;
    }
    char* const start = buffer.get();
    char* const end = start + chunk;
    char* p = start;
    bool failed = false;
    const auto write = [&](const char* data, std::size_t n) {
        if (!failed && n > 0 && zt_encapsulation::ZT_encapsulation_write_all(fd, data, n) < 0)
            failed = true;
    };
    for (std::string_view l : lines) {
        const std::size_t n = l.size();
        if (n >= static_cast<std::size_t>(end - p)) [[unlikely]] {
            // No room left for the line and its end: the buffer goes out.
            write(start, static_cast<std::size_t>(p - start));
            p = start;
            if (n >= chunk) {
                // A line longer than the buffer goes out alone.
                write(l.data(), n);
                *p++ = '\n';
                continue;
            }
        }
        std::memcpy(p, l.data(), n);
        p[n] = '\n';
        p += n + 1;
    }
    write(start, static_cast<std::size_t>(p - start));
    if (keep_open) {
        if (failed) throw predefined::DEVICE_ERROR();
        return;
    }
    const int closed = zt_encapsulation::ZT_encapsulation_close_quiet(fd);
    if (failed || closed != 0) throw predefined::DEVICE_ERROR();
}

// Deletes the temporary file after a failure: one that was never made is
// nothing to delete; a deletion that fails is traced, and the first
// failure is the one that goes on.
void delete_after_failure(const file_links::file_link& link) noexcept {
    try {
        const std::string path = file_links::get_path(link);
        const int removed = zt_encapsulation::ZT_encapsulation_file_delete(path.c_str());
        if (removed < 0 && removed != -ENOENT)
            affiche_trace(error_category, "GET_DOLV_PROGRAM : the temporary file " + path +
                                              " could not be deleted (" +
                                              zt_encapsulation::ZT_encapsulation_error_text(-removed) + ")");
    } catch (...) {
    }
}

// The temporary file could not be made or written (the temporary-data
// directory out of inodes or of space, say): what failed is traced, the
// received lines after it, nothing is left at the name, and the failure
// goes on with the system's error number as the failure left it, so that
// the caller may say why.
[[noreturn]] void give_up_writing(const std::string& what, std::span<const std::string_view> lines,
                                  const file_links::file_link* named) {
    const int error = zt_encapsulation::ZT_encapsulation_errno();
    try {
        affiche_trace(error_category, "GET_DOLV_PROGRAM : the received sequence cannot be written into " +
                                          what + " (" +
                                          zt_encapsulation::ZT_encapsulation_error_text(error) + ")");
        trace_received(lines);
    } catch (...) {
    }
    if (named != nullptr) delete_after_failure(*named);
    zt_encapsulation::ZT_encapsulation_set_errno(error);
    throw;
}

// The writing of the named temporary file: a failure of the file layer is
// given up as give_up_writing says, any other goes on after the received
// lines are traced, nothing left at the name.
template <class Write>
void write_or_give_up(const std::string& path, std::span<const std::string_view> lines,
                      const file_links::file_link& link, Write write) {
    try {
        write();
    } catch (const zt_error::error&) {
        give_up_writing("the temporary file " + path, lines, &link);
    } catch (...) {
        trace_received(lines);
        delete_after_failure(link);
        throw;
    }
}

}  // namespace

void set_tmp_file_namer(tmp_file_namer n) noexcept {
    namer = n ? n : no_tmp_file;
}

void yyerror(std::string_view message, bool fatal) {
    if (message == "Syntax Error") {
        located_report();
        return;
    }
    affiche_trace(error_category, message);
    if (!fatal) return;
    parser_reports::send_warning(std::string(message) + std::string(contact_sentence));
    throw DOLV_SYNTAXIC_ERROR();
}

glst_dolv_instructions::dolv_program decode_prog(std::string_view file_name) {
    detail::parse_context ctx;
    dolv_lexical_io::open_input(file_name);
    // What was read before a failure is freed.
    const auto abandon = [&] {
        glst_dolv_instructions::dolv_program read = ctx.program.program();
        dolv_lexical_io::close_input();
        glst_dolv_instructions::destroy_dolv_program(read);
    };
    try {
        if (detail::run_grammar(ctx, dolv_lexical_io::the_scanner().flex) != 0)
            throw dolv_parser_tokens::SYNTAX_ERROR();
    } catch (const dolv_parser_tokens::SYNTAX_ERROR&) {
        abandon();
        throw DOLV_SYNTAXIC_ERROR();
    } catch (...) {
        abandon();
        throw;
    }
    const glst_dolv_instructions::dolv_program program = ctx.program.program();
    dolv_lexical_io::close_input();
    return program;
}

glst_dolv_instructions::dolv_program get_dolv_program(std::span<const std::string_view> lines) {
    const file_links::file_link link = namer(tmp_file_root);
    const std::string path = file_links::get_path(link);
    glst_dolv_instructions::dolv_program program;
    std::string through;
    int unnamed = -1;
    write_or_give_up(path, lines, link, [&] {
        remove_leftover(path);
        unnamed = unnamed_file(path, through);
    });
    if (unnamed >= 0) {
        try {
            write_lines_into(unnamed, lines, true);
        } catch (const zt_error::error&) {
            const int error = zt_encapsulation::ZT_encapsulation_errno();
            (void)zt_encapsulation::ZT_encapsulation_close_quiet(unnamed);
            zt_encapsulation::ZT_encapsulation_set_errno(error);
            give_up_writing("a file without a name in the temporary-data directory " +
                                interface_os::directory_of(path),
                            lines, nullptr);
        } catch (...) {
            (void)zt_encapsulation::ZT_encapsulation_close_quiet(unnamed);
            trace_received(lines);
            throw;
        }
        try {
            const parsing_lines parsing(lines);
            program = decode_prog(through);
        } catch (...) {
            (void)zt_encapsulation::ZT_encapsulation_close_quiet(unnamed);
            trace_received(lines);
            throw;
        }
        (void)zt_encapsulation::ZT_encapsulation_close_quiet(unnamed);
        return program;
    }
    write_or_give_up(path, lines, link, [&] { write_lines(path, lines); });
    try {
        const parsing_lines parsing(lines);
        program = decode_prog(path);
    } catch (...) {
        trace_received(lines);
        delete_after_failure(link);
        throw;
    }
    try {
        interface_os::delete_file(link);
    } catch (...) {
        glst_dolv_instructions::destroy_dolv_program(program);
        trace_received(lines);
        throw;
    }
    return program;
}

glst_dolv_instructions::dolv_program get_dolv_program(const chv::liste& lines) {
    std::vector<std::string_view> views;
    views.reserve(static_cast<std::size_t>(chv::taille_liste(lines)));
    for (chv::liste l = chv::premier_element(lines); !chv::el_courant_est_vide(l);
         l = chv::suivant(l))
        views.push_back(zt_strings::view(*chv::ptr_contenu(l)));
    return get_dolv_program(std::span<const std::string_view>(views));
}

glst_dolv_instructions::dolv_program get_dolv_program(const file_links::file_link& link) {
    return decode_prog(file_links::path_view(link));
}

}  // namespace dolv_parser
