#pragma once

// The entry points of one vector build of the loops, for its table in VectorFunctions.cpp; the build
// names its namespace in VORL_VECTOR_ISA (avx2 or avx512). Only the vector sources include this.

#include "EngineKernels.h"

#ifndef VORL_VECTOR_ISA
#error "the vector sources are built through CMake's per-ISA wrappers, which name the instruction set"
#endif

namespace vorl::kernels::VORL_VECTOR_ISA
{
void upsample (Engine& engine, int numChannels, int numSamples);
void runShadows (Engine& engine, const double* inputs, const double* const* makeups, int numSamples, int count,
                 int lowIndex, double (*powers)[Engine::ShadowBank::lanes], int mainFrom);
void averageShadowPowers (Engine& engine, int from, int numSamples, double* lowStage2, double* highStage2);
void finishGainPath (Engine& engine, float* const* channelData, int numChannels, int offset, int numSamples,
                     Engine::Trace* trace);
void refreshShadowMakeup (Engine& engine, float level, int row, float rowFraction, int active);
void toDecibels (const double* ratios, double* levels, int count);
} // namespace vorl::kernels::VORL_VECTOR_ISA
