#include "Choices.h"

#include "LookAndFeel.h"

#include <atomic>
#include <cmath>

namespace kq
{

namespace
{

// Every group takes an ID that no other group of the process has, so the buttons of two groups
// are never paired, in whatever editor or parent they end up.
int nextRadioGroupId()
{
    static std::atomic<int> counter { 39680 };
    return counter.fetch_add (1);
}

} // namespace

//==============================================================================
Selector::Selector (const juce::String& title, Mode initialMode) : juce::ComboBox (juce::String()), mode (initialMode)
{
    setTitle (title);
    setDescription (title);
}

Selector::~Selector() = default;

void Selector::setSkin (const Skin* newSkin, const juce::String& newArtName)
{
    skin = newSkin;
    artName = newArtName;
    // With art the picture carries the item's text, and the box's own text would draw over it.
    setColour (juce::ComboBox::textColourId, hasArt() ? juce::Colours::transparentBlack : colours::text);
    repaint();
}

bool Selector::hasArt() const
{
    return skin != nullptr && usable (skin->art (artName));
}

void Selector::mouseDown (const juce::MouseEvent& event)
{
    if (mode == Mode::cycle && ! event.mods.isPopupMenu() && getNumItems() > 0 && isEnabled())
    {
        setSelectedItemIndex ((getSelectedItemIndex() + 1) % getNumItems(), juce::sendNotificationSync);
        return;
    }

    juce::ComboBox::mouseDown (event);
}

void Selector::paint (juce::Graphics& g)
{
    if (hasArt())
    {
        const int count = skin->manifest.frames (artName, juce::jmax (1, getNumItems()));

        if (skin->art (artName)->drawFrame (g, getLocalBounds().toFloat(), skin->pixelScale (g), getSelectedItemIndex(),
                                            count))
            return;
    }

    juce::ComboBox::paint (g);

    if (hasArt())
        drawTextInPlaceOfArt (g);
}

// The box's text colour is transparent while it has art, so when the art cannot be drawn (a
// picture that does not decode) the item's text is drawn here, as its label would draw it.
void Selector::drawTextInPlaceOfArt (juce::Graphics& g)
{
    for (auto* child : getChildren())
    {
        auto* textLabel = dynamic_cast<juce::Label*> (child);

        if (textLabel == nullptr || textLabel->getText().isEmpty() || textLabel->isBeingEdited())
            continue;

        auto& look = textLabel->getLookAndFeel();
        const auto font = look.getLabelFont (*textLabel);
        const auto area = look.getLabelBorderSize (*textLabel).subtractedFrom (textLabel->getBounds());

        g.setColour (colours::text.withMultipliedAlpha (textLabel->isEnabled() ? 1.0f : 0.5f));
        g.setFont (font);
        g.drawFittedText (textLabel->getText(), area, textLabel->getJustificationType(),
                          juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                          textLabel->getMinimumHorizontalScale());
    }
}

//==============================================================================
ArtButton::ArtButton (const juce::String& buttonText) : juce::TextButton (buttonText)
{
    setTitle (buttonText);
    setDescription (buttonText);
}

ArtButton::~ArtButton() = default;

void ArtButton::setLetteringFrame (int frame, int count)
{
    letteringFrame = frame;
    letteringCount = count;
    repaint();
}

void ArtButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();

    if (skin == nullptr || ! usable (skin->button))
    {
        juce::TextButton::paintButton (g, highlighted, down);
        return;
    }

    // Cells: normal, on or pressed, and hover when the strip has a third cell.
    const int count = skin->manifest.frames ("button", 2);
    const int wanted = down || getToggleState() ? 1 : (count > 2 && highlighted ? 2 : 0);
    const float pixelScale = skin->pixelScale (g);

    // Art that does not decode leaves the button to the look-and-feel, text and all.
    if (! skin->button->drawFrame (g, bounds, pixelScale, wanted, count))
    {
        juce::TextButton::paintButton (g, highlighted, down);
        return;
    }

    const auto* words = skin->art ("words");

    if (usable (words) && letteringFrame >= 0 && letteringCount > 0
        && words->drawFrame (g, bounds, pixelScale, letteringFrame, letteringCount))
        return;

    const auto textArea = bounds.reduced (0.1f * bounds.getWidth(), 0.3f * bounds.getHeight());
    drawValueText (g, *skin, getButtonText(), textArea, juce::Justification::centred, pixelScale,
                   getToggleState() ? colours::background : colours::text);
}

//==============================================================================
ButtonGroup::ButtonGroup (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
                          const juce::String& title)
{
    setTitle (title);
    setDescription (title);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    parameter = state.getParameter (parameterID);

    if (parameter == nullptr)
        return;

    const auto values = parameter->getAllValueStrings();
    const int radioGroupId = nextRadioGroupId();

    for (int i = 0; i < values.size(); ++i)
    {
        auto* button = buttons.add (new ArtButton (values[i]));
        button->setDescription (title + ": " + values[i]);
        button->setClickingTogglesState (true);
        button->setRadioGroupId (radioGroupId, juce::dontSendNotification);

        int edges = 0;

        if (i < values.size() - 1)
            edges |= juce::Button::ConnectedOnRight;

        if (i > 0)
            edges |= juce::Button::ConnectedOnLeft;

        button->setConnectedEdges (edges);

        // The radio group turns the other buttons off with a click of their own: only the button
        // that ends up on sets the parameter.
        button->onClick = [this, i] {
            if (attachment != nullptr && buttons[i]->getToggleState())
                attachment->setValueAsCompleteGesture (valueOfButton (i));
        };

        addAndMakeVisible (button);
    }

    attachment = std::make_unique<juce::ParameterAttachment> (
        *parameter, [this] (float value) { showParameterValue (buttonOfValue (value)); }, state.undoManager);
    attachment->sendInitialUpdate();
}

ButtonGroup::~ButtonGroup() = default;

float ButtonGroup::valueOfButton (int index) const
{
    const int last = buttons.size() - 1;
    return parameter->convertFrom0to1 (last > 0 ? (float) index / (float) last : 0.0f);
}

float ButtonGroup::buttonOfValue (float value) const
{
    return parameter->convertTo0to1 (value) * (float) juce::jmax (0, buttons.size() - 1);
}

void ButtonGroup::showParameterValue (float value)
{
    // Far-off values are left out before rounding, which would overflow.
    const bool near = std::isfinite (value) && std::abs (value) < 1.0e6f;
    const int index = near ? juce::roundToInt (value) : -1;

    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState (i == index, juce::dontSendNotification);
}

void ButtonGroup::resized()
{
    const int count = buttons.size();

    if (count == 0)
        return;

    auto area = getLocalBounds();
    const bool stacked = vertical || getWidth() < getHeight();

    // Each cell takes an even share of what is left, so the odd pixels go to the later buttons.
    for (int i = 0; i < count; ++i)
    {
        auto* button = buttons[i];

        if (stacked)
            button->setBounds (area.removeFromTop (area.getHeight() / (count - i)));
        else
            button->setBounds (area.removeFromLeft (area.getWidth() / (count - i)));
    }
}

void ButtonGroup::setVertical (bool shouldBeVertical)
{
    vertical = shouldBeVertical;
    resized();
}

void ButtonGroup::setSkin (const Skin* newSkin)
{
    for (auto* button : buttons)
    {
        button->skin = newSkin;
        button->repaint();
    }
}

void ButtonGroup::setHelpText (const juce::String& text)
{
    juce::Component::setHelpText (text);

    for (auto* button : buttons)
        button->setHelpText (text);
}

} // namespace kq
