// The model files, the designated objects and the builder of model
// elements.
#include "ZtData.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "ZTMemory.h"
#include "ZtClCommands.h"
#include "ZtClSend.h"
#include "ZtEnv.h"
#include "zt_env_files.hpp"
#include "zt_env_internal.hpp"
#include "zt_tool_os.hpp"

using zt_env_internal::format;
using zt_env_internal::trace;

namespace {

// The level is a set of bits, so one value can switch several traces on together. Streaming to the
// editor is one of these bits too: ZtSetModelTrace turns it on or off with the traces, and
// ZtDataInit clears it with them.
bool traced(std::int16_t bit) { return (g_ztModelTraceLevel & bit) != 0; }
bool streaming() { return traced(kZt_ModelTraceStream); }

// Replaces a null text before it reaches a %s, because the builders trace their arguments before
// they check them.
const char* shown(const char* text) { return text != nullptr ? text : "(null)"; }

// Refuses the call: error -1 and, with error traces on, "<who>:<condition>".
void refuse(const char* who, const char* condition) {
    // Set ahead of the trace test, so that the caller gets the code with error traces off as well.
    g_ztErrno = kZt_ErrBadUse;
    if (traced(kZt_ModelTraceErrors)) trace(format("%s:%s", who, condition));
}

// Works as refuse does, but with kZt_ErrMemory, so that a caller can tell a failed allocation from
// a bad argument.
void out_of_memory(const char* who, const char* condition) {
    g_ztErrno = kZt_ErrMemory;
    if (traced(kZt_ModelTraceErrors)) trace(format("%s:%s", who, condition));
}

// Returns nothing: the callers read the outcome in g_ztErrno, and must do so before another call
// resets it.
void send(const std::string& command) { ZtClSendChannelDolv(nullptr, command.c_str()); }

// Puts the byte count before the text: "place" becomes "5:place". With the count known, commas,
// parentheses and line ends inside the text need no escaping, and model_reader relies on the same
// form. The text must not be null, which the callers check first.
std::string text_argument(const char* t) {
    return format("%ld:%s", static_cast<long>(std::strlen(t)), t);
}

std::string id(std::uint64_t v) { return std::to_string(v); }

// Streams the attributes of the list for the object: the first refusal's
// code, 0 when every attribute went out.
std::int64_t stream_attributes(ZtAttributeList list, std::uint64_t object) {
    if (list == nullptr) return kZt_NoError;
    std::int64_t first_failure = kZt_NoError;
    // The walk's function returns 0 so that every attribute is tried; the
    // first failure is kept for the caller.
    struct walk_state {
        std::uint64_t object;
        std::int64_t* failure;
    } state{object, &first_failure};
    // The lambda captures nothing; the walk hands it the address of state as values[0], and it
    // reaches first_failure through that.
    const auto each = [](void* element, void* const values[kZt_ParcoursNbValeurs]) -> std::int64_t {
        auto* s = static_cast<walk_state*>(values[0]);
        const std::int64_t r = ZtTraceDolvAttribute(static_cast<ZtAttribute*>(element), s->object);
        // Only the first code is stored: if the second and fourth attributes fail, the caller gets
        // the second's code.
        if (r != kZt_NoError && *s->failure == kZt_NoError) *s->failure = r;
        return 0;
    };
    ParcoursListe(list, each, &state);
    return first_failure;
}

// The checks of a node's or an arc's type name and ids, in order: false
// (refused) at the first that fails.
bool accepted(const char* who, const char* type, const char* type_name,
              std::initializer_list<std::pair<std::uint64_t, const char*>> ids) {
    if (type == nullptr) {
        refuse(who, format("%s==NULL", type_name).c_str());
        return false;
    }
    if (type[0] == '\0') {
        refuse(who, format("strlen(%s)==0", type_name).c_str());
        return false;
    }
    // Ids 0 and 1 are both refused. The list's order decides which condition is reported: an arc
    // with id 9, begin 1 and end 0 is refused for "ztBeginNodeID<=1", and its end is not looked
    // at.
    for (const auto& [value, condition] : ids)
        if (value <= 1) {
            refuse(who, condition);
            return false;
        }
    return true;
}

// A node or an arc: its creation command and its attributes streamed
// (streaming on), then its record.  A command that could not be streamed
// leaves its code: the record is built, but the editor did not receive
// all of it.
template <class Record, std::uint64_t Record::*Id>
Record* element(const char* who, const char* allocation, const std::string& command, std::uint64_t element_id,
                ZtAttributeList list) {
    // With streaming off this stays kZt_NoError, so building the record alone counts as a success.
    std::int64_t failure = kZt_NoError;
    if (streaming()) {
        send(command);
        // Saved at once, because ZtTraceDolvAttribute resets g_ztErrno for each attribute. The
        // attributes are tried even if the creation command failed, but then the creation's code
        // is the one kept.
        failure = g_ztErrno;
        const std::int64_t attributes = stream_attributes(list, element_id);
        if (failure == kZt_NoError) failure = attributes;
    }
    auto* record = static_cast<Record*>(ZtCalloc(sizeof(Record)));
    if (record == nullptr) {
        out_of_memory(who, allocation);
        return nullptr;
    }
    // The member pointer lets this one body fill ztNodeID in a node and ztEdgeID in an arc.
    record->*Id = element_id;
    // The record keeps the caller's list itself, not a copy. An attribute appended later joins the
    // same list, but was not there to be streamed above.
    record->ztAttributeList = list;
    // Written last, over whatever the attributes left in it. A caller can thus get a record
    // together with a nonzero code, and has to look at both.
    g_ztErrno = failure;
    return record;
}

// The appending of a node or an arc to a model: both must be given;
// nothing is stored.
void check_append(const char* who, const ZtModel* model, const void* element, const char* missing) {
    // The model is tested first, so when both are null only "pZtModel==NULL" is reported.
    g_ztErrno = kZt_NoError;
    if (traced(kZt_ModelTraceCalls)) trace(who);
    if (model == nullptr)
        refuse(who, "pZtModel==NULL");
    else if (element == nullptr)
        refuse(who, missing);
}

// ---- the designated-objects file ----------------------------------------

ZtObjectInfo* objects_table = nullptr;
// GetObjectsNbr and GetObjectInfo use this private pair; TabObjets and NbrObjets are copies of it
// for other code. The count must match the table's length, since it is the only bound on lookups.
std::int64_t objects_count = 0;

// The words of a text separated by blanks and line ends, read one after
// the other as decimal integers.
struct numbers {
    // What is still to be read; next cuts each word off the front, so the order of calls is the
    // order of the file.
    std::string_view text;

    // False at the end of the text or on a word that is not an integer
    // between low and high.
    bool next(long long low, long long high, long long& value) {
        const std::size_t start = text.find_first_not_of(" \t\n\r\v\f");
        if (start == std::string_view::npos) return false;
        text.remove_prefix(start);
        // The last word may have no separator after it: find_first_of then gives npos, and the
        // minimum brings that down to the end of the text.
        const std::size_t end = std::min(text.find_first_of(" \t\n\r\v\f"), text.size());
        // strtoll needs a terminating zero, which a piece of a string_view does not have, hence
        // the copy.
        const std::string word(text.substr(0, end));
        text.remove_prefix(end);
        char* stop = nullptr;
        // strtoll reports an overflow through errno and leaves it alone on success, so an old
        // value has to be cleared first.
        errno = 0;
        const long long v = std::strtoll(word.c_str(), &stop, 10);
        // The whole word must be a number: "12x" stops at 'x' and is refused. The refused word is
        // already cut off the text, and value keeps what it had.
        if (errno != 0 || stop == word.c_str() || *stop != '\0' || v < low || v > high) return false;
        value = v;
        return true;
    }
};

// A count of 0 from fread means either the end or an error, and ferror tells them apart. On false,
// text holds only what came before the error.
bool read_whole(std::FILE* f, std::string& text) {
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
    return std::ferror(f) == 0;
}

// Takes ownership of the table, which must come from ZtCalloc, and frees the one before. Pointers
// into the earlier table, TabObjets copies included, are dead after this call. An empty set is a
// null table with count 0.
void set_objects(ZtObjectInfo* table, std::int64_t count) {
    ZtFree(objects_table);
    objects_table = table;
    objects_count = count;
    TabObjets = table;
    NbrObjets = count;
}

}  // namespace

extern "C" {

// 0 means no traces and no streaming: the builders then only check their arguments and build
// records.
std::int16_t g_ztModelTraceLevel = 0;
std::int64_t NbrObjets = 0;
ZtObjectInfo* TabObjets = nullptr;

// The row of null pointers ends the table, and the lookup stops there; new rows go before it. The
// default "null" is a text of four letters, not a null pointer.
const ZtDefaultStruct ZtDefaultStructTab[] = {
    {"OBU-Net", "place", "domain", "null"},
    {"OBU-Net", "transition", "guard", "true"},
    {"OBU-Net", "transition", "priority", "0"},
    {"OBU-Net", "arc", "valuation", "1"},
    {"OBU-Net", "immediate transition", "guard", "true"},
    {"OBU-Net", "immediate transition", "priority", "0"},
    {"OBU-Net", "queue", "domain", "null"},
    {"OBU-Net", "net", "version", "0.0"},
    {nullptr, nullptr, nullptr, nullptr},
};

const char* ZtGetModelFileName(void) { return "ZT_MNGR/.model"; }
const char* ZtOBUNetGetModelFileName(void) { return "ZT_MNGR/.dec_model"; }
const char* ZtOBUNetGetAesteticFileName(void) { return "ZT_MNGR/.aestetic"; }
const char* ZtOBUNetGetMatrixFileName(void) { return "ZT_MNGR/.rdp_matrix"; }
const char* ZtOBUNetGetPNMatrixFileName(void) { return "ZT_MNGR/.ord_pn_desc"; }

// ---- reading a model file ----

namespace {

// The commands of a model file, one at a time.  A text is read by its
// length prefix (its bytes raw, line ends included); anything else of a
// command stays on its line.
class model_reader {
  public:
    // Borrows the file: the caller keeps it open for the reader's lifetime and closes it.
    explicit model_reader(std::FILE* in) : in_(in) {}

    // END is given only when the file stops before a command begins; a file that stops inside one
    // gives REFUSED. A read error can show up as either, so the caller asks failed() first.
    enum class next { GIVEN, END, REFUSED };

    // Copies one command into command_ while checking its form. For "CN(5:place,7)", the first
    // loop takes "CN", the '(' is stored, "5:" announces five raw bytes, the ',' after them ends
    // that argument, and the ')' after 7 closes the command. After REFUSED the position is in the
    // middle of a command, so the reading should not go on.
    next read() {
        command_.clear();
        int c = 0;
        do
            if (!get(c)) return next::END;
        while (c == '\n');  // empty lines between commands
        while (c != '(') {
            if (c == '\n') return refuse("a command without \"(\" on its line");
            if (!put(c)) return next::REFUSED;
            if (!get(c)) return refuse("a command without \"(\" on its line");
        }
        if (!put(c)) return next::REFUSED;
        bool closed = false;
        while (!closed) {
            // One argument: digits followed by ':' begin a text of that
            // many bytes; anything else runs to the next ',' or ')'.
            bool digits_only = true;
            // Value of the digits seen so far in this argument; it matters only if a ':' follows
            // them.
            std::size_t length = 0;
            for (std::size_t at = 0;; ++at) {
                if (!get(c)) return refuse("a command that the file's end cuts");
                if (c == '\n') return refuse("a line end inside a command, outside its texts");
                if (!put(c)) return next::REFUSED;
                if (c == ',' || c == ')') {
                    closed = c == ')';
                    break;
                }
                // The test on at asks for at least one digit, so an argument that begins with ':'
                // is plain. So is "a5:b", because the letter has already cleared digits_only.
                if (c == ':' && digits_only && at > 0) {
                    // These bytes skip the tests for ',', ')' and line ends, so "3:a,)" is the
                    // whole text "a,)" and does not close the command.
                    for (std::size_t i = 0; i < length; ++i) {
                        if (!get(c)) return refuse("a text running past the file's end");
                        if (!put(c)) return next::REFUSED;
                    }
                    if (!get(c)) return refuse("a command that the file's end cuts");
                    if (c != ',' && c != ')') return refuse("a text longer than its length says");
                    if (!put(c)) return next::REFUSED;
                    closed = c == ')';
                    break;
                }
                if (c >= '0' && c <= '9') {
                    // Past the longest command the put above refuses first.
                    length = length * 10 + static_cast<std::size_t>(c - '0');
                    // Holding the value one above the limit keeps a long run of digits from
                    // overflowing, and is still too large for put to accept that many bytes.
                    if (length > kZt_ModelCommandMax) length = kZt_ModelCommandMax + 1;
                } else {
                    digits_only = false;
                }
            }
        }
        // Takes the line end that belongs to this command. The end of the file serves as well, so
        // the last line needs no line end; the next read then gives END.
        if (get(c) && c != '\n') return refuse("something after a command's \")\" on its line");
        return next::GIVEN;
    }

    // Refers to the reader's own buffer, which the next read clears.
    [[nodiscard]] const std::string& command() const { return command_; }
    [[nodiscard]] const char* why() const { return why_; }
    [[nodiscard]] bool failed() const { return std::ferror(in_) != 0; }

  private:
    bool get(int& c) {
        c = std::getc(in_);
        return c != EOF;
    }
    // The limit covers the whole command, with its name, length prefixes and parentheses. A
    // command of exactly kZt_ModelCommandMax bytes passes; one more byte is refused.
    bool put(int c) {
        if (command_.size() == kZt_ModelCommandMax) {
            why_ = "a command over 350 characters";
            return false;
        }
        command_.push_back(static_cast<char>(c));
        return true;
    }
    next refuse(const char* why) {
        why_ = why;
        return next::REFUSED;
    }

    std::FILE* in_;
    std::string command_;
    // Points to string literals only, so there is nothing to free.
    const char* why_ = "";
};

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// Gives each command to the function in file order. The result is 0 at the file's end, -1 for a
// null function, an unreadable file or a malformed command, or else the first nonzero result of
// the function, which stops the walk. The file is not checked ahead, so commands before a
// malformed one have already been handled when -1 comes back.
std::int64_t ZtWalkModelCommands(const char* path, ZtModelCommandFunction function, void* value) {
    g_ztErrno = kZt_NoError;
    if (traced(kZt_ModelTraceCalls)) trace("ZtWalkModelCommands");
    // A null path means the default model file, relative to the current directory.
    const char* file = path != nullptr ? path : ZtGetModelFileName();
    if (function == nullptr) {
        refuse("Zt WalkModelCommands", "function==NULL");
        return -1;
    }
    // Closed on every way out, a ZtExit of the function's included.
    const std::unique_ptr<std::FILE, file_closer> in(zt_env_files::open_regular(file));
    const auto cannot_read = [&] {
        g_ztErrno = kZt_ErrSystem;
        if (traced(kZt_ModelTraceErrors))
            trace(format("Zt WalkModelCommands:%s cannot be read: %s", file, std::strerror(errno)));
        return -1;
    };
    if (!in) return cannot_read();
    model_reader reader(in.get());
    // Counts commands, not lines: empty lines are skipped, so the number in a message can be
    // smaller than the line's.
    for (std::int64_t number = 1;; ++number) {
        const model_reader::next n = reader.read();
        // Tested before the result is used, because getc returns EOF for an error too, and an
        // unreadable file would otherwise pass for a complete one.
        if (reader.failed()) return cannot_read();
        if (n == model_reader::next::END) return 0;
        if (n == model_reader::next::REFUSED) {
            g_ztErrno = kZt_ErrBadUse;
            if (traced(kZt_ModelTraceErrors))
                trace(format("Zt WalkModelCommands:%s, command %ld: %s", file, static_cast<long>(number),
                             reader.why()));
            return -1;
        }
        const std::string& command = reader.command();
        // The text passed is valid during this call only; a function that needs it later has to
        // copy it.
        const std::int64_t result =
            function(command.c_str(), static_cast<std::int64_t>(command.size()), value);
        if (result != 0) return result;
    }
}

void ZtDataInit(void) { g_ztModelTraceLevel = 0; }

void ZtSetModelTrace(std::int16_t level) {
    // Tested against the old level: the call that turns call traces on is not traced, while the
    // one that turns them off is.
    if (traced(kZt_ModelTraceCalls)) trace("ZtSetModelTrace");
    g_ztModelTraceLevel = level;
}

// Loads the designated objects from a text file: a count, then a page id and an object id for
// each. "2\n1 5\n3 9\n" gives two entries, (1,5) and (3,9). A null path or a file that cannot be
// opened leaves the present objects in place; a file that was opened replaces them, with an empty
// set if its count is bad. The file is removed once read, whatever it held, so it serves for one
// call.
void Create_SDD_Obj_File(const char* path) {
    static const char who[] = "Zt Create_SDD_Obj_File";
    if (path == nullptr) return;
    std::FILE* file = zt_env_files::open_regular(path);
    if (file == nullptr) return;
    std::string text;
    const bool read = read_whole(file, text);
    std::fclose(file);
    (void)zt_tool_os::unlink_path(path);
    numbers words{text};
    long long count = 0;
    // Each object takes at least four characters ("1 2" and a separator):
    // a count beyond the file's size announces objects that are not there.
    if (!read || !words.next(LLONG_MIN, LLONG_MAX, count) || count < 0 ||
        static_cast<unsigned long long>(count) > text.size()) {
        // Traced whatever the trace level is, since the function returns nothing that could tell
        // the caller.
        trace(format("%s:bad count of objects in %s (0 to %ld expected): no designated object", who,
                     path, static_cast<long>(text.size())));
        set_objects(nullptr, 0);
        return;
    }
    if (count == 0) {
        set_objects(nullptr, 0);
        return;
    }
    // The count is at most the text's size by now, which also keeps this product from overflowing.
    auto* table = static_cast<ZtObjectInfo*>(ZtCalloc(static_cast<std::uint64_t>(count) * sizeof(ZtObjectInfo)));
    if (table == nullptr) {
        g_ztErrno = kZt_ErrMemory;
        trace(format("%s:ZtCalloc", who));
        set_objects(nullptr, 0);
        return;
    }
    // The entries the file announces but does not hold stay zeros.
    for (long long i = 0; i < count; ++i) {
        // Both numbers are read into locals first, so that a page without a valid object leaves
        // its entry at zero instead of half filled.
        long long page = 0;
        long long object = 0;
        // The page must fit 32 bits, the width it is stored in below. The first bad word ends the
        // reading, but the announced count stays: a count of 3 with two pairs gives three entries,
        // the last one (0,0).
        if (!words.next(INT32_MIN, INT32_MAX, page) || !words.next(LLONG_MIN, LLONG_MAX, object)) break;
        table[i].pageId = static_cast<std::int32_t>(page);
        table[i].objectId = static_cast<std::int64_t>(object);
    }
    set_objects(table, static_cast<std::int64_t>(count));
}

std::int64_t GetObjectsNbr(void) { return objects_count; }

// For an index outside 0 to count-1 the outputs are left untouched, so a caller should set them
// beforehand or check GetObjectsNbr. Either output may be null if it is not wanted.
void GetObjectInfo(std::int64_t i, std::int32_t* pageId, std::int64_t* objectId) {
    if (i < 0 || i >= objects_count) return;
    if (pageId != nullptr) *pageId = objects_table[i].pageId;
    if (objectId != nullptr) *objectId = objects_table[i].objectId;
}

// Returns a model that owns a copy of the name, or null with the reason in g_ztErrno. Nothing is
// sent to the editor here, even with streaming on.
ZtModel* ZtNewModel(const char* pFormalismInternalName) {
    static const char who[] = "Zt NewModel";
    g_ztErrno = kZt_NoError;
    if (traced(kZt_ModelTraceCalls)) trace(format("Zt NewModel: %s", shown(pFormalismInternalName)));
    if (pFormalismInternalName == nullptr) {
        refuse(who, "pFormalismInternalName==NULL");
        return nullptr;
    }
    if (pFormalismInternalName[0] == '\0') {
        refuse(who, "strlen(pFormalismInternalName)==0");
        return nullptr;
    }
    auto* model = static_cast<ZtModel*>(ZtCalloc(sizeof(ZtModel)));
    // A null name now stands for either allocation failing, so one branch handles both; ZtFree
    // accepts the null model of the first case.
    char* name = model != nullptr ? ZtModelAllocCopy(pFormalismInternalName) : nullptr;
    if (name == nullptr) {
        ZtFree(model);
        out_of_memory(who, "ZtCalloc ZtModel");
        return nullptr;
    }
    model->pFormalismName = name;
    return model;
}

// With streaming on, the name "place" and id 7 send "CN(5:place,7)", then one command or more for
// each attribute. Attributes must therefore be in the list before this call to go out with the
// node. A null list means no attributes.
ZtNode* ZtNewNode(const char* pNodeInternalName, std::uint64_t ztNodeID,
                  ZtAttributeList ztAttributeList) {
    static const char who[] = "Zt NewNode";
    g_ztErrno = kZt_NoError;
    if (traced(kZt_ModelTraceCalls)) trace(format("Zt NewNode: %s", shown(pNodeInternalName)));
    if (!accepted(who, pNodeInternalName, "pNodeInternalName", {{ztNodeID, "ztNodeID<=1"}})) return nullptr;
    return element<ZtNode, &ZtNode::ztNodeID>(
        who, "ZtCalloc ZtNode", "CN(" + text_argument(pNodeInternalName) + "," + id(ztNodeID) + ")", ztNodeID,
        ztAttributeList);
}

// The name "arc" with ids 9, 7 and 8 sends "CA(3:arc,9,7,8)": the arc, then its begin and end
// nodes. The two node ids go only into the command; the record is given the arc's own id and the
// list.
ZtEdge* ZtNewEdge(const char* pEdgeInternalName, std::uint64_t ztEdgeID, std::uint64_t ztBeginNodeID,
                  std::uint64_t ztEndNodeID, ZtAttributeList ztAttributeList) {
    static const char who[] = "Zt NewEdge";
    g_ztErrno = kZt_NoError;
    if (traced(kZt_ModelTraceCalls)) trace(format("Zt NewEdge: %s", shown(pEdgeInternalName)));
    if (!accepted(who, pEdgeInternalName, "pEdgeInternalName",
                  {{ztEdgeID, "ztEdgeID<=1"}, {ztBeginNodeID, "ztBeginNodeID<=1"}, {ztEndNodeID, "ztEndNodeID<=1"}}))
        return nullptr;
    return element<ZtEdge, &ZtEdge::ztEdgeID>(who, "ZtCalloc ZtEdge",
                                             "CA(" + text_argument(pEdgeInternalName) + "," + id(ztEdgeID) + "," +
                                                 id(ztBeginNodeID) + "," + id(ztEndNodeID) + ")",
                                             ztEdgeID, ztAttributeList);
}

// The position is not stored in the node. With streaming off, the call has no effect beyond the
// check and the trace; with it on, node 7 at 10,20 sends "pO(7,10,20)".
void ZtSetNodeCenter(ZtNode* pZtNode, std::int16_t x, std::int16_t y) {
    g_ztErrno = kZt_NoError;
    if (pZtNode == nullptr) {
        refuse("Zt SetNodeCenter", "pZtNode==NULL");
        return;
    }
    if (traced(kZt_ModelTraceCalls))
        trace(format("Zt SetNodeCenter for%ld at %d,%d", static_cast<long>(pZtNode->ztNodeID), x, y));
    if (streaming()) send(format("pO(%s,%d,%d)", id(pZtNode->ztNodeID).c_str(), x, y));
}

void ZtAppendNodeToModel(ZtModel* pZtModel, ZtNode* pZtNode) {
    check_append("Zt AppendNodeToModel", pZtModel, pZtNode, "pZtNode==NULL");
}

void ZtAppendEdgeToModel(ZtModel* pZtModel, ZtEdge* pZtEdge) {
    check_append("Zt AppendEdgeToModel", pZtModel, pZtEdge, "pZtEdge==NULL");
}

ZtAttributeList ZtNewAttributeList(void) {
    g_ztErrno = kZt_NoError;
    return CreerListe();
}

void ZtAppendAttribute(ZtAttributeList ztAttributeList, ZtAttribute* pZtAttribute) {
    g_ztErrno = kZt_NoError;
    if (ztAttributeList == nullptr) {
        refuse("Zt AppendAttribute", "ztAttributeList==NULL");
        return;
    }
    if (pZtAttribute == nullptr) {
        refuse("Zt AppendAttribute", "pZtAttribute==NULL");
        return;
    }
    // The list receives the pointer itself, so the attribute must outlive its use through the
    // list.
    AjoutFinListe(ztAttributeList, pZtAttribute);
}

// The attribute owns copies of both texts, so the caller's may go away afterwards. The model must
// be given but is not linked to the attribute. Empty texts are accepted, unlike the empty type
// names of nodes and arcs.
ZtAttribute* ZtNewStringAttribute(ZtModel* pZtModel, void* reserved, const char* pAttributeName,
                                  const char* pAttributeValue) {
    static const char who[] = "Zt NewStringAttribute";
    (void)reserved;
    g_ztErrno = kZt_NoError;
    if (traced(kZt_ModelTraceCalls))
        trace(format("Zt NewStringAttribute: %s, value ='%s'", shown(pAttributeName),
                     shown(pAttributeValue)));
    if (pZtModel == nullptr) {
        refuse(who, "pZtModel==NULL");
        return nullptr;
    }
    if (pAttributeName == nullptr) {
        refuse(who, "pAttributeName==NULL");
        return nullptr;
    }
    if (pAttributeValue == nullptr) {
        refuse(who, "pAttributeValue==NULL");
        return nullptr;
    }
    auto* attribute = static_cast<ZtAttribute*>(ZtCalloc(sizeof(ZtAttribute)));
    char* name = attribute != nullptr ? ZtModelAllocCopy(pAttributeName) : nullptr;
    char* value = name != nullptr ? ZtModelAllocCopy(pAttributeValue) : nullptr;
    // Each allocation is tried only if the one before succeeded, so this single test covers all
    // three, and the frees take null for those not made.
    if (value == nullptr) {
        ZtFree(name);
        ZtFree(attribute);
        out_of_memory(who, "ZtCalloc ZtAttribute");
        return nullptr;
    }
    attribute->pAttributeName = name;
    attribute->pAttributeValue = value;
    return attribute;
}

// Lengthens the value in place: "ab" with "cd" appended becomes "abcd". Returns the same
// attribute, or null on failure with its old value still there. Pointers to the old value are dead
// after a success.
ZtAttribute* ZtAppendStringAttribute(ZtAttribute* pZtAttribute, const char* pAttributeValue) {
    static const char who[] = "Zt AppendStringAttribute";
    g_ztErrno = kZt_NoError;
    if (pZtAttribute == nullptr) {
        refuse(who, "pZtAttribute==NULL");
        return nullptr;
    }
    if (pAttributeValue == nullptr) {
        refuse(who, "pAttributeValue==NULL");
        return nullptr;
    }
    if (pZtAttribute->pAttributeValue == nullptr) {
        refuse(who, "pZtAttribute->pAttributeValue==NULL");
        return nullptr;
    }
    char* joined =
        ZtModelAllocCopy((std::string(pZtAttribute->pAttributeValue) + pAttributeValue).c_str());
    // ZtModelAllocCopy has already set and traced the error. The old value is freed only after
    // this point, so a failed allocation loses nothing.
    if (joined == nullptr) return nullptr;
    ZtFree(pZtAttribute->pAttributeValue);
    pZtAttribute->pAttributeValue = joined;
    return pZtAttribute;
}

// The copy belongs to the caller, who frees it with ZtFree. A success leaves g_ztErrno as it was,
// so the builders that use this function reset it themselves.
char* ZtModelAllocCopy(const char* text) {
    if (text == nullptr) {
        refuse("Zt ModelAllocCopy", "text==NULL");
        return nullptr;
    }
    const std::size_t n = std::strlen(text);
    // The extra byte is the terminator: the block comes zeroed, so copying n bytes is enough.
    auto* copy = static_cast<char*>(ZtCalloc(n + 1));
    if (copy == nullptr) {
        out_of_memory("Zt ModelAllocCopy", "ZtCalloc");
        return nullptr;
    }
    std::memcpy(copy, text, n);
    return copy;
}

// Sends one attribute whatever the streaming bit says; element tests that bit before it gets here.
// Returns the same code it leaves in g_ztErrno, with kZt_NoError for success.
std::int64_t ZtTraceDolvAttribute(ZtAttribute* pZtAttribute, std::uint64_t objectId) {
    static const char who[] = "Zt TraceDolvAttribute";
    g_ztErrno = kZt_NoError;
    if (pZtAttribute == nullptr) {
        refuse(who, "pZtAttribute==NULL");
        return g_ztErrno;
    }
    if (pZtAttribute->pAttributeValue == nullptr || pZtAttribute->pAttributeName == nullptr) {
        refuse(who, pZtAttribute->pAttributeValue == nullptr ? "pZtAttribute->pAttributeValue==NULL"
                                                             : "pZtAttribute->pAttributeName==NULL");
        return g_ztErrno;
    }
    const char* name = pZtAttribute->pAttributeName;
    const char* value = pZtAttribute->pAttributeValue;
    const std::string object = id(objectId);
    // For attribute "domain" of object 7 this is "CT(6:domain,7,", and the value "null" completes
    // it to "CT(6:domain,7,4:null)".
    const std::string head = "CT(" + text_argument(name) + "," + object + ",";
    const std::size_t length = std::strlen(value);
    // The single command is for a value without line ends that is short enough; any other goes out
    // as a multiple text. The sum leaves out the value's length prefix and the closing
    // parenthesis: in the example above it is 14+4=18, while the command has 21 characters.
    if (std::strchr(value, '\n') == nullptr && length + head.size() <= kZt_OneTextLimit) {
        const std::string command = head + text_argument(value) + ")";
        send(command);
        if (g_ztErrno != kZt_NoError) {
            // The send refused it: say which attribute of which object the
            // editor will not receive.
            const std::int64_t e = g_ztErrno;
            trace(format("%s:CT of attribute '%s' of object %s not sent (%ld characters, at most %d)",
                         who, name, object.c_str(), static_cast<long>(command.size()), kZt_CommandLimit));
            // Puts the send's code back, so that nothing done while tracing can change what the
            // caller gets.
            g_ztErrno = e;
        }
        return g_ztErrno;
    }
    // CM takes the same name and object as CT, but the value is passed apart and without a length
    // prefix, for ZtClSendMultipleText to send.
    ZtClSendMultipleText(("CM(" + text_argument(name) + "," + object + ",").c_str(), value);
    return g_ztErrno;
}

// All three names must match exactly, case included: "OBU-Net", "arc", "valuation" gives "1". Null
// means that no row matches or that an argument was null, and g_ztErrno is not touched in either
// case. The text belongs to the table and must not be freed.
const char* ZtGetFormalismDefaultAttributeValue(const char* pFormalismName, const char* pObjectType,
                                                const char* pAttributeName) {
    if (pFormalismName == nullptr || pObjectType == nullptr || pAttributeName == nullptr) return nullptr;
    for (const ZtDefaultStruct* row = ZtDefaultStructTab; row->pFormalismName != nullptr; ++row)
        if (std::strcmp(row->pFormalismName, pFormalismName) == 0 &&
            std::strcmp(row->pObjectType, pObjectType) == 0 &&
            std::strcmp(row->pAttributeName, pAttributeName) == 0)
            return row->pDefaultValue;
    return nullptr;
}

}  // extern "C"
