// The picture widget's syntax rows: thin members over the row writers, and
// the slice-table painter that the selection code calls.

#include "MainPaintWidgetSyntax.h"

#include "MainPaintWidget.h"
#include "SyntaxRows.h"
#include "SyntaxTablePainters.h"
#include "WidgetPointers.h"

#include "CommonLib/Picture.h"

// Empties the name and value lists of every syntax kind together, so no rows of an earlier picture
// survive into the next.
void MainPaintWidget::clearAllDrawList()
{
  for (std::vector<std::string>* rows: { &m_spsNames, &m_spsValues, &m_ppsNames, &m_ppsValues, &m_apsNames,
                                         &m_apsValues, &m_sliceNames, &m_sliceValues })
  {
    rows->clear();
  }
}

// The SPS, PPS and APS savers append and skip a null pointer, leaving earlier rows in place; only
// saveSliceInfo clears its lists first.
void MainPaintWidget::saveSPSInfo(const SPS* sps)
{
  if (sps != nullptr)
  {
    writeSpsRows(*sps, m_spsNames, m_spsValues);
  }
}

void MainPaintWidget::savePPSInfo(const PPS* pps)
{
  if (pps != nullptr)
  {
    writePpsRows(*pps, m_ppsNames, m_ppsValues);
  }
}

void MainPaintWidget::saveSliceInfo(Slice* slice)
{
  // Slice rows are replaced, not appended, because drawSelectedCUboundary calls this each time the
  // selection enters another slice.
  m_sliceNames.clear();
  m_sliceValues.clear();
  if (slice != nullptr)
  {
    writeSliceRows(*slice, m_sliceNames, m_sliceValues);
  }
}

void MainPaintWidget::saveAlfAPSInfo(APS* aps)
{
  if (aps != nullptr)
  {
    writeAlfApsRows(*aps, m_apsNames, m_apsValues);
  }
}

void MainPaintWidget::saveLmcsAPSInfo(APS* aps)
{
  if (aps != nullptr)
  {
    writeLmcsApsRows(*aps, m_apsNames, m_apsValues);
  }
}

void MainPaintWidget::drawSLICEtable()
{
  // Without a slice table widget the rows are kept but not shown.
  if (g_pSLICEtableWidget != nullptr)
  {
    fillSyntaxTable(*g_pSLICEtableWidget, m_sliceNames, m_sliceValues, EmptyValueRule::EmptyValue);
  }
}

void saveApsRows(MainPaintWidget& widget, const Picture* pic)
{
  if (pic == nullptr)
  {
    return;
  }
  writeApsRows(pic->slices, widget.m_apsNames, widget.m_apsValues);
}
