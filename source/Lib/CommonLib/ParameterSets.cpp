/*
 * Implements the checked accessors of the parameter-set records and derives the chroma QP mapping
 * tables. Each accessor tests its index against the array bound and raises a CHECK failure rather
 * than touching memory outside the array. setParams copies the coded pivot points and the
 * bit-depth offset. derivedChromaQPMappingTables then fills one table, or three when Cb and Cr
 * differ. getMappedChromaQpValue later reads these tables.
 */
#include "ParameterSets.h"

#include "PreCalcValues.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// Profile, tier and level
// ---------------------------------------------------------------------------

void ProfileTierLevel::xCheckSubLayer(int i)
{
  // Bounds the index by the array size, not by how many sub-layers the stream coded.
  CHECK(i < 0 || i >= MAX_NUM_SUB_LAYER_LEVELS, "Invalid sub-layer " << i);
}

void ProfileTierLevel::setSubLayerLevelPresentFlag(int i, bool flag)
{
  xCheckSubLayer(i);
  sub_layer_level_present_flag[i] = flag;
}

bool ProfileTierLevel::getSubLayerLevelPresentFlag(int i) const
{
  xCheckSubLayer(i);
  return sub_layer_level_present_flag[i];
}

void ProfileTierLevel::setSubLayerLevelIdc(int i, int idc)
{
  xCheckSubLayer(i);
  sub_layer_level_idc[i] = idc;
}

int ProfileTierLevel::getSubLayerLevelIdc(int i) const
{
  xCheckSubLayer(i);
  return sub_layer_level_idc[i];
}

// ---------------------------------------------------------------------------
// HRD
// ---------------------------------------------------------------------------

void HRDSubLayerParameters::setCpbCntMinus1(int n)
{
  // Keeping the count below MAX_CPB_CNT means cpb_cnt_minus1 + 1 CPBs fit the per-CPB arrays.
  CHECK(n < 0 || n >= MAX_CPB_CNT, "Invalid number of CPBs " << n);
  cpb_cnt_minus1 = n;
}

void HRDSubLayerParameters::xCheckCpb(int cpb, int nalOrVcl)
{
  // Only the array bounds are tested, so a CPB beyond cpb_cnt_minus1 is still accepted.
  CHECK(cpb < 0 || cpb >= MAX_CPB_CNT, "Invalid CPB " << cpb);
  CHECK(nalOrVcl < 0 || nalOrVcl > 1, "Invalid HRD parameter set " << nalOrVcl);
}

void HRDSubLayerParameters::setBitRateValueMinus1(int cpb, int nalOrVcl, uint32_t v)
{
  xCheckCpb(cpb, nalOrVcl);
  bit_rate_value_minus1[cpb][nalOrVcl] = v;
}

uint32_t HRDSubLayerParameters::getBitRateValueMinus1(int cpb, int nalOrVcl) const
{
  xCheckCpb(cpb, nalOrVcl);
  return bit_rate_value_minus1[cpb][nalOrVcl];
}

void HRDSubLayerParameters::setCpbSizeValueMinus1(int cpb, int nalOrVcl, uint32_t v)
{
  xCheckCpb(cpb, nalOrVcl);
  cpb_size_value_minus1[cpb][nalOrVcl] = v;
}

uint32_t HRDSubLayerParameters::getCpbSizeValueMinus1(int cpb, int nalOrVcl) const
{
  xCheckCpb(cpb, nalOrVcl);
  return cpb_size_value_minus1[cpb][nalOrVcl];
}

void HRDSubLayerParameters::setCpbSizeDuValueMinus1(int cpb, int nalOrVcl, uint32_t v)
{
  xCheckCpb(cpb, nalOrVcl);
  cpb_size_du_value_minus1[cpb][nalOrVcl] = v;
}

uint32_t HRDSubLayerParameters::getCpbSizeDuValueMinus1(int cpb, int nalOrVcl) const
{
  xCheckCpb(cpb, nalOrVcl);
  return cpb_size_du_value_minus1[cpb][nalOrVcl];
}

void HRDSubLayerParameters::setCbrFlag(int cpb, int nalOrVcl, bool v)
{
  xCheckCpb(cpb, nalOrVcl);
  cbr_flag[cpb][nalOrVcl] = v;
}

bool HRDSubLayerParameters::getCbrFlag(int cpb, int nalOrVcl) const
{
  xCheckCpb(cpb, nalOrVcl);
  return cbr_flag[cpb][nalOrVcl];
}

void HRDSubLayerParameters::setBitRateDuValueMinus1(int cpb, int nalOrVcl, uint32_t v)
{
  xCheckCpb(cpb, nalOrVcl);
  bit_rate_du_value_minus1[cpb][nalOrVcl] = v;
}

uint32_t HRDSubLayerParameters::getBitRateDuValueMinus1(int cpb, int nalOrVcl) const
{
  xCheckCpb(cpb, nalOrVcl);
  return bit_rate_du_value_minus1[cpb][nalOrVcl];
}

HRDSubLayerParameters& HRDParameters::getSubLayer(int layer)
{
  CHECK(layer < 0 || layer >= MAX_TLAYER, "Invalid T-layer " << layer);
  return m_subLayer[layer];
}

const HRDSubLayerParameters& HRDParameters::getSubLayer(int layer) const
{
  CHECK(layer < 0 || layer >= MAX_TLAYER, "Invalid T-layer " << layer);
  return m_subLayer[layer];
}

// ---------------------------------------------------------------------------
// Chroma QP mapping
// ---------------------------------------------------------------------------

void ChromaQpMappingTable::setParams(const ChromaQpMappingTableParams& params, int qpBdOffset)
{
  m_qpBdOffset             = qpBdOffset;
  same_qp_table_for_chroma = params.same_qp_table_for_chroma;
  for (int i = 0; i < 3; i++)
  {
    num_points_in_qp_table_minus1[i] = params.num_points_in_qp_table_minus1[i];
  }
  // When params is this table's own base, its vectors already hold the values, so they are copied
  // only from another object; the scalar copies above are then harmless self-copies.
  if (&params != static_cast<const ChromaQpMappingTableParams*>(this))
  {
    for (int i = 0; i < 3; i++)
    {
      delta_qp_in_val_minus1[i] = params.delta_qp_in_val_minus1[i];
      delta_qp_out_val[i]       = params.delta_qp_out_val[i];
    }
  }
}

void ChromaQpMappingTable::derivedChromaQPMappingTables()
{
  // With one shared table only table 0 is derived, and getMappedChromaQpValue then reads table 0
  // for both components.
  for (int i = 0; i < (same_qp_table_for_chroma ? 1 : 3); i++)
  {
    xDeriveTable(i);
  }
}

void ChromaQpMappingTable::xDeriveTable(int i)
{
  const int B = m_qpBdOffset;
  // The table spans -B..63 entry by entry, so B must stay within what bit depths allow.
  CHECK(B < 0 || B > MAX_QP_BD_OFFSET, "Invalid chroma QP bit-depth offset " << B);
  const int               n    = num_points_in_qp_table_minus1[i];
  const std::vector<int>& din  = delta_qp_in_val_minus1[i];
  const std::vector<int>& dout = delta_qp_out_val[i];
  // Each table needs num_points + 1 deltas in both vectors; an empty vector, which is how tables 1
  // and 2 start, fails here.
  CHECK(n < 0 || size_t(n) >= din.size() || size_t(n) >= dout.size(),
        "Invalid number of chroma QP mapping points " << n);

  // Summed in 64 bits: the deltas come from the stream and may be large before the range test.
  std::vector<int64_t> qpInVal(size_t(n) + 1);
  std::vector<int64_t> qpOutVal(size_t(n) + 1);
  // The first input and output pivots are offset by -B. Each later input advances by its delta +
  // 1, and each output by its delta.
  qpInVal[0]  = int64_t(din[0]) - B;
  qpOutVal[0] = int64_t(dout[0]) - B;
  for (size_t j = 1; j <= size_t(n); j++)
  {
    qpInVal[j]  = qpInVal[j - 1] + din[j] + 1;
    qpOutVal[j] = qpOutVal[j - 1] + dout[j];
  }
  // Every pivot must lie in -B..MAX_QP before it is narrowed to int and used as a key.
  for (size_t j = 0; j <= size_t(n); j++)
  {
    CHECK(qpInVal[j] < -B || qpInVal[j] > MAX_QP, "qpInVal out of range");
    CHECK(qpOutVal[j] < -B || qpOutVal[j] > MAX_QP, "qpOutVal out of range");
  }

  std::map<int, int>& table = m_chromaQpMappingTables[i];
  table.clear();
  // Below the first pivot the output falls by one per step, clipped at -B. For example, pivot (5,
  // 3) gives 4 -> 2 and 3 -> 1.
  table[int(qpInVal[0])] = int(qpOutVal[0]);
  for (int k = int(qpInVal[0]) - 1; k >= -B; k--)
  {
    table[k] = std::clamp(table[k + 1] - 1, -B, MAX_QP);
  }
  for (size_t j = 0; j < size_t(n); j++)
  {
    // A segment whose end is not above its start adds no entries.
    if (qpInVal[j] < qpInVal[j + 1])
    {
      // Within a segment the output rises by dout[j + 1], spread over step inputs with rounding.
      // With qpInVal[j] = 30 mapped to 30, din[j + 1] = 3 and dout[j + 1] = 2, step is 4 and sh is
      // 2, so inputs 31 to 34 map to 31, 31, 32, 32.
      const int base = table[int(qpInVal[j])];
      const int step = din[j + 1] + 1;
      const int sh   = (din[j + 1] + 2) >> 1;
      for (int m = 1; qpInVal[j] + m <= qpInVal[j + 1]; m++)
      {
        table[int(qpInVal[j]) + m] = base + (dout[j + 1] * m + sh) / step;
      }
    }
  }
  // Above the last pivot the output climbs by one per input, clipped at MAX_QP. With the default
  // points and B = 12 the only pivot is (-12, -12), and this loop alone makes the table the
  // identity from -12 to 63.
  for (int k = int(qpInVal[size_t(n)]) + 1; k <= MAX_QP; k++)
  {
    table[k] = std::clamp(table[k - 1] + 1, -B, MAX_QP);
  }
}

const std::map<int, int>& ChromaQpMappingTable::getTable(int i) const
{
  CHECK(i < 0 || i > 2, "Invalid chroma QP mapping table " << i);
  return m_chromaQpMappingTables[i];
}

int ChromaQpMappingTable::getMappedChromaQpValue(ComponentID compID, int qpVal) const
{
  CHECK(compID != COMPONENT_Cb && compID != COMPONENT_Cr, "Invalid chroma component " << int(compID));
  // Uses table 0 when the table is shared; otherwise each component has its own table, at compID -
  // 1.
  const std::map<int, int>& table = m_chromaQpMappingTables[same_qp_table_for_chroma ? 0 : compID - 1];
  // Clipping first lets any input QP find a key in a derived table. A table that was never derived
  // is empty and fails the CHECK below.
  const auto it = table.find(std::clamp(qpVal, -m_qpBdOffset, MAX_QP));
  CHECK(it == table.end(), "No chroma QP mapping for QP " << qpVal);
  return it->second;
}

// ---------------------------------------------------------------------------
// SPS
// ---------------------------------------------------------------------------

const int SPS::m_winUnitX[NUM_CHROMA_FORMAT] = { 1, 2, 2, 1 };
const int SPS::m_winUnitY[NUM_CHROMA_FORMAT] = { 1, 2, 1, 1 };

SPS::SPS()
{
  // The per-layer arrays have no initializers, so every layer is set here: each starts by
  // buffering one picture and reordering none.
  for (int i = 0; i < MAX_TLAYER; i++)
  {
    sps_max_num_reorder_pics[i]       = 0;
    max_dec_pic_buffering[i]          = 1;
    sps_max_latency_increase_plus1[i] = 0;
  }
}

SPS::~SPS() = default;

void SPS::createRPLList0(int n)
{
  m_rplList0.create(n);
  num_ref_pic_lists_in_sps[0] = n;
  // The flag compares against the other list's current count, so once both lists are created it
  // reflects the final pair, whichever call came first.
  m_rplCountsDiffer           = n != num_ref_pic_lists_in_sps[1];
}

void SPS::createRPLList1(int n)
{
  m_rplList1.create(n);
  num_ref_pic_lists_in_sps[1] = n;
  m_rplCountsDiffer           = n != num_ref_pic_lists_in_sps[0];
}

void SPS::setMaxTLayers(unsigned n)
{
  // A negative int passed in becomes a large unsigned value and fails this test; n equal to
  // MAX_TLAYER is allowed.
  CHECK(n > MAX_TLAYER, "Invalid number T-layers");
  m_maxTLayers = int(n);
}

void SPS::xCheckLayer(unsigned layer)
{
  // Layers stop one below MAX_TLAYER, even though setMaxTLayers accepts MAX_TLAYER itself as a
  // count.
  CHECK(layer >= MAX_TLAYER, "Invalid T-layer");
}

void SPS::setMaxDecPicBuffering(int value, unsigned layer)
{
  xCheckLayer(layer);
  max_dec_pic_buffering[layer] = value;
}

int SPS::getMaxDecPicBuffering(unsigned layer) const
{
  xCheckLayer(layer);
  return max_dec_pic_buffering[layer];
}

void SPS::setMaxNumReorderPics(int value, unsigned layer)
{
  xCheckLayer(layer);
  sps_max_num_reorder_pics[layer] = value;
}

int SPS::getMaxNumReorderPics(unsigned layer) const
{
  xCheckLayer(layer);
  return sps_max_num_reorder_pics[layer];
}

void SPS::setMaxLatencyIncreasePlus1(int value, unsigned layer)
{
  xCheckLayer(layer);
  sps_max_latency_increase_plus1[layer] = value;
}

int SPS::getMaxLatencyIncreasePlus1(unsigned layer) const
{
  xCheckLayer(layer);
  return sps_max_latency_increase_plus1[layer];
}

void SPS::setLadfNumIntervals(int n)
{
  // The count may reach MAX_LADF_INTERVALS, while interval indices stop one below it.
  CHECK(n < 0 || n > MAX_LADF_INTERVALS, "Invalid number of LADF intervals " << n);
  m_ladfNumIntervals = n;
}

void SPS::xCheckLadfIdx(int idx)
{
  CHECK(idx < 0 || idx >= MAX_LADF_INTERVALS, "Invalid LADF interval " << idx);
}

void SPS::setLadfQpOffset(int value, int idx)
{
  xCheckLadfIdx(idx);
  m_ladfQpOffset[idx] = value;
}

int SPS::getLadfQpOffset(int idx) const
{
  xCheckLadfIdx(idx);
  return m_ladfQpOffset[idx];
}

void SPS::setLadfIntervalLowerBound(int value, int idx)
{
  xCheckLadfIdx(idx);
  m_ladfIntervalLowerBound[idx] = value;
}

int SPS::getLadfIntervalLowerBound(int idx) const
{
  xCheckLadfIdx(idx);
  return m_ladfIntervalLowerBound[idx];
}

int SPS::getWinUnitX(int chromaFormat)
{
  CHECK(chromaFormat < 0 || chromaFormat >= NUM_CHROMA_FORMAT, "Invalid chroma format parameter");
  // The unit comes from a fixed per-index table; index 2, for instance, gives 2 here and 1 from
  // getWinUnitY.
  return m_winUnitX[chromaFormat];
}

int SPS::getWinUnitY(int chromaFormat)
{
  CHECK(chromaFormat < 0 || chromaFormat >= NUM_CHROMA_FORMAT, "Invalid chroma format parameter");
  return m_winUnitY[chromaFormat];
}

// ---------------------------------------------------------------------------
// PPS
// ---------------------------------------------------------------------------

void PPSRExt::setChromaQpOffsetListEntry(int index, int cb, int cr, int jointCbCr)
{
  // Index 0 is refused, so the zero entry stays the entry of no offset. The length becomes the
  // highest index written, so writing 3 and then 1 leaves it at 3.
  CHECK(index <= 0 || index >= MAX_NUM_CHROMA_QP_OFFSET_ENTRIES, "Invalid chroma QP offset");
  chromaQpOffsetList[index] = { cb, cr, jointCbCr };
  chromaQpOffsetListLen     = std::max(chromaQpOffsetListLen, index);
}

const ChromaQpAdj& PPSRExt::getChromaQpOffsetListEntry(int index) const
{
  // An index beyond the coded length selects no entry, even where storage exists.
  CHECK(index < 0 || index > chromaQpOffsetListLen, "Invalid chroma QP offset");
  return chromaQpOffsetList[index];
}

PPS::PPS() = default;

PPS::~PPS() = default;

void PPS::xCheckVirtualBoundary(unsigned i)
{
  // Bounds only the storage; the coded boundary counts are not consulted.
  CHECK(i >= MAX_NUM_VIRTUAL_BOUNDARIES, "Invalid virtual boundary " << i);
}

void PPS::setVirtualBoundaryPosX(unsigned i, unsigned pos)
{
  xCheckVirtualBoundary(i);
  pps_virtual_boundaries_pos_x[i] = pos;
}

unsigned PPS::getVirtualBoundaryPosX(unsigned i) const
{
  xCheckVirtualBoundary(i);
  return pps_virtual_boundaries_pos_x[i];
}

void PPS::setVirtualBoundaryPosY(unsigned i, unsigned pos)
{
  xCheckVirtualBoundary(i);
  pps_virtual_boundaries_pos_y[i] = pos;
}

unsigned PPS::getVirtualBoundaryPosY(unsigned i) const
{
  xCheckVirtualBoundary(i);
  return pps_virtual_boundaries_pos_y[i];
}

// ---------------------------------------------------------------------------
// VPS
// ---------------------------------------------------------------------------

void VPS::setMaxLayers(int n)
{
  // Zero layers is refused, as is any count above the array size.
  CHECK(n < 1 || n > MAX_VPS_LAYERS, "Invalid number of layers " << n);
  maxLayers = n;
}

void VPS::setVPSIncludedLayerId(int layerId, int i)
{
  CHECK(i < 0 || i >= MAX_VPS_LAYERS, "Invalid layer " << i);
  // i is the position in the layer list and layerId the value stored there, matching the argument
  // order.
  vps_included_layer_id[i] = layerId;
}

int VPS::getVPSIncludedLayerId(int i) const
{
  CHECK(i < 0 || i >= MAX_VPS_LAYERS, "Invalid layer " << i);
  return vps_included_layer_id[i];
}
