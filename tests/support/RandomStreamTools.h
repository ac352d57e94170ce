#pragma once
// Test support: the draws the random intra and inter streams share, so that
// both cover the same format, layout and filter choices with one piece of
// code: the format part of the sets (bit depth, chroma QP mapping), the
// filters and layout (LMCS, scaling lists, deblocking control, tiles and
// bricks, wavefronts, ALF APSs), the APS contents, the split of a picture
// into slices, the tools all slices of a picture share, each slice's filter
// and quantisation tools, an intra slice, and the census of those tools.

#include "support/CtuStream.h"
#include "support/HLSWriter.h"
#include "support/StreamWriter.h"

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

enum class StreamLayout
{
  ONE_SLICE,          // one tile, one slice
  BRICK_SLICES,       // 2x2 tiles, slices of one or two bricks
  WAVEFRONTS,         // one slice, a substream per CTU row
  WAVEFRONT_BRICKS,   // both
  SPLIT_TILES,        // 2x1 tiles, each split into bricks of one CTU row; a slice of the
                      // first brick, then one of the others
  SPLIT_TILE,         // one tile split into bricks of one CTU row; slices likewise
};

// Uses of each tool, by name, over the written pictures.
typedef std::map<std::string, int> ToolCensus;

class Draw
{
public:
  explicit Draw(uint32_t seed) : m_rng(seed) {}
  // 0 .. n-1
  int  below(int n) { return int(m_rng() % uint32_t(n)); }
  int  between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool flag() { return below(2) != 0; }
  bool oneIn(int n) { return below(n) == 0; }

private:
  std::mt19937 m_rng;
};

// Every intra tool on, the bit depth, the partitioning limits of the CTU
// size and a random chroma QP mapping.
void configureFormat(CtuParams& ps, int bitDepth, int ctuSize, Draw& draw);
// LMCS and scaling lists (random explicit lists or defaults) as asked, the
// deblocking control and the layout in the PPS, three random ALF APSs
// (ids 0 to 2); then finish().
void configureFilters(CtuParams& ps, StreamLayout layout, bool lmcs, bool scalingLists, Draw& draw);
// A random luma-mapping model that fits the bit depth.
std::shared_ptr<APS> randomLmcsAps(Draw& draw, int bitDepth);
// The SPS, the PPS, the ALF APSs of configureFilters and the LMCS APS if given.
void writeParameterSets(StreamWriter& stream, const CtuParams& ps, const std::shared_ptr<APS>& lmcsAps);
// New random contents for the ALF APS of the id, written at once; slices
// set up afterwards use them. The decoder takes a changed APS only when the
// first slice of the next picture refers to it (a later slice that finds an
// APS changed fails), so the next picture must use the id.
void redrawAlfAps(StreamWriter& stream, CtuParams& ps, int id, Draw& draw);
// An ALF APS unit of the id with random contents, as a byte stream of its own.
std::vector<uint8_t> randomAlfApsUnit(int id, Draw& draw);

// One slice of a picture: its CTUs in brick scan and its bricks.
struct SliceSpan
{
  unsigned firstCtu;
  unsigned numCtus;
  uint32_t firstBrick;
  uint32_t lastBrick;
};
// The slices of a picture of the layout: one, with bricks slices of
// bricksPerSlice bricks each (1 or 2), or with split tiles the two slices
// of the layout.
std::vector<SliceSpan> sliceSpans(const Picture& pic, StreamLayout layout, unsigned bricksPerSlice = 2);
// The slice's index and CTU range as the decoder derives them from the
// header, and the header values that code them.
void placeSlice(Slice& slice, SliceHeaderValues& h, const SliceSpan& span, unsigned index);

// The tools all slices of a picture share: the ALF APSs and the luma
// mapping are set up once per picture.
struct PictureTools
{
  bool                  alfEnabled = false;
  std::vector<uint32_t> alfApsIdsLuma;
  uint32_t              alfChromaIdc   = 0;
  uint32_t              alfApsIdChroma = 0;
  bool                  lmcsEnabled         = false;
  bool                  chromaResidualScale = false;
};
PictureTools drawPictureTools(const CtuParams& ps, bool lmcs, Draw& draw);

// The slice's quantisation and filter tools (dependent quantisation or sign
// hiding, chroma QP offsets, SAO, ALF and LMCS of the picture, deblocking
// overrides, filtering across slices), set in the slice and the header.
void drawSliceTools(Slice& slice, SliceHeaderValues& h, const CtuParams& ps, const PictureTools& tools,
                    const std::shared_ptr<APS>& lmcsAps, Draw& draw);
// An intra slice of a random QP with its tools: of an IDR picture when
// picture is 0, else of a trailing picture.
SliceHeaderValues drawIntraSlice(Slice& slice, const CtuParams& ps, const PictureTools& tools,
                                 const std::shared_ptr<APS>& lmcsAps, Draw& draw, int picture);

// Adds the filter, layout and slice tools of a written picture to census.
void tallyPictureTools(CtuPicture& picture, const std::vector<const Slice*>& slices, ToolCensus& census);
