#pragma once

namespace vorl::kernels
{
struct Table;
namespace baseline
{
extern const Table table;
}
} // namespace vorl::kernels

// How a run of at most 64 samples goes through the engine (processChunk, EngineControl.cpp). Base is
// the host's rate, 4x four times it; the heavy loops have vector twins in the files named *Vector.cpp.
//
//  stage                                       rate      units               file: function
//  1 input store, non-finite samples to 0      base      float samples       EngineControl.cpp: storeInput
//  2 upsampling, two half-band stages          base->4x  float samples       EngineGainPath.cpp: upsample
//  3 part level: 50 ms blocks, then a glide    base      dB                  EngineControl.cpp: runControl, learnBlock
//    makeup at the new level                   base      dB                  refreshMakeup
//    and the shadows' makeup                   base      dB                  EngineShadows.cpp: refreshShadowMakeup
//  4 knob glide and curve, a Control a sample  base      dB, dB/dB, s        runControl; EngineSetup.cpp: derive
//  5 loudness match: K-weighted input, gate    base      power, dB           EngineMatch.cpp: beginMatch
//    shadows, the chain at 14 knobs            base      linear, power       EngineShadows.cpp: runShadows
//    main detector, beside the shadows         4x        mean square         MainDetector.h: stepMainDetector
//    averages, levels, delay ring              base      power, dB           EngineMatch.cpp: finishMatch
//  6 detector level, duty, release, peak path  4x        dB, then linear     EngineGainPath.cpp: finishGainPath
//    and gain computer
//  7 gain, rails, transformer, per channel     4x        linear              finishGainPath (runOutputStage)
//  8 downsampling, then the match gain         4x->base  float samples       finishGainPath (downsample)
//
// The numbers the stages share are in EngineConstants.h, the laws the main path and the shadows share
// in EngineDetail.h, EngineSeries.h, MainDetector.h and PeakFollower.h; prepare (EngineSetup.cpp) sets
// every coefficient for the rate and picks the loops (EngineKernels.h).

namespace vorl
{

// The compressor's signal processing: plain numbers in, plain numbers out.
// The processor holds one by value and calls it only from prepareToPlay and the audio thread.
// Every member sits in a fixed place with a fixed size: no heap, no virtual calls, no locks.
class Engine
{
public:
    static constexpr int maxChunkSamples = 64;
    static constexpr int maxChannels = 2;
    static constexpr int latencySamples = 47;

    // The half-band filters run in polyphase form on lines of samples whose first entries keep the
    // end of the previous chunk: stage 1 (83 taps) between the base rate and twice it, stage 2
    // (23 taps) between twice and four times it. The branch of a stage's odd taps reads back over
    // History earlier entries of its line. The centre tap is a plain delay: interpolating, output i
    // takes entry Centre + i of the line the branch reads; decimating, the line of odd samples keeps
    // Centre entries of history and output i takes its entry i.
    static constexpr int stage1History = 41;
    static constexpr int stage1Centre = 21;
    static constexpr int stage2History = 11;
    static constexpr int stage2Centre = 6;

    // Rows of the makeup table: the part levels of trimLevelDb.
    static constexpr int trimRows = 6;

    // One second-order section in transposed direct form II (a0 normalised to 1).
    struct Biquad
    {
        double b0 = 1.0;
        double b1 = 0.0;
        double b2 = 0.0;
        double a1 = 0.0;
        double a2 = 0.0;
    };

    // Filter lines of one channel: the first entries keep the previous chunk's history.
    struct ChannelState
    {
        float input[stage1History + maxChunkSamples] {};         // base-rate input samples
        float up2[stage2History + 2 * maxChunkSamples] {};       // samples at twice the rate
        float evenPhase[stage2History + 2 * maxChunkSamples] {}; // even samples of the shifted 4x output
        float oddPhase[stage2Centre + 2 * maxChunkSamples] {};   // odd samples of the shifted 4x output
        float even2[stage1History + maxChunkSamples] {};         // even samples of the 2x output
        float odd2[stage1Centre + maxChunkSamples] {};           // odd samples of the 2x output
        float carry[2] {};                                       // the last two 4x output samples of the previous chunk
        double flux = 0.0;
        double lastDeviation = 0.0;
    };

    // What the gain path needs to know about one base-rate sample, decided by the control work.
    struct Control
    {
        double thresholdDb = 0.0;
        double slope = 0.0;
        double attackUs = 0.0;
        double attackCoef = 0.0;
        double releaseBase = 0.0;
        double releaseSpan = 0.0;
        double makeupDb = 0.0;
        double driveDb = 0.0;
        double outTrim = 0.0;
        double thresholdRiseDb = 0.0;
        float knob = 0.0f;
        float matchDb = 0.0f;
        float makeupDriftDb = 0.0f;
        double matchGain = 0.0;
    };

    // A cheap copy of the whole chain at one fixed knob, run at the base rate for the loudness match.
    struct Shadow
    {
        double thresholdDb = 0.0;
        double slope = 0.0;
        double makeupDb = 0.0;
        double outTrim = 1.0;
        double attackUs = 1.0;
        double attackCoef = 0.0;
        double releaseStep = 0.0;
        double releaseSpan = 1.0;
        float curveSlope = 0.0f;
        float curveThresholdDb = 0.0f;
        float driveDb = 0.0f;
        int trimColumn = 0;
        float trimFraction = 0.0f;
        bool ownDetector = true;
        double envFast = 0.0;
        double envSlow = 0.0;
        double grState = 0.0;
        double duty = 0.0;
        double flux = 0.0;
        double lastDeviation = 0.0;
        double releaseFactor = 1.0;
        double gainDb = 0.0;
        double gain = 1.0;
        int refreshCount = 0;
        double shelfState[2] {};
        double highPassState[2] {};
        double powerStage1 = 0.0;
        double powerStage2 = 0.0;
        double makeupShiftDb = 0.0;
        double shiftFactor = 1.0;
    };

    // All 14 shadows laid out field by field, one lane per shadow (0..12 the grid, 13 the exact
    // shadow), so that they advance together in vector registers. Each array holds the field of the
    // same name in Shadow; lanes 14 and 15 only pad the arrays to whole vectors: the vector loops run
    // them like the others and nothing reads them.
    struct ShadowBank
    {
        static constexpr int count = 14;
        static constexpr int gridCount = 13; // lanes 0 .. 12: the knob positions of gridVorl
        static constexpr int exactLane = 13; // the exact shadow, while the knob rests off the grid
        static constexpr int lanes = 16;

        ShadowBank();

        // A copy of shadow i's record, and the other way round (lane i takes every field of the record).
        Shadow get (int i) const;
        void set (int i, const Shadow& shadow);

        alignas (64) double thresholdDb[lanes];
        alignas (64) double slope[lanes];
        alignas (64) double makeupDb[lanes];
        alignas (64) double outTrim[lanes];
        alignas (64) double attackUs[lanes];
        alignas (64) double attackCoef[lanes];
        alignas (64) double releaseStep[lanes];
        alignas (64) double releaseSpan[lanes];
        alignas (64) float curveSlope[lanes];
        alignas (64) float curveThresholdDb[lanes];
        alignas (64) float driveDb[lanes];
        alignas (64) int trimColumn[lanes];
        alignas (64) float trimFraction[lanes];
        alignas (64) bool ownDetector[lanes];
        alignas (64) double envFast[lanes];
        alignas (64) double envSlow[lanes];
        alignas (64) double grState[lanes];
        alignas (64) double duty[lanes];
        alignas (64) double flux[lanes];
        alignas (64) double lastDeviation[lanes];
        alignas (64) double releaseFactor[lanes];
        alignas (64) double gainDb[lanes];
        alignas (64) double gain[lanes];
        alignas (64) int refreshCount[lanes];
        alignas (64) double shelfState[2][lanes];
        alignas (64) double highPassState[2][lanes];
        alignas (64) double powerStage1[lanes];
        alignas (64) double powerStage2[lanes];
        alignas (64) double makeupShiftDb[lanes];
        alignas (64) double shiftFactor[lanes];

        // Each makeup table row interpolated at the lane's column and fraction, kept by set(): a new
        // level then needs only two loads and one step between rows per shadow.
        alignas (64) float trimByRow[trimRows][lanes];
    };

    // The shadows' makeup as one sample of a chunk saw it: the loudness match runs the shadows of a
    // run of samples at once, while the part level's glide may move their makeup on every sample.
    struct ShadowMakeup
    {
        alignas (64) double makeupDb[ShadowBank::lanes];
        alignas (64) double makeupShiftDb[ShadowBank::lanes];
        alignas (64) double shiftFactor[ShadowBank::lanes];
    };

    // Where a knob sits on the shadows' grid: the shadows below and above it and the fraction between.
    struct GridPosition
    {
        float knob = 0.0f;
        int lo = 0;
        int hi = 1;
        float fraction = 0.0f;
        bool onGrid = true;
    };

    // What the loudness match decided for one base-rate sample before its shadows run.
    struct MatchStep
    {
        double c1 = 0.0; // the two averages' coefficients
        double c2 = 0.0;
        double input = 0.0; // the input's averaged weighted power after this sample
        GridPosition grid {};
        int count = ShadowBank::gridCount; // shadows that run: ShadowBank::count with the exact one
        int makeup = 0;                    // the entry of shadowMakeups this sample saw
        bool measured = false;
        bool fades = false; // the exact correction decays
    };

    // The instruction sets the heavy loops are built for, narrowest first: plain x86-64, AVX2 with
    // FMA, and AVX-512 (F, DQ, BW and VL) beside those.
    enum class InstructionSet
    {
        baseline,
        avx2,
        avx512
    };

    // Per-sample diagnostics of one chunk (levels and reductions in dB); only tests ask for it.
    struct Trace
    {
        float detectorDb;
        float staticReductionDb;
        float stateReductionDb;
        float duty;
        float peakOverDb;
        float totalReductionDb;
        float knob;
        float matchDb;
        float makeupDriftDb;
    };

    // Knob positions of the grid shadows.
    static constexpr float gridVorl[ShadowBank::gridCount] = { 0.0f,  10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 60.0f,
                                                               65.0f, 70.0f, 75.0f, 80.0f, 90.0f, 100.0f };

    // Measured makeup (dB) that brings the output back to the input level; rows follow trimLevelDb,
    // columns the knob at 0, 10 ... 100.
    static constexpr float trimDb[trimRows][11] = {
        { 0.00f, 0.00f, 0.00f, 0.00f, -0.01f, 0.04f, 3.49f, 3.39f, 3.10f, 2.95f, 2.64f },
        { 0.00f, 0.00f, 0.00f, -0.01f, 0.25f, 3.48f, 4.24f, 3.54f, 0.51f, -1.33f, -3.23f },
        { 0.00f, 0.00f, -0.01f, 0.69f, 3.43f, 4.17f, 4.48f, 3.94f, 0.24f, -2.56f, -5.81f },
        { -0.00f, -0.02f, 1.29f, 3.39f, 4.06f, 4.30f, 4.47f, 3.94f, 0.32f, -2.27f, -4.24f },
        { -0.01f, 2.01f, 3.34f, 3.92f, 4.11f, 4.30f, 4.49f, 4.01f, 0.73f, -0.60f, 3.63f },
        { 2.78f, 3.40f, 3.86f, 4.05f, 4.23f, 4.41f, 4.60f, 4.66f, 3.04f, 5.00f, 5.00f },
    };
    static constexpr float trimLevelDb[trimRows] = { -36.0f, -30.0f, -24.0f, -18.0f, -12.0f, -6.0f };

    // Sets every rate-dependent coefficient for sampleRate (Hz) and resets the signal state; also picks
    // the instruction set for the heavy loops: the widest one the CPU runs, up to widestSet.
    void prepare (double sampleRate);

    // The signal state of prepare alone, at the rate prepare set: what a host's reset asks for, on its
    // audio thread. What was learned (the part level, the match's averages and makeup shifts) stays.
    void clear();

    // The widest instruction set this build has loops for and the CPU (and the OS) can run.
    // VORL_ENGINE_BASELINE=1 in the environment makes it the plain one, to test or compare the plain
    // loops on any machine.
    static InstructionSet supportedSet();

    // Derives threshold, slope, makeup, drive and time constants from knob and levelDb; a threshold
    // rise (dB) goes to *thresholdRiseDb when given, else it is taken off the gain-reduction state.
    void derive (double* thresholdRiseDb);

    // Processes samples offset .. offset + numSamples - 1 of 1 or 2 channels in place; numSamples is
    // 1 to 64; trace, when given, takes numSamples records.
    void processChunk (float* const* channelData, int numChannels, int offset, int numSamples, Trace* trace);

    // Takes a part level (dB) and its measuring time (s) from a saved state; the level jumps, no glide.
    void restorePartLevel (float levelDbToRestore, double seconds);

    // The static makeup table (dB) at a level (dB) and a knob (0..100), clamped to the table.
    static float trim (float levelDbAt, float knobAt);

    // Sets a shadow's curve (threshold, slope, makeup with drive, base-rate time constants) for a
    // knob (0..100) at the current rate and smoothed part level.
    void deriveShadowAt (Shadow& shadow, float shadowKnob);

    // Runs base-rate input samples inputs[0 .. numSamples-1] (up to 64) through shadows 0 .. count-1
    // (13 or 14), with the shadows' makeup makeups[s] for sample s, and writes each one's K-weighted
    // output power, a row per sample; lowIndex is the grid shadow under the knob. Alongside, the main
    // detector runs through the chunk's samples mainFrom .. mainFrom + numSamples - 1 (none when
    // mainFrom is negative).
    void runShadows (const double* inputs, const double* const* makeups, int numSamples, int count, int lowIndex,
                     double (*powers)[ShadowBank::lanes], int mainFrom);

    // Moves the active shadows' makeup to a new smoothed part level (dB), keeping the measured
    // powers comparable through makeupShiftDb and shiftFactor.
    void refreshShadowMakeup (float newLevelDb);

    // Rates and filters
    double sampleRate = 44100.0;
    double samplePeriod = 1.0 / 44100.0; // 1 / sampleRate, s
    double oversampledRate = 176400.0;
    double oversampledPeriod = 1.0 / 176400.0;
    double stage1Taps[83] {};
    double stage2Taps[23] {};
    double stage1Branch[42] {};
    double stage2Branch[12] {};

    ChannelState channels[maxChannels] {};
    Control steps[maxChunkSamples] {};

    // Which loops run: tests and benchmarks lower widestSet before prepare to run narrower loops.
    InstructionSet widestSet = InstructionSet::avx512;
    InstructionSet instructionSet = InstructionSet::baseline;
    const kernels::Table* loops = &kernels::baseline::table;

    // Work buffers of one chunk; their contents never outlive a call.
    float up4[maxChannels][4 * maxChunkSamples] {};
    double mono4[4 * maxChunkSamples] {};
    double env4[4 * maxChunkSamples] {};
    double gain4[4 * maxChunkSamples] {};
    double rail4[4 * maxChunkSamples] {};
    double flux4[4 * maxChunkSamples] {};
    double firAcc[2 * maxChunkSamples] {};
    float down2[2 * maxChunkSamples] {};
    double chunkPower[maxChunkSamples] {}; // mean square over the channels of each sanitised input sample
    double chunkMono[maxChunkSamples] {};  // mean over the channels of each sanitised input sample

    // The loudness match's work for a run of samples: what beginMatch decided, the makeup each sample
    // saw (taken where it moved, makeupMoved saying so), the shadows' powers and work space, and the
    // averages, logarithms and flags between the shadows and the match ring.
    MatchStep matchSteps[maxChunkSamples] {};
    int matchFrom = 0; // the chunk's first sample whose shadows have not run yet
    ShadowMakeup shadowMakeups[maxChunkSamples] {};
    const double* shadowMakeupRows[maxChunkSamples] {};
    bool makeupMoved = true;
    alignas (64) double shadowPowers[maxChunkSamples][ShadowBank::lanes] {};
    alignas (64) double shadowWork[2][maxChunkSamples][ShadowBank::lanes] {};
    double shadowPeaks[maxChunkSamples] {};    // the shadows' peak follower after each sample
    double matchStage2[2][maxChunkSamples] {}; // the second averages of the grid shadows around the knob
    static constexpr int matchLogs = 6;        // logarithms a sample of the match may need
    double matchRatios[matchLogs * maxChunkSamples] {};
    double matchLevels[matchLogs * maxChunkSamples] {};
    double matchFades[maxChunkSamples] {};
    unsigned char matchFlags[maxChunkSamples] {};

    // Knob and curve
    float knobTarget = 35.0f;
    float knob = 35.0f;
    float knobCoef = 0.0f;
    float thresholdDb = 0.0f;
    float slope = 0.0f;
    float makeupDb = 0.0f;
    float driveDb = 0.0f;
    float trimKnob = 0.0f; // the knob the makeup table's column was last found for
    int trimKnobColumn = 0;
    float trimKnobFraction = 0.0f;
    bool trimKnobKnown = false;

    // Part level: the learned average level of the playing
    float partLevelDb = -18.0f;
    float levelDb = -18.0f;
    float levelCoef = 0.0f;
    double partPower = 0.0158489319246111;
    double partSeconds = 0.0;
    double blockSum = 0.0;
    double blockPower = 0.0;
    double restartTimer = 0.0;
    int blockLength = 2205;
    int blockFill = 0;
    bool learning = true;

    // Time constants of the gain computer and the output stage, at the 4x rate
    double outTrim = 1.0;
    double attackUs = 1.0;
    double attackCoef = 0.0;
    double slowStep = 0.0;
    double slowNorm = 1.0;
    double releaseBase = 0.01;
    double releaseSpan = 1.0;
    double releaseLog = 0.0;
    double dutyRise = 0.0;
    double dutyFall = 0.0;
    double releaseCoef = 0.0;
    double peakRiseDb = 0.0;
    double peakFallDb = 0.0;
    double peakFallGain = 1.0;
    double peakFallGuard = 1.0;
    double fluxGain = 0.0;
    double fluxInvGain = 1.0;
    double fluxDecay = 1.0;

    // Gain-computer state
    double envFast = 0.0;
    double envSlow = 0.0;
    double grState = 0.0;
    double duty = 0.0;
    double grTotalDb = 0.0;
    double peakDb = -200.0;
    double peakGate = 0.0;
    float blockReductionDb = 0.0f;

    // Shadows and loudness match
    Biquad weightShelf {};
    Biquad weightHighPass {};
    double inputShelfState[2] {};
    double inputHighPassState[2] {};
    ShadowBank shadows {};
    int shiftRefreshCount = 0; // makeup moves since the shift factors were last computed exactly
    double shadowDutyRise = 0.0;
    double shadowDutyFall = 0.0;
    double shadowSlowStep = 0.0;
    double shadowSlowNorm = 1.0;
    double shadowPeakRiseDb = 0.0;
    double shadowPeakFallDb = 0.0;
    double shadowPeakFallGain = 1.0;
    double shadowPeakFallGuard = 1.0;
    double shadowFluxGain = 0.0;
    double shadowFluxInvGain = 1.0;
    double shadowFluxDecay = 1.0;
    double shadowPeakDb = -200.0;
    double shadowPeakGate = 0.0;
    float exactKnob = -1.0f;
    bool exactEnabled = true;
    int restCount = 0;
    int exactCount = 0;
    int restSamples = 1;
    int exactHoldSamples = 1;
    int fadeDelaySamples = 1;
    double exactCorrectionDb = 0.0;
    double exactDeltaDb = 0.0;
    double exactFade = 0.0;
    double fadeStep = 0.0;
    double fadeDecay = 1.0;
    double exactSeconds = 0.4;
    int growCount = 0;
    int growDelaySamples = 1;
    double lowPower[2] {};
    double highPower[2] {};
    double exactPower[2] {};
    double gateCoef = 0.0;
    double settledCoef1 = 0.0;
    double settledCoef2 = 0.0;
    double gateThreshold = 1.0e-6;
    double gatePower = 0.0;
    double inputPower[2] {};
    double matchDb = 0.0;
    double matchGain = 1.0;
    int matchGainSteps = 0; // Taylor steps since matchGain was last computed exactly
    GridPosition grid {};   // where gridKnob sits, valid once gridKnown is set
    float gridKnob = 0.0f;
    bool gridKnown = false;
    int holdCount = 0;
    int gateHoldSamples = 0;
    int silenceCount = 0;
    double averageSeconds = 0.4;
    double matchRing[47] {};
    int matchPos = 0;
    double makeupDriftDb = 0.0;
    bool matching = true;

    // The bypass delay: the processor's two block calls write the last 48 input samples here.
    float delayRing[2][48] {};
    int delayPos = 0;

private:
    void designHalfBands();
    void storeInput (float* const* channelData, int numChannels, int offset, int numSamples);
    void runControl (int numSamples);
    void learnBlock();
    void refreshMakeup();
    void designWeighting();
    void buildExactShadow (int lowIndex, float exactAt);

    // The loudness match runs in two halves so that the shadows can take a run of samples at once:
    // beginMatch decides sample i up to its shadows and records that in matchSteps[i]; finishMatch
    // runs the shadows of samples from .. to-1 and the rest of their match, down to each one's
    // Control. catchUpMatch finishes every sample before i, ahead of anything that changes the shadows.
    void beginMatch (int i);
    void finishMatch (int from, int to);
    void catchUpMatch (int i);
    void toDecibels (const double* ratios, double* levels, int count) const;
};

} // namespace vorl
