#pragma once

#include "device/MidiProcessing.h"
#include "support/SimulatedProcessor.h"

#include <memory>

/** A simulated processor that answers at once, the engine over it, and a folder of
    full-length IR files to upload. */
struct UploadRig
{
    explicit UploadRig (int fileCount);
    ~UploadRig();

    SimulatedProcessor sim;
    MidiProcessing* engine = nullptr;
    juce::File folder;
    juce::StringArray fileNames;

    JUCE_DECLARE_NON_COPYABLE (UploadRig)
};

/** Set up by main before the benchmarks run. */
extern std::unique_ptr<UploadRig> uploadRig;

/** A folder of ".syx" files for the folder-scan runs: most begin with an IR-start
    message, every twentieth with another message, so the byte test has both to sort. */
struct ScanFolder
{
    explicit ScanFolder (int fileCount);
    ~ScanFolder();

    juce::File folder;
    int fileCount = 0;
    int irFileCount = 0;
    size_t bytesPerFile = 0;

    JUCE_DECLARE_NON_COPYABLE (ScanFolder)
};

/** The number of files in the scan folder. */
constexpr int scanFileCount = 10000;

/** The scan folder, made on first use; main removes it at the end of the run. */
ScanFolder& getScanFolder();
void removeScanFolder();
