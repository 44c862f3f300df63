// Helpers of the tests of the description-file reader: an installation
// entered in a forked child with the catalogue, the groups registry and the
// reader fresh, description files written into a directory of the test's
// own, and the question tree written as text to compare whole.
#pragma once

#include <dirent.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "containers/types_predefinis.hpp"
#include "context/contexte_global.hpp"
#include "context/tests/installation_support.hpp"
#include "protocol/parser_reports.hpp"
#include "qtree/gest_arbre_question.hpp"
#include "qtree/qtree_parser.hpp"
#include "registries/formalism_management.hpp"
#include "registries/gestion_groupes.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "system/framework_err_msg.hpp"
#include "system/presentation.hpp"
#include "system/tests/output_files_test_support.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace qtree_reader_support {

using namespace output_files_test_support;
using installation_support::test_installation;
namespace gaq = gest_arbre_question;

// The catalogue messages the reader and the purge show.
inline constexpr std::string_view catalogue =
    "46\tNo service available\n"
    "54\tFile $$ not found\n"
    "55\tError in the menu file $$ at line$$, column$$\n";

// The groups file: "Devs" holds alice and bob.
inline constexpr std::string_view default_groups =
    "This is the file that contains all the groups of the\nZentoria platform\n\nNB_GROUP 2\n\n"
    "DEF_GROUP\nAdmin\nAdministrator\nEND_DEF_GROUP\n\n"
    "DEF_GROUP\nDevs\nalice\nbob\nEND_DEF_GROUP\n\n";

struct reader_installation {
    test_installation inst;
    std::string menus = inst.root / "menus";
    // The session's files: the connected user's home, the formalism, the
    // session "s1".
    std::string home = inst.root / "home";
    std::string zt_mngr = home + "/OBU-Net/s1/ZT_MNGR";

    reader_installation() {
        if (::mkdir(menus.c_str(), 0755) != 0) std::abort();
    }

    // Writes a description file of the menus directory; answers its path.
    std::string file(std::string_view name, std::string_view text) const {
        const std::string path = menus + "/" + std::string(name);
        write_file(path, text);
        return path;
    }

    // Writes a session file of the session's ZT_MNGR directory.
    void session_file(const std::string& name, const std::string& text) const {
        services_fichiers::create_dir_if_does_not_exist(zt_mngr);
        write_file(zt_mngr + "/" + name, text);
    }

    // In the child: the installation entered, the catalogue loaded, the
    // groups registry read from groups (none when empty), the reader and
    // the traces fresh, the environment language and the architecture set,
    // the session "s1" of the formalism "OBU-Net" opened by a connected
    // user whose home is `home`.
    void enter(std::string_view groups = default_groups,
               types_predefinis::languages language = types_predefinis::languages::ENGLISH,
               std::string_view architecture = "PC_LINUX") const {
        inst.enter();
        utilitaires_traces::reset_for_tests();
        utilitaires_pour_fichiers_texte::reset_for_tests();
        presentation::reset_for_tests();
        framework_err_msg::internal_msg_erreur::reset_for_tests();
        framework_err_msg::internal_msg_erreur::init_gest_message_generique(
            file("frmwrk_msg.ENGLISH", catalogue));
        gestion_groupes::reset_for_tests();
        if (!groups.empty()) {
            write_file(inst.admin + "/ZT_groups", groups);
            gestion_groupes::init_groups_management();
        }
        qtree_parser::detail::reset_for_tests();
        parser_reports::set_error_shower(nullptr);
        contexte_global::set_env_language(language);
        contexte_global::set_architecture(zt_strings::to_vstring(architecture));
        // The registry is not started here: the record is built as it stands.
        formalism_management::formalism f{};
        formalism_management::put_formalism_id(f, "OBU-Net");
        contexte_global::set_session_formalism(f);
        contexte_global::set_execution_mode(false, false);
        gestion_utilisateurs::users u;
        u.user_id = zt_strings::to_vstring("alice");
        u.user_home_dir = zt_strings::to_vstring(home);
        contexte_global::set_connected_user(u);
        contexte_global::set_session_name("s1");
        contexte_global::set_model_date("2024-MAR-05-10-20-30");
    }
};

// The number of descriptors the calling process has open.
inline int open_descriptors() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (d == nullptr) std::abort();
    while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n - 1;  // the directory's own
}

// A condition tree in prefix form: OPERATOR(sons...), %variable, 'text'.
inline void write_condition(const qtree_services::internal_cstree::n_ary_tree& c,
                            std::string& out) {
    namespace qs = qtree_services;
    using cs = qs::internal_cstree;
    const qs::node_service_condition& n = cs::current_content_access(c);
    if (n.node_kind == qs::type_node::VAR_REF) {
        out.append("%").append(n.var_name);
        return;
    }
    if (n.node_kind == qs::type_node::STR_CONSTANT) {
        out.append("'").append(n.cst_val).append("'");
        return;
    }
    out.append(qs::image(n.operator_));
    const std::int32_t sons = cs::current_number_of_son(c);
    if (sons == 0) return;
    out.append("(");
    for (std::int32_t i = 1; i <= sons; ++i) {
        if (i > 1) out.append(", ");
        write_condition(cs::current_goto_son(c, i), out);
    }
    out.append(")");
}

// The tree from its cursor, one node per line, indented by two blanks per
// level: kind, name, "+" for an active node and "-" for an inactive one,
// then the fields a kind uses.
inline void write_tree(const gaq::question_tree& t, int level, std::string& out) {
    const gaq::qtree_node& n = gaq::internal_tree::current_content_access(t.tree);
    out.append(static_cast<std::size_t>(level) * 2, ' ');
    out.append(gaq::image(n.kind)).append(" '").append(n.name).append("' ");
    out.push_back(n.initially_enable ? '+' : '-');
    if (n.kind == gaq::node_type::MENU_ITEM) {
        out.append(" exec=").append(n.executable);
        out.append(" params=").append(n.parameter);
        out.append(" name=").append(n.int_name);
        out.append(" comm=").append(
            interface_environnement::comm_behaviour_type_images[static_cast<std::size_t>(
                n.ex_behaviour)]);
        if (n.protocol_safety) out.append(" safe");
        if (n.stop_possibility) out.append(" stop");
        if (!n.historic) out.append(" no_historic");
        if (n.need_text) out.append(" text");
        if (n.need_object) out.append(" object");
        if (n.need_objects) out.append(" objects");
        if (!n.output_formalism.empty())
            out.append(" out=").append(n.output_formalism);
    }
    if (n.kind == gaq::node_type::CHECK_MARK) {
        out.append(" name=").append(n.int_name);
        out.append(" params=").append(n.parameter);
        if (n.flag) out.append(" on");
    }
    if (!qtree_services::is_cstree_empty(n.condition)) {
        out.append(" if ");
        write_condition(qtree_services::get_cstree(n.condition), out);
    }
    out.push_back('\n');
    const std::int32_t sons = gaq::get_nb_fils(t);
    for (std::int32_t i = 1; i <= sons; ++i) write_tree(gaq::get_nieme_fils(t, i), level + 1, out);
}

inline std::string tree_text(const gaq::question_tree& t) {
    std::string out;
    if (!gaq::is_question_tree_empty(t)) write_tree(t, 0, out);
    return out;
}

// The tags of a tree: "name:lok,lpb,nl" per tag in order, one per line.
inline std::string tags_text(const gaq::question_tree& t) {
    namespace qs = qtree_services;
    std::string out;
    for (qs::lst_sv l = qs::internal_lst_sv::premier_element(gaq::service_tags(t));
         !qs::internal_lst_sv::el_courant_est_vide(l); l = qs::internal_lst_sv::suivant(l)) {
        const qs::session_variable& e = *qs::internal_lst_sv::ptr_contenu(l);
        out.append(e.name)
            .append(e.launched_ok ? ":1" : ":0")
            .append(e.launched_pb ? ",1" : ",0")
            .append(e.never_launched ? ",1\n" : ",0\n");
    }
    return out;
}

// The session variables of a tree: "name=value" per variable in order.
inline std::string vars_text(const gaq::question_tree& t) {
    namespace qs = qtree_services;
    std::string out;
    for (qs::lst_sv l = qs::internal_lst_sv::premier_element(gaq::session_vars(t));
         !qs::internal_lst_sv::el_courant_est_vide(l); l = qs::internal_lst_sv::suivant(l)) {
        const qs::session_variable& e = *qs::internal_lst_sv::ptr_contenu(l);
        out.append(e.name).append("=").append(e.value);
        out.push_back('\n');
    }
    return out;
}

}  // namespace qtree_reader_support

namespace qtree_reader_support {

// Writes a labelled block on standard output, for the parent to find.
inline void emit(std::string_view label, std::string_view text) {
    std::string block("#<");
    block.append(label).append(">\n").append(text).append("#</").append(label).append(">\n");
    zt_encapsulation::ZT_encapsulation_stdout(block);
}

// The block of that label in a child's output; "<none>" when absent.
inline std::string block(const std::string& out, std::string_view label) {
    const std::string open = "#<" + std::string(label) + ">\n";
    const std::string close = "#</" + std::string(label) + ">\n";
    const std::size_t b = out.find(open);
    if (b == std::string::npos) return "<none>";
    const std::size_t e = out.find(close, b);
    return out.substr(b + open.size(), e - b - open.size());
}

// Scans the file with a scanner of its own: on_token(scanner, token, value)
// for each token up to the end of the input (it may read raw characters
// with qtree_lexical_io::input).
template <class F>
void scan_file(const std::string& path, F&& on_token) {
    qtree_lexical_io::scanner s;
    qtree_lexical_io::open_input(s, path);
    for (;;) {
        qtree_parser_tokens::yystype v;
        const qtree_parser_tokens::token t = qtree_lexical_io::yylex(s, v);
        if (t == qtree_parser_tokens::token::END_OF_INPUT) return;
        on_token(s, t, v);
    }
}

// Reads the menu of the root file for the user: the tree and its tags as
// blocks "tree" and "tags", or the exception's name as block "error".
inline void read_menu(const std::string& root, std::string_view user) {
    try {
        gaq::question_tree t;
        qtree_parser::get_qtree(services_fichiers::create_file_link(root),
                                zt_strings::to_vstring(user), t);
        emit("tree", tree_text(t));
        emit("tags", tags_text(t));
        emit("vars", vars_text(t));
    } catch (const zt_error::error& e) {
        emit("error", std::string(e.name()) + "\n");
    }
}

}  // namespace qtree_reader_support
