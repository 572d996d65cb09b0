/*
 * Polls a condition until it holds or a millisecond budget runs out, running a caller-chosen step
 * between checks. waitFor and pumpUntil only choose that step.
 */
#include "support/BoundedWait.h"

#include <juce_events/juce_events.h>

namespace testwait
{
bool until (const std::function<bool()>& condition, int timeoutMs, const std::function<void()>& step)
{
    const auto start = juce::Time::getMillisecondCounter();

    while (! condition())
    {
        // Unsigned subtraction keeps the elapsed time right across a counter wrap. On timeout the
        // condition gets one last check, so a step that just made it true still counts.
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
            return condition();

        step();
    }

    return true;
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    return until (condition, timeoutMs, []
                  { juce::Thread::sleep (1); });
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs, int stepMs)
{
    return until (condition, timeoutMs, [stepMs]
                  { juce::MessageManager::getInstance()->runDispatchLoopUntil (stepMs); });
}
} // namespace testwait
