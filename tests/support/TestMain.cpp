#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test binary runs with a JUCE message manager on the main thread, so that
// timers and async calls work once a test pumps the dispatch loop. Despite its name,
// ScopedJuceInitialiser_GUI belongs to juce_events and only makes the message manager:
// the device tests link no GUI module.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
