#pragma once

#include "support/ManualClock.h"
#include "support/SimulatedProcessor.h"

#include "device/CommThread.h"
#include "device/MidiProcessing.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace uploadtest
{
/** The command numbers, in order. */
std::vector<int> commandNumbers (const std::vector<SimulatedProcessor::Command>& commands);

/** What an upload sends: 71, eight 72s and a 73 for each of n files, then whatever follows. */
std::vector<int> uploadSequence (int files, const std::vector<int>& more = {});
} // namespace uploadtest

//==============================================================================
/**
    Base of the tests that run the upload worker against the simulated processor: the
    engine connected to it, a folder of the test's own for IR files (test processes run
    in parallel) and a slot for the worker.

    The engine measures time by the fixture's clock, which stands still until the test
    moves it: no request times out and the port watchdog does not run again after its
    first run unless the test moves the clock past their intervals. A job that ends while
    the clock stands still was therefore not ended by a time-out.

    TearDown follows the connection panel's order at shutdown: stop the worker, delete
    the engine (which releases what it still holds), then delete the worker. A derived
    fixture that holds other requesters releases them after calling it.
*/
class UploadTestFixture : public ::testing::Test
{
protected:
    /** The test's folder is named folderPrefix followed by a fresh UUID. */
    explicit UploadTestFixture (const juce::String& folderPrefix);

    void SetUp() override;
    void TearDown() override;

    ManualClock clock;
    SimulatedProcessor sim;
    MidiProcessing* engine = nullptr;
    std::unique_ptr<CommThread> worker;
    juce::File folder;

private:
    juce::String folderPrefix;
};
