#pragma once
// The block inspection dialog: a top-level window with two tabs, "Raw Value"
// (the coding unit's stages of samples and coefficients) and "Mode info"
// (its coding decisions), each one PopUpPaintWidget. The picture view owns
// it and fills both views on every pick.

#include <QDialog>

class PopUpPaintWidget;
class QGridLayout;
class QTabWidget;
class QWidget;

class Ui_PopUpDialog
{
public:
  QGridLayout*      gridLayout         = nullptr;
  QTabWidget*       tabWidget          = nullptr;
  QWidget*          tab                = nullptr;
  QGridLayout*      gridLayout_2       = nullptr;
  PopUpPaintWidget* popUpPaintWidget   = nullptr;
  QWidget*          tab_2              = nullptr;
  QGridLayout*      gridLayout_3       = nullptr;
  PopUpPaintWidget* popUpPaintWidget_2 = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

class PopUpDialog : public QDialog
{
  Q_OBJECT
public:
  explicit PopUpDialog(QWidget* parent = nullptr);
  ~PopUpDialog() override;

  // Both views let go of their coding unit and show their background: for
  // the window to call before the pictures the units belong to are freed.
  void clearViews();

private:
  Ui_PopUpDialog m_ui;
};

// The program's icon file: the "image" folder beside the application.
QString analyzerIconPath();
