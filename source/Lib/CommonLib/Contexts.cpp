/*
 * Builds the context initialisation tables and holds the probability models they initialise.
 * xBuildInitTables appends one context set per syntax element, each with one row per init type
 * plus a row of window codes, and checks that each set lands on its compile-time offset and size.
 * The tables are built once, before main, and are read through getInitTable. A CtxStore owns one
 * model per context; init clamps the QP and sets every model from the chosen init row and the
 * window-code row. Ctx wraps a standard store together with four Rice statistics.
 */
#include "Contexts.h"

#include <algorithm>

void BinProbModel_Std::init(int qp, int initValue)
{
  // The init value holds a slope in its upper bits and an offset in its low three. For example, 57
  // gives slope 7 - 4 = 3 and offset 1 * 18 + 1 = 19, so QP 32 yields (3 * 16 >> 1) + 19 = 43. A
  // value of 35 has slope 0 and gives 55 at any QP.
  const int slope  = (initValue >> 3) - 4;
  const int offset = (initValue & 7) * 18 + 1;
  // The product may be negative: the shift is arithmetic, as the model requires.
  int state = ((slope * (qp - 16)) >> 1) + offset;
  // The state is clamped to 1..127 so that the 8-bit shift fits in 16 bits and never yields 0. For
  // example, init value 0 at QP 32 gives (-4 * 16 >> 1) + 1 = -31, which is raised to 1.
  state     = std::min(std::max(state, 1), 127);
  // Both estimates start at the same probability.
  m_prob[0] = static_cast<uint16_t>(state << 8);
  m_prob[1] = static_cast<uint16_t>(state << 8);
}

void BinProbModel_Std::setLog2WindowSize(uint8_t log2WindowSize)
{
  // Bits 2 and 3 of the code give the first rate, 2 to 5; bits 0 and 1 are added to 3 plus that
  // rate to form the second. Both are packed into one byte, with the first rate in the high
  // nibble. Code 8 gives 4 and 7, so 71; code 13 gives 5 and 9, the largest accepted; code 15
  // would give 11 and fails the check.
  const unsigned rate0 = 2 + ((log2WindowSize >> 2) & 3);
  const unsigned rate1 = 3 + rate0 + (log2WindowSize & 3);
  m_rate               = static_cast<uint8_t>(16 * rate0 + rate1);
  CHECK(rate1 > 9, "Second window size is too large!");
}

void CtxSet::xThrowIncrementError(uint16_t inc) const
{
  // Reports the set's valid increments as [0; Size - 1], e.g. [0;3] for a set of four.
  THROW_AT("operator()", exceptionSourcePath(__FILE__), __LINE__,
           "Specified context increment (" << inc << ") exceed range of context set [0;" << Size - 1 << "].");
}

const std::vector<uint8_t>& ContextSetCfg::getInitTable(unsigned initId)
{
  const InitTables& tables = sm_InitTables();
  // initId picks a row: the init types come first, then the window codes at WINDOW_CODE_TABLE. Any
  // id past the defined tables is rejected.
  CHECK(initId >= tables.size(),
        "Invalid initId (" << initId << "), only " << tables.size() << " tables defined.");
  return tables[initId];
}

CtxSet ContextSetCfg::addCtxSet(InitTables& tables, std::initializer_list<std::initializer_list<uint8_t>> rows)
{
  // A set starts at the current length of table 0, so sets are laid out in call order. SplitFlag,
  // added first, takes 0 to 8; SplitQtFlag then starts at 9 and SplitHvFlag at 15.
  const size_t startIdx  = tables[0].size();
  // The first row fixes the set size; an empty list gives a set of size 0 at the current end.
  const size_t numValues = rows.size() > 0 ? rows.begin()->size() : 0;
  size_t       k         = 0;
  for (const std::initializer_list<uint8_t>& row: rows)
  {
    // Rows beyond the number of tables are dropped.
    if (k >= NUMBER_OF_INIT_TABLES)
    {
      break;
    }
    CHECK(row.size() != numValues,
          "Number of init values do not match for all sets (" << row.size() << " != " << numValues << ").");
    // Each given table grows to the same end, so index k names the same context in every one of
    // them.
    tables[k].resize(startIdx + numValues);
    std::copy(row.begin(), row.end(), tables[k].begin() + startIdx);
    k++;
  }
  return CtxSet(static_cast<uint16_t>(startIdx), static_cast<uint16_t>(numValues));
}

// A function-local static is built on first use, so a static initialiser of
// any translation unit may reach the tables; the definition below also builds
// them before main. Destroyed at exit.
const ContextSetCfg::InitTables& ContextSetCfg::sm_InitTables()
{
  // A function-local static is initialised only once, even when it is first reached from several
  // threads.
  static const InitTables tables = xBuildInitTables();
  return tables;
}

namespace
{
// Reading table 0 here runs the whole build, with all its checks, during static initialisation, so
// a misplaced set stops the program before main.
const bool g_initTablesBuilt = !ContextSetCfg::getInitTable(0).empty();

// The set constants are compile-time values; every table row must land exactly there.
void addChecked(ContextSetCfg::InitTables& tables, const CtxSet& expected,
                std::initializer_list<std::initializer_list<uint8_t>> rows)
{
  // A set added out of order or with a wrong count shifts every set after it. The check stops at
  // the first set that no longer matches its constant.
  const CtxSet added = ContextSetCfg::addCtxSet(tables, rows);
  CHECK(added != expected, "Context set at " << added.Offset << " with " << added.Size
                                             << " contexts does not match its constant at " << expected.Offset
                                             << " with " << expected.Size << ".");
}
}   // namespace

ContextSetCfg::InitTables ContextSetCfg::xBuildInitTables()
{
  // Starts from NUMBER_OF_INIT_TABLES empty tables. SplitFlag's nine contexts serve CtxSplit's
  // ctxSpl: up to 2 from the neighbours plus 0, 3 or 6 from the split count, so 0 to 8.
  InitTables tables(NUMBER_OF_INIT_TABLES);
  // Rows: init values for init types 0 (B), 1 (P) and 2 (I), then window codes.
  addChecked(tables, SplitFlag,
             { { 18,27,15,11,28,30,19,22,23 },
               { 18,27,53,12,6,30,13,15,31 },
               { 19,28,38,12,29,38,28,38,31 },
               { 12,13,8,8,13,12,5,10,9 } });
  // Six contexts for ctxQt, 0 to 5.
  addChecked(tables, SplitQtFlag,
             { { 26,36,38,33,34,21 },
               { 20,7,23,18,19,6 },
               { 12,6,15,33,27,22 },
               { 0,8,8,12,12,12 } });
  // Five contexts for ctxHv, 0 to 4.
  addChecked(tables, SplitHvFlag,
             { { 43,42,37,35,44 },
               { 36,35,37,27,52 },
               { 43,42,29,27,44 },
               { 9,9,9,8,8 } });
  // Four contexts for the binary-split pair: ctxHorBt is 0 or 1, and ctxVerBt is 2 or 3.
  addChecked(tables, Split12Flag,
             { { 28,29,28,29 },
               { 36,37,28,22 },
               { 51,37,51,37 },
               { 12,12,12,13 } });
  // Two contexts for CtxModeConsFlag, which returns 0 or 1.
  addChecked(tables, ModeConsFlag,
             { { 40,28 },
               { 25,12 },
               { 35,35 },
               { 1,0 } });
  // Three contexts for CtxSkipFlag's count of skipped neighbours. The I-type value 0 has slope -4
  // and offset 1, so from QP 16 upward it gives state 1.
  addChecked(tables, SkipFlag,
             { { 57,60,53 },
               { 57,59,45 },
               { 0,34,36 },
               { 5,4,8 } });
  addChecked(tables, MergeFlag,
             { { 6 },
               { 6 },
               { 19 },
               { 5 } });
  addChecked(tables, RegularMergeFlag,
             { { 31,15 },
               { 38,7 },
               { 35,35 },
               { 5,5 } });
  addChecked(tables, MergeIdx,
             { { 41 },
               { 43 },
               { 34 },
               { 4 } });
  addChecked(tables, MmvdFlag,
             { { 48 },
               { 26 },
               { 35 },
               { 4 } });
  addChecked(tables, MmvdMergeIdx,
             { { 43 },
               { 43 },
               { 35 },
               { 10 } });
  addChecked(tables, MmvdStepMvpIdx,
             { { 51 },
               { 60 },
               { 35 },
               { 0 } });
  addChecked(tables, PredMode,
             { { 40,50 },
               { 40,35 },
               { 35,35 },
               { 5,2 } });
  addChecked(tables, MultiRefLineIdx,
             { { 25,50 },
               { 25,57 },
               { 25,51 },
               { 6,8 } });
  addChecked(tables, IntraLumaMpmFlag,
             { { 36 },
               { 36 },
               { 45 },
               { 6 } });
  addChecked(tables, IntraLumaPlanarFlag,
             { { 13,21 },
               { 12,13 },
               { 13,28 },
               { 4,5 } });
  addChecked(tables, CclmModeFlag,
             { { 19 },
               { 42 },
               { 59 },
               { 4 } });
  addChecked(tables, IntraChromaPredMode,
             { { 25 },
               { 33 },
               { 19 },
               { 6 } });
  // Four contexts: neighbour counts 0 to 2, plus 3 for elongated blocks.
  addChecked(tables, MipFlag,
             { { 41,49,50,26 },
               { 41,57,58,26 },
               { 33,41,42,25 },
               { 9,10,10,5 } });
  // All values are 35: slope 0 and offset 55, so state 55 at every QP. Window code 8 gives rates 4
  // and 7.
  addChecked(tables, DeltaQP,
             { { 35,35 },
               { 35,35 },
               { 35,35 },
               { 8,8 } });
  addChecked(tables, InterDir,
             { { 6,13,5,4,25 },
               { 7,6,5,4,33 },
               { 35,35,35,35,35 },
               { 0,0,1,4,0 } });
  addChecked(tables, RefPic,
             { { 13,20 },
               { 27,35 },
               { 35,35 },
               { 0,4 } });
  addChecked(tables, SubblockMergeFlag,
             { { 56,59,60 },
               { 56,50,37 },
               { 35,35,35 },
               { 4,4,4 } });
  // Three contexts for the neighbour count of CtxAffineFlag.
  addChecked(tables, AffineFlag,
             { { 27,28,29 },
               { 12,20,6 },
               { 35,35,35 },
               { 4,1,0 } });
  addChecked(tables, AffineType,
             { { 35 },
               { 35 },
               { 35 },
               { 4 } });
  addChecked(tables, AffMergeIdx,
             { { 4 },
               { 5 },
               { 35 },
               { 0 } });
  addChecked(tables, GBiIdx,
             { { 20 },
               { 5 },
               { 35 },
               { 0 } });
  addChecked(tables, Mvd,
             { { 51,58 },
               { 44,43 },
               { 14,45 },
               { 9,5 } });
  addChecked(tables, BDPCMMode,
             { { 35,35 },
               { 35,35 },
               { 35,35 },
               { 8,8 } });
  addChecked(tables, QtRootCbf,
             { { 12 },
               { 5 },
               { 6 },
               { 4 } });
  // Four luma contexts; CtxQtCbf gives 0 here, or 2 and 3 under intra sub-partitions.
  addChecked(tables, QtCbf[0],
             { { 15,35,5,14 },
               { 15,35,20,7 },
               { 7,35,5,7 },
               { 5,8,8,8 } });
  addChecked(tables, QtCbf[1],
             { { 25 },
               { 25 },
               { 12 },
               { 5 } });
  addChecked(tables, QtCbf[2],
             { { 9,44 },
               { 25,29 },
               { 33,21 },
               { 2,1 } });
  // Indexed by channel type in initSubblock, which adds 1 when the right or below sub-block is
  // coded.
  addChecked(tables, SigCoeffGroup[0],
             { { 25,37 },
               { 25,30 },
               { 18,31 },
               { 8,5 } });
  addChecked(tables, SigCoeffGroup[1],
             { { 25,37 },
               { 25,52 },
               { 25,7 },
               { 5,8 } });
  // The six significance sets are taken by the constructor at chType, chType + 2 and chType + 4:
  // luma sets hold 12 contexts, chroma sets 8. xSigCtx adds at most 3 from the sum plus 8 for luma
  // or 4 for chroma, giving 11 and 7, the last context of each.
  addChecked(tables, SigFlag[0],
             { { 17,41,49,51,1,49,50,37,48,51,58,45 },
               { 17,41,42,29,25,49,43,37,33,51,51,30 },
               { 25,19,28,14,25,20,29,30,19,52,30,38 },
               { 12,9,9,10,9,9,9,10,8,8,8,10 } });
  addChecked(tables, SigFlag[1],
             { { 9,49,42,21,48,59,59,53 },
               { 17,19,20,29,41,59,60,38 },
               { 25,27,28,37,49,53,53,46 },
               { 9,9,9,13,5,5,8,9 } });
  // Window code 0 gives the smallest rates, 2 and 5.
  addChecked(tables, SigFlag[2],
             { { 26,45,53,46,49,54,61,39,42,39,39,39 },
               { 19,38,38,46,34,54,54,39,6,39,39,39 },
               { 11,38,46,54,27,39,39,39,28,39,39,39 },
               { 9,12,8,8,8,8,8,5,8,0,0,0 } });
  addChecked(tables, SigFlag[3],
             { { 34,45,38,31,58,39,39,39 },
               { 35,45,53,54,51,39,39,39 },
               { 19,46,38,39,52,39,39,39 },
               { 8,12,8,8,4,0,0,0 } });
  addChecked(tables, SigFlag[4],
             { { 19,54,39,39,50,39,39,39,0,39,39,39 },
               { 19,39,54,39,19,39,39,39,56,39,39,39 },
               { 18,39,39,39,11,39,39,39,0,39,39,39 },
               { 8,8,8,8,8,0,4,4,0,0,0,0 } });
  addChecked(tables, SigFlag[5],
             { { 34,38,54,39,41,39,39,39 },
               { 34,38,62,39,26,39,39,39 },
               { 26,39,39,39,19,39,39,39 },
               { 8,8,8,8,4,0,0,0 } });
  // 21 luma and 11 chroma contexts, matching the greater-than sets, since both take gtxCtxOffset.
  // Window code 13 gives rates 5 and 9, the largest setLog2WindowSize accepts.
  addChecked(tables, ParFlag[0],
             { { 33,40,25,41,26,42,25,33,26,34,27,25,41,42,42,35,33,27,35,42,43 },
               { 18,17,33,18,34,42,25,33,26,42,27,25,34,42,42,20,26,27,42,20,20 },
               { 33,25,18,26,34,27,25,26,19,42,35,33,19,27,35,20,34,42,20,43,20 },
               { 8,9,12,13,13,13,10,13,13,13,13,13,13,13,13,13,10,13,13,13,13 } });
  addChecked(tables, ParFlag[1],
             { { 33,25,26,19,19,27,33,42,43,27,43 },
               { 25,25,26,11,19,27,33,42,50,20,43 },
               { 33,25,26,42,19,27,26,50,43,20,43 },
               { 9,13,12,12,13,13,13,13,13,13,13 } });
  // xGtxOffset gives at most 4 + 1 + 15 = 20 for luma and 4 + 1 + 5 = 10 for chroma, the last of
  // 21 and 11 contexts respectively. Offset 0, returned before any template, is the first context.
  addChecked(tables, GtxFlag[0],
             { { 25,0,0,17,25,18,0,9,25,33,19,0,25,33,26,20,25,33,34,42,29 },
               { 17,0,1,17,25,18,0,9,25,33,34,9,25,18,26,20,25,18,19,27,21 },
               { 25,1,40,25,33,11,17,25,25,18,4,17,33,11,4,5,33,19,20,28,22 },
               { 1,5,9,9,9,6,5,9,10,10,9,9,9,9,9,9,6,8,9,8,9 } });
  addChecked(tables, GtxFlag[1],
             { { 25,1,40,33,18,4,25,33,27,36,37 },
               { 17,9,25,10,3,4,17,33,19,28,29 },
               { 48,9,25,18,26,27,25,26,35,28,37 },
               { 1,5,8,8,8,6,6,9,8,8,9 } });
  addChecked(tables, GtxFlag[2],
             { { 0,0,33,34,35,36,25,49,35,28,29,40,42,43,36,37,56,58,59,45,38 },
               { 0,17,26,19,20,21,25,34,20,28,29,33,27,28,29,37,34,28,44,37,38 },
               { 25,25,11,27,20,21,18,12,28,21,22,34,28,29,29,30,28,29,45,30,23 },
               { 9,5,10,13,13,10,9,10,13,13,13,9,10,10,10,10,8,9,8,10,13 } });
  addChecked(tables, GtxFlag[3],
             { { 0,40,42,20,21,29,49,52,53,38,46 },
               { 0,25,27,20,13,6,57,52,30,38,31 },
               { 40,33,27,28,21,37,51,37,53,38,46 },
               { 9,9,10,12,12,10,5,9,9,9,9 } });
  // 20 luma contexts, entered at LUMA_LAST_CTX_OFFSET by log2 side: 0, 3, 6, 10 and 15 for sides 4
  // to 64.
  addChecked(tables, LastX[0],
             { { 14,6,5,7,7,12,7,7,6,12,22,7,6,14,20,28,7,13,13,20 },
               { 6,13,12,6,6,4,14,14,5,12,29,14,13,5,36,28,14,13,20,19 },
               { 6,13,12,6,14,12,14,14,29,4,14,7,14,29,4,29,30,37,29,58 },
               { 8,5,4,5,4,4,5,4,1,0,5,1,0,0,0,1,1,0,0,0 } });
  // Chroma starts at 0 and uses its own shift: three contexts.
  addChecked(tables, LastX[1],
             { { 11,5,3 },
               { 19,4,18 },
               { 12,11,3 },
               { 2,1,1 } });
  addChecked(tables, LastY[0],
             { { 13,13,20,6,6,12,14,14,5,13,14,7,5,12,21,13,7,13,12,41 },
               { 5,5,12,6,6,19,6,14,5,19,29,7,13,5,36,21,7,13,5,27 },
               { 13,5,4,6,6,11,14,14,5,11,14,7,14,5,3,21,45,45,21,34 },
               { 8,5,8,5,5,4,5,5,4,0,5,5,1,0,0,1,4,0,0,0 } });
  addChecked(tables, LastY[1],
             { { 11,5,19 },
               { 11,4,18 },
               { 12,4,3 },
               { 6,2,2 } });
  addChecked(tables, MVPIdx,
             { { 34 },
               { 49 },
               { 42 },
               { 12 } });
  addChecked(tables, SmvdFlag,
             { { 50 },
               { 28 },
               { 35 },
               { 5 } });
  addChecked(tables, SaoMergeFlag,
             { { 2 },
               { 60 },
               { 59 },
               { 0 } });
  addChecked(tables, SaoTypeIdx,
             { { 10 },
               { 5 },
               { 5 },
               { 0 } });
  addChecked(tables, TransquantBypassFlag,
             { { 35 },
               { 35 },
               { 35 },
               { 8 } });
  addChecked(tables, LFNSTIdx,
             { { 45,37 },
               { 38,45 },
               { 35,45 },
               { 8,8 } });
  addChecked(tables, PLTFlag,
             { { 35 },
               { 35 },
               { 35 },
               { 8 } });
  addChecked(tables, RotationFlag,
             { { 35 },
               { 35 },
               { 35 },
               { 8 } });
  addChecked(tables, RunTypeFlag,
             { { 35 },
               { 35 },
               { 35 },
               { 8 } });
  addChecked(tables, IdxRunModel,
             { { 35,35,35,35,35 },
               { 35,35,35,35,35 },
               { 35,35,35,35,35 },
               { 8,8,8,8,8 } });
  addChecked(tables, CopyRunModel,
             { { 35,35,35 },
               { 35,35,35 },
               { 35,35,35 },
               { 8,8,8 } });
  addChecked(tables, RdpcmFlag,
             { { 35,35 },
               { 35,35 },
               { 35,35 },
               { 8,8 } });
  addChecked(tables, RdpcmDir,
             { { 35,35 },
               { 35,35 },
               { 35,35 },
               { 8,8 } });
  addChecked(tables, MTSIndex,
             { { 29,35,35,35,35,35,33,18,27,0,35 },
               { 29,35,35,35,35,35,18,33,27,0,35 },
               { 20,35,35,35,35,35,33,0,42,0,35 },
               { 8,8,8,8,8,8,1,0,9,0,8 } });
  addChecked(tables, ISPMode,
             { { 48,43 },
               { 33,43 },
               { 33,43 },
               { 9,2 } });
  addChecked(tables, SbtFlag,
             { { 57,58 },
               { 57,58 },
               { 35,35 },
               { 1,5 } });
  addChecked(tables, SbtQuadFlag,
             { { 42 },
               { 42 },
               { 35 },
               { 10 } });
  addChecked(tables, SbtHorFlag,
             { { 35,51,20 },
               { 20,43,12 },
               { 35,35,35 },
               { 8,4,4 } });
  addChecked(tables, SbtPosFlag,
             { { 28 },
               { 28 },
               { 35 },
               { 13 } });
  addChecked(tables, CrossCompPred,
             { { 35,35,35,35,35,35,35,35,35,35 },
               { 35,35,35,35,35,35,35,35,35,35 },
               { 35,35,35,35,35,35,35,35,35,35 },
               { 8,8,8,8,8,8,8,8,8,8 } });
  addChecked(tables, ChromaQpAdjFlag,
             { { 35 },
               { 35 },
               { 35 },
               { 8 } });
  addChecked(tables, ChromaQpAdjIdc,
             { { 35 },
               { 35 },
               { 35 },
               { 8 } });
  addChecked(tables, ImvFlag,
             { { 58,33,50,59,52 },
               { 59,48,58,60,60 },
               { 35,34,35,35,35 },
               { 0,5,1,0,1 } });
  addChecked(tables, ctbAlfFlag,
             { { 26,45,46,33,61,54,33,61,54 },
               { 6,23,46,27,61,54,20,46,54 },
               { 39,39,39,54,39,39,31,62,39 },
               { 0,0,0,0,0,0,0,0,0 } });
  addChecked(tables, ctbAlfAlternative,
             { { 18,18 },
               { 20,12 },
               { 44,44 },
               { 0,0 } });
  addChecked(tables, AlfUseLatestFilt,
             { { 58 },
               { 50 },
               { 31 },
               { 0 } });
  addChecked(tables, AlfUseTemporalFilt,
             { { 53 },
               { 53 },
               { 35 },
               { 0 } });
  addChecked(tables, MHIntraFlag,
             { { 58 },
               { 58 },
               { 35 },
               { 1 } });
  // Three contexts for CtxIBCFlag's count, 0 to 2.
  addChecked(tables, IBCFlag,
             { { 0,43,30 },
               { 0,42,37 },
               { 17,27,36 },
               { 1,5,8 } });
  addChecked(tables, JointCbCrFlag,
             { { 51,44,45 },
               { 36,44,45 },
               { 43,29,51 },
               { 1,1,0 } });
  // Three contexts: initSubblock adds the coded left and above sub-blocks, giving 0 to 2.
  addChecked(tables, TsSigCoeffGroup,
             { { 18,35,37 },
               { 18,12,29 },
               { 11,5,38 },
               { 5,5,5 } });
  addChecked(tables, TsSigFlag,
             { { 25,50,37 },
               { 40,35,44 },
               { 25,28,38 },
               { 13,13,8 } });
  addChecked(tables, TsParFlag,
             { { 11 },
               { 3 },
               { 11 },
               { 6 } });
  addChecked(tables, TsGtxFlag,
             { { 35,10,4,4,5 },
               { 35,2,3,3,4 },
               { 35,3,3,3,3 },
               { 8,1,1,1,1 } });
  addChecked(tables, TsLrg1Flag,
             { { 19,11,12,35 },
               { 18,11,12,35 },
               { 11,5,13,35 },
               { 4,2,1,8 } });
  addChecked(tables, TsResidualSign,
             { { 28,25,53,35,35,35 },
               { 5,10,53,35,35,35 },
               { 20,2,46,35,35,35 },
               { 1,4,4,8,8,8 } });
  // Each set is checked against its own offset; this final check catches a set missing at the end,
  // which leaves the total short of NumberOfContexts, the size each CtxStore allocates.
  CHECK(tables[0].size() != NumberOfContexts, "Context tables hold " << tables[0].size() << " contexts, not "
                                                                      << NumberOfContexts << ".");
  return tables;
}

// No models exist until checkInit or a copy into the store allocates them.
template<class BinProbModel>
CtxStore<BinProbModel>::CtxStore() : m_models(nullptr)
{
}

// The flag's value is not read; this constructor always allocates one model per context.
template<class BinProbModel>
CtxStore<BinProbModel>::CtxStore(bool) : m_modelBuffer(ContextSetCfg::NumberOfContexts), m_models(m_modelBuffer.data())
{
}

// The pointer must name this store's own buffer, not the source's. An unallocated source yields an
// unallocated copy.
template<class BinProbModel>
CtxStore<BinProbModel>::CtxStore(const CtxStore<BinProbModel>& ctxStore)
  : FracBitsAccess(), m_modelBuffer(ctxStore.m_modelBuffer),
    m_models(ctxStore.m_models ? m_modelBuffer.data() : nullptr)
{
}

template<class BinProbModel>
void CtxStore<BinProbModel>::checkInit()
{
  // Allocates on first use, so copyFrom also works on a default-constructed store.
  if (m_models == nullptr)
  {
    m_modelBuffer.resize(ContextSetCfg::NumberOfContexts);
    m_models = m_modelBuffer.data();
  }
}

template<class BinProbModel>
void CtxStore<BinProbModel>::copyFrom(const CtxStore<BinProbModel>& src)
{
  checkInit();
  // The source must be allocated, because all NumberOfContexts models are read from it.
  std::copy_n(src.m_models, ContextSetCfg::NumberOfContexts, m_models);
}

template<class BinProbModel>
void CtxStore<BinProbModel>::copyFrom(const CtxStore<BinProbModel>& src, const CtxSet& ctxSet)
{
  checkInit();
  // Only the set's range is copied; all other contexts keep their states.
  std::copy_n(src.m_models + ctxSet.Offset, ctxSet.Size, m_models + ctxSet.Offset);
}

template<class BinProbModel>
void CtxStore<BinProbModel>::xCheckSize(size_t tableSize, const char* tableName) const
{
  // A table must have one entry per model. An unallocated store has an empty buffer and fails
  // every such check.
  CHECK(tableSize != m_modelBuffer.size(), "Size of " << tableName << " table (" << tableSize
                                                      << ") does not match size of context buffer ("
                                                      << m_modelBuffer.size() << ").");
}

template<class BinProbModel>
void CtxStore<BinProbModel>::init(int qp, int initId)
{
  const std::vector<uint8_t>& initTable = ContextSetCfg::getInitTable(initId);
  xCheckSize(initTable.size(), "init");
  const std::vector<uint8_t>& rateInitTable = ContextSetCfg::getInitTable(ContextSetCfg::WINDOW_CODE_TABLE);
  xCheckSize(rateInitTable.size(), "rate init");
  // The QP is clamped to 0..63 before any model sees it, e.g. -5 becomes 0.
  const int clippedQp = std::min(std::max(qp, 0), 63);
  for (size_t k = 0; k < m_modelBuffer.size(); k++)
  {
    // Model k takes init value k of the chosen init row and window code k of the window-code row.
    m_modelBuffer[k].init(clippedQp, initTable[k]);
    m_modelBuffer[k].setLog2WindowSize(rateInitTable[k]);
  }
}

template<class BinProbModel>
void CtxStore<BinProbModel>::setWinSizes(const std::vector<uint8_t>& log2WindowSizes)
{
  xCheckSize(log2WindowSizes.size(), "window size");
  for (size_t k = 0; k < m_modelBuffer.size(); k++)
  {
    m_modelBuffer[k].setLog2WindowSize(log2WindowSizes[k]);
  }
}

template<class BinProbModel>
void CtxStore<BinProbModel>::loadPStates(const std::vector<uint16_t>& probStates)
{
  xCheckSize(probStates.size(), "prob states");
  for (size_t k = 0; k < m_modelBuffer.size(); k++)
  {
    m_modelBuffer[k].setProb(probStates[k]);
  }
}

template<class BinProbModel>
void CtxStore<BinProbModel>::savePStates(std::vector<uint16_t>& probStates) const
{
  // Resized to the buffer, so the result passes loadPStates' size check on a store of the same
  // size.
  probStates.resize(m_modelBuffer.size());
  for (size_t k = 0; k < m_modelBuffer.size(); k++)
  {
    probStates[k] = m_modelBuffer[k].getProb16();
  }
}

// The members are defined in this file, so BinProbModel_Std is instantiated explicitly for other
// translation units to link against.
template class CtxStore<BinProbModel_Std>;

// No store is allocated, and getFracBitsAcess refuses this type.
Ctx::Ctx() : m_bpmType(BPM_NONE), m_riceStats{ 0, 0, 0, 0 }
{
}

// The pointer is not read; its type selects the standard models, and the store allocates them.
Ctx::Ctx(const BinProbModel_Std*) : m_bpmType(BPM_STD), m_ctxStoreStd(true), m_riceStats{ 0, 0, 0, 0 }
{
}

// The store's copy constructor points the copy at its own buffer.
Ctx::Ctx(const Ctx& ctx) : ContextSetCfg(), m_bpmType(ctx.m_bpmType), m_ctxStoreStd(ctx.m_ctxStoreStd)
{
  std::copy_n(ctx.m_riceStats, 4, m_riceStats);
}

// Assignment keeps this object's model buffer, so a bin decoder built on it
// keeps a valid model pointer across saving and restoring.
Ctx& Ctx::operator=(const Ctx& ctx)
{
  m_bpmType = ctx.m_bpmType;
  // Models are copied only for the standard type; copyFrom allocates this store first if needed.
  if (m_bpmType == BPM_STD)
  {
    m_ctxStoreStd.copyFrom(ctx.m_ctxStoreStd);
  }
  std::copy_n(ctx.m_riceStats, 4, m_riceStats);
  return *this;
}

FracBitsAccess& Ctx::getFracBitsAcess()
{
  // Only the standard store exists, so any other type is refused.
  CHECK(m_bpmType != BPM_STD, "BPMType out of range");
  return m_ctxStoreStd;
}
