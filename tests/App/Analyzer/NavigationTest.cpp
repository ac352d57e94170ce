// Opening a stream with several periods, CRA and leading pictures: the
// pre-scan, Next and Prev in both orders, thumbnail clicks and re-decoding
// under a small memory budget, each shown picture compared with what the
// console decoder outputs. Steps back after a failed step, the selection
// table as pictures and components are stepped, a press after zoom keys and
// the pixel row after zoom keys and buttons.

#include "WindowFixture.h"

#include "MainPaintWidget.h"
#include "OrvoAnalyzer.h"
#include "PopUpDialog.h"
#include "PopUpPaintWidget.h"
#include "TableWidget.h"
#include "ViewGeometry.h"
#include "WidgetPointers.h"

#include "support/RandomIntraStream.h"
#include "support/SampleCoder.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/Picture.h"
#include "CommonLib/UnitTools.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLCDNumber>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

namespace
{
struct Expected
{
  int period;
  int poc;
};
// Display order: period 0 holds POCs 0..8, period 1 the RADL pictures -3..-1,
// the IDR picture and POCs 1..7.
std::vector<Expected> displayOrder()
{
  std::vector<Expected> order;
  for (int poc = 0; poc <= 8; poc++)
  {
    order.push_back({ 0, poc });
  }
  for (int poc = -3; poc <= 7; poc++)
  {
    order.push_back({ 1, poc });
  }
  return order;
}
// Decoding order: each group's last picture first, then the middle ones; the
// IDR picture before its RADL pictures.
// A group of three: its last, its first, its middle picture.
const Expected DECODING_ORDER[] = { { 0, 0 }, { 0, 4 }, { 0, 2 },  { 0, 1 },  { 0, 3 },  { 0, 8 }, { 0, 6 },
                                    { 0, 5 }, { 0, 7 }, { 1, 0 },  { 1, -1 }, { 1, -3 }, { 1, -2 }, { 1, 4 },
                                    { 1, 2 }, { 1, 1 }, { 1, 3 },  { 1, 7 },  { 1, 5 },  { 1, 6 } };

int displayIndexOf(const Expected& e)
{
  const std::vector<Expected> order = displayOrder();
  for (size_t i = 0; i < order.size(); i++)
  {
    if (order[i].period == e.period && order[i].poc == e.poc)
    {
      return int(i);
    }
  }
  return -1;
}
}   // namespace

class NavigationTest : public testing::Test
{
protected:
  static void TearDownTestSuite()
  {
    delete s_bytes;
    delete s_console;
    s_bytes   = nullptr;
    s_console = nullptr;
  }

  // The stream and its console output are made once (file names need a running test).
  void SetUp() override
  {
    if (s_bytes == nullptr)
    {
      s_bytes   = new std::vector<uint8_t>(codeSyntheticStream(navigationStreamConfig(), NAVIGATION_PICTURES));
      s_console = new ConsoleFrames(consoleFrames(*s_bytes, 128, 64));
    }
    m_file = std::make_unique<StreamFile>(*s_bytes);
  }

  void TearDown() override { EXPECT_TRUE(m_boxes.seen.empty()) << m_boxes.seen.join("\n").toStdString(); }

  const Picture* shown() const { return g_pMainPaintWidget->m_picture; }

  // The shown picture is the console decoder's frame at display position pos.
  void expectShown(int pos, const std::string& where)
  {
    ASSERT_NE(nullptr, shown()) << where;
    const Expected e = displayOrder()[size_t(pos)];
    EXPECT_EQ(e.poc, shown()->poc) << where;
    EXPECT_EQ(e.poc, m_window.m_curPOC) << where;
    EXPECT_EQ(e.period, m_window.m_fetch.records[size_t(m_window.m_curDecIdx)].id.period) << where;
    const QLCDNumber* lcd = m_window.findChild<QLCDNumber*>("lcdNumberFrameNumber");
    EXPECT_EQ(e.poc, int(lcd->value())) << where;
    EXPECT_EQ(QString::number(e.poc).size(), lcd->digitCount()) << where;   // "-3" takes two places
    EXPECT_TRUE(sameAsFrame(*shown(), s_console->frames[size_t(pos)], 128, 64)) << where;
  }

  static std::vector<uint8_t>* s_bytes;
  static ConsoleFrames*        s_console;
  std::unique_ptr<StreamFile>  m_file;
  MessageBoxWatch              m_boxes;
  OrvoAnalyzer                 m_window;
};

std::vector<uint8_t>* NavigationTest::s_bytes   = nullptr;
ConsoleFrames*        NavigationTest::s_console = nullptr;

TEST_F(NavigationTest, TheConsoleDecoderChecksEveryPicture)
{
  EXPECT_EQ(0u, s_console->mismatches);
  EXPECT_EQ(size_t(NAVIGATION_PICTURES), s_console->frames.size());
}

TEST_F(NavigationTest, PreScanListsTheRandomAccessPointsAndOneEntryPerSlice)
{
  m_window.AnalyzeBitstream(m_file->path());
  const FetchState& f = m_window.m_fetch;
  ASSERT_EQ(4u, f.raPoints.size());
  EXPECT_EQ(size_t(NAVIGATION_PICTURES), f.entries.size());
  for (int i = 0; i < 4; i++)
  {
    EXPECT_EQ(i, f.raPoints[size_t(i)].ordinal);
  }
  EXPECT_LT(f.raPoints[0].streamPos, f.raPoints[1].streamPos);
  expectShown(0, "first picture");
  // Walking the whole file teaches the points their pictures.
  m_window.DecodingOrderRadioBtnClicked();
  for (int i = 1; i < NAVIGATION_PICTURES; i++)
  {
    m_window.NextBtnClicked();
  }
  const int pictureOf[] = { 0, 5, 9, 13 };
  for (int i = 0; i < 4; i++)
  {
    EXPECT_EQ(pictureOf[i], f.raPoints[size_t(i)].decodingIndex) << i;
  }
  EXPECT_TRUE(f.raPoints[0].startsPeriod && f.raPoints[2].startsPeriod);
  EXPECT_FALSE(f.raPoints[1].startsPeriod || f.raPoints[3].startsPeriod);
  for (int i = 0; i < NAVIGATION_PICTURES; i++)
  {
    EXPECT_TRUE(f.entries[size_t(i)].hasPixmap) << i;
    EXPECT_EQ(DECODING_ORDER[i].poc, f.entries[size_t(i)].ordinal) << i;
  }
  // POC 2 between its references 0 and 4; the RADL picture -3 refers forward only (a P picture).
  EXPECT_EQ(std::vector<int>({ 0 }), f.entries[2].refPOCsL0);
  EXPECT_EQ(std::vector<int>({ 4 }), f.entries[2].refPOCsL1);
  EXPECT_EQ(std::vector<int>({ -1, 0 }), f.entries[11].refPOCsL0);
  EXPECT_TRUE(f.entries[11].refPOCsL1.empty());
}

TEST_F(NavigationTest, NextAndPrevInDisplayOrderReachEveryPicture)
{
  m_window.AnalyzeBitstream(m_file->path());
  expectShown(0, "opened");
  for (int pos = 1; pos < NAVIGATION_PICTURES; pos++)
  {
    m_window.NextBtnClicked();
    expectShown(pos, "next to " + std::to_string(pos));
  }
  m_window.NextBtnClicked();
  expectShown(NAVIGATION_PICTURES - 1, "next past the end");
  for (int pos = NAVIGATION_PICTURES - 2; pos >= 0; pos--)
  {
    m_window.PrevBtnClicked();
    expectShown(pos, "prev to " + std::to_string(pos));
  }
  m_window.PrevBtnClicked();
  expectShown(0, "prev before the start");
}

TEST_F(NavigationTest, PicturesByPocComeFromThePeriodOfTheShownPicture)
{
  m_window.AnalyzeBitstream(m_file->path());
  const FetchState& f = m_window.m_fetch;
  const auto periodOf = [&](const Picture* pic) { return f.records[size_t(pic->decodingOrderIndex)].id.period; };

  // Decoding on as far as needed within the first period.
  Picture* pic = m_window.GetOnePicture(6);
  ASSERT_NE(nullptr, pic);
  EXPECT_EQ(6, pic->poc);
  EXPECT_EQ(0, periodOf(pic));
  const size_t known = f.records.size();
  EXPECT_EQ(pic, m_window.GetOnePicture(6)) << "held: nothing read";
  EXPECT_EQ(known, f.records.size());
  EXPECT_EQ(nullptr, m_window.GetOnePicture(9)) << "the first period ends at POC 8";

  // -1 asks for the next picture decoded anew, whatever its POC.
  const int next = int(f.records.size());
  pic            = m_window.GetOnePicture(-1);
  ASSERT_NE(nullptr, pic);
  EXPECT_EQ(next, pic->decodingOrderIndex);

  // Once a picture of the second period is shown, its POCs are meant.
  for (int i = 0; i < NAVIGATION_PICTURES && periodOf(shown()) == 0; i++)
  {
    m_window.NextBtnClicked();
  }
  ASSERT_EQ(1, periodOf(shown()));
  pic = m_window.GetOnePicture(2);
  ASSERT_NE(nullptr, pic);
  EXPECT_EQ(2, pic->poc);
  EXPECT_EQ(1, periodOf(pic));
  EXPECT_EQ(nullptr, m_window.GetOnePicture(8)) << "the second period ends at POC 7";
}

// Every finishing fills the picture's entry unless it is filled: a click on
// a released picture decodes it again, which makes a blanked entry again and
// leaves a filled one as it is.
TEST_F(NavigationTest, FinishingFillsAPictureListEntryOnce)
{
  m_window.m_fetch.budget = 1;
  m_window.AnalyzeBitstream(m_file->path());
  FetchState& f     = m_window.m_fetch;
  int         index = -1;
  // Pictures go as others are finished while another one is shown.
  const auto  showAgain = [&](const std::string& where) {
    m_window.dockListPictureClicked(8);
    m_window.dockListPictureClicked(15);
    ASSERT_EQ(0u, f.held.count(index)) << where << ": released";
    m_window.dockListPictureClicked(3);
    ASSERT_EQ(3, shown()->poc) << where;
  };
  m_window.dockListPictureClicked(3);
  ASSERT_EQ(3, shown()->poc);
  index               = shown()->decodingOrderIndex;
  PicListEntry& e     = f.entries[size_t(index)];
  ASSERT_TRUE(e.hasPixmap);
  const std::vector<int> refs = e.refPOCsL0;
  e                           = PicListEntry();
  showAgain("blanked");
  EXPECT_TRUE(e.hasPixmap);
  EXPECT_FALSE(e.pixmap.isNull());
  EXPECT_EQ(index, e.decodingIndex);
  EXPECT_EQ(3, e.ordinal);
  EXPECT_EQ(refs, e.refPOCsL0);
  // A filled entry stays as it is.
  e.refPOCsL0 = { 99 };
  showAgain("filled");
  EXPECT_EQ(std::vector<int>({ 99 }), e.refPOCsL0);
}

TEST_F(NavigationTest, NextAndPrevInDecodingOrderFollowTheDecodingOrder)
{
  m_window.DecodingOrderRadioBtnClicked();
  m_window.AnalyzeBitstream(m_file->path());
  expectShown(0, "opened");
  m_window.PrevBtnClicked();
  expectShown(0, "prev at the first");
  for (int i = 1; i < NAVIGATION_PICTURES; i++)
  {
    m_window.NextBtnClicked();
    EXPECT_EQ(i, m_window.m_curDecIdx);
    expectShown(displayIndexOf(DECODING_ORDER[i]), "next to index " + std::to_string(i));
  }
  for (int i = NAVIGATION_PICTURES - 2; i >= 0; i--)
  {
    m_window.PrevBtnClicked();
    EXPECT_EQ(i, m_window.m_curDecIdx);
    expectShown(displayIndexOf(DECODING_ORDER[i]), "prev to index " + std::to_string(i));
  }
}

TEST_F(NavigationTest, ThumbnailClicksReachEveryPictureInBothOrders)
{
  m_window.AnalyzeBitstream(m_file->path());
  for (int box = NAVIGATION_PICTURES - 1; box >= 0; box -= 3)
  {
    m_window.dockListPictureClicked(box);
    expectShown(box, "display box " + std::to_string(box));
  }
  m_window.DecodingOrderRadioBtnClicked();
  for (int box = 0; box < NAVIGATION_PICTURES; box++)
  {
    m_window.dockListPictureClicked(box);
    expectShown(displayIndexOf(DECODING_ORDER[box]), "decoding box " + std::to_string(box));
  }
}

// With no room for pictures beyond the references and the shown one,
// released pictures come back decoded again from their random-access point.
TEST_F(NavigationTest, ReleasedPicturesAreDecodedAgainFromTheirRandomAccessPoint)
{
  m_window.m_fetch.budget = 1;
  m_window.AnalyzeBitstream(m_file->path());
  size_t mostHeld = 0;
  for (int pos = 1; pos < NAVIGATION_PICTURES; pos++)
  {
    m_window.NextBtnClicked();
    expectShown(pos, "next to " + std::to_string(pos));
    mostHeld = std::max(mostHeld, m_window.m_fetch.held.size());
  }
  for (int pos = NAVIGATION_PICTURES - 2; pos >= 0; pos--)
  {
    m_window.PrevBtnClicked();
    expectShown(pos, "prev to " + std::to_string(pos));
    mostHeld = std::max(mostHeld, m_window.m_fetch.held.size());
  }
  const int jumps[] = { 12, 3, 17, 7, 19, 10, 0, 15 };
  for (int box: jumps)
  {
    m_window.dockListPictureClicked(box);
    expectShown(box, "jump to " + std::to_string(box));
    mostHeld = std::max(mostHeld, m_window.m_fetch.held.size());
  }
  // The references of the sample coder's groups and the shown picture.
  EXPECT_LE(mostHeld, 6u);
}

// The first click after opening: pictures decoded later can still sort
// before the box's picture, so the box shows what it holds once the order
// is settled.
TEST_F(NavigationTest, ADisplayOrderClickRightAfterOpeningShowsTheBoxesPicture)
{
  for (int box: { 5, 14, 10 })
  {
    m_window.AnalyzeBitstream(m_file->path());
    m_window.dockListPictureClicked(box);
    expectShown(box, "first click on box " + std::to_string(box));
  }
}

// A decoding-order box beyond the next picture decodes forward to it.
TEST_F(NavigationTest, ADecodingOrderClickBeyondTheNextPictureDecodesForwardToIt)
{
  m_window.DecodingOrderRadioBtnClicked();
  for (int box: { 15, 3 })
  {
    m_window.AnalyzeBitstream(m_file->path());
    m_window.dockListPictureClicked(box);
    EXPECT_EQ(box, m_window.m_curDecIdx);
    expectShown(displayIndexOf(DECODING_ORDER[box]), "first click on box " + std::to_string(box));
  }
}

// Next from the first period's last picture decodes ahead until the second
// period's head is settled; a unit failing there (the CRA picture of
// decoding index 13) is reported once and the step shows its picture, which
// was decoded before the failure.
TEST_F(NavigationTest, AFailureInNextsLookAheadShowsTheDecodedPictureAndIsReportedOnce)
{
  std::vector<uint8_t> bytes = *s_bytes;
  makeGraUnit(bytes, sliceHeaderAt(bytes, 13));
  StreamFile broken(bytes);
  m_window.AnalyzeBitstream(broken.path());
  for (int pos = 1; pos <= 8; pos++)
  {
    m_window.NextBtnClicked();
  }
  expectShown(8, "last of the first period");
  m_window.NextBtnClicked();
  ASSERT_EQ(1, m_boxes.seen.size());
  EXPECT_TRUE(m_boxes.seen[0].contains("Invalid NAL unit type")) << m_boxes.seen[0].toStdString();
  expectShown(9, "first of the second period");
  m_boxes.seen.clear();
}

namespace
{
// A file that starts with a CRA picture at POC 0 led by RADL pictures of
// POCs -3..-1, then POCs 1..4: decoding order 0, -1, -3, -2, 4, 2, 1, 3.
SampleCoderConfig leadingCraConfig()
{
  SampleCoderConfig cfg;
  cfg.width      = 128;
  cfg.height     = 64;
  cfg.structure  = SampleStructure::RANDOM_ACCESS;
  cfg.leadingCra = 3;
  return cfg;
}
constexpr int LEADING_CRA_PICTURES = 8;
}   // namespace

// The RADL pictures of a CRA picture that starts the file are decoded and
// output with the others, each hash checked.
TEST(LeadingCraStreamTest, TheConsoleDecoderChecksEveryPicture)
{
  const std::vector<uint8_t> bytes = codeSyntheticStream(leadingCraConfig(), LEADING_CRA_PICTURES);
  EXPECT_EQ(NAL_UNIT_CODED_SLICE_CRA, typeAt(bytes, sliceHeaderAt(bytes, 0)));
  for (int n = 1; n <= 3; n++)
  {
    EXPECT_EQ(NAL_UNIT_CODED_SLICE_RADL, typeAt(bytes, sliceHeaderAt(bytes, n))) << n;
  }
  EXPECT_EQ(NAL_UNIT_CODED_SLICE_TRAIL, typeAt(bytes, sliceHeaderAt(bytes, 4)));
  const ConsoleFrames console = consoleFrames(bytes, 128, 64);
  EXPECT_EQ(0u, console.mismatches);
  EXPECT_EQ(size_t(LEADING_CRA_PICTURES), console.frames.size());
}

// The picture of POC -1 is shown in decoding order; the data of the next
// picture (RADL picture -3) runs out and no random-access point follows, so
// a step that has to decode it finds nothing. The step the other way shows
// POC -1 again, whichever order it is taken in.
TEST(LeadingCraStreamTest, TheStepBackAfterAFailedStepShowsPocMinusOneAgain)
{
  std::vector<uint8_t> bytes = codeSyntheticStream(leadingCraConfig(), LEADING_CRA_PICTURES);
  cutSliceData(bytes, sliceHeaderAt(bytes, 2));
  const StreamFile file(bytes);
  struct Case
  {
    const char* name;
    bool        failingNext;   // Next in decoding order fails, else Prev in display order
    bool        backInDecodingOrder;
  };
  const Case cases[] = {
    { "failed next, back in display order", true, false },
    { "failed next, back in decoding order", true, true },
    { "failed prev, back in display order", false, false },
    { "failed prev, back in decoding order", false, true },
  };
  // A failed ASSERT ends one case.
  const auto run = [&file](const Case& c) {
    MessageBoxWatch boxes;
    OrvoAnalyzer    window;
    window.DecodingOrderRadioBtnClicked();
    window.AnalyzeBitstream(file.path());
    window.NextBtnClicked();
    ASSERT_NE(nullptr, g_pMainPaintWidget->m_picture);
    ASSERT_EQ(-1, g_pMainPaintWidget->m_picture->poc);
    ASSERT_EQ(1, window.m_curDecIdx);

    if (!c.failingNext)
    {
      window.DisplayOrderRadioBtnClicked();
    }
    c.failingNext ? window.NextBtnClicked() : window.PrevBtnClicked();
    ASSERT_EQ(1, boxes.seen.size());
    EXPECT_TRUE(boxes.seen[0].contains("FIFO exceeded")) << boxes.seen[0].toStdString();
    EXPECT_EQ(nullptr, g_pMainPaintWidget->m_picture);

    c.backInDecodingOrder ? window.DecodingOrderRadioBtnClicked() : window.DisplayOrderRadioBtnClicked();
    c.failingNext ? window.PrevBtnClicked() : window.NextBtnClicked();
    ASSERT_NE(nullptr, g_pMainPaintWidget->m_picture);
    EXPECT_EQ(-1, g_pMainPaintWidget->m_picture->poc);
    EXPECT_EQ(-1, window.m_curPOC);
    EXPECT_EQ(1, window.m_curDecIdx);
    EXPECT_EQ(1, boxes.seen.size());
  };
  for (const Case& c: cases)
  {
    SCOPED_TRACE(c.name);
    run(c);
  }
}

// IDR pictures of two raster-scan slices over tiles split into bricks, the
// SPS and PPS sent once: the PPS holds its tile count until the first
// picture, whose first slice address is read against it, and every later
// address is read against the bricks. With a one-byte budget the steps back
// decode released pictures again from their own random-access points, where
// the first addresses must be read against the bricks as well: each picture
// shows again what the console decoder outputs, and nothing fails.
TEST(SplitTileIdrStreamTest, PicturesDecodedAgainFromTheirOwnIdrShowWhatTheyShowedFirst)
{
  struct Case
  {
    const char*  name;
    StreamLayout layout;
    int          width;
  };
  const Case cases[] = {
    { "two tiles split into bricks", StreamLayout::SPLIT_TILES, 128 },
    { "one tile split into bricks", StreamLayout::SPLIT_TILE, 96 },
  };
  const int height   = 96;
  const int pictures = 4;
  // A failed ASSERT ends one case.
  const auto run = [&](const Case& c) {
    RandomStreamDraw draw{ CHROMA_420, 8, 32, c.width, height, c.layout, false, false, false, 31, pictures };
    draw.idrPictures                   = true;
    const std::vector<uint8_t> bytes   = writeRandomIntraStream(draw);
    const ConsoleFrames        console = consoleFrames(bytes, c.width, height);
    ASSERT_EQ(0u, console.mismatches);
    ASSERT_EQ(size_t(pictures), console.frames.size());
    const StreamFile file(bytes);
    MessageBoxWatch  boxes;
    OrvoAnalyzer     window;
    window.m_fetch.budget = 1;
    window.AnalyzeBitstream(file.path());
    const auto expectShown = [&](int index, const std::string& where) {
      const Picture* pic = g_pMainPaintWidget->m_picture;
      ASSERT_NE(nullptr, pic) << where;
      EXPECT_EQ(index, window.m_curDecIdx) << where;
      EXPECT_TRUE(sameAsFrame(*pic, console.frames[size_t(index)], c.width, height)) << where;
    };
    expectShown(0, "opened");
    for (int index = 1; index < pictures; index++)
    {
      window.NextBtnClicked();
      expectShown(index, "next to " + std::to_string(index));
    }
    ASSERT_EQ(0u, window.m_fetch.held.count(1)) << "the second picture is released";
    for (int index = pictures - 2; index >= 0; index--)
    {
      window.PrevBtnClicked();
      expectShown(index, "prev to " + std::to_string(index));
    }
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.join("\n").toStdString();
  };
  for (const Case& c: cases)
  {
    SCOPED_TRACE(c.name);
    run(c);
  }
}

namespace
{
struct ShownBlock
{
  const char* pos;
  const char* size;
};

// Rows 1 to 8 of the selection table are the values of the unit the view
// shows at the selected sample.
void expectSelectionRows(const OrvoAnalyzer& window, const ShownBlock& block, const std::string& where)
{
  const MainPaintWidget& view = *window.ui.mainPaintWidget;
  const TableWidget&     rows = *window.ui.selectionInfoTableWidget;
  ASSERT_NE(nullptr, view.m_picture) << where;
  ASSERT_EQ(10, rows.rowCount()) << where;
  const ChannelType   ch = ChannelType(view.m_chType);
  const CodingUnit*   cu = view.m_picture->cs->getCU(
    Position(view.m_selX >> getChannelTypeScaleX(ch, CHROMA_420), view.m_selY >> getChannelTypeScaleY(ch, CHROMA_420)),
    ch);
  ASSERT_NE(nullptr, cu) << where;
  const QString expected[] = {
    CU::isIntra(*cu) ? "INTRA" : "INTER", block.pos, block.size, QString::number(cu->depth),
    QString::number(cu->qtDepth), QString::number(cu->mtDepth), QString::number(cu->btDepth), QString::number(cu->idx),
  };
  for (int row = 1; row <= 8; row++)
  {
    EXPECT_EQ(expected[row - 1].toStdString(), rows.item(row, 1)->text().toStdString()) << where << ", row " << row;
  }
}

void sendKey(OrvoAnalyzer& window, Qt::Key key)
{
  QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(&window, &event);
}

// The window at a size where nothing covers the view: on the small screen of
// the offscreen platform the docks would lie over it, and so would be under
// the pointer.
void showUncovered(OrvoAnalyzer& window)
{
  window.show();
  window.setWindowState(Qt::WindowNoState);
  window.resize(1200, 900);
  QApplication::processEvents();
}

// Moves the pointer itself, as a user does, from just off the widget onto
// pos: the widget sees it enter and move. (Setting the pointer where it
// already is sends nothing, hence the way round.)
void movePointer(const QWidget& widget, const QPoint& pos)
{
  for (const QPoint& at: { QPoint(-1, -1), pos })
  {
    QCursor::setPos(widget.mapToGlobal(at));
    QApplication::processEvents();
  }
}

// An intra picture opened in the uncovered window at zoom 1, the pointer
// resting on the view at pointer.
MainPaintWidget& openUnderPointer(OrvoAnalyzer& window, const QPoint& pointer)
{
  showUncovered(window);
  window.AnalyzeBitstream(QString(ORVO_CONFORMANCE_STREAMS) + "/intraf-9511.bin");
  MainPaintWidget& view = *window.ui.mainPaintWidget;
  movePointer(view, pointer);
  return view;
}

std::string pixelRow(const OrvoAnalyzer& window)
{
  const TableWidget& rows = *window.ui.selectionInfoTableWidget;
  if (rows.rowCount() != 10 || rows.item(9, 0)->text() != "Pixel X, Y")
  {
    return "no pixel row";
  }
  return rows.item(9, 1)->text().toStdString();
}

std::string sampleText(const QPoint& sample)
{
  return QString::asprintf("[%d, %d]", sample.x(), sample.y()).toStdString();
}
}   // namespace

// A unit selected in the first picture: after ">" and after steps of the
// shown component (keys and menu), the selection table holds the unit under
// the selection in what is shown now, also while only the picture is shown
// (nothing framed).
TEST(SelectionTableTest, FollowsTheShownPictureAndComponent)
{
  MessageBoxWatch boxes;
  OrvoAnalyzer    window;
  window.show();
  QApplication::processEvents();
  window.AnalyzeBitstream(QString(ORVO_CONFORMANCE_STREAMS) + "/inter-8512.bin");
  MainPaintWidget& view = *window.ui.mainPaintWidget;
  ASSERT_NE(nullptr, view.m_picture);
  ASSERT_EQ(1.0, view.m_zoom);
  const TableWidget& rows = *window.ui.selectionInfoTableWidget;
  ASSERT_EQ(10, rows.rowCount()) << "a shown picture fills the table";
  EXPECT_EQ(QString::asprintf("%dx%d", view.m_picWidth, view.m_picHeight).toStdString(),
            rows.item(0, 1)->text().toStdString());
  for (int row = 1; row <= 8; row++)
  {
    EXPECT_EQ("", rows.item(row, 1)->text().toStdString()) << "nothing selected, row " << row;
  }

  // At zoom 1 without pan a widget point is its picture sample.
  for (const QEvent::Type type: { QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease })
  {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(20, 36), button, type == QEvent::MouseButtonPress ? button : Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
  }
  expectSelectionRows(window, { "[16, 32]", "16x16" }, "first picture");
  EXPECT_EQ("5", rows.item(4, 1)->text().toStdString());
  EXPECT_EQ("9", rows.item(8, 1)->text().toStdString());

  const int        firstPoc  = window.m_curPOC;
  const ShownBlock lumaBlock = { "[0, 32]", "64x32" };
  window.ui.pushButtonNextFrame->click();
  ASSERT_NE(firstPoc, window.m_curPOC);
  expectSelectionRows(window, lumaBlock, "next picture");
  sendKey(window, Qt::Key_N);
  expectSelectionRows(window, lumaBlock, "Y plane");
  sendKey(window, Qt::Key_N);
  ASSERT_EQ(1, view.m_compID);
  expectSelectionRows(window, { "[0, 16]", "32x16" }, "Cb plane");
  window.m_pPrevComponentAction->trigger();
  ASSERT_EQ(0, view.m_compID);
  expectSelectionRows(window, lumaBlock, "back to the Y plane");

  // Only the picture: nothing is framed, the table still follows.
  window.ui.pushButtonPrevFrame->click();
  ASSERT_EQ(firstPoc, window.m_curPOC);
  sendKey(window, Qt::Key_I);
  ASSERT_TRUE(view.m_picOnly);
  window.ui.pushButtonNextFrame->click();
  expectSelectionRows(window, lumaBlock, "picture only, next picture");
  sendKey(window, Qt::Key_N);
  expectSelectionRows(window, { "[0, 16]", "32x16" }, "picture only, Cb plane");
  EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join("\n").toStdString();
}

// Zoom steps of the keys scale the picture about its corner while the pointer
// stands still: a press after them, with either button, selects the unit under
// the pointer at the new zoom, not the one the pointer was over before, and the
// pixel row names the sample under the pointer from the zoom on.
TEST(SelectionTableTest, APressAfterZoomKeysSelectsTheUnitUnderThePointer)
{
  struct Case
  {
    Qt::Key         key;
    int             steps;
    Qt::MouseButton button;
  };
  const Case cases[] = {
    { Qt::Key_P, 3, Qt::LeftButton },
    { Qt::Key_P, 3, Qt::RightButton },
    { Qt::Key_M, 2, Qt::LeftButton },
    { Qt::Key_M, 2, Qt::RightButton },
  };
  const QPoint pointer(60, 44);
  for (const Case& c: cases)
  {
    const std::string where = std::string(c.key == Qt::Key_P ? "P" : "M") + " x" + std::to_string(c.steps)
                              + (c.button == Qt::LeftButton ? ", left press" : ", right press");
    SCOPED_TRACE(where);
    MessageBoxWatch boxes;
    OrvoAnalyzer    window;
    MainPaintWidget& view = openUnderPointer(window, pointer);
    ASSERT_NE(nullptr, view.m_picture);
    ASSERT_EQ("[60, 44]", pixelRow(window)) << "zoom 1 without pan";
    const Position before(view.m_mousePixX, view.m_mousePixY);
    for (int i = 0; i < c.steps; i++)
    {
      sendKey(window, c.key);
    }
    const ViewTransform zoomed{ view.m_zoom, view.m_panX, view.m_panY };
    const QPoint        sample = zoomed.pictureSample(pointer);
    const CodingUnit*   cu     = view.m_picture->cs->getCU(Position(sample.x(), sample.y()), CHANNEL_TYPE_LUMA);
    ASSERT_NE(nullptr, cu);
    ASSERT_NE(view.m_picture->cs->getCU(before, CHANNEL_TYPE_LUMA), cu) << "the zoom brings another unit under it";
    EXPECT_EQ(sampleText(sample), pixelRow(window)) << "after the zoom keys";

    QMouseEvent press(QEvent::MouseButtonPress, pointer, c.button, c.button, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, pointer, c.button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    QApplication::sendEvent(&view, &release);
    EXPECT_EQ(sample.x(), view.m_selX);
    EXPECT_EQ(sample.y(), view.m_selY);
    const CompArea&  luma = cu->blocks[COMPONENT_Y];
    const QByteArray pos  = QString::asprintf("[%d, %d]", luma.x, luma.y).toLatin1();
    const QByteArray size = QString::asprintf("%dx%d", int(luma.width), int(luma.height)).toLatin1();
    expectSelectionRows(window, { pos.constData(), size.constData() }, where);
    EXPECT_EQ(sampleText(sample), pixelRow(window)) << "after the press";
    if (c.button == Qt::RightButton)
    {
      const PopUpPaintWidget* inspected = view.m_pPopUpDialog->findChild<PopUpPaintWidget*>("popUpPaintWidget");
      ASSERT_NE(nullptr, inspected);
      EXPECT_EQ(cu, inspected->m_cu) << "the inspection dialog shows the selected unit";
    }
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join("\n").toStdString();
  }
}

// The zoom buttons step as the keys do. Worked from the keyboard while the
// pointer rests on the picture, they leave the pixel row naming the sample now
// under the pointer; clicked, with the pointer on them and so off the view,
// they leave the row as the pointer last set it over the view.
TEST(SelectionTableTest, ThePixelRowAfterTheZoomButtonsNamesTheSampleUnderAPointerOnTheView)
{
  struct Case
  {
    const char* name;
    bool        plus;
    bool        clicked;
  };
  const Case cases[] = {
    { "+ from the keyboard", true, false },
    { "- from the keyboard", false, false },
    { "+ clicked", true, true },
    { "- clicked", false, true },
  };
  const QPoint pointer(60, 44);
  for (const Case& c: cases)
  {
    SCOPED_TRACE(c.name);
    MessageBoxWatch boxes;
    OrvoAnalyzer    window;
    MainPaintWidget& view = openUnderPointer(window, pointer);
    ASSERT_NE(nullptr, view.m_picture);
    ASSERT_EQ("[60, 44]", pixelRow(window)) << "zoom 1 without pan";

    QPushButton& button = c.plus ? *window.ui.plusButton : *window.ui.minusButton;
    if (c.clicked)
    {
      const QPoint centre = button.rect().center();
      movePointer(button, centre);
      QMouseEvent press(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QMouseEvent release(QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(&button, &press);
      QApplication::sendEvent(&button, &release);
    }
    else
    {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
      QApplication::sendEvent(&button, &press);
      QApplication::sendEvent(&button, &release);
    }
    ASSERT_DOUBLE_EQ(c.plus ? 1.3 : 0.7, view.m_zoom);
    const QPoint sample = ViewTransform{ view.m_zoom, view.m_panX, view.m_panY }.pictureSample(pointer);
    ASSERT_NE(QPoint(60, 44), sample) << "the zoom brings another sample under the pointer";
    EXPECT_EQ(c.clicked ? "[60, 44]" : sampleText(sample), pixelRow(window));
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join("\n").toStdString();
  }
}
