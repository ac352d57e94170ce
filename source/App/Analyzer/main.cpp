// The analyzer's entry: one main window on the toolkit's event loop. A file
// named on the command line (after the toolkit's own arguments) is opened
// once the window shows.

#include "OrvoAnalyzer.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
  returnReleasedPictureMemory();
  QApplication app(argc, argv);
  // Plugins beside the program, wherever it is started from.
  QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath());
  OrvoAnalyzer window;
  window.show();
  const QStringList args = QCoreApplication::arguments();
  if (args.size() > 1)
  {
    const QString path = args[1];
    QTimer::singleShot(0, &window, [&window, path] {
      window.ui.labelFilePath->setText(path);
      window.AnalyzeBitstream(path);
    });
  }
  return app.exec();
}
