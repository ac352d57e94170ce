#include "WholeDecode.h"

#include "CommonLib/CommonDef.h"
#include "CommonLib/Rom.h"
#include "DecoderLib/AnnexBread.h"
#include "DecoderLib/DecLib.h"
#include "DecoderLib/HLSyntaxReader.h"
#include "DecoderLib/NALread.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{
typedef std::vector<uint8_t> Bytes;

bool withinPictureCap(const Bytes& unit, uint64_t maxLumaSamples)
{
  try
  {
    InputNALUnit nalu;
    nalu.getBitstream().getFifo() = unit;
    read(nalu);
    if (nalu.m_nalUnitType != NAL_UNIT_SPS)
    {
      return true;
    }
    SPS            sps;
    HLSyntaxReader reader;
    reader.setBitstream(&nalu.getBitstream());
    reader.parseSPS(&sps);
    return uint64_t(sps.pic_width_max_in_luma_samples) * uint64_t(sps.pic_height_max_in_luma_samples)
           <= maxLumaSamples;
  }
  catch (const Exception&)
  {
    return true;   // the decoder rejects it as well
  }
}

// The console loop without output: a unit that starts a new picture closes
// the open one and is handed in again; the stream's end closes the last.
void decodeUnits(const std::vector<Bytes>& units, bool hashCheck, bool keepDisplay)
{
  DecLib decLib;
  decLib.create();
  decLib.init();
  decLib.m_hashCheckMode   = hashCheck ? 1 : 0;
  decLib.m_keepDisplayData = keepDisplay;
  int  skipFrame        = 0;
  int  lastPocDisplayed = -1;
  int  poc              = 0;
  PicList* pictures     = nullptr;
  const auto finish = [&] {
    if (!decLib.m_atSequenceStart)
    {
      decLib.executeLoopFilters();
      decLib.finishPicture(poc, pictures, DETAILS);   // quiet: g_verbosity is SILENT
    }
    // Nothing is kept for output, so that finished pictures are reused.
    for (Picture* pic: decLib.m_picList)
    {
      pic->isNeededForOutput = false;
    }
    decLib.m_atPictureStart = true;
  };
  try
  {
    size_t handedAgain = units.size();
    for (size_t i = 0; i < units.size(); i++)
    {
      InputNALUnit nalu;
      nalu.getBitstream().getFifo() = units[i];
      read(nalu);
      if (decLib.decode(nalu, skipFrame, lastPocDisplayed))
      {
        // A unit handed in again must not start a picture a second time.
        if (handedAgain == i)
        {
          abort();
        }
        handedAgain = i;
        finish();
        i--;
      }
      else if (nalu.m_nalUnitType == NAL_UNIT_EOS)
      {
        finish();
        decLib.m_atSequenceStart = true;
      }
    }
    finish();
  }
  catch (const Exception&)
  {
    // Malformed streams end in Exception; anything else escapes and is reported.
  }
  decLib.deletePicBuffer();
  decLib.destroy();
}
}   // namespace

std::vector<Bytes> splitUnits(const uint8_t* data, size_t size)
{
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  InputByteStream    byteStream(in);
  std::vector<Bytes> units;
  // Every call consumes at least one byte; more calls than bytes would be a hang.
  for (size_t calls = 0; !in.eof(); calls++)
  {
    if (calls > size + 2)
    {
      abort();
    }
    Bytes       unit;
    AnnexBStats stats;
    byteStreamNALUnit(byteStream, unit, stats);
    if (!unit.empty())
    {
      units.push_back(unit);
    }
  }
  return units;
}

bool unitsWithinPictureCap(const std::vector<Bytes>& units, uint64_t maxLumaSamples)
{
  return std::all_of(units.begin(), units.end(),
                     [maxLumaSamples](const Bytes& unit) { return withinPictureCap(unit, maxLumaSamples); });
}

void decodeWholeStream(const uint8_t* data, size_t size, bool hashCheck, bool keepDisplay)
{
  static const bool romReady = (initROM(), true);
  (void) romReady;
  g_verbosity = SILENT;
  const std::vector<Bytes> units = splitUnits(data, size);
  if (unitsWithinPictureCap(units, WHOLE_DECODE_MAX_LUMA_SAMPLES))
  {
    decodeUnits(units, hashCheck, keepDisplay);
  }
}
