#pragma once

#include <functional>

//==============================================================================
/*  Bounded waits for a condition, so that no test waits on a fixed delay where it can
    wait for what it needs. Each checks the condition, runs its step between checks,
    and gives up after timeoutMs, checking the condition once more at the end.
*/
namespace testwait
{
/** Runs step between checks. */
bool until (const std::function<bool()>& condition, int timeoutMs, const std::function<void()>& step);

/** Sleeps 1 ms between checks: for conditions that other threads make true. */
bool waitFor (const std::function<bool()>& condition, int timeoutMs);

/** Runs the JUCE message loop for stepMs between checks (call it on the message thread). */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs, int stepMs = 1);
} // namespace testwait
