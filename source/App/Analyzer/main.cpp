// The analyzer's entry: one main window on the toolkit's event loop.

#include "OrvoAnalyzer.h"

#include <QApplication>

int main(int argc, char* argv[])
{
  QApplication app(argc, argv);
  QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath());
  OrvoAnalyzer window;
  window.show();
  return app.exec();
}
