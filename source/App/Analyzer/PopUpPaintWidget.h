#pragma once
// The drawing surface of both tabs of the block inspection dialog. On the
// "Raw Value" tab (mode flag 0) it draws the picked coding unit's chain of
// coefficient and sample stages as value grids and grey images; on the
// "Mode info" tab (mode flag 1) its prediction, transform or in-loop filter
// information, with the LFNST kernel and the MIP matrix. What is drawn comes
// from the plain functions of StageGrid, PredictionInfo, TransformInfo and
// MatrixView; this class only lays it out and paints it. The decoder tool
// bases serve as the objects those functions derive modes and kernels with.

#include "DrawDataTitle.h"
#include "InfoLine.h"
#include "StageGrid.h"

#include "CommonLib/IntraPrediction.h"
#include "CommonLib/MatrixIntraPrediction.h"
#include "CommonLib/TrQuant.h"

#include <QHash>
#include <QPixmap>
#include <QPointF>
#include <QStaticText>
#include <QWidget>

#include <map>

class QPainter;

class PopUpPaintWidget : public QWidget, public TrQuant, public IntraPrediction, public MatrixIntraPrediction
{
  Q_OBJECT
public:
  explicit PopUpPaintWidget(QWidget* parent = nullptr);
  ~PopUpPaintWidget() override;

  // cu may be null: the widget then shows only its background. The caller repaints.
  void setCUdata(CodingUnit* cu, ComponentID comp, int viewMode);
  void resetFactors();

  double      m_zoom = 20;   // side of one sample cell in pixels
  CodingUnit* m_cu   = nullptr;
  ComponentID m_compID   = COMPONENT_Y;
  int         m_viewMode = 0;   // 0 prediction, 1 transform, 2 in-loop filter
  QPointF     m_pan;
  QPointF     m_lastMousePos;
  bool        m_dragging = false;
  // [component] the last grey image drawn, unscaled; [3 + component] scaled
  // (only by the stored grey images).
  QPixmap     m_pixmaps[2 * MAX_NUM_COMPONENT];
  // [component] the stored 8-bit grey image of setResiduals or setPredictions.
  QImage      m_images[MAX_NUM_COMPONENT];
  int         m_modeInfo = 0;                 // 0 "Raw Value", 1 "Mode info"
  int         m_spacing  = 5;                 // sample cells between stacked views

  // The CU's residual or prediction block of comp as a stored grey image
  // with its pixmaps; no view draws them, drawGrayScale does.
  void setResiduals(ComponentID comp);
  void setPredictions(ComponentID comp);
  // The stored grey image of comp, framed and titled, at origin; the second
  // form draws every stored component side by side.
  void drawGrayScale(QPainter& p, const QPointF& origin, ComponentID comp);
  void drawGrayScale(QPainter& p, const QPointF& origin);

  // The LFNST region side and the regions across and down of the unit's
  // block of comp; the outputs stay as they are where LFNST cannot apply.
  void getNSTsize(const TransformUnit& tu, ComponentID comp, int& size, int& across, int& down) const;
  // Whether the LFNST stage applies: to the shown CU's first unit (which
  // must have coded coefficients) and component, or to a given unit.
  bool isLfnst() const;
  bool isLfnst(const TransformUnit& tu, const ComponentID& comp) const;
  // Magenta for the coded unit of an SBT CU, else white; width 0.5.
  void setPainterForSBT(QPainter& p, ComponentID comp, const TransformUnit* tu) const;
  void drawTuBlock(QPainter& p, const QPointF& origin, bool grid, const TransformUnit& tu, ComponentID comp);
  // The text block of the prediction information; point ends below it.
  void drawCUinfoText(QPainter& p, QPointF& point);
  // Whether BDOF refines the unit's bi-prediction.
  bool checkBDOFCondition(const PredictionUnit& pu) const;

protected:
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void xPaint(QPainter& p);

  // Raw Value tab.
  void drawData(QPainter& p, QPointF& point, DrawDataType kind);
  void drawPixels(QPainter& p, const QPointF& origin, DrawDataType kind, ComponentID comp);
  void drawPixelValues(QPainter& p, const QPointF& origin, const std::vector<StageCell>& cells, ComponentID comp);
  void drawPixelGrayscale(QPainter& p, const QPointF& origin, DrawDataType kind, ComponentID comp);
  void drawCuBlock(QPainter& p, const QPointF& origin, bool grid, ComponentID comp);
  void drawBlock(QPainter& p, const QPointF& origin, bool grid, const CompArea& block);
  void drawBlockFrame(QPainter& p, const QPointF& origin, double width, double height);
  void drawArrowAtPoint(QPainter& p, QPointF& point, double width, const QString& label);
  void drawArrow(QPainter& p, const QPointF& from, const QPointF& to, bool head);

  // Mode info tab.
  void drawLines(QPainter& p, QPointF& point, const std::vector<InfoLine>& lines);
  void drawPredictionInfo(QPainter& p, QPointF& point);
  void drawSubPuLine(QPainter& p, const QPointF& point, double w, double h);
  void drawMotion(QPainter& p, const QRectF& box, const MotionInfo& mi);
  void drawMotionArrow(QPainter& p, const QPointF& from, const Mv& mv, const QColor& colour);
  void drawTUinfoText(QPainter& p, QPointF& point);
  void drawInLoopInfoText(QPainter& p, QPointF& point);
  void drawNSTinfo(QPainter& p, const QPointF& point, const TransformUnit& tu);
  void drawNSTtrMat(QPainter& p, QPointF& origin, int set, int index, int size, int count);
  void drawMipMat(QPainter& p, const QPointF& point);

  // A text centred in a cell, in the font of the last useTextFont, its
  // layout kept for later paints: a large unit draws tens of thousands of
  // them on every paint.
  void drawCellText(QPainter& p, const QRectF& cell, const QString& text);
  // Sets the painter's font for the cell texts that follow; each font keeps
  // its own layouts, as the grids of one paint may differ in font.
  void useTextFont(QPainter& p, const QFont& font);
  bool visible(const QRectF& r) const { return m_exposed.intersects(r); }

  void xSetGrayImage(ComponentID comp, DrawDataType kind);

  DrawDataType m_imageKinds[MAX_NUM_COMPONENT] = { DRAW_RESIDUAL_GREY, DRAW_RESIDUAL_GREY, DRAW_RESIDUAL_GREY };
  // Layouts by font key, then by text; m_layouts those of the font in use.
  std::map<QString, QHash<QString, QStaticText>> m_textLayouts;
  QHash<QString, QStaticText>*                   m_layouts = nullptr;
  QRectF                                         m_exposed;   // the part of the widget being painted
};
