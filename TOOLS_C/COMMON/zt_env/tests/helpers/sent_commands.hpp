// The commands a tool sends, caught in memory: standard-output mode with
// the default output stream on a memory stream.  Traces are printed only
// (the tool runs as if by hand), unless `with_traces` asks that they be
// sent as TR commands among the others.  The tests of the tool library
// keep the library's process-wide state to one test each: CTest runs
// every test case in a process of its own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZtClCommands.h"
#include "ZtClSend.h"
#include "ZtOptions.h"

namespace sent_commands {

class capture {
  public:
    explicit capture(bool with_traces = false) {
        stream_ = ::open_memstream(&buffer_, &size_);
        g_ztStdOut = 1;
        g_ztStandalone = with_traces ? 0 : 1;
        g_ztStartedByZentoria = 1;
        g_ztCurrentOutputChannelIOParams = nullptr;
        g_ztCurrentInputChannelIOParams = nullptr;
        ZtEnvSetDefaultOutputStream(stream_);
    }
    capture(const capture&) = delete;
    capture& operator=(const capture&) = delete;
    ~capture() {
        ZtEnvSetDefaultOutputStream(nullptr);
        std::fclose(stream_);
        std::free(buffer_);
    }
    // The lines sent so far, and forgotten.
    std::vector<std::string> take() {
        std::fflush(stream_);
        std::vector<std::string> lines;
        const std::string all(buffer_ + taken_, size_ - taken_);
        taken_ = size_;
        std::size_t p = 0;
        while (p < all.size()) {
            std::size_t e = all.find('\n', p);
            if (e == std::string::npos) e = all.size();
            lines.push_back(all.substr(p, e - p));
            p = e + 1;
        }
        return lines;
    }
    [[nodiscard]] std::FILE* stream() const { return stream_; }

  private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::size_t taken_ = 0;
    std::FILE* stream_ = nullptr;
};

// "RT(<length>:<text>)" for a text.
inline std::string rt(const std::string& text) {
    return "RT(" + std::to_string(text.size()) + ":" + text + ")";
}

}  // namespace sent_commands
