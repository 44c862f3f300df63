// The session's copy of the model: kept in ZT_MNGR of the session's model
// directory as files of DOLV commands, fetched again from the editor when
// it is missing or belongs to another model date.
#include <string>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"
#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "environment/interface_environnement.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "registries/formalism_management.hpp"
#include "session/utilitaires_session_manager.hpp"
#include "session/utilitaires_session_manager_answer.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/presentation.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace utilitaires_session_manager {

namespace {

namespace de = donnees_environnement;
using answer_detail::first_line;
using interface_environnement::send_to_client;
using answer_detail::trace;
using answer_detail::write_one_line;
using glst_dolv_instructions::dolv_instruction;
using glst_dolv_instructions::dolv_program;
using glst_dolv_instructions::type_dolv_instruction;
using interface_environnement::communication_side;
using prog = glst_dolv_instructions::internal_glst_dolv_instruction;
using services_fichiers::categorie_de_fichiers;
using services_fichiers::file_link;
using utilitaires_traces::categorie_de_traces;

[[noreturn]] void fail(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
    throw UTILITAIRES_SESSION_MANAGER_ERROR();
}

file_link model_file(std::string_view name) {
    return services_fichiers::recup_nom(categorie_de_fichiers::MODEL_DATA, name);
}

// "      LABEL" and blanks up to "= " in columns 36 and 37, then the value.
void trace_value(std::string_view label, std::string_view value) {
    std::string line(6, ' ');
    line.append(label);
    if (line.size() < 35) line.resize(35, ' ');
    line.append("= ").append(value);
    trace(line);
}

// A file of whole lines, created anew (an existing one replaced).
class lines_file {
  public:
    explicit lines_file(const file_link& f) : fic_(presentation::create(f)) {}
    lines_file(const lines_file&) = delete;
    lines_file& operator=(const lines_file&) = delete;
    ~lines_file() {
        if (fic_ >= 0) {
            try {
                presentation::close(fic_);
            } catch (...) {
            }
        }
    }
    void line(std::string_view text) { presentation::ecrire(fic_, text, true); }
    void close() {
        const int f = fic_;
        fic_ = -1;
        presentation::close(f);
    }

  private:
    int fic_;
};

// Asks the editor for a page (DF(-2, page, kind)).
void ask_for(std::int32_t page, std::int32_t kind) {
    send_to_client(dolv_constructor::make_ask_for_description(page, kind));
}

// The command as a refusal shows it: up to its first line end, a long one
// cut, its end marked.
std::string shown_command(std::string_view command) {
    constexpr std::size_t shown = 60;
    const std::string_view line = command.substr(0, command.find_first_of("\r\n"));
    return line.size() <= shown && line.size() == command.size()
               ? std::string(line)
               : std::string(line.substr(0, shown)).append("...");
}

// The editor is told which command has no place in a model (KO(1, message
// 12 and the command, 1)); the session cannot go on.
[[noreturn]] void misplaced(std::string_view command) {
    big_problem(zt_strings::joined({"MANAGE_MODEL_VERSION : DOLV instruction ", command,
                                    " should not take place here"}),
                framework_err_msg::internal_msg_erreur::get_message(
                    framework_err_msg::fm_err_orvel_crasy, shown_command(command)));
}

enum class place : std::uint8_t { MODEL, AESTETIC, BOUND, NONE };

// Where a command of the model goes, by its code: the elements to the
// model file, the positions to the presentation file, DB and FB bound the
// model.
place place_of(std::string_view command) {
    const std::size_t open = command.find('(');
    if (open == std::string_view::npos || command.back() != ')') return place::NONE;
    const std::string_view code = command.substr(0, open);
    if (code == "CN" || code == "CA" || code == "CT" || code == "CM" || code == "CB")
        return place::MODEL;
    if (code == "PO" || code == "PT" || code == "PI") return place::AESTETIC;
    if (code == "DB" || code == "FB") return place::BOUND;
    return place::NONE;
}

// A command of the model longer than a message: the model cannot be
// taken without it.  Nothing of it is stored (the two files are removed,
// the date is not written: the next question fetches the model again), and
// the editor is told which command it was (KO(1, message 12 and the
// command's beginning, 1)), as for a command that has no place in a model.
[[noreturn]] void refuse_long_command(lines_file& m, lines_file& a, std::string_view model_name,
                                      std::string_view aestetic_name) {
    for (lines_file* f : {&m, &a}) {
        try {
            f->close();
        } catch (const zt_error::error&) {
        }
    }
    for (const std::string_view name : {model_name, aestetic_name}) {
        try {
            const file_link f = model_file(name);
            if (interface_os::existe(f)) interface_os::delete_file(f);
        } catch (const zt_error::error&) {
        }
    }
    big_problem("MANAGE_MODEL_VERSION : the model holds a command longer than a message, nothing of "
                "it is stored",
                interface_environnement::refused_sequence_words());
}

// Reads the editor's answer, one command at a time up to the one that ends
// the sequence (FB), and writes it as it comes: a model of any size costs
// one message in memory.  A page skips DB and FB; a whole model keeps them
// in its model file.  The editor's end commands act as in any reading of
// a sequence, a model change ("QQ(") included; a command that has no place
// in a model, or that could break the file's lines, stops the fetch; one
// longer than a message refuses the whole model.
void write_model(std::string_view model_name, std::string_view aestetic_name, bool page) {
    lines_file m(model_file(model_name));
    lines_file a(model_file(aestetic_name));
    std::string buffer(static_cast<std::size_t>(zt_strings::vstring_size), '\0');
    for (;;) {
        // A disconnected editor sends nothing more.
        if (!contexte_global::is_session_connected()) {
            utilitaires_traces::affiche_trace(
                categorie_de_traces::INTERNAL_ERROR,
                "MANAGE_MODEL_VERSION : the editor is gone while its model is read");
            throw interface_environnement::CATASTROPHE_AVEC_ENVIRONNEMENT();
        }
        std::int32_t length = 0;
        try {
            interface_environnement::get_sequence_message(communication_side::CLIENT, buffer, length,
                                                          "MANAGE_MODEL_VERSION",
                                                          &interface_environnement::ends_a_sequence);
        } catch (const interface_environnement::MESSAGE_TOO_LONG&) {
            refuse_long_command(m, a, model_name, aestetic_name);
        }
        const std::string_view command(buffer.data(), static_cast<std::size_t>(length));
        if (command.empty()) continue;
        interface_environnement::check_end_session(zt_strings::to_vstring(command));
        if (command.substr(0, 3) == "QQ(") throw interface_environnement::MODEL_CHANGE();
        const place where = command.find_first_of("\r\n") == std::string_view::npos
                                ? place_of(command)
                                : place::NONE;
        switch (where) {
            case place::MODEL:
                m.line(command);
                break;
            case place::AESTETIC:
                a.line(command);
                break;
            case place::BOUND:
                if (!page) m.line(command);
                break;
            case place::NONE:
                misplaced(command);
        }
        if (glst_dolv_instructions::is_it_last_dolv_instruction(command)) break;
    }
    m.close();
    a.close();
}

// The page numbers the page structure graph names: for each node (CN), in
// node order, the third argument of its first CT(\"pagenb\", node, value).
// A node without one, or a value that is not a decimal from 1, makes the
// graph incorrect.
std::vector<std::int32_t> page_numbers(const dolv_program& graph) {
    std::vector<std::int32_t> nodes;
    std::vector<std::pair<std::int32_t, std::string>> texts;
    for (dolv_program p = prog::premier_element(graph); !prog::el_courant_est_vide(p);
         p = prog::suivant(p)) {
        const dolv_instruction& i = prog::ptr_contenu(p)[0];
        const type_dolv_instruction k = glst_dolv_instructions::get_instruction_type(i);
        if (k == type_dolv_instruction::CREATE_NODE && glst_dolv_instructions::get_nb_arg(i) >= 2) {
            nodes.push_back(glst_dolv_instructions::get_nieme_arg(i, 2).integer_value);
        } else if (k == type_dolv_instruction::CREATE_TEXT &&
                   glst_dolv_instructions::get_nb_arg(i) >= 3) {
            const glst_dolv_args::dolv_arg name = glst_dolv_instructions::get_nieme_arg(i, 1);
            const glst_dolv_args::dolv_arg object = glst_dolv_instructions::get_nieme_arg(i, 2);
            if (!name.is_integer && name.text_value == "pagenb" && object.is_integer)
                texts.emplace_back(object.integer_value,
                                   glst_dolv_instructions::get_nieme_arg(i, 3).text_value);
        }
    }
    trace(zt_strings::joined({"Nombre de noeuds : ", std::to_string(nodes.size())}));
    std::vector<std::int32_t> pages;
    pages.reserve(nodes.size());
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        trace(zt_strings::joined({"Travail sur le noeud", std::to_string(n + 1)}));
        const std::string* value = nullptr;
        for (const auto& [object, v] : texts)
            if (object == nodes[n]) {
                value = &v;
                break;
            }
        std::int64_t number = 0;
        bool decimal = value != nullptr && !value->empty() && value->size() <= 9;
        if (decimal)
            for (const char c : *value) {
                if (c < '0' || c > '9') {
                    decimal = false;
                    break;
                }
                number = number * 10 + (c - '0');
            }
        if (!decimal || number < 1) fail("MANAGE_MODEL_VERSION : Structure graph is not correct");
        pages.push_back(static_cast<std::int32_t>(number));
    }
    return pages;
}

// ".model." or ".aestetic." followed by digits: a page file.
bool is_page_file(std::string_view name) {
    for (const std::string_view prefix : {std::string_view(".model."), std::string_view(".aestetic.")}) {
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
            name.substr(prefix.size()).find_first_not_of("0123456789") == std::string_view::npos)
            return true;
    }
    return false;
}

// The page files an interrupted fetch may have left (".model.date" was
// then never written, so nothing else tells them from the new ones).
void delete_stale_pages() {
    const std::string dir = services_fichiers::get_path(model_file(""));
    std::vector<std::string> names;
    if (zt_encapsulation::ZT_encapsulation_directory_names(dir.c_str(), names) != 0) return;
    for (const std::string& n : names)
        if (is_page_file(n)) interface_os::delete_file(model_file(n));
}

void free_program(dolv_program& p) noexcept {
    glst_dolv_instructions::destroy_dolv_program(p);
}

// The files of a fetch whose writing failed: no question can use them
// (the date was not written), and the disk that refused them is left with
// the room it had.  Nothing of the removal is raised.
void remove_unfinished_fetch() noexcept {
    for (const std::string_view name : {std::string_view(".model"), std::string_view(".aestetic"),
                                        std::string_view(".model.state"), std::string_view(".model.date")}) {
        try {
            (void)zt_encapsulation::ZT_encapsulation_file_delete(
                services_fichiers::get_path(model_file(name)).c_str());
        } catch (...) {
        }
    }
    try {
        delete_stale_pages();
    } catch (...) {
    }
}

// The model asked for and written, page by page for a hierarchical one;
// then its state and its date.
void fetch_model(const formalism_management::formalism& f) {
    if (!formalism_management::is_formalism_hierarchic(f)) {
        ask_for(1, 3);
        write_model(".model", ".aestetic", false);
    } else {
        ask_for(0, 1);
        dolv_program graph =
            interface_environnement::get_dolv_sequence(communication_side::CLIENT);
        std::vector<std::int32_t> pages;
        try {
            lines_file g(model_file(".model.0"));
            std::string text;
            for (dolv_program p = prog::premier_element(graph); !prog::el_courant_est_vide(p);
                 p = prog::suivant(p)) {
                text.clear();
                glst_dolv_instructions::append_dolv_instruction(prog::ptr_contenu(p)[0], text);
                g.line(text);
            }
            g.close();
            pages = page_numbers(graph);
        } catch (...) {
            free_program(graph);
            throw;
        }
        free_program(graph);
        for (const std::int32_t page : pages) {
            ask_for(page, 3);
            const std::string n = std::to_string(page);
            write_model(".model." + n, ".aestetic." + n, true);
        }
    }
    if (formalism_management::does_formalism_need_verif(f))
        write_one_line(".model.state", de::model_not_compiled);
    write_one_line(".model.date", contexte_global::get_model_date());
}

}  // namespace

namespace answer_detail {

void trace(std::string_view line) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_UTILITAIRES_SESSION_MANAGER, line);
}

std::string first_line(const file_link& f) {
    namespace text = utilitaires_pour_fichiers_texte;
    const std::int32_t slot = text::ouvrir_fichier(f, false);
    std::string line;
    try {
        if (!text::fin_de_fichier(slot)) line = text::recuperer_ligne_str(slot, 1, true);
    } catch (...) {
        text::ferme_fichier(slot);
        throw;
    }
    text::ferme_fichier(slot);
    return line;
}

void write_one_line(std::string_view name, std::string_view text) {
    lines_file f(model_file(name));
    f.line(text);
    f.close();
}

}  // namespace answer_detail

void manage_model_version() {
    trace("--> MANAGE_MODEL_VERSION");
    trace("   on dispose des donnees suivantes :");
    const std::string home = contexte_global::get_connected_user_name_home();
    const std::string session = contexte_global::get_session_name();
    const formalism_management::formalism f = contexte_global::get_session_formalism();
    const std::string fid(zt_strings::view(formalism_management::get_formalism_id(f)));
    trace_value("GET_CONNECTED_USER_NAME_HOME", home);
    trace_value("GET_SESSION_NAME", session);
    trace_value("FORMALISM ID", fid);

    // 2.
    const file_link date_file = model_file(".model.date");
    bool fetch = false;
    if (!interface_os::existe(date_file)) {
        trace("Fichiers absents, le modele doit etre nouveau");
        fetch = true;
    } else if (first_line(date_file) != contexte_global::get_model_date()) {
        trace("Dates differentes");
        // Without a session name the path names the formalism's directory,
        // which holds every session of it: nothing is deleted.
        if (session.empty()) fail("MANAGE_MODEL_VERSION : Panic, no session name");
        interface_os::delete_directory(services_fichiers::recup_nom(
            categorie_de_fichiers::MODEL_DATA_EXEC_DIR, session, fid, home));
        fetch = true;
    }
    trace(zt_strings::joined({"Demander le modele a Orvel? ", fetch ? "TRUE" : "FALSE"}));
    if (!fetch) {
        trace("<-- MANAGE_MODEL_VERSION");
        return;
    }

    // 4.
    delete_stale_pages();
    send_to_client(dolv_constructor::make_etat_question(
        contexte_global::get_current_service(), contexte_global::get_current_question(), 2,
        framework_err_msg::internal_msg_erreur::get_message(framework_err_msg::message_number{32})));
    write_one_line(".formalism", fid);
    // A fetch whose writing fails (a disk without room for the model)
    // takes its files with it at once.
    try {
        fetch_model(f);
    } catch (const predefined::DEVICE_ERROR&) {
        remove_unfinished_fetch();
        throw;
    }
    trace("<-- MANAGE_MODEL_VERSION");
}

}  // namespace utilitaires_session_manager
