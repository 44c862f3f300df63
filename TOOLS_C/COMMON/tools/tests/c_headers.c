/* The lists' and handles' headers as a C11 tool sees them: this file is
 * compiled with -Wall -Wextra -Werror -pedantic, and run, it checks from C
 * the calls whose form the headers give (the walks with none, some or all
 * eight values, the layout's fields, the handle's first word). */
#include "CListes.h"
#include "ZTMemory.h"

#include <stdio.h>
#include <string.h>

static int failures = 0;

#define EXPECT(condition)                                                    \
    do {                                                                     \
        if (!(condition)) {                                                  \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                      \
        }                                                                    \
    } while (0)

typedef struct place {
    uint64_t id;
    char name[8];
} place;

/* Adds the place's id to the total that the first value points to. */
static int64_t add_id(void* element, void* const values[kZt_ParcoursNbValeurs]) {
    const place* p = (const place*)element;
    *(uint64_t*)values[0] += p->id;
    return 0;
}

/* Counts the values given (not null). */
static int64_t count_values(void* element, void* const values[kZt_ParcoursNbValeurs]) {
    int64_t n = 0;
    int i;
    (void)element;
    for (i = 0; i < kZt_ParcoursNbValeurs; ++i) n += values[i] != NULL;
    return n;
}

/* Stops at the place whose id the first value points to. */
static int64_t stop_at(void* element, void* const values[kZt_ParcoursNbValeurs]) {
    return ((const place*)element)->id == *(const uint64_t*)values[0] ? 7 : 0;
}

/* Deletes every element it is given. */
static int64_t delete_current(void* element, void* const values[kZt_ParcoursNbValeurs]) {
    EnleveElement((TeteListe*)values[0], element);
    return 0;
}

int main(void) {
    place places[3] = {{1, "p1"}, {2, "p2"}, {3, "p3"}};
    TeteListe* list = CreerListe();
    TeteListe* indexed = LiNew(1, 0, (int64_t)offsetof(place, id));
    uint64_t total = 0;
    uint64_t wanted = 2;
    int a = 0;
    ParcoursSauvegarde saved;
    ZtHandle* handle;
    int i;

    EXPECT(list->magic == kZt_ListeMagic);
    EXPECT(list->suivant == list && list->precedent == list && list->element == NULL);
    for (i = 0; i < 3; ++i) {
        AjoutFinListe(list, &places[i]);
        AjoutFinListe(indexed, &places[i]);
    }
    EXPECT(NbElementListe(list) == 3);
    EXPECT(AjoutUFinListe(list, &places[0]) == 0);

    EXPECT(ParcoursListe(list, add_id, &total) == 0);
    EXPECT(total == 6);
    EXPECT(ParcoursListe(list, count_values) == 0);
    EXPECT(ParcoursInverse(list, count_values, &a, &a, &a) == 3);
    EXPECT(ParcoursListe(list, count_values, &a, &a, &a, &a, &a, &a, &a, &a) == 8);
    EXPECT(ParcoursInverse(list, stop_at, &wanted) == 7);
    EXPECT(hLastIndex->element == &places[1]);

    EXPECT(ListePremier(list) == &places[0]);
    ParcoursSauve(&saved);
    EXPECT(ParcoursSuivant() == &places[1]);
    ListeInit();
    EXPECT(ParcoursSuivant() == NULL);
    ParcoursRestore(&saved);
    EXPECT(ParcoursSuivant() == &places[1]);

    EXPECT(FindInList(list, 0, "p3", 3, (int64_t)offsetof(place, name)) == &places[2]);
    EXPECT(FindInListHashHandleULong(indexed, 3, (int64_t)offsetof(place, id)) == &places[2]);

    EXPECT(ParcoursListe(list, delete_current, list) == 0);
    EXPECT(NbElementListe(list) == 0 && list->nombre == 0);
    DetruireListe(list);
    ViderListe(indexed);
    DetruireListe(indexed);
    DetruireListe(NULL);

    handle = NewHandle(16);
    EXPECT(handle != NULL && handle->magic == kZt_HandleMagic && handle->size == 16);
    EXPECT(*(void**)handle == handle->data);
    ZtTextTCpy(handle->data, 3, "ab");
    EXPECT(strcmp((const char*)handle->data, "ab") == 0);
    DisposeHandle(handle);

    if (failures == 0) printf("the C headers work from C\n");
    return failures == 0 ? 0 : 1;
}
