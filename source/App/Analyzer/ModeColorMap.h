#pragma once
// The mode colour map: the translucent fills of the captured blocks whose
// name equals a checked statistics item. Which blocks are named, and how,
// depends on the statistics kind; the fills come out in painting order, as
// a list or one by one, for the picture view to paint in picture space.

#include "BlockCapture.h"

#include <QColor>
#include <QMap>
#include <QVector>

#include <functional>

struct ModeFill
{
  QRect  rect;
  QColor color;
};

struct ModeColorInput
{
  const CaptureLists*          lists = nullptr;
  const QMap<QString, QColor>* items = nullptr;   // checked label -> colour
  int kind      = 0;                               // the statistics kind shown
  int chType    = 0;
  int alpha     = 100;
  int picWidth  = 0;
  int picHeight = 0;
};

// Fills in painting order: per checked item in ascending label order, the
// matching blocks in capture order.
QVector<ModeFill> modeColorFills(const ModeColorInput& in);

// The same fills handed one by one to fill, in the same order, for a
// painter that draws them as they come rather than collecting them.
typedef std::function<void(const QRect&, const QColor&)> ModeFillSink;
void forEachModeFill(const ModeColorInput& in, const ModeFillSink& fill);

// The name of an inter (or block-copy) block: the part of the kind text
// between the brackets, joined to the mode text by "_" when there is one.
// Empty when the kind text has no bracketed part.
QString InterModeToModeString(const QString& kind, const QString& mode);
