#pragma once
// The stage view of the block inspection as plain data: which component
// blocks of a coding unit can be shown, whether the LFNST stage applies,
// which transform units' values stand out, the rows of views and arrows of
// each view mode, the value cells of one view (coefficients per transform
// unit, residual and prediction samples per CU), the font their values are
// written in, and the grey images of residual and prediction.

#include "DrawDataTitle.h"

#include "CommonLib/Unit.h"

#include <QFont>
#include <QImage>
#include <QStringList>

#include <vector>

// A block that exists: a set chroma format, a real component and no zero side.
bool isValidBlock(const UnitArea& unit, ComponentID comp);

// The kinds drawn as grey images: residual and prediction.
bool isGrayType(DrawDataType kind);

// A coded transform unit of an SBT CU: its values stand out.
bool isSbtCodedUnit(const TransformUnit& tu, ComponentID comp);

// Whether the inverse LFNST stage applies to the transform unit's block of
// comp; withCbf: the block must also have coded coefficients.
bool lfnstApplies(const TransformUnit& tu, ComponentID comp, bool withCbf);

// One step of the stage chain: a row of views of a kind, or an arrow with its label.
struct StageStep
{
  bool         arrow = false;
  DrawDataType kind  = DRAW_LEVELS;
  QString      label;
};
// The chain of the transform (1) and prediction (0) views; the transform
// chain holds the LFNST stage when lfnst is set.
std::vector<StageStep> stageSteps(int viewMode, bool lfnst);

QString stageTitle(DrawDataType kind, ComponentID comp);

// One value cell, in samples from the top-left of the CU's block.
struct StageCell
{
  int  x;
  int  y;
  int  value;
  // The transform unit of a coefficient cell, whose pen its values take;
  // null for the CU's sample cells.
  const TransformUnit* tu;
};
// The value cells of a view of a value kind (not the grey kinds).
std::vector<StageCell> stageCells(const CodingUnit& cu, ComponentID comp, DrawDataType kind);

// The distinct texts of the cells' values, in decimal.
QStringList stageCellTexts(const std::vector<StageCell>& cells);

// The distinct texts of values, each written with format (one int).
QStringList distinctTexts(std::vector<int> values, const char* format);

// The font of one grid's value texts: the normal font when the widest of
// texts and the font's height fit a cell of side cell with a pixel to spare
// at each edge, else the largest smaller pixel size that fits (one pixel at
// least). A grid takes one font so that its values read evenly.
QFont cellFont(const QFont& normal, double cell, const QStringList& texts);

// Grey level of a sample: residuals map 0 to mid-grey and the range of the
// bit depth onto the full scale, predictions map the sample range onto the
// full scale; both round and clip.
int greyLevel(int sample, int bitDepth, bool residual);
// The CU's residual (DRAW_RESIDUAL_GREY) or prediction (DRAW_PREDICTION_GREY)
// block of comp as a grey image, one pixel per sample, in 24-bit RGB or
// 8-bit grey.
QImage stageGreyImage(const CodingUnit& cu, ComponentID comp, DrawDataType kind,
                      QImage::Format format = QImage::Format_RGB888);
