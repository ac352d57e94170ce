#pragma once
// The statistics of the shown picture as a pie chart, and the same widget
// fills the statistics table whose check boxes select the mode colour map.

#include "Stats.h"

#include <QColor>
#include <QMap>
#include <QPointF>
#include <QString>
#include <QWidget>

class MainPaintWidget;
class QTableWidget;

class DockStatsPaintWidget : public QWidget
{
  Q_OBJECT
public:
  explicit DockStatsPaintWidget(QWidget* parent = nullptr);
  ~DockStatsPaintWidget() override;

  void setOrder(int column, int ascending);
  void setMainPaint(MainPaintWidget* widget);
  void tableUpdate();
  void ResetCheckBox();
  void AllSelectCheckBox();

  Stats*                 m_pStats        = nullptr;
  QTableWidget*          m_pTable        = nullptr;
  QMap<QString, QColor>* m_pCheckedItems = nullptr;
  MainPaintWidget*       m_pMainPaint    = nullptr;
  double                 m_zoom          = 1.0;
  QPointF                m_pan;
  QPointF                m_lastMousePos;
  bool                   m_dragging      = false;
  int                    m_sortColumn    = 1;
  int                    m_sortAscending = 0;

public slots:
  void changeCheckBox(bool on);
  bool validationChannel();
};
