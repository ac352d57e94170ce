#pragma once
// Digests of a decoded picture by the three methods of the decoded picture
// hash message (MD5, CRC, checksum), their text form, and the check of a
// picture against the digest its bitstream carries.

#include "Buffer.h"
#include "CommonDef.h"
#include "SEI.h"

#include <md5.h>

#include <string>

// Appends the 2-byte CRC of one plane.
void compCRC(int bitDepth, const Pel* plane, uint32_t width, uint32_t height, ptrdiff_t stride, PictureHash& digest);
// Appends the 4-byte checksum of one plane; the bit depths are not used.
void compChecksum(int bitDepth, const Pel* plane, uint32_t width, uint32_t height, ptrdiff_t stride,
                  PictureHash& digest, const BitDepths& bitDepths);

#if ORVO_ENABLE_AVX2
// The CRC's message folded 16 bytes at a time by carry-less multiplication
// into a 16-byte remainder in message order (x86/PicYuvMD5X86.cpp): whole
// blocks of bytes, or of the low bytes of samples. Runnable where the
// vector kernels are enabled and the processor has the multiplication.
bool crcFoldingRunnable();
void crcFoldBlocks(uint8_t* remainder, const uint8_t* bytes, size_t blocks);
void crcFoldLowBytes(uint8_t* remainder, const Pel* samples, size_t blocks);
#endif

// Feed one plane to an MD5 context, row by row without the samples between
// width and stride: one byte per sample (its low 8 bits), or two, low first.
void md5Plane8(MD5_CTX& ctx, const Pel* plane, uint32_t width, uint32_t height, ptrdiff_t stride);
void md5Plane16(MD5_CTX& ctx, const Pel* plane, uint32_t width, uint32_t height, ptrdiff_t stride);

// Each empties the digest, appends one digest per component and returns the
// digest length per plane (0 for a buffer without components).
uint32_t calcCRC(const CPelUnitBuf& pic, PictureHash& digest, const BitDepths& bitDepths);
uint32_t calcChecksum(const CPelUnitBuf& pic, PictureHash& digest, const BitDepths& bitDepths);
uint32_t calcMD5(const CPelUnitBuf& pic, PictureHash& digest, const BitDepths& bitDepths);

// Lower-case hexadecimal bytes, a comma between the planes of groupSize bytes.
std::string hashToString(const PictureHash& digest, int groupSize);

// Prints "[method:digest,status] " (and the received digest on a mismatch) at
// the level and returns true when the digests differ; without a message the
// status is "(unk)" and the result false. check, when given, receives the
// method and the components whose digests differ (every component when the
// received digest is not as long as the computed one).
bool calcAndPrintHashStatus(const CPelUnitBuf& pic, const SEIDecodedPictureHash* pictureHashSEI,
                            const BitDepths& bitDepths, MsgLevel msgl, PictureHashCheck* check = nullptr);
