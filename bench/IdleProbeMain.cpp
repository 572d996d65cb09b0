// Opens the program's main window connected to a simulated Vornex III in this process
// ("main"), or an empty DocumentWindow of the same size ("empty"), lets it sit idle for
// the given seconds and prints the CPU time the process used meanwhile, as a share of
// one core, and its resident memory at the end:
//
//   vornex_idle_probe main|empty <seconds>
//   idle mode main seconds 10.00 cpu_share 0.00412 rss_kib 61234 thread:<name> <share> ...
//
// vornex_bench runs it as a child process; it needs a display (Xvfb will do).

#include "support/HelperProgram.h"

#include <sys/resource.h>
#include <unistd.h>

#include <iostream>
#include <map>

using namespace helperprogram;

namespace
{
/** User plus system CPU time of the whole process, in seconds. */
double processCpuSeconds()
{
    rusage usage{};
    ::getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t)
    { return (double) t.tv_sec + (double) t.tv_usec / 1.0e6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

/** CPU seconds of each thread of the process, by thread id, with its name. */
struct ThreadTimes
{
    juce::String name;
    double seconds = 0.0;
};

std::map<juce::String, ThreadTimes> threadCpuSeconds()
{
    std::map<juce::String, ThreadTimes> threads;
    const auto ticksPerSecond = (double) ::sysconf (_SC_CLK_TCK);

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        const auto task = entry.getFile();
        const auto stat = task.getChildFile ("stat").loadFileAsString();

        // Fields after the parenthesised name: state is the 3rd field, utime the 14th, stime the 15th.
        juce::StringArray fields;
        fields.addTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        fields.removeEmptyStrings();

        if (fields.size() < 13)
            continue;

        ThreadTimes times;
        times.name = task.getFileName() == juce::String ((int) ::getpid())
                         ? juce::String ("message_thread") // the main thread carries the program's name
                         : task.getChildFile ("comm").loadFileAsString().trim().replaceCharacter (' ', '_');
        times.seconds = (double) (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / ticksPerSecond;
        threads[task.getFileName()] = times;
    }

    return threads;
}

/** VmRSS from /proc/self/status, in KiB; 0 when it cannot be read. */
juce::int64 residentKiB()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();

    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    return 0;
}

constexpr int settleMs = 1000;
constexpr int connectTimeoutMs = 20000;
} // namespace

//==============================================================================
class IdleProbeApplication final : public HelperApplication
{
public:
    IdleProbeApplication()
        : HelperApplication ("vornex_idle_probe")
    {
    }

    const juce::String getApplicationName() override { return "Vornex III Mini Utility idle probe"; }

    void initialise (const juce::String&) override
    {
        const auto args = getCommandLineParameterArray();
        mode = args[0];
        seconds = args[1].getIntValue();

        if ((mode != "main" && mode != "empty") || seconds <= 0)
            return fail ("usage: vornex_idle_probe main|empty <seconds>");

        if (mode == "main")
        {
            sim = std::make_unique<SimulatedProcessor>();
            window = openMainWindow (*sim);
        }
        else
        {
            window = std::make_unique<juce::DocumentWindow> ("Empty",
                                                             juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                                             juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                                                             true);
            window->setUsingNativeTitleBar (true);
            window->centreWithSize (475, 250);
            window->setVisible (true);
        }

        startedMs = juce::Time::getMillisecondCounterHiRes();
        startTimer (50);
    }

    void shutdown() override
    {
        stopTimer();
        window = nullptr; // the connection panel deletes the engine
        sim = nullptr;
    }

private:
    bool isConnected()
    {
        auto* content = window->getContentComponent();
        return content != nullptr && showsConnected (*content);
    }

    /** Until the measurement starts: picks the device once its ports are listed and waits
        for the device query's answer (main), then lets the window settle. */
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (measuring)
            return finish();

        if (! ready)
        {
            if (now - startedMs > connectTimeoutMs)
                return fail ("the main window did not connect to the simulated processor");

            if (mode == "main")
            {
                auto& panel = *window->getContentComponent();

                if (! deviceChosen)
                {
                    deviceChosen = chooseSimulatedDevice (panel);
                    return;
                }

                if (! isConnected())
                    return;
            }

            ready = true;
            readyMs = now;
            return;
        }

        if (now - readyMs < settleMs)
            return;

        // One timer event at the end of the measurement, none in between.
        measuring = true;
        startThreads = threadCpuSeconds();
        startCpu = processCpuSeconds();
        startMs = juce::Time::getMillisecondCounterHiRes();
        startTimer (seconds * 1000);
    }

    void finish()
    {
        stopTimer();
        const auto wallSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
        const auto cpuSeconds = processCpuSeconds() - startCpu;
        const auto endThreads = threadCpuSeconds();

        if (mode == "main" && ! isConnected())
            return fail ("the connection was lost during the measurement");

        std::cout << "idle mode " << mode << " seconds " << juce::String (wallSeconds, 2)
                  << " cpu_share " << juce::String (cpuSeconds / wallSeconds, 5)
                  << " rss_kib " << residentKiB();

        // The busiest threads by name (threads of one name summed), at the clock-tick
        // resolution of /proc.
        std::map<juce::String, double> byName;

        for (const auto& [id, times] : endThreads)
        {
            const auto start = startThreads.find (id);
            byName[times.name] += times.seconds - (start != startThreads.end() ? start->second.seconds : 0.0);
        }

        for (const auto& [name, threadSeconds] : byName)
            if (threadSeconds > 0.0)
                std::cout << " thread:" << name << " " << juce::String (threadSeconds / wallSeconds, 5);

        std::cout << std::endl;
        quit();
    }

    juce::String mode;
    int seconds = 0;
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<juce::DocumentWindow> window;
    bool deviceChosen = false, ready = false, measuring = false;
    double startedMs = 0.0, readyMs = 0.0, startMs = 0.0, startCpu = 0.0;
    std::map<juce::String, ThreadTimes> startThreads;
};

START_JUCE_APPLICATION (IdleProbeApplication)
