#pragma once
// The rate-distortion optimising quantiser: the middle of the quantiser chain
// Quant <- QuantRDOQ <- DepQuant. Decoding constructs it only as the base of
// the DepQuant that the residual stage owns, so it adds no state of its own
// here; its error-scale tables and work arrays belong to the encoder side,
// which is not part of this library.

#include "Quant.h"

class QuantRDOQ : public Quant
{
public:
  // A partner must itself be a QuantRDOQ.
  explicit QuantRDOQ(const Quant* other);
  ~QuantRDOQ() override;
};
