#pragma once
// Reconstruction of the coding units of one parsed CTU.

#include "CommonLib/CodingStructure.h"

class DecCu
{
public:
  DecCu()          = default;
  virtual ~DecCu() = default;

  void decompressCtu(CodingStructure& cs, const UnitArea& ctuArea);
};
