/*
 * Reads a menu holding a single service for user alice, in a child process and from files written
 * on the spot, then hands the tree's text to ZT_encapsulation_stdout. The test checks the child's
 * exit code alone and prints its output without comparing it with an expected tree.
 */
#include <gtest/gtest.h>

#include "qtree/tests/qtree_reader_support.hpp"
#include "system/zt_encapsulation.hpp"

using namespace qtree_reader_support;

TEST(Smoke, ReadsAMenu) {
    const reader_installation ri;
    const std::string svc = ri.file("svc", R"(services_file begin
service (terminal, 'Run')
  access inclusive all_users end_access
  begin_precondition true end_precondition
  executable ($(ZT_ADMIN_DIR)'bin/run', 'p', comm_nammed_pipe, RUN) protocol (safe)
  question_info (stop_allowed, historic, no_info, no_formalism)
end_service
end
)");
    const std::string root = ri.file("root", "reference_file ('Main') begin service ('" + svc + "') end\n");
    const child_result r = run_in_child([&] {
        ri.enter();
        gaq::question_tree t;
        qtree_parser::get_qtree(services_fichiers::create_file_link(root), zt_strings::to_vstring("alice"), t);
        std::string s = tree_text(t);
        zt_encapsulation::ZT_encapsulation_stdout(s);
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    std::cout << r.out;
}
