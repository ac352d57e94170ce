/*
 * Parses the decoder's command line into the DecAppCfg fields and checks them. This covers the
 * option definitions with their defaults, turning colour-space conversion names into enum values,
 * and reading the target layer-id set from a file. parseCfg returns false whenever decoding should
 * not start, after printing help or an error. The layer file is read last, and only when it is
 * named.
 */
#include "DecAppCfg.h"

#include "program_options_lite.h"

#include "CommonLib/CommonDef.h"
#include "CommonLib/MCTSHelper.h"

#include <cstdio>

namespace po = program_options_lite;

InputColourSpaceConversion stringToInputColourSpaceConvert(const std::string& value, bool isForInput)
{
  // Empty or UNCHANGED means no conversion. Output names map onto the enum value of their input
  // counterpart, so YCrCbtoYCbCr gives IPCOLOURSPACE_YCbCrtoYCrCb. Any other name returns the
  // NUMBER_INPUT_COLOUR_SPACE_CONVERSIONS sentinel, which parseCfg rejects.
  if (value.empty() || value == "UNCHANGED")
  {
    return IPCOLOURSPACE_UNCHANGED;
  }
  if (isForInput)
  {
    if (value == "YCbCrtoYCrCb")
    {
      return IPCOLOURSPACE_YCbCrtoYCrCb;
    }
    if (value == "YCbCrtoYYY")
    {
      return IPCOLOURSPACE_YCbCrtoYYY;
    }
    if (value == "RGBtoGBR")
    {
      return IPCOLOURSPACE_RGBtoGBR;
    }
  }
  else
  {
    if (value == "YCrCbtoYCbCr")
    {
      return IPCOLOURSPACE_YCbCrtoYCrCb;
    }
    if (value == "GBRtoRGB")
    {
      return IPCOLOURSPACE_RGBtoGBR;
    }
  }
  return NUMBER_INPUT_COLOUR_SPACE_CONVERSIONS;
}

std::string getListOfColourSpaceConverts(bool isForInput)
{
  // These lists must match the names stringToInputColourSpaceConvert accepts.
  return isForInput ? "UNCHANGED, YCbCrtoYCrCb, YCbCrtoYYY or RGBtoGBR" : "UNCHANGED, YCrCbtoYCbCr or GBRtoRGB";
}

bool DecAppCfg::parseCfg(int argc, char* argv[])
{
  bool        doHelp                 = false;
  std::string simd;
  int         warnUnknownParameter   = 0;
  std::string outputColourSpaceConvert;
  std::string targetDecLayerIdSetFile;

  po::Options opts;
  opts.addOptions()
    ("help", doHelp, false, "this help text")
    ("BitstreamFile,b", m_bitstreamFile, std::string(), "bitstream input file name")
    ("ReconFile,o", m_reconFile, std::string(), "reconstructed YUV output file name\n")
    ("SIMD", simd, std::string(), "SIMD extension to use (SCALAR, SSE41, SSE42, AVX, AVX2, AVX512), default: the "
                                  "highest supported extension\n")
    ("WarnUnknowParameter,w", warnUnknownParameter, 0, "warn for unknown configuration parameters instead of failing")
    ("SkipFrames,s", m_skipFrames, 0, "number of frames to skip before random access")
    ("OutputBitDepth,d", m_outputBitDepth[0], 0, "bit depth of YUV output luma component (default: use 0 for native "
                                                 "depth)")
    ("OutputBitDepthC,d", m_outputBitDepth[1], 0, "bit depth of YUV output chroma component (default: use luma output "
                                                  "bit-depth)")
    ("OutputColourSpaceConvert", outputColourSpaceConvert, std::string(),
     "Colour space conversion to apply to input 444 video. Permitted values are (empty string=UNCHANGED) "
       + getListOfColourSpaceConverts(false))
    ("MaxTemporalLayer,t", m_maxTemporalLayer, -1, "Maximum Temporal Layer to be decoded. -1 to decode all layers")
    ("TargetLayer,p", m_targetLayer, -1, "Target bitstream Layer to be decoded.")
    ("SEIDecodedPictureHash,-dph", m_seiDecodedPictureHash, 1, "Control handling of decoded picture hash SEI "
                                                              "messages\n\t1: check hash in SEI messages if "
                                                              "available in the bitstream\n\t0: ignore SEI message")
    ("SEINoDisplay", m_seiNoDisplay, true, "Control handling of decoded no display SEI messages")
    ("TarDecLayerIdSetFile,l", targetDecLayerIdSetFile, std::string(),
     "targetDecLayerIdSet file name. The file should include white space separated LayerId values to be decoded. "
     "Omitting the option or a value of -1 in the file decodes all layers.")
    ("RespectDefDispWindow,w", m_respectDefDispWindow, 0, "Only output content inside the default display window\n")
    ("SEIColourRemappingInfoFilename", m_seiColourRemappingInfoFilename, std::string(),
     "Colour Remapping YUV output file name. If empty, no remapping is applied (ignore SEI message)\n")
    ("OutputDecodedSEIMessagesFilename", m_outputDecodedSEIMessagesFilename, std::string(),
     "When non empty, output decoded SEI messages to the indicated file. If file is '-', then output to stdout\n")
    ("ClipOutputVideoToRec709Range", m_clipOutputVideoToRec709Range, false,
     "If true then clip output video to the Rec. 709 Range on saving")
    ("PYUV", m_packedYUV, false, "If true then output 10-bit and 12-bit YUV data as 5-byte and 3-byte (respectively) "
                                 "packed YUV data. Ignored for interlaced output.")
    ("MCTSCheck", m_mctsCheck, false, "If enabled, the decoder checks for violations of "
                                      "mc_exact_sample_value_match_flag in Temporal MCTS ");

  po::setDefaults(opts);
  po::ErrorReporter err;
  const std::list<const char*> unhandled = po::scanArgv(opts, unsigned(argc), const_cast<const char**>(argv), err);
  // Arguments that no option claims are reported and ignored, never fatal.
  for (const char* arg: unhandled)
  {
    msg(ERROR, "Unhandled argument ignored: `%s'\n", arg);
  }
  // Running with no arguments at all prints help, as does --help; both stop the program.
  if (argc == 1 || doHelp)
  {
    po::doHelp(std::cout, opts);
    return false;
  }
  // Parse errors stop the program unless warnUnknownParameter is non-zero.
  if (err.m_errored && warnUnknownParameter == 0)
  {
    return false;
  }
  g_mctsDecCheckEnabled = m_mctsCheck;
  // Chroma depth follows luma when only luma is given, so -d 10 gives 10 for both. If both are
  // zero they stay zero and are later taken from the SPS.
  if (m_outputBitDepth[0] != 0 && m_outputBitDepth[1] == 0)
  {
    m_outputBitDepth[1] = m_outputBitDepth[0];
  }
  m_outputColourSpaceConvert = stringToInputColourSpaceConvert(outputColourSpaceConvert, false);
  if (m_outputColourSpaceConvert == NUMBER_INPUT_COLOUR_SPACE_CONVERSIONS)
  {
    msg(ERROR, "Bad output colour space conversion string\n");
    return false;
  }
  if (m_bitstreamFile.empty())
  {
    msg(ERROR, "No input file specified, aborting\n");
    return false;
  }
  // The layer-id file is read only when it is named, and its result decides success.
  return targetDecLayerIdSetFile.empty() || xReadTargetDecLayerIdSet(targetDecLayerIdSetFile);
}

bool DecAppCfg::xReadTargetDecLayerIdSet(const std::string& fileName)
{
  FILE* file = fopen(fileName.c_str(), "r");
  if (file == nullptr)
  {
    // A file that cannot be opened is not an error: the set stays empty, which means all layers.
    msg(ERROR, "File %s could not be opened. Using all LayerIds as default.\n", fileName.c_str());
    return true;
  }
  bool layerZeroSeen = false;
  do
  {
    int layerId = 0;
    // Reading stops at the first non-number. The trailing space in the format skips white space,
    // so feof sees the end after the last value.
    if (fscanf(file, "%d ", &layerId) != 1)
    {
      if (m_targetDecLayerIdSet.empty())
      {
        msg(ERROR, "No LayerId could be parsed in file %s. Decoding all LayerIds as default.\n", fileName.c_str());
      }
      break;
    }
    // -1 empties the set and ends reading, so every layer is decoded.
    if (layerId == -1)
    {
      m_targetDecLayerIdSet.clear();
      break;
    }
    // The unsigned cast sends every negative value other than -1 above 63, so such values are
    // ignored with the warning.
    if (unsigned(layerId) < 64)
    {
      m_targetDecLayerIdSet.push_back(layerId);
      layerZeroSeen = layerZeroSeen || layerId == 0;
    }
    else
    {
      msg(ERROR, "Warning! Parsed LayerId %d is not within allowed range [0,%d]. Ignoring this value.\n", layerId, 63);
    }
  } while (!feof(file));
  fclose(file);
  // A non-empty set must include layer 0: a file of '1 2' fails, while '0 5' gives {0, 5}.
  if (!m_targetDecLayerIdSet.empty() && !layerZeroSeen)
  {
    msg(ERROR, "TargetDecLayerIdSet must contain LayerId=0, aborting");
    return false;
  }
  return true;
}
