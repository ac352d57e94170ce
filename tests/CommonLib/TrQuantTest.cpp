/*
 * Checks the inverse quantisation and transform stage of TrQuant against the plain matrix
 * references in trref. It covers kernel choice, what each buffer of a transform unit holds after a
 * run, lossless and transform-skip paths, zero-out regions, residual DPCM, and the exceptions
 * malformed blocks raise. Each test builds a fixture, sets SPS, coding-unit and transform-unit
 * fields, loads levels, runs one component, then reads the dequantised, LFNST and residual
 * buffers. References are computed from the dequantised coefficients the run itself left, so they
 * check the transforms given the dequantiser's output. BufferContentsOfEveryCase and the lossless
 * test also check the dequantised values themselves.
 */
#include "CommonLib/TrQuant.h"

#include "CommonLib/Lfnst.h"
#include "CommonLib/TrQuant_EMT.h"
#include "QuantFixture.h"
#include "TrQuantFixture.h"
#include "TrQuantReference.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
// Sentinel compared element by element with the LFNST buffer, to show that a run left that buffer
// unwritten.
const TCoeff MARK = 0x5a5a5a5a;

// Flattens a coefficient buffer row by row, y outer, so element y * width + x matches the raster
// layout the trref functions take and return.
std::vector<int> toVector(const CCoeffBuf& b)
{
  std::vector<int> v;
  for (SizeType y = 0; y < b.height; y++)
  {
    for (SizeType x = 0; x < b.width; x++)
    {
      v.push_back(b.at(x, y));
    }
  }
  return v;
}

// Same flattening for a sample buffer, used for residuals.
std::vector<int> toVector(const CPelBuf& b)
{
  std::vector<int> v;
  for (SizeType y = 0; y < b.height; y++)
  {
    for (SizeType x = 0; x < b.width; x++)
    {
      v.push_back(b.at(x, y));
    }
  }
  return v;
}

// Levels with a few non-zero values in the top-left 4 x 4 and a varied pattern.
std::vector<TCoeff> lowFrequencyLevels(unsigned w, unsigned h, int scale = 1)
{
  std::vector<TCoeff> v(size_t(w) * h, 0);
  const int           pattern[16] = { 40, -12, 7, 3, -9, 5, -2, 1, 4, -3, 2, 0, -1, 1, 0, 2 };
  for (int i = 0; i < 16; i++)
  {
    // Pattern entry i goes to column i % 4, row i / 4: with w = 8, entry 6 (value -2) lands at
    // index 1 * 8 + 2 = 10. The write assumes w and h of at least 4, which every caller keeps.
    // Entries 11 and 14 are zero, so 14 levels are non-zero, each multiplied by scale.
    v[(i / 4) * w + i % 4] = pattern[i] * scale;
  }
  return v;
}
}   // namespace

// ---------------------------------------------------------------------------
// Kernel selection
// ---------------------------------------------------------------------------

TEST(TrQuant, KernelPairForEveryRule)
{
  enum
  {
    INTRA,
    INTER
  };
  // One row per derivation rule: SPS MTS flags, coding-unit fields and the unit's index go in, and
  // the expected horizontal and vertical kernels come out. The transform unit can be smaller than
  // the coding unit, as ISP and SBT partitions are.
  const struct Case
  {
    const char* name;
    int         kind;
    ComponentID comp;
    unsigned    cuW, cuH;   // the coding unit
    unsigned    tuW, tuH;   // the transform unit (luma)
    bool        mts, explicitIntra, explicitInter;
    uint32_t    lfnst;
    bool        mip;
    uint8_t     isp, sbtInfo, mtsIdx;
    int         hor, ver;
  } cases[] = {
    { "implicit 8x32", INTRA, COMPONENT_Y, 8, 32, 8, 32, true, false, false, 0, false, 0, 0, 0, DST7, DCT2 },
    { "implicit 4x4", INTRA, COMPONENT_Y, 4, 4, 4, 4, true, false, false, 0, false, 0, 0, 0, DST7, DST7 },
    { "implicit 16x64", INTRA, COMPONENT_Y, 16, 64, 16, 64, true, false, false, 0, false, 0, 0, 0, DST7, DCT2 },
    { "implicit with LFNST", INTRA, COMPONENT_Y, 8, 32, 8, 32, true, false, false, 1, false, 0, 0, 0, DCT2, DCT2 },
    { "implicit with MIP", INTRA, COMPONENT_Y, 8, 8, 8, 8, true, false, false, 0, true, 0, 0, 0, DCT2, DCT2 },
    { "implicit chroma", INTRA, COMPONENT_Cb, 8, 8, 8, 8, true, false, false, 0, false, 0, 0, 0, DCT2, DCT2 },
    { "ISP 4x4", INTRA, COMPONENT_Y, 16, 4, 4, 4, true, true, false, 0, false, 2, 0, 0, DST7, DST7 },
    { "ISP 32 wide", INTRA, COMPONENT_Y, 32, 16, 32, 4, true, true, false, 0, false, 1, 0, 0, DCT2, DST7 },
    { "ISP over explicit index", INTRA, COMPONENT_Y, 16, 16, 16, 4, true, true, false, 0, false, 1, 0, 5, DST7, DST7 },
    { "ISP, MTS off", INTRA, COMPONENT_Y, 16, 4, 4, 4, false, false, false, 0, false, 2, 0, 0, DCT2, DCT2 },
    { "SBT ver half pos 0", INTER, COMPONENT_Y, 32, 32, 16, 32, true, false, true, 0, false, 0, 0x01, 4, DCT8, DST7 },
    { "SBT ver half pos 1", INTER, COMPONENT_Y, 32, 32, 16, 32, true, false, true, 0, false, 0, 0x11, 0, DST7, DST7 },
    { "SBT ver quad pos 0", INTER, COMPONENT_Y, 32, 32, 8, 32, true, false, false, 0, false, 0, 0x03, 0, DCT8, DST7 },
    { "SBT ver, 64 high", INTER, COMPONENT_Y, 32, 64, 16, 64, true, false, false, 0, false, 0, 0x01, 0, DCT2, DCT2 },
    { "SBT hor half pos 0", INTER, COMPONENT_Y, 32, 32, 32, 16, true, false, false, 0, false, 0, 0x02, 0, DST7, DCT8 },
    { "SBT hor quad pos 1", INTER, COMPONENT_Y, 32, 32, 32, 8, true, false, false, 0, false, 0, 0x14, 0, DST7, DST7 },
    { "SBT hor, 64 wide", INTER, COMPONENT_Y, 64, 64, 64, 32, true, false, false, 0, false, 0, 0x02, 0, DCT2, DCT2 },
    { "SBT chroma", INTER, COMPONENT_Cb, 32, 32, 16, 32, true, false, false, 0, false, 0, 0x01, 0, DCT2, DCT2 },
    { "SBT, MTS off", INTER, COMPONENT_Y, 32, 32, 16, 32, false, false, true, 0, false, 0, 0x01, 0, DCT2, DCT2 },
    { "explicit inter 2", INTER, COMPONENT_Y, 16, 16, 16, 16, true, false, true, 0, false, 0, 0, 2, DST7, DST7 },
    { "explicit inter 3", INTER, COMPONENT_Y, 16, 16, 16, 16, true, false, true, 0, false, 0, 0, 3, DCT8, DST7 },
    { "explicit inter 4", INTER, COMPONENT_Y, 16, 16, 16, 16, true, false, true, 0, false, 0, 0, 4, DST7, DCT8 },
    { "explicit inter 5", INTER, COMPONENT_Y, 16, 16, 16, 16, true, false, true, 0, false, 0, 0, 5, DCT8, DCT8 },
    { "explicit inter 4 chroma", INTER, COMPONENT_Cb, 16, 16, 16, 16, true, false, true, 0, false, 0, 0, 4, DCT2, DCT2 },
    { "explicit inter index 1", INTER, COMPONENT_Y, 16, 16, 16, 16, true, false, true, 0, false, 0, 0, 1, DCT2, DCT2 },
    { "inter, explicit off", INTER, COMPONENT_Y, 16, 16, 16, 16, true, true, false, 0, false, 0, 0, 4, DCT2, DCT2 },
    { "explicit intra 3", INTRA, COMPONENT_Y, 16, 16, 16, 16, true, true, false, 0, false, 0, 0, 3, DCT8, DST7 },
    { "explicit intra 0", INTRA, COMPONENT_Y, 8, 8, 8, 8, true, true, false, 0, false, 0, 0, 0, DCT2, DCT2 },
    { "intra, MTS off", INTRA, COMPONENT_Y, 8, 8, 8, 8, false, true, true, 0, false, 0, 0, 2, DCT2, DCT2 },
    // Malformed SBT units keep DCT-II instead of stopping the program.
    { "SBT index 5", INTER, COMPONENT_Y, 32, 32, 16, 32, true, false, false, 0, false, 0, 0x05, 0, DCT2, DCT2 },
    { "SBT ver, 64 wide", INTER, COMPONENT_Y, 64, 32, 64, 32, true, false, false, 0, false, 0, 0x01, 0, DCT2, DCT2 },
    { "SBT hor, 64 high", INTER, COMPONENT_Y, 32, 64, 32, 64, true, false, false, 0, false, 0, 0x02, 0, DCT2, DCT2 },
  };
  // Each case gets a fresh fixture, so flags set for one row cannot carry into the next.
  for (const Case& c: cases)
  {
    QuantFixture f(CHROMA_420, c.cuW, c.cuH);
    f.sps->sps_mts_enabled_flag                = c.mts;
    f.sps->sps_explicit_mts_intra_enabled_flag = c.explicitIntra;
    f.sps->sps_explicit_mts_inter_enabled_flag = c.explicitInter;
    f.cu.predMode = c.kind == INTRA ? MODE_INTRA : MODE_INTER;
    f.cu.lfnstIdx = c.lfnst;
    f.cu.mipFlag  = c.mip;
    f.cu.ispMode  = c.isp;
    f.cu.sbtInfo  = c.sbtInfo;
    // The unit's area is tuW x tuH at the origin, independent of the coding-unit size given to the
    // fixture; the SBT rows rely on this to describe a half or a quarter of a 32 x 32 unit.
    TransformUnit tu(CHROMA_420, Area(0, 0, c.tuW, c.tuH));
    tu.cu     = &f.cu;
    tu.cs     = &f.cs;
    tu.mtsIdx = c.mtsIdx;
    TrQuant trQuant;   // no init: the widgets ask without one
    // Starting both outputs at -1 lets a case catch a call that leaves one unset, unless the
    // expected kernel is itself -1.
    int     hor = -1;
    int     ver = -1;
    trQuant.getTrTypes(tu, c.comp, hor, ver);
    EXPECT_EQ(hor, c.hor) << c.name;
    EXPECT_EQ(ver, c.ver) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Contents of the unit's buffers
// ---------------------------------------------------------------------------

TEST(TrQuant, BufferContentsOfEveryCase)
{
  // Each case fixes the block size, the SPS LFNST flag, the LFNST and MTS indices and the luma
  // intra mode; mtsIdx 1 selects transform skip, as the residual check below assumes.
  const struct Case
  {
    const char* name;
    unsigned    w, h;
    bool        spsLfnst;
    uint32_t    lfnstIdx;
    uint8_t     mtsIdx;
    unsigned    mode;
  } cases[] = {
    { "DCT-II, LFNST off", 8, 8, false, 0, 0, 0 },
    { "DCT-II, LFNST on but unused", 16, 8, true, 0, 0, 0 },
    { "LFNST 8x8", 8, 8, true, 1, 0, 18 },
    { "LFNST 16x8", 16, 8, true, 2, 0, 50 },
    { "LFNST 4x4", 4, 4, true, 1, 0, 0 },
    { "LFNST 4x16", 4, 16, true, 1, 0, 34 },
    { "transform skip, LFNST on", 4, 4, true, 1, 1, 0 },
    { "transform skip, LFNST off", 4, 4, false, 0, 1, 0 },
  };
  for (const Case& c: cases)
  {
    TrQuantFixture f(CHROMA_400, c.w, c.h, c.mode);
    f.sps().sps_lfnst_enabled_flag = c.spsLfnst;
    f.cu->lfnstIdx                 = c.lfnstIdx;
    f.tu->mtsIdx                   = c.mtsIdx;
    // The display planes are marked before the run; afterwards the LFNST buffer is expected to
    // read back as MARK whenever the SPS leaves LFNST off.
    f.setLevels(COMPONENT_Y, lowFrequencyLevels(c.w, c.h));
    f.markDisplayPlanes(COMPONENT_Y);
    f.run(COMPONENT_Y);

    const std::vector<int> dq    = toVector(f.tu->getCoeffsDQ(COMPONENT_Y));
    const std::vector<int> lf    = toVector(f.tu->getCoeffsLfnst(COMPONENT_Y));
    const std::vector<int> resi  = toVector(f.resi(COMPONENT_Y));
    // Levels are read through a const reference, which picks the const overload of getCoeffs.
    const std::vector<int> level = toVector(static_cast<const TransformUnit&>(*f.tu).getCoeffs(COMPONENT_Y));
    // QP 4: level x 64, shifted by 6 - transform shift (plus one for odd log2 sums).
    const int rightShift = 6 - (15 - 8 - int(floorLog2(c.w) + floorLog2(c.h)) / 2);
    for (size_t i = 0; i < dq.size(); i++)
    {
      // Worked case 16x8: the log2 sum is 7, the transform shift is 7 - 3 = 4 and rightShift is 2;
      // the odd sum gives scale 90 and rs 3, so level 40 becomes (3600 + 4) >> 3 = 450. For 8x8
      // the sum is 6, so level 40 becomes (2560 + 2) >> 2 = 640.
      const int scale = (floorLog2(c.w) + floorLog2(c.h)) % 2 ? 90 : 64;
      const int rs    = (floorLog2(c.w) + floorLog2(c.h)) % 2 ? rightShift + 1 : rightShift;
      ASSERT_EQ(dq[i], int(trref::roundShift(int64_t(level[i]) * scale, rs))) << c.name << " at " << i;
    }

    if (!c.spsLfnst)
    {
      // With LFNST off in the SPS, the LFNST buffer is never written, even though the unit still
      // runs.
      EXPECT_EQ(lf, std::vector<int>(lf.size(), MARK)) << c.name << ": not written";
    }
    // When no LFNST kernel is applied, the expected LFNST buffer is the dequantised block
    // unchanged; transform skip (mtsIdx 1) leaves it unchanged as well.
    std::vector<int> expectLf = dq;
    if (c.lfnstIdx != 0 && c.mtsIdx != 1)
    {
      // The set and transpose flag come from the same mode derivation the stage uses, so only the
      // matrix product and its output placement are checked independently.
      const unsigned idx = f.trQuant.getLFNSTIntraMode(PU::getWideAngIntraMode(*f.tu, c.mode, COMPONENT_Y));
      expectLf = trref::inverseLfnst(dq, c.w, c.h, g_lfnstLut[idx], int(c.lfnstIdx) - 1,
                                     f.trQuant.getTransposeFlag(idx));
      // Guards against a vacuous match: the reference must have changed the block, otherwise the
      // equality below would also pass for a stage that skipped LFNST.
      EXPECT_NE(expectLf, dq) << c.name;
    }
    if (c.spsLfnst)
    {
      EXPECT_EQ(lf, expectLf) << c.name;
    }

    std::vector<int> expectResi;
    if (c.mtsIdx == 1)
    {
      // Transform skip undoes only the transform shift. For 4x4 that shift is 15 - 8 - 2 = 5, so
      // level 40, dequantised to (2560 + 1) >> 1 = 1280, comes back as (1280 + 16) >> 5 = 40.
      const int tsShift = 15 - 8 - int(floorLog2(c.w) + floorLog2(c.h)) / 2;
      for (int v: dq)
      {
        expectResi.push_back(int(trref::roundShift(v, tsShift)));
      }
    }
    else
    {
      // The LFNST zero-out keeps only the region it wrote.
      std::vector<int> in = expectLf;
      if (c.lfnstIdx != 0)
      {
        // A side of 4 keeps the top-left 4 x 4, otherwise 8 x 8, matching the small and large
        // output regions of trref::outputPosition.
        const unsigned keepW = (c.w == 4 || c.h == 4) ? 4 : 8;
        const unsigned keepH = keepW;
        for (unsigned y = 0; y < c.h; y++)
        {
          for (unsigned x = 0; x < c.w; x++)
          {
            if (x >= keepW || y >= keepH)
            {
              in[y * c.w + x] = 0;
            }
          }
        }
      }
      // Every non-skip case here expects DCT-II in both directions at bit depth 8.
      expectResi = trref::inverse2d(in, c.w, c.h, DCT2, DCT2, 8);
    }
    EXPECT_EQ(resi, expectResi) << c.name;
  }
}

TEST(TrQuant, LosslessUnitKeepsTheLowBitsOfItsLevels)
{
  TrQuantFixture f(CHROMA_400, 4, 4);
  // A lossless unit bypasses dequantisation and the transform, so its levels go straight to the
  // residual.
  f.cu->transQuantBypass = true;
  f.sps().sps_lfnst_enabled_flag = true;
  std::vector<TCoeff> levels(16, 0);
  levels[0]  = 70000;
  levels[1]  = -70000;
  levels[15] = 12;
  f.setLevels(COMPONENT_Y, levels);
  f.markDisplayPlanes(COMPONENT_Y);
  f.run(COMPONENT_Y);
  // Residual samples keep the low 16 bits as a signed value: 70000 - 65536 = 4464, and -70000
  // gives -4464.
  EXPECT_EQ(f.resi(COMPONENT_Y).at(0, 0), 4464);
  EXPECT_EQ(f.resi(COMPONENT_Y).at(1, 0), -4464);
  EXPECT_EQ(f.resi(COMPONENT_Y).at(3, 3), 12);
  // The dequantised buffer keeps the full level, so only the residual wraps.
  EXPECT_EQ(f.tu->getCoeffsDQ(COMPONENT_Y).at(0, 0), 70000);
  EXPECT_EQ(f.tu->getCoeffsDQ(COMPONENT_Y).at(1, 0), -70000);
  // LFNST is enabled in the SPS, yet a lossless unit leaves the LFNST buffer untouched.
  EXPECT_EQ(toVector(f.tu->getCoeffsLfnst(COMPONENT_Y)), std::vector<int>(16, MARK));

  // Rotated for a 4-wide intra block when the SPS asks for it, in both copies.
  f.sps().m_spsRangeExtension.transform_skip_rotation_enabled_flag = true;
  // No new levels are set, so the second run works on the same ones.
  f.run(COMPONENT_Y);
  // The rotation maps (x, y) to (3 - x, 3 - y). The level at (0, 0) lands at (3, 3), the one at
  // (3, 3) lands at (0, 0), and -70000 moves from (1, 0) to (2, 3).
  EXPECT_EQ(f.resi(COMPONENT_Y).at(3, 3), 4464);
  EXPECT_EQ(f.resi(COMPONENT_Y).at(0, 0), 12);
  EXPECT_EQ(f.tu->getCoeffsDQ(COMPONENT_Y).at(2, 3), -70000);
}

// ---------------------------------------------------------------------------
// Separable transform: zero-out extents and one-wide blocks
// ---------------------------------------------------------------------------

TEST(TrQuant, CoefficientsBeyondTheZeroOutAreIgnored)
{
  // keepW x keepH is the top-left region the stage is expected to read; hor and ver are the
  // kernels the reference uses for the whole block.
  const struct Case
  {
    const char* name;
    unsigned    w, h;
    uint8_t     mtsIdx;    // with explicit intra MTS enabled
    uint32_t    lfnstIdx;  // with the SPS enabling LFNST
    unsigned    keepW, keepH;
    int         hor, ver;
  } cases[] = {
    { "64x64 DCT-II", 64, 64, 0, 0, 32, 32, DCT2, DCT2 },
    { "32x16 DST-VII", 32, 16, 2, 0, 16, 16, DST7, DST7 },
    // Trailing rows are skipped only by kernels that use the zero tail: the
    // 32-point DCT-VIII reads all of them.
    { "16x32 DCT-VIII", 16, 32, 5, 0, 16, 32, DCT8, DCT8 },
    { "4x8 DST-VII with LFNST", 4, 8, 2, 3, 4, 4, DST7, DST7 },
    { "16x8 LFNST", 16, 8, 0, 3, 8, 8, DCT2, DCT2 },
    { "16x4 LFNST", 16, 4, 0, 3, 4, 4, DCT2, DCT2 },
    { "8x16 LFNST, 16-point DCT-II reads every row", 8, 16, 0, 3, 8, 16, DCT2, DCT2 },
  };
  for (const Case& c: cases)
  {
    TrQuantFixture f(CHROMA_400, c.w, c.h, 0);
    f.sps().sps_mts_enabled_flag                = true;
    f.sps().sps_explicit_mts_intra_enabled_flag = true;
    f.sps().sps_lfnst_enabled_flag              = c.lfnstIdx != 0;
    // LFNST index 3 passes the mode check and leaves the coefficients alone,
    // so only the zero-out shows.
    f.cu->lfnstIdx = c.lfnstIdx;
    f.tu->mtsIdx   = c.mtsIdx;
    // The kept region holds only the low-frequency pattern. Every position outside it gets -1, 0
    // or 1 from (x + y) % 3 - 1, so a stage that read those positions would change the residual.
    std::vector<TCoeff> levels = lowFrequencyLevels(c.w, c.h);
    for (unsigned y = 0; y < c.h; y++)
    {
      for (unsigned x = 0; x < c.w; x++)
      {
        if (x >= c.keepW || y >= c.keepH)
        {
          levels[y * c.w + x] = ((x + y) % 3) - 1;
        }
      }
    }
    f.setLevels(COMPONENT_Y, levels);
    f.run(COMPONENT_Y);
    // The same region is zeroed in a copy of the dequantised block, so the reference transforms
    // only what should be read, whatever the dequantiser put in those positions.
    std::vector<int> dq = toVector(f.tu->getCoeffsDQ(COMPONENT_Y));
    for (unsigned y = 0; y < c.h; y++)
    {
      for (unsigned x = 0; x < c.w; x++)
      {
        if (x >= c.keepW || y >= c.keepH)
        {
          dq[y * c.w + x] = 0;
        }
      }
    }
    // This match holds only if the residual does not depend on coefficients outside the kept
    // region.
    EXPECT_EQ(toVector(f.resi(COMPONENT_Y)), trref::inverse2d(dq, c.w, c.h, c.hor, c.ver, 8)) << c.name;
  }
}

TEST(TrQuant, OneWideBlocksUseOneMoreBitOfShift)
{
  const struct Case
  {
    const char* name;
    unsigned    w, h;
    int         bitDepth;
  } cases[] = { { "1x16, 8 bits", 1, 16, 8 }, { "16x1, 8 bits", 16, 1, 8 }, { "1x4, 10 bits", 1, 4, 10 } };
  for (const Case& c: cases)
  {
    // The fixture's own unit is 16 x 16; the one-wide unit is added next to it at (16, 16) and
    // shares its coding unit.
    TrQuantFixture f(CHROMA_400, 16, 16, 0, c.bitDepth);
    TransformUnit& tu = f.t.cs.addTU(UnitArea(CHROMA_400, Area(16, 16, c.w, c.h)), CHANNEL_TYPE_LUMA);
    tu.cu             = f.cu;
    CoeffBuf levels   = tu.getCoeffs(COMPONENT_Y);
    levels.fill(0);
    // Only the first two levels in buffer order are non-zero, which works for both a 1 x n and an
    // n x 1 layout.
    levels.buf[0] = 300;
    levels.buf[1] = -100;
    PelBuf resi   = f.t.cs.getResiBuf(tu.Y());
    // invTransformNxN is called directly with the fixture's QP, not through run.
    f.trQuant.invTransformNxN(tu, COMPONENT_Y, resi, f.qp());
    const unsigned   n   = c.w * c.h;
    const std::vector<int> dq = toVector(static_cast<const TransformUnit&>(tu).getCoeffsDQ(COMPONENT_Y));
    // The reference treats the block as one line of n = w * h points in a single pass, with a
    // shift of 20 - bit depth plus one: 13 at 8 bits and 11 at 10 bits.
    const std::vector<int> expect = trref::pass1d(dq, n, 1, DCT2, 20 - c.bitDepth + 1);
    EXPECT_EQ(toVector(resi), expect) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Transform skip and residual DPCM
// ---------------------------------------------------------------------------

TEST(TrQuant, TransformSkipShiftsAndRotates)
{
  // Each case puts one value at (0, 0), applies transform skip, and reads the sample where that
  // value lands.
  const struct Case
  {
    const char* name;
    unsigned    size;
    int         bitDepth;
    bool        rotate;
    TCoeff      coeff;
    int         x, y;   // where the value of (0, 0) lands
    Pel         expect;
  } cases[] = {
    { "4x4 at 8 bits", 4, 8, false, 100, 0, 0, 3 },
    { "4x4 rotated", 4, 8, true, 100, 3, 3, 3 },
    { "4x4 negative rounds down", 4, 8, false, -100, 0, 0, -3 },
    { "32x32 at 12 bits scales up", 32, 12, false, 100, 0, 0, 400 },
    // A negative value under a negative shift is scaled, not shifted.
    { "32x32 at 12 bits, negative", 32, 12, false, -3, 0, 0, -12 },
    { "32x32 at 12 bits wraps", 32, 12, false, 10000, 0, 0, -25536 },
  };
  for (const Case& c: cases)
  {
    TrQuantFixture f(CHROMA_400, c.size, c.size, 0, c.bitDepth);
    f.sps().m_spsRangeExtension.transform_skip_rotation_enabled_flag = c.rotate;
    f.tu->mtsIdx = 1;
    std::vector<TCoeff> coeff(size_t(c.size) * c.size, 0);
    // Traced: 4x4 at 8 bits shifts by 5, so (100 + 16) >> 5 = 3 and (-100 + 16) >> 5 = -3. 32x32
    // at 12 bits has shift 15 - 12 - 5 = -2 and scales by 4, so 100 becomes 400, -3 becomes -12,
    // and 10000 becomes 40000, which wraps to 40000 - 65536 = -25536.
    coeff[0] = c.coeff;
    CCoeffBuf in(coeff.data(), c.size, c.size);
    PelBuf    resi = f.resi(COMPONENT_Y);
    // Prefilling with 77 makes the check at (1, 1) show that the zero input was written there
    // rather than left over.
    resi.fill(77);
    // Called directly with a separate input buffer, so no dequantisation runs first.
    f.trQuant.xITransformSkip(in, resi, *f.tu, COMPONENT_Y);
    EXPECT_EQ(resi.at(c.x, c.y), c.expect) << c.name;
    EXPECT_EQ(resi.at(1, 1), 0) << c.name;
  }
}

TEST(TrQuant, ResidualDpcmAccumulatesWithoutClippingTheSum)
{
  // For inter units, rdpcm is the direction, as the expected outputs show: 2 vertical, 1
  // horizontal, 0 none. Intra units take the direction from the luma mode, with 50 vertical and 18
  // horizontal.
  const struct Case
  {
    const char*      name;
    PredMode         pred;
    bool             implicit, explicitFlag;
    bool             lossless;
    uint8_t          mtsIdx;
    unsigned         mode;     // intra: the luma mode
    int              rdpcm;    // inter: the unit's direction
    std::vector<int> expect;   // 3 x 3, raster
  } cases[] = {
    { "inter vertical", MODE_INTER, false, true, false, 1, 0, 2, { 32767, 1, 5, 32767, 3, 6, 32767, 5, 11 } },
    { "inter horizontal", MODE_INTER, false, true, false, 1, 0, 1, { 32767, 32767, 32767, 1, 3, 4, -1, 1, 6 } },
    { "inter off", MODE_INTER, false, true, false, 1, 0, 0, { 32767, 1, 5, 1, 2, 1, -1, 2, 5 } },
    { "inter, transformed", MODE_INTER, false, true, false, 0, 0, 2, { 32767, 1, 5, 1, 2, 1, -1, 2, 5 } },
    { "inter, lossless", MODE_INTER, false, true, true, 0, 0, 2, { 32767, 1, 5, 32767, 3, 6, 32767, 5, 11 } },
    { "inter, not enabled", MODE_INTER, true, false, false, 1, 0, 2, { 32767, 1, 5, 1, 2, 1, -1, 2, 5 } },
    { "intra 50", MODE_INTRA, true, false, false, 1, 50, 0, { 32767, 1, 5, 32767, 3, 6, 32767, 5, 11 } },
    { "intra 18", MODE_INTRA, true, false, false, 1, 18, 0, { 32767, 32767, 32767, 1, 3, 4, -1, 1, 6 } },
    { "intra 2", MODE_INTRA, true, false, false, 1, 2, 2, { 32767, 1, 5, 1, 2, 1, -1, 2, 5 } },
  };
  for (const Case& c: cases)
  {
    TrQuantFixture f(CHROMA_400, 4, 4, c.mode);
    f.cu->predMode                                          = c.pred;
    f.cu->transQuantBypass                                  = c.lossless;
    f.sps().m_spsRangeExtension.implicit_rdpcm_enabled_flag = c.implicit;
    f.sps().m_spsRangeExtension.explicit_rdpcm_enabled_flag = c.explicitFlag;
    f.tu->mtsIdx                                            = c.mtsIdx;
    f.tu->rdpcm[COMPONENT_Y]                                = c.rdpcm;
    // Vertical trace: column 0 sums to 32767, 32768, 32767. Each output is clipped to 32767 but
    // the running sum is not, so the third row is 32767 rather than 32766; column 1 gives 1, 3, 5.
    // The cases off, transformed, not enabled and intra 2 expect the input unchanged.
    std::vector<Pel> samples = { 32767, 1, 5, 1, 2, 1, -1, 2, 5 };
    PelBuf           resi(samples.data(), 3, 3);
    // The 3 x 3 buffer is separate from the 4 x 4 unit, and only its own samples are accumulated.
    f.trQuant.invRdpcmNxN(*f.tu, COMPONENT_Y, resi);
    EXPECT_EQ(toVector(CPelBuf(resi)), c.expect) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

TEST(TrQuant, MalformedBlocksRaiseExceptions)
{
  {
    // 128 x 64 exceeds the largest transform size the stage accepts.
    TrQuantFixture f(CHROMA_400, 128, 64);
    EXPECT_EQ(exceptionText([&] { f.run(COMPONENT_Y); }),
              checkMessage("invTransformNxN", "../source/Lib/CommonLib/TrQuant", 591,
                           "Maximal allowed transformation size exceeded!"));
  }
  {
    // At 21 bits the second-pass shift 20 - 21 is negative; levels are set so that the transform
    // actually runs.
    TrQuantFixture f(CHROMA_400, 8, 8, 0, 21);
    f.setLevels(COMPONENT_Y, lowFrequencyLevels(8, 8));
    EXPECT_EQ(exceptionText([&] { f.run(COMPONENT_Y); }),
              checkMessage("xIT", "../source/Lib/CommonLib/TrQuant", 998, "Negative shift"));
  }
  {
    // No DST-VII of 64 points: an explicit index on a 64 side would call a
    // missing kernel.
    TrQuantFixture f(CHROMA_400, 64, 64);
    f.sps().sps_mts_enabled_flag                = true;
    f.sps().sps_explicit_mts_intra_enabled_flag = true;
    // Index 2 selects DST-VII, which, as in trref::inverseMatrix, has no 64-point matrix.
    f.tu->mtsIdx                                = 2;
    EXPECT_TRUE(raisesCheck([&] { f.run(COMPONENT_Y); }, "No inverse transform of kind 2 for a side of 64"));
  }
  {
    // The kernels round with 1 << (shift - 1): a second-pass shift of 0 at 20 bits.
    TrQuantFixture f(CHROMA_400, 8, 8, 0, 20);
    EXPECT_TRUE(raisesCheck([&] { f.run(COMPONENT_Y); }, "A second-pass shift of 0 is not supported"));
  }
  {
    // A block as wide as 128 with a small angle would index past the set table.
    TrQuantFixture f(CHROMA_400, 128, 4, 16);
    f.cu->lfnstIdx = 1;
    EXPECT_TRUE(raisesCheck([&] { f.trQuant.xInvLfnst(*f.tu, COMPONENT_Y); }, "No LFNST set for intra-mode index 95"));
  }
  {
    // A transform unit without a prediction unit (implicit RDPCM and LFNST need its mode).
    TrQuantFixture f(CHROMA_400, 8, 8);
    // The new 4 x 4 unit sits at (16, 0), outside the 8 x 8 area the fixture covers, so no
    // prediction unit is found there.
    TransformUnit& tu = f.t.cs.addTU(UnitArea(CHROMA_400, Area(16, 0, 4, 4)), CHANNEL_TYPE_LUMA);
    tu.cu             = f.cu;
    // mtsIdx 1 makes the unit transform-skipped, so implicit RDPCM needs the mode; it is reset to
    // 0 before the LFNST call.
    tu.mtsIdx         = 1;
    f.cu->lfnstIdx    = 1;
    f.sps().m_spsRangeExtension.implicit_rdpcm_enabled_flag = true;
    PelBuf resi = f.t.cs.getResiBuf(tu.Y());
    EXPECT_TRUE(raisesCheck([&] { f.trQuant.invRdpcmNxN(tu, COMPONENT_Y, resi); },
                            "No prediction unit at the transform block"));
    tu.mtsIdx = 0;
    EXPECT_TRUE(raisesCheck([&] { f.trQuant.xInvLfnst(tu, COMPONENT_Y); }, "No prediction unit at the transform block"));
  }
  {
    // The derived chroma mode of a separate chroma tree without a picture:
    // the structure itself holds the co-located luma.
    TrQuantFixture f(CHROMA_420, 8, 8);
    f.cu->treeType                 = TREE_C;
    f.cu->lfnstIdx                 = 1;
    f.sps().sps_lfnst_enabled_flag = true;
    // An empty text means the run raised nothing.
    EXPECT_EQ("", exceptionText([&] { f.run(COMPONENT_Cb); }));
  }
  {
    // An LFNST block whose mode derivation yields a cross-component mode.
    TrQuantFixture f(CHROMA_400, 8, 8, 69);
    // LFNST enabled in the SPS with index 1 makes the run reach the LFNST mode derivation.
    f.sps().sps_lfnst_enabled_flag = true;
    f.cu->lfnstIdx                 = 1;
    EXPECT_EQ(exceptionText([&] { f.run(COMPONENT_Y); }),
              checkMessage("xInvLfnst", "../source/Lib/CommonLib/TrQuant", 369, "Invalid intra mode"));
  }
}

// BDPCM blocks are transform-skipped, so implicit RDPCM accumulates them a
// second time after the dequantiser did; lossless BDPCM blocks are
// accumulated only by implicit RDPCM; a chroma block of a unit whose luma is
// transform-skipped gets implicit RDPCM from its own mode.
TEST(TrQuant, ResidualDpcmOfBdpcmLosslessAndChromaBlocks)
{
  const struct Case
  {
    const char*      name;
    ComponentID      comp;
    bool             lossless;
    int              bdpcm;
    bool             implicit;
    unsigned         lumaMode, chromaMode;
    std::vector<int> expectRow;   // first row of the residual
  } cases[] = {
    { "BDPCM, implicit RDPCM", COMPONENT_Y, false, 1, true, 18, 18, { 1, 3, 6, 10 } },
    { "BDPCM alone", COMPONENT_Y, false, 1, false, 18, 18, { 1, 2, 3, 4 } },
    { "lossless BDPCM, implicit RDPCM", COMPONENT_Y, true, 1, true, 18, 18, { 1, 2, 3, 4 } },
    { "lossless BDPCM alone", COMPONENT_Y, true, 1, false, 18, 18, { 1, 1, 1, 1 } },
    // Chroma is transformed: a DC level of 64 gives a flat residual of 16.
    { "chroma after skipped luma", COMPONENT_Cb, false, 0, true, 50, 18, { 16, 32, 48, 64 } },
    { "chroma, mode 2", COMPONENT_Cb, false, 0, true, 50, 2, { 16, 16, 16, 16 } },
  };
  for (const Case& c: cases)
  {
    // 8x8 luma: the 4:2:0 chroma block is 4x4 like the luma case's.
    const bool     luma = c.comp == COMPONENT_Y;
    // Luma runs alone as a 4:0:0 4 x 4 block; chroma uses 4:2:0 with 8 x 8 luma.
    TrQuantFixture f(luma ? CHROMA_400 : CHROMA_420, luma ? 4 : 8, luma ? 4 : 8, c.lumaMode);
    f.pu->intraDir[CHANNEL_TYPE_CHROMA]                      = c.chromaMode;
    f.cu->transQuantBypass                                   = c.lossless;
    f.cu->bdpcmMode                                          = c.bdpcm;
    f.sps().m_spsRangeExtension.implicit_rdpcm_enabled_flag = c.implicit;
    // mtsIdx 1 marks the unit as transform-skipped; the chroma cases still expect a transformed
    // block, as their DC level shows.
    f.tu->mtsIdx                                             = 1;
    // Lossless levels are the residual; others are dequantised to 32 x level
    // and the 4x4 skip shift of 5 brings them back.
    std::vector<TCoeff> levels(16, 0);
    // Luma gets a first row of four 1s; chroma gets a single DC level of 64.
    for (int x = 0; x < (luma ? 4 : 1); x++)
    {
      levels[x] = luma ? 1 : 64;
    }
    f.setLevels(c.comp, levels);
    f.run(c.comp);
    const PelBuf     resi = f.resi(c.comp);
    std::vector<int> row;
    for (int x = 0; x < 4; x++)
    {
      row.push_back(resi.at(x, 0));
    }
    // Traced: BDPCM alone turns 1, 1, 1, 1 into 1, 2, 3, 4, and implicit RDPCM accumulates that
    // again to 1, 3, 6, 10. Chroma's flat 16 becomes 16, 32, 48, 64 under mode 18 and stays flat
    // under mode 2.
    EXPECT_EQ(row, c.expectRow) << c.name;
  }
}

namespace
{
// The residual of a DCT-II block of the given levels, and the reference
// transform of its dequantised values.
struct ResidualPair
{
  // actual is the stage's residual; expected is the reference transform of the same block.
  std::vector<int> actual, expected;
};

// Runs a 4:0:0 fixture with luma mode 0 and builds the DCT-II reference at 8 bits from the
// dequantised buffer the run left.
ResidualPair dct2Residual(unsigned w, unsigned h, const std::vector<TCoeff>& levels)
{
  TrQuantFixture f(CHROMA_400, w, h, 0);
  f.setLevels(COMPONENT_Y, levels);
  f.run(COMPONENT_Y);
  const std::vector<int> dq = toVector(f.tu->getCoeffsDQ(COMPONENT_Y));
  return { toVector(f.resi(COMPONENT_Y)), trref::inverse2d(dq, w, h, DCT2, DCT2, 8) };
}
}   // namespace

// Blocks whose coefficients end at different columns, with zero rows in
// between: the zero columns at the right that the first pass leaves out
// give the residual of the full transform.
TEST(TrQuant, TrailingZeroColumnsGiveTheFullTransform)
{
  // A fixed seed, so every run draws the same levels.
  std::mt19937 rng(11);
  for (const auto& size: { std::pair<unsigned, unsigned>{ 8, 8 }, { 16, 16 }, { 32, 8 }, { 4, 16 }, { 16, 4 } })
  {
    const unsigned w = size.first, h = size.second;
    for (unsigned lastColumn: { 0u, 1u, w / 2, w - 1 })
    {
      std::vector<TCoeff> levels(size_t(w) * h, 0);
      // Only even rows get levels, leaving zero rows between them.
      for (unsigned y = 0; y < h; y += 2)
      {
        for (unsigned x = 0; x <= lastColumn; x++)
        {
          levels[y * w + x] = std::uniform_int_distribution<int>(-20, 20)(rng);
        }
      }
      // The draw for the last column of row 0 can be 0; forcing 9 there makes lastColumn exactly
      // the last non-zero column.
      levels[lastColumn]   = 9;
      const ResidualPair r = dct2Residual(w, h, levels);
      EXPECT_EQ(r.actual, r.expected) << w << "x" << h << ", last column " << lastColumn;
    }
  }
}

// Dense blocks from tiny to full-range coefficients: passes whose outputs
// provably stay inside the 16-bit range leave out the clipping, the others
// clip; either way the residual is the clipped reference transform.
TEST(TrQuant, ResidualMatchesTheClippedTransformAtEveryMagnitude)
{
  // A fixed seed, so the blocks repeat from run to run.
  std::mt19937 rng(5);
  for (const auto& size: { std::pair<unsigned, unsigned>{ 8, 8 }, { 16, 16 }, { 32, 32 }, { 32, 4 }, { 4, 16 } })
  {
    const unsigned w = size.first, h = size.second;
    for (int magnitude: { 1, 40, 700, 6000, 40000 })
    {
      std::vector<TCoeff> levels(size_t(w) * h);
      for (TCoeff& v: levels)
      {
        v = std::uniform_int_distribution<int>(-magnitude, magnitude)(rng);
      }
      // Pins the DC level to the top of the range, so each magnitude reaches its bound at least
      // once.
      levels[0]            = magnitude;
      const ResidualPair r = dct2Residual(w, h, levels);
      EXPECT_EQ(r.actual, r.expected) << w << "x" << h << ", levels up to " << magnitude;
    }
  }
}

// A lone DC coefficient makes a flat residual without running the passes:
// the same as the reference transform at every size and magnitude, the
// clipped ones included, whether the parser told the corner of the levels
// or the dequantisation found it.
TEST(TrQuant, LoneDcLevelGivesTheFlatReferenceResidual)
{
  for (const auto& size: { std::pair<unsigned, unsigned>{ 4, 4 }, { 16, 16 }, { 32, 8 }, { 8, 32 }, { 32, 32 } })
  {
    const unsigned w = size.first, h = size.second;
    for (int dc: { 1, -1, 3, -170, 4000, 40000, -40000 })
    {
      for (const bool cornerTold: { false, true })
      {
        std::vector<TCoeff> levels(size_t(w) * h, 0);
        levels[0] = dc;
        TrQuantFixture f(CHROMA_400, w, h, 0);
        f.setLevels(COMPONENT_Y, levels);
        // 1 x 1 tells the stage that only the corner holds levels; 0 leaves the extent for the
        // dequantisation to find.
        f.tu->levelRows[COMPONENT_Y]    = cornerTold ? 1 : 0;
        f.tu->levelColumns[COMPONENT_Y] = cornerTold ? 1 : 0;
        f.run(COMPONENT_Y);
        const std::vector<int> dq       = toVector(f.tu->getCoeffsDQ(COMPONENT_Y));
        const std::vector<int> expected = trref::inverse2d(dq, w, h, DCT2, DCT2, 8);
        // The reference clips as the stage must, so large DC levels such as 40000 are checked as
        // well.
        EXPECT_EQ(toVector(f.resi(COMPONENT_Y)), expected) << w << "x" << h << ", DC " << dc
                                                          << (cornerTold ? ", corner told" : "");
      }
    }
  }
}
