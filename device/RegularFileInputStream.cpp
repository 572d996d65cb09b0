#include "device/RegularFileInputStream.h"

#if ! JUCE_WINDOWS
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if JUCE_WINDOWS

RegularFileInputStream::RegularFileInputStream (const juce::File& file)
{
    if (file.existsAsFile())
    {
        stream = std::make_unique<juce::FileInputStream> (file);

        if (! stream->openedOk())
            stream.reset();
    }
}

RegularFileInputStream::~RegularFileInputStream() = default;

bool RegularFileInputStream::openedOk() const noexcept { return stream != nullptr; }
juce::int64 RegularFileInputStream::getTotalLength() { return stream != nullptr ? stream->getTotalLength() : 0; }
int RegularFileInputStream::read (void* dest, int count) { return stream != nullptr ? stream->read (dest, count) : 0; }
bool RegularFileInputStream::isExhausted() { return stream == nullptr || stream->isExhausted(); }
juce::int64 RegularFileInputStream::getPosition() { return stream != nullptr ? stream->getPosition() : 0; }
bool RegularFileInputStream::setPosition (juce::int64 pos) { return stream != nullptr && stream->setPosition (pos); }

#else

int openRegularFileWithoutWaiting (const juce::File& file, juce::int64& sizeAtOpen)
{
    sizeAtOpen = 0;

    // O_NONBLOCK keeps the open of a pipe from waiting for its writer; it changes nothing
    // for a regular file.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
        return -1;

    struct stat info;

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return -1;
    }

    sizeAtOpen = static_cast<juce::int64> (info.st_size);
    return fd;
}

RegularFileInputStream::RegularFileInputStream (const juce::File& file)
{
    struct stat info;

    // A pipe, a device or a folder behind the name is never opened: opening some devices
    // has effects of its own.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return;

    // The name may have changed since; what is opened is checked again.
    descriptor = openRegularFileWithoutWaiting (file, totalLength);
}

RegularFileInputStream::~RegularFileInputStream()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

bool RegularFileInputStream::openedOk() const noexcept
{
    return descriptor >= 0;
}

juce::int64 RegularFileInputStream::getTotalLength()
{
    return totalLength;
}

int RegularFileInputStream::read (void* destBuffer, int maxBytesToRead)
{
    if (descriptor < 0 || readFailed || maxBytesToRead <= 0)
        return 0;

    for (;;)
    {
        const auto n = ::read (descriptor, destBuffer, static_cast<size_t> (maxBytesToRead));

        if (n >= 0)
        {
            // A file that shrank since it was opened ends before its size then.
            if (n == 0)
                endReached = true;

            position += n;
            return static_cast<int> (n);
        }

        if (errno != EINTR)
        {
            readFailed = true;
            return 0;
        }
    }
}

bool RegularFileInputStream::isExhausted()
{
    return descriptor < 0 || readFailed || endReached || position >= totalLength;
}

juce::int64 RegularFileInputStream::getPosition()
{
    return position;
}

bool RegularFileInputStream::setPosition (juce::int64 newPosition)
{
    if (descriptor < 0 || newPosition < 0)
        return false;

    if (::lseek (descriptor, static_cast<off_t> (newPosition), SEEK_SET) < 0)
        return false;

    position = newPosition;
    readFailed = false;
    endReached = false;
    return true;
}

#endif
