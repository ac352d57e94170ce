/*
 * Sets up the statistics object and defines the fixed label tables that name its categories.
 * Construction runs reset, which zeroes the whole object bytewise except the statistics type, the
 * mode and the percent setting, so those three survive a reset. Each label table lists its names
 * in position order, and its row width bounds the longest name.
 */
#include "Stats.h"

#include <cstring>

Stats::Stats()
{
  reset();
}

void Stats::reset()
{
  // The three settings are saved before the memset and written back after it, while every other
  // byte of the object becomes zero. In the constructor they keep whatever values they hold when
  // reset runs.
  const int  type = statsType;
  const int  mode = statsMode;
  const bool pct  = percent;
  std::memset(static_cast<void*>(this), 0, sizeof(Stats));
  statsType = type;
  statsMode = mode;
  percent   = pct;
}

const char g_predModeLabels[3][6] = {
  "INTRA", "INTER", "IBC"
};

// Six names per width from 4 to 128, each run starting at the square size and doubling the height,
// padded with N/A. From entry 36 the same runs repeat with the sides swapped.
const char g_lumaSizeLabels[72][10] = {
  "4x4", "4x8", "4x16", "4x32", "4x64", "4x128", "8x8", "8x16",
  "8x32", "8x64", "8x128", "N/A", "16x16", "16x32", "16x64", "16x128",
  "N/A", "N/A", "32x32", "32x64", "32x128", "N/A", "N/A", "N/A",
  "64x64", "64x128", "N/A", "N/A", "N/A", "N/A", "128x128", "N/A",
  "N/A", "N/A", "N/A", "N/A", "4x4", "8x4", "16x4", "32x4",
  "64x4", "128x4", "8x8", "16x8", "32x8", "64x8", "128x8", "N/A",
  "16x16", "32x16", "64x16", "128x16", "N/A", "N/A", "32x32", "64x32",
  "128x32", "N/A", "N/A", "N/A", "64x64", "128x64", "N/A", "N/A",
  "N/A", "N/A", "128x128", "N/A", "N/A", "N/A", "N/A", "N/A"
};

// Chroma blocks take the same size names.
const char (&g_chromaSizeLabels)[72][10] = g_lumaSizeLabels;

// Entries 0 to 66 name the intra modes, with the planar, DC, HOR, DIA, VER and VDIA names at their
// positions; entry 67 is MIP.
const char g_intraLumaLabels[68][9] = {
  "PL", "DC", "2", "3", "4", "5", "6", "7",
  "8", "9", "10", "11", "12", "13", "14", "15",
  "16", "17", "HOR", "19", "20", "21", "22", "23",
  "24", "25", "26", "27", "28", "29", "30", "31",
  "32", "33", "DIA", "35", "36", "37", "38", "39",
  "40", "41", "42", "43", "44", "45", "46", "47",
  "48", "49", "VER", "51", "52", "53", "54", "55",
  "56", "57", "58", "59", "60", "61", "62", "63",
  "64", "65", "VDIA", "MIP"
};

// The same 67 names as the luma table, followed by LM, MDLM_L, MDLM_T and DM at entries 67 to 70.
const char g_intraChromaLabels[71][9] = {
  "PL", "DC", "2", "3", "4", "5", "6", "7",
  "8", "9", "10", "11", "12", "13", "14", "15",
  "16", "17", "HOR", "19", "20", "21", "22", "23",
  "24", "25", "26", "27", "28", "29", "30", "31",
  "32", "33", "DIA", "35", "36", "37", "38", "39",
  "40", "41", "42", "43", "44", "45", "46", "47",
  "48", "49", "VER", "51", "52", "53", "54", "55",
  "56", "57", "58", "59", "60", "61", "62", "63",
  "64", "65", "VDIA", "LM", "MDLM_L", "MDLM_T", "DM"
};

const char g_mipLabels[35][10] = {
  "0", "1", "2", "3", "4", "5", "6", "7",
  "8", "9", "10", "11", "12", "13", "14", "15",
  "16", "17", "18", "19", "20", "21", "22", "23",
  "24", "25", "26", "27", "28", "29", "30", "31",
  "32", "33", "34"
};

const char g_interModeLabels[14][20] = {
  "SKIP", "SKIP_MMVD", "SKIP_sbTMVP", "SKIP_AFFINE", "SKIP_TPM", "MERGE", "MERGE_MMVD", "MERGE_sbTMVP",
  "MERGE_AFFINE", "MERGE_TPM", "MERGE_CIIP", "AMVP", "AMVP_AFFINE", "AMVP_SMVD"
};

const char g_ibcModeLabels[3][18] = {
  "SKIP_PU", "MERGE_PU", "AMVP_PU"
};

const char g_partTypeLabels[8][6] = {
  "2Nx2N", "2NxN", "Nx2N", "NxN", "2NxnU", "2NxnD", "nLx2N", "nRx2N"
};

// Nine pairs of the three kernel names, followed by SKIP and CBF_0.
const char g_trTypeLabels[NUM_TR_CLASSES][32] = {
  "DCT2_DCT2", "DCT2_DCT8", "DCT2_DST7", "DCT8_DCT2", "DCT8_DCT8", "DCT8_DST7", "DST7_DCT2", "DST7_DCT8",
  "DST7_DST7", "SKIP", "CBF_0"
};

const char g_lfnstLabels[3][32] = {
  "LFNST_OFF", "LFNST_IDX1", "LFNST_IDX2"
};

// Four edge-offset angles, then band offset, then OFF at index 5.
const char g_saoLabels[6][20] = {
  "EO(0)", "EO(90)", "EO(135)", "EO(45)", "BO", "OFF"
};

// Filter numbers 0 to 24 with OFF at 25; the chroma table below has 0 to 7 with OFF at 8.
const char g_alfLumaLabels[26][20] = {
  "0", "1", "2", "3", "4", "5", "6", "7",
  "8", "9", "10", "11", "12", "13", "14", "15",
  "16", "17", "18", "19", "20", "21", "22", "23",
  "24", "OFF"
};

const char g_alfChromaLabels[9][20] = {
  "0", "1", "2", "3", "4", "5", "6", "7",
  "OFF"
};
