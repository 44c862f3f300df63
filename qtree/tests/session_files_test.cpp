// The session files of a question tree: its session variables and service
// tags kept in the directory ZT_MNGR of the session's model directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "context/contexte_global.hpp"
#include "context/tests/installation_support.hpp"
#include "qtree/gest_arbre_question.hpp"
#include "qtree/qtree_services.hpp"
#include "qtree/tests/qtree_test_support.hpp"
#include "registries/formalism_management.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"

namespace session_files_test {

namespace {

namespace qs = qtree_services;
namespace qa = gest_arbre_question;
using lst = qs::internal_lst_sv;
using output_files_test_support::check;
using output_files_test_support::exists;
using output_files_test_support::read_file;
using output_files_test_support::write_file;
using qtree_test_support::vs;

// An installation with a connected user whose home is "home", the session
// "s1" of the formalism "OBU-Net" and the model date "2024-MAR-05-10-20-30".
struct session_place {
    // The order of these members matters: home is built from inst.root and zt_mngr from home, and
    // members are initialised in the order of their declaration.
    installation_support::test_installation inst;
    std::string home = inst.root / "home";
    std::string zt_mngr = home + "/OBU-Net/s1/ZT_MNGR";

    // In the (child) process: the installation entered and the session set.
    void enter() const {
        // Sets process-wide state, so it is called in a child and the test process keeps its own.
        // The home directory, formalism id and session name set here must agree with zt_mngr
        // above, the path where the tests look for the files.
        inst.enter();
        contexte_global::set_execution_mode(false, false);  // a session server
        gestion_utilisateurs::users u;
        u.user_id = vs("alice");
        u.user_home_dir = vs(home);
        contexte_global::set_connected_user(u);
        formalism_management::formalism f;
        f.id = vs("OBU-Net");
        contexte_global::set_session_formalism(f);
        contexte_global::set_session_name("s1");
        // The date that load_session_variables holds against the .model.date file, when there is
        // one.
        contexte_global::set_model_date("2024-MAR-05-10-20-30");
    }
    // Writes a file of the session's ZT_MNGR directory (made when missing).
    void write(const std::string& name, const std::string& text) const {
        services_fichiers::create_dir_if_does_not_exist(zt_mngr);
        write_file(zt_mngr + "/" + name, text);
    }
};

// A list freed at the end of a block.
struct list {
    qs::lst_sv l = lst::empty_olist;
    list() = default;
    list(const list&) = delete;
    list& operator=(const list&) = delete;
    ~list() { lst::erase_lst(l); }
    // The list as one comparable text, in list order. A persistent variable A of value x gives
    // "VARIABLE A=x P;", and a tag S that was never launched gives "SERVICE_TAG S 001;", its
    // digits being launched_ok, launched_pb and never_launched.
    std::string text() const {
        std::string s;
        // Starts from premier_element because l need not stand on the first cell.
        for (qs::lst_sv c = lst::premier_element(l); !lst::el_courant_est_vide(c);
             c = lst::suivant(c)) {
            const qs::session_variable& e = *lst::ptr_contenu(c);
            s.append(qs::image(e.var_kind)).append(" ").append(e.name);
            if (e.var_kind == qs::var_type::VARIABLE)
                s.append("=").append(e.value).append(e.persistent ? " P" : " -");
            else
                s.append(e.launched_ok ? " 1" : " 0")
                    .append(e.launched_pb ? "1" : "0")
                    .append(e.never_launched ? "1" : "0");
            s.append(";");
        }
        return s;
    }
};

// Runs body in a child that entered the place; checks it ended well.
void in_session(const session_place& p, const std::function<void()>& body) {
    // Each call is a new process, so nothing in memory passes from one to the next: what a later
    // call reads back can only have come through the files.
    const auto r = output_files_test_support::run_in_child([&] {
        p.enter();
        body();
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << "\n" << r.out;
}

TEST(SessionFiles, OnlyPersistentVariablesAndEveryTagAreWritten) {
    const session_place p;
    in_session(p, [] {
        list l;
        l.l = lst::ajouter_ordonne(qs::create_session_variable(vs("A"), vs("x"), true), l.l);
        // B is not persistent, so it must be missing from the file. The tag has no such flag and
        // is written.
        l.l = lst::ajouter_ordonne(qs::create_session_variable(vs("B"), vs("y"), false), l.l);
        l.l =
            lst::ajouter_ordonne(qs::create_session_service_tag(vs("S"), false, false, true), l.l);
        qs::save_session_variables(l.l, "session_var.usr");
    });
    EXPECT_EQ(read_file(p.zt_mngr + "/session_var.usr"),
              "VARIABLE\tA\tx\nSERVICE_TAG\tS\tFALSE\tFALSE\tTRUE\n");

    in_session(p, [] {
        list l;
        // An entry that is not in the file, to show that a load replaces the list instead of
        // adding to it.
        l.l = lst::ajouter_ordonne(qs::create_session_variable(vs("old"), vs("1"), true), l.l);
        qs::load_session_variables(l.l, "session_var.usr");
        // The line holds no persistent flag; a variable read from a file comes back as persistent.
        check(l.text() == "VARIABLE A=x P;SERVICE_TAG S 001;", l.text());
    });

    // An empty list: no entry line (the output files end a file that received
    // nothing with one line end), and nothing read back.
    in_session(p, [] {
        qs::save_session_variables(lst::empty_olist, "services_tag.usr");
        list l;
        l.l = lst::ajouter_ordonne(qs::create_session_variable(vs("old"), vs("1"), true), l.l);
        qs::load_session_variables(l.l, "services_tag.usr");
        // A file that exists but has no entry empties the list, whereas a missing file leaves it
        // as it was.
        check(l.text().empty(), l.text());
    });
    EXPECT_EQ(read_file(p.zt_mngr + "/services_tag.usr"), "\n");
}

// Saving what the file holds already leaves it alone (its time of change
// untouched); anything else is written.
TEST(SessionFiles, AFileThatHoldsTheVariablesAlreadyIsLeftAlone) {
    const session_place p;
    // Saves both files from a fresh process, so finding nothing changed has to come from the
    // file's content and not from something remembered.
    const auto save = [&](bool with_b) {
        in_session(p, [&] {
            list l;
            l.l = lst::ajouter_ordonne(qs::create_session_variable(vs("A"), vs("x"), true), l.l);
            if (with_b)
                l.l = lst::ajouter_ordonne(qs::create_session_variable(vs("B"), vs("y"), true), l.l);
            qs::save_session_variables(l.l, "session_var.usr");
            qs::save_session_variables(lst::empty_olist, "services_tag.usr");
        });
    };
    const auto changed_at = [&](const std::string& name) {
        struct stat st {};
        // Whole seconds are enough, as the times compared are decades apart; -1 stands for a file
        // that cannot be examined and matches no expected time.
        return ::stat((p.zt_mngr + "/" + name).c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
    };
    save(false);
    // Access and modification times set 1000 seconds after the epoch. A rewrite would bring the
    // present time, so the test can tell one without waiting for the clock to move.
    const timespec past[2] = {{1000, 0}, {1000, 0}};
    for (const char* name : {"session_var.usr", "services_tag.usr"})
        ASSERT_EQ(::utimensat(AT_FDCWD, (p.zt_mngr + "/" + name).c_str(), past, 0), 0);
    save(false);
    EXPECT_EQ(changed_at("session_var.usr"), 1000);
    EXPECT_EQ(changed_at("services_tag.usr"), 1000);
    EXPECT_EQ(read_file(p.zt_mngr + "/session_var.usr"), "VARIABLE\tA\tx\n");
    EXPECT_EQ(read_file(p.zt_mngr + "/services_tag.usr"), "\n");
    // B makes the variables differ from the file, so that one is rewritten; the tags are still the
    // same, and their file must keep its old time.
    save(true);
    EXPECT_EQ(read_file(p.zt_mngr + "/session_var.usr"), "VARIABLE\tA\tx\nVARIABLE\tB\ty\n");
    EXPECT_NE(changed_at("session_var.usr"), 1000);
    EXPECT_EQ(changed_at("services_tag.usr"), 1000);
}

TEST(SessionFiles, TheModelDateDecidesWhetherTheFilesAreRead) {
    const session_place p;
    p.write("session_var.usr", "VARIABLE\tA\tx\n");
    struct row {
        const char* what;
        const char* date_file;  // null: no date file
        std::string expected;
    };
    // The files are read when there is no date or the dates agree. With another date they are
    // passed over and the list stays as the caller had it.
    const row rows[] = {
        {"no date file", nullptr, "VARIABLE A=x P;"},
        {"the session's date", "2024-MAR-05-10-20-30\n", "VARIABLE A=x P;"},
        {"another date", "2023-JAN-01-00-00-00\n", "VARIABLE kept=1 -;"},
    };
    for (const row& r : rows) {
        // Each row puts the date file in the state it needs, so no row depends on the one before.
        if (r.date_file != nullptr)
            p.write(".model.date", r.date_file);
        else
            ::unlink((p.zt_mngr + "/.model.date").c_str());
        in_session(p, [&] {
            list l;
            l.l =
                lst::ajouter_ordonne(qs::create_session_variable(vs("kept"), vs("1"), false), l.l);
            qs::load_session_variables(l.l, "session_var.usr");
            check(l.text() == r.expected, std::string(r.what) + ": " + l.text());
        });
    }
    // No session file: the list stays.
    in_session(p, [] {
        list l;
        l.l = lst::ajouter_ordonne(qs::create_session_variable(vs("kept"), vs("1"), false), l.l);
        qs::load_session_variables(l.l, "services_tag.usr");
        check(l.text() == "VARIABLE kept=1 -;", l.text());
    });
}

TEST(SessionFiles, LinesAreReadWhateverTheirCaseAndNoneLinesMakeNoEntry) {
    const session_place p;
    // Z comes before A here, while the result must be in name order. Of the five lines only two
    // make an entry: the NONE lines and the blank one are skipped.
    p.write("services_tag.usr",
            "service_tag\tZ\ttrue\tfalse\tFalse\n"
            "NONE\tM\t\n"
            "\n"
            "SERVICE_TAG\tA\tFALSE\tTRUE\tFALSE\n"
            "NONE\tN\t\n");
    in_session(p, [] {
        list l;
        qs::load_session_variables(l.l, "services_tag.usr");
        // Lower and mixed case are accepted for the kind and the flags: "true false False" gives
        // 100.
        check(l.text() == "SERVICE_TAG A 010;SERVICE_TAG Z 100;", l.text());
    });
}

TEST(SessionFiles, AMalformedLineFailsTheReadAndKeepsTheList) {
    const session_place p;
    // In the first text a good line comes before the bad one, so A has been read when the failure
    // comes and must still not show up in the list. In the second the kind is right but MAYBE is
    // no boolean.
    for (const char* text :
         {"VARIABLE\tA\tx\nBOGUS\tB\tx\n", "SERVICE_TAG\tS\tTRUE\tMAYBE\tFALSE\n"}) {
        p.write("session_var.usr", text);
        // Not in_session, which expects a child that ends well: this one has to end with the
        // exception.
        const auto r = output_files_test_support::run_in_child([&] {
            p.enter();
            list l;
            l.l =
                lst::ajouter_ordonne(qs::create_session_variable(vs("kept"), vs("1"), false), l.l);
            try {
                qs::load_session_variables(l.l, "session_var.usr");
            } catch (...) {
                check(l.text() == "VARIABLE kept=1 -;", l.text());
                // All the reader's places are free again, so the failure did not leave the session
                // file open.
                check(utilitaires_pour_fichiers_texte::nb_places_libres() == 5,
                      "the file is closed");
                // Thrown again so that the child ends with it and r.error carries its name. If the
                // load did not fail at all, r.error would not match and the test would fail.
                throw;
            }
        });
        EXPECT_EQ(r.error, "CONSTRAINT_ERROR") << text;
    }
}

TEST(SessionFiles, ReadingTraces) {
    const session_place p;
    p.write("session_var.usr", "VARIABLE\tA\tx\n");
    const auto r = output_files_test_support::run_in_child([&] {
        p.enter();
        // Turned on after enter, so that the expected output starts with the first load.
        utilitaires_traces::enable_trace(
            utilitaires_traces::categorie_de_traces::U_GEST_ARBRE_QUESTION);
        list l;
        qs::load_session_variables(l.l, "session_var.usr");
        // A missing file still gives the entry and exit traces, with no "Lu" line between them.
        qs::load_session_variables(l.l, "absent");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out,
              "--> LOAD_SESSION_VARIABLES (TAB_VAR, session_var.usr)\n"
              "  Lu: \"VARIABLE\tA\tx\"\n"
              "<-- LOAD_SESSION_VARIABLES\n"
              "--> LOAD_SESSION_VARIABLES (TAB_VAR, absent)\n"
              "<-- LOAD_SESSION_VARIABLES\n");
}

TEST(SessionFiles, TheContextOfATreeGoesToItsOwnPairOfFiles) {
    const session_place p;
    in_session(p, [] {
        // The tree holds its own variables and tags, so save_session_context takes no lists; its
        // flag picks the pair of files, .adm for true and .usr for false.
        qa::question_tree t = qa::create_qtree(qa::create_node(qa::node_type::ROOT, "Admin"));
        qa::add_service_tag(t, vs("MANAGE"));
        qa::set_service_tag(t, vs("MANAGE"), true, false, false);
        qa::add_session_var(t, vs("mode"), vs("expert"), true);
        qa::save_session_context(t, true);
    });
    EXPECT_EQ(read_file(p.zt_mngr + "/session_var.adm"), "VARIABLE\tmode\texpert\n");
    EXPECT_EQ(read_file(p.zt_mngr + "/services_tag.adm"),
              "SERVICE_TAG\tMANAGE\tTRUE\tFALSE\tFALSE\n");
    // Saving with the flag set must not touch the other pair.
    EXPECT_FALSE(exists(p.zt_mngr + "/session_var.usr"));
    // Other names than in the .adm files, so that reading the wrong pair would show in the checks
    // below.
    p.write("session_var.usr", "VARIABLE\tother\t1\n");
    p.write("services_tag.usr", "SERVICE_TAG\tOTHER\tTRUE\tTRUE\tTRUE\n");

    in_session(p, [] {
        // A tag the tree made since the files were written is gone after the read.
        qa::question_tree t = qa::create_qtree(qa::create_node(qa::node_type::ROOT, "Admin"));
        qa::add_service_tag(t, vs("NEW"));
        qa::get_session_context(t, true);
        check(qs::get_session_var_value(qa::session_vars(t), vs("mode")) == vs("expert"),
              "variable");
        check(qs::get_service_tag_lok(qa::service_tags(t), vs("MANAGE")), "tag");
        check(!lst::existe_estampille(qa::service_tags(t), vs("NEW")), "replaced");
        check(!lst::existe_estampille(qa::service_tags(t), vs("OTHER")), "never the .usr files");

        // The other way round: with the flag false, the second tree gets its variables from the
        // .usr file.
        qa::question_tree u = qa::create_qtree(qa::create_node(qa::node_type::ROOT, "Services"));
        qa::get_session_context(u, false);
        check(qs::get_session_var_value(qa::session_vars(u), vs("other")) == vs("1"),
              "services tree");
    });
}

}  // namespace

}  // namespace session_files_test
