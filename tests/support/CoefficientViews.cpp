/*
 * Flattens every transform unit's coefficient views into one list. For each of the three stages,
 * the list gets the view's width and height and then its values, so two lists are equal only if
 * every view's size and content are equal.
 */
#include "support/CoefficientViews.h"

std::vector<TCoeff> coefficientViews(const CodingStructure& cs)
{
  std::vector<TCoeff> values;
  for (const TransformUnit* tu: cs.tus)
  {
    for (uint32_t k = 0; k < getNumberValidComponents(cs.area.chromaFormat); k++)
    {
      for (CoeffStage stage: { COEFF_LEVELS, COEFF_DEQUANTISED, COEFF_LFNST })
      {
        const CoeffView view = tu->coeffView(ComponentID(k), stage);
        // The sizes go in first, so views of different shapes with the same values still compare
        // unequal.
        values.push_back(TCoeff(view.width));
        values.push_back(TCoeff(view.height));
        for (SizeType y = 0; y < view.height; y++)
        {
          for (SizeType x = 0; x < view.width; x++)
          {
            values.push_back(view.at(int(x), int(y)));
          }
        }
      }
    }
  }
  return values;
}
