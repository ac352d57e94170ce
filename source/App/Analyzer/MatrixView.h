#pragma once
// The matrices behind two coding decisions, as plain data for the block
// inspection: the LFNST region of a transform unit with its read order,
// coefficient scan, transform set and kernel, and the MIP weights of a
// coding unit's mode, one row per reduced-prediction sample it uses.

#include "CommonLib/Rom.h"
#include "CommonLib/Unit.h"

#include <QStringList>

#include <vector>

class MatrixIntraPrediction;
class TrQuant;

struct LfnstLayout
{
  int side      = 4;    // of one region, in samples
  int positions = 16;   // of a region: 16, or 48 for the 8x8 region
  int count     = 16;   // coefficients LFNST produces
  int across    = 1;    // regions side by side
  int down      = 1;    // regions one above the other
};
LfnstLayout lfnstLayout(unsigned width, unsigned height);

// Position k of a region in samples: rows of the side, and for the 8x8
// region four rows of eight then four rows of four.
Position lfnstRegionPosition(int k, int side);

// The coefficient scan of a block of that size for the region side.
const ScanElement* lfnstScan(unsigned width, unsigned height, int side);

// Transform set the view shows for the unit's block of comp: that of the
// PU's final mode (planar for a cross-component mode) after wide-angle mapping.
int lfnstViewSet(const TransformUnit& tu, ComponentID comp, const TrQuant& trQuant);

// Weight of kernel row j (one per coefficient) at region position k.
int lfnstKernelValue(int set, int index, int side, int j, int k);
// The text of a weight in the kernel view's cells.
QString lfnstKernelText(int value);
// The distinct texts of the weights of the first count kernel rows.
QStringList lfnstKernelTexts(int set, int index, int side, int count);

// The weight rows the MIP view lists for mode, with the parameters of mip
// set for the block: each row has one weight per boundary input, the first
// 0 for blocks with a side above 8.
std::vector<std::vector<int>> mipMatrixRows(const MatrixIntraPrediction& mip, int mode);
// The distinct texts of the weights of those rows.
QStringList mipMatrixTexts(const std::vector<std::vector<int>>& rows);
