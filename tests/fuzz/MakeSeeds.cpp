// Writes the seed corpus of the bitstream fuzz target: byte streams of SEI,
// access unit delimiter and other units, with both start-code lengths.

#include "support/NalWriter.h"

#include "CommonLib/SEI.h"

#include <cstdio>
#include <string>

namespace
{

typedef std::vector<uint8_t> Bytes;

Bytes payloadBytes(const OutputBitstream& bs)
{
  return seiPayloadBytes(bs);
}

void writeSeed(const std::string& dir, const std::string& name, uint8_t config, const std::vector<Bytes>& units)
{
  Bytes stream{ config };
  for (size_t i = 0; i < units.size(); i++)
  {
    appendToByteStream(stream, units[i], i % 2 == 0);
  }
  const std::string path = dir + "/" + name;
  FILE*             f    = fopen(path.c_str(), "wb");
  if (!f)
  {
    perror(path.c_str());
    exit(1);
  }
  fwrite(stream.data(), 1, stream.size(), f);
  fclose(f);
}

}   // namespace

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    fprintf(stderr, "usage: make_seeds <corpus directory>\n");
    return 1;
  }
  const std::string dir = argv[1];

  OutputBitstream recovery;
  writeSvlc(recovery, -3);
  writeFlag(recovery, true);
  writeFlag(recovery, false);

  OutputBitstream timeCode;
  writeCode(timeCode, 1, 2);
  writeFlag(timeCode, true);
  writeFlag(timeCode, false);
  writeCode(timeCode, 0, 5);
  writeFlag(timeCode, false);
  writeCode(timeCode, 0, 3);
  writeCode(timeCode, 10, 9);
  writeFlag(timeCode, true);
  writeCode(timeCode, 5, 6);
  writeFlag(timeCode, false);
  writeCode(timeCode, 4, 5);
  writeCode(timeCode, 9, 4);

  OutputBitstream colourRemap;
  writeUvlc(colourRemap, 0);
  writeFlag(colourRemap, false);
  writeFlag(colourRemap, true);
  writeFlag(colourRemap, false);
  writeCode(colourRemap, 10, 8);
  writeCode(colourRemap, 8, 8);
  for (int c = 0; c < 3; c++)
  {
    writeCode(colourRemap, c == 1 ? 1 : 0, 8);
    if (c == 1)
    {
      writeCode(colourRemap, 0, 16);
      writeCode(colourRemap, 0, 8);
      writeCode(colourRemap, 1023, 16);
      writeCode(colourRemap, 255, 8);
    }
  }
  writeFlag(colourRemap, false);
  writeCode(colourRemap, 0, 24);

  OutputBitstream nesting;
  writeFlag(nesting, false);
  writeFlag(nesting, false);
  writeFlag(nesting, true);
  writeCode(nesting, 0, 5);
  writeSeiMessage(nesting, SEI::RECOVERY_POINT, payloadBytes(recovery));

  OutputBitstream bufferingPeriod;
  writeUvlc(bufferingPeriod, 0);
  writeFlag(bufferingPeriod, true);
  writeCode(bufferingPeriod, 1, 24);
  writeCode(bufferingPeriod, 2, 24);
  writeFlag(bufferingPeriod, false);
  writeCode(bufferingPeriod, 3, 24);
  writeCode(bufferingPeriod, 4, 24);
  writeCode(bufferingPeriod, 5, 24);

  Bytes hash(49, 0x5A);
  hash[0] = 0;
  Bytes userData(24, 0x11);

  const std::vector<std::pair<uint32_t, Bytes>> prefixMessages = {
    { SEI::RECOVERY_POINT, payloadBytes(recovery) },
    { SEI::TIME_CODE, payloadBytes(timeCode) },
    { SEI::COLOUR_REMAPPING_INFO, payloadBytes(colourRemap) },
    { SEI::SCALABLE_NESTING, payloadBytes(nesting) },
    { SEI::USER_DATA_UNREGISTERED, userData },
    { SEI::NO_DISPLAY, {} },
  };

  NalWriter aud(NAL_UNIT_ACCESS_UNIT_DELIMITER);
  writeCode(aud.rbsp(), 2, 3);
  writeRbspTrailingBits(aud.rbsp());

  NalWriter filler(NAL_UNIT_RESERVED_NVCL_5);
  writeCode(filler.rbsp(), 0xFFFFFF, 24);
  writeRbspTrailingBits(filler.rbsp());

  NalWriter slice(NAL_UNIT_CODED_SLICE_TRAIL, 1);
  writeCode(slice.rbsp(), 0, 24);
  writeCode(slice.rbsp(), 0x12345, 20);
  writeRbspTrailingBits(slice.rbsp());
  writeCode(slice.rbsp(), 0, 16);   // a cabac_zero_word

  writeSeed(dir, "prefix_sei", 0x00, { aud.escaped(), makeSeiNalUnit(NAL_UNIT_PREFIX_SEI, prefixMessages) });
  writeSeed(dir, "suffix_sei", 0x20,
            { slice.escaped(), makeSeiNalUnit(NAL_UNIT_SUFFIX_SEI, { { SEI::DECODED_PICTURE_HASH, hash },
                                                                     { SEI::USER_DATA_UNREGISTERED, userData } }) });
  writeSeed(dir, "hrd_sei", 0x47,
            { makeSeiNalUnit(NAL_UNIT_PREFIX_SEI, { { SEI::BUFFERING_PERIOD, payloadBytes(bufferingPeriod) } }),
              filler.escaped() });
  for (const auto& message : prefixMessages)
  {
    writeSeed(dir, "single_" + std::to_string(message.first), 0x01,
              { makeSeiNalUnit(NAL_UNIT_PREFIX_SEI, { message }) });
  }
  return 0;
}
