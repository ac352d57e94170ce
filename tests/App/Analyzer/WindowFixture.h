#pragma once
// Fixtures of the window's tests: written streams on disk, what the console
// decoder outputs for them, and message boxes answered as they come up.

#include "CommonLib/NAL.h"
#include "support/SampleCoder.h"
#include "support/StreamUnits.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <string>
#include <vector>

class Picture;

// Turns the unit into a GRA unit: the pre-scan lists it, the decoder fails on it.
void makeGraUnit(std::vector<uint8_t>& bytes, size_t header);
// Cuts away the second half of the slice unit: its header still reads, so
// the picture before it is finished, and its data runs out once it is decoded.
void cutSliceData(std::vector<uint8_t>& bytes, size_t header);

// Bytes written to a file of the running test; removed by the destructor.
class StreamFile
{
public:
  explicit StreamFile(const std::vector<uint8_t>& bytes, const std::string& suffix = ".bin");
  ~StreamFile();
  QString path() const { return QString::fromStdString(m_name); }

private:
  std::string m_name;
};

// The pictures the console decoder outputs for a stream, in output order
// (8-bit 4:2:0 frames).
struct ConsoleFrames
{
  int                               width  = 0;
  int                               height = 0;
  std::vector<std::vector<uint8_t>> frames;
  uint32_t                          mismatches = 0;
};
ConsoleFrames consoleFrames(const std::vector<uint8_t>& bytes, int width, int height);
// The picture's reconstruction equals the frame.
bool sameAsFrame(const Picture& pic, const std::vector<uint8_t>& frame, int width, int height);

// While it lives, every message box that comes up is recorded and answered.
class MessageBoxWatch
{
public:
  MessageBoxWatch();
  ~MessageBoxWatch();
  // Text and informative text of each box, "text|informative".
  QStringList seen;

private:
  QTimer m_timer;
};
