#pragma once
// The drawing surface of both tabs of the block inspection dialog.

#include "CommonLib/TypeDef.h"

#include <QWidget>

struct CodingUnit;

class PopUpPaintWidget : public QWidget
{
  Q_OBJECT
public:
  explicit PopUpPaintWidget(QWidget* parent = nullptr);

  void setCUdata(CodingUnit* cu, ComponentID comp, int viewMode);
  void resetFactors();

  CodingUnit* m_cu       = nullptr;
  ComponentID m_compID   = COMPONENT_Y;
  int         m_viewMode = 0;
  int         m_modeInfo = 0;
};
