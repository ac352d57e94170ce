/*
 * Binds ten buttons of the dialog form to fields of g_colorSet. The constructor finds each button
 * by object name, paints it in its field's current colour and connects its release to a slot. Each
 * slot hands its field and its button to xChooseColor, which opens the toolkit's colour picker
 * with an alpha channel and writes the accepted colour straight into the global record, so the
 * painters pick it up on their next paint. The eight emtIdx, nsstIdx and trSkip slots pass no
 * button, so they restyle nothing.
 */
#include "ColorSetDialog.h"

#include "ColorSet.h"
#include "MainPaintWidget.h"
#include "PopUpDialog.h"
#include "WidgetPointers.h"

#include <QColorDialog>
#include <QCoreApplication>

// Writes the colour's four components as integers 0 to 255, so QColor(255, 0, 0, 150) gives
// "rgba(255, 0, 0, 150)".
QString colorButtonStyle(const QColor& color)
{
  return QString::asprintf("background-color: rgba(%d, %d, %d, %d); border: none;", color.red(), color.green(),
                           color.blue(), color.alpha());
}

ColorSetDialog::ColorSetDialog(QWidget* parent) : QDialog(parent, Qt::WindowFlags())
{
  ui.setupUi(this);
  setWindowFlags(Qt::WindowStaysOnTopHint);
  setWindowIcon(QIcon(analyzerIconPath()));
  // pointer is a reference to one of the dialog's own members. Assigning through b.pointer in the
  // loop therefore fills that m_p member, even though each Button is const.
  struct Button
  {
    QPushButton*& pointer;
    const char*   name;
    const QColor& color;
    void (ColorSetDialog::*slot)();
  };
  const Button buttons[] = {
    { m_pPartitonCTUsplitBtn, "partitonCTUsplitBtn", g_colorSet.ctuSplitColor, &ColorSetDialog::PartitonCTUsplitBtnClicked },
    { m_pPartitonQTsplitBtn, "partitonQTsplitBtn", g_colorSet.qtSplitColor, &ColorSetDialog::PartitonQTsplitBtnClicked },
    { m_pPartitonBTsplitBtn, "partitonBTsplitBtn", g_colorSet.btSplitColor, &ColorSetDialog::PartitonBTsplitBtnClicked },
    { m_pPartitonTTsplitBtn, "partitonTTsplitBtn", g_colorSet.ttSplitColor, &ColorSetDialog::PartitonTTsplitBtnClicked },
    { m_pPartitonSelectedCUbtn, "partitonSelectedCUbtn", g_colorSet.selectedCUColor,
      &ColorSetDialog::PartitonSelectedCUbtnClicked },
    { m_pIntraPredTextBtn, "intraPredTextBtn", g_colorSet.intraTextColor, &ColorSetDialog::IntraPredTextBtnClicked },
    { m_pIntraPredArrowBtn, "intraPredArrowBtn", g_colorSet.intraArrowColor, &ColorSetDialog::IntraPredArrowBtnClicked },
    { m_pInterPredTextBtn, "interPredTextBtn", g_colorSet.interTextColor, &ColorSetDialog::InterPredTextBtnClicked },
    { m_pInterPredArrowL0Btn, "interPredArrowL0Btn", g_colorSet.interArrowL0Color,
      &ColorSetDialog::InterPredArrowL0BtnClicked },
    { m_pInterPredArrowL1Btn, "interPredArrowL1Btn", g_colorSet.interArrowL1Color,
      &ColorSetDialog::InterPredArrowL1BtnClicked },
  };
  for (const Button& b: buttons)
  {
    // If the form has no child of that name, the member stays null and the button gets no style
    // and no connection. Its slot then passes null to xChooseColor, which skips the restyling.
    b.pointer = findChild<QPushButton*>(QString::fromLatin1(b.name));
    if (b.pointer != nullptr)
    {
      b.pointer->setStyleSheet(colorButtonStyle(b.color));
      connect(b.pointer, &QPushButton::released, this, b.slot);
    }
  }
}

ColorSetDialog::~ColorSetDialog() = default;

void ColorSetDialog::xChooseColor(QColor& color, QPushButton* button)
{
  // QColorDialog returns an invalid colour when the user cancels; the field and the button are
  // then left as they were.
  const QColor chosen = QColorDialog::getColor(color, this, QStringLiteral("Set Color"), QColorDialog::ShowAlphaChannel);
  if (!chosen.isValid())
  {
    return;
  }
  if (button != nullptr)
  {
    button->setStyleSheet(colorButtonStyle(chosen));
  }
  // color refers into g_colorSet, so this assignment is all it takes to change what every painter
  // draws.
  color = chosen;
  if (g_pMainPaintWidget != nullptr)
  {
    // The view shows the new colour at once rather than at its next repaint.
    g_pMainPaintWidget->update();
    g_pMainPaintWidget->activateWindow();
  }
  // Run after the main view's activation, so that the dialog ends up as the active window.
  activateWindow();
}

void ColorSetDialog::PartitonCTUsplitBtnClicked() { xChooseColor(g_colorSet.ctuSplitColor, m_pPartitonCTUsplitBtn); }
void ColorSetDialog::PartitonQTsplitBtnClicked() { xChooseColor(g_colorSet.qtSplitColor, m_pPartitonQTsplitBtn); }
void ColorSetDialog::PartitonBTsplitBtnClicked() { xChooseColor(g_colorSet.btSplitColor, m_pPartitonBTsplitBtn); }
void ColorSetDialog::PartitonTTsplitBtnClicked() { xChooseColor(g_colorSet.ttSplitColor, m_pPartitonTTsplitBtn); }
void ColorSetDialog::PartitonSelectedCUbtnClicked()
{
  xChooseColor(g_colorSet.selectedCUColor, m_pPartitonSelectedCUbtn);
}
void ColorSetDialog::IntraPredTextBtnClicked() { xChooseColor(g_colorSet.intraTextColor, m_pIntraPredTextBtn); }
void ColorSetDialog::IntraPredArrowBtnClicked() { xChooseColor(g_colorSet.intraArrowColor, m_pIntraPredArrowBtn); }
void ColorSetDialog::InterPredTextBtnClicked() { xChooseColor(g_colorSet.interTextColor, m_pInterPredTextBtn); }
void ColorSetDialog::InterPredArrowL0BtnClicked()
{
  xChooseColor(g_colorSet.interArrowL0Color, m_pInterPredArrowL0Btn);
}
void ColorSetDialog::InterPredArrowL1BtnClicked()
{
  xChooseColor(g_colorSet.interArrowL1Color, m_pInterPredArrowL1Btn);
}
void ColorSetDialog::EMTidx0BtnClicked() { xChooseColor(g_colorSet.emtIdxColor[0], nullptr); }
void ColorSetDialog::EMTidx1BtnClicked() { xChooseColor(g_colorSet.emtIdxColor[1], nullptr); }
void ColorSetDialog::EMTidx2BtnClicked() { xChooseColor(g_colorSet.emtIdxColor[2], nullptr); }
void ColorSetDialog::EMTidx3BtnClicked() { xChooseColor(g_colorSet.emtIdxColor[3], nullptr); }
void ColorSetDialog::NSSTidx1BtnClicked() { xChooseColor(g_colorSet.nsstIdxColor[0], nullptr); }
void ColorSetDialog::NSSTidx2BtnClicked() { xChooseColor(g_colorSet.nsstIdxColor[1], nullptr); }
void ColorSetDialog::NSSTidx3BtnClicked() { xChooseColor(g_colorSet.nsstIdxColor[2], nullptr); }
void ColorSetDialog::TRskipBtnClicked() { xChooseColor(g_colorSet.trSkipColor, nullptr); }
