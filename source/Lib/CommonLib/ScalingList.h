#pragma once
// Quantisation scaling matrices of an SPS or PPS, with their defaults,
// copy references and the plain-text file form.

#include "TypeDef.h"

#include <ostream>
#include <string>
#include <vector>

static const int SCALING_LIST_SIZE_NUM = 8;     // sizeId 0..7: sides 1..128
static const int SCALING_LIST_NUM      = 6;     // listId: intra Y, Cb, Cr, inter Y, Cb, Cr
static const int SCALING_LIST_DC       = 16;    // default DC value
static const int SCALING_LIST_START_VALUE = 16; // every default coefficient
static const int MAX_MATRIX_COEF_NUM   = 64;    // base matrix of the large sizes
static const int SCALING_LIST_BASE_SIZE_ID = 4; // first size with its own DC value

extern const int g_scalingListSize[SCALING_LIST_SIZE_NUM];   // [sizeId] coefficients of the full matrix
extern const int g_scalingListSizeX[SCALING_LIST_SIZE_NUM];  // [sizeId] side of the matrix
extern const int g_quantTSDefault4x4[16];
extern const int g_quantIntraDefault8x8[MAX_MATRIX_COEF_NUM];
extern const int g_quantInterDefault8x8[MAX_MATRIX_COEF_NUM];
extern const char* const MatrixType[SCALING_LIST_SIZE_NUM][SCALING_LIST_NUM];     // [sizeId][listId]
extern const char* const MatrixType_DC[SCALING_LIST_SIZE_NUM][SCALING_LIST_NUM];  // [sizeId][listId]

class ScalingList
{
public:
  ScalingList();
  virtual ~ScalingList() = default;

  void setDefaultScalingList();
  static const int* getScalingListDefaultAddress(int sizeId, int listId);
  void processDefaultMatrix(int sizeId, int listId);
  // Copies list refListId of the same size; refListId == listId means the default.
  void processRefMatrix(int sizeId, int listId, int refListId);
  void checkPredMode(int sizeId, int listId);
  bool checkDefaultScalingList() const;
  void checkDcOfMatrix();

  void outputScalingLists(std::ostream& os) const;
  // True on failure, as the option parser expects.
  bool xParseScalingList(const std::string& fileName);

  static int getCoefficientCount(int sizeId);

  std::vector<int>&       getScalingListAddress(int sizeId, int listId);
  const std::vector<int>& getScalingListAddress(int sizeId, int listId) const;
  void setScalingListDC(int sizeId, int listId, int dc);
  int  getScalingListDC(int sizeId, int listId) const;
  void setScalingListPredModeFlag(int sizeId, int listId, bool flag);
  bool getScalingListPredModeFlag(int sizeId, int listId) const;
  void setRefMatrixId(int sizeId, int listId, int refListId);
  int  getRefMatrixId(int sizeId, int listId) const;

private:
  static void xCheckIds(int sizeId, int listId);
  // Whether a list of this size takes part in the file form and the default check.
  static bool xIsListInFile(int sizeId, int listId);
  static int  xRowLength(int sizeId);
  void xPrintHelp() const;

  bool             predModeFlag[SCALING_LIST_SIZE_NUM][SCALING_LIST_NUM];
  int              dcValue[SCALING_LIST_SIZE_NUM][SCALING_LIST_NUM];
  int              refMatrixId[SCALING_LIST_SIZE_NUM][SCALING_LIST_NUM];
  std::vector<int> coefficients[SCALING_LIST_SIZE_NUM][SCALING_LIST_NUM];
};
