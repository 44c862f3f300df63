// The scratch directory of a libFuzzer target: made once under $TMPDIR
// (/tmp when it is unset; scripts/fuzz.sh gives each run a directory of
// its own, which it removes), and removed with what it holds when the run
// ends normally (libFuzzer ends its bounded run with exit).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fuzz_scratch {

inline std::string& made() {
    static std::string directory;
    return directory;
}

// A new directory "<TMPDIR>/<prefix>XXXXXX"; the run aborts when it cannot
// be made.
inline const std::string& make(const char* prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    made() = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made(), ignored);
    });
    return made();
}

}  // namespace fuzz_scratch
