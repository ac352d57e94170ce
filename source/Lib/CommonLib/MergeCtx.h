#pragma once
// The candidate lists of motion derivation: the regular, IBC and triangle
// merge lists (with the two MMVD bases), the sub-block merge list and the
// AMVP predictor lists of translational and affine units. Callers keep them
// on the stack; nothing here allocates.

#include "Buffer.h"
#include "MotionInfo.h"

#include <cstdint>

struct PredictionUnit;

enum MergeType : int32_t
{
  MRG_TYPE_DEFAULT_N   = 0,   // regular
  MRG_TYPE_SUBPU_ATMVP = 1,   // sub-block temporal
  MRG_TYPE_IBC         = 2
};

enum AffineModel : int32_t
{
  AFFINEMODEL_4PARAM = 0,
  AFFINEMODEL_6PARAM = 1,
  AFFINE_MODEL_NUM   = 2   // none: the sub-block temporal candidate
};

// Neighbour of a corner position P.
enum MvpDir : int32_t
{
  MD_LEFT        = 0,   // (P.x - 1, P.y)
  MD_ABOVE       = 1,   // (P.x, P.y - 1)
  MD_ABOVE_RIGHT = 2,   // (P.x + 1, P.y - 1)
  MD_BELOW_LEFT  = 3,   // (P.x - 1, P.y + 1)
  MD_ABOVE_LEFT  = 4    // (P.x - 1, P.y - 1)
};

static const int MRG_MAX_NUM_CANDS        = 6;
static const int AFFINE_MRG_MAX_NUM_CANDS = 5;
static const int AMVP_MAX_NUM_CANDS       = 2;
static const int AMVP_MAX_NUM_CANDS_MEM   = 3;
static const int MMVD_BASE_MV_NUM         = 2;
static const int MMVD_REFINE_STEP         = 8;    // distances
static const int MMVD_MAX_REFINE_NUM      = 32;   // distances x 4 directions per base
static const int GBI_DEFAULT              = 2;    // equal weights
static const int IBC_REF_IDX              = 16;   // reference index that marks the current picture

// [step] MMVD offset in 1/16 sample
extern const int g_mmvdDistances[MMVD_REFINE_STEP];

struct MergeCtx
{
  MvField             candMvField[MRG_MAX_NUM_CANDS << 1];   // [2 * candidate + list]
  uint8_t             candGbiIdx[MRG_MAX_NUM_CANDS]    = {};
  uint8_t             candInterDir[MRG_MAX_NUM_CANDS]  = {};
  MergeType           candMergeType[MRG_MAX_NUM_CANDS] = {};
  int32_t             numValidCand                     = 0;
  AreaBuf<MotionInfo> subPuMotion;
  AreaBuf<MotionInfo> subPuMotionExt;
  MvField             mmvdBase[MMVD_BASE_MV_NUM][2];         // [base][list]
  bool                mmvdBaseHalfPel[MMVD_BASE_MV_NUM]  = {};
  bool                candHalfPel[MRG_MAX_NUM_CANDS]     = {};

  // The first count candidates empty, of the given type, all counted valid.
  void clearCandidates(int count, MergeType type);
  void setMergeInfo(PredictionUnit& pu, int candIdx) const;
  void setMmvdMergeCandiInfo(PredictionUnit& pu, uint32_t mmvdIdx) const;
};

struct AffineMergeCtx
{
  MvField     candMvField[AFFINE_MRG_MAX_NUM_CANDS << 1][3];   // [2 * candidate + list][control point]
  uint8_t     candInterDir[AFFINE_MRG_MAX_NUM_CANDS]   = {};
  AffineModel candAffineType[AFFINE_MRG_MAX_NUM_CANDS] = {};
  uint8_t     candGbiIdx[AFFINE_MRG_MAX_NUM_CANDS]     = {};
  int32_t     numValidCand                             = 0;
  int32_t     maxNumCand                               = 0;
  MergeCtx*   mergeCtx                                 = nullptr;   // receives the sub-block temporal motion
  MergeType   candMergeType[AFFINE_MRG_MAX_NUM_CANDS]  = {};
};

struct AMVPInfo
{
  Mv       mvCand[AMVP_MAX_NUM_CANDS_MEM];   // the third slot is rounded but never a candidate
  uint32_t numCand = 0;
};

struct AffineAMVPInfo
{
  Mv       mvCandLT[AMVP_MAX_NUM_CANDS_MEM];
  Mv       mvCandRT[AMVP_MAX_NUM_CANDS_MEM];
  Mv       mvCandLB[AMVP_MAX_NUM_CANDS_MEM];
  uint32_t numCand = 0;
};
