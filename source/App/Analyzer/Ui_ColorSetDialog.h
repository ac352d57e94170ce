/*
 * Holds a pointer to each widget of the colour dialog. setupUi creates them and retranslateUi sets
 * their texts, so no pointer is usable before setupUi has run on a dialog. The class never
 * initialises its members itself, and the dialog, not this class, owns the widgets.
 */
#pragma once
// The colour dialog's form: two group boxes of labelled colour buttons.

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

class Ui_ColorSetDialog
{
public:
  QGroupBox*   groupBox_12;
  QLabel*      label_30;
  QPushButton* partitonCTUsplitBtn;
  QLabel*      label_31;
  QPushButton* partitonQTsplitBtn;
  QLabel*      label_32;
  QPushButton* partitonBTsplitBtn;
  QLabel*      label;
  QPushButton* partitonTTsplitBtn;
  QLabel*      label_33;
  QPushButton* partitonSelectedCUbtn;
  QGroupBox*   groupBox;
  QGroupBox*   groupBox_9;
  QLabel*      label_26;
  QPushButton* intraPredTextBtn;
  QLabel*      label_25;
  QPushButton* intraPredArrowBtn;
  QGroupBox*   groupBox_11;
  QLabel*      label_29;
  QPushButton* interPredTextBtn;
  QLabel*      label_27;
  QPushButton* interPredArrowL0Btn;
  QLabel*      label_28;
  QPushButton* interPredArrowL1Btn;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};
