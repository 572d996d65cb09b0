/*
 * Builds and checks frames of the maker's System Exclusive format. buildSysExMessage puts a frame
 * together from writeSysExHeader, the payload and appendChecksumAndEnd. write7BitField and
 * read7BitField move wide numbers into and out of messages as 7-bit groups. getSysExModel and
 * hasValidSysExChecksum test received messages.
 */
#include "device/SysExFraming.h"

namespace
{
// Only grows, filling new bytes with zeros, so writing fields in any order never shrinks or clears
// what earlier writes put in the block.
void growTo (juce::MemoryBlock& block, size_t minimumSize)
{
    if (block.getSize() < minimumSize)
        block.setSize (minimumSize, true);
}
} // namespace

int buildSysExMessage (juce::MidiMessage& out, juce::uint8 function, const juce::uint8* payload,
                       int payloadSize, juce::uint8 model)
{
    // A null payload or a size of zero or less counts as empty, which gives the 8-byte frame F0 00
    // 3A 5C model function checksum F7.
    const int n = (payload != nullptr && payloadSize > 0) ? payloadSize : 0;

    juce::MemoryBlock block ((size_t) (n + SysEx::frameOverhead), true);
    writeSysExHeader (block, function, model);

    if (n > 0)
        block.copyFrom (payload, SysEx::headerSize, (size_t) n);

    // The checksum covers the 6 + n bytes of header and payload and goes right after them.
    appendChecksumAndEnd (block, SysEx::headerSize + n);

    // Copy-assign: JUCE 7.0.5's move assignment drops out's old heap buffer without freeing it.
    const juce::MidiMessage built (block.getData(), (int) block.getSize(), 0.0);
    out = built;
    return n + SysEx::frameOverhead;
}

int writeSysExHeader (juce::MemoryBlock& block, juce::uint8 function, juce::uint8 model)
{
    growTo (block, (size_t) SysEx::headerSize);

    auto* bytes = static_cast<juce::uint8*> (block.getData());
    bytes[0] = SysEx::startByte;
    bytes[1] = SysEx::manufacturerId[0];
    bytes[2] = SysEx::manufacturerId[1];
    bytes[3] = SysEx::manufacturerId[2];
    bytes[SysEx::modelOffset] = model;
    bytes[SysEx::functionOffset] = function;
    return SysEx::headerSize;
}

int appendChecksumAndEnd (juce::MemoryBlock& block, int byteCount)
{
    growTo (block, (size_t) byteCount + 2);

    auto* bytes = static_cast<juce::uint8*> (block.getData());
    bytes[byteCount] = xorChecksum7 (bytes, byteCount);
    bytes[byteCount + 1] = SysEx::endByte;
    return byteCount + 2;
}

juce::uint8 xorChecksum7 (const juce::uint8* bytes, int count) noexcept
{
    if (bytes == nullptr || count <= 0)
        return 0;

    juce::uint8 sum = 0;

    for (int i = 0; i < count; ++i)
        sum ^= bytes[i];

    // The top bit of F0 survives the XOR and is masked off here, so the result is a valid data
    // byte. For F0 01 alone the result is 0xF1 & 0x7F = 0x71.
    return (juce::uint8) (sum & 0x7F);
}

void write7BitField (juce::MemoryBlock& block, int offset, juce::uint32 value, int count)
{
    growTo (block, (size_t) (offset + count));

    auto* bytes = static_cast<juce::uint8*> (block.getData());

    for (int k = 0; k < count; ++k)
        bytes[offset + k] = (juce::uint8) (((juce::uint64) value >> (7 * k)) & 0x7F);
}

juce::uint32 read7BitField (const juce::MidiMessage& message, int offset, int count) noexcept
{
    const auto* bytes = message.getRawData();

    if (bytes == nullptr || count < 1 || offset < 0 || offset + count > message.getRawDataSize())
        return 0;

    juce::uint64 value = 0;

    // Each byte is masked to 7 bits, so a stray high bit never reaches the value. Five groups give
    // 35 bits, and the cast keeps the low 32.
    for (int k = 0; k < count; ++k)
        value |= (juce::uint64) (bytes[offset + k] & 0x7F) << (7 * k);

    return (juce::uint32) value;
}

bool getSysExModel (const juce::MidiMessage& message, juce::uint8& model) noexcept
{
    const auto* bytes = message.getRawData();

    if (bytes == nullptr || message.getRawDataSize() < SysEx::headerSize)
        return false;

    if (bytes[0] != SysEx::startByte || bytes[1] != SysEx::manufacturerId[0]
        || bytes[2] != SysEx::manufacturerId[1] || bytes[3] != SysEx::manufacturerId[2])
        return false;

    model = bytes[SysEx::modelOffset];
    return true;
}

bool hasValidSysExChecksum (const juce::MidiMessage& message) noexcept
{
    const int size = message.getRawDataSize();

    if (size < 2)
        return false;

    const auto* bytes = message.getRawData();
    // The byte before the last is taken as the checksum, and the XOR runs over everything before
    // it, the F0 included.
    return xorChecksum7 (bytes, size - 2) == bytes[size - 2];
}
