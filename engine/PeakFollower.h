#pragma once

// The peak follower of the main detector and of the shadows: rises at once, falls at a fixed rate
// in dB per sample. While a sample stays under the gate it cannot stop the fall, so the logarithm
// is skipped; inside the range the new peak is the sample itself, and the gate follows from it
// without an exponential.
//
// Internal linkage on purpose: the plain and the vector loops each compile their own copy, so the
// linker can never hand the plain build a copy made for a wider instruction set.

#include "EngineConstants.h"

#include <cmath>

namespace vorl::detail
{

// One sample of magnitude (linear) through a follower at peakDb with its gate; dB per sample.
[[maybe_unused]] static inline void followPeak (double magnitude, double& peakDb, double& gate, double fallDb,
                                                double riseDb, double fallGain, double fallGuard) noexcept
{
    if (gate > magnitude && peakDb - fallDb >= peakShortcutFloorDb)
    {
        peakDb -= fallDb;
        gate *= fallGuard;
        return;
    }

    const auto floored = magnitude > peakFloor ? magnitude : peakFloor;
    const auto level = 20.0 * std::log10 (floored);
    const auto lowest = peakDb - fallDb;
    const auto highest = peakDb + riseDb;
    if (level < lowest || level > highest)
    {
        peakDb = level < lowest ? lowest : highest;
        gate = peakGateMargin * std::exp (ln10Over20 * (peakDb - fallDb));
    }
    else
    {
        peakDb = level;
        gate = peakGateMargin * fallGain * floored;
    }
}

} // namespace vorl::detail
