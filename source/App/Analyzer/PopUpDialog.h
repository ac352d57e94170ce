#pragma once
// The block inspection dialog: two views of the picked coding unit.

#include <QDialog>

class PopUpDialog : public QDialog
{
  Q_OBJECT
public:
  explicit PopUpDialog(QWidget* parent = nullptr);
  ~PopUpDialog() override;
};
