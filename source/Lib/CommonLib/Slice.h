/*
 * Slice holds one slice header as plain fields with setter and getter pairs, plus the
 * per-reference tables and other state derived from the header. It keeps owning pointers to the
 * SPS, PPS and APS objects it is bound to. It holds pictures, POCs and long-term flags in fixed
 * tables indexed by list and reference index, and the inline readers check both indexes before
 * use. Reference list construction, marking and random-access checks are forwarded to static
 * RefPicListBuilder functions that receive this slice. Non-const wrappers let the builder write
 * into the slice; const wrappers only read it.
 */
#pragma once
// One slice header and the per-slice state the decoder derives from it.
// The slice shares ownership of the parameter sets it is bound to, so a
// picture kept for display never points at a replaced and freed set.

#include "NAL.h"
#include "ParameterSets.h"
#include "RefPicListBuilder.h"
#include "ReferencePictureList.h"
#include "TypeDef.h"

#include <array>
#include <ctime>
#include <memory>
#include <vector>

// Only a forward declaration is needed because the slice stores Picture pointers and never
// dereferences them in this header.
class Picture;

// NUMBER_OF_SLICE_TYPES counts the three real types and is not a slice type itself.
enum SliceType : int32_t
{
  B_SLICE               = 0,
  P_SLICE               = 1,
  I_SLICE               = 2,
  NUMBER_OF_SLICE_TYPES = 3
};

// These values are used directly as the first index of every [NUM_REF_PIC_LIST_01] table, so list
// 0 must stay 0 and list 1 must stay 1. xCheckRefEntry rejects anything above REF_PIC_LIST_1.
enum RefPicList : int32_t
{
  REF_PIC_LIST_0      = 0,
  REF_PIC_LIST_1      = 1,
  NUM_REF_PIC_LIST_01 = 2
};

static const int MAX_NUM_REF             = 16;               // reference indices per list
// xCheckRefEntry accepts indexes 0..16 against this bound. Tables sized by MAX_NUM_REF
// (equalRefTable, wpTable, list1IdxToList0Idx) hold only indexes 0..15.
static const int MAX_NUM_REF_ENTRIES     = MAX_NUM_REF + 1;  // entries of the picture and POC lists
static const int JOINT_CbCr              = 3;                // index of the joint Cb-Cr offset
// This sizes sliceChromaQpDelta to indexes 0..3, so the JOINT_CbCr entry at index 3 is the last
// slot.
static const int MAX_NUM_CHROMA_QP_DELTA = 4;

// Weighted-prediction parameters of one component of one reference picture.
struct WPScalingParam
{
  // A default entry has no coded weights. Weight 1 with log2WeightDenom 0 and offset 0 leaves a
  // sample unchanged.
  bool     presentFlag     = false;
  uint32_t log2WeightDenom = 0;
  int      codedWeight     = 1;
  int      codedOffset     = 0;
  // w through round are working values stored beside the coded ones, and all of them start at
  // zero.
  int      w               = 0;
  int      o               = 0;
  int      offset          = 0;
  int      shift           = 0;
  int      round           = 0;
};

// Per-component statistics of the encoder's weighted-prediction estimate.
struct WPACDCParam
{
  // These are 64-bit fields that both start at zero.
  int64_t ac = 0;
  int64_t dc = 0;
};

// Most members are unchecked header values. Only the picture, POC and long-term tables, read
// through getRefPic and getRefPOC, validate their indexes in the code shown here.
class Slice
{
public:
  Slice();
  // The destructor is virtual, so deleting a derived slice through a Slice pointer runs the
  // derived destructor.
  virtual ~Slice();

  void initSlice();
  void setDefaultClpRng(const SPS& sps);
  bool getRapPicFlag() const;
  void copySliceInfo(Slice* src, bool copyAlmostAll = true);
  void initEqualRef();

  void resetWpScaling();
  void initWpScaling(const SPS* sps);
  // The result is returned through the pointer reference rather than as a return value.
  void getWpScaling(RefPicList e, int refIdx, WPScalingParam*& wp) const;
  // This hands out a pointer to the internal wpAcDcParam array of MAX_NUM_COMPONENT entries, not a
  // copy. The pointer is valid only while this slice lives.
  void getWpAcDcParam(const WPACDCParam*& p) const { p = wpAcDcParam; }
  void initWpAcDcParam();

  void startProcessingTimer();
  void stopProcessingTimer();
  double getProcessingTime() const { return processingTime; }
  // This is the only code shown that zeroes processingTime. Starting and stopping the timer works
  // through processingStart, a clock_t from <ctime>.
  void   resetProcessingTime() { processingTime = 0.0; }

  // Parameter-set bindings. Binding the PPS or the LMCS APS also records its ID (-1 for none).
  void setSPS(std::shared_ptr<const SPS> sps) { m_sps = std::move(sps); }
  // This returns a borrowed raw pointer, which is null until setSPS binds a set. It stays valid
  // only while some owner, such as this slice or a copy taken through getSharedSPS, keeps the set
  // alive.
  const SPS* getSPS() const { return m_sps.get(); }
  // Copy this shared pointer to keep the SPS alive beyond the slice. Holding only the raw pointer
  // from getSPS gives no such guarantee.
  const std::shared_ptr<const SPS>& getSharedSPS() const { return m_sps; }
  void setPPS(std::shared_ptr<const PPS> pps);
  // This is null until setPPS binds a set, and like getSPS it borrows from the owning pointer.
  const PPS* getPPS() const { return m_pps.get(); }
  const std::shared_ptr<const PPS>& getSharedPPS() const { return m_pps; }
  void setAlfAPS(int apsId, std::shared_ptr<APS> aps);
  APS* getAlfAPS(int apsId) const;
  // This copies the whole array, so each bound APS gains this slice as an extra owner and empty
  // slots stay empty.
  void setAlfAPSs(const std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS>& apss) { alfApss = apss; }
  // This returns a reference to the slice's own array, so it reflects later setAlfAPS or
  // setAlfAPSs calls.
  const std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS>& getAlfAPSs() const { return alfApss; }
  void setLmcsAPS(std::shared_ptr<APS> aps);
  // Unlike the SPS and PPS, the LMCS APS is held as non-const, so any holder of this pointer can
  // change the shared set.
  APS* getLmcsAPS() const { return lmcsAps.get(); }
  const std::shared_ptr<APS>& getSharedLmcsAPS() const { return lmcsAps; }

  void setSaoEnabledFlag(ChannelType chType, bool flag);
  bool getSaoEnabledFlag(ChannelType chType) const;
  // The ID reads -1 until a PPS ID is set.
  int  getPPSId() const { return slice_pic_parameter_set_id; }
  void setPPSId(int id) { slice_pic_parameter_set_id = id; }
  void setPicOutputFlag(bool flag) { pic_output_flag = flag; }
  bool getPicOutputFlag() const { return pic_output_flag; }
  void setPOC(int poc_) { poc = poc_; }
  int  getPOC() const { return poc; }
  void setLastIDR(int idrPoc) { lastIdrPoc = idrPoc; }
  int  getLastIDR() const { return lastIdrPoc; }
  void setAssociatedIRAPPOC(int irapPoc) { associatedIrapPoc = irapPoc; }
  int  getAssociatedIRAPPOC() const { return associatedIrapPoc; }
  void setAssociatedIRAPType(NalUnitType type) { associatedIrapType = type; }
  NalUnitType getAssociatedIRAPType() const { return associatedIrapType; }

  // rpl0 and rpl1 are non-owning and default to null. The list they point at must outlive every
  // use through getRPL0 and getRPL1.
  void setRPL0(const ReferencePictureList* rpl) { rpl0 = rpl; }
  void setRPL1(const ReferencePictureList* rpl) { rpl1 = rpl; }
  const ReferencePictureList* getRPL0() const { return rpl0; }
  const ReferencePictureList* getRPL1() const { return rpl1; }
  // These lists are stored inside the slice. The non-const overloads let a caller fill them in
  // place, and the const overloads only read them.
  ReferencePictureList*       getLocalRPL0() { return &rplSlice0; }
  ReferencePictureList*       getLocalRPL1() { return &rplSlice1; }
  const ReferencePictureList* getLocalRPL0() const { return &rplSlice0; }
  const ReferencePictureList* getLocalRPL1() const { return &rplSlice1; }
  void setRPLIdx(RefPicList l, int idx);
  int  getRPLIdx(RefPicList l) const;
  void setRPLSpsFlag(RefPicList l, bool flag);
  bool getRPLSpsFlag(RefPicList l) const;

  void setNalUnitType(NalUnitType type) { nal_unit_type = type; }
  NalUnitType getNalUnitType() const { return nal_unit_type; }
  void setSliceType(SliceType type) { slice_type = type; }
  SliceType getSliceType() const { return slice_type; }
  void setSliceQp(int qp) { sliceQp = qp; }
  int  getSliceQp() const { return sliceQp; }
  void setSliceQpBase(int qp) { sliceQpBase = qp; }
  int  getSliceQpBase() const { return sliceQpBase; }
  void setUseChromaQpAdj(bool flag) { cu_chroma_qp_offset_enabled_flag = flag; }
  bool getUseChromaQpAdj() const { return cu_chroma_qp_offset_enabled_flag; }
  void setDeblockingFilterDisable(bool flag) { slice_deblocking_filter_disabled_flag = flag; }
  bool getDeblockingFilterDisable() const { return slice_deblocking_filter_disabled_flag; }
  void setDeblockingFilterOverrideFlag(bool flag) { deblocking_filter_override_flag = flag; }
  bool getDeblockingFilterOverrideFlag() const { return deblocking_filter_override_flag; }
  void setDeblockingFilterBetaOffsetDiv2(int v) { slice_beta_offset_div2 = v; }
  int  getDeblockingFilterBetaOffsetDiv2() const { return slice_beta_offset_div2; }
  void setDeblockingFilterTcOffsetDiv2(int v) { slice_tc_offset_div2 = v; }
  int  getDeblockingFilterTcOffsetDiv2() const { return slice_tc_offset_div2; }

  // The two-argument form stores one entry in list1IdxToList0Idx, which has MAX_NUM_REF slots. The
  // no-argument overload further down has RefPicListBuilder compute the whole table.
  void setList1IdxToList0Idx(int list1Idx, int list0Idx);
  int  getList1IdxToList0Idx(int list1Idx) const;
  // Active counts index the per-reference tables, so they are bounded by them.
  void setNumRefIdx(RefPicList e, int n);
  int  getNumRefIdx(RefPicList e) const;
  void setPendingRasInit(bool flag) { rasInitPending = flag; }
  bool getPendingRasInit() const { return rasInitPending; }
  void setDepQuantEnabledFlag(bool flag) { dep_quant_enabled_flag = flag; }
  bool getDepQuantEnabledFlag() const { return dep_quant_enabled_flag; }
  void setSignDataHidingEnabledFlag(bool flag) { sign_data_hiding_enabled_flag = flag; }
  bool getSignDataHidingEnabledFlag() const { return sign_data_hiding_enabled_flag; }
  void setCheckLDC(bool flag) { lowDelayCheck = flag; }
  bool getCheckLDC() const { return lowDelayCheck; }
  // One call stores the flag together with both symmetric reference indexes. getBiDirPred returns
  // only the flag, and getSymRefIdx returns the per-list index.
  void setBiDirPred(bool possible, int refIdx0, int refIdx1);
  bool getBiDirPred() const { return smvdPossible; }
  int  getSymRefIdx(RefPicList e) const;
  void setSliceQpDelta(int v) { sliceQpDelta = v; }
  int  getSliceQpDelta() const { return sliceQpDelta; }
  // idx selects one of the MAX_NUM_CHROMA_QP_DELTA slots. Slot JOINT_CbCr (3) holds the joint
  // Cb-Cr delta.
  void setSliceChromaQpDelta(int idx, int v);
  int  getSliceChromaQpDelta(int idx) const;

  void     setRefPic(RefPicList e, int refIdx, Picture* pic);
  // Read per block by motion derivation and deblocking: inline.
  Picture* getRefPic(RefPicList e, int refIdx) const
  {
    // The entry is checked before indexing: e must be 0 or 1 and refIdx must be 0..16. Anything
    // else goes to xFailRefEntry instead of reading outside refPicList.
    xCheckRefEntry(e, refIdx);
    // The stored pointer is returned as is. A slot never set reads null because refPicList is
    // value-initialized.
    return refPicList[e][refIdx];
  }
  void     setRefPOC(RefPicList e, int refIdx, int poc);
  int      getRefPOC(RefPicList e, int refIdx) const
  {
    // This uses the same check as getRefPic. A POC slot never set reads 0 because refPocList is
    // value-initialized.
    xCheckRefEntry(e, refIdx);
    return refPocList[e][refIdx];
  }
  void     setIsUsedAsLongTerm(RefPicList e, int refIdx, bool flag);
  bool     getIsUsedAsLongTerm(RefPicList e, int refIdx) const;

  // pic is non-owning, so the slice never deletes the picture it belongs to.
  void     setPic(Picture* p) { pic = p; }
  Picture* getPic() const { return pic; }
  void setColFromL0Flag(bool flag) { collocated_from_l0_flag = flag; }
  bool getColFromL0Flag() const { return collocated_from_l0_flag; }
  void setNoOutputPriorPicsFlag(bool flag) { no_output_of_prior_pics_flag = flag; }
  bool getNoOutputPriorPicsFlag() const { return no_output_of_prior_pics_flag; }
  void setNoRaslOutputFlag(bool flag) { NoRaslOutputFlag = flag; }
  bool getNoRaslOutputFlag() const { return NoRaslOutputFlag; }
  void setHandleCraAsCvsStartFlag(bool flag) { HandleCraAsCvsStartFlag = flag; }
  bool getHandleCraAsCvsStartFlag() const { return HandleCraAsCvsStartFlag; }
  void     setColRefIdx(uint32_t idx) { collocated_ref_idx = idx; }
  uint32_t getColRefIdx() const { return collocated_ref_idx; }
  void     setMaxNumMergeCand(uint32_t n) { maxNumMergeCand = n; }
  uint32_t getMaxNumMergeCand() const { return maxNumMergeCand; }
  void     setMaxNumAffineMergeCand(uint32_t n) { maxNumSubblockMergeCand = n; }
  uint32_t getMaxNumAffineMergeCand() const { return maxNumSubblockMergeCand; }
  void     setMaxNumTriangleCand(uint32_t n) { maxNumTriangleCand = n; }
  uint32_t getMaxNumTriangleCand() const { return maxNumTriangleCand; }
  void     setMaxNumIBCMergeCand(uint32_t n) { maxNumIbcMergeCand = n; }
  uint32_t getMaxNumIBCMergeCand() const { return maxNumIbcMergeCand; }
  void setDisFracMMVD(bool flag) { slice_fpel_mmvd_enabled_flag = flag; }
  bool getDisFracMMVD() const { return slice_fpel_mmvd_enabled_flag; }
  void setDisBdofDmvrFlag(bool flag) { slice_disable_bdof_dmvr_disabled_flag = flag; }
  bool getDisBdofDmvrFlag() const { return slice_disable_bdof_dmvr_disabled_flag; }
  // equalRefTable holds MAX_NUM_REF by MAX_NUM_REF entries per list, so refIdx1 and refIdx2 must
  // each be 0..15.
  bool isEqualRef(RefPicList e, int refIdx1, int refIdx2) const;
  void setEqualRef(RefPicList e, int refIdx1, int refIdx2, bool b);

  void     setTLayer(uint32_t t) { tLayer = t; }
  uint32_t getTLayer() const { return tLayer; }
  void     setSliceIndex(uint32_t idx) { sliceIndex = idx; }
  uint32_t getSliceIndex() const { return sliceIndex; }
  void     setFirstBrickIdx(uint32_t idx) { firstBrickIdx = idx; }
  uint32_t getFirstBrickIdx() const { return firstBrickIdx; }
  void     setSliceCurEndCtuTsAddr(uint32_t addr) { endCtuBsAddr = addr; }
  uint32_t getSliceCurEndCtuTsAddr() const { return endCtuBsAddr; }
  void     setSliceAddress(uint32_t addr) { slice_address = addr; }
  uint32_t getSliceAddress() const { return slice_address; }
  void     setLastBrickIdx(uint32_t idx) { lastBrickIdx = idx; }
  uint32_t getLastBrickIdx() const { return lastBrickIdx; }
  void     setNumBricksInSlice(uint32_t n) { numBricksInSlice = n; }
  uint32_t getNumBricksInSlice() const { return numBricksInSlice; }

  const ClpRngs& clpRngs() const { return m_clpRngs; }
  const ClpRng&  clpRng(ComponentID id) const;
  // This mutable reference lets a caller change the clipping ranges that clpRngs and clpRng later
  // report.
  ClpRngs&       getClpRngs() { return m_clpRngs; }

  // addSubstreamSize only appends, so call clearSubstreamSizes before reusing a slice or the old
  // sizes remain first in the list.
  void clearSubstreamSizes() { substreamSizes.clear(); }
  void addSubstreamSize(uint32_t size) { substreamSizes.push_back(size); }
  // The count is narrowed from size_t to uint32_t. idx in getSubstreamSize is a position in the
  // order the sizes were added.
  uint32_t getNumberOfSubstreamSizes() const { return uint32_t(substreamSizes.size()); }
  uint32_t getSubstreamSize(uint32_t idx) const;

  void setCabacInitFlag(bool flag) { cabac_init_flag = flag; }
  bool getCabacInitFlag() const { return cabac_init_flag; }
  void setJointCbCrSignFlag(bool flag) { slice_joint_cbcr_sign_flag = flag; }
  bool getJointCbCrSignFlag() const { return slice_joint_cbcr_sign_flag; }
  void setMvdL1ZeroFlag(bool flag) { mvd_l1_zero_flag = flag; }
  bool getMvdL1ZeroFlag() const { return mvd_l1_zero_flag; }
  void setLFCrossSliceBoundaryFlag(bool flag) { slice_loop_filter_across_slices_enabled_flag = flag; }
  bool getLFCrossSliceBoundaryFlag() const { return slice_loop_filter_across_slices_enabled_flag; }
  void setEnableTMVPFlag(bool flag) { slice_temporal_mvp_enabled_flag = flag; }
  bool getEnableTMVPFlag() const { return slice_temporal_mvp_enabled_flag; }
  // cabacInitSliceType is stored separately from slice_type and defaults to I_SLICE, so the table
  // choice can differ from the coded slice type.
  void setEncCABACTableIdx(SliceType type) { cabacInitSliceType = type; }
  SliceType getEncCABACTableIdx() const { return cabacInitSliceType; }

  // The partition sizes and depths below are all independent fields that start at 0. Nothing in
  // this class ties them to the override flag.
  void setPartitionConstraintsOverrideFlag(bool flag) { partition_constraints_override_flag = flag; }
  bool getPartitionConstraintsOverrideFlag() const { return partition_constraints_override_flag; }
  void setMinQtSizeLuma(int v) { sliceMinQtSizeLuma = v; }
  int  getMinQtSizeLuma() const { return sliceMinQtSizeLuma; }
  void setMaxMttHierarchyDepthLuma(int v) { slice_max_mtt_hierarchy_depth_luma = v; }
  int  getMaxMttHierarchyDepthLuma() const { return slice_max_mtt_hierarchy_depth_luma; }
  void setMaxTtSizeLuma(int v) { sliceMaxTtSizeLuma = v; }
  int  getMaxTtSizeLuma() const { return sliceMaxTtSizeLuma; }
  void setMinQtSizeChroma(int v) { sliceMinQtSizeChroma = v; }
  int  getMinQtSizeChroma() const { return sliceMinQtSizeChroma; }
  void setMaxMttHierarchyDepthChroma(int v) { slice_max_mtt_hierarchy_depth_chroma = v; }
  int  getMaxMttHierarchyDepthChroma() const { return slice_max_mtt_hierarchy_depth_chroma; }
  void setMaxBtSizeChroma(int v) { sliceMaxBtSizeChroma = v; }
  int  getMaxBtSizeChroma() const { return sliceMaxBtSizeChroma; }
  void setMaxTtSizeChroma(int v) { sliceMaxTtSizeChroma = v; }
  int  getMaxTtSizeChroma() const { return sliceMaxTtSizeChroma; }
  void setMaxBtSizeLuma(int v) { sliceMaxBtSizeLuma = v; }
  int  getMaxBtSizeLuma() const { return sliceMaxBtSizeLuma; }

  void setTileGroupAlfEnabledFlag(ComponentID compId, bool flag);
  bool getTileGroupAlfEnabledFlag(ComponentID compId) const;
  // The luma APS count and the ID vector are set separately, so this class does not keep the count
  // equal to the vector's size.
  void setTileGroupNumAps(int n) { slice_num_alf_aps_ids_luma = n; }
  int  getTileGroupNumAps() const { return slice_num_alf_aps_ids_luma; }
  void setAlfAPSIdsLuma(const std::vector<int>& ids) { slice_alf_aps_id_luma = ids; }
  const std::vector<int>& getAlfAPSIdsLuma() const { return slice_alf_aps_id_luma; }
  // The chroma ALF APS ID and the LMCS APS ID both read -1 until set.
  void setTileGroupApsIdChroma(int id) { slice_alf_aps_id_chroma = id; }
  int  getTileGroupApsIdChroma() const { return slice_alf_aps_id_chroma; }
  void setTileGroupAlfChromaIdc(int idc) { slice_alf_chroma_idc = idc; }
  int  getTileGroupAlfChromaIdc() const { return slice_alf_chroma_idc; }
  void setLmcsAPSId(int id) { slice_lmcs_aps_id = id; }
  int  getLmcsAPSId() const { return slice_lmcs_aps_id; }
  void setLmcsEnabledFlag(bool flag) { slice_lmcs_enabled_flag = flag; }
  bool getLmcsEnabledFlag() const { return slice_lmcs_enabled_flag; }
  void setLmcsChromaResidualScaleFlag(bool flag) { slice_chroma_residual_scale_flag = flag; }
  bool getLmcsChromaResidualScaleFlag() const { return slice_chroma_residual_scale_flag; }
  void setNumRefIdxActiveOverrideFlag(bool flag) { num_ref_idx_active_override_flag = flag; }
  bool getNumRefIdxActiveOverrideFlag() const { return num_ref_idx_active_override_flag; }

  // Reference lists, marking and random-access constraints over the decoder's picture list.
  static void sortPicList(PicList& list) { RefPicListBuilder::sortPicList(list); }
  // This wrapper passes the slice as non-const, so the builder can fill this slice's reference
  // tables. setRefPOCList and the no-argument setList1IdxToList0Idx also pass it as non-const.
  void constructRefPicList(const PicList& list) { RefPicListBuilder::constructRefPicList(*this, list); }
  void setRefPOCList() { RefPicListBuilder::setRefPOCList(*this); }
  void setList1IdxToList0Idx() { RefPicListBuilder::setList1IdxToList0Idx(*this); }
  // The boolean result and missingPoc are the builder's own. missingPoc is taken by reference so
  // the builder can report a POC to the caller.
  bool checkThatAllRefPicsAreAvailable(const PicList& list, const ReferencePictureList* rpl, int listIdx, bool report,
                                       int& missingPoc) const
  {
    return RefPicListBuilder::checkThatAllRefPicsAreAvailable(*this, list, rpl, listIdx, report, missingPoc);
  }
  // craPoc and irapType are references, so the caller keeps this state between calls rather than
  // the slice.
  void checkCRA(const ReferencePictureList* rpl0, const ReferencePictureList* rpl1, int& craPoc, NalUnitType& irapType,
                const PicList& list) const
  {
    RefPicListBuilder::checkCRA(*this, rpl0, rpl1, craPoc, irapType, list);
  }
  void applyReferencePictureListBasedMarking(const PicList& list, const ReferencePictureList* rpl0,
                                             const ReferencePictureList* rpl1) const
  {
    RefPicListBuilder::applyReferencePictureListBasedMarking(*this, list, rpl0, rpl1);
  }
  void checkLeadingPictureRestrictions(const PicList& list) const
  {
    RefPicListBuilder::checkLeadingPictureRestrictions(*this, list);
  }
  // craPoc and refreshPending live in the caller and are passed by reference, so the state
  // survives from one slice to the next.
  void decodingRefreshMarking(int& craPoc, bool& refreshPending, const PicList& list, bool fieldIrap) const
  {
    RefPicListBuilder::decodingRefreshMarking(*this, craPoc, refreshPending, list, fieldIrap);
  }
  // Only sliceIdx and pic are forwarded. The slice itself is not passed.
  void checkColRefIdx(unsigned sliceIdx, const Picture* pic) const { RefPicListBuilder::checkColRefIdx(sliceIdx, pic); }
  bool isTemporalLayerSwitchingPoint(const PicList& list) const
  {
    return RefPicListBuilder::isTemporalLayerSwitchingPoint(*this, list);
  }
  bool isStepwiseTemporalLayerSwitchingPointCandidate(const PicList& list) const
  {
    return RefPicListBuilder::isStepwiseTemporalLayerSwitchingPointCandidate(*this, list);
  }
  void createExplicitReferencePictureSetFromReference(const PicList& list, const ReferencePictureList* rpl0,
                                                      const ReferencePictureList* rpl1)
  {
    RefPicListBuilder::createExplicitReferencePictureSetFromReference(*this, list, rpl0, rpl1);
  }
  int      getMinPictureDistance() const { return RefPicListBuilder::getMinPictureDistance(*this); }
  // Only the list and POC are forwarded, so the result does not depend on this slice's state. The
  // long-term variant below does pass the slice.
  Picture* xGetRefPic(const PicList& list, int poc) const { return RefPicListBuilder::xGetRefPic(list, poc); }
  Picture* xGetLongTermRefPic(const PicList& list, int poc, bool hasMsb) const
  {
    return RefPicListBuilder::xGetLongTermRefPic(*this, list, poc, hasMsb);
  }

private:
  static void xCheckList(RefPicList e);
  static void xCheckRefIdx(int refIdx, int limit);
  // The unsigned casts let one comparison per argument catch both negative and too-large values.
  // For example, refIdx -1 becomes 4294967295, which is at least 17 and so fails, and e = 2 is
  // greater than 1 and also fails. ORVO_UNLIKELY marks the failure branch as rare.
  static void xCheckRefEntry(RefPicList e, int refIdx)
  {
    if (ORVO_UNLIKELY(uint32_t(e) > uint32_t(REF_PIC_LIST_1) || uint32_t(refIdx) >= uint32_t(MAX_NUM_REF_ENTRIES)))
    {
      xFailRefEntry(e, refIdx);
    }
  }
  // Raises the list or index failure of an entry that fails the test above.
  __attribute__((cold, noinline)) static void xFailRefEntry(RefPicList e, int refIdx);

  bool        slice_sao_luma_flag        = false;
  bool        slice_sao_chroma_flag      = false;
  // -1 means no PPS ID has been set.
  int         slice_pic_parameter_set_id = -1;
  bool        pic_output_flag            = true;
  int         poc                        = 0;
  int         lastIdrPoc                 = 0;
  int         associatedIrapPoc          = 0;
  // The associated IRAP type starts at NAL_UNIT_INVALID until set.
  NalUnitType associatedIrapType         = NAL_UNIT_INVALID;
  const ReferencePictureList* rpl0       = nullptr;
  const ReferencePictureList* rpl1       = nullptr;
  ReferencePictureList rplSlice0;
  ReferencePictureList rplSlice1;
  // The RPL indexes default to -1 for both lists.
  int         ref_pic_list_idx[NUM_REF_PIC_LIST_01] = { -1, -1 };
  NalUnitType nal_unit_type              = NAL_UNIT_CODED_SLICE_IDR_W_RADL;
  SliceType   slice_type                 = I_SLICE;
  int         sliceQp                    = 0;
  int         sliceQpBase                = 0;
  bool        cu_chroma_qp_offset_enabled_flag      = false;
  bool        slice_deblocking_filter_disabled_flag = false;
  bool        deblocking_filter_override_flag       = false;
  int         slice_beta_offset_div2     = 0;
  int         slice_tc_offset_div2       = 0;
  int         list1IdxToList0Idx[MAX_NUM_REF];
  // Active reference counts default to 0 for both lists.
  int         numRefIdxActive[NUM_REF_PIC_LIST_01] = { 0, 0 };
  bool        rasInitPending             = false;
  bool        dep_quant_enabled_flag     = false;
  bool        sign_data_hiding_enabled_flag = false;
  bool        lowDelayCheck              = false;
  bool        smvdPossible               = false;
  // The symmetric reference indexes default to -1.
  int         smvdRefIdx[NUM_REF_PIC_LIST_01] = { -1, -1 };
  int         sliceQpDelta               = 0;
  int         sliceChromaQpDelta[MAX_NUM_CHROMA_QP_DELTA] = { 0, 0, 0, 0 };
  // These three tables are value-initialized to null pictures, POC 0 and false long-term flags,
  // and are readable for indexes 0..MAX_NUM_REF.
  Picture*    refPicList[NUM_REF_PIC_LIST_01][MAX_NUM_REF_ENTRIES]    = {};
  int         refPocList[NUM_REF_PIC_LIST_01][MAX_NUM_REF_ENTRIES]    = {};
  bool        isLongTermRef[NUM_REF_PIC_LIST_01][MAX_NUM_REF_ENTRIES] = {};
  // These are shared owners, so a replaced parameter set is freed only once every slice or other
  // holder releases it.
  std::shared_ptr<const SPS> m_sps;
  std::shared_ptr<const PPS> m_pps;
  Picture*    pic                        = nullptr;
  bool        collocated_from_l0_flag    = true;
  bool        no_output_of_prior_pics_flag = false;
  bool        NoRaslOutputFlag           = false;
  bool        HandleCraAsCvsStartFlag    = false;
  uint32_t    collocated_ref_idx         = 0;
  uint32_t    maxNumMergeCand            = 0;
  uint32_t    maxNumSubblockMergeCand    = 0;
  uint32_t    maxNumTriangleCand         = 0;
  uint32_t    maxNumIbcMergeCand         = 0;
  bool        slice_fpel_mmvd_enabled_flag          = false;
  bool        slice_disable_bdof_dmvr_disabled_flag = false;
  // This table has no initializer in this header.
  bool        equalRefTable[NUM_REF_PIC_LIST_01][MAX_NUM_REF][MAX_NUM_REF];
  uint32_t    tLayer                     = 0;
  uint32_t    sliceIndex                 = 0;
  uint32_t    firstBrickIdx              = 0;
  uint32_t    endCtuBsAddr               = 0;
  uint32_t    slice_address              = 0;
  uint32_t    lastBrickIdx               = 0;
  uint32_t    numBricksInSlice           = 0;
  // This table holds one entry per list, reference index and component, which is 2 × 16 ×
  // MAX_NUM_COMPONENT entries.
  WPScalingParam wpTable[NUM_REF_PIC_LIST_01][MAX_NUM_REF][MAX_NUM_COMPONENT];
  WPACDCParam wpAcDcParam[MAX_NUM_COMPONENT];
  ClpRngs     m_clpRngs;
  std::vector<uint32_t> substreamSizes;
  bool        cabac_init_flag            = false;
  bool        slice_joint_cbcr_sign_flag = false;
  bool        mvd_l1_zero_flag           = false;
  bool        slice_loop_filter_across_slices_enabled_flag = false;
  // Temporal MVP defaults to enabled, unlike most other flags here.
  bool        slice_temporal_mvp_enabled_flag              = true;
  SliceType   cabacInitSliceType         = I_SLICE;
  clock_t     processingStart            = 0;
  double      processingTime             = 0.0;
  bool        partition_constraints_override_flag = false;
  int         sliceMinQtSizeLuma                   = 0;
  int         slice_max_mtt_hierarchy_depth_luma   = 0;
  int         sliceMaxTtSizeLuma                   = 0;
  int         sliceMinQtSizeChroma                 = 0;
  int         slice_max_mtt_hierarchy_depth_chroma = 0;
  int         sliceMaxBtSizeChroma                 = 0;
  int         sliceMaxTtSizeChroma                 = 0;
  int         sliceMaxBtSizeLuma                   = 0;
  // Each slot is a shared owner, so copying the array or setting a slot adds owners of the same
  // APS.
  std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS> alfApss;
  bool        slice_alf_enabled_flag     = false;
  bool        sliceAlfEnabledCb          = false;
  bool        sliceAlfEnabledCr          = false;
  int         slice_num_alf_aps_ids_luma = 0;
  std::vector<int> slice_alf_aps_id_luma;
  int         slice_alf_aps_id_chroma    = -1;
  int         slice_lmcs_aps_id          = -1;
  // The LMCS APS is shared and non-const, which matches getLmcsAPS.
  std::shared_ptr<APS> lmcsAps;
  bool        slice_lmcs_enabled_flag          = false;
  bool        slice_chroma_residual_scale_flag = false;
  bool        ref_pic_list_sps_flag[NUM_REF_PIC_LIST_01] = { false, false };
  bool        num_ref_idx_active_override_flag = false;
  int         slice_alf_chroma_idc             = 0;
};
