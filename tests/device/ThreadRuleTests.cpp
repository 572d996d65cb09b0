#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "device/CommThread.h"
#include "device/MidiProcessing.h"
#include "support/SimulatedConnection.h"
#include "support/SimulatedProcessor.h"

#include <functional>
#include <thread>

// A debug build checks the thread rules: a call from a thread that the rule does not
// allow fails the test that makes it. Release builds compile the checks out, and these
// cases skip there. Each case makes one harmless call from the wrong thread.

namespace
{
/** Whether failed assertions reach the test main (a debug build). */
bool assertionsReachTheTests()
{
    return JUCE_LOG_ASSERTIONS != 0;
}

enum class Caller
{
    messageThread,
    threadOfItsOwn
};

struct WrongThreadCase
{
    const char* name;
    bool engineRunning;
    Caller caller;
    std::function<void (MidiProcessing&)> call;
    const char* assertingFile;
};

void PrintTo (const WrongThreadCase& c, std::ostream* os)
{
    *os << c.name;
}

const WrongThreadCase wrongThreadCases[]{
    { "DeviceListRefreshOffTheMessageThread", false, Caller::threadOfItsOwn,
      [] (MidiProcessing& e)
      { e.timerCallback(); },
      "MidiProcessing.cpp" },
    { "EngineStopOffTheMessageAndEngineThreads", false, Caller::threadOfItsOwn,
      [] (MidiProcessing& e)
      { e.stopProcessing(); },
      "MidiProcessing.cpp" },
    { "EnginePassBesideTheRunningEngineThread", true, Caller::messageThread,
      [] (MidiProcessing& e)
      { e.processMessages(); },
      "MidiProcessing.cpp" },
    { "WorkerStepOffTheWorkerThread", false, Caller::messageThread,
      [] (MidiProcessing&)
      {
          CommThread worker;
          worker.setStatus ("step", 0);
      },
      "CommThread.cpp" },
};
} // namespace

class WrongThread : public ::testing::TestWithParam<WrongThreadCase>
{
protected:
    void SetUp() override
    {
        if (! assertionsReachTheTests())
            GTEST_SKIP() << "assertions are compiled out of this build";

        ASSERT_NO_FATAL_FAILURE (simtest::makeEngine (sim, engine));

        if (GetParam().engineRunning)
        {
            ASSERT_NO_FATAL_FAILURE (simtest::openSimulatorPorts (*engine));
            ASSERT_TRUE (engine->startProcessing());
        }
    }

    void TearDown() override
    {
        MidiProcessing::deleteInstance();
    }

    /** Makes the case's call on the thread it names, and waits for it. */
    void makeTheCall()
    {
        const auto& c = GetParam();

        if (c.caller == Caller::messageThread)
        {
            c.call (*engine);
            return;
        }

        std::thread caller ([&]
                            { c.call (*engine); });
        caller.join();
    }

    SimulatedProcessor sim;
    MidiProcessing* engine = nullptr;
};

TEST_P (WrongThread, FailsTheTestInADebugBuild)
{
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS (makeTheCall(), GetParam().assertingFile);
}

INSTANTIATE_TEST_SUITE_P (Calls, WrongThread, ::testing::ValuesIn (wrongThreadCases),
                          [] (const ::testing::TestParamInfo<WrongThreadCase>& param)
                          { return std::string (param.param.name); });
