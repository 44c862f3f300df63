// One turn of a session's question loop: the question, the model, its
// verification, the tool run, the menus' refresh, the closing of the answer
// and its accounting line, in the order the editor relies on.
#include "session/utilitaires_session_manager_answer.hpp"

#include <string>

#include "containers/glst_chaine_variables.hpp"
#include "containers/zt_strings.hpp"
#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "environment/log_file_management.hpp"
#include "environment/current_display.hpp"
#include "environment/interface_environnement.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "registries/formalism_management.hpp"
#include "session/utilitaires_session_manager.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/presentation.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"

namespace utilitaires_session_manager {

namespace {

namespace de = donnees_environnement;
namespace ie = interface_environnement;
namespace gaq = gest_arbre_question;
namespace acc = accounting_management;
using glst_dolv_instructions::dolv_instruction;
using glst_dolv_instructions::dolv_program;
using ie::communication_side;
using msg = framework_err_msg::internal_msg_erreur;
using services_fichiers::categorie_de_fichiers;
using services_fichiers::file_link;
using utilitaires_traces::categorie_de_traces;
using chv = glst_chaine_variables::internal_glst_chv;

using answer_detail::first_line;
using interface_environnement::send_to_client;
using answer_detail::trace;
using answer_detail::write_one_line;

constexpr auto& cat = zt_strings::joined;

refresh_menus_fn refresh = nullptr;

bool traced() {
    return utilitaires_traces::is_trace_set(categorie_de_traces::U_UTILITAIRES_SESSION_MANAGER);
}
file_link model_file(std::string_view name) {
    return services_fichiers::recup_nom(categorie_de_fichiers::MODEL_DATA, name);
}
void delete_stored_messages() {
    const file_link messages = model_file(de::name_session_log_file);
    if (interface_os::existe(messages)) interface_os::delete_file(messages);
}

// Sends the program as one sequence, then frees it.
void send_sequence(dolv_program p) {
    try {
        ie::send_dolv_sequence(communication_side::CLIENT,
                               glst_dolv_instructions::internal_glst_dolv_instruction::premier_element(p));
    } catch (...) {
        glst_dolv_instructions::destroy_dolv_program(p);
        throw;
    }
    glst_dolv_instructions::destroy_dolv_program(p);
}

// The closing sequence: TQ for the question, TQ for its origin question
// when it has one, FR(end code).
void send_closing(std::string_view origin, std::int32_t state, std::string_view status,
                  std::int32_t end_code) {
    const std::string service = contexte_global::get_current_service();
    dolv_program p{};
    glst_dolv_instructions::append_instruction(
        p, dolv_constructor::make_etat_question(service, contexte_global::get_current_question(),
                                                state, status));
    if (!origin.empty())
        glst_dolv_instructions::append_instruction(
            p, dolv_constructor::make_etat_question(service, origin, state, msg::get_message(44)));
    glst_dolv_instructions::append_instruction(p, dolv_constructor::make_fin_reponse(end_code));
    send_sequence(p);
}

// Whether the tool may run: the formalism's verifier is run on a model not
// verified yet.  Answers true to go on.
bool model_verification() {
    trace("--> MANAGE_MODEL_VERIFICATION (CONTINUE)");
    const formalism_management::formalism f = contexte_global::get_session_formalism();
    bool go_on = true;
    if (formalism_management::does_formalism_need_verif(f)) {
        const file_link state_file = model_file(".model.state");
        const std::string state = first_line(state_file);
        if (state == de::model_compiled_ok) {
        } else if (state == de::model_not_compiled) {
            const std::string fid(zt_strings::view(formalism_management::get_formalism_id(f)));
            send_to_client(dolv_constructor::make_etat_question(contexte_global::get_current_service(),
                                                          contexte_global::get_current_question(),
                                                          2, msg::get_message(33, fid)));
            const ie::comm_behaviour_type b = formalism_management::get_comm_behav_verificator(f);
            gaq::question_tree no_tree = gaq::arbre_q_vide;
            const bool problem = invoke_tool(
                formalism_management::get_formalism_verificator(f),
                zt_strings::view(formalism_management::get_formalism_verificator_parameters(f)), b,
                glst_integer::internal_glst_integer::liste{}, chv::liste{},
                b == ie::comm_behaviour_type::COMM_STD_OUT, no_tree, zt_strings::vstring{}, false);
            write_one_line(".model.state", problem ? de::model_compiled_pb : de::model_compiled_ok);
            go_on = !problem;
        } else if (state == de::model_compiled_pb) {
            current_display::put_error(msg::get_message(34), false, false);
            go_on = false;
        } else {
            utilitaires_traces::affiche_trace(
                categorie_de_traces::INTERNAL_ERROR,
                "MANAGE_MODEL_VERIFICATION : incoerent state for a model in file .model.state");
            throw UTILITAIRES_SESSION_MANAGER_ERROR();
        }
    }
    trace("<-- MANAGE_MODEL_VERIFICATION");
    return go_on;
}

void trace_question(const question& q) {
    if (!traced()) return;
    const std::string line(34, '-');
    trace(line);
    trace(cat({"Menu          -> ", zt_strings::view(q.menu_name)}));
    trace(cat({"Question      -> ", zt_strings::view(q.q_name), " (protocol safe: ",
               q.protocol_safe ? "TRUE" : "FALSE", ")"}));
    trace(cat({"Origine       -> ", zt_strings::view(q.origin_q_name)}));
    trace(cat({"Executable    -> ", services_fichiers::path_view(q.executable)}));
    trace(cat({"Comportement  -> ", ie::image(q.behaviour)}));
    trace(cat({"Parametres    -> ", zt_strings::view(q.parameters)}));
    trace("Objets associes :");
    using gint = glst_integer::internal_glst_integer;
    for (gint::liste p = gint::premier_element(q.objects); !gint::el_courant_est_vide(p);
         p = gint::suivant(p))
        trace(cat({"    ", std::to_string(gint::contenu(p))}));
    trace("Textes associes :");
    for (chv::liste p = chv::premier_element(q.texts); !chv::el_courant_est_vide(p);
         p = chv::suivant(p))
        trace(cat({"    ", zt_strings::view(chv::contenu(p))}));
    trace(line);
}

// The mailbox message of an answer finished while the editor was away.
void leave_mailbox_message() {
    chv::liste lines{};
    const std::string service = contexte_global::get_current_service();
    const std::string question = contexte_global::get_current_question();
    try {
        lines = chv::ajouter_queue(zt_strings::to_vstring(" "), lines);
        lines = chv::ajouter_queue(zt_strings::to_vstring(msg::get_message(67)), lines);
        lines = chv::ajouter_queue(zt_strings::to_vstring(" "), lines);
        lines = chv::ajouter_queue(
            zt_strings::to_vstring(msg::get_message(66, cat({service, "-", question}),
                                                    contexte_global::get_session_name())),
            lines);
        log_file_management::send_message_to_user(
            zt_strings::to_vstring(contexte_global::get_connected_user_name()), lines);
    } catch (...) {
        chv::erase_lst(lines);
        throw;
    }
    chv::erase_lst(lines);
}

// The interrupted answer's record, and tracking off: the model change
// ends the answer as far as the session is concerned.
void close_interrupted_answer(session_menus& menus, const question& q) {
    send_closing(zt_strings::view(q.origin_q_name), 3, msg::get_message(20), 1);
    // A session server's router answers every FR with its word on the
    // delivery, taken here so that the next question's reading does not
    // meet it.
    if (is_tarnhold()) ie::await_answer_delivered();
    acc::record_tool_run(menus.record);
    contexte_global::disable_answer_mode();
    contexte_global::disable_track();
    interface_os::kill_zombies();
}

// The lock of an answer running without its editor, or the information
// of one that ended so, is in the session's directory.  A lock whose
// holder died counts too: the next opening of the session takes it back
// and closes that answer's stored results.
bool other_answer_pending() {
    return services_fichiers::is_lock_set(de::disconnected_lock_name, false, true) ||
           interface_os::existe(model_file(de::user_remote_exec_info));
}

// A step of the answer's end that writes files.  Without the editor it
// writes for the next connection only: a disk that cannot take them (still
// full, say) is traced and the answer ends all the same, so that its lock
// goes and its information stays; its process dying on it would leave the
// answer to read as cut short.  With the editor there, the failure goes
// on as before.
template <typename Step>
void ended_even_on_a_full_disk(std::string_view what, Step step) {
    if (contexte_global::is_session_connected()) {
        step();
        return;
    }
    try {
        step();
    } catch (const zt_error::error& e) {
        utilitaires_traces::affiche_trace(
            categorie_de_traces::INTERNAL_ERROR,
            cat({"ANSWER_ONE_QUESTION : ", what, " cannot be written without the editor (", e.what(),
                 "): the answer ends all the same"}));
    }
}

void after_model_change(session_menus& menus) {
    if (!gaq::is_question_tree_empty(menus.admin_tree)) gaq::reset_qtree(menus.admin_tree);
    gaq::reset_qtree(menus.services_tree);
    if (refresh != nullptr) refresh(menus);
    send_to_client(dolv_constructor::make_end_menu_transmission(false));
}

}  // namespace

void set_refresh_menus(refresh_menus_fn fn) noexcept {
    refresh = fn;
}

void reset_answer_for_tests() noexcept {
    refresh = nullptr;
    set_tool_run_settings(tool_run_settings{});
    set_clock_for_tests(nullptr);
}

turn_end answer_one_question(session_menus& menus) {
    namespace gts = gest_table_des_services;
    bool answer_begun = false;
    question q;
    try {
        try {
            // 1.
            trace("La table des services courants est :");
            gts::aff_table_service(menus.services_table);
            trace("La table des services d'administration est :");
            gts::aff_table_service(menus.admin_table);
            // 2.
            q = get_question(menus.services_table, menus.admin_table, menus.services_name,
                             menus.admin_name, menus.services_tree, menus.admin_tree);
            // 3 and 4.
            trace_question(q);
            const bool services_entry =
                zt_strings::view(q.menu_name) ==
                zt_strings::view(gaq::get_qtree_name(menus.services_tree));
            // 5.
            menus.record = acc::create_new_accounting_data();
            acc::put_user_name(menus.record,
                               zt_strings::to_vstring(contexte_global::get_connected_user_name()));
            acc::put_tool_name(menus.record, q.q_name);
            answer_begun = true;
            // 6.
            contexte_global::enable_answer_mode(zt_strings::view(q.menu_name),
                                                zt_strings::view(q.q_name));
            // Another answer's results wait in the session's files (it ran
            // on, or still runs, without its editor): they are that
            // answer's alone until a connection takes them.  Looked at
            // before this answer talks to the editor, whose soft
            // disconnection from then on would write this answer's own.
            const bool other_pending = other_answer_pending();
            contexte_global::set_other_answer_pending(other_pending);
            // 7.
            if (services_entry) {
                manage_model_version();
            } else {
                write_one_line(".formalism",
                               zt_strings::view(formalism_management::get_formalism_id(
                                   contexte_global::get_session_formalism())));
            }
            // 8 and 9.
            if (!other_pending) {
                // Stored messages with neither the lock nor the information
                // beside them belong to no answer (a disconnected answer
                // whose files were given up when the model changed went on
                // writing them): this answer's own start afresh.
                delete_stored_messages();
                contexte_global::enable_track();
            }
            const std::string service = contexte_global::get_current_service();
            const std::string question_name = contexte_global::get_current_question();
            {
                dolv_program p{};
                glst_dolv_instructions::append_instruction(p, dolv_constructor::make_debut_reponse());
                glst_dolv_instructions::append_instruction(
                    p, dolv_constructor::make_reponse_question(service, question_name));
                send_sequence(p);
            }
            // 10 to 12.
            bool problem = false;
            if (services_entry && !model_verification()) {
                problem = true;
            } else {
                send_to_client(dolv_constructor::make_etat_question(service, question_name, 2,
                                                              msg::get_message(41, question_name)));
                problem = invoke_tool(q.executable, zt_strings::view(q.parameters), q.behaviour,
                                      q.objects, q.texts, q.protocol_safe,
                                      services_entry ? menus.services_tree : menus.admin_tree,
                                      q.internal_name, true);
            }
            // 13.
            ended_even_on_a_full_disk("the session's variables", [&] {
                gaq::save_session_context(menus.services_tree, false);
                if (menus.admin_menu_exists && !zt_strings::view(menus.admin_name).empty())
                    gaq::save_session_context(menus.admin_tree, true);
            });
            // 14.
            if (refresh != nullptr)
                ended_even_on_a_full_disk("the menus' states", [&] { refresh(menus); });
            // 15 and 16.
            acc::put_exec_status(menus.record, problem ? acc::tool_status::END_PB
                                                       : acc::tool_status::END_OK);
            std::int32_t end_code = 1;
            if (get_force_orvel_to_change_model()) {
                end_code = 3;
                set_force_orvel_to_change_model(false);
            }
            if (gaq::is_special_var_set(menus.services_tree, gaq::model_locked_session_var))
                end_code = 2;
            send_closing(zt_strings::view(q.origin_q_name), problem ? 6 : 3,
                         msg::get_message(problem ? 43 : 42), end_code);
            // 17.
            acc::record_tool_run(menus.record);
            // 18.  The answer is the editor's once its system has
            // acknowledged the last byte of it: until then its stored
            // messages stay, and a connection that ends before is the
            // soft disconnection that keeps them for the next one.
            ie::await_answer_delivered();
            const bool connected = contexte_global::is_session_connected();
            if (other_pending) {
                // Nothing of this answer was stored, and the files are the
                // other answer's: only the user's mailbox tells of an end
                // without the editor.
                if (!connected) leave_mailbox_message();
            } else if (connected) {
                delete_stored_messages();
            } else {
                if (services_fichiers::holds_lock(de::disconnected_lock_name, false, true))
                    services_fichiers::unset_lock(de::disconnected_lock_name, false, true);
                leave_mailbox_message();
            }
            // 19 and 20.
            contexte_global::disable_answer_mode();
            contexte_global::disable_track();
            interface_os::kill_zombies();
            destroy_question(q);
            return connected ? turn_end::NEXT_TURN : turn_end::SESSION_ENDED;
        } catch (const QUESTION_REFUSED&) {
            // Told to the editor already; nothing of an answer was begun.
            destroy_question(q);
            trace("ANSWER_ONE_QUESTION : the question is refused, the session reads the next one");
            return turn_end::NEXT_TURN;
        } catch (const ie::MODEL_CHANGE&) {
            if (answer_begun) close_interrupted_answer(menus, q);
            destroy_question(q);
            after_model_change(menus);
            return turn_end::NEXT_TURN;
        } catch (const ie::BAD_MULTIPLE_SESSIONS&) {
            destroy_question(q);
            if (is_tarnhold())
                big_problem("BAD_MULTIPLE_SESSIONS raised for the tarnhold... This should never happed",
                            msg::get_message(5));
            return turn_end::NEXT_TURN;
        } catch (const ie::END_SESSION&) {
            destroy_question(q);
            acc::record_tool_run(menus.record);
            // The answer ends with its session: the next session of a
            // mono-session front end answers its own questions, and
            // nothing is tracked until then.
            if (contexte_global::are_we_answering()) contexte_global::disable_answer_mode();
            contexte_global::disable_track();
            return turn_end::SESSION_ENDED;
        }
    } catch (...) {
        destroy_question(q);
        acc::record_tool_run(menus.record);
        throw;
    }
}

}  // namespace utilitaires_session_manager
