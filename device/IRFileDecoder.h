#pragma once

#include <juce_core/juce_core.h>

/** Words of one IR as the Vornex III stores it: 2048 words of 32 bits, 8192 bytes. */
constexpr size_t irBufferWordCount = 2048;

/** Size in bytes of the IR buffer that the device worker uploads. */
constexpr size_t irBufferByteCount = irBufferWordCount * 4;

/** The largest ".syx" IR file that is read and decoded, in bytes: 1 MiB.

    A full IR file is 10,345 bytes (2048 words in eight data messages), and even one word
    per data message makes only 30,745 bytes, so no real IR file comes near this. A larger
    file fails before it is read, which keeps a huge file from being loaded and copied whole,
    and keeps every size the decoder handles far inside an int.
*/
constexpr juce::int64 irFileByteLimit = 1024 * 1024;

/**
    Decodes a ".syx" IR file: a run of SysEx messages with the model byte of its first
    message, normally one IR-start message (function 0x7A), data messages (0x7B) and one
    IR-end message (0x7C).

    Every message's checksum is checked, a second start or end message fails the file, and
    at the end message the number of words collected so far must equal the start message's
    word count and their XOR must equal the end value. Start and end messages are optional,
    but a file that has a start message and ends without an end message must carry exactly
    the word count that the start message announced: a file cut off at a message boundary
    fails instead of passing as a shorter IR. A file whose last message does not end with
    F7 was cut off inside that message and fails too, whatever its checksum byte reads. A
    file larger than irFileByteLimit fails.

    On success the IR's words are written to the front of the buffer as 32-bit
    little-endian values (so the buffer's bytes are the IR's bytes in device order) and the
    rest of the buffer is left as it was. A file that yields more words than the buffer
    holds (capacityWords) fails rather than being cut short. Every failure is the single
    result false, and nothing is written to the buffer then. wordBuffer may be null, in
    which case the file is only checked.

    Keeps no state between calls; called on the device worker thread.
*/
bool decodeIRFile (const juce::MemoryBlock& file, void* wordBuffer, size_t capacityWords);

/** Reads a ".syx" IR file whole into data (appended to what it holds), through
    readIRFileStream. Only a regular file is read (links are followed): a name that leads
    to a named pipe, a device or a folder fails at once, without waiting for a pipe's
    writer or reading a device. False also for a file that does not exist or cannot be
    read whole. Called on the device worker thread.
*/
bool readIRFile (const juce::File& file, juce::MemoryBlock& data);

/** Reads what is left of an IR file's stream into data (appended to what it holds): the
    amount that the stream's length and position say is left. A stream with more than
    irFileByteLimit left fails before anything is read. The read stops at that amount, so
    a file that grew after its stream was opened is read up to its size at the open, and
    the read succeeds. A stream whose length reads as 0 or is unknown is read no further
    than irFileByteLimit + 1 bytes. A read of another amount than the length said fails:
    a file that shrank meanwhile, a stream of length 0 that delivers bytes, any stream of
    unknown length. On failure data is left as it was.
*/
bool readIRFileStream (juce::InputStream& in, juce::MemoryBlock& data);

/** The XOR of count 32-bit words, starting from 0; 0 for a null pointer or a count of 0. */
juce::uint32 xorWords (const juce::uint32* words, size_t count) noexcept;
