// The window's tests need the toolkit's application object; without a
// display they run on the offscreen platform (also for test discovery).

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// The toolkit's offscreen platform never frees its screen object; that is
// the toolkit's, not a leak of the window.
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libqoffscreen.so\n";
}

int main(int argc, char** argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
