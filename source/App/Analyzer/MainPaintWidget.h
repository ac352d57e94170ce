#pragma once
// The central picture view: one decoded picture as an image (the colour
// picture or one plane in grey), zoomed and panned, with the overlays of the
// coding decisions; it also keeps the syntax rows of the shown picture.

#include "CommonLib/IntraPrediction.h"
#include "CommonLib/TrQuant.h"

#include <QColor>
#include <QMap>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class Picture;
class SPS;
class PPS;
class Slice;
class APS;
class Stats;
class PopUpDialog;

class MainPaintWidget : public QWidget, public TrQuant, public IntraPrediction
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
  // Zoom in and out in fixed steps (plus and minus buttons, keys P and M).
  void upSizePicture();
  void downSizePicture();

  void saveSPSInfo(SPS* sps);
  void savePPSInfo(PPS* pps);
  void saveSliceInfo(Slice* slice);
  void saveAlfAPSInfo(APS* aps);
  void saveLmcsAPSInfo(APS* aps);
  void drawSLICEtable();

  QPixmap  m_pixmap;
  Picture* m_picture   = nullptr;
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
  int      m_selX      = -1;
  int      m_selY      = -1;
  double   m_lastMouseX = 0;
  double   m_lastMouseY = 0;
  int      m_shownSliceIdx = -1;

  QMap<QString, QColor>* m_pCheckedItems = nullptr;
  Stats*                 m_pStats        = nullptr;
  bool                   m_statsTaken    = false;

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
};
