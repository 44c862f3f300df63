// Helpers of the question-tree tests: condition trees written as nested
// calls, and a child process whose standard output (the traces) is kept.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "context/contexte_global.hpp"
#include "environment/current_display.hpp"
#include "qtree/qtree_services.hpp"
#include "system/gest_es_standard.hpp"
#include "system/tests/output_files_test_support.hpp"
#include "system/utilitaires_traces.hpp"

namespace qtree_test_support {

using cstree = qtree_services::internal_cstree;
using qtree_services::an_operator;
using qtree_services::type_node;

inline cstree::n_ary_tree leaf(type_node kind, std::string_view text) {
    return cstree::create_n_ary_tree(qtree_services::create_condition_node(
        kind, an_operator::NO_OP, zt_strings::to_vstring(text)));
}
inline cstree::n_ary_tree var(std::string_view name) {
    return leaf(type_node::VAR_REF, name);
}
inline cstree::n_ary_tree cst(std::string_view text) {
    return leaf(type_node::STR_CONSTANT, text);
}

// An operator node over the given trees, which it takes over.
inline cstree::n_ary_tree op(an_operator o, std::initializer_list<cstree::n_ary_tree> sons = {}) {
    cstree::n_ary_tree t = cstree::create_n_ary_tree(
        qtree_services::create_condition_node(type_node::OPERATOR, o, zt_strings::empty_vstring));
    for (const cstree::n_ary_tree& s : sons) t = cstree::se_add_son_to_current_node(t, s);
    return t;
}

// A condition owned by its copies.
inline qtree_services::shared_cstree shared(const cstree::n_ary_tree& t) {
    return qtree_services::share_cstree(t);
}

inline zt_strings::vstring vs(std::string_view text) {
    return zt_strings::to_vstring(text);
}

// Runs body in a child with U_GEST_ARBRE_QUESTION and
// U_GEST_TABLE_DES_SERVICES traced when `traced`; answers what it wrote.
inline output_files_test_support::child_result traced_child(const std::function<void()>& body,
                                                            bool traced = true) {
    return output_files_test_support::run_in_child([&] {
        utilitaires_traces::reset_for_tests();
        if (traced) {
            utilitaires_traces::enable_trace(
                utilitaires_traces::categorie_de_traces::U_GEST_ARBRE_QUESTION);
            utilitaires_traces::enable_trace(
                utilitaires_traces::categorie_de_traces::U_GEST_TABLE_DES_SERVICES);
        }
        body();
    });
}

// In a child: a standalone process whose display is up, so that an error
// shown to the user is printed on standard output between two lines of
// current_display::separator_line.
inline void standalone_display() {
    contexte_global::init_global_context();
    contexte_global::set_execution_mode(true, false);
    gest_es_standard::init_gest_es_standard();
    current_display::init_current_display();
}

}  // namespace qtree_test_support
