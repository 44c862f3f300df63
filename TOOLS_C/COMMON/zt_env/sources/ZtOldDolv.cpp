// The older command builders.
#include "ZtOldDolv.h"

#include <cstring>
#include <initializer_list>
#include <string>

#include "ZtClSend.h"
#include "ZtEnv.h"
#include "zt_env_internal.hpp"

using zt_env_internal::format;
using zt_env_internal::trace;

namespace {

// Texts longer than this are traced as too large by the RT and TR
// builders, which send them whole all the same.
constexpr std::size_t old_text_limit = 200;

// The null record selects the current output, or the default stream in standard-output mode.
// Success or failure is left in g_ztErrno, and a command over kZt_CommandLimit is refused there as
// a whole.
void send(const std::string& command) { ZtClSendChannelDolv(nullptr, command.c_str()); }

// "<length>:<text>"
std::string text(const char* t) { return format("%ld:%s", static_cast<long>(std::strlen(t)), t); }

std::string number(std::int64_t n) { return std::to_string(n); }

// False (error -1 and "<who>:<name>==NULL" traced) when one of the texts
// is null.
bool given(const char* who, std::initializer_list<std::pair<const char*, const char*>> texts) {
    // Starts the builder with a clean error code. The pairs are checked in the order given and
    // only the first null is traced, so a builder that returns on false has sent nothing.
    g_ztErrno = kZt_NoError;
    for (const auto& [value, name] : texts)
        if (value == nullptr) {
            g_ztErrno = kZt_ErrBadUse;
            trace(format("%s:%s==NULL", who, name));
            return false;
        }
    return true;
}

void send_text_command(const char* who, const char* code, const char* t) {
    if (!given(who, {{t, "bufferTexte"}})) return;
    // This trace does not stop the send. "RT(", three digits, ":" and ")" add 8 characters, so
    // texts of 201 to 247 characters are traced and sent, while from 248 on ZtClSendChannelDolv
    // refuses the command.
    if (std::strlen(t) > old_text_limit) trace(format("%s:bufferTexte too large (have to be cut !)", who));
    send(std::string(code) + "(" + text(t) + ")");
}

// The states from ETAT_Termine on, which are only traced with their
// question.
constexpr const char* traced_states[] = {"ETAT_Termine", "ETAT_Stop",    "ETAT_Back",       "ETAT_Errone",
                                         "ETAT_Enable",  "ETAT_Disable", "ETAT_Incremental"};

}  // namespace

extern "C" {

void ZtOldEnvoiDetruitObjet(std::int64_t id) { send("SU(" + number(id) + ")"); }

void ZtOldEnvoiAfficherDialogue(std::int64_t id) { send("AD(" + number(id) + ")"); }

void ZtOldEnvoiCreerDialogue(std::int64_t a, std::int64_t b, std::int64_t c, const char* text1,
                             const char* text2, const char* text3, std::int64_t d, std::int64_t e,
                             const char* text4) {
    // text4 is left out of the check because null is allowed there: its field is then empty, as in
    // CE(1,2,3,1:a,1:b,1:c,4,5,). An empty but non-null text is written as "0:" instead.
    if (!given("Zt OldEnvoiCreerDialogue", {{text1, "text1"}, {text2, "text2"}, {text3, "text3"}}))
        return;
    send("CE(" + number(a) + "," + number(b) + "," + number(c) + "," + text(text1) + "," +
         text(text2) + "," + text(text3) + "," + number(d) + "," + number(e) + "," +
         (text4 != nullptr ? text(text4) : std::string()) + ")");
}

void ZtOldEnvoiFinDialogue(void) { send("FF()"); }

void ZtOldEnvoiDebutDialogue(void) { send("DC()"); }

void ZtOldEnvoiDetruireDialogue(std::int64_t id) { send("DG(" + number(id) + ")"); }

void ZtOldEnvoiReponseNumTexte(void) {
    send("RT(" + text("Zt OldEnvoiReponseNumTexte not implemented") + ")");
}

void ZtOldEnvoiDebutEnsemble(void) { send("DE()"); }

void ZtOldEnvoiMiseEnEvidenceAttribut(std::int64_t id, const char* attribute) {
    if (!given("Zt OldEnvoiMiseEnEvidenceAttribut", {{attribute, "attribute"}})) return;
    // The command ends in two empty fields whose commas must stay: id 7 and "name" give
    // MT(7,4:name,,).
    send("MT(" + number(id) + "," + text(attribute) + ",,)");
}

void ZtOldEnvoiSupprimerTypeObjet(const char* text1, const char* text2) {
    if (!given("Zt OldEnvoiSupprimerTypeObjet", {{text2, "text2"}})) return;
    // A null text1 leaves the first field empty but keeps its comma, so "place" alone gives
    // SO(,5:place). text2 is required.
    send("SO(" + (text1 != nullptr ? text(text1) : std::string()) + "," + text(text2) + ")");
}

void ZtOldEnvoiDialogueSuite(std::int64_t id, const char* t) {
    if (!given("Zt OldEnvoiDialogueSuite", {{t, "text"}})) return;
    send("DS(" + number(id) + "," + text(t) + ")");
}

void ZtOldEnvoiCategorieResultat(std::int32_t n) { send("CR(" + number(n) + ")"); }

void ZtOldEnvoiModifAttribut(std::int64_t id, const char* attribute, const char* value) {
    if (!given("Zt OldEnvoiModifAttribut", {{attribute, "attribute"}, {value, "value"}})) return;
    // Each text carries its length in front, so a comma or parenthesis inside a value can be told
    // from a separator: id 7, "name" and "a,b" give XA(7,4:name,3:a,b).
    send("XA(" + number(id) + "," + text(attribute) + "," + text(value) + ")");
}

void ZtOldEnvoiResultatObjet(std::int64_t id) { send("RO(" + number(id) + ")"); }

void ZtOldEnvoiReponseTexte(const char* bufferTexte) {
    send_text_command("Zt OldEnvoiReponseTexte", "RT", bufferTexte);
}

void ZtOldEnvoiMiseEnEvidence(std::int64_t id) { send("ME(" + number(id) + ")"); }

void ZtOldEnvoiFinEnsemble(void) { send("FE()"); }

void ZtOldEnvoiReponseTrace(const char* bufferTexte) {
    send_text_command("Zt OldEnvoiReponseTrace", "TR", bufferTexte);
}

void ZtOldEnvoiDebutEnsemble2(const char* setName, std::int32_t level) {
    if (!given("Zt OldEnvoiDebutEnsemble2", {{setName, "setName"}})) return;
    // The form with a name and a level, for example DE(3:set,2); ZtOldEnvoiDebutEnsemble sends the
    // same code with no parameters.
    send("DE(" + text(setName) + "," + number(level) + ")");
}

void ZtOldEnvoiDOLV(const char* dolvParam, const char* dolvCommand) {
    if (!given("Zt OldEnvoiDOLV", {{dolvParam, "dolvParam"}, {dolvCommand, "dolvCommand"}})) return;
    // The parameters come first in the argument list but second in the command. They are inserted
    // as they stand, with no length added, so the caller must format them: "1,2" and "XY" give
    // XY(1,2).
    send(std::string(dolvCommand) + "(" + dolvParam + ")");
}

// No state has a command of its own: an active question's message goes out as a status message
// through ZtSendWaitingMessage, and the other cases are only traced. question is used only for the
// states in traced_states.
void ZtOldEnvoiEtatQuestion(const char* question, std::int64_t state, const char* message) {
    switch (state) {
        case ETAT_Inactif:
            trace("Zt OldEnvoiEtatQuestion:ETAT_Inactif");
            return;
        case ETAT_Actif:
            // The null test must come first, as the second test reads the message's first
            // character.
            if (message != nullptr && message[0] != '\0')
                ZtSendWaitingMessage(message);
            else
                trace("Zt OldEnvoiEtatQuestion: ETAT_Actif et message vide ?");
            return;
        default:
            // The range check guards the array index below, which is the distance from
            // ETAT_Termine: that state gives 0. traced_states must therefore keep the order of the
            // ETAT_ constants, without gaps, up to ETAT_Incremental.
            if (state >= ETAT_Termine && state <= ETAT_Incremental)
                trace(format("Zt OldEnvoiEtatQuestion: %s sur question %s", traced_states[state - ETAT_Termine],
                             question != nullptr ? question : ""));
            else
                trace(format("Zt OldEnvoiEtatQuestion: unknown state %ld", static_cast<long>(state)));
    }
}

// Nothing is set up here, and the result is 0 on each call.
std::int32_t ZtOldInitDOLV_a(void) { return 0; }

void ZtOldFinInitDOLV_a(void) {}

void ZtOldArretDOLV_a(void) { trace("Zt OldArretDOLV_a called"); }

void ZtOldEnvoiDebutReponse(const char* question) {
    // Only a trace is made and no DR command is sent. A null question is replaced by an empty
    // text, since %s must not be given a null pointer.
    trace(format("Zt OldEnvoiDebutReponse for question %s, Please do not use DR ! Zentoria will do "
                 "it for you.",
                 question != nullptr ? question : ""));
}

void ZtOldEnvoiFinReponse(void) {
    trace("Zt OldEnvoiFinReponse:Please do not use FR ! Zentoria will do it for you.");
}

void ZtOldEnvoiFinReponse2(void) {
    trace("Zt OldEnvoiFinReponse2:Please do not use FR ! Zentoria will do it for you.");
}

std::int32_t ZtOldCheminExecApplication(char* buffer) {
    trace("Zt OldCheminExecApplication: will give correct path");
    if (buffer != nullptr) buffer[0] = '\0';
    return -1;
}

std::int32_t ZtOldDejaTravaille(void) {
    trace("Zt OldDejaTravaille:to be done");
    return 0;
}

}  // extern "C"
