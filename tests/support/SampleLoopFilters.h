#pragma once
// Test support: the sample coder's in-loop filter choices, made on a trial
// reconstruction of a picture before it is written: the SAO parameters of
// each CTU from the statistics of the deblocked samples against the source,
// then whether ALF filters the CTU's luma and with which fixed filter set,
// from the squared error each set leaves after SAO. Costs weigh the squared
// error against estimated bits by a Lagrange multiplier.

#include "CommonLib/Buffer.h"
#include "support/CtuWriter.h"

#include <vector>

class PictureReconstructor;
class CtuPicture;
class Slice;

// The SAO decisions of the CTUs of ctuSize (raster order) of the deblocked
// picture, 8-bit 4:2:0; a CTU whose parameters equal its left or upper
// neighbour's merges with it.
void chooseSao(const CPelUnitBuf& deblocked, const CPelUnitBuf& source, int ctuSize, double lambda,
               std::vector<CtuDecision>& ctus);

// Deblocks the trial picture (its units reconstructed), chooses SAO and
// applies it, then chooses the fixed ALF filter set of each CTU's luma or
// none; the slice enables ALF of luma with fixed filter sets only.
void chooseLoopFilters(PictureReconstructor& recon, CtuPicture& trial, Slice& slice, const CPelUnitBuf& source,
                       int ctuSize, double lambda, std::vector<CtuDecision>& ctus);
