#pragma once

// Double-precision arithmetic on packs of 4N lanes with FMA, for one vector build of the loops: AVX2
// (4 lanes a register) or AVX-512 (8 lanes a register; a pack of 4 lanes still takes one 256-bit
// register). A pack of several registers keeps several independent chains in flight, so the long
// polynomials below run at the throughput of the FMA units instead of at their latency.
//
// Both register widths of a build compute every lane with the same operations in the same order, so
// a sample comes out the same to the last bit whichever width a loop gives it (the loops take wide
// packs for whole runs and narrow ones for the rest, so the width depends on how the host cuts).
//
// Only the vector sources include this header, and everything in it has internal linkage: no vector
// code may end up standing in for a function that the plain x86-64 build also defines.
//
// Accuracy, checked against the C library by the engine tests: exp within 1 ulp, expm1 and log10
// within 2 ulps, the rails within 2 ulps, the core's saturation loss within 1e-15 absolute.

#include "EngineConstants.h"
#include "EngineSeries.h"

#include <immintrin.h>

namespace vorl::kernels::VORL_VECTOR_ISA
{
namespace
{

// One register's worth of each operation, for the 256-bit registers of both builds and the 512-bit
// ones of the AVX-512 build. A comparison gives a mask: all-ones lanes in a 256-bit register, a bit
// a lane in a mask register for 512 bits.
namespace reg
{

#define VORL_ALWAYS_INLINE [[gnu::always_inline]] inline

// Broadcasts and loads name their register type: splat<__m256d> (x).
template <typename Register>
Register splat (double x);
template <typename Register>
Register loadu (const double* p);
template <typename Register>
Register loadFloats (const float* p);

// The operations both widths spell alike, but for the prefix of their intrinsics.
#define VORL_REGISTER_ARITHMETIC(Register, prefix)                                                                     \
    template <>                                                                                                        \
    VORL_ALWAYS_INLINE Register splat<Register> (double x)                                                             \
    {                                                                                                                  \
        return prefix##_set1_pd (x);                                                                                   \
    }                                                                                                                  \
    template <>                                                                                                        \
    VORL_ALWAYS_INLINE Register loadu<Register> (const double* p)                                                      \
    {                                                                                                                  \
        return prefix##_loadu_pd (p);                                                                                  \
    }                                                                                                                  \
    VORL_ALWAYS_INLINE void storeu (double* p, Register x)                                                             \
    {                                                                                                                  \
        prefix##_storeu_pd (p, x);                                                                                     \
    }                                                                                                                  \
    VORL_ALWAYS_INLINE Register add (Register a, Register b)                                                           \
    {                                                                                                                  \
        return prefix##_add_pd (a, b);                                                                                 \
    }                                                                                                                  \
    VORL_ALWAYS_INLINE Register sub (Register a, Register b)                                                           \
    {                                                                                                                  \
        return prefix##_sub_pd (a, b);                                                                                 \
    }                                                                                                                  \
    VORL_ALWAYS_INLINE Register mul (Register a, Register b)                                                           \
    {                                                                                                                  \
        return prefix##_mul_pd (a, b);                                                                                 \
    }                                                                                                                  \
    VORL_ALWAYS_INLINE Register div (Register a, Register b)                                                           \
    {                                                                                                                  \
        return prefix##_div_pd (a, b);                                                                                 \
    }                                                                                                                  \
    VORL_ALWAYS_INLINE Register bitAnd (Register a, Register b)                                                        \
    {                                                                                                                  \
        return prefix##_and_pd (a, b);                                                                                 \
    }                                                                                                                  \
    VORL_ALWAYS_INLINE Register bitOr (Register a, Register b)                                                         \
    {                                                                                                                  \
        return prefix##_or_pd (a, b);                                                                                  \
    }                                                                                                                  \
    VORL_ALWAYS_INLINE Register bitAndNot (Register a, Register b)                                                     \
    {                                                                                                                  \
        return prefix##_andnot_pd (a, b);                                                                              \
    }                                                                                                                  \
    VORL_ALWAYS_INLINE Register max (Register a, Register b)                                                           \
    {                                                                                                                  \
        return prefix##_max_pd (a, b);                                                                                 \
    }                                                                                                                  \
    VORL_ALWAYS_INLINE Register min (Register a, Register b)                                                           \
    {                                                                                                                  \
        return prefix##_min_pd (a, b);                                                                                 \
    }                                                                                                                  \
    VORL_ALWAYS_INLINE Register fma (Register a, Register b, Register c)                                               \
    {                                                                                                                  \
        return prefix##_fmadd_pd (a, b, c);                                                                            \
    }                                                                                                                  \
    VORL_ALWAYS_INLINE Register fnma (Register a, Register b, Register c)                                              \
    {                                                                                                                  \
        return prefix##_fnmadd_pd (a, b, c);                                                                           \
    }                                                                                                                  \
    VORL_ALWAYS_INLINE Register sqrt (Register a)                                                                      \
    {                                                                                                                  \
        return prefix##_sqrt_pd (a);                                                                                   \
    }

VORL_REGISTER_ARITHMETIC (__m256d, _mm256)

template <>
VORL_ALWAYS_INLINE __m256d loadFloats<__m256d> (const float* p)
{
    return _mm256_cvtps_pd (_mm_loadu_ps (p));
}
VORL_ALWAYS_INLINE void storeFloats (float* p, __m256d x)
{
    _mm_storeu_ps (p, _mm256_cvtpd_ps (x));
}
VORL_ALWAYS_INLINE __m256d narrowed (__m256d x)
{
    return _mm256_cvtps_pd (_mm256_cvtpd_ps (x));
}
template <int Predicate>
VORL_ALWAYS_INLINE __m256d compare (__m256d a, __m256d b)
{
    return _mm256_cmp_pd (a, b, Predicate);
}
VORL_ALWAYS_INLINE __m256d select (__m256d mask, __m256d whenTrue, __m256d whenFalse)
{
    return _mm256_blendv_pd (whenFalse, whenTrue, mask);
}
VORL_ALWAYS_INLINE __m256d maskAnd (__m256d a, __m256d b)
{
    return _mm256_and_pd (a, b);
}
VORL_ALWAYS_INLINE __m256d maskOr (__m256d a, __m256d b)
{
    return _mm256_or_pd (a, b);
}
VORL_ALWAYS_INLINE bool any (__m256d mask)
{
    return _mm256_movemask_pd (mask) != 0;
}
VORL_ALWAYS_INLINE bool all (__m256d mask)
{
    return _mm256_movemask_pd (mask) == 0xf;
}

// 2^n from the low bits of n + 1.5 * 2^52, put into the exponent field.
VORL_ALWAYS_INLINE __m256d powerOfTwo (__m256d shifted)
{
    const auto bias = _mm256_set1_epi64x (1023 - 0x4338000000000000LL);
    return _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_add_epi64 (_mm256_castpd_si256 (shifted), bias), 52));
}

// x = 2^k m with m in [sqrt(1/2), sqrt(2)): m, and k as a double.
VORL_ALWAYS_INLINE void splitExponent (__m256d x, __m256d& m, __m256d& k)
{
    const auto bits = _mm256_castpd_si256 (x);
    const auto mantissa = _mm256_and_si256 (bits, _mm256_set1_epi64x (0x000fffffffffffffLL));
    // 1 when the mantissa is at least sqrt(2) - 1: then m is taken from [1/2, 1) instead of [1, 2).
    const auto half = _mm256_srli_epi64 (_mm256_add_epi64 (mantissa, _mm256_set1_epi64x (0x00095f6400000000LL)), 52);
    m = _mm256_castsi256_pd (
        _mm256_or_si256 (mantissa, _mm256_slli_epi64 (_mm256_xor_si256 (half, _mm256_set1_epi64x (0x3ff)), 52)));
    const auto e = _mm256_add_epi64 (_mm256_sub_epi64 (_mm256_srli_epi64 (bits, 52), _mm256_set1_epi64x (1023)), half);
    // The exponent to double through the bits of 1.5 * 2^52 + e.
    k = _mm256_sub_pd (_mm256_castsi256_pd (_mm256_add_epi64 (e, _mm256_set1_epi64x (0x4338000000000000LL))),
                       _mm256_set1_pd (6755399441055744.0));
}

// u^(-1/4) to single precision's estimates (relative error under 6e-4): a = rsqrt(u), a rsqrt(a).
VORL_ALWAYS_INLINE __m256d inverseFourthRootEstimate (__m256d u)
{
    const auto a = _mm_rsqrt_ps (_mm256_cvtpd_ps (u));
    return _mm256_cvtps_pd (_mm_mul_ps (a, _mm_rsqrt_ps (a)));
}

#if defined(__AVX512F__)
// The same operations for 512-bit registers, lane for lane the same results.
VORL_REGISTER_ARITHMETIC (__m512d, _mm512)

template <>
VORL_ALWAYS_INLINE __m512d loadFloats<__m512d> (const float* p)
{
    return _mm512_cvtps_pd (_mm256_loadu_ps (p));
}
VORL_ALWAYS_INLINE void storeFloats (float* p, __m512d x)
{
    _mm256_storeu_ps (p, _mm512_cvtpd_ps (x));
}
VORL_ALWAYS_INLINE __m512d narrowed (__m512d x)
{
    return _mm512_cvtps_pd (_mm512_cvtpd_ps (x));
}
template <int Predicate>
VORL_ALWAYS_INLINE __mmask8 compare (__m512d a, __m512d b)
{
    return _mm512_cmp_pd_mask (a, b, Predicate);
}
VORL_ALWAYS_INLINE __m512d select (__mmask8 mask, __m512d whenTrue, __m512d whenFalse)
{
    return _mm512_mask_blend_pd (mask, whenFalse, whenTrue);
}
VORL_ALWAYS_INLINE __mmask8 maskAnd (__mmask8 a, __mmask8 b)
{
    return static_cast<__mmask8> (a & b);
}
VORL_ALWAYS_INLINE __mmask8 maskOr (__mmask8 a, __mmask8 b)
{
    return static_cast<__mmask8> (a | b);
}
VORL_ALWAYS_INLINE bool any (__mmask8 mask)
{
    return mask != 0;
}
VORL_ALWAYS_INLINE bool all (__mmask8 mask)
{
    return mask == 0xff;
}

VORL_ALWAYS_INLINE __m512d powerOfTwo (__m512d shifted)
{
    const auto bias = _mm512_set1_epi64 (1023 - 0x4338000000000000LL);
    return _mm512_castsi512_pd (_mm512_slli_epi64 (_mm512_add_epi64 (_mm512_castpd_si512 (shifted), bias), 52));
}

VORL_ALWAYS_INLINE void splitExponent (__m512d x, __m512d& m, __m512d& k)
{
    const auto bits = _mm512_castpd_si512 (x);
    const auto mantissa = _mm512_and_si512 (bits, _mm512_set1_epi64 (0x000fffffffffffffLL));
    const auto half = _mm512_srli_epi64 (_mm512_add_epi64 (mantissa, _mm512_set1_epi64 (0x00095f6400000000LL)), 52);
    m = _mm512_castsi512_pd (
        _mm512_or_si512 (mantissa, _mm512_slli_epi64 (_mm512_xor_si512 (half, _mm512_set1_epi64 (0x3ff)), 52)));
    const auto e = _mm512_add_epi64 (_mm512_sub_epi64 (_mm512_srli_epi64 (bits, 52), _mm512_set1_epi64 (1023)), half);
    k = _mm512_sub_pd (_mm512_castsi512_pd (_mm512_add_epi64 (e, _mm512_set1_epi64 (0x4338000000000000LL))),
                       _mm512_set1_pd (6755399441055744.0));
}

// The same single-precision estimates as the 256-bit registers take: rsqrt gives the same
// approximation in every lane of every width.
VORL_ALWAYS_INLINE __m512d inverseFourthRootEstimate (__m512d u)
{
    const auto a = _mm256_rsqrt_ps (_mm512_cvtpd_ps (u));
    return _mm512_cvtps_pd (_mm256_mul_ps (a, _mm256_rsqrt_ps (a)));
}

// Doubles in the widest register.
constexpr int widestLanes = 8;
using Widest = __m512d;
#else
constexpr int widestLanes = 4;
using Widest = __m256d;
#endif

} // namespace reg

// The register a pack of 4N lanes is made of: the widest one, but 256 bits for four lanes.
// (Spelled out: std::conditional would drop the vector types' attributes.)
template <bool Wide>
struct RegisterChoice
{
    using Type = __m256d;
};

template <>
struct RegisterChoice<true>
{
    using Type = reg::Widest;
};

template <int N>
using RegisterOf = typename RegisterChoice<(4 * N >= reg::widestLanes)>::Type;

template <int N>
struct Pack
{
    using Register = RegisterOf<N>;
    static constexpr int registerLanes = sizeof (Register) / sizeof (double);
    static constexpr int registers = 4 * N / registerLanes;
    Register v[registers];
};

// Which lanes of a pack a comparison found true.
template <int N>
struct Mask
{
    using Register = decltype (reg::compare<_CMP_EQ_OQ> (RegisterOf<N> {}, RegisterOf<N> {}));
    Register v[Pack<N>::registers];
};

// The pack of one register, and register k of a pack as one.
template <int N>
using RegisterPack = Pack<Pack<N>::registerLanes / 4>;

template <int N>
VORL_ALWAYS_INLINE RegisterPack<N> registerOf (Pack<N> x, int k)
{
    return { { x.v[k] } };
}

#define VORL_PACK_LOOP for (auto k = 0; k < Pack<N>::registers; ++k)

template <int N>
VORL_ALWAYS_INLINE Pack<N> broadcast (double x)
{
    Pack<N> r;
    VORL_PACK_LOOP r.v[k] = reg::splat<typename Pack<N>::Register> (x);
    return r;
}

template <int N>
VORL_ALWAYS_INLINE Pack<N> load (const double* p)
{
    Pack<N> r;
    VORL_PACK_LOOP r.v[k] = reg::loadu<typename Pack<N>::Register> (p + k * Pack<N>::registerLanes);
    return r;
}

template <int N>
VORL_ALWAYS_INLINE void store (double* p, Pack<N> x)
{
    VORL_PACK_LOOP reg::storeu (p + k * Pack<N>::registerLanes, x.v[k]);
}

// Single-precision values widened, and doubles narrowed to single precision.
template <int N>
VORL_ALWAYS_INLINE Pack<N> loadFloats (const float* p)
{
    Pack<N> r;
    VORL_PACK_LOOP r.v[k] = reg::loadFloats<typename Pack<N>::Register> (p + k * Pack<N>::registerLanes);
    return r;
}

template <int N>
VORL_ALWAYS_INLINE void storeFloats (float* p, Pack<N> x)
{
    VORL_PACK_LOOP reg::storeFloats (p + k * Pack<N>::registerLanes, x.v[k]);
}

template <int N>
VORL_ALWAYS_INLINE Pack<N> narrowed (Pack<N> x)
{
    VORL_PACK_LOOP x.v[k] = reg::narrowed (x.v[k]);
    return x;
}

// Lanes 4k .. 4k + 3 of a pack, as one 256-bit register.
template <int N>
VORL_ALWAYS_INLINE __m256d quarter (Pack<N> x, int k)
{
#if defined(__AVX512F__)
    if constexpr (Pack<N>::registerLanes == 8)
        return k % 2 == 0 ? _mm512_castpd512_pd256 (x.v[k / 2]) : _mm512_extractf64x4_pd (x.v[k / 2], 1);
    else
#endif
        return x.v[k];
}

#define VORL_PACK_BINARY(name, op)                                                                                     \
    template <int N>                                                                                                   \
    VORL_ALWAYS_INLINE Pack<N> name (Pack<N> a, Pack<N> b)                                                             \
    {                                                                                                                  \
        VORL_PACK_LOOP a.v[k] = reg::op (a.v[k], b.v[k]);                                                              \
        return a;                                                                                                      \
    }

VORL_PACK_BINARY (operator+, add)
VORL_PACK_BINARY (operator-, sub)
VORL_PACK_BINARY (operator*, mul)
VORL_PACK_BINARY (operator/, div)
VORL_PACK_BINARY (bitAnd, bitAnd)
VORL_PACK_BINARY (bitOr, bitOr)
VORL_PACK_BINARY (bitAndNot, bitAndNot)
// max (a, b) is a when a > b, else b (so b when either is NaN); min likewise.
VORL_PACK_BINARY (max, max)
VORL_PACK_BINARY (min, min)
#undef VORL_PACK_BINARY

// Masks combine lane by lane.
template <int N>
VORL_ALWAYS_INLINE Mask<N> operator& (Mask<N> a, Mask<N> b)
{
    VORL_PACK_LOOP a.v[k] = reg::maskAnd (a.v[k], b.v[k]);
    return a;
}

template <int N>
VORL_ALWAYS_INLINE Mask<N> operator| (Mask<N> a, Mask<N> b)
{
    VORL_PACK_LOOP a.v[k] = reg::maskOr (a.v[k], b.v[k]);
    return a;
}

template <int N>
VORL_ALWAYS_INLINE Pack<N> operator* (double a, Pack<N> b)
{
    return broadcast<N> (a) * b;
}

template <int N>
VORL_ALWAYS_INLINE Pack<N> operator* (Pack<N> a, double b)
{
    return a * broadcast<N> (b);
}

template <int N>
VORL_ALWAYS_INLINE Pack<N> operator+ (Pack<N> a, double b)
{
    return a + broadcast<N> (b);
}

template <int N>
VORL_ALWAYS_INLINE Pack<N> operator- (double a, Pack<N> b)
{
    return broadcast<N> (a) - b;
}

// a * b + c and c - a * b, each rounded once.
template <int N>
VORL_ALWAYS_INLINE Pack<N> fma (Pack<N> a, Pack<N> b, Pack<N> c)
{
    VORL_PACK_LOOP a.v[k] = reg::fma (a.v[k], b.v[k], c.v[k]);
    return a;
}

template <int N>
VORL_ALWAYS_INLINE Pack<N> fnma (Pack<N> a, Pack<N> b, Pack<N> c)
{
    VORL_PACK_LOOP a.v[k] = reg::fnma (a.v[k], b.v[k], c.v[k]);
    return a;
}

template <int N>
VORL_ALWAYS_INLINE Pack<N> fma (Pack<N> a, Pack<N> b, double c)
{
    return fma (a, b, broadcast<N> (c));
}

// The multiply-add of the shared series (EngineSeries.h), fused.
template <int N>
VORL_ALWAYS_INLINE Pack<N> mulAdd (Pack<N> a, Pack<N> b, double c)
{
    return fma (a, b, c);
}

template <int N>
VORL_ALWAYS_INLINE Pack<N> mulAdd (Pack<N> a, double b, double c)
{
    return fma (a, broadcast<N> (b), c);
}

template <int N>
VORL_ALWAYS_INLINE Pack<N> mulAdd (Pack<N> a, double b, Pack<N> c)
{
    return fma (a, broadcast<N> (b), c);
}

template <int N>
VORL_ALWAYS_INLINE Pack<N> sqrt (Pack<N> a)
{
    VORL_PACK_LOOP a.v[k] = reg::sqrt (a.v[k]);
    return a;
}

// Comparisons give the lanes where they hold (the ordered ones are false for NaN).
template <int Predicate, int N>
VORL_ALWAYS_INLINE Mask<N> compare (Pack<N> a, Pack<N> b)
{
    Mask<N> r;
    VORL_PACK_LOOP r.v[k] = reg::compare<Predicate> (a.v[k], b.v[k]);
    return r;
}

template <int N>
VORL_ALWAYS_INLINE Mask<N> lessThan (Pack<N> a, Pack<N> b)
{
    return compare<_CMP_LT_OQ> (a, b);
}

template <int N>
VORL_ALWAYS_INLINE Mask<N> lessEqual (Pack<N> a, Pack<N> b)
{
    return compare<_CMP_LE_OQ> (a, b);
}

template <int N>
VORL_ALWAYS_INLINE Mask<N> greaterThan (Pack<N> a, Pack<N> b)
{
    return compare<_CMP_GT_OQ> (a, b);
}

template <int N>
VORL_ALWAYS_INLINE Mask<N> greaterEqual (Pack<N> a, Pack<N> b)
{
    return compare<_CMP_GE_OQ> (a, b);
}

// True where a != b, NaN included.
template <int N>
VORL_ALWAYS_INLINE Mask<N> notEqual (Pack<N> a, Pack<N> b)
{
    return compare<_CMP_NEQ_UQ> (a, b);
}

template <int N>
VORL_ALWAYS_INLINE Mask<N> isNan (Pack<N> a)
{
    return compare<_CMP_UNORD_Q> (a, a);
}

template <int N>
VORL_ALWAYS_INLINE Pack<N> select (Mask<N> mask, Pack<N> whenTrue, Pack<N> whenFalse)
{
    VORL_PACK_LOOP whenFalse.v[k] = reg::select (mask.v[k], whenTrue.v[k], whenFalse.v[k]);
    return whenFalse;
}

template <int N>
VORL_ALWAYS_INLINE bool anyLane (Mask<N> mask)
{
    auto any = false;
    VORL_PACK_LOOP any = any || reg::any (mask.v[k]);
    return any;
}

template <int N>
VORL_ALWAYS_INLINE bool allLanes (Mask<N> mask)
{
    auto all = true;
    VORL_PACK_LOOP all = all && reg::all (mask.v[k]);
    return all;
}

// f (a pack of one register) applied register by register.
template <int N, typename F>
VORL_ALWAYS_INLINE Pack<N> eachRegister (Pack<N> x, F f)
{
    VORL_PACK_LOOP x.v[k] = f (registerOf (x, k)).v[0];
    return x;
}

// x with the lanes of mask replaced by f (k) for register k, computed only for the registers that
// have such a lane: where a rare lane needs the costly form, the others do not pay for it.
template <int N, typename F>
VORL_ALWAYS_INLINE Pack<N> replaceWhere (Mask<N> mask, Pack<N> x, F f)
{
    VORL_PACK_LOOP
    {
        if (reg::any (mask.v[k]))
            x.v[k] = reg::select (mask.v[k], f (k).v[0], x.v[k]);
    }
    return x;
}

// The pack width a loop body is instantiated for.
template <int N>
struct Width
{
    static constexpr int value = N;
};

// Runs body<4> over whole packs of 16 entries of 0 .. count - 1 and body<1> over the rest, in vectors
// of 4 (count is a multiple of 4). Every lane comes out the same either way.
template <typename Body>
void forEachVector (int count, Body body)
{
    auto i = 0;
    for (; i + 16 <= count; i += 16)
        body (Width<4> {}, i);
    for (; i < count; i += 4)
        body (Width<1> {}, i);
}

template <int N>
VORL_ALWAYS_INLINE Pack<N> magnitude (Pack<N> x)
{
    return bitAndNot (broadcast<N> (-0.0), x);
}

template <int N>
VORL_ALWAYS_INLINE Pack<N> signOf (Pack<N> x)
{
    return bitAnd (broadcast<N> (-0.0), x);
}

// e^x = 2^n e^r with n the integer nearest x / ln 2 and |r| <= ln 2 / 2, and e^r from the rational
// form of the classic fdlibm exponential (error under 1 ulp): c = r - r^2 P(r^2),
// e^r = 1 + r + r c / (2 - c), summed as fdlibm does to keep the low part of r. One division, which the otherwise idle
// divider takes, saves half the multiply-adds of a polynomial. Arguments beyond -708..709 are clamped; NaN stays NaN.
template <int N>
VORL_ALWAYS_INLINE Pack<N> exp (Pack<N> x)
{
    x = min (broadcast<N> (709.0), max (broadcast<N> (-708.0), x));

    // Adding 1.5 * 2^52 rounds to an integer and leaves it in the low bits of the sum.
    const auto shifter = broadcast<N> (6755399441055744.0);
    const auto shifted = fma (x, broadcast<N> (1.4426950408889634), shifter);
    const auto n = shifted - shifter;
    // ln 2 in two parts; the first has trailing zeros, so n times it is exact.
    const auto hi = fnma (n, broadcast<N> (6.93147180369123816490e-01), x);
    const auto lo = n * broadcast<N> (1.90821492927058770002e-10);
    const auto r = hi - lo;

    const auto r2 = r * r;
    const auto poly =
        fma (r2,
             fma (r2,
                  fma (r2, fma (r2, broadcast<N> (4.13813679705723846039e-08), -1.65339022054652515390e-06),
                       6.61375632143793436117e-05),
                  -2.77777777770155933842e-03),
             1.66666666666666019037e-01);
    const auto c = fnma (r2, poly, r);
    const auto p = broadcast<N> (1.0) - ((lo - (r * c) / (broadcast<N> (2.0) - c)) - hi);

    // 2^n from its exponent field: the low bits of `shifted` hold n.
    Pack<N> scale;
    VORL_PACK_LOOP scale.v[k] = reg::powerOfTwo (shifted.v[k]);
    return p * scale;
}

// e^x - 1 without the loss near zero: there the Taylor series to x^15 (exact to 1e-18 for
// |x| <= 0.5), further out e^x - 1, which then loses under two bits.
template <int N>
VORL_ALWAYS_INLINE Pack<N> expm1 (Pack<N> x)
{
    const auto x2 = x * x;
    const auto x4 = x2 * x2;
    const auto x8 = x4 * x4;
    // Coefficients of x^2 .. x^15 in pairs, then Estrin's scheme as in exp.
    const auto p23 = fma (x, broadcast<N> (1.0 / 6.0), 0.5);
    const auto p45 = fma (x, broadcast<N> (1.0 / 120.0), 1.0 / 24.0);
    const auto p67 = fma (x, broadcast<N> (1.0 / 5040.0), 1.0 / 720.0);
    const auto p89 = fma (x, broadcast<N> (1.0 / 362880.0), 1.0 / 40320.0);
    const auto p1011 = fma (x, broadcast<N> (1.0 / 39916800.0), 1.0 / 3628800.0);
    const auto p1213 = fma (x, broadcast<N> (1.0 / 6227020800.0), 1.0 / 479001600.0);
    const auto p1415 = fma (x, broadcast<N> (1.0 / 1307674368000.0), 1.0 / 87178291200.0);
    const auto p25 = fma (p45, x2, p23);
    const auto p69 = fma (p89, x2, p67);
    const auto p1013 = fma (p1213, x2, p1011);
    const auto p29 = fma (p69, x4, p25);
    const auto p1015 = fma (p1415, x4, p1013);
    const auto p = fma (p1015, x8, p29);
    const auto series = fma (p, x2, x);

    const auto nearZero = lessEqual (magnitude (x), broadcast<N> (0.5));
    if (allLanes (nearZero))
        return series;
    return select (nearZero, series, exp (x) - broadcast<N> (1.0));
}

// log10 x for positive, normal, finite x (NaN stays NaN). x = 2^k m with m in [sqrt(1/2), sqrt(2));
// ln m = f - (f^2/2 - s (f^2/2 + R(s^2))) with f = m - 1, s = f / (2 + f), R the minimax polynomial
// of the classic fdlibm logarithm (error under 1 ulp); log10 x = k log10(2) + ln(m) / ln(10).
template <int N>
VORL_ALWAYS_INLINE Pack<N> log10 (Pack<N> x)
{
    Pack<N> m;
    Pack<N> dk;
    VORL_PACK_LOOP reg::splitExponent (x.v[k], m.v[k], dk.v[k]);

    const auto f = m - broadcast<N> (1.0);
    const auto s = f / (f + 2.0);
    const auto z = s * s;
    const auto w = z * z;
    const auto t1 =
        w
        * fma (w, fma (w, broadcast<N> (1.531383769920937332e-01), 2.222219843214978396e-01), 3.999999999940941908e-01);
    const auto t2 = z
                    * fma (w,
                           fma (w, fma (w, broadcast<N> (1.479819860511658591e-01), 1.818357216161805012e-01),
                                2.857142874366239149e-01),
                           6.666666666666735130e-01);
    const auto hfsq = (0.5 * f) * f;
    const auto lnM = f - fnma (s, hfsq + (t1 + t2), hfsq);

    // log10(2) in two parts, 1/ln 10 rounded.
    const auto low =
        fma (dk, broadcast<N> (3.69423907715893078616e-13), lnM * broadcast<N> (4.34294481903251816668e-01));
    const auto result = fma (dk, broadcast<N> (3.01029995663611771306e-01), low);
    return select (isNan (x), x, result);
}

// tanh(v) - v, the core's saturation loss, three ways by the size of v:
// - below |v| = 0.1 the Taylor series to v^11 (as the plain build does);
// - up to |v| = 0.5, where the flux of audio stays, v^3 P(v^2) with P of degree 10, a Chebyshev fit
//   of (tanh v - v) / v^3 over v^2 in 0..0.25 (error 1e-18; 6e-18 evaluated in double precision);
// - beyond, tanh |v| = (1 - e) / (1 + e) with e = e^(-2|v|), the sign put back: for |v| > 0.5 the
//   subtraction loses under a factor 1.6 of an ulp of tanh.
template <int N>
VORL_ALWAYS_INLINE Pack<N> coreDeviation (Pack<N> v)
{
    const auto q = v * v;
    const auto vq = v * q;
    const auto series = vorl::detail::coreDeviationSeries (vq, q);
    const auto beyondSeries = greaterEqual (q, broadcast<N> (vorl::detail::coreSeriesLimit));
    if (! anyLane (beyondSeries))
        return series;

    const auto q2 = q * q;
    const auto q4 = q2 * q2;
    const auto q8 = q4 * q4;
    const auto p01 = fma (q, broadcast<N> (0.1333333333333323), -0.3333333333333333);
    const auto p23 = fma (q, broadcast<N> (0.0218694885258676), -0.053968253968089755);
    const auto p45 = fma (q, broadcast<N> (0.0035921217969498704), -0.008863235198659135);
    const auto p67 = fma (q, broadcast<N> (0.0005894667419101905), -0.0014557608138655873);
    const auto p89 = fma (q, broadcast<N> (8.819580305745065e-05), -0.00023635364294136244);
    const auto p03 = fma (p23, q2, p01);
    const auto p47 = fma (p67, q2, p45);
    const auto p810 = fma (broadcast<N> (-2.295330465333733e-05), q2, p89);
    const auto p07 = fma (p47, q4, p03);
    const auto fitted = vq * fma (p810, q8, p07);
    auto result = select (beyondSeries, fitted, series);

    const auto beyondFit = greaterThan (q, broadcast<N> (0.25));
    if (anyLane (beyondFit))
    {
        const auto e = exp (-2.0 * magnitude (v));
        const auto tanhA = (1.0 - e) / (e + 1.0);
        result = select (beyondFit, bitOr (tanhA, signOf (v)) - v, result);
    }
    return result;
}

// The rails: y / (1 + (y^2 / 2.83^2)^2)^(1/4), the fourth root as two square roots. The gain path's
// loops leave the divider idle while the FMA units are busy, so there this is cheaper than any
// polynomial or Newton step.
template <int N>
VORL_ALWAYS_INLINE Pack<N> rails (Pack<N> y)
{
    const auto q = (y * y) * broadcast<N> (1.0 / vorl::detail::railSquare);
    return y / sqrt (sqrt (fma (q, q, 1.0)));
}

// The rails again, for the shadows' loop, whose roots and divisions would queue up at the one
// divider behind the main detector's: the
// inverse fourth root r = u^(-1/4) of u = 1 + q^2 starts from single-precision estimates, a = rsqrt(u)
// and r0 = a rsqrt(a) = sqrt(a) (relative error under 6e-4), and three Newton steps
// r += r (1 - u r^4) / 4 square the error each time (error' = -2.5 error^2), down to the rounding of
// the last step. u beyond single precision's range (|y| over about 1e8, far past any signal) takes
// the square roots and the division.
template <int N>
VORL_ALWAYS_INLINE Pack<N> railsWithoutDivider (Pack<N> y)
{
    const auto q = (y * y) * broadcast<N> (1.0 / vorl::detail::railSquare);
    const auto u = fma (q, q, 1.0);
    Pack<N> r;
    VORL_PACK_LOOP r.v[k] =
        reg::inverseFourthRootEstimate (reg::min (u.v[k], reg::splat<typename Pack<N>::Register> (1.0e30)));
    for (auto step = 0; step < 3; ++step)
    {
        const auto r2 = r * r;
        r = fma (0.25 * r, fnma (u, r2 * r2, broadcast<N> (1.0)), r);
    }
    auto result = y * r;

    const auto beyond = greaterThan (u, broadcast<N> (1.0e30));
    if (anyLane (beyond))
        result = select (beyond, y / sqrt (sqrt (u)), result);
    return result;
}

// A detector's level in dB from its mean square; at or under the floor exactly -200 dB.
template <int N>
VORL_ALWAYS_INLINE Pack<N> detectorLevelDb (Pack<N> meanSquare)
{
    return select (lessEqual (meanSquare, broadcast<N> (vorl::detail::detectorFloor)),
                   broadcast<N> (vorl::detail::detectorFloorDb), 10.0 * log10 (meanSquare));
}

#undef VORL_PACK_LOOP
#undef VORL_ALWAYS_INLINE
#undef VORL_REGISTER_ARITHMETIC

} // namespace
} // namespace vorl::kernels::VORL_VECTOR_ISA
