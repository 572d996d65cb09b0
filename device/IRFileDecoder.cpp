#include "device/IRFileDecoder.h"

#include "device/RegularFileInputStream.h"

#include "device/SysExFraming.h"
#include "device/SysExLayouts.h"
#include "device/SysExSplitter.h"

#include <vector>

juce::uint32 xorWords (const juce::uint32* words, size_t count) noexcept
{
    juce::uint32 result = 0;

    if (words == nullptr)
        return result;

    for (size_t i = 0; i < count; ++i)
        result ^= words[i];

    return result;
}

bool readIRFileStream (juce::InputStream& in, juce::MemoryBlock& data)
{
    const auto expected = in.getTotalLength() - in.getPosition();

    if (expected > irFileByteLimit)
        return false;

    // The framework stops the read at the length left when that is above 0, so a file
    // that grew after it was opened is read up to its size then. A stream whose length
    // reads as 0 or is unknown is read no further than one byte past the limit.
    juce::MemoryBlock contents;
    const auto bytesRead = static_cast<juce::int64> (
        in.readIntoMemoryBlock (contents, static_cast<juce::pointer_sized_int> (irFileByteLimit + 1)));

    if (bytesRead > irFileByteLimit || bytesRead != expected)
        return false;

    data.append (contents.getData(), contents.getSize());
    return true;
}

bool readIRFile (const juce::File& file, juce::MemoryBlock& data)
{
    RegularFileInputStream in (file);
    return in.openedOk() && readIRFileStream (in, data);
}

bool decodeIRFile (const juce::MemoryBlock& file, void* wordBuffer, size_t capacityWords)
{
    if (file.getData() == nullptr || file.getSize() == 0)
        return false;

    // No IR file comes near the limit; it also keeps every message size inside an int.
    if (file.getSize() > static_cast<size_t> (irFileByteLimit))
        return false;

    const auto* fileBytes = static_cast<const juce::uint8*> (file.getData());
    const auto model = file.getSize() >= SysEx::headerSize ? fileBytes[SysEx::modelOffset] : static_cast<juce::uint8> (0);

    SysExSplitter splitter;
    splitter.setData (fileBytes, file.getSize(), model);

    bool startSeen = false;
    bool endSeen = false;
    IRStartInfo startInfo{};
    IRDataBlock dataBlock;
    juce::uint32 endValue = 0;
    std::vector<juce::uint32> collected;

    juce::MemoryBlock block;

    for (;;)
    {
        block.reset();

        if (! splitter.getNextMessage (block))
            break;

        const auto size = block.getSize();
        const auto* bytes = static_cast<const juce::uint8*> (block.getData());

        if (size < SysEx::headerSize)
            return false;

        // The splitter ends every message but the last at an F7, and the last runs to the
        // end of the file. A last message without its F7 was cut off inside: its checksum
        // test reads a byte of its payload, which matches now and then, and the words it
        // lost would be filled with zeros and stored as silence.
        if (bytes[size - 1] != SysEx::endByte)
            return false;

        const juce::MidiMessage message (bytes, static_cast<int> (size), 0.0);

        if (! hasValidSysExChecksum (message))
            return false;

        switch (bytes[SysEx::functionOffset])
        {
            case SYSEX_CABIR_START:
            {
                if (startSeen)
                    return false;

                startSeen = true;
                startInfo = IRStartInfo{};

                if (! parseIRStartMessage (message, startInfo))
                    return false;

                break;
            }

            case SYSEX_CABIR_DATA:
            {
                if (! parseIRDataMessage (message, dataBlock))
                    return false;

                const auto count = static_cast<size_t> (dataBlock.wordCount);

                // A file that yields more words than the buffer holds would be stored cut
                // short in the user's slot, so it fails instead.
                if (collected.size() + count > capacityWords)
                    return false;

                const auto* wordBytes = static_cast<const juce::uint8*> (dataBlock.words.getData());
                const auto wordsHeld = dataBlock.words.getSize() / 4;

                for (size_t w = 0; w < count; ++w)
                    collected.push_back (w < wordsHeld ? juce::ByteOrder::littleEndianInt (wordBytes + 4 * w)
                                                       : juce::uint32{ 0 });

                break;
            }

            case SYSEX_CABIR_END:
            {
                if (endSeen)
                    return false;

                endSeen = true;
                endValue = 0;

                if (! parseIREndMessage (message, endValue))
                    return false;

                if (collected.size() != static_cast<size_t> (startInfo.wordCount))
                    return false;

                if (xorWords (collected.data(), collected.size()) != endValue)
                    return false;

                break;
            }

            default:
                return false;
        }
    }

    if (collected.empty())
        return false;

    // Without an end message nothing has checked the start message's word count. A file
    // cut off after some data messages would otherwise pass as a shorter IR, padded out
    // in the slot, so it must carry every word that its start message announced.
    if (startSeen && ! endSeen && collected.size() != static_cast<size_t> (startInfo.wordCount))
        return false;

    if (wordBuffer != nullptr)
    {
        auto* out = static_cast<juce::uint8*> (wordBuffer);

        for (size_t w = 0; w < collected.size(); ++w)
        {
            const auto word = collected[w];
            out[4 * w] = static_cast<juce::uint8> (word & 0xFF);
            out[4 * w + 1] = static_cast<juce::uint8> ((word >> 8) & 0xFF);
            out[4 * w + 2] = static_cast<juce::uint8> ((word >> 16) & 0xFF);
            out[4 * w + 3] = static_cast<juce::uint8> ((word >> 24) & 0xFF);
        }
    }

    return true;
}
