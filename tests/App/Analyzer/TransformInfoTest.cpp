// The transform view's lines and transform-unit labels for units of decoded
// written pictures, and the in-loop view's SAO and ALF lines of a CTU.

#include "BlockStreams.h"
#include "StageGrid.h"
#include "TransformInfo.h"

#include "CommonLib/Picture.h"
#include "CommonLib/TrQuant.h"
#include "CommonLib/UnitTools.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// A picture of four CTUs with nothing but in-loop filter data.
std::unique_ptr<Picture> filterPicture()
{
  // Filled so every table entry can be told apart in the lines: fixed luma coefficient s*10 +
  // i%13, APS coefficient -s - i%13, APS clip s+500, default clip 1000+i, chroma coefficient
  // a*10+t and clip 100+a. With 13 entries per class, fixed set 3 class 0 reads 30..42 and class
  // 24 starts its default clips at 1000+24*13 = 1312.
  auto pic = std::make_unique<Picture>();
  // One SAO entry per CTU for the four CTUs; index 9 lies beyond them.
  pic->saoParams[0].resize(4);
  for (int c = 0; c < MAX_NUM_COMPONENT; c++)
  {
    pic->alfCtuOnFlags[c].assign(4, 0);
    pic->alfCtuChromaAlt[c].assign(4, 0);
  }
  pic->alfCtuFilterSet.assign(4, 0);
  for (int i = 0; i < ALF_LUMA_SET_SIZE; i++)
  {
    pic->alfDefaultClipLuma[i] = int16_t(1000 + i);
    for (int s = 0; s < ALF_FIXED_FILTER_SETS; s++)
    {
      pic->alfFixedCoeffLuma[s][i] = int16_t(s * 10 + i % 13);
    }
    for (int s = 0; s < MAX_NUM_APS_IDS; s++)
    {
      pic->alfApsCoeffLuma[s][i] = int16_t(-s - i % 13);
      pic->alfApsClipLuma[s][i]  = int16_t(s + 500);
    }
  }
  for (int a = 0; a < MAX_NUM_ALF_ALTERNATIVES_CHROMA; a++)
  {
    for (int t = 0; t < MAX_NUM_ALF_CHROMA_COEFF; t++)
    {
      pic->alfCoeffChroma[a][t] = int16_t(a * 10 + t);
      pic->alfClipChroma[a][t]  = int16_t(100 + a);
    }
  }
  return pic;
}
}   // namespace

TEST(TransformInfo, UnitLines)
{
  // A unit with a nonzero lfnstIdx is needed so the last line shows a value other than zero.
  const CodingUnit* cu = findUnit(decodedIntraStream(), [](const CodingUnit& u) { return u.lfnstIdx != 0; });
  ASSERT_NE(nullptr, cu);
  EXPECT_EQ(
      (std::vector<std::string>{"QP      : " + std::to_string(cu->qp), "rootCbf : " + std::to_string(cu->rootCbf),
                                "sbtInfo : " + std::to_string(cu->sbtInfo), "mtsFlag : " + std::to_string(cu->mtsFlag),
                                "lfnstIdx: " + std::to_string(cu->lfnstIdx)}),
      lineTexts(transformInfoLines(*cu)));
  const std::vector<InfoLine> lines = transformInfoLines(*cu);
  // The last line leaves a larger gap below it than the others.
  EXPECT_EQ(22, lines[0].after);
  EXPECT_EQ(50, lines[4].after);
}

TEST(TransformInfo, EveryTransformUnitIsLabelledByWhatItCodes)
{
  TrQuant trQuant;
  // getTrTypes below needs an initialised TrQuant.
  trQuant.init(nullptr, 64, false, false, false, false, false);
  // kinds is indexed by TuLabel::Kind, so the three kinds must map to 0..2.
  int kinds[3] = { 0, 0, 0 }, stacked = 0, lfnst = 0;
  for (const DecodedPictures* d: { &decodedIntraStream(), &decodedInterStream() })
  {
    for (const CodingUnit* cu: d->codingUnits())
    {
      for (ComponentID comp: { COMPONENT_Y, COMPONENT_Cr })
      {
        // The LFNST answer is taken as given: an answer for every unit
        // lands on the coded ones only, and the applicability test on
        // exactly the units it holds for.
        const std::vector<TuLabel> every =
          transformUnitLabels(*cu, comp, trQuant, [](const TransformUnit&) { return true; });
        const std::vector<TuLabel> labels = transformUnitLabels(
          *cu, comp, trQuant, [comp](const TransformUnit& tu) { return lfnstApplies(tu, comp, false); });
        // The predicate only sets the lfnst mark; it never changes which units are labelled.
        ASSERT_EQ(labels.size(), every.size());
        for (size_t i = 0; i < every.size(); i++)
        {
          EXPECT_EQ(every[i].kind != TuLabel::NO_CBF, every[i].lfnst) << "unit " << cu->idx;
        }
        // A component block the unit does not hold, such as chroma of a luma-only unit, yields no
        // labels.
        if (!isValidBlock(*cu, comp))
        {
          EXPECT_TRUE(labels.empty());
          continue;
        }
        // The label areas summed here must add up to the block's area, checked after the loop.
        uint64_t covered = 0;
        for (const TuLabel& l: labels)
        {
          const TransformUnit& tu = *l.tu;
          covered += l.box.area();
          // Label boxes are placed relative to the coding unit's block of the same component.
          EXPECT_EQ(tu.blocks[comp].x - cu->blocks[comp].x, l.box.x);
          EXPECT_EQ(tu.blocks[comp].y - cu->blocks[comp].y, l.box.y);
          // The coded flag is tested first, so a transform-skip unit without coefficients counts
          // as NO_CBF.
          const TuLabel::Kind kind = !TU::getCbf(tu, comp) ? TuLabel::NO_CBF
                                     : tu.mtsIdx == 1      ? TuLabel::TRANSFORM_SKIP
                                                           : TuLabel::KERNELS;
          ASSERT_EQ(kind, l.kind) << "unit " << cu->idx;
          kinds[kind]++;
          EXPECT_EQ(kind != TuLabel::NO_CBF && lfnstApplies(tu, comp, false), l.lfnst);
          lfnst += l.lfnst;
          if (kind == TuLabel::KERNELS)
          {
            int hor = 0, ver = 0;
            trQuant.getTrTypes(tu, comp, hor, ver);
            EXPECT_EQ(DctType[hor], l.horizontal.toStdString());
            std::string down;
            // The vertical label is the kernel name written one character per line, e.g. a name
            // "AB" becomes "A\nB\n".
            for (char c: DctType[ver])
            {
              down += std::string(1, c) + "\n";
            }
            EXPECT_EQ(down, l.vertical.toStdString());
            stacked += ver != 0;
          }
        }
        EXPECT_EQ(cu->blocks[comp].area(), covered) << "unit " << cu->idx;
      }
    }
  }
  EXPECT_GT(kinds[TuLabel::NO_CBF], 0);
  EXPECT_GT(kinds[TuLabel::TRANSFORM_SKIP], 0);
  EXPECT_GT(kinds[TuLabel::KERNELS], 0);
  EXPECT_GT(stacked, 0);   // a DST-VII or DCT-VIII down the side
  EXPECT_GT(lfnst, 0);
}

TEST(TransformInfo, CtuAddressOfTheUnit)
{
  const DecodedPictures& d = decodedIntraStream();
  for (const CodingUnit* cu: d.codingUnits())
  {
    // A unit without luma takes its position from Cb doubled into luma coordinates; a Cb block at
    // (40, 16) gives (80, 32), CTU 1 + 0*2 = 1.
    const int x = cu->Y().valid() ? cu->Y().x : cu->Cb().x * 2;
    const int y = cu->Y().valid() ? cu->Y().y : cu->Cb().y * 2;
    ASSERT_EQ(x / 64 + (y / 64) * 2, ctuAddress(*cu));   // 128x128 picture of 64x64 CTUs
  }
  EXPECT_EQ("CTU RS Addr: " + std::to_string(ctuAddress(*d.codingUnits().back())),
            ctuAddressLine(*d.codingUnits().back()).text.toStdString());
}

TEST(TransformInfo, SaoLinesOfEachComponent)
{
  auto pic = filterPicture();
  // CTU 2 gets band offset for Y and 135-degree edge offset for Cr; Cb stays off.
  SAOBlkParam& p = pic->saoParams[0][2];
  p[COMPONENT_Y].mode    = SAO_MODE_NEW;
  p[COMPONENT_Y].type    = SAO_TYPE_BO;
  p[COMPONENT_Y].auxInfo = 30;
  for (int k = 0; k < MAX_NUM_SAO_CLASSES; k++)
  {
    // The four bands shown start at auxInfo 30 and wrap past the last class: 30, 31, 0, 1 give 3,
    // -2, 1, 7; every other class holds 99, which must not appear.
    p[COMPONENT_Y].offsets[k] = k == 30 ? 3 : k == 31 ? -2 : k == 0 ? 1 : k == 1 ? 7 : 99;
  }
  p[COMPONENT_Cr].mode = SAO_MODE_NEW;
  p[COMPONENT_Cr].type = SAO_TYPE_EO_135;
  // The middle edge offset (99) is not shown, leaving "[ 4  2  -1  -3 ]".
  const int eo[5] = { 4, 2, 99, -1, -3 };
  std::copy(eo, eo + 5, p[COMPONENT_Cr].offsets);

  const std::vector<InfoLine> lines = saoInfoLines(*pic, 2);
  EXPECT_EQ((std::vector<std::string>{ "[SAO Information]", "Y: Band Offset", "[ 3  -2  1  7 ]", "", "Cb: OFF", "",
                                       "Cr: Edge Offset(135)", "[ 4  2  -1  -3 ]" }),
            lineTexts(lines));
  // The Cr offsets line moves down before it is drawn, the others after.
  EXPECT_EQ(22, lines.back().before);
  EXPECT_EQ(0, lines.back().after);
  EXPECT_EQ(0, lines[2].before);
  EXPECT_EQ(22, lines[2].after);

  // CTU 0 keeps default parameters, so every component is off, with blank lines between
  // components.
  EXPECT_EQ((std::vector<std::string>{ "[SAO Information]", "Y: OFF", "", "Cb: OFF", "", "Cr: OFF" }),
            lineTexts(saoInfoLines(*pic, 0)));
  // A CTU beyond the stored parameters shows every component off.
  EXPECT_EQ(lineTexts(saoInfoLines(*pic, 0)), lineTexts(saoInfoLines(*pic, 9)));
}

TEST(TransformInfo, AlfLinesOfFixedAndApsSets)
{
  auto pic = filterPicture();
  EXPECT_EQ((std::vector<std::string>{ "[ALF Information]", "Y: OFF", "", "Cb: OFF", "", "Cr: OFF" }),
            lineTexts(alfInfoLines(*pic, 1)));

  pic->alfCtuOnFlags[COMPONENT_Y][1] = 1;
  pic->alfCtuFilterSet[1]            = 3;   // fixed: the default clipping values
  pic->alfCtuOnFlags[COMPONENT_Cr][1] = 1;
  pic->alfCtuChromaAlt[COMPONENT_Cr][1] = 2;
  std::vector<std::string> l = lineTexts(alfInfoLines(*pic, 1));
  // Header, Y line, 25 class lines, blank, Cb line, blank, Cr line and its coefficient line: 32
  // lines, so class 24 sits at index 26.
  ASSERT_EQ(2u + 25 + 1 + 1 + 1 + 2, l.size());
  EXPECT_EQ("Y: Filter Index 3", l[1]);
  EXPECT_EQ("CLASS(00): Coeff [  30  31  32  33  34  35  36  37  38  39  40  41  42   ]\tClipp [ 1000 1001 1002 1003 "
            "1004 1005 1006 1007 1008 1009 1010 1011 1012 ]",
            l[2]);
  EXPECT_EQ(0u, l[26].find("CLASS(24): Coeff [  30  "));
  EXPECT_NE(std::string::npos, l[26].find("Clipp [ 1312 1313 "));
  EXPECT_EQ("", l[27]);
  EXPECT_EQ("Cb: OFF", l[28]);
  EXPECT_EQ("", l[29]);
  EXPECT_EQ("Cr: Alternative 2", l[30]);
  // Alternative 2 shows coefficients 20..26 and clip 102 for each of them.
  EXPECT_EQ("\t   Coeff [  20  21  22  23  24  25  26   ]\t\tClipp [ 102  102  102  102  102  102  102  ]", l[31]);

  pic->alfCtuFilterSet[1] = 17;   // the second APS entry, with its own clipping values
  l = lineTexts(alfInfoLines(*pic, 1));
  EXPECT_EQ("Y: Filter Index 17", l[1]);
  // Class 1 covers entries 13..25 of APS entry 1: coefficients -1 - (13..25)%13 give -1..-13,
  // clips 1+500 = 501.
  EXPECT_EQ("CLASS(01): Coeff [  -1  -2  -3  -4  -5  -6  -7  -8  -9  -10  -11  -12  -13   ]\tClipp [ 501 501 501 501 "
            "501 501 501 501 501 501 501 501 501 ]",
            l[3]);
}

TEST(TransformInfo, AlfIndicesBeyondTheKeptTablesShowNoCoefficients)
{
  auto pic = filterPicture();
  pic->alfCtuOnFlags[COMPONENT_Y][0]   = 1;
  // Index 24 is one past the fixed sets plus APS entries, so only the index line is shown with no
  // class lines.
  pic->alfCtuFilterSet[0]              = ALF_FIXED_FILTER_SETS + MAX_NUM_APS_IDS;   // no such APS entry
  pic->alfCtuOnFlags[COMPONENT_Cb][0]  = 1;
  pic->alfCtuChromaAlt[COMPONENT_Cb][0] = MAX_NUM_ALF_ALTERNATIVES_CHROMA;           // no such alternative
  EXPECT_EQ((std::vector<std::string>{ "[ALF Information]", "Y: Filter Index 24", "", "Cb: Alternative 8", "",
                                       "Cr: OFF" }),
            lineTexts(alfInfoLines(*pic, 0)));
}

TEST(TransformInfo, DecodedAlfCtusShowTheirClasses)
{
  int shown = 0;
  for (const Picture* pic: decodedIntraStream().pictures())
  {
    // The decoded pictures hold four 64x64 CTUs each.
    for (int ctu = 0; ctu < 4; ctu++)
    {
      const std::vector<std::string> l = lineTexts(alfInfoLines(*pic, ctu));
      const bool                     on = pic->alfCtuOnFlags[COMPONENT_Y][ctu] != 0;
      EXPECT_EQ(on, l[1] != "Y: OFF");
      if (on)
      {
        shown++;
        EXPECT_EQ(0u, l[26].find("CLASS(24): "));
      }
    }
  }
  EXPECT_GT(shown, 0);
}
