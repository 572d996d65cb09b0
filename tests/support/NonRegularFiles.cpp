#include "support/NonRegularFiles.h"

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace nonregular
{
NamedPipe::NamedPipe (const juce::File& f, std::vector<juce::uint8> bytes)
    : file (f)
{
    valid = ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;

    if (! valid || bytes.empty())
        return;

    writer = std::thread ([path = file.getFullPathName(), bytes = std::move (bytes)]
                          {
        // A reader that closes before the bytes are written must not end the process.
        sigset_t pipeSignal;
        sigemptyset (&pipeSignal);
        sigaddset (&pipeSignal, SIGPIPE);
        pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);

        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CLOEXEC);

        if (fd < 0)
            return;

        [[maybe_unused]] const auto written = ::write (fd, bytes.data(), bytes.size());
        ::close (fd); });
}

NamedPipe::~NamedPipe()
{
    if (! valid)
        return;

    const auto path = file.getFullPathName();

    if (writer.joinable())
    {
        // A writer still waiting for a reader gets one; the bytes fit the pipe's buffer.
        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer.join();

        if (fd >= 0)
            ::close (fd);
    }
    else
    {
        // A reader waiting in its open gets a writer, which leaves at once: it reads the end.
        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

        if (fd >= 0)
            ::close (fd);
    }

    ::unlink (path.toRawUTF8());
}

//==============================================================================
WaitingReaderRelease::WaitingReaderRelease (const juce::File& pipe, int timeoutMs)
    : releaser ([this, path = pipe.getFullPathName(), timeoutMs]
                {
        if (stopped.wait (timeoutMs))
            return;

        // Opening for writing without waiting succeeds only once a reader is in its open.
        do
        {
            const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

            if (fd >= 0)
            {
                released = true;
                ::close (fd);
                return;
            }
        } while (! stopped.wait (1)); })
{
}

WaitingReaderRelease::~WaitingReaderRelease()
{
    stop();
}

bool WaitingReaderRelease::stop()
{
    stopped.signal();

    if (releaser.joinable())
        releaser.join();

    return released;
}

//==============================================================================
TerminalWithPendingBytes::TerminalWithPendingBytes (const std::vector<juce::uint8>& bytes)
{
    controller = ::posix_openpt (O_RDWR | O_NOCTTY | O_CLOEXEC);

    if (controller < 0 || ::grantpt (controller) != 0 || ::unlockpt (controller) != 0)
        return;

    const char* name = ::ptsname (controller);

    if (name == nullptr)
        return;

    const juce::String path (name);

    // Held open in raw mode, so the bytes wait unchanged for whoever opens it next.
    terminal = ::open (path.toRawUTF8(), O_RDWR | O_NOCTTY | O_CLOEXEC);

    if (terminal < 0)
        return;

    termios settings{};

    if (::tcgetattr (terminal, &settings) != 0)
        return;

    ::cfmakeraw (&settings);

    if (::tcsetattr (terminal, TCSANOW, &settings) != 0)
        return;

    // A read on the terminal side waits until they have arrived there.
    if (::write (controller, bytes.data(), bytes.size()) != static_cast<ssize_t> (bytes.size()))
        return;

    device = juce::File (path);
}

TerminalWithPendingBytes::~TerminalWithPendingBytes()
{
    if (terminal >= 0)
        ::close (terminal);

    if (controller >= 0)
        ::close (controller);
}
} // namespace nonregular
