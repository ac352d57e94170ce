/*
 * Exercises the sample-buffer layer: PelStorage allocation, plane layout, swapping and views;
 * AreaBuf and UnitBuf copying, filling and border extension; and the per-sample arithmetic kernels
 * reached through AreaBuf methods. Failures are compared as whole exception texts. bufferMessage
 * builds the expected text from a function name, a source position and a message, and
 * exceptionText captures the thrown text, yielding an empty string when nothing is thrown.
 * GuardedPlane surrounds a view with fence samples so that any write outside the view can be
 * counted afterwards. KernelSpies overwrites six entries of the global g_pelBufOP table and
 * restores the whole table when destroyed, so its effect lasts only for the scope that holds it.
 */
#include "CommonLib/Buffer.h"
#include "CommonLib/PelBufferOps.h"

#include "support/CheckText.h"
#include "support/KernelCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

using KernelCheck::clpRngForBitDepth;

namespace
{
std::string bufferMessage(const char* func, int line, const char* text)
{
  // Fixes the source path, so each call only names the checking function, its position and the
  // message.
  return checkMessage(func, "../source/Lib/CommonLib/Buffer", line, text);
}

// A plane of samples with a guard ring around the view, so that a write
// outside the view shows as a changed guard sample.
struct GuardedPlane
{
  // Width of the fence ring on each side, which is also the row and column offset of the view's
  // first sample.
  static constexpr int GUARD = 4;
  // Every sample starts with this value, so a guard sample that differs afterwards was written
  // through the view.
  static constexpr Pel FENCE = 0x5a5a;

  // The stride leaves a guard on both sides plus extra unused samples.
  GuardedPlane(int w, int h, int extra)
    : stride(w + 2 * GUARD + extra), rows(h + 2 * GUARD), data(size_t(stride) * rows, FENCE),
      view(origin(), stride, w, h)
  {
  }
  // The view starts GUARD rows down and GUARD columns in. With w=3 and extra=10 the stride is 3 +
  // 8 + 10 = 21, so the origin is element 4 * 21 + 4 = 88.
  Pel* origin() { return data.data() + GUARD * stride + GUARD; }

  // Counts changed samples outside the view.
  int guardDamage() const
  {
    // Scans the whole allocation, including the extra columns to the right of the right guard, and
    // counts only samples outside the view rectangle.
    int damaged = 0;
    for (int y = 0; y < rows; y++)
    {
      for (int x = 0; x < stride; x++)
      {
        const bool inside = y >= GUARD && y < GUARD + int(view.height) && x >= GUARD && x < GUARD + int(view.width);
        damaged += !inside && data[size_t(y) * stride + x] != FENCE;
      }
    }
    return damaged;
  }

  // The constructor builds view from origin(), which reads stride and data, so these members must
  // stay declared in this order ahead of view.
  int              stride;
  int              rows;
  std::vector<Pel> data;
  PelBuf           view;
};

// Both bounds are inclusive. Samples are written through at(), so only the view is touched and the
// guard samples keep the fence value.
void fillRandom(PelBuf& buf, std::mt19937& gen, int lo, int hi)
{
  std::uniform_int_distribution<int> dist(lo, hi);
  for (SizeType y = 0; y < buf.height; y++)
  {
    for (SizeType x = 0; x < buf.width; x++)
    {
      buf.at(x, y) = Pel(dist(gen));
    }
  }
}
}   // namespace

// ---------------------------------------------------------------------------
// PelStorage
// ---------------------------------------------------------------------------

TEST(PelStorage, CreateLaysOutPlanesWithMarginsAndAlignment)
{
  // A default storage has no planes and holds the sentinel format NUM_CHROMA_FORMAT until create
  // runs.
  PelStorage s;
  EXPECT_EQ(NUM_CHROMA_FORMAT, s.chromaFormat);
  EXPECT_EQ(0u, s.bufs.size());
  // With maxCUSize 128, the 416x240 luma area is rounded up to 512x256 for allocation. Margin 144
  // on each side then gives a stride of 512 + 288 = 800 and 256 + 288 = 544 rows. Chroma needs 256
  // + 144 = 400 samples per row, which rounds up to 416, a multiple of the 32 alignment.
  s.create(CHROMA_420, Area(0, 0, 416, 240), 128, 144, 32, true);
  ASSERT_EQ(3u, s.bufs.size());

  struct Plane
  {
    int      stride;
    SizeType width, height;
    int      margin;
  };
  // The views keep the real size, 416x240 for luma and 208x120 for 4:2:0 chroma. Each view starts
  // margin rows and margin columns into its plane, and the chroma margin is halved to 72.
  const Plane planes[] = { { 800, 416, 240, 144 }, { 416, 208, 120, 72 }, { 416, 208, 120, 72 } };
  for (int i = 0; i < 3; i++)
  {
    const PelBuf& b = s.bufs[i];
    EXPECT_EQ(planes[i].stride, b.stride) << "component " << i;
    EXPECT_EQ(planes[i].width, b.width) << "component " << i;
    EXPECT_EQ(planes[i].height, b.height) << "component " << i;
    EXPECT_EQ(s.allocatedPlanes[i] + planes[i].margin * planes[i].stride + planes[i].margin, b.buf)
      << "component " << i;
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(s.allocatedPlanes[i]) % 32) << "component " << i;
  }
  // The last sample of the allocation (below the raised height and margin)
  // is writable: 544 rows of luma, 272 of chroma.
  s.allocatedPlanes[0][800 * 544 - 1] = 1;
  s.allocatedPlanes[2][416 * 272 - 1] = 1;
}

TEST(PelStorage, CreateVariants)
{
  {
    PelStorage s;
    // With 4:0:0 only luma exists. Asking for Cb fails in the bounds check of the component
    // array's operator[], not in Buffer.
    s.create(CHROMA_400, Area(0, 0, 16, 16));
    ASSERT_EQ(1u, s.bufs.size());
    EXPECT_EQ(nullptr, s.allocatedPlanes[1]);
    EXPECT_EQ("\nERROR: In function \"operator[]\" in ../source/Lib/CommonLib/TypeDef:1396: "
              "Trying to access an out-of-bound-element",
              exceptionText([&] { s.getBuf(COMPONENT_Cb); }));
  }
  {
    PelStorage s;
    // A 100x60 area with maxCUSize 64 allocates 128x64 luma and 64x32 chroma while the view stays
    // 100x60. Writing the last sample of each plane checks that the rounded size was really
    // allocated.
    s.create(CHROMA_420, Area(0, 0, 100, 60), 64);
    EXPECT_EQ(128, s.Y().stride);
    EXPECT_EQ(Size(100, 60), static_cast<const Size&>(s.Y()));
    EXPECT_EQ(64, s.Cb().stride);
    s.allocatedPlanes[0][128 * 64 - 1] = 1;
    s.allocatedPlanes[1][64 * 32 - 1]  = 1;
  }
  {
    PelStorage s;
    // With no CU rounding and alignment 0, the luma stride is just 40 + 2 * 4 = 48. Unlike 4:2:0,
    // where the chroma margin is halved, 4:2:2 chroma keeps 4 rows of margin above, so Cb starts 4
    // * 28 + 4 samples in.
    s.create(CHROMA_422, Area(0, 0, 40, 8), 0, 4, 0, false);
    EXPECT_EQ(48, s.Y().stride);
    EXPECT_EQ(28, s.Cb().stride);   // 20 + 2 * 4: the margin is not scaled
    EXPECT_EQ(s.allocatedPlanes[1] + 4 * 28 + 4, s.Cb().buf);
  }
  {
    PelStorage s;
    // Only the size of the unit area matters. Its position (16,16) does not offset the view, which
    // starts at the plane's first sample because there is no margin.
    s.create(UnitArea(CHROMA_444, Area(16, 16, 8, 4)));
    EXPECT_EQ(8, s.Cr().stride);
    EXPECT_EQ(s.allocatedPlanes[2], s.Cr().buf);
  }
  {
    PelStorage s;
    // An empty area is accepted once a margin makes the plane non-empty: the stride is 0 + 2 * 8 =
    // 16 and the view sits at the margin corner. The zero-area refusal in CreateFailures uses
    // margin 0.
    s.create(CHROMA_420, Area(0, 0, 0, 0), 0, 8);
    EXPECT_EQ(16, s.Y().stride);
    EXPECT_EQ(Size(0, 0), static_cast<const Size&>(s.Y()));
    EXPECT_EQ(s.allocatedPlanes[0] + 8 * 16 + 8, s.Y().buf);
  }
}

TEST(PelStorage, CreateFailures)
{
  struct Case
  {
    const char* name;
    Area        area;
    unsigned    alignment;
    std::string expected;
  };
  // Each refused create must leave the storage untouched, with no planes and no allocation.
  const Case cases[] = {
    { "alignment 16", Area(0, 0, 16, 16), 16, bufferMessage("create", 793, "Unsupported alignment") },
    { "zero area", Area(0, 0, 0, 0), 0, bufferMessage("create", 797, "Trying to create a buffer with zero area") },
  };
  for (const Case& c: cases)
  {
    PelStorage s;
    EXPECT_EQ(c.expected, exceptionText([&] { s.create(CHROMA_420, c.area, 0, 0, c.alignment); })) << c.name;
    EXPECT_EQ(0u, s.bufs.size()) << c.name;
    EXPECT_EQ(nullptr, s.allocatedPlanes[0]) << c.name;
  }

  PelStorage s;
  s.create(CHROMA_420, Area(0, 0, 8, 8));
  // A second create without destroy is refused. destroy resets the format to the sentinel and
  // clears the planes, after which create with another format succeeds.
  EXPECT_EQ(bufferMessage("create", 762, "Trying to re-create an already initialized buffer"),
            exceptionText([&] { s.create(CHROMA_420, Area(0, 0, 8, 8)); }));
  s.destroy();
  EXPECT_EQ(NUM_CHROMA_FORMAT, s.chromaFormat);
  EXPECT_EQ(0u, s.bufs.size());
  EXPECT_EQ(nullptr, s.allocatedPlanes[0]);
  s.create(CHROMA_444, Area(0, 0, 4, 4));
  EXPECT_EQ(3u, s.bufs.size());
}

TEST(PelStorage, OversizedPlanesAreRefused)
{
  PelStorage s;
  // A width too large for the stride range is caught before any allocation. Only the message
  // fragment is compared.
  const std::string m = exceptionText([&] { s.create(CHROMA_400, Area(0, 0, 0x80000000u, 1)); });
  EXPECT_NE(std::string::npos, m.find("Buffer stride exceeds the supported range")) << m;
  // An allocation size that cannot be satisfied surfaces as the posix_memalign failure from
  // aligned_malloc.
  EXPECT_EQ("\nERROR: In function \"aligned_malloc\" in ../source/Lib/CommonLib/CommonDef:606: posix_memalign failed",
            exceptionText([] { aligned_malloc<int>(SIZE_MAX / 2, 32); }));
  // A block whose size does not fit is refused and leaves the storage empty.
  EXPECT_EQ("\nERROR: In function \"aligned_malloc\" in ../source/Lib/CommonLib/CommonDef:606: posix_memalign failed",
            exceptionText([&] { s.create(CHROMA_444, Area(0, 0, 0x7fffffe0u, 0xffffffffu)); }));
  // After the failed allocation the storage stays empty and can still be created normally.
  EXPECT_EQ(0u, s.bufs.size());
  s.create(CHROMA_420, Area(0, 0, 8, 8));
  EXPECT_EQ(3u, s.bufs.size());
}

// The planes of a storage share one block: each plane's whole allocation,
// margins included, is its own.
TEST(PelStorage, PlanesOfOneBlockDoNotOverlap)
{
  const struct
  {
    ChromaFormat fmt;
    Area         area;
    unsigned     maxCUSize, margin;
  } cases[] = { { CHROMA_420, Area(0, 0, 1920, 1080), 128, 144 },
                { CHROMA_422, Area(0, 0, 100, 36), 64, 16 },
                { CHROMA_444, Area(0, 0, 24, 8), 0, 0 } };
  for (const auto& c: cases)
  {
    PelStorage s;
    s.create(c.fmt, c.area, c.maxCUSize, c.margin, 32, true);
    const uint32_t numComp = getNumberValidComponents(c.fmt);
    size_t         length[MAX_NUM_COMPONENT];
    for (uint32_t i = 0; i < numComp; i++)
    {
      const ComponentID id   = ComponentID(i);
      // Rows are rounded up to a multiple of maxCUSize, e.g. 1080 with 128 gives 9 * 128 = 1152; a
      // maxCUSize of 0 means no rounding.
      const unsigned    rows = c.maxCUSize == 0 ? c.area.height
                                                : (c.area.height + c.maxCUSize - 1) / c.maxCUSize * c.maxCUSize;
      // Plane length is the stride times the vertically scaled rows plus both vertically scaled
      // margins. For the 4:2:0 luma case that is stride * (1152 + 288).
      length[i] = size_t(s.bufs[i].stride) * ((rows >> getComponentScaleY(id, c.fmt))
                                              + 2 * (c.margin >> getComponentScaleY(id, c.fmt)));
      // Each plane is filled with its own value in turn. If two plane ranges overlapped, the later
      // fill would overwrite samples of the earlier plane, and that plane's count below would fall
      // short.
      std::fill_n(s.allocatedPlanes[i], length[i], Pel(i + 1));
    }
    for (uint32_t i = 0; i < numComp; i++)
    {
      EXPECT_EQ(std::count(s.allocatedPlanes[i], s.allocatedPlanes[i] + length[i], Pel(i + 1)),
                ptrdiff_t(length[i]))
        << "format " << c.fmt << " component " << i;
      EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(s.allocatedPlanes[i]) % 32) << "component " << i;
    }
  }
}

TEST(PelStorage, SwapExchangesMemoryNotSamples)
{
  PelStorage a, b;
  a.create(CHROMA_420, Area(0, 0, 16, 8));
  b.create(CHROMA_420, Area(0, 0, 16, 8));
  a.Y().fill(1);
  b.Y().fill(2);
  // PelBuf copies are plain views, so beforeA keeps pointing at a's old luma memory, which belongs
  // to b after the swap.
  const PelBuf beforeA = a.Y();
  Pel* const   planeA  = a.allocatedPlanes[0];
  // swap exchanges the allocations and views without copying samples, so a now sees b's 2s.
  a.swap(b);
  EXPECT_EQ(2, a.Y().at(3, 3));
  EXPECT_EQ(1, b.Y().at(3, 3));
  EXPECT_EQ(planeA, b.allocatedPlanes[0]);
  EXPECT_EQ(1, beforeA.at(3, 3));   // earlier views keep their memory

  struct Case
  {
    const char*  name;
    ChromaFormat fmt;
    Area         area;
    unsigned     alignment;
    std::string  expected;
  };
  // Each case differs from a in one respect only: format, height, or, through alignment 32, the
  // stride.
  const Case cases[] = {
    { "format", CHROMA_444, Area(0, 0, 16, 8), 0, bufferMessage("swap", 827, "Incompatible formats") },
    { "size", CHROMA_420, Area(0, 0, 16, 16), 0, bufferMessage("swap", 828, "Incompatible formats") },
    { "stride", CHROMA_420, Area(0, 0, 16, 8), 32, bufferMessage("swap", 829, "Incompatible formats") },
  };
  for (const Case& c: cases)
  {
    PelStorage other;
    other.create(c.fmt, c.area, 0, 0, c.alignment);
    Pel* const mine = a.Y().buf;
    EXPECT_EQ(c.expected, exceptionText([&] { a.swap(other); })) << c.name;
    // A refused swap must leave a's planes where they were.
    EXPECT_EQ(mine, a.Y().buf) << c.name;
  }
}

TEST(PelStorage, BlockViewsAndTheirBoundsTest)
{
  PelStorage s;
  s.create(CHROMA_420, Area(0, 0, 16, 8));
  // For a CompArea on Cb, the area is taken in Cb samples. The Cb plane is 8x4 with stride 8, so
  // (2,1) lies 1 * 8 + 2 samples past its start.
  const PelBuf view = s.getBuf(CompArea(COMPONENT_Cb, CHROMA_420, Area(2, 1, 4, 2)));
  EXPECT_EQ(s.Cb().buf + 1 * 8 + 2, view.buf);
  EXPECT_EQ(8, view.stride);
  EXPECT_EQ(Size(4, 2), static_cast<const Size&>(view));

  struct Case
  {
    const char* name;
    Area        block;
    bool        passes;
  };
  // The block's last sample is compared with the plane's 8 * 4 = 32 samples. "Past the last row"
  // ends at 4 * 8 + 7 = 39 and "past the last sample" at 3 * 8 + 8 = 32, so both are refused.
  // (6,1,4,1) ends at 1 * 8 + 9 = 17 and passes.
  const Case cases[] = {
    { "whole plane", Area(0, 0, 8, 4), true },
    { "last sample", Area(7, 3, 1, 1), true },
    { "past the last row", Area(0, 3, 8, 2), false },
    { "past the last sample", Area(4, 3, 5, 1), false },
    // Only the linear position of the last sample is tested.
    { "out on the right of an inner row", Area(6, 1, 4, 1), true },
    { "negative row", Area(0, -2, 4, 1), false },
  };
  for (const Case& c: cases)
  {
    const std::string m = exceptionText([&] { s.getBuf(CompArea(COMPONENT_Cb, CHROMA_420, c.block)); });
    // A passing block yields the empty string from exceptionText.
    EXPECT_EQ(c.passes ? std::string() : bufferMessage("getBuf", 865, "Trying to access a buf outside of bound!"), m)
      << c.name;
  }

  // A UnitArea is given in luma samples and scaled per component, so (4,2,8,4) becomes (2,1,4,2)
  // in Cb and Cr.
  const PelUnitBuf unit = s.getBuf(UnitArea(CHROMA_420, Area(4, 2, 8, 4)));
  ASSERT_EQ(3u, unit.bufs.size());
  EXPECT_EQ(s.Y().bufAt(4, 2), unit.Y().buf);
  EXPECT_EQ(s.Cr().bufAt(2, 1), unit.Cr().buf);
  EXPECT_EQ(Size(4, 2), static_cast<const Size&>(unit.Cr()));
  // The const overload returns a read-only CPelUnitBuf over the same memory.
  const PelStorage& cs   = s;
  const CPelUnitBuf cunit = cs.getBuf(UnitArea(CHROMA_420, Area(4, 2, 8, 4)));
  EXPECT_EQ(s.Cb().bufAt(2, 1), cunit.Cb().buf);
}

TEST(PelStorage, CreateFromBufViewsForeignMemory)
{
  PelStorage owner;
  owner.create(CHROMA_420, Area(0, 0, 8, 8));
  PelStorage viewer;
  // The viewer takes the owner's plane pointers but has no allocation of its own, which is why its
  // allocatedPlanes stays null.
  viewer.createFromBuf(owner.getBuf(UnitArea(CHROMA_420, Area(0, 0, 8, 8))));
  EXPECT_EQ(CHROMA_420, viewer.chromaFormat);
  ASSERT_EQ(3u, viewer.bufs.size());
  EXPECT_EQ(owner.Cr().buf, viewer.Cr().buf);
  EXPECT_EQ(nullptr, viewer.allocatedPlanes[0]);
  viewer.destroy();   // releases nothing it does not own
  EXPECT_EQ(0u, viewer.bufs.size());
  // Filling the owner after the viewer's destroy shows that the owner's planes are still in place.
  owner.Y().fill(3);
}

// ---------------------------------------------------------------------------
// AreaBuf copy, fill and border
// ---------------------------------------------------------------------------

TEST(AreaBuf, CopyFrom)
{
  std::vector<Pel> src(16 * 8), dst(16 * 8, 0);
  for (size_t i = 0; i < src.size(); i++)
  {
    src[i] = Pel(i);
  }
  PelBuf d(dst.data(), 16, 8);
  d.copyFrom(CPelBuf(src.data(), 16, 8));
  EXPECT_EQ(src, dst);

  // Strided: a 3x2 window copied into another window.
  GuardedPlane target(3, 2, 10);
  // src.data() + 17 is row 1, column 1 of the 16-wide source, so the window's (2,1) is src[17 + 16
  // + 2]. The target stride is 3 + 8 + 10 = 21, so the source and target strides differ.
  target.view.copyFrom(CPelBuf(src.data() + 17, 16, 3, 2));
  EXPECT_EQ(src[17], target.view.at(0, 0));
  EXPECT_EQ(src[16 + 17 + 2], target.view.at(2, 1));
  EXPECT_EQ(0, target.guardDamage());

  d.copyFrom(d);   // onto itself: nothing happens

  // Width and height mismatches are each refused by their own check.
  EXPECT_EQ(bufferMessage("copyFrom", 328, "Incompatible size"),
            exceptionText([&] { d.copyFrom(CPelBuf(src.data(), 8, 16)); }));
  EXPECT_EQ(bufferMessage("copyFrom", 329, "Incompatible size"),
            exceptionText([&] { d.copyFrom(CPelBuf(src.data(), 16, 4)); }));

  std::vector<int> coeffs(8, 7), coeffDst(8, 0);
  // copyFrom works the same way on int coefficient buffers.
  CoeffBuf(coeffDst.data(), 4, 2).copyFrom(CCoeffBuf(coeffs.data(), 4, 2));
  EXPECT_EQ(coeffs, coeffDst);
}

TEST(AreaBuf, FillTouchesOnlyTheView)
{
  // Both zero and a negative value are tried. The guard check confirms that neither writes past
  // the 5-wide view into the 12 extra columns.
  for (const Pel value: { Pel(0), Pel(-3) })
  {
    GuardedPlane p(5, 3, 12);
    p.view.fill(value);
    EXPECT_EQ(value, p.view.at(0, 0)) << value;
    EXPECT_EQ(value, p.view.at(4, 2)) << value;
    EXPECT_EQ(0, p.guardDamage()) << value;
  }
  std::vector<int> ints(12, 9);
  CoeffBuf(ints.data(), 4, 3).fill(0);
  EXPECT_EQ(std::vector<int>(12, 0), ints);
}

TEST(AreaBuf, ExtendBorderPelReplicatesEdges)
{
  std::vector<Pel> data(20 * 20, -1);
  // The 4x4 view sits at (8,8) of a 20x20 plane, so an 8-sample border on each side covers the
  // plane exactly.
  PelBuf           view(data.data() + 8 * 20 + 8, 20, 4, 4);
  for (int y = 0; y < 4; y++)
  {
    for (int x = 0; x < 4; x++)
    {
      view.at(x, y) = Pel(10 * y + x);
    }
  }
  // Each border sample takes the nearest view sample. Corners get the corner value, e.g. (0,0)
  // gets 0 and (19,19) gets 10 * 3 + 3 = 33.
  view.extendBorderPel(8);
  for (int y = 0; y < 20; y++)
  {
    for (int x = 0; x < 20; x++)
    {
      const int vx = std::min(std::max(x - 8, 0), 3);
      const int vy = std::min(std::max(y - 8, 0), 3);
      ASSERT_EQ(10 * vy + vx, data[y * 20 + x]) << "x " << x << " y " << y;
    }
  }
  // With stride 19, the view plus two 8-sample borders needs 4 + 16 = 20 columns, one more than
  // the stride, so the extension is refused.
  PelBuf narrow(data.data() + 8 * 19 + 8, 19, 4, 4);
  EXPECT_EQ(bufferMessage("extendBorderPel", 590, "Size of buffer too small to extend"),
            exceptionText([&] { narrow.extendBorderPel(8); }));
}

// ---------------------------------------------------------------------------
// UnitBuf
// ---------------------------------------------------------------------------

TEST(UnitBuf, CopyFromAndCopyClip)
{
  PelStorage src, dst;
  src.create(CHROMA_420, Area(0, 0, 8, 4));
  dst.create(CHROMA_420, Area(0, 0, 8, 4));
  src.Y().fill(-5);
  // The values 300 and 1000 lie outside an 8-bit range but inside a 10-bit one, which the
  // per-component ranges below tell apart.
  src.Cb().fill(300);
  src.Cr().fill(1000);
  dst.copyFrom(src);
  EXPECT_EQ(-5, dst.Y().at(7, 3));
  EXPECT_EQ(1000, dst.Cr().at(3, 1));

  ClpRngs rngs;
  rngs.comp[0] = clpRngForBitDepth(8);
  rngs.comp[1] = clpRngForBitDepth(8);
  rngs.comp[2] = clpRngForBitDepth(10);
  // copyClip clips each plane with its own range: luma -5 becomes 0, Cb 300 becomes 255 at 8 bits,
  // and Cr 1000 stays below the 10-bit maximum of 1023.
  dst.copyClip(src, rngs);
  EXPECT_EQ(0, dst.Y().at(7, 3));
  EXPECT_EQ(255, dst.Cb().at(3, 1));
  EXPECT_EQ(1000, dst.Cr().at(3, 1));

  PelStorage other;
  other.create(CHROMA_444, Area(0, 0, 8, 4));
  EXPECT_EQ(bufferMessage("copyFrom", 776, "Incompatible formats"), exceptionText([&] { dst.copyFrom(other); }));
  EXPECT_EQ(bufferMessage("copyClip", 800, "Incompatible formats"), exceptionText([&] { dst.copyClip(other, rngs); }));

  // A unit with only the luma plane makes copyFrom index a Cb plane that is not there, and the
  // component array's operator[] refuses it.
  const CPelUnitBuf lumaOnly(CHROMA_420, CPelBuf(src.Y()));
  EXPECT_EQ("\nERROR: In function \"operator[]\" in ../source/Lib/CommonLib/TypeDef:1397: "
            "Trying to access an out-of-bound-element",
            exceptionText([&] { dst.copyFrom(lumaOnly); }));
}

// ---------------------------------------------------------------------------
// Sample operations
// ---------------------------------------------------------------------------

TEST(BufferOps, AddAvgValues)
{
  struct Case
  {
    const char* name;
    int         bd;
    Pel         a, b, expected;
  };
  // At 10 bits the shift is 5 and the offset 16400, so -8192 + -8192 + 16400 = 16, and 16 >> 5 =
  // 0. The 12-bit and 14-bit rows both use shift 3, as their worked values show.
  const Case cases[] = {
    { "bd10 floor", 10, -8192, -8192, 0 },
    { "bd10 top", 10, 8176, 8176, 1023 },   // (8176 + 8176 + 16400) >> 5
    { "bd10 mid", 10, 0, 32, 513 },          // (32 + 16400) >> 5
    { "bd12 shift 3", 12, 0, 0, 2048 },      // (4 + 0x4000) >> 3
    { "bd14 shift 3", 14, 100, 100, 2073 },  // (200 + 4 + 0x4000) >> 3
  };
  for (const Case& c: cases)
  {
    // Widths 16, 12 and 6 reach the 8 slot, the 4 slot and the operation's own loop respectively,
    // as WidthClassesChooseTheKernelSlot shows.
    for (const SizeType w: { 16u, 12u, 6u })
    {
      std::vector<Pel> a(w * 2, c.a), b(w * 2, c.b), d(w * 2, 0);
      PelBuf(d.data(), w, 2).addAvg(CPelBuf(a.data(), w, 2), CPelBuf(b.data(), w, 2), clpRngForBitDepth(c.bd));
      EXPECT_EQ(std::vector<Pel>(w * 2, c.expected), d) << c.name << " width " << w;
    }
  }
}

TEST(BufferOps, AddAvgAndReconstructAgreeAcrossWidthClasses)
{
  std::mt19937 gen(7);
  const ClpRng rng = clpRngForBitDepth(10);
  for (const SizeType w: { 16u, 12u, 8u, 6u, 2u })
  {
    // The extra columns differ per plane, so all four operands have different strides.
    GuardedPlane a(w, 3, 1), b(w, 3, 3), avg(w, 3, 2), reco(w, 3, 0);
    fillRandom(a.view, gen, -8192, 8191);
    fillRandom(b.view, gen, -8192, 8191);
    avg.view.addAvg(a.view, b.view, rng);
    reco.view.reconstruct(a.view, b.view, rng);
    for (SizeType y = 0; y < 3; y++)
    {
      for (SizeType x = 0; x < w; x++)
      {
        const int sum = a.view.at(x, y) + b.view.at(x, y);
        // The reference for addAvg is (a + b + 16400) >> 5 clipped to 0..1023; the reference for
        // reconstruct is a + b clipped to the same range.
        ASSERT_EQ(std::min(std::max((sum + 16400) >> 5, 0), 1023), avg.view.at(x, y))
          << "addAvg width " << w << " x " << x << " y " << y;
        ASSERT_EQ(std::min(std::max(sum, 0), 1023), reco.view.at(x, y))
          << "reconstruct width " << w << " x " << x << " y " << y;
      }
    }
    EXPECT_EQ(0, avg.guardDamage()) << "width " << w;
    EXPECT_EQ(0, reco.guardDamage()) << "width " << w;
  }
}

namespace
{
// Records which kernel slot an operation used.
const char* g_calledSlot = nullptr;

// The template argument is the address of a slot name, which gives one distinct function per slot.
// Each spy only records its name and writes no samples.
template<const char* const* Name>
void spyAddAvg(const Pel*, int, const Pel*, int, Pel*, int, int, int, int, int, const ClpRng&)
{
  g_calledSlot = *Name;
}
template<const char* const* Name>
void spyReco(const Pel*, int, const Pel*, int, Pel*, int, int, int, const ClpRng&)
{
  g_calledSlot = *Name;
}
template<const char* const* Name>
void spyLinTf(const Pel*, int, Pel*, int, int, int, int, int, int, const ClpRng&, bool)
{
  g_calledSlot = *Name;
}
const char* const SLOT8 = "8";
const char* const SLOT4 = "4";

// Puts spies into the kernel table for the life of the object.
class KernelSpies
{
public:
  // The whole table is copied before the six entries are replaced, and the destructor writes it
  // back, so the real kernels return when the object goes out of scope.
  KernelSpies() : m_saved(g_pelBufOP)
  {
    g_pelBufOP.addAvg8 = spyAddAvg<&SLOT8>;
    g_pelBufOP.addAvg4 = spyAddAvg<&SLOT4>;
    g_pelBufOP.reco8   = spyReco<&SLOT8>;
    g_pelBufOP.reco4   = spyReco<&SLOT4>;
    g_pelBufOP.linTf8  = spyLinTf<&SLOT8>;
    g_pelBufOP.linTf4  = spyLinTf<&SLOT4>;
  }
  ~KernelSpies() { g_pelBufOP = m_saved; }

private:
  PelBufferOps m_saved;
};
}   // namespace

TEST(BufferOps, WidthClassesChooseTheKernelSlot)
{
  KernelSpies spies;
  const ClpRng rng = clpRngForBitDepth(10);
  struct Case
  {
    SizeType    width;
    const char* slot;   // null: computed by the operation itself
  };
  // Widths divisible by 8 go to the 8 slot, other widths divisible by 4 go to the 4 slot, and
  // widths 6 and 2 use no slot.
  const Case cases[] = { { 16, "8" }, { 8, "8" }, { 12, "4" }, { 4, "4" }, { 6, nullptr }, { 2, nullptr } };
  for (const Case& c: cases)
  {
    std::vector<Pel> a(c.width, 1), b(c.width, 2), d(c.width, 0);
    PelBuf           dst(d.data(), c.width, 1);
    const CPelBuf    ca(a.data(), c.width, 1), cb(b.data(), c.width, 1);
    // "none" stands for no spy having been called.
    const std::string expected = c.slot ? c.slot : "none";

    g_calledSlot = nullptr;
    dst.addAvg(ca, cb, rng);
    EXPECT_EQ(expected, g_calledSlot ? g_calledSlot : "none") << "addAvg width " << c.width;
    g_calledSlot = nullptr;
    dst.reconstruct(ca, cb, rng);
    EXPECT_EQ(expected, g_calledSlot ? g_calledSlot : "none") << "reconstruct width " << c.width;
    g_calledSlot = nullptr;
    dst.linearTransform(1, 0, 0, true, rng);
    EXPECT_EQ(expected, g_calledSlot ? g_calledSlot : "none") << "linearTransform width " << c.width;
    g_calledSlot = nullptr;
    // addWeightedAvg calls none of the spied slots, whatever the width.
    dst.addWeightedAvg(ca, cb, rng, 2);
    EXPECT_EQ(nullptr, g_calledSlot) << "addWeightedAvg width " << c.width;
  }
}

TEST(BufferOps, AddWeightedAvg)
{
  struct Case
  {
    const char* name;
    int8_t      idx;
    Pel         a, b, expected;
  };
  // Index 0 works out to 75200 >> 7 = 587 and index 4 to 65600 >> 7 = 512. The clipped row reaches
  // 163894 >> 7 = 1280, which is above 1023.
  const Case cases[] = {
    { "equal weights floor", 2, -8192, -8192, 0 },
    // (10 * 1000 - 2 * 200 + 64 + 0x10000) >> 7
    { "index 0", 0, 1000, 200, Pel((10 * 1000 - 2 * 200 + 64 + 0x10000) >> 7) },
    // (-2 * 1000 + 10 * 200 + 64 + 0x10000) >> 7
    { "index 4", 4, 1000, 200, Pel((-2 * 1000 + 10 * 200 + 64 + 0x10000) >> 7) },
    { "clipped high", 0, 8191, -8192, 1023 },
  };
  for (const Case& c: cases)
  {
    // Width 3 is not a multiple of 4.
    for (const SizeType w: { 8u, 4u, 3u })
    {
      std::vector<Pel> a(w, c.a), b(w, c.b), d(w, 0);
      PelBuf(d.data(), w, 1)
        .addWeightedAvg(CPelBuf(a.data(), w, 1), CPelBuf(b.data(), w, 1), clpRngForBitDepth(10), c.idx);
      EXPECT_EQ(std::vector<Pel>(w, c.expected), d) << c.name << " width " << w;
    }
  }
}

TEST(BufferOps, LinearTransformAndSubtract)
{
  struct Case
  {
    const char* name;
    int         scale, shift, offset;
    bool        clip;
    Pel         in, expected;
  };
  // The result is (in * scale >> shift) + offset, and a negative shift shifts left: "plain" is
  // (300 >> 1) + 5 = 155. Without clipping the value is kept to 16 bits, so 0x4000 * 4 = 0x10000
  // becomes 0.
  const Case cases[] = {
    { "plain", 3, 1, 5, true, 100, 155 },
    { "negative shift doubles", 3, -1, 0, true, 100, 600 },
    { "clipped", 1, 0, 0, true, 2000, 1023 },
    { "low 16 bits", 4, 0, 0, false, 0x4000, 0 },
    { "negative sample", 5, 2, 1, false, -7, -8 },   // (-35 >> 2) + 1
  };
  for (const Case& c: cases)
  {
    // Widths 8, 4, 2 and 6 cover both kernel slots and the operation's own loop, and GuardedPlane
    // checks that none of them writes past the view.
    for (const SizeType w: { 8u, 4u, 2u, 6u })
    {
      GuardedPlane p(w, 2, 12);
      p.view.fill(c.in);
      p.view.linearTransform(c.scale, c.shift, c.offset, c.clip, clpRngForBitDepth(10));
      EXPECT_EQ(c.expected, p.view.at(w - 1, 1)) << c.name << " width " << w;
      EXPECT_EQ(c.expected, p.view.at(0, 0)) << c.name << " width " << w;
      EXPECT_EQ(0, p.guardDamage()) << c.name << " width " << w;
    }
  }

  std::vector<Pel> s(4, 3);
  // subtract does not clip: 3 - 5 = -2, and -32768 - 1 wraps to 32767.
  PelBuf(s.data(), 4, 1).subtract(5);
  EXPECT_EQ(std::vector<Pel>(4, -2), s);
  std::vector<Pel> wrap(2, -32768);
  PelBuf(wrap.data(), 2, 1).subtract(1);
  EXPECT_EQ(std::vector<Pel>(2, 32767), wrap);
}

TEST(BufferOps, WidthOneIsRefusedBeforeAnyWrite)
{
  std::vector<Pel> d(4, 7);
  const std::vector<Pel> src(4, 1);
  PelBuf           col(d.data(), 1, 4);
  const CPelBuf    srcCol(src.data(), 1, 4);
  const ClpRng     rng = clpRngForBitDepth(10);
  struct Case
  {
    const char*           name;
    std::string           expected;
    std::function<void()> op;
  };
  const std::string text = "Blocks of width = 1 not supported";
  // The subtract case expects linearTransform's message, because subtract runs through
  // linearTransform and its width-1 check.
  const Case        cases[] = {
    { "scaleSignal", bufferMessage("scaleSignal", 512, text.c_str()), [&] { col.scaleSignal(1024, true, rng); } },
    { "toLast", bufferMessage("toLast", 602, text.c_str()), [&] { col.toLast(rng); } },
    { "copyClip", bufferMessage("copyClip", 645, text.c_str()), [&] { col.copyClip(srcCol, rng); } },
    { "linearTransform", bufferMessage("linearTransform", 706, text.c_str()),
      [&] { col.linearTransform(2, 0, 0, true, rng); } },
    { "subtract", bufferMessage("linearTransform", 706, text.c_str()), [&] { col.subtract(1); } },
  };
  for (const Case& c: cases)
  {
    EXPECT_EQ(c.expected, exceptionText(c.op)) << c.name;
    // Each refusal comes before any sample changes, so the column keeps its 7s.
    EXPECT_EQ(std::vector<Pel>(4, 7), d) << c.name;
  }
  // The inverse direction has no such limit.
  col.scaleSignal(2048, false, rng);
  // The inverse scale 2048 is the unit scale, so the column is accepted and left at 7.
  EXPECT_EQ(std::vector<Pel>(4, 7), d);
}

TEST(BufferOps, CopyClip)
{
  const std::vector<Pel> src = { -5, 0, 512, 1023, 1024, 32767 };
  std::vector<Pel>       dst(6, 0);
  // At 10 bits samples are clamped to 0..1023: -5 becomes 0, and 1024 and 32767 become 1023.
  PelBuf(dst.data(), 3, 2).copyClip(CPelBuf(src.data(), 3, 2), clpRngForBitDepth(10));
  EXPECT_EQ((std::vector<Pel>{ 0, 0, 512, 1023, 1023, 1023 }), dst);
}

TEST(BufferOps, ScaleSignal)
{
  struct Case
  {
    const char* name;
    bool        forward;
    int         scale;
    Pel         in, expected;
  };
  // In the inverse direction, 2048 is the unit scale and 1024 halves with rounding away from zero,
  // so 3 becomes 2 and -3 becomes -2. The inverse input is first limited to -1024..1023 and the
  // result to 16 bits, so 1023 * 512 = 523776 ends at 32767. The forward scale 1024 doubles and
  // limits to -1023..1023.
  const Case cases[] = {
    { "inverse unit scale", false, 2048, 100, 100 },
    { "inverse unit scale negative", false, 2048, -100, -100 },
    { "inverse half", false, 1024, 3, 2 },
    { "inverse half negative", false, 1024, -3, -2 },
    { "inverse limits the input first", false, 2048, 2000, 1023 },
    { "inverse limits negative input", false, 2048, -2000, -1024 },
    { "inverse limits to 16 bits", false, 1 << 20, 1023, 32767 },
    { "forward double", true, 1024, 3, 6 },
    { "forward double negative", true, 1024, -3, -6 },
    { "forward limited", true, 1024, 1000, 1023 },
    { "forward limited negative", true, 1024, -1000, -1023 },
  };
  for (const Case& c: cases)
  {
    std::vector<Pel> d(4, c.in);
    PelBuf(d.data(), 2, 2).scaleSignal(c.scale, c.forward, clpRngForBitDepth(10));
    EXPECT_EQ(std::vector<Pel>(4, c.expected), d) << c.name;
  }
}

TEST(BufferOps, RspSignalLooksUpEverySample)
{
  // The table maps i to 1023 - i, and every sample is replaced by the entry at its own value.
  std::vector<Pel> lut(1024);
  for (size_t i = 0; i < lut.size(); i++)
  {
    lut[i] = Pel(1023 - i);
  }
  std::vector<Pel> d = { 0, 1, 512, 1023 };
  PelBuf(d.data(), 2, 2).rspSignal(lut);
  EXPECT_EQ((std::vector<Pel>{ 1023, 1022, 511, 0 }), d);

  // Values below 0 or past the table's last index are refused with an error naming the mapping
  // table.
  for (const Pel bad: { Pel(-1), Pel(1024) })
  {
    std::vector<Pel> b = { 5, bad };
    const std::string m = exceptionText([&] { PelBuf(b.data(), 2, 1).rspSignal(lut); });
    EXPECT_NE(std::string::npos, m.find("outside the mapping table")) << bad << ": " << m;
  }
}

TEST(BufferOps, ToLast)
{
  struct Case
  {
    int bd;
    Pel in, expected;
  };
  // The expected values match addAvg with the same sample on both sides, e.g. 8176 at 10 bits
  // gives 1023 and 100 at 14 bits gives 2073, as in AddAvgValues.
  const Case cases[] = {
    { 10, -8192, 0 }, { 10, 8176, 1023 }, { 10, 0, 512 }, { 8, 0, 128 }, { 14, 100, 2073 },
  };
  for (const Case& c: cases)
  {
    // Width 3: every sample converted, nothing beyond the view touched.
    GuardedPlane p(3, 2, 9);
    p.view.fill(c.in);
    p.view.toLast(clpRngForBitDepth(c.bd));
    EXPECT_EQ(c.expected, p.view.at(2, 1)) << "bd " << c.bd << " in " << c.in;
    EXPECT_EQ(c.expected, p.view.at(0, 0)) << "bd " << c.bd << " in " << c.in;
    EXPECT_EQ(0, p.guardDamage()) << "bd " << c.bd << " in " << c.in;
  }
}
