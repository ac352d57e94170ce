#pragma once
// The dialog in which the user changes ten of the overlay colours, each
// through the toolkit's colour dialog; a change shows at once in the
// picture view.

#include "Ui_ColorSetDialog.h"

#include <QColor>
#include <QDialog>

class ColorSetDialog : public QDialog
{
  Q_OBJECT
public:
  explicit ColorSetDialog(QWidget* parent = nullptr);
  ~ColorSetDialog() override;

  Ui_ColorSetDialog ui;
  QPushButton*      m_pPartitonCTUsplitBtn   = nullptr;
  QPushButton*      m_pPartitonQTsplitBtn    = nullptr;
  QPushButton*      m_pPartitonBTsplitBtn    = nullptr;
  QPushButton*      m_pPartitonTTsplitBtn    = nullptr;
  QPushButton*      m_pPartitonSelectedCUbtn = nullptr;
  QPushButton*      m_pIntraPredTextBtn      = nullptr;
  QPushButton*      m_pIntraPredArrowBtn     = nullptr;
  QPushButton*      m_pInterPredTextBtn      = nullptr;
  QPushButton*      m_pInterPredArrowL0Btn   = nullptr;
  QPushButton*      m_pInterPredArrowL1Btn   = nullptr;

public slots:
  void PartitonCTUsplitBtnClicked();
  void PartitonQTsplitBtnClicked();
  void PartitonBTsplitBtnClicked();
  void PartitonTTsplitBtnClicked();
  void PartitonSelectedCUbtnClicked();
  void IntraPredTextBtnClicked();
  void IntraPredArrowBtnClicked();
  void InterPredTextBtnClicked();
  void InterPredArrowL0BtnClicked();
  void InterPredArrowL1BtnClicked();
  void EMTidx0BtnClicked();
  void EMTidx1BtnClicked();
  void EMTidx2BtnClicked();
  void EMTidx3BtnClicked();
  void NSSTidx1BtnClicked();
  void NSSTidx2BtnClicked();
  void NSSTidx3BtnClicked();
  void TRskipBtnClicked();

private:
  // Asks for a new colour; on acceptance stores it, restyles the button
  // (when there is one) and repaints the picture view.
  void xChooseColor(QColor& color, QPushButton* button);
};

// The style sheet of a colour button.
QString colorButtonStyle(const QColor& color);
