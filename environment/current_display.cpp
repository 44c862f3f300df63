/*
 * Shows messages to the user and asks questions through dialogue windows. The put_ functions check
 * that the unit is initialized, gather their objects in a list and, except for log lines, meet in
 * internal_put_message, which chooses between a result, a dialogue and a state message. Results
 * and state messages are printed in stand-alone mode and otherwise sent to the client as
 * instructions. The question functions share one sequence: create a dialogue, fill it, open its
 * window, activate it, read the answer, destroy it. Small owner types free lists, programs and
 * dialogues when an exception cuts a sequence short.
 */
#include "environment/current_display.hpp"

#include <string>

#include "containers/types_predefinis.hpp"
#include "context/contexte_global.hpp"
#include "environment/interface_environnement.hpp"
#include "environment/log_file_management.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "protocol/parser_reports.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "system/gest_es_standard.hpp"
#include "system/utilitaires_traces.hpp"

namespace current_display {

namespace {

namespace ud = utilitaires_dialogue;
namespace llmm = low_level_model_management;
using glst_dolv_instructions::dolv_instruction;
using glst_dolv_instructions::dolv_program;
using interface_environnement::communication_side;
using utilitaires_traces::categorie_de_traces;
using prog = glst_dolv_instructions::internal_glst_dolv_instruction;

// True from init_current_display until term_current_display or reset_for_tests; the put_ functions
// refuse to work while it is false.
bool operationnel = false;

void trace_error(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
}

// The scanners' fatal errors reach the user as errors of the display.
void show_scan_error(std::string_view message) {
    // With dialog and fatal both false, the message takes the result route and no PANIQUE_A_BORD
    // follows, so control returns to the scanner.
    put_error(message, false, false);
}

// Called first in each put_ function, before a list is built or anything is sent.
void require_operational() {
    if (!operationnel) throw DISPLAY_NOT_INITIALIZED();
}

std::string_view default_title(categorie_fenetre c) {
    switch (c) {
        case categorie_fenetre::NORMAL:
            return "Message";
        case categorie_fenetre::WARNING:
            return "Warning";
        case categorie_fenetre::ERREUR:
            return "Error";
    }
    // Reached only by a value outside the three enumerators.
    return "Message";
}

// The number sent to the client is the enumerator's value plus one, so reordering
// categorie_fenetre would change what the client receives.
std::int32_t set_number(categorie_fenetre c) {
    return static_cast<std::int32_t>(c) + 1;
}

// ---- owners that free what they hold however the display ends ------------------------

struct program_owner {
    dolv_program p{};
    // Instructions given to add belong to the program until this point, whether it was sent or
    // not; send only passes on the first element.
    ~program_owner() { glst_dolv_instructions::destroy_dolv_program(p); }
    void add(dolv_instruction i) { glst_dolv_instructions::append_instruction(p, i); }
    void send() {
        interface_environnement::send_dolv_sequence(communication_side::CLIENT,
                                                    prog::premier_element(p));
    }
};

// Frees the list at the end of the scope, also when an exception passes. To hand the list to a
// caller, copy l out and then set it to the empty list, as select_items_in_list and get_a_text do;
// otherwise the caller would be left with a freed list.
template <class List>
struct list_owner {
    typename List::liste l{};
    ~list_owner() { List::erase_lst(l); }
};

// The dialogue is destroyed (its window too) on every way out; a failure
// to tell the editor on the way out of another failure is not reported.
struct dialogue_owner {
    ud::dialogue d = ud::no_dialogue;
    explicit dialogue_owner(ud::dialogue created) : d(created) {}
    // Not copyable: two owners of one dialogue would each destroy it.
    dialogue_owner(const dialogue_owner&) = delete;
    dialogue_owner& operator=(const dialogue_owner&) = delete;
    ~dialogue_owner() {
        // An exception leaving a destructor would end the program through std::terminate, so a
        // failure stops here.
        try {
            d = ud::detruire_dialogue(d);
        } catch (const std::exception&) {
        }
    }
    // The normal way out: a failure to tell the editor reaches the caller.
    void destroy() {
        // The member is cleared before the call. If detruire_dialogue throws, the destructor then
        // finds no_dialogue and does not try the same dialogue a second time.
        ud::dialogue x = d;
        d = ud::no_dialogue;
        (void)ud::detruire_dialogue(x);
    }
};

// The dialogue's name (when there is a title) and message.
void fill(ud::dialogue d, std::string_view message, std::string_view title) {
    if (!title.empty()) (void)ud::nommer_dialogue(d, title);
    (void)ud::affecte_message(d, message);
}

std::string object_line(const extended_dolv_id& o) {
    return std::string(object_line_head) + llmm::extended_dolv_id_to_string(o);
}

void print(std::string_view text) {
    gest_es_standard::affiche(text);
}

// Calls f in list order, which is therefore the order in which the user sees the lines.
template <class F>
void each_line(const chv::liste& lines, F f) {
    for (chv::liste l = chv::premier_element(lines); !chv::el_courant_est_vide(l);
         l = chv::suivant(l))
        f(zt_strings::view(*chv::ptr_contenu(l)));
}

template <class F>
void each_object(const edid::liste& objects, F f) {
    for (edid::liste l = edid::premier_element(objects); !edid::el_courant_est_vide(l);
         l = edid::suivant(l))
        f(*edid::ptr_contenu(l));
}

// Takes one of three forms. In stand-alone mode the lines are printed between two separators. For
// a client without objects, each line becomes a trace instruction, and neither title nor category
// is sent. For a client with objects, the lines and objects form one set that carries the title
// and the category's number.
void show_result(const chv::liste& lines, categorie_fenetre category, const edid::liste& objects,
                 bool line_attribute, std::string_view title) {
    if (contexte_global::est_autonome()) {
        print(separator_line);
        each_line(lines, print);
        // The title is printed once per object, just above its line, so a message without objects
        // prints no title.
        each_object(objects, [&](const extended_dolv_id& o) {
            print(title);
            print(object_line(o));
        });
        print(separator_line);
        return;
    }
    program_owner seq;
    if (edid::est_vide(objects)) {
        each_line(lines,
                  [&](std::string_view t) { seq.add(dolv_constructor::make_reponse_trace(t)); });
        seq.send();
        return;
    }
    if (line_attribute) {
        if (edid::taille_liste(objects) > 1)
            trace_error(
                "INTERNAL_PUT_MESSAGE : Warning, cannot associate line attribute to more than one "
                "object. "
                "The first one will be used for target");
        throw types_predefinis::NOT_IMPLEMENTED();
    }
    // make_reponse_objet receives an object number and no page, so it is used only when every
    // object lies on the root page. A single object elsewhere switches the whole set to text: with
    // one object on the root page and one on another, both are sent as object_line texts, which
    // are made from the full identifier.
    bool all_on_root = true;
    each_object(objects, [&](const extended_dolv_id& o) {
        if (llmm::get_pag_id(o) != llmm::root_page_id) all_on_root = false;
    });
    seq.add(dolv_constructor::make_debut_ensemble(title, set_number(category)));
    if (!all_on_root) {
        seq.add(dolv_constructor::make_reponse_texte(separator_line));
        seq.add(dolv_constructor::make_reponse_texte(title));
    }
    each_line(lines, [&](std::string_view t) { seq.add(dolv_constructor::make_reponse_texte(t)); });
    each_object(objects, [&](const extended_dolv_id& o) {
        if (all_on_root)
            seq.add(dolv_constructor::make_reponse_objet(
                llmm::dolv_obj_id_to_integer(llmm::get_obj_id(o))));
        else
            seq.add(dolv_constructor::make_reponse_texte(object_line(o)));
    });
    // Closes the set opened by make_debut_ensemble. Nothing has left so far: an exception while
    // the set is being built drops it unsent, so the client does not get half a set.
    seq.add(dolv_constructor::make_fin_ensemble());
    seq.send();
}

void show_dialog(const chv::liste& lines, categorie_fenetre category) {
    // Tested before the dialogue is created, so a refusal opens no window.
    if (chv::taille_liste(lines) > 1) throw DISPLAY_ERROR();
    // No line at all: the list's own failure on its empty list.
    const zt_strings::vstring line = chv::contenu(chv::premier_element(lines));
    dialogue_owner o(
        ud::creer_dialogue(ud::type_dialogue::MESSAGE_BLOQUANT_1_BOUTONS, category, "no help"));
    (void)ud::nommer_dialogue(o.d, "Message");
    (void)ud::affecte_message(o.d, zt_strings::view(line));
    // The name and message are set before the window is created, and activation comes last; the
    // question functions keep the same order.
    ud::cree_fenetre_dialogue(o.d);
    (void)ud::activer_dialogue(o.d, false, true);
    // Called explicitly because the destructor would swallow a failure to tell the editor; here it
    // reaches the caller.
    o.destroy();
}

// Sends one state message per line, or prints the bare lines in stand-alone mode, without
// separators, title or category.
void show_state(const chv::liste& lines) {
    if (contexte_global::est_autonome()) {
        each_line(lines, print);
        return;
    }
    program_owner seq;
    each_line(lines, [&](std::string_view t) {
        seq.add(dolv_constructor::make_zentoria_state_message(t));
    });
    seq.send();
}

// ---- the forms' arguments --------------------------------------------------------------

struct one_object {
    // A list of one element that lives as long as this object, so that the single-object forms can
    // use the same route as the list forms.
    list_owner<edid> objects;
    explicit one_object(const extended_dolv_id& o) {
        objects.l = edid::ajouter_queue(o, objects.l);
    }
};

// One object per number, each at the head of the list.
void from_numbers(list_owner<edid>& out, const gint::liste& numbers, dolv_page_id page,
                  std::string_view form) {
    // An empty list is refused because show_result would treat the message as one without objects.
    // The form's name goes into the trace to tell which function was called.
    if (gint::est_vide(numbers)) {
        trace_error(std::string(form) + " : NUM_OBJ cannot be an empty list");
        throw DISPLAY_ERROR();
    }
    // Adding at the head reverses the order: the numbers 3, 5, 8 give the objects 8, 5, 3, and
    // they are shown in that order.
    for (gint::liste l = gint::premier_element(numbers); !gint::el_courant_est_vide(l);
         l = gint::suivant(l))
        out.l = edid::ajouter_tete(llmm::create_extended_dolv_id(
                                       llmm::integer_to_dolv_obj_id(*gint::ptr_contenu(l)), page),
                                   out.l);
}

void refuse_empty(const edid::liste& objects, std::string_view form) {
    // Without this test an empty list would pass for a message that has no objects, and the
    // caller's mistake would go unnoticed.
    if (!edid::est_vide(objects)) return;
    trace_error(std::string(form) + " : LST_EID cannot be an empty list");
    throw DISPLAY_ERROR();
}

extended_dolv_id numbered(std::int32_t object_number, dolv_page_id page) {
    return llmm::create_extended_dolv_id(llmm::integer_to_dolv_obj_id(object_number), page);
}

// Called once the message has been delivered, so the user is told of a fatal error before
// PANIQUE_A_BORD is raised.
void after_error(bool fatal) {
    if (fatal) throw types_predefinis::PANIQUE_A_BORD();
}

// Adds the item, a blank in place of an empty one, blanks appended while it
// equals an entry already there.
void add_item(ud::dialogue d, const zt_strings::vstring& item) {
    // The items "a", "a", "", "" become the entries "a", "a ", " " and two blanks. Entries must
    // differ because the editor's answer is a text, which get_numero_item turns back into an entry
    // number.
    std::string text = item.length == 0 ? std::string(" ") : zt_strings::to_string(item);
    for (;;) {
        try {
            (void)ud::affecter_entree(d, text);
            return;
        } catch (const ud::PB_DIALOGUE&) {
            // PB_DIALOGUE is taken to mean that the text is already an entry; one more blank is
            // added and the text tried again.
            text.push_back(' ');
        }
    }
}

// The number of the dialogue's first choice among its entries; 0 when the
// editor accepted the window without sending a chosen entry back (its
// answer line may carry an empty text), as when it sends a text that is no
// entry.
std::int32_t first_choice_number(ud::dialogue d) {
    // Asks for the first choice only when there is one.
    if (ud::get_nb_choix(d) == 0) return 0;
    return ud::get_numero_item(d, ud::get_nieme_choix(d, 1));
}

}  // namespace

// ---- life cycle ------------------------------------------------------------------------------

void init_current_display() {
    // A second initialization without term_current_display in between is refused and leaves the
    // unit as it was, still operational.
    if (operationnel) {
        trace_error("INIT_CURRENT_DISPLAY : The unit is already initialized");
        throw DISPLAY_ERROR();
    }
    operationnel = true;
    // Installed after the flag is set, since show_scan_error goes through put_error, which needs
    // the unit operational.
    parser_reports::set_error_shower(show_scan_error);
}

void term_current_display() {
    // Ending a unit that was not initialized, or ending it twice, raises DISPLAY_NOT_INITIALIZED.
    require_operational();
    operationnel = false;
    // Unhooks show_scan_error, which could now only raise DISPLAY_NOT_INITIALIZED.
    parser_reports::set_error_shower(nullptr);
}

// ---- the routing -----------------------------------------------------------------------------

void internal_put_message(const chv::liste& lines, categorie_fenetre category,
                          const edid::liste& objects, bool dialog, bool result, bool line_attribute,
                          std::string_view title) {
    // Only show_result receives this title; show_dialog names its window "Message" itself.
    const std::string_view shown_title = title.empty() ? default_title(category) : title;
    // Both flags may be set, and the result then goes first. A list of several lines is therefore
    // shown as a result before show_dialog refuses it with DISPLAY_ERROR.
    if (result) show_result(lines, category, objects, line_attribute, shown_title);
    if (dialog) show_dialog(lines, category);
    // With neither flag, only the lines are used; objects, category and title play no part.
    if (!result && !dialog) show_state(lines);
}

void internal_put_message(std::string_view text, categorie_fenetre category,
                          const edid::liste& objects, bool dialog, bool result, bool line_attribute,
                          std::string_view title) {
    // Wraps the text as a list of one line, which also satisfies the one-line limit of
    // show_dialog. A text over 350 characters fails in to_vstring, before anything is shown.
    list_owner<chv> lines;
    lines.l = chv::ajouter_queue(zt_strings::to_vstring(text), lines.l);
    internal_put_message(lines.l, category, objects, dialog, result, line_attribute, title);
}

// ---- messages ----------------------------------------------------------------------------------

void put_msg(std::string_view text, bool dialog, bool result, bool log_line,
             std::string_view title) {
    require_operational();
    // A log line bypasses the routing, so result and title have no effect on it; with dialog set,
    // log_line is ignored instead.
    if (log_line && !dialog) {
        if (contexte_global::est_autonome()) {
            print(text);
            return;
        }
        dolv_instruction mo = dolv_constructor::make_send_log_msg_line(text);
        // Destroys the instruction after it is sent, and also when sending throws.
        struct owner {
            dolv_instruction& i;
            ~owner() { glst_dolv_instructions::destroy_dolv_instruction(i); }
        } o{mo};
        interface_environnement::send_dolv_instruction(communication_side::CLIENT, mo);
        return;
    }
    internal_put_message(text, categorie_fenetre::NORMAL, edid::empty_list, dialog, result, false,
                         title);
}

void put_msg(std::string_view text, const extended_dolv_id& object, bool dialog,
             std::string_view title) {
    require_operational();
    const one_object o(object);
    // The result flag is fixed at true in the forms with objects, because only the result route
    // shows objects; dialog merely adds a window.
    internal_put_message(text, categorie_fenetre::NORMAL, o.objects.l, dialog, true, false, title);
}

void put_msg(std::string_view text, dolv_obj_id object, dolv_page_id page, bool dialog,
             std::string_view title) {
    require_operational();
    const one_object o(llmm::create_extended_dolv_id(object, page));
    internal_put_message(text, categorie_fenetre::NORMAL, o.objects.l, dialog, true, false, title);
}

void put_msg(std::string_view text, const gint::liste& object_numbers, dolv_page_id page,
             bool dialog, std::string_view title) {
    require_operational();
    // The owner exists before the list is filled, so a failure partway through frees the objects
    // already added.
    list_owner<edid> objects;
    from_numbers(objects, object_numbers, page, "PUT_MSG");
    internal_put_message(text, categorie_fenetre::NORMAL, objects.l, dialog, true, false, title);
}

void put_msg(std::string_view text, const edid::liste& objects, bool dialog,
             std::string_view title) {
    require_operational();
    // The list stays the caller's: it is read here and not freed.
    refuse_empty(objects, "PUT_MSG");
    internal_put_message(text, categorie_fenetre::NORMAL, objects, dialog, true, false, title);
}

void put_msg(const chv::liste& lines, const edid::liste& objects, bool dialog,
             std::string_view title) {
    require_operational();
    refuse_empty(objects, "PUT_MSG");
    internal_put_message(lines, categorie_fenetre::NORMAL, objects, dialog, true, false, title);
}

void put_msg(std::string_view text, const extended_dolv_id& object, std::string_view /*attribute*/,
             bool line_attribute, bool dialog, std::string_view title) {
    require_operational();
    const one_object o(object);
    internal_put_message(text, categorie_fenetre::NORMAL, o.objects.l, dialog, true, line_attribute,
                         title);
}

void put_msg(std::string_view text, std::int32_t object_number, std::string_view /*attribute*/,
             dolv_page_id page, bool line_attribute, bool dialog, std::string_view title) {
    require_operational();
    const one_object o(numbered(object_number, page));
    internal_put_message(text, categorie_fenetre::NORMAL, o.objects.l, dialog, true, line_attribute,
                         title);
}

// Without objects a warning takes exactly one route: a window when dialog is true, a result when
// it is false. It does not become a state message.
void put_warning(std::string_view text, bool dialog) {
    require_operational();
    internal_put_message(text, categorie_fenetre::WARNING, edid::empty_list, dialog, !dialog, false,
                         "");
}

void put_warning(std::string_view text, const extended_dolv_id& object, bool dialog) {
    require_operational();
    const one_object o(object);
    // Unlike the form without objects, a warning about an object is shown as a result even when a
    // window is asked for.
    internal_put_message(text, categorie_fenetre::WARNING, o.objects.l, dialog, true, false, "");
}

void put_warning(std::string_view text, const gint::liste& object_numbers, dolv_page_id page,
                 bool dialog) {
    require_operational();
    list_owner<edid> objects;
    from_numbers(objects, object_numbers, page, "PUT_WARNING");
    internal_put_message(text, categorie_fenetre::WARNING, objects.l, dialog, true, false, "");
}

void put_warning(std::string_view text, const edid::liste& objects, bool dialog) {
    require_operational();
    refuse_empty(objects, "PUT_WARNING");
    internal_put_message(text, categorie_fenetre::WARNING, objects, dialog, true, false, "");
}

void put_warning(std::string_view text, const extended_dolv_id& object,
                 std::string_view /*attribute*/, bool line_attribute, bool dialog) {
    require_operational();
    const one_object o(object);
    internal_put_message(text, categorie_fenetre::WARNING, o.objects.l, dialog, true,
                         line_attribute, "");
}

void put_warning(std::string_view text, std::int32_t object_number, std::string_view /*attribute*/,
                 dolv_page_id page, bool line_attribute, bool dialog) {
    require_operational();
    const one_object o(numbered(object_number, page));
    internal_put_message(text, categorie_fenetre::WARNING, o.objects.l, dialog, true,
                         line_attribute, "");
}

void put_error(std::string_view text, bool dialog, bool fatal) {
    require_operational();
    // One route or the other, as for put_warning: the window replaces the result.
    internal_put_message(text, categorie_fenetre::ERREUR, edid::empty_list, dialog, !dialog, false,
                         "");
    after_error(fatal);
}

void put_error(std::string_view text, const extended_dolv_id& object, bool dialog, bool fatal) {
    require_operational();
    {
        // The inner block frees the list before after_error runs, whether or not the error is
        // fatal.
        const one_object o(object);
        internal_put_message(text, categorie_fenetre::ERREUR, o.objects.l, dialog, true, false, "");
    }
    after_error(fatal);
}

void put_error(std::string_view text, const gint::liste& object_numbers, dolv_page_id page,
               bool dialog, bool fatal) {
    require_operational();
    {
        list_owner<edid> objects;
        from_numbers(objects, object_numbers, page, "PUT_ERROR");
        internal_put_message(text, categorie_fenetre::ERREUR, objects.l, dialog, true, false, "");
    }
    after_error(fatal);
}

void put_error(std::string_view text, const edid::liste& objects, bool dialog, bool fatal) {
    require_operational();
    // Refusing the list raises DISPLAY_ERROR, so a fatal error with an empty list does not get as
    // far as PANIQUE_A_BORD.
    refuse_empty(objects, "PUT_ERROR");
    internal_put_message(text, categorie_fenetre::ERREUR, objects, dialog, true, false, "");
    after_error(fatal);
}

void put_error(std::string_view text, const extended_dolv_id& object,
               std::string_view /*attribute*/, bool line_attribute, bool dialog, bool fatal) {
    require_operational();
    {
        const one_object o(object);
        internal_put_message(text, categorie_fenetre::ERREUR, o.objects.l, dialog, true,
                             line_attribute, "");
    }
    after_error(fatal);
}

void put_error(std::string_view text, std::int32_t object_number, std::string_view /*attribute*/,
               dolv_page_id page, bool line_attribute, bool dialog, bool fatal) {
    require_operational();
    {
        const one_object o(numbered(object_number, page));
        internal_put_message(text, categorie_fenetre::ERREUR, o.objects.l, dialog, true,
                             line_attribute, "");
    }
    after_error(fatal);
}

// ---- questions
// -----------------------------------------------------------------------------------

bool choice_one_out_of_two(std::string_view message, std::string_view /*first_choice*/,
                           std::string_view /*second_choice*/, std::string_view title) {
    dialogue_owner o(ud::creer_dialogue(ud::type_dialogue::MESSAGE_BLOQUANT_2_BOUTONS,
                                        categorie_fenetre::NORMAL, "no help"));
    fill(o.d, message, title);
    ud::cree_fenetre_dialogue(o.d);
    (void)ud::activer_dialogue(o.d, false, true);
    // Read while the dialogue still exists, because destroy leaves o.d as no_dialogue. The answer
    // is true when the user did not cancel.
    const bool accepted = !ud::annulation_demandee(o.d);
    o.destroy();
    return accepted;
}

std::int32_t select_item_in_list(std::string_view message, const chv::liste& items,
                                 std::string_view /*first_button*/, bool single_entry,
                                 std::string_view /*second_button*/, std::string_view title) {
    dialogue_owner o(ud::creer_dialogue(ud::type_dialogue::UNE_SELECTION_PARMI_N,
                                        categorie_fenetre::NORMAL, "no help"));
    fill(o.d, message, title);
    // add_item makes exactly one entry per item, even for empty or repeated ones, so an entry's
    // number is also the item's place in the list.
    for (chv::liste l = chv::premier_element(items); !chv::el_courant_est_vide(l);
         l = chv::suivant(l))
        add_item(o.d, *chv::ptr_contenu(l));
    ud::cree_fenetre_dialogue(o.d);
    (void)ud::activer_dialogue(o.d, false, single_entry);
    // Cancelling gives 0, and so does accepting without a choice; the caller cannot tell the two
    // apart.
    const std::int32_t answer = ud::annulation_demandee(o.d) ? 0 : first_choice_number(o.d);
    o.destroy();
    return answer;
}

void select_items_in_list(std::string_view message, const chv::liste& items,
                          std::string_view /*first_button*/, gint::liste& chosen,
                          std::string_view /*second_button*/, std::string_view title) {
    // Emptied first, so the caller finds an empty list after a cancellation or an exception. A
    // list held here before the call is not freed by this function.
    chosen = gint::empty_list;
    dialogue_owner o(ud::creer_dialogue(ud::type_dialogue::M_SELECTIONS_PARMI_N,
                                        categorie_fenetre::NORMAL, "no help"));
    fill(o.d, message, title);
    for (chv::liste l = chv::premier_element(items); !chv::el_courant_est_vide(l);
         l = chv::suivant(l))
        add_item(o.d, *chv::ptr_contenu(l));
    ud::cree_fenetre_dialogue(o.d);
    (void)ud::activer_dialogue(o.d, false, true);
    // Collects the choices aside until the dialogue is gone. Each is added at the head, so choices
    // answered as 2, 5, 7 come back as 7, 5, 2.
    list_owner<gint> numbers;
    if (!ud::annulation_demandee(o.d))
        for (std::int32_t i = 1; i <= ud::get_nb_choix(o.d); ++i)
            numbers.l = gint::ajouter_tete(ud::get_numero_item(o.d, ud::get_nieme_choix(o.d, i)),
                                           numbers.l);
    o.destroy();
    // Done after destroy: if that throws, the numbers are freed by their owner and chosen stays
    // empty.
    chosen = numbers.l;
    // Ownership has passed to the caller; without this line the destructor would free the list
    // just handed over.
    numbers.l = gint::empty_list;
}

std::int32_t select_one_in_many(std::string_view message,
                                const std::array<std::string_view, nb_entries_one_in_many>& entries,
                                std::string_view /*first_button*/,
                                std::string_view /*second_button*/, std::string_view title) {
    dialogue_owner o(ud::creer_dialogue(ud::type_dialogue::UNE_SELECTION_PARMI_N,
                                        categorie_fenetre::NORMAL, "no help"));
    fill(o.d, message, title);
    for (const std::string_view e : entries) {
        // Empty entries are left out, and the answer counts only those given to the dialogue:
        // {"a", "", "b"} makes two entries, not three.
        if (e.empty()) continue;
        try {
            (void)ud::affecter_entree(o.d, e);
        } catch (const ud::PB_DIALOGUE&) {
            // Where add_item pads a repeated text with blanks, this form refuses it; the owner
            // destroys the dialogue as the exception leaves.
            trace_error("SELECT_ONE_IN_MANY : One entry seems to be duplicated");
            throw DISPLAY_ERROR();
        }
    }
    ud::cree_fenetre_dialogue(o.d);
    (void)ud::activer_dialogue(o.d, false, true);
    // Gives 0 for a cancellation or for no choice, as in select_item_in_list.
    const std::int32_t answer = ud::annulation_demandee(o.d) ? 0 : first_choice_number(o.d);
    o.destroy();
    return answer;
}

bool get_a_line(std::string_view message, zt_strings::vstring& line, std::string_view default_text,
                std::string_view title) {
    // Erased at the start, so the caller's old text does not survive a cancellation or a failure.
    zt_strings::erase(line);
    dialogue_owner o(ud::creer_dialogue(ud::type_dialogue::SAISIE_TEXTE_MONO,
                                        categorie_fenetre::NORMAL, "no help"));
    fill(o.d, message, title);
    (void)ud::affecter_entree(o.d, default_text);
    ud::cree_fenetre_dialogue(o.d);
    (void)ud::activer_dialogue(o.d, false, true);
    const bool accepted = !ud::annulation_demandee(o.d);
    // The window can be accepted without any text coming back; the function then returns true and
    // line stays empty.
    if (accepted && ud::get_nb_choix(o.d) > 0)
        line = zt_strings::to_vstring(ud::get_nieme_choix(o.d, 1));
    o.destroy();
    return accepted;
}

bool get_a_text(std::string_view message, chv::liste& lines, const chv::liste& default_lines,
                std::string_view title) {
    // As in select_items_in_list, the previous list is dropped and not freed, and the caller sees
    // an empty one unless the text is accepted.
    lines = chv::empty_list;
    dialogue_owner o(ud::creer_dialogue(ud::type_dialogue::SAISIE_TEXTE_MULTI,
                                        categorie_fenetre::NORMAL, "no help"));
    fill(o.d, message, title);
    // Each default line becomes an entry of its own, in the order of the list.
    for (chv::liste l = chv::premier_element(default_lines); !chv::el_courant_est_vide(l);
         l = chv::suivant(l))
        (void)ud::affecter_entree(o.d, zt_strings::view(*chv::ptr_contenu(l)));
    ud::cree_fenetre_dialogue(o.d);
    (void)ud::activer_dialogue(o.d, false, true);
    const bool accepted = !ud::annulation_demandee(o.d);
    // Lines are added at the tail and so keep the order in which they were typed, unlike the
    // numbers in select_items_in_list.
    list_owner<chv> typed;
    if (accepted)
        for (std::int32_t i = 1; i <= ud::get_nb_choix(o.d); ++i)
            typed.l =
                chv::ajouter_queue(zt_strings::to_vstring(ud::get_nieme_choix(o.d, i)), typed.l);
    o.destroy();
    lines = typed.l;
    // Releases the owner's hold, since the list now belongs to the caller.
    typed.l = chv::empty_list;
    return accepted;
}

void install_hooks() noexcept {
    gestion_utilisateurs::install_hooks();
    // The parameter type of set_warning_display selects which put_warning overload is taken. The
    // hook may be installed before init_current_display, but a warning that arrives while the unit
    // is not operational raises DISPLAY_NOT_INITIALIZED.
    log_file_management::set_warning_display(&put_warning);
}

void reset_for_tests() noexcept {
    // Does without the check made by term_current_display, so it can be called in either state and
    // does not throw.
    operationnel = false;
    parser_reports::set_error_shower(nullptr);
}

}  // namespace current_display
