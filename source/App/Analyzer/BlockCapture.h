#pragma once
// The coding decisions of one decoded picture turned into plain lists for
// the picture view: CTU squares, partition lines, per-block rectangles,
// direction and motion arrows, and the short texts and labels the overlays
// print and the mode colour map matches. One walk over slices, CTUs, coding
// units and transform units fills the lists and the statistics record;
// painting afterwards reads the lists alone. Positions and sizes are luma
// samples; chroma blocks are scaled by the picture's chroma format.

#include "CommonLib/IntraPrediction.h"
#include "CommonLib/TrQuant.h"

#include <QLine>
#include <QLineF>
#include <QList>
#include <QVector>
#include <QRect>
#include <QString>

class Picture;
class Stats;

// The values of the selection-information table.
struct TextInfo
{
  QString picSize;
  QString cuSize;
  QString cuDepth;
  QString qtDepth;
  QString btDepth;
  QString mttDepth;
  QString cuPos;
  QString predMode;
  QString cuIdx;
  QString pixelPos;

  TextInfo() { reset(); }
  void reset();
  // Empties the values of the selected unit (all but the picture size and pixel).
  void clearBlock();
};

// The capture lists. [2] lists are per channel type (0 luma, 1 chroma), [3]
// lists per component; lists of one row group are parallel. The rectangles
// and names the mode colour map matches are QLists, the type its fill
// routines take, so that every repaint hands them over shared instead of
// converting them.
struct CaptureLists
{
  QList<QRect>     m_ctuRects;
  QVector<QString> m_inLoopTexts;
  QList<QString>   m_saoTypeTexts[3];
  QList<QString>   m_alfFilterTexts[3];

  QVector<QLine>   m_qtLines[2];
  QVector<QLine>   m_btLines[2];
  QVector<QLine>   m_ttLines[2];
  QVector<QLine>   m_tuLines[2];
  QVector<QLineF>  m_subBlockLines;

  QList<QRect>     m_intraRects[2];
  QList<QString>   m_intraKindTexts[2];
  QList<QString>   m_intraModeTexts[2];
  QVector<QLineF>  m_intraArrows[2];

  QList<QRect>     m_interRects[2];
  QList<QString>   m_interKindTexts[2];
  QList<QString>   m_interModeTexts[2];
  QVector<QLineF>  m_mvArrowsL0[2];
  QVector<QLineF>  m_mvArrowsL1[2];

  QList<QRect>     m_ibcRects[2];
  QList<QString>   m_ibcKindTexts[2];
  QList<QString>   m_ibcModeTexts[2];
  QVector<QLine>   m_bvArrows[2];

  QVector<QString> m_qpTexts[3];
  QVector<QString> m_trTexts[3];
  QList<QString>   m_trClassTexts[3];
  QList<QRect>     m_tuRects[2];
  QList<QString>   m_lfnstTexts[2];

  // Split, transform-unit and sub-block lines.
  void clearBlockLines();
  // Intra, inter and block-copy lists.
  void clearPUinfos();
  // Transform lists.
  void clearTUinfos();
  // CTU squares with their in-loop texts and labels.
  void clearIFinfos();
  void clearCaptureLists();
};

// The direction line of an angular intra block (luma-sample rectangle) for
// its wide-angle mode: from the reference side towards the block centre.
QLineF intraDirectionLine(int x, int y, int w, int h, int wideMode);

// The walk itself. It is a transform and intra-prediction object only to
// reuse their derivations (transform types, intra parameters); it never
// decodes.
class BlockCapture : public TrQuant, public IntraPrediction, public CaptureLists
{
public:
  BlockCapture() = default;

  // The capture of the picture m_picture, once per picture (m_statsTaken).
  void saveCUinfo();
  void SavePartLine(Area area, int depth, ChannelType ch);
  void savePUinfo(CodingUnit* cu, ChannelType ch);
  void saveTUinfo(TransformUnit& tu, ComponentID comp);
  void saveInLoopInfo(unsigned ctuAddr);
  void savePUstatsData(CodingUnit* cu, ChannelType ch);
  // A second transform tally with a coarser class (the MTS index of a
  // coded block, else "CBF_0") and no LFNST tally; the capture does not
  // call it.
  void saveTUstatsData(TransformUnit& tu, ComponentID comp);

  // The split tree from area (samples of ch) at split depth depth: the area
  // at targetDepth that holds cu's first luma sample goes to m_qgArea, in
  // luma samples. Nothing in the window reads it.
  void getQG(Area area, int depth, ChannelType ch, int targetDepth, CodingUnit* cu);

  // The narrow-to-wide mode mapping with the difference of the side
  // logarithms capped at 2. It hides the decoder's mapping,
  // IntraPrediction::getWideAngle, which is the one the capture and the
  // views use: call that one qualified, here and in every class built on
  // this one.
  static int getWideAngle(int width, int height, int mode);

  QRect    m_qgArea;
  Picture* m_picture    = nullptr;
  Stats*   m_pStats     = nullptr;
  bool     m_statsTaken = false;

protected:
  // A block of channel ch (or component comp) in luma samples.
  QRect xLumaRect(const CompArea& blk) const;
  QRect xCuRect(const CodingUnit& cu, ChannelType ch) const;

private:
  void xCaptureCtu(unsigned ctuRsAddr, unsigned ctuX, unsigned ctuY);
  void xPartitionLeafLines(const CodingUnit& cu, const QRect& r, ChannelType ch);
  void xIntraInfo(CodingUnit& cu, ChannelType ch, const QRect& r);
  void xInterInfo(CodingUnit& cu, ChannelType ch, const QRect& r);
  void xIbcInfo(CodingUnit& cu, ChannelType ch, const QRect& r);
  bool xAppliesPdpc(const CodingUnit& cu, ChannelType ch);
  void xTransformTally(const TransformUnit& tu, ComponentID comp, int trClass);
  void xInLoopTally(const int saoClass[3], const int alfClass[3]);
};
