#pragma once
// Configuration of the decoder application: the start values every decoder
// of the analyzer runs with, and the console decoder's option table.

#include <cstdint>
#include <string>
#include <vector>

enum InputColourSpaceConversion : int32_t
{
  IPCOLOURSPACE_UNCHANGED               = 0,
  IPCOLOURSPACE_YCbCrtoYCrCb            = 1,   // for output: YCrCbtoYCbCr
  IPCOLOURSPACE_YCbCrtoYYY              = 2,   // input only
  IPCOLOURSPACE_RGBtoGBR                = 3,   // for output: GBRtoRGB
  NUMBER_INPUT_COLOUR_SPACE_CONVERSIONS = 4    // also marks a name that is not accepted
};

InputColourSpaceConversion stringToInputColourSpaceConvert(const std::string& value, bool isForInput);
std::string                getListOfColourSpaceConverts(bool isForInput);

class DecAppCfg
{
public:
  DecAppCfg() = default;
  virtual ~DecAppCfg() = default;

  // True when the decoder may run; false after the help, option errors or bad values.
  bool parseCfg(int argc, char* argv[]);

  std::string m_bitstreamFile;
  std::string m_reconFile;
  int         m_skipFrames                      = 0;
  int         m_outputBitDepth[2]               = { 0, 0 };   // [channel type]; 0 is the stream's own
  InputColourSpaceConversion m_outputColourSpaceConvert = IPCOLOURSPACE_UNCHANGED;
  int         m_targetLayer                     = 0;
  int         m_maxTemporalLayer                = -1;
  int         m_seiDecodedPictureHash           = 0;
  bool        m_seiNoDisplay                    = false;
  std::string m_seiColourRemappingInfoFilename;
  std::vector<int> m_targetDecLayerIdSet;   // empty: every layer
  int         m_respectDefDispWindow            = 0;
  std::string m_outputDecodedSEIMessagesFilename;
  bool        m_clipOutputVideoToRec709Range    = false;
  bool        m_packedYUV                       = false;
  bool        m_mctsCheck                       = false;

private:
  bool xReadTargetDecLayerIdSet(const std::string& fileName);
};
