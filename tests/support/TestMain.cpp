#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test binary runs with a JUCE message manager on the main thread, so that
// timers and async calls work once a test pumps the dispatch loop.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
