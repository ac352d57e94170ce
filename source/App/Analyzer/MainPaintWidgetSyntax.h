#pragma once
// The APS rows of a shown picture, which the picture widget writes after its
// SPS, PPS and slice rows.

class MainPaintWidget;
class Picture;

// Appends to the widget's APS rows (writeApsRows, the rows
// MainPaintWidget::saveAlfAPSInfo and MainPaintWidget::saveLmcsAPSInfo
// write) every APS the picture's slices use:
// per slice in decoding order, the luma ALF APSs in the order of
// slice_alf_aps_id_luma, the chroma ALF APS, then the LMCS APS, each APS once.
// MainPaintWidget::setData calls it right after saveSliceInfo; a null picture
// adds nothing.
void saveApsRows(MainPaintWidget& widget, const Picture* pic);
