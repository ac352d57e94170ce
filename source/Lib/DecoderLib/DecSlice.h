#pragma once
// Decoding of one slice: its substreams, the coding-tree syntax of every CTU
// and the reconstruction of its coding units, with the context resets at
// brick and wavefront-row starts and the end-of-substream checks.

#include "BinDecoder.h"
#include "CABACReader.h"

#include "CommonLib/Contexts.h"
#include "CommonLib/Slice.h"

class DecCu;

class DecSlice
{
public:
  DecSlice() = default;
  virtual ~DecSlice() = default;

  void init(TBinDecoder<BinProbModel_Std>* binDecoder, CABACReader* cabacReader, DecCu* cuDecoder);
  void create() {}
  void destroy() {}

  // Decodes the slice from its data (the reader stands after the header); a
  // CTU at the stop address (raster, -1 for none) ends the slice early.
  void decompressSlice(Slice* slice, InputBitstream* bitstream, int debugCtuAddr);

private:
  TBinDecoder<BinProbModel_Std>* m_pBinDecoder   = nullptr;
  CABACReader*                   m_pCabacReader  = nullptr;
  DecCu*                         m_pCuDecoder    = nullptr;
  Ctx                            m_wppContexts;   // state after the first CTU of the row above
};
