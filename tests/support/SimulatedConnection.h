#pragma once

#include "SimulatedProcessor.h"

#include "device/MidiProcessing.h"

#include <functional>

//==============================================================================
/**
    Brings the engine up over a simulated processor, as a connected program has it:
    the simulator installed, the engine made over its virtual ports, the device lists
    refreshed now (instead of on the engine's 2 s timer), the simulator's "Vornex III"
    ports opened and the engine thread started.

    The test forms report each step that fails as a fatal assertion; call them under
    ASSERT_NO_FATAL_FAILURE so that a failing step ends the SetUp or test. Tear down as
    at shutdown: MidiProcessing::deleteInstance() before the simulator goes.

    All of them are called on the message thread.
*/
namespace simtest
{
/** The name by which the engine finds the simulator's ports. */
extern const char* const devicePortName;

/** Installs the simulator and makes the engine over it (engine receives it). */
void makeEngine (SimulatedProcessor& sim, MidiProcessing*& engine);

/** Refreshes the engine's device lists now and opens the simulator's input and
    output ports, those asked for.
*/
void openSimulatorPorts (MidiProcessing& engine, bool input = true, bool output = true);

/** makeEngine, then both ports opened and the engine thread started. */
void connectEngine (SimulatedProcessor& sim, MidiProcessing*& engine);

/** makeEngine, both of the simulator's ports open and both port flags set, engine thread
    NOT started: the test runs the engine's passes itself (pass, passUntil).
*/
void connectForManualPasses (SimulatedProcessor& sim, MidiProcessing*& engine);

/** For an engine whose ports are open, running or not: stops its thread and sets both
    port flags again, for manual passes.
*/
void stopForManualPasses (MidiProcessing& engine);

/** One engine pass by hand, then waits until the simulator has handed over what it
    answered, so that the next pass finds the answers in the engine's input.
*/
void pass (MidiProcessing& engine, SimulatedProcessor& sim);

/** pass() until condition holds or timeoutMs passed (for requests that other threads
    queue); returns the condition.
*/
bool passUntil (MidiProcessing& engine, SimulatedProcessor& sim, const std::function<bool()>& condition, int timeoutMs);

/** For programs (screenshots, benchmarks), without assertions: the steps of
    connectEngine, whatever each returns. The engine, or nullptr when it could not
    be made.
*/
MidiProcessing* startEngineOverSimulator (SimulatedProcessor& sim);
} // namespace simtest
