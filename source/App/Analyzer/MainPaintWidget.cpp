#include "MainPaintWidget.h"

#include "PopUpDialog.h"

MainPaintWidget::MainPaintWidget(QWidget* parent) : QWidget(parent)
{
  m_pPopUpDialog = new PopUpDialog();
  m_pPopUpDialog->hide();
}

MainPaintWidget::~MainPaintWidget()
{
  delete m_pPopUpDialog;
}

void MainPaintWidget::setData(Picture* pic)
{
  m_picture = pic;
}

void MainPaintWidget::clearInfo()
{
  clearAllDrawList();
  m_shownSliceIdx = -1;
}

void MainPaintWidget::clearAllDrawList() {}

void MainPaintWidget::setPixelmap() {}

void MainPaintWidget::NextPicID() {}

void MainPaintWidget::PrevPicID() {}

void MainPaintWidget::drawPopUp() {}

void MainPaintWidget::upSizePicture() {}

void MainPaintWidget::downSizePicture() {}

void MainPaintWidget::saveSPSInfo(SPS* sps) {}

void MainPaintWidget::savePPSInfo(PPS* pps) {}

void MainPaintWidget::saveSliceInfo(Slice* slice) {}

void MainPaintWidget::saveAlfAPSInfo(APS* aps) {}

void MainPaintWidget::saveLmcsAPSInfo(APS* aps) {}

void MainPaintWidget::drawSLICEtable() {}
