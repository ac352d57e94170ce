/*
 * Each accessor writes a random stream from a fixed configuration and keeps the decoded result in
 * a function-local static, built on the first call and shared by later ones; findUnit walks a
 * decoded set in codingUnits order and stops at the first match.
 */
#include "BlockStreams.h"

#include "support/RandomInterStream.h"
#include "support/RandomIntraStream.h"

#include <gtest/gtest.h>

const DecodedPictures& decodedIntraStream()
{
  static const DecodedPictures d(writeRandomIntraStream(
    { CHROMA_420, 10, 64, 128, 128, StreamLayout::ONE_SLICE, false, false, false, 9, 2, 24 }));
  return d;
}

const DecodedPictures& decodedInterStream()
{
  static const DecodedPictures d(writeRandomInterStream(
    { CHROMA_420, 8, 64, 128, 128, StreamLayout::ONE_SLICE, false, false, false, 31, 5 }));
  return d;
}

const DecodedPictures& decodedInter444Stream()
{
  static const DecodedPictures d(writeRandomInterStream(
    { CHROMA_444, 8, 64, 128, 64, StreamLayout::ONE_SLICE, false, false, false, 7, 3 }));
  return d;
}

CodingUnit* findUnit(const DecodedPictures& d, const std::function<bool(const CodingUnit&)>& pick)
{
  for (CodingUnit* cu: d.codingUnits())
  {
    if (pick(*cu))
    {
      return cu;
    }
  }
  // Reached when no unit matches.
  return nullptr;
}
