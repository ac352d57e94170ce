#pragma once
// The reference-area limit of affine units: whether the sub-block vectors
// of a unit spread so far that one vector must serve all its sub-blocks.

// The affine parameters are the per-sample vector changes along a row
// (dMvHorX, dMvHorY) and down a column (dMvVerX, dMvVerY) in 1/2048 sample;
// predType is the unit's inter direction (3 for bi-prediction).
bool isSubblockVectorSpreadOverLimit(int dMvHorX, int dMvHorY, int dMvVerX, int dMvVerY, int predType);
