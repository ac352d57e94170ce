/*
 * Implements the sample arithmetic of AreaBuf<Pel> and UnitBuf<Pel> views, and the allocation of
 * PelStorage planes. An AreaBuf operation takes a width-8 or width-4 kernel from g_pelBufOP when
 * the width allows. Otherwise it runs the same formula per sample through forEachSample and the
 * PelArith helpers. UnitBuf operations apply the AreaBuf operation to each component with that
 * component's clipping range. PelStorage::create places all planes in one aligned block and hands
 * out views into it; swap and destroy later exchange or release that block.
 */
#include "Buffer.h"

#include "PelBufferOps.h"
#include "Rom.h"

#include <utility>

using namespace PelArith;

namespace
{
// Applies op to every sample of the view, row by row.
template<typename Op>
void forEachSample(PelBuf& view, Op op)
{
  for (SizeType y = 0; y < view.height; y++)
  {
    Pel* row = view.bufAt(0, y);
    for (SizeType x = 0; x < view.width; x++)
    {
      row[x] = op(row[x], x, y);
    }
  }
}

// Kernel pairs serve widths that are multiples of 8 or 4; the remaining
// widths are computed by the caller with the same arithmetic.
template<typename Fn>
Fn pickKernel(SizeType width, Fn fn8, Fn fn4)
{
  // A null result sends the caller to its per-sample loop: width 16 picks fn8, width 12 picks fn4,
  // and width 6 gets nullptr.
  return (width & 7) == 0 ? fn8 : ((width & 3) == 0 ? fn4 : nullptr);
}

int32_t limit(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

int32_t signOf(int32_t v) { return v >= 0 ? 1 : -1; }
}   // namespace

// ---------------------------------------------------------------------------
// AreaBuf<Pel> sample operations
// ---------------------------------------------------------------------------

template<>
void AreaBuf<Pel>::addAvg(const CPelBuf& other1, const CPelBuf& other2, const ClpRng& clpRng)
{
  // Example for bit depth 10: shiftNum 4, shiftAvg 5, offset 16 + 0x4000 = 16400. The 1 <<
  // shiftNum term is half of 1 << shiftAvg, the divisor applied to the summed pair.
  const int shiftNum = std::max(2, 14 - clpRng.bd);
  const int shiftAvg = shiftNum + 1;
  const int offset   = (1 << shiftNum) + 0x4000;
  if (PelBufferOps::AddAvgFn fn = pickKernel(width, g_pelBufOP.addAvg8, g_pelBufOP.addAvg4))
  {
    fn(other1.buf, other1.stride, other2.buf, other2.stride, buf, stride, int(width), int(height), shiftAvg, offset,
       clpRng);
    return;
  }
  forEachSample(*this, [&](Pel, SizeType x, SizeType y) {
    return low16(clip(shift(add(add(other1.at(x, y), other2.at(x, y)), offset), shiftAvg), clpRng));
  });
}

template<>
void AreaBuf<Pel>::addWeightedAvg(const CPelBuf& other1, const CPelBuf& other2, const ClpRng& clpRng,
                                  const int8_t gbiIdx)
{
  // The two weights come from the GBi table for gbiIdx, and both shift and offset grow with
  // g_GbiLog2WeightBase. No kernel is tried: every width runs the per-sample formula.
  const int32_t w0       = getGbiWeight(uint8_t(gbiIdx), 0);
  const int32_t w1       = getGbiWeight(uint8_t(gbiIdx), 1);
  const int     shiftNum = std::max(2, 14 - clpRng.bd) + g_GbiLog2WeightBase;
  const int     offset   = (1 << (shiftNum - 1)) + (0x2000 << g_GbiLog2WeightBase);
  forEachSample(*this, [&](Pel, SizeType x, SizeType y) {
    const int32_t sum = add(add(mul(w0, other1.at(x, y)), mul(w1, other2.at(x, y))), offset);
    return low16(clip(shift(sum, shiftNum), clpRng));
  });
}

template<>
void AreaBuf<Pel>::reconstruct(const CPelBuf& pred, const CPelBuf& resi, const ClpRng& clpRng)
{
  // The sum of prediction and residual is clipped to the component range, by kernel or per sample.
  if (PelBufferOps::RecoFn fn = pickKernel(width, g_pelBufOP.reco8, g_pelBufOP.reco4))
  {
    fn(pred.buf, pred.stride, resi.buf, resi.stride, buf, stride, int(width), int(height), clpRng);
    return;
  }
  forEachSample(*this, [&](Pel, SizeType x, SizeType y) {
    return low16(clip(add(pred.at(x, y), resi.at(x, y)), clpRng));
  });
}

template<>
void AreaBuf<Pel>::copyClip(const CPelBuf& src, const ClpRng& clpRng)
{
  // Unlike the other operations, copyClip always calls the kernel, for every width except the
  // refused width 1.
  CHECK_AT(width == 1, "copyClip", BUFFER_PATH, 645, "Blocks of width = 1 not supported");
  g_pelBufOP.copyClip(src.buf, src.stride, buf, stride, int(width), int(height), clpRng);
}

template<>
void AreaBuf<Pel>::linearTransform(const int scale, const int shiftNum, const int offset, bool doClip,
                                   const ClpRng& clpRng)
{
  CHECK_AT(width == 1, "linearTransform", BUFFER_PATH, 706, "Blocks of width = 1 not supported");
  // The view is both source and destination, so the transform works in place.
  if (PelBufferOps::LinTfFn fn = pickKernel(width, g_pelBufOP.linTf8, g_pelBufOP.linTf4))
  {
    fn(buf, stride, buf, stride, int(width), int(height), scale, shiftNum, offset, clpRng, doClip);
    return;
  }
  forEachSample(*this, [&](Pel s, SizeType, SizeType) {
    // Per sample: (s * scale) shifted by shiftNum, plus offset; the range is applied only when
    // doClip is set.
    const int32_t v = add(shift(mul(s, scale), shiftNum), offset);
    return low16(doClip ? clip(v, clpRng) : v);
  });
}

template<>
void AreaBuf<Pel>::subtract(const Pel value)
{
  // Unclipped, so the range is never read.
  linearTransform(1, 0, -int(value), false, ClpRng());
}

// The table is indexed by the sample value; a sample outside the table is a
// fault of the caller and must not read beyond the table.
template<>
void AreaBuf<Pel>::rspSignal(std::vector<Pel>& lut)
{
  forEachSample(*this, [&](Pel s, SizeType, SizeType) {
    // Example: a 1024-entry table accepts samples 0 to 1023 and raises Exception on anything else.
    CHECK(s < 0 || size_t(s) >= lut.size(), "Sample value " << s << " outside the mapping table");
    return lut[size_t(s)];
  });
}

template<>
void AreaBuf<Pel>::scaleSignal(const int scale, const bool forward, const ClpRng& clpRng)
{
  // For bit depth 10, maxAbs is 1024, so forward results are limited to -1023..1023.
  const int32_t maxAbs = 1 << clpRng.bd;
  if (forward)
  {
    CHECK_AT(width == 1, "scaleSignal", BUFFER_PATH, 512, "Blocks of width = 1 not supported");
    forEachSample(*this, [&](Pel s, SizeType, SizeType) {
      const int32_t absVal = std::abs(int32_t(s));
      // Rounded division of |s| * 2048 by scale, with the sign put back. Example: scale 1024, s
      // -100 gives (204800 + 512) / 1024 = 200, then -200.
      const int32_t scaled = add(mul(absVal, 1 << 11), scale >> 1) / scale;
      return low16(limit(signOf(s) * scaled, -(maxAbs - 1), maxAbs - 1));
    });
    return;
  }
  // The inverse clamps to -maxAbs..maxAbs-1, then computes |v| * scale + 1024 shifted by 11.
  // Example: v -200, scale 1024 gives 205824 >> 11 = 100, then -100, which is the forward
  // example's input. Only the forward path refuses width 1.
  forEachSample(*this, [&](Pel s, SizeType, SizeType) {
    const int32_t v      = limit(s, -maxAbs, maxAbs - 1);
    const int32_t scaled = shift(add(mul(std::abs(v), scale), 1 << 10), 11);
    return low16(limit(signOf(v) * scaled, std::numeric_limits<Pel>::min(), std::numeric_limits<Pel>::max()));
  });
}

// Every sample of the row is converted, so odd widths never step past the
// view's last column.
template<>
void AreaBuf<Pel>::toLast(const ClpRng& clpRng)
{
  CHECK_AT(width == 1, "toLast", BUFFER_PATH, 602, "Blocks of width = 1 not supported");
  // Example for bit depth 10: shiftNum 4, offset 8 + 8192 = 8200.
  const int shiftNum = std::max(2, 14 - clpRng.bd);
  const int offset   = (1 << (shiftNum - 1)) + 8192;
  forEachSample(*this, [&](Pel s, SizeType, SizeType) { return low16(clip(shift(add(s, offset), shiftNum), clpRng)); });
}

// ---------------------------------------------------------------------------
// UnitBuf<Pel>
// ---------------------------------------------------------------------------

template<>
void UnitBuf<Pel>::copyClip(const CPelUnitBuf& other, const ClpRngs& clpRngs)
{
  // The formats must match; views are paired by component index, each with its own clipping range.
  CHECK_AT(chromaFormat != other.chromaFormat, "copyClip", BUFFER_PATH, 800, "Incompatible formats");
  for (size_t i = 0; i < bufs.size(); i++)
  {
    bufs[i].copyClip(other.bufs[i], clpRngs.comp[i]);
  }
}

template<>
void UnitBuf<Pel>::reconstruct(const CPelUnitBuf& pred, const CPelUnitBuf& resi, const ClpRngs& clpRngs)
{
  CHECK_AT(chromaFormat != pred.chromaFormat || chromaFormat != resi.chromaFormat, "reconstruct", BUFFER_PATH, 788,
           "Incompatible formats");
  for (size_t i = 0; i < bufs.size(); i++)
  {
    bufs[i].reconstruct(pred.bufs[i], resi.bufs[i], clpRngs.comp[i]);
  }
}

// ---------------------------------------------------------------------------
// PelStorage
// ---------------------------------------------------------------------------

PelStorage::PelStorage() = default;

PelStorage::~PelStorage() { destroy(); }

void PelStorage::create(const ChromaFormat& format, const Area& area, unsigned maxCUSize, unsigned margin,
                        unsigned alignment, bool scaleChromaMargin)
{
  // A buffer can be created only once; destroy must come first.
  CHECK_AT(!bufs.empty(), "create", BUFFER_PATH, 762, "Trying to re-create an already initialized buffer");
  chromaFormat = format;

  // Planes are sized in 64 bits so that no product wraps to a small block
  // behind a large view.
  uint64_t extWidth  = area.width;
  uint64_t extHeight = area.height;
  // A maxCUSize of 0 leaves the size as given; otherwise it is rounded up to whole CTUs, e.g.
  // 1920x1080 with 128 becomes 1920x1152.
  if (maxCUSize != 0)
  {
    extWidth  = (extWidth + maxCUSize - 1) / maxCUSize * maxCUSize;
    extHeight = (extHeight + maxCUSize - 1) / maxCUSize * maxCUSize;
  }

  // The planes share one block, so that a picture's buffer takes huge pages
  // as a whole; each plane starts 32-byte aligned. A block too large to
  // address is refused by the allocation.
  const uint64_t limit                           = std::numeric_limits<size_t>::max() / sizeof(Pel) / 4;
  uint64_t       planeStart[MAX_NUM_COMPONENT]   = { 0, 0, 0 };
  uint64_t       originOffset[MAX_NUM_COMPONENT] = { 0, 0, 0 };
  uint64_t       blockSize                       = 0;
  PelBuf         planes[MAX_NUM_COMPONENT];
  for (uint32_t i = 0; i < getNumberValidComponents(format); i++)
  {
    const ComponentID compID = ComponentID(i);
    const uint32_t    sx     = getComponentScaleX(compID, format);
    const uint32_t    sy     = getComponentScaleY(compID, format);
    // With scaleChromaMargin, chroma margins shrink by the subsampling: margin 16 in 4:2:0 gives 8
    // for Cb and Cr.
    const uint64_t    mx     = scaleChromaMargin ? margin >> sx : margin;
    const uint64_t    my     = scaleChromaMargin ? margin >> sy : margin;

    uint64_t planeStride = (extWidth >> sx) + 2 * mx;
    // Any nonzero alignment other than 32 is refused. The stride is rounded up to a multiple of 32
    // samples, e.g. 976 becomes 992.
    if (alignment != 0)
    {
      CHECK_AT(alignment != 32, "create", BUFFER_PATH, 793, "Unsupported alignment");
      planeStride = (planeStride + 31) / 32 * 32;
    }
    // total counts the margin columns and the margin rows above and below the extended plane.
    const uint64_t total = planeStride * ((extHeight >> sy) + 2 * my);
    CHECK_AT(total == 0, "create", BUFFER_PATH, 797, "Trying to create a buffer with zero area");
    // Views store the stride as int, so a larger stride is refused here.
    CHECK(planeStride > uint64_t(std::numeric_limits<int>::max()), "Buffer stride exceeds the supported range");

    planeStart[i]   = blockSize;
    // The view's origin lies my rows and mx columns into its plane; for a luma stride of 1952 and
    // margin 16 that is 16 * 1952 + 16 = 31248 samples.
    originOffset[i] = my * planeStride + mx;
    // Each plane is rounded to 16 samples and the running size is clamped to limit, so a total
    // that reaches limit stays there instead of wrapping.
    blockSize       = std::min(limit, blockSize + std::min(limit, (total + 15) / 16 * 16));
    // The view keeps the unrounded picture size; the rounding and the margins exist only in the
    // stride and the memory.
    planes[i]       = PelBuf(nullptr, int(planeStride), area.width >> sx, area.height >> sy);
  }
  // A clamped total becomes a size_t-max request, which aligned_malloc refuses by raising
  // Exception.
  m_block = aligned_malloc<Pel>(blockSize >= limit ? std::numeric_limits<size_t>::max() : size_t(blockSize), 32);
  for (uint32_t i = 0; i < getNumberValidComponents(format); i++)
  {
    allocatedPlanes[i] = m_block + planeStart[i];
    planes[i].buf      = allocatedPlanes[i] + originOffset[i];
    bufs.push_back(planes[i]);
  }
}

// Sized from the luma block, with no CTU rounding, no margin and no alignment.
void PelStorage::create(const UnitArea& unit) { create(unit.chromaFormat, unit.blocks[0], 0, 0, 0, true); }

// Nothing is allocated or taken over: the storage only holds the given views.
void PelStorage::createFromBuf(PelUnitBuf views)
{
  chromaFormat = views.chromaFormat;
  // Only as many views as the format has components are copied.
  bufs.resize(getNumberValidComponents(chromaFormat));
  for (size_t i = 0; i < bufs.size(); i++)
  {
    bufs[i] = views.bufs[i];
  }
}

// Exchanges memory, not samples: views taken earlier keep pointing where
// they pointed.
void PelStorage::swap(PelStorage& other)
{
  CHECK_AT(chromaFormat != other.chromaFormat, "swap", BUFFER_PATH, 827, "Incompatible formats");
  // All planes are checked before any moves: the blocks change owners whole.
  for (size_t i = 0; i < bufs.size(); i++)
  {
    const PelBuf& mine   = bufs[i];
    const PelBuf& theirs = other.bufs[i];
    CHECK_AT(mine.width != theirs.width || mine.height != theirs.height, "swap", BUFFER_PATH, 828,
             "Incompatible formats");
    CHECK_AT(mine.stride != theirs.stride, "swap", BUFFER_PATH, 829, "Incompatible formats");
  }
  for (size_t i = 0; i < bufs.size(); i++)
  {
    // Only pointers move; the checks above already ensured equal sizes and strides.
    std::swap(bufs[i].buf, other.bufs[i].buf);
    std::swap(allocatedPlanes[i], other.allocatedPlanes[i]);
  }
  std::swap(m_block, other.m_block);
}

void PelStorage::destroy()
{
  // NUM_CHROMA_FORMAT marks the storage as holding no format.
  chromaFormat = NUM_CHROMA_FORMAT;
  aligned_free(m_block);
  m_block = nullptr;
  std::fill_n(allocatedPlanes, MAX_NUM_COMPONENT, nullptr);
  bufs.clear();
}

void PelStorage::xThrowOutside()
{
  // Kept out of line and marked cold, so the inline getBuf carries only a call on its failing
  // path.
  THROW_AT("getBuf", BUFFER_PATH, 865, "Trying to access a buf outside of bound!");
}

void CompStorage::create(const CompArea& area)
{
  CHECK_AT(m_memory != nullptr, "create", BUFFER_PATH, 955, "Trying to re-create an already initialized buffer");
  // The product is taken in size_t; make_unique of an array value-initializes, so the samples
  // start at zero.
  m_memory = std::make_unique<Pel[]>(size_t(area.width) * area.height);
  // This sets the view part of this object over the new memory, with stride equal to width.
  static_cast<PelBuf&>(*this) = PelBuf(m_memory.get(), area.width, area.height);
}
