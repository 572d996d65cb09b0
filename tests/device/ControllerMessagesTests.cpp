/*
 * Checks the controller SysEx codec of device/SysExCodec.h. The builders must emit exact framed
 * messages, and getControllerPayload must cut out the bytes between the six-byte header and the
 * final byte. The five record parsers must fill display lines and switch colour, ring, label and
 * highlight records from that payload. Messages are framed with testbytes::frame under model
 * SysEx::modelVornex3 and function 0x02, which puts the checksum second to last. describe() runs
 * all five parsers on one message over records filled with markers, so later tests can compare
 * whole parse outcomes and see which records a message left alone.
 */
#include <gtest/gtest.h>
#include "device/SysExCodec.h"
#include "support/TestBytes.h"

#include <functional>

using testbytes::Bytes;

namespace
{
// Wraps a payload in the controller framing; tests take the checksum that frame appends from the
// result instead of computing it.
Bytes controllerMessage (const Bytes& payload)
{
    return testbytes::frame (SysEx::modelVornex3, 0x02, payload);
}

juce::uint8 checksumOf (const Bytes& message)
{
    // The byte just before the closing F7.
    return message[message.size() - 2];
}

// Builds expected text from raw code points, since the parsers turn each byte into the character
// of the same number, e.g. 0xE9 into é.
juce::String chars (std::initializer_list<int> codes)
{
    juce::String s;
    for (auto c : codes)
        s += juce::String::charToString ((juce::juce_wchar) c);
    return s;
}

/** Every field of every record as one text, for comparing whole parse results. */
juce::String describe (const juce::MidiMessage& m)
{
    // Marker values show which fields a parser left alone; each parser's result prints as 0 or 1
    // ahead of its fields.
    ControllerDisplayLines lines{ 99, "old1", "old2" };
    SwitchColourUpdate colour{ 99, 99, 99, 99, 99 };
    SwitchRingUpdate ring{ 99, 99, 99 };
    SwitchLabelUpdate label{ 99, 99, 99, "old" };
    SwitchHighlightUpdate highlight{ 99, 99, 99 };

    juce::String s;
    // Segments are joined by " | " in the order display, colour, ring, label, highlight, which is
    // the order the segment indices in ShortOrForeignMessagesLeaveEveryRecordUntouched refer to.
    s << (int) parseControllerDisplayMessage (m, lines) << " " << (int) lines.controller << " [" << lines.line1 << "] [" << lines.line2 << "] | "
      << (int) parseSwitchColourMessage (m, colour) << " " << (int) colour.controller << " " << (int) colour.switchNumber << " "
      << (int) colour.red << " " << (int) colour.green << " " << (int) colour.blue << " | "
      << (int) parseSwitchRingMessage (m, ring) << " " << (int) ring.controller << " " << (int) ring.switchNumber << " " << (int) ring.ringState << " | "
      << (int) parseSwitchLabelMessage (m, label) << " " << (int) label.controller << " " << (int) label.switchNumber << " "
      << (int) label.labelState << " [" << label.labelText << "] | "
      << (int) parseSwitchHighlightMessage (m, highlight) << " " << (int) highlight.controller << " "
      << (int) highlight.switchNumber << " " << (int) highlight.highlight;
    return s;
}
} // namespace

//==============================================================================
TEST (ControllerMessages, BuildersMakeTheControllersMessages)
{
    const struct
    {
        const char* name;
        std::function<int (juce::MidiMessage&)> build;
        // The first payload byte carries the controller in its high nibble and a per-message value
        // in its low nibble: 0x10 is footswitch of controller 1, 0x21 external control of
        // controller 2, 0x37 connect of controller 3. The two footswitch cases differ only in the
        // value byte and the checksum.
        Bytes expected;
    } cases[]{
        { "footswitch 3 of controller 1 pressed", [] (auto& m)
          { return buildFootswitchMessage (m, 1, 3, 127); },
          { 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x02, 0x10, 0x03, 0x7F, 0x68, 0xF7 } },
        { "footswitch 3 of controller 1 released", [] (auto& m)
          { return buildFootswitchMessage (m, 1, 3, 0); },
          { 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x02, 0x10, 0x03, 0x00, 0x17, 0xF7 } },
        { "connect controller 0", [] (auto& m)
          { return buildControllerConnectMessage (m, 0); },
          { 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x02, 0x07, 0x04, 0x07, 0xF7 } },
        { "connect controller 3", [] (auto& m)
          { return buildControllerConnectMessage (m, 3); },
          controllerMessage ({ 0x37, 0x04 }) },
        { "external switch 1 of controller 2 pressed", [] (auto& m)
          { return buildExternalControlMessage (m, 2, 5, 127); },
          { 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x02, 0x21, 0x05, 0x7F, 0x5F, 0xF7 } },
        { "pedal 2 of controller 3 at 64", [] (auto& m)
          { return buildExternalControlMessage (m, 3, 2, 64); },
          controllerMessage ({ 0x31, 0x02, 0x40 }) },
        { "footswitch 11 of controller 3", [] (auto& m)
          { return buildFootswitchMessage (m, 3, 11, 127); },
          controllerMessage ({ 0x30, 0x0B, 0x7F }) },
    };

    for (const auto& c : cases)
    {
        juce::MidiMessage m;
        // A builder returns how many bytes it wrote, which must match the message length: 11 for a
        // footswitch, 10 for a connect.
        EXPECT_EQ (c.build (m), (int) c.expected.size()) << c.name;
        EXPECT_EQ (testbytes::of (m), c.expected) << c.name;
    }
}

TEST (ControllerMessages, PayloadIsEverythingBetweenHeaderAndLastByte)
{
    // Its payload as getControllerPayload returns it is these five bytes plus the checksum.
    const auto display = controllerMessage ({ 0x26, 0x03, 0x41, 0x42, 0x43 });
    auto commandMessage = display;
    // Byte 5 is the function byte; with 0x01 there the message is refused.
    commandMessage[5] = 0x01;
    auto noStart = display;
    noStart[0] = 0x90;

    const struct
    {
        const char* name;
        Bytes message;
        bool ok;
        Bytes payload;
    } cases[]{
        { "display", display, true, { 0x26, 0x03, 0x41, 0x42, 0x43, checksumOf (display) } },
        { "seven bytes", { 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x02, 0xF7 }, true, {} },
        { "six bytes", { 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x02 }, true, {} },
        { "five bytes", { 0xF0, 0x00, 0x3A, 0x5C, 0x10 }, false, { 0xAA } },
        { "function 1", commandMessage, false, { 0xAA } },
        { "no F0", noStart, false, { 0xAA } },
    };

    for (const auto& c : cases)
    {
        // Prefilled with 0xAA so a refused message shows the block left as it was, while an
        // accepted one replaces it, with nothing for the six- and seven-byte messages.
        juce::MemoryBlock block ("\xAA", 1);
        EXPECT_EQ (getControllerPayload (testbytes::message (c.message), block), c.ok) << c.name;
        EXPECT_EQ (testbytes::of (block), c.payload) << c.name;
    }
}

//==============================================================================
TEST (ControllerMessages, DisplayLinesFollowTheirLengthBytes)
{
    struct DisplayCase
    {
        const char* name;
        Bytes payload;
        int controller;
        juce::String line1, line2;
    };

    // Placeholder for the message's checksum byte read as a character.
    const auto cs = [] (const Bytes& payload)
    { return juce::String::charToString (checksumOf (controllerMessage (payload))); };

    const Bytes overLong1{ 0x36, 0x09, 0x41, 0x42 };
    const Bytes overLong2{ 0x06, 0x01, 0x41, 0x05, 0x42 };

    const DisplayCase cases[]{
        { "two lines", { 0x26, 0x03, 0x41, 0x42, 0x43, 0x02, 0x44, 0x45 }, 2, "ABC", "DE" },
        { "first length too large", overLong1, 3, "AB" + cs (overLong1), {} },
        { "second length too large", overLong2, 0, "A", "B" + cs (overLong2) },
        { "first line empty", { 0x16, 0x00, 0x02, 0x58, 0x59 }, 1, {}, "XY" },
        { "zero byte ends a line", { 0x06, 0x03, 0x41, 0x00, 0x42, 0x02, 0x43, 0x00 }, 0, "A", "C" },
        { "bytes are code points", { 0x06, 0x02, 0xE9, 0xFF, 0x01, 0x80 }, 0, chars ({ 0xE9, 0xFF }), chars ({ 0x80 }) },
        { "only the length", { 0x06, 0x00 }, 0, {}, {} },
    };

    for (const auto& c : cases)
    {
        // A zero checksum would end an over-long line early, so the expected texts rely on a
        // nonzero one.
        ASSERT_NE (checksumOf (controllerMessage (c.payload)), 0) << c.name; // keeps the expected texts simple

        // Stale values show that the parser overwrites every field, clearing lines to empty where
        // the message has none.
        ControllerDisplayLines lines{ 9, "old 1", "old 2" };
        EXPECT_TRUE (parseControllerDisplayMessage (testbytes::message (controllerMessage (c.payload)), lines)) << c.name;
        EXPECT_EQ ((int) lines.controller, c.controller) << c.name;
        EXPECT_EQ (lines.line1, c.line1) << c.name;
        EXPECT_EQ (lines.line2, c.line2) << c.name;
    }
}

TEST (ControllerMessages, LabelTextFollowsItsLengthByte)
{
    // Controller 2, switch 11, state 2, length 9 with only 'A' after it, so the text is "A" plus
    // the checksum character.
    const Bytes overLong{ 0x25, 0x0B, 0x02, 0x02, 0x09, 0x41 };
    const auto overLongMessage = controllerMessage (overLong);
    ASSERT_NE (checksumOf (overLongMessage), 0);

    const struct
    {
        const char* name;
        Bytes message;
        int controller, switchNumber, state;
        juce::String text;
    } cases[]{
        { "label", { 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x02, 0x15, 0x04, 0x02, 0x01, 0x03, 0x41, 0x42, 0x43, 0x55, 0xF7 }, 1, 4, 1, "ABC" },
        { "zero byte", controllerMessage ({ 0x15, 0x04, 0x02, 0x01, 0x03, 0x41, 0x00, 0x43 }), 1, 4, 1, "A" },
        { "too long", overLongMessage, 2, 11, 2, "A" + juce::String::charToString (checksumOf (overLongMessage)) },
        { "length 0", controllerMessage ({ 0x35, 0x00, 0x02, 0x07, 0x00, 0x41 }), 3, 0, 7, {} },
        { "Latin-1", controllerMessage ({ 0x05, 0x01, 0x02, 0x00, 0x02, 0xC4, 0xFC }), 0, 1, 0, chars ({ 0xC4, 0xFC }) },
    };

    // In "length 0" the trailing 0x41 is never read; "Latin-1" shows bytes above 0x7F kept as code
    // points.
    for (const auto& c : cases)
    {
        SwitchLabelUpdate label{ 9, 9, 9, "old" };
        EXPECT_TRUE (parseSwitchLabelMessage (testbytes::message (c.message), label)) << c.name;
        EXPECT_EQ ((int) label.controller, c.controller) << c.name;
        EXPECT_EQ ((int) label.switchNumber, c.switchNumber) << c.name;
        EXPECT_EQ ((int) label.labelState, c.state) << c.name;
        EXPECT_EQ (label.labelText, c.text) << c.name;
    }
}

TEST (ControllerMessages, SwitchRecordsReadTheirBytesUpToTheChecksum)
{
    // n counts the checksum byte, so the last field of a minimum-length message is the checksum.
    const auto highlightMessage = controllerMessage ({ 0x15, 0x06, 0x03 });
    // Only red and green are given, so blue is read from the checksum byte.
    const auto colourMessage = controllerMessage ({ 0x35, 0x0A, 0x00, 0x10, 0x20 });
    // Six header bytes, three payload bytes, the checksum and F7.
    ASSERT_EQ (highlightMessage.size(), 11u);

    const auto highlight = [] (const Bytes& b)
    { SwitchHighlightUpdate u; EXPECT_TRUE (parseSwitchHighlightMessage (testbytes::message (b), u)); return std::vector<int> { u.controller, u.switchNumber, u.highlight }; };
    const auto ring = [] (const Bytes& b)
    { SwitchRingUpdate u; EXPECT_TRUE (parseSwitchRingMessage (testbytes::message (b), u)); return std::vector<int> { u.controller, u.switchNumber, u.ringState }; };
    const auto colour = [] (const Bytes& b)
    { SwitchColourUpdate u; EXPECT_TRUE (parseSwitchColourMessage (testbytes::message (b), u)); return std::vector<int> { u.controller, u.switchNumber, u.red, u.green, u.blue }; };

    // The payload stops after 0x03, so the highlight value is the checksum byte.
    EXPECT_EQ (highlight (highlightMessage), (std::vector<int>{ 1, 6, checksumOf (highlightMessage) }));
    EXPECT_EQ (highlight (controllerMessage ({ 0x25, 0x0B, 0x03, 0x02 })), (std::vector<int>{ 2, 11, 2 }));
    EXPECT_EQ (ring (controllerMessage ({ 0x05, 0x00, 0x01, 0x03 })), (std::vector<int>{ 0, 0, 3 }));
    EXPECT_EQ (colour (controllerMessage ({ 0x35, 0x0A, 0x00, 0x10, 0x20, 0x30 })), (std::vector<int>{ 3, 10, 0x10, 0x20, 0x30 }));
    EXPECT_EQ (colour (colourMessage), (std::vector<int>{ 3, 10, 0x10, 0x20, checksumOf (colourMessage) }));
}

TEST (ControllerMessages, ShortOrForeignMessagesLeaveEveryRecordUntouched)
{
    // F0 F7 has no header, so every parser returns 0 and this text serves as the untouched
    // reference.
    const auto untouched = describe (testbytes::message ({ 0xF0, 0xF7 }));
    ASSERT_TRUE (untouched.startsWith ("0 99 [old1] [old2]"));

    auto commandFunction = controllerMessage ({ 0x35, 0x0A, 0x00, 0x10, 0x20, 0x30, 0x40 });
    commandFunction[5] = 0x01;
    auto noStart = controllerMessage ({ 0x35, 0x0A, 0x00, 0x10, 0x20, 0x30, 0x40 });
    noStart[0] = 0x80;

    // getControllerPayload accepts the six-byte header with an empty payload, yet no parser fills
    // a record from it.
    for (const auto& bytes : { commandFunction, noStart, Bytes{ 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x02 } })
        EXPECT_EQ (describe (testbytes::message (bytes)), untouched);

    // Each parser needs its minimum payload (checksum included); one byte less and its
    // record stays as it was. Segments of describe(): display, colour, ring, label, highlight.
    const auto segment = [] (const juce::String& s, int index)
    { return juce::StringArray::fromTokens (s, "|", "")[index]; };
    const struct
    {
        const char* name;
        int segmentIndex;
        // Payload length, checksum included, at which the parser first succeeds.
        int minimum;
    } parsers[]{
        { "display", 0, 2 },
        { "colour", 1, 6 },
        { "ring", 2, 4 },
        { "label", 3, 5 },
        { "highlight", 4, 4 },
    };

    // One payload serves every parser, so only its length decides whether a parse succeeds.
    const Bytes payload{ 0x15, 0x02, 0x03, 0x04, 0x05, 0x06 };

    for (const auto& p : parsers)
    {
        // Takes minimum - 1 payload bytes; frame adds the checksum, bringing the payload to the
        // minimum, e.g. 5 + 1 = 6 for colour.
        const auto atMinimum = describe (testbytes::message (controllerMessage (Bytes (payload.begin(), payload.begin() + p.minimum - 1))));
        const auto oneLess = describe (testbytes::message (controllerMessage (Bytes (payload.begin(), payload.begin() + p.minimum - 2))));
        // Each segment starts with the space after "|", hence the trim before looking for a result
        // of 1.
        EXPECT_TRUE (segment (atMinimum, p.segmentIndex).trim().startsWith ("1 ")) << p.name << ": " << atMinimum;
        // Compared untrimmed, as both sides come from the same split.
        EXPECT_EQ (segment (oneLess, p.segmentIndex), segment (untouched, p.segmentIndex)) << p.name << ": " << oneLess;
    }
}

TEST (ControllerMessages, NoParserLooksAtTheLastByte)
{
    // A fixed seed keeps the 300 rounds the same on every run.
    juce::Random random (7);

    for (int round = 0; round < 300; ++round)
    {
        // Payloads of 0 to 13 bytes, so empty and short messages occur too.
        Bytes payload ((size_t) random.nextInt (14));
        // About half the bytes fall below 12, which makes length bytes that fit inside the message
        // likely.
        for (auto& b : payload)
            b = (juce::uint8) random.nextInt (random.nextBool() ? 12 : 256);

        auto message = controllerMessage (payload);
        const auto withEnd = describe (testbytes::message (message));
        // The closing F7 becomes 'A'; if any parser read it, a line or label would gain that
        // character and the description would change.
        message.back() = 0x41;
        EXPECT_EQ (describe (testbytes::message (message)), withEnd) << round;
    }
}
