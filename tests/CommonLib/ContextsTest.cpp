/*
 * Checks the CABAC context configuration and probability models against fixed numbers. It covers
 * each context set's offset, size and first and last entries in the four tables; sets built from
 * several others; range checks on increments and table sizes; the two-rate model's init, window
 * codes, updates and LPS ranges; and the renormalisation and fractional-bit tables. The context
 * store and Ctx state that hold all 386 models are tested through init, loadPStates, setWinSizes
 * and copyFrom on a store built with its full buffer. A default-constructed store is empty and
 * refuses init. Check failures are compared by their full text through expectCheck.
 */
#include "CommonLib/Contexts.h"

#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Every Contexts check names the same source path, so the cases give only the message and the
// function that failed.
void expectCheck(const std::string& message, const char* func, const std::string& text)
{
  expectCheckIn(message, func, "../source/Lib/CommonLib/Contexts", text);
}

// Returns a model after init alone; its rate stays at the default 8 that InitFromQpAndInitValue
// expects, so a caller that needs a window must set it afterwards.
BinProbModel_Std initialised(int qp, int initValue)
{
  BinProbModel_Std model;
  model.init(qp, initValue);
  return model;
}
}   // namespace

// The sets must tile the 386 contexts in declaration order with no gap or overlap: each offset
// equals the end of the set before it, so resizing or inserting a set shifts every later offset in
// this list and in the init tables.
TEST(ContextSetCfg, EverySetHasItsRangeAndInitValues)
{
  struct Case
  {
    const char* name;
    CtxSet      set;
    uint16_t    offset;
    uint16_t    size;
    uint8_t     first[4];   // init types 0, 1, 2, window code of the set's first context
    uint8_t     last[4];    // the same of its last context
  };
  // Table 3 holds window codes rather than init values; a set of size 1 has equal first and last
  // entries.
  const Case cases[] = {
    { "SplitFlag", ContextSetCfg::SplitFlag, 0, 9, { 18, 18, 19, 12 }, { 23, 31, 31, 9 } },
    { "SplitQtFlag", ContextSetCfg::SplitQtFlag, 9, 6, { 26, 20, 12, 0 }, { 21, 6, 22, 12 } },
    { "SplitHvFlag", ContextSetCfg::SplitHvFlag, 15, 5, { 43, 36, 43, 9 }, { 44, 52, 44, 8 } },
    { "Split12Flag", ContextSetCfg::Split12Flag, 20, 4, { 28, 36, 51, 12 }, { 29, 22, 37, 13 } },
    { "ModeConsFlag", ContextSetCfg::ModeConsFlag, 24, 2, { 40, 25, 35, 1 }, { 28, 12, 35, 0 } },
    { "SkipFlag", ContextSetCfg::SkipFlag, 26, 3, { 57, 57, 0, 5 }, { 53, 45, 36, 8 } },
    { "MergeFlag", ContextSetCfg::MergeFlag, 29, 1, { 6, 6, 19, 5 }, { 6, 6, 19, 5 } },
    { "RegularMergeFlag", ContextSetCfg::RegularMergeFlag, 30, 2, { 31, 38, 35, 5 }, { 15, 7, 35, 5 } },
    { "MergeIdx", ContextSetCfg::MergeIdx, 32, 1, { 41, 43, 34, 4 }, { 41, 43, 34, 4 } },
    { "MmvdFlag", ContextSetCfg::MmvdFlag, 33, 1, { 48, 26, 35, 4 }, { 48, 26, 35, 4 } },
    { "MmvdMergeIdx", ContextSetCfg::MmvdMergeIdx, 34, 1, { 43, 43, 35, 10 }, { 43, 43, 35, 10 } },
    { "MmvdStepMvpIdx", ContextSetCfg::MmvdStepMvpIdx, 35, 1, { 51, 60, 35, 0 }, { 51, 60, 35, 0 } },
    { "PredMode", ContextSetCfg::PredMode, 36, 2, { 40, 40, 35, 5 }, { 50, 35, 35, 2 } },
    { "MultiRefLineIdx", ContextSetCfg::MultiRefLineIdx, 38, 2, { 25, 25, 25, 6 }, { 50, 57, 51, 8 } },
    { "IntraLumaMpmFlag", ContextSetCfg::IntraLumaMpmFlag, 40, 1, { 36, 36, 45, 6 }, { 36, 36, 45, 6 } },
    { "IntraLumaPlanarFlag", ContextSetCfg::IntraLumaPlanarFlag, 41, 2, { 13, 12, 13, 4 }, { 21, 13, 28, 5 } },
    { "CclmModeFlag", ContextSetCfg::CclmModeFlag, 43, 1, { 19, 42, 59, 4 }, { 19, 42, 59, 4 } },
    { "IntraChromaPredMode", ContextSetCfg::IntraChromaPredMode, 44, 1, { 25, 33, 19, 6 }, { 25, 33, 19, 6 } },
    { "MipFlag", ContextSetCfg::MipFlag, 45, 4, { 41, 41, 33, 9 }, { 26, 26, 25, 5 } },
    { "DeltaQP", ContextSetCfg::DeltaQP, 49, 2, { 35, 35, 35, 8 }, { 35, 35, 35, 8 } },
    { "InterDir", ContextSetCfg::InterDir, 51, 5, { 6, 7, 35, 0 }, { 25, 33, 35, 0 } },
    { "RefPic", ContextSetCfg::RefPic, 56, 2, { 13, 27, 35, 0 }, { 20, 35, 35, 4 } },
    { "SubblockMergeFlag", ContextSetCfg::SubblockMergeFlag, 58, 3, { 56, 56, 35, 4 }, { 60, 37, 35, 4 } },
    { "AffineFlag", ContextSetCfg::AffineFlag, 61, 3, { 27, 12, 35, 4 }, { 29, 6, 35, 0 } },
    { "AffineType", ContextSetCfg::AffineType, 64, 1, { 35, 35, 35, 4 }, { 35, 35, 35, 4 } },
    { "AffMergeIdx", ContextSetCfg::AffMergeIdx, 65, 1, { 4, 5, 35, 0 }, { 4, 5, 35, 0 } },
    { "GBiIdx", ContextSetCfg::GBiIdx, 66, 1, { 20, 5, 35, 0 }, { 20, 5, 35, 0 } },
    { "Mvd", ContextSetCfg::Mvd, 67, 2, { 51, 44, 14, 9 }, { 58, 43, 45, 5 } },
    { "BDPCMMode", ContextSetCfg::BDPCMMode, 69, 2, { 35, 35, 35, 8 }, { 35, 35, 35, 8 } },
    { "QtRootCbf", ContextSetCfg::QtRootCbf, 71, 1, { 12, 5, 6, 4 }, { 12, 5, 6, 4 } },
    { "QtCbf[0]", ContextSetCfg::QtCbf[0], 72, 4, { 15, 15, 7, 5 }, { 14, 7, 7, 8 } },
    { "QtCbf[1]", ContextSetCfg::QtCbf[1], 76, 1, { 25, 25, 12, 5 }, { 25, 25, 12, 5 } },
    { "QtCbf[2]", ContextSetCfg::QtCbf[2], 77, 2, { 9, 25, 33, 2 }, { 44, 29, 21, 1 } },
    { "SigCoeffGroup[0]", ContextSetCfg::SigCoeffGroup[0], 79, 2, { 25, 25, 18, 8 }, { 37, 30, 31, 5 } },
    { "SigCoeffGroup[1]", ContextSetCfg::SigCoeffGroup[1], 81, 2, { 25, 25, 25, 5 }, { 37, 52, 7, 8 } },
    { "SigFlag[0]", ContextSetCfg::SigFlag[0], 83, 12, { 17, 17, 25, 12 }, { 45, 30, 38, 10 } },
    { "SigFlag[1]", ContextSetCfg::SigFlag[1], 95, 8, { 9, 17, 25, 9 }, { 53, 38, 46, 9 } },
    { "SigFlag[2]", ContextSetCfg::SigFlag[2], 103, 12, { 26, 19, 11, 9 }, { 39, 39, 39, 0 } },
    { "SigFlag[3]", ContextSetCfg::SigFlag[3], 115, 8, { 34, 35, 19, 8 }, { 39, 39, 39, 0 } },
    { "SigFlag[4]", ContextSetCfg::SigFlag[4], 123, 12, { 19, 19, 18, 8 }, { 39, 39, 39, 0 } },
    { "SigFlag[5]", ContextSetCfg::SigFlag[5], 135, 8, { 34, 34, 26, 8 }, { 39, 39, 39, 0 } },
    { "ParFlag[0]", ContextSetCfg::ParFlag[0], 143, 21, { 33, 18, 33, 8 }, { 43, 20, 20, 13 } },
    { "ParFlag[1]", ContextSetCfg::ParFlag[1], 164, 11, { 33, 25, 33, 9 }, { 43, 43, 43, 13 } },
    { "GtxFlag[0]", ContextSetCfg::GtxFlag[0], 175, 21, { 25, 17, 25, 1 }, { 29, 21, 22, 9 } },
    { "GtxFlag[1]", ContextSetCfg::GtxFlag[1], 196, 11, { 25, 17, 48, 1 }, { 37, 29, 37, 9 } },
    { "GtxFlag[2]", ContextSetCfg::GtxFlag[2], 207, 21, { 0, 0, 25, 9 }, { 38, 38, 23, 13 } },
    { "GtxFlag[3]", ContextSetCfg::GtxFlag[3], 228, 11, { 0, 0, 40, 9 }, { 46, 31, 46, 9 } },
    { "LastX[0]", ContextSetCfg::LastX[0], 239, 20, { 14, 6, 6, 8 }, { 20, 19, 58, 0 } },
    { "LastX[1]", ContextSetCfg::LastX[1], 259, 3, { 11, 19, 12, 2 }, { 3, 18, 3, 1 } },
    { "LastY[0]", ContextSetCfg::LastY[0], 262, 20, { 13, 5, 13, 8 }, { 41, 27, 34, 0 } },
    { "LastY[1]", ContextSetCfg::LastY[1], 282, 3, { 11, 11, 12, 6 }, { 19, 18, 3, 2 } },
    { "MVPIdx", ContextSetCfg::MVPIdx, 285, 1, { 34, 49, 42, 12 }, { 34, 49, 42, 12 } },
    { "SmvdFlag", ContextSetCfg::SmvdFlag, 286, 1, { 50, 28, 35, 5 }, { 50, 28, 35, 5 } },
    { "SaoMergeFlag", ContextSetCfg::SaoMergeFlag, 287, 1, { 2, 60, 59, 0 }, { 2, 60, 59, 0 } },
    { "SaoTypeIdx", ContextSetCfg::SaoTypeIdx, 288, 1, { 10, 5, 5, 0 }, { 10, 5, 5, 0 } },
    { "TransquantBypassFlag", ContextSetCfg::TransquantBypassFlag, 289, 1, { 35, 35, 35, 8 }, { 35, 35, 35, 8 } },
    { "LFNSTIdx", ContextSetCfg::LFNSTIdx, 290, 2, { 45, 38, 35, 8 }, { 37, 45, 45, 8 } },
    { "PLTFlag", ContextSetCfg::PLTFlag, 292, 1, { 35, 35, 35, 8 }, { 35, 35, 35, 8 } },
    { "RotationFlag", ContextSetCfg::RotationFlag, 293, 1, { 35, 35, 35, 8 }, { 35, 35, 35, 8 } },
    { "RunTypeFlag", ContextSetCfg::RunTypeFlag, 294, 1, { 35, 35, 35, 8 }, { 35, 35, 35, 8 } },
    { "IdxRunModel", ContextSetCfg::IdxRunModel, 295, 5, { 35, 35, 35, 8 }, { 35, 35, 35, 8 } },
    { "CopyRunModel", ContextSetCfg::CopyRunModel, 300, 3, { 35, 35, 35, 8 }, { 35, 35, 35, 8 } },
    { "RdpcmFlag", ContextSetCfg::RdpcmFlag, 303, 2, { 35, 35, 35, 8 }, { 35, 35, 35, 8 } },
    { "RdpcmDir", ContextSetCfg::RdpcmDir, 305, 2, { 35, 35, 35, 8 }, { 35, 35, 35, 8 } },
    { "MTSIndex", ContextSetCfg::MTSIndex, 307, 11, { 29, 29, 20, 8 }, { 35, 35, 35, 8 } },
    { "ISPMode", ContextSetCfg::ISPMode, 318, 2, { 48, 33, 33, 9 }, { 43, 43, 43, 2 } },
    { "SbtFlag", ContextSetCfg::SbtFlag, 320, 2, { 57, 57, 35, 1 }, { 58, 58, 35, 5 } },
    { "SbtQuadFlag", ContextSetCfg::SbtQuadFlag, 322, 1, { 42, 42, 35, 10 }, { 42, 42, 35, 10 } },
    { "SbtHorFlag", ContextSetCfg::SbtHorFlag, 323, 3, { 35, 20, 35, 8 }, { 20, 12, 35, 4 } },
    { "SbtPosFlag", ContextSetCfg::SbtPosFlag, 326, 1, { 28, 28, 35, 13 }, { 28, 28, 35, 13 } },
    { "CrossCompPred", ContextSetCfg::CrossCompPred, 327, 10, { 35, 35, 35, 8 }, { 35, 35, 35, 8 } },
    { "ChromaQpAdjFlag", ContextSetCfg::ChromaQpAdjFlag, 337, 1, { 35, 35, 35, 8 }, { 35, 35, 35, 8 } },
    { "ChromaQpAdjIdc", ContextSetCfg::ChromaQpAdjIdc, 338, 1, { 35, 35, 35, 8 }, { 35, 35, 35, 8 } },
    { "ImvFlag", ContextSetCfg::ImvFlag, 339, 5, { 58, 59, 35, 0 }, { 52, 60, 35, 1 } },
    { "ctbAlfFlag", ContextSetCfg::ctbAlfFlag, 344, 9, { 26, 6, 39, 0 }, { 54, 54, 39, 0 } },
    { "ctbAlfAlternative", ContextSetCfg::ctbAlfAlternative, 353, 2, { 18, 20, 44, 0 }, { 18, 12, 44, 0 } },
    { "AlfUseLatestFilt", ContextSetCfg::AlfUseLatestFilt, 355, 1, { 58, 50, 31, 0 }, { 58, 50, 31, 0 } },
    { "AlfUseTemporalFilt", ContextSetCfg::AlfUseTemporalFilt, 356, 1, { 53, 53, 35, 0 }, { 53, 53, 35, 0 } },
    { "MHIntraFlag", ContextSetCfg::MHIntraFlag, 357, 1, { 58, 58, 35, 1 }, { 58, 58, 35, 1 } },
    { "IBCFlag", ContextSetCfg::IBCFlag, 358, 3, { 0, 0, 17, 1 }, { 30, 37, 36, 8 } },
    { "JointCbCrFlag", ContextSetCfg::JointCbCrFlag, 361, 3, { 51, 36, 43, 1 }, { 45, 45, 51, 0 } },
    { "TsSigCoeffGroup", ContextSetCfg::TsSigCoeffGroup, 364, 3, { 18, 18, 11, 5 }, { 37, 29, 38, 5 } },
    { "TsSigFlag", ContextSetCfg::TsSigFlag, 367, 3, { 25, 40, 25, 13 }, { 37, 44, 38, 8 } },
    { "TsParFlag", ContextSetCfg::TsParFlag, 370, 1, { 11, 3, 11, 6 }, { 11, 3, 11, 6 } },
    { "TsGtxFlag", ContextSetCfg::TsGtxFlag, 371, 5, { 35, 35, 35, 8 }, { 5, 4, 3, 1 } },
    { "TsLrg1Flag", ContextSetCfg::TsLrg1Flag, 376, 4, { 19, 18, 11, 4 }, { 35, 35, 35, 8 } },
    { "TsResidualSign", ContextSetCfg::TsResidualSign, 380, 6, { 28, 5, 20, 1 }, { 35, 35, 35, 8 } },
  };
  unsigned next = 0;
  for (const Case& c: cases)
  {
    EXPECT_EQ(c.offset, c.set.Offset) << c.name;
    EXPECT_EQ(c.size, c.set.Size) << c.name;
    // next carries the end of the previous set, and starting it at 0 requires SplitFlag to open
    // the table.
    EXPECT_EQ(next, c.set.Offset) << c.name << " does not follow the previous set";
    next = c.set.Offset + c.set.Size;
    for (unsigned table = 0; table < 4; table++)
    {
      // Tables 0 to 2 hold init values and table 3 the window codes, all indexed directly by
      // context number.
      const std::vector<uint8_t>& values = ContextSetCfg::getInitTable(table);
      EXPECT_EQ(c.first[table], values[c.offset]) << c.name << ", table " << table << ", first context";
      EXPECT_EQ(c.last[table], values[c.offset + c.size - 1]) << c.name << ", table " << table << ", last context";
    }
  }
  // Counting the cases guards against a set dropped from the list: 87 sets whose sizes add up to
  // 386.
  EXPECT_EQ(87u, sizeof(cases) / sizeof(cases[0]));
  EXPECT_EQ(386u, next);
  EXPECT_EQ(386u, ContextSetCfg::NumberOfContexts);
  for (unsigned table = 0; table < 4; table++)
  {
    EXPECT_EQ(386u, ContextSetCfg::getInitTable(table).size()) << "table " << table;
  }
}

// A set built from others spans from the lowest offset to the end of the highest, taking in every
// set between. SplitQtFlag starts at 9 and LastY[1] ends at 282 + 3 = 285, giving 276 contexts
// whichever order the list names them in. Palette runs from RotationFlag at 293 to the end of
// CopyRunModel at 303, so 10.
TEST(ContextSetCfg, CoveringSets)
{
  struct Case
  {
    const char* name;
    CtxSet      set;
    uint16_t    offset;
    uint16_t    size;
  };
  const Case cases[] = {
    { "Palette", ContextSetCfg::Palette, 293, 10 },
    { "Sao", ContextSetCfg::Sao, 287, 2 },
    { "Alf", ContextSetCfg::Alf, 344, 13 },
    { "sets in any order", CtxSet({ ContextSetCfg::LastY[1], ContextSetCfg::SplitQtFlag }), 9, 276 },
  };
  for (const Case& c: cases)
  {
    EXPECT_EQ(c.offset, c.set.Offset) << c.name;
    EXPECT_EQ(c.size, c.set.Size) << c.name;
  }
}

// An increment is checked against the set's size before it is added to the offset:
// TsResidualSign(5) is 380 + 5, the last context, while SplitFlag(9) and MergeFlag(65535) are
// refused instead of landing in a later set.
TEST(ContextSetCfg, IncrementsAreCheckedAgainstTheSet)
{
  EXPECT_EQ(8, ContextSetCfg::SplitFlag(8));
  EXPECT_EQ(380, ContextSetCfg::TsResidualSign(0));
  EXPECT_EQ(385, ContextSetCfg::TsResidualSign(5));
  expectCheck(exceptionText([] { ContextSetCfg::SplitFlag(9); }), "operator()",
              "Specified context increment (9) exceed range of context set [0;8].");
  expectCheck(exceptionText([] { ContextSetCfg::MergeFlag(65535); }), "operator()",
              "Specified context increment (65535) exceed range of context set [0;0].");
}

TEST(ContextSetCfg, TableAndSetErrors)
{
  expectCheck(exceptionText([] { ContextSetCfg::getInitTable(4); }), "getInitTable",
              "Invalid initId (4), only 4 tables defined.");

  // Four empty tables; addCtxSet appends one row to each and returns the set covering the new
  // entries.
  ContextSetCfg::InitTables tables(4);
  const CtxSet first = ContextSetCfg::addCtxSet(tables, { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 }, { 0, 1, 2 } });
  EXPECT_EQ(CtxSet(0, 3), first);
  // The fifth row is ignored, so only the first four rows must agree in length; the new set begins
  // where the first ended, at 3.
  const CtxSet second = ContextSetCfg::addCtxSet(tables, { { 10 }, { 11 }, { 12 }, { 13 }, { 99, 99 } });
  EXPECT_EQ(CtxSet(3, 1), second) << "rows beyond the fourth are not used";
  EXPECT_EQ((std::vector<uint8_t>{ 4, 5, 6, 11 }), tables[1]);
  EXPECT_EQ((std::vector<uint8_t>{ 0, 1, 2, 13 }), tables[3]);
  // Rows of different lengths are refused; the message names the short row's length and then the
  // first row's length.
  expectCheck(
    exceptionText([&] { ContextSetCfg::addCtxSet(tables, { { 1, 2, 3 }, { 4, 5 }, { 7, 8, 9 }, { 0, 1, 2 } }); }),
    "addCtxSet", "Number of init values do not match for all sets (2 != 3).");
}

// Each case gives the value both estimates start from: a clipped 7-bit result placed in the upper
// byte, so 0x3700 is 55 << 8 and 0x0100 is the lower clip 1 << 8.
TEST(BinProbModel_Std, InitFromQpAndInitValue)
{
  struct Case
  {
    int      qp;
    int      initValue;
    uint16_t prob;
  };
  const Case cases[] = {
    { 0, 35, 0x3700 },  { 32, 35, 0x3700 }, { 63, 35, 0x3700 },   // slope 0, offset 55
    { 0, 0, 0x2100 },   { 63, 0, 0x0100 },                        // -93 clipped to 1
    { 63, 63, 0x7F00 },                                           // 197 clipped to 127
    { 0, 63, 0x6700 },  { 32, 18, 0x1500 }, { 16, 7, 0x7F00 },
    { 17, 15, 0x7D00 },                                           // (-3 * 1) >> 1 is -2, not -1
    { -5, 0, 0x2B00 },                                            // the model itself does not clip the QP
  };
  for (const Case& c: cases)
  {
    const BinProbModel_Std model = initialised(c.qp, c.initValue);
    // Both estimates start equal, so getProb(0) and getProb(1) must agree.
    EXPECT_EQ(c.prob, model.getProb(0)) << "qp " << c.qp << ", init value " << c.initValue;
    EXPECT_EQ(c.prob, model.getProb(1)) << "qp " << c.qp << ", init value " << c.initValue;
    EXPECT_EQ(8, model.getRate()) << "init leaves the rate alone";
  }
}

// A window code sets two rates, read here as the two nibbles of getRate: code 9 gives 0x48, rate 4
// for the first estimate and 8 for the second. Code 29 (16 + 13) is expected to give the same rate
// as 13. Setting a window leaves the probability at its default 0x4000.
TEST(BinProbModel_Std, WindowCodes)
{
  struct Case
  {
    uint8_t code;
    uint8_t rate;
  };
  const Case cases[] = {
    { 0, 0x25 }, { 13, 0x59 }, { 5, 0x37 }, { 9, 0x48 }, { 12, 0x58 }, { 3, 0x28 }, { 16 + 13, 0x59 },
  };
  for (const Case& c: cases)
  {
    BinProbModel_Std model;
    model.setLog2WindowSize(c.code);
    EXPECT_EQ(c.rate, model.getRate()) << "code " << int(c.code);
    EXPECT_EQ(0x4000, model.getProb(0)) << "code " << int(c.code);
  }
  // A failing setLog2WindowSize still changes the model, so a model whose window set failed cannot
  // be assumed to keep its old rate.
  BinProbModel_Std model;
  expectCheck(exceptionText([&] { model.setLog2WindowSize(15); }), "setLog2WindowSize",
              "Second window size is too large!");
  EXPECT_EQ(0x5B, model.getRate()) << "the rate is stored before the check";
}

TEST(BinProbModel_Std, UpdateAndDerivedValues)
{
  BinProbModel_Std model;
  EXPECT_EQ(0x80, model.state());
  EXPECT_EQ(1u, model.mps());
  // getLPS here follows 4 + (((range >> 5) * q) >> 1): range 510 gives 4 + ((15 * 31) >> 1) = 236,
  // and 256 gives 4 + ((8 * 31) >> 1) = 128.
  EXPECT_EQ(236u, model.getLPS(510));   // q = 31
  EXPECT_EQ(128u, model.getLPS(256));

  model.setLog2WindowSize(9);   // rate0 4, rate1 8
  BinProbModel_Std one = model;
  // A 1 moves each estimate toward its top by a share its rate sets: 0x4000 becomes 0x43E0 with
  // rate 4 and 0x403E with rate 8. The low bits match the masks 0x7FE0 and 0x7FFE that loadPStates
  // also applies.
  one.update(1);
  EXPECT_EQ(0x43E0, one.getProb(0));
  EXPECT_EQ(0x403E, one.getProb(1));
  BinProbModel_Std zero = model;
  // A 0 moves both estimates down: 0x4000 loses a sixteenth to 0x3C00 and a 256th to 0x3FC0.
  zero.update(0);
  EXPECT_EQ(0x3C00, zero.getProb(0));
  EXPECT_EQ(0x3FC0, zero.getProb(1));
  // The state is the high byte of the two estimates' sum: 0x3C00 + 0x3FC0 = 0x7BC0 gives 0x7B.
  // That is below 0x80, so the more probable symbol turns to 0.
  EXPECT_EQ(0x7B, zero.state());
  EXPECT_EQ(0u, zero.mps());
  EXPECT_EQ(4u + (((510u >> 5) * (0x7Bu >> 2)) >> 1), zero.getLPS(510)) << "below one half the state is its own q";

  // Long runs of one value settle where the masks keep the estimates in range.
  BinProbModel_Std ones = model;
  BinProbModel_Std zeros = model;
  for (int i = 0; i < 10000; i++)
  {
    ones.update(1);
    zeros.update(0);
  }
  // The masks keep the lowest bits of each estimate clear, and their sum stays within the 16 bits
  // of getProb16.
  EXPECT_EQ(0, ones.getProb(0) & 0x1F);
  EXPECT_EQ(0, ones.getProb(1) & 0x1);
  EXPECT_LE(ones.getProb16(), 0xFFFE);
  EXPECT_GE(ones.state(), 0xFC) << "a run of ones ends near certainty";
  EXPECT_EQ(4u, ones.getLPS(256)) << "q 0 leaves only the constant";
  // A run of zeros settles at the opposite end, at a state of 3 or less.
  EXPECT_LE(zeros.state(), 3);
}

TEST(ProbModelTables, RenormTableBringsEveryLpsRangeTo256)
{
  // Entry i covers LPS ranges from 8 * i up (entry 0 from 4), and its shift is the smallest that
  // lifts that lowest range to 256 or more: 4 << 6 = 256 for entry 0, 8 << 5 = 256 for entry 1,
  // and 248 << 1 = 496 for entry 31.
  for (unsigned i = 0; i < 32; i++)
  {
    const unsigned lowest = i == 0 ? 4 : 8 * i;   // the smallest LPS range is 4
    const unsigned shift  = ProbModelTables::m_RenormTable_32[i];
    EXPECT_GE(lowest << shift, 256u) << "entry " << i;
    EXPECT_LT(lowest << (shift - 1), 256u) << "entry " << i;
  }
}

TEST(ProbModelTables, FracBitsAreRoundedCosts)
{
  struct Case
  {
    unsigned state;
    uint32_t zero;
    uint32_t one;
  };
  // Costs are in 1/32768 bit. State 0 stands for a probability of a 1 of 0.5/256 = 1/512, so a 1
  // costs log2(512) = 9 bits, 9 * 32768 = 294912, and a 0 costs about 92. States 127 and 128
  // mirror each other around one half.
  const Case cases[] = { { 0, 92, 294912 }, { 127, 32584, 32953 }, { 128, 32953, 32584 }, { 255, 294912, 92 } };
  for (const Case& c: cases)
  {
    EXPECT_EQ(c.zero, ProbModelTables::m_binFracBits[c.state].intBits[0]) << "state " << c.state;
    EXPECT_EQ(c.one, ProbModelTables::m_binFracBits[c.state].intBits[1]) << "state " << c.state;
  }
  for (unsigned s = 0; s < 256; s++)
  {
    // Each state stands for the middle of its 1/256 interval, never 0 or 1, so both costs stay
    // finite.
    const double p1 = (s + 0.5) / 256.0;
    EXPECT_EQ(uint32_t(std::lround(-std::log2(1.0 - p1) * 32768.0)), ProbModelTables::m_binFracBits[s].intBits[0])
      << "state " << s;
    EXPECT_EQ(uint32_t(std::lround(-std::log2(p1) * 32768.0)), ProbModelTables::m_binFracBits[s].intBits[1])
      << "state " << s;
  }
}

TEST(CtxStore, InitFromSliceQpAndInitType)
{
  // Passing true builds the store with its full buffer of 386 models.
  CtxStore<BinProbModel_Std> store(true);
  ASSERT_EQ(386u, store.size());
  struct Case
  {
    int qp;
    int initId;
    int sameAsQp;
  };
  // The third field is the QP the store should act as: the store clips the slice QP to 0..63
  // before init, so -5 acts as 0 and 70 as 63, unlike the bare model init tested above.
  const Case cases[] = { { 32, 0, 32 }, { 22, 2, 22 }, { -5, 1, 0 }, { 70, 2, 63 }, { 63, 0, 63 } };
  for (const Case& c: cases)
  {
    store.init(c.qp, c.initId);
    const std::vector<uint8_t>& values = ContextSetCfg::getInitTable(c.initId);
    // Every case takes window codes from table 3, whatever the init type.
    const std::vector<uint8_t>& windows = ContextSetCfg::getInitTable(3);
    for (unsigned i = 0; i < 386; i++)
    {
      BinProbModel_Std expected = initialised(c.sameAsQp, values[i]);
      expected.setLog2WindowSize(windows[i]);
      ASSERT_EQ(expected.getProb16(), store[i].getProb16()) << "qp " << c.qp << ", context " << i;
      ASSERT_EQ(expected.getRate(), store[i].getRate()) << "qp " << c.qp << ", context " << i;
    }
  }
  // SplitFlag(0) for B slices at QP 32: init value 18, window code 12.
  store.init(32, 0);
  // 0x1500 and 0x58 match the cases of InitFromQpAndInitValue (QP 32, value 18) and WindowCodes
  // (code 12).
  EXPECT_EQ(0x1500, store[ContextSetCfg::SplitFlag(0)].getProb(0));
  EXPECT_EQ(0x58, store[ContextSetCfg::SplitFlag(0)].getRate());
}

TEST(CtxStore, SizeErrors)
{
  // A default-constructed store holds no models, so init's size check fails against the 386-entry
  // table.
  CtxStore<BinProbModel_Std> empty;
  expectCheck(exceptionText([&] { empty.init(32, 0); }), "xCheckSize",
              "Size of init table (386) does not match size of context buffer (0).");
  CtxStore<BinProbModel_Std> store(true);
  expectCheck(exceptionText([&] { store.init(32, 4); }), "getInitTable", "Invalid initId (4), only 4 tables defined.");
  // Each bulk setter needs exactly one entry per context; 385 or 3 entries are refused.
  expectCheck(exceptionText([&] { store.setWinSizes(std::vector<uint8_t>(385)); }), "xCheckSize",
              "Size of window size table (385) does not match size of context buffer (386).");
  expectCheck(exceptionText([&] { store.loadPStates(std::vector<uint16_t>(3)); }), "xCheckSize",
              "Size of prob states table (3) does not match size of context buffer (386).");
}

TEST(CtxStore, StatesWindowsAndCopies)
{
  CtxStore<BinProbModel_Std> store(true);
  // i * 170 + 3 gives each context a different 16-bit state, up to 385 * 170 + 3 = 65453.
  std::vector<uint16_t> states(386);
  for (unsigned i = 0; i < 386; i++)
  {
    states[i] = uint16_t(i * 170 + 3);
  }
  store.loadPStates(states);
  // loadPStates halves the stored value and masks it into each estimate. Context 100 stores 17003,
  // half of which is 8501 = 0x2135, so the estimates are 0x2120 and 0x2134.
  EXPECT_EQ((uint16_t(100 * 170 + 3) >> 1) & 0x7FE0, store[100].getProb(0));
  EXPECT_EQ((uint16_t(100 * 170 + 3) >> 1) & 0x7FFE, store[100].getProb(1));
  std::vector<uint16_t> saved;
  store.savePStates(saved);
  ASSERT_EQ(386u, saved.size());
  // savePStates writes back the sum of the two estimates, the value getProb16 reports, so a save
  // after a load need not return the loaded number.
  EXPECT_EQ(store[385].getProb(0) + store[385].getProb(1), saved[385]);
  // estFracBits and getFracBitsArray both read the fractional-bit table at the model's current
  // state.
  EXPECT_EQ(ProbModelTables::m_binFracBits[store[7].state()].intBits[1], store.estFracBits(1, 7));
  EXPECT_EQ(ProbModelTables::m_binFracBits[store[7].state()].intBits[0], store.getFracBitsArray(7).intBits[0]);

  // setWinSizes applies one code to each model; code 13 gives rate 0x59, as in WindowCodes.
  store.setWinSizes(std::vector<uint8_t>(386, 13));
  EXPECT_EQ(0x59, store[0].getRate());

  // A copy owns its models; an empty target is filled on first copy.
  const CtxStore<BinProbModel_Std> copy(store);
  // Updating the original after copying shows that the copy holds models of its own.
  store[5].update(1);
  EXPECT_NE(store[5].getProb16(), copy[5].getProb16());
  CtxStore<BinProbModel_Std> partial;
  // Copying a set into an empty store first sizes it to all 386 models, then copies only
  // SplitQtFlag's contexts 9 to 14.
  partial.copyFrom(copy, ContextSetCfg::SplitQtFlag);
  ASSERT_EQ(386u, partial.size());
  EXPECT_EQ(copy[9].getProb16(), partial[9].getProb16());
  EXPECT_EQ(copy[14].getProb16(), partial[14].getProb16());
  EXPECT_EQ(0x8000, partial[8].getProb16()) << "outside the set: a default model";
  EXPECT_EQ(0x8000, partial[15].getProb16()) << "outside the set: a default model";
  // Without a set, every context is copied.
  partial.copyFrom(store);
  EXPECT_EQ(store[5].getProb16(), partial[5].getProb16());
  // Copying an empty store gives an empty store, not a full buffer.
  const CtxStore<BinProbModel_Std> emptyCopy{ CtxStore<BinProbModel_Std>() };
  EXPECT_EQ(0u, emptyCopy.size());
}

TEST(Ctx, CopiesCarryModelsTypeAndStatistics)
{
  // A default Ctx has model type 0 and refuses to hand out fractional bits.
  Ctx none;
  EXPECT_EQ(0, none.getBPMType());
  expectCheck(exceptionText([&] { none.getFracBitsAcess(); }), "getFracBitsAcess", "BPMType out of range");

  // A null pointer typed as BinProbModel_Std selects the standard model store, type 1.
  Ctx models(static_cast<const BinProbModel_Std*>(nullptr));
  EXPECT_EQ(1, models.getBPMType());
  models.getCtxStoreStd().init(30, 2);
  models.riceStats()[2] = 7;
  // For type 1 the fractional-bit access is the standard store itself.
  EXPECT_EQ(&models.getCtxStoreStd(), &models.getFracBitsAcess());

  // A copy carries the model type, the Rice statistics and each model's state.
  const Ctx copy(models);
  EXPECT_EQ(1, copy.getBPMType());
  EXPECT_EQ(7u, copy.riceStats()[2]);
  EXPECT_EQ(models.getCtxStoreStd()[100].getProb16(), copy.getCtxStoreStd()[100].getProb16());

  // Assignment into an existing state keeps its model buffer: a bin decoder
  // built on that state still reaches its models after a restore.
  Ctx target(static_cast<const BinProbModel_Std*>(nullptr));
  const BinProbModel_Std* buffer = &target.getCtxStoreStd()[0];
  target = copy;
  EXPECT_EQ(buffer, &target.getCtxStoreStd()[0]);
  EXPECT_EQ(copy.getCtxStoreStd()[100].getProb16(), target.getCtxStoreStd()[100].getProb16());
  EXPECT_EQ(copy.getCtxStoreStd()[100].getRate(), target.getCtxStoreStd()[100].getRate());
  EXPECT_EQ(7u, target.riceStats()[2]);

  // Assigning into a default Ctx gives it the source's type as well as its models.
  Ctx saved;
  saved = models;
  EXPECT_EQ(1, saved.getBPMType());
  EXPECT_EQ(models.getCtxStoreStd()[385].getProb16(), saved.getCtxStoreStd()[385].getProb16());
}
