/* Zeroed blocks and movable-memory handles of the tool library.
 *
 * Blocks come from ZtCalloc and go back through ZtFree.  A handle is a
 * record whose first word is the reference to its data, so that code
 * written for classic handles may read the data as *(void**)handle; a
 * live handle carries the magic kZt_HandleMagic, a disposed one 0.
 *
 * Misuse of a handle (null, foreign, or disposed already) aborts the
 * process after a line on standard error: the library treats it as a
 * programming error.  Exhausted memory gives null here, never an abort.
 *
 * A C header: every name has C linkage and no exception leaves it. */
#ifndef ZT_TOOLS_ZTMEMORY_H
#define ZT_TOOLS_ZTMEMORY_H

#include <stdint.h>

#ifdef __cplusplus
#define ZT_MEMORY_NOEXCEPT noexcept
extern "C" {
#else
#define ZT_MEMORY_NOEXCEPT
#endif

/* The magic of a live handle. */
#define kZt_HandleMagic UINT32_C(0xBC98B8)

typedef struct ZtHandle {
    void* data;     /* the zeroed block of `size` bytes */
    uint32_t magic; /* kZt_HandleMagic while alive, 0 once disposed */
    uint64_t size;
} ZtHandle;

/* A zeroed block of `size` bytes (a distinct block for 0), or null when
 * memory runs out. */
void* ZtCalloc(uint64_t size) ZT_MEMORY_NOEXCEPT;
/* Frees a block of ZtCalloc; null is ignored. */
void ZtFree(void* block) ZT_MEMORY_NOEXCEPT;

/* Copy `count` bytes from `source` to `destination`; the areas may
 * overlap.  The two names are one operation. */
void TextTCpy(void* destination, uint64_t count, const void* source) ZT_MEMORY_NOEXCEPT;
void ZtTextTCpy(void* destination, uint64_t count, const void* source) ZT_MEMORY_NOEXCEPT;

/* A handle on a zeroed block of `size` bytes, or null when either
 * allocation fails. */
ZtHandle* NewHandle(uint64_t size) ZT_MEMORY_NOEXCEPT;
/* Frees the data and the handle.  Aborts on a null handle and on one that
 * is not live: never made by NewHandle, or disposed already. */
void DisposeHandle(ZtHandle* handle) ZT_MEMORY_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
