#pragma once
// The titles of the block inspection views and the names of the transform
// kernels, constant for the whole run.

#include <QString>

#include <string>

// The kinds of block data the stage view can draw.
enum DrawDataType
{
  DRAW_LEVELS          = 0,   // coefficient levels of each transform unit
  DRAW_COEFFICIENTS    = 1,   // dequantised coefficients
  DRAW_LFNST           = 2,   // coefficients after the inverse LFNST
  DRAW_RESIDUAL        = 3,   // residual samples of the CU
  DRAW_RESIDUAL_GREY   = 4,
  DRAW_PREDICTION      = 5,   // prediction samples of the CU
  DRAW_PREDICTION_GREY = 6
};

namespace DrawDataTitle
{
// [component]
extern const QString levels[3];
extern const QString coefficients[3];
extern const QString residuals[3];
extern const QString grayscale[3];
extern const QString predictor[3];
extern const QString grayScaleSuffix;
extern const QString sampleValueSuffix;
}   // namespace DrawDataTitle

// [transform type as TrQuant::getTrTypes gives it]; the last two are never produced.
extern const std::string DctType[5];
