#include "SimulatedConnection.h"

#include <gtest/gtest.h>

namespace simtest
{
const char* const devicePortName = "Vornex III";

void makeEngine (SimulatedProcessor& sim, MidiProcessing*& engine)
{
    sim.install();
    engine = MidiProcessing::getInstance();
    ASSERT_NE (engine, nullptr) << "the engine is made once per process: run each case on its own (as ctest does)";
}

void openSimulatorPorts (MidiProcessing& engine, bool input, bool output)
{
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
