// Reading question trees from description files: an installation's menu
// read for different users and architectures, the building actions' rules
// (texts, rights, preconditions, references), nested files, the scanner's
// rules, reference files edited and written back, and the menu depth.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "context/donnees_environnement.hpp"
#include "qtree/qtree_lexical_io.hpp"
#include "qtree/tests/qtree_reader_support.hpp"

namespace qtree_parser_test {

namespace {

using namespace qtree_reader_support;
using types_predefinis::languages;
using zt_strings::to_vstring;

// ---- an installation's menu ----------------------------------------------------------

struct fixture_menu {
    reader_installation ri;
    // Paths of the written files. The reader is given root, which leads to a and b; a leads to
    // nested through the 'Tools' sub-menu, and nested leads to c.
    std::string root, a, nested, c, b;

    // The files are written from the leaves up, because each text embeds the path of the file it
    // names: c goes into nested, nested into a, and a into root. Writing one of them before the
    // path it quotes is set would put an empty path in its text.
    fixture_menu() {
        // The two entries share this file but name different architectures, so a read for PC_LINUX
        // keeps 'Draw' and a read for SUN4 keeps 'Legacy'. 'Legacy' lists no user: its exclusive
        // mode admits everyone not named, and the architecture clause still says where the service
        // is present.
        c = ri.file("draw_services", R"(services_file begin
service (terminal, 'Draw')
   access inclusive all_users architecture ('PC_LINUX') end_access
   begin_precondition true end_precondition
   executable ($(ZT_TOOLS_ROOT)'bin/draw', '', comm_nms, DRAW) protocol (safe)
      question_info (stop_allowed, historic, several_objects, input_formalism)
end_service
service (terminal, 'Legacy')
   access exclusive architecture ('SUN4') end_access
   begin_precondition '1' /= %level end_precondition
   executable ('bin/legacy', '', comm_std_out, RUN) protocol (unsafe)
      question_info (stop_not_allowed, historic, no_info, no_formalism)
end_service
end
)");
        nested = ri.file("tool_menu",
                         "reference_file ('Tool menu')\nbegin\n   service ('" + c + "')\nend\n");
        // Two entries here depend on the group 'Devs': 'Check' at the first level and the 'Debug'
        // mark inside 'Options'. The other entries are open to the users of these tests, so
        // reading for a member and for a non-member shows the purge working at both levels.
        a = ri.file("analysis_services", R"(/* The analysis services */
services_file
begin
service (terminal, 'Check')
   access inclusive group ('Devs') end_access
   begin_precondition true end_precondition
   executable ($(ZT_ADMIN_DIR)'bin/check', 'check.params', comm_nammed_pipe, CHECK)
      protocol (safe)
      question_info (stop_allowed, no_historic, one_object, no_formalism)
end_service
service (terminal, 'Run')
   access inclusive all_users end_access
   begin_precondition launched_ok (CHECK) end_precondition
   executable ('bin/run', '-fast', comm_std_out, RUN) protocol (unsafe)
      question_info (stop_not_allowed, historic, info_text, 'PetriNet')
end_service
service (non_terminal, 'Tools')
   access exclusive user ('nobody') end_access
   begin_precondition not %mode = 'locked' end_precondition
   reference (')" + nested + R"(') end_service
service (lst_check_marks, 'Options')
   access inclusive all_users end_access
   begin_precondition true end_precondition
   service (check_mark, 'Verbose')
      access inclusive all_users end_access
      begin_precondition true end_precondition
      check_mark (on, VERBOSE, '-v')
   end_service
   service (check_mark, 'Debug')
      access inclusive group ('Devs') end_access
      begin_precondition (never_launched (RUN)) or (launched_pb (RUN)) end_precondition
      check_mark (off, DEBUG, '-d')
   end_service
end_service
end
)");
        // This file sits in the administration directory because root names it through
        // $(ZT_ADMIN_DIR) and not by its full path. The location and the designator must stay in
        // step, or root would lead to a file that does not exist.
        b = ri.inst.admin + "/admin_services";
        // Keywords are in capitals or mixed case here and in small letters in the other files, so
        // one menu covers the spellings. The two access lists name alice in opposite modes: she
        // gets 'Admin tool' and not 'Report', and another user gets the reverse.
        write_file(b, R"(SERVICES_FILE BEGIN
SERVICE (TERMINAL, (FRENCH => 'Outil', ENGLISH => 'Admin tool'))
   ACCESS INCLUSIVE USER ('alice') END_ACCESS
   BEGIN_PRECONDITION (%mode = 'x') AND (FALSE) END_PRECONDITION
   EXECUTABLE ($(ZT_ADMIN_DIR)'bin/admin', '', COMM_NAMMED_PIPE, ADMIN) PROTOCOL (SAFE)
      QUESTION_INFO (STOP_ALLOWED, HISTORIC, NO_INFO, NO_FORMALISM)
END_SERVICE
Service (Terminal, 'Report')
   Access Exclusive User ('alice') End_Access
   Begin_Precondition True End_Precondition
   Executable ('bin/report', 'r', Comm_Nms, REPORT) Protocol (Safe)
      Question_Info (Stop_Allowed, Historic, No_Info, No_Formalism)
End_Service
END
)");
        // The entry after next_are_subtrees comes from the other side of the reference file's
        // separator, yet in the tree its services stand at the same level as those of the first
        // entry, directly under ROOT.
        root = ri.file(
            "root",
            "reference_file ('Services')\nbegin\n   service ('" + a +
                "')\n   next_are_subtrees\n   service ($(ZT_ADMIN_DIR)'admin_services')\nend\n");
    }

    // Reads the menu for one user and returns the tree's text, a "--" line and the tags as one
    // string, so that a single comparison covers both. The read is made in a child process, and
    // its results come back as named blocks in the child's output.
    std::string read(std::string_view user, std::string_view architecture = "PC_LINUX",
                     languages language = languages::ENGLISH) const {
        const child_result r = run_in_child([&] {
            ri.enter(default_groups, language, architecture);
            // The count is taken after ri.enter and compared as a difference, so nodes that exist
            // before the read do not matter. It must be taken again only once read_menu has
            // returned, when the tree it built is gone.
            const std::int64_t nodes = gaq::internal_tree::live_node_count();
            read_menu(root, user);
            emit("left", std::to_string(gaq::internal_tree::live_node_count() - nodes) + "\n");
        });
        EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
        // The exit code does not tell whether the read succeeded: a read that ends with an
        // exception can still leave the child with exit code 0 and report the exception's name in
        // the "error" block. Here that block has to be absent.
        EXPECT_EQ(block(r.out, "error"), "<none>") << r.out;
        EXPECT_EQ(block(r.out, "left"), "0\n") << "nodes left once the tree is dropped";
        return block(r.out, "tree") + "--\n" + block(r.out, "tags");
    }

    // This line and those of the next functions are the expected text for one entry, with its
    // indentation and line end, so a test builds a whole tree by joining them in menu order. The
    // path is the administration directory followed by the quoted text, as $(ZT_ADMIN_DIR) is
    // replaced during the read.
    std::string check() const {
        return "  MENU_ITEM 'Check' + exec=" + ri.inst.admin +
               "/bin/check params=check.params name=CHECK comm=COMM_NAMMED_PIPE safe stop "
               "no_historic object if TRUE_CONSTANT\n";
    }
    // Unsafe, stop_not_allowed and historic leave no word in the printed line; their opposites
    // appear as "safe", "stop" and "no_historic". The quoted formalism of the description gives
    // "out=PetriNet", where no_formalism prints nothing.
    static std::string run() {
        return "  MENU_ITEM 'Run' + exec=bin/run params=-fast name=RUN comm=COMM_STD_OUT text "
               "out=PetriNet if OPR_LAUNCHED_OK('CHECK')\n";
    }
    // The "not" covers the whole comparison, %mode = 'locked', and not its left operand alone,
    // hence CMP_EQ inside OPR_NOT. The access list excludes a user that no test reads for, so the
    // sub-menu is present in each expected tree.
    static std::string tools() {
        return "  SMENU_ENTRY 'Tools' + if OPR_NOT(CMP_EQ(%mode, 'locked'))\n";
    }
    // Four spaces instead of two, as the entry stands below 'Tools'. $(ZT_TOOLS_ROOT) brings the
    // formalism and the architecture into the path; PC_LINUX can be fixed in the text because the
    // entry is kept for that architecture alone.
    std::string draw() const {
        return "    MENU_ITEM 'Draw' + exec=" + ri.inst.tools +
               "/OBU-Net/PC_LINUX/bin/draw params= name=DRAW comm=COMM_NMS safe stop objects "
               "out=OBU-Net if TRUE_CONSTANT\n";
    }
    // The string stays on the left of the comparison, as written in the file: '1' /= %level gives
    // CMP_NEQ('1', %level), with no reordering of the operands.
    static std::string legacy() {
        return "    MENU_ITEM 'Legacy' + exec=bin/legacy params= name=RUN comm=COMM_STD_OUT if "
               "CMP_NEQ('1', %level)\n";
    }
    // With debug false, the list still stands with its 'Verbose' mark alone: losing one mark
    // removes neither the list nor the other mark. The caller passes whether the user belongs to
    // 'Devs'.
    static std::string options(bool debug) {
        std::string s =
            "  LST_CHECK_MARKS 'Options' + if TRUE_CONSTANT\n"
            "    CHECK_MARK 'Verbose' + name=VERBOSE params=-v on if TRUE_CONSTANT\n";
        if (debug)
            s += "    CHECK_MARK 'Debug' + name=DEBUG params=-d if "
                 "OPR_OR(OPR_NOT_LAUNCHED('RUN'), OPR_LAUNCHED_PB('RUN'))\n";
        return s;
    }
    // The text is a parameter because the file gives this entry one name for each language. The
    // precondition contains FALSE and the entry is expected all the same: preconditions are
    // carried in the tree as expressions, and only access rights remove entries from the menu.
    std::string admin(std::string_view text) const {
        return "  MENU_ITEM '" + std::string(text) + "' + exec=" + ri.inst.admin +
               "/bin/admin params= name=ADMIN comm=COMM_NAMMED_PIPE safe stop if "
               "OPR_AND(CMP_EQ(%mode, 'x'), FALSE_CONSTANT)\n";
    }
    static std::string report() {
        return "  MENU_ITEM 'Report' + exec=bin/report params=r name=REPORT comm=COMM_NMS safe "
               "stop if TRUE_CONSTANT\n";
    }
    // Every service met has a tag, whatever the user may reach.
    static std::string tags() {
        // In name order, not in the order of the files. RUN is the internal name of both 'Run' and
        // 'Legacy' and has one tag, and the check marks VERBOSE and DEBUG have none. The figures
        // 0,0,1 are those of a tag not restored from a session file.
        return "ADMIN:0,0,1\nCHECK:0,0,1\nDRAW:0,0,1\nREPORT:0,0,1\nRUN:0,0,1\n";
    }
};

// For alice on PC_LINUX, the menu lacks 'Legacy' because of its architecture and 'Report' because
// she is the user it excludes. As a member of 'Devs' she gets both 'Check' and the 'Debug' mark.
TEST(QtreeMenu, GroupMemberSeesTheGroupsEntries) {
    const fixture_menu f;
    EXPECT_EQ(f.read("alice"), "ROOT 'Services' +\n" + f.check() + f.run() + f.tools() + f.draw() +
                                   f.options(true) + f.admin("Admin tool") + "--\n" + f.tags());
}

// Against alice's menu, carol loses 'Check', 'Debug' and 'Admin tool' and gains 'Report'. The
// expected tags are the same string as for alice, so an entry cut from the menu must still have
// given its tag.
TEST(QtreeMenu, NonMemberLosesTheGroupsEntries) {
    const fixture_menu f;
    EXPECT_EQ(f.read("carol"), "ROOT 'Services' +\n" + f.run() + f.tools() + f.draw() +
                                   f.options(false) + f.report() + "--\n" + f.tags());
}

// The nested file swaps 'Draw' for 'Legacy', two levels below the root. Reading in French also
// changes 'Admin tool' to 'Outil', while entries with a single plain text keep it whatever the
// language.
TEST(QtreeMenu, AnotherArchitectureSwapsTheArchitectureEntries) {
    const fixture_menu f;
    EXPECT_EQ(f.read("alice", "SUN4", languages::FRENCH),
              "ROOT 'Services' +\n" + f.check() + f.run() + f.tools() + f.legacy() +
                  f.options(true) + f.admin("Outil") + "--\n" + f.tags());
}

TEST(QtreeMenu, TheSessionContextIsRestoredBeforeTheTagsAreAdded) {
    const fixture_menu f;
    // CHECK is the internal name of a service in the menu and GONE belongs to none. The order of
    // work matters: restoring first lets CHECK keep 1,0,0 when its service is met, while adding
    // tags first could leave it with the fresh 0,0,1 or twice in the list.
    f.ri.session_file(
        "services_tag.usr",
        "SERVICE_TAG\tCHECK\tTRUE\tFALSE\tFALSE\nSERVICE_TAG\tGONE\tFALSE\tTRUE\tFALSE\n");
    f.ri.session_file("session_var.usr", "VARIABLE\tmode\tlocked\n");
    // The .adm file is for the administrator's menu. It gives RUN a flag that the user's files do
    // not, so a mix-up between the two sets of session files shows in the tags of either read.
    f.ri.session_file("services_tag.adm", "SERVICE_TAG\tRUN\tFALSE\tTRUE\tFALSE\n");
    // The same menu as the administrator's: its own session files.
    const std::string admin_root = f.ri.inst.admin + "/Admin_root_reference";
    // The text is the same as root's, so the two menus differ only by the path they are read from.
    // Any difference between the two lists of tags therefore comes from the session files chosen
    // for that path.
    write_file(admin_root, read_file(f.root));
    // Both reads run in one child on purpose: the second has to replace the tags and variables
    // left by the first. With a child for each read, leftovers such as GONE or mode=locked could
    // not be noticed.
    const child_result r = run_in_child([&] {
        f.ri.enter();
        read_menu(f.root, "alice");
        read_menu(admin_root, "alice");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(block(r.out, "tags"),
              "ADMIN:0,0,1\nCHECK:1,0,0\nDRAW:0,0,1\nGONE:0,1,0\nREPORT:0,0,1\nRUN:0,0,1\n");
    EXPECT_EQ(block(r.out, "vars"), "mode=locked\n");
    // Both reads write blocks with the same names, and the checks above take the first of them.
    // Cutting the output at the end of the first "vars" block makes the next searches find those
    // of the second read.
    const std::string admin = r.out.substr(r.out.find("#</vars>"));
    EXPECT_EQ(block(admin, "tags"),
              "ADMIN:0,0,1\nCHECK:0,0,1\nDRAW:0,0,1\nREPORT:0,0,1\nRUN:0,1,0\n");
    // No variables file was written for the administrator, so the list has to be empty. It would
    // still hold mode=locked if the second read kept the variables of the first.
    EXPECT_EQ(block(admin, "vars"), "");
}

// ---- building actions -------------------------------------------------------------------

// One terminal service with those texts, access list, precondition and
// body, read for a user in an environment language with a groups file
// (none when empty), as the only entry of a root file.
struct service_case {
    // Placed right after "(terminal, " in the service, so it is either one quoted string or a
    // whole parenthesised list of LANGUAGE => 'text' pairs, with its own parentheses.
    std::string texts = "'S'";
    std::string access = "access inclusive all_users end_access";
    std::string pre = "true";
    // Empty stands for a plain executable body that is accepted as it is, so a case that tests
    // rights, texts or preconditions need not give one.
    std::string body = {};
    std::string user = "bob";
    languages language = languages::ENGLISH;
    std::string groups = std::string(default_groups);
    bool no_user_check = false;
};

// The installation lives as long as the reader, so a test can still compare the entries with its
// directories after the reads, as the one on designated directories does.
struct service_reader {
    reader_installation ri;

    // Each case's entry line in the raw tree (before the purge), or the name
    // of the exception that ended its read; the cases are read one after the
    // other in one child.
    std::vector<std::string> entries(const std::vector<service_case>& cases) const {
        // The files of the cases are written before the child starts, each pair under its own
        // number, as in svc3 and root3. The number ties together a case, its files and its output
        // block.
        std::vector<std::string> roots;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const service_case& c = cases[i];
            const std::string n = std::to_string(i);
            const std::string svc =
                ri.file("svc" + n,
                        "services_file begin service (terminal, " + c.texts + ") " + c.access +
                            " begin_precondition " + c.pre + " end_precondition " +
                            (c.body.empty()
                                 ? "executable ('x', 'p', comm_nms, X) protocol (safe) "
                                   "question_info (stop_allowed, historic, no_info, no_formalism)"
                                 : c.body) +
                            " end_service end\n");
            roots.push_back(
                ri.file("root" + n, "reference_file ('M') begin service ('" + svc + "') end\n"));
        }
        const child_result r = run_in_child([&] {
            for (std::size_t i = 0; i < cases.size(); ++i) {
                const service_case& c = cases[i];
                const std::string n = std::to_string(i);
                // Entered again for each case, since the groups file and the language belong to
                // the case. Entering once before the loop would read the later cases with the
                // settings of the first.
                ri.enter(c.groups, c.language);
                try {
                    gaq::question_tree t;
                    qtree_parser::service_ref_file_descriptor d;
                    // decode_prog is called directly to get the tree before the purge: an entry
                    // the user may not reach is still there, marked "-". After read_menu it would
                    // be missing, and a refusal could not be told from an entry that was never
                    // built.
                    qtree_parser::decode_prog(roots[i], to_vstring(c.user), t, true, true, false, d,
                                              c.no_user_check);
                    const std::string all = tree_text(t);
                    // Drops the root's line and the entry's indentation. In "ROOT 'M' +" and its
                    // line end, the line end is at 10, and 10 + 3 skips it and two spaces, so the
                    // text starts at 13 with the entry's kind.
                    emit("entry" + n, all.substr(all.find('\n') + 3));
                } catch (const zt_error::error& e) {
                    // A case that fails is recorded under its own number and the loop goes on, so
                    // cases that are expected to be refused can stand between accepted ones in the
                    // same table.
                    emit("entry" + n, std::string(e.name()) + "\n");
                }
            }
        });
        EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
        std::vector<std::string> out;
        // Results are put back in the order of the cases, one for each, so tests can pair e[i]
        // with rows[i] without a key.
        for (std::size_t i = 0; i < cases.size(); ++i)
            out.push_back(block(r.out, "entry" + std::to_string(i)));
        return out;
    }

    std::string entry(const service_case& c) const { return entries({c}).front(); }
};

// The start of an entry line: its kind, name and active flag.
std::string head_of(const std::string& entry) {
    // "MENU_ITEM 'S' +" has 9 + 1 + 3 + 1 + 1 = 15 characters, the last one being the flag. The
    // length fits the default name 'S'; with a longer one the flag would be cut off.
    return entry.substr(0, 15);
}

// The fourth and third rows show the first and last choices: for the list SPANISH, GERMAN, a
// German environment finds its own text, and a French one finds neither French nor English and
// takes 'Abrir', the first given.
TEST(QtreeActions, MenuTextIsTheEnvironmentLanguagesElseEnglishElseTheFirst) {
    struct row {
        std::string texts;
        languages env;
        std::string name;  // empty: the read ends
    } rows[] = {
        {"(ENGLISH => 'Open', FRENCH => 'Ouvrir')", languages::FRENCH, "Ouvrir"},
        {"(ENGLISH => 'Open', FRENCH => 'Ouvrir')", languages::GERMAN, "Open"},
        {"(SPANISH => 'Abrir', GERMAN => 'Offnen')", languages::FRENCH, "Abrir"},
        {"(SPANISH => 'Abrir', GERMAN => 'Offnen')", languages::GERMAN, "Offnen"},
        {"(FRENCH => 'a', ENGLISH => 'b', FRENCH => 'c')", languages::GERMAN, "b"},
        {"(FRENCH => 'a', ENGLISH => 'b', FRENCH => 'c')", languages::FRENCH, ""},
        {"(GERMAN => 'g')", languages::FRENCH, "g"},
        {"'plain'", languages::SPANISH, "plain"},
    };
    std::vector<service_case> cases;
    for (const row& r : rows) cases.push_back({.texts = r.texts, .language = r.env});
    const service_reader reader;
    const std::vector<std::string> e = reader.entries(cases);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const row& r = rows[i];
        // An empty name marks the row whose list gives FRENCH twice while the environment is
        // French: the read ends with a syntax error. The same list read in a German environment
        // passes and gives the English text.
        if (r.name.empty())
            EXPECT_EQ(e[i], "QTREE_PARSER.QTREE_SYNTAXIC_ERROR\n") << r.texts;
        else
            EXPECT_EQ(e[i].substr(0, e[i].find(" +")), "MENU_ITEM '" + r.name + "'") << r.texts;
    }
}

// Inclusive mode starts from nobody and exclusive mode from everybody, and the users and groups
// listed are the exceptions. Architectures are a separate condition with the same meaning in both
// modes: when some are listed, the current one, PC_LINUX here, must be among them. Thus "inclusive
// architecture ('PC_LINUX')" admits nobody, as no user is listed, and "exclusive architecture
// ('SUN4')" fails on the architecture.
TEST(QtreeActions, AccessListsAdmitAsTheirRulesSay) {
    struct row {
        std::string access;
        std::string user;
        bool active;
    } rows[] = {
        {"access inclusive user ('bob') end_access", "bob", true},
        {"access inclusive user ('Bob') end_access", "bob", false},
        {"access exclusive user ('bob') end_access", "bob", false},
        {"access exclusive user ('bob') end_access", "carol", true},
        {"access inclusive group ('Devs') end_access", "bob", true},
        {"access inclusive group ('Devs') end_access", "carol", false},
        {"access exclusive group ('Devs') end_access", "carol", true},
        {"access inclusive user ('x') group ('Devs') end_access", "alice", true},
        {"access inclusive all_users end_access", "anyone", true},
        {"access exclusive all_users end_access", "anyone", false},
        {"access inclusive architecture ('PC_LINUX') end_access", "bob", false},
        {"access exclusive architecture ('PC_LINUX') end_access", "bob", true},
        {"access exclusive architecture ('SUN4') end_access", "bob", false},
        {"access inclusive all_users architecture ('SUN4') end_access", "bob", false},
        {"access inclusive all_users architecture ('SUN4') architecture ('PC_LINUX') end_access",
         "bob", true},
    };
    std::vector<service_case> cases;
    for (const row& r : rows) cases.push_back({.access = r.access, .user = r.user});
    const service_reader reader;
    const std::vector<std::string> e = reader.entries(cases);
    // Names are compared with their case, as the row for 'Bob' read by bob shows. The whole entry
    // is added to the message because the head alone would not show why a read ended early.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(head_of(e[i]), std::string("MENU_ITEM 'S' ") + (rows[i].active ? "+" : "-"))
            << rows[i].access << " for " << rows[i].user << "\n"
            << e[i];
}

// The word input_formalism is not kept in the entry: the reader puts the session's formalism,
// OBU-Net, in its place. The word several_objects gives "objects", where one_object gives
// "object".
TEST(QtreeActions, InputFormalismIsTheSessionsFormalism) {
    const service_reader reader;
    EXPECT_EQ(reader.entry({.body = "executable ('b', '', comm_nms, X) protocol (safe) "
                                    "question_info (stop_allowed, historic, several_objects, "
                                    "input_formalism)"}),
              "MENU_ITEM 'S' + exec=b params= name=X comm=COMM_NMS safe stop objects "
              "out=OBU-Net if TRUE_CONSTANT\n");
}

TEST(QtreeActions, TheFormalismsMissingDevelopersGroupAdmitsNobody) {
    // The developers' group of the session's formalism may be missing from
    // the registry: the entry is inactive in either mode, and the read goes
    // on.  Any other missing group ends the read.
    const std::string groups =
        "This is the file that contains all the groups of the\nZentoria platform\n\nNB_GROUP 0\n\n";
    const service_reader reader;
    // The order of the cases also matters to the check: the first two must not stop the loop, and
    // the third, with a group missing for another reason, must end its own read with an exception.
    // The registry itself is present and readable, with zero groups.
    const std::vector<std::string> e = reader.entries({
        {.access = "access inclusive group ('OBU-Net_developers') end_access", .groups = groups},
        {.access = "access exclusive group ('OBU-Net_developers') end_access", .groups = groups},
        {.access = "access exclusive group ('Testers') end_access", .groups = groups},
    });
    EXPECT_EQ(head_of(e[0]), "MENU_ITEM 'S' -") << "inclusive";
    // Exclusive mode would normally admit bob, who is not in the group. Since the group cannot be
    // found, the entry is inactive here too, so the missing group counts as a refusal and not as
    // an empty list.
    EXPECT_EQ(head_of(e[1]), "MENU_ITEM 'S' -") << "exclusive";
    EXPECT_EQ(e[2], "QTREE_PARSER.QTREE_SYNTAXIC_ERROR\n");
}

// The user is empty and each of the four lists would refuse it or fail in a checked read:
// everybody excluded, a foreign architecture twice, and a group that is not registered. With
// no_user_check set, none of them counts, and the unknown group does not end the read.
TEST(QtreeActions, WithoutUserCheckEveryEntryIsActive) {
    std::vector<service_case> cases;
    for (const char* access : {"access exclusive all_users end_access",
                               "access inclusive architecture ('SUN4') end_access",
                               "access exclusive user ('x') architecture ('SUN4') end_access",
                               "access inclusive group ('Ghost') end_access"})
        cases.push_back({.access = access, .user = "", .no_user_check = true});
    const service_reader reader;
    const std::vector<std::string> e = reader.entries(cases);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(head_of(e[i]), "MENU_ITEM 'S' +") << cases[i].access;
}

// Operands of "and" and "or" stand in their own parentheses, and nesting them builds nested
// operators. Parentheses around a lone condition are not accepted: "(((true)))" ends the read.
// Both sides of a comparison may be variables or strings, the empty string included.
TEST(QtreeActions, PreconditionsBuildTheirTrees) {
    struct row {
        std::string text;
        std::string tree;
    } rows[] = {
        {"true", "TRUE_CONSTANT"},
        {"false", "FALSE_CONSTANT"},
        {"launched_ok (A)", "OPR_LAUNCHED_OK('A')"},
        {"launched_pb (A)", "OPR_LAUNCHED_PB('A')"},
        {"never_launched (A)", "OPR_NOT_LAUNCHED('A')"},
        {"%v = 'x'", "CMP_EQ(%v, 'x')"},
        {"'x' /= %v", "CMP_NEQ('x', %v)"},
        {"not not true", "OPR_NOT(OPR_NOT(TRUE_CONSTANT))"},
        {"(true) or ((false) and (%a = %b))",
         "OPR_OR(TRUE_CONSTANT, OPR_AND(FALSE_CONSTANT, CMP_EQ(%a, %b)))"},
        {"(((true)))", "<error>"},
        {"('' = '') and (not launched_ok (B))",
         "OPR_AND(CMP_EQ('', ''), OPR_NOT(OPR_LAUNCHED_OK('B')))"},
    };
    std::vector<service_case> cases;
    for (const row& r : rows) cases.push_back({.pre = r.text});
    const service_reader reader;
    const std::vector<std::string> e = reader.entries(cases);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The tree starts 4 characters after " if " and the line end is dropped, hence the 5: for
        // " if TRUE_CONSTANT" and its line end, 18 - 5 leaves the 13 characters of the name. An
        // exception's name has no " if ", which is how the refused row gives "<error>".
        const std::size_t at = e[i].find(" if ");
        EXPECT_EQ(at == std::string::npos ? std::string("<error>")
                                          : e[i].substr(at + 4, e[i].size() - at - 5),
                  rows[i].tree)
            << rows[i].text << "\n"
            << e[i];
    }
}

// The two rows take opposite values for protocol, stop and historic, and different kinds of
// information, so a swap between two of the fields changes at least one of the lines.
TEST(QtreeActions, BodiesFillTheirEntries) {
    struct row {
        std::string body;
        std::string line;
    } rows[] = {
        {"executable ('b', 'p', comm_std_out, X) protocol (unsafe) question_info "
         "(stop_not_allowed, no_historic, info_text, no_formalism)",
         "exec=b params=p name=X comm=COMM_STD_OUT no_historic text"},
        {"executable ('b', 'p', comm_nammed_pipe, X) protocol (safe) question_info "
         "(stop_allowed, historic, one_object, 'F')",
         "exec=b params=p name=X comm=COMM_NAMMED_PIPE safe stop object out=F"},
    };
    std::vector<service_case> cases;
    for (const row& r : rows) cases.push_back({.body = r.body});
    const service_reader reader;
    const std::vector<std::string> e = reader.entries(cases);
    // The whole line is compared, not a part of it, so a word that should have been left out, such
    // as "safe" in the first row, makes the test fail as well as one that is missing.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(e[i], "MENU_ITEM 'S' + " + rows[i].line + " if TRUE_CONSTANT\n") << rows[i].body;
}

TEST(QtreeActions, DesignatedDirectoriesGiveFullPaths) {
    struct row {
        std::string designator;
        // A pointer to member, because the table is built before the installation exists. The
        // directory's value is read later from reader.ri.inst, once the reader has been made.
        std::string test_installation::*directory;
        // What the reader adds between the directory and the quoted path. The two designators
        // based on the tools directory differ here: ZT_TOOLS_ROOT adds the formalism and the
        // architecture, ZT_FORMALISM_ROOT the formalism alone.
        std::string below;
    } rows[] = {
        {"ZT_ADMIN_DIR", &test_installation::admin, ""},
        {"ZT_EXECUTABLE_ROOT", &test_installation::programs, "/PC_LINUX"},
        {"ZT_MAIN_WORKSPACE", &test_installation::workspace, ""},
        {"ZT_TOOLS_ROOT", &test_installation::tools, "/OBU-Net/PC_LINUX"},
        {"ZT_FORMALISM_ROOT", &test_installation::tools, "/OBU-Net"},
    };
    std::vector<service_case> cases;
    for (const row& r : rows)
        cases.push_back({.body = "executable ($(" + r.designator +
                                 ")'bin/tool', '$(x)', comm_nms, X) protocol (safe) question_info "
                                 "(stop_allowed, historic, no_info, no_formalism)"});
    const service_reader reader;
    const std::vector<std::string> e = reader.entries(cases);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const row& r = rows[i];
        // The search text runs from "exec=" to the space after the parameters, so neither extra
        // text before the directory nor a longer parameter string can pass.
        EXPECT_NE(
            e[i].find("exec=" + reader.ri.inst.*r.directory + r.below + "/bin/tool params=$(x) "),
            std::string::npos)
            << r.designator << "\n"
            << e[i];
    }
}

TEST(QtreeReader, TwoServicesOfOneNameGiveOneTagAndAFailedReadLeavesNoName) {
    const reader_installation ri;
    const std::string exe =
        " protocol (safe) question_info (stop_allowed, historic, no_info, no_formalism) "
        "end_service\n";
    // 'A' and 'B' share the internal name SAME, and 'B' admits nobody. One tag is expected, so
    // neither the repeat nor the refused entry changes the result.
    const std::string svc = ri.file(
        "svc",
        "services_file begin\n"
        "service (terminal, 'A') access inclusive all_users end_access begin_precondition true "
        "end_precondition executable ('a', '', comm_nms, SAME)" +
            exe +
            "service (terminal, 'B') access exclusive all_users end_access begin_precondition true "
            "end_precondition executable ('b', '', comm_nms, SAME)" +
            exe + "end\n");
    // 'C' is complete and correct, so its name STALE is recorded before the reader meets "oops"
    // and gives up. An error inside the service itself might come too early to leave a name
    // behind.
    const std::string broken =
        ri.file("broken",
                "services_file begin\n"
                "service (terminal, 'C') access inclusive all_users end_access begin_precondition "
                "true end_precondition executable ('c', '', comm_nms, STALE)" +
                    exe + "oops end\n");
    const std::string good =
        ri.file("good", "reference_file ('M') begin service ('" + svc + "') end\n");
    const std::string bad =
        ri.file("bad", "reference_file ('M') begin service ('" + broken + "') end\n");
    // The failed read must come first, and in the same child: the point is that its leftover name
    // is gone when the next read adds its tags. The count of names is taken between the two, while
    // STALE is still there.
    const child_result r = run_in_child([&] {
        ri.enter();
        read_menu(bad, "bob");
        emit("names", std::to_string(qtree_parser::lst_internal_names().size()) + "\n");
        read_menu(good, "bob");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(block(r.out, "error"), "QTREE_PARSER.QTREE_SYNTAXIC_ERROR\n");
    EXPECT_EQ(block(r.out, "names"), "1\n");                   // left by the failed read
    EXPECT_EQ(block(r.out, "tags"), "SAME:0,0,1\n") << r.out;  // not STALE
}

// Many services, their internal names in a scrambled order and some of
// them twice, after tags restored from the session file: one tag for each
// name, in name order, the restored ones keeping their flags.
TEST(QtreeReader, ManyServicesGiveOneTagEachInNameOrder) {
    const reader_installation ri;
    std::string text = "services_file begin\n";
    std::set<std::string> names{"T5", "T999"};
    for (int i = 1; i <= 700; ++i) {
        // Spreads 700 services over names from T1 to T600, so at least 100 of them repeat a name.
        // Numbers divisible by 7 use another multiplier, which varies how far apart the repeats
        // fall: 1 gives 389 + 1, T390, as 601 does again, and 7 gives 91 + 1, T92.
        const int k = i % 7 == 0 ? (i * 13) % 600 + 1 : (i * 389) % 600 + 1;
        std::string name(1, 'T');
        name += std::to_string(k);
        names.insert(name);
        text += "service (terminal, 'E" + std::to_string(i) +
                "') access inclusive all_users end_access begin_precondition true end_precondition "
                "executable ('e', '', comm_nms, " + name + ") protocol (safe) question_info "
                "(stop_allowed, historic, no_info, no_formalism) end_service\n";
    }
    const std::string svc = ri.file("many", text + "end\n");
    const std::string root = ri.file("many_root", "reference_file ('M') begin service ('" + svc + "') end\n");
    // T999 is beyond the highest generated name, 600, so its tag can come from this file alone. T5
    // is in both, as service 236 gives 236 * 389 % 600 + 1 = 5, and must keep its restored flags.
    // The two lines are out of name order, so the tags cannot simply follow the file.
    ri.session_file("services_tag.usr", "SERVICE_TAG\tT999\tFALSE\tTRUE\tFALSE\nSERVICE_TAG\tT5\tTRUE\tFALSE\tFALSE\n");
    const child_result r = run_in_child([&] {
        ri.enter();
        read_menu(root, "bob");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // Names are sorted as text and not as numbers: T10 comes before T2. A tag list ordered by the
    // figures after the T would fail here.
    std::string expected;
    for (const std::string& n : names)  // std::set: byte order, as the bounded strings'
        expected += n + (n == "T5" ? ":1,0,0\n" : n == "T999" ? ":0,1,0\n" : ":0,0,1\n");
    EXPECT_EQ(block(r.out, "tags"), expected);
}

// An empty list of services is not an error. The raw tree and the final menu both have the ROOT
// line alone, with its title, so the purge must cope with a root that has no entries; a warning in
// the output tells about the empty file.
TEST(QtreeReader, AnEmptyRootReferenceFileGivesTheEmptyMenu) {
    const reader_installation ri;
    const std::string root = ri.file("root", "reference_file ('Nothing') begin end\n");
    const child_result r = run_in_child([&] {
        ri.enter();
        gaq::question_tree t;
        qtree_parser::service_ref_file_descriptor d;
        qtree_parser::decode_prog(root, to_vstring("bob"), t, true, true, false, d);
        emit("raw", tree_text(t));
        read_menu(root, "bob");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(block(r.out, "raw"), "ROOT 'Nothing' +\n");
    EXPECT_NE(r.out.find("QTREE_PARSER : Warning, empty reference file\n"), std::string::npos);
    EXPECT_EQ(block(r.out, "tree"), "ROOT 'Nothing' +\n");
}

TEST(QtreeReader, ANestedFileResumesTheIncludingFileOnItsLine) {
    // The REFERENCE body and everything after it on one line: the nested
    // file is read between ")" and END_SERVICE.
    const reader_installation ri;
    const std::string leaf =
        ri.file("leaf",
                "services_file begin service (terminal, 'Leaf') access inclusive all_users "
                "end_access begin_precondition true end_precondition executable ('l', '', "
                "comm_nms, LEAF) protocol (safe) question_info (stop_allowed, historic, no_info, "
                "no_formalism) end_service end\n");
    // The text ends right after "end" with no line end, so the reader also has to finish a nested
    // file whose last word touches the end of the file.
    const std::string sub =
        ri.file("sub", "reference_file ('Sub') begin service ('" + leaf + "') end");
    // Both sub-menus stand on one line and refer to the same file. After the first reference the
    // reader has to return to the middle of this line, and then open the same nested files a
    // second time from their beginning.
    std::string services = "services_file begin\n";
    for (const char* name : {"One", "Two"})
        services += std::string("service (non_terminal, '") + name +
                    "') access inclusive all_users end_access begin_precondition true "
                    "end_precondition reference ('" +
                    sub + "') end_service ";
    services += "end\n";
    const std::string svc = ri.file("svc", services);
    // The leaf file is also listed directly in the root, after two reads of it through the
    // sub-menus. One file therefore gives entries at two depths in a single tree.
    const std::string root = ri.file(
        "root", "reference_file ('M') begin service ('" + svc + "') service ('" + leaf + "') end");
    const child_result r = run_in_child([&] {
        ri.enter();
        read_menu(root, "bob");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    // Written without indentation, since it is used after four spaces below each sub-menu and
    // after two spaces directly under the root.
    const std::string leaf_line =
        "MENU_ITEM 'Leaf' + exec=l params= name=LEAF comm=COMM_NMS safe stop if TRUE_CONSTANT\n";
    EXPECT_EQ(block(r.out, "tree"), "ROOT 'M' +\n  SMENU_ENTRY 'One' + if TRUE_CONSTANT\n    " +
                                        leaf_line + "  SMENU_ENTRY 'Two' + if TRUE_CONSTANT\n    " +
                                        leaf_line + "  " + leaf_line);
}

TEST(QtreeReader, TooManyNestedFilesEndTheRead) {
    // Services file k has a sub-menu read from reference file k, which
    // lists services file k + 1: two open files per level.
    const reader_installation ri;
    // The files number 0 to 40, which makes 41 of each kind and 82 files along the chain. The last
    // one refers to ref41, which is not written, so the limit on nesting has to stop the read
    // before that point for the expected message to appear.
    constexpr int levels = 40;
    for (int k = levels; k >= 0; --k) {
        const std::string n = std::to_string(k), next = std::to_string(k + 1);
        ri.file("ref" + n,
                "reference_file ('R') begin service ('" + ri.menus + "/svc" + n + "') end\n");
        ri.file("svc" + n,
                "services_file begin service (non_terminal, 'S') access inclusive all_users "
                "end_access begin_precondition true end_precondition reference ('" +
                    ri.menus + "/ref" + next + "') end_service end\n");
    }
    const child_result r = run_in_child([&] {
        ri.enter();
        // Counted after ri.enter, so that files opened by entering the installation are not taken
        // for leftovers. The failure happens with many files open at once, and the difference
        // shows whether each was closed on the way out.
        const int before = open_descriptors();
        read_menu(ri.menus + "/ref0", "bob");
        emit("left", std::to_string(qtree_parser::contexte_depth()) + " " +
                         std::to_string(open_descriptors() - before) + "\n");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(block(r.out, "error"), "QTREE_PARSER.QTREE_SYNTAXIC_ERROR\n");
    // The message is expected twice in a row, and the search text joins both lines, so one line of
    // it alone would not be enough.
    EXPECT_NE(
        r.out.find("Too many nested description files.\nToo many nested description files.\n"),
        std::string::npos);
    // The first figure is the depth of reading contexts and the second the change in open
    // descriptors. Both must be back to zero after the exception, or a later read in the same
    // process would start with part of the nesting already used.
    EXPECT_EQ(block(r.out, "left"), "0 0\n");
}

// ---- the scanner -------------------------------------------------------------------------

// The tokens of each text, as images, with IDENT's words and NUMBER's
// values; the texts are scanned one after the other in one child.
std::vector<std::string> tokens_of(const reader_installation& ri,
                                   const std::vector<std::string>& texts) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < texts.size(); ++i)
        paths.push_back(ri.file("tokens" + std::to_string(i), texts[i]));
    const child_result r = run_in_child([&] {
        ri.enter();
        for (std::size_t i = 0; i < paths.size(); ++i) {
            std::string list;
            // The callback gets the token and its value together. The value is read for IDENT and
            // NUMBER alone: taking a string from the variant for another token could throw, as
            // std::get does when the variant holds another type.
            scan_file(paths[i], [&](qtree_lexical_io::scanner&, qtree_parser_tokens::token t,
                                    const qtree_parser_tokens::yystype& v) {
                list.append(qtree_parser_tokens::image(t));
                if (t == qtree_parser_tokens::token::IDENT)
                    list.append("=").append(
                        zt_strings::view(std::get<zt_strings::vstring>(*v.data)));
                if (t == qtree_parser_tokens::token::NUMBER)
                    list.append("=").append(std::to_string(v.ival));
                // Each token is followed by a space, the last one too. The expected texts
                // therefore end with a space, and a text without tokens gives an empty list.
                list.append(" ");
            });
            emit("tokens" + std::to_string(i), list);
        }
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < texts.size(); ++i)
        out.push_back(block(r.out, "tokens" + std::to_string(i)));
    return out;
}

TEST(QtreeScanner, TokensOfTheLanguage) {
    const reader_installation ri;
    // Some rows rest on less obvious rules. Keywords match in any case but as whole words:
    // Services_File2 is an identifier. A word may hold "|" and may begin with digits, while digits
    // alone are a number, so 007 is 7. An END between two comments on one line gives no token, and
    // a comment left open is no comment, so its word is read.
    struct row {
        std::string text, tokens;
    } rows[] = {
        {"services_file Services_File SERVICES_FILE Services_File2",
         "KW_SERVICES_FILE KW_SERVICES_FILE KW_SERVICES_FILE IDENT=Services_File2 "},
        {"a|b _x 007 3d_view 12abc", "IDENT=a|b IDENT=_x NUMBER=7 IDENT=3d_view IDENT=12abc "},
        {"SERVICE (TERMINAL,'", "KW_SERVICE PAR_O KW_TERMINAL VIRG GUILLEMET "},
        {"/* a */ END /* b */\nEND", "KW_END "},
        {"/* open\n", "IDENT=open "},
        {"=> = > /= - : $ %", "FLECHE EGAL DIFFERENT MOINS DPOINT DOLLARD PERCENT "},
        {"\"*!#&+.;<?[\\]^`{}~@\t\r", ""},
        {"next_are_subtrees Comm_Nammed_Pipe comm_named_pipe",
         "KW_NEXT_ARE_SUBTREES KW_COMM_NAMMED_PIPE IDENT=comm_named_pipe "},
    };
    std::vector<std::string> texts;
    for (const row& r : rows) texts.push_back(r.text);
    // The texts are passed together and the results come back in the same order, which lets a row
    // be compared by its index.
    const std::vector<std::string> tokens = tokens_of(ri, texts);
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(tokens[i], rows[i].tokens) << rows[i].text;
}

// Goes both ways between words and tokens. A keyword is given to writers in small letters,
// whatever case the reader accepts, and a token without a fixed spelling, such as IDENT, gives an
// empty text.
TEST(QtreeScanner, KeywordsForWriters) {
    EXPECT_EQ(qtree_lexical_parser::get_keyword(qtree_parser_tokens::token::KW_NEXT_ARE_SUBTREES),
              "next_are_subtrees");
    EXPECT_EQ(qtree_lexical_parser::get_keyword(qtree_parser_tokens::token::KW_REFERENCE_FILE),
              "reference_file");
    EXPECT_EQ(qtree_lexical_parser::get_keyword(qtree_parser_tokens::token::IDENT), "");
    EXPECT_EQ(qtree_parser_tokens::word_token("Begin_Precondition"),
              qtree_parser_tokens::token::KW_BEGIN_PRECONDITION);
    // The name of a token in the code is not a word of the language: "kw_begin" is an ordinary
    // identifier, although "begin" is a keyword.
    EXPECT_EQ(qtree_parser_tokens::word_token("kw_begin"), qtree_parser_tokens::token::IDENT);
}

TEST(QtreeScanner, StringsAreReadRawWithTheirLineEndsCounted) {
    // A text holding what the scanner would refuse or skip elsewhere, then
    // an error two lines later.
    const reader_installation ri;
    const std::string svc =
        ri.file("svc",
                "services_file begin service (terminal, '\xe9t\xe9 /* \n\tx') access inclusive "
                "all_users end_access\nbegin_precondition %v = '' end_precondition\n  oops");
    const std::string root =
        ri.file("root", "reference_file ('M') begin service ('" + svc + "') end\n");
    const child_result r = run_in_child([&] {
        ri.enter();
        read_menu(root, "bob");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_NE(r.out.find("QTREE_PARSER: Syntax Error (file " + svc + ", line 4, column 3)\n"),
              std::string::npos)
        << r.out;
    // After end_precondition a body has to follow, such as executable or reference. The word
    // "oops" is none of these, which explains the second message.
    EXPECT_NE(r.out.find("missing service body.\n"), std::string::npos);
}

// The line in error is the file's text: whatever it begins with, the trace
// lines after the report keep the indentation they had.
TEST(QtreeScanner, ALineInErrorLikeAnEntryOrExitLeavesTheIndentation) {
    // "-->" and "<--" are the marks that open an entry and an exit in the trace. A line of the
    // file beginning with one of them could be mistaken for such a mark and shift the indentation,
    // so both directions are tried.
    for (const std::string line : {"-->x", "<--x"}) {
        const reader_installation ri;
        const std::string svc = ri.file("svc", "services_file begin\n" + line + "\n");
        const std::string root =
            ri.file("root", "reference_file ('M') begin service ('" + svc + "') end\n");
        const child_result r = run_in_child([&] {
            ri.enter();
            // The read runs inside an open trace entry, so there is an indentation to lose. At the
            // outermost level, a level removed by mistake might not show.
            inside_an_entry([&] { read_menu(root, "bob"); });
        });
        EXPECT_EQ(r.exit_code, 0) << r.error;
        // The two spaces before the line are the indentation of the surrounding entry: the file's
        // text is printed at the current level, with the mark left as plain text.
        EXPECT_NE(r.out.find("\n  " + line + "\n"), std::string::npos) << r.out;
        EXPECT_TRUE(inner_line_last(r.out)) << line << r.out;
    }
}

// ---- reference files ------------------------------------------------------------------------

using qtree_parser::service_ref_file_descriptor;

// Gives the title and then one line for each reference in stored order, with "subtree" after those
// that stand below next_are_subtrees, so that tests compare a whole descriptor as text.
std::string entries(const service_ref_file_descriptor& d) {
    std::string s = "title=" + zt_strings::to_string(d.title) + "\n";
    for (const auto& e : d.references)
        s += qtree_parser::get_one_service(e) + (e.subtree ? " subtree\n" : "\n");
    return s;
}

TEST(QtreeReferenceFiles, SaveWritesTheGoldenFileAndAcquireReadsItBack) {
    const reader_installation ri;
    const std::string path = ri.menus + "/saved";
    const child_result r = run_in_child([&] {
        ri.enter();
        service_ref_file_descriptor d;
        qtree_parser::set_ref_file_title(d, to_vstring("Main"));
        // The subtree is added before the plain entry to show that saving does not follow the
        // order of adding: plain entries are written first, then next_are_subtrees, then the
        // subtrees. Reading the file back therefore gives the two entries in the reverse order.
        qtree_parser::add_new_service_reference(d, to_vstring("ZT_TOOLS_ROOT"),
                                                to_vstring("x/menu"), true);
        // An empty designator means that the path is written in quotes alone, without a $(...)
        // before it.
        qtree_parser::add_new_service_reference(d, {}, to_vstring("a/menu"), false);
        qtree_parser::save_ref_file_structure(services_fichiers::create_file_link(path), d);
        service_ref_file_descriptor back;
        qtree_parser::acquire_ref_file_structure(services_fichiers::create_file_link(path), back);
        emit("back", entries(back));
        // Counted after both the save and the read back, so a presentation slot still held by
        // either of them would show as a figure above zero.
        emit("slots", std::to_string(presentation::slots_in_use_for_tests()) + "\n");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(read_file(path),
              "reference_file ('Main')\nbegin\n   service ('a/menu')\n   next_are_subtrees\n"
              "   service ($(ZT_TOOLS_ROOT)'x/menu')\nend\n");
    EXPECT_EQ(block(r.out, "back"), "title=Main\n'a/menu'\n$(ZT_TOOLS_ROOT)'x/menu' subtree\n");
    EXPECT_EQ(block(r.out, "slots"), "0\n");
}

TEST(QtreeReferenceFiles, ATitleWithoutEntries) {
    const reader_installation ri;
    const std::string path = ri.menus + "/saved";
    // Unlike a saved file, this one has nothing at all between BEGIN and END. The two forms are
    // read differently, as the last checks of this test show.
    const std::string empty = ri.file("empty", "REFERENCE_FILE ('T') BEGIN END\n");
    const child_result r = run_in_child([&] {
        ri.enter();
        service_ref_file_descriptor d;
        qtree_parser::set_ref_file_title(d, to_vstring("T"));
        qtree_parser::save_ref_file_structure(services_fichiers::create_file_link(path), d);
        service_ref_file_descriptor back;
        qtree_parser::acquire_ref_file_structure(services_fichiers::create_file_link(path), back);
        emit("back", entries(back));
        service_ref_file_descriptor none;
        qtree_parser::acquire_ref_file_structure(services_fichiers::create_file_link(empty), none);
        emit("none", entries(none));
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    // Saving writes next_are_subtrees even when no entry follows it. That word is enough for the
    // title to be read back as T, whereas the file with nothing between BEGIN and END leaves the
    // title empty.
    EXPECT_EQ(read_file(path), "reference_file ('T')\nbegin\n   next_are_subtrees\nend\n");
    EXPECT_EQ(block(r.out, "back"), "title=T\n");
    EXPECT_EQ(block(r.out, "none"), "title=\n");
}

// Two entries are the same when designator, path and subtree flag are all equal, so the three
// forms of 'a/menu' stand side by side. No file is read or written, so the test needs neither an
// installation nor a child process.
TEST(QtreeReferenceFiles, EntriesAreAddedOnceAndDeletedFirstFirst) {
    service_ref_file_descriptor d;
    const auto a = to_vstring("a/menu");
    qtree_parser::add_new_service_reference(d, {}, a, false);
    qtree_parser::add_new_service_reference(d, {}, a, true);  // differs by its flag
    qtree_parser::add_new_service_reference(d, to_vstring("ZT_ADMIN_DIR"), a, false);
    EXPECT_THROW(qtree_parser::add_new_service_reference(d, {}, a, true),
                 qtree_parser::QTREE_SERV_FILE_ALREADY_REFERENCED);
    qtree_parser::add_new_service_reference(d, {}, to_vstring("b"), false);
    // Deletion goes by the path alone and removes the first match. Of the three entries with this
    // path, the plain one added first goes, and the subtree and the one with a designator stay in
    // their order.
    qtree_parser::delete_service_reference(d, a);
    EXPECT_EQ(entries(d), "title=\n'a/menu' subtree\n$(ZT_ADMIN_DIR)'a/menu'\n'b'\n");
    // A path that is not among the references is no error and leaves the descriptor unchanged.
    qtree_parser::delete_service_reference(d, to_vstring("absent"));
    EXPECT_EQ(entries(d), "title=\n'a/menu' subtree\n$(ZT_ADMIN_DIR)'a/menu'\n'b'\n");
}

// A long reference file: entries that differ only by their designator or
// by standing among the subtrees are all kept; an entry repeated late is
// refused by name, the entries before it staying; outside a read, an entry
// added is still compared with every entry.
TEST(QtreeReferenceFiles, ALateRepeatedEntryOfALongFileIsRefused) {
    const reader_installation ri;
    std::string text = "reference_file ('Long')\nbegin\n";
    // Each turn adds a plain entry and one with a designator, so p1 fills places 0 and 1 and the
    // loop ends at place 799. The subtrees start at 800, which makes 800 + 400 = 1200 entries, and
    // the checks on places 1 and 800 rely on this layout.
    for (int k = 1; k <= 400; ++k)
        text += "   service ('p" + std::to_string(k) + "')\n   service ($(ZT_ADMIN_DIR)'p" +
                std::to_string(k) + "')\n";
    text += "   next_are_subtrees\n";
    for (int k = 1; k <= 400; ++k) text += "   service ('p" + std::to_string(k) + "')\n";
    const std::string good = ri.file("long_ref", text + "end\n");
    // Repeats 'p3' among the subtrees, where it already stands. The 'q' after it must not be read:
    // the read ends at the repeat, with the 1200 entries before it kept in the descriptor.
    const std::string bad = ri.file("long_bad", text + "   service ('p3')\n   service ('q')\nend\n");
    const child_result r = run_in_child([&] {
        ri.enter();
        service_ref_file_descriptor d;
        qtree_parser::acquire_ref_file_structure(services_fichiers::create_file_link(good), d);
        emit("good", std::to_string(d.references.size()) + " " + qtree_parser::get_one_service(d.references[1]) +
                         (d.references[800].subtree ? " subtree" : "") + "\n");
        service_ref_file_descriptor e;
        try {
            qtree_parser::acquire_ref_file_structure(services_fichiers::create_file_link(bad), e);
        } catch (const zt_error::error& x) {
            emit("bad", std::string(x.name()) + " " + std::to_string(e.references.size()) + "\n");
        }
        try {
            // Equal to the entry at place 799, the last of the plain part, so finding it takes a
            // comparison that reaches far into the list. The descriptor used is the one left by
            // the failed read.
            qtree_parser::add_new_service_reference(e, zt_strings::to_vstring("ZT_ADMIN_DIR"),
                                                    zt_strings::to_vstring("p400"), false);
        } catch (const zt_error::error& x) {
            emit("added", std::string(x.name()) + "\n");
        }
        // Accepted, which also confirms that the failed read did not add 'q' before it ended. The
        // count goes from 1200 to 1201.
        qtree_parser::add_new_service_reference(e, zt_strings::empty_vstring, zt_strings::to_vstring("q"), true);
        emit("after", std::to_string(e.references.size()) + "\n");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(block(r.out, "good"), "1200 $(ZT_ADMIN_DIR)'p1' subtree\n");
    EXPECT_EQ(block(r.out, "bad"), "QTREE_PARSER.QTREE_SERV_FILE_ALREADY_REFERENCED 1200\n");
    // Found through the index of the entries' texts as the walk found them:
    // the entry trace alone, no line of its own.
    EXPECT_EQ(r.out.find("is already referenced"), std::string::npos);
    EXPECT_EQ(block(r.out, "added"), "QTREE_PARSER.QTREE_SERV_FILE_ALREADY_REFERENCED\n");
    EXPECT_EQ(block(r.out, "after"), "1201\n");
}

TEST(QtreeReferenceFiles, AcquiringTwiceAndReadingAServicesFileFail) {
    const reader_installation ri;
    const std::string ref =
        ri.file("ref",
                "reference_file ('R') begin service ($(ZT_ADMIN_DIR)'s1') next_are_subtrees "
                "service ('s2') end\n");
    const std::string svc =
        ri.file("svc",
                "services_file begin service (terminal, 'A') access inclusive all_users end_access "
                "begin_precondition true end_precondition executable ('a', '', comm_nms, A) "
                "protocol (safe) question_info (stop_allowed, historic, no_info, no_formalism) "
                "end_service end\n");
    const child_result r = run_in_child([&] {
        ri.enter();
        const int before = open_descriptors();
        service_ref_file_descriptor d;
        const auto link = services_fichiers::create_file_link(ref);
        qtree_parser::acquire_ref_file_structure(link, d);
        try {
            // Reading into a descriptor adds to it and does not clear it first, so the second
            // reading meets 's1' as a repeat and ends there. A caller that wants a fresh reading
            // has to pass a new descriptor.
            qtree_parser::acquire_ref_file_structure(link, d);
        } catch (const zt_error::error& e) {
            emit("twice", std::string(e.name()) + "\n");
        }
        emit("entries", entries(d));
        // Written before the services file is tried, so the figures speak of the two readings of
        // the reference file, the second of which ended with an exception while its file was open.
        emit("left", std::to_string(qtree_parser::contexte_depth()) + " " +
                         std::to_string(open_descriptors() - before) + "\n");
        service_ref_file_descriptor s;
        try {
            // The file is well formed, so the failure is about its kind: a services file where a
            // reference file is expected gives a semantic error and not a syntax error.
            qtree_parser::acquire_ref_file_structure(services_fichiers::create_file_link(svc), s);
        } catch (const zt_error::error& e) {
            emit("services", std::string(e.name()) + "\n");
        }
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(block(r.out, "twice"), "QTREE_PARSER.QTREE_SERV_FILE_ALREADY_REFERENCED\n");
    // The second reading writes nothing of its own before the exception.
    EXPECT_EQ(r.out.find("already referenced"), std::string::npos) << r.out;
    EXPECT_EQ(block(r.out, "entries"), "title=R\n$(ZT_ADMIN_DIR)'s1'\n's2' subtree\n");
    EXPECT_EQ(block(r.out, "left"), "0 0\n");
    EXPECT_EQ(block(r.out, "services"), "QTREE_PARSER.QTREE_SEMANTIC_ERROR\n");
    EXPECT_NE(r.out.find("A reference file is expected.\n"), std::string::npos);
}

TEST(QtreeServiceDepth, GoldenDepths) {
    const reader_installation ri;
    // The leaf admits nobody and its precondition is false, and it must count in the depth all the
    // same. The function measures what is written in the files and not what a given user would
    // see.
    const std::string leaf =
        "service (terminal, 'T') access exclusive all_users end_access begin_precondition false "
        "end_precondition executable ('t', '', comm_nms, T) protocol (safe) question_info "
        "(stop_allowed, historic, no_info, no_formalism) end_service\n";
    // Wraps a body in a sub-menu. The body is either services written in place or a reference to
    // another file, so both ways of nesting can be measured with the same wrapper.
    const auto menu = [](const std::string& body) {
        return "service (non_terminal, 'M') access inclusive user ('x') end_access "
               "begin_precondition true end_precondition " +
               body + " end_service\n";
    };
    const std::string flat = ri.file("flat", "services_file begin " + leaf + leaf + "end\n");
    const std::string two = ri.file("two", "services_file begin " + leaf + menu(leaf) + "end\n");
    const std::string ref =
        ri.file("ref", "reference_file ('R') begin service ('" + two + "') end\n");
    const std::string bare = ri.file("bare", "reference_file ('R') begin next_are_subtrees end\n");
    // The sub-menu counts for 1 and the services file reached through the reference for 2, which
    // gives 3. The reference file in between adds no level of its own.
    const std::string three =
        ri.file("three", "services_file begin " + menu("reference ('" + ref + "')") + "end\n");
    // A list of check marks counts as a level above its marks, hence 2. Its group 'Ghost' is in no
    // registry used here, which would end an ordinary read with the user checked.
    const std::string checks =
        ri.file("checks",
                "services_file begin service (lst_check_marks, 'L') access inclusive group "
                "('Ghost') end_access begin_precondition true end_precondition service "
                "(check_mark, 'C') access inclusive all_users end_access begin_precondition true "
                "end_precondition check_mark (on, C, '-c') end_service end_service end\n");
    const child_result r = run_in_child([&] {
        ri.enter();
        const int before = open_descriptors();
        std::string depths;
        for (const std::string& f : {flat, two, three, checks})
            depths += std::to_string(
                          qtree_parser::get_service_depth(services_fichiers::create_file_link(f))) +
                      " ";
        emit("depths", depths + "\n");
        // The bare file is a reference file passed at the top, where a services file is needed.
        // The same kind of file is accepted when it is reached through a sub-menu, as for the
        // depth of 3 above.
        try {
            (void)qtree_parser::get_service_depth(services_fichiers::create_file_link(bare));
        } catch (const zt_error::error& e) {
            // The depth of contexts and the open descriptors are read inside the handler, so they
            // show the state left by the exception itself. The descriptors also cover the four
            // successful measures made before it.
            emit("reference", std::string(e.name()) + " " +
                                  std::to_string(qtree_parser::contexte_depth()) + " " +
                                  std::to_string(open_descriptors() - before) + "\n");
        }
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    // Every entry counts, allowed or not, and an unregistered group is no error.
    EXPECT_EQ(block(r.out, "depths"), "1 2 3 2 \n");
    EXPECT_EQ(block(r.out, "reference"), "QTREE_PARSER.QTREE_SEMANTIC_ERROR 0 0\n");
    EXPECT_NE(
        r.out.find("A service file is expected.\n"
                   "GET_SERVICE_DEPTH : error while analysing the menu depth. Are you sure it "
                   "does not contains any reference to a reference file?\n"),
        std::string::npos)
        << r.out;
}

}  // namespace

}  // namespace qtree_parser_test
