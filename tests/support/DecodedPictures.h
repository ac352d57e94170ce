#pragma once
// Test support: a written stream decoded by the decoder object the way the
// analyzer window drives it, every picture finished and its hash checked;
// the pictures stay in the decoder's list for the test to inspect.

#include "DecoderLib/DecLib.h"

#include <cstdint>
#include <functional>
#include <vector>

class DecodedPictures
{
public:
  // afterPicture, when given, sees the decoder after each finished picture
  // (to mark pictures output, as an application writing them would);
  // beforeFinish sees it with each picture filtered but not yet finished
  // (its coefficients not yet packed). Without keepDisplayData the decoder
  // keeps what the console decoder keeps.
  explicit DecodedPictures(const std::vector<uint8_t>& bytes,
                           const std::function<void(DecLib&)>& afterPicture = std::function<void(DecLib&)>(),
                           const std::function<void(DecLib&)>& beforeFinish = std::function<void(DecLib&)>(),
                           bool keepDisplayData = true);
  ~DecodedPictures();
  DecodedPictures(const DecodedPictures&)            = delete;
  DecodedPictures& operator=(const DecodedPictures&) = delete;

  const PicList& pictures() const { return m_decLib.m_picList; }
  uint32_t       hashesChecked() const { return m_decLib.m_hashCheckCount; }
  uint32_t       hashErrors() const { return m_decLib.m_hashErrorCount; }

  // The coding units of every picture, the pictures in the list's order (by POC).
  std::vector<CodingUnit*> codingUnits() const;

private:
  DecLib m_decLib;
};
