// What the LV2 plug-in writes on its notify port when the state a host would save changes. Only a
// user's gesture on the dial changes it behind the host's back: at the gesture's end the next run
// writes one state:StateChanged, and the runs after it none. A host's own patch:Set of the knob, a
// state the host restores and an editor merely opened and closed write none, for the host knows of
// those already or nothing has changed. Plug-in and UI come from the built bundle with dlopen, the UI
// embedded in an X window of ours and pumped through its idle interface; each block runs on a
// thread of its own, as a host's audio thread runs it, between the UI's idle calls; the mouse is
// the X server's, driven through XTEST. Run by run_in_xvfb.sh on a 1920 x 1080 screen.

#include "FacePixels.h"
#include "Lv2BundleHost.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "HostWindow.h"

namespace vorl::test
{
namespace
{

constexpr std::uint32_t blockSize = 256;
constexpr double sampleRate = 48000.0;

// Runs with the UI's idle calls between them after a notice, in which no other may come.
constexpr int quietRuns = 20;

// What one run wrote on the notify port.
struct Notify
{
    int stateChanges = 0;          // state:StateChanged objects
    std::vector<float> knobEchoes; // patch:Set of the knob: the editor's changes, told to the host
};

// The plug-in running in a host of ours with its editor open, showing the face, and nothing
// written on the notify port yet.
class Lv2Notify : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (bundleLibrary(), nullptr) << dlerror();
        ASSERT_NE (plugin.handle, nullptr) << "the plug-in did not instantiate";
        state = static_cast<const LV2_State_Interface*> (plugin.descriptor->extension_data (LV2_STATE__interface));
        ASSERT_NE (state, nullptr) << "no LV2 state interface";
        ASSERT_TRUE (window.isOpen()) << "no X display to open the editor on";

        ui = std::make_unique<EmbeddedUi> (plugin.handle, plugin.urids, window.window);
        ASSERT_TRUE (ui->ready()) << "the UI did not instantiate with its widget and idle interface";
        ASSERT_TRUE (ui->showsTheFace ([] { return true; })) << ui->sighting.describe();
        EXPECT_EQ (run().stateChanges, 0) << "a notice from an editor that has only opened";
    }

    // One block on a thread of its own, with what the host put on the input port, which is empty
    // again afterwards.
    Notify run()
    {
        if (playing)
            plugin.pluck (block++);
        else
            plugin.silence();
        std::thread ([this] { plugin.run(); }).join();
        plugin.clearInput();

        Notify written;
        if (plugin.output().atom.type != atomSequence)
            return written;
        LV2_ATOM_SEQUENCE_FOREACH (&plugin.output(), event)
        {
            if (event->body.type != atomObject)
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype == stateChanged)
                ++written.stateChanges;
            if (object->body.otype != patchSet)
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            LV2_Atom_Object_Query query[] = { { patchProperty, &property },
                                              { patchValue, &value },
                                              LV2_ATOM_OBJECT_QUERY_END };
            lv2_atom_object_query (object, query);
            if (property != nullptr && property->type == atomUrid
                && reinterpret_cast<const LV2_Atom_URID*> (property)->body == knobUrid && value != nullptr
                && value->type == atomFloat)
                written.knobEchoes.push_back (reinterpret_cast<const LV2_Atom_Float*> (value)->body);
        }
        return written;
    }

    // Puts a patch:Set of the knob on the input port for the next run, as a host sets a parameter.
    void hostSets (float value)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &plugin.urids.map);
        lv2_atom_forge_set_buffer (&forge, static_cast<std::uint8_t*> (plugin.input()), plugin.inputSize());
        LV2_Atom_Forge_Frame sequence, object;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, patchSet);
        lv2_atom_forge_key (&forge, patchProperty);
        lv2_atom_forge_urid (&forge, knobUrid);
        lv2_atom_forge_key (&forge, patchValue);
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &object);
        lv2_atom_forge_pop (&forge, &sequence);
    }

    // Runs blocks, each after an idle call of the UI as a host's audio and UI threads take turns,
    // until one run has written what until() looks for, or the budget runs out; returns what each
    // run wrote.
    std::vector<Notify> runUntil (const std::function<bool (const Notify&)>& until) { return runUntil (until, {}); }

    // The same until the UI's picture shows what shows() looks for.
    std::vector<Notify> runUntilTheUiShows (const std::function<bool (const Screenshot&)>& shows)
    {
        return runUntil ([] (const Notify&) { return true; }, shows);
    }

    std::vector<Notify> runUntil (const std::function<bool (const Notify&)>& until,
                                  const std::function<bool (const Screenshot&)>& shows)
    {
        std::vector<Notify> runs;
        const auto deadline = std::chrono::steady_clock::now() + showBudget;
        while (std::chrono::steady_clock::now() < deadline)
        {
            ui->pump();
            runs.push_back (run());
            if (until (runs.back()) && (! shows || shows (ui->picture())))
                return runs;
        }
        ui->picture().writePng ("screenshots/lv2_notify_out_of_budget.png");
        ADD_FAILURE() << "nothing came of " << runs.size() << " runs: the UI's picture is in screenshots/";
        return runs;
    }

    // Gives the UI its idle calls, and no run, until done() holds or the budget runs out.
    bool idleUntil (const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + showBudget;
        while (std::chrono::steady_clock::now() < deadline)
        {
            ui->pump();
            if (done())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return false;
    }

    static int notices (const std::vector<Notify>& runs)
    {
        auto count = 0;
        for (const auto& written : runs)
            count += written.stateChanges;
        return count;
    }

    // The knob as the instance would save it now.
    double knob() { return knobIn (savedState (*state, plugin.handle)); }

    // The knob's face in the UI's window at 1.5 times the design, where findFace found the design.
    CheckedPart knobOnScreen() const
    {
        const auto parts = checkedParts();
        const auto face = std::find_if (parts.begin(), parts.end(),
                                        [] (const CheckedPart& part) { return part.name == "the cream knob"; });
        if (face == parts.end())
            return { "no knob", 0.0, 0.0, 0.0, 0.0 };
        return { face->name, ui->sighting.x + face->x * uiScale, ui->sighting.y + face->y * uiScale, face->w * uiScale,
                 face->h * uiScale };
    }

    // Whether the knob's face looks turned from a picture before: its pointer elsewhere.
    std::function<bool (const Screenshot&)> dialTurnedFrom (const Screenshot& before) const
    {
        return
            [area = knobOnScreen(), before] (const Screenshot& now) { return pixelsChanged (before, now, area) > 100; };
    }

    // How many pixels of an area differ clearly between two pictures of the UI's window.
    static int pixelsChanged (const Screenshot& before, const Screenshot& now, const CheckedPart& area)
    {
        auto differing = 0;
        for (auto y = static_cast<int> (area.y); y < static_cast<int> (area.y + area.h); ++y)
            for (auto x = static_cast<int> (area.x); x < static_cast<int> (area.x + area.w); ++x)
            {
                const auto p = before.at (x, y), q = now.at (x, y);
                differing += std::abs (p.r - q.r) + std::abs (p.g - q.g) + std::abs (p.b - q.b) > 96 ? 1 : 0;
            }
        return differing;
    }

    unsigned long widget() const { return reinterpret_cast<unsigned long> (ui->widget); }

    ConnectedPlugin plugin { blockSize, sampleRate };
    HostWindow window { 900, 675 };
    std::unique_ptr<EmbeddedUi> ui;
    const LV2_State_Interface* state = nullptr;
    bool playing = false;
    std::uint32_t block = 0;

    UridMap& urids = plugin.urids;
    const LV2_URID atomSequence = urids.id (LV2_ATOM__Sequence), atomObject = urids.id (LV2_ATOM__Object),
                   atomFloat = urids.id (LV2_ATOM__Float), atomUrid = urids.id (LV2_ATOM__URID),
                   patchSet = urids.id (LV2_PATCH__Set), patchProperty = urids.id (LV2_PATCH__property),
                   patchValue = urids.id (LV2_PATCH__value), stateChanged = urids.id (LV2_STATE__StateChanged),
                   knobUrid = urids.id (VORL_LV2_URI ":vorl");
};

// A gesture on the dial, as a user's mouse makes it at the knob's middle (x, y in the UI's window).
struct Gesture
{
    const char* name;
    float start;                                         // where the host leaves the knob before
    bool (*hold) (unsigned long window, int x, int y);   // with the button down; null for none
    bool (*finish) (unsigned long window, int x, int y); // up to the gesture's end
    double lowest, highest;                              // where the gesture leaves the knob
};

void PrintTo (const Gesture& gesture, std::ostream* out)
{
    *out << gesture.name;
}

std::string gestureName (const ::testing::TestParamInfo<Gesture>& tested)
{
    return tested.param.name;
}

// A drag of 60 pixels up turns the knob by a quarter or so of its range; a double-click takes it
// back to its default of 35.
const Gesture gestures[] = {
    { "Drag", 20.0f, [] (unsigned long w, int x, int y) { return pressAndDrag (w, x, y, 0, -60, 6); },
      [] (unsigned long, int, int) { return releaseButton(); }, 30.0, 100.0 },
    { "DoubleClick", 80.0f, nullptr,
      [] (unsigned long w, int x, int y) { return clickAt (w, x, y) && clickAt (w, x, y); }, 34.95, 35.05 },
};

class GestureInTheEditor : public Lv2Notify, public ::testing::WithParamInterface<Gesture>
{
};

TEST_P (GestureInTheEditor, EndsWithOneNoticeOnTheNextRun)
{
    const auto& gesture = GetParam();
    hostSets (gesture.start);
    const auto before = ui->picture();
    EXPECT_EQ (notices (runUntilTheUiShows (dialTurnedFrom (before))), 0) << "a notice for the host's patch:Set";
    ASSERT_EQ (knob(), gesture.start);

    const auto knobArea = knobOnScreen();
    const auto x = static_cast<int> (knobArea.x + knobArea.w / 2.0),
               y = static_cast<int> (knobArea.y + knobArea.h / 2.0);
    if (gesture.hold != nullptr)
    {
        ASSERT_TRUE (gesture.hold (widget(), x, y)) << "the X server took no pointer input";
        const auto held = runUntil ([&] (const Notify& written) {
            return ! written.knobEchoes.empty() && static_cast<double> (written.knobEchoes.back()) >= gesture.lowest;
        });
        EXPECT_EQ (notices (held), 0) << "a notice while the button is still down";
    }
    ASSERT_TRUE (gesture.finish (widget(), x, y)) << "the X server took no pointer input";

    // Idle calls alone until the knob is where the gesture leaves it, so that no run comes before
    // the whole gesture is in: a double-click's first click is a gesture of its own.
    ASSERT_TRUE (idleUntil ([&] {
        const auto value = knob();
        return value >= gesture.lowest && value <= gesture.highest;
    })) << "the knob stayed at "
        << knob();

    // The editor's idle calls take in the input when the X server hands it over; the runs before
    // it write nothing, and the first after it writes the notice.
    const auto runs = runUntil ([] (const Notify& written) { return written.stateChanges > 0; });
    ASSERT_FALSE (runs.empty());
    EXPECT_EQ (runs.back().stateChanges, 1) << "after " << runs.size() << " runs";
    EXPECT_EQ (run().stateChanges, 0) << "a notice again on the run after the notice";
    auto later = 0;
    for (auto i = 0; i < quietRuns; ++i)
    {
        ui->pump();
        later += run().stateChanges;
    }
    EXPECT_EQ (later, 0) << "notices on later runs";
}

INSTANTIATE_TEST_SUITE_P (Lv2Notify, GestureInTheEditor, ::testing::ValuesIn (gestures), gestureName);

TEST_F (Lv2Notify, AHostsPatchSetWritesNone)
{
    const auto before = ui->picture();
    hostSets (80.0f);
    const auto runs = runUntilTheUiShows (dialTurnedFrom (before));
    EXPECT_EQ (notices (runs), 0) << "in " << runs.size() << " runs while the editor followed the host";
    EXPECT_EQ (knob(), 80.0);
}

TEST_F (Lv2Notify, AStateRestoreWritesNone)
{
    const auto atDefault = savedState (*state, plugin.handle);
    hostSets (80.0f);
    auto before = ui->picture();
    runUntilTheUiShows (dialTurnedFrom (before));
    ASSERT_EQ (knob(), 80.0);

    before = ui->picture();
    ASSERT_EQ (restoreState (*state, plugin.handle, urids, VORL_LV2_URI, atDefault), LV2_STATE_SUCCESS);
    const auto runs = runUntilTheUiShows (dialTurnedFrom (before));
    EXPECT_EQ (notices (runs), 0) << "in " << runs.size() << " runs while the editor followed the restore";
    EXPECT_EQ (knob(), 35.0);
}

TEST_F (Lv2Notify, AnEditorLeftAloneAndClosedWritesNone)
{
    // A loud string playing, so that the face comes alive, then silence, in which it settles.
    playing = true;
    const auto before = ui->picture();
    const CheckedPart all { "the window", 0.0, 0.0, static_cast<double> (before.width()),
                            static_cast<double> (before.height()) };
    const auto alive =
        runUntilTheUiShows ([&] (const Screenshot& now) { return pixelsChanged (before, now, all) > 1000; });
    EXPECT_EQ (notices (alive), 0) << "in " << alive.size() << " runs while the face came alive";
    playing = false;
    const auto settled =
        runUntilTheUiShows ([&] (const Screenshot& now) { return pixelsChanged (before, now, all) == 0; });
    EXPECT_EQ (notices (settled), 0) << "in " << settled.size() << " runs while the face settled";

    ui.reset();
    EXPECT_EQ (run().stateChanges, 0) << "a notice for the editor's closing";
}

} // namespace
} // namespace vorl::test
