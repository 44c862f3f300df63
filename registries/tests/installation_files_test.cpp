// An installation file that is not what its writer writes, at the name of
// each file the registries read: a named pipe, a directory, a device, a
// link that points nowhere, a loop of links, a 3 GB sparse file, CR-LF line
// ends and a byte-order mark.  Each reader refuses it in words that name
// the file (traced under INTERNAL_ERROR before its failure), waits on
// nothing, takes no memory for it, and writes nothing over it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "registries/accounting_management.hpp"
#include "registries/tests/bad_installation_files.hpp"
#include "registries/tests/registries_test_support.hpp"
#include "system/interface_os.hpp"

namespace installation_files_test {

namespace {

namespace gu = gestion_utilisateurs;
namespace gg = gestion_groupes;
namespace fm = formalism_management;
namespace am = accounting_management;
using namespace registries_test_support;
using bad_installation_files::bad_thing;
using bad_installation_files::bad_things;
using bad_installation_files::kind_at;

// One reader: the file it reads, a text its writer writes there, the
// reading, and the operation that names its refusals.
struct reader {
    const char* name;
    const char* file;  // in the global administration directory
    std::string good_text;
    const char* operation;
    std::function<void()> read;
};

const std::string users_text =
    "This is the file that contains all the users of the\nZentoria environment\n\nNB_USERS 1\n\n"
    "DEF_USER\nAdministrator\n/h/adm\nab\n\n";
const std::string groups_text =
    "This is the file that contains all the groups of the\nZentoria platform\n\nNB_GROUP 1\n\n"
    "DEF_GROUP\nAdmin\nAdministrator\nEND_DEF_GROUP\n\n";

std::string formalism_text() {
    return read_file(std::string(ZT_SOURCE_DIR) + "/registries/tests/golden/ZT_formalisms");
}

std::vector<reader> readers() {
    return {
        {"users", "ZT_users", users_text, "GET_USER_LIST_INFO",
         [] {
             gu::init_users_management();
             (void)gu::get_nb_users();
         }},
        {"groups", "ZT_groups", groups_text, "INIT_GROUPS_MANAGEMENT",
         [] { gg::init_groups_management(); }},
        {"formalisms", "ZT_formalisms", formalism_text(), "ACQUIRE_FORMALISM_LIST",
         [] { fm::init_formalism_management(); }},
        {"accounting report", "ZT_accounting", "2010-MAR-07-9-5-3\tjdoe\tdravis\tEND_OK\n",
         "PRODUCE_ASCII_FROM_ACCOUNTING",
         [] {
             am::produce_ascii_from_accounting(services_fichiers::recup_nom(
                                                   services_fichiers::categorie_de_fichiers::
                                                       FRAMEWORK_GLOBAL_ADMIN,
                                                   "report"),
                                               true, false, false, false, {}, {});
         }},
        {"formalism description", "OBU-Net.zt_formalism_description", "OBU-Net\n",
         "LOAD_ONE_FORM_DSC_FROM_DISK",
         [] {
             fm::init_formalism_management();
             fm::formalism f;
             fm::load_one_form_dsc_from_disk(
                 services_fichiers::recup_nom(
                     services_fichiers::categorie_de_fichiers::FRAMEWORK_GLOBAL_ADMIN,
                     "OBU-Net.zt_formalism_description"),
                 f);
         }},
    };
}

TEST(InstallationFiles, EachReaderRefusesEachBadThingNamingTheFile) {
    for (const reader& r : readers()) {
        for (const bad_thing& b : bad_things) {
            const test_installation inst;
            const std::string path = admin_file(inst, r.file);
            // The other registries' files are what their writers write.
            if (std::string(r.file) != "ZT_users") write_file(admin_file(inst, "ZT_users"), users_text);
            if (std::string(r.file) != "ZT_groups") write_file(admin_file(inst, "ZT_groups"), groups_text);
            b.make(path, r.good_text);
            const std::string before = kind_at(path);
            const child_result c = run_in_child([&] {
                enter(inst);
                r.read();
            });
            const std::string line = std::string(r.operation) + " : the file " + path + " " + b.words;
            EXPECT_EQ(c.exit_code, 3) << r.name << ", " << b.name << ": " << c.out;
            EXPECT_NE(c.out.find(line), std::string::npos)
                << r.name << ", " << b.name << ": " << c.error << "\n" << c.out;
            EXPECT_EQ(c.error.find("bad_alloc"), std::string::npos) << r.name << ", " << b.name;
            // Something stands at the name: never "no file".
            EXPECT_EQ(c.out.find("It seems that there is no"), std::string::npos)
                << r.name << ", " << b.name << ": " << c.out;
            EXPECT_EQ(c.out.find("not found"), std::string::npos)
                << r.name << ", " << b.name << ": " << c.out;
            EXPECT_EQ(kind_at(path), before) << r.name << ", " << b.name;
        }
    }
}

// A run of dravis by jdoe, to record.
am::accounting_data jdoe_run() {
    am::accounting_data record = am::create_new_accounting_data();
    am::put_user_name(record, zt_strings::to_vstring("jdoe"));
    am::put_tool_name(record, zt_strings::to_vstring("dravis"));
    return record;
}

// The appends refuse what the report refuses, a link first of all, so that
// the accounting file is never read where it is not written; a file written
// with CR-LF line ends is still appended to (the report refuses it).
TEST(InstallationFiles, TheAccountingAppendRefusesWhatItCannotWriteInWords) {
    for (const bad_thing& b : bad_things) {
        const std::string name = b.name;
        if (name == "CR-LF" || name == "BOM") continue;
        const test_installation inst;
        const std::string path = admin_file(inst, "ZT_accounting");
        b.make(path, "");
        const std::string before = kind_at(path);
        const child_result c = run_in_child([&] {
            enter(inst);
            am::accounting_data record = jdoe_run();
            check(!am::record_tool_run(record), "not recorded");
            check(!record.written, "left for a later call");
            am::put_new_accounting_data(record);
        });
        EXPECT_EQ(c.exit_code, 3) << b.name;
        EXPECT_NE(c.out.find("PUT_NEW_ACCOUNTING_DATA : the file " + path + " " + b.words),
                  std::string::npos)
            << b.name << "\n" << c.out;
        EXPECT_NE(c.out.find("PUT_NEW_ACCOUNTING_DATA : the run of dravis by jdoe is not recorded "
                             "in the accounting file; the answer goes on"),
                  std::string::npos)
            << b.name << "\n" << c.out;
        EXPECT_EQ(kind_at(path), before) << b.name;
    }
    // A link to a regular file: refused by both, in the same words.
    const test_installation inst;
    const std::string path = admin_file(inst, "ZT_accounting");
    write_file(admin_file(inst, "elsewhere"), "2010-MAR-07-9-5-3\tjdoe\tdravis\tEND_OK\n");
    ASSERT_EQ(::symlink(admin_file(inst, "elsewhere").c_str(), path.c_str()), 0);
    const std::string words =
        " is a link, through which runs are never recorded: the accounting file is a file of the "
        "administration directory itself";
    const child_result c = run_in_child([&] {
        enter(inst);
        am::accounting_data record = jdoe_run();
        check(!am::record_tool_run(record), "not recorded");
        check(raises<predefined::USE_ERROR>([] {
                  am::produce_ascii_from_accounting(
                      services_fichiers::recup_nom(
                          services_fichiers::categorie_de_fichiers::FRAMEWORK_GLOBAL_ADMIN, "report"),
                      true, false, false, false, {}, {});
              }),
              "the report refused");
    });
    EXPECT_EQ(c.exit_code, 0) << c.error << c.out;
    EXPECT_NE(c.out.find("PUT_NEW_ACCOUNTING_DATA : the file " + path + words), std::string::npos)
        << c.out;
    EXPECT_NE(c.out.find("PRODUCE_ASCII_FROM_ACCOUNTING : the file " + path + words),
              std::string::npos)
        << c.out;
    EXPECT_EQ(read_file(admin_file(inst, "elsewhere")), "2010-MAR-07-9-5-3\tjdoe\tdravis\tEND_OK\n");
}

// A dangling link at the groups file or the users file is never taken for
// no file: no default file replaces the administrator's link, inside the
// environment where a missing file would be made.
TEST(InstallationFiles, NoDefaultFileIsWrittenOverADanglingLink) {
    for (const char* file : {"ZT_groups", "ZT_users"}) {
        const test_installation inst;
        write_file(admin_file(inst, "ZT_initial_admin_password"), "Initial-Pa55\n");
        if (std::string(file) == "ZT_groups") write_file(admin_file(inst, "ZT_users"), users_text);
        const std::string path = admin_file(inst, file);
        const std::string target = inst.root / "not_mounted/ZT_file";
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        const child_result c = run_in_child([&] {
            enter(inst);
            with_menu_caches(false);
            if (std::string(file) == "ZT_groups") {
                gu::init_users_management();
                gg::init_groups_management();
            } else {
                gu::init_users_management();
                (void)gu::get_nb_users();
            }
        });
        EXPECT_EQ(c.exit_code, 3) << file << ": " << c.out;
        EXPECT_NE(c.out.find(" : the file " + path + " is a link that points nowhere"),
                  std::string::npos)
            << file << ": " << c.out;
        EXPECT_EQ(kind_at(path), "link to " + target) << file;
        EXPECT_EQ(c.out.find("creating default"), std::string::npos) << file << ": " << c.out;
    }
}

// A users file whose count is lower than its blocks would lose the last
// accounts at the next rewrite: refused, naming the file and both counts.
TEST(InstallationFiles, AUsersFileThatCountsTooFewAccountsIsRefused) {
    const test_installation inst;
    std::string text = users_text + "DEF_USER\njdoe\n/h/jdoe\nab\n\nDEF_USER\nzed\n/h/zed\nab\n\n";
    write_file(admin_file(inst, "ZT_users"), text);
    const child_result c = run_in_child([&] {
        enter(inst);
        gu::init_users_management();
        (void)gu::get_nb_users();
    });
    EXPECT_EQ(c.error, "GESTION_UTILISATEURS.USERS_MANAGEMENT_ERROR") << c.out;
    EXPECT_EQ(c.out, "GET_USER_LIST_INFO : the file " + admin_file(inst, "ZT_users") +
                         " counts 1 users (NB_USERS) but holds 3 blocks DEF_USER: its count is to "
                         "be corrected\nGET_USER_LIST_INFO : The user management file is corrupted\n");
}

}  // namespace

}  // namespace installation_files_test
