#pragma once
// The dialog in which the user changes the overlay colours.

#include <QDialog>

class ColorSetDialog : public QDialog
{
  Q_OBJECT
public:
  explicit ColorSetDialog(QWidget* parent = nullptr);
  ~ColorSetDialog() override;
};
