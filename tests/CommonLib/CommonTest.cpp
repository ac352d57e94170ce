/*
 * Tests the geometry types: component scale factors, Area and CompArea containment and validity,
 * conversion between luma and chroma coordinates, and how UnitArea builds, selects, resizes and
 * bound-checks its blocks. Each test states its cases as worked numbers and compares against the
 * library's results. A failing bound check must raise a known text from TypeDef. Errors are
 * compared as whole texts, so they also pin which check raised.
 */
#include "CommonLib/Common.h"

#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The expected text of a check raised in TypeDef, built by checkMessage with that function, source
// and number.
std::string typeDefMessage(const char* func, int line, const char* text)
{
  return checkMessage(func, "../source/Lib/CommonLib/TypeDef", line, text);
}

::testing::AssertionResult sameArea(const CompArea& expected, const CompArea& actual)
{
  if (expected == actual)
  {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "expected (" << expected.x << "," << expected.y << "," << expected.width
                                       << "," << expected.height << " fmt " << expected.chromaFormat << " comp "
                                       << expected.compID << ") got (" << actual.x << "," << actual.y << ","
                                       << actual.width << "," << actual.height << " fmt " << actual.chromaFormat
                                       << " comp " << actual.compID << ")";
}
}   // namespace

// The channel-type scales must agree with the component scales, since each Cr or Cb maps to the
// chroma channel.
TEST(Geometry, ComponentScalesFollowTheRulesLiterally)
{
  struct Case
  {
    ComponentID  comp;
    ChromaFormat fmt;
    uint32_t     sx, sy;
  };
  const Case cases[] = {
    { COMPONENT_Y, CHROMA_420, 0, 0 },  { COMPONENT_Cb, CHROMA_420, 1, 1 }, { COMPONENT_Cr, CHROMA_422, 1, 0 },
    { COMPONENT_Cb, CHROMA_444, 0, 0 }, { COMPONENT_Cr, CHROMA_400, 1, 0 }, { COMPONENT_Y, CHROMA_400, 0, 0 },
  };
  for (const Case& c: cases)
  {
    EXPECT_EQ(c.sx, getComponentScaleX(c.comp, c.fmt)) << "comp " << c.comp << " fmt " << c.fmt;
    EXPECT_EQ(c.sy, getComponentScaleY(c.comp, c.fmt)) << "comp " << c.comp << " fmt " << c.fmt;
    EXPECT_EQ(c.sx, getChannelTypeScaleX(toChannelType(c.comp), c.fmt)) << "comp " << c.comp << " fmt " << c.fmt;
    EXPECT_EQ(c.sy, getChannelTypeScaleY(toChannelType(c.comp), c.fmt)) << "comp " << c.comp << " fmt " << c.fmt;
  }
}

TEST(Geometry, AreaContainsUsesUnsignedFarEdges)
{
  // Far edges are exclusive: the 8x4 area covers columns 0..7 and rows 0..3.
  const Area a(0, 0, 8, 4);
  EXPECT_TRUE(a.contains(Position(7, 3)));
  EXPECT_FALSE(a.contains(Position(8, 3)));
  EXPECT_FALSE(a.contains(Position(7, 4)));
  EXPECT_FALSE(a.contains(Position(-1, 0)));
  // The far-edge test is unsigned: a negative coordinate is never inside a
  // rectangle whose far edge is at a non-negative coordinate.
  const Area left(-4, -4, 8, 8);
  EXPECT_FALSE(left.contains(Position(-2, 0)));
  EXPECT_FALSE(left.contains(Position(0, -2)));
  // (2, 3) is the only probe here with both coordinates non-negative, and it lies inside.
  EXPECT_TRUE(left.contains(Position(2, 3)));

  // (2, 1, 6, 3) ends exactly at column 8 and row 4; one more column of width runs past.
  EXPECT_TRUE(a.contains(Area(2, 1, 6, 3)));
  EXPECT_FALSE(a.contains(Area(2, 1, 7, 3)));
}

TEST(Geometry, CompAreaDefaultsAndValidity)
{
  // The default CompArea is an empty rectangle at the origin with out-of-range format and
  // component.
  const CompArea empty;
  EXPECT_EQ(NUM_CHROMA_FORMAT, empty.chromaFormat);
  EXPECT_EQ(MAX_NUM_COMPONENT, empty.compID);
  EXPECT_EQ(Area(0, 0, 0, 0), static_cast<const Area&>(empty));
  EXPECT_FALSE(empty.valid());
  // Validity needs a width and height of at least one, a real component and a real format.
  EXPECT_TRUE(CompArea(COMPONENT_Cr, CHROMA_420, Area(0, 0, 1, 1)).valid());
  EXPECT_FALSE(CompArea(COMPONENT_Cr, CHROMA_420, Area(0, 0, 0, 1)).valid());
  EXPECT_FALSE(CompArea(COMPONENT_Cr, CHROMA_420, Area(0, 0, 1, 0)).valid());
  EXPECT_FALSE(CompArea(MAX_NUM_COMPONENT, CHROMA_420, Area(0, 0, 1, 1)).valid());
  EXPECT_FALSE(CompArea(COMPONENT_Y, NUM_CHROMA_FORMAT, Area(0, 0, 1, 1)).valid());
}

TEST(Geometry, LumaPositionAndSizeOfBlocks)
{
  struct Case
  {
    const char*  name;
    CompArea     block;
    Position     lumaPos;
    Size         lumaSize;
  };
  // Luma position and size undo the scale: Cr 4:2:0 at (3, 5), 8x4 maps to (6, 10), 16x8. In 4:2:2
  // only x and width double, and in 4:4:4 nothing changes.
  const Case cases[] = {
    { "Cr 4:2:0", CompArea(COMPONENT_Cr, CHROMA_420, Area(3, 5, 8, 4)), Position(6, 10), Size(16, 8) },
    { "Cr 4:2:2", CompArea(COMPONENT_Cr, CHROMA_422, Area(3, 5, 8, 4)), Position(6, 5), Size(16, 4) },
    { "Cr 4:4:4", CompArea(COMPONENT_Cr, CHROMA_444, Area(3, 5, 8, 4)), Position(3, 5), Size(8, 4) },
    { "Cb 4:0:0", CompArea(COMPONENT_Cb, CHROMA_400, Area(3, 5, 8, 4)), Position(6, 5), Size(16, 4) },
    { "Y 4:2:0", CompArea(COMPONENT_Y, CHROMA_420, Area(3, 5, 8, 4)), Position(3, 5), Size(8, 4) },
    { "negative Cb 4:2:0", CompArea(COMPONENT_Cb, CHROMA_420, Area(-3, -1, 2, 2)), Position(-6, -2), Size(4, 4) },
  };
  for (const Case& c: cases)
  {
    EXPECT_EQ(c.lumaPos, c.block.lumaPos()) << c.name;
    EXPECT_EQ(c.lumaSize, c.block.lumaSize()) << c.name;
    // Chroma position and size are the block as stored, and the component and channel forms pick
    // luma or chroma accordingly.
    EXPECT_EQ(static_cast<const Position&>(c.block), c.block.chromaPos()) << c.name;
    EXPECT_EQ(static_cast<const Size&>(c.block), c.block.chromaSize()) << c.name;
    EXPECT_EQ(c.lumaPos, c.block.compPos(COMPONENT_Y)) << c.name;
    EXPECT_EQ(c.block.chromaPos(), c.block.compPos(COMPONENT_Cr)) << c.name;
    EXPECT_EQ(c.lumaPos, c.block.chanPos(CHANNEL_TYPE_LUMA)) << c.name;
    EXPECT_EQ(c.block.chromaPos(), c.block.chanPos(CHANNEL_TYPE_CHROMA)) << c.name;
  }
}

TEST(Geometry, UnitAreaFromLumaArea)
{
  struct Case
  {
    const char*  name;
    ChromaFormat fmt;
    Area         luma;
    size_t       count;
    Area         chroma;
  };
  // Chroma blocks are derived from the luma area by the format's scales: in 4:2:0, (64, 32, 16, 8)
  // gives (32, 16, 8, 4), and 4:0:0 gives one block only.
  const Case cases[] = {
    { "4:2:0", CHROMA_420, Area(64, 32, 16, 8), 3, Area(32, 16, 8, 4) },
    { "4:2:2", CHROMA_422, Area(64, 32, 16, 8), 3, Area(32, 32, 8, 8) },
    { "4:4:4", CHROMA_444, Area(64, 32, 16, 8), 3, Area(64, 32, 16, 8) },
    { "4:0:0", CHROMA_400, Area(64, 32, 16, 8), 1, Area() },
    { "odd 4:2:0", CHROMA_420, Area(5, 7, 3, 5), 3, Area(2, 3, 1, 2) },
    { "negative 4:2:0", CHROMA_420, Area(-5, -8, 4, 4), 3, Area(-3, -4, 2, 2) },
  };
  for (const Case& c: cases)
  {
    const UnitArea unit(c.fmt, c.luma);
    EXPECT_EQ(c.fmt, unit.chromaFormat) << c.name;
    ASSERT_EQ(c.count, unit.blocks.size()) << c.name;
    EXPECT_TRUE(sameArea(CompArea(COMPONENT_Y, c.fmt, c.luma), unit.Y())) << c.name;
    // Only blocks after luma are compared with the chroma area; in 4:0:0 the loop does not run.
    for (size_t i = 1; i < c.count; i++)
    {
      EXPECT_TRUE(sameArea(CompArea(ComponentID(i), c.fmt, c.chroma), unit.blocks[i])) << c.name << " block " << i;
    }
  }
}

// A 4:0:0 unit holds one block, so index 1 is refused. The const and non-const accessors raise
// from two different checks, and the copy named writable reaches the non-const Cb().
TEST(Geometry, UnitAreaOf400HoldsOneBlock)
{
  const UnitArea unit(CHROMA_400, Area(0, 0, 8, 8));
  EXPECT_EQ(typeDefMessage("operator[]", 1397, "Trying to access an out-of-bound-element"),
            exceptionText([&] { (void) unit.blocks[1]; }));
  UnitArea writable(unit);
  EXPECT_EQ(typeDefMessage("operator[]", 1396, "Trying to access an out-of-bound-element"),
            exceptionText([&] { (void) writable.Cb(); }));
}

// Blocks given one by one are stored in the order given: a lone Cr block sits at index 0, and a
// unit built from a format alone has no blocks.
TEST(Geometry, UnitAreaFromBlocksKeepsThemAsGiven)
{
  const CompArea cr(COMPONENT_Cr, CHROMA_420, Area(1, 2, 3, 4));
  const UnitArea single(CHROMA_420, cr);
  ASSERT_EQ(1u, single.blocks.size());
  EXPECT_TRUE(sameArea(cr, single.blocks[0]));

  const CompArea y(COMPONENT_Y, CHROMA_420, Area(2, 4, 6, 8));
  const CompArea cb(COMPONENT_Cb, CHROMA_420, Area(1, 2, 3, 4));
  const UnitArea three(CHROMA_420, y, cb, cr);
  ASSERT_EQ(3u, three.blocks.size());
  EXPECT_TRUE(sameArea(y, three.blocks[0]));
  EXPECT_TRUE(sameArea(cb, three.blocks[1]));
  EXPECT_TRUE(sameArea(cr, three.blocks[2]));
  EXPECT_EQ(0u, UnitArea(CHROMA_420).blocks.size());
}

TEST(Geometry, UnitAreaContains)
{
  // In 4:2:0, big has chroma blocks of 8x8 at the origin.
  const UnitArea big(CHROMA_420, Area(0, 0, 16, 16));
  // Luma inside, chroma sticking out: only possible with blocks built apart.
  const UnitArea chromaOut(CHROMA_420, CompArea(COMPONENT_Y, CHROMA_420, Area(0, 0, 8, 8)),
                           CompArea(COMPONENT_Cb, CHROMA_420, Area(4, 4, 8, 8)),
                           CompArea(COMPONENT_Cr, CHROMA_420, Area(4, 4, 8, 8)));
  const UnitArea allEmpty(CHROMA_420, CompArea(), CompArea(), CompArea());
  const UnitArea lumaOnly(CHROMA_400, Area(0, 0, 16, 16));

  struct Case
  {
    const char* name;
    bool        expected;
    bool        actual;
  };
  const Case cases[] = {
    { "inner unit", true, big.contains(UnitArea(CHROMA_420, Area(8, 8, 8, 8))) },
    { "overlapping unit", false, big.contains(UnitArea(CHROMA_420, Area(8, 8, 16, 8))) },
    { "all blocks empty", false, big.contains(allEmpty) },
    { "chroma outside", false, big.contains(chromaOut) },
    { "chroma outside, luma channel", true, big.contains(chromaOut, CHANNEL_TYPE_LUMA) },
    { "chroma outside, chroma channel", false, big.contains(chromaOut, CHANNEL_TYPE_CHROMA) },
    { "own empty blocks are skipped", true, big.singleComp(COMPONENT_Y).contains(chromaOut) },
    { "single-component other", true, big.contains(big.singleComp(COMPONENT_Cr)) },
    { "luma channel of 4:0:0", true, lumaOnly.contains(UnitArea(CHROMA_400, Area(4, 4, 4, 4)), CHANNEL_TYPE_LUMA) },
  };
  for (const Case& c: cases)
  {
    EXPECT_EQ(c.expected, c.actual) << c.name;
  }
  // lumaOnly has one block against big's three, so reaching big's second block is refused.
  EXPECT_EQ(typeDefMessage("operator[]", 1397, "Trying to access an out-of-bound-element"),
            exceptionText([&] { lumaOnly.contains(big); }));
}

TEST(Geometry, UnitAreaResizeAndReposition)
{
  UnitArea unit(CHROMA_420, Area(0, 0, 8, 8));
  const UnitArea other(CHROMA_420, Area(16, 32, 32, 16));
  // resizeTo takes only sizes: Cb becomes other's 16x8 but stays at the origin, and repositionTo
  // then moves it to other's position too.
  unit.resizeTo(other);
  EXPECT_TRUE(sameArea(CompArea(COMPONENT_Cb, CHROMA_420, Area(0, 0, 16, 8)), unit.Cb()));
  unit.repositionTo(other);
  EXPECT_EQ(other, unit);

  UnitArea three(CHROMA_420, Area(0, 0, 8, 8));
  // A three-block unit cannot take its sizes from a one-block unit; the read past its single block
  // is refused.
  EXPECT_EQ(typeDefMessage("operator[]", 1397, "Trying to access an out-of-bound-element"),
            exceptionText([&] { three.resizeTo(UnitArea(CHROMA_400, Area(0, 0, 4, 4))); }));
}

TEST(Geometry, SingleComponentAndChannelKeepTheCount)
{
  // singleComp and singleChan keep all three places and leave the unselected ones as default,
  // invalid blocks.
  const UnitArea unit(CHROMA_420, Area(8, 8, 16, 16));
  const UnitArea cb = unit.singleComp(COMPONENT_Cb);
  ASSERT_EQ(3u, cb.blocks.size());
  EXPECT_EQ(CHROMA_420, cb.chromaFormat);
  EXPECT_TRUE(sameArea(CompArea(), cb.blocks[0]));
  EXPECT_TRUE(sameArea(unit.Cb(), cb.blocks[1]));
  EXPECT_TRUE(sameArea(CompArea(), cb.blocks[2]));

  const UnitArea chroma = unit.singleChan(CHANNEL_TYPE_CHROMA);
  ASSERT_EQ(3u, chroma.blocks.size());
  EXPECT_TRUE(sameArea(CompArea(), chroma.blocks[0]));
  EXPECT_TRUE(sameArea(unit.Cb(), chroma.blocks[1]));
  EXPECT_TRUE(sameArea(unit.Cr(), chroma.blocks[2]));

  const UnitArea luma = unit.singleChan(CHANNEL_TYPE_LUMA);
  EXPECT_TRUE(sameArea(unit.Y(), luma.blocks[0]));
  EXPECT_FALSE(luma.blocks[1].valid());
}

// UnitBlocksType is a fixed-capacity vector; four blocks exceed it and raise before anything is
// stored.
TEST(Geometry, BlockListOverCapacityStoresNothing)
{
  const CompArea b(COMPONENT_Y, CHROMA_420, Area(0, 0, 4, 4));
  EXPECT_EQ(typeDefMessage("static_vector", 1372, "capacity exceeded"),
            exceptionText([&] { UnitBlocksType blocks{ b, b, b, b }; }));
}
