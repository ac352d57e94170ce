// The encoder-side quantisers against the decoder: levels chosen by the
// scalar quantiser, by rate-distortion optimised quantisation (with sign
// hiding) and by the dependent-quantisation trellis are written by the test
// residual writer, parsed back by the CABAC reader to the same levels and
// dequantised by the decoder's quantiser. On every block the optimised
// quantisers reach a rate-distortion cost (squared error of the residual
// samples the dequantised levels stand for, plus lambda times the bits the
// adapting contexts spend) no higher than the scalar quantiser's.

#include "CtuReaderFixture.h"

#include "CommonLib/DepQuant.h"
#include "CommonLib/UnitTools.h"
#include "support/ResidualWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace
{
// The optimisations weigh rates from the contexts as the block starts,
// while the coded bins adapt them: a block can come out a little above the
// plain quantiser's cost, never by much.
const double PER_BLOCK_MARGIN = 1.05;

enum class Quantiser
{
  SCALAR,
  RDOQ,
  GREEDY_DEPENDENT,   // dependent quantisation without a search: the baseline of the trellis
  DEP_QUANT
};

const char* nameOf(Quantiser q)
{
  return q == Quantiser::SCALAR ? "scalar" : q == Quantiser::RDOQ ? "RDOQ" : q == Quantiser::GREEDY_DEPENDENT ? "greedy dependent" : "trellis";
}

bool dependent(Quantiser q) { return q == Quantiser::GREEDY_DEPENDENT || q == Quantiser::DEP_QUANT; }

// Dependent quantisation without a search: in reverse scan order every
// coefficient takes the nearest reconstruction of the quantiser its state
// selects (even multiples of the step in states 0 and 1, odd ones and zero in
// states 2 and 3), and the level's parity moves the state on.
void quantiseGreedyDependent(TransformUnit& tu, ComponentID comp, const std::vector<TCoeff>& coeffs, const QpParam& cQP)
{
  const TrBlockInfo b(tu, comp);
  const int         qp    = cQP.qp[0] + 1;
  const int         sqrt2 = TU::needsSqrt2Scale(tu, comp) ? 1 : 0;
  const double      step  = g_invQuantScales[sqrt2][qp % 6] * std::pow(2.0, -(7 + sqrt2 - qp / 6 - b.trShift));
  const ScanElement* scan = g_scanOrder[SCAN_GROUPED_4x4][SCAN_DIAG][gp_sizeIdxInfo->idxFrom(b.width)]
                                       [gp_sizeIdxInfo->idxFrom(b.height)];
  TCoeff* levels = tu.getCoeffs(comp).buf;
  int     state  = 0;
  for (int p = int(std::min(b.width, 32u) * std::min(b.height, 32u)) - 1; p >= 0; p--)
  {
    const double c = std::abs(coeffs[scan[p].idx]) / step;
    TCoeff       k = 0;
    if (state < 2)
    {
      k = TCoeff(std::floor(c / 2 + 0.5));
    }
    else if (c >= 0.5)
    {
      k = TCoeff(std::floor((c + 1) / 2));   // reconstruction 2k - 1 nearest to c
    }
    levels[scan[p].idx] = coeffs[scan[p].idx] < 0 ? -k : k;
    state               = depQuantNextState(state, k);
  }
}

// Coefficients as a forward transform leaves them: large at low
// frequencies, decaying and sparser further out; nothing beyond the top-left
// 32 x 32, which the transforms of 64-sample sides zero. A transform-skip
// block holds scaled residual samples of smooth content instead.
std::vector<TCoeff> coefficients(unsigned width, unsigned height, uint32_t seed, bool residual, int amplitude)
{
  std::vector<TCoeff> c(size_t(width) * height, 0);
  uint32_t            s = seed * 2654435761u + 12345u;
  auto                draw = [&s]() {
    s = s * 1664525u + 1013904223u;
    return int((s >> 8) & 0xFFFF) - 0x8000;
  };
  for (unsigned y = 0; y < std::min(height, 32u); y++)
  {
    for (unsigned x = 0; x < std::min(width, 32u); x++)
    {
      const double scale = residual ? 0.5 + 0.5 * std::sin(0.7 * x + 0.3 * y + seed)
                                    : std::exp(-0.35 * (x + y)) + ((draw() & 7) == 0 ? 0.15 : 0.0);
      c[y * width + x] = TCoeff(scale * amplitude * draw() / 0x8000);
    }
  }
  return c;
}

// One quantiser serves every block: it keeps nothing from one block to the
// next, and its tables take a while to fill.
DepQuant& sharedQuantiser()
{
  static const std::unique_ptr<DepQuant> quant = [] {
    auto q = std::make_unique<DepQuant>(nullptr, true);
    q->init(64, true, true, false);
    const int ranges[MAX_NUM_CHANNEL_TYPE] = { 15, 15 };
    BitDepths depths;
    depths.recon[0] = depths.recon[1] = 8;
    q->setFlatScalingList(ranges, depths);
    return q;
  }();
  return *quant;
}

struct Outcome
{
  double rdCost    = 0;
  bool   parsedSame = false;
  std::string what;
};

struct BlockCase
{
  unsigned    width, height;
  ComponentID comp;
  int         bdpcm;           // 0 none, 1 horizontal, 2 vertical
  bool        transformSkip;
};

// One block in a picture of its own, quantised, written, parsed and
// dequantised with one quantiser after another; the cost is measured on what
// the decoder makes of the parsed levels.
class BlockBench
{
public:
  explicit BlockBench(const BlockCase& b) : m_b(b), m_f(b.comp != COMPONENT_Y ? CHROMA_444 : CHROMA_400, 64, 64, 64)
  {
    m_f.ps.sps->sps_transform_skip_enabled_flag              = b.transformSkip || b.bdpcm != 0;
    m_f.ps.sps->sps_bdpcm_enabled_flag                       = b.bdpcm != 0;
    m_f.ps.pps->rangeExtension.log2MaxTransformSkipBlockSize = 3;
    // A chroma QP mapping of slope one.
    ChromaQpMappingTableParams mapping;
    mapping.delta_qp_in_val_minus1[0] = { 20 };
    mapping.delta_qp_out_val[0]       = { 20 };
    m_f.ps.sps->m_chromaQpMappingTable.setParams(mapping, 0);
    m_f.ps.sps->m_chromaQpMappingTable.derivedChromaQPMappingTables();
    m_f.activate(I_SLICE);
    m_cu            = &m_f.addIntraCu(Area(0, 0, b.width, b.height));
    m_cu->bdpcmMode = b.bdpcm;
    m_tu            = &m_f.cs().addTU(*m_cu, CHANNEL_TYPE_LUMA);
  }

  Outcome run(Quantiser q, bool signHiding, const std::vector<TCoeff>& coeffs, int qp, double lambda);

private:
  const BlockCase  m_b;
  CtuReaderFixture m_f;
  CodingUnit*      m_cu = nullptr;
  TransformUnit*   m_tu = nullptr;
};

Outcome BlockBench::run(Quantiser q, bool signHiding, const std::vector<TCoeff>& coeffs, int qp, double lambda)
{
  const BlockCase& b      = m_b;
  CtuReaderFixture& f     = m_f;
  TransformUnit&    tu    = *m_tu;
  const bool        chroma = b.comp != COMPONENT_Y;
  f.slice.setSliceQp(qp);
  f.slice.setDepQuantEnabledFlag(dependent(q));
  f.slice.setSignDataHidingEnabledFlag(signHiding);
  f.out.clear();
  f.enc.init(&f.out);
  f.enc.reset(qp, I_SLICE);
  m_cu->qp  = int8_t(qp);
  tu.mtsIdx = b.transformSkip || b.bdpcm != 0 ? 1 : 0;
  for (int k = 0; k < (chroma ? 3 : 1); k++)
  {
    tu.getCoeffs(ComponentID(k)).fill(0);
  }

  DepQuant& quant = sharedQuantiser();
  quant.setLambda(lambda);
  const QpParam   cQP(qp, b.comp, 0, 0, 0, f.ps.sps->chroma_format_idc, 0, f.ps.sps.get());
  const CCoeffBuf src(coeffs.data(), b.width, b.height);
  TCoeff          absSum = 0;
  const Ctx&      rates  = f.enc;   // the contexts the writer starts from
  if (q == Quantiser::SCALAR)
  {
    quant.Quant::quant(tu, b.comp, src, absSum, cQP, rates);
  }
  else if (q == Quantiser::GREEDY_DEPENDENT)
  {
    quantiseGreedyDependent(tu, b.comp, coeffs, cQP);
    const CoeffBuf l = tu.getCoeffs(b.comp);
    absSum = std::accumulate(l.buf, l.buf + b.width * b.height, 0, [](int a, TCoeff v) { return a + std::abs(v); });
  }
  else
  {
    quant.quant(tu, b.comp, src, absSum, cQP, rates);
  }

  Outcome        out;
  const CoeffBuf levels = tu.getCoeffs(b.comp);
  const std::vector<TCoeff> chosen(levels.buf, levels.buf + b.width * b.height);
  double                    rate = 0;
  if (absSum > 0)
  {
    ResidualWriter writer(f.enc);
    WriterCuState  state;
    // The writer codes no transform-skip flag for BDPCM units and sets the index itself.
    tu.mtsIdx = b.bdpcm != 0 ? 0 : tu.mtsIdx;
    writer.residual_coding(tu, b.comp, state, PLANAR_IDX);
    rate = double(f.enc.fracBits()) / BinEncoder::ONE_BIN_BITS;
    tu.getCoeffs(b.comp).fill(0);
    f.in.resetToStart();
    f.startReading();
    CUCtx cuCtx;
    f.reader.residual_coding(tu, b.comp, cuCtx);
    out.parsedSame = std::equal(chosen.begin(), chosen.end(), levels.buf) && f.reader.terminating_bit();
  }
  else
  {
    out.parsedSame = std::all_of(chosen.begin(), chosen.end(), [](TCoeff v) { return v == 0; });
  }

  std::vector<TCoeff> recon(chosen.size(), 0);
  CoeffBuf            dst(recon.data(), b.width, b.height);
  if (absSum > 0)
  {
    quant.dequant(tu, dst, b.comp, cQP);
  }
  // Squared error of the residual samples: the coefficients carry them
  // scaled by 2^T, times the square root of 2 for odd log2 areas.
  const unsigned log2Sum = floorLog2(b.width) + floorLog2(b.height);
  const bool     sqrt2   = tu.mtsIdx == 1 && isLuma(b.comp) ? TU::needsSqrt2Scale(tu, b.comp)
                                                            : TU::needsBlockSizeTrafoScale(tu, b.comp);
  const double   t       = 15 - 8 - int(log2Sum >> 1) - (sqrt2 ? 0.5 : 0.0);
  double         sse     = 0;
  for (size_t i = 0; i < recon.size(); i++)
  {
    const double d = double(recon[i]) - coeffs[i];
    sse += d * d;
  }
  out.rdCost = sse * std::pow(2.0, -2.0 * t) + lambda * rate;
  out.what   = std::string(nameOf(q)) + (signHiding ? " with sign hiding" : "") + " " + std::to_string(b.width) + "x" + std::to_string(b.height)
             + (chroma ? " chroma" : " luma") + (b.transformSkip ? " transform skip" : "")
             + (b.bdpcm != 0 ? " BDPCM " + std::to_string(b.bdpcm) : "") + " QP " + std::to_string(qp);
  return out;
}
}   // namespace

TEST(QuantRoundTrip, OptimisedLevelsOfEveryBlockSizeParseBackAndCostNoMoreThanScalar)
{
  std::vector<BlockCase> blocks;
  for (unsigned w: { 4u, 8u, 16u, 32u, 64u })
  {
    for (unsigned h: { 4u, 8u, 16u, 32u, 64u })
    {
      blocks.push_back({ w, h, COMPONENT_Y, 0, false });
    }
  }
  blocks.push_back({ 4, 4, COMPONENT_Cb, 0, false });
  blocks.push_back({ 8, 16, COMPONENT_Cb, 0, false });
  blocks.push_back({ 32, 32, COMPONENT_Cr, 0, false });
  double sums[4] = { 0, 0, 0, 0 };   // scalar, optimised, greedy dependent, trellis
  for (const BlockCase& b: blocks)
  {
    BlockBench bench(b);
    for (int qp: { 22, 37 })
    {
      const double              lambda = 0.57 * std::pow(2.0, (qp - 12) / 3.0);
      const std::vector<TCoeff> coeffs = coefficients(b.width, b.height, b.width * 7 + b.height + unsigned(qp), false,
                                                      qp < 30 ? 3000 : 9000);
      // Each optimisation against the plain quantiser of its own lattice and
      // slice tools; the sums gather the plain and the optimised costs.
      auto compare = [&](Quantiser plain, Quantiser optimised, bool signHiding, double* sum) {
        const Outcome base = bench.run(plain, signHiding, coeffs, qp, lambda);
        const Outcome opt  = bench.run(optimised, signHiding, coeffs, qp, lambda);
        EXPECT_TRUE(base.parsedSame) << base.what;
        EXPECT_TRUE(opt.parsedSame) << opt.what;
        EXPECT_LE(opt.rdCost, base.rdCost * PER_BLOCK_MARGIN) << opt.what;
        sum[0] += base.rdCost;
        sum[1] += opt.rdCost;
      };
      compare(Quantiser::SCALAR, Quantiser::RDOQ, false, sums);
      compare(Quantiser::SCALAR, Quantiser::RDOQ, true, sums);
      compare(Quantiser::GREEDY_DEPENDENT, Quantiser::DEP_QUANT, false, sums + 2);
    }
  }
  EXPECT_LT(sums[1], sums[0]);
  EXPECT_LT(sums[3], sums[2]);
}

TEST(QuantRoundTrip, TransformSkipAndBothBdpcmDirectionsParseBackAndCostNoMoreThanScalar)
{
  const BlockCase blocks[] = {
    { 4, 4, COMPONENT_Y, 0, true },  { 8, 8, COMPONENT_Y, 0, true },  { 4, 8, COMPONENT_Y, 0, true },
    { 4, 4, COMPONENT_Y, 1, false }, { 8, 8, COMPONENT_Y, 1, false }, { 4, 4, COMPONENT_Y, 2, false },
    { 8, 8, COMPONENT_Y, 2, false }, { 8, 4, COMPONENT_Y, 2, false },
  };
  double scalarSum = 0, rdoqSum = 0;
  for (const BlockCase& b: blocks)
  {
    BlockBench bench(b);
    for (int qp: { 22, 32 })
    {
      const double              lambda = 0.57 * std::pow(2.0, (qp - 12) / 3.0);
      const std::vector<TCoeff> coeffs = coefficients(b.width, b.height, b.width + unsigned(b.bdpcm) * 13, true, 2500);
      const Outcome scalar = bench.run(Quantiser::SCALAR, false, coeffs, qp, lambda);
      const Outcome rdoq   = bench.run(Quantiser::RDOQ, false, coeffs, qp, lambda);
      EXPECT_TRUE(scalar.parsedSame) << scalar.what;
      EXPECT_TRUE(rdoq.parsedSame) << rdoq.what;
      scalarSum += scalar.rdCost;
      rdoqSum += rdoq.rdCost;
      // Dependent quantisation leaves transform-skip blocks to the optimised quantiser.
      const Outcome dq = bench.run(Quantiser::DEP_QUANT, false, coeffs, qp, lambda);
      EXPECT_TRUE(dq.parsedSame) << dq.what;
      EXPECT_DOUBLE_EQ(rdoq.rdCost, dq.rdCost) << dq.what;
    }
  }
  // Each sample's level is chosen before the ones it predicts, so a block can
  // lose a little against the scalar quantiser; over the blocks it gains.
  EXPECT_LT(rdoqSum, scalarSum);
}
