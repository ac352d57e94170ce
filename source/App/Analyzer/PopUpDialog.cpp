/*
 * Builds the block inspection dialog by hand. setupUi creates a tab widget inside a grid and adds
 * two pages, each holding one PopUpPaintWidget in its own grid. It then sets the texts and
 * connects slots by object name. The dialog takes its icon from the application's folder, and
 * clearViews empties both views before the units they point at are freed.
 */
#include "PopUpDialog.h"

#include "PopUpPaintWidget.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QTabWidget>

void Ui_PopUpDialog::setupUi(QDialog* dialog)
{
  if (dialog->objectName().isEmpty())
  {
    dialog->setObjectName("PopUpDialog");
  }
  dialog->resize(611, 500);
  gridLayout = new QGridLayout(dialog);
  gridLayout->setObjectName("gridLayout");
  tabWidget = new QTabWidget(dialog);
  tabWidget->setObjectName("tabWidget");
  tabWidget->setTabBarAutoHide(false);

  // Each page starts with empty tab text. retranslateUi sets the text afterwards and finds the
  // pages with indexOf, so it must run after both pages are added.
  const auto page = [this](const char* name, const char* layoutName, const char* viewName, QGridLayout*& layout,
                           PopUpPaintWidget*& view) {
    QWidget* p = new QWidget();
    p->setObjectName(name);
    layout = new QGridLayout(p);
    layout->setObjectName(layoutName);
    view = new PopUpPaintWidget(p);
    view->setObjectName(viewName);
    layout->addWidget(view, 0, 0, 1, 1);
    tabWidget->addTab(p, QString());
    return p;
  };
  tab   = page("tab", "gridLayout_2", "popUpPaintWidget", gridLayout_2, popUpPaintWidget);
  tab_2 = page("tab_2", "gridLayout_3", "popUpPaintWidget_2", gridLayout_3, popUpPaintWidget_2);
  gridLayout->addWidget(tabWidget, 0, 0, 1, 1);

  retranslateUi(dialog);
  // The dialog opens on the second tab, Mode info.
  tabWidget->setCurrentIndex(1);
  QMetaObject::connectSlotsByName(dialog);
}

void Ui_PopUpDialog::retranslateUi(QDialog* dialog)
{
  dialog->setWindowTitle(QCoreApplication::translate("PopUpDialog", "Dialog"));
  tabWidget->setTabText(tabWidget->indexOf(tab), QCoreApplication::translate("PopUpDialog", "Raw Value"));
  tabWidget->setTabText(tabWidget->indexOf(tab_2), QCoreApplication::translate("PopUpDialog", "Mode info"));
}

QString analyzerIconPath()
{
  return QCoreApplication::applicationDirPath() + "/image/OrvoAnalyzerVVC.png";
}

PopUpDialog::PopUpDialog(QWidget* parent) : QDialog(parent)
{
  m_ui.setupUi(this);
  setWindowIcon(QIcon(analyzerIconPath()));
  // This replaces all of the dialog's window flags with this single hint.
  setWindowFlags(Qt::WindowFullscreenButtonHint);
}

PopUpDialog::~PopUpDialog() = default;

void PopUpDialog::clearViews()
{
  for (PopUpPaintWidget* view: { m_ui.popUpPaintWidget, m_ui.popUpPaintWidget_2 })
  {
    // Each view keeps its component and mode. With no unit, paintEvent draws nothing and the black
    // background shows.
    view->setCUdata(nullptr, view->m_compID, view->m_viewMode);
    view->update();
  }
}
