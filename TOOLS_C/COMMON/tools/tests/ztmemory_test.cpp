/*
 * Checks the memory layer's zeroed blocks, overlapping text copies and handles through its public
 * functions. A handle is followed from NewHandle, through its magic, size and data fields, to
 * DisposeHandle, which must abort when the handle is null, no longer live or altered. The requests
 * for UINT64_MAX bytes, which must give null, are built only without ZT_SANITIZE.
 */
#include "TOOLS_C/COMMON/tools/sources/ZTMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace ztmemory_test {

namespace {

TEST(ztmemory_test, blocks_are_zeroed_and_distinct_even_of_size_0) {
    auto* block = static_cast<unsigned char*>(ZtCalloc(64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0) << i;
    // Two empty blocks must differ from null and from each other, so a size of 0 still yields a
    // pointer of its own to free.
    void* empty1 = ZtCalloc(0);
    void* empty2 = ZtCalloc(0);
    EXPECT_NE(empty1, nullptr);
    EXPECT_NE(empty1, empty2);
#ifndef ZT_SANITIZE  // AddressSanitizer ends the process on a request this large
    EXPECT_EQ(ZtCalloc(UINT64_MAX), nullptr);
#endif
    ZtFree(block);
    ZtFree(empty1);
    ZtFree(empty2);
    ZtFree(nullptr);
}

TEST(ztmemory_test, text_copies_move_overlapping_areas_both_ways) {
    struct copy_case {
        const char* name;
        void (*copy)(void*, uint64_t, const void*);
        int from, to, count;
        const char* expected;
    };
    // The first two rows overlap in opposite directions, so a copy with one fixed byte order fails
    // one of them: copying upward one byte at a time would turn the first into "ababababij".
    const copy_case cases[] = {
        {"forward over itself", TextTCpy, 0, 2, 6, "ababcdefij\0\0"},
        {"backward over itself", ZtTextTCpy, 2, 0, 6, "cdefghghij\0\0"},
        {"apart", ZtTextTCpy, 0, 8, 2, "abcdefghab\0\0"},
        {"nothing", TextTCpy, 0, 4, 0, "abcdefghij\0\0"},
    };
    for (const copy_case& c : cases) {
        SCOPED_TRACE(c.name);
        char text[12] = "abcdefghij";
        c.copy(text + c.to, static_cast<uint64_t>(c.count), text + c.from);
        EXPECT_EQ(std::string(text, 10), std::string(c.expected, 10));
    }
}

TEST(ztmemory_test, a_handle_holds_a_zeroed_block_behind_its_first_word) {
    ZtHandle* handle = NewHandle(100);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->magic, kZt_HandleMagic);
    EXPECT_EQ(handle->size, 100U);
    // The data pointer must be the first word, so that a handle can also be read as a pointer to a
    // pointer.
    void* first_word;
    std::memcpy(&first_word, handle, sizeof first_word);
    EXPECT_EQ(first_word, handle->data);
    const auto* data = static_cast<const unsigned char*>(handle->data);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(data[i], 0) << i;
    DisposeHandle(handle);

    ZtHandle* empty = NewHandle(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(empty->data, nullptr);
    DisposeHandle(empty);
#ifndef ZT_SANITIZE
    EXPECT_EQ(NewHandle(UINT64_MAX), nullptr);
#endif
}

TEST(ztmemory_death_test, disposing_a_handle_that_is_not_live_aborts) {
    const auto twice = [] {
        ZtHandle* handle = NewHandle(8);
        DisposeHandle(handle);
        DisposeHandle(handle);
    };
    // The magic is right here, so only a check of liveness can reject it.
    const auto forged = [] {
        ZtHandle copy{nullptr, kZt_HandleMagic, 0};
        DisposeHandle(&copy);
    };
    const auto overwritten = [] {
        ZtHandle* handle = NewHandle(8);
        handle->magic = 0;
        DisposeHandle(handle);
    };
    EXPECT_DEATH(DisposeHandle(nullptr), "Zt DisposeHandle:handle==NULL");
    EXPECT_DEATH(twice(), "Zt DisposeHandle:handle not live");
    EXPECT_DEATH(forged(), "Zt DisposeHandle:handle not live");
    EXPECT_DEATH(overwritten(), "Zt DisposeHandle:bad magic");
}

}  // namespace

}  // namespace ztmemory_test
