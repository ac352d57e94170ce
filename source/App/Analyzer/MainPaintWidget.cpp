/*
 * Loads a decoded picture into the view. setData records its luma size, clears the previous lists
 * and statistics, renders the pixmap, then saves the SPS, PPS, slice, APS and CU rows. clearInfo
 * drops the same state without a new picture. NextPicID and PrevPicID only change the shown plane,
 * so the pixmap changes when setPixelmap runs again.
 */
#include "MainPaintWidget.h"
#include "MainPaintWidgetSyntax.h"

#include "PictureImage.h"
#include "PopUpDialog.h"
#include "Stats.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/Picture.h"
#include "CommonLib/Slice.h"

MainPaintWidget::MainPaintWidget(QWidget* parent) : QWidget(parent)
{
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setBrush(QPalette::All, backgroundRole(), QBrush(Qt::black));
  setPalette(pal);
  setAcceptDrops(true);
  setMouseTracking(true);
  m_pPopUpDialog = new PopUpDialog();
  m_pPopUpDialog->hide();
}

MainPaintWidget::~MainPaintWidget()
{
  // The dialog is created without a parent, so it is deleted here.
  if (m_pPopUpDialog != nullptr)
  {
    m_pPopUpDialog->close();
    delete m_pPopUpDialog;
    m_pPopUpDialog = nullptr;
  }
}

void MainPaintWidget::setData(Picture* pic)
{
  m_picture = pic;
  // The luma plane gives the picture size, as chroma planes may be smaller.
  const CPelBuf luma = pic->getRecoBuf(COMPONENT_Y);
  m_picWidth         = int(luma.width);
  m_picHeight        = int(luma.height);
  m_textInfo.picSize = QString::asprintf("%dx%d", m_picWidth, m_picHeight);
  clearAllDrawList();
  clearCaptureLists();
  if (m_pStats != nullptr)
  {
    m_pStats->reset();
  }
  m_statsTaken = false;
  setPixelmap();
  saveSPSInfo(pic->cs->sps.get());
  savePPSInfo(pic->cs->pps.get());
  Slice* slice    = pic->cs->slice;
  // -1 when the picture has no slice, as after clearInfo.
  m_shownSliceIdx = slice != nullptr ? int(slice->getSliceAddress()) : -1;
  saveSliceInfo(slice);
  // The syntax tab of the APSs would otherwise stay empty: show the ones this
  // picture's slices use.
  saveApsRows(*this, pic);
  saveCUinfo();
}

void MainPaintWidget::clearInfo()
{
  clearAllDrawList();
  clearCaptureLists();
  if (m_pStats != nullptr)
  {
    m_pStats->reset();
  }
  m_shownSliceIdx = -1;
}

void MainPaintWidget::setPixelmap()
{
  if (m_picture == nullptr)
  {
    return;
  }
  const QImage image = m_colorDisplay ? pictureColourImage(*m_picture)
                                      : picturePlaneImage(*m_picture, ComponentID(m_compID));
  m_pixmap = QPixmap::fromImage(image);
}

// The shown plane cycles colour picture, Y, Cb, Cr.
void MainPaintWidget::NextPicID()
{
  if (m_colorDisplay)
  {
    m_colorDisplay = false;
    m_compID       = 0;
  }
  else if (m_compID == 2)
  {
    m_colorDisplay = true;
    m_compID       = 0;
  }
  else
  {
    m_compID++;
  }
  // 1 for either chroma plane and 0 otherwise; the colour picture keeps m_compID at 0, so it
  // counts as luma.
  m_chType = m_compID != 0 ? 1 : 0;
}

void MainPaintWidget::PrevPicID()
{
  if (m_colorDisplay)
  {
    m_colorDisplay = false;
    m_compID       = 2;
  }
  else if (m_compID == 0)
  {
    // From Y back to the colour picture, with m_compID already 0.
    m_colorDisplay = true;
  }
  else
  {
    m_compID--;
  }
  m_chType = m_compID != 0 ? 1 : 0;
}
