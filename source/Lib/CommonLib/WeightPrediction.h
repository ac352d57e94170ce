#pragma once
// Explicit weighted prediction: turns one or two predictions held at
// intermediate precision into clipped samples with the weights and offsets
// of the slice's prediction weight table. Stateless; the inter predictor
// derives from it.

#include "Buffer.h"
#include "Slice.h"

struct PredictionUnit;

class WeightPrediction
{
public:
  // Points wp0 and wp1 at the slice's parameters of the two references (null
  // for a list whose index is negative) and derives their fields for a uni
  // or a bi call, components 0 up to maxNumComp.
  void getWpScaling(const Slice* slice, const int& refIdx0, const int& refIdx1, WPScalingParam*& wp0,
                    WPScalingParam*& wp1, const ComponentID maxNumComp = MAX_NUM_COMPONENT);

  void addWeightBi(const CPelUnitBuf& src0, const CPelUnitBuf& src1, const ClpRngs& clpRngs,
                   const WPScalingParam* wp0, const WPScalingParam* wp1, PelUnitBuf& dst, bool roundLuma = true,
                   const ComponentID maxNumComp = MAX_NUM_COMPONENT);
  void addWeightBiComponent(const CPelUnitBuf& src0, const CPelUnitBuf& src1, const ClpRngs& clpRngs,
                            const WPScalingParam* wp0, const WPScalingParam* wp1, PelUnitBuf& dst, bool roundLuma,
                            const ComponentID compID);
  void addWeightUni(const CPelUnitBuf& src0, const ClpRngs& clpRngs, const WPScalingParam* wp0, PelUnitBuf& dst,
                    const ComponentID maxNumComp = MAX_NUM_COMPONENT);

  // refIdx -1 takes the unit's own index of the list.
  void xWeightedPredictionUni(const PredictionUnit& pu, const CPelUnitBuf& src, const RefPicList& eRefPicList,
                              PelUnitBuf& dst, int refIdx = -1, const ComponentID maxNumComp = MAX_NUM_COMPONENT);
  void xWeightedPredictionBi(const PredictionUnit& pu, const CPelUnitBuf& src0, const CPelUnitBuf& src1,
                             PelUnitBuf& dst, const ComponentID maxNumComp = MAX_NUM_COMPONENT);
};
