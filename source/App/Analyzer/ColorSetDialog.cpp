#include "ColorSetDialog.h"

ColorSetDialog::ColorSetDialog(QWidget* parent) : QDialog(parent) {}

ColorSetDialog::~ColorSetDialog() {}
