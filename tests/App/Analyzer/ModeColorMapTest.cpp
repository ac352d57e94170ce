/*
 * Checks that the mode-colour model and the main window's drawing agree on which captured blocks
 * are filled, and with what colour. Shared sample capture lists put each kind's blocks at known
 * 16x16 squares. Cases pair a statistics kind, a channel and a set of checked labels with the
 * rectangles modeColorFills must return, in order. The same state is then given to a
 * MainPaintWidget, painted into an image and compared pixel for pixel with a reference image.
 * Further tests call each fill routine directly, spy on the lists the routines receive, and repeat
 * the comparison for every kind on a decoded picture.
 */
#include "AnalyzerPictures.h"
#include "DockStatsPaintWidget.h"
#include "MainPaintWidget.h"
#include "ModeColorMap.h"
#include "Stats.h"

#include "CommonLib/Picture.h"
#include "support/DecodedPictures.h"
#include "support/TestFiles.h"

#include <QImage>
#include <QPainter>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace
{
// Keeps only the rectangles, so a case can compare the fill order directly with its expected list.
QVector<QRect> rectsOf(const QVector<ModeFill>& fills)
{
  QVector<QRect> rects;
  for (const ModeFill& f: fills)
  {
    rects.append(f.rect);
  }
  return rects;
}

// Block i sits on the top row at x = 16 * i, so block(3) is the square (48, 0) to (63, 15).
QRect block(int i) { return QRect(16 * i, 0, 16, 16); }

// What the window paints of the lists for the shown kind.
QImage painted(MainPaintWidget& widget, int width, int height)
{
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::black);
  // The widget draws through its own m_painter, so that painter is pointed at the image, and end()
  // finishes the painting before the image is returned.
  widget.m_painter.begin(&image);
  widget.drawModeColor();
  widget.m_painter.end();
  return image;
}

// The reference image uses the same black RGB32 start as painted(), so a colour with alpha is
// blended in the same way in both images.
QImage filledWith(const QVector<QRect>& rects, const QColor& colour, int width, int height)
{
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter p(&image);
  for (const QRect& r: rects)
  {
    p.fillRect(r, QBrush(colour));
  }
  return image;
}

// Captured lists of a few blocks of each kind, in both channels.
CaptureLists sampleLists()
{
  // The intra blocks 0..5 hold the same names in both channels. The inter blocks 10..14 and the
  // block-copy blocks 20..22 exist only in channel 0.
  CaptureLists l;
  const QStringList intraKinds = { "INTRA(MIP)", "INTRA(MIP)", "INTRA(ISP)(PDPC)", "INTRA(MRLP)", "INTRA(PDPC)",
                                   "INTRA" };
  const QStringList intraModes = { "IDX: 12", "IDX: 5", "HOR", "60(W)", "PL(DM)", "PL" };
  for (int ch = 0; ch < 2; ch++)
  {
    for (int i = 0; i < intraKinds.size(); i++)
    {
      l.m_intraRects[ch].append(block(i));
      l.m_intraKindTexts[ch].append(intraKinds[i]);
      l.m_intraModeTexts[ch].append(intraModes[i]);
    }
  }
  const QStringList interKinds = { "INTER(SKIP)", "INTER(SKIP)", "INTER(SKIP)", "INTER(MERGE)", "INTER(AMVP)" };
  const QStringList interModes = { "", "MMVD", "AFFINE", "MMVD", "SMVD" };
  for (int i = 0; i < interKinds.size(); i++)
  {
    l.m_interRects[0].append(block(10 + i));
    l.m_interKindTexts[0].append(interKinds[i]);
    l.m_interModeTexts[0].append(interModes[i]);
  }
  for (const char* mode: { "SKIP", "MERGE", "AMVP" })
  {
    // The index is read before the append, so SKIP, MERGE and AMVP land on blocks 20, 21 and 22.
    l.m_ibcRects[0].append(block(20 + l.m_ibcRects[0].size()));
    l.m_ibcKindTexts[0].append("IBC");
    l.m_ibcModeTexts[0].append(mode);
  }
  // One label row per component (Y, Cb, Cr). All three are paired with the same three
  // transform-unit blocks 30..32.
  const QStringList classes[3] = { { "DCT2_DCT8", "DCT2_DST7", "CBF_0" },
                                   { "CBF_0", "SKIP", "DCT2_DCT2" },
                                   { "DCT2_DCT2", "CBF_0", "CBF_0" } };
  for (int comp = 0; comp < 3; comp++)
  {
    l.m_trClassTexts[comp] = classes[comp];
  }
  for (int ch = 0; ch < 2; ch++)
  {
    for (int i = 0; i < 3; i++)
    {
      l.m_tuRects[ch].append(block(30 + i));
      l.m_lfnstTexts[ch].append(i == 1 ? "LFNST_IDX2" : "LFNST_OFF");
    }
  }
  // The second and third CTUs reach past the 1892x1080 picture used below, so their fills must
  // come back clipped.
  l.m_ctuRects = { QRect(0, 896, 128, 128), QRect(128, 1024, 128, 128), QRect(1792, 1024, 128, 128) };
  l.m_saoTypeTexts[1]   = { "EO(90)", "EO(90)", "OFF" };
  l.m_alfFilterTexts[0] = { "3", "OFF", "3" };
  return l;
}

struct Case
{
  const char*  name;
  int          kind;
  int          chType;
  QStringList  checked;
  QVector<QRect> filled;
};
}   // namespace

TEST(ModeColorMap, FillsExactlyTheBlocksOfTheCheckedNames)
{
  // Each case as the model lists it and as the window paints it.
  const CaptureLists l = sampleLists();
  Stats              stats;
  MainPaintWidget    widget;
  // Assigns only the CaptureLists base of the widget, which gives it the same captured lists that
  // the model reads.
  static_cast<CaptureLists&>(widget) = l;
  widget.m_pStats         = &stats;
  widget.m_modeColorAlpha = 77;
  // 1892 - 1792 leaves 100 columns for the last CTU, and 1080 - 1024 leaves 56 rows.
  widget.m_picWidth       = 1892;
  widget.m_picHeight      = 1080;
  const Case cases[] = {
    { "intra luma MIP", 3, 0, { "MIP" }, { block(0), block(1) } },
    { "MIP mode 12", 6, 0, { "12" }, { block(0) } },
    { "planar, also through DM", 5, 1, { "PL" }, { block(4), block(5) } },
    { "a wide angle is named by its number", 3, 0, { "60" }, { block(3) } },
    { "ISP tool: HOR", 9, 0, { "HOR" }, { block(2) } },
    { "PDPC tool", 8, 0, { "HOR", "PL" }, { block(2), block(4) } },
    { "MRL tool", 7, 0, { "60" }, { block(3) } },
    { "plain skips only", 10, 0, { "SKIP" }, { block(10) } },
    { "skip and merge MMVD", 10, 0, { "SKIP_MMVD", "MERGE_MMVD" }, { block(13), block(11) } },
    { "AMVP_SMVD", 10, 0, { "AMVP_SMVD", "AMVP" }, { block(14) } },
    { "block copies by their statistics rows", 11, 0, { "SKIP_PU", "AMVP_PU" }, { block(22), block(20) } },
    { "every type pair has its row", 13, 0, { "DCT2_DST7" }, { block(31) } },
    { "DCT2/DCT8 included", 13, 0, { "DCT2_DCT8" }, { block(30) } },
    { "Cr units without coefficients", 15, 1, { "CBF_0" }, { block(31), block(32) } },
    { "LFNST luma", 16, 0, { "LFNST_IDX2" }, { block(31) } },
    { "LFNST chroma", 17, 1, { "LFNST_OFF" }, { block(30), block(32) } },
    { "SAO Cb, clipped at the bottom", 19, 0, { "EO(90)" }, { QRect(0, 896, 128, 128), QRect(128, 1024, 128, 56) } },
    { "ALF luma, clipped right and bottom", 21, 0, { "3" }, { QRect(0, 896, 128, 128), QRect(1792, 1024, 100, 56) } },
    { "kind 12 has no blocks", 12, 0, { "2Nx2N" }, {} },
    { "kind 1", 1, 0, { "4x4" }, {} },
    { "kind above 23", 24, 0, { "MIP" }, {} },
    { "a name of another kind", 3, 0, { "SKIP" }, {} },
  };
  // The checked labels are QMap keys and so come out sorted. Where two labels match, the fills
  // follow that key order, which is why MERGE_MMVD's block 13 comes before SKIP_MMVD's block 11.
  for (const Case& c: cases)
  {
    QMap<QString, QColor> items;
    for (const QString& label: c.checked)
    {
      items[label] = QColor(10, 20, 30);
    }
    ModeColorInput in;
    in.lists     = &l;
    in.items     = &items;
    in.kind      = c.kind;
    in.chType    = c.chType;
    in.alpha     = 77;
    in.picWidth  = 1892;
    in.picHeight = 1080;
    const QVector<ModeFill> fills = modeColorFills(in);
    EXPECT_EQ(c.filled, rectsOf(fills)) << c.name;
    for (const ModeFill& f: fills)
    {
      // Every fill takes the checked colour, with the input's alpha put in its place.
      EXPECT_EQ(QColor(10, 20, 30, 77), f.color) << c.name;
    }
    stats.statsMode        = c.kind;
    widget.m_chType        = c.chType;
    widget.m_pCheckedItems = &items;
    // The image is larger than the picture, so a fill that was not clipped would show up as a
    // difference.
    EXPECT_TRUE(painted(widget, 1900, 1100) == filledWith(c.filled, QColor(10, 20, 30, 77), 1900, 1100)) << c.name;
  }
}

TEST(ModeColorMap, PredictionModesTakeTheirOwnColours)
{
  const CaptureLists    l = sampleLists();
  // The checked colours are black, yet the expected fills have a fixed colour per prediction mode,
  // so these colours are not used.
  QMap<QString, QColor> items = { { "INTRA", Qt::black }, { "IBC", Qt::black }, { "INTER", Qt::black } };
  ModeColorInput        in;
  in.lists = &l;
  in.items = &items;
  in.kind  = STATS_PRED_MODE;
  in.alpha = 100;
  const QVector<ModeFill> fills = modeColorFills(in);
  // Keys in ascending order: IBC, INTER, INTRA.
  ASSERT_EQ(3 + 5 + 6, fills.size());
  // Fills 0..2 are the block copies, fills 3..7 are inter and the last six are intra, ending at
  // block 5.
  EXPECT_EQ(QColor(0, 102, 255, 100), fills.front().color);
  EXPECT_EQ(QColor(88, 242, 138, 100), fills[3].color);
  EXPECT_EQ(QColor(255, 51, 51, 100), fills.back().color);
  EXPECT_EQ(block(5), fills.back().rect);

  // A null map of checked items and an empty map both give no fills.
  in.items = nullptr;
  EXPECT_TRUE(modeColorFills(in).isEmpty());
  const QMap<QString, QColor> none;
  in.items = &none;
  EXPECT_TRUE(modeColorFills(in).isEmpty());
}

TEST(ModeColorMap, ListsOfDifferentLengthsStopAtTheShorter)
{
  CaptureLists l = sampleLists();
  // CBF_0 is the third Y label, so it has no rectangle once only two remain, and no fill is made.
  l.m_tuRects[0].removeLast();   // three labels, two rectangles
  QMap<QString, QColor> items = { { "CBF_0", Qt::red } };
  ModeColorInput        in;
  in.lists = &l;
  in.items = &items;
  in.kind  = STATS_TR_TYPE_Y;
  EXPECT_TRUE(modeColorFills(in).isEmpty());
}

TEST(ModeColorMap, InterNames)
{
  EXPECT_EQ("SKIP", InterModeToModeString("INTER(SKIP)", ""));
  EXPECT_EQ("MERGE_MMVD", InterModeToModeString("INTER(MERGE)", "MMVD"));
  EXPECT_EQ("AMVP_SMVD", InterModeToModeString("INTER(AMVP)", "SMVD"));
  // A block-copy kind text has no inter name.
  EXPECT_EQ("", InterModeToModeString("IBC", "SKIP"));
}

TEST(ModeColorMap, FillRoutinesPaintTheListsTheyAreGiven)
{
  // Each routine on blocks 0 and 1, of which only block 0 carries the
  // checked name; CTU squares are clipped to a 40x24 picture.
  MainPaintWidget       widget;
  QMap<QString, QColor> items = { { "HOR", Qt::blue }, { "MERGE_MMVD", Qt::blue }, { "SKIP", Qt::blue },
                                  { "BO", Qt::blue }, { "INTER", Qt::blue }, { "MERGE_PU", Qt::blue } };
  widget.m_pCheckedItems  = &items;
  // Full alpha makes the painted pixels equal to the checked colour exactly.
  widget.m_modeColorAlpha = 255;
  widget.m_picWidth       = 40;
  widget.m_picHeight      = 24;
  widget.m_chType         = 1;
  // Block 0 covers x 0..15 and block 1 covers x 16..31. Each routine gets the checked name only on
  // block 0 (for prediction modes, INTER on block 0 and INTRA, not checked, on block 1).
  const QList<QRect> two  = { block(0), block(1) };
  struct Routine
  {
    const char*                  name;
    std::function<void()>        paint;
    QColor                       colour;
    int                          filledWidth;   // of block 0, from the left
  };
  // In the "not a tool kind" case, kind 3 paints nothing, so pixel (2, 2) stays black and
  // filledWidth 0 checks pixel (1, 15). The CTU case's 64x64 square is clipped to the 40x24
  // picture, which gives a width of 40.
  const Routine routines[] = {
    { "prediction modes", [&] { widget.paintIntraOrInterOrIbcSelMode({ block(1) }, { block(0) }, {}); },
      QColor(88, 242, 138), 16 },
    { "intra modes", [&] { widget.paintIntraSelMode({ "HOR(DM)", "VER" }, two); }, Qt::blue, 16 },
    { "intra tools", [&] { widget.paintIntraSelTool({ "INTRA(ISP)", "INTRA" }, { "HOR", "HOR" }, two, 9); },
      Qt::blue, 16 },
    { "not a tool kind", [&] { widget.paintIntraSelTool({ "INTRA(ISP)" }, { "HOR" }, two, 3); }, Qt::black, 0 },
    { "inter modes", [&] { widget.paintInterSelMode({ "INTER(MERGE)", "INTER(SKIP)" }, { "MMVD", "AFFINE" }, two); },
      Qt::blue, 16 },
    { "block copies by their statistics rows",
      [&] { widget.paintInterSelMode({ "IBC", "IBC" }, { "MERGE", "AMVP" }, two); }, Qt::blue, 16 },
    { "transform labels", [&] { widget.paintCUSelMode({ "SKIP", "CBF_0" }, two); }, Qt::blue, 16 },
    { "CTU labels", [&] { widget.paintCTUSelMode({ "BO", "OFF" }, { QRect(0, 0, 64, 64), QRect(64, 0, 64, 64) }); },
      Qt::blue, 40 },
  };
  for (const Routine& r: routines)
  {
    QImage image(80, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    widget.m_painter.begin(&image);
    r.paint();
    widget.m_painter.end();
    EXPECT_EQ(r.colour.rgb(), image.pixel(2, 2)) << r.name;
    if (r.filledWidth > 0)
    {
      EXPECT_EQ(r.colour.rgb(), image.pixel(r.filledWidth - 1, 15)) << r.name;
    }
    // For blocks, x = 17 lies in block 1. For the CTU case, x = 41 lies past the picture width.
    EXPECT_EQ(qRgb(0, 0, 0), image.pixel(r.filledWidth + 1, 15)) << r.name << ": block 1 not filled";
    // Row 30 lies below the 16-row blocks and below the 24-row picture.
    EXPECT_EQ(qRgb(0, 0, 0), image.pixel(2, 30)) << r.name << ": nothing below the block or the picture";
  }
}

namespace
{
// Notes where each list a fill routine is handed keeps its first element,
// then paints as the window does.
class ListSpy : public MainPaintWidget
{
public:
  // Holds the address of the first element of each list the last routine received, in argument
  // order.
  std::vector<const void*> seen;

  void paintIntraOrInterOrIbcSelMode(QList<QRect> intra, QList<QRect> inter, QList<QRect> ibc) override
  {
    // The QList arguments are passed by value. Because of Qt's implicit sharing, a first-element
    // address that matches the captured list's shows that the data was not copied.
    seen = { first(intra), first(inter), first(ibc) };
    MainPaintWidget::paintIntraOrInterOrIbcSelMode(intra, inter, ibc);
  }
  void paintIntraSelMode(QList<QString> modes, QList<QRect> rects) override
  {
    seen = { first(modes), first(rects) };
    MainPaintWidget::paintIntraSelMode(modes, rects);
  }
  void paintIntraSelTool(QList<QString> kinds, QList<QString> modes, QList<QRect> rects, int kind) override
  {
    seen = { first(kinds), first(modes), first(rects) };
    MainPaintWidget::paintIntraSelTool(kinds, modes, rects, kind);
  }
  void paintInterSelMode(QList<QString> kinds, QList<QString> modes, QList<QRect> rects) override
  {
    seen = { first(kinds), first(modes), first(rects) };
    MainPaintWidget::paintInterSelMode(kinds, modes, rects);
  }
  void paintCUSelMode(QList<QString> labels, QList<QRect> rects) override
  {
    seen = { first(labels), first(rects) };
    MainPaintWidget::paintCUSelMode(labels, rects);
  }
  void paintCTUSelMode(QList<QString> labels, QList<QRect> rects) override
  {
    seen = { first(labels), first(rects) };
    MainPaintWidget::paintCTUSelMode(labels, rects);
  }

  template<class List>
  static const void* first(const List& list)
  {
    // An empty list is recorded as nullptr. constFirst does not detach a shared list, so reading
    // the address does not change it.
    return list.isEmpty() ? nullptr : &list.constFirst();
  }
};
}   // namespace

// A repaint (every drag step of a pan) hands each routine the captured
// lists themselves: nothing is copied or converted per paint.
TEST(ModeColorMap, RoutinesAreHandedTheCapturedListsThemselves)
{
  ListSpy               widget;
  Stats                 stats;
  QMap<QString, QColor> items = { { "OFF", Qt::red } };
  static_cast<CaptureLists&>(widget) = sampleLists();
  widget.m_pStats        = &stats;
  widget.m_pCheckedItems = &items;
  // This refers to the spy's own captured lists, so the expected addresses are those of the data
  // that the paints should pass on.
  const CaptureLists& l = widget;
  struct Case
  {
    int                      kind;
    int                      chType;
    std::vector<const void*> lists;
  };
  const auto at = [](const auto& list) { return ListSpy::first(list); };
  const Case cases[] = {
    { STATS_PRED_MODE, 0, { at(l.m_intraRects[0]), at(l.m_interRects[0]), at(l.m_ibcRects[0]) } },
    { STATS_INTRA_CHROMA, 1, { at(l.m_intraModeTexts[1]), at(l.m_intraRects[1]) } },
    { STATS_INTRA_MIP, 0, { at(l.m_intraKindTexts[0]), at(l.m_intraModeTexts[0]), at(l.m_intraRects[0]) } },
    { STATS_INTER, 0, { at(l.m_interKindTexts[0]), at(l.m_interModeTexts[0]), at(l.m_interRects[0]) } },
    { STATS_IBC, 0, { at(l.m_ibcKindTexts[0]), at(l.m_ibcModeTexts[0]), at(l.m_ibcRects[0]) } },
    { STATS_TR_TYPE_CR, 1, { at(l.m_trClassTexts[2]), at(l.m_tuRects[1]) } },
    { STATS_LFNST_LUMA, 0, { at(l.m_lfnstTexts[0]), at(l.m_tuRects[0]) } },
    { STATS_SAO_CB, 0, { at(l.m_saoTypeTexts[1]), at(l.m_ctuRects) } },
    { STATS_ALF_Y, 0, { at(l.m_alfFilterTexts[0]), at(l.m_ctuRects) } },
  };
  for (const Case& c: cases)
  {
    stats.statsMode = c.kind;
    widget.m_chType = c.chType;
    // A second paint checks that repeated paints keep passing the same lists and build no
    // converted copies.
    for (int paint = 0; paint < 2; paint++)
    {
      widget.seen.clear();
      painted(widget, 64, 64);
      EXPECT_EQ(c.lists, widget.seen) << "kind " << c.kind << ", paint " << paint;
    }
  }
}

// On a decoded picture, with every entry of a kind checked, the window
// paints exactly the fills the model lists.
TEST(ModeColorMap, DecodedPicturePaintsTheModelFillsOfEveryKind)
{
  const DecodedPictures decoded(readFileBytes(std::string(ORVO_CONFORMANCE_STREAMS) + "/interf-12501.bin"));
  Picture*              pic = decodedPicture(decoded, 5);
  ASSERT_NE(nullptr, pic);
  Stats           stats;
  MainPaintWidget widget;
  widget.m_pStats = &stats;
  widget.setData(pic);
  const int w = widget.m_picWidth, h = widget.m_picHeight;
  for (int kind = 0; kind < NUM_STATS_MODES; kind++)
  {
    for (int ch = 0; ch < 2; ch++)
    {
      int                   count = 0;
      QMap<QString, QColor> items;
      // Gives the number of labels of this kind. When it is 0, no item is checked, and both images
      // must stay black.
      statsValues(stats, kind, count);
      for (int i = 0; i < count; i++)
      {
        // Spreads the hues evenly over the labels: four labels get hues 0, 90, 180 and 270.
        items[statsLabel(kind, i)] = QColor::fromHsv(i * 360 / count, 200, 255);
      }
      stats.statsMode        = kind;
      widget.m_chType        = ch;
      widget.m_pCheckedItems = &items;
      ModeColorInput in;
      // The widget is itself a CaptureLists that setData filled from the picture, so the model
      // reads the same lists the window paints.
      in.lists     = &widget;
      in.items     = &items;
      in.kind      = kind;
      in.chType    = ch;
      in.alpha     = widget.m_modeColorAlpha;
      in.picWidth  = w;
      in.picHeight = h;
      QImage expected(w, h, QImage::Format_RGB32);
      expected.fill(Qt::black);
      {
        QPainter p(&expected);
        for (const ModeFill& f: modeColorFills(in))
        {
          p.fillRect(f.rect, QBrush(f.color));
        }
      }
      EXPECT_TRUE(painted(widget, w, h) == expected) << "kind " << kind << ", channel " << ch;
    }
  }
}
