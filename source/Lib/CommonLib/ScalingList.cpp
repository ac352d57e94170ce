/*
 * Stores, for each of eight matrix sizes and six lists, a coefficient vector, a DC value, a
 * reference-list index and a prediction flag. These are filled from fixed default tables, from
 * another list of the same size, or from a text file. Every accessor validates both indices
 * through xCheckIds and raises on a bad one. Coefficient vectors are capped at the 64-entry base
 * matrix, so the large sizes keep only that base. The text routines walk sizes 1 to 6 and only the
 * lists xIsListInFile admits, keyed by the MatrixType names, and write the same names and layout
 * the parser searches for.
 */
#include "ScalingList.h"

#include "CommonDef.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

// Full matrix sizes per sizeId; getCoefficientCount caps the stored count at MAX_MATRIX_COEF_NUM,
// so 128x128 (16384) still stores 64 values.
const int g_scalingListSize[SCALING_LIST_SIZE_NUM]  = { 1, 4, 16, 64, 256, 1024, 4096, 16384 };
const int g_scalingListSizeX[SCALING_LIST_SIZE_NUM] = { 1, 2, 4, 8, 16, 32, 64, 128 };

// Eight copies of 16 per row macro; two rows give the 16 flat entries of the 4x4 table and eight
// rows the 64 of each 8x8 table.
#define SCALING_LIST_ROW_OF_16 16, 16, 16, 16, 16, 16, 16, 16
const int g_quantTSDefault4x4[16]                       = { SCALING_LIST_ROW_OF_16, SCALING_LIST_ROW_OF_16 };
const int g_quantIntraDefault8x8[MAX_MATRIX_COEF_NUM] = { SCALING_LIST_ROW_OF_16, SCALING_LIST_ROW_OF_16,
                                                          SCALING_LIST_ROW_OF_16, SCALING_LIST_ROW_OF_16,
                                                          SCALING_LIST_ROW_OF_16, SCALING_LIST_ROW_OF_16,
                                                          SCALING_LIST_ROW_OF_16, SCALING_LIST_ROW_OF_16 };
const int g_quantInterDefault8x8[MAX_MATRIX_COEF_NUM] = { SCALING_LIST_ROW_OF_16, SCALING_LIST_ROW_OF_16,
                                                          SCALING_LIST_ROW_OF_16, SCALING_LIST_ROW_OF_16,
                                                          SCALING_LIST_ROW_OF_16, SCALING_LIST_ROW_OF_16,
                                                          SCALING_LIST_ROW_OF_16, SCALING_LIST_ROW_OF_16 };
#undef SCALING_LIST_ROW_OF_16

// Builds the six names of one size in listId order by literal concatenation, e.g. "INTRA" "8X8"
// "_LUMA" becomes "INTRA8X8_LUMA".
#define SCALING_LIST_NAMES(size)                                                                  \
  {                                                                                               \
    "INTRA" size "_LUMA", "INTRA" size "_CHROMAU", "INTRA" size "_CHROMAV", "INTER" size "_LUMA", \
      "INTER" size "_CHROMAU", "INTER" size "_CHROMAV"                                            \
  }
#define SCALING_LIST_DC_NAMES(size)                                                                           \
  {                                                                                                           \
    "INTRA" size "_LUMA_DC", "INTRA" size "_CHROMAU_DC", "INTRA" size "_CHROMAV_DC", "INTER" size "_LUMA_DC", \
      "INTER" size "_CHROMAU_DC", "INTER" size "_CHROMAV_DC"                                                  \
  }

// Row 7 is empty; every loop over names runs sizeId 1 to 6 only, so those strings are never
// searched for or printed.
const char* const MatrixType[SCALING_LIST_SIZE_NUM][SCALING_LIST_NUM] = {
  SCALING_LIST_NAMES("1X1"),
  SCALING_LIST_NAMES("2X2"),
  SCALING_LIST_NAMES("4X4"),
  SCALING_LIST_NAMES("8X8"),
  SCALING_LIST_NAMES("16X16"),
  SCALING_LIST_NAMES("32X32"),
  { "INTRA64X64_LUMA", "INTRA64X64_CHROMAU_FROM16x16_CHROMAU", "INTRA64X64_CHROMAV_FROM16x16_CHROMAV",
    "INTER64X64_LUMA", "INTER64X64_CHROMAU_FROM16x16_CHROMAU", "INTER64X64_CHROMAV_FROM16x16_CHROMAV" },
  { "", "", "", "", "", "" },
};

// Only sizes from SCALING_LIST_BASE_SIZE_ID up carry a separate DC entry; the empty names of the
// smaller sizes make findLine apply no exclusion when it matches their matrix names.
const char* const MatrixType_DC[SCALING_LIST_SIZE_NUM][SCALING_LIST_NUM] = {
  { "", "", "", "", "", "" },
  { "", "", "", "", "", "" },
  { "", "", "", "", "", "" },
  { "", "", "", "", "", "" },
  SCALING_LIST_DC_NAMES("16X16"),
  SCALING_LIST_DC_NAMES("32X32"),
  { "INTRA64X64_LUMA_DC", "INTRA64X64_CHROMAU_DC_FROM16x16_CHROMAU", "INTRA64X64_CHROMAV_DC_FROM16x16_CHROMAV",
    "INTER64X64_LUMA_DC", "INTER64X64_CHROMAU_DC_FROM16x16_CHROMAU", "INTER64X64_CHROMAV_DC_FROM16x16_CHROMAV" },
  { "", "", "", "", "", "" },
};
#undef SCALING_LIST_NAMES
#undef SCALING_LIST_DC_NAMES

// Every list starts as zeros with DC 0, so a checkDcOfMatrix call on a fresh object replaces all
// of them with defaults.
ScalingList::ScalingList()
{
  for (int sizeId = 0; sizeId < SCALING_LIST_SIZE_NUM; sizeId++)
  {
    for (int listId = 0; listId < SCALING_LIST_NUM; listId++)
    {
      predModeFlag[sizeId][listId] = false;
      dcValue[sizeId][listId]      = 0;
      refMatrixId[sizeId][listId]  = 0;
      coefficients[sizeId][listId].assign(size_t(getCoefficientCount(sizeId)), 0);
    }
  }
}

void ScalingList::xCheckIds(int sizeId, int listId)
{
  CHECK(sizeId < 0 || sizeId >= SCALING_LIST_SIZE_NUM, "Invalid scaling list size " << sizeId);
  CHECK(listId < 0 || listId >= SCALING_LIST_NUM, "Invalid scaling list " << listId);
}

int ScalingList::getCoefficientCount(int sizeId)
{
  CHECK(sizeId < 0 || sizeId >= SCALING_LIST_SIZE_NUM, "Invalid scaling list size " << sizeId);
  // sizeId 0 to 2 keep 1, 4 and 16 values; sizeId 3 to 7 all keep 64, e.g. sizeId 5 (1024) gives
  // 64.
  return std::min(MAX_MATRIX_COEF_NUM, g_scalingListSize[sizeId]);
}

std::vector<int>& ScalingList::getScalingListAddress(int sizeId, int listId)
{
  xCheckIds(sizeId, listId);
  return coefficients[sizeId][listId];
}

const std::vector<int>& ScalingList::getScalingListAddress(int sizeId, int listId) const
{
  xCheckIds(sizeId, listId);
  return coefficients[sizeId][listId];
}

void ScalingList::setScalingListDC(int sizeId, int listId, int dc)
{
  xCheckIds(sizeId, listId);
  dcValue[sizeId][listId] = dc;
}

int ScalingList::getScalingListDC(int sizeId, int listId) const
{
  xCheckIds(sizeId, listId);
  return dcValue[sizeId][listId];
}

void ScalingList::setScalingListPredModeFlag(int sizeId, int listId, bool flag)
{
  xCheckIds(sizeId, listId);
  predModeFlag[sizeId][listId] = flag;
}

bool ScalingList::getScalingListPredModeFlag(int sizeId, int listId) const
{
  xCheckIds(sizeId, listId);
  return predModeFlag[sizeId][listId];
}

void ScalingList::setRefMatrixId(int sizeId, int listId, int refListId)
{
  xCheckIds(sizeId, listId);
  refMatrixId[sizeId][listId] = refListId;
}

int ScalingList::getRefMatrixId(int sizeId, int listId) const
{
  xCheckIds(sizeId, listId);
  return refMatrixId[sizeId][listId];
}

const int* ScalingList::getScalingListDefaultAddress(int sizeId, int listId)
{
  // Sizes up to 4x4 share the 16-entry table, which covers their at most 16 stored values.
  if (sizeId >= 0 && sizeId <= 2)
  {
    return g_quantTSDefault4x4;
  }
  if (sizeId >= 3 && sizeId <= 7)
  {
    // The split at list 2 rather than 3 is deliberate; both tables hold the same values.
    return listId < 2 ? g_quantIntraDefault8x8 : g_quantInterDefault8x8;
  }
  THROW("Invalid scaling list");
}

void ScalingList::processDefaultMatrix(int sizeId, int listId)
{
  xCheckIds(sizeId, listId);
  const int* def = getScalingListDefaultAddress(sizeId, listId);
  std::copy(def, def + getCoefficientCount(sizeId), coefficients[sizeId][listId].begin());
  // The DC is reset along with the coefficients, to SCALING_LIST_DC (16), for every size including
  // those whose DC is never written to the file.
  dcValue[sizeId][listId] = SCALING_LIST_DC;
}

void ScalingList::processRefMatrix(int sizeId, int listId, int refListId)
{
  xCheckIds(sizeId, listId);
  CHECK(refListId < 0 || refListId >= SCALING_LIST_NUM, "Invalid reference scaling list " << refListId);
  // Only coefficients are copied; the DC of listId is left as it was.
  const int* src = listId == refListId ? getScalingListDefaultAddress(sizeId, refListId)
                                       : coefficients[sizeId][refListId].data();
  std::copy(src, src + getCoefficientCount(sizeId), coefficients[sizeId][listId].begin());
}

void ScalingList::setDefaultScalingList()
{
  for (int sizeId = 0; sizeId < SCALING_LIST_SIZE_NUM; sizeId++)
  {
    for (int listId = 0; listId < SCALING_LIST_NUM; listId++)
    {
      processDefaultMatrix(sizeId, listId);
    }
  }
}

// Searches for a list whose coefficients (and, for sizes with their own DC, DC) match this one;
// the first match is stored as refMatrixId with predModeFlag false, otherwise predModeFlag becomes
// true and refMatrixId keeps its old value.
void ScalingList::checkPredMode(int sizeId, int listId)
{
  xCheckIds(sizeId, listId);
  const int        count = getCoefficientCount(sizeId);
  const int* const own   = coefficients[sizeId][listId].data();
  // d counts back from the list itself: d == 0 tests its own default, d > 0 tests the earlier list
  // listId - d, so nearer lists are preferred.
  for (int d = 0; d <= listId; d++)
  {
    const int  r         = listId - d;
    // At sizeId 1 only lists with listId % 3 != 0 take part, and only against each other; at
    // sizeId 6 only those with listId % 3 == 0. Example: listId 4 at sizeId 1 tries r = 4
    // (default), skips r = 3, tries r = 2 and r = 1, and skips r = 0.
    const bool takesPart = sizeId == 1   ? (listId % 3 != 0 && r % 3 != 0)
                           : sizeId == 6 ? (listId % 3 == 0 && r % 3 == 0)
                                         : true;
    if (!takesPart)
    {
      continue;
    }
    const int* ref = d == 0 ? getScalingListDefaultAddress(sizeId, r) : coefficients[sizeId][r].data();
    // The DC test is skipped below SCALING_LIST_BASE_SIZE_ID, where coefficients alone decide the
    // match.
    if (std::equal(own, own + count, ref)
        && (sizeId < SCALING_LIST_BASE_SIZE_ID || dcValue[sizeId][listId] == dcValue[sizeId][r]))
    {
      refMatrixId[sizeId][listId]  = r;
      predModeFlag[sizeId][listId] = false;
      return;
    }
  }
  predModeFlag[sizeId][listId] = true;
}

// sizeId 1 admits lists 1, 3 and 5, sizeId 6 admits lists 0, 2 and 4, and every other size admits
// all six.
bool ScalingList::xIsListInFile(int sizeId, int listId)
{
  if (sizeId == 1)
  {
    return listId % 2 == 1;
  }
  if (sizeId == 6)
  {
    return listId % 2 == 0;
  }
  return true;
}

// True as soon as one admitted list of sizes 1 to 6 equals its default table, with DC 16 required
// from sizeId 4 up.
bool ScalingList::checkDefaultScalingList() const
{
  bool anyDefault = false;
  for (int sizeId = 1; sizeId <= 6; sizeId++)
  {
    for (int listId = 0; listId < SCALING_LIST_NUM; listId++)
    {
      if (!xIsListInFile(sizeId, listId))
      {
        continue;
      }
      const int* def = getScalingListDefaultAddress(sizeId, listId);
      const std::vector<int>& own = coefficients[sizeId][listId];
      if (std::equal(own.begin(), own.end(), def)
          && (sizeId < SCALING_LIST_BASE_SIZE_ID || dcValue[sizeId][listId] == SCALING_LIST_DC))
      {
        anyDefault = true;
        break;
      }
    }
  }
  return anyDefault;
}

// A zero DC restores the whole list to defaults; lists below sizeId 4 read by the parser carry
// their first coefficient as DC, so a zero there also triggers the reset.
void ScalingList::checkDcOfMatrix()
{
  for (int sizeId = 0; sizeId < SCALING_LIST_SIZE_NUM; sizeId++)
  {
    for (int listId = 0; listId < SCALING_LIST_NUM; listId++)
    {
      if (dcValue[sizeId][listId] == 0)
      {
        processDefaultMatrix(sizeId, listId);
      }
    }
  }
}

// Values per printed row: 2 for the 2x2 matrix, 4 for 4x4, and 8 for every size stored as the 8x8
// base.
int ScalingList::xRowLength(int sizeId)
{
  return sizeId == 1 ? 2 : sizeId == 2 ? 4 : 8;
}

void ScalingList::outputScalingLists(std::ostream& os) const
{
  char number[16];
  for (int sizeId = 1; sizeId <= 6; sizeId++)
  {
    const int rowLength = xRowLength(sizeId);
    for (int listId = 0; listId < SCALING_LIST_NUM; listId++)
    {
      if (!xIsListInFile(sizeId, listId))
      {
        continue;
      }
      os << MatrixType[sizeId][listId] << " =\n  ";
      const std::vector<int>& coef = coefficients[sizeId][listId];
      for (size_t i = 0; i < coef.size(); i++)
      {
        // "%3d, " writes at most 15 characters with the terminator for values up to three digits,
        // within the 16-byte buffer.
        snprintf(number, sizeof(number), "%3d, ", coef[i]);
        os << number;
        // Breaks after each full row; the last break has no indent so the list ends flush.
        // Example: sizeId 1 prints two rows of two values.
        if ((i + 1) % size_t(rowLength) == 0)
        {
          os << (i + 1 == coef.size() ? "\n" : "\n  ");
        }
      }
      // The DC line is written only where a DC name exists, i.e. from sizeId 4 up, matching what
      // the parser looks for.
      if (sizeId >= SCALING_LIST_BASE_SIZE_ID)
      {
        snprintf(number, sizeof(number), "%3d", dcValue[sizeId][listId]);
        os << MatrixType_DC[sizeId][listId] << " = \n  " << number << "\n";
      }
      os << "\n";
    }
  }
}

// Prints the file rules, the accepted names and then the current matrices in file form as an
// example.
void ScalingList::xPrintHelp() const
{
  std::cout << "The scaling list file holds every matrix and, for sizes above 8x8, its DC value, in any order.\n"
               "A matrix is given as <matrix name><unchecked data> followed by at least as many comma-separated\n"
               "absolute values (0 to 255) as the matrix has coefficients; a DC value is given under\n"
               "<matrix name>_DC as one value.\n\n"
            << "The permitted matrix names are:\n";
  for (int sizeId = 1; sizeId <= 6; sizeId++)
  {
    for (int listId = 0; listId < SCALING_LIST_NUM; listId++)
    {
      if (xIsListInFile(sizeId, listId))
      {
        std::cout << "  " << MatrixType[sizeId][listId] << "\n";
      }
    }
  }
  std::cout << "\n\nExample scaling list file using default values:\n\n";
  outputScalingLists(std::cout);
}

namespace
{
// Rewinds and reads lines until one holds name and, when avoid is not empty, does not hold avoid.
bool findLine(FILE* fp, const char* name, const char* avoid)
{
  char line[1024];
  // Rewinding before each search lets the file list matrices in any order; the caller then reads
  // values from the line after the match.
  fseek(fp, 0, SEEK_SET);
  while (fgets(line, sizeof(line), fp) != nullptr)
  {
    // The avoid string keeps a matrix name from matching its own DC line, e.g. "INTRA16X16_LUMA"
    // is a substring of "INTRA16X16_LUMA_DC".
    if (strstr(line, name) != nullptr && (avoid[0] == '\0' || strstr(line, avoid) == nullptr))
    {
      return true;
    }
  }
  return false;
}
}   // namespace

// Reads every admitted matrix of sizes 1 to 6 and, from sizeId 4 up, its DC. Any failure prints a
// message, closes the file and returns true, leaving lists read so far already overwritten.
bool ScalingList::xParseScalingList(const std::string& fileName)
{
  // An empty name is still reported as a failure, after printing the help text.
  if (fileName.empty())
  {
    msg(ERROR, "Error: no scaling list file specified. Help on scaling lists being output\n");
    xPrintHelp();
    return true;
  }
  const char* file = fileName.c_str();
  FILE*       fp   = fopen(file, "r");
  if (fp == nullptr)
  {
    msg(ERROR, "Error: cannot open scaling list file %s for reading\n", file);
    return true;
  }
  for (int sizeId = 1; sizeId <= 6; sizeId++)
  {
    for (int listId = 0; listId < SCALING_LIST_NUM; listId++)
    {
      if (!xIsListInFile(sizeId, listId))
      {
        continue;
      }
      const char* name   = MatrixType[sizeId][listId];
      const char* dcName = MatrixType_DC[sizeId][listId];
      // For small sizes dcName is empty, so findLine excludes nothing.
      if (!findLine(fp, name, dcName))
      {
        msg(ERROR, "Error: cannot find Matrix %s from scaling list file %s\n", name, file);
        fclose(fp);
        return true;
      }
      std::vector<int>& coef = coefficients[sizeId][listId];
      for (size_t i = 0; i < coef.size(); i++)
      {
        int value = 0;
        // %d skips whitespace and line breaks and the trailing comma is optional, so values may be
        // spread over lines in any layout.
        if (fscanf(fp, "%d,", &value) != 1)
        {
          msg(ERROR, "Error: cannot read value #%d for Matrix %s from scaling list file %s at file position %ld\n",
              int(i), name, file, ftell(fp));
          fclose(fp);
          return true;
        }
        if (value < 0 || value > 255)
        {
          msg(ERROR,
              "Error: QMatrix entry #%d of value %d for Matrix %s from scaling list file %s at file position %ld is "
              "out of range (0 to 255)\n",
              int(i), value, name, file, ftell(fp));
          fclose(fp);
          return true;
        }
        coef[i] = value;
      }
      // Sizes without their own DC take the first coefficient as DC; larger sizes overwrite this
      // with the value read below.
      dcValue[sizeId][listId] = coef[0];
      if (sizeId >= SCALING_LIST_BASE_SIZE_ID)
      {
        // The DC search starts again from the top of the file, independent of where the matrix was
        // found.
        if (!findLine(fp, dcName, ""))
        {
          msg(ERROR, "Error: cannot find DC Matrix %s from scaling list file %s\n", dcName, file);
          fclose(fp);
          return true;
        }
        int value = 0;
        if (fscanf(fp, "%d,", &value) != 1)
        {
          msg(ERROR, "Error: cannot read DC %s from scaling list file %s at file position %ld\n", dcName, file,
              ftell(fp));
          fclose(fp);
          return true;
        }
        if (value < 0 || value > 255)
        {
          msg(ERROR,
              "Error: DC value %d for Matrix %s from scaling list file %s at file position %ld is out of range (0 to "
              "255)\n",
              value, name, file, ftell(fp));
          fclose(fp);
          return true;
        }
        dcValue[sizeId][listId] = value;
      }
    }
  }
  fclose(fp);
  return false;
}
