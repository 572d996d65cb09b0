#include <gtest/gtest.h>

#include "device/RegularFileInputStream.h"
#include "support/NonRegularFiles.h"

#include <memory>
#include <unistd.h>

namespace
{
/** How long an open may wait on a pipe before the test lets it go on and counts it as
    having waited: far longer than an open that does not wait takes. */
constexpr int hangBoundMs = 10000;

/** A folder of its own, removed with what it holds. */
struct ScopedFolder
{
    ScopedFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("stream-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~ScopedFolder() { folder.deleteRecursively(); }

    const juce::File folder;
};
} // namespace

// The open that follows the name check: what the name leads to may have changed since,
// so the open must not wait on a pipe, and what it keeps is a regular file or nothing.
TEST (RegularFileInputStream, OpensWithoutWaitingAndKeepsOnlyARegularFile)
{
    enum class Target
    {
        regularFile,
        namedPipeWithoutWriter,
        nullDevice,
        folder
    };

    struct OpenCase
    {
        const char* name;
        Target target;
        bool expectOpened;
    };

    const OpenCase cases[]{
        { "a regular file of 5 bytes", Target::regularFile, true },
        { "a named pipe that nothing writes to", Target::namedPipeWithoutWriter, false },
        { "the character device /dev/null", Target::nullDevice, false },
        { "a folder", Target::folder, false },
    };

    const ScopedFolder scoped;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto target = scoped.folder.getChildFile ("target");
        std::unique_ptr<nonregular::NamedPipe> pipe;
        std::unique_ptr<nonregular::WaitingReaderRelease> release;

        switch (c.target)
        {
            case Target::regularFile:
                ASSERT_TRUE (target.replaceWithData ("abcde", 5));
                break;

            case Target::namedPipeWithoutWriter:
                pipe = std::make_unique<nonregular::NamedPipe> (target);
                ASSERT_TRUE (pipe->isValid());
                release = std::make_unique<nonregular::WaitingReaderRelease> (target, hangBoundMs);
                break;

            case Target::nullDevice:
                target = juce::File ("/dev/null");
                break;

            case Target::folder:
                target = scoped.folder;
                break;
        }

        juce::int64 size = -1;
        const int fd = openRegularFileWithoutWaiting (target, size);
        const bool waited = release != nullptr && release->stop();

        if (fd >= 0)
            ::close (fd);

        EXPECT_FALSE (waited) << "the open waited for a writer";
        EXPECT_EQ (fd >= 0, c.expectOpened);
        EXPECT_EQ (size, c.expectOpened ? 5 : 0);

        release.reset();
        pipe.reset();
        scoped.folder.getChildFile ("target").deleteFile();
    }
}

// A file that shrinks after it was opened ends where its bytes do: a reader that goes on
// until the stream is exhausted, as skipNextBytes does, would otherwise never stop.
TEST (RegularFileInputStream, AFileThatShrankAfterTheOpenIsExhaustedAtItsEnd)
{
    const ScopedFolder scoped;
    const auto file = scoped.folder.getChildFile ("shrinking");
    ASSERT_TRUE (file.replaceWithData ("abcdefgh", 8));

    RegularFileInputStream in (file);
    ASSERT_TRUE (in.openedOk());
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), 3), 0);

    juce::MemoryBlock contents;
    EXPECT_EQ (in.readIntoMemoryBlock (contents), 3u);
    EXPECT_EQ (in.getTotalLength(), 8);
    ASSERT_TRUE (in.isExhausted());

    in.skipNextBytes (5);
    EXPECT_EQ (in.getPosition(), 3);

    // Moving back to a byte that is still there makes it readable again.
    ASSERT_TRUE (in.setPosition (1));
    EXPECT_FALSE (in.isExhausted());
}
