#include "context/low_level_model_management.hpp"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>

#include "containers/enum_images.hpp"
#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "context/services_fichiers.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/dolv_parser.hpp"
#include "protocol/parser_reports.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"

namespace low_level_model_management {

namespace {

using utilitaires_traces::categorie_de_traces;

bool operationnel = false;

constexpr std::array<std::string_view, 3> classification_images{"BOX_ENTITY", "NODE_ENTITY",
                                                                "CONNECTOR_ENTITY"};
constexpr std::array<std::string_view, 2> page_type_images{"DIRECT", "LINK"};

void check_operational() {
    if (!operationnel) throw MODEL_MANAGEMENT_NOT_INITIALIZED();
}

void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_LOW_LEVEL_MODEL_MANAGEMENT, text);
}

[[noreturn]] void refuse_not_implemented(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
    throw types_predefinis::NOT_IMPLEMENTED();
}

// An identifier's range: -1 (none) and up.
std::int32_t in_id_range(std::int32_t value) {
    if (value < -1) throw predefined::CONSTRAINT_ERROR();
    return value;
}

// The id of the session's formalism, which the pages read from disk carry.
zt_strings::vstring session_formalism_id() {
    return contexte_global::get_session_formalism().id;
}

void dispose_table(tab_obj& table) noexcept {
    for (el_tab_obj& bucket : table) {
        if (bucket.count == 0) continue;
        if (bucket.objects) {
            sub_tab_obj& array = *bucket.objects;
            for (std::size_t k = 0; k < array.entries.size(); ++k) {
                object_description d = array.get(k);
                glst_dolv_instructions::destroy_dolv_program(d);
            }
            // Every entry the empty program, as destroying each left it.
            std::vector<sub_tab_obj::entry>().swap(array.entries);
        }
        // A copy of the bucket finds no object any more, as its walk would.
        if (bucket.index && bucket.index->used != 0) *bucket.index = sub_tab_index{};
        bucket.count = 0;
    }
}

}  // namespace

std::string_view image(orvel_classification c) noexcept {
    return enum_images::image(classification_images, c);
}

std::string_view image(type_page t) noexcept {
    return enum_images::image(page_type_images, t);
}

orvel_classification to_orvel_classification(std::string_view text) {
    return enum_images::read<orvel_classification>(classification_images, text);
}

type_page to_type_page(std::string_view text) {
    return enum_images::read<type_page>(page_type_images, text);
}

void init_model_management() {
    if (operationnel) {
        utilitaires_traces::affiche_trace(
            categorie_de_traces::INTERNAL_ERROR,
            "INIT_MODEL_MANAGEMENT : The unit is already initialized");
        throw MODEL_MANAGEMENT_ERROR();
    }
    operationnel = true;
}

void term_model_management() {
    check_operational();
    operationnel = false;
}

extended_dolv_id create_extended_dolv_id(dolv_obj_id object, dolv_page_id page) {
    check_operational();
    return {in_id_range(page), in_id_range(object)};
}

dolv_page_id get_pag_id(const extended_dolv_id& d) {
    check_operational();
    return d.page_id;
}

dolv_obj_id get_obj_id(const extended_dolv_id& d) {
    check_operational();
    return d.object_id;
}

std::string extended_dolv_id_to_string(const extended_dolv_id& d) {
    check_operational();
    std::string image = "(P => ";
    image.append(types_predefinis::int_to_string(d.page_id)).append(", N => ");
    image.append(types_predefinis::int_to_string(d.object_id)).append(")");
    return image;
}

extended_dolv_id string_to_extended_dolv_id(std::string_view /*text*/) {
    throw types_predefinis::NOT_IMPLEMENTED();
}

dolv_page_id integer_to_dolv_page_id(std::int32_t value) {
    check_operational();
    return in_id_range(value);
}

dolv_obj_id integer_to_dolv_obj_id(std::int32_t value) {
    check_operational();
    return in_id_range(value);
}

std::int32_t dolv_page_id_to_integer(dolv_page_id id) {
    check_operational();
    return id;
}

std::int32_t dolv_obj_id_to_integer(dolv_obj_id id) {
    check_operational();
    return id;
}

dolv_page_id string_to_dolv_page_id(std::string_view text) {
    check_operational();
    return in_id_range(types_predefinis::integer_value(text));
}

dolv_obj_id string_to_dolv_obj_id(std::string_view text) {
    check_operational();
    return in_id_range(types_predefinis::integer_value(text));
}

std::string dolv_page_id_to_string(dolv_page_id id) {
    check_operational();
    return types_predefinis::int_to_string(id);
}

std::string dolv_obj_id_to_string(dolv_obj_id id) {
    check_operational();
    return types_predefinis::int_to_string(id);
}

model_description create_empty_model(bool hierarchical) {
    check_operational();
    model_description model;
    model.hierarchical = hierarchical;
    return model;
}

page_description create_page(const zt_strings::vstring& formalism, dolv_page_id id) {
    check_operational();
    page_description page;
    page.id = in_id_range(id);
    page.formalism = formalism;
    return page;
}

page_description create_page(std::string_view formalism, dolv_page_id id) {
    check_operational();
    return create_page(zt_strings::to_vstring(formalism), id);
}

std::int32_t get_new_dolv_page_id(model_description& model) {
    check_operational();
    return model.next_page_id++;
}

dolv_page_id get_page_id(const page_description& page) {
    check_operational();
    return page.id;
}

type_page get_page_type(const page_description& page) {
    check_operational();
    return page.page_type;
}

std::int32_t get_nb_node(const page_description& page) {
    check_operational();
    return page.nb_node;
}

std::int32_t get_nb_connectors(const page_description& page) {
    check_operational();
    return page.nb_connectors;
}

std::int32_t get_nb_box(const page_description& page) {
    check_operational();
    return page.nb_box;
}

bool is_page_empty(const page_description& page) {
    check_operational();
    return page.nb_node + page.nb_connectors + page.nb_box == 0;
}

page_description get_root_page(const model_description& model) {
    check_operational();
    return model.root_page;
}

bool is_it_hierarchical(const model_description& model) {
    check_operational();
    return model.hierarchical;
}

std::int32_t get_number_of_extra_page(const model_description& model) {
    check_operational();
    return model.nb_extra_pages;
}

zt_strings::vstring get_page_formalism(const page_description& page) {
    check_operational();
    if (page.id != root_page_id)
        refuse_not_implemented(
            "GET_PAGE_FORMALISM : Only possible for the root page (deal with orvel not yet "
            "completed");
    return page.formalism;
}

std::string get_page_formalism_str(const page_description& page) {
    return zt_strings::to_string(get_page_formalism(page));
}

zt_strings::vstring get_root_formalism(const model_description& model) {
    check_operational();
    if (model.root_page == empty_page)
        utilitaires_traces::affiche_trace(
            categorie_de_traces::INTERNAL_WARNING,
            "GET_ROOT_FORMALISM : Warning, Root page seems to be empty");
    return model.root_page.formalism;
}

std::string get_root_formalism_str(const model_description& model) {
    return zt_strings::to_string(get_root_formalism(model));
}

void get_page_link(const model_description& /*model*/, dolv_page_id page, std::span<char> link) {
    check_operational();
    std::fill(link.begin(), link.end(), '\0');
    if (page == root_page_id) {
        utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR,
                                          "GET_PAGE_LINK : There is no link for the root page");
        throw MODEL_MANAGEMENT_ERROR();
    }
    refuse_not_implemented("GET_PAGE_LINK : Sorry, not yet implemented");
}

void dispose_page(page_description& page) {
    trace("--> DISPOSE_PAGE (THE_PAGE)");
    check_operational();
    dispose_table(page.node_table);
    dispose_table(page.connector_table);
    dispose_table(page.box_table);
    page = page_description{};
    trace("<-- DISPOSE_PAGE");
}

void dispose_model(model_description& model) {
    trace("--> DISPOSE_MODEL (MODEL)");
    check_operational();
    dispose_page(model.root_page);
    if (model.extra_pages)
        for (page_description& p : *model.extra_pages) dispose_page(p);
    dispose_page(model.structure_page);
    model = model_description{};
    trace("<-- DISPOSE_MODEL");
}

// ---- looking up objects -----------------------------------------------------------------------

namespace {

using glst_dolv_instructions::dolv_instruction;
using K = glst_dolv_instructions::type_dolv_instruction;
using program_list = glst_dolv_instructions::internal_glst_dolv_instruction;
using chv = glst_chaine_variables::internal_glst_chv;

bool traced() {
    return utilitaires_traces::is_trace_set(categorie_de_traces::U_LOW_LEVEL_MODEL_MANAGEMENT);
}

[[noreturn]] void refuse(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
    throw MODEL_MANAGEMENT_ERROR();
}

void warn(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_WARNING, text);
}

constexpr auto& cat = zt_strings::joined;

std::string id_image(std::int32_t id) {
    return types_predefinis::int_to_string(id);
}
std::string int_image(std::int32_t value) {
    return types_predefinis::trace_image(value);
}

// Identifiers below 0 lie outside the store: refused before any bucket is
// computed from them.
void check_object_id(std::string_view operation, dolv_obj_id id) {
    if (id < 0) refuse(cat({operation, " : Bad object identifier ", id_image(id)}));
}

// The bucket of an identifier of 0 or more, as an element of the table.
std::size_t bucket_of(dolv_obj_id id) {
    return static_cast<std::size_t>(id % max_h_coding);
}

// The index of the object in entries 1 .. count of the bucket, 0 when
// absent: through the bucket's index when it has one, else by the walk.
std::int32_t index_in_bucket(const el_tab_obj& bucket, dolv_obj_id id) {
    if (!bucket.objects) return 0;
    if (bucket.index && !bucket.index->walked) {
        const std::int32_t found = index_find(*bucket.index, *bucket.objects, id);
        return found <= bucket.count ? found : 0;
    }
    return search_object(*bucket.objects, bucket.count, id);
}

// Where an object's description is stored: its array and element.
struct stored_place {
    sub_tab_obj* array = nullptr;
    std::size_t at = 0;

    explicit operator bool() const noexcept { return array != nullptr; }
    [[nodiscard]] object_description description() const noexcept { return array->get(at); }
};

// The stored description of the object in the table, none when absent.
stored_place stored_object(const tab_obj& table, dolv_obj_id id) {
    const el_tab_obj& bucket = table[bucket_of(id)];
    const std::int32_t i = index_in_bucket(bucket, id);
    if (i == 0) return {};
    return {bucket.objects.get(), static_cast<std::size_t>(i - 1)};
}

const dolv_instruction& instruction_at(const program_list::liste& l) {
    return *program_list::ptr_contenu(l);
}

// The N-th object of a class, N checked against the class's counter.
object_description nth_object(const tab_obj& table, std::int32_t count, std::int32_t n,
                              std::string_view operation, std::string_view noun) {
    check_operational();
    if (n > count || n < 1)
        refuse(cat({operation, " : ", noun, " number ", int_image(n), " does not exist"}));
    if (table == no_object_list) refuse(cat({operation, " : No page"}));
    return get_obj_from_pos(table, n);
}

}  // namespace

namespace {

// The integer that names the instruction's object, whatever its value.
std::int32_t named_object(const dolv_instruction& i) {
    switch (i.kind) {
        case K::CREATE_NODE:
        case K::CREATE_ARC:
        case K::CREATE_BOX:
        case K::CREATE_TEXT:
        case K::CREATE_MULTI_TEXT:
            return glst_dolv_instructions::get_nieme_arg_int(i, 2);
        case K::OBJECT_POSITION:
        case K::TEXT_POSITION:
            return glst_dolv_instructions::get_nieme_arg_int(i, 1);
        default:
            refuse(cat({"GET_DOLV_ID : ", glst_dolv_instructions::image(i.kind),
                        " instruction should never appear here"}));
    }
}

// The object a command of a program being filed names: one of 0 or more,
// anything else refused as outside the store.
dolv_obj_id filed_object(const dolv_instruction& i) {
    const std::int32_t id = named_object(i);
    check_object_id("PUT_OBJECT_IN_PAGE", id);
    return id;
}

}  // namespace

dolv_obj_id get_dolv_id(const dolv_instruction& i) {
    check_operational();
    return in_id_range(named_object(i));
}

dolv_obj_id get_dolv_id(const object_description& d) {
    check_operational();
    for (program_list::liste l = d; !program_list::el_courant_est_vide(l);
         l = program_list::suivant(l)) {
        const dolv_obj_id id = get_dolv_id(instruction_at(l));
        if (id != -1) return id;
    }
    return -1;
}

namespace {

// Table sizes: primes, each about twice the one before.  Identifiers go
// by runs of eight (0 to 7, 8 to 15, ...): a run's first slot is its number
// times a large odd constant, modulo the size, and its identifiers take
// the slots after it in order.  So identifiers given in order (as the
// editor gives them) take a few slots side by side before the next run goes
// elsewhere, and looking objects up in order reads the table a slot line at
// a time; and runs spread over the whole table, so that identifiers beyond
// the size do not pile onto the slots of the first ones (with the slot the
// identifier modulo the size, a class of dense identifiers larger than the
// table made runs of taken slots thousands long, which every search that
// finds nothing walked to their end).
constexpr std::uint64_t ids_per_run = 8;
constexpr std::size_t index_sizes[] = {
    17u,        37u,        79u,        163u,       331u,        673u,        1361u,
    2729u,      5471u,      10949u,     21911u,     43853u,      87719u,      175447u,
    350899u,    701819u,    1403641u,   2807303u,   5614657u,    11229331u,   22458671u,
    44917381u,  89834777u,  179669557u, 359339171u, 718678369u,  1437356741u, 2874713497u};

std::size_t first_slot(const sub_tab_index& x, dolv_obj_id id) noexcept {
    const auto run = static_cast<std::uint64_t>(id) / ids_per_run;
    const auto at = static_cast<std::uint64_t>(id) % ids_per_run;
    return static_cast<std::size_t>((run * 2654435761u * ids_per_run + at) % x.slots.size());
}

std::size_t next_slot(const sub_tab_index& x, std::size_t i) noexcept {
    return i + 1 == x.slots.size() ? 0 : i + 1;
}

// A slot: the index above eight bits of the identifier, so that a search
// reads the array's entry only for a slot whose bits are the identifier's
// (one in 256 of the others).
constexpr unsigned tag_bits = 8;
constexpr std::uint32_t tag_mask = (std::uint32_t{1} << tag_bits) - 1;
constexpr std::uint32_t largest_indexed = (std::uint32_t{1} << (32 - tag_bits)) - 1;

std::uint32_t slot_of(dolv_obj_id id, std::uint32_t index) noexcept {
    return index << tag_bits | (static_cast<std::uint32_t>(id) * 0x9E3779B1u) >> (32 - tag_bits);
}

std::uint32_t index_of(std::uint32_t slot) noexcept { return slot >> tag_bits; }

// Whether entry index (from 1) of the array bears the identifier.
bool bears(const sub_tab_obj& array, std::uint32_t index, dolv_obj_id id) noexcept {
    return index <= array.entries.size() && array.entries[index - 1].id == id;
}

// A free slot for the identifier, which the index does not hold.
void place_new(sub_tab_index& x, dolv_obj_id id, std::uint32_t index) noexcept {
    std::size_t i = first_slot(x, id);
    while (x.slots[i] != 0) i = next_slot(x, i);
    x.slots[i] = slot_of(id, index);
    ++x.used;
}

}  // namespace

std::int32_t index_find(const sub_tab_index& x, const sub_tab_obj& array, dolv_obj_id id) noexcept {
    if (x.slots.empty()) return 0;
    const std::uint32_t tag = slot_of(id, 0);
    for (std::size_t i = first_slot(x, id);; i = next_slot(x, i)) {
        const std::uint32_t slot = x.slots[i];
        if (slot == 0) return 0;
        if (((slot ^ tag) & tag_mask) == 0 && bears(array, index_of(slot), id))
            return static_cast<std::int32_t>(index_of(slot));
    }
}

void index_set(sub_tab_index& x, const sub_tab_obj& array, dolv_obj_id id, std::int32_t index) {
    const auto at = static_cast<std::uint32_t>(index);
    // An entry that bears another identifier is not found by this one, as
    // the walk would not find it.
    if (index < 1 || !bears(array, at, id)) return;
    if (at > largest_indexed) {
        // Beyond what a slot holds: the index leaves the arrays to walks.
        x.walked = true;
        return;
    }
    if (4 * (x.used + 1) > 3 * x.slots.size()) {
        // Every identifier the arrays' entries bear placed again (an
        // identifier lies in one array only), in a table twice as large or
        // more, and large enough for them all.
        std::size_t borne = 0;
        for (const std::shared_ptr<sub_tab_obj>& a : x.arrays)
            for (const sub_tab_obj::entry& e : a->entries) borne += e.id != -1 ? 1 : 0;
        std::size_t size = index_sizes[0];
        for (const std::size_t s : index_sizes)
            if ((size = s) > 2 * x.slots.size() && 4 * (borne + 1) <= 3 * s) break;
        std::vector<std::uint32_t>(size, 0).swap(x.slots);
        x.used = 0;
        for (const std::shared_ptr<sub_tab_obj>& a : x.arrays)
            for (std::size_t k = 0; k < a->entries.size(); ++k)
                if (a->entries[k].id != -1)
                    place_new(x, a->entries[k].id, static_cast<std::uint32_t>(k + 1));
    }
    // Already found through a slot (placed again above, or a slot of
    // another array's entry of the same index): nothing to add.
    const std::uint32_t placed = slot_of(id, at);
    for (std::size_t i = first_slot(x, id);; i = next_slot(x, i)) {
        if (x.slots[i] == placed) return;
        if (x.slots[i] == 0) {
            x.slots[i] = placed;
            ++x.used;
            return;
        }
    }
}

void sub_tab_obj::grow_room(std::size_t i) {
    // Room grows by a quarter (at least four entries), so that filing stays
    // linear while the room left over stays small.
    if (i >= entries.capacity())
        entries.reserve(std::max(i + 1, entries.capacity() + std::max<std::size_t>(
                                                               4, entries.capacity() / 4)));
    entries.resize(i + 1);
}

void sub_tab_obj::set(std::size_t i, object_description d) {
    if (i >= entries.size()) {
        if (d.first == nullptr && d.cache == nullptr) return;  // it already reads so
        reserve_entry(i);
    }
    program_list::sans_cache(d);
    set_entry(i, d.first, d.last, d.size);
}

void sub_tab_obj::set_entry(std::size_t i, cell* first, cell* last, std::int32_t size) noexcept {
    entry& e = entries[i];
    e.first = first;
    e.last = last;
    e.size = size;
}

std::int32_t search_object(const sub_tab_obj& array, std::int32_t count, dolv_obj_id id) {
    check_operational();
    check_object_id("SEARCH_OBJECT", id);
    const std::int32_t last =
        std::min<std::int32_t>(count, static_cast<std::int32_t>(array.size()));
    for (std::int32_t i = 1; i <= last; ++i) {
        const dolv_obj_id found = get_dolv_id(array.get(static_cast<std::size_t>(i - 1)));
        if (found == id) return i;
        if (found == -1) return 0;
    }
    return 0;
}

object_place find_in_sub_tab(el_tab_obj& bucket, dolv_obj_id id, bool create) {
    check_operational();
    check_object_id("FIND_IN_SUB_TAB", id);
    object_place place{index_in_bucket(bucket, id), false};
    if (place.index == 0 && create) {
        if (!bucket.objects) {
            bucket.objects = std::make_shared<sub_tab_obj>(increment_objects);
            bucket.index = std::make_shared<sub_tab_index>();
        }
        sub_tab_obj& array = *bucket.objects;
        // Grown in place: every copy of the bucket shares this very array.
        if (static_cast<std::size_t>(bucket.count) >= array.size())
            array.resize(static_cast<std::size_t>(bucket.count) + increment_objects);
        array.reserve_entry(static_cast<std::size_t>(bucket.count));
        if (bucket.index) {
            // The index knows the arrays it indexes, to place their
            // identifiers again when it grows.
            std::vector<std::shared_ptr<sub_tab_obj>>& known = bucket.index->arrays;
            if (std::find(known.rbegin(), known.rend(), bucket.objects) == known.rend())
                known.push_back(bucket.objects);
            // An entry bears the identifier it was first made for, as a
            // walk reads it by its first instruction.
            sub_tab_obj::entry& made = array.entries[static_cast<std::size_t>(bucket.count)];
            if (made.id == -1) made.id = id;
        }
        place = {++bucket.count, true};
        if (bucket.index) index_set(*bucket.index, array, id, place.index);
        if (traced())
            trace(cat({"Remplissage de la table :", int_image(bucket.count), "/",
                       int_image(static_cast<std::int32_t>(array.size()))}));
    }
    if (traced()) trace(cat({"Indice rendu :", int_image(place.index)}));
    return place;
}

object_place find_the_right_place(tab_obj& table, dolv_obj_id id, el_tab_obj& chosen, bool create) {
    check_operational();
    check_object_id("FIND_THE_RIGHT_PLACE", id);
    el_tab_obj& bucket = table[bucket_of(id)];
    // The buckets of a table share one index (an id lies in one bucket
    // only): a bucket about to get its array takes a sibling's.
    if (create && !bucket.objects)
        for (const el_tab_obj& sibling : table)
            if (sibling.index) {
                bucket.objects = std::make_shared<sub_tab_obj>(increment_objects);
                bucket.index = sibling.index;
                break;
            }
    const object_place place = find_in_sub_tab(bucket, id, create);
    chosen = bucket;
    return place;
}

object_description get_obj_from_pos(const tab_obj& table, std::int32_t position) {
    if (position < 1)
        refuse(cat({"GET_OBJ_FROM_POS : Position ", int_image(position), " does not exist"}));
    object_description found = no_dolv_instruction;
    std::int32_t p = position;
    for (const el_tab_obj& bucket : table) {
        if (bucket.count < p) {
            p -= bucket.count;
            continue;
        }
        if (bucket.objects && static_cast<std::size_t>(p) <= bucket.objects->size())
            found = bucket.objects->get(static_cast<std::size_t>(p - 1));
        break;
    }
    if (found == no_dolv_instruction)
        warn("GET_OBJ_FROM_POS : Warning, no DOLV instruction returned");
    return found;
}

object_description loc_get_node_n_dsc(const page_description& page, std::int32_t n) {
    return nth_object(page.node_table, page.nb_node, n, "LOC_GET_NODE_N_DSC", "Node");
}

object_description loc_get_connector_n_dsc(const page_description& page, std::int32_t n) {
    return nth_object(page.connector_table, page.nb_connectors, n, "LOC_GET_CONNECTOR_N_DSC",
                      "Connector");
}

object_description loc_get_box_n_dsc(const page_description& page, std::int32_t n) {
    return nth_object(page.box_table, page.nb_box, n, "LOC_GET_BOX_N_DSC", "Box");
}

object_description get_node_n_dsc(const page_description& page, std::int32_t n, bool /*flag*/) {
    return glst_dolv_instructions::duplicate_dolv_program(loc_get_node_n_dsc(page, n));
}

object_description get_connector_n_dsc(const page_description& page, std::int32_t n,
                                       bool /*flag*/) {
    return glst_dolv_instructions::duplicate_dolv_program(loc_get_connector_n_dsc(page, n));
}

object_description get_box_n_dsc(const page_description& page, std::int32_t n, bool /*flag*/) {
    return glst_dolv_instructions::duplicate_dolv_program(loc_get_box_n_dsc(page, n));
}

object_description get_obj_desc(const page_description& page, dolv_obj_id id) {
    check_operational();
    check_object_id("GET_OBJ_DESC", id);
    for (const tab_obj* table : {&page.node_table, &page.box_table, &page.connector_table})
        if (const stored_place d = stored_object(*table, id))
            return glst_dolv_instructions::duplicate_dolv_program(d.description());
    refuse(cat({"GET_OBJ_DESC : Object ", id_image(id), " not found in page ", id_image(page.id)}));
}

object_description get_obj_desc(model_description& model, const extended_dolv_id& designation) {
    check_operational();
    if (designation.page_id == root_page_id)
        return get_obj_desc(model.root_page, designation.object_id);
    const page_description page = get_page_desc(model, designation.page_id);
    return get_obj_desc(page, designation.object_id);
}

orvel_classification get_entity_information(const object_description& d,
                                            zt_strings::vstring& type_name, dolv_obj_id& id,
                                            std::int32_t& vertical, std::int32_t& horizontal) {
    check_operational();
    orvel_classification kind = orvel_classification::NODE_ENTITY;
    std::int32_t v = 100;
    std::int32_t h = 100;
    std::int32_t progress = 0;
    bool created = false;
    for (program_list::liste l = program_list::premier_sans_nouveau_cache(d);
         !program_list::el_courant_est_vide(l) && progress != 5; l = program_list::suivant(l)) {
        const dolv_instruction& i = instruction_at(l);
        switch (i.kind) {
            case K::CREATE_NODE:
            case K::CREATE_ARC:
            case K::CREATE_BOX:
                kind = i.kind == K::CREATE_NODE  ? orvel_classification::NODE_ENTITY
                       : i.kind == K::CREATE_ARC ? orvel_classification::CONNECTOR_ENTITY
                                                 : orvel_classification::BOX_ENTITY;
                type_name = glst_dolv_instructions::get_nieme_arg_vstring(i, 1);
                id = in_id_range(glst_dolv_instructions::get_nieme_arg_int(i, 2));
                progress += 3;
                created = true;
                break;
            case K::OBJECT_POSITION:
                v = glst_dolv_instructions::get_nieme_arg_int(i, 2);
                h = glst_dolv_instructions::get_nieme_arg_int(i, 3);
                progress += 2;
                break;
            default:
                break;
        }
    }
    // Without a creation nothing names the object, whatever positions were
    // met.
    if (!created) {
        utilitaires_traces::affiche_trace(
            categorie_de_traces::INTERNAL_ERROR,
            "GET_ENTITY_INFORMATION : The description is not complete");
        for (program_list::liste l = program_list::premier_sans_nouveau_cache(d);
             !program_list::el_courant_est_vide(l); l = program_list::suivant(l))
            utilitaires_traces::affiche_trace(
                categorie_de_traces::INTERNAL_ERROR,
                std::string(22, ' ') +
                    glst_dolv_instructions::dolv_instruction_image(instruction_at(l)));
        throw MODEL_MANAGEMENT_ERROR();
    }
    vertical = v;
    horizontal = h;
    return kind;
}

orvel_classification get_entity_information(const object_description& d,
                                            zt_strings::vstring& type_name, dolv_obj_id& id) {
    std::int32_t vertical = 0;
    std::int32_t horizontal = 0;
    return get_entity_information(d, type_name, id, vertical, horizontal);
}

arc_ends get_arc_ends(const object_description& d) {
    check_operational();
    arc_ends ends;
    bool arc = false;
    for (program_list::liste l = program_list::premier_sans_nouveau_cache(d);
         !program_list::el_courant_est_vide(l); l = program_list::suivant(l)) {
        const dolv_instruction& i = instruction_at(l);
        if (i.kind == K::CREATE_ARC) {
            ends.start = in_id_range(glst_dolv_instructions::get_nieme_arg_int(i, 3));
            ends.arrival = in_id_range(glst_dolv_instructions::get_nieme_arg_int(i, 4));
            arc = true;
        } else if (i.kind == K::CREATE_NODE) {
            refuse("GET_ARC_ENDS : It is a node while the description must denote an arc");
        } else if (i.kind == K::CREATE_BOX) {
            refuse("GET_ARC_ENDS : It is a box while the description must denote an arc");
        }
    }
    // The walk stops at the end of the description, arc or not.
    if (!arc) refuse("GET_ARC_ENDS : It is not an arc");
    return ends;
}

chv::liste get_attribute_value(const object_description& d, const zt_strings::vstring& name) {
    chv::liste values;
    const std::string_view wanted = zt_strings::view(name);
    const auto names_it = [&](const dolv_instruction& i) {
        return glst_dolv_instructions::get_nieme_arg_str(i, 1) == wanted;
    };
    try {
        for (program_list::liste l = program_list::premier_sans_nouveau_cache(d);
             !program_list::el_courant_est_vide(l); l = program_list::suivant(l)) {
            const dolv_instruction& i = instruction_at(l);
            if (i.kind == K::CREATE_TEXT && names_it(i)) {
                values =
                    chv::ajouter_queue(glst_dolv_instructions::get_nieme_arg_vstring(i, 3), values);
                break;
            }
            if (i.kind == K::CREATE_MULTI_TEXT && names_it(i)) {
                for (; !program_list::el_courant_est_vide(l); l = program_list::suivant(l)) {
                    const dolv_instruction& line = instruction_at(l);
                    if (line.kind != K::CREATE_MULTI_TEXT || !names_it(line)) break;
                    values = chv::ajouter_queue(
                        glst_dolv_instructions::get_nieme_arg_vstring(line, 5), values);
                }
                break;
            }
        }
    } catch (...) {
        chv::erase_lst(values);
        throw;
    }
    return values;
}

// ---- building pages and models ---------------------------------------------------------------

namespace {

// Frees a program when it goes out of scope.
struct owned_program {
    object_description program{};
    owned_program() = default;
    owned_program(const owned_program&) = delete;
    owned_program& operator=(const owned_program&) = delete;
    ~owned_program() { glst_dolv_instructions::destroy_dolv_program(program); }
};

// Appends the instruction to the description: a copy of it, or, with
// take, the instruction itself, whose arguments then leave the program it
// came from (its cell keeps none, so that freeing that program frees the
// cell alone).  A stored description keeps no position cache: it is a few
// instructions, always walked from its first, and a cache would cost more
// than its cells (a page of many objects would hold one for each).
// The entry has room (find_in_sub_tab made it), so that writing the
// description back takes nothing.
void append_filed(const stored_place& place, dolv_instruction& i, bool take) {
    object_description d = place.description();
    if (!take) {
        glst_dolv_instructions::append_instruction(
            d, glst_dolv_instructions::duplicate_dolv_instruction(i));
    } else {
        d = program_list::ajouter_queue(i, d);
        i.arguments = {};
    }
    program_list::sans_cache(d);
    place.array->set_entry(place.at, d.first, d.last, d.size);
}

// A creation command: its object in the table of its class, made when
// absent (counted), then the command appended to its description.
void file_creation(tab_obj& table, std::int32_t& counter, dolv_instruction& i, bool take) {
    const dolv_obj_id id = filed_object(i);
    el_tab_obj bucket;
    const object_place place = find_the_right_place(table, id, bucket, true);
    if (place.created) ++counter;
    append_filed({bucket.objects.get(), static_cast<std::size_t>(place.index - 1)}, i, take);
}

// The description of the first node, box or connector of that id.
stored_place attached_object(page_description& page, dolv_obj_id id, bool connectors) {
    if (const stored_place d = stored_object(page.node_table, id)) return d;
    if (const stored_place d = stored_object(page.box_table, id)) return d;
    return connectors ? stored_object(page.connector_table, id) : stored_place{};
}

// The page number that a node of the structure page stands for: the value
// of its first "pagenb" text; nullopt without one, or when the text denotes
// no page id.
std::optional<dolv_page_id> structure_node_page(const object_description& node) {
    for (program_list::liste l = program_list::premier_sans_nouveau_cache(node);
         !program_list::el_courant_est_vide(l); l = program_list::suivant(l)) {
        const dolv_instruction& i = instruction_at(l);
        if (i.kind != K::CREATE_TEXT || glst_dolv_instructions::get_nieme_arg_str(i, 1) !=
                                            donnees_environnement::id_txt_for_pag_id)
            continue;
        try {
            const std::int32_t value =
                types_predefinis::integer_value(glst_dolv_instructions::get_nieme_arg_str(i, 3));
            if (value < 0) return std::nullopt;
            return value;
        } catch (const predefined::CONSTRAINT_ERROR&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The ids of the pages the slots of a model read from disk stand for: the
// pages the structure page's nodes name, the root page (and the structure
// page) aside, each once, by increasing id.  nullopt when a node names no
// page.
std::optional<std::vector<dolv_page_id>> extra_page_ids(const page_description& structure) {
    std::vector<dolv_page_id> ids;
    ids.reserve(static_cast<std::size_t>(std::max(structure.nb_node, 0)));
    for (std::int32_t n = 1; n <= structure.nb_node; ++n) {
        const std::optional<dolv_page_id> page =
            structure_node_page(get_obj_from_pos(structure.node_table, n));
        if (!page) return std::nullopt;
        if (*page > root_page_id) ids.push_back(*page);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

bool has_table(const model_description& model) {
    return model.extra_pages != nullptr;
}

page_description& slot_page(model_description& model, std::int32_t slot) {
    return (*model.extra_pages)[static_cast<std::size_t>(slot - 1)];
}

// Loads every slot never loaded, in slot order.
void load_default_pages(model_description& model) {
    if (!model.hierarchical || !has_table(model)) return;
    for (std::int32_t i = 1; i <= model.nb_extra_pages; ++i)
        if (slot_page(model, i) == empty_page)
            (void)manage_default_page(model, get_id_extra_page_n(model, i), i);
}

// Whether any table of the page holds an object of that id.
bool page_has_object(const page_description& page, dolv_obj_id id) {
    return stored_object(page.node_table, id) || stored_object(page.box_table, id) ||
           stored_object(page.connector_table, id);
}

}  // namespace

namespace {

// Files one instruction, as put_object_in_page files each of its program's
// (with take, the instruction moves into the page: append_filed).
void file_instruction(page_description& page, dolv_instruction& i, bool take) {
    if (traced())
        trace("=====> Travail sur l'instruction " + glst_dolv_instructions::dolv_instruction_image(i));
    switch (i.kind) {
        case K::BEGIN_MODEL:
        case K::END_MODEL:
            warn(cat({"PUT_OBJECT_IN_PAGE : Warning, ", glst_dolv_instructions::image(i.kind),
                      " is ignored"}));
            break;
        case K::CREATE_NODE:
            file_creation(page.node_table, page.nb_node, i, take);
            break;
        case K::CREATE_ARC:
            file_creation(page.connector_table, page.nb_connectors, i, take);
            break;
        case K::CREATE_BOX:
            file_creation(page.box_table, page.nb_box, i, take);
            break;
        case K::CREATE_TEXT:
        case K::CREATE_MULTI_TEXT: {
            const dolv_obj_id id = filed_object(i);
            const stored_place d = attached_object(page, id, true);
            if (!d)
                refuse(i.kind == K::CREATE_TEXT
                           ? "PUT_OBJECT_IN_PAGE : The corresponding object does not exist "
                             "(single line text)"
                           : "PUT_OBJECT_IN_PAGE : The corresponding object does not exist "
                             "(multi-line text)");
            append_filed(d, i, take);
            break;
        }
        case K::OBJECT_POSITION:
        case K::TEXT_POSITION: {
            // Appended after what the object holds, so that a position
            // comes after its object's creation in a page file and on the
            // way to the editor, and is filed again when read back.
            const dolv_obj_id id = filed_object(i);
            if (const stored_place d = attached_object(page, id, false)) append_filed(d, i, take);
            break;
        }
        default:
            refuse(cat({"PUT_OBJECT_IN_PAGE : ", glst_dolv_instructions::image(i.kind),
                        " instruction should never appear here"}));
    }
}

// Files the instructions of the programs, one program after the other, as
// put_object_in_page files the one program they would make together (the
// same traces).  With take, the programs are the caller's to consume: each
// instruction filed moves into the page (append_filed) instead of being
// copied, and its cell is freed at once (with its arguments, when the page
// did not take them), so that the programs shrink while the page grows; a
// refusal leaves each program with the instructions not yet filed.
void file_programs(page_description& page, std::initializer_list<object_description*> programs, bool take) {
    trace("--> PUT_OBJECT_IN_PAGE (PAGE_DESC, OBJ_DESCRIPTION)");
    if (traced())
        for (const object_description* program : programs)
            for (program_list::liste l = program_list::premier_sans_nouveau_cache(*program);
                 !program_list::el_courant_est_vide(l); l = program_list::suivant(l))
                trace("        " + glst_dolv_instructions::dolv_instruction_image(instruction_at(l)));
    check_operational();
    for (object_description* program : programs) {
        if (!take) {
            for (program_list::liste l = program_list::premier_sans_nouveau_cache(*program);
                 !program_list::el_courant_est_vide(l); l = program_list::suivant(l))
                file_instruction(page, *program_list::ptr_contenu(l), false);
            continue;
        }
        while (!program_list::est_vide(*program)) {
            dolv_instruction& i = *program_list::ptr_contenu(program_list::premier_element(*program));
            file_instruction(page, i, true);
            glst_dolv_instructions::destroy_dolv_instruction(i);
            *program = program_list::supprimer_tete(*program);
        }
    }
    trace("<-- PUT_OBJECT_IN_PAGE");
}

}  // namespace

void put_object_in_page(page_description& page, const object_description& program) {
    object_description filed = program;
    file_programs(page, {&filed}, false);
}

void put_page_in_model(model_description& model, const page_description& page, bool is_root) {
    trace("--> PUT_PAGE_IN_MODEL (MODEL, PAGE, IS_ROOT)");
    check_operational();
    if (page.id < 0) refuse("PUT_PAGE_IN_MODEL : Bad value for parameter PAGE_IDENTIFIER");
    std::int32_t slot = 0;
    if (is_root) {
        if (!is_page_empty(model.root_page))
            refuse("PUT_PAGE_IN_MODEL : The root page already exist!!!");
    } else {
        if (!model.hierarchical)
            refuse("PUT_PAGE_IN_MODEL : only root pages are accepted for \"flat\" models");
        // The root page and the structure page are pages of every model:
        // an extra page of their id would be saved over their files.
        if (page.id == root_page_id || page.id == mod_structure_id)
            refuse(cat({"PUT_PAGE_IN_MODEL : The page #", id_image(page.id),
                        " already exist in the model"}));
        // A slot never loaded hides the id of its page: known once loaded.
        load_default_pages(model);
        if (has_table(model))
            for (std::int32_t i = 1; i <= model.nb_extra_pages; ++i)
                if (slot_page(model, i).id == page.id)
                    refuse(cat({"PUT_PAGE_IN_MODEL : The page #", id_image(page.id),
                                " already exist in the model"}));
        // The free slots are those after the last page in use: a page without
        // objects keeps its slot.
        slot = model.nb_extra_pages + 1;
    }
    const std::string number = id_image(page.id);
    owned_program node;
    glst_dolv_instructions::append_instruction(
        node.program,
        dolv_constructor::make_creer_noeud(donnees_environnement::id_node_repr_page, page.id));
    glst_dolv_instructions::append_instruction(
        node.program, dolv_constructor::make_creer_texte(donnees_environnement::id_txt_for_pag_id,
                                                         page.id, number));
    if (is_root) {
        model.root_page = page;
    } else {
        if (!has_table(model)) model.extra_pages = std::make_shared<tab_page>(increment_pages);
        if (static_cast<std::size_t>(slot) > model.extra_pages->size())
            model.extra_pages->resize(model.extra_pages->size() + increment_pages);
        slot_page(model, slot) = page;
        ++model.nb_extra_pages;
    }
    put_object_in_page(model.structure_page, node.program);
    ++model.next_structure_id;
    trace("<-- PUT_PAGE_IN_MODEL");
}

std::int32_t get_new_place_for_page(const tab_page& table) {
    trace("--> GET_NEW_PLACE_FOR_PAGE (T_OBJ)");
    check_operational();
    std::int32_t found = 0;
    for (std::size_t i = 0; i < table.size() && found == 0; ++i)
        if (is_page_empty(table[i])) found = static_cast<std::int32_t>(i + 1);
    trace("<-- GET_NEW_PLACE_FOR_PAGE");
    return found;
}

void link_two_pages(dolv_obj_id box, model_description& model, dolv_page_id father,
                    dolv_page_id daughter) {
    trace("--> LINK_TWO_PAGES (BOX, MODEL, FATHER, DAUGHTER)");
    check_operational();
    const page_description& structure = model.structure_page;
    dolv_page_id father_found = -1;
    dolv_page_id daughter_found = -1;
    dolv_obj_id father_node = -1;
    dolv_obj_id daughter_node = -1;
    for (std::int32_t n = 1; n <= structure.nb_node && (father_found == -1 || daughter_found == -1);
         ++n) {
        const object_description node = get_obj_from_pos(structure.node_table, n);
        const std::optional<dolv_page_id> page = structure_node_page(node);
        if (!page) continue;
        if (*page == father) {
            father_found = *page;
            father_node = get_dolv_id(node);
        } else if (*page == daughter) {
            daughter_found = *page;
            daughter_node = get_dolv_id(node);
        }
    }
    trace(cat({"Page pere :", int_image(father_found)}));
    trace(cat({"Page fille :", int_image(daughter_found)}));
    if (father_found == -1)
        refuse(cat({"LINK_TWO_PAGES : cannot find father page #", id_image(father),
                    " in structure graph"}));
    if (daughter_found == -1)
        refuse(cat({"LINK_TWO_PAGES : cannot find daughter page #", id_image(daughter),
                    " in structure graph"}));
    // The nodes of pages carry their page's id: the connector takes an id
    // that no object of the structure page has, so that its text is filed
    // with it, here and when the structure is read back.
    dolv_obj_id link = std::max(model.next_structure_id, 0);
    while (page_has_object(structure, link)) ++link;
    owned_program connector;
    glst_dolv_instructions::append_instruction(
        connector.program,
        dolv_constructor::make_creer_connecteur(donnees_environnement::id_rac_link_page, link,
                                                father_node, daughter_node));
    glst_dolv_instructions::append_instruction(
        connector.program, dolv_constructor::make_creer_texte(
                               donnees_environnement::id_txt_for_box_id, link, id_image(box)));
    put_object_in_page(model.structure_page, connector.program);
    model.next_structure_id = link + 1;
    trace("<-- LINK_TWO_PAGES");
}

void destroy_page_in_model(model_description& model, dolv_page_id page) {
    trace("--> DESTROY_PAGE_IN_MODEL (MODEL, PAGE_IDENTIFIER)");
    check_operational();
    (void)in_id_range(page);
    if (page == -1) refuse("Bad value for parameter PAGE_IDENTIFIER");
    if (page == root_page_id) {
        dispose_page(model.root_page);
        trace("<-- DESTROY_PAGE_IN_MODEL");
        return;
    }
    if (!model.hierarchical)
        refuse("DESTROY_PAGE_IN_MODEL : only root pages are accepted for \"flat\" models");
    if (!has_table(model)) refuse("DESTROY_PAGE_IN_MODEL : Table page is empty");
    // A slot never loaded hides the id of its page: known once loaded.
    load_default_pages(model);
    std::int32_t found = 0;
    for (std::int32_t i = 1; i <= model.nb_extra_pages && found == 0; ++i)
        if (slot_page(model, i).id == page) found = i;
    if (found == 0)
        refuse(cat({"DESTROY_PAGE_IN_MODEL : The page ", id_image(page), " does not exist"}));
    dispose_page(slot_page(model, found));
    for (std::int32_t i = found; i < model.nb_extra_pages; ++i)
        slot_page(model, i) = slot_page(model, i + 1);
    slot_page(model, model.nb_extra_pages) = empty_page;
    --model.nb_extra_pages;
    trace("<-- DESTROY_PAGE_IN_MODEL");
}

// ---- model files ------------------------------------------------------------------------------

namespace {

// The directory text of a link: "ZT_MNGR/" for the empty link, else the
// path with a final "/".
std::string directory_text(const file_links::file_link& link) {
    std::string d = file_links::get_path(link);
    if (d.empty()) return std::string(services_fichiers::base_zt_info) + "/";
    if (d.back() != '/') d.push_back('/');
    return d;
}

// The directory of a model's files: the one it was read from.
std::string model_directory(const model_description& model) {
    return directory_text(file_links::file_link{model.directory});
}

file_links::file_link file_in(const std::string& directory, std::string_view base) {
    return services_fichiers::recup_nom(services_fichiers::categorie_de_fichiers::LOCALIZED_FILE,
                                        base, directory, {}, {}, {}, 0, false);
}

std::string page_file_base(std::string_view base, dolv_page_id page) {
    return cat({base, ".", id_image(page)});
}

void send_instruction(const dolv_instruction& i) {
    parser_reports::send_to_client(glst_dolv_instructions::dolv_instruction_to_string_str(i));
}

// The wire text of a builder's command, the command freed.
std::string built_text(dolv_instruction i);

// Sends a builder's command, the command freed.
void send_instruction_built(dolv_instruction i) {
    parser_reports::send_to_client(built_text(i));
}

// The wire text of a builder's command, the command freed.
std::string built_text(dolv_instruction i) {
    std::string text;
    try {
        text = glst_dolv_instructions::dolv_instruction_to_string_str(i);
    } catch (...) {
        glst_dolv_instructions::destroy_dolv_instruction(i);
        throw;
    }
    glst_dolv_instructions::destroy_dolv_instruction(i);
    return text;
}

// What a page file holds, found by reading it only as far as it takes to
// know: nothing but blanks and line ends (blank), or only the two lines
// DB() and FB() between them (the file of a page without objects).
struct page_file_shape {
    bool blank = true;
    bool empty_page = false;
};

page_file_shape shape_of(const file_links::file_link& file) {
    constexpr std::string_view pattern = "DB()FB()";
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    bool blank = true;
    bool empty_page = true;  // so far
    std::size_t matched = 0;  // characters of the pattern met
    interface_os::read_file_parts(file, [&](std::string_view part) {
        for (const char c : part) {
            if (!is_space(c))
                blank = false;
            if (!empty_page) continue;
            const bool between = matched == 0 || matched == 4 || matched == pattern.size();
            if (between && is_space(c)) continue;
            if (matched < pattern.size() && c == pattern[matched])
                ++matched;
            else
                empty_page = false;
        }
        return blank || empty_page;
    });
    return {blank, empty_page && matched == pattern.size()};
}

// The program of a page file.  A layout file with nothing in it is an
// empty layout; a page file of a page without objects is an empty page:
// neither goes through the parser, which would take them for a syntax
// error or an empty model from the editor and warn the editor.  Every
// failure (missing, no regular file, refused text) passes on.
object_description read_page_file(const file_links::file_link& file, bool layout) {
    const page_file_shape shape = shape_of(file);
    if ((layout && shape.blank) || shape.empty_page) return no_dolv_instruction;
    return dolv_parser::get_dolv_program(file);
}

// The page of a model file and its layout file: both read, joined (the
// model's instructions first) and filed into a new page.  A model file
// that cannot be read: the refusal's text under INTERNAL_ERROR and
// MODEL_MANAGEMENT_ERROR; a layout file that cannot be read: the warning
// and an empty layout.  A refusal of the filing passes on, the page freed.
page_description read_page(const zt_strings::vstring& formalism, dolv_page_id id,
                           const file_links::file_link& model_file,
                           const file_links::file_link& layout_file, std::string_view refusal,
                           std::string_view warning) {
    owned_program model;
    try {
        model.program = read_page_file(model_file, false);
    } catch (const zt_error::error&) {
        refuse(refusal);
    }
    owned_program layout;
    try {
        layout.program = read_page_file(layout_file, true);
    } catch (const zt_error::error&) {
        warn(warning);
    }
    // Filed one after the other, the model's instructions first, as one
    // program; each instruction filed moves into the page rather than being
    // copied, and the programs are left with their cells alone.
    page_description page = create_page(formalism, id);
    try {
        file_programs(page, {&model.program, &layout.program}, true);
    } catch (...) {
        dispose_page(page);
        throw;
    }
    return page;
}

}  // namespace

void write_page(const page_description& page, const file_links::file_link& file, bool to_editor) {
    trace("--> WRITE_PAGE (PAGE, FILE, TO_ORVEL)");
    check_operational();
    // Replaced whole: a reader or a crash finds the old page or the new one,
    // and a link in the file's place is not followed.  The text goes out a
    // buffer at a time, one command's line made at once.
    interface_os::file_rewrite out;
    const auto put_line = [&](std::string text) {
        text.push_back('\n');
        interface_os::rewrite_append(out, text);
    };
    if (!to_editor) out = interface_os::begin_rewrite(file, 0644);
    try {
        if (!to_editor) put_line(built_text(dolv_constructor::make_begin_model()));
        const auto write_class = [&](std::int32_t count,
                                     object_description (*nth)(const page_description&, std::int32_t)) {
            for (std::int32_t n = 1; n <= count; ++n) {
                const object_description d = nth(page, n);
                if (!to_editor) {
                    glst_dolv_instructions::write_dolv_program(d, out);
                    continue;
                }
                for (program_list::liste l = program_list::premier_sans_nouveau_cache(d);
                     !program_list::el_courant_est_vide(l); l = program_list::suivant(l))
                    send_instruction(instruction_at(l));
            }
        };
        write_class(page.nb_node, loc_get_node_n_dsc);
        write_class(page.nb_box, loc_get_box_n_dsc);
        write_class(page.nb_connectors, loc_get_connector_n_dsc);
        if (!to_editor) {
            put_line(built_text(dolv_constructor::make_end_model()));
            interface_os::commit_rewrite(out);
        }
    } catch (...) {
        interface_os::abandon_rewrite(out);
        throw;
    }
    trace("<-- WRITE_PAGE");
}

void save_model(model_description& model, const file_links::file_link& directory) {
    trace("--> SAVE_MODEL (MODEL, DIRECTORY)");
    check_operational();
    if (file_links::fl_length(directory) != 0 && !interface_os::existe(directory))
        refuse(cat({"SAVE_MODEL : You cannot save your model in ", file_links::path_view(directory),
                    " while this location does not exist"}));
    const std::string d = directory_text(directory);
    if (model.hierarchical) {
        // Slots never loaded hold no page: their files are the model's own
        // files, left as they are; a copy elsewhere needs them loaded.
        const bool elsewhere = d != model_directory(model);
        if (elsewhere) load_default_pages(model);
        write_page(model.structure_page, file_in(d, page_file_base(".model", mod_structure_id)),
                   false);
        write_page(model.root_page, file_in(d, page_file_base(".model", root_page_id)), false);
        for (std::int32_t i = 1; has_table(model) && i <= model.nb_extra_pages; ++i) {
            const page_description& page = slot_page(model, i);
            if (page == empty_page) continue;
            write_page(page, file_in(d, page_file_base(".model", page.id)), false);
        }
    } else {
        write_page(model.root_page, file_in(d, ".model"), false);
    }
    trace("<-- SAVE_MODEL");
}

void acquire_model_from_disk(model_description& model, const file_links::file_link& directory) {
    const zt_strings::vstring formalism = session_formalism_id();
    trace("--> ACQUIRE_MODEL_FROM_DISK (MODEL, DIRECTORY)");
    check_operational();
    const std::string d = directory_text(directory);
    model_description read;
    read.directory = zt_strings::to_vstring(d);
    const file_links::file_link structure_file =
        file_in(d, page_file_base(".model", mod_structure_id));
    if (interface_os::existe(structure_file)) {
        std::optional<std::vector<dolv_page_id>> pages;
        try {
            owned_program structure;
            structure.program = read_page_file(structure_file, false);
            read.structure_page = create_page(formalism, mod_structure_id);
            put_object_in_page(read.structure_page, structure.program);
            if (read.structure_page.nb_node > 0) pages = extra_page_ids(read.structure_page);
        } catch (const zt_error::error&) {
            pages.reset();
        }
        if (!pages) {
            dispose_page(read.structure_page);
            refuse("ACQUIRE_MODEL_FROM_DISK : problem while reading structure");
        }
        const auto e = static_cast<std::int32_t>(pages->size());
        if (e > 0) read.extra_pages = std::make_shared<tab_page>(static_cast<std::size_t>(e));
        try {
            read.root_page = read_page(
                formalism, root_page_id, file_in(d, page_file_base(".model", root_page_id)),
                file_in(d, page_file_base(".aestetic", root_page_id)),
                "ACQUIRE_MODEL_FROM_DISK : problem while reading root page (hierarchical)",
                "ACQUIRE_MODEL_FROM_DISK : Warning problem while reading aestetic for root "
                "page (hierarchical)");
        } catch (...) {
            dispose_page(read.structure_page);
            throw;
        }
        read.hierarchical = true;
        read.nb_extra_pages = e;
    } else {
        const file_links::file_link model_file = file_in(d, ".model");
        if (!interface_os::existe(model_file))
            refuse("ACQUIRE_MODEL_FROM_DISK : missing model description files");
        read.root_page =
            read_page(formalism, root_page_id, model_file, file_in(d, ".aestetic"),
                      "ACQUIRE_MODEL_FROM_DISK : problem while reading root page (sample)",
                      "ACQUIRE_MODEL_FROM_DISK : Warning problem while reading aestetic for root "
                      "page (sample)");
    }
    model = read;
    trace("<-- ACQUIRE_MODEL_FROM_DISK");
}

std::int32_t manage_default_page(model_description& model, dolv_page_id page, std::int32_t slot) {
    trace("--> MANAGE_DEFAULT_PAGE (MODEL, PAGE, SLOT)");
    check_operational();
    const std::string number = id_image(page);
    if (slot == 0) {
        const std::optional<std::vector<dolv_page_id>> pages = extra_page_ids(model.structure_page);
        if (pages) {
            const auto found = std::lower_bound(pages->begin(), pages->end(), page);
            if (found != pages->end() && *found == page)
                slot = static_cast<std::int32_t>(found - pages->begin()) + 1;
        }
        if (slot == 0)
            refuse(cat(
                {"MANAGE_DEFAULT_PAGE : page #", number, " has no node in the structure graph"}));
    }
    if (!has_table(model) || slot < 1 || static_cast<std::size_t>(slot) > model.extra_pages->size())
        refuse(cat(
            {"MANAGE_DEFAULT_PAGE : there is no slot", int_image(slot), " for page #", number}));
    const std::string d = model_directory(model);
    page_description loaded = read_page(
        zt_strings::empty_vstring, page, file_in(d, page_file_base(".model", page)),
        file_in(d, page_file_base(".aestetic", page)),
        "MANAGE_DEFAULT_PAGE : problem while reading page #" + number,
        "MANAGE_DEFAULT_PAGE : Warning problem while reading aestetic for page #" + number);
    page_description& place = slot_page(model, slot);
    if (!(place == empty_page)) dispose_page(place);
    place = loaded;
    trace("<-- MANAGE_DEFAULT_PAGE");
    return slot;
}

// ---- pages of a hierarchical model and transfer to the editor
// ------------------------------------

namespace {

// The page that a box's description opens: integer argument 3 of its
// first CREATE_BOX naming the box, read as V > 0 opens V, V < -1 opens -V,
// 0 and -1 open none (-1); nullopt when the description has no such
// command.
std::optional<dolv_page_id> opened_page(const object_description& box, dolv_obj_id id) {
    for (program_list::liste l = program_list::premier_sans_nouveau_cache(box);
         !program_list::el_courant_est_vide(l); l = program_list::suivant(l)) {
        const dolv_instruction& i = instruction_at(l);
        if (i.kind != K::CREATE_BOX || glst_dolv_instructions::get_nieme_arg_int(i, 2) != id)
            continue;
        const std::int32_t v = glst_dolv_instructions::get_nieme_arg_int(i, 3);
        if (v == 0 || v == -1) return -1;
        // The smallest integer has no opposite: it names no page.
        if (v == std::numeric_limits<std::int32_t>::min()) return -1;
        return v > 0 ? v : -v;
    }
    return std::nullopt;
}

// The box's id: integer argument 2 of the first instruction of its
// description (its creation command).
dolv_obj_id box_id(const object_description& box) {
    return glst_dolv_instructions::get_nieme_arg_int(
        *program_list::ptr_contenu(program_list::premier_sans_nouveau_cache(box)), 2);
}

// The slot of the page, loading the slots never loaded up to it; 0 when no
// slot holds it.
std::int32_t find_slot(model_description& model, dolv_page_id page) {
    for (std::int32_t i = 1; i <= model.nb_extra_pages; ++i) {
        if (slot_page(model, i) == empty_page)
            (void)manage_default_page(model, get_id_extra_page_n(model, i), i);
        if (slot_page(model, i).id == page) return i;
    }
    return 0;
}

// One page of the page tree and the page its boxes open, in box order.
struct page_in_tree {
    page_description page;
    std::vector<std::pair<dolv_obj_id, dolv_page_id>> boxes;  // every box, and what it opens
};

// The boxes of page q and what they open.  A box with a negative id, or
// one that opens a page on the way from the root page to q (path), is
// refused.
page_in_tree boxes_of(model_description& model, const page_description& q,
                      const std::vector<dolv_page_id>& path) {
    page_in_tree node{q, {}};
    for (std::int32_t n = 1; n <= q.nb_box; ++n) {
        const dolv_obj_id b = box_id(loc_get_box_n_dsc(q, n));
        if (b < 0)
            refuse(cat({"SEND_MODEL_TO_ORVEL : Box #", id_image(b), " of page #", id_image(q.id),
                        " has a negative identifier"}));
        const dolv_page_id s = get_id_page_from_box(model, b, q.id);
        if (s != -1 && std::find(path.begin(), path.end(), s) != path.end())
            refuse(cat({"SEND_MODEL_TO_ORVEL : Box #", id_image(b), " of page #", id_image(q.id),
                        " opens page #", id_image(s), ", which is already being sent"}));
        node.boxes.emplace_back(b, s);
    }
    return node;
}

// Checks the tree of page q: every page it opens, in turn, is loaded and
// checked, so that nothing is sent of a tree that would be refused.
void check_page_tree(model_description& model, const page_description& q,
                     std::vector<dolv_page_id>& path) {
    const page_in_tree node = boxes_of(model, q, path);
    for (const auto& [b, s] : node.boxes) {
        if (s == -1) continue;
        path.push_back(s);
        check_page_tree(model, get_page_desc(model, s), path);
        path.pop_back();
    }
}

void send_page_tree(model_description& model, const page_description& q) {
    write_page(q, file_links::empty_file_link, true);
    for (std::int32_t n = 1; n <= q.nb_box; ++n) {
        const dolv_obj_id b = box_id(loc_get_box_n_dsc(q, n));
        const dolv_page_id s = get_id_page_from_box(model, b, q.id);
        trace(cat({"Page associee a la boite", int_image(b), ":", int_image(s)}));
        if (s == -1) continue;
        send_instruction_built(dolv_constructor::make_get_into_page(b));
        send_page_tree(model, get_page_desc(model, s));
        send_instruction_built(dolv_constructor::make_get_into_page(0));
    }
}

}  // namespace

dolv_page_id get_id_extra_page_n(const model_description& model, std::int32_t n) {
    check_operational();
    if (!model.hierarchical)
        refuse("GET_PAGE_ID : only root pages are accepted for \"flat\" models");
    if (!has_table(model)) refuse("GET_PAGE_ID : Panic, No extra page in model");
    if (n > model.nb_extra_pages || n < 1)
        refuse(cat({"GET_PAGE_ID : You cannot access page #", int_image(n), " while there are only",
                    int_image(model.nb_extra_pages)}));
    const std::optional<std::vector<dolv_page_id>> pages = extra_page_ids(model.structure_page);
    if (!pages || static_cast<std::size_t>(n) > pages->size())
        refuse("GET_PAGE_ID : Panic, information about the page is incorrect");
    return (*pages)[static_cast<std::size_t>(n - 1)];
}

page_description get_page_desc(model_description& model, dolv_page_id page) {
    trace("--> GET_PAGE_DESC (MODEL, PAGE)");
    check_operational();
    if (page == root_page_id) {
        trace("<-- GET_PAGE_DESC");
        return model.root_page;
    }
    if (!model.hierarchical)
        refuse("GET_PAGE_DESC : You cannot use this primitive whith a \"flat\" formalism");
    if (!has_table(model)) refuse("GET_PAGE_DESC : No extra page in the model");
    const std::int32_t slot = find_slot(model, page);
    if (slot == 0)
        refuse(cat({"GET_PAGE_DESC : Cannot find the description of page #", id_image(page)}));
    if (slot_page(model, slot).page_type == type_page::LINK)
        refuse("GET_PAGE_DESC : Cannot access that way to a link page");
    trace("<-- GET_PAGE_DESC");
    return slot_page(model, slot);
}

type_page get_page_type(model_description& model, dolv_page_id page) {
    check_operational();
    if (page == root_page_id) return type_page::DIRECT;
    if (!model.hierarchical)
        refuse("GET_PAGE_TYPE : only root pages are accepted for \"flat\" models");
    if (!has_table(model)) refuse("GET_PAGE_TYPE : No extra page in model");
    const std::int32_t slot = find_slot(model, page);
    if (slot == 0)
        refuse(cat({"GET_PAGE_TYPE : Cannot find the description of page #", id_image(page)}));
    return slot_page(model, slot).page_type;
}

dolv_page_id get_id_page_from_box(model_description& model, dolv_obj_id box, dolv_page_id page) {
    trace("--> GET_ID_PAGE_FROM_BOX (MODEL, BOX, PAGE)");
    check_operational();
    page_description p;
    if (page == root_page_id) {
        p = model.root_page;
    } else {
        if (!model.hierarchical)
            refuse(
                "GET_ID_PAGE_FROM_BOX : You cannot get information from an extra page when the "
                "model is flat");
        if (get_page_type(model, page) == type_page::LINK)
            refuse("GET_ID_PAGE_FROM_BOX : function not supported for link pages");
        p = get_page_desc(model, page);
    }
    // The box's own description holds its creation: looked for through the
    // box table, then walked as the boxes are walked by position.
    std::optional<dolv_page_id> opened;
    if (box >= 0)
        if (const stored_place d = stored_object(p.box_table, box))
            opened = opened_page(d.description(), box);
    for (std::int32_t n = 1; !opened && n <= p.nb_box; ++n)
        opened = opened_page(loc_get_box_n_dsc(p, n), box);
    if (!opened)
        refuse(cat({"GET_ID_PAGE_FROM_BOX : Box #", id_image(box), "does not exist in page #",
                    id_image(page)}));
    trace("<-- GET_ID_PAGE_FROM_BOX");
    return *opened;
}

dolv_page_id get_id_page_from_box(model_description& model, const extended_dolv_id& designation) {
    return get_id_page_from_box(model, designation.object_id, designation.page_id);
}

void send_model_to_orvel(model_description& model) {
    trace("--> SEND_MODEL_TO_ORVEL (M_W)");
    check_operational();
    if (model.hierarchical) {
        std::vector<dolv_page_id> path{root_page_id};
        check_page_tree(model, model.root_page, path);
    }
    send_instruction_built(dolv_constructor::make_debut_ensemble());
    if (model.hierarchical)
        send_page_tree(model, model.root_page);
    else
        write_page(model.root_page, file_links::empty_file_link, true);
    send_instruction_built(dolv_constructor::make_fin_ensemble());
    trace("<-- SEND_MODEL_TO_ORVEL");
}

void reset_for_tests() noexcept {
    operationnel = false;
}

}  // namespace low_level_model_management
