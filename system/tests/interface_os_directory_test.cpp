// Entering a directory through the operating-system interface, in forked
// children (the current directory is process-wide).
#include <gtest/gtest.h>

#include <string>

#include "system/interface_os.hpp"
#include "system/tests/output_files_test_support.hpp"

namespace interface_os_directory_test {

namespace {

using namespace output_files_test_support;

TEST(ChangeDirectory, EntersADirectoryAndRefusesWhatIsNone) {
    const temp_dir dir;
    // Only the file's existence matters: the refusal must come from its not being a directory, not
    // from its absence.
    write_file(dir / "file", "x");
    const child_result r = run_in_child([&] {
        interface_os::change_directory(file_links::create_file_link(dir.path));
        check(interface_os::get_current_directory_path() == dir.path, "entered");
        // Both bad names are tried after the good one, so the child already stands in a known
        // directory when they fail.
        for (const std::string& bad : {dir / "file", dir / "missing"})
            check(raises<interface_os::PANIQUE_OS>(
                      [&] { interface_os::change_directory(file_links::create_file_link(bad)); }),
                  "refused: " + bad);
        // A refusal must also leave the current directory as it was, which the exception alone
        // does not show.
        check(interface_os::get_current_directory_path() == dir.path, "still there");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    // Searched for within the output, so other lines may surround it; only the missing name's
    // message is pinned, not the plain file's.
    EXPECT_NE(r.out.find("CHANGE_DIRECTORY : cannot enter " + (dir / "missing")), std::string::npos)
        << r.out;
}

}  // namespace

}  // namespace interface_os_directory_test
