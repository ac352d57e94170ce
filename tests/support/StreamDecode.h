#pragma once
// Test support: written streams decoded through the console decoder's loop
// with the decoded-picture-hash check on, and the CTU layouts such streams
// are written with.

#include "support/CtuStream.h"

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

class DecApp;

// Sets a decoder application up to decode file as the console decoder does,
// every picture's hash checked.
void setHashCheckedInput(DecApp& app, const std::string& file);
// Decodes the bytes from a file named after the running test; with a
// reconFile, the decoder writes the pictures it outputs there.
Decoded decodeStream(const std::vector<uint8_t>& bytes, const std::string& reconFile = std::string());
// Runs a configured decoder application's console loop, capturing what it prints.
Decoded runDecoder(DecApp& app);
size_t  occurrences(const std::string& text, const std::string& what);

// The CTUs of a picture in raster order, one substream, each CTU given.
SliceCtus uniformSlice(Slice& slice, const CtuParams& ps, const CtuDecision& decision);
