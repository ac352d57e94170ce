// The three picture digests of the decoded picture hash check on one 1080p
// 4:2:0 picture, at 8 and 10 bits (argument 1): MD5 (argument 0 = 0), CRC
// (1) and checksum (2), as the decoder computes them after every picture.

#include "CommonLib/PicYuvMD5.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
void BM_PictureHash(benchmark::State& state)
{
  const int  method   = int(state.range(0));
  const int  bitDepth = int(state.range(1));
  const int  width = 1920, height = 1080, stride = width + 32;
  std::vector<Pel> luma(size_t(stride) * height), cb(size_t(stride / 2) * height / 2), cr(cb.size());
  std::mt19937     rng(3);
  for (std::vector<Pel>* plane: { &luma, &cb, &cr })
  {
    for (Pel& s: *plane)
    {
      s = Pel(std::uniform_int_distribution<int>(0, (1 << bitDepth) - 1)(rng));
    }
  }
  const CPelUnitBuf pic(CHROMA_420, { CPelBuf(luma.data(), stride, width, height),
                                      CPelBuf(cb.data(), stride / 2, width / 2, height / 2),
                                      CPelBuf(cr.data(), stride / 2, width / 2, height / 2) });
  BitDepths bd;
  bd.recon[CHANNEL_TYPE_LUMA]   = bitDepth;
  bd.recon[CHANNEL_TYPE_CHROMA] = bitDepth;
  PictureHash digest;
  for (auto _: state)
  {
    switch (method)
    {
    case 0: calcMD5(pic, digest, bd); break;
    case 1: calcCRC(pic, digest, bd); break;
    default: calcChecksum(pic, digest, bd); break;
    }
    benchmark::DoNotOptimize(digest.hash.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(width) * height * 3 / 2);
}
}   // namespace

BENCHMARK(BM_PictureHash)->ArgsProduct({ { 0, 1, 2 }, { 8, 10 } })->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
