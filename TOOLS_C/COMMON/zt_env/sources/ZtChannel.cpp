// Channels and their transfer records.
#include "ZtChannel.h"

#include <string>

#include "ZTLclt.h"
#include "ZTLcommIP.h"
#include "ZTLsrv.h"
#include "ZtClSend.h"
#include "zt_env_internal.hpp"
#include "zt_tool_os.hpp"

using zt_env_internal::format;

namespace {

// The trace level is a set of bits: 1 turns on error traces, 2 turns on entry traces, 3 gives both
// and 0 neither.
bool error_traces() { return (g_ztChannelTraceLevel & 1) != 0; }

void entry(const char* text) {
    if ((g_ztChannelTraceLevel & 2) != 0) zt_env_internal::trace(text);
}

// Traces without touching g_ztErrno, for places where a failed step may already have set a more
// exact code that must survive.
void error(const std::string& text) {
    if (error_traces()) zt_env_internal::trace(text);
}

// Sets the error code and traces (when error traces are on).
void fail(std::int64_t code, const std::string& text) {
    g_ztErrno = code;
    error(text);
}

// The connection-file path that a server provider's open copied into the
// record, freed again by the close or a failed open.
char*& own_connexion_file(ZtChannelParam* p) {
    // Returns a reference to the pointer inside the record, so callers can assign through it. A
    // type other than FIFO is taken as a socket, so the type must have been checked before.
    return p->type == kZt_ChannelFIFO ? p->u.fifo.pConnexionFile : p->u.socket.pConnexionFile;
}

void free_own_connexion_file(ZtChannelParam* p) {
    char*& path = own_connexion_file(p);
    // Released and then reset to null, so that a later use of the same record does not find a
    // pointer to freed memory.
    zt_env_internal::release(path);
    path = nullptr;
}

// Runs the open step of the usage. The text is passed on only for the client usages: a server
// provider's path has already been copied into the record by ZtOpenChannel, and a server consumer
// takes its pipe names from the record, which must be filled in beforehand.
std::int32_t open_fifo(ZtChannelParam* p, ztChannelUsage usage, const char* text) {
    ZtFifoChannelParam& f = p->u.fifo;
    std::int32_t rc = -1;
    const char* failure = "";
    switch (usage) {
        case kZt_ServerProvider:
            rc = OpenFifoConnexionForServerProvider(f.pConnexionFile, f.pFirstFifo, f.pSecondFifo,
                                                    &f.readDescriptor, &f.writeDescriptor);
            failure = "OpenChannelFifo kZt_ServerProvider != 0";
            break;
        case kZt_ServerConsumer:
            rc = OpenFifoConnexionForServerConsumer(f.pFirstFifo, f.pSecondFifo, &f.readDescriptor,
                                                    &f.writeDescriptor);
            failure = "OpenChannelFifo kZt_ServerConsumer !=0";
            break;
        case kZt_ClientProvider:
            rc = OpenFifoConnexionForClientProvider(text, f.pFirstFifo, f.pSecondFifo, &f.readDescriptor,
                                                    &f.writeDescriptor);
            failure = "OpenChannelFifo kZt_ClientProvider !=0";
            break;
        // Stands for kZt_ClientConsumer, since ZtOpenChannel has already refused usages outside
        // the range.
        default:
            rc = OpenFifoConnexionForClientConsumer(text, &f.readDescriptor, &f.writeDescriptor);
            failure = "OpenChannelFifo kZt_ClientConsumer !=0";
            break;
    }
    if (rc != 0) error(failure);
    return rc;
}

// Socket counterpart of open_fifo, with one descriptor serving both directions. A server consumer
// takes the port from the record, and ZtInitChannelParam does not set it, so the caller has to
// fill it in before opening.
std::int32_t open_socket(ZtChannelParam* p, ztChannelUsage usage, const char* text) {
    ZtSocketChannelParam& s = p->u.socket;
    std::int32_t rc = -1;
    const char* failure = "";
    switch (usage) {
        case kZt_ServerProvider:
            rc = OpenSocketConnexionForServerProvider(s.pConnexionFile, &s.socketDescriptor);
            failure = "OpenChannelSocket kZt_ServerProvider !=0";
            break;
        case kZt_ServerConsumer:
            rc = OpenSocketConnexionForServerConsumer(s.port, &s.socketDescriptor);
            failure = "OpenChannelSocket kZt_ServerConsumer !=0";
            break;
        case kZt_ClientProvider:
            rc = OpenSocketConnexionForClientProvider(text, &s.socketDescriptor);
            failure = "OpenChannelSocket kZt_ClientProvider !=0";
            break;
        default:
            rc = OpenSocketConnexionForClientConsumer(text, &s.socketDescriptor);
            failure = "OpenChannelSocket kZt_ClientConsumer !=0";
            break;
    }
    if (rc != 0) error(failure);
    return rc;
}

// Picks the close step by the usage stored at open time. An unknown usage returns before the
// descriptors are reset and leaves an error code, which makes ZtCloseChannel keep the channel.
void close_fifo(ZtChannelParam* p, ztChannelUsage usage) {
    ZtFifoChannelParam& f = p->u.fifo;
    std::int32_t rc = 0;
    const char* failure = "";
    switch (usage) {
        case kZt_ServerProvider:
            // The close step still needs the path to delete the connection file, so the copy is
            // freed only afterwards.
            rc = CloseFifoConnexionForServerProvider(f.pConnexionFile, f.readDescriptor, f.writeDescriptor);
            failure = "CloseChannelFIFO kZt_ServerProvider !=0";
            free_own_connexion_file(p);
            break;
        case kZt_ServerConsumer:
            rc = CloseFifoConnexionForServerConsumer(f.readDescriptor, f.writeDescriptor);
            failure = "CloseChannelFIFO kZt_ServerConsumer !=0";
            break;
        case kZt_ClientProvider:
            rc = CloseFifoConnexionForClientProvider(f.pFirstFifo, f.pSecondFifo, f.readDescriptor,
                                                     f.writeDescriptor);
            failure = "CloseChannelFIFO kZt_ClientProvider !0";
            break;
        case kZt_ClientConsumer:
            rc = CloseFifoConnexionForClientConsumer(f.readDescriptor, f.writeDescriptor);
            failure = "CloseChannelFIFO kZt_ClientConsumer !=0";
            break;
        default:
            fail(kZt_ErrBadUse, "CloseChannelFIFO unknown ztChannelUsage");
            return;
    }
    // A failed step is traced, but the descriptors are forgotten all the same.
    if (rc != 0) error(failure);
    // Closed: the numbers may name other files from now on.
    f.readDescriptor = -1;
    f.writeDescriptor = -1;
}

void close_socket(ZtChannelParam* p, ztChannelUsage usage) {
    ZtSocketChannelParam& s = p->u.socket;
    std::int32_t rc = 0;
    const char* failure = "";
    switch (usage) {
        case kZt_ServerProvider:
            // As with the pipes, the path is used to delete the file before the copy is freed.
            rc = CloseSocketConnexionForServerProvider(s.pConnexionFile, s.socketDescriptor);
            failure = "CloseChannelSocket kZt_ServerProvider !=0";
            free_own_connexion_file(p);
            break;
        case kZt_ServerConsumer:
            rc = CloseSocketConnexionForServerConsumer(s.socketDescriptor);
            failure = "CloseChannelSocket kZt_ServerConsumer !=0";
            break;
        case kZt_ClientProvider:
            rc = CloseSocketConnexionForClientProvider(s.socketDescriptor);
            failure = "CloseChannelSocket kZt_ClientProvider !=0";
            break;
        case kZt_ClientConsumer:
            rc = CloseSocketConnexionForClientConsumer(s.socketDescriptor);
            failure = "CloseChannelSocket kZt_ClientConsumer !=0";
            break;
        default:
            fail(kZt_ErrBadUse, "CloseChannelSocket unknown ztChannelUsage");
            return;
    }
    if (rc != 0) error(failure);
    // Reset so that a repeated close is given -1, a value the framed close skips, and not a number
    // that may by then belong to another file.
    s.socketDescriptor = -1;
}

const char* kind_of(const ZtChannelParam* p) { return p->type == kZt_ChannelFIFO ? "FIFO" : "Socket"; }

}  // namespace

namespace zt_env_internal {

// Finds the link record behind a transfer record, which must not be null itself. kZt_UnsetChannel
// is a placeholder and not a real channel, so it must be ruled out before the pointer is followed.
// The result may also be null when the channel has no parameters.
ZtChannelParam* channel_param(const ZtChannelIOParam* record) noexcept {
    if (record->pZtChannel == nullptr || record->pZtChannel == kZt_UnsetChannel) return nullptr;
    return record->pZtChannel->pZtChannelParam;
}

// A FIFO channel has one descriptor for each direction, while a socket uses the same one for both,
// so write matters only for FIFO. An unknown type gives -1.
int link_descriptor(const ZtChannelParam* param, bool write) noexcept {
    if (param->type == kZt_ChannelFIFO) return write ? param->u.fifo.writeDescriptor : param->u.fifo.readDescriptor;
    if (param->type == kZt_ChannelSocket) return param->u.socket.socketDescriptor;
    return -1;
}

}  // namespace zt_env_internal

extern "C" {

std::int16_t g_ztChannelTraceLevel = 1;
// The descriptors start at -1 because 0 is a valid descriptor number.
ZtChannelParam g_ztChannelParam = {0, {{nullptr, nullptr, nullptr, -1, -1}}};
ZtChannel* g_ztDefaultChannel = nullptr;
ZtChannelIOParam* g_ztPDefaultInputChannelIOParams = nullptr;
ZtChannelIOParam* g_ztPDefaultOutputChannelIOParams = nullptr;

void ZtChannelInit(void) noexcept {
    g_ztChannelTraceLevel = 1;
    // By default, writing to a pipe or socket whose reader has gone ends the process with SIGPIPE.
    // With the signal ignored the write fails instead, and ZtWriteInChannel can mark the record
    // broken.
    zt_tool_os::ignore_sigpipe();
}

void ZtSetChannelTrace(std::int16_t level) noexcept {
    // Traced before the level changes, so the old level decides whether this call shows up: going
    // from 2 to 0 still leaves this last entry trace.
    entry("ZtSetChannelTrace");
    g_ztChannelTraceLevel = level;
}

// Prepares a record for one type of link. The two layouts share a union, so a record must be
// initialised again when its type changes. Pointers already in it are overwritten and not freed,
// so this must not be called on a record whose channel is still open.
void ZtInitChannelParam(ZtChannelParam* pZtChannelParam, ztChannelType type) noexcept {
    g_ztErrno = kZt_NoError;
    if (pZtChannelParam == nullptr) {
        fail(kZt_ErrBadUse, "Zt InitChannelParam:pZtChannelParam==NULL");
        return;
    }
    pZtChannelParam->type = type;
    if (type == kZt_ChannelFIFO) {
        entry("Zt InitChannelParam: ztChannelType = kZt_ChannelFIFO");
        pZtChannelParam->u.fifo.pFirstFifo = nullptr;
        pZtChannelParam->u.fifo.pSecondFifo = nullptr;
        pZtChannelParam->u.fifo.pConnexionFile = nullptr;
        pZtChannelParam->u.fifo.readDescriptor = -1;
        pZtChannelParam->u.fifo.writeDescriptor = -1;
    } else if (type == kZt_ChannelSocket) {
        entry("Zt InitChannelParam: ztChannelType = kZt_ChannelSocket");
        pZtChannelParam->u.socket.pConnexionFile = nullptr;
        pZtChannelParam->u.socket.socketDescriptor = -1;
    } else {
        fail(kZt_ErrBadUse, format("### Zt InitChannelParam:unknown ztChannelType = %d", static_cast<int>(type)));
    }
}

// Checks the arguments, allocates the channel, runs the open step and returns null with an error
// code on failure. The channel keeps the pointer to pZtChannelParam and not a copy, so that record
// must outlive it; the descriptors are stored there.
ZtChannel* ZtOpenChannel(ZtChannelParam* pZtChannelParam, ztChannelUsage usage, const char* text) noexcept {
    g_ztErrno = kZt_NoError;
    entry("Zt OpenConsumerChannel");
    if (pZtChannelParam == nullptr) {
        fail(kZt_ErrBadUse, "Zt OpenChannel:pZtChannelParam==NULL");
        return nullptr;
    }
    if (usage < kZt_ServerProvider || usage > kZt_ClientConsumer) {
        fail(kZt_ErrBadUse, format("Zt OpenChannel:unknown ztChannelUsage = %d", static_cast<int>(usage)));
        return nullptr;
    }
    // A server consumer is the one usage that does not read text, so only there may it be null.
    if (text == nullptr && usage != kZt_ServerConsumer) {
        fail(kZt_ErrBadUse, "Zt OpenChannel:text==NULL");
        return nullptr;
    }
    const ztChannelType type = pZtChannelParam->type;
    if (type != kZt_ChannelFIFO && type != kZt_ChannelSocket) {
        fail(kZt_ErrBadUse, format("Zt OpenChannel:unknown ztChannelType = %d", static_cast<int>(type)));
        return nullptr;
    }
    auto* channel = static_cast<ZtChannel*>(zt_env_internal::allocate(sizeof(ZtChannel)));
    if (channel == nullptr) {
        fail(kZt_ErrMemory, "Zt OpenChannel:ZtCalloc pZtChannel");
        return nullptr;
    }
    channel->pZtChannelParam = pZtChannelParam;
    channel->usage = usage;
    if (usage == kZt_ServerProvider) {
        // Copied before the open step, which reads the path from the record, and kept for the
        // close, which deletes that file; the caller's text is not needed after this call. An
        // earlier pointer in the record is overwritten, so one record serves one open provider at
        // a time.
        own_connexion_file(pZtChannelParam) = zt_env_internal::copy_text(text);
        if (own_connexion_file(pZtChannelParam) == nullptr) {
            fail(kZt_ErrMemory, "Zt OpenChannel:ZtCalloc pConnexionFile");
            zt_env_internal::release(channel);
            return nullptr;
        }
    }
    std::int32_t rc;
    if (type == kZt_ChannelFIFO) {
        entry("Zt OpenChannelFIFO");
        rc = open_fifo(pZtChannelParam, usage, text);
    } else {
        entry("Zt OpenChannelSocket");
        rc = open_socket(pZtChannelParam, usage, text);
    }
    // A step that failed without a code of its own (a socket that could not
    // be made or connected, a shell that could not be run) is a failure all
    // the same: no channel is returned on it.
    if (rc != 0 && g_ztErrno == kZt_NoError) g_ztErrno = kZt_ErrSystem;
    // Success is judged by the error code and not by rc; the line above makes sure that a nonzero
    // rc has one.
    if (g_ztErrno == kZt_NoError) return channel;
    // Undoes what this method allocated: the path copy and the channel. The parameter record stays
    // the caller's.
    if (usage == kZt_ServerProvider) free_own_connexion_file(pZtChannelParam);
    zt_env_internal::release(channel);
    return nullptr;
}

// Closes the link by the type in the parameter record and the usage in the channel, then frees the
// channel but not the parameter record. After a successful close the caller must drop the pointer.
void ZtCloseChannel(ZtChannel* pZtChannel) noexcept {
    g_ztErrno = kZt_NoError;
    entry("Zt CloseChannel");
    if (pZtChannel == nullptr) {
        fail(kZt_ErrBadUse, "Zt CloseChannel:pZtChannel==NULL");
        return;
    }
    ZtChannelParam* p = pZtChannel->pZtChannelParam;
    if (p == nullptr) {
        fail(kZt_ErrBadUse, "Zt CloseChannel:pZtChannelParam==NULL");
        return;
    }
    if (p->type == kZt_ChannelFIFO) {
        entry("Zt CloseChannelFIFO");
        close_fifo(p, pZtChannel->usage);
    } else if (p->type == kZt_ChannelSocket) {
        entry("Zt CloseChannelSocket");
        close_socket(p, pZtChannel->usage);
    } else {
        fail(kZt_ErrBadUse, format("Zt CloseChannel:unknown ztChannelType = %d", static_cast<int>(p->type)));
    }
    // With an error code set the channel is not freed and still belongs to the caller, so
    // g_ztErrno has to be checked after the call.
    if (g_ztErrno == kZt_NoError) zt_env_internal::release(pZtChannel);
}

ZtChannelIOParam* ZtNewChannelIOParams(void) noexcept {
    g_ztErrno = kZt_NoError;
    entry("Zt NewChannelIOParams");
    auto* record = static_cast<ZtChannelIOParam*>(zt_env_internal::allocate(sizeof(ZtChannelIOParam)));
    if (record == nullptr) {
        fail(kZt_ErrMemory, "Zt NewChannelIOParams:ZtCalloc pZtChannel");
        return nullptr;
    }
    ZtSetChannelDefaultIOParams(record);
    // ZtSetChannelDefaultIOParams returns nothing and reports only through g_ztErrno, so the code
    // is what tells whether the new record is usable.
    if (g_ztErrno != kZt_NoError) {
        zt_env_internal::release(record);
        return nullptr;
    }
    return record;
}

void ZtSetChannelDefaultIOParams(ZtChannelIOParam* pZtChannelIOParam) noexcept {
    g_ztErrno = kZt_NoError;
    entry("Zt SetChannelDefaultIOParams");
    if (pZtChannelIOParam == nullptr) {
        fail(kZt_ErrBadUse, "Zt SetChannelDefaultIOParams:pZtChannelIOParam==NULL");
        return;
    }
    // Placeholders mean "not given yet" and differ from null, which ZtSetChannelIOParams refuses
    // for a channel. The length starts at -1 because ZtWriteInChannel refuses only negative
    // lengths, so 0 would count as given.
    pZtChannelIOParam->pZtChannel = kZt_UnsetChannel;
    pZtChannelIOParam->pBuffer = kZt_UnsetBuffer;
    pZtChannelIOParam->length = -1;
    pZtChannelIOParam->operation = kZt_OperationNone;
    pZtChannelIOParam->mode = kZt_ModeUnset;
    pZtChannelIOParam->limit = -1;
    pZtChannelIOParam->done = 0;
    // Also makes a broken record usable again: while its status is kZt_StatusBroken, both the
    // write and the read return at once.
    pZtChannelIOParam->status = kZt_StatusInitial;
}

// Updates only the fields for which a real value is given and keeps the rest, so a record can be
// filled in over several calls. The values for "leave as it is" are kZt_UnsetChannel,
// kZt_UnsetBuffer, -1 for the length, kZt_OperationNone and 0 for resetMode.
void ZtSetChannelIOParams(ZtChannelIOParam* pZtChannelIOParam, ZtChannel* pZtChannel, std::int32_t operation,
                          std::int32_t resetMode, char* pReadBuffer, char* pWriteBuffer,
                          std::int64_t length) noexcept {
    g_ztErrno = kZt_NoError;
    entry("Zt SetChannelIOParams");
    if (pZtChannelIOParam == nullptr) {
        fail(kZt_ErrBadUse, "Zt SetChannelIOParams:pZtChannelIOParam==NULL");
        return;
    }
    if (pZtChannel == nullptr) {
        fail(kZt_ErrBadUse, "Zt SetChannelIOParams:pZtChannel==NULL");
        return;
    }
    if (pReadBuffer == nullptr && pWriteBuffer == nullptr) {
        fail(kZt_ErrBadUse, "Zt SetChannelIOParams:buffers Ptr==NULL");
        return;
    }
    if (pZtChannel != kZt_UnsetChannel) pZtChannelIOParam->pZtChannel = pZtChannel;
    if (pReadBuffer != kZt_UnsetBuffer) pZtChannelIOParam->pBuffer = pReadBuffer;
    // The record has a single buffer, and the write buffer is applied last: if both are given, it
    // wins. To set only a read buffer, pass kZt_UnsetBuffer here and not null, because null would
    // be stored over the read buffer.
    if (pWriteBuffer != kZt_UnsetBuffer) pZtChannelIOParam->pBuffer = pWriteBuffer;
    if (length != -1) pZtChannelIOParam->length = length;
    if (operation != kZt_OperationNone) pZtChannelIOParam->operation = operation;
    if (resetMode != 0) pZtChannelIOParam->mode = kZt_ModeUnset;
}

void ZtWriteInChannel(ZtChannelIOParam* pZtChannelIOParam, std::int32_t mode) noexcept {
    // A trace sent from here on the record being written would take its
    // buffer: traces go to standard error while it is the current output.
    const zt_env_internal::sending_scope sending(pZtChannelIOParam != nullptr &&
                                                 pZtChannelIOParam == g_ztCurrentOutputChannelIOParams);
    // Comes after the scope object, so that even this entry trace is kept off the record being
    // written.
    entry("Zt WriteInChannel");
    if (pZtChannelIOParam == nullptr) {
        fail(kZt_ErrBadUse, "Zt WriteInChannel:pZtChannelIOParam==NULL");
        return;
    }
    ZtChannelIOParam& r = *pZtChannelIOParam;
    // A broken record stays broken: further writes just set the error code again, without a trace
    // and without touching the descriptor.
    if (r.status == kZt_StatusBroken) {
        g_ztErrno = kZt_ErrBrokenChannel;
        return;
    }
    r.operation = kZt_OperationWrite;
    r.mode = mode;
    g_ztErrno = kZt_NoError;
    // This check and the next both run before the return, so a record lacking buffer and length
    // gets both traces in one call.
    if (r.pBuffer == kZt_UnsetBuffer || r.pBuffer == nullptr)
        fail(kZt_ErrBadUse, "Zt WriteInChannel: Write Channel Buffer Not Specified");
    if (r.length < 0) fail(kZt_ErrBadUse, "Zt WriteInChannel: Channel Message Length Not Specified");
    if (g_ztErrno != kZt_NoError) return;
    ZtChannelParam* param = zt_env_internal::channel_param(&r);
    if (param == nullptr) {
        fail(kZt_ErrBadUse, "Zt WriteInChannel: Channel Not Specified");
        return;
    }
    const int fd = zt_env_internal::link_descriptor(param, true);
    // Any mode other than kZt_ModeNonBlocking writes blocking, whereas ZtReadInChannel reads
    // nothing for a mode it does not know.
    if (mode == kZt_ModeNonBlocking)
        ZTlectNonBloq(fd);
    else
        ZTlectBloq(fd);
    // The cast relies on the length check above: a length of -1 would turn into a huge unsigned
    // size.
    if (!zt_env_internal::write_frame(fd, r.pBuffer, static_cast<std::size_t>(r.length))) {
        g_ztErrno = kZt_ErrBrokenChannel;
        r.status = kZt_StatusBroken;
        // The descriptor is closed now and forgotten, so that the channel's
        // close does not close its number again (another file may have it).
        if (fd >= 0) zt_tool_os::close_descriptor(fd);
        // For FIFO only the writing side is forgotten, and the reading side stays for the close.
        // For a socket the single descriptor is gone, so reading on the channel ends as well.
        if (param->type == kZt_ChannelFIFO)
            param->u.fifo.writeDescriptor = -1;
        else
            param->u.socket.socketDescriptor = -1;
        error(format("Zt WriteInChannel %s:  BROKEN COMMUNICATION", kind_of(param)));
        return;
    }
    // Set only after the whole frame has been written; after a failure done keeps its former
    // value.
    r.done = r.length;
}

void ZtReadInChannel(ZtChannelIOParam* pZtChannelIOParam, std::int32_t mode) noexcept {
    entry("Zt ReadInChanne");
    if (pZtChannelIOParam == nullptr) {
        fail(kZt_ErrBadUse, "Zt ReadInChannel:pZtChannelIOParam==NULL");
        return;
    }
    ZtChannelIOParam& r = *pZtChannelIOParam;
    if (r.status == kZt_StatusBroken) {
        g_ztErrno = kZt_ErrBrokenChannel;
        return;
    }
    r.operation = kZt_OperationRead;
    r.mode = mode;
    g_ztErrno = kZt_NoError;
    if (r.pBuffer == kZt_UnsetBuffer || r.pBuffer == nullptr) {
        fail(kZt_ErrBadUse, "Zt ReadInChannel: Read Channel Buffer Not Specified");
        return;
    }
    ZtChannelParam* param = zt_env_internal::channel_param(&r);
    if (param == nullptr) {
        fail(kZt_ErrBadUse, "Zt ReadInChannel: Channel Not Specified");
        return;
    }
    const int fd = zt_env_internal::link_descriptor(param, false);
    std::int64_t count = 0;
    // A mode that is neither of the two reads nothing: the call ends with length and done at 0 and
    // no error code.
    if (mode == kZt_ModeBlocking || mode == kZt_ModeNonBlocking) {
        const bool blocking = mode == kZt_ModeBlocking;
        if (blocking)
            ZTlectBloq(fd);
        else
            ZTlectNonBloq(fd);
        // The limit passed is kZt_ReceiveCapacity and not the record's length, so the caller's
        // buffer must have room for that many bytes whatever length says.
        const zt_env_internal::frame_read f =
            zt_env_internal::read_frame(fd, r.pBuffer, kZt_ReceiveCapacity, blocking, "Zt ReadInChannel");
        if (!blocking) ZTlectNonBloq(fd);
        // Only a complete message gives a count. A dropped one sets kZt_ErrBadUse but leaves the
        // record usable, while a lost link marks it broken. For any other outcome this method sets
        // no code, so the caller sees a length of 0 without an error.
        if (f.kind == zt_env_internal::frame_kind::message) {
            count = f.count;
        } else if (f.kind == zt_env_internal::frame_kind::dropped) {
            g_ztErrno = kZt_ErrBadUse;
        } else if (f.kind == zt_env_internal::frame_kind::lost) {
            g_ztErrno = kZt_ErrBrokenChannel;
            // The descriptor stays in the parameter record here, so ZtCloseChannel still passes it
            // to the close step, unlike after a broken write.
            r.status = kZt_StatusBroken;
            error(format("Zt ReadInChannel %s:  BROKEN COMMUNICATION", kind_of(param)));
        }
    }
    // Overwrites the length even when nothing was read, so a record used for reading needs its
    // length set again before it is used for writing.
    r.length = count;
    r.done = count;
}

std::int32_t ZtWaitForChannelMessages(void* pList, std::int64_t seconds, std::int64_t microseconds) noexcept {
    std::int32_t r;
    // A result of -1 without an error code is taken as a wait that ended without an answer and is
    // repeated; -1 with a code goes back to the caller. Each repeat passes the full times again,
    // so the total wait can be longer than asked.
    do r = ZtLWaitForChannelMessages(pList, seconds, microseconds);
    while (r == -1 && g_ztErrno == kZt_NoError);
    return r;
}

}  // extern "C"
