#include "ClapEditor.h"

#include <cmath>

namespace vorl::clap
{

EditorWindow::EditorWindow (juce::AudioProcessor& processor, ResizeRequest request)
    : requestResize (std::move (request))
{
    setOpaque (true);
    editor.reset (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return;

    addAndMakeVisible (*editor);
    acceptedSize = { editor->getWidth(), editor->getHeight() };
    fitToEditor();
}

EditorWindow::~EditorWindow()
{
    // The editor tells its processor it is going; it must go while the processor still exists.
    juce::PopupMenu::dismissAllActiveMenus();
    editor.reset();
}

bool EditorWindow::isResizable() const noexcept
{
    return editor != nullptr && editor->isResizable();
}

PixelSize EditorWindow::pixelSize() const
{
    return toPixels (acceptedSize);
}

PixelSize EditorWindow::adjustPixelSize (PixelSize wanted) const
{
    if (! isResizable())
        return pixelSize();
    return toPixels (constrain (toEditorUnits (wanted)));
}

bool EditorWindow::setPixelSize (PixelSize wanted)
{
    if (editor == nullptr)
        return false;

    const auto units = toEditorUnits (wanted);
    if (! isResizable())
        return units == acceptedSize;

    const auto allowed = constrain (units);
    placeEditor (allowed);
    return allowed == units;
}

bool EditorWindow::setHostScale (double scale)
{
    if (! std::isfinite (scale) || scale <= 0.0)
        return false;

    hostScale = scale;
    if (editor != nullptr)
    {
        // JUCE already scales the window by the desktop's factor; the editor makes up the rest.
        const juce::ScopedValueSetter<bool> guard (placing, true);
        editor->setScaleFactor (static_cast<float> (hostScale / platformScale()));
        fitToEditor();
    }
    return true;
}

bool EditorWindow::aspectRatio (std::uint32_t& width, std::uint32_t& height) const
{
    if (editor == nullptr)
        return false;

    const auto* constrainer = editor->getConstrainer();
    if (constrainer == nullptr || ! (constrainer->getFixedAspectRatio() > 0.0))
        return false;

    constexpr double ratioDenominator = 10000.0;
    width = static_cast<std::uint32_t> (std::lround (constrainer->getFixedAspectRatio() * ratioDenominator));
    height = static_cast<std::uint32_t> (ratioDenominator);
    return width > 0;
}

bool EditorWindow::attachTo (unsigned long parentWindow)
{
    if (editor == nullptr || parentWindow == 0)
        return false;

    addToDesktop (0, reinterpret_cast<void*> (parentWindow));
    if (getPeer() == nullptr)
        return false;

    // The window now knows its display, whose scale may differ from the guess made before.
    if (hostScale > 0.0)
        setHostScale (hostScale);

    setVisible (true);
    return true;
}

void EditorWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void EditorWindow::resized()
{
    // JUCE asks a resized window to repaint before it tells the window its new size, and the window
    // drops what lies outside the old one: the new part of an enlarged window would wait for an
    // expose event. Now both agree on the size, so the whole window is asked for.
    repaint();

    if (placing || editor == nullptr || getLocalBounds() == fittedBounds())
        return;

    // The host resized our window itself instead of telling us through set_size: the editor follows.
    const auto scale = platformScale();
    const auto pixels = [scale] (int units) {
        return static_cast<std::uint32_t> (std::max (1, juce::roundToInt (units * scale)));
    };
    placeEditor (constrain (toEditorUnits ({ pixels (getWidth()), pixels (getHeight()) })));
}

void EditorWindow::childBoundsChanged (juce::Component* child)
{
    if (placing || editor == nullptr || child != editor.get())
        return;

    const juce::Point<int> now { editor->getWidth(), editor->getHeight() };
    if (now == acceptedSize)
        return;

    // The editor resized itself (its corner, or its own code): the host's window has to follow.
    const auto previous = acceptedSize;
    {
        const juce::ScopedValueSetter<bool> guard (placing, true);
        acceptedSize = now;
        fitToEditor();
    }

    if (requestResize != nullptr && ! requestResize (toPixels (now)))
        placeEditor (previous);
}

double EditorWindow::platformScale() const
{
    if (auto* peer = getPeer())
        return peer->getPlatformScaleFactor();

    auto& desktop = juce::Desktop::getInstance();
    if (const auto* display = desktop.getDisplays().getPrimaryDisplay())
        return display->scale / static_cast<double> (desktop.getGlobalScaleFactor());
    return 1.0;
}

double EditorWindow::totalScale() const
{
    return hostScale > 0.0 ? hostScale : platformScale();
}

juce::Point<int> EditorWindow::toEditorUnits (PixelSize pixels) const
{
    const auto scale = totalScale();
    return { std::max (1, juce::roundToInt (pixels.width / scale)),
             std::max (1, juce::roundToInt (pixels.height / scale)) };
}

PixelSize EditorWindow::toPixels (juce::Point<int> editorSize) const
{
    const auto scale = totalScale();
    return { static_cast<std::uint32_t> (std::max (1, juce::roundToInt (editorSize.x * scale))),
             static_cast<std::uint32_t> (std::max (1, juce::roundToInt (editorSize.y * scale))) };
}

juce::Point<int> EditorWindow::constrain (juce::Point<int> editorSize) const
{
    auto width = std::max (1, editorSize.x);
    auto height = std::max (1, editorSize.y);

    const auto* constrainer = editor != nullptr ? editor->getConstrainer() : nullptr;
    if (constrainer == nullptr)
        return { width, height };

    const auto minWidth = std::max (1, constrainer->getMinimumWidth());
    const auto minHeight = std::max (1, constrainer->getMinimumHeight());
    const auto maxWidth = std::max (minWidth, constrainer->getMaximumWidth());
    const auto maxHeight = std::max (minHeight, constrainer->getMaximumHeight());
    width = juce::jlimit (minWidth, maxWidth, width);
    height = juce::jlimit (minHeight, maxHeight, height);

    // With a fixed ratio, the size that fits inside the one asked for: the longer side gives way.
    const auto ratio = constrainer->getFixedAspectRatio();
    if (ratio > 0.0)
    {
        if (width > height * ratio)
            width = juce::jlimit (minWidth, maxWidth, juce::roundToInt (height * ratio));
        else
            height = juce::jlimit (minHeight, maxHeight, juce::roundToInt (width / ratio));
    }
    return { width, height };
}

void EditorWindow::placeEditor (juce::Point<int> editorSize)
{
    const juce::ScopedValueSetter<bool> guard (placing, true);
    editor->setBounds (0, 0, editorSize.x, editorSize.y);
    acceptedSize = editorSize;
    fitToEditor();
}

void EditorWindow::fitToEditor()
{
    editor->setTopLeftPosition (0, 0);
    const auto fitted = fittedBounds();
    setSize (fitted.getWidth(), fitted.getHeight());
}

juce::Rectangle<int> EditorWindow::fittedBounds() const
{
    return getLocalArea (editor.get(), editor->getLocalBounds()).getSmallestIntegerContainer().withZeroOrigin();
}

} // namespace vorl::clap
