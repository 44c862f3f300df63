// libFuzzer target over the round trip of one file format: the bytes are
// the file, read, written, read and written again (file_round_trips.hpp).
// A refusal is an answer; a file read that cannot be written again, or
// written twice to different bytes, is a finding (the target aborts), and
// so are a crash and a sanitizer report.  The format is the compile
// definition ZT_ROUND_TRIP_FORMAT, the position of file_round_trips::format
// (each format is a target of its own, see qtree/CMakeLists.txt).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/fuzz/fuzz_scratch.hpp"
#include "qtree/fuzz/file_round_trips.hpp"
#include "registries/dialogue/kit_catalog_management.hpp"
#include "system/zt_encapsulation.hpp"

namespace {

constexpr auto kFormat = static_cast<file_round_trips::format>(ZT_ROUND_TRIP_FORMAT);
std::string directory;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zt_encapsulation::ZT_encapsulation_ignore_sigpipe();
    directory = fuzz_scratch::make("zt_round_trip_");
    if (kFormat == file_round_trips::format::KIT_CATALOG)
        kit_catalog_management::init_kit_catalog_management();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const file_round_trips::outcome o = file_round_trips::of(kFormat, directory, bytes);
    if (o.v == file_round_trips::verdict::BROKEN) {
        std::fprintf(stderr, "round trip broken: first write %zu bytes, second %zu bytes\n",
                     o.first.size(), o.second.size());
        std::abort();
    }
    return 0;
}
