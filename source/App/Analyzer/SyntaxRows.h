#pragma once
// The rows of the syntax view: every SPS, PPS, slice-header and APS element
// (and the statements of the syntax tables around them) as a name and a
// value text, laid out like the syntax tables of the draft the decoder reads.
// Each writer appends to a pair of parallel lists and leaves them of equal
// length; the picture widget keeps the lists and the main window's tables
// show them, row k being (names[k], values[k]).

#include "CommonLib/ParameterSets.h"
#include "CommonLib/Slice.h"

#include <deque>
#include <string>
#include <vector>

// Appends the rows of an SPS (the "SPS" tab).
void writeSpsRows(const SPS& sps, std::vector<std::string>& names, std::vector<std::string>& values);

// Appends the rows of a PPS (the "PPS" tab).
void writePpsRows(const PPS& pps, std::vector<std::string>& names, std::vector<std::string>& values);

// Appends the 149-entry rows of a slice header (the "Slice" tab), reading the
// SPS and PPS the slice is bound to. A slice bound to no SPS or PPS appends nothing.
void writeSliceRows(const Slice& slice, std::vector<std::string>& names, std::vector<std::string>& values);

// Append the rows of an APS with its alf_data() (lmcs_data()) expanded. The
// other branches are single statement rows whatever aps_params_type holds.
void writeAlfApsRows(const APS& aps, std::vector<std::string>& names, std::vector<std::string>& values);
void writeLmcsApsRows(const APS& aps, std::vector<std::string>& names, std::vector<std::string>& values);

// The APSs a picture's slices use, in the order the slice headers name them:
// per slice, the luma ALF APSs of slice_alf_aps_id_luma, the chroma ALF APS,
// then the LMCS APS; each APS once, at its first naming. Ids whose APS the
// slice is not bound to are skipped.
struct UsedAps
{
  APS* aps  = nullptr;
  bool       lmcs = false;   // written as an LMCS APS, else as an ALF APS
};
std::vector<UsedAps> usedApss(const std::deque<Slice*>& slices);

// Appends the rows of every APS that usedApss() lists (the "APS" tab).
void writeApsRows(const std::deque<Slice*>& slices, std::vector<std::string>& names,
                  std::vector<std::string>& values);
