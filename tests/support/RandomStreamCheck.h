#pragma once
// Test support: the checks of the random-stream tests. A written stream
// must decode whole with every picture's hash verified, and a run of streams
// must use every tool of its list.

#include "support/RandomStreamTools.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

const char* layoutName(StreamLayout layout);

// Writes a stream and decodes it; a failure to write or decode, a missing
// picture or hash and a mismatch are test failures naming the stream.
// Returns the pictures verified.
uint32_t expectStreamVerifies(const std::string& name, const std::function<std::vector<uint8_t>()>& write,
                              uint32_t pictures);

// Prints the census after the title and fails for each tool that never occurs.
void expectToolsUsed(const std::string& title, const ToolCensus& census, std::initializer_list<const char*> tools);
