#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/*  The maker's System Exclusive frame:

        F0 00 3A 5C <model> <function> <payload...> <checksum> F7

    The checksum is the XOR of every byte from the F0 through the last payload
    byte, ANDed with 0x7F. Numbers wider than 7 bits travel as 7-bit groups,
    least significant group first.
*/
namespace SysEx
{
constexpr juce::uint8 startByte = 0xF0;
constexpr juce::uint8 endByte = 0xF7;
constexpr juce::uint8 manufacturerId[]{ 0x00, 0x3A, 0x5C };

constexpr juce::uint8 modelVornex3 = 0x10;
constexpr juce::uint8 modelAnyDevice = 0x7F;

/** The function bytes of the Vornex III's own messages: the command envelope and the
    foot-controller messages. The function name table keeps older names for these two
    ids (SYSEX_PARAM_DUMP and SYSEX_PARAM_SET), which other device families still use.
*/
constexpr juce::uint8 commandFunction = 0x01;
constexpr juce::uint8 controllerFunction = 0x02;

constexpr int modelOffset = 4;
constexpr int functionOffset = 5;
constexpr int headerSize = functionOffset + 1; // F0, three manufacturer bytes, model, function
constexpr int frameOverhead = headerSize + 2;  // header, checksum and F7
} // namespace SysEx

/** Replaces out with the complete message for that model, function and payload
    (time stamp 0) and returns its size, n + 8. A null payload gives the 8-byte
    message without payload, whatever payloadSize says.
*/
int buildSysExMessage (juce::MidiMessage& out, juce::uint8 function, const juce::uint8* payload,
                       int payloadSize, juce::uint8 model);

/** Grows the block to at least 6 bytes and writes F0 00 3A 5C, model, function. Returns 6. */
int writeSysExHeader (juce::MemoryBlock& block, juce::uint8 function, juce::uint8 model);

/** Grows the block to at least n + 2 bytes, writes the checksum of bytes 0 .. n-1 at
    offset n and F7 at n + 1. Returns n + 2.
*/
int appendChecksumAndEnd (juce::MemoryBlock& block, int byteCount);

/** XOR of the bytes, ANDed with 0x7F; 0 for a null pointer or a count of 0. */
juce::uint8 xorChecksum7 (const juce::uint8* bytes, int count) noexcept;

/** Writes value as a number field of count 7-bit groups at offset, growing the block
    as needed. Bits above the field's width are dropped.
*/
void write7BitField (juce::MemoryBlock& block, int offset, juce::uint32 value, int count);

/** The number field of count groups at offset; 0 when the field does not lie wholly
    inside the message (checksum and F7 count as inside).
*/
juce::uint32 read7BitField (const juce::MidiMessage& message, int offset, int count) noexcept;

/** True, with the model byte, when the message has at least 6 bytes and begins
    F0 00 3A 5C; false otherwise, leaving model untouched.
*/
bool getSysExModel (const juce::MidiMessage& message, juce::uint8& model) noexcept;

/** The receivers' checksum test: the next-to-last byte equals the checksum of every
    byte before it. The last byte is not examined.
*/
bool hasValidSysExChecksum (const juce::MidiMessage& message) noexcept;
