#pragma once
// Test support: a simple coder of 8-bit 4:2:0 sequences into sample streams.
// Pictures are padded to whole 64x64 CTUs (a conformance window crops the
// padding) and split into square coding units of one size. Each unit takes
// the prediction of lowest SAD among DC, planar, horizontal and vertical
// intra prediction and, in P and B pictures, blocks of the references: the
// best whole-sample vector of each reference list, refined to quarter
// samples through the library's interpolation filters, alone and, in B
// pictures, the average of the two (given to the CTU writer as vectors: it
// codes a merge candidate of the same motion where there is one, else the
// differences against the vector predictor; the decoder refines
// bi-predicted units by DMVR and BDOF where the draft applies them). The
// residual goes through the library's forward transform and quantiser at a
// fixed QP, the levels through the CTU writer. Intra predictions are
// estimated from the coder's own running reconstruction with simple
// predictors (the coder decides a whole picture before writing it), so
// intra units carry a small drift; inter predictions are exact before the
// decoder's refinements. A trial reconstruction of the picture chooses SAO
// of each CTU from its deblocked statistics and the fixed ALF filter set
// of its luma (SampleLoopFilters). The reconstruction comes from the
// PictureReconstructor, and a hash message follows every picture.

#include "CommonLib/Buffer.h"
#include "CommonLib/NAL.h"

#include <cstdint>
#include <memory>
#include <vector>

enum class SampleStructure
{
  INTRA,           // every picture intra
  IPPP,            // P pictures, each predicted from the one before
  RANDOM_ACCESS,   // groups of four: the last coded first as a P picture, then the
                   // middle one and the outer two as B pictures, each with up to two
                   // references on either side
};

enum class SampleQuantiser
{
  SCALAR,      // dead-zone rounding
  RDOQ,        // rate-distortion optimised levels, with sign hiding
  DEP_QUANT,   // the trellis of dependent quantisation
};

// The Lagrange multiplier the coder's quantisers use at a QP.
double sampleCoderLambda(int qp);

struct SampleCoderConfig
{
  int             width       = 416;
  int             height      = 240;
  int             qp          = 32;
  int             cuSize      = 16;   // 8, 16 or 32
  SampleStructure structure   = SampleStructure::IPPP;
  int             intraPeriod = 0;    // with inter pictures: an IDR picture every so many pictures, 0 only the first
  SampleQuantiser quantiser   = SampleQuantiser::SCALAR;
  // With random access: a CRA picture every so many pictures (a multiple of
  // the group size), the last of its group; the others of the group become
  // its leading (RASL) pictures and later pictures reference nothing before it.
  int             craPeriod   = 0;
  // With random access: the open group before an IDR picture is coded after
  // it as its leading (RADL) pictures, with POCs below 0, instead of before it.
  bool            leadingIdr  = false;
  // With random access: the stream starts with a CRA picture of POC 0 that
  // these first pictures (fewer than a group) lead as its RADL pictures,
  // with POCs below 0; 0 starts with an IDR picture.
  int             leadingCra  = 0;
  // With leadingCra: the POC of that CRA picture, as a stream cut out of a
  // longer one keeps it; its leading pictures lie just below it. The next
  // IDR picture starts again at 0.
  int             firstCraPoc = 0;
};

class SampleCoder
{
public:
  explicit SampleCoder(const SampleCoderConfig& cfg);
  ~SampleCoder();
  SampleCoder(const SampleCoder&)            = delete;
  SampleCoder& operator=(const SampleCoder&) = delete;

  // Takes the next picture in display order (cfg.width x cfg.height); with
  // random access a picture waits until its group is complete.
  void addPicture(const CPelUnitBuf& source);
  // Codes the pictures still waiting, a shorter last group.
  void finish();

  const std::vector<uint8_t>& bytes() const;
  // The luma PSNR of each coded picture against its source in dB, in
  // display order.
  const std::vector<double>& psnr() const;

private:
  struct State;
  // The waiting group; as the leading (RADL) pictures of the random-access
  // picture just coded when radl.
  void xCodeGroup(bool radl = false);
  void xCodePicture(const CPelUnitBuf& source, int displayIdx, bool intra, NalUnitType type);

  SampleCoderConfig      m_cfg;
  std::unique_ptr<State> m_state;
};

// The stream of the first `pictures` frames of the synthetic content coded
// with cfg.
std::vector<uint8_t> codeSyntheticStream(const SampleCoderConfig& cfg, int pictures);

// The small stream with every kind of random access: an IDR picture, P and
// B pictures, a CRA picture with three RASL pictures, a second period that
// starts with an IDR picture with three RADL pictures (POCs -3 to -1) and a
// second CRA picture with its RASL pictures; NAVIGATION_PICTURES pictures
// of 128x64.
SampleCoderConfig navigationStreamConfig();
constexpr int     NAVIGATION_PICTURES = 20;

// A stream as cut out of a longer one at a CRA picture of POC 8: in decoding
// order the CRA picture with RADL pictures 7 5 6, then 12 10 9 11, an IDR
// picture (POC 0), a CRA picture of POC 4 with RASL pictures 2 1 3 (below
// the first CRA picture's POC), then 7 5 6; CUT_CRA_PICTURES pictures of
// 128x64.
SampleCoderConfig cutCraStreamConfig();
constexpr int     CUT_CRA_PICTURES = 16;

// P pictures of POCs 0 to 9 (128x64), an end of sequence, then the stream
// of cutCraStreamConfig(), whose RADL pictures reference POC 8, a POC the
// earlier sequence has too; CRA_AFTER_SEQUENCE_PICTURES pictures.
std::vector<uint8_t> craSequenceAfterAnotherStream();
constexpr int        CRA_AFTER_SEQUENCE_PICTURES = 10 + CUT_CRA_PICTURES;
