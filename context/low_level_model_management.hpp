// The in-memory model store: an editor model made of pages, a page holding
// the editor objects drawn on it, and the designation of an object used by
// the whole system (extended_dolv_id: a page and an object on it).
//
// Every object is held as the DOLV program that describes it (the command
// that creates it, its texts and its positions).  A page sorts its objects
// into three tables, for nodes, connectors and boxes; each table has 16
// buckets, and an object of id I lies in bucket (I rem 16) + 1 of the table
// of its class.  A bucket is an array of programs, made 30 entries long when
// its first object is inserted and grown by 30 when full (a new array gets
// the old entries at the same indices); its count says how many entries are
// in use, in the order of their first insertion.
//
// Pages and models are values, but the arrays of a bucket and a model's
// table of extra pages are shared: a copy of a page or of a model shares the
// object descriptions of the original, and disposing of either disposes of
// the descriptions of both.  The store holds no model itself; models and
// pages live wherever their callers keep them.
//
// Every operation from init_model_management on, but
// string_to_extended_dolv_id, raises MODEL_MANAGEMENT_NOT_INITIALIZED while
// the unit is not initialised (the images of the enumerations need nothing).
// Identifiers range from -1 (none) to 2^31 - 1; a value below -1 is a range
// failure (predefined::CONSTRAINT_ERROR) and changes nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "containers/glst_chaine_variables.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "system/file_links.hpp"

namespace low_level_model_management {

ZT_EXCEPTION(MODEL_MANAGEMENT_ERROR, "LOW_LEVEL_MODEL_MANAGEMENT.MODEL_MANAGEMENT_ERROR");
ZT_EXCEPTION(MODEL_MANAGEMENT_NOT_INITIALIZED,
             "LOW_LEVEL_MODEL_MANAGEMENT.MODEL_MANAGEMENT_NOT_INITIALIZED");

// ---- identifiers and designations ------------------------------------------------------

// A page of a model, -1 for none.
using dolv_page_id = std::int32_t;
// An editor object within a page, -1 for none.
using dolv_obj_id = std::int32_t;

// The net object (the model as a whole).
inline constexpr dolv_obj_id net_identifier = 1;
// The root page of every model.
inline constexpr dolv_page_id root_page_id = 1;
// The model-structure page of a hierarchical model.
inline constexpr dolv_page_id mod_structure_id = 0;
// The first id the store gives to objects it adds to the structure page.
inline constexpr dolv_obj_id first_ms_obj_id = 2;
// Growth step, in pages, of a model's table of extra pages.
inline constexpr std::int32_t increment_pages = 5;
// Growth step, in objects, of one bucket.
inline constexpr std::int32_t increment_objects = 30;
// Buckets of every object table.
inline constexpr std::int32_t max_h_coding = 16;

// The designation of an editor object.  Two designations are equal when
// both ids are.
struct extended_dolv_id {
    dolv_page_id page_id = -1;
    dolv_obj_id object_id = -1;

    friend bool operator==(const extended_dolv_id&, const extended_dolv_id&) = default;
};

// The class of an editor object.
enum class orvel_classification : std::uint8_t { BOX_ENTITY, NODE_ENTITY, CONNECTOR_ENTITY };
// A page drawn in the model, or a page that stands for another one.
enum class type_page : std::uint8_t { DIRECT, LINK };

// The literals in capitals; reading back drops surrounding blanks and ignores
// letter case, any other text raising predefined::CONSTRAINT_ERROR.
[[nodiscard]] std::string_view image(orvel_classification c) noexcept;
[[nodiscard]] std::string_view image(type_page t) noexcept;
[[nodiscard]] orvel_classification to_orvel_classification(std::string_view text);
[[nodiscard]] type_page to_type_page(std::string_view text);

// ---- object tables, pages and models -----------------------------------------------------

// The description of one object; the empty program stands for no object.
// A description held in a page keeps no position cache (a page of many
// objects would hold one for each, for lists of a few instructions walked
// from their first): its walks start from its first instruction.  A move
// that remembers a place on a copy of it (dernier_element, premier_element
// away from the first instruction) gives that copy a cache of its own, the
// caller's to free (sans_cache); the store's own walks never do.
using object_description = glst_dolv_instructions::dolv_program;
inline constexpr object_description no_dolv_instruction{};

// A bucket's array: entry i (from 1) is element i - 1, of the entries
// 0 .. size() - 1.  Only the entries from the first up to the last one made
// room for (reserve_entry) or written take room, each as what it takes to
// read it again: its first and last instructions and its length, for a
// description held in a page is on its first instruction and has no
// position cache (storing one lets its cache go, as filing does).  Every
// other entry reads as the empty program.  So an array of 30 entries of
// which 3 are in use holds 3, some 24 bytes each, and its room grows by a
// quarter when full.  Reading an entry answers its description: a handle
// to the very instructions stored, on the first.  Element access on an
// array that may change answers a reference through which the entry is read
// (converted to its description) or written (assigned a description).
struct sub_tab_obj {
    using cell = std::remove_pointer_t<decltype(object_description::first)>;
    // One entry that takes room.
    struct entry {
        cell* first = nullptr;
        cell* last = nullptr;
        std::int32_t size = 0;
        // The object it was made for through an index (find_in_sub_tab),
        // -1 for none: what the index compares an id with.
        dolv_obj_id id = -1;
    };

    struct reference {
        sub_tab_obj* array = nullptr;
        std::size_t at = 0;
        operator object_description() const noexcept { return array->get(at); }
        reference& operator=(const object_description& d) {
            array->set(at, d);
            return *this;
        }
        reference& operator=(const reference& r) { return *this = r.array->get(r.at); }
    };

    // Walks the entries as their descriptions.
    struct const_iterator {
        using iterator_category = std::input_iterator_tag;
        using value_type = object_description;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = object_description;
        const sub_tab_obj* array = nullptr;
        std::size_t at = 0;
        object_description operator*() const noexcept { return array->get(at); }
        const_iterator& operator++() noexcept {
            ++at;
            return *this;
        }
        const_iterator operator++(int) noexcept {
            const_iterator before = *this;
            ++at;
            return before;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;
    };

    std::size_t length = 0;      // entries, in use or not
    std::vector<entry> entries;  // those that take room, from the first

    sub_tab_obj() = default;
    // That many entries, every one the empty program.
    explicit sub_tab_obj(std::size_t n) : length(n) {}

    [[nodiscard]] std::size_t size() const noexcept { return length; }
    // Entries beyond n are dropped (their descriptions are the caller's);
    // new ones are empty programs.
    void resize(std::size_t n) {
        length = n;
        if (entries.size() > n) entries.resize(n);
    }
    // The description of entry i (element i).
    [[nodiscard]] object_description get(std::size_t i) const noexcept {
        object_description d{};
        if (i >= entries.size()) return d;
        const entry& e = entries[i];
        d.first = e.first;
        d.last = e.last;
        d.current = e.first;
        d.position = e.first == nullptr ? 0 : 1;
        d.size = e.size;
        return d;
    }
    // Makes room for element i (and those before it), so that writing it
    // takes nothing more.
    void reserve_entry(std::size_t i) {
        if (i < entries.size()) return;
        if (i == entries.size() && i < entries.capacity()) {
            entries.emplace_back();
            return;
        }
        grow_room(i);
    }
    // Room for element i when the room left does not hold it.
    void grow_room(std::size_t i);
    // Element i becomes the description (on its first instruction, its
    // cache let go).  Fails only for want of memory, never for an element
    // that has room, and then changes nothing.
    void set(std::size_t i, object_description d);
    // The same for element i, which has room, from the fields of a
    // description without a cache.  Out of line: its fields are read one by
    // one where the description was just written, not as one wide read that
    // would wait for those writes to reach memory.
    [[gnu::noinline]] void set_entry(std::size_t i, cell* first, cell* last,
                                     std::int32_t size) noexcept;

    [[nodiscard]] object_description operator[](std::size_t i) const noexcept { return get(i); }
    [[nodiscard]] reference operator[](std::size_t i) noexcept { return {this, i}; }
    [[nodiscard]] const_iterator begin() const noexcept { return {this, 0}; }
    [[nodiscard]] const_iterator end() const noexcept { return {this, length}; }
};

// Where each object of a bucket lies: identifier to index in its bucket
// (from 1).  Beside the array it answers what a walk of the array from its
// first entry would, without the walk.  The buckets of one table filed
// through find_the_right_place share one index.  A table of open
// addressing: each slot an index (0 when free) and eight bits of the
// identifier it stands for, the identifier itself being that of the entry
// it designates in the bucket's array, at most
// three quarters of the slots taken, so that a lookup reads a few slots
// side by side and an object costs some six bytes.  It knows the arrays
// whose entries it indexes, to place their identifiers again when it grows.
struct sub_tab_index {
    std::vector<std::uint32_t> slots;
    std::size_t used = 0;
    std::vector<std::shared_ptr<sub_tab_obj>> arrays;
    // Set once an entry lies beyond what a slot holds (2^24 - 1): the
    // arrays are then walked.
    bool walked = false;
};
// The index of the identifier in that array (0 when absent).  Setting
// one places the identifier of that entry of the array (known to the
// index); an entry that bears another identifier is not placed.
[[nodiscard]] std::int32_t index_find(const sub_tab_index& x, const sub_tab_obj& array,
                                      dolv_obj_id id) noexcept;
void index_set(sub_tab_index& x, const sub_tab_obj& array, dolv_obj_id id, std::int32_t index);

// One bucket: its array and the array's index, both shared by every copy of
// the bucket (none until the first object), and the number of entries in
// use.  Growing the bucket grows the shared array in place, so that a copy
// made before the growth reads the same, live entries.
struct el_tab_obj {
    std::shared_ptr<sub_tab_obj> objects;
    std::int32_t count = 0;
    std::shared_ptr<sub_tab_index> index;

    friend bool operator==(const el_tab_obj&, const el_tab_obj&) = default;
};

// One table: buckets 1 .. 16 are elements 0 .. 15.
using tab_obj = std::array<el_tab_obj, max_h_coding>;
inline const tab_obj no_object_list{};

struct page_description {
    dolv_page_id id = -1;
    type_page page_type = type_page::DIRECT;
    zt_strings::vstring formalism;
    tab_obj node_table{};
    tab_obj connector_table{};
    tab_obj box_table{};
    std::int32_t nb_node = 0;
    std::int32_t nb_connectors = 0;
    std::int32_t nb_box = 0;

    // Every field, bucket reference and bucket count equal.
    friend bool operator==(const page_description&, const page_description&) = default;
};

inline const page_description empty_page{};

// A table of extra pages: slot i (from 1) is element i - 1.
using tab_page = std::vector<page_description>;

struct model_description {
    page_description root_page;             // page 1
    page_description structure_page;        // page 0 of a hierarchical model
    std::shared_ptr<tab_page> extra_pages;  // shared by copies; none at first
    bool hierarchical = false;
    std::int32_t next_page_id = 2;
    std::int32_t next_structure_id = first_ms_obj_id;
    std::int32_t nb_extra_pages = 0;
    zt_strings::vstring directory;  // the directory of the model's files
};

// ---- life cycle ---------------------------------------------------------------------------

// Already initialised: "INIT_MODEL_MANAGEMENT : The unit is already
// initialized" under INTERNAL_ERROR and MODEL_MANAGEMENT_ERROR; the unit
// stays initialised.
void init_model_management();
// Not initialised again (it may then be initialised anew).
void term_model_management();

// ---- designations and identifiers -------------------------------------------------------------

// The object's id comes first, then its page's.
[[nodiscard]] extended_dolv_id create_extended_dolv_id(dolv_obj_id object, dolv_page_id page);
[[nodiscard]] dolv_page_id get_pag_id(const extended_dolv_id& d);
[[nodiscard]] dolv_obj_id get_obj_id(const extended_dolv_id& d);
// "(P => 1, N => 12)".
[[nodiscard]] std::string extended_dolv_id_to_string(const extended_dolv_id& d);
// Always types_predefinis::NOT_IMPLEMENTED (also before initialisation).
[[nodiscard]] extended_dolv_id string_to_extended_dolv_id(std::string_view text);

[[nodiscard]] dolv_page_id integer_to_dolv_page_id(std::int32_t value);
[[nodiscard]] dolv_obj_id integer_to_dolv_obj_id(std::int32_t value);
[[nodiscard]] std::int32_t dolv_page_id_to_integer(dolv_page_id id);
[[nodiscard]] std::int32_t dolv_obj_id_to_integer(dolv_obj_id id);
// The decimal integer of the text, blanks around it ignored; a text that
// denotes no integer, and a value below -1: predefined::CONSTRAINT_ERROR.
[[nodiscard]] dolv_page_id string_to_dolv_page_id(std::string_view text);
[[nodiscard]] dolv_obj_id string_to_dolv_obj_id(std::string_view text);
// The decimal digits with no blank; "-1" for none.
[[nodiscard]] std::string dolv_page_id_to_string(dolv_page_id id);
[[nodiscard]] std::string dolv_obj_id_to_string(dolv_obj_id id);

// ---- models and pages -------------------------------------------------------------------------

// A model with every field at its default but the hierarchical flag.
[[nodiscard]] model_description create_empty_model(bool hierarchical);
// The empty page with that id and formalism; a plain formalism over 350
// characters: zt_strings::STRING_TOO_LONG.
[[nodiscard]] page_description create_page(const zt_strings::vstring& formalism, dolv_page_id id);
[[nodiscard]] page_description create_page(std::string_view formalism, dolv_page_id id);
// Answers the model's next page id and counts it (2, 3, 4, ... for a new
// model).
[[nodiscard]] std::int32_t get_new_dolv_page_id(model_description& model);
[[nodiscard]] dolv_page_id get_page_id(const page_description& page);
[[nodiscard]] type_page get_page_type(const page_description& page);
[[nodiscard]] std::int32_t get_nb_node(const page_description& page);
[[nodiscard]] std::int32_t get_nb_connectors(const page_description& page);
[[nodiscard]] std::int32_t get_nb_box(const page_description& page);
// No node, connector or box.
[[nodiscard]] bool is_page_empty(const page_description& page);
// A copy of the root page, sharing its object descriptions.
[[nodiscard]] page_description get_root_page(const model_description& model);
[[nodiscard]] bool is_it_hierarchical(const model_description& model);
[[nodiscard]] std::int32_t get_number_of_extra_page(const model_description& model);
// Only for the root page: any other raises, after "GET_PAGE_FORMALISM :
// Only possible for the root page (deal with orvel not yet completed" under
// INTERNAL_ERROR, types_predefinis::NOT_IMPLEMENTED.
[[nodiscard]] zt_strings::vstring get_page_formalism(const page_description& page);
[[nodiscard]] std::string get_page_formalism_str(const page_description& page);
// The root page's formalism; when the root page is the empty page it first
// writes "GET_ROOT_FORMALISM : Warning, Root page seems to be empty" under
// INTERNAL_WARNING.
[[nodiscard]] zt_strings::vstring get_root_formalism(const model_description& model);
[[nodiscard]] std::string get_root_formalism_str(const model_description& model);
// Never answers a link: the array is first filled with NUL characters;
// then page 1 raises, after "GET_PAGE_LINK : There is no link for the root
// page" under INTERNAL_ERROR, MODEL_MANAGEMENT_ERROR, and any other page,
// after "GET_PAGE_LINK : Sorry, not yet implemented", NOT_IMPLEMENTED.
void get_page_link(const model_description& model, dolv_page_id page, std::span<char> link);

// Destroys every object description of the page's buckets in use (of every
// copy, as they share them) and leaves the empty page.  Traced "-->
// DISPOSE_PAGE (THE_PAGE)" and "<-- DISPOSE_PAGE" under
// U_LOW_LEVEL_MODEL_MANAGEMENT.
void dispose_page(page_description& page);
// Disposes of the root page, every slot of the table of extra pages in
// order, then the structure page, and leaves an empty flat model.  Traced
// "--> DISPOSE_MODEL (MODEL)" and "<-- DISPOSE_MODEL".
void dispose_model(model_description& model);

// ---- looking up objects -----------------------------------------------------------------------
//
// The operations below raise MODEL_MANAGEMENT_NOT_INITIALIZED before the
// initialisation, except get_obj_from_pos and get_attribute_value.  Object
// identifiers below 0 lie outside the store: every lookup refuses them
// (INTERNAL_ERROR "<OPERATION> : Bad object identifier <id>", then
// MODEL_MANAGEMENT_ERROR), never reaching outside the 16 buckets.

// The object an instruction names: integer argument 2 of CN, CA, CB, CT and
// CM, integer argument 1 of PO and PT.  Any other kind: "GET_DOLV_ID : <KIND>
// instruction should never appear here" under INTERNAL_ERROR and
// MODEL_MANAGEMENT_ERROR.
[[nodiscard]] dolv_obj_id get_dolv_id(const glst_dolv_instructions::dolv_instruction& i);
// The first identifier other than -1 from the description's current
// element on (a description held in a page is on its first instruction);
// -1 when there is none.
[[nodiscard]] dolv_obj_id get_dolv_id(const object_description& d);

// Where an object was found or filed: its index in its bucket (from 1, 0
// when absent) and whether the entry was made by this call.
struct object_place {
    std::int32_t index = 0;
    bool created = false;
};

// Walks entries 1 .. count of the array: the index of the first whose
// object is id, 0 when an empty entry or the end comes first.
[[nodiscard]] std::int32_t search_object(const sub_tab_obj& array, std::int32_t count,
                                         dolv_obj_id id);
// The object's index in the bucket.  Absent and create: a new entry (the
// empty program, which the caller fills) at index count + 1, the bucket
// given its array of 30 entries first, or grown by 30 when full.  Traced
// under U_LOW_LEVEL_MODEL_MANAGEMENT: "Remplissage de la table : <count>/
// <length>" when it made an entry, and "Indice rendu : <index>".
object_place find_in_sub_tab(el_tab_obj& bucket, dolv_obj_id id, bool create);
// find_in_sub_tab in the bucket the id hashes to, (id rem 16) + 1; chosen
// receives that bucket afterwards (sharing its array, through which the
// caller writes a new entry).
object_place find_the_right_place(tab_obj& table, dolv_obj_id id, el_tab_obj& chosen, bool create);

// The description at that position, the objects of a table being numbered
// bucket after bucket, each bucket's entries in their order (no copy).  A
// position beyond the objects answers the empty program after
// "GET_OBJ_FROM_POS : Warning, no DOLV instruction returned" under
// INTERNAL_WARNING; one below 1 is refused ("GET_OBJ_FROM_POS : Position <n>
// does not exist").
[[nodiscard]] object_description get_obj_from_pos(const tab_obj& table, std::int32_t position);
// The N-th node (connector, box) of the page, without a copy.  N outside 1
// .. the class's counter: "LOC_GET_NODE_N_DSC : Node number <n> does not
// exist" (resp. Connector, Box); a table without any array: "... : No
// page"; both MODEL_MANAGEMENT_ERROR.
[[nodiscard]] object_description loc_get_node_n_dsc(const page_description& page, std::int32_t n);
[[nodiscard]] object_description loc_get_connector_n_dsc(const page_description& page,
                                                         std::int32_t n);
[[nodiscard]] object_description loc_get_box_n_dsc(const page_description& page, std::int32_t n);
// The same as a copy that the caller owns; the flag changes nothing.
[[nodiscard]] object_description get_node_n_dsc(const page_description& page, std::int32_t n,
                                                bool flag = false);
[[nodiscard]] object_description get_connector_n_dsc(const page_description& page, std::int32_t n,
                                                     bool flag = false);
[[nodiscard]] object_description get_box_n_dsc(const page_description& page, std::int32_t n,
                                               bool flag = false);
// A copy of the object's description, looked for among the nodes, then the
// boxes, then the connectors.  Absent: "GET_OBJ_DESC : Object <id> not found
// in page <page>" under INTERNAL_ERROR and MODEL_MANAGEMENT_ERROR.
[[nodiscard]] object_description get_obj_desc(const page_description& page, dolv_obj_id id);
// The designated object's: on the root page, or on the page get_page_desc
// answers (which may load it from its files).
[[nodiscard]] object_description get_obj_desc(model_description& model,
                                              const extended_dolv_id& designation);

// Reads the description from its first instruction: a creation (CN, CA, CB)
// gives the class, the type name and the id, a position (PO) the vertical
// and horizontal positions (100 and 100 when there is none); the walk stops
// once one creation and one position were met.  Without a creation:
// "GET_ENTITY_INFORMATION : The description is not complete", then each
// instruction behind 22 blanks, under INTERNAL_ERROR, and
// MODEL_MANAGEMENT_ERROR.
orvel_classification get_entity_information(const object_description& d,
                                            zt_strings::vstring& type_name, dolv_obj_id& id,
                                            std::int32_t& vertical, std::int32_t& horizontal);
orvel_classification get_entity_information(const object_description& d,
                                            zt_strings::vstring& type_name, dolv_obj_id& id);

struct arc_ends {
    dolv_obj_id start = -1;
    dolv_obj_id arrival = -1;
};
// Integer arguments 3 and 4 of the last CA of the description.  A CN or a
// CB in it: "GET_ARC_ENDS : It is a node while the description must denote
// an arc" (resp. "It is a box ..."); no CA at all: "GET_ARC_ENDS : It is not
// an arc"; each under INTERNAL_ERROR and MODEL_MANAGEMENT_ERROR.
[[nodiscard]] arc_ends get_arc_ends(const object_description& d);

// The values of the attribute (the first CT or CM of that exact name): one
// for a CT; for a CM its line and those of the CM of the same name that
// follow it without a break; none when there is no such text.  The caller
// owns the list (erase_lst).
[[nodiscard]] glst_chaine_variables::internal_glst_chv::liste get_attribute_value(
    const object_description& d, const zt_strings::vstring& name);

// ---- building pages and models ---------------------------------------------------------------

// Files every instruction of the program into the page: CN, CA and CB make
// an object in the table of their class (or are appended to the object of
// that id already there, changing no counter); CT, CM, PO and PT are
// appended to the description of the object they name (texts: the first
// node, box or connector of that id, else "PUT_OBJECT_IN_PAGE : The
// corresponding object does not exist (single line text)" (resp.
// "multi-line text") and MODEL_MANAGEMENT_ERROR; positions: a node's or a
// box's, any other dropped); DB and FB are ignored after a warning; any
// other kind: "PUT_OBJECT_IN_PAGE : <KIND> instruction should never appear
// here" and MODEL_MANAGEMENT_ERROR.  The page keeps copies; what was filed
// before a refused instruction stays.
void put_object_in_page(page_description& page, const object_description& program);
// Places the page as the root page (refused when the root page holds an
// object: "PUT_PAGE_IN_MODEL : The root page already exist!!!") or as the
// extra page after the last one (refused for a flat model, and for an id
// that an extra page, the root page or the structure page already has:
// their files would be one; the table grows by 5 slots when full),
// then adds the page's node to the structure page: CN("page", id) and
// CT("pagenb", id, id in decimal).  The pages of the model that were never
// loaded are loaded first, so that the ids are all known.  A page without
// an id (-1) is refused.
void put_page_in_model(model_description& model, const page_description& page, bool is_root);
// The first slot whose page holds no object, 0 when every page holds one.
[[nodiscard]] std::int32_t get_new_place_for_page(const tab_page& table);
// Adds to the structure page the link by which the box of the father page
// opens the daughter page: a connector "hlink" from the father's node to
// the daughter's with its text "boxnumber" (the box's id), its id the first
// from next_structure_id up that no object of the structure page has.  A
// page without node: "LINK_TWO_PAGES : cannot find father page #<id> in
// structure graph" (resp. daughter) and MODEL_MANAGEMENT_ERROR.
void link_two_pages(dolv_obj_id box, model_description& model, dolv_page_id father,
                    dolv_page_id daughter);
// Disposes of the page (page 1: the root page's objects) and moves the
// extra pages after it down one slot; its node and links in the structure
// page stay.  Refused: -1, any page but 1 of a flat model, a model without
// extra pages, a page that is not there.
void destroy_page_in_model(model_description& model, dolv_page_id page);

// ---- model files ------------------------------------------------------------------------------
//
// A model lives in one directory D: an empty link stands for "ZT_MNGR/"
// (relative to the working directory), any other for its path with a final
// "/".  A flat model is ".model"; a hierarchical one ".model.0" (the
// structure page), ".model.1" (the root page) and ".model.<id>" for each
// extra page.  Each page file is one DOLV model, DB() first and FB() last,
// with the descriptions of the nodes, then the boxes, then the connectors,
// by position, each in its stored order.  A page is read back from its file
// and its layout file (".aestetic", ".aestetic.<id>": positions), joined in
// that order and filed into a new page; a layout file that is missing or
// refused is traced as a warning and read as an empty layout, and so is an
// empty one.  A file holding only DB() and FB() is an empty page, read
// without the parser's warning about an empty model from the editor.
//
// The slots of the extra pages of a model read from disk stand for the
// pages the structure page names (its nodes' "pagenb" texts), the root
// page aside, by increasing id: slot 1 for the smallest.  A slot that still
// equals empty_page was never loaded: it is loaded from its files when it
// is first needed.

// The page's file at the link (to_editor false), or every instruction of
// the page, in the same order, sent to the editor on the client side,
// without DB() and FB().  The file is replaced whole, never through a link
// in its place.
void write_page(const page_description& page, const file_links::file_link& file, bool to_editor);
// Writes the model's page files into the directory (made when missing for
// the empty link).  A link that names nothing: "SAVE_MODEL : You cannot save
// your model in <path> while this location does not exist" under
// INTERNAL_ERROR and MODEL_MANAGEMENT_ERROR, nothing written.  Slots never
// loaded are left as their files are when the directory is the model's
// own; saved elsewhere, they are loaded first so that the copy is whole.
void save_model(model_description& model, const file_links::file_link& directory);
// Reads the model of the directory: hierarchical when ".model.0" is there
// (its extra pages left to load), else flat from ".model".  The pages get
// the session formalism's id.  Refused (MODEL_MANAGEMENT_ERROR, model left
// as it was): "ACQUIRE_MODEL_FROM_DISK : problem while reading structure"
// (also for a structure without node, or a node without a page number),
// "... : problem while reading root page (hierarchical)", "... : missing
// model description files", "... : problem while reading root page
// (sample)".
void acquire_model_from_disk(model_description& model, const file_links::file_link& directory);
// Loads page id from its files in the model's directory into the slot (0:
// the slot that stands for the page) and answers the slot.  Refused: a
// page the structure page does not name, a slot outside the table,
// "MANAGE_DEFAULT_PAGE : problem while reading page #<id>".
std::int32_t manage_default_page(model_description& model, dolv_page_id page, std::int32_t slot);

// ---- pages of a hierarchical model and transfer to the editor
// ------------------------------------

// The id of the page that slot N stands for.  Refused: a flat model ("GET_PAGE_ID : only root pages
// are accepted for "flat" models"), no table ("GET_PAGE_ID : Panic, No extra page in model"), N
// outside 1 .. nb_extra_pages ("GET_PAGE_ID : You cannot access page #<N> while there are only
// <nb>"), a structure that names fewer pages ("GET_PAGE_ID : Panic, information about the page is
// incorrect").
[[nodiscard]] dolv_page_id get_id_extra_page_n(const model_description& model, std::int32_t n);
// A copy of the page (sharing its descriptions), the slots never loaded that come before it loaded
// on the way.  Refused: any page but 1 of a flat model, no table, a LINK page, a page not there.
[[nodiscard]] page_description get_page_desc(model_description& model, dolv_page_id page);
// The page's type (LINK included), loading as get_page_desc does.
[[nodiscard]] type_page get_page_type(model_description& model, dolv_page_id page);
// The page that the box of the page opens (integer argument 3 of its CB: V > 0 opens V, V < -1
// opens -V, 0 and -1 open none: -1).  Refused: a page other than 1 of a flat model, a LINK page,
// "GET_ID_PAGE_FROM_BOX : Box #<box>does not exist in page #<page>".
[[nodiscard]] dolv_page_id get_id_page_from_box(model_description& model, dolv_obj_id box,
                                                dolv_page_id page);
[[nodiscard]] dolv_page_id get_id_page_from_box(model_description& model,
                                                const extended_dolv_id& designation);
// Sends the model to the editor on the client side: DE(), then the root page's instructions (a
// flat model), or the page tree of the root page (each page's instructions, then, for each box
// that opens a page, CD(box), that page's tree and CD(0)), then FE().  The tree is checked whole
// before anything is sent: a box that opens a page already on the way from the root page (a
// cycle) or a box with a negative id is refused (MODEL_MANAGEMENT_ERROR) and nothing is sent.
void send_model_to_orvel(model_description& model);

// Test only: the unit not initialised, as at process start.
void reset_for_tests() noexcept;

}  // namespace low_level_model_management
