#pragma once
// Intra mode derivations shared by the syntax reader, the predictors and the
// viewer: the luma most-probable-mode list, the chroma candidates with the
// direct mode resolved, the cross-component modes, the final mode of a
// channel and the wide-angle mode of a transform block.

#include "Unit.h"

#include <cstdint>

static const int      NUM_MOST_PROBABLE_MODES = 6;
static const int      NUM_CHROMA_CAND_MODES   = 8;
static const int      NUM_LMC_MODES           = 3;
static const uint32_t PLANAR_IDX              = 0;
static const uint32_t DC_IDX                  = 1;
static const uint32_t HOR_IDX                 = 18;
static const uint32_t VER_IDX                 = 50;
static const uint32_t VDIA_IDX                = 66;
static const uint32_t NUM_LUMA_MODE           = 67;
static const uint32_t LM_CHROMA_IDX           = 67;
static const uint32_t MDLM_L_IDX              = 68;
static const uint32_t MDLM_T_IDX              = 69;
static const uint32_t DM_CHROMA_IDX           = 70;

namespace PU
{
// Fills the six most probable luma modes; 1 when both neighbours gave the
// same mode, else 2.
int      getIntraMPMs(const PredictionUnit& pu, unsigned* mpm, const ChannelType channelType = CHANNEL_TYPE_LUMA);
uint32_t getIntraDirLuma(const PredictionUnit& pu);
bool     isMIP(const PredictionUnit& pu, const ChannelType chType = CHANNEL_TYPE_LUMA);
int      getMipSizeId(const PredictionUnit& pu);
void     getIntraChromaCandModes(const PredictionUnit& pu, unsigned modeList[NUM_CHROMA_CAND_MODES]);
// The luma mode a chroma block inherits under the direct mode; raises
// Exception when no luma unit covers the co-located position.
uint32_t getCoLocatedIntraLumaMode(const PredictionUnit& pu);
bool     isLMCMode(unsigned mode);
bool     isLMCModeEnabled(const PredictionUnit& pu, unsigned mode);
int      getLMSymbolList(const PredictionUnit& pu, int* modeList);
bool     isChromaIntraModeCrossCheckMode(const PredictionUnit& pu);
int      getNarrowShape(const int width, const int height);
uint32_t getFinalIntraMode(const PredictionUnit& pu, const ChannelType chType);
int      getWideAngIntraMode(const TransformUnit& tu, const uint32_t dirMode, const ComponentID compID);
}   // namespace PU
