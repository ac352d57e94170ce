/*
 * Resetting restores each component's offset record to default-constructed values.
 */
#include "SAOParams.h"

void SAOOffset::reset() { *this = SAOOffset(); }

SAOBlkParam::~SAOBlkParam() {}

void SAOBlkParam::reset()
{
  for (SAOOffset& offset: offsetParam)
  {
    offset.reset();
  }
}
