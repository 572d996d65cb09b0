#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

//==============================================================================
/**
    A millisecond counter that moves only when the test moves it.

    install() it before the engine is made; the engine and everything that reads the
    engine's clock (the preset panel's poll) then measure by it. It starts far from 0:
    a transaction's sendTime of 0 means "not sent", and the engine's and the panel's
    time stamps start at 0, so their first watchdog run and first poll happen at once,
    as with the real counter.

    It counts how often the installed clock is read, so that a test can tell the engine
    thread has come round to reading it again, without waiting for any time to pass.

    Thread-safe: the engine thread reads it while the test moves it. The engine holds a
    share of the reading, so it may outlive the clock object.
*/
class ManualClock
{
public:
    explicit ManualClock (juce::uint32 startMs = 1000000);

    /** The next engine made (MidiProcessing::getInstance) reads this clock. */
    void install() const;

    /** The reading, as the test sees it; not counted as a read. */
    juce::uint32 now() const noexcept;

    /** Moves the clock forward by ms (wrapping around as the real counter does). */
    void advance (juce::uint32 ms) noexcept;

    /** Sets the reading; 0 is not allowed, since it means "never" to a transaction. */
    void set (juce::uint32 ms) noexcept;

    /** How many times the installed clock has been read so far. A read is counted before
        it takes the reading, so every read counted beyond what this returned after a set
        or advance sees that new reading (or a later one).
    */
    juce::int64 reads() const noexcept;

private:
    struct State
    {
        explicit State (juce::uint32 startMs) noexcept
            : reading (startMs)
        {
        }

        std::atomic<juce::uint32> reading;
        std::atomic<juce::int64> reads{ 0 };
    };

    std::shared_ptr<State> state;
};
