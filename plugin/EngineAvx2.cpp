// The engine's heavy loops for AVX2 with FMA, four doubles per instruction. This file alone is built
// with -mavx2 -mfma, and the engine calls into it only after prepare() found both on the CPU. Apart
// from the entry points declared in EngineKernels.h everything here and in Avx2Math.h has internal
// linkage, and nothing here instantiates a template or inline function of a shared header, so the
// linker can never pick AVX2 code for a function that plain x86-64 code calls (a test checks the
// object for weak symbols).
//
// Every loop over samples runs in whole vectors: a chunk's last vector may compute a few lanes past
// its end into scratch space, which is thrown away. So each sample goes through the same instructions
// however the host cuts its blocks, and the output is bit-identical across block sizes.

#include "Avx2Math.h"
#include "EngineKernels.h"
#include "MainDetector.h"
#include "PeakFollower.h"

namespace vorl::kernels::avx2
{
namespace
{

// The pack width a loop body is instantiated for.
template <int N>
struct Width
{
    static constexpr int value = N;
};

constexpr double ln10Over20 = 0.11512925464970228;
constexpr double ln330 = 5.799092654460526;
constexpr double railSquare = 8.008899568176275;
constexpr double shiftStepLimit = 1.0e-3; // largest exponent a shift factor follows by a Taylor step
constexpr double gainStepLimit = 1.0e-2;  // largest exponent a shadow's gain follows by a Taylor step

constexpr int maxSamples = Engine::maxChunkSamples;

// Whole packs of eight that cover count entries.
int roundUp (int count)
{
    return (count + 7) & ~7;
}

double largest (double a, double b)
{
    return a < b ? b : a;
}

// Runs body<4> over whole packs of 16 entries of 0 .. count - 1 and body<1> over the rest, in vectors
// of 4 (count is a multiple of 4). Every lane goes through the same instructions either way.
template <typename Body>
void forEachVector (int count, Body body)
{
    auto i = 0;
    for (; i + 16 <= count; i += 16)
        body (Width<4> {}, i);
    for (; i < count; i += 4)
        body (Width<1> {}, i);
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
template <int Taps>
Pack<2> foldedBranch (const double (&taps)[Taps], const double* line, int first, int j)
{
    auto acc = broadcast<2> (0.0);
#pragma GCC unroll 32
    for (auto d = 0; d < Taps / 2; ++d)
        acc = fma (broadcast<2> (taps[d]), load<2> (line + first + j - d) + load<2> (line + first + j - (Taps - 1 - d)),
                   acc);
    return acc;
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
    alignas (32) double input[41 + maxSamples];
    widen (state.input, input, 0, 41 + packs);
    alignas (32) double up2[11 + 2 * maxSamples];
    widen (state.up2, up2, 0, 11);
    for (auto i = 0; i < packs; i += 8)
    {
        const auto acc = 2.0 * foldedBranch (e.stage1Branch, input, 41, i);
        for (auto k = 0; k < 2; ++k)
        {
            const auto at = i + 4 * k;
            const auto even = _mm256_cvtpd_ps (acc.v[k]);
            storeInterleaved (state.up2 + 11 + 2 * at, even, _mm_loadu_ps (state.input + 21 + at));
            storeInterleaved (up2 + 11 + 2 * at, _mm256_cvtps_pd (even), _mm256_loadu_pd (input + 21 + at));
        }
    }

    // 2x to 4x, the same way.
    for (auto j = 0; j < 2 * packs; j += 8)
    {
        const auto acc = 2.0 * foldedBranch (e.stage2Branch, up2, 11, j);
        for (auto k = 0; k < 2; ++k)
            storeInterleaved (out + 2 * (j + 4 * k), _mm256_cvtpd_ps (acc.v[k]),
                              _mm_loadu_ps (state.up2 + 6 + j + 4 * k));
    }

    keepHistory (state.input, numSamples, 41);
    keepHistory (state.up2, 2 * numSamples, 11);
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

        double gainDb[4];
#pragma GCC unroll 4
        for (auto k = 0; k < 4; ++k)
        {
            const auto m = 4 * i + k;
            const auto over = e.env4[m] - t;
            const auto target = over > 0.0 ? over : 0.0;
            grState = __builtin_fma (target - grState, target > grState ? step.attackCoef : releaseCoef, grState);

            // Peak follower: rises at once, falls at 110 dB/s.
            const auto mono = e.mono4[m];
            detail::followPeak (mono < 0.0 ? -mono : mono, peakDb, peakGate, e.peakFallDb, e.peakRiseDb, e.peakFallGain,
                                e.peakFallGuard);

            const auto peakOver = largest (0.0, peakDb - (t + 16.0));
            grTotalDb = largest (peakOver, grState * s);
            gainDb[k] = step.makeupDb - grTotalDb + step.driveDb;
        }
        const Pack<1> gains { { _mm256_setr_pd (gainDb[0], gainDb[1], gainDb[2], gainDb[3]) } };
        store (e.gain4 + 4 * i, exp (gains * broadcast<1> (ln10Over20)));

        blockReductionDb = largest (blockReductionDb, static_cast<float> (grTotalDb));
        if (trace != nullptr)
        {
            const auto level = e.env4[4 * i + 3];
            auto& record = trace[i];
            record.detectorDb = static_cast<float> (level);
            record.staticReductionDb = static_cast<float> (largest (0.0, level - t) * s);
            record.stateReductionDb = static_cast<float> (grState * s);
            record.duty = static_cast<float> (dutyAfter[i]);
            record.peakOverDb = static_cast<float> (largest (0.0, peakDb - (t + 16.0)));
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
        store (e.env4 + m, select (lessEqual (env, broadcast<N> (1.0e-20)), broadcast<N> (-200.0), 10.0 * log10 (env)));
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
            store (out + m, rails (loadFloats<N> (signal + m) * load<N> (e.gain4 + m), 1.0 / railSquare));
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
        // A vector at a time: each takes the costlier forms only for its own loud lanes.
        for (auto m = 0; m < n4; m += 4)
            store (deviation + 1 + m, coreDeviation (load<1> (fluxes[c] + m)));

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
    state.evenPhase[11] = state.carry[0];
    state.oddPhase[6] = state.carry[1];
    for (auto j = 1; j < n2; ++j)
    {
        state.evenPhase[11 + j] = o[2 * j - 2];
        state.oddPhase[6 + j] = o[2 * j - 1];
    }
    state.carry[0] = o[n4 - 2];
    state.carry[1] = o[n4 - 1];

    // 4x to 2x: the odd phase is the centre tap.
    alignas (32) double evenPhase[11 + 2 * maxSamples];
    alignas (32) double oddPhase[2 * maxSamples];
    widen (state.evenPhase, evenPhase, 0, 11 + n2);
    clear (evenPhase, 11 + n2, 11 + 2 * packs);
    widen (state.oddPhase, oddPhase, 0, n2);
    clear (oddPhase, n2, 2 * packs);
    alignas (32) double even2[41 + maxSamples];
    alignas (32) double odd2[21 + maxSamples];
    widen (state.even2, even2, 0, 41);
    widen (state.odd2, odd2, 0, 21);
    for (auto j = 0; j < 2 * packs; j += 8)
    {
        const auto acc =
            fma (broadcast<2> (0.5), load<2> (oddPhase + j), foldedBranch (e.stage2Branch, evenPhase, 11, j));
        for (auto k = 0; k < 2; ++k)
        {
            const auto at = j + 4 * k;
            const auto down = _mm256_cvtpd_ps (acc.v[k]);
            // Evens and odds of the 2x output, for the next stage.
            const auto pairs = _mm256_permute4x64_pd (_mm256_cvtps_pd (down), 0xd8); // d0 d2 d1 d3
            _mm_storeu_pd (even2 + 41 + at / 2, _mm256_castpd256_pd128 (pairs));
            _mm_storeu_pd (odd2 + 21 + at / 2, _mm256_extractf128_pd (pairs, 1));
            alignas (16) float values[4];
            _mm_store_ps (values, down);
            for (auto q = 0; q < 4 && at + q < n2; ++q)
            {
                if (q % 2 == 0)
                    state.even2[41 + (at + q) / 2] = values[q];
                else
                    state.odd2[21 + (at + q) / 2] = values[q];
            }
        }
    }

    // 2x to the base rate.
    for (auto i = 0; i < packs; i += 8)
    {
        const auto out = fma (broadcast<2> (0.5), load<2> (odd2 + i), foldedBranch (e.stage1Branch, even2, 41, i));
        storeFloats (e.down2 + i, out);
    }

    keepHistory (state.evenPhase, n2, 11);
    keepHistory (state.oddPhase, n2, 6);
    keepHistory (state.even2, numSamples, 41);
    keepHistory (state.odd2, numSamples, 21);
}

// One step of the shadows' mean-square detector for the input power dt x^2; returns the new fast
// level and leaves the new slow one in newSlow. The time constant is tau = attack (1e-6 + 1e-5
// slow / fast) while slow < fast (fast > 0), so that (fast tau + dt x^2) / (tau + dt) =
// fast (T + dt x^2) / (T + dt fast) with T = fast tau: one division instead of two.
template <int N>
Pack<N> detectorStep (Pack<N> fast, Pack<N> slow, Pack<N> attackUs, double inputPower, double dt, double slowStep,
                      double slowNorm, Pack<N>& newSlow)
{
    const auto positive = greaterThan (fast, broadcast<N> (0.0));
    const auto stretched = bitAnd (positive, lessThan (slow, fast));
    const auto fixedTau = attackUs * select (positive, broadcast<N> (1.1e-5), broadcast<N> (1.0e-6));
    const auto scaledTau = attackUs * fma (broadcast<N> (1.0e-6), fast, 1.0e-5 * slow); // fast tau
    const auto numerator =
        select (stretched, fast * (scaledTau + inputPower), fma (fast, fixedTau, broadcast<N> (inputPower)));
    const auto denominator = select (stretched, fma (broadcast<N> (dt), fast, scaledTau), fixedTau + dt);
    const auto newFast = numerator / denominator;
    newSlow = fma (newFast, broadcast<N> (slowStep), slow) * broadcast<N> (slowNorm);
    return newFast;
}

// What one sample through the shadows changes in lane 13; kept aside while the exact shadow rests.
void saveExactState (const Engine::ShadowBank& b, double (&saved)[11])
{
    constexpr auto i = 13;
    saved[0] = b.duty[i];
    saved[1] = b.releaseFactor[i];
    saved[2] = b.grState[i];
    saved[3] = b.gainDb[i];
    saved[4] = b.gain[i];
    saved[5] = b.flux[i];
    saved[6] = b.lastDeviation[i];
    saved[7] = b.shelfState[0][i];
    saved[8] = b.shelfState[1][i];
    saved[9] = b.highPassState[0][i];
    saved[10] = b.highPassState[1][i];
}

void restoreExactState (Engine::ShadowBank& b, const double (&saved)[11])
{
    constexpr auto i = 13;
    b.duty[i] = saved[0];
    b.releaseFactor[i] = saved[1];
    b.grState[i] = saved[2];
    b.gainDb[i] = saved[3];
    b.gain[i] = saved[4];
    b.flux[i] = saved[5];
    b.lastDeviation[i] = saved[6];
    b.shelfState[0][i] = saved[7];
    b.shelfState[1][i] = saved[8];
    b.highPassState[0][i] = saved[9];
    b.highPassState[1][i] = saved[10];
}

// The shadows' detectors for a run of samples, and their levels in dB, lane by lane into levels[s]:
// a shadow without a detector of its own takes the level of the nearest one below it, the exact
// shadow the one under the knob. Also moves the shadows' one peak follower along (e.shadowPeaks).
void runShadowDetectors (Engine& e, const double* inputs, int numSamples, bool exactRuns, int lowIndex,
                         double (*levels)[Engine::ShadowBank::lanes], detail::MainDetectorRun& main)
{
    auto& b = e.shadows;
    const auto dt = e.samplePeriod;
    const auto slowStep = e.shadowSlowStep;
    const auto slowNorm = e.shadowSlowNorm;

    // The exact shadow's detector runs only while the shadow runs with one of its own.
    const auto owns13 = exactRuns && b.ownDetector[13];
    const auto borrows13 = exactRuns && ! b.ownDetector[13];

    // The grid's detectors sit in lanes 0 and 7 to 12 (knobs up to 60 share the attack of knob 0),
    // the exact shadow's in lane 13: packed as 0 7 8 9 and 10 11 12 13 they need two vectors, not four.
    const auto ownFlags = _mm_movemask_epi8 (
        _mm_cmpgt_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (b.ownDetector)), _mm_setzero_si128()));
    if ((ownFlags & 0x1fff) == 0x1f81)
    {
        const auto gather = [] (const double* values) {
            const auto v0 = _mm256_loadu_pd (values);
            const auto v1 = _mm256_loadu_pd (values + 4);
            const auto v2 = _mm256_loadu_pd (values + 8);
            const auto v3 = _mm256_loadu_pd (values + 12);
            const auto first = _mm256_permute4x64_pd (_mm256_blend_pd (v0, v1, 0b1000), 0b00001100); // 0 7 . .
            return Pack<2> { { _mm256_permute2f128_pd (first, v2, 0x20),                             // 0 7 8 9
                               _mm256_permute2f128_pd (v2, v3, 0x21) } };                            // 10 11 12 13
        };
        auto fast = gather (b.envFast);
        auto slow = gather (b.envSlow);
        const auto attackUs = gather (b.attackUs);

        for (auto s = 0; s < numSamples; ++s)
        {
            const auto x = inputs[s];
            Pack<2> newSlow;
            auto newFast = detectorStep (fast, slow, attackUs, dt * x * x, dt, slowStep, slowNorm, newSlow);
            if (! owns13)
            {
                newFast.v[1] = _mm256_blend_pd (newFast.v[1], fast.v[1], 0b1000);
                newSlow.v[1] = _mm256_blend_pd (newSlow.v[1], slow.v[1], 0b1000);
            }
            fast = newFast;
            slow = newSlow;

            const auto level =
                select (lessEqual (fast, broadcast<2> (1.0e-20)), broadcast<2> (-200.0), 10.0 * log10 (fast));
            // Knobs 0 to 60 all hear lane 0.
            const auto level0 = _mm256_permute4x64_pd (level.v[0], 0b00000000);
            const auto level7 = _mm256_permute4x64_pd (level.v[0], 0b01010101);
            auto* row = levels[s];
            _mm256_store_pd (row, level0);
            _mm256_store_pd (row + 4, _mm256_blend_pd (level0, level7, 0b1000));
            _mm256_store_pd (row + 8, _mm256_permute2f128_pd (level.v[0], level.v[1], 0x21));
            _mm256_store_pd (row + 12, _mm256_permute2f128_pd (level.v[1], level.v[1], 0x11));
            if (borrows13)
                row[13] = row[lowIndex];

            detail::followPeak (x < 0.0 ? -x : x, e.shadowPeakDb, e.shadowPeakGate, e.shadowPeakFallDb,
                                e.shadowPeakRiseDb, e.shadowPeakFallGain, e.shadowPeakFallGuard);
            e.shadowPeaks[s] = e.shadowPeakDb;
            detail::stepMainDetector (e, main);
        }

        const auto scatter = [] (double* values, Pack<2> packedValues) {
            _mm_storel_pd (values, _mm256_castpd256_pd128 (packedValues.v[0]));
            _mm_storeh_pd (values + 7, _mm256_castpd256_pd128 (packedValues.v[0]));
            _mm256_storeu_pd (values + 8, _mm256_permute2f128_pd (packedValues.v[0], packedValues.v[1], 0x21));
            _mm_storeu_pd (values + 12, _mm256_extractf128_pd (packedValues.v[1], 1));
        };
        scatter (b.envFast, fast);
        scatter (b.envSlow, slow);
        return;
    }

    // Any other pattern: a detector in every lane, kept by the owners only, each borrowed level
    // copied from its source.
    Pack<4> owns;
    {
        const auto flags =
            _mm_cmpgt_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (b.ownDetector)), _mm_setzero_si128());
        // The byte shift takes an immediate, which only an optimiser would make of a loop counter.
        owns.v[0] = _mm256_castsi256_pd (_mm256_cvtepi8_epi64 (flags));
        owns.v[1] = _mm256_castsi256_pd (_mm256_cvtepi8_epi64 (_mm_srli_si128 (flags, 4)));
        owns.v[2] = _mm256_castsi256_pd (_mm256_cvtepi8_epi64 (_mm_srli_si128 (flags, 8)));
        owns.v[3] = _mm256_castsi256_pd (_mm256_cvtepi8_epi64 (_mm_srli_si128 (flags, 12)));
        if (! exactRuns)
            owns.v[3] = _mm256_blend_pd (owns.v[3], _mm256_setzero_pd(), 0b0010);
    }
    int source[Engine::ShadowBank::count];
    source[0] = 0;
    for (auto i = 1; i < 13; ++i)
        source[i] = b.ownDetector[i] ? i : source[i - 1];
    source[13] = b.ownDetector[13] || ! exactRuns ? 13 : source[lowIndex];

    for (auto s = 0; s < numSamples; ++s)
    {
        const auto x = inputs[s];
        auto* row = levels[s];
        for (auto k = 0; k < 4; ++k)
        {
            const auto v = 4 * k;
            const auto fast = load<1> (b.envFast + v);
            auto slow = load<1> (b.envSlow + v);
            const auto oldSlow = slow;
            const auto envFast =
                detectorStep (fast, slow, load<1> (b.attackUs + v), dt * x * x, dt, slowStep, slowNorm, slow);
            const Pack<1> keep { { owns.v[k] } };
            const auto kept = select (keep, envFast, fast);
            store (b.envFast + v, kept);
            store (b.envSlow + v, select (keep, slow, oldSlow));
            store (row + v,
                   select (lessEqual (kept, broadcast<1> (1.0e-20)), broadcast<1> (-200.0), 10.0 * log10 (kept)));
        }
        for (auto i = 1; i < Engine::ShadowBank::count; ++i)
            if (source[i] != i)
                row[i] = row[source[i]];

        detail::followPeak (x < 0.0 ? -x : x, e.shadowPeakDb, e.shadowPeakGate, e.shadowPeakFallDb, e.shadowPeakRiseDb,
                            e.shadowPeakFallGain, e.shadowPeakFallGuard);
        e.shadowPeaks[s] = e.shadowPeakDb;
        detail::stepMainDetector (e, main);
    }
}

// The shadows' gain computers for a run of samples, from their levels and makeups: duty, release
// factor, gain reduction, then the linear gain of every lane into gains[s].
void runShadowGainComputers (Engine& e, const double* const* makeups, int numSamples, bool exactRuns,
                             const double (*levels)[Engine::ShadowBank::lanes],
                             double (*gains)[Engine::ShadowBank::lanes], detail::MainDetectorRun& main)
{
    constexpr auto lanes = Engine::ShadowBank::lanes;
    auto& b = e.shadows;
    alignas (32) static constexpr int laneIndex[lanes] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };

    for (auto s = 0; s < numSamples; ++s)
    {
        // The release factor is computed exactly on every 256th sample of a shadow: count in vectors
        // of eight ints, the padding lanes along with the rest, lane 13 only while it runs.
        alignas (32) double refreshes[lanes];
        auto anyRefresh = false;
        for (auto v = 0; v < lanes; v += 8)
        {
            const auto index = _mm256_load_si256 (reinterpret_cast<const __m256i*> (laneIndex + v));
            const auto skip = exactRuns ? _mm256_setzero_si256() : _mm256_cmpeq_epi32 (index, _mm256_set1_epi32 (13));
            auto counts = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (b.refreshCount + v));
            counts = _mm256_sub_epi32 (counts, _mm256_andnot_si256 (skip, _mm256_set1_epi32 (-1)));
            const auto due = _mm256_cmpgt_epi32 (counts, _mm256_set1_epi32 (255));
            counts = _mm256_andnot_si256 (due, counts);
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (b.refreshCount + v), counts);
            anyRefresh = anyRefresh || ! _mm256_testz_si256 (due, due);
            _mm256_store_pd (refreshes + v, _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm256_castsi256_si128 (due))));
            _mm256_store_pd (refreshes + v + 4,
                             _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm256_extracti128_si256 (due, 1))));
        }

        // Duty, release factor (330^(-duty * span) by a third-order Taylor step) and gain computer,
        // all sixteen lanes in one straight run.
        const auto peakDb = broadcast<4> (e.shadowPeaks[s]);
        const auto threshold = load<4> (b.thresholdDb);
        const auto over = max (load<4> (levels[s]) - threshold, broadcast<4> (0.0));
        const auto oldDuty = load<4> (b.duty);
        const auto duty = select (greaterThan (over, broadcast<4> (0.0)),
                                  fma (1.0 - oldDuty, broadcast<4> (e.shadowDutyRise), oldDuty),
                                  fnma (oldDuty, broadcast<4> (e.shadowDutyFall), oldDuty));
        store (b.duty, duty);
        const auto span = load<4> (b.releaseSpan);
        const auto d = ((oldDuty - duty) * span) * broadcast<4> (ln330);
        const auto d2 = d * d;
        const auto taylor = fma (d2 * d, broadcast<4> (1.0 / 6.0), fma (d2, broadcast<4> (0.5), d + 1.0));
        auto releaseFactor = load<4> (b.releaseFactor) * taylor;
        if (anyRefresh)
        {
            for (auto k = 0; k < 4; ++k)
            {
                const Pack<1> refresh { { _mm256_load_pd (refreshes + 4 * k) } };
                if (anyLane (refresh))
                {
                    const Pack<1> exponent { { _mm256_mul_pd (
                        _mm256_mul_pd (_mm256_sub_pd (_mm256_setzero_pd(), duty.v[k]), span.v[k]),
                        _mm256_set1_pd (ln330)) } };
                    releaseFactor.v[k] = _mm256_blendv_pd (releaseFactor.v[k], exp (exponent).v[0], refresh.v[0]);
                }
            }
        }
        store (b.releaseFactor, releaseFactor);

        const auto grState = load<4> (b.grState);
        const auto toward = over - grState;
        const auto newGrState = select (greaterThan (over, grState), fma (toward, load<4> (b.attackCoef), grState),
                                        fma (toward * load<4> (b.releaseStep), releaseFactor, grState));
        store (b.grState, newGrState);
        const auto peakOver = max (peakDb - (threshold + 16.0), broadcast<4> (0.0));
        const auto gainDb = load<4> (makeups[s]) - max (newGrState * load<4> (b.slope), peakOver);
        const auto oldGainDb = load<4> (b.gainDb);
        const auto changed = notEqual (gainDb, oldGainDb);

        // The linear gain: while the gain in dB creeps, a fifth-order Taylor step from the last gain
        // (relative error under 2e-15 a step); exactly after a larger move, and on the sample a lane
        // refreshes its release factor, so rounding cannot pile up for more than 256 samples. A lane
        // whose gain in dB stays put steps by exactly 1, whatever the other lanes do.
        if (anyLane (changed))
        {
            const auto step = ln10Over20 * (gainDb - oldGainDb);
            const auto factor = fma (
                step,
                fma (step, fma (step, fma (step, fma (step, broadcast<4> (1.0 / 120.0), 1.0 / 24.0), 1.0 / 6.0), 0.5),
                     1.0),
                1.0);
            auto gain = load<4> (b.gain) * factor;
            // Unordered counts as a large move, so a NaN or infinite step takes the exact way.
            const auto exact = bitOr (bitAnd (load<4> (refreshes), changed),
                                      compare<_CMP_NLE_UQ> (magnitude (step), broadcast<4> (gainStepLimit)));
            for (auto k = 0; k < 4; ++k)
            {
                const Pack<1> exactHere { { exact.v[k] } };
                if (anyLane (exactHere))
                {
                    const Pack<1> exponent { { _mm256_mul_pd (_mm256_set1_pd (ln10Over20), gainDb.v[k]) } };
                    gain.v[k] = _mm256_blendv_pd (gain.v[k], exp (exponent).v[0], exactHere.v[0]);
                }
            }
            store (b.gain, gain);
            store (b.gainDb, gainDb);
        }
        store (gains[s], load<4> (b.gain));
        detail::stepMainDetector (e, main);
    }
}

// The rest of the shadows for a run of samples, from their gains: rails, the transformer, the
// narrowing to single precision and the loudness weighting, down to each lane's weighted power.
// Takes over levels and gains as work space.
void runShadowOutputs (Engine& e, const double* inputs, int numSamples, double (*levels)[Engine::ShadowBank::lanes],
                       double (*gains)[Engine::ShadowBank::lanes], double (*powers)[Engine::ShadowBank::lanes],
                       detail::MainDetectorRun& main)
{
    auto& b = e.shadows;
    const auto decay = broadcast<4> (e.shadowFluxDecay);
    const auto fluxGain = broadcast<4> (e.shadowFluxGain);

    // Rails, and the transformer's flux: levels[s] takes the railed signal, gains[s] the flux.
    auto flux = load<4> (b.flux);
    for (auto s = 0; s < numSamples; ++s)
    {
        const auto y = railsWithoutDivider (broadcast<4> (inputs[s]) * load<4> (gains[s]), 1.0 / railSquare);
        store (levels[s], y);
        flux = fma (decay, flux, fluxGain * y);
        store (gains[s], flux);
        detail::stepMainDetector (e, main);
    }
    store (b.flux, flux);

    // The transformer's output, the railed signal plus the derivative of the core's saturation loss,
    // narrowed to single precision as the audio lines are; then the loudness weighting and its power.
    const auto invGain = broadcast<4> (e.shadowFluxInvGain);
    const auto outTrim = load<4> (b.outTrim);
    const auto& sf = e.weightShelf;
    const auto& hp = e.weightHighPass;
    auto lastDeviation = load<4> (b.lastDeviation);
    auto shelf0 = load<4> (b.shelfState[0]);
    auto shelf1 = load<4> (b.shelfState[1]);
    auto highPass0 = load<4> (b.highPassState[0]);
    auto highPass1 = load<4> (b.highPassState[1]);
    for (auto s = 0; s < numSamples; ++s)
    {
        // The core's loss a vector at a time: each takes the costlier forms only for its own loud lanes.
        Pack<4> deviation;
        for (auto k = 0; k < 4; ++k)
            deviation.v[k] = coreDeviation (load<1> (gains[s] + 4 * k)).v[0];
        const auto change = fnma (decay, lastDeviation, deviation);
        lastDeviation = deviation;
        const auto out = narrowed (fma (change, invGain, load<4> (levels[s])) * outTrim);

        const auto shelved = fma (broadcast<4> (sf.b0), out, shelf0);
        shelf0 = fnma (broadcast<4> (sf.a1), shelved, sf.b1 * out) + shelf1;
        shelf1 = fnma (broadcast<4> (sf.a2), shelved, sf.b2 * out);
        const auto weighted = fma (broadcast<4> (hp.b0), shelved, highPass0);
        highPass0 = fnma (broadcast<4> (hp.a1), weighted, hp.b1 * shelved) + highPass1;
        highPass1 = fnma (broadcast<4> (hp.a2), weighted, hp.b2 * shelved);

        store (powers[s], weighted * weighted);
        detail::stepMainDetector (e, main);
    }
    store (b.lastDeviation, lastDeviation);
    store (b.shelfState[0], shelf0);
    store (b.shelfState[1], shelf1);
    store (b.highPassState[0], highPass0);
    store (b.highPassState[1], highPass1);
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

void runShadows (Engine& e, const double* inputs, const double* const* makeups, int numSamples, int count, int lowIndex,
                 double (*powers)[Engine::ShadowBank::lanes], int mainFrom)
{
    // The shadows go through a run of samples stage by stage: detectors and levels, gain computers,
    // rails, transformers and weighting filters. Each stage has one short chain from sample to sample
    // (a recursion of a few multiply-adds) beside long independent work (logarithms, roots, the core),
    // so the processor overlaps many samples at once instead of waiting for one sample's long chain
    // to run from the detector down to the filters. Within a stage the lanes go four at a time.
    if (numSamples <= 0)
        return;

    auto& b = e.shadows;
    auto* levels = e.shadowWork[0];
    auto* gains = e.shadowWork[1];

    // Lane 13, the exact shadow, keeps its state while it does not run; lanes 14 and 15 are padding,
    // free to compute whatever they like, never read.
    const auto exactRuns = count == 14;
    double exactState[11] {};
    if (! exactRuns)
        saveExactState (b, exactState);

    // Four loops over the run, one sub-sample of the main detector in each iteration: that is all of
    // its sub-samples, their long chain overlapped with the shadows' work.
    auto main = detail::startMainDetector (e, mainFrom, mainFrom + numSamples);
    runShadowDetectors (e, inputs, numSamples, exactRuns, lowIndex, levels, main);
    runShadowGainComputers (e, makeups, numSamples, exactRuns, levels, gains, main);
    runShadowOutputs (e, inputs, numSamples, levels, gains, powers, main);
    detail::finishMainDetector (e, main);

    if (! exactRuns)
        restoreExactState (b, exactState);
}

void averageShadowPowers (Engine& e, int from, int numSamples, double* lowStage2, double* highStage2)
{
    // All sixteen lanes at once, in registers from sample to sample; lane 13 (the exact shadow has no
    // averages of its own here) and the padding are put back afterwards.
    auto& b = e.shadows;
    const double kept[2] = { b.powerStage1[13], b.powerStage2[13] };
    auto stage1 = load<4> (b.powerStage1);
    auto stage2 = load<4> (b.powerStage2);
    for (auto s = 0; s < numSamples; ++s)
    {
        const auto& step = e.matchSteps[from + s];
        if (step.measured)
        {
            const auto shifted =
                load<4> (e.shadowMakeups[step.makeup].shiftFactor) * load<4> (e.shadowPowers[from + s]);
            stage1 = stage1 + (shifted - stage1) * broadcast<4> (step.c1);
            stage2 = stage2 + (stage1 - stage2) * broadcast<4> (step.c2);
        }
        store (b.powerStage2, stage2);
        lowStage2[s] = b.powerStage2[step.grid.lo];
        highStage2[s] = b.powerStage2[step.grid.hi];
    }
    store (b.powerStage1, stage1);
    b.powerStage1[13] = kept[0];
    b.powerStage2[13] = kept[1];
}

void refreshShadowMakeup (Engine& e, float level, int row, float rowFraction, int active)
{
    // The makeup in single precision, eight lanes at a time, with the same operations in the same
    // order as the plain build, so the new makeup is the same to the last bit.
    auto& b = e.shadows;
    const auto levels = _mm256_set1_ps (level);
    const auto fraction = _mm256_set1_ps (rowFraction);
    alignas (32) float makeups[Engine::ShadowBank::lanes];
    for (auto v = 0; v < Engine::ShadowBank::lanes; v += 8)
    {
        const auto over =
            _mm256_max_ps (_mm256_sub_ps (levels, _mm256_loadu_ps (b.curveThresholdDb + v)), _mm256_setzero_ps());
        const auto lower = _mm256_loadu_ps (b.trimByRow[row] + v);
        const auto trim = _mm256_add_ps (
            lower, _mm256_mul_ps (_mm256_sub_ps (_mm256_loadu_ps (b.trimByRow[row + 1] + v), lower), fraction));
        const auto makeup =
            _mm256_add_ps (_mm256_add_ps (trim, _mm256_mul_ps (over, _mm256_loadu_ps (b.curveSlope + v))),
                           _mm256_loadu_ps (b.driveDb + v));
        _mm256_store_ps (makeups + v, makeup);
    }

    // Lane 13 moves only while the exact shadow exists; the padding lanes may move freely.
    const auto exactMoves = active == 14;
    const auto exactShift = b.makeupShiftDb[13];
    const auto exactMakeup = b.makeupDb[13];
    const auto exactFactor = b.shiftFactor[13];
    // While the level glides the factors follow each small move by a fourth-order Taylor step (as in
    // the plain build), exactly after a jump and on every 256th move.
    const auto exact = ++e.shiftRefreshCount > 255;
    if (exact)
        e.shiftRefreshCount = 0;
    for (auto v = 0; v < Engine::ShadowBank::lanes; v += 4)
    {
        const auto makeup = loadFloats<1> (makeups + v);
        const auto change = makeup - load<1> (b.makeupDb + v);
        const auto shift = load<1> (b.makeupShiftDb + v) + change;
        store (b.makeupShiftDb + v, shift);
        store (b.makeupDb + v, makeup);
        const auto d = -0.23025850929940456 * change;
        const auto small = lessEqual (magnitude (d), broadcast<1> (shiftStepLimit));
        if (exact || ! allLanes (small))
        {
            const auto taylor =
                load<1> (b.shiftFactor + v)
                * fma (d, fma (d, fma (d, fma (d, broadcast<1> (1.0 / 24.0), 1.0 / 6.0), 0.5), 1.0), 1.0);
            const auto fresh = exp (-0.23025850929940456 * shift);
            store (b.shiftFactor + v, exact ? fresh : select (small, taylor, fresh));
        }
        else
        {
            store (b.shiftFactor + v,
                   load<1> (b.shiftFactor + v)
                       * fma (d, fma (d, fma (d, fma (d, broadcast<1> (1.0 / 24.0), 1.0 / 6.0), 0.5), 1.0), 1.0));
        }
    }
    if (! exactMoves)
    {
        b.makeupShiftDb[13] = exactShift;
        b.makeupDb[13] = exactMakeup;
        b.shiftFactor[13] = exactFactor;
    }
}

void toDecibels (const double* ratios, double* levels, int count)
{
    for (auto i = 0; i < count; i += 4)
        store (levels + i, 10.0 * log10 (load<1> (ratios + i)));
}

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
            case VectorFunction::rails: store (out + i, rails (v, 1.0 / railSquare)); break;
            case VectorFunction::railsWithoutDivider: store (out + i, railsWithoutDivider (v, 1.0 / railSquare)); break;
        }
    }
}

} // namespace vorl::kernels::avx2
