#include "support/ForcedThreadKills.h"
#include "support/StartupDescriptors.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>

namespace
{
std::atomic<int> forcedThreadKills{ 0 };

/** While it exists, a failed jassert in our own code fails the test that made it, on
    whatever thread it fails. In a debug build JUCE_LOG_ASSERTIONS hands every failed
    assertion to the current logger. JUCE's own assertions (in its juce_* files) are
    only logged, as before: some tests meet them on purpose, such as the engine asked
    for again after its deletion. Every message is still written out as without a logger.
    It also counts the threads that JUCE reports killing by force (forcedThreadKillCount).
*/
class OwnAssertionsFailTests final : public juce::Logger
{
public:
    OwnAssertionsFailTests() { juce::Logger::setCurrentLogger (this); }
    ~OwnAssertionsFailTests() override { juce::Logger::setCurrentLogger (nullptr); }

private:
    void logMessage (const juce::String& message) override
    {
        outputDebugString (message);

        if (message.contains ("killing thread by force"))
            ++forcedThreadKills;

        const juce::String prefix ("JUCE Assertion failure in ");

        if (message.startsWith (prefix) && ! message.substring (prefix.length()).startsWith ("juce_"))
            ADD_FAILURE() << message << ", on " << describeCurrentThread();
    }

    static juce::String describeCurrentThread()
    {
        if (auto* thread = juce::Thread::getCurrentThread())
            return "the thread \"" + thread->getThreadName() + "\"";

        return juce::MessageManager::existsAndIsCurrentThread() ? "the message thread" : "a thread of the test";
    }

    JUCE_DECLARE_NON_COPYABLE (OwnAssertionsFailTests)
};
} // namespace

int forcedThreadKillCount() noexcept
{
    return forcedThreadKills.load();
}

// Every test binary runs with a JUCE message manager on the main thread, so that
// timers and async calls work once a test pumps the dispatch loop. Despite its name,
// ScopedJuceInitialiser_GUI belongs to juce_events and only makes the message manager:
// the device tests link no GUI module.
int main (int argc, char** argv)
{
    recordStartupDescriptors();
    ::testing::InitGoogleTest (&argc, argv);
    OwnAssertionsFailTests ownAssertionsFailTests; // outlives the message manager
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
