#pragma once
// Sample adaptive offset parameters of one CTU. The data model only constructs,
// copies and destroys these records; the in-loop filter fills their contents.

#include "TypeDef.h"

// Offsets of one component of one CTU.
struct SAOOffset
{
  int mode    = 0;    // 0 off, 1 new, 2 merge
  int type    = -1;   // new: 0..3 edge-offset class, 4 band offset; merge: 0 left, 1 above
  int auxInfo = -1;   // band offset: the band position; edge offset: 0
  int offsets[32] = {};
};

struct SAOBlkParam
{
  SAOOffset offsetParam[MAX_NUM_COMPONENT];

  SAOBlkParam() = default;
  SAOBlkParam(const SAOBlkParam&) = default;
  SAOBlkParam& operator=(const SAOBlkParam&) = default;
  ~SAOBlkParam();
};
