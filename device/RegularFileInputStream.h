#pragma once

#include <juce_core/juce_core.h>

#if ! JUCE_WINDOWS
/** Opens file for reading without waiting, and keeps it only when what was opened is a
    regular file.

    The open never waits: a named pipe without a writer opens at once, like anything
    else, and is then refused with the rest. Returns the descriptor, which the caller
    closes, and sets sizeAtOpen to the file's size; returns -1 and sets sizeAtOpen to 0
    when the open fails or what was opened is anything but a regular file (a pipe, a
    device, a folder). What the name leads to is not looked at first, so a device is
    opened before it is refused: check the name beforehand where that matters.
*/
int openRegularFileWithoutWaiting (const juce::File& file, juce::int64& sizeAtOpen);
#endif

//==============================================================================
/**
    An input stream over a file that opens it only when the name leads, after links
    are followed, to a regular file, and never blocks while doing so.

    The framework's FileInputStream opens whatever the name leads to. Opening a named
    pipe for reading waits until something opens it for writing, and a device file
    such as /dev/urandom never ends, so a ".syx" name in a user's folder could freeze
    the folder scan or the upload. Here the name is checked before it is opened, then
    openRegularFileWithoutWaiting opens it, which covers a name changed since the check,
    so the stream reads a regular file or nothing.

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

    /** True once the position reaches the size at the open, and also once a read has
        found the end before it: a file that shrank after it was opened ends early.
    */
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
    bool endReached = false;
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RegularFileInputStream)
};
