// The kit catalog: its elements and their key, catalogs (add, merge,
// removal, look-ups), kit references, displays, the catalog file and its
// failures, a save killed half way, and the dialogues answered by a
// scripted editor.  Every case runs in a forked child started as the front
// end (its traces in "Orvel_proxy.<pid>").
#include "registries/dialogue/kit_catalog_management.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "containers/types_predefinis.hpp"
#include "registries/formalism_management.hpp"
#include "context/current_zentoria_version.hpp"
#include "environment/tests/dialogue_test_support.hpp"
#include "environment/tests/environment_test_support.hpp"
#include "registries/tests/bad_installation_files.hpp"
#include "session/tests/scripted_editor.hpp"
#include "system/framework_err_msg.hpp"
#include "system/tests/os_test_support.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"

namespace kit_catalog_management_test {

namespace {

namespace kcm = kit_catalog_management;
namespace ets = environment_test_support;
namespace vnm = version_number_management;
using chv = glst_chaine_variables::internal_glst_chv;
using kcm::kit_elem_class;
using kcm::kit_types;
using kcm::override_behaviour;
using zt_strings::to_vstring;
using zt_strings::vstring;

// Turns the unit's bounded strings into std::string, so that expectations can use plain literals
// and failures print readable text.
std::string text(const vstring& v) {
    return zt_strings::to_string(v);
}

// The catalogue of the messages: "[N]" for every number, "$$" where the
// unit gives an argument.
void load_catalogue(const ets::installation& inst) {
    // Messages 127 and 207 are the two given a place for an argument, so a refused kit name shows
    // up as "[127 ZENTORIA]". All the others show just their number, whatever the caller passes
    // with them.
    std::string t;
    for (int n = 1; n <= framework_err_msg::frmwrk_nb_errors; ++n)
        t += std::to_string(n) + (n == 127 || n == 207 ? "\t[" + std::to_string(n) + " $$]\n"
                                                       : "\t[" + std::to_string(n) + "]\n");
    const std::string path = inst.file("frmwrk_msg.TEST");
    ets::write_file(path, t);
    framework_err_msg::internal_msg_erreur::init_gest_message_generique(path);
}

// In the child: the front end started, the catalogue loaded, the unit
// initialised.
void start_unit(const ets::installation& inst) {
    // The catalogue is in place before the unit is initialised, so a message needed from then on
    // is already found. Tests about the initialisation itself call start_front_end alone and leave
    // this helper out.
    ets::start_front_end();
    load_catalogue(inst);
    kcm::init_kit_catalog_management();
}

// Returns the whole trace so far, not the latest lines. A test that needs to know what one call
// added takes a copy before it and compares with added_since.
std::string traces() {
    return ets::trace_of("Orvel_proxy");
}

// Builds the element through the setters, so it is subject to their rules: the kit name ends up in
// capitals, and an empty text or one with a TAB throws. It needs the unit initialised, since
// new_catalog_element throws before that. A test that wants an invalid field has to write it into
// the structure afterwards.
kcm::catalog_element element(std::string_view kit, std::string_view arch, kit_elem_class c,
                             std::string_view name, std::string_view formalism = "ANY_FORMALISM",
                             vnm::version_descriptor v = {1, 0, 0},
                             override_behaviour b = override_behaviour::B_REPLACE) {
    kcm::catalog_element e;
    kcm::new_catalog_element(e);
    kcm::set_ce_kit_name(e, to_vstring(kit));
    kcm::set_ce_arch_name(e, to_vstring(arch));
    kcm::set_ce_class(e, c);
    kcm::set_ce_name(e, to_vstring(name));
    kcm::set_ce_rel_formalism(e, to_vstring(formalism));
    kcm::set_ce_version(e, v);
    kcm::set_ce_behavior(e, b);
    return e;
}

// The common case of the tests: an executable of version 1.0.0 for ANY_FORMALISM that replaces
// what is there. Two of these with the same three arguments have the same key.
kcm::catalog_element exec(std::string_view kit, std::string_view arch, std::string_view name) {
    return element(kit, arch, kit_elem_class::IN_EXECUTABLE, name);
}

// A catalog of that type holding the elements (added one by one).
kcm::catalog catalog_of(kit_types type, const std::vector<kcm::catalog_element>& elements) {
    // The elements may be given in any order, since adding puts them in key order. A key given
    // twice throws out of this helper, and a ZT_CATALOG silently drops the elements of the
    // ZT_INSTALLER kit. The caller releases the result with destroy_catalog.
    kcm::catalog c;
    kcm::new_catalog(c, type);
    for (const kcm::catalog_element& e : elements) kcm::add_new_ce_in_catalog(c, e);
    return c;
}

// The display lines of the catalog's elements, in order.
std::vector<std::string> lines(const kcm::catalog& c) {
    // Positions count from 1 and include the size itself. Reading by position makes the result
    // independent of where the catalog's list cursor stands.
    std::vector<std::string> out;
    for (std::int32_t i = 1; i <= kcm::get_catalog_size(c); ++i)
        out.push_back(kcm::display_line(kcm::get_catalog_element_by_pos(c, i)));
    return out;
}

std::vector<std::string> texts_of(chv::liste l) {
    std::vector<std::string> out;
    // Starts by moving to the first element, so the result does not depend on the cursor of the
    // list received. An empty list gives an empty vector.
    for (l = chv::premier_element(l); !chv::el_courant_est_vide(l); l = chv::suivant(l))
        out.push_back(text(chv::contenu(l)));
    return out;
}

// Holds the installation directory, which outlives the children a test forks: files written by one
// child can be read by the parent or by the next child, while the state of the unit is lost with
// each child.
class KitCatalog : public ::testing::Test {
  protected:
    ets::installation inst;
    // Where the environment's own catalog is kept, the one that save_catalog and acquire_catalog
    // use when they are given the empty file link.
    std::string catalog_file() const { return inst.admin() + "/ZT_catalog"; }

    // Runs the body in a forked child after start_unit. Forking matters because a second
    // initialisation of the unit in one process is refused, so each body begins with a process in
    // which it has not been done.
    void in_unit(const std::function<void()>& body) {
        IN_CHILD_OK(inst.root(), [&] {
            start_unit(inst);
            body();
        });
    }
};

// A catalog that is not what the writer writes (a named pipe, a directory,
// a device, a link that points nowhere, a loop of links, a 3 GB sparse
// file, CR-LF line ends, a byte-order mark) is refused in words that name
// it, waited on for nothing and read no further than a catalog can be.
TEST_F(KitCatalog, ACatalogThatIsNoCatalogFileIsRefusedNamingIt) {
    for (const bad_installation_files::bad_thing& b : bad_installation_files::bad_things) {
        // The position in the table, obtained by subtracting the address of its first entry, gives
        // each kind its own path: "kit.0", "kit.1" and so on.
        const std::string path = inst.file(std::string("kit.") + std::to_string(&b - bad_installation_files::bad_things));
        b.make(path, "1.4.5\nTOOL_KIT\n");
        // Taken in the parent before the child runs and compared after it has ended, so a reader
        // that replaced or removed the thing would be noticed.
        const std::string before = bad_installation_files::kind_at(path);
        IN_CHILD_OK(inst.root(), [&] {
            start_unit(inst);
            // Copied first, so that the check below looks at what this one call traced and not at
            // lines left by the start of the unit.
            const std::string traced = traces();
            EXPECT_THROW((void)kcm::acquire_catalog(services_fichiers::create_file_link(path)),
                         kcm::KIT_CATALOG_ERROR);
            EXPECT_TRUE(ets::contains(ets::added_since(traced, traces()),
                                      "ACQUIRE_CATALOG : the file " + path + " " + b.words))
                << ets::added_since(traced, traces());
        }) << b.name;
        EXPECT_EQ(bad_installation_files::kind_at(path), before) << b.name;
    }
}

// A save where the name holds what no catalog file is (a link that points
// nowhere, to a disk not mounted yet, say) is refused in words naming the
// file, and what stands there is left as it is: the kit's catalog given by
// path and the environment's own "ZT_catalog" alike.  Where its reader
// could read a catalog (CR-LF, a byte-order mark: a file of the writer's
// kind), the save replaces it.
TEST_F(KitCatalog, ASaveOntoWhatNoCatalogFileIsIsRefusedAndLeavesIt) {
    for (const bool own : {false, true}) {
        for (const bad_installation_files::bad_thing& b : bad_installation_files::bad_things) {
            // These two are text files that a catalog can be read from, so the save goes through;
            // for the other kinds it must throw and leave the thing as it is.
            const bool of_the_kind = std::string_view(b.name) == "CR-LF" || std::string_view(b.name) == "BOM";
            const std::string path =
                own ? catalog_file()
                    : inst.file(std::string("saved.") + std::to_string(&b - bad_installation_files::bad_things));
            b.make(path, "1.4.5\nTOOL_KIT\n");
            // Recorded before the save, since for the refused kinds the proof is that the same
            // kind of thing still stands at the path afterwards.
            const std::string before = bad_installation_files::kind_at(path);
            IN_CHILD_OK(inst.root(), [&] {
                start_unit(inst);
                kcm::catalog c = catalog_of(kit_types::TOOL_KIT, {exec("K", "PC_LINUX", "bin/k")});
                // The empty link stands for the environment's own catalog, so the two rounds go
                // through the same checks with the destination named in two ways.
                const services_fichiers::file_link file =
                    own ? services_fichiers::empty_file_link : services_fichiers::create_file_link(path);
                const std::string traced = traces();
                if (of_the_kind) {
                    kcm::save_catalog(c, {1, 4, 5}, file);
                } else {
                    EXPECT_THROW(kcm::save_catalog(c, {1, 4, 5}, file), kcm::KIT_CATALOG_ERROR);
                    EXPECT_TRUE(ets::contains(ets::added_since(traced, traces()),
                                              "SAVE_CATALOG : the file " + path + " " + b.words))
                        << ets::added_since(traced, traces());
                }
                kcm::destroy_catalog(c);
            }) << b.name;
            if (of_the_kind) {
                // Fifteen characters are the two header lines: 6 for "1.4.5\n" and 9 for
                // "TOOL_KIT\n". Finding them at the very start shows that neither the byte-order
                // mark nor the CR-LF ends survived the save.
                EXPECT_EQ(os_test_support::read_file(path).substr(0, 15), "1.4.5\nTOOL_KIT\n") << b.name;
            } else {
                EXPECT_EQ(bad_installation_files::kind_at(path), before) << b.name;
            }
            if (std::string_view(b.name) == "dangling link") {
                // Writing through the link would have created its target, which would show up as a
                // new file under this name.
                EXPECT_FALSE(ets::exists(path + ".on_a_disk_not_mounted")) << "the link not followed";
            }
            // With the environment's catalog the path is the same for every kind, so each thing
            // has to be cleared away before the next one is made there.
            std::filesystem::remove_all(path);
        }
    }
}

// ---- elements ------------------------------------------------------------------------

TEST_F(KitCatalog, ElementsKeepTheirFieldsAndTheKitNameInCapitals) {
    in_unit([] {
        // Every field gets a value different from the helper's defaults, so a setter or getter
        // that used the wrong field would show.
        const kcm::catalog_element e =
            element("myKit", "PC_LINUX", kit_elem_class::SERV_REF_FILE, "menus/a.ENGLISH",
                    "OBU-Net", {2, 1, 3}, override_behaviour::B_ASK);
        EXPECT_EQ(text(kcm::get_ce_kit_name(e)), "MYKIT");
        EXPECT_EQ(text(kcm::get_ce_arch_name(e)), "PC_LINUX");
        EXPECT_EQ(kcm::get_ce_class(e), kit_elem_class::SERV_REF_FILE);
        EXPECT_EQ(text(kcm::get_ce_name(e)), "menus/a.ENGLISH");
        EXPECT_EQ(text(kcm::get_ce_rel_formalism(e)), "OBU-Net");
        EXPECT_EQ(kcm::get_ce_version(e), (vnm::version_descriptor{2, 1, 3}));
        EXPECT_EQ(kcm::get_ce_behavior(e), override_behaviour::B_ASK);
        // The text meant for the file drops the directories of the name: "menus/a.ENGLISH" is
        // written "a.ENGLISH", although get_ce_name just above still gives it in full.
        EXPECT_EQ(text(kcm::ce_to_vstring(e)),
                  "MYKIT\tPC_LINUX\tSERV_REF_FILE\ta.ENGLISH\tOBU-Net\t2.1.3\tB_ASK");
        // Works on a copy; destroying brings the element back to the default-constructed state,
        // which the comparison below checks field for field.
        kcm::catalog_element d = e;
        kcm::destroy_catalog_element(d);
        EXPECT_EQ(d, kcm::catalog_element{});
    });
}

// A text a catalog line cannot give back is refused by its setter, the
// element unchanged.
TEST_F(KitCatalog, TextSettersRefuseWhatTheFileCannotHold) {
    in_unit([] {
        using setter = void (*)(kcm::catalog_element&, const vstring&);
        // The four text setters share one signature, so a table of function pointers puts them
        // through the same refused values. The name beside each is the prefix it must write in the
        // trace.
        const struct {
            setter set;
            std::string name;
        } setters[] = {{kcm::set_ce_kit_name, "SET_CE_KIT_NAME"},
                       {kcm::set_ce_arch_name, "SET_CE_ARCH_NAME"},
                       {kcm::set_ce_name, "SET_CE_NAME"},
                       {kcm::set_ce_rel_formalism, "SET_CE_REL_FORMALISM"}};
        for (const auto& s : setters)
            for (const std::string bad : {"", "a\tb", "a\rb", "a\n", "\t"}) {
                // A fresh element for each value, copied before the call, so the comparison after
                // the throw shows that the setter checks the text before it stores anything.
                kcm::catalog_element e = exec("K", "PC_LINUX", "bin/t");
                const kcm::catalog_element before = e;
                EXPECT_THROW(s.set(e, to_vstring(bad)), kcm::KIT_CATALOG_ERROR) << s.name;
                EXPECT_EQ(e, before) << s.name;
                EXPECT_TRUE(ets::contains(
                    traces(), s.name + " : "))
                    << s.name;
            }
    });
}

// Covers the order on which the sorted catalogs rest: the first field that differs decides and the
// later ones are not looked at. For example kit K with architecture A comes before K with B, even
// though its name and formalism are Z against A.
TEST_F(KitCatalog, KeyOrderComparesKitArchitectureNameFormalismInTurn) {
    in_unit([] {
        const auto key = [](std::string_view k, std::string_view a, std::string_view n,
                            std::string_view f) {
            return kcm::estampille_ce{to_vstring(k), to_vstring(a), to_vstring(n), to_vstring(f)};
        };
        // The equal pairs must give false in order to be a strict ordering, which a sorted list
        // needs to recognise two equal keys. An empty field sorts before any text, and a prefix
        // before the longer text.
        const struct {
            kcm::estampille_ce a, b;
            bool less;
        } cases[] = {
            {key("A", "Z", "Z", "Z"), key("B", "A", "A", "A"), true},
            {key("B", "A", "A", "A"), key("A", "Z", "Z", "Z"), false},
            {key("K", "A", "Z", "Z"), key("K", "B", "A", "A"), true},
            {key("K", "A", "n", "Z"), key("K", "A", "o", "A"), true},
            {key("K", "A", "n", "f"), key("K", "A", "n", "g"), true},
            {key("K", "A", "n", "g"), key("K", "A", "n", "f"), false},
            {key("K", "A", "n", "f"), key("K", "A", "n", "f"), false},
            {key("K", "AB", "n", "f"), key("K", "A", "n", "f"), false},  // prefix first
            {key("K", "A", "n", "f"), key("K", "AB", "n", "f"), true},
            {key("K", "", "n", "f"), key("K", "", "n", "f"), false},  // equal empty fields
            {key("K", "", "z", "f"), key("K", "A", "a", "f"), true},
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.a < c.b, c.less) << text(c.a.kit_name) << text(c.a.arch_name) << " "
                                         << text(c.b.kit_name) << text(c.b.arch_name);
    });
}

// Follows one whole life of the unit in a single process: refused before the initialisation,
// initialised, refused a second initialisation, terminated and refused again.
TEST_F(KitCatalog, TheUnitIsInitialisedOnce) {
    // Does not use in_unit, because that helper has already initialised the unit when the body
    // begins.
    IN_CHILD_OK(inst.root(), [&] {
        ets::start_front_end();
        kcm::catalog_element e;
        EXPECT_THROW(kcm::new_catalog_element(e), kcm::KIT_CATALOG_MANAGEMENT_NOT_INITIALIZED);
        // Operations without a check work before.
        EXPECT_EQ(text(kcm::make_kit_name_and_arch_reference(to_vstring("K"), to_vstring("A"))),
                  "K (A)");
        // The initialisation takes one slot of the text file table and the termination gives it
        // back. The count is compared at both points, so a slot kept after the end would be seen.
        const std::int32_t free_before = utilitaires_pour_fichiers_texte::nb_places_libres();
        kcm::init_kit_catalog_management();
        EXPECT_EQ(utilitaires_pour_fichiers_texte::nb_places_libres(), free_before - 1);
        // A second initialisation throws the general catalog error and not the "not initialized"
        // one; the slot taken by the first is still given back by the single termination below.
        EXPECT_THROW(kcm::init_kit_catalog_management(), kcm::KIT_CATALOG_ERROR);
        EXPECT_TRUE(ets::contains(traces(), "INIT_KIT_CATALOG_MANAGEMENT: Unit already initialized"));
        kcm::term_kit_catalog_management();
        EXPECT_EQ(utilitaires_pour_fichiers_texte::nb_places_libres(), free_before);
        EXPECT_THROW(kcm::new_catalog_element(e), kcm::KIT_CATALOG_MANAGEMENT_NOT_INITIALIZED);
    });
}

// ---- names and references ------------------------------------------------------------

TEST_F(KitCatalog, ImportationNamesAndKitReferences) {
    in_unit([] {
        EXPECT_EQ(text(kcm::get_importation_name(
                      element("K", "PC_LINUX", kit_elem_class::IN_EXECUTABLE, "bin/tool", "OBU-Net"))),
                  "tool.pc_linux.obu-net");
        EXPECT_EQ(text(kcm::get_importation_name(
                      element("K", "SUN_SUNOS", kit_elem_class::IN_EXECUTABLE, "tool"))),
                  "tool.sun_sunos.any_formalism");

        // The form that extract_kit_name_and_arch takes apart again: the kit name, one space, and
        // the architecture in parentheses.
        const vstring ref = kcm::make_kit_name_and_arch_reference(to_vstring("K"), to_vstring("PC_LINUX"));
        EXPECT_EQ(text(ref), "K (PC_LINUX)");
        // The kit name ends at the first " (" and the architecture runs to the closing parenthesis
        // at the very end, so it may hold spaces and parentheses itself: "K (A (B))" gives "A
        // (B)". An empty architecture is accepted.
        const struct {
            std::string reference, kit, arch;
        } good[] = {{"K (PC_LINUX)", "K", "PC_LINUX"},
                    {"KIT ([289] for the formalism)", "KIT", "[289] for the formalism"},
                    {"K ()", "K", ""},
                    {"K (A (B))", "K", "A (B)"}};
        for (const auto& g : good) {
            vstring kit, arch;
            kcm::extract_kit_name_and_arch(to_vstring(g.reference), kit, arch);
            EXPECT_EQ(text(kit), g.kit) << g.reference;
            EXPECT_EQ(text(arch), g.arch) << g.reference;
        }
    });
}

// What the reference's reading cannot cut is refused, the out values
// unchanged.
TEST_F(KitCatalog, MalformedKitReferencesAreRefused) {
    in_unit([] {
        // Refused are a missing kit name, a missing space or parenthesis, and a second space
        // before the parenthesis: "K  (A)" fails where "K (A)" is read.
        for (const std::string bad : {"", "K", " K (A)", "K(A)", "K A", "K (A", "K A)", "K (",
                                      "K )", " ", "K  (A)"}) {
            // Filled with recognisable values so that a reading which stored the kit name before
            // it found the architecture malformed would be caught.
            vstring kit = to_vstring("old kit");
            vstring arch = to_vstring("old arch");
            EXPECT_THROW(kcm::extract_kit_name_and_arch(to_vstring(bad), kit, arch),
                         kcm::KIT_CATALOG_ERROR)
                << "'" << bad << "'";
            EXPECT_EQ(text(kit), "old kit");
            EXPECT_EQ(text(arch), "old arch");
            EXPECT_TRUE(ets::contains(traces(),
                                      "EXTRACT_KIT_NAME_AND_ARCH : malformed kit reference " + bad +
                                          "\n"))
                << "'" << bad << "'";
        }
    });
}

// The value for "no tool selected" belongs to no kit and to no formalism, so both look-ups must
// throw for it instead of answering an empty name.
TEST_F(KitCatalog, RegisteredToolsGiveTheirKitAndFormalism) {
    in_unit([] {
        EXPECT_EQ(text(kcm::get_reg_toolkit_name(kcm::registered_tools::DRAVIS)), "DRAVIS");
        EXPECT_EQ(text(kcm::get_reg_toolkit_form(kcm::registered_tools::NET_COMPOSER)), "OBU-Net");
        EXPECT_EQ(text(kcm::get_reg_toolkit_form(kcm::registered_tools::FAULT_TREE_ANALYSER)),
                  "OBU-FaultTree");
        EXPECT_THROW((void)kcm::get_reg_toolkit_name(kcm::registered_tools::NO_SELECTED_REG_TOOL),
                     kcm::KIT_CATALOG_ERROR);
        EXPECT_THROW((void)kcm::get_reg_toolkit_form(kcm::registered_tools::NO_SELECTED_REG_TOOL),
                     kcm::KIT_CATALOG_ERROR);
    });
}

// ---- catalogs -----------------------------------------------------------------------------

TEST_F(KitCatalog, AddingKeepsKeyOrderAndRefusesAKeyTwice) {
    in_unit([] {
        // Added out of order on purpose. The four keys differ in the kit, the architecture and the
        // name, so each of these fields decides at least one place in the sorted result.
        kcm::catalog c = catalog_of(kit_types::TOOL_KIT, {exec("B", "PC_LINUX", "bin/b"),
                                                          exec("A", "SUN_SUNOS", "bin/z"),
                                                          exec("A", "PC_LINUX", "bin/z"),
                                                          exec("A", "PC_LINUX", "bin/a")});
        const std::vector<std::string> ordered = lines(c);
        std::vector<std::string> keys;
        // Cuts each display line before the formalism, leaving the kit, the architecture, the
        // class and the name, which is enough to check the order.
        for (const std::string& l : ordered) keys.push_back(l.substr(0, l.find("\tANY")));
        EXPECT_EQ(keys, (std::vector<std::string>{"A\tPC_LINUX\tIN_EXECUTABLE\tbin/a",
                                                  "A\tPC_LINUX\tIN_EXECUTABLE\tbin/z",
                                                  "A\tSUN_SUNOS\tIN_EXECUTABLE\tbin/z",
                                                  "B\tPC_LINUX\tIN_EXECUTABLE\tbin/b"}));
        // The same key in another version: refused, the catalog unchanged.
        EXPECT_THROW(kcm::add_new_ce_in_catalog(
                         c, element("A", "PC_LINUX", kit_elem_class::IN_GLOBAL_DATA, "bin/a",
                                    "ANY_FORMALISM", {9, 9, 9})),
                     kcm::CATALOG_ELEMENT_EXIST_ERROR);
        // The refused element had another class as well as another version, so neither of them is
        // part of the key. Kit, architecture, name and formalism are.
        EXPECT_TRUE(ets::contains(traces(), "ADD_NEW_CE_IN_CATALOG: identical entries found"));
        EXPECT_EQ(lines(c), ordered);
        EXPECT_TRUE(kcm::is_ce_in_catalog(c, exec("A", "PC_LINUX", "bin/a")));
        // The name "bin/b" does exist in the catalog, but for kit B: the look-up goes by the whole
        // key and not by the name alone.
        EXPECT_FALSE(kcm::is_ce_in_catalog(c, exec("A", "PC_LINUX", "bin/b")));
        EXPECT_EQ(kcm::get_catalog_type(c), kit_types::TOOL_KIT);
        kcm::destroy_catalog(c);
        // A destroyed catalog can still be asked for its size and then counts as empty.
        EXPECT_EQ(kcm::get_catalog_size(c), 0);
    });
}

// The rule depends on the type of the catalog, not on the element: the same installer element is
// passed over by a ZT_CATALOG and accepted by a TOOL_KIT.
TEST_F(KitCatalog, TheInstallerKitStaysOutOfTheEnvironmentCatalogOnly) {
    in_unit([] {
        const kcm::catalog_element installer = exec("ZT_INSTALLER", "PC_LINUX", "bin/install");
        kcm::catalog env = catalog_of(kit_types::ZT_CATALOG, {exec("K", "PC_LINUX", "bin/k")});
        // Passing the element over is no error: nothing is thrown, the size stays at 1 and the kit
        // K remains.
        kcm::add_new_ce_in_catalog(env, installer);
        EXPECT_EQ(kcm::get_catalog_size(env), 1);
        EXPECT_FALSE(kcm::is_kit_in_catalog(to_vstring("ZT_INSTALLER"), env));
        EXPECT_TRUE(kcm::is_kit_in_catalog(to_vstring("K"), env));
        EXPECT_FALSE(kcm::is_kit_in_catalog(to_vstring("k"), env));  // exact comparison

        kcm::catalog kit = catalog_of(kit_types::TOOL_KIT, {installer});
        EXPECT_EQ(kcm::get_catalog_size(kit), 1);
        EXPECT_TRUE(kcm::is_kit_in_catalog(to_vstring("ZT_INSTALLER"), kit));
        // Removal: refused in the environment's catalog, done in a kit's.
        kcm::catalog env_with = catalog_of(kit_types::TOOL_KIT, {installer});
        // The type is changed by hand after the element is in, because adding it to a catalog that
        // already had this type would have dropped it and left nothing to remove.
        env_with.type = kit_types::ZT_CATALOG;
        kcm::supress_ce_by_characteristics(env_with, to_vstring("ZT_INSTALLER"), to_vstring("PC_LINUX"),
                                           to_vstring("bin/install"), to_vstring("ANY_FORMALISM"));
        // The key matches and the element is present, yet it stays, without an exception; the same
        // call on the kit's catalog below empties it.
        EXPECT_EQ(kcm::get_catalog_size(env_with), 1);
        kcm::supress_ce_by_characteristics(kit, to_vstring("ZT_INSTALLER"), to_vstring("PC_LINUX"),
                                           to_vstring("bin/install"), to_vstring("ANY_FORMALISM"));
        EXPECT_EQ(kcm::get_catalog_size(kit), 0);
        for (kcm::catalog* c : {&env, &kit, &env_with}) kcm::destroy_catalog(*c);
    });
}

// Shows how differently an absent key is treated: the look-up by name throws STAMP_NOT_FOUND,
// while the removal does nothing and reports nothing.
TEST_F(KitCatalog, RemovalAndLookUps) {
    in_unit([] {
        kcm::catalog c = catalog_of(kit_types::TOOL_KIT, {exec("A", "PC_LINUX", "bin/a"),
                                                          exec("A", "PC_LINUX", "bin/b"),
                                                          exec("B", "PC_LINUX", "bin/c")});
        // The result is kept as a value of its own and used again after the removal, as the key to
        // ask whether the element has gone.
        const kcm::catalog_element b = kcm::get_catalog_element_by_name(
            c, to_vstring("bin/b"), to_vstring("A"), to_vstring("PC_LINUX"), to_vstring("ANY_FORMALISM"));
        EXPECT_EQ(b, exec("A", "PC_LINUX", "bin/b"));
        // Position 3 is the last in key order, since both elements of kit A come before kit B.
        EXPECT_EQ(kcm::get_catalog_element_by_pos(c, 3), exec("B", "PC_LINUX", "bin/c"));
        EXPECT_THROW((void)kcm::get_catalog_element_by_name(c, to_vstring("bin/x"), to_vstring("A"),
                                                            to_vstring("PC_LINUX"),
                                                            to_vstring("ANY_FORMALISM")),
                     kcm::glst_catalog_element::STAMP_NOT_FOUND);
        // An absent key removes nothing.
        kcm::supress_ce_by_characteristics(c, to_vstring("A"), to_vstring("PC_LINUX"), to_vstring("bin/x"),
                                           to_vstring("ANY_FORMALISM"));
        EXPECT_EQ(kcm::get_catalog_size(c), 3);
        kcm::supress_ce_by_characteristics(c, to_vstring("A"), to_vstring("PC_LINUX"), to_vstring("bin/b"),
                                           to_vstring("ANY_FORMALISM"));
        EXPECT_EQ(kcm::get_catalog_size(c), 2);
        EXPECT_FALSE(kcm::is_ce_in_catalog(c, b));
        // These three removals by a single characteristic throw and must leave the catalog alone;
        // the size is checked once after all of them.
        EXPECT_THROW(kcm::supress_ce_by_name(c, to_vstring("bin/a")), types_predefinis::NOT_IMPLEMENTED);
        EXPECT_THROW(kcm::supress_ce_by_arch(c, to_vstring("PC_LINUX")), types_predefinis::NOT_IMPLEMENTED);
        EXPECT_THROW(kcm::supress_ce_by_rel_formalism(c, to_vstring("ANY_FORMALISM")),
                     types_predefinis::NOT_IMPLEMENTED);
        EXPECT_EQ(kcm::get_catalog_size(c), 2);
        kcm::destroy_catalog(c);
    });
}

TEST_F(KitCatalog, MergingKeepsEveryElementOfBothWhateverACursor) {
    in_unit([] {
        kcm::catalog a = catalog_of(kit_types::FORMALISM_KIT, {exec("A", "PC_LINUX", "bin/1"),
                                                               exec("C", "PC_LINUX", "bin/3"),
                                                               exec("E", "PC_LINUX", "bin/5")});
        kcm::catalog b = catalog_of(kit_types::TOOL_KIT, {exec("B", "PC_LINUX", "bin/2"),
                                                          exec("D", "PC_LINUX", "bin/4")});
        // A's cursor on its last element: the elements before it are merged too.
        a.elements = kcm::glst_catalog_element::nieme_element(a.elements, 3);
        // Both catalogs are copied as text after the cursor was moved, so that the merge can be
        // shown to leave its two operands as they were.
        const std::vector<std::string> a_before = lines(a);
        const std::vector<std::string> b_before = lines(b);
        kcm::catalog c = kcm::merge_catalogs(a, b);
        // The type comes from the first operand, a FORMALISM_KIT here, not from the TOOL_KIT
        // merged into it.
        EXPECT_EQ(kcm::get_catalog_type(c), kit_types::FORMALISM_KIT);
        std::vector<std::string> names;
        // The kit names are single letters, so the first character of each line is enough to show
        // how the elements of the two catalogs interleave.
        for (const std::string& l : lines(c)) names.push_back(l.substr(0, 1));
        EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "D", "E"}));
        EXPECT_EQ(lines(a), a_before);
        EXPECT_EQ(lines(b), b_before);

        // Shares the key of kit C with the first catalog. A merge refuses it like an addition
        // does, with the same exception but its own prefix in the trace.
        kcm::catalog shared = catalog_of(kit_types::TOOL_KIT, {exec("C", "PC_LINUX", "bin/3")});
        EXPECT_THROW((void)kcm::merge_catalogs(a, shared), kcm::CATALOG_ELEMENT_EXIST_ERROR);
        EXPECT_TRUE(ets::contains(traces(), "MERGE_CATALOGS: identical entries found"));
        // Either side empty.
        kcm::catalog empty;
        kcm::new_catalog(empty, kit_types::CUSTOM_KIT);
        // With an empty first operand the elements come from the second and the type still from
        // the first, CUSTOM_KIT.
        kcm::catalog ea = kcm::merge_catalogs(empty, b);
        EXPECT_EQ(lines(ea), b_before);
        EXPECT_EQ(kcm::get_catalog_type(ea), kit_types::CUSTOM_KIT);
        kcm::catalog ae = kcm::merge_catalogs(a, empty);
        EXPECT_EQ(lines(ae), a_before);
        for (kcm::catalog* x : {&a, &b, &c, &shared, &ea, &ae}) kcm::destroy_catalog(*x);
    });
}

// Checks how elements are gathered into references: one for each pair of kit and architecture,
// however many elements share it.
TEST_F(KitCatalog, KitListNamesEachReferenceOnce) {
    in_unit([] {
        // Six elements give four references. The two executables of K for PC_LINUX share one, and
        // so do the formalism description and the data file that belong to no architecture.
        kcm::catalog c = catalog_of(
            kit_types::ZT_CATALOG,
            {exec("K", "PC_LINUX", "bin/k"), exec("K", "PC_LINUX", "bin/l"),
             exec("K", "SUN_SUNOS", "bin/k"),
             element("K", "NO_ARCHITECTURE_RELATED", kit_elem_class::FORMALISM_DESCRIPTION,
                     "zt_formalism_description", "OBU-Net"),
             element("K", "NO_ARCHITECTURE_RELATED", kit_elem_class::IN_GLOBAL_DATA, "data"),
             exec("ZENTORIA", "PC_LINUX", "bin/orvel_proxy")});
        // Message 289 replaces NO_ARCHITECTURE_RELATED in the text shown. That reference still
        // comes first, in key order: "NO_ARCHITECTURE_RELATED" sorts before "PC_LINUX".
        chv::liste all = kcm::get_kit_list_from_catalog(c, false);
        EXPECT_EQ(texts_of(all), (std::vector<std::string>{"K ([289])", "K (PC_LINUX)",
                                                           "K (SUN_SUNOS)", "ZENTORIA (PC_LINUX)"}));
        // With true, the ZENTORIA kit is left out of the list; the rest is the same and in the
        // same order.
        chv::liste others = kcm::get_kit_list_from_catalog(c, true);
        EXPECT_EQ(texts_of(others),
                  (std::vector<std::string>{"K ([289])", "K (PC_LINUX)", "K (SUN_SUNOS)"}));
        // The lists belong to the caller and are released separately from the catalog they were
        // made from.
        chv::erase_lst(all);
        chv::erase_lst(others);
        kcm::destroy_catalog(c);
    });
}

TEST_F(KitCatalog, DisplaysAreTracedOnlyWhenAsked) {
    in_unit([] {
        kcm::catalog c = catalog_of(kit_types::TOOL_KIT, {exec("K", "PC_LINUX", "bin/k")});
        kcm::catalog empty;
        kcm::new_catalog(empty, kit_types::TOOL_KIT);
        // Everything is measured against this copy: first that nothing was added while the
        // category is off, then the exact text added once it is on.
        const std::string before = traces();
        kcm::display_catalog(c);
        kcm::display_catalog_element(exec("K", "PC_LINUX", "bin/k"));
        EXPECT_EQ(traces(), before);
        // Switched on halfway through, so that one catalog is displayed under both settings within
        // a single process.
        utilitaires_traces::enable_trace(utilitaires_traces::categorie_de_traces::U_KIT_CATALOG_MANAGEMENT);
        kcm::display_catalog(c);
        kcm::display_catalog(empty);
        kcm::add_new_ce_in_catalog(c, exec("L", "PC_LINUX", "bin/l"));
        // The addition traces the catalog as it was before the element went in: under "CAT :" kit
        // K is listed and L is not. An empty catalog has a line of its own, and the names keep
        // their directories, unlike in the file.
        EXPECT_EQ(ets::added_since(before, traces()),
                  "\t->\tK\tPC_LINUX\tIN_EXECUTABLE\tbin/k\tANY_FORMALISM\t1.0.0\tB_REPLACE\n"
                  "\t->\tvide!!!\n"
                  "--> ADD_NEW_CE_IN_CATALOG (CAT, CE)\n"
                  "CE :\n"
                  "L\tPC_LINUX\tIN_EXECUTABLE\tbin/l\tANY_FORMALISM\t1.0.0\tB_REPLACE\n"
                  "CAT :\n"
                  "\t->\tK\tPC_LINUX\tIN_EXECUTABLE\tbin/k\tANY_FORMALISM\t1.0.0\tB_REPLACE\n"
                  "<-- ADD_NEW_CE_IN_CATALOG\n");
        kcm::destroy_catalog(c);
    });
}

// ---- the catalog file ------------------------------------------------------------------------

TEST_F(KitCatalog, ASavedCatalogReadsBackButForTheDirectories) {
    in_unit([&] {
        // Given out of key order, with two names that have directories, one of them with a space,
        // and with versions and behaviours that differ, so that each column of the file is
        // exercised.
        kcm::catalog c = catalog_of(
            kit_types::TOOL_KIT,
            {element("K", "PC_LINUX", kit_elem_class::IN_EXECUTABLE, "bin/tool", "OBU-Net", {1, 2, 3}),
             element("K", "NO_ARCHITECTURE_RELATED", kit_elem_class::SERV_REF_FILE, "m.FRENCH",
                     "OBU-Net", {1, 0, 0}, override_behaviour::B_LATEST),
             element("A", "ULTRA_SOLARIS", kit_elem_class::DIR_WITH_EXECUTABLE, "a b/dir", "ANY_FORMALISM",
                     {4, 0, 0}, override_behaviour::B_PRESERVE)});
        const services_fichiers::file_link file =
            services_fichiers::create_file_link(inst.file("kit.cat"));
        kcm::save_catalog(c, {1, 5, 0}, file);
        // The file begins with the version passed to the save, then the type, then one line of
        // TAB-separated fields per element, in key order. The name column holds just the last
        // part, "dir" for "a b/dir".
        EXPECT_EQ(os_test_support::read_file(inst.file("kit.cat")),
                  "1.5.0\nTOOL_KIT\n"
                  "A\tULTRA_SOLARIS\tDIR_WITH_EXECUTABLE\tdir\tANY_FORMALISM\t4.0.0\tB_PRESERVE\n"
                  "K\tNO_ARCHITECTURE_RELATED\tSERV_REF_FILE\tm.FRENCH\tOBU-Net\t1.0.0\tB_LATEST\n"
                  "K\tPC_LINUX\tIN_EXECUTABLE\ttool\tOBU-Net\t1.2.3\tB_REPLACE\n");
        kcm::catalog back = kcm::acquire_catalog(file);
        EXPECT_EQ(kcm::get_catalog_type(back), kit_types::TOOL_KIT);
        std::vector<std::string> expected;
        // Builds the expectation from the catalog in memory by cutting each name after its last
        // "/". For a name without one, rfind gives npos and adding 1 wraps round to 0, so the
        // whole name is kept.
        for (std::int32_t i = 1; i <= kcm::get_catalog_size(c); ++i) {
            kcm::catalog_element e = kcm::get_catalog_element_by_pos(c, i);
            e.name = to_vstring(text(e.name).substr(text(e.name).rfind('/') + 1));
            expected.push_back(kcm::display_line(e));
        }
        EXPECT_EQ(lines(back), expected);

        // The environment's own catalog, in the global administration directory.
        kcm::save_catalog(back, {1, 4, 5}, services_fichiers::empty_file_link);
        // Saving what was read and reading it again loses nothing more, because the directories
        // were already gone after the first save.
        kcm::catalog own = kcm::acquire_catalog(services_fichiers::empty_file_link);
        EXPECT_EQ(lines(own), expected);
        EXPECT_EQ(os_test_support::read_file(catalog_file()).substr(0, 15), "1.4.5\nTOOL_KIT\n");
        for (kcm::catalog* x : {&c, &back, &own}) kcm::destroy_catalog(*x);
    });
}

// Files written by hand: what is read and what is refused, every reader
// slot free again after each.
TEST_F(KitCatalog, CatalogFilesReadOrRefused) {
    // A well-formed element line, reused by the cases that vary the header or put something before
    // it.
    const std::string line = "K\tPC_LINUX\tIN_EXECUTABLE\ttool\tOBU-Net\t1.0.0\tB_REPLACE\n";
    // The longest-line case is built to fit when read: 312 letters K and 38 more characters make
    // 350. Its version "1" would be written "1.0.0", four characters more, hence 354 and a
    // refusal. Two lines of one key, on the other hand, are both read, though adding them one by
    // one would be refused.
    const struct {
        std::string what, content;
        // Zero or more is the number of elements that must be read; the negative values choose
        // which exception is expected.
        int elements;  // -1: KIT_CATALOG_ERROR, -2: KIT_VERSIONNING_PROBLEM
        std::string trace;
    } cases[] = {
        {"1.4.5 is read", "1.4.5\nTOOL_KIT\n" + line, 1, ""},
        {"1.5 is read", "1.5\nTOOL_KIT\n" + line, 1, ""},
        {"two header lines", "2.0.0\nPLATFORM_KIT\n", 0, ""},
        {"type in lower case", "1.4.5\n  tool_kit \n" + line, 1, ""},
        {"two lines of one key", "1.4.5\nTOOL_KIT\n" + line + line, 2, ""},
        {"1.4.4 is too old", "1.4.4\nTOOL_KIT\n" + line, -2,
         "ACQUIRE_CATALOG : this kit was build with a too old version of quodrel."},
        {"no version", "x\nTOOL_KIT\n" + line, -1, "ACQUIRE_CATALOG: read error"},
        {"empty file", "", -1, "ACQUIRE_CATALOG: read error"},
        {"unknown type", "1.4.5\nBIG_KIT\n", -1, "ACQUIRE_CATALOG: read error"},
        {"empty kit name", "1.4.5\nTOOL_KIT\n\t" + line.substr(2), -1, "ACQUIRE_CATALOG: read error"},
        {"a field missing", "1.4.5\nTOOL_KIT\nK\tPC_LINUX\tIN_EXECUTABLE\ttool\tOBU-Net\t1.0.0\n", -1,
         "ACQUIRE_CATALOG: read error"},
        {"bad class", "1.4.5\nTOOL_KIT\nK\tPC_LINUX\tEXE\ttool\tOBU-Net\t1.0.0\tB_REPLACE\n", -1,
         "ACQUIRE_CATALOG: read error"},
        {"bad behaviour", "1.4.5\nTOOL_KIT\nK\tPC_LINUX\tNONE\ttool\tOBU-Net\t1.0.0\tB_\n", -1,
         "ACQUIRE_CATALOG: read error"},
        {"version without number", "1.4.5\nTOOL_KIT\nK\tPC_LINUX\tNONE\ttool\tF\tv\tB_ASK\n", -1,
         "ACQUIRE_CATALOG: read error"},
        {"a line too long", "1.4.5\nTOOL_KIT\n" + std::string(400, 'K') + line, -1,
         "ACQUIRE_CATALOG: read error"},
        // What the writer would not give back the same: a name with
        // directories (saved without them), a line that grows past 350
        // characters once written (its version in full).
        {"a name ending in /", "1.4.5\nTOOL_KIT\nK\tPC_LINUX\tIN_EXECUTABLE\tbin/\tF\t1.0.0\tB_ASK\n",
         -1, "ACQUIRE_CATALOG : line 3: an element name holds a \"/\", which the file cannot hold"},
        {"a name with directories",
         "1.4.5\nTOOL_KIT\n" + line + "K\tPC_LINUX\tIN_EXECUTABLE\tbin/tool\tF\t1.0.0\tB_ASK\n", -1,
         "ACQUIRE_CATALOG : line 4: an element name holds a \"/\", which the file cannot hold"},
        {"a line longer once written",
         "1.4.5\nTOOL_KIT\n" + std::string(350 - 38, 'K') + "\tPC_LINUX\tIN_EXECUTABLE\ttool\tF\t1\tB_ASK\n",
         -1, "ACQUIRE_CATALOG : line 3: it cannot be written back"},
        // The text reader would drop a form feed that begins a line.
        {"a form feed first", "1.4.5\nTOOL_KIT\n\f" + line, 1, ""},
    };
    // One child per case, so that a refused file cannot influence how the next one is read.
    for (const auto& c : cases) {
        IN_CHILD_OK(inst.root(), [&] {
            start_unit(inst);
            ets::write_file(inst.file("kit.cat"), c.content);
            const services_fichiers::file_link file =
                services_fichiers::create_file_link(inst.file("kit.cat"));
            // Taken after the unit has its own slot and before the file is opened, so that the
            // comparison at the end concerns this one reading.
            const std::int32_t free_slots = utilitaires_pour_fichiers_texte::nb_places_libres();
            const std::string before = traces();
            // The three branches follow the code of the case: a catalog is read and destroyed, or
            // one of two exceptions is thrown. The version problem has its own type, so it can be
            // told from a damaged file.
            if (c.elements >= 0) {
                kcm::catalog back = kcm::acquire_catalog(file);
                EXPECT_EQ(kcm::get_catalog_size(back), c.elements);
                if (c.what == "two header lines") {
                    EXPECT_EQ(kcm::get_catalog_type(back), kit_types::PLATFORM_KIT);
                }
                kcm::destroy_catalog(back);
            } else if (c.elements == -1) {
                EXPECT_THROW((void)kcm::acquire_catalog(file), kcm::KIT_CATALOG_ERROR);
            } else {
                EXPECT_THROW((void)kcm::acquire_catalog(file), kcm::KIT_VERSIONNING_PROBLEM);
            }
            // Placed after all three branches because the slot must be free again when the reading
            // throws as well as when it succeeds; slots that stayed taken would use up the table.
            EXPECT_EQ(utilitaires_pour_fichiers_texte::nb_places_libres(), free_slots);
            // An empty text means that the case makes no demand on the trace, not that nothing may
            // be traced.
            if (!c.trace.empty()) {
                EXPECT_TRUE(ets::contains(ets::added_since(before, traces()), c.trace));
            }
        }) << c.what;
    }
}

// Names saved without their directories are written in the order of the
// keys the file gives them, so that the file read back and saved again is
// the same file; two names that the file would hold as one key are
// refused, the old file kept.
TEST_F(KitCatalog, ASaveReadAndSavedAgainIsTheSameFile) {
    in_unit([&] {
        const services_fichiers::file_link file =
            services_fichiers::create_file_link(inst.file("kit.cat"));
        // In memory the order is "a/zeta", "b/alpha", "mid"; without the directories it becomes
        // alpha, mid, zeta. Lines written in the order of the memory would be sorted differently
        // after a reading, and the second save would give another file.
        kcm::catalog c = catalog_of(kit_types::TOOL_KIT, {exec("K", "PC_LINUX", "a/zeta"),
                                                          exec("K", "PC_LINUX", "b/alpha"),
                                                          exec("K", "PC_LINUX", "mid")});
        kcm::save_catalog(c, {1, 4, 5}, file);
        const std::string first = os_test_support::read_file(inst.file("kit.cat"));
        EXPECT_EQ(first,
                  "1.4.5\nTOOL_KIT\n"
                  "K\tPC_LINUX\tIN_EXECUTABLE\talpha\tANY_FORMALISM\t1.0.0\tB_REPLACE\n"
                  "K\tPC_LINUX\tIN_EXECUTABLE\tmid\tANY_FORMALISM\t1.0.0\tB_REPLACE\n"
                  "K\tPC_LINUX\tIN_EXECUTABLE\tzeta\tANY_FORMALISM\t1.0.0\tB_REPLACE\n");
        // Saved to the file it was read from and under the same version, so the comparison of the
        // two texts is byte for byte.
        kcm::catalog back = kcm::acquire_catalog(file);
        kcm::save_catalog(back, {1, 4, 5}, file);
        EXPECT_EQ(os_test_support::read_file(inst.file("kit.cat")), first);

        // Two different keys in memory, "a/x" and "b/x", so adding both is allowed; in the file
        // both names would be "x". The clash therefore has to be found by the save.
        kcm::catalog one_key = catalog_of(kit_types::TOOL_KIT, {exec("K", "PC_LINUX", "a/x"),
                                                                exec("K", "PC_LINUX", "b/x")});
        const std::string before = traces();
        EXPECT_THROW(kcm::save_catalog(one_key, {1, 4, 5}, file), kcm::KIT_CATALOG_ERROR);
        // The message gives both names with their directories, since without them the two elements
        // would look alike.
        EXPECT_TRUE(ets::contains(ets::added_since(before, traces()),
                                  "SAVE_CATALOG : two elements would have one key in the file: "
                                  "K\tPC_LINUX\tIN_EXECUTABLE\ta/x\tANY_FORMALISM\t1.0.0\tB_REPLACE and "
                                  "K\tPC_LINUX\tIN_EXECUTABLE\tb/x\tANY_FORMALISM\t1.0.0\tB_REPLACE"));
        // The refusal has to come before the existing file is touched: it still holds the three
        // elements of the earlier save.
        EXPECT_EQ(os_test_support::read_file(inst.file("kit.cat")), first);
        for (kcm::catalog* x : {&c, &back, &one_key}) kcm::destroy_catalog(*x);
    });
}

// A line of exactly 350 characters (the longest the reader holds) is read
// back whole.
TEST_F(KitCatalog, TheLongestLineReadsBack) {
    in_unit([&] {
        // Everything but the kit name, 42 characters long, so the name is made of 350 - 42 = 308
        // letters and the line comes to exactly 350.
        const std::string fixed = "\tPC_LINUX\tIN_EXECUTABLE\ttool\tF\t1.0.0\tB_ASK";
        kcm::catalog c = catalog_of(kit_types::TOOL_KIT,
                                    {element(std::string(350 - fixed.size(), 'K'), "PC_LINUX",
                                             kit_elem_class::IN_EXECUTABLE, "tool", "F", {1, 0, 0},
                                             override_behaviour::B_ASK)});
        // Guards the test itself: if the written form ever changed length, the case would no
        // longer sit on the limit, and this says so.
        EXPECT_EQ(kcm::ce_to_vstring(kcm::get_catalog_element_by_pos(c, 1)).length, 350);
        const services_fichiers::file_link file =
            services_fichiers::create_file_link(inst.file("kit.cat"));
        kcm::save_catalog(c, {1, 4, 5}, file);
        kcm::catalog back = kcm::acquire_catalog(file);
        EXPECT_EQ(lines(back), lines(c));
        kcm::destroy_catalog(c);
        kcm::destroy_catalog(back);
    });
}

// The environment's own catalog may be missing without a word to the user, while a path that was
// given explicitly is reported, as the next test shows.
TEST_F(KitCatalog, MissingCatalogFiles) {
    in_unit([&] {
        // The default file: KIT_CATALOG_ERROR, no trace, nothing shown (no
        // editor is there to be shown anything).
        const std::string before = traces();
        // Also compared after the failure, since a file that could not be opened must not keep its
        // slot.
        const std::int32_t free_slots = utilitaires_pour_fichiers_texte::nb_places_libres();
        EXPECT_THROW((void)kcm::acquire_catalog(services_fichiers::empty_file_link),
                     kcm::KIT_CATALOG_ERROR);
        EXPECT_EQ(traces(), before);
        EXPECT_EQ(utilitaires_pour_fichiers_texte::nb_places_libres(), free_slots);
        // Not initialised: read error, whatever the file.
        kcm::term_kit_catalog_management();
        // The same call on the same missing file as above, but now a trace line is expected: the
        // missing initialisation is reported as a read error.
        EXPECT_THROW((void)kcm::acquire_catalog(services_fichiers::empty_file_link),
                     kcm::KIT_CATALOG_ERROR);
        EXPECT_TRUE(ets::contains(traces(), "ACQUIRE_CATALOG: read error"));
        // Left as constructed, because new_catalog is not needed for a save that must be refused
        // before it looks at the contents.
        kcm::catalog c;
        EXPECT_THROW(kcm::save_catalog(c, {1, 4, 5}, services_fichiers::empty_file_link),
                     kcm::KIT_CATALOG_ERROR);
        EXPECT_TRUE(ets::contains(traces(), "SAVE_CATALOG: conversion error"));
        // The refused save must not have created an empty or partial catalog in the administration
        // directory.
        EXPECT_FALSE(ets::exists(catalog_file()));
    });
}

// A catalog given by path that is not there: traced, and message 345 shown
// in the editor's error window.
TEST_F(KitCatalog, AMissingKitCatalogIsShownToTheUser) {
    scripted_editor::engine_on_loopback engine(inst, [&] {
        // The engine has already started the front end, so start_unit is not used; the catalogue
        // is still needed for number 345 to appear as "[345]".
        load_catalogue(inst);
        kcm::init_kit_catalog_management();
        EXPECT_THROW((void)kcm::acquire_catalog(
                         services_fichiers::create_file_link(inst.file("nowhere.cat"))),
                     kcm::KIT_CATALOG_ERROR);
        EXPECT_TRUE(ets::contains(traces(), "ACQUIRE_CATALOG: file \"" + inst.file("nowhere.cat") +
                                                "\" not found (catalog)"));
    });
    scripted_editor::editor ed(engine.take_editor());
    // The reply is prepared before the connection is served. Button 1 closes the error window,
    // after which acquire_catalog can go on to throw.
    ed.on("AD(1)", {"DP()", "RD(1,1,1,)", "FP()"});
    ed.run_to_end(5000);
    EXPECT_TRUE(engine.finish());
    bool shown = false;
    // Looks through the commands that created window 1, since the message is part of the creation
    // command and not of the activation that was answered.
    for (const std::string& c : ed.starting_with("CE(1,")) shown = shown || ets::contains(c, "[345]");
    EXPECT_TRUE(shown) << testing::PrintToString(ed.transcript());
}

// Two promises are checked together: a save refuses an element that the reader would not give
// back, and a refused save leaves the earlier file byte for byte.
TEST_F(KitCatalog, SavingRefusesWhatCannotBeReadBackAndKeepsTheFile) {
    in_unit([&] {
        const services_fichiers::file_link file =
            services_fichiers::create_file_link(inst.file("kit.cat"));
        kcm::catalog good = catalog_of(kit_types::TOOL_KIT, {exec("K", "PC_LINUX", "bin/k")});
        // A first good save gives the later refusals an old file to preserve.
        kcm::save_catalog(good, {1, 4, 5}, file);
        const std::string saved = os_test_support::read_file(inst.file("kit.cat"));
        const struct {
            // Writes into the fields directly, past the setters, which refuse several of these
            // texts. This is how the save's own check is reached.
            std::string what;
            std::function<void(kcm::catalog_element&)> spoil;
        } cases[] = {
            {"empty kit name", [](kcm::catalog_element& e) { e.kit_name = vstring{}; }},
            {"a TAB in the formalism", [](kcm::catalog_element& e) { e.rel_formalism = to_vstring("a\tb"); }},
            {"a line end in the architecture", [](kcm::catalog_element& e) { e.arch_name = to_vstring("A\n"); }},
            {"a name that is a directory", [](kcm::catalog_element& e) { e.name = to_vstring("bin/"); }},
            {"a negative version", [](kcm::catalog_element& e) { e.version = {1, -1, 0}; }},
            {"no class literal", [](kcm::catalog_element& e) { e.elem_class = static_cast<kit_elem_class>(42); }},
        };
        for (const auto& c : cases) {
            // A new catalog for each case, so that the faults do not add up and each refusal is
            // due to one field.
            kcm::catalog bad = catalog_of(kit_types::TOOL_KIT, {exec("A", "PC_LINUX", "bin/a")});
            // ptr_contenu gives a pointer to the element inside the list, so the change is made in
            // the catalog itself and not in a copy.
            c.spoil(*kcm::glst_catalog_element::ptr_contenu(kcm::glst_catalog_element::premier_element(bad.elements)));
            const std::string before = traces();
            EXPECT_THROW(kcm::save_catalog(bad, {1, 4, 5}, file), kcm::KIT_CATALOG_ERROR) << c.what;
            const std::string added = ets::added_since(before, traces());
            // Two lines are expected: one that describes the element and the general "conversion
            // error" that ends a failed save.
            EXPECT_TRUE(ets::contains(added, "SAVE_CATALOG : an element has a field that cannot be read back: "))
                << c.what;
            EXPECT_TRUE(ets::contains(added, "SAVE_CATALOG: conversion error")) << c.what;
            EXPECT_EQ(os_test_support::read_file(inst.file("kit.cat")), saved) << c.what;
            kcm::destroy_catalog(bad);
        }
        // A directory that does not exist.
        EXPECT_THROW(kcm::save_catalog(good, {1, 4, 5},
                                       services_fichiers::create_file_link(inst.file("no/kit.cat"))),
                     kcm::KIT_CATALOG_ERROR);
        kcm::destroy_catalog(good);
    });
}

// A save killed at any instant leaves the old catalog or the new one, whole.
TEST_F(KitCatalog, AKilledSaveLeavesTheOldOrTheNewFile) {
    // The saver runs for 3000, 10000, 17000 and 24000 microseconds in the four rounds before it is
    // killed, so the kill is likely to fall at different points of a save.
    for (int round = 0; round < 4; ++round) {
        int ready[2];
        // The pipe carries one byte from the saver, the sign that the files to compare with are
        // complete and that the endless saving has begun.
        ASSERT_EQ(::pipe(ready), 0);
        // The child inherits a copy of the buffered output; flushing it first keeps the same text
        // from being written by both processes.
        std::fflush(stdout);
        const pid_t saver = ::fork();
        ASSERT_GE(saver, 0);
        if (saver == 0) {
            ::close(ready[0]);
            ::alarm(30);
            // Output of the saver is discarded, so a process killed in the middle of a line does
            // not disturb the report of the test runner.
            const int null_fd = ::open("/dev/null", O_WRONLY);
            if (null_fd >= 0) ::dup2(null_fd, 1);
            // Becomes true once the byte has been sent. Until then the exit code is 1, which tells
            // a failed preparation from a later failure.
            bool ok = false;
            if (::chdir(inst.root().c_str()) == 0) {
                // Exceptions are caught here because one that left this block would carry the
                // forked copy back into the test runner's code; the child ends with _exit in every
                // case.
                try {
                    start_unit(inst);
                    std::vector<kcm::catalog_element> xs, ys;
                    // Three thousand elements make each save long enough to be interrupted. The
                    // numbers all have five digits, so their order as text is the numeric order.
                    for (int i = 10000; i < 13000; ++i) {
                        xs.push_back(exec("KIT" + std::to_string(i), "PC_LINUX", "x"));
                        ys.push_back(exec("KIT" + std::to_string(i), "SUN_SUNOS", "y"));
                    }
                    // With the other type, the other architecture and one element more, the two
                    // files differ in the header, in each line and in length. A mixture of both
                    // cannot pass for either.
                    ys.push_back(exec("LAST", "SUN_SUNOS", "y"));
                    const kcm::catalog x = catalog_of(kit_types::TOOL_KIT, xs);
                    const kcm::catalog y = catalog_of(kit_types::CUSTOM_KIT, ys);
                    // Each catalog is saved once undisturbed and the result copied aside. These
                    // copies are what the file is compared with after the kill.
                    kcm::save_catalog(y, {1, 4, 5}, services_fichiers::empty_file_link);
                    ets::write_file(inst.file("expected_y"), os_test_support::read_file(catalog_file()));
                    kcm::save_catalog(x, {1, 4, 5}, services_fichiers::empty_file_link);
                    ets::write_file(inst.file("expected_x"), os_test_support::read_file(catalog_file()));
                    // Sent after both copies are written, so the parent does not kill the saver
                    // while the expected files are still incomplete.
                    ok = ::write(ready[1], "r", 1) == 1;
                    // Alternates the two catalogs until the kill. The loop is left by an exception
                    // alone, and the child then exits by itself, which the parent recognises.
                    for (;;) {
                        kcm::save_catalog(y, {1, 4, 5}, services_fichiers::empty_file_link);
                        kcm::save_catalog(x, {1, 4, 5}, services_fichiers::empty_file_link);
                    }
                } catch (...) {
                }
            }
            ::_exit(ok ? 0 : 1);
        }
        ::close(ready[1]);
        // The parent has closed its own writing end, so if the saver dies early the pipe ends,
        // poll returns at once and read gives 0 instead of a byte.
        pollfd p{ready[0], POLLIN, 0};
        char c = 0;
        const bool started = ::poll(&p, 1, 20000) == 1 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
        // Let it save for a few moments, a different span each round.
        if (started) ::usleep(static_cast<useconds_t>(3000 + round * 7000));
        ::kill(saver, SIGKILL);
        // The child is killed and waited for before the assertions, because a failing ASSERT
        // returns from the test and would leave the saver running.
        const int status = os_test_support::wait_child(saver, std::chrono::seconds(10));
        ASSERT_TRUE(started) << "status " << status;
        // Requires death by a signal: a saver that had stopped on an exception would have exited
        // normally, and the round would prove nothing about an interrupted save.
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string now = os_test_support::read_file(catalog_file());
        // The comparison is of whole files, so a shortened catalog or one with lines of both would
        // fail. Either result is right, since the kill may fall before or after the new file takes
        // the place of the old.
        EXPECT_TRUE(now == os_test_support::read_file(inst.file("expected_x")) ||
                    now == os_test_support::read_file(inst.file("expected_y")))
            << "round " << round << ": " << now.size() << " bytes";
    }
    // The next save takes the dead writer's lock over, and leaves no
    // half-written copy beside the catalog: the last kill may have left one,
    // and that save removes it.
    in_unit([&] {
        kcm::catalog c = catalog_of(kit_types::TOOL_KIT, {exec("K", "PC_LINUX", "k")});
        kcm::save_catalog(c, {1, 4, 5}, services_fichiers::empty_file_link);
        // Reading back what was just saved shows that the save went through after the kill and was
        // not held up by what the dead process left.
        kcm::catalog back = kcm::acquire_catalog(services_fichiers::empty_file_link);
        EXPECT_EQ(lines(back), lines(c));
        kcm::destroy_catalog(c);
        kcm::destroy_catalog(back);
    });
    // The final dot in the searched name matters: the catalog itself is "ZT_catalog" and does not
    // match, while a copy with something added after a dot does.
    for (const auto& entry : std::filesystem::directory_iterator(inst.admin()))
        EXPECT_EQ(entry.path().filename().string().find("ZT_catalog."), std::string::npos)
            << entry.path();
}

// ---- dialogues ---------------------------------------------------------------------------

// The editor's answers to the dialogue windows, in order: each the frames
// that answer the window of that id.
struct answers {
    std::vector<std::vector<std::string>> windows;
};

std::string rd(int id, int button, const std::string& t) {
    // The text is sent with its length: rd(1, 1, "[360]") gives "RD(1,1,1,5:[360])", and an empty
    // text gives "RD(4,1,1,)" for window 4.
    return "RD(" + std::to_string(id) + "," + std::to_string(button) + ",1," +
           (t.empty() ? std::string() : std::to_string(t.size()) + ":" + t) + ")";
}
// The window id accepted with the text (an entry's text, a typed line).
std::vector<std::string> accept(int id, const std::string& t = "") {
    // Button 1 with the text, between the DP and FP frames that each reply to a window in this
    // test is wrapped in.
    return {"DP()", rd(id, 1, t), "FP()"};
}
std::vector<std::string> cancel(int id) {
    // Button 2 and no text; the meaning is left to the question, a cancel for most of them and
    // "no" for the hierarchy of a formalism.
    return {"DP()", rd(id, 2, ""), "FP()"};
}

// Runs the body in the front end with an editor that answers window n with
// the n-th group of frames; answers the editor's transcript.
std::vector<std::string> with_editor(const ets::installation& inst,
                                     const std::vector<std::vector<std::string>>& windows,
                                     const std::function<void()>& body) {
    // Besides the kit catalog unit this initialises the current version unit, and both are ready
    // before the body asks its first question.
    scripted_editor::engine_on_loopback engine(inst, [&] {
        load_catalogue(inst);
        kcm::init_kit_catalog_management();
        current_zentoria_version::init_current_zentoria_version();
        body();
    });
    scripted_editor::editor ed(engine.take_editor());
    // Windows are numbered from 1 in the order they open, so the first group answers "AD(1)". A
    // question added or skipped by the unit shifts all the later answers to the wrong windows,
    // which the tests notice by their results.
    for (std::size_t i = 0; i < windows.size(); ++i)
        ed.on("AD(" + std::to_string(i + 1) + ")", windows[i]);
    ed.run_to_end(5000);
    EXPECT_TRUE(engine.finish());
    return ed.transcript();
}

// Looks for the part in any one command, wherever it stands in the transcript, so it says that
// something was shown but not when.
bool holds(const std::vector<std::string>& transcript, const std::string& part) {
    for (const std::string& c : transcript)
        if (ets::contains(c, part)) return true;
    return false;
}

// Six windows in one session: two for the kit type and four for the architecture, each pair ending
// a different way.
TEST_F(KitCatalog, KitTypesAndArchitecturesChosenInTheEditor) {
    const std::vector<std::string> seen = with_editor(
        inst,
        {accept(1, "[360]"), cancel(2), accept(3, "PC/LINUX"), accept(4, "[287]"),
         accept(5, "ULTRA/SOLARIS"), cancel(6)},
        [] {
            // Here a cancel is part of the answer and is read from its field, whereas
            // select_architecture below reports one by throwing.
            const kcm::kit_type_answer chosen = kcm::get_a_kit_type();
            EXPECT_FALSE(chosen.cancelled);
            EXPECT_EQ(chosen.type, kit_types::REGISTERED_TOOL_KIT);
            EXPECT_TRUE(kcm::get_a_kit_type().cancelled);
            vstring arch;
            kcm::select_architecture("where?", false, arch);
            // The entries are shown with a "/" and stored with a "_": choosing "PC/LINUX" gives
            // PC_LINUX, and "ULTRA/SOLARIS" gives ULTRA_SOLARIS.
            EXPECT_EQ(text(arch), "PC_LINUX");
            // The second argument adds the entry [287], which stands for no architecture at all;
            // the first call, with false, did not ask for it.
            kcm::select_architecture("where?", true, arch);
            EXPECT_EQ(text(arch), "NO_ARCHITECTURE_RELATED");
            kcm::select_architecture("where?", true, arch);
            EXPECT_EQ(text(arch), "ULTRA_SOLARIS");
            // Replaced by a value that is no architecture, so that an answer stored despite the
            // cancel could not be mistaken for the old one.
            arch = to_vstring("kept");
            EXPECT_THROW(kcm::select_architecture("where?", false, arch),
                         kcm::KIT_GET_CATALOG_ELEMENT_CANCELLED);
            EXPECT_EQ(text(arch), "kept");
        });
    // The kit type window: question 111, named 118, the seven choices.
    EXPECT_TRUE(holds(seen, "5:[118]")) << testing::PrintToString(seen);
    // The 5 is the length of "[111]", so the search matches the number as a complete text and not
    // as a part of a longer one.
    EXPECT_TRUE(holds(seen, "5:[111]"));
    for (const std::string choice : {"[112]", "[113]", "[114]", "[360]", "[115]", "[309]", "[365]"})
        EXPECT_TRUE(holds(seen, "DS(1,5:" + choice + ")")) << choice;
    // The architectures: named 140, 287 first with the no-architecture choice.
    EXPECT_TRUE(holds(seen, "5:[140]"));
    // Window 3 lists an architecture that nobody chose, which shows that the list offers more than
    // the answers use.
    EXPECT_TRUE(holds(seen, "DS(3,9:SUN/SUNOS)"));
    EXPECT_TRUE(holds(seen, "DS(4,5:[287])"));
}

// Every question of a question-tree file's element, with the refusals of
// the kit name.
TEST_F(KitCatalog, AnElementDefinedInTheEditor) {
    const std::vector<std::string> seen = with_editor(
        inst,
        {accept(1, "[122]"),            // class: SERV_REF_FILE
         accept(2, "zentoria"),         // kit name: refused (127)
         accept(3),                     //   its error window
         accept(4, ""),                 // kit name: empty, refused (128)
         accept(5),                     //   its error window
         accept(6, "myKit"),            // kit name
         accept(7, "menus/tools"),      // name without language
         accept(8, "English"),          // language
         accept(9, "ANY_FORMALISM"),    // related formalism
         accept(10, "MAC/DARWIN"),      // architecture
         accept(11, "2.3"),             // version
         accept(12, "[285]")},          // behaviour: B_LATEST
        [] {
            // All the values passed are the empty ones, NONE, B_NONE, the empty version and empty
            // texts, and each of them means that its question is asked.
            kcm::catalog_element e;
            kcm::new_catalog_element(e);
            kcm::get_catalog_element(e, kit_elem_class::NONE, vstring{}, vstring{}, vstring{},
                                     override_behaviour::B_NONE, vnm::empty_version, "New element",
                                     false);
            // Several answers are changed on their way into the element: "myKit" is put in
            // capitals, the language is appended as ".ENGLISH" to the name, and "2.3" is completed
            // to 2.3.0.
            EXPECT_EQ(kcm::display_line(e),
                      "MYKIT\tMAC_DARWIN\tSERV_REF_FILE\tmenus/tools.ENGLISH\tANY_FORMALISM\t2.3.0\tB_"
                      "LATEST");
        });
    // The name was typed as "zentoria" and is shown in capitals, so it is put in capitals before
    // it is compared with the reserved one.
    EXPECT_TRUE(holds(seen, "[127 ZENTORIA]")) << testing::PrintToString(seen);
    EXPECT_TRUE(holds(seen, "[128]"));
    EXPECT_TRUE(holds(seen, "24:Please select a language"));
    EXPECT_TRUE(holds(seen, "DS(8,6:French)"));
    EXPECT_TRUE(holds(seen, "11:New element"));
    // The related formalism is a typed line that opens with ANY_FORMALISM already in it, 13
    // characters, under the title given by the caller. The architecture window below is a list and
    // ends with an empty text.
    EXPECT_TRUE(holds(seen, "CE(9,1,3,11:New element,7:no help,5:[132],1,2,13:ANY_FORMALISM)"));
    EXPECT_TRUE(holds(seen, "CE(10,1,3,5:[140],7:no help,5:[133],2,1,)"));
}

// Values given are kept and their questions skipped; a cancel leaves the
// element as it was.
TEST_F(KitCatalog, GivenValuesAreNotAskedAndACancelChangesNothing) {
    // Two definitions share the session: the first answers window 1 and the second is cancelled at
    // window 2.
    const std::vector<std::string> seen = with_editor(
        inst, {accept(1, "bin/tool"), cancel(2)}, [] {
            kcm::catalog_element e;
            kcm::new_catalog_element(e);
            // A kit name already in the element counts as given, like the values passed as
            // arguments; it has gone through the setter, hence "GIVEN" below.
            kcm::set_ce_kit_name(e, to_vstring("given"));
            kcm::get_catalog_element(e, kit_elem_class::IN_EXECUTABLE, to_vstring("PC_LINUX"),
                                     to_vstring("OBU-Net"), vstring{}, override_behaviour::B_ASK,
                                     {3, 0, 0}, "T", false);
            EXPECT_EQ(kcm::display_line(e),
                      "GIVEN\tPC_LINUX\tIN_EXECUTABLE\tbin/tool\tOBU-Net\t3.0.0\tB_ASK");
            // Copied after the first definition, so a second one that had stored its class or its
            // name before the cancel would make the comparison fail.
            const kcm::catalog_element before = e;
            EXPECT_THROW(kcm::get_catalog_element(e, kit_elem_class::IN_GLOBAL_DATA, vstring{},
                                                  vstring{}, to_vstring("data"),
                                                  override_behaviour::B_ASK, {3, 0, 0}, "T", true),
                         kcm::KIT_GET_CATALOG_ELEMENT_CANCELLED);
            EXPECT_EQ(e, before);
        });
    // The element name was the only question of the first definition, the
    // related formalism the first of the second.
    EXPECT_TRUE(holds(seen, "5:[131]")) << testing::PrintToString(seen);
    // Seeing this question as the second window confirms that the class and the name "data" were
    // taken as given in the cancelled definition.
    EXPECT_TRUE(holds(seen, "5:[132]"));
    EXPECT_FALSE(holds(seen, "5:[119]"));
    EXPECT_FALSE(holds(seen, "5:[203]"));
}

// A formalism description: the formalism defined in the editor (the kit's
// version taken as its own), stored in the working directory's
// "zt_formalism_description", and the element made of it.
TEST_F(KitCatalog, AFormalismDescriptionDefinedInTheEditor) {
    const std::vector<std::string> seen = with_editor(
        inst,
        {accept(1, "[125]"),     // class: FORMALISM_DESCRIPTION
         accept(2, "OBU-Net"),   // the formalism's name
         cancel(3),              // not hierarchical
         accept(4, ""),          // no verifier
         cancel(5)},             // the second definition cancelled at the name
        [&] {
            kcm::catalog_element e;
            kcm::new_catalog_element(e);
            // The version passed here is used for the formalism as well as for the element, so the
            // user is not asked for it.
            kcm::get_catalog_element(e, kit_elem_class::NONE, vstring{}, vstring{}, vstring{},
                                     override_behaviour::B_NONE, {2, 1, 0}, "Kit", false);
            // Apart from the class and the name of the formalism, nothing of this was asked: the
            // kit is named after the formalism in capitals, there is no architecture, the
            // element's name is that of the file, and the behaviour becomes B_REPLACE.
            EXPECT_EQ(kcm::display_line(e),
                      "OBU-NET\tNO_ARCHITECTURE_RELATED\tFORMALISM_DESCRIPTION\tzt_formalism_"
                      "description\tOBU-Net\t2.1.0\tB_REPLACE");
            formalism_management::formalism f;
            // Read back from the root of the installation, the child's working directory, to show
            // that the file was really written and holds the answers.
            formalism_management::load_one_form_dsc_from_disk(
                services_fichiers::create_file_link(inst.file("zt_formalism_description")), f);
            // The formalism keeps the case it was typed in, although the kit name made from it is
            // in capitals.
            EXPECT_EQ(text(f.id), "OBU-Net");
            EXPECT_EQ(f.version, (vnm::version_descriptor{2, 1, 0}));
            EXPECT_FALSE(f.hierarchic);
            EXPECT_FALSE(f.has_verificator);
            EXPECT_EQ(text(f.ref_file), "OBU-Net.ref");
            // Cancelled at the formalism's name: the element unchanged.
            const kcm::catalog_element before = e;
            // With the class given, the formalism's name is the first question. The version is
            // given again, so this fifth window is the one the script cancels.
            EXPECT_THROW(kcm::get_catalog_element(e, kit_elem_class::FORMALISM_DESCRIPTION,
                                                  vstring{}, vstring{}, vstring{},
                                                  override_behaviour::B_NONE, {2, 1, 0}, "Kit",
                                                  false),
                         kcm::KIT_GET_CATALOG_ELEMENT_CANCELLED);
            EXPECT_EQ(e, before);
        });
    EXPECT_TRUE(holds(seen, "CE(2,1,3,")) << testing::PrintToString(seen);
    EXPECT_TRUE(holds(seen, "[210]"));
    EXPECT_FALSE(holds(seen, "[213]"));  // the version is the kit's
    // The fifth window was activated, so the exception came from the user's cancel and not from a
    // refusal before the question.
    EXPECT_TRUE(holds(seen, "AD(5)"));
}

// Standalone, the same questions are answered on standard input.
TEST_F(KitCatalog, AnElementDefinedOnStandardInput) {
    // A child of its own without the scripted editor, since the process reads its answers from the
    // replaced standard input.
    IN_CHILD_OK(inst.root(), [&] {
        // Class 1, kit name, element name, the formalism by default,
        // architecture 2, version, behaviour 4.
        dialogue_test_support::standalone_with_input("1\ntools\nbin/x\n\n2\n1.2\n4\n",
                                                     inst.file("stdout"));
        load_catalogue(inst);
        kcm::init_kit_catalog_management();
        // Starts empty and passes nothing given, so all seven questions are asked and take the
        // seven lines in turn.
        kcm::catalog_element e;
        kcm::new_catalog_element(e);
        kcm::get_catalog_element(e, kit_elem_class::NONE, vstring{}, vstring{}, vstring{},
                                 override_behaviour::B_NONE, vnm::empty_version, "T", false);
        // Choices are made by position here: class 1 is IN_EXECUTABLE, architecture 2 is PC_LINUX
        // and behaviour 4 is B_ASK. The empty line accepts ANY_FORMALISM, and "1.2" is completed
        // to 1.2.0.
        EXPECT_EQ(kcm::display_line(e),
                  "TOOLS\tPC_LINUX\tIN_EXECUTABLE\tbin/x\tANY_FORMALISM\t1.2.0\tB_ASK");
    });
}

}  // namespace

}  // namespace kit_catalog_management_test
