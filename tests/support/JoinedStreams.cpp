#include "support/JoinedStreams.h"

#include "support/StreamUnits.h"
#include "support/TestFiles.h"

std::vector<uint8_t> joinStreams(const std::string& folder, const StreamJoin& join)
{
  const std::vector<uint8_t> first  = readFileBytes(folder + "/" + join.first + ".bin");
  std::vector<uint8_t>       second = readFileBytes(folder + "/" + join.second + ".bin");
  if (first.empty() || second.empty())
  {
    return {};
  }
  if (join.secondUnits > 0)
  {
    second = firstUnits(second, join.secondUnits);
  }
  if (join.endOfSequence)
  {
    return joinedAfterEndOfSequence(first, second);
  }
  second.insert(second.begin(), first.begin(), first.end());
  return second;
}

const std::vector<StreamJoin>& conformanceJoins()
{
  static const std::vector<StreamJoin> joins = {
    // ALF slots the second stream's pictures leave unfilled
    { "intraf-9515", "interf-12511", 0, false, 4 },
    // A sequence begun by a CRA picture of POC 1 after POCs 0 to 7
    { "inter-8508", "ra-11521", 19, true, 9 },
    // ALF APS ids of the first stream sent again with other contents
    { "inter-8557", "interf-12543", 0, false, 9 },
  };
  return joins;
}
