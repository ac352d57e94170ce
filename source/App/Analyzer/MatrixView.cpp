/*
 * Derives what the block inspection views show from the codec's LFNST and MIP tables: region
 * layouts, scans, transform sets and weights. lfnstLayout picks the region side, coefficient count
 * and tiling from the block size. lfnstRegionPosition and lfnstScan then map region indices to
 * sample positions and coefficients. lfnstViewSet finds the transform set from the PU's intra
 * mode, and lfnstKernelValue and lfnstKernelTexts read kernel weights with that set and a kernel
 * index. mipMatrixRows reads a mode's weights out of a MatrixIntraPrediction already set up for
 * the block, and mipMatrixTexts flattens those rows for distinctTexts.
 */
#include "MatrixView.h"

#include "StageGrid.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/IntraModeDerivation.h"
#include "CommonLib/Lfnst.h"
#include "CommonLib/MatrixIntraPrediction.h"
#include "CommonLib/TrQuant.h"

namespace
{
// The kernel view writes every weight three characters wide at least.
const char* const g_lfnstKernelFormat = "%3d";
}   // namespace

LfnstLayout lfnstLayout(unsigned width, unsigned height)
{
  LfnstLayout l;
  // Blocks with both sides at least 8 use the 8x8 region and others the 4x4 one. Exactly 4x4 and
  // 8x8 blocks produce 8 coefficients and all others 16. A 16x4 block gets two regions side by
  // side and a 4x16 block two stacked ones, while 8x4 keeps one.
  l.side      = width >= 8 && height >= 8 ? 8 : 4;
  l.positions = l.side == 8 ? LFNST_8x8_POSITIONS : LFNST_4x4_POSITIONS;
  l.count     = (width == 4 && height == 4) || (width == 8 && height == 8) ? 8 : 16;
  l.across    = height == 4 && width > 8 ? 2 : 1;
  l.down      = width == 4 && height > 8 ? 2 : 1;
  return l;
}

Position lfnstRegionPosition(int k, int side)
{
  if (side == 4)
  {
    return Position(k % 4, k / 4);
  }
  // Positions 0 to 31 fill four rows of eight, and 32 to 47 fill four rows of four below them: k
  // 40 gives 40 - 32 = 8, so it lands at (0, 6).
  return k < 32 ? Position(k % 8, k / 8) : Position(k % 4, 4 + (k - 32) / 4);
}

const ScanElement* lfnstScan(unsigned width, unsigned height, int side)
{
  // The 8x8 region takes the top-left diagonal scan, indexed by width alone. The 4x4 region takes
  // the grouped diagonal scan indexed by both width and height.
  const int w = gp_sizeIdxInfo->idxFrom(width);
  if (side == 8)
  {
    return g_coefTopLeftDiagScan8x8[w];
  }
  return g_scanOrder[SCAN_GROUPED_4x4][SCAN_DIAG][w][gp_sizeIdxInfo->idxFrom(height)];
}

int lfnstViewSet(const TransformUnit& tu, ComponentID comp, const TrQuant& trQuant)
{
  const ChannelType     ch   = toChannelType(comp);
  const PredictionUnit* pu   = tu.cs->getPU(tu.blocks[comp].pos(), ch);
  // A missing PU falls back to planar as well, so the set lookup always has a mode.
  const uint32_t        mode = pu == nullptr || PU::isLMCMode(pu->intraDir[ch]) ? PLANAR_IDX
                                                                                : PU::getFinalIntraMode(*pu, ch);
  return g_lfnstLut[trQuant.getLFNSTIntraMode(PU::getWideAngIntraMode(tu, mode, comp))];
}

int lfnstKernelValue(int set, int index, int side, int j, int k)
{
  return side <= 4 ? g_lfnst4x4[set][index][j][k] : g_lfnst8x8[set][index][j][k];
}

QString lfnstKernelText(int value)
{
  return QString::asprintf(g_lfnstKernelFormat, value);
}

QStringList lfnstKernelTexts(int set, int index, int side, int count)
{
  // Each kernel row is read across the full region, 16 or 48 positions. All count rows go into one
  // list, so distinctTexts sees every weight shown.
  const int        positions = side <= 4 ? LFNST_4x4_POSITIONS : LFNST_8x8_POSITIONS;
  std::vector<int> values;
  for (int j = 0; j < count; j++)
  {
    for (int k = 0; k < positions; k++)
    {
      values.push_back(lfnstKernelValue(set, index, side, j, k));
    }
  }
  return distinctTexts(std::move(values), g_lfnstKernelFormat);
}

std::vector<std::vector<int>> mipMatrixRows(const MatrixIntraPrediction& mip, int mode)
{
  const bool     transposed = mip.isTransposed(mode);
  const uint8_t* matrix     = nullptr;
  int            shift = 0, offset = 0;
  mip.getMatrixData(matrix, shift, offset, mode);

  const int  w        = int(mip.m_blockSize.width);
  const int  h        = int(mip.m_blockSize.height);
  const bool large    = w > 8 || h > 8;
  const bool thinTall = w == 4 && h > 15;
  const bool thinWide = h == 4 && w > 15;
  const int  inSize   = int(mip.m_boundarySize[0] + mip.m_boundarySize[1]);
  const int  stored   = large ? inSize - 1 : inSize;   // the first input of a large block has no stored weight
  const int  inner    = int(transposed ? mip.m_reducedSize[1] : mip.m_reducedSize[0]);
  const int  outer    = int(transposed ? mip.m_reducedSize[0] : mip.m_reducedSize[1]);
  // A thin block uses every other stored row along its long side, or the
  // first half of each pair of stored row groups across it.
  const int  step     = (transposed ? thinWide : thinTall) ? 2 : 1;
  const int  extra    = (transposed ? thinTall : thinWide) ? inner : 0;

  std::vector<std::vector<int>> rows;
  for (int o = 0; o < outer; o++)
  {
    for (int i = 0; i < inner; i++)
    {
      // Stored rows lie stored weights apart. For a 4x16 block that is not transposed, step is 2
      // and extra 0, so output (o, i) reads stored row o*2*inner + 2*i and skips the odd rows.
      const uint8_t*   weights = matrix + size_t(o * (step * inner + extra) + step * i) * stored;
      std::vector<int> row;
      if (large)
      {
        // The leading 0 stands in for the first input's missing weight, so every row has one entry
        // per boundary input.
        row.push_back(0);
      }
      row.insert(row.end(), weights, weights + stored);
      rows.push_back(row);
    }
  }
  return rows;
}

QStringList mipMatrixTexts(const std::vector<std::vector<int>>& rows)
{
  std::vector<int> values;
  for (const std::vector<int>& row: rows)
  {
    // All rows are flattened into one list, so the texts are distinct across the whole matrix
    // rather than per row.
    values.insert(values.end(), row.begin(), row.end());
  }
  return distinctTexts(std::move(values), "%d");
}
