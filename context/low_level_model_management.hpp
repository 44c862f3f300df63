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
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"
#include "protocol/glst_dolv_instructions.hpp"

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
using object_description = glst_dolv_instructions::dolv_program;
inline constexpr object_description no_dolv_instruction{};

// A bucket's array: entry i (from 1) is element i - 1.
using sub_tab_obj = std::vector<object_description>;

// One bucket: its array, shared by every copy of the bucket (none until the
// first object), and the number of entries in use.
struct el_tab_obj {
    std::shared_ptr<sub_tab_obj> objects;
    std::int32_t count = 0;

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

// Test only: the unit not initialised, as at process start.
void reset_for_tests() noexcept;

}  // namespace low_level_model_management
