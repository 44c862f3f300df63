/* The model of a tool: the names of the model files that the environment
 * keeps in the model workspace, the objects the user designated when the
 * question was asked, and a builder of model elements (nodes, arcs and
 * their text attributes) that, when streaming is on, sends each element to
 * the editor as it is built (CN, CA, CT, CM and pO commands).  The builder
 * keeps no model in memory; its records belong to the tool (nothing here
 * frees them).
 *
 * Every builder sets the error code to 0 first; a null or empty argument
 * gives null with error -1, an exhausted memory null with error -2. */
#ifndef ZT_DATA_H
#define ZT_DATA_H

#include <stdint.h>

#include "CListes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- model files, relative to the model workspace ---------------------- */

const char* ZtGetModelFileName(void);          /* "ZT_MNGR/.model" */
const char* ZtOBUNetGetModelFileName(void);    /* "ZT_MNGR/.dec_model" */
const char* ZtOBUNetGetAesteticFileName(void); /* "ZT_MNGR/.aestetic" */
const char* ZtOBUNetGetMatrixFileName(void);   /* "ZT_MNGR/.rdp_matrix" */
const char* ZtOBUNetGetPNMatrixFileName(void); /* "ZT_MNGR/.ord_pn_desc" */

/* ---- reading a model file --------------------------------------------- */

/* The longest command of a model file: what the environment writes at most
 * (its commands' wire texts hold 350 characters). */
#define kZt_ModelCommandMax 350

/* Called with each command of a model file, in the file's order: its text
 * without its line end, followed by a NUL, and its length (a text of the
 * command may hold a line end or a NUL: the length counts them); `value` is
 * the walk's.  A result other than 0 stops the walk. */
typedef int64_t (*ZtModelCommandFunction)(const char* command, int64_t length, void* value);

/* Walks the model file at `path` (relative to the model workspace, the
 * directory the tool runs in; null: ZtGetModelFileName(), the flat model
 * the session stored).  The environment writes one DOLV command a line,
 * "DB()" first and "FB()" last; a text's length prefix ("4:name") counts
 * its bytes, so a text holding a line end, a ')' or a ',' is read whole and
 * its command given once; empty lines between commands are skipped.  The
 * function may end the run with ZtExit (the file is closed on the way).
 * Sets the error code to 0 first.  The result:
 * the function's first result other than 0; 0 once every command was given;
 * -1 with error -1 (kZt_ErrBadUse) for a null function or a file that is
 * not a model (a command without "(" on its line, a line end outside its
 * texts, a text longer than its length says or running past the file's
 * end, a command the file's end cuts, a command over kZt_ModelCommandMax
 * characters, anything but a line end after a command's ")"), the commands
 * before it given; -1 with
 * error -4 (kZt_ErrSystem) when the file cannot be opened, is not a regular
 * file (a named pipe at the name is never waited on) or cannot be read.
 * ZtErrno() tells such a -1 from the function's own.  With error traces on
 * (ZtSetModelTrace), a refusal is traced with the file's path and the
 * command's number. */
int64_t ZtWalkModelCommands(const char* path, ZtModelCommandFunction function, void* value);

/* ---- trace level -------------------------------------------------------- */

/* Bit 1: error traces; bit 2: call traces; bit 4: streaming of the
 * creation commands.  0 after ZtDataInit. */
#define kZt_ModelTraceErrors 1
#define kZt_ModelTraceCalls 2
#define kZt_ModelTraceStream 4
extern int16_t g_ztModelTraceLevel;

void ZtDataInit(void);
void ZtSetModelTrace(int16_t level);

/* ---- designated objects ------------------------------------------------- */

/* One designated object: its page and its id. */
typedef struct ZtObjectInfo {
    int32_t pageId;
    int64_t objectId;
} ZtObjectInfo;

/* The table read from the designated-objects file ("-obj_file"), in the
 * order of the file; NbrObjets entries, null when there are none. */
extern int64_t NbrObjets;
extern ZtObjectInfo* TabObjets;

/* Reads the designated-objects file (the count, then a page id and an
 * object id per object, decimal, separated by blanks or line ends) and
 * deletes it; a file that cannot be opened, or is not a regular file, is
 * left alone.  A count that is negative, unreadable or larger than the
 * file's size gives no table (count 0, a trace); the entries announced but
 * missing from the file are zeros.  A later call replaces the table. */
void Create_SDD_Obj_File(const char* path);
int64_t GetObjectsNbr(void);
/* The i-th object, from 0; outside 0 to count - 1 the outputs stay as they
 * are. */
void GetObjectInfo(int64_t i, int32_t* pageId, int64_t* objectId);

/* ---- model elements ----------------------------------------------------- */

typedef struct ZtModel {
    char* pFormalismName;
} ZtModel;

/* The attribute list: a list of the lists library whose elements are
 * ZtAttribute records, in the order they were appended. */
typedef TeteListe* ZtAttributeList;

typedef struct ZtNode {
    uint64_t ztNodeID;
    ZtAttributeList ztAttributeList;
} ZtNode;

typedef struct ZtEdge {
    uint64_t ztEdgeID;
    ZtAttributeList ztAttributeList;
} ZtEdge;

typedef struct ZtAttribute {
    char* pAttributeName;
    char* pAttributeValue;
} ZtAttribute;

/* Ids of nodes and arcs are at least 2. */
ZtModel* ZtNewModel(const char* pFormalismInternalName);
/* Streams CN(type, id) and the attributes' CT or CM commands. */
ZtNode* ZtNewNode(const char* pNodeInternalName, uint64_t ztNodeID, ZtAttributeList ztAttributeList);
/* Streams CA(type, id, begin, end) and the attributes. */
ZtEdge* ZtNewEdge(const char* pEdgeInternalName, uint64_t ztEdgeID, uint64_t ztBeginNodeID,
                  uint64_t ztEndNodeID, ZtAttributeList ztAttributeList);
/* Streams pO(id, x, y). */
void ZtSetNodeCenter(ZtNode* pZtNode, int16_t x, int16_t y);
/* Check that both are given; they store nothing. */
void ZtAppendNodeToModel(ZtModel* pZtModel, ZtNode* pZtNode);
void ZtAppendEdgeToModel(ZtModel* pZtModel, ZtEdge* pZtEdge);

ZtAttributeList ZtNewAttributeList(void);
void ZtAppendAttribute(ZtAttributeList ztAttributeList, ZtAttribute* pZtAttribute);
/* An attribute with copies of the name and the value; `reserved` is not
 * used. */
ZtAttribute* ZtNewStringAttribute(ZtModel* pZtModel, void* reserved, const char* pAttributeName,
                                  const char* pAttributeValue);
/* The value becomes the old value followed by the text; the attribute, or
 * null (the attribute unchanged). */
ZtAttribute* ZtAppendStringAttribute(ZtAttribute* pZtAttribute, const char* pAttributeValue);
/* A copy of the text (ZtFree), or null. */
char* ZtModelAllocCopy(const char* text);

/* Streams one attribute of the object: CT(name, id, value) as one command
 * when the value holds no newline and fits, else the value as numbered CM
 * pieces, one per line.  A CT over the command limit is not sent: it is
 * traced with the attribute's name and the object's id whatever the trace
 * level.  0, or the error code of the refusal (-1). */
int64_t ZtTraceDolvAttribute(ZtAttribute* pZtAttribute, uint64_t objectId);

/* ---- default attribute values ------------------------------------------- */

typedef struct ZtDefaultStruct {
    const char* pFormalismName;
    const char* pObjectType;
    const char* pAttributeName;
    const char* pDefaultValue;
} ZtDefaultStruct;

/* The default attribute values of the formalism "OBU-Net", ended by a row
 * of nulls. */
extern const ZtDefaultStruct ZtDefaultStructTab[];

/* The default of the first row whose three texts equal the arguments
 * exactly, or null. */
const char* ZtGetFormalismDefaultAttributeValue(const char* pFormalismName, const char* pObjectType,
                                                const char* pAttributeName);

#ifdef __cplusplus
}
#endif

#endif
