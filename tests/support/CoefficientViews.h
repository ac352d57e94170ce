#pragma once
// Test support: what a picture shows of its units' coefficients, as one
// list to compare before and after the picture is packed.

#include "CommonLib/CodingStructure.h"

#include <vector>

// Of every unit, component and stage in turn: the view's width and height,
// then its values row by row.
std::vector<TCoeff> coefficientViews(const CodingStructure& cs);
