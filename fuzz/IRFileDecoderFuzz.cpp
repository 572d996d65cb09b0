// The IR file decoder on arbitrary files. What must hold: a failed decode writes
// nothing, a successful one writes at most the buffer's capacity, and the decoded
// words, written back out as a well-formed file, decode to the same words again.
#include "FuzzSupport.h"
#include "device/SysExCodec.h"
#include <vector>

namespace
{
constexpr juce::uint32 fillA = 0xAAAAAAAAu, fillB = 0x55555555u;

/** Decodes into two buffers with different fills; the words written are where both agree. */
bool decode (const juce::MemoryBlock& file, std::vector<juce::uint32>& words)
{
    std::vector<juce::uint32> a (irBufferWordCount, fillA), b (irBufferWordCount, fillB);
    const bool okA = decodeIRFile (file, a.data(), irBufferWordCount);
    const bool okB = decodeIRFile (file, b.data(), irBufferWordCount);
    FUZZ_CHECK (okA == okB);

    size_t count = 0;
    while (count < irBufferWordCount && a[count] == b[count])
        ++count;

    for (size_t i = count; i < irBufferWordCount; ++i)
        FUZZ_CHECK (a[i] == fillA && b[i] == fillB);

    if (! okA)
        FUZZ_CHECK (count == 0);

    words.assign (a.begin(), a.begin() + (std::ptrdiff_t) count);
    return okA;
}

void appendMessage (juce::MemoryBlock& file, juce::uint8 function, const juce::MemoryBlock& payload)
{
    juce::MidiMessage m;
    buildSysExMessage (m, function, static_cast<const juce::uint8*> (payload.getData()),
                       (int) payload.getSize(), SysEx::modelVornex3);
    file.append (m.getRawData(), (size_t) m.getRawDataSize());
}

juce::MemoryBlock encode (const std::vector<juce::uint32>& words)
{
    juce::MemoryBlock file, start;
    write7BitField (start, 0, 1, 2);
    write7BitField (start, 2, (juce::uint32) words.size(), 2);
    appendMessage (file, 0x7A, start);

    for (size_t first = 0; first < words.size(); first += 256)
    {
        const auto n = juce::jmin ((size_t) 256, words.size() - first);
        juce::MemoryBlock chunk;
        write7BitField (chunk, 0, (juce::uint32) n, 2);
        for (size_t i = 0; i < n; ++i)
            write7BitField (chunk, 2 + 5 * (int) i, words[first + i], 5);
        appendMessage (file, 0x7B, chunk);
    }

    juce::MemoryBlock end;
    write7BitField (end, 0, xorWords (words.data(), words.size()), 5);
    appendMessage (file, 0x7C, end);
    return file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size)
{
    const juce::MemoryBlock file (data, size);
    std::vector<juce::uint32> words;

    if (! decode (file, words))
        return 0;

    FUZZ_CHECK (words.size() <= irBufferWordCount);

    std::vector<juce::uint32> again;
    FUZZ_CHECK (decode (encode (words), again));
    FUZZ_CHECK (again == words);
    return 0;
}
