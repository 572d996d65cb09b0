#include "BenchRig.h"

#include "device/CommThread.h"
#include "device/IRFileDecoder.h"
#include "support/HelperProgram.h"
#include "support/IRFileGenerator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{
/** The nominal floor per transaction: the engine sleeps 1 ms after each pass, so a
    request sent in one pass is retired in a later one at the earliest, and the worker
    polls every 1 ms before it queues the next request. */
constexpr double enginePassMs = 1.0;
constexpr double workerPollMs = 1.0;
constexpr double floorMsPerTransaction = enginePassMs + workerPollMs;

/** The paced sender of the model: a fixed pause after each message, and the bytes at
    the speed of a 5-pin MIDI cable (31250 baud, 10 bits a byte). */
constexpr double pauseSecondsPerMessage = 0.150;
constexpr double cableBytesPerSecond = 3125.0;

/** Bytes and SysEx messages (F0 bytes; data bytes of SysEx never have the top bit
    set) of the files as they lie on disk. */
struct FileTraffic
{
    double bytes = 0.0;
    double messages = 0.0;
};

FileTraffic measureFiles (const juce::File& folder, const juce::StringArray& names)
{
    FileTraffic traffic;

    for (const auto& name : names)
    {
        juce::MemoryBlock bytes;
        folder.getChildFile (name).loadFileAsData (bytes);
        traffic.bytes += (double) bytes.getSize();

        for (size_t i = 0; i < bytes.getSize(); ++i)
            if ((juce::uint8) bytes[i] == 0xF0)
                traffic.messages += 1.0;
    }

    return traffic;
}
} // namespace

UploadRig::UploadRig (int fileCount)
{
    engine = helperprogram::startEngineOverSimulator (sim);

    if (engine == nullptr)
        return;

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
    transaction next to the floor that the 1 ms pass and the 1 ms poll set, and the
    files per second next to two models for the same files: a sender that sends the
    files' own messages with a 150 ms pause after each at 3125 bytes/s, and this
    program's own request bytes at 3125 bytes/s with no pause. */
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
    FileTraffic sent;

    for (auto _ : state)
    {
        rig.sim.clearReceived();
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
        sent = {};

        for (const auto& m : rig.sim.getReceived())
        {
            sent.bytes += (double) m.getRawDataSize();
            sent.messages += 1.0;
        }
    }

    // The last run stored each file's IR bytes in its slot.
    for (int i = 0; i < rig.fileNames.size(); ++i)
    {
        juce::MemoryBlock file, stored;
        std::vector<juce::uint8> expected (irBufferByteCount, 0);
        rig.folder.getChildFile (rig.fileNames[i]).loadFileAsData (file);

        if (! decodeIRFile (file, expected.data(), irBufferWordCount) || ! rig.sim.getStoredIR (2048 + i, stored)
            || stored != juce::MemoryBlock (expected.data(), expected.size()))
        {
            state.SkipWithError ("the simulated processor did not store the files' bytes");
            return;
        }
    }

    const auto files = (double) rig.fileNames.size();
    const auto msPerTransaction = totalMs / (double) transactions;
    const auto filesPerSecond = files * (double) state.iterations() / (totalMs / 1000.0);

    const auto onDisk = measureFiles (rig.folder, rig.fileNames);
    const auto pacedSeconds = onDisk.messages * pauseSecondsPerMessage + onDisk.bytes / cableBytesPerSecond;
    const auto cableSeconds = sent.bytes / cableBytesPerSecond;

    state.counters["files"] = files;
    state.counters["ms_per_txn"] = msPerTransaction;
    state.counters["floor_ms_per_txn"] = floorMsPerTransaction;
    state.counters["ratio_to_floor"] = msPerTransaction / floorMsPerTransaction;
    state.counters["files_per_s"] = filesPerSecond;
    state.counters["file_bytes"] = onDisk.bytes / files;
    state.counters["file_msgs"] = onDisk.messages / files;
    state.counters["paced_files_per_s"] = files / pacedSeconds;
    state.counters["sent_bytes"] = sent.bytes / files;
    state.counters["sent_msgs"] = sent.messages / files;
    state.counters["cable_files_per_s"] = files / cableSeconds;
}

BENCHMARK (BM_UploadFolder)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
