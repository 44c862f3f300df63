// The pages of a hierarchical model and the transfer of a model to the
// editor, page within page.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "context/contexte_global.hpp"
#include "context/low_level_model_management.hpp"
#include "context/tests/model_store_support.hpp"
#include "system/file_links.hpp"
#include "system/tests/output_files_test_support.hpp"
#include "system/utilitaires_traces.hpp"

namespace low_level_model_management_transfer_test {

namespace {

using namespace model_store_support;
using namespace output_files_test_support;
using utilitaires_traces::categorie_de_traces;
using strings = std::vector<std::string>;

// A box whose creation command carries that third argument: V > 0 opens
// page V, V < -1 page -V, 0 and -1 none.
gdi::dolv_instruction box(std::int32_t id, std::int32_t third) {
    // The argument order fixes the wire text: name, box id, then the page argument, so box(5, -2)
    // is sent as CB(3:sub,5,-2), where 3 is the length of "sub".
    gdi::dolv_instruction b = gdi::create_dolv_instruction(gdi::type_dolv_instruction::CREATE_BOX);
    gdi::add_argument(b, "sub");
    gdi::add_argument(b, id);
    gdi::add_argument(b, third);
    return b;
}

// A hierarchical model of pages, each given as its id and its boxes (box
// id, third argument of its creation); every page also holds a node of id
// 10 x its id.
llmm::model_description model_of(
    const std::vector<
        std::pair<llmm::dolv_page_id, std::vector<std::pair<std::int32_t, std::int32_t>>>>& pages) {
    llmm::model_description m = llmm::create_empty_model(true);
    for (const auto& [id, boxes] : pages) {
        llmm::page_description p = llmm::create_page("", id);
        // The node id shows which page a sent line came from: CN(5:place,20) can only belong to
        // page 2.
        file_into(p, {dc::make_creer_noeud("place", 10 * id)});
        for (const auto& [b, opens] : boxes) file_into(p, {box(b, opens)});
        // The page whose id is root_page_id becomes the root. The others become extra pages in the
        // order listed, which is the order get_id_extra_page_n counts in.
        llmm::put_page_in_model(m, p, id == llmm::root_page_id);
    }
    // The caller owns the result and has to pass it to dispose_model; the fixture does so only for
    // its own member.
    return m;
}

// Gives each test a freshly initialised model store and global context. Tests build their model
// into the member and leave its release to TearDown; other models they make in the parent process
// are disposed of by hand.
class ModelTransfer : public ::testing::Test {
  protected:
    void SetUp() override {
        llmm::reset_for_tests();
        llmm::init_model_management();
        // Reading a model from disk asks the session's formalism.
        contexte_global::reset_for_tests();
        contexte_global::init_global_context();
    }
    void TearDown() override {
        // The model is released first, while the store and the context it was built under are
        // still in place.
        llmm::dispose_model(model);
        llmm::reset_for_tests();
        contexte_global::reset_for_tests();
    }
    llmm::model_description model;
};

// A page's own objects come first, then the pages its boxes open, depth first. CD(n) enters the
// page of box n and CD(0) leaves it, so the two CD(0) in a row close page 3 and then page 2. Box
// 6, created with 0, gets no CD.
const strings golden = {
    "DE()",           "CN(5:place,10)", "CB(3:sub,5,-2)", "CB(3:sub,6,0)",  // the root page
    "CD(5)",          "CN(5:place,20)", "CB(3:sub,8,-3)",                   // page 2
    "CD(8)",
    "CN(5:place,30)",  // page 3
    "CD(0)",          "CD(0)",          "FE()",
};

TEST_F(ModelTransfer, TheEditorReceivesThePagesWithinTheirBoxes) {
    model = model_of({{1, {{5, -2}, {6, 0}}}, {2, {{8, -3}}}, {3, {}}});
    // The collector has to exist before the transfer: its constructor empties sent() and installs
    // the sender that fills it.
    client_collector editor;
    llmm::send_model_to_orvel(model);
    EXPECT_EQ(sent(), golden);
}

TEST_F(ModelTransfer, AModelReadFromDiskIsSentTheSameWay) {
    // Page 3 is filed before page 2 here, yet the same golden list is expected: the order of
    // sending follows the boxes, not the order of the pages in the model.
    model = model_of({{1, {{5, -2}, {6, 0}}}, {3, {}}, {2, {{8, -3}}}});
    const temp_dir dir;
    llmm::save_model(model, file_links::create_file_link(dir.path));
    llmm::model_description read;
    llmm::acquire_model_from_disk(read, file_links::create_file_link(dir.path));
    // The transfer runs in a child process so that the trace lines it prints can be read from
    // r.out. The collected messages stay in that process, so they are compared there.
    const child_result r = run_in_child([&] {
        utilitaires_traces::enable_trace(categorie_de_traces::U_LOW_LEVEL_MODEL_MANAGEMENT);
        client_collector editor;
        llmm::send_model_to_orvel(read);
        utilitaires_traces::disable_trace(categorie_de_traces::U_LOW_LEVEL_MODEL_MANAGEMENT);
        check(sent() == golden, "the golden list");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // The trace gives the page resolved from the argument, not the argument itself: -2 on box 5
    // becomes 2, and 0 on box 6 becomes -1. The positive number is printed with a leading space,
    // the negative one without.
    EXPECT_NE(r.out.find("Page associee a la boite 5: 2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Page associee a la boite 6:-1\n"), std::string::npos) << r.out;
    llmm::dispose_model(read);
}

TEST_F(ModelTransfer, AFlatModelIsSentWithoutPages) {
    model = llmm::create_empty_model(false);
    llmm::page_description root = llmm::create_page("", 1);
    file_into(root,
              {dc::make_creer_noeud("place", 1), box(5, -2), dc::make_object_position(5, 1, 2)});
    llmm::put_page_in_model(model, root, true);
    client_collector editor;
    llmm::send_model_to_orvel(model);
    // In a flat model the -2 of box 5 is sent unchanged but never followed: no CD appears, and the
    // absence of a page 2 is no error.
    EXPECT_EQ(sent(), (strings{"DE()", "CN(5:place,1)", "CB(3:sub,5,-2)", "PO(5,1,2)", "FE()"}));
}

TEST_F(ModelTransfer, ATreeThatComesBackOnItselfIsRefusedBeforeAnythingIsSent) {
    // A page is refused when it is met again on the path leading to it. In the longer cycle, box 5
    // enters page 2, box 7 enters page 3, and box 9 asks for page 2 while that page is still open.
    const struct {
        const char* name;
        std::vector<
            std::pair<llmm::dolv_page_id, std::vector<std::pair<std::int32_t, std::int32_t>>>>
            pages;
        const char* refusal;
    } cases[] = {
        {"a page opens itself",
         {{1, {{5, -2}}}, {2, {{7, 2}}}},
         "SEND_MODEL_TO_ORVEL : Box #7 of page #2 opens page #2, which is already being sent\n"},
        {"a page opens the root page",
         {{1, {{5, -2}}}, {2, {{7, 1}}}},
         "SEND_MODEL_TO_ORVEL : Box #7 of page #2 opens page #1, which is already being sent\n"},
        {"a longer cycle",
         {{1, {{5, -2}}}, {2, {{7, -3}}}, {3, {{9, -2}}}},
         "SEND_MODEL_TO_ORVEL : Box #9 of page #3 opens page #2, which is already being sent\n"},
        {"a page opened from no page there",
         {{1, {{5, -4}}}, {2, {}}},
         "GET_PAGE_DESC : Cannot find the description of page #4\n"},
    };
    for (const auto& c : cases) {
        llmm::model_description m = model_of(c.pages);
        const child_result r = run_in_child([&] {
            client_collector editor;
            check(raises<llmm::MODEL_MANAGEMENT_ERROR>([&] { llmm::send_model_to_orvel(m); }),
                  "refused");
            // Not even DE() may have gone out. The longer cycle shows up only at page 3, so the
            // whole tree has to be walked before the first message is sent.
            check(sent().empty(), "nothing sent");
        });
        EXPECT_EQ(r.exit_code, 0) << c.name << ": " << r.error;
        EXPECT_EQ(r.out, c.refusal) << c.name;
        llmm::dispose_model(m);
    }
    // A page opened twice, with no cycle, is sent twice.
    model = model_of({{1, {{5, -2}, {6, -3}}}, {2, {{8, -3}}}, {3, {}}});
    client_collector editor;
    llmm::send_model_to_orvel(model);
    // Page 3 goes out under box 8 inside page 2, then again under box 6 of the root. Its first
    // sending was closed by CD(0) before the second began, so it is not on the current path and is
    // accepted.
    EXPECT_EQ(sent(),
              (strings{"DE()", "CN(5:place,10)", "CB(3:sub,5,-2)", "CB(3:sub,6,-3)", "CD(5)",
                       "CN(5:place,20)", "CB(3:sub,8,-3)", "CD(8)", "CN(5:place,30)", "CD(0)",
                       "CD(0)", "CD(6)", "CN(5:place,30)", "CD(0)", "FE()"}));
}

TEST_F(ModelTransfer, ThePageABoxOpens) {
    // The root's four boxes cover each form of the argument: 0 and -1 for no page, -4 and 4 for
    // the same page 4.
    model = model_of({{1, {{1, 0}, {2, -1}, {3, -4}, {4, 4}}}, {4, {{5, 0}}}});
    EXPECT_EQ(llmm::get_id_page_from_box(model, 1, 1), -1);
    EXPECT_EQ(llmm::get_id_page_from_box(model, 2, 1), -1);
    EXPECT_EQ(llmm::get_id_page_from_box(model, 3, 1), 4) << "written -4";
    EXPECT_EQ(llmm::get_id_page_from_box(model, 4, 1), 4) << "written 4";
    // This overload takes box and page packed in one extended id, here box 5 of page 4.
    EXPECT_EQ(llmm::get_id_page_from_box(model, llmm::create_extended_dolv_id(5, 4)), -1);
    const child_result r = run_in_child([&] {
        check(raises<llmm::MODEL_MANAGEMENT_ERROR>(
                  [&] { (void)llmm::get_id_page_from_box(model, 9, 1); }),
              "no box 9");
        llmm::model_description flat = llmm::create_empty_model(false);
        check(raises<llmm::MODEL_MANAGEMENT_ERROR>(
                  [&] { (void)llmm::get_id_page_from_box(flat, 1, 2); }),
              "flat");
        (*model.extra_pages)[0].page_type = llmm::type_page::LINK;
        // Page 4 is the first extra page, hence index 0 above. Its type can still be asked once it
        // is a link, while its description and its boxes are refused. The change is made in the
        // child process, so the fixture's model keeps its type.
        check(llmm::get_page_type(model, 4) == llmm::type_page::LINK, "a link page's type");
        check(raises<llmm::MODEL_MANAGEMENT_ERROR>([&] { (void)llmm::get_page_desc(model, 4); }),
              "no description of a link page");
        // The same box 5 of page 4 answered -1 before the page became a link, so the refusal comes
        // from the page type and not from a missing box.
        check(raises<llmm::MODEL_MANAGEMENT_ERROR>(
                  [&] { (void)llmm::get_id_page_from_box(model, 5, 4); }),
              "nor its boxes");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // One line for each of the four refusals, in call order and compared to the character; asking
    // for the link page's type prints nothing.
    EXPECT_EQ(r.out,
              "GET_ID_PAGE_FROM_BOX : Box #9does not exist in page #1\n"
              "GET_ID_PAGE_FROM_BOX : You cannot get information from an extra page when the model "
              "is flat\n"
              "GET_PAGE_DESC : Cannot access that way to a link page\n"
              "GET_ID_PAGE_FROM_BOX : function not supported for link pages\n");
}

TEST_F(ModelTransfer, PagesOfAModelByIdentifier) {
    model = model_of({{1, {}}, {2, {}}, {3, {}}});
    EXPECT_EQ(llmm::get_page_type(model, 1), llmm::type_page::DIRECT);
    EXPECT_EQ(all_objects(llmm::get_page_desc(model, 3)), strings{"CN(5:place,30)\n"});
    // Positions start at 1 and leave out the root: position 1 is page 2, position 2 is page 3.
    EXPECT_EQ(llmm::get_id_extra_page_n(model, 2), 3);
    const child_result r = run_in_child([&] {
        llmm::model_description flat = llmm::create_empty_model(false);
        llmm::model_description bare = llmm::create_empty_model(true);
        // Page 1 of a flat model is answered from its root_page field, even though no page has
        // been put in it.
        check(llmm::get_page_desc(flat, 1) == flat.root_page, "the root page of a flat model");
        // Each function is tried on a flat model, on a hierarchical one without extra pages, and
        // with an unknown page or position. Positions 3 and 0 lie just outside the valid range 1
        // to 2.
        for (const auto& op :
             std::vector<std::function<void()>>{[&] { (void)llmm::get_page_desc(flat, 2); },
                                                [&] { (void)llmm::get_page_desc(bare, 2); },
                                                [&] { (void)llmm::get_page_desc(model, 9); },
                                                [&] { (void)llmm::get_page_type(flat, 2); },
                                                [&] { (void)llmm::get_page_type(bare, 2); },
                                                [&] { (void)llmm::get_page_type(model, 9); },
                                                [&] { (void)llmm::get_id_extra_page_n(flat, 1); },
                                                [&] { (void)llmm::get_id_extra_page_n(bare, 1); },
                                                [&] { (void)llmm::get_id_extra_page_n(model, 3); },
                                                [&] { (void)llmm::get_id_extra_page_n(model, 0); }})
            check(raises<llmm::MODEL_MANAGEMENT_ERROR>(op), "refused");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // The ten lines follow the order of the calls, so adding or moving an operation means changing
    // this text too. Refusals of get_id_extra_page_n are printed under the name GET_PAGE_ID.
    EXPECT_EQ(r.out,
              "GET_PAGE_DESC : You cannot use this primitive whith a \"flat\" formalism\n"
              "GET_PAGE_DESC : No extra page in the model\n"
              "GET_PAGE_DESC : Cannot find the description of page #9\n"
              "GET_PAGE_TYPE : only root pages are accepted for \"flat\" models\n"
              "GET_PAGE_TYPE : No extra page in model\n"
              "GET_PAGE_TYPE : Cannot find the description of page #9\n"
              "GET_PAGE_ID : only root pages are accepted for \"flat\" models\n"
              "GET_PAGE_ID : Panic, No extra page in model\n"
              "GET_PAGE_ID : You cannot access page # 3 while there are only 2\n"
              "GET_PAGE_ID : You cannot access page # 0 while there are only 2\n");
}

}  // namespace

}  // namespace low_level_model_management_transfer_test
