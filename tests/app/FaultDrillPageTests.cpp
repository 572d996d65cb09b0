#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "Pd7ComponentTestAccess.h"
#include "PresetPanelTestAccess.h"
#include "app/Pd7Component.h"
#include "app/PresetPanel.h"
#include "device/MidiProcessing.h"
#include "support/ManualClock.h"
#include "support/SimulatedConnection.h"
#include "support/SimulatedProcessor.h"

#include <algorithm>
#include <functional>

// Fault drills for the pages that the connection panel's tick drives: the preset panel
// and the emulator page, together on one engine, against a device that stops answering
// and later answers again. The drill plays the connection panel's tick itself: the
// pages' work, the engine's passes, then the engine's clock moved on by one tick, so a
// long silence takes as many ticks as it would in the program, however fast the machine.

namespace
{
using Behaviour = SimulatedProcessor::CommandBehaviour;
using PanelAccess = PresetPanelTestAccess;
using PageAccess = Pd7ComponentTestAccess;

/** The connection panel's tick. */
constexpr juce::uint32 tickMs = 100;

/** The engine's passes per tick: its thread makes many more in the program. */
constexpr int passesPerTick = 4;

SimulatedProcessor::PresetState presetState (int number, const juce::String& name)
{
    SimulatedProcessor::PresetState state;
    state.presetNumber = number;
    state.presetName = name;
    return state;
}
} // namespace

//==============================================================================
class FaultDrillPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        ASSERT_NO_FATAL_FAILURE (simtest::connectForManualPasses (sim, engine));

        panel = std::make_unique<PresetPanel>();
        page = std::make_unique<Pd7Component>();
    }

    void TearDown() override
    {
        // As at shutdown: the engine goes first, then the pages with what is left in their queues.
        MidiProcessing::deleteInstance();
        page.reset();
        panel.reset();
    }

    /** One tick of the connection panel while connected: the emulator page's mirror
        pass and the preset panel's poll; then the engine's passes until the next tick,
        each answer of the device taken in, and the clock moved on to the next tick. */
    void tick()
    {
        page->updateFromDevice();
        panel->pollStatus();

        for (int i = 0; i < passesPerTick; ++i)
            simtest::pass (*engine, sim);

        clock.advance (tickMs);
    }

    /** Ticks until the condition holds, at most maxTicks times. */
    bool tickUntil (const std::function<bool()>& condition, int maxTicks)
    {
        for (int n = 0; n < maxTicks && ! condition(); ++n)
            tick();

        return condition();
    }

    size_t panelQueue() const { return PanelAccess::queueLength (*panel); }
    size_t pageQueue() { return PageAccess::queue (*page).size(); }
    juce::String pageDisplay() { return PageAccess::display (*page).getText(); }

    ManualClock clock;
    SimulatedProcessor sim;
    MidiProcessing* engine = nullptr;
    std::unique_ptr<PresetPanel> panel;
    std::unique_ptr<Pd7Component> page;
};

//==============================================================================
TEST_F (FaultDrillPages, QueuesStayBoundedWhileTheDeviceIsSilentAndTheNextAnswerIsShown)
{
    // The device answers: both pages show what it sends.
    sim.setPresetState (presetState (10, "Before"));
    sim.sendDisplayLines (0, "Amp", "Clean");
    ASSERT_TRUE (tickUntil ([&]
                            { return PanelAccess::shownName (*panel) == "Before" && pageDisplay() == "Amp\nClean"; },
                            50));

    // It falls silent for 70 s. The user steps to the next preset, after which the panel
    // asks on every tick until an answer comes, and moves a pedal on every other tick.
    // Without the panel's limit on waiting queries, the page's queue would pass its bound
    // below after about 600 ticks.
    sim.setCommandBehaviourFunction ([] (const SimulatedProcessor::Command&, int)
                                     { return std::optional<Behaviour> (Behaviour::silent()); });
    PanelAccess::upButton (*panel).triggerClick();
    ASSERT_TRUE (apptest::deliverPostedMessages());

    auto& pedal = PageAccess::pedal (*page, 0);
    size_t longestPanelQueue = 0;
    size_t longestPageQueue = 0;
    constexpr int silentTicks = 700;

    for (int n = 0; n < silentTicks; ++n)
    {
        if (n % 2 == 0)
            pedal.setValue (n % 4 == 0 ? 20.0 : 21.0, juce::sendNotificationSync);

        tick();
        longestPanelQueue = std::max (longestPanelQueue, panelQueue());
        longestPageQueue = std::max (longestPageQueue, pageQueue());
    }

    // Each unanswered request holds the engine for its time-out, one after the other.
    // The panel keeps no more status queries waiting than it allows itself, beside the
    // preset change; the page's messages wait behind those few requests, and its queue
    // grows by at most one message per tick meanwhile.
    EXPECT_LE (longestPanelQueue, (size_t) PresetPanel::maxQueuedStatusQueries + 1);
    EXPECT_LE (longestPageQueue, (size_t) ((PresetPanel::maxQueuedStatusQueries + 2) * PresetPanel::defaultTimeoutMs / (int) tickMs + 2));
    EXPECT_EQ (PanelAccess::shownName (*panel), "Before");

    // It answers again, in a new state, and shows something new on the controller's
    // display: both queues drain, and both pages show the next answer.
    sim.setCommandBehaviourFunction (nullptr);
    sim.setPresetState (presetState (42, "After"));
    sim.sendDisplayLines (0, "Lead", "Boost");

    EXPECT_TRUE (tickUntil ([&]
                            { return PanelAccess::shownName (*panel) == "After"; },
                            1000));
    EXPECT_EQ (PanelAccess::shownNumber (*panel), "42");
    EXPECT_EQ (pageDisplay(), "Lead\nBoost");
    EXPECT_TRUE (tickUntil ([&]
                            { return panelQueue() == 0 && pageQueue() == 0; },
                            1000))
        << "left: panel " << panelQueue() << ", page " << pageQueue();
}
