#include "AnalyzerPictures.h"
#include "BlockCapture.h"
#include "DockStatsPaintWidget.h"
#include "ModeColorMap.h"
#include "Stats.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/Picture.h"
#include "CommonLib/PreCalcValues.h"
#include "CommonLib/UnitTools.h"
#include "support/DecodedPictures.h"
#include "support/RandomInterStream.h"
#include "support/RandomIntraStream.h"
#include "support/StreamDecode.h"
#include "support/StreamWriter.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
typedef StreamLayout L;

template<size_t N, size_t W>
int countOf(const QList<QString>& texts, const char (&labels)[N][W], size_t row)
{
  return int(texts.count(QString::fromLatin1(labels[row])));
}

int areaOf(const QList<QRect>& rects)
{
  int area = 0;
  for (const QRect& r: rects)
  {
    area += r.width() * r.height();
  }
  return area;
}

// The statistics row of a transform-class label; every type pair has its own.
int classOfLabel(const QString& label)
{
  for (int k = 0; k < NUM_TR_CLASSES; k++)
  {
    if (label == QLatin1String(g_trTypeLabels[k]))
    {
      return k;
    }
  }
  return -1;
}

// The capture of a decoded picture and the statistics filled on the same walk.
struct Capture
{
  BlockCapture cap;
  Stats        stats;

  explicit Capture(Picture* pic)
  {
    cap.m_picture = pic;
    cap.m_pStats  = &stats;
    cap.saveCUinfo();
  }
};

int censusCount(const ToolCensus& census, const char* tool) { return census.count(tool) ? census.at(tool) : 0; }

// Luma intra blocks whose kind text carries the mark.
int kindsWith(const BlockCapture& l, const char* mark)
{
  int n = 0;
  for (const QString& kind: l.m_intraKindTexts[0])
  {
    n += kind.contains(QLatin1String(mark));
  }
  return n;
}

// Luma inter blocks of the statistics name.
int interNamed(const BlockCapture& l, const char* name)
{
  int n = 0;
  for (int i = 0; i < l.m_interKindTexts[0].size(); i++)
  {
    n += InterModeToModeString(l.m_interKindTexts[0][i], l.m_interModeTexts[0][i]) == QLatin1String(name);
  }
  return n;
}

// What the lists and the statistics must agree on for any picture: every
// CTU once, every block counted under the name its texts give it, parallel
// lists of equal length, blocks covering the picture at luma positions.
void expectConsistent(const std::string& name, const Capture& c, const Picture& pic, bool palettes)
{
  SCOPED_TRACE(name);
  const BlockCapture& l   = c.cap;
  const Stats&        s   = c.stats;
  const int           w   = int(pic.getRecoBuf(COMPONENT_Y).width);
  const int           h   = int(pic.getRecoBuf(COMPONENT_Y).height);
  const int           ctus = int(pic.cs->preCalc->sizeInCtus);
  EXPECT_TRUE(l.m_statsTaken);

  EXPECT_EQ(ctus, l.m_ctuRects.size());
  std::set<std::pair<int, int>> ctuOrigins;
  const int ctuSize = int(pic.cs->preCalc->ctuWidth);
  for (const QRect& r: l.m_ctuRects)
  {
    ctuOrigins.insert({ r.x(), r.y() });
    // Full squares also at the right and bottom edges: the painter clips.
    EXPECT_EQ(QSize(ctuSize, ctuSize), r.size());
  }
  EXPECT_EQ(size_t(ctus), ctuOrigins.size()) << "every CTU once";
  EXPECT_EQ(ctus, l.m_inLoopTexts.size());
  for (int comp = 0; comp < 3; comp++)
  {
    ASSERT_EQ(ctus, l.m_saoTypeTexts[comp].size());
    ASSERT_EQ(ctus, l.m_alfFilterTexts[comp].size());
    for (size_t k = 0; k < 6; k++)
    {
      EXPECT_EQ(s.saoCount[comp][k], countOf(l.m_saoTypeTexts[comp], g_saoLabels, k)) << comp << " " << k;
    }
    if (comp == 0)
    {
      for (size_t k = 0; k < 26; k++)
      {
        EXPECT_EQ(s.alfCount[0][k], countOf(l.m_alfFilterTexts[0], g_alfLumaLabels, k)) << k;
      }
    }
    else
    {
      for (size_t k = 0; k < 9; k++)
      {
        EXPECT_EQ(s.alfCount[comp][k], countOf(l.m_alfFilterTexts[comp], g_alfChromaLabels, k)) << comp << " " << k;
      }
    }
  }

  const bool chroma   = pic.chromaFormat != CHROMA_400;
  for (int ch = 0; ch < (chroma ? 2 : 1); ch++)
  {
    SCOPED_TRACE(ch);
    EXPECT_EQ(s.predModeCount[ch][0], l.m_intraRects[ch].size());
    EXPECT_EQ(s.predModeCount[ch][1], l.m_interRects[ch].size());
    EXPECT_EQ(s.predModeCount[ch][2], l.m_ibcRects[ch].size());
    for (int n: { l.m_intraKindTexts[ch].size(), l.m_intraModeTexts[ch].size(), l.m_intraArrows[ch].size() })
    {
      EXPECT_EQ(l.m_intraRects[ch].size(), n);
    }
    for (int n: { l.m_interKindTexts[ch].size(), l.m_interModeTexts[ch].size() })
    {
      EXPECT_EQ(l.m_interRects[ch].size(), n);
    }
    for (int n: { l.m_ibcKindTexts[ch].size(), l.m_ibcModeTexts[ch].size(), l.m_bvArrows[ch].size() })
    {
      EXPECT_EQ(l.m_ibcRects[ch].size(), n);
    }
    // Blocks at luma positions tile the picture, in every chroma format.
    const int covered = areaOf(l.m_intraRects[ch]) + areaOf(l.m_interRects[ch]) + areaOf(l.m_ibcRects[ch]);
    if (!palettes)
    {
      EXPECT_EQ(w * h, covered);
    }
    EXPECT_LE(covered, w * h);
    for (const QList<QRect>* rects: { &l.m_intraRects[ch], &l.m_interRects[ch], &l.m_ibcRects[ch] })
    {
      for (const QRect& r: *rects)
      {
        EXPECT_TRUE(QRect(0, 0, w, h).contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
      }
    }
  }

  // Intra modes: the statistics row of each block is the name its mode
  // text gives it; MIP blocks count under "MIP".
  ModeColorInput in;
  in.lists = &l;
  in.kind  = STATS_INTRA_LUMA;
  int intraNamed = 0;
  for (size_t m = 0; m < 68; m++)
  {
    QMap<QString, QColor> one;
    one[g_intraLumaLabels[m]] = Qt::red;
    in.items                  = &one;
    const int named           = modeColorFills(in).size();
    EXPECT_EQ(s.intraLumaCount[m], named) << g_intraLumaLabels[m];
    intraNamed += named;
  }
  EXPECT_EQ(l.m_intraRects[0].size(), intraNamed);
  const int mip = kindsWith(l, "(MIP)"), mrl = kindsWith(l, "(MRLP)");
  int mrlCount = 0, mipCount = 0;
  for (int m = 0; m < 67; m++)
  {
    mrlCount += s.mrlCount[m];
  }
  for (int m = 0; m < 35; m++)
  {
    mipCount += s.mipCount[m];
  }
  EXPECT_EQ(mrl, mrlCount);
  EXPECT_EQ(mip, mipCount);
  EXPECT_EQ(mip, s.intraLumaCount[67]);

  // Inter and block-copy kinds: each coding unit once, by its luma block.
  for (size_t k = 0; k < 14; k++)
  {
    EXPECT_EQ(s.interModeCount[k], interNamed(l, g_interModeLabels[k])) << g_interModeLabels[k];
  }
  const char* const ibcModes[3] = { "SKIP", "MERGE", "AMVP" };
  for (int k = 0; k < 3; k++)
  {
    EXPECT_EQ(s.ibcModeCount[k], l.m_ibcModeTexts[0].count(ibcModes[k]));
  }

  // Transform units: one label per unit and component, Cr parallel to Cb.
  const int comps = chroma ? 3 : 1;
  for (int comp = 0; comp < comps; comp++)
  {
    SCOPED_TRACE(comp);
    ASSERT_EQ(l.m_trClassTexts[comp].size(), l.m_trTexts[comp].size());
    ASSERT_EQ(l.m_trClassTexts[comp].size(), l.m_qpTexts[comp].size());
    int counted[NUM_TR_CLASSES] = {};
    for (const QString& label: l.m_trClassTexts[comp])
    {
      const int k = classOfLabel(label);
      ASSERT_GE(k, 0) << label.toStdString();
      counted[k]++;
    }
    for (int k = 0; k < NUM_TR_CLASSES; k++)
    {
      EXPECT_EQ(s.trTypeCount[comp][k], counted[k]) << g_trTypeLabels[k];
    }
    if (comp < 2)
    {
      EXPECT_EQ(l.m_tuRects[comp].size(), l.m_trClassTexts[comp].size());
      ASSERT_EQ(l.m_lfnstTexts[comp].size(), l.m_tuRects[comp].size());
      for (size_t i = 0; i < 3; i++)
      {
        EXPECT_EQ(s.lfnstCount[comp][i], countOf(l.m_lfnstTexts[comp], g_lfnstLabels, i));
      }
    }
  }
  if (chroma)
  {
    EXPECT_EQ(l.m_trClassTexts[1].size(), l.m_trClassTexts[2].size());
  }
}

// The sum of the entries of a kind as the statistics dock shows it, in
// counts (type 0) or areas (type 1).
int shownSum(Stats& s, int kind, int type)
{
  s.statsType      = type;
  int        count = 0;
  const int* v     = statsValues(s, kind, count);
  int        sum   = 0;
  for (int i = 0; i < count; i++)
  {
    sum += v[i];
  }
  return sum;
}

// The row of "Prediction Mode" as the dock shows it.
int shownPredMode(Stats& s, int row, int type)
{
  s.statsType      = type;
  int        count = 0;
  const int* v     = statsValues(s, STATS_PRED_MODE, count);
  return v[row];
}
}   // namespace

TEST(BlockCapture, IntraPicturesOfEveryFormatAgreeWithTheirStatistics)
{
  const RandomStreamDraw draws[] = {
    // fmt, bits, CTU, width, height, layout, dual tree, LMCS, scaling lists, seed
    { CHROMA_420, 8, 64, 168, 136, L::ONE_SLICE, false, false, false, 11, 1, 10 },
    { CHROMA_420, 10, 32, 104, 88, L::BRICK_SLICES, true, false, false, 12, 1, 8 },
    { CHROMA_422, 8, 32, 104, 88, L::WAVEFRONTS, false, false, false, 13, 1, 8 },
    { CHROMA_444, 10, 64, 128, 64, L::ONE_SLICE, true, false, false, 14, 1, 8 },
    { CHROMA_400, 8, 32, 96, 64, L::BRICK_SLICES, false, false, false, 15, 1, 8 },
  };
  ToolCensus all;
  for (const RandomStreamDraw& draw: draws)
  {
    ToolCensus            census;
    const DecodedPictures decoded(writeRandomIntraStream(draw, &census));
    Picture*              pic = decodedPicture(decoded, 0);
    ASSERT_NE(nullptr, pic) << draw.seed;
    EXPECT_EQ(0u, decoded.hashErrors());
    const Capture c(pic);
    expectConsistent("seed " + std::to_string(draw.seed), c, *pic, censusCount(census, "palette") > 0);
    EXPECT_EQ(censusCount(census, "mip"), kindsWith(c.cap, "(MIP)"));
    EXPECT_EQ(censusCount(census, "isp"), kindsWith(c.cap, "(ISP)"));
    EXPECT_EQ(censusCount(census, "reference line"), kindsWith(c.cap, "(MRLP)"));
    EXPECT_EQ(censusCount(census, "ibc skip"), c.cap.m_ibcModeTexts[0].count("SKIP"));
    EXPECT_EQ(censusCount(census, "ibc merge"), c.cap.m_ibcModeTexts[0].count("MERGE"));
    EXPECT_EQ(censusCount(census, "ibc amvp"), c.cap.m_ibcModeTexts[0].count("AMVP"));
    for (const auto& tool: census)
    {
      all[tool.first] += tool.second;
    }
  }
  for (const char* tool: { "mip", "isp", "reference line", "cclm", "lfnst", "dual tree chroma", "ibc merge", "ibc amvp", "sao edge", "alf" })
  {
    EXPECT_GT(censusCount(all, tool), 0) << tool;
  }
}

TEST(BlockCapture, InterPicturesAgreeWithTheirStatistics)
{
  const RandomInterDraw draws[] = {
    // fmt, bits, CTU, width, height, layout, weighted, LMCS, scaling lists, seed, pictures
    { CHROMA_420, 8, 64, 128, 64, L::ONE_SLICE, false, false, false, 21, 4 },
    { CHROMA_444, 10, 32, 64, 64, L::BRICK_SLICES, false, false, false, 22, 4 },
  };
  ToolCensus all;
  for (const RandomInterDraw& draw: draws)
  {
    ToolCensus            census;
    const DecodedPictures decoded(writeRandomInterStream(draw, &census));
    EXPECT_EQ(0u, decoded.hashErrors());
    // The census counts coding units of the whole stream: summed over the
    // pictures, the luma pass names each once.
    std::map<std::string, int> named;
    ASSERT_EQ(size_t(draw.pictures), decoded.pictures().size()) << draw.seed;
    for (Picture* pic: decoded.pictures())
    {
      const int     poc = pic->poc;
      const Capture c(pic);
      expectConsistent("seed " + std::to_string(draw.seed) + " POC " + std::to_string(poc), c, *pic,
                       censusCount(census, "palette") > 0);
      named["triangle"] += interNamed(c.cap, "SKIP_TPM") + interNamed(c.cap, "MERGE_TPM");
      named["sub-block temporal"] += interNamed(c.cap, "SKIP_sbTMVP") + interNamed(c.cap, "MERGE_sbTMVP");
      named["affine amvp"] += interNamed(c.cap, "AMVP_AFFINE");
      named["ciip"] += interNamed(c.cap, "MERGE_CIIP");
      named["smvd"] += interNamed(c.cap, "AMVP_SMVD");
    }
    for (const auto& tool: named)
    {
      EXPECT_EQ(censusCount(census, tool.first.c_str()), tool.second) << tool.first << ", seed " << draw.seed;
    }
    for (const auto& tool: census)
    {
      all[tool.first] += tool.second;
    }
  }
  for (const char* tool: { "skip", "mmvd", "ciip", "smvd", "triangle", "affine merge", "affine amvp", "palette" })
  {
    EXPECT_GT(censusCount(all, tool), 0) << tool;
  }
}

// "Inter" and "IBC" count every coding unit once, with its luma area, as
// "Prediction Mode" does: their entries add up to its inter and IBC rows.
TEST(BlockCapture, InterAndBlockCopyKindsAddUpToThePredictionModes)
{
  const int INTER = 1, IBC = 2;   // rows of "Prediction Mode"
  struct Case
  {
    const char* stream;
    int         row;   // the row the stream must fill
    int         poc;   // a picture of known figures, or -1
    int         interCount;
    int         interArea;
  };
  const Case cases[] = {
    // The whole 96x112 picture in 4x4 units, once.
    { "interf-12501", INTER, 5, 17, 672 },
    { "inter-8501", INTER, -1, 0, 0 },
    { "inter-8530", INTER, -1, 0, 0 },
    { "interf-12530", INTER, -1, 0, 0 },
    { "interf-12559", INTER, -1, 0, 0 },
    { "ra-11526", INTER, -1, 0, 0 },
    { "intra-7501", IBC, -1, 0, 0 },
    { "intra-7526", IBC, -1, 0, 0 },
  };
  for (const Case& c: cases)
  {
    const DecodedPictures decoded(readFileBytes(std::string(ORVO_CONFORMANCE_STREAMS) + "/" + c.stream + ".bin"));
    ASSERT_EQ(0u, decoded.hashErrors()) << c.stream;
    int filled = 0;
    for (Picture* pic: decoded.pictures())
    {
      Capture           cap(pic);
      Stats&            s     = cap.stats;
      const std::string where = std::string(c.stream) + " POC " + std::to_string(pic->poc);
      for (int type: { 0, 1 })
      {
        EXPECT_EQ(shownPredMode(s, INTER, type), shownSum(s, STATS_INTER, type)) << where << ", type " << type;
        EXPECT_EQ(shownPredMode(s, IBC, type), shownSum(s, STATS_IBC, type)) << where << ", type " << type;
      }
      if (pic->poc == c.poc)
      {
        EXPECT_EQ(c.interCount, shownSum(s, STATS_INTER, 0)) << where;
        EXPECT_EQ(c.interArea, shownSum(s, STATS_INTER, 1)) << where;
      }
      filled += shownPredMode(s, c.row, 0);
    }
    EXPECT_GT(filled, 0) << c.stream << ": no coding unit of row " << c.row;
  }
}
