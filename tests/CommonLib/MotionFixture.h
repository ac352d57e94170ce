#pragma once
// A P or B slice of a small picture with one reference picture that also
// serves as the collocated picture, and helpers that place inter, IBC and
// intra units with their stored motion, for the candidate-list tests.

#include "CommonLib/MergeCtx.h"
#include "CommonLib/MotionStorage.h"
#include "UnitFixture.h"

#include <memory>

struct MotionSetup
{
  static const int CUR_POC = 8;
  static const int COL_POC = 4;

  TestStructure ts;
  Picture       col;   // reference 0 of list 0 and the collocated picture

  explicit MotionSetup(SliceType type = B_SLICE, int width = 64, int height = 64, int ctuSize = 32)
    : ts(CHROMA_420, width, height, ctuSize, type)
  {
    Slice& s = ts.slice;
    s.setPOC(CUR_POC);
    s.setMaxNumMergeCand(6);
    s.setMaxNumAffineMergeCand(5);
    s.setMaxNumIBCMergeCand(6);
    s.setEnableTMVPFlag(false);
    setRefs(REF_PIC_LIST_0, { COL_POC });
    if (type == B_SLICE)
    {
      setRefs(REF_PIC_LIST_1, { 12 });
    }
    s.setColFromL0Flag(true);
    s.setColRefIdx(0);

    col.create(CHROMA_420, Size(SizeType(width), SizeType(height)), unsigned(ctuSize), 0, true);
    col.finalInit(ts.ps.sps, ts.ps.pps, {}, nullptr);
    col.allocateNewSlice();
    Slice& c = colSlice();
    c.setSPS(ts.ps.sps);
    c.setPPS(ts.ps.pps);
    c.setSliceType(B_SLICE);
    c.setPOC(COL_POC);
    c.setNumRefIdx(REF_PIC_LIST_0, 1);
    c.setNumRefIdx(REF_PIC_LIST_1, 1);
    c.setRefPOC(REF_PIC_LIST_0, 0, 0);
    c.setRefPOC(REF_PIC_LIST_1, 0, 16);
    col.cs->slice = &c;
    s.setRefPic(REF_PIC_LIST_0, 0, &col);
  }

  Slice&           slice() { return ts.slice; }
  Slice&           colSlice() { return *col.slices[0]; }
  CodingStructure& cs() { return ts.cs; }

  // The active references of a list with their POCs.
  void setRefs(RefPicList l, std::initializer_list<int> pocs, std::initializer_list<bool> longTerm = {})
  {
    int i = 0;
    for (int poc: pocs)
    {
      ts.slice.setRefPOC(l, i, poc);
      ts.slice.setIsUsedAsLongTerm(l, i, i < int(longTerm.size()) && longTerm.begin()[i]);
      i++;
    }
    ts.slice.setNumRefIdx(l, i);
  }

  // A coding unit with one prediction unit and its motion stored.
  static PredictionUnit& place(CodingStructure& cs, Slice& slice, const Area& a, PredMode mode, uint8_t dir,
                               const MvField& l0, const MvField& l1 = MvField(), uint8_t gbi = 2)
  {
    CodingUnit& cu = cs.addCU(UnitArea(CHROMA_420, a), CHANNEL_TYPE_LUMA);
    cu.slice       = &slice;
    cu.predMode    = mode;
    cu.gbiIdx      = gbi;
    PredictionUnit& pu = cs.addPU(UnitArea(CHROMA_420, a), CHANNEL_TYPE_LUMA);
    pu.interDir        = dir;
    pu.mv[0]           = l0.mv;
    pu.refIdx[0]       = l0.refIdx;
    pu.mv[1]           = l1.mv;
    pu.refIdx[1]       = l1.refIdx;
    if (mode == MODE_IBC)
    {
      pu.bv = Mv(l0.mv.hor >> 4, l0.mv.ver >> 4);
    }
    PU::spanMotionInfo(pu);
    return pu;
  }

  PredictionUnit& inter(const Area& a, uint8_t dir, const MvField& l0, const MvField& l1 = MvField(), uint8_t gbi = 2)
  {
    return place(cs(), slice(), a, MODE_INTER, dir, l0, l1, gbi);
  }
  PredictionUnit& colInter(const Area& a, uint8_t dir, const MvField& l0, const MvField& l1 = MvField())
  {
    return place(*col.cs, colSlice(), a, MODE_INTER, dir, l0, l1);
  }

  // The unit whose candidates are derived; its motion is not stored.
  PredictionUnit& current(const Area& a, PredMode mode = MODE_INTER)
  {
    CodingUnit& cu = cs().addCU(UnitArea(CHROMA_420, a), CHANNEL_TYPE_LUMA);
    cu.slice       = &slice();
    cu.predMode    = mode;
    PredictionUnit& pu  = cs().addPU(UnitArea(CHROMA_420, a), CHANNEL_TYPE_LUMA);
    pu.sharedRegionPos  = a.pos();
    pu.sharedRegionSize = a.size();
    return pu;
  }
};

inline MvField mvf(int h, int v, int r) { return MvField(Mv(h, v), r); }
