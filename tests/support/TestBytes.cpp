/*
 * Builds and inspects byte vectors for tests: frame wraps a payload in a header, a checksum slot
 * and F7, then fills the slot through checksumOf; groups splits a number into 7-bit fields.
 */
#include "support/TestBytes.h"

#include <utility>

namespace testbytes
{
Bytes frame (juce::uint8 model, juce::uint8 function, const Bytes& payload)
{
    Bytes bytes;
    bytes.reserve (payload.size() + 8);

    for (auto b : { juce::uint8 (0xF0), juce::uint8 (0x00), juce::uint8 (0x3A), juce::uint8 (0x5C), model, function })
        bytes.push_back (b);

    for (auto b : payload)
        bytes.push_back (b);

    bytes.push_back (0); // the checksum
    bytes.push_back (0xF7);
    return withGoodChecksum (std::move (bytes));
}

juce::uint8 checksumOf (const Bytes& framed)
{
    juce::uint8 sum = 0;

    // Stops two bytes short of the end, leaving out the checksum slot and the F7; on an 8-byte
    // frame it XORs bytes 0 to 5.
    for (size_t i = 0; i + 2 < framed.size(); ++i)
        sum ^= framed[i];

    return (juce::uint8) (sum & 0x7F);
}

Bytes withGoodChecksum (Bytes framed)
{
    framed[framed.size() - 2] = checksumOf (framed);
    return framed;
}

std::vector<Bytes> eventsOf (const juce::MidiBuffer& buffer)
{
    std::vector<Bytes> events;

    for (const auto m : buffer)
        events.emplace_back (m.data, m.data + m.numBytes);

    return events;
}

Bytes groups (juce::uint32 value, int count)
{
    Bytes b;

    for (int k = 0; k < count; ++k)
        b.push_back ((juce::uint8) ((value >> (7 * k)) & 0x7F));

    return b;
}

Bytes withBadChecksum (Bytes framed)
{
    // Flipping the low bit always changes the byte and keeps it within 7 bits.
    framed[framed.size() - 2] ^= 0x01;
    return framed;
}
} // namespace testbytes
