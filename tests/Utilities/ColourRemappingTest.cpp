/*
 * Tests colour remapping: building curve lookup tables from pivot points, remapping one picture's
 * samples, and the persistence of colour remapping SEI messages across pictures. A helper builds
 * an 8-bit message with an identity matrix and no pivots. PicWithSei wraps a small Picture with
 * its own CodingStructure and SPS, and holds the messages it is given. The persistence test reuses
 * one ColourRemapping object across pictures, so what earlier pictures carried decides the output
 * for later ones.
 */
#include "Utilities/ColourRemapping.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

namespace
{
std::vector<ColourRemapLutPoint> pivots(std::initializer_list<std::pair<int, int>> points)
{
  std::vector<ColourRemapLutPoint> list;
  for (const auto& p: points)
  {
    ColourRemapLutPoint point;
    point.codedValue  = p.first;
    point.targetValue = p.second;
    list.push_back(point);
  }
  return list;
}

// An 8-bit to 8-bit message with the identity matrix and straight curves.
SEIColourRemappingInfo identityMessage()
{
  SEIColourRemappingInfo cri;
  cri.m_colourRemapInputBitDepth = 8;
  cri.m_colourRemapBitDepth      = 8;
  cri.m_log2MatrixDenom          = 0;
  for (int i = 0; i < 3; i++)
  {
    cri.m_colourRemapCoeffs[i][i] = 1;
  }
  return cri;
}

struct PicWithSei
{
  SPS             sps;
  CodingStructure cs{ g_globalUnitCache.cuPool, g_globalUnitCache.puPool, g_globalUnitCache.tuPool };
  Picture         pic;

  PicWithSei()
  {
    pic.create(CHROMA_420, Size(4, 2), 16, 0, true);
    cs.sps = std::make_shared<SPS>();
    pic.cs = &cs;
  }
  // Detaches the member cs before the members are torn down, so the Picture no longer refers to
  // it.
  ~PicWithSei() { pic.cs = nullptr; }

  void addMessage(bool persistent)
  {
    SEIColourRemappingInfo* cri       = new SEIColourRemappingInfo(identityMessage());
    cri->m_colourRemapPersistenceFlag = persistent;
    pic.seiMessages.push_back(cri);
  }
  std::string output(ColourRemapping& remapping)
  {
    // The stream is never opened; only the warnings printed to stdout are returned.
    std::ofstream out;
    testing::internal::CaptureStdout();
    remapping.outputColourRemapPic(&pic, out);
    return testing::internal::GetCapturedStdout();
  }
};
}   // namespace

TEST(ColourRemapping, CurveTables)
{
  const std::vector<int64_t> line = buildColourRemappingLut(8, 8, {}, 255);
  // With no pivots and 8 input bits the table has 2^8 + 1 = 257 entries, entry j being j times the
  // given 255.
  ASSERT_EQ(257u, line.size());
  for (int j = 0; j <= 256; j++)
  {
    ASSERT_EQ(255 * j, line[size_t(j)]) << j;
  }
  const std::vector<int64_t> capped = buildColourRemappingLut(8, 8, pivots({ { 0, 0 }, { 256, 256 } }), 255);
  for (int j = 0; j < 256; j++)
  {
    ASSERT_EQ(256 * j, capped[size_t(j)]) << j;
  }
  // With pivots up to 256 the entries are 256 * j, but the last one is held at 65535.
  EXPECT_EQ(65535, capped[256]);
  // A pivot beyond the table leaves the tail at 0.
  const std::vector<int64_t> beyond = buildColourRemappingLut(2, 0, pivots({ { 2, 2 }, { 9, 3 } }), 3);
  // Two input bits give 2^2 + 1 = 5 entries.
  EXPECT_EQ((std::vector<int64_t>{ 0, 1, 2, 2, 0 }), beyond);
}

TEST(ColourRemapping, RemapsLumaEverywhereAndChromaAtSitedPositions)
{
  PelStorage pic;
  pic.create(CHROMA_420, Area(0, 0, 4, 2));
  pic.Y().fill(100);
  pic.Cb().fill(128);
  pic.Cr().fill(128);
  SPS                    sps;
  SEIColourRemappingInfo cri = identityMessage();
  PelStorage             out;
  ASSERT_TRUE(remapColours(pic, cri, sps, out));
  // The straight curves map 100 to 99.6 before the post-curve's rounding: 99.
  EXPECT_EQ(99, out.Y().at(3, 1));
  EXPECT_EQ(127, out.Cb().at(1, 0));

  cri.m_colourRemapCancelFlag = true;
  // A cancelled message makes remapColours report false.
  EXPECT_FALSE(remapColours(pic, cri, sps, out));
  cri                            = identityMessage();
  cri.m_colourRemapBitDepth      = 17;
  EXPECT_TRUE(raisesCheck([&] { remapColours(pic, cri, sps, out); }, "Colour remapping bit depths above 16 are not supported"));
}

TEST(ColourRemapping, PersistedMessage)
{
  ColourRemapping remapping;
  PicWithSei      withNone;
  EXPECT_EQ("", withNone.output(remapping)) << "nothing before a first message";

  PicWithSei two;
  two.addMessage(true);
  two.addMessage(true);
  // With two messages the first is used, and the warning has no trailing newline. A later picture
  // without a message then reuses the persisted copy silently.
  EXPECT_EQ("Warning: Got multiple Colour Remapping Information SEI messages. Using first.", two.output(remapping));
  EXPECT_EQ("", withNone.output(remapping)) << "a persistent copy applies silently";

  PicWithSei once;
  once.addMessage(false);
  EXPECT_EQ("", once.output(remapping));
  // A non-persistent message leaves nothing to carry over, so the next picture without one
  // triggers the warning.
  EXPECT_EQ("Warning No SEI-CRI message is present for the current picture, persistence of the CRI is not managed\n",
            withNone.output(remapping));
}
