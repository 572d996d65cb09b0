/*
 * Builds and parses the command envelope that carries each request to the device and each reply.
 * Every builder fills the shared outgoingCommand under commandRecordLock through
 * buildFromOutgoing. buildCommandMessage then writes the number fields as 7-bit groups, packs the
 * data 8-to-7 with pack8To7 and frames the result. Replies go the other way: parseCommandMessage
 * and unpack7To8 fill lastCommandReply, which getCommandReplyStatus and copyCommandReplyData read
 * under the same lock.
 */
#include "device/SysExCommand.h"
#include "device/SysExFraming.h"

SysExCommand outgoingCommand;
SysExCommand lastCommandReply;
juce::CriticalSection commandRecordLock;

namespace
{
// Message offsets of the envelope's fields.
constexpr int commandOffset = 6;
// Each offset is the one before plus its group count: command 6 + 2 = 8, p1 8 + 2 = 10, p2 10 + 2
// = 12, p3 12 + 5 = 17, status 17 + 2 = 19, length 19 + 2 = 21.
constexpr int p1Offset = 8;
constexpr int p2Offset = 10;
constexpr int p3Offset = 12;
constexpr int statusOffset = 17;
constexpr int lengthOffset = 19;
constexpr int dataOffset = 21;

/** Smallest message that holds every number field. */
constexpr int minimumReplySize = 22;

// Bytes that length data bytes take once packed, rounded up, since every 7 bytes become 8. One
// byte packs to (8 + 6) / 7 = 2 bytes, 32 to 37, and the 1024-byte maximum to 1171.
constexpr int packedSize (int length) noexcept { return (8 * length + 6) / 7; }

bool isValidLength (juce::int32 length) noexcept
{
    return length >= 0 && length <= SysExCommand::maxDataLength;
}

/** Runs fill on outgoingCommand and builds out from it, all under the lock, so
    that another thread's builder cannot interleave its fields with ours.
*/
template <typename Fill>
bool buildFromOutgoing (juce::MidiMessage& out, Fill&& fill)
{
    const juce::ScopedLock sl (commandRecordLock);
    fill (outgoingCommand);
    return buildCommandMessage (out, &outgoingCommand);
}

// Sets command and p2 and clears p1. It leaves p3, status, length and data alone, so a builder
// that needs p3 or data sets them after this call.
void setCommandAndParameters (SysExCommand& c, int command, int p2)
{
    c.command = command;
    c.p1 = 0;
    c.p2 = p2;
}

// Writes the padded 32-byte name into data and sets length to 32, so the built message carries 37
// packed data bytes.
void setName (SysExCommand& c, const juce::String& name)
{
    toSysExName (name, c.data);
    c.length = sysExNameLength;
}
} // namespace

//==============================================================================
int pack8To7 (const juce::uint8* data, int count, juce::uint8* out) noexcept
{
    if (data == nullptr || out == nullptr || count < 1)
        return 0;

    // The bits go out as one stream, most significant first, seven to each output byte. j is how
    // many bits of the current input byte go into the current output byte, and carry holds the
    // leftover low bits, already moved to the top of the next 7-bit byte.
    int written = 0;
    unsigned carry = 0;
    unsigned j = 1;

    for (int i = 0; i < count; ++i)
    {
        const unsigned b = data[i];
        out[written++] = (juce::uint8) (carry | (b >> j));
        carry = (b & ((1u << j) - 1u)) << (7u - j);

        // After the seventh input byte, carry holds a full seven bits, so it becomes a byte of its
        // own and the cycle starts again: 7 input bytes always give 8 output bytes.
        if (j == 7)
        {
            out[written++] = (juce::uint8) carry;
            carry = 0;
            j = 1;
        }
        else
        {
            ++j;
        }
    }

    // Flushes the leftover bits, padded with zeros. The single byte 0xFF gives 0x7F (its top seven
    // bits), then 0x40 (its last bit moved to the top): two bytes, as packedSize(1) says.
    if (j != 1)
        out[written++] = (juce::uint8) carry;

    return written;
}

int unpack7To8 (const juce::uint8* packed, int count, juce::uint8* out) noexcept
{
    if (packed == nullptr || out == nullptr || count < 1)
        return 0;

    int written = 0;
    unsigned accumulator = 0;
    unsigned bits = 0;

    for (int i = 0; i < count; ++i)
    {
        accumulator = (accumulator << 7) | (packed[i] & 0x7Fu);
        bits += 7;

        // Each packed byte adds seven bits to the accumulator. Once eight or more are held, the
        // top eight leave as one output byte and only the rest are kept. The pair 0x7F 0x40 yields
        // 0xFF with six zero bits left, and those are dropped.
        if (bits >= 8)
        {
            bits -= 8;
            out[written++] = (juce::uint8) (accumulator >> bits);
            accumulator &= (1u << bits) - 1u;
        }
    }

    return written;
}

//==============================================================================
bool buildCommandMessage (juce::MidiMessage& out, const SysExCommand* command)
{
    if (command == nullptr || ! isValidLength (command->length))
        return false;

    const int length = command->length;
    // The payload is 15 bytes of number fields plus the packed data, and the frame adds 8 more, so
    // a 1024-byte command comes to 15 + 1171 + 8 = 1194 bytes.
    const int payloadSize = 15 + packedSize (length);
    juce::MemoryBlock payload ((size_t) payloadSize, true);

    // The message offsets become payload offsets by taking away the 6-byte header. p3 gets 5
    // groups (35 bits), so all 32 bits fit; the 2-group fields keep only their low 14 bits.
    write7BitField (payload, commandOffset - SysEx::headerSize, (juce::uint32) command->command, 2);
    write7BitField (payload, p1Offset - SysEx::headerSize, (juce::uint32) command->p1, 2);
    write7BitField (payload, p2Offset - SysEx::headerSize, (juce::uint32) command->p2, 2);
    write7BitField (payload, p3Offset - SysEx::headerSize, command->p3, 5);
    write7BitField (payload, statusOffset - SysEx::headerSize, (juce::uint32) command->status, 2);
    write7BitField (payload, lengthOffset - SysEx::headerSize, (juce::uint32) length, 2);

    if (length != 0)
        pack8To7 (command->data, length, static_cast<juce::uint8*> (payload.getData()) + (dataOffset - SysEx::headerSize));

    buildSysExMessage (out, SysEx::commandFunction, static_cast<const juce::uint8*> (payload.getData()),
                       payloadSize, SysEx::modelVornex3);
    return true;
}

bool parseCommandMessage (const juce::MidiMessage& message, SysExCommand* command)
{
    const auto* bytes = message.getRawData();
    const int size = message.getRawDataSize();

    if (bytes == nullptr || command == nullptr)
        return false;

    if (size < 1 || bytes[0] != SysEx::startByte)
        return false;

    if (size < minimumReplySize)
        return false;

    if (bytes[SysEx::functionOffset] != SysEx::commandFunction)
        return false;

    const auto length = (int) read7BitField (message, lengthOffset, 2);
    const int packed = packedSize (length);

    // The packed data must end before the checksum and F7. With length 32, 37 packed bytes are
    // needed, so the message must hold at least 21 + 37 + 2 = 60 bytes. A length above 1024 is
    // refused before any field of the record is written.
    if (length > SysExCommand::maxDataLength || (length != 0 && dataOffset + packed > size - 2))
        return false;

    command->command = (juce::int32) read7BitField (message, commandOffset, 2);
    command->p1 = (juce::int32) read7BitField (message, p1Offset, 2);
    command->p2 = (juce::int32) read7BitField (message, p2Offset, 2);
    command->p3 = read7BitField (message, p3Offset, 5);
    command->status = (juce::int32) read7BitField (message, statusOffset, 2);
    command->length = length;

    if (length != 0)
    {
        // data is cleared first because unpacking writes only 7 * packed / 8 bytes, which is
        // exactly length (37 packed bytes give 32). Without the clear, bytes past length would
        // keep an earlier reply's data.
        std::fill (std::begin (command->data), std::end (command->data), juce::uint8 (0));
        unpack7To8 (bytes + dataOffset, packed, command->data);
    }

    return true;
}

bool getCommandNumber (const juce::MidiMessage& message, int& command) noexcept
{
    const auto* bytes = message.getRawData();

    // Nine bytes cover both command groups at offsets 6 and 7; nothing else in the frame is
    // checked.
    if (bytes == nullptr || message.getRawDataSize() < 9 || bytes[0] != SysEx::startByte || bytes[SysEx::functionOffset] != SysEx::commandFunction)
        return false;

    command = (int) read7BitField (message, commandOffset, 2);
    return true;
}

bool toSysExName (const juce::String& name, juce::uint8* out)
{
    if (out == nullptr)
        return false;

    // Filled with spaces first so that a short name is padded: "Clean" takes five bytes and leaves
    // 27 spaces.
    std::fill (out, out + sysExNameLength, juce::uint8 (' '));

    // Trailing whitespace is cut before copying, so it never uses up any of the 32 places.
    // Characters past the 32nd are dropped, and each one is masked to 7 bits so that every byte is
    // a valid SysEx data byte.
    const auto trimmed = name.trimEnd();
    auto chars = trimmed.getCharPointer();

    for (int i = 0; i < sysExNameLength && ! chars.isEmpty(); ++i)
        out[i] = (juce::uint8) ((juce::uint32) chars.getAndAdvance() & 0x7F);

    return true;
}

//==============================================================================
bool buildSelectSceneCommand (juce::MidiMessage& out, int scene)
{
    // Only p3 is set besides the command fields; length and data stay as the last command left
    // them, so they are packed and sent again.
    return buildFromOutgoing (out, [scene] (SysExCommand& c)
                              {
        setCommandAndParameters (c, CMD_SET_SCENE, 0);
        c.p3 = (juce::uint32) scene; });
}

bool buildSavePresetCommand (juce::MidiMessage& out, int preset)
{
    return buildFromOutgoing (out, [preset] (SysExCommand& c)
                              {
        setCommandAndParameters (c, CMD_SAVE_PRESET, 0);
        c.p3 = (juce::uint32) preset; });
}

bool buildSelectPresetCommand (juce::MidiMessage& out, int preset)
{
    return buildFromOutgoing (out, [preset] (SysExCommand& c)
                              {
        setCommandAndParameters (c, CMD_SELECT_PRESET, 0);
        c.p3 = (juce::uint32) preset; });
}

bool buildPresetNameCommand (juce::MidiMessage& out, const juce::String& name)
{
    return buildFromOutgoing (out, [&name] (SysExCommand& c)
                              {
        setCommandAndParameters (c, CMD_SET_PRESET_NAME, 0);
        setName (c, name); });
}

bool buildSceneNameCommand (juce::MidiMessage& out, int sceneIndex, const juce::String& name)
{
    return buildFromOutgoing (out, [sceneIndex, &name] (SysExCommand& c)
                              {
        setCommandAndParameters (c, CMD_SET_SCENE_NAME, sceneIndex);
        setName (c, name); });
}

bool buildStatusQueryCommand (juce::MidiMessage& out)
{
    // Only command, p1 and p2 are set, so p3, length and data repeat those of the command built
    // before.
    return buildFromOutgoing (out, [] (SysExCommand& c)
                              { setCommandAndParameters (c, CMD_QUERY_STATUS, 0); });
}

bool buildIRBeginCommand (juce::MidiMessage& out)
{
    return buildFromOutgoing (out, [] (SysExCommand& c)
                              {
        setCommandAndParameters (c, CMD_IR_BEGIN, 0);
        // p3 is cleared here, but length and data still come from the command built before.
        c.p3 = 0; });
}

bool buildIRDataCommand (juce::MidiMessage& out, const juce::uint8* chunk)
{
    if (chunk == nullptr)
        return false;

    return buildFromOutgoing (out, [chunk] (SysExCommand& c)
                              {
        setCommandAndParameters (c, CMD_IR_DATA, 0);
        c.p3 = 0;
        // The chunk must hold 1024 readable bytes. All of them are copied and packed to 1171
        // bytes, which gives a 1194-byte message.
        c.length = SysExCommand::maxDataLength;
        std::copy (chunk, chunk + SysExCommand::maxDataLength, c.data); });
}

bool buildIRStoreCommand (juce::MidiMessage& out, int slotIndex)
{
    return buildFromOutgoing (out, [slotIndex] (SysExCommand& c)
                              {
        setCommandAndParameters (c, CMD_IR_STORE, 0);
        c.p3 = (juce::uint32) slotIndex; });
}

//==============================================================================
int getCommandReplyStatus (const juce::MidiMessage& reply)
{
    // Parsing and reading the status share one hold on the lock, so another reply cannot replace
    // lastCommandReply in between. A failed parse leaves the previous reply in place.
    const juce::ScopedLock sl (commandRecordLock);

    if (! parseCommandMessage (reply, &lastCommandReply))
        return invalidCommandReplyStatus;

    return lastCommandReply.status;
}

int copyCommandReplyData (juce::uint8* out)
{
    const juce::ScopedLock sl (commandRecordLock);

    // The record may have been filled in place; never copy more than it holds.
    const int length = juce::jlimit (0, SysExCommand::maxDataLength, (int) lastCommandReply.length);

    // A null out still returns the status, so a caller can read the status alone.
    if (out != nullptr)
        std::copy (lastCommandReply.data, lastCommandReply.data + length, out);

    return lastCommandReply.status;
}
