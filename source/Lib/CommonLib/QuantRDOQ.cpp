#include "QuantRDOQ.h"

QuantRDOQ::QuantRDOQ(const Quant* other) : Quant(other)
{
  CHECK(other != nullptr && dynamic_cast<const QuantRDOQ*>(other) == nullptr, "The RDOQ cast must be successfull!");
}

QuantRDOQ::~QuantRDOQ() = default;
