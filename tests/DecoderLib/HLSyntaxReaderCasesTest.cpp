// Worked values of the syntax, pinned bit by bit, slice headers and the table
// of rejected values.

#include "DecoderLib/HLSyntaxReader.h"

#include "CommonLib/AlfFilterShape.h"
#include "CommonLib/ParameterSetManager.h"
#include "CommonLib/Rom.h"
#include "support/CheckText.h"
#include "support/HLSWriter.h"
#include "support/HlsDump.h"
#include "support/NalWriter.h"
#include "support/RandomIntraStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

namespace
{

// Bits given as a string of '0' and '1' (blanks ignored), padded with zeros to a byte.
std::vector<uint8_t> bitBytes(const std::string& text)
{
  // Any character other than '0' and '1' is skipped, so blanks only group fields for the reader;
  // the last byte is filled with zero bits.
  OutputBitstream bs;
  for (char c: text)
  {
    if (c == '0' || c == '1')
    {
      bs.write(c == '1' ? 1 : 0, 1);
    }
  }
  bs.writeAlignZero();
  return bs.getFifo();
}

// Owns the input bitstream the reader points at, so the reader must not outlive its Parse; a
// temporary Parse works only when the parse call ends in the same full expression.
struct Parse
{
  explicit Parse(const std::vector<uint8_t>& bytes)
  {
    in.getFifo() = bytes;
    reader.setBitstream(&in);
  }
  InputBitstream in;
  HLSyntaxReader reader;
};

// Runs a test writer into a fresh stream and pads it with zero bits to a whole byte, giving the
// bytes a reader expects.
std::vector<uint8_t> written(const std::function<void(OutputBitstream&)>& f)
{
  OutputBitstream bs;
  f(bs);
  bs.writeAlignZero();
  return bs.getFifo();
}

// A manager with the SPS (parsed back from its bytes) and the PPS.
struct Sets
{
  // Both sets are written and parsed back, so the manager holds what the reader produced from the
  // writer's bytes, not the objects passed in. The SPS is stored before the PPS is parsed because
  // parsePPS looks its SPS up in the manager, as the "no SPS" error case shows.
  Sets(const SPS& s, const PPS& p)
  {
    initROM();
    SPS* sps = new SPS;
    Parse(written([&](OutputBitstream& bs) { writeSPS(bs, s); })).reader.parseSPS(sps);
    manager.getSpsMap().storePS(sps->sps_seq_parameter_set_id, sps, nullptr);
    PPS* pps = new PPS;
    Parse(written([&](OutputBitstream& bs) { writePPS(bs, p, s); })).reader.parsePPS(pps, &manager);
    manager.getPpsMap().storePS(pps->pps_pic_parameter_set_id, pps, nullptr);
  }
  ParameterSetManager manager;
};

// Parses a slice header written by the test writer (after a two-byte NAL header).
void parseSlice(Slice& slice, Sets& sets, const SliceHeaderValues& v, const SPS& sps, const PPS& pps, int prevPoc = 0)
{
  // Sixteen zero bits take the NAL header's place and are read off again, so the reader starts at
  // the same bit offset as in a real unit.
  OutputBitstream bs;
  bs.write(0, 16);
  writeSliceHeader(bs, v, sps, pps);
  Parse p(bs.getFifo());
  uint32_t header = 0;
  p.in.read(16, header);
  // The NAL type is set before parsing because the header's syntax depends on it, as the IDR and
  // CRA cases show.
  slice.setNalUnitType(v.nalUnitType);
  p.reader.parseSliceHeader(&slice, &sets.manager, prevPoc);
  // Every bit must be consumed, so reader and writer agree on the header's length down to the byte
  // alignment.
  EXPECT_EQ(p.in.getNumBitsLeft(), 0u);
}

// The 1080p SPS with ALF, LMCS and SAO, and deblocking control and
// override in a PPS: the sets of the slice tool switches.
SPS filterToolsSps()
{
  SPS sps = testSps1080p();
  sps.sps_alf_enabled_flag  = true;
  sps.sps_lmcs_enabled_flag = true;
  sps.sps_sao_enabled_flag  = true;
  return sps;
}

void enableDeblockingControl(PPS& pps)
{
  pps.deblocking_filter_control_present_flag  = true;
  pps.deblocking_filter_override_enabled_flag = true;
}

}   // namespace

// ---------------------------------------------------------------------------
// Worked values
// ---------------------------------------------------------------------------

TEST(HLSyntaxReaderWorked, RefPicListEntries)
{
  SPS sps;
  sps.log2_max_pic_order_cnt_lsb = 4;
  // Two entries: abs_delta_poc_st 0 with sign 0, then 1 with sign 1.
  ReferencePictureList rpl;
  // The leading 011 is ue(v) 2, the entry count; 1 and 010 are ue(v) 0 and 1, each followed by its
  // sign bit. Without weighted prediction an entry moves the running identifier by abs + 1, sign 1
  // up and sign 0 down: 0 with sign 0 gives -1, then 1 with sign 1 gives -1 + 2 = 1.
  Parse(bitBytes("011 1 0 010 1")).reader.parseRefPicList(&sps, &rpl);
  EXPECT_EQ(rpl.getNumberOfShorttermPictures(), 2);
  EXPECT_EQ(rpl.getRefPicIdentifier(0), -1);
  EXPECT_EQ(rpl.getRefPicIdentifier(1), 1);

  // With weighted prediction a 0 reads no sign and repeats the previous identifier.
  sps.sps_weighted_pred_flag = true;
  // Here the first entry, ue(v) 1 with sign 1, moves the identifier by 1 only, and the second,
  // ue(v) 0, carries no sign bit: eight bits hold both entries.
  Parse(bitBytes("011 010 1 1")).reader.parseRefPicList(&sps, &rpl);
  EXPECT_EQ(rpl.getRefPicIdentifier(0), 1);
  EXPECT_EQ(rpl.getRefPicIdentifier(1), 1);

  // A long-term entry between two short-term ones leaves the running value alone.
  sps.sps_weighted_pred_flag  = false;
  sps.long_term_ref_pics_flag = true;
  ReferencePictureList lt;
  // Three entries (00100 is ue(v) 3), each led by a flag that is 1 for short-term: the first moves
  // 0 to 1, the long-term entry codes 4 LSBs 0101 = 5, and the last moves 1 to 2.
  Parse(bitBytes("00100 1 1 1   0 0101   1 1 1")).reader.parseRefPicList(&sps, &lt);
  EXPECT_EQ(lt.getRefPicIdentifier(0), 1);
  EXPECT_TRUE(lt.isRefPicLongterm(1));
  EXPECT_EQ(lt.getRefPicIdentifier(1), 5);
  EXPECT_EQ(lt.getRefPicIdentifier(2), 2);
  EXPECT_EQ(lt.getNumberOfLongtermPictures(), 1);

  // Copies: with long-term pictures all three entries, without only the first two indices.
  ReferencePictureList copy;
  HLSyntaxReader().copyRefPicList(&sps, &lt, &copy);
  EXPECT_EQ(copy.getNumberOfEntries(), 3);
  EXPECT_TRUE(copy.isRefPicLongterm(1));
  sps.long_term_ref_pics_flag = false;
  ReferencePictureList copy2;
  // With long-term pictures off only two entries are copied, yet entry 1 keeps its long-term mark.
  HLSyntaxReader().copyRefPicList(&sps, &lt, &copy2);
  EXPECT_EQ(copy2.getNumberOfEntries(), 2);
  EXPECT_TRUE(copy2.isRefPicLongterm(1));

  // The writer codes the same bits.
  EXPECT_EQ(written([&](OutputBitstream& bs) { writeRefPicList(bs, rpl, false, true, 4); }), bitBytes("011 010 1 1"));
}

TEST(HLSyntaxReaderWorked, AlfCodes)
{
  HLSyntaxReader reader;
  uint32_t       v = 0;
  // Truncated binary over 25 symbols: k = 4 bits and u = 2^5 - 25 = 7. The prefix 1111 is 15, not
  // below 7, so one more bit is read: 2 * 15 + 0 - 7 = 23, or 24 with a 1.
  Parse a(bitBytes("1111 0"));
  a.reader.xReadTruncBinCode(v, 25);
  EXPECT_EQ(v, 23u);
  Parse b(bitBytes("1111 1"));
  b.reader.xReadTruncBinCode(v, 25);
  EXPECT_EQ(v, 24u);
  // Three symbols: 0, then 10 and 11.
  for (const auto& c: { std::make_pair("0", 0u), std::make_pair("10", 1u), std::make_pair("11", 2u) })
  {
    // With 3 symbols u = 4 - 3 = 1: a 0 is below u and ends at one bit, a 1 takes a second bit b
    // giving 2 * 1 + b - 1, that is 1 or 2; the bit count pins each code's length.
    Parse p(bitBytes(c.first));
    p.reader.xReadTruncBinCode(v, 3);
    EXPECT_EQ(v, c.second) << c.first;
    EXPECT_EQ(p.in.getNumBitsRead(), std::string(c.first).size()) << c.first;
  }
  // ALF Golomb with k = 3: the stop bit 1 comes first, so no prefix adds to the value; the three
  // suffix bits 101 give 5 and the sign bit turns it into -5.
  EXPECT_EQ(Parse(bitBytes("1 101 0")).reader.alfGolombDecode(3, true), 5);
  EXPECT_EQ(Parse(bitBytes("1 101 1")).reader.alfGolombDecode(3, true), -5);
  // One 0 before the stop bit adds (2^1 - 1) << 3 = 8 and widens the suffix to 1 + 3 bits; 0000
  // keeps 8, the sign makes -8, and 2 + 4 + 1 = 7 bits are read.
  Parse eight(bitBytes("01 0000 1"));
  EXPECT_EQ(eight.reader.alfGolombDecode(3, true), -8);
  EXPECT_EQ(eight.in.getNumBitsRead(), 7u);

  // The filter shapes.
  const AlfFilterShape chroma(5), luma(7);
  // Size 5 holds 7 coefficients over 13 taps and size 7 holds 13 over 25, with 14 weights; size 9
  // is unsupported and leaves filterType at ALF_NUM_OF_FILTER_TYPES.
  EXPECT_EQ(chroma.numCoeff, 7);
  EXPECT_EQ(chroma.filterSize, 13);
  EXPECT_EQ(luma.numCoeff, 13);
  EXPECT_EQ(luma.filterSize, 25);
  EXPECT_EQ(luma.pattern.size(), 25u);
  EXPECT_EQ(luma.weights.size(), 14u);
  EXPECT_EQ(AlfFilterShape(9).filterType, ALF_NUM_OF_FILTER_TYPES);
}

TEST(HLSyntaxReaderWorked, ApsKinds)
{
  // Type 2: ID, type, extension flag and trailing bits only.
  APS other;
  Parse p(bitBytes("00011 010 0 1"));
  p.reader.parseAPS(&other);
  EXPECT_EQ(other.aps_params_type, 2);
  EXPECT_EQ(other.adaptation_parameter_set_id, 3);
  EXPECT_EQ(p.in.getNumBitsLeft(), 0u);
  // The ALF part stays off for a type-2 set.
  EXPECT_FALSE(other.alfParam.componentEnabled[0]);

  // Chroma only: the luma part keeps its reset values.
  APS alf;
  // Nonzero luma values planted before parsing show that the parse resets the luma part even when
  // only chroma is signalled.
  alf.alfParam.lumaCoeff[0][0] = 9;
  alf.alfParam.numLumaFilters  = 4;
  Parse c(bitBytes("00000 000  0 1  1  0  1000 1000 1000 1000 1000 1000  0 1"));
  c.reader.parseAPS(&alf);
  EXPECT_EQ(alf.alfParam.numLumaFilters, 1);
  EXPECT_EQ(alf.alfParam.lumaCoeff[0][0], 0);
  EXPECT_EQ(alf.alfParam.chromaCoeff[0][0], 0);
  EXPECT_TRUE(alf.alfParam.componentEnabled[1]);

  // A chroma coefficient of -127 passes, -128 fails.
  const std::string prefix = "00000 000  0 1  1  0  ";   // one alternative, no clipping
  // Four zeros before the stop bit give (2^4 - 1) << 3 = 120 and a 4 + 3 = 7-bit suffix: 0000111
  // makes 127, 0001000 makes 128, each with sign bit 1.
  const std::string m127 = "00001 0000111 1", m128 = "00001 0001000 1";   // 120 + 7, 120 + 8
  Parse ok(bitBytes(prefix + m127 + " 1000 1000 1000 1000 1000  0 1"));
  APS a1;
  ok.reader.parseAPS(&a1);
  EXPECT_EQ(a1.alfParam.chromaCoeff[0][0], -127);
  APS a2;
  // The check fires on -128, one below the -127 that passed just above.
  EXPECT_TRUE(raisesCheck([&] { Parse(bitBytes(prefix + m128 + " 1000 1000 1000 1000 1000  0 1")).reader.parseAPS(&a2); },
                          "AlfCoeffC shall be in the range of -127 to 127, inclusive"));

  // LMCS with min 2 and delta max 3 reads bins 2 to 12.
  APS lmcs;
  lmcs.aps_params_type = 1;
  lmcs.reshaperInfo.minBinIdx = 2;
  lmcs.reshaperInfo.maxBinIdx = 12;
  lmcs.reshaperInfo.deltaCodewordBits = 3;
  // Every delta is nonzero (3 on odd bins, -2 on even ones), so each bin also codes a sign bit.
  for (int i = 2; i <= 12; i++) lmcs.reshaperInfo.binCodewordDelta[i] = i % 2 ? 3 : -2;
  APS parsed;
  Parse l(written([&](OutputBitstream& bs) { writeAPS(bs, lmcs); }));
  l.reader.parseAPS(&parsed);
  // Min 2 codes as ue(v) 011, delta max 3 (15 - 12) as 00100 and the codeword bits minus 1, 2, as
  // 011: the 3 + 5 + 3 below. With the 8 bits of ID and type, 11 bins of 4 bits and the flag this
  // makes 64 bits, followed by a whole trailing byte.
  EXPECT_EQ(parsed.reshaperInfo.maxBinIdx, 12u);
  EXPECT_EQ(parsed.reshaperInfo.binCodewordDelta[12], -2);
  // Bin 12, being even, holds -2; bin 13 lies past the maximum and stays 0.
  EXPECT_EQ(parsed.reshaperInfo.binCodewordDelta[13], 0);
  // 3 ue(v) values, 11 magnitudes of 3 bits with their sign bits, the extension flag, the trailing byte.
  EXPECT_EQ(l.in.getNumBitsRead(), 8u + 3 + 5 + 3 + 11 * 4 + 1 + 8);
}

TEST(HLSyntaxReaderWorked, ScalingListScanAndReferences)
{
  initROM();
  // The coefficients follow the whole-block up-right diagonal: the third
  // delta lands at row 2, column 0 of an 8x8 matrix.
  EXPECT_EQ(diagonalScan(8)[3], 16);
  // diagonalScan(n) lists raster positions in scan order: 0, 4, 1, 8 in 4x4 means each
  // anti-diagonal is walked from its lower-left end, which makes 0, 8, 1, 16 in 8x8.
  EXPECT_EQ(diagonalScan(4), (std::vector<int>{ 0, 4, 1, 8, 5, 2, 12, 9, 6, 3, 13, 10, 7, 14, 11, 15 }));
  {
    ScalingList list;
    // 8x8 intra luma: deltas +1, +1, +1, +1, then 0 for the rest.
    Parse p(bitBytes("010 010 010 010 " + std::string(60, '1')));
    // Each 010 is se(v) +1 and each 1 is se(v) 0: starting from 8 the coefficients run 9, 10, 11,
    // 12 at scan positions 0 to 3 (raster 0, 8, 1, 16) and stay 12 for the 60 others.
    p.reader.decodeScalingList(&list, 3, 0);
    const std::vector<int>& c = list.getScalingListAddress(3, 0);
    EXPECT_EQ(c[0], 9);
    EXPECT_EQ(c[8], 10);    // (0, 1)
    EXPECT_EQ(c[1], 11);    // (1, 0)
    EXPECT_EQ(c[16], 12);   // (0, 2)
    EXPECT_EQ(c[63], 12);
  }
  {
    // 64x64: a DC value, then 48 deltas; the lower-right quarter is 0.
    ScalingList list;
    // For size 6 only 48 coefficients are coded, 64 minus the zero 4x4 quarter: the DC se(v) 0
    // gives 8 and the zero deltas keep 8, so 1 + 48 = 49 bits are read and the final 1 stays
    // unread.
    Parse p(bitBytes("1 " + std::string(48, '1') + " 1"));
    p.reader.decodeScalingList(&list, 6, 0);
    EXPECT_EQ(p.in.getNumBitsRead(), 49u);
    EXPECT_EQ(list.getScalingListDC(6, 0), 8);
    EXPECT_EQ(list.getScalingListAddress(6, 0)[0], 8);
    EXPECT_EQ(list.getScalingListAddress(6, 0)[63], 0);
    // Raster 36 is row 4, column 4, inside the zero quarter.
    EXPECT_EQ(list.getScalingListAddress(6, 0)[4 * 8 + 4], 0);
  }
  {
    // A pred delta of 0 for a 16x16 list copies the default and sets DC 16.
    ScalingList list;
    // A DC of 99 set beforehand shows that the parse overwrites it.
    list.setScalingListDC(4, 2, 99);
    std::string text;
    // Each coded list gets pred mode 0 and a delta of ue(v) 0. The skipped pairs, luma at size 1
    // and chroma at size 6, leave 4 + 4 * 6 + 2 = 30 lists.
    for (int sizeId = 1; sizeId <= 6; sizeId++)
      for (int listId = 0; listId < 6; listId++)
        if (!((sizeId == 1 && listId % 3 == 0) || (sizeId == 6 && listId % 3 != 0))) text += "0 1 ";
    Parse p(bitBytes(text));
    p.reader.parseScalingList(&list);
    EXPECT_EQ(list.getScalingListDC(4, 2), 16);
    // A delta of 0 makes the list refer to its own ID, 2.
    EXPECT_EQ(list.getRefMatrixId(4, 2), 2);
    EXPECT_EQ(list.getScalingListAddress(4, 2)[5], 16);
    EXPECT_FALSE(list.getScalingListPredModeFlag(4, 2));
  }
}

TEST(HLSyntaxReaderWorked, VpsAndDps)
{
  VPS vps;
  // 256 layers are written as 255 in the 8-bit count that the bit total below includes.
  vps.setMaxLayers(256);
  // Layer IDs wrap at 128, so entry 255 holds 127.
  for (int i = 0; i < 256; i++) vps.setVPSIncludedLayerId(i % 128, i);
  VPS parsed;
  Parse p(written([&](OutputBitstream& bs) { writeVPS(bs, vps); }));
  p.reader.parseVPS(&parsed);
  EXPECT_EQ(parsed.getMaxLayers(), 256);
  EXPECT_EQ(parsed.getVPSIncludedLayerId(255), 127);
  // 4 bits of ID, 8 of layer count, 8 per layer ID, one flag and 3 trailing bits to close the
  // byte: 2064 bits, 258 bytes.
  EXPECT_EQ(p.in.getNumBitsRead(), 4u + 8 + 256 * 8 + 1 + 3);

  DPS dps;
  // An all-zero ID fails the first check.
  EXPECT_TRUE(raisesCheck([&] { Parse(bitBytes("0000 000 0")).reader.parseDPS(&dps); },
                          "dps_decoding_parameter_set_id equal to zero is reserved and should not be use in a bitstream"));
  // ID 1 passes and the reserved bit set to 1 fails; the check fires after 8 bits, before the ones
  // that follow are read.
  Parse reserved(bitBytes("0001 000 1 11111111"));
  EXPECT_TRUE(raisesCheck([&] { reserved.reader.parseDPS(&dps); }, "dps_reserved_zero_bit must be equal to zero"));
  EXPECT_EQ(reserved.in.getNumBitsRead(), 8u);
}

TEST(HLSyntaxReaderWorked, SpsLayoutDetails)
{
  initROM();
  SPS sps = testSps1080p();
  // Three sub-layers without ordering info: one DPB size, set for index 0, is written, and the
  // parsed SPS must report it for sub-layer 2 as well.
  sps.setMaxTLayers(3);
  sps.sps_sub_layer_ordering_info_present_flag = 0;
  sps.setMaxDecPicBuffering(5, 0);
  sps.chroma_format_idc = CHROMA_400;
  sps.qtbtt_dual_tree_intra_flag = 1;
  // 136 samples: the CTU of 128 plus two minimum blocks of 8 is 144, minus 8; the parsed
  // wraparound flag must come back false.
  sps.pic_width_max_in_luma_samples = 128 + 16 - 8;   // 8 narrower than CTU + 2 minimum blocks
  // List 1 is not coded: the parsed SPS must still count two lists in slot 1 and carry the -3
  // entry copied from list 0.
  sps.rpl1_same_as_rpl0_flag = true;
  sps.createRPLList0(2);
  sps.m_rplList0.getReferencePictureList(1)->setRefPicIdentifier(0, -3, false);
  sps.m_rplList0.getReferencePictureList(1)->setNumberOfShorttermPictures(1);
  SPS parsed;
  Parse p(written([&](OutputBitstream& bs) { writeSPS(bs, sps); }));
  p.reader.parseSPS(&parsed);
  EXPECT_EQ(parsed.getMaxDecPicBuffering(2), 5);
  EXPECT_FALSE(parsed.sps_ref_wraparound_enabled_flag);
  EXPECT_EQ(parsed.num_ref_pic_lists_in_sps[1], 2);
  EXPECT_EQ(parsed.m_rplList1.getReferencePictureList(1)->getRefPicIdentifier(0), -3);
  EXPECT_EQ(parsed.m_maxBtSize[0], parsed.m_minQtSize[0]);
  // The first byte written is 0000 010 0: DPS ID 0, 3 - 1 = 2 sub-layers minus 1 and the first
  // reserved zero, which is 0x04.
  EXPECT_EQ(p.in.getNumBitsLeft(), 0u);

  // The first bits: DPS ID, sub-layers minus 1, five reserved zeros.
  EXPECT_EQ(written([&](OutputBitstream& bs) { writeSPS(bs, sps); })[0], 0x04);
}

TEST(HLSyntaxReaderWorked, PpsDetails)
{
  initROM();
  // 1920x1080 with 128 CTUs is 15 x 9 CTUs, the 1080 rows rounding up.
  SPS sps = testSps1080p();
  PPS pps;
  pps.single_tile_in_pic_flag = false;
  pps.uniform_tile_spacing_flag = true;
  pps.tile_cols_width_minus1 = 3;    // 15 CTUs: 4 + 4 + 4 + 3
  pps.tile_rows_height_minus1 = 4;   // 9 CTUs: 5 + 4
  pps.brick_splitting_present_flag = true;
  // Only tile 0 is split into bricks, with uniform brick height 2.
  pps.brick_split_flag.assign(8, false);
  pps.brick_split_flag[0] = true;
  pps.uniform_brick_spacing_flag.assign(8, false);
  pps.uniform_brick_spacing_flag[0] = true;
  pps.brick_height_minus1.assign(8, 1);
  pps.num_brick_rows_minus1.assign(8, 0);
  pps.brick_row_height_minus1.assign(8, {});
  pps.single_brick_per_slice_flag = false;
  pps.rect_slice_flag = true;
  pps.num_slices_in_pic_minus1 = 1;
  // Two rectangular slices: bricks 0 to 4 and bricks 5 to 7.
  pps.topLeftBrickIdx = { 0, 5 };
  pps.bottomRightBrickIdx = { 4, 7 };
  pps.pps_loop_filter_across_virtual_boundaries_disabled_flag = true;
  pps.pps_num_ver_virtual_boundaries = 1;
  pps.setVirtualBoundaryPosX(0, 800);
  Sets sets(sps, pps);
  const PPS* parsed = sets.manager.getPPS(0);
  // Uniform spacing: the grid follows from the picture size.
  EXPECT_EQ(parsed->num_tile_columns_minus1, 3);
  // The 15 CTU columns split 4, 4, 4, 3 and the 9 rows 5, 4; only the first three widths are
  // listed, the last column takes the rest.
  EXPECT_EQ(parsed->num_tile_rows_minus1, 1);
  EXPECT_EQ(parsed->tileColumnWidth, (std::vector<int>{ 4, 4, 4 }));
  EXPECT_EQ(parsed->NumBricksInPic, 8);
  EXPECT_EQ(parsed->bottomRightBrickIdx[1], 7);
  EXPECT_EQ(parsed->getVirtualBoundaryPosX(0), 800u);
  // Without signalled slice IDs the parsed IDs are the slice indices.
  EXPECT_EQ(parsed->slice_id, (std::vector<int>{ 0, 1 }));

  // 1920 samples: 8 bits per vertical boundary position.
  OutputBitstream bs;
  writePPS(bs, pps, sps);
  PPS single;
  single.pps_loop_filter_across_virtual_boundaries_disabled_flag = true;
  single.pps_num_ver_virtual_boundaries = 1;
  single.setVirtualBoundaryPosX(0, 800);
  OutputBitstream a, b;
  writePPS(a, single, sps);
  single.setVirtualBoundaryPosX(0, 808);
  writePPS(b, single, sps);
  // Only the position differs between the two writes, so equal totals show its code length does
  // not change between 800 and 808.
  EXPECT_EQ(a.getNumberOfWrittenBits(), b.getNumberOfWrittenBits());
}

// ---------------------------------------------------------------------------
// Slice headers
// ---------------------------------------------------------------------------

TEST(HLSyntaxReaderSlice, PocDerivation)
{
  SPS sps = testSps1080p();
  sps.log2_max_pic_order_cnt_lsb = 4;
  PPS pps;
  Sets sets(sps, pps);
  // MaxPocLsb is 16. Prev 30 has LSB 14 and MSB 16: LSB 1 lies 13 below it, at least half of 16,
  // so MSB steps to 32 and POC is 33, while LSB 14 keeps 30. Prev 17 has LSB 1: LSB 15 lies 14
  // above, so MSB drops to 0 and POC is 15.
  const struct { int prev; uint32_t lsb; int poc; } cases[] = { { 30, 1, 33 }, { 30, 14, 30 }, { 17, 1, 17 }, { 17, 15, 15 } };
  for (const auto& c: cases)
  {
    SliceHeaderValues v;
    v.pocLsb = c.lsb;
    Slice slice;
    parseSlice(slice, sets, v, sps, pps, c.prev);
    EXPECT_EQ(slice.getPOC(), c.poc) << "prev " << c.prev << " lsb " << c.lsb;
  }
  // An IDR without reference lists in the SPS: POC = LSBs, empty lists, no TMVP.
  sps.sps_temporal_mvp_enabled_flag = true;
  // The sets are rebuilt because the SPS now enables TMVP, which the IDR must still read as off.
  Sets idrSets(sps, pps);
  SliceHeaderValues v;
  v.nalUnitType = NAL_UNIT_CODED_SLICE_IDR_N_LP;
  v.pocLsb      = 9;
  Slice slice;
  // A previous POC of 100 plays no part for an IDR: POC is the coded LSB, 9.
  parseSlice(slice, idrSets, v, sps, pps, 100);
  EXPECT_EQ(slice.getPOC(), 9);
  EXPECT_EQ(slice.getRPL0()->getNumberOfEntries(), 0);
  EXPECT_FALSE(slice.getEnableTMVPFlag());
}

TEST(HLSyntaxReaderSlice, ReferenceListsAndActiveCounts)
{
  SPS sps = testSps1080p();
  sps.createRPLList0(3);
  sps.createRPLList1(3);
  // List j in each SPS table holds j + 1 short-term entries -1, -2, ..., so index 0 has one entry
  // and index 2 has three.
  for (int j = 0; j < 3; j++)
  {
    for (RPLList* lists: { &sps.m_rplList0, &sps.m_rplList1 })
    {
      ReferencePictureList* rpl = lists->getReferencePictureList(j);
      for (int i = 0; i <= j; i++) rpl->setRefPicIdentifier(i, -(i + 1), false);
      rpl->setNumberOfShorttermPictures(j + 1);
    }
  }
  PPS pps;
  // The P slice below must still get one active reference, the one entry of its list, despite this
  // default of 2.
  pps.num_ref_idx_default_active[0] = 2;
  Sets sets(sps, pps);

  // P slice with one entry in list 0: no override flag, one active reference.
  SliceHeaderValues p;
  p.sliceType = P_SLICE;
  p.rplSpsFlag[0] = true;
  p.rplIdx[0] = 0;
  Slice sp;
  parseSlice(sp, sets, p, sps, pps);
  EXPECT_EQ(sp.getNumRefIdx(REF_PIC_LIST_0), 1);
  EXPECT_EQ(sp.getRPLIdx(REF_PIC_LIST_1), 0);

  // B slice, override, N0 = 3, N1 = 1 (coded in the header).
  SliceHeaderValues b;
  // List 0 index 2 has three entries; the override codes 2 of them as active.
  b.sliceType = B_SLICE;
  b.rplSpsFlag[0] = true;
  b.rplIdx[0] = 2;
  b.numRefIdxActiveOverride = true;
  b.numRefIdxActiveMinus1[0] = 1;
  PPS pps1;
  pps1.rpl1_idx_present_flag = true;
  Sets setsB(sps, pps1);
  // List 1 is coded in the header with one entry, so its parsed SPS index is -1.
  b.rplSpsFlag[1] = false;
  b.rpl[1].setRefPicIdentifier(0, -4, false);
  b.rpl[1].setNumberOfShorttermPictures(1);
  Slice sb;
  parseSlice(sb, setsB, b, sps, pps1);
  EXPECT_EQ(sb.getNumRefIdx(REF_PIC_LIST_0), 2);
  EXPECT_EQ(sb.getNumRefIdx(REF_PIC_LIST_1), 1);
  EXPECT_EQ(sb.getRPL1()->getRefPicIdentifier(0), -4);
  EXPECT_EQ(sb.getRPLIdx(REF_PIC_LIST_1), -1);
}

TEST(HLSyntaxReaderSlice, QpMergeAndAddresses)
{
  SPS sps = testSps1080p();
  // Triangle merging is enabled, so the triangle candidate count is coded.
  sps.sps_triangle_enabled_flag = true;
  PPS pps;
  pps.single_tile_in_pic_flag = false;
  pps.num_tile_columns_minus1 = 2;
  pps.tileColumnWidth = { 5, 5 };
  pps.single_brick_per_slice_flag = false;
  pps.rect_slice_flag = true;
  pps.num_slices_in_pic_minus1 = 2;
  pps.topLeftBrickIdx = { 0, 1, 2 };
  pps.bottomRightBrickIdx = { 0, 1, 2 };
  pps.signalled_slice_id_flag = true;
  pps.signalled_slice_id_length_minus1 = 3;
  // IDs 7, 3 and 12 use 4 bits (length minus 1 is 3); address 12 maps to the third slice, index 2,
  // which is also its last brick.
  pps.slice_id = { 7, 3, 12 };
  Sets sets(sps, pps);
  SliceHeaderValues v;
  v.sliceType = P_SLICE;
  v.sliceAddress = 12;
  v.sixMinusMaxNumMergeCand = 1;
  // Six minus 1 gives 5 merge candidates, and 5 - 5 leaves 0 triangle candidates.
  v.maxNumMergeCandMinusMaxNumTriangleCand = 5;
  // Slice QP = 26 + init_qp_minus26 of 0 + 37 = 63.
  v.qpDelta = 37;
  v.entryPointOffsetsMinus1 = {};
  Slice s;
  parseSlice(s, sets, v, sps, pps);
  EXPECT_EQ(s.getSliceAddress(), 2u);
  EXPECT_EQ(s.getLastBrickIdx(), 2u);
  EXPECT_EQ(s.getMaxNumTriangleCand(), 0u);
  EXPECT_EQ(s.getSliceQp(), 63);

  // 8 bits: 26 + 38 = 64 is above 63 and 26 - 27 = -1 is below 0. 10 bits allow down to -12, so
  // -38 gives -12 and passes while -39 gives -13 and fails on the delta.
  const struct { int qpDelta; int bitDepth; const char* error; } qpCases[] = {
    { 38, 8, "Invalid slice QP" }, { -27, 8, "Invalid slice QP delta" }, { -38, 10, "" }, { -39, 10, "Invalid slice QP delta" } };
  for (const auto& c: qpCases)
  {
    SPS s2 = testSps1080p();
    s2.bit_depth[0] = c.bitDepth;
    Sets sets2(s2, PPS());
    PPS plain;
    SliceHeaderValues q;
    q.qpDelta = c.qpDelta;
    Slice slice;
    // The text is taken first so the passing row can be checked for no exception at all.
    const std::string text = exceptionText([&] { parseSlice(slice, sets2, q, s2, plain); });
    if (*c.error)
      EXPECT_TRUE(raisesCheck([&] { parseSlice(slice, sets2, q, s2, plain); }, c.error)) << c.qpDelta;
    else
      EXPECT_EQ(text, "") << c.qpDelta;
  }
  // The triangle count would be 5 - 6 = -1.
  v.maxNumMergeCandMinusMaxNumTriangleCand = 6;
  Slice bad;
  EXPECT_TRUE(raisesCheck([&] { parseSlice(bad, sets, v, sps, pps); }, "Incorrrect max number of triangle candidates!"));
}

TEST(HLSyntaxReaderSlice, WeightTableAndEntryPoints)
{
  SPS sps = testSps1080p();
  sps.createRPLList0(1);
  ReferencePictureList* rpl = sps.m_rplList0.getReferencePictureList(0);
  // Thirteen short-term references, the same in both SPS lists.
  for (int i = 0; i < 13; i++) rpl->setRefPicIdentifier(i, -(i + 1), false);
  rpl->setNumberOfShorttermPictures(13);
  sps.createRPLList1(1);
  *sps.m_rplList1.getReferencePictureList(0) = *rpl;
  PPS pps;
  pps.pps_weighted_pred_flag = true;
  pps.entropy_coding_sync_enabled_flag = true;
  Sets sets(sps, pps);
  SliceHeaderValues v;
  v.sliceType = P_SLICE;
  v.rplSpsFlag[0] = true;
  v.numRefIdxActiveOverride = true;
  v.numRefIdxActiveMinus1[0] = 12;
  v.lumaLog2WeightDenom = 6;
  v.weights[0].resize(13);
  for (int i = 0; i < 13; i++)
  {
    v.weights[0][size_t(i)].lumaFlag = true;
    // Chroma flags on references 0 to 5 count twice, for Cb and Cr: 13 + 12 = 25 flags, rejected
    // below.
    v.weights[0][size_t(i)].chromaFlag = i < 6;
    // Luma deltas run -5 to 7; with denominator 6 the coded weight is 64 + delta, 59 for reference
    // 0.
    v.weights[0][size_t(i)].deltaWeight[0] = i - 5;
  }
  Slice s;
  EXPECT_TRUE(raisesCheck([&] { parseSlice(s, sets, v, sps, pps); }, "Too many weight flag signalled"));
  v.weights[0][5].chromaFlag = false;   // 13 + 10 = 23 flags
  // -128 is accepted; 128 is rejected below.
  v.weights[0][0].offset[0] = -128;
  parseSlice(s, sets, v, sps, pps);
  WPScalingParam* wp = nullptr;
  s.getWpScaling(REF_PIC_LIST_0, 0, wp);
  EXPECT_EQ(wp[COMPONENT_Y].codedWeight, 64 - 5);
  EXPECT_EQ(wp[COMPONENT_Y].codedOffset, -128);
  v.weights[0][0].offset[0] = 128;
  EXPECT_TRUE(raisesCheck([&] { parseSlice(s, sets, v, sps, pps); }, "Offset out of range"));
}

TEST(HLSyntaxReaderSlice, EntryPointsDiscountEmulationPrevention)
{
  SPS sps = testSps1080p();
  PPS pps;
  pps.entropy_coding_sync_enabled_flag = true;
  Sets sets(sps, pps);
  SliceHeaderValues v;
  v.entryPointOffsetsMinus1 = { 9, 19 };
  // Offsets minus 1 of 9 and 19 code sizes of 10 and 20 bytes in 8-bit fields.
  v.offsetLenMinus1 = 7;
  OutputBitstream bs;
  bs.write(0, 16);
  writeSliceHeader(bs, v, sps, pps);
  Parse p(bs.getFifo());
  // h counts the header bytes, the two zero NAL header bytes included.
  const uint32_t h = uint32_t(bs.getFifo().size());
  // Two emulation-prevention bytes in the header, one in the first substream.
  p.in.pushEmulationPreventionBytePosition(3);
  p.in.pushEmulationPreventionBytePosition(4);
  // This position falls inside the first substream, whose size drops from 10 to 9, while the
  // second keeps 20; the two header positions change neither.
  p.in.pushEmulationPreventionBytePosition(h + 2 + 5);
  // Forty zero bytes of slice data give the substreams bytes to span past the header.
  p.in.getFifo().resize(p.in.getFifo().size() + 40, 0);
  uint32_t header = 0;
  p.in.read(16, header);
  Slice s;
  s.setNalUnitType(NAL_UNIT_CODED_SLICE_TRAIL);
  p.reader.parseSliceHeader(&s, &sets.manager, 0);
  ASSERT_EQ(s.getNumberOfSubstreamSizes(), 2u);
  EXPECT_EQ(s.getSubstreamSize(0), 9u);
  EXPECT_EQ(s.getSubstreamSize(1), 20u);
}

// ---------------------------------------------------------------------------
// Rejected values
// ---------------------------------------------------------------------------

TEST(HLSyntaxReaderErrors, OneBadValueEach)
{
  // Each case changes one field of a valid set, so the expected text pins the check that fires.
  initROM();
  const SPS good = testSps1080p();
  struct Case
  {
    const char*                            name;
    std::function<void(SPS&, PPS&)>        change;
    const char*                            error;
  };
  // CTU 256 codes log2 minus 5 as 3; 1916 is not a multiple of 8; 17 POC bits and a BT size above
  // the CTU give the generic invalid-code text.
  const Case spsCases[] = {
    { "log2 CTU 3", [](SPS& s, PPS&) { s.m_ctuSize = 256; }, "log2_ctu_size_minus5 must be less than or equal to 2" },
    { "width 1916", [](SPS& s, PPS&) { s.pic_width_max_in_luma_samples = 1916; },
      "Coded frame width must be a multiple of Max(8, the minimum unit size)" },
    { "width 0", [](SPS& s, PPS&) { s.pic_width_max_in_luma_samples = 0; }, "pic_width_max_in_luma_samples out of range" },
    { "bit depth 17", [](SPS& s, PPS&) { s.bit_depth[0] = 17; }, "Invalid luma bit depth signalled" },
    { "poc bits 17", [](SPS& s, PPS&) { s.log2_max_pic_order_cnt_lsb = 17; }, "Invalid code" },
    { "min CB above CTU", [](SPS& s, PPS&) { s.log2_min_luma_coding_block_size = 8; },
      "log2_min_luma_coding_block_size_minus2 out of range" },
    { "BT above CTU", [](SPS& s, PPS&) { s.m_maxMttDepth[0] = 1; s.m_maxBtSize[0] = 256; }, "Invalid code" },
    { "wrap offset", [](SPS& s, PPS&) { s.sps_ref_wraparound_enabled_flag = true; s.m_wraparoundOffset = 1928; },
      "sps_ref_wraparound_offset_minus1 out of range" },
    { "qp table", [](SPS& s, PPS&) {
        ChromaQpMappingTableParams p;
        // 113 points in the first table.
        p.num_points_in_qp_table_minus1[0] = 112;
        p.delta_qp_in_val_minus1[0].assign(113, 0);
        p.delta_qp_out_val[0].assign(113, 0);
        s.m_chromaQpMappingTable.setParams(p, 0); },
      "num_points_in_qp_table_minus1 out of range" },
    { "qp out", [](SPS& s, PPS&) {
        ChromaQpMappingTableParams p;
        // An input delta of 64 pushes qpInVal past its range.
        p.delta_qp_in_val_minus1[0] = { 64 };
        s.m_chromaQpMappingTable.setParams(p, 0); },
      "qpInVal out of range" },
  };
  for (const Case& c: spsCases)
  {
    // Each case starts from the good SPS, so only its own change can raise the error.
    SPS s = good;
    PPS unused;
    c.change(s, unused);
    SPS parsed;
    EXPECT_TRUE(raisesCheck([&] { Parse(written([&](OutputBitstream& bs) { writeSPS(bs, s); })).reader.parseSPS(&parsed); },
                            c.error))
      << c.name;
  }

  // Offsets of 13 and -13 lie one past 12 and -12; the tile rows put 16 columns on a 15-CTU width,
  // give the first of two columns the whole width, use INT32_MAX widths, a 10-CTU brick in a 9-CTU
  // tile and 3 slices over 2 bricks.
  const Case ppsCases[] = {
    { "default active 16", [](SPS&, PPS& p) { p.num_ref_idx_default_active[0] = 16; }, "Invalid code read" },
    { "cb offset 13", [](SPS&, PPS& p) { p.pps_cb_qp_offset = 13; }, "Invalid Cb QP offset" },
    { "cr offset -13", [](SPS&, PPS& p) { p.pps_cr_qp_offset = -13; }, "Invalid Cr QP offset" },
    { "1x1 explicit tiles", [](SPS&, PPS& p) { p.single_tile_in_pic_flag = false; },
      "tile colums * rows must be > 1 when explicitly signalled." },
    { "columns past picture", [](SPS&, PPS& p) { p.single_tile_in_pic_flag = false; p.num_tile_columns_minus1 = 15;
        p.tileColumnWidth.assign(15, 1); }, "num_tile_columns_minus1 exceeds the picture width" },
    { "column widths past picture", [](SPS&, PPS& p) { p.single_tile_in_pic_flag = false; p.num_tile_columns_minus1 = 1;
        p.tileColumnWidth = { 15 }; }, "tile_column_width_minus1 exceeds the picture width" },
    { "uniform width overflowing", [](SPS&, PPS& p) { p.single_tile_in_pic_flag = false;
        p.uniform_tile_spacing_flag = true; p.tile_cols_width_minus1 = INT32_MAX; },
      "tile_cols_width_minus1 out of range" },
    { "uniform height overflowing", [](SPS&, PPS& p) { p.single_tile_in_pic_flag = false;
        p.uniform_tile_spacing_flag = true; p.tile_rows_height_minus1 = INT32_MAX; },
      "tile_rows_height_minus1 out of range" },
    { "brick taller than tile", [](SPS&, PPS& p) { p.single_tile_in_pic_flag = false; p.num_tile_columns_minus1 = 1;
        p.tileColumnWidth = { 5 }; p.brick_splitting_present_flag = true; p.brick_split_flag = { true, false };
        p.uniform_brick_spacing_flag = { true, false }; p.brick_height_minus1 = { 9, 0 }; p.num_brick_rows_minus1 = { 0, 0 };
        p.brick_row_height_minus1.assign(2, {}); }, "brick_height_minus1 exceeds the tile height" },
    { "too many slices", [](SPS&, PPS& p) { p.single_tile_in_pic_flag = false; p.num_tile_columns_minus1 = 1;
        p.tileColumnWidth = { 5 }; p.single_brick_per_slice_flag = false; p.num_slices_in_pic_minus1 = 2;
        p.topLeftBrickIdx = { 0, 1, 1 }; p.bottomRightBrickIdx = { 0, 1, 1 }; p.slice_id = { 0, 1, 2 }; },
      "num_slices_in_pic_minus1 exceeds the number of bricks" },
    { "qp offset list of 7", [](SPS&, PPS& p) { p.pps_extension_present_flag = true;
        for (int i = 1; i <= 6; i++) p.rangeExtension.setChromaQpOffsetListEntry(i, 0, 0, 0);
        p.rangeExtension.chromaQpOffsetListLen = 7; }, "Table size exceeds maximum" },
    { "merge level", [](SPS&, PPS& p) { p.log2_parallel_merge_level_minus2 = 6; }, "log2_parallel_merge_level_minus2 out of range" },
    { "no SPS", [](SPS&, PPS& p) { p.pps_seq_parameter_set_id = 5; }, "The SPS 5 of the PPS has not been received" },
  };
  for (const Case& c: ppsCases)
  {
    SPS s = good;
    PPS p;
    c.change(s, p);
    ParameterSetManager m;
    // The SPS is parsed from the case's bytes and stored under ID 0 by hand, so the no-SPS case
    // fails only because its PPS asks for ID 5.
    SPS* stored = new SPS;
    Parse(written([&](OutputBitstream& bs) { writeSPS(bs, s); })).reader.parseSPS(stored);
    m.getSpsMap().storePS(0, stored, nullptr);
    PPS parsed;
    EXPECT_TRUE(raisesCheck([&] { Parse(written([&](OutputBitstream& bs) { writePPS(bs, p, s); })).reader.parsePPS(&parsed, &m); },
                            c.error))
      << c.name;
  }

  // APS values that would index past the records.
  const struct { const char* name; std::string bits; const char* error; } apsCases[] = {
    { "9 chroma alternatives", "00000 000  0 1  0001001", "alf_chroma_num_alt_filters_minus1 exceeds 7" },
    { "LMCS min bin 16", "00000 001  000010001", "lmcs_min_bin_idx exceeds 15" },
    { "LMCS delta max 16", "00000 001  1 000010001", "lmcs_delta_max_bin_idx exceeds 15" },
  };
  // Each APS string is padded with sixteen 1 bits, so the reader still has bits when its check
  // runs.
  for (const auto& c: apsCases)
  {
    APS aps;
    EXPECT_TRUE(raisesCheck([&] { Parse(bitBytes(c.bits + " 1111111111111111")).reader.parseAPS(&aps); }, c.error)) << c.name;
  }
  ScalingList list;
  // Pred mode 0, then delta ue(v) 2 (011) for the very first list, which has no list before it.
  EXPECT_TRUE(raisesCheck([&] { Parse(bitBytes("0 011")).reader.parseScalingList(&list); },
                          "scaling_list_pred_matrix_id_delta points before the first list"));

  // Slice headers.
  PPS pps;
  // These sets hold PPS 0 with a single slice; the cases break that with PPS 3, slice type 3,
  // address 1 and 6 - 6 = 0 merge candidates.
  Sets sets(good, pps);
  const struct { const char* name; std::function<void(SliceHeaderValues&)> change; const char* error; } sliceCases[] = {
    { "unknown PPS", [](SliceHeaderValues& v) { v.ppsId = 3; }, "Invalid PPS" },
    { "slice type 3", [](SliceHeaderValues& v) { v.sliceType = 3; }, "Invalid slice type 3" },
    { "slice id", [](SliceHeaderValues& v) { v.sliceAddress = 1; }, "slice_address 1 matches no slice of the PPS" },
    { "merge 0", [](SliceHeaderValues& v) { v.sliceType = P_SLICE; v.sixMinusMaxNumMergeCand = 6; },
      "six_minus_max_num_merge_cand out of range" },
  };
  for (const auto& c: sliceCases)
  {
    SliceHeaderValues v;
    c.change(v);
    Slice s;
    EXPECT_TRUE(raisesCheck([&] { parseSlice(s, sets, v, good, pps); }, c.error)) << c.name;
  }
}

// ---------------------------------------------------------------------------
// hls_dump
// ---------------------------------------------------------------------------

TEST(HLSyntaxReaderDump, MultiPictureStream)
{
  initROM();
  SPS sps = testSps1080p();
  sps.log2_max_pic_order_cnt_lsb = 8;
  sps.createRPLList0(1);
  sps.createRPLList1(1);
  for (RPLList* l: { &sps.m_rplList0, &sps.m_rplList1 })
  {
    l->getReferencePictureList(0)->setRefPicIdentifier(0, -1, false);
    l->getReferencePictureList(0)->setNumberOfShorttermPictures(1);
  }
  PPS pps;
  // Init QP is 26 + 6 = 32; each slice adds its POC as QP delta, so 32, 33 and 34.
  pps.init_qp_minus26 = 6;
  std::vector<uint8_t> stream;
  // Each unit gets its own NAL header with the given temporal ID, and its escaped bytes are
  // appended to the stream the dump reads.
  auto add = [&](NalUnitType type, int tid, const std::function<void(OutputBitstream&)>& f) {
    NalWriter nal(type, tid);
    f(nal.rbsp());
    appendToByteStream(stream, nal.escaped());
  };
  // Five units in all, SPS, PPS and three slices, matching the 5 the dump must return.
  add(NAL_UNIT_SPS, 0, [&](OutputBitstream& bs) { writeSPS(bs, sps); });
  add(NAL_UNIT_PPS, 0, [&](OutputBitstream& bs) { writePPS(bs, pps, sps); });
  for (int poc = 0; poc < 3; poc++)
  {
    SliceHeaderValues v;
    v.nalUnitType = poc == 0 ? NAL_UNIT_CODED_SLICE_IDR_W_RADL : NAL_UNIT_CODED_SLICE_TRAIL;
    v.sliceType   = poc == 0 ? I_SLICE : B_SLICE;
    v.pocLsb      = uint32_t(poc);
    v.rplSpsFlag[0] = true;
    v.qpDelta = poc;
    add(v.nalUnitType, 0, [&](OutputBitstream& bs) {
      writeSliceHeader(bs, v, sps, pps);
      bs.write(0xA5, 8);   // a byte of slice data
    });
  }
  std::istringstream input(std::string(stream.begin(), stream.end()));
  std::ostringstream out;
  EXPECT_EQ(dumpHighLevelSyntax(input, out), 5);
  const std::string text = out.str();
  EXPECT_NE(text.find("NAL 0: "), std::string::npos) << text;
  EXPECT_NE(text.find("(17) tid 0 layer 0 size"), std::string::npos) << text;
  // Each line is searched on its own, so the listing's order is not pinned; the B slice at POC 2
  // shows refs 1/1 from the SPS lists and QP 34.
  EXPECT_NE(text.find("  SPS id 0 chroma 1 size 1920x1080 ctu 128 bit depth 8/8 poc bits 8 rpl 1/1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  PPS id 0 sps 0 tiles 1x1 rect 1 slices 1 init qp 32\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  slice pps 0 address 0 type I poc 0 qp 32 refs 0/0 entry points 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  slice pps 0 address 0 type B poc 2 qp 34 refs 1/1 entry points 0\n"), std::string::npos) << text;
}

// A later SPS and PPS under the same ids replace the first ones: the PPS of
// five tile columns fits only the second, larger picture.
TEST(HLSyntaxReaderDump, ReplacedSetsShowTheirNewValues)
{
  initROM();
  SPS small = testSps1080p();
  small.pic_width_max_in_luma_samples  = 256;
  small.pic_height_max_in_luma_samples = 128;
  const SPS large = testSps1080p();
  PPS       onePps;
  PPS       tiledPps;
  tiledPps.single_tile_in_pic_flag     = false;
  // Four columns of 3 CTUs leave 3 of the 15 for the fifth; the 256-wide picture is only 2 CTUs
  // wide, so the slice can only be read against the second SPS.
  tiledPps.num_tile_columns_minus1     = 4;
  tiledPps.tileColumnWidth             = { 3, 3, 3, 3 };
  tiledPps.single_brick_per_slice_flag = false;
  tiledPps.rect_slice_flag             = false;
  tiledPps.loop_filter_across_bricks_enabled_flag = true;
  std::vector<uint8_t> stream;
  auto add = [&](NalUnitType type, const std::function<void(OutputBitstream&)>& f) {
    NalWriter nal(type, 0);
    f(nal.rbsp());
    appendToByteStream(stream, nal.escaped());
  };
  add(NAL_UNIT_SPS, [&](OutputBitstream& bs) { writeSPS(bs, small); });
  add(NAL_UNIT_PPS, [&](OutputBitstream& bs) { writePPS(bs, onePps, small); });
  add(NAL_UNIT_SPS, [&](OutputBitstream& bs) { writeSPS(bs, large); });
  add(NAL_UNIT_PPS, [&](OutputBitstream& bs) { writePPS(bs, tiledPps, large); });
  SliceHeaderValues v;
  v.nalUnitType            = NAL_UNIT_CODED_SLICE_IDR_N_LP;
  v.sliceType              = I_SLICE;
  // Five bricks, one per tile, give four entry points; offsets minus 1 of 0 make one-byte
  // substreams that the 8 data bytes cover.
  v.numBricksInSliceMinus1 = 4;
  v.entryPointOffsetsMinus1.assign(4, 0);
  add(v.nalUnitType, [&](OutputBitstream& bs) {
    writeSliceHeader(bs, v, large, tiledPps);
    for (int i = 0; i < 8; i++)
    {
      bs.write(0xA5, 8);   // slice data: a byte for each entry point and more
    }
  });
  std::istringstream input(std::string(stream.begin(), stream.end()));
  std::ostringstream out;
  EXPECT_EQ(dumpHighLevelSyntax(input, out), 5);
  const std::string text = out.str();
  // Any error line would mean the first SPS or the single-tile PPS was still used.
  EXPECT_EQ(std::string::npos, text.find("error")) << text;
  EXPECT_NE(text.find("  SPS id 0 chroma 1 size 1920x1080 ctu 128"), std::string::npos) << text;
  EXPECT_NE(text.find("  PPS id 0 sps 0 tiles 5x1 rect 0"), std::string::npos) << text;
  // QP 26 and four entry points both come from the second SPS and the tiled PPS.
  EXPECT_NE(text.find("  slice pps 0 address 0 type I poc 0 qp 26 refs 0/0 entry points 4\n"), std::string::npos)
    << text;
}

// Tiles split into bricks, the SPS and PPS sent once, pictures of two
// raster-scan slices (the first brick, then the others): the listing reads
// slice addresses as the decoder does, the first after the PPS against its
// tile count, every later one against the picture's bricks, also after
// IDR pictures.
TEST(HLSyntaxReaderDump, SliceAddressesOverSplitTilesAreReadAsTheDecoderReadsThem)
{
  struct Case
  {
    const char*  name;
    StreamLayout layout;
    int          width;
    bool         idrPictures;
  };
  // Split tiles at two widths, with IDR and with trailing pictures, so both the first address
  // after the PPS and later ones are read.
  const Case cases[] = {
    { "two tiles split into bricks, IDR pictures", StreamLayout::SPLIT_TILES, 128, true },
    { "two tiles split into bricks, trailing pictures", StreamLayout::SPLIT_TILES, 128, false },
    { "one tile split into bricks, IDR pictures", StreamLayout::SPLIT_TILE, 96, true },
  };
  for (const Case& c: cases)
  {
    // Seed 31, 8 bits, CTU 32 and 96 rows stay fixed; only the layout, width and IDR use change
    // between rows.
    RandomStreamDraw draw{ CHROMA_420, 8, 32, c.width, 96, c.layout, false, false, false, 31 };
    draw.idrPictures                 = c.idrPictures;
    const std::vector<uint8_t> bytes = writeRandomIntraStream(draw);
    std::istringstream         input(std::string(bytes.begin(), bytes.end()));
    std::ostringstream         out;
    // The return value is not checked here; only the listing matters.
    dumpHighLevelSyntax(input, out);
    const std::string text = out.str();
    EXPECT_EQ(std::string::npos, text.find("error")) << c.name << "\n" << text;
    std::istringstream lines(text);
    std::string        line;
    std::string        addresses;
    while (std::getline(lines, line))
    {
      // Only slice lines count; the character after " address ", 9 characters long, is the
      // address's first digit.
      if (line.rfind("  slice ", 0) == 0)
      {
        addresses += line.substr(line.find(" address ") + 9, 1);
      }
    }
    // Six slices, three pictures of two, with addresses alternating 0 and 1 in every case.
    EXPECT_EQ("010101", addresses) << c.name << "\n" << text;
  }
}

TEST(HLSyntaxReaderSlice, ToolSwitchesAndLongTermMsb)
{
  SPS sps = filterToolsSps();
  sps.long_term_ref_pics_flag = true;
  PPS pps;
  enableDeblockingControl(pps);
  pps.pps_beta_offset_div2 = 3;
  pps.loop_filter_across_slices_enabled_flag = true;
  pps.single_tile_in_pic_flag = false;   // one row of two tiles: entry points are coded
  pps.num_tile_columns_minus1 = 1;
  // Width 7 for the first of two columns, leaving 8 of the 15 CTU columns for the second.
  pps.tileColumnWidth = { 7 };
  pps.single_brick_per_slice_flag = false;
  pps.rect_slice_flag = false;
  pps.loop_filter_across_bricks_enabled_flag = true;
  Sets sets(sps, pps);

  SliceHeaderValues v;
  v.nalUnitType = NAL_UNIT_CODED_SLICE_CRA;
  v.noOutputOfPriorPics = true;
  v.sliceAddress = 1;
  v.sliceType = P_SLICE;
  v.rpl[0].setRefPicIdentifier(0, -2, false);
  // Entry 1 is long-term with LSB 7 and an MSB cycle of 1, so its delta-POC-MSB flag must read as
  // present.
  v.rpl[0].setRefPicIdentifier(1, 7, true);
  v.rpl[0].setNumberOfShorttermPictures(1);
  v.rpl[0].setNumberOfLongtermPictures(1);
  v.deltaPocMsbCycle[0] = { 1 };
  v.saoLuma = true;
  v.alfEnabled = true;
  v.alfApsIdsLuma = { 5, 2 };
  // Chroma IDC 2 enables Cr only; Cb stays off.
  v.alfChromaIdc = 2;
  v.alfApsIdChroma = 6;
  v.numRefIdxActiveOverride = true;
  v.numRefIdxActiveMinus1[0] = 1;
  v.deblockingOverride = true;
  v.deblockingDisabled = false;
  // Under the override the slice offsets -2 and 4 replace the PPS beta of 3.
  v.betaOffsetDiv2 = -2;
  v.tcOffsetDiv2 = 4;
  v.loopFilterAcrossSlices = true;
  v.lmcsEnabled = true;
  v.lmcsApsId = 3;
  v.chromaResidualScale = true;
  v.entryPointOffsetsMinus1 = { 0 };
  Slice s;
  parseSlice(s, sets, v, sps, pps);
  EXPECT_TRUE(s.getNoOutputPriorPicsFlag());
  EXPECT_EQ(s.getSliceAddress(), 1u);
  EXPECT_EQ(s.getNumBricksInSlice(), 1u);
  EXPECT_TRUE(s.getLocalRPL0()->getDeltaPocMsbPresentFlag(1));
  EXPECT_EQ(s.getLocalRPL0()->getDeltaPocMsbCycleLt(1), 1);
  EXPECT_EQ(s.getNumRefIdx(REF_PIC_LIST_0), 2);
  EXPECT_EQ(s.getAlfAPSIdsLuma(), (std::vector<int>{ 5, 2 }));
  EXPECT_FALSE(s.getTileGroupAlfEnabledFlag(COMPONENT_Cb));
  EXPECT_TRUE(s.getTileGroupAlfEnabledFlag(COMPONENT_Cr));
  EXPECT_EQ(s.getTileGroupApsIdChroma(), 6);
  EXPECT_EQ(s.getDeblockingFilterBetaOffsetDiv2(), -2);
  EXPECT_EQ(s.getDeblockingFilterTcOffsetDiv2(), 4);
  EXPECT_TRUE(s.getLFCrossSliceBoundaryFlag());
  EXPECT_EQ(s.getLmcsAPSId(), 3);
  EXPECT_TRUE(s.getLmcsChromaResidualScaleFlag());
  EXPECT_EQ(s.getNumberOfSubstreamSizes(), 1u);

  // Without the override the PPS values hold; a TRAIL slice reads no output flag first.
  SliceHeaderValues t = v;
  t.nalUnitType = NAL_UNIT_CODED_SLICE_TRAIL;
  t.deblockingOverride = false;
  Slice s2;
  parseSlice(s2, sets, t, sps, pps);
  // The copied true value is never coded for TRAIL, so the parsed flag is false.
  EXPECT_FALSE(s2.getNoOutputPriorPicsFlag());
  EXPECT_EQ(s2.getDeblockingFilterBetaOffsetDiv2(), 3);
}

// A switch that the sets leave unread, or that its own flag leaves uncoded,
// is off: the slice object may hold a slice of an earlier picture, coded
// under sets that have since been replaced.
TEST(HLSyntaxReaderSlice, SwitchesLeftUncodedAreOff)
{
  // Tools and deblocking control are on in the first sets and all off in the second.
  SPS tools = filterToolsSps();
  tools.partition_constraints_override_enabled_flag = true;
  PPS deblocking;
  enableDeblockingControl(deblocking);
  Sets withTools(tools, deblocking);
  const SPS plain    = testSps1080p();
  const PPS plainPps;
  Sets      without(plain, plainPps);

  SliceHeaderValues on;
  on.sliceType         = I_SLICE;
  on.saoLuma           = true;
  on.saoChroma         = true;
  on.alfEnabled        = true;
  on.alfApsIdsLuma     = { 1, 2 };
  on.alfChromaIdc      = 3;
  on.alfApsIdChroma    = 4;
  on.partitionOverride = true;
  on.partitionLuma[0] = on.partitionLuma[1] = on.partitionLuma[2] = on.partitionLuma[3] = 1;
  on.deblockingOverride  = true;
  on.lmcsEnabled         = true;
  on.lmcsApsId           = 2;
  on.chromaResidualScale = true;
  // saoAlfOverride chooses whether the SAO, partition, deblocking override and luma ALF fields are
  // checked too; the chroma ALF and LMCS fields are checked in both uses.
  const auto expectOff = [](const Slice& s, bool saoAlfOverride, const std::string& what) {
    if (saoAlfOverride)
    {
      EXPECT_FALSE(s.getSaoEnabledFlag(CHANNEL_TYPE_LUMA)) << what;
      EXPECT_FALSE(s.getSaoEnabledFlag(CHANNEL_TYPE_CHROMA)) << what;
      EXPECT_FALSE(s.getPartitionConstraintsOverrideFlag()) << what;
      EXPECT_FALSE(s.getDeblockingFilterOverrideFlag()) << what;
      EXPECT_FALSE(s.getTileGroupAlfEnabledFlag(COMPONENT_Y)) << what;
      EXPECT_EQ(0, s.getTileGroupNumAps()) << what;
      EXPECT_TRUE(s.getAlfAPSIdsLuma().empty()) << what;
    }
    EXPECT_FALSE(s.getTileGroupAlfEnabledFlag(COMPONENT_Cb)) << what;
    EXPECT_FALSE(s.getTileGroupAlfEnabledFlag(COMPONENT_Cr)) << what;
    EXPECT_EQ(-1, s.getTileGroupApsIdChroma()) << what;
    EXPECT_FALSE(s.getLmcsEnabledFlag()) << what;
    EXPECT_EQ(-1, s.getLmcsAPSId()) << what;
    EXPECT_FALSE(s.getLmcsChromaResidualScaleFlag()) << what;
  };

  // The same Slice object is reused for every parse, so values from an earlier header would linger
  // unless the parser resets them.
  Slice s;
  parseSlice(s, withTools, on, tools, deblocking);
  // The first parse must really set the switches, or the later checks would prove nothing.
  ASSERT_TRUE(s.getPartitionConstraintsOverrideFlag());
  ASSERT_EQ(s.getLmcsAPSId(), 2);
  SliceHeaderValues unset;
  unset.nalUnitType = NAL_UNIT_CODED_SLICE_IDR_N_LP;
  // An IDR under the tool-free sets reads none of these fields, yet each must come back off or -1.
  parseSlice(s, without, unset, plain, plainPps);
  expectOff(s, true, "sets without the tools");

  parseSlice(s, withTools, on, tools, deblocking);
  SliceHeaderValues lumaOnly = on;
  lumaOnly.alfChromaIdc = 0;
  lumaOnly.lmcsEnabled  = false;
  // With chroma ALF IDC 0 and LMCS off, the chroma ALF and LMCS fields reset while luma ALF keeps
  // the IDs 1 and 2 this header coded.
  parseSlice(s, withTools, lumaOnly, tools, deblocking);
  expectOff(s, false, "chroma ALF and LMCS off in the slice");
  EXPECT_EQ(s.getAlfAPSIdsLuma(), (std::vector<int>{ 1, 2 }));
}
