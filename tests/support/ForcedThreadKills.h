#pragma once

/** How many threads JUCE has killed by force in this process so far. Thread::stopThread
    kills a thread that has not ended within its time limit, and logs "!! killing thread
    by force !!" just before; the test main's logger counts those messages. A test reads
    it before and after a stop to show that the stopped thread ended on its own. Any
    thread.
*/
int forcedThreadKillCount() noexcept;
