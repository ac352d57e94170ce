/*
 * Declares non-owning views of two-dimensional arrays and the storage that owns sample planes. An
 * AreaBuf is a pointer, a stride and a size. subBuf and PelStorage::getBuf derive smaller views
 * that share the parent's stride and memory, and the sample operations read and write through
 * them. A UnitBuf bundles one view per component in ComponentID order. PelStorage extends it with
 * one aligned block holding every plane, obtained through aligned_malloc and released through
 * aligned_free. Views into a PelStorage stay usable only until that storage is destroyed.
 */
#pragma once
// Views of two-dimensional element arrays (AreaBuf), their per-component
// bundles (UnitBuf) and the sample storage that owns aligned planes
// (PelStorage).

#include "Common.h"
#include "PageMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

static const char* const BUFFER_PATH = "../source/Lib/CommonLib/Buffer";

// ---------------------------------------------------------------------------
// Aligned allocation of sample and coefficient planes
// ---------------------------------------------------------------------------

// Large planes are mapped on their own (see PageMemory.h).
template<typename T>
T* aligned_malloc(size_t count, size_t alignment)
{
  // A byte count that does not fit a size_t is refused like any allocation
  // the platform cannot serve, instead of wrapping to a small block.
  const bool fits = count <= std::numeric_limits<size_t>::max() / sizeof(T);
  void*      ptr  = fits ? allocateBlock(count * sizeof(T), alignment, false) : nullptr;
  // A null result, from an oversized count or from a failed allocation, raises Exception here.
  CHECK_AT(ptr == nullptr, "aligned_malloc", "../source/Lib/CommonLib/CommonDef", 606, "posix_memalign failed");
  return static_cast<T*>(ptr);
}

inline void aligned_free(void* ptr) { freeBlock(ptr); }

// ---------------------------------------------------------------------------
// AreaBuf: non-owning view of width x height elements, rows stride apart
// ---------------------------------------------------------------------------

template<typename T>
struct AreaBuf : public Size
{
  // buf points at element (0, 0) of the view; margin elements may lie before it.
  T*  buf    = nullptr;
  // stride is the distance between rows in elements; it may exceed width when margins or alignment
  // pad the rows.
  int stride = 0;

  AreaBuf() = default;
  // The constructors without a stride assume contiguous rows, so the stride equals the width.
  AreaBuf(T* b, const Size& s) : Size(s), buf(b), stride(int(s.width)) {}
  AreaBuf(T* b, int st, const Size& s) : Size(s), buf(b), stride(st) {}
  AreaBuf(T* b, SizeType w, SizeType h) : Size(w, h), buf(b), stride(int(w)) {}
  AreaBuf(T* b, int st, SizeType w, SizeType h) : Size(w, h), buf(b), stride(st) {}

  // A writable view converts to a read-only one.
  template<typename U, typename = std::enable_if_t<!std::is_same<U, T>::value && std::is_same<const U, T>::value>>
  AreaBuf(const AreaBuf<U>& other) : Size(other), buf(other.buf), stride(other.stride)
  {
  }

  // The product is taken in ptrdiff_t, so a negative y reaches margin rows above and large planes
  // do not overflow int.
  T* bufAt(int x, int y) const { return buf + ptrdiff_t(y) * stride + x; }
  T* bufAt(const Position& p) const { return bufAt(p.x, p.y); }
  T& at(int x, int y) const { return *bufAt(x, y); }
  T& at(const Position& p) const { return *bufAt(p.x, p.y); }

  // The sub-view shares the parent's memory and stride; no bounds are tested.
  AreaBuf<T> subBuf(int x, int y, SizeType w, SizeType h) const { return AreaBuf<T>(bufAt(x, y), stride, w, h); }
  AreaBuf<T> subBuf(const Position& p, const Size& s) const { return subBuf(p.x, p.y, s.width, s.height); }

  void fill(const T& value);
  void copyFrom(const AreaBuf<const T>& other);
  void extendBorderPel(unsigned margin);

  // Sample operations, defined for T = short.
  void addWeightedAvg(const AreaBuf<const T>& other1, const AreaBuf<const T>& other2, const ClpRng& clpRng,
                      const int8_t gbiIdx);
  void addAvg(const AreaBuf<const T>& other1, const AreaBuf<const T>& other2, const ClpRng& clpRng);
  void reconstruct(const AreaBuf<const T>& pred, const AreaBuf<const T>& resi, const ClpRng& clpRng);
  void copyClip(const AreaBuf<const T>& src, const ClpRng& clpRng);
  void linearTransform(const int scale, const int shift, const int offset, bool clip, const ClpRng& clpRng);
  void subtract(const T value);
  void rspSignal(std::vector<Pel>& lut);
  void scaleSignal(const int scale, const bool forward, const ClpRng& clpRng);
  void toLast(const ClpRng& clpRng);
};

typedef AreaBuf<Pel>          PelBuf;
typedef AreaBuf<const Pel>    CPelBuf;
typedef AreaBuf<TCoeff>       CoeffBuf;
typedef AreaBuf<const TCoeff> CCoeffBuf;

template<> void AreaBuf<Pel>::addWeightedAvg(const CPelBuf& other1, const CPelBuf& other2, const ClpRng& clpRng,
                                             const int8_t gbiIdx);
template<> void AreaBuf<Pel>::addAvg(const CPelBuf& other1, const CPelBuf& other2, const ClpRng& clpRng);
template<> void AreaBuf<Pel>::reconstruct(const CPelBuf& pred, const CPelBuf& resi, const ClpRng& clpRng);
template<> void AreaBuf<Pel>::copyClip(const CPelBuf& src, const ClpRng& clpRng);
template<> void AreaBuf<Pel>::linearTransform(const int scale, const int shift, const int offset, bool clip,
                                              const ClpRng& clpRng);
template<> void AreaBuf<Pel>::subtract(const Pel value);
template<> void AreaBuf<Pel>::rspSignal(std::vector<Pel>& lut);
template<> void AreaBuf<Pel>::scaleSignal(const int scale, const bool forward, const ClpRng& clpRng);
template<> void AreaBuf<Pel>::toLast(const ClpRng& clpRng);

template<typename T>
void AreaBuf<T>::fill(const T& value)
{
  // An empty view may have no storage at all.
  if (width == 0 || height == 0)
  {
    return;
  }
  if constexpr (std::is_arithmetic<T>::value)
  {
    // Zero is written with memset: one call when rows are contiguous (width == stride), otherwise
    // one call per row.
    if (value == 0)
    {
      if (ptrdiff_t(width) == stride)
      {
        std::memset(static_cast<void*>(buf), 0, sizeof(T) * width * height);
        return;
      }
      for (SizeType y = 0; y < height; y++)
      {
        std::memset(static_cast<void*>(bufAt(0, y)), 0, sizeof(T) * width);
      }
      return;
    }
  }
  for (SizeType y = 0; y < height; y++)
  {
    std::fill_n(bufAt(0, y), width, value);
  }
}

template<typename T>
void AreaBuf<T>::copyFrom(const AreaBuf<const T>& other)
{
  CHECK_AT(width != other.width, "copyFrom", BUFFER_PATH, 328, "Incompatible size");
  CHECK_AT(height != other.height, "copyFrom", BUFFER_PATH, 329, "Incompatible size");
  // A view copied onto itself has nothing to do; the sizes were already checked above.
  if (static_cast<const T*>(buf) == other.buf || width == 0 || height == 0)
  {
    return;
  }
  // When both views have contiguous rows, one copy moves the whole area.
  if (ptrdiff_t(width) == stride && ptrdiff_t(width) == other.stride)
  {
    std::copy_n(other.buf, size_t(width) * height, buf);
    return;
  }
  for (SizeType y = 0; y < height; y++)
  {
    std::copy_n(other.bufAt(0, y), width, bufAt(0, y));
  }
}

// Replicates the edge elements into a margin that must exist around the
// view; only the stride can be tested here.
template<typename T>
void AreaBuf<T>::extendBorderPel(unsigned margin)
{
  // The stride must fit the width plus both margins; width 64 with margin 8 needs a stride of at
  // least 80.
  CHECK_AT(uint64_t(uint32_t(stride)) < uint64_t(width) + 2 * uint64_t(margin), "extendBorderPel", BUFFER_PATH, 590,
           "Size of buffer too small to extend");
  if (width == 0 || height == 0)
  {
    return;
  }
  // Rows are widened first, then whole widened rows are copied up and down, so the corner areas
  // repeat the corner samples. With margin 2, rows -1 and -2 become copies of row 0 widened by 2
  // on each side.
  for (SizeType y = 0; y < height; y++)
  {
    T* row = bufAt(0, y);
    std::fill_n(row - margin, margin, row[0]);
    std::fill_n(row + width, margin, row[width - 1]);
  }
  const size_t rowLen = size_t(width) + 2 * size_t(margin);
  const T*     last   = bufAt(0, height - 1) - margin;
  const T*     first  = buf - margin;
  for (unsigned i = 1; i <= margin; i++)
  {
    // Row height - 1 + i lies i rows below the last row, and row -i lies i rows above the first.
    std::copy_n(last, rowLen, bufAt(0, int(height - 1 + i)) - margin);
    std::copy_n(first, rowLen, bufAt(0, -int(i)) - margin);
  }
}

// ---------------------------------------------------------------------------
// UnitBuf: one view per component, index = ComponentID
// ---------------------------------------------------------------------------

template<typename T>
struct UnitBuf
{
  typedef static_vector<AreaBuf<T>, MAX_NUM_COMPONENT> UnitBufBuffers;

  // The format decides how many views bufs holds.
  ChromaFormat   chromaFormat = NUM_CHROMA_FORMAT;
  UnitBufBuffers bufs;

  UnitBuf() = default;
  UnitBuf(ChromaFormat fmt, const UnitBufBuffers& b) : chromaFormat(fmt), bufs(b) {}
  UnitBuf(ChromaFormat fmt, const AreaBuf<T>& blkY) : chromaFormat(fmt), bufs{ blkY } {}

  // The read-only copy takes over each view of a writable UnitBuf.
  template<typename U, typename = std::enable_if_t<!std::is_same<U, T>::value && std::is_same<const U, T>::value>>
  UnitBuf(const UnitBuf<U>& other) : chromaFormat(other.chromaFormat)
  {
    for (const AreaBuf<U>& b: other.bufs)
    {
      bufs.push_back(b);
    }
  }

  AreaBuf<T>&       get(ComponentID id) { return bufs[id]; }
  const AreaBuf<T>& get(ComponentID id) const { return bufs[id]; }
  AreaBuf<T>&       Y() { return bufs[COMPONENT_Y]; }
  const AreaBuf<T>& Y() const { return bufs[COMPONENT_Y]; }
  AreaBuf<T>&       Cb() { return bufs[COMPONENT_Cb]; }
  const AreaBuf<T>& Cb() const { return bufs[COMPONENT_Cb]; }
  AreaBuf<T>&       Cr() { return bufs[COMPONENT_Cr]; }
  const AreaBuf<T>& Cr() const { return bufs[COMPONENT_Cr]; }

  void copyFrom(const UnitBuf<const T>& other);
  // Clipping copy, defined for T = short.
  void copyClip(const UnitBuf<const T>& other, const ClpRngs& clpRngs);
  // Prediction plus residual, clipped per component; defined for T = short.
  void reconstruct(const UnitBuf<const T>& pred, const UnitBuf<const T>& resi, const ClpRngs& clpRngs);
};

typedef UnitBuf<Pel>       PelUnitBuf;
typedef UnitBuf<const Pel> CPelUnitBuf;

template<> void UnitBuf<Pel>::copyClip(const CPelUnitBuf& other, const ClpRngs& clpRngs);
template<> void UnitBuf<Pel>::reconstruct(const CPelUnitBuf& pred, const CPelUnitBuf& resi, const ClpRngs& clpRngs);

template<typename T>
void UnitBuf<T>::copyFrom(const UnitBuf<const T>& other)
{
  // The loop runs over this bundle's view count, pairing views by component index.
  CHECK_AT(chromaFormat != other.chromaFormat, "copyFrom", BUFFER_PATH, 776, "Incompatible formats");
  for (size_t i = 0; i < bufs.size(); i++)
  {
    bufs[i].copyFrom(other.bufs[i]);
  }
}

// ---------------------------------------------------------------------------
// CompStorage: one component's samples in memory of its own
// ---------------------------------------------------------------------------

struct CompStorage : public PelBuf
{
  // Width x height samples, stride = width; refuses a buffer that already has memory.
  void create(const CompArea& area);
  // True once create has allocated memory.
  bool valid() const { return m_memory != nullptr; }

private:
  std::unique_ptr<Pel[]> m_memory;
};

// ---------------------------------------------------------------------------
// PelStorage: sample planes owned in aligned memory
// ---------------------------------------------------------------------------

struct PelStorage : public PelUnitBuf
{
  PelStorage();
  ~PelStorage();
  // Copies would release the same planes twice.
  PelStorage(const PelStorage&)            = delete;
  PelStorage& operator=(const PelStorage&) = delete;

  void create(const ChromaFormat& format, const Area& area, unsigned maxCUSize = 0, unsigned margin = 0,
              unsigned alignment = 0, bool scaleChromaMargin = true);
  void create(const UnitArea& unit);
  void createFromBuf(PelUnitBuf views);
  void swap(PelStorage& other);
  void destroy();

  PelBuf       getBuf(ComponentID id) { return bufs[id]; }
  CPelBuf      getBuf(ComponentID id) const { return bufs[id]; }
  PelBuf       getBuf(const CompArea& block);
  CPelBuf      getBuf(const CompArea& block) const;
  PelUnitBuf   getBuf(const UnitArea& unit);
  CPelUnitBuf  getBuf(const UnitArea& unit) const;

  // Each entry is the start of a plane inside m_block, margins included; bufs[i].buf is that
  // plane's origin past the margin.
  Pel* allocatedPlanes[MAX_NUM_COMPONENT] = { nullptr, nullptr, nullptr };

private:
  [[noreturn, gnu::cold]] static void xThrowOutside();

  Pel* m_block = nullptr;   // holds every plane
};

// The views are taken for every unit a picture decodes: they stay inline.
inline PelBuf PelStorage::getBuf(const CompArea& block)
{
  const PelBuf& plane = bufs[block.compID];
  // The test is on the linear position of the block's last sample, so a
  // block sticking out to the right of a row that is not the last passes.
  const int64_t  lastRow = int64_t(block.y) + block.height - 1;
  const int64_t  lastCol = int64_t(block.x) + block.width - 1;
  const uint64_t last    = uint64_t(lastRow * plane.stride + lastCol);
  // Example: plane 8x4 with stride 16 gives end 3 * 16 + 8 = 56. A 4x1 block at x 6, y 3 has last
  // 3 * 16 + 9 = 57 and throws; the same block at y 0 has last 9 and passes.
  const uint32_t end     = (plane.height - 1) * uint32_t(plane.stride) + plane.width;
  if (ORVO_UNLIKELY(last >= end))
  {
    xThrowOutside();
  }
  return PelBuf(plane.bufAt(block.x, block.y), plane.stride, block.width, block.height);
}

inline CPelBuf PelStorage::getBuf(const CompArea& block) const
{
  const PelBuf& plane = bufs[block.compID];
  // The read-only variant builds the view directly, without the bound test.
  return CPelBuf(plane.bufAt(block.x, block.y), plane.stride, block.width, block.height);
}

inline PelUnitBuf PelStorage::getBuf(const UnitArea& unit)
{
  // The bundle starts empty and gets one view per valid component.
  PelUnitBuf ret(chromaFormat, PelUnitBuf::UnitBufBuffers());
  const uint32_t numComp = getNumberValidComponents(chromaFormat);
  for (uint32_t i = 0; i < numComp; i++)
  {
    // Each component's view goes through the checked getBuf above.
    ret.bufs.push_back(getBuf(unit.blocks[i]));
  }
  return ret;
}

inline CPelUnitBuf PelStorage::getBuf(const UnitArea& unit) const
{
  CPelUnitBuf ret(chromaFormat, CPelUnitBuf::UnitBufBuffers());
  const uint32_t numComp = getNumberValidComponents(chromaFormat);
  for (uint32_t i = 0; i < numComp; i++)
  {
    // Each view comes from the read-only per-component getBuf, which does no bound test.
    ret.bufs.push_back(getBuf(unit.blocks[i]));
  }
  return ret;
}
