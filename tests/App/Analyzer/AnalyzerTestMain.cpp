// The window's tests need the toolkit's application object; without a
// display they run on the offscreen platform (also for test discovery).

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
#if defined(__SANITIZE_ADDRESS__)
  // The offscreen platform never frees its screen and cursor: not a leak of ours.
  __lsan_disable();
#endif
  QApplication app(argc, argv);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
