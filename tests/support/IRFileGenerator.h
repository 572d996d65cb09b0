#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    Builds ".syx" IR files for tests, byte by byte and independently of the decoder:
    an optional start message (function 0x7A), data messages (0x7B) of a chosen number of
    words each, and an optional end message (0x7C) carrying the XOR of the words.
    Each field can be overridden to build broken files.
*/
namespace irfile
{
using Words = std::vector<juce::uint32>;

/** Deterministic pseudo-random words; different seeds give different words. */
Words makeWords (size_t count, juce::uint32 seed);

/** The XOR of the words. */
juce::uint32 xorOf (const Words& words);

/** A word as five 7-bit groups, least significant first. */
std::vector<juce::uint8> encodeWord (juce::uint32 word);

/** The words as little-endian bytes, padded with zero bytes up to padToBytes. */
juce::MemoryBlock littleEndianBytes (const Words& words, size_t padToBytes = 0);

/** One framed message: F0 00 3A 5C model function payload checksum F7. */
juce::MemoryBlock frame (juce::uint8 model, juce::uint8 function, const std::vector<juce::uint8>& payload);

/** The start message with the layout of the model byte (0x10: two 2-byte fields;
    6, 7, 8: identifier in two single bytes, count at 8; other: 1-byte identifier). */
juce::MemoryBlock startMessage (juce::uint32 irId, juce::uint32 wordCount, juce::uint8 model = 0x10);

/** A data message carrying the words; announcedCount (when not negative) replaces the
    word count written at bytes 6 and 7. */
juce::MemoryBlock dataMessage (const juce::uint32* words, size_t count, juce::uint8 model = 0x10,
                               int announcedCount = -1);

/** The end message carrying the 32-bit value. */
juce::MemoryBlock endMessage (juce::uint32 xorValue, juce::uint8 model = 0x10);

/** How to build a whole file. */
struct Recipe
{
    Words words;
    juce::uint8 model = 0x10;
    size_t wordsPerMessage = 256;
    bool withStart = true;
    bool withEnd = true;
    juce::uint32 irId = 1;
    /** Replaces the word count of the start message when not negative. */
    long long announcedWordCount = -1;
    /** Replaces the XOR value of the end message when set. */
    bool overrideXor = false;
    juce::uint32 xorValue = 0;
};

/** The file's bytes. */
juce::MemoryBlock build (const Recipe& recipe);

/** A well-formed file of the words for model 0x10 with 256 words per data message. */
juce::MemoryBlock goodFile (const Words& words);

/** Writes the bytes to the file, replacing it. */
bool writeTo (const juce::File& file, const juce::MemoryBlock& bytes);

/** Replaces the file with one of totalSize bytes that ends with the bytes and starts with
    a hole, zeros that cost no disk, but for byte 4, set to 0x10 (the model byte that the
    decoder takes from there). The decoder skips the zeros in front of the first header, so
    a good IR file written this way differs from one only in its size. */
bool writeAtEndOfHole (const juce::File& file, juce::int64 totalSize, const juce::MemoryBlock& bytes);
} // namespace irfile
