/* The older command builders that earlier tools call.  Each builds one
 * command and sends it on the current output (ZtClSendChannelDolv), so a
 * command over the 255-character limit is refused there.  Numbers are
 * written in decimal and texts length-prefixed ("<length>:<text>"); a null
 * text where none is allowed is refused (error -1, a trace). */
#ifndef ZT_OLD_DOLV_H
#define ZT_OLD_DOLV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The question states of ZtOldEnvoiEtatQuestion. */
enum {
    ETAT_Inactif = 1,
    ETAT_Actif = 2,
    ETAT_Termine = 3,
    ETAT_Stop = 4,
    ETAT_Back = 5,
    ETAT_Errone = 6,
    ETAT_Enable = 7,
    ETAT_Disable = 8,
    ETAT_Incremental = 9
};

/* SU(id) */
void ZtOldEnvoiDetruitObjet(int64_t id);
/* AD(id) */
void ZtOldEnvoiAfficherDialogue(int64_t id);
/* CE(a,b,c,text1,text2,text3,d,e,text4), the last argument empty when
 * text4 is null. */
void ZtOldEnvoiCreerDialogue(int64_t a, int64_t b, int64_t c, const char* text1,
                             const char* text2, const char* text3, int64_t d, int64_t e,
                             const char* text4);
/* FF() */
void ZtOldEnvoiFinDialogue(void);
/* DC() */
void ZtOldEnvoiDebutDialogue(void);
/* DG(id) */
void ZtOldEnvoiDetruireDialogue(int64_t id);
/* RT(42:Zt OldEnvoiReponseNumTexte not implemented) */
void ZtOldEnvoiReponseNumTexte(void);
/* DE() */
void ZtOldEnvoiDebutEnsemble(void);
/* MT(id,attribute,,) */
void ZtOldEnvoiMiseEnEvidenceAttribut(int64_t id, const char* attribute);
/* SO(text1,text2), the first argument empty when text1 is null. */
void ZtOldEnvoiSupprimerTypeObjet(const char* text1, const char* text2);
/* DS(id,text) */
void ZtOldEnvoiDialogueSuite(int64_t id, const char* text);
/* CR(n) */
void ZtOldEnvoiCategorieResultat(int32_t n);
/* XA(id,attribute,value) */
void ZtOldEnvoiModifAttribut(int64_t id, const char* attribute, const char* value);
/* RO(id) */
void ZtOldEnvoiResultatObjet(int64_t id);
/* RT(text); a text over 200 characters is traced as too large first. */
void ZtOldEnvoiReponseTexte(const char* bufferTexte);
/* ME(id) */
void ZtOldEnvoiMiseEnEvidence(int64_t id);
/* FE() */
void ZtOldEnvoiFinEnsemble(void);
/* TR(text); a text over 200 characters is traced as too large first. */
void ZtOldEnvoiReponseTrace(const char* bufferTexte);
/* DE(setName,level) */
void ZtOldEnvoiDebutEnsemble2(const char* setName, int32_t level);
/* <command>(<parameters>) */
void ZtOldEnvoiDOLV(const char* dolvParam, const char* dolvCommand);
/* Traces the state, or sends a status message for ETAT_Actif. */
void ZtOldEnvoiEtatQuestion(const char* question, int64_t state, const char* message);
int32_t ZtOldInitDOLV_a(void);
void ZtOldFinInitDOLV_a(void);
void ZtOldArretDOLV_a(void);
/* The environment sends the begin and the end of the answer itself: these
 * only trace. */
void ZtOldEnvoiDebutReponse(const char* question);
void ZtOldEnvoiFinReponse(void);
void ZtOldEnvoiFinReponse2(void);
/* Empties the buffer and answers -1. */
int32_t ZtOldCheminExecApplication(char* buffer);
int32_t ZtOldDejaTravaille(void);

#ifdef __cplusplus
}
#endif

#endif
