/*
 * Helpers for the window's tests that prepare and check stream files: they patch NAL unit bytes in
 * place, write bytes to a test file that its owner deletes, decode a stream with the console
 * decoder into per-frame byte vectors, compare a decoded picture with one such frame, and answer
 * message boxes from a timer. consoleFrames and sameAsFrame share one layout: 8-bit planar 4:2:0,
 * luma then Cb then Cr, chroma at half width and height.
 */
#include "WindowFixture.h"

#include "support/SampleCoder.h"
#include "support/StreamDecode.h"
#include "support/TestFiles.h"

#include "CommonLib/Picture.h"

#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <cstdio>

void makeGraUnit(std::vector<uint8_t>& bytes, size_t header)
{
  // Only the header byte is rewritten: it takes the low four bits of NAL_UNIT_CODED_SLICE_GRA
  // combined with two fixed high bits, and the payload is left as it was.
  bytes[header] = uint8_t(0x80 | 0x10 | (NAL_UNIT_CODED_SLICE_GRA & 0xF));
}

void cutSliceData(std::vector<uint8_t>& bytes, size_t header)
{
  const std::vector<size_t> headers = unitHeaders(bytes);
  // upper_bound needs the offsets in ascending order; it finds the first header after this one.
  const auto                next    = std::upper_bound(headers.begin(), headers.end(), header);
  // The next unit's start code stays.
  const size_t end = next == headers.end() ? bytes.size() : *next - 3;
  // Erases from halfway through the unit to its end. For example, header 100 and next header 200
  // give end 197, so bytes 148..196 are removed.
  bytes.erase(bytes.begin() + std::ptrdiff_t(header + (end - header) / 2), bytes.begin() + std::ptrdiff_t(end));
}

StreamFile::StreamFile(const std::vector<uint8_t>& bytes, const std::string& suffix) : m_name(testFileName(suffix))
{
  writeFileBytes(m_name, bytes);
}

StreamFile::~StreamFile()
{
  std::remove(m_name.c_str());
}

ConsoleFrames consoleFrames(const std::vector<uint8_t>& bytes, int width, int height)
{
  ConsoleFrames              out;
  const std::string          recon  = testFileName(".yuv");
  const Decoded              d      = decodeStream(bytes, recon);
  const std::vector<uint8_t> output = readFileBytes(recon);
  // The reconstruction file is removed right after it is read, whatever it held.
  std::remove(recon.c_str());
  out.width      = width;
  out.height     = height;
  out.mismatches = d.mismatches;
  const size_t frameBytes = size_t(width) * size_t(height) * 3 / 2;
  // Bytes after the last whole frame are dropped. For example, a 16x16 stream has 384-byte frames.
  for (size_t at = 0; at + frameBytes <= output.size(); at += frameBytes)
  {
    out.frames.emplace_back(output.begin() + std::ptrdiff_t(at), output.begin() + std::ptrdiff_t(at + frameBytes));
  }
  return out;
}

bool sameAsFrame(const Picture& pic, const std::vector<uint8_t>& frame, int width, int height)
{
  size_t at = 0;
  for (int c = 0; c < 3; c++)
  {
    const CPelBuf plane = pic.getRecoBuf(ComponentID(c));
    const int     w     = c == 0 ? width : width / 2;
    const int     h     = c == 0 ? height : height / 2;
    for (int y = 0; y < h; y++)
    {
      for (int x = 0; x < w; x++)
      {
        if (at >= frame.size() || plane.at(x, y) != frame[at++])
        {
          return false;
        }
      }
    }
  }
  // The planes are compared in the order Y, Cb, Cr, with chroma at width/2 by height/2. The frame
  // must be used up exactly, so a frame that is too short or too long fails.
  return at == frame.size();
}

MessageBoxWatch::MessageBoxWatch()
{
  // Fires every 5 ms while the event loop runs, including inside a box's own exec(). Each visible
  // box is recorded and then closed with the Yes result.
  QObject::connect(&m_timer, &QTimer::timeout, [this] {
    for (QWidget* widget: QApplication::topLevelWidgets())
    {
      QMessageBox* box = qobject_cast<QMessageBox*>(widget);
      if (box != nullptr && box->isVisible())
      {
        seen << box->text() + "|" + box->informativeText();
        box->done(QMessageBox::Yes);
      }
    }
  });
  m_timer.start(5);
}

MessageBoxWatch::~MessageBoxWatch()
{
  m_timer.stop();
}
