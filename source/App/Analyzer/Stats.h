#pragma once
// The coding-decision statistics of the shown picture: per kind and entry a
// count of blocks and, for most kinds, their area in 4x4 units of the
// block's own samples; plus the three settings of the statistics controls.
// The picture widget fills it, the statistics dock shows it.

// The statistics kinds; each names the item text of the kind combo boxes.
enum StatsMode : int
{
  STATS_PRED_MODE = 0,
  STATS_LUMA_SIZE,
  STATS_CHROMA_SIZE,
  STATS_INTRA_LUMA,
  STATS_SPARE_CHROMA,
  STATS_INTRA_CHROMA,
  STATS_INTRA_MIP,
  STATS_INTRA_MRL,
  STATS_INTRA_PDPC,
  STATS_INTRA_ISP,
  STATS_INTER,
  STATS_IBC,
  STATS_PART_TYPE,
  STATS_TR_TYPE_Y,
  STATS_TR_TYPE_CB,
  STATS_TR_TYPE_CR,
  STATS_LFNST_LUMA,
  STATS_LFNST_CHROMA,
  STATS_SAO_Y,
  STATS_SAO_CB,
  STATS_SAO_CR,
  STATS_ALF_Y,
  STATS_ALF_CB,
  STATS_ALF_CR,
  NUM_STATS_MODES
};

// Transform classes: every horizontal and vertical type pair (DCT2, DCT8,
// DST7, horizontal first), then transform skip and no coded coefficients.
static const int NUM_TR_CLASSES = 11;
static const int CBF_0_CLASS    = NUM_TR_CLASSES - 1;   // "CBF_0"

class Stats
{
public:
  Stats();
  // Zeroes every counter and area; the three settings stay.
  void reset();

  int  statsType = 0;   // 0 counts ("Raw Value"), 1 areas ("Area Normalized")
  int  statsMode = 0;   // the kind shown, a StatsMode
  bool percent   = false;

  int predModeCount[2][3];
  int lumaSizeCount[72];
  int chromaSizeCount[72];
  int intraLumaCount[68];
  int spareChromaCount[71];
  int intraChromaCount[71];
  int mipCount[35];
  int mipArea[35];
  int mrlCount[67];
  int mrlArea[67];
  int pdpcCount[67];
  int pdpcArea[67];
  int ispCount[67];
  int ispArea[67];
  int interModeCount[14];
  int ibcModeCount[3];
  int partTypeCount[8];
  int predModeArea[2][3];
  int lumaSizeArea[72];
  int chromaSizeArea[72];
  int intraLumaArea[68];
  int spareChromaArea[71];
  int intraChromaArea[71];
  int interModeArea[14];
  int ibcModeArea[3];
  int partTypeArea[8];
  int lfnstCount[2][3];
  int lfnstArea[2][3];
  int trTypeCount[3][NUM_TR_CLASSES];   // [component][transform class]
  int trTypeArea[3][NUM_TR_CLASSES];
  int saoCount[3][6];
  int alfCount[3][26];
};

// The names of the entries of each kind, row = entry index; also the labels
// of the checked items of the mode colour map.
extern const char g_predModeLabels[3][6];
extern const char g_lumaSizeLabels[72][10];
extern const char (&g_chromaSizeLabels)[72][10];
extern const char g_intraLumaLabels[68][9];
extern const char g_intraChromaLabels[71][9];
extern const char g_mipLabels[35][10];
extern const char g_interModeLabels[14][20];
extern const char g_ibcModeLabels[3][18];
extern const char g_partTypeLabels[8][6];
extern const char g_trTypeLabels[NUM_TR_CLASSES][32];
extern const char g_lfnstLabels[3][32];
extern const char g_saoLabels[6][20];
extern const char g_alfLumaLabels[26][20];
extern const char g_alfChromaLabels[9][20];
