// Placeholders of the syntax-row members until the syntax view's own
// definitions arrive under this file name.

#include "MainPaintWidget.h"

void MainPaintWidget::clearAllDrawList()
{
  for (std::vector<std::string>* rows: { &m_spsNames, &m_spsValues, &m_ppsNames, &m_ppsValues, &m_apsNames,
                                         &m_apsValues, &m_sliceNames, &m_sliceValues })
  {
    rows->clear();
  }
}

void MainPaintWidget::saveSPSInfo(const SPS*) {}

void MainPaintWidget::savePPSInfo(const PPS*) {}

void MainPaintWidget::saveSliceInfo(Slice*) {}

void MainPaintWidget::saveAlfAPSInfo(APS*) {}

void MainPaintWidget::saveLmcsAPSInfo(APS*) {}

void MainPaintWidget::drawSLICEtable() {}
