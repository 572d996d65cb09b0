#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Where the device link reads the time: a millisecond-counter reading with the wrap-around of
    juce::Time::getMillisecondCounter(). Callable from any thread. The program uses the
    framework's counter; tests hand in a clock that they move by hand.
*/
using MillisecondClock = std::function<juce::uint32()>;

/** The time between two millisecond-counter readings: the magnitude of their signed 32-bit
    difference, so a wrap of the counter between the two readings gives the small interval
    that really passed. The order of the readings does not change the result.
*/
inline juce::uint32 elapsedBetween (juce::uint32 earlier, juce::uint32 later) noexcept
{
    const auto difference = static_cast<juce::int32> (later - earlier);
    return difference < 0 ? 0u - static_cast<juce::uint32> (difference) : static_cast<juce::uint32> (difference);
}

/** juce::Time::getMillisecondCounter, the program's clock. */
inline MillisecondClock systemMillisecondClock()
{
    return []
    { return juce::Time::getMillisecondCounter(); };
}
