#pragma once
// The statistics of the shown picture as a pie chart of the chosen kind; the
// same widget fills the statistics table, whose check boxes select the items
// of the mode colour map.

#include "Stats.h"

#include <QColor>
#include <QMap>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QWidget>

class MainPaintWidget;
class QTableWidget;

// 71 colours; entry i of every kind takes row i mod 71.
extern const unsigned char g_statsPieColors[71][3];

// The counters (or areas) a kind shows and their number; null for a kind
// that shows nothing.
const int* statsValues(const Stats& stats, int kind, int& count);
// The label of entry i of a kind; empty for a kind without labels.
QString statsLabel(int kind, int i);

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
  void writeStatsTable(StatsMode kind, int* values, int count);
  void showMessage(QString text);

  double                 m_zoom = 1.0;
  QPointF                m_pan;
  QPointF                m_lastMousePos;
  bool                   m_dragging      = false;
  Stats*                 m_pStats        = nullptr;
  QTableWidget*          m_pTable        = nullptr;
  QMap<QString, QColor>* m_pCheckedItems = nullptr;
  MainPaintWidget*       m_pMainPaint    = nullptr;
  int                    m_sortColumn    = 1;
  int                    m_sortAscending = 0;

public slots:
  void changeCheckBox(bool on);
  bool validationChannel();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void drawStatsCircle(StatsMode kind, const int* values, int count);
  void drawFillArc(QPoint centre, QPoint corner, double start, double sweep, QColor colour);
  void drawText(QPoint centre, int radius, double angle, StatsMode kind, int value, double percent, int index);
  void WriteStat(StatsMode kind, int value, double percent, int index, QColor colour);
  void addStatTableListSource(const QString& label, int index, const QString& count, const QString& percent,
                              QColor colour);
  void xSetAllBoxes(bool checked);
  // Unchecks the sending box (if any) and says why; always false.
  bool xRefuse(const char* text);
};
