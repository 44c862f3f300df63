// File dates: the clock's date, the two images, reading the image back, the
// companion date file and the order.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "containers/predefined.hpp"
#include "context/services_fichiers.hpp"
#include "context/tests/installation_support.hpp"
#include "system/tests/output_files_test_support.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"

namespace services_fichiers_dates_test {

namespace {

namespace sf = services_fichiers;
using namespace output_files_test_support;
using installation_support::test_installation;
using sf::date_fichier;

// The instant of a UTC date and time, with its nanoseconds.
sf::clock_instant utc(int y, int mo, int d, int h, int mi, int s, std::int32_t ns) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return {static_cast<std::int64_t>(::timegm(&t)), ns};
}

// In the calling (child) process: local time is UTC.
void in_utc() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

TEST(Dates, TheTwoImagesAndTheReadingBack) {
    const struct {
        date_fichier d;
        const char* numeric;
        const char* named;
    } cases[] = {
        {{2010, 3, 7, 9, 5, 2}, "2010/03/07/9/5/2", "2010-MAR-07-9-5-2"},
        {sf::empty_date, "0/00/00/0/0/0", "0-BIDON-00-0-0-0"},
        {{1999, 12, 10, 23, 59, 59}, "1999/12/10/23/59/59", "1999-DEC-10-23-59-59"},
        {{2024, 10, 9, 0, 0, 0}, "2024/10/09/0/0/0", "2024-OCT-09-0-0-0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sf::date_to_string(c.d, true), c.numeric);
        EXPECT_EQ(sf::date_to_string(c.d, false), c.named);
        EXPECT_EQ(sf::string_to_date(c.named), c.d) << c.named;
    }
    EXPECT_EQ(sf::string_to_date("2010-mar-07-9-5-2"), (date_fichier{2010, 3, 7, 9, 5, 2}));
    EXPECT_EQ(sf::string_to_date("--2010-Mar-07-09-05-02-extra"),
              (date_fichier{2010, 3, 7, 9, 5, 2}));
    EXPECT_THROW((void)sf::date_to_string({2010, 13, 1, 0, 0, 0}, false),
                 predefined::CONSTRAINT_ERROR);
    EXPECT_EQ(sf::date_to_string({2010, 13, 1, 0, 0, 0}, true), "2010/13/01/0/0/0");
    EXPECT_THROW((void)sf::date_to_string({2010, 1, -1, 0, 0, 0}, true),
                 predefined::CONSTRAINT_ERROR);
    EXPECT_EQ(sf::image(sf::mois::BIDON), "BIDON");
    EXPECT_EQ(sf::to_mois("dec"), sf::mois::DEC);
}

TEST(Dates, MalformedImagesAreRefusedAndFreeTheirSlot) {
    utilitaires_pour_fichiers_texte::reset_for_tests();
    for (const char* bad :
         {"", "2010-MAR-07-9-5", "2010-MARS-07-9-5-2", "x-MAR-07-9-5-2", "2010-MAR-07-9-5-y",
          "2010/03/07/9/5/2", "2010-13-07-9-5-2", "2010-MAR-07-9-5-99999999999"}) {
        for (int i = 0; i < 6; ++i)
            EXPECT_THROW((void)sf::string_to_date(bad), predefined::CONSTRAINT_ERROR) << bad;
    }
    EXPECT_THROW((void)sf::string_to_date(std::string(351, '1')), zt_strings::STRING_TOO_LONG);
    EXPECT_EQ(utilitaires_pour_fichiers_texte::nb_places_libres(), 5);
}

TEST(Dates, TheClocksDateRoundsTheInstantFirst) {
    const test_installation inst;
    const struct {
        const char* name;
        sf::clock_instant now;
        date_fichier given;
        date_fichier expected;
    } cases[] = {
        {"all from the clock",
         utc(2010, 3, 7, 14, 30, 15, 600000000),
         {},
         {2010, 3, 7, 14, 30, 16}},
        {"below the half second",
         utc(2010, 3, 7, 14, 30, 15, 499999999),
         {},
         {2010, 3, 7, 14, 30, 15}},
        {"the last half second of a day",
         utc(2010, 3, 7, 23, 59, 59, 600000000),
         {},
         {2010, 3, 8, 0, 0, 0}},
        {"the half second itself",
         utc(2010, 3, 7, 23, 59, 59, 500000000),
         {},
         {2010, 3, 8, 0, 0, 0}},
        {"the last half second of a year",
         utc(2010, 12, 31, 23, 59, 59, 900000000),
         {},
         {2011, 1, 1, 0, 0, 0}},
        {"a date given",
         utc(2010, 3, 7, 14, 30, 15, 600000000),
         {2000, 1, 1, 0, 0, 0},
         {2000, 1, 1, 14, 30, 16}},
        {"an hour earlier than the clock's",
         utc(2010, 3, 7, 14, 30, 15, 600000000),
         {0, 0, 0, 9, 0, 0},
         {2010, 3, 7, 9, 30, 16}},
        {"an hour later than the clock's",
         utc(2010, 3, 7, 14, 30, 15, 600000000),
         {0, 0, 0, 16, 0, 0},
         {2010, 3, 7, 16, 30, 16}},
        {"a minute given",
         utc(2010, 3, 7, 14, 30, 15, 600000000),
         {0, 0, 0, 0, 5, 0},
         {2010, 3, 7, 14, 5, 16}},
        {"all given", utc(2010, 3, 7, 14, 30, 15, 0), {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        const child_result r = run_in_child([&] {
            in_utc();
            inst.enter();
            sf::set_clock_for_tests(c.now);
            const date_fichier d = sf::create_date(c.given.year, c.given.month, c.given.day,
                                                   c.given.hour, c.given.minute, c.given.second);
            check(d == c.expected, sf::date_to_string(d, true));
        });
        EXPECT_EQ(r.exit_code, 0) << c.name << ": " << r.error;
    }
    // The system's clock, and the initialisation it needs.
    const child_result r = run_in_child([&] {
        sf::reset_for_tests();
        check(raises<sf::SERVICES_FICHIERS_NOT_INITIALIZED>([] { (void)sf::create_date(); }),
              "not initialised");
        inst.enter();
        const date_fichier d = sf::create_date();
        check(d.year >= 2024 && d.month >= 1 && d.month <= 12 && d.hour <= 23, "now");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

TEST(Dates, TheCompanionFileRoundTrip) {
    const test_installation inst;
    const std::string file = inst.root / "model";
    const child_result r = run_in_child([&] {
        inst.enter();
        const sf::file_link link = sf::create_file_link(file);
        check(raises<sf::NO_DATE_ERROR>([&] { (void)sf::get_date_file(link); }), "no file");
        const date_fichier d{2010, 3, 7, 9, 5, 2};
        sf::set_date_file(link, d);
        check(read_file(file + ".date") == "2010\n3\n7\n9\n5\n2\n", "six lines");
        check(sf::get_date_file(link) == d, "read back");
        sf::set_date_file(link, sf::empty_date);
        check(sf::get_date_file(link) == sf::empty_date, "rewritten");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "");
}

TEST(Dates, EveryFailureOfTheDateFileIsNoDate) {
    const test_installation inst;
    const std::string file = inst.root / "model";
    for (const char* content : {"2010\n3\n7\n9\n5\n", "2010\n3\n7\n9\n-5\n2\n",
                                "2010\n3\nx\n9\n5\n2\n", "", "2010 3 7 9 5 2\n"}) {
        write_file(file + ".date", content);
        const child_result r = run_in_child([&] {
            inst.enter();
            for (int i = 0; i < 7; ++i)
                check(raises<sf::NO_DATE_ERROR>(
                          [&] { (void)sf::get_date_file(sf::create_file_link(file)); }),
                      "refused");
            check(utilitaires_pour_fichiers_texte::nb_places_libres() == 5, "slots freed");
        });
        EXPECT_EQ(r.exit_code, 0) << content << r.error;
        EXPECT_EQ(r.out, "") << "no trace";
    }
    write_file(file + ".date", "2010\n3\n7\n9\n5\n2\n");
    const child_result r = run_in_child([&] {
        sf::reset_for_tests();
        check(
            raises<sf::NO_DATE_ERROR>([&] { (void)sf::get_date_file(sf::create_file_link(file)); }),
            "not initialised");
        check(raises<sf::SERVICES_FICHIERS_NOT_INITIALIZED>(
                  [&] { sf::set_date_file(sf::create_file_link(file), sf::empty_date); }),
              "writer not initialised");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

TEST(Dates, TheOrderIsChronological) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        inst.enter();
        const struct {
            date_fichier earlier, later;
        } pairs[] = {
            {{2009, 12, 1, 0, 0, 0}, {2010, 1, 5, 0, 0, 0}},
            {{2010, 1, 5, 23, 59, 59}, {2010, 1, 6, 0, 0, 0}},
            {{2010, 1, 5, 9, 59, 0}, {2010, 1, 5, 10, 0, 0}},
            {{2010, 1, 5, 9, 5, 1}, {2010, 1, 5, 9, 5, 2}},
        };
        for (const auto& p : pairs) {
            check(p.earlier < p.later && p.later > p.earlier, sf::date_to_string(p.earlier, false));
            check(!(p.earlier > p.later) && !(p.later < p.earlier), "not the other way");
        }
        const date_fichier d{2010, 1, 5, 9, 5, 2};
        check(!(d < d) && !(d > d), "a date is not before itself");
        sf::reset_for_tests();
        check(raises<sf::SERVICES_FICHIERS_NOT_INITIALIZED>([&] { (void)(d < d); }), "<");
        check(raises<sf::SERVICES_FICHIERS_NOT_INITIALIZED>([&] { (void)(d > d); }), ">");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

}  // namespace

}  // namespace services_fichiers_dates_test
