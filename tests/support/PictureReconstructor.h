#pragma once
// Test support: the expected reconstruction of a written picture, computed
// from the units the CtuStreamWriter built into its own picture (never from
// the bits it wrote) with the library's own stages in the decoder's order:
// the coding units of every CTU of each slice, then the inverse luma
// mapping, deblocking, SAO and ALF over the whole picture.

#include "DecoderLib/DecTools.h"
#include "support/CtuStream.h"

class PictureReconstructor
{
public:
  // Tools for pictures of the sets' format.
  explicit PictureReconstructor(const CtuParams& ps);
  ~PictureReconstructor();
  PictureReconstructor(const PictureReconstructor&)            = delete;
  PictureReconstructor& operator=(const PictureReconstructor&) = delete;

  // The coding units of a slice just written into the writer's picture.
  void reconstructSlice(CtuPicture& picture, const SliceCtus& slice);
  // The in-loop filters over the picture once all its slices are
  // reconstructed; the last slice decides what runs. Returns the picture.
  CPelUnitBuf filterPicture(CtuPicture& picture, Slice& lastSlice);
  // The in-loop filters one at a time, for a coder's choices on a trial
  // picture: deblocking, SAO with the picture's SAO parameters, ALF with
  // its CTU flags and filter sets.
  void deblock(CtuPicture& picture, Slice& lastSlice);
  void sao(CtuPicture& picture);
  void alf(CtuPicture& picture);

private:
  const CtuParams& m_ps;
  DecTools         m_tools;
};
