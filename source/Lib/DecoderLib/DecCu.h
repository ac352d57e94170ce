#pragma once
// Reconstruction of the coding units of one parsed CTU.

#include "CommonLib/CodingStructure.h"

class TrQuant;
class IntraPrediction;
class InterPrediction;
class Reshape;

class DecCu
{
public:
  DecCu()          = default;
  virtual ~DecCu() = default;

  void init(TrQuant* pcTrQuant, IntraPrediction* pcIntra, InterPrediction* pcInter);
  void initDecCuReshaper(Reshape* pcReshape, ChromaFormat chromaFormatIDC);
  void destoryDecCuReshaprBuf();
  void decompressCtu(CodingStructure& cs, const UnitArea& ctuArea);
};
