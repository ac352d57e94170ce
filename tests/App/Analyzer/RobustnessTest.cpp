// Damaged streams (tests/streams/robustness): each opens and is stepped
// through in both orders, by Next, Prev and picture-list clicks, with the
// default picture budget, with 1 MB and with one byte, so that released
// pictures are decoded again. After a failing unit the window resumes at the
// next random-access point: whatever it shows, a picture shown twice shows
// the same samples, an identity names one picture, each failure is reported
// once and the window opens the next file.

#include "WindowFixture.h"

#include "MainPaintWidget.h"
#include "OrvoAnalyzer.h"
#include "WidgetPointers.h"

#include "support/SampleCoder.h"

#include "CommonLib/Picture.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace
{
struct Reproducer
{
  const char* file;
  int         pictures;   // distinct pictures the walks show with the default budget
  int         failures;   // message boxes in a walk: one per failing unit
};

// The pictures and failures each file gives under the rule (the console
// decoder stops at the first failure of most of them).
const Reproducer REPRODUCERS[] = {
  { "eos-before-first-slice.bin", 30, 0 },
  { "eos-after-failed-leading-slice.bin", 1, 1 },
  { "repeated-slice.bin", 1, 1 },
  { "first-slice-fails-second-decodes.bin", 1, 1 },
  { "lost-picture-freed-at-idr.bin", 3, 0 },
  { "broken-pps-on-replay.bin", 43, 1 },
  { "rejected-aps-between-sequences.bin", 38, 0 },
  { "duplicate-poc.bin", 30, 0 },
  { "picture-finished-twice-after-eos.bin", 29, 0 },
  { "held-picture-after-sps-replaced.bin", 1, 1 },
  { "failed-slice-stops-navigation.bin", 2, 1 },
};

constexpr uint64_t SMALL_BUDGET = uint64_t(1) << 20;
// Not even one picture fits: every picture but the shown one goes at once.
constexpr uint64_t ONE_BYTE = 1;
constexpr int      MOST_STEPS   = 16;

std::string pathOf(const char* file)
{
  return std::string(ORVO_ROBUSTNESS_STREAMS) + "/" + file;
}
}   // namespace

class RobustnessTest : public testing::TestWithParam<std::tuple<Reproducer, uint64_t>>
{
protected:
  const Reproducer& reproducer() const { return std::get<0>(GetParam()); }

  // The shown picture is the one its identity names, with the samples it
  // had when that identity was first shown.
  void observe(const std::string& where)
  {
    const Picture* pic = g_pMainPaintWidget->m_picture;
    if (pic == nullptr)
    {
      return;
    }
    const FetchState& f     = m_window.m_fetch;
    const int         index = m_window.m_curDecIdx;
    ASSERT_TRUE(index >= 0 && index < int(f.records.size())) << where;
    EXPECT_EQ(index, pic->decodingOrderIndex) << where;
    const PicIdentity& id = f.records[size_t(index)].id;
    EXPECT_EQ(id.poc, pic->poc) << where;
    const auto first = m_seen.emplace(std::make_pair(id.period, id.poc), sampleChecksum(*pic));
    EXPECT_EQ(first.first->second, sampleChecksum(*pic)) << where << ": (" << id.period << ", " << id.poc << ")";
    std::set<const Picture*> held;
    for (const auto& h: f.held)
    {
      EXPECT_TRUE(held.insert(h.second).second) << where << ": one picture under two indices";
      EXPECT_EQ(h.first, h.second->decodingOrderIndex) << where;
    }
    EXPECT_EQ(f.records.size(), f.byIdentity.size()) << where;
  }

  void steps(int count, bool next, const std::string& where)
  {
    for (int i = 0; i < count; i++)
    {
      next ? m_window.NextBtnClicked() : m_window.PrevBtnClicked();
      observe(where + " " + std::to_string(i));
    }
  }

  // About six boxes spread over the list.
  void clicks(bool descending, const std::string& where)
  {
    const int boxes = int(m_window.m_fetch.entries.size());
    for (int i = 0; i < boxes; i += std::max(3, boxes / 6))
    {
      const int box = descending ? boxes - 1 - i : i;
      m_window.dockListPictureClicked(box);
      observe(where + " box " + std::to_string(box));
    }
  }

  // Open in one order, step forward and back, click, then the other order.
  void walk(bool displayFirst)
  {
    const QString path  = QString::fromStdString(pathOf(reproducer().file));
    displayFirst ? m_window.DisplayOrderRadioBtnClicked() : m_window.DecodingOrderRadioBtnClicked();
    m_window.ui.labelFilePath->setText(path);
    m_window.AnalyzeBitstream(path);
    observe("opened");
    // Past the end of the small files; far enough into the large ones to
    // release and decode again under the small budget.
    const int units = std::min(int(m_window.m_fetch.entries.size()) + 2, MOST_STEPS);
    steps(units, true, "next");
    // Stepping past the last picture reads the file to its end.
    EXPECT_TRUE(units == MOST_STEPS || m_window.m_fetch.fileExhausted);
    steps(units, false, "prev");
    clicks(true, "clicks");
    displayFirst ? m_window.DecodingOrderRadioBtnClicked() : m_window.DisplayOrderRadioBtnClicked();
    clicks(false, "other order clicks");
    steps(units / 2, false, "other order prev");
    steps(units, true, "other order next");
  }

  std::map<std::pair<int, int>, uint64_t> m_seen;
  MessageBoxWatch                         m_boxes;
  OrvoAnalyzer                            m_window;
};

TEST_P(RobustnessTest, StepsThroughWithTheOutcomeOfTheRule)
{
  m_window.m_fetch.budget = std::get<1>(GetParam());
  walk(true);
  EXPECT_EQ(reproducer().failures, m_boxes.seen.size()) << m_boxes.seen.join("\n").toStdString();
  for (const QString& seen: m_boxes.seen)
  {
    EXPECT_TRUE(seen.startsWith("Orvo Version miss match!|")) << seen.toStdString();
  }
  // Opened again, the other order first: the same samples under the same
  // identities. (A picture that decodes to other samples when decoded again
  // is not shown then, so one walk alone may show fewer.)
  m_boxes.seen.clear();
  walk(false);
  // Decoding again from an earlier random-access point may also reach a
  // picture that the first pass lost to a failure.
  if (std::get<1>(GetParam()) != DEFAULT_PICTURE_BUDGET)
  {
    EXPECT_LE(reproducer().pictures, int(m_seen.size()));
  }
  else
  {
    EXPECT_EQ(reproducer().pictures, int(m_seen.size()));
  }
  EXPECT_EQ(reproducer().failures, m_boxes.seen.size()) << m_boxes.seen.join("\n").toStdString();

  SampleCoderConfig cfg;
  cfg.width  = 64;
  cfg.height = 64;
  StreamFile good(codeSyntheticStream(cfg, 3));
  m_boxes.seen.clear();
  m_window.DisplayOrderRadioBtnClicked();
  m_window.AnalyzeBitstream(good.path());
  m_window.NextBtnClicked();
  ASSERT_NE(nullptr, g_pMainPaintWidget->m_picture) << m_boxes.seen.join("\n").toStdString();
  EXPECT_EQ(1, m_window.m_curPOC);
  EXPECT_TRUE(m_boxes.seen.isEmpty()) << m_boxes.seen.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Reproducers, RobustnessTest,
                         testing::Combine(testing::ValuesIn(REPRODUCERS),
                                          testing::Values(DEFAULT_PICTURE_BUDGET, SMALL_BUDGET, ONE_BYTE)),
                         [](const testing::TestParamInfo<RobustnessTest::ParamType>& info) {
                           std::string name = std::get<0>(info.param).file;
                           name             = name.substr(0, name.find('.'));
                           for (char& c: name)
                           {
                             c = c == '-' ? '_' : c;
                           }
                           const uint64_t budget = std::get<1>(info.param);
                           return name + (budget == SMALL_BUDGET ? "_1MB" : budget == ONE_BYTE ? "_1byte" : "");
                         });

namespace
{
// The budget the window reads when it is made, as a user sets it.
class BudgetSetting
{
public:
  explicit BudgetSetting(const char* mb) { qputenv("ORVO_PICTURE_BUDGET_MB", mb); }
  ~BudgetSetting() { qunsetenv("ORVO_PICTURE_BUDGET_MB"); }
};
}   // namespace

// The picture finished before a failing slice is reached by Next and by its
// box whatever the budget, and the file ends after the failure: Next stays
// on the last picture, Prev goes back and steps on again.
TEST(RobustnessBudgetTest, PictureBeforeAFailingSliceIsReachedAtEveryBudget)
{
  const QString path = QString::fromStdString(pathOf("failed-slice-stops-navigation.bin"));
  for (const char* mb: { "64", "8", "1", "" })
  {
    SCOPED_TRACE(std::string("budget ") + mb);
    BudgetSetting   budget(mb);
    MessageBoxWatch boxes;
    OrvoAnalyzer    window;
    window.AnalyzeBitstream(path);
    ASSERT_NE(nullptr, g_pMainPaintWidget->m_picture);
    EXPECT_EQ(8, window.m_curPOC);
    const std::pair<const char*, std::function<void()>> actions[] = {
      { "next", [&] { window.NextBtnClicked(); } },
      { "next at the end", [&] { window.NextBtnClicked(); } },
      { "prev", [&] { window.PrevBtnClicked(); } },
      { "box 1", [&] { window.dockListPictureClicked(1); } },
      { "box 0", [&] { window.dockListPictureClicked(0); } },
      { "next again", [&] { window.NextBtnClicked(); } },
    };
    const int expectedPoc[] = { 13, 13, 8, 13, 8, 13 };
    for (size_t i = 0; i < std::size(actions); i++)
    {
      actions[i].second();
      ASSERT_NE(nullptr, g_pMainPaintWidget->m_picture) << actions[i].first;
      EXPECT_EQ(expectedPoc[i], window.m_curPOC) << actions[i].first;
      EXPECT_EQ(expectedPoc[i], g_pMainPaintWidget->m_picture->poc) << actions[i].first;
    }
    EXPECT_TRUE(window.m_fetch.fileExhausted);
    ASSERT_EQ(1, boxes.seen.size()) << boxes.seen.join("\n").toStdString();
    EXPECT_TRUE(boxes.seen[0].contains("Invalid state")) << boxes.seen[0].toStdString();
  }
}

// A step that meets a failure and finds no picture leaves the view empty
// after the report; the other step shows the picture it left again, in
// both orders.
TEST(RobustnessStepTest, StepBackAfterAFailedStepShowsThePictureItLeft)
{
  const QString path = QString::fromStdString(pathOf("first-slice-fails-second-decodes.bin"));
  for (const bool decodingOrder: { false, true })
  {
    SCOPED_TRACE(decodingOrder ? "decoding order" : "display order");
    MessageBoxWatch boxes;
    OrvoAnalyzer    window;
    decodingOrder ? window.DecodingOrderRadioBtnClicked() : window.DisplayOrderRadioBtnClicked();
    window.AnalyzeBitstream(path);
    ASSERT_NE(nullptr, g_pMainPaintWidget->m_picture);
    const int first = window.m_curPOC;
    window.NextBtnClicked();
    ASSERT_EQ(1, boxes.seen.size());
    EXPECT_EQ(nullptr, g_pMainPaintWidget->m_picture);
    window.NextBtnClicked();
    EXPECT_EQ(nullptr, g_pMainPaintWidget->m_picture) << "nothing after it";
    window.PrevBtnClicked();
    ASSERT_NE(nullptr, g_pMainPaintWidget->m_picture);
    EXPECT_EQ(first, g_pMainPaintWidget->m_picture->poc);
    EXPECT_EQ(first, window.m_curPOC);
    // Back on the picture, the steps go from it again.
    window.PrevBtnClicked();
    window.NextBtnClicked();
    ASSERT_NE(nullptr, g_pMainPaintWidget->m_picture);
    EXPECT_EQ(first, g_pMainPaintWidget->m_picture->poc);
    EXPECT_EQ(1, boxes.seen.size());
  }
}
