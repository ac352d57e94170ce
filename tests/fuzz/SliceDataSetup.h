/*
 * Builds the SPS, PPS and ALF APS from the four setup bytes, and keeps those bytes so that
 * initSlice can derive the slice from them as well. The constructor must run first, because
 * initSlice hands the slice the same shared sets and reads the stored bytes again for the slice
 * type and the slice-level switches. The picture passed to initSlice must already have a coding
 * structure, since its palette predictor is reset there.
 */
#pragma once
// The picture, parameter sets and slice that the setup bytes of a slice-data
// fuzz input choose: byte 0 the chroma format, dual tree, slice type and CTU
// size (bit 6 makes a P slice a B slice with every inter tool, bit 7 adds
// palette and IBC), bytes 1 and 2 the tools, byte 3 the picture size (at most
// 256x256).
// The fuzz target parses against them; the seed writer writes CTUs for them.

#include "CommonLib/ParameterSets.h"
#include "CommonLib/Picture.h"
#include "CommonLib/PreCalcValues.h"
#include "CommonLib/Rom.h"
#include "CommonLib/Slice.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

const size_t CTU_SETUP_BYTES = 4;

inline bool bit(uint8_t byte, int n)
{
  return (byte >> n) & 1;
}

struct SliceDataSetup
{
  std::shared_ptr<SPS>                              sps = std::make_shared<SPS>();
  std::shared_ptr<PPS>                              pps = std::make_shared<PPS>();
  std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS> alfAps;
  uint8_t                                           setup[CTU_SETUP_BYTES];

  explicit SliceDataSetup(const uint8_t* bytes)
  {
    std::copy(bytes, bytes + CTU_SETUP_BYTES, setup);
    // Bits 4 and 5 of byte 0 choose 16, 32, 64 or 128; for example 0x20 gives (2) and so 16 << 2 =
    // 64.
    const int ctuSize                    = 16 << ((setup[0] >> 4) & 3);
    sps->chroma_format_idc               = ChromaFormat(setup[0] & 3);
    sps->qtbtt_dual_tree_intra_flag      = bit(setup[0], 2);
    // The low nibble of byte 3 sets the width and the high nibble sets the height, each in steps
    // of 16; for example 0x3A gives 16 + 16*10 = 176 by 16 + 16*3 = 64.
    sps->pic_width_max_in_luma_samples   = 16 + 16 * (setup[3] & 15);
    sps->pic_height_max_in_luma_samples  = 16 + 16 * (setup[3] >> 4);
    sps->m_ctuSize = sps->m_maxCuWidth = sps->m_maxCuHeight = ctuSize;
    // Counts the splits from the CTU down to the 4x4 minimum set on the next line; a 64 CTU gives
    // 6 - 2 = 4.
    sps->m_maxCuDepth                    = g_aucLog2[ctuSize] - 2;
    sps->log2_min_luma_coding_block_size = 2;
    for (int i = 0; i < 3; i++)
    {
      sps->m_minQtSize[i]   = 8;
      sps->m_maxMttDepth[i] = 3;
      sps->m_maxBtSize[i]   = 64;
      sps->m_maxTtSize[i]   = 32;
    }
    sps->sps_mip_enabled_flag                = bit(setup[1], 0);
    sps->sps_isp_enabled_flag                = bit(setup[1], 1);
    sps->sps_lfnst_enabled_flag              = bit(setup[1], 2);
    sps->sps_mts_enabled_flag                = bit(setup[1], 3);
    // Explicit intra MTS follows the same bit as MTS, so the two are never set apart.
    sps->sps_explicit_mts_intra_enabled_flag = bit(setup[1], 3);
    sps->sps_transform_skip_enabled_flag     = bit(setup[1], 4);
    sps->sps_bdpcm_enabled_flag              = bit(setup[1], 5);
    sps->sps_joint_cbcr_enabled_flag         = bit(setup[1], 6);
    sps->sps_cclm_enabled_flag               = bit(setup[1], 7);
    sps->sps_sao_enabled_flag                = bit(setup[2], 0);
    sps->sps_alf_enabled_flag                = bit(setup[2], 1);
    // PCM is byte 2 bit 6, with units from 8x8 to 32x32.
    sps->pcm_enabled_flag                    = bit(setup[2], 6);
    sps->m_pcmLog2MinSize                    = 3;
    sps->m_pcmLog2MaxSize                    = 5;
    // initSlice reads this bit again, so the SPS inter tools and the B slice choice stay together.
    const bool interTools                    = bit(setup[0], 6);
    sps->sps_mmvd_enabled_flag               = interTools;
    sps->sps_ciip_enabled_flag               = interTools;
    sps->sps_triangle_enabled_flag           = interTools;
    sps->sps_affine_enabled_flag             = interTools;
    sps->sps_affine_type_flag                = interTools;
    sps->sps_amvr_enabled_flag               = interTools;
    sps->sps_affine_amvr_enabled_flag        = interTools;
    sps->sps_bcw_enabled_flag                = interTools;
    sps->sps_palette_enabled_flag            = bit(setup[0], 7);
    sps->sps_ibc_enabled_flag                = bit(setup[0], 7);
    pps->cu_qp_delta_enabled_flag            = bit(setup[2], 2);
    pps->cu_qp_delta_subdiv                  = 2;
    pps->transquant_bypass_enabled_flag      = bit(setup[2], 7);
    pps->rangeExtension.chromaQpOffsetListLen         = 3;
    // Reuses the low two bits of byte 3, which also set the width, giving log2 sizes 2 to 5; 0x3A
    // gives 2 + 2 = 4, so 16x16 blocks.
    pps->rangeExtension.log2MaxTransformSkipBlockSize = 2 + (setup[3] & 3);
    // Built only after every SPS and PPS field above is set; a field changed after this line is
    // not reflected in the precalculated values.
    pps->pcv = std::make_unique<PreCalcValues>(*sps, *pps, false);
    // Only APS 0 is created, and it is the one initSlice names as the chroma APS.
    alfAps[0] = std::make_shared<APS>();
    alfAps[0]->getAlfAPSParam().numAlternativesChroma = 4;
  }

  void initSlice(Slice& slice, Picture* pic) const
  {
    slice.setSPS(sps);
    slice.setPPS(pps);
    slice.setAlfAPSs(alfAps);
    const bool interTools = bit(setup[0], 6);
    slice.setSliceType(bit(setup[0], 3) ? (interTools ? B_SLICE : P_SLICE) : I_SLICE);
    slice.setMaxNumMergeCand(5);
    slice.setMaxNumAffineMergeCand(interTools ? 5 : 0);
    slice.setMaxNumTriangleCand(3);
    slice.setMaxNumIBCMergeCand(6);
    slice.setNumRefIdx(REF_PIC_LIST_0, 4);
    // List 1 has references only in a B slice.
    slice.setNumRefIdx(REF_PIC_LIST_1, interTools ? 3 : 0);
    slice.setBiDirPred(interTools, 1, 0);
    slice.setCheckLDC(interTools);
    // Needs pic->cs to be allocated.
    pic->cs->resetPrevPLT(pic->cs->palettePredictor);
    slice.setSliceQp(32);
    slice.setPic(pic);
    // SAO and ALF are switched on for the slice regardless of the setup bytes; byte 2 bits 0 and 1
    // choose only the SPS flags.
    slice.setSaoEnabledFlag(CHANNEL_TYPE_LUMA, true);
    slice.setSaoEnabledFlag(CHANNEL_TYPE_CHROMA, true);
    for (int k = 0; k < MAX_NUM_COMPONENT; k++)
    {
      slice.setTileGroupAlfEnabledFlag(ComponentID(k), true);
    }
    slice.setTileGroupNumAps(3);
    slice.setTileGroupApsIdChroma(0);
    // Byte 2 bits 3, 4 and 5 turn on chroma QP adjustment, dependent quantisation and sign hiding.
    slice.setUseChromaQpAdj(bit(setup[2], 3));
    slice.setDepQuantEnabledFlag(bit(setup[2], 4));
    slice.setSignDataHidingEnabledFlag(bit(setup[2], 5));
  }
};
