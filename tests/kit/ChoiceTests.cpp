/*
 * Tests the kit's choice widgets. kq::ButtonGroup makes one radio ArtButton per step of a stepped
 * parameter in an AudioProcessorValueTreeState and keeps buttons and parameter in step both ways.
 * kq::ArtButton draws the cell of a skin strip that matches its state, and kq::Selector is a
 * ComboBox that either cycles on a click or opens its menu, and can draw its item as art. Each
 * fixture test runs against a StubProcessor built from choiceParameters. HostView and ClickCounter
 * record what a host and button listeners see, and the render helpers paint offscreen so pixels
 * can be read back through the fixture art's cell colours. Button clicks reach the parameter only
 * after deliverPendingMessages runs the message loop.
 */
#include <Choices.h>
#include <FixtureArt.h>
#include <KitTestEditor.h>
#include <LookAndFeel.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace
{

using kq::test::deliverPendingMessages;
using kq::test::differingPixels;
using kq::test::StubProcessor;

// A choice parameter "mode" (Slow, Medium, Fast; Fast to begin with), a stepped parameter
// "voices" (1 to 4 in whole steps, 3 to begin with) and a choice of one, "solo".
StubProcessor::Parameters choiceParameters()
{
    StubProcessor::Parameters parameters;
    // The last argument is the default index, 2, which is Fast.
    parameters.push_back (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "mode", 1 }, "Mode", juce::StringArray { "Slow", "Medium", "Fast" }, 2));
    // Not a choice parameter: its range of 1 to 4 in steps of 1 gives four values. withDiscrete
    // marks it as stepped.
    parameters.push_back (std::make_unique<juce::AudioProcessorValueTreeState::Parameter> (
        juce::ParameterID { "voices", 1 }, "Voices", juce::NormalisableRange<float> (1.0f, 4.0f, 1.0f), 3.0f,
        juce::AudioProcessorValueTreeStateParameterAttributes().withDiscrete (true)));
    // With a single item, the group built from it has a single button.
    parameters.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "solo", 1 }, "Solo",
                                                                        juce::StringArray { "Only" }, 0));
    return parameters;
}

// What a host sees of a parameter: its gestures and values, in order.
struct HostView : public juce::AudioProcessorParameter::Listener
{
    // Listening only between construction and destruction lets a HostView in a block record just
    // what happens inside that block.
    explicit HostView (juce::AudioProcessorParameter& watched) : parameter (watched) { parameter.addListener (this); }
    ~HostView() override { parameter.removeListener (this); }

    // The expected event texts rest on juce::String's float formatting, which writes 0 as "0", 0.5
    // as "0.5" and 1 as "1".
    void parameterValueChanged (int, float value) override { events.add ("value " + juce::String (value)); }
    void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }

    juce::AudioProcessorParameter& parameter;
    juce::StringArray events;
};

// Counts clicks on every button of a group.
struct ClickCounter : public juce::Button::Listener
{
    explicit ClickCounter (kq::ButtonGroup& watched) : group (watched)
    {
        // It listens to the buttons that exist when it is made, so it must be built after the
        // group has made them.
        for (auto* button : group.buttons)
            button->addListener (this);
    }
    ~ClickCounter() override
    {
        for (auto* button : group.buttons)
            button->removeListener (this);
    }

    void buttonClicked (juce::Button*) override { ++clicks; }

    kq::ButtonGroup& group;
    int clicks = 0;
};

class ChoiceTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    // Declared after juce, so the GUI side is already running when the processor and its
    // parameters are built.
    StubProcessor processor { choiceParameters() };
    kq::LookAndFeel look;

    // Which buttons are on, as a string of 0 and 1.
    static std::string onButtons (const kq::ButtonGroup& group)
    {
        std::string states;

        for (auto* button : group.buttons)
            states += button->getToggleState() ? '1' : '0';

        return states;
    }

    static juce::Image snapshot (juce::Component& component)
    {
        // The snapshot is clipped to the component's bounds and taken at scale 1, so its pixels
        // map one-to-one onto the component.
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    static juce::Image render (kq::ArtButton& button, bool highlighted, bool down)
    {
        // Calling paintButton directly sets the hover and pressed states without any mouse.
        return kq::test::render (button.getWidth(), button.getHeight(),
                                 [&] (juce::Graphics& g) { button.paintButton (g, highlighted, down); });
    }

    static juce::MouseEvent click (juce::Component& target, juce::ModifierKeys::Flags button)
    {
        auto& source = *juce::Desktop::getInstance().getMouseSource (0);
        // The event is at (0, 0) with zero pressure and tilt, with target as both the event and
        // originating component. It counts one click and no drag, and only the modifier flags
        // vary.
        return { source,
                 {},
                 juce::ModifierKeys (button),
                 0.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 &target,
                 &target,
                 juce::Time(),
                 {},
                 juce::Time(),
                 1,
                 false };
    }
};

// Whether any pixel of a region differs from a colour. A stretched cell's outermost pixels blend
// with the cell beside it, so regions keep a pixel off the edges.
bool anyOtherThan (const juce::Image& image, juce::Rectangle<int> region, juce::Colour colour)
{
    // The region is half-open and stops at the first differing pixel. An empty region gives false.
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            if (image.getPixelAt (x, y) != colour)
                return true;

    return false;
}

} // namespace

// The first group of a process takes the first ID: a process of its own shows it.
TEST (ButtonGroupIds, ComeFromOneProcessWideCounter)
{
    // The threadsafe style runs the statement in a freshly started process, so the process-wide
    // counter starts there from where it begins.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // std::_Exit ends the child without destructors or exit handlers, so the only result that
    // comes back is the exit code.
    EXPECT_EXIT (
        {
            juce::ScopedJuceInitialiser_GUI juce;
            StubProcessor processor { choiceParameters() };
            kq::ButtonGroup first (processor.state, "mode", "Mode");
            kq::ButtonGroup second (processor.state, "voices", "Voices");
            const bool expected = first.buttons.getUnchecked (0)->getRadioGroupId() == 39680
                                  && first.buttons.getUnchecked (2)->getRadioGroupId() == 39680
                                  && second.buttons.getUnchecked (0)->getRadioGroupId() == 39681;
            std::_Exit (expected ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");

    // Two editors of one process, each with its group: never the same ID.
    juce::ScopedJuceInitialiser_GUI juce;
    // Other tests in this process may already have used IDs, so here only the step of one between
    // groups and the lower bound are checked.
    StubProcessor one { choiceParameters() }, other { choiceParameters() };
    kq::ButtonGroup inOne (one.state, "mode", "Mode");
    kq::ButtonGroup inOther (other.state, "mode", "Mode");
    EXPECT_EQ (inOther.buttons.getUnchecked (0)->getRadioGroupId(),
               inOne.buttons.getUnchecked (0)->getRadioGroupId() + 1);
    EXPECT_GE (inOne.buttons.getUnchecked (0)->getRadioGroupId(), 39680);
}

TEST_F (ChoiceTest, GroupLaysItsButtonsOutInEvenCells)
{
    kq::ButtonGroup group (processor.state, "mode", "Mode");
    ASSERT_EQ (group.buttons.size(), 3);

    struct Case
    {
        int width, height;
        bool vertical;
        juce::Rectangle<int> cells[3];
    };
    // The extent is split evenly and the last cell takes the remainder: 40 / 3 gives 13, 13, 14,
    // and 10 / 3 gives 3, 3, 4. A group taller than it is wide stacks even without setVertical,
    // while a square group stays a row.
    const Case cases[] = {
        { 300, 40, false, { { 0, 0, 100, 40 }, { 100, 0, 100, 40 }, { 200, 0, 100, 40 } } },
        { 40, 300, false, { { 0, 0, 40, 100 }, { 0, 100, 40, 100 }, { 0, 200, 40, 100 } } },
        { 300, 40, true, { { 0, 0, 300, 13 }, { 0, 13, 300, 13 }, { 0, 26, 300, 14 } } },
        { 10, 5, false, { { 0, 0, 3, 5 }, { 3, 0, 3, 5 }, { 6, 0, 4, 5 } } },
        { 40, 40, false, { { 0, 0, 13, 40 }, { 13, 0, 13, 40 }, { 26, 0, 14, 40 } } },
    };

    for (const auto& c : cases)
    {
        group.setVertical (c.vertical);
        group.setSize (c.width, c.height);

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (group.buttons.getUnchecked (i)->getBounds(), c.cells[i])
                << c.width << " x " << c.height << ", button " << i;
    }

    // A row's buttons join their neighbours, in a stack as well.
    EXPECT_EQ (group.buttons.getUnchecked (0)->getConnectedEdgeFlags(), juce::Button::ConnectedOnRight);
    EXPECT_EQ (group.buttons.getUnchecked (1)->getConnectedEdgeFlags(),
               juce::Button::ConnectedOnRight | juce::Button::ConnectedOnLeft);
    EXPECT_EQ (group.buttons.getUnchecked (2)->getConnectedEdgeFlags(), juce::Button::ConnectedOnLeft);

    kq::ButtonGroup solo (processor.state, "solo", "Solo");
    ASSERT_EQ (solo.buttons.size(), 1);
    // A lone button has no neighbour to join.
    EXPECT_EQ (solo.buttons.getUnchecked (0)->getConnectedEdgeFlags(), 0);
}

TEST_F (ChoiceTest, GroupWithoutAChoiceIsEmptyAndInert)
{
    // "missing" is not in the state at all, so there is no attachment. "gain" gets an attachment
    // yet no buttons. For both, showParameterValue must do nothing with no buttons to set.
    for (const auto* id : { "missing", "gain" })
    {
        kq::ButtonGroup group (processor.state, id, "Nothing");
        group.setSize (300, 40);
        group.showParameterValue (1.0f);
        EXPECT_EQ (group.buttons.size(), 0) << id;
        EXPECT_EQ (group.getNumChildComponents(), 0) << id;
        EXPECT_EQ (group.attachment == nullptr, juce::String (id) == "missing") << id;
    }
}

TEST_F (ChoiceTest, GroupFollowsItsParameterBothWays)
{
    auto* mode = processor.state.getParameter ("mode");
    kq::ButtonGroup group (processor.state, "mode", "Mode");
    ClickCounter clicks (group);
    EXPECT_EQ (onButtons (group), "001") << "the parameter's value at once";

    {
        HostView host (*mode);
        // On the message thread the change is shown at once, with no messages delivered. Since it
        // comes from the host, the group begins no gesture.
        mode->setValueNotifyingHost (0.0f);
        EXPECT_EQ (onButtons (group), "100");
        EXPECT_EQ (clicks.clicks, 0) << "the host's change is shown, not clicked";
        EXPECT_EQ (host.events.joinIntoString (", "), "value 0") << "and the group answers nothing";
    }

    {
        HostView host (*mode);
        // triggerClick posts its click as a message, so nothing happens until the messages are
        // delivered. Index 1 of three values is the normalised value 0.5.
        group.buttons.getUnchecked (1)->triggerClick();
        deliverPendingMessages();
        EXPECT_EQ (onButtons (group), "010");
        EXPECT_EQ (host.events.joinIntoString (", "), "begin, value 0.5, end") << "one complete gesture";
        EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (*mode).getIndex(), 1);

        group.buttons.getUnchecked (1)->triggerClick();
        deliverPendingMessages();
        EXPECT_EQ (onButtons (group), "010") << "the button that is on stays on";
        EXPECT_EQ (host.events.size(), 3) << "and the value it sets is the one already there";
    }

    {
        // The button the radio group turns off is clicked too, but sets nothing, even when it
        // shows another value than the parameter's.
        group.showParameterValue (0.0f);
        // The parameter is 0.5 but button 0 was shown as on. Clicking button 2 must send 1 alone,
        // without a value from the button turned off.
        HostView host (*mode);
        group.buttons.getUnchecked (2)->triggerClick();
        deliverPendingMessages();
        EXPECT_EQ (onButtons (group), "001");
        EXPECT_EQ (host.events.joinIntoString (", "), "begin, value 1, end");
    }

    struct Case
    {
        float value;
        const char* on;
    };
    clicks.clicks = 0;
    // The value is a step index, rounded to the nearest one, so 1.4 shows button 1 and -0.4 shows
    // button 0. A value that rounds outside 0 to 2, or is NaN, turns every button off.
    const Case cases[] = {
        { 1.4f, "010" },
        { 1.6f, "001" },
        { 0.0f, "100" },
        { -0.4f, "100" },
        { 7.0f, "000" },
        { -1.0f, "000" },
        { std::numeric_limits<float>::quiet_NaN(), "000" },
        { 1.0e30f, "000" },
        { -1.0e30f, "000" },
    };

    for (const auto& c : cases)
    {
        group.showParameterValue (c.value);
        EXPECT_EQ (onButtons (group), c.on) << c.value;
    }

    EXPECT_EQ (clicks.clicks, 0) << "showing a value clicks nothing";
}

TEST_F (ChoiceTest, GroupHearsTheHostThreadOnlyOnTheMessageThread)
{
    kq::ButtonGroup group (processor.state, "mode", "Mode");
    EXPECT_EQ (onButtons (group), "001");

    // The change comes from another thread, so the group must defer it to the message thread. 0.5
    // is Medium.
    std::thread host ([&] { processor.state.getParameter ("mode")->setValueNotifyingHost (0.5f); });
    host.join();
    EXPECT_EQ (onButtons (group), "001") << "nothing changes on the host's thread";

    deliverPendingMessages();
    EXPECT_EQ (onButtons (group), "010");
}

// Any parameter with steps works: the buttons stand for its steps, whatever its range.
TEST_F (ChoiceTest, GroupBindsASteppedParameterByItsSteps)
{
    auto* voices = processor.state.getParameter ("voices");
    kq::ButtonGroup group (processor.state, "voices", "Voices");
    ASSERT_EQ (group.buttons.size(), 4);
    // With steps 1, 2, 3 and 4, the value 3 is the third button.
    EXPECT_EQ (onButtons (group), "0010") << "3 voices";

    group.buttons.getUnchecked (1)->triggerClick();
    deliverPendingMessages();
    // Button 1 stands for the second step, 2 voices.
    EXPECT_EQ (voices->convertFrom0to1 (voices->getValue()), 2.0f);
    EXPECT_EQ (onButtons (group), "0100");

    voices->setValueNotifyingHost (voices->convertTo0to1 (4.0f));
    EXPECT_EQ (onButtons (group), "0001");
}

TEST_F (ChoiceTest, WidgetsGiveAccessibilityClientsTheirTexts)
{
    kq::ButtonGroup group (processor.state, "mode", "Mode");
    EXPECT_EQ (group.getTitle(), "Mode");
    EXPECT_EQ (group.getDescription(), "Mode");
    // Accessibility clients can step into the buttons, while keyboard focus does not move through
    // the group as a container.
    EXPECT_TRUE (group.isFocusContainer());
    EXPECT_FALSE (group.isKeyboardFocusContainer());

    const char* values[] = { "Slow", "Medium", "Fast" };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (group.buttons.getUnchecked (i)->getTitle(), values[i]);
        // Each button's description joins the group's title and the value it stands for.
        EXPECT_EQ (group.buttons.getUnchecked (i)->getDescription(), juce::String ("Mode: ") + values[i]);
    }

    group.setHelpText ("How fast it lets go");
    EXPECT_EQ (group.getHelpText(), "How fast it lets go");

    // The group's help text is copied to every button.
    for (auto* button : group.buttons)
        EXPECT_EQ (button->getHelpText(), "How fast it lets go");

    const kq::Skin skin;
    group.setSkin (&skin);

    // setSkin passes the same skin to each button.
    for (auto* button : group.buttons)
        EXPECT_EQ (button->skin, &skin);

    kq::ArtButton button ("Bypass");
    EXPECT_EQ (button.getTitle(), "Bypass");
    EXPECT_EQ (button.getDescription(), "Bypass");

    kq::Selector selector ("Curve", kq::Selector::Mode::popup);
    // The text goes into the title, not the component name.
    EXPECT_EQ (selector.getName(), "");
    EXPECT_EQ (selector.getTitle(), "Curve");
    EXPECT_EQ (selector.getDescription(), "Curve");
}

TEST_F (ChoiceTest, ArtButtonDrawsTheCellOfItsState)
{
    struct Case
    {
        const char* layer; // null: no manifest, two cells
        int cells;
        bool on, highlighted, down;
        int cell;
    };
    // In a strip of two, cell 1 means on or pressed and hover has no cell. With three cells, cell
    // 2 is hover while off. On or pressed shows cell 1 even while hovered. A single cell serves
    // every state.
    const Case cases[] = {
        { nullptr, 2, false, false, false, 0 },
        { nullptr, 2, false, true, false, 0 }, // no hover cell in a strip of two
        { nullptr, 2, true, false, false, 1 },
        { nullptr, 2, false, true, true, 1 },
        { R"({"frames":{"button":3}})", 3, false, true, false, 2 },
        { R"({"frames":{"button":3}})", 3, true, true, false, 1 },
        { R"({"frames":{"button":3}})", 3, false, false, true, 1 },
        { R"({"frames":{"button":3}})", 3, false, false, false, 0 },
        { R"({"frames":{"button":1}})", 1, true, true, true, 0 },
    };

    for (const auto& c : cases)
    {
        // The strip has 30 x 10 cells and the button is 60 x 20, so each cell is stretched to
        // twice its size. (2, 2) lies well inside it.
        const kq::test::FixtureSkin art (
            [&] (auto& table) { table.addManifest (c.layer).addStrip ("button", { 1 }, c.cells, 30, 10); });

        kq::ArtButton button ("Go");
        button.setSize (60, 20);
        button.skin = &art.skin;
        button.setToggleState (c.on, juce::dontSendNotification);

        const auto hit = kq::test::whichCell (render (button, c.highlighted, c.down).getPixelAt (2, 2));
        EXPECT_EQ (hit.cell, c.cell) << (c.layer != nullptr ? c.layer : "no manifest") << " on " << c.on
                                     << " highlighted " << c.highlighted << " down " << c.down;
    }
}

TEST_F (ChoiceTest, ArtButtonLettersFromTheWordsStripOrWritesItsText)
{
    // The text goes in the middle: 10 % in from each side, 30 % from top and bottom.
    const juce::Rectangle<int> textArea { 6, 6, 48, 8 };
    // The fixture's colour for scale 1, cell 0: the button strip's off cell, which the text is
    // checked against.
    const auto buttonCell = kq::test::cellColour (1, 0);

    struct Case
    {
        bool words;
        int frame, count;
        bool lettered; // the words strip's cell, else the text
    };
    // The words strip's cell replaces the text only when the strip exists, the frame is not
    // negative and the count is positive.
    const Case cases[] = {
        { true, 3, 8, true },
        { true, -1, 8, false },
        { true, 3, 0, false },
        { false, 3, 8, false },
    };

    for (const auto& c : cases)
    {
        const kq::test::FixtureSkin art ([&] (auto& table) {
            table.addStrip ("button", { 1 }, 2, 30, 10);

            if (c.words)
                table.addStrip ("words", { 1 }, 8, 30, 10);
        });

        kq::ArtButton button ("GO");
        button.setSize (60, 20);
        button.skin = &art.skin;
        button.setLetteringFrame (c.frame, c.count);
        const auto image = render (button, false, false);
        const auto where = juce::String (c.words ? "words, " : "no words, ") + juce::String (c.frame) + " of "
                           + juce::String (c.count);

        if (c.lettered)
        {
            // Frame 3 of the eight-cell words strip fills the whole button, with no text drawn
            // over it.
            EXPECT_FALSE (anyOtherThan (image, image.getBounds().reduced (1), kq::test::cellColour (1, 3)))
                << where << ": the cell alone";
        }
        else
        {
            // 10 % of 60 is 6 and 30 % of 20 is 6, which leaves a 48 x 8 area from (6, 6) for the
            // text.
            EXPECT_TRUE (anyOtherThan (image, textArea, buttonCell)) << where << ": the text is written";
            // Rows 1 to 4 lie above the text area, so the text must not spill into them.
            EXPECT_FALSE (anyOtherThan (image, { 1, 1, 58, 4 }, buttonCell)) << where << ": inside its area";
        }
    }
}

TEST_F (ChoiceTest, ArtButtonWhoseArtDoesNotDecodeIsDrawnAsAPlainButton)
{
    // The skin still holds a button role, so the failure only shows when the bytes are decoded at
    // draw time.
    const kq::test::FixtureSkin brokenArt ([] (auto& table) { table.addUndecodable ("button"); });
    ASSERT_NE (brokenArt.skin.button, nullptr);

    kq::ArtButton broken ("GO"), plain ("GO");

    for (auto* button : { &broken, &plain })
    {
        button->setLookAndFeel (&look);
        button->setSize (60, 20);
    }

    broken.skin = &brokenArt.skin;
    // Pixel for pixel, art that will not decode looks like no art at all under the same
    // LookAndFeel.
    EXPECT_EQ (differingPixels (render (broken, false, false), render (plain, false, false)), 0);
    EXPECT_TRUE (anyOtherThan (render (plain, false, false), { 6, 6, 48, 8 }, kq::colours::panel)) << "with its text";

    for (auto* button : { &broken, &plain })
        button->setLookAndFeel (nullptr);
}

TEST_F (ChoiceTest, SelectorCyclesOnAClickOrOpensItsMenu)
{
    struct Case
    {
        kq::Selector::Mode mode;
        int items;
        int selected; // -1: none
        bool rightButton;
        int after;
        bool menu;
    };
    // In cycle mode a left click steps to the next item, wrapping from the last to the first, and
    // from none to the first. A right click in cycle mode changes nothing. With no items, and in
    // popup mode, the click asks for the menu instead.
    const Case cases[] = {
        { kq::Selector::Mode::cycle, 3, 2, false, 0, false },  { kq::Selector::Mode::cycle, 3, -1, false, 0, false },
        { kq::Selector::Mode::cycle, 3, 0, false, 1, false },  { kq::Selector::Mode::cycle, 3, 1, true, 1, false },
        { kq::Selector::Mode::cycle, 0, -1, false, -1, true }, { kq::Selector::Mode::popup, 3, 1, false, 1, true },
    };

    for (const auto& c : cases)
    {
        // Destroyed before any message is delivered, so a menu asked for is never opened.
        kq::Selector selector ("Curve", c.mode);
        selector.setSize (80, 24);

        for (int i = 0; i < c.items; ++i)
            selector.addItem ("Item " + juce::String (i), i + 1);

        selector.setSelectedItemIndex (c.selected, juce::dontSendNotification);
        int changes = 0;
        selector.onChange = [&] { ++changes; };

        // mouseDown is called directly, so no component peer or real mouse is needed.
        selector.mouseDown (click (selector, c.rightButton ? juce::ModifierKeys::rightButtonModifier
                                                           : juce::ModifierKeys::leftButtonModifier));
        const auto where =
            juce::String (c.items) + " items, " + juce::String (c.selected) + (c.rightButton ? ", right" : ", left");

        EXPECT_EQ (selector.getSelectedItemIndex(), c.after) << where;
        EXPECT_EQ (changes, c.after != c.selected ? 1 : 0) << where << ": listeners hear of it at once";
        EXPECT_EQ (selector.isPopupActive(), c.menu) << where;
    }
}

TEST_F (ChoiceTest, SelectorDrawsTheCellOfItsItem)
{
    struct Case
    {
        const char* layer; // null: no manifest
        const char* artName;
        int cells, items, selected, cell;
    };
    // Items past the last cell share the last cell, here items 3 and 4 with cell 2 of three, and
    // no selection shows cell 0. The frame count is read under the art's own name, "dial" as well
    // as "selector".
    const Case cases[] = {
        { R"({"frames":{"selector":3}})", "selector", 3, 5, 2, 2 },
        { R"({"frames":{"selector":3}})", "selector", 3, 5, 3, 2 },
        { R"({"frames":{"selector":3}})", "selector", 3, 5, 4, 2 },
        { R"({"frames":{"selector":3}})", "selector", 3, 5, 1, 1 },
        { R"({"frames":{"selector":3}})", "selector", 3, 5, -1, 0 },
        { nullptr, "selector", 5, 5, 3, 3 },
        { nullptr, "selector", 5, 5, 4, 4 },
        { R"({"frames":{"dial":4}})", "dial", 4, 2, 1, 1 },
    };

    for (const auto& c : cases)
    {
        const kq::test::FixtureSkin art (
            [&] (auto& table) { table.addManifest (c.layer).addStrip (c.artName, { 1 }, c.cells, 20, 6); });

        kq::Selector selector ("Curve", kq::Selector::Mode::cycle);
        selector.setLookAndFeel (&look);
        selector.setSize (80, 24);

        for (int i = 0; i < c.items; ++i)
            selector.addItem ("Item " + juce::String (i), i + 1);

        selector.setSelectedItemIndex (c.selected, juce::dontSendNotification);
        selector.setSkin (&art.skin, c.artName);
        ASSERT_TRUE (selector.hasArt());
        // The text colour is made transparent, so the text cannot show through the art.
        EXPECT_EQ (selector.findColour (juce::ComboBox::textColourId), juce::Colours::transparentBlack)
            << "the art carries the text";

        const auto image = snapshot (selector);
        EXPECT_EQ (kq::test::whichCell (image.getPixelAt (3, 3)).cell, c.cell) << c.artName << ", item " << c.selected;
        // Apart from a one-pixel border, every pixel is the selected cell's colour, which leaves
        // no room for text.
        EXPECT_FALSE (anyOtherThan (image, image.getBounds().reduced (1), kq::test::cellColour (1, c.cell)))
            << "no text over the art";
        selector.setLookAndFeel (nullptr);
    }
}

TEST_F (ChoiceTest, SelectorWithoutArtThatDrawsShowsItsTextInTheTextColour)
{
    const kq::test::FixtureSkin brokenArt ([] (auto& table) { table.addUndecodable ("selector"); });

    // Each call builds a fresh selector, so the renders share no state.
    auto render = [&] (const kq::Skin* skin, int selected) {
        kq::Selector selector ("Curve", kq::Selector::Mode::popup);
        selector.setLookAndFeel (&look);
        selector.setSize (120, 24);
        selector.addItemList ({ "Gentle", "Hard" }, 1);
        selector.setSelectedItemIndex (selected, juce::dontSendNotification);
        selector.setSkin (skin, "selector");
        // hasArt is true for the undecodable art as well, since the skin holds it.
        EXPECT_EQ (selector.hasArt(), skin != nullptr);
        const auto image = snapshot (selector);
        selector.setLookAndFeel (nullptr);
        return image;
    };

    // Selected and unselected renders differ only if the item's text is drawn while the art fails
    // to decode.
    EXPECT_GT (differingPixels (render (&brokenArt.skin, 1), render (&brokenArt.skin, -1)), 0)
        << "the item's text is there";
    EXPECT_EQ (differingPixels (render (&brokenArt.skin, 1), render (nullptr, 1)), 0)
        << "as a selector without art shows it";
}
