// Looking objects up in the hashed tables of a page and reading their
// descriptions.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "containers/glst_chaine_variables.hpp"
#include "context/low_level_model_management.hpp"
#include "context/tests/model_store_support.hpp"
#include "system/tests/output_files_test_support.hpp"
#include "system/utilitaires_traces.hpp"

namespace low_level_model_management_lookups_test {

namespace {

using namespace model_store_support;
using namespace output_files_test_support;
using utilitaires_traces::categorie_de_traces;
using chv = glst_chaine_variables::internal_glst_chv;

// Each test gets a freshly reset and initialised unit and one page numbered root_page_id, that is
// 1. The tests file objects into that page and look them up by position or by identifier, so
// nothing filed by one test is seen by the next.
class ModelLookups : public ::testing::Test {
  protected:
    void SetUp() override {
        llmm::reset_for_tests();
        llmm::init_model_management();
        page = llmm::create_page("OBU-Net", llmm::root_page_id);
    }
    void TearDown() override {
        // The page must go before the reset: dispose_page raises MODEL_MANAGEMENT_NOT_INITIALIZED
        // once the unit is no longer initialised.
        llmm::dispose_page(page);
        llmm::reset_for_tests();
    }
    llmm::page_description page;
};

// The ids of the nodes by position.
std::vector<llmm::dolv_obj_id> node_ids(const llmm::page_description& p) {
    // Positions run from 1 to get_nb_node, and position 0 is refused. Each description asked for
    // here belongs to the caller, so it is destroyed as soon as its identifier has been read.
    std::vector<llmm::dolv_obj_id> ids;
    for (std::int32_t n = 1; n <= llmm::get_nb_node(p); ++n) {
        gdi::dolv_program copy = llmm::get_node_n_dsc(p, n, true);
        ids.push_back(llmm::get_dolv_id(copy));
        gdi::destroy_dolv_program(copy);
    }
    return ids;
}

TEST_F(ModelLookups, PositionsFollowTheBucketsNotTheOrderOfCreation) {
    // The bucket of an object is its identifier rem 16, plus 1. So 5 and 21 both give 6, 16 gives
    // 1 and 3 gives 4. Positions go through the buckets in turn, which puts 16 first although it
    // was filed second.
    for (const std::int32_t id : {5, 16, 21, 3})
        file_into(page, {dc::make_creer_noeud("place", id)});
    EXPECT_EQ(node_ids(page), (std::vector<llmm::dolv_obj_id>{16, 3, 5, 21}));
    // 16 in bucket 1, 3 in bucket 4, 5 and 21 in bucket 6 in their order.
    EXPECT_EQ(page.node_table[0].count, 1);
    // The table is indexed from 0, so bucket 4 is node_table[3] and bucket 6 is node_table[5].
    EXPECT_EQ(page.node_table[3].count, 1);
    EXPECT_EQ(page.node_table[5].count, 2);
    EXPECT_EQ(llmm::get_nb_node(page), 4);
}

TEST_F(ModelLookups, The31stObjectOfABucketGrowsItAndKeepsTheIndices) {
    std::vector<gdi::dolv_program> before;
    // Multiples of 16 all have remainder 0, so these 30 nodes (0 to 464) fill bucket 1 exactly to
    // the size of its first array. The next multiple, 480, is what forces the growth.
    for (std::int32_t k = 0; k < 30; ++k) file_into(page, {dc::make_creer_noeud("place", 16 * k)});
    // A reference, not a copy: the checks after the growth must read the page's own bucket, with
    // its new count and array.
    llmm::el_tab_obj& bucket = page.node_table[0];
    ASSERT_EQ(bucket.objects->size(), 30u);
    before.assign(bucket.objects->begin(), bucket.objects->end());
    // The copy shares the array of objects but keeps its own counts, 30 in this bucket and 30
    // nodes in all. The last checks of the test rest on that difference.
    const llmm::page_description copy = page;  // made before the growth

    // The child makes it possible to capture the trace of the lookup, which reports the new
    // filling, 31 out of 60, and the index given back.
    const child_result r = run_in_child([&] {
        utilitaires_traces::enable_trace(categorie_de_traces::U_LOW_LEVEL_MODEL_MANAGEMENT);
        llmm::el_tab_obj chosen;
        // The last argument allows creation. Identifier 480 is not in the bucket, so it receives
        // the index after the 30 in use, and created tells the caller that the place is new.
        const llmm::object_place p = llmm::find_the_right_place(page.node_table, 480, chosen, true);
        check(p.index == 31 && p.created, "made at 31");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "Remplissage de la table : 31/ 60\nIndice rendu : 31\n");

    file_into(page, {dc::make_creer_noeud("place", 480)});
    EXPECT_EQ(bucket.objects->size(), 60u);
    EXPECT_EQ(bucket.count, 31);
    // Growing must keep each description at its old index, because positions handed out earlier
    // still refer to them. Slot 30, counted from 0, now holds object 480, so the check for empty
    // slots begins at 31.
    for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ((*bucket.objects)[i], before[i]) << i;
    for (std::size_t i = 31; i < 60; ++i)
        EXPECT_EQ((*bucket.objects)[i], llmm::no_dolv_instruction);
    // Without creation the lookup must find each object where it was filed: 0 at index 1, 464 at
    // index 30 and 480 at index 31. Indices count from 1, so index k + 1 is element k of the
    // array. The direct search of the bucket must agree.
    for (std::int32_t k = 0; k <= 30; ++k) {
        llmm::el_tab_obj chosen;
        const llmm::object_place p =
            llmm::find_the_right_place(page.node_table, 16 * k, chosen, false);
        EXPECT_EQ(p.index, k + 1);
        EXPECT_FALSE(p.created);
        EXPECT_EQ(llmm::search_object(*chosen.objects, chosen.count, 16 * k), k + 1);
    }
    // The copy reads the live array: its 30 objects, not the 31st.
    EXPECT_EQ(copy.node_table[0].objects, bucket.objects);
    // Position 30 holds 16 * 29 = 464. Position 31 is refused because the range check uses the
    // copy's own node count, even though the shared array does hold a 31st object.
    EXPECT_EQ(lines(llmm::loc_get_node_n_dsc(copy, 30)), "CN(5:place,464)\n");
    EXPECT_THROW((void)llmm::loc_get_node_n_dsc(copy, 31), llmm::MODEL_MANAGEMENT_ERROR);
    EXPECT_THROW((void)llmm::get_obj_desc(copy, 480), llmm::MODEL_MANAGEMENT_ERROR)
        << "not filed as far as the copy knows";
}

TEST(ModelLookupsCopies, ACopyOfAPageNeverReadsFreedMemory) {
    // Run under the sanitizers: a copy keeps the shared array alive and
    // finds it grown, and after a disposal it finds empty descriptions.
    llmm::reset_for_tests();
    llmm::init_model_management();
    llmm::page_description page = llmm::create_page("f", 1);
    // The creation and the text name the same object, 0, so they end up in one description of two
    // instructions, as the lookup by identifier shows further down.
    file_into(page, {dc::make_creer_noeud("place", 0), dc::make_creer_texte("name", 0, "p0")});
    // One copy is taken at each size, so copies[k] knows k + 1 nodes, from 1 up to 101. All the
    // identifiers are multiples of 16 and share bucket 1, which therefore has to grow past 60
    // while older copies are still held.
    std::vector<llmm::page_description> copies{page};
    for (std::int32_t k = 1; k <= 100; ++k) {
        file_into(page, {dc::make_creer_noeud("place", 16 * k)});
        copies.push_back(page);
    }
    for (const llmm::page_description& c : copies) {
        // The identifiers differ from node to node, so just the first nine characters, which are
        // common to all these nodes, are compared. The description returned here stays the
        // property of the page and is not destroyed.
        for (std::int32_t n = 1; n <= c.nb_node; ++n)
            EXPECT_EQ(lines(llmm::loc_get_node_n_dsc(c, n)).substr(0, 9), "CN(5:plac");
        // Looking up by identifier hands over a copy that the caller must destroy. The description
        // returned by loc_get_node_n_dsc, in the loop above, must not be.
        gdi::dolv_program d = llmm::get_obj_desc(c, 0);
        EXPECT_EQ(lines(d), "CN(5:place,0)\nCT(4:name,0,2:p0)\n");
        gdi::destroy_dolv_program(d);
    }
    {
        // The model is given one more copy of the page, so page and the vector keep their own
        // counts and array pointers when the model is disposed of.
        llmm::page_description one_copy = page;
        llmm::model_description m = llmm::create_empty_model(false);
        llmm::put_page_in_model(m, one_copy, true);
        llmm::dispose_model(m);  // disposes of the descriptions every copy shares
    }
    // The copies still carry their old node counts, so the position passes the range check and
    // what comes back is an empty description, not an exception.
    for (const llmm::page_description& c : copies)
        EXPECT_EQ(llmm::loc_get_node_n_dsc(c, c.nb_node), llmm::no_dolv_instruction);
    // By identifier the outcome is different: an emptied description no longer matches any object,
    // so the lookup raises. 1600 is 16 * 100, the last node filed.
    EXPECT_THROW((void)llmm::get_obj_desc(copies.front(), 0), llmm::MODEL_MANAGEMENT_ERROR);
    EXPECT_THROW((void)llmm::get_obj_desc(copies.back(), 1600), llmm::MODEL_MANAGEMENT_ERROR);
    llmm::dispose_page(page);  // a second disposal frees nothing twice
    for (llmm::page_description& c : copies) llmm::dispose_page(c);
    llmm::reset_for_tests();
}

TEST_F(ModelLookups, TheIndexAnswersWhatTheWalkOfTheBucketAnswers) {
    // The fixed seed repeats the same sequence on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> ids(0, 2000);
    // Random identifiers, then identifiers in strides of the index's table
    // sizes, which all start at the same slot.
    std::vector<std::int32_t> filed;
    // 600 draws among 2001 values may well repeat, and the strides overlap too, so the index is
    // also tried with identifiers that come back.
    for (int k = 0; k < 600; ++k) filed.push_back(ids(random));
    for (const std::int32_t stride : {17, 37, 1361})
        for (std::int32_t k = 1; k <= 120; ++k) filed.push_back(stride * k);
    // The kind goes by the rank in the list, so the 960 entries are shared out as 320 per table.
    // The same number can land in several tables: 629 is filed as a node when it comes from 17 *
    // 37 and as a box when it comes from 37 * 17. Each table must answer for itself.
    for (std::size_t k = 0; k < filed.size(); ++k) {
        const std::int32_t id = filed[k];
        gdi::dolv_instruction creation = k % 3 == 0   ? dc::make_creer_noeud("n", id)
                                         : k % 3 == 1 ? dc::make_creer_boite("b", id, 0)
                                                      : dc::make_creer_connecteur("c", id, 1, 2);
        file_into(page, {creation});
    }
    for (const llmm::tab_obj* table : {&page.node_table, &page.box_table, &page.connector_table}) {
        // Up to 2000 each identifier is tried, then one in 17. A step of 17 moves on by one
        // bucket, so all 16 are visited in turn. Both answers occur above 2000: 14971 = 1361 * 11
        // was filed, while 2017 was not. The bound lies one stride beyond the largest identifier
        // filed.
        for (std::int32_t id = 0; id <= 1361 * 121; id += id < 2000 ? 1 : 17) {
            const llmm::el_tab_obj& bucket = (*table)[static_cast<std::size_t>(id % 16)];
            // The table is read through a pointer to const, so the lookup is given a local copy of
            // the bucket to work with.
            llmm::el_tab_obj lookup = bucket;
            // A bucket that has never received an object may have no array to walk. Its answer is
            // then 0, the index that stands for not found, since real ones start at 1.
            const std::int32_t walked =
                bucket.objects ? llmm::search_object(*bucket.objects, bucket.count, id) : 0;
            EXPECT_EQ(llmm::find_in_sub_tab(lookup, id, false).index, walked) << id;
        }
    }
}

TEST(ModelLookupsRefusals, OutsideTheStoreNothingIsLookedUp) {
    // Each refusal prints one line, and the child lets the whole output be compared at the end.
    // The operations are therefore listed in the same order as the expected messages.
    const child_result r = run_in_child([] {
        llmm::reset_for_tests();
        llmm::init_model_management();
        llmm::page_description p = llmm::create_page("f", 1);
        file_into(p, {dc::make_creer_noeud("place", 4)});
        llmm::el_tab_obj bucket;
        // The value -1 is a legal identifier for the type, meaning no object, but it can be
        // neither filed nor looked up. Positions are refused below 1 and above the count of that
        // kind: the page has one node and no box, so node 2 and box 1 fail. Identifier 5 is well
        // formed but absent, hence its different message.
        const std::vector<std::function<void()>> refused = {
            [&] { (void)llmm::find_in_sub_tab(bucket, -1, true); },
            [&] { (void)llmm::find_the_right_place(p.node_table, -15, bucket, true); },
            [&] { (void)llmm::search_object(llmm::sub_tab_obj(30), 0, -3); },
            [&] { (void)llmm::get_obj_desc(p, -2); },
            [&] { file_into(p, {dc::make_creer_noeud("place", -1)}); },
            [&] { (void)llmm::loc_get_node_n_dsc(p, 0); },
            [&] { (void)llmm::loc_get_node_n_dsc(p, -1); },
            [&] { (void)llmm::loc_get_node_n_dsc(p, 2); },
            [&] { (void)llmm::loc_get_box_n_dsc(p, 1); },
            [&] { (void)llmm::get_obj_from_pos(p.node_table, 0); },
            [&] { (void)llmm::get_obj_desc(p, 5); },
        };
        for (const auto& op : refused) check(raises<llmm::MODEL_MANAGEMENT_ERROR>(op), "refused");
        // A refused creation must leave no trace: the bucket passed by reference is still as it
        // was built, and the node with identifier -1 was not counted.
        check(bucket == llmm::el_tab_obj{} && llmm::get_nb_node(p) == 1, "nothing changed");
        // A position beyond the objects is no error.
        check(llmm::get_obj_from_pos(p.node_table, 2) == llmm::no_dolv_instruction, "beyond");
        llmm::dispose_page(p);
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out,
              "FIND_IN_SUB_TAB : Bad object identifier -1\n"
              "FIND_THE_RIGHT_PLACE : Bad object identifier -15\n"
              "SEARCH_OBJECT : Bad object identifier -3\n"
              "GET_OBJ_DESC : Bad object identifier -2\n"
              "PUT_OBJECT_IN_PAGE : Bad object identifier -1\n"
              "LOC_GET_NODE_N_DSC : Node number  0 does not exist\n"
              "LOC_GET_NODE_N_DSC : Node number -1 does not exist\n"
              "LOC_GET_NODE_N_DSC : Node number  2 does not exist\n"
              "LOC_GET_BOX_N_DSC : Box number  1 does not exist\n"
              "GET_OBJ_FROM_POS : Position  0 does not exist\n"
              "GET_OBJ_DESC : Object 5 not found in page 1\n");
}

TEST_F(ModelLookups, AnObjectDescriptionIsHandedOutAsACopy) {
    // Nodes, boxes and connectors have separate tables, so all three can bear the identifier 7.
    // The text goes to the node, although the box was filed first.
    file_into(page,
              {dc::make_creer_boite("box", 7, 0), dc::make_creer_noeud("place", 7),
               dc::make_creer_texte("name", 7, "p7"), dc::make_creer_connecteur("arc", 7, 1, 2)});
    gdi::dolv_program d = llmm::get_obj_desc(page, 7);
    EXPECT_EQ(lines(d), "CN(5:place,7)\nCT(4:name,7,2:p7)\n") << "the node comes first";
    // The copy is destroyed before the page is read again. The next check would fail if the
    // destruction had reached the stored description.
    gdi::destroy_dolv_program(d);
    EXPECT_EQ(lines(llmm::loc_get_node_n_dsc(page, 1)), "CN(5:place,7)\nCT(4:name,7,2:p7)\n");
    EXPECT_EQ(lines(llmm::loc_get_box_n_dsc(page, 1)), "CB(3:box,7,0)\n");
    EXPECT_EQ(lines(llmm::loc_get_connector_n_dsc(page, 1)), "CA(3:arc,7,1,2)\n");

    llmm::model_description m = llmm::create_empty_model(false);
    llmm::put_page_in_model(m, page, true);
    // An extended identifier takes the object first and then the page, so this is object 7 of page
    // 1. With page 2, which the model does not have, the same lookup raises.
    gdi::dolv_program through_model = llmm::get_obj_desc(m, llmm::create_extended_dolv_id(7, 1));
    EXPECT_EQ(lines(through_model), "CN(5:place,7)\nCT(4:name,7,2:p7)\n");
    gdi::destroy_dolv_program(through_model);
    EXPECT_THROW((void)llmm::get_obj_desc(m, llmm::create_extended_dolv_id(7, 2)),
                 llmm::MODEL_MANAGEMENT_ERROR);
    // The model shares the descriptions of the fixture's page, which TearDown disposes of. Just
    // the structure page is left to dispose of here; dispose_model would empty the shared
    // descriptions as well.
    llmm::dispose_page(m.structure_page);
}

TEST_F(ModelLookups, TheIdentifierOfAnInstructionAndOfADescription) {
    struct {
        gdi::dolv_instruction instruction;
        llmm::dolv_obj_id id;
    } cases[] = {
        {dc::make_creer_noeud("n", 3), 3},        {dc::make_creer_connecteur("a", 4, 1, 2), 4},
        {dc::make_creer_boite("b", 5, 2), 5},     {dc::make_creer_texte("t", 6, "v"), 6},
        {dc::make_object_position(8, 10, 20), 8}, {dc::make_creer_noeud("n", -1), -1},
    };
    // The loop takes references because each case owns its instruction and has to destroy it.
    for (auto& c : cases) {
        EXPECT_EQ(llmm::get_dolv_id(c.instruction), c.id);
        gdi::destroy_dolv_instruction(c.instruction);
    }
    // A knock out carries no object identifier, and asking for one is an error. That differs from
    // an instruction whose identifier is -1, which is simply returned.
    gdi::dolv_instruction ko = dc::make_knock_out("x", 1);
    EXPECT_THROW((void)llmm::get_dolv_id(ko), llmm::MODEL_MANAGEMENT_ERROR);
    gdi::destroy_dolv_instruction(ko);

    // The leading position bears -1 and is passed over, so the answer comes from the first
    // creation, 9. Starting from the last element leaves just 10 to be read, and an empty
    // description gives -1.
    gdi::dolv_program p = program({dc::make_object_position(-1, 1, 1), dc::make_creer_noeud("n", 9),
                                   dc::make_creer_noeud("n", 10)});
    EXPECT_EQ(llmm::get_dolv_id(p), 9) << "the first id that is not -1";
    EXPECT_EQ(llmm::get_dolv_id(program_list::dernier_element(p)), 10) << "from the current one";
    EXPECT_EQ(llmm::get_dolv_id(llmm::no_dolv_instruction), -1);
    gdi::destroy_dolv_program(p);
}

TEST(ModelLookupsEntities, WhatADescriptionSaysOfItsObject) {
    const child_result r = run_in_child([] {
        llmm::reset_for_tests();
        llmm::init_model_management();
        // Creation and position may come in either order. With no position, both coordinates are
        // 100. In the last case the second position (7, 8) is ignored, because one creation and
        // one position have already been found.
        struct {
            const char* name;
            gdi::dolv_program d;
            llmm::orvel_classification kind;
            const char* type;
            llmm::dolv_obj_id id;
            std::int32_t vertical;
            std::int32_t horizontal;
        } cases[] = {
            {"node then position",
             program({dc::make_creer_noeud("place", 3), dc::make_object_position(3, 40, 50)}),
             llmm::orvel_classification::NODE_ENTITY, "place", 3, 40, 50},
            {"position then node",
             program({dc::make_object_position(3, 40, 50), dc::make_creer_noeud("place", 3)}),
             llmm::orvel_classification::NODE_ENTITY, "place", 3, 40, 50},
            {"a box alone", program({dc::make_creer_boite("sub", 4, 0)}),
             llmm::orvel_classification::BOX_ENTITY, "sub", 4, 100, 100},
            {"the walk stops at one creation and one position",
             program({dc::make_creer_connecteur("arc", 5, 1, 2), dc::make_object_position(5, 1, 2),
                      dc::make_object_position(5, 7, 8)}),
             llmm::orvel_classification::CONNECTOR_ENTITY, "arc", 5, 1, 2},
        };
        for (auto& c : cases) {
            zt_strings::vstring type;
            llmm::dolv_obj_id id = -1;
            std::int32_t v = 0;
            std::int32_t h = 0;
            const llmm::orvel_classification kind =
                llmm::get_entity_information(c.d, type, id, v, h);
            check(kind == c.kind && zt_strings::to_string(type) == c.type && id == c.id &&
                      v == c.vertical && h == c.horizontal,
                  c.name);
            // The short form leaves out the coordinates but must agree with the long one on kind,
            // type and identifier.
            zt_strings::vstring short_type;
            llmm::dolv_obj_id short_id = -1;
            check(llmm::get_entity_information(c.d, short_type, short_id) == c.kind &&
                      short_type == type && short_id == id,
                  c.name);
            gdi::destroy_dolv_program(c.d);
        }
        // No creation: refused, whatever positions there are.
        for (gdi::dolv_program d :
             {program({dc::make_creer_texte("name", 3, "x")}),
              program({dc::make_object_position(3, 1, 2), dc::make_object_position(3, 3, 4)})}) {
            zt_strings::vstring type;
            llmm::dolv_obj_id id = -1;
            check(raises<llmm::MODEL_MANAGEMENT_ERROR>(
                      [&] { (void)llmm::get_entity_information(d, type, id); }),
                  "not complete");
            gdi::destroy_dolv_program(d);
        }
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // 22 is the length of the name GET_ENTITY_INFORMATION, so the instructions of the refused
    // description are printed lined up after it, one to a line.
    const std::string blanks(22, ' ');
    EXPECT_EQ(r.out, "GET_ENTITY_INFORMATION : The description is not complete\n" + blanks +
                         "CT(4:name,3,1:x)\n"
                         "GET_ENTITY_INFORMATION : The description is not complete\n" +
                         blanks + "PO(3,1,2)\n" + blanks + "PO(3,3,4)\n");
}

TEST(ModelLookupsArcs, TheEndsOfAConnectorAndOfWhatIsNone) {
    const child_result r = run_in_child([] {
        llmm::reset_for_tests();
        llmm::init_model_management();
        // The two arc creations have different ends, (3, 4) and then (5, 6), so the result shows
        // which one counts. The text between them does not stop the search.
        gdi::dolv_program arc =
            program({dc::make_creer_connecteur("arc", 9, 3, 4), dc::make_creer_texte("w", 9, "1"),
                     dc::make_creer_connecteur("arc", 9, 5, 6)});
        const llmm::arc_ends ends = llmm::get_arc_ends(arc);
        check(ends.start == 5 && ends.arrival == 6, "the last arc creation");
        gdi::destroy_dolv_program(arc);
        // A node or a box is named in its message. A description with a text alone and an empty
        // one both get the general message, which is why that line is expected twice.
        for (gdi::dolv_program d :
             {program({dc::make_creer_noeud("n", 1)}), program({dc::make_creer_boite("b", 2, 0)}),
              program({dc::make_creer_texte("t", 3, "v")}), gdi::dolv_program{}}) {
            check(raises<llmm::MODEL_MANAGEMENT_ERROR>([&] { (void)llmm::get_arc_ends(d); }),
                  "refused");
            gdi::destroy_dolv_program(d);
        }
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out,
              "GET_ARC_ENDS : It is a node while the description must denote an arc\n"
              "GET_ARC_ENDS : It is a box while the description must denote an arc\n"
              "GET_ARC_ENDS : It is not an arc\n"
              "GET_ARC_ENDS : It is not an arc\n");
}

std::vector<std::string> values(const gdi::dolv_program& d, const char* name) {
    // The list returned belongs to the caller. Its values are turned into ordinary strings first,
    // and the list is erased before leaving.
    chv::liste l = llmm::get_attribute_value(d, zt_strings::to_vstring(name));
    std::vector<std::string> out;
    for (auto c = chv::premier_element(l); !chv::el_courant_est_vide(c); c = chv::suivant(c))
        out.push_back(zt_strings::to_string(chv::contenu(c)));
    chv::erase_lst(l);
    return out;
}

// Moves the instructions of q to the end of p.
void append_program(gdi::dolv_program& p, gdi::dolv_program& q) {
    for (auto c = program_list::premier_element(q); !program_list::el_courant_est_vide(c);
         c = program_list::suivant(c))
        gdi::append_instruction(p, program_list::contenu(c));
    // The instructions now belong to p, so the list q is erased without destroying them. Calling
    // destroy_dolv_program on q would release instructions that p still uses.
    program_list::erase_lst(q);
}

gdi::dolv_program multi_text(const char* name, std::int32_t object,
                             std::initializer_list<const char*> text) {
    chv::liste l{};
    // Adding at the tail returns the list, which must be stored again: the first addition starts
    // from an empty one. The lines keep the order of the arguments.
    for (const char* line : text) l = chv::ajouter_queue(zt_strings::to_vstring(line), l);
    gdi::dolv_program p = dc::make_creer_texte_multi(name, object, l);
    chv::erase_lst(l);
    return p;
}

TEST_F(ModelLookups, TheValuesOfAnAttribute) {
    gdi::dolv_program d = program({dc::make_creer_noeud("place", 3)});
    // A has a first run of three lines, then B, then A again with "four". The value is the first
    // run alone, so "four" must not appear.
    gdi::dolv_program a = multi_text("A", 3, {"one", "two", "three"});
    append_program(d, a);
    gdi::append_instruction(d, dc::make_creer_texte("B", 3, "b"));
    gdi::dolv_program later = multi_text("A", 3, {"four"});
    append_program(d, later);

    EXPECT_EQ(values(d, "A"), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(values(d, "B"), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(values(d, "C").empty());
    EXPECT_TRUE(values(d, "a").empty()) << "the name is compared exactly";
    // After the two moves d owns all the instructions, so destroying it releases those of a and
    // later too.
    gdi::destroy_dolv_program(d);
}

}  // namespace

}  // namespace low_level_model_management_lookups_test
