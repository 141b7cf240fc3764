#include <ArtStore.h>
#include <KQArt.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{

kq::ArtSource shippedSource()
{
    return { KQArt::namedResourceList, 127, &KQArt::getNamedResource };
}

// What an editor does once before its first paint: build the store (parsing both manifest layers)
// and make its skin.
void buildStoreAndSkin (benchmark::State& state)
{
    for (auto _ : state)
    {
        const kq::ArtStore store (shippedSource());
        auto skin = store.makeSkin();
        benchmark::DoNotOptimize (skin);
    }
}

// Every picture the face scene draws on its first paint (the panel and all its parts, every face
// frame and strip; not the logo, which the About panel shows, nor the in-between faces, which only a
// moving knob needs), decoded from the embedded bytes at one pixel scale: the wait between opening
// the editor and seeing it. Each iteration starts with every picture released, so the memory the
// pixels land in is mostly fresh from the system, as it is for a first decode.
void decodeFaceScene (benchmark::State& state)
{
    static constexpr const char* bases[] = {
        "panel", "rig",    "handle", "face0",     "face1",     "face2",    "face3",      "face4",
        "face5", "face6",  "bites",  "knobMarks", "lampGlass", "lampRays", "splintersL", "splintersR",
        "sweat", "flakes", "tuner0", "tuner1",    "tuner2",    "tuner3",   "tuner4",     "tuner5",
    };

    const auto scale = static_cast<int> (state.range (0));
    const kq::ArtStore store (shippedSource());
    std::vector<const kq::ArtImage*> pictures;

    for (const auto* base : bases)
    {
        pictures.push_back (store.find (base));

        if (pictures.back() == nullptr)
        {
            state.SkipWithError ("a face scene picture is missing from the art");
            return;
        }
    }

    std::int64_t bytes = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        bytes = store.releaseDecoded();
        state.ResumeTiming();

        for (const auto* picture : pictures)
            benchmark::DoNotOptimize (picture->decode (scale));
    }

    bytes = store.releaseDecoded();
    state.counters["decodedMB"] = static_cast<double> (bytes) / (1024.0 * 1024.0);
}

} // namespace

BENCHMARK (buildStoreAndSkin)->Unit (benchmark::kMillisecond);
BENCHMARK (decodeFaceScene)->Arg (1)->Arg (2)->Arg (3)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
