/*
 * Builds the foot-controller messages a controller sends and parses the ones the processor sends
 * back, all as function-2 SysEx. The builders pack controller and kind into one payload byte and
 * hand the payload to buildSysExMessage for framing and the model byte. Every parser first goes
 * through getPayload, which checks start byte, length and function byte and yields a pointer and a
 * count into the message's own bytes. The switch parsers add controller and switch number through
 * getSwitchPayload, then read their fixed fields and clamp any text to what the payload holds.
 */
#include "device/ControllerMessages.h"
#include "device/SysExFraming.h"

namespace
{
juce::uint8 lowByte (int value) noexcept { return (juce::uint8) ((unsigned) value & 0xFFu); }

juce::uint8 controllerByte (int controller, unsigned kind) noexcept
{
    // Controller 3 with kind 1 gives 0x31; the mask keeps a single byte, so controller 16 with
    // kind 0 gives 0x00.
    return (juce::uint8) ((((unsigned) controller << 4) | kind) & 0xFFu);
}

/** The bytes a parser sees: from offset 6 up to, not including, the last byte. */
struct ControllerPayload
{
    const juce::uint8* d = nullptr;
    int n = 0;
};

/** The payload of a function-2 message holding at least minimumSize payload bytes. */
bool getPayload (const juce::MidiMessage& message, int minimumSize, ControllerPayload& payload) noexcept
{
    const auto* bytes = message.getRawData();
    const int size = message.getRawDataSize();

    if (bytes == nullptr || size < SysEx::headerSize || bytes[0] != SysEx::startByte || bytes[SysEx::functionOffset] != SysEx::controllerFunction)
        return false;

    // The payload stops one byte before the end and so includes the checksum byte; with the offset
    // 6 above, an 11-byte footswitch message gives n = 11 - 7 = 4. A message exactly the header
    // long gives n = -1, which only a minimumSize of -1 lets through.
    const int n = size - (SysEx::headerSize + 1);

    if (n < minimumSize)
        return false;

    // The pointer is into the message's own data, so the payload is usable only while that message
    // lives unchanged.
    payload.d = bytes + SysEx::headerSize;
    payload.n = n;
    return true;
}

/** As getPayload, for a switch update: also fills in its controller (the high four
    bits of payload byte 0) and switch number (byte 1).
*/
template <typename SwitchUpdate>
bool getSwitchPayload (const juce::MidiMessage& message, int minimumSize, ControllerPayload& payload,
                       SwitchUpdate& update) noexcept
{
    if (! getPayload (message, minimumSize, payload))
        return false;

    update.controller = (juce::uint8) (payload.d[0] >> 4);
    update.switchNumber = payload.d[1];
    return true;
}

/** One character per byte, taking the byte as its code point, up to the first zero byte. */
juce::String textFromBytes (const juce::uint8* bytes, int count)
{
    std::vector<juce::juce_wchar> chars;
    chars.reserve ((size_t) count + 1);

    for (int i = 0; i < count && bytes[i] != 0; ++i)
        chars.push_back ((juce::juce_wchar) bytes[i]);

    // CharPointer_UTF32 reads up to this terminating zero; a count of zero or a leading zero byte
    // yields an empty string.
    chars.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (chars.data()));
}

int buildControllerMessage (juce::MidiMessage& out, std::initializer_list<juce::uint8> payload)
{
    // Framing and the model byte come from buildSysExMessage, whose returned message size is
    // passed on unchanged.
    return buildSysExMessage (out, SysEx::controllerFunction, payload.begin(), (int) payload.size(), SysEx::modelVornex3);
}
} // namespace

//==============================================================================
int buildFootswitchMessage (juce::MidiMessage& out, int controller, int switchNumber, int value)
{
    return buildControllerMessage (out, { controllerByte (controller, 0), lowByte (switchNumber), lowByte (value) });
}

int buildExternalControlMessage (juce::MidiMessage& out, int controller, int control, int value)
{
    return buildControllerMessage (out, { controllerByte (controller, 1), lowByte (control), lowByte (value) });
}

int buildControllerConnectMessage (juce::MidiMessage& out, int controller)
{
    return buildControllerMessage (out, { controllerByte (controller, 7), 4 });
}

//==============================================================================
bool getControllerPayload (const juce::MidiMessage& message, juce::MemoryBlock& payload)
{
    ControllerPayload p;

    // A message of 6 bytes has no payload at all; it counts as empty.
    if (! getPayload (message, -1, p))
        return false;

    // Payload lengths of -1 and 0 both leave the block empty, so replaceAll only ever gets at
    // least one byte.
    if (p.n > 0)
        payload.replaceAll (p.d, (size_t) p.n);
    else
        payload.reset();

    return true;
}

bool parseControllerDisplayMessage (const juce::MidiMessage& message, ControllerDisplayLines& lines)
{
    ControllerPayload p;

    if (! getPayload (message, 2, p))
        return false;

    const auto* d = p.d;
    const int n = p.n;

    const int length1 = juce::jmin ((int) d[1], n - 2);
    lines.controller = (juce::uint8) (d[0] >> 4);
    lines.line1 = textFromBytes (d + 2, length1);

    if (2 + length1 < n)
    {
        const int length2 = juce::jmin ((int) d[2 + length1], n - 3 - length1);
        lines.line2 = textFromBytes (d + 3 + length1, length2);
    }
    else
    {
        lines.line2 = juce::String();
    }

    return true;
}

bool parseSwitchColourMessage (const juce::MidiMessage& message, SwitchColourUpdate& update)
{
    ControllerPayload p;

    if (! getSwitchPayload (message, 6, p, update))
        return false;

    // Payload byte 2, the sub-kind, is skipped; the fields start at byte 3, and the minimum of 6
    // covers byte 5.
    update.red = p.d[3];
    update.green = p.d[4];
    update.blue = p.d[5];
    return true;
}

bool parseSwitchRingMessage (const juce::MidiMessage& message, SwitchRingUpdate& update)
{
    ControllerPayload p;

    if (! getSwitchPayload (message, 4, p, update))
        return false;

    update.ringState = p.d[3];
    return true;
}

bool parseSwitchLabelMessage (const juce::MidiMessage& message, SwitchLabelUpdate& update)
{
    ControllerPayload p;

    if (! getSwitchPayload (message, 5, p, update))
        return false;

    update.labelState = p.d[3];
    // Byte 4 is the label length, clamped to the n - 5 bytes after it; the minimum of 5 keeps that
    // count at zero or more.
    update.labelText = textFromBytes (p.d + 5, juce::jmin ((int) p.d[4], p.n - 5));
    return true;
}

bool parseSwitchHighlightMessage (const juce::MidiMessage& message, SwitchHighlightUpdate& update)
{
    ControllerPayload p;

    if (! getSwitchPayload (message, 4, p, update))
        return false;

    update.highlight = p.d[3];
    return true;
}
