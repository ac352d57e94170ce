#include "PageMemory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#define ORVO_MAPPED_BLOCKS 1
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace
{
#if ORVO_MAPPED_BLOCKS
// The mapped blocks in use and their lengths. Built on first use and never
// destroyed: objects with static storage may release blocks at any point of
// the exit.
class MappedBlocks
{
public:
  void* map(size_t length)
  {
    // A span one large page longer holds an aligned start; the rest of the
    // span is given back at once.
    const size_t span = length + LARGE_PAGE_BYTES;
    void*        raw    = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
    {
      return nullptr;
    }
    const uintptr_t first = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = (first + LARGE_PAGE_BYTES - 1) & ~uintptr_t(LARGE_PAGE_BYTES - 1);
    const size_t    lead  = size_t(start - first);
    if (lead > 0)
    {
      munmap(raw, lead);
    }
    if (span - lead > length)
    {
      munmap(reinterpret_cast<void*>(start + length), span - lead - length);
    }
    void* block = reinterpret_cast<void*>(start);
    // Advice only: where it is refused the block has small pages.
    madvise(block, length, MADV_HUGEPAGE);
    try
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lengths.emplace(block, length);
    }
    catch (...)
    {
      munmap(block, length);
      return nullptr;
    }
    m_bytes += length;
    return block;
  }

  // Whether the block was mapped here; it is unmapped then.
  bool unmap(void* block)
  {
    size_t length = 0;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      const auto                  it = m_lengths.find(block);
      if (it == m_lengths.end())
      {
        return false;
      }
      length = it->second;
      m_lengths.erase(it);
    }
    munmap(block, length);
    m_bytes -= length;
    return true;
  }

  size_t bytes() const { return m_bytes; }

private:
  std::mutex                        m_mutex;
  std::unordered_map<void*, size_t> m_lengths;
  std::atomic<size_t>               m_bytes{ 0 };
};

// Whole small pages; whole large pages where that adds at most a 16th, so
// that a block a little smaller than a large page, or a little larger than
// a multiple of it, takes huge pages to its end.
size_t mappedLength(size_t bytes)
{
  const size_t page  = size_t(sysconf(_SC_PAGESIZE));
  const size_t large = (bytes + LARGE_PAGE_BYTES - 1) / LARGE_PAGE_BYTES * LARGE_PAGE_BYTES;
  return large - bytes <= bytes / 16 ? large : (bytes + page - 1) / page * page;
}

MappedBlocks& mappedBlocks()
{
  static MappedBlocks* blocks = new MappedBlocks();
  return *blocks;
}
#endif

void* heapBlock(size_t bytes, size_t alignment, bool zeroed)
{
  void* block = nullptr;
  if (posix_memalign(&block, alignment, bytes) != 0)
  {
    return nullptr;
  }
  if (zeroed && block != nullptr)
  {
    std::memset(block, 0, bytes);
  }
  return block;
}
}   // namespace

void* allocateBlock(size_t bytes, size_t alignment, bool zeroed)
{
  // No platform serves half the address space; the sums below stay exact.
  if (bytes > std::numeric_limits<size_t>::max() / 2)
  {
    return nullptr;
  }
#if ORVO_MAPPED_BLOCKS
  // Fresh mappings are zero. Where the platform refuses one (a limit on the
  // number of mappings), the heap may still serve the block.
  const size_t length = mappedLength(bytes);
  if (length >= LARGE_PAGE_BYTES)
  {
    if (void* block = mappedBlocks().map(length))
    {
      return block;
    }
  }
#endif
  return heapBlock(bytes, alignment, zeroed);
}

void freeBlock(void* block)
{
  if (block == nullptr)
  {
    return;
  }
#if ORVO_MAPPED_BLOCKS
  if (mappedBlocks().unmap(block))
  {
    return;
  }
#endif
  free(block);
}

size_t mappedBlockBytes()
{
#if ORVO_MAPPED_BLOCKS
  return mappedBlocks().bytes();
#else
  return 0;
#endif
}
