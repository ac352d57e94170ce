/*
 * Sets up a picture for loop-filter tests and gives tests a way to lay out coding units and read
 * or write its samples. The constructor writes the bit depths into the SPS, then creates the
 * picture buffers. It then attaches slice 0 to the coding structure and sizes the SAO and ALF
 * per-CTU arrays to the CTU count. Tests then add further slices with addSlice before any addCU
 * call names them by index, place units with coverCtus or addCU, and set or read reconstructed
 * samples with fillRandom, plane and snapshot.
 */
#pragma once
// A decoded picture for the in-loop filter tests: parameter sets, slices of
// its own, one coding unit per CTU (or a layout the test gives), per-CTU
// filter parameters sized to the picture and sample helpers.

#include "CommonLib/UnitTools.h"
#include "UnitFixture.h"

#include <functional>
#include <memory>
#include <random>
#include <vector>

struct FilterPicture
{
  ParamSets                           ps;
  Picture                             pic;
  std::vector<std::unique_ptr<Slice>> slices;

  FilterPicture(ChromaFormat fmt, int width, int height, int ctuSize, int bitDepth = 10)
    : ps(fmt, width, height, ctuSize)
  {
    // Both channel types get the same depth, written before the SPS is handed to finalInit.
    ps.sps->bit_depth[CHANNEL_TYPE_LUMA]   = bitDepth;
    ps.sps->bit_depth[CHANNEL_TYPE_CHROMA] = bitDepth;
    pic.create(fmt, Size(SizeType(width), SizeType(height)), unsigned(ctuSize), unsigned(ctuSize) + 16, true);
    pic.finalInit(ps.sps, ps.pps, {}, nullptr);
    pic.createTempBuffers(unsigned(ctuSize));
    pic.cs->createCoeffs();
    addSlice();
    // The slices vector holds unique_ptrs, so this pointer and the ones addCU stores stay valid
    // when later addSlice calls grow the vector.
    pic.cs->slice = slices[0].get();
    const size_t ctus = ps.pps->pcv->sizeInCtus;
    // Only the first SAO parameter set is sized here; like the ALF arrays below, its entries are
    // indexed by CTU address.
    pic.saoParams[0].resize(ctus);
    pic.alfCtuFilterSet.assign(ctus, 0);
    for (int c = 0; c < MAX_NUM_COMPONENT; c++)
    {
      // Every component index up to MAX_NUM_COMPONENT is sized, even when the chroma format has
      // fewer planes.
      pic.alfCtuOnFlags[c].assign(ctus, 0);
      pic.alfCtuChromaAlt[c].assign(ctus, 0);
    }
  }

  // Each new slice gets its position in the vector as both slice index and first brick index, so
  // slice n is addressed as sliceIdx n in addCU.
  Slice& addSlice()
  {
    slices.push_back(std::make_unique<Slice>());
    Slice& s = *slices.back();
    s.setSPS(ps.sps);
    s.setPPS(ps.pps);
    s.setSliceType(I_SLICE);
    s.setSliceIndex(uint32_t(slices.size() - 1));
    s.setFirstBrickIdx(uint32_t(slices.size() - 1));
    s.setDefaultClpRng(*ps.sps);
    s.setPic(&pic);
    return s;
  }

  // sliceIdx indexes the slices vector with operator[], so it must name a slice already added;
  // every unit is made intra.
  CodingUnit& addCU(const Area& area, int sliceIdx = 0, uint32_t tileIdx = 0)
  {
    CodingUnit& cu = pic.cs->addCU(UnitArea(pic.cs->area.chromaFormat, area), CHANNEL_TYPE_LUMA);
    cu.slice       = slices[size_t(sliceIdx)].get();
    cu.tileIdx     = tileIdx;
    cu.predMode    = MODE_INTRA;
    return cu;
  }

  // One CU per CTU; sliceOf and tileOf give the slice and tile of a CTU address.
  void coverCtus(const std::function<int(int)>& sliceOf = nullptr, const std::function<uint32_t(int)>& tileOf = nullptr)
  {
    const PreCalcValues& pcv = *ps.pps->pcv;
    // a counts CTUs in raster order from 0, which is the address passed to sliceOf and tileOf.
    int                  a   = 0;
    for (unsigned y = 0; y < pcv.lumaHeight; y += pcv.ctuHeight)
    {
      for (unsigned x = 0; x < pcv.lumaWidth; x += pcv.ctuWidth, a++)
      {
        // Edge CTUs are clipped to the picture: with width 100 and CTU size 64, the second column
        // is 36 wide.
        const Area area(int(x), int(y), std::min(pcv.ctuWidth, pcv.lumaWidth - x),
                        std::min(pcv.ctuHeight, pcv.lumaHeight - y));
        addCU(area, sliceOf ? sliceOf(a) : 0, tileOf ? tileOf(a) : 0);
      }
    }
  }

  // The returned buffer views the picture's reconstruction, so writes through it change the
  // picture.
  PelBuf plane(ComponentID c) { return pic.getRecoBuf(c); }

  void fillRandom(uint32_t seed, int lo, int hi)
  {
    // One generator serves all planes in order, so the same seed always gives the same picture; lo
    // and hi are both inclusive.
    std::mt19937 rng(seed);
    for (int c = 0; c < int(getNumberValidComponents(pic.cs->area.chromaFormat)); c++)
    {
      PelBuf p = plane(ComponentID(c));
      for (SizeType y = 0; y < p.height; y++)
      {
        for (SizeType x = 0; x < p.width; x++)
        {
          p.at(int(x), int(y)) = Pel(std::uniform_int_distribution<int>(lo, hi)(rng));
        }
      }
    }
  }

  // Rows are copied one at a time through bufAt, so the result is width × height samples in raster
  // order with no stride padding.
  std::vector<Pel> snapshot(ComponentID c)
  {
    PelBuf           p = plane(c);
    std::vector<Pel> out;
    for (SizeType y = 0; y < p.height; y++)
    {
      out.insert(out.end(), p.bufAt(0, int(y)), p.bufAt(0, int(y)) + p.width);
    }
    return out;
  }
};
