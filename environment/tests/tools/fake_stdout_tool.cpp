// A test program that behaves as a tool answering on its standard output
// ("-std_out"): it records how it was started (fake_tool_support), writes
// START_TOOL, one result and END_TOOL(0), one command per line, and then
// creates the exec-finished lock "ZT_MNGR/ZT_exec_finished.lock" of its
// working directory, as a tool on the tool library does.
#include "environment/tests/tools/fake_tool_support.hpp"

int main(int argc, char** argv) {
    using namespace fake_tool_support;
    bound_life(20);
    record_start("fake_tool", argc, argv);
    static constexpr char out[] =
        "START_TOOL(1:C,3,0,3,0,3,0,9:fake_tool,3:1.0,1: )\n"
        "MO(1,11:fake result)\n"
        "END_TOOL(0)\n";
    if (!write_all(1, out, sizeof out - 1)) return 1;
    const int fd = ::open("ZT_MNGR/ZT_exec_finished.lock",
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    ::close(fd);
    return 0;
}
