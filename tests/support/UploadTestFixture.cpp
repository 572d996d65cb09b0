/*
 * Helpers that flatten the simulated processor's commands into plain numbers for comparison, and
 * the fixture's setup and teardown around the manual clock, the connected engine, a per-test
 * temporary folder and the worker.
 */
#include "support/UploadTestFixture.h"

#include "support/SimulatedConnection.h"

namespace uploadtest
{
std::vector<int> commandNumbers (const std::vector<SimulatedProcessor::Command>& commands)
{
    std::vector<int> numbers;

    for (const auto& c : commands)
        numbers.push_back (c.command);

    return numbers;
}

std::vector<int> uploadSequence (int files, const std::vector<int>& more)
{
    std::vector<int> numbers;

    for (int f = 0; f < files; ++f)
    {
        numbers.push_back (71);
        // For files = 2 and more = {5}, this gives 71, eight 72s, 73 twice over, then 5: 21
        // numbers in all.
        numbers.insert (numbers.end(), 8, 72);
        numbers.push_back (73);
    }

    numbers.insert (numbers.end(), more.begin(), more.end());
    return numbers;
}
} // namespace uploadtest

//==============================================================================
UploadTestFixture::UploadTestFixture (const juce::String& prefix)
    : folderPrefix (prefix)
{
}

void UploadTestFixture::SetUp()
{
    clock.install();
    ASSERT_NO_FATAL_FAILURE (simtest::connectEngine (sim, engine));

    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile (folderPrefix + juce::Uuid().toString());
    // A failed ASSERT ends SetUp, and the test body then does not run.
    ASSERT_TRUE (folder.createDirectory().wasOk());
}

void UploadTestFixture::TearDown()
{
    if (worker != nullptr)
    {
        // EXPECT is not fatal, so a worker that does not stop within 5000 fails the test but
        // teardown still goes on.
        EXPECT_TRUE (worker->stopWorker (5000));
    }

    MidiProcessing::deleteInstance();
    worker.reset();
    // Removes the folder together with any files the test wrote into it.
    folder.deleteRecursively();
}
