#include "SAOParams.h"

SAOBlkParam::~SAOBlkParam() {}
