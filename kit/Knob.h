#pragma once

#include "ArtStore.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kq
{

/** A small read-out of a value, framed by the skin's bezel art or a drawn box, its text from the
    skin's glyph art or the body font. */
class ValueWindow : public juce::Component
{
public:
    explicit ValueWindow (const juce::String& title);
    ~ValueWindow() override;

    /** The text to show and the words accessibility clients read (the text when empty). */
    void setText (const juce::String& text, const juce::String& spoken);

    void setDimmed (bool);

    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    const Skin* skin = nullptr;
    juce::String text;
    float textFraction = 0.62f;
    bool dimmed = false;
};

/** The kit's labelled rotary control for one parameter. Without art it is a plain rotary slider
    with a text box below and its name above; with knob art it is drawn from the art, and hovering
    shows the value in a ValueWindow. */
class Knob : public juce::Component
{
public:
    Knob (juce::AudioProcessorValueTreeState&, const juce::String& parameterID, const juce::String& name);
    ~Knob() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void resized() override;

    /** Enters art mode when the skin holds the named knob art, leaves it otherwise. */
    void setSkin (const Skin*, const juce::String& artName);

    /** Whether the skin holds the knob art. */
    bool artMode() const;

    void setNameVisible (bool);

    /** The caller's wish for the hover read-out; it takes effect in art mode only. */
    void setValueWindowEnabled (bool);

    /** Refreshes the read-out's text from the slider while the read-out is in force. */
    void updateValueText();

    juce::Slider slider;
    juce::Label nameLabel;
    ValueWindow valueWindow { "Value" };
    const Skin* skin = nullptr;
    bool valueWindowActive = false;
    bool valueWindowEnabled = true;
    juce::AudioProcessorValueTreeState::SliderAttachment attachment;

private:
    juce::String valueText();
    void showTextBox();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

} // namespace kq
