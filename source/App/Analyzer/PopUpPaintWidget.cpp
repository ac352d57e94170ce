#include "PopUpPaintWidget.h"

PopUpPaintWidget::PopUpPaintWidget(QWidget* parent) : QWidget(parent) {}

void PopUpPaintWidget::setCUdata(CodingUnit* cu, ComponentID comp, int viewMode)
{
  m_cu       = cu;
  m_compID   = comp;
  m_viewMode = viewMode;
}

void PopUpPaintWidget::resetFactors() {}
