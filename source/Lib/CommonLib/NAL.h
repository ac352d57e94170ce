/*
 * Lists the NAL unit type codes and a small header record holding a type, a temporal id and a
 * layer id. isVclNalUnitType splits the codes into VCL ones (8 to 15 and 24 to 27) and all others.
 * NALUnit::isVcl applies that test to the record's own type.
 */
#pragma once
// NAL unit types and the header fields every NAL unit carries.

#include <cstdint>

enum NalUnitType : int32_t
{
  NAL_UNIT_PPS                    = 0,
  NAL_UNIT_ACCESS_UNIT_DELIMITER  = 1,
  NAL_UNIT_PREFIX_SEI             = 2,
  NAL_UNIT_SUFFIX_SEI             = 3,
  NAL_UNIT_APS                    = 4,
  NAL_UNIT_RESERVED_NVCL_5        = 5,
  NAL_UNIT_RESERVED_NVCL_6        = 6,
  NAL_UNIT_RESERVED_NVCL_7        = 7,
  NAL_UNIT_CODED_SLICE_TRAIL      = 8,
  NAL_UNIT_CODED_SLICE_STSA       = 9,
  NAL_UNIT_CODED_SLICE_RADL       = 10,
  NAL_UNIT_CODED_SLICE_RASL       = 11,
  NAL_UNIT_RESERVED_VCL_12        = 12,
  NAL_UNIT_RESERVED_VCL_13        = 13,
  NAL_UNIT_RESERVED_VCL_14        = 14,
  NAL_UNIT_RESERVED_VCL_15        = 15,
  NAL_UNIT_DPS                    = 16,
  NAL_UNIT_SPS                    = 17,
  NAL_UNIT_EOS                    = 18,
  NAL_UNIT_EOB                    = 19,
  NAL_UNIT_VPS                    = 20,
  NAL_UNIT_RESERVED_NVCL_21       = 21,
  NAL_UNIT_RESERVED_NVCL_22       = 22,
  NAL_UNIT_RESERVED_NVCL_23       = 23,
  NAL_UNIT_CODED_SLICE_IDR_W_RADL = 24,
  NAL_UNIT_CODED_SLICE_IDR_N_LP   = 25,
  NAL_UNIT_CODED_SLICE_CRA        = 26,
  NAL_UNIT_CODED_SLICE_GRA        = 27,
  NAL_UNIT_UNSPECIFIED_28         = 28,
  NAL_UNIT_UNSPECIFIED_29         = 29,
  NAL_UNIT_UNSPECIFIED_30         = 30,
  NAL_UNIT_UNSPECIFIED_31         = 31,
  NAL_UNIT_INVALID                = 32   // no type
};

// Coded slices and the reserved VCL types.
inline bool isVclNalUnitType(int type)
{
  // Codes 28 to 32 fall outside both ranges and count as non-VCL, as do 0 to 7 and 16 to 23.
  return (type >= NAL_UNIT_CODED_SLICE_TRAIL && type <= NAL_UNIT_RESERVED_VCL_15)
         || (type >= NAL_UNIT_CODED_SLICE_IDR_W_RADL && type <= NAL_UNIT_CODED_SLICE_GRA);
}

struct NALUnit
{
  // Starts as NAL_UNIT_INVALID (32), which lies outside both VCL ranges, so a default-built unit
  // reports isVcl false.
  NalUnitType m_nalUnitType = NAL_UNIT_INVALID;
  int         m_temporalId  = 0;
  uint32_t    m_nuhLayerId  = 0;

  NALUnit() = default;
  NALUnit(const NALUnit&) = default;
  NALUnit& operator=(const NALUnit&) = default;
  // Virtual, so a derived unit can be destroyed through a NALUnit pointer.
  virtual ~NALUnit() = default;

  bool isVcl() const { return isVclNalUnitType(m_nalUnitType); }
};
