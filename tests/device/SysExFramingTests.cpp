/*
 * Tests the SysEx framing helpers: header writing, checksum and end byte, whole-message building,
 * 7-bit number fields, and model and checksum checks on received messages. The checksum expected
 * throughout is the XOR of every byte before it, 0xF0 included, masked to 7 bits; e.g. for the
 * device query 0xF0 ^ 0x3A ^ 0x5C ^ 0x7F is 0xE9, and 0xE9 & 0x7F is 0x69. Number fields are
 * stored lowest 7-bit group first, one group per byte.
 */
#include <gtest/gtest.h>
#include "device/SysExFraming.h"
#include "support/TestBytes.h"

using testbytes::Bytes;

TEST (SysExFraming, DeviceQueryIsTheKnownEightBytes)
{
    juce::MidiMessage m;
    EXPECT_EQ (buildSysExMessage (m, 0x00, nullptr, 0, SysEx::modelAnyDevice), 8);
    EXPECT_EQ (testbytes::of (m), (Bytes{ 0xF0, 0x00, 0x3A, 0x5C, 0x7F, 0x00, 0x69, 0xF7 }));
    EXPECT_EQ (m.getTimeStamp(), 0.0);

    // A message built into one that carried a time stamp starts again at 0.
    m.setTimeStamp (1234.5);
    EXPECT_EQ (buildSysExMessage (m, 0x00, nullptr, 0, SysEx::modelAnyDevice), 8);
    EXPECT_EQ (testbytes::of (m), (Bytes{ 0xF0, 0x00, 0x3A, 0x5C, 0x7F, 0x00, 0x69, 0xF7 }));
    EXPECT_EQ (m.getTimeStamp(), 0.0);
}

TEST (SysExFraming, NullPayloadIgnoresTheCountAndPayloadIsCopiedUnmasked)
{
    juce::MidiMessage m;
    // A null payload with count 40 still gives the bare 8-byte frame.
    EXPECT_EQ (buildSysExMessage (m, 0x01, nullptr, 40, 0x10), 8);
    EXPECT_EQ (m.getRawDataSize(), 8);

    const juce::uint8 payload[]{ 0x10, 0x03, 0x7F };
    // Checksum: 0xF0 ^ 0x3A ^ 0x5C ^ 0x10 ^ 0x02 ^ 0x10 ^ 0x03 ^ 0x7F is 0xE8, masked to 0x68.
    EXPECT_EQ (buildSysExMessage (m, 0x02, payload, 3, 0x10), 11);
    EXPECT_EQ (testbytes::of (m), (Bytes{ 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x02, 0x10, 0x03, 0x7F, 0x68, 0xF7 }));

    // Keeping payload bytes below 0x80 is the callers' task: the builder copies what it gets.
    const juce::uint8 highBytes[]{ 0x80, 0xFF, 0x7F };
    EXPECT_EQ (buildSysExMessage (m, 0x02, highBytes, 3, 0x10), 11);
    // High payload bytes enter the XOR as they are; the total 0x84 is masked only at the end,
    // giving 0x04.
    EXPECT_EQ (testbytes::of (m), (Bytes{ 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x02, 0x80, 0xFF, 0x7F, 0x04, 0xF7 }));
}

TEST (SysExFraming, HeaderAndChecksumGrowButNeverShrinkTheBlock)
{
    // A 10-byte block, already longer than the 6-byte header, keeps its size and its byte 9.
    juce::MemoryBlock block (10, true);
    block[9] = 0x55;
    EXPECT_EQ (writeSysExHeader (block, 0x7A, 0x10), 6);
    EXPECT_EQ (block.getSize(), 10u);
    EXPECT_EQ ((juce::uint8) block[9], 0x55);
    EXPECT_EQ ((juce::uint8) block[5], 0x7A);

    // An empty block grows to hold the header, and the checksum over its 6 bytes plus the end
    // bring it to 8.
    juce::MemoryBlock small;
    writeSysExHeader (small, 0x00, 0x7F);
    EXPECT_EQ (appendChecksumAndEnd (small, 6), 8);
    EXPECT_EQ (testbytes::of (small), (Bytes{ 0xF0, 0x00, 0x3A, 0x5C, 0x7F, 0x00, 0x69, 0xF7 }));
}

TEST (SysExFraming, ChecksumOfNothingIsZero)
{
    const juce::uint8 bytes[]{ 0xF0, 0x81 };
    // A null pointer or zero count yields 0, and only the low 7 bits of the XOR are kept: 0xF0 ^
    // 0x81 = 0x71.
    EXPECT_EQ (xorChecksum7 (nullptr, 5), 0);
    EXPECT_EQ (xorChecksum7 (bytes, 0), 0);
    EXPECT_EQ (xorChecksum7 (bytes, 2), (0xF0 ^ 0x81) & 0x7F);
}

// One field write: value, group count, the bytes expected, and the value read back after high bits
// are dropped.
struct FieldCase
{
    juce::uint32 value;
    int count;
    Bytes written;
    juce::uint32 readBack;
};

TEST (SysExFraming, NumberFieldsWriteLowGroupFirstAndDropHighBits)
{
    // 1000 is 0x68 + 7 * 128; 20000 loses bit 14 in two groups, leaving 20000 - 16384 = 3616; 300
    // in one group keeps only 300 & 0x7F = 0x2C.
    const FieldCase cases[]{
        { 1000u, 2, { 0x68, 0x07 }, 1000u },
        { 20000u, 2, { 0x20, 0x1C }, 3616u },
        { 3u * (1u << 28) + 1u, 5, { 0x01, 0x00, 0x00, 0x00, 0x03 }, 3u * (1u << 28) + 1u },
        { 0xFFFFFFFFu, 5, { 0x7F, 0x7F, 0x7F, 0x7F, 0x0F }, 0xFFFFFFFFu },
        { 300u, 1, { 0x2C }, 0x2Cu },
        { 2097151u, 3, { 0x7F, 0x7F, 0x7F }, 2097151u },
    };

    for (const auto& c : cases)
    {
        juce::MemoryBlock block;
        // Writing at offset 2 into an empty block grows it to exactly 2 + count bytes.
        write7BitField (block, 2, c.value, c.count);
        ASSERT_EQ (block.getSize(), (size_t) (2 + c.count));
        EXPECT_EQ (Bytes (static_cast<juce::uint8*> (block.getData()) + 2,
                          static_cast<juce::uint8*> (block.getData()) + 2 + c.count),
                   c.written)
            << c.value;

        auto m = testbytes::message (testbytes::of (block));
        EXPECT_EQ (read7BitField (m, 2, c.count), c.readBack) << c.value;
    }
}

TEST (SysExFraming, ReadingIgnoresTheHighBitsOfTheFifthGroup)
{
    // Five groups hold 35 bits; only 4 bits of the fifth fit in 32 bits, so 0x7F there still reads
    // as 0xFFFFFFFF.
    auto m = testbytes::message ({ 0x7F, 0x7F, 0x7F, 0x7F, 0x7F });
    EXPECT_EQ (read7BitField (m, 0, 5), 0xFFFFFFFFu);
}

TEST (SysExFraming, FieldsMayReachIntoChecksumAndEndButNotPastThem)
{
    auto m = testbytes::message ({ 0xF0, 0x00, 0x3A, 0x5C, 0x7F, 0x00, 0x69, 0xF7 });
    // Each byte is masked to 7 bits, so the end byte 0xF7 counts as 0x77.
    EXPECT_EQ (read7BitField (m, 6, 2), 0x69u | (0x77u << 7));
    // Three groups from offset 6 would need byte 8 of an 8-byte message, so the read gives 0; a
    // zero count also gives 0.
    EXPECT_EQ (read7BitField (m, 6, 3), 0u);
    EXPECT_EQ (read7BitField (m, 0, 0), 0u);
}

TEST (SysExFraming, ModelNeedsSixBytesAndTheMakersHeader)
{
    // Presetting model to 0x42 shows a failed read leaves it unchanged; five bytes are too short
    // and a different maker byte is rejected.
    juce::uint8 model = 0x42;
    EXPECT_FALSE (getSysExModel (testbytes::message ({ 0xF0, 0x00, 0x3A, 0x5C, 0x10 }), model));
    EXPECT_FALSE (getSysExModel (testbytes::message ({ 0xF0, 0x00, 0x3A, 0x5D, 0x10, 0x01 }), model));
    EXPECT_EQ (model, 0x42);
    EXPECT_TRUE (getSysExModel (testbytes::message ({ 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x01 }), model));
    EXPECT_EQ (model, 0x10);
}

TEST (SysExFraming, ChecksumTestLooksOnlyAtTheNextToLastByte)
{
    // The first message ends in 0x00 rather than 0xF7 and still passes; only the byte before the
    // last is compared, and the second has 0x68 where 0x69 belongs.
    EXPECT_TRUE (hasValidSysExChecksum (testbytes::message ({ 0xF0, 0x00, 0x3A, 0x5C, 0x7F, 0x00, 0x69, 0x00 })));
    EXPECT_FALSE (hasValidSysExChecksum (testbytes::message ({ 0xF0, 0x00, 0x3A, 0x5C, 0x7F, 0x00, 0x68, 0xF7 })));
}
