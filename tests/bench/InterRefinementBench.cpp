// The three refinements of inter prediction on one 16x16 unit of a 10-bit
// picture: optical flow on a bi-predicted unit, the vector refinement with
// its search, and affine prediction with PROF; samples per second.

#include "CommonLib/InterPredictionFixture.h"
#include "CommonLib/RdCost.h"

#include <benchmark/benchmark.h>

namespace
{
const int SIDE = 16;

PredictionUnit& biUnit(InterFixture& f, const Mv& mv0, const Mv& mv1)
{
  // The unit sits at (64, 64), away from the picture edge, so the reference blocks it reads lie
  // inside the 256x256 picture.
  PredictionUnit& pu = f.addUnit(Area(64, 64, SIDE, SIDE));
  setBi(pu, mv0, mv1);
  return pu;
}

// Times the prediction of the unit's samples.
void timePrediction(benchmark::State& state, InterFixture& f, PredictionUnit& pu)
{
  PelStorage pred;
  pred.create(UnitArea(CHROMA_420, Area(0, 0, SIDE, SIDE)));
  for (auto _: state)
  {
    f.ip.motionCompensation(pu, pred, REF_PIC_LIST_X, true, true, nullptr);
    benchmark::DoNotOptimize(pred.bufs[0].buf);
  }
  // Only luma samples are counted, SIDE * SIDE per iteration.
  state.SetItemsProcessed(int64_t(state.iterations()) * SIDE * SIDE);
}

void BM_OpticalFlow(benchmark::State& state)
{
  InterFixture f(CHROMA_420, 256, 256, 128, B_SLICE, 10);
  f.ts.ps.sps->sps_bdof_enabled_flag = true;
  timePrediction(state, f, biUnit(f, Mv(37, -21), Mv(-45, 13)));
}

void BM_VectorRefinement(benchmark::State& state)
{
  InterFixture f(CHROMA_420, 256, 256, 128, B_SLICE, 10);
  RdCost       rdCost;
  // Only this benchmark passes a cost object to the predictor, which the refinement search uses to
  // compare candidates.
  f.ip.init(&rdCost, CHROMA_420, 128);
  f.ts.ps.sps->sps_dmvr_enabled_flag = true;
  // The second vector mirrors the first, (37, -21) against (-37, 21).
  PredictionUnit& pu                 = biUnit(f, Mv(37, -21), Mv(-37, 21));
  pu.mergeFlag                       = true;
  for (auto _: state)
  {
    f.ip.motionCompensation(*pu.cu);
    // The timed call predicts the whole coding unit; the first sub-unit's vector offset is kept
    // alive as its output.
    benchmark::DoNotOptimize(pu.mvdL0SubPu[0]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * SIDE * SIDE);
}

void BM_AffineWithProf(benchmark::State& state)
{
  InterFixture f(CHROMA_420, 256, 256, 128, B_SLICE, 10);
  f.ts.ps.sps->sps_affine_prof_enabled_flag = true;
  PredictionUnit& pu                        = f.addUnit(Area(64, 64, SIDE, SIDE));
  // The argument comes from Arg(0) and Arg(1): 0 predicts from list 0 only, 1 from both lists.
  const bool      bi                        = state.range(0) != 0;
  pu.cu->affine                             = true;
  pu.cu->affineType                         = 1;
  pu.interDir                               = bi ? 3 : 1;
  for (int l = 0; l < 2; l++)
  {
    // In the uni case list 1 gets refIdx -1, matching interDir 1.
    pu.refIdx[l]    = l == 0 || bi ? 0 : -1;
    pu.mvAffi[l][0] = Mv(37, -21);
    pu.mvAffi[l][1] = Mv(61, -5);
    pu.mvAffi[l][2] = Mv(29, 3);
  }
  timePrediction(state, f, pu);
  state.SetLabel(bi ? "bi" : "uni");
}
}   // namespace

BENCHMARK(BM_OpticalFlow);
BENCHMARK(BM_VectorRefinement);
BENCHMARK(BM_AffineWithProf)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
