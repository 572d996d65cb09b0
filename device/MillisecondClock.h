#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Where the device link reads the time: a millisecond-counter reading with the wrap-around of
    juce::Time::getMillisecondCounter(). Callable from any thread. The program uses the
    framework's counter; tests hand in a clock that they move by hand.
*/
using MillisecondClock = std::function<juce::uint32()>;

/** juce::Time::getMillisecondCounter, the program's clock. */
inline MillisecondClock systemMillisecondClock()
{
    return []
    { return juce::Time::getMillisecondCounter(); };
}
