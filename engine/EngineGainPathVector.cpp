// The oversampled gain path for the vector builds: the vector twin of EngineGainPath.cpp. This
// file, like the other *Vector.cpp files, is built once for AVX2 with FMA and once for AVX-512, and
// the engine calls into a build only after prepare() found its instructions on the CPU. Apart from
// the entry points declared in VectorKernels.h everything here and in VectorMath.h has internal
// linkage, and so has every template and inline function it takes from a shared header, so the
// linker can never pick vector code for a function that plain x86-64 code calls (a test checks the
// objects for weak symbols).
//
// Every loop over samples runs in whole vectors: a chunk's last vector may compute a few lanes past
// its end into scratch space, which is thrown away. So each sample gets the same arithmetic however
// the host cuts its blocks, and the output is bit-identical across block sizes.

#include "EngineConstants.h"
#include "PeakFollower.h"
#include "VectorKernels.h"
#include "VectorMath.h"

namespace vorl::kernels::VORL_VECTOR_ISA
{
namespace
{

constexpr int maxSamples = Engine::maxChunkSamples;
constexpr auto stage1History = Engine::stage1History;
constexpr auto stage1Centre = Engine::stage1Centre;
constexpr auto stage2History = Engine::stage2History;
constexpr auto stage2Centre = Engine::stage2Centre;

// Whole packs of eight that cover count entries.
int roundUp (int count)
{
    return (count + 7) & ~7;
}

double largest (double a, double b)
{
    return a < b ? b : a;
}

// Float line entries first .. first + count - 1 as doubles, into out[first ..].
void widen (const float* line, double* out, int first, int count)
{
    auto i = first;
    for (; i + 4 <= first + count; i += 4)
        _mm256_storeu_pd (out + i, _mm256_cvtps_pd (_mm_loadu_ps (line + i)));
    for (; i < first + count; ++i)
        out[i] = static_cast<double> (line[i]);
}

// Sets out[from .. to - 1] to 0, so that the lanes computed past a chunk's end read defined values.
void clear (double* out, int from, int to)
{
    for (auto i = from; i < to; ++i)
        out[i] = 0.0;
}

// One polyphase branch of a half-band filter with Taps taps, folded on its symmetry, for 8 outputs
// from j: acc[j] = sum over d < Taps/2 of taps[d] * (line[first + j - d] + line[first + j - (Taps - 1 - d)]).
// The taps go into two sums, even and odd, so that two chains of multiply-adds run side by side.
template <int Taps>
Pack<2> foldedBranch (const double (&taps)[Taps], const double* line, int first, int j)
{
    const auto term = [&] (int d, Pack<2> acc) {
        return fma (broadcast<2> (taps[d]),
                    load<2> (line + first + j - d) + load<2> (line + first + j - (Taps - 1 - d)), acc);
    };
    auto even = broadcast<2> (0.0);
    auto odd = broadcast<2> (0.0);
#pragma GCC unroll 16
    for (auto d = 0; d + 1 < Taps / 2; d += 2)
    {
        even = term (d, even);
        odd = term (d + 1, odd);
    }
    if constexpr ((Taps / 2) % 2 != 0)
        even = term (Taps / 2 - 1, even);
    return even + odd;
}

// Interleaves four evens and four odds into e0 o0 e1 o1 e2 o2 e3 o3.
void storeInterleaved (float* out, __m128 even, __m128 odd)
{
    _mm_storeu_ps (out, _mm_unpacklo_ps (even, odd));
    _mm_storeu_ps (out + 4, _mm_unpackhi_ps (even, odd));
}

void storeInterleaved (double* out, __m256d even, __m256d odd)
{
    const auto low = _mm256_unpacklo_pd (even, odd);  // e0 o0 e2 o2
    const auto high = _mm256_unpackhi_pd (even, odd); // e1 o1 e3 o3
    _mm256_storeu_pd (out, _mm256_permute2f128_pd (low, high, 0x20));
    _mm256_storeu_pd (out + 4, _mm256_permute2f128_pd (low, high, 0x31));
}

// Lanes moved up by one ([fill, x0, x1, x2]) and by two ([fill, fill, x0, x1]).
__m256d shiftUpOne (__m256d x, __m256d fill)
{
    return _mm256_blend_pd (_mm256_permute4x64_pd (x, 0b10010000), fill, 0b0001);
}

__m256d shiftUpTwo (__m256d x, __m256d fill)
{
    return _mm256_blend_pd (_mm256_permute2f128_pd (x, x, 0x08), fill, 0b0011);
}

// The recurrence y_k = a_k y_(k-1) + b_k over four consecutive steps, from y_(-1) = start (in every
// lane): the steps are composed pairwise, then in pairs of pairs, so the chain from one group of four
// to the next is a single multiply-add instead of four.
__m256d affineScan (__m256d a, __m256d b, __m256d start)
{
    const auto one = _mm256_set1_pd (1.0);
    const auto zero = _mm256_setzero_pd();
    const auto a1 = _mm256_mul_pd (a, shiftUpOne (a, one));
    const auto b1 = _mm256_fmadd_pd (a, shiftUpOne (b, zero), b);
    const auto a2 = _mm256_mul_pd (a1, shiftUpTwo (a1, one));
    const auto b2 = _mm256_fmadd_pd (a1, shiftUpTwo (b1, zero), b1);
    return _mm256_fmadd_pd (a2, start, b2);
}

__m256d lastLane (__m256d x)
{
    return _mm256_permute4x64_pd (x, 0b11111111);
}

template <int Size>
void keepHistory (float (&line)[Size], int used, int history)
{
    for (auto i = 0; i < history; ++i)
        line[i] = line[used + i];
}

void upsampleChannel (Engine& e, int channel, int numSamples)
{
    auto& state = e.channels[channel];
    auto* out = e.up4[channel];
    const auto packs = roundUp (numSamples);

    // Base rate to 2x: the odd outputs are the centre tap (0.5, times the interpolation gain 2).
    alignas (32) double input[stage1History + maxSamples];
    widen (state.input, input, 0, stage1History + packs);
    alignas (32) double up2[stage2History + 2 * maxSamples];
    widen (state.up2, up2, 0, stage2History);
    for (auto i = 0; i < packs; i += 8)
    {
        const auto acc = 2.0 * foldedBranch (e.stage1Branch, input, stage1History, i);
        for (auto k = 0; k < 2; ++k)
        {
            const auto at = i + 4 * k;
            const auto even = _mm256_cvtpd_ps (quarter (acc, k));
            storeInterleaved (state.up2 + stage2History + 2 * at, even, _mm_loadu_ps (state.input + stage1Centre + at));
            storeInterleaved (up2 + stage2History + 2 * at, _mm256_cvtps_pd (even),
                              _mm256_loadu_pd (input + stage1Centre + at));
        }
    }

    // 2x to 4x, the same way.
    for (auto j = 0; j < 2 * packs; j += 8)
    {
        const auto acc = 2.0 * foldedBranch (e.stage2Branch, up2, stage2History, j);
        for (auto k = 0; k < 2; ++k)
            storeInterleaved (out + 2 * (j + 4 * k), _mm256_cvtpd_ps (quarter (acc, k)),
                              _mm_loadu_ps (state.up2 + stage2Centre + j + 4 * k));
    }

    keepHistory (state.input, numSamples, stage1History);
    keepHistory (state.up2, 2 * numSamples, stage2History);
}

// The gain computer's serial part for one chunk: threshold rises, attack and release, the peak
// follower, the total reduction and the gain per 4x sample, in dB and then linear; the release
// coefficients come in. Its state stays in registers for the chunk, and each sample's four gains go
// through the exponential as soon as they are known, overlapping the next sample's chain.
void runGainComputer (Engine& e, int numSamples, const double* releaseCoefs, const double* dutyAfter,
                      Engine::Trace* trace)
{
    auto grState = e.grState;
    auto grTotalDb = e.grTotalDb;
    auto peakDb = e.peakDb;
    auto peakGate = e.peakGate;
    auto blockReductionDb = e.blockReductionDb;
    for (auto i = 0; i < numSamples; ++i)
    {
        const auto& step = e.steps[i];
        const auto t = step.thresholdDb;
        const auto s = step.slope;
        if (step.thresholdRiseDb > 0.0)
            grState = largest (0.0, grState - step.thresholdRiseDb);
        const auto releaseCoef = releaseCoefs[i];
        const auto attackKeep = 1.0 - step.attackCoef;
        const auto releaseKeep = 1.0 - releaseCoef;

        double gainDb[4];
#pragma GCC unroll 4
        for (auto k = 0; k < 4; ++k)
        {
            const auto m = 4 * i + k;
            const auto over = e.env4[m] - t;
            const auto target = over > 0.0 ? over : 0.0;
            // state (1 - c) + target c: both ways at once, one multiply-add on the chain from one
            // sub-sample to the next, the choice between them beside it.
            const auto attacked = __builtin_fma (grState, attackKeep, target * step.attackCoef);
            const auto released = __builtin_fma (grState, releaseKeep, target * releaseCoef);
            grState = target > grState ? attacked : released;

            // Peak follower: rises at once, falls at 110 dB/s.
            const auto mono = e.mono4[m];
            detail::followPeak (mono < 0.0 ? -mono : mono, peakDb, peakGate, e.peakFallDb, e.peakRiseDb, e.peakFallGain,
                                e.peakFallGuard);

            const auto peakOver = largest (0.0, peakDb - (t + detail::peakHeadroomDb));
            grTotalDb = largest (peakOver, grState * s);
            gainDb[k] = step.makeupDb - grTotalDb + step.driveDb;
        }
        const Pack<1> gains { { _mm256_setr_pd (gainDb[0], gainDb[1], gainDb[2], gainDb[3]) } };
        store (e.gain4 + 4 * i, exp (gains * broadcast<1> (detail::ln10Over20)));

        blockReductionDb = largest (blockReductionDb, static_cast<float> (grTotalDb));
        if (trace != nullptr)
        {
            const auto level = e.env4[4 * i + 3];
            auto& record = trace[i];
            record.detectorDb = static_cast<float> (level);
            record.staticReductionDb = static_cast<float> (largest (0.0, level - t) * s);
            record.stateReductionDb = static_cast<float> (grState * s);
            record.duty = static_cast<float> (dutyAfter[i]);
            record.peakOverDb = static_cast<float> (largest (0.0, peakDb - (t + detail::peakHeadroomDb)));
            record.totalReductionDb = static_cast<float> (grTotalDb);
            record.knob = step.knob;
            record.matchDb = step.matchDb;
            record.makeupDriftDb = step.makeupDriftDb;
        }
    }
    e.grState = grState;
    e.grTotalDb = grTotalDb;
    e.peakDb = peakDb;
    e.peakGate = peakGate;
    e.blockReductionDb = blockReductionDb;
}

void runDetectorLevelsAndGain (Engine& e, int numSamples, Engine::Trace* trace)
{
    const auto n4 = 4 * numSamples;

    // Detector levels in dB; the floor of 1e-20 is exactly -200 dB.
    forEachVector (n4, [&] (auto width, int m) {
        constexpr auto N = decltype (width)::value;
        const auto env = load<N> (e.env4 + m);
        store (e.env4 + m, detectorLevelDb (env));
    });

    // The duty depends on the levels alone, so it runs ahead; the release coefficient of each
    // base-rate sample takes the duty before its first sub-sample.
    const auto vectors = (numSamples + 3) & ~3;
    alignas (32) double dutyBefore[maxSamples];
    alignas (32) double dutyAfter[maxSamples];
    alignas (32) double releaseBase[maxSamples];
    alignas (32) double releaseSpan[maxSamples];
    // duty += (1 - duty) rise while over the threshold, else duty -= duty fall: an affine step either way.
    const auto rising = _mm256_set1_pd (1.0 - e.dutyRise);
    const auto falling = _mm256_set1_pd (1.0 - e.dutyFall);
    const auto rise = _mm256_set1_pd (e.dutyRise);
    auto duty = _mm256_set1_pd (e.duty);
    for (auto i = 0; i < numSamples; ++i)
    {
        const auto over =
            _mm256_cmp_pd (_mm256_loadu_pd (e.env4 + 4 * i), _mm256_set1_pd (e.steps[i].thresholdDb), _CMP_GT_OQ);
        dutyBefore[i] = _mm256_cvtsd_f64 (duty);
        duty = lastLane (affineScan (_mm256_blendv_pd (falling, rising, over), _mm256_and_pd (rise, over), duty));
        dutyAfter[i] = _mm256_cvtsd_f64 (duty);
        releaseBase[i] = e.steps[i].releaseBase;
        releaseSpan[i] = e.steps[i].releaseSpan;
    }
    e.duty = _mm256_cvtsd_f64 (duty);
    for (auto i = numSamples; i < vectors; ++i)
    {
        dutyBefore[i] = 0.0;
        releaseBase[i] = 1.0;
        releaseSpan[i] = 0.0;
    }

    // The release time is the base time times 330^(duty * span).
    alignas (32) double releaseCoefs[maxSamples];
    forEachVector (vectors, [&] (auto width, int i) {
        constexpr auto N = decltype (width)::value;
        const auto stretch = exp ((load<N> (dutyBefore + i) * load<N> (releaseSpan + i)) * broadcast<N> (e.releaseLog));
        const auto releaseTime = load<N> (releaseBase + i) * stretch;
        store (releaseCoefs + i, broadcast<N> (0.0) - expm1 (broadcast<N> (-e.oversampledPeriod) / releaseTime));
    });

    runGainComputer (e, numSamples, releaseCoefs, dutyAfter, trace);
}

// Gain, rails and transformer for every channel; the output replaces each channel's 4x signal.
void runOutputStages (Engine& e, int numChannels, int numSamples)
{
    const auto n4 = 4 * numSamples;
    double* railed[Engine::maxChannels] = { e.rail4, e.flux4 };
    alignas (32) double fluxes[Engine::maxChannels][4 * maxSamples];

    for (auto c = 0; c < numChannels; ++c)
    {
        const auto* signal = e.up4[c];
        auto* out = railed[c];
        forEachVector (n4, [&] (auto width, int m) {
            constexpr auto N = decltype (width)::value;
            store (out + m, rails (loadFloats<N> (signal + m) * load<N> (e.gain4 + m)));
        });
    }

    // The core's flux is a leaky integral of the railed signal: an affine recurrence with constant
    // decay, four samples at a time, both channels' chains side by side.
    const auto decay = _mm256_set1_pd (e.fluxDecay);
    const auto gain = _mm256_set1_pd (e.fluxGain);
    __m256d flux[Engine::maxChannels] = { _mm256_set1_pd (e.channels[0].flux), _mm256_set1_pd (e.channels[1].flux) };
    for (auto m = 0; m < n4; m += 4)
    {
        for (auto c = 0; c < numChannels; ++c)
        {
            const auto all = affineScan (decay, _mm256_mul_pd (gain, _mm256_loadu_pd (railed[c] + m)), flux[c]);
            _mm256_store_pd (fluxes[c] + m, all);
            flux[c] = lastLane (all);
        }
    }

    for (auto c = 0; c < numChannels; ++c)
    {
        auto& state = e.channels[c];
        state.flux = _mm256_cvtsd_f64 (flux[c]);

        // Deviations with the previous sample's in front, so that each vector finds its predecessor.
        alignas (32) double deviation[1 + 4 * maxSamples];
        deviation[0] = state.lastDeviation;
        // A register at a time: each takes the costlier forms only for its own loud lanes.
        forEachVector (n4, [&] (auto width, int m) {
            constexpr auto N = decltype (width)::value;
            store (deviation + 1 + m,
                   eachRegister (load<N> (fluxes[c] + m), [] (auto x) { return coreDeviation (x); }));
        });

        // Adding the derivative of the saturation loss undoes the integration: transparent at low flux.
        auto* signal = e.up4[c];
        const auto* rail = railed[c];
        for (auto i = 0; i < numSamples; ++i)
        {
            const auto m = 4 * i;
            const auto change =
                _mm256_fnmadd_pd (decay, _mm256_loadu_pd (deviation + m), _mm256_loadu_pd (deviation + 1 + m));
            const auto o =
                _mm256_mul_pd (_mm256_fmadd_pd (change, _mm256_set1_pd (e.fluxInvGain), _mm256_loadu_pd (rail + m)),
                               _mm256_set1_pd (e.steps[i].outTrim));
            _mm_storeu_ps (signal + m, _mm256_cvtpd_ps (o));
        }
        state.lastDeviation = deviation[n4];
    }
}

void downsample (Engine& e, int channel, int numSamples)
{
    const auto n2 = 2 * numSamples;
    const auto n4 = 4 * numSamples;
    const auto packs = roundUp (numSamples);
    auto& state = e.channels[channel];
    const auto* o = e.up4[channel];

    // Delaying the 4x stream by two samples makes the whole path exactly 47 base-rate samples long.
    state.evenPhase[stage2History] = state.carry[0];
    state.oddPhase[stage2Centre] = state.carry[1];
    for (auto j = 1; j < n2; ++j)
    {
        state.evenPhase[stage2History + j] = o[2 * j - 2];
        state.oddPhase[stage2Centre + j] = o[2 * j - 1];
    }
    state.carry[0] = o[n4 - 2];
    state.carry[1] = o[n4 - 1];

    // 4x to 2x: the odd phase is the centre tap.
    alignas (32) double evenPhase[stage2History + 2 * maxSamples];
    alignas (32) double oddPhase[2 * maxSamples];
    widen (state.evenPhase, evenPhase, 0, stage2History + n2);
    clear (evenPhase, stage2History + n2, stage2History + 2 * packs);
    widen (state.oddPhase, oddPhase, 0, n2);
    clear (oddPhase, n2, 2 * packs);
    alignas (32) double even2[stage1History + maxSamples];
    alignas (32) double odd2[stage1Centre + maxSamples];
    widen (state.even2, even2, 0, stage1History);
    widen (state.odd2, odd2, 0, stage1Centre);
    for (auto j = 0; j < 2 * packs; j += 8)
    {
        const auto acc = fma (broadcast<2> (0.5), load<2> (oddPhase + j),
                              foldedBranch (e.stage2Branch, evenPhase, stage2History, j));
        for (auto k = 0; k < 2; ++k)
        {
            const auto at = j + 4 * k;
            const auto down = _mm256_cvtpd_ps (quarter (acc, k));
            // Evens and odds of the 2x output, for the next stage.
            const auto pairs = _mm256_permute4x64_pd (_mm256_cvtps_pd (down), 0xd8); // d0 d2 d1 d3
            _mm_storeu_pd (even2 + stage1History + at / 2, _mm256_castpd256_pd128 (pairs));
            _mm_storeu_pd (odd2 + stage1Centre + at / 2, _mm256_extractf128_pd (pairs, 1));
            alignas (16) float values[4];
            _mm_store_ps (values, down);
            for (auto q = 0; q < 4 && at + q < n2; ++q)
            {
                if (q % 2 == 0)
                    state.even2[stage1History + (at + q) / 2] = values[q];
                else
                    state.odd2[stage1Centre + (at + q) / 2] = values[q];
            }
        }
    }

    // 2x to the base rate.
    for (auto i = 0; i < packs; i += 8)
    {
        const auto out =
            fma (broadcast<2> (0.5), load<2> (odd2 + i), foldedBranch (e.stage1Branch, even2, stage1History, i));
        storeFloats (e.down2 + i, out);
    }

    keepHistory (state.evenPhase, n2, stage2History);
    keepHistory (state.oddPhase, n2, stage2Centre);
    keepHistory (state.even2, numSamples, stage1History);
    keepHistory (state.odd2, numSamples, stage1Centre);
}

} // namespace

void upsample (Engine& e, int numChannels, int numSamples)
{
    for (auto c = 0; c < numChannels; ++c)
        upsampleChannel (e, c, numSamples);

    const auto n4 = 4 * numSamples;
    for (auto m = 0; m < n4; m += 4)
    {
        auto sum = _mm_loadu_ps (e.up4[0] + m);
        if (numChannels > 1)
            sum = _mm_add_ps (sum, _mm_loadu_ps (e.up4[1] + m));
        auto mono = _mm256_cvtps_pd (sum);
        if (numChannels > 1)
            mono = _mm256_mul_pd (mono, _mm256_set1_pd (0.5));
        _mm256_storeu_pd (e.mono4 + m, mono);
    }
}

void finishGainPath (Engine& e, float* const* channelData, int numChannels, int offset, int numSamples,
                     Engine::Trace* trace)
{
    runDetectorLevelsAndGain (e, numSamples, trace);

    runOutputStages (e, numChannels, numSamples);
    for (auto c = 0; c < numChannels; ++c)
    {
        downsample (e, c, numSamples);

        auto* out = channelData[c] + offset;
        for (auto i = 0; i < numSamples; ++i)
            out[i] =
                e.matching ? static_cast<float> (static_cast<double> (e.down2[i]) * e.steps[i].matchGain) : e.down2[i];
    }
}

} // namespace vorl::kernels::VORL_VECTOR_ISA
