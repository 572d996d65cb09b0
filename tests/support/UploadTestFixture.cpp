#include "UploadTestFixture.h"

#include "SimulatedConnection.h"

UploadTestFixture::UploadTestFixture (const juce::String& prefix)
    : folderPrefix (prefix)
{
}

void UploadTestFixture::SetUp()
{
    ASSERT_NO_FATAL_FAILURE (simtest::connectEngine (sim, engine));

    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile (folderPrefix + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory().wasOk());
}

void UploadTestFixture::TearDown()
{
    if (worker != nullptr)
    {
        EXPECT_TRUE (worker->stopWorker (5000));
    }

    MidiProcessing::deleteInstance();
    worker.reset();
    folder.deleteRecursively();
}
