// The editor through the CLAP GUI extension: embedded into an X11 window of the host's, resized,
// scaled and taken down. Needs an X display; skipped with a message when there is none.

#include "LoadedLibrary.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "HostWindow.h"

namespace vorl::test
{
namespace
{

using ClapGui = LoadedLibrary;

// Plenty for an X server round trip and a few JUCE repaints; only ever a ceiling, never measured.
constexpr std::chrono::milliseconds settleBudget { 5000 };

// Sizes go through the scale and back as whole pixels, so a scaled size may be off by one.
constexpr long scaledPixelTolerance = 2;

#define VORL_SKIP_WITHOUT_DISPLAY()                                                                                    \
    if (! haveDisplay())                                                                                               \
    GTEST_SKIP() << "no X display: editor not tested (set DISPLAY, e.g. to an Xvfb server)"

TEST_F (ClapGui, OffersEmbeddedX11Only)
{
    TestHost host;
    PluginInstance vorl (*factory, host);
    ASSERT_NE (vorl.gui, nullptr);
    EXPECT_TRUE (vorl.gui->is_api_supported (vorl.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (vorl.gui->is_api_supported (vorl.plugin, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (vorl.gui->is_api_supported (vorl.plugin, "wayland", false));
    EXPECT_FALSE (vorl.gui->create (vorl.plugin, "wayland", false));
    EXPECT_FALSE (vorl.gui->create (vorl.plugin, CLAP_WINDOW_API_X11, true));

    const char* api = nullptr;
    auto floating = true;
    ASSERT_TRUE (vorl.gui->get_preferred_api (vorl.plugin, &api, &floating));
    EXPECT_STREQ (api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE (floating);

    std::uint32_t width = 0, height = 0;
    EXPECT_FALSE (vorl.gui->get_size (vorl.plugin, &width, &height)) << "no size before create";
    EXPECT_FALSE (vorl.gui->set_size (vorl.plugin, 100, 100));
}

// A host is told what the editor supports whatever it offers (some hosts ask once, on a probe
// instance whose host offers nothing). The editor itself needs the host's timer or descriptor
// callbacks to run its events: without either, create is refused and leaves nothing behind, so the
// next host's editor, made after it in the same process, still works. Either one alone is enough.
TEST_F (ClapGui, X11IsOfferedToEveryHostAndRunsWhereTheHostCanDriveIt)
{
    struct Case
    {
        const char* name;
        HostOffers offers;
    };
    for (const auto& c : { Case { "no extensions", { false, false, false, false, false } },
                           Case { "timers only", { false, false, true, false } },
                           Case { "descriptors only", { false, false, false, true } }, Case { "every extension", {} } })
    {
        SCOPED_TRACE (c.name);
        const auto drivable = c.offers.timers || c.offers.fds;
        TestHost host (c.offers);
        PluginInstance vorl (*factory, host);
        ASSERT_NE (vorl.gui, nullptr);
        EXPECT_TRUE (vorl.gui->is_api_supported (vorl.plugin, CLAP_WINDOW_API_X11, false));
        const char* api = nullptr;
        auto floating = true;
        ASSERT_TRUE (vorl.gui->get_preferred_api (vorl.plugin, &api, &floating));
        EXPECT_STREQ (api, CLAP_WINDOW_API_X11);
        EXPECT_FALSE (floating);

        if (! drivable)
        {
            EXPECT_FALSE (vorl.gui->create (vorl.plugin, CLAP_WINDOW_API_X11, false)) << "nothing would run its events";
            std::uint32_t width = 0, height = 0;
            EXPECT_FALSE (vorl.gui->get_size (vorl.plugin, &width, &height)) << "no editor was left behind";
            EXPECT_FALSE (vorl.gui->show (vorl.plugin));
            vorl.gui->destroy (vorl.plugin);
            EXPECT_FALSE (vorl.gui->create (vorl.plugin, CLAP_WINDOW_API_X11, false));
            continue;
        }
        if (! haveDisplay())
            continue; // the editor needs an X server; the answers above do not

        ASSERT_TRUE (vorl.gui->create (vorl.plugin, CLAP_WINDOW_API_X11, false));
        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE (vorl.gui->get_size (vorl.plugin, &width, &height));
        HostWindow parent (width, height);
        ASSERT_TRUE (parent.isOpen());
        const auto window = x11Parent (parent.window);
        ASSERT_TRUE (vorl.gui->set_parent (vorl.plugin, &window));
        ASSERT_TRUE (vorl.gui->show (vorl.plugin));
        EXPECT_TRUE (host.runMainLoop (vorl.plugin, settleBudget, [&] {
            return parent.childSize() == std::pair<unsigned, unsigned> { width, height };
        })) << "the editor's window sits in ours at its size";
        vorl.gui->destroy (vorl.plugin);
        EXPECT_TRUE (host.runMainLoop (vorl.plugin, settleBudget, [&] { return parent.children().empty(); }))
            << "the editor's window is gone from ours";
    }
}

TEST_F (ClapGui, RefusedWhenNoXServerAnswers)
{
    // JUCE opens its X connection on first use, so the display is taken away before any editor.
    const auto* current = std::getenv ("DISPLAY");
    const auto hadDisplay = current != nullptr;
    const std::string saved = hadDisplay ? current : "";
    setenv ("DISPLAY", VORL_NO_DISPLAY, 1);
    {
        TestHost host;
        PluginInstance vorl (*factory, host);
        EXPECT_FALSE (vorl.gui->create (vorl.plugin, CLAP_WINDOW_API_X11, false));
    }
    if (! hadDisplay)
        unsetenv ("DISPLAY");
    else
        setenv ("DISPLAY", saved.c_str(), 1);
}

TEST_F (ClapGui, EmbedsResizesScalesAndGoes)
{
    VORL_SKIP_WITHOUT_DISPLAY();

    TestHost host;
    PluginInstance vorl (*factory, host);
    ASSERT_EQ (host.timers.size(), 1u);
    EXPECT_EQ (host.timers.begin()->second, 20u) << "JUCE's loop is pumped every 20 ms";
    EXPECT_FALSE (host.fds.empty()) << "JUCE's message queue is watched by the host";

    ASSERT_TRUE (vorl.gui->create (vorl.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (vorl.gui->create (vorl.plugin, CLAP_WINDOW_API_X11, false)) << "one editor at a time";
    EXPECT_TRUE (vorl.gui->set_scale (vorl.plugin, 1.0));
    EXPECT_TRUE (vorl.gui->can_resize (vorl.plugin));

    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE (vorl.gui->get_size (vorl.plugin, &width, &height));
    ASSERT_GT (width, 0u);
    ASSERT_GT (height, 0u);

    HostWindow parent (width, height);
    ASSERT_TRUE (parent.isOpen());
    const auto window = x11Parent (parent.window);
    ASSERT_TRUE (vorl.gui->set_parent (vorl.plugin, &window));
    ASSERT_TRUE (vorl.gui->show (vorl.plugin));

    const auto childIs = [&] (std::uint32_t w, std::uint32_t h) {
        return [&parent, w, h] { return parent.childSize() == std::pair<unsigned, unsigned> { w, h }; };
    };
    ASSERT_TRUE (host.runMainLoop (vorl.plugin, settleBudget, childIs (width, height)))
        << "the editor's window sits in ours at its size";
    const auto fdsWithEditor = host.fds.size();
    EXPECT_GT (fdsWithEditor, 1u) << "the X connection is watched too";

    clap_gui_resize_hints hints {};
    ASSERT_TRUE (vorl.gui->get_resize_hints (vorl.plugin, &hints));
    EXPECT_TRUE (hints.can_resize_horizontally && hints.can_resize_vertically);

    // A drag by the host: adjust, then set, and the window follows.
    auto newWidth = width + 123, newHeight = height + 45;
    ASSERT_TRUE (vorl.gui->adjust_size (vorl.plugin, &newWidth, &newHeight));
    ASSERT_TRUE (vorl.gui->set_size (vorl.plugin, newWidth, newHeight));
    std::uint32_t gotWidth = 0, gotHeight = 0;
    ASSERT_TRUE (vorl.gui->get_size (vorl.plugin, &gotWidth, &gotHeight));
    EXPECT_EQ (gotWidth, newWidth);
    EXPECT_EQ (gotHeight, newHeight);
    EXPECT_TRUE (host.runMainLoop (vorl.plugin, settleBudget, childIs (newWidth, newHeight)));

    // The host's scale replaces the desktop's: twice the pixels for the same editor.
    ASSERT_TRUE (vorl.gui->set_scale (vorl.plugin, 2.0));
    ASSERT_TRUE (vorl.gui->get_size (vorl.plugin, &gotWidth, &gotHeight));
    EXPECT_NEAR (static_cast<long> (gotWidth), 2L * newWidth, scaledPixelTolerance);
    EXPECT_NEAR (static_cast<long> (gotHeight), 2L * newHeight, scaledPixelTolerance);
    EXPECT_TRUE (host.runMainLoop (vorl.plugin, settleBudget, childIs (gotWidth, gotHeight)));
    EXPECT_FALSE (vorl.gui->set_scale (vorl.plugin, 0.0));
    EXPECT_FALSE (vorl.gui->set_scale (vorl.plugin, std::nan ("")));

    EXPECT_TRUE (vorl.gui->hide (vorl.plugin));
    EXPECT_TRUE (vorl.gui->show (vorl.plugin));
    vorl.gui->destroy (vorl.plugin);
    EXPECT_TRUE (host.runMainLoop (vorl.plugin, settleBudget, [&] { return parent.children().empty(); }))
        << "the editor's window is gone from ours";

    // A second editor after the first one.
    ASSERT_TRUE (vorl.gui->create (vorl.plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE (vorl.gui->set_parent (vorl.plugin, &window));
    vorl.gui->destroy (vorl.plugin);
}

} // namespace
} // namespace vorl::test
