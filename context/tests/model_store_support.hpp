// Helpers of the tests of the model store: programs built from the
// builders, descriptions shown as their wire lines, the objects of a page by
// position, and a collector of what is sent to the client side.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "context/low_level_model_management.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "protocol/parser_reports.hpp"

namespace model_store_support {

namespace llmm = low_level_model_management;
namespace gdi = glst_dolv_instructions;
namespace dc = dolv_constructor;
using program_list = gdi::internal_glst_dolv_instruction;

// A program of these instructions, which it owns.
inline gdi::dolv_program program(std::initializer_list<gdi::dolv_instruction> instructions) {
    gdi::dolv_program p{};
    for (const gdi::dolv_instruction& i : instructions) gdi::append_instruction(p, i);
    return p;
}

// The wire lines of a program, each followed by "\n".
inline std::string lines(const gdi::dolv_program& p) {
    std::string out;
    for (auto l = program_list::premier_element(p); !program_list::el_courant_est_vide(l);
         l = program_list::suivant(l))
        out += gdi::dolv_instruction_to_string_str(*program_list::ptr_contenu(l)) + "\n";
    return out;
}

// Files the instructions into the page, the program freed afterwards.
inline void file_into(llmm::page_description& page,
                      std::initializer_list<gdi::dolv_instruction> instructions) {
    gdi::dolv_program p = program(instructions);
    try {
        llmm::put_object_in_page(page, p);
    } catch (...) {
        gdi::destroy_dolv_program(p);
        throw;
    }
    gdi::destroy_dolv_program(p);
}

// The descriptions of one class by position, as wire lines.
enum class object_class { nodes, boxes, connectors };
inline std::vector<std::string> objects(const llmm::page_description& page, object_class c) {
    std::vector<std::string> out;
    const std::int32_t count = c == object_class::nodes   ? llmm::get_nb_node(page)
                               : c == object_class::boxes ? llmm::get_nb_box(page)
                                                          : llmm::get_nb_connectors(page);
    for (std::int32_t n = 1; n <= count; ++n)
        out.push_back(lines(c == object_class::nodes   ? llmm::loc_get_node_n_dsc(page, n)
                            : c == object_class::boxes ? llmm::loc_get_box_n_dsc(page, n)
                                                       : llmm::loc_get_connector_n_dsc(page, n)));
    return out;
}

// Every object of the page: its nodes, boxes and connectors in that order,
// by position.
inline std::vector<std::string> all_objects(const llmm::page_description& page) {
    std::vector<std::string> out = objects(page, object_class::nodes);
    for (const object_class c : {object_class::boxes, object_class::connectors})
        for (std::string& d : objects(page, c)) out.push_back(std::move(d));
    return out;
}

// What was sent to the client side while a collector is installed.
inline std::vector<std::string>& sent() {
    static std::vector<std::string> messages;
    return messages;
}

// Collects every wire text sent to the client side (the model store's
// transfers and the parser's warnings) until it is destroyed.
struct client_collector {
    client_collector() {
        sent().clear();
        parser_reports::set_warning_sender(
            [](std::string_view wire) { sent().emplace_back(wire); });
    }
    ~client_collector() { parser_reports::set_warning_sender(nullptr); }
    client_collector(const client_collector&) = delete;
    client_collector& operator=(const client_collector&) = delete;
};

}  // namespace model_store_support
