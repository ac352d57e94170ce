#pragma once
// Dependent dequantisation: each level is reconstructed with one of two
// interleaved quantisers, chosen by a four-state machine that the parities of
// the levels met before it (in reverse scan order) drive. DepQuant is the
// quantiser object the residual stage owns: the end of the chain
// Quant <- QuantRDOQ <- DepQuant.

#include "Quant.h"
#include "QuantRDOQ.h"
#include "Rom.h"
#include "TypeDef.h"

#include <memory>

// Next state after a level: the table (0: 0/2, 1: 2/0, 2: 1/3, 3: 3/1 for
// even/odd levels) packed two bits per entry. A zero level counts as even.
inline int depQuantNextState(int state, TCoeff level)
{
  return (32040 >> ((state << 2) + ((level & 1) << 1))) & 3;
}

// Dequantises the levels of a width x height block (stride = width) into dst,
// which is cleared first. `scan` is the block's coefficient scan (width x
// height positions, first to last); the machine starts in state 0 at the last
// significant scan position and walks back to position 0. p.per and p.rem are
// those of the QP plus one; `factors` (one per raster position) is read only
// when p.scalingList is set.
void dequantDependent(const TCoeff* levels, TCoeff* dst, unsigned width, unsigned height, const ScanElement* scan,
                      const DequantParam& p, const int* factors);

namespace DQIntern
{
class DepQuant;
// The cost of a Rice-coded remainder (Rice parameter 0 to 3, value 0 to 31)
// that the trellis charges, in 1/32768 bit.
int riceRemainderBits(int riceParam, int value);
}   // namespace DQIntern

class DepQuant : public QuantRDOQ
{
public:
  // A partner must itself be a DepQuant. With enc set the trellis of the
  // encoder side is built (and the process-wide scan tables it needs).
  DepQuant(const Quant* other, bool enc);
  ~DepQuant() override;

  // The trellis over the four states when the slice uses dependent
  // quantisation and the block is not a luma transform-skip block (it sets
  // absSum); otherwise the quantiser of the base class (which adds to it).
  void quant(TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeffs, TCoeff& absSum,
             const QpParam& cQP, const Ctx& ctx) override;
  // Dependent dequantisation when the slice uses it and the block is not a
  // luma transform-skip block; otherwise the scalar dequantisation.
  void dequant(const TransformUnit& tu, CoeffBuf& dst, const ComponentID& compID, const QpParam& cQP,
               CoeffExtent* extent = nullptr) override;

private:
  std::unique_ptr<DQIntern::DepQuant> m_engine;
};
