/*
 * Bundles what one adaptive loop filter parameter set defines: per-component enables, up to 25
 * luma filters shared among the classes through a per-class filter index, up to eight chroma
 * alternatives, and the coefficients, clipping values and clip flags of each. filterShapes only
 * points at shapes kept elsewhere, so they must outlive the parameters.
 */
#pragma once
// Adaptive loop filter parameters as an ALF APS carries them.

#include "TypeDef.h"

struct AlfFilterShape;

enum AlfFilterType : int32_t
{
  ALF_FILTER_5      = 0,   // 5x5 diamond, chroma filters
  ALF_FILTER_7      = 1,   // 7x7 diamond, luma filters
  ALF_NUM_OF_FILTER_TYPES = 2
};

static const int MAX_NUM_ALF_CLASSES         = 25;
static const int MAX_NUM_ALF_LUMA_COEFF      = 13;
static const int MAX_NUM_ALF_CHROMA_COEFF    = 7;
static const int MAX_NUM_ALF_ALTERNATIVES_CHROMA = 8;

struct AlfParam
{
  bool    componentEnabled[MAX_NUM_COMPONENT]                               = { false, false, false };
  bool    clipFlag[MAX_NUM_CHANNEL_TYPE][MAX_NUM_ALF_ALTERNATIVES_CHROMA]    = {};   // [0][0] luma, [1][alt] chroma
  int16_t lumaCoeff[MAX_NUM_ALF_CLASSES][MAX_NUM_ALF_LUMA_COEFF]            = {};   // [filter][coefficient]
  int16_t lumaClip[MAX_NUM_ALF_CLASSES][MAX_NUM_ALF_LUMA_COEFF]             = {};   // [filter][coefficient]
  int     numAlternativesChroma                                             = 1;
  int16_t chromaCoeff[MAX_NUM_ALF_ALTERNATIVES_CHROMA][MAX_NUM_ALF_CHROMA_COEFF] = {};   // [alternative][coefficient]
  int16_t chromaClip[MAX_NUM_ALF_ALTERNATIVES_CHROMA][MAX_NUM_ALF_CHROMA_COEFF]  = {};   // [alternative][coefficient]
  int16_t alf_luma_coeff_delta_idx[MAX_NUM_ALF_CLASSES]                     = {};   // [class] filter index
  // This is the only member without an initialiser; the constructor below sets every entry to
  // true, so each filter counts as coded until something clears its flag.
  bool    alf_luma_coeff_flag[MAX_NUM_ALF_CLASSES];                                 // [filter] coefficients coded
  // Starts at one filter; the per-class indices in alf_luma_coeff_delta_idx pick rows of lumaCoeff
  // and lumaClip.
  int     numLumaFilters                                                    = 1;
  bool    alf_luma_coeff_signalled_flag                                     = false;
  const AlfFilterShape* filterShapes                                        = nullptr;   // not owned
  int     temporalId                                                        = 0;
  bool    alf_luma_filter_signal_flag                                       = false;
  bool    alf_chroma_filter_signal_flag                                     = false;

  AlfParam()
  {
    for (bool& flag: alf_luma_coeff_flag)
    {
      flag = true;
    }
  }
};
