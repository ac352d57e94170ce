#pragma once
// Test support: the NAL units of a byte stream in memory, found by their
// start codes, and units put in between.

#include "CommonLib/NAL.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Offsets of the NAL unit headers (the bytes after each start code).
std::vector<size_t> unitHeaders(const std::vector<uint8_t>& bytes);
NalUnitType         typeAt(const std::vector<uint8_t>& bytes, size_t header);
// The header of the n-th coded slice unit.
size_t sliceHeaderAt(const std::vector<uint8_t>& bytes, int n);
// The first n units of the stream (all when it has fewer).
std::vector<uint8_t> firstUnits(const std::vector<uint8_t>& bytes, size_t n);
// The header of the n-th unit of the type; 0 when there is none.
size_t unitHeaderOfType(const std::vector<uint8_t>& bytes, NalUnitType type, int n);
// Puts the units (a byte stream of their own) before the unit of the header.
void insertUnits(std::vector<uint8_t>& bytes, size_t header, const std::vector<uint8_t>& units);
// Puts an end-of-sequence unit before the unit of the header.
void insertEndOfSequence(std::vector<uint8_t>& bytes, size_t header);
// The first stream, an end of sequence, then the second.
std::vector<uint8_t> joinedAfterEndOfSequence(const std::vector<uint8_t>& first, std::vector<uint8_t> second);
