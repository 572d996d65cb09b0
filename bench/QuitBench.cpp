#include "support/IRFileGenerator.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

extern char** environ;

namespace
{
/** What the connection panel allows the worker for ending when the program quits. */
constexpr double workerAllowanceMs = 300.0;

/** Start-up and connection take a second or two; anything far beyond is a hang. */
constexpr int childBoundMs = 60000;

/** Files in the folder that the upload runs send: far more than the probe lets finish. */
constexpr int uploadFileCount = 24;

long long steadyNanoseconds()
{
    return (long long) std::chrono::duration_cast<std::chrono::nanoseconds> (
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/** One run of vornex_quit_probe. */
struct QuitRun
{
    bool measured = false;
    double quitToEndMs = 0.0;      // from the quit request to the end of the process
    double windowDeletionMs = 0.0; // of which the deletion of the main window
    juce::String problem;
};

/** The value after name in the probe's output, or -1. */
long long valueAfter (const juce::String& output, const juce::String& name)
{
    juce::StringArray tokens;
    tokens.addTokens (output, " \r\n", "");
    const auto i = tokens.indexOf (name);
    return i >= 0 && i + 1 < tokens.size() ? tokens[i + 1].getLargeIntValue() : -1;
}

/** Runs the probe as a child process, reads its output until the process closes it, and
    takes the time at which waitpid reports the process's end. */
QuitRun runQuitProbe (const juce::StringArray& arguments)
{
    QuitRun run;
    int pipeEnds[2] = {};

    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
    {
        run.problem = "no pipe";
        return run;
    }

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);

    std::vector<char*> argv;

    for (auto& a : arguments)
        argv.push_back (const_cast<char*> (a.toRawUTF8()));

    argv.push_back (nullptr);

    pid_t pid = 0;
    const auto spawned = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);

    if (spawned != 0)
    {
        ::close (pipeEnds[0]);
        run.problem = "could not start " + arguments[0];
        return run;
    }

    juce::MemoryOutputStream output;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) childBoundMs;
    bool ended = false;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        pollfd p{ pipeEnds[0], POLLIN, 0 };

        if (::poll (&p, 1, 100) <= 0)
            continue;

        char buffer[4096];
        const auto n = ::read (pipeEnds[0], buffer, sizeof (buffer));

        if (n > 0)
        {
            output.write (buffer, (size_t) n);
            continue;
        }

        ended = true; // end of file: the process is ending
        break;
    }

    if (! ended)
        ::kill (pid, SIGKILL);

    int status = 0;
    ::waitpid (pid, &status, 0);
    const auto endNs = steadyNanoseconds();
    ::close (pipeEnds[0]);

    const auto text = output.toString();
    const auto requestedNs = valueAfter (text, "requested_ns");
    const auto windowNs = valueAfter (text, "window_deletion_ns");

    if (! ended)
        run.problem = "no end within " + juce::String (childBoundMs / 1000) + " s";
    else if (! WIFEXITED (status) || WEXITSTATUS (status) != 0 || requestedNs <= 0 || windowNs < 0)
        run.problem = "exit status " + juce::String (status) + ": " + text.trim().replaceCharacters ("\r\n", "  ");

    if (run.problem.isNotEmpty())
        return run;

    run.measured = true;
    run.quitToEndMs = (double) (endNs - requestedNs) / 1.0e6;
    run.windowDeletionMs = (double) windowNs / 1.0e6;
    return run;
}

juce::File quitProbe()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("vornex_quit_probe");
}

/** Quits the program once per iteration in a child process of its own (the engine is
    made once per process) and reports the time from the quit request to the process's
    end, next to the 300 ms that the connection panel allows the worker. */
void measureQuit (benchmark::State& state, const juce::StringArray& probeArguments)
{
    const auto probe = quitProbe();

    if (! probe.existsAsFile())
    {
        state.SkipWithError ("vornex_quit_probe is not built");
        return;
    }

    juce::StringArray arguments{ probe.getFullPathName() };
    arguments.addArray (probeArguments);
    std::vector<double> quitMs, windowMs;

    for (auto _ : state)
    {
        const auto run = runQuitProbe (arguments);

        if (! run.measured)
        {
            state.SkipWithError (("vornex_quit_probe: " + run.problem).toRawUTF8());
            return;
        }

        state.SetIterationTime (run.quitToEndMs / 1000.0);
        quitMs.push_back (run.quitToEndMs);
        windowMs.push_back (run.windowDeletionMs);
    }

    const auto mean = [] (const std::vector<double>& v)
    {
        double sum = 0.0;

        for (auto x : v)
            sum += x;

        return v.empty() ? 0.0 : sum / (double) v.size();
    };

    state.counters["quit_ms"] = mean (quitMs);
    state.counters["quit_ms_max"] = quitMs.empty() ? 0.0 : *std::max_element (quitMs.begin(), quitMs.end());
    state.counters["window_ms"] = mean (windowMs);
    state.counters["allowance_ms"] = workerAllowanceMs;
}

/** A folder of full-length IR files, removed afterwards. */
struct IRFolder
{
    IRFolder()
    {
        folder.createDirectory();

        for (int i = 0; i < uploadFileCount; ++i)
            irfile::writeTo (folder.getChildFile ("ir" + juce::String (i).paddedLeft ('0', 3) + ".syx"),
                             irfile::goodFile (irfile::makeWords (2048, (juce::uint32) i + 1)));
    }

    ~IRFolder() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("vornex-bench-quit-" + juce::Uuid().toString());
};
} // namespace

/** Quit while the worker waits for the answer to its device query from a device that
    never answers. */
static void BM_QuitWhileWaitingOnSilentDevice (benchmark::State& state)
{
    measureQuit (state, { "silent" });
}

/** Quit while an upload of full-length IR files to a device that answers at once is
    under way (two files stored). */
static void BM_QuitDuringUpload (benchmark::State& state)
{
    IRFolder irs;
    measureQuit (state, { "upload", irs.folder.getFullPathName() });
}

BENCHMARK (BM_QuitWhileWaitingOnSilentDevice)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (10);
BENCHMARK (BM_QuitDuringUpload)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (10);
