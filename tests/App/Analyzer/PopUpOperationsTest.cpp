// The block inspection widget's own operations: the stored grey images and
// their drawing, the LFNST region sizes, the LFNST stage and view and the
// SBT pen as the views paint them, transform-unit frames and the
// prediction text block.

#include "AnalyzerPictures.h"
#include "BlockStreams.h"
#include "PopUpPaintWidget.h"
#include "PredictionInfo.h"
#include "StageGrid.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/MotionStorage.h"
#include "CommonLib/Picture.h"
#include "CommonLib/UnitTools.h"
#include "support/DecodedPictures.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace
{
QImage blackCanvas(int w, int h)
{
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::black);
  return image;
}

int whiteInRow(const QImage& image, int y)
{
  int n = 0;
  for (int x = 0; x < image.width(); x++)
  {
    n += image.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
  }
  return n;
}

bool anyLitIn(const QImage& image, const QRect& r)
{
  for (int y = r.top(); y <= r.bottom(); y++)
  {
    for (int x = r.left(); x <= r.right(); x++)
    {
      if (image.pixel(x, y) != qRgb(0, 0, 0))
      {
        return true;
      }
    }
  }
  return false;
}

bool anyMagentaIn(const QImage& image, const QRect& r)
{
  for (int y = r.top(); y <= r.bottom(); y++)
  {
    for (int x = r.left(); x <= r.right(); x++)
    {
      const QRgb c = image.pixel(x, y);
      if (qRed(c) > 100 && qBlue(c) > 100 && qGreen(c) < qRed(c) / 2)
      {
        return true;
      }
    }
  }
  return false;
}

QImage rendered(PopUpPaintWidget& view)
{
  QImage image(view.size(), QImage::Format_RGB32);
  image.fill(Qt::red);
  view.render(&image);
  return image;
}

// The raw-value tab's transform chain at zoom 2: with the LFNST row, the
// last row (the residual grey image) stands one row and one stage arrow
// lower than the bottom it has without.
bool showsLfnstRow(PopUpPaintWidget& view)
{
  view.m_modeInfo = 0;
  view.m_zoom     = 2;
  view.resize(300, 1300);
  const CodingUnit& cu     = *view.m_cu;
  const int         h      = int((isValidBlock(cu, COMPONENT_Y) ? cu.Y() : cu.Cb()).height);
  const int         row    = (5 + h) * 2;
  const int         arrow  = 100 + 5 * 2;
  const int         bottom = 70 + 3 * row + 2 * arrow + 2 * h;
  return anyLitIn(rendered(view), QRect(0, bottom + 3, 300, 1300 - bottom - 3));
}

// The mode-info tab's transform view at zoom 10: the LFNST view stands right
// of the unit's frame, below the text lines, where nothing else is drawn.
bool showsLfnstView(PopUpPaintWidget& view)
{
  view.m_modeInfo = 1;
  view.m_zoom     = 10;
  view.resize(1500, 800);
  const int right = int(35 + 10 * view.m_cu->blocks[view.m_compID].width);
  return anyLitIn(rendered(view), QRect(right + 30, 210, 1500 - right - 30, 590));
}

// The quad-split picture with the widget on its top-left unit.
struct QuadSplitUnit : testing::Test
{
  DecodedPictures  decoded{ quadSplitPicture() };
  Picture*         pic = decodedPicture(decoded, 0);
  CodingUnit*      cu  = nullptr;
  PopUpPaintWidget view;

  void SetUp() override
  {
    ASSERT_NE(nullptr, pic);
    cu = pic->cs->getCU(Position(0, 0), CHANNEL_TYPE_LUMA);
    ASSERT_NE(nullptr, cu);
    view.setCUdata(cu, COMPONENT_Y, 0);
  }
};

// A unit built by hand: one transform unit covering the coding unit.
struct ManualTu
{
  CodingUnit    cu;
  TransformUnit tu;

  ManualTu(int w, int h) : cu(CHROMA_420, Area(0, 0, w, h)), tu(CHROMA_420, Area(0, 0, w, h))
  {
    tu.cu      = &cu;
    cu.firstTU = &tu;
  }
};
}   // namespace

TEST_F(QuadSplitUnit, StoredGreyImagesClipAndDrawTitled)
{
  for (int kind = DRAW_LEVELS; kind <= DRAW_PREDICTION_GREY; kind++)
  {
    EXPECT_EQ(kind == DRAW_RESIDUAL_GREY || kind == DRAW_PREDICTION_GREY, isGrayType(DrawDataType(kind))) << kind;
  }
  PelBuf pred = pic->getPredBuf(cu->Y());
  pred.at(0, 0) = 255;
  pred.at(1, 0) = 0;
  PelBuf resi = pic->getResiBuf(cu->blocks[COMPONENT_Cb]);
  resi.at(0, 0) = -300;   // below the range: clipped to black, not wrapped
  resi.at(1, 0) = 255;    // above it: clipped to white
  view.setPredictions(COMPONENT_Y);
  view.setResiduals(COMPONENT_Cb);

  const QImage& y = view.m_images[COMPONENT_Y];
  ASSERT_EQ(QSize(32, 32), y.size());
  EXPECT_EQ(QImage::Format_Grayscale8, y.format());
  EXPECT_EQ(255, qGray(y.pixel(0, 0)));
  EXPECT_EQ(0, qGray(y.pixel(1, 0)));
  EXPECT_EQ(128, qGray(y.pixel(5, 5)));
  const QImage& cb = view.m_images[COMPONENT_Cb];
  ASSERT_EQ(QSize(16, 16), cb.size());
  EXPECT_EQ(0, qGray(cb.pixel(0, 0)));
  EXPECT_EQ(255, qGray(cb.pixel(1, 0)));
  EXPECT_EQ(128, qGray(cb.pixel(5, 5))) << "residual 0 is mid-grey";
  EXPECT_TRUE(view.m_images[COMPONENT_Cr].isNull());
  EXPECT_EQ(QSize(32, 32), view.m_pixmaps[COMPONENT_Y].size());
  EXPECT_EQ(QSize(640, 640), view.m_pixmaps[3 + COMPONENT_Y].size()) << "scaled by the zoom of 20";
  EXPECT_EQ(QSize(320, 320), view.m_pixmaps[3 + COMPONENT_Cb].size());

  QImage canvas = blackCanvas(1100, 800);
  {
    QPainter p(&canvas);
    view.drawGrayScale(p, QPointF(50, 100));
  }
  EXPECT_EQ(qRgb(255, 255, 255), canvas.pixel(60, 110)) << "sample (0, 0) of Y, nearest neighbour";
  EXPECT_EQ(qRgb(0, 0, 0), canvas.pixel(80, 110)) << "sample (1, 0)";
  EXPECT_EQ(qRgb(128, 128, 128), canvas.pixel(300, 400));
  const int cbLeft = 50 + 640 + 10;
  EXPECT_EQ(qRgb(128, 128, 128), canvas.pixel(cbLeft + 200, 300)) << "Cb beside Y";
  EXPECT_EQ(qRgb(255, 255, 255), canvas.pixel(cbLeft + 25, 110)) << "Cb residual 255";
  EXPECT_TRUE(anyLitIn(canvas, QRect(50, 75, 200, 20))) << "title above Y";
  EXPECT_TRUE(anyLitIn(canvas, QRect(cbLeft, 75, 200, 20))) << "title above Cb";
  EXPECT_FALSE(anyLitIn(canvas, QRect(cbLeft + 330, 100, 50, 300))) << "no Cr image stored";
  EXPECT_EQ(qRgb(255, 255, 255), canvas.pixel(cbLeft + 320, 300)) << "white frame at the right edge";

  PopUpPaintWidget empty;
  empty.setResiduals(COMPONENT_Y);
  EXPECT_TRUE(empty.m_images[COMPONENT_Y].isNull()) << "no unit, no image";
}

TEST_F(QuadSplitUnit, CuInfoTextEndsBelowItsLines)
{
  QImage canvas = blackCanvas(600, 400);
  QPainter p(&canvas);
  // Luma of an intra unit whose mode is in its MPM list: ten lines.
  QPointF point(35, 70);
  view.drawCUinfoText(p, point);
  EXPECT_EQ(QPointF(35, 70 + 40 + 40 + 20 + 20 + 20 + 20 + 40 + 20 + 20 + 20), point);
  EXPECT_TRUE(anyLitIn(canvas, QRect(35, 50, 300, 40)));
  // Its chroma block: the size and mode lines only.
  view.setCUdata(cu, COMPONENT_Cb, 0);
  point = QPointF(35, 70);
  view.drawCUinfoText(p, point);
  EXPECT_EQ(QPointF(35, 70 + 40 + 40), point);
}

TEST(PopUpOperations, NstSizeOfEveryBlockShape)
{
  struct Case
  {
    int         w, h;
    uint32_t    lfnstIdx;
    int         mtsIdx;
    ComponentID comp;
    int         size, across, down;   // -1: left alone
  };
  const Case cases[] = {
    { 4, 4, 1, 0, COMPONENT_Y, 4, 1, 1 },    { 8, 8, 2, 0, COMPONENT_Y, 8, 1, 1 },
    { 16, 16, 1, 2, COMPONENT_Y, 8, 1, 1 },  { 16, 4, 1, 0, COMPONENT_Y, 4, 2, 1 },
    { 4, 16, 1, 0, COMPONENT_Y, 4, 1, 2 },   { 8, 4, 1, 0, COMPONENT_Y, 4, 1, 1 },
    { 16, 16, 1, 0, COMPONENT_Cb, 8, 1, 1 }, { 8, 8, 1, 0, COMPONENT_Cb, 4, 1, 1 },
    { 8, 4, 1, 0, COMPONENT_Cb, -1, -1, -1 },   // a 4x2 chroma block
    { 8, 8, 0, 0, COMPONENT_Y, -1, -1, -1 },    { 8, 8, 3, 0, COMPONENT_Y, -1, -1, -1 },
    { 8, 8, 1, 1, COMPONENT_Y, -1, -1, -1 },    // transform skip
  };
  PopUpPaintWidget view;
  for (const Case& c: cases)
  {
    ManualTu u(c.w, c.h);
    u.cu.lfnstIdx = c.lfnstIdx;
    u.tu.mtsIdx   = uint8_t(c.mtsIdx);
    int size = -1, across = -1, down = -1;
    view.getNSTsize(u.tu, c.comp, size, across, down);
    EXPECT_EQ(c.size, size) << c.w << "x" << c.h << " comp " << c.comp << " lfnst " << c.lfnstIdx;
    EXPECT_EQ(c.across, across) << c.w << "x" << c.h;
    EXPECT_EQ(c.down, down) << c.w << "x" << c.h;
  }
}

TEST(PopUpOperations, LfnstAppliesToTheShownUnit)
{
  CodingUnit* cu = findUnit(decodedIntraStream(), [](const CodingUnit& u) {
    return CU::isIntra(u) && u.Y().valid() && u.lfnstIdx == 1 && TU::getCbf(*u.firstTU, COMPONENT_Y)
           && u.firstTU->mtsIdx != 1 && u.firstTU == u.lastTU;
  });
  ASSERT_NE(nullptr, cu);
  PopUpPaintWidget view;
  EXPECT_FALSE(view.isLfnst()) << "no unit";
  view.setCUdata(cu, COMPONENT_Y, 1);
  TransformUnit& tu = *cu->firstTU;
  // The raw-value tab asks about the first unit, the mode-info tab about each unit.
  EXPECT_TRUE(showsLfnstRow(view));
  EXPECT_TRUE(showsLfnstView(view));

  const uint8_t mts = tu.mtsIdx;
  tu.mtsIdx         = 1;
  EXPECT_FALSE(showsLfnstRow(view)) << "transform skip";
  EXPECT_FALSE(showsLfnstView(view)) << "transform skip";
  tu.mtsIdx = mts;
  for (uint32_t idx: { 0u, 3u })
  {
    cu->lfnstIdx = idx;
    EXPECT_FALSE(showsLfnstRow(view)) << "index " << idx;
    EXPECT_FALSE(showsLfnstView(view)) << "index " << idx;
  }
  cu->lfnstIdx = 1;
  // Only the first-unit form asks for coded coefficients; the mode-info tab
  // labels a unit without them "CBF: 0" and draws no LFNST view for it.
  const uint8_t cbf   = tu.cbf[COMPONENT_Y];
  tu.cbf[COMPONENT_Y] = 0;
  EXPECT_FALSE(showsLfnstRow(view));
  EXPECT_TRUE(view.isLfnst(tu, COMPONENT_Y));
  EXPECT_FALSE(showsLfnstView(view));
  tu.cbf[COMPONENT_Y] = cbf;
}

TEST(PopUpOperations, LfnstStageNeedsCodedCoefficientsInTheFirstUnit)
{
  // A unit whose first transform unit codes nothing for the component shows
  // no LFNST row, whatever its LFNST index.
  PopUpPaintWidget view;
  int              checked = 0;
  for (CodingUnit* cu: decodedIntraStream().codingUnits())
  {
    for (ComponentID comp: { COMPONENT_Y, COMPONENT_Cb })
    {
      if (cu->lfnstIdx == 0 || !isValidBlock(*cu, comp) || TU::getCbf(*cu->firstTU, comp))
      {
        continue;
      }
      checked++;
      view.setCUdata(cu, comp, 1);
      EXPECT_FALSE(showsLfnstRow(view)) << "unit " << cu->idx;
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(PopUpOperations, SbtPenAndTransformUnitFrames)
{
  // The coded unit of an SBT CU writes its coefficient values in magenta;
  // the CU's sample values stay white.
  CodingUnit* cu = findUnit(decodedIntraStream(), [](const CodingUnit& u) {
    return u.Y().valid() && u.Y().width <= 16 && u.Y().height <= 16 && u.firstTU == u.lastTU
           && !lfnstApplies(*u.firstTU, COMPONENT_Y, true);
  });
  ASSERT_NE(nullptr, cu);
  PopUpPaintWidget view;
  view.resize(900, 2100);
  view.setCUdata(cu, COMPONENT_Y, 1);
  const int     w = int(cu->Y().width) * 20, h = int(cu->Y().height) * 20;
  const QRect   levels(35, 70, w, h);
  const QRect   residuals(35, 70 + 2 * (100 + h) + 2 * (100 + 100), w, h);
  TransformUnit& tu      = *cu->firstTU;
  const uint8_t  sbtInfo = cu->sbtInfo, cbf = tu.cbf[COMPONENT_Y];
  struct Case
  {
    uint8_t sbtInfo;
    uint8_t cbf;
    bool    magenta;
  };
  const Case cases[] = { { 0, 1, false }, { 0x12, 0, false }, { 0x12, 1, true } };
  for (const Case& c: cases)
  {
    cu->sbtInfo         = c.sbtInfo;
    tu.cbf[COMPONENT_Y] = c.cbf;
    const QImage image  = rendered(view);
    EXPECT_TRUE(anyLitIn(image, levels));
    EXPECT_EQ(c.magenta, anyMagentaIn(image, levels)) << int(c.sbtInfo) << " " << int(c.cbf);
    EXPECT_TRUE(anyLitIn(image, residuals));
    EXPECT_FALSE(anyMagentaIn(image, residuals)) << int(c.sbtInfo) << " " << int(c.cbf);
  }
  cu->sbtInfo         = sbtInfo;
  tu.cbf[COMPONENT_Y] = cbf;

  QImage   canvas = blackCanvas(100, 100);
  QPainter p(&canvas);
  ManualTu u(8, 8);
  view.setPainterForSBT(p, COMPONENT_Y, nullptr);
  EXPECT_EQ(0.5, p.pen().widthF());
  // A 4x4 chroma block at zoom 10: a frame of 40 pixels, with or without
  // one line per sample column.
  view.m_zoom = 10;
  p.setPen(QPen(Qt::white, 1));
  view.drawTuBlock(p, QPointF(10, 10), false, u.tu, COMPONENT_Cb);
  view.drawTuBlock(p, QPointF(10, 55), true, u.tu, COMPONENT_Cb);
  p.end();
  EXPECT_EQ(2, whiteInRow(canvas, 30)) << "left and right edges";
  EXPECT_EQ(5, whiteInRow(canvas, 80)) << "four column lines and the right edge";
  EXPECT_EQ(4 * 10 + 1, whiteInRow(canvas, 10)) << "top edge";
}

TEST(PopUpOperations, BdofConditionOfABiPredictedUnit)
{
  CodingUnit* cu = findUnit(decodedInterStream(), [](const CodingUnit& u) {
    return CU::isInter(u) && u.firstPU != nullptr && checkBDOFCondition(*u.firstPU);
  });
  ASSERT_NE(nullptr, cu);
  PopUpPaintWidget      view;
  const PredictionUnit& pu = *cu->firstPU;
  EXPECT_TRUE(view.checkBDOFCondition(pu));
  EXPECT_TRUE(PU::isBiPredFromDifferentDir(pu));

  SPS& sps = const_cast<SPS&>(*cu->cs->sps);
  sps.sps_bdof_enabled_flag = false;
  EXPECT_FALSE(view.checkBDOFCondition(pu)) << "BDOF off in the SPS";
  sps.sps_bdof_enabled_flag = true;
  cu->affine = true;
  EXPECT_FALSE(view.checkBDOFCondition(pu)) << "affine";
  cu->affine   = false;
  cu->smvdMode = 1;
  EXPECT_FALSE(view.checkBDOFCondition(pu)) << "SMVD";
  cu->smvdMode = 0;
  EXPECT_TRUE(view.checkBDOFCondition(pu));
}
