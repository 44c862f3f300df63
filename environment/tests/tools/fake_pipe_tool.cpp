// A test program that behaves as a tool on named pipes ("-fifo_in_out A
// B": A towards the tool, B back): it records how it was started
// (fake_tool_support), opens B for writing before A for reading (the order
// a tool keeps, so that it meets the session's), sends START_TOOL, then
// answers each frame it reads with "MO(1,<n>:got <text>)" until it reads
// "IT()" or the end of A, and ends with END_TOOL(0).
#include "environment/tests/tools/fake_tool_support.hpp"

int main(int argc, char** argv) {
    using namespace fake_tool_support;
    bound_life(20);
    record_start("fake_tool", argc, argv);
    const std::string towards = after(argc, argv, "-fifo_in_out", 1);
    const std::string back = after(argc, argv, "-fifo_in_out", 2);
    if (towards.empty() || back.empty()) return 2;
    const int out = ::open(back.c_str(), O_WRONLY | O_CLOEXEC);
    if (out < 0) return 3;
    append_to("fake_tool.opened", "back\n");
    const int in = ::open(towards.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return 3;
    append_to("fake_tool.opened", "towards\n");
    if (!send_frame(out, "START_TOOL(1:C,3,0,3,0,3,0,9:fake_tool,3:1.0,1: )")) return 4;
    std::string text;
    while (read_frame(in, text) && text != "IT()") {
        const std::string got = "got " + text;
        if (!send_frame(out, "MO(1," + std::to_string(got.size()) + ":" + got + ")")) return 4;
    }
    if (!send_frame(out, "END_TOOL(0)")) return 4;
    ::close(in);
    ::close(out);
    return 0;
}
