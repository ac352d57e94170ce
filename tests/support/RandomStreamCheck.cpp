/*
 * Decodes a written stream and checks that every picture arrived with a verified hash. It also
 * prints a tool census and checks that each listed tool was used.
 */
#include "support/RandomStreamCheck.h"

#include "support/StreamDecode.h"

#include <gtest/gtest.h>

#include <exception>
#include <iostream>

const char* layoutName(StreamLayout layout)
{
  switch (layout)
  {
  case StreamLayout::ONE_SLICE: return "one slice";
  case StreamLayout::BRICK_SLICES: return "slices of bricks";
  case StreamLayout::WAVEFRONTS: return "wavefronts";
  case StreamLayout::SPLIT_TILES: return "two tiles split into bricks";
  case StreamLayout::SPLIT_TILE: return "one tile split into bricks";
  // The default covers every other layout, which is WAVEFRONT_BRICKS.
  default: return "wavefronts in bricks";
  }
}

uint32_t expectStreamVerifies(const std::string& name, const std::function<std::vector<uint8_t>()>& write,
                              uint32_t pictures)
{
  Decoded d;
  // A write or decode that throws is one failure naming the stream, and no pictures count as
  // verified.
  try
  {
    d = decodeStream(write());
  }
  catch (const std::exception& e)
  {
    ADD_FAILURE() << name << ": " << e.what();
    return 0;
  }
  EXPECT_EQ(pictures, d.pictures) << name << "\n" << d.log << d.errors;
  EXPECT_EQ(pictures, d.hashes) << name;
  EXPECT_EQ(0u, d.mismatches) << name << "\n" << d.log;
  // Verified pictures are the hashes checked minus those that mismatched.
  return d.hashes - d.mismatches;
}

void expectToolsUsed(const std::string& title, const ToolCensus& census, std::initializer_list<const char*> tools)
{
  std::string text;
  for (const auto& tool: census)
  {
    text += tool.first + " " + std::to_string(tool.second) + ", ";
  }
  std::cout << title << ": " << text << "\n";
  for (const char* tool: tools)
  {
    const auto found = census.find(tool);
    // A tool missing from the census counts as 0 uses.
    EXPECT_LT(0, found == census.end() ? 0 : found->second) << tool << " never written";
  }
}
