// The vector functions of VectorMath.h by name, for the tests that hold them against the C library,
// and the table of this build's loops. Built, like the other *Vector.cpp files, once per vector
// instruction set, and called only on a CPU that runs it.

#include "VectorKernels.h"
#include "VectorMath.h"

namespace vorl::kernels::VORL_VECTOR_ISA
{

const Table table { upsample, runShadows, averageShadowPowers, finishGainPath, refreshShadowMakeup, toDecibels };

void evaluate (VectorFunction f, const double* x, double* out, int count)
{
    const auto apply = [f] (auto v) {
        switch (f)
        {
            case VectorFunction::exp: return exp (v);
            case VectorFunction::expm1: return expm1 (v);
            case VectorFunction::log10: return log10 (v);
            case VectorFunction::coreDeviation: return coreDeviation (v);
            case VectorFunction::rails: return rails (v);
            case VectorFunction::railsWithoutDivider: return railsWithoutDivider (v);
        }
        return v;
    };
    auto i = 0;
    for (; i + 8 <= count; i += 8)
        store (out + i, apply (load<2> (x + i)));
    for (; i + 4 <= count; i += 4)
        store (out + i, apply (load<1> (x + i)));
}

} // namespace vorl::kernels::VORL_VECTOR_ISA
