// P and B pictures written by the CTU writer decode through the whole
// decoder: copies of an intra picture by zero motion with every picture's
// hash verified, and streams of several random-access periods.

#include "CommonLib/UnitTools.h"
#include "support/StreamDecode.h"
#include "support/StreamWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// One entry of a picture's reference lists, as given to InterStream::picture. A positive delta
// names an earlier picture and a negative one a later picture: at POC 6, { -2, true } puts POC 8
// in list 1.
struct Ref
{
  int  delta;    // current POC minus the reference's
  bool backward; // in list 1
};

// The stream and the writer-side pictures of a sequence of pictures on one
// set of parameter sets; each written picture stays as a reference of the
// writer's slices.
class InterStream
{
public:
  // ps is declared before stream, so it is built first and the stream is constructed on a finished
  // parameter object.
  InterStream(ChromaFormat fmt, int size) : ps(fmt, size, size, size), stream(ps) {}

  // Tests change ps (PCM, flags) before this call. start must come before the first picture, since
  // it finishes the parameter sets and writes the SPS and PPS that every later slice uses.
  void start()
  {
    ps.finish();
    stream.writeSps();
    stream.writePps();
  }

  // A picture of one slice; refs fill list 0, then list 1.
  void picture(NalUnitType type, int poc, SliceType sliceType, const std::vector<Ref>& refs, const CtuDecision& ctu,
               const std::vector<int>& kept = {})
  {
    // Each picture gets its own heap-allocated slice and writer, kept in m_pictures. Pointers
    // handed out by xFind therefore stay valid when the vector grows.
    auto slice  = std::make_unique<Slice>();
    auto writer = std::make_unique<CtuStreamWriter>(ps, false);
    initSlice(*slice, ps, sliceType, 26, false);
    slice->setPOC(poc);
    // The writer's picture carries the POC so that xFind can find it as a reference later.
    writer->picture().pic.poc = poc;
    SliceHeaderValues h;
    h.nalUnitType = type;
    h.sliceType   = sliceType;
    // Only the low 8 bits go into the header. The second period's IDR restarts at POC 0 rather
    // than relying on wrap-around.
    h.pocLsb      = uint32_t(poc) & 0xff;
    int  count[2] = { 0, 0 };
    bool before = false, after = false;
    // count[l] is the next index in list l; the identifier is set before the count grows. At POC
    // 2, { { 1, false }, { 2, true } } gives list 0 entry 0 = POC 1 and list 1 entry 0 = POC 0.
    for (const Ref& r: refs)
    {
      const int l = r.backward ? 1 : 0;
      h.rpl[l].setRefPicIdentifier(count[l], r.delta, false);
      h.rpl[l].setNumberOfShorttermPictures(++count[l]);
      Picture* ref = xFind(poc - r.delta);
      slice->setRefPic(RefPicList(l), count[l] - 1, ref);
      slice->setRefPOC(RefPicList(l), count[l] - 1, poc - r.delta);
      before = before || r.delta > 0;
      after  = after || r.delta < 0;
    }
    // Pictures kept for later ones without being referenced now.
    for (int delta: kept)
    {
      h.rpl[0].setRefPicIdentifier(count[0], delta, false);
      h.rpl[0].setNumberOfShorttermPictures(count[0] + 1);
    }
    // The override is signalled only when a list holds more than one entry. For the CRA at POC 8
    // with kept { 6 }, 0 + 1 is not above 1, so no override is written.
    h.numRefIdxActiveOverride = count[0] + int(kept.size()) > 1 || count[1] > 1;
    // std::max keeps an empty list at a value of 0 instead of wrapping the unsigned value below
    // zero.
    h.numRefIdxActiveMinus1[0] = uint32_t(std::max(count[0], 1) - 1);
    h.numRefIdxActiveMinus1[1] = uint32_t(std::max(count[1], 1) - 1);
    slice->setNumRefIdx(REF_PIC_LIST_0, sliceType == I_SLICE ? 0 : count[0]);
    slice->setNumRefIdx(REF_PIC_LIST_1, sliceType == B_SLICE ? count[1] : 0);
    // The slice's merge limits and TMVP flag are taken from the header values. The writer then
    // derives candidates with the same settings the decoder parses.
    slice->setMaxNumMergeCand(6 - h.sixMinusMaxNumMergeCand);
    slice->setMaxNumIBCMergeCand(6 - h.sixMinusMaxNumIbcMergeCand);
    slice->setEnableTMVPFlag(h.tmvp);
    // Low-delay checking holds only when no reference follows the current POC.
    slice->setCheckLDC(!after);
    // Symmetric prediction needs a B slice with exactly one earlier reference in list 0 and one
    // later reference in list 1, and it is enabled only if the SPS allows it.
    const bool symmetric = sliceType == B_SLICE && before && after && count[0] == 1 && count[1] == 1;
    slice->setBiDirPred(ps.sps->sps_smvd_enabled_flag && symmetric, 0, 0);
    stream.writeSlice(h, uniformSlice(*slice, ps, ctu), *writer);
    m_pictures.push_back({ std::move(slice), std::move(writer) });
  }

  // The writer's structure of the last picture, with the motion it derived.
  const CodingStructure& lastWritten() { return m_pictures.back().writer->picture().cs(); }

  CtuParams    ps;
  StreamWriter stream;

private:
  // Searches from the newest picture. After the POC restarts, POC 1 of the second period finds the
  // second IDR at POC 0, not the first.
  Picture* xFind(int poc)
  {
    for (auto it = m_pictures.rbegin(); it != m_pictures.rend(); ++it)
    {
      if (it->writer->picture().pic.poc == poc)
      {
        return &it->writer->picture().pic;
      }
    }
    // A missing POC records a test failure but returns the first written picture, so the slice can
    // still be written.
    ADD_FAILURE() << "no picture " << poc << " written";
    return &m_pictures.front().writer->picture().pic;
  }

  struct Written
  {
    std::unique_ptr<Slice>           slice;
    std::unique_ptr<CtuStreamWriter> writer;
  };
  std::vector<Written> m_pictures;
};

// A skipped merge unit: no residual, with the motion of merge candidate mergeIdx.
CuDecision skipped(unsigned mergeIdx)
{
  CuDecision cu;
  cu.predMode       = MODE_INTER;
  cu.skip           = true;
  cu.inter.merge    = true;
  cu.inter.mergeIdx = mergeIdx;
  return cu;
}

// An AMVP unit with no vector difference set. interDir is a bit mask (1 = list 0, 2 = list 1, 3 =
// both), as the loops below read it. mvpIdx selects the predictor in both lists.
CuDecision explicitZero(unsigned interDir, unsigned mvpIdx)
{
  CuDecision cu;
  cu.predMode        = MODE_INTER;
  cu.inter.interDir  = interDir;
  cu.inter.mvpIdx[0] = cu.inter.mvpIdx[1] = mvpIdx;
  return cu;
}

// Four 32x32 units of a 64x64 CTU.
CtuDecision quarters(const std::vector<CuDecision>& cus)
{
  // In split order: one quad split of the 64x64 CTU, then no split for each 32x32 quadrant. The
  // cus fill the quadrants in z-order.
  CtuDecision ctu;
  ctu.splits = { CU_QUAD_SPLIT, CU_DONT_SPLIT, CU_DONT_SPLIT, CU_DONT_SPLIT, CU_DONT_SPLIT };
  ctu.cus    = cus;
  return ctu;
}
}   // namespace

TEST(DecLibInterStream, ZeroMotionCopiesOfAnIntraPictureDecodeWithTheirHashes)
{
  struct Case
  {
    const char*  name;
    ChromaFormat fmt;
    bool         pcm;   // otherwise flat
    HashType     hash;
  };
  const Case cases[] = { { "PCM 4:2:0", CHROMA_420, true, HASHTYPE_MD5 },
                         { "PCM 4:4:4", CHROMA_444, true, HASHTYPE_CRC },
                         { "flat 4:2:2", CHROMA_422, false, HASHTYPE_CHECKSUM },
                         { "PCM 4:0:0", CHROMA_400, true, HASHTYPE_MD5 } };
  // Each case builds a fresh stream and parameter set.
  for (const Case& c: cases)
  {
    InterStream s(c.fmt, 64);
    if (c.pcm)
    {
      s.ps.enablePcm(8, true);
    }
    s.start();

    PelStorage expected;
    const Pel  mid[MAX_NUM_COMPONENT] = { 128, 128, 128 };
    // In the flat case the unit decisions stay default, and the hashes expect every picture to be
    // 128 in all planes.
    fillFlat(expected, s.ps, mid);
    std::vector<CuDecision> intra(4);
    // The c.pcm condition skips the whole loop for the flat case.
    for (int q = 0; q < 4 && c.pcm; q++)
    {
      intra[q].pcm = true;
      for (size_t k = 0; k < expected.bufs.size(); k++)
      {
        const ComponentID comp = ComponentID(k);
        // Chroma quadrants shrink by the format's scale. In 4:2:0, quadrant 3 of a chroma plane is
        // 16x16 at (16, 16).
        const int sx = int(getComponentScaleX(comp, c.fmt)), sy = int(getComponentScaleY(comp, c.fmt));
        const int w = 32 >> sx, h = 32 >> sy, x0 = (q % 2) * w, y0 = (q / 2) * h;
        for (int y = 0; y < h; y++)
        {
          for (int x = 0; x < w; x++)
          {
            const Pel v = Pel((x * 7 + y * 13 + q * 29 + int(k) * 41) & 255);
            intra[q].pcmSamples[k].push_back(v);
            expected.bufs[k].at(x0 + x, y0 + y) = v;
          }
        }
      }
    }
    // Each picture is followed by the hash of its expected samples. The inter pictures copy the
    // intra picture unchanged, so one expected buffer serves all three.
    s.picture(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0, I_SLICE, {}, quarters(intra));
    s.stream.writeHash(expected, c.hash);
    // Every merge candidate of these pictures has zero motion, and every
    // predictor of an explicit vector is zero.
    s.picture(NAL_UNIT_CODED_SLICE_TRAIL, 1, P_SLICE, { { 1, false } },
              quarters({ skipped(0), skipped(1), explicitZero(1, 0), skipped(5) }));
    s.stream.writeHash(expected, c.hash);
    s.picture(NAL_UNIT_CODED_SLICE_TRAIL, 2, B_SLICE, { { 1, false }, { 2, true } },
              quarters({ skipped(0), explicitZero(3, 1), explicitZero(2, 0), skipped(2) }));
    s.stream.writeHash(expected, c.hash);
    // Three pictures, each with a verified hash and none differing.
    const Decoded d = decodeStream(s.stream.bytes());
    EXPECT_EQ(3u, d.pictures) << c.name << "\n" << d.log;
    EXPECT_EQ(3u, d.hashes) << c.name << "\n" << d.log;
    EXPECT_EQ(0u, d.mismatches) << c.name << "\n" << d.log;
  }
}

TEST(DecLibInterStream, PeriodsWithLeadingPicturesAndResentParameterSetsDecode)
{
  InterStream s(CHROMA_420, 64);
  s.start();
  PelStorage expected;
  const Pel  mid[MAX_NUM_COMPONENT] = { 128, 128, 128 };
  fillFlat(expected, s.ps, mid);
  const CtuDecision intra = quarters({ CuDecision(), CuDecision(), CuDecision(), CuDecision() });
  const CtuDecision uni   = quarters({ skipped(0), explicitZero(1, 0), skipped(3), explicitZero(1, 1) });
  const CtuDecision bi    = quarters({ explicitZero(3, 0), skipped(1), explicitZero(2, 1), skipped(0) });
  // Every picture is written with the hash of the same flat picture, since all motion is zero.
  const auto        pic   = [&](NalUnitType type, int poc, SliceType t, const std::vector<Ref>& refs,
                         const CtuDecision& ctu, const std::vector<int>& kept = {}) {
    s.picture(type, poc, t, refs, ctu, kept);
    s.stream.writeHash(expected, HASHTYPE_MD5);
  };
  pic(NAL_UNIT_CODED_SLICE_IDR_W_RADL, 0, I_SLICE, {}, intra);
  pic(NAL_UNIT_CODED_SLICE_TRAIL, 1, P_SLICE, { { 1, false } }, uni);
  pic(NAL_UNIT_CODED_SLICE_TRAIL, 2, B_SLICE, { { 1, false }, { 2, true } }, bi);
  // A CRA keeping picture 2 for its skipped-over leading picture.
  pic(NAL_UNIT_CODED_SLICE_CRA, 8, I_SLICE, {}, intra, { 6 });
  pic(NAL_UNIT_CODED_SLICE_RASL, 6, B_SLICE, { { 4, false }, { -2, true } }, bi);
  pic(NAL_UNIT_CODED_SLICE_RADL, 7, P_SLICE, { { -1, false } }, uni);
  pic(NAL_UNIT_CODED_SLICE_TRAIL, 9, P_SLICE, { { 1, false } }, uni);
  // The same sets again, then a changed PPS before the next period.
  s.stream.writeSps();
  s.stream.writePps();
  pic(NAL_UNIT_CODED_SLICE_TRAIL, 10, B_SLICE, { { 1, false }, { 2, true } }, bi);
  // Only the PPS changes, so only the PPS is rewritten before the new IDR.
  s.ps.pps->cabac_init_present_flag = true;
  s.ps.finish();
  s.stream.writePps();
  pic(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0, I_SLICE, {}, intra);
  pic(NAL_UNIT_CODED_SLICE_TRAIL, 1, P_SLICE, { { 1, false } }, uni);
  const Decoded d = decodeStream(s.stream.bytes());
  // Ten pictures are counted: POC 0, 1, 2, 8, 6, 7, 9, 10, 0, 1, with the RASL picture included.
  EXPECT_EQ(10u, d.pictures) << d.log;
  EXPECT_EQ(10u, d.hashes) << d.log;
  EXPECT_EQ(0u, d.mismatches) << d.log;
  // The decoder must never have to invent a missing reference picture for this stream.
  EXPECT_EQ(0u, occurrences(d.log, "inserting lost poc")) << d.log;
}

TEST(DecLibInterStream, MotionTheWriterDerivesIsTheMotionTheDecoderUses)
{
  // Whole-sample vectors of two-sample steps, so that every candidate,
  // averaged ones included, moves by whole samples and the expected
  // picture is the reference shifted unit by unit.
  InterStream s(CHROMA_444, 64);
  s.ps.enablePcm(8, true);
  // Deblocking is turned off so that the expected pictures are plain shifted copies with no
  // filtered edges.
  s.ps.pps->deblocking_filter_control_present_flag = true;
  s.ps.pps->pps_deblocking_filter_disabled_flag    = true;
  s.start();

  PelStorage reference;
  const Pel  zero[MAX_NUM_COMPONENT] = { 0, 0, 0 };
  fillFlat(reference, s.ps, zero);
  std::vector<CuDecision> intra(4);
  for (int q = 0; q < 4; q++)
  {
    intra[q].pcm = true;
    for (size_t k = 0; k < reference.bufs.size(); k++)
    {
      const int x0 = (q % 2) * 32, y0 = (q / 2) * 32;
      for (int y = 0; y < 32; y++)
      {
        for (int x = 0; x < 32; x++)
        {
          // The pattern varies along both axes and per component, so a wrong shift changes the
          // hash.
          const Pel v = Pel(((x0 + x) * 5 + (y0 + y) * 3 * (x0 + x + 1) + int(k) * 77) & 255);
          intra[q].pcmSamples[k].push_back(v);
          reference.bufs[k].at(x0 + x, y0 + y) = v;
        }
      }
    }
  }
  s.picture(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0, I_SLICE, {}, quarters(intra));
  s.stream.writeHash(reference, HASHTYPE_MD5);

  // Sixteen 16x16 units: explicit vectors, then merges that pick them up
  // from the neighbours and the history.
  const auto moved = [](int x, int y, unsigned mvp) {
    CuDecision cu = explicitZero(1, mvp);
    // mvd is in quarter samples, so one step of 8 is two samples. With a zero predictor, moved(1,
    // 0, 0) becomes a derived vector of 32 in sixteenth samples, an offset of 2.
    cu.inter.mvd[0] = Mv(8 * x, 8 * y);   // quarter samples
    return cu;
  };
  CtuDecision ctu;
  // One quad split of the CTU, then each 32x32 quadrant is split into four 16x16 leaves, giving 16
  // units.
  ctu.splits = { CU_QUAD_SPLIT };
  for (int q = 0; q < 4; q++)
  {
    ctu.splits.insert(ctu.splits.end(),
                      { CU_QUAD_SPLIT, CU_DONT_SPLIT, CU_DONT_SPLIT, CU_DONT_SPLIT, CU_DONT_SPLIT });
  }
  ctu.cus = { moved(1, 0, 0),  skipped(0),      moved(-2, 1, 1), skipped(1),
              moved(0, -3, 0), skipped(2),      skipped(4),      moved(2, 2, 1),
              skipped(3),      moved(-1, 0, 1), skipped(5),      skipped(1),
              moved(3, -1, 0), skipped(0),      skipped(2),      moved(0, 0, 1) };
  s.picture(NAL_UNIT_CODED_SLICE_TRAIL, 1, P_SLICE, { { 1, false } }, ctu);

  PelStorage     expected;
  fillFlat(expected, s.ps, zero);
  const CodingStructure& cs = s.lastWritten();
  ASSERT_EQ(16u, cs.cus.size());
  int moving = 0;
  for (const CodingUnit* cu: cs.cus)
  {
    const Mv mv = cu->firstPU->mv[0];
    ASSERT_TRUE(CU::isInter(*cu));
    // Derived vectors are in sixteenth samples. A multiple of 16 is a whole-sample shift, which
    // the expected picture below can model.
    ASSERT_EQ(0, mv.hor % 16) << "unit " << cu->idx;
    ASSERT_EQ(0, mv.ver % 16) << "unit " << cu->idx;
    moving += mv.hor != 0 || mv.ver != 0;
    const Area a = cu->Y();
    for (size_t k = 0; k < expected.bufs.size(); k++)
    {
      for (int y = a.y; y < a.y + int(a.height); y++)
      {
        for (int x = a.x; x < a.x + int(a.width); x++)
        {
          // Reference positions are clamped to 0..63 to follow the padding outside the picture.
          // For x = 62 and hor = 48, 65 clamps to 63.
          const int rx = std::min(std::max(x + mv.hor / 16, 0), 63);
          const int ry = std::min(std::max(y + mv.ver / 16, 0), 63);
          expected.bufs[k].at(x, y) = reference.bufs[k].at(rx, ry);
        }
      }
    }
  }
  // At least 12 of the 16 units must move, so zero-motion copies alone cannot pass.
  EXPECT_GE(moving, 12);
  s.stream.writeHash(expected, HASHTYPE_MD5);

  // A B picture predicting from both: list 0 the P picture, list 1 the PCM
  // picture; bi-prediction averages the two shifted references.
  const auto both = [](int x0, int y0, int x1, int y1) {
    CuDecision cu = explicitZero(3, 0);
    cu.inter.mvd[0] = Mv(8 * x0, 8 * y0);
    cu.inter.mvd[1] = Mv(8 * x1, 8 * y1);
    return cu;
  };
  CuDecision fromL1 = explicitZero(2, 1);
  // A list-1-only unit whose difference is (-16, 8) quarter samples, that is 4 samples left and 2
  // down.
  fromL1.inter.mvd[1] = Mv(-16, 8);
  ctu.cus = { both(1, 0, -1, 1), skipped(0), fromL1,          skipped(1),
              both(0, 2, 2, 0),  skipped(2), skipped(3),      moved(1, 1, 0),
              skipped(4),        both(-2, -1, 0, 3), skipped(1), skipped(5),
              fromL1,            skipped(0), both(2, 2, -2, -2), skipped(2) };
  s.picture(NAL_UNIT_CODED_SLICE_TRAIL, 2, B_SLICE, { { 1, false }, { 2, true } }, ctu);
  // List 0 is POC 1, whose samples are the P picture's expected buffer. List 1 is POC 0, the PCM
  // picture.
  const PelStorage* refs[2] = { &expected, &reference };
  PelStorage        bipred;
  fillFlat(bipred, s.ps, zero);
  const CodingStructure& bcs = s.lastWritten();
  ASSERT_EQ(16u, bcs.cus.size());
  int bi = 0;
  for (const CodingUnit* cu: bcs.cus)
  {
    const PredictionUnit& pu = *cu->firstPU;
    bi += pu.interDir == 3;
    for (int l = 0; l < 2; l++)
    {
      // Only vectors of the lists a unit uses need to be whole-sample.
      ASSERT_TRUE((pu.interDir & (1 << l)) == 0 || (pu.mv[l].hor % 16 == 0 && pu.mv[l].ver % 16 == 0))
        << "unit " << cu->idx << " list " << l;
    }
    const Area a = cu->Y();
    for (size_t k = 0; k < bipred.bufs.size(); k++)
    {
      for (int y = a.y; y < a.y + int(a.height); y++)
      {
        for (int x = a.x; x < a.x + int(a.width); x++)
        {
          int sum = 0;
          for (int l = 0; l < 2; l++)
          {
            if ((pu.interDir & (1 << l)) != 0)
            {
              const int rx = std::min(std::max(x + pu.mv[l].hor / 16, 0), 63);
              const int ry = std::min(std::max(y + pu.mv[l].ver / 16, 0), 63);
              sum += refs[l]->bufs[k].at(rx, ry);
            }
          }
          // Bi-prediction is expected to round the average upward: 3 and 4 give (7 + 1) >> 1 = 4.
          // A single list uses its sample directly.
          bipred.bufs[k].at(x, y) = Pel(pu.interDir == 3 ? (sum + 1) >> 1 : sum);
        }
      }
    }
  }
  // At least 6 of the 16 units must predict from both lists.
  EXPECT_GE(bi, 6);
  s.stream.writeHash(bipred, HASHTYPE_MD5);
  const Decoded d = decodeStream(s.stream.bytes());
  EXPECT_EQ(3u, d.hashes) << d.log;
  EXPECT_EQ(0u, d.mismatches) << d.log;
}

TEST(DecLibInterStream, BlockCopiesOfPcmAndPaletteUnitsDecodeWithTheirHash)
{
  // One 64x64 CTU of 16x16 units: PCM units, then block copies of them
  // 32 samples to the left; palette units, then block copies of those.
  InterStream s(CHROMA_444, 64);
  SPS&        sps = *s.ps.sps;
  s.ps.enablePcm(8, true);
  sps.sps_ibc_enabled_flag          = true;
  sps.sps_palette_enabled_flag      = true;
  // AMVR is enabled so that the copy unit can signal imv.
  sps.sps_amvr_enabled_flag         = true;
  s.ps.pps->deblocking_filter_control_present_flag = true;
  s.ps.pps->pps_deblocking_filter_disabled_flag    = true;
  s.start();

  std::vector<CuDecision> cus;
  for (int u = 0; u < 4; u++)
  {
    CuDecision pcm;
    pcm.pcm = true;
    for (int k = 0; k < 3; k++)
    {
      for (int i = 0; i < 256; i++)
      {
        // 256 samples, one per position of a 16x16 unit, for each of the three planes.
        pcm.pcmSamples[k].push_back(Pel((i * 7 + (i / 16) * 11 + u * 50 + k * 90) & 255));
      }
    }
    cus.push_back(pcm);
  }
  CuDecision copy;   // 32 samples to the left, from the zero predictor
  copy.predMode       = MODE_IBC;
  // Units 4 to 7 fill the top-right quadrant. With imv = 1 this difference becomes the block
  // vector -32 * 16 checked below, so each copies the PCM unit 32 samples to its left.
  copy.inter.mvd[0]   = Mv(-32, 0);
  copy.imv            = 1;
  CuDecision merged;   // the vector of the left or the above neighbour
  merged.predMode    = MODE_IBC;
  merged.skip        = true;
  merged.inter.merge = true;
  cus.insert(cus.end(), { copy, merged, merged, merged });
  CuDecision palette;
  palette.predMode           = MODE_PLT;
  palette.palette.newEntries = { { 10, 20, 30 }, { 200, 100, 50 }, { 90, 90, 90 } };
  // The last fields of the runs sum to 256: 20 + 12 + 100 + 50 + 74.
  palette.palette.runs       = { { false, 0, 20 }, { true, 0, 12 }, { false, 1, 100 }, { true, 0, 50 },
                                 { false, 2, 74 } };
  cus.push_back(palette);
  // The reused indices refer to the palette carried over from the unit before; one new entry is
  // added.
  palette.palette.reused     = { 0, 2 };
  palette.palette.newEntries = { { 1, 2, 3 } };
  palette.palette.rotation   = true;
  palette.palette.runs       = { { false, 1, 16 }, { true, 0, 16 }, { false, 0, 224 } };
  cus.push_back(palette);
  // The decisions are reset so that runs, rotation and reused entries from the previous palette do
  // not carry over.
  palette.palette            = PaletteDecisions();
  palette.palette.newEntries = { { 250, 5, 128 } };
  palette.palette.runs       = { { false, 0, 256 } };
  cus.push_back(palette);
  palette.palette            = PaletteDecisions();
  palette.palette.reused     = { 1 };
  palette.palette.runs       = { { false, 0, 256 } };
  cus.push_back(palette);
  // The bottom-right quadrant merges block vectors, so it copies the palette units 32 samples to
  // its left.
  cus.insert(cus.end(), { merged, merged, merged, merged });
  CtuDecision ctu;
  ctu.splits = { CU_QUAD_SPLIT };
  for (int q = 0; q < 4; q++)
  {
    ctu.splits.insert(ctu.splits.end(),
                      { CU_QUAD_SPLIT, CU_DONT_SPLIT, CU_DONT_SPLIT, CU_DONT_SPLIT, CU_DONT_SPLIT });
  }
  ctu.cus = cus;
  s.picture(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0, I_SLICE, {}, ctu);

  // The expected picture from the writer's units: PCM samples, palette
  // entries by index, and copies by the vectors the writer derived.
  const CodingStructure& cs = s.lastWritten();
  ASSERT_EQ(16u, cs.cus.size());
  PelStorage expected;
  const Pel  zero[MAX_NUM_COMPONENT] = { 0, 0, 0 };
  fillFlat(expected, s.ps, zero);
  for (const CodingUnit* cu: cs.cus)
  {
    const Area a = cu->Y();
    const Mv   bv = cu->firstPU->mv[0];
    if (CU::isIBC(*cu))
    {
      // Every block copy must have resolved to 32 samples left, including the merged ones.
      EXPECT_EQ(Mv(-32 * 16, 0), bv) << "unit " << cu->idx;
    }
    for (int k = 0; k < 3; k++)
    {
      const ComponentID comp = ComponentID(k);
      for (unsigned y = 0; y < a.height; y++)
      {
        for (unsigned x = 0; x < a.width; x++)
        {
          Pel& v = expected.bufs[k].at(a.x + x, a.y + y);
          if (cu->ipcm)
          {
            v = cu->firstTU->getPcmbuf(comp).at(x, y);
          }
          else if (CU::isPLT(*cu))
          {
            // One index map, read from luma, selects the entry for all three planes in 4:4:4.
            v = cu->paletteData().palette[k][cu->firstTU->getcurPLTIdx(COMPONENT_Y).at(x, y)];
          }
          else
          {
            // A copy reads from expected itself. This works because each source unit comes earlier
            // in cs.cus and is already filled.
            v = expected.bufs[k].at(a.x + int(x) + bv.hor / 16, a.y + int(y) + bv.ver / 16);
          }
        }
      }
    }
  }
  s.stream.writeHash(expected, HASHTYPE_MD5);
  const Decoded d = decodeStream(s.stream.bytes());
  EXPECT_EQ(1u, d.hashes) << d.log;
  EXPECT_EQ(0u, d.mismatches) << d.log;
}

TEST(DecLibInterStream, BiPredictionWithoutChromaPlanesAveragesBothLists)
{
  // 4:0:0: two PCM pictures of 40 and 120, then a B picture of units
  // predicted from both with zero motion, which average to 80.
  InterStream s(CHROMA_400, 64);
  s.ps.enablePcm(8, true);
  s.start();
  const auto flatPcm = [](Pel v) {
    std::vector<CuDecision> cus(4);
    for (CuDecision& cu: cus)
    {
      cu.pcm = true;
      // Every luma sample of each 32x32 quadrant is set to v.
      cu.pcmSamples[0].assign(32 * 32, v);
    }
    return quarters(cus);
  };
  PelStorage expected[3];
  const Pel  values[3] = { 40, 120, 80 };
  for (int k = 0; k < 3; k++)
  {
    const Pel flat[MAX_NUM_COMPONENT] = { values[k], values[k], values[k] };
    fillFlat(expected[k], s.ps, flat);
  }
  s.picture(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0, I_SLICE, {}, flatPcm(values[0]));
  s.stream.writeHash(expected[0], HASHTYPE_MD5);
  s.picture(NAL_UNIT_CODED_SLICE_TRAIL, 1, I_SLICE, {}, flatPcm(values[1]), { 1 });
  s.stream.writeHash(expected[1], HASHTYPE_MD5);
  // List 0 delta 2 is POC 0 (value 40) and list 1 delta 1 is POC 1 (value 120). (40 + 120 + 1) >>
  // 1 gives 80.
  s.picture(NAL_UNIT_CODED_SLICE_TRAIL, 2, B_SLICE, { { 2, false }, { 1, true } },
            quarters({ explicitZero(3, 0), explicitZero(3, 1), explicitZero(3, 0), explicitZero(3, 1) }));
  s.stream.writeHash(expected[2], HASHTYPE_MD5);
  const Decoded d = decodeStream(s.stream.bytes());
  EXPECT_EQ(3u, d.hashes) << d.log;
  EXPECT_EQ(0u, d.mismatches) << d.log;
}
