/*
 * Implements a four-state lamp, a horizontal bar meter and an inert development read-out. Lamp and
 * Lane keep what they show in public fields. They change those fields only through setters that
 * return early when nothing drawn or spoken would change, and they paint from them, trying the
 * skin's art first and drawing vector shapes when there is no skin or the art does not draw. Both
 * keep the words a client reads in the component's description, built by readoutDescription, and
 * get their accessibility from makeReadoutHandler.
 */
#include "Indicators.h"

#include "Readout.h"

#include <cmath>

namespace kq
{

namespace
{

// A state from outside the four (a cast integer) is drawn and counted as the nearest one.
int stateIndex (Lamp::State state)
{
    // A cast 5 comes out as 3 and is drawn accent; a cast -2 comes out as 0 and is drawn off.
    return juce::jlimit (0, 3, (int) state);
}

juce::Colour stateColour (Lamp::State state)
{
    // Indexed in the enum's order (off, warn, good, accent), so the two must be reordered
    // together.
    const juce::Colour palette[] = { colours::outline, colours::warn, colours::good, colours::accent };
    return palette[stateIndex (state)];
}

// Limited to 0 .. 1; a value that is not a number counts as 0.
float unitRange (float value)
{
    // The NaN test comes first because every comparison with a NaN is false; infinities are
    // clamped to 0 or 1.
    return std::isnan (value) ? 0.0f : juce::jlimit (0.0f, 1.0f, value);
}

} // namespace

//==============================================================================
Lamp::Lamp (const juce::String& name)
{
    setTitle (name);
    setDescription (readoutDescription (*this, "off"));
    setInterceptsMouseClicks (false, false);
}

Lamp::~Lamp() = default;

void Lamp::setState (State newState, const juce::String& label)
{
    // The finished description is built first so the next test compares it with the one already
    // set.
    const auto description = readoutDescription (*this, label.isNotEmpty() ? label : juce::String ("off"));

    // Callers may set the same state every tick; this return spares them the notification and the
    // repaint.
    if (newState == state && description == getDescription())
        return;

    state = newState;
    setDescription (description);
    notifyValueChanged (*this);
    repaint();
}

void Lamp::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    if (skin != nullptr && usable (skin->lamp))
    {
        // Cells: off, warn, good, accent; a shorter strip shows its last cell for the later states.
        const int count = skin->manifest.frames ("lamp", 3);

        // When the strip does not draw, the disc below is painted instead.
        if (skin->lamp->drawFrame (g, bounds, skin->pixelScale (g), stateIndex (state), count))
            return;
    }

    const auto colour = stateColour (state);
    const float side = juce::jmin (bounds.getWidth(), bounds.getHeight());
    const float margin = 0.12f * side;
    const float discSide = juce::jmax (0.0f, side - 2.0f * margin);
    // The disc is centred in the largest square that fits: bounds 40 x 20 give side 20, margin
    // 2.4, and a 15.2 disc at (12.4, 2.4).
    const juce::Rectangle<float> disc { bounds.getX() + 0.5f * (bounds.getWidth() - side) + margin,
                                        bounds.getY() + 0.5f * (bounds.getHeight() - side) + margin, discSide,
                                        discSide };

    g.setColour (colour);
    g.fillEllipse (disc);

    if (state != State::off)
    {
        const float glow = 0.14f * side;
        // Drawn after the disc, so the translucent halo also tints the disc itself.
        const float glowSide = juce::jmax (0.0f, discSide + 2.0f * glow);
        g.setColour (colour.withAlpha (0.25f));
        g.fillEllipse ({ disc.getX() - glow, disc.getY() - glow, glowSide, glowSide });
    }

    g.setColour (colours::background.withAlpha (0.6f));
    g.drawEllipse (disc, juce::jmax (1.0f, 0.06f * side));
}

std::unique_ptr<juce::AccessibilityHandler> Lamp::createAccessibilityHandler()
{
    return makeReadoutHandler (*this);
}

//==============================================================================
Lane::Lane (const juce::String& name)
{
    setTitle (name);
    setInterceptsMouseClicks (true, false);
}

Lane::~Lane() = default;

void Lane::setValue (float newValue, const juce::String& label)
{
    const float limited = unitRange (newValue);

    // With value 0.5, a call of 0.501 and no label returns here; the same call with a label goes
    // on.
    if (std::abs (limited - value) < 0.002f && label.isEmpty())
        return;

    // An empty label keeps the current description.
    const auto description = label.isNotEmpty() ? readoutDescription (*this, label) : getDescription();

    if (limited == value && description == getDescription())
        return;

    value = limited;
    setDescription (description);
    repaint();
}

void Lane::setMark (int index, float position, juce::Colour colour, const juce::String& label)
{
    // marks has four slots, so only indices 0 .. 3 take effect.
    if (index < 0 || index >= (int) marks.size())
        return;

    marks[(size_t) index] = { unitRange (position), colour, label, true };
    repaint();
}

void Lane::clearMarks()
{
    marks = {};
    repaint();
}

void Lane::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    drawReadoutFrame (g, skin, bounds, skin != nullptr ? skin->pixelScale (g) : 1.0f, 3.0f);

    // An inset of 22% of the height on each side: a 100 x 20 lane leaves a 91.2 x 11.2 area, and a
    // lane too small for that draws only its frame.
    const float inset = 0.22f * bounds.getHeight();
    const float areaX = bounds.getX() + inset;
    const float areaY = bounds.getY() + inset;
    const float areaWidth = bounds.getWidth() - 2.0f * inset;
    const float areaHeight = bounds.getHeight() - 2.0f * inset;

    if (areaWidth <= 0.0f || areaHeight <= 0.0f)
        return;

    g.setColour (barColour);

    if (bipolar)
    {
        const float centre = areaX + 0.5f * areaWidth;
        const float reach = (value - 0.5f) * areaWidth;
        // Bipolar fills from the centre toward the value: on a 100-wide area, value 0.25 gives
        // reach -25 and a bar from 25 left of centre up to centre; 0.5 draws nothing.
        g.fillRect (juce::jmin (centre, centre + reach), areaY, std::abs (reach), areaHeight);
    }
    else
    {
        g.fillRect (areaX, areaY, juce::jmax (0.0f, value * areaWidth), areaHeight);
    }

    for (const auto& mark : marks)
    {
        if (! mark.active)
            continue;

        g.setColour (mark.colour);
        // Each mark is a 2-pixel line centred on its position that spans the whole height, frame
        // included.
        g.fillRect (areaX + mark.position * areaWidth - 1.0f, bounds.getY(), 2.0f, bounds.getHeight());
    }
}

std::unique_ptr<juce::AccessibilityHandler> Lane::createAccessibilityHandler()
{
    return makeReadoutHandler (*this);
}

//==============================================================================
DevReadout::DevReadout()
{
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
    // Hidden, mouse-transparent and left out of accessibility from construction.
    setVisible (false);
}

DevReadout::~DevReadout() = default;

void DevReadout::setText (const juce::String&)
{
}

void DevReadout::paint (juce::Graphics&)
{
}

} // namespace kq
