#pragma once
// Decoded pictures of written random streams for the block inspection tests:
// one intra stream and one inter stream, written and decoded once per run.

#include "support/DecodedPictures.h"

#include <functional>

const DecodedPictures& decodedIntraStream();
const DecodedPictures& decodedInterStream();
// 4:4:4 inter pictures, where palette units occur.
const DecodedPictures& decodedInter444Stream();

// The first coding unit of the pictures for which pick holds, or null.
CodingUnit* findUnit(const DecodedPictures& d, const std::function<bool(const CodingUnit&)>& pick);
