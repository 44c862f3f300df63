// The bad things an installation file may be instead of what its writer
// writes, each made at a path: a named pipe, a directory, a device, a link
// that points nowhere, a loop of links, a 3 GB sparse file, CR-LF line ends
// and a byte-order mark (the last two made from a good text), with the
// words a reader's refusal gives after the file's path.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "system/tests/output_files_test_support.hpp"

namespace bad_installation_files {

using output_files_test_support::write_file;

// One bad thing, made at a path, and the words that must follow the path.
struct bad_thing {
    const char* name;
    void (*make)(const std::string& path, const std::string& good_text);
    const char* words;
};

inline void fail_unless(bool ok, const char* what) {
    if (!ok) {
        std::perror(what);
        std::abort();
    }
}

inline const bad_thing bad_things[] = {
    {"fifo", [](const std::string& p, const std::string&) { fail_unless(::mkfifo(p.c_str(), 0644) == 0, "mkfifo"); },
     "is a named pipe, not a file"},
    {"directory", [](const std::string& p, const std::string&) { fail_unless(::mkdir(p.c_str(), 0755) == 0, "mkdir"); },
     "is a directory, not a file"},
    {"device", [](const std::string& p, const std::string&) { fail_unless(::symlink("/dev/zero", p.c_str()) == 0, "symlink"); },
     "is a device or a socket, not a file"},
    {"dangling link",
     [](const std::string& p, const std::string&) {
         fail_unless(::symlink((p + ".on_a_disk_not_mounted").c_str(), p.c_str()) == 0, "symlink");
     },
     "is a link that points nowhere"},
    {"link loop", [](const std::string& p, const std::string&) { fail_unless(::symlink(p.c_str(), p.c_str()) == 0, "symlink"); },
     "is a loop of links"},
    {"3 GB sparse file",
     [](const std::string& p, const std::string&) {
         const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         fail_unless(fd >= 0 && ::ftruncate(fd, 3LL << 30) == 0, "ftruncate");
         ::close(fd);
     },
     "is larger than"},
    {"CR-LF",
     [](const std::string& p, const std::string& good) {
         std::string crlf;
         for (const char c : good) {
             if (c == '\n') crlf += '\r';
             crlf += c;
         }
         write_file(p, crlf);
     },
     "ends its line 1 with a carriage return: its lines end with a line feed alone"},
    {"BOM", [](const std::string& p, const std::string& good) { write_file(p, "\xEF\xBB\xBF" + good); },
     "begins with a byte-order mark, which no writer of this system writes"},
};

// What stands at the name after the reading: nothing written over it.
inline std::string kind_at(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        return "link to " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISDIR(st.st_mode)) return "directory";
    return "file of " + std::to_string(st.st_size) + " bytes";
}

}  // namespace bad_installation_files
