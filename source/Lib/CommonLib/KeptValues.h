#pragma once
// Storage for values a decoded picture keeps of its units (the packed
// coefficients of one width), taken piece by piece while the picture is
// decoded. It grows in chunks that never move, so that a unit can point at
// its values as soon as they are taken; the chunks grow from a few kB to a
// limit, so a small picture keeps little slack. Taken again for the next
// picture decoded into the same structure, the chunks are reused.

#include <algorithm>
#include <cstddef>
#include <vector>

template<typename T>
class KeptValues
{
public:
  // Room for count values; it stays in place until reset.
  T* take(size_t count)
  {
    if (m_chunk >= m_chunks.size() || m_used + count > m_chunks[m_chunk].size())
    {
      xNextChunk(count);
    }
    T* at = m_chunks[m_chunk].data() + m_used;
    m_used += count;
    m_taken += count;
    return at;
  }
  // Every value given up; the chunks serve the next takes.
  void reset()
  {
    m_chunk = 0;
    m_used  = 0;
    m_taken = 0;
  }
  // Every value given up and the chunks released.
  void release()
  {
    std::vector<std::vector<T>>().swap(m_chunks);
    reset();
  }
  // Bytes of the values taken since the last reset.
  size_t bytes() const { return m_taken * sizeof(T); }

private:
  static constexpr size_t FIRST_CHUNK = 4096 / sizeof(T);
  static constexpr size_t LAST_CHUNK  = 16384 / sizeof(T);

  // Moves to a chunk with room for count values: the one being filled when
  // nothing was taken from it yet, else the next one, made or enlarged as
  // needed (nothing points into a chunk not filled yet).
  void xNextChunk(size_t count)
  {
    if (m_chunk < m_chunks.size() && m_used > 0)
    {
      m_chunk++;
    }
    m_used = 0;
    if (m_chunk == m_chunks.size())
    {
      const size_t last = m_chunks.empty() ? 0 : m_chunks.back().size();
      m_chunks.emplace_back(std::max(count, std::min(std::max(2 * last, FIRST_CHUNK), LAST_CHUNK)));
    }
    else if (m_chunks[m_chunk].size() < count)
    {
      std::vector<T>(count).swap(m_chunks[m_chunk]);
    }
  }

  std::vector<std::vector<T>> m_chunks;
  size_t                      m_chunk = 0;   // chunk being filled
  size_t                      m_used  = 0;   // values taken from it
  size_t                      m_taken = 0;   // values taken from all
};
