// Broken and unusual files: each ends in a message box (or opens as far as
// it can) and the window stays usable for the next file.

#include "WindowFixture.h"

#include "MainPaintWidget.h"
#include "OrvoAnalyzer.h"
#include "WidgetPointers.h"

#include "support/SampleCoder.h"
#include "support/TestFiles.h"

#include "CommonLib/NAL.h"
#include "CommonLib/Picture.h"

#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

namespace
{
// The units before the header at, without the zero byte of its start code.
std::vector<uint8_t> unitsBefore(const std::vector<uint8_t>& bytes, size_t header)
{
  size_t end = header - 3;
  while (end > 0 && bytes[end - 1] == 0)
  {
    end--;
  }
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(end));
}

std::vector<uint8_t> withoutHashMessages(const std::vector<uint8_t>& bytes)
{
  const std::vector<size_t> headers = unitHeaders(bytes);
  std::vector<uint8_t>      out;
  for (size_t i = 0; i < headers.size(); i++)
  {
    if (typeAt(bytes, headers[i]) != NAL_UNIT_SUFFIX_SEI)
    {
      const std::vector<uint8_t> upTo = unitsBefore(bytes, i + 1 < headers.size() ? headers[i + 1] : bytes.size() + 3);
      out.insert(out.end(), { 0, 0, 1 });
      out.insert(out.end(), upTo.begin() + std::ptrdiff_t(headers[i]), upTo.end());
    }
  }
  return out;
}

SampleCoderConfig smallStream()
{
  SampleCoderConfig cfg;
  cfg.width     = 64;
  cfg.height    = 64;
  cfg.structure = SampleStructure::RANDOM_ACCESS;
  return cfg;
}

const char* const VERSION_MESSAGE = "Orvo Version miss match!";
}   // namespace

class FailureTest : public testing::Test
{
protected:
  void SetUp() override { m_good = codeSyntheticStream(smallStream(), 5); }

  QString label() { return m_window.findChild<QLabel*>("labelFilePath")->text(); }

  // Another file opens and steps after the failure.
  void expectUsable()
  {
    m_window.DisplayOrderRadioBtnClicked();
    StreamFile good(m_good);
    m_window.ui.labelFilePath->setText(good.path());
    m_window.AnalyzeBitstream(good.path());
    ASSERT_NE(nullptr, g_pMainPaintWidget->m_picture);
    EXPECT_EQ(0, m_window.m_curPOC);
    m_window.NextBtnClicked();
    EXPECT_EQ(1, m_window.m_curPOC);
    EXPECT_EQ(good.path(), label());
  }

  std::vector<uint8_t> m_good;
  MessageBoxWatch      m_boxes;
  OrvoAnalyzer         m_window;
};

TEST_F(FailureTest, MissingFileAndFolderEndInTheMessageBox)
{
  const QString missing = QString::fromStdString(testFileName(".bin"));
  m_window.AnalyzeBitstream(missing);
  m_window.AnalyzeBitstream(QDir::tempPath());
  ASSERT_EQ(2, m_boxes.seen.size());
  EXPECT_TRUE(m_boxes.seen[0].startsWith(QString(VERSION_MESSAGE) + "|Cannot open the bitstream file"));
  EXPECT_TRUE(m_boxes.seen[1].contains("is a folder")) << m_boxes.seen[1].toStdString();
  EXPECT_EQ(nullptr, g_pMainPaintWidget->m_picture);
  EXPECT_TRUE(label().isEmpty());
  expectUsable();
}

TEST_F(FailureTest, FileWithoutSliceSaysSo)
{
  StreamFile empty({});
  m_window.AnalyzeBitstream(empty.path());
  StreamFile noSlice(unitsBefore(m_good, sliceHeaderAt(m_good, 0)));
  m_window.AnalyzeBitstream(noSlice.path());
  ASSERT_EQ(2, m_boxes.seen.size());
  for (const QString& seen: m_boxes.seen)
  {
    EXPECT_TRUE(seen.startsWith("No picture could be decoded from the bitstream.")) << seen.toStdString();
  }
  EXPECT_EQ(nullptr, g_pMainPaintWidget->m_picture);
  expectUsable();
}

TEST_F(FailureTest, BrokenUnitHeaderInThePreScanEndsInTheMessageBox)
{
  std::vector<uint8_t> bytes = m_good;
  bytes[sliceHeaderAt(bytes, 2) + 1] = 0;   // nuh_layer_id_plus1 of 0
  StreamFile broken(bytes);
  m_window.ui.labelFilePath->setText(broken.path());
  m_window.AnalyzeBitstream(broken.path());
  ASSERT_EQ(1, m_boxes.seen.size());
  EXPECT_TRUE(m_boxes.seen[0].startsWith(QString(VERSION_MESSAGE) + "|")) << m_boxes.seen[0].toStdString();
  EXPECT_TRUE(m_boxes.seen[0].contains("nuh_layer_id_plus1 must be greater than zero"));
  EXPECT_TRUE(label().isEmpty());
  EXPECT_EQ(nullptr, g_pMainPaintWidget->m_picture);
  expectUsable();
}

// A GRA unit passes the pre-scan (it adds an entry) but cannot be decoded.
TEST_F(FailureTest, GraUnitEndsInTheMessageBoxWhenItsPictureIsFetched)
{
  std::vector<uint8_t> bytes = m_good;
  makeGraUnit(bytes, sliceHeaderAt(bytes, 2));
  StreamFile file(bytes);
  m_window.DecodingOrderRadioBtnClicked();
  m_window.AnalyzeBitstream(file.path());
  EXPECT_EQ(5u, m_window.m_fetch.entries.size());
  EXPECT_EQ(1u, m_window.m_fetch.raPoints.size());
  // The GRA unit fails before the open picture (POC 4) is finished; that
  // picture is whole, so it is finished and shown after the report.
  m_window.NextBtnClicked();
  ASSERT_EQ(1, m_boxes.seen.size());
  EXPECT_TRUE(m_boxes.seen[0].contains("Invalid NAL unit type")) << m_boxes.seen[0].toStdString();
  EXPECT_TRUE(label().isEmpty());
  ASSERT_NE(nullptr, g_pMainPaintWidget->m_picture);
  EXPECT_EQ(4, m_window.m_curPOC);
  // Without a random-access point after the unit nothing more is decoded.
  m_window.NextBtnClicked();
  EXPECT_EQ(4, m_window.m_curPOC);
  EXPECT_EQ(2u, m_window.m_fetch.records.size());
  m_window.PrevBtnClicked();
  EXPECT_EQ(0, m_window.m_curPOC);
  EXPECT_EQ(1, m_boxes.seen.size());
  expectUsable();
}

// A stream cut inside a slice: the pictures before the cut show, and
// stepping on ends without a hang or a crash.
TEST_F(FailureTest, StreamCutInTheMiddleShowsWhatItHolds)
{
  std::vector<uint8_t> bytes = m_good;
  bytes.resize(sliceHeaderAt(bytes, 3) + 40);
  StreamFile cut(bytes);
  m_window.DecodingOrderRadioBtnClicked();
  m_window.AnalyzeBitstream(cut.path());
  for (int step = 0; step < 6; step++)
  {
    m_window.NextBtnClicked();
  }
  EXPECT_GE(m_window.m_fetch.records.size(), 3u);
  EXPECT_TRUE(m_window.m_fetch.fileExhausted || !m_boxes.seen.isEmpty());
  m_boxes.seen.clear();
  expectUsable();
}

// Without hash messages nothing is checked and every picture shows.
TEST_F(FailureTest, StreamWithoutHashMessagesOpens)
{
  StreamFile file(withoutHashMessages(m_good));
  m_window.AnalyzeBitstream(file.path());
  for (int poc = 1; poc < 5; poc++)
  {
    m_window.NextBtnClicked();
    EXPECT_EQ(poc, m_window.m_curPOC);
  }
  EXPECT_TRUE(m_boxes.seen.isEmpty()) << m_boxes.seen.join("\n").toStdString();
}

// Data that is not a byte stream: skipped in one search up to the next start
// code, with one warning (not one per byte) in the pre-scan and in the fetch.
TEST_F(FailureTest, DataThatIsNotAByteStreamIsPassedOverWithOneWarning)
{
  std::vector<uint8_t> noise(size_t(1) << 20);
  uint32_t             state = 12345;
  for (uint8_t& b: noise)
  {
    state = state * 1103515245u + 12345u;
    b     = uint8_t(1 + (state >> 16) % 255);   // never zero: no start code
  }
  StreamFile noiseOnly(noise);
  std::vector<uint8_t> prefixed = noise;
  prefixed.insert(prefixed.end(), m_good.begin(), m_good.end());
  StreamFile noiseFirst(prefixed, "_prefixed.bin");

  testing::internal::CaptureStderr();
  m_window.AnalyzeBitstream(noiseOnly.path());
  m_window.AnalyzeBitstream(noiseFirst.path());
  ASSERT_NE(nullptr, g_pMainPaintWidget->m_picture);
  EXPECT_EQ(0, m_window.m_curPOC);
  m_window.NextBtnClicked();
  EXPECT_EQ(1, m_window.m_curPOC);
  const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
  // Each file: one in the pre-scan, one in the fetch.
  EXPECT_EQ(4, err.count("Attempt to decode an empty NAL unit")) << err.left(2000).toStdString();
  ASSERT_EQ(1, m_boxes.seen.size());
  EXPECT_TRUE(m_boxes.seen[0].startsWith("No picture could be decoded from the bitstream."));
}
