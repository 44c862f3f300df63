// The current records, the receiving of one command, the splitting of
// texts into pieces and the sending of files of commands.
#include "ZtClCommands.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "ZTLcommIP.h"
#include "ZtEnv.h"
#include "zt_env_files.hpp"
#include "zt_env_internal.hpp"

using zt_env_internal::format;
using zt_env_internal::trace;

namespace {

// The characters after which a piece may end, when its window holds no
// blank, in the order of preference.
constexpr std::string_view piece_ends = "-+,.;:";

// The command of one piece: prefix, head, the piece and ")".
std::string piece_command(std::string_view prefix, std::string_view piece, std::int64_t number,
                          bool first, bool last, std::int64_t total) {
    std::string command(prefix);
    const long n = static_cast<long>(piece.size());
    if (total == 0)
        command += format("%ld:", n);
    else if (first)
        command += format("%ld,%ld,%ld:", static_cast<long>(number), -static_cast<long>(total), n);
    else
        command += format("%ld,%d,%ld:", static_cast<long>(number), last ? 3 : 2, n);
    command.append(piece).push_back(')');
    return command;
}

// The length of the piece that a window begins: up to its last blank,
// else up to its last character of the first kind of piece_ends it holds,
// else the whole window.
std::size_t piece_length(std::string_view window) {
    std::size_t at = window.rfind(' ');
    for (std::size_t k = 0; at == std::string_view::npos && k < piece_ends.size(); ++k)
        at = window.rfind(piece_ends[k]);
    return at == std::string_view::npos ? window.size() : at + 1;
}

// The pieces of a text, in order, each given to emit(command): false when
// the prefix leaves no room for a piece (traced, error -1).  The pieces
// are numbered from 1 over the whole text; the first is flagged first and
// the last piece of the last line last.
template <class Emit>
bool split_text(const char* who, const char* prefix, const char* text, std::int64_t total,
                Emit emit) {
    g_ztErrno = kZt_NoError;
    if (prefix == nullptr || text == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace(format("%s:%s is NULL", who, prefix == nullptr ? "dolvPrefix" : "textBuffer"));
        return false;
    }
    const std::string_view p(prefix);
    // A window of no character would never move on.
    if (p.size() >= kZt_TextPieceLimit) {
        g_ztErrno = kZt_ErrBadUse;
        trace(format("%s:dolvPrefix too long (%ld characters, at most %d)", who,
                     static_cast<long>(p.size()), kZt_TextPieceLimit - 1));
        return false;
    }
    const std::size_t width = kZt_TextPieceLimit - p.size();
    std::int64_t number = 1;
    std::string_view rest(text);
    for (;;) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        const bool last_line = end == std::string_view::npos;
        while (line.size() >= width) {
            const std::size_t n = piece_length(line.substr(0, width));
            emit(piece_command(p, line.substr(0, n), number, number == 1, false, total));
            ++number;
            line.remove_prefix(n);
        }
        emit(piece_command(p, line, number, number == 1, last_line, total));
        ++number;
        if (last_line) return true;
        rest.remove_prefix(end + 1);
    }
}

// The record a receive reads on: the given one, else the current input;
// null (error -1, traced) when there is none.
ZtChannelIOParam* receive_record(ZtChannelIOParam* given, const char* who, char* buffer) {
    ZtChannelIOParam* record = given != nullptr ? given : g_ztCurrentInputChannelIOParams;
    if (record == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        if (g_ztStdOut) {
            trace(format("%s:std out there is no std in", who));
            if (buffer != nullptr) buffer[0] = '\0';
        } else {
            trace(format("%s:no std out, no DefaultInput !", who));
        }
        return nullptr;
    }
    if (buffer == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace(format("%s:buffer==NULL", who));
        return nullptr;
    }
    return record;
}

// Reads one command into the buffer; the count read (0 when nothing was).
std::int64_t receive(ZtChannelIOParam* record, char* buffer, std::int32_t mode) {
    ZtSetChannelIOParams(record, kZt_UnsetChannel, kZt_OperationNone, 0, buffer, kZt_UnsetBuffer,
                         -1);
    if (g_ztErrno != kZt_NoError) return 0;
    ZtReadInChannel(record, mode);
    const std::int64_t n = record->done;
    return n > 0 && n < kZt_ReceiveCapacity ? n : 0;
}

void receive_with_nul(char* buffer, ZtChannelIOParam* given, const char* who) {
    ZtChannelIOParam* record = receive_record(given, who, buffer);
    if (record == nullptr) return;
    const std::int64_t n = receive(record, buffer, kZt_ModeBlocking);
    buffer[n] = '\0';
}

// A path of a command file as the environment must open it: a relative
// one is taken from the model workspace.
std::string absolute(const char* path) {
    if (path[0] == '/' || g_ztModelWorkSpace == nullptr) return path;
    return std::string(g_ztModelWorkSpace) + path;
}

// Each line of the file as one command, the newline removed and empty
// lines skipped.
void send_lines(std::FILE* file) {
    char* line = nullptr;
    std::size_t capacity = 0;
    for (ssize_t n; (n = ::getline(&line, &capacity, file)) >= 0;) {
        if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
        if (n > 0) ZtClSendChannelDolv(nullptr, line);
    }
    std::free(line);
}

// The file of that name in the directory the getter gives.  Without that
// directory the name would be taken from the model workspace: another
// file, so nothing is sent.
void send_workspace_file(void (*directory_of)(char*), const char* shortFileName, std::int32_t deleteFlag) {
    g_ztErrno = kZt_NoError;
    if (shortFileName == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace("Zt ClSendMainWorkSpaceFile:shortFileName==NULL");
        return;
    }
    char directory[kZt_PathCapacity];
    directory_of(directory);
    if (g_ztErrno != kZt_NoError) return;
    ZtClSendFile((std::string(directory) + shortFileName).c_str(), deleteFlag);
}

}  // namespace

extern "C" {

void ZtClSetCurrentChannelIO(ZtChannelIOParam* pInput, ZtChannelIOParam* pOutput) {
    if (pInput != nullptr) g_ztCurrentInputChannelIOParams = pInput;
    if (pOutput != nullptr) g_ztCurrentOutputChannelIOParams = pOutput;
}

void ZtEnvSetDefaultOutputStream(FILE* stream) { g_defaultOutputStream = stream; }

void ZtClReceiveChannelDolv(char* buffer, ZtChannelIOParam* pZtChannelIOParam) {
    receive_with_nul(buffer, pZtChannelIOParam, "Zt ClReceiveChannelDolv");
}

void ZtClRecoitDOLV(char* buffer) {
    g_ztErrno = kZt_NoError;
    receive_with_nul(buffer, nullptr, "Zt ClRecoitDOLV");
}

std::int64_t ZtOldRecoitDOLV(char* buffer) {
    ZtChannelIOParam* record = receive_record(nullptr, "Zt OldRecoitDOLV", buffer);
    if (record == nullptr) return -1;
    return receive(record, buffer, kZt_ModeBlocking);
}

std::int64_t ZTOldRecoitDOLVNonBl(char* buffer) {
    ZtChannelIOParam* record = receive_record(nullptr, "Zt OldRecoitDOLVNonBl", buffer);
    if (record == nullptr) return -1;
    const std::int64_t n = receive(record, buffer, kZt_ModeNonBlocking);
    if (g_ztErrno != kZt_NoError) return -2;
    return record->length == record->done ? n : 0;
}

void ZtClSendOneText(const char* dolvPrefix, const char* text, std::int64_t length,
                     std::int64_t number, std::int32_t first, std::int32_t last,
                     std::int64_t total) {
    g_ztErrno = kZt_NoError;
    if (dolvPrefix == nullptr || text == nullptr || length < 0) {
        g_ztErrno = kZt_ErrBadUse;
        trace("Zt ClSendOneTextResponse:bad argument");
        return;
    }
    const std::size_t prefix = std::strlen(dolvPrefix);
    if (static_cast<std::size_t>(length) + prefix > kZt_OneTextLimit) {
        g_ztErrno = kZt_ErrBadUse;
        trace("Zt ClSendOneTextResponse message too large");
        return;
    }
    const std::string_view piece(text, strnlen(text, static_cast<std::size_t>(length)));
    ZtClSendChannelDolv(nullptr,
                        piece_command(dolvPrefix, piece, number, first != 0, last != 0, total).c_str());
}

void ZtClSendText(const char* dolvPrefix, const char* textBuffer, std::int64_t total) {
    std::int64_t failure = kZt_NoError;
    const bool done = split_text("Zt ClSendText", dolvPrefix, textBuffer, total,
                                 [&](const std::string& command) {
                                     ZtClSendChannelDolv(nullptr, command.c_str());
                                     if (failure == kZt_NoError) failure = g_ztErrno;
                                 });
    if (done) g_ztErrno = failure;
}

void ZtClSendTextResponse(const char* textBuffer) { ZtClSendText("RT(", textBuffer, 0); }

void ZtClSendMultipleText(const char* dolvPrefix, const char* textBuffer) {
    ZtClSendText(dolvPrefix, textBuffer,
                 textBuffer != nullptr ? static_cast<std::int64_t>(std::strlen(textBuffer)) : 0);
}

std::int32_t ZtClWriteText(FILE* stream, const char* dolvPrefix, const char* textBuffer,
                           std::int64_t total) {
    if (stream == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace("Zt ClWriteText:stream is NULL");
        return -1;
    }
    bool written = true;
    const bool done = split_text("Zt ClWriteText", dolvPrefix, textBuffer, total,
                                 [&](const std::string& command) {
                                     if (std::fputs(command.c_str(), stream) == EOF ||
                                         std::fputc('\n', stream) == EOF)
                                         written = false;
                                 });
    if (!done) return -1;
    if (!written) {
        g_ztErrno = kZt_ErrBrokenChannel;
        return -1;
    }
    return 0;
}

void ZtClSendFile(const char* filePath, std::int32_t deleteFlag) {
    g_ztErrno = kZt_NoError;
    if (filePath == nullptr || filePath[0] == '\0') {
        g_ztErrno = kZt_ErrBadUse;
        trace("Zt ClSendFile:filePath==NULL");
        return;
    }
    const std::string path = absolute(filePath);
    std::FILE* file = zt_env_files::open_regular(path.c_str());
    if (file == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace(format("Zt ClSendFile: could not fopen file %s", path.c_str()));
        return;
    }
    if (g_ztStdOut) {
        send_lines(file);
        std::fclose(file);
        if (deleteFlag == 1) trace("Zt ClSendFile: delete it not yet implemented");
        return;
    }
    std::fclose(file);
    if (!g_ztStartedByZentoria && !g_ztSEND_DOLV_FILE_Allowed) {
        g_ztErrno = kZt_ErrBadUse;
        trace("Zt ClSendFile: could not use SEND_DOLV_FILE if not Started By Zentoria nor "
              "SEND_DOLV_FILE_Allowed");
        return;
    }
    ZtClSendChannelDolv(nullptr, format("SEND_DOLV_FILE(%ld:%s,%d)", static_cast<long>(path.size()),
                                        path.c_str(), static_cast<int>(deleteFlag))
                                     .c_str());
}

void ZtClSendMainWorkSpaceFile(const char* shortFileName) {
    send_workspace_file(ZtEnvGetMainWorkSpacePath, shortFileName, 0);
}

void ZtClSendModelWorkSpaceFile(const char* shortFileName, std::int32_t deleteFlag) {
    send_workspace_file(ZtEnvGetModelWorkSpacePath, shortFileName, deleteFlag);
}

}  // extern "C"
