#pragma once
// The colour image of a decoded picture, as the picture view and the
// picture-list thumbnails show it: full luma size, 8 bits per colour.

#include <QImage>

class Picture;

// The reconstruction of a 4:2:0 picture converted to RGB; a null image for
// any other chroma format.
QImage pictureColourImage(const Picture& pic);
