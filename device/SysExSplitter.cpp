/*
 * Splits a byte block into SysEx messages. setData builds the header pattern from the model byte,
 * copies the data and counts its headers once. Each getNextMessage call then searches from
 * readPosition, skips any bytes before the next header, and cuts one message. A message ends at an
 * F7 that is directly followed by another header, or else at the data's last byte. readPosition is
 * the only state carried between calls, so reading starts over after each setData.
 */
#include "device/SysExSplitter.h"

#include "device/SysExFraming.h"

#include <cstring>

bool SysExSplitter::setData (const void* bytes, size_t size, juce::uint8 modelByte)
{
    static const juce::uint8 makerHeader[] = { SysEx::startByte, SysEx::manufacturerId[0], SysEx::manufacturerId[1], SysEx::manufacturerId[2] };

    // 0xFF keeps only the start byte, and 0xFE keeps the start byte plus the three maker bytes.
    // Any other value appends the model byte, making a five-byte pattern.
    if (modelByte == 0xFF)
        pattern.replaceAll (makerHeader, 1);
    else if (modelByte == 0xFE)
        pattern.replaceAll (makerHeader, sizeof (makerHeader));
    else
    {
        pattern.replaceAll (makerHeader, sizeof (makerHeader));
        pattern.append (&modelByte, 1);
    }

    if (bytes != nullptr && size > 0)
        data.replaceAll (bytes, size);
    else
        data.reset();

    messageCount = countMessages();
    readPosition = 0;
    return true;
}

bool SysExSplitter::patternMatchesAt (size_t index) const noexcept
{
    const auto patternSize = pattern.getSize();

    if (patternSize == 0 || index + patternSize > data.getSize())
        return false;

    return std::memcmp (static_cast<const juce::uint8*> (data.getData()) + index,
                        pattern.getData(), patternSize)
           == 0;
}

int SysExSplitter::countMessages() const
{
    const auto patternSize = pattern.getSize();
    const auto dataSize = data.getSize();

    if (patternSize == 0 || dataSize == 0)
        return 0;

    int count = 0;
    size_t i = 0;

    // A header must be followed by at least one byte to be counted.
    while (i + patternSize < dataSize)
    {
        if (patternMatchesAt (i))
        {
            ++count;
            // After a match the scan jumps past the whole pattern, so overlapping headers are not
            // counted twice. Example with 10 bytes and a 5-byte pattern: the loop stops once i
            // reaches 5, so a header that fills bytes 5 to 9 is not counted.
            i += patternSize;
        }
        else
        {
            ++i;
        }
    }

    return count;
}

bool SysExSplitter::getNextMessage (juce::MemoryBlock& out)
{
    const auto dataSize = data.getSize();
    const auto patternSize = pattern.getSize();
    const auto start = static_cast<size_t> (static_cast<juce::uint32> (readPosition));

    if (dataSize == 0 || patternSize == 0 || start >= dataSize)
        return false;

    // Find the next header that lies wholly inside the data; bytes before it are skipped.
    auto i = start;

    while (i + patternSize <= dataSize && ! patternMatchesAt (i))
        ++i;

    if (i + patternSize > dataSize)
        return false;

    // A bare header at the very end starts no message.
    if (i + patternSize == dataSize)
        return false;

    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    auto j = i + patternSize;

    for (;; ++j)
    {
        // The earlier checks leave at least one byte after the header, so j starts at or below the
        // last index and this check always ends the loop.
        if (j == dataSize - 1)
            break;

        // Example: F0 00 3A 5C 10 01 F7 F0 00 3A 5C 10 02 F7 is 14 bytes. The F7 at index 6 is
        // followed by a header, so the first message is bytes 0 to 6.
        if (bytes[j] == SysEx::endByte && patternMatchesAt (j + 1))
            break;
    }

    out.append (bytes + i, j - i + 1);
    // The next search starts just past the F7, at the following header; in the example that is
    // position 7.
    readPosition = static_cast<juce::int32> (j + 1);
    return true;
}
