#pragma once
// The CABAC syntax reader of slice data: one coding tree unit at a time, from
// its SAO and ALF parameters down to the coefficient levels, stored into the
// units of a coding structure. Values are read, range-checked and stored;
// nothing is reconstructed here.
//
// Driving it: attach a substream with initBitstream, call initCtxModels with
// the slice (contexts and arithmetic decoding start), then coding_tree_unit
// for each CTU of the substream.

#include "BinDecoder.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/ContextModelling.h"
#include "CommonLib/Slice.h"
#include "CommonLib/UnitPartitioner.h"

#include <cstdint>

class CABACReader
{
public:
  explicit CABACReader(TBinDecoder<BinProbModel_Std>& binDecoder) : m_binDecoder(binDecoder) {}
  virtual ~CABACReader() = default;

  void initBitstream(InputBitstream* bitstream)
  {
    m_bitstream = bitstream;
    m_binDecoder.init(bitstream);
  }
  void initCtxModels(const Slice& slice);

  // CTU level; returns true when the CTU ends the slice segment.
  bool coding_tree_unit(CodingStructure& cs, const UnitArea& area, int (&qps)[2], unsigned ctuRsAddr);
  void sao(CodingStructure& cs, unsigned ctuRsAddr);
  void readAlfCtuFilterIndex(CodingStructure& cs, unsigned ctuRsAddr);
  bool end_of_ctu(CodingUnit& cu, CUCtx& cuCtx);
  bool terminating_bit();
  void remaining_bytes(bool noTrailingBytesExpected);

  // Coding tree and coding unit.
  bool      coding_tree(CodingStructure& cs, Partitioner& partitioner, CUCtx& cuCtx,
                        Partitioner* pPartitionerChroma = nullptr, CUCtx* pCuCtxChroma = nullptr);
  PartSplit split_cu_mode(CodingStructure& cs, Partitioner& partitioner);
  ModeType  mode_constraint(CodingStructure& cs, Partitioner& partitioner, PartSplit split);
  bool      coding_unit(CodingUnit& cu, Partitioner& partitioner, CUCtx& cuCtx);
  void      cu_transquant_bypass_flag(CodingUnit& cu);
  void      cu_skip_flag(CodingUnit& cu);
  void      pred_mode(CodingUnit& cu);
  void      bdpcm_mode(CodingUnit& cu, const ComponentID compID);
  void      pcm_flag(CodingUnit& cu, Partitioner& partitioner);
  void      pcm_samples(TransformUnit& tu);
  void      cu_pred_data(CodingUnit& cu);

  // Inter and IBC prediction units: indices and differences only; the
  // candidate lists are built when the CU is reconstructed.
  void prediction_unit(PredictionUnit& pu);
  void merge_flag(PredictionUnit& pu);
  void merge_data(PredictionUnit& pu);
  void merge_idx(PredictionUnit& pu);
  void mmvd_merge_idx(PredictionUnit& pu);
  void subblock_merge_flag(CodingUnit& cu);
  void MHIntra_flag(PredictionUnit& pu);
  void inter_pred_idc(PredictionUnit& pu);
  void affine_flag(CodingUnit& cu);
  void smvd_mode(PredictionUnit& pu);
  void ref_idx(PredictionUnit& pu, RefPicList eRefList);
  void mvp_flag(PredictionUnit& pu, RefPicList eRefList);
  void mvd_coding(Mv& rMvd);
  // CU-level motion tools, read after the prediction units.
  void imv_mode(CodingUnit& cu);
  void affine_amvr_mode(CodingUnit& cu);
  void cu_gbi_flag(CodingUnit& cu);

  // Palette coding units.
  void     cu_palette_info(CodingUnit& cu, ComponentID compBegin, uint32_t numComp, CUCtx& cuCtx);
  void     xDecodePLTPredIndicator(CodingUnit& cu, uint32_t maxPltSize, ComponentID compBegin);
  void     xAdjustPLTIndex(CodingUnit& cu, Pel curLevel, uint32_t strPos, PelBuf& paletteIdx,
                           AreaBuf<bool>& paletteRunType, int maxSymbol, ComponentID compBegin);
  uint32_t xReadTruncMsbP1RefinementBits(PLTRunMode runtype, uint32_t maxVal, uint32_t ctxT);
  uint32_t cu_run_val(PLTRunMode runtype, uint32_t pltIdx, uint32_t maxRun);
  uint32_t xReadTruncUnarySymbol(PLTRunMode runtype, uint32_t maxVal, uint32_t ctxT);
  void     parseScanRotationModeFlag(CodingUnit& cu, ComponentID compBegin);

  // Intra modes.
  void intra_luma_pred_modes(CodingUnit& cu);
  void intra_chroma_pred_modes(CodingUnit& cu);
  void intra_chroma_pred_mode(PredictionUnit& pu);
  void intra_chroma_lmc_mode(PredictionUnit& pu);
  void mip_flag(CodingUnit& cu);
  void mip_pred_modes(CodingUnit& cu);
  void mip_pred_mode(PredictionUnit& pu);
  void extend_ref_line(CodingUnit& cu);
  void isp_mode(CodingUnit& cu);

  // Transform tree and transform unit.
  void cu_residual(CodingUnit& cu, Partitioner& partitioner, CUCtx& cuCtx);
  void sbt_mode(CodingUnit& cu);
  void rqt_root_cbf(CodingUnit& cu);
  void transform_tree(CodingStructure& cs, Partitioner& partitioner, CUCtx& cuCtx, const PartSplit ispType,
                      int subTuCounter);
  void transform_unit(TransformUnit& tu, CUCtx& cuCtx, Partitioner& partitioner, int subTuCounter);
  bool cbf_comp(CodingStructure& cs, const CompArea& area, unsigned depth, const bool prevCbf, const bool useISP);
  void cu_qp_delta(CodingUnit& cu, int predQP, int8_t& qp);
  void cu_chroma_qp_offset(CodingUnit& cu);
  void joint_cb_cr(TransformUnit& tu, const int cbfMask);
  void cross_comp_pred(TransformUnit& tu, ComponentID compID);
  void residual_lfnst_mode(CodingUnit& cu, CUCtx& cuCtx);
  void mts_coding(TransformUnit& tu, ComponentID compID);
  void explicit_rdpcm_mode(TransformUnit& tu, ComponentID compID);

  // Residual coding.
  void residual_coding(TransformUnit& tu, ComponentID compID, CUCtx& cuCtx);
  int  last_sig_coeff(CoeffCodingContext& cctx, TransformUnit& tu, ComponentID compID);
  void residual_coding_subblock(CoeffCodingContext& cctx, TCoeff* coeff, AbsLevelTemplate& levels,
                                const int stateTransTable, int& state);
  void residual_codingTS(TransformUnit& tu, ComponentID compID);
  void residual_coding_subblockTS(CoeffCodingContext& cctx, TCoeff* coeff);

  // Binarisations.
  void     xReadTruncBinCode(uint32_t& symbol, uint32_t maxSymbol);
  unsigned unary_max_eqprob(unsigned maxSymbol);
  unsigned exp_golomb_eqprob(unsigned count);
  unsigned unary_max_symbol(unsigned ctxId0, unsigned ctxIdN, unsigned maxSymbol);

private:
  // The tree neighbours of the partitioner's current node: those its split
  // flags found, unless the node has changed since.
  const DeriveCtx::CuNeighbours& xNodeNeighbours(const CodingStructure& cs, const Partitioner& partitioner);
  // The luma neighbours of the coding unit being read, looked up at the
  // first context that needs them, or taken from its coding-tree node.
  const DeriveCtx::CuNeighbours& xLumaNeighbours(const CodingUnit& cu);

  // The node of a dual tree of 64 or more: luma and chroma are read per
  // 64x64 quadrant, then the CU list is re-linked to luma first.
  bool xDualTreeNode(CodingStructure& cs, Partitioner& partitioner, CUCtx& cuCtx, Partitioner& chromaPartitioner,
                     CUCtx& chromaCuCtx);
  bool xCodingTreeLeaf(CodingStructure& cs, Partitioner& partitioner, CUCtx& cuCtx);
  // A bin of the transform-skip residual: context coded while the block's
  // budget lasts, bypass afterwards.
  unsigned xReadFlagWithBudget(CoeffCodingContext& cctx, unsigned ctxId);
  // Whether the luma block of the TU sits in the region that explicit MTS or
  // SBT leaves uncoded.
  bool xHasZeroOut(const TransformUnit& tu, ComponentID compID) const;

  // Palette: the positions read that run past the block are refused before
  // any sample is written, so the maps never overflow.
  void xPaletteIndexMap(CodingUnit& cu, ComponentID compBegin, uint32_t maxIdx, uint32_t numIndices,
                        bool lastRunType);
  void xPaletteEscapeValues(CodingUnit& cu, ComponentID compBegin, uint32_t numComp);
  void xPaletteQpSyntax(CodingUnit& cu, CUCtx& cuCtx);

  static const uint32_t PLT_MAX_INDICES = 64 * 64;   // palette blocks are at most 64x64

  const ScanElement* m_pltScan = nullptr;
  // Entry 0 is rewritten before every index run: the reader's own copy of the run-left table.
  uint8_t  m_paletteRunLeftLut[5] = { 0, 3, 3, 4, 4 };
  // The indices of the current palette CU, consumed by its index runs.
  uint8_t  m_pltIndices[PLT_MAX_INDICES] = {};

  int      m_shareState = 0;
  Position m_shareAreaPos;
  Size     m_shareAreaSize;

  uint32_t                m_ctuBrickIdx  = 0;         // the brick of the CTU being read
  // The last coding-tree node whose split flags were read, with its tree
  // neighbours; chType is MAX_NUM_CHANNEL_TYPE before the CTU's first node.
  struct TreeNode
  {
    ChannelType             chType     = MAX_NUM_CHANNEL_TYPE;
    Position                pos;
    DeriveCtx::CuNeighbours neighbours = {};
  } m_node;
  const CodingUnit*       m_neighboursOf = nullptr;   // the unit m_neighbours belong to
  DeriveCtx::CuNeighbours m_neighbours   = {};

  TBinDecoder<BinProbModel_Std>& m_binDecoder;
  InputBitstream*                m_bitstream = nullptr;
};
