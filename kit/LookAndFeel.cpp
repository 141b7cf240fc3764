/*
 * Implements the kit's look-and-feel: a dark palette for JUCE's stock widgets, its two fonts, and
 * drawing for buttons, toggles and rotary sliders. Each drawing method tries the skin's art first,
 * picking a filmstrip cell from the widget's state and a cell count from the manifest. It falls
 * back to vector shapes when there is no skin, no art, or the art does not draw. A slider's knob
 * art name travels in a component property that Knob sets and knobArtName reads, and drawValueText
 * lays text out from a glyph sheet or the body font.
 */
#include "LookAndFeel.h"

#include "JuceCompat.h"

namespace kq
{

const juce::Identifier LookAndFeel::knobArtProperty { "kqKnobArt" };

juce::String LookAndFeel::knobArtName (const juce::Slider& slider)
{
    const auto artProperty = slider.getProperties()[knobArtProperty];
    // Only a missing property falls back to "knob"; a property set to an empty string gives an
    // empty name.
    return artProperty.isVoid() ? juce::String ("knob") : artProperty.toString();
}

LookAndFeel::LookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, colours::background);
    setColour (juce::Slider::rotarySliderFillColourId, colours::accent);
    setColour (juce::Slider::rotarySliderOutlineColourId, colours::accentSoft);
    setColour (juce::Slider::thumbColourId, colours::text);
    setColour (juce::Slider::textBoxTextColourId, colours::text);
    // Transparent, so a slider's text box draws only its text over whatever lies behind it.
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, colours::text);
    setColour (juce::TextButton::buttonColourId, colours::panel);
    setColour (juce::TextButton::buttonOnColourId, colours::accent);
    setColour (juce::TextButton::textColourOffId, colours::text);
    // An on button's text uses the background colour, against its accent fill.
    setColour (juce::TextButton::textColourOnId, colours::background);
    setColour (juce::ToggleButton::textColourId, colours::text);
    setColour (juce::ToggleButton::tickColourId, colours::accent);
    setColour (juce::ComboBox::backgroundColourId, colours::panel);
    setColour (juce::ComboBox::textColourId, colours::text);
    setColour (juce::ComboBox::outlineColourId, colours::outline);
    setColour (juce::PopupMenu::backgroundColourId, colours::panel);
    setColour (juce::PopupMenu::textColourId, colours::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, colours::accent);
    setColour (juce::PopupMenu::highlightedTextColourId, colours::background);
}

LookAndFeel::~LookAndFeel() = default;

juce::Font LookAndFeel::titleFont (float height)
{
    return compat::defaultFont (height, true);
}

juce::Font LookAndFeel::bodyFont (float height)
{
    return compat::defaultFont (height, false);
}

void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                                        bool down)
{
    // The 1-pixel inset keeps the outline stroke inside the button's bounds.
    const auto area = button.getLocalBounds().toFloat().reduced (1.0f);
    const bool on = button.getToggleState();

    if (skin != nullptr && usable (skin->button))
    {
        // Cells: off, on or pressed, and hover when the strip has a third cell.
        const int count = skin->manifest.frames ("button", 2);
        // Example: off, hovered and not pressed picks cell 2 from a three-cell strip and cell 0
        // from a two-cell one; on or pressed always picks cell 1.
        const int wanted = down || on ? 1 : (highlighted && count > 2 ? 2 : 0);

        if (skin->button->drawFrame (g, area, skin->pixelScale (g), wanted, count))
            return;
    }

    auto base = on ? colours::accent : colours::panel;

    // Pressing darkens the fill and hovering brightens it; pressing wins when both hold.
    if (down)
        base = base.darker (0.2f);
    else if (highlighted)
        base = base.brighter (0.08f);

    g.setColour (base);
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (colours::outline);
    g.drawRoundedRectangle (area, 6.0f, 1.0f);
}

void LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const auto bounds = button.getLocalBounds().toFloat();
    const bool on = button.getToggleState();

    if (skin != nullptr && usable (skin->toggle))
    {
        const int count = skin->manifest.frames ("toggle", 2);

        // Cell 1 for on, cell 0 for off; a strip that fails to draw falls through to the plain
        // button below.
        if (skin->toggle->drawFrame (g, bounds, skin->pixelScale (g), on ? 1 : 0, count))
        {
            // A faint wash marks hover; it is left off while the toggle is pressed.
            if (highlighted && ! down)
            {
                g.setColour (colours::text.withAlpha (0.08f));
                g.fillRoundedRectangle (bounds, 4.0f);
            }

            // With panel art the labels are part of the panel's picture.
            if (! usable (skin->panel))
                drawValueText (g, *skin, button.getButtonText(), bounds.reduced (2.0f, 0.3f * bounds.getHeight()),
                               juce::Justification::centred, skin->pixelScale (g), colours::text);
            return;
        }
    }

    // drawButtonBackground ignores the colour argument, and it may still draw button art when the
    // skin has it.
    drawButtonBackground (g, button, juce::Colours::transparentBlack, highlighted, down);
    // The label contrasts with the fill: background colour on an on button's accent, text colour
    // otherwise.
    g.setColour (on ? colours::background : colours::text);
    g.setFont (bodyFont (14.0f));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

juce::Component* LookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    if (auto* parent = options.getParentComponent())
        return parent;

    // Otherwise the menu opens inside the nearest plug-in editor at or above the target, as a
    // child of that editor.
    for (auto* component = options.getTargetComponent(); component != nullptr;
         component = component->getParentComponent())
        if (dynamic_cast<juce::AudioProcessorEditor*> (component) != nullptr)
            return component;

    // With no editor above the target, the base class decides.
    return juce::LookAndFeel_V2::getParentComponentForMenuOptions (options);
}

juce::PopupMenu::Options LookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    auto options = juce::LookAndFeel_V2::getOptionsForComboBoxPopupMenu (box, label);
    const auto* editor = box.findParentComponentOfClass<juce::AudioProcessorEditor>();

    // Boxes outside a plug-in editor keep the base options.
    if (editor == nullptr)
        return options;

    // When the whole list fits inside the editor, no item has to be scrolled into view.
    const int needed =
        box.getNumItems() * juce::jmax (1, label.getHeight()) + 2 * getPopupMenuBorderSizeWithOptions (options) + 8;

    // Example: 5 items with a 20-pixel label and a border of 2 need 5 x 20 + 4 + 8 = 112, so only
    // an editor taller than 143 pixels gets the option.
    if (editor->getHeight() - 31 > needed)
        return options.withItemThatMustBeVisible (0);

    return options;
}

juce::Font LookAndFeel::getLabelFont (juce::Label& label)
{
    // Returns the label's own font, so fonts set on labels, such as the knob name and slider text
    // boxes, are the ones drawn.
    return label.getFont();
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                    float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // Six pixels are kept clear around the knob on every side.
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (6.0f);
    const float radius = 0.5f * juce::jmin (bounds.getWidth(), bounds.getHeight());
    const auto centre = bounds.getCentre();
    const float angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    if (skin != nullptr)
    {
        const auto artName = knobArtName (slider);

        // A skin without art of that name falls through to the vector knob.
        if (const auto* picture = skin->art (artName))
        {
            // No frame count: one picture, turned. A count: a filmstrip, one cell per position.
            const int count = skin->manifest.frames (artName, 0);
            const auto drawnArea =
                count > 1 ? bounds : juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre);
            // A filmstrip fills the whole bounds at cell round((count - 1) x position), so 64
            // cells at 0.25 give cell 16; single art is turned by the angle inside the centred
            // square of side 2 x radius.
            const bool drew =
                count > 1 ? picture->drawFrame (g, drawnArea, skin->pixelScale (g),
                                                juce::roundToInt ((float) (count - 1) * sliderPosProportional), count)
                          : picture->drawRotated (g, drawnArea, skin->pixelScale (g), angle);

            if (drew)
            {
                // A disabled knob is dimmed by a translucent background wash over the drawn area.
                if (! slider.isEnabled())
                {
                    g.setColour (colours::background.withAlpha (0.55f));
                    g.fillRect (drawnArea);
                }

                return;
            }
        }
    }

    const bool enabled = slider.isEnabled();
    // A disabled knob draws its track in the outline colour and its value arc in dim text.
    drawVectorKnob (g, bounds, sliderPosProportional, rotaryStartAngle, rotaryEndAngle,
                    { enabled ? colours::accentSoft : colours::outline, enabled ? colours::accent : colours::textDim,
                      colours::panel, colours::outline, colours::text });
}

void LookAndFeel::drawVectorKnob (juce::Graphics& g, juce::Rectangle<float> bounds, float position, float startAngle,
                                  float endAngle, const VectorKnobColours& palette)
{
    const float radius = 0.5f * juce::jmin (bounds.getWidth(), bounds.getHeight());
    const auto centre = bounds.getCentre();
    const float angle = startAngle + position * (endAngle - startAngle);
    const float track = juce::jmax (0.14f * radius, 3.0f);
    // The track is 14% of the radius and at least 3 pixels, and the arc runs along its middle so
    // its outer edge meets the radius: radius 20 gives track 3 and arc radius 18.5.
    const float arcRadius = radius - 0.5f * track;

    // A knob too small for its own track would come out mirrored: draw nothing instead.
    if (radius <= 0.0f || arcRadius <= 0.0f)
        return;

    const juce::PathStrokeType stroke (track, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path trackArc;
    trackArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
    g.setColour (palette.track);
    g.strokePath (trackArc, stroke);

    // At position 0 the value arc would have no length, so it is skipped.
    if (position > 0.0f)
    {
        juce::Path valueArc;
        valueArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, angle, true);
        g.setColour (palette.value);
        g.strokePath (valueArc, stroke);
    }

    // The disc sits inside the track with 1.4 track widths to spare: arc radius 18.5 and track 3
    // give 14.3.
    const float knobRadius = arcRadius - 1.4f * track;

    // A disc with no room is left out along with its pointer; the arcs remain.
    if (knobRadius <= 0.0f)
        return;

    const auto disc = juce::Rectangle<float> (2.0f * knobRadius, 2.0f * knobRadius).withCentre (centre);
    g.setColour (palette.disc);
    g.fillEllipse (disc);
    g.setColour (palette.discOutline);
    g.drawEllipse (disc, 1.5f);

    const float pointerWidth = juce::jmax (0.12f * knobRadius, 3.0f);
    juce::Path pointer;
    // The pointer is built around the origin, pointing up, starting 4 pixels inside the disc's
    // edge and 45% of its radius long; it is then turned by the angle and moved to the centre.
    pointer.addRoundedRectangle (-0.5f * pointerWidth, 4.0f - knobRadius, pointerWidth, 0.45f * knobRadius,
                                 0.5f * pointerWidth);
    g.setColour (palette.pointer);
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (centre));
}

juce::Label* LookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    // The label the base class makes gets the body font and centred text; the slider owns what
    // this returns.
    label->setFont (bodyFont (14.0f));
    label->setJustificationType (juce::Justification::centred);
    return label;
}

float drawValueText (juce::Graphics& g, const Skin& skin, const juce::String& text, juce::Rectangle<float> area,
                     juce::Justification justification, float scale, juce::Colour colour)
{
    if (usable (skin.glyphs) && text.isNotEmpty())
    {
        // The sheet is one row of cells, one per character of this order, from left to right.
        const auto order = skin.manifest.glyphOrder ("0123456789.-+ ");
        const auto& sheet = skin.glyphs->forScale (scale);
        const int orderLength = order.length();

        if (sheet.isValid() && orderLength > 0)
        {
            // Integer division: a 140-pixel sheet with 14 characters has 10-pixel cells, and any
            // leftover columns on the right are never drawn.
            const int cellWidth = sheet.getWidth() / orderLength;
            const int cellHeight = sheet.getHeight();

            if (cellWidth > 0 && cellHeight > 0)
            {
                // Glyphs keep the cell's proportions at the area's height: a 10 x 16 cell in a
                // 24-high area is 15 wide.
                const float glyphWidth = area.getHeight() / (float) cellHeight * (float) cellWidth;
                const float total = glyphWidth * (float) text.length();
                float left = area.getX();

                // Text is left-justified unless centred or right; when centred or right-aligned,
                // text wider than the area starts before its left edge.
                if (justification.testFlags (juce::Justification::horizontallyCentred))
                    left += 0.5f * (area.getWidth() - total);
                else if (justification.testFlags (juce::Justification::right))
                    left += area.getWidth() - total;

                // The saved state restores the resampling quality when this block ends.
                juce::Graphics::ScopedSaveState state (g);
                g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

                for (auto character = text.getCharPointer(); ! character.isEmpty(); ++character)
                {
                    int index = order.indexOfChar (*character);

                    // Exact case is tried first, then upper case, so lower-case letters can use
                    // upper-case cells.
                    if (index < 0)
                        index = order.indexOfChar (juce::CharacterFunctions::toUpperCase (*character));

                    // A character the sheet lacks leaves a gap, so the rest keeps its place.
                    if (index >= 0)
                        g.drawImage (sheet.getClippedImage ({ index * cellWidth, 0, cellWidth, cellHeight }),
                                     { left, area.getY(), glyphWidth, area.getHeight() },
                                     juce::RectanglePlacement::stretchToFit, false);

                    left += glyphWidth;
                }

                // Returns the width the glyphs take, which can differ from the area's.
                return total;
            }
        }
    }

    g.setColour (colour);
    g.setFont (LookAndFeel::bodyFont (area.getHeight()));
    g.drawText (text, area, justification, false);
    // The font fallback fills the area's height and reports the whole area width.
    return area.getWidth();
}

} // namespace kq
