/*
 * Exercises the decoder's CU stage on hand-built units. CuScene wires parameter sets, a picture
 * with its coding structure, an optional list-0 reference filled from a formula, and the
 * prediction, transform and reshaping tools as the decoder does at activation. Units are then
 * placed and run through decompressCtu or, via OpenDecCu, through the motion derivation and inter
 * reconstruction steps alone, while motion tests build their neighbourhoods with MotionSetup.
 * Results are read back from the prediction, residual and reconstruction buffers, the two
 * coefficient stages, the decoded-area marks and the stored motion. Units must be placed, with
 * their coefficients or palette set, before a decode, and the tools must be handed to the decoder
 * before any unit is decoded.
 */
#include "DecoderLib/DecCu.h"

#include "CommonLib/InterPrediction.h"
#include "CommonLib/IntraPrediction.h"
#include "CommonLib/MCTSHelper.h"
#include "CommonLib/MotionStorage.h"
#include "CommonLib/Reshape.h"
#include "CommonLib/TrQuant.h"
#include "CommonLib/UnitTools.h"
#include "CommonLib/MotionFixture.h"
#include "CommonLib/UnitFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace
{
// The decoder's CU stage with its steps open to the tests.
class OpenDecCu : public DecCu
{
public:
  using DecCu::m_triangleMergeCtx;
  using DecCu::xDeriveCUMV;
  using DecCu::xReconInter;
};

// A picture being decoded with its own coding structure (prediction and
// residual are the picture's buffers), one reference picture in list 0 for
// inter slices, and the decoder's tools wired as at activation.
struct CuScene
{
  ParamSets       ps;
  Picture         pic;
  Picture         ref;
  Slice*          slice = nullptr;
  TrQuant         trQuant;
  IntraPrediction intra;
  InterPrediction inter;
  Reshape         reshape;
  OpenDecCu       dec;
  // The bit depth of every channel, which also masks refSample.
  int             bitDepth;

  // Bit depths and QP offsets are set first, because the chroma QP table is derived from the
  // chroma offset and ps.finish comes after all of them; for 10 bits the offset is 6 * 2 = 12.
  CuScene(ChromaFormat fmt, SliceType type, int bd = 10, int size = 64) : ps(fmt, size, size, 64), bitDepth(bd)
  {
    for (int ch = 0; ch < MAX_NUM_CHANNEL_TYPE; ch++)
    {
      ps.sps->bit_depth[ch]     = bd;
      ps.sps->m_qpBdOffset[ch]  = 6 * (bd - 8);
    }
    ps.sps->m_chromaQpMappingTable.setParams(ChromaQpMappingTableParams(), ps.sps->m_qpBdOffset[CHANNEL_TYPE_CHROMA]);
    ps.sps->m_chromaQpMappingTable.derivedChromaQPMappingTables();
    ps.finish();
    const Size picSize = Size(SizeType(size), SizeType(size));
    pic.create(fmt, picSize, 64, 80, true);
    pic.finalInit(ps.sps, ps.pps, {}, nullptr);
    pic.createTempBuffers(64);
    pic.cs->createCoeffs();
    pic.allocateNewSlice();
    // The picture's first slice, at POC 8; inter scenes give it one list-0 reference at POC 4.
    slice = pic.slices[0];
    slice->setSliceType(type);
    slice->setDefaultClpRng(*ps.sps);
    slice->setPOC(8);
    slice->setMaxNumMergeCand(6);
    slice->setMaxNumIBCMergeCand(6);
    pic.cs->slice = slice;
    if (type != I_SLICE)
    {
      ref.create(fmt, picSize, 64, 80, true);
      // The reference is written from refSample across the plane and a margin of 80 samples,
      // scaled down for chroma, so that motion reaching past the edges still reads known values.
      for (size_t c = 0; c < ref.buffers[PIC_RECONSTRUCTION].bufs.size(); c++)
      {
        PelBuf& plane = ref.buffers[PIC_RECONSTRUCTION].bufs[c];
        const int m   = int(c == 0 ? 80 : 80 >> getComponentScaleX(ComponentID(c), fmt));
        for (int y = -m; y < int(plane.height) + m; y++)
        {
          for (int x = -m; x < int(plane.width) + m; x++)
          {
            plane.at(x, y) = Pel(refSample(int(c), x, y));
          }
        }
      }
      slice->setRefPic(REF_PIC_LIST_0, 0, &ref);
      slice->setRefPOC(REF_PIC_LIST_0, 0, 4);
      slice->setNumRefIdx(REF_PIC_LIST_0, 1);
    }
    // The tools are initialised before they are handed to the decoder; the reshaper buffers
    // created here are released by the destructor.
    trQuant.init(nullptr, 64, false, false, false, false, false);
    intra.init(fmt, unsigned(bd));
    inter.init(nullptr, fmt, 64);
    inter.resetIBCBuffer(fmt, 64);
    dec.init(&trQuant, &intra, &inter);
    dec.initDecCuReshaper(&reshape, fmt);
  }
  ~CuScene() { dec.destoryDecCuReshaprBuf(); }

  ChromaFormat     fmt() const { return ps.sps->chroma_format_idc; }
  CodingStructure& cs() { return *pic.cs; }

  // A pattern that depends on position and component, masked to the bit depth, so that a copied
  // sample shows where it came from: component 0 at (0, 0) gives 3 * 7 + 5 * 13 = 86.
  int refSample(int c, int x, int y) const { return ((x + 3) * 7 + (y + 5) * 13 + c * 31) & ((1 << bitDepth) - 1); }

  void paintReco(int value)
  {
    for (PelBuf& plane: pic.getRecoBuf().bufs)
    {
      plane.fill(Pel(value));
    }
  }

  // A coding unit with one prediction and one transform unit over the same area.
  CodingUnit& place(const Area& area, PredMode mode, ChannelType ch = CHANNEL_TYPE_LUMA)
  {
    UnitArea unit(fmt(), area);
    // In a dual tree the unit covers only the channel it is placed for.
    if (CS::isDualITree(cs()))
    {
      unit = unit.singleChan(ch);
    }
    CodingUnit& cu      = cs().addCU(unit, ch);
    cu.slice            = slice;
    cu.predMode         = mode;
    // QP 30 and a shared region equal to the unit; both channels predict with DC, direction 1.
    cu.qp               = 30;
    cu.sharedRegionPos  = area.pos();
    cu.sharedRegionSize = area.size();
    PredictionUnit& pu  = cs().addPU(unit, ch);
    pu.intraDir[CHANNEL_TYPE_LUMA]   = 1;   // DC
    pu.intraDir[CHANNEL_TYPE_CHROMA] = 1;
    cs().addTU(unit, ch);
    return cu;
  }

  // The coding unit stands for its CTU: the CTU loop walks the units
  // from the one at the CTU's corner.
  void decode(const CodingUnit& cu) { dec.decompressCtu(cs(), cu); }

  // A coded unit of an earlier picture over the area, its coefficient
  // planes written, after which the structure is cleared for the next
  // picture: the next unit there gets the same plane slices.
  void leaveEarlierPicture(const Area& area)
  {
    TransformUnit& tu = *place(area, MODE_INTRA).firstTU;
    for (uint32_t c = 0; c < tu.blocks.size(); c++)
    {
      if (tu.blocks[c].valid())
      {
        tu.cbf[c] = 1;
        // Marker values, 5 and 77, that a later unit over the same plane slices must not show.
        tu.getCoeffs(ComponentID(c)).fill(5);
        tu.getCoeffsDQ(ComponentID(c)).fill(77);
      }
    }
    cs().initStructData(INT_MAX, false, true);
  }
};

// True when every sample equals value, and so also for an empty buffer.
bool allEqual(const CPelBuf& buf, int value)
{
  for (SizeType y = 0; y < buf.height; y++)
  {
    for (SizeType x = 0; x < buf.width; x++)
    {
      if (buf.at(int(x), int(y)) != value)
      {
        return false;
      }
    }
  }
  return true;
}

bool allZero(const CCoeffBuf& buf)
{
  for (SizeType y = 0; y < buf.height; y++)
  {
    for (SizeType x = 0; x < buf.width; x++)
    {
      if (buf.at(int(x), int(y)) != 0)
      {
        return false;
      }
    }
  }
  return true;
}

// A model that maps every luma value v to v + 32 or so: bin 0 takes 32 code
// words from the last bin.
SliceReshapeInfo shiftingModel()
{
  // The deltas on bins 0 and 15 cancel, so the total number of code words is the same as without
  // them.
  SliceReshapeInfo info;
  info.enabled                = true;
  info.modelPresent           = true;
  info.minBinIdx              = 0;
  info.maxBinIdx              = 15;
  info.binCodewordDelta[0]    = 32;
  info.binCodewordDelta[15]   = -32;
  return info;
}

// The slice of the scene maps luma with the shifting model, its CTUs too.
void mapLuma(CuScene& s)
{
  // The reshaper is built for 10 bits, the scene's default depth, and the model is set before
  // constructReshaper builds its tables from it.
  s.reshape.createDec(10);
  s.reshape.setSliceReshapeModelInfo(shiftingModel());
  s.reshape.constructReshaper();
  s.reshape.setCTUFlag(true);
  s.slice->setLmcsEnabledFlag(true);
}
}   // namespace

TEST(DecCu, IntraBlockWithoutCoefficients)
{
  for (ChromaFormat fmt: { CHROMA_420, CHROMA_400 })
  {
    CuScene s(fmt, I_SLICE);
    // The earlier picture leaves coefficients behind that this unit must not show; its residual is
    // also prefilled with 99.
    s.leaveEarlierPicture(Area(0, 0, 16, 16));
    CodingUnit&     cu = s.place(Area(0, 0, 16, 16), MODE_INTRA);
    TransformUnit&  tu = *cu.firstTU;
    s.cs().getResiBuf(cu).bufs[0].fill(99);
    s.decode(cu);

    for (uint32_t c = 0; c < tu.blocks.size(); c++)
    {
      const ComponentID id  = ComponentID(c);
      const CompArea&   blk = tu.blocks[id];
      const std::string name = "format " + std::to_string(fmt) + " component " + std::to_string(c);
      // No neighbours: DC predicts half the range.
      EXPECT_TRUE(allEqual(s.cs().getPredBuf(blk), 512)) << name;
      EXPECT_TRUE(allEqual(s.cs().getResiBuf(blk), 0)) << name;
      EXPECT_TRUE(allEqual(s.pic.getRecoBuf(blk), 512)) << name;
      // Both coefficient stages read back as zero, not as the earlier picture's 5 and 77.
      EXPECT_TRUE(allZero(tu.getCoeffs(id))) << name;
      EXPECT_TRUE(allZero(tu.getCoeffsDQ(id))) << name;
      EXPECT_TRUE(s.cs().isDecomp(blk.pos(), toChannelType(id))) << name;
    }
  }
}

TEST(DecCu, IntraBlockWithDcCoefficient)
{
  CuScene        s(CHROMA_420, I_SLICE);
  CodingUnit&    cu = s.place(Area(0, 0, 8, 8), MODE_INTRA);
  TransformUnit& tu = *cu.firstTU;
  // The same unit is decoded twice; its coefficients are cleared each round so that only the one
  // DC level is set.
  for (const int level: { 4, -4 })
  {
    tu.getCoeffs(COMPONENT_Y).fill(0);
    tu.getCoeffs(COMPONENT_Y).at(0, 0) = level;
    tu.cbf[COMPONENT_Y]                = 1;
    s.decode(cu);

    // A DC level gives a flat, non-zero residual of its sign on the DC prediction.
    const CPelBuf resi = s.cs().getResiBuf(tu.Y());
    const int     r    = resi.at(0, 0);
    EXPECT_TRUE(level > 0 ? r > 0 : r < 0) << "level " << level << " residual " << r;
    EXPECT_TRUE(allEqual(resi, r)) << "level " << level;
    // At 10 bits DC predicts 512, so the reconstruction is 512 plus the flat residual.
    EXPECT_TRUE(allEqual(s.pic.getRecoBuf(tu.Y()), 512 + r)) << "level " << level;
    EXPECT_TRUE(allEqual(s.cs().getPredBuf(tu.Y()), 512)) << "level " << level;
    EXPECT_NE(tu.getCoeffsDQ(COMPONENT_Y).at(0, 0), 0) << "level " << level;
  }
}

TEST(DecCu, PcmSamplesAreShiftedAndNotMarkedDecoded)
{
  CuScene s(CHROMA_420, I_SLICE);
  s.ps.sps->pcm_sample_bit_depth[CHANNEL_TYPE_LUMA]   = 8;
  s.ps.sps->pcm_sample_bit_depth[CHANNEL_TYPE_CHROMA] = 6;
  CodingUnit&    cu = s.place(Area(8, 8, 8, 8), MODE_INTRA);
  TransformUnit& tu = *cu.firstTU;
  cu.ipcm           = true;
  tu.getPcmbuf(COMPONENT_Y).fill(200);
  tu.getPcmbuf(COMPONENT_Cb).fill(40);
  tu.getPcmbuf(COMPONENT_Cr).fill(1);
  s.decode(cu);
  // PCM samples are shifted up by the sample depth less the PCM depth: 200 << 2 = 800 for luma,
  // and 40 << 4 = 640 and 1 << 4 = 16 for chroma.
  EXPECT_TRUE(allEqual(s.pic.getRecoBuf(tu.Y()), 800));
  EXPECT_TRUE(allEqual(s.pic.getRecoBuf(tu.Cb()), 640));
  EXPECT_TRUE(allEqual(s.pic.getRecoBuf(tu.Cr()), 16));
  EXPECT_FALSE(s.cs().isDecomp(tu.Y().pos(), CHANNEL_TYPE_LUMA));

  // A PCM depth above the sample depth would shift by a negative amount.
  s.ps.sps->pcm_sample_bit_depth[CHANNEL_TYPE_LUMA] = 11;
  EXPECT_TRUE(raisesCheck([&] { s.decode(cu); }, "PCM sample bit depth 11 exceeds the bit depth 10"));
}

// PCM and palette units predict nothing and code no residual: what they
// show of both is zero, never what an earlier picture left in the buffer.
TEST(DecCu, PcmAndPaletteUnitsShowNoPredictionOrResidual)
{
  for (const bool palette: { false, true })
  {
    // Bit depth 8 equals both PCM depths, so PCM samples are copied unshifted and the palette
    // entry 50 needs no scaling.
    CuScene s(CHROMA_420, I_SLICE, 8);
    s.ps.sps->pcm_sample_bit_depth[CHANNEL_TYPE_LUMA]   = 8;
    s.ps.sps->pcm_sample_bit_depth[CHANNEL_TYPE_CHROMA] = 8;
    CodingUnit&    cu = s.place(Area(8, 8, 8, 8), palette ? MODE_PLT : MODE_INTRA);
    TransformUnit& tu = *cu.firstTU;
    cu.qp             = 4;
    cu.ipcm           = !palette;
    for (uint32_t c = 0; c < 3; c++)
    {
      // The PCM plane is also the palette's index map: index 0 everywhere.
      cu.paletteData().paletteSize[c] = 1;
      cu.paletteData().palette[c][0]  = 50;
      tu.getPcmbuf(ComponentID(c)).fill(palette ? 0 : 50);
      // Prediction and residual are prefilled with 99, which must read back as zero.
      s.cs().getPredBuf(cu.blocks[c]).fill(99);
      s.cs().getResiBuf(cu.blocks[c]).fill(99);
    }
    tu.getescapeValue(COMPONENT_Y).fill(0);
    s.decode(cu);

    for (uint32_t c = 0; c < 3; c++)
    {
      const std::string name = std::string(palette ? "palette" : "PCM") + " component " + std::to_string(c);
      EXPECT_TRUE(allEqual(s.pic.getRecoBuf(cu.blocks[c]), 50)) << name;
      EXPECT_TRUE(allEqual(s.cs().getPredBuf(cu.blocks[c]), 0)) << name;
      EXPECT_TRUE(allEqual(s.cs().getResiBuf(cu.blocks[c]), 0)) << name;
    }
  }
}

TEST(DecCu, PaletteEntriesAndEscapes)
{
  CuScene s(CHROMA_420, I_SLICE, 8);
  CodingUnit& cu = s.place(Area(0, 0, 8, 8), MODE_PLT);
  cu.qp          = 4;
  TransformUnit& tu = *cu.firstTU;
  const Pel entries[3][2] = { { 100, 200 }, { 50, 60 }, { 70, 80 } };
  for (int c = 0; c < 3; c++)
  {
    cu.paletteData().paletteSize[c] = 2;
    cu.paletteData().palette[c][0]  = entries[c][0];
    cu.paletteData().palette[c][1]  = entries[c][1];
  }
  // Index of (x, y): row parity, with an escape at (1, 0) and (3, 2), odd
  // columns that chroma never samples.
  PelBuf idx = tu.getcurPLTIdx(COMPONENT_Y);
  for (int y = 0; y < 8; y++)
  {
    for (int x = 0; x < 8; x++)
    {
      idx.at(x, y) = Pel(y & 1);
    }
  }
  // Index 2, equal to the palette size, marks an escape.
  idx.at(1, 0) = 2;
  idx.at(3, 2) = 2;
  tu.getescapeValue(COMPONENT_Y).fill(0);
  tu.getescapeValue(COMPONENT_Y).at(1, 0) = 10;
  tu.getescapeValue(COMPONENT_Y).at(3, 2) = 1000;
  s.decode(cu);

  const CPelBuf y = s.pic.getRecoBuf(tu.Y());
  EXPECT_EQ(y.at(1, 0), 10) << "QP 4, escape 10: (10 x 64 + 32) >> 6";
  EXPECT_EQ(y.at(3, 2), 255) << "clipped to the 8-bit range";
  EXPECT_EQ(y.at(0, 0), 100);
  EXPECT_EQ(y.at(0, 1), 200);
  for (int c = 1; c < 3; c++)
  {
    const CPelBuf chroma = s.pic.getRecoBuf(tu.blocks[c]);
    for (int row = 0; row < 4; row++)
    {
      // A 4:2:0 chroma row r takes luma row 2 * r, whose index is 0, so chroma shows entry 0 and
      // never the escapes at the odd columns.
      EXPECT_EQ(chroma.at(1, row), entries[c][0]) << "chroma from the even luma rows, component " << c;
    }
    EXPECT_TRUE(s.cs().isDecomp(tu.blocks[c].pos(), CHANNEL_TYPE_CHROMA));
  }

  // An index above the palette size would read past the entries.
  idx.at(5, 5) = 3;
  EXPECT_TRUE(raisesCheck([&] { s.decode(cu); }, "Palette index 3 exceeds the palette size 2"));
  // The index is restored first so that only the size check can fire.
  idx.at(5, 5) = 0;
  cu.paletteData().paletteSize[COMPONENT_Y] = 40;
  EXPECT_TRUE(raisesCheck([&] { s.decode(cu); }, "Palette size 40 exceeds 31"));
}

TEST(DecCu, InterCopyByZeroMotion)
{
  for (ChromaFormat fmt: { CHROMA_420, CHROMA_444 })
  {
    // In 4:4:4 the chroma blocks share the luma coordinates; in 4:2:0 they are halved.
    CuScene s(fmt, P_SLICE);
    s.leaveEarlierPicture(Area(16, 8, 16, 16));
    CodingUnit&     cu = s.place(Area(16, 8, 16, 16), MODE_INTER);
    PredictionUnit& pu = *cu.firstPU;
    pu.mergeFlag       = false;
    pu.interDir        = 1;
    pu.refIdx[0]       = 0;
    pu.mvpIdx[0]       = 0;
    pu.mvd[0]          = Mv();
    cu.rootCbf         = true;   // coded, but every block without coefficients
    s.decode(cu);

    for (uint32_t c = 0; c < 3; c++)
    {
      const CompArea&   blk  = cu.blocks[c];
      const CPelBuf     reco = s.pic.getRecoBuf(blk);
      const std::string name = "format " + std::to_string(fmt) + " component " + std::to_string(c);
      // The reconstruction equals the reference sample at the same position, so the derived vector
      // is zero and no residual is added.
      EXPECT_EQ(reco.at(0, 0), s.refSample(int(c), blk.x, blk.y)) << name;
      EXPECT_EQ(reco.at(3, 2), s.refSample(int(c), blk.x + 3, blk.y + 2)) << name;
      EXPECT_TRUE(allEqual(s.cs().getResiBuf(blk), 0)) << name;
      // An inter block without coefficients shows zeros as its dequantised stage too.
      EXPECT_TRUE(allZero(cu.firstTU->getCoeffsDQ(ComponentID(c)))) << name;
    }
    EXPECT_TRUE(s.cs().isDecomp(cu.Y().pos(), CHANNEL_TYPE_LUMA));
    EXPECT_EQ(s.cs().hmvpCands.size(), 1u) << "the unit's motion enters the history list";
  }
}

TEST(DecCu, InterWithoutResidualUnderLumaMapping)
{
  CuScene s(CHROMA_420, P_SLICE);
  mapLuma(s);
  // The forward table must change sample 300, or mapped and unmapped values could not be told
  // apart.
  ASSERT_NE(s.reshape.getFwdLUT()[300], 300) << "the model must change samples";

  for (const bool rootCbf: { false, true })
  {
    // The two passes place their units at x 0 and x 32 so that they do not overlap.
    CodingUnit& cu = s.place(Area(rootCbf ? 32 : 0, 0, 16, 16), MODE_INTER);
    PredictionUnit& pu = *cu.firstPU;
    pu.interDir        = 1;
    pu.refIdx[0]       = 0;
    pu.mvpIdx[0]       = 0;
    cu.rootCbf         = rootCbf;
    // Motion is derived and the unit reconstructed directly, without the CTU loop.
    s.dec.xDeriveCUMV(cu);
    s.dec.xReconInter(cu);

    const CompArea& y    = cu.Y();
    const int       orig = s.refSample(0, y.x + 5, y.y + 3);
    const int       fwd  = s.reshape.getFwdLUT()[orig];
    // In both cases the luma reconstruction is the forward-mapped reference sample.
    EXPECT_EQ(s.pic.getRecoBuf(y).at(5, 3), fwd) << "root cbf " << rootCbf;
    // Without residual the prediction kept for display stays unmapped.
    EXPECT_EQ(s.cs().getPredBuf(y).at(5, 3), rootCbf ? fwd : orig) << "root cbf " << rootCbf;
    EXPECT_EQ(s.pic.getRecoBuf(cu.Cb()).at(1, 1), s.refSample(1, cu.Cb().x + 1, cu.Cb().y + 1))
      << "chroma is not mapped";
  }
}

TEST(DecCu, IbcCombinationsRaise)
{
  const struct
  {
    // Each case sets one tool next to IBC.
    void (*set)(CodingUnit&);
    const char* text;
  } cases[] = {
    { [](CodingUnit& cu) { cu.firstPU->mhIntraFlag = true; }, "IBC and MHIntra cannot be used together" },
    { [](CodingUnit& cu) { cu.affine = true; }, "IBC and Affine cannot be used together" },
    { [](CodingUnit& cu) { cu.firstPU->mmvdMergeFlag = true; }, "IBC and MMVD cannot be used together" },
  };
  for (const auto& c: cases)
  {
    CuScene     s(CHROMA_420, P_SLICE);
    CodingUnit& cu = s.place(Area(16, 16, 8, 8), MODE_IBC);
    c.set(cu);
    const std::string text = exceptionText([&] { s.dec.xReconInter(cu); });
    // The raised text names the function, the source file and the message.
    expectCheckIn(text, "xReconInter", "../source/Lib/DecoderLib/DecCu", c.text);
  }
}

TEST(DecCu, ControlChecks)
{
  CuScene     s(CHROMA_420, I_SLICE);
  CodingUnit& cu = s.place(Area(0, 0, 8, 8), MODE_INTRA);
  // A value past the last prediction mode.
  cu.predMode    = NUMBER_OF_PREDICTION_MODES;
  expectCheckIn(exceptionText([&] { s.decode(cu); }), "decompressCtu",
                "../source/Lib/DecoderLib/DecCu", "Invalid prediction mode");

  // The tool pointers start unset and are checked before use.
  DecCu fresh;
  EXPECT_TRUE(raisesCheck([&] { fresh.decompressCtu(s.cs(), UnitArea(CHROMA_420, Area(0, 0, 64, 64))); },
                          "Coding units decoded before the decoding tools were set"));
}

TEST(DecCu, MvdPrecisionAndWrap)
{
  const struct
  {
    const char* name;
    bool        affine;
    uint8_t     imv;
    Mv          neighbour;
    Mv          mvd;
    Mv          storedMvd;
    Mv          mv;
  } cases[] = {
    { "quarter sample to 1/16", false, 0, Mv(0, 0), Mv(1, -1), Mv(4, -4), Mv(4, -4) },
    { "wraps past the top of 18 bits", false, 0, Mv((1 << 17) - 4, 0), Mv(1, 0), Mv(4, 0), Mv(-(1 << 17), 0) },
    { "wraps past the bottom", false, 0, Mv(-(1 << 17), 0), Mv(-1, 0), Mv(-4, 0), Mv((1 << 17) - 4, 0) },
    { "affine integer precision", true, 2, Mv(0, 0), Mv(1, 0), Mv(16, 0), Mv(16, 0) },
  };
  // Quarter-sample differences are scaled by 4 to 1/16, so 1 becomes 4. The predictor comes from
  // the left neighbour, and vectors wrap in 18 bits: (1 << 17) - 4 + 4 = 131072 becomes -131072,
  // and -131072 - 4 becomes 131068. With affine at integer precision, imv 2, a difference of 1
  // becomes 16.
  for (const auto& c: cases)
  {
    MotionSetup m(P_SLICE);
    OpenDecCu   dec;
    m.inter(Area(0, 16, 16, 16), 1, mvf(c.neighbour.hor, c.neighbour.ver, 0));   // left of the unit
    PredictionUnit& pu = m.current(Area(16, 16, 16, 16));
    CodingUnit&     cu = *pu.cu;
    cu.sharedRegionPos  = cu.lumaPos();
    cu.sharedRegionSize = cu.lumaSize();
    cu.imv              = c.imv;
    cu.affine           = c.affine;
    pu.interDir         = 1;
    pu.refIdx[0]        = 0;
    pu.mvpIdx[0]        = 0;
    pu.mvd[0]           = c.mvd;
    // Both difference fields are set because only one of them is read, depending on affine.
    pu.mvdAffi[0][0]    = c.mvd;
    dec.xDeriveCUMV(cu);
    EXPECT_EQ(c.affine ? pu.mvdAffi[0][0] : pu.mvd[0], c.storedMvd) << c.name;
    EXPECT_EQ(c.affine ? pu.mvAffi[0][0] : pu.mv[0], c.mv) << c.name;
    // Position (20, 20) is inside the unit, so the derived motion has been written into the
    // structure.
    EXPECT_EQ(m.cs().getMotionInfo(Position(20, 20)).mv[0], c.mv) << c.name << ": the motion is spanned";
  }
}

TEST(DecCu, MotionDerivationChecks)
{
  {
    MotionSetup     m(P_SLICE);
    OpenDecCu       dec;
    PredictionUnit& pu = m.current(Area(16, 16, 8, 8));
    pu.mergeFlag       = true;
    pu.mmvdMergeFlag   = true;
    pu.mmvdMergeIdx    = 0;
    pu.mhIntraFlag     = true;
    expectCheckIn(exceptionText([&] { dec.xDeriveCUMV(*pu.cu); }), "xDeriveCUMV", "../source/Lib/DecoderLib/DecCu",
                  "invalid MHIntra");
  }
  {
    CuScene     s(CHROMA_420, P_SLICE);
    CodingUnit& cu = s.place(Area(16, 16, 8, 8), MODE_IBC);
    PredictionUnit& pu = *cu.firstPU;
    pu.interDir        = 1;
    pu.refIdx[0]       = IBC_REF_IDX;
    pu.mvpIdx[0]       = 1;
    // With one IBC candidate, only mvp index 0 is valid.
    s.slice->setMaxNumIBCMergeCand(1);
    EXPECT_TRUE(raisesCheck([&] { s.dec.xDeriveCUMV(cu); }, "mvpIdx for IBC mode should be 0"));

    // A block vector into samples not yet in the reference buffer.
    s.slice->setMaxNumIBCMergeCand(6);
    pu.mvpIdx[0] = 0;
    // Eight samples left of x = 16 reaches (8, 16), which no fill of the IBC buffer has covered.
    pu.mvd[0]    = Mv(-8, 0);
    const std::string text = exceptionText([&] { s.dec.xDeriveCUMV(cu); });
    expectCheckIn(text, "xDeriveCUMV", "../source/Lib/DecoderLib/DecCu", "invalid block vector for IBC detected.");
    EXPECT_EQ(pu.mvd[0], Mv(-8, 0)) << "an IBC unit keeps its coded difference";
    // The vector is the difference scaled to 1/16 sample, -8 * 16 = -128, while the difference
    // itself stays as coded.
    EXPECT_EQ(pu.mv[0], Mv(-128, 0));
  }
}

TEST(DecCu, DualTreeWalksLumaThenChroma)
{
  CuScene s(CHROMA_420, I_SLICE);
  s.ps.sps->qtbtt_dual_tree_intra_flag = true;
  // finish runs after the flag is set so the derived values see the dual tree, and preCalc points
  // the structure at them.
  s.ps.finish();
  s.cs().preCalc = s.ps.pps->pcv.get();
  ASSERT_TRUE(CS::isDualITree(s.cs()));
  CodingUnit& luma   = s.place(Area(0, 0, 16, 16), MODE_INTRA, CHANNEL_TYPE_LUMA);
  // One unit per channel over the same area; decompressCtu is given the area rather than a unit.
  CodingUnit& chroma = s.place(Area(0, 0, 16, 16), MODE_INTRA, CHANNEL_TYPE_CHROMA);
  s.dec.decompressCtu(s.cs(), UnitArea(CHROMA_420, Area(0, 0, 16, 16)));
  EXPECT_TRUE(allEqual(s.pic.getRecoBuf(luma.Y()), 512));
  EXPECT_TRUE(allEqual(s.pic.getRecoBuf(chroma.Cb()), 512));
  EXPECT_TRUE(allEqual(s.pic.getRecoBuf(chroma.Cr()), 512));
  EXPECT_TRUE(s.cs().isDecomp(Position(0, 0), CHANNEL_TYPE_LUMA));
  EXPECT_TRUE(s.cs().isDecomp(Position(0, 0), CHANNEL_TYPE_CHROMA));
}

TEST(DecCu, LosslessUnitKeepsItsReconstructionInPcmBuffers)
{
  CuScene s(CHROMA_420, I_SLICE);
  s.ps.pps->transquant_bypass_enabled_flag = true;
  CodingUnit& cu      = s.place(Area(0, 0, 8, 8), MODE_INTRA);
  cu.transQuantBypass = true;
  TransformUnit& tu   = *cu.firstTU;
  for (int c = 0; c < 3; c++)
  {
    // The PCM buffers are prefilled with 3; after decoding they hold the reconstruction, 512 for
    // DC without residual.
    tu.getPcmbuf(ComponentID(c)).fill(3);
  }
  s.decode(cu);
  for (int c = 0; c < 3; c++)
  {
    EXPECT_TRUE(allEqual(tu.getPcmbuf(ComponentID(c)), 512)) << "component " << c;
  }
}

TEST(DecCu, CombinedInterIntraUnderLumaMapping)
{
  CuScene s(CHROMA_420, P_SLICE);
  mapLuma(s);
  CodingUnit&     cu = s.place(Area(16, 16, 8, 8), MODE_INTER);
  PredictionUnit& pu = *cu.firstPU;
  pu.mhIntraFlag     = true;
  pu.interDir        = 1;
  pu.refIdx[0]       = 0;
  pu.intraDir[CHANNEL_TYPE_LUMA] = 0;   // planar
  cu.rootCbf         = false;
  PU::spanMotionInfo(pu);
  s.dec.xReconInter(cu);

  // No intra neighbours: weights 3 (inter) and 1 (intra, flat half range).
  // Luma is mapped before the blend and not again afterwards.
  const int inter = s.refSample(0, 16 + 2, 16 + 1);
  // The mapped inter sample is weighted 3 and the intra value 512 is weighted 1, plus 2 for
  // rounding, then shifted right by 2.
  const int luma  = (3 * s.reshape.getFwdLUT()[inter] + 512 + 2) >> 2;
  EXPECT_EQ(s.cs().getPredBuf(cu.Y()).at(2, 1), luma);
  EXPECT_EQ(s.pic.getRecoBuf(cu.Y()).at(2, 1), luma);
  // The Cb block of the unit at (16, 16) starts at (8, 8), so its sample (1, 1) blends the
  // unmapped reference sample at (9, 9).
  const int chroma = (3 * s.refSample(1, 8 + 1, 8 + 1) + 512 + 2) >> 2;
  EXPECT_EQ(s.pic.getRecoBuf(cu.Cb()).at(1, 1), chroma);
}

TEST(DecCu, SixParameterAffineAddsTheTopLeftDifference)
{
  MotionSetup     m(P_SLICE);
  OpenDecCu       dec;
  PredictionUnit& pu = m.current(Area(16, 16, 16, 16));
  CodingUnit&     cu = *pu.cu;
  cu.sharedRegionPos  = cu.lumaPos();
  cu.sharedRegionSize = cu.lumaSize();
  cu.affine           = true;
  cu.affineType       = AFFINEMODEL_6PARAM;
  cu.imv              = 0;
  pu.interDir         = 1;
  pu.refIdx[0]        = 0;
  pu.mvpIdx[0]        = 0;
  pu.mvdAffi[0][0]    = Mv(1, 0);
  pu.mvdAffi[0][1]    = Mv(0, 1);
  pu.mvdAffi[0][2]    = Mv(2, 2);
  dec.xDeriveCUMV(cu);
  // Quarter sample to 1/16 on a zero predictor; the right and bottom
  // corners add the top-left difference.
  EXPECT_EQ(pu.mvAffi[0][0], Mv(4, 0));
  EXPECT_EQ(pu.mvAffi[0][1], Mv(4, 4));
  EXPECT_EQ(pu.mvAffi[0][2], Mv(12, 8));
  EXPECT_EQ(pu.mvpNum[0], 2);
}

TEST(DecCu, MergeUnitsTakeTheirCandidate)
{
  MotionSetup m(P_SLICE);
  OpenDecCu   dec;
  // The left neighbour at (0, 16) holds (36, -12), which merge index 0 takes.
  m.inter(Area(0, 16, 16, 16), 1, mvf(36, -12, 0));
  PredictionUnit& pu = m.current(Area(16, 16, 16, 16));
  CodingUnit&     cu = *pu.cu;
  cu.sharedRegionPos  = cu.lumaPos();
  cu.sharedRegionSize = cu.lumaSize();
  pu.mergeFlag        = true;
  pu.mergeIdx         = 0;
  dec.xDeriveCUMV(cu);
  EXPECT_EQ(pu.mv[0], Mv(36, -12));
  // The motion is spanned to the unit's bottom-right sample, (31, 31).
  EXPECT_EQ(m.cs().getMotionInfo(Position(31, 31)).mv[0], Mv(36, -12));

  // A triangle unit builds its list here and writes its motion only when
  // it is reconstructed.
  PredictionUnit& tri = m.current(Area(32, 16, 16, 16));
  tri.cu->triangle    = true;
  tri.mergeFlag       = true;
  dec.xDeriveCUMV(*tri.cu);
  // A built list has at least one candidate, while the area at (40, 20) holds no inter motion yet.
  EXPECT_GT(dec.m_triangleMergeCtx.numValidCand, 0);
  EXPECT_FALSE(m.cs().getMotionInfo(Position(40, 20)).isInter);
}

TEST(DecCu, ChromaResidualScalingSkipsFourSampleBlocks)
{
  const struct
  {
    Area        area;
    bool        scaled;
    const char* name;
  } cases[] = { { Area(0, 0, 8, 8), true, "4x4 chroma" }, { Area(0, 0, 4, 4), false, "2x2 chroma" } };
  for (const auto& c: cases)
  {
    CuScene s(CHROMA_420, I_SLICE);
    s.reshape.createDec(10);
    // Bin 7 takes 32 more code words and then holds the mapped value 512
    // that an empty neighbourhood averages to: its chroma scale is below one.
    SliceReshapeInfo model    = shiftingModel();
    model.binCodewordDelta[7] = 32;
    model.binCodewordDelta[9] = -32;
    s.reshape.setSliceReshapeModelInfo(model);
    s.reshape.constructReshaper();
    s.slice->setLmcsEnabledFlag(true);
    CodingUnit&    cu = s.place(c.area, MODE_INTRA);
    TransformUnit& tu = *cu.firstTU;
    tu.getCoeffs(COMPONENT_Cb).fill(0);
    tu.getCoeffs(COMPONENT_Cb).at(0, 0) = 40;
    tu.cbf[COMPONENT_Cb]                = 1;

    std::vector<Pel> unscaled;
    for (const bool scaling: { false, true })
    {
      // The VPDU position is reset so that each decode derives its chroma scale again.
      s.reshape.resetVPDUPos();
      s.slice->setLmcsChromaResidualScaleFlag(scaling);
      s.decode(cu);
      const CPelBuf resi = s.cs().getResiBuf(tu.Cb());
      if (!scaling)
      {
        // The first row of the unscaled Cb residual is kept for comparison.
        unscaled.assign(resi.buf, resi.buf + resi.width);
        ASSERT_NE(unscaled[0], 0) << c.name;
        continue;
      }
      ASSERT_LT(tu.getChromaAdj(), LMCS_UNIT_SCALE) << c.name;
      std::vector<Pel> expected = unscaled;
      if (c.scaled)
      {
        PelBuf row(expected.data(), SizeType(expected.size()), 1);
        // The expected row is scaled with the same factor and the Cb clipping range the unit uses.
        row.scaleSignal(tu.getChromaAdj(), false, s.slice->clpRng(COMPONENT_Cb));
      }
      for (size_t x = 0; x < expected.size(); x++)
      {
        EXPECT_EQ(resi.at(int(x), 0), expected[x]) << c.name << " column " << x;
      }
      // The scale is below one, so scaling changes the first sample exactly when the block is
      // scaled.
      EXPECT_EQ(c.scaled, expected[0] != unscaled[0]) << c.name;
    }
  }
}

TEST(DecCu, JointChromaResidual)
{
  const struct
  {
    uint8_t     joint;
    ComponentID coded;
    int         numerator;   // the other residual = coded * numerator / 2, rounded down
  } cases[] = { { 1, COMPONENT_Cr, 1 }, { 2, COMPONENT_Cb, 1 }, { 3, COMPONENT_Cb, 2 } };
  for (const auto& c: cases)
  {
    CuScene        s(CHROMA_420, I_SLICE);
    CodingUnit&    cu = s.place(Area(0, 0, 8, 8), MODE_INTRA);
    TransformUnit& tu = *cu.firstTU;
    tu.jointCbCr      = c.joint;
    tu.getCoeffs(c.coded).fill(0);
    tu.getCoeffs(c.coded).at(0, 0) = 24;
    tu.cbf[c.coded]                = 1;
    s.decode(cu);
    const ComponentID other = c.coded == COMPONENT_Cb ? COMPONENT_Cr : COMPONENT_Cb;
    const int         coded = s.cs().getResiBuf(tu.blocks[c.coded]).at(2, 3);
    ASSERT_NE(coded, 0) << "joint " << int(c.joint);
    // A coded residual r gives r >> 1 for numerator 1 and r for numerator 2; for example, 5 gives
    // 2 and 5.
    EXPECT_EQ(s.cs().getResiBuf(tu.blocks[other]).at(2, 3), (coded * c.numerator) >> 1) << "joint " << int(c.joint);
    // DC predicts 512 here, so the other component reconstructs as 512 plus its derived residual.
    EXPECT_EQ(s.pic.getRecoBuf(tu.blocks[other]).at(2, 3), 512 + ((coded * c.numerator) >> 1))
      << "joint " << int(c.joint);
  }
}

TEST(DecCu, MotionAcrossTheTileIsReported)
{
  const struct
  {
    bool        triangle;
    Mv          mvd;
    bool        reported;
  } cases[] = { { false, Mv(4, 0), true }, { false, Mv(-16, 0), false }, { true, Mv(4, 0), false } };
  // A difference of 4 quarter samples moves one sample right, past the tile's right edge. -16
  // moves four samples left and stays inside. The triangle case is not reported.
  for (const auto& c: cases)
  {
    CuScene s(CHROMA_420, P_SLICE);
    // The tile spans x 0 to 31, so the unit at x 16 to 31 ends at its right edge.
    s.pic.mctsInfo.tileArea = Area(0, 0, 32, 64);
    CodingUnit&     cu = s.place(Area(16, 16, 16, 16), MODE_INTER);
    PredictionUnit& pu = *cu.firstPU;
    cu.triangle        = c.triangle;
    pu.mergeFlag       = c.triangle;
    pu.interDir        = 1;
    pu.refIdx[0]       = 0;
    pu.mvpIdx[0]       = 0;
    pu.mvd[0]          = c.mvd;
    testing::internal::CaptureStdout();
    // The global check is on only around the call, so other tests see it off.
    g_mctsDecCheckEnabled = true;
    s.dec.xDeriveCUMV(cu);
    g_mctsDecCheckEnabled = false;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.reported, out.find("DECODER: pu motion vector across tile boundaries (16,16,16,16)\n")
                            != std::string::npos)
      << "triangle " << c.triangle << " mvd " << c.mvd.hor << ": " << out;
  }
}

TEST(DecCu, IbcMergeTakesTheNeighbourVector)
{
  CuScene s(CHROMA_420, P_SLICE);
  // The reconstruction is painted with 100 so that the IBC buffer is filled with known samples.
  s.paintReco(100);
  CodingUnit&     left = s.place(Area(0, 16, 16, 16), MODE_IBC);
  PredictionUnit& lpu  = *left.firstPU;
  lpu.interDir         = 1;
  lpu.refIdx[0]        = IBC_REF_IDX;
  lpu.mv[0]            = Mv(-16 * 16, 0);
  // The left unit's motion is spanned into the structure, where merge reads neighbour candidates,
  // and its area is copied into the IBC buffer.
  PU::spanMotionInfo(lpu);
  s.inter.xFillIBCBuffer(left);

  CodingUnit&     cu = s.place(Area(16, 16, 16, 16), MODE_IBC);
  PredictionUnit& pu = *cu.firstPU;
  pu.mergeFlag       = true;
  pu.mergeIdx        = 0;
  s.dec.xDeriveCUMV(cu);
  EXPECT_EQ(pu.mv[0], Mv(-16 * 16, 0));
  EXPECT_EQ(s.cs().getMotionInfo(Position(20, 20)).mv[0], Mv(-16 * 16, 0));
}

// A block copy takes the samples its vector points at in every component
// the picture has; a picture without chroma planes copies luma alone.
TEST(DecCu, IbcUnitCopiesTheComponentsThePictureHas)
{
  for (ChromaFormat fmt: { CHROMA_420, CHROMA_400 })
  {
    CuScene s(fmt, I_SLICE);
    // Every plane the picture has, three for 4:2:0 and one for 4:0:0, holds the refSample pattern.
    for (size_t c = 0; c < s.pic.getRecoBuf().bufs.size(); c++)
    {
      PelBuf plane = s.pic.getRecoBuf().bufs[c];
      for (int y = 0; y < int(plane.height); y++)
      {
        for (int x = 0; x < int(plane.width); x++)
        {
          plane.at(x, y) = Pel(s.refSample(int(c), x, y));
        }
      }
    }
    CodingUnit& left = s.place(Area(0, 16, 16, 16), MODE_INTRA);
    s.inter.xFillIBCBuffer(left);
    CodingUnit&     cu = s.place(Area(16, 16, 16, 16), MODE_IBC);
    PredictionUnit& pu = *cu.firstPU;
    pu.interDir        = 1;
    pu.refIdx[0]       = IBC_REF_IDX;
    // The vector is 16 samples left in 1/16 units, so luma (3, 5) of the unit at (16, 16) comes
    // from (3, 21), and the Cb block at (8, 8) moves 8 left, so its (2, 1) comes from (2, 9).
    pu.mv[0]           = Mv(-16 * 16, 0);
    cu.rootCbf         = false;
    PU::spanMotionInfo(pu);
    s.dec.xReconInter(cu);
    const std::string name = "format " + std::to_string(fmt);
    EXPECT_EQ(s.pic.getRecoBuf(cu.Y()).at(3, 5), s.refSample(0, 3, 16 + 5)) << name;
    if (fmt != CHROMA_400)
    {
      EXPECT_EQ(s.pic.getRecoBuf(cu.Cb()).at(2, 1), s.refSample(1, 2, 8 + 1)) << name;
      EXPECT_EQ(s.pic.getRecoBuf(cu.Cr()).at(2, 1), s.refSample(2, 2, 8 + 1)) << name;
    }
  }
}

TEST(DecCu, IntraSubPartitions)
{
  const struct
  {
    const char* name;
    Area        cu;
    uint8_t     ispMode;
    Size        part;
  } cases[] = { { "horizontal, 16x8 parts", Area(0, 0, 16, 16), 1, Size(16, 8) },
                { "vertical, 2-wide parts in 4-wide prediction regions", Area(0, 0, 8, 8), 2, Size(2, 8) } };
  for (const auto& c: cases)
  {
    CuScene     s(CHROMA_400, I_SLICE);
    CodingUnit& cu = s.cs().addCU(UnitArea(CHROMA_400, c.cu), CHANNEL_TYPE_LUMA);
    cu.slice       = s.slice;
    cu.predMode    = MODE_INTRA;
    cu.qp          = 30;
    cu.ispMode     = c.ispMode;
    s.cs().addPU(UnitArea(CHROMA_400, c.cu), CHANNEL_TYPE_LUMA).intraDir[CHANNEL_TYPE_LUMA] = 1;
    // Transform units tile the unit with parts of the given size, row by row.
    for (SizeType y = 0; y < c.cu.height; y += c.part.height)
    {
      for (SizeType x = 0; x < c.cu.width; x += c.part.width)
      {
        s.cs().addTU(UnitArea(CHROMA_400, Area(Position(PosType(x), PosType(y)), c.part)), CHANNEL_TYPE_LUMA);
      }
    }
    // Painted with 7 so that any sample the parts leave unwritten shows.
    s.paintReco(7);
    s.decode(cu);
    // Nothing decoded around the unit: every part predicts half the range,
    // later parts from the reconstruction of earlier ones.
    EXPECT_TRUE(allEqual(s.pic.getRecoBuf(cu.Y()), 512)) << c.name;
    EXPECT_TRUE(allEqual(s.cs().getPredBuf(cu.Y()), 512)) << c.name;
    // The bottom-right sample is marked decoded, so the last part was reached.
    EXPECT_TRUE(s.cs().isDecomp(cu.Y().bottomRight(), CHANNEL_TYPE_LUMA)) << c.name;
  }
}
