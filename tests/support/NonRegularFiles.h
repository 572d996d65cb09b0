#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>
#include <vector>

// Names in a folder that lead to something other than a regular file, for the tests of
// what reads the user's folder. Each ends a reader's wait that it may have caused, so a
// test of code that does wait on them fails instead of hanging the test process.
namespace nonregular
{
/** A named pipe (FIFO) at file. Opening it for reading the usual way waits until
    something opens it for writing.

    With bytes, a writer stands ready: a thread opens the pipe for writing, which waits
    for a reader, and writes them, so a reader that opens the pipe gets them. Without,
    nothing ever writes to it.

    The destructor ends whatever still waits on the pipe (a reader's open, or the
    writer's) by opening the other end once, joins the writer and removes the pipe.
*/
class NamedPipe
{
public:
    explicit NamedPipe (const juce::File& file, std::vector<juce::uint8> bytes = {});
    ~NamedPipe();

    bool isValid() const noexcept { return valid; }

private:
    juce::File file;
    bool valid = false;
    std::thread writer;

    JUCE_DECLARE_NON_COPYABLE (NamedPipe)
};

/** Ends a wait that opening a named pipe for reading may cause on the test's own
    thread, where nothing else would end it: unless stop() comes first, a thread opens
    the pipe for writing once timeoutMs has passed, which lets a reader waiting in its
    open go on. Create it before the open that may wait.
*/
class WaitingReaderRelease
{
public:
    WaitingReaderRelease (const juce::File& pipe, int timeoutMs);
    ~WaitingReaderRelease();

    /** Stops the thread; true when it had to let a waiting reader go on. */
    bool stop();

private:
    juce::WaitableEvent stopped;
    std::atomic<bool> released{ false };
    std::thread releaser;

    JUCE_DECLARE_NON_COPYABLE (WaitingReaderRelease)
};

/** A terminal device (the far side of a pseudo-terminal) in raw mode, whose next read
    returns bytes. A link to it makes a device file with a chosen name.
*/
class TerminalWithPendingBytes
{
public:
    explicit TerminalWithPendingBytes (const std::vector<juce::uint8>& bytes);
    ~TerminalWithPendingBytes();

    bool isValid() const noexcept { return device != juce::File(); }

    /** The terminal's device file, such as /dev/pts/3. */
    const juce::File& getDevice() const noexcept { return device; }

private:
    int controller = -1;
    int terminal = -1;
    juce::File device;

    JUCE_DECLARE_NON_COPYABLE (TerminalWithPendingBytes)
};
} // namespace nonregular
