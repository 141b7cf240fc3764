#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>

namespace vorl::clap
{

// A size in the host's physical pixels.
struct PixelSize
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator== (const PixelSize& other) const noexcept { return width == other.width && height == other.height; }
    bool operator!= (const PixelSize& other) const noexcept { return ! (*this == other); }
};

// The processor's editor as the host's window sees it: a plain component that holds the editor,
// converts between the host's physical pixels and the editor's own units, applies the host's
// scale, and asks the host to follow when the editor resizes itself. Works for any editor: it only
// uses what every juce::AudioProcessorEditor offers (resizability, its constrainer, its scale).
// Lives and dies on the message thread.
class EditorWindow final : public juce::Component
{
public:
    // Asks the host to resize its window to a size in physical pixels; false when refused.
    using ResizeRequest = std::function<bool (PixelSize)>;

    EditorWindow (juce::AudioProcessor& processor, ResizeRequest requestResize);
    ~EditorWindow() override;

    // False when the processor gave no editor.
    bool hasEditor() const noexcept { return editor != nullptr; }

    bool isResizable() const noexcept;

    // Current size, physical pixels.
    PixelSize pixelSize() const;

    // The nearest size, in physical pixels, that the editor accepts in place of the one given.
    PixelSize adjustPixelSize (PixelSize wanted) const;

    // Resizes to a size in physical pixels; false when the editor cannot take exactly that size.
    bool setPixelSize (PixelSize wanted);

    // Takes the host's UI scale (2 means 200 %) in place of the desktop's; false for a bad value.
    bool setHostScale (double scale);

    // Whether the host should keep the aspect ratio, and which; false when nothing to say.
    bool aspectRatio (std::uint32_t& width, std::uint32_t& height) const;

    // Embeds the window into the host's X11 window; false when it could not be created.
    bool attachTo (unsigned long parentWindow);

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;

private:
    double platformScale() const;
    double totalScale() const;
    juce::Point<int> toEditorUnits (PixelSize) const;
    PixelSize toPixels (juce::Point<int> editorSize) const;
    juce::Point<int> constrain (juce::Point<int> editorSize) const;
    void placeEditor (juce::Point<int> editorSize);
    void fitToEditor();
    juce::Rectangle<int> fittedBounds() const;

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    ResizeRequest requestResize;
    double hostScale = 0.0;
    juce::Point<int> acceptedSize;
    bool placing = false;
};

} // namespace vorl::clap
