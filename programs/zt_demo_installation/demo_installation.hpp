// The demo installation: a complete installation of the environment written
// into one directory, so that the programs can be started on it from a
// fresh clone.
//
// The directory receives
//   zt_basic_info            the six lines of the layout (architecture
//                            PC_LINUX; the temporary-data directory is the
//                            installation's own TMP_DATA, mode 0700)
//   GLOBAL_ADMIN_DATA/       the initial administrator password setting
//                            (mode 0600), the users file (the account
//                            "Administrator", its password hashed from the
//                            setting), the groups file (the group "Admin"),
//                            the message catalogues in English and French,
//                            the formalism file registering "OBU-Net", and
//                            the administration menu's reference file
//   MAIN_WORKSPACE/          the global workspace, empty
//   ZT_EXECUTABLES/PC_LINUX/ the environment's programs that are built
//   TOOLS/OBU-Net/           the formalism's menu files: its root reference
//                            file "OBU-Net.ref" and the services file
//                            "bounds.serv", whose entries run the tool
//                            dravis of TOOLS/OBU-Net/PC_LINUX/ in
//                            standard-output mode (on the files that the
//                            verifier obu_check writes from the session's
//                            model, or on the sample net beside it:
//                            "sample_net.bounds" and "sample_net.rdp_matrix")
//   TMP_DATA/                pipes, scripts, locks and temporary files
//
// The administration files are written through the registries themselves
// (the users and groups registries make their default files, the formalism
// registry adds its record), so they are what those units read back.
//
// The directory must be new, empty, or one of the generator's own
// installations, which it marks with the file ".zt_demo_installation" at
// their root; any other directory is refused, so that nothing of the
// user's is mixed with an installation or overwritten.  Generating again
// into an installation rewrites the layout, the catalogues, the menu files,
// the formalism's record and the programs, and keeps the password setting,
// the users and the groups as they are: accounts and passwords changed
// since are not lost.
//
// The root, made absolute, holds at most max_root_length characters, no
// control character and none of refused_root_characters: the services file
// names the sample net's files by their full path.
//
// Everything is checked before anything is written: the directory, the
// password given, a kept password setting, and whatever stands in the
// installation's way (anything that is not a directory or a regular file
// as expected, a link included) or in the way of the programs to copy.
// Every directory and file gets its mode explicitly, whatever the creation
// mask: 0755 for the directories (TMP_DATA 0700) and the programs, 0644 for
// the files, 0600 for the password setting and the users file; missing
// parents of the root are made 0755.
//
// The units' traces go to the installation's "TMP_DATA/zt_demo_installation"
// followed by a dot and the process id; the file is removed when the
// generation succeeds, and kept, with its name in the failure's reason,
// when it fails.
//
// The initial administrator password is never written anywhere but its
// setting file, nor printed: it comes from the caller (the environment
// variable ZT_INITIAL_ADMIN_PASSWORD in the program), or is drawn at random
// when none is given; the report says which, and when a kept setting made
// the given one useless.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "containers/zt_error.hpp"

namespace demo_installation {

// The generation cannot be done; failure_reason() tells why.
ZT_EXCEPTION(GENERATION_ERROR, "DEMO_INSTALLATION.GENERATION_ERROR");

// The reason of the last GENERATION_ERROR: one line, for the user.
[[nodiscard]] const std::string& failure_reason() noexcept;

inline constexpr std::string_view formalism_id = "OBU-Net";
inline constexpr std::string_view services_file_name = "bounds.serv";
// The internal names of the formalism's dravis services.
inline constexpr std::string_view bounds_service = "dravis_bounds";
inline constexpr std::string_view highlighted_bounds_service = "dravis_highlighted_bounds";
inline constexpr std::string_view sample_net_service = "dravis_sample_net_bounds";
// The formalism's verifier (which also writes the files dravis reads
// from the session's model), also the echo service's tool.
inline constexpr std::string_view verifier_program = "obu_check";
inline constexpr std::string_view echo_service = "obu_check_echo";
// The sample net's files, in the formalism's tools directory.
inline constexpr std::string_view sample_net_bounds_file = "sample_net.bounds";
inline constexpr std::string_view sample_net_matrix_file = "sample_net.rdp_matrix";
// The mark of an installation made by the generator: a file at its root,
// whose first line is the mark's text.
inline constexpr std::string_view mark_file = ".zt_demo_installation";
inline constexpr std::string_view mark_text = "Zentoria demo installation";
// The programs an installation holds: the report names those not built.
inline constexpr std::string_view environment_programs[] = {"orvel_proxy", "tarnhold", "brevon",
                                                            "manage_users"};
inline constexpr std::string_view formalism_tools[] = {"dravis", "obu_check"};
// The longest installation root accepted: the services menu names the
// sample net's two files by their full path, in one text of at most 350
// characters (so every path of the installation fits a path's 350 too).
inline constexpr std::size_t max_root_length = 108;
// The characters an installation root may not hold, besides the control
// characters: the quote that ends a menu file's text, and what the
// launch's shell reads inside double quotes.
inline constexpr std::string_view refused_root_characters = "'\"$`\\";

// One program to install: an environment program (into the programs
// directory of the architecture) or a tool of the formalism (into its tools
// directory of the architecture), and the path of the built file.
struct program {
    bool tool = false;
    std::string name;
    std::string path;
};

// The list of programs, one line each: "PROGRAM" or "TOOL", a TAB, the
// name, a TAB, the path of the built file.  Empty lines are skipped; any
// other line is refused (GENERATION_ERROR).
[[nodiscard]] std::vector<program> read_program_list(std::string_view text);

struct settings {
    // The installation's root; a relative one is taken from the current
    // directory.
    std::string root;
    std::vector<program> programs;
    // The initial administrator password; none: drawn at random.
    std::optional<std::string> admin_password;
};

// The sample net: the matrix file of a net of three places (the third one
// unnamed) and the bounds computed for them.
[[nodiscard]] std::string sample_net_matrix_text();
[[nodiscard]] std::string sample_net_bounds_text();

// The description files of the menus.
[[nodiscard]] std::string formalism_reference_file_text();
// The services file of an installation whose formalism's tools directory
// (that of the architecture, where dravis and the sample net lie) is that
// absolute path.
[[nodiscard]] std::string services_file_text(std::string_view tools_directory);
[[nodiscard]] std::string admin_reference_file_text();

// Checks, then writes the installation (see above) and answers the lines
// of its report: what was written or kept, where the password came from,
// and the programs not built yet.  Once per process: it enters the
// installation's root as its current directory and starts the traces, the
// global context, the file services and the registries on it.  A refusal
// found by the checks writes nothing.
[[nodiscard]] std::vector<std::string> generate(const settings& s);

}  // namespace demo_installation
