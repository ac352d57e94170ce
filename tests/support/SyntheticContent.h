#pragma once
// Test support: synthetic moving content for coding sample streams. Frames
// are 8-bit 4:2:0 pictures of any even size: a diagonal luma gradient with
// coloured chroma ramps, a textured square that moves a few whole samples
// per frame and a smooth-edged disc that moves by a fraction of a sample
// more, so intra and inter prediction both find something to predict.

#include "CommonLib/Buffer.h"

// Frame `index` of the sequence into frame (created by the caller, any
// size); the content depends on the frame size only through its extent.
void syntheticFrame(PelStorage& frame, int index);
