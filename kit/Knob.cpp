/*
 * Implements a small value read-out and the kit's rotary knob. Knob owns a slider tied to one
 * parameter through its attachment, plus a name label and a hidden ValueWindow. setSkin chooses
 * between art mode and plain mode, then redoes the layout. valueWindowActive combines the caller's
 * wish with art mode. Both the slider's value changes and hover entry pass through
 * updateValueText, which fills the window only while it is active.
 */
#include "Knob.h"

#include "LookAndFeel.h"
#include "Readout.h"

#include <cmath>

namespace kq
{

//==============================================================================
ValueWindow::ValueWindow (const juce::String& title)
{
    setTitle (title);
    setInterceptsMouseClicks (true, false);
}

ValueWindow::~ValueWindow() = default;

void ValueWindow::setText (const juce::String& newText, const juce::String& spoken)
{
    const auto description = readoutDescription (*this, spoken.isNotEmpty() ? spoken : newText);

    // Unchanged text and words return before the notification and repaint.
    if (newText == text && description == getDescription())
        return;

    text = newText;
    setDescription (description);
    notifyValueChanged (*this);
    repaint();
}

void ValueWindow::setDimmed (bool shouldBeDimmed)
{
    if (shouldBeDimmed == dimmed)
        return;

    dimmed = shouldBeDimmed;
    repaint();
}

void ValueWindow::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float pixelScale = skin != nullptr ? skin->pixelScale (g) : 1.0f;
    drawReadoutFrame (g, skin, bounds, pixelScale, 4.0f);

    if (text.isEmpty())
        return;

    // The text keeps 6% of the width clear on each side and textFraction of the height, centred: a
    // 100 x 40 window with 0.62 gives an 88 x 24.8 area.
    const auto textArea = bounds.reduced (0.06f * bounds.getWidth(), (1.0f - textFraction) * bounds.getHeight() * 0.5f);
    // drawValueText takes a Skin by reference, so a default-constructed one is passed when the
    // window has none.
    const Skin noArt;
    drawValueText (g, skin != nullptr ? *skin : noArt, text, textArea, juce::Justification::centred, pixelScale,
                   dimmed ? colours::textDim : colours::text);
}

std::unique_ptr<juce::AccessibilityHandler> ValueWindow::createAccessibilityHandler()
{
    return makeReadoutHandler (*this);
}

//==============================================================================
Knob::Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, const juce::String& name)
    : attachment (state, parameterID, slider)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    showTextBox();
    slider.setTitle (name);
    slider.setDescription (name);
    addAndMakeVisible (slider);

    nameLabel.setText (name, juce::dontSendNotification);
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setFont (LookAndFeel::bodyFont (14.0f));
    nameLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (nameLabel);

    valueWindow.setTitle (name);
    valueWindow.setInterceptsMouseClicks (false, false);
    addChildComponent (valueWindow);

    // Entering and leaving the slider (and its text box) reach this knob's hover handlers.
    slider.addMouseListener (this, true);

    // Keeps the read-out following value changes from any source, including the parameter through
    // the attachment.
    slider.onValueChange = [this] { updateValueText(); };
}

Knob::~Knob()
{
    // The slider still holds this knob as a listener; it is removed before the members are
    // destroyed.
    slider.removeMouseListener (this);
}

juce::String Knob::valueText()
{
    return slider.getTextFromValue (slider.getValue());
}

void Knob::showTextBox()
{
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 18);
}

void Knob::mouseEnter (const juce::MouseEvent&)
{
    // Refreshed first, because value changes made while the window was inactive did not reach it.
    if (! valueWindowActive)
        return;

    updateValueText();
    valueWindow.setVisible (true);
}

void Knob::mouseExit (const juce::MouseEvent&)
{
    // Counting children keeps the window up while the pointer moves between the slider and its
    // text box, or during a drag.
    if (! isMouseOverOrDragging (true))
        valueWindow.setVisible (false);
}

void Knob::resized()
{
    auto bounds = getLocalBounds();

    // The name takes at most 18 pixels from the top; the slider gets the rest.
    if (nameLabel.isVisible())
        nameLabel.setBounds (bounds.removeFromTop (juce::jmin (bounds.getHeight(), 18)));

    slider.setBounds (bounds);

    const auto s = bounds.toFloat();
    // The window is 62% wide and 24% tall, centred across and pushed 22% of the height below
    // centre: a 100 x 100 slider at (0, 18) puts it at (19, 78), 62 x 24.
    valueWindow.setBounds (
        juce::roundToInt ((s.getWidth() - 0.62f * s.getWidth()) * 0.5f + s.getX()),
        juce::roundToInt ((s.getHeight() - 0.24f * s.getHeight()) * 0.5f + s.getY() + 0.22f * s.getHeight()),
        juce::roundToInt (0.62f * s.getWidth()), juce::roundToInt (0.24f * s.getHeight()));
}

void Knob::setSkin (const Skin* newSkin, const juce::String& artName)
{
    skin = newSkin;
    // Stored as the slider property that knobArtName reads, so it must be set before artMode
    // below.
    slider.getProperties().set (LookAndFeel::knobArtProperty, artName);
    valueWindow.skin = newSkin;
    valueWindow.repaint();

    if (artMode())
    {
        // Panel art carries the names, so the label shows only without it.
        nameLabel.setVisible (! usable (skin->panel));
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // The caller's stored wish takes effect now that art mode is on.
        valueWindowActive = valueWindowEnabled;

        const auto current = slider.getRotaryParameters();
        // The slider's current angles go in, with the end kept no lower than the start.
        const auto angles = skin->manifest.knobAngles (
            { current.startAngleRadians, juce::jmax (current.endAngleRadians, current.startAngleRadians) });
        float start = angles.getStart();
        float end = angles.getEnd();

        // Whole turns until the start is not negative, in one step: JUCE's rotary angles must not
        // start below 0. The manifest keeps its angles finite and within reason.
        if (std::isfinite (start) && std::isfinite (end) && start < 0.0f)
        {
            constexpr float turn = 6.2831855f;
            // Example: start -3.5 and end 2.5 take one turn and become about 2.78 and 8.78.
            const float turns = std::ceil (-start / turn);
            start += turns * turn;
            end += turns * turn;

            // Rounding can leave the sum a hair below zero; one more turn settles it.
            if (start < 0.0f)
            {
                start += turn;
                end += turn;
            }
        }

        // A non-finite or empty range leaves the slider's angles as they were.
        if (std::isfinite (start) && std::isfinite (end) && end > start)
            slider.setRotaryParameters (start, end, true);
    }
    else
    {
        nameLabel.setVisible (true);
        showTextBox();
        valueWindowActive = false;
        valueWindow.setVisible (false);
    }

    resized();
    repaint();
}

bool Knob::artMode() const
{
    return skin != nullptr && usable (skin->art (LookAndFeel::knobArtName (slider)));
}

void Knob::setNameVisible (bool shouldBeVisible)
{
    nameLabel.setVisible (shouldBeVisible);
    resized();
}

void Knob::setValueWindowEnabled (bool shouldBeEnabled)
{
    // Kept outside art mode too, so a later setSkin that enters art mode applies it.
    valueWindowEnabled = shouldBeEnabled;

    if (shouldBeEnabled && artMode())
    {
        valueWindowActive = true;
    }
    else
    {
        valueWindowActive = false;
        valueWindow.setVisible (false);
    }
}

void Knob::updateValueText()
{
    if (valueWindowActive)
        valueWindow.setText (valueText(), {});
}

} // namespace kq
