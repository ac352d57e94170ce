#include "support/SampleCoder.h"

#include "CommonLib/Contexts.h"
#include "CommonLib/PreCalcValues.h"
#include "CommonLib/TrQuant.h"
#include "support/PictureReconstructor.h"
#include "support/StreamWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
const int CTU_SIZE     = 64;
const int MOTION_RANGE = 3;   // whole samples each way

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

// The block at (x0, y0) displaced by a vector in half samples of the
// plane, bilinear at half positions: the exact prediction at whole-sample
// positions and an estimate elsewhere. The plane's margin holds the samples
// beyond its edges.
void motionBlock(const CPelBuf& plane, int x0, int y0, int n, int mvx2, int mvy2, std::vector<int>& pred)
{
  const int fx = mvx2 & 1, fy = mvy2 & 1;
  const int bx = x0 + (mvx2 >> 1), by = y0 + (mvy2 >> 1);
  pred.resize(size_t(n * n));
  for (int y = 0; y < n; y++)
  {
    for (int x = 0; x < n; x++)
    {
      const Pel* p = plane.bufAt(bx + x, by + y);
      const int  s = p[0] + p[fx] + p[fy * ptrdiff_t(plane.stride)] + p[fx + fy * ptrdiff_t(plane.stride)];
      pred[size_t(y * n + x)] = (s + 2) >> 2;
    }
  }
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

// The motion of the units decided so far in a picture, one cell per unit,
// for the vector predictor a unit's explicit motion is coded against: the
// first candidate of its prediction list, which is the first inter unit
// among the lower-left and left neighbours, else among the upper-right,
// upper and upper-left ones, else zero (no temporal candidate). Cells not
// yet decided and intra units have no motion; coded() tells the decided
// cells.
class MotionGrid
{
public:
  void reset(int width, int height, int cell)
  {
    m_cell = cell;
    m_cols = width / cell;
    m_rows = height / cell;
    m_inter.assign(size_t(m_cols * m_rows), false);
    m_coded.assign(size_t(m_cols * m_rows), false);
    m_mv.assign(size_t(m_cols * m_rows), Mv());
  }

  void set(int x, int y, bool inter, const Mv& mv)
  {
    const size_t i = size_t((y / m_cell) * m_cols + x / m_cell);
    m_inter[i]     = inter;
    m_coded[i]     = true;
    m_mv[i]        = mv;
  }

  bool coded(int x, int y) const
  {
    return x >= 0 && y >= 0 && x < m_cols * m_cell && y < m_rows * m_cell
           && m_coded[size_t((y / m_cell) * m_cols + x / m_cell)];
  }

  Mv predictor(int x0, int y0, int n) const
  {
    const Position order[] = { { x0 - 1, y0 + n }, { x0 - 1, y0 + n - 1 }, { x0 + n, y0 - 1 },
                               { x0 + n - 1, y0 - 1 }, { x0 - 1, y0 - 1 } };
    for (const Position& p: order)
    {
      if (p.x >= 0 && p.y >= 0 && p.x < m_cols * m_cell && p.y < m_rows * m_cell)
      {
        const size_t i = size_t((p.y / m_cell) * m_cols + p.x / m_cell);
        if (m_inter[i])
        {
          return m_mv[i];
        }
      }
    }
    return Mv();
  }

private:
  int               m_cell = 1, m_cols = 0, m_rows = 0;
  std::vector<bool> m_inter;
  std::vector<bool> m_coded;
  std::vector<Mv>   m_mv;
};
}   // namespace

struct SampleCoder::State
{
  CtuParams            ps;
  StreamWriter         stream;
  PictureReconstructor recon;
  PelStorage           source;     // the picture padded to whole CTUs
  PelStorage           estimate;   // the coder's estimate of the reconstruction before the filters
  MotionGrid           motion;

  // The forward path runs on one unit of a small structure of its own.
  Slice           fwdSlice;
  CodingStructure fwdCs{ g_globalUnitCache.cuPool, g_globalUnitCache.puPool, g_globalUnitCache.tuPool };
  CodingUnit*     fwdCu = nullptr;
  TransformUnit*  fwdTu = nullptr;
  TrQuant         trQuant;

  std::unique_ptr<Slice>           prevSlice, curSlice;
  std::unique_ptr<CtuStreamWriter> prevWriter, curWriter;
  int                              pocInPeriod = 0;

  State(const SampleCoderConfig& cfg, int codedWidth, int codedHeight)
    : ps(CHROMA_420, codedWidth, codedHeight, CTU_SIZE), stream(ps), recon(xFinished(ps, cfg))
  {
    source.create(CHROMA_420, Area(0, 0, SizeType(codedWidth), SizeType(codedHeight)));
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
    trQuant.init(nullptr, 1u << ps.sps->m_log2MaxTbSize, false, false, false, false, false);
    stream.writeSps();
    stream.writePps();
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
    // The decoder's margin: each reconstruction is the next picture's reference.
    ps.pictureMargin = unsigned(ps.sps->m_maxCuWidth) + 16;
    ps.finish();
    return ps;
  }

  // Levels of the residual of a block of comp (n x n); resi becomes the
  // residual the decoder makes of the levels.
  TuDecision forward(TuDecision tu, ComponentID comp, std::vector<int>& resi, int n, int qp, bool intra)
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
    const Ctx     ctx;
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
};

SampleCoder::SampleCoder(const SampleCoderConfig& cfg) : m_cfg(cfg)
{
  CHECK(cfg.width % 2 != 0 || cfg.height % 2 != 0 || cfg.width <= 0 || cfg.height <= 0 || cfg.width > 8192
          || cfg.height > 8192,
        "Sample pictures need an even size of at most 8192x8192");
  CHECK(cfg.cuSize != 8 && cfg.cuSize != 16 && cfg.cuSize != 32, "Coding units of 8, 16 or 32 samples");
  m_state = std::make_unique<State>(cfg, roundUp(cfg.width, CTU_SIZE), roundUp(cfg.height, CTU_SIZE));
}

SampleCoder::~SampleCoder() = default;

const std::vector<uint8_t>& SampleCoder::bytes() const { return m_state->stream.bytes(); }

double SampleCoder::codePicture(const CPelUnitBuf& picture)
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

  const bool intraPicture =
    m_poc == 0 || !m_cfg.inter || (m_cfg.intraPeriod > 0 && m_poc % m_cfg.intraPeriod == 0);
  const bool idr = m_poc == 0 || (m_cfg.inter && intraPicture);
  s.pocInPeriod  = idr ? 0 : s.pocInPeriod + 1;
  if (idr)
  {
    s.prevWriter.reset();
    s.prevSlice.reset();
  }
  std::swap(s.prevSlice, s.curSlice);
  std::swap(s.prevWriter, s.curWriter);
  s.curSlice  = std::make_unique<Slice>();
  s.curWriter = std::make_unique<CtuStreamWriter>(s.ps, false);
  Slice& slice = *s.curSlice;
  const SliceType type = intraPicture ? I_SLICE : P_SLICE;
  initSlice(slice, s.ps, type, m_cfg.qp, false);
  slice.setPOC(s.pocInPeriod);
  slice.setDefaultClpRng(*s.ps.sps);
  // The CTU range the decoder derives for the picture's only slice.
  slice.setSliceIndex(0);
  slice.setSliceAddress(0);
  slice.setSliceCurEndCtuTsAddr(s.ps.pps->pcv->sizeInCtus);
  s.curWriter->picture().pic.poc = s.pocInPeriod;

  SliceHeaderValues h;
  h.nalUnitType = idr ? NAL_UNIT_CODED_SLICE_IDR_N_LP : NAL_UNIT_CODED_SLICE_TRAIL;
  h.sliceType   = type;
  h.pocLsb      = uint32_t(s.pocInPeriod) & 0xff;
  h.qpDelta     = m_cfg.qp - 26;
  const Picture* ref = nullptr;
  if (type == P_SLICE)
  {
    ref = &s.prevWriter->picture().pic;
    h.rpl[0].setRefPicIdentifier(0, 1, false);
    h.rpl[0].setNumberOfShorttermPictures(1);
    slice.setRefPic(REF_PIC_LIST_0, 0, const_cast<Picture*>(ref));
    slice.setRefPOC(REF_PIC_LIST_0, 0, s.pocInPeriod - 1);
    slice.setNumRefIdx(REF_PIC_LIST_0, 1);
    slice.setNumRefIdx(REF_PIC_LIST_1, 0);
    slice.setMaxNumMergeCand(6 - int(h.sixMinusMaxNumMergeCand));
    slice.setMaxNumIBCMergeCand(6 - int(h.sixMinusMaxNumIbcMergeCand));
    slice.setEnableTMVPFlag(h.tmvp);
    slice.setCheckLDC(true);
    slice.setBiDirPred(false, 0, 0);
  }

  s.motion.reset(int(s.source.bufs[0].width), int(s.source.bufs[0].height), m_cfg.cuSize);
  std::vector<PartSplit> splits;
  std::vector<Position>  cuPos;
  quadTree(0, 0, CTU_SIZE, m_cfg.cuSize, splits, cuPos);
  SliceCtus ctus;
  ctus.slice = &slice;
  const unsigned ctuCols = unsigned(s.ps.pps->pcv->widthInCtus);
  const int      n       = m_cfg.cuSize;
  std::vector<int> pred, best[MAX_NUM_COMPONENT], resi;
  for (unsigned addr = 0; addr < s.ps.pps->pcv->sizeInCtus; addr++)
  {
    CtuDecision ctu;
    ctu.splits = splits;
    for (const Position& p: cuPos)
    {
      const int  x0 = int(addr % ctuCols) * CTU_SIZE + p.x, y0 = int(addr / ctuCols) * CTU_SIZE + p.y;
      CuDecision cu;
      int        bestSad = -1;
      bool       inter   = false;
      Corners corners;
      corners.aboveRight = s.motion.coded(x0 + n, y0 - 1);
      corners.belowLeft  = s.motion.coded(x0 - 1, y0 + n);
      for (uint32_t mode: INTRA_MODES)
      {
        estimateIntra(s.estimate.bufs[0], x0, y0, n, mode, corners, pred);
        const int cost = sad(s.source.bufs[0], x0, y0, n, pred);
        if (bestSad < 0 || cost < bestSad)
        {
          bestSad    = cost;
          cu.lumaDir = mode;
        }
      }
      Mv target;
      if (ref != nullptr)
      {
        // Small whole-sample motion, zero preferred.
        int bestInter = -1;
        for (int dy = -MOTION_RANGE; dy <= MOTION_RANGE; dy++)
        {
          for (int dx = -MOTION_RANGE; dx <= MOTION_RANGE; dx++)
          {
            motionBlock(ref->getRecoBuf().bufs[0], x0, y0, n, 2 * dx, 2 * dy, pred);
            const int cost = sad(s.source.bufs[0], x0, y0, n, pred) + (dx != 0 || dy != 0 ? n * n / 16 : 0);
            if (bestInter < 0 || cost < bestInter)
            {
              bestInter = cost;
              target    = Mv(4 * dx, 4 * dy);
            }
          }
        }
        // Inter units cost fewer bits for the same residual.
        inter = bestInter <= bestSad + n * n / 4;
      }
      TuDecision tu;
      for (int k = 0; k < MAX_NUM_COMPONENT; k++)
      {
        const int     sh = k == 0 ? 0 : 1, nc = n >> sh, xc = x0 >> sh, yc = y0 >> sh;
        const CPelBuf src = s.source.bufs[k];
        if (inter)
        {
          motionBlock(ref->getRecoBuf().bufs[k], xc, yc, nc, target.hor >> (1 + sh), target.ver >> (1 + sh), pred);
        }
        else
        {
          estimateIntra(s.estimate.bufs[k], xc, yc, nc, cu.lumaDir, corners, pred);
        }
        resi.resize(size_t(nc * nc));
        for (int y = 0; y < nc; y++)
        {
          for (int x = 0; x < nc; x++)
          {
            resi[size_t(y * nc + x)] = src.at(xc + x, yc + y) - pred[size_t(y * nc + x)];
          }
        }
        tu        = s.forward(tu, ComponentID(k), resi, nc, m_cfg.qp, !inter);
        PelBuf est = s.estimate.bufs[k];
        for (int y = 0; y < nc; y++)
        {
          for (int x = 0; x < nc; x++)
          {
            const int v        = pred[size_t(y * nc + x)] + resi[size_t(y * nc + x)];
            est.at(xc + x, yc + y) = Pel(std::min(255, std::max(0, v)));
          }
        }
      }
      if (inter)
      {
        cu.predMode       = MODE_INTER;
        cu.inter.interDir = 1;
        const Mv mvp      = s.motion.predictor(x0, y0, n);
        cu.inter.mvd[0]   = Mv(target.hor - mvp.hor, target.ver - mvp.ver);
        cu.rootCbf        = tu.cbf[0] || tu.cbf[1] || tu.cbf[2];
      }
      s.motion.set(x0, y0, inter, target);
      cu.tus = { tu };
      ctu.cus.push_back(cu);
    }
    ctus.ctuAddrs.push_back(addr);
    ctus.newSubstream.push_back(addr == 0);
    ctus.decisions.push_back(ctu);
  }

  s.stream.writeSlice(h, ctus, *s.curWriter);
  s.recon.reconstructSlice(s.curWriter->picture(), ctus);
  const CPelUnitBuf reco = s.recon.filterPicture(s.curWriter->picture(), slice);
  s.stream.writeHash(reco, HashType(m_poc % 3));
  s.curWriter->picture().pic.extendPicBorder();
  m_poc++;

  double err = 0;
  for (int y = 0; y < m_cfg.height; y++)
  {
    for (int x = 0; x < m_cfg.width; x++)
    {
      const double d = reco.bufs[0].at(x, y) - picture.bufs[0].at(x, y);
      err += d * d;
    }
  }
  const double mse = err / (double(m_cfg.width) * m_cfg.height);
  return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}
