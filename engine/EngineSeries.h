#pragma once

// The short power series of the engine, one helper each, for plain doubles and for the vector loops'
// vector packs alike: each coefficient goes through mulAdd (a * b + c), which VectorMath.h defines for
// packs as a fused multiply-add. With plain doubles the products and sums round as written.
//
// Internal linkage on purpose: the plain and each vector build of the loops compile their own copy, so the
// linker can never hand the plain build a copy made for a wider instruction set.

#include "EngineConstants.h"

namespace vorl::detail
{

[[maybe_unused]] static inline double mulAdd (double a, double b, double c)
{
    return a * b + c;
}

// e^d to third, fourth and fifth order: the step by which a value that follows an exponential moves
// when its exponent moves by d. The third order sums its powers rather than nesting them, which
// leaves the square and the cube free to be computed side by side.
template <typename T>
[[maybe_unused]] static inline T expTaylor3 (T d)
{
    const auto d2 = d * d;
    return mulAdd (d2 * d, 1.0 / 6.0, mulAdd (d2, 0.5, d + 1.0));
}

template <typename T>
[[maybe_unused]] static inline T expTaylor4 (T d)
{
    return mulAdd (d, mulAdd (d, mulAdd (d, mulAdd (d, 1.0 / 24.0, 1.0 / 6.0), 0.5), 1.0), 1.0);
}

template <typename T>
[[maybe_unused]] static inline T expTaylor5 (T d)
{
    return mulAdd (d, mulAdd (d, mulAdd (d, mulAdd (d, mulAdd (d, 1.0 / 120.0, 1.0 / 24.0), 1.0 / 6.0), 0.5), 1.0),
                   1.0);
}

// tanh(v) - v by its Taylor series to v^11, for v^2 = q under coreSeriesLimit; vq = v q.
template <typename T>
[[maybe_unused]] static inline T coreDeviationSeries (T vq, T q)
{
    const auto poly =
        mulAdd (q, mulAdd (q, mulAdd (q, mulAdd (q, coreSeries[4], coreSeries[3]), coreSeries[2]), coreSeries[1]),
                coreSeries[0]);
    return vq * poly;
}

} // namespace vorl::detail
