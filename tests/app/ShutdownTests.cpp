#include "PanelTestSupport.h"
#include "support/CommThreadTestAccess.h"
#include "support/ForcedThreadKills.h"
#include "support/TestBytes.h"

#include <vector>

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

/** A request that the worker kept when a shutdown ended its wait, as it was when the
    engine had been deleted. */
struct KeptRequest
{
    testbytes::Bytes message;
    bool queued = true;
    int state = SysExTransaction::pending;
    size_t replies = 0;
};

/** What the engine's deletion left, seen as the engine deletes its port backend: after it
    has stopped its thread and released what it held, before the panel deletes anything
    after the engine (the worker last). */
struct AtEngineDeletion
{
    bool seen = false;
    bool workerRunning = true;
    std::vector<KeptRequest> kept;
};

class Shutdown : public PanelFixture,
                 public ::testing::WithParamInterface<Wait>
{
protected:
    /** Deletes the panel as closing the main window does, noting what is left when the
        engine's deletion is done. */
    AtEngineDeletion closeProgram (const CommThread& worker)
    {
        AtEngineDeletion at;

        system->setBackendDeletedHook ([&worker, &at]
                                       {
            at.seen = true;
            at.workerRunning = worker.isThreadRunning();

            if (at.workerRunning)
                return;

            for (const auto* t : CommThreadTestAccess::abandonedRequests (worker))
                at.kept.push_back ({ testbytes::of (t->message), t->isQueued(), t->getState(), t->getNumReplies() }); });

        panel.reset();
        system->setBackendDeletedHook (nullptr);
        return at;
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

// Closing stops the worker: the stop, not the reply's time-out, ends its wait, since the
// device never answers and the engine's clock stands still. The worker keeps the request
// that the engine still holds; the engine's thread then ends on its own, not killed at the
// engine's 5000 ms limit, and the engine's deletion releases the request before the worker
// that frees it is deleted (the sanitizer build checks that nothing is freed twice).
TEST_P (Shutdown, TheStopEndsTheWaitOnASilentDeviceAndTheEngineReleasesTheRequest)
{
    const auto killsBefore = forcedThreadKillCount();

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
    const auto unanswered = testbytes::of (sim->getReceived().back());

    // A stop that never ended the wait would hang here: the panel never kills the worker.
    const auto at = closeProgram (*worker);

    ASSERT_TRUE (at.seen);
    EXPECT_FALSE (at.workerRunning) << "the engine was deleted while the worker still ran";
    ASSERT_EQ (at.kept.size(), 1u) << "the worker's wait was not ended by the stop";
    EXPECT_EQ (at.kept[0].message, unanswered);
    EXPECT_FALSE (at.kept[0].queued);
    EXPECT_EQ (at.kept[0].state, SysExTransaction::timedOut);
    EXPECT_EQ (at.kept[0].replies, 0u);
    EXPECT_EQ (forcedThreadKillCount(), killsBefore) << "a thread was killed instead of ending on its own";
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
