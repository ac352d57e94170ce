// Console decoder over the decoding library: decodes a whole Annex B stream
// with the decoder application's options (-b stream, -o reconstruction,
// -d output bit depth; picture hashes are checked), prints the counts of
// pictures decoded and hashes checked, and fails when decoding raises, when
// no picture decodes from the file or when a picture's hash does not match.

#include "Utilities/DecApp.h"

#include "Utilities/program_options_lite.h"

#include <cstdio>

int main(int argc, char** argv)
{
  DecApp app;
  try
  {
    if (!app.parseCfg(argc, argv))
    {
      return 2;
    }
    const uint32_t mismatches = app.decode();
    std::printf("pictures decoded: %u, hashes checked: %u, mismatches: %u\n", app.m_decLib.m_finishedPicCount,
                app.m_decLib.m_hashCheckCount, mismatches);
    return mismatches == 0 ? 0 : 1;
  }
  catch (const program_options_lite::ParseFailure& e)
  {
    std::fprintf(stderr, "Error parsing option \"%s\" with argument \"%s\".\n", e.m_nameSpec.c_str(),
                 e.m_value.c_str());
    return 2;
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
