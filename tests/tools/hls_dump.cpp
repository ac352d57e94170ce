// Prints the NAL units of an Annex B file with the main values of their
// parameter sets and slice headers.

#include "support/HlsDump.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::cerr << "usage: hls_dump <Annex B file>\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file)
  {
    std::cerr << "cannot open " << argv[1] << "\n";
    return 1;
  }
  try
  {
    dumpHighLevelSyntax(file, std::cout);
  }
  catch (const std::exception& e)
  {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
