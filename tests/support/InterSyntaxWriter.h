#pragma once
// Test writer of the inter and IBC prediction-unit syntax, the CU-level
// motion tools and the palette syntax: chosen decisions become the bins that
// carry them, on the shared context models. Written from the syntax rules
// alone, apart from the reader, so that a round trip checks both.

#include "BinEncoder.h"

#include "CommonLib/Mv.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// The parameter-set, slice and neighbour facts that select the bins of one
// prediction unit.
struct InterPuConditions
{
  bool     bSlice              = false;   // otherwise a P slice
  unsigned width               = 16;      // luma size of the CU
  unsigned height              = 16;
  bool     skip                = false;
  bool     ibc                 = false;
  bool     mmvdEnabled         = false;
  bool     ciipEnabled         = false;
  bool     triangleEnabled     = false;
  bool     affineEnabled       = false;
  bool     sixParamEnabled     = false;
  unsigned maxMergeCand        = 5;
  unsigned maxSubblockCand     = 0;
  unsigned maxTriangleCand     = 0;
  unsigned maxIbcMergeCand     = 1;
  unsigned numRefIdx[2]        = { 1, 1 };
  bool     mvdL1Zero           = false;
  bool     smvdPossible        = false;   // the slice has a symmetric reference pair
  unsigned affineCtx           = 0;       // affine neighbours left + above
};

struct InterPuDecisions
{
  bool     merge         = false;
  // Merge
  bool     subblock      = false;
  bool     regular       = true;
  bool     mmvd          = false;
  bool     ciip          = false;         // otherwise triangles, when not regular
  unsigned mergeIdx      = 0;
  unsigned mmvdBase      = 0;
  unsigned mmvdStep      = 0;
  unsigned mmvdDir       = 0;
  unsigned triangleSplit = 0;
  unsigned triangleIdx0  = 0;
  unsigned triangleIdx1  = 1;             // the candidate itself, never equal to the first
  // Explicit motion
  unsigned interDir      = 1;
  bool     affine        = false;
  bool     sixParam      = false;
  bool     smvd          = false;
  unsigned refIdx[2]     = { 0, 0 };
  Mv       mvd[2];
  Mv       affineMvd[2][3];
  unsigned mvpIdx[2]     = { 0, 0 };
};

// One prediction unit, from the merge flag to the last predictor flag.
void writePredictionUnit(BinEncoder& enc, const InterPuConditions& cond, const InterPuDecisions& dec);
void writeMvd(BinEncoder& enc, const Mv& mvd);
// Vector resolution of a translational or IBC CU: 0 quarter, 1 integer, 2 four-sample, 3 half sample.
void writeImv(BinEncoder& enc, bool ibc, unsigned imv);
// Vector resolution of an affine CU: 0, 1 or 2.
void writeAffineImv(BinEncoder& enc, unsigned imv);
// The coded position of a bi-prediction weight: 0 .. 4 with low delay, 0 .. 2 otherwise.
void writeGbi(BinEncoder& enc, unsigned codedIdx, bool lowDelay);
// Bypass Exp-Golomb code of order k.
void writeExpGolomb(BinEncoder& enc, uint32_t value, unsigned k);

// A palette block: the block of its first component, scanned in rows or,
// rotated, in columns, both alternating direction.
struct PaletteConditions
{
  unsigned             width       = 8;
  unsigned             height      = 8;
  unsigned             numComp     = 3;
  unsigned             predSize    = 0;             // entries of the predictor
  std::array<int, 3>   bitDepth    = { 8, 8, 8 };   // per component coded
  // Chroma subsampling of escape values of a joint palette (0 or 1 each).
  unsigned             chromaShiftX = 0;
  unsigned             chromaShiftY = 0;
  bool                 joint        = true;         // luma first and chroma coded with it
};

struct PaletteRun
{
  bool     copy;    // copy-above run, otherwise an index run
  unsigned index;   // the index of an index run
  unsigned length;
};

struct PaletteDecisions
{
  std::vector<unsigned>           reused;       // predictor entries, ascending
  std::vector<std::array<int, 3>> newEntries;   // per coded component
  bool                            escape   = false;   // only coded with a non-empty palette
  bool                            rotation = false;
  std::vector<PaletteRun>         runs;
  std::array<std::vector<uint32_t>, 3> escapes;  // per coded component, in scan order
  // With escape samples: the unit's delta QP and chroma QP offset, used when its quantisation group codes them.
  int                             deltaQp     = 0;
  int                             chromaQpAdj = 0;
  // Lenient writing: the runs and escape values drawn from it when the ones given do not fit the block.
  uint32_t                        seed        = 0;
};

// The maps a written palette CU gives, row by row.
struct PaletteMaps
{
  std::vector<int> index;
  std::vector<int> copy;     // 1 for samples of copy-above runs
  std::vector<int> length;   // the length of the run a sample belongs to
  // Per coded component, in its own block (subsampled chroma of a joint palette): the escape value, -1 elsewhere.
  std::array<std::vector<int>, 3> escape;
};

// escapeQpSyntax writes the QP syntax that a unit with escape samples codes
// between its rotation flag and its runs.
PaletteMaps writePalette(BinEncoder& enc, const PaletteConditions& cond, const PaletteDecisions& dec,
                         const std::function<void()>& escapeQpSyntax = {});
struct PaletteScanPos
{
  unsigned x;
  unsigned y;
};
// The scan of a palette block: its rows or, rotated, its columns, alternating direction.
std::vector<PaletteScanPos> paletteTraverseScan(unsigned width, unsigned height, bool rotated);
// Pieces of the palette syntax for hand-made streams: a truncated binary
// value of an alphabet of n, and a run length minus one of at most maxVal
// (ctxEntry0: the first context of an index run).
void writeTruncBinary(BinEncoder& enc, uint32_t value, uint32_t n);
void writePaletteRunValue(BinEncoder& enc, uint32_t value, uint32_t maxVal, bool copy, unsigned ctxEntry0);
