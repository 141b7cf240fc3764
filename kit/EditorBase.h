#pragma once

#include "ArtStore.h"
#include "JuceCompat.h"
#include "LookAndFeel.h"
#include "PixelCache.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kq
{

/** The base of a product's plug-in editor, authored at a fixed design size. It opens at the design
    size scaled to the display, resizes freely with the design letter-boxed into the window on whole
    pixels, and paints the product's panel art (or a title strip without it), the maker's logo badge
    and the About panel behind it. */
class EditorBase : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    EditorBase (juce::AudioProcessor&, const ArtSource&, int designWidth, int designHeight);
    EditorBase (juce::AudioProcessor&, int designWidth, int designHeight);
    ~EditorBase() override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    /** Lays out the product's own children inside the content area (editor pixels). */
    virtual void layoutContent (juce::Rectangle<int> area);

    /** Called after releaseArtMemory dropped the decoded pictures. */
    virtual void artReleased();

    /** Makes the editor resizable from the design size up to 6000 x 6000 and gives it its opening
        size. A product editor calls it as the last step of its constructor. */
    void setDefaultSize();

    /** The factor the design size is multiplied by to open: from the smaller of the primary
        display's and the mouse display's usable areas, within 1 .. 1.5 (1.5 without a display). */
    static float openingScale (int designWidth, int designHeight);

    /** openingScale for given usable areas; an empty rectangle is a display that is not there. */
    static float openingScaleFor (juce::Rectangle<int> primaryArea, juce::Rectangle<int> mouseArea, int designWidth,
                                  int designHeight);

    /** The letter-boxed design rectangle in editor pixels. */
    juce::Rectangle<int> getDesignArea() const;

    /** Editor pixels per design pixel, quantised so the design width is a whole number of pixels. */
    float getUiScale() const;

    /** The manifest's layout rectangle of that name (or the fallback), in editor pixels. */
    juce::Rectangle<int> place (const juce::String& name, juce::Rectangle<float> fallback) const;

    /** The area handed to layoutContent. */
    juce::Rectangle<int> getContentArea() const;

    /** Where the logo badge goes. */
    juce::Rectangle<int> logoBounds() const;

    /** Frees the decoded pictures of the editor's store, for every editor that shares it. */
    void releaseArtMemory();

    /** Opens the About panel. */
    void logoClicked();

    /** The tiled backdrop and the vignette over the letter-box bars, when the art has a backdrop. */
    void paintBackdrop (juce::Graphics&);

    /** The maker's logo as a button. */
    class LogoBadge : public juce::Button
    {
    public:
        LogoBadge();
        ~LogoBadge() override;

        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override;

        const Skin* skin = nullptr;
        juce::Rectangle<float> artArea;

    private:
        // The ring marks focus reached from the keyboard, never from a click on the badge.
        bool showsFocusRing = false;
    };

    /** The product's name and version and the maker's address, over the whole editor. */
    class AboutPanel : public juce::Component
    {
    public:
        AboutPanel();
        ~AboutPanel() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        LookAndFeel lookAndFeel;
        juce::Label nameLabel, versionLabel, taglineLabel;
        juce::TextButton linkButton, closeButton;
    };

    std::unique_ptr<AboutPanel> aboutPanel;
    juce::SharedResourcePointer<ArtStoreCache> artCache;
    Skin skin;
    LogoBadge logoBadge;
    LookAndFeel lookAndFeel;
    int designWidth = 0;
    int designHeight = 0;

private:
    void timerCallback() override;
    bool hasPanelArt() const;

    // The panel and its lettering, resampled once to the window's pixels.
    PixelCache panelPixels, letteringPixels;

    // In an LV2 host, keeps the editor filling the host's window at the desktop's scale.
    std::unique_ptr<compat::HostAreaFollower> hostArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorBase)
};

} // namespace kq
