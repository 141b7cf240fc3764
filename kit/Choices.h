#pragma once

#include "ArtStore.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kq
{

/** A combo box that can show its selected item as one cell of a filmstrip (the art then carries
    the item's text) and can step to the next item on each click instead of opening its menu. */
class Selector : public juce::ComboBox
{
public:
    enum class Mode
    {
        popup, // a click opens the menu
        cycle  // a click selects the next item, wrapping round
    };

    Selector (const juce::String& title, Mode);
    ~Selector() override;

    /** Draws from the skin's picture of that name when it has one; null draws the plain box. */
    void setSkin (const Skin*, const juce::String& artName);

    /** Whether the skin holds the selector's picture. */
    bool hasArt() const;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    const Skin* skin = nullptr;
    juce::String artName { "selector" };
    Mode mode;

private:
    void drawTextInPlaceOfArt (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Selector)
};

/** A text button drawn from the skin's button filmstrip (cells: normal, on or pressed, hover),
    lettered from a cell of the "words" filmstrip or with its text in the glyph font. */
class ArtButton : public juce::TextButton
{
public:
    explicit ArtButton (const juce::String& text);
    ~ArtButton() override;

    /** The cell of the "words" filmstrip (of count cells) that letters this button; -1 for none. */
    void setLetteringFrame (int frame, int count);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    const Skin* skin = nullptr;
    int letteringFrame = -1;
    int letteringCount = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtButton)
};

/** A row (or stack) of radio buttons, one per value of a choice parameter, kept in step with it:
    a click sets the parameter as one complete gesture, and the host's changes reach the buttons
    on the message thread. */
class ButtonGroup : public juce::Component
{
public:
    ButtonGroup (juce::AudioProcessorValueTreeState&, const juce::String& parameterID, const juce::String& title);
    ~ButtonGroup() override;

    void resized() override;

    /** Turns on the button of that index (rounded to the nearest) and all others off, sending
        nothing; all are off when there is no such button. */
    void showParameterValue (float value);

    /** Stacks the buttons even when the group is wider than high. */
    void setVertical (bool);

    void setSkin (const Skin*);

    /** The help text of the group and of every button. */
    void setHelpText (const juce::String&);

    juce::RangedAudioParameter* parameter = nullptr;
    juce::OwnedArray<ArtButton> buttons;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    bool vertical = false;

private:
    // A button's index to the parameter's value, and back, along the parameter's even steps.
    float valueOfButton (int index) const;
    float buttonOfValue (float value) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonGroup)
};

} // namespace kq
