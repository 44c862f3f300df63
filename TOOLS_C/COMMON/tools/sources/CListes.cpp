// Checked lists: rings of nodes with deferred deletion during walks, the
// process-wide cursor and the optional index of 32 buckets.
//
// Nodes marked deleted exist only while a walk of their list runs: outside
// walks every removal frees its node at once.  So that removing the
// elements one after another from inside a walk stays linear, the list
// whose front is made of marked nodes remembers where its first node not
// marked may begin (first_unmarked_hint below): a search from the front
// starts there instead of stepping over the marked nodes again.
//
// The cursor never refers to a freed node: freeing the cursor's node (a
// removal outside a walk, the end of a walk, emptying the list) clears the
// cursor, and destroying the cursor's list clears it too.
#include "TOOLS_C/COMMON/tools/sources/CListes.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "TOOLS_C/COMMON/tools/sources/ZTMemory.h"
#include "TOOLS_C/COMMON/tools/sources/abandon.hpp"

extern "C" {
TeteListe* pTeteParcours = nullptr;
NoeudListe* hLastIndex = nullptr;
uint64_t nbListes = 0;
uint64_t nbElements = 0;
}

namespace CListes {
namespace {

using tools_abandon::abandon;

// Every node before `node` in `list` is marked deleted.  Trusted only
// while the list has marked nodes: it is set while they exist and dropped
// when the end of the outermost walk frees them, so it never outlives the
// nodes it names.
struct first_unmarked_hint {
    TeteListe* list = nullptr;
    NoeudListe* node = nullptr;
};
first_unmarked_hint g_hint;

void check(const TeteListe* list, const char* operation) noexcept {
    if (list == nullptr) abandon(operation, "liste==NULL");
    if (list->magic != kZt_ListeMagic) abandon(operation, "bad list magic");
}

void init_head(TeteListe* head) noexcept {
    head->magic = kZt_ListeMagic;
    head->suivant = head;
    head->precedent = head;
    head->element = nullptr;
    head->supprime = 0;
    head->profondeur = 0;
    head->nombre = 0;
    head->typeIndex = 0;
    head->index = nullptr;
    ++nbListes;
}

void clear_cursor_on(const NoeudListe* node) noexcept {
    if (hLastIndex == node) {
        hLastIndex = nullptr;
        pTeteParcours = nullptr;
    }
}

void make_room(const TeteListe* list, const char* operation) noexcept {
    if (list->nombre == kZt_ListeMaxNoeuds) abandon(operation, "list full (65535 nodes)");
}

// Links `node`, holding `element`, between `before` and its next.
NoeudListe* link(TeteListe* list, NoeudListe* before, NoeudListe* node, void* element) noexcept {
    node->element = element;
    node->supprime = 0;
    node->precedent = before;
    node->suivant = before->suivant;
    before->suivant->precedent = node;
    before->suivant = node;
    ++list->nombre;
    ++nbElements;
    return node;
}

// A new node of a list (not of a bucket) holding `element` after `before`.
NoeudListe* link_after(TeteListe* list, NoeudListe* before, void* element, const char* operation) noexcept {
    make_room(list, operation);
    auto* node = static_cast<NoeudListe*>(std::malloc(sizeof(NoeudListe)));
    if (node == nullptr) abandon(operation, "out of memory");
    *node = NoeudListe{};
    return link(list, before, node, element);
}

void unlink(TeteListe* list, NoeudListe* node) noexcept {
    node->precedent->suivant = node->suivant;
    node->suivant->precedent = node->precedent;
    --list->nombre;
    --nbElements;
}

void unlink_and_free(TeteListe* list, NoeudListe* node) noexcept {
    unlink(list, node);
    clear_cursor_on(node);
    ZtFree(node);
}

// The nodes of one bucket come from blocks of its own (4 nodes, then twice
// as many each time up to 128), so that a bucket's nodes lie side by side
// in memory and a lookup reads them as one stream: scattered among the
// other buckets' and the list's nodes, each would cost a cache miss, and
// a lookup in a large list would gain far less than the 32 times fewer
// nodes it reads.  A freed node goes back to its bucket's free nodes; the
// blocks go when the list is emptied or destroyed.
struct bucket_block {
    bucket_block* next;
    uint32_t capacity;
    uint32_t used;
    NoeudListe* nodes() noexcept { return reinterpret_cast<NoeudListe*>(this + 1); }
};
static_assert(sizeof(bucket_block) % alignof(NoeudListe) == 0);

struct bucket_nodes {
    NoeudListe* free = nullptr;  // linked through suivant
    bucket_block* blocks = nullptr;
};

// The index block as LiNew makes it: the index, then each bucket's nodes.
struct index_block {
    IndexListe index;
    bucket_nodes nodes[kZt_ListeNbSeaux];
};
static_assert(offsetof(index_block, index) == 0);

bucket_nodes& nodes_of(IndexListe& index, const TeteListe& bucket) noexcept {
    return reinterpret_cast<index_block&>(index).nodes[&bucket - index.seaux];
}

NoeudListe* new_bucket_node(bucket_nodes& pool, const char* operation) noexcept {
    if (pool.free != nullptr) {
        NoeudListe* node = pool.free;
        pool.free = node->suivant;
        return node;
    }
    bucket_block* block = pool.blocks;
    if (block == nullptr || block->used == block->capacity) {
        const uint32_t capacity = block == nullptr ? 4 : std::min<uint32_t>(block->capacity * 2, 128);
        block = static_cast<bucket_block*>(ZtCalloc(sizeof(bucket_block) + capacity * sizeof(NoeudListe)));
        if (block == nullptr) abandon(operation, "out of memory");
        block->next = pool.blocks;
        block->capacity = capacity;
        pool.blocks = block;
    }
    return &block->nodes()[block->used++];
}

void free_bucket_nodes(bucket_nodes& pool) noexcept {
    for (bucket_block* block = pool.blocks; block != nullptr;) {
        bucket_block* next = block->next;
        ZtFree(block);
        block = next;
    }
    pool = {};
}

// The data an element's key is read from.
const unsigned char* key_data(const void* element, bool through_handle, const char* operation) noexcept {
    if (!through_handle) return static_cast<const unsigned char*>(element);
    const void* data;
    std::memcpy(&data, element, sizeof data);
    if (data == nullptr) abandon(operation, "handle without data");
    return static_cast<const unsigned char*>(data);
}

uint64_t key_at(const void* element, bool through_handle, int64_t offset, const char* operation) noexcept {
    uint64_t key;
    std::memcpy(&key, key_data(element, through_handle, operation) + offset, sizeof key);
    return key;
}

uint64_t key_of(const IndexListe& index, const void* element, const char* operation) noexcept {
    return key_at(element, index.cleParHandle != 0, index.decalageCle, operation);
}

// The first node not marked deleted from the front (the head when none).
NoeudListe* first_unmarked(TeteListe* list) noexcept {
    if (list->supprime == 0) return list->suivant;
    NoeudListe* node = g_hint.list == list ? g_hint.node : list->suivant;
    while (node != list && node->supprime != 0) node = node->suivant;
    g_hint = {list, node};
    return node;
}

NoeudListe* last_unmarked(TeteListe* list) noexcept {
    NoeudListe* node = list->precedent;
    while (node != list && node->supprime != 0) node = node->precedent;
    return node;
}

NoeudListe* find_node(TeteListe* list, const void* element) noexcept {
    for (NoeudListe* node = first_unmarked(list); node != list; node = node->suivant) {
        if (node->supprime == 0 && node->element == element) return node;
    }
    return nullptr;
}

void drop_hint(const TeteListe* list) noexcept {
    if (g_hint.list == list) g_hint = {};
}

// The element's node in its bucket goes where the element goes in the
// list (front or end), so that the bucket keeps the list's order and a
// walk removing elements in order finds each first in its bucket.
//
// A bucket's node keeps its element's key in its magic word (not used in
// nodes), so that a lookup compares keys without reading the elements.
void file_in_bucket(TeteListe* list, void* element, bool at_front, const char* operation) noexcept {
    if (list->index == nullptr) return;
    const uint64_t key = key_of(*list->index, element, operation);
    TeteListe& bucket = list->index->seaux[key % kZt_ListeNbSeaux];
    make_room(&bucket, operation);
    NoeudListe* node = new_bucket_node(nodes_of(*list->index, bucket), operation);
    link(&bucket, at_front ? &bucket : bucket.precedent, node, element)->magic = key;
}

NoeudListe* insert(TeteListe* list, void* element, bool at_front, const char* operation) noexcept {
    check(list, operation);
    if (element == nullptr) abandon(operation, "element==NULL");
    NoeudListe* node = link_after(list, at_front ? list : list->precedent, element, operation);
    // A live node at the front, or after nodes all marked, comes before
    // where the hint says the unmarked ones begin.
    if (g_hint.list == list && (at_front || g_hint.node == list)) g_hint.node = node;
    file_in_bucket(list, element, at_front, operation);
    return node;
}

void remove_node(TeteListe* list, NoeudListe* node, const char* operation) noexcept {
    if (list->index != nullptr && node->element != nullptr) {
        TeteListe& bucket = list->index->seaux[key_of(*list->index, node->element, operation) % kZt_ListeNbSeaux];
        NoeudListe* in_bucket = find_node(&bucket, node->element);
        if (in_bucket == nullptr) abandon(operation, "element not in its bucket (its key changed)");
        unlink(&bucket, in_bucket);
        bucket_nodes& pool = nodes_of(*list->index, bucket);
        in_bucket->suivant = pool.free;
        pool.free = in_bucket;
        node->element = nullptr;
    }
    if (list->profondeur != 0) {
        node->supprime = 1;
        ++list->supprime;
    } else {
        unlink_and_free(list, node);
    }
}

// A walk, front to back or back to front; the next node is taken after
// the call, from the walk's own node (the function may move the cursor).
int64_t walk(TeteListe* list, ParcoursFonction function, void* const values[kZt_ParcoursNbValeurs], bool reverse,
             const char* operation) noexcept {
    check(list, operation);
    if (function == nullptr) abandon(operation, "fonction==NULL");
    if (list->profondeur == UINT16_MAX) abandon(operation, "too many nested walks");
    ++list->profondeur;
    int64_t result = 0;
    for (NoeudListe* node = reverse ? list->precedent : list->suivant; node != list;
         node = reverse ? node->precedent : node->suivant) {
        if (node->supprime != 0) continue;
        pTeteParcours = list;
        hLastIndex = node;
        result = function(node->element, values);
        if (result != 0) break;
    }
    LiSupprimeEventuel(list);
    return result;
}

// The live element after or before the cursor's node; null at the end or
// without cursor.
void* beside_cursor(bool after, const char* operation) noexcept {
    if (pTeteParcours == nullptr || hLastIndex == nullptr) return nullptr;
    check(pTeteParcours, operation);
    NoeudListe* node = hLastIndex;
    do node = after ? node->suivant : node->precedent;
    while (node != pTeteParcours && node->supprime != 0);
    return node->element;
}

// Insert after or before the cursor's node; nothing without cursor.
void insert_at_cursor(void* element, bool before, const char* operation) noexcept {
    if (pTeteParcours == nullptr || hLastIndex == nullptr) return;
    check(pTeteParcours, operation);
    if (element == nullptr) abandon(operation, "element==NULL");
    drop_hint(pTeteParcours);
    link_after(pTeteParcours, before ? hLastIndex->precedent : hLastIndex, element, operation);
    file_in_bucket(pTeteParcours, element, false, operation);
}

int32_t insert_unless_present(TeteListe* list, void* element, bool at_front, const char* operation) noexcept {
    check(list, operation);
    if (find_node(list, element) != nullptr) return 0;
    insert(list, element, at_front, operation);
    return 1;
}

// Empties a list or a bucket; a list's nodes are freed, a bucket's belong
// to its blocks.
void empty_ring(TeteListe* list, bool free_each) noexcept {
    for (NoeudListe* node = list->suivant; free_each && node != list;) {
        NoeudListe* next = node->suivant;
        clear_cursor_on(node);
        ZtFree(node);
        node = next;
    }
    nbElements -= list->nombre;
    list->suivant = list;
    list->precedent = list;
    list->nombre = 0;
    list->supprime = 0;
}

}  // namespace
}  // namespace CListes

using namespace CListes;

extern "C" {

TeteListe* CreerListe(void) noexcept {
    auto* list = static_cast<TeteListe*>(ZtCalloc(sizeof(TeteListe)));
    if (list == nullptr) tools_abandon::abandon("CreerListe", "out of memory");
    init_head(list);
    return list;
}

TeteListe* LiNew(int32_t indexe, int32_t cleParHandle, int64_t decalageCle) noexcept {
    TeteListe* list = CreerListe();
    if (indexe == 0) return list;
    auto* block = static_cast<index_block*>(ZtCalloc(sizeof(index_block)));
    if (block == nullptr) tools_abandon::abandon("LiNew", "out of memory");
    IndexListe* index = &block->index;
    index->cleParHandle = cleParHandle != 0 ? 1 : 0;
    index->decalageCle = decalageCle;
    for (TeteListe& bucket : index->seaux) init_head(&bucket);
    list->typeIndex = 1;
    list->index = index;
    return list;
}

NoeudListe* AjoutListe(TeteListe* liste, void* element) noexcept {
    return insert(liste, element, true, "AjoutListe");
}

NoeudListe* AjoutFinListe(TeteListe* liste, void* element) noexcept {
    return insert(liste, element, false, "AjoutFinListe");
}

int32_t AjoutUListe(TeteListe* liste, void* element) noexcept {
    return insert_unless_present(liste, element, true, "AjoutUListe");
}

int32_t AjoutUFinListe(TeteListe* liste, void* element) noexcept {
    return insert_unless_present(liste, element, false, "AjoutUFinListe");
}

void ParcoursInsereApres(void* element) noexcept {
    insert_at_cursor(element, false, "ParcoursInsereApres");
}

void ParcoursInsereAvant(void* element) noexcept {
    insert_at_cursor(element, true, "ParcoursInsereAvant");
}

void EnleveElement(TeteListe* liste, void* element) noexcept {
    check(liste, "EnleveElement");
    NoeudListe* node = find_node(liste, element);
    if (node == nullptr) tools_abandon::abandon("EnleveElement", "element not in the list");
    remove_node(liste, node, "EnleveElement");
}

int32_t EnleveElementSiExiste(TeteListe* liste, void* element) noexcept {
    check(liste, "EnleveElementSiExiste");
    NoeudListe* node = find_node(liste, element);
    if (node == nullptr) return 0;
    remove_node(liste, node, "EnleveElementSiExiste");
    return 1;
}

void EnleveElementCourant(void) noexcept {
    if (pTeteParcours == nullptr || hLastIndex == nullptr || hLastIndex == pTeteParcours) {
        tools_abandon::abandon("EnleveElementCourant", "no current element");
    }
    check(pTeteParcours, "EnleveElementCourant");
    if (hLastIndex->supprime != 0) tools_abandon::abandon("EnleveElementCourant", "current element deleted");
    remove_node(pTeteParcours, hLastIndex, "EnleveElementCourant");
}

void ViderListe(TeteListe* liste) noexcept {
    check(liste, "ViderListe");
    if (liste->profondeur != 0) tools_abandon::abandon("ViderListe", "list being walked");
    empty_ring(liste, true);
    if (liste->index != nullptr) {
        for (TeteListe& bucket : liste->index->seaux) {
            empty_ring(&bucket, false);
            free_bucket_nodes(nodes_of(*liste->index, bucket));
        }
    }
}

void ParcoursViderListe(TeteListe* liste) noexcept {
    check(liste, "ParcoursViderListe");
    if (liste->profondeur == 0) tools_abandon::abandon("ParcoursViderListe", "list not being walked");
    for (NoeudListe* node = first_unmarked(liste); node != liste; node = node->suivant) {
        if (node->supprime == 0) remove_node(liste, node, "ParcoursViderListe");
    }
}

void DetruireListe(TeteListe* liste) noexcept {
    if (liste == nullptr) return;
    check(liste, "DetruireListe");
    if (liste->profondeur != 0) tools_abandon::abandon("DetruireListe", "list being walked");
    if (liste->nombre != 0) tools_abandon::abandon("DetruireListe", "list not empty");
    if (liste->index != nullptr) {
        for (TeteListe& bucket : liste->index->seaux) {
            if (bucket.nombre != 0) tools_abandon::abandon("DetruireListe", "index bucket not empty");
            free_bucket_nodes(nodes_of(*liste->index, bucket));
            bucket.magic = 0;
            --nbListes;
        }
        ZtFree(liste->index);
    }
    if (pTeteParcours == liste) ListeInit();
    liste->magic = 0;
    ZtFree(liste);
    --nbListes;
}

void* ListePremier(TeteListe* liste) noexcept {
    check(liste, "ListePremier");
    pTeteParcours = liste;
    hLastIndex = first_unmarked(liste);
    return hLastIndex->element;
}

void* ListeDernier(TeteListe* liste) noexcept {
    check(liste, "ListeDernier");
    pTeteParcours = liste;
    hLastIndex = last_unmarked(liste);
    return hLastIndex->element;
}

void* ParcoursSuivant(void) noexcept {
    return beside_cursor(true, "ParcoursSuivant");
}

void* ParcoursPrecedent(void) noexcept {
    return beside_cursor(false, "ParcoursPrecedent");
}

void ParcoursSauve(ParcoursSauvegarde* sauvegarde) noexcept {
    if (sauvegarde == nullptr) tools_abandon::abandon("ParcoursSauve", "sauvegarde==NULL");
    sauvegarde->pTeteParcours = pTeteParcours;
    sauvegarde->hLastIndex = hLastIndex;
}

void ParcoursRestore(const ParcoursSauvegarde* sauvegarde) noexcept {
    if (sauvegarde == nullptr) tools_abandon::abandon("ParcoursRestore", "sauvegarde==NULL");
    pTeteParcours = sauvegarde->pTeteParcours;
    hLastIndex = sauvegarde->hLastIndex;
}

void ListeInit(void) noexcept {
    pTeteParcours = nullptr;
    hLastIndex = nullptr;
}

int64_t(ParcoursListe)(TeteListe* liste, ParcoursFonction fonction, void* v1, void* v2, void* v3, void* v4,
                       void* v5, void* v6, void* v7, void* v8) noexcept {
    void* const values[kZt_ParcoursNbValeurs] = {v1, v2, v3, v4, v5, v6, v7, v8};
    return walk(liste, fonction, values, false, "ParcoursListe");
}

int64_t(ParcoursInverse)(TeteListe* liste, ParcoursFonction fonction, void* v1, void* v2, void* v3, void* v4,
                         void* v5, void* v6, void* v7, void* v8) noexcept {
    void* const values[kZt_ParcoursNbValeurs] = {v1, v2, v3, v4, v5, v6, v7, v8};
    return walk(liste, fonction, values, true, "ParcoursInverse");
}

uint16_t NbElementListe(TeteListe* liste) noexcept {
    check(liste, "NbElementListe");
    return static_cast<uint16_t>(liste->nombre - liste->supprime);
}

int32_t UnSeulElement(TeteListe* liste) noexcept {
    check(liste, "UnSeulElement");
    void* first = ListePremier(liste);
    void* last = ListeDernier(liste);
    return first != nullptr && first == last ? 1 : 0;
}

NoeudListe* ChercheElement(TeteListe* liste, const void* element) noexcept {
    check(liste, "ChercheElement");
    return find_node(liste, element);
}

void* FindInList(TeteListe* liste, int32_t parHandle, const void* cle, uint64_t longueurCle,
                 int64_t decalageCle) noexcept {
    check(liste, "FindInList");
    if (longueurCle != 0 && cle == nullptr) tools_abandon::abandon("FindInList", "cle==NULL");
    NoeudListe* node = first_unmarked(liste);
    if (longueurCle == 0) return node->element;
    // The first byte is compared before the call that compares them all.
    const auto* key = static_cast<const unsigned char*>(cle);
    const bool through_handle = parHandle != 0;
    for (; node != liste; node = node->suivant) {
        if (node->supprime != 0) continue;
        const unsigned char* data = key_data(node->element, through_handle, "FindInList") + decalageCle;
        if (data[0] == key[0] && std::memcmp(data, key, static_cast<std::size_t>(longueurCle)) == 0) {
            return node->element;
        }
    }
    return nullptr;
}

void* FindInListHashHandleULong(TeteListe* liste, uint64_t cle, int64_t decalageCle) noexcept {
    check(liste, "FindInListHashHandleULong");
    if (liste->index == nullptr) tools_abandon::abandon("FindInListHashHandleULong", "list without index");
    const IndexListe& index = *liste->index;
    TeteListe& bucket = liste->index->seaux[cle % kZt_ListeNbSeaux];
    if (decalageCle == index.decalageCle) {
        for (NoeudListe* node = bucket.suivant; node != &bucket; node = node->suivant) {
            if (node->magic == cle) return node->element;
        }
        return nullptr;
    }
    // Another word of the elements: read from each.
    for (NoeudListe* node = bucket.suivant; node != &bucket; node = node->suivant) {
        if (key_at(node->element, index.cleParHandle != 0, decalageCle, "FindInListHashHandleULong") == cle) {
            return node->element;
        }
    }
    return nullptr;
}

void LiAddInHash(TeteListe* liste, void* element) noexcept {
    check(liste, "LiAddInHash");
    if (liste->index == nullptr) tools_abandon::abandon("LiAddInHash", "list without index");
    if (element == nullptr) tools_abandon::abandon("LiAddInHash", "element==NULL");
    file_in_bucket(liste, element, false, "LiAddInHash");
}

void EnleveElementIndex(TeteListe* liste, NoeudListe* noeud) noexcept {
    check(liste, "EnleveElementIndex");
    if (noeud == nullptr || noeud == liste) tools_abandon::abandon("EnleveElementIndex", "no node");
    if (noeud->supprime != 0) tools_abandon::abandon("EnleveElementIndex", "node deleted already");
    remove_node(liste, noeud, "EnleveElementIndex");
}

void LiSupprimeEventuel(TeteListe* liste) noexcept {
    check(liste, "LiSupprimeEventuel");
    if (liste->profondeur == 0) tools_abandon::abandon("LiSupprimeEventuel", "list not being walked");
    if (--liste->profondeur != 0 || liste->supprime == 0) return;
    drop_hint(liste);
    for (NoeudListe* node = liste->suivant; liste->supprime != 0;) {
        if (node == liste) tools_abandon::abandon("LiSupprimeEventuel", "deleted nodes missing from the ring");
        NoeudListe* next = node->suivant;
        if (node->supprime != 0) {
            --liste->supprime;
            unlink_and_free(liste, node);
        }
        node = next;
    }
}

void ListeTrace(void) noexcept {}

}  // extern "C"
