#include "system/utilitaires_traces.hpp"

#include <array>
#include <string>

#include "containers/enum_images.hpp"
#include "containers/predefined.hpp"
#include "system/file_links.hpp"
#include "system/presentation.hpp"
#include "system/zt_encapsulation.hpp"

namespace utilitaires_traces {

namespace {

constexpr std::array<std::string_view, nb_categories_de_traces> images{
    "INTERNAL_ERROR",
    "INTERNAL_WARNING",
    "U_SERVICES_FICHIERS",
    "U_UTILITAIRES_POUR_FICHIERS_TEXTE",
    "U_GEST_MESSAGE_GENERIQUE",
    "U_INTERFACE_OS",
    "U_COMMUNICATION_DANS_PELUNE",
    "U_DECODAGE_DOLV_DIALOGUE",
    "U_DOLV_PARSER",
    "U_CONTEXTE_GLOBAL",
    "U_DOLV_CONSTRUCTOR",
    "U_INTERFACE_ENVIRONNEMENT",
    "U_GESTION_UTILISATEURS",
    "U_FORMALISM_MANAGEMENT",
    "U_UTILITAIRES_DIALOGUE",
    "U_UTILITAIRES_ORVEL_SERVER",
    "U_GEST_ARBRE_QUESTION",
    "U_DEFAULT",
    "U_QTREE_PARSER",
    "U_FMNGR_PARSER",
    "U_GESTION_GROUPES",
    "U_GEST_TABLE_DES_SERVICES",
    "U_COMMUNICATION_WITH_NETWORK_MESSAGE_SERVER",
    "U_UTILITAIRES_SESSION_MANAGER",
    "U_LOW_LEVEL_MODEL_MANAGEMENT",
    "U_CURRENT_DISPLAY",
    "U_QUERY_TOOL_1",
    "U_QUERY_TOOL_2",
    "U_QUERY_TOOL_3",
    "U_QUERY_TOOL_4",
    "U_CODE_GENERATOR_1",
    "U_CODE_GENERATOR_2",
    "U_CODE_GENERATOR_3",
    "U_CODE_GENERATOR_4",
    "U_CODE_GENERATOR_5",
    "U_TOOL_PARSER",
    "U_ADMINISTRATION_TOOL_1",
    "U_ADMINISTRATION_TOOL_2",
    "U_ADMINISTRATION_TOOL_3",
    "U_ADMINISTRATION_TOOL_4",
    "U_KIT_CATALOG_MANAGEMENT",
};

// The facility's state, process-wide.
std::array<bool, nb_categories_de_traces> tableau_de_traces{};
std::array<char, max_nom> nom{};
std::size_t l_nom = 0;
bool in_a_file = false;
bool operationnel = false;
int nb_decalagles = 0;

constexpr std::array<char, max_decalage> blancs = [] {
    std::array<char, max_decalage> b{};
    b.fill(' ');
    return b;
}();

std::string ligne;  // standard output: the bytes of one line

std::size_t position(categorie_de_traces c) {
    const auto i = static_cast<std::size_t>(c);
    if (i >= tableau_de_traces.size()) throw predefined::CONSTRAINT_ERROR();
    return i;
}

std::string_view indentation() {
    return {blancs.data(), static_cast<std::size_t>(nb_decalagles)};
}

bool begins(std::string_view text, std::string_view marker, std::size_t longer_than) {
    return text.size() > longer_than && text.substr(0, marker.size()) == marker;
}

// The process that last said on standard error that its trace file cannot
// be written: each process says it once (a forked child has a file of its
// own, and says it again).
std::int32_t dropping_said_by = 0;

// A trace line could not be written: it is dropped.  Saying so once is all
// the caller's process hears of it.
void line_dropped() noexcept {
    const std::int32_t pid = zt_encapsulation::ZT_encapsulation_getpid();
    if (dropping_said_by == pid) return;
    dropping_said_by = pid;
    try {
        std::string line("WARNING: trace file ");
        line.append(nom.data(), l_nom).append(".").append(file_links::pid_image());
        zt_encapsulation::ZT_encapsulation_stderr(
            line.append(" cannot be written: its lines are dropped\n"));
    } catch (...) {
    }
}

// Runs the writes on a slot of the trace file of this process, created when
// missing and appended to otherwise; the slot is released whatever happens.
// A trace never changes what its caller sees: when the file cannot be
// opened or written (its directory gone, a full disk, no free slot, a name
// that is not a regular file), the line is dropped.
template <class Writes>
void with_trace_file(Writes writes) noexcept {
    int fic = 0;
    try {
        fic = presentation::open(file_links::trace_file({nom.data(), l_nom}), true, true);
        writes(fic);
        const int written = fic;
        fic = 0;
        presentation::close(written);
    } catch (...) {
        if (fic != 0) {
            try {
                presentation::close(fic);
            } catch (...) {
            }
        }
        line_dropped();
    }
}

// A byte a trace file never holds as it is: a control character other than
// the tab (a line end inside a text included), or DEL.  What was received
// from the wire (a message, a line in error) may hold any byte.
bool to_escape(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && c != '\t') || b == 0x7f;
}

// The text as the trace file shows it: each byte to escape as "\xHH" (two
// hexadecimal digits, in capitals); the text itself when none is.
std::string_view escaped(std::string_view texte, std::string& room) {
    std::size_t i = 0;
    while (i < texte.size() && !to_escape(texte[i])) ++i;
    if (i == texte.size()) return texte;
    static constexpr char digits[] = "0123456789ABCDEF";
    room.assign(texte.substr(0, i));
    for (; i < texte.size(); ++i) {
        const auto b = static_cast<unsigned char>(texte[i]);
        if (!to_escape(texte[i])) {
            room.push_back(texte[i]);
            continue;
        }
        room.append("\\x").push_back(digits[b >> 4]);
        room.push_back(digits[b & 0xF]);
    }
    return room;
}

void write_line(std::string_view texte, bool fin_de_ligne) {
    if (!in_a_file) {
        ligne.assign(indentation()).append(texte);
        if (fin_de_ligne) ligne.push_back('\n');
        zt_encapsulation::ZT_encapsulation_stdout(ligne);
        return;
    }
    std::string room;
    const std::string_view shown = escaped(texte, room);
    with_trace_file(
        [&](int fic) { presentation::ecrire(fic, {indentation(), shown}, fin_de_ligne); });
}

}  // namespace

std::string_view image(categorie_de_traces c) noexcept { return enum_images::image(images, c); }

categorie_de_traces to_categorie_de_traces(std::string_view text) { return enum_images::read<categorie_de_traces>(images, text); }

void init_trace(std::string_view name) {
    if (name.size() > max_nom) throw predefined::CONSTRAINT_ERROR();
    if (!name.empty()) {
        for (std::size_t i = 0; i < name.size(); ++i) nom[i] = name[i];
        l_nom = name.size();
        in_a_file = true;
        operationnel = true;
    }
    enable_trace(categorie_de_traces::INTERNAL_ERROR);
}

void termine_traces() noexcept {
    operationnel = false;
}

void enable_trace(categorie_de_traces c) {
    tableau_de_traces[position(c)] = true;
}

void disable_trace(categorie_de_traces c) {
    const std::size_t i = position(c);
    if (c != categorie_de_traces::INTERNAL_ERROR) tableau_de_traces[i] = false;
}

bool is_trace_set(categorie_de_traces c) {
    return tableau_de_traces[position(c)];
}

void affiche_trace(categorie_de_traces c, std::string_view texte, bool fin_de_ligne) {
    if (!tableau_de_traces[position(c)] && c != categorie_de_traces::INTERNAL_ERROR) return;
    if (begins(texte, "<--", 3) && nb_decalagles > 0) nb_decalagles -= 2;
    write_line(texte, fin_de_ligne);
    if (begins(texte, "--> <--", 7)) return;
    if (begins(texte, "-->", 3) && nb_decalagles < max_decalage) nb_decalagles += 2;
}

void affiche_trace_texte(categorie_de_traces c, std::string_view texte) {
    if (!tableau_de_traces[position(c)] && c != categorie_de_traces::INTERNAL_ERROR) return;
    write_line(texte, true);
}

void affiche_trace_c(categorie_de_traces c, char caractere, bool fin_de_ligne) {
    affiche_trace(c, std::string_view(&caractere, 1), fin_de_ligne);
}

void affiche_trace_vs(categorie_de_traces c, const zt_strings::vstring& texte, bool fin_de_ligne) {
    if (!is_trace_set(c)) return;
    affiche_trace(c, zt_strings::view(texte),
                  fin_de_ligne);
}

void affiche_trace_li(categorie_de_traces c, glst_chaine_variables::internal_glst_chv::liste l) {
    using chv = glst_chaine_variables::internal_glst_chv;
    if (!is_trace_set(c)) return;
    for (; !chv::el_courant_est_vide(l); l = chv::suivant(l))
        affiche_trace_vs(c, *chv::ptr_contenu(l));
}

void affiche_trace_vide(categorie_de_traces c, int count) {
    if (count < 1) throw predefined::CONSTRAINT_ERROR();
    if (!is_trace_set(c)) return;
    if (!in_a_file) {
        ligne.assign(static_cast<std::size_t>(count), '\n');
        zt_encapsulation::ZT_encapsulation_stdout(ligne);
        return;
    }
    if (!operationnel) return;
    with_trace_file([&](int fic) { presentation::new_line(fic, count); });
}

void reset_for_tests() {
    tableau_de_traces.fill(false);
    l_nom = 0;
    in_a_file = false;
    operationnel = false;
    nb_decalagles = 0;
    ligne.clear();
    dropping_said_by = 0;
}

int indentation_for_tests() noexcept {
    return nb_decalagles;
}

}  // namespace utilitaires_traces
