/*
 * Checks how QpParam turns a transform unit, or explicit values, into two QP entries, each with
 * its quotient and remainder by 6. Entry 0 is the regular QP; for luma, entry 1 is raised to the
 * transform-skip minimum. Luma takes the CU QP or an explicit argument, adds the bit-depth offset
 * and clips. Chroma is clipped, mapped through the SPS table for Cb, Cr or joint coding, then PPS,
 * slice and list offsets are added and it is clipped again. QpParamCache must give the same
 * entries as direct derivation.
 */
#include "QuantFixture.h"

#include "CommonLib/Quant.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>

namespace
{
// Three mappings that differ everywhere: table i maps a QP to QP - (i + 1)
// (clipped at the bottom of the range).
ChromaQpMappingTableParams distinctTables()
{
  ChromaQpMappingTableParams p;
  p.same_qp_table_for_chroma = false;
  for (int i = 0; i < 3; i++)
  {
    // One pivot per table. The expected values below rely on the result: a QP of 30 maps to 29 in
    // table 0, 28 in table 1 and 27 in table 2.
    p.num_points_in_qp_table_minus1[i] = 0;
    p.delta_qp_in_val_minus1[i]        = { 10 * (i + 1) };
    p.delta_qp_out_val[i]              = { 10 * (i + 1) - (i + 1) };
  }
  return p;
}

// Checks both entries and that their quotient and remainder by 6 match the QP, e.g. 49 gives 8 and
// 1. Every expected QP is non-negative, so C++ truncating division matches a floor split.
void expectEntries(const QpParam& qp, int qp0, int qp1, const std::string& name)
{
  EXPECT_EQ(qp0, qp.qp[0]) << name;
  EXPECT_EQ(qp0 / 6, qp.qpDiv6[0]) << name;
  EXPECT_EQ(qp0 % 6, qp.qpMod6[0]) << name;
  EXPECT_EQ(qp1, qp.qp[1]) << name;
  EXPECT_EQ(qp1 / 6, qp.qpDiv6[1]) << name;
  EXPECT_EQ(qp1 % 6, qp.qpMod6[1]) << name;
}
}   // namespace

TEST(QpParam, LumaFromTransformUnit)
{
  // qpArg is either QP_FROM_CODING_UNIT or an explicit QP. qp1 is the transform-skip entry, which
  // is at least 4 + minQpPrimeTsMinus4.
  struct Case
  {
    const char* name;
    int         bitDepth;
    int         cuQp;
    int         minQpPrimeTsMinus4;
    int         qpArg;
    int         qp0, qp1;
  };
  // At 10 bits the offset is 12: CU QP 37 gives 49, while -20 gives -8, which is clipped to 0, and
  // entry 1 rises to the minimum 4. The arguments -2147483647 and INT_MIN both stand for the CU
  // QP, but -2147483646 is taken literally and clipped. INT_MAX is clipped to 63 + 12 = 75 without
  // overflowing.
  const Case cases[] = {
    { "10-bit CU QP 37", 10, 37, 0, QP_FROM_CODING_UNIT, 49, 49 },
    { "10-bit CU QP -20 clips after the offset", 10, -20, 0, QP_FROM_CODING_UNIT, 0, 4 },
    { "10-bit CU QP -5", 10, -5, 0, QP_FROM_CODING_UNIT, 7, 7 },
    { "8-bit CU QP 5, transform-skip minimum 12", 8, 5, 8, QP_FROM_CODING_UNIT, 5, 12 },
    { "8-bit CU QP 70 clips to 63", 8, 70, 0, QP_FROM_CODING_UNIT, 63, 63 },
    { "transform-skip minimum at the top of the range", 8, 10, 59, QP_FROM_CODING_UNIT, 10, 63 },
    { "argument -2147483646 is the QP itself", 8, 30, 0, -2147483646, 0, 4 },
    { "argument -2147483647 selects the CU QP", 8, 30, 0, -2147483647, 30, 30 },
    { "argument INT_MIN selects the CU QP", 8, 30, 0, INT_MIN, 30, 30 },
    { "argument 40 replaces the CU QP", 8, 30, 0, 40, 40, 40 },
    { "argument INT_MAX clips", 10, 30, 0, INT_MAX, 75, 75 },
  };
  for (const Case& c: cases)
  {
    QuantFixture f(CHROMA_420, 8, 8, c.bitDepth);
    // The CU QP is stored as int8_t; every case value, including -20 and 70, fits.
    f.cu.qp                        = int8_t(c.cuQp);
    f.sps->min_qp_prime_ts_minus4 = c.minQpPrimeTsMinus4;
    expectEntries(QpParam(f.tu, COMPONENT_Y, c.qpArg), c.qp0, c.qp1, c.name);
  }
}

TEST(QpParam, ChromaOffsetsAndMapping)
{
  // jointCbCr 3 selects the joint table and joint offsets; 1 and 2 keep the component's own.
  struct Case
  {
    const char* name;
    ComponentID comp;
    bool        sameTable;
    uint8_t     jointCbCr;   // 3 is joint mode 2 (-2 with the sign flag), 1 mode 3, 2 mode 1
    bool        jointSign;
    int8_t      offsetIdx;
    int         cuQp;
    int         qp0;
  };
  // PPS offsets Cb 1, Cr 2, joint 3; slice offsets Cb -4, Cr -6, joint -9;
  // list entry 1: Cb 5, Cr 6, joint 7. Tables: Cb QP - 1, Cr QP - 2, joint QP - 3.
  const Case cases[] = {
    { "Cb", COMPONENT_Cb, false, 0, false, 0, 30, 29 - 3 },
    { "Cr", COMPONENT_Cr, false, 0, false, 0, 30, 28 - 4 },
    { "Cr in joint mode 2: joint table and offsets", COMPONENT_Cr, false, 3, false, 0, 30, 27 - 6 },
    { "Cb in joint mode 2: joint table and offsets", COMPONENT_Cb, false, 3, false, 0, 30, 27 - 6 },
    { "Cr in joint mode -2 (sign flag)", COMPONENT_Cr, false, 3, true, 0, 30, 27 - 6 },
    { "Cr in joint mode 1 keeps its own", COMPONENT_Cr, false, 2, false, 0, 30, 28 - 4 },
    { "Cr in joint mode 3 keeps its own", COMPONENT_Cr, false, 1, false, 0, 30, 28 - 4 },
    { "Cb with list entry 1", COMPONENT_Cb, false, 0, false, 1, 30, 29 - 3 + 5 },
    { "Cr with list entry 1", COMPONENT_Cr, false, 0, false, 1, 30, 28 - 4 + 6 },
    { "joint with list entry 1", COMPONENT_Cr, false, 3, false, 1, 30, 27 - 6 + 7 },
    { "Cr with one table for all", COMPONENT_Cr, true, 0, false, 0, 30, 29 - 4 },
    { "joint with one table for all", COMPONENT_Cb, true, 3, false, 0, 30, 29 - 6 },
    { "CU QP 70 is clipped to 63 before the mapping", COMPONENT_Cb, false, 0, false, 0, 70, 62 - 3 },
    { "offsets clip at 63 after the mapping", COMPONENT_Cb, false, 0, false, 1, 70, 63 },
  };
  for (const Case& c: cases)
  {
    // Worked case, Cb at QP 30: table 0 gives 29, and PPS 1 plus slice -4 gives 26. List entry 1
    // adds 5 more for 31. At CU QP 70 the clip to 63 comes first, so 62 - 3 = 59, and 62 - 3 + 5 =
    // 64 is clipped to 63.
    QuantFixture               f(CHROMA_444, 8, 8);
    // The mapping is rebuilt for each case because same_qp_table_for_chroma changes which table Cr
    // and joint coding use; setBitDepth derives it again.
    ChromaQpMappingTableParams mapping = distinctTables();
    mapping.same_qp_table_for_chroma   = c.sameTable;
    f.setBitDepth(8, mapping);
    f.pps->pps_cb_qp_offset         = 1;
    f.pps->pps_cr_qp_offset         = 2;
    f.pps->pps_joint_cbcr_qp_offset = 3;
    f.pps->rangeExtension.setChromaQpOffsetListEntry(1, 5, 6, 7);
    f.slice.setSliceChromaQpDelta(COMPONENT_Cb, -4);
    f.slice.setSliceChromaQpDelta(COMPONENT_Cr, -6);
    f.slice.setSliceChromaQpDelta(JOINT_CbCr, -9);
    f.slice.setJointCbCrSignFlag(c.jointSign);
    f.tu.jointCbCr        = c.jointCbCr;
    f.cu.chromaQpAdj      = c.offsetIdx;
    f.cu.qp               = int8_t(c.cuQp);
    f.sps->min_qp_prime_ts_minus4 = 20;   // never raises a chroma entry
    expectEntries(QpParam(f.tu, c.comp), c.qp0, c.qp0, c.name);
  }
}

// Chroma QP is clipped to -B before the mapping and after the offsets, and
// the result to 0 after adding B.
TEST(QpParam, NegativeChromaQpClips)
{
  // At 10 bits B is 12, and the identity mapping reaches down to -12. The offsets total -4 - 6 =
  // -10.
  QuantFixture f(CHROMA_420, 16, 16, 10);
  f.pps->pps_cb_qp_offset = -4;
  f.slice.setSliceChromaQpDelta(COMPONENT_Cb, -6);
  struct Case
  {
    const char* name;
    int         cuQp;
    int         qp0;
  };
  // CU QP 0 gives -10, plus 12 is 2. CU QP -12 gives -22, clipped to -12, plus 12 is 0.
  const Case cases[] = {
    { "CU QP -12 and offsets -10", -12, 0 },
    { "CU QP -40 clips to -12 first", -40, 0 },
    { "CU QP 0 and offsets -10", 0, 2 },
    { "CU QP 20 and offsets -10", 20, 22 },
  };
  for (const Case& c: cases)
  {
    // Only the CU QP changes, so one fixture serves every case.
    f.cu.qp = int8_t(c.cuQp);
    expectEntries(QpParam(f.tu, COMPONENT_Cb), c.qp0, c.qp0, c.name);
  }
}

TEST(QpParam, ChromaQpOffsetListIndex)
{
  QuantFixture f(CHROMA_420, 16, 16);
  f.cu.qp = 30;
  // Index 0 adds nothing, also with an empty list.
  f.cu.chromaQpAdj = 0;
  EXPECT_EQ(30, QpParam(f.tu, COMPONENT_Cb).qp[0]);
  // Filling entry 1 must leave index 0 unaffected.
  f.pps->rangeExtension.setChromaQpOffsetListEntry(1, -3, -4, -5);
  EXPECT_EQ(30, QpParam(f.tu, COMPONENT_Cb).qp[0]);
  f.cu.chromaQpAdj = 1;
  EXPECT_EQ(27, QpParam(f.tu, COMPONENT_Cb).qp[0]);
  EXPECT_EQ(26, QpParam(f.tu, COMPONENT_Cr).qp[0]);
  f.cu.chromaQpAdj = 2;
  // Index 2 was never set, so derivation stops with a check.
  EXPECT_TRUE(raisesCheck([&] { QpParam(f.tu, COMPONENT_Cb); }, "Invalid chroma QP offset"));
  // Luma takes no chroma offset, whatever the index.
  EXPECT_EQ(30, QpParam(f.tu, COMPONENT_Y).qp[0]);
}

// A mapping table that was never derived holds no key: the exact-key lookup
// raises the standard library's out-of-range error.
TEST(QpParam, UnderivedMappingTable)
{
  QuantFixture f(CHROMA_420, 16, 16);
  // A default-constructed table replaces the derived one. Luma still derives afterwards, so it
  // does not consult the table.
  f.sps->m_chromaQpMappingTable = ChromaQpMappingTable();
  f.cu.qp                       = 30;
  EXPECT_THROW(QpParam(f.tu, COMPONENT_Cb), std::out_of_range);
  EXPECT_EQ(30, QpParam(f.tu, COMPONENT_Y).qp[0]);
}

TEST(QpParam, ExplicitValues)
{
  QuantFixture               f(CHROMA_420, 16, 16);
  ChromaQpMappingTableParams mapping = distinctTables();
  f.setBitDepth(8, mapping);
  // QpParam reads the mapping table through this pointer. All cases are constructed before the
  // table switch at the end, so that switch does not affect them.
  const SPS* sps = f.sps.get();
  struct Case
  {
    const char* name;
    QpParam     qp;
    int         qp0, qp1;
  };
  // Argument order, as these cases show: QP, component, bit-depth offset (12 lifts 30 to 42 and
  // the top to 75), transform-skip minimum minus 4 (40 lifts entry 1 to 44), chroma offset,
  // format, delta, SPS. The chroma offset and delta are added after the mapping, and nullptr
  // serves for luma.
  const Case cases[] = {
    { "component 3 uses table 2", QpParam(30, ComponentID(JOINT_CbCr), 0, 0, 0, CHROMA_420, 0, sps), 27, 27 },
    { "Cr uses table 1", QpParam(30, COMPONENT_Cr, 0, 0, 0, CHROMA_420, 0, sps), 28, 28 },
    { "offset after the mapping", QpParam(30, COMPONENT_Cb, 0, 0, -5, CHROMA_420, 0, sps), 24, 24 },
    { "delta after the mapping", QpParam(30, COMPONENT_Cb, 0, 0, 0, CHROMA_420, 5, sps), 34, 34 },
    { "luma delta", QpParam(30, COMPONENT_Y, 0, 0, 0, CHROMA_420, 5, sps), 35, 35 },
    { "luma without an SPS", QpParam(30, COMPONENT_Y, 12, 40, 0, CHROMA_420, 0, nullptr), 42, 44 },
    { "luma INT_MAX", QpParam(INT_MAX, COMPONENT_Y, 12, 0, 0, CHROMA_420, INT_MAX, nullptr), 75, 75 },
    { "luma INT_MIN", QpParam(INT_MIN, COMPONENT_Y, 12, 0, 0, CHROMA_420, INT_MIN, nullptr), 0, 4 },
    { "chroma INT_MAX", QpParam(INT_MAX, COMPONENT_Cb, 0, 0, INT_MAX, CHROMA_420, 0, sps), 63, 63 },
    { "chroma ignores the transform-skip minimum", QpParam(30, COMPONENT_Cb, 0, INT_MAX, 0, CHROMA_420, 0, sps), 29,
      29 },
  };
  for (const Case& c: cases)
  {
    expectEntries(c.qp, c.qp0, c.qp1, c.name);
  }
  // With one table for all, joint coding falls back to table 0, so 30 maps to 29.
  f.sps->m_chromaQpMappingTable.same_qp_table_for_chroma = true;
  EXPECT_EQ(29, QpParam(30, ComponentID(JOINT_CbCr), 0, 0, 0, CHROMA_420, 0, sps).qp[0]);
}

// A transform-skip minimum beyond the QP range would push the dequantisation
// shifts past any defined width; it is refused where the QP is derived.
TEST(QpParam, TransformSkipMinimumBeyondTheRange)
{
  // 60 plus 4 is 64, one past the 8-bit top of 63.
  EXPECT_TRUE(raisesCheck([] { QpParam(30, COMPONENT_Y, 0, 60, 0, CHROMA_420, 0, nullptr); },
                          "Minimum transform-skip QP 64 exceeds the largest QP 63"));
  // INT_MAX plus 4 is reported as 2147483651, so the sum is formed without int overflow. The
  // offset 12 raises the top to 75.
  EXPECT_TRUE(raisesCheck([] { QpParam(30, COMPONENT_Y, 12, INT_MAX, 0, CHROMA_420, 0, nullptr); },
                          "Minimum transform-skip QP 2147483651 exceeds the largest QP 75"));
  QuantFixture f(CHROMA_420, 8, 8);
  f.sps->min_qp_prime_ts_minus4 = 100;
  EXPECT_TRUE(raisesCheck([&] { QpParam(f.tu, COMPONENT_Y); },
                          "Minimum transform-skip QP 104 exceeds the largest QP 63"));
  // The same oversized minimum does not stop chroma. With the identity mapping and no offsets, its
  // QP equals the CU QP.
  EXPECT_EQ(f.cu.qp, QpParam(f.tu, COMPONENT_Cb).qp[0]);
}

// The cache gives what the derivation gives, over more QP, joint-mode and
// offset-index combinations than it holds at once, read in two rounds so
// that entries are both made and found again after it overflowed.
TEST(QpParam, CacheMatchesDerivation)
{
  QuantFixture f(CHROMA_444, 8, 8);
  f.setBitDepth(8, distinctTables());
  f.pps->pps_cb_qp_offset         = 1;
  f.pps->pps_cr_qp_offset         = 2;
  f.pps->pps_joint_cbcr_qp_offset = 3;
  f.pps->rangeExtension.setChromaQpOffsetListEntry(1, 5, 6, 7);
  f.slice.setSliceChromaQpDelta(JOINT_CbCr, -9);
  // The transform-skip minimum of 16 sits inside the QP sweep, so entry 1 differs from entry 0 for
  // luma QPs 10 to 15.
  f.sps->min_qp_prime_ts_minus4 = 12;
  QpParamCache cache;
  // Each round covers 12 QPs, 3 joint modes, 2 indices and 3 components, giving 216 lookups.
  for (int round = 0; round < 2; round++)
  {
    for (int qp = 10; qp < 22; qp++)
    {
      // 3 selects joint coding; 1 keeps separate Cb and Cr.
      for (const uint8_t joint: { 0, 3, 1 })
      {
        for (const int8_t adj: { 0, 1 })
        {
          for (const ComponentID comp: { COMPONENT_Y, COMPONENT_Cb, COMPONENT_Cr })
          {
            // Inputs are set on the fixture before both derivations, so the cache only passes if
            // it tells all these combinations apart.
            f.cu.qp          = int8_t(qp);
            f.tu.jointCbCr   = joint;
            f.cu.chromaQpAdj = adj;
            const QpParam derived(f.tu, comp);
            const QpParam cached = cache.get(f.tu, comp);
            const std::string name = "QP " + std::to_string(qp) + ", joint " + std::to_string(joint) + ", index "
                                     + std::to_string(adj) + ", component " + std::to_string(int(comp));
            expectEntries(cached, derived.qp[0], derived.qp[1], name);
          }
        }
      }
    }
  }
}
