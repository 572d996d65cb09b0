/*
 * A shared atomic state holds the reading and a count of reads. install hands the engine a closure
 * that owns a share of that state, so the test's set and advance reach the engine thread without
 * locks.
 */
#include "support/ManualClock.h"

#include "device/MidiProcessing.h"

ManualClock::ManualClock (juce::uint32 startMs)
    : state (std::make_shared<State> (startMs))
{
    jassert (startMs != 0);
}

void ManualClock::install() const
{
    MidiProcessing::setClockForNextInstance ([shared = state]
                                             {
        shared->reads.fetch_add (1);
        return shared->reading.load(); });
}

juce::uint32 ManualClock::now() const noexcept
{
    return state->reading.load();
}

void ManualClock::advance (juce::uint32 ms) noexcept
{
    // The unsigned atomic wraps modulo 2^32, e.g. 4294967290 advanced by 10 reads 4.
    state->reading.fetch_add (ms);
}

void ManualClock::set (juce::uint32 ms) noexcept
{
    jassert (ms != 0);
    state->reading.store (ms);
}

juce::int64 ManualClock::reads() const noexcept
{
    return state->reads.load();
}
