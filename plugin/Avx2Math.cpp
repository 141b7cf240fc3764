// The AVX2 vector functions of Avx2Math.h by name, for the tests that hold them against the C
// library. Built, like the *Avx2.cpp files, with -mavx2 -mfma, and called only on a CPU with both.

#include "Avx2Math.h"
#include "EngineKernels.h"

namespace vorl::kernels::avx2
{

void evaluate (VectorFunction f, const double* x, double* out, int count)
{
    for (auto i = 0; i + 4 <= count; i += 4)
    {
        const auto v = load<1> (x + i);
        switch (f)
        {
            case VectorFunction::exp: store (out + i, exp (v)); break;
            case VectorFunction::expm1: store (out + i, expm1 (v)); break;
            case VectorFunction::log10: store (out + i, log10 (v)); break;
            case VectorFunction::coreDeviation: store (out + i, coreDeviation (v)); break;
            case VectorFunction::rails: store (out + i, rails (v)); break;
            case VectorFunction::railsWithoutDivider: store (out + i, railsWithoutDivider (v)); break;
        }
    }
}

} // namespace vorl::kernels::avx2
