// orvel_proxy as a user starts it: on a demo installation, on a free port,
// driven by scripted editors over loopback.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"
#include "programs/zt_demo_installation/demo_catalogue.hpp"
#include "registries/tests/password_test_support.hpp"
#include "session/login_room.hpp"

namespace orvel_proxy_test {

namespace {

using namespace proxy_test_support;
using scripted_editor::empty_frame;
using strings = std::vector<std::string>;

// The English text of catalogue message n with its "$$" filled in order.
std::string m(int n, const strings& args = {}) {
    std::string text;
    for (const demo_catalogue::message& x : demo_catalogue::messages())
        if (x.number == n) text = std::string(x.english);
    std::size_t next = 0;
    for (const std::string& a : args) {
        const std::size_t at = text.find("$$", next);
        if (at == std::string::npos) {
            text += " - " + a;
            continue;
        }
        text.replace(at, 2, a);
        next = at + a.size();
    }
    return text;
}
std::string mo(int kind, const std::string& text) {
    return "MO(" + std::to_string(kind) + "," + t(text) + ")";
}

// The editor logs in and opens the session; true once the menus came.
bool open_session(scripted_editor::editor& e, const std::string& user, const std::string& password,
                  const std::string& session, const std::string& formalism = "OBU-Net",
                  const std::string& date = "20100307") {
    script_login(e, user, password);
    if (!e.run_until("OC(")) return false;
    e.send(opening(session, formalism, date));
    return e.run_until("QQ(");
}

// The question "Show the bounds", the editor answering the model request
// with a net of one place (dravis reads what the verifier writes from it).
void ask_bounds(scripted_editor::editor& e) {
    e.on("DF(-2,1,3)", {"DB()", "CN(5:place,1)", "CT(4:name,1,2:p1)", "FB()"});
    e.send({"DT()", "PQ(7:OBU-Net,20:Bounds of the places,0)", "PQ(7:OBU-Net,15:Show the bounds,0)",
            "FT()"});
}

// True once the process has no child left, within the limit.
bool no_child_within(pid_t parent, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!children_of(parent).empty()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// How many times the text holds the line.
std::size_t lines_of(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++n;
    return n;
}
// True once the listening process's own trace holds the line n times (it
// is read again every 20 ms, for 30 s at most).
bool listener_traced(const demo_installation& inst, const proxy& p, const std::string& line, std::size_t n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (lines_of(inst.trace_of(p.pid()), line) < n) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
// What the listening process traces (with U_DEFAULT) once it has learnt
// that a connection's SC has come.
const std::string under_way_line = "has its login under way";

class OrvelProxy : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { inst = new demo_installation(); }
    static void TearDownTestSuite() {
        delete inst;
        inst = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(inst->ok()); }
    static demo_installation* inst;
};
demo_installation* OrvelProxy::inst = nullptr;

// The menu commands of the demo's services menu for the administrator,
// from its command file.
const strings& services_menu() {
    static const strings menu{
        "DQ()",
        "CQ(7:OBU-Net,3,3)",
        "AQ(7:OBU-Net," + t(m(359, {"Administrator"})) + ",1,,,2,1,,1)",
        "AQ(7:OBU-Net,20:Bounds of the places,3,3,,1,1,,1)",
        "AQ(20:Bounds of the places,15:Show the bounds,1,,,2,2,,1)",
        "AQ(20:Bounds of the places,29:Show and highlight the bounds,1,,,2,2,,1)",
        "AQ(20:Bounds of the places,33:Show the bounds of the sample net,1,,,2,2,,1)",
        "AQ(20:Bounds of the places,25:Echo the designated texts,2,,,2,2,,1)",
        "FQ()",
        "VQ(7:OBU-Net)",
    };
    return menu;
}

TEST_F(OrvelProxy, MonoSessionsOneAfterTheOtherThenTheEndOfTheConnection) {
    proxy p(*inst);
    ASSERT_GT(p.port(), 0);
    auto e = p.connect();
    ASSERT_TRUE(open_session(*e, "Administrator", admin_password, "sess1"));
    const strings admin{"DQ()", "CQ(14:Administration,3,3)", "FQ()", "VQ(14:Administration)"};
    strings expected{"SC(" + t(m(62, {"2.2.0", "localhost", "Linux"})) + ")",
                     "OC(2,2)",
                     "OS(5:sess1)",
                     "TD()",
                     "FA()",
                     "TL()",
                     "VI(20:Zentoria environment,30:Zentoria modelling environment,3,2)",
                     "FL()"};
    const auto first_session = expected.size();
    strings menus{mo(1, m(320, {"Administration", "Linux"}))};
    menus.insert(menus.end(), admin.begin(), admin.end());
    menus.push_back(mo(1, m(320, {"OBU-Net", "Linux"})));
    menus.insert(menus.end(), services_menu().begin(), services_menu().end());
    const strings states{"TQ(7:OBU-Net,20:Bounds of the places,7,)",
                         "TQ(7:OBU-Net,15:Show the bounds,7,)",
                         "TQ(7:OBU-Net,29:Show and highlight the bounds,7,)",
                         "TQ(7:OBU-Net,33:Show the bounds of the sample net,7,)",
                         "TQ(7:OBU-Net,25:Echo the designated texts,7,)", "QQ(3)"};
    expected.insert(expected.end(), menus.begin(), menus.end());
    expected.insert(expected.end(), states.begin(), states.end());
    EXPECT_EQ(e->transcript(), expected);

    // A dravis question: the model fetched, the tool run and its end, and
    // the run's accounting line at the end.
    const std::size_t asked = e->transcript().size();
    ask_bounds(*e);
    ASSERT_TRUE(e->run_until("FR(", 20000));
    const strings all = e->masked();
    strings answer(all.begin() + static_cast<long>(asked), all.end());
    for (std::string& c : answer)
        if (c.rfind("MO(3,", 0) == 0) c = "MO(3,*)";
    const std::string service = "TQ(7:OBU-Net,15:Show the bounds,";
    // The formalism's verifier first, then dravis on the files the
    // verifier wrote: the place of the model and its bound.
    EXPECT_EQ(answer, (strings{service + "2," + t(m(32)) + ")", "DF(-2,1,3)", "DR()",
                               "RQ(7:OBU-Net,15:Show the bounds,1)",
                               service + "2," + t(m(33, {"OBU-Net"})) + ")", "MO(3,*)",
                               "DE(15:from obu_check:,1)", "RT(31:The net is correct: 1 place(s).)",
                               "FE()", "MO(4,*)", "MO(4,*)",
                               service + "2," + t(m(41, {"Show the bounds"})) + ")", "MO(3,*)",
                               "DE()", "RT(6:p1 : 0)", "FE()",
                               service + "2,)", "MO(4,*)", "MO(4,*)", service + "3," + t(m(42)) + ")",
                               "TQ(7:OBU-Net,20:Bounds of the places,3," + t(m(44)) + ")", "FR(1)"}));

    // FS(1) ends the session without a reply; the next one comes from the
    // menu cache: no message 320, the same menu commands.
    const std::size_t seen = e->transcript().size();
    e->send("FS(1)");
    e->send(opening("sess2"));
    ASSERT_TRUE(e->run_until("QQ("));
    strings second(expected.begin() + 2, expected.begin() + static_cast<long>(first_session));
    second[0] = "OS(5:sess2)";
    second.insert(second.end(), admin.begin(), admin.end());
    second.insert(second.end(), services_menu().begin(), services_menu().end());
    second.insert(second.end(), states.begin(), states.end());
    EXPECT_EQ(strings(e->transcript().begin() + static_cast<long>(seen), e->transcript().end()), second);

    // FC(): the end of the stream, and the child's end.
    e->send("FC()");
    e->run_to_end(5000);
    EXPECT_TRUE(e->ended());
    EXPECT_EQ(e->transcript().size(), seen + second.size());
    EXPECT_EQ(p.stop(), SIGTERM) << "the listening process ended by itself";
    // The run's accounting line (written once the answer was closed).
    const std::string accounting = read_file(inst->admin() + "/ZT_accounting");
    EXPECT_NE(accounting.find("\tAdministrator\tShow the bounds\tEND_OK\n"), std::string::npos)
        << accounting;

    // No trace holds the password, and no temporary command file is left.
    EXPECT_EQ(inst->all_traces().find(admin_password), std::string::npos);
}

// What the editor receives for each refused login, until the end of the
// stream.
struct refusal {
    const char* name;
    std::string user, password, version;
    strings expected;
};

TEST_F(OrvelProxy, RefusedLoginsAndVersions) {
    proxy p(*inst, {{"ZT_TRACE_CATEGORIES", "ALL"}});
    ASSERT_GT(p.port(), 0);
    const std::string sc = "SC(" + t(m(62, {"2.2.0", "localhost", "Linux"})) + ")";
    const std::string too_old = m(45, {"2.2.0"});
    const std::vector<refusal> cases{
        {"unknown user", "nobody", admin_password, "3.0",
         {"KO(1," + t(m(7)) + ",2)", std::string(empty_frame)}},
        {"wrong password", "Administrator", "not-the-password", "3.0",
         {"KO(1," + t(m(8)) + ",2)", std::string(empty_frame)}},
        {"version 2.9", "Administrator", admin_password, "2.9",
         {sc, mo(2, too_old), mo(1, too_old), mo(2, m(57)), std::string(empty_frame)}},
        {"an empty version", "Administrator", admin_password, "",
         {sc, mo(2, too_old), mo(1, too_old), mo(2, m(57)), std::string(empty_frame)}},
        {"a version that is no number", "Administrator", admin_password, "x.1",
         {sc, mo(2, too_old), mo(1, too_old), mo(2, m(57)), std::string(empty_frame)}},
        {"version 3", "Administrator", admin_password, "3", {sc, "OC(2,2)"}},
        {"version 10.2", "bob", bob_password, "10.2", {sc, "OC(2,2)"}},
    };
    for (const refusal& c : cases) {
        auto e = p.connect();
        script_login(*e, c.user, c.password, c.version);
        if (c.expected.back() == "OC(2,2)") {
            ASSERT_TRUE(e->run_until("OC(")) << c.name;
            EXPECT_EQ(e->transcript(), c.expected) << c.name;
            continue;
        }
        e->run_to_end(5000);
        EXPECT_TRUE(e->ended()) << c.name;
        EXPECT_EQ(e->transcript(), c.expected) << c.name;
    }
    // An opening of two commands, or of another kind: no SC, the warning
    // and the empty frame.
    for (const strings& opening_frames : {strings{"OC(5:Orvel,3:3.0,5:Linux,1)"},
                                          strings{"FS(0)"}}) {
        auto e = p.connect();
        e->send(opening_frames);
        e->run_to_end(5000);
        EXPECT_TRUE(e->ended());
        EXPECT_EQ(e->masked(), (strings{mo(2, m(57)), std::string(empty_frame)}))
            << opening_frames[0];
    }
    // A login cut short: its text is echoed in the warnings, the password
    // masked.
    for (const char* broken : {"SC(13:Administrator,16:not-the-password",
                                      "SC(13:Administrator,not-the-password)"}) {
        auto e = p.connect();
        e->send(broken);
        e->run_to_end(5000);
        EXPECT_TRUE(e->ended());
        ASSERT_FALSE(e->transcript().empty());
        EXPECT_EQ(e->transcript().back(), std::string(empty_frame));
        for (const std::string& c : e->transcript())
            EXPECT_EQ(c.find("not-the-password"), std::string::npos) << c;
    }
    EXPECT_EQ(p.stop(), SIGTERM);
    const std::string traces = inst->all_traces();
    EXPECT_NE(traces.find("ORVEL_PROXY : User unknown"), std::string::npos);
    EXPECT_NE(traces.find("ORVEL_PROXY : Erroneous password"), std::string::npos);
    EXPECT_NE(traces.find("OPEN_ORVEL_SESSION : Internal error, Orvel is too old!"), std::string::npos);
    EXPECT_NE(traces.find("| Reception d'une serie de commandes DOLV |"), std::string::npos);
    for (const char* secret : {admin_password, bob_password, "not-the-password"})
        EXPECT_EQ(traces.find(secret), std::string::npos) << secret;
}

TEST_F(OrvelProxy, SilentConnectionsAndTheChildrenCap) {
    proxy p(*inst, {{"ZT_LOGIN_TIME_LIMIT_MS", "300"}, {"ZT_MAX_CONNECTIONS", "1"}});
    ASSERT_GT(p.port(), 0);
    // No SC within the limit: the connection is closed.
    {
        auto e = p.connect();
        const auto start = std::chrono::steady_clock::now();
        e->run_to_end(5000);
        EXPECT_TRUE(e->ended());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    }
    // The silent connection's child has closed its socket: the listening
    // process reaps it while it waits for the next editor, which has not
    // come yet.
    EXPECT_TRUE(no_child_within(p.pid(), std::chrono::seconds(3)));
    // One editor served: a second connection is told why and closed at
    // once, whether it logs in first or waits; the first goes on.
    auto first = p.connect();
    script_login(*first, "bob", bob_password);
    ASSERT_TRUE(first->run_until("OC("));
    for (const bool logs_in : {true, false}) {
        auto second = p.connect();
        if (logs_in) script_login(*second, "bob", bob_password);
        second->run_to_end(3000);
        EXPECT_TRUE(second->ended()) << logs_in;
        EXPECT_EQ(second->transcript(), (strings{"KO(1," + t(m(1)) + ",2)", std::string(empty_frame)}))
            << logs_in;
    }
    first->send(opening("s1"));
    EXPECT_TRUE(first->run_until("QQ("));
    first->send("FC()");
    first->run_to_end(5000);
    EXPECT_TRUE(first->ended());
    EXPECT_TRUE(no_child_within(p.pid(), std::chrono::seconds(3)));
    EXPECT_NE(inst->all_traces().find("ORVEL_PROXY : 1 editor is served already, a new connection is refused"),
              std::string::npos);
}

// Connections that open and never log in, in either mode: they cannot keep
// out an editor who logs in.  The front end's mode is the parameter.
class RoomForLogins : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { ASSERT_TRUE(inst.ok()); }
    [[nodiscard]] strings words() const { return {"-framwrk_on_fifo", GetParam(), "-host_name", "localhost"}; }
    // Connections that send nothing, once the front end serves each in a
    // child of its own (within 10 s).
    std::vector<std::unique_ptr<scripted_editor::editor>> silent(const proxy& p, std::size_t n) const {
        std::vector<std::unique_ptr<scripted_editor::editor>> all;
        const std::size_t before = children_of(p.pid()).size();
        for (std::size_t i = 0; i < n; ++i) all.push_back(p.connect());
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (children_of(p.pid()).size() < before + n && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(children_of(p.pid()).size(), before + n);
        return all;
    }
    // The editor logs in and opens a session within 10 s (the silent
    // connections would hold their places for the login time limit, 60 s).
    void logs_in_at_once(const proxy& p, std::unique_ptr<scripted_editor::editor>& e) const {
        e = p.connect();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(open_session(*e, "bob", bob_password, "s1"));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
    // Closed by the front end with nothing said (within 5 s), or still open.
    static bool closed(scripted_editor::editor& e, int wait_ms = 5000) {
        e.run_to_end(wait_ms);
        EXPECT_TRUE(e.transcript().empty());
        return e.ended();
    }
    // The editor ends its connection (FC()), and the front end closes it.
    static void end_connection(scripted_editor::editor& e) {
        e.send("FC()");
        e.run_to_end(5000);
        EXPECT_TRUE(e.ended());
    }
    demo_installation inst;
};

// ZT_MAX_CONNECTIONS full of silent connections: an editor logs in at
// once, in the place of the oldest of them; the others stay; a second
// editor takes the place of the next one.  All come from one address,
// which may hold the whole room here, and the silent ones are closable at
// once (no grace).
TEST_P(RoomForLogins, SilentConnectionsFillingTheCapMakeRoomForAnEditor) {
    proxy p(inst,
            {{"ZT_MAX_CONNECTIONS", "8"}, {"ZT_MAX_PENDING_LOGINS_PER_SOURCE", "8"}, {"ZT_LOGIN_GRACE_MS", "0"}},
            words());
    ASSERT_GT(p.port(), 0);
    auto quiet = silent(p, 8);
    std::unique_ptr<scripted_editor::editor> first, second;
    logs_in_at_once(p, first);
    EXPECT_TRUE(closed(*quiet[0]));
    EXPECT_FALSE(closed(*quiet[1], 200));
    logs_in_at_once(p, second);
    EXPECT_TRUE(closed(*quiet[1]));
    for (std::size_t i = 2; i < quiet.size(); ++i) EXPECT_FALSE(closed(*quiet[i], 50)) << i;
    for (auto* e : {first.get(), second.get()}) end_connection(*e);
    const std::string traces = inst.all_traces();
    EXPECT_NE(traces.find("has not logged in yet and is closed, for a new connection"), std::string::npos);
    EXPECT_EQ(traces.find("editors are served already"), std::string::npos);
}

// ZT_MAX_PENDING_LOGINS bounds the connections still logging in below the
// cap: one more closes the oldest (no grace here, and one address may hold
// them all); an editor that has logged in is no longer counted, and the
// cap reached by editors who all logged in still refuses a new one with
// message 1.
TEST_P(RoomForLogins, ConnectionsStillLoggingInAreBoundedApartFromTheCap) {
    proxy p(inst,
            {{"ZT_MAX_CONNECTIONS", "3"},
             {"ZT_MAX_PENDING_LOGINS", "2"},
             {"ZT_MAX_PENDING_LOGINS_PER_SOURCE", "2"},
             {"ZT_LOGIN_GRACE_MS", "0"}},
            words());
    ASSERT_GT(p.port(), 0);
    auto quiet = silent(p, 2);
    auto third = p.connect();
    EXPECT_TRUE(closed(*quiet[0]));
    EXPECT_FALSE(closed(*quiet[1], 200));
    EXPECT_FALSE(closed(*third, 50));
    std::unique_ptr<scripted_editor::editor> a, b, c;
    logs_in_at_once(p, a);
    EXPECT_TRUE(closed(*quiet[1]));
    logs_in_at_once(p, b);
    logs_in_at_once(p, c);
    EXPECT_TRUE(closed(*third));
    // Three editors served, all logged in: the next is refused.
    auto refused = p.connect();
    refused->run_to_end(3000);
    EXPECT_TRUE(refused->ended());
    EXPECT_EQ(refused->transcript(), (strings{"KO(1," + t(m(1)) + ",2)", std::string(empty_frame)}));
    EXPECT_NE(inst.all_traces().find("editors are served already"), std::string::npos);
}

// Connections from one address, `width` of them at once, each on a thread
// of its own for as long as the flood lives: each connects, sends the
// frame it is given at once (none: it stays silent), waits for the front
// end to end it, and connects again.  However fast or slow the front end
// goes, the flood holds `width` connections at most in its queue and in
// its room, and it comes again as soon as the front end lets one go.
class flood {
  public:
    flood(const proxy& p, const char* source, std::size_t width, std::string frame = {}) {
        for (std::size_t i = 0; i < width; ++i)
            threads_.emplace_back([this, &p, source, frame] { run(p, source, frame); });
    }
    flood(const flood&) = delete;
    flood& operator=(const flood&) = delete;
    ~flood() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
    }

  private:
    void run(const proxy& p, const char* source, const std::string& frame) {
        while (!stop_) {
            auto e = p.connect(std::chrono::seconds(10), source);
            if (!frame.empty()) e->send(frame);
            while (!stop_ && !e->ended()) e->run_to_end(100);
        }
    }
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// A flood from 127.0.0.2 on a room of 8 (ZT_MAX_CONNECTIONS), each case
// with the settings it names:
// - silent connections, 16 at once, with 8 of them allowed from one
//   address and no grace: the room is full of the flood.  An editor from 127.0.0.1 that
//   stays silent while the front end closes 24 of the flood's connections
//   (so 8 at least that came after it) then logs in at its first try; one
//   from the flood's own address that sends its SC at once gets in within
//   10 tries (its login under way is not closed for the newer ones).  The
//   flood's connections are the ones closed, and no connection is refused.
// - SCs with a wrong password sent at once, 10 at once, with the room's
//   size alone: each login under way holds its place for one hash and is
//   never closed, but the default bound of one address (4 of 8) keeps the
//   flood from the whole room, so that 5 editors from 127.0.0.1, one after
//   the other, each log in at their first try; only connections of the
//   flood's address are refused.  So too in the smallest rooms that hold
//   more than one address, 4 logging in at once (ZT_MAX_PENDING_LOGINS) or
//   4 editors served (ZT_MAX_CONNECTIONS), where the default bound is 2.
// The editors log in whatever the speed of the machine: the verdicts wait
// for what the front end's traces show, not for a rate.
struct flood_case {
    const char* name;
    std::map<std::string, std::string> settings;
    std::size_t width;
    bool with_wrong_password;
    int bound;  // of one address, with a wrong password
    // A room of twice the bound: the flood's processes whose login has
    // failed hold their places until they have ended (an instant, longer
    // under the sanitizers on a loaded machine), so that the one place
    // left may be taken for that instant; an editor refused then, for the
    // full room, tries again once a process has ended.
    bool room_of_twice_the_bound = false;
};

TEST_P(RoomForLogins, AFloodFromOneAddressKeepsNoEditorOut) {
    const std::vector<flood_case> cases{
        {"silent",
         {{"ZT_MAX_CONNECTIONS", "8"}, {"ZT_MAX_PENDING_LOGINS_PER_SOURCE", "8"}, {"ZT_LOGIN_GRACE_MS", "0"}},
         16,
         false,
         8},
        {"wrong passwords", {{"ZT_MAX_CONNECTIONS", "8"}}, 10, true, 4},
        {"wrong passwords, 4 logging in at once", {{"ZT_MAX_PENDING_LOGINS", "4"}}, 10, true, 2},
        {"wrong passwords, 4 editors served", {{"ZT_MAX_CONNECTIONS", "4"}}, 10, true, 2, true},
    };
    const std::string closed_line = "has not logged in yet and is closed, for a new connection";
    for (const flood_case& c : cases) {
        proxy p(inst, c.settings, words());
        ASSERT_GT(p.port(), 0) << c.name;
        const std::size_t closed_before = lines_of(inst.trace_of(p.pid()), closed_line);
        {
            const flood f(p, "127.0.0.2", c.width, c.with_wrong_password ? login("bob", "not-the-password") : "");
            if (!c.with_wrong_password) {
                // The room full of the flood: its connections close each
                // other for newcomers, which only a full room does.
                ASSERT_TRUE(listener_traced(inst, p, closed_line, closed_before + 1)) << c.name;
                auto slow = p.connect();
                const std::size_t closed_then = lines_of(inst.trace_of(p.pid()), closed_line);
                EXPECT_TRUE(listener_traced(inst, p, closed_line, closed_then + 24)) << c.name;
                EXPECT_TRUE(open_session(*slow, "bob", bob_password, "s1")) << slow->transcript().size();
                int tries = 0;
                bool in = false;
                while (!in && tries < 10) {
                    ++tries;
                    auto quick = p.connect(std::chrono::seconds(10), "127.0.0.2");
                    in = open_session(*quick, "bob", bob_password, "s2");
                    if (in) end_connection(*quick);
                }
                EXPECT_TRUE(in) << tries << " tries";
                end_connection(*slow);
            } else {
                // The flood at its address's bound: it holds its share.
                EXPECT_TRUE(listener_traced(inst, p,
                                            std::to_string(c.bound) +
                                                " connections from 127.0.0.2 are logging in already, a new "
                                                "connection from it is refused",
                                            1))
                    << c.name;
                for (int i = 0; i < 5; ++i) {
                    bool in = false;
                    for (int tries = 0; !in && tries < (c.room_of_twice_the_bound ? 5 : 1); ++tries) {
                        const std::size_t served = children_of(p.pid()).size();
                        auto e = p.connect();
                        script_login(*e, "bob", bob_password);
                        in = e->run_until("OC(", 20000);
                        if (in) {
                            end_connection(*e);
                            break;
                        }
                        EXPECT_TRUE(c.room_of_twice_the_bound)
                            << c.name << " editor " << i << ": " << ::testing::PrintToString(e->transcript());
                        // Refused for the full room only: the bound of the
                        // flood's address is never passed.
                        EXPECT_EQ(e->transcript().empty() ? "" : e->transcript().front(), "KO(1," + t(msg(1)) + ",2)")
                            << c.name << " editor " << i << ": " << ::testing::PrintToString(e->transcript());
                        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                        while (children_of(p.pid()).size() >= served && std::chrono::steady_clock::now() < until)
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    EXPECT_TRUE(in) << c.name << " editor " << i;
                }
            }
        }
        const std::string traces = inst.trace_of(p.pid());
        if (!c.with_wrong_password) {
            EXPECT_GT(lines_of(traces, closed_line), closed_before) << c.name;
            EXPECT_EQ(traces.find("a new connection is refused"), std::string::npos) << c.name;
        }
        if (!c.room_of_twice_the_bound) {
            EXPECT_EQ(traces.find("editors are served already"), std::string::npos) << c.name;
        }
        EXPECT_EQ(traces.find("connections are logging in already"), std::string::npos) << c.name;
    }
}

// What comes before the login is held to the login time limit, counted
// from the connection: a frame that is not an SC is a refused login (the
// warning 57 and the empty frame), one longer than a message first gets
// the warning of such frames, and an SC after either is never taken; a
// connection that sends nothing, or only the beginning of its frame, is
// closed at the limit.  Every one is closed within the limit and a few
// seconds, whatever it sent.
TEST_P(RoomForLogins, WhatComesBeforeTheLoginIsHeldToItsTimeLimit) {
    proxy p(inst, {{"ZT_LOGIN_TIME_LIMIT_MS", "2000"}}, words());
    ASSERT_GT(p.port(), 0);
    const std::string long_frame = "XX(" + std::string(400, 'q');
    const std::string long_refusal = mo(2, m(12, {long_frame.substr(0, 60) + "..."}));
    const strings end{mo(2, m(57)), std::string(empty_frame)};
    struct before_case {
        const char* name;
        strings frames;
        std::string raw;  // bytes written as they are, after the frames
        strings received;
    };
    const std::vector<before_case> cases{
        {"nothing", {}, "", {}},
        {"XX()", {"XX()"}, "", end},
        {"XX() then the login", {"XX()", login("bob", bob_password)}, "", end},
        {"the empty frame", {""}, "", end},
        {"a frame longer than a message", {long_frame}, "", {long_refusal, end[0], end[1]}},
        {"a frame longer than a message then the login",
         {long_frame, login("bob", bob_password)},
         "",
         {long_refusal, end[0], end[1]}},
        {"the beginning of a login's frame", {}, std::string("\0\0\0\x20SC(3:bob,", 13), {}},
    };
    std::vector<std::unique_ptr<scripted_editor::editor>> editors;
    for (const before_case& c : cases) {
        editors.push_back(p.connect());
        editors.back()->send(c.frames);
        if (!c.raw.empty()) {
            EXPECT_EQ(::write(editors.back()->fd(), c.raw.data(), c.raw.size()),
                      static_cast<ssize_t>(c.raw.size()));
        }
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        editors[i]->run_to_end(8000);
        EXPECT_TRUE(editors[i]->ended()) << cases[i].name;
        EXPECT_EQ(editors[i]->transcript(), cases[i].received) << cases[i].name;
    }
    EXPECT_TRUE(no_child_within(p.pid(), std::chrono::seconds(10)));
}

// The listening process learns that a login's SC has come as soon as its
// frame is read, before it is parsed: an SC cut short, which does not
// parse, was reported all the same.
TEST_P(RoomForLogins, TheLoginIsReportedAsSoonAsItsFrameIsRead) {
    proxy p(inst, {{"ZT_TRACE_CATEGORIES", "U_DEFAULT"}}, words());
    ASSERT_GT(p.port(), 0);
    auto e = p.connect();
    e->send("SC(3:bob,12:" + std::string(bob_password));
    e->run_to_end(8000);
    EXPECT_TRUE(e->ended());
    EXPECT_TRUE(listener_traced(inst, p, under_way_line, 1));
}

// Logins under way (their SC in, their check waiting for the users file
// while the administration lock is held) are never closed for a newcomer:
// with every place held by them, the newcomer is refused with message 1.
// ZT_MAX_PENDING_LOGINS_PER_SOURCE bounds those of one address apart: a
// newcomer from it is refused while one from another address comes in;
// the next from that other address closes its own, still silent (no grace
// here).
TEST_P(RoomForLogins, LoginsUnderWayAreNeverClosedForANewcomer) {
    demo_installation& own = inst;
    // No users file, and the administration lock held for as long as it
    // lives, which a login waits for to make one; once it goes, the logins
    // under way end (with an empty users file), before the front end is
    // stopped and the next holds the lock.
    struct held_lock {
        held_lock(const std::string& path, const std::string& users, pid_t front_end)
            : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)), served_by(front_end) {
            EXPECT_TRUE(::unlink(users.c_str()) == 0 || errno == ENOENT) << users;
            struct flock whole {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            EXPECT_EQ(::fcntl(fd, F_SETLK, &whole), 0) << path;
        }
        held_lock(const held_lock&) = delete;
        held_lock& operator=(const held_lock&) = delete;
        ~held_lock() {
            if (fd >= 0) ::close(fd);
            EXPECT_TRUE(no_child_within(served_by, std::chrono::seconds(10)));
        }
        int fd;
        pid_t served_by;
    };
    const std::string lock = own.tmp() + "/ZT_administration.lock";
    const strings refusal{"KO(1," + t(m(1)) + ",2)", std::string(empty_frame)};
    // An editor whose SC is in: the listening process has learnt it from
    // its child (its trace says so), the n-th of this front end.
    const auto under_way = [&own](const proxy& p, const char* source, std::size_t n) {
        auto e = p.connect(std::chrono::seconds(10), source);
        script_login(*e, "bob", bob_password);
        EXPECT_TRUE(listener_traced(own, p, under_way_line, n)) << n;
        return e;
    };
    const auto refused = [&](scripted_editor::editor& e) {
        e.run_to_end(3000);
        return e.ended() && e.transcript() == refusal;
    };
    // Every place of the editors served, or of those logging in, held.
    for (const auto& [setting, why] : {std::pair{"ZT_MAX_CONNECTIONS", "2 editors are served already"},
                                       std::pair{"ZT_MAX_PENDING_LOGINS", "2 connections are logging in already"}}) {
        proxy p(own,
                {{setting, "2"},
                 {"ZT_MAX_PENDING_LOGINS_PER_SOURCE", "2"},
                 {"ZT_ADMIN_LOCK_WAIT_MS", "10000"},
                 {"ZT_TRACE_CATEGORIES", "U_DEFAULT"}},
                words());
        ASSERT_GT(p.port(), 0);
        const held_lock held(lock, own.admin() + "/ZT_users", p.pid());
        auto a = under_way(p, nullptr, 1);
        auto b = under_way(p, "127.0.0.2", 2);
        auto newcomer = p.connect();
        EXPECT_TRUE(refused(*newcomer)) << setting;
        for (auto* e : {a.get(), b.get()}) EXPECT_FALSE(closed(*e, 100)) << setting;
        EXPECT_NE(own.all_traces().find(std::string("ORVEL_PROXY : ") + why + ", a new connection is refused"),
                  std::string::npos)
            << setting;
    }
    {
        proxy p(own,
                {{"ZT_MAX_PENDING_LOGINS_PER_SOURCE", "1"},
                 {"ZT_LOGIN_GRACE_MS", "0"},
                 {"ZT_ADMIN_LOCK_WAIT_MS", "10000"},
                 {"ZT_TRACE_CATEGORIES", "U_DEFAULT"}},
                words());
        ASSERT_GT(p.port(), 0);
        const held_lock held(lock, own.admin() + "/ZT_users", p.pid());
        auto a = under_way(p, "127.0.0.2", 1);
        auto same = p.connect(std::chrono::seconds(10), "127.0.0.2");
        EXPECT_TRUE(refused(*same));
        auto other = p.connect();
        EXPECT_FALSE(closed(*other, 300));
        auto next = p.connect();
        EXPECT_TRUE(closed(*other));
        EXPECT_FALSE(closed(*next, 100));
        EXPECT_FALSE(closed(*a, 100));
    }
    const std::string traces = own.all_traces();
    EXPECT_NE(traces.find("ORVEL_PROXY : 1 connection from 127.0.0.2 is logging in already, a new connection "
                          "from it is refused"),
              std::string::npos);
}

// Editors behind one address (a class's lab, an office behind one NAT
// address, a proxy) who log in together, each row a crowd: so many
// connect at once and send their SC at once, or each 0.5 s after its own
// connection, with the room as the row sets it.  The front end accepts
// and forks faster than the children run, so that many SCs wait in their
// sockets unread: each editor is in (OC) or refused in words (KO(1,
// message 1, 2) and the empty frame), none is closed without a word, and
// at least the bound of one address is in.
struct crowd_case {
    const char* name;
    std::map<std::string, std::string> settings;
    std::size_t editors;
    std::chrono::milliseconds late;
    std::size_t bound;  // of one address: at least that many get in
};

TEST_P(RoomForLogins, EditorsOfOneAddressLoggingInTogetherAreInOrToldWhy) {
    using namespace std::chrono_literals;
    const std::vector<crowd_case> cases{
        {"128, their SCs 0.5 s late, as shipped", {}, 128, 500ms, 64},
        {"200, their SCs at once, as shipped", {}, 200, 0ms, 64},
        {"12 in a room of 16, their SCs at once", {{"ZT_MAX_CONNECTIONS", "16"}}, 12, 0ms, 4},
        {"12 in a room of 16, their SCs 0.5 s late", {{"ZT_MAX_CONNECTIONS", "16"}}, 12, 500ms, 4},
    };
    const strings refusal{"KO(1," + t(m(1)) + ",2)", std::string(empty_frame)};
    for (const crowd_case& c : cases) {
        proxy p(inst, c.settings, words());
        ASSERT_GT(p.port(), 0) << c.name;
        std::vector<std::unique_ptr<scripted_editor::editor>> crowd;
        {
            // Each SC is sent by a thread of its own at its time, while
            // the others still connect.
            std::vector<std::chrono::steady_clock::time_point> due;
            std::atomic<std::size_t> connected{0};
            std::thread sender([&] {
                for (std::size_t i = 0; i < c.editors; ++i) {
                    while (connected.load() <= i) std::this_thread::sleep_for(1ms);
                    std::this_thread::sleep_until(due[i]);
                    crowd[i]->send(login("bob", bob_password));
                }
            });
            crowd.reserve(c.editors);
            due.reserve(c.editors);
            for (std::size_t i = 0; i < c.editors; ++i) {
                crowd.push_back(p.connect());
                crowd.back()->on("SC(", {version("3.0")});
                due.push_back(std::chrono::steady_clock::now() + c.late);
                connected.store(i + 1);
            }
            sender.join();
        }
        std::size_t in = 0;
        std::size_t told = 0;
        for (std::size_t i = 0; i < crowd.size(); ++i) {
            scripted_editor::editor& e = *crowd[i];
            if (e.run_until("OC(", 30000)) {
                ++in;
                end_connection(e);
                continue;
            }
            e.run_to_end(5000);
            if (e.ended() && e.transcript() == refusal) {
                ++told;
                continue;
            }
            ADD_FAILURE() << c.name << ": editor " << i << " neither in nor told why: "
                          << ::testing::PrintToString(e.transcript()) << (e.ended() ? ", closed" : ", open");
        }
        EXPECT_EQ(in + told, c.editors) << c.name;
        EXPECT_GE(in, c.bound) << c.name << ": " << in << " in, " << told << " told why";
        EXPECT_EQ(inst.trace_of(p.pid()).find("has not logged in yet and is closed"), std::string::npos) << c.name;
    }
}

// Connections that send one byte of a frame and stop, filling the room
// (one address may hold it here): past the grace (its shipped 2 s) they
// are closed for newcomers, with nothing said, and an editor from another
// address, trying every 0.5 s, gets in; a byte holds no place.
TEST_P(RoomForLogins, AByteHoldsNoPlacePastTheGrace) {
    proxy p(inst, {{"ZT_MAX_CONNECTIONS", "4"}, {"ZT_MAX_PENDING_LOGINS_PER_SOURCE", "4"}}, words());
    ASSERT_GT(p.port(), 0);
    std::vector<std::unique_ptr<scripted_editor::editor>> bytes;
    // Before the first connection is made, so before its accept: its close
    // comes a grace after that at the earliest.
    const auto first_connected = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(p.connect());
        ASSERT_EQ(::write(bytes.back()->fd(), "\0", 1), 1);
    }
    const auto start = std::chrono::steady_clock::now();
    bool in = false;
    auto in_at = start;
    while (!in && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        auto e = p.connect(std::chrono::seconds(10), "127.0.0.2");
        script_login(*e, "bob", bob_password);
        in = e->run_until("OC(", 10000);
        if (in) {
            in_at = std::chrono::steady_clock::now();
            end_connection(*e);
        } else {
            EXPECT_TRUE(e->ended());
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    EXPECT_TRUE(in);
    // The newcomer got in once a byte's connection had been silent for the
    // grace (2 s), not before.
    EXPECT_GE(in_at - first_connected, std::chrono::milliseconds(login_room::default_grace_ms));
    EXPECT_TRUE(closed(*bytes[0]));
    EXPECT_NE(inst.trace_of(p.pid()).find("has not logged in yet and is closed, for a new connection"),
              std::string::npos);
}

// The error the system holds for a socket (SO_ERROR, cleared as it is
// read): EPIPE once its peer has reset a connection whose end it had read.
int pending_error(int fd) {
    int error = 0;
    socklen_t len = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 ? error : -1;
}

// A refusal ends in order, never in a reset: the refused connection stays
// open, its sending side shut, until its editor ends it or its time is up
// (three of its round trips' retransmission timeouts, 1 s at least), and
// what came on it meanwhile is read and dropped.  A reset would destroy a
// segment of the refusal still to be sent again on a lossy path; on
// loopback it is seen as the error it leaves on the editor's socket.  The
// one place held by an editor logged in, each row refused, all at once:
// its SC sent at once (unread at the refusal) and its connection ended
// once the refusal has come; its SC sent only after the refusal; nothing
// sent, its connection kept (six of those).  Each reads the refusal and
// the end of the stream within 5 s of its connection (however many linger,
// the front end waits on none of them), and no reset follows, neither
// before the front end's close nor after it.
TEST_P(RoomForLogins, ARefusalEndsInOrderNeverInAReset) {
    proxy p(inst, {{"ZT_MAX_CONNECTIONS", "1"}, {"ZT_TRACE_CATEGORIES", "U_DEFAULT"}}, words());
    ASSERT_GT(p.port(), 0);
    std::unique_ptr<scripted_editor::editor> first;
    logs_in_at_once(p, first);
    struct refused_case {
        const char* name;
        bool sc_at_once;
        bool sc_after;
        bool ends;
    };
    std::vector<refused_case> cases{{"its SC sent at once, then its end", true, false, true},
                                    {"its SC sent after the refusal", false, true, false}};
    for (int i = 0; i < 6; ++i) cases.push_back({"nothing sent, its connection kept", false, false, false});
    const strings refusal{"KO(1," + t(m(1)) + ",2)", std::string(empty_frame)};
    std::vector<std::unique_ptr<scripted_editor::editor>> editors;
    std::vector<std::chrono::steady_clock::time_point> connected;
    for (const refused_case& c : cases) {
        connected.push_back(std::chrono::steady_clock::now());
        editors.push_back(p.connect());
        if (c.sc_at_once) editors.back()->send(login("bob", bob_password));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        scripted_editor::editor& e = *editors[i];
        e.run_to_end(5000);
        EXPECT_TRUE(e.ended()) << cases[i].name;
        EXPECT_LT(std::chrono::steady_clock::now() - connected[i], std::chrono::seconds(5)) << cases[i].name;
        EXPECT_EQ(e.transcript(), refusal) << cases[i].name;
        EXPECT_EQ(pending_error(e.fd()), 0) << cases[i].name;
        if (cases[i].sc_after) e.send(login("bob", bob_password));
        if (cases[i].ends) editors[i].reset();
    }
    // Every one closed by the front end: at once for the one that ended
    // its connection, at its time for the others.
    const std::string closed_line = "ORVEL_PROXY : a refused connection is closed, ";
    EXPECT_TRUE(listener_traced(inst, p, closed_line, cases.size())) << inst.trace_of(p.pid());
    const std::string traces = inst.trace_of(p.pid());
    EXPECT_EQ(lines_of(traces, closed_line + "its editor has ended it"), 1u) << traces;
    EXPECT_EQ(lines_of(traces, closed_line + "its time is up"), cases.size() - 1) << traces;
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (editors[i]) {
            EXPECT_EQ(pending_error(editors[i]->fd()), 0) << cases[i].name << ", after the close";
        }
    end_connection(*first);
}

INSTANTIATE_TEST_SUITE_P(BothModes, RoomForLogins, ::testing::Values("-mono", "-multi"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param + 1);
                         });

// How the listening process ends a start that cannot go on: the usage on
// standard output for --help (0); for a command line of another form (2),
// what is wrong (naming the word) and the usage on standard error, before
// anything starts: no trace file, nothing on standard output, inside an
// installation or outside; one line on standard error for a bad setting, a
// port in use or a directory that is no installation (1); the traces keep
// their lines.
struct start_case {
    const char* name;
    strings words;
    std::map<std::string, std::string> env;
    bool outside;  // run where no installation is
    int status;
    std::string out;  // found on standard output
    std::string err;  // standard error, whole (status 2: before the usage)
};

// The trace files of the front end in the directory.
int trace_files_in(const std::string& dir) {
    std::vector<std::string> names;
    (void)zt_encapsulation::ZT_encapsulation_directory_names(dir.c_str(), names);
    return static_cast<int>(std::count_if(names.begin(), names.end(), [](const std::string& n) {
        return n.rfind("Orvel_proxy.", 0) == 0;
    }));
}

TEST_F(OrvelProxy, ExitStatusOfTheListeningProcess) {
    const std::string out = inst->root() + "/run_output";
    const std::string err = inst->root() + "/run_errors";
    const std::string outside = inst->root().substr(0, inst->root().rfind('/'));
    const std::map<std::string, std::string> port0{{"ZT_LISTEN_PORT", "0"}};
    const strings good{"-framwrk_on_fifo", "-mono", "-host_name", "h"};
    // A port in use.
    proxy p(*inst);
    ASSERT_GT(p.port(), 0);
    const std::string busy = std::to_string(p.port());
    const std::string first = "the first word must be -framwrk_on_fifo (or -version, --version, -kit_name, --help), not ";
    const std::vector<start_case> cases{
        {"--help", {"--help"}, port0, false, 0, "usage: orvel_proxy -framwrk_on_fifo", ""},
        {"--help after words", {"-framwrk_on_fifo", "--help"}, port0, false, 0, "-host_name HOST", ""},
        {"--help outside", {"--help"}, port0, true, 0, "ZT_LISTEN_PORT", ""},
        {"-version", {"-version"}, port0, false, 0, "orvel_proxy 2.2.0", ""},
        {"--version", {"--version"}, port0, false, 0, "orvel_proxy 2.2.0", ""},
        {"--version outside", {"--version"}, port0, true, 0, "orvel_proxy 2.2.0", ""},
        {"-kit_name", {"-kit_name"}, port0, false, 0, "", ""},
        {"no argument", {}, port0, false, 2, "",
         "no arguments: -framwrk_on_fifo, -mono or -multi and -host_name HOST are needed"},
        {"an unknown word", {"-x"}, port0, false, 2, "", first + "\"-x\""},
        {"-version and a word", {"-version", "x"}, port0, false, 2, "", "-version takes no other word: \"x\""},
        {"--version and a word", {"--version", "-multi"}, port0, false, 2, "",
         "--version takes no other word: \"-multi\""},
        {"the framework word alone", {"-framwrk_on_fifo"}, port0, false, 2, "", "-mono or -multi is missing"},
        {"no framework word", {"-mono", "-host_name", "h"}, port0, false, 2, "", first + "\"-mono\""},
        {"-MONO", {"-framwrk_on_fifo", "-MONO", "-host_name", "h"}, port0, false, 2, "",
         "-mono or -multi is expected, not \"-MONO\""},
        {"-mono and a blank", {"-framwrk_on_fifo", "-mono ", "-host_name", "h"}, port0, false, 2, "",
         "-mono or -multi is expected, not \"-mono \""},
        {"no -host_name", {"-framwrk_on_fifo", "-mono"}, port0, false, 2, "", "-host_name HOST is missing"},
        {"another word for -host_name", {"-framwrk_on_fifo", "-multi", "-host", "h"}, port0, false, 2, "",
         "-host_name is expected, not \"-host\""},
        {"no host", {"-framwrk_on_fifo", "-mono", "-host_name"}, port0, false, 2, "", "-host_name needs a host name"},
        {"a word too many", {"-framwrk_on_fifo", "-mono", "-host_name", "h", "x"}, port0, false, 2, "",
         "a word too many: \"x\""},
        {"an unknown language", {"-framwrk_on_fifo", "-language", "KLINGON", "-mono", "-host_name", "h"},
         port0, false, 2, "", "unknown language \"KLINGON\" (ENGLISH, FRENCH, SPANISH or GERMAN)"},
        {"no language", {"-framwrk_on_fifo", "-language"}, port0, false, 2, "", "-language needs a language"},
        {"no user", {"-framwrk_on_fifo", "-u_name"}, port0, false, 2, "", "-u_name needs a user name"},
        {"a wrong word outside", {"-x"}, port0, true, 2, "", first + "\"-x\""},
        {"no argument outside", {}, port0, true, 2, "",
         "no arguments: -framwrk_on_fifo, -mono or -multi and -host_name HOST are needed"},
        {"a port that is no number", good, {{"ZT_LISTEN_PORT", "abc"}}, false, 1, "",
         "orvel_proxy: the setting ZT_LISTEN_PORT must be a number from 0 to 65535\n"},
        {"a port out of range", good, {{"ZT_LISTEN_PORT", "70000"}}, false, 1, "",
         "orvel_proxy: the setting ZT_LISTEN_PORT must be a number from 0 to 65535\n"},
        {"a bad time limit", good, {{"ZT_LISTEN_PORT", "0"}, {"ZT_LOGIN_TIME_LIMIT_MS", "0"}}, false, 1, "",
         "orvel_proxy: the setting ZT_LOGIN_TIME_LIMIT_MS must be a number from 1 to 86400000\n"},
        {"no room to log in", good, {{"ZT_LISTEN_PORT", "0"}, {"ZT_MAX_PENDING_LOGINS", "0"}}, false, 1, "",
         "orvel_proxy: the setting ZT_MAX_PENDING_LOGINS must be a number from 1 to 1000000\n"},
        {"an unknown trace category", good, {{"ZT_LISTEN_PORT", "0"}, {"ZT_TRACE_CATEGORIES", "NOPE"}}, false,
         1, "", "orvel_proxy: unknown trace category NOPE\n"},
        {"a port in use", good, {{"ZT_LISTEN_PORT", busy}}, false, 1, "",
         "ERROR:\n   Impossible to bind socket...\n   Some processes must be using tcp port " + busy + "\n"
         "   Please be sure that all such processes are killed and start again.\n"
         "orvel_proxy: cannot listen on port " + busy + "\n"},
        {"outside an installation", good, port0, true, 1, "",
         "orvel_proxy: no installation here: zt_basic_info is missing or cannot be read\n"},
        {"-kit_name outside", {"-kit_name"}, port0, true, 0, "ZENTORIA", ""},
    };
    for (const start_case& c : cases) {
        strings all{ZT_ORVEL_PROXY_PATH};
        all.insert(all.end(), c.words.begin(), c.words.end());
        const std::string dir = c.outside ? outside : inst->root();
        const int traces_before = trace_files_in(dir);
        EXPECT_EQ(run_program(dir, all, c.env, out, std::chrono::seconds(10), err), c.status) << c.name;
        EXPECT_NE(read_file(out).find(c.out), std::string::npos) << c.name << ": " << read_file(out);
        const bool help = std::find(c.words.begin(), c.words.end(), "--help") != c.words.end();
        EXPECT_EQ(read_file(out).find("usage: orvel_proxy") != std::string::npos, help) << c.name;
        if (c.status == 2) {
            EXPECT_EQ(read_file(err).rfind("orvel_proxy: " + c.err + "\nusage: orvel_proxy -framwrk_on_fifo", 0), 0u)
                << c.name << ": " << read_file(err);
            EXPECT_EQ(read_file(out), "") << c.name;
        } else {
            EXPECT_EQ(read_file(err), c.err) << c.name;
        }
        // A bad setting is refused before anything is written, the trace
        // included; only a failed bind has traced.
        if (c.name != std::string("a port in use")) {
            EXPECT_EQ(trace_files_in(dir), traces_before) << c.name;
        }
        // Standard output is for what a script reads: a failure says
        // nothing there.
        if (c.status != 0) {
            EXPECT_EQ(read_file(out), "") << c.name;
        }
        EXPECT_EQ(read_file(out).find("listening on port"), std::string::npos) << c.name;
    }
}

TEST_F(OrvelProxy, TheListenBacklogSetting) {
    const std::string out = inst->root() + "/run_output";
    const strings start{ZT_ORVEL_PROXY_PATH, "-framwrk_on_fifo", "-mono", "-host_name", "h"};
    const std::string largest = std::to_string(zt_encapsulation::ZT_encapsulation_largest_backlog());
    for (const std::string& bad :
         strings{"0", "-1", "", "x", "12x", std::to_string(zt_encapsulation::ZT_encapsulation_largest_backlog() + 1)}) {
        EXPECT_EQ(run_program(inst->root(), start, {{"ZT_LISTEN_PORT", "0"}, {"ZT_LISTEN_BACKLOG", bad}},
                              out, std::chrono::seconds(10)),
                  1)
            << bad;
        // Refused before the socket listens, and said on standard error.
        EXPECT_EQ(read_file(out), "orvel_proxy: the setting ZT_LISTEN_BACKLOG must be a number from 1 to " +
                                      largest + "\n")
            << bad;
    }
    // The smallest and the largest still serve.
    for (const std::string& good : strings{"1", largest}) {
        proxy p(*inst, {{"ZT_LISTEN_BACKLOG", good}});
        ASSERT_GT(p.port(), 0) << good;
        auto e = p.connect();
        script_login(*e, "bob", bob_password);
        EXPECT_TRUE(e->run_until("OC(")) << good;
        e->send("FC()");
        e->run_to_end(5000);
        EXPECT_TRUE(e->ended()) << good;
    }
}

// Each whole-number setting's range, as the usage and the docs give it: a
// value beside it, or no number, ends the start with the one line that
// names the setting; its lowest and highest values start the front end.
struct setting_range {
    std::string name;
    std::string lowest, highest;
    strings refused;
};

TEST_F(OrvelProxy, TheRangesOfTheSettings) {
    const std::string out = inst->root() + "/run_output";
    const std::string err = inst->root() + "/run_errors";
    const strings start{ZT_ORVEL_PROXY_PATH, "-framwrk_on_fifo", "-mono", "-host_name", "h"};
    const std::vector<setting_range> settings{
        {"ZT_LOGIN_TIME_LIMIT_MS", "1", "86400000", {"0", "86400001", "1s", ""}},
        {"ZT_MAX_CONNECTIONS", "1", "1000000", {"0", "1000001", "-5"}},
        {"ZT_MAX_PENDING_LOGINS_PER_SOURCE", "1", "1000000", {"0", "1000001", "x", ""}},
        {"ZT_SHELL_PAUSE_MS", "0", "60000", {"-1", "60001", "x"}},
        {"ZT_PIPE_OPEN_TIME_LIMIT_MS", "1", "86400000", {"0", "-1", "86400001", "60 000", "abc"}},
        {"ZT_ADMIN_LOCK_WAIT_MS", "0", "86400000", {"-1", "86400001", "10s", ""}},
        {"ZT_KEEPALIVE_IDLE_S", "1", "32767", {"0", "32768", "5m"}},
        {"ZT_KEEPALIVE_INTERVAL_S", "1", "32767", {"0", "-1", ""}},
        {"ZT_KEEPALIVE_COUNT", "1", "127", {"0", "128", "x"}},
        // Below 5 s an editor's delayed acknowledgement on a long path
        // would pass for no progress: 1, 8, 20 and 40 ms let go on loopback
        // an editor that had taken everything.
        {"ZT_SEND_TIME_LIMIT_MS", "5000", "86400000", {"0", "1", "8", "20", "40", "4999", "86400001", "1 s"}},
    };
    for (const setting_range& s : settings) {
        for (const std::string& bad : s.refused) {
            EXPECT_EQ(run_program(inst->root(), start, {{"ZT_LISTEN_PORT", "0"}, {s.name, bad}}, out,
                                  std::chrono::seconds(10), err),
                      1)
                << s.name << "=" << bad;
            EXPECT_EQ(read_file(err), "orvel_proxy: the setting " + s.name + " must be a number from " +
                                          s.lowest + " to " + s.highest + "\n")
                << s.name << "=" << bad;
            EXPECT_EQ(read_file(out), "") << s.name << "=" << bad;
        }
        for (const std::string& good : {s.lowest, s.highest}) {
            proxy p(*inst, {{s.name, good}});
            EXPECT_GT(p.port(), 0) << s.name << "=" << good;
        }
    }
}

// The keepalive settings together: idle + interval x count seconds is the
// connection's bound on unacknowledged data, which the system takes in
// milliseconds as an int.  Past 2147483 s the start ends with the one line
// that names the three settings; at it the front end starts, and a
// connection's process sets everything, tracing no refusal.
TEST_F(OrvelProxy, TheKeepaliveSettingsTogether) {
    const std::string out = inst->root() + "/run_output";
    const std::string err = inst->root() + "/run_errors";
    const strings start{ZT_ORVEL_PROXY_PATH, "-framwrk_on_fifo", "-mono", "-host_name", "h"};
    struct row {
        std::string idle, interval, count;
        std::string total;  // empty: accepted
    };
    const std::vector<row> rows{
        {"32767", "32767", "127", "4194176"},
        {"32767", "16652", "127", "2147571"},
        {"32767", "16651", "127", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.idle + " + " + r.interval + " x " + r.count);
        const std::map<std::string, std::string> env{{"ZT_KEEPALIVE_IDLE_S", r.idle},
                                                     {"ZT_KEEPALIVE_INTERVAL_S", r.interval},
                                                     {"ZT_KEEPALIVE_COUNT", r.count}};
        if (!r.total.empty()) {
            std::map<std::string, std::string> with_port = env;
            with_port.emplace("ZT_LISTEN_PORT", "0");
            EXPECT_EQ(run_program(inst->root(), start, with_port, out, std::chrono::seconds(10), err), 1);
            EXPECT_EQ(read_file(err), "orvel_proxy: the settings ZT_KEEPALIVE_IDLE_S + ZT_KEEPALIVE_INTERVAL_S x "
                                      "ZT_KEEPALIVE_COUNT must come to at most 2147483 seconds, not " +
                                          r.total + "\n");
            EXPECT_EQ(read_file(out), "");
            continue;
        }
        proxy p(*inst, env);
        ASSERT_GT(p.port(), 0);
        auto e = p.connect();
        script_login(*e, "Administrator", admin_password);
        EXPECT_TRUE(e->run_until("OC(", 20000)) << ::testing::PrintToString(e->transcript());
        e->send("FC()");
        e->run_to_end(5000);
        const std::string traces = inst->all_traces();
        EXPECT_EQ(traces.find("cannot be set"), std::string::npos) << traces;
    }
}

// The administration lock held by another process (here the test's) and
// no users file: the login's loading of the users waits for the lock as
// long as ZT_ADMIN_LOCK_WAIT_MS says (10 s unset), then gives up, named in
// the trace.
TEST_F(OrvelProxy, TheAdministrationLockWaitIsASetting) {
    demo_installation own("lock_wait");
    ASSERT_TRUE(own.ok());
    ASSERT_EQ(::unlink((own.admin() + "/ZT_users").c_str()), 0);
    const std::string lock = own.tmp() + "/ZT_administration.lock";
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_SETLK, &whole), 0);
    proxy p(own, {{"ZT_ADMIN_LOCK_WAIT_MS", "200"}});
    ASSERT_GT(p.port(), 0);
    const auto begun = std::chrono::steady_clock::now();
    auto e = p.connect();
    script_login(*e, "bob", bob_password);
    e->run_to_end(8000);
    EXPECT_TRUE(e->ended());
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(8));
    EXPECT_TRUE(e->starting_with("OC(").empty());
    EXPECT_NE(own.all_traces().find("GET_USER_LIST_INFO : the administration lock " + lock +
                                    " is held by another process"),
              std::string::npos);
    ::close(fd);
}

TEST_F(OrvelProxy, AUserOutsideAdminHasNoAdministrationMenu) {
    proxy p(*inst);
    auto e = p.connect();
    ASSERT_TRUE(open_session(*e, "bob", bob_password, "mine"));
    const strings all = e->masked();
    EXPECT_EQ(std::count(all.begin(), all.end(), "CQ(14:Administration,3,3)"), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), "CQ(7:OBU-Net,3,3)"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(),
                         "AQ(7:OBU-Net," + t(m(359, {"bob"})) + ",1,,,2,1,,1)"),
              1);
    e->send("FC()");
    e->run_to_end(5000);
}

struct refused_session {
    std::string session, formalism;
    std::string error;  // the error the user is shown
    std::string entry;  // the fallback menu's one entry (empty: the error)
};

TEST_F(OrvelProxy, UnknownFormalismAndRefusedSessionNames) {
    proxy p(*inst);
    // A name too long for the session's files is shown cut.
    const std::string too_long(300, 's');
    // A refused name is said to be refused, and the menu says it again.
    const std::string no_directory = "the session name is refused: it cannot name a directory";
    for (const auto& [session, formalism, error, entry] : std::vector<refused_session>{
             {"s1", "Petri", m(11), m(69)},
             {"", "OBU-Net", m(76, {"\"\"", no_directory}), ""},
             {"..", "OBU-Net", m(76, {"\"..\"", no_directory}), ""},
             {"a/b", "OBU-Net", m(76, {"\"a/b\"", no_directory}), ""},
             {too_long, "OBU-Net",
              m(76, {std::string(40, 's') + "...", "the session name is refused: it is too long for the session's files"}),
              ""}}) {
        auto e = p.connect();
        ASSERT_TRUE(open_session(*e, "Administrator", admin_password, session, formalism)) << session;
        const strings all = e->masked();
        const strings tail(std::find_if(all.begin(), all.end(),
                                        [](const std::string& c) { return c.rfind("OS(", 0) == 0; }),
                           all.end());
        ASSERT_FALSE(tail.empty()) << session;
        // The error 11, the tables, the administration menu and one
        // disabled entry.
        EXPECT_EQ(std::count(tail.begin(), tail.end(), "CQ(14:Administration,3,3)"), 1) << session;
        const strings fallback{"DQ()",
                               "CQ(7:Problem,3,3)",
                               "AQ(7:Problem," + t(entry.empty() ? error : entry) + ",1,,,2,1,,2)",
                               "FQ()",
                               "VQ(7:Problem)"};
        auto at = std::search(tail.begin(), tail.end(), fallback.begin(), fallback.end());
        EXPECT_NE(at, tail.end()) << session;
        bool shown = false;
        for (const std::string& c : all) shown = shown || c.find(error) != std::string::npos;
        EXPECT_TRUE(shown) << session;
        // The session was served up to the editor's own end: no refusal,
        // no disconnection.
        e->send("FC()");
        e->run_to_end(5000);
        EXPECT_TRUE(e->ended()) << session;
        EXPECT_EQ(e->starting_with("KO(").size(), 0u) << session;
        EXPECT_EQ(e->starting_with(mo(2, m(57))).size(), 0u) << session;
    }
    // Nothing was made under a refused name.
    EXPECT_FALSE(exists(inst->admin_home() + "/OBU-Net/a"));
    EXPECT_FALSE(exists(inst->admin_home() + "/OBU-Net/" + too_long));
}

TEST_F(OrvelProxy, TheAdministratorMessageIsShownOnceAtTheNextLogin) {
    const std::string home = inst->bob_home();
    ::mkdir(home.c_str(), 0700);
    const std::string mailbox = home + "/ZT_usr_log_msg";
    write_file(mailbox, "first line\n\n" + std::string(345, 'x') + "\n");
    proxy p(*inst);
    for (int round = 0; round < 2; ++round) {
        auto e = p.connect();
        script_login(*e, "bob", bob_password);
        ASSERT_TRUE(e->run_until("OC("));
        e->send(opening("s" + std::to_string(round)));
        ASSERT_TRUE(e->run_until("OS("));
        strings got = e->masked();
        got.erase(got.begin(), got.begin() + 2);
        got.pop_back();
        if (round == 0) {
            EXPECT_EQ(got, (strings{mo(1, "---------- Zentoria Administrator Message ----------"),
                                    mo(1, "first line"), mo(1, " "), mo(1, std::string(340, 'x')),
                                    mo(1, std::string(5, 'x')), mo(1, std::string(52, '-')),
                                    mo(2, m(68))}));
            EXPECT_FALSE(exists(mailbox));
        } else {
            EXPECT_TRUE(got.empty());
        }
        e->send("FC()");
        e->run_to_end(5000);
    }
}

TEST_F(OrvelProxy, TwoEditorsAtOnceShareNoFile) {
    proxy p(*inst);
    auto a = p.connect();
    auto b = p.connect();
    script_login(*a, "Administrator", admin_password);
    script_login(*b, "bob", bob_password);
    ASSERT_TRUE(a->run_until("OC("));
    ASSERT_TRUE(b->run_until("OC("));
    a->send(opening("together"));
    b->send(opening("together"));
    EXPECT_TRUE(a->run_until("QQ("));
    EXPECT_TRUE(b->run_until("QQ("));
    a->send("FC()");
    b->send("FC()");
    a->run_to_end(5000);
    b->run_to_end(5000);
    EXPECT_TRUE(a->ended());
    EXPECT_TRUE(b->ended());
    // Every temporary command file was deleted once sent.
    std::vector<std::string> names;
    (void)zt_encapsulation::ZT_encapsulation_directory_names(inst->tmp().c_str(), names);
    for (const std::string& n : names)
        EXPECT_TRUE(n.rfind("pb_menu", 0) != 0 && n.rfind("OBU-Net", 0) != 0 &&
                    n.rfind("Administration", 0) != 0)
            << n;
}

}  // namespace

namespace {

using namespace proxy_test_support;
using strings = std::vector<std::string>;

class OrvelProxyAlone : public ::testing::Test {
  protected:
    demo_installation inst;
};

TEST_F(OrvelProxyAlone, SoftDisconnectionBetweenQuestionsIsSkipped) {
    ASSERT_TRUE(inst.ok());
    proxy p(inst);
    auto e = p.connect();
    ASSERT_TRUE(open_session(*e, "Administrator", admin_password, "s1"));
    e->send("FS(2)");
    ask_bounds(*e);
    ASSERT_TRUE(e->run_until("FR(", 20000));
    EXPECT_EQ(e->transcript().back(), "FR(1)");
    EXPECT_EQ(e->starting_with("KO(").size(), 0u);
    e->send("FC()");
    e->run_to_end(5000);
    EXPECT_TRUE(e->ended());
}

// An account whose hash another tool made (SHA-512 crypt, "$6$", as
// mkpasswd -m sha-512 and chpasswd make it) logs in with its password, in
// both modes; a hash of a method the crypt library does not verify refuses
// the login as a wrong password, and the trace names the account and why.
TEST_F(OrvelProxyAlone, AHashOfAnotherMethodLogsInAndAnUnknownMethodIsNamed) {
    ASSERT_TRUE(inst.ok());
    const std::string sha512 = password_test_support::library_hash(bob_password, "$6$");
    ASSERT_EQ(sha512.rfind("$6$", 0), 0u) << sha512;
    std::string users = read_file(inst.admin() + "/ZT_users");
    const std::size_t bob = users.find("\nbob\n");
    ASSERT_NE(bob, std::string::npos);
    const std::size_t hash = users.find('\n', users.find('\n', bob + 1) + 1) + 1;
    users.replace(hash, users.find('\n', hash) - hash, sha512);
    users.replace(users.find("NB_USERS 2"), 10, "NB_USERS 3");
    users += "\nDEF_USER\ncarol\n" + inst.root() + "/carol\n$9$salt$notahashofanyknownmethod\n";
    write_file(inst.admin() + "/ZT_users", users);
    for (const char* mode : {"-mono", "-multi"}) {
        proxy p(inst, {}, {"-framwrk_on_fifo", mode, "-host_name", "localhost"});
        ASSERT_GT(p.port(), 0) << mode;
        auto e = p.connect();
        script_login(*e, "bob", bob_password);
        ASSERT_TRUE(e->run_until("OC(")) << mode;
        EXPECT_EQ(e->transcript().back(), "OC(2,2)") << mode;
        auto c = p.connect();
        script_login(*c, "carol", bob_password);
        c->run_to_end(5000);
        EXPECT_EQ(c->transcript().front(), "KO(1," + t(m(8)) + ",2)") << mode;
        // Ended before the front end is stopped: a connection's process
        // left waiting for its editor would hold the stop's wait.
        e.reset();
        EXPECT_EQ(p.stop(), SIGTERM) << mode;
    }
    const std::string traces = inst.all_traces();
    EXPECT_NE(traces.find("CHECK_PASSWORD : The stored password of carol is in the form of a hash "
                          "of the method $9$, which this installation's crypt library does not "
                          "verify"),
              std::string::npos)
        << traces;
    // The other method's hash stays as the administrator wrote it.
    EXPECT_NE(read_file(inst.admin() + "/ZT_users").find(sha512), std::string::npos);
}

// What the installation leaves open is said once at the front end's
// start, on standard error and in the trace: a temporary-data directory
// others may enter, a home directory given as a relative path.  The front
// end serves all the same, and the users file is still read at each login.
TEST_F(OrvelProxyAlone, AnOpenTemporaryDirectoryAndARelativeHomeAreSaidAtStart) {
    ASSERT_TRUE(inst.ok());
    ASSERT_EQ(::chmod(inst.tmp().c_str(), 0755), 0);
    std::string users = read_file(inst.admin() + "/ZT_users");
    users.replace(users.find("NB_USERS 2"), 10, "NB_USERS 3");
    users += "\nDEF_USER\ncarol\nhomes/carol\n$9$salt$x\n";
    write_file(inst.admin() + "/ZT_users", users);
    const std::string tmp_line = "INIT_SERVICES_FICHIERS : Warning, the temporary-data directory " +
                                 inst.tmp() + " is open to others (mode 0755): make it private "
                                              "(chmod 0700)";
    const std::string home_line =
        "GET_USER_LIST_INFO : Warning, the home directory homes/carol of the user carol is a "
        "relative path: make it absolute";
    {
        proxy p(inst);
        ASSERT_GT(p.port(), 0);
        auto e = p.connect();
        script_login(*e, "bob", bob_password);
        ASSERT_TRUE(e->run_until("OC("));
        EXPECT_EQ(e->transcript().back(), "OC(2,2)");
        // Its connection ended first: the stop does not wait for a
        // connection's process still serving it.
        e->send("FC()");
        e->run_to_end(5000);
        EXPECT_TRUE(e->ended());
        EXPECT_EQ(p.stop(), SIGTERM);
    }
    const std::string said = read_file(inst.root() + "/proxy_stderr");
    EXPECT_EQ(said.rfind(tmp_line + "\n" + home_line + "\n", 0), 0u) << said;
    const std::string traces = inst.all_traces();
    EXPECT_NE(traces.find(tmp_line), std::string::npos) << traces;
    EXPECT_NE(traces.find(home_line), std::string::npos) << traces;
    // Private again and absolute: nothing more is said (the standard error
    // file is appended to).
    ASSERT_EQ(::chmod(inst.tmp().c_str(), 0700), 0);
    users.replace(users.find("homes/carol"), 11, inst.root() + "/carol");
    write_file(inst.admin() + "/ZT_users", users);
    {
        proxy p(inst);
        ASSERT_GT(p.port(), 0);
        EXPECT_EQ(p.stop(), SIGTERM);
    }
    const std::string again = read_file(inst.root() + "/proxy_stderr");
    ASSERT_GE(again.size(), said.size());
    EXPECT_EQ(again.find("Warning", said.size()), std::string::npos) << again;
}

// A services file the reader refuses: a syntax error, and an executable
// path too long once joined to its directory (the file, line and column
// named to the user, as for a syntax error).  Each gives its error and one
// disabled entry, and no cache of the services menu.
TEST_F(OrvelProxyAlone, AServicesFileWithAnErrorGivesOneDisabledEntry) {
    ASSERT_TRUE(inst.ok());
    const std::string serv = inst.root() + "/TOOLS/OBU-Net/bounds.serv";
    std::string long_path = read_file(serv);
    const std::string dravis = "$(ZT_TOOLS_ROOT)'dravis'";
    const std::size_t at = long_path.find(dravis);
    ASSERT_NE(at, std::string::npos);
    long_path.replace(at, dravis.size(), "$(ZT_TOOLS_ROOT)'" + std::string(340, 'd') + "'");
    const std::size_t line_start = long_path.rfind('\n', at) + 1;
    const std::string line = std::to_string(std::count(long_path.begin(), long_path.begin() + at, '\n') + 1);
    const std::string column = std::to_string(at - line_start + 17);  // at its apostrophe
    struct bad_file {
        std::string text;
        std::string error;  // what the user is shown
        std::string entry;
    };
    for (const bad_file& f : std::vector<bad_file>{
             {"services_file\nbegin\n   service (\nend\n", "Syntax errors in the menu OBU-Net",
              "Syntax error in the menu description"},
             {long_path, "Error in the menu file " + serv + " at line " + line + ", column " + column,
              "Semantic error in the menu description"}}) {
        write_file(serv, f.text);
        proxy p(inst);
        auto e = p.connect();
        ASSERT_TRUE(open_session(*e, "Administrator", admin_password, "s1"));
        const strings all = e->transcript();
        bool shown = false;
        for (const std::string& c : all) shown = shown || c.find(f.error) != std::string::npos;
        EXPECT_TRUE(shown) << f.error << ::testing::PrintToString(all);
        const std::string entry = "AQ(7:Problem," + t(f.entry) + ",1,,,2,1,,2)";
        EXPECT_EQ(std::count(all.begin(), all.end(), entry), 1) << ::testing::PrintToString(all);
        e->send("FC()");
        e->run_to_end(5000);
        // No cache of the services menu was written.
        const std::string cache = inst.admin_home() + "/GUS_ZENTORIA/Zentoria/PC_LINUX";
        EXPECT_FALSE(exists(cache + "/OBU-Net_menu_cache"));
        EXPECT_FALSE(exists(cache + "/OBU-Net_DOLV_cache"));
        EXPECT_TRUE(exists(cache + "/Admin_menu_cache"));
    }
}

// The editor asks "Show the bounds" and disconnects softly once the
// answer has begun; the answer ends in its absence.  Answers the
// transcript; the session's directory then holds the reconnection files.
strings disconnect_mid_answer(const proxy& p, const std::string& session) {
    auto e = p.connect();
    script_login(*e, "Administrator", admin_password);
    if (!e->run_until("OC(")) return {};
    e->send(opening(session));
    if (!e->run_until("QQ(")) return {};
    ask_bounds(*e);
    if (!e->run_until("DR(")) return {};
    e->send("FS(2)");
    e->run_to_end(20000);
    return e->transcript();
}

std::string mngr_of(const demo_installation& inst, const std::string& session) {
    return inst.admin_home() + "/OBU-Net/" + session + "/ZT_MNGR";
}

TEST_F(OrvelProxyAlone, ReconnectionAfterTheAnswerEndedWhileAway) {
    ASSERT_TRUE(inst.ok());
    proxy p(inst);
    const std::string warning_74 = "MO(2," + t("The editor has disconnected: the current question goes on and its results are kept") + ")";
    for (const std::string& choice : {std::string("Show the bounds"), std::string("Delete the stored results")}) {
        const std::string session = choice == "Show the bounds" ? "replayed" : "dropped";
        const strings first = disconnect_mid_answer(p, session);
        ASSERT_GE(first.size(), 2u) << session;
        EXPECT_EQ(strings(first.end() - 2, first.end()), (strings{warning_74, std::string(scripted_editor::empty_frame)}))
            << session;
        const std::string mngr = mngr_of(inst, session);
        // The answer ends without the editor: its lock goes, the files stay.
        for (int i = 0; i < 200 && exists(mngr + "/ZT_ongoing_session.lock"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The child that served the editor ends once its files are written.
        ASSERT_TRUE(no_child_within(p.pid(), std::chrono::seconds(10))) << session;
        ASSERT_TRUE(exists(mngr + "/ZT_rsession_information")) << session;
        ASSERT_TRUE(exists(mngr + "/ZT_rsession_messages")) << session;
        // The stored messages as the editor reads them: lines, the empty
        // ones (an empty message stored) only closing a batch.
        std::string stored;
        {
            const std::string text = read_file(mngr + "/ZT_rsession_messages");
            for (std::size_t b = 0, e = 0; (e = text.find('\n', b)) != std::string::npos; b = e + 1)
                if (e > b) stored += text.substr(b, e - b + 1);
        }

        auto e = p.connect();
        ASSERT_TRUE(open_session(*e, "Administrator", admin_password, session));
        const strings menu = e->transcript();
        const std::string warning_65 =
            "MO(2," + t("The question Show the bounds of the session " + session + " ended while you were away") + ")";
        EXPECT_EQ(std::count(menu.begin(), menu.end(), warning_65), 1) << session;
        // The answer's end left a message for the user, shown at this login.
        EXPECT_EQ(std::count(menu.begin(), menu.end(),
                             "MO(1,52:---------- Zentoria Administrator Message ----------)"),
                  1)
            << session;
        EXPECT_FALSE(exists(inst.admin_home() + "/ZT_usr_log_msg"));
        EXPECT_EQ(std::count(menu.begin(), menu.end(),
                             "AQ(7:OBU-Net," + t("Delete the stored results") + ",1,,,2,1,,1)"),
                  1);
        const std::size_t seen = menu.size();
        e->send({"DT()", "PQ(7:OBU-Net," + t(choice) + ",0)", "FT()"});
        ASSERT_TRUE(e->run_until("SQ("));
        const strings after(e->transcript().begin() + static_cast<long>(seen), e->transcript().end());
        if (choice == "Show the bounds") {
            // The stored messages, as they were sent, then SQ.
            std::string replayed;
            for (std::size_t i = 0; i + 1 < after.size(); ++i) replayed += after[i] + "\n";
            EXPECT_EQ(replayed, stored);
        } else {
            const std::string entry = t("Delete the stored results");
            EXPECT_EQ(after, (strings{"DR()", "RQ(7:OBU-Net," + entry + ",1)",
                                      "TQ(7:OBU-Net," + entry + ",3," +
                                          t("The stored results of the question Show the bounds were deleted") + ")",
                                      "FR(1)", "SQ(7:OBU-Net)"}));
        }
        EXPECT_FALSE(exists(mngr + "/ZT_rsession_information"));
        EXPECT_FALSE(exists(mngr + "/ZT_rsession_messages"));
        // Then a new start: the menus again, ending with QQ(3).
        ASSERT_TRUE(e->run_until("QQ("));
        e->send("FC()");
        e->run_to_end(5000);
        EXPECT_TRUE(e->ended());
    }
}

TEST_F(OrvelProxyAlone, ReconnectionWithAnotherModelDate) {
    ASSERT_TRUE(inst.ok());
    proxy p(inst);
    ASSERT_FALSE(disconnect_mid_answer(p, "changed").empty());
    const std::string mngr = mngr_of(inst, "changed");
    for (int i = 0; i < 200 && exists(mngr + "/ZT_ongoing_session.lock"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(no_child_within(p.pid(), std::chrono::seconds(10)));
    auto e = p.connect();
    ASSERT_TRUE(open_session(*e, "Administrator", admin_password, "changed", "OBU-Net", "20990101"));
    const strings all = e->transcript();
    EXPECT_EQ(std::count(all.begin(), all.end(),
                         "MO(2," + t("Not available: no formalism is installed, or the stored results are outdated - Show the bounds") + ")"),
              1)
        << ::testing::PrintToString(all);
    EXPECT_FALSE(exists(mngr + "/ZT_rsession_information"));
    EXPECT_EQ(std::count(all.begin(), all.end(), "CQ(7:OBU-Net,3,3)"), 1);
    e->send("FC()");
    e->run_to_end(5000);
}

TEST_F(OrvelProxyAlone, TheScriptedEditorOnTheCommandLine) {
    ASSERT_TRUE(inst.ok());
    proxy p(inst);
    ASSERT_GT(p.port(), 0);
    const std::string out = inst.root() + "/cli_output";
    write_file(inst.root() + "/model", "DB()\nCN(5:place,1)\nCT(4:name,1,2:p1)\nFB()\n");
    const strings words{ZT_SCRIPTED_EDITOR_PATH, "-port", std::to_string(p.port()), "-user", "Administrator",
                        "-session", "cli", "-entry", "Bounds of the places/Show the bounds",
                        "-model", inst.root() + "/model"};
    EXPECT_EQ(run_program(inst.root(), words, {{"ZT_EDITOR_PASSWORD", admin_password}}, out), 0);
    const std::string transcript = read_file(out);
    EXPECT_NE(transcript.find("\nOS(3:cli)\n"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("\nTQ(7:OBU-Net,15:Show the bounds,3,4:Done)\nTQ("), std::string::npos);
    EXPECT_NE(transcript.find("\nFR(1)\n"), std::string::npos);
    EXPECT_EQ(transcript.find(admin_password), std::string::npos);
    // From a file, and a wrong one.
    write_file(inst.root() + "/pw", "wrong\n");
    strings wrong{ZT_SCRIPTED_EDITOR_PATH, "-port", std::to_string(p.port()), "-user", "Administrator",
                  "-password_file", inst.root() + "/pw"};
    EXPECT_EQ(run_program(inst.root(), wrong, {}, out), 1);
    EXPECT_NE(read_file(out).find("KO(1,14:Wrong password,2)"), std::string::npos);
    // Never on the command line.
    wrong.push_back("-password");
    wrong.push_back("x");
    EXPECT_EQ(run_program(inst.root(), wrong, {}, out), 2);
    // Misuse (2, the usage after what is wrong) and files that cannot be
    // read (1, one line): nothing reaches the front end.  A named pipe is
    // never waited on.
    ASSERT_EQ(::mkfifo((inst.root() + "/fifo").c_str(), 0600), 0);
    const strings base{ZT_SCRIPTED_EDITOR_PATH, "-port", std::to_string(p.port()), "-user", "Administrator"};
    const std::string err = inst.root() + "/cli_errors";
    const std::vector<std::tuple<strings, int, std::string>> cases{
        {{"--help"}, 0, ""},
        {{"-sesion", "x"}, 2, "zt_scripted_editor: unknown option -sesion\nusage: zt_scripted_editor"},
        {{"session"}, 2, "zt_scripted_editor: unknown option session\nusage:"},
        {{"-entry"}, 2, "zt_scripted_editor: -entry needs a value\nusage:"},
        {{"-port", "x"}, 2, "zt_scripted_editor: the port must be a number from 1 to 65535\nusage:"},
        {{"-model", inst.root() + "/no_model"}, 1,
         "zt_scripted_editor: the model file " + inst.root() + "/no_model cannot be read\n"},
        {{"-model", inst.root() + "/fifo"}, 1,
         "zt_scripted_editor: the model file " + inst.root() + "/fifo cannot be read\n"},
        {{"-password_file", inst.root() + "/fifo"}, 1,
         "zt_scripted_editor: the password file " + inst.root() + "/fifo cannot be read\n"},
    };
    for (const auto& [extra, status, shown] : cases) {
        strings words = base;
        words.insert(words.end(), extra.begin(), extra.end());
        EXPECT_EQ(run_program(inst.root(), words, {{"ZT_EDITOR_PASSWORD", admin_password}}, out,
                              std::chrono::seconds(10), err),
                  status)
            << extra[0];
        if (status == 0) {
            EXPECT_EQ(read_file(out).rfind("usage: zt_scripted_editor", 0), 0u) << read_file(out);
            EXPECT_NE(read_file(out).find("Defaults: -host 127.0.0.1, -session session, -formalism OBU-Net, "
                                          "-date 20100307;"),
                      std::string::npos)
                << read_file(out);
            EXPECT_EQ(read_file(err), "");
        } else {
            EXPECT_EQ(read_file(err).rfind(shown, 0), 0u) << read_file(err);
            EXPECT_EQ(read_file(out), "") << extra[0];
        }
    }
}

// A session whose answer still runs in the editor's absence: its lock,
// held by a living process (whose id goes into holders), its model date
// and its reconnection information, as the disconnection left them.
void still_running(const demo_installation& inst, const std::string& session, std::vector<pid_t>& holders) {
    const std::string mngr = mngr_of(inst, session);
    ASSERT_EQ(std::system(("mkdir -p '" + mngr + "'").c_str()), 0);
    const pid_t holder = os_test_support::lock_holder(mngr + "/ZT_ongoing_session.lock");
    ASSERT_GT(holder, 0);
    holders.push_back(holder);
    // The date as the session keeps it: the image of the opening's integer.
    write_file(mngr + "/.model.date", " 20100307\n");
    write_file(mngr + "/ZT_rsession_information", session + "\nOBU-Net\tShow the bounds\n");
}

TEST_F(OrvelProxyAlone, ReconnectionWhileTheAnswerStillRuns) {
    ASSERT_TRUE(inst.ok());
    proxy p(inst);
    std::vector<pid_t> holders;
    struct ended {
        std::vector<pid_t>& all;
        ~ended() {
            for (const pid_t h : all) os_test_support::end_process(h);
        }
    } end_holders{holders};
    still_running(inst, "busy", holders);
    {
        auto e = p.connect();
        ASSERT_TRUE(open_session(*e, "Administrator", admin_password, "busy"));
        const strings all = e->transcript();
        const std::string waiting = t("The question Show the bounds is still running in a disconnected session");
        EXPECT_EQ(std::count(all.begin(), all.end(), "AQ(7:Problem," + waiting + ",1,,,2,1,,2)"), 1)
            << ::testing::PrintToString(all);
        bool warning_64 = false;
        for (const std::string& c : all)
            warning_64 = warning_64 ||
                         c.find("The session busy is still answering the question Show the bounds") != std::string::npos;
        EXPECT_TRUE(warning_64);
        // The services menu was not read.
        EXPECT_EQ(std::count(all.begin(), all.end(), "CQ(7:OBU-Net,3,3)"), 0);
        e->send("FC()");
        e->run_to_end(5000);
    }
    // The lock made, its information not yet whole (the answer that went
    // on without its editor writes it just after): the opening waits for
    // it and names the question.
    {
        still_running(inst, "late", holders);
        const std::string info = mngr_of(inst, "late") + "/ZT_rsession_information";
        write_file(info, "late\n");
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            write_file(info, "late\nOBU-Net\tShow the bounds\n");
        });
        auto e = p.connect();
        const bool opened = open_session(*e, "Administrator", admin_password, "late");
        writer.join();
        ASSERT_TRUE(opened);
        const strings all = e->transcript();
        EXPECT_EQ(std::count(all.begin(), all.end(),
                             "AQ(7:Problem," +
                                 t("The question Show the bounds is still running in a disconnected session") +
                                 ",1,,,2,1,,2)"),
                  1)
            << ::testing::PrintToString(all);
        e->send("FC()");
        e->run_to_end(5000);
    }
    // Another model date: warning 337, the files deleted, a new start.
    still_running(inst, "moved", holders);
    auto e = p.connect();
    ASSERT_TRUE(open_session(*e, "Administrator", admin_password, "moved", "OBU-Net", "20200101"));
    const strings all = e->transcript();
    EXPECT_EQ(std::count(all.begin(), all.end(),
                         "MO(2," + t("The disconnected session was ended: its model has changed - ") + ")"),
              1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "CQ(7:OBU-Net,3,3)"), 1);
    EXPECT_FALSE(exists(mngr_of(inst, "moved") + "/ZT_rsession_information"));
    e->send("FC()");
    e->run_to_end(5000);
}

// Editors arriving together (a class starting at once) are all queued
// while the loop accepts and forks: the system makes every connection at
// once (one it dropped would be retried a second later, then after 3 s,
// 7 s...), and each editor is answered.  bob's workspace does not exist
// yet: the editors' children make it together.
TEST_F(OrvelProxyAlone, ABurstOfEditorsIsAllAnswered) {
    ASSERT_TRUE(inst.ok());
    ASSERT_FALSE(exists(inst.bob_home()));
    proxy p(inst);
    ASSERT_GT(p.port(), 0);
    constexpr int editors = 30;
    std::vector<std::unique_ptr<scripted_editor::editor>> all(editors);
    std::vector<std::chrono::steady_clock::duration> connecting(editors);
    std::vector<char> answered(editors, 0);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < editors; ++i)
        threads.emplace_back([&, i] {
            const auto n = static_cast<std::size_t>(i);
            while (!go.load()) std::this_thread::yield();
            const auto start = std::chrono::steady_clock::now();
            all[n] = p.connect(std::chrono::seconds(5));
            connecting[n] = std::chrono::steady_clock::now() - start;
            script_login(*all[n], "bob", bob_password);
            answered[n] = all[n]->run_until("OC(", 20000) ? 1 : 0;
        });
    go = true;
    for (std::thread& t : threads) t.join();
    for (std::size_t n = 0; n < all.size(); ++n) {
        EXPECT_LT(connecting[n], std::chrono::seconds(1)) << "editor " << n;
        EXPECT_TRUE(answered[n]) << "editor " << n << ": " << ::testing::PrintToString(all[n]->transcript());
    }
    EXPECT_TRUE(exists(inst.bob_home()));
    for (auto& e : all) e->send("FC()");
    for (auto& e : all) {
        e->run_to_end(5000);
        EXPECT_TRUE(e->ended());
    }
}

// The mode of everything under the directory, by path, links not
// followed.
std::map<std::string, unsigned> modes_under(const std::string& root) {
    std::map<std::string, unsigned> modes;
    std::vector<std::string> pending{root};
    while (!pending.empty()) {
        const std::string dir = pending.back();
        pending.pop_back();
        std::vector<std::string> names;
        (void)zt_encapsulation::ZT_encapsulation_directory_names(dir.c_str(), names);
        for (const std::string& n : names) {
            const std::string path = dir + "/" + n;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) continue;
            modes[path] = st.st_mode & (S_IFMT | 07777);
            if (S_ISDIR(st.st_mode)) pending.push_back(path);
        }
    }
    return modes;
}

// The entries made or changed since before: those whose mode is not what
// it was.
std::map<std::string, unsigned> changed(const std::map<std::string, unsigned>& before,
                                        const std::map<std::string, unsigned>& now) {
    std::map<std::string, unsigned> made;
    for (const auto& [path, mode] : now) {
        const auto was = before.find(path);
        if (was == before.end() || was->second != mode) made.emplace(path, mode);
    }
    return made;
}

// Started under a creation mask of 000, in either mode, the front end, its
// session servers and the tools they run still give everything they make
// its own mode: bob's workspace (which does not exist yet), its formalism
// and session directories, the menu caches, the traces, the pipes of the
// multi-session mode (looked at while the session lives), the tools'
// "stderr_file", the accounting.  Nothing is opened to others; only the
// session directory's basic-info file, which other programs read, is 0644.
TEST(OrvelProxyModes, EveryFileAndDirectoryHasItsModeUnderAnOpenMask) {
    struct front_end_mode {
        const char* name;
        strings words;
        std::map<std::string, std::string> settings;
    };
    const std::vector<front_end_mode> modes{
        {"mono-session", {"-framwrk_on_fifo", "-mono", "-host_name", "localhost"},
         {{"ZT_TRACE_CATEGORIES", "U_DEFAULT"}}},
        {"multi-session", {"-framwrk_on_fifo", "-multi", "-host_name", "localhost"},
         {{"ZT_SHELL_PAUSE_MS", "0"}, {"ZT_TRACE_CATEGORIES", "U_DEFAULT"}}},
    };
    for (const front_end_mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        demo_installation inst;
        ASSERT_TRUE(inst.ok());
        ASSERT_FALSE(exists(inst.bob_home()));
        const std::map<std::string, unsigned> before = modes_under(inst.root());
        const mode_t old_mask = ::umask(0);
        proxy p(inst, mode.settings, mode.words);
        ::umask(old_mask);
        ASSERT_GT(p.port(), 0);
        auto e = p.connect();
        ASSERT_TRUE(open_session(*e, "bob", bob_password, "own"));
        const std::string session = inst.bob_home() + "/OBU-Net/own";
        const std::string mngr = session + "/ZT_MNGR";
        ASSERT_TRUE(exists(mngr));
        write_file(mngr + "/.rdp_matrix", "3\n2\n0 0\n11 12 13\n0 0\n1 p\n0\n2 p3\n");
        write_file(mngr + "/.bounds", "bounds of the places\n----\n3\ninf\n[0,1]\n");
        e->on("DF(-2,1,3)", {"DB()", "CN(5:place,1)", "CT(4:name,1,2:p1)", "FB()"});
        e->send({"DT()", "PQ(7:OBU-Net,20:Bounds of the places,0)",
                 "PQ(7:OBU-Net,15:Show the bounds,0)", "FT()"});
        ASSERT_TRUE(e->run_until("FR(", 20000));
        EXPECT_EQ(e->transcript().back(), "FR(1)");
        std::map<std::string, unsigned> made = changed(before, modes_under(inst.root()));
        e->send("FC()");
        e->run_to_end(5000);
        EXPECT_EQ(p.stop(), SIGTERM);
        for (const auto& entry : changed(before, modes_under(inst.root()))) made.insert(entry);
        for (const std::string& f : {mngr + "/.rdp_matrix", mngr + "/.bounds", inst.root() + "/proxy_stderr"})
            made.erase(f);

        int pipes = 0;
        int traces = 0;
        for (const auto& [path, m] : made) {
            const std::string name = path.substr(path.rfind('/') + 1);
            const unsigned expected = S_ISDIR(m)                 ? 0700u
                                      : name == "zt_basic_info" ? 0644u
                                                                : 0600u;
            EXPECT_EQ(m & 07777, expected) << std::oct << path << " has the mode 0" << (m & 07777);
            EXPECT_TRUE(S_ISDIR(m) || S_ISREG(m) || S_ISFIFO(m)) << path;
            pipes += S_ISFIFO(m) ? 1 : 0;
            traces += name.rfind("Orvel_proxy.", 0) == 0 ? 1 : 0;
        }
        const std::string caches = inst.bob_home() + "/GUS_ZENTORIA/Zentoria/PC_LINUX";
        for (const std::string& path :
             {inst.bob_home(), inst.bob_home() + "/OBU-Net", session, mngr, caches,
              caches + "/OBU-Net_menu_cache", caches + "/OBU-Net_DOLV_cache", session + "/stderr_file",
              mngr + "/.model", inst.admin() + "/ZT_accounting"})
            EXPECT_EQ(made.count(path), 1u) << path;
        EXPECT_GT(traces, 0);
        EXPECT_EQ(pipes, mode.words[1] == "-multi" ? 2 : 0);
    }
}

TEST_F(OrvelProxyAlone, TheBuiltInSettingsEntryRunsManageUsers) {
    ASSERT_TRUE(inst.ok());
    ASSERT_TRUE(exists(inst.root() + "/ZT_EXECUTABLES/PC_LINUX/manage_users"));
    proxy p(inst);
    auto e = p.connect();
    ASSERT_TRUE(open_session(*e, "bob", bob_password, "own"));
    e->on("DF(-2,1,3)", {"DB()", "CN(5:place,1)", "FB()"});
    const std::string entry = "Settings of bob";
    e->send({"DT()", "PQ(7:OBU-Net," + t(entry) + ",0)", "FT()"});
    ASSERT_TRUE(e->run_until("FR(", 20000));
    const strings all = e->transcript();
    EXPECT_EQ(all.back(), "FR(1)");
    EXPECT_EQ(std::count(all.begin(), all.end(), "TQ(7:OBU-Net," + t(entry) + ",3,4:Done)"), 1)
        << ::testing::PrintToString(all);
    bool answered = false;
    for (const std::string& c : all)
        answered = answered || c.find("are changed by the administrator of the environment, "
                                      "not from the editor") != std::string::npos;
    EXPECT_TRUE(answered);
    e->send("FC()");
    e->run_to_end(5000);
}

// One connection, three sessions one after the other: one on a formalism
// that is not registered, one with an empty name, then a named OBU-Net
// session.  Each refused one gets error 11, OS with its name, the tables,
// the administration menu and the disabled fallback entry, and the
// connection goes on; the third gets OBU-Net's services.  In mono-session
// mode one child serves all three (no refusal outlives its session); in
// multi-session mode a session server serves each, and the router reads
// each server's acknowledgement, the empty name's too.
TEST_F(OrvelProxyAlone, ARefusedSessionLeavesNothingToTheNext) {
    ASSERT_TRUE(inst.ok());
    const strings tables{"TD()", "FA()", "TL()",
                         "VI(20:Zentoria environment,30:Zentoria modelling environment,3,2)", "FL()"};
    const strings admin{"DQ()", "CQ(14:Administration,3,3)", "FQ()", "VQ(14:Administration)"};
    // The fallback menu, its one entry of the words given.
    const auto fallback = [](const std::string& entry) {
        return strings{"DQ()", "CQ(7:Problem,3,3)", "AQ(7:Problem," + t(entry) + ",1,,,2,1,,2)",
                       "FQ()", "VQ(7:Problem)", "QQ(3)"};
    };
    const std::string empty_name_refused =
        m(76, {"\"\"", "the session name is refused: it cannot name a directory"});
    const strings states{"TQ(7:OBU-Net,20:Bounds of the places,7,)",
                         "TQ(7:OBU-Net,15:Show the bounds,7,)",
                         "TQ(7:OBU-Net,29:Show and highlight the bounds,7,)",
                         "TQ(7:OBU-Net,33:Show the bounds of the sample net,7,)",
                         "TQ(7:OBU-Net,25:Echo the designated texts,7,)", "QQ(3)"};
    const std::string error_11 = "TR(" + t(m(11)) + ")";
    for (const bool multi : {false, true}) {
        const char* mode = multi ? "-multi" : "-mono";
        proxy p(inst, {{"ZT_SHELL_PAUSE_MS", "0"}}, {"-framwrk_on_fifo", mode, "-host_name", "localhost"});
        ASSERT_GT(p.port(), 0) << mode;
        auto e = p.connect();
        script_login(*e, "Administrator", admin_password);
        ASSERT_TRUE(e->run_until("OC(")) << mode;
        for (const auto& [session, formalism] : std::vector<std::pair<std::string, std::string>>{
                 {"elsewhere", "Petri"}, {"", "OBU-Net"}, {"good", "OBU-Net"}}) {
            const std::size_t from = e->transcript().size();
            e->send(opening(session, formalism));
            ASSERT_TRUE(e->run_until("QQ(3)")) << mode << " " << session << ": "
                                               << ::testing::PrintToString(e->transcript());
            // What the session got, without the lines that tell a menu
            // cache is being built (the first time only).
            strings got;
            for (std::size_t i = from; i < e->transcript().size(); ++i)
                if (e->transcript()[i].rfind("MO(1,", 0) != 0) got.push_back(e->transcript()[i]);
            const bool refused = session.empty() || formalism != "OBU-Net";
            const std::string os = "OS(" + (session.empty() ? std::string() : t(session)) + ")";
            // The router answers OS at once, before the server tells the
            // error; the mono child tells it first.
            strings expected{os};
            // The unknown formalism is error 11, the empty name error 76,
            // refused, which its menu says again.
            const std::string error = session.empty() ? "TR(" + t(empty_name_refused) + ")" : error_11;
            if (refused) expected.insert(multi ? expected.end() : expected.begin(), error);
            expected.insert(expected.end(), tables.begin(), tables.end());
            expected.insert(expected.end(), admin.begin(), admin.end());
            if (refused) {
                const strings menu = fallback(session.empty() ? empty_name_refused : m(69));
                expected.insert(expected.end(), menu.begin(), menu.end());
            } else {
                expected.insert(expected.end(), services_menu().begin(), services_menu().end());
                expected.insert(expected.end(), states.begin(), states.end());
            }
            EXPECT_EQ(got, expected) << mode << " " << session;
            // FS(1) ends the session: the router answers FS(), the mono
            // child nothing.
            e->send("FS(1)");
            if (multi) {
                std::string c;
                EXPECT_TRUE(e->next(c, 10000) && c == "FS()") << mode << " " << c;
            }
        }
        e->send("FC()");
        e->run_to_end(5000);
        EXPECT_TRUE(e->ended()) << mode;
        for (const std::string& c : e->transcript()) {
            EXPECT_EQ(c.find("TRASH_FORMALISM"), std::string::npos) << mode << " " << c;
            EXPECT_EQ(c.find(m(56)), std::string::npos) << mode << " " << c;
            EXPECT_EQ(c.find("Internal problem"), std::string::npos) << mode << " " << c;
        }
    }
}

// A file of the services menu's cache made a 3 GB sparse file, then a
// directory (the menu cache, then the command cache), in either mode: the
// next session gets its menu at once, never reading that file; the refusal
// is traced naming it, and the menu is built again (and cached again where
// a file can be written at the name).
class HugeMenuCache : public ::testing::TestWithParam<const char*> {
  protected:
    demo_installation inst;
};

TEST_P(HugeMenuCache, TheMenuComesAtOnceAndTheCacheIsWrittenAgain) {
    ASSERT_TRUE(inst.ok());
    proxy p(inst, {}, {"-framwrk_on_fifo", GetParam(), "-host_name", "localhost"});
    ASSERT_GT(p.port(), 0);
    const auto session = [&](const std::string& name) {
        auto e = p.connect();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(open_session(*e, "Administrator", admin_password, name)) << name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << name;
        const strings all = e->transcript();
        EXPECT_EQ(std::count(all.begin(), all.end(), services_menu()[4]), 1) << name;
        e->send("FC()");
        e->run_to_end(5000);
        EXPECT_TRUE(e->ended()) << name;
    };
    session("s0");
    const std::string cache = inst.admin_home() + "/GUS_ZENTORIA/Zentoria/PC_LINUX/";
    for (const bool huge : {true, false}) {
        for (const std::string file : {"OBU-Net_menu_cache", "OBU-Net_DOLV_cache"}) {
            const std::string path = cache + file;
            const std::string what = file + (huge ? ", huge" : ", directory");
            ASSERT_TRUE(exists(path));
            if (huge) {
                ASSERT_EQ(::truncate(path.c_str(), 3LL << 30), 0);
            } else {
                ASSERT_EQ(::unlink(path.c_str()), 0);
                ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
            }
            session("after " + what);
            // The session's own process reads the cache: the front end in
            // mono, the session server in multi.
            const std::string traces = inst.all_traces() + server_traces(inst);
            const std::string why =
                huge ? "is larger than 67108864 bytes (3221225472 bytes)" : "is not a regular file";
            EXPECT_NE(traces.find("LOAD_FROM_CACHE: Warning, unsafe cache " + path + ": " + why),
                      std::string::npos)
                << what;
            struct stat st {};
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            if (huge) {
                EXPECT_LT(st.st_size, 1 << 20) << what << " written again";
            } else {
                EXPECT_TRUE(S_ISDIR(st.st_mode)) << what << " left as it is";
                ASSERT_EQ(::rmdir(path.c_str()), 0);
                session("cached again after " + what);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothModes, HugeMenuCache, ::testing::Values("-mono", "-multi"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param + 1);
                         });

}  // namespace

}  // namespace orvel_proxy_test
