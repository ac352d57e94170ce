// Sample streams written with each quantiser of the sample coder decode with
// every picture's hash correct, and at equal QP the optimised quantisers
// write no more bytes than the scalar one.

#include "support/SampleCoder.h"
#include "support/StreamDecode.h"
#include "support/SyntheticContent.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(SampleQuantiserStream, OptimisedQuantisersDecodeWithTheirHashesAndWriteNoMoreBytes)
{
  const SampleQuantiser quantisers[] = { SampleQuantiser::SCALAR, SampleQuantiser::RDOQ, SampleQuantiser::DEP_QUANT };
  const char* const     names[]      = { "scalar", "RDOQ", "dependent" };
  for (SampleStructure structure: { SampleStructure::INTRA, SampleStructure::IPPP })
  {
    size_t scalarBytes = 0;
    for (int q = 0; q < 3; q++)
    {
      SampleCoderConfig cfg;
      cfg.width     = 128;
      cfg.height    = 64;
      cfg.qp        = 32;
      cfg.structure = structure;
      cfg.quantiser = quantisers[q];
      SampleCoder coder(cfg);
      PelStorage  frame;
      frame.create(CHROMA_420, Area(0, 0, 128, 64));
      const int pictures = 3;
      for (int i = 0; i < pictures; i++)
      {
        syntheticFrame(frame, i);
        coder.addPicture(frame);
      }
      coder.finish();
      const std::string what  = std::string(names[q]) + (structure == SampleStructure::INTRA ? " intra" : " IPPP");
      const std::string recon = testFileName(".yuv");
      const Decoded     d     = decodeStream(coder.bytes(), recon);
      std::remove(recon.c_str());
      EXPECT_EQ(unsigned(pictures), d.pictures) << what << "\n" << d.log << d.errors;
      EXPECT_EQ(unsigned(pictures), d.hashes) << what << "\n" << d.log;
      EXPECT_EQ(0u, d.mismatches) << what << "\n" << d.log;
      // Intra pictures carry the drift of the coder's estimated predictions.
      for (double psnr: coder.psnr())
      {
        EXPECT_GT(psnr, 25.0) << what;
      }
      if (quantisers[q] == SampleQuantiser::SCALAR)
      {
        scalarBytes = coder.bytes().size();
      }
      else
      {
        EXPECT_LE(coder.bytes().size(), scalarBytes) << what;
      }
    }
  }
}
