/*
 * Builds IR .syx byte streams for tests. Words from a seeded xorshift generator are packed as
 * 7-bit groups into framed data messages, optionally preceded by a start message with the id and
 * count and followed by an end message with their XOR. build lays out start, data and end in that
 * order from a Recipe, whose overrides produce broken files. The write functions put the bytes on
 * disk, one of them as a file that begins with a hole.
 */
#include "support/IRFileGenerator.h"

#include "support/TestBytes.h"

namespace irfile
{
Words makeWords (size_t count, juce::uint32 seed)
{
    Words words;
    words.reserve (count);
    // With seed 0 the state starts at the added constant instead of at 0, from which xorshift32
    // would only ever give zeros.
    auto x = seed * 2654435761u + 0x9E3779B9u;

    for (size_t i = 0; i < count; ++i)
    {
        // xorshift32: every bit position gets exercised, including the top four.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        words.push_back (x);
    }

    return words;
}

juce::uint32 xorOf (const Words& words)
{
    juce::uint32 value = 0;

    for (auto w : words)
        value ^= w;

    return value;
}

std::vector<juce::uint8> encodeWord (juce::uint32 word)
{
    // Four 7-bit groups carry bits 0 to 27 and the fifth the top four, so every byte stays below
    // 0x80; e.g. 0x80000000 gives 00 00 00 00 08.
    return { static_cast<juce::uint8> (word & 0x7F),
             static_cast<juce::uint8> ((word >> 7) & 0x7F),
             static_cast<juce::uint8> ((word >> 14) & 0x7F),
             static_cast<juce::uint8> ((word >> 21) & 0x7F),
             static_cast<juce::uint8> ((word >> 28) & 0x0F) };
}

juce::MemoryBlock littleEndianBytes (const Words& words, size_t padToBytes)
{
    // Zero-filled and never shorter than the words, so a padToBytes below 4 × size is ignored;
    // e.g. 3 words padded to 16 give 12 word bytes and 4 zeros.
    juce::MemoryBlock out (juce::jmax (padToBytes, words.size() * 4), true);
    auto* p = static_cast<juce::uint8*> (out.getData());

    for (size_t i = 0; i < words.size(); ++i)
        for (size_t b = 0; b < 4; ++b)
            p[4 * i + b] = static_cast<juce::uint8> ((words[i] >> (8 * b)) & 0xFF);

    return out;
}

juce::MemoryBlock frame (juce::uint8 model, juce::uint8 function, const std::vector<juce::uint8>& payload)
{
    const auto bytes = testbytes::frame (model, function, payload);
    return juce::MemoryBlock (bytes.data(), bytes.size());
}

// Least significant group first; bits above 7 × groups are dropped, so with two groups a count of
// 16384 is written as 00 00.
static void appendGroups (std::vector<juce::uint8>& out, juce::uint32 value, int groups)
{
    for (int g = 0; g < groups; ++g)
        out.push_back (static_cast<juce::uint8> ((value >> (7 * g)) & 0x7F));
}

juce::MemoryBlock startMessage (juce::uint32 irId, juce::uint32 wordCount, juce::uint8 model)
{
    std::vector<juce::uint8> payload;

    // The start payload's layout follows the model byte; 0x10 writes id and count as two groups
    // each, e.g. id 1 and count 300 give 01 00 2C 02.
    if (model == 0x10)
    {
        appendGroups (payload, irId, 2);
        appendGroups (payload, wordCount, 2);
    }
    else if (model >= 6 && model <= 8)
    {
        // For models 6 to 8 the id goes high group first, the reverse of the count's order.
        payload.push_back (static_cast<juce::uint8> ((irId >> 7) & 0x7F));
        payload.push_back (static_cast<juce::uint8> (irId & 0x7F));
        appendGroups (payload, wordCount, 2);
    }
    else
    {
        // Any other model gets only the id's low 7 bits.
        payload.push_back (static_cast<juce::uint8> (irId & 0x7F));
        appendGroups (payload, wordCount, 2);
    }

    return frame (model, 0x7A, payload);
}

juce::MemoryBlock dataMessage (const juce::uint32* words, size_t count, juce::uint8 model, int announcedCount)
{
    std::vector<juce::uint8> payload;
    // The written count is normally the number of words this message really carries; a
    // non-negative announcedCount lets a test make the two disagree.
    appendGroups (payload, announcedCount >= 0 ? static_cast<juce::uint32> (announcedCount) : static_cast<juce::uint32> (count), 2);

    for (size_t i = 0; i < count; ++i)
    {
        const auto encoded = encodeWord (words[i]);
        payload.insert (payload.end(), encoded.begin(), encoded.end());
    }

    return frame (model, 0x7B, payload);
}

juce::MemoryBlock endMessage (juce::uint32 xorValue, juce::uint8 model)
{
    std::vector<juce::uint8> payload;
    // Bits 0 to 27 as four 7-bit groups, then the top four bits in a fifth byte: the same layout
    // encodeWord uses.
    appendGroups (payload, xorValue & 0x0FFFFFFFu, 4);
    payload.push_back (static_cast<juce::uint8> ((xorValue >> 28) & 0x0F));
    return frame (model, 0x7C, payload);
}

static void appendBlock (juce::MemoryBlock& out, const juce::MemoryBlock& more)
{
    out.append (more.getData(), more.getSize());
}

juce::MemoryBlock build (const Recipe& recipe)
{
    juce::MemoryBlock out;

    if (recipe.withStart)
    {
        // A negative announcedWordCount means the real number of words.
        const auto announced = recipe.announcedWordCount >= 0 ? static_cast<juce::uint32> (recipe.announcedWordCount)
                                                              : static_cast<juce::uint32> (recipe.words.size());
        appendBlock (out, startMessage (recipe.irId, announced, recipe.model));
    }

    // A wordsPerMessage of 0 would never advance the loop below, so it is treated as 1.
    const auto perMessage = juce::jmax<size_t> (1, recipe.wordsPerMessage);

    // The last message carries the remainder, e.g. 600 words at 256 per message give 256, 256 and
    // 88; no words give no data message at all.
    for (size_t first = 0; first < recipe.words.size(); first += perMessage)
    {
        const auto count = juce::jmin (perMessage, recipe.words.size() - first);
        appendBlock (out, dataMessage (recipe.words.data() + first, count, recipe.model));
    }

    if (recipe.withEnd)
        appendBlock (out, endMessage (recipe.overrideXor ? recipe.xorValue : xorOf (recipe.words), recipe.model));

    return out;
}

juce::MemoryBlock goodFile (const Words& words)
{
    Recipe recipe;
    recipe.words = words;
    return build (recipe);
}

bool writeTo (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

bool writeAtEndOfHole (const juce::File& file, juce::int64 totalSize, const juce::MemoryBlock& bytes)
{
    // Deleted first because FileOutputStream appends to an existing file instead of replacing it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    const juce::uint8 head[]{ 0x00, 0x00, 0x00, 0x00, 0x10 };

    // Seeking past the end and writing there leaves the bytes between unwritten.
    return out.openedOk() && out.write (head, sizeof (head))
           && out.setPosition (totalSize - static_cast<juce::int64> (bytes.getSize()))
           && out.write (bytes.getData(), bytes.getSize());
}
} // namespace irfile
