/*
 * Drives one decoder object through single NAL units built by test writers and checks its return
 * value together with the console text it prints. The fixture creates and initialises the decoder
 * for each test and tears its picture buffer down before destroying it. Each feed call replaces
 * m_output, so a test reads the output right after the feed it concerns. Stored parameter sets are
 * checked through the decoder's parameter set manager, not through the return value, which these
 * tests expect to be false.
 */
#include "DecoderLib/DecLib.h"
#include "support/CheckText.h"
#include "support/HLSWriter.h"
#include "support/NalWriter.h"

#include <gtest/gtest.h>

namespace
{
typedef std::vector<uint8_t> Bytes;

// Feeds escaped NAL units to one decoder and keeps what it printed.
class DecLibFeed : public testing::Test
{
protected:
  DecLibFeed()
  {
    m_dec.create();
    m_dec.init();
  }
  ~DecLibFeed() override
  {
    m_dec.deletePicBuffer();
    m_dec.destroy();
  }

  bool feed(const Bytes& escapedUnit)
  {
    InputNALUnit nalu;
    // The unit's bytes keep their emulation-prevention bytes; read(nalu) is applied to them before
    // decode sees the unit.
    nalu.getBitstream().getFifo() = escapedUnit;
    read(nalu);
    // Both values are fresh for every call, so no state carries from one feed to the next through
    // them.
    int skip = 0, lastPoc = 0;
    testing::internal::CaptureStdout();
    bool result = false;
    try
    {
      result = m_dec.decode(nalu, skip, lastPoc);
    }
    catch (...)
    {
      m_output = testing::internal::GetCapturedStdout();
      throw;
    }
    m_output = testing::internal::GetCapturedStdout();
    return result;
  }

  // A nonzero layer ID lets the layer filter test put the SPS on layer 1.
  static Bytes spsUnit(const SPS& sps, uint32_t layerId = 0)
  {
    NalWriter nal(NAL_UNIT_SPS, 0, layerId);
    writeSPS(nal.rbsp(), sps);
    return nal.escaped();
  }
  // A unit whose RBSP is just the trailing bits.
  static Bytes emptyUnit(NalUnitType type)
  {
    NalWriter nal(type);
    writeRbspTrailingBits(nal.rbsp());
    return nal.escaped();
  }

  DecLib      m_dec;
  std::string m_output;
};
}   // namespace

TEST_F(DecLibFeed, LayerFilterIgnoresOtherLayersUnlessAllAreDecoded)
{
  const SPS sps = testSps1080p();
  EXPECT_FALSE(feed(spsUnit(sps, 1)));
  EXPECT_EQ("Warning: found NAL unit with nuh_layer_id equal to 1. Ignoring.\n", m_output);
  EXPECT_EQ(nullptr, m_dec.getParameterSetManager().getSPS(sps.sps_seq_parameter_set_id));

  // -1 makes the decoder take units of every layer, so the same SPS is now stored and no warning
  // is printed.
  m_dec.m_decodeLayerId = -1;
  EXPECT_FALSE(feed(spsUnit(sps, 1)));
  EXPECT_EQ("", m_output);
  EXPECT_NE(nullptr, m_dec.getParameterSetManager().getSPS(sps.sps_seq_parameter_set_id));
}

TEST_F(DecLibFeed, IdenticalParameterSetIsDropped)
{
  const SPS sps = testSps1080p();
  feed(spsUnit(sps));
  const SPS* stored = m_dec.getParameterSetManager().getSPS(sps.sps_seq_parameter_set_id);
  // A byte-identical second SPS must leave the first stored object in place and must not mark its
  // ID as changed.
  feed(spsUnit(sps));
  EXPECT_EQ(stored, m_dec.getParameterSetManager().getSPS(sps.sps_seq_parameter_set_id));
  EXPECT_FALSE(m_dec.getParameterSetManager().getSpsMap().getChangedFlag(sps.sps_seq_parameter_set_id));
}

TEST_F(DecLibFeed, NotesOfUnitsThatAreNotDecoded)
{
  struct Case
  {
    NalUnitType type;
    const char* note;
  };
  const Case cases[] = {
    { NAL_UNIT_RESERVED_NVCL_5, "Note: found reserved NAL unit.\n" },
    { NAL_UNIT_RESERVED_NVCL_23, "Note: found reserved NAL unit.\n" },
    { NAL_UNIT_UNSPECIFIED_28, "Note: found unspecified NAL unit.\n" },
    { NAL_UNIT_UNSPECIFIED_31, "Note: found unspecified NAL unit.\n" },
    { NAL_UNIT_RESERVED_VCL_14, "Note: found reserved VCL NAL unit.\n" },
    { NAL_UNIT_SUFFIX_SEI, "Note: received suffix SEI but no picture currently active.\n" },
    { NAL_UNIT_EOB, "" },
  };
  // Every case goes to the same decoder; none is decoded, so each returns false and prints only
  // its own note, and EOB prints nothing.
  for (const Case& c: cases)
  {
    EXPECT_FALSE(feed(emptyUnit(c.type))) << c.type;
    EXPECT_EQ(c.note, m_output) << c.type;
  }
}

TEST_F(DecLibFeed, PrefixSeisBeforeAReservedVclUnitAreDiscarded)
{
  const Bytes sei = makeSeiNalUnit(NAL_UNIT_PREFIX_SEI, { { 5, Bytes(16, 0x11) } });
  // Two prefix SEIs are queued without any output until a VCL unit arrives.
  feed(sei);
  feed(sei);
  EXPECT_EQ("", m_output);
  // A reserved VCL type drops every queued prefix SEI, printing one line for each after its own
  // note.
  feed(emptyUnit(NAL_UNIT_RESERVED_VCL_13));
  EXPECT_EQ("Note: found reserved VCL NAL unit.\n"
            "Discarding Prefix SEI associated with unknown VCL NAL unit.\n"
            "Discarding Prefix SEI associated with unknown VCL NAL unit.\n",
            m_output);
  // The first reserved unit emptied the queue, so only the note is printed this time.
  feed(emptyUnit(NAL_UNIT_RESERVED_VCL_13));
  EXPECT_EQ("Note: found reserved VCL NAL unit.\n", m_output);
}

TEST_F(DecLibFeed, GradualRandomAccessUnitIsInvalid)
{
  // The GRA type is rejected by a check in decode; the text names the function, the source path
  // and the message.
  const std::string what = exceptionText([&] { feed(emptyUnit(NAL_UNIT_CODED_SLICE_GRA)); });
  expectCheckIn(what, "decode", "../source/Lib/DecoderLib/DecLib", "Invalid NAL unit type");
}

// A unit with nothing after its header fails while the VPS payload is read.
TEST_F(DecLibFeed, VideoParameterSetIsParsedButNotKept)
{
  // A VPS without its fields fails to parse: it is read, not skipped.
  EXPECT_THROW(feed(Bytes{ nalUnitHeader(0, 1, NAL_UNIT_VPS, 1) }), Exception);
}
