/*
 * Declares the decoded parameter-set records: profile, tier and level, HRD and VUI data, the
 * chroma QP mapping table, SPS, PPS, VPS, DPS and APS. Every member starts at a fixed default that
 * stands until a reader overwrites it. The SPS embeds a ChromaQpMappingTable whose tables must be
 * derived after its points are set and before any lookup. The PPS holds its derived values through
 * a shared pointer to a type declared only by name here. PPS copying is disabled, so a PPS is
 * passed between holders only by pointer.
 */
#pragma once
// Parameter-set records (VPS, DPS, SPS, PPS, APS) and the records they embed.
// Fields that hold a syntax element bear its name and are read and written
// directly by the readers and tools; arrays that a value from the stream can
// index are reached through checked accessors only.

#include "AlfParams.h"
#include "ReferencePictureList.h"
#include "ScalingList.h"
#include "TypeDef.h"

#include <map>
#include <memory>
#include <vector>

// Only a pointer to it is held here, so a forward declaration suffices.
class PreCalcValues;

// Sizes the per-layer arrays of SPS and HRDParameters, which take indices 0 to 6.
static const int MAX_TLAYER             = 7;    // temporal sub-layers
// Every HRD accessor requires its CPB index to lie below this.
static const int MAX_CPB_CNT            = 32;   // coded picture buffers per sub-layer
// Bounds the LADF interval count inclusively and the interval indices exclusively.
static const int MAX_LADF_INTERVALS     = 5;
// Highest key of each chroma QP table; inputs above it are clipped to it before lookup.
static const int MAX_QP                 = 63;
static const int MAX_QP_BD_OFFSET       = 48;   // 6 x (16 - 8)
// Sizes the sub-layer level arrays of ProfileTierLevel, one fewer than MAX_TLAYER.
static const int MAX_NUM_SUB_LAYER_LEVELS = 6;
// Size of the included-layer array and the upper bound accepted by setMaxLayers.
static const int MAX_VPS_LAYERS         = 256;
static const int MAX_NUM_APS_IDS        = 8;    // ALF APS slots a picture can use
// Indices 1 to 6 are written through setChromaQpOffsetListEntry.
static const int MAX_NUM_CHROMA_QP_OFFSET_ENTRIES = 7;   // entry 0 is "no offset"
// Per-axis limit on stored virtual-boundary positions, checked by every position accessor.
static const int MAX_NUM_VIRTUAL_BOUNDARIES = 3;
// Number of codeword deltas an LMCS model carries.
static const int LMCS_NUM_BINS          = 16;

// ---------------------------------------------------------------------------
// Profile, tier and level
// ---------------------------------------------------------------------------

// The general constraint bits, kept as read; none steers decoding.
struct ConstraintInfo
{
  bool m_constraintFlagsA[5]             = {};
  int  max_bitdepth_constraint_idc       = 0;
  // Starts at 1, unlike the other fields here, which start at zero or false.
  int  max_chroma_format_constraint_idc  = 1;
  bool m_constraintFlagsB[4]             = {};
  bool m_constraintFlagsC[19]            = {};
  bool m_constraintFlagD                 = false;
  bool m_constraintFlagsE[3]             = {};
};

// SPS and DPS each embed one; the general fields are public, and the sub-layer arrays sit behind
// index-checked accessors.
class ProfileTierLevel
{
public:
  int            general_tier_flag   = 0;
  int            general_profile_idc = 0;
  uint32_t       m_ptlReserved24     = 0;
  int            general_level_idc   = 0;
  ConstraintInfo m_constraintInfo;

  // i is a sub-layer below the coded maximum, which the stream chooses.
  void setSubLayerLevelPresentFlag(int i, bool flag);
  bool getSubLayerLevelPresentFlag(int i) const;
  void setSubLayerLevelIdc(int i, int idc);
  int  getSubLayerLevelIdc(int i) const;

private:
  static void xCheckSubLayer(int i);

  // Both arrays start at zero, so a sub-layer never written reads as not present with level 0.
  bool sub_layer_level_present_flag[MAX_NUM_SUB_LAYER_LEVELS] = {};
  int  sub_layer_level_idc[MAX_NUM_SUB_LAYER_LEVELS]          = {};
};

// ---------------------------------------------------------------------------
// Hypothetical reference decoder and video usability information
// ---------------------------------------------------------------------------

// HRD parameters of one temporal sub-layer; index 0 of the second axis is
// the NAL set, 1 the VCL set.
class HRDSubLayerParameters
{
public:
  bool fixed_pic_rate_general_flag     = false;
  bool fixed_pic_rate_within_cvs_flag  = false;
  int  elemental_duration_in_tc_minus1 = 0;
  bool low_delay_hrd_flag              = false;

  void setCpbCntMinus1(int n);
  int  getCpbCntMinus1() const { return cpb_cnt_minus1; }

  void     setBitRateValueMinus1(int cpb, int nalOrVcl, uint32_t v);
  uint32_t getBitRateValueMinus1(int cpb, int nalOrVcl) const;
  void     setCpbSizeValueMinus1(int cpb, int nalOrVcl, uint32_t v);
  uint32_t getCpbSizeValueMinus1(int cpb, int nalOrVcl) const;
  void     setCpbSizeDuValueMinus1(int cpb, int nalOrVcl, uint32_t v);
  uint32_t getCpbSizeDuValueMinus1(int cpb, int nalOrVcl) const;
  void     setCbrFlag(int cpb, int nalOrVcl, bool v);
  bool     getCbrFlag(int cpb, int nalOrVcl) const;
  void     setBitRateDuValueMinus1(int cpb, int nalOrVcl, uint32_t v);
  uint32_t getBitRateDuValueMinus1(int cpb, int nalOrVcl) const;

private:
  static void xCheckCpb(int cpb, int nalOrVcl);

  // Zero means one CPB; the setter keeps the count within the array bound.
  int      cpb_cnt_minus1 = 0;
  uint32_t bit_rate_value_minus1[MAX_CPB_CNT][2]    = {};
  uint32_t cpb_size_value_minus1[MAX_CPB_CNT][2]    = {};
  uint32_t cpb_size_du_value_minus1[MAX_CPB_CNT][2] = {};
  bool     cbr_flag[MAX_CPB_CNT][2]                 = {};
  uint32_t bit_rate_du_value_minus1[MAX_CPB_CNT][2] = {};
};

// Holds one HRDSubLayerParameters per temporal layer, reached through getSubLayer, which checks
// the layer index.
class HRDParameters
{
public:
  virtual ~HRDParameters() = default;

  bool nal_hrd_parameters_present_flag                = false;
  bool vcl_hrd_parameters_present_flag                = false;
  bool sub_pic_hrd_params_present_flag                = false;
  int  tick_divisor_minus2                            = 0;
  int  du_cpb_removal_delay_increment_length_minus1   = 0;
  bool sub_pic_cpb_params_in_pic_timing_sei_flag      = false;
  int  dpb_output_delay_du_length_minus1              = 0;
  int  bit_rate_scale                                 = 0;
  int  cpb_size_scale                                 = 0;
  int  cpb_size_du_scale                              = 0;
  // These three minus-1 lengths default to 23, that is 24 bits until read.
  int  initial_cpb_removal_delay_length_minus1        = 23;
  int  au_cpb_removal_delay_length_minus1             = 23;
  int  dpb_output_delay_length_minus1                 = 23;

  HRDSubLayerParameters&       getSubLayer(int layer);
  const HRDSubLayerParameters& getSubLayer(int layer) const;

private:
  HRDSubLayerParameters m_subLayer[MAX_TLAYER];
};

class VUI
{
public:
  virtual ~VUI() = default;

  bool aspect_ratio_info_present_flag      = false;
  int  aspect_ratio_idc                    = 0;
  int  sar_width                           = 0;
  int  sar_height                          = 0;
  bool colour_description_present_flag     = false;
  int  colour_primaries                    = 2;
  int  transfer_characteristics            = 2;
  int  matrix_coeffs                       = 2;
  bool field_seq_flag                      = false;
  bool chroma_loc_info_present_flag        = false;
  int  chroma_sample_loc_type_top_field    = 0;
  int  chroma_sample_loc_type_bottom_field = 0;
  int  chroma_sample_loc_type              = 0;
  bool overscan_info_present_flag          = false;
  bool overscan_appropriate_flag           = false;
  bool video_signal_type_present_flag      = false;
  bool video_full_range_flag               = false;
};

struct SPSRExt
{
  bool transform_skip_rotation_enabled_flag     = false;
  bool transform_skip_context_enabled_flag      = false;
  bool implicit_rdpcm_enabled_flag              = false;
  bool explicit_rdpcm_enabled_flag              = false;
  bool extended_precision_processing_flag       = false;
  bool intra_smoothing_disabled_flag            = false;
  bool high_precision_offsets_enabled_flag      = false;
  bool persistent_rice_adaptation_enabled_flag  = false;
  bool cabac_bypass_alignment_enabled_flag      = false;
};

// ---------------------------------------------------------------------------
// Chroma QP mapping
// ---------------------------------------------------------------------------

struct ChromaQpMappingTableParams
{
  // The offset derivation uses until setParams replaces it.
  int              m_qpBdOffset                      = 12;
  bool             same_qp_table_for_chroma          = true;
  // Table i needs num_points_in_qp_table_minus1[i] + 1 entries in both delta vectors below.
  int              num_points_in_qp_table_minus1[3]  = { 0, 0, 0 };
  // Only table 0 starts with data, one zero delta each. Tables 1 and 2 start empty and must be
  // filled before they are derived.
  std::vector<int> delta_qp_in_val_minus1[3]         = { { 0 }, {}, {} };
  std::vector<int> delta_qp_out_val[3]               = { { 0 }, {}, {} };
};

// Inherits the coded points and adds the derived tables. derivedChromaQPMappingTables must run
// after setParams and before getMappedChromaQpValue, since a lookup into an underived table fails.
class ChromaQpMappingTable : public ChromaQpMappingTableParams
{
public:
  // The offset is passed apart because the reader takes it from the SPS, not from params.
  void setParams(const ChromaQpMappingTableParams& params, int qpBdOffset);
  // Rebuilds table 0, or all three when same_qp_table_for_chroma is false, clearing each first.
  void derivedChromaQPMappingTables();
  // The mapped QP of a chroma component for an input QP, clipped to the table's range first.
  int  getMappedChromaQpValue(ComponentID compID, int qpVal) const;
  // i is 0 to 2; once derived, a table's keys run from minus the offset up to MAX_QP.
  const std::map<int, int>& getTable(int i) const;

private:
  void xDeriveTable(int i);

  // Keys are input QPs and values the mapped QPs, ordered as std::map orders them.
  std::map<int, int> m_chromaQpMappingTables[3];
};

// ---------------------------------------------------------------------------
// SPS
// ---------------------------------------------------------------------------

struct ConformanceWindow
{
  bool enabled = false;
  int  left    = 0;
  int  right   = 0;
  int  top     = 0;
  int  bottom  = 0;
};

// Most fields are public and hold their defaults until read. The per-layer, LADF and window-unit
// data sit behind checked accessors.
class SPS
{
public:
  SPS();
  virtual ~SPS();

  int          sps_seq_parameter_set_id          = 0;
  // 0 means no DPS: activatePPS then marks DPS 0 active without looking it up.
  int          sps_decoding_parameter_set_id     = 0;
  bool         sps_affine_amvr_enabled_flag      = false;
  bool         sps_dmvr_enabled_flag             = false;
  bool         sps_mmvd_enabled_flag             = false;
  bool         sps_sbt_enabled_flag              = false;
  uint8_t      m_maxSbtSize                      = 32;
  bool         sps_isp_enabled_flag              = false;
  ChromaFormat chroma_format_idc                 = CHROMA_420;
  int          m_maxTLayers                      = 1;
  int          pic_width_max_in_luma_samples     = 352;
  int          pic_height_max_in_luma_samples    = 288;
  int          log2_min_luma_coding_block_size   = 0;
  int          m_log2DiffMaxMinCuSize            = 0;
  int          m_ctuSize                         = 0;
  int          partition_constraints_override_enabled_flag = 0;
  int          m_minQtSize[3]                    = { 0, 0, 0 };       // [intra luma, inter, intra chroma]
  int          m_maxMttDepth[3]                  = { 4, 4, 0 };
  int          m_maxBtSize[3]                    = { 32, 128, 64 };
  int          m_maxTtSize[3]                    = { 32, 64, 32 };
  bool         sps_idr_rpl_present_flag          = false;
  int          qtbtt_dual_tree_intra_flag        = 0;
  int          m_maxCuWidth                      = 32;
  int          m_maxCuHeight                     = 32;
  int          m_maxCuDepth                      = 3;
  ConformanceWindow m_conformanceWindow;
  // Created through createRPLList0 and createRPLList1, which also set the matching count in
  // num_ref_pic_lists_in_sps.
  RPLList      m_rplList0;
  RPLList      m_rplList1;
  int          num_ref_pic_lists_in_sps[2]       = { 0, 0 };
  bool         rpl1_same_as_rpl0_flag            = false;
  // Kept by createRPLList0 and createRPLList1 as whether the two list counts differ; writing
  // num_ref_pic_lists_in_sps directly does not update it.
  bool         m_rplCountsDiffer                 = false;
  bool         long_term_ref_pics_flag           = false;
  bool         sps_temporal_mvp_enabled_flag     = false;
  bool         pcm_enabled_flag                  = false;
  int          m_pcmLog2MaxSize                  = 5;
  int          m_pcmLog2MinSize                  = 7;
  bool         sps_transform_skip_enabled_flag   = false;
  bool         sps_bdpcm_enabled_flag            = false;
  bool         sps_joint_cbcr_enabled_flag       = false;
  int          bit_depth[MAX_NUM_CHANNEL_TYPE]   = { 8, 8 };          // [channel type]
  int          m_qpBdOffset[MAX_NUM_CHANNEL_TYPE] = { 0, 0 };         // [channel type]
  int          min_qp_prime_ts_minus4            = 0;
  int          pcm_sample_bit_depth[MAX_NUM_CHANNEL_TYPE] = { 8, 8 }; // [channel type]
  bool         pcm_loop_filter_disabled_flag     = false;
  bool         sps_sbtmvp_enabled_flag           = false;
  bool         sps_bdof_enabled_flag             = false;
  bool         sps_fpel_mmvd_enabled_flag        = false;
  bool         sps_bdof_dmvr_slice_present_flag  = false;
  int          log2_max_pic_order_cnt_lsb        = 8;
  int          m_log2MaxTbSize                   = 6;
  bool         sps_weighted_pred_flag            = false;
  bool         sps_weighted_bipred_flag          = false;
  bool         sps_sao_enabled_flag              = false;
  bool         sps_scaling_list_enabled_flag     = false;
  bool         sps_scaling_list_data_present_flag = false;
  ScalingList  m_scalingList;
  bool         general_hrd_parameters_present_flag = false;
  uint32_t     num_units_in_tick                 = 1001;
  uint32_t     time_scale                        = 60000;
  bool         hrd_parameters_present_flag       = false;
  // Per-sub-layer HRD data sits inside, reached through getSubLayer.
  HRDParameters m_hrdParameters;
  bool         vui_parameters_present_flag       = false;
  VUI          m_vuiParameters;
  SPSRExt      m_spsRangeExtension;
  ProfileTierLevel m_profileTierLevel;
  bool         sps_alf_enabled_flag              = false;
  bool         sps_ref_wraparound_enabled_flag   = false;
  int          m_wraparoundOffset                = 0;
  int          sps_ibc_enabled_flag              = 0;
  bool         sps_palette_enabled_flag          = false;
  bool         sps_lmcs_enabled_flag             = false;
  bool         sps_amvr_enabled_flag             = false;
  bool         sps_cclm_enabled_flag             = false;
  bool         sps_cclm_colocated_chroma_flag    = false;
  bool         sps_mts_enabled_flag              = false;
  bool         sps_explicit_mts_intra_enabled_flag = false;
  bool         sps_explicit_mts_inter_enabled_flag = false;
  bool         sps_lfnst_enabled_flag            = false;
  bool         sps_smvd_enabled_flag             = false;
  bool         sps_affine_enabled_flag           = false;
  bool         sps_affine_type_flag              = false;
  bool         sps_affine_prof_enabled_flag      = false;
  bool         sps_bcw_enabled_flag              = false;
  bool         sps_ciip_enabled_flag             = false;
  bool         sps_triangle_enabled_flag         = false;
  bool         sps_ladf_enabled_flag             = false;
  bool         sps_mip_enabled_flag              = false;
  // Its tables are empty until derived, so chroma QP lookups need derivedChromaQPMappingTables to
  // have run on this member.
  ChromaQpMappingTable m_chromaQpMappingTable;
  int          sps_sub_layer_ordering_info_present_flag = 0;
  int          sps_extension_present_flag        = 0;

  void createRPLList0(int n);
  void createRPLList1(int n);

  // Accepts counts 0 to MAX_TLAYER; the per-layer accessors accept layers 0 to MAX_TLAYER - 1
  // whatever this count is.
  void setMaxTLayers(unsigned n);
  void setMaxDecPicBuffering(int value, unsigned layer);
  int  getMaxDecPicBuffering(unsigned layer) const;
  void setMaxNumReorderPics(int value, unsigned layer);
  int  getMaxNumReorderPics(unsigned layer) const;
  void setMaxLatencyIncreasePlus1(int value, unsigned layer);
  int  getMaxLatencyIncreasePlus1(unsigned layer) const;

  void setLadfNumIntervals(int n);
  int  getLadfNumIntervals() const { return m_ladfNumIntervals; }
  void setLadfQpOffset(int value, int idx);
  int  getLadfQpOffset(int idx) const;
  void setLadfIntervalLowerBound(int value, int idx);
  int  getLadfIntervalLowerBound(int idx) const;

  // Static lookups that need no SPS instance; both throw for an index outside 0 to
  // NUM_CHROMA_FORMAT - 1.
  static int getWinUnitX(int chromaFormat);
  static int getWinUnitY(int chromaFormat);

private:
  static const int m_winUnitX[NUM_CHROMA_FORMAT];
  static const int m_winUnitY[NUM_CHROMA_FORMAT];

  static void xCheckLayer(unsigned layer);
  static void xCheckLadfIdx(int idx);

  // These arrays have no initializers; the constructor fills every layer.
  int sps_max_num_reorder_pics[MAX_TLAYER];
  int max_dec_pic_buffering[MAX_TLAYER];
  int sps_max_latency_increase_plus1[MAX_TLAYER];
  // May equal MAX_LADF_INTERVALS, one above the highest valid interval index.
  int m_ladfNumIntervals                            = 0;
  int m_ladfQpOffset[MAX_LADF_INTERVALS]            = {};
  int m_ladfIntervalLowerBound[MAX_LADF_INTERVALS]  = {};
};

// ---------------------------------------------------------------------------
// PPS
// ---------------------------------------------------------------------------

struct ChromaQpAdj
{
  // One offset triple per list entry; the all-zero triple of entry 0 is the one of no offset.
  int cb        = 0;
  int cr        = 0;
  int jointCbCr = 0;
};

class PPSRExt
{
public:
  int log2MaxTransformSkipBlockSize           = 2;
  bool cross_component_prediction_enabled_flag = false;
  int diff_cu_chroma_qp_offset_depth          = 0;
  // The highest index written through setChromaQpOffsetListEntry, and the upper bound that
  // getChromaQpOffsetListEntry allows. At its start value of 0, only the zero entry can be read.
  int chromaQpOffsetListLen                   = 0;
  int log2_sao_offset_scale_luma              = 0;
  int log2_sao_offset_scale_chroma            = 0;

  // index is the list position + 1; entry 0 stays the entry of no offset.
  void setChromaQpOffsetListEntry(int index, int cb, int cr, int jointCbCr);
  const ChromaQpAdj& getChromaQpOffsetListEntry(int index) const;

private:
  // Entry 0 is never written, so it keeps its zero offsets.
  ChromaQpAdj chromaQpOffsetList[MAX_NUM_CHROMA_QP_OFFSET_ENTRIES];
};

// ParameterSetMap takes each PPS by pointer and shares it from there; copying is disabled.
class PPS
{
public:
  PPS();
  virtual ~PPS();
  PPS(const PPS&) = delete;
  PPS& operator=(const PPS&) = delete;

  int  pps_pic_parameter_set_id                 = 0;
  // Names the SPS that activatePPS resolves and makes active.
  int  pps_seq_parameter_set_id                 = 0;
  int  init_qp_minus26                          = 0;
  bool cu_qp_delta_enabled_flag                 = false;
  bool constrained_intra_pred_flag              = false;
  bool pps_slice_chroma_qp_offsets_present_flag = false;
  int  cu_qp_delta_subdiv                       = 0;
  int  pps_cb_qp_offset                         = 0;
  int  pps_cr_qp_offset                         = 0;
  int  pps_joint_cbcr_qp_offset                 = 0;
  // Default active reference count of each list, 1 until read.
  int  num_ref_idx_default_active[2]            = { 1, 1 };
  bool rpl1_idx_present_flag                    = false;
  bool pps_weighted_pred_flag                   = false;
  bool pps_weighted_bipred_flag                 = false;
  bool output_flag_present_flag                 = false;
  bool transquant_bypass_enabled_flag           = false;
  bool entropy_coding_sync_enabled_flag         = false;
  bool loop_filter_across_bricks_enabled_flag   = true;
  bool uniform_tile_spacing_flag                = false;
  int  num_tile_columns_minus1                  = 0;
  int  num_tile_rows_minus1                     = 0;
  std::vector<int>  tileColumnWidth;
  std::vector<int>  tileRowHeight;
  bool single_tile_in_pic_flag                  = true;
  int  tile_cols_width_minus1                   = 0;
  int  tile_rows_height_minus1                  = 0;
  bool brick_splitting_present_flag             = false;
  std::vector<bool> brick_split_flag;
  std::vector<bool> uniform_brick_spacing_flag;
  std::vector<int>  brick_height_minus1;
  std::vector<int>  num_brick_rows_minus1;
  std::vector<std::vector<int>> brick_row_height_minus1;
  bool single_brick_per_slice_flag              = true;
  bool rect_slice_flag                          = true;
  int  num_slices_in_pic_minus1                 = 0;
  std::vector<int>  topLeftBrickIdx;
  std::vector<int>  bottomRightBrickIdx;
  int  NumBricksInPic                           = 1;
  bool signalled_slice_id_flag                  = false;
  int  signalled_slice_id_length_minus1         = 0;
  std::vector<int>  slice_id;
  bool cabac_init_present_flag                  = false;
  bool slice_header_extension_present_flag      = false;
  bool loop_filter_across_slices_enabled_flag   = false;
  bool deblocking_filter_control_present_flag   = false;
  bool deblocking_filter_override_enabled_flag  = false;
  bool pps_deblocking_filter_disabled_flag      = false;
  int  pps_beta_offset_div2                     = 0;
  int  pps_tc_offset_div2                       = 0;
  bool pps_scaling_list_data_present_flag       = false;
  ScalingList scalingList;
  int  log2_parallel_merge_level_minus2         = 0;
  int  num_extra_slice_header_bits              = 0;
  bool pps_loop_filter_across_virtual_boundaries_disabled_flag = false;
  // Coded counts; the position accessors check indices only against MAX_NUM_VIRTUAL_BOUNDARIES,
  // not against these counts.
  unsigned pps_num_ver_virtual_boundaries       = 0;
  unsigned pps_num_hor_virtual_boundaries       = 0;
  PPSRExt rangeExtension;
  bool pps_extension_present_flag               = false;
  // Made by the decoder on the first activation of this PPS and made anew
  // when an activation under a replaced SPS derives other values; pictures
  // decoded under the earlier values share them and keep them.
  std::shared_ptr<const PreCalcValues> pcv;

  void     setVirtualBoundaryPosX(unsigned i, unsigned pos);
  unsigned getVirtualBoundaryPosX(unsigned i) const;
  void     setVirtualBoundaryPosY(unsigned i, unsigned pos);
  unsigned getVirtualBoundaryPosY(unsigned i) const;

private:
  static void xCheckVirtualBoundary(unsigned i);

  // Positions start at zero, and slots that are never written stay zero.
  unsigned pps_virtual_boundaries_pos_x[MAX_NUM_VIRTUAL_BOUNDARIES] = {};
  unsigned pps_virtual_boundaries_pos_y[MAX_NUM_VIRTUAL_BOUNDARIES] = {};
};

// ---------------------------------------------------------------------------
// VPS, DPS, APS
// ---------------------------------------------------------------------------

class VPS
{
public:
  virtual ~VPS() = default;

  int vps_video_parameter_set_id = 0;

  void setMaxLayers(int n);
  int  getMaxLayers() const { return maxLayers; }
  void setVPSIncludedLayerId(int layerId, int i);
  int  getVPSIncludedLayerId(int i) const;

private:
  // 1 until setMaxLayers stores a count from 1 to MAX_VPS_LAYERS.
  int maxLayers                                = 1;
  // Indexed by position in the layer list; each slot holds a layer ID.
  int vps_included_layer_id[MAX_VPS_LAYERS]    = {};
};

class DPS
{
public:
  virtual ~DPS() = default;

  // -1 until read; activatePPS makes this stored value the active DPS ID.
  int              dps_decoding_parameter_set_id = -1;
  int              dps_max_sub_layers_minus1     = 0;
  ProfileTierLevel profileTierLevel;
};

// Luma mapping with chroma scaling parameters.
struct SliceReshapeInfo
{
  bool     enabled              = false;
  bool     modelPresent         = false;
  unsigned chromaScalingEnabled = 0;
  unsigned minBinIdx            = 0;
  unsigned maxBinIdx            = 0;
  // One signed codeword delta per bin.
  int      binCodewordDelta[LMCS_NUM_BINS] = {};
  unsigned deltaCodewordBits    = 0;
};

// The type fills the low three bits of the manager's APS key, so an ALF and an LMCS APS with the
// same ID sit under keys 8 x ID and 8 x ID + 1.
enum ApsType : int32_t
{
  ALF_APS  = 0,
  LMCS_APS = 1
};

class APS
{
public:
  virtual ~APS() = default;

  int              adaptation_parameter_set_id = 0;
  // Together with the ID, it forms the manager's map key.
  int              aps_params_type             = ALF_APS;
  AlfParam         alfParam;
  SliceReshapeInfo reshaperInfo;

  AlfParam&               getAlfAPSParam() { return alfParam; }
  const AlfParam&         getAlfAPSParam() const { return alfParam; }
  SliceReshapeInfo&       getReshaperAPSInfo() { return reshaperInfo; }
  const SliceReshapeInfo& getReshaperAPSInfo() const { return reshaperInfo; }
  // The temporal ID is stored in alfParam whatever aps_params_type says.
  void setTemporalId(int tid) { alfParam.temporalId = tid; }
  int  getTemporalId() const { return alfParam.temporalId; }
};
