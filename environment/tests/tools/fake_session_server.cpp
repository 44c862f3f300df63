// A test program that behaves as a session server started by the router
// ("-fifo_in_out A B": A towards it, B back): it opens A for reading before
// B for writing (a session server's order, which meets the router's),
// sends "Activated", and then answers the frames it reads: BEGIN_SESSION
// "OS(<n>:<name>...)" with ACK_SESS(<n>:<name>), END_CONNECTION "FC(...)"
// by ending, "ECHO <text>" by sending the text alone (so that a test
// makes it send what a session server sends of its own: FATAL_PB,
// SEND_DOLV_FILE, FC()), anything else by sending it back unchanged.  Each
// frame read is appended, followed by a line end, to "fake_session.log" of
// its working directory, also after an answer that could not be written.
#include "environment/tests/tools/fake_tool_support.hpp"

namespace {

// The first argument of "OS(<n>:<name>,...)" as it stands on the wire.
std::string session_name_argument(const std::string& text) {
    std::size_t n = 0;
    std::size_t p = 3;
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9' && n < fake_tool_support::max_frame;
         ++p)
        n = n * 10 + static_cast<std::size_t>(text[p] - '0');
    if (p == 3 || p >= text.size() || text[p] != ':') return {};
    return text.substr(3, p - 3 + 1 + n);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace fake_tool_support;
    bound_life(30);
    record_start("fake_session", argc, argv);
    const std::string towards = after(argc, argv, "-fifo_in_out", 1);
    const std::string back = after(argc, argv, "-fifo_in_out", 2);
    if (towards.empty() || back.empty()) return 2;
    const int in = ::open(towards.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return 3;
    const int out = ::open(back.c_str(), O_WRONLY | O_CLOEXEC);
    if (out < 0) return 3;
    if (!send_frame(out, "Activated")) return 4;
    // An answer that cannot be written (the router may have ended while
    // this server, suspended, had not read its last frames yet) does not
    // stop the reading: every frame the router wrote is logged.
    bool answered = true;
    std::string text;
    while (read_frame(in, text)) {
        append_to("fake_session.log", text + "\n");
        if (text.rfind("FC(", 0) == 0) break;
        const bool ok = text.rfind("OS(", 0) == 0
                            ? send_frame(out, "ACK_SESS(" + session_name_argument(text) + ")")
                        : text.rfind("ECHO ", 0) == 0 ? send_frame(out, text.substr(5))
                                                      : send_frame(out, text);
        answered = answered && ok;
    }
    ::close(in);
    ::close(out);
    return answered ? 0 : 4;
}
