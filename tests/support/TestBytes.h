#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <initializer_list>
#include <vector>

// Small helpers for writing byte vectors in tests.
namespace testbytes
{
using Bytes = std::vector<juce::uint8>;

inline Bytes of (const juce::MidiMessage& m)
{
    return Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize());
}

inline juce::MidiMessage message (const Bytes& bytes)
{
    return juce::MidiMessage (bytes.data(), (int) bytes.size(), 0.0);
}

inline Bytes of (const juce::MemoryBlock& block)
{
    auto* p = static_cast<const juce::uint8*> (block.getData());
    return Bytes (p, p + block.getSize());
}

/** The bytes of each event in the buffer, in order. */
std::vector<Bytes> eventsOf (const juce::MidiBuffer& buffer);

/** Frames a payload with the maker's header, a correct checksum and F7. */
Bytes frame (juce::uint8 model, juce::uint8 function, const Bytes& payload);

/** value as count 7-bit groups, least significant first (a number field). */
Bytes groups (juce::uint32 value, int count);

/** The XOR checksum, ANDed with 0x7F, of a framed message: over its bytes from the F0
    up to the one before the checksum byte.
*/
juce::uint8 checksumOf (const Bytes& framed);

/** The framed message with its checksum byte set to what its other bytes make. */
Bytes withGoodChecksum (Bytes framed);

/** The framed message with its checksum byte made wrong. */
Bytes withBadChecksum (Bytes framed);
} // namespace testbytes
