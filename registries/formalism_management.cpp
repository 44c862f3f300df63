/*
 * Keeps the registry of formalisms, a linked list in memory that mirrors one administration file.
 * Lookups read the list alone; adding or deleting takes the administration lock, brings in what
 * other processes wrote, works on a copy, writes the file and swaps the list last, so that a
 * failure before the swap leaves the registry as it was. The list, the text last read or written
 * and the operational flag are shared by the whole module, and init_formalism_management sets them
 * up. Records are plain values filled by the put functions and checked only when they are added.
 */
#include "registries/formalism_management.hpp"

#include <optional>
#include <string>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "registries/fmngr_lexical_parser.hpp"
#include "registries/fmngr_parser_tokens.hpp"
#include "registries/verrou_administration.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"

namespace formalism_management {

namespace {

using fmngr_parser_tokens::token;
using services_fichiers::categorie_de_fichiers;
using utilitaires_traces::categorie_de_traces;
using basis = ref_file_position_basis;
using lst = glst_formalism;

// ---- state ----------------------------------------------------------------------

bool operationnel = false;
// The registry owns these cells. They are freed through replace_registry, so a pointer into the
// list does not outlive a change.
lst::liste_o known_formalisms{};

// What the registry knows of the formalism file: its text as last read or
// written when the registry holds exactly what it says, that it was absent,
// or nothing (it was never read whole).  A change compares the file with it
// and reads the file again only when another process changed it.
struct file_knowledge {
    // UNKNOWN equals no state of the file, so the next change reads the file whatever it holds.
    enum class kind : std::uint8_t { UNKNOWN, ABSENT, TEXT } what = kind::UNKNOWN;
    std::string text;
};
file_knowledge known_file;

// ---- traces -----------------------------------------------------------------------

bool tracing() {
    return utilitaires_traces::is_trace_set(categorie_de_traces::U_FORMALISM_MANAGEMENT);
}
void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_FORMALISM_MANAGEMENT, text);
}
void trace_parser(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_FMNGR_PARSER, text);
}
void trace_error(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
}

[[noreturn]] void management_error(std::string_view text) {
    // The exception is built without the text, so the trace is where the reason can be found.
    trace_error(text);
    throw FORMALISM_MANAGEMENT_ERROR();
}

void check_operational() {
    if (!operationnel) throw FORMALISM_MANAGEMENT_NOT_INITIALIZED();
}

using zt_strings::joined;

// ---- lists --------------------------------------------------------------------------

// A list that frees its cells when it goes, unless released.
struct owned_list {
    lst::liste_o l{};
    owned_list() = default;
    explicit owned_list(lst::liste_o list) : l(list) {}
    owned_list(const owned_list&) = delete;
    owned_list& operator=(const owned_list&) = delete;
    ~owned_list() { lst::erase_lst(l); }
    lst::liste_o release() noexcept {
        const lst::liste_o r = l;
        // Emptied so that the destructor does not free cells that now belong to the caller.
        l = lst::empty_olist;
        return r;
    }
};

// The registry becomes the list (the old cells freed).
void replace_registry(lst::liste_o l) noexcept {
    // The new list may not share cells with the old one, which is freed first. That is why
    // change_registry hands over a copy.
    lst::erase_lst(known_formalisms);
    known_formalisms = l;
}

// ---- the file -------------------------------------------------------------------------

services_fichiers::file_link formalism_file() {
    return services_fichiers::recup_nom(categorie_de_fichiers::FRAMEWORK_GLOBAL_ADMIN,
                                        donnees_environnement::formalism_description_file);
}

std::string_view tool_absent_text(bool verifier) {
    return verifier ? " : impossible, there is no verifier"
                    : " : impossible, there is no secondary standard translator";
}

// Guards the getters that make sense only for a tool the record has. The operation is the caller's
// name and starts the traced line.
void check_tool(const formalism& f, bool verifier, std::string_view operation) {
    if (verifier ? f.has_verificator : f.has_sec_std) return;
    management_error(joined({operation, tool_absent_text(verifier)}));
}

categorie_de_fichiers category_of(basis b) {
    switch (b) {
        case basis::ABSOLUTE:
            break;
        case basis::ROOT_FORMALISM_DIR:
            return categorie_de_fichiers::ROOT_FORMALISM;
        case basis::ROOT_TOOL_DIR:
            return categorie_de_fichiers::TOOL_PROGRAMS;
        case basis::ZT_ADM_DATA_DIR:
            return categorie_de_fichiers::FRAMEWORK_GLOBAL_ADMIN;
        case basis::ZT_EXEC_DIR:
            return categorie_de_fichiers::FRAMEWORK_PROGRAMS;
    }
    // Reached for ABSOLUTE, which has no base directory of its own.
    return categorie_de_fichiers::DEFAULT;
}

services_fichiers::file_link resolve(const vstring& path, basis b) {
    return services_fichiers::recup_nom(category_of(b), zt_strings::view(path));
}

// ---- the writer -------------------------------------------------------------------------

// The box lines of the file: 62 characters, the text padded with blanks.
constexpr std::string_view kRule = "/*----------------------------------------------------------*/";
std::string box_line(std::string_view text) {
    std::string line = "/* ";
    line.append(text);
    line.resize(kRule.size() - 2, ' ');
    return line.append("*/");
}

constexpr std::string_view kIndent = "     ";

std::string keyword(token t) {
    return fmngr_lexical_parser::get_keyword(t);
}

// 'path', or $(DESIGNATOR)'path'.
std::string file_ref(const vstring& path, basis b) {
    std::string ref;
    if (b != basis::ABSOLUTE) ref.append("$(").append(designator(b)).append(")");
    ref.append("'").append(zt_strings::view(path)).append("'");
    // The same limit as in check_path, tested again because a list given to formalism_file_text
    // may hold records that never went through add_formalism. Throwing here happens before the
    // file is touched.
    if (!reference_fits(path, b)) throw zt_strings::VSTRING_TOO_LONG();
    return ref;
}

void write_tool(std::string& out, token kw, bool present, const vstring& exec, basis exec_basis,
                const vstring& params, basis params_basis, comm_behaviour_type behaviour,
                char end) {
    const std::string name = keyword(kw);
    out.append(kIndent).append(name);
    // An absent tool is written as FALSE alone, so whatever its other fields hold is not stored
    // and is lost at the next reading.
    if (!present) {
        out.append(" => FALSE").append(1, end).append("\n");
        return;
    }
    // The 5 stands for " => (", so parameters and behaviour line up under executable: for
    // verificator, 11 + 5 = 16 blanks after the indent.
    const std::string under(name.size() + 5, ' ');
    out.append(" => (")
        .append(keyword(token::KW_EXECUTABLE))
        .append(" => ")
        .append(file_ref(exec, exec_basis));
    out.append(",\n");
    out.append(kIndent).append(under).append(keyword(token::KW_PARAMETERS)).append(" => ");
    out.append(file_ref(params, params_basis)).append(",\n");
    out.append(kIndent).append(under).append(keyword(token::KW_BEHAVIOUR)).append(" => ");
    out.append(channel_kinds::image(behaviour)).append(")").append(1, end).append("\n");
}

void write_one_formalism(std::string& out, const formalism& f) {
    const std::string_view id = zt_strings::view(f.id);
    out.append("\n/* ").append(id).append("*/\n");
    out.append("/*=================================*/\n");
    // Keywords come out in lower case from get_keyword, which the reader accepts since it compares
    // them in any case.
    out.append(keyword(token::KW_FORMALISM)).append(" '").append(id).append("' ");
    out.append(keyword(token::KW_VERSION)).append(" ");
    out.append(version_number_management::version_descriptor_to_string(f.version)).append(" ");
    out.append(keyword(token::KW_WHERE)).append("\n");
    out.append(kIndent).append(keyword(token::KW_HIERARCHY)).append(" => ");
    out.append(f.hierarchic ? "TRUE" : "FALSE").append(",\n");
    out.append(kIndent).append(keyword(token::KW_ROOT_REFERENCE_FILE)).append(" => ");
    out.append(file_ref(f.ref_file, f.ref_file_basis)).append(",\n");
    // The end character carries the grammar: a comma here because another clause follows, and a
    // semicolon after the translator, at which the reader registers the definition.
    write_tool(out, token::KW_VERIFICATOR, f.has_verificator, f.verificator_exec,
               f.verificator_exec_basis, f.verificator_params, f.verificator_params_basis,
               f.verificator_behaviour, ',');
    write_tool(out, token::KW_SECONDARY_STANDARD, f.has_sec_std, f.sec_std_exec,
               f.sec_std_exec_basis, f.sec_std_params, f.sec_std_params_basis, f.sec_std_behaviour,
               ';');
}

// Replaces the file by the list's text; an empty list deletes it (the
// reader refuses a file without definitions), whatever fails on the way.
void store(const lst::liste_o& l, const std::string& text) {
    // The list decides between deleting and rewriting, and the text is not used for an empty one.
    // Errors of the deletion are dropped, so the caller goes on as after a successful write.
    if (lst::est_vide(l)) {
        try {
            interface_os::delete_file(formalism_file());
        } catch (const zt_error::error&) {
        }
        return;
    }
    verrou_administration::rewrite(formalism_file(), text, 0644);
}

// The formalism file's text.  Nothing at the name: predefined::NAME_ERROR,
// untraced.  A link that points nowhere, a named pipe, a directory, a
// device, a file larger than a formalism file can be, a byte-order mark or
// carriage returns: the line that says so, naming the file, under
// INTERNAL_ERROR, then predefined::USE_ERROR (DEVICE_ERROR for a failed
// read).
std::string read_formalism_file_text(const services_fichiers::file_link& file,
                                     std::string_view operation) {
    return interface_os::read_text_file(file, donnees_environnement::max_formalisms_file_bytes,
                                        operation);
}

// ---- the checks of a new record -----------------------------------------------------------

bool holds_quote_or_line_end(const vstring& text) {
    // The language has no escape, so a quote would close the quoted text early. A line end would
    // split the comment line that repeats the id, and a carriage return makes
    // read_formalism_file_text refuse the whole file.
    for (const char c : zt_strings::view(text))
        if (c == '\'' || c == '\n' || c == '\r') return true;
    return false;
}

void check_path(std::string_view what, const vstring& path, basis b) {
    if (holds_quote_or_line_end(path))
        management_error(joined({"ADD_FORMALISM : The ", what, " holds a quote or a line end"}));
    // Length has an exception of its own, VSTRING_TOO_LONG, the one file_ref raises too; the other
    // refusals here end in FORMALISM_MANAGEMENT_ERROR.
    if (!reference_fits(path, b)) {
        trace_error(joined({"ADD_FORMALISM : The ", what,
                            " reference is longer than 350 characters once written"}));
        throw zt_strings::VSTRING_TOO_LONG();
    }
    // The remaining rules concern only a path below a base directory: it has to name something
    // there, and a leading slash would contradict the basis.
    if (b == basis::ABSOLUTE) return;
    const std::string_view text = zt_strings::view(path);
    if (text.empty())
        management_error(joined({"ADD_FORMALISM : The ", what, " reference is empty"}));
    if (text.front() == '/')
        management_error(
            joined({"ADD_FORMALISM : The ", what, " reference should be relative path : ", text}));
}

void check_behaviour(std::string_view what, comm_behaviour_type b) {
    // The grammar knows only these two words. NONE, the value a tool_description starts with, has
    // no written form and is refused.
    if (b == comm_behaviour_type::COMM_STD_OUT || b == comm_behaviour_type::COMM_NAMMED_PIPE)
        return;
    management_error(joined({"ADD_FORMALISM : The ", what, " behaviour ", channel_kinds::image(b),
                             " is not COMM_STD_OUT or COMM_NAMMED_PIPE"}));
}

// A record the formalism file can hold and its reader reads back, and
// whose menus cannot be the administration menu's.
void check_storable(const formalism& f) {
    // The comparison is exact, so "admin" passes. The reader skips a formalism named "Admin", so
    // one stored here would be gone after the next reading.
    if (zt_strings::view(f.id) == "Admin")
        management_error(
            "ADD_FORMALISM : The id Admin is refused: its menu caches would be those of the "
            "administration menu");
    if (const std::string_view fault = id_fault(f.id); !fault.empty())
        management_error(joined({"ADD_FORMALISM : The formalism id ", fault}));
    // Versions are written as plain unsigned numbers and build_version refuses all zeros, so such
    // a record would stop the reading of the whole file and not just of its own definition.
    if (f.version == version_number_management::empty_version || f.version.d1 < 0 ||
        f.version.d2 < 0 || f.version.d3 < 0)
        management_error(joined({"ADD_FORMALISM : The version ",
                                 version_number_management::version_descriptor_to_string(f.version),
                                 " cannot be read back"}));
    check_path("root reference file", f.ref_file, f.ref_file_basis);
    // The fields of an absent tool are not looked at, since write_tool writes only FALSE for it.
    if (f.has_verificator) {
        check_path("verifier executable", f.verificator_exec, f.verificator_exec_basis);
        check_path("verifier parameters", f.verificator_params, f.verificator_params_basis);
        check_behaviour("verifier", f.verificator_behaviour);
    }
    if (f.has_sec_std) {
        check_path("translator executable", f.sec_std_exec, f.sec_std_exec_basis);
        check_path("translator parameters", f.sec_std_params, f.sec_std_params_basis);
        check_behaviour("translator", f.sec_std_behaviour);
    }
}

// ---- changes ------------------------------------------------------------------------------

// Under the lock: the registry as the file holds it now.  When the file is
// what the registry last read or wrote, the registry itself; otherwise the
// file is read again (its failures go to the caller, nothing changed).
lst::liste_o current_from_file(owned_list& fresh) {
    // The list returned is either the registry itself or the one owned by fresh. The caller must
    // not free or alter it, and must keep fresh alive while using it.
    const services_fichiers::file_link file = formalism_file();
    std::optional<std::string> text;
    try {
        // Only a missing file is absorbed, leaving text empty. An unreadable one raises another
        // exception, which goes through and stops the change, so that it is not taken for an empty
        // list.
        text = read_formalism_file_text(file, "ADD_FORMALISM");
    } catch (const predefined::NAME_ERROR&) {
    }
    if (!text) {
        // The registry is still exact only if the file was already known to be absent. After TEXT
        // or UNKNOWN, the empty fresh list stands for the deleted file.
        if (known_file.what == file_knowledge::kind::ABSENT) return known_formalisms;
        return fresh.l;  // deleted by another process: no formalism left
    }
    // The whole text is compared, not a date or a size, so any edit by another process is seen and
    // an identical rewrite costs no parsing.
    if (known_file.what == file_knowledge::kind::TEXT && known_file.text == *text)
        return known_formalisms;
    // Parsed into fresh and not into the registry: the reader inserts each definition as it goes,
    // and a syntax error halfway would otherwise leave a partial registry.
    fmngr_parser_tokens::read_formalism_file(*text, services_fichiers::path_view(file), fresh.l);
    return fresh.l;
}

// Applies the change to the registry as the file holds it, writes the file
// and only then replaces the registry.
template <class Change>
void change_registry(std::string_view operation, Change change) {
    // Held until the function returns, so no other process that takes the lock can write between
    // the reading of the file and its replacement.
    verrou_administration::guard lock(operation);
    if (!lock.held()) throw FORMALISM_MANAGEMENT_ERROR();
    owned_list fresh;
    const lst::liste_o current = current_from_file(fresh);
    // A copy is needed because current may be the registry's own cells, which have to survive when
    // the change or the write fails.
    owned_list changed(lst::copie_liste(current));
    // The change refuses by throwing; changed still owns the copy then and frees it.
    changed.l = change(changed.l);
    // An empty text stands for "no file" below. It cannot be confused with a written file, whose
    // text holds at least the opening and closing boxes.
    const std::string text =
        lst::est_vide(changed.l) ? std::string() : formalism_file_text(changed.l);
    store(changed.l, text);
    // Only after the store, so that the registry never shows a change the file refused. Release
    // comes first, otherwise changed would free the cells the registry has just taken.
    replace_registry(changed.release());
    known_file.what = text.empty() ? file_knowledge::kind::ABSENT : file_knowledge::kind::TEXT;
    known_file.text = text;
}

}  // namespace

std::string_view id_fault(const vstring& id) noexcept {
    if (holds_quote_or_line_end(id)) return "holds a quote or a line end";
    // The id is also written in a comment, where the scanner refuses such bytes, although it
    // accepts them inside quoted texts. Paths appear only in quotes and so are not held to this
    // rule.
    for (const char c : zt_strings::view(id))
        if (static_cast<unsigned char>(c) >= 128) return "holds a character of code 128 or more";
    return {};
}

bool reference_fits(const vstring& path, ref_file_position_basis b) noexcept {
    // The two quotes, and "$(" and ")" around a designator.
    const std::size_t around = b == basis::ABSOLUTE ? 2 : designator(b).size() + 5;
    // With ZT_ADMIN_DIR, 12 characters, the surroundings take 12 + 5 = 17, so the path may have up
    // to 333 of the 350. An absolute path may have 348.
    return static_cast<std::size_t>(path.length) + around <=
           static_cast<std::size_t>(zt_strings::vstring_size);
}

std::string_view designator(ref_file_position_basis b) noexcept {
    switch (b) {
        case basis::ABSOLUTE:
            break;
        case basis::ROOT_FORMALISM_DIR:
            return zt_strings::view(donnees_environnement::cst_zt_env_var_form_root);
        case basis::ROOT_TOOL_DIR:
            return zt_strings::view(donnees_environnement::cst_zt_env_var_tools_root);
        case basis::ZT_ADM_DATA_DIR:
            return zt_strings::view(donnees_environnement::cst_zt_env_var_admin_dir);
        case basis::ZT_EXEC_DIR:
            return zt_strings::view(donnees_environnement::cst_zt_env_var_zt_exec);
    }
    // ABSOLUTE has no designator. The callers here test for it first, as an empty name would be
    // written as "$()".
    return {};
}

// ---- life cycle ------------------------------------------------------------------------

void init_formalism_management() {
    trace("--> <-- INIT_FORMALISM_MANAGEMENT");
    if (operationnel) management_error("FORMALISM_MANAGEMENT is already initialized");
    // Set before the reading. If that fails, the module stays operational with the definitions
    // read before the failure, and known_file stays UNKNOWN, so the next change reads the file
    // again.
    operationnel = true;
    replace_registry(lst::empty_olist);
    known_file = {};
    // A link that points nowhere is a formalism file that cannot be read
    // (refused by the reader, naming it), never an empty registry.
    if (!interface_os::something_at(formalism_file())) {
        // An empty registry and an absent file agree exactly, so the first addition starts from
        // the registry without parsing anything.
        known_file.what = file_knowledge::kind::ABSENT;
        return;
    }
    // The registry itself is passed, which acquire_formalism_list recognizes by its address in
    // order to record the text as known.
    acquire_formalism_list(known_formalisms);
}

void term_formalism_management() {
    trace("--> <-- TERM_FORMALISM_MANAGEMENT");
    check_operational();
    // Only closes the access: the cells stay until the next initialization replaces them.
    operationnel = false;
}

// ---- queries ------------------------------------------------------------------------------

formalism get_formalism(std::string_view name) {
    check_operational();
    if (tracing()) trace(joined({"--> GET_FORMALISM (", name, ")"}));
    // An empty registry and an unknown name raise different exceptions, but both first mark the
    // current formalism as no good in the global context.
    if (lst::est_vide(known_formalisms)) {
        trace_error("GET_FORMALISM : Warning, no formalism in cache...");
        contexte_global::set_formalism_no_good();
        throw NO_FORMALISM_FILE();
    }
    for (lst::liste_o c = lst::premier_element(known_formalisms); !lst::el_courant_est_vide(c);
         c = lst::suivant(c)) {
        const formalism& f = *lst::ptr_contenu(c);
        if (zt_strings::view(f.id) == name) {
            trace("<-- GET_FORMALISM");
            // Returned by value, so the caller's record stays valid when a later change frees the
            // cells.
            return f;
        }
    }
    contexte_global::set_formalism_no_good();
    throw FORMALISM_NOT_REGISTERED();
}

std::int32_t get_nb_formalism() {
    check_operational();
    return lst::taille_liste(known_formalisms);
}

formalism get_formalism_by_position(std::int32_t n) {
    check_operational();
    const std::int32_t count = lst::taille_liste(known_formalisms);
    // Positions run from 1. With two formalisms, 3 is refused here with a trace, while 0 goes on
    // to the untraced CONSTRAINT_ERROR below.
    if (n > count)
        management_error(joined(
            {"GET_FORMALISM_BY_POSITION : there are only ", types_predefinis::int_to_string(count),
             "known formalisms and you ask for the ", types_predefinis::int_to_string(n), "th"}));
    if (n < 1) throw predefined::CONSTRAINT_ERROR();
    return lst::contenu(lst::nieme_element(known_formalisms, n));
}

bool does_formalism_exist(const vstring& id) {
    check_operational();
    // The id serves as the key of the list, so the other fields play no part in the answer.
    return lst::existe_estampille(known_formalisms, id);
}

// ---- changes --------------------------------------------------------------------------------

void add_formalism(const formalism& f) {
    check_operational();
    if (tracing()) trace(joined({"--> ADD_FORMALISM (", zt_strings::view(f.id), ")"}));
    change_registry("ADD_FORMALISM", [&](lst::liste_o l) {
        // Tested on the list brought up to date from the file, so an id added meanwhile by another
        // process is found too. A duplicate is reported before any fault of the record itself.
        if (lst::existe_estampille(l, f.id))
            management_error(
                joined({"ADD_FORMALISM : ", zt_strings::view(f.id), " formalism already exist."}));
        check_storable(f);
        return lst::ajouter_ordonne(f, l);
    });
    trace("<-- ADD_FORMALISM");
}

void del_formalism(const formalism& f) {
    check_operational();
    if (tracing()) trace(joined({"--> DEL_FORMALISM (", zt_strings::view(f.id), ")"}));
    change_registry("DEL_FORMALISM", [&](lst::liste_o l) {
        if (!lst::existe_estampille(l, f.id))
            management_error(
                joined({"DEL_FORMALISM : ", zt_strings::view(f.id), " formalism does not exist."}));
        // The whole record has to match and not just its id, so a formalism that another process
        // has altered since the caller read it is not deleted.
        if (!(lst::contenu_estampille(l, f.id) == f))
            management_error(joined({"DEL_FORMALISM : ", zt_strings::view(f.id),
                                     " formalism differs from the registered one."}));
        return lst::supprimer_el(l, f);
    });
    trace("<-- DEL_FORMALISM");
}

// ---- records ----------------------------------------------------------------------------------

void create_formalism(formalism& f, bool hierarchic) {
    check_operational();
    // Every field goes back to its default, whatever the record held, and both tools are absent
    // until a put function sets them.
    f = formalism{};
    f.hierarchic = hierarchic;
}

void destroy_formalism(formalism& f) {
    // A record owns nothing that needs freeing by hand, so destroying it is resetting it. This too
    // needs the module to be operational.
    create_formalism(f, false);
}

void put_formalism_id(formalism& f, std::string_view id) {
    f.id = zt_strings::to_vstring(id);
}
void put_formalism_id(formalism& f, const vstring& id) {
    f.id = id;
}

void put_formalism_version(formalism& f, const version_number_management::version_descriptor& v) {
    f.version = v;
}

void put_formalism_ref_file(formalism& f, const vstring& path, ref_file_position_basis b) {
    f.ref_file = path;
    f.ref_file_basis = b;
}

void put_formalism_verificator(formalism& f, const vstring& executable,
                               comm_behaviour_type behaviour, const vstring& parameters,
                               ref_file_position_basis exec_basis,
                               ref_file_position_basis params_basis) {
    // Setting the tool also marks it present, and no put function clears the mark: only
    // create_formalism and destroy_formalism do. The values are not checked before add_formalism.
    f.has_verificator = true;
    f.verificator_exec = executable;
    f.verificator_params = parameters;
    f.verificator_behaviour = behaviour;
    f.verificator_exec_basis = exec_basis;
    f.verificator_params_basis = params_basis;
}

void put_formalism_sec_std_translator(formalism& f, const vstring& executable,
                                      comm_behaviour_type behaviour, const vstring& parameters,
                                      ref_file_position_basis exec_basis,
                                      ref_file_position_basis params_basis) {
    f.has_sec_std = true;
    f.sec_std_exec = executable;
    f.sec_std_exec_basis = exec_basis;
    f.sec_std_params = parameters;
    f.sec_std_behaviour = behaviour;
    f.sec_std_params_basis = params_basis;
}

const vstring& get_formalism_id(const formalism& f) noexcept {
    // No operational check here, since the function is noexcept and a throw would end the program.
    return f.id;
}

version_number_management::version_descriptor get_formalism_version(const formalism& f) {
    check_operational();
    return f.version;
}

bool is_formalism_hierarchic(const formalism& f) {
    check_operational();
    return f.hierarchic;
}

bool does_formalism_need_verif(const formalism& f) {
    check_operational();
    return f.has_verificator;
}

bool does_formalism_has_sec_std(const formalism& f) {
    check_operational();
    return f.has_sec_std;
}

comm_behaviour_type get_comm_behav_verificator(const formalism& f) {
    check_operational();
    check_tool(f, true, "GET_COMM_BEHAV_VERIFICATOR");
    return f.verificator_behaviour;
}

comm_behaviour_type get_comm_behav_sec_std_translator(const formalism& f) {
    check_operational();
    check_tool(f, false, "GET_COMM_BEHAV_SEC_STD_TRANSLATOR");
    return f.sec_std_behaviour;
}

void get_formalism_verificator_path(const formalism& f, vstring& executable, vstring& parameters,
                                    ref_file_position_basis& exec_basis,
                                    ref_file_position_basis& params_basis) {
    // Gives the raw fields with no test that the tool is present. For a record without a verifier
    // they are whatever it holds, so does_formalism_need_verif is what tells whether they mean
    // anything.
    executable = f.verificator_exec;
    parameters = f.verificator_params;
    exec_basis = f.verificator_exec_basis;
    params_basis = f.verificator_params_basis;
}

void get_formalism_sec_std_translator_path(const formalism& f, vstring& executable,
                                           vstring& parameters, ref_file_position_basis& exec_basis,
                                           ref_file_position_basis& params_basis) {
    // As for the verifier, an absent translator raises nothing here, unlike in the getters that go
    // through check_tool.
    executable = f.sec_std_exec;
    parameters = f.sec_std_params;
    exec_basis = f.sec_std_exec_basis;
    params_basis = f.sec_std_params_basis;
}

// ---- resolved paths -----------------------------------------------------------------------------

services_fichiers::file_link get_formalism_ref_file(const formalism& f) {
    check_operational();
    // The basis is resolved at each call and not stored, so the record keeps the relative path
    // that is written to the file.
    return resolve(f.ref_file, f.ref_file_basis);
}

services_fichiers::file_link get_formalism_verificator(const formalism& f) {
    check_operational();
    check_tool(f, true, "GET_FORMALISM_VERIFICATOR");
    return resolve(f.verificator_exec, f.verificator_exec_basis);
}

vstring get_formalism_verificator_parameters(const formalism& f) {
    check_operational();
    check_tool(f, true, "GET_FORMALISM_VERIFICATOR_PARAMETERS");
    // Only the path of the link is given, where the executable's getter gives the whole link.
    return resolve(f.verificator_params, f.verificator_params_basis).path;
}

services_fichiers::file_link get_formalism_sec_std_translator(const formalism& f) {
    check_operational();
    check_tool(f, false, "GET_FORMALISM_SEC_STD_TRANSLATOR");
    return resolve(f.sec_std_exec, f.sec_std_exec_basis);
}

vstring get_formalism_sec_std_translator_parameters(const formalism& f) {
    check_operational();
    check_tool(f, false, "GET_FORMALISM_SEC_STD_TRANSLATOR_PARAMETERS");
    return resolve(f.sec_std_params, f.sec_std_params_basis).path;
}

// ---- display forms
// --------------------------------------------------------------------------------

std::string exec_or_parameter_to_full_string(const vstring& path, ref_file_position_basis b) {
    check_operational();
    // The form for display, without the quotes that file_ref adds: bin/check under the tools
    // directory gives $(ZT_TOOLS_ROOT)bin/check, and an absolute path is given unchanged.
    if (b == basis::ABSOLUTE) return zt_strings::to_string(path);
    return joined({"$(", designator(b), ")", zt_strings::view(path)});
}

std::string get_pure_formalism_verificator(const formalism& f) {
    check_operational();
    check_tool(f, true, "GET_PURE_FORMALISM_VERIFICATOR");
    return exec_or_parameter_to_full_string(f.verificator_exec, f.verificator_exec_basis);
}

std::string get_pure_formalism_verificator_parameters(const formalism& f) {
    check_operational();
    check_tool(f, true, "GET_PURE_FORMALISM_VERIFICATOR_PARAMETERS");
    return exec_or_parameter_to_full_string(f.verificator_params, f.verificator_params_basis);
}

std::string get_pure_formalism_sec_std_translator(const formalism& f) {
    check_operational();
    check_tool(f, false, "GET_PURE_FORMALISM_SEC_STD_TRANSLATOR");
    return exec_or_parameter_to_full_string(f.sec_std_exec, f.sec_std_exec_basis);
}

std::string get_pure_formalism_sec_std_translator_parameters(const formalism& f) {
    check_operational();
    check_tool(f, false, "GET_PURE_FORMALISM_SEC_STD_TRANSLATOR_PARAMETERS");
    return exec_or_parameter_to_full_string(f.sec_std_params, f.sec_std_params_basis);
}

vstring get_fgroup_name(const vstring& name, group_class c) {
    switch (c) {
        case group_class::F_USR_GRP:
            return name & base_usrgrp;
        case group_class::F_ADM_GRP:
            return name & base_admgrp;
        // Leaves the switch for the common return below, so the function returns a name on every
        // path.
        case group_class::F_DVL_GRP:
            break;
    }
    return name & base_dvlgrp;
}

// ---- the formalism file
// ------------------------------------------------------------------------------

void acquire_formalism_list(glst_formalism::liste_o& f_list) {
    trace_parser("--> ACQUIRE_FORMALISM_LIST (F_LIST)");
    const services_fichiers::file_link file = formalism_file();
    std::string text;
    try {
        text = read_formalism_file_text(file, "ACQUIRE_FORMALISM_LIST");
    } catch (const predefined::NAME_ERROR&) {
        trace_error("ACQUIRE_FORMALISM_LIST : Formalism administration file not found");
        // A missing file is not an error for the caller: the list and known_file stay as they
        // were, and only the trace tells.
        return;
    }
    const bool into_registry = &f_list == &known_formalisms;
    // Forgotten before the parsing, because a failure midway leaves in the registry only the
    // definitions read so far, which match no known text.
    if (into_registry) known_file = {};
    fmngr_parser_tokens::read_formalism_file(text, services_fichiers::path_view(file), f_list);
    if (into_registry) {
        known_file.what = file_knowledge::kind::TEXT;
        // Moved only now, as the reader works on a view of this text and its scanner must be done
        // with it.
        known_file.text = std::move(text);
    }
    trace_parser("<-- ACQUIRE_FORMALISM_LIST");
}

void write_formalism_list() {
    check_operational();
    // The file's rewrites clear what killed rewrites left beside it, which
    // is safe only under the lock (a change of this process already holds
    // it, and so takes it again at once).
    verrou_administration::guard lock("WRITE_FORMALISM_LIST");
    if (!lock.held()) throw FORMALISM_MANAGEMENT_ERROR();
    // Unlike change_registry, this does not read the file first: what the registry holds replaces
    // what the file says, including changes other processes made since.
    const std::string text =
        lst::est_vide(known_formalisms) ? std::string() : formalism_file_text(known_formalisms);
    store(known_formalisms, text);
    // Recorded after the store, so a failed write leaves the earlier knowledge in place and the
    // next change compares the file with that.
    known_file.what = text.empty() ? file_knowledge::kind::ABSENT : file_knowledge::kind::TEXT;
    known_file.text = text;
}

std::string formalism_file_text(const glst_formalism::liste_o& l) {
    // Changes nothing and needs no lock. An empty list would still give the two boxes, a file the
    // reader refuses for want of definitions, so the callers here test for it first.
    std::string out;
    out.append(kRule).append("\n");
    out.append(box_line("This is the file that contains all the formalisms of the")).append("\n");
    out.append(box_line("Zentoria environment")).append("\n");
    out.append(kRule).append("\n\n\n");
    // Definitions follow the order of the list, so the same list gives the same text each time.
    for (lst::liste_o c = lst::premier_element(l); !lst::el_courant_est_vide(c);
         c = lst::suivant(c))
        write_one_formalism(out, *lst::ptr_contenu(c));
    out.append("\n").append(kRule).append("\n");
    out.append(box_line("This is the end")).append("\n");
    out.append(kRule).append("\n");
    return out;
}

void reset_for_tests() {
    // Goes back to the state before any initialization, without asking whether there was one, so
    // that init_formalism_management can be called again.
    operationnel = false;
    replace_registry(lst::empty_olist);
    known_file = {};
}

}  // namespace formalism_management
