#pragma once
// What the transform and in-loop filter views of the block inspection write
// and draw, as plain functions of the coding unit and its picture: the
// unit's transform lines and each transform unit's label, and the SAO and
// ALF parameters of the CTU holding the unit.

#include "InfoLine.h"

#include "CommonLib/Unit.h"

#include <functional>
#include <vector>

class Picture;
class TrQuant;

std::vector<InfoLine> transformInfoLines(const CodingUnit& cu);

// What stands in and around one transform unit's box.
struct TuLabel
{
  enum Kind
  {
    NO_CBF,           // "CBF: 0"
    TRANSFORM_SKIP,   // "SKIP"
    KERNELS           // the horizontal kernel above, the vertical one down the right side
  };
  const TransformUnit* tu = nullptr;
  Area                 box;            // the block of the component, from the CU block's top-left, in samples
  Kind                 kind = NO_CBF;
  QString              horizontal;
  QString              vertical;       // one character per line
  bool                 lfnst = false;  // the LFNST view is drawn for this unit
};
// trQuant is the tool object that derives the kernels; lfnst answers
// whether the LFNST view is drawn for a coded unit.
std::vector<TuLabel> transformUnitLabels(const CodingUnit& cu, ComponentID comp, const TrQuant& trQuant,
                                         const std::function<bool(const TransformUnit&)>& lfnst);

// "Edge Offset(0)" .. "Band Offset" by SAO type; empty for any other type.
QString saoTypeName(int type);

// Raster address of the CTU holding the unit's luma block (its first block
// when the unit has no luma).
int ctuAddress(const CodingUnit& cu);
// "CTU RS Addr: %d"
InfoLine ctuAddressLine(const CodingUnit& cu);
// The SAO column: the CTU's resolved parameters of every component.
std::vector<InfoLine> saoInfoLines(const Picture& pic, int ctuAddr);
// The ALF column: the CTU's luma filter set with its 25 classes and the
// chroma alternatives, from the picture's copies of the filter tables.
std::vector<InfoLine> alfInfoLines(const Picture& pic, int ctuAddr);
