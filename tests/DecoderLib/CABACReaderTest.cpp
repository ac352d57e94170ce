/*
 * Checks CABACReader against bins written by the fixture's encoder: bypass and context-coded
 * binarisations, regular residual coding of 4x4 luma blocks, and transform-skip residual coding.
 * Each case builds a CtuReaderFixture and writes bins with bin(), naming the context set,
 * increment and value, or with bypass(). It then calls startReading, runs one reader method and
 * compares the result with the expected value or level map. Each case ends by checking the
 * terminating bit, so the reader must consume exactly the written bins, and by comparing the
 * reader's context states with the encoder's.
 */
#include "CtuReaderFixture.h"

#include "CommonLib/IntraModeDerivation.h"
#include "CommonLib/UnitTools.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
typedef ContextSetCfg Cfg;

// ---------------------------------------------------------------------------
// Binarisations
// ---------------------------------------------------------------------------

struct BinarisationCase
{
  const char*                                    name;
  // write puts the bins into the fixture's encoder, and read runs one reader method and returns
  // the decoded value.
  std::function<void(CtuReaderFixture&)>         write;
  std::function<unsigned(CABACReader&)>          read;
  unsigned                                       expected;
};

TEST(CABACReaderBinarisation, ReadsTheWrittenValues)
{
  // Truncated binary of n uses k = floor(log2 n) bins below u = 2^(k+1) - n; otherwise it reads
  // one more bin and subtracts u. For n = 11, k = 3 and u = 5, so 4 is the bins 100, while 1111
  // reads 7, then 15 - 5 = 10; for n = 61, u = 3 and 111111 gives 63 - 3 = 60. Order-k Exp-Golomb
  // adds 2^k for each leading 1 and raises k, then reads k bins: order 1 with 1, 1, 0, 101 is 2 +
  // 4 + 5 = 11.
  const BinarisationCase cases[] = {
    { "truncated binary of 16: four bins", [](CtuReaderFixture& f) { f.bypass(9, 4); },
      [](CABACReader& r) { uint32_t s; r.xReadTruncBinCode(s, 16); return unsigned(s); }, 9 },
    { "truncated binary of 11 below the threshold: three bins", [](CtuReaderFixture& f) { f.bypass(4, 3); },
      [](CABACReader& r) { uint32_t s; r.xReadTruncBinCode(s, 11); return unsigned(s); }, 4 },
    { "truncated binary of 11: 7 and a fourth bin 1 give 10", [](CtuReaderFixture& f) { f.bypass(15, 4); },
      [](CABACReader& r) { uint32_t s; r.xReadTruncBinCode(s, 11); return unsigned(s); }, 10 },
    { "truncated binary of 61: 31 and a sixth bin 1 give 60", [](CtuReaderFixture& f) { f.bypass(63, 6); },
      [](CABACReader& r) { uint32_t s; r.xReadTruncBinCode(s, 61); return unsigned(s); }, 60 },
    { "truncated binary of 2: one bin", [](CtuReaderFixture& f) { f.bypass(1, 1); },
      [](CABACReader& r) { uint32_t s; r.xReadTruncBinCode(s, 2); return unsigned(s); }, 1 },
    { "unary capped at 7 without a terminating bin", [](CtuReaderFixture& f) { f.unaryBypass(7, 7); },
      [](CABACReader& r) { return r.unary_max_eqprob(7); }, 7 },
    { "unary 3 of at most 31", [](CtuReaderFixture& f) { f.unaryBypass(3, 31); },
      [](CABACReader& r) { return r.unary_max_eqprob(31); }, 3 },
    { "unary of at most 0 reads nothing", [](CtuReaderFixture&) {},
      [](CABACReader& r) { return r.unary_max_eqprob(0); }, 0 },
    { "order-0 Exp-Golomb 1, 0, 1 is 2", [](CtuReaderFixture& f) { f.bypass(5, 3); },
      [](CABACReader& r) { return r.exp_golomb_eqprob(0); }, 2 },
    { "order-1 Exp-Golomb 1, 1, 0, 101 is 2 + 4 + 5", [](CtuReaderFixture& f) { f.bypass(0x35, 6); },
      [](CABACReader& r) { return r.exp_golomb_eqprob(1); }, 11 },
    { "context unary capped at 3",
      [](CtuReaderFixture& f) { f.bin(Cfg::DeltaQP, 0, 1); f.bin(Cfg::DeltaQP, 1, 1); f.bin(Cfg::DeltaQP, 1, 1); },
      [](CABACReader& r) { return r.unary_max_symbol(Cfg::DeltaQP(0), Cfg::DeltaQP(1), 3); }, 3 },
    { "context unary ended by a 0",
      [](CtuReaderFixture& f) { f.bin(Cfg::DeltaQP, 0, 1); f.bin(Cfg::DeltaQP, 1, 0); },
      [](CABACReader& r) { return r.unary_max_symbol(Cfg::DeltaQP(0), Cfg::DeltaQP(1), 3); }, 1 },
  };
  for (const BinarisationCase& c: cases)
  {
    // A new fixture per case keeps bins and context states from carrying over.
    CtuReaderFixture f(CHROMA_420, 64, 64, 64);
    f.activate();
    c.write(f);
    f.startReading();
    EXPECT_EQ(c.read(f.reader), c.expected) << c.name;
    EXPECT_TRUE(f.reader.terminating_bit()) << c.name;
    EXPECT_TRUE(f.sameContexts()) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Residual coding
// ---------------------------------------------------------------------------

struct CtxBin
{
  // One context-coded bin: set and inc pick the context, and bin is the value written.
  CtxSet   set;
  unsigned inc;
  unsigned bin;
};

struct ResidualCase
{
  const char*             name;
  // signHiding and depQuant set the slice flags before the read.
  bool                    signHiding;
  bool                    depQuant;
  std::vector<CtxBin>     bins;      // last position and passes 1 to 3 with contexts
  unsigned                remainder; // written with Rice parameter 0 when remainderBins is set
  bool                    remainderBins;
  // signs is written as numSigns bypass bins, highest bit first, one per signed level from the
  // last scan position backwards.
  unsigned                signs;
  unsigned                numSigns;
  std::map<int, int>      levels;    // raster position -> level; all others 0
  // lastPosSeen is the expected m_lfnstLastPosSeen, which only the DC-only cases leave false.
  bool                    lastPosSeen;
};

// Last position (3, 3) of a 4x4 luma block: three 1 bins per prefix.
std::vector<CtxBin> lastAt33()
{
  // No 0 follows the three 1 bins, as a prefix on a side of 4 samples stops at 3 without one.
  return { { Cfg::LastX[0], 0, 1 }, { Cfg::LastX[0], 1, 1 }, { Cfg::LastX[0], 2, 1 },
           { Cfg::LastY[0], 0, 1 }, { Cfg::LastY[0], 1, 1 }, { Cfg::LastY[0], 2, 1 } };
}

std::vector<CtxBin> concat(std::vector<CtxBin> a, const std::vector<CtxBin>& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Significance bins of 0 at the scan positions given, from SigFlag set s with the increments given.
std::vector<CtxBin> zeros(const CtxSet& s, const std::vector<unsigned>& incs)
{
  std::vector<CtxBin> bins;
  for (unsigned inc: incs)
  {
    bins.push_back({ s, inc, 0 });
  }
  return bins;
}

TEST(CABACReaderResidual, FourByFourBlocksParseToTheWrittenLevels)
{
  // sig0 and sig1 are the significance sets these cases expect for quantiser states 0 and 2, and
  // gt1 is the set used for their first greater-than-1 flags.
  const CtxSet sig0 = Cfg::SigFlag[0];
  const CtxSet sig1 = Cfg::SigFlag[2];
  const CtxSet gt1  = Cfg::GtxFlag[2];
  // With sign hiding, scan positions 15 and 11 (raster 15 and 10) are 4 apart, so one sign is
  // read, and raster 10 takes + from the even sum 1 + 1 = 2. Positions 15 and 12 (raster 7) are
  // only 3 apart, so both signs are read: bins 0, 1 give +1 and -1. The level 11 is 1 + gt1 +
  // parity + 2 x gt3 + 2 x 3 = 1 + 1 + 1 + 2 + 6.
  const std::vector<ResidualCase> cases = {
    { "DC only: prefixes 0 and 0, no significance bin, a greater-than-1 bin with offset 0",
      false, false, { { Cfg::LastX[0], 0, 0 }, { Cfg::LastY[0], 0, 0 }, { gt1, 0, 0 } }, 0, false, 1, 1,
      { { 0, -1 } }, false },
    { "DC with parity, greater-than-2 and a remainder 3 is 5 + 2 x 3",
      false, false,
      { { Cfg::LastX[0], 0, 0 }, { Cfg::LastY[0], 0, 0 }, { gt1, 0, 1 }, { Cfg::ParFlag[0], 0, 1 }, { Cfg::GtxFlag[0], 0, 1 } },
      3, true, 0, 1, { { 0, 11 } }, false },
    { "sign hiding at scan positions 15 and 11 hides the sign of 11",
      true, false,
      concat(concat(lastAt33(), { { gt1, 0, 0 }, { sig0, 1, 0 }, { sig0, 1, 0 }, { sig0, 5, 0 }, { sig0, 5, 1 }, { gt1, 6, 0 } }),
             zeros(sig0, { 5, 4, 5, 5, 4, 5, 5, 5, 8, 8, 8 })),
      0, false, 1, 1, { { 15, -1 }, { 10, 1 } }, true },
    { "sign hiding with positions 15 and 12 (distance 3) reads both signs",
      true, false,
      concat(concat(lastAt33(), { { gt1, 0, 0 }, { sig0, 1, 0 }, { sig0, 1, 0 }, { sig0, 5, 1 }, { gt1, 6, 0 } }),
             zeros(sig0, { 5, 5, 5, 5, 4, 4, 5, 5, 4, 8, 8, 8 })),
      0, false, 1, 2, { { 15, 1 }, { 7, -1 } }, true },
    { "dependent quantisation: a level 1 moves the state from 0 to 2 and the next flag to the second set",
      false, true,
      concat(concat(lastAt33(), { { gt1, 0, 0 }, { sig1, 1, 0 }, { sig0, 1, 0 }, { sig1, 5, 0 }, { sig0, 5, 1 }, { gt1, 6, 0 } }),
             zeros(sig0, { 5, 4, 5, 5, 4, 5, 5, 5, 8, 8, 8 })),
      0, false, 0, 2, { { 15, 1 }, { 10, 1 } }, true },
  };
  for (const ResidualCase& c: cases)
  {
    CtuReaderFixture f(CHROMA_400, 64, 64, 64);
    f.activate();
    f.slice.setSignDataHidingEnabledFlag(c.signHiding);
    f.slice.setDepQuantEnabledFlag(c.depQuant);
    CodingUnit&    cu = f.addIntraCu(Area(8, 8, 4, 4));
    TransformUnit& tu = f.cs().addTU(cu, CHANNEL_TYPE_LUMA);
    // Zeroing first lets every position missing from levels be checked against 0.
    tu.getCoeffs(COMPONENT_Y).fill(0);
    for (const CtxBin& b: c.bins)
    {
      f.bin(b.set, b.inc, b.bin);
    }
    if (c.remainderBins)
    {
      f.enc.encodeRemAbsEP(c.remainder, 0, 15);
    }
    f.bypass(c.signs, c.numSigns);
    f.startReading();
    CUCtx cuCtx;
    f.reader.residual_coding(tu, COMPONENT_Y, cuCtx);
    const CoeffBuf coeffs = tu.getCoeffs(COMPONENT_Y);
    for (int i = 0; i < 16; i++)
    {
      const auto it = c.levels.find(i);
      EXPECT_EQ(coeffs.buf[i], it == c.levels.end() ? 0 : it->second) << c.name << ", position " << i;
    }
    EXPECT_EQ(cuCtx.m_lfnstLastPosSeen, c.lastPosSeen) << c.name;
    EXPECT_TRUE(f.reader.terminating_bit()) << c.name;
    EXPECT_TRUE(f.sameContexts()) << c.name;
  }
}

struct TsCase
{
  const char*         name;
  // bdpcm is copied to cu.bdpcmMode; a nonzero value drops the transform-skip bin and moves the
  // sign and greater-than-1 contexts.
  int                 bdpcm;
  std::vector<CtxBin> bins;
  std::map<int, int>  levels;
};

TEST(CABACReaderResidual, TransformSkipLevelsAreMappedAgainstTheLargerNeighbour)
{
  // (0, 0): significant, positive, greater than 1, parity 1, not greater than 3: level 3.
  // (0, 1): significant, positive, level 1 with the above neighbour 3.
  // Scan positions 2 to 15 are not significant.
  const std::vector<unsigned> restCtx = { 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
  auto rest = [&restCtx]() {
    std::vector<CtxBin> bins;
    for (unsigned inc: restCtx)
    {
      bins.push_back({ Cfg::TsSigFlag, inc, 0 });
    }
    return bins;
  };
  // Level 3 at (0, 0) is significance 1 + greater-than-1 1 + parity 1. Its TsGtxFlag of 0 comes
  // after the whole first pass, and in the BDPCM case its sign bin 1 makes it -3.
  const std::vector<TsCase> cases = {
    { "outside BDPCM a level 1 under a neighbour of 3 becomes 3", 0,
      concat(concat({ { Cfg::TsSigFlag, 0, 1 }, { Cfg::TsResidualSign, 0, 0 }, { Cfg::TsLrg1Flag, 0, 1 }, { Cfg::TsParFlag, 0, 1 },
                      { Cfg::TsSigFlag, 1, 1 }, { Cfg::TsResidualSign, 1, 0 }, { Cfg::TsLrg1Flag, 1, 0 } },
                    rest()),
             { { Cfg::TsGtxFlag, 1, 0 } }),
      { { 0, 3 }, { 4, 3 } } },
    { "BDPCM keeps the decoded level and uses sign contexts 3 to 5 and greater-than-1 context 3", 2,
      concat(concat({ { Cfg::TsSigFlag, 0, 1 }, { Cfg::TsResidualSign, 3, 1 }, { Cfg::TsLrg1Flag, 3, 1 }, { Cfg::TsParFlag, 0, 1 },
                      { Cfg::TsSigFlag, 1, 1 }, { Cfg::TsResidualSign, 5, 0 }, { Cfg::TsLrg1Flag, 3, 0 } },
                    rest()),
             { { Cfg::TsGtxFlag, 1, 0 } }),
      { { 0, -3 }, { 4, 1 } } },
  };
  for (const TsCase& c: cases)
  {
    CtuReaderFixture f(CHROMA_400, 64, 64, 64);
    f.ps.sps->sps_transform_skip_enabled_flag = true;
    f.activate();
    CodingUnit& cu = f.addIntraCu(Area(8, 8, 4, 4));
    cu.bdpcmMode   = c.bdpcm;
    TransformUnit& tu = f.cs().addTU(cu, CHANNEL_TYPE_LUMA);
    tu.getCoeffs(COMPONENT_Y).fill(0);
    // Only the non-BDPCM case codes the transform-skip choice, yet both expect mtsIdx 1.
    if (c.bdpcm == 0)
    {
      f.bin(Cfg::MTSIndex, 6, 1);   // transform skip
    }
    for (const CtxBin& b: c.bins)
    {
      f.bin(b.set, b.inc, b.bin);
    }
    f.startReading();
    CUCtx cuCtx;
    f.reader.residual_coding(tu, COMPONENT_Y, cuCtx);
    EXPECT_EQ(tu.mtsIdx, 1) << c.name;
    const CoeffBuf coeffs = tu.getCoeffs(COMPONENT_Y);
    for (int i = 0; i < 16; i++)
    {
      const auto it = c.levels.find(i);
      EXPECT_EQ(coeffs.buf[i], it == c.levels.end() ? 0 : it->second) << c.name << ", position " << i;
    }
    EXPECT_TRUE(f.reader.terminating_bit()) << c.name;
    EXPECT_TRUE(f.sameContexts()) << c.name;
  }
}

// A 4x4 transform-skip block with 16 levels of 1 spends its 32 context-coded
// flags on the first ten positions and the sign of the eleventh; every later
// flag is a bypass bin.
TEST(CABACReaderResidual, TransformSkipFlagsBeyondTheBudgetAreBypassBins)
{
  CtuReaderFixture f(CHROMA_400, 64, 64, 64);
  f.ps.sps->sps_transform_skip_enabled_flag = true;
  f.activate();
  CodingUnit&    cu = f.addIntraCu(Area(8, 8, 4, 4));
  TransformUnit& tu = f.cs().addTU(cu, CHANNEL_TYPE_LUMA);
  tu.getCoeffs(COMPONENT_Y).fill(0);
  f.bin(Cfg::MTSIndex, 6, 1);
  // Scan position p of the 4x4 block is (posX[p], posY[p]), and scan 10 is (3, 0) in raster
  // position 3.
  const int posX[16] = { 0, 0, 1, 0, 1, 2, 0, 1, 2, 3, 1, 2, 3, 2, 3, 3 };
  const int posY[16] = { 0, 1, 0, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 3, 2, 3 };
  int       budget   = 32;
  // Each context-coded flag spends one unit, and once 32 are spent the same value goes out as one
  // bypass bin. The 30 flags of positions 0 to 9 and 2 flags of position 10 use the budget up, so
  // position 10's greater-than-1 flag is the first bypass bin.
  auto      flag     = [&](const CtxSet& set, unsigned inc, unsigned bin) {
    if (budget-- > 0)
    {
      f.bin(set, inc, bin);
    }
    else
    {
      f.bypass(bin, 1);
    }
  };
  for (int p = 0; p < 16; p++)
  {
    // nb counts the left and above neighbours inside the block, and since every level is
    // significant it is also the significance increment.
    const unsigned nb = unsigned(posX[p] > 0) + unsigned(posY[p] > 0);
    flag(Cfg::TsSigFlag, nb, 1);
    // Only (0, 0) has no neighbour and takes sign increment 0.
    flag(Cfg::TsResidualSign, nb > 0 ? 1 : 0, 0);
    // A greater-than-1 bin of 0 stops each level at 1, so no parity or later-pass flags follow.
    flag(Cfg::TsLrg1Flag, nb, 0);
  }
  f.startReading();
  CUCtx cuCtx;
  f.reader.residual_coding(tu, COMPONENT_Y, cuCtx);
  for (int i = 0; i < 16; i++)
  {
    EXPECT_EQ(tu.getCoeffs(COMPONENT_Y).buf[i], 1) << "position " << i;
  }
  EXPECT_TRUE(f.reader.terminating_bit());
  EXPECT_TRUE(f.sameContexts());
}
}   // namespace
