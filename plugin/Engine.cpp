/*
 * Resets the engine's signal state and restores a saved part level. derive only reports a zero
 * trim, and processChunk leaves the samples untouched.
 */
#include "Engine.h"

#include <algorithm>
#include <cmath>

namespace vorl
{

void Engine::prepare (double)
{
    blockReductionDb = 0.0f;
    for (auto& row : delayRing)
        for (auto& slot : row)
            slot = 0.0f;
    delayPos = 0;
}

void Engine::derive (double* trimOutDb)
{
    if (trimOutDb != nullptr)
        *trimOutDb = 0.0;
}

void Engine::processChunk (float* const*, int, int, int, Trace*)
{
}

void Engine::restorePartLevel (float partLevel, double seconds)
{
    const auto clamped = std::clamp (partLevel, -80.0f, 6.0f);
    partLevelDb = clamped;
    levelDb = clamped;
    // Converts the level to a power ratio: -18 dB gives 10^-1.8, about 0.0158.
    partPower = std::pow (10.0, static_cast<double> (clamped) / 10.0);
    partSeconds = std::min (seconds, 10.0);
    derive (nullptr);
}

} // namespace vorl
