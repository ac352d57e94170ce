// Memory per retained picture: a 1080p sample stream (coded at start-up)
// decoded picture by picture as an engineer steps through it in the
// analyzer. No picture is output, so every decoded picture stays in the
// decoder's list with its buffers, coding structure and units, and each new
// picture gets a buffer of its own. The memory in use (the heap by
// mallinfo2, and the large blocks mapped outside it) after the last picture
// less that after the first, per added picture, is the "MB/picture"
// counter; "MB first" is the decoder with its first picture.

#include "CommonLib/CodingStructure.h"
#include "CommonLib/CommonDef.h"
#include "CommonLib/PageMemory.h"
#include "CommonLib/Picture.h"
#include "CommonLib/Rom.h"
#include "DecoderLib/AnnexBread.h"
#include "DecoderLib/NALread.h"
#include "Utilities/DecApp.h"
#include "support/SampleCoder.h"
#include "support/StreamDecode.h"
#include "support/SyntheticContent.h"
#include "support/TestFiles.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace
{
const int PICTURES = 5;

// The heap in use and the large blocks mapped beside it.
double heapInUseMB()
{
  const struct mallinfo2 info = mallinfo2();
  return double(info.uordblks + info.hblkhd + mappedBlockBytes()) / (1024.0 * 1024.0);
}

std::string sampleStream(SampleStructure structure, int qp)
{
  SampleCoderConfig cfg;
  cfg.width     = 1920;
  cfg.height    = 1080;
  cfg.qp        = qp;
  cfg.structure = structure;
  SampleCoder coder(cfg);
  PelStorage  frame;
  frame.create(CHROMA_420, Area(0, 0, 1920, 1080));
  for (int i = 0; i < PICTURES; i++)
  {
    syntheticFrame(frame, i);
    coder.addPicture(frame);
  }
  coder.finish();
  const std::string name = "orvo_picture_memory_bench_" + std::to_string(int(structure)) + "_" + std::to_string(qp)
                           + ".bin";
  writeFileBytes(name, coder.bytes());
  return name;
}

// The console decoder's loop without the output: afterPicture sees the
// number of pictures in the decoder's list after each finished picture.
void decodeRetaining(DecApp& app, const std::string& file, const std::function<void(size_t)>& afterPicture)
{
  std::ifstream   stream(file, std::ios::in | std::ios::binary);
  InputByteStream bytes(stream);
  DecLib&         dec       = app.m_decLib;
  int             skip      = 0;
  int             displayed = -INT_MAX;
  while (!stream.fail() && !stream.bad())
  {
    const std::streampos location = stream.tellg();
    AnnexBStats          stats;
    InputNALUnit         nalu;
    byteStreamNALUnit(bytes, nalu.getBitstream().getFifo(), stats);
    bool newPicture = false;
    if (!nalu.getBitstream().getFifo().empty())
    {
      read(nalu);
      if (app.isNaluDecoded(&nalu) && dec.decode(nalu, skip, displayed))
      {
        newPicture = true;
        stream.clear();
        stream.seekg(location - std::streamoff(3));
        bytes.reset();
      }
    }
    if ((newPicture || stream.fail() || stream.bad()) && !dec.m_atSequenceStart)
    {
      int      poc  = 0;
      PicList* list = nullptr;
      dec.executeLoopFilters();
      dec.finishPicture(poc, list, SILENT);
      afterPicture(dec.m_picList.size());
    }
  }
}

// What the decoded pictures hold on average: coding units (each with one
// prediction and one transform unit here) and kept coefficient storage.
void retainedContents(const PicList& pictures, double& units, double& coeffMB)
{
  size_t count = 0, cus = 0, coeffBytes = 0;
  for (const Picture* pic: pictures)
  {
    if (pic->cs != nullptr && pic->cs->slice != nullptr)
    {
      cus += pic->cs->cus.size();
      coeffBytes += pic->cs->coeffStorageBytes();
      count++;
    }
  }
  units   = count > 0 ? double(cus) / double(count) : 0.0;
  coeffMB = count > 0 ? double(coeffBytes) / double(count) / (1024.0 * 1024.0) : 0.0;
}

void retainedPictureMemory(benchmark::State& state, SampleStructure structure, int qp)
{
  const std::string name = sampleStream(structure, qp);
  g_verbosity            = SILENT;
  double perPicture = 0.0;
  double first      = 0.0;
  double units      = 0.0;
  double coeffMB    = 0.0;
  for (auto _: state)
  {
    DecApp app;
    setHashCheckedInput(app, name);
    app.xCreateDecLib();
    // Units left idle by an earlier run would serve the new pictures unseen.
    g_globalUnitCache.cuPool.deleteIdle();
    g_globalUnitCache.puPool.deleteIdle();
    g_globalUnitCache.tuPool.deleteIdle();
    size_t firstCount = 0;
    double last       = 0.0;
    size_t lastCount  = 0;
    decodeRetaining(app, name, [&](size_t count) {
      if (firstCount == 0)
      {
        firstCount = count;
        first      = heapInUseMB();
      }
      last      = heapInUseMB();
      lastCount = count;
    });
    if (app.m_decLib.m_hashErrorCount != 0 || lastCount <= firstCount)
    {
      state.SkipWithError("a picture's hash did not match or no picture was retained");
    }
    else
    {
      perPicture = (last - first) / double(lastCount - firstCount);
    }
    retainedContents(app.m_decLib.m_picList, units, coeffMB);
    app.m_decLib.deletePicBuffer();
    app.xDestroyDecLib();
    destroyROM();
  }
  std::remove(name.c_str());
  state.counters["MB/picture"] = perPicture;
  state.counters["MB first"]   = first;
  state.counters["units/picture"]    = units;
  state.counters["coeff MB/picture"] = coeffMB;
  state.counters["CU bytes"]   = double(sizeof(CodingUnit));
  state.counters["PU bytes"]   = double(sizeof(PredictionUnit));
  state.counters["TU bytes"]   = double(sizeof(TransformUnit));
}

void BM_RetainedPictureMemory1080pInter(benchmark::State& state)
{
  retainedPictureMemory(state, SampleStructure::IPPP, 32);
}

void BM_RetainedPictureMemory1080pInterQp22(benchmark::State& state)
{
  retainedPictureMemory(state, SampleStructure::IPPP, 22);
}
}   // namespace

BENCHMARK(BM_RetainedPictureMemory1080pInter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RetainedPictureMemory1080pInterQp22)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
