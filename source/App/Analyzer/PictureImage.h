#pragma once
// The image of a decoded picture for the picture view: the colour picture
// (BT.601 studio range, 8 bits per channel) or one plane in grey, always at
// the luma size, in every chroma format and bit depth. Chroma samples cover
// the luma pixels of their format's subsampling.

#include "CommonLib/Buffer.h"

#include <QImage>

class Picture;

// Sample bit depths of the picture: [luma, chroma].
QImage colourImage(const CPelUnitBuf& reco, const int bitDepth[2]);
// Plane comp in grey; a plane the format lacks (chroma of 4:0:0) shows the
// neutral value 128.
QImage planeImage(const CPelUnitBuf& reco, ComponentID comp, const int bitDepth[2]);

// The colour image of a decoded picture's reconstruction at its SPS bit
// depths, as the picture view and the picture-list thumbnails show it.
QImage pictureColourImage(const Picture& pic);
// Its plane comp in grey.
QImage picturePlaneImage(const Picture& pic, ComponentID comp);
