// The demo installation's service on its sample net, run as a session
// runs it: the entry read from the services menu, launched in
// standard-output mode in a model directory; the result file holds
// dravis's sets between START_TOOL and END_TOOL once the lock is there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "context/contexte_global.hpp"
#include "environment/interface_environnement.hpp"
#include "environment/interface_environnement_launch.hpp"
#include "environment/tests/environment_test_support.hpp"
#include "programs/zt_demo_installation/demo_installation.hpp"
#include "programs/zt_demo_installation/tests/demo_installation_support.hpp"
#include "qtree/gest_arbre_question.hpp"
#include "qtree/qtree_parser.hpp"
#include "registries/formalism_management.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "system/zt_encapsulation.hpp"

namespace demo_sample_net_test {

namespace {

using namespace output_files_test_support;
using namespace demo_installation_support;
namespace gaq = gest_arbre_question;
namespace ie = interface_environnement;

// The menu item of the tree with that internal name; false when none.
bool find_item(const gaq::question_tree& t, std::string_view name, gaq::qtree_node& found) {
    // Searches depth first, the node itself before its children, and stops at the first match.
    // Both the kind and the internal name must agree, so a submenu with the same int_name is
    // passed over.
    const gaq::qtree_node& n = gaq::internal_tree::current_content_access(t.tree);
    if (n.kind == gaq::node_type::MENU_ITEM && n.int_name == name) {
        // The node is assigned to the caller's own object; found is left untouched when nothing
        // matches, so it may be used only after a true result.
        found = n;
        return true;
    }
    for (std::int32_t i = 1; i <= gaq::get_nb_fils(t); ++i)
        if (find_item(gaq::get_nieme_fils(t, i), name, found)) return true;
    return false;
}

TEST(DemoInstallation, RunsDravisOnTheSampleNet) {
    const generated g;
    const run_result r = run_generator(g.dir, {"--programs", ZT_DEMO_PROGRAM_LIST, g.root}, password);
    ASSERT_TRUE(exited(r, 0)) << r.out;
    const child_result c = run_in_child([&] {
        // The directory is changed in the child process only, which leaves the test program's own
        // directory as it was.
        check(::chdir(g.root.c_str()) == 0, "the installation entered");
        environment_test_support::start_front_end();
        zt_encapsulation::ZT_encapsulation_set_system_pause_ms_for_tests(0);
        const formalism_management::formalism f =
            formalism_management::get_formalism(demo_installation::formalism_id);
        contexte_global::set_session_formalism(f);
        contexte_global::set_connected_user(gestion_utilisateurs::get_user_by_name("Administrator"));
        gaq::question_tree services;
        qtree_parser::get_qtree(formalism_management::get_formalism_ref_file(f),
                                zt_strings::to_vstring("Administrator"), services);
        gaq::qtree_node item;
        check(find_item(services, demo_installation::sample_net_service, item), "the sample net's entry");
        // The registration taken below is for COMM_STD_OUT, so the item read from the menu has to
        // be of that same mode.
        check(item.ex_behaviour == ie::comm_behaviour_type::COMM_STD_OUT, "standard-output mode");

        // The model directory needs its ZT_MNGR before the launch: the formalism file is written
        // there, the item's last parameter is a relative name in it, and the lock is awaited
        // there.
        const std::string model = g.root + "/model";
        ::mkdir(model.c_str(), 0700);
        ::mkdir((model + "/ZT_MNGR").c_str(), 0700);
        write_file(model + "/ZT_MNGR/.formalism", "OBU-Net\n");
        // The registration is taken before the launch, which receives it; its name then leads to
        // the result file, and it is released only once that file has been read.
        ie::canal_descriptor result = ie::get_registration(ie::comm_behaviour_type::COMM_STD_OUT);
        ie::env_lancer_programme(services_fichiers::create_file_link(item.executable),
                                 item.parameter, services_fichiers::create_file_link(model),
                                 true, result, ie::no_connexion, item.protocol_safety, true, false, false,
                                 false);
        // Looks for the lock up to 2000 times with 5 ms between looks, about 10 seconds in all.
        // The assignment inside the condition ends the loop, without another sleep, as soon as the
        // lock exists.
        bool seen = false;
        for (int i = 0; i < 2000 && !(seen = exists(model + "/ZT_MNGR/ZT_exec_finished.lock")); ++i)
            ::usleep(5000);
        check(seen, "the exec-finished lock");
        const std::string text = read_file(services_fichiers::get_path(result.name));
        const std::size_t first = text.find('\n');
        // rfind from position 0 is a test of the beginning only, so what follows "3:1.0," on the
        // START_TOOL line is left free.
        check(text.rfind("START_TOOL(1:C,2,1,2,6,2,3,6:dravis,3:1.0,", 0) == 0, text);
        // Everything after the first line must match exactly, three sets and the closing
        // END_TOOL(0). The counts are text lengths: "idle : 1" has 8 characters, "(unnamed) : inf"
        // has 15. If there were no newline, npos + 1 wraps to 0 and the whole text is compared,
        // which fails without substr throwing.
        check(text.substr(first + 1) ==
                  "DE()\nRT(8:idle : 1)\nFE()\nDE()\nRT(8:busy : 1)\nFE()\nDE()\nRT(15:(unnamed) : inf)\nFE()\n"
                  "END_TOOL(0)\n",
              "the result file:\n" + text);
        ie::release_registration(result);
    });
    expect_child_ok(c);
}

}  // namespace

}  // namespace demo_sample_net_test
