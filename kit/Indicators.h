#pragma once

#include "ArtStore.h"
#include "LookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kq
{

/** A round lamp in one of four states, drawn from the skin's lamp filmstrip or as a disc in the
    state's palette colour. Accessibility clients read its title and the word for its state. */
class Lamp : public juce::Component
{
public:
    enum class State
    {
        off,
        warn,
        good,
        accent
    };

    explicit Lamp (const juce::String& name);
    ~Lamp() override;

    /** Shows a state; label is the word clients read for it ("off" when empty). Changes nothing,
        and repaints nothing, when neither the state nor that word changes. */
    void setState (State, const juce::String& label);

    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** The skin whose lamp art it draws; null draws the disc. Not owned. */
    const Skin* skin = nullptr;
    State state = State::off;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lamp)
};

/** A horizontal bar meter with up to four marks, in a frame of the skin's bezel art or a drawn
    trough. The bar grows from the left, or from the centre when bipolar. */
class Lane : public juce::Component
{
public:
    struct Mark
    {
        float position = 0.0f; // 0 .. 1 along the bar
        juce::Colour colour;
        juce::String label; // kept with the mark; neither drawn nor spoken
        bool active = false;
    };

    explicit Lane (const juce::String& name);
    ~Lane() override;

    /** The bar's value, 0 .. 1; a non-empty label becomes the word clients read. Moves of less than
        0.002 without a label are ignored, so a meter fed every tick repaints only when it shows. */
    void setValue (float value, const juce::String& label);

    /** Sets mark 0 .. 3 (others are ignored) at a position 0 .. 1 along the bar. */
    void setMark (int index, float position, juce::Colour, const juce::String& label);

    void clearMarks();

    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** The skin whose bezel art frames it; null draws the trough. Not owned. */
    const Skin* skin = nullptr;
    float value = 0.0f;
    bool bipolar = false;
    juce::Colour barColour = colours::accent;
    std::array<Mark, 4> marks {};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lane)
};

/** A read-out for development builds that stays hidden, silent and inert in the products. */
class DevReadout : public juce::Component
{
public:
    DevReadout();
    ~DevReadout() override;

    /** Ignored. */
    void setText (const juce::String&);

    void paint (juce::Graphics&) override;

    juce::String text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DevReadout)
};

} // namespace kq
