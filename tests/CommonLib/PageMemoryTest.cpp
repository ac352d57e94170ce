/*
 * Tests the page allocator: allocateBlock serves large requests as separate mappings and smaller
 * ones from the heap, and freeBlock returns them. mappedBlockBytes, read before and after each
 * call, shows how much was mapped. Mapping only happens on Linux without AddressSanitizer, and
 * tests that depend on it skip otherwise. Freed mappings are kept and handed back for a request of
 * the same length.
 */
#include "CommonLib/PageMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
// Large blocks are mapped on their own on Linux, and come from the heap
// under AddressSanitizer, which must see every block's bounds.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
constexpr bool BLOCKS_ARE_MAPPED = true;
#else
constexpr bool BLOCKS_ARE_MAPPED = false;
#endif

// SMALL is a 4096-byte page, used to write the rounding of mapping lengths.
const size_t LARGE = LARGE_PAGE_BYTES;
const size_t SMALL = 4096;
}   // namespace

TEST(PageMemory, LargeBlocksAreMappedWholeAlignedAndZero)
{
  const struct
  {
    const char* name;
    size_t      bytes;
    size_t      mapped;   // length of the mapping, 0 for a heap block
  } cases[] = {
    { "small", 64 * 1024, 0 },
    { "an eighth short of a large page", LARGE - LARGE / 8, 0 },
    { "a chroma coefficient plane of 1080p, a little short of a large page", 960 * 540 * 4, LARGE },
    { "a large page", LARGE, LARGE },
    { "a little less than ten large pages", 10 * LARGE - 3 * SMALL, 10 * LARGE },
    { "a little more than three large pages", 3 * LARGE + 100, 3 * LARGE + SMALL },
  };
  for (const auto& c: cases)
  {
    const size_t before = mappedBlockBytes();
    uint8_t*     block  = static_cast<uint8_t*>(allocateBlock(c.bytes, 32, true));
    ASSERT_NE(block, nullptr) << c.name;
    EXPECT_EQ(mappedBlockBytes() - before, BLOCKS_ARE_MAPPED ? c.mapped : 0) << c.name;
    // Mapped blocks must start on a large-page boundary; heap blocks only on the 32 bytes asked.
    const uintptr_t alignment = BLOCKS_ARE_MAPPED && c.mapped > 0 ? LARGE : 32;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << c.name;
    EXPECT_TRUE(std::all_of(block, block + c.bytes, [](uint8_t b) { return b == 0; })) << c.name;
    // Writing every byte makes an undersized block a memory error and leaves non-zero content
    // behind.
    std::memset(block, 0xa5, c.bytes);
    freeBlock(block);
    EXPECT_EQ(mappedBlockBytes(), before) << c.name;
  }
  // Freeing null is accepted.
  freeBlock(nullptr);
}

TEST(PageMemory, UnservableBlocksAreRefused)
{
  const size_t before = mappedBlockBytes();
  // Sizes that cannot be served return null rather than raising, and map nothing.
  EXPECT_EQ(allocateBlock(SIZE_MAX - SMALL, 32, false), nullptr);
  EXPECT_EQ(allocateBlock(SIZE_MAX / 2 + 1, 32, true), nullptr);
  EXPECT_EQ(mappedBlockBytes(), before);
}

TEST(PageMemory, AReleasedBlockServesTheNextOfItsLength)
{
  if (!BLOCKS_ARE_MAPPED)
  {
    GTEST_SKIP() << "blocks come from the heap";
  }
  // A length just under five large pages, so it is mapped; the freed mapping is reused for the
  // next request of this length.
  const size_t bytes = 5 * LARGE - 100;
  uint8_t*     first = static_cast<uint8_t*>(allocateBlock(bytes, 32, false));
  ASSERT_NE(first, nullptr);
  std::memset(first, 0x5a, bytes);
  freeBlock(first);
  // Asked zero, it is cleared; otherwise it keeps what it held.
  uint8_t* zeroed = static_cast<uint8_t*>(allocateBlock(bytes, 32, true));
  EXPECT_EQ(zeroed, first);
  EXPECT_TRUE(std::all_of(zeroed, zeroed + bytes, [](uint8_t b) { return b == 0; }));
  std::memset(zeroed, 0x5a, bytes);
  freeBlock(zeroed);
  uint8_t* again = static_cast<uint8_t*>(allocateBlock(bytes, 32, false));
  EXPECT_EQ(again, first);
  EXPECT_EQ(again[bytes - 1], 0x5a);
  // A block of another length is another mapping.
  uint8_t* other = static_cast<uint8_t*>(allocateBlock(bytes + 8 * SMALL, 32, false));
  EXPECT_NE(other, first);
  freeBlock(other);
  freeBlock(again);
}
