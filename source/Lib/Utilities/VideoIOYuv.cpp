/*
 * Reads and writes raw planar YUV pictures through one fstream member, converting between the
 * picture's internal bit depths and the file's. open stores the file and MSB-extended depths and
 * derives a shift per channel. read applies that shift as a left shift, and xPrepareForWrite
 * applies it negated. Each write first reorders planes and scales them into storage the caller
 * keeps, then xWritePlanes crops, resamples chroma to the file's format, packs and writes the
 * rows, placing the two fields' rows side by side when given both. read goes the other way: it
 * unpacks each file plane into picOrg, pads the margin, range-checks and scales, then converts
 * plane order into pic and copies the result back into picOrg.
 */
#include "VideoIOYuv.h"

#include "CommonLib/CommonDef.h"

#include <algorithm>
#include <vector>

namespace
{
// Plane 0 takes the luma channel's depth and limits; every other plane index takes the chroma
// channel's.
ChannelType channelOf(int comp)
{
  return comp == 0 ? CHANNEL_TYPE_LUMA : CHANNEL_TYPE_CHROMA;
}

// Sample limits of a bit depth, optionally the Rec. 709 range.
void sampleLimits(int bitDepth, bool clipToRec709, int& lo, int& hi)
{
  // Worked example for 10 bits with Rec. 709 clipping: lo = 1 << 2 = 4 and hi = (255 << 2) - 1 =
  // 1019; without clipping the range is 0..1023. Below 8 bits the Rec. 709 flag is ignored.
  if (clipToRec709 && bitDepth >= 8)
  {
    lo = 1 << (bitDepth - 8);
    hi = (255 << (bitDepth - 8)) - 1;
  }
  else
  {
    lo = 0;
    hi = (1 << bitDepth) - 1;
  }
}

// Left shift without clipping (as a product: samples may be negative), or a
// rounding right shift clipped to [lo, hi].
void scalePlane(const PelBuf& plane, int shiftLeft, int lo, int hi)
{
  for (uint32_t y = 0; y < plane.height; y++)
  {
    Pel* row = plane.bufAt(0, int(y));
    for (uint32_t x = 0; x < plane.width; x++)
    {
      const int v = row[x];
      // A negative shift rounds half up by adding half the divisor before shifting: with shiftLeft
      // -2, 1023 becomes (1023 + 2) >> 2 = 256, then is clipped to hi. With shiftLeft 2, 255
      // becomes 1020 and is not clipped.
      row[x]      = shiftLeft >= 0 ? Pel(v * (1 << shiftLeft))
                                   : Pel(std::min(hi, std::max(lo, (v + (1 << (-shiftLeft - 1))) >> -shiftLeft)));
    }
  }
}

// Appends count samples of a row: one byte each, two bytes least significant
// first, or packed groups of 10- or 12-bit samples.
void appendSamples(std::vector<uint8_t>& out, const std::vector<Pel>& row, bool is16bit, int packedBitDepth)
{
  const size_t count = row.size();
  // Four 10-bit samples fill 40 bits, which is 5 bytes, with the first sample in the lowest bits.
  // A row whose length is not a multiple of 4 (or of 2 for 12 bits) falls through to the unpacked
  // layout below.
  if (packedBitDepth == 10 && count % 4 == 0)
  {
    for (size_t x = 0; x < count; x += 4)
    {
      uint64_t v = 0;
      for (int i = 0; i < 4; i++)
      {
        // Only the low ten bits of each sample survive the mask; any higher bits are dropped
        // without notice.
        v |= uint64_t(uint16_t(row[x + i]) & 0x3ff) << (10 * i);
      }
      for (int b = 0; b < 5; b++)
      {
        out.push_back(uint8_t(v >> (8 * b)));
      }
    }
  }
  else if (packedBitDepth == 12 && count % 2 == 0)
  {
    for (size_t x = 0; x < count; x += 2)
    {
      // Two 12-bit samples fill 24 bits, which is 3 bytes, with the first sample in the low 12
      // bits.
      const uint32_t v = (uint32_t(uint16_t(row[x]) & 0xfff)) | (uint32_t(uint16_t(row[x + 1]) & 0xfff) << 12);
      for (int b = 0; b < 3; b++)
      {
        out.push_back(uint8_t(v >> (8 * b)));
      }
    }
  }
  else
  {
    for (Pel s: row)
    {
      out.push_back(uint8_t(uint16_t(s) & 0xff));
      if (is16bit)
      {
        out.push_back(uint8_t(uint16_t(s) >> 8));
      }
    }
  }
}

// Sample x of a row of a plane whose horizontal scaling is from, seen from a
// grid of scaling to.
int resampledColumn(int x, uint32_t from, uint32_t to)
{
  // Worked example: with from 0 and to 1, x 3 gives 6; with from 1 and to 0, x 3 gives 1. Columns
  // are picked or repeated; neighbouring samples are never averaged.
  return to >= from ? x << (to - from) : x >> (from - to);
}
}   // namespace

void VideoIOYuv::open(const std::string& fileName, bool writeMode, const int fileBitDepth[MAX_NUM_CHANNEL_TYPE],
                      const int msbExtendedBitDepth[MAX_NUM_CHANNEL_TYPE],
                      const int internalBitDepth[MAX_NUM_CHANNEL_TYPE])
{
  for (int ch = 0; ch < MAX_NUM_CHANNEL_TYPE; ch++)
  {
    // The unsigned comparison also sends a negative depth to 16, so stored file depths stay within
    // 0..16.
    m_fileBitDepth[ch]        = unsigned(fileBitDepth[ch]) >= 16 ? 16 : fileBitDepth[ch];
    m_msbExtendedBitDepth[ch] = msbExtendedBitDepth[ch];
  }
  // This must come after the loop, because the shift is computed from the MSB-extended depths just
  // stored.
  setInternalBitDepth(internalBitDepth);
  const bool wasOpen = m_file.is_open();
  if (!wasOpen)
  {
    // Opening for writing truncates any existing file. An object that is already open is not
    // reopened; it makes the check below throw.
    m_file.open(fileName, writeMode ? std::ios::binary | std::ios::out | std::ios::trunc
                                    : std::ios::binary | std::ios::in);
  }
  if (wasOpen || !m_file.is_open() || m_file.fail())
  {
    throw Exception("\n") << (writeMode ? "Failed to write reconstructed YUV file: " : "Failed to open input YUV file: ")
                          << fileName << "\n";
  }
}

void VideoIOYuv::setInternalBitDepth(const int internalBitDepth[MAX_NUM_CHANNEL_TYPE])
{
  for (int ch = 0; ch < MAX_NUM_CHANNEL_TYPE; ch++)
  {
    // Worked example: internal depth 10 with MSB-extended depth 8 gives shift 2. read then
    // multiplies samples by 4, and writing divides by 4 with rounding.
    m_bitDepthShift[ch] = internalBitDepth[ch] - m_msbExtendedBitDepth[ch];
  }
}

void VideoIOYuv::close()
{
  // Closing when nothing is open leaves failbit set, which isFail then reports.
  if (!m_file.is_open())
  {
    m_file.setstate(std::ios::failbit);
    return;
  }
  m_file.close();
}

void VideoIOYuv::skipFrames(uint32_t numFrames, uint32_t width, uint32_t height, ChromaFormat format)
{
  if (numFrames == 0)
  {
    return;
  }
  const bool     hasChroma = format != CHROMA_400;
  const bool     is16bit   = m_fileBitDepth[0] > 8 || (hasChroma && m_fileBitDepth[1] > 8);
  uint64_t       samples   = uint64_t(width) * height;
  if (hasChroma)
  {
    // Worked example: 1920x1080 4:2:0 at 8 bits gives 2073600 + 2 * 960 * 540 = 3110400 bytes per
    // frame. The chroma depth counts toward 16-bit samples only when chroma planes exist.
    samples += 2 * uint64_t(width >> getComponentScaleX(COMPONENT_Cb, format))
               * (height >> getComponentScaleY(COMPONENT_Cb, format));
  }
  const uint64_t bytes = samples * (is16bit ? 2 : 1) * numFrames;
  m_file.seekg(std::streamoff(bytes), std::ios::cur);
  if (!m_file.fail())
  {
    return;
  }
  // A stream that cannot seek is read through instead.
  m_file.clear();
  char     block[512];
  uint64_t left = bytes;
  while (left > 0)
  {
    const std::streamsize n = std::streamsize(std::min<uint64_t>(left, sizeof(block)));
    m_file.read(block, n);
    left -= uint64_t(n);
  }
}

void VideoIOYuv::ColourSpaceConvert(const CPelUnitBuf& src, PelUnitBuf& dst,
                                    const InputColourSpaceConversion conversion, bool isForwards)
{
  // A 4:0:0 picture has one plane, so every conversion reduces to copying luma.
  const int n = src.chromaFormat == CHROMA_400 ? 1 : 3;
  if (conversion == IPCOLOURSPACE_YCbCrtoYYY || conversion == IPCOLOURSPACE_RGBtoGBR)
  {
    CHECK(src.chromaFormat != CHROMA_444, "Chroma format other than 444 not supported");
  }
  for (int c = 0; c < n; c++)
  {
    switch (conversion)
    {
    // With n 3, (n - c) % n maps planes 0, 1, 2 to 0, 2, 1, which swaps Cb and Cr; applying it
    // twice restores the order.
    case IPCOLOURSPACE_YCbCrtoYCrCb: dst.bufs[c].copyFrom(src.bufs[(n - c) % n]); break;
    // Forwards, luma is copied into all three planes; backwards, each plane is copied as it is.
    case IPCOLOURSPACE_YCbCrtoYYY: dst.bufs[c].copyFrom(src.bufs[isForwards ? 0 : c]); break;
    case IPCOLOURSPACE_RGBtoGBR:
      if (isForwards)
      {
        // Forwards, the destination planes take source planes 1, 2, 0; the backward branch writes
        // the same mapping in reverse, so it undoes the forward one.
        dst.bufs[c].copyFrom(src.bufs[(c + 1) % 3]);
      }
      else
      {
        dst.bufs[(c + 1) % 3].copyFrom(src.bufs[c]);
      }
      break;
    // IPCOLOURSPACE_UNCHANGED and any other value copy each plane unchanged.
    default: dst.bufs[c].copyFrom(src.bufs[c]); break;
    }
  }
}

const CPelUnitBuf VideoIOYuv::xPrepareForWrite(const CPelUnitBuf& pic, InputColourSpaceConversion ipcsc,
                                               bool clipToRec709, PelStorage& converted, PelStorage& scaled) const
{
  // result starts as pic and is replaced only by the stages that run, so a picture with no
  // conversion and zero shifts is written as given.
  CPelUnitBuf result = pic;
  if (ipcsc != IPCOLOURSPACE_UNCHANGED)
  {
    converted.create(pic.chromaFormat, Area(Position(0, 0), Size(pic.Y())));
    // Writing runs the conversion backwards, the inverse of what read applies.
    ColourSpaceConvert(pic, converted, ipcsc, false);
    result = converted;
  }
  if (m_bitDepthShift[0] != 0 || m_bitDepthShift[1] != 0)
  {
    scaled.create(pic.chromaFormat, Area(Position(0, 0), Size(pic.Y())));
    scaled.copyFrom(result);
    for (size_t c = 0; c < scaled.bufs.size(); c++)
    {
      const ChannelType ch = channelOf(int(c));
      int               lo, hi;
      sampleLimits(m_msbExtendedBitDepth[ch], clipToRec709, lo, hi);
      // The shift is negated, so a positive internal-minus-file shift becomes a rounding right
      // shift clipped to the range of the MSB-extended depth.
      scalePlane(scaled.bufs[c], -m_bitDepthShift[ch], lo, hi);
    }
    result = scaled;
  }
  return result;
}

bool VideoIOYuv::xWritePlanes(const CPelUnitBuf* fields[2], int numFields, bool packed, int confLeft, int confRight,
                              int confTop, int confBottom, ChromaFormat fileFormat)
{
  const CPelUnitBuf& first   = *fields[0];
  const ChromaFormat format  = fileFormat >= NUM_CHROMA_FORMAT ? first.chromaFormat : fileFormat;
  // One sample width serves every plane: if either channel is deeper than 8 bits, every plane is
  // written with two bytes per sample.
  const bool         is16bit = m_fileBitDepth[0] > 8 || m_fileBitDepth[1] > 8;
  const int          numPlanes = format == CHROMA_400 ? 1 : 3;

  // The crop comes from the bitstream: it must lie inside the picture.
  const int W = int(first.Y().width) - confLeft - confRight;
  // Worked example: a 1920x1088 picture with confBottom 8 writes H = 1080 rows of luma.
  const int H = int(first.Y().height) - confTop - confBottom;
  CHECK(confLeft < 0 || confRight < 0 || confTop < 0 || confBottom < 0 || W < 0 || H < 0,
        "Cropping window " << confLeft << ", " << confRight << ", " << confTop << ", " << confBottom
                           << " outside the picture");

  std::vector<uint8_t> bytes;
  std::vector<Pel>     row;
  for (int c = 0; c < numPlanes; c++)
  {
    const ComponentID comp = ComponentID(c);
    // A zero-sized crop warns once for luma, or for every plane when writing fields, and then
    // writes nothing.
    if ((W == 0 || H == 0) && (c == 0 || numFields == 2))
    {
      msg(WARNING, "\nWarning: writing %d x %d luma sample output picture!", W, H);
    }
    if (W == 0 || H == 0)
    {
      continue;
    }
    const uint32_t fsx = getComponentScaleX(comp, format), fsy = getComponentScaleY(comp, format);
    // A plane the picture lacks, such as chroma of a 4:0:0 picture written to a 4:2:0 file, is
    // filled with mid-grey 1 << (depth - 1), for example 512 at 10 bits, and is never packed.
    const bool     picHasPlane = size_t(c) < first.bufs.size();
    const int      fileBitDepth = m_fileBitDepth[channelOf(c)];
    const int      packedDepth  = packed ? fileBitDepth : 0;
    if (picHasPlane && numFields == 2)
    {
      const CPelBuf &a = fields[0]->bufs[c], &b = fields[1]->bufs[c];
      CHECK(a.width != b.width || a.height != b.height || a.stride != b.stride, "Incompatible formats");
    }
    const uint32_t psx = getComponentScaleX(comp, first.chromaFormat), psy = getComponentScaleY(comp, first.chromaFormat);
    // Worked example: a crop width of 1920 in a 4:2:0 file gives chroma rows of 960 samples.
    row.resize(size_t(W >> fsx));
    // y counts luma rows in steps of the file's vertical subsampling, so a 4:2:0 chroma plane gets
    // H / 2 rows.
    for (int y = 0; y < H; y += 1 << fsy)
    {
      bytes.clear();
      for (int f = 0; f < numFields; f++)
      {
        if (picHasPlane)
        {
          const CPelBuf& plane = fields[f]->bufs[c];
          // The picture row is y >> psy: a 4:4:4 picture going to a 4:2:0 file has its chroma rows
          // 0, 2, 4 picked as y steps by 2.
          const Pel*     src   = plane.bufAt(confLeft >> fsx, (confTop >> fsy) + (y >> psy));
          for (size_t x = 0; x < row.size(); x++)
          {
            row[x] = src[resampledColumn(int(x), psx, fsx)];
          }
          appendSamples(bytes, row, is16bit, packedDepth);
        }
        else
        {
          std::fill(row.begin(), row.end(), Pel(1 << (fileBitDepth - 1)));
          appendSamples(bytes, row, is16bit, 0);
        }
      }
      // Each write holds the row of every field for this y, so field 0's row comes before field
      // 1's row in the file.
      m_file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      if (m_file.eof() || m_file.fail() || m_file.bad())
      {
        return false;
      }
    }
  }
  return true;
}

bool VideoIOYuv::write(const CPelUnitBuf& pic, const InputColourSpaceConversion ipcsc, bool packed, int confLeft,
                       int confRight, int confTop, int confBottom, ChromaFormat fileFormat, bool clipToRec709)
{
  // converted and scaled live until xWritePlanes returns, so the prepared picture can still use
  // them.
  PelStorage        converted, scaled;
  const CPelUnitBuf out       = xPrepareForWrite(pic, ipcsc, clipToRec709, converted, scaled);
  const CPelUnitBuf* fields[2] = { &out, nullptr };
  return xWritePlanes(fields, 1, packed, confLeft, confRight, confTop, confBottom, fileFormat);
}

bool VideoIOYuv::write(const CPelUnitBuf& picTop, const CPelUnitBuf& picBottom,
                       const InputColourSpaceConversion ipcsc, bool packed, int confLeft, int confRight, int confTop,
                       int confBottom, ChromaFormat fileFormat, bool isTff, bool clipToRec709)
{
  CHECK(picTop.chromaFormat != picBottom.chromaFormat, "Incompatible formats of bottom and top fields");
  PelStorage        convertedTop, scaledTop, convertedBottom, scaledBottom;
  const CPelUnitBuf top    = xPrepareForWrite(picTop, ipcsc, clipToRec709, convertedTop, scaledTop);
  const CPelUnitBuf bottom = xPrepareForWrite(picBottom, ipcsc, clipToRec709, convertedBottom, scaledBottom);
  // isTff decides which field's rows come first in each row pair of the file.
  const CPelUnitBuf* fields[2] = { isTff ? &top : &bottom, isTff ? &bottom : &top };
  return xWritePlanes(fields, 2, packed, confLeft, confRight, confTop, confBottom, fileFormat);
}

bool VideoIOYuv::read(PelUnitBuf& pic, PelUnitBuf& picOrg, const InputColourSpaceConversion ipcsc,
                      const int margin[2], ChromaFormat fileFormat, bool clipToRec709)
{
  // A stream that is already at end of file returns false without touching the pictures.
  if (m_file.eof())
  {
    return false;
  }
  const ChromaFormat format    = fileFormat >= NUM_CHROMA_FORMAT ? picOrg.chromaFormat : fileFormat;
  const bool         is16bit   = m_fileBitDepth[0] > 8 || m_fileBitDepth[1] > 8;
  const int          bytesPer  = is16bit ? 2 : 1;
  // The margin is not read from the file; the file holds W x H luma samples, and the margin is
  // filled below by repeating edge samples.
  const int          W         = int(picOrg.Y().width) - margin[0];
  const int          H         = int(picOrg.Y().height) - margin[1];
  const int          numPlanes = format == CHROMA_400 ? 1 : 3;

  std::vector<uint8_t> fileRow;
  for (int c = 0; c < numPlanes; c++)
  {
    const ComponentID comp     = ComponentID(c);
    const uint32_t    fsx      = getComponentScaleX(comp, format), fsy = getComponentScaleY(comp, format);
    const size_t      rowBytes = size_t(W * bytesPer) >> fsx;
    if (size_t(c) >= picOrg.bufs.size())
    {
      // Planes that the picture lacks are skipped by seeking past their bytes.
      m_file.seekg(std::streamoff(rowBytes * size_t(H >> fsy)), std::ios::cur);
      if (m_file.fail())
      {
        return false;
      }
      continue;
    }
    PelBuf&        dst = picOrg.bufs[c];
    const uint32_t dsx = getComponentScaleX(comp, picOrg.chromaFormat), dsy = getComponentScaleY(comp, picOrg.chromaFormat);
    const int      dstWidth = W >> dsx, padWidth = margin[0] >> dsx;
    fileRow.resize(rowBytes);
    int dstRow = 0;
    for (int y = 0; y < H; y++)
    {
      // A file row is read only on every (1 << fsy)-th luma row, and a picture row is written only
      // on every (1 << dsy)-th. A 4:2:0 file read into a 4:4:4 picture therefore uses each chroma
      // row twice, and a 4:4:4 file read into a 4:2:0 picture drops odd rows.
      if (y % (1 << fsy) == 0)
      {
        m_file.read(reinterpret_cast<char*>(fileRow.data()), std::streamsize(rowBytes));
        if (m_file.eof() || m_file.fail() || m_file.bad())
        {
          return false;
        }
      }
      if (y % (1 << dsy) != 0)
      {
        continue;
      }
      Pel* out = dst.bufAt(0, dstRow++);
      for (int x = 0; x < dstWidth; x++)
      {
        const size_t i = size_t(resampledColumn(x, dsx, fsx)) * size_t(bytesPer);
        // 16-bit samples are little-endian, with the low byte first.
        out[x]         = is16bit ? Pel(fileRow[i] | (fileRow[i + 1] << 8)) : Pel(fileRow[i]);
      }
      // The right margin repeats the row's last sample.
      std::fill_n(out + dstWidth, padWidth, out[dstWidth - 1]);
    }
    // The bottom margin repeats the last row, including its right padding.
    for (int y = dstRow; y < dstRow + (margin[1] >> dsy); y++)
    {
      std::copy_n(dst.bufAt(0, y - 1), dstWidth + padWidth, dst.bufAt(0, y));
    }

    const ChannelType ch = channelOf(c);
    for (uint32_t y = 0; y < dst.height; y++)
    {
      for (uint32_t x = 0; x < dst.width; x++)
      {
        // Any sample, margin included, with bits set above the file depth aborts the read; for
        // example, 1024 in a 10-bit file throws.
        if ((uint32_t(uint16_t(dst.at(int(x), int(y)))) >> m_fileBitDepth[ch]) != 0)
        {
          throw Exception("\nSource image contains values outside the specified bit range!\n");
        }
      }
    }
    int lo, hi;
    // The limits use the internal depth, which is the shift plus the MSB-extended depth.
    sampleLimits(m_bitDepthShift[ch] + m_msbExtendedBitDepth[ch], clipToRec709, lo, hi);
    scalePlane(dst, m_bitDepthShift[ch], lo, hi);
  }
  ColourSpaceConvert(picOrg, pic, ipcsc, true);
  // Both buffers end up holding the converted picture.
  picOrg.copyFrom(pic);
  return true;
}
