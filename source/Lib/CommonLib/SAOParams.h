#pragma once
// Sample adaptive offset parameters of one CTU. The CTU reader stores them
// in coded form (merges name a direction, offsets unscaled); the in-loop
// filter resolves them in place into the form it applied.

#include "TypeDef.h"

enum SaoMode : int32_t
{
  SAO_MODE_OFF   = 0,
  SAO_MODE_NEW   = 1,
  SAO_MODE_MERGE = 2
};

// Types of a record in mode new.
enum SaoType : int32_t
{
  SAO_TYPE_EO_0   = 0,   // horizontal neighbours
  SAO_TYPE_EO_90  = 1,   // vertical neighbours
  SAO_TYPE_EO_135 = 2,   // above-left and below-right
  SAO_TYPE_EO_45  = 3,   // above-right and below-left
  SAO_TYPE_BO     = 4,
  NUM_SAO_TYPES   = 5
};

// Types of a record in mode merge.
enum SaoMergeDir : int32_t
{
  SAO_MERGE_LEFT  = 0,
  SAO_MERGE_ABOVE = 1
};

static const int MAX_NUM_SAO_CLASSES = 32;   // bands of the band offset
static const int NUM_SAO_EO_CLASSES  = 5;    // edge classes, local minimum first
static const int NUM_SAO_BO_BANDS    = 4;    // bands that carry offsets

// Offsets of one component of one CTU.
struct SAOOffset
{
  int mode    = SAO_MODE_OFF;
  int type    = -1;
  int auxInfo = -1;   // band offset: first band with an offset; edge offset: 0
  int offsets[MAX_NUM_SAO_CLASSES] = {};   // band offset: [band]; edge offset: [edge class]

  void reset();
};

struct SAOBlkParam
{
  SAOOffset offsetParam[MAX_NUM_COMPONENT];   // [component]

  SAOBlkParam() = default;
  SAOBlkParam(const SAOBlkParam&) = default;
  SAOBlkParam& operator=(const SAOBlkParam&) = default;
  ~SAOBlkParam();

  SAOOffset&       operator[](int compIdx) { return offsetParam[compIdx]; }
  const SAOOffset& operator[](int compIdx) const { return offsetParam[compIdx]; }
  void             reset();
};
