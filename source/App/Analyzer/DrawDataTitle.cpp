/*
 * Holds the view titles, one per component in the order Y, Cb, Cr, the suffixes for the grey-scale
 * and sample-value drawings, and the names of the transform kernels.
 */
#include "DrawDataTitle.h"

namespace DrawDataTitle
{
const QString levels[3]       = { "Y levels", "Cb levels", "Cr levels" };
const QString coefficients[3] = { "Y coefficients", "Cb coefficients", "Cr coefficients" };
const QString residuals[3]    = { "Y residuals", "Cb residuals", "Cr residuals" };
const QString grayscale[3]    = { "Y  grayscale", "Cb grayscale", "Cr grayscale" };
const QString predictor[3]    = { "Y predictor", "Cb predictor", "Cr predictor" };
// Each suffix begins with a blank, so it can follow a title directly.
const QString grayScaleSuffix   = " (gray scale)";
const QString sampleValueSuffix = " (sample value)";
}   // namespace DrawDataTitle

const std::string DctType[5] = { "DCT2", "DCT8", "DST7", "error", "DCT2_EMT" };
