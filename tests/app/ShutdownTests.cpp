#include "PanelTestSupport.h"

using namespace apptest;

namespace
{
/** What the worker waits for when the program is closed. */
enum class Wait
{
    deviceQuery,          // the device never answers the query
    upload,               // the device never answers a data chunk
    uploadOnStoppedEngine // the same, and then the output port was set to none
};

class Shutdown : public PanelFixture,
                 public ::testing::WithParamInterface<Wait>
{
protected:
    /** Deletes the panel as closing the main window does; returns how long it took. */
    juce::uint32 closeProgram()
    {
        const auto start = juce::Time::getMillisecondCounter();
        panel.reset();
        return juce::Time::getMillisecondCounter() - start;
    }

    void startUploadThatHangs()
    {
        connect();
        sim->setCommandBehaviour (72, SimulatedProcessor::CommandBehaviour::silent());
        openPageWithFiles (2).startOrCancelTransfer();
        ASSERT_TRUE (sim->waitForReceivedCount (3, hangBoundMs, true)); // query, 71, first 72
    }
};
} // namespace

// Closing must neither wait out the reply's 3000 ms nor the engine's 5000 ms, nor kill
// the worker, nor free what the engine still holds (the sanitizer build checks the last).
// The engine's clock stands still, so no time-out can end the worker's wait: only the
// stop at shutdown can.
TEST_P (Shutdown, EndsPromptlyWhileTheWorkerWaitsOnASilentDevice)
{
    switch (GetParam())
    {
        case Wait::deviceQuery:
            sim->setAnswersDeviceQuery (false);
            listDevices();
            chooseDevice (16);
            ASSERT_TRUE (sim->waitForReceivedCount (1, hangBoundMs, true));
            ASSERT_TRUE (waitUntil ([this]
                                    { return Panel::worker (*panel) != nullptr; }));
            break;

        case Wait::upload:
            startUploadThatHangs();
            break;

        case Wait::uploadOnStoppedEngine:
            startUploadThatHangs();
            choosePort (Panel::outputCombo (*panel), -1);
            ASSERT_FALSE (engine().isRunning());
            break;
    }

    auto* worker = Panel::worker (*panel);
    ASSERT_NE (worker, nullptr);
    ASSERT_TRUE (worker->isThreadRunning());

    // Beyond the engine's 5000 ms limit for stopping its thread, the thread would be
    // killed. A stop that never ended the wait would hang here instead.
    EXPECT_LT (closeProgram(), 5000u);
}

INSTANTIATE_TEST_SUITE_P (SilentDevice, Shutdown,
                          ::testing::Values (Wait::deviceQuery, Wait::upload, Wait::uploadOnStoppedEngine),
                          [] (const ::testing::TestParamInfo<Wait>& param) -> std::string
                          {
                              switch (param.param)
                              {
                                  case Wait::deviceQuery:
                                      return "DeviceQuery";
                                  case Wait::upload:
                                      return "Upload";
                                  case Wait::uploadOnStoppedEngine:
                                      return "UploadOnStoppedEngine";
                              }

                              return "Unknown";
                          });
