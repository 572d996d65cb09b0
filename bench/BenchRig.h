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
