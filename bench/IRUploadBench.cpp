#include "BenchRig.h"

#include "device/CommThread.h"
#include "support/IRFileGenerator.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
    /** The nominal floor per transaction: the engine sleeps 1 ms after each pass, so a
        request sent in one pass is retired in a later one at the earliest, and the worker
        polls every 1 ms before it queues the next request. */
    constexpr double enginePassMs = 1.0;
    constexpr double workerPollMs = 1.0;
    constexpr double floorMsPerTransaction = enginePassMs + workerPollMs;
}

UploadRig::UploadRig (int fileCount)
{
    sim.install();
    engine = MidiProcessing::getInstance();

    if (engine == nullptr)
        return;

    engine->timerCallback();
    engine->openInputByName ("Vornex III");
    engine->openOutputByName ("Vornex III");
    engine->startProcessing();

    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("vornex-bench-irs-" + juce::Uuid().toString());
    folder.createDirectory();

    for (int i = 0; i < fileCount; ++i)
    {
        const auto name = "ir" + juce::String (i).paddedLeft ('0', 3) + ".syx";
        irfile::writeTo (folder.getChildFile (name), irfile::goodFile (irfile::makeWords (2048, (juce::uint32) i + 1)));
        fileNames.add (name);
    }
}

UploadRig::~UploadRig()
{
    MidiProcessing::deleteInstance();
    folder.deleteRecursively();
}

/** Uploads the rig's folder once per iteration and reports the host's wall time per
    transaction next to the floor that the 1 ms pass and the 1 ms poll set. */
static void BM_UploadFolder (benchmark::State& state)
{
    if (uploadRig == nullptr || uploadRig->engine == nullptr)
    {
        state.SkipWithError ("no engine");
        return;
    }

    auto& rig = *uploadRig;
    const auto transactionsPerRun = 10 * rig.fileNames.size();
    double totalMs = 0.0;
    long long transactions = 0;

    for (auto _ : state)
    {
        CommThread worker;
        const auto start = std::chrono::steady_clock::now();
        worker.startIRTransfer (rig.folder.getFullPathName(), rig.fileNames, 2048);
        worker.waitForThreadToExit (-1);
        totalMs += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();

        juce::String text;
        int index = 0, count = 0;
        worker.getStatus (text, index, count);

        if (text != CommThread::allSubmittedText)
        {
            state.SkipWithError ("the upload failed");
            return;
        }

        transactions += transactionsPerRun;
    }

    const auto msPerTransaction = totalMs / (double) transactions;
    state.counters["files"] = (double) rig.fileNames.size();
    state.counters["ms_per_txn"] = msPerTransaction;
    state.counters["floor_ms_per_txn"] = floorMsPerTransaction;
    state.counters["ratio_to_floor"] = msPerTransaction / floorMsPerTransaction;
}

BENCHMARK (BM_UploadFolder)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
