#include "support/SampleCoder.h"

#include "CommonLib/Contexts.h"
#include "CommonLib/InterpolationFilter.h"
#include "CommonLib/PreCalcValues.h"
#include "CommonLib/TrQuant.h"
#include "support/PictureReconstructor.h"
#include "support/SampleLoopFilters.h"
#include "support/SyntheticContent.h"
#include "support/StreamUnits.h"
#include "support/StreamWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <functional>

namespace
{
const int CTU_SIZE     = 64;
const int MOTION_RANGE     = 3;    // whole samples each way per picture of distance
const int MAX_MOTION_RANGE = 12;   // within the reference pictures' margin
const int GROUP_SIZE       = 4;

const uint32_t INTRA_MODES[] = { PLANAR_IDX, DC_IDX, HOR_IDX, VER_IDX };

int roundUp(int v, int to) { return (v + to - 1) / to * to; }

// Simple estimates of the intra predictions of a block from the source
// neighbours; the coder only uses them to choose a mode and form the
// residual.
// Neighbours not coded yet take the nearest coded one, as in the decoder's
// reference substitution.
struct Corners
{
  bool aboveRight = false;
  bool belowLeft  = false;
};

void estimateIntra(const CPelBuf& plane, int x0, int y0, int n, uint32_t mode, const Corners& corners,
                   std::vector<int>& pred)
{
  const int  w = int(plane.width), h = int(plane.height);
  const bool top = y0 > 0, left = x0 > 0;
  const int  corner = top ? plane.at(x0, y0 - 1) : (left ? plane.at(x0 - 1, y0) : 128);
  std::vector<int> above(size_t(n + 1)), side(size_t(n + 1));
  for (int i = 0; i <= n; i++)
  {
    above[size_t(i)] = top ? plane.at(std::min(x0 + i, w - 1), y0 - 1) : (left ? plane.at(x0 - 1, y0) : corner);
    side[size_t(i)]  = left ? plane.at(x0 - 1, std::min(y0 + i, h - 1)) : above[0];
  }
  above[size_t(n)] = corners.aboveRight ? above[size_t(n)] : above[size_t(n - 1)];
  side[size_t(n)]  = corners.belowLeft ? side[size_t(n)] : side[size_t(n - 1)];
  int dc = 0;
  for (int i = 0; i < n; i++)
  {
    dc += above[size_t(i)] + side[size_t(i)];
  }
  dc = (dc + n) / (2 * n);
  pred.resize(size_t(n * n));
  for (int y = 0; y < n; y++)
  {
    for (int x = 0; x < n; x++)
    {
      int& p = pred[size_t(y * n + x)];
      switch (mode)
      {
      case HOR_IDX: p = side[size_t(y)]; break;
      case VER_IDX: p = above[size_t(x)]; break;
      case DC_IDX: p = dc; break;
      default:
        p = ((n - 1 - x) * side[size_t(y)] + (x + 1) * above[size_t(n)] + (n - 1 - y) * above[size_t(x)]
             + (y + 1) * side[size_t(n)] + n)
            / (2 * n);
        break;
      }
    }
  }
}

// The block of component comp at (x0, y0) displaced by a quarter-sample
// luma vector, through the library's interpolation filters as the decoder
// forms it: final samples, or with highPrecision the intermediate samples
// that bi-prediction averages. The plane's margin holds the samples beyond
// its edges.
void motionBlock(InterpolationFilter& filter, ComponentID comp, const CPelBuf& plane, int x0, int y0, int n,
                 int mvx, int mvy, bool highPrecision, std::vector<Pel>& tmp, std::vector<int>& pred)
{
  ClpRng clp;
  clp.max         = 255;
  clp.bd          = 8;
  // Sixteenth-sample vectors; chroma positions in 1/32 of its samples.
  const int shift = 4 + (comp == COMPONENT_Y ? 0 : 1);
  const int ix = mvx * 4, iy = mvy * 4;
  const int fx = ix & ((1 << shift) - 1), fy = iy & ((1 << shift) - 1);
  const int bx = x0 + (ix >> shift), by = y0 + (iy >> shift);
  const int taps = comp == COMPONENT_Y ? NTAPS_LUMA : NTAPS_CHROMA;
  const Pel* src = plane.bufAt(bx, by);
  const int  stride = int(plane.stride);
  tmp.resize(size_t(n * (n + taps - 1) + n * n));
  Pel* const out = tmp.data() + n * (n + taps - 1);
  if (fy == 0)
  {
    filter.filterHor(comp, src, stride, out, n, n, n, fx, !highPrecision, CHROMA_420, clp);
  }
  else if (fx == 0)
  {
    filter.filterVer(comp, src, stride, out, n, n, n, fy, true, !highPrecision, CHROMA_420, clp);
  }
  else
  {
    const int above = taps / 2 - 1;
    filter.filterHor(comp, src - above * stride, stride, tmp.data(), n, n, n + taps - 1, fx, false, CHROMA_420, clp);
    filter.filterVer(comp, tmp.data() + above * n, n, out, n, n, n, fy, false, !highPrecision, CHROMA_420, clp);
  }
  pred.assign(out, out + n * n);
}

int sad(const CPelBuf& plane, int x0, int y0, int n, const std::vector<int>& pred)
{
  int sum = 0;
  for (int y = 0; y < n; y++)
  {
    for (int x = 0; x < n; x++)
    {
      sum += std::abs(plane.at(x0 + x, y0 + y) - pred[size_t(y * n + x)]);
    }
  }
  return sum;
}

// The splits of a CTU down to square units of cuSize in the order the
// writer visits the nodes, and the units' positions in coding order.
void quadTree(int x, int y, int size, int cuSize, std::vector<PartSplit>& splits, std::vector<Position>& cus)
{
  if (size == cuSize)
  {
    splits.push_back(CU_DONT_SPLIT);
    cus.push_back(Position(x, y));
    return;
  }
  splits.push_back(CU_QUAD_SPLIT);
  const int half = size / 2;
  quadTree(x, y, half, cuSize, splits, cus);
  quadTree(x + half, y, half, cuSize, splits, cus);
  quadTree(x, y + half, half, cuSize, splits, cus);
  quadTree(x + half, y + half, half, cuSize, splits, cus);
}

// The units decided so far in a picture, one cell per unit: intra
// references beyond a unit's corners exist only where units are decided.
class DecidedGrid
{
public:
  void reset(int width, int height, int cell)
  {
    m_cell = cell;
    m_cols = width / cell;
    m_rows = height / cell;
    m_decided.assign(size_t(m_cols * m_rows), false);
  }

  void set(int x, int y) { m_decided[size_t((y / m_cell) * m_cols + x / m_cell)] = true; }

  bool decided(int x, int y) const
  {
    return x >= 0 && y >= 0 && x < m_cols * m_cell && y < m_rows * m_cell
           && m_decided[size_t((y / m_cell) * m_cols + x / m_cell)];
  }

private:
  int               m_cell = 1, m_cols = 0, m_rows = 0;
  std::vector<bool> m_decided;
};

// The SAD of the block at (x0, y0) against the reference displaced by a
// whole-sample vector; it stops once it passes limit.
int displacedSad(const CPelBuf& src, const CPelBuf& ref, int x0, int y0, int n, int dx, int dy, int limit)
{
  int sum = 0;
  for (int y = 0; y < n && sum <= limit; y++)
  {
    const Pel* s = src.bufAt(x0, y0 + y);
    const Pel* r = ref.bufAt(x0 + dx, y0 + dy + y);
    for (int x = 0; x < n; x++)
    {
      sum += std::abs(s[x] - r[x]);
    }
  }
  return sum;
}

// A unit's best motion from one reference list: whole samples from the
// search, quarter samples once refined.
struct ListMotion
{
  int refIdx = -1;
  int dx = 0, dy = 0;
  int cost = 0;
};

// The rate of a vector in the cost, in SAD: zero motion and the first
// reference code in fewer bits, whole-sample vectors (which neighbours
// share more often) in fewer than fractional ones.
int motionRate(int n, int refIdx, bool moved, bool fractional = false)
{
  return (moved ? n * n / 16 : 0) + refIdx * n * n / 16 + (fractional ? n * n / 16 : 0);
}

struct Reference
{
  const Picture* pic;
  int            distance;   // in pictures, either way
};

// Full search over each reference, wider for farther ones; zero motion and
// the first reference are preferred at equal cost, as they code in fewer
// bits.
ListMotion searchList(const CPelBuf& src, const std::vector<Reference>& refs, int x0, int y0, int n)
{
  ListMotion best;
  for (size_t i = 0; i < refs.size(); i++)
  {
    const CPelBuf ref   = refs[i].pic->getRecoBuf().bufs[0];
    const int     range = std::min(MOTION_RANGE * refs[i].distance, MAX_MOTION_RANGE);
    for (int dy = -range; dy <= range; dy++)
    {
      for (int dx = -range; dx <= range; dx++)
      {
        const int extra = motionRate(n, int(i), dx != 0 || dy != 0);
        const int limit = best.refIdx < 0 ? INT_MAX : best.cost - extra;
        if (limit < 0)
        {
          continue;
        }
        const int cost = displacedSad(src, ref, x0, y0, n, dx, dy, limit) + extra;
        if (best.refIdx < 0 || cost < best.cost)
        {
          best = { int(i), dx, dy, cost };
        }
      }
    }
  }
  return best;
}

// The references of a slice's two lists.
using ReferenceLists = std::array<std::vector<Reference>, 2>;

// A unit's prediction: intra of a mode, or from one or both lists.
struct UnitChoice
{
  uint32_t   intraDir = PLANAR_IDX;
  unsigned   interDir = 0;   // 0 intra
  ListMotion motion[2];
};

// The average of two predictions of intermediate precision, as the decoder
// forms it for 8-bit samples.
void average(std::vector<int>& pred, const std::vector<int>& other)
{
  const int shift = IF_INTERNAL_PREC + 1 - 8;
  for (size_t i = 0; i < pred.size(); i++)
  {
    pred[i] = std::min(255, std::max(0, (pred[i] + other[i] + 2 * IF_INTERNAL_OFFS + (1 << (shift - 1))) >> shift));
  }
}

double lumaPsnr(const CPelBuf& reco, const CPelBuf& source)
{
  double err = 0;
  for (unsigned y = 0; y < source.height; y++)
  {
    for (unsigned x = 0; x < source.width; x++)
    {
      const double d = reco.at(x, y) - source.at(x, y);
      err += d * d;
    }
  }
  const double mse = err / (double(source.width) * source.height);
  return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}
}   // namespace

struct SampleCoder::State
{
  CtuParams            ps;
  StreamWriter         stream;
  PictureReconstructor recon;
  PelStorage           source;     // the picture padded to whole CTUs
  PelStorage           estimate;   // the coder's estimate of the reconstruction before the filters
  DecidedGrid          decided;

  // The forward path runs on one unit of a small structure of its own.
  Slice           fwdSlice;
  CodingStructure fwdCs{ g_globalUnitCache.cuPool, g_globalUnitCache.puPool, g_globalUnitCache.tuPool };
  CodingUnit*     fwdCu = nullptr;
  TransformUnit*  fwdTu = nullptr;
  TrQuant         trQuant;

  // Decoded pictures kept as references: the writer's picture with its slice.
  struct Decoded
  {
    int                              poc;
    std::unique_ptr<Slice>           slice;
    std::unique_ptr<CtuStreamWriter> writer;
  };
  std::vector<Decoded>                     dpb;
  std::vector<std::unique_ptr<PelStorage>> waiting;            // the open group in display order
  int                                      waitingFrom = 0;    // the display index of its first picture
  int                                      received    = 0;
  int                                      coded       = 0;
  int                                      periodStart = 0;    // the display index of the last IDR (or the first) picture
  int                                      periodPoc   = 0;    // the POC of that picture
  int                                      qp;
  SampleQuantiser                          quantiser;
  Ctx ctx{ static_cast<const BinProbModel_Std*>(nullptr) };   // the rates the quantisers weigh: the contexts as the slice starts
  std::vector<double>                      psnr;
  std::vector<int>                         pred, other, resi;   // a block's samples
  std::vector<Pel>                         filterTemp;
  InterpolationFilter                      filter;

  State(const SampleCoderConfig& cfg, int codedWidth, int codedHeight)
    : ps(CHROMA_420, codedWidth, codedHeight, CTU_SIZE), stream(ps), recon(xFinished(ps, cfg)), qp(cfg.qp)
    , quantiser(cfg.quantiser)
  {
    source.create(CHROMA_420, Area(0, 0, SizeType(codedWidth), SizeType(codedHeight)));
    filter.initInterpolationFilter(true);
    estimate.create(CHROMA_420, Area(0, 0, SizeType(codedWidth), SizeType(codedHeight)));
    fwdSlice.setSPS(ps.sps);
    fwdSlice.setPPS(ps.pps);
    fwdSlice.setSliceType(I_SLICE);
    fwdCs.sps     = ps.sps;
    fwdCs.pps     = ps.pps;
    fwdCs.preCalc = ps.pps->pcv.get();
    fwdCs.slice   = &fwdSlice;
    const Area unit(0, 0, SizeType(cfg.cuSize), SizeType(cfg.cuSize));
    fwdCs.create(CHROMA_420, unit, false);
    fwdCu        = &fwdCs.addCU(UnitArea(CHROMA_420, unit), CHANNEL_TYPE_LUMA);
    fwdCu->slice = &fwdSlice;
    fwdCs.addPU(UnitArea(CHROMA_420, unit), CHANNEL_TYPE_LUMA);
    fwdTu = &fwdCs.addTU(UnitArea(CHROMA_420, unit), CHANNEL_TYPE_LUMA);
    const bool optimised = quantiser != SampleQuantiser::SCALAR;
    trQuant.init(nullptr, 1u << ps.sps->m_log2MaxTbSize, optimised, optimised, false,
                 quantiser == SampleQuantiser::DEP_QUANT, false);
    if (optimised)
    {
      const int ranges[MAX_NUM_CHANNEL_TYPE] = { maxLog2TrDynamicRange(8, false), maxLog2TrDynamicRange(8, false) };
      BitDepths depths;
      depths.recon[CHANNEL_TYPE_LUMA] = depths.recon[CHANNEL_TYPE_CHROMA] = 8;
      trQuant.getQuant()->setFlatScalingList(ranges, depths);
      trQuant.getQuant()->setLambda(sampleCoderLambda(qp));
    }
    xSliceTools(fwdSlice);
    stream.writeSps();
    stream.writePps();
  }

  // The slice-level switches of the quantiser.
  void xSliceTools(Slice& slice) const
  {
    slice.setDepQuantEnabledFlag(quantiser == SampleQuantiser::DEP_QUANT);
    slice.setSignDataHidingEnabledFlag(quantiser == SampleQuantiser::RDOQ);
  }

  static const CtuParams& xFinished(CtuParams& ps, const SampleCoderConfig& cfg)
  {
    ConformanceWindow& win = ps.sps->m_conformanceWindow;
    win.enabled            = ps.sps->pic_width_max_in_luma_samples != cfg.width
                  || ps.sps->pic_height_max_in_luma_samples != cfg.height;
    win.right  = ps.sps->pic_width_max_in_luma_samples - cfg.width;
    win.bottom = ps.sps->pic_height_max_in_luma_samples - cfg.height;
    // A chroma QP mapping of slope one.
    ChromaQpMappingTableParams table;
    table.delta_qp_in_val_minus1[0] = { 20 };
    table.delta_qp_out_val[0]       = { 20 };
    ps.sps->m_chromaQpMappingTable.setParams(table, 0);
    ps.sps->m_chromaQpMappingTable.derivedChromaQPMappingTables();
    if (cfg.structure == SampleStructure::RANDOM_ACCESS)
    {
      // Four kept references, the picture and the two that wait for the
      // ones decoded after them.
      ps.sps->setMaxDecPicBuffering(8, 0);
      ps.sps->setMaxNumReorderPics(2, 0);
    }
    // Bi-predicted units are refined by the decoder where the draft applies
    // decoder-side vector refinement and bi-directional optical flow.
    ps.sps->sps_dmvr_enabled_flag = true;
    ps.sps->sps_bdof_enabled_flag = true;
    ps.sps->sps_sao_enabled_flag  = true;
    ps.sps->sps_alf_enabled_flag  = true;
    // The decoder's margin: each reconstruction is the next picture's reference.
    ps.pictureMargin = unsigned(ps.sps->m_maxCuWidth) + 16;
    ps.finish();
    return ps;
  }

  // Levels of the residual of a block of comp (n x n); resi becomes the
  // residual the decoder makes of the levels.
  TuDecision forward(TuDecision tu, ComponentID comp, std::vector<int>& resi, int n, bool intra)
  {
    fwdCu->predMode = intra ? MODE_INTRA : MODE_INTER;
    PelBuf r        = fwdCs.getResiBuf(fwdTu->blocks[comp]);
    for (int y = 0; y < n; y++)
    {
      for (int x = 0; x < n; x++)
      {
        r.at(x, y) = Pel(resi[size_t(y * n + x)]);
      }
    }
    const QpParam cQP(qp, comp, 0, 0, 0, CHROMA_420, 0, ps.sps.get());
    TCoeff        absSum = 0;
    trQuant.transformNxN(*fwdTu, comp, cQP, absSum, ctx);
    tu.cbf[comp] = absSum > 0;
    const CCoeffBuf levels = fwdTu->getCoeffs(comp);
    tu.levels[comp].assign(levels.buf, levels.buf + n * n);
    if (tu.cbf[comp])
    {
      trQuant.invTransformNxN(*fwdTu, comp, r, cQP);
    }
    for (int y = 0; y < n; y++)
    {
      for (int x = 0; x < n; x++)
      {
        resi[size_t(y * n + x)] = tu.cbf[comp] ? r.at(x, y) : 0;
      }
    }
    return tu;
  }

  // The slice of a picture, its header values and its references: up to
  // perSide nearest decoded pictures on either side, while the kept
  // highest POCs stay for the pictures to come.
  ReferenceLists setUpSlice(Slice& slice, SliceHeaderValues& h, int poc, bool intra, size_t perSide, size_t kept);
  // The prediction of lowest cost for the unit of n x n samples at (x0, y0).
  UnitChoice     choose(int x0, int y0, int n, const Corners& corners, const ReferenceLists& refs, bool bSlice);
  // A whole-sample vector of the search refined to quarter samples: the
  // eight neighbours at half-sample distance, then the eight at
  // quarter-sample distance around the best, through the interpolation
  // filters.
  void           refine(const std::vector<Reference>& refs, int x0, int y0, int n, ListMotion& m);
  // The prediction of a block of component k of the unit at (x0, y0).
  void       predict(const UnitChoice& c, int k, int x0, int y0, int n, const Corners& corners,
                     const ReferenceLists& refs, std::vector<int>& pred);
  // The unit's decision with the levels of its residual; the estimate
  // takes its reconstruction.
  CuDecision codeUnit(const UnitChoice& c, int x0, int y0, int n, const Corners& corners,
                      const ReferenceLists& refs);
};

// The usual choice of encoders for 8-bit video: the squared error of one
// sample step against one bit grows by 2^(1/3) per QP.
double sampleCoderLambda(int qp) { return 0.57 * std::pow(2.0, (qp - 12) / 3.0); }

SampleCoder::SampleCoder(const SampleCoderConfig& cfg) : m_cfg(cfg)
{
  CHECK(cfg.width % 2 != 0 || cfg.height % 2 != 0 || cfg.width <= 0 || cfg.height <= 0 || cfg.width > 8192
          || cfg.height > 8192,
        "Sample pictures need an even size of at most 8192x8192");
  CHECK(cfg.cuSize != 8 && cfg.cuSize != 16 && cfg.cuSize != 32, "Coding units of 8, 16 or 32 samples");
  CHECK(cfg.firstCraPoc < 0 || cfg.firstCraPoc > 128 || (cfg.firstCraPoc > 0 && cfg.leadingCra == 0),
        "The POC of the first CRA picture: up to 128, of a stream that starts with one");
  CHECK(cfg.leadingCra < 0 || cfg.leadingCra >= GROUP_SIZE
          || (cfg.leadingCra > 0 && cfg.structure != SampleStructure::RANDOM_ACCESS),
        "Leading pictures of the first CRA picture: fewer than a group, with random access");
  m_state = std::make_unique<State>(cfg, roundUp(cfg.width, CTU_SIZE), roundUp(cfg.height, CTU_SIZE));
}

SampleCoder::~SampleCoder() = default;

const std::vector<uint8_t>& SampleCoder::bytes() const { return m_state->stream.bytes(); }

const std::vector<double>& SampleCoder::psnr() const { return m_state->psnr; }

void SampleCoder::addPicture(const CPelUnitBuf& source)
{
  State&     s     = *m_state;
  const int  index = s.received++;
  const bool idr   = index == 0 ? m_cfg.leadingCra == 0
                                : m_cfg.structure != SampleStructure::INTRA && m_cfg.intraPeriod > 0
                                    && index % m_cfg.intraPeriod == 0;
  if (m_cfg.structure != SampleStructure::RANDOM_ACCESS)
  {
    xCodePicture(source, index, idr || m_cfg.structure == SampleStructure::INTRA,
                 idr ? NAL_UNIT_CODED_SLICE_IDR_N_LP : NAL_UNIT_CODED_SLICE_TRAIL);
    return;
  }
  if (index > 0 && index == m_cfg.leadingCra)
  {
    // The first picture coded: the one that starts the stream.
    xCodePicture(source, index, true, NAL_UNIT_CODED_SLICE_CRA);
    xCodeGroup(true);
    return;
  }
  if (idr && m_cfg.leadingIdr && !s.waiting.empty())
  {
    xCodePicture(source, index, true, NAL_UNIT_CODED_SLICE_IDR_W_RADL);
    xCodeGroup(true);
    return;
  }
  if (idr)
  {
    // The open group is coded before the IDR picture, shorter than the others.
    xCodeGroup();
    xCodePicture(source, index, true, NAL_UNIT_CODED_SLICE_IDR_N_LP);
    return;
  }
  s.waitingFrom = s.waiting.empty() ? index : s.waitingFrom;
  s.waiting.push_back(std::make_unique<PelStorage>());
  s.waiting.back()->create(CHROMA_420, Area(0, 0, SizeType(m_cfg.width), SizeType(m_cfg.height)));
  s.waiting.back()->copyFrom(source);
  if (int(s.waiting.size()) == GROUP_SIZE)
  {
    xCodeGroup();
  }
}

void SampleCoder::finish() { xCodeGroup(); }

void SampleCoder::xCodeGroup(bool radl)
{
  State& s = *m_state;
  if (s.waiting.empty())
  {
    return;
  }
  // The last picture first, then each interval's middle picture before the
  // intervals on either side of it.
  std::vector<int> order = { int(s.waiting.size()) - 1 };
  const std::function<void(int, int)> between = [&](int lo, int hi) {
    if (hi - lo > 1)
    {
      const int mid = (lo + hi) / 2;
      order.push_back(mid);
      between(lo, mid);
      between(mid, hi);
    }
  };
  between(-1, int(s.waiting.size()) - 1);
  const int  last = s.waitingFrom + int(s.waiting.size()) - 1;
  const bool cra  = !radl && m_cfg.craPeriod > 0 && int(s.waiting.size()) == GROUP_SIZE
                   && last % m_cfg.craPeriod == 0;
  for (int i: order)
  {
    const bool  isCra = cra && s.waitingFrom + i == last;
    NalUnitType type  = radl    ? NAL_UNIT_CODED_SLICE_RADL
                        : isCra ? NAL_UNIT_CODED_SLICE_CRA
                        : cra   ? NAL_UNIT_CODED_SLICE_RASL
                                : NAL_UNIT_CODED_SLICE_TRAIL;
    xCodePicture(*s.waiting[size_t(i)], s.waitingFrom + i, isCra, type);
  }
  s.waiting.clear();
  if (cra || radl)
  {
    // Pictures after the random-access picture reference nothing that
    // precedes it in display order.
    const int craPoc = cra ? last - s.periodStart + s.periodPoc : s.periodPoc;
    s.dpb.erase(std::remove_if(s.dpb.begin(), s.dpb.end(), [craPoc](const State::Decoded& d) { return d.poc < craPoc; }),
                s.dpb.end());
  }
}

ReferenceLists SampleCoder::State::setUpSlice(Slice& slice, SliceHeaderValues& h, int poc, bool intra,
                                              size_t perSide, size_t kept)
{
  std::vector<Decoded*> byPoc;
  for (Decoded& d: dpb)
  {
    byPoc.push_back(&d);
  }
  std::sort(byPoc.begin(), byPoc.end(), [](const Decoded* a, const Decoded* b) { return a->poc > b->poc; });
  // Nearest first: list 0 before the picture, list 1 after it.
  std::vector<Decoded*> active[2];
  for (size_t i = 0; i < byPoc.size() && !intra; i++)
  {
    Decoded* before = byPoc[i];
    Decoded* after  = byPoc[byPoc.size() - 1 - i];
    if (before->poc < poc && active[0].size() < perSide)
    {
      active[0].push_back(before);
    }
    if (after->poc > poc && active[1].size() < perSide)
    {
      active[1].push_back(after);
    }
  }
  if (active[0].empty())
  {
    // Only later pictures (leading pictures of an IDR picture): a P slice.
    std::swap(active[0], active[1]);
  }
  const SliceType type = intra ? I_SLICE : active[1].empty() ? P_SLICE : B_SLICE;
  initSlice(slice, ps, type, qp, false);
  xSliceTools(slice);
  // SAO of every component; ALF of luma with the fixed filter sets.
  slice.setSaoEnabledFlag(CHANNEL_TYPE_LUMA, true);
  slice.setSaoEnabledFlag(CHANNEL_TYPE_CHROMA, true);
  slice.setTileGroupAlfEnabledFlag(COMPONENT_Y, true);
  slice.setTileGroupNumAps(0);
  h.saoLuma    = true;
  h.saoChroma  = true;
  h.alfEnabled = true;
  h.depQuant   = slice.getDepQuantEnabledFlag();
  h.signHiding = slice.getSignDataHidingEnabledFlag();
  ctx.getCtxStoreStd().init(qp, int(type));
  slice.setPOC(poc);
  slice.setDefaultClpRng(*ps.sps);
  // The CTU range the decoder derives for the picture's only slice.
  slice.setSliceIndex(0);
  slice.setSliceAddress(0);
  slice.setSliceCurEndCtuTsAddr(ps.pps->pcv->sizeInCtus);
  h.sliceType = type;
  h.pocLsb    = uint32_t(poc) & 0xff;
  h.qpDelta   = qp - 26;
  ReferenceLists refs;
  // A CRA picture keeps the pictures its leading pictures reference.
  if (type == I_SLICE && h.nalUnitType != NAL_UNIT_CODED_SLICE_CRA)
  {
    return refs;
  }
  // The active references, then in list 0 the kept pictures they leave out
  // (the picture itself is among the kept ones).
  std::vector<int> entries[2];
  for (int l = 0; l < 2; l++)
  {
    for (const Decoded* d: active[l])
    {
      entries[l].push_back(d->poc);
    }
  }
  for (size_t i = 0; i + 1 < kept && i < byPoc.size(); i++)
  {
    const int p = byPoc[i]->poc;
    if (std::find(entries[0].begin(), entries[0].end(), p) == entries[0].end()
        && std::find(entries[1].begin(), entries[1].end(), p) == entries[1].end())
    {
      entries[0].push_back(p);
    }
  }
  bool lowDelay = true;
  for (int l = 0; l < 2; l++)
  {
    for (size_t i = 0; i < entries[l].size(); i++)
    {
      h.rpl[l].setRefPicIdentifier(int(i), poc - entries[l][i], false);
    }
    h.rpl[l].setNumberOfShorttermPictures(int(entries[l].size()));
    h.numRefIdxActiveMinus1[l] = uint32_t(std::max<size_t>(active[l].size(), 1) - 1);
    slice.setNumRefIdx(RefPicList(l), int(active[l].size()));
    for (size_t i = 0; i < active[l].size(); i++)
    {
      Picture& ref = active[l][i]->writer->picture().pic;
      slice.setRefPic(RefPicList(l), int(i), &ref);
      refs[size_t(l)].push_back({ &ref, std::abs(poc - ref.poc) });
      lowDelay = lowDelay && ref.poc < poc;
    }
  }
  h.numRefIdxActiveOverride = true;
  slice.setRefPOCList();
  slice.setMaxNumMergeCand(6 - int(h.sixMinusMaxNumMergeCand));
  slice.setMaxNumIBCMergeCand(6 - int(h.sixMinusMaxNumIbcMergeCand));
  slice.setEnableTMVPFlag(h.tmvp);
  slice.setCheckLDC(lowDelay);
  slice.setBiDirPred(false, -1, -1);
  return refs;
}

UnitChoice SampleCoder::State::choose(int x0, int y0, int n, const Corners& corners, const ReferenceLists& refs,
                                      bool bSlice)
{
  const CPelBuf src = source.bufs[0];
  UnitChoice    c;
  int           bestIntra = INT_MAX;
  for (uint32_t mode: INTRA_MODES)
  {
    estimateIntra(estimate.bufs[0], x0, y0, n, mode, corners, pred);
    const int cost = sad(src, x0, y0, n, pred);
    if (cost < bestIntra)
    {
      bestIntra  = cost;
      c.intraDir = mode;
    }
  }
  int bestInter = INT_MAX;
  for (int l = 0; l < 2; l++)
  {
    if (!refs[size_t(l)].empty())
    {
      c.motion[l] = searchList(src, refs[size_t(l)], x0, y0, n);
      refine(refs[size_t(l)], x0, y0, n, c.motion[l]);
      if (c.motion[l].cost < bestInter)
      {
        bestInter  = c.motion[l].cost;
        c.interDir = 1u << l;
      }
    }
  }
  if (bSlice)
  {
    UnitChoice bi = c;
    bi.interDir   = 3;
    predict(bi, 0, x0, y0, n, corners, refs, pred);
    // Two vectors cost more bits than one.
    const int cost = sad(src, x0, y0, n, pred) + n * n / 8;
    c.interDir     = cost < bestInter ? 3 : c.interDir;
    bestInter      = std::min(cost, bestInter);
  }
  // Inter units cost fewer bits for the same residual.
  c.interDir = bestInter <= bestIntra + n * n / 4 ? c.interDir : 0;
  return c;
}

void SampleCoder::State::refine(const std::vector<Reference>& refs, int x0, int y0, int n, ListMotion& m)
{
  const CPelBuf src = source.bufs[0];
  const CPelBuf ref = refs[size_t(m.refIdx)].pic->getRecoBuf().bufs[0];
  m.dx *= 4;
  m.dy *= 4;
  motionBlock(filter, COMPONENT_Y, ref, x0, y0, n, m.dx, m.dy, false, filterTemp, pred);
  int best = sad(src, x0, y0, n, pred) + motionRate(n, m.refIdx, m.dx != 0 || m.dy != 0);
  for (int step = 2; step >= 1; step--)
  {
    const int cx = m.dx, cy = m.dy;
    for (int dy = -step; dy <= step; dy += step)
    {
      for (int dx = -step; dx <= step; dx += step)
      {
        if (dx != 0 || dy != 0)
        {
          motionBlock(filter, COMPONENT_Y, ref, x0, y0, n, cx + dx, cy + dy, false, filterTemp, pred);
          const int cost = sad(src, x0, y0, n, pred)
                           + motionRate(n, m.refIdx, cx + dx != 0 || cy + dy != 0, ((cx + dx) | (cy + dy)) % 4 != 0);
          if (cost < best)
          {
            best = cost;
            m.dx = cx + dx;
            m.dy = cy + dy;
          }
        }
      }
    }
  }
  m.cost = best;
}

void SampleCoder::State::predict(const UnitChoice& c, int k, int x0, int y0, int n, const Corners& corners,
                                 const ReferenceLists& refs, std::vector<int>& out)
{
  if (c.interDir == 0)
  {
    estimateIntra(estimate.bufs[k], x0, y0, n, c.intraDir, corners, out);
    return;
  }
  bool both = false;
  for (int l = 0; l < 2; l++)
  {
    if ((c.interDir & (1u << l)) != 0)
    {
      const ListMotion& m   = c.motion[l];
      const CPelBuf     ref = refs[size_t(l)][size_t(m.refIdx)].pic->getRecoBuf().bufs[k];
      motionBlock(filter, ComponentID(k), ref, x0, y0, n, m.dx, m.dy, c.interDir == 3, filterTemp,
                  both ? other : out);
      both = true;
    }
  }
  if (c.interDir == 3)
  {
    average(out, other);
  }
}

CuDecision SampleCoder::State::codeUnit(const UnitChoice& c, int x0, int y0, int n, const Corners& corners,
                                        const ReferenceLists& refs)
{
  CuDecision cu;
  cu.lumaDir = c.intraDir;
  TuDecision tu;
  for (int k = 0; k < MAX_NUM_COMPONENT; k++)
  {
    const int     sh = k == 0 ? 0 : 1, nc = n >> sh, xc = x0 >> sh, yc = y0 >> sh;
    const CPelBuf src = source.bufs[k];
    predict(c, k, xc, yc, nc, corners, refs, pred);
    resi.resize(size_t(nc * nc));
    for (int y = 0; y < nc; y++)
    {
      for (int x = 0; x < nc; x++)
      {
        resi[size_t(y * nc + x)] = src.at(xc + x, yc + y) - pred[size_t(y * nc + x)];
      }
    }
    tu         = forward(tu, ComponentID(k), resi, nc, c.interDir == 0);
    PelBuf est = estimate.bufs[k];
    for (int y = 0; y < nc; y++)
    {
      for (int x = 0; x < nc; x++)
      {
        const int v            = pred[size_t(y * nc + x)] + resi[size_t(y * nc + x)];
        est.at(xc + x, yc + y) = Pel(std::min(255, std::max(0, v)));
      }
    }
  }
  if (c.interDir != 0)
  {
    const int unit     = 1 << (MV_PRECISION_INTERNAL - MV_PRECISION_QUARTER);
    cu.predMode        = MODE_INTER;
    cu.inter.interDir  = c.interDir;
    cu.motionAsVectors = true;
    for (int l = 0; l < 2; l++)
    {
      cu.inter.refIdx[l] = unsigned(std::max(c.motion[l].refIdx, 0));
      cu.mv[l]           = Mv(unit * c.motion[l].dx, unit * c.motion[l].dy);
    }
    cu.rootCbf = tu.cbf[0] || tu.cbf[1] || tu.cbf[2];
  }
  cu.tus = { tu };
  return cu;
}

void SampleCoder::xCodePicture(const CPelUnitBuf& picture, int displayIdx, bool intra, NalUnitType type)
{
  State& s = *m_state;
  // Pad by repeating the last column and row.
  for (size_t k = 0; k < s.source.bufs.size(); k++)
  {
    PelBuf         dst = s.source.bufs[k];
    const CPelBuf& src = picture.bufs[k];
    for (unsigned y = 0; y < dst.height; y++)
    {
      for (unsigned x = 0; x < dst.width; x++)
      {
        dst.at(x, y) = src.at(std::min(x, src.width - 1), std::min(y, src.height - 1));
      }
    }
  }

  const bool idr = type == NAL_UNIT_CODED_SLICE_IDR_N_LP || type == NAL_UNIT_CODED_SLICE_IDR_W_RADL;
  // The stream's first picture starts the POC count as an IDR picture does.
  if (idr || s.coded == 0)
  {
    s.dpb.clear();
    s.periodStart = displayIdx;
    s.periodPoc   = idr ? 0 : m_cfg.firstCraPoc;
  }
  const int    poc          = displayIdx - s.periodStart + s.periodPoc;
  const bool   randomAccess = m_cfg.structure == SampleStructure::RANDOM_ACCESS;
  const size_t kept         = randomAccess ? 4 : 1;
  auto         slice        = std::make_unique<Slice>();
  auto         writer       = std::make_unique<CtuStreamWriter>(s.ps, false);
  SliceHeaderValues h;
  h.nalUnitType = type;
  const ReferenceLists refs = s.setUpSlice(*slice, h, poc, intra, randomAccess ? 2 : 1, kept);
  writer->picture().pic.poc = poc;

  s.decided.reset(int(s.source.bufs[0].width), int(s.source.bufs[0].height), m_cfg.cuSize);
  std::vector<PartSplit> splits;
  std::vector<Position>  cuPos;
  quadTree(0, 0, CTU_SIZE, m_cfg.cuSize, splits, cuPos);
  SliceCtus ctus;
  ctus.slice = slice.get();
  const unsigned ctuCols = unsigned(s.ps.pps->pcv->widthInCtus);
  const int      n       = m_cfg.cuSize;
  for (unsigned addr = 0; addr < s.ps.pps->pcv->sizeInCtus; addr++)
  {
    CtuDecision ctu;
    ctu.splits = splits;
    for (const Position& p: cuPos)
    {
      const int x0 = int(addr % ctuCols) * CTU_SIZE + p.x, y0 = int(addr / ctuCols) * CTU_SIZE + p.y;
      Corners   corners;
      corners.aboveRight = s.decided.decided(x0 + n, y0 - 1);
      corners.belowLeft  = s.decided.decided(x0 - 1, y0 + n);
      const UnitChoice c = s.choose(x0, y0, n, corners, refs, slice->getSliceType() == B_SLICE);
      ctu.cus.push_back(s.codeUnit(c, x0, y0, n, corners, refs));
      s.decided.set(x0, y0);
    }
    ctus.ctuAddrs.push_back(addr);
    ctus.newSubstream.push_back(addr == 0);
    ctus.decisions.push_back(ctu);
  }

  {
    // The units written and reconstructed once more for the in-loop filter
    // choices, which the CTUs carry ahead of their units.
    CtuStreamWriter trial(s.ps, false);
    trial.picture().pic.poc = poc;
    trial.writeSlice(ctus);
    s.recon.reconstructSlice(trial.picture(), ctus);
    chooseLoopFilters(s.recon, trial.picture(), *slice, s.source, CTU_SIZE, sampleCoderLambda(s.qp), ctus.decisions);
  }
  s.stream.writeSlice(h, ctus, *writer);
  s.recon.reconstructSlice(writer->picture(), ctus);
  const CPelUnitBuf reco = s.recon.filterPicture(writer->picture(), *slice);
  s.stream.writeHash(reco, HashType(s.coded % 3));
  writer->picture().pic.extendPicBorder();
  s.coded++;
  s.psnr.resize(std::max(s.psnr.size(), size_t(displayIdx + 1)));
  s.psnr[size_t(displayIdx)] = lumaPsnr(reco.bufs[0], picture.bufs[0]);

  // The picture joins the references; the lowest POCs beyond the kept
  // number leave.
  s.dpb.push_back({ poc, std::move(slice), std::move(writer) });
  while (s.dpb.size() > kept)
  {
    s.dpb.erase(std::min_element(s.dpb.begin(), s.dpb.end(),
                                 [](const State::Decoded& a, const State::Decoded& b) { return a.poc < b.poc; }));
  }
}

std::vector<uint8_t> codeSyntheticStream(const SampleCoderConfig& cfg, int pictures)
{
  SampleCoder coder(cfg);
  PelStorage  frame;
  frame.create(CHROMA_420, Area(0, 0, SizeType(cfg.width), SizeType(cfg.height)));
  for (int i = 0; i < pictures; i++)
  {
    syntheticFrame(frame, i);
    coder.addPicture(frame);
  }
  coder.finish();
  return coder.bytes();
}

SampleCoderConfig navigationStreamConfig()
{
  SampleCoderConfig cfg;
  cfg.width       = 128;
  cfg.height      = 64;
  cfg.structure   = SampleStructure::RANDOM_ACCESS;
  cfg.intraPeriod = 12;
  cfg.craPeriod   = 8;
  cfg.leadingIdr  = true;
  return cfg;
}

SampleCoderConfig cutCraStreamConfig()
{
  SampleCoderConfig cfg;
  cfg.width       = 128;
  cfg.height      = 64;
  cfg.structure   = SampleStructure::RANDOM_ACCESS;
  cfg.leadingCra  = 3;
  cfg.firstCraPoc = 8;
  cfg.intraPeriod = 8;
  cfg.craPeriod   = 4;
  return cfg;
}

std::vector<uint8_t> craSequenceAfterAnotherStream()
{
  SampleCoderConfig first;
  first.width  = 128;
  first.height = 64;
  return joinedAfterEndOfSequence(codeSyntheticStream(first, CRA_AFTER_SEQUENCE_PICTURES - CUT_CRA_PICTURES),
                                  codeSyntheticStream(cutCraStreamConfig(), CUT_CRA_PICTURES));
}
