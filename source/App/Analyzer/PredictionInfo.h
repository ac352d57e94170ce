#pragma once
// What the prediction view of the block inspection writes and draws for a
// coding unit, as plain functions of the unit and its picture: the text
// lines (intra modes with the most-probable-mode list, inter merge kinds,
// refinements, vector predictors and reference lists, block copy), the
// boxes of an ISP unit's transform units, the end of the intra direction
// line and the motion of each triangle partition.

#include "InfoLine.h"

#include "CommonLib/Slice.h"
#include "CommonLib/Unit.h"

#include <QPointF>
#include <QRectF>

#include <vector>

class IntraPrediction;

// The text block of the unit's block of comp. intra is the tool object
// whose prediction parameters the intra lines read; it is set up here.
std::vector<InfoLine> predictionInfoLines(const CodingUnit& cu, ComponentID comp, IntraPrediction& intra);

// Whether BDOF refines the unit's bi-prediction.
bool checkBDOFCondition(const PredictionUnit& pu);

// The motion a triangle partition (0 or 1) was predicted with, as the
// decoder kept it with the unit. Neither the motion field (combined motion
// along the split, all of a unit 4 samples wide or high) nor candidates
// derived again after the picture (a later history and motion field,
// collocated pictures that may be gone) give it.
MotionInfo trianglePartitionMotion(const PredictionUnit& pu, int partition);
// The list of that motion (a partition predicts from one list).
RefPicList trianglePartitionList(const MotionInfo& motion);

// The boxes (in pixels) the prediction view draws below its text block,
// from the point the text leaves: the unit's block of comp, or for an ISP
// unit without SBT each transform unit's, the first at the point and each
// next one beside (vertical split) or below (horizontal split) the one
// before. Chroma blocks are drawn at luma scale.
std::vector<QRectF> predictionBoxes(const CodingUnit& cu, ComponentID comp, double zoom, const QPointF& origin);

// End point of the intra direction line of mode in a box of W x H samples
// at (x0, y0) drawn with zoom; the box's centre for modes outside 2..66.
QPointF intraDirectionEnd(double x0, double y0, int width, int height, double zoom, int mode);
