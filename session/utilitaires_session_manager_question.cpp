// Reading a question from the editor: the chosen menu entries, the options
// ticked with them, the designated objects and texts; then the one service
// selected, with its parameters completed.
#include <string>
#include <utility>
#include <vector>

#include "containers/zt_strings.hpp"
#include "environment/interface_environnement.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "qtree/qtree_services.hpp"
#include "session/utilitaires_session_manager.hpp"
#include "session/utilitaires_session_manager_answer.hpp"
#include "system/framework_err_msg.hpp"
#include "system/utilitaires_traces.hpp"

namespace utilitaires_session_manager {

namespace {

namespace gts = gest_table_des_services;
namespace gaq = gest_arbre_question;
using glst_dolv_instructions::dolv_instruction;
using glst_dolv_instructions::dolv_program;
using glst_dolv_instructions::type_dolv_instruction;
using prog = glst_dolv_instructions::internal_glst_dolv_instruction;
using msg = framework_err_msg::internal_msg_erreur;
using utilitaires_traces::categorie_de_traces;

using answer_detail::trace;
// The category is tested before the two pieces are joined, so a trace that is switched off costs
// no string building.
void trace(std::string_view a, std::string_view b) {
    if (!utilitaires_traces::is_trace_set(categorie_de_traces::U_UTILITAIRES_SESSION_MANAGER))
        return;
    std::string line(a);
    line.append(b);
    trace(line);
}

// Hands the detailed text and the catalogue message to big_problem and does not come back. It
// serves for a sequence that breaks the protocol, where refuse_question serves mostly for a choice
// the menus cannot honour.
[[noreturn]] void refuse(std::string_view text, framework_err_msg::message_number m) {
    big_problem(text, msg::get_message(m));
}

// The question names what the menus do not hold: the editor is told as
// for any refusal, and the session reads its next question.
[[noreturn]] void refuse_question(std::string_view text, framework_err_msg::message_number m) {
    // The detailed text goes to the trace only; the editor receives the catalogue message of m.
    // The sending comes before the throw, because the exception carries neither of them.
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
    interface_environnement::send_to_client(dolv_constructor::make_knock_out(msg::get_message(m), 1));
    throw QUESTION_REFUSED();
}

// Answers false past the end of the sequence instead of reading an element there. A loop that runs
// while is_kind holds therefore stops at the end by itself, but one that runs until a kind is met
// needs its own way out.
bool is_kind(const dolv_program& p, type_dolv_instruction k) {
    return !prog::el_courant_est_vide(p) &&
           glst_dolv_instructions::get_instruction_type(prog::contenu(p)) == k;
}

// Made for the traces, which may be written when the cursor has run off the sequence: a fixed text
// then stands for the missing instruction.
std::string image_of_current(const dolv_program& p) {
    if (prog::el_courant_est_vide(p)) return "(fin de la sequence)";
    return glst_dolv_instructions::dolv_instruction_image(prog::contenu(p));
}

gts::clef key(const zt_strings::vstring& root, const zt_strings::vstring& q,
              const zt_strings::vstring& origin) {
    return gts::create_clef(root, q, origin);
}

// The MENU_ITEM of the tree that the key names: its name, and the outermost
// sub-menu or check-mark list above it as origin (empty under the root).
bool find_item(const gaq::question_tree& t, const gts::clef& k, const zt_strings::vstring& origin,
               bool under_root, gaq::qtree_node& found) {
    // Sons are numbered from 1, so the last one is number n. The walk goes depth first and stops
    // at the first match; found is written only then.
    const std::int32_t n = gaq::get_nb_fils(t);
    for (std::int32_t i = 1; i <= n; ++i) {
        const gaq::question_tree son = gaq::get_nieme_fils(t, i);
        const gaq::node_type kind = gaq::get_node_type(son);
        const zt_strings::vstring name = gaq::get_node_name(son);
        if (kind == gaq::node_type::MENU_ITEM) {
            // The name alone is not enough, since two sub-menus may hold entries of the same name:
            // the origin must agree too.
            if (zt_strings::view(name) == zt_strings::view(k.q_name) &&
                zt_strings::view(origin) == zt_strings::view(k.origin_q_name)) {
                found = gaq::internal_tree::current_content(son.tree);
                return true;
            }
        } else if (kind == gaq::node_type::SMENU_ENTRY ||
                   kind == gaq::node_type::LST_CHECK_MARKS) {
            // Only the first level below the root sets the origin, deeper ones pass it on. For
            // root > A > B > X, the call for A receives "A" as origin, the call for B receives "A"
            // again, and X is compared with the origin "A", not "B".
            if (find_item(son, k, under_root ? name : origin, false, found)) return true;
        }
    }
    return false;
}

// The selected service's precondition, evaluated now against its tree's
// session context: false refuses it.  An entry without a precondition (the
// built-in entries) and an entry the tree does not hold pass.
void check_enabled(const gaq::question_tree& t, const gts::clef& k) {
    // Without a tree there is no condition to evaluate and no session context to evaluate it in,
    // so the service passes.
    if (gaq::is_question_tree_empty(t)) return;
    gaq::qtree_node item;
    if (!find_item(t, k, zt_strings::vstring{}, true, item)) return;
    if (qtree_services::is_cstree_empty(item.condition)) return;
    if (!qtree_services::eval_service_condition(qtree_services::get_cstree(item.condition),
                                                gaq::session_vars(t),
                                                gaq::service_tags(t)))
        refuse_question("GET_QUESTION : the selected service is disabled",
                        framework_err_msg::fm_err_internal_error);
}

}  // namespace

// Frees the two lists a question carries and touches no other member. get_question_from calls it
// when a reading fails halfway, with the lists possibly still empty.
void destroy_question(question& q) noexcept {
    glst_integer::internal_glst_integer::erase_lst(q.objects);
    glst_chaine_variables::internal_glst_chv::erase_lst(q.texts);
}

// Works in two passes. Each option first replaces the first "$name" found in p; then whatever
// placeholder is left is removed, from its '$' through the next space. With "-a $X -b $Y -c" and
// the one option X = 1, the first pass gives "-a 1 -b $Y -c" and the second "-a 1 -b -c".
std::string complete_parameters(std::string p,
                                const std::vector<std::pair<std::string, std::string>>& options) {
    for (const auto& [int_name, value] : options) {
        const std::size_t at = p.find("$" + int_name);
        // An option whose name the parameters do not mention is left out without an error.
        if (at == std::string::npos) continue;
        if (utilitaires_traces::is_trace_set(categorie_de_traces::U_UTILITAIRES_SESSION_MANAGER)) {
            // The number of characters behind the placeholder, used for the traces alone. For "-n
            // $K" and the name K it is 5 - 3 - 1 - 1 = 0, which traces "partie 2".
            const std::size_t after = p.size() - at - 1 - int_name.size();
            trace("LOC_PARAM = ", p);
            trace("IDX = ", std::to_string(at + 1));
            trace("le nom interne du parametre = ", int_name);
            trace(after > 0 ? "boucle en partie 1" : "boucle en partie 2");
            trace("IDX =", std::to_string(at + 1));
            if (after > 0)
                trace("LENGTH (TAB_PAR (I).INT_NAME) =", std::to_string(int_name.size()));
        }
        // The length is one more than the name's, so that the '$' goes with it.
        p.replace(at, 1 + int_name.size(), value);
    }
    trace("Parametres complets = ", p);
    std::string out;
    out.reserve(p.size());
    bool keep = true;
    for (const char c : p) {
        if (c == '$') {
            keep = false;
        } else if (!keep) {
            // The space that ends a removed placeholder is dropped with it, as the one before the
            // '$' has already been copied. A placeholder at the very end has no such space and is
            // removed to the end of the string.
            if (c == ' ') keep = true;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

namespace {

// The editor's next sequence that is no soft disconnection: FS(2) between
// two questions only tells that the editor goes (the transport has traced
// it), and the question comes after it.  A session server's router has
// ended the session on it and released its pipes: the session ends, with
// nothing more to send (END_SESSION, which ends one_session quietly).
dolv_program read_question_sequence() {
    for (;;) {
        dolv_program p = interface_environnement::get_dolv_sequence(
            interface_environnement::communication_side::CLIENT);
        // The size is tested first, so the first element is read only when there is one. A longer
        // sequence goes to the caller even if it begins with END_SESSION.
        if (prog::taille_liste(p) != 1 ||
            glst_dolv_instructions::get_instruction_type(*prog::ptr_contenu(prog::premier_element(p))) !=
                type_dolv_instruction::END_SESSION)
            return p;
        if (is_tarnhold()) {
            trace("GET_QUESTION : FS between two questions, the router has ended the session");
            // The sequence is still held here alone, and the caller never receives it: it has to
            // be freed before the throw.
            glst_dolv_instructions::destroy_dolv_program(p);
            throw interface_environnement::END_SESSION();
        }
        trace("GET_QUESTION : FS between two questions, the next sequence is read");
        glst_dolv_instructions::destroy_dolv_program(p);
    }
}

}  // namespace

// Owns the received sequence from its reading to its end, and leaves the decoding to
// get_question_from, which only walks it. The sequence is freed on both ways out, and a refusal
// passes through unchanged to the caller.
question get_question(const gts::table_service& table_1, const gts::table_service& table_2,
                      const zt_strings::vstring& root_1, const zt_strings::vstring& root_2,
                      const gaq::question_tree& tree_1, const gaq::question_tree& tree_2) {
    trace(zt_strings::joined({"--> GET_QUESTION (TAB_SERV_1, TAB_SERV_2, ", zt_strings::view(root_1),
                              ", ", zt_strings::view(root_2), "...)"}));
    // Read outside the try block: if the reading throws, there is no sequence yet to free.
    dolv_program received = read_question_sequence();
    question q;
    try {
        aff_dolv(received);
        q = get_question_from(received, table_1, table_2, root_1, root_2, tree_1, tree_2);
    } catch (...) {
        glst_dolv_instructions::destroy_dolv_program(received);
        throw;
    }
    glst_dolv_instructions::destroy_dolv_program(received);
    trace("<-- GET_QUESTION");
    return q;
}

// Moves a cursor p along the sequence, collects the chosen entries in a table of its own, and
// fills q from that table once the walk is over. The lists of the returned question are to be
// freed with destroy_question; the sequence stays the caller's.
question get_question_from(const dolv_program& received, const gts::table_service& table_1,
                           const gts::table_service& table_2, const zt_strings::vstring& root_1,
                           const zt_strings::vstring& root_2, const gaq::question_tree& tree_1,
                           const gaq::question_tree& tree_2) {
    gts::table_service chosen_entries = gts::create_table_service();
    question q;
    try {
        dolv_program p = prog::premier_element(received);
        // 2.  A cancellation first is skipped.
        if (is_kind(p, type_dolv_instruction::ETAT_QUESTION) &&
            glst_dolv_instructions::get_nb_arg(prog::contenu(p)) >= 3) {
            // The third argument is read only once the count has shown that it exists, and it must
            // be the integer 4. Any other state leaves p in place, and the next test then refuses
            // the sequence.
            const glst_dolv_args::dolv_arg a = glst_dolv_instructions::get_nieme_arg(prog::contenu(p), 3);
            if (a.is_integer && a.integer_value == 4)
                p = prog::suivant(p);
        }
        // 3.
        if (!is_kind(p, type_dolv_instruction::BEGIN_TRANSMISSION_QUESTION))
            refuse("Panique : Orvel ne commence pas sa reponse avec un DT.",
                   framework_err_msg::fm_err_low_lv_protocol_pb);
        p = prog::suivant(p);
        // 4.  The menu, from the first PQ.
        if (!is_kind(p, type_dolv_instruction::ASK_FOR_SERVICE))
            refuse("Panique : On n'a pas trouve le service.",
                   framework_err_msg::fm_err_low_lv_protocol_pb);
        const zt_strings::vstring menu = glst_dolv_instructions::get_nieme_arg_vstring(prog::contenu(p), 1);
        // Table, tree and menu name are chosen together and must stay of the same menu. The last
        // branch does not return, so both pointers are set in all that follows.
        const gts::table_service* table = nullptr;
        const gaq::question_tree* tree = nullptr;
        if (zt_strings::view(menu) == zt_strings::view(root_1)) {
            q.menu_name = root_1;
            table = &table_1;
            tree = &tree_1;
        } else if (zt_strings::view(menu) == zt_strings::view(root_2)) {
            q.menu_name = root_2;
            table = &table_2;
            tree = &tree_2;
        } else {
            refuse_question(zt_strings::joined({"Panique : Orvel rend un menu de service inexistant : ",
                                                zt_strings::view(menu)}),
                            framework_err_msg::fm_err_low_lv_protocol_pb);
        }
        trace("ROOT_LOC = ", zt_strings::view(q.menu_name));
        // 5 and 6.  The main menu, then the sub-menus down to the entries.
        zt_strings::vstring origin;
        // Tells the outer loop that the inner one has met the end of the transmission and has
        // already placed p for the reading of the designated set.
        bool to_set = false;
        // Each turn takes the name under p either as an entry of the main menu, which ends the
        // search, or as the origin of the entry that follows. With "S", "E", "F" and the end,
        // where E and F are entries under S: "S" is no main entry and becomes the origin, "E" is
        // found with it, and the inner loop adds "F".
        for (;;) {
            trace("etude de l'instruction ", image_of_current(p));
            // Past the first PQ (which is one), a name the menu does not
            // hold came before: the designated set of a stale entry, say.
            if (!is_kind(p, type_dolv_instruction::ASK_FOR_SERVICE))
                refuse_question("Panique : On n'a pas trouve le service.",
                                framework_err_msg::fm_err_low_lv_protocol_pb);
            const zt_strings::vstring name = glst_dolv_instructions::get_nieme_arg_vstring(prog::contenu(p), 2);
            const gts::clef main_key = key(q.menu_name, name, zt_strings::vstring{});
            if (gts::is_entry_in_table(main_key, *table)) {
                gts::add_ts_entry(chosen_entries, gts::get_ts_entry(*table, main_key));
                trace("l'usager a selectionne dans le menu principal ", zt_strings::view(name));
                // Only the first main-menu entry is kept: the requests that follow it are passed
                // over, which leaves p on the set, on the end of the transmission, or on something
                // that step 7 refuses.
                do p = prog::suivant(p);
                while (is_kind(p, type_dolv_instruction::ASK_FOR_SERVICE));
                break;
            }
            origin = name;
            p = prog::suivant(p);
            // A sub-menu named with no entry after it leaves the table empty. Step 7 accepts this
            // end, and the refusal comes in step 9, as no service is found.
            if (is_kind(p, type_dolv_instruction::END_TRANSMISSION_QUESTION)) break;
            // Goes back to the head of the loop with p on something other than a request, and the
            // test there refuses the question.
            if (!is_kind(p, type_dolv_instruction::ASK_FOR_SERVICE)) continue;
            const zt_strings::vstring sub = glst_dolv_instructions::get_nieme_arg_vstring(prog::contenu(p), 2);
            const gts::clef sub_key = key(q.menu_name, sub, origin);
            // Not an entry under this origin: p has not moved, so the next turn tries the same
            // name as a main entry, then as the new origin.
            if (!gts::is_entry_in_table(sub_key, *table)) continue;
            gts::add_ts_entry(chosen_entries, gts::get_ts_entry(*table, sub_key));
            trace("l'usager a selectionne dans un menu feuille ", zt_strings::view(sub));
            // Gathers the other entries ticked under the same origin, up to the end of the
            // transmission. Instructions of other kinds, the designated set among them, are
            // stepped over here and found again by the rewind below.
            for (;;) {
                p = prog::suivant(p);
                trace("Instruction pointee: ", image_of_current(p));
                // Needed for the loop to end: no other branch stops it when the sequence has no
                // end of transmission.
                if (prog::el_courant_est_vide(p))
                    refuse("Panique : ni FT ni DE.", framework_err_msg::fm_err_low_lv_protocol_pb);
                if (is_kind(p, type_dolv_instruction::ASK_FOR_SERVICE)) {
                    const zt_strings::vstring more = glst_dolv_instructions::get_nieme_arg_vstring(prog::contenu(p), 2);
                    const gts::clef more_key = key(q.menu_name, more, origin);
                    if (!gts::is_entry_in_table(more_key, *table))
                        refuse_question(
                            zt_strings::joined({"Panique : Orvel rend un sous-menu item inexistant : ",
                                                zt_strings::view(more)}),
                            framework_err_msg::fm_err_internal_error);
                    gts::add_ts_entry(chosen_entries, gts::get_ts_entry(*table, more_key));
                } else if (is_kind(p, type_dolv_instruction::END_TRANSMISSION_QUESTION)) {
                    trace("Fin de la transmission.");
                    // The inner loop has gone past any designated set, so p restarts from the
                    // first element and stops at the set or, when there is none, at the end of the
                    // transmission.
                    p = prog::premier_element(received);
                    while (!is_kind(p, type_dolv_instruction::END_TRANSMISSION_QUESTION) &&
                           !is_kind(p, type_dolv_instruction::BEGIN_SET) &&
                           !prog::el_courant_est_vide(p))
                        p = prog::suivant(p);
                    to_set = true;
                    break;
                }
            }
            if (to_set) break;
        }
        // 7.  The designated objects and texts.
        trace("On pointe sur l'instruction ", image_of_current(p));
        if (is_kind(p, type_dolv_instruction::BEGIN_SET)) {
            // A set that is never closed does not run on: past the last element is_kind is false
            // for both kinds below, and the last branch refuses.
            for (p = prog::suivant(p); !is_kind(p, type_dolv_instruction::END_SET); p = prog::suivant(p)) {
                if (is_kind(p, type_dolv_instruction::QUESTION_TEXT)) {
                    q.texts = glst_chaine_variables::internal_glst_chv::ajouter_queue(
                        glst_dolv_instructions::get_nieme_arg_vstring(prog::contenu(p), 1), q.texts);
                } else if (is_kind(p, type_dolv_instruction::QUESTION_OBJECT)) {
                    q.objects = glst_integer::internal_glst_integer::ajouter_queue(
                        glst_dolv_instructions::get_nieme_arg_int(prog::contenu(p), 1), q.objects);
                } else {
                    refuse("Panique : On n'a pas trouve le \"fin ensemble\".",
                           framework_err_msg::fm_err_low_lv_protocol_pb);
                }
            }
        } else if (!is_kind(p, type_dolv_instruction::END_TRANSMISSION_QUESTION)) {
            // Reached only after a choice in the main menu, since the other ways out of the loop
            // leave p on a set or on the end of the transmission.
            refuse("Panique : ni FT ni DE.", framework_err_msg::fm_err_low_lv_protocol_pb);
        }
        // 8.
        trace("Voici ce que l'on retient des informations fournies par Orvel");
        gts::aff_table_service(chosen_entries);
        // 9.  The one service and its options, in key order.
        bool found = false;
        gts::clef service_key;
        std::vector<std::pair<std::string, std::string>> options;
        const std::int32_t size = gts::internal_table::taille_liste(chosen_entries);
        // The whole table is read before anything is completed, because an option may stand before
        // its service as well as after it. Entries are numbered from 1.
        for (std::int32_t i = 1; i <= size; ++i) {
            trace("On travaille sur le service ", std::to_string(i));
            const gts::tab_serv_entry e = gts::access_entry(chosen_entries, i);
            if (gts::is_service(e)) {
                if (found)
                    refuse_question("GET_QUESTION : there are two services that are selected",
                                    framework_err_msg::fm_err_int_or_protocol_pb);
                found = true;
                service_key = gts::get_tab_entry_clef(e);
                q.q_name = gts::get_clef_q_name(service_key);
                q.origin_q_name = gts::get_clef_origin_q_name(service_key);
                q.executable = gts::get_path_executable(e);
                q.behaviour = gts::get_serv_comm_protocol(e);
                q.protocol_safe = gts::is_protocol_safe(e);
                q.internal_name = gts::get_entry_internal_name(e);
                // Still the raw parameters, with their "$name" placeholders: they are completed
                // after the loop, when all the options are known.
                q.parameters = gts::get_parameters(e);
            } else if (gts::is_option(e)) {
                // The internal name is what follows the '$' in the service's parameters, and the
                // real parameter is the text put in its place.
                options.emplace_back(std::string(zt_strings::view(gts::get_entry_internal_name(e))),
                                     std::string(zt_strings::view(gts::get_real_parameter(e))));
            } else {
                refuse_question("GET_QUESTION : il existe une entree qui n'est ni un service ni une option",
                                framework_err_msg::fm_err_internal_error);
            }
        }
        // Ticked options alone do not make a question, nor does an empty table.
        if (!found)
            refuse_question("GET_QUESTION : no service selected",
                            framework_err_msg::fm_err_internal_error);
        // Comes after the loop because it needs the one service's key, and uses the tree of the
        // same menu as the table that gave the entry.
        check_enabled(*tree, service_key);
        // 10 and 11.
        q.parameters = zt_strings::to_vstring(
            complete_parameters(std::string(zt_strings::view(q.parameters)), options));
    } catch (...) {
        // Each refusal above comes through here as well: the table and the half-filled lists are
        // freed, then the same exception goes on, so that the caller can still tell a refused
        // question from another failure.
        gts::destroy_table_service(chosen_entries);
        destroy_question(q);
        throw;
    }
    // On success the table alone is freed, as the lists leave with q.
    gts::destroy_table_service(chosen_entries);
    return q;
}

}  // namespace utilitaires_session_manager
