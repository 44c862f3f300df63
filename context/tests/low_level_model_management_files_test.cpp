// Writing the pages of a model to its directory and reading them back,
// the pages of a hierarchical model loaded when they are first needed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "context/contexte_global.hpp"
#include "context/low_level_model_management.hpp"
#include "context/tests/model_store_support.hpp"
#include "system/file_links.hpp"
#include "system/tests/output_files_test_support.hpp"
#include "system/utilitaires_traces.hpp"

namespace low_level_model_management_files_test {

namespace {

using namespace model_store_support;
using namespace output_files_test_support;
using utilitaires_traces::categorie_de_traces;
using strings = std::vector<std::string>;

// Tests hand over directories both with and without a final "/", and the path goes into the link
// exactly as given, so either form reaches the store.
file_links::file_link link(const std::string& path) {
    return file_links::create_file_link(path);
}

// Every test starts from a freshly reset store and context. A model left in one of the two fields
// is given back in TearDown, even when a failed ASSERT ends the test early.
class ModelFiles : public ::testing::Test {
  protected:
    // The store is reset before it is initialised, and the context is set up in the same way, so
    // nothing from an earlier test, such as a session formalism, shows in this one.
    void SetUp() override {
        llmm::reset_for_tests();
        llmm::init_model_management();
        // Reading a model from disk asks the session's formalism.
        contexte_global::reset_for_tests();
        contexte_global::init_global_context();
    }
    // The models go first, while the store that manages their pages is still set up. A test may
    // leave a field unfilled or dispose of it itself, so disposal has to accept an empty
    // description.
    void TearDown() override {
        llmm::dispose_model(model);
        llmm::dispose_model(read);
        llmm::reset_for_tests();
        contexte_global::reset_for_tests();
    }
    temp_dir dir;
    // By convention, model is the one a test builds in memory and read is the one acquired from
    // disk, so that the two can be compared while both are alive.
    llmm::model_description model;
    llmm::model_description read;
};

// A root page holding two nodes (one with a text and a position), a box
// with a text and a position, and a connector with a text.
llmm::page_description flat_page() {
    llmm::page_description p = llmm::create_page("", 1);
    // Node 3 is filed before node 16, yet the saved file lists 16 first: the order within a page
    // is the store's own, not the order of filing. Node 16 has neither text nor position, so bare
    // objects are covered too.
    file_into(p, {dc::make_creer_noeud("place", 3), dc::make_creer_texte("name", 3, "p3"),
                  dc::make_object_position(3, 10, 20), dc::make_creer_noeud("place", 16),
                  dc::make_creer_boite("sub", 7, 0), dc::make_creer_texte("name", 7, "b7"),
                  dc::make_object_position(7, 30, 40), dc::make_creer_connecteur("arc", 9, 3, 16),
                  dc::make_creer_texte("weight", 9, "2")});
    return p;
}

// Strings are written with their length in front: "place" gives 5:place and the text "p3" gives
// 2:p3. Nodes come first, then boxes, then connectors, each object directly followed by its texts
// and its position. Since positions are in this file, a model can be read back without a layout
// file.
const char* const flat_file =
    "DB()\n"
    "CN(5:place,16)\n"
    "CN(5:place,3)\n"
    "CT(4:name,3,2:p3)\n"
    "PO(3,10,20)\n"
    "CB(3:sub,7,0)\n"
    "CT(4:name,7,2:b7)\n"
    "PO(7,30,40)\n"
    "CA(3:arc,9,3,16)\n"
    "CT(6:weight,9,1:2)\n"
    "FB()\n";

TEST_F(ModelFiles, AFlatModelComesBackWithItsPositions) {
    model = llmm::create_empty_model(false);
    llmm::put_page_in_model(model, flat_page(), true);
    llmm::save_model(model, link(dir.path));  // no final "/"
    EXPECT_EQ(read_file(dir / ".model"), flat_file);
    EXPECT_FALSE(exists(dir / ".aestetic")) << "layouts are not written";

    // The reading is done in a child so that its traces can be compared as a whole and the trace
    // category switched on there does not stay on for the checks that follow.
    const child_result r = run_in_child([&] {
        utilitaires_traces::enable_trace(categorie_de_traces::INTERNAL_WARNING);
        client_collector editor;
        llmm::model_description m;
        llmm::acquire_model_from_disk(m, link(dir.path + "/"));
        check(!m.hierarchical && m.nb_extra_pages == 0 && !m.extra_pages, "flat");
        check(zt_strings::to_string(m.directory) == dir.path + "/", "its directory");
        check(all_objects(m.root_page) == all_objects(model.root_page), "the same objects");
        check(sent().empty(), "nothing for the editor");
        llmm::dispose_model(m);
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // The order matters here: the missing layout is reported before the objects are filed, and
    // only the filing meets DB() and FB(), which are ignored with a warning. None of the three
    // stops the reading.
    EXPECT_EQ(r.out,
              "ACQUIRE_MODEL_FROM_DISK : Warning problem while reading aestetic for root page "
              "(sample)\n"
              "PUT_OBJECT_IN_PAGE : Warning, BEGIN_MODEL is ignored\n"
              "PUT_OBJECT_IN_PAGE : Warning, END_MODEL is ignored\n");
}

// A description held in a page keeps no position cache of its own (a page
// of many objects would hold one for each), whether it was filed from a
// program or read back from a file; nothing the store does with it, nor a
// walk of a copy moved off its first instruction, leaves a cache or a cell
// behind.
TEST_F(ModelFiles, TheDescriptionsOfAPageKeepNoCache) {
    const auto caches = [] { return program_list::cache_instance::caches_vivants(); };
    // Counts are compared with their values at the start, not with zero, because the set-up may
    // already hold caches or cells. They must be taken before the first page is built.
    const std::int64_t caches_at_start = caches();
    const std::int64_t cells_at_start = program_list::cellules_vivantes();
    // Nodes, boxes and connectors are numbered from 1 up to their count. These numbers are ranks
    // in the page, not object ids.
    const auto check_page = [&](const llmm::page_description& p, const char* which) {
        SCOPED_TRACE(which);
        for (std::int32_t n = 1; n <= llmm::get_nb_node(p); ++n)
            EXPECT_EQ(llmm::loc_get_node_n_dsc(p, n).cache, nullptr) << "node " << n;
        for (std::int32_t n = 1; n <= llmm::get_nb_box(p); ++n)
            EXPECT_EQ(llmm::loc_get_box_n_dsc(p, n).cache, nullptr) << "box " << n;
        for (std::int32_t n = 1; n <= llmm::get_nb_connectors(p); ++n)
            EXPECT_EQ(llmm::loc_get_connector_n_dsc(p, n).cache, nullptr) << "connector " << n;
    };

    model = llmm::create_empty_model(false);
    llmm::put_page_in_model(model, flat_page(), true);
    EXPECT_EQ(caches(), caches_at_start);
    check_page(model.root_page, "filed");

    // Every reading of a description, from its first instruction or from a
    // copy moved to its last.
    const llmm::object_description node = llmm::loc_get_node_n_dsc(model.root_page, 2);  // 3
    // The page has one connector, arc 9, so it has rank 1. Its description is two instructions
    // long: the creation and the text "weight".
    const llmm::object_description arc = llmm::loc_get_connector_n_dsc(model.root_page, 1);
    // Node 3 has three instructions (creation, text, position), so two steps reach the last one.
    // Both descriptions must give the same answers, which means a reading may not depend on the
    // instruction the description currently stands on.
    for (const llmm::object_description& d :
         {node, program_list::suivant(program_list::suivant(node))}) {
        zt_strings::vstring type;
        // The id starts at a value no object here has, so the check below fails if the call leaves
        // it unset.
        llmm::dolv_obj_id id = -1;
        std::int32_t v = 0, h = 0;
        (void)llmm::get_entity_information(d, type, id, v, h);
        EXPECT_EQ(id, 3);
        EXPECT_EQ(v, 10);
        (void)llmm::get_dolv_id(d);
        // The list of values is handed to the caller, who has to erase it.
        glst_chaine_variables::internal_glst_chv::liste values =
            llmm::get_attribute_value(d, zt_strings::to_vstring("name"));
        glst_chaine_variables::internal_glst_chv::erase_lst(values);
        gdi::dolv_program copy = gdi::duplicate_dolv_program(d);
        gdi::destroy_dolv_program(copy);
        // The other page is disposed of while the model's own description is still needed further
        // down, so filing d there and disposing of that page must leave the original whole.
        llmm::page_description other = llmm::create_page("", 5);
        llmm::put_object_in_page(other, d);
        check_page(other, "a copy filed into another page");
        llmm::dispose_page(other);
    }
    // The arc has two instructions, so a single step reaches its last. Its ends must still be
    // found from there, although they stand in the first instruction.
    for (const llmm::object_description& d : {arc, program_list::suivant(arc)}) {
        const llmm::arc_ends ends = llmm::get_arc_ends(d);
        EXPECT_EQ(ends.start, 3);
        EXPECT_EQ(ends.arrival, 16);
    }
    // Unlike the calls by rank above, this one takes an object id: 7 is the box. The result is the
    // caller's to destroy, or its cells would show in the final count.
    gdi::dolv_program copy = llmm::get_obj_desc(model.root_page, 7);
    gdi::destroy_dolv_program(copy);
    EXPECT_EQ(caches(), caches_at_start);

    // The second way for a description to enter a page is through a file and the parser, so the
    // same checks are made again on the page read back.
    llmm::save_model(model, link(dir.path));
    llmm::acquire_model_from_disk(read, link(dir.path));
    EXPECT_EQ(all_objects(read.root_page), all_objects(model.root_page));
    check_page(read.root_page, "read back");
    EXPECT_EQ(caches(), caches_at_start);

    // Both models are disposed of here and not left to TearDown, since the counts can only return
    // to their starting values once the models are gone. TearDown then disposes of the emptied
    // descriptions a second time.
    llmm::dispose_model(model);
    llmm::dispose_model(read);
    EXPECT_EQ(caches(), caches_at_start);
    EXPECT_EQ(program_list::cellules_vivantes(), cells_at_start);
}

TEST_F(ModelFiles, TheLayoutFileGivesThePositions) {
    dir.write(".model", "DB()\nCN(5:place,3)\nCB(3:sub,7,0)\nCT(4:name,7,2:b7)\nFB()\n");
    // Object 8 is not in the model. Its position is dropped and the reading still succeeds, so a
    // layout may name objects that the page does not have.
    dir.write(".aestetic", "PO(3,10,20)\nPO(7,30,40)\nPO(8,1,1)\n");
    llmm::acquire_model_from_disk(read, link(dir.path));
    // A position from the layout file is added at the end of its object's description, after the
    // texts, just where it would stand if the page file had held it.
    EXPECT_EQ(all_objects(read.root_page),
              (strings{"CN(5:place,3)\nPO(3,10,20)\n",
                       "CB(3:sub,7,0)\nCT(4:name,7,2:b7)\nPO(7,30,40)\n"}));
}

TEST_F(ModelFiles, EmptyLayoutsAndEmptyPagesAreNoErrors) {
    const child_result r = run_in_child([&] {
        utilitaires_traces::enable_trace(categorie_de_traces::INTERNAL_WARNING);
        client_collector editor;
        for (const char* layout : {"", "\n\n", "DB()\nFB()\n"}) {
            // There is no DB() or FB() around the node because, with objects between them, both
            // would be traced as ignored and the output would no longer be empty.
            dir.write(".model", "CN(5:place,3)\n");  // as the session writes it
            dir.write(".aestetic", layout);
            llmm::model_description m;
            llmm::acquire_model_from_disk(m, link(dir.path));
            check(llmm::get_nb_node(m.root_page) == 1, "the model's node");
            llmm::dispose_model(m);
        }
        // The layout file of the last round, DB() and FB() alone, is still there, so here the page
        // and its layout are both empty.
        dir.write(".model", "DB()\n\nFB()\n");
        llmm::model_description m;
        llmm::acquire_model_from_disk(m, link(dir.path));
        check(llmm::is_page_empty(m.root_page), "an empty page");
        check(sent().empty(), "no syntax error nor empty-model warning for the editor");
        llmm::dispose_model(m);
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "") << "nothing traced either";
}

// Blanks and the two lines of an empty page spread over many parts of the
// files are still seen as such, without the parser; a model of many
// objects (many buffers of text) comes back whole, and saved again gives
// the same file.
TEST_F(ModelFiles, LongFilesAreSeenAndReadBackWhole) {
    const child_result r = run_in_child([&] {
        utilitaires_traces::enable_trace(categorie_de_traces::INTERNAL_WARNING);
        client_collector editor;
        // This makes 59011 characters: 20000 line ends, DB(), 9000 blanks with a tab and a line
        // end, FB(), and 30000 blanks. DB() and FB() are thus over 9000 characters apart, and a
        // test for emptiness that looked only at the start of the file would miss them.
        dir.write(".model", std::string(20000, '\n') + "DB()" + std::string(9000, ' ') + "\t\r\nFB()" +
                                std::string(30000, ' '));
        dir.write(".aestetic", std::string(25000, ' ') + "\n");
        llmm::model_description m;
        llmm::acquire_model_from_disk(m, link(dir.path));
        check(llmm::is_page_empty(m.root_page), "an empty page");
        check(sent().empty(), "nothing for the editor");
        llmm::dispose_model(m);
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "");

    llmm::page_description p = llmm::create_page("", 1);
    // The 5000 nodes are built as one program of 15000 instructions and filed in a single call,
    // which has to split it into one description for each node.
    gdi::dolv_program built{};
    for (std::int32_t k = 1; k <= 5000; ++k) {
        gdi::append_instruction(built, dc::make_creer_noeud("place", k));
        gdi::append_instruction(built, dc::make_creer_texte("name", k, "a rather long name for node " + std::to_string(k)));
        // The remainders make positions differ between nodes and include zeros: node 1000 gets
        // (30, 21) and node 97 gets (0, 8).
        gdi::append_instruction(built, dc::make_object_position(k, k % 97, k % 89));
    }
    llmm::put_object_in_page(p, built);
    // Filing does not take over the program: it is still the caller's to destroy, and the page
    // must remain whole afterwards.
    gdi::destroy_dolv_program(built);
    model = llmm::create_empty_model(false);
    llmm::put_page_in_model(model, p, true);
    llmm::save_model(model, link(dir.path));
    const std::string saved = read_file(dir / ".model");
    // The file must exceed 262144 bytes for the test to mean anything. Node 1000, for example,
    // takes 17 bytes for its creation, 52 for its text and 15 for its position, so 84 in all, and
    // 5000 nodes of about that size pass the limit well.
    EXPECT_GT(saved.size(), std::size_t{4} * 64 * 1024);
    llmm::acquire_model_from_disk(read, link(dir.path));
    EXPECT_EQ(llmm::get_nb_node(read.root_page), 5000);
    EXPECT_EQ(all_objects(read.root_page), all_objects(model.root_page));
    // A second directory keeps the first file out of the way. Equal files show that filing the
    // objects in the order of the file gives that same order again, so saving a model repeatedly
    // does not shuffle it.
    temp_dir again;
    llmm::save_model(read, link(again.path));
    EXPECT_EQ(read_file(again / ".model"), saved);
}

TEST_F(ModelFiles, ABrokenModelFileIsRefusedAndTheCallersModelKept) {
    model = llmm::create_empty_model(false);
    llmm::put_page_in_model(model, flat_page(), true);
    const child_result r = run_in_child([&] {
        client_collector editor;
        // This is a copy of the description that still refers to the pages of model, so it is not
        // disposed of here. It lets the checks see whether a refused reading has replaced the
        // caller's root page.
        llmm::model_description m = model;
        // The two texts fail at different stages. The first lacks a closing bracket and is refused
        // by the grammar; the second can be parsed but fails on filing, because no object 3 exists
        // for its text.
        const std::vector<std::pair<const char*, const char*>> broken = {
            {".model", "DB()\nCN(5:place,3\nFB()\n"},
            {".model", "DB()\nCT(4:name,3,1:x)\nFB()\n"},  // a text of no object
        };
        for (const auto& [name, text] : broken) {
            dir.write(name, text);
            check(raises<llmm::MODEL_MANAGEMENT_ERROR>(
                      [&] { llmm::acquire_model_from_disk(m, link(dir.path)); }),
                  text);
            check(m.root_page == model.root_page, "kept");
        }
        ::unlink((dir / ".model").c_str());
        // With the page file gone there is neither .model nor .model.0, which is reported as
        // missing files and not as a page that cannot be read.
        check(raises<llmm::MODEL_MANAGEMENT_ERROR>(
                  [&] { llmm::acquire_model_from_disk(m, link(dir.path)); }),
              "missing");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    const std::string out = r.out;
    EXPECT_NE(out.find("ACQUIRE_MODEL_FROM_DISK : problem while reading root page (sample)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("PUT_OBJECT_IN_PAGE : The corresponding object does not exist (single line "
                       "text)\n"),
              std::string::npos)
        << out;
    // The missing file is tried last, so its message must close the output. The earlier messages
    // are searched for, since other text may stand around them.
    EXPECT_TRUE(out.ends_with("ACQUIRE_MODEL_FROM_DISK : missing model description files\n"))
        << out;
}

TEST_F(ModelFiles, WhereAModelIsSaved) {
    model = llmm::create_empty_model(false);
    llmm::put_page_in_model(model, flat_page(), true);
    // The empty link: ZT_MNGR of the working directory, made when missing.
    const child_result r = run_in_child([&] {
        // The working directory belongs to the whole process, so it is changed only in the child.
        // The files written there remain and are used again further down.
        check(::chdir(dir.path.c_str()) == 0, "chdir");
        llmm::save_model(model, file_links::empty_file_link);
        check(read_file("ZT_MNGR/.model") == flat_file, "ZT_MNGR/.model");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // A directory that does not exist: refused, nothing written.
    const child_result missing = run_in_child([&] {
        check(raises<llmm::MODEL_MANAGEMENT_ERROR>(
                  [&] { llmm::save_model(model, link(dir / "nowhere")); }),
              "refused");
        check(!exists(dir / "nowhere"), "nothing made");
    });
    EXPECT_EQ(missing.exit_code, 0) << missing.error;
    EXPECT_EQ(missing.out, "SAVE_MODEL : You cannot save your model in " + dir.path +
                               "/nowhere while this location does not exist\n");
    // The page file is replaced, never written through a link in its place.
    const std::string victim = dir.write("victim", "keep me\n");
    // The page file saved by the child is swapped for a symbolic link to the victim. These are
    // ASSERTs because without the link in place the checks below would prove nothing.
    ASSERT_EQ(::unlink((dir / "ZT_MNGR/.model").c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (dir / "ZT_MNGR/.model").c_str()), 0);
    // Had the save opened the existing name for writing, the text would have landed in the victim.
    // Its content must be unchanged while the name now gives the model's text.
    llmm::save_model(model, link(dir / "ZT_MNGR/"));
    EXPECT_EQ(read_file(victim), "keep me\n");
    EXPECT_EQ(read_file(dir / "ZT_MNGR/.model"), flat_file);
}

// A hierarchical model: the root page (a node and box 5, which opens page
// 2) and pages 17, 2 and 3, put in that order, each with a node of its id
// and a text.
llmm::model_description hierarchical_model() {
    // The caller owns the model returned and has to dispose of it; the test puts it in the
    // fixture's field, where TearDown does so.
    llmm::model_description m = llmm::create_empty_model(true);
    llmm::page_description root = llmm::create_page("", 1);
    file_into(root, {dc::make_creer_noeud("place", 1), dc::make_creer_boite("sub", 5, 2),
                     dc::make_object_position(5, 1, 2)});
    llmm::put_page_in_model(m, root, true);
    // Putting 17 before 2 and 3 makes the order of putting differ from the order of ids, so a test
    // can tell which of the two the store follows. The nodes get ids 37, 22 and 23.
    for (const llmm::dolv_page_id id : {17, 2, 3}) {
        llmm::page_description p = llmm::create_page("", id);
        file_into(p, {dc::make_creer_noeud("place", 20 + id),
                      dc::make_creer_texte("name", 20 + id, "page " + std::to_string(id)),
                      dc::make_object_position(20 + id, id, id)});
        llmm::put_page_in_model(m, p, false);
    }
    // Box 5 of page 1 is linked to page 2. In the structure page this becomes the hlink connector
    // from node 1 to node 2, with the box's id as its text.
    llmm::link_two_pages(5, m, 1, 2);
    return m;
}

// The objects of the model's page of that id.
strings page_objects(llmm::model_description& m, llmm::dolv_page_id id) {
    // The table is searched directly, without loading anything, so a page of a model read from
    // disk is found only once its slot has been filled. The index starts at 0 here, whereas the
    // store's slot numbers start at 1.
    for (std::int32_t i = 0; i < m.nb_extra_pages; ++i)
        if ((*m.extra_pages)[static_cast<std::size_t>(i)].id == id)
            return all_objects((*m.extra_pages)[static_cast<std::size_t>(i)]);
    // No object description looks like this, so a comparison with real objects fails and shows the
    // reason.
    return {"no page"};
}

// A slot holds empty_page until its page is read. The table is inspected directly because asking
// the store for a page would load it and change the answer.
std::vector<bool> loaded(const llmm::model_description& m) {
    std::vector<bool> out;
    for (std::int32_t i = 0; i < m.nb_extra_pages; ++i)
        out.push_back(!((*m.extra_pages)[static_cast<std::size_t>(i)] == llmm::empty_page));
    return out;
}

TEST_F(ModelFiles, AHierarchicalModelComesBackPageByPageWhenNeeded) {
    model = hierarchical_model();
    llmm::save_model(model, link(dir.path));
    // The structure goes to .model.0, and the other pages to files ending in their page id, the
    // root's being .model.1. Each page is a node whose pagenb text holds its number.
    EXPECT_EQ(read_file(dir / ".model.0"),
              "DB()\n"
              "CN(4:page,1)\nCT(6:pagenb,1,1:1)\n"  // bucket 2, in the order put
              "CN(4:page,17)\nCT(6:pagenb,17,2:17)\n"
              "CN(4:page,2)\nCT(6:pagenb,2,1:2)\n"
              "CN(4:page,3)\nCT(6:pagenb,3,1:3)\n"
              "CA(5:hlink,6,1,2)\nCT(9:boxnumber,6,1:5)\n"
              "FB()\n");
    // The page that a box opens is written as a negative number: box 5 opens page 2, hence -2.
    EXPECT_EQ(read_file(dir / ".model.1"),
              "DB()\nCN(5:place,1)\nCB(3:sub,5,-2)\nPO(5,1,2)\nFB()\n");
    EXPECT_EQ(read_file(dir / ".model.17"),
              "DB()\nCN(5:place,37)\nCT(4:name,37,7:page 17)\nPO(37,17,17)\nFB()\n");
    EXPECT_TRUE(exists(dir / ".model.2") && exists(dir / ".model.3"));

    registry_records::formalism f;
    f.id = zt_strings::to_vstring("OBU-Net");
    f.hierarchic = true;
    // The formalism is set before the reading, which copies its id into the model. The model file
    // itself names no formalism.
    contexte_global::set_session_formalism(f);
    llmm::acquire_model_from_disk(read, link(dir.path));
    EXPECT_TRUE(read.hierarchical);
    EXPECT_EQ(llmm::get_root_formalism_str(read), "OBU-Net") << "the session formalism's id";
    EXPECT_EQ(zt_strings::to_string(read.structure_page.formalism), "OBU-Net");
    EXPECT_EQ(read.nb_extra_pages, 3);
    // Acquiring the model reads the structure and the root page only. The extra pages have their
    // slots but are still on disk.
    EXPECT_EQ(loaded(read), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(all_objects(read.root_page), all_objects(model.root_page));
    EXPECT_EQ(all_objects(read.structure_page), all_objects(model.structure_page));
    // The slots stand for the pages by increasing id.
    EXPECT_EQ(llmm::get_id_extra_page_n(read, 1), 2);
    EXPECT_EQ(llmm::get_id_extra_page_n(read, 2), 3);
    EXPECT_EQ(llmm::get_id_extra_page_n(read, 3), 17);

    // Page 3 is in slot 2, and the slots are gone through from the first, so page 2 in slot 1 is
    // read on the way. Page 17 in slot 3 is not touched.
    const llmm::page_description three = llmm::get_page_desc(read, 3);
    EXPECT_EQ(all_objects(three), page_objects(model, 3));
    EXPECT_EQ(three.formalism.length, 0) << "an extra page carries none";
    EXPECT_EQ(loaded(read), (std::vector<bool>{true, true, false})) << "pages 2 and 3 loaded";
    // Asking again for a loaded page must go straight to its slot. With the unit's traces on, any
    // loading would show between the entry and exit lines.
    const child_result again = run_in_child([&] {
        utilitaires_traces::enable_trace(categorie_de_traces::U_LOW_LEVEL_MODEL_MANAGEMENT);
        (void)llmm::get_page_desc(read, 3);
    });
    EXPECT_EQ(again.out, "--> GET_PAGE_DESC (MODEL, PAGE)\n<-- GET_PAGE_DESC\n")
        << "nothing loaded";
    EXPECT_EQ(all_objects(llmm::get_page_desc(read, 17)), page_objects(model, 17));
    EXPECT_EQ(all_objects(llmm::get_page_desc(read, 2)), page_objects(model, 2));
    EXPECT_EQ(loaded(read), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(llmm::get_id_page_from_box(read, 5, 1), 2);
}

TEST_F(ModelFiles, PagesNeverLoadedKeepTheirFiles) {
    model = hierarchical_model();
    llmm::save_model(model, link(dir.path));
    llmm::acquire_model_from_disk(read, link(dir.path));
    (void)llmm::get_page_desc(read, 2);  // slot 1 loaded, slots 2 and 3 not
    // Changed behind the store's back: the file of an unloaded page stays.
    const char* const changed = "DB()\nCN(5:place,99)\nFB()\n";
    dir.write(".model.17", changed);
    // Saving into the directory the model came from must neither load the pages still on disk nor
    // rewrite their files, which are already in place.
    llmm::save_model(read, link(dir.path));
    EXPECT_FALSE(exists(dir / ".model.-1"));
    EXPECT_EQ(read_file(dir / ".model.17"), changed);
    EXPECT_EQ(loaded(read), (std::vector<bool>{true, false, false}));

    // Saved elsewhere, the copy is whole.
    const temp_dir other;
    // In a new directory the unloaded pages would be missing, so they are first read from the old
    // one, which fills their slots. Page 17 therefore arrives with node 99.
    llmm::save_model(read, link(other.path));
    EXPECT_EQ(loaded(read), (std::vector<bool>{true, true, true}));
    for (const char* name : {".model.0", ".model.1", ".model.2", ".model.3"})
        EXPECT_EQ(read_file(other / name), read_file(dir / name)) << name;
    EXPECT_EQ(read_file(other / ".model.17"), changed);
    EXPECT_FALSE(exists(other / ".model.-1"));
}

TEST_F(ModelFiles, LoadingAPageBySlotOrById) {
    model = hierarchical_model();
    llmm::save_model(model, link(dir.path));
    dir.write(".aestetic.17", "PO(37,5,6)\n");
    llmm::acquire_model_from_disk(read, link(dir.path));
    // Slot 0 asks for the page by its id. The ids in increasing order are 2, 3 and 17, so page 17
    // is found in slot 3, and that slot alone is loaded, unlike with get_page_desc.
    EXPECT_EQ(llmm::manage_default_page(read, 17, 0), 3);
    EXPECT_EQ(loaded(read), (std::vector<bool>{false, false, true}));
    // The page file already gives node 37 a position. The one from the layout file does not
    // replace it but is added after it, so the description holds both.
    EXPECT_EQ(page_objects(read, 17),
              (strings{"CN(5:place,37)\nCT(4:name,37,7:page 17)\nPO(37,17,17)\nPO(37,5,6)\n"}));
    const child_result r = run_in_child([&] {
        // Page 4 is not in the structure, and page 2 is asked for in slots outside 1 to 3. A slot
        // is checked against the table's bounds even when the page exists.
        for (const auto& op : std::vector<std::function<void()>>{
                 [&] { (void)llmm::manage_default_page(read, 4, 0); },
                 [&] { (void)llmm::manage_default_page(read, 2, 4); },
                 [&] { (void)llmm::manage_default_page(read, 2, -1); }})
            check(raises<llmm::MODEL_MANAGEMENT_ERROR>(op), "refused");
        ::unlink((dir / ".model.2").c_str());
        // Page 3 has its file, but page 2 comes before it and its file was just removed, so the
        // request fails with a message about page 2.
        check(raises<llmm::MODEL_MANAGEMENT_ERROR>([&] { (void)llmm::get_page_desc(read, 3); }),
              "page 2 is read on the way");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out,
              "MANAGE_DEFAULT_PAGE : page #4 has no node in the structure graph\n"
              "MANAGE_DEFAULT_PAGE : there is no slot 4 for page #2\n"
              "MANAGE_DEFAULT_PAGE : there is no slot-1 for page #2\n"
              "MANAGE_DEFAULT_PAGE : problem while reading page #2\n");
}

TEST_F(ModelFiles, TheStructureFileMakesTheModelHierarchical) {
    struct {
        const char* name;
        const char* structure;
        // The root is not counted: three page nodes give 2 extra pages. In the case of the
        // editor's node ids, the pages are 1 and 12, since the number is taken from the pagenb
        // text and not from the node ids 8 and 9.
        std::int32_t extra;  // -1: refused
    } cases[] = {
        {"three page nodes",
         "CN(4:page,1)\nCT(6:pagenb,1,1:1)\nCN(4:page,2)\nCT(6:pagenb,2,1:2)\n"
         "CN(4:page,5)\nCT(6:pagenb,5,1:5)\n",
         2},
        {"the root's node alone", "CN(4:page,1)\nCT(6:pagenb,1,1:1)\n", 0},
        {"the editor's node ids",
         "CN(4:page,8)\nCT(6:pagenb,8,1:1)\nCN(4:page,9)\nCT(6:pagenb,9,2:12)\n", 1},
        {"no node", "DB()\nFB()\n", -1},
        {"a node without page number", "CN(4:page,1)\nCT(6:pagenb,1,1:1)\nCN(4:page,2)\n", -1},
        {"a page number that is none", "CN(4:page,2)\nCT(6:pagenb,2,3:two)\n", -1},
        {"a text the grammar refuses", "CN(4:page,2\n", -1},
    };
    for (const auto& c : cases) {
        // A new directory for each case keeps the files of one from being read by the next. Only
        // the root page is written, so the accepted cases also show that the files of extra pages
        // are not looked for yet.
        const temp_dir d;
        d.write(".model.0", c.structure);
        d.write(".model.1", "DB()\nCN(5:place,1)\nFB()\n");
        const child_result r = run_in_child([&] {
            client_collector editor;
            llmm::model_description m;
            const bool refused = raises<llmm::MODEL_MANAGEMENT_ERROR>(
                [&] { llmm::acquire_model_from_disk(m, link(d.path)); });
            check(refused == (c.extra < 0), "refused or not");
            if (!refused) {
                check(m.hierarchical && m.nb_extra_pages == c.extra, "extra pages");
                check((m.extra_pages != nullptr) == (c.extra > 0), "a table only for extra pages");
                check(llmm::get_nb_node(m.root_page) == 1, "the root page");
            } else {
                // The structure is refused before anything reaches the caller's description, which
                // must still be as it was constructed, and so can be disposed of below like an
                // accepted one.
                check(m.root_page == llmm::empty_page && !m.hierarchical, "the model as it was");
            }
            llmm::dispose_model(m);
        });
        EXPECT_EQ(r.exit_code, 0) << c.name << ": " << r.error;
        if (c.extra < 0) {
            EXPECT_TRUE(
                r.out.ends_with("ACQUIRE_MODEL_FROM_DISK : problem while reading structure\n"))
                << c.name << ": " << r.out;
        }
    }
    // A hierarchical model needs its root page; its layout is optional.
    dir.write(".model.0", "CN(4:page,1)\nCT(6:pagenb,1,1:1)\n");
    const child_result r = run_in_child([&] {
        utilitaires_traces::enable_trace(categorie_de_traces::INTERNAL_WARNING);
        llmm::model_description m;
        check(raises<llmm::MODEL_MANAGEMENT_ERROR>(
                  [&] { llmm::acquire_model_from_disk(m, link(dir.path)); }),
              "no root page");
        // The root page is written without DB() and FB(), so the missing layout is the only thing
        // left to warn about.
        dir.write(".model.1", "CN(5:place,1)\n");
        llmm::acquire_model_from_disk(m, link(dir.path));
        llmm::dispose_model(m);
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // The first attempt gives no layout warning: it stops at the missing root page before the
    // layout is looked for. Only the second attempt gets that far.
    EXPECT_EQ(r.out,
              "ACQUIRE_MODEL_FROM_DISK : problem while reading root page (hierarchical)\n"
              "ACQUIRE_MODEL_FROM_DISK : Warning problem while reading aestetic for root page "
              "(hierarchical)\n");
}

}  // namespace

}  // namespace low_level_model_management_files_test
