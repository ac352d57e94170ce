/*
 * Decodes test streams through the decoder application with the picture-hash check on, and returns
 * what it printed and counted; it also builds CTU layouts that cover a whole picture. decodeStream
 * writes the bytes to a file of the running test, sets the application up with setHashCheckedInput
 * and hands it to runDecoder.
 */
#include "support/StreamDecode.h"

#include "CommonLib/PreCalcValues.h"
#include "Utilities/DecApp.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>

void setHashCheckedInput(DecApp& app, const std::string& file)
{
  app.m_bitstreamFile         = file;
  app.m_seiDecodedPictureHash = 1;
  app.m_targetLayer           = -1;
}

Decoded decodeStream(const std::vector<uint8_t>& bytes, const std::string& reconFile)
{
  const std::string name = testFileName(".bin");
  writeFileBytes(name, bytes);
  DecApp app;
  setHashCheckedInput(app, name);
  app.m_reconFile = reconFile;
  return runDecoder(app);
}

Decoded runDecoder(DecApp& app)
{
  Decoded d;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try
  {
    d.mismatches = app.decode();
  }
  catch (...)
  {
    // On an exception both captures are still ended, so a later capture can start, before the
    // exception goes on to the caller.
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    throw;
  }
  d.log      = testing::internal::GetCapturedStdout();
  d.errors   = testing::internal::GetCapturedStderr();
  d.pictures = app.m_decLib.m_finishedPicCount;
  d.hashes   = app.m_decLib.m_hashCheckCount;
  return d;
}

size_t occurrences(const std::string& text, const std::string& what)
{
  size_t n = 0;
  // Searching again from one past each match also counts overlapping matches, so "aaa" holds "aa"
  // twice; an empty what matches at every position, giving text.size() + 1.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
  {
    n++;
  }
  return n;
}

SliceCtus uniformSlice(Slice& slice, const CtuParams& ps, const CtuDecision& decision)
{
  SliceCtus s;
  s.slice = &slice;
  for (unsigned addr = 0; addr < ps.pps->pcv->sizeInCtus; addr++)
  {
    s.ctuAddrs.push_back(addr);
    // Only the first CTU starts a substream, so the whole picture is a single substream.
    s.newSubstream.push_back(addr == 0);
    s.decisions.push_back(decision);
  }
  return s;
}
