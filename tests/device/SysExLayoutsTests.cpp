/*
 * Checks the SysEx codec's field tables, name tables and message parsers against hand-built byte
 * sequences. Local helpers wrap a payload behind a model and a function byte, read 32-bit words
 * back out of a decoded block and build IR data payloads in 7-bit groups. Most tests are case
 * tables: each row gives input bytes with the expected acceptance and fields. Outputs are
 * prefilled with marker values, so a refused parse can be seen to leave them unchanged, or, where
 * a row expects zeros, to clear them. Multi-byte fields are 7-bit groups, mostly low group first,
 * as the worked cases trace.
 */
#include <gtest/gtest.h>
#include "device/SysExCodec.h"
#include "support/TestBytes.h"

#include <set>

using testbytes::Bytes;

namespace
{
// Builds a whole message from a model byte, a function number and payload bytes through the shared
// test helpers; the function is narrowed to one byte, so only its low eight bits reach the
// message.
juce::MidiMessage framed (juce::uint8 model, int function, const Bytes& payload)
{
    return testbytes::message (testbytes::frame (model, (juce::uint8) function, payload));
}

// Reads the index-th 32-bit word from four bytes at offset index * 4 (index 2 starts at byte 8),
// swapped on big-endian hosts so the value is the little-endian word the codec stored, whatever
// the host order.
juce::uint32 wordAt (const juce::MemoryBlock& words, size_t index)
{
    juce::uint32 w = 0;
    words.copyTo (&w, (int) (index * 4), 4);
    return juce::ByteOrder::swapIfBigEndian (w);
}

/** Payload of an IR data message announcing `announced` words and carrying `words`. */
Bytes irDataPayload (juce::uint32 announced, const std::vector<juce::uint32>& words)
{
    juce::MemoryBlock block;
    // The announced count goes first as a two-group 7-bit field at offset 0, so counts up to 16383
    // fit; it may differ from the number of words carried, which the tests use to probe short
    // messages.
    write7BitField (block, 0, announced, 2);

    // Each word takes five 7-bit groups (35 bits, enough for 32) right after the count: word 0 at
    // offset 2, word 1 at offset 7.
    for (size_t i = 0; i < words.size(); ++i)
        write7BitField (block, 2 + 5 * (int) i, words[i], 5);

    return testbytes::of (block);
}
} // namespace

//==============================================================================
TEST (SysExLayouts, FieldLookupTakesTheFirstMatchingRowAndStopsAtTheEnd)
{
    // Rows are field, offset, length. Field 0 appears twice, so the first row must win (offset 6,
    // not 9); the -1 row ends the table, so the field 5 row behind it must never be reached.
    const SysExFieldLayout local[]{ { 0, 6, 1 }, { 0, 9, 2 }, { -1, -1, -1 }, { 5, 20, 1 } };

    struct Case
    {
        const SysExFieldLayout* layout;
        int field;
        int offset;
        int length;
    };
    // The shared layouts are checked at a few points too: the model 16 effect-start layout has no
    // field 2 while the other models' layout puts it at offset 10, and a null layout answers -1
    // for offset and length alike.
    const Case cases[]{
        { local, 0, 6, 1 },
        { local, 5, -1, -1 }, // behind the terminator
        { local, 3, -1, -1 },
        { FieldLayouts::statusMessage, 1, 7, 1 },
        { FieldLayouts::looperState, 0, -1, -1 },
        { FieldLayouts::knobBroadcast, 2, 8, 1 },
        { FieldLayouts::cabIREnd, 0, 6, 5 },
        { FieldLayouts::effectStartOtherModels, 2, 10, 1 },
        { FieldLayouts::effectStartModel16, 2, -1, -1 },
        { nullptr, 0, -1, -1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (findFieldOffset (c.layout, c.field), c.offset) << c.field;
        EXPECT_EQ (findFieldLength (c.layout, c.field), c.length) << c.field;
    }
}

//==============================================================================
TEST (SysExLayouts, StatusAnswerNeedsEightBytesAndReadsRawBytesSixAndSeven)
{
    struct Case
    {
        Bytes bytes;
        bool accepted;
        int function;
        int result;
    };
    // An answer needs at least eight bytes, a first byte of 0xF0 and function 0x64 at byte 5; byte
    // 6 becomes the answered function and byte 7 the result, copied whole (0x9A stays 0x9A, not
    // 0x1A). The model byte is not checked, so model 0x03 is accepted.
    const Case cases[]{
        { { 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x64, 0x01 }, false, 0, 0 },
        { { 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x64, 0x01, 0x05 }, true, 0x01, 0x05 },
        { testbytes::frame (0x03, 0x64, { 0x2E, 0x00 }), true, 0x2E, 0x00 },
        { { 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x64, 0x9A, 0x85 }, true, 0x9A, 0x85 }, // not masked
        { testbytes::frame (0x10, 0x65, { 0x2E, 0x00 }), false, 0, 0 },
        { { 0xF1, 0x00, 0x3A, 0x5C, 0x10, 0x64, 0x01, 0x05 }, false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto m = testbytes::message (c.bytes);

        // Markers that no case produces, so a refused parse shows that it wrote nothing.
        StatusAnswer answer;
        answer.function = 0x55;
        answer.result = 0x66;
        EXPECT_EQ (parseStatusMessage (m, answer), c.accepted) << c.bytes.size();
        EXPECT_EQ (answer.function, c.accepted ? c.function : 0x55);
        EXPECT_EQ (answer.result, c.accepted ? c.result : 0x66);

        // The byte-wise variant must agree with the record variant on every case, acceptance and
        // outputs alike.
        juce::uint8 function = 0x55, result = 0x66;
        EXPECT_EQ (parseStatusReply (m, function, result), c.accepted);
        EXPECT_EQ (function, c.accepted ? c.function : 0x55);
        EXPECT_EQ (result, c.accepted ? c.result : 0x66);
    }
}

TEST (SysExLayouts, DeviceQueryAndItsAnswer)
{
    juce::MidiMessage query;
    // The query is a fixed eight-byte message, and the return value is its length.
    EXPECT_EQ (buildDeviceQueryMessage (query), 8);
    EXPECT_EQ (testbytes::of (query), (Bytes{ 0xF0, 0x00, 0x3A, 0x5C, 0x7F, 0x00, 0x69, 0xF7 }));

    struct Case
    {
        juce::uint8 model;
        juce::uint8 result;
        bool accepted;
        const char* name;
    };
    // Only a status answer with result 0 yields a model, taken from the answer's model byte; a
    // nonzero result leaves the 0x42 marker. Acceptance does not need a named model: 0x09 is
    // accepted but maps to an empty name.
    const Case cases[]{
        { 0x10, 0, true, "Vornex III" },
        { 0x05, 0, true, "Halvo" },
        { 0x09, 0, true, "" }, // a model the table lacks has no name
        { 0x10, 1, false, "" },
    };

    for (const auto& c : cases)
    {
        juce::uint8 model = 0x42;
        EXPECT_EQ (getQueryAnswerModel (framed (c.model, SYSEX_STATUS_MSG, { 0x00, c.result }), model), c.accepted);
        EXPECT_EQ (model, c.accepted ? c.model : 0x42);

        if (c.accepted)
        {
            EXPECT_EQ (getNameForId (ModelNameTable, model), juce::String (c.name));
        }
    }
}

//==============================================================================
TEST (SysExNameTables, NamesAreLookedUpByIdAndMissingIdsGiveEmpty)
{
    struct Case
    {
        const SysExNameRow* table;
        int id;
        const char* name;
    };
    // Lookups scan a table up to its -1 row; ids absent from the table, -1 itself and a null table
    // all give an empty string.
    const Case cases[]{
        { ModelNameTable, 10, "Halvo B" },
        { ModelNameTable, 16, "Vornex III" },
        { ModelNameTable, 0, "Vornex S1" },
        { ModelNameTable, 8, "Quarn" },
        { ModelNameTable, 9, "" },
        { ModelNameTable, -1, "" },
        { SysExFunctionNameTable, 61, "" },
        { SysExFunctionNameTable, 0, "SYSEX_WHO_AM_I" },
        { SysExFunctionNameTable, 100, "SYSEX_STATUS_MSG" },
        { SysExFunctionNameTable, 122, "SYSEX_CABIR_START" },
        { SysExFunctionNameTable, 99, "SYSEX_SYSTEM_DATA_END" },
        { SysExFunctionNameTable, constant66(), "SYSEX_EDITOR_DISCONNECT" },
        { SysExFunctionNameTable, constant34(), "SYSEX_SET_DEFAULTS" },
        { SysExFunctionNameTable, -1, "" },
        { nullptr, 0, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (getNameForId (c.table, c.id), juce::String (c.name)) << c.id;

    EXPECT_FALSE (constantFalse());
}

TEST (SysExNameTables, FunctionTableHolds97RowsInStoredOrder)
{
    int rows = 0;
    std::set<int> ids;

    // Counts the rows before the -1 terminator, checking each name's prefix and that no id
    // repeats.
    for (auto* row = SysExFunctionNameTable; row->id != -1; ++row, ++rows)
    {
        EXPECT_TRUE (juce::String (row->name).startsWith ("SYSEX_")) << row->id;
        EXPECT_TRUE (ids.insert (row->id).second) << "duplicate id " << row->id;
    }

    // 97 follows from the gaps listed below: 128 ids less id 61, the 24 ids 73 to 96 and the six
    // ids 101, 102 and 112 to 115, that is 128 - 31.
    EXPECT_EQ (rows, 97);
    EXPECT_EQ (juce::String (SysExFunctionNameTable[97].name), juce::String());

    // Every id from 0 to 127 has a row except these.
    std::set<int> missing{ 61, 101, 102, 112, 113, 114, 115 };
    for (int id = 73; id <= 96; ++id)
        missing.insert (id);

    // Each id in 0 to 127 must occur exactly once unless it is in the missing set, so the table
    // neither lacks nor adds an id.
    for (int id = 0; id < 128; ++id)
        EXPECT_EQ (ids.count (id), missing.count (id) ? 0u : 1u) << id;

    struct Row
    {
        int index;
        int id;
        const char* name;
    };
    // The table is in stored order, not id order: the gap at 61 puts id 62 at index 61, id 100
    // follows id 72 at index 72 because 73 to 96 are absent, id 103 comes after 124, and ids 97 to
    // 99 close the table.
    const Row order[]{
        { 0, 0, "SYSEX_WHO_AM_I" },
        { 60, 60, "SYSEX_RECALL_PATCH" },
        { 61, 62, "SYSEX_MUTE" },
        { 71, 72, "SYSEX_FSGRID" },
        { 72, 100, "SYSEX_STATUS_MSG" },
        { 87, 124, "SYSEX_CABIR_END" },
        { 88, 103, "SYSEX_RAWIR_START" },
        { 93, 127, "SYSEX_FW_UPDATE_END" },
        { 94, 97, "SYSEX_SYSTEM_DATA_START" },
        { 96, 99, "SYSEX_SYSTEM_DATA_END" },
    };

    for (const auto& r : order)
    {
        EXPECT_EQ (SysExFunctionNameTable[r.index].id, r.id) << r.index;
        EXPECT_EQ (juce::String (SysExFunctionNameTable[r.index].name), juce::String (r.name)) << r.index;
    }

    // The constants must match the table's ids: 0x64 is 100 and 0x7A is 122, the rows checked by
    // name in the lookup test.
    static_assert (SYSEX_STATUS_MSG == 0x64 && SYSEX_CABIR_START == 0x7A && SYSEX_BROADCAST_KNOB == 56,
                   "function constants follow the table");
}

// The status line shows these names as they are written here, for whichever model answers.
TEST (SysExNameTables, ModelTableKeepsItsStoredOrderAndNames)
{
    struct Row
    {
        int id;
        const char* name;
    };
    // Id 10 sits between 5 and 6, so the table is neither sorted nor dense; the last row is the
    // terminator with an empty name.
    const Row expected[]{
        { 0, "Vornex S1" },
        { 1, "Vornex S2" },
        { 2, "Treadle A/B" },
        { 3, "Vornex T1 A/B" },
        { 4, "Treadle C" },
        { 5, "Halvo" },
        { 10, "Halvo B" },
        { 6, "Vornex T2" },
        { 7, "Vornex T3" },
        { 8, "Quarn" },
        { 16, "Vornex III" },
        { -1, "" },
    };

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_EQ (ModelNameTable[i].id, expected[i].id) << i;
        EXPECT_EQ (juce::String (ModelNameTable[i].name), juce::String (expected[i].name)) << i;

        if (expected[i].id != -1)
        {
            // Lookup by id must give the same name as the row at that position, so no earlier row
            // shadows a later one.
            EXPECT_EQ (getNameForId (ModelNameTable, expected[i].id), juce::String (expected[i].name)) << i;
        }
    }
}

TEST (SysExNameTables, NaturalComparisonIgnoresCaseAndMissingStrings)
{
    const juce::String file2 ("file2"), file10 ("File10"), a ("A"), b ("b"), abc ("abc"), upper ("ABC");

    // Digit runs compare as numbers, so 2 sorts before 10 although the first digits differ the
    // other way and the case differs; names that differ only in case compare equal.
    EXPECT_LT (compareNamesNatural (&file2, &file10), 0);
    EXPECT_GT (compareNamesNatural (&file10, &file2), 0);
    EXPECT_GT (compareNamesNatural (&b, &a), 0);
    EXPECT_EQ (compareNamesNatural (&abc, &upper), 0);
    // A null on either side compares as equal rather than ordering before or after.
    EXPECT_EQ (compareNamesNatural (nullptr, &a), 0);
    EXPECT_EQ (compareNamesNatural (&a, nullptr), 0);
}

//==============================================================================
TEST (SysExLayouts, IRStartLayoutFollowsTheModelByte)
{
    struct Case
    {
        juce::uint8 model;
        Bytes payload;
        juce::uint32 irId;
        juce::uint32 wordCount;
    };
    // Field order depends on the model. For models 7 and 8 the id takes its first byte as the high
    // 7-bit group (0x01 * 128 + 0x05 = 133), model 16 as the low group (0x01 + 0x05 * 128 = 641);
    // the word count here is low group first (0x00 + 0x02 * 128 = 256). Model 3 reads a one-byte
    // id and the count from the next two bytes.
    const Case cases[]{
        { 7, { 0x01, 0x05, 0x00, 0x02 }, 133, 256 },
        { 6, { 0x7F, 0x7F, 0x20, 0x00 }, 16383, 32 },
        { 8, { 0x02, 0x00, 0x01, 0x01 }, 256, 129 },
        { 16, { 0x01, 0x05, 0x00, 0x02 }, 641, 256 },
        { 3, { 0x01, 0x05, 0x02 }, 1, 0x05 + (0x02 << 7) },
    };

    for (const auto& c : cases)
    {
        IRStartInfo info;
        EXPECT_TRUE (parseIRStartMessage (framed (c.model, SYSEX_CABIR_START, c.payload), info));
        EXPECT_EQ (info.irId, c.irId) << (int) c.model;
        EXPECT_EQ (info.wordCount, c.wordCount) << (int) c.model;
    }

    // A start message without payload still parses, every field reading 0.
    IRStartInfo info{ 9, 9 };
    EXPECT_TRUE (parseIRStartMessage (testbytes::message ({ 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x7A }), info));
    EXPECT_EQ (info.irId, 0u);
    EXPECT_EQ (info.wordCount, 0u);

    info = { 9, 9 };
    // A data message is refused, and the 9 markers stay, so a wrong function writes nothing.
    EXPECT_FALSE (parseIRStartMessage (framed (16, SYSEX_CABIR_DATA, { 0x01, 0x05 }), info));
    EXPECT_EQ (info.irId, 9u);
}

TEST (SysExLayouts, IRDataWordsMissingFromTheMessageReadAsZero)
{
    // A model 0x10 and a model 0x07 message decode the same data layout.
    for (juce::uint8 model : { (juce::uint8) 0x10, (juce::uint8) 0x07 })
    {
        // A stale count and 64 bytes of 0xAB show that parsing resizes the block to the announced
        // count and overwrites it rather than appending.
        IRDataBlock block;
        block.wordCount = 99;
        block.words.setSize (64);
        block.words.fillWith (0xAB);

        ASSERT_TRUE (parseIRDataMessage (framed (model, SYSEX_CABIR_DATA, irDataPayload (3, { 0xDEADBEEFu, 0x00000001u })), block));
        EXPECT_EQ (block.wordCount, 3u);
        // The size is 4 bytes per announced word, 3 * 4 = 12, not per word carried.
        ASSERT_EQ (block.words.getSize(), 12u);
        EXPECT_EQ (wordAt (block.words, 0), 0xDEADBEEFu);
        EXPECT_EQ (wordAt (block.words, 1), 1u);
        EXPECT_EQ (wordAt (block.words, 2), 0u);
        EXPECT_EQ ((juce::uint8) block.words[0], 0xEF); // little-endian
    }
}

TEST (SysExLayouts, IRDataCarriesAFullBlockOf256Words)
{
    std::vector<juce::uint32> words;
    juce::uint32 x = 0x12345678u;

    for (int i = 0; i < 256; ++i)
    {
        // A fixed-seed linear congruential sequence gives 256 varied words that are the same on
        // every run, so a failure reproduces.
        x = x * 1664525u + 1013904223u;
        words.push_back (x);
    }

    IRDataBlock block;
    ASSERT_TRUE (parseIRDataMessage (framed (0x10, SYSEX_CABIR_DATA, irDataPayload (256, words)), block));
    ASSERT_EQ (block.wordCount, 256u);
    // 256 words of 4 bytes make 1024 bytes, all carried by a single message.
    ASSERT_EQ (block.words.getSize(), 1024u);

    for (size_t i = 0; i < words.size(); ++i)
        ASSERT_EQ (wordAt (block.words, i), words[i]) << i;
}

TEST (SysExLayouts, IRDataReadsSevenBitGroupsAndRefusesOtherFunctions)
{
    IRDataBlock block;
    // Count bytes 02 00 announce 2 words. Word 0 is five 0x7F groups, 35 one-bits of which the low
    // 32 are kept, giving 0xFFFFFFFF; word 1 begins with 0xFF and 0x80, whose top bits are
    // dropped, leaving 0x7F and 0.
    ASSERT_TRUE (parseIRDataMessage (framed (0x10, SYSEX_CABIR_DATA, { 0x02, 0x00, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF, 0x80, 0x00, 0x00, 0x00 }), block));
    EXPECT_EQ (wordAt (block.words, 0), 0xFFFFFFFFu);
    EXPECT_EQ (wordAt (block.words, 1), 0x7Fu); // only the low 7 bits of each group count

    // Zero words announced: an empty block, even though bytes follow.
    ASSERT_TRUE (parseIRDataMessage (framed (0x10, SYSEX_CABIR_DATA, { 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05 }), block));
    EXPECT_EQ (block.wordCount, 0u);
    EXPECT_EQ (block.words.getSize(), 0u);

    block.wordCount = 7;
    // An end message is refused by the data parser, and the count marker 7 stays.
    EXPECT_FALSE (parseIRDataMessage (framed (0x10, SYSEX_CABIR_END, { 0x01, 0x00 }), block));
    EXPECT_EQ (block.wordCount, 7u);
}

TEST (SysExLayouts, IREndCarriesA32BitXor)
{
    juce::MemoryBlock payload;
    // The value goes in as a five-group field at payload offset 0, which is message offset 6, the
    // layout the cabIREnd row gives.
    write7BitField (payload, 0, 0x89ABCDEFu, 5);

    juce::uint32 value = 1;
    EXPECT_TRUE (parseIREndMessage (framed (0x10, SYSEX_CABIR_END, testbytes::of (payload)), value));
    EXPECT_EQ (value, 0x89ABCDEFu);

    // With one payload byte where the field needs five, the value reads 0 rather than keeping 1.
    EXPECT_TRUE (parseIREndMessage (testbytes::message ({ 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x7C, 0x01 }), value));
    EXPECT_EQ (value, 0u);

    value = 1;
    EXPECT_FALSE (parseIREndMessage (framed (0x10, SYSEX_CABIR_START, testbytes::of (payload)), value));
    EXPECT_EQ (value, 1u);
}

//==============================================================================
TEST (SysExLayouts, KnobBroadcastReadsWholePairsAndRefusesAnythingElse)
{
    // Builds n triples: a 14-bit value 1000 + i as low then high 7-bit group, then a one-byte
    // value i; for i = 0 that is 0x68, 0x07, 0x00.
    auto pairs = [] (int n)
    {
        Bytes payload;
        for (int i = 0; i < n; ++i)
        {
            const auto wide = (juce::uint32) (1000 + i);
            payload.push_back ((juce::uint8) (wide & 0x7F));
            payload.push_back ((juce::uint8) (wide >> 7));
            payload.push_back ((juce::uint8) i);
        }
        return payload;
    };

    struct Case
    {
        juce::MidiMessage message;
        bool accepted;
        int count;
    };
    // Only whole triples are accepted, at most 16 of them: a lone byte or 17 triples is refused. A
    // status answer for function 0x38 (56, the knob function) is accepted with no pairs when its
    // result is 0 and refused when it is 1; a modifier message is refused.
    const Case cases[]{
        { framed (0x05, SYSEX_BROADCAST_KNOB, {}), true, 0 },
        { framed (0x05, SYSEX_BROADCAST_KNOB, { 0x01 }), false, 0 },
        { framed (0x05, SYSEX_BROADCAST_KNOB, pairs (1)), true, 1 },
        { framed (0x05, SYSEX_BROADCAST_KNOB, pairs (16)), true, 16 },
        { framed (0x05, SYSEX_BROADCAST_KNOB, pairs (17)), false, 0 },
        { framed (0x05, SYSEX_BROADCAST_KNOB, pairs (40)), false, 0 },
        { testbytes::message ({ 0xF0, 0x00, 0x3A, 0x5C, 0x05, 0x38, 0x01 }), false, 0 },
        { framed (0x05, SYSEX_STATUS_MSG, { 0x38, 0x00 }), true, 0 },
        { framed (0x05, SYSEX_STATUS_MSG, { 0x38, 0x01 }), false, 0 },
        { framed (0x05, SYSEX_BROADCAST_MODIFIER, pairs (1)), false, 0 },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];

        // Stale count and values: every case, accepted or refused, must end with its expected
        // count and all other slots at 0, so the parser clears the record before deciding.
        KnobBroadcast knobs;
        knobs.count = 9;
        std::fill (std::begin (knobs.wideValues), std::end (knobs.wideValues), (juce::uint16) 0x1234);
        std::fill (std::begin (knobs.narrowValues), std::end (knobs.narrowValues), (juce::uint8) 0x56);

        EXPECT_EQ (parseKnobBroadcastMessage (c.message, knobs), c.accepted) << i;
        ASSERT_EQ (knobs.count, c.count) << i;

        for (int k = 0; k < KnobBroadcast::maxPairs; ++k)
        {
            EXPECT_EQ (knobs.wideValues[k], k < c.count ? 1000 + k : 0) << i << " pair " << k;
            EXPECT_EQ (knobs.narrowValues[k], k < c.count ? k : 0) << i << " pair " << k;
        }
    }
}

TEST (SysExLayouts, ModifierAndLooperAcceptTheirMessageOrACleanStatusAnswer)
{
    struct Case
    {
        juce::MidiMessage message;
        bool accepted;
        int value1;
        int value2;
    };

    // Each parser takes its own message, or a status answer naming its function (0x39 for the
    // modifier, 0x23 for the looper) with result 0, which zeroes the fields; a nonzero result or
    // another function is refused and keeps the prefilled values.
    const Case modifierCases[]{
        { framed (0x05, SYSEX_BROADCAST_MODIFIER, { 0x33, 0x44 }), true, 0x22, 0x33 },
        { framed (0x05, SYSEX_STATUS_MSG, { 0x39, 0x00 }), true, 0, 0 },
        { framed (0x05, SYSEX_STATUS_MSG, { 0x39, 0x02 }), false, 0x22, 0x11 },
        { framed (0x05, SYSEX_LOOPER_STATE, { 0x33, 0x44 }), false, 0x22, 0x11 },
    };

    for (size_t i = 0; i < std::size (modifierCases); ++i)
    {
        const auto& c = modifierCases[i];
        ModifierBroadcast modifier{ 0x77, 0x22, 0x11 };
        EXPECT_EQ (parseModifierBroadcastMessage (c.message, modifier), c.accepted) << i;
        EXPECT_EQ (modifier.value0, 0x77) << i; // never carried
        EXPECT_EQ (modifier.value1, c.value1) << i;
        EXPECT_EQ (modifier.value2, c.value2) << i;
    }

    const Case looperCases[]{
        { framed (0x05, SYSEX_LOOPER_STATE, { 0x33, 0x44 }), true, 0x33, 0x44 },
        { framed (0x05, SYSEX_STATUS_MSG, { 0x23, 0x00 }), true, 0, 0 },
        { framed (0x05, SYSEX_STATUS_MSG, { 0x23, 0x02 }), false, 0x22, 0x11 },
        { framed (0x05, SYSEX_BROADCAST_MODIFIER, { 0x33, 0x44 }), false, 0x22, 0x11 },
    };

    for (size_t i = 0; i < std::size (looperCases); ++i)
    {
        const auto& c = looperCases[i];
        LooperState looper{ 0x22, 0x11 };
        EXPECT_EQ (parseLooperStateMessage (c.message, looper), c.accepted) << i;
        EXPECT_EQ (looper.value1, c.value1) << i;
        EXPECT_EQ (looper.value2, c.value2) << i;
    }
}

TEST (SysExLayouts, SimpleBroadcastsReadTheirFieldsAndRefuseOtherFunctions)
{
    const auto tunerMsg = framed (0x05, SYSEX_TUNER, { 0x11, 0x22, 0x33 });
    const auto presetMsg = framed (0x05, SYSEX_PATCHNUM, { 0x7F, 0x05 });
    // 0x68, 0x07 gives 0x68 + 0x07 * 128 = 1000 for value1, after the one-byte value0 of 8.
    const auto multiMsg = framed (0x05, SYSEX_MULTIMSG_START, { 0x08, 0x68, 0x07 });
    const auto patchCabMsg = framed (0x05, SYSEX_PATCH_PLUS_CAB_DUMP, { 0x03, 0x40 });
    // Three 0x7F groups give 2^21 - 1 = 2097151.
    const auto legacyMsg = framed (0x05, SYSEX_SYSTEM_DATA_START, { 0x7F, 0x7F, 0x7F });

    TunerData tuner;
    ASSERT_TRUE (parseTunerMessage (tunerMsg, tuner));
    EXPECT_EQ (tuner.value0, 0x11);
    EXPECT_EQ (tuner.value1, 0x22);
    EXPECT_EQ (tuner.value2, 0x33);

    PresetNumberData preset;
    ASSERT_TRUE (parsePresetNumberMessage (presetMsg, preset));
    EXPECT_EQ (preset.value0, 0x7F);
    EXPECT_EQ (preset.value1, 0x05);

    MultiMsgStartInfo multi;
    ASSERT_TRUE (parseMultiMsgStartMessage (multiMsg, multi));
    EXPECT_EQ (multi.value0, 8);
    EXPECT_EQ (multi.value1, 1000);

    PatchPlusCabInfo patchCab;
    ASSERT_TRUE (parsePatchPlusCabDumpMessage (patchCabMsg, patchCab));
    EXPECT_EQ (patchCab.value0, 0x03);
    EXPECT_EQ (patchCab.value1, 0x40);

    LegacySystemDataStartInfo legacy;
    ASSERT_TRUE (parseLegacySystemDataStartMessage (legacyMsg, legacy));
    EXPECT_EQ (legacy.value0, 2097151);

    // Each takes only its own message and leaves its record alone for the others.
    const juce::MidiMessage* all[]{ &tunerMsg, &presetMsg, &multiMsg, &patchCabMsg, &legacyMsg };

    // Every message goes through every parser. Each expected sum is either the parsed fields
    // (tuner 0x11 + 0x22 + 0x33 = 0x66) or the untouched prefill (1 + 2 + 3 = 6), so a parser that
    // wrote into its record on another function's message would change its sum.
    for (size_t i = 0; i < std::size (all); ++i)
    {
        TunerData t{ 1, 2, 3 };
        PresetNumberData p{ 4, 5 };
        MultiMsgStartInfo mm{ 6, 7 };
        PatchPlusCabInfo pc{ 8, 9 };
        LegacySystemDataStartInfo l{ 10 };

        EXPECT_EQ (parseTunerMessage (*all[i], t), i == 0);
        EXPECT_EQ (parsePresetNumberMessage (*all[i], p), i == 1);
        EXPECT_EQ (parseMultiMsgStartMessage (*all[i], mm), i == 2);
        EXPECT_EQ (parsePatchPlusCabDumpMessage (*all[i], pc), i == 3);
        EXPECT_EQ (parseLegacySystemDataStartMessage (*all[i], l), i == 4);

        EXPECT_EQ (t.value0 + t.value1 + t.value2, i == 0 ? 0x66 : 6) << i;
        EXPECT_EQ (p.value0 + p.value1, i == 1 ? 0x84 : 9) << i;
        EXPECT_EQ (mm.value0 + mm.value1, i == 2 ? 1008 : 13) << i;
        EXPECT_EQ (pc.value0 + pc.value1, i == 3 ? 0x43 : 17) << i;
        EXPECT_EQ (l.value0, i == 4 ? 2097151 : 10) << i;
    }

    // Fields past the end of a (headless) message read as 0; the parse still succeeds.
    TunerData shortTuner{ 1, 2, 3 };
    // Header plus one payload byte, which lands in value0 at message byte 6; the two later fields
    // lie past the end.
    ASSERT_TRUE (parseTunerMessage (testbytes::message ({ 0xF0, 0x00, 0x3A, 0x5C, 0x05, 0x0D, 0x21 }), shortTuner));
    EXPECT_EQ (shortTuner.value0, 0x21);
    EXPECT_EQ (shortTuner.value1, 0);
    EXPECT_EQ (shortTuner.value2, 0);
}

//==============================================================================
TEST (SysExLayouts, EffectStartFlagsComeOnlyFromModelsOtherThan16)
{
    struct Case
    {
        juce::uint8 model;
        juce::uint8 flagsByte;
        int flags;
        bool f0, f1, f2, f3;
        int upper;
    };

    // The fifth payload byte holds the flags: bits 0 to 3 become flag0 to flag3 and bits 4 to 6
    // become upperBits. 0x25 is binary 0100101, setting flags 0 and 2 with upper bits 2; 0x4A is
    // 1001010, setting flags 1 and 3 with upper bits 4. Model 16 has no flags field, so every flag
    // output is cleared even with 0x7F.
    const Case cases[]{
        { 5, 0x7F, 0x7F, true, true, true, true, 7 },
        { 5, 0x25, 0x25, true, false, true, false, 2 },
        { 5, 0x4A, 0x4A, false, true, false, true, 4 },
        { 16, 0x7F, 0, false, false, false, false, 0 },
    };

    for (const auto& c : cases)
    {
        // Every output is prefilled, so each row shows that the parser overwrites flags and upper
        // bits, including clearing them for model 16.
        EffectStartInfo info;
        info.value0 = info.value1 = 0xFFFF;
        info.flags = 0x11;
        info.flag0 = info.flag1 = info.flag2 = info.flag3 = true;
        info.upperBits = 5;

        // 0x68 0x07 gives value0 1000 and 0x7F 0x7F gives value1 16383 for both models.
        ASSERT_TRUE (parseEffectStartMessage (framed (c.model, SYSEX_EFFECT_START, { 0x68, 0x07, 0x7F, 0x7F, c.flagsByte }), info));
        EXPECT_EQ (info.value0, 1000) << (int) c.model;
        EXPECT_EQ (info.value1, 16383) << (int) c.model;
        EXPECT_EQ (info.flags, c.flags);
        EXPECT_EQ (info.flag0, c.f0);
        EXPECT_EQ (info.flag1, c.f1);
        EXPECT_EQ (info.flag2, c.f2);
        EXPECT_EQ ((bool) info.flag3, c.f3);
        EXPECT_EQ ((int) info.upperBits, c.upper);
    }

    EffectStartInfo untouched;
    untouched.value0 = 42;
    // An effect data message is refused, and value0 keeps 42.
    EXPECT_FALSE (parseEffectStartMessage (framed (5, SYSEX_EFFECT_DATA, { 0x68, 0x07 }), untouched));
    EXPECT_EQ (untouched.value0, 42);
}

TEST (SysExLayouts, SystemDataStartReadsOnlyTheValuesTheMessageReaches)
{
    auto prefilled = []
    {
        SystemDataStartInfo info;
        info.value0 = info.value1 = info.value2 = info.value3 = info.value4 = 0xAAAA;
        return info;
    };

    // 12 bytes: F0 00 3A 5C 10 61, then bytes 6 to 11.
    auto info = prefilled();
    // value0 is two groups at bytes 6 and 7 (1000), value1 three groups at bytes 8 to 10 (0x01 +
    // 0x02 * 128 = 257); value2 would need bytes 11 to 13, so it and the later values read 0,
    // though byte 11 holds 0x05.
    const auto twelve = testbytes::message ({ 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x61, 0x68, 0x07, 0x01, 0x02, 0x00, 0x05 });
    ASSERT_TRUE (parseSystemDataStartMessage (twelve, info));
    EXPECT_EQ (info.value0, 1000);
    EXPECT_EQ (info.value1, 0x01 + (0x02 << 7));
    EXPECT_EQ (info.value2, 0);
    EXPECT_EQ (info.value3, 0);
    EXPECT_EQ (info.value4, 0);

    // A full message: 21-bit values keep their low 16 bits.
    info = prefilled();
    // Payload fields split 2, 3, 3, 3, 3 bytes. 7F 7F 7F is 2097151, whose low 16 bits are 0xFFFF;
    // 03 00 00 is 3; 00 00 01 is 1 * 16384 = 0x4000; 7F 7F 03 is 127 + 127 * 128 + 3 * 16384 =
    // 65535.
    const auto full = framed (0x10, SYSEX_SYSTEM_DATA_START,
                              { 0x01, 0x00, 0x7F, 0x7F, 0x7F, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01, 0x7F, 0x7F, 0x03 });
    ASSERT_TRUE (parseSystemDataStartMessage (full, info));
    EXPECT_EQ (info.value0, 1);
    EXPECT_EQ (info.value1, 0xFFFF);
    EXPECT_EQ (info.value2, 3);
    EXPECT_EQ (info.value3, 0x4000);
    EXPECT_EQ (info.value4, 0xFFFF);

    info = prefilled();
    // A plain system data message is refused, and the 0xAAAA marker stays.
    EXPECT_FALSE (parseSystemDataStartMessage (framed (0x10, SYSEX_SYSTEM_DATA, { 0x01, 0x00 }), info));
    EXPECT_EQ (info.value0, 0xAAAA);
}

TEST (SysExLayouts, IRStartTestLooksAtByteFiveOfTheFileBlock)
{
    struct Case
    {
        Bytes bytes;
        bool isStart;
    };
    // Byte 5 decides: a six-byte header with 0x7A there is enough, while a five-byte block, an
    // empty block or 0x7B at byte 5 is not a start.
    const Case cases[]{
        { testbytes::frame (0x10, 0x7A, { 0x01 }), true },
        { { 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x7A }, true },
        { { 0xF0, 0x00, 0x3A, 0x5C, 0x10 }, false },
        { testbytes::frame (0x10, 0x7B, { 0x01 }), false },
        { {}, false },
    };

    for (const auto& c : cases)
    {
        const juce::MemoryBlock block (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (isIRStartMessage (block), c.isStart) << c.bytes.size();
    }
}
