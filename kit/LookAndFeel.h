#pragma once

#include "ArtStore.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kq
{

/** The kit's palette. Inline constants: every source file shares one object of each. */
namespace colours
{
inline const juce::Colour background { 0xff1f1d1b };
inline const juce::Colour panel { 0xff2a2724 };
inline const juce::Colour outline { 0xff4a453f };
inline const juce::Colour text { 0xfff2e9dc };
inline const juce::Colour textDim { 0xff9a918a };
inline const juce::Colour accent { 0xffff7a3d };
inline const juce::Colour accentSoft { 0xff8a4a2a };
inline const juce::Colour good { 0xff7ed07e };
inline const juce::Colour warn { 0xffffc857 };
} // namespace colours

/** The kit's look: the palette on JUCE's colour IDs, and buttons, toggles and rotary sliders drawn
    from the skin's art when it has that art, in vector form otherwise. Menus stay inside the
    plug-in editor that opened them. */
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    /** JUCE's default typeface at a height in logical pixels, bold. */
    static juce::Font titleFont (float height);

    /** JUCE's default typeface at a height in logical pixels. */
    static juce::Font bodyFont (float height);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                               bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    /** The colours of a knob drawn without art. */
    struct VectorKnobColours
    {
        juce::Colour track, value, disc, discOutline, pointer;
    };

    /** A knob drawn without art into bounds: track, value arc from the start angle to the
        position (0..1), disc and pointer. A knob too small for its own track draws nothing. */
    static void drawVectorKnob (juce::Graphics&, juce::Rectangle<float> bounds, float position, float startAngle,
                                float endAngle, const VectorKnobColours&);

    /** The editor's skin, set once by the editor base; null draws everything in vector form. */
    const Skin* skin = nullptr;

    /** The slider property naming its knob picture ("knob" when absent). */
    static const juce::Identifier knobArtProperty;

    /** The name of a slider's knob picture, from its knobArtProperty. */
    static juce::String knobArtName (const juce::Slider&);
};

/** Draws a short text from the skin's glyph strip, each glyph as tall as the area, or as ordinary
    text in the body font when there is no usable strip. Returns the width it took. */
float drawValueText (juce::Graphics&, const Skin&, const juce::String& text, juce::Rectangle<float> area,
                     juce::Justification, float scale, juce::Colour);

} // namespace kq
