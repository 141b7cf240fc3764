#pragma once

#include "Engine.h"
#include "EngineKernels.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace vorl
{
namespace test
{
inline const char* nameOf (Engine::InstructionSet set)
{
    switch (set)
    {
        case Engine::InstructionSet::baseline: return "baseline";
        case Engine::InstructionSet::avx2: return "avx2";
        case Engine::InstructionSet::avx512: return "avx512";
    }
    return "?";
}

} // namespace test

// How GoogleTest prints an instruction set, in test names among others.
inline void PrintTo (Engine::InstructionSet set, std::ostream* out)
{
    *out << test::nameOf (set);
}

namespace test
{

// Names parameterised tests by their instruction set.
struct NameOfSet
{
    template <typename ParamInfo>
    std::string operator() (const ParamInfo& p) const
    {
        return nameOf (p.param);
    }
};

// Every instruction set the engine has loops for, narrowest first.
inline std::vector<Engine::InstructionSet> allSets()
{
    return { Engine::InstructionSet::baseline, Engine::InstructionSet::avx2, Engine::InstructionSet::avx512 };
}

// The instruction sets this machine runs, narrowest first.
inline std::vector<Engine::InstructionSet> runnableSets()
{
    std::vector<Engine::InstructionSet> sets;
    for (const auto set : allSets())
        if (set <= Engine::supportedSet())
            sets.push_back (set);
    return sets;
}

// Why a test of the loops of set cannot run here, or an empty string when it can.
inline std::string missing (Engine::InstructionSet set)
{
    if (set <= Engine::supportedSet())
        return {};
    return std::string ("no ") + (set == Engine::InstructionSet::avx512 ? "AVX-512 (F, DQ, BW, VL)" : "AVX2 with FMA")
           + " here, or VORL_ENGINE_BASELINE=1";
}

// Audio for one or two channels, one vector per channel.
using Channels = std::vector<std::vector<float>>;

// Runs signal through the engine in place, in runs of at most chunk samples (as a host block is cut
// into runs of 64, a hostBlock of 0 means one endless block).
inline void runEngine (Engine& engine, Channels& signal, int chunk, int hostBlock = 0)
{
    const auto total = static_cast<int> (signal[0].size());
    const auto block = hostBlock > 0 ? hostBlock : total;
    float* pointers[2] = { nullptr, nullptr };
    auto numChannels = 0;
    for (auto& channel : signal)
        if (numChannels < 2)
            pointers[numChannels++] = channel.data();
    for (auto blockStart = 0; blockStart < total; blockStart += block)
    {
        const auto blockEnd = std::min (total, blockStart + block);
        for (auto start = blockStart; start < blockEnd; start += chunk)
        {
            engine.processChunk (pointers, numChannels, start, std::min (chunk, blockEnd - start), nullptr);
        }
    }
}

// A sine of the given peak amplitude and frequency (Hz) at sampleRate (Hz).
inline std::vector<float> sine (double amplitude, double frequency, double sampleRate, int length)
{
    std::vector<float> out (static_cast<size_t> (length));
    for (auto i = 0; i < length; ++i)
        out[static_cast<size_t> (i)] =
            static_cast<float> (amplitude * std::sin (2.0 * 3.141592653589793 * frequency * i / sampleRate));
    return out;
}

// A constant magnitude with alternating sign: its mean square is exact in every block.
inline std::vector<float> alternating (float amplitude, int length)
{
    std::vector<float> out (static_cast<size_t> (length));
    for (auto i = 0; i < length; ++i)
        out[static_cast<size_t> (i)] = i % 2 == 0 ? amplitude : -amplitude;
    return out;
}

// Root mean square of samples [begin, end) in dB.
inline double rmsDb (const std::vector<float>& x, size_t begin, size_t end)
{
    auto sum = 0.0;
    for (auto i = begin; i < end; ++i)
        sum += static_cast<double> (x[i]) * static_cast<double> (x[i]);
    return 10.0 * std::log10 (sum / static_cast<double> (end - begin) + 1.0e-30);
}

} // namespace test
} // namespace vorl
