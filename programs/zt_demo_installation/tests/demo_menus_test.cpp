// The menus of the demo installation, read by the question-tree reader as
// a session reads them for the administrator: the services menu of OBU-Net
// from the formalism's root reference file, and the administration menu.
#include <gtest/gtest.h>

#include <string>

#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "context/services_fichiers.hpp"
#include "programs/zt_demo_installation/demo_installation.hpp"
#include "programs/zt_demo_installation/tests/demo_installation_support.hpp"
#include "qtree/gest_arbre_question.hpp"
#include "qtree/qtree_parser.hpp"
#include "registries/formalism_management.hpp"
#include "registries/gestion_groupes.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "system/framework_err_msg.hpp"
#include "system/tests/output_files_test_support.hpp"

namespace demo_menus_test {

namespace {

using namespace output_files_test_support;
using namespace demo_installation_support;
namespace gaq = gest_arbre_question;
namespace sf = services_fichiers;

// The node at the tree's cursor: kind, name, active flag and, for a menu
// item, what it launches.
std::string node_text(const gaq::question_tree& t) {
    // A question_tree carries its own cursor, so a child obtained from get_nieme_fils is read here
    // just like the root; the reference is only used within this call.
    const gaq::qtree_node& n = gaq::internal_tree::current_content_access(t.tree);
    std::string out(gaq::image(n.kind));
    out.append(" '").append(n.name).append(n.initially_enable ? "' +" : "' -");
    // A menu item without an executable keeps the short form, so the text shows kind, name and
    // flag only, as it does for the root and the submenus.
    if (n.kind == gaq::node_type::MENU_ITEM && !n.executable.empty()) {
        out.append(" ").append(n.executable);
        out.append(" [").append(n.parameter).append("] ");
        out.append(n.int_name);
        // Only the named-pipe mode is told apart. Standard output and any other mode both read
        // "other", so this text cannot prove which of them an item uses.
        out.append(n.ex_behaviour == interface_environnement::comm_behaviour_type::COMM_NAMMED_PIPE
                       ? " pipes"
                       : " other");
        if (n.protocol_safety) out.append(" safe");
    }
    return out;
}

// Writes the tree depth first, a parent before its children, one line a node with two spaces for
// each level: the root at 0, a submenu at 2, its items at 4. Children are numbered from 1 to
// get_nb_fils inclusive. The text is appended to out, which the caller must empty before a second
// tree.
void tree_lines(const gaq::question_tree& t, int level, std::string& out) {
    out.append(static_cast<std::size_t>(level) * 2, ' ').append(node_text(t)).append("\n");
    for (std::int32_t i = 1; i <= gaq::get_nb_fils(t); ++i)
        tree_lines(gaq::get_nieme_fils(t, i), level + 1, out);
}

TEST(DemoInstallation, TheMenusAreReadForTheAdministrator) {
    const generated g;
    const run_result r = g.run();
    // ASSERT ends the test here when the generator fails, since the menus read below are the ones
    // it wrote under g.root.
    ASSERT_TRUE(exited(r, 0)) << r.out;
    // Used twice: whole, as the executable expected of three items, and cut before its last slash,
    // as the directory of the sample net's files.
    const std::string dravis = g.root + "/TOOLS/OBU-Net/PC_LINUX/dravis";
    // The ZT_MNGR names are relative, so they depend on the directory the program is started in,
    // while the sample net's two input files are absolute and serve from anywhere.
    const std::string files =
        "ZT_MNGR/.bounds ZT_MNGR/.rdp_matrix /dev/stdout ZT_MNGR/.bounds_tmp_result";
    // The sample net's files by their full path, quoted for the shell.
    const std::string sample = "\"" + dravis.substr(0, dravis.rfind('/')) + "/sample_net.bounds\" \"" +
                               dravis.substr(0, dravis.rfind('/')) +
                               "/sample_net.rdp_matrix\" /dev/stdout ZT_MNGR/.sample_net_tmp_result";
    for (const types_predefinis::languages l :
         {types_predefinis::languages::ENGLISH, types_predefinis::languages::FRENCH}) {
        // Each language is read in a child process of its own, so the language, message catalogue,
        // registries and connected user set below do not carry over to the other pass.
        const child_result c = run_in_child([&] {
            enter(g.root);
            contexte_global::set_env_language(l);
            // The catalogue's name ends with the image of the language, so it has to follow the
            // same l as set_env_language above.
            framework_err_msg::internal_msg_erreur::init_gest_message_generique(sf::get_path(
                sf::recup_nom(sf::categorie_de_fichiers::GEST_MESSAGES,
                              "frmwrk_msg." + std::string(types_predefinis::image(l)))));
            gestion_groupes::init_groups_management();
            gestion_utilisateurs::init_users_management();
            formalism_management::init_formalism_management();
            const formalism_management::formalism f =
                formalism_management::get_formalism(demo_installation::formalism_id);
            // The session's formalism and user are set before any menu is read, and the formalism
            // comes from the registry initialised just above.
            contexte_global::set_session_formalism(f);
            contexte_global::set_connected_user(
                gestion_utilisateurs::get_user_by_name("Administrator"));
            qtree_parser::detail::reset_for_tests();
            const bool french = l == types_predefinis::languages::FRENCH;

            gaq::question_tree services;
            qtree_parser::get_qtree(formalism_management::get_formalism_ref_file(f),
                                    zt_strings::to_vstring("Administrator"), services);
            std::string text;
            tree_lines(services, 0, text);
            // Only the titles below the root change with the language. The root's name,
            // executables, parameters, internal names and modes must be the same in both, which is
            // why they stand outside the conditionals.
            const std::string expected =
                std::string("ROOT 'OBU-Net' +\n") +
                (french ? "  SMENU_ENTRY 'Bornes des places' +\n"
                        : "  SMENU_ENTRY 'Bounds of the places' +\n") +
                (french ? "    MENU_ITEM 'Afficher les bornes' + "
                        : "    MENU_ITEM 'Show the bounds' + ") +
                dravis + " [" + files + "] dravis_bounds other safe\n" +
                (french ? "    MENU_ITEM 'Afficher et designer les bornes' + "
                        : "    MENU_ITEM 'Show and highlight the bounds' + ") +
                dravis + " [" + files + " Mise_en_evidence] dravis_highlighted_bounds other safe\n" +
                (french ? "    MENU_ITEM 'Afficher les bornes du reseau exemple' + "
                        : "    MENU_ITEM 'Show the bounds of the sample net' + ") +
                dravis + " [" + sample + "] dravis_sample_net_bounds other safe\n" +
                (french ? "    MENU_ITEM 'Repeter les textes designes' + "
                        : "    MENU_ITEM 'Echo the designated texts' + ") +
                g.root + "/TOOLS/OBU-Net/PC_LINUX/obu_check [echo] obu_check_echo pipes\n";
            check(text == expected, "services menu:\n" + text + "expected:\n" + expected);

            gaq::question_tree admin;
            qtree_parser::get_qtree(sf::recup_nom(sf::categorie_de_fichiers::FRAMEWORK_GLOBAL_ADMIN,
                                                  donnees_environnement::admin_ref_file_name),
                                    zt_strings::to_vstring("Administrator"), admin);
            // tree_lines appends, so without this the services menu would still stand before the
            // administration menu in the comparison.
            text.clear();
            tree_lines(admin, 0, text);
            // No administration program is installed: the menu holds its title only.
            check(text == "ROOT 'Administration' +\n", "administration menu:\n" + text);
        });
        EXPECT_EQ(c.exit_code, 0) << c.error << "\n" << c.out;
        // A syntax error reported in the child's output fails the test even if the child exits
        // with 0 and both texts match.
        EXPECT_EQ(c.out.find("Syntax Error"), std::string::npos) << c.out;
    }
}

}  // namespace

}  // namespace demo_menus_test
