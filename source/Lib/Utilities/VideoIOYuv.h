#pragma once
// Raw planar YUV files: pictures one after another as their sample planes,
// with bit-depth conversion, chroma resampling between the picture's and the
// file's format, plane-order conversion, cropping, packed 10- and 12-bit
// samples and field interleaving.

#include "DecAppCfg.h"

#include "CommonLib/Buffer.h"

#include <fstream>
#include <string>

class VideoIOYuv
{
public:
  VideoIOYuv() = default;
  virtual ~VideoIOYuv() { close(); }

  void open(const std::string& fileName, bool writeMode, const int fileBitDepth[MAX_NUM_CHANNEL_TYPE],
            const int msbExtendedBitDepth[MAX_NUM_CHANNEL_TYPE], const int internalBitDepth[MAX_NUM_CHANNEL_TYPE]);
  void close();
  // The bit depths of the pictures written next: each picture is scaled from
  // its own depths to the file's.
  void setInternalBitDepth(const int internalBitDepth[MAX_NUM_CHANNEL_TYPE]);
  bool isEof() const { return m_file.eof(); }
  bool isFail() const { return m_file.fail() || m_file.bad(); }
  void skipFrames(uint32_t numFrames, uint32_t width, uint32_t height, ChromaFormat format);

  // A file format of NUM_CHROMA_FORMAT or above means the picture's own.
  bool read(PelUnitBuf& pic, PelUnitBuf& picOrg, const InputColourSpaceConversion ipcsc, const int margin[2],
            ChromaFormat fileFormat, bool clipToRec709);
  bool write(const CPelUnitBuf& pic, const InputColourSpaceConversion ipcsc, bool packed, int confLeft, int confRight,
             int confTop, int confBottom, ChromaFormat fileFormat, bool clipToRec709);
  bool write(const CPelUnitBuf& picTop, const CPelUnitBuf& picBottom, const InputColourSpaceConversion ipcsc,
             bool packed, int confLeft, int confRight, int confTop, int confBottom, ChromaFormat fileFormat,
             bool isTff, bool clipToRec709);

  static void ColourSpaceConvert(const CPelUnitBuf& src, PelUnitBuf& dst, const InputColourSpaceConversion conversion,
                                 bool isForwards);

private:
  // The picture as it goes to the file: converted plane order and file bit depths.
  const CPelUnitBuf xPrepareForWrite(const CPelUnitBuf& pic, InputColourSpaceConversion ipcsc, bool clipToRec709,
                                     PelStorage& converted, PelStorage& scaled) const;
  bool xWritePlanes(const CPelUnitBuf* fields[2], int numFields, bool packed, int confLeft, int confRight,
                    int confTop, int confBottom, ChromaFormat fileFormat);

  std::fstream m_file;
  int m_fileBitDepth[MAX_NUM_CHANNEL_TYPE]        = { 0, 0 };
  int m_msbExtendedBitDepth[MAX_NUM_CHANNEL_TYPE] = { 0, 0 };
  int m_bitDepthShift[MAX_NUM_CHANNEL_TYPE]       = { 0, 0 };
};
