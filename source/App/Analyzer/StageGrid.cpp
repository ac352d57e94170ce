/*
 * Turns a decoded coding unit into the data a stage view draws. stageSteps gives the row of views
 * and arrows for a view mode, and lfnstApplies decides whether the LFNST stage joins it. For each
 * value view, stageCells collects cells from the CU's sample buffer, or from each transform unit's
 * coefficients placed at the TU's offset in the CU. stageCellTexts reduces those cells to distinct
 * texts, and cellFont picks one font that fits them in a cell. Grey views bypass cells:
 * stageGreyImage maps each sample through greyLevel into an image.
 */
#include "StageGrid.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/IntraModeDerivation.h"
#include "CommonLib/UnitTools.h"

#include <QFontInfo>
#include <QFontMetricsF>

#include <algorithm>

bool isValidBlock(const UnitArea& unit, ComponentID comp)
{
  // The component index is checked against the block count before indexing, so a chroma component
  // of a unit with fewer blocks gives false instead of reading past the vector.
  return size_t(comp) < unit.blocks.size() && unit.blocks[comp].valid();
}

bool isGrayType(DrawDataType kind)
{
  return kind == DRAW_RESIDUAL_GREY || kind == DRAW_PREDICTION_GREY;
}

bool isSbtCodedUnit(const TransformUnit& tu, ComponentID comp)
{
  // True only when the CU uses SBT and this TU has a coded block of comp.
  return tu.cu->sbtInfo != 0 && TU::getCbf(tu, comp);
}

bool lfnstApplies(const TransformUnit& tu, ComponentID comp, bool withCbf)
{
  const CodingUnit& cu = *tu.cu;
  // LFNST is ruled out when the SPS disables it, when the block is missing, when coefficients are
  // required but none are coded, or when lfnstIdx is not 1 or 2.
  if (!cu.cs->sps->sps_lfnst_enabled_flag || !isValidBlock(tu, comp) || (withCbf && !TU::getCbf(tu, comp))
      || cu.lfnstIdx == 0 || cu.lfnstIdx >= 3)
  {
    return false;
  }
  const CompArea& block = tu.blocks[comp];
  // Blocks narrower or shorter than 4 samples take no LFNST, and neither do TUs with mtsIdx 1.
  if (block.width < 4 || block.height < 4 || tu.mtsIdx == 1)
  {
    return false;
  }
  const ChannelType     ch = toChannelType(comp);
  // The PU is looked up at the block's top-left in the block's channel, and without one the answer
  // is false. Otherwise the final intra mode must lie below MDLM_T_IDX or be an LM mode.
  const PredictionUnit* pu = cu.cs->getPU(block.pos(), ch);
  return pu != nullptr && (PU::getFinalIntraMode(*pu, ch) < MDLM_T_IDX || PU::isLMCMode(pu->intraDir[ch]));
}

std::vector<StageStep> stageSteps(int viewMode, bool lfnst)
{
  const auto view  = [](DrawDataType k) { return StageStep{ false, k, QString() }; };
  // The kind of an arrow step is only a filler; the arrow field tells the two sorts apart.
  const auto arrow = [](const char* label) { return StageStep{ true, DRAW_LEVELS, label }; };
  // Mode 0 gives the two prediction views with no arrow, mode 1 the transform chain, and any other
  // mode an empty list. With lfnst the chain has eight steps (levels, arrow, coefficients, arrow,
  // LFNST, arrow, residual, grey residual); without it, six.
  if (viewMode == 0)
  {
    return { view(DRAW_PREDICTION), view(DRAW_PREDICTION_GREY) };
  }
  if (viewMode != 1)
  {
    return {};
  }
  std::vector<StageStep> steps{ view(DRAW_LEVELS), arrow("Inverse Quantization"), view(DRAW_COEFFICIENTS) };
  if (lfnst)
  {
    steps.insert(steps.end(), { arrow("Inverse Lfnst"), view(DRAW_LFNST) });
  }
  steps.insert(steps.end(), { arrow("Inverse Transform"), view(DRAW_RESIDUAL), view(DRAW_RESIDUAL_GREY) });
  return steps;
}

QString stageTitle(DrawDataType kind, ComponentID comp)
{
  switch (kind)
  {
  case DRAW_LEVELS: return DrawDataTitle::levels[comp];
  // The LFNST view shares the coefficient title, and any kind not listed returns a null QString.
  case DRAW_COEFFICIENTS:
  case DRAW_LFNST: return DrawDataTitle::coefficients[comp];
  case DRAW_RESIDUAL: return DrawDataTitle::residuals[comp];
  case DRAW_RESIDUAL_GREY:
  case DRAW_PREDICTION_GREY: return DrawDataTitle::grayscale[comp];
  case DRAW_PREDICTION: return DrawDataTitle::predictor[comp];
  }
  return QString();
}

namespace
{
CoeffView coefficientsOf(const TransformUnit& tu, ComponentID comp, DrawDataType kind)
{
  // DRAW_LEVELS reads levels, DRAW_COEFFICIENTS reads dequantised values, and every other kind
  // reads the LFNST output.
  return tu.coeffView(comp, kind == DRAW_LEVELS ? COEFF_LEVELS : kind == DRAW_COEFFICIENTS ? COEFF_DEQUANTISED
                                                                                          : COEFF_LFNST);
}

CPelBuf samplesOf(const CodingUnit& cu, ComponentID comp, DrawDataType kind)
{
  const CodingStructure& cs = *cu.cs;
  // Both residual kinds read the residual buffer and anything else the prediction buffer, always
  // over the CU's whole block of comp.
  const bool residual = kind == DRAW_RESIDUAL || kind == DRAW_RESIDUAL_GREY;
  return residual ? cs.getResiBuf(cu.blocks[comp]) : cs.getPredBuf(cu.blocks[comp]);
}
}   // namespace

std::vector<StageCell> stageCells(const CodingUnit& cu, ComponentID comp, DrawDataType kind)
{
  std::vector<StageCell> cells;
  if (!isValidBlock(cu, comp))
  {
    return cells;
  }
  const CompArea& cuBlock = cu.blocks[comp];
  // Sample kinds give one cell per sample of the CU's block, in row order, with no TU.
  if (kind == DRAW_RESIDUAL || kind == DRAW_PREDICTION)
  {
    const CPelBuf buf = samplesOf(cu, comp, kind);
    cells.reserve(size_t(buf.width) * buf.height);
    for (int y = 0; y < int(buf.height); y++)
    {
      for (int x = 0; x < int(buf.width); x++)
      {
        cells.push_back({ x, y, buf.at(x, y), nullptr });
      }
    }
    return cells;
  }
  // The grey kinds, and any unknown kind, give no cells.
  if (kind != DRAW_LEVELS && kind != DRAW_COEFFICIENTS && kind != DRAW_LFNST)
  {
    return cells;
  }
  cells.reserve(cuBlock.area());
  for (const TransformUnit& tu: CU::traverseTUs(cu))
  {
    if (!isValidBlock(tu, comp))
    {
      continue;
    }
    const CoeffView buf = coefficientsOf(tu, comp, kind);
    const CompArea& b   = tu.blocks[comp];
    for (int y = 0; y < int(buf.height); y++)
    {
      for (int x = 0; x < int(buf.width); x++)
      {
        // Each TU's cells are moved by the TU's offset inside the CU block: a TU at x 24 in a CU
        // at x 16 puts its column 0 at cell x 8.
        cells.push_back({ b.x - cuBlock.x + x, b.y - cuBlock.y + y, buf.at(x, y), &tu });
      }
    }
  }
  return cells;
}

QStringList stageCellTexts(const std::vector<StageCell>& cells)
{
  std::vector<int> values;
  values.reserve(cells.size());
  std::transform(cells.begin(), cells.end(), std::back_inserter(values), [](const StageCell& c) { return c.value; });
  return distinctTexts(std::move(values), "%d");
}

QStringList distinctTexts(std::vector<int> values, const char* format)
{
  // Sorting and then erasing the unique tail leaves each value once, in ascending order, so {3,
  // -1, 3} gives "-1" and "3". values is taken by value, so the caller's vector is unchanged.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  QStringList texts;
  texts.reserve(int(values.size()));
  for (int v: values)
  {
    texts << QString::asprintf(format, v);
  }
  return texts;
}

namespace
{
// Pixels kept free at each edge of a cell, so that neighbouring values
// never touch.
const double g_cellTextMargin = 1;

double widestText(const QFont& font, const QStringList& texts)
{
  const QFontMetricsF metrics(font);
  double              widest = 0;
  for (const QString& t: texts)
  {
    widest = std::max(widest, metrics.horizontalAdvance(t));
  }
  return widest;
}

// Whether the widest of texts and the font's height fit the room.
bool textsFit(const QFont& font, double room, const QStringList& texts)
{
  return QFontMetricsF(font).height() <= room && widestText(font, texts) <= room;
}
}   // namespace

QFont cellFont(const QFont& normal, double cell, const QStringList& texts)
{
  // room is the cell side less the margin at both edges; texts must fit it in both height and
  // width.
  const double room = cell - 2 * g_cellTextMargin;
  if (textsFit(normal, room, texts))
  {
    return normal;
  }
  // Glyphs grow about in step with the pixel size: start one above the size
  // that should fit and step down while hinting keeps the text too large.
  const int    normalSize = QFontInfo(normal).pixelSize();
  const double largest    = std::max(widestText(normal, texts), QFontMetricsF(normal).height());
  QFont        font       = normal;
  // The estimate scales the pixel size by room over the largest text extent, plus one. It is
  // capped one below the normal size, which already failed, and raised to at least 1. Normal size
  // 12, room 8 and largest extent 16 give 12 × 8 / 16 + 1 = 7, so sizes 7, 6 and onward are tried.
  const int    start      = std::max(1, std::min(normalSize - 1, int(normalSize * room / largest) + 1));
  for (int size = start; size >= 1; size--)
  {
    font.setPixelSize(size);
    // Size 1 ends the search even when the texts still do not fit.
    if (size == 1 || textsFit(font, room, texts))
    {
      break;
    }
  }
  return font;
}

int greyLevel(int sample, int bitDepth, bool residual)
{
  // Residuals span twice the sample range: centre 0 and take one bit more.
  const int shift  = bitDepth - 8 + (residual ? 1 : 0);
  const int centre = residual ? 1 << bitDepth : 0;
  // When shift is above 0, half a step is added before the right shift, so values round to
  // nearest; at bit depths below 8 the value is scaled up instead. A 10-bit prediction sample of
  // 512 gives (512 + 2) >> 2 = 128, and a 10-bit residual of 0 gives (0 + 1024 + 4) >> 3 = 128,
  // mid-grey.
  const int value  = shift > 0 ? (sample + centre + (1 << (shift - 1))) >> shift : (sample + centre) * (1 << -shift);
  // Results outside 0..255 are clipped, so an 8-bit residual of -300 gives (-300 + 256 + 1) >> 1 =
  // -22, shown as 0.
  return std::min(std::max(value, 0), 255);
}

QImage stageGreyImage(const CodingUnit& cu, ComponentID comp, DrawDataType kind, QImage::Format format)
{
  // Non-grey kinds and missing blocks give a null QImage.
  if (!isValidBlock(cu, comp) || !isGrayType(kind))
  {
    return QImage();
  }
  const bool    residual = kind == DRAW_RESIDUAL_GREY;
  const CPelBuf buf      = samplesOf(cu, comp, kind);
  // The bit depth is taken from the SPS for the component's channel type, so luma and chroma scale
  // independently.
  const int     bitDepth = cu.cs->sps->bit_depth[toChannelType(comp)];
  QImage        image(int(buf.width), int(buf.height), format);
  for (int y = 0; y < int(buf.height); y++)
  {
    for (int x = 0; x < int(buf.width); x++)
    {
      const int v = greyLevel(buf.at(x, y), bitDepth, residual);
      image.setPixel(x, y, qRgb(v, v, v));
    }
  }
  return image;
}
