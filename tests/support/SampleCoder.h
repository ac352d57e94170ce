#pragma once
// Test support: a simple coder of 8-bit 4:2:0 sequences into sample streams.
// Pictures are padded to whole 64x64 CTUs (a conformance window crops the
// padding) and split into square coding units of one size. Each unit takes
// the prediction of lowest SAD among DC, planar, horizontal and vertical
// intra prediction and, in P pictures, the block of the previous
// reconstruction at a whole-sample vector of up to three samples each way
// (coded against the vector predictor the decoder derives); the residual
// goes through the library's forward transform and quantiser at a fixed QP,
// the levels through the CTU writer. Intra predictions are estimated from
// the coder's own running reconstruction with simple predictors (the coder
// decides a whole picture before writing it), so intra units carry a small
// drift; inter predictions are exact for luma and estimated for chroma at
// half samples. The reconstruction comes from the PictureReconstructor
// (deblocking on), and a hash message follows every picture.

#include "CommonLib/Buffer.h"

#include <cstdint>
#include <memory>
#include <vector>

struct SampleCoderConfig
{
  int  width       = 416;
  int  height      = 240;
  int  qp          = 32;
  int  cuSize      = 16;     // 8, 16 or 32
  bool inter       = true;   // P pictures after the first; otherwise all intra
  int  intraPeriod = 0;      // with inter: an IDR picture every so many pictures, 0 only the first
};

class SampleCoder
{
public:
  explicit SampleCoder(const SampleCoderConfig& cfg);
  ~SampleCoder();
  SampleCoder(const SampleCoder&)            = delete;
  SampleCoder& operator=(const SampleCoder&) = delete;

  // Codes the next picture (cfg.width x cfg.height) and returns the PSNR of
  // the luma reconstruction against it, in dB.
  double codePicture(const CPelUnitBuf& source);

  const std::vector<uint8_t>& bytes() const;
  int                         pictures() const { return m_poc; }

private:
  struct State;
  SampleCoderConfig      m_cfg;
  std::unique_ptr<State> m_state;
  int                    m_poc = 0;
};
