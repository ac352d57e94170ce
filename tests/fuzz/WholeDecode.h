#pragma once
// The fuzz target's whole-decode input kind: an Annex B stream decoded by
// the decoder object the way the console decoder's loop drives it.

#include <cstddef>
#include <cstdint>
#include <vector>

// Largest picture, in luma samples, any SPS of the input may declare; a
// larger one drops the input, which keeps the run within its memory limit.
static const uint64_t WHOLE_DECODE_MAX_LUMA_SAMPLES = 256 * 256;

// The NAL units of an Annex B stream.
std::vector<std::vector<uint8_t>> splitUnits(const uint8_t* data, size_t size);
// No SPS among the units declares a picture of more than maxLumaSamples.
bool unitsWithinPictureCap(const std::vector<std::vector<uint8_t>>& units, uint64_t maxLumaSamples);

// Decodes the stream, checking decoded-picture hashes when hashCheck is set
// and keeping what the analyzer displays of each picture when keepDisplay is
// (else what the console decoder keeps). Malformed streams end in
// Exception, which is caught.
void decodeWholeStream(const uint8_t* data, size_t size, bool hashCheck, bool keepDisplay);
