#pragma once

#include "PluginEditor.h"

#include <KQArt.h>
#include <KitTestEditor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace vorl::test
{

/** The product's resource table without the files whose names start with a prefix, for editors
    that must do without them. The art cache knows a table by its names' address, so each filter's
    table is made once and kept for the whole run, as an embedded table would be. */
class ArtWithout
{
public:
    static const ArtWithout& get (const juce::String& prefix)
    {
        static std::map<juce::String, std::unique_ptr<ArtWithout>> tables;
        auto& table = tables[prefix];

        if (table == nullptr)
            table.reset (new ArtWithout ({ prefix }));

        return *table;
    }

    kq::ArtSource source() const { return { names.data(), (int) names.size(), &KQArt::getNamedResource }; }

    /** The same names with another getter, for a table whose files differ in content. */
    kq::ArtSource source (const char* (*getter) (const char*, int&) ) const
    {
        return { names.data(), (int) names.size(), getter };
    }

private:
    explicit ArtWithout (std::initializer_list<juce::String> prefixes)
    {
        for (int i = 0; i < 127; ++i)
        {
            const juce::String name (KQArt::namedResourceList[i]);
            bool dropped = false;

            for (const auto& prefix : prefixes)
                dropped = dropped || (prefix.isNotEmpty() && name.startsWith (prefix));

            if (! dropped)
                names.push_back (KQArt::namedResourceList[i]);
        }
    }

    std::vector<const char*> names;
};

/** A processor as the wrappers give it, and editors on it rendered without a display. */
class EditorFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    VorlProcessor processor;

    static constexpr double sampleRate = 48000.0;

    void setKnob (float plainValue)
    {
        auto* parameter = processor.apvts.getParameter ("vorl");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    float knobValue() { return processor.apvts.getRawParameterValue ("vorl")->load(); }

    /** A processed block as the audio thread would report it: new peaks and a new block count. */
    void reportBlock (float reductionDb, float inputPeak)
    {
        processor.reductionPeakDb.store (reductionDb);
        processor.inputPeak.store (inputPeak);
        processor.reductionDb.store (reductionDb);
        ++processor.blockCount;
    }

    static juce::Image render (juce::Component& component, float scale = 1.0f)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
    }

    /** How many pixels differ between two images inside a region (image pixels). */
    static int differences (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> region)
    {
        int count = 0;
        region = region.getIntersection (a.getBounds()).getIntersection (b.getBounds());

        for (int y = region.getY(); y < region.getBottom(); ++y)
            for (int x = region.getX(); x < region.getRight(); ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

        return count;
    }

    /** A design rectangle of the editor in the pixels of a render at a given scale. */
    static juce::Rectangle<int> inRender (const VorlEditor& editor, juce::Rectangle<float> design, float scale = 1.0f)
    {
        return design.transformedBy (editor.designToScreen().scaled (scale)).getSmallestIntegerContainer();
    }
};

} // namespace vorl::test
