// The shadow compressors for the vector builds, sixteen lanes (one per shadow) in whole registers:
// the vector twin of the kernels in EngineShadows.cpp. This file, like the other *Vector.cpp files, is
// built once for AVX2 with FMA and once for AVX-512 (VORL_VECTOR_ISA names the build), and the engine
// calls into a build only after prepare() found its instructions on the CPU. Apart from the entry
// points declared in VectorKernels.h everything here and in VectorMath.h has internal linkage, and so
// has every template and inline function it takes from a shared header, so the linker can never pick
// vector code for a function that plain x86-64 code calls (a test checks the objects for weak
// symbols).
//
// Every sample goes through the same operations however the host cuts its blocks, so the output is
// bit-identical across block sizes.

#include "EngineConstants.h"
#include "EngineSeries.h"
#include "MainDetector.h"
#include "PeakFollower.h"
#include "VectorKernels.h"
#include "VectorMath.h"

namespace vorl::kernels::VORL_VECTOR_ISA
{
namespace
{

constexpr auto gridCount = Engine::ShadowBank::gridCount;
constexpr auto exactLane = Engine::ShadowBank::exactLane;

// One step of the shadows' mean-square detector for the input energy x^2 dt; returns the new fast
// level and leaves the new slow one in newSlow. The time constant is tau = attack (low + span slow
// / fast) while slow < fast (fast > 0), so that (fast tau + x^2 dt) / (tau + dt) =
// fast (T + x^2 dt) / (T + dt fast) with T = fast tau: one division instead of two.
template <int N>
Pack<N> detectorStep (Pack<N> fast, Pack<N> slow, Pack<N> attackUs, double inputPower, double dt, double slowStep,
                      double slowNorm, Pack<N>& newSlow)
{
    const auto positive = greaterThan (fast, broadcast<N> (0.0));
    const auto stretched = positive & lessThan (slow, fast);
    const auto fixedTau =
        attackUs
        * select (positive, broadcast<N> (detail::detectorFactorHigh), broadcast<N> (detail::detectorFactorLow));
    const auto scaledTau =
        attackUs * fma (broadcast<N> (detail::detectorFactorLow), fast, detail::detectorFactorSpan * slow); // fast tau
    const auto numerator =
        select (stretched, fast * (scaledTau + inputPower), fma (fast, fixedTau, broadcast<N> (inputPower)));
    const auto denominator = select (stretched, fma (broadcast<N> (dt), fast, scaledTau), fixedTau + dt);
    const auto newFast = numerator / denominator;
    newSlow = fma (newFast, broadcast<N> (slowStep), slow) * broadcast<N> (slowNorm);
    return newFast;
}

// The detectors of the grid's usual pattern, lanes 0 and 7 to 13, packed into eight lanes and back;
// a packed copy's lane 7 (the exact shadow's) kept from older; the packed levels stored as a row of
// all sixteen lanes, each shadow taking its detector's (0 to 6 share lane 0, 14 and 15 copy 13).
#if defined(__AVX512F__)
Pack<2> gatherDetectors (const double* values)
{
    return { { _mm512_permutex2var_pd (_mm512_loadu_pd (values), _mm512_setr_epi64 (0, 7, 8, 9, 10, 11, 12, 13),
                                       _mm512_loadu_pd (values + 8)) } };
}

// Functions, not constants: a constant at namespace scope would be built with AVX-512 instructions
// when the library loads, on any CPU.
__m512i lowRow()
{
    return _mm512_setr_epi64 (0, 0, 0, 0, 0, 0, 0, 1);
}

__m512i highRow()
{
    return _mm512_setr_epi64 (2, 3, 4, 5, 6, 7, 7, 7);
}

void scatterDetectors (double* values, Pack<2> packed)
{
    _mm512_mask_storeu_pd (values, 0x81, _mm512_permutexvar_pd (lowRow(), packed.v[0]));
    _mm512_mask_storeu_pd (values + 8, 0x3f, _mm512_permutexvar_pd (highRow(), packed.v[0]));
}

Pack<2> keepExactDetector (Pack<2> newer, Pack<2> older)
{
    return { { _mm512_mask_blend_pd (0x80, newer.v[0], older.v[0]) } };
}

void storeDetectorLevels (double* row, Pack<2> level)
{
    _mm512_storeu_pd (row, _mm512_permutexvar_pd (lowRow(), level.v[0]));
    _mm512_storeu_pd (row + 8, _mm512_permutexvar_pd (highRow(), level.v[0]));
}
#else
Pack<2> gatherDetectors (const double* values)
{
    const auto v0 = _mm256_loadu_pd (values);
    const auto v1 = _mm256_loadu_pd (values + 4);
    const auto v2 = _mm256_loadu_pd (values + 8);
    const auto v3 = _mm256_loadu_pd (values + 12);
    const auto first = _mm256_permute4x64_pd (_mm256_blend_pd (v0, v1, 0b1000), 0b00001100); // 0 7 . .
    return { { _mm256_permute2f128_pd (first, v2, 0x20),                                     // 0 7 8 9
               _mm256_permute2f128_pd (v2, v3, 0x21) } };                                    // 10 11 12 13
}

void scatterDetectors (double* values, Pack<2> packed)
{
    _mm_storel_pd (values, _mm256_castpd256_pd128 (packed.v[0]));
    _mm_storeh_pd (values + 7, _mm256_castpd256_pd128 (packed.v[0]));
    _mm256_storeu_pd (values + 8, _mm256_permute2f128_pd (packed.v[0], packed.v[1], 0x21));
    _mm_storeu_pd (values + 12, _mm256_extractf128_pd (packed.v[1], 1));
}

Pack<2> keepExactDetector (Pack<2> newer, Pack<2> older)
{
    return { { newer.v[0], _mm256_blend_pd (newer.v[1], older.v[1], 0b1000) } };
}

void storeDetectorLevels (double* row, Pack<2> level)
{
    const auto level0 = _mm256_permute4x64_pd (level.v[0], 0b00000000);
    const auto level7 = _mm256_permute4x64_pd (level.v[0], 0b01010101);
    _mm256_storeu_pd (row, level0);
    _mm256_storeu_pd (row + 4, _mm256_blend_pd (level0, level7, 0b1000));
    _mm256_storeu_pd (row + 8, _mm256_permute2f128_pd (level.v[0], level.v[1], 0x21));
    _mm256_storeu_pd (row + 12, _mm256_permute2f128_pd (level.v[1], level.v[1], 0x11));
}
#endif

// Counts every lane's samples since its release factor was last computed exactly (lane 13 only
// while the exact shadow runs; the padding along with the rest) and gives the lanes whose count has
// run out, their counts started again.
Mask<4> countRefreshes (int* counts, bool exactRuns)
{
#if defined(__AVX512F__)
    const auto counting = static_cast<__mmask16> (exactRuns ? 0xffff : ~(1 << exactLane));
    auto all = _mm512_loadu_si512 (counts);
    all = _mm512_mask_add_epi32 (all, counting, all, _mm512_set1_epi32 (1));
    const auto due = _mm512_cmpgt_epi32_mask (all, _mm512_set1_epi32 (detail::taylorRun));
    _mm512_storeu_si512 (counts, _mm512_maskz_mov_epi32 (static_cast<__mmask16> (~due), all));
    return { { static_cast<__mmask8> (due & 0xff), static_cast<__mmask8> (due >> 8) } };
#else
    Mask<4> refreshes;
    for (auto v = 0; v < Engine::ShadowBank::lanes; v += 8)
    {
        const auto index = _mm256_setr_epi32 (v, v + 1, v + 2, v + 3, v + 4, v + 5, v + 6, v + 7);
        const auto skip =
            exactRuns ? _mm256_setzero_si256() : _mm256_cmpeq_epi32 (index, _mm256_set1_epi32 (exactLane));
        auto eight = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (counts + v));
        eight = _mm256_sub_epi32 (eight, _mm256_andnot_si256 (skip, _mm256_set1_epi32 (-1)));
        const auto due = _mm256_cmpgt_epi32 (eight, _mm256_set1_epi32 (detail::taylorRun));
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (counts + v), _mm256_andnot_si256 (due, eight));
        refreshes.v[v / 4] = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm256_castsi256_si128 (due)));
        refreshes.v[v / 4 + 1] = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm256_extracti128_si256 (due, 1)));
    }
    return refreshes;
#endif
}

// What one sample through the shadows changes in lane 13; kept aside while the exact shadow rests.
void saveExactState (const Engine::ShadowBank& b, double (&saved)[11])
{
    constexpr auto i = exactLane;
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
    constexpr auto i = exactLane;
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
    const auto ownsExact = exactRuns && b.ownDetector[exactLane];
    const auto borrowsExact = exactRuns && ! b.ownDetector[exactLane];

    // The grid's detectors sit in lanes 0 and 7 to 12 (knobs up to 60 share the attack of knob 0),
    // the exact shadow's in lane 13: packed as 0 7 8 9 10 11 12 13 they need half the vectors.
    auto ownFlags = 0;
    for (auto i = 0; i < Engine::ShadowBank::count; ++i)
        ownFlags |= b.ownDetector[i] ? 1 << i : 0;
    if ((ownFlags & 0x1fff) == 0x1f81)
    {
        auto fast = gatherDetectors (b.envFast);
        auto slow = gatherDetectors (b.envSlow);
        const auto attackUs = gatherDetectors (b.attackUs);

        for (auto s = 0; s < numSamples; ++s)
        {
            const auto x = inputs[s];
            Pack<2> newSlow;
            auto newFast = detectorStep (fast, slow, attackUs, x * x * dt, dt, slowStep, slowNorm, newSlow);
            if (! ownsExact)
            {
                newFast = keepExactDetector (newFast, fast);
                newSlow = keepExactDetector (newSlow, slow);
            }
            fast = newFast;
            slow = newSlow;

            auto* row = levels[s];
            storeDetectorLevels (row, detectorLevelDb (fast));
            if (borrowsExact)
                row[exactLane] = row[lowIndex];

            detail::followPeak (x < 0.0 ? -x : x, e.shadowPeakDb, e.shadowPeakGate, e.shadowPeakFallDb,
                                e.shadowPeakRiseDb, e.shadowPeakFallGain, e.shadowPeakFallGuard);
            e.shadowPeaks[s] = e.shadowPeakDb;
            detail::stepMainDetector<true> (e, main);
        }

        scatterDetectors (b.envFast, fast);
        scatterDetectors (b.envSlow, slow);
        return;
    }

    // Any other pattern: a detector in every lane, kept by the owners only, each borrowed level
    // copied from its source.
    alignas (64) double ownerLanes[Engine::ShadowBank::lanes] {};
    for (auto i = 0; i < Engine::ShadowBank::count; ++i)
        ownerLanes[i] = b.ownDetector[i] && (i != exactLane || exactRuns) ? 1.0 : 0.0;
    const auto owns = notEqual (load<4> (ownerLanes), broadcast<4> (0.0));
    int source[Engine::ShadowBank::count];
    source[0] = 0;
    for (auto i = 1; i < gridCount; ++i)
        source[i] = b.ownDetector[i] ? i : source[i - 1];
    source[exactLane] = b.ownDetector[exactLane] || ! exactRuns ? exactLane : source[lowIndex];

    for (auto s = 0; s < numSamples; ++s)
    {
        const auto x = inputs[s];
        auto* row = levels[s];
        const auto fast = load<4> (b.envFast);
        const auto oldSlow = load<4> (b.envSlow);
        auto slow = oldSlow;
        const auto envFast = detectorStep (fast, slow, load<4> (b.attackUs), x * x * dt, dt, slowStep, slowNorm, slow);
        const auto kept = select (owns, envFast, fast);
        store (b.envFast, kept);
        store (b.envSlow, select (owns, slow, oldSlow));
        store (row, detectorLevelDb (kept));
        for (auto i = 1; i < Engine::ShadowBank::count; ++i)
            if (source[i] != i)
                row[i] = row[source[i]];

        detail::followPeak (x < 0.0 ? -x : x, e.shadowPeakDb, e.shadowPeakGate, e.shadowPeakFallDb, e.shadowPeakRiseDb,
                            e.shadowPeakFallGain, e.shadowPeakFallGuard);
        e.shadowPeaks[s] = e.shadowPeakDb;
        detail::stepMainDetector<true> (e, main);
    }
}

// The shadows' gain computers for a run of samples, from their levels and makeups: duty, release
// factor, gain reduction, then the linear gain of every lane into gains[s].
void runShadowGainComputers (Engine& e, const double* const* makeups, int numSamples, bool exactRuns,
                             const double (*levels)[Engine::ShadowBank::lanes],
                             double (*gains)[Engine::ShadowBank::lanes], detail::MainDetectorRun& main)
{
    auto& b = e.shadows;

    for (auto s = 0; s < numSamples; ++s)
    {
        // The release factor is computed exactly on every 256th sample of a shadow.
        const auto refreshes = countRefreshes (b.refreshCount, exactRuns);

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
        const auto d = ((oldDuty - duty) * span) * broadcast<4> (detail::ln330);
        const auto releaseFactor =
            replaceWhere (refreshes, load<4> (b.releaseFactor) * detail::expTaylor3 (d), [&] (int k) {
                return exp (((0.0 - registerOf (duty, k)) * registerOf (span, k)) * detail::ln330);
            });
        store (b.releaseFactor, releaseFactor);

        const auto grState = load<4> (b.grState);
        const auto toward = over - grState;
        const auto newGrState = select (greaterThan (over, grState), fma (toward, load<4> (b.attackCoef), grState),
                                        fma (toward * load<4> (b.releaseStep), releaseFactor, grState));
        store (b.grState, newGrState);
        const auto peakOver = max (peakDb - (threshold + detail::peakHeadroomDb), broadcast<4> (0.0));
        const auto gainDb = load<4> (makeups[s]) - max (newGrState * load<4> (b.slope), peakOver);
        const auto oldGainDb = load<4> (b.gainDb);
        const auto changed = notEqual (gainDb, oldGainDb);

        // The linear gain: while the gain in dB creeps, a fifth-order Taylor step from the last gain
        // (relative error under 2e-15 a step); exactly after a larger move, and on the sample a lane
        // refreshes its release factor, so rounding cannot pile up for more than 256 samples. A lane
        // whose gain in dB stays put steps by exactly 1, whatever the other lanes do.
        if (anyLane (changed))
        {
            const auto step = detail::ln10Over20 * (gainDb - oldGainDb);
            auto gain = load<4> (b.gain) * detail::expTaylor5 (step);
            // Unordered counts as a large move, so a NaN or infinite step takes the exact way.
            const auto exact =
                (refreshes & changed) | compare<_CMP_NLE_UQ> (magnitude (step), broadcast<4> (detail::gainStepLimit));
            gain =
                replaceWhere (exact, gain, [&] (int k) { return exp (detail::ln10Over20 * registerOf (gainDb, k)); });
            store (b.gain, gain);
            store (b.gainDb, gainDb);
        }
        store (gains[s], load<4> (b.gain));
        detail::stepMainDetector<true> (e, main);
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
        const auto y = railsWithoutDivider (broadcast<4> (inputs[s]) * load<4> (gains[s]));
        store (levels[s], y);
        flux = fma (decay, flux, fluxGain * y);
        store (gains[s], flux);
        detail::stepMainDetector<true> (e, main);
    }
    store (b.flux, flux);

    // The transformer's output, the railed signal plus the derivative of the core's saturation loss,
    // narrowed to single precision as the audio lines are; then the loudness weighting and its power.
    const auto invGain = broadcast<4> (e.shadowFluxInvGain);
    const auto outTrim = load<4> (b.outTrim);
    // Copies, so that the coefficients stay in registers.
    const auto sf = e.weightShelf;
    const auto hp = e.weightHighPass;
    auto lastDeviation = load<4> (b.lastDeviation);
    auto shelf0 = load<4> (b.shelfState[0]);
    auto shelf1 = load<4> (b.shelfState[1]);
    auto highPass0 = load<4> (b.highPassState[0]);
    auto highPass1 = load<4> (b.highPassState[1]);
    for (auto s = 0; s < numSamples; ++s)
    {
        // The core's loss a vector at a time: each takes the costlier forms only for its own loud lanes.
        const auto deviation = eachRegister (load<4> (gains[s]), [] (auto x) { return coreDeviation (x); });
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
        detail::stepMainDetector<true> (e, main);
    }
    store (b.lastDeviation, lastDeviation);
    store (b.shelfState[0], shelf0);
    store (b.shelfState[1], shelf1);
    store (b.highPassState[0], highPass0);
    store (b.highPassState[1], highPass1);
}

// Every lane's makeup at a level, in single precision with the same operations in the same order as
// the plain build, so that it is the same to the last bit, and widened; a resting lane 13 keeps
// *restingExact (when given) instead: a stale makeup there would look like a jump on every move of
// the level, and take the exponential for its whole register. Kept in registers from the single to
// the double precision: a trip through memory between the two widths stalls on the store.
Pack<4> makeupsAt (const Engine::ShadowBank& b, float level, int row, float rowFraction, const double* restingExact)
{
#if defined(__AVX512F__)
    const auto levels = _mm512_set1_ps (level);
    const auto fraction = _mm512_set1_ps (rowFraction);
    const auto over = _mm512_max_ps (_mm512_sub_ps (levels, _mm512_loadu_ps (b.curveThresholdDb)), _mm512_setzero_ps());
    const auto lower = _mm512_loadu_ps (b.trimByRow[row]);
    const auto trim =
        _mm512_add_ps (lower, _mm512_mul_ps (_mm512_sub_ps (_mm512_loadu_ps (b.trimByRow[row + 1]), lower), fraction));
    auto makeup = _mm512_add_ps (_mm512_add_ps (trim, _mm512_mul_ps (over, _mm512_loadu_ps (b.curveSlope))),
                                 _mm512_loadu_ps (b.driveDb));
    if (restingExact != nullptr)
        makeup = _mm512_mask_mov_ps (makeup, 1 << exactLane, _mm512_set1_ps (static_cast<float> (*restingExact)));
    return { { _mm512_cvtps_pd (_mm512_castps512_ps256 (makeup)),
               _mm512_cvtps_pd (_mm512_extractf32x8_ps (makeup, 1)) } };
#else
    const auto levels = _mm256_set1_ps (level);
    const auto fraction = _mm256_set1_ps (rowFraction);
    Pack<4> widened;
    for (auto v = 0; v < Engine::ShadowBank::lanes; v += 8)
    {
        const auto over =
            _mm256_max_ps (_mm256_sub_ps (levels, _mm256_loadu_ps (b.curveThresholdDb + v)), _mm256_setzero_ps());
        const auto lower = _mm256_loadu_ps (b.trimByRow[row] + v);
        const auto trim = _mm256_add_ps (
            lower, _mm256_mul_ps (_mm256_sub_ps (_mm256_loadu_ps (b.trimByRow[row + 1] + v), lower), fraction));
        auto makeup = _mm256_add_ps (_mm256_add_ps (trim, _mm256_mul_ps (over, _mm256_loadu_ps (b.curveSlope + v))),
                                     _mm256_loadu_ps (b.driveDb + v));
        static_assert (exactLane >= 8 && exactLane < 16);
        if (restingExact != nullptr && v == 8)
            makeup =
                _mm256_blend_ps (makeup, _mm256_set1_ps (static_cast<float> (*restingExact)), 1 << (exactLane - 8));
        widened.v[v / 4] = _mm256_cvtps_pd (_mm256_castps256_ps128 (makeup));
        widened.v[v / 4 + 1] = _mm256_cvtps_pd (_mm256_extractf128_ps (makeup, 1));
    }
    return widened;
#endif
}

} // namespace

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
    const auto exactRuns = count > exactLane;
    double exactState[11] {};
    if (! exactRuns)
        saveExactState (b, exactState);

    // Four loops over the run, one sub-sample of the main detector in each iteration: that is all of
    // its sub-samples, their long chain overlapped with the shadows' work.
    auto main = detail::startMainDetector (e, mainFrom, mainFrom + numSamples);
    runShadowDetectors (e, inputs, numSamples, exactRuns, lowIndex, levels, main);
    runShadowGainComputers (e, makeups, numSamples, exactRuns, levels, gains, main);
    runShadowOutputs (e, inputs, numSamples, levels, gains, powers, main);
    detail::finishMainDetector<true> (e, main);

    if (! exactRuns)
        restoreExactState (b, exactState);
}

void averageShadowPowers (Engine& e, int from, int numSamples, double* lowStage2, double* highStage2)
{
    // All sixteen lanes at once, in registers from sample to sample; lane 13 (the exact shadow has no
    // averages of its own here) and the padding are put back afterwards.
    auto& b = e.shadows;
    const double kept[2] = { b.powerStage1[exactLane], b.powerStage2[exactLane] };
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
    b.powerStage1[exactLane] = kept[0];
    b.powerStage2[exactLane] = kept[1];
}

void refreshShadowMakeup (Engine& e, float level, int row, float rowFraction, int active)
{
    auto& b = e.shadows;

    // Lane 13 moves only while the exact shadow exists; the padding lanes may move freely.
    const auto exactMoves = active > exactLane;
    const auto exactShift = b.makeupShiftDb[exactLane];
    const auto exactMakeup = b.makeupDb[exactLane];
    const auto exactFactor = b.shiftFactor[exactLane];
    // While the level glides the factors follow each small move by a fourth-order Taylor step (as in
    // the plain build), exactly after a jump and on every 256th move.
    const auto exact = ++e.shiftRefreshCount > detail::taylorRun;
    if (exact)
        e.shiftRefreshCount = 0;

    const auto makeup = makeupsAt (b, level, row, rowFraction, exactMoves ? nullptr : &exactMakeup);
    const auto change = makeup - load<4> (b.makeupDb);
    const auto shift = load<4> (b.makeupShiftDb) + change;
    store (b.makeupShiftDb, shift);
    store (b.makeupDb, makeup);
    const auto fresh = [&] (int k) { return exp (-detail::ln10Over10 * registerOf (shift, k)); };
    if (exact)
    {
        store (b.shiftFactor, eachRegister (shift, [] (auto x) { return exp (-detail::ln10Over10 * x); }));
    }
    else
    {
        const auto d = -detail::ln10Over10 * change;
        // Unordered counts as a large move, so a NaN step takes the exponential.
        const auto large = compare<_CMP_NLE_UQ> (magnitude (d), broadcast<4> (detail::shiftStepLimit));
        store (b.shiftFactor, replaceWhere (large, load<4> (b.shiftFactor) * detail::expTaylor4 (d), fresh));
    }
    if (! exactMoves)
    {
        b.makeupShiftDb[exactLane] = exactShift;
        b.makeupDb[exactLane] = exactMakeup;
        b.shiftFactor[exactLane] = exactFactor;
    }
}

void toDecibels (const double* ratios, double* levels, int count)
{
    forEachVector (count, [&] (auto width, int i) {
        constexpr auto N = decltype (width)::value;
        store (levels + i, 10.0 * log10 (load<N> (ratios + i)));
    });
}

} // namespace vorl::kernels::VORL_VECTOR_ISA
