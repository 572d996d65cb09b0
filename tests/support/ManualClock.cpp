#include "ManualClock.h"

#include "device/MidiProcessing.h"

ManualClock::ManualClock (juce::uint32 startMs)
    : current (std::make_shared<std::atomic<juce::uint32>> (startMs))
{
    jassert (startMs != 0);
}

void ManualClock::install() const
{
    MidiProcessing::setClockForNextInstance ([reading = current]
                                             { return reading->load(); });
}

juce::uint32 ManualClock::now() const noexcept
{
    return current->load();
}

void ManualClock::advance (juce::uint32 ms) noexcept
{
    current->fetch_add (ms);
}

void ManualClock::set (juce::uint32 ms) noexcept
{
    jassert (ms != 0);
    current->store (ms);
}
