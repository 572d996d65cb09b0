#pragma once

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

/** The console reporter that also keeps each run's time and counters, by benchmark
    name, for the summary printed after all runs. Called on the main thread. */
class CapturingReporter final : public benchmark::ConsoleReporter
{
public:
    struct Result
    {
        double secondsPerIteration = 0.0;
        std::map<std::string, double> counters;

        double counter (const std::string& name) const
        {
            const auto it = counters.find (name);
            return it != counters.end() ? it->second : 0.0;
        }
    };

    /** Colours only on a terminal. */
    CapturingReporter();

    void ReportRuns (const std::vector<Run>& runs) override;

    /** The run named name, or named name followed by "/..."; null when none ran. */
    const Result* find (const std::string& name) const;

private:
    std::map<std::string, Result> results;
};

/** What one idle run of vornex_idle_probe reported. */
struct IdleFigures
{
    bool measured = false;
    double seconds = 0.0;
    double cpuShare = 0.0; // CPU time over wall time: 1.0 is one core kept busy
    double rssKiB = 0.0;
    std::vector<std::pair<juce::String, double>> threadShares; // by thread name, busiest first
    juce::String problem;
};

/** Runs the probe program (main or empty window) for the given seconds as a child
    process and reads its report line. */
IdleFigures runIdleProbe (const juce::File& probe, const juce::String& mode, int seconds);

/** Prints the figures side by side with their yardsticks and ratios. */
void printSummary (const CapturingReporter& reporter, const IdleFigures& program, const IdleFigures& emptyWindow);
