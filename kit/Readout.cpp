/*
 * Implements the read-out helpers: an accessible description from the component's title, value
 * notices that go to the accessibility handler and are also tallied in the component's properties,
 * a static-text handler, and the frame drawing. notifyValueChanged and valueNoticeCount share one
 * property key, so each notice raises the count by one.
 */
#include "Readout.h"

#include "LookAndFeel.h"

namespace kq
{

namespace
{

// An unset property converts to 0, so a component's first notice stores 1.
const juce::Identifier valueNoticesProperty { "kqValueNotices" };

} // namespace

juce::String readoutDescription (const juce::Component& component, const juce::String& word)
{
    return component.getTitle() + ": " + word;
}

void notifyValueChanged (juce::Component& component)
{
    auto& properties = component.getProperties();
    // Counted before the handler check, so a component without a handler still records its
    // notices.
    properties.set (valueNoticesProperty, valueNoticeCount (component) + 1);

    if (auto* handler = component.getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

int valueNoticeCount (const juce::Component& component)
{
    return (int) component.getProperties()[valueNoticesProperty];
}

std::unique_ptr<juce::AccessibilityHandler> makeReadoutHandler (juce::Component& component)
{
    return std::make_unique<juce::AccessibilityHandler> (component, juce::AccessibilityRole::staticText);
}

void drawReadoutFrame (juce::Graphics& g, const Skin* skin, juce::Rectangle<float> bounds, float pixelScale,
                       float cornerSize)
{
    if (skin != nullptr && skin->bezel != nullptr && bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
    {
        const auto& bezel = skin->bezel->forScale (pixelScale);

        // Bezel art missing at this scale falls through to the panel check and the drawn box.
        if (bezel.isValid())
        {
            g.drawImage (bezel, bounds, juce::RectanglePlacement::stretchToFit, false);
            return;
        }
    }

    // Over panel art a read-out needs no frame of its own.
    if (skin != nullptr && usable (skin->panel))
        return;

    g.setColour (colours::background.darker (0.4f));
    g.fillRoundedRectangle (bounds, cornerSize);
    g.setColour (colours::outline);
    // Inset half a pixel so the one-pixel stroke stays inside the bounds; jmax keeps the size from
    // going negative when the bounds are under a pixel.
    g.drawRoundedRectangle ({ bounds.getX() + 0.5f, bounds.getY() + 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                              juce::jmax (0.0f, bounds.getHeight() - 1.0f) },
                            cornerSize, 1.0f);
}

} // namespace kq
