// The CLAP plug-in's editor on screen in our test host: embedded in a host window through the GUI
// extension, seen in screenshots, and opened and closed while the host's audio thread processes.
// Run by run_in_xvfb.sh on a 1920 x 1080 screen of its own; the editor at the host's scale of 2
// (ScaleTold/*) and resized by the host (Resized/*) on a 3840 x 2160 one, where its window fits.

#include "AllocationTrap.h"
#include "FacePixels.h"
#include "LoadedLibrary.h"

#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "HostWindow.h"

namespace vorl::test
{
namespace
{

using ClapEditorOnScreen = LoadedLibrary;

constexpr int openings = 50;

// Ceilings for a busy machine, never measured: an editor decodes its art again after the last one
// freed it, and the X server paints when it gets to it.
constexpr std::chrono::milliseconds showBudget { 30000 };

// The editor at 1.5 times its 600 x 450 design, as the kit opens it on a 1920 x 1080 screen.
constexpr double uiScale = 1.5;

// One editor's life in the host: created, embedded and shown, seen with the face, destroyed.
class EmbeddedEditor
{
public:
    EmbeddedEditor (PluginInstance& vorlIn, HostWindow& parentIn) : vorl (vorlIn), parent (parentIn)
    {
        created = vorl.gui->create (vorl.plugin, CLAP_WINDOW_API_X11, false);
        if (! created)
            return;
        clap_window host {};
        host.api = CLAP_WINDOW_API_X11;
        host.x11 = parent.window;
        shown = vorl.gui->set_parent (vorl.plugin, &host) && vorl.gui->show (vorl.plugin);
    }

    ~EmbeddedEditor()
    {
        if (created)
            vorl.gui->destroy (vorl.plugin);
    }

    EmbeddedEditor (const EmbeddedEditor&) = delete;
    EmbeddedEditor& operator= (const EmbeddedEditor&) = delete;

    // Pumps the host's main loop until the editor's window shows the face and done() holds.
    bool showsTheFace (const std::function<bool()>& done = [] { return true; })
    {
        return vorl.host.runMainLoop (vorl.plugin, showBudget, [&] {
            const auto windows = parent.children();
            if (windows.empty())
                return false;
            window = windows.front();
            sighting = findFace (grabWindow (window), uiScale);
            return sighting.seen && done();
        });
    }

    PluginInstance& vorl;
    HostWindow& parent;
    bool created = false, shown = false;
    unsigned long window = 0;
    FaceSighting sighting;
};

TEST_F (ClapEditorOnScreen, ShowsTheFace)
{
    TestHost host;
    PluginInstance vorl (*factory, host);
    ASSERT_NE (vorl.gui, nullptr);

    HostWindow parent (900, 675);
    ASSERT_TRUE (parent.isOpen());
    {
        EmbeddedEditor editor (vorl, parent);
        ASSERT_TRUE (editor.created && editor.shown);
        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE (vorl.gui->get_size (vorl.plugin, &width, &height));
        EXPECT_EQ (width, 900u);
        EXPECT_EQ (height, 675u);

        const auto seen = editor.showsTheFace();
        const auto shot = grabWindow (editor.window);
        shot.writePng ("screenshots/clap_editor.png");
        ASSERT_TRUE (seen) << editor.sighting.describe();

        // The same picture with any one part painted over in a flat grey is no face: the check
        // looks at every part, where the layout puts it.
        for (const auto& part : checkedParts())
        {
            auto painted = shot;
            for (auto y = static_cast<int> (part.y * uiScale); y < static_cast<int> ((part.y + part.h) * uiScale); ++y)
                for (auto x = static_cast<int> (part.x * uiScale); x < static_cast<int> ((part.x + part.w) * uiScale);
                     ++x)
                    painted.set (editor.sighting.x + x, editor.sighting.y + y, { 128, 128, 128 });
            const auto without = findFace (painted, uiScale);
            EXPECT_FALSE (without.seen) << "with " << part.name << " painted over: " << without.describe();
        }
    }
    EXPECT_TRUE (host.runMainLoop (vorl.plugin, showBudget, [&] { return parent.children().empty(); }))
        << "the editor's window is gone from ours";
}

// A host on a desktop at 200 %: the editor opens at 1.5 times its design (the most the kit opens
// at) in the host's logical pixels, 3 times in the screen's, and draws from the art made for 3
// screen pixels a design pixel.
constexpr double hostScale = 2.0;
constexpr double scaledUiScale = uiScale * hostScale;

// When the host tells the editor its scale: before it embeds the editor, as most hosts do, or once
// the editor is in its window.
enum class ScaleTold
{
    beforeEmbedding,
    afterEmbedding
};

class ClapEditorAtHostScale : public LoadedLibrary, public ::testing::WithParamInterface<ScaleTold>
{
};

TEST_P (ClapEditorAtHostScale, FillsTheHostsWindowFromTheArtAtItsScale)
{
    const auto before = GetParam() == ScaleTold::beforeEmbedding;
    TestHost host;
    PluginInstance vorl (*factory, host);
    ASSERT_NE (vorl.gui, nullptr);
    HostWindow parent (900, 675);
    ASSERT_TRUE (parent.isOpen());
    ASSERT_TRUE (vorl.gui->create (vorl.plugin, CLAP_WINDOW_API_X11, false));

    // As a host does: the scale first or the window first, then the editor's size for its window.
    const auto embed = [&] {
        const auto window = x11Parent (parent.window);
        return vorl.gui->set_parent (vorl.plugin, &window);
    };
    if (! before)
    {
        ASSERT_TRUE (embed());
    }
    ASSERT_TRUE (vorl.gui->set_scale (vorl.plugin, hostScale));
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE (vorl.gui->get_size (vorl.plugin, &width, &height));
    EXPECT_EQ (width, 1800u);
    EXPECT_EQ (height, 1350u);
    parent.resize (width, height);
    if (before)
    {
        ASSERT_TRUE (embed());
    }
    ASSERT_TRUE (vorl.gui->show (vorl.plugin));

    // The host's own window, black where the editor leaves it unpainted, is what the user sees.
    Screenshot shot;
    FaceSighting sighting;
    const auto seen = host.runMainLoop (vorl.plugin, showBudget, [&] {
        shot = grabWindow (parent.window);
        sighting = findFace (shot, scaledUiScale);
        return sighting.seen && parent.childSize() == std::make_pair (width, height);
    });
    shot.writePng (std::string ("screenshots/clap_editor_at_scale_2_told_") + (before ? "before" : "after")
                   + "_embedding.png");
    ASSERT_TRUE (seen) << sighting.describe() << "; the editor's window is " << parent.childSize().first << " x "
                       << parent.childSize().second;

    // The design over the whole window: its corner at the window's, to within the design pixel the
    // check pins it to.
    EXPECT_LE (std::abs (sighting.x), scaledUiScale) << sighting.describe();
    EXPECT_LE (std::abs (sighting.y), scaledUiScale) << sighting.describe();

    // Drawn from the 3x art, and the measure tells it from the 1x art drawn over as many pixels.
    const auto fromArt = [&] (int artScale) {
        const auto panel = Screenshot::readPng (VORL_ART_DIR "/panel@" + std::to_string (artScale) + "x.png");
        return panelDifference (shot, sighting.x, sighting.y, scaledUiScale, panel);
    };
    const auto from3x = fromArt (3);
    EXPECT_GE (from3x, 0.0);
    EXPECT_LE (from3x, panelTolerance);
    EXPECT_GT (fromArt (1), panelTolerance);

    vorl.gui->destroy (vorl.plugin);
}

std::string scaleToldName (const ::testing::TestParamInfo<ScaleTold>& told)
{
    return told.param == ScaleTold::beforeEmbedding ? "BeforeEmbedding" : "AfterEmbedding";
}

INSTANTIATE_TEST_SUITE_P (ScaleTold, ClapEditorAtHostScale,
                          ::testing::Values (ScaleTold::beforeEmbedding, ScaleTold::afterEmbedding), scaleToldName);

// ---- Resizing: every size the host makes the editor, the whole window painted ----------------------

// Behind the editor's window the host's window and the screen are this colour (0xRRGGBB), which no
// picture of the face has: where it shows through, the editor left its window unpainted.
constexpr unsigned long unpaintedMark = 0xff00ff;

// A ceiling for a busy machine, never measured: a resized editor paints within a few frames.
constexpr std::chrono::milliseconds paintBudget { 10000 };

// How a host resizes the editor: it grows its own window first and then tells the editor (as
// qtractor does), tells the editor first and then follows, or resizes the editor's window itself.
enum class HostResizes
{
    itsWindowThenTheEditor,
    theEditorThenItsWindow,
    theEditorsWindowOnly
};

struct ResizeCase
{
    HostResizes order;
    double hostScale;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes; // physical pixels, each from the opening size
};

std::string resizeCaseName (const ResizeCase& resizing)
{
    const auto order = resizing.order == HostResizes::itsWindowThenTheEditor   ? "HostWindowFirst"
                       : resizing.order == HostResizes::theEditorThenItsWindow ? "EditorFirst"
                                                                               : "EditorWindowOnly";
    return std::string (order) + "AtScale" + std::to_string (static_cast<int> (resizing.hostScale));
}

void PrintTo (const ResizeCase& resizing, std::ostream* out)
{
    *out << resizeCaseName (resizing);
}

class ClapEditorResized : public LoadedLibrary, public ::testing::WithParamInterface<ResizeCase>
{
};

TEST_P (ClapEditorResized, PaintsItsWholeWindowAtEverySize)
{
    const auto& resizing = GetParam();
    TestHost host;
    PluginInstance vorl (*factory, host);
    ASSERT_NE (vorl.gui, nullptr);
    HostWindow parent (900, 675);
    ASSERT_TRUE (parent.isOpen());
    parent.paintBehind (unpaintedMark);

    ASSERT_TRUE (vorl.gui->create (vorl.plugin, CLAP_WINDOW_API_X11, false));
    if (resizing.hostScale != 1.0)
    {
        ASSERT_TRUE (vorl.gui->set_scale (vorl.plugin, resizing.hostScale));
    }
    std::uint32_t openWidth = 0, openHeight = 0;
    ASSERT_TRUE (vorl.gui->get_size (vorl.plugin, &openWidth, &openHeight));
    parent.resize (openWidth, openHeight);
    const auto window = x11Parent (parent.window);
    ASSERT_TRUE (vorl.gui->set_parent (vorl.plugin, &window) && vorl.gui->show (vorl.plugin));

    // Resizes as the host does, to the size the editor takes in place of the one asked for, and
    // waits until the editor has that size and its window shows no mark.
    const auto resizeTo = [&] (std::uint32_t width, std::uint32_t height) {
        if (! vorl.gui->adjust_size (vorl.plugin, &width, &height))
            return ::testing::AssertionFailure() << "adjust_size refused";
        switch (resizing.order)
        {
            case HostResizes::itsWindowThenTheEditor:
                parent.resize (width, height);
                if (! vorl.gui->set_size (vorl.plugin, width, height))
                    return ::testing::AssertionFailure() << "set_size refused " << width << " x " << height;
                break;
            case HostResizes::theEditorThenItsWindow:
                if (! vorl.gui->set_size (vorl.plugin, width, height))
                    return ::testing::AssertionFailure() << "set_size refused " << width << " x " << height;
                parent.resize (width, height);
                break;
            case HostResizes::theEditorsWindowOnly:
                parent.resize (width, height);
                parent.resizeChild (width, height);
                break;
        }

        // Back at the opening size, where the face's scale is known, the window shows the face laid
        // out for it: a shrunk window keeps no part of the larger picture.
        const auto opening = width == openWidth && height == openHeight;
        std::size_t unpainted = 0;
        std::uint32_t editorWidth = 0, editorHeight = 0;
        FaceSighting sighting;
        const auto painted = host.runMainLoop (vorl.plugin, paintBudget, [&] {
            unpainted = pixelsShowing (parent.firstChild(), unpaintedMark);
            if (! (vorl.gui->get_size (vorl.plugin, &editorWidth, &editorHeight) && editorWidth == width
                   && editorHeight == height && parent.childSize() == std::make_pair (width, height) && unpainted == 0))
                return false;
            sighting =
                opening ? findFace (grabWindow (parent.window), uiScale * resizing.hostScale) : FaceSighting { true };
            return sighting.seen;
        });
        if (painted)
            return ::testing::AssertionSuccess();
        const auto name =
            "screenshots/clap_resized_to_" + std::to_string (width) + "x" + std::to_string (height) + ".png";
        grabWindow (parent.window).writePng (name);
        return ::testing::AssertionFailure()
               << "at " << width << " x " << height << " the editor says " << editorWidth << " x " << editorHeight
               << ", its window is " << parent.childSize().first << " x " << parent.childSize().second << ", and "
               << unpainted << " of its pixels are unpainted" << (opening ? "; " + sighting.describe() : std::string())
               << " (" << name << ")";
    };

    ASSERT_TRUE (resizeTo (openWidth, openHeight));
    // The first time and every later time, back to the opening size between.
    for (auto round = 0; round < 2; ++round)
        for (const auto& [width, height] : resizing.sizes)
        {
            SCOPED_TRACE (::testing::Message() << "round " << round << ", " << width << " x " << height);
            EXPECT_TRUE (resizeTo (width, height));
            EXPECT_TRUE (resizeTo (openWidth, openHeight));
        }

    vorl.gui->destroy (vorl.plugin);
    parent.paintBehind (0);
}

// Enlargements that are whole multiples of the design (1800 x 1350 is three times 600 x 450) and
// that are not, the first with the window a user drags in qtractor.
const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizesAtScale1 { { 1700, 1275 },
                                                                           { 1350, 1013 },
                                                                           { 1800, 1350 } };
const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizesAtScale2 { { 2400, 1800 },
                                                                           { 2700, 2025 },
                                                                           { 2000, 1501 } };

INSTANTIATE_TEST_SUITE_P (Resized, ClapEditorResized,
                          ::testing::Values (ResizeCase { HostResizes::itsWindowThenTheEditor, 1.0, sizesAtScale1 },
                                             ResizeCase { HostResizes::theEditorThenItsWindow, 1.0, sizesAtScale1 },
                                             ResizeCase { HostResizes::theEditorsWindowOnly, 1.0, sizesAtScale1 },
                                             ResizeCase { HostResizes::itsWindowThenTheEditor, 2.0, sizesAtScale2 },
                                             ResizeCase { HostResizes::theEditorThenItsWindow, 2.0, sizesAtScale2 },
                                             ResizeCase { HostResizes::theEditorsWindowOnly, 2.0, sizesAtScale2 }),
                          [] (const ::testing::TestParamInfo<ResizeCase>& named) {
                              return resizeCaseName (named.param);
                          });

TEST_F (ClapEditorOnScreen, OpensAndClosesFiftyTimesWhileAudioRuns)
{
    TestHost host;
    PluginInstance vorl (*factory, host);
    ASSERT_NE (vorl.gui, nullptr);
    ASSERT_TRUE (vorl.activate (48000.0, 256));
    const auto knob = vorl.knobId();
    HostWindow parent (900, 675);
    ASSERT_TRUE (parent.isOpen());

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    TrapCounts counts;
    std::thread audio ([&] {
        AudioBlock block (2, 256);
        OutputEvents out;
        // The knob goes round the faces and the bites while editors come and go, a step a second.
        std::array<InputEvents, 8> steps;
        for (std::size_t step = 0; step < steps.size(); ++step)
            steps[step].addValue (knob, static_cast<double> (step) * 100.0 / 7.0, 0);
        vorl.plugin->start_processing (vorl.plugin);
        {
            AllocationTrap trap;
            for (std::uint32_t b = 0; ! stop.load(); ++b)
            {
                for (auto c = 0; c < 2; ++c)
                    for (std::uint32_t i = 0; i < 256; ++i)
                    {
                        const auto t = static_cast<double> ((b * 256 + i) % 48000);
                        block.input (c)[i] = static_cast<float> (0.9 * std::exp (-t / 12000.0)
                                                                 * std::sin (2.0 * M_PI * 196.0 * t / 48000.0));
                    }
                out.clear();
                const auto* step = b % 200 == 0 ? steps[(b / 200) % steps.size()].list() : nullptr;
                vorl.plugin->process (vorl.plugin, &block.process (step, out.list()));
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
            counts = trap.counts();
        }
        vorl.plugin->stop_processing (vorl.plugin);
    });

    for (auto opening = 0; opening < openings; ++opening)
    {
        SCOPED_TRACE (::testing::Message() << "opening " << opening);
        auto seen = false;
        {
            EmbeddedEditor editor (vorl, parent);
            EXPECT_TRUE (editor.created && editor.shown);
            const auto blocksAtOpening = blocks.load();
            seen = editor.showsTheFace ([&] { return blocks.load() > blocksAtOpening; });
            EXPECT_TRUE (seen) << editor.sighting.describe();
            if (! seen)
                grabWindow (parent.window).writePng ("screenshots/clap_opening_" + std::to_string (opening) + ".png");
        }
        const auto gone = host.runMainLoop (vorl.plugin, showBudget, [&] { return parent.children().empty(); });
        EXPECT_TRUE (gone) << "the editor's window is gone from ours";
        if (! seen || ! gone)
            break; // the audio thread must still be stopped and joined
    }

    stop = true;
    audio.join();
    EXPECT_EQ (counts.allocations, 0u) << "the audio thread allocated while editors came and went";
    EXPECT_EQ (counts.locks, 0u) << "the audio thread locked while editors came and went";
}

} // namespace
} // namespace vorl::test
