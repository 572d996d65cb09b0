/*
 * Gives gtest cases an engine connected to the simulated processor. The engine either runs on its
 * own thread or is stopped, so the test drives each processing pass itself and waits for the
 * simulator's answers. makeEngine comes first, installing the simulator before getInstance makes
 * the engine. Opening ports by name needs the device lists refreshed first. stopForManualPasses
 * stops the engine's thread and then marks both ports open again so that processMessages can be
 * called directly.
 */
#include "SimulatedConnection.h"

#include "BoundedWait.h"

#include <gtest/gtest.h>

namespace simtest
{
const char* const devicePortName = "Vornex III";

namespace
{
    /** How long a pass waits for the simulator's answers: a bound for a starved machine, never
        reached when things work.
    */
    constexpr int idleBoundMs = 5000;
} // namespace

void makeEngine (SimulatedProcessor& sim, MidiProcessing*& engine)
{
    sim.install();
    engine = MidiProcessing::getInstance();
    // ASSERT only returns from this void function, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    ASSERT_NE (engine, nullptr) << "the engine is made once per process: run each case on its own (as ctest does)";
}

void openSimulatorPorts (MidiProcessing& engine, bool input, bool output)
{
    // Refreshes the port lists so that the opens by name can find the simulator.
    engine.timerCallback();

    if (input)
    {
        ASSERT_TRUE (engine.openInputByName (devicePortName));
    }

    if (output)
    {
        ASSERT_TRUE (engine.openOutputByName (devicePortName));
    }
}

void connectEngine (SimulatedProcessor& sim, MidiProcessing*& engine)
{
    ASSERT_NO_FATAL_FAILURE (makeEngine (sim, engine));
    ASSERT_NO_FATAL_FAILURE (openSimulatorPorts (*engine));
    ASSERT_TRUE (engine->startProcessing());
}

void connectForManualPasses (SimulatedProcessor& sim, MidiProcessing*& engine)
{
    ASSERT_NO_FATAL_FAILURE (makeEngine (sim, engine));
    ASSERT_NO_FATAL_FAILURE (openSimulatorPorts (*engine));
    stopForManualPasses (*engine);
}

void stopForManualPasses (MidiProcessing& engine)
{
    engine.stopProcessing();
    ASSERT_FALSE (engine.isRunning());
    engine.setInputOpen (true);
    engine.setOutputOpen (true);
}

void pass (MidiProcessing& engine, SimulatedProcessor& sim)
{
    engine.processMessages();
    // Waits until the simulator has handed over its answers to this pass, so the next pass sees
    // them.
    ASSERT_TRUE (sim.waitUntilIdle (idleBoundMs)) << "the simulator did not hand over its answers";
}

bool passUntil (MidiProcessing& engine, SimulatedProcessor& sim, const std::function<bool()>& condition, int timeoutMs)
{
    // Each step is a whole pass, so the condition is checked only between passes.
    return testwait::until (condition, timeoutMs, [&]
                            { pass (engine, sim); });
}

// Unlike connectEngine this asserts nothing: the results of the opens and of the start are
// ignored.
MidiProcessing* startEngineOverSimulator (SimulatedProcessor& sim)
{
    sim.install();
    auto* engine = MidiProcessing::getInstance();

    if (engine == nullptr)
        return nullptr;

    engine->timerCallback();
    engine->openInputByName (devicePortName);
    engine->openOutputByName (devicePortName);
    engine->startProcessing();
    return engine;
}
} // namespace simtest
