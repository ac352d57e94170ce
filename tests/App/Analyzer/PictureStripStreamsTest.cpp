// The picture strip over the conformance and damaged streams: a box per
// picture, none left empty once the file is read, a press opens the
// picture its box shows, and the texts above the boxes stay readable.

#include "WindowFixture.h"

#include "DockListPaintWidget.h"
#include "HashStatus.h"
#include "OrvoAnalyzer.h"
#include "TextRecorder.h"
#include "WidgetPointers.h"

#include "support/JoinedStreams.h"
#include "support/RandomIntraStream.h"
#include "support/StreamDecode.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
std::string fileName(const std::string& path)
{
  return path.substr(path.rfind('/') + 1);
}

struct StripStream
{
  std::string path;
  int         pictures = -1;   // that the console decoder decodes; -1: not known
};

void PrintTo(const StripStream& s, std::ostream* out)
{
  *out << fileName(s.path);
}

// A stream whose strip texts are checked, and the shape of its pictures.
struct TextsStream
{
  std::string path;
  bool        tallPictures = false;   // taller than wide: narrow boxes
};

void PrintTo(const TextsStream& s, std::ostream* out)
{
  *out << fileName(s.path);
}

std::string conformancePath(const std::string& name)
{
  return std::string(ORVO_CONFORMANCE_STREAMS) + "/" + name + ".bin";
}

// The random-access streams of the conformance set, with the pictures the
// manifest says the console decoder decodes, and every damaged stream.
std::vector<StripStream> stripStreams()
{
  std::vector<StripStream> streams;
  std::ifstream            manifest(std::string(ORVO_CONFORMANCE_STREAMS) + "/../manifest.tsv");
  std::string              line;
  while (std::getline(manifest, line))
  {
    std::istringstream fields(line);
    StripStream        s;
    std::string        name;
    if (line.rfind("ra-", 0) == 0 && fields >> name >> s.pictures)
    {
      s.path = conformancePath(name);
      streams.push_back(s);
    }
  }
  for (const char* file: { "eos-before-first-slice.bin", "eos-after-failed-leading-slice.bin", "repeated-slice.bin",
                           "first-slice-fails-second-decodes.bin", "lost-picture-freed-at-idr.bin",
                           "broken-pps-on-replay.bin", "rejected-aps-between-sequences.bin", "duplicate-poc.bin",
                           "picture-finished-twice-after-eos.bin", "held-picture-after-sps-replaced.bin",
                           "failed-slice-stops-navigation.bin" })
  {
    streams.push_back({ std::string(ORVO_ROBUSTNESS_STREAMS) + "/" + file, -1 });
  }
  return streams;
}

std::string streamName(const std::string& path)
{
  std::string name = fileName(path);
  name             = name.substr(0, name.find('.'));
  for (char& c: name)
  {
    c = c == '-' ? '_' : c;
  }
  return name;
}
}   // namespace

// A shown window whose strip a test of streams reads.
template<class Stream> class ShownStripTest : public testing::TestWithParam<Stream>
{
protected:
  void SetUp() override
  {
    m_window.show();
    QApplication::processEvents();
  }

  DockListPaintWidget& strip() { return *m_window.ui.dockListPaintWidget; }

  // Stepped through in decoding order, every step decodes at most one more
  // picture: the strip never has more boxes than the pre-scan counted, and
  // once the file is read to its end it has one box per decoded picture,
  // each filled by its picture, and is drawn so. With pictures (those the
  // console decoder decodes) known, the pre-scan counts that many.
  void expectOneBoxPerPicture(const std::string& path, int pictures)
  {
    const FetchState& f = m_window.m_fetch;
    m_window.DecodingOrderRadioBtnClicked();
    m_window.AnalyzeBitstream(QString::fromStdString(path));
    const size_t counted = f.entries.size();
    if (pictures >= 0)
    {
      EXPECT_EQ(size_t(pictures), counted) << "pictures counted by the pre-scan";
    }
    for (size_t step = 0; step <= counted + 4 && !f.fileExhausted; step++)
    {
      m_window.NextBtnClicked();
      ASSERT_LE(f.entries.size(), counted) << "after step " << step;
    }
    ASSERT_TRUE(f.fileExhausted);
    if (pictures >= 0)
    {
      EXPECT_EQ(size_t(pictures), f.records.size()) << "pictures decoded";
    }
    ASSERT_EQ(f.records.size(), f.entries.size());
    for (size_t k = 0; k < f.entries.size(); k++)
    {
      EXPECT_EQ(int(k), f.entries[k].decodingIndex) << "box " << k << " stays empty";
    }
    EXPECT_EQ(strip().boxStep() * int(f.entries.size()) + 20, strip().minimumWidth()) << "strip not drawn again";
  }

  // Every picture matches its hash at its first decoding.
  void expectEveryHashMatches()
  {
    for (const PicListEntry& entry: m_window.m_fetch.entries)
    {
      EXPECT_FALSE(hashMismatch(entry.hashCheck)) << "picture " << entry.decodingIndex;
    }
  }

  MessageBoxWatch m_boxes;
  OrvoAnalyzer    m_window;
};

using StripBoxesTest = ShownStripTest<StripStream>;

TEST_P(StripBoxesTest, OneBoxPerPictureAndNoneEmptyOnceTheFileIsRead)
{
  expectOneBoxPerPicture(GetParam().path, GetParam().pictures);
}

INSTANTIATE_TEST_SUITE_P(Streams, StripBoxesTest, testing::ValuesIn(stripStreams()),
                         [](const testing::TestParamInfo<StripStream>& info) { return streamName(info.param.path); });

namespace
{
// A written stream whose pictures the pre-scan must count as the decoder
// decodes them.
struct WrittenStream
{
  const char* name;
  std::vector<uint8_t> (*write)();
  int pictures;
};

void PrintTo(const WrittenStream& s, std::ostream* out)
{
  *out << s.name;
}

std::vector<uint8_t> cutCraStream() { return codeSyntheticStream(cutCraStreamConfig(), CUT_CRA_PICTURES); }

// IDR 0, P 1, an end of sequence, then IDR 0 as the file's last picture.
std::vector<uint8_t> idrAfterTheLastEndOfSequence()
{
  SampleCoderConfig cfg;
  cfg.width                  = 128;
  cfg.height                 = 64;
  cfg.intraPeriod            = 2;
  std::vector<uint8_t> bytes = codeSyntheticStream(cfg, 3);
  insertEndOfSequence(bytes, unitHeaderOfType(bytes, NAL_UNIT_CODED_SLICE_IDR_N_LP, 1));
  return bytes;
}

// IDR 0, pictures 4 2 1 3, an end of sequence, then CRA 8 as the file's
// last picture (its RASL pictures are passed over).
std::vector<uint8_t> craAfterTheLastEndOfSequence()
{
  std::vector<uint8_t> bytes = codeSyntheticStream(navigationStreamConfig(), 9);
  insertEndOfSequence(bytes, unitHeaderOfType(bytes, NAL_UNIT_CODED_SLICE_CRA, 0));
  return bytes;
}

// Two pictures of two raster-scan slices: one of the first brick, one of the others.
template<StreamLayout layout, int width> std::vector<uint8_t> splitTileStream()
{
  const RandomStreamDraw draw{ CHROMA_420, 8, 32, width, 96, layout, false, false, false, 31, 2 };
  return writeRandomIntraStream(draw);
}
}   // namespace

using WrittenStripTest = ShownStripTest<WrittenStream>;

TEST_P(WrittenStripTest, OneBoxPerPictureTheDecoderDecodes)
{
  const std::vector<uint8_t> bytes = GetParam().write();
  const Decoded              d     = decodeStream(bytes);
  ASSERT_EQ(uint32_t(GetParam().pictures), d.pictures) << "pictures of the console decoder\n" << d.log << d.errors;
  ASSERT_EQ(0u, d.mismatches);
  const StreamFile file(bytes);
  expectOneBoxPerPicture(file.path().toStdString(), GetParam().pictures);
  expectEveryHashMatches();
}

INSTANTIATE_TEST_SUITE_P(
  Streams, WrittenStripTest,
  testing::Values(
    // RASL pictures after an IDR picture, below the POC of the CRA picture the stream starts at
    WrittenStream{ "cut_at_a_cra_picture", cutCraStream, CUT_CRA_PICTURES },
    // A sequence begun by a CRA picture after an end of sequence, its POCs repeating the earlier ones
    WrittenStream{ "cra_sequence_after_another", craSequenceAfterAnotherStream, CRA_AFTER_SEQUENCE_PICTURES },
    // Slice addresses after the first read against six bricks of two tiles
    WrittenStream{ "two_tiles_split_into_bricks", splitTileStream<StreamLayout::SPLIT_TILES, 128>, 2 },
    // A PPS of one tile reads no first slice address; later ones against its three bricks
    WrittenStream{ "one_tile_split_into_bricks", splitTileStream<StreamLayout::SPLIT_TILE, 96>, 2 },
    // The one picture after the last end of sequence is finished at the file's end
    WrittenStream{ "idr_after_the_last_end_of_sequence", idrAfterTheLastEndOfSequence, 3 },
    WrittenStream{ "cra_after_the_last_end_of_sequence", craAfterTheLastEndOfSequence, 6 }),
  [](const testing::TestParamInfo<WrittenStream>& info) { return std::string(info.param.name); });

using JoinedStripTest = ShownStripTest<StreamJoin>;

// Found by the test's printer through the argument's namespace.
static void PrintTo(const StreamJoin& join, std::ostream* out)
{
  *out << join.first << " + " << join.second;
}

// Conformance streams joined: the window decodes and shows every picture of
// each part as the console decoder does, each matching its hash.
TEST_P(JoinedStripTest, EveryPictureOfEachPartMatchesItsHash)
{
  const std::vector<uint8_t> bytes = joinStreams(ORVO_CONFORMANCE_STREAMS, GetParam());
  ASSERT_FALSE(bytes.empty());
  const StreamFile file(bytes);
  expectOneBoxPerPicture(file.path().toStdString(), int(GetParam().pictures));
  expectEveryHashMatches();
}

INSTANTIATE_TEST_SUITE_P(Streams, JoinedStripTest, testing::ValuesIn(conformanceJoins()),
                         [](const testing::TestParamInfo<StreamJoin>& info) {
                           return streamName(std::string(info.param.first) + "_" + info.param.second + ".bin");
                         });

// A random-access stream in display order: pictures decoded later sort in
// before those the strip already shows.
class StripPressTest : public testing::Test
{
protected:
  void SetUp() override
  {
    m_window.show();
    m_window.AnalyzeBitstream(QString::fromStdString(conformancePath("ra-11506")));
    QApplication::processEvents();
  }

  DockListPaintWidget& strip() { return *m_window.ui.dockListPaintWidget; }

  void press(int box)
  {
    const QPoint at(20 + box * strip().boxStep() + 5, 80);
    QMouseEvent  move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&strip(), &move);
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&strip(), &press);
  }

  MessageBoxWatch m_boxes;
  OrvoAnalyzer    m_window;
};

// A box that shows a picture opens that picture; one that shows none yet
// opens the picture that settles at its place in display order.
TEST_F(StripPressTest, APressOpensThePictureItsBoxShows)
{
  const FetchState& f = m_window.m_fetch;
  for (int box: { 3, 1, 12, 5, 40, 20, 2, 43, 30, 0 })
  {
    const std::vector<int> shown = f.displayOrder;
    press(box);
    ASSERT_GE(m_window.m_curDecIdx, 0) << "box " << box;
    const PicIdentity opened = f.records[size_t(m_window.m_curDecIdx)].id;
    if (box < int(shown.size()))
    {
      const PicIdentity boxed = f.records[size_t(shown[size_t(box)])].id;
      EXPECT_EQ(boxed.period, opened.period) << "box " << box;
      EXPECT_EQ(boxed.poc, opened.poc) << "box " << box;
      EXPECT_EQ(boxed.poc, m_window.m_curPOC) << "box " << box;
    }
    else
    {
      EXPECT_EQ(box, displayPosition(f, m_window.m_curDecIdx)) << "box " << box << " without a picture";
    }
  }
  EXPECT_TRUE(m_boxes.seen.empty()) << m_boxes.seen.join("\n").toStdString();
}

// The texts above the boxes as the user reads them, after a few steps gave
// several boxes their thumbnails: no box's number or POC is drawn over
// another's, its own or a neighbour's, whether the pictures are taller than
// wide or wider than tall.
using StripTextsTest = ShownStripTest<TextsStream>;

TEST_P(StripTextsTest, NumbersAndPocsAreNotDrawnOverEachOther)
{
  m_window.AnalyzeBitstream(QString::fromStdString(GetParam().path));
  for (int step = 0; step < 4; step++)
  {
    m_window.NextBtnClicked();
  }
  QApplication::processEvents();
  const std::vector<PicListEntry>& entries = *strip().m_pPicList;
  const auto shown = std::find_if(entries.begin(), entries.end(), [](const PicListEntry& e) { return e.hasPixmap; });
  ASSERT_NE(entries.end(), shown);
  ASSERT_EQ(GetParam().tallPictures, shown->pixmap.height() > shown->pixmap.width());
  TextRecorder painted(strip());
  strip().render(&painted);

  std::vector<RecordedText> labels;
  for (const RecordedText& t: painted.texts)
  {
    if (t.text.startsWith("PIC#: ") || t.text.startsWith("POC: "))
    {
      labels.push_back(t);
    }
  }
  ASSERT_GE(std::count_if(labels.begin(), labels.end(), [](const RecordedText& t) { return t.text.startsWith("POC: "); }),
            2)
    << "boxes with thumbnails";
  QStringList overlaps;
  for (size_t a = 0; a < labels.size(); a++)
  {
    for (size_t b = a + 1; b < labels.size(); b++)
    {
      if (labels[a].ink().intersects(labels[b].ink()))
      {
        overlaps << QString("\"%1\" at x %2 and \"%3\" at x %4")
                      .arg(labels[a].text)
                      .arg(labels[a].baseline.x())
                      .arg(labels[b].text)
                      .arg(labels[b].baseline.x());
      }
    }
  }
  EXPECT_TRUE(overlaps.empty()) << overlaps.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
  Streams, StripTextsTest,
  testing::Values(TextsStream{ conformancePath("ra-11530"), true },
                  TextsStream{ std::string(ORVO_ROBUSTNESS_STREAMS) + "/failed-slice-stops-navigation.bin", true },
                  TextsStream{ conformancePath("ra-11506"), false }),
  [](const testing::TestParamInfo<TextsStream>& info) { return streamName(info.param.path); });
