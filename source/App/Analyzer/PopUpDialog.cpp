#include "PopUpDialog.h"

#include "PopUpPaintWidget.h"

PopUpDialog::PopUpDialog(QWidget* parent) : QDialog(parent)
{
  (new PopUpPaintWidget(this))->setObjectName("popUpPaintWidget");
  (new PopUpPaintWidget(this))->setObjectName("popUpPaintWidget_2");
}

PopUpDialog::~PopUpDialog() {}
