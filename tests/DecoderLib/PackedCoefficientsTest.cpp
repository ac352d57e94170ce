// The coefficients a decoded picture keeps for display: once the picture is
// packed, every stage of every unit shows what decoding left in the planes,
// whatever width the values need.

#include "CtuReaderFixture.h"

#include "support/CoefficientViews.h"
#include "support/DecodedPictures.h"
#include "support/RandomInterStream.h"
#include "support/RandomIntraStream.h"

#include <gtest/gtest.h>

#include <map>

// Decodes whole streams and checks that packing a picture changes none of its coefficient views.
TEST(PackedCoefficients, DecodedPicturesShowTheValuesDecodingLeft)
{
  struct Case
  {
    const char*          name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
    { "intra 4:2:0 10-bit", writeRandomIntraStream({ CHROMA_420, 10, 64, 128, 128, StreamLayout::ONE_SLICE, false,
                                                     false, false, 9, 2, 24 }) },
    { "intra 4:4:4 dual tree", writeRandomIntraStream({ CHROMA_444, 8, 32, 64, 64, StreamLayout::ONE_SLICE, true,
                                                        false, true, 5, 2, 16 }) },
    { "inter 4:4:4", writeRandomInterStream({ CHROMA_444, 8, 64, 128, 64, StreamLayout::ONE_SLICE, false, false,
                                              false, 7, 3 }) },
  };
  size_t withLfnst = 0, lossless = 0;
  for (const Case& c: cases)
  {
    std::map<const Picture*, std::vector<TCoeff>> before;
    // The callback records the coefficient views of the decoder's current picture. The records are
    // keyed by picture so that each output picture is later compared with its own snapshot.
    const DecodedPictures d(c.bytes, {}, [&](DecLib& dec) {
      before[dec.m_currentPic] = coefficientViews(*dec.m_currentPic->cs);
    });
    ASSERT_EQ(0u, d.hashErrors()) << c.name;
    ASSERT_FALSE(d.pictures().empty()) << c.name;
    for (const Picture* pic: d.pictures())
    {
      // Each output picture must have been recorded exactly once.
      ASSERT_EQ(1u, before.count(pic)) << c.name;
      EXPECT_EQ(before[pic], coefficientViews(*pic->cs)) << c.name << ", picture " << pic->poc;
    }
    for (const CodingUnit* cu: d.codingUnits())
    {
      // Counts lossless units that actually carry luma coefficients.
      lossless += cu->transQuantBypass && cu->firstTU != nullptr && cu->firstTU->cbf[COMPONENT_Y] != 0 ? 1 : 0;
      const TransformUnit* tu = cu->firstTU;
      if (cu->lfnstIdx != 0 && tu != nullptr && cu->Y().valid())
      {
        const CoeffView dq = tu->coeffView(COMPONENT_Y, COEFF_DEQUANTISED);
        const CoeffView lf = tu->coeffView(COMPONENT_Y, COEFF_LFNST);
        // A unit counts when any of its three lowest-frequency luma positions differs between the
        // dequantised and post-LFNST views, which shows that the two views hold separate values.
        withLfnst += dq.at(0, 0) != lf.at(0, 0) || dq.at(1, 0) != lf.at(1, 0) || dq.at(0, 1) != lf.at(0, 1) ? 1 : 0;
      }
    }
  }
  // The streams hold units whose post-LFNST values differ and lossless units.
  EXPECT_GT(withLfnst, 0u);
  EXPECT_GT(lossless, 0u);
}

TEST(PackedCoefficients, LevelsBeyondSixteenBitsKeepTheirValue)
{
  typedef ContextSetCfg Cfg;
  CtuReaderFixture f(CHROMA_400, 64, 64, 64);
  f.activate();
  CodingUnit&    cu = f.addIntraCu(Area(8, 8, 4, 4));
  TransformUnit& tu = f.cs().addTU(cu, CHANNEL_TYPE_LUMA);
  // DC only: last position (0, 0), greater than 1, parity 1, greater than 3,
  // then a remainder of 20000 and a negative sign: -(5 + 2 x 20000).
  f.bin(Cfg::LastX[0], 0, 0);
  f.bin(Cfg::LastY[0], 0, 0);
  f.bin(Cfg::GtxFlag[2], 0, 1);
  f.bin(Cfg::ParFlag[0], 0, 1);
  f.bin(Cfg::GtxFlag[0], 0, 1);
  f.enc.encodeRemAbsEP(20000, 0, 15);
  f.bypass(1, 1);
  f.startReading();
  CUCtx cuCtx;
  f.reader.residual_coding(tu, COMPONENT_Y, cuCtx);
  // -40005 is outside the 16-bit range of -32768 to 32767, so it needs wider storage.
  ASSERT_EQ(-40005, tu.getCoeffs(COMPONENT_Y).at(0, 0));
  tu.cbf[COMPONENT_Y] = 1;
  // The cbf must be set first so the unit's coefficients are part of the packing.
  f.cs().packCoeffs();
  const CoeffView levels = tu.coeffView(COMPONENT_Y, COEFF_LEVELS);
  EXPECT_EQ(-40005, levels.at(0, 0));
  // Positions outside the DC stay zero after packing.
  EXPECT_EQ(0, levels.at(3, 3));
  EXPECT_EQ(4u, levels.width);
}
