#pragma once

// The engine loops a benchmark runs, by its argument: 0 plain x86-64, 1 AVX2 with FMA, 2 AVX-512.

#include "Engine.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace vorl::bench
{

// The instruction set of the argument, or nothing (and the benchmark skipped with the reason) when
// this machine cannot run it.
inline bool pickInstructionSet (benchmark::State& state, std::int64_t argument, Engine::InstructionSet& set)
{
    set = argument >= 2 ? Engine::InstructionSet::avx512
                        : (argument == 1 ? Engine::InstructionSet::avx2 : Engine::InstructionSet::baseline);
    if (set <= Engine::supportedSet())
        return true;
    state.SkipWithError (set == Engine::InstructionSet::avx512 ? "no AVX-512 on this machine"
                                                               : "no AVX2 with FMA on this machine");
    return false;
}

} // namespace vorl::bench
