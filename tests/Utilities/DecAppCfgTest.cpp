/*
 * Tests the decoder application's command-line configuration: start values, help output, shared
 * option names, bit depths, colour-space conversion names and layer-id files. Each case runs
 * parseCfg through a helper that prepends a program name and captures stdout and stderr. The test
 * then checks the return value, the captured text and the parsed fields. Layer-id lists are
 * written to a temporary file named after the running test.
 */
#include "Utilities/DecAppCfg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace
{
struct ParseResult
{
  bool        ok;
  std::string out;
  std::string err;
};

ParseResult parse(DecAppCfg& cfg, std::vector<std::string> args)
{
  // parseCfg takes argv[0] as the program name. argv points into args, the helper's own copy, so
  // the pointers stay valid through the call.
  args.insert(args.begin(), "decoder");
  std::vector<char*> argv;
  for (std::string& a: args)
  {
    argv.push_back(&a[0]);
  }
  // Both streams are captured before parsing, because help goes to stdout and errors go to stderr.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool ok = cfg.parseCfg(int(argv.size()), argv.data());
  ParseResult r{ ok, testing::internal::GetCapturedStdout(), "" };
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

// A layer-id file in the test's temporary folder.
std::string layerFile(const std::string& text)
{
  // There is one name per test, so every call within a test overwrites the same file.
  const std::string name =
    testing::TempDir() + testing::UnitTest::GetInstance()->current_test_info()->name() + "_layers.txt";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // name is returned.
  std::ofstream(name) << text;
  return name;
}
}   // namespace

TEST(DecAppCfg, StartValuesWithoutParsing)
{
  const DecAppCfg cfg;
  EXPECT_EQ(0, cfg.m_targetLayer);
  EXPECT_EQ(-1, cfg.m_maxTemporalLayer);
  EXPECT_TRUE(cfg.m_targetDecLayerIdSet.empty());
  EXPECT_EQ(0, cfg.m_skipFrames);
  EXPECT_EQ(0, cfg.m_seiDecodedPictureHash);
  EXPECT_TRUE(cfg.m_bitstreamFile.empty() && cfg.m_reconFile.empty());
}

TEST(DecAppCfg, HelpAndDefaults)
{
  // No arguments, --help and --help=1 all fail and print the option list, even when an input file
  // is given.
  for (std::vector<std::string> args: { std::vector<std::string>{}, { "--help" }, { "--help=1", "-b", "x" } })
  {
    DecAppCfg         cfg;
    const ParseResult r = parse(cfg, args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(0u, r.out.find("        --help")) << r.out.substr(0, 80);
  }
  DecAppCfg         cfg;
  const ParseResult r = parse(cfg, { "--help=0", "-b", "s.bin" });
  EXPECT_TRUE(r.ok) << r.err;
  EXPECT_EQ("", r.out);
  // After parsing, the target layer is -1 rather than the constructor's 0, and hash checking and
  // no-display are on.
  EXPECT_EQ(-1, cfg.m_targetLayer);
  EXPECT_EQ(1, cfg.m_seiDecodedPictureHash);
  EXPECT_TRUE(cfg.m_seiNoDisplay);
}

TEST(DecAppCfg, SharedShortNamesAndBitDepths)
{
  struct Case
  {
    std::vector<std::string> args;
    int                      luma, chroma;
  };
  // -d and --OutputBitDepth set both luma and chroma, and --OutputBitDepthC then overrides chroma
  // alone.
  const Case cases[] = {
    { { "-b", "s.bin", "-d", "10" }, 10, 10 },
    { { "-b", "s.bin", "--OutputBitDepth=10" }, 10, 10 },
    { { "-b", "s.bin", "--OutputBitDepth=10", "--OutputBitDepthC=8" }, 10, 8 },
  };
  for (const Case& c: cases)
  {
    DecAppCfg cfg;
    EXPECT_TRUE(parse(cfg, c.args).ok);
    EXPECT_EQ(c.luma, cfg.m_outputBitDepth[0]) << c.args.back();
    EXPECT_EQ(c.chroma, cfg.m_outputBitDepth[1]) << c.args.back();
  }
  DecAppCfg cfg;
  // The same unknown option is accepted alongside -w 1 but rejected without it.
  EXPECT_TRUE(parse(cfg, { "-b", "s.bin", "-w", "1", "--Unknown=3" }).ok) << "tolerated unknown option";
  EXPECT_EQ(1, cfg.m_respectDefDispWindow);
  DecAppCfg strict;
  const ParseResult r = parse(strict, { "-b", "s.bin", "--Unknown=3" });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ("command line error: Unknown option `Unknown' (value:`3')\n", r.err);
}

TEST(DecAppCfg, ColourSpaceNamesAndMissingInput)
{
  // The second argument changes which names map to a conversion. GBRtoRGB maps to RGBtoGBR only
  // with false, YCbCrtoYYY is accepted with true, and an unmapped name gives
  // NUMBER_INPUT_COLOUR_SPACE_CONVERSIONS.
  EXPECT_EQ(IPCOLOURSPACE_RGBtoGBR, stringToInputColourSpaceConvert("GBRtoRGB", false));
  EXPECT_EQ(NUMBER_INPUT_COLOUR_SPACE_CONVERSIONS, stringToInputColourSpaceConvert("GBRtoRGB", true));
  EXPECT_EQ(IPCOLOURSPACE_YCbCrtoYYY, stringToInputColourSpaceConvert("YCbCrtoYYY", true));
  EXPECT_EQ(NUMBER_INPUT_COLOUR_SPACE_CONVERSIONS, stringToInputColourSpaceConvert("unchanged", true));

  DecAppCfg cfg;
  ParseResult r = parse(cfg, { "-b", "s.bin", "--OutputColourSpaceConvert=YCbCrtoYYY" });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ("Bad output colour space conversion string\n", r.err);
  // The conversion is stored even though the missing input file then aborts the parse.
  r = parse(cfg, { "--OutputColourSpaceConvert=GBRtoRGB" });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ("No input file specified, aborting\n", r.err);
  EXPECT_EQ(IPCOLOURSPACE_RGBtoGBR, cfg.m_outputColourSpaceConvert);
}

TEST(DecAppCfg, LayerIdFiles)
{
  struct Case
  {
    const char*      text;
    bool             ok;
    std::vector<int> set;
    std::string      err;
  };
  // Creating the empty file here fixes the name that appears in the expected message for cases
  // that parse nothing.
  const std::string noneParsed = "No LayerId could be parsed in file " + layerFile("") + ". Decoding all LayerIds as default.\n";
  // Values outside [0,63] are dropped with a warning, and a set without 0 aborts. A -1, as in "3
  // -1 5", ends with an empty set and no message. Parsing stops at the first non-number, so a
  // leading one leaves nothing parsed.
  const Case cases[] = {
    { "0 1 70 2", true, { 0, 1, 2 }, "Warning! Parsed LayerId 70 is not within allowed range [0,63]. Ignoring this value.\n" },
    { "1 2", false, { 1, 2 }, "TargetDecLayerIdSet must contain LayerId=0, aborting" },
    { "3 -1 5", true, {}, "" },
    { "", true, {}, noneParsed },
    { "x 1", true, {}, noneParsed },
    { "0 x", true, { 0 }, "" },
  };
  for (const Case& c: cases)
  {
    DecAppCfg         cfg;
    const ParseResult r = parse(cfg, { "-b", "s.bin", "-l", layerFile(c.text) });
    EXPECT_EQ(c.ok, r.ok) << c.text;
    EXPECT_EQ(c.set, cfg.m_targetDecLayerIdSet) << c.text;
    EXPECT_EQ(c.err, r.err) << c.text;
  }
  // Removes the one file that all cases shared.
  std::remove(layerFile("").c_str());
  DecAppCfg         cfg;
  // A file that cannot be opened is not an error; all layers are decoded.
  const ParseResult r = parse(cfg, { "-b", "s.bin", "-l", "/nonexistent/layers.txt" });
  EXPECT_TRUE(r.ok);
  EXPECT_EQ("File /nonexistent/layers.txt could not be opened. Using all LayerIds as default.\n", r.err);
}
