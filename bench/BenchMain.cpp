#include "BenchRig.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

std::unique_ptr<UploadRig> uploadRig;

// The engine is a singleton that cannot be built twice in one process, so one rig
// (simulated processor, engine and IR folder) serves every upload run, and it goes
// before JUCE is shut down.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    uploadRig = std::make_unique<UploadRig> (8);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    uploadRig.reset();
    return 0;
}
