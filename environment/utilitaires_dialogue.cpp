/*
 * Creates dialogue records, shows them and collects the user's answer, either through a command
 * protocol with the client side or, outside that environment, as a text box on standard output. A
 * record is created, named, given its message and entries, and its window declared with
 * cree_fenetre_dialogue; activer_dialogue then shows it and fills in the choices and the cancel
 * flag, which the query functions read. Commands are built as programs, sent to the client and
 * freed however the sending ends. Misuse of a record is traced and raised as PB_DIALOGUE. Two
 * variables are shared by the whole unit: the identifier counter and the flag that limits the
 * availability warning to one.
 */
#include "environment/utilitaires_dialogue.hpp"

#include <algorithm>
#include <initializer_list>
#include <span>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "containers/zt_strings.hpp"
#include "context/contexte_global.hpp"
#include "context/services_fichiers.hpp"
#include "environment/interface_environnement.hpp"
#include "protocol/decodage_dolv_dialogue.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "system/framework_err_msg.hpp"
#include "system/gest_es_standard.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"

namespace utilitaires_dialogue {

// The two backgrounds of the text box. print_normalise copies text over them without growing them,
// so both must stay box_width characters wide.
const std::string bord_hb(box_width, '-');
const std::string fond_courant = [] {
    std::string s(box_width, ' ');
    s.front() = '|';
    s.back() = '|';
    return s;
}();

namespace {

using glst_dolv_instructions::dolv_instruction;
using glst_dolv_instructions::dolv_program;
using interface_environnement::communication_side;
using services_fichiers::categorie_de_fichiers;
using utilitaires_traces::categorie_de_traces;
using prog = glst_dolv_instructions::internal_glst_dolv_instruction;
using msg = framework_err_msg::internal_msg_erreur;

constexpr categorie_de_traces k_trace = categorie_de_traces::U_UTILITAIRES_DIALOGUE;

// ---- the unit's state ----------------------------------------------------------

std::int32_t cpt_ident_dialogue = 1;
// Set once the client has been warned by check_dialog_availability. Later failures are still
// traced and thrown, but send no further warning.
bool availability_message_already_sent = false;

// ---- traces and refusals ---------------------------------------------------------

void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(k_trace, text);
}
void trace_error(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
}

// Does not return, so callers can test a handle with it and dereference the handle on the next
// line. The text goes to the INTERNAL_ERROR category, since the exception itself carries none.
[[noreturn]] void refuse(std::string_view text) {
    trace_error(text);
    throw PB_DIALOGUE();
}

constexpr auto& cat = zt_strings::joined;

// A text stored in the record: over 350 characters the failure is traced
// by its name under this unit's category and passed on.
zt_strings::vstring bounded(std::string_view text) {
    try {
        return zt_strings::to_vstring(text);
    } catch (const zt_strings::STRING_TOO_LONG&) {
        trace("STRING_TOO_LONG");
        throw;
    }
}

// The four kinds that may hold entries. affecter_entree and get_nb_entrees refuse the others, so
// message and interactive dialogues keep an empty entry list.
bool is_list_or_text_kind(type_dialogue k) {
    return k == type_dialogue::UNE_SELECTION_PARMI_N || k == type_dialogue::M_SELECTIONS_PARMI_N ||
           k == type_dialogue::SAISIE_TEXTE_MONO || k == type_dialogue::SAISIE_TEXTE_MULTI;
}

// ---- sending -------------------------------------------------------------------------

// Frees a program however its sending ends.
struct program_owner {
    // A reference, not a copy: the destructor frees whatever the variable holds at that moment.
    // cree_fenetre_dialogue relies on this when it replaces its program by another one.
    dolv_program& p;
    ~program_owner() { glst_dolv_instructions::destroy_dolv_program(p); }
};

void send_program(dolv_program& p) {
    // The cursor is moved to the head first, so that the whole program goes out wherever the
    // appends left it.
    interface_environnement::send_dolv_sequence(communication_side::CLIENT,
                                                prog::premier_element(p));
}

// One command as a one-command sequence on the client side.
void send_one(dolv_instruction i) {
    dolv_program p{};
    program_owner owner{p};
    glst_dolv_instructions::append_instruction(p, i);
    send_program(p);
}

// Shifts the enumerator's value by one for the wire: value 0 is sent as 1.
std::int32_t category_code(categorie_fenetre c) {
    return static_cast<std::int32_t>(c) + 1;
}

// The kind code, the two integers and whether entries follow as DS, by kind.
struct window_codes {
    std::int32_t kind;
    std::int32_t first;
    std::int32_t second;
    // False for SAISIE_TEXTE_MONO although it has an entry, because its single default text
    // travels inside the creation command itself.
    bool entries_as_ds;
};

// The kind code alone does not identify a kind: five of them share 3 and differ by the two
// integers. For example, UNE_SELECTION_PARMI_N gives 3, 2, 1 and M_SELECTIONS_PARMI_N gives 3, 2,
// 5, so the three numbers have to be changed together.
window_codes codes_of(type_dialogue k) {
    switch (k) {
        case type_dialogue::MESSAGE_NON_BLOQUANT:
            return {1, 2, 2, false};
        case type_dialogue::MESSAGE_BLOQUANT_1_BOUTONS:
            return {2, 2, 2, false};
        case type_dialogue::MESSAGE_BLOQUANT_2_BOUTONS:
            return {3, 2, 2, false};
        case type_dialogue::UNE_SELECTION_PARMI_N:
            return {3, 2, 1, true};
        case type_dialogue::M_SELECTIONS_PARMI_N:
            return {3, 2, 5, true};
        case type_dialogue::SAISIE_TEXTE_MONO:
            return {3, 1, 2, false};
        case type_dialogue::SAISIE_TEXTE_MULTI:
            return {3, 1, 1, true};
        case type_dialogue::INTERACTIVE:
            return {1, 1, 1, false};
    }
    // Reached only by a value outside the enumerators handled above. Without a default label in
    // the switch, a compiler can warn when a new kind is left out.
    throw predefined::CONSTRAINT_ERROR();
}

// A tool with a long description sends it as a file of commands, which the
// session reads and relays: the file "DOLV_dialog.<pid>", one wire text a
// line.  It is written whole beside its name and renamed over it, so that
// a link planted under that name is replaced, never written through; the
// temporary-data directory may be shared, and the session reading it runs
// as the same user: the file is the user's alone.
dolv_program as_dolv_file(dolv_program& p) {
    const services_fichiers::file_link file =
        services_fichiers::recup_nom(categorie_de_fichiers::TMP_DATA, "DOLV_dialog");
    // The program is only read here. It remains the caller's to destroy, and so does the new
    // program that is returned.
    std::string content;
    for (prog::liste l = prog::premier_element(p); !prog::el_courant_est_vide(l);
         l = prog::suivant(l))
        content.append(glst_dolv_instructions::dolv_instruction_to_string_str(*prog::ptr_contenu(l)))
            .push_back('\n');
    interface_os::rewrite_file(file, content, 0600);
    dolv_program file_command{};
    glst_dolv_instructions::append_instruction(
        file_command,
        dolv_constructor::make_send_dolv_file(services_fichiers::path_view(file), true));
    return file_command;
}

// ---- reading the editor's answer -------------------------------------------------------

// The message that ends the editor's answer ("FP()"; a longer one ends it
// too, refused).
bool ends_the_answer(std::string_view message) noexcept {
    return message.starts_with("FP(");
}

// One answer message, waited for, into the 256-character buffer.  The
// answer is one sequence: a message longer than the buffer refuses it
// whole (MESSAGE_TOO_LONG, its rest read off to its end).
std::string_view read_answer(std::string& buffer) {
    // The buffer is brought back to its full size before each read. The view returned below points
    // into it, so it is valid only until the next call with the same buffer.
    buffer.assign(static_cast<std::size_t>(answer_buffer_size), '\0');
    std::int32_t length = 0;
    interface_environnement::get_sequence_message(communication_side::CLIENT, buffer, length,
                                                  "ACTIVER_DIALOGUE", &ends_the_answer);
    // A negative length is taken as zero, since converting it to an unsigned size would give an
    // enormous view.
    return std::string_view(buffer.data(), static_cast<std::size_t>(std::max(length, 0)));
}

// Each number belongs to one step of one kind's answer, so the trace alone tells where the
// exchange went out of step.
[[noreturn]] void panic(int number) {
    refuse(cat({"ACTIVER_DIALOGUE : Panic #", std::to_string(number)}));
}

// Consumes one message and requires it to be exactly the awaited text. A mismatch ends the whole
// activation through panic.
void expect(std::string& buffer, std::string_view awaited, int panic_number) {
    if (read_answer(buffer) != awaited) panic(panic_number);
}

// Keeps nb_choix equal to the length of the list, which get_nieme_choix uses as its bound. The
// text is converted first, so one that is too long throws before the list or the count has
// changed.
void add_choice(dialogue d, std::string_view text) {
    d->choix = chv::ajouter_queue(zt_strings::to_vstring(text), d->choix);
    ++d->nb_choix;
}

void clear_choices(dialogue d) {
    chv::erase_lst(d->choix);
    d->nb_choix = 0;
}

// The panic numbers of one kind's answer: begin, answer line, continuation
// begin, end.
struct panic_numbers {
    int begin;
    int line;
    int continuation;
    int end;
};

// Reads the answer strictly in order: DP(), one RD line, for the multiple kinds a DE() ... FE()
// block of DS lines, then FP(). If two items A and B are chosen, A comes in the RD line and B in
// the block, and both end up in the choice list in that order.
void read_editor_answer(dialogue d) {
    std::string buffer;
    std::array<char, answer_buffer_size> text{};
    const type_dialogue k = d->type_du_dialogue;
    if (k == type_dialogue::MESSAGE_BLOQUANT_1_BOUTONS ||
        k == type_dialogue::MESSAGE_BLOQUANT_2_BOUTONS) {
        const bool one = k == type_dialogue::MESSAGE_BLOQUANT_1_BOUTONS;
        expect(buffer, "DP()", one ? 2 : 5);
        const std::int32_t button = get_rep_dialogue_un_ou_deux_boutons(read_answer(buffer));
        // A single-button box has no cancel, so any other button is a protocol error. With two
        // buttons the next line takes everything but 1 as a cancellation.
        if (one && button != 1) panic(3);
        d->annulation = button != 1;
        expect(buffer, "FP()", one ? 4 : 6);
        return;
    }
    // The zeros given for continuation below are never used, because those kinds leave the
    // continuation flag false.
    panic_numbers n{};
    bool continuation = false;
    switch (k) {
        case type_dialogue::UNE_SELECTION_PARMI_N:
            n = {7, 8, 0, 9};
            break;
        case type_dialogue::M_SELECTIONS_PARMI_N:
            n = {10, 11, 12, 13};
            continuation = true;
            break;
        case type_dialogue::SAISIE_TEXTE_MONO:
            n = {14, 15, 0, 16};
            break;
        case type_dialogue::SAISIE_TEXTE_MULTI:
            n = {17, 18, 19, 20};
            continuation = true;
            break;
        default:
            return;
    }
    expect(buffer, "DP()", n.begin);
    const decodage_dolv_dialogue::identified_pair_text rd =
        decodage_dolv_dialogue::decode_rd(read_answer(buffer), text);
    // An answer bearing another dialogue's identifier must not be stored in this record, so it
    // stops here before any field is changed.
    if (rd.identifier != d->id_dialogue) panic(n.line);
    d->annulation = rd.first != 1;
    // A cancelled answer keeps its text too.
    if (rd.length > 0)
        add_choice(d, std::string_view(text.data(), static_cast<std::size_t>(rd.length)));
    // After a cancellation no DE() block is expected, even for the multiple kinds: the next
    // message must already be FP().
    if (continuation && !d->annulation) {
        expect(buffer, "DE()", n.continuation);
        for (;;) {
            const std::string_view line = read_answer(buffer);
            // The block has no announced length. FE() is its only normal end, and an empty block
            // is accepted.
            if (line == "FE()") break;
            const decodage_dolv_dialogue::identified_text ds =
                decodage_dolv_dialogue::decode_ds(line, text);
            add_choice(d, std::string_view(text.data(), static_cast<std::size_t>(ds.length)));
        }
    }
    expect(buffer, "FP()", n.end);
}

// ---- the standard-output form -------------------------------------------------------------

void line(std::string_view background, std::string_view text) {
    print_normalise(background, text, false);
}
void catalogue_line(std::int32_t number) {
    line(fond_courant, msg::get_message(number));
}
void blank_line() {
    line(fond_courant, "");
}
void border_line() {
    line(bord_hb, "");
}

// Numbers the entries from first_number, and read_box_answer must undo the same shift. Single
// selection starts at 1 because 0 cancels; multiple selection starts at 2 because 1 is also taken,
// to confirm.
void entry_lines(dialogue d, std::int32_t first_number) {
    std::int32_t number = first_number;
    for (chv::liste l = chv::premier_element(d->entrees); !chv::el_courant_est_vide(l);
         l = chv::suivant(l), ++number)
        line(fond_courant, cat({types_predefinis::trace_image(number), " -> ",
                                zt_strings::view(*chv::ptr_contenu(l))}));
}

// Positions count from 1. Callers check the typed number against nb_entrees before coming here.
std::string entry_at(dialogue d, std::int32_t position) {
    return zt_strings::to_string(chv::contenu(chv::nieme_element(d->entrees, position)));
}

// One line of standard input into the 256-character buffer; the end of the
// input passes through.
std::string read_input(std::array<char, answer_buffer_size>& buffer) {
    std::int32_t last = 0;
    gest_es_standard::get_line(buffer, last);
    return std::string(buffer.data(), static_cast<std::size_t>(last));
}

// The whole line as a decimal integer, blanks around it allowed; none: -1.
std::int64_t number_of(std::string_view text) {
    // Callers test for a value below zero, so text that is no number and a typed negative number
    // get the same "try again" reply.
    try {
        return types_predefinis::integer_value(text);
    } catch (const predefined::CONSTRAINT_ERROR&) {
        return -1;
    }
}

// Prints the part of the box below the message. The numbers shown here are the ones
// read_box_answer accepts, so the two switches must be changed together.
void draw_body(dialogue d) {
    using namespace framework_err_msg;
    switch (d->type_du_dialogue) {
        case type_dialogue::MESSAGE_NON_BLOQUANT:
            border_line();
            break;
        case type_dialogue::MESSAGE_BLOQUANT_1_BOUTONS:
            catalogue_line(zt_dial_util_1_ok);
            blank_line();
            catalogue_line(zt_dial_type_a_value);
            break;
        case type_dialogue::MESSAGE_BLOQUANT_2_BOUTONS:
            catalogue_line(zt_dial_util_0_cancel);
            catalogue_line(zt_dial_util_1_ok);
            blank_line();
            catalogue_line(zt_dial_type_a_value);
            break;
        case type_dialogue::UNE_SELECTION_PARMI_N:
            catalogue_line(zt_dial_util_0_cancel);
            entry_lines(d, 1);
            blank_line();
            catalogue_line(zt_dial_type_a_value);
            break;
        case type_dialogue::M_SELECTIONS_PARMI_N:
            catalogue_line(zt_dial_util_0_cancel_msg);
            catalogue_line(zt_dial_util_1_ok_msg);
            blank_line();
            entry_lines(d, 2);
            border_line();
            catalogue_line(zt_dial_select_entry_lst);
            blank_line();
            catalogue_line(zt_dial_type_a_value);
            break;
        case type_dialogue::SAISIE_TEXTE_MONO:
            catalogue_line(zt_dial_util_0_cancel);
            border_line();
            // Reads the first entry without testing for an empty list. show_box has already
            // refused a dialogue of this kind that does not have exactly one entry.
            line(
                fond_courant,
                msg::get_message(zt_dial_default_val,
                                 zt_strings::view(chv::contenu(chv::premier_element(d->entrees)))));
            blank_line();
            catalogue_line(zt_dial_type_a_line);
            break;
        case type_dialogue::SAISIE_TEXTE_MULTI:
            catalogue_line(zt_dial_point_or_0);
            line(bord_hb, msg::get_message(zt_dial_default_val_point));
            entry_lines(d, 1);
            border_line();
            blank_line();
            catalogue_line(zt_dial_type_a_text);
            break;
        case type_dialogue::INTERACTIVE:
            break;
    }
}

// Turns typed lines into choices and the cancel flag. Choices typed before a cancelling 0 stay in
// the list, so a caller has to look at annulation_demandee before using them. The loops have no
// retry limit: they end on a valid answer or when the end of input throws.
void read_box_answer(dialogue d) {
    using namespace framework_err_msg;
    std::array<char, answer_buffer_size> buffer{};
    const std::int32_t n = d->nb_entrees;
    switch (d->type_du_dialogue) {
        case type_dialogue::MESSAGE_NON_BLOQUANT:
        case type_dialogue::INTERACTIVE:
            return;
        case type_dialogue::MESSAGE_BLOQUANT_1_BOUTONS:
            (void)read_input(buffer);
            return;
        case type_dialogue::MESSAGE_BLOQUANT_2_BOUTONS: {
            std::string answer;
            // Blank lines are read again, because front() below needs at least one character. Only
            // that character counts: a line starting with 0 cancels and any other confirms.
            do answer = read_input(buffer);
            while (answer.empty());
            d->annulation = answer.front() == '0';
            return;
        }
        case type_dialogue::UNE_SELECTION_PARMI_N:
            for (;;) {
                const std::int64_t k = number_of(read_input(buffer));
                if (k < 0) {
                    gest_es_standard::affiche(msg::get_message(zt_dial_pb_go_again));
                } else if (k == 0) {
                    d->annulation = true;
                    return;
                } else if (k <= n) {
                    // The entry's text is stored, not its number. With three entries, typing 2
                    // stores the second one and 4 asks again.
                    add_choice(d, entry_at(d, static_cast<std::int32_t>(k)));
                    return;
                } else {
                    gest_es_standard::affiche(msg::get_message(
                        zt_dial_val_between_0_and_n,
                        types_predefinis::trace_image(static_cast<std::int32_t>(k))));
                }
            }
        // Collects choices in the order typed until 1 confirms. With three entries, typing 3, then
        // 2, then 1 stores the second entry, then the first, and returns. A number typed twice is
        // stored twice.
        case type_dialogue::M_SELECTIONS_PARMI_N:
            for (;;) {
                const std::int64_t k = number_of(read_input(buffer));
                if (k < 0) {
                    gest_es_standard::affiche(msg::get_message(zt_dial_pb_go_again));
                    continue;
                }
                if (k == 0) {
                    d->annulation = true;
                    return;
                }
                d->annulation = false;
                // Entries are displayed from 2 up, so the last valid number is n + 1 and the list
                // position is one less than the number typed.
                if (k >= 2 && k <= n + 1) {
                    add_choice(d, entry_at(d, static_cast<std::int32_t>(k - 1)));
                } else if (d->nb_choix == 0) {
                    // 1, or a number past the list, before any choice.
                    gest_es_standard::affiche(
                        msg::get_message(zt_dial_at_least_one_choice_or_cancel));
                } else if (k == 1) {
                    return;
                }
            }
        case type_dialogue::SAISIE_TEXTE_MONO: {
            // An empty line accepts the default entry, and 0 alone cancels. Any other line is kept
            // as typed.
            const std::string answer = read_input(buffer);
            if (answer.empty())
                add_choice(d, zt_strings::view(chv::contenu(chv::premier_element(d->entrees))));
            else if (answer == "0")
                d->annulation = true;
            else
                add_choice(d, answer);
            return;
        }
        case type_dialogue::SAISIE_TEXTE_MULTI:
            for (;;) {
                const std::string answer = read_input(buffer);
                if (answer == "0") {
                    d->annulation = true;
                    return;
                }
                if (answer == ".") {
                    // Finishing without having typed a line accepts the default text, so all the
                    // entries are copied as choices. Once one line has been typed, the defaults
                    // are left out altogether.
                    if (d->nb_choix == 0)
                        for (chv::liste l = chv::premier_element(d->entrees);
                             !chv::el_courant_est_vide(l); l = chv::suivant(l))
                            add_choice(d, zt_strings::view(*chv::ptr_contenu(l)));
                    return;
                }
                // Empty lines arrive here too and are kept as lines of the text.
                add_choice(d, answer);
            }
    }
}

// Prints the title in the top border, then the message and body, and waits for the answer. An
// interactive dialogue is refused only after its title and message have been printed.
void show_box(dialogue d) {
    print_normalise(bord_hb, zt_strings::view(d->nom), true);
    line(fond_courant, zt_strings::view(d->message));
    blank_line();
    if (d->type_du_dialogue == type_dialogue::INTERACTIVE) {
        trace("ACTIVER_DIALOGUE : Warning, no interactive window on standard output");
        refuse(
            "ACTIVER_DIALOGUE : Interactive windows are not implemented in standalone mode yet.");
    }
    // Must come before draw_body, which shows the only entry as the default value.
    if (d->type_du_dialogue == type_dialogue::SAISIE_TEXTE_MONO && d->nb_entrees != 1)
        refuse("ACTIVER_DIALOGUE : Panic #1");
    draw_body(d);
    read_box_answer(d);
}

}  // namespace

// ---- creation, filling, destruction ----------------------------------------------------

dialogue creer_dialogue(type_dialogue kind, categorie_fenetre category, std::string_view help) {
    trace("--> CREER_DIALOGUE");
    check_dialog_availability("CREER_DIALOGUE");
    // Checked before the record is allocated and a number is drawn, so a help text that is too
    // long leaks nothing and uses up no identifier. The caller owns the record returned below and
    // releases it with detruire_dialogue.
    const zt_strings::vstring aide = bounded(help);
    dialogue d = new t_dialogue{};
    d->categorie = category;
    d->type_du_dialogue = kind;
    d->aide = aide;
    d->id_dialogue = cpt_ident_dialogue++;
    trace("<-- CREER_DIALOGUE");
    return d;
}

// An empty name is refused, whereas affecte_message accepts an empty message. The length is
// checked before the assignment, so a failure leaves the former name in place.
dialogue nommer_dialogue(dialogue d, std::string_view name) {
    if (d == no_dialogue) refuse("NOMMER_DIALOGUE : Dialog not created");
    if (name.empty()) refuse("NOMMER_DIALOGUE : no dialog name");
    d->nom = bounded(name);
    return d;
}

dialogue affecte_message(dialogue d, std::string_view message) {
    if (d == no_dialogue) refuse("AFFECTE_MESSAGE : Dialog not created");
    d->message = bounded(message);
    return d;
}

// Appends one entry, and its rank in the list is what get_numero_item later returns. Each refusal
// comes before the list is touched, so a rejected entry leaves the dialogue as it was.
dialogue affecter_entree(dialogue d, std::string_view entry) {
    if (d == no_dialogue || !is_list_or_text_kind(d->type_du_dialogue))
        refuse("AFFECTER_ENTREE : Dialog not created or having the wrong type");
    if (d->type_du_dialogue == type_dialogue::SAISIE_TEXTE_MONO && d->nb_entrees > 0)
        refuse("AFFECTER_ENTREE : SAISIE_TEXTE_MONO only accept one entry");
    const zt_strings::vstring text = bounded(entry);
    // Choices are kept as text, so two equal entries in a selection could not be told apart.
    // Multi-line text is exempt because its entries are lines, which may well repeat.
    if (d->type_du_dialogue != type_dialogue::SAISIE_TEXTE_MULTI && chv::existe(d->entrees, text))
        refuse("AFFECTER_ENTREE : Entry already exists");
    d->entrees = chv::ajouter_queue(text, d->entrees);
    ++d->nb_entrees;
    return d;
}

// Returns silently for anything but a tool running inside the environment. Such a tool needs a
// named pipe or a socket as its input channel to receive answers; otherwise the call ends in
// PANIQUE_A_BORD, not PB_DIALOGUE.
void check_dialog_availability(std::string_view caller) {
    if (!contexte_global::am_i_a_tool() || !contexte_global::est_dans_env_gl()) return;
    using interface_environnement::comm_behaviour_type;
    const bool side_set = interface_environnement::is_client_side_set();
    // With no client side set there is no channel to ask about, so the type is taken as NONE and
    // the check fails.
    const comm_behaviour_type input =
        side_set
            ? interface_environnement::get_canal_type(interface_environnement::get_client_input_c())
            : comm_behaviour_type::NONE;
    if (input == comm_behaviour_type::COMM_NAMMED_PIPE || input == comm_behaviour_type::SOCKET)
        return;
    if (!availability_message_already_sent) {
        const comm_behaviour_type output = side_set
                                               ? interface_environnement::get_canal_type(
                                                     interface_environnement::get_client_output_c())
                                               : comm_behaviour_type::NONE;
        dolv_instruction warning = dolv_constructor::make_send_warning(
            cat({caller, ": The UTILITAIRES_DIALOGUE unit cannot be operated if the tool uses ",
                 interface_environnement::image(output), " communication mode."}));
        struct owner {
            dolv_instruction& i;
            ~owner() { glst_dolv_instructions::destroy_dolv_instruction(i); }
        } o{warning};
        interface_environnement::send_dolv_instruction(communication_side::CLIENT, warning);
    }
    trace_error(cat({"The UTILITAIRES_DIALOGUE unit cannot be operated if the tool uses ",
                     interface_environnement::image(input), " communication mode."}));
    // Raised only after the sending, so if the warning could not be sent the next call tries
    // again.
    availability_message_already_sent = true;
    throw types_predefinis::PANIQUE_A_BORD();
}

// Sends the window's full description: an opening command, the creation command, one command per
// entry for the kinds that need it, and a closing command. Outside the environment it does nothing
// after the checks, because activer_dialogue draws the box itself.
void cree_fenetre_dialogue(dialogue d) {
    trace("--> CREE_FENETRE_DIALOGUE");
    check_dialog_availability("CREE_FENETRE_DIALOGUE");
    if (d == no_dialogue) refuse("CREE_FENETRE_DIALOGUE : Dialog not created");
    if (!contexte_global::est_dans_env_gl()) {
        trace("<-- CREE_FENETRE_DIALOGUE");
        return;
    }
    const type_dialogue k = d->type_du_dialogue;
    if (k == type_dialogue::SAISIE_TEXTE_MONO && d->nb_entrees != 1)
        refuse("CREE_FENETRE_DIALOGUE : Panic #1");
    const window_codes c = codes_of(k);
    // Interactive windows go out with category 4, whatever category the record was created with.
    const std::int32_t category = k == type_dialogue::INTERACTIVE ? 4 : category_code(d->categorie);
    // The default text of a single-line input is the last argument of the creation command; the
    // other kinds pass an empty string there.
    const std::string last =
        k == type_dialogue::SAISIE_TEXTE_MONO
            ? zt_strings::to_string(chv::contenu(chv::premier_element(d->entrees)))
            : std::string();
    dolv_program p{};
    program_owner owner{p};
    glst_dolv_instructions::append_instruction(p, dolv_constructor::make_debut_dialogue());
    glst_dolv_instructions::append_instruction(
        p, dolv_constructor::make_creer_dialogue(
               d->id_dialogue, category, c.kind, zt_strings::view(d->nom),
               zt_strings::view(d->aide), zt_strings::view(d->message), c.first, c.second, last));
    if (c.entries_as_ds)
        for (chv::liste l = chv::premier_element(d->entrees); !chv::el_courant_est_vide(l);
             l = chv::suivant(l))
            glst_dolv_instructions::append_instruction(
                p, dolv_constructor::make_dialogue_suite(d->id_dialogue,
                                                         zt_strings::view(*chv::ptr_contenu(l))));
    glst_dolv_instructions::append_instruction(p, dolv_constructor::make_fin_dialogue());
    // The three fixed commands plus one entry make 4 and are sent directly; with two entries the
    // count is 5, and a tool switches to the file.
    if (contexte_global::am_i_a_tool() && prog::taille_liste(p) > 4) {
        dolv_program file_command = as_dolv_file(p);
        // The file is written by now, so the long program can go. If the writing throws, p still
        // holds that program and the owner frees it; after the swap the owner frees the
        // one-command program instead.
        glst_dolv_instructions::destroy_dolv_program(p);
        p = file_command;
    }
    send_program(p);
    trace("<-- CREE_FENETRE_DIALOGUE");
}

// Concerns the editor's window only. The record keeps its entries and identifier, so
// cree_fenetre_dialogue can declare the window again, as activer_dialogue does when rebuilding.
void detruit_fenetre_dialogue(dialogue d) {
    if (d == no_dialogue) refuse("DETRUIT_FENETRE_DIALOGUE : Dialog not created");
    if (!contexte_global::est_dans_env_gl()) return;
    send_one(dolv_constructor::make_detruire_dialogue(d->id_dialogue));
}

// Accepts a null handle and always returns one, so that the caller can write the result back over
// its variable. If telling the editor throws, the record is freed all the same and the old handle
// must not be used again.
dialogue detruire_dialogue(dialogue d) {
    if (d == no_dialogue) return no_dialogue;
    // The record is freed even when the editor cannot be told.
    struct record_owner {
        dialogue d;
        ~record_owner() {
            chv::erase_lst(d->entrees);
            chv::erase_lst(d->choix);
            delete d;
        }
    } owner{d};
    detruit_fenetre_dialogue(d);
    return no_dialogue;
}

// ---- queries ----------------------------------------------------------------------

type_dialogue get_type_dialogue(dialogue d) {
    if (d == no_dialogue) refuse("GET_TYPE_DIALOGUE : Dialog not created.");
    return d->type_du_dialogue;
}

std::int32_t get_id_dialogue(dialogue d) {
    if (d == no_dialogue) refuse("GET_ID_DIALOGUE : Dialog not created.");
    return d->id_dialogue;
}

std::string get_nom_dialogue(dialogue d) {
    if (d == no_dialogue) refuse("GET_NOM_DIALOGUE : Dialog not created.");
    return zt_strings::to_string(d->nom);
}

std::int32_t get_nb_entrees(dialogue d) {
    if (d == no_dialogue || !is_list_or_text_kind(d->type_du_dialogue))
        refuse("GET_NB_ENTREES : Dialog not created or having the wrong type");
    return d->nb_entrees;
}

std::int32_t get_nb_choix(dialogue d) {
    if (d == no_dialogue) refuse("GET_NB_CHOIX : Dialog not created");
    return d->nb_choix;
}

bool annulation_demandee(dialogue d) {
    if (d == no_dialogue) refuse("ANNULATION_DEMANDEE : Dialog not created");
    return d->annulation;
}

// Choices count from 1. A number past the last one raises PB_DIALOGUE, so any n does so when there
// are no choices, while 0 or less on a valid dialogue raises CONSTRAINT_ERROR.
std::string get_nieme_choix(dialogue d, std::int32_t n) {
    if (d == no_dialogue || n > d->nb_choix)
        refuse("GET_NIEME_CHOIX : Dialog not created or choice numer is too big");
    if (n < 1) throw predefined::CONSTRAINT_ERROR();
    return zt_strings::to_string(chv::contenu(chv::nieme_element(d->choix, n)));
}

// Returns the position, from 1, of the first entry exactly equal to the text, or 0 when none is.
// Repeated lines of a multi-line text thus give the first one's position.
std::int32_t get_numero_item(dialogue d, std::string_view text) {
    if (d == no_dialogue) refuse("GET_NUMERO_ITEM : Dialog not created");
    std::int32_t position = 1;
    for (chv::liste l = chv::premier_element(d->entrees); !chv::el_courant_est_vide(l);
         l = chv::suivant(l), ++position)
        if (zt_strings::view(*chv::ptr_contenu(l)) == text) return position;
    return 0;
}

// ---- ids ------------------------------------------------------------------------------

bool is_created(dialogue d) noexcept {
    return d != no_dialogue;
}

// Draws from the counter creer_dialogue uses, so a number handed out here is never also given to a
// record.
std::int32_t get_global_dialogue_id() {
    return cpt_ident_dialogue++;
}

// Forms a pair with string_to_dial_gid: both reject negative values with CONSTRAINT_ERROR and
// accept 0.
std::string dial_gid_to_string(std::int32_t id) {
    if (id < 0) throw predefined::CONSTRAINT_ERROR();
    return types_predefinis::int_to_string(id);
}

std::int32_t string_to_dial_gid(std::string_view text) {
    const std::int32_t id = types_predefinis::integer_value(text);
    if (id < 0) throw predefined::CONSTRAINT_ERROR();
    return id;
}

// ---- showing and answering --------------------------------------------------------------

dialogue activer_dialogue(dialogue d, bool rebuild, bool single_entry) {
    trace("--> ACTIVER_DIALOGUE");
    if (d == no_dialogue) refuse("ACTIVER_DIALOGUE : Dialog not created");
    check_dialog_availability("ACTIVER_DIALOGUE");
    // Tested before the environment, so a disconnected session refuses the standard-output form as
    // well.
    if (!contexte_global::is_session_connected()) {
        trace_error("ACTIVER_DIALOGUE : Cannot perform interactivity in disconnected mode");
        dolv_instruction warning = dolv_constructor::make_send_warning(
            msg::get_message(framework_err_msg::fm_err_dialog_disconnected));
        struct owner {
            dolv_instruction& i;
            ~owner() { glst_dolv_instructions::destroy_dolv_instruction(i); }
        } o{warning};
        interface_environnement::send_dolv_instruction(communication_side::CLIENT, warning);
        throw PB_DIALOGUE();
    }
    const type_dialogue k = d->type_du_dialogue;
    // A text window received its entries when it was declared. Declaring it again gives the editor
    // the entries as they stand now; the selection kinds are not rebuilt even when asked.
    if (rebuild &&
        (k == type_dialogue::SAISIE_TEXTE_MONO || k == type_dialogue::SAISIE_TEXTE_MULTI)) {
        detruit_fenetre_dialogue(d);
        cree_fenetre_dialogue(d);
    }
    // An earlier activation's answer is dropped here, so the same dialogue can be shown repeatedly
    // without its choices piling up.
    clear_choices(d);
    d->annulation = false;
    // With a single entry and the caller's consent, that entry becomes the answer and nothing is
    // shown or sent.
    if (single_entry &&
        (k == type_dialogue::UNE_SELECTION_PARMI_N || k == type_dialogue::M_SELECTIONS_PARMI_N) &&
        d->nb_entrees == 1) {
        add_choice(d, zt_strings::view(chv::contenu(chv::premier_element(d->entrees))));
        trace("<-- ACTIVER_DIALOGUE");
        return d;
    }
    if (!contexte_global::est_dans_env_gl()) {
        show_box(d);
        trace("<-- ACTIVER_DIALOGUE");
        return d;
    }
    send_one(dolv_constructor::make_afficher_dialogue(d->id_dialogue));
    // These two kinds have no closing answer, so waiting for one would block. An interactive
    // dialogue is read through get_dialogue instead.
    if (k != type_dialogue::MESSAGE_NON_BLOQUANT && k != type_dialogue::INTERACTIVE) {
        try {
            read_editor_answer(d);
        } catch (const interface_environnement::MESSAGE_TOO_LONG&) {
            // Nothing of a refused answer is kept; the editor is told which
            // of its messages was too long.
            clear_choices(d);
            d->annulation = false;
            interface_environnement::send_to_client(
                dolv_constructor::make_send_warning(interface_environnement::refused_sequence_words()));
            throw PB_DIALOGUE();
        }
    }
    trace("<-- ACTIVER_DIALOGUE");
    return d;
}

// Decodes an RD line and returns only its first integer; the text part goes into a local buffer
// and is dropped. read_editor_answer takes 1 as confirmation.
std::int32_t get_rep_dialogue_un_ou_deux_boutons(std::string_view line) {
    std::array<char, answer_buffer_size> text{};
    return decodage_dolv_dialogue::decode_rd(line, text).first;
}

void put_dialogue(dialogue d, std::string_view text, categorie_fenetre category, bool line_end) {
    if (d == no_dialogue || d->type_du_dialogue != type_dialogue::INTERACTIVE)
        refuse("PUT_DIALOGUE : Dialog not created or not interactive");
    if (!contexte_global::est_dans_env_gl()) return;
    std::string shown(text);
    // The end of the line is marked by a carriage return inside the text, so it counts towards the
    // length of the message sent.
    if (line_end) shown.push_back('\r');
    send_one(dolv_constructor::make_msg_inter(d->id_dialogue, category_code(category), shown));
}

// Returns the number of characters placed in the buffer, or 0 when there was no message or no
// environment. The buffer is never resized: its size on entry is the room offered to the decoder,
// so the caller must size it beforehand.
std::int32_t get_dialogue(dialogue d, std::string& buffer, bool wait) {
    if (d == no_dialogue || d->type_du_dialogue != type_dialogue::INTERACTIVE)
        refuse("GET_DIALOGUE : Dialog not created or not interactive");
    // Done before every return, so characters after the returned length do not come from an
    // earlier call.
    std::fill(buffer.begin(), buffer.end(), ' ');
    if (!contexte_global::est_dans_env_gl()) return 0;
    std::string message(300, '\0');
    std::int32_t length = 0;
    interface_environnement::get_dolv_message(communication_side::CLIENT, message, length, wait);
    if (length <= 0) return 0;
    const decodage_dolv_dialogue::identified_text mi = decodage_dolv_dialogue::decode_mi(
        std::string_view(message.data(), static_cast<std::size_t>(length)),
        std::span<char>(buffer));
    // The text has already been decoded into the caller's buffer at this point, so after this
    // refusal its contents belong to another dialogue.
    if (mi.identifier != d->id_dialogue) refuse("GET_DIALOGUE : Panic #1");
    return mi.length;
}

// Limited to the two kinds that activer_dialogue leaves without waiting for an answer. Nothing is
// freed: the record stays usable until detruire_dialogue.
void fermer_dialogue(dialogue d) {
    if (d == no_dialogue || (d->type_du_dialogue != type_dialogue::MESSAGE_NON_BLOQUANT &&
                             d->type_du_dialogue != type_dialogue::INTERACTIVE))
        refuse("FERMER_DIALOGUE : Dialog not created or having the wrong type");
    if (!contexte_global::est_dans_env_gl()) return;
    send_one(dolv_constructor::make_cacher_dialogue(d->id_dialogue));
}

// ---- the standard-output form ------------------------------------------------------------

void print_normalise(std::string_view background, std::string_view text, bool centred) {
    // Tabs and line ends become blanks, one for one, so that each printed row keeps its width and
    // the frame stays aligned.
    std::string shown(text);
    std::replace_if(
        shown.begin(), shown.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; },
        ' ');
    std::string_view rest = shown;
    // Leaves two columns free on each side of left-aligned text, one for the frame character and
    // one blank.
    constexpr std::size_t room = box_width - 4;
    // The body runs at least once, so an empty text prints the bare background; blank_line and
    // border_line depend on that.
    do {
        std::string out(background);
        if (!rest.empty()) {
            // Text longer than the room is cut into rows by length, not at word ends. With room +
            // 5 characters, the first row takes room of them and the second the other 5. Centring
            // is decided row by row from what remains, so only a last row can be centred.
            const std::size_t n = std::min(rest.size(), room);
            // Columns count from 1: column 3 is index 2.
            const std::size_t column = rest.size() <= room && centred ? (box_width - n) / 2 - 1 : 2;
            // Overwrites characters of the background in place, with no bounds check. A narrower
            // background than box_width would be written past its end.
            std::copy_n(rest.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(column));
            rest.remove_prefix(n);
        }
        gest_es_standard::affiche(out);
    } while (!rest.empty());
}

// Puts both shared variables back to their starting values. Numbering restarts at 1, so records
// created before the call could share identifiers with later ones.
void reset_for_tests() noexcept {
    cpt_ident_dialogue = 1;
    availability_message_already_sent = false;
}

}  // namespace utilitaires_dialogue
