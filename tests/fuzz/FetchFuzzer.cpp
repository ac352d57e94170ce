// Arbitrary bytes as a file opened in the window's fetch model and stepped
// through (FetchWalk.h), on the offscreen platform with nothing painted: the
// window goes on reading after a unit that fails, a path the console decoder
// never takes.
// Byte 0 sets the walk: bits 0-1 the picture budget (one byte, which keeps
// only the shown and the referenced pictures; 1 MB; 4 MB; the default),
// bit 2 opens in decoding order, bits 3-4 add to the three steps of each run
// of Next or Prev. Byte 1 chooses the picture-list boxes clicked. The rest
// is the file.

#include "FetchWalk.h"
#include "WholeDecode.h"

#include "CommonLib/CommonDef.h"
#include "CommonLib/Rom.h"

#include <QGuiApplication>

#include <cstdlib>
#include <iostream>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace
{
// The sample streams and the damaged streams are 416x240, coded in whole
// 64x64 CTUs; larger pictures drop the input, which keeps inputs fast.
const uint64_t FETCH_MAX_LUMA_SAMPLES = 448 * 256;

const uint64_t BUDGETS[4] = { 1, uint64_t(1) << 20, uint64_t(4) << 20, DEFAULT_PICTURE_BUDGET };

// The file the walk opens: a memory file, rewritten for every input.
int g_fileFd = -1;

WalkPlan walkPlan(const uint8_t* data)
{
  WalkPlan plan;
  plan.budget        = BUDGETS[data[0] & 0x03];
  plan.decodingOrder = (data[0] & 0x04) != 0;
  plan.steps         = 3 + ((data[0] >> 3) & 0x03);
  plan.clickSeed     = data[1];
  return plan;
}

void ignoreQtMessage(QtMsgType, const QMessageLogContext&, const QString&) {}
}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  g_verbosity = SILENT;      // the decoder's warnings would only slow the run down
  std::cerr.rdbuf(nullptr);  // and so would the pre-scan's, one per byte of a file that is not Annex B
  initROM();
  // Thumbnails are pixmaps, which need the application object.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(ignoreQtMessage);
  // Kept to the end: the offscreen platform leaks its screen when the
  // application object goes.
  static int   argc   = 1;
  static char  name[] = "fetch_fuzzer";
  static char* argv[] = { name, nullptr };
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void) app;
  g_fileFd = memfd_create("fetch-input", 0);
  if (g_fileFd < 0)
  {
    perror("memfd_create");
    abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 2)
  {
    return 0;
  }
  const uint8_t* file     = data + 2;
  const size_t   fileSize = size - 2;
  if (!unitsWithinPictureCap(splitUnits(file, fileSize), FETCH_MAX_LUMA_SAMPLES))
  {
    return 0;
  }
  if (ftruncate(g_fileFd, 0) != 0 || pwrite(g_fileFd, file, fileSize, 0) != ssize_t(fileSize))
  {
    perror("fetch-input");
    abort();
  }
  FetchWalk walk(walkPlan(data));
  walk.run("/proc/self/fd/" + std::to_string(g_fileFd));
  return 0;
}
