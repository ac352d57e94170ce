#pragma once
// The partitioners that walk a coding tree unit while its syntax is read: a
// stack of levels, each listing the sub-areas one split produced, with the
// split rules (sizes, depths, implicit splits at the picture border and of
// large dual-tree blocks), the running depths a coding unit records and the
// positions of the current quantisation groups. The geometry of every split
// kind, coding-tree and transform-tree alike, lives in PartitionerImpl.

#include "Common.h"
#include "TypeDef.h"
#include "Unit.h"

#include <cstdint>
#include <vector>

class CodingStructure;
class Slice;

// One level of the partitioner's stack.
struct PartLevel
{
  PartSplit             split = CU_DONT_SPLIT;
  std::vector<UnitArea> parts;
  uint32_t              idx               = 0;
  // Implicit-split answer for the current part, cached because the split
  // queries and the split itself all consult it; cleared by nextPart.
  bool                  implicitChecked   = false;
  bool                  isImplicit        = false;
  PartSplit             implicitSplit     = CU_DONT_SPLIT;
  PartSplit             firstSubPartSplit = CU_DONT_SPLIT;
  bool                  canQtSplit        = true;
  bool                  qgEnable          = true;
  bool                  qgChromaEnable    = true;
  ModeType              modeType          = MODE_TYPE_ALL;
  // The series of getSplitSeries and getModeTypeSeries up to this level, and
  // the number of split levels they hold.
  uint64_t              splitSeries       = 0;
  uint64_t              modeTypeSeries    = 0;
  uint32_t              numSplitLevels    = 0;

  PartLevel() = default;
  PartLevel(PartSplit s, const std::vector<UnitArea>& p) : split(s), parts(p) {}
  PartLevel(PartSplit s, std::vector<UnitArea>&& p) : split(s), parts(std::move(p)) {}
};

static const size_t MAX_PART_LEVELS = 15;

typedef static_vector<PartLevel, MAX_PART_LEVELS> PartitioningStack;

class Partitioner
{
public:
  uint32_t depth           = 0;
  uint32_t qtDepth         = 0;
  uint32_t trDepth         = 0;
  uint32_t btDepth         = 0;
  uint32_t mtDepth         = 0;
  uint32_t subdiv          = 0;
  uint32_t implicitBtDepth = 0;

  Position qgPos;         // luma position of the current quantisation group
  Position qgChromaPos;   // Cb position of the current chroma QP-offset group

  ChannelType chType   = CHANNEL_TYPE_LUMA;
  TreeType    treeType = TREE_D;
  ModeType    modeType = MODE_TYPE_ALL;

  virtual ~Partitioner() = default;

  virtual void initCtu(const UnitArea& ctuArea, const ChannelType chType, const Slice& slice) = 0;
  virtual void splitCurrArea(const PartSplit split, const CodingStructure& cs)               = 0;
  virtual void exitCurrSplit()                                                               = 0;
  virtual bool nextPart(const CodingStructure& cs, bool autoPop = false)                     = 0;
  virtual bool hasNextPart()                                                                 = 0;

  virtual void setCUData(CodingUnit& cu);
  virtual void copyState(const Partitioner& other);

  virtual void canSplit(const CodingStructure& cs, bool& canNo, bool& canQt, bool& canBh, bool& canBv, bool& canTh,
                        bool& canTv)                                         = 0;
  virtual bool canSplit(const PartSplit split, const CodingStructure& cs)    = 0;
  virtual bool isSplitImplicit(const PartSplit split, const CodingStructure& cs) = 0;
  virtual PartSplit getImplicitSplit(const CodingStructure& cs)              = 0;

  const UnitArea&          currentArea() const { return m_currArea; }
  const PartLevel&         currentLevel() const { return m_levelStack.back(); }
  const PartitioningStack& levelStack() const { return m_levelStack; }

  // Splits from the bottom level up, 5 bits per split level.
  uint64_t getSplitSeries() const;
  // Mode types of the coding-tree split levels, 3 bits per split level.
  uint64_t getModeTypeSeries() const;
  bool     isSepTree(const CodingStructure& cs) const;

protected:
  PartLevel& xCurrentLevel() { return m_levelStack.back(); }
  // Pushes a level of the given parts, its series extended by the split.
  void xPushLevel(PartSplit split, std::vector<UnitArea>&& parts, ModeType levelModeType);
  // Makes part idx of the top level the current area.
  void xRefreshCurrentArea();

  PartitioningStack m_levelStack;
  UnitArea          m_currArea;
};

class AdaptiveDepthPartitioner : public Partitioner
{
public:
  // Quad-tree depth range suggested by the decoded neighbours.
  void setMaxMinDepth(unsigned& minDepth, unsigned& maxDepth, const CodingStructure& cs) const;
};

class QTBTPartitioner : public AdaptiveDepthPartitioner
{
public:
  void initCtu(const UnitArea& ctuArea, const ChannelType chType, const Slice& slice) override;
  void splitCurrArea(const PartSplit split, const CodingStructure& cs) override;
  void exitCurrSplit() override;
  bool nextPart(const CodingStructure& cs, bool autoPop = false) override;
  bool hasNextPart() override;

  void canSplit(const CodingStructure& cs, bool& canNo, bool& canQt, bool& canBh, bool& canBv, bool& canTh,
                bool& canTv) override;
  bool canSplit(const PartSplit split, const CodingStructure& cs) override;
  bool isSplitImplicit(const PartSplit split, const CodingStructure& cs) override;
  PartSplit getImplicitSplit(const CodingStructure& cs) override;

private:
  // The slice's partitioning limits of one channel type.
  struct SplitLimits
  {
    bool     known = false;
    uint32_t maxMttDepth = 0;
    uint32_t maxBt       = 0;
    uint32_t minBt       = 0;
    uint32_t maxTt       = 0;
    uint32_t minTt       = 0;
    uint32_t minQt       = 0;
  };

  void xUpdateQgPositions(const PartLevel& level);
  // Whether split is allowed, given the answers of canSplit in its order.
  bool xAllows(const PartSplit split, const CodingStructure& cs, const bool (&can)[6]) const;
  // The limits of the current channel type, taken from the structure's
  // slice at the first query after initCtu: a CTU lies in one slice.
  const SplitLimits& xLimits(const CodingStructure& cs)
  {
    SplitLimits& limits = m_limits[chType];
    if (!limits.known)
    {
      xLoadLimits(cs, limits);
    }
    return limits;
  }
  void xLoadLimits(const CodingStructure& cs, SplitLimits& limits) const;
  // The six answers of canSplit, worked out afresh.
  void xCanSplit(const CodingStructure& cs, bool (&can)[6]);
  // Whether a transform-tree split is allowed: these depend on the area and
  // depths only.
  bool xAllowsTransformSplit(const PartSplit split, const CodingStructure& cs) const;

  // The answers of canSplit for the current node and the channel and tree
  // type they were given for: the reader asks for them, then splits.
  struct SplitAnswers
  {
    bool        valid    = false;
    ChannelType chType   = CHANNEL_TYPE_LUMA;
    TreeType    treeType = TREE_D;
    bool        can[6]   = {};
  };

  SplitLimits  m_limits[MAX_NUM_CHANNEL_TYPE];
  SplitAnswers m_answers;
};

// The luma transform tree of a coding unit with intra sub-partitions.
class TUIntraSubPartitioner : public Partitioner
{
public:
  explicit TUIntraSubPartitioner(Partitioner& parent);

  void initCtu(const UnitArea& ctuArea, const ChannelType chType, const Slice& slice) override {}
  void splitCurrArea(const PartSplit split, const CodingStructure& cs) override;
  void exitCurrSplit() override;
  bool nextPart(const CodingStructure& cs, bool autoPop = false) override;
  bool hasNextPart() override;

  void canSplit(const CodingStructure& cs, bool& canNo, bool& canQt, bool& canBh, bool& canBv, bool& canTh,
                bool& canTv) override
  {
  }
  bool canSplit(const PartSplit split, const CodingStructure& cs) override;
  bool isSplitImplicit(const PartSplit split, const CodingStructure& cs) override { return false; }
  PartSplit getImplicitSplit(const CodingStructure& cs) override { return CU_DONT_SPLIT; }
};

class PartitionerFactory
{
public:
  // A new coding-tree partitioner; the caller owns it.
  static Partitioner* get(const Slice& slice);
};

namespace PartitionerImpl
{
// Coding-tree splits 1 to 5.
std::vector<UnitArea> getCUSubPartitions(const UnitArea& area, const CodingStructure& cs,
                                         const PartSplit splitType = CU_QUAD_SPLIT);
// The quad split under the switch against 2x2 chroma blocks.
std::vector<UnitArea> getCUSubPartitionsNoChroma2x2(const UnitArea& area, const CodingStructure& cs);
// Tiles of the maximum transform size, in raster order.
std::vector<UnitArea> getMaxTuTiling(const UnitArea& area, const CodingStructure& cs);
// The two parts of a sub-block transform split.
std::vector<UnitArea> getSbtTuTiling(const UnitArea& area, const CodingStructure& cs, const PartSplit splitType);
// Intra sub-partitions; only luma is divided.
void getTUIntraSubPartitions(std::vector<UnitArea>& sub, const UnitArea& area, const CodingStructure& cs,
                             const PartSplit splitType);
}   // namespace PartitionerImpl

// What the coding-tree reader does about the mode type of the node it is
// about to split: 0 inherit the parent's, 1 intra only without a flag, 2 read
// the mode-constraint flag.
int signalModeConsFor(const CodingStructure& cs, const PartSplit split, const Partitioner& partitioner,
                      const ModeType parentModeType);
