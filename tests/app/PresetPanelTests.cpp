#include <gtest/gtest.h>

#include "app/PresetStatus.h"
#include "support/TestBytes.h"

#include <cstring>
#include <limits>

using testbytes::Bytes;

namespace
{
    /** Writes a status record the way the device lays it out. */
    struct StatusRecordWriter
    {
        Bytes bytes = Bytes (PresetStatus::recordSize, 0);

        StatusRecordWriter& integer (size_t offset, juce::int32 value)
        {
            juce::uint32 bits;
            std::memcpy (&bits, &value, sizeof (bits));

            for (size_t i = 0; i < 4; ++i)
                bytes[offset + i] = (juce::uint8) (bits >> (8 * i));

            return *this;
        }

        StatusRecordWriter& field (size_t offset, const Bytes& raw)
        {
            std::copy (raw.begin(), raw.end(), bytes.begin() + (std::ptrdiff_t) offset);
            return *this;
        }

        StatusRecordWriter& name (size_t offset, const char* text)
        {
            return field (offset, Bytes (text, text + std::strlen (text)));
        }
    };

    PresetStatus::Block blockOf (const Bytes& bytes)
    {
        PresetStatus::Block block {};
        copyIntoStatusBlock (block, bytes.data(), bytes.size());
        return block;
    }
}

//==============================================================================
struct NameCase
{
    const char* what;
    Bytes field;
    juce::String expected;
};

TEST (PresetStatusRecord, NameFieldsAreLatin1TextUpToZeroWithTrailingBlanksRemoved)
{
    const Bytes thirtyTwoLetters (32, 'x');

    const NameCase cases[] {
        { "plain text, zero padded", { 'C', 'l', 'e', 'a', 'n' }, "Clean" },
        { "no zero byte: all 32 bytes", thirtyTwoLetters, juce::String::repeatedString ("x", 32) },
        { "stops at the first zero byte", { 'A', 'B', 0, 'C', 'D' }, "AB" },
        { "trailing spaces and 0x09..0x0D dropped", { 'L', 'e', 'a', 'd', ' ', 0x09, 0x0A, 0x0B, 0x0C, 0x0D, ' ' }, "Lead" },
        { "leading and inner spaces kept", { ' ', 'A', ' ', ' ', 'B', ' ' }, " A  B" },
        { "0x08 and 0x0E are not trimmed", { 'A', 0x08, 'B', 0x0E }, juce::String ("A") + juce::String::charToString (8) + "B" + juce::String::charToString (0x0e) },
        { "bytes above 0x7F are U+0080..U+00FF", { 'C', 'a', 'f', 0xE9, 0xFF }, juce::String ("Caf") + juce::String::charToString (0xe9) + juce::String::charToString (0xff) },
        { "a trailing no-break space is text, not blank", { 'A', 0xA0 }, juce::String ("A") + juce::String::charToString (0xa0) },
        { "only blanks read as empty", { ' ', 0x09, ' ' }, juce::String() },
        { "empty field", {}, juce::String() },
    };

    for (const auto& c : cases)
    {
        Bytes field (PresetStatus::nameSize, 0);
        std::copy (c.field.begin(), c.field.end(), field.begin());

        // Bytes after the field must never be read: make them visible text.
        Bytes withTail = field;
        withTail.insert (withTail.end(), 8, 'Z');

        EXPECT_EQ (readStatusName (withTail.data()), c.expected) << c.what;
    }
}

TEST (PresetStatusRecord, IntegersAreSignedLittleEndian)
{
    struct IntCase
    {
        Bytes bytes;
        int expected;
    };

    const IntCase cases[] {
        { { 0x00, 0x02, 0x00, 0x00 }, 512 },
        { { 0x78, 0x56, 0x34, 0x12 }, 0x12345678 },
        { { 0xFF, 0x01, 0x00, 0x00 }, 511 },
        { { 0xFF, 0xFF, 0xFF, 0xFF }, -1 },
        { { 0x00, 0x00, 0x00, 0x80 }, std::numeric_limits<int>::min() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readStatusInt (c.bytes.data()), c.expected);
}

TEST (PresetStatusRecord, EveryFieldIsReadFromItsOffset)
{
    StatusRecordWriter w;
    w.integer (0, 300).integer (4, 1).integer (8, 6).integer (12, 0x7fffffff).name (16, "Crunch Rhythm");

    for (size_t n = 0; n < 8; ++n)
        w.name (48 + 32 * n, ("Scene " + juce::String ((int) n + 1)).toRawUTF8());

    const auto status = readPresetStatus (blockOf (w.bytes));
    EXPECT_EQ (status.presetNumber, 300);
    EXPECT_EQ (status.edited, 1);
    EXPECT_EQ (status.currentScene, 6);
    EXPECT_EQ (status.presetName, "Crunch Rhythm");

    for (size_t n = 0; n < 8; ++n)
        EXPECT_EQ (status.sceneNames[n], "Scene " + juce::String ((int) n + 1)) << n;
}

TEST (PresetStatusRecord, AFullSceneNameDoesNotRunIntoTheNextOne)
{
    StatusRecordWriter w;
    w.field (16, Bytes (32, 'P'));

    for (size_t n = 0; n < 8; ++n)
        w.field (48 + 32 * n, Bytes (32, (juce::uint8) ('a' + n)));

    const auto status = readPresetStatus (blockOf (w.bytes));
    EXPECT_EQ (status.presetName, juce::String::repeatedString ("P", 32));

    for (size_t n = 0; n < 8; ++n)
        EXPECT_EQ (status.sceneNames[n], juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) ('a' + n)), 32)) << n;
}

TEST (PresetStatusRecord, CopyTakesAtMost640BytesAndKeepsWhatLiesPastAShortReply)
{
    PresetStatus::Block block {};

    Bytes longReply (1024);
    for (size_t i = 0; i < longReply.size(); ++i)
        longReply[i] = (juce::uint8) (i * 7 + 1);

    copyIntoStatusBlock (block, longReply.data(), longReply.size());
    EXPECT_TRUE (std::equal (block.begin(), block.end(), longReply.begin()));

    // A 20-byte reply rewrites the integers and the start of the name only.
    const auto before = block;
    const Bytes shortReply = StatusRecordWriter().integer (0, 42).integer (4, 0).integer (8, 3).name (16, "Solo").bytes;
    copyIntoStatusBlock (block, shortReply.data(), 20);

    EXPECT_TRUE (std::equal (block.begin(), block.begin() + 20, shortReply.begin()));
    EXPECT_TRUE (std::equal (block.begin() + 20, block.end(), before.begin() + 20));

    const auto status = readPresetStatus (block);
    EXPECT_EQ (status.presetNumber, 42);
    EXPECT_EQ (status.currentScene, 3);
    EXPECT_TRUE (status.presetName.startsWith ("Solo"));
    EXPECT_GT (status.presetName.length(), 4);

    // An empty reply changes nothing.
    const auto afterShort = block;
    copyIntoStatusBlock (block, shortReply.data(), 0);
    EXPECT_EQ (block, afterShort);
}
