// zt_scripted_editor: a scripted editor session against a running
// orvel_proxy, for trying an installation by hand.
//
//   zt_scripted_editor -port N -user NAME [-host 127.0.0.1]
//                      [-password_file FILE] [-session NAME]
//                      [-formalism ID] [-date DATE] [-entry "A/B/C"]
//                      [-model FILE]
//
// The password is read from the first line of FILE, else from the
// environment variable ZT_EDITOR_PASSWORD: never from the command line,
// where every user of the machine could read it.  The editor logs in
// (protocol version 3.0), opens the session, waits for the menus, asks the
// entry when one is given (its path in the services menu, the menu's name
// first left out: "Bounds of the places/Show the bounds"), answers the
// model requests with the model FILE's lines (one DOLV command a line;
// an empty model without it), waits for the end of the answer, ends the
// connection and prints what it received, one command a line.  Against
// a multi-session front end "-session" may name several sessions, separated
// by commas: each is opened in turn, the one before suspended first (SS);
// then the first is restarted (RS) and the entry asked there.
//
// Exit status: 0 when the session opened (and the answer ended, when one
// was asked); 1 when it did not, or when the password file or the model
// file cannot be read, or the front end cannot be reached, or the menu
// does not offer the entry (the entries it offers are listed on standard
// error, and nothing is asked: the session is ended); 2 on misuse (an
// unknown option, an option without its value, no port or user, no
// password), with the usage on standard error.  "--help" (or "-h") prints
// the usage on standard output and "-version" (or "--version") the version
// (status 0); the version's request takes no other word (status 2).
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "context/current_zentoria_version.hpp"
#include "session/tests/scripted_editor.hpp"
#include "system/zt_encapsulation.hpp"

namespace {

std::string t(const std::string& s) {
    return std::to_string(s.size()) + ":" + s;
}

// The options and their defaults (empty: none).
const std::map<std::string, std::string> defaults{
    {"-port", ""},           {"-user", ""},        {"-host", "127.0.0.1"},
    {"-password_file", ""},  {"-session", "session"}, {"-formalism", "OBU-Net"},
    {"-date", "20100307"},   {"-entry", ""},       {"-model", ""}};

// The usage, with the defaults of the options that have one.
std::string usage_text() {
    return "usage: zt_scripted_editor -port N -user NAME [-host ADDRESS] [-password_file FILE]\n"
           "       [-session NAME[,NAME...]] [-formalism ID] [-date DATE] [-entry \"A/B\"]\n"
           "       [-model FILE]\n"
           "Logs in to a running orvel_proxy, opens the session, asks the entry of the\n"
           "services menu (its path below the menu: \"Bounds of the places/Show the bounds\")\n"
           "and prints what the environment sent, one command a line.\n"
           "The password comes from FILE's first line, else from ZT_EDITOR_PASSWORD.\n"
           "Defaults: -host " + defaults.at("-host") + ", -session " + defaults.at("-session") +
           ", -formalism " + defaults.at("-formalism") + ", -date " + defaults.at("-date") +
           ";\n"
           "          no -entry: the session is opened and ended; no -model: DB() FB().\n"
           "       zt_scripted_editor -version | --version | -h | --help\n";
}

// Misuse: what is wrong, then the usage, on standard error.
int usage(const std::string& problem) {
    std::fprintf(stderr, "zt_scripted_editor: %s\n%s", problem.c_str(), usage_text().c_str());
    return 2;
}

int cannot(const std::string& problem) {
    std::fprintf(stderr, "zt_scripted_editor: %s\n", problem.c_str());
    return 1;
}

// The file's lines, when it is a regular file that can be read (a named
// pipe is never waited on).
bool read_lines(const std::string& path, std::vector<std::string>& lines) {
    if (zt_encapsulation::ZT_encapsulation_path_kind(path.c_str(), true) !=
        zt_encapsulation::path_kind::REGULAR)
        return false;
    std::ifstream f(path);
    if (!f) return false;
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    return !f.bad();
}

int connect_to(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    if (fd >= 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

std::vector<std::string> split(const std::string& path, char separator = '/') {
    std::vector<std::string> parts;
    std::size_t b = 0;
    for (std::size_t e; (e = path.find(separator, b)) != std::string::npos; b = e + 1) parts.push_back(path.substr(b, e - b));
    parts.push_back(path.substr(b));
    return parts;
}

// One entry of a menu the environment sent: AQ(parent, name, kind, ...),
// kind 3 a submenu, any other an entry that may be asked.
struct menu_entry {
    std::string parent, name;
    bool submenu = false;
};

// A counted text "N:text" at position at of command, at moved past it;
// false when there is none.
bool counted(const std::string& command, std::size_t& at, std::string& text) {
    std::size_t colon = at;
    while (colon < command.size() && command[colon] >= '0' && command[colon] <= '9') ++colon;
    if (colon == at || colon >= command.size() || command[colon] != ':') return false;
    const std::size_t n = std::stoul(command.substr(at, colon - at));
    if (n > command.size() - colon - 1) return false;
    text = command.substr(colon + 1, n);
    at = colon + 1 + n;
    return true;
}

// The entries of every menu definition (AQ) in the transcript.
std::vector<menu_entry> menu_entries(const std::vector<std::string>& transcript) {
    std::vector<menu_entry> entries;
    for (const std::string& c : transcript) {
        if (c.rfind("AQ(", 0) != 0) continue;
        menu_entry e;
        std::size_t at = 3;
        if (!counted(c, at, e.parent) || at >= c.size() || c[at] != ',') continue;
        ++at;
        if (!counted(c, at, e.name)) continue;
        e.submenu = c.compare(at, 3, ",3,") == 0;
        entries.push_back(e);
    }
    return entries;
}

// The paths of the entries that may be asked below the menu, as -entry
// names them.
void leaf_paths(const std::vector<menu_entry>& entries, const std::string& menu,
                const std::string& prefix, std::vector<std::string>& out, int depth = 0) {
    if (depth > 32) return;
    for (const menu_entry& e : entries) {
        if (e.parent != menu) continue;
        if (e.submenu)
            leaf_paths(entries, e.name, prefix + e.name + "/", out, depth + 1);
        else
            out.push_back(prefix + e.name);
    }
}

// Whether the menu offers the path: each part an entry of the one before
// it (the first of the menu itself), the last one an entry to ask.
bool offers(const std::vector<menu_entry>& entries, const std::string& menu,
            const std::vector<std::string>& path) {
    std::string parent = menu;
    for (std::size_t i = 0; i < path.size(); ++i) {
        bool found = false;
        for (const menu_entry& e : entries)
            if (e.parent == parent && e.name == path[i] && e.submenu == (i + 1 < path.size()))
                found = true;
        if (!found) return false;
        parent = path[i];
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    zt_encapsulation::ZT_encapsulation_ignore_sigpipe();
    // A request for the version takes no other word, "--help" neither.
    for (int i = 1; i < argc && argc > 2; ++i)
        if (const std::string w = argv[i]; w == "-version" || w == "--version")
            return usage(w + " takes no other word: \"" + argv[i == 1 ? 2 : 1] + "\"");
    for (int i = 1; i < argc; ++i) {
        const std::string_view w = argv[i];
        if (w == "--help" || w == "-h") {
            std::fputs(usage_text().c_str(), stdout);
            return 0;
        }
        if (w == "-version" || w == "--version") {
            current_zentoria_version::print_program_version("zt_scripted_editor");
            return 0;
        }
    }
    std::map<std::string, std::string> o = defaults;
    for (int i = 1; i < argc; i += 2) {
        const std::string k = argv[i];
        if (k == "-password")
            return usage("the password is never given on the command line: use -password_file or "
                         "ZT_EDITOR_PASSWORD");
        if (defaults.count(k) == 0) return usage("unknown option " + k);
        if (i + 1 >= argc) return usage(k + " needs a value");
        o[k] = argv[i + 1];
    }
    if (o["-port"].empty() || o["-user"].empty()) return usage("-port and -user are needed");
    char* port_end = nullptr;
    const long port = std::strtol(o["-port"].c_str(), &port_end, 10);
    if (*port_end != '\0' || port < 1 || port > 65535)
        return usage("the port must be a number from 1 to 65535");
    std::string password;
    if (!o["-password_file"].empty()) {
        std::vector<std::string> lines;
        if (!read_lines(o["-password_file"], lines) || lines.empty())
            return cannot("the password file " + o["-password_file"] + " cannot be read");
        password = lines.front();
    } else if (const char* p = std::getenv("ZT_EDITOR_PASSWORD"); p != nullptr) {
        password = p;
    } else {
        return usage("no password: give -password_file or set ZT_EDITOR_PASSWORD");
    }
    std::vector<std::string> model{"DB()", "FB()"};
    if (!o["-model"].empty()) {
        std::vector<std::string> lines;
        if (!read_lines(o["-model"], lines))
            return cannot("the model file " + o["-model"] + " cannot be read");
        model.clear();
        for (const std::string& line : lines)
            if (!line.empty()) model.push_back(line);
    }
    const int fd = connect_to(o["-host"], static_cast<int>(port));
    if (fd < 0) {
        std::fprintf(stderr, "zt_scripted_editor: cannot connect to %s port %s\n", o["-host"].c_str(),
                     o["-port"].c_str());
        return 1;
    }
    scripted_editor::editor e(fd);
    e.on("SC(", {"OC(5:Orvel,3:3.0,5:Linux,1)"});
    e.on("FL()", {"DI()", "CI(20:Zentoria environment,1)", "FI()"}, -1);
    e.on("DF(-2,", model, -1);
    e.send("SC(" + t(o["-user"]) + "," + t(password) + ")");
    // What went wrong, said on standard error after the transcript.
    std::string failure;
    bool ok = e.run_until("OC(");
    if (!ok) failure = "the front end did not accept the login (the transcript says why)";
    const std::vector<std::string> sessions = split(o["-session"], ',');
    for (std::size_t i = 0; ok && i < sessions.size(); ++i) {
        if (i > 0) {
            e.send("SS()");
            ok = e.run_until("SS(");
        }
        e.send("OS(" + t(sessions[i]) + "," + o["-date"] + "," + t(o["-formalism"]) + ")");
        ok = ok && e.run_until("QQ(3)");
        if (!ok) failure = "the session " + sessions[i] + " did not open (the transcript says why)";
    }
    if (ok && sessions.size() > 1) {
        e.send("SS()");
        ok = e.run_until("SS(");
        e.send("RS(" + t(sessions.front()) + ")");
        ok = ok && e.run_until("RS(");
        if (!ok) failure = "the session " + sessions.front() + " did not restart";
    }
    // An entry the menu does not offer is never asked: the session would
    // only answer an internal error.
    if (ok && !o["-entry"].empty()) {
        const std::vector<menu_entry> entries = menu_entries(e.transcript());
        if (!offers(entries, o["-formalism"], split(o["-entry"]))) {
            ok = false;
            std::vector<std::string> paths;
            leaf_paths(entries, o["-formalism"], "", paths);
            failure = "the menu " + o["-formalism"] + " offers no entry \"" + o["-entry"] + "\"; " +
                      (paths.empty() ? "it offers no entry at all" : "it offers:");
            for (const std::string& p : paths) failure += "\n  " + p;
        }
    }
    if (ok && !o["-entry"].empty()) {
        std::vector<std::string> question{"DT()"};
        for (const std::string& part : split(o["-entry"]))
            question.push_back("PQ(" + t(o["-formalism"]) + "," + t(part) + ",0)");
        question.push_back("FT()");
        e.send(question);
        ok = e.run_until("FR(", 60000);
        if (!ok) failure = "the answer to " + o["-entry"] + " did not end (the transcript says why)";
    }
    e.send("FC()");
    e.run_to_end(5000);
    // What the environment sent: it never holds the password.
    for (const std::string& c : e.transcript()) std::printf("%s\n", c.c_str());
    if (!ok) return cannot(failure);
    return 0;
}
