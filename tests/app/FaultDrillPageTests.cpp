#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "Pd7ComponentTestAccess.h"
#include "PresetPanelTestAccess.h"
#include "app/Pd7Component.h"
#include "app/PresetPanel.h"
#include "device/MidiProcessing.h"
#include "support/BoundedWait.h"
#include "support/SimulatedConnection.h"
#include "support/SimulatedProcessor.h"

#include <algorithm>
#include <functional>

// Fault drills for the pages that the connection panel's tick drives: the preset panel
// and the emulator page, together on one engine, against a device that stops answering
// and later answers again. Both pages read the framework's millisecond counter directly,
// so the drill is a bounded real run with a shortened request time-out.

namespace
{
using Behaviour = SimulatedProcessor::CommandBehaviour;
using PanelAccess = PresetPanelTestAccess;
using PageAccess = Pd7ComponentTestAccess;

/** Time-out of the preset panel's requests in the drill, instead of 3000 ms. */
constexpr int requestTimeoutMs = 100;

/** The connection panel's 100 ms tick, shortened so that the drill runs through many
    time-outs in a few seconds. */
constexpr int tickMs = 10;

/** The preset panel with a shorter time-out for its requests. */
struct QuickPresetPanel : public PresetPanel
{
    explicit QuickPresetPanel (int timeoutMs) { transactionTimeoutMs = timeoutMs; }
};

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
        MidiProcessing* engine = nullptr;
        ASSERT_NO_FATAL_FAILURE (simtest::connectEngine (sim, engine));

        panel = std::make_unique<QuickPresetPanel> (requestTimeoutMs);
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
        pass, then the preset panel's poll; then the message loop runs until the next. */
    void tick()
    {
        page->updateFromDevice();
        panel->pollStatus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (tickMs);
    }

    bool tickUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        return testwait::until (condition, timeoutMs, [this]
                                { tick(); });
    }

    size_t panelQueue() const { return PanelAccess::queueLength (*panel); }
    size_t pageQueue() { return PageAccess::queue (*page).size(); }
    juce::String pageDisplay() { return PageAccess::display (*page).getText(); }

    SimulatedProcessor sim;
    std::unique_ptr<QuickPresetPanel> panel;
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
                            5000));

    // It falls silent. The user steps to the next preset, after which the panel asks on
    // every tick until an answer comes, and moves a pedal on every other tick.
    sim.setCommandBehaviourFunction ([] (const SimulatedProcessor::Command&, int)
                                     { return std::optional<Behaviour> (Behaviour::silent()); });
    PanelAccess::upButton (*panel).triggerClick();

    auto& pedal = PageAccess::pedal (*page, 0);
    size_t longestPanelQueue = 0;
    size_t longestPageQueue = 0;
    const auto silentStart = juce::Time::getMillisecondCounter();

    for (int n = 0; juce::Time::getMillisecondCounter() - silentStart < 3000; ++n)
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
    EXPECT_LE (longestPageQueue, (size_t) ((PresetPanel::maxQueuedStatusQueries + 2) * requestTimeoutMs / tickMs + 2));
    EXPECT_EQ (PanelAccess::shownName (*panel), "Before");

    // It answers again, in a new state, and shows something new on the controller's
    // display: both queues drain, and both pages show the next answer.
    sim.setCommandBehaviourFunction (nullptr);
    sim.setPresetState (presetState (42, "After"));
    sim.sendDisplayLines (0, "Lead", "Boost");

    EXPECT_TRUE (tickUntil ([&]
                            { return PanelAccess::shownName (*panel) == "After"; },
                            5000));
    EXPECT_EQ (PanelAccess::shownNumber (*panel), "42");
    EXPECT_EQ (pageDisplay(), "Lead\nBoost");
    EXPECT_TRUE (tickUntil ([&]
                            { return panelQueue() == 0 && pageQueue() == 0; },
                            10000))
        << "left: panel " << panelQueue() << ", page " << pageQueue();
}
