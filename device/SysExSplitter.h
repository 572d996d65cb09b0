#pragma once

#include <juce_core/juce_core.h>

/**
    Cuts a block of bytes into SysEx messages by their header.

    The header looked for is F0 00 3A 5C and the model byte; model byte 0xFE looks for
    F0 00 3A 5C alone (any model of this maker) and 0xFF for F0 alone (any SysEx message).
    Everything from one header up to the F7 in front of the next header is one message, and
    the last message runs to the end of the data, trailing bytes included. The splitter never
    reads outside its data.

    A splitter belongs to one owner and has no lock.
*/
class SysExSplitter final
{
public:
    SysExSplitter() = default;

    /** Builds the header pattern for the model byte, copies the bytes, counts the messages
        and rewinds. Always returns true. */
    bool setData (const void* bytes, size_t size, juce::uint8 modelByte);

    /** The number of headers in the data; a header whose last byte is the data's last byte
        is not counted. */
    int countMessages() const;

    /** Appends the next message's bytes to out (callers pass an empty block). Returns false,
        leaving the read position unchanged, when there is no further message. */
    bool getNextMessage (juce::MemoryBlock& out);

    /** Where the next search starts. */
    juce::uint32 getPosition() const noexcept { return static_cast<juce::uint32> (readPosition); }

    /** The size of the data. */
    size_t getDataSize() const noexcept { return data.getSize(); }

    /** The number of headers counted when the data was set. */
    int getMessageCount() const noexcept { return messageCount; }

private:
    bool patternMatchesAt (size_t index) const noexcept;

    juce::MemoryBlock pattern;
    juce::MemoryBlock data;
    juce::int32 messageCount = 0;
    juce::int32 readPosition = 0;

    JUCE_LEAK_DETECTOR (SysExSplitter)
};
