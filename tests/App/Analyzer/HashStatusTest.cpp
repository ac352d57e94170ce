// The decoder's hash check of every picture, as the window shows it: the
// status bar's text for the shown picture and the mark of a mismatching
// picture in the picture list, on a stream whose hash messages were altered.

#include "WindowFixture.h"

#include "DockListPaintWidget.h"
#include "HashStatus.h"
#include "OrvoAnalyzer.h"

#include "CommonLib/PicYuvMD5.h"
#include "CommonLib/Picture.h"
#include "support/DecodedPictures.h"
#include "support/SampleCoder.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
PictureHashCheck checkOf(HashType method, bool y, bool cb, bool cr)
{
  PictureHashCheck check;
  check.method     = method;
  check.differs[0] = y;
  check.differs[1] = cb;
  check.differs[2] = cr;
  return check;
}

// The MD5 digest of one plane of a decoded picture.
std::vector<uint8_t> planeDigest(const Picture& pic, ComponentID comp)
{
  BitDepths bitDepths;
  bitDepths.recon[CHANNEL_TYPE_LUMA]   = pic.cs->sps->bit_depth[CHANNEL_TYPE_LUMA];
  bitDepths.recon[CHANNEL_TYPE_CHROMA] = pic.cs->sps->bit_depth[CHANNEL_TYPE_CHROMA];
  PictureHash    digest;
  const uint32_t size = calcMD5(pic.getRecoBuf(), digest, bitDepths);
  const auto     from = digest.hash.begin() + std::ptrdiff_t(comp * size);
  return std::vector<uint8_t>(from, from + size);
}

size_t find(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& part)
{
  return size_t(std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) - bytes.begin());
}
}   // namespace

TEST(HashStatus, TextsNameTheMethodAndTheComponentsThatDiffer)
{
  const struct
  {
    PictureHashCheck check;
    const char*      text;
    bool             mismatch;
  } cases[] = {
    { PictureHashCheck(), "no hash", false },
    { checkOf(HASHTYPE_MD5, false, false, false), "MD5 OK", false },
    { checkOf(HASHTYPE_MD5, false, true, false), "MD5 mismatch (Cb)", true },
    { checkOf(HASHTYPE_MD5, true, false, true), "MD5 mismatch (Y Cr)", true },
    { checkOf(HASHTYPE_MD5, true, true, true), "MD5 mismatch (Y Cb Cr)", true },
    { checkOf(HASHTYPE_CRC, false, false, false), "CRC OK", false },
    { checkOf(HASHTYPE_CHECKSUM, false, true, false), "Checksum mismatch (Cb)", true },
  };
  for (const auto& c: cases)
  {
    EXPECT_EQ(c.text, hashStatusText(c.check).toStdString());
    EXPECT_EQ(c.mismatch, hashMismatch(c.check)) << c.text;
  }
}

// Three pictures with an MD5, a CRC and a checksum message: one byte of the
// first picture's Cb digest is changed and the last message is cut off.
TEST(HashStatus, TheWindowShowsEachPicturesCheckAndMarksMismatches)
{
  SampleCoderConfig cfg;
  cfg.width  = 64;
  cfg.height = 64;
  std::vector<uint8_t> bytes = codeSyntheticStream(cfg, 3);
  {
    const DecodedPictures decoded(bytes);
    ASSERT_EQ(0u, decoded.hashErrors());
    ASSERT_EQ(3u, decoded.hashesChecked());
    const Picture* first = decoded.pictures().front();
    ASSERT_EQ(0, first->poc);
    const size_t at = find(bytes, planeDigest(*first, COMPONENT_Cb));
    ASSERT_LT(at, bytes.size()) << "the digest is escaped in the stream";
    bytes[at + 5] ^= 0x40;
  }
  // The last unit is the last picture's hash message: cut from its start code.
  const std::vector<uint8_t> startCode = { 0, 0, 1 };
  const size_t last = size_t(std::find_end(bytes.begin(), bytes.end(), startCode.begin(), startCode.end()) - bytes.begin());
  bytes.resize(bytes[last - 1] == 0 ? last - 1 : last);
  {
    const DecodedPictures altered(bytes);
    ASSERT_EQ(1u, altered.hashErrors());
    ASSERT_EQ(2u, altered.hashesChecked());
  }
  MessageBoxWatch boxes;
  StreamFile      file(bytes);
  OrvoAnalyzer    window;
  window.resize(1200, 900);
  window.show();
  QApplication::processEvents();
  window.AnalyzeBitstream(file.path());
  const char* expected[] = { "MD5 mismatch (Cb)", "CRC OK", "no hash" };
  for (int poc = 0; poc < 3; poc++)
  {
    if (poc > 0)
    {
      window.NextBtnClicked();
    }
    ASSERT_EQ(poc, window.m_curPOC);
    EXPECT_EQ(expected[poc], window.ui.labelHashStatus->text().toStdString()) << poc;
    EXPECT_TRUE(window.ui.labelHashStatus->isVisible());
  }

  // Only the first box carries the red strip (the mouse away from the boxes).
  DockListPaintWidget& list = *window.ui.dockListPaintWidget;
  ASSERT_NE(nullptr, list.m_pPicList);
  list.m_lastMousePos = QPoint(list.width() + 100, 0);
  const QImage strip  = list.grab().toImage();
  const int    w     = list.boxWidth();
  for (int box = 0; box < 3; box++)
  {
    const QRect mark = DockListPaintWidget::hashMarkRect(20 + box * list.boxStep(), w);
    const QColor at  = strip.pixelColor(mark.left() + 2, mark.center().y());
    EXPECT_EQ(box == 0, at == QColor(Qt::red)) << box;
  }
  EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join("\n").toStdString();
}

// A picture without a thumbnail (a 4:4:4 stream's) is marked as well.
TEST(HashStatus, PicturesWithoutThumbnailsAreMarkedToo)
{
  std::vector<PicListEntry> entries(3);
  entries[0].hashCheck = checkOf(HASHTYPE_MD5, false, false, false);
  entries[1].hashCheck = checkOf(HASHTYPE_MD5, false, false, true);
  const std::vector<int> displayOrder = { 0, 1 };
  DockListPaintWidget    list;
  list.m_pPicList      = &entries;
  list.m_pDisplayOrder = &displayOrder;
  list.m_lastMousePos  = QPoint(10000, 0);
  list.resize(600, 160);
  const QImage strip = list.grab().toImage();
  for (int box = 0; box < 3; box++)
  {
    const QRect mark = DockListPaintWidget::hashMarkRect(20 + box * list.boxStep(), list.boxWidth());
    EXPECT_EQ(box == 1, strip.pixelColor(mark.left() + 2, mark.center().y()) == QColor(Qt::red)) << box;
  }
}
