/* Checked lists of the tool library.
 *
 * A list is a circular doubly linked ring of nodes that refer to untyped
 * elements (never null).  The head is the ring's end mark: it shares the
 * nodes' layout, carries the magic kZt_ListeMagic and its element is
 * always null.  Every operation checks the magic of the list it is given.
 *
 * Walks (ParcoursListe, ParcoursInverse) call a function for every live
 * element and take the next node after the call, so that the function may
 * delete elements of the walked list (the node is only marked, invisible
 * at once, and freed when the outermost walk of the list ends) or insert
 * behind the cursor.  One process-wide cursor (pTeteParcours, hLastIndex)
 * is set by every walk step and by ListePremier and ListeDernier.
 *
 * A list made by LiNew with an index also files each element in one of
 * kZt_ListeNbSeaux bucket lists, by the 64-bit key at a fixed offset in
 * the element's data (the element itself, or the block its first word
 * points to when the elements are handles), so that a lookup by key scans
 * one bucket.  The key of an element must not change while the element is
 * in an indexed list.
 *
 * Misuse aborts the process after a line on standard error ("Zt ", the
 * operation and what was wrong): a null or foreign list, a null element, a
 * missing element, emptying or destroying a list during its walk,
 * destroying a list with nodes, more than kZt_ListeMaxNoeuds nodes in one
 * list, exhausted memory.  The library treats them as programming errors.
 *
 * A C header: every name has C linkage and no exception leaves it (a walk
 * function that throws ends the process). */
#ifndef ZT_TOOLS_CLISTES_H
#define ZT_TOOLS_CLISTES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZT_LISTES_NOEXCEPT noexcept
extern "C" {
#else
#define ZT_LISTES_NOEXCEPT
#endif

/* The magic of a list head. */
#define kZt_ListeMagic UINT64_C(0xabcd4597)
/* The most nodes one list holds (its count is 16-bit). */
#define kZt_ListeMaxNoeuds 65535
/* The buckets of an index. */
#define kZt_ListeNbSeaux 32
/* The most values a walk passes on to its function. */
#define kZt_ParcoursNbValeurs 8

typedef struct TeteListe TeteListe;
typedef struct IndexListe IndexListe;

/* A list head, and a node of its ring. */
struct TeteListe {
    uint64_t magic;       /* head: kZt_ListeMagic; node: not used */
    TeteListe* suivant;   /* next node; the head after the last (head: the first) */
    TeteListe* precedent; /* previous node; the head before the first (head: the last) */
    void* element;        /* node: the element; head: null */
    uint16_t supprime;    /* node: 1 when deleted but still linked; head: how many such */
    uint16_t profondeur;  /* head: walks of this list in progress */
    uint16_t nombre;      /* head: linked nodes, deleted ones included */
    int32_t typeIndex;    /* head: 0 without index */
    IndexListe* index;    /* head: the index, or null */
};
typedef TeteListe NoeudListe;

/* The index of a list: the 64-bit key of an element is read at
 * decalageCle in its data; its bucket is the key modulo kZt_ListeNbSeaux.
 * The buckets are ordinary lists without index, in the list's order; a
 * bucket's node keeps its element's key in its magic word (unused in
 * nodes).  LiNew allocates more than this record: the buckets' nodes come
 * from blocks of their own, so an index is only made by LiNew. */
struct IndexListe {
    int32_t cleParHandle; /* 1: the elements are handles, the data behind their first word */
    int64_t decalageCle;
    TeteListe seaux[kZt_ListeNbSeaux];
};

/* The process-wide cursor, as ParcoursSauve copies it out. */
typedef struct ParcoursSauvegarde {
    TeteListe* pTeteParcours;
    NoeudListe* hLastIndex;
} ParcoursSauvegarde;

/* The cursor: the list last walked or looked up, and its current node
 * (the head when the lookup found nothing); both null without cursor. */
extern TeteListe* pTeteParcours;
extern NoeudListe* hLastIndex;
/* Lists and nodes alive in the process (an index's buckets are lists, and
 * each element of an indexed list has a node in its bucket). */
extern uint64_t nbListes;
extern uint64_t nbElements;

TeteListe* CreerListe(void) ZT_LISTES_NOEXCEPT;
/* A list; with `indexe` not 0, with its index. */
TeteListe* LiNew(int32_t indexe, int32_t cleParHandle, int64_t decalageCle) ZT_LISTES_NOEXCEPT;

/* Insert at the front / append at the end, and file in the element's bucket. */
NoeudListe* AjoutListe(TeteListe* liste, void* element) ZT_LISTES_NOEXCEPT;
NoeudListe* AjoutFinListe(TeteListe* liste, void* element) ZT_LISTES_NOEXCEPT;
/* The same unless a live node holds the element already: 1 when inserted, else 0. */
int32_t AjoutUListe(TeteListe* liste, void* element) ZT_LISTES_NOEXCEPT;
int32_t AjoutUFinListe(TeteListe* liste, void* element) ZT_LISTES_NOEXCEPT;
/* Insert after / before the cursor's node in the cursor's list (and file
 * the element in its bucket); nothing without cursor. */
void ParcoursInsereApres(void* element) ZT_LISTES_NOEXCEPT;
void ParcoursInsereAvant(void* element) ZT_LISTES_NOEXCEPT;

/* Remove the first live node holding the element: aborts when there is
 * none / answers 0 (1 when removed). */
void EnleveElement(TeteListe* liste, void* element) ZT_LISTES_NOEXCEPT;
int32_t EnleveElementSiExiste(TeteListe* liste, void* element) ZT_LISTES_NOEXCEPT;
/* Remove the cursor's node; aborts without one, or when it is deleted. */
void EnleveElementCourant(void) ZT_LISTES_NOEXCEPT;
/* Free every node (outside a walk of the list only). */
void ViderListe(TeteListe* liste) ZT_LISTES_NOEXCEPT;
/* Delete every live node (during a walk of the list only). */
void ParcoursViderListe(TeteListe* liste) ZT_LISTES_NOEXCEPT;
/* Free an empty list; null is ignored. */
void DetruireListe(TeteListe* liste) ZT_LISTES_NOEXCEPT;

/* The first / last live element, or null; moves the cursor there (to the
 * head when there is none). */
void* ListePremier(TeteListe* liste) ZT_LISTES_NOEXCEPT;
void* ListeDernier(TeteListe* liste) ZT_LISTES_NOEXCEPT;
/* The live element after / before the cursor, without moving it; null at
 * the end or without cursor. */
void* ParcoursSuivant(void) ZT_LISTES_NOEXCEPT;
void* ParcoursPrecedent(void) ZT_LISTES_NOEXCEPT;
void ParcoursSauve(ParcoursSauvegarde* sauvegarde) ZT_LISTES_NOEXCEPT;
void ParcoursRestore(const ParcoursSauvegarde* sauvegarde) ZT_LISTES_NOEXCEPT;
/* Clears the cursor. */
void ListeInit(void) ZT_LISTES_NOEXCEPT;

/* A walk's function: the element and the walk's eight values (those not
 * given are null).  A result other than 0 stops the walk, which answers it. */
typedef int64_t (*ParcoursFonction)(void* element, void* const valeurs[kZt_ParcoursNbValeurs]);

/* Walk front to back / back to front.  Called with up to eight values
 * after the function: ParcoursListe(liste, f), ParcoursListe(liste, f, a),
 * ... (the macros below fill the rest with null; write (ParcoursListe)(...)
 * to give all eight yourself). */
int64_t ParcoursListe(TeteListe* liste, ParcoursFonction fonction, void* v1, void* v2, void* v3, void* v4,
                      void* v5, void* v6, void* v7, void* v8) ZT_LISTES_NOEXCEPT;
int64_t ParcoursInverse(TeteListe* liste, ParcoursFonction fonction, void* v1, void* v2, void* v3, void* v4,
                        void* v5, void* v6, void* v7, void* v8) ZT_LISTES_NOEXCEPT;

/* The number of live elements. */
uint16_t NbElementListe(TeteListe* liste) ZT_LISTES_NOEXCEPT;
/* 1 when the first and last live elements are one element; moves the cursor. */
int32_t UnSeulElement(TeteListe* liste) ZT_LISTES_NOEXCEPT;
/* The first live node holding the element, or null. */
NoeudListe* ChercheElement(TeteListe* liste, const void* element) ZT_LISTES_NOEXCEPT;
/* The first live element whose data (the element, or the block its first
 * word points to when `parHandle` is not 0) holds the `longueurCle` bytes
 * of `cle` at `decalageCle`; a length of 0 matches the first live element. */
void* FindInList(TeteListe* liste, int32_t parHandle, const void* cle, uint64_t longueurCle,
                 int64_t decalageCle) ZT_LISTES_NOEXCEPT;
/* In an indexed list, the first element of the key's bucket whose 64-bit
 * word at `decalageCle` (read as the index reads keys) is `cle`, or null. */
void* FindInListHashHandleULong(TeteListe* liste, uint64_t cle, int64_t decalageCle) ZT_LISTES_NOEXCEPT;

/* The steps the operations above share: filing an element in its bucket,
 * removing a node (marked only during a walk of the list), and the end of
 * a walk (freeing the nodes marked when the outermost walk ends). */
void LiAddInHash(TeteListe* liste, void* element) ZT_LISTES_NOEXCEPT;
void EnleveElementIndex(TeteListe* liste, NoeudListe* noeud) ZT_LISTES_NOEXCEPT;
void LiSupprimeEventuel(TeteListe* liste) ZT_LISTES_NOEXCEPT;
/* Does nothing. */
void ListeTrace(void) ZT_LISTES_NOEXCEPT;

/* The walks with fewer than eight values.  More than eight names an
 * undeclared identifier, so that the call does not compile. */
#define ZT_PARCOURS_CAT2_(a, b) a##b
#define ZT_PARCOURS_CAT_(a, b) ZT_PARCOURS_CAT2_(a, b)
#define ZT_PARCOURS_NB2_(l, f, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, n, ...) n
#define ZT_PARCOURS_NB_(...) ZT_PARCOURS_NB2_(__VA_ARGS__, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -, -)
#define ZT_PARCOURS_0_(w, l, f) (w)(l, f, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)
#define ZT_PARCOURS_1_(w, l, f, a) (w)(l, f, a, NULL, NULL, NULL, NULL, NULL, NULL, NULL)
#define ZT_PARCOURS_2_(w, l, f, a, b) (w)(l, f, a, b, NULL, NULL, NULL, NULL, NULL, NULL)
#define ZT_PARCOURS_3_(w, l, f, a, b, c) (w)(l, f, a, b, c, NULL, NULL, NULL, NULL, NULL)
#define ZT_PARCOURS_4_(w, l, f, a, b, c, d) (w)(l, f, a, b, c, d, NULL, NULL, NULL, NULL)
#define ZT_PARCOURS_5_(w, l, f, a, b, c, d, e) (w)(l, f, a, b, c, d, e, NULL, NULL, NULL)
#define ZT_PARCOURS_6_(w, l, f, a, b, c, d, e, g) (w)(l, f, a, b, c, d, e, g, NULL, NULL)
#define ZT_PARCOURS_7_(w, l, f, a, b, c, d, e, g, h) (w)(l, f, a, b, c, d, e, g, h, NULL)
#define ZT_PARCOURS_8_(w, l, f, a, b, c, d, e, g, h, i) (w)(l, f, a, b, c, d, e, g, h, i)
#define ZT_PARCOURS_9_(...) un_parcours_prend_au_plus_huit_valeurs
#define ZT_PARCOURS_10_(...) un_parcours_prend_au_plus_huit_valeurs
#define ZT_PARCOURS_(w, ...) ZT_PARCOURS_CAT_(ZT_PARCOURS_, ZT_PARCOURS_CAT_(ZT_PARCOURS_NB_(__VA_ARGS__), _))(w, __VA_ARGS__)
#define ParcoursListe(...) ZT_PARCOURS_(ParcoursListe, __VA_ARGS__)
#define ParcoursInverse(...) ZT_PARCOURS_(ParcoursInverse, __VA_ARGS__)

#ifdef __cplusplus
}
#endif

#endif
