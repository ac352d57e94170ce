#pragma once
// Writer of the CABAC-coded CTU syntax, for tests: a test chooses the
// decisions of a CTU (splits, intra modes, inter, block-copy and palette
// units, residuals, ALF and SAO parameters) and the writer codes them the
// way the parser reads them. While writing it builds the units into its own
// coding structure, with the motion the decoder derives for them, so the
// neighbour contexts and derived lists come from decoded-so-far data exactly
// as in the parser, and a test can compare that structure with the parsed
// one. Inter units of P and B slices need the slice's reference lists, merge
// list sizes and symmetric pair set up as the slice header codes them.

#include "CommonLib/CodingStructure.h"
#include "CommonLib/UnitPartitioner.h"
#include "support/BinEncoder.h"
#include "support/InterSyntaxWriter.h"
#include "support/ResidualWriter.h"

#include <cstdint>
#include <vector>

class IbcReach;

// Chroma mode numbers of the intra syntax.
static const uint32_t WRITER_LM_CHROMA = 67;
static const uint32_t WRITER_DM_CHROMA = 70;

struct TuDecision
{
  bool                cbf[MAX_NUM_TBLOCKS] = { false, false, false };
  std::vector<TCoeff> levels[MAX_NUM_TBLOCKS];   // [component] raster order, block width as stride
  uint8_t             mtsIdx    = 0;             // 0 DCT-II, 1 transform skip, 2..5 explicit MTS
  bool                jointCbCr = false;
  int8_t              compAlpha[MAX_NUM_TBLOCKS] = { 0, 0, 0 };
  int                 deltaQp     = 0;   // used by the TU that codes its group's delta QP
  int                 chromaQpAdj = 0;   // used by the TU that codes its group's chroma QP offset
  uint32_t            levelSeed   = 0;   // lenient writing: levels drawn from it when none fit the block
};

struct CuDecision
{
  bool             transQuantBypass = false;
  int              bdpcmMode        = 0;
  bool             pcm              = false;
  std::vector<Pel> pcmSamples[MAX_NUM_TBLOCKS];   // [component] raster order
  bool             mip         = false;
  int              multiRefIdx = 0;
  int              ispMode     = 0;
  uint32_t         lumaDir     = 0;   // intra mode, or the MIP mode
  uint32_t         chromaDir   = WRITER_DM_CHROMA;
  uint32_t         lfnstIdx    = 0;
  std::vector<TuDecision> tus;        // transform units in coding order; missing ones code nothing
  // MODE_INTER (skipped, merged or with explicit motion) and MODE_IBC units
  // take their prediction from the inter fields, MODE_PLT units from the
  // palette; the intra fields above then go unused.
  PredMode         predMode = MODE_INTRA;
  bool             skip     = false;
  InterPuDecisions inter;
  unsigned         imv      = 0;       // vector resolution, coded when a difference is not zero
  unsigned         gbiCoded = 0;       // coded position of the bi-prediction weight
  bool             rootCbf  = false;   // explicit motion: a residual follows (merged units always code one)
  uint32_t         ibcTarget = 0;      // lenient block copy: draws the vector among those that reach
  // Translational motion of quarter-sample vectors given as the vectors
  // themselves (internal units, per list of inter.interDir, with
  // inter.refIdx): the writer codes it as a regular merge candidate of the
  // same motion where there is one (skipped without a residual), else
  // against the nearer of the vector predictors it derives, in place of
  // the other inter fields.
  bool             motionAsVectors = false;
  Mv               mv[2];
  PaletteDecisions palette;            // MODE_PLT
};

struct SaoCompDecision
{
  int typeIdc  = 0;   // 0 off, 1 band, 2 edge
  int edgeClass = 0;
  int bandPos  = 0;
  int offsets[4] = { 0, 0, 0, 0 };   // magnitudes as coded; band offsets signed
};

// The parameters the decoder derives from a component's new (not merged)
// SAO decision as coded.
SAOOffset saoOffsetOf(const SaoCompDecision& d);

struct SaoDecision
{
  int             merge = -1;   // -1 none, 0 left, 1 above
  SaoCompDecision comp[MAX_NUM_COMPONENT];
};

struct CtuDecision
{
  // Splits of the coding-tree nodes in the order they are visited; an entry
  // CTU_LEVEL, or a list that has run out, takes no split where that is
  // allowed and the forced split elsewhere.
  std::vector<PartSplit>  splits;
  std::vector<CuDecision> cus;   // coding units in coding order
  SaoDecision             sao;
  bool                    alfOn[MAX_NUM_COMPONENT]     = { false, false, false };
  int                     alfFilterSet                 = 0;   // below 16 fixed, 16 latest, 17 + t temporal
  int                     alfChromaAlt[MAX_NUM_COMPONENT] = { 0, 0, 0 };
};

class CtuWriter
{
public:
  // cs is the writer's own picture-level structure, bound to the slice.
  CtuWriter(BinEncoder& bins, CodingStructure& cs) : m_bins(bins), m_cs(cs), m_residual(bins) {}

  // Lenient: a decision that cannot be coded where it falls is replaced by
  // the nearest codable one (no split, no tool, a most probable mode, the
  // direct chroma mode, drawn levels) instead of raising, and missing
  // coding-unit decisions code planar units; the structure records what was
  // written. Random decisions are written so.
  void setLenient(bool lenient)
  {
    m_lenient = lenient;
    m_residual.setLenient(lenient);
  }

  // Follows what the decoder's block-copy buffer holds as units are written;
  // lenient writing then gives block-copy units only vectors that reach.
  void setIbcReach(IbcReach* reach) { m_ibcReach = reach; }

  void initCtxModels(const Slice& slice);
  // Writes one CTU and its end-of-slice bin; qps carries the running QPs
  // from CTU to CTU as in the parser.
  void coding_tree_unit(const UnitArea& ctuArea, unsigned ctuRsAddr, const CtuDecision& decision, int (&qps)[2],
                        bool endOfSlice);
  // The end of a substream inside a slice.
  void end_of_substream();

private:
  bool xCodingTree(Partitioner& p, WriterCuState& st, Partitioner* cp, WriterCuState* cst);
  void xSplitCuMode(Partitioner& p, PartSplit split);
  void xRelinkDualTreeNode(Partitioner& p, Partitioner& cp);
  void xQuantGroups(Partitioner& p, WriterCuState& st, bool lumaCondition);
  bool xLeaf(Partitioner& p, WriterCuState& st);
  bool xCodingUnit(CodingUnit& cu, Partitioner& p, WriterCuState& st, CuDecision d);
  void xPcmSamples(TransformUnit& tu, const CuDecision& d);
  // The skip, prediction-mode, block-copy and palette flags; true for a
  // skipped unit.
  bool xPredModeFlags(CodingUnit& cu, Partitioner& p, const CuDecision& d);
  // Lenient writing: a block copy that cannot be coded here, or whose vector
  // would not reach, becomes a reaching one or another kind of unit.
  void xLenientIbc(CodingUnit& cu, PredictionUnit& pu, Partitioner& p, CuDecision& d);
  void xPalette(TransformUnit& tu, Partitioner& p, WriterCuState& st, const PaletteDecisions& drawn);
  bool xInterCodingUnit(CodingUnit& cu, PredictionUnit& pu, Partitioner& p, WriterCuState& st, const CuDecision& d);
  void xInterMotion(PredictionUnit& pu);
  // Motion given as vectors as the unit codes it: a merge candidate of the
  // same motion, else differences against the nearer vector predictor.
  CuDecision xMotionOf(PredictionUnit& pu, CuDecision d) const;
  void xIntraLumaPredModes(CodingUnit& cu, CuDecision& d);
  void xIntraChromaPredMode(PredictionUnit& pu, uint32_t dir);
  bool xHiddenLumaTreeBeside(const CodingUnit& cu) const;
  void xTransformTree(Partitioner& p, WriterCuState& st, PartSplit ispType, int subTuCounter, const CuDecision& d);
  void xTransformUnit(TransformUnit& tu, WriterCuState& st, Partitioner& p, int subTuCounter, TuDecision d);
  void xCbf(ComponentID comp, unsigned ctx, bool cbf);
  void xCrossCompPred(TransformUnit& tu, ComponentID comp, int8_t alpha);
  static std::vector<TCoeff> xDrawLevels(unsigned width, unsigned height, uint32_t seed);
  void xCuQpDelta(CodingUnit& cu, int predQp, int delta);
  void xCuChromaQpOffset(CodingUnit& cu, int value);
  void xResidualLfnstMode(CodingUnit& cu, WriterCuState& st, uint32_t lfnstIdx);
  bool xEndOfCtu(const CodingUnit& cu);
  void xSao(unsigned ctuRsAddr, const SaoDecision& d);
  void xAlf(unsigned ctuRsAddr, const CtuDecision& d);
  void xTruncBinCode(unsigned symbol, unsigned numSymbols);
  void xUnaryMaxEqprob(unsigned symbol, unsigned maxSymbol);

  const CuDecision& xNextCu();
  // Raises unless lenient; true when the decision has to be replaced.
  bool              xReplace(bool notCodable, const char* text) const;
  uint32_t          xBrickIdx(const Position& lumaPos) const;
  uint32_t          xFinalIntraMode(const TransformUnit& tu, ComponentID compID) const;

  BinEncoder&      m_bins;
  CodingStructure& m_cs;
  ResidualWriter   m_residual;

  const CtuDecision* m_decision = nullptr;
  size_t             m_nextSplit = 0;
  size_t             m_nextCu    = 0;
  size_t             m_nextTu    = 0;
  bool               m_endOfSlice = false;
  bool               m_lenient    = false;
  IbcReach*          m_ibcReach   = nullptr;
  int                m_shareState = 0;
  Position           m_shareAreaPos;
  Size               m_shareAreaSize;
};

// Random decisions for lenient writing: splits, modes, tools and levels
// drawn from seed.
CtuDecision randomCtuDecision(uint32_t seed, size_t numCus);

// The intra mode lists the writer derives from the units written so far.
namespace WriterIntraModes
{
// The six most probable luma modes of a prediction unit.
void mostProbableModes(const PredictionUnit& pu, uint32_t mpm[6]);
// The four signalled chroma candidates with the co-located luma mode
// replaced.
void chromaCandidates(const PredictionUnit& pu, uint32_t cand[4]);
uint32_t coLocatedLumaMode(const PredictionUnit& pu);
}   // namespace WriterIntraModes
