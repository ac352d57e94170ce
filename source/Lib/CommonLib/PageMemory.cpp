#include "PageMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <vector>

// The leak checker does not scan mapped blocks, so pointers held in them
// (unit records point to their side data) would read as leaks: sanitized
// builds take every block from the heap.
#if defined(__SANITIZE_ADDRESS__)
#define ORVO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVO_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__linux__) && !defined(ORVO_ADDRESS_SANITIZER)
#define ORVO_MAPPED_BLOCKS 1
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace
{
#if ORVO_MAPPED_BLOCKS
// The mapped blocks in use and their lengths, and a few released ones kept
// for the next block of the same length: a buffer made anew for every
// picture then keeps its pages instead of faulting in fresh ones. Built on
// first use and never destroyed: objects with static storage may release
// blocks at any point of the exit.
class MappedBlocks
{
public:
  MappedBlocks() { m_idle.reserve(MAX_IDLE_BLOCKS); }

  // A block of length bytes; reused tells whether it held data before.
  void* take(size_t length, bool& reused)
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The last released first: its pages are the likeliest to be cached.
    const auto idle =
      std::find_if(m_idle.rbegin(), m_idle.rend(), [length](const Idle& i) { return i.length == length; });
    reused      = idle != m_idle.rend();
    void* block = nullptr;
    if (reused)
    {
      block = idle->block;
      m_idle.erase(std::next(idle).base());
      m_idleBytes -= length;
    }
    else
    {
      lock.unlock();
      block = xMap(length);
      if (block == nullptr)
      {
        return nullptr;
      }
      lock.lock();
    }
    try
    {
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

  // Whether the block was mapped here; it is kept idle or unmapped then.
  bool give(void* block)
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto                   it = m_lengths.find(block);
    if (it == m_lengths.end())
    {
      return false;
    }
    const size_t length = it->second;
    m_lengths.erase(it);
    m_bytes -= length;
    if (length > MAX_IDLE_BYTES)
    {
      lock.unlock();
      munmap(block, length);
      return true;
    }
    // The block released last is the likeliest to be asked for again: the
    // oldest idle ones make room for it.
    Idle   evicted[MAX_IDLE_BLOCKS];
    size_t count = 0;
    while (m_idle.size() >= MAX_IDLE_BLOCKS || m_idleBytes + length > MAX_IDLE_BYTES)
    {
      evicted[count++] = m_idle.front();
      m_idleBytes -= m_idle.front().length;
      m_idle.erase(m_idle.begin());
    }
    m_idle.push_back(Idle{ block, length });   // within the reserved room
    m_idleBytes += length;
    lock.unlock();
    for (size_t i = 0; i < count; i++)
    {
      munmap(evicted[i].block, evicted[i].length);
    }
    return true;
  }

  size_t bytes() const { return m_bytes; }

private:
  struct Idle
  {
    void*  block;
    size_t length;
  };
  static const size_t MAX_IDLE_BLOCKS = 8;
  static const size_t MAX_IDLE_BYTES  = 16 * LARGE_PAGE_BYTES;

  static void* xMap(size_t length)
  {
    // A span one large page longer holds an aligned start; the rest of the
    // span is given back at once.
    const size_t span = length + LARGE_PAGE_BYTES;
    void*        raw  = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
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
    return block;
  }

  std::mutex                        m_mutex;
  std::unordered_map<void*, size_t> m_lengths;
  std::vector<Idle>                 m_idle;
  size_t                            m_idleBytes = 0;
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
  bool         reused = false;
  if (length >= LARGE_PAGE_BYTES)
  {
    if (void* block = mappedBlocks().take(length, reused))
    {
      if (reused && zeroed)
      {
        std::memset(block, 0, bytes);
      }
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
  if (mappedBlocks().give(block))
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
