#include "DecCu.h"

void DecCu::init(TrQuant*, IntraPrediction*, InterPrediction*) {}
void DecCu::initDecCuReshaper(Reshape*, ChromaFormat) {}
void DecCu::destoryDecCuReshaprBuf() {}
void DecCu::decompressCtu(CodingStructure&, const UnitArea&) {}
