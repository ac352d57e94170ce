#pragma once
// A picture with its parameter sets and one slice, the test bin encoder
// writing chosen bins, and the CABAC syntax reader parsing them back into the
// picture's coding structure.

#include "CommonLib/UnitFixture.h"
#include "DecoderLib/CABACReader.h"
#include "support/BinEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

struct CtuReaderFixture
{
  ParamSets                                         ps;
  std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS> alfAps;
  Picture                                           pic;
  Slice                                             slice;

  OutputBitstream out;
  BinEncoder      enc;

  InputBitstream                in;
  TBinDecoder<BinProbModel_Std> dec;
  CABACReader                   reader{ dec };

  CtuReaderFixture(ChromaFormat fmt, int width, int height, int ctuSize) : ps(fmt, width, height, ctuSize)
  {
    // Everything off and the tree limited to quad splits down to 8x8 until a test says otherwise.
    SPS& sps          = *ps.sps;
    sps.m_minQtSize[0] = sps.m_minQtSize[1] = sps.m_minQtSize[2] = 8;
    sps.m_maxMttDepth[0] = sps.m_maxMttDepth[1] = sps.m_maxMttDepth[2] = 0;
  }

  CodingStructure& cs() { return *pic.cs; }

  // Activates the picture for a slice of the given type and QP and starts
  // the encoder; call after the sets' fields are final.
  void activate(SliceType type = I_SLICE, int qp = 32)
  {
    ps.finish();
    const SPS& sps = *ps.sps;
    pic.create(sps.chroma_format_idc, Size(sps.pic_width_max_in_luma_samples, sps.pic_height_max_in_luma_samples),
               sps.m_ctuSize, sps.m_ctuSize + 16, true);
    pic.finalInit(ps.sps, ps.pps, alfAps, nullptr);
    pic.cs->createCoeffs();
    slice.setSPS(ps.sps);
    slice.setPPS(ps.pps);
    slice.setAlfAPSs(alfAps);
    slice.setSliceType(type);
    slice.setSliceQp(qp);
    slice.setPic(&pic);
    pic.cs->slice = &slice;
    enc.init(&out);
    enc.reset(qp, int(type));
  }

  void bin(const CtxSet& set, unsigned inc, unsigned value) { enc.encodeBin(value, set(uint16_t(inc))); }
  void bypass(unsigned bins, unsigned count) { enc.encodeBinsEP(bins, count); }
  // count bypass 1 bins and, below max, the 0 that ends them.
  void unaryBypass(unsigned count, unsigned max)
  {
    for (unsigned i = 0; i < count; i++)
    {
      enc.encodeBinEP(1);
    }
    if (count < max)
    {
      enc.encodeBinEP(0);
    }
  }

  // Ends the substream with a terminating 1 and starts the reader on it.
  void startReading(bool writeTerminatingBin = true)
  {
    if (writeTerminatingBin)
    {
      enc.encodeBinTrm(1);
    }
    enc.finishSubstream();
    in.getFifo().assign(out.getByteStream(), out.getByteStream() + out.getByteStreamLength());
    reader.initBitstream(&in);
    reader.initCtxModels(slice);
  }

  // The reader used every context exactly as the encoder did.
  testing::AssertionResult sameContexts() const
  {
    for (unsigned i = 0; i < ContextSetCfg::NumberOfContexts; i++)
    {
      const uint16_t written = enc.getCtxStoreStd()[i].getProb16();
      const uint16_t read    = dec.getCtxStoreStd()[i].getProb16();
      if (written != read)
      {
        return testing::AssertionFailure() << "context " << i << ": written state " << written << ", read " << read;
      }
    }
    return testing::AssertionSuccess();
  }

  // The whole CTU, also where it reaches beyond the picture: the tree splits
  // it implicitly there.
  UnitArea ctuArea(unsigned ctuRsAddr) const
  {
    const PreCalcValues& pcv = *ps.pps->pcv;
    const int            x   = int((ctuRsAddr % pcv.widthInCtus) * pcv.ctuWidth);
    const int            y   = int((ctuRsAddr / pcv.widthInCtus) * pcv.ctuHeight);
    return UnitArea(ps.sps->chroma_format_idc, Area(x, y, pcv.ctuWidth, pcv.ctuHeight));
  }

  bool parseCtu(unsigned ctuRsAddr, int (&qps)[2])
  {
    return reader.coding_tree_unit(cs(), ctuArea(ctuRsAddr), qps, ctuRsAddr);
  }

  // A coding unit with one prediction and one transform unit, as the tree
  // would add it, for tests of the syntax below the coding unit.
  CodingUnit& addIntraCu(const Area& lumaArea, ChannelType chType = CHANNEL_TYPE_LUMA)
  {
    CodingStructure& s    = cs();
    const UnitArea   area = chType == CHANNEL_TYPE_LUMA || s.area.chromaFormat == CHROMA_400
                              ? UnitArea(s.area.chromaFormat, lumaArea)
                              : UnitArea(s.area.chromaFormat, lumaArea).singleChan(chType);
    CodingUnit& cu = s.addCU(area, chType);
    cu.slice       = &slice;
    cu.predMode    = MODE_INTRA;
    s.addPU(area, chType);
    return cu;
  }
};
