#include "CommonLib/CodingStructure.h"
#include "UnitFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

namespace
{
// A unit that counts its living objects.
struct Counted
{
  static int alive;
  int        value = 7;
  Counted() { alive++; }
  ~Counted() { alive--; }
};
int Counted::alive = 0;

// Four units a slab.
using SmallPool = dynamic_cache<Counted, 4 * sizeof(Counted)>;

std::vector<Counted*> acquireMany(SmallPool& pool, size_t n)
{
  std::vector<Counted*> units;
  for (size_t i = 0; i < n; i++)
  {
    units.push_back(pool.acquire());
  }
  return units;
}

bool inRange(const Counted* unit, const Counted* first, const Counted* last)
{
  return !std::less<const Counted*>()(unit, first) && !std::less<const Counted*>()(last, unit);
}
}   // namespace

TEST(UnitPool, ReleasedUnitsAreHandedOutAgainLastFirst)
{
  {
    SmallPool             pool;
    std::vector<Counted*> units = acquireMany(pool, 6);
    EXPECT_EQ(pool.slabCount(), 2u);
    EXPECT_EQ(Counted::alive, 6);
    std::vector<Counted*> sorted = units;
    std::sort(sorted.begin(), sorted.end(), std::less<Counted*>());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());

    units[1]->value = 11;
    units[4]->value = 44;
    pool.release(units[1]);
    std::vector<Counted*> back = { units[4], units[5] };
    pool.releaseAll(back);
    EXPECT_EQ(pool.idleCount(), 3u);
    EXPECT_EQ(pool.acquire(), units[5]);
    EXPECT_EQ(pool.acquire(), units[4]);
    EXPECT_EQ(pool.acquire(), units[1]);
    // A pooled unit keeps what it held; its user sets the start values.
    EXPECT_EQ(units[1]->value, 11);
    EXPECT_EQ(units[4]->value, 44);
    EXPECT_EQ(Counted::alive, 6);

    // Only then are new units made, in the room left in the newest slab.
    Counted* seventh = pool.acquire();
    EXPECT_EQ(seventh->value, 7);
    EXPECT_EQ(Counted::alive, 7);
    EXPECT_EQ(pool.slabCount(), 2u);
    units.push_back(seventh);
    pool.releaseAll(units);
  }
  // The pool's end deletes its idle units.
  EXPECT_EQ(Counted::alive, 0);
}

TEST(UnitPool, DeleteIdleKeepsTheSlabsOfLentUnits)
{
  SmallPool             pool;
  std::vector<Counted*> units = acquireMany(pool, 12);
  ASSERT_EQ(pool.slabCount(), 3u);
  // One unit of the middle slab stays lent; all others are handed back.
  Counted* lent = nullptr;
  for (Counted* unit: units)
  {
    if (unit == units[5])
    {
      lent = unit;
      continue;
    }
    pool.release(unit);
  }
  lent->value = 55;
  pool.deleteIdle();
  EXPECT_EQ(pool.slabCount(), 1u);
  EXPECT_EQ(pool.idleCount(), 3u);
  EXPECT_EQ(Counted::alive, 4);
  EXPECT_EQ(lent->value, 55);

  // The idle units of the kept slab serve first; then a new slab is made.
  std::vector<Counted*> again = acquireMany(pool, 3);
  for (const Counted* unit: again)
  {
    EXPECT_TRUE(inRange(unit, units[4], units[7]));
    EXPECT_NE(unit, lent);
  }
  Counted* fresh = pool.acquire();
  EXPECT_EQ(pool.slabCount(), 2u);
  EXPECT_EQ(Counted::alive, 5);

  again.push_back(fresh);
  again.push_back(lent);
  pool.releaseAll(again);
  pool.deleteIdle();
  EXPECT_EQ(pool.slabCount(), 0u);
  EXPECT_EQ(pool.idleCount(), 0u);
  EXPECT_EQ(Counted::alive, 0);
}

namespace
{
// A structure with units from the given pools.
struct PooledStructure : TestStructure
{
  PooledStructure(ChromaFormat fmt, int width, int height, UnitCache& pools)
    : TestStructure(fmt, width, height, 64, I_SLICE, pools)
  {
  }

  // One unit of each kind per 8x8 luma block.
  void fill()
  {
    for (PosType y = 0; y < PosType(cs.area.Y().height); y += 8)
    {
      for (PosType x = 0; x < PosType(cs.area.Y().width); x += 8)
      {
        CodingUnit& cu = addCU(Area(x, y, 8, 8));
        cs.addPU(cu, CHANNEL_TYPE_LUMA);
        cs.addTU(cu, CHANNEL_TYPE_LUMA);
      }
    }
  }

  // Whether every position finds the units made for its block.
  bool findsItsUnits() const
  {
    for (PosType y = 0; y < PosType(cs.area.Y().height); y += 4)
    {
      for (PosType x = 0; x < PosType(cs.area.Y().width); x += 4)
      {
        const Position        p(x, y);
        const CodingUnit*     cu = cs.getCU(p, CHANNEL_TYPE_LUMA);
        const PredictionUnit* pu = cs.getPU(p, CHANNEL_TYPE_LUMA);
        const TransformUnit*  tu = cs.getTU(p, CHANNEL_TYPE_LUMA);
        if (cu == nullptr || pu == nullptr || tu == nullptr || cu->lumaPos() != Position(x & ~7, y & ~7)
            || pu->cu != cu || tu->cu != cu || cu->cs != &cs)
        {
          return false;
        }
      }
    }
    return true;
  }
};
}   // namespace

// Structures of different sizes and chroma formats, one after another,
// take their units from one set of pools: units handed back by one serve
// the next, so no more are made than the largest takes.
TEST(UnitPool, StructuresOfDifferentSizesReuseEachOthersUnits)
{
  UnitCache pools;
  const struct
  {
    ChromaFormat fmt;
    int          width, height;
  } shapes[] = { { CHROMA_420, 64, 64 }, { CHROMA_422, 128, 64 }, { CHROMA_444, 32, 16 }, { CHROMA_400, 48, 48 } };
  for (int round = 0; round < 2; round++)
  {
    for (const auto& s: shapes)
    {
      PooledStructure p(s.fmt, s.width, s.height, pools);
      p.fill();
      EXPECT_TRUE(p.findsItsUnits()) << "format " << s.fmt;
      // A structure reset for the next picture fills its maps anew.
      p.cs.initStructData(INT_MAX, false, false);
      p.fill();
      EXPECT_TRUE(p.findsItsUnits()) << "format " << s.fmt << " reset";
    }
  }
  const size_t largest = (128 / 8) * (64 / 8);
  EXPECT_EQ(pools.cuPool.idleCount(), largest);
  EXPECT_EQ(pools.puPool.idleCount(), largest);
  EXPECT_EQ(pools.tuPool.idleCount(), largest);
  EXPECT_EQ(pools.cuPool.slabCount(), 1u);
}

// Side by side, each structure keeps its own units; deleteIdle leaves the
// units of a live structure intact, and frees the slabs once all are back.
TEST(UnitPool, DeleteIdleLeavesTheUnitsOfLiveStructures)
{
  UnitCache pools;
  auto      kept = std::make_unique<PooledStructure>(CHROMA_420, 64, 64, pools);
  kept->fill();
  {
    PooledStructure gone(CHROMA_444, 32, 32, pools);
    gone.fill();
    EXPECT_TRUE(gone.findsItsUnits());
    EXPECT_EQ(pools.tuPool.idleCount(), 0u);
  }
  EXPECT_EQ(pools.tuPool.idleCount(), 16u);
  pools.cuPool.deleteIdle();
  pools.puPool.deleteIdle();
  pools.tuPool.deleteIdle();
  EXPECT_EQ(pools.cuPool.slabCount(), 1u);
  EXPECT_EQ(pools.tuPool.idleCount(), 16u);
  EXPECT_TRUE(kept->findsItsUnits());
  EXPECT_EQ(kept->cs.cuCount(), 64u);

  kept.reset();
  pools.cuPool.deleteIdle();
  pools.puPool.deleteIdle();
  pools.tuPool.deleteIdle();
  EXPECT_EQ(pools.cuPool.slabCount() + pools.puPool.slabCount() + pools.tuPool.slabCount(), 0u);
  EXPECT_EQ(pools.cuPool.idleCount() + pools.puPool.idleCount() + pools.tuPool.idleCount(), 0u);
}
