// What the face editor costs the message thread: opening it, one full paint at three sizes, and
// a second of a loud passage with the repaints the editor asks for, beside a full repaint on every
// tick. Times are CPU time of the message thread's own work; the audio that drives the meters is
// processed outside the timed part.
#include "PluginEditor.h"

#include <KitTestEditor.h>
#include <PluckedGuitar.h>

#include <benchmark/benchmark.h>

#include <ctime>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr float frameSeconds = 1.0f / 60.0f;

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

void setKnob (VorlProcessor& processor, float value)
{
    auto* parameter = processor.apvts.getParameter ("vorl");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// A processor and an editor a second into a loud passage at knob 85: sweat, rays and bursts live.
struct Scene
{
    explicit Scene (int width, int height)
    {
        processor.prepareToPlay (sampleRate, 1024);
        setKnob (processor, 85.0f);
        editor = std::make_unique<VorlEditor> (processor);
        editor->setSize (width, height);
        editor->setVisible (true);

        for (int i = 0; i < 60; ++i)
            step();
    }

    void play()
    {
        guitar.fill (buffer);
        processor.processBlock (buffer, midi);
    }

    void step()
    {
        play();
        editor->stepForTool (frameSeconds);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    VorlProcessor processor;
    std::unique_ptr<VorlEditor> editor;
    vorl::test::PluckedGuitar guitar { sampleRate };
    juce::AudioBuffer<float> buffer { 2, juce::roundToInt (frameSeconds*(float) sampleRate) };
    juce::MidiBuffer midi;
};

void paintAll (juce::Component& component, juce::Image& image)
{
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    benchmark::DoNotOptimize (image.getPixelAt (0, 0));
}

// One full paint of the face scene at the size of the first two arguments, the whole scene
// composed again from the state, of an editor that has painted once already: decoding the art on
// the first paint is what editorOpen measures, and at 1800 x 1350 it would otherwise be the only
// iteration.
void facePaint (benchmark::State& state)
{
    Scene scene ((int) state.range (0), (int) state.range (1));
    juce::Image image (juce::Image::ARGB, scene.editor->getWidth(), scene.editor->getHeight(), true);
    paintAll (*scene.editor, image);

    for (auto _ : state)
    {
        scene.editor->forgetScene();
        paintAll (*scene.editor, image);
    }
}
BENCHMARK (facePaint)->Args ({ 600, 450 })->Args ({ 900, 675 })->Args ({ 1800, 1350 })->Unit (benchmark::kMillisecond);

// Opening the editor as a host does: construction, first layout and first paint at 900 x 675.
// Cold: no other editor is open, so the art is parsed and decoded again; warm: one is.
void editorOpen (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VorlProcessor processor;
    std::unique_ptr<VorlEditor> other;

    if (state.range (0) != 0)
        other = std::make_unique<VorlEditor> (processor);

    juce::Image image (juce::Image::ARGB, 900, 675, true);

    for (auto _ : state)
    {
        VorlEditor editor (processor);
        editor.setSize (900, 675);
        paintAll (editor, image);
    }
}
BENCHMARK (editorOpen)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

// One second of animation of a loud passage at the size of the first two arguments: each tick's
// step and its paint, either only where the editor asked (third argument 0) or of the whole
// editor (1). The time reported is CPU seconds per second of animation, so 0.1 is 10 % of a core.
// A first second, not timed, decodes the art that the passage shows, as a host's first second does.
void loudPassage (benchmark::State& state)
{
    Scene scene ((int) state.range (0), (int) state.range (1));
    const bool fullRepaint = state.range (2) != 0;
    auto& editor = *scene.editor;
    auto& recorder = *new kq::test::RepaintRecorder(); // owned by the editor
    editor.setCachedComponentImage (&recorder);
    juce::Image screen (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    auto second = [&] {
        double busy = 0.0;

        for (int tick = 0; tick < 60; ++tick)
        {
            scene.play();
            recorder.areas.clear();
            const double start = threadCpuSeconds();
            editor.stepForTool (frameSeconds);
            juce::Graphics g (screen);

            if (! fullRepaint)
                g.reduceClipRegion (recorder.areas);

            if (fullRepaint || ! recorder.areas.isEmpty())
                editor.paintEntireComponent (g, true);

            busy += threadCpuSeconds() - start;
        }

        return busy;
    };

    second();

    for (auto _ : state)
        state.SetIterationTime (second());
}
BENCHMARK (loudPassage)
    ->Args ({ 600, 450, 0 })
    ->Args ({ 600, 450, 1 })
    ->Args ({ 900, 675, 0 })
    ->Args ({ 900, 675, 1 })
    ->Args ({ 1800, 1350, 0 })
    ->Args ({ 1800, 1350, 1 })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

// A settled, silent scene: the steps alone, with nothing to paint.
void silentScene (benchmark::State& state)
{
    Scene scene (900, 675);

    for (int i = 0; i < 300; ++i)
        scene.editor->stepForTool (frameSeconds);

    for (auto _ : state)
    {
        const double start = threadCpuSeconds();

        for (int tick = 0; tick < 60; ++tick)
            scene.editor->stepForTool (frameSeconds);

        state.SetIterationTime (threadCpuSeconds() - start);
    }
}
BENCHMARK (silentScene)->UseManualTime()->Unit (benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
