// CTU syntax reader: a 256x256 intra picture of dense 8x8 BDPCM coding units
// (every luma sample a coded level, a quarter of them read after the bin
// budget in bypass mode), written once with the test encoder. One benchmark
// parses it through the reader into a coding structure; the other decodes the
// very same bin sequence through the raw engine, so the two bins-per-second
// figures compare the syntax overhead with the engine alone.

#include "DecoderLib/CtuReaderFixture.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
typedef ContextSetCfg Cfg;

const int PICTURE_SIZE = 256;
const int CTU_SIZE     = 64;
const int CU_SIZE      = 8;
const int SLICE_QP     = 32;

// One bin as written: context index, or -1 bypass, -2 terminating.
struct WrittenBin
{
  int      ctxId;
  unsigned bin;
};

class DenseIntraPicture
{
public:
  DenseIntraPicture() : m_fixture(std::make_unique<CtuReaderFixture>(CHROMA_420, PICTURE_SIZE, PICTURE_SIZE, CTU_SIZE))
  {
    CtuReaderFixture& f = *m_fixture;
    SPS&              sps = *f.ps.sps;
    sps.sps_bdpcm_enabled_flag           = true;
    sps.sps_transform_skip_enabled_flag  = true;
    f.ps.pps->rangeExtension.log2MaxTransformSkipBlockSize = 3;
    f.activate(I_SLICE, SLICE_QP);
    const unsigned numCtus = f.ps.pps->pcv->sizeInCtus;
    for (unsigned addr = 0; addr < numCtus; addr++)
    {
      const Position ctu = f.ctuArea(addr).lumaPos();
      xNode(ctu.x, ctu.y, CTU_SIZE);
      xTerminate(addr + 1 == numCtus);
    }
    f.enc.finishSubstream();
    bytes.assign(f.out.getByteStream(), f.out.getByteStream() + f.out.getByteStreamLength());
  }

  CtuReaderFixture&       fixture() { return *m_fixture; }
  std::vector<uint8_t>    bytes;
  std::vector<WrittenBin> bins;

private:
  void xBin(const CtxSet& set, unsigned inc, unsigned bin)
  {
    m_fixture->bin(set, inc, bin);
    bins.push_back({ set(uint16_t(inc)), bin });
  }
  void xBypass(unsigned bin)
  {
    m_fixture->enc.encodeBinEP(bin);
    bins.push_back({ -1, bin });
  }
  void xTerminate(unsigned bin)
  {
    m_fixture->enc.encodeBinTrm(bin);
    bins.push_back({ -2, bin });
  }
  // A budgeted transform-skip flag.
  void xTsFlag(int& budget, const CtxSet& set, unsigned inc, unsigned bin)
  {
    if (budget-- > 0)
    {
      xBin(set, inc, bin);
    }
    else
    {
      xBypass(bin);
    }
  }

  // Quad splits down to 8x8; a splitting node's context counts the smaller
  // neighbours on the left and above, which exist away from the picture edge.
  void xNode(int x, int y, int size)
  {
    if (size == CU_SIZE)
    {
      xCodingUnit();
      return;
    }
    xBin(Cfg::SplitFlag, unsigned(x > 0) + unsigned(y > 0), 1);
    const int half = size / 2;
    xNode(x, y, half);
    xNode(x + half, y, half);
    xNode(x, y + half, half);
    xNode(x + half, y + half, half);
  }

  // Horizontal BDPCM, direct chroma mode, chroma not coded, every luma level 1.
  void xCodingUnit()
  {
    xBin(Cfg::BDPCMMode, 0, 1);
    xBin(Cfg::BDPCMMode, 1, 0);
    xBin(Cfg::IntraChromaPredMode, 0, 0);
    xBin(Cfg::QtCbf[1], 0, 0);
    xBin(Cfg::QtCbf[2], 0, 0);
    xBin(Cfg::QtCbf[0], 1, 1);
    // Four 4x4 sub-blocks in diagonal order; positions diagonal inside each.
    static const int sbX[4] = { 0, 0, 1, 1 };
    static const int sbY[4] = { 0, 1, 0, 1 };
    static const int posX[16] = { 0, 0, 1, 0, 1, 2, 0, 1, 2, 3, 1, 2, 3, 2, 3, 3 };
    static const int posY[16] = { 0, 1, 0, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 3, 2, 3 };
    int budget = 2 * CU_SIZE * CU_SIZE;
    for (int sb = 0; sb < 4; sb++)
    {
      xBin(Cfg::TsSigCoeffGroup, unsigned(sbX[sb] > 0) + unsigned(sbY[sb] > 0), 1);
      for (int p = 0; p < 16; p++)
      {
        const int      x    = 4 * sbX[sb] + posX[p];
        const int      y    = 4 * sbY[sb] + posY[p];
        const unsigned nb   = unsigned(x > 0) + unsigned(y > 0);
        xTsFlag(budget, Cfg::TsSigFlag, nb, 1);
        xTsFlag(budget, Cfg::TsResidualSign, (nb > 0 ? 1 : 0) + 3, 0);
        xTsFlag(budget, Cfg::TsLrg1Flag, 3, 0);
      }
    }
  }

  std::unique_ptr<CtuReaderFixture> m_fixture;
};

DenseIntraPicture& picture()
{
  static DenseIntraPicture p;
  return p;
}

void parseDenseIntraCtus(benchmark::State& state)
{
  DenseIntraPicture& p = picture();
  CtuReaderFixture&  f = p.fixture();
  f.in.getFifo()       = p.bytes;
  const unsigned numCtus = f.ps.pps->pcv->sizeInCtus;
  for (auto _: state)
  {
    state.PauseTiming();
    f.cs().initStructData(SLICE_QP, false, false);
    f.in.resetToStart();
    state.ResumeTiming();
    f.reader.initBitstream(&f.in);
    f.reader.initCtxModels(f.slice);
    int  qps[2] = { SLICE_QP, SLICE_QP };
    bool last   = false;
    for (unsigned addr = 0; addr < numCtus && !last; addr++)
    {
      last = f.parseCtu(addr, qps);
    }
    if (!last || f.cs().cus.size() != size_t(PICTURE_SIZE * PICTURE_SIZE / (CU_SIZE * CU_SIZE)))
    {
      state.SkipWithError("picture not parsed to its end");
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.bins.size()));
}

void decodeSameBinsRaw(benchmark::State& state)
{
  DenseIntraPicture&            p = picture();
  InputBitstream                in;
  TBinDecoder<BinProbModel_Std> decoder;
  in.getFifo() = p.bytes;
  for (auto _: state)
  {
    in.resetToStart();
    decoder.init(&in);
    decoder.reset(SLICE_QP, I_SLICE);
    unsigned sum = 0;
    for (const WrittenBin& b: p.bins)
    {
      sum += b.ctxId >= 0 ? decoder.decodeBin(unsigned(b.ctxId)) : b.ctxId == -1 ? decoder.decodeBinEP()
                                                                                 : decoder.decodeBinTrm();
    }
    benchmark::DoNotOptimize(sum);
    decoder.finish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.bins.size()));
}
}   // namespace

BENCHMARK(parseDenseIntraCtus)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeSameBinsRaw)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
