// A peer program on the tool library alone, the other end of a channel in
// the tests: it opens its side, answers every message it reads with
// "echo:" and the message, and ends when the link is closed.
//
//   zt_env_peer -s <pipe to read> <pipe to write>   FIFO server consumer
//   zt_env_peer -s <port>                            socket server consumer
//   zt_env_peer consumer fifo|socket <file>          client consumer
//
// The status is 0 after the close, 2 on a bad command line, 3 when the
// channel cannot be opened.  It has an identity of its own (its copy of
// ZTServVersions.h in peer_identity/, first on its include path).
#define ZT_DEFINE_SERV_VERSIONS
#include "ZTServVersions.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "ZTLcommIP.h"
#include "ZtChannel.h"
#include "ZtClSend.h"
#include "ZtEnv.h"

namespace {

int serve(ZtChannel* channel) {
    ZtChannelIOParam* in = ZtNewChannelIOParams();
    ZtChannelIOParam* out = ZtNewChannelIOParams();
    char buffer[kZt_ReceiveCapacity];
    for (;;) {
        ZtSetChannelIOParams(in, channel, 1, 0, buffer, kZt_UnsetBuffer, -1);
        ZtReadInChannel(in, kZt_ModeBlocking);
        if (g_ztErrno != 0 || in->length == 0) break;
        const std::string answer = "echo:" + std::string(buffer, static_cast<std::size_t>(in->length));
        ZtSetChannelIOParams(out, channel, 1, 0, kZt_UnsetBuffer, const_cast<char*>(answer.c_str()),
                             static_cast<int64_t>(answer.size()));
        ZtWriteInChannel(out, kZt_ModeBlocking);
    }
    ZtCloseChannel(channel);
    std::free(in);
    std::free(out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ZtChannelInit();
    // Traces go to standard error only.
    g_ztStandalone = 1;
    ZtChannelParam param;
    ZtChannel* channel = nullptr;
    if (argc == 4 && std::strcmp(argv[1], "-s") == 0) {
        ZtInitChannelParam(&param, kZt_ChannelFIFO);
        param.u.fifo.pFirstFifo = argv[2];
        param.u.fifo.pSecondFifo = argv[3];
        channel = ZtOpenChannel(&param, kZt_ServerConsumer, nullptr);
    } else if (argc == 3 && std::strcmp(argv[1], "-s") == 0) {
        ZtInitChannelParam(&param, kZt_ChannelSocket);
        param.u.socket.port = std::atoi(argv[2]);
        channel = ZtOpenChannel(&param, kZt_ServerConsumer, nullptr);
    } else if (argc == 4 && std::strcmp(argv[1], "consumer") == 0) {
        ZtInitChannelParam(&param, std::strcmp(argv[2], "fifo") == 0 ? kZt_ChannelFIFO : kZt_ChannelSocket);
        channel = ZtOpenChannel(&param, kZt_ClientConsumer, argv[3]);
    } else {
        return 2;
    }
    if (channel == nullptr) return 3;
    return serve(channel);
}
