/*
 * Collects Google Benchmark results by name, runs an idle-probe child process and reads its
 * report, then prints one table setting this program's figures beside a yardstick.
 * CapturingReporter keeps each run's per-iteration wall time and counters while still printing the
 * usual console table. find looks a result up by its exact name or by that name followed by "/".
 * runIdleProbe returns IdleFigures that either are measured or carry a problem string.
 * printSummary reads the reporter after the benchmarks have run. Any row whose data is absent
 * prints a "not measured" line instead.
 */
#include "BenchSummary.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

//==============================================================================
CapturingReporter::CapturingReporter()
    : ConsoleReporter (::isatty (STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular)
{
}

void CapturingReporter::ReportRuns (const std::vector<Run>& runs)
{
    for (const auto& run : runs)
    {
        // Only plain iteration runs are kept: runs with errors, aggregate rows and zero-iteration
        // runs are skipped, and skipping zero iterations also keeps the division below from
        // dividing by zero.
        if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations <= 0)
            continue;

        Result result;
        // The accumulated time covers all iterations; for example 2 s over 400 iterations gives 5
        // ms per iteration.
        result.secondsPerIteration = run.real_accumulated_time / (double) run.iterations;

        for (const auto& [name, counter] : run.counters)
            result.counters[name] = counter.value;

        // A later run with the same name replaces the one stored before it.
        results[run.benchmark_name()] = result;
    }

    // Forwarding the runs keeps the console output the same as the plain reporter's.
    ConsoleReporter::ReportRuns (runs);
}

const CapturingReporter::Result* CapturingReporter::find (const std::string& name) const
{
    // A name with arguments matches its base name: "BM_UploadFolder" finds "BM_UploadFolder/8" but
    // not "BM_UploadFolderX". The first match found is returned.
    for (const auto& [runName, result] : results)
        if (runName == name || runName.rfind (name + "/", 0) == 0)
            return &result;

    return nullptr;
}

//==============================================================================
IdleFigures runIdleProbe (const juce::File& probe, const juce::String& mode, int seconds)
{
    IdleFigures figures;

    // A probe binary that does not exist gives a problem string and no measured figures.
    if (! probe.existsAsFile())
    {
        figures.problem = "not built: " + probe.getFullPathName();
        return figures;
    }

    juce::ChildProcess child;

    // The probe receives the mode ("main" or "empty") and the duration in seconds as its two
    // arguments.
    if (! child.start (juce::StringArray{ probe.getFullPathName(), mode, juce::String (seconds) }, juce::ChildProcess::wantStdOut))
    {
        figures.problem = "could not start " + probe.getFullPathName();
        return figures;
    }

    // Start-up, connection and settling take a few seconds; anything far beyond is a hang.
    if (! child.waitForProcessToFinish ((seconds + 60) * 1000))
    {
        // The hung child is killed, so it does not outlive the run.
        child.kill();
        figures.problem = "no report within " + juce::String (seconds + 60) + " s";
        return figures;
    }

    const auto output = child.readAllProcessOutput();

    for (const auto& line : juce::StringArray::fromLines (output))
    {
        // Only lines that start with "idle " are read, and their tokens come in key-value pairs
        // after the first token.
        if (! line.startsWith ("idle "))
            continue;

        juce::StringArray tokens;
        tokens.addTokens (line, " ", "");

        // For "idle seconds 10 cpu_share 0.012 rss_kib 81920 thread:main 0.01", the loop sets
        // seconds 10, cpuShare 0.012 and rssKiB 81920, and adds ("main", 0.01). The i + 1 bound
        // ignores an odd trailing token.
        for (int i = 1; i + 1 < tokens.size(); i += 2)
        {
            const auto value = tokens[i + 1].getDoubleValue();

            if (tokens[i] == "seconds")
                figures.seconds = value;
            else if (tokens[i] == "cpu_share")
                figures.cpuShare = value;
            else if (tokens[i] == "rss_kib")
                figures.rssKiB = value;
            else if (tokens[i].startsWith ("thread:"))
                figures.threadShares.emplace_back (tokens[i].fromFirstOccurrenceOf (":", false, false), value);
        }

        // The busiest thread comes first, which describeThreads relies on when it keeps the first
        // four.
        std::sort (figures.threadShares.begin(), figures.threadShares.end(), [] (const auto& a, const auto& b)
                   { return a.second > b.second; });

        // The figures count as measured only when both the duration and the memory are positive,
        // so unknown keys alone never mark a run as measured.
        figures.measured = figures.seconds > 0.0 && figures.rssKiB > 0.0;
    }

    // The problem line holds the exit code and the whole output folded onto one line, so the table
    // stays one row per figure.
    if (! figures.measured)
        figures.problem = "no report line (exit code " + juce::String ((int) child.getExitCode()) + "): "
                          + output.trim().replaceCharacters ("\r\n", "  ");

    return figures;
}

//==============================================================================
namespace
{
void printRow (const juce::String& what, const juce::String& ours, const juce::String& theirs,
               const juce::String& ratio, const juce::String& yardstick)
{
    // The field widths match the header row that printSummary prints, so the columns line up.
    std::printf ("%-42s %13s %13s   %-24s %s\n", what.toRawUTF8(), ours.toRawUTF8(), theirs.toRawUTF8(),
                 ratio.toRawUTF8(), yardstick.toRawUTF8());
}

void printMissing (const juce::String& what, const juce::String& why)
{
    std::printf ("%-42s %s\n", what.toRawUTF8(), ("(not measured: " + why + ")").toRawUTF8());
}

/** The busiest threads, as "name share %, ...". */
juce::String describeThreads (const IdleFigures& figures)
{
    juce::StringArray parts;

    // At most four threads are listed; a share of 0.0123 prints as "1.23 %".
    for (const auto& [name, share] : figures.threadShares)
        if (parts.size() < 4)
            parts.add (name + " " + juce::String (share * 100.0, 2) + " %");

    return parts.joinIntoString (", ");
}

juce::String number (double value, int decimals)
{
    // With zero decimals the value is rounded to an integer: 2.6 prints as "3".
    return decimals > 0 ? juce::String (value, decimals) : juce::String (juce::roundToInt (value));
}

juce::String times (double ratio, const juce::String& what)
{
    // Ratios below 10 get two decimals and larger ones get one: 3.456 gives "3.46 x", and 12.34
    // gives "12.3 x".
    return juce::String (ratio, ratio < 10.0 ? 2 : 1) + " x " + what;
}

/** A throughput in MB/s (10^6 bytes). */
juce::String megabytes (double bytesPerSecond)
{
    // For example, 1.5e9 bytes per second prints as "1500 MB/s".
    return number (bytesPerSecond / 1.0e6, 0) + " MB/s";
}

void printThroughputRow (const CapturingReporter& reporter, const juce::String& what,
                         const std::string& ours, const std::string& plain, const juce::String& yardstick)
{
    const auto* a = reporter.find (ours);
    const auto* b = reporter.find (plain);

    // A positive rate for our run is required because it is the divisor of the ratio below.
    if (a == nullptr || b == nullptr || a->counter ("bytes_per_second") <= 0.0)
        return printMissing (what, "filtered out or failed");

    const auto ourRate = a->counter ("bytes_per_second");
    const auto plainRate = b->counter ("bytes_per_second");
    // The ratio is the plain rate divided by ours, so plain 3000 MB/s against ours 1500 MB/s reads
    // "2.00 x slower".
    printRow (what, megabytes (ourRate), megabytes (plainRate), times (plainRate / ourRate, "slower"), yardstick);
}

void printScanRow (const CapturingReporter& reporter, const juce::String& what, const std::string& ours)
{
    const auto* a = reporter.find (ours);
    const auto* walk = reporter.find ("BM_MinimalDirectoryWalk");

    // A positive walk time is required because it divides the scan time below.
    if (a == nullptr || walk == nullptr || walk->secondsPerIteration <= 0.0)
        return printMissing (what, "filtered out or failed");

    const auto files = juce::String ((int) walk->counter ("files"));
    const auto bytes = juce::String ((int) walk->counter ("file_bytes"));
    printRow (what, number (a->secondsPerIteration * 1000.0, 1) + " ms", number (walk->secondsPerIteration * 1000.0, 1) + " ms",
              times (a->secondsPerIteration / walk->secondsPerIteration, "the walk"),
              "minimal walk of the same " + files + " files of about " + bytes + " bytes: readdir, then open, read 6 bytes, close");
}

void printQuitRow (const CapturingReporter& reporter, const juce::String& what, const std::string& name)
{
    const auto* q = reporter.find (name);

    // A positive allowance is required because it divides the quit time below.
    if (q == nullptr || q->counter ("allowance_ms") <= 0.0)
        return printMissing (what, "filtered out or failed");

    const auto ms = q->counter ("quit_ms");
    const auto allowance = q->counter ("allowance_ms");
    printRow (what, number (ms, 1) + " ms", number (allowance, 0) + " ms", times (ms / allowance, "the allowance"),
              "the connection panel's allowance for the worker to end; slowest of the runs "
                  + number (q->counter ("quit_ms_max"), 1) + " ms, main window's deletion " + number (q->counter ("window_ms"), 1) + " ms");
}
} // namespace

void printSummary (const CapturingReporter& reporter, const IdleFigures& program, const IdleFigures& emptyWindow)
{
    double load[3] = {};
    // getloadavg returns the number of samples it filled, and the load is printed only when all
    // three are present.
    const bool haveLoad = ::getloadavg (load, 3) == 3;

#if defined(NDEBUG)
    const juce::String build = "optimised build";
#else
    const juce::String build = "NOT an optimised build: figures not representative";
#endif

    std::printf ("\nFigures side by side, from this run on this machine: %d cores (%s), %s",
                 juce::SystemStats::getNumCpus(), juce::SystemStats::getCpuModel().toRawUTF8(), build.toRawUTF8());

    if (haveLoad)
        std::printf (", load average %.1f / %.1f / %.1f", load[0], load[1], load[2]);

    std::printf (".\nRows marked (model) are computed, not measured.\n\n");
    // This header row labels the columns that every printRow call below fills.
    printRow ("", "this program", "next to", "ratio", "next to is");

    if (const auto* up = reporter.find ("BM_UploadFolder"))
    {
        const auto ms = up->counter ("ms_per_txn");
        const auto floorMs = up->counter ("floor_ms_per_txn");
        const auto paced = up->counter ("paced_files_per_s");
        // The floor is the sum of two 1 ms waits, one engine pass and one worker poll, so a ratio
        // near 1 means almost no host overhead on top of them.
        printRow ("upload: host time per transaction", number (ms, 2) + " ms", number (floorMs, 2) + " ms",
                  times (ms / floorMs, "the floor"), "floor: the 1 ms engine pass + the 1 ms worker poll");
        printRow ("upload: IR files per second", number (up->counter ("files_per_s"), 1) + " /s", number (paced, 3) + " /s",
                  times (up->counter ("files_per_s") / paced, "faster"),
                  "(model) paced sender: the files' own " + number (up->counter ("file_msgs"), 0) + " messages, "
                      + number (up->counter ("file_bytes"), 0) + " bytes a file, 150 ms pause after each, 3125 bytes/s");
        printRow ("upload over a 5-pin cable (model)", number (up->counter ("cable_files_per_s"), 3) + " /s", number (paced, 3) + " /s",
                  times (up->counter ("cable_files_per_s") / paced, "faster"),
                  "(model) this program's own " + number (up->counter ("sent_msgs"), 0) + " requests, "
                      + number (up->counter ("sent_bytes"), 0) + " bytes a file, at 3125 bytes/s, no pause; vs. the paced sender");
    }
    else
    {
        printMissing ("upload", "filtered out or failed");
    }

    printThroughputRow (reporter, "decodeIRFile (2048-word file)", "BM_DecodeIRFile/2048", "BM_PlainPassOverIRFile/2048",
                        "plain pass (XOR) over the same bytes");
    printThroughputRow (reporter, "pack8To7 (1024-byte upload chunk)", "BM_Pack8To7", "BM_PlainPassOverChunk",
                        "plain pass (XOR) over the same bytes");

    printScanRow (reporter, "folder scan: scanDirectory", "BM_ScanDirectory");
    printScanRow (reporter, "folder scan: listIRFiles alone", "BM_ListIRFiles");

    printQuitRow (reporter, "quit to end: worker waits, silent device", "BM_QuitWhileWaitingOnSilentDevice");
    printQuitRow (reporter, "quit to end: during an upload", "BM_QuitDuringUpload");

    // Both probes must have measured. Otherwise the row names the problem of the main-window probe
    // if that one failed, and else the problem of the empty-window probe.
    if (program.measured && emptyWindow.measured)
    {
        printRow ("CPU, connected and idle (1 core = 100%)", number (program.cpuShare * 100.0, 2) + " %", number (emptyWindow.cpuShare * 100.0, 2) + " %",
                  emptyWindow.cpuShare > 0.0 ? times (program.cpuShare / emptyWindow.cpuShare, "the empty window") : juce::String ("-"),
                  "an empty JUCE DocumentWindow; " + number (program.seconds, 0) + " s each");
        printRow ("  by thread, this program", {}, {}, {}, describeThreads (program));
        printRow ("  by thread, the empty window", {}, {}, {}, describeThreads (emptyWindow));
        printRow ("resident memory (VmRSS), same runs", number (program.rssKiB / 1024.0, 1) + " MiB", number (emptyWindow.rssKiB / 1024.0, 1) + " MiB",
                  times (program.rssKiB / emptyWindow.rssKiB, "the empty window"), "an empty JUCE DocumentWindow");
    }
    else
    {
        printMissing ("CPU and memory while idle", program.measured ? emptyWindow.problem : program.problem);
    }

    std::printf ("\nThe upload runs against a simulated processor in the same process that answers at once; the idle\n"
                 "figures are whole-process getrusage CPU time over wall time and /proc VmRSS of vornex_idle_probe,\n"
                 "which opens the program's main window connected to that simulator (or an empty window) under the\n"
                 "current display. The folder scans read a warm page cache. The quit times run from the quit request\n"
                 "(what closing the main window does) to the end of vornex_quit_probe, a child process with the main\n"
                 "window connected to that simulator.\n");
    // Flushing makes the summary appear in full before main returns.
    std::fflush (stdout);
}
