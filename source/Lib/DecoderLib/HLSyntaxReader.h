#pragma once
// Reader of the high-level syntax: parameter sets (VPS, DPS, SPS, PPS, APS)
// with the structures they embed, reference picture list structures and
// slice headers. Every element is read in the order of this draft's syntax;
// values that size or index an array are checked where they are read.

#include "VLCReader.h"

#include "CommonLib/ParameterSets.h"
#include "CommonLib/Slice.h"

#include <cstdint>

class ParameterSetManager;

class HLSyntaxReader : public VLCReader
{
public:
  HLSyntaxReader() = default;
  ~HLSyntaxReader() override = default;

  // Equiprobable truncated unary code: the 1 bits before the first 0, at most maxSymbol.
  uint32_t truncatedUnaryEqProb(int maxSymbol);
  // 1 when the rest of the RBSP is exactly a 1 bit followed by 0 bits; consumes nothing.
  void parseTerminatingBit(uint32_t& bit);
  void parseRemainingBytes(bool noTrailingBytesExpected);

  void parseVPS(VPS* vps);
  void parseDPS(DPS* dps);
  void parseSPS(SPS* sps);
  // The manager supplies the SPS the PPS refers to; it must be stored already.
  void parsePPS(PPS* pps, ParameterSetManager* manager);
  void parseAPS(APS* aps);
  void parseAlfAps(APS* aps);
  void parseLmcsAps(APS* aps);

  void parseProfileTierLevel(ProfileTierLevel* ptl, int maxNumSubLayersMinus1);
  void parseConstraintInfo(ConstraintInfo* ci);
  void parseHrdParameters(HRDParameters* hrd, bool commonInfPresentFlag, unsigned maxNumSubLayersMinus1);
  void parseVUI(VUI* vui, SPS* sps);

  void parseRefPicList(SPS* sps, ReferencePictureList* rpl);
  void copyRefPicList(SPS* sps, const ReferencePictureList* src, ReferencePictureList* dst);

  // The first fields of a slice header, which tell whether the slice begins
  // a picture: the PPS id (after the no-output-of-prior-pictures flag of a
  // random-access picture), then the slice address under that PPS.
  uint32_t parseSlicePpsId(Slice* slice);
  void     parseSliceAddress(Slice* slice, const PPS* pps);
  // Leaves the bit reader at the first byte of the slice data.
  void parseSliceHeader(Slice* slice, ParameterSetManager* manager, int prevTemporalLayer0Poc);
  void parsePredWeightTable(Slice* slice, const SPS* sps);

  void parseScalingList(ScalingList* list);
  void decodeScalingList(ScalingList* list, unsigned sizeId, unsigned listId);

  void alfFilter(AlfParam& param, bool isChroma, int altIdx);
  void xReadTruncBinCode(uint32_t& symbol, int numSymbols);   // tb(v)
  int  alfGolombDecode(int k, bool isSigned);

protected:
  bool xMoreRbspData();   // more_rbsp_data()

private:
  void xReadSubLayerOrderingInfo(SPS* sps);
  void xReadChromaQpMapping(SPS* sps);
  void xReadPartitionLimits(SPS* sps);
  void xReadSpsToolFlags(SPS* sps);
  void xReadLadf(SPS* sps);
  void xReadSpsExtension(SPS* sps);
  void xReadHrdSubLayer(HRDSubLayerParameters& sub, int nalOrVcl, bool subPicParamsPresent);

  void xReadTiles(PPS* pps, const SPS* sps);
  void xReadBricks(PPS* pps, const SPS* sps);
  void xReadRectSlices(PPS* pps, const SPS* sps);
  void xReadSliceIds(PPS* pps);
  void xReadVirtualBoundaries(PPS* pps, const SPS* sps);
  void xReadPpsRangeExtension(PPS* pps, const SPS* sps);

  int  xDerivePoc(const SPS* sps, uint32_t lsb, int prevTemporalLayer0Poc);
  void xReadSliceRefPicLists(Slice* slice, const SPS* sps, const PPS* pps);
  void xSelectRefPicList(Slice* slice, SPS* sps, RefPicList l, bool readSpsFlag);
  void xReadDeltaPocMsb(Slice* slice, RefPicList l);
  void xReadActiveRefCounts(Slice* slice, const PPS* pps);
  void xReadSlicePartitionLimits(Slice* slice, const SPS* sps);
  void xReadSliceMergeCands(Slice* slice, const SPS* sps);
  void xReadSliceQp(Slice* slice, const SPS* sps, const PPS* pps);
  void xReadSliceDeblocking(Slice* slice, const PPS* pps);
  void xReadEntryPoints(Slice* slice, const SPS* sps, const PPS* pps);
  void xReadWeights(Slice* slice, const SPS* sps, RefPicList l, int lumaDenom, int chromaDenom, int& numFlags);

  void xReadAlfCoeffs(int16_t* coeff, int numCoeff, bool isChroma);
  uint32_t xReadFlagValue();
  uint32_t xReadCodeValue(uint32_t length);
  uint32_t xReadUvlcValue();
  int      xReadSvlcValue();
};
