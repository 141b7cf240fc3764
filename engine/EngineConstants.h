#pragma once

// The numbers that the engine's laws share between the main path and the shadows, and between the
// plain and the vector loops: each written here once, so that a change reaches every copy of a law.
// Only constants live here, no functions: the vector loops include this header as well, and a
// constexpr variable gives the linker nothing it could take from their object for plain code.

namespace vorl::detail
{

// Decibels as exponents: 10^(x/20) = exp(x * ln10Over20), 10^(x/10) = exp(x * ln10Over10).
constexpr double ln10Over20 = 0.11512925464970228;
constexpr double ln10Over10 = 0.23025850929940456;

// The release stretches up to 330 times while the signal keeps over the threshold:
// release time = base time * exp(duty * span * ln330).
constexpr double ln330 = 5.799092654460526;

// The detector's time constant is its base time times a factor: detectorFactorLow while the fast
// follower is at zero, detectorFactorLow + detectorFactorSpan * slow / fast while the slow follower
// is under the fast one, detectorFactorHigh (1.1e-5 as written, not the sum) once it has caught up.
constexpr double detectorFactorLow = 1.0e-6;
constexpr double detectorFactorSpan = 1.0e-5;
constexpr double detectorFactorHigh = 1.1e-5;

// Floors that keep silence finite: the detector's mean square at -200 dB, the peak path's magnitude
// at -200 dB (the peak follower's shortcut stays a dB above it), and a power too small to measure.
constexpr double detectorFloor = 1.0e-20;
constexpr double detectorFloorDb = -200.0;
constexpr double peakFloor = 1.0e-10;
constexpr double peakShortcutFloorDb = -199.0;
constexpr double powerFloor = 1.0e-30;

// Peaks more than this far over the threshold are pulled down at once by their excess.
constexpr double peakHeadroomDb = 16.0;

// The peak follower's gate sits just under the level that would stop its fall, so the shortcut never
// takes a sample that the full rule would have let stop it.
constexpr double peakGateMargin = 0.999999999;

// The rails approach 2.83 (single precision): y / ((y^2 / railSquare)^2 + 1)^(1/4).
constexpr double railSquare = 8.008899568176275;

// The core's saturation loss tanh(v) - v takes its Taylor series while v^2 is under this, and the
// series' coefficients of v^3, v^5 ... v^11.
constexpr double coreSeriesLimit = 0.01;
constexpr double coreSeries[5] = { -0.3333333333333333, 0.13333333333333333, -0.05396825396825397, 0.021869488536155203,
                                   -0.008863235529902197 };

// Values that follow an exponential by Taylor steps take the exponential itself after a move of
// the exponent larger than these, and after taylorRun steps in a row.
constexpr double shiftStepLimit = 1.0e-3; // the shadows' makeup shift factors
constexpr double gainStepLimit = 1.0e-2;  // the shadows' gains and the match gain
constexpr int taylorRun = 255;

} // namespace vorl::detail
