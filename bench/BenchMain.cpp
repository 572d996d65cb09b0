#include "BenchRig.h"
#include "BenchSummary.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

std::unique_ptr<UploadRig> uploadRig;

namespace
{
/** Points HOME at a fresh temporary folder for the run, so that the settings file the
    IR loader page writes (and the probes' settings) stay out of the user's home. The
    X authority file is still found where the old HOME had it. */
class PrivateHome
{
public:
    PrivateHome()
    {
        const char* old = std::getenv ("HOME");

        if (old != nullptr && std::getenv ("XAUTHORITY") == nullptr)
        {
            const auto authority = juce::File (old).getChildFile (".Xauthority");

            if (authority.existsAsFile())
                ::setenv ("XAUTHORITY", authority.getFullPathName().toRawUTF8(), 1);
        }

        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~PrivateHome() { home.deleteRecursively(); }

private:
    juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("vornex-bench-home-" + juce::Uuid().toString());
    JUCE_DECLARE_NON_COPYABLE (PrivateHome)
};

/** Takes "--idle_seconds=N" out of the arguments; Google Benchmark rejects flags it
    does not know. */
int takeIdleSeconds (int& argc, char** argv, int fallback)
{
    const char* prefix = "--idle_seconds=";
    int seconds = fallback;
    int kept = 0;

    for (int i = 0; i < argc; ++i)
    {
        if (std::strncmp (argv[i], prefix, std::strlen (prefix)) == 0)
            seconds = std::atoi (argv[i] + std::strlen (prefix));
        else
            argv[kept++] = argv[i];
    }

    argc = kept;
    return seconds;
}
} // namespace

// The engine is a singleton that cannot be built twice in one process, so one rig
// (simulated processor, engine and IR folder) serves every upload run, and it goes
// before JUCE is shut down. The idle figures come from child processes run after the
// benchmarks, so that nothing else of this program is busy meanwhile.
int main (int argc, char** argv)
{
    const int idleSeconds = takeIdleSeconds (argc, argv, 10);
    PrivateHome home;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    uploadRig = std::make_unique<UploadRig> (8);
    CapturingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    uploadRig.reset();
    removeScanFolder();
    std::cout.flush();

    IdleFigures program, emptyWindow;

    if (idleSeconds > 0)
    {
        const auto probe = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("vornex_idle_probe");
        std::printf ("\nIdle probes: %d s with the main window connected, then %d s with an empty window...\n", idleSeconds, idleSeconds);
        std::fflush (stdout);
        program = runIdleProbe (probe, "main", idleSeconds);
        emptyWindow = runIdleProbe (probe, "empty", idleSeconds);
    }
    else
    {
        program.problem = emptyWindow.problem = "--idle_seconds=0";
    }

    printSummary (reporter, program, emptyWindow);
    return 0;
}
