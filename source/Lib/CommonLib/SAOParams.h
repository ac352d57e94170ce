#pragma once
// Sample adaptive offset parameters of one CTU. The data model only constructs,
// copies and destroys these records; the in-loop filter fills their contents.

#include "TypeDef.h"

// Offsets of one component of one CTU.
struct SAOOffset
{
};

struct SAOBlkParam
{
  SAOOffset offsetParam[MAX_NUM_COMPONENT];

  SAOBlkParam() = default;
  SAOBlkParam(const SAOBlkParam&) = default;
  SAOBlkParam& operator=(const SAOBlkParam&) = default;
  ~SAOBlkParam();
};
