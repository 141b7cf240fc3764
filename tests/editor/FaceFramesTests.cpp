// The face's pictures, frame by frame, against reference renders kept in data/frames: work on how
// the scene is drawn (cached pictures, pre-scaled particles, tighter repaints) must leave every
// picture as it was, and this says by how much it did not.
//
// The passages are the ones the rest of the editor's checks and the README use, because they keep
// every moving element of the scene busy:
// - the loud passage of the stale-pixel check: a plucked guitar at knob 85 for four seconds, the
//   knob turned to 62 after 1.5 s and to 96 after 2.5 s, so that shake, boosts, tweens between faces,
//   bites fading out and in, bursts, rays, the handle, the pegs, sweat and flakes all move; at
//   900 x 675 (the size hosts open the editor at), and two of its busiest moments at 1800 x 1350,
//   where the art's larger pictures are drawn;
// - the README's three pictures: 1.3 s of the same guitar at knobs 20, 60 and 95, a 600 x 450
//   editor rendered at 1.5 times, which draws through the snapshot's scale, not the editor's size.
// The editor is stepped by explicit frame times and its random numbers start from their fixed seed,
// so the frames are the same on every run. Every 22nd frame of the loud passage is compared: a
// stored frame costs a few hundred kilobytes, and the ten frames show every element at work.
//
// VORL_REWRITE_FRAMES=1 rewrites the references from the code as it is: only for a change that
// means to alter the pictures, after looking at them.
#include "EditorFixture.h"

#include <PluckedGuitar.h>

#include <cstdlib>
#include <sstream>

namespace vorl::test
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr float frameSeconds = 1.0f / 60.0f;

// How far a frame may be from its reference. JUCE's resampling and blending round in the last bit,
// so the same drawing done in another order (a picture cached at the window's scale, a clip cut
// elsewhere) may move a channel by a level or two here and there: not a visible change. What a
// user could see moves more: a layer shifted by one pixel changes its edges by up to 200 levels
// over more than half a percent of the frame (the handle alone: 0.68 %), and a tint or a slipped
// blend of the whole scene, however faint, moves the mean of every channel past half a level.
constexpr int roundingLevels = 2;         // a channel this close to the reference is the same
constexpr double outlierShare = 0.0005;   // share of pixels that may differ by more (edges)
constexpr double meanLevelsAllowed = 0.5; // mean absolute difference over all channels

constexpr int loudPassageSteps = 240;
// Not a multiple of the pluck's 24 frames, so that the compared frames fall at other moments
// of a pluck: just struck, shaking, settling.
constexpr int comparedEvery = 22;

bool rewriting()
{
    const char* value = std::getenv ("VORL_REWRITE_FRAMES");
    return value != nullptr && juce::String (value) == "1";
}

juce::File referenceFolder()
{
    return juce::File (VORL_FACE_FRAMES_DIR);
}

struct Difference
{
    int maxLevels = 0;
    double meanLevels = 0.0;
    double outliers = 0.0; // share of pixels with a channel past roundingLevels

    bool acceptable() const { return outliers <= outlierShare && meanLevels <= meanLevelsAllowed; }
};

Difference compare (const juce::Image& rendered, const juce::Image& reference)
{
    Difference d;
    const juce::Image::BitmapData a (rendered, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (reference, juce::Image::BitmapData::readOnly);
    long long sum = 0, outliers = 0;

    for (int y = 0; y < rendered.getHeight(); ++y)
    {
        for (int x = 0; x < rendered.getWidth(); ++x)
        {
            const auto p = a.getPixelColour (x, y);
            const auto q = b.getPixelColour (x, y);
            const int dr = std::abs ((int) p.getRed() - (int) q.getRed());
            const int dg = std::abs ((int) p.getGreen() - (int) q.getGreen());
            const int db = std::abs ((int) p.getBlue() - (int) q.getBlue());
            const int worst = juce::jmax (dr, dg, db);
            sum += dr + dg + db;
            outliers += worst > roundingLevels ? 1 : 0;
            d.maxLevels = juce::jmax (d.maxLevels, worst);
        }
    }

    const double pixels = (double) rendered.getWidth() * rendered.getHeight();
    d.meanLevels = (double) sum / (3.0 * pixels);
    d.outliers = (double) outliers / pixels;
    return d;
}

/** A processor and an editor fed a loud guitar, one host block per frame, from a fresh start. */
class Passage
{
public:
    Passage (float knob, int width, int height)
    {
        processor.prepareToPlay (sampleRate, 4096);
        setKnob (knob);
        editor = std::make_unique<VorlEditor> (processor);
        editor->setSize (width, height);
    }

    void setKnob (float value)
    {
        auto* parameter = processor.apvts.getParameter ("vorl");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void step()
    {
        guitar.fill (buffer);
        processor.processBlock (buffer, midi);
        editor->stepForTool (frameSeconds);
    }

    /** The whole editor as a user sees it, at a scale, without its alpha: the editor is opaque. */
    juce::Image frame (float scale = 1.0f) const
    {
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, scale)
            .convertedToFormat (juce::Image::RGB);
    }

    VorlProcessor processor;
    std::unique_ptr<VorlEditor> editor;

private:
    PluckedGuitar guitar { sampleRate };
    juce::AudioBuffer<float> buffer { 2, juce::roundToInt (frameSeconds*(float) sampleRate) };
    juce::MidiBuffer midi;
};

class FaceFrames : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;

    /** Compares a frame with its reference, or writes it as the reference when rewriting. */
    void check (const juce::Image& rendered, const juce::String& name)
    {
        const auto file = referenceFolder().getChildFile (name + ".png");

        if (rewriting())
        {
            referenceFolder().createDirectory();
            file.deleteFile();
            juce::FileOutputStream stream (file);
            ASSERT_TRUE (stream.openedOk()) << file.getFullPathName();
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (rendered, stream));
            return;
        }

        const auto reference = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (reference.isValid())
            << "no reference " << file.getFullPathName() << " (VORL_REWRITE_FRAMES=1 writes the references)";
        ASSERT_EQ (reference.getBounds(), rendered.getBounds()) << name;

        const auto d = compare (rendered, reference.convertedToFormat (juce::Image::RGB));
        ++compared;

        if (worstName.isEmpty() || d.meanLevels > worst.meanLevels
            || (d.meanLevels == worst.meanLevels && d.maxLevels > worst.maxLevels))
        {
            worst = d;
            worstName = name;
        }

        maxLevels = juce::jmax (maxLevels, d.maxLevels);

        if (! d.acceptable())
            failed.push_back (name + ": max " + juce::String (d.maxLevels) + ", mean " + juce::String (d.meanLevels, 3)
                              + ", past " + juce::String (roundingLevels) + " levels "
                              + juce::String (100.0 * d.outliers, 3) + " %");
    }

    void TearDown() override
    {
        if (rewriting() || compared == 0)
            return;

        std::ostringstream summary;
        summary << compared << " frames, largest difference " << maxLevels << " levels; worst frame " << worstName
                << ": max " << worst.maxLevels << ", mean " << worst.meanLevels << ", past " << roundingLevels
                << " levels " << 100.0 * worst.outliers << " %";
        std::cout << summary.str() << "\n";

        std::ostringstream failures;
        for (const auto& f : failed)
            failures << "\n  " << f;

        EXPECT_TRUE (failed.empty()) << summary.str() << failures.str();
    }

    int compared = 0;
    int maxLevels = 0;
    Difference worst;
    juce::String worstName;
    std::vector<juce::String> failed;
};

} // namespace

TEST_F (FaceFrames, TheLoudPassageLooksAsItDid)
{
    struct Size
    {
        int width, height;
        std::vector<int> frames; // the steps compared, counted from 1
    };

    std::vector<int> everyFew;
    for (int step = comparedEvery; step <= loudPassageSteps; step += comparedEvery)
        everyFew.push_back (step);

    // At 1800 x 1350: amid the first burst, with shake, rays and sweat.
    for (const auto& size : { Size { 900, 675, everyFew }, Size { 1800, 1350, { 52 } } })
    {
        Passage passage (85.0f, size.width, size.height);
        auto next = size.frames.begin();

        for (int step = 1; step <= loudPassageSteps && next != size.frames.end(); ++step)
        {
            if (step == 91)
                passage.setKnob (62.0f);
            if (step == 151)
                passage.setKnob (96.0f);

            passage.step();

            if (step == *next)
            {
                ++next;
                check (passage.frame(),
                       "loud-" + juce::String (size.width) + "-" + juce::String (step).paddedLeft ('0', 3));
            }
        }
    }
}

TEST_F (FaceFrames, TheReadmePicturesLookAsTheyDid)
{
    for (const float knob : { 20.0f, 60.0f, 95.0f })
    {
        Passage passage (knob, 600, 450);

        for (float t = 0.0f; t < 1.3f; t += frameSeconds)
            passage.step();

        check (passage.frame (1.5f), "readme-knob" + juce::String ((int) knob));
    }
}

} // namespace vorl::test
