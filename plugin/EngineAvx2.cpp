// The engine's heavy loops for AVX2 with FMA, four doubles per instruction. This file alone is built
// with -mavx2 -mfma, and the engine calls into it only after prepare() found both on the CPU. Apart
// from the entry points declared in EngineKernels.h everything here has internal linkage, and it
// uses no inline function or template of another header, so no AVX2 code can be picked by the linker
// for a function that plain x86-64 code calls.
//
// Every loop over samples runs in whole vectors: a chunk's last vector may compute a few lanes past
// its end into scratch space, which is thrown away. So each sample goes through the same instructions
// however the host cuts its blocks, and the output is bit-identical across block sizes.

#include "Avx2Math.h"
#include "EngineKernels.h"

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
    for (auto d = 0; d < Taps / 2; ++d)
        acc = fma (broadcast<2> (taps[d]), load<2> (line + first + j - d) + load<2> (line + first + j - (Taps - 1 - d)), acc);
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
            storeInterleaved (out + 2 * (j + 4 * k), _mm256_cvtpd_ps (acc.v[k]), _mm_loadu_ps (state.up2 + 6 + j + 4 * k));
    }

    keepHistory (state.input, numSamples, 41);
    keepHistory (state.up2, 2 * numSamples, 11);
}

// The gain computer's serial part for one chunk: threshold rises, attack and release, the peak
// follower, the total reduction and the gain in dB per 4x sample; the release coefficients come in.
void runGainComputer (Engine& e, int numSamples, const double* releaseCoefs, const double* dutyAfter, Engine::Trace* trace)
{
    for (auto i = 0; i < numSamples; ++i)
    {
        const auto& step = e.steps[i];
        const auto t = step.thresholdDb;
        const auto s = step.slope;
        if (step.thresholdRiseDb > 0.0)
            e.grState = largest (0.0, e.grState - step.thresholdRiseDb);
        e.releaseCoef = releaseCoefs[i];

        for (auto m = 4 * i; m < 4 * i + 4; ++m)
        {
            const auto over = e.env4[m] - t;
            const auto target = over > 0.0 ? over : 0.0;
            e.grState += (target - e.grState) * (target > e.grState ? step.attackCoef : e.releaseCoef);

            // Peak follower: rises at once, falls at 110 dB/s; the logarithm only when a sample could
            // stop the fall, which is rare.
            const auto mono = e.mono4[m];
            const auto a = mono < 0.0 ? -mono : mono;
            if (e.peakGate > a && e.peakDb - e.peakFallDb >= -199.0)
            {
                e.peakDb -= e.peakFallDb;
                e.peakGate *= e.peakFallGuard;
            }
            else
            {
                const auto floored = largest (a, 1.0e-10);
                const auto lp = 20.0 * __builtin_log10 (floored);
                const auto lowest = e.peakDb - e.peakFallDb;
                const auto highest = e.peakDb + e.peakRiseDb;
                if (lp < lowest || lp > highest)
                {
                    e.peakDb = lp < lowest ? lowest : highest;
                    e.peakGate = 0.999999999 * __builtin_exp (ln10Over20 * (e.peakDb - e.peakFallDb));
                }
                else
                {
                    e.peakDb = lp;
                    e.peakGate = 0.999999999 * e.peakFallGain * floored;
                }
            }

            const auto peakOver = largest (0.0, e.peakDb - (t + 16.0));
            e.grTotalDb = largest (peakOver, e.grState * s);
            e.gain4[m] = step.makeupDb - e.grTotalDb + step.driveDb;
        }

        e.blockReductionDb = largest (e.blockReductionDb, static_cast<float> (e.grTotalDb));
        if (trace != nullptr)
        {
            const auto level = e.env4[4 * i + 3];
            auto& record = trace[i];
            record.detectorDb = static_cast<float> (level);
            record.staticReductionDb = static_cast<float> (largest (0.0, level - t) * s);
            record.stateReductionDb = static_cast<float> (e.grState * s);
            record.duty = static_cast<float> (dutyAfter[i]);
            record.peakOverDb = static_cast<float> (largest (0.0, e.peakDb - (t + 16.0)));
            record.totalReductionDb = static_cast<float> (e.grTotalDb);
            record.knob = step.knob;
            record.matchDb = step.matchDb;
            record.makeupDriftDb = step.makeupDriftDb;
        }
    }
}

void runDetectorLevelsAndGain (Engine& e, int numSamples, Engine::Trace* trace)
{
    const auto n4 = 4 * numSamples;

    // Detector levels in dB; the floor of 1e-20 is exactly -200 dB.
    forEachVector (n4, [&] (auto width, int m)
    {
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
    for (auto i = 0; i < numSamples; ++i)
    {
        const auto t = e.steps[i].thresholdDb;
        dutyBefore[i] = e.duty;
        for (auto m = 4 * i; m < 4 * i + 4; ++m)
        {
            if (e.env4[m] - t > 0.0)
                e.duty += (1.0 - e.duty) * e.dutyRise;
            else
                e.duty -= e.duty * e.dutyFall;
        }
        dutyAfter[i] = e.duty;
        releaseBase[i] = e.steps[i].releaseBase;
        releaseSpan[i] = e.steps[i].releaseSpan;
    }
    for (auto i = numSamples; i < vectors; ++i)
    {
        dutyBefore[i] = 0.0;
        releaseBase[i] = 1.0;
        releaseSpan[i] = 0.0;
    }

    // The release time is the base time times 330^(duty * span).
    alignas (32) double releaseCoefs[maxSamples];
    forEachVector (vectors, [&] (auto width, int i)
    {
        constexpr auto N = decltype (width)::value;
        const auto stretch = exp ((load<N> (dutyBefore + i) * load<N> (releaseSpan + i)) * broadcast<N> (e.releaseLog));
        const auto releaseTime = load<N> (releaseBase + i) * stretch;
        store (releaseCoefs + i, broadcast<N> (0.0) - expm1 (broadcast<N> (-e.oversampledPeriod) / releaseTime));
    });

    runGainComputer (e, numSamples, releaseCoefs, dutyAfter, trace);

    forEachVector (n4, [&] (auto width, int m)
    {
        constexpr auto N = decltype (width)::value;
        store (e.gain4 + m, exp (load<N> (e.gain4 + m) * broadcast<N> (ln10Over20)));
    });
}

// Gain, rails and transformer for one channel; the output replaces the channel's 4x signal.
void runOutputStage (Engine& e, int channel, int numSamples)
{
    const auto n4 = 4 * numSamples;
    auto& state = e.channels[channel];
    auto* signal = e.up4[channel];

    forEachVector (n4, [&] (auto width, int m)
    {
        constexpr auto N = decltype (width)::value;
        store (e.rail4 + m, rails (loadFloats<N> (signal + m) * load<N> (e.gain4 + m), 1.0 / railSquare));
    });

    // The core's flux is a leaky integral of the railed signal.
    auto flux = state.flux;
    for (auto m = 0; m < n4; ++m)
    {
        flux = e.fluxDecay * flux + e.fluxGain * e.rail4[m];
        e.flux4[m] = flux;
    }
    state.flux = flux;

    // Deviations with the previous sample's in front, so that each vector finds its predecessor.
    alignas (32) double deviation[1 + 4 * maxSamples];
    deviation[0] = state.lastDeviation;
    forEachVector (n4, [&] (auto width, int m)
    {
        constexpr auto N = decltype (width)::value;
        store (deviation + 1 + m, coreDeviation (load<N> (e.flux4 + m)));
    });

    // Adding the derivative of the saturation loss undoes the integration: transparent at low flux.
    alignas (32) double outTrim[4 * maxSamples];
    for (auto i = 0; i < numSamples; ++i)
        _mm256_store_pd (outTrim + 4 * i, _mm256_set1_pd (e.steps[i].outTrim));
    forEachVector (n4, [&] (auto width, int m)
    {
        constexpr auto N = decltype (width)::value;
        const auto change = fnma (broadcast<N> (e.fluxDecay), load<N> (deviation + m), load<N> (deviation + 1 + m));
        storeFloats (signal + m, fma (change, broadcast<N> (e.fluxInvGain), load<N> (e.rail4 + m)) * load<N> (outTrim + m));
    });
    state.lastDeviation = deviation[n4];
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
        const auto acc = fma (broadcast<2> (0.5), load<2> (oddPhase + j), foldedBranch (e.stage2Branch, evenPhase, 11, j));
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

void finishGainPath (Engine& e, float* const* channelData, int numChannels, int offset, int numSamples, Engine::Trace* trace)
{
    runDetectorLevelsAndGain (e, numSamples, trace);

    for (auto c = 0; c < numChannels; ++c)
    {
        runOutputStage (e, c, numSamples);
        downsample (e, c, numSamples);

        auto* out = channelData[c] + offset;
        for (auto i = 0; i < numSamples; ++i)
            out[i] = e.matching ? static_cast<float> (static_cast<double> (e.down2[i]) * e.steps[i].matchGain) : e.down2[i];
    }
}

void runShadows (Engine& e, double x, int count, int lowIndex, double (&powers)[14])
{
    // Each step runs across all 16 lanes, a vector of four at a time, before the next step starts:
    // the four vectors are independent, so their long chains (exp, square roots, divisions)
    // overlap in the processor instead of waiting for one another.
    constexpr auto lanes = Engine::ShadowBank::lanes;
    auto& b = e.shadows;
    const auto dt = 1.0 / e.sampleRate;

    // Lane 13, the exact shadow, keeps its state while it does not run; lanes 14 and 15 are padding,
    // free to compute whatever they like, never read.
    const auto exactRuns = count == 14;
    double exactState[11] {};
    if (! exactRuns)
        saveExactState (b, exactState);

    // Detectors, every lane; only the shadows with a detector of their own keep the result. The time
    // constant tau = attack (1e-6 + 1e-5 slow / fast) while slow < fast, with fast > 0, so
    // (fast tau + dt x^2) / (tau + dt) = fast (T + dt x^2) / (T + dt fast) with T = fast tau: one
    // division instead of two.
    alignas (32) double keeps[lanes];
    for (auto i = 0; i < lanes; ++i)
        keeps[i] = b.ownDetector[i] && (i != 13 || exactRuns) ? 1.0 : 0.0;
    const auto inputPower = dt * x * x;
    for (auto v = 0; v < lanes; v += 4)
    {
        const auto fast = load<1> (b.envFast + v);
        const auto slow = load<1> (b.envSlow + v);
        const auto attackUs = load<1> (b.attackUs + v);
        const auto positive = greaterThan (fast, broadcast<1> (0.0));
        const auto stretched = bitAnd (positive, lessThan (slow, fast));
        const auto fixedTau = attackUs * select (positive, broadcast<1> (1.1e-5), broadcast<1> (1.0e-6));
        const auto scaledTau = attackUs * fma (broadcast<1> (1.0e-6), fast, 1.0e-5 * slow); // fast tau
        const auto numerator = select (stretched, fast * (scaledTau + inputPower), fma (fast, fixedTau, broadcast<1> (inputPower)));
        const auto denominator = select (stretched, fma (broadcast<1> (dt), fast, scaledTau), fixedTau + dt);
        const auto newFast = numerator / denominator;
        const auto newSlow = fma (newFast, broadcast<1> (e.shadowSlowStep), slow) * broadcast<1> (e.shadowSlowNorm);
        const auto keep = greaterThan (load<1> (keeps + v), broadcast<1> (0.0));
        store (b.envFast + v, select (keep, newFast, fast));
        store (b.envSlow + v, select (keep, newSlow, slow));
    }
    alignas (32) double levels[lanes];
    for (auto v = 0; v < lanes; v += 4)
    {
        const auto envFast = load<1> (b.envFast + v);
        store (levels + v, select (lessEqual (envFast, broadcast<1> (1.0e-20)), broadcast<1> (-200.0), 10.0 * log10 (envFast)));
    }
    // A shadow without a detector of its own hears the one below it; the exact shadow the one under the knob.
    for (auto i = 1; i < 13; ++i)
        if (! b.ownDetector[i])
            levels[i] = levels[i - 1];
    if (exactRuns && ! b.ownDetector[13])
        levels[13] = levels[lowIndex];

    // One peak follower for all shadows; while a sample only lets it fall, no logarithm is needed.
    const auto absolute = x < 0.0 ? -x : x;
    if (absolute < e.shadowPeakGate && e.shadowPeakDb - e.shadowPeakFallDb >= -199.0)
    {
        e.shadowPeakDb -= e.shadowPeakFallDb;
        e.shadowPeakGate *= e.shadowPeakFallGuard;
    }
    else
    {
        const auto peak = 20.0 * __builtin_log10 (largest (absolute, 1.0e-10));
        const auto lowest = e.shadowPeakDb - e.shadowPeakFallDb;
        const auto highest = e.shadowPeakDb + e.shadowPeakRiseDb;
        e.shadowPeakDb = peak < lowest ? lowest : highest < peak ? highest : peak;
        e.shadowPeakGate = 0.999999999 * __builtin_exp (ln10Over20 * (e.shadowPeakDb - e.shadowPeakFallDb));
    }

    // The release factor is computed exactly on every 256th sample of a shadow.
    alignas (32) double refreshes[lanes];
    auto anyRefresh = false;
    for (auto i = 0; i < lanes; ++i)
    {
        const auto due = i < count && ++b.refreshCount[i] > 255;
        if (due)
            b.refreshCount[i] = 0;
        refreshes[i] = due ? 1.0 : 0.0;
        anyRefresh = anyRefresh || due;
    }

    // Duty, release factor (330^(-duty * span) by a third-order Taylor step) and gain computer.
    alignas (32) double gainDbs[lanes];
    auto anyChange = false;
    for (auto v = 0; v < lanes; v += 4)
    {
        const auto threshold = load<1> (b.thresholdDb + v);
        const auto over = max (load<1> (levels + v) - threshold, broadcast<1> (0.0));
        const auto oldDuty = load<1> (b.duty + v);
        const auto duty = select (greaterThan (over, broadcast<1> (0.0)), fma (1.0 - oldDuty, broadcast<1> (e.shadowDutyRise), oldDuty),
                                  fnma (oldDuty, broadcast<1> (e.shadowDutyFall), oldDuty));
        store (b.duty + v, duty);
        const auto span = load<1> (b.releaseSpan + v);
        const auto d = ((oldDuty - duty) * span) * broadcast<1> (ln330);
        const auto d2 = d * d;
        const auto taylor = fma (d2 * d, broadcast<1> (1.0 / 6.0), fma (d2, broadcast<1> (0.5), d + 1.0));
        auto releaseFactor = load<1> (b.releaseFactor + v) * taylor;
        if (anyRefresh)
        {
            const auto refresh = greaterThan (load<1> (refreshes + v), broadcast<1> (0.0));
            if (anyLane (refresh))
                releaseFactor = select (refresh, exp (((broadcast<1> (0.0) - duty) * span) * broadcast<1> (ln330)), releaseFactor);
        }
        store (b.releaseFactor + v, releaseFactor);

        const auto grState = load<1> (b.grState + v);
        const auto toward = over - grState;
        const auto newGrState = select (greaterThan (over, grState), fma (toward, load<1> (b.attackCoef + v), grState),
                                        fma (toward * load<1> (b.releaseStep + v), releaseFactor, grState));
        store (b.grState + v, newGrState);
        const auto peakOver = max (broadcast<1> (e.shadowPeakDb) - (threshold + 16.0), broadcast<1> (0.0));
        const auto gainDb = load<1> (b.makeupDb + v) - max (newGrState * load<1> (b.slope + v), peakOver);
        store (gainDbs + v, gainDb);
        anyChange = anyChange || anyLane (notEqual (gainDb, load<1> (b.gainDb + v)));
    }

    // The linear gain, only where the gain in dB moved.
    if (anyChange)
    {
        for (auto v = 0; v < lanes; v += 4)
        {
            const auto gainDb = load<1> (gainDbs + v);
            const auto changed = notEqual (gainDb, load<1> (b.gainDb + v));
            store (b.gain + v, select (changed, exp (ln10Over20 * gainDb), load<1> (b.gain + v)));
            store (b.gainDb + v, gainDb);
        }
    }

    // Rails and the transformer's flux.
    alignas (32) double railed[lanes];
    for (auto v = 0; v < lanes; v += 4)
    {
        const auto y = rails (broadcast<1> (x) * load<1> (b.gain + v), 1.0 / railSquare);
        store (railed + v, y);
        store (b.flux + v, fma (broadcast<1> (e.shadowFluxDecay), load<1> (b.flux + v), broadcast<1> (e.shadowFluxGain) * y));
    }

    // The transformer's output: the railed signal plus the derivative of the core's saturation loss.
    alignas (32) double outputs[lanes];
    for (auto v = 0; v < lanes; v += 4)
    {
        const auto deviation = coreDeviation (load<1> (b.flux + v));
        const auto change = fnma (broadcast<1> (e.shadowFluxDecay), load<1> (b.lastDeviation + v), deviation);
        store (b.lastDeviation + v, deviation);
        // Narrowed to single precision, as the audio lines are.
        store (outputs + v, narrowed (fma (change, broadcast<1> (e.shadowFluxInvGain), load<1> (railed + v)) * load<1> (b.outTrim + v)));
    }

    // Loudness weighting of the output, and its power.
    const auto& sf = e.weightShelf;
    const auto& hp = e.weightHighPass;
    alignas (32) double power[lanes];
    for (auto v = 0; v < lanes; v += 4)
    {
        const auto out = load<1> (outputs + v);
        const auto shelved = fma (broadcast<1> (sf.b0), out, load<1> (b.shelfState[0] + v));
        store (b.shelfState[0] + v, fnma (broadcast<1> (sf.a1), shelved, sf.b1 * out) + load<1> (b.shelfState[1] + v));
        store (b.shelfState[1] + v, fnma (broadcast<1> (sf.a2), shelved, sf.b2 * out));
        const auto weighted = fma (broadcast<1> (hp.b0), shelved, load<1> (b.highPassState[0] + v));
        store (b.highPassState[0] + v, fnma (broadcast<1> (hp.a1), weighted, hp.b1 * shelved) + load<1> (b.highPassState[1] + v));
        store (b.highPassState[1] + v, fnma (broadcast<1> (hp.a2), weighted, hp.b2 * shelved));
        store (power + v, weighted * weighted);
    }

    if (! exactRuns)
        restoreExactState (b, exactState);
    for (auto i = 0; i < count; ++i)
        powers[i] = power[i];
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
        const auto over = _mm256_max_ps (_mm256_sub_ps (levels, _mm256_loadu_ps (b.curveThresholdDb + v)), _mm256_setzero_ps());
        const auto lower = _mm256_loadu_ps (b.trimByRow[row] + v);
        const auto trim = _mm256_add_ps (lower, _mm256_mul_ps (_mm256_sub_ps (_mm256_loadu_ps (b.trimByRow[row + 1] + v), lower), fraction));
        const auto makeup = _mm256_add_ps (_mm256_add_ps (trim, _mm256_mul_ps (over, _mm256_loadu_ps (b.curveSlope + v))), _mm256_loadu_ps (b.driveDb + v));
        _mm256_store_ps (makeups + v, makeup);
    }

    // Lane 13 moves only while the exact shadow exists; the padding lanes may move freely.
    const auto exactMoves = active == 14;
    const auto exactShift = b.makeupShiftDb[13];
    const auto exactMakeup = b.makeupDb[13];
    const auto exactFactor = b.shiftFactor[13];
    for (auto v = 0; v < Engine::ShadowBank::lanes; v += 4)
    {
        const auto makeup = loadFloats<1> (makeups + v);
        const auto shift = load<1> (b.makeupShiftDb + v) + (makeup - load<1> (b.makeupDb + v));
        store (b.makeupShiftDb + v, shift);
        store (b.makeupDb + v, makeup);
        store (b.shiftFactor + v, exp (-0.23025850929940456 * shift));
    }
    if (! exactMoves)
    {
        b.makeupShiftDb[13] = exactShift;
        b.makeupDb[13] = exactMakeup;
        b.shiftFactor[13] = exactFactor;
    }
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
        }
    }
}

} // namespace vorl::kernels::avx2
