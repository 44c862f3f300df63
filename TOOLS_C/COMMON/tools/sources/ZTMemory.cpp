// Zeroed blocks and movable-memory handles.
//
// The live handles are also kept in a set of the process, so that
// DisposeHandle tells a live handle from a disposed or foreign one without
// reading memory that may have been freed: a second DisposeHandle aborts
// every time, not only while the freed record still shows magic 0.
#include "TOOLS_C/COMMON/tools/sources/ZTMemory.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

#include "TOOLS_C/COMMON/tools/sources/abandon.hpp"

namespace ZTMemory {
namespace {

// Never destroyed, so that a handle disposed while the process ends (a
// destructor, an atexit function) still finds it.
std::unordered_set<const ZtHandle*>& live_handles() {
    static auto* live = new std::unordered_set<const ZtHandle*>();
    return *live;
}

}  // namespace
}  // namespace ZTMemory

extern "C" {

void* ZtCalloc(uint64_t size) noexcept {
    if (size > SIZE_MAX) return nullptr;
    return std::calloc(size == 0 ? 1 : static_cast<std::size_t>(size), 1);
}

void ZtFree(void* block) noexcept {
    std::free(block);
}

void TextTCpy(void* destination, uint64_t count, const void* source) noexcept {
    if (count != 0) std::memmove(destination, source, static_cast<std::size_t>(count));
}

void ZtTextTCpy(void* destination, uint64_t count, const void* source) noexcept {
    TextTCpy(destination, count, source);
}

ZtHandle* NewHandle(uint64_t size) noexcept {
    auto* handle = static_cast<ZtHandle*>(ZtCalloc(sizeof(ZtHandle)));
    if (handle == nullptr) return nullptr;
    handle->data = ZtCalloc(size);
    if (handle->data == nullptr) {
        ZtFree(handle);
        return nullptr;
    }
    try {
        ZTMemory::live_handles().insert(handle);
    } catch (const std::bad_alloc&) {
        ZtFree(handle->data);
        ZtFree(handle);
        return nullptr;
    }
    handle->magic = kZt_HandleMagic;
    handle->size = size;
    return handle;
}

void DisposeHandle(ZtHandle* handle) noexcept {
    if (handle == nullptr) tools_abandon::abandon("DisposeHandle", "handle==NULL");
    auto& live = ZTMemory::live_handles();
    const auto it = live.find(handle);
    if (it == live.end()) tools_abandon::abandon("DisposeHandle", "handle not live (disposed or foreign)");
    if (handle->magic != kZt_HandleMagic) tools_abandon::abandon("DisposeHandle", "bad magic");
    live.erase(it);
    handle->magic = 0;
    ZtFree(handle->data);
    ZtFree(handle);
}

}  // extern "C"
