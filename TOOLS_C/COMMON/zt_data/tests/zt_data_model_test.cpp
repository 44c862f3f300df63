// Model building: the streaming of nodes, arcs and attributes (only with
// the streaming bit), the checks of the builders in their order, the CT
// that does not fit, the default values, and the designated-objects file.
#include "ZtData.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TOOLS_C/COMMON/zt_env/tests/helpers/sent_commands.hpp"
#include "ZTMemory.h"
#include "system/tests/os_test_support.hpp"

namespace zt_data_model_test {

namespace {

using lines = std::vector<std::string>;
using sent_commands::capture;

// The records a test built, given back at its end: they are the tool's,
// and the library has no operation to release them.
class built {
  public:
    // Has to be written out: the deleted copy constructor below would otherwise leave the class
    // without a default one.
    built() = default;
    // A copy would hold the same pointers and free them a second time.
    built(const built&) = delete;
    built& operator=(const built&) = delete;
    // A node or an edge is released together with its attribute list, so an attribute in such a
    // list must not be given to this object as well, or it would be freed twice. Appending a node
    // to a model changes nothing here: the model's release frees its formalism name and itself,
    // and the node is freed from its own vector.
    ~built() {
        for (ZtNode* n : nodes_) {
            release(n->ztAttributeList);
            ZtFree(n);
        }
        for (ZtEdge* e : edges_) {
            release(e->ztAttributeList);
            ZtFree(e);
        }
        for (ZtAttribute* a : attributes_) release(a);
        for (ZtModel* m : models_) {
            ZtFree(m->pFormalismName);
            ZtFree(m);
        }
    }
    // Each overload gives its argument back, so that it can be put around the builder's call.
    ZtModel* operator()(ZtModel* m) { return keep(models_, m); }
    ZtNode* operator()(ZtNode* n) { return keep(nodes_, n); }
    ZtEdge* operator()(ZtEdge* e) { return keep(edges_, e); }
    ZtAttribute* operator()(ZtAttribute* a) { return keep(attributes_, a); }

  private:
    template <class T>
    static T* keep(std::vector<T*>& v, T* p) {
        // A null from a refused build is passed on for the test to check, but not kept, as the
        // destructor reads the fields of what it holds.
        if (p != nullptr) v.push_back(p);
        return p;
    }
    static void release(ZtAttribute* a) {
        ZtFree(a->pAttributeName);
        ZtFree(a->pAttributeValue);
        ZtFree(a);
    }
    static void release(ZtAttributeList list) {
        // An edge may be built without a list, as edge 21 below is.
        if (list == nullptr) return;
        // Takes the first element again and again until the list has none. Each one leaves the
        // list before its memory is freed, so the list does not hold a freed pointer, and the list
        // itself goes last.
        for (void* e; (e = ListePremier(list)) != nullptr;) {
            EnleveElement(list, e);
            release(static_cast<ZtAttribute*>(e));
        }
        DetruireListe(list);
    }
    std::vector<ZtModel*> models_;
    std::vector<ZtNode*> nodes_;
    std::vector<ZtEdge*> edges_;
    std::vector<ZtAttribute*> attributes_;
};

// The attributes keep the order of the pairs, which is the order in which the tests expect them to
// be streamed. The list belongs to the node or edge it is given to, and is released with it.
ZtAttributeList attributes(ZtModel* model, const std::vector<std::pair<std::string, std::string>>& pairs) {
    ZtAttributeList list = ZtNewAttributeList();
    for (const auto& [name, value] : pairs)
        ZtAppendAttribute(list, ZtNewStringAttribute(model, nullptr, name.c_str(), value.c_str()));
    return list;
}

// CN, CA, CT, CM and pO go out only with the streaming bit; the records
// are built in both cases.
TEST(ZtDataModel, StreamsElementsOnlyWithTheStreamingBit) {
    // Level 3 has other bits set but not the streaming one, so it shows that the bit itself counts
    // and not just a level above zero.
    for (const std::int16_t level : {0, 1 | 2, 4}) {
        SCOPED_TRACE(level);
        capture sent;
        // Made anew for each level, so the records of one pass are released before the next
        // begins.
        built keep;
        ZtDataInit();
        ZtSetModelTrace(level);
        ZtModel* model = keep(ZtNewModel("OBU-Net"));
        ASSERT_NE(model, nullptr);
        // The attributes are made before the node, yet their commands must come after its CN: it
        // is the building of the node that streams them, with the node's number 12.
        ZtNode* node = keep(ZtNewNode("place", 12, attributes(model, {{"name", "p1"}, {"guard", "a\nb"}})));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->ztNodeID, 12u);
        EXPECT_EQ(g_ztErrno, kZt_NoError);
        ZtSetNodeCenter(node, 3, -4);
        ZtEdge* edge = keep(ZtNewEdge("arc", 20, 12, 13, attributes(model, {{"valuation", "2"}})));
        ASSERT_NE(edge, nullptr);
        // Without a list, the edge gives its CA and nothing more.
        keep(ZtNewEdge("arc", 21, 13, 12, nullptr));
        // Appending to the model streams nothing: the expected lines end with the CA of edge 21.
        ZtAppendNodeToModel(model, node);
        ZtAppendEdgeToModel(model, edge);
        EXPECT_EQ(g_ztErrno, kZt_NoError);
        const lines expected =
            level == 4 ? lines{"CN(5:place,12)", "CT(4:name,12,2:p1)", "CM(5:guard,12,1,-3,1:a)",
                               "CM(5:guard,12,2,3,1:b)", "pO(12,3,-4)", "CA(3:arc,20,12,13)",
                               "CT(9:valuation,20,1:2)", "CA(3:arc,21,13,12)"}
                       : lines{};
        EXPECT_EQ(sent.take(), expected);
    }
}

struct refusal {
    const char* condition;
    // Tells whether the builder gave null. For functions without a result it is simply true, and
    // the error code and the trace do the checking.
    bool (*call)();
};

// Each check in its order: null, the failed condition traced (with error
// traces on), error -1, nothing streamed.
TEST(ZtDataModel, RefusesInTheOrderOfTheChecks) {
    // Many calls break later checks too, which is what fixes the order: ZtNewEdge("arc", 2, 1, 0,
    // nullptr) passes the edge's number with 2, then fails on the begin node 1 before the end node
    // 0 is looked at. The lowest number accepted is 2.
    const std::vector<refusal> cases{
        {"Zt NewNode:pNodeInternalName==NULL", [] { return ZtNewNode(nullptr, 0, nullptr) == nullptr; }},
        {"Zt NewNode:strlen(pNodeInternalName)==0", [] { return ZtNewNode("", 0, nullptr) == nullptr; }},
        {"Zt NewNode:ztNodeID<=1", [] { return ZtNewNode("place", 1, nullptr) == nullptr; }},
        {"Zt NewEdge:pEdgeInternalName==NULL", [] { return ZtNewEdge(nullptr, 0, 0, 0, nullptr) == nullptr; }},
        {"Zt NewEdge:strlen(pEdgeInternalName)==0", [] { return ZtNewEdge("", 0, 0, 0, nullptr) == nullptr; }},
        {"Zt NewEdge:ztEdgeID<=1", [] { return ZtNewEdge("arc", 0, 0, 0, nullptr) == nullptr; }},
        {"Zt NewEdge:ztBeginNodeID<=1", [] { return ZtNewEdge("arc", 2, 1, 0, nullptr) == nullptr; }},
        {"Zt NewEdge:ztEndNodeID<=1", [] { return ZtNewEdge("arc", 2, 2, 1, nullptr) == nullptr; }},
        {"Zt NewModel:pFormalismInternalName==NULL", [] { return ZtNewModel(nullptr) == nullptr; }},
        {"Zt NewModel:strlen(pFormalismInternalName)==0", [] { return ZtNewModel("") == nullptr; }},
        {"Zt NewStringAttribute:pZtModel==NULL",
         [] { return ZtNewStringAttribute(nullptr, nullptr, "a", "b") == nullptr; }},
        {"Zt AppendStringAttribute:pZtAttribute==NULL",
         [] { return ZtAppendStringAttribute(nullptr, "x") == nullptr; }},
        {"Zt AppendStringAttribute:pAttributeValue==NULL", [] {
             // The attribute's own value is null as well, so the trace must name the null argument
             // first. The next case passes "x" and so reaches the check of the stored value.
             ZtAttribute a{nullptr, nullptr};
             return ZtAppendStringAttribute(&a, nullptr) == nullptr;
         }},
        {"Zt AppendStringAttribute:pZtAttribute->pAttributeValue==NULL", [] {
             ZtAttribute a{nullptr, nullptr};
             return ZtAppendStringAttribute(&a, "x") == nullptr;
         }},
        {"Zt SetNodeCenter:pZtNode==NULL", [] {
             ZtSetNodeCenter(nullptr, 1, 1);
             return true;
         }},
        {"Zt AppendNodeToModel:pZtModel==NULL", [] {
             ZtAppendNodeToModel(nullptr, nullptr);
             return true;
         }},
        {"Zt AppendEdgeToModel:pZtEdge==NULL", [] {
             // A model that is not null is needed to get past the first check. An empty record on
             // the stack will do, as the refusal comes before it is used.
             ZtModel m{nullptr};
             ZtAppendEdgeToModel(&m, nullptr);
             return true;
         }},
        {"Zt AppendAttribute:ztAttributeList==NULL", [] {
             ZtAppendAttribute(nullptr, nullptr);
             return true;
         }},
    };
    for (const refusal& r : cases) {
        SCOPED_TRACE(r.condition);
        capture sent;
        // Streaming is on too; without it, the empty list of sent commands would prove nothing.
        ZtSetModelTrace(kZt_ModelTraceErrors | kZt_ModelTraceStream);
        os_test_support::capture err;
        const bool null_result = r.call();
        err.stop();
        EXPECT_TRUE(null_result);
        EXPECT_EQ(g_ztErrno, kZt_ErrBadUse);
        // The whole output is compared, so a second trace from a later check would fail the test.
        EXPECT_EQ(err.err(), std::string("#(default tool name):") + r.condition + "\n");
        EXPECT_TRUE(sent.take().empty());
    }
    // Without error traces the refusals are silent.
    ZtSetModelTrace(0);
    os_test_support::capture err;
    EXPECT_EQ(ZtNewNode("place", 1, nullptr), nullptr);
    err.stop();
    EXPECT_EQ(err.err(), "");
}

// A CT over the command limit is not sent: a trace names the attribute and
// the object whatever the trace level, and the node comes back with the
// send's error code; the attributes after it are still streamed.
TEST(ZtDataModel, SaysWhichAttributeDidNotFit) {
    capture sent(true);
    built keep;
    // Error traces are left off, and the two TR lines are still expected.
    ZtSetModelTrace(kZt_ModelTraceStream);
    ZtModel* model = keep(ZtNewModel("OBU-Net"));
    // Makes a CT of 261 characters: 20 for "CT(7:comment,12,240:", 240 for the value, 1 for the
    // ")". That is 6 over the limit of 255.
    const std::string long_value(240, 'v');
    ZtNode* node = keep(ZtNewNode("place", 12, attributes(model, {{"comment", long_value}, {"name", "p"}})));
    ASSERT_NE(node, nullptr);
    // A node that is not null does not mean that all was sent; the error code has to be read as
    // well.
    EXPECT_EQ(g_ztErrno, kZt_ErrBadUse);
    const lines got = sent.take();
    // An ASSERT, because the lines below index the four entries.
    ASSERT_EQ(got.size(), 4u) << ::testing::PrintToString(got);
    EXPECT_EQ(got[0], "CN(5:place,12)");
    EXPECT_EQ(got[1].find("TR("), 0u);
    // The channel reports the size first; the trace after it adds which attribute and which object
    // were concerned.
    EXPECT_NE(got[1].find("Zt ClSendChannelDolv:DOLV command too large (261 bytes)"), std::string::npos) << got[1];
    EXPECT_EQ(got[2].find("TR("), 0u);
    EXPECT_NE(got[2].find("Zt TraceDolvAttribute:CT of attribute 'comment' of object 12 not sent (261 "
                          "characters, at most 255)"),
              std::string::npos)
        << got[2];
    EXPECT_EQ(got[3], "CT(4:name,12,1:p)");
    // In no list, so it is kept by itself to be released.
    ZtAttribute* a = keep(ZtNewStringAttribute(model, nullptr, "comment", long_value.c_str()));
    // Object 3 has one digit less than object 12, which makes 260 characters, still too many.
    EXPECT_EQ(ZtTraceDolvAttribute(a, 3), kZt_ErrBadUse);
    // A record without name and value must come back as bad use instead of being read.
    ZtAttribute broken{nullptr, nullptr};
    EXPECT_EQ(ZtTraceDolvAttribute(&broken, 3), kZt_ErrBadUse);
}

TEST(ZtDataModel, JoinsAttributeValuesAndKeepsDefaults) {
    built keep;
    ZtModel* model = keep(ZtNewModel("OBU-Net"));
    ZtAttribute* a = keep(ZtNewStringAttribute(model, nullptr, "name", "p"));
    // The same record comes back with its value changed, so it is not kept a second time.
    EXPECT_EQ(ZtAppendStringAttribute(a, "12"), a);
    EXPECT_STREQ(a->pAttributeValue, "p12");
    EXPECT_STREQ(a->pAttributeName, "name");
    EXPECT_STREQ(ZtGetFormalismDefaultAttributeValue("OBU-Net", "transition", "priority"), "0");
    EXPECT_STREQ(ZtGetFormalismDefaultAttributeValue("OBU-Net", "net", "version"), "0.0");
    // Names are compared with their case: "transition" above has a default, "Transition" has none.
    EXPECT_EQ(ZtGetFormalismDefaultAttributeValue("OBU-Net", "Transition", "priority"), nullptr);
    EXPECT_EQ(ZtGetFormalismDefaultAttributeValue("OBU-Net", "arc", nullptr), nullptr);
    EXPECT_STREQ(ZtOBUNetGetMatrixFileName(), "ZT_MNGR/.rdp_matrix");
    EXPECT_STREQ(ZtGetModelFileName(), "ZT_MNGR/.model");
}

struct objects_case {
    const char* what;
    std::string text;
    // The count announced in the file, not the number of entries that could be read; 0 when the
    // count is refused.
    std::int64_t count;
    std::vector<ZtObjectInfo> entries;
    // Tells a refused count from a true "0": both give no objects, but the refused one leaves a
    // trace.
    bool traced;
};

// The designated-objects file: read and deleted; a count that cannot be
// true gives no table; entries announced but missing are zeros.
TEST(ZtDataObjects, ReadsTheDesignatedObjectsFile) {
    // Each entry is a page and then an object, split by any blanks: " 2 1\n5\t3 -7" gives (1,5)
    // and (3,-7). With "1 x" the page alone is not kept, so that entry is zeros, and the good "1
    // 6" after it is not read either. A count of 100 cannot be true in a file of 7 characters.
    const std::vector<objects_case> cases{
        {"two objects", "2\n1 5\n1 12\n", 2, {{1, 5}, {1, 12}}, false},
        {"blanks and line ends alike", " 2 1\n5\t3 -7", 2, {{1, 5}, {3, -7}}, false},
        {"fewer entries than announced", "3\n1 5\n", 3, {{1, 5}, {0, 0}, {0, 0}}, false},
        {"a word that is no number ends the reading", "2\n1 x\n1 6\n", 2, {{0, 0}, {0, 0}}, false},
        {"no object", "0\n", 0, {}, false},
        {"a negative count", "-1\n1 5\n", 0, {}, true},
        {"a count larger than the file", "100 1 2", 0, {}, true},
        {"no count", "", 0, {}, true},
    };
    os_test_support::scratch_dir dir;
    const std::string path = dir.file("supp_info");
    for (const objects_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again for each case, since the reading deletes it.
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(c.text.c_str(), f);
        std::fclose(f);
        g_ztStandalone = 1;
        os_test_support::capture err;
        Create_SDD_Obj_File(path.c_str());
        err.stop();
        // The file must be gone after a refused count too.
        EXPECT_NE(::access(path.c_str(), F_OK), 0);
        EXPECT_EQ(err.err().find("Zt Create_SDD_Obj_File:bad count") != std::string::npos, c.traced) << err.err();
        // An ASSERT, as the entries are then asked for by index up to this count.
        ASSERT_EQ(GetObjectsNbr(), c.count);
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            // No case holds -9, so a value left at -9 shows that the call wrote nothing.
            std::int32_t page = -9;
            std::int64_t object = -9;
            GetObjectInfo(static_cast<std::int64_t>(i), &page, &object);
            EXPECT_EQ(page, c.entries[i].pageId) << i;
            EXPECT_EQ(object, c.entries[i].objectId) << i;
        }
        std::int32_t page = -9;
        std::int64_t object = -9;
        // The first index past the end and a negative one: both must leave the two values as they
        // were. With no objects, index 0 is already past the end.
        GetObjectInfo(c.count, &page, &object);
        GetObjectInfo(-1, &page, &object);
        EXPECT_EQ(page, -9);
        EXPECT_EQ(object, -9);
    }
    // A file that cannot be opened, or a named pipe (never waited on),
    // changes nothing and is left where it is.
    FILE* f = std::fopen(path.c_str(), "w");
    // One object, page 1 and number 4, as a known table that the failed readings below must leave
    // in place.
    std::fputs("1 1 4", f);
    std::fclose(f);
    Create_SDD_Obj_File(path.c_str());
    ASSERT_EQ(GetObjectsNbr(), 1);
    Create_SDD_Obj_File(dir.file("missing").c_str());
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    Create_SDD_Obj_File(dir.file("pipe").c_str());
    // The pipe is still there, while a file that was read is deleted.
    EXPECT_EQ(::access(dir.file("pipe").c_str(), F_OK), 0);
    EXPECT_EQ(GetObjectsNbr(), 1);
    // The global count and table are visible to callers directly, and must agree with what the
    // functions give.
    EXPECT_EQ(NbrObjets, 1);
    EXPECT_EQ(TabObjets[0].objectId, 4);
}

}  // namespace

}  // namespace zt_data_model_test
