/*
 * Builds the colour dialog's widgets at fixed positions and sizes, without layouts, and sets their
 * texts. setupUi creates each widget as a child of the dialog or of one of its group boxes, so
 * Qt's parent ownership deletes them with the dialog. It then calls retranslateUi and
 * connectSlotsByName, which both need every member pointer already set.
 */
#include "Ui_ColorSetDialog.h"

#include <QCoreApplication>

namespace
{
// Parents, names and places a new widget in one step. The object name is what connectSlotsByName
// matches slot names against.
template<class T>
T* child(QWidget* parent, const char* name, int x, int y, int w, int h)
{
  T* widget = new T(parent);
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(QRect(x, y, w, h));
  return widget;
}

// Every colour button is a 23 x 23 square.
QPushButton* colourButton(QWidget* parent, const char* name, int x, int y)
{
  return child<QPushButton>(parent, name, x, y, 23, 23);
}
}   // namespace

void Ui_ColorSetDialog::setupUi(QDialog* dialog)
{
  // A name the dialog already has is kept; only an unnamed dialog gets "ColorSetDialog".
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName(QStringLiteral("ColorSetDialog"));
  }
  dialog->resize(481, 202);
  groupBox_12           = child<QGroupBox>(dialog, "groupBox_12", 10, 20, 141, 171);
  label_30              = child<QLabel>(groupBox_12, "label_30", 20, 20, 81, 21);
  partitonCTUsplitBtn   = colourButton(groupBox_12, "partitonCTUsplitBtn", 110, 20);
  partitonCTUsplitBtn->setAutoDefault(true);
  label_31              = child<QLabel>(groupBox_12, "label_31", 20, 50, 81, 21);
  partitonQTsplitBtn    = colourButton(groupBox_12, "partitonQTsplitBtn", 110, 50);
  label_32              = child<QLabel>(groupBox_12, "label_32", 20, 80, 81, 21);
  partitonBTsplitBtn    = colourButton(groupBox_12, "partitonBTsplitBtn", 110, 80);
  label                 = child<QLabel>(groupBox_12, "label", 20, 110, 81, 21);
  partitonTTsplitBtn    = colourButton(groupBox_12, "partitonTTsplitBtn", 110, 110);
  label_33              = child<QLabel>(groupBox_12, "label_33", 20, 140, 81, 21);
  partitonSelectedCUbtn = colourButton(groupBox_12, "partitonSelectedCUbtn", 110, 140);
  groupBox              = child<QGroupBox>(dialog, "groupBox", 170, 20, 301, 171);
  groupBox_9            = child<QGroupBox>(groupBox, "groupBox_9", 10, 20, 131, 141);
  label_26              = child<QLabel>(groupBox_9, "label_26", 10, 20, 71, 21);
  intraPredTextBtn      = colourButton(groupBox_9, "intraPredTextBtn", 90, 20);
  label_25              = child<QLabel>(groupBox_9, "label_25", 10, 50, 71, 21);
  intraPredArrowBtn     = colourButton(groupBox_9, "intraPredArrowBtn", 90, 50);
  groupBox_11           = child<QGroupBox>(groupBox, "groupBox_11", 150, 20, 141, 141);
  label_29              = child<QLabel>(groupBox_11, "label_29", 10, 20, 71, 21);
  interPredTextBtn      = colourButton(groupBox_11, "interPredTextBtn", 100, 20);
  label_27              = child<QLabel>(groupBox_11, "label_27", 10, 50, 91, 21);
  interPredArrowL0Btn   = colourButton(groupBox_11, "interPredArrowL0Btn", 100, 50);
  label_28              = child<QLabel>(groupBox_11, "label_28", 10, 80, 91, 21);
  interPredArrowL1Btn   = colourButton(groupBox_11, "interPredArrowL1Btn", 100, 80);
  // Texts are set only after all widgets exist, since retranslateUi dereferences every member
  // pointer.
  retranslateUi(dialog);
  // Connects the dialog's slots of the form on_<objectName>_<signal> to the children named above,
  // so renaming a widget silently breaks its slot.
  QMetaObject::connectSlotsByName(dialog);
}

void Ui_ColorSetDialog::retranslateUi(QDialog* dialog)
{
  // Translations are looked up in the "ColorSetDialog" context with no disambiguation.
  const auto tr = [](const char* text) { return QCoreApplication::translate("ColorSetDialog", text, nullptr); };
  dialog->setWindowTitle(tr("ColorSetDialog"));
  groupBox_12->setTitle(tr("Partition Color"));
  label_30->setText(tr("CTU Split"));
  label_31->setText(tr("CU Split (QT)"));
  label_32->setText(tr("CU Split (BT)"));
  label->setText(tr("CU Split (TT)"));
  label_33->setText(tr("Selected CU"));
  groupBox->setTitle(tr("Prediction Color"));
  groupBox_9->setTitle(tr("Intra"));
  label_26->setText(tr("Text Color"));
  label_25->setText(tr("Arrow Color"));
  groupBox_11->setTitle(tr("Inter"));
  label_29->setText(tr("Text Color"));
  label_27->setText(tr("Arrow L0 Color"));
  label_28->setText(tr("Arrow L1 Color"));
  // All ten colour buttons have their text emptied.
  for (QPushButton* b: { partitonCTUsplitBtn, partitonQTsplitBtn, partitonBTsplitBtn, partitonTTsplitBtn,
                         partitonSelectedCUbtn, intraPredTextBtn, intraPredArrowBtn, interPredTextBtn,
                         interPredArrowL0Btn, interPredArrowL1Btn })
  {
    b->setText(QString());
  }
}
