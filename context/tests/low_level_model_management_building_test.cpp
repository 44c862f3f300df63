// Filing DOLV programs into pages, pages into models, and the structure
// page of a hierarchical model.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "context/low_level_model_management.hpp"
#include "context/tests/model_store_support.hpp"
#include "system/tests/output_files_test_support.hpp"
#include "system/utilitaires_traces.hpp"

namespace low_level_model_management_building_test {

namespace {

using namespace model_store_support;
using namespace output_files_test_support;
using utilitaires_traces::categorie_de_traces;
using strings = std::vector<std::string>;

gdi::dolv_instruction begin_model() {
    return dc::make_begin_model();
}
gdi::dolv_instruction end_model() {
    return dc::make_end_model();
}
// Printed as "CN(5:place,3)" for id 3: a string argument shows as its length, a colon and its
// text. The expected texts below all use this form.
gdi::dolv_instruction node(std::int32_t id) {
    return dc::make_creer_noeud("place", id);
}
gdi::dolv_instruction box(std::int32_t id) {
    return dc::make_creer_boite("sub", id, 0);
}
// The ends are always 1 and 2. Filing does not look them up: the cases below file this connector
// in a page that holds neither.
gdi::dolv_instruction arc(std::int32_t id) {
    return dc::make_creer_connecteur("arc", id, 1, 2);
}
gdi::dolv_instruction text(std::int32_t id) {
    return dc::make_creer_texte("name", id, "x");
}
gdi::dolv_instruction position(std::int32_t id) {
    return dc::make_object_position(id, 10, 20);
}
// Arguments are positional, so the order of these calls matters: title, id, two integers, then the
// line. For id 6 it prints as "CM(5:lines,6,1,1,2:l1)".
gdi::dolv_instruction multi(std::int32_t id) {
    gdi::dolv_instruction i =
        gdi::create_dolv_instruction(gdi::type_dolv_instruction::CREATE_MULTI_TEXT);
    gdi::add_argument(i, "lines");
    gdi::add_argument(i, id);
    gdi::add_argument(i, 1);
    gdi::add_argument(i, 1);
    gdi::add_argument(i, "l1");
    return i;
}

// One program and what the page must hold after filing it. Each string in nodes, boxes and
// connectors is the whole description of one object, with the texts and positions that joined it;
// traced is the child's complete output.
struct filing_case {
    const char* name;
    // A function rather than a ready program, so that the instructions are created inside the
    // child, after its reset and initialisation.
    std::function<gdi::dolv_program()> program;
    strings nodes, boxes, connectors;
    std::string traced;  // what INTERNAL_ERROR and INTERNAL_WARNING show
    bool refused = false;
};

// Every case gets a child and an empty page of its own. For a refused program the expected objects
// are those filed before the offending instruction, since a refusal does not undo them.
TEST(ModelBuilding, WhatFilingAProgramMakesOfAPage) {
    const std::string node3 = "CN(5:place,3)\n";
    const std::string text3 = "CT(4:name,3,1:x)\n";
    const std::vector<filing_case> cases = {
        {"a whole model: begin and end are ignored",
         [] {
             return program({begin_model(), node(3), text(3), end_model()});
         },
         {node3 + text3},
         {},
         {},
         "PUT_OBJECT_IN_PAGE : Warning, BEGIN_MODEL is ignored\n"
         "PUT_OBJECT_IN_PAGE : Warning, END_MODEL is ignored\n"},
        {"a second creation joins the first",
         [] {
             // Both creations carry id 3, so there is still one node, whose description now holds
             // the creation twice, with the text between them in program order.
             return program({node(3), text(3), node(3)});
         },
         {node3 + text3 + node3},
         {},
         {},
         ""},
        {"a node's position comes after what it holds",
         [] {
             return program({node(3), text(3), position(3)});
         },
         {node3 + text3 + "PO(3,10,20)\n"},
         {},
         {},
         ""},
        {"a box's position comes after what it holds",
         [] {
             return program({box(7), text(7), position(7)});
         },
         {},
         {"CB(3:sub,7,0)\nCT(4:name,7,1:x)\nPO(7,10,20)\n"},
         {},
         ""},
        {"a connector's position is dropped",
         [] {
             // The position vanishes without a trace or a refusal, unlike the position of a node
             // or a box, which is kept.
             return program({arc(9), position(9)});
         },
         {},
         {},
         {"CA(3:arc,9,1,2)\n"},
         ""},
        {"a position before its object is dropped",
         [] {
             // Nothing with id 4 exists yet when the position arrives. It is not remembered
             // either: the node filed afterwards has none.
             return program({position(4), node(4)});
         },
         {"CN(5:place,4)\n"},
         {},
         {},
         ""},
        {"a text goes to the node before the box",
         [] {
             // A box and a node may share id 5. The text joins the node although the box came
             // first in the program, so the kind of object decides and not the order.
             return program({box(5), node(5), text(5)});
         },
         {"CN(5:place,5)\nCT(4:name,5,1:x)\n"},
         {"CB(3:sub,5,0)\n"},
         {},
         ""},
        {"a text of a connector",
         [] {
             // Both kinds of text may belong to a connector, and they follow it in the order they
             // were filed.
             return program({arc(6), text(6), multi(6)});
         },
         {},
         {},
         {"CA(3:arc,6,1,2)\nCT(4:name,6,1:x)\nCM(5:lines,6,1,1,2:l1)\n"},
         ""},
        {"a text of no object",
         [] {
             // Id 5 belongs to nothing, so filing stops there: node 1 stays in the page and node 2
             // is never reached.
             return program({node(1), text(5), node(2)});
         },
         {"CN(5:place,1)\n"},
         {},
         {},
         "PUT_OBJECT_IN_PAGE : The corresponding object does not exist (single line text)\n",
         true},
        {"a multi-line text of no object",
         [] {
             return program({node(1), multi(5)});
         },
         {"CN(5:place,1)\n"},
         {},
         {},
         "PUT_OBJECT_IN_PAGE : The corresponding object does not exist (multi-line text)\n",
         true},
        {"a command that describes no object",
         [] {
             return program({node(1), dc::make_knock_out("x", 1)});
         },
         {"CN(5:place,1)\n"},
         {},
         {},
         "PUT_OBJECT_IN_PAGE : KNOCK_OUT instruction should never appear here\n",
         true},
        {"an intermediary point",
         [] { return program({dc::make_intermediary_point(1, 2, 3)}); },
         {},
         {},
         {},
         "PUT_OBJECT_IN_PAGE : INTERMEDIARY_POINT instruction should never appear here\n",
         true},
        {"an object of a negative id",
         [] { return program({node(-1)}); },
         {},
         {},
         {},
         "PUT_OBJECT_IN_PAGE : Bad object identifier -1\n",
         true},
        {"a text of an id below -1",
         [] {
             // The identifier itself is refused here, with another message than for a valid id
             // that no object has. Node 2, filed before it, stays.
             return program({node(2), text(-5)});
         },
         {"CN(5:place,2)\n"},
         {},
         {},
         "PUT_OBJECT_IN_PAGE : Bad object identifier -5\n",
         true},
        {"a position of an id below -1",
         [] { return program({position(-7)}); },
         {},
         {},
         {},
         "PUT_OBJECT_IN_PAGE : Bad object identifier -7\n",
         true},
    };
    for (const filing_case& c : cases) {
        const child_result r = run_in_child([&] {
            llmm::reset_for_tests();
            llmm::init_model_management();
            // The lines on the ignored BEGIN_MODEL and END_MODEL are warnings, and the first case
            // expects them in the output.
            utilitaires_traces::enable_trace(categorie_de_traces::INTERNAL_WARNING);
            llmm::page_description page = llmm::create_page("f", 1);
            gdi::dolv_program p = c.program();
            // The program is kept as text to compare after the call, because filing must leave the
            // caller's program alone, also when it refuses part of it.
            const std::string before = lines(p);
            const bool refused =
                raises<llmm::MODEL_MANAGEMENT_ERROR>([&] { llmm::put_object_in_page(page, p); });
            check(refused == c.refused, "refused or not");
            check(lines(p) == before, "the caller's program is left as it was");
            // The program is destroyed before the page is read. The objects found below must
            // therefore be the page's own copies and not the caller's instructions.
            gdi::destroy_dolv_program(p);
            check(objects(page, object_class::nodes) == c.nodes, "nodes");
            check(objects(page, object_class::boxes) == c.boxes, "boxes");
            check(objects(page, object_class::connectors) == c.connectors, "connectors");
            llmm::dispose_page(page);
        });
        EXPECT_EQ(r.exit_code, 0) << c.name << ": " << r.error;
        EXPECT_EQ(r.out, c.traced) << c.name;
    }
}

// The trace lists the whole program first, then each instruction as it is handled. The two lines
// about the table appear for the node, which takes a new entry, and not for the text, which joins
// that node.
TEST(ModelBuilding, FilingTracesEveryInstruction) {
    const child_result r = run_in_child([] {
        llmm::reset_for_tests();
        llmm::init_model_management();
        utilitaires_traces::enable_trace(categorie_de_traces::U_LOW_LEVEL_MODEL_MANAGEMENT);
        llmm::page_description page = llmm::create_page("f", 1);
        file_into(page, {node(3), text(3)});
        // Disposing of the page is traced under the same category, so its two lines belong to the
        // expected output.
        llmm::dispose_page(page);
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out,
              "--> PUT_OBJECT_IN_PAGE (PAGE_DESC, OBJ_DESCRIPTION)\n"
              "          CN(5:place,3)\n"
              "          CT(4:name,3,1:x)\n"
              "  =====> Travail sur l'instruction CN(5:place,3)\n"
              "  Remplissage de la table : 1/ 30\n"
              "  Indice rendu : 1\n"
              "  =====> Travail sur l'instruction CT(4:name,3,1:x)\n"
              "<-- PUT_OBJECT_IN_PAGE\n"
              "--> DISPOSE_PAGE (THE_PAGE)\n"
              "<-- DISPOSE_PAGE\n");
}

// Starts each test from a freshly initialised model management and disposes of the test's model
// afterwards. Tests that expect refusals work in a child on models of their own, to capture the
// messages, and leave the member untouched.
class ModelPages : public ::testing::Test {
  protected:
    void SetUp() override {
        llmm::reset_for_tests();
        llmm::init_model_management();
    }
    void TearDown() override {
        // Also reached when a test never assigned the model, so dispose_model has to accept a
        // default-built one. It comes before the reset, while the state the model was built on
        // still stands.
        llmm::dispose_model(model);
        llmm::reset_for_tests();
    }
    // A page with one node of the page's own id.
    static llmm::page_description page_with_node(llmm::dolv_page_id id) {
        // The function is static so that the child lambdas, which capture nothing, can call it.
        llmm::page_description p = llmm::create_page("", id);
        file_into(p, {node(id)});
        return p;
    }
    // Ids of the extra pages in table order. The loop stops at nb_extra_pages and not at the
    // table's size, since the places beyond it hold no page; with a count of 0 the table is not
    // touched.
    std::vector<llmm::dolv_page_id> slots() const {
        std::vector<llmm::dolv_page_id> ids;
        for (std::int32_t i = 0; i < model.nb_extra_pages; ++i)
            ids.push_back((*model.extra_pages)[static_cast<std::size_t>(i)].id);
        return ids;
    }
    llmm::model_description model;
};

TEST_F(ModelPages, EveryPageHasANodeOfItsIdInTheStructure) {
    model = llmm::create_empty_model(true);
    llmm::put_page_in_model(model, page_with_node(1), true);
    llmm::put_page_in_model(model, page_with_node(17), false);
    // The counter goes up by one for each page, to 3 after the first and 4 after the second,
    // whatever the page ids are. The structure nodes themselves take the page ids, 1 and 17.
    EXPECT_EQ(model.next_structure_id, 4);
    EXPECT_EQ(
        all_objects(model.structure_page),
        (strings{"CN(4:page,1)\nCT(6:pagenb,1,1:1)\n", "CN(4:page,17)\nCT(6:pagenb,17,2:17)\n"}));
    EXPECT_EQ(llmm::get_root_page(model).nb_node, 1);
    // The root page is held apart from the table of extra pages, so 17 stands there alone.
    EXPECT_EQ(slots(), (std::vector<llmm::dolv_page_id>{17}));
}

TEST_F(ModelPages, TheSixthExtraPageGrowsTheTable) {
    model = llmm::create_empty_model(true);
    for (llmm::dolv_page_id id = 2; id <= 6; ++id)
        llmm::put_page_in_model(model, page_with_node(id), false);
    // Pages 2 to 6 fill the five places exactly. The next one makes the table grow to ten, and the
    // pages already placed must keep their order.
    EXPECT_EQ(model.extra_pages->size(), 5u);
    llmm::put_page_in_model(model, page_with_node(7), false);
    EXPECT_EQ(model.extra_pages->size(), 10u);
    EXPECT_EQ(slots(), (std::vector<llmm::dolv_page_id>{2, 3, 4, 5, 6, 7}));
}

// A page without objects looks just like an unused place. The count of extra pages, and not the
// look of the entries, must therefore decide where the next page goes.
TEST_F(ModelPages, AnExtraPageWithoutObjectsKeepsItsSlot) {
    model = llmm::create_empty_model(true);
    llmm::put_page_in_model(model, llmm::create_page("", 2), false);  // no object yet
    llmm::put_page_in_model(model, page_with_node(3), false);
    EXPECT_EQ(slots(), (std::vector<llmm::dolv_page_id>{2, 3}));
    EXPECT_EQ(llmm::get_number_of_extra_page(model), 2);
    // The query counts from 1 and takes the page without objects for a free place, so it answers 1
    // although page 2 is there. Placing page 3 by that answer would overwrite page 2.
    EXPECT_EQ(llmm::get_new_place_for_page(*model.extra_pages), 1)
        << "the query itself is unchanged";
}

TEST_F(ModelPages, RefusedPlacementsLeaveTheModelAsItWas) {
    const child_result r = run_in_child([] {
        llmm::reset_for_tests();
        llmm::init_model_management();
        llmm::model_description m = llmm::create_empty_model(true);
        llmm::put_page_in_model(m, page_with_node(1), true);
        llmm::put_page_in_model(m, page_with_node(2), false);
        llmm::model_description flat = llmm::create_empty_model(false);
        // Each operation breaks one rule: a second root, an extra page in a flat model, an id
        // already in the table, a negative id, the root's id and the structure page's id. The
        // order matters, because the expected messages below follow it line by line.
        const std::vector<std::function<void()>> refused = {
            [&] { llmm::put_page_in_model(m, llmm::create_page("", 1), true); },
            [&] { llmm::put_page_in_model(flat, llmm::create_page("", 2), false); },
            [&] { llmm::put_page_in_model(m, llmm::create_page("", 2), false); },
            [&] { llmm::put_page_in_model(m, llmm::create_page("", -1), false); },
            // Saved, they would replace the files of the root page and of
            // the structure page.
            [&] { llmm::put_page_in_model(m, llmm::create_page("", 1), false); },
            [&] { llmm::put_page_in_model(m, llmm::create_page("", 0), false); },
        };
        for (const auto& op : refused) check(raises<llmm::MODEL_MANAGEMENT_ERROR>(op), "refused");
        // Two pages give a counter of 4 and two structure nodes. Had a refusal come after the node
        // was filed, or after the counter moved, these numbers would be higher.
        check(m.nb_extra_pages == 1 && m.next_structure_id == 4 && m.structure_page.nb_node == 2,
              "unchanged");
        llmm::dispose_model(m);
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out,
              "PUT_PAGE_IN_MODEL : The root page already exist!!!\n"
              "PUT_PAGE_IN_MODEL : only root pages are accepted for \"flat\" models\n"
              "PUT_PAGE_IN_MODEL : The page #2 already exist in the model\n"
              "PUT_PAGE_IN_MODEL : Bad value for parameter PAGE_IDENTIFIER\n"
              "PUT_PAGE_IN_MODEL : The page #1 already exist in the model\n"
              "PUT_PAGE_IN_MODEL : The page #0 already exist in the model\n");
}

TEST_F(ModelPages, DestroyingAPageMovesTheNextOnesDown) {
    model = llmm::create_empty_model(true);
    llmm::put_page_in_model(model, page_with_node(1), true);
    for (llmm::dolv_page_id id = 2; id <= 4; ++id)
        llmm::put_page_in_model(model, page_with_node(id), false);
    // Index 1 is page 3, as the table holds 2, 3, 4. This copies the page record but not its
    // descriptions, so it can show afterwards whether those were disposed of.
    const llmm::page_description copy_of_3 = (*model.extra_pages)[1];
    llmm::destroy_page_in_model(model, 3);
    EXPECT_EQ(slots(), (std::vector<llmm::dolv_page_id>{2, 4}));
    // Page 4 moved from index 2 to index 1, and its old place must be cleared; otherwise two
    // entries would share the same descriptions.
    EXPECT_EQ((*model.extra_pages)[2], llmm::empty_page);
    EXPECT_EQ(llmm::loc_get_node_n_dsc(copy_of_3, 1), llmm::no_dolv_instruction)
        << "its descriptions are disposed of";
    // Pages 1 to 4 each had a node, and destroying page 3 does not remove its own, so the count is
    // still 4.
    EXPECT_EQ(model.structure_page.nb_node, 4) << "its node stays";
    // Id 1 designates the root page, which is emptied in place and moves no extra page.
    llmm::destroy_page_in_model(model, 1);
    EXPECT_TRUE(llmm::is_page_empty(model.root_page));
}

TEST_F(ModelPages, RefusedDestructions) {
    const child_result r = run_in_child([] {
        llmm::reset_for_tests();
        llmm::init_model_management();
        llmm::model_description flat = llmm::create_empty_model(false);
        llmm::model_description bare = llmm::create_empty_model(true);
        llmm::model_description m = llmm::create_empty_model(true);
        llmm::put_page_in_model(m, page_with_node(2), false);
        // In order: a negative id, a flat model, a hierarchical model with no extra page, and an
        // id absent from a table that does hold a page. Each is refused with its own message, and
        // the first of these carries no method name.
        for (const auto& op :
             std::vector<std::function<void()>>{[&] { llmm::destroy_page_in_model(m, -1); },
                                                [&] { llmm::destroy_page_in_model(flat, 2); },
                                                [&] { llmm::destroy_page_in_model(bare, 2); },
                                                [&] { llmm::destroy_page_in_model(m, 5); }})
            check(raises<llmm::MODEL_MANAGEMENT_ERROR>(op), "refused");
        check(m.nb_extra_pages == 1, "unchanged");
        llmm::dispose_model(m);
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out,
              "Bad value for parameter PAGE_IDENTIFIER\n"
              "DESTROY_PAGE_IN_MODEL : only root pages are accepted for \"flat\" models\n"
              "DESTROY_PAGE_IN_MODEL : Table page is empty\n"
              "DESTROY_PAGE_IN_MODEL : The page 5 does not exist\n");
}

// The arguments are the box number, the model, the father page and the daughter page. Linking 1 to
// 4 with number 12 files a connector from node 1 to node 4 and a "boxnumber" text holding 12.
TEST_F(ModelPages, ALinkIsAConnectorBetweenTheNodesOfTwoPages) {
    model = llmm::create_empty_model(true);
    llmm::put_page_in_model(model, page_with_node(1), true);   // next_structure_id 3
    llmm::put_page_in_model(model, page_with_node(4), false);  // 4
    llmm::link_two_pages(12, model, 1, 4);
    // 4 is the node of page 4: the connector takes 5, and its text stays its own.
    EXPECT_EQ(objects(model.structure_page, object_class::connectors),
              (strings{"CA(5:hlink,5,1,4)\nCT(9:boxnumber,5,2:12)\n"}));
    // A connector numbered 4 would share its id with this node, and its text could end up here.
    // The node must still hold nothing but its page number.
    EXPECT_EQ(objects(model.structure_page, object_class::nodes)[1],
              "CN(4:page,4)\nCT(6:pagenb,4,1:4)\n");
    // The counter stood at 4, an id already in use, so the connector took 5 and the counter moved
    // on to 6.
    EXPECT_EQ(model.next_structure_id, 6);
    // The opposite direction is a link of its own: it takes the next id, 6, and leaves the first
    // connector as it is.
    llmm::link_two_pages(13, model, 4, 1);
    EXPECT_EQ(objects(model.structure_page, object_class::connectors)[1],
              "CA(5:hlink,6,4,1)\nCT(9:boxnumber,6,2:13)\n");
}

TEST_F(ModelPages, ALinkNeedsBothPages) {
    const child_result r = run_in_child([] {
        llmm::reset_for_tests();
        llmm::init_model_management();
        llmm::model_description m = llmm::create_empty_model(true);
        llmm::put_page_in_model(m, page_with_node(1), true);
        // Page 2 does not exist. It is given first as the daughter and then as the father, and the
        // two messages tell which end was not found.
        check(raises<llmm::MODEL_MANAGEMENT_ERROR>([&] { llmm::link_two_pages(3, m, 1, 2); }), "d");
        check(raises<llmm::MODEL_MANAGEMENT_ERROR>([&] { llmm::link_two_pages(3, m, 2, 1); }), "f");
        // The counter is still the 3 left by the root page, so both ends must be found before an
        // id is taken or a connector filed.
        check(m.structure_page.nb_connectors == 0 && m.next_structure_id == 3, "unchanged");
        llmm::dispose_model(m);
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out,
              "LINK_TWO_PAGES : cannot find daughter page #2 in structure graph\n"
              "LINK_TWO_PAGES : cannot find father page #2 in structure graph\n");
}

}  // namespace

}  // namespace low_level_model_management_building_test
