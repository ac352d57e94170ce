// ALF and LMCS APS rows, and the choice of the APSs a picture's slices use.
// Each writer writes the whole adaptation_parameter_set_rbsp() and expands
// only its own branch; its loops stop at what the record's arrays hold.

#include "SyntaxRowWriter.h"
#include "SyntaxRows.h"

#include <algorithm>

namespace
{

// Labels the three known APS types with their names; any other value prints as its unsigned 32-bit
// form, so -1 shows as 4294967295.
std::string apsTypeText(int type)
{
  switch (type)
  {
  case ALF_APS: return "0(ALF_APS)";
  case LMCS_APS: return "1(LMCS_APS)";
  case 2: return "2(SCALING_APS)";
  default: return std::to_string(uint32_t(type));
  }
}

// Numbers of the ALF rows other than coefficients: unsigned 32-bit of the sign-extended value.
void alfNumber(SyntaxRowWriter& w, const std::string& name, int value)
{
  // A count of zero filters makes a minus1 row of -1, which then shows as 4294967295 rather than
  // as a negative number.
  w.number(name, uint32_t(int32_t(value)));
}

// Opens the APS with its title, id and type rows and the ALF branch's if. Each writer must then
// write that ALF branch, the LMCS else and finally xApsTail, so that the rows keep the order of
// the syntax.
void xApsHead(SyntaxRowWriter& w, const APS& aps, const char* title)
{
  w.statement(title);
  w.number("adaptation_parameter_set_id", uint32_t(aps.adaptation_parameter_set_id));
  w.add("aps_params_type", apsTypeText(aps.aps_params_type));
  w.statement("if(aps_params_type == ALF_APS)");
}

// The scaling list branch and the extension rows are never expanded: every APS ends with the same
// placeholder and absent rows, then the trailing bits statement.
void xApsTail(SyntaxRowWriter& w)
{
  w.statement("else if(aps_params_type == SCALING_APS)");
  w.add("  scaling_list_data()", SyntaxRowWriter::notShown);
  w.absent("alf_extension_flag");
  w.statement("if(aps_extension_flag)");
  w.statement("  while(more_rbsp_data())");
  w.absent("    aps_extension_data_flag");
  w.statement("rbsp_trailing_bits()");
}

// Expands the luma half of alf_data() for an APS whose luma filter flag is set. The signalled
// count is written as stored, while the loops over per-filter arrays stop at numFilters. The delta
// index loop writes all MAX_NUM_ALF_CLASSES entries even when the count is one. Luma clipping is
// read from the first luma clip flag only.
void xLumaFilterRows(SyntaxRowWriter& w, const AlfParam& alf)
{
  // The record holds MAX_NUM_ALF_CLASSES filters whatever the count says.
  const int  numFilters = std::min(alf.numLumaFilters, MAX_NUM_ALF_CLASSES);
  const bool clip       = alf.clipFlag[CHANNEL_TYPE_LUMA][0];
  w.flag("      alf_luma_clip_flag", clip);
  alfNumber(w, "      alf_luma_num_filters_signalled_minus1", alf.numLumaFilters - 1);
  w.statement("      if(alf_luma_num_filters_signalled_minus1>0)");
  w.statement("        for(filtIdx=0; filtIdx<NumAlfFilters; filtIdx++)");
  for (int filtIdx = 0; filtIdx < MAX_NUM_ALF_CLASSES; filtIdx++)
  {
    alfNumber(w, indexedName("          alf_luma_coeff_delta_idx[%d]", filtIdx), alf.alf_luma_coeff_delta_idx[filtIdx]);
  }
  w.flag("      alf_luma_coeff_signalled_flag", alf.alf_luma_coeff_signalled_flag);
  w.statement("      if(alf_luma_coeff_signalled_flag)");
  w.statement("        for(sfIdx=0; sfIdx<=alf_luma_num_filters_signalled_minus1; sfiIdx++)");
  // With the signalled flag off, the whole per-filter flag loop shows as one absent row rather
  // than one row per filter.
  if (!alf.alf_luma_coeff_signalled_flag)
  {
    w.absent("          alf_luma_coeff_flag[sfIdx]");
  }
  for (int sfIdx = 0; alf.alf_luma_coeff_signalled_flag && sfIdx < numFilters; sfIdx++)
  {
    w.flag(indexedName("          alf_luma_coeff_flag[%d]", sfIdx), alf.alf_luma_coeff_flag[sfIdx]);
  }
  w.statement("      for(sfIdx=0;sfIdx<=alf_luma_num_filters_signalled_minus1;sfIdx++)");
  for (int sfIdx = 0; sfIdx < numFilters; sfIdx++)
  {
    w.statement(indexedName("        if(alf_luma_coeff_flag[%d])", sfIdx));
    w.statement("          for(j=0; j<12; j++)");
    // A filter without coefficients gets one absent row standing for its coefficient loop, so
    // every filter up to numFilters has at least one row.
    if (!alf.alf_luma_coeff_flag[sfIdx])
    {
      w.absent("            alf_luma_coeff_abs[sfIdx][j](with sign)");
      continue;
    }
    for (int j = 0; j < MAX_NUM_ALF_LUMA_COEFF - 1; j++)
    {
      w.signedNumber(indexedName("            alf_luma_coeff_abs[%d][%d](with sign)", sfIdx, j), alf.lumaCoeff[sfIdx][j]);
    }
  }
  w.statement("      if(alf_luma_clip_flag)");
  // Without clipping, the if row is the last luma row and the nested loop rows are left out,
  // unlike the coefficient loops, which show absent rows.
  if (!clip)
  {
    return;
  }
  w.statement("        for(sfIdx=0;sfIdx<=alf_luma_num_filters_signalled_minus1;sfIdx++)");
  for (int sfIdx = 0; sfIdx < numFilters; sfIdx++)
  {
    w.statement(indexedName("          if(alf_luma_coeff_flag[%d])", sfIdx));
    w.statement("            for(j=0; j<12; j++)");
    if (!alf.alf_luma_coeff_flag[sfIdx])
    {
      w.absent("              alf_luma_clip_idx[sfIdx][j]");
      continue;
    }
    for (int j = 0; j < MAX_NUM_ALF_LUMA_COEFF - 1; j++)
    {
      alfNumber(w, indexedName("              alf_luma_clip_idx[%d][%d]", sfIdx, j), alf.lumaClip[sfIdx][j]);
    }
  }
}

// Writes the full statement skeleton of xLumaFilterRows with each element as a single absent row,
// so an APS without luma filters keeps the shape of the table.
void xNoLumaFilterRows(SyntaxRowWriter& w)
{
  w.absent("      alf_luma_clip_flag");
  w.absent("      alf_luma_num_filters_signalled_minus1");
  w.statement("      if(alf_luma_num_filters_signalled_minus1>0)");
  w.statement("        for(filtIdx=0; filtIdx<NumAlfFilters; filtIdx++)");
  w.absent("          alf_luma_coeff_delta_idx[filtIdx]");
  w.absent("      alf_luma_coeff_signalled_flag");
  w.statement("      if(alf_luma_coeff_signalled_flag)");
  w.statement("        for(sfIdx=0; sfIdx<=alf_luma_num_filters_signalled_minus1; sfiIdx++)");
  w.absent("          alf_luma_coeff_flag[sfIdx]");
  w.statement("      for(sfIdx=0;sfIdx<=alf_luma_num_filters_signalled_minus1;sfIdx++)");
  w.statement("        if(alf_luma_coeff_flag[sfIdx])");
  w.statement("          for(j=0; j<12; j++)");
  w.absent("            alf_luma_coeff_abs[sfIdx][j](with sign)");
  w.statement("      if(alf_luma_clip_flag)");
  w.statement("        for(sfIdx=0;sfIdx<=alf_luma_num_filters_signalled_minus1;sfIdx++)");
  w.statement("          if(alf_luma_coeff_flag[sfIdx])");
  w.statement("            for(j=0; j<12; j++)");
  w.absent("              alf_luma_clip_idx[sfIdx][j]");
}

// Expands the chroma half: the alternative count is written as stored, but the loop stops at
// MAX_NUM_ALF_ALTERNATIVES_CHROMA. Each alternative writes its own clip flag and coefficients, and
// writes clip indexes only when its flag is set. With two alternatives where only the second
// clips, the first ends at its if row.
void xChromaFilterRows(SyntaxRowWriter& w, const AlfParam& alf)
{
  const int numAlts = std::min(alf.numAlternativesChroma, MAX_NUM_ALF_ALTERNATIVES_CHROMA);
  alfNumber(w, "      alf_chroma_num_alt_filters_minus1", alf.numAlternativesChroma - 1);
  w.statement("      for(altIdx=0;altIdx<=alf_chroma_num_alt_filters_minus1;altIdx++)");
  for (int altIdx = 0; altIdx < numAlts; altIdx++)
  {
    const bool clip = alf.clipFlag[CHANNEL_TYPE_CHROMA][altIdx];
    w.flag(indexedName("        alf_chroma_clip_flag[%d]", altIdx), clip);
    w.statement("        for(j=0; j<6; j++)");
    for (int j = 0; j < MAX_NUM_ALF_CHROMA_COEFF - 1; j++)
    {
      w.signedNumber(indexedName("            alf_chroma_coeff_abs[%d][%d](with sign)", altIdx, j),
                     alf.chromaCoeff[altIdx][j]);
    }
    w.statement("        if(alf_chroma_clip_flag[altIdx])");
    if (!clip)
    {
      continue;
    }
    w.statement("          for(j=0; j<6; j++)");
    for (int j = 0; j < MAX_NUM_ALF_CHROMA_COEFF - 1; j++)
    {
      alfNumber(w, indexedName("            alf_chroma_clip_idx[%d][%d]", altIdx, j), alf.chromaClip[altIdx][j]);
    }
  }
}

// Chroma counterpart of xNoLumaFilterRows: one absent row per element keeps the chroma skeleton
// visible.
void xNoChromaFilterRows(SyntaxRowWriter& w)
{
  w.absent("      alf_chroma_num_alt_filters_minus1");
  w.statement("      for(altIdx=0;altIdx<=alf_chroma_num_alt_filters_minus1;altIdx++)");
  w.absent("        alf_chroma_clip_flag[altIdx]");
  w.statement("        for(j=0; j<6; j++)");
  w.absent("          alf_chroma_coeff_abs[altIdx][j](with sign)");
  w.statement("        if(alf_chroma_clip_flag[altIdx])");
  w.statement("          for(j=0; j<6; j++)");
  w.absent("            alf_chroma_clip_idx[altIdx][j]");
}

// An APS is matched by pointer and kind together, so one object listed as ALF can still be listed
// again as LMCS.
bool alreadyListed(const std::vector<UsedAps>& list, const APS* aps, bool lmcs)
{
  return std::any_of(list.begin(), list.end(), [&](const UsedAps& u) { return u.aps == aps && u.lmcs == lmcs; });
}

// Adds the ALF APS that the slice holds under id, unless the id falls outside 0 to
// MAX_NUM_APS_IDS-1, the slot is empty or the APS is already listed. The list therefore keeps
// first-use order.
void xAddAlfAps(std::vector<UsedAps>& list, const Slice& slice, int id)
{
  // The slice keeps one slot per ALF APS id a picture can use.
  APS* aps = id >= 0 && id < MAX_NUM_APS_IDS ? slice.getAlfAPS(id) : nullptr;
  if (aps != nullptr && !alreadyListed(list, aps, false))
  {
    list.push_back({ aps, false });
  }
}

}   // namespace

// Writes one ALF APS as a complete table: the head, alf_data() expanded branch by branch, the LMCS
// branch as a bare statement, the shared tail and a blank separator row.
void writeAlfApsRows(const APS& aps, std::vector<std::string>& names, std::vector<std::string>& values)
{
  SyntaxRowWriter w(names, values);
  const AlfParam& alf = aps.getAlfAPSParam();
  xApsHead(w, aps, "= ALF APS =");
  w.statement("  alf_data() {");
  w.flag("    alf_luma_filter_signal_flag", alf.alf_luma_filter_signal_flag);
  w.flag("    alf_chroma_filter_signal_flag", alf.alf_chroma_filter_signal_flag);
  w.statement("    if(alf_luma_filter_signal_flag)");
  // The ternary picks either expanded or all-absent rows, so the luma part has rows whichever way
  // the flag is set.
  alf.alf_luma_filter_signal_flag ? xLumaFilterRows(w, alf) : xNoLumaFilterRows(w);
  w.statement("    if(alf_chroma_filter_signal_flag)");
  alf.alf_chroma_filter_signal_flag ? xChromaFilterRows(w, alf) : xNoChromaFilterRows(w);
  w.statement("  }");
  w.statement("else if(aps_params_type == LMCS_APS)");
  w.statement("  lmcs_data()");
  xApsTail(w);
  // A blank row parts this APS from the next one in the same table.
  w.statement(" ");
}

// Writes one LMCS APS: the ALF branch stays a bare statement, lmcs_data() is expanded from the
// reshaper record, and the shared tail closes it.
void writeLmcsApsRows(const APS& aps, std::vector<std::string>& names, std::vector<std::string>& values)
{
  SyntaxRowWriter w(names, values);
  const SliceReshapeInfo& lmcs = aps.getReshaperAPSInfo();
  xApsHead(w, aps, "= LMCS APS =");
  w.statement("  alf_data()");
  w.statement("else if(aps_params_type == LMCS_APS)");
  w.statement("  lmcs_data() {");
  w.number("    lmcs_min_bin_idx", lmcs.minBinIdx);
  // The stored maximum bin is turned back into the signalled delta from the last bin: if
  // LMCS_NUM_BINS is 16 and maxBinIdx is 13, the row reads 2.
  w.number("    lmcs_delta_max_bin_idx", uint32_t(LMCS_NUM_BINS - 1) - lmcs.maxBinIdx);
  w.number("    lmcs_delta_cw_prec_minus1", lmcs.deltaCodewordBits - 1);
  w.statement("    for(i=lmcs_min_bin_idx; i<=LmcsMaxBinIdx; i++)");
  // The record holds LMCS_NUM_BINS code words whatever the bounds say.
  for (uint32_t i = lmcs.minBinIdx; i <= lmcs.maxBinIdx && i < uint32_t(LMCS_NUM_BINS); i++)
  {
    // Rows run from the minimum bin to the maximum bin, and each row is named by its bin index, so
    // bins 2 to 4 give rows [2], [3] and [4]. A minimum above the maximum writes no rows.
    w.signedNumber(indexedName("      lmcs_delta_abs_cw[%d](with sign)", int(i)), lmcs.binCodewordDelta[i]);
  }
  w.statement("  }");
  xApsTail(w);
}

// Lists the APSs that a picture's slices use, in first-use order. For each slice with an SPS, it
// adds the luma ALF APS ids, then the chroma one when chroma ALF is on, both only while the SPS
// and the slice enable ALF. It adds the LMCS APS when the SPS and the slice enable LMCS. Null
// slices and slices without an SPS add nothing.
std::vector<UsedAps> usedApss(const std::deque<Slice*>& slices)
{
  std::vector<UsedAps> list;
  for (const Slice* slice: slices)
  {
    const SPS* sps = slice != nullptr ? slice->getSPS() : nullptr;
    if (sps == nullptr)
    {
      continue;
    }
    if (sps->sps_alf_enabled_flag && slice->getTileGroupAlfEnabledFlag(COMPONENT_Y))
    {
      for (int id: slice->getAlfAPSIdsLuma())
      {
        xAddAlfAps(list, *slice, id);
      }
      // Chroma ALF is checked only inside the luma check, so a slice with luma ALF off adds no
      // chroma APS.
      if (slice->getTileGroupAlfChromaIdc() != 0)
      {
        xAddAlfAps(list, *slice, slice->getTileGroupApsIdChroma());
      }
    }
    APS* lmcs = slice->getLmcsAPS();
    if (sps->sps_lmcs_enabled_flag && slice->getLmcsEnabledFlag() && lmcs != nullptr && !alreadyListed(list, lmcs, true))
    {
      list.push_back({ lmcs, true });
    }
  }
  return list;
}

void writeApsRows(const std::deque<Slice*>& slices, std::vector<std::string>& names, std::vector<std::string>& values)
{
  // Each listed APS becomes one table section, written as LMCS or ALF by the kind it was listed
  // under.
  for (const UsedAps& used: usedApss(slices))
  {
    used.lmcs ? writeLmcsApsRows(*used.aps, names, values) : writeAlfApsRows(*used.aps, names, values);
  }
}
