// The usage report of the accounting file: reports over a fixture file
// equal to golden files, the refusals of its arguments, the reading of each
// line at single TABs, lines longer than the reader's lines, and the report
// file made only when the accounting file could be read, never through a
// link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "containers/predefined.hpp"
#include "registries/accounting_management.hpp"
#include "registries/tests/registries_test_support.hpp"
#include "system/presentation.hpp"

namespace accounting_report_test {
namespace {

namespace am = accounting_management;
using namespace registries_test_support;
using zt_strings::to_vstring;

const std::string kData = std::string(ZT_SOURCE_DIR) + "/registries/tests/data/accounting/";

std::string accounting_path(const test_installation& inst) {
    return admin_file(inst, "ZT_accounting");
}

// In the child, after enter: the fixture's catalogue loaded.
void load_catalogue() {
    framework_err_msg::internal_msg_erreur::reset_for_tests();
    framework_err_msg::internal_msg_erreur::init_gest_message_generique(kData +
                                                                        "frmwrk_msg.ENGLISH");
}

// What a report is asked for.
struct request {
    bool by_user = false;
    bool by_tool = false;
    bool by_day = false;
    bool by_month = false;
    std::string select_user{};
    std::string select_tool{};
};

// The choices named by letters: u (by user), t (by tool), d (by day), m (by
// month), and the two selections.
request ask(std::string_view choices, std::string user = "", std::string tool = "") {
    const auto has = [&](char c) { return choices.find(c) != std::string_view::npos; };
    return {has('u'), has('t'), has('d'), has('m'), std::move(user), std::move(tool)};
}

void produce(const std::string& report, const request& q) {
    am::produce_ascii_from_accounting(services_fichiers::create_file_link(report), q.by_user,
                                      q.by_tool, q.by_day, q.by_month, to_vstring(q.select_user),
                                      to_vstring(q.select_tool));
}

// The report of the accounting text (or of no accounting file), made in a
// child: its text, "<missing>" when none was written, and what the child
// traced and raised.
struct outcome {
    std::string report;
    child_result child;
};
outcome report_of(const std::string* accounting, const request& q) {
    const test_installation inst;
    if (accounting != nullptr) write_file(accounting_path(inst), *accounting);
    const std::string report = inst.root / "report.txt";
    outcome o;
    o.child = run_in_child([&] {
        enter(inst);
        load_catalogue();
        produce(report, q);
        check(utilitaires_pour_fichiers_texte::nb_places_libres() == 5, "reader slots free");
        check(am::glst_ac::cellules_vivantes() == 0, "class cells freed");
    });
    o.report = read_file(report);
    return o;
}

// Every choice and selection over the fixture file: the title (348 alone
// when the selection is a user's), the classes in name order (the empty
// name and capitals first, a day or a month as its numeric date's first
// characters, a date that does not parse as the date 0), and a misspelled
// status, an empty user field and a line of two 200-character names each
// counted once.
TEST(AccountingReport, ReportsOverTheFixtureEqualTheGoldenFiles) {
    struct row {
        const char* golden;
        request q;
    } rows[] = {
        {"by_user", ask("u")},
        {"by_tool_select_user_u1", ask("t", "u1")},
        {"by_tool_select_tool_t1", ask("t", "", "t1")},
        {"by_user_select_tool_t1", ask("u", "", "t1")},
        {"by_day", ask("d")},
        {"by_day_select_user_u1", ask("d", "u1")},
        {"by_month_select_user_u1", ask("m", "u1")},
    };
    const std::string accounting = read_file(kData + "ZT_accounting");
    ASSERT_NE(accounting, "<missing>");
    for (const row& w : rows) {
        const outcome o = report_of(&accounting, w.q);
        EXPECT_EQ(o.child.exit_code, 0) << w.golden << ": " << o.child.error << o.child.out;
        EXPECT_EQ(o.child.out, "") << w.golden << ": no trace";
        EXPECT_EQ(o.report, read_file(kData + w.golden + ".golden")) << w.golden;
    }
}

// An accounting file without runs gives the title and the total 0; without
// an accounting file nothing is written, not even over an older report.
TEST(AccountingReport, AnEmptyOrMissingAccountingFile) {
    for (const std::string text : {"", "\n\n"}) {
        const outcome o = report_of(&text, ask("u"));
        EXPECT_EQ(o.child.exit_code, 0) << o.child.error << o.child.out;
        EXPECT_EQ(o.report, read_file(kData + "empty.golden"));
    }
    const outcome missing = report_of(nullptr, ask("u"));
    EXPECT_EQ(missing.child.exit_code, 3);
    EXPECT_EQ(missing.child.error, "NAME_ERROR");
    EXPECT_EQ(missing.report, "<missing>");

    const test_installation inst;
    const std::string report = inst.root / "report.txt";
    write_file(report, "last month's report\n");
    const child_result r = run_in_child([&] {
        enter(inst);
        load_catalogue();
        check(raises<predefined::NAME_ERROR>([&] { produce(report, ask("t")); }),
              "no accounting file");
        check(utilitaires_pour_fichiers_texte::nb_places_libres() == 5, "reader slots free");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(read_file(report), "last month's report\n");
}

// Refusals come before anything is read (no accounting file here), the
// choices before the selections, each with its one trace line.
TEST(AccountingReport, RefusedArgumentsAreTracedAndNothingIsWritten) {
    const std::string none =
        "PRODUCE_ASCII_FROM_ACCOUNTING : one flag must be selected in BY_USER, BY_TOOL, BY_DAY "
        "and BY_MONTH.";
    const std::string several =
        "PRODUCE_ASCII_FROM_ACCOUNTING : only one flag must be selected in BY_USER, BY_TOOL, "
        "BY_DAY and BY_MONTH.";
    const std::string both =
        "PRODUCE_ASCII_FROM_ACCOUNTING : SELECT_TOOL and SELECT_USER are set together";
    struct row {
        request q;
        const std::string& trace;
    } rows[] = {
        {ask(""), none},
        {ask("", "u1"), none},
        {ask("", "u1", "t1"), none},
        {ask("ut"), several},
        {ask("dm", "u", "t"), several},
        {ask("utdm"), several},
        {ask("m", "u1", "t1"), both},
    };
    for (const row& w : rows) {
        const outcome o = report_of(nullptr, w.q);
        EXPECT_EQ(o.child.exit_code, 3) << w.trace;
        EXPECT_EQ(o.child.error, "ACCOUNTING_MANAGEMENT.ACCOUNTING_MANAGEMENT");
        EXPECT_EQ(o.child.out, w.trace + "\n");
        EXPECT_EQ(o.report, "<missing>");
    }
}

// Each line is cut at single TABs and its fields read in the order date,
// tool, user, status: the first field that cannot be read leaves itself and
// the later ones empty (a date that does not parse: every name; a user name
// over 350 characters: the user and the status, the tool kept).  Lines
// longer than the reader's 350 characters are one run each, whatever their
// length against the reader's pieces (350 exactly, 351, 700, 701).
TEST(AccountingReport, EachLineIsOneRunOfFourFields) {
    const std::string date = "2010-MAR-07-9-5-3";
    // A line of `length` characters: the tool's name fills what the date,
    // the user (u), the TABs and the status leave.
    const auto line_of = [&](std::size_t length, char fill) {
        const std::size_t rest = length - date.size() - 3 - 6;
        const std::size_t user = rest > 350 ? rest - 350 : 1;
        return date + "\t" + std::string(user, 'u') + "\t" + std::string(rest - user, fill) +
               "\tEND_OK\n";
    };
    std::string text;
    for (const std::size_t length : {350u, 351u, 700u, 701u})
        text += line_of(length, static_cast<char>('a' + text.size() % 7));
    text += date + "\t\tt1\tEND_OK\n";                                      // empty user
    text += date + "\tu1\t\tEND_OK\n";                                      // empty tool
    text += date + "\tu1\tt1\t\n";                                          // empty status
    text += date + "\tu1\tt1\tEND_OK\textra\tfields\n";                     // beyond the fourth
    text += "2010-MAR-07\tu1\tt1\tEND_OK\n";                                // a short date
    text += date + "\t" + std::string(351, 'u') + "\tlong user\tEND_OK\n";  // user over 350
    text += "\t\t\t\n";                                                     // only TABs

    const outcome by_tool = report_of(&text, ask("t"));
    EXPECT_EQ(by_tool.child.exit_code, 0) << by_tool.child.error << by_tool.child.out;
    std::vector<std::string> lines = lines_of(by_tool.report);
    ASSERT_EQ(lines.size(), 9u) << by_tool.report;
    EXPECT_EQ(lines[1], "\t\t 3");         // the empty tool, the short date, the only TABs
    for (std::size_t i = 2; i < 6; ++i) {  // the four long lines, in the order of their tools
        EXPECT_EQ(lines[i].substr(0, 2), std::string("\t") + "abde"[i - 2]);
        EXPECT_EQ(lines[i].substr(lines[i].size() - 3), "\t 1");
    }
    EXPECT_EQ(lines[6], "\tlong user\t 1");
    EXPECT_EQ(lines[7], "\tt1\t 3");
    EXPECT_EQ(lines[8], "Total\t 11");

    const outcome by_user = report_of(&text, ask("u"));
    EXPECT_EQ(by_user.child.exit_code, 0) << by_user.child.error << by_user.child.out;
    lines = lines_of(by_user.report);
    ASSERT_EQ(lines.size(), 7u) << by_user.report;
    EXPECT_EQ(lines[1], "\t\t 4");   // empty user, short date, user over 350, only TABs
    EXPECT_EQ(lines[2], "\tu\t 2");  // the 350- and 351-character lines
    EXPECT_EQ(lines[3], "\tu1\t 3");
    EXPECT_EQ(lines[4], "\t" + std::string(324, 'u') + "\t 1");  // the 700-character line
    EXPECT_EQ(lines[5], "\t" + std::string(325, 'u') + "\t 1");
    EXPECT_EQ(lines[6], "Total\t 11");

    const outcome selected = report_of(&text, ask("m", "u1"));
    EXPECT_EQ(selected.report, "Tool runs by date of user u1\n\t2010/03\t 3\nTotal\t 3\n");
}

// Class names are compared exactly (case counts); a day's class holds
// every run of that day whatever its time, in chronological order.
TEST(AccountingReport, ClassesAreExactAndInOrder) {
    const std::string text =
        "2011-JAN-02-23-59-59\tBob\tT\tEND_OK\n"
        "2010-DEC-31-0-0-0\tbob\tT\tEND_OK\n"
        "2011-JAN-02-0-0-0\tbob\tT\tEND_PB\n"
        "2010-DEC-01-12-0-0\tbob \tT\tEND_OK\n";
    EXPECT_EQ(report_of(&text, ask("u")).report,
              "Tool runs by user\n\tBob\t 1\n\tbob\t 2\n\tbob \t 1\nTotal\t 4\n");
    EXPECT_EQ(report_of(&text, ask("d")).report,
              "Tool runs by date\n\t2010/12/01\t 1\n\t2010/12/31\t 1\n\t2011/01/02\t 2\n"
              "Total\t 4\n");
    // The first 10 characters of a short year's image reach into its time.
    const std::string short_years =
        "10-MAR-07-9-5-3\tu\tT\tEND_OK\n10-MAR-07-9-0-0\tu\tT\tEND_OK\n"
        "10-MAR-07-10-0-0\tu\tT\tEND_OK\n";
    EXPECT_EQ(report_of(&short_years, ask("d")).report,
              "Tool runs by date\n\t10/03/07/1\t 1\n\t10/03/07/9\t 2\nTotal\t 3\n");
    EXPECT_EQ(report_of(&text, ask("m")).report,
              "Tool runs by date\n\t2010/12\t 2\n\t2011/01\t 2\nTotal\t 4\n");
}

// The report file is created anew and only as a regular file: a link in
// its place is not followed (its target keeps its bytes), a named pipe is
// not waited on.  Without the catalogue nothing is written either.
TEST(AccountingReport, TheReportFileIsNeverReachedThroughALink) {
    const test_installation inst;
    write_file(accounting_path(inst), read_file(kData + "ZT_accounting"));
    const std::string report = inst.root / "report.txt";
    const std::string target = inst.root / "target";
    write_file(target, "precious\n");
    const child_result r = run_in_child([&] {
        enter(inst);
        framework_err_msg::internal_msg_erreur::reset_for_tests();
        check(raises<zt_error::error>([&] { produce(report, ask("u")); }), "no catalogue");
        check(!exists(report), "no report without the catalogue");
        load_catalogue();
        check(::symlink(target.c_str(), report.c_str()) == 0, "link");
        check(raises<zt_error::error>([&] { produce(report, ask("u")); }), "a link");
        check(::unlink(report.c_str()) == 0 && ::mkfifo(report.c_str(), 0600) == 0, "fifo");
        check(raises<zt_error::error>([&] { produce(report, ask("u")); }), "a pipe");
        check(::unlink(report.c_str()) == 0, "unlinked");
        write_file(report, std::string(100000, 'x'));
        const int slots = presentation::slots_in_use_for_tests();
        produce(report, ask("u"));
        check(presentation::slots_in_use_for_tests() == slots, "report slot closed");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(read_file(target), "precious\n");
    EXPECT_EQ(read_file(report), read_file(kData + "by_user.golden"));
}

}  // namespace
}  // namespace accounting_report_test
