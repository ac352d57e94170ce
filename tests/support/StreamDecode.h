#pragma once
// Test support: decodes a written stream with the console decoder's loop,
// hash check on, capturing what it prints.

#include <cstdint>
#include <string>
#include <vector>

struct Decoded
{
  uint32_t    mismatches = 0;
  uint32_t    pictures   = 0;
  uint32_t    hashes     = 0;
  std::string log;      // standard output: the picture lines and notes
  std::string errors;   // standard error
};

// The stream goes through a file named after the running test.
Decoded decodeStream(const std::vector<uint8_t>& bytes);
