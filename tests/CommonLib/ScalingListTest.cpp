/*
 * Checks ScalingList's default values and default tables, reference copies, the prediction-mode
 * search and DC repair, plus the text it writes and the parser that reads that text back. The file
 * tests write generated text to a temporary file owned by the ScalingListFile fixture. They parse
 * it with xParseScalingList, which returns true on failure, and compare what was captured from
 * standard error. Most edited files start from defaultListsText, the output of a list set to its
 * defaults.
 */
#include "CommonLib/ScalingList.h"

#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
// Coefficient i gets (base + i) % 256, so values stay in the parser's 0..255 range and different
// bases give different lists.
void fillList(ScalingList& sl, int sizeId, int listId, int base)
{
  std::vector<int>& coef = sl.getScalingListAddress(sizeId, listId);
  for (size_t i = 0; i < coef.size(); i++)
  {
    coef[i] = (base + int(i)) % 256;
  }
}

// A scaling-list file in the test's temporary folder, removed afterwards.
class ScalingListFile : public testing::Test
{
protected:
  void SetUp() override
  {
    // mkstemp replaces the X's with a unique suffix and creates the file; only the path is kept,
    // so the descriptor is closed at once.
    char name[] = "/tmp/orvo-scaling-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_NE(-1, fd);
    close(fd);
    m_path = name;
  }
  // If a test already deleted the file, std::remove just returns an error that is ignored.
  void TearDown() override { std::remove(m_path.c_str()); }

  // Each write truncates the file, so one fixture can serve several cases in turn.
  void write(const std::string& text) const { std::ofstream(m_path) << text; }

  // Parses the file into list and returns what went to standard error.
  std::string parse(ScalingList& list, bool expectFailure) const
  {
    // Standard error is captured around the parse so each message can be compared exactly.
    testing::internal::CaptureStderr();
    const bool failed = list.xParseScalingList(m_path);
    EXPECT_EQ(expectFailure, failed);
    return testing::internal::GetCapturedStderr();
  }

  std::string m_path;
};

// The text form of a list set to its defaults, which the failure cases edit.
std::string defaultListsText()
{
  ScalingList sl;
  sl.setDefaultScalingList();
  std::ostringstream os;
  sl.outputScalingLists(os);
  return os.str();
}
}   // namespace

TEST(ScalingList, DefaultsAreSixteenEverywhere)
{
  ScalingList sl;
  for (int sizeId = 0; sizeId < SCALING_LIST_SIZE_NUM; sizeId++)
  {
    for (int listId = 0; listId < SCALING_LIST_NUM; listId++)
    {
      // A fresh list is all zeros with min(64, g_scalingListSize[sizeId]) entries.
      EXPECT_EQ(std::vector<int>(size_t(std::min(64, g_scalingListSize[sizeId])), 0),
                sl.getScalingListAddress(sizeId, listId));
    }
  }
  sl.setDefaultScalingList();
  // After setDefaultScalingList every entry and every DC is 16; the entry counts per size come
  // from this table.
  const int expectedCounts[SCALING_LIST_SIZE_NUM] = { 1, 4, 16, 64, 64, 64, 64, 64 };
  for (int sizeId = 0; sizeId < SCALING_LIST_SIZE_NUM; sizeId++)
  {
    for (int listId = 0; listId < SCALING_LIST_NUM; listId++)
    {
      EXPECT_EQ(std::vector<int>(size_t(expectedCounts[sizeId]), 16), sl.getScalingListAddress(sizeId, listId))
        << sizeId << "/" << listId;
      EXPECT_EQ(16, sl.getScalingListDC(sizeId, listId)) << sizeId << "/" << listId;
    }
  }
}

TEST(ScalingList, DefaultAddressSplitsIntraAndInterAtListTwo)
{
  struct Case
  {
    int        sizeId;
    int        listId;
    const int* expected;
  };
  // Size IDs 0 and 2 map to the transform-skip 4x4 table; at sizes 3 and 7, lists 0 and 1 take the
  // intra 8x8 table and lists from 2 on take the inter one.
  const Case cases[] = {
    { 0, 0, g_quantTSDefault4x4 },    { 2, 5, g_quantTSDefault4x4 },     { 3, 1, g_quantIntraDefault8x8 },
    { 3, 2, g_quantInterDefault8x8 }, { 7, 0, g_quantIntraDefault8x8 }, { 7, 5, g_quantInterDefault8x8 },
  };
  for (const Case& c: cases)
  {
    EXPECT_EQ(c.expected, ScalingList::getScalingListDefaultAddress(c.sizeId, c.listId)) << c.sizeId << "/" << c.listId;
  }
  // Size IDs outside 0..7 raise.
  EXPECT_TRUE(raisesCheck([] { ScalingList::getScalingListDefaultAddress(8, 0); }, "Invalid scaling list"));
  EXPECT_TRUE(raisesCheck([] { ScalingList::getScalingListDefaultAddress(-1, 0); }, "Invalid scaling list"));
}

TEST(ScalingList, ReferenceCopyTakesTheDefaultForItselfAndLeavesDc)
{
  ScalingList sl;
  fillList(sl, 3, 1, 40);
  sl.setScalingListDC(3, 4, 99);

  // A reference to the list itself means its default, which at size 3 is 64 entries of 16.
  sl.processRefMatrix(3, 4, 4);
  EXPECT_EQ(std::vector<int>(64, 16), sl.getScalingListAddress(3, 4));
  // A reference to another list copies its coefficients but leaves this list's DC at 99.
  sl.processRefMatrix(3, 4, 1);
  EXPECT_EQ(sl.getScalingListAddress(3, 1), sl.getScalingListAddress(3, 4));
  EXPECT_EQ(99, sl.getScalingListDC(3, 4));

  // The reference ID is a stream value (list minus a coded delta).
  EXPECT_TRUE(raisesCheck([&] { sl.processRefMatrix(3, 4, -1); }, "Invalid reference scaling list -1"));
  // Only list IDs 0..5 are valid references, and size IDs stop at 7.
  EXPECT_TRUE(raisesCheck([&] { sl.processRefMatrix(3, 4, 6); }, "Invalid reference scaling list 6"));
  EXPECT_TRUE(raisesCheck([&] { sl.processRefMatrix(8, 0, 0); }, "Invalid scaling list size 8"));
  EXPECT_TRUE(raisesCheck([&] { sl.setScalingListDC(0, 6, 1); }, "Invalid scaling list 6"));
}

TEST(ScalingList, PredModeFindsTheNearestEqualCandidate)
{
  struct Case
  {
    const char* name;
    int         sizeId;
    int         listId;
    int         equalTo;   // list made equal to listId; -1 none, listId itself: the default
    int         dcOfEqual;
    bool        expectedPredMode;
    int         expectedRef;
  };
  // Per the cases, a match clears the flag and records the matching list as reference, and no
  // match sets the flag and keeps -2; DC counts at 16x16 but not at 8x8, size 1 passes over list 3
  // and size 6 over list 2.
  const Case cases[] = {
    { "equal to default", 3, 4, 4, 16, false, 4 },
    { "equal to earlier list", 3, 4, 1, 16, false, 1 },
    { "unique", 3, 4, -1, 16, true, -2 },
    { "DC differs at 16x16", 4, 4, 2, 17, true, -2 },
    { "DC ignored at 8x8", 3, 4, 2, 17, false, 2 },
    { "2x2 skips luma candidate", 1, 4, 3, 16, true, -2 },
    { "2x2 chroma candidate", 1, 4, 2, 16, false, 2 },
    { "64x64 skips chroma candidate", 6, 3, 2, 16, true, -2 },
    { "64x64 luma candidate", 6, 3, 0, 16, false, 0 },
  };
  for (const Case& c: cases)
  {
    ScalingList sl;
    for (int listId = 0; listId < SCALING_LIST_NUM; listId++)
    {
      // Distinct bases make every list unique, so only the single edit below can create a match.
      fillList(sl, c.sizeId, listId, 100 + 10 * listId);
      sl.setScalingListDC(c.sizeId, listId, 16);
      // -2 is the value the unmatched cases expect to survive.
      sl.setRefMatrixId(c.sizeId, listId, -2);
    }
    if (c.equalTo == c.listId)
    {
      sl.processDefaultMatrix(c.sizeId, c.listId);
    }
    else if (c.equalTo >= 0)
    {
      sl.processRefMatrix(c.sizeId, c.listId, c.equalTo);
      // The equal list's DC is set after the copy, so the DC can differ while the coefficients
      // match.
      sl.setScalingListDC(c.sizeId, c.equalTo, c.dcOfEqual);
    }
    // Searches the candidates for this one list and sets its flag and reference.
    sl.checkPredMode(c.sizeId, c.listId);
    EXPECT_EQ(c.expectedPredMode, sl.getScalingListPredModeFlag(c.sizeId, c.listId)) << c.name;
    EXPECT_EQ(c.expectedRef, sl.getRefMatrixId(c.sizeId, c.listId)) << c.name;
  }
}

TEST(ScalingList, DefaultCheckAndDcRepair)
{
  ScalingList sl;
  // Fresh lists are all zero and match no default.
  EXPECT_FALSE(sl.checkDefaultScalingList()) << "all-zero lists are not defaults";
  // One list at its default already makes the check true, while every other list is still zero.
  sl.processDefaultMatrix(5, 2);
  EXPECT_TRUE(sl.checkDefaultScalingList());

  // A default of size 1 (2x2) luma of list 0 is not looked at: only odd lists take part there.
  ScalingList luma2x2;
  luma2x2.processDefaultMatrix(1, 0);
  EXPECT_FALSE(luma2x2.checkDefaultScalingList());

  ScalingList dc;
  // A DC of 0 at 16x16 makes the repair reset list (4,1) to its default: 64 entries of 16 and DC
  // 16.
  dc.setScalingListDC(4, 1, 0);
  // List (4,2) holds 1, 2, 3, ... and gets DC 5, which the repair leaves alone.
  fillList(dc, 4, 2, 1);
  dc.setScalingListDC(4, 2, 5);
  dc.checkDcOfMatrix();
  EXPECT_EQ(std::vector<int>(64, 16), dc.getScalingListAddress(4, 1));
  EXPECT_EQ(16, dc.getScalingListDC(4, 1));
  EXPECT_EQ(5, dc.getScalingListDC(4, 2)) << "a list with a DC value is left alone";
  EXPECT_EQ(1, dc.getScalingListAddress(4, 2)[0]);
}

TEST(ScalingList, TextFormLayout)
{
  const std::string text = defaultListsText();
  // Each value is written four wide followed by ", ", each row ends its line and a blank line ends
  // each matrix; the text starts with the 2x2 chroma U list.
  EXPECT_EQ(0u, text.find("INTRA2X2_CHROMAU =\n   16,  16, \n   16,  16, \n\nINTER2X2_LUMA =\n"));
  EXPECT_NE(std::string::npos, text.find("INTER4X4_CHROMAV =\n   16,  16,  16,  16, \n   16,  16,  16,  16, \n"
                                         "   16,  16,  16,  16, \n   16,  16,  16,  16, \n\n"));
  // The DC entry follows its 16x16 matrix as a named block of its own.
  EXPECT_NE(std::string::npos, text.find(" 16, \nINTRA16X16_LUMA_DC = \n   16\n\n"));
  // Inter 64x64 chroma U is written under a name that marks it as taken from the 16x16 list.
  EXPECT_NE(std::string::npos, text.find("INTER64X64_CHROMAU_FROM16x16_CHROMAU =\n"));
  EXPECT_EQ(std::string::npos, text.find("INTRA64X64_CHROMAU")) << "odd lists of 64x64 are not written";
  EXPECT_EQ(std::string::npos, text.find("INTRA2X2_LUMA")) << "even lists of 2x2 are not written";
}

TEST_F(ScalingListFile, RoundTripsWrittenLists)
{
  ScalingList written;
  // Sizes 1 to 6 get distinct coefficients and DCs, and parsing them back must print nothing.
  for (int sizeId = 1; sizeId <= 6; sizeId++)
  {
    for (int listId = 0; listId < SCALING_LIST_NUM; listId++)
    {
      fillList(written, sizeId, listId, sizeId * 31 + listId * 7);
      written.setScalingListDC(sizeId, listId, sizeId * 10 + listId);
    }
  }
  std::ostringstream os;
  written.outputScalingLists(os);
  write(os.str());

  ScalingList read;
  EXPECT_EQ("", parse(read, false));
  for (int sizeId = 1; sizeId <= 6; sizeId++)
  {
    for (int listId = 0; listId < SCALING_LIST_NUM; listId++)
    {
      // Mirrors the writer: 2x2 keeps odd lists, 64x64 even ones, and the other sizes all six.
      const bool inFile = sizeId == 1 ? listId % 2 == 1 : sizeId == 6 ? listId % 2 == 0 : true;
      if (!inFile)
      {
        continue;
      }
      EXPECT_EQ(written.getScalingListAddress(sizeId, listId), read.getScalingListAddress(sizeId, listId))
        << sizeId << "/" << listId;
      // From 16x16 up the DC has its own line; below that the parsed DC equals the first
      // coefficient.
      const int expectedDc = sizeId >= 4 ? sizeId * 10 + listId : written.getScalingListAddress(sizeId, listId)[0];
      EXPECT_EQ(expectedDc, read.getScalingListDC(sizeId, listId)) << sizeId << "/" << listId;
    }
  }
}

TEST_F(ScalingListFile, DcLineIsNotTakenForTheMatrix)
{
  // The DC entry comes first; its value would parse as the first coefficient.
  std::string       text   = defaultListsText();
  const std::string dcText = "INTRA16X16_LUMA_DC = \n   16\n";
  text.erase(text.find(dcText), dcText.size());
  const std::string matrixHead = "INTRA16X16_LUMA =\n";
  const size_t      at         = text.find(matrixHead);
  ASSERT_NE(std::string::npos, at);
  // Replaces the first value "   16" with "    7", so the coefficient and the DC of 200 can be
  // told apart.
  text.replace(at + matrixHead.size(), 5, "    7");
  text.insert(at, "INTRA16X16_LUMA_DC = \n  200\n");
  write(text);

  ScalingList read;
  EXPECT_EQ("", parse(read, false));
  EXPECT_EQ(7, read.getScalingListAddress(4, 0)[0]);
  EXPECT_EQ(200, read.getScalingListDC(4, 0)) << "the first line holding the DC name gives the DC value";
}

TEST_F(ScalingListFile, ReportsEachFailure)
{
  const std::string defaults = defaultListsText();
  // Cuts from the first occurrence of from up to the next occurrence of to after it, dropping one
  // named block.
  auto without = [&](const std::string& from, const std::string& to) {
    std::string text = defaults;
    const size_t at  = text.find(from);
    return text.substr(0, at) + text.substr(text.find(to, at));
  };
  // Overwrites the first five characters of the line after the name's header, which is the first
  // value field.
  auto withValue = [&](const std::string& name, const std::string& value) {
    std::string text = defaults;
    const size_t at  = text.find("\n", text.find(name + " ")) + 1;
    text.replace(at, 5, value);
    return text;
  };
  struct Case
  {
    const char* name;
    std::string text;
    std::string expected;   // %s is the file name
  };
  const Case cases[] = {
    { "missing DC", without("INTER32X32_LUMA_DC", "\n\n"),
      "Error: cannot find DC Matrix INTER32X32_LUMA_DC from scaling list file %s\n" },
    { "missing matrix", without("INTER8X8_CHROMAU =", "INTER8X8_CHROMAV"),
      "Error: cannot find Matrix INTER8X8_CHROMAU from scaling list file %s\n" },
    { "coefficient out of range", withValue("INTRA4X4_LUMA", " 256,"),
      "Error: QMatrix entry #0 of value 256 for Matrix INTRA4X4_LUMA from scaling list file %s at file position "
      "@ is out of range (0 to 255)\n" },
    { "negative coefficient", withValue("INTRA4X4_LUMA", "  -1,"),
      "Error: QMatrix entry #0 of value -1 for Matrix INTRA4X4_LUMA from scaling list file %s at file position "
      "@ is out of range (0 to 255)\n" },
    { "unreadable coefficient", withValue("INTRA4X4_LUMA", "  x, "),
      "Error: cannot read value #0 for Matrix INTRA4X4_LUMA from scaling list file %s at file position @\n" },
    { "DC out of range", withValue("INTRA16X16_LUMA_DC", "  300"),
      "Error: DC value 300 for Matrix INTRA16X16_LUMA from scaling list file %s at file position @ is out of range "
      "(0 to 255)\n" },
    { "unreadable DC", withValue("INTRA16X16_LUMA_DC", "  zz "),
      "Error: cannot read DC INTRA16X16_LUMA_DC from scaling list file %s at file position @\n" },
  };
  for (const Case& c: cases)
  {
    write(c.text);
    ScalingList     read;
    std::string     expected = c.expected;
    // Only the first %s is replaced; each expected text holds exactly one.
    expected.replace(expected.find("%s"), 2, m_path);
    std::string actual = parse(read, true);
    // File positions depend on the layout; only their presence is compared.
    const size_t posAt = expected.find('@');
    if (posAt != std::string::npos)
    {
      const size_t digitsEnd = actual.find_first_not_of("0123456789", posAt);
      ASSERT_NE(std::string::npos, digitsEnd) << c.name;
      EXPECT_GT(digitsEnd, posAt) << c.name;
      actual.replace(posAt, digitsEnd - posAt, "@");
    }
    EXPECT_EQ(expected, actual) << c.name;
  }
}

TEST_F(ScalingListFile, MissingFileAndMissingNameFail)
{
  ScalingList sl;
  // Deleting the fixture's file first makes the open fail.
  std::remove(m_path.c_str());
  EXPECT_EQ("Error: cannot open scaling list file " + m_path + " for reading\n", parse(sl, true));

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // An empty name fails and prints help to standard output: the permitted names, then an example
  // file built from the defaults.
  EXPECT_TRUE(sl.xParseScalingList(""));
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ("Error: no scaling list file specified. Help on scaling lists being output\n", err);
  EXPECT_NE(std::string::npos, out.find("The permitted matrix names are:\n  INTRA2X2_CHROMAU\n"));
  EXPECT_NE(std::string::npos, out.find("\n\nExample scaling list file using default values:\n\nINTRA2X2_CHROMAU =\n"));
}
