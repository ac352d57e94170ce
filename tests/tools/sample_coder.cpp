// Codes synthetic moving content into a sample stream: sample_coder
// <stream.bin> <source.yuv> <width> <height> <pictures> [intra|inter|b] [qp]
// [scalar|rdoq|dq]: intra-only, IPPP (the default) or groups of four with B
// pictures in hierarchical order, with the scalar quantiser (the default),
// rate-distortion optimised quantisation or dependent quantisation. Writes the stream (a hash message after every
// picture) and the 8-bit 4:2:0 source it coded in display order, and prints
// each picture's luma PSNR.

#include "support/SampleCoder.h"
#include "support/SyntheticContent.h"
#include "support/TestFiles.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
  if (argc < 6)
  {
    std::fprintf(stderr, "usage: %s stream.bin source.yuv width height pictures [intra|inter|b] [qp] [scalar|rdoq|dq]\n", argv[0]);
    return 2;
  }
  try
  {
    SampleCoderConfig cfg;
    cfg.width          = std::atoi(argv[3]);
    cfg.height         = std::atoi(argv[4]);
    const int pictures = std::atoi(argv[5]);
    const std::string kind = argc < 7 ? "inter" : argv[6];
    cfg.structure          = kind == "intra" ? SampleStructure::INTRA
                             : kind == "b"   ? SampleStructure::RANDOM_ACCESS
                                             : SampleStructure::IPPP;
    cfg.qp                 = argc < 8 ? 32 : std::atoi(argv[7]);
    const std::string quantiser = argc < 9 ? "scalar" : argv[8];
    cfg.quantiser               = quantiser == "rdoq" ? SampleQuantiser::RDOQ
                                  : quantiser == "dq" ? SampleQuantiser::DEP_QUANT
                                                      : SampleQuantiser::SCALAR;
    if (pictures <= 0 || cfg.qp < 0 || cfg.qp > 63 || (kind != "intra" && kind != "inter" && kind != "b")
        || (quantiser != "scalar" && quantiser != "rdoq" && quantiser != "dq"))
    {
      std::fprintf(stderr, "pictures must be positive, the structure intra, inter or b, the QP within 0..63 and the "
                           "quantiser scalar, rdoq or dq\n");
      return 2;
    }
    SampleCoder   coder(cfg);
    std::ofstream yuv(argv[2], std::ios::binary);
    PelStorage    frame;
    frame.create(CHROMA_420, Area(0, 0, SizeType(cfg.width), SizeType(cfg.height)));
    std::vector<char> row;
    for (int i = 0; i < pictures; i++)
    {
      syntheticFrame(frame, i);
      coder.addPicture(frame);
      for (const PelBuf& plane: frame.bufs)
      {
        row.resize(plane.width);
        for (unsigned y = 0; y < plane.height; y++)
        {
          for (unsigned x = 0; x < plane.width; x++)
          {
            row[x] = char(plane.at(x, y));
          }
          yuv.write(row.data(), std::streamsize(row.size()));
        }
      }
    }
    coder.finish();
    for (size_t i = 0; i < coder.psnr().size(); i++)
    {
      std::printf("picture %zu: luma PSNR %.2f dB\n", i, coder.psnr()[i]);
    }
    const std::vector<uint8_t>& bytes = coder.bytes();
    writeFileBytes(argv[1], bytes);
    std::printf("%d pictures, %zu bytes\n", pictures, bytes.size());
    return yuv ? 0 : 1;
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
