#pragma once
// Deblocking filter of a reconstructed picture: per CTU it marks the
// transform, prediction and motion sub-block edges of every coding unit,
// derives the longest filter each side allows and the boundary strength of
// every 4-sample segment, then filters luma and chroma samples in place.
// The picture comes out as if all its vertical edges were filtered before
// any horizontal one; CTUs are visited so that each is filtered in both
// directions while its samples are cached.

#include "CodingStructure.h"
#include "Unit.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>

class SPS;

enum DeblockEdgeDir : int32_t
{
  EDGE_VER     = 0,   // vertical edges, filtered first
  EDGE_HOR     = 1,
  NUM_EDGE_DIR = 2
};

// Switches of the coding unit whose edges are being marked.
struct CuEdgeParams
{
  bool internalEdge = false;
  bool leftEdge     = false;
  bool topEdge      = false;
};

static const int DEBLOCK_MAP_CAPACITY = 1024;   // grid units of the largest CTU
static const int DEBLOCK_MAX_CTU_SIDE = 128;
static const int DEBLOCK_MAX_EDGES    = 256;   // edge offsets of one coding unit

// Packed boundary strength: two bits per component, luma lowest.
static const unsigned BS_ALL_STRONG = 42;   // strength 2 for Y, Cb and Cr

class LoopFilter
{
public:
  LoopFilter();
  ~LoopFilter()                            = default;
  LoopFilter(const LoopFilter&)            = delete;
  LoopFilter& operator=(const LoopFilter&) = delete;

  // Sizes the per-CTU maps for CTUs of (1 << depth) x (1 << depth) grid units.
  void create(unsigned maxTotalCuDepth);
  void destroy();

  void loopFilterPic(CodingStructure& cs);

  // QP shift of luma-adaptive deblocking for the 4-line segment whose first
  // Q sample src points at.
  static void deriveLADFShift(const Pel* src, int stride, int& shift, DeblockEdgeDir dir, const SPS& sps);

  static const uint16_t sm_tcTable[66];     // [Q]
  static const uint8_t  sm_betaTable[64];   // [Q]

  // Kernel of four adjacent luma segments of four lines each (sixteen lines
  // of a vertical or horizontal edge) that share tC, beta and lengths and
  // keep no samples: decides on each segment from its first and last line and
  // applies the short filters; src is the first line's q0. Exact for samples
  // of up to 11 bits.
  using ShortSegmentsKernel = void (*)(Pel* src, ptrdiff_t stride, int tc, int beta, bool secondAllowed,
                                       bool strongAllowed, const ClpRng& range);
  ShortSegmentsKernel m_shortSegments16[NUM_EDGE_DIR];   // [dir]
  // The scalar kernels.
  template<bool HOR>
  static void shortSegments16(Pel* src, ptrdiff_t stride, int tc, int beta, bool secondAllowed, bool strongAllowed,
                              const ClpRng& range);
  // Kernel of eight adjacent chroma lines of an edge in segments of two
  // lines, each deciding on both: the normal filter on every line, the strong
  // one on the segments that take it when wide (some segment reads beyond p1
  // and q1); tC and beta per line, beta 0 on the lines of a segment that may
  // not take the strong filter. src is the first line's q0. Exact for samples
  // of up to 12 bits.
  using ChromaPairsKernel = void (*)(Pel* src, ptrdiff_t stride, bool wide, const Pel* tc, const Pel* beta,
                                     const ClpRng& range);
  ChromaPairsKernel m_chromaPairs8[NUM_EDGE_DIR];   // [dir]
  template<bool HOR>
  static void chromaPairs8(Pel* src, ptrdiff_t stride, bool wide, const Pel* tc, const Pel* beta, const ClpRng& range);
  // Vector kernels (x86 builds only).
  void initLoopFilterX86();

protected:
  // The unit last found in a channel, reused while later positions fall inside it.
  class CuCache
  {
  public:
    CuCache(const CodingStructure& cs, ChannelType ch) : m_cs(cs), m_ch(ch) {}
    // Coding units do not overlap within a channel, so the unit found for one
    // position answers every later position it contains without a map lookup.
    const CodingUnit* at(const Position& pos)
    {
      if (m_last == nullptr || !m_last->blocks[m_ch == CHANNEL_TYPE_LUMA ? COMPONENT_Y : COMPONENT_Cb].contains(pos))
      {
        xLookUp(pos);
      }
      return m_last;
    }

  private:
    void xLookUp(const Position& pos);

    const CodingStructure& m_cs;
    ChannelType            m_ch;
    const CodingUnit*      m_last = nullptr;
  };
  class TuCache
  {
  public:
    explicit TuCache(const CodingStructure& cs) : m_cs(cs) {}
    // Transform blocks do not overlap within a component, except the chroma
    // blocks of intra sub-partitions, which are always looked up.
    const TransformUnit* at(const Position& pos, ComponentID comp)
    {
      if (!reusable(comp) || !m_last->blocks[comp].contains(pos))
      {
        xLookUp(pos, comp);
      }
      return m_last;
    }
    // Whether the unit last found answers every position its block of the
    // component contains.
    bool reusable(ComponentID comp) const
    {
      return m_last != nullptr && (comp == COMPONENT_Y || (m_last->cu != nullptr && m_last->cu->ispMode == 0));
    }
    const TransformUnit* unit() const { return m_last; }
    // Starts from a unit likely to hold the next positions; at() still
    // checks that it does.
    void prefer(const TransformUnit* tu) { m_last = tu; }

  private:
    void xLookUp(const Position& pos, ComponentID comp);

    const CodingStructure& m_cs;
    const TransformUnit*   m_last = nullptr;
  };

  // The motion a strength was last derived from, and what it added: the
  // same P unit and the same references and vectors on both sides add the
  // same, so runs of equal motion along an edge are compared once. The
  // motion field does not change while the picture is filtered, so the
  // entries themselves are remembered.
  class MotionMemo
  {
  public:
    bool answers(const CodingUnit* cuP, const MotionInfo& p, const MotionInfo& q) const
    {
      return cuP == m_cuP && m_cuP != nullptr && xSame(p, *m_p) && xSame(q, *m_q);
    }
    void remember(const CodingUnit* cuP, const MotionInfo& p, const MotionInfo& q, unsigned increment)
    {
      m_cuP       = cuP;
      m_p         = &p;
      m_q         = &q;
      m_increment = increment;
    }
    unsigned increment() const { return m_increment; }

  private:
    // The vectors and the reference indices lie side by side without
    // padding, so they are compared as one run of bytes.
    static bool xSame(const MotionInfo& a, const MotionInfo& b)
    {
      static_assert(offsetof(MotionInfo, refIdx) == offsetof(MotionInfo, mv) + sizeof(MotionInfo::mv),
                    "vectors and reference indices must be adjacent");
      static_assert(sizeof(Mv) == 2 * sizeof(int32_t), "a vector must hold its two components only");
      return std::memcmp(&a.mv, &b.mv, sizeof(MotionInfo::mv) + sizeof(MotionInfo::refIdx)) == 0;
    }
    const CodingUnit* m_cuP       = nullptr;
    const MotionInfo* m_p         = nullptr;
    const MotionInfo* m_q         = nullptr;
    unsigned          m_increment = 0;
  };

  // Neighbour lookups of the strength derivation of one coding unit.
  struct BsLookups
  {
    BsLookups(const CodingStructure& cs, ChannelType ch) : cusP(cs, ch), tusQ(cs), tusP(cs) {}
    CuCache    cusP;
    TuCache    tusQ;
    TuCache    tusP;
    MotionMemo motion;
  };

  // Takes what every CTU of the picture of cs reads: its format, planes and motion field.
  void xStartPicture(CodingStructure& cs);
  // The picture's reconstruction of a component over the block blk of a
  // coding unit, from the planes taken once per picture.
  PelBuf xRecoBuf(const CompArea& blk) const
  {
    const PelBuf& plane = m_planes[blk.compID];
    return PelBuf(plane.bufAt(blk.x - m_planeOrg[blk.compID].x, blk.y - m_planeOrg[blk.compID].y), plane.stride,
                  blk.width, blk.height);
  }

  // The picture's motion of the run of count 4x4 luma blocks from pos on
  // along the edge of the direction, one entry apart by inc; the entries of
  // the blocks across the edge lie toP before them.
  const MotionInfo* xMotionRun(const Position& pos, DeblockEdgeDir dir, SizeType count, ptrdiff_t& inc,
                               ptrdiff_t& toP) const;

  void xDeblockCTU(CodingStructure& cs, int ctuCol, int ctuRow, DeblockEdgeDir dir);
  void xDeblockCUs(CodingStructure& cs, const UnitArea& area, ChannelType ch, DeblockEdgeDir dir);
  static void xPrefetchCtu(CodingStructure& cs, int ctuCol, int ctuRow);
  void xResetCtuMaps(const PreCalcValues& pcv, DeblockEdgeDir dir);
  void xDeblockCU(CodingUnit& cu, DeblockEdgeDir dir);
  // A plain unit: one transform unit and one prediction unit, both covering
  // it, without sub-block motion; its first edge is its only edge.
  static bool xIsPlain(const CodingUnit& cu, const Area& area);
  void        xDeblockPlainCU(CodingUnit& cu, DeblockEdgeDir dir, const Area& area, BsLookups& lookups);
  // Lengths and strengths of the first edge of a plain luma unit; bs points
  // at the strength of its first position, bsInc apart along the edge.
  // False when the lengths of the Cb cells are left to the caller.
  bool xMarkPlainEdge(const CodingUnit& cu, DeblockEdgeDir dir, const Area& area, uint8_t* bs, unsigned bsInc,
                      BsLookups& lookups);
  // What the strengths of a run of positions between two units neither of
  // which is intra share.
  struct InterRun
  {
    bool ciip  = false;   // either side combines intra and inter prediction
    bool uni   = false;   // neither side is in a B slice
    int  coded = -1;      // what the coefficients add on a transform edge, learnt once
  };
  static bool     xUniPrediction(const CodingUnit& cuQ, const CodingUnit& cuP);
  static unsigned xInterStrength(const CodingUnit& cu, const CodingUnit& cuP, const Position& at, DeblockEdgeDir dir,
                                 bool transEdge, InterRun& run, BsLookups& lookups);
  // What the motion of both sides of a luma position adds, after the checks
  // of the P side's mode.
  static unsigned xMotionIncrement(const CodingUnit& cu, const CodingUnit& cuP, const MotionInfo& miQ,
                                   const MotionInfo& miP, bool uni, MotionMemo& memo);
  // Boundary strengths of the flagged cells of the edge line of cu from start
  // on, along samples long.
  void xSetEdgeStrengths(const CodingUnit& cu, DeblockEdgeDir dir, const Position& start, SizeType along,
                         BsLookups& lookups);
  static unsigned xCodedStrength(const BsLookups& lookups);
  static unsigned xMotionStrength(const CodingUnit& cuQ, const CodingUnit& cuP, bool uni, const MotionInfo& miP,
                                  const MotionInfo& miQ, MotionMemo& memo);
  // Edge switches of cu; the neighbour it looks at stays in the lookups.
  void xSetLoopfilterParam(const CodingUnit& cu, DeblockEdgeDir dir, BsLookups& lookups);
  void xSetEdgefilterMultiple(const CodingUnit& cu, DeblockEdgeDir dir, const Area& area, bool value, bool flagsOnly);
  // From the component firstComp on.
  void xSetMaxFilterLengthPQFromTransformSizes(DeblockEdgeDir dir, const CodingUnit& cu, const TransformUnit& tu,
                                               TuCache& tusP, ComponentID firstComp);
  struct EdgeCell;
  // Marks count cells of a component from first on, step samples apart
  // along the edge, one by one.
  void xMarkTransEdge(ComponentID c, DeblockEdgeDir dir, const Position& first, SizeType count, int step,
                      const EdgeCell& mark);
  void xSetMaxFilterLengthPQForCodingSubBlocks(DeblockEdgeDir dir, const CodingUnit& cu, const PredictionUnit& pu,
                                               const bool& subBlocks, const int& subBlockSize, const Area& puArea);

  void xEdgeFilterLuma(const CodingUnit& cu, DeblockEdgeDir dir, int edge);
  void xEdgeFilterChroma(const CodingUnit& cu, DeblockEdgeDir dir, int edge);
  // Decides on and filters the lines of one chroma segment one by one, also
  // where a side keeps its samples; src is its first Q sample.
  static void xFilterChromaSegment(Pel* src, int lineOff, int alongOff, int lines, int secondLine, int tc, int beta,
                                   bool large, bool keepP, bool keepQ, const ClpRng& range);
  // The chroma QP of a component for one average QP of the sides, and tC of
  // each strength and beta from it, each derived when a segment first needs
  // it.
  struct ChromaThresholds
  {
    bool known  = false;   // mapped and qpC
    int  mapped = 0;
    int  qpC    = 0;
    int  tc[2]  = { -1, -1 };   // [strength - 1]
    int  beta   = -1;
  };
  // Maps the average QP for component c of th; Cr reuses the mapping of Cb
  // where both components share one table.
  static void xChromaQp(ChromaThresholds (&th)[2], int c, const CodingUnit& cu, int64_t qpAvg);
  // Whether both sides of the chroma segment at pos (in chroma samples) are
  // long enough for the strong filter, from its cell of the CTU's chroma
  // cells (read without claiming it), or from its cell.
  bool xChromaLarge(const Position& pos) const;
  bool xChromaLarge(const EdgeCell& cell) const;

  // What the filter of one luma segment needs besides its samples.
  struct LumaSegment
  {
    int           tc     = 0;
    int           beta   = 0;
    int           lenP   = 0;
    int           lenQ   = 0;
    bool          largeP = false;
    bool          largeQ = false;
    bool          keepP  = false;
    bool          keepQ  = false;
    const ClpRng* range  = nullptr;
  };
  // Decides on and filters the four lines of one segment of a vertical
  // (HOR false) or horizontal edge; src is its first Q sample.
  template<bool HOR> static void xFilterLumaSegment(Pel* src, ptrdiff_t stride, const LumaSegment& seg);
  static void xFilterLumaLine(Pel* src, int offset, int tc, bool strong, bool noFilterP, bool noFilterQ, int cutOff,
                              bool secondP, bool secondQ, const ClpRng& range, bool largeP, bool largeQ, int lenP,
                              int lenQ);
  // tC and beta of a segment from its QP, strength, slice offset and bit depth.
  static int  xCalcTc(int64_t qp, int bs, int tcOffsetDiv2, int bitDepth);
  static int  xCalcBeta(int64_t qp, int betaOffsetDiv2, int bitDepth);
  static void xFilteringPandQ(Pel* src, int offset, int numP, int numQ, int tc);
  static void xFilterChromaLine(Pel* src, int offset, int tc, bool strong, bool noFilterP, bool noFilterQ,
                                const ClpRng& range, bool large);

  // Raster index of a luma position in the grid of its CTU.
  static unsigned xRasterIndex(const PreCalcValues& pcv, const Position& lumaPos);
  static size_t   xGridLine(const PreCalcValues& pcv, DeblockEdgeDir dir, const Position& lumaPos);
  // Filter lengths and the transform-edge mark of one sample position. A
  // cell whose stamp is not the current CTU's reads as cleared, so starting a
  // CTU clears nothing.
  struct EdgeCell
  {
    uint16_t stamp     = 0;
    uint8_t  lenP      = 0;
    uint8_t  lenQ      = 0;
    bool     transEdge = false;
  };
  // Entry of a CTU array of 4x4 luma grid units; positions are in the
  // component's samples. Every edge read lies on that grid; a position off it
  // (an edge of a thin intra sub-partition) gets a fresh cell of its own.
  EdgeCell& xCell(ComponentID c, const Position& pos)
  {
    const int idx = xGridCell(c, xCtuX(c, pos.x), xCtuY(c, pos.y));
    if (ORVO_UNLIKELY(idx < 0))
    {
      m_offGridCell = EdgeCell{ m_stamp, 0, 0, false };
      return m_offGridCell;
    }
    EdgeCell& cell = m_cells[c][idx];
    if (cell.stamp != m_stamp)
    {
      cell = EdgeCell{ m_stamp, 0, 0, false };
    }
    return cell;
  }
  uint8_t&  xLenP(ComponentID c, const Position& pos) { return xCell(c, pos).lenP; }
  uint8_t&  xLenQ(ComponentID c, const Position& pos) { return xCell(c, pos).lenQ; }
  // Index of the cell at an offset from the CTU's corner in the component's
  // samples, or -1 off the grid.
  int xGridCell(ComponentID c, int dx, int dy) const
  {
    const int ux = c == COMPONENT_Y ? 2 : 2 - m_chromaShiftX;
    const int uy = c == COMPONENT_Y ? 2 : 2 - m_chromaShiftY;
    if (((dx & ((1 << ux) - 1)) | (dy & ((1 << uy) - 1))) != 0)
    {
      return -1;
    }
    return (dx >> ux) * DEBLOCK_GRID_SIDE + (dy >> uy);
  }
  // A transform-edge lookup outside the CTU's arrays answers false.
  bool xIsTransEdge(ComponentID c, int x, int y) const;

  PelBuf                                       m_planes[MAX_NUM_COMPONENT];   // of the picture being filtered
  Position                                     m_planeOrg[MAX_NUM_COMPONENT];
  AreaBuf<const MotionInfo>                    m_motion;   // of the picture, one entry per 4x4 luma block
  Position                                     m_motionOrg;
  static_vector<uint8_t, DEBLOCK_MAP_CAPACITY> m_bsMap[NUM_EDGE_DIR];       // [dir][grid unit]
  static_vector<bool, DEBLOCK_MAP_CAPACITY>    m_edgeFlags[NUM_EDGE_DIR];   // [dir][grid unit]
  CuEdgeParams                                 m_cuEdgeParams;
  static_vector<int, DEBLOCK_MAX_EDGES>        m_edges;   // of the current coding unit, kept to skip its clearing
  std::bitset<DEBLOCK_MAX_CTU_SIDE>            m_markedLines;   // grid lines of the coding unit with a marked edge
  // Whether the current CTU's plain units take the short path: a grid of 4
  // samples and no virtual boundaries.
  bool m_plainGrid = false;
  // Per component: the current CTU's corner in its samples, and the log2
  // size of a cell in them.
  int m_orgX[MAX_NUM_COMPONENT]      = { 0, 0, 0 };
  int m_orgY[MAX_NUM_COMPONENT]      = { 0, 0, 0 };
  int m_cellLog2X[MAX_NUM_COMPONENT] = { 2, 2, 2 };
  int m_cellLog2Y[MAX_NUM_COMPONENT] = { 2, 2, 2 };
  // The cells of a component's edge from first on, step samples apart up to
  // span samples further: the first one, and inc how far apart they lie;
  // nullptr unless all are on the grid inside the window.
  EdgeCell* xEdgeCells(ComponentID c, DeblockEdgeDir dir, const Position& first, int span, int step, ptrdiff_t& inc);
  int                                          m_ctuPosX      = 0;
  int                                          m_ctuPosY      = 0;
  int                                          m_chromaShiftX = 0;
  int                                          m_chromaShiftY = 0;
  // The CTU's window of each component in its samples; cells are
  // [component][grid column * DEBLOCK_GRID_SIDE + grid row].
  int      m_winW[MAX_NUM_COMPONENT] = { 0, 0, 0 };
  int      m_winH[MAX_NUM_COMPONENT] = { 0, 0, 0 };
  static const int DEBLOCK_GRID_SIDE = DEBLOCK_MAX_CTU_SIDE / 4;
  EdgeCell         m_cells[MAX_NUM_COMPONENT][DEBLOCK_GRID_SIDE * DEBLOCK_GRID_SIDE];
  EdgeCell         m_offGridCell;
  uint16_t m_stamp = 0;   // of the current CTU and direction

private:
  [[noreturn]] static void xThrowOutsideCtu(int pos);
  int xCtuX(ComponentID c, int x) const
  {
    const int d = x - (m_ctuPosX >> (c == COMPONENT_Y ? 0 : m_chromaShiftX));
    if (ORVO_UNLIKELY(d < 0 || d >= m_winW[c]))
    {
      xThrowOutsideCtu(x);
    }
    return d;
  }
  int xCtuY(ComponentID c, int y) const
  {
    const int d = y - (m_ctuPosY >> (c == COMPONENT_Y ? 0 : m_chromaShiftY));
    if (ORVO_UNLIKELY(d < 0 || d >= m_winH[c]))
    {
      xThrowOutsideCtu(y);
    }
    return d;
  }
};
