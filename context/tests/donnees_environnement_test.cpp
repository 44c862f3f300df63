/*
 * Pins the environment's fixed names and limits, and the small functions that build names, version
 * texts, the basic-info lines, the tool notice and the initial administrator password. Plain
 * constants and pure builders are checked in the test process itself. Whatever depends on
 * process-wide state (the system name, the message catalogue, the working directory) runs in a
 * child, which sets that state up first and reports through its exit code and output. The password
 * test also writes its setting into a temporary installation before each child enters it.
 */
#include "context/donnees_environnement.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "context/tests/installation_support.hpp"
#include "system/framework_err_msg.hpp"
#include "system/tests/output_files_test_support.hpp"
#include "system/zt_encapsulation.hpp"

namespace donnees_environnement_test {

namespace {

namespace de = donnees_environnement;
using chv = glst_chaine_variables::internal_glst_chv;
using namespace output_files_test_support;
using installation_support::test_installation;

// Walks the list from its first element and copies each text out. The walk moves the parameter
// alone, and nothing is freed here, so the caller still owns the list and must erase it.
std::vector<std::string> texts(chv::liste l) {
    std::vector<std::string> out;
    for (l = chv::premier_element(l); !chv::el_courant_est_vide(l); l = chv::suivant(l))
        out.push_back(zt_strings::to_string(chv::contenu(l)));
    return out;
}

TEST(EnvironmentConstants, NamesOfTheEnvironment) {
    EXPECT_EQ(de::u_int_proxy, "orvel_proxy");
    EXPECT_EQ(de::tarnhold, "tarnhold");
    EXPECT_EQ(de::unsafe_protocol_keaper, "brevon");
    EXPECT_EQ(de::zentoria_service_id, "zentoria");
    EXPECT_EQ(de::zentoria_service_nb, 7001);
    EXPECT_EQ(zt_strings::to_string(de::min_orvel_protocol_version), "3.0");
    EXPECT_EQ(de::data_service_fichiers, "zt_basic_info");
    EXPECT_EQ(de::framwrk_comm_tub, "-framwrk_on_fifo");
    EXPECT_EQ(de::end_env_par, "-end_env_p");
    EXPECT_EQ(zt_strings::to_string(de::disconnected_lock_name), "ZT_ongoing_session");
    EXPECT_EQ(zt_strings::to_string(de::i_am_finished_lock_name), "ZT_exec_finished");
    EXPECT_EQ(zt_strings::to_string(de::kit_install_desinstall_lock_name), "ZT_install_desinstall");
    EXPECT_EQ(zt_strings::to_string(de::cst_zt_env_var_zt_exec), "ZT_EXECUTABLE_ROOT");
    EXPECT_EQ(zt_strings::to_string(de::default_admin_name), "Administrator");
    EXPECT_EQ(zt_strings::to_string(de::admin_group_name), "Admin");
    EXPECT_EQ(de::language_option, "[-f|-e|-s|-g]");
    EXPECT_EQ(de::last_reg, 2005);
    // A bounded constant keeps the bounded string's NUL tail.
    EXPECT_EQ(de::adm_lock_name, zt_strings::to_vstring("ZT_administration"));
}

TEST(EnvironmentConstants, Architectures) {
    EXPECT_EQ(static_cast<int>(de::zt_available_architectures::MAC_DARWIN), 3);
    EXPECT_EQ(de::image(de::zt_available_architectures::ULTRA_SOLARIS), "ULTRA_SOLARIS");
    // A leading blank and lower case are accepted, but the whole literal is needed: "LINUX" is no
    // architecture and raises.
    EXPECT_EQ(de::to_zt_available_architectures(" pc_linux"),
              de::zt_available_architectures::PC_LINUX);
    EXPECT_THROW((void)de::to_zt_available_architectures("LINUX"), predefined::CONSTRAINT_ERROR);
}

TEST(EnvironmentConstants, SmallBuilders) {
    EXPECT_EQ(zt_strings::to_string(de::form_usr_group_name(zt_strings::to_vstring("guest"))),
              "guest_USR");
    // With "_USR" the 347 letters would come to 351 characters; the builder must raise rather than
    // cut the group name short.
    EXPECT_THROW((void)de::form_usr_group_name(zt_strings::to_vstring(std::string(347, 'g'))),
                 zt_strings::VSTRING_TOO_LONG);
    EXPECT_EQ(de::build_version(3, 0), "3.0");
    EXPECT_EQ(de::build_version(4, 1), "4.1");
    EXPECT_EQ(de::build_version(12, 345), "12.345");
}

TEST(EnvironmentConstants, BasicInfoContentOfAnInstallation) {
    const child_result r = run_in_child([] {
        // The system name is set by the test, so the expected lines do not depend on the machine
        // that runs it.
        zt_encapsulation::ZT_encapsulation_set_system_name_for_tests("Linux");
        chv::liste a = de::make_zt_basic_info_content("/opt/zt", "PC_LINUX");
        // A root that already ends in a slash must not get a second one: both calls have to give
        // "/opt/zt/GLOBAL_ADMIN_DATA".
        chv::liste b = de::make_zt_basic_info_content("/opt/zt/", "PC_LINUX");
        const std::vector<std::string> linux_lines{"PC_LINUX",
                                                   "/opt/zt/GLOBAL_ADMIN_DATA",
                                                   "/opt/zt/MAIN_WORKSPACE",
                                                   "/opt/zt/ZT_EXECUTABLES",
                                                   "/tmp",
                                                   "/opt/zt/TOOLS"};
        check(texts(a) == linux_lines && texts(b) == linux_lines, "the six lines on Linux");
        chv::erase_lst(a);
        chv::erase_lst(b);
        zt_encapsulation::ZT_encapsulation_set_system_name_for_tests("MacOSX");
        chv::liste m = de::make_zt_basic_info_content("/opt/zt", "MAC_DARWIN");
        // Index 4 is the fifth line, the temporary directory: "/tmp" on Linux, a directory under
        // the root here.
        check(texts(m)[4] == "/opt/zt/TMP_DATA", "the root's TMP_DATA elsewhere");
        chv::erase_lst(m);
        check(raises<predefined::CONSTRAINT_ERROR>(
                  [] { (void)de::make_zt_basic_info_content("", "PC_LINUX"); }),
              "an empty root");
        // A root of 340 characters followed by "/GLOBAL_ADMIN_DATA" (18) makes a first path of
        // 358.
        check(raises<zt_strings::VSTRING_TOO_LONG>(
                  [] { (void)de::make_zt_basic_info_content(std::string(340, 'r'), "PC_LINUX"); }),
              "a line too long");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

TEST(EnvironmentConstants, TheToolNoticeComesFromTheCatalogue) {
    const temp_dir dir;
    const std::string catalogue = dir.write("frmwrk_msg.ENGLISH", "63\t$$ $$ ($$) uses $$ $$ $$\n");
    const child_result r = run_in_child([&] {
        framework_err_msg::internal_msg_erreur::reset_for_tests();
        framework_err_msg::internal_msg_erreur::init_gest_message_generique(catalogue);
        const std::string m =
            de::make_copyright_message("ignored", 1, 2, 3, 4, 5, 6, "dravis", "1.0", "(c) them");
        check(m == "dravis 1.0 ((c) them) uses 1.2 3.4 5.6", "message 63: " + m);
        // 200 characters together are accepted, 201 refused before the catalogue.
        (void)de::make_copyright_message("", 0, 0, 0, 0, 0, 0, std::string(100, 'a'),
                                         std::string(50, 'b'), std::string(50, 'c'));
        // 100 + 50 + 51 characters is one too many. The output expected below holds this refusal's
        // line alone, so the 200-character call before it must print nothing.
        check(raises<types_predefinis::PANIQUE_A_BORD>([] {
                  (void)de::make_copyright_message("", 0, 0, 0, 0, 0, 0, std::string(100, 'a'),
                                                   std::string(50, 'b'), std::string(51, 'c'));
              }),
              "201 characters");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out,
              "MAKE_COPYRIGHT_MESSAGE : name+version/copyright has more than 200 characters\n");
}

TEST(EnvironmentConstants, TheInitialAdministratorPasswordIsAnInstallationSetting) {
    const test_installation inst;
    const std::string file = inst.admin + "/ZT_initial_admin_password";
    // The value is the first line, without its line ending, whether that is "\n", "\r\n" or the
    // end of the file. An empty first line means no value, even when the second line holds one.
    const struct {
        const char* content;  // nullptr: no file
        const char* value;    // nullptr: no value
    } cases[] = {
        {nullptr, nullptr},      {"482913\n", "482913"},
        {"482913", "482913"},    {"482913\r\nrest\n", "482913"},
        {"\n482913\n", nullptr}, {"", nullptr},
    };
    for (const auto& c : cases) {
        ::unlink(file.c_str());
        // The file of the previous case has just been removed, so a case with null content really
        // runs without a file.
        if (c.content != nullptr) write_file(file, c.content);
        const child_result r = run_in_child([&] {
            inst.enter();
            const std::optional<std::string> v = de::default_admin_password();
            // Comparing an optional with a string is false when the optional is empty, so an
            // absent value fails the check here instead of being read.
            check(c.value == nullptr ? !v.has_value() : v == std::string(c.value), "the value");
            check(de::default_usr_password() == v, "both names give the same value");
        });
        EXPECT_EQ(r.exit_code, 0) << (c.content ? c.content : "<none>") << r.error;
        // The password must not show up in any trace on standard output.
        EXPECT_EQ(r.out, "") << "nothing traced";
    }
    // Anything but a regular file is refused at once, a named pipe without
    // a writer included.
    ::unlink(file.c_str());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // An ordinary blocking open for reading on a named pipe waits until a writer comes, so a
    // failure here would show as a hang and not as a wrong value.
    const child_result fifo = run_in_child([&] {
        inst.enter();
        check(!de::default_admin_password().has_value(), "a named pipe");
    });
    EXPECT_EQ(fifo.exit_code, 0) << fifo.error;
    ::unlink(file.c_str());
    // A directory exists under the right name but has no content to read, so it must count as no
    // value, like an absent file.
    ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
    const child_result directory = run_in_child([&] {
        inst.enter();
        check(!de::default_admin_password().has_value(), "a directory");
    });
    EXPECT_EQ(directory.exit_code, 0) << directory.error;
}

}  // namespace

}  // namespace donnees_environnement_test
