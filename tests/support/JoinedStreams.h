#pragma once
// Test support: streams of a folder joined into one, as a user cuts and
// appends them, and the joins of the conformance streams whose pictures
// once came out wrong or lost.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StreamJoin
{
  const char* first;
  const char* second;
  size_t      secondUnits;     // of the second stream, from its start; 0: all
  bool        endOfSequence;   // between the two
  uint32_t    pictures;        // that each decodes alone, together
};

// The first stream whole, then the units of the second; both are files
// "<name>.bin" of the folder. Empty when either cannot be read.
std::vector<uint8_t> joinStreams(const std::string& folder, const StreamJoin& join);

// Joins of conformance streams that decode to every picture of each part.
const std::vector<StreamJoin>& conformanceJoins();
