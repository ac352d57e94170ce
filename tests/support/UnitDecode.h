#pragma once
// Test support: a byte-stream file cut into NAL units, and units decoded by
// one decoder the way the window drives it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class DecLib;
class Picture;

// The NAL units of a byte-stream file, each without its start code.
std::vector<std::vector<uint8_t>> readUnits(const std::string& file);

// Decodes the units as the window does: a picture ends at the next picture,
// at an end of sequence and at the last unit, and a slice after an end of
// sequence begins a picture. Each finished picture is handed to finished
// while the decoder still lists it; the decoder goes after the last unit.
void decodeUnits(const std::vector<std::vector<uint8_t>>& units,
                 const std::function<void(DecLib& decoder, Picture& pic)>& finished);
