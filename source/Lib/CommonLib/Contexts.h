#pragma once
// CABAC context models: the adaptive two-window probability model, the named
// context sets that divide the one model array, their initialisation tables,
// the model store and the complete context state a bin decoder is built on.

#include "TypeDef.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

// Cost of a 0 bin and of a 1 bin in 1/32768 bit.
struct BinFracBits
{
  uint32_t intBits[2];
};

namespace ProbModelDetail
{
// A compile-time base-2 logarithm, so that the bit-cost table is constant data
// and needs no initialiser at start-up. Accurate to far below the rounding step.
constexpr double log2Of(double x)
{
  double exponent = 0.0;
  while (x >= 2.0)
  {
    x /= 2.0;
    exponent += 1.0;
  }
  while (x < 1.0)
  {
    x *= 2.0;
    exponent -= 1.0;
  }
  // ln(x) = 2 atanh((x - 1) / (x + 1)); with x in [1, 2) the ratio stays below 1/3.
  const double t   = (x - 1.0) / (x + 1.0);
  const double t2  = t * t;
  double       pow = t;
  double       sum = 0.0;
  for (int k = 0; k < 40; k++)
  {
    sum += pow / (2 * k + 1);
    pow *= t2;
  }
  return exponent + 2.0 * sum / 0.69314718055994530942;
}

constexpr uint32_t roundedCost(double probability)
{
  return static_cast<uint32_t>(-log2Of(probability) * 32768.0 + 0.5);
}

// Entry s: the costs at P(1) = (s + 0.5) / 256.
constexpr std::array<BinFracBits, 256> buildBinFracBits()
{
  std::array<BinFracBits, 256> table{};
  for (int s = 0; s < 256; s++)
  {
    const double p1 = (s + 0.5) / 256.0;
    table[s]        = BinFracBits{ { roundedCost(1.0 - p1), roundedCost(p1) } };
  }
  return table;
}
}   // namespace ProbModelDetail

class ProbModelTables
{
public:
  // [LPS range >> 3]: left shifts that bring the LPS range to at least 256
  static constexpr uint8_t m_RenormTable_32[32] = { 6, 5, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2,
                                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
  // [8-bit model state]
  static constexpr std::array<BinFracBits, 256> m_binFracBits = ProbModelDetail::buildBinFracBits();
};

// Two estimates of P(1) on a 15-bit scale, adapted with two window sizes; their
// sum is the model's 16-bit probability.
class BinProbModel_Std
{
public:
  BinProbModel_Std() : m_prob{ 0x4000, 0x4000 }, m_rate(8) {}

  void init(int qp, int initValue);
  void setLog2WindowSize(uint8_t log2WindowSize);

  // Sets both estimates from one 16-bit probability.
  void setProb(uint16_t prob16)
  {
    m_prob[0] = (prob16 >> 1) & 0x7FE0;
    m_prob[1] = (prob16 >> 1) & 0x7FFE;
  }

  uint16_t getProb(int idx) const { return m_prob[idx]; }
  uint16_t getProb16() const { return static_cast<uint16_t>(m_prob[0] + m_prob[1]); }
  uint8_t  getRate() const { return m_rate; }
  uint8_t  state() const { return static_cast<uint8_t>(getProb16() >> 8); }
  unsigned mps() const { return state() >> 7; }

  // The LPS range comes from a multiplication, not a table: 4 to 236.
  unsigned getLPS(unsigned range) const
  {
    const unsigned s = state();
    const unsigned q = (s ^ ((s & 0x80) ? 0xFFu : 0u)) >> 2;
    return (((range >> 5) * q) >> 1) + 4;
  }

  static unsigned getRenormBitsLPS(unsigned lps) { return ProbModelTables::m_RenormTable_32[lps >> 3]; }

  // Both decrements are taken from the estimates before the update.
  void update(unsigned bin)
  {
    const unsigned rate0 = m_rate >> 4;
    const unsigned rate1 = m_rate & 15;
    unsigned       p0    = m_prob[0] - ((m_prob[0] >> rate0) & 0x7FE0);
    unsigned       p1    = m_prob[1] - ((m_prob[1] >> rate1) & 0x7FFE);
    if (bin)
    {
      p0 += (0x7FFFu >> rate0) & 0x7FE0;
      p1 += (0x7FFFu >> rate1) & 0x7FFE;
    }
    m_prob[0] = static_cast<uint16_t>(p0);
    m_prob[1] = static_cast<uint16_t>(p1);
  }

  const BinFracBits& getFracBitsArray() const { return ProbModelTables::m_binFracBits[state()]; }

private:
  uint16_t m_prob[2];
  uint8_t  m_rate;   // high nibble: shift of m_prob[0]; low nibble: shift of m_prob[1]
};

// A range of the model array: a syntax element's contexts.
class CtxSet
{
public:
  constexpr CtxSet(uint16_t offset, uint16_t size) : Offset(offset), Size(size) {}
  // The smallest range covering all given sets.
  constexpr CtxSet(std::initializer_list<CtxSet> ctxSets) : Offset(0), Size(0)
  {
    unsigned minOffset = 0xFFFF;
    unsigned maxEnd    = 0;
    for (const CtxSet& set: ctxSets)
    {
      minOffset = set.Offset < minOffset ? set.Offset : minOffset;
      maxEnd    = set.Offset + set.Size > maxEnd ? set.Offset + set.Size : maxEnd;
    }
    Offset = static_cast<uint16_t>(minOffset);
    Size   = static_cast<uint16_t>(maxEnd - minOffset);
  }

  uint16_t operator()(uint16_t inc) const
  {
    if (ORVO_UNLIKELY(inc >= Size))
    {
      xThrowIncrementError(inc);
    }
    return Offset + inc;
  }

  constexpr bool operator==(const CtxSet& other) const { return Offset == other.Offset && Size == other.Size; }
  constexpr bool operator!=(const CtxSet& other) const { return !(*this == other); }

  uint16_t Offset;
  uint16_t Size;

private:
  // Out of line, so that the increment check stays small enough to inline.
  [[noreturn]] __attribute__((cold, noinline)) void xThrowIncrementError(uint16_t inc) const;
};

// The named context sets and their initialisation tables. The sets are
// compile-time constants, so code in any translation unit may use them from
// any static initialiser; the init tables are built on first use.
class ContextSetCfg
{
public:
  typedef std::vector<std::vector<uint8_t>> InitTables;   // [init type 0..2, window codes][context]

  static constexpr unsigned NUMBER_OF_INIT_TABLES = 4;
  static constexpr unsigned WINDOW_CODE_TABLE     = 3;

  static constexpr CtxSet SplitFlag            = { 0, 9 };
  static constexpr CtxSet SplitQtFlag          = { 9, 6 };
  static constexpr CtxSet SplitHvFlag          = { 15, 5 };
  static constexpr CtxSet Split12Flag          = { 20, 4 };
  static constexpr CtxSet ModeConsFlag         = { 24, 2 };
  static constexpr CtxSet SkipFlag             = { 26, 3 };
  static constexpr CtxSet MergeFlag            = { 29, 1 };
  static constexpr CtxSet RegularMergeFlag     = { 30, 2 };
  static constexpr CtxSet MergeIdx             = { 32, 1 };
  static constexpr CtxSet MmvdFlag             = { 33, 1 };
  static constexpr CtxSet MmvdMergeIdx         = { 34, 1 };
  static constexpr CtxSet MmvdStepMvpIdx       = { 35, 1 };
  static constexpr CtxSet PredMode             = { 36, 2 };
  static constexpr CtxSet MultiRefLineIdx      = { 38, 2 };
  static constexpr CtxSet IntraLumaMpmFlag     = { 40, 1 };
  static constexpr CtxSet IntraLumaPlanarFlag  = { 41, 2 };
  static constexpr CtxSet CclmModeFlag         = { 43, 1 };
  static constexpr CtxSet IntraChromaPredMode  = { 44, 1 };
  static constexpr CtxSet MipFlag              = { 45, 4 };
  static constexpr CtxSet DeltaQP              = { 49, 2 };
  static constexpr CtxSet InterDir             = { 51, 5 };
  static constexpr CtxSet RefPic               = { 56, 2 };
  static constexpr CtxSet SubblockMergeFlag    = { 58, 3 };
  static constexpr CtxSet AffineFlag           = { 61, 3 };
  static constexpr CtxSet AffineType           = { 64, 1 };
  static constexpr CtxSet AffMergeIdx          = { 65, 1 };
  static constexpr CtxSet GBiIdx               = { 66, 1 };
  static constexpr CtxSet Mvd                  = { 67, 2 };
  static constexpr CtxSet BDPCMMode            = { 69, 2 };
  static constexpr CtxSet QtRootCbf            = { 71, 1 };
  static constexpr CtxSet QtCbf[3]             = { { 72, 4 }, { 76, 1 }, { 77, 2 } };
  static constexpr CtxSet SigCoeffGroup[2]     = { { 79, 2 }, { 81, 2 } };
  static constexpr CtxSet SigFlag[6]           = { { 83, 12 }, { 95, 8 },   { 103, 12 },
                                                   { 115, 8 }, { 123, 12 }, { 135, 8 } };
  static constexpr CtxSet ParFlag[2]           = { { 143, 21 }, { 164, 11 } };
  static constexpr CtxSet GtxFlag[4]           = { { 175, 21 }, { 196, 11 }, { 207, 21 }, { 228, 11 } };
  static constexpr CtxSet LastX[2]             = { { 239, 20 }, { 259, 3 } };
  static constexpr CtxSet LastY[2]             = { { 262, 20 }, { 282, 3 } };
  static constexpr CtxSet MVPIdx               = { 285, 1 };
  static constexpr CtxSet SmvdFlag             = { 286, 1 };
  static constexpr CtxSet SaoMergeFlag         = { 287, 1 };
  static constexpr CtxSet SaoTypeIdx           = { 288, 1 };
  static constexpr CtxSet TransquantBypassFlag = { 289, 1 };
  static constexpr CtxSet LFNSTIdx             = { 290, 2 };
  static constexpr CtxSet PLTFlag              = { 292, 1 };
  static constexpr CtxSet RotationFlag         = { 293, 1 };
  static constexpr CtxSet RunTypeFlag          = { 294, 1 };
  static constexpr CtxSet IdxRunModel          = { 295, 5 };
  static constexpr CtxSet CopyRunModel         = { 300, 3 };
  static constexpr CtxSet RdpcmFlag            = { 303, 2 };
  static constexpr CtxSet RdpcmDir             = { 305, 2 };
  static constexpr CtxSet MTSIndex             = { 307, 11 };
  static constexpr CtxSet ISPMode              = { 318, 2 };
  static constexpr CtxSet SbtFlag              = { 320, 2 };
  static constexpr CtxSet SbtQuadFlag          = { 322, 1 };
  static constexpr CtxSet SbtHorFlag           = { 323, 3 };
  static constexpr CtxSet SbtPosFlag           = { 326, 1 };
  static constexpr CtxSet CrossCompPred        = { 327, 10 };
  static constexpr CtxSet ChromaQpAdjFlag      = { 337, 1 };
  static constexpr CtxSet ChromaQpAdjIdc       = { 338, 1 };
  static constexpr CtxSet ImvFlag              = { 339, 5 };
  static constexpr CtxSet ctbAlfFlag           = { 344, 9 };
  static constexpr CtxSet ctbAlfAlternative    = { 353, 2 };
  static constexpr CtxSet AlfUseLatestFilt     = { 355, 1 };
  static constexpr CtxSet AlfUseTemporalFilt   = { 356, 1 };
  static constexpr CtxSet MHIntraFlag          = { 357, 1 };
  static constexpr CtxSet IBCFlag              = { 358, 3 };
  static constexpr CtxSet JointCbCrFlag        = { 361, 3 };
  static constexpr CtxSet TsSigCoeffGroup      = { 364, 3 };
  static constexpr CtxSet TsSigFlag            = { 367, 3 };
  static constexpr CtxSet TsParFlag            = { 370, 1 };
  static constexpr CtxSet TsGtxFlag            = { 371, 5 };
  static constexpr CtxSet TsLrg1Flag           = { 376, 4 };
  static constexpr CtxSet TsResidualSign       = { 380, 6 };

  static constexpr unsigned NumberOfContexts = 386;

  // Covering sets; the decoder reads none of them.
  static constexpr CtxSet Palette = { RotationFlag, RunTypeFlag, IdxRunModel, CopyRunModel };
  static constexpr CtxSet Sao     = { SaoMergeFlag, SaoTypeIdx };
  static constexpr CtxSet Alf     = { ctbAlfFlag, ctbAlfAlternative, AlfUseLatestFilt, AlfUseTemporalFilt };

  static const std::vector<uint8_t>& getInitTable(unsigned initId);

  // Appends one set (rows: init types 0, 1, 2, window codes) to the tables and
  // returns its range.
  static CtxSet addCtxSet(InitTables& tables, std::initializer_list<std::initializer_list<uint8_t>> rows);

private:
  static const InitTables& sm_InitTables();
  static InitTables        xBuildInitTables();
};

// Model access for the encoder-side rate estimators.
class FracBitsAccess
{
public:
  virtual ~FracBitsAccess() = default;
  virtual BinFracBits getFracBitsArray(unsigned ctxId) const = 0;
};

template<class BinProbModel>
class CtxStore : public FracBitsAccess
{
public:
  CtxStore();
  explicit CtxStore(bool dummy);
  CtxStore(const CtxStore<BinProbModel>& ctxStore);
  // The model pointer refers to this store's own buffer, so plain assignment
  // would alias another store; use copyFrom.
  CtxStore& operator=(const CtxStore<BinProbModel>&) = delete;

  void copyFrom(const CtxStore<BinProbModel>& src);
  void copyFrom(const CtxStore<BinProbModel>& src, const CtxSet& ctxSet);
  void init(int qp, int initId);
  void setWinSizes(const std::vector<uint8_t>& log2WindowSizes);
  void loadPStates(const std::vector<uint16_t>& probStates);
  void savePStates(std::vector<uint16_t>& probStates) const;

  const BinProbModel& operator[](unsigned ctxId) const { return m_models[ctxId]; }
  BinProbModel&       operator[](unsigned ctxId) { return m_models[ctxId]; }
  unsigned            size() const { return static_cast<unsigned>(m_modelBuffer.size()); }

  uint32_t    estFracBits(unsigned bin, unsigned ctxId) const { return m_models[ctxId].getFracBitsArray().intBits[bin]; }
  BinFracBits getFracBitsArray(unsigned ctxId) const override { return m_models[ctxId].getFracBitsArray(); }

private:
  void xCheckSize(size_t tableSize, const char* tableName) const;
  void checkInit();

  std::vector<BinProbModel> m_modelBuffer;
  BinProbModel*             m_models;
};

// The complete context state: the models and the Golomb-Rice statistics.
class Ctx : public ContextSetCfg
{
public:
  Ctx();
  explicit Ctx(const BinProbModel_Std* dummy);
  Ctx(const Ctx& ctx);
  Ctx& operator=(const Ctx& ctx);

  FracBitsAccess& getFracBitsAcess();

  int getBPMType() const { return m_bpmType; }

  CtxStore<BinProbModel_Std>&       getCtxStoreStd() { return m_ctxStoreStd; }
  const CtxStore<BinProbModel_Std>& getCtxStoreStd() const { return m_ctxStoreStd; }

  uint32_t*       riceStats() { return m_riceStats; }
  const uint32_t* riceStats() const { return m_riceStats; }

  static constexpr int BPM_NONE = 0;
  static constexpr int BPM_STD  = 1;

protected:
  int                        m_bpmType;
  CtxStore<BinProbModel_Std> m_ctxStoreStd;
  uint32_t                   m_riceStats[4];
};
