#pragma once
// Test support: a written stream decoded into pictures that stay alive for
// inspection (the views' tests hand them to the picture widget). The
// decoder is driven as the console loop drives it, with every picture's
// hash checked; nothing is output or released.

#include "DecoderLib/DecLib.h"

#include <cstdint>
#include <memory>
#include <vector>

class DecodedPictures
{
public:
  explicit DecodedPictures(const std::vector<uint8_t>& bytes);
  DecodedPictures(const DecodedPictures&)            = delete;
  DecodedPictures& operator=(const DecodedPictures&) = delete;

  // The finished picture of the POC, or null.
  Picture* picture(int poc) const;
  // Every finished picture, in POC order.
  std::vector<Picture*> pictures() const;
  uint32_t hashMismatches() const { return m_decLib.m_hashErrorCount; }
  uint32_t hashesChecked() const { return m_decLib.m_hashCheckCount; }

private:
  DecLib m_decLib;
};
