#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    An input stream over a file that opens it only when the name leads, after links
    are followed, to a regular file, and never blocks while doing so.

    The framework's FileInputStream opens whatever the name leads to. Opening a named
    pipe for reading waits until something opens it for writing, and a device file
    such as /dev/urandom never ends, so a ".syx" name in a user's folder could freeze
    the folder scan or the upload. Here the name is checked before it is opened, the
    open itself cannot wait (a pipe swapped in after the check opens at once), and the
    opened file is checked again, so the stream reads a regular file or nothing.

    On Windows, where a file name leads to no pipe, the framework's stream is used
    after File::existsAsFile.

    Use it on one thread at a time, as any InputStream.
*/
class RegularFileInputStream final : public juce::InputStream
{
public:
    explicit RegularFileInputStream (const juce::File& file);
    ~RegularFileInputStream() override;

    /** True when the file is a regular file and was opened for reading. */
    bool openedOk() const noexcept;

    /** The file's size when it was opened; 0 when it was not. */
    juce::int64 getTotalLength() override;

    int read (void* destBuffer, int maxBytesToRead) override;
    bool isExhausted() override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
#if JUCE_WINDOWS
    std::unique_ptr<juce::FileInputStream> stream;
#else
    int descriptor = -1;
    juce::int64 totalLength = 0;
    juce::int64 position = 0;
    bool readFailed = false;
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RegularFileInputStream)
};
