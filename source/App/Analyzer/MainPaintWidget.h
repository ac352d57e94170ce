#pragma once
// The central picture view: one decoded picture as an image (the colour
// picture or one plane in grey), zoomed and panned, with the overlays of the
// coding decisions; it also keeps the syntax rows of the shown picture.
// What it draws comes from the capture lists of its BlockCapture base,
// filled once per picture; painting never walks the coding structure.

#include "BlockCapture.h"

#include <QColor>
#include <QMap>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>

#include <string>
#include <vector>

class SPS;
class PPS;
class Slice;
class APS;
class PopUpDialog;
struct ViewTransform;

class MainPaintWidget : public QWidget, public BlockCapture
{
  Q_OBJECT
public:
  explicit MainPaintWidget(QWidget* parent = nullptr);
  ~MainPaintWidget() override;

  // The per-picture entry: image, syntax rows and block capture of pic.
  void setData(Picture* pic);
  // Forgets the picture's rows and lists (the open bitstream was closed).
  void clearInfo();
  void clearAllDrawList();
  void setPixelmap();
  void NextPicID();
  void PrevPicID();
  // Hands the selected coding unit to the block inspection dialog.
  void drawPopUp();
  // The view of a newly opened file: zoom 1, no pan, nothing selected.
  void resetView();
  // Zoom in and out in fixed steps (plus and minus buttons, keys P and M).
  void upSizePicture();
  void downSizePicture();
  void drawSelectionInfoTable();
  void drawTextInfo();

  void saveSPSInfo(const SPS* sps);
  void savePPSInfo(const PPS* pps);
  void saveSliceInfo(Slice* slice);
  void saveAlfAPSInfo(APS* aps);
  void saveLmcsAPSInfo(APS* aps);
  void drawSLICEtable();

  QPixmap  m_pixmap;
  int      m_mousePixX = -1;
  int      m_mousePixY = -1;
  int      m_picWidth  = 0;
  int      m_picHeight = 0;
  QPainter m_painter;
  int      m_viewMode  = 0;
  int      m_orderMode = 0;
  double   m_panX      = 0;
  double   m_panY      = 0;
  double   m_zoom      = 1.0;
  bool     m_leftDown  = false;
  // Nothing is selected until the first press: outside any picture.
  int      m_selX      = -1;
  int      m_selY      = -1;
  double   m_lastMouseX = 0;
  double   m_lastMouseY = 0;
  int      m_shownSliceIdx = -1;

  QMap<QString, QColor>* m_pCheckedItems = nullptr;
  TextInfo               m_textInfo;

  std::vector<std::string> m_spsNames;
  std::vector<std::string> m_spsValues;
  std::vector<std::string> m_ppsNames;
  std::vector<std::string> m_ppsValues;
  std::vector<std::string> m_apsNames;
  std::vector<std::string> m_apsValues;
  std::vector<std::string> m_sliceNames;
  std::vector<std::string> m_sliceValues;

  int          m_modeColorAlpha = 100;
  int          m_compID         = 0;
  int          m_chType         = 0;
  bool         m_colorDisplay   = true;
  PopUpDialog* m_pPopUpDialog   = nullptr;
  bool         m_boundOn        = false;
  bool         m_picOnly        = false;

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

public:
  // The overlays, each drawn with m_painter during paintEvent.
  void drawReconImage();
  void drawModeColor();
  void drawImageBoundary();
  void drawCUlines();
  void drawCTUlines();
  void drawSelectedCUboundary();
  void drawPUlines();
  void drawIntraPredInfo();
  void drawInterPredInfo();
  void drawIBCPredInfo();
  void drawTUlines();
  void drawTransformInfo();
  void drawInLoopInfo();
  // The mode colour map's fill routines over the lists given, by the
  // naming rule of their statistics kinds; drawModeColor hands each the
  // captured lists of the shown kind: predicted blocks by "INTRA",
  // "INTER" and "IBC"; intra modes; intra tools for kinds 6 to 9; inter
  // and block-copy modes; transform labels; CTU labels, clipped to the
  // picture. Virtual, so that a view built on this one can take a routine
  // over and still be handed what drawModeColor hands.
  virtual void paintIntraOrInterOrIbcSelMode(QList<QRect> intra, QList<QRect> inter, QList<QRect> ibc);
  virtual void paintIntraSelMode(QList<QString> modes, QList<QRect> rects);
  virtual void paintIntraSelTool(QList<QString> kinds, QList<QString> modes, QList<QRect> rects, int kind);
  virtual void paintInterSelMode(QList<QString> kinds, QList<QString> modes, QList<QRect> rects);
  virtual void paintCUSelMode(QList<QString> labels, QList<QRect> rects);
  virtual void paintCTUSelMode(QList<QString> labels, QList<QRect> rects);
  bool willDraw(QLineF line) const;
  bool willDraw(QPointF point) const;
  void drawArrow(QPainter& painter, QLineF line, bool head);

private:
  ViewTransform xView() const;
  // The mode colour fills of kind over lists that place puts into the
  // shown channel's entries, painted with m_painter.
  void          xPaintGivenLists(int kind, const std::function<void(CaptureLists&, int)>& place);
  // The failure message box of the window, for a handler that caught an exception.
  void          xReportFailure();
  void          xSetView(const ViewTransform& view);
  // The zoom step shared by the wheel and the buttons: ends any drag.
  void          xApplyZoom();
  // A zoom step of the buttons and keys by step.
  void          xStepZoom(double step);
  // The pixel row's sample: the one under the widget position pos.
  QPoint        xTakePointerSample(const QPointF& pos);
  void          xSelect(QMouseEvent* event);
  void          xPress(QMouseEvent* event);
  // The coding unit of the shown channel at the selected position.
  CodingUnit*   xSelectedCU() const;
  // The selected unit when it has a block of the shown component: the one framed.
  CodingUnit*   xFramedCU() const;
  void          xWriteSelectionValues(const CodingUnit& cu);
  // The selection values of the framed unit, empty without one.
  void          xTakeSelectionValues();
  void          xDrawDashedLines(const QVector<QLineF>& lines, bool rounded);
  void          xDrawBlockTexts(const QList<QRect>& rects, double threshold,
                                const std::function<void(int, const QRectF&)>& draw);
};
