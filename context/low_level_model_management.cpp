#include "context/low_level_model_management.hpp"

#include <algorithm>

#include "containers/enum_images.hpp"
#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "system/utilitaires_traces.hpp"

namespace low_level_model_management {

namespace {

using utilitaires_traces::categorie_de_traces;

bool operationnel = false;

constexpr std::array<std::string_view, 3> classification_images{"BOX_ENTITY", "NODE_ENTITY",
                                                                "CONNECTOR_ENTITY"};
constexpr std::array<std::string_view, 2> page_type_images{"DIRECT", "LINK"};

void check_operational() {
    if (!operationnel) throw MODEL_MANAGEMENT_NOT_INITIALIZED();
}

void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_LOW_LEVEL_MODEL_MANAGEMENT, text);
}

[[noreturn]] void refuse_not_implemented(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
    throw types_predefinis::NOT_IMPLEMENTED();
}

// An identifier's range: -1 (none) and up.
std::int32_t in_id_range(std::int32_t value) {
    if (value < -1) throw predefined::CONSTRAINT_ERROR();
    return value;
}

void dispose_table(tab_obj& table) noexcept {
    for (el_tab_obj& bucket : table) {
        if (bucket.count == 0) continue;
        if (bucket.objects)
            for (object_description& d : *bucket.objects)
                glst_dolv_instructions::destroy_dolv_program(d);
        bucket.count = 0;
    }
}

}  // namespace

std::string_view image(orvel_classification c) noexcept {
    return enum_images::image(classification_images, c);
}

std::string_view image(type_page t) noexcept {
    return enum_images::image(page_type_images, t);
}

orvel_classification to_orvel_classification(std::string_view text) {
    return enum_images::read<orvel_classification>(classification_images, text);
}

type_page to_type_page(std::string_view text) {
    return enum_images::read<type_page>(page_type_images, text);
}

void init_model_management() {
    if (operationnel) {
        utilitaires_traces::affiche_trace(
            categorie_de_traces::INTERNAL_ERROR,
            "INIT_MODEL_MANAGEMENT : The unit is already initialized");
        throw MODEL_MANAGEMENT_ERROR();
    }
    operationnel = true;
}

void term_model_management() {
    check_operational();
    operationnel = false;
}

extended_dolv_id create_extended_dolv_id(dolv_obj_id object, dolv_page_id page) {
    check_operational();
    return {in_id_range(page), in_id_range(object)};
}

dolv_page_id get_pag_id(const extended_dolv_id& d) {
    check_operational();
    return d.page_id;
}

dolv_obj_id get_obj_id(const extended_dolv_id& d) {
    check_operational();
    return d.object_id;
}

std::string extended_dolv_id_to_string(const extended_dolv_id& d) {
    check_operational();
    std::string image = "(P => ";
    image.append(types_predefinis::int_to_string(d.page_id)).append(", N => ");
    image.append(types_predefinis::int_to_string(d.object_id)).append(")");
    return image;
}

extended_dolv_id string_to_extended_dolv_id(std::string_view /*text*/) {
    throw types_predefinis::NOT_IMPLEMENTED();
}

dolv_page_id integer_to_dolv_page_id(std::int32_t value) {
    check_operational();
    return in_id_range(value);
}

dolv_obj_id integer_to_dolv_obj_id(std::int32_t value) {
    check_operational();
    return in_id_range(value);
}

std::int32_t dolv_page_id_to_integer(dolv_page_id id) {
    check_operational();
    return id;
}

std::int32_t dolv_obj_id_to_integer(dolv_obj_id id) {
    check_operational();
    return id;
}

dolv_page_id string_to_dolv_page_id(std::string_view text) {
    check_operational();
    return in_id_range(types_predefinis::integer_value(text));
}

dolv_obj_id string_to_dolv_obj_id(std::string_view text) {
    check_operational();
    return in_id_range(types_predefinis::integer_value(text));
}

std::string dolv_page_id_to_string(dolv_page_id id) {
    check_operational();
    return types_predefinis::int_to_string(id);
}

std::string dolv_obj_id_to_string(dolv_obj_id id) {
    check_operational();
    return types_predefinis::int_to_string(id);
}

model_description create_empty_model(bool hierarchical) {
    check_operational();
    model_description model;
    model.hierarchical = hierarchical;
    return model;
}

page_description create_page(const zt_strings::vstring& formalism, dolv_page_id id) {
    check_operational();
    page_description page;
    page.id = in_id_range(id);
    page.formalism = formalism;
    return page;
}

page_description create_page(std::string_view formalism, dolv_page_id id) {
    check_operational();
    return create_page(zt_strings::to_vstring(formalism), id);
}

std::int32_t get_new_dolv_page_id(model_description& model) {
    check_operational();
    return model.next_page_id++;
}

dolv_page_id get_page_id(const page_description& page) {
    check_operational();
    return page.id;
}

type_page get_page_type(const page_description& page) {
    check_operational();
    return page.page_type;
}

std::int32_t get_nb_node(const page_description& page) {
    check_operational();
    return page.nb_node;
}

std::int32_t get_nb_connectors(const page_description& page) {
    check_operational();
    return page.nb_connectors;
}

std::int32_t get_nb_box(const page_description& page) {
    check_operational();
    return page.nb_box;
}

bool is_page_empty(const page_description& page) {
    check_operational();
    return page.nb_node + page.nb_connectors + page.nb_box == 0;
}

page_description get_root_page(const model_description& model) {
    check_operational();
    return model.root_page;
}

bool is_it_hierarchical(const model_description& model) {
    check_operational();
    return model.hierarchical;
}

std::int32_t get_number_of_extra_page(const model_description& model) {
    check_operational();
    return model.nb_extra_pages;
}

zt_strings::vstring get_page_formalism(const page_description& page) {
    check_operational();
    if (page.id != root_page_id)
        refuse_not_implemented(
            "GET_PAGE_FORMALISM : Only possible for the root page (deal with orvel not yet "
            "completed");
    return page.formalism;
}

std::string get_page_formalism_str(const page_description& page) {
    return zt_strings::to_string(get_page_formalism(page));
}

zt_strings::vstring get_root_formalism(const model_description& model) {
    check_operational();
    if (model.root_page == empty_page)
        utilitaires_traces::affiche_trace(
            categorie_de_traces::INTERNAL_WARNING,
            "GET_ROOT_FORMALISM : Warning, Root page seems to be empty");
    return model.root_page.formalism;
}

std::string get_root_formalism_str(const model_description& model) {
    return zt_strings::to_string(get_root_formalism(model));
}

void get_page_link(const model_description& /*model*/, dolv_page_id page, std::span<char> link) {
    check_operational();
    std::fill(link.begin(), link.end(), '\0');
    if (page == root_page_id) {
        utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR,
                                          "GET_PAGE_LINK : There is no link for the root page");
        throw MODEL_MANAGEMENT_ERROR();
    }
    refuse_not_implemented("GET_PAGE_LINK : Sorry, not yet implemented");
}

void dispose_page(page_description& page) {
    trace("--> DISPOSE_PAGE (THE_PAGE)");
    check_operational();
    dispose_table(page.node_table);
    dispose_table(page.connector_table);
    dispose_table(page.box_table);
    page = page_description{};
    trace("<-- DISPOSE_PAGE");
}

void dispose_model(model_description& model) {
    trace("--> DISPOSE_MODEL (MODEL)");
    check_operational();
    dispose_page(model.root_page);
    if (model.extra_pages)
        for (page_description& p : *model.extra_pages) dispose_page(p);
    dispose_page(model.structure_page);
    model = model_description{};
    trace("<-- DISPOSE_MODEL");
}

void reset_for_tests() noexcept {
    operationnel = false;
}

}  // namespace low_level_model_management
