/*
 * Decodes the device's received messages by function byte, using tables that map a field number to
 * its byte offset and group count. Each table is a run of field, offset and count rows ending in a
 * -1 row. findRow scans a table, and readField passes the offset and count to read7BitField, which
 * gives 0 for a field the table lacks or the message is too short for. Each parser checks the
 * start byte and function with isOfFunction, picks a table by the model byte where layouts differ,
 * and fills a small record. Several broadcast parsers also accept a status answer whose result is
 * 0.
 */
#include "device/SysExLayouts.h"
#include "device/SysExFraming.h"

//==============================================================================
namespace FieldLayouts
{
// Field 0 is the answered function and field 1 the result, one byte each, at offsets 6 and 7.
const SysExFieldLayout statusMessage[]{ { 0, 6, 1 }, { 1, 7, 1 }, { -1, -1, -1 } };
const SysExFieldLayout cabIRStartModels6To8[]{ { 0, 6, 1 }, { 1, 7, 1 }, { 2, 8, 2 }, { -1, -1, -1 } };
const SysExFieldLayout cabIRStartModel16[]{ { 0, 6, 2 }, { 1, 8, 2 }, { -1, -1, -1 } };
const SysExFieldLayout cabIRStartOtherModels[]{ { 0, 6, 1 }, { 1, 7, 2 }, { -1, -1, -1 } };
// Field 1 is the run of five-byte words (256 or 32 of them); only its offset is used.
const SysExFieldLayout cabIRDataGen3[]{ { 0, 6, 2 }, { 1, 8, 1280 }, { -1, -1, -1 } };
const SysExFieldLayout cabIRDataLegacy[]{ { 0, 6, 2 }, { 1, 8, 160 }, { -1, -1, -1 } };
const SysExFieldLayout cabIREnd[]{ { 0, 6, 5 }, { -1, -1, -1 } };
const SysExFieldLayout tuner[]{ { 0, 6, 1 }, { 1, 7, 1 }, { 2, 8, 1 }, { -1, -1, -1 } };
const SysExFieldLayout patchNumber[]{ { 0, 6, 1 }, { 1, 7, 1 }, { -1, -1, -1 } };
// Has no field 0; the looper parser reads only fields 1 and 2, at offsets 6 and 7.
const SysExFieldLayout looperState[]{ { 1, 6, 1 }, { 2, 7, 1 }, { -1, -1, -1 } };
const SysExFieldLayout multiMsgStart[]{ { 0, 6, 1 }, { 1, 7, 2 }, { -1, -1, -1 } };
// Describes one pair: a 2-group value at 6 and a 1-group value at 8. The knob parser repeats the
// pair every 3 bytes from these offsets.
const SysExFieldLayout knobBroadcast[]{ { 1, 6, 2 }, { 2, 8, 1 }, { -1, -1, -1 } };
const SysExFieldLayout modifierBroadcast[]{ { 2, 6, 1 }, { -1, -1, -1 } };
const SysExFieldLayout patchPlusCabDump[]{ { 0, 6, 1 }, { 1, 7, 1 }, { -1, -1, -1 } };
const SysExFieldLayout legacySystemDataStart[]{ { 0, 6, 3 }, { -1, -1, -1 } };
const SysExFieldLayout effectStartModel16[]{ { 0, 6, 2 }, { 1, 8, 2 }, { -1, -1, -1 } };
const SysExFieldLayout effectStartOtherModels[]{ { 0, 6, 2 }, { 1, 8, 2 }, { 2, 10, 1 }, { -1, -1, -1 } };
} // namespace FieldLayouts

namespace
{
const SysExFieldLayout* findRow (const SysExFieldLayout* layout, int field) noexcept
{
    if (layout == nullptr)
        return nullptr;

    // The scan stops at the first row whose field is -1, so every table must end with such a row;
    // the first row that matches the field wins.
    for (auto* row = layout; row->field != -1; ++row)
        if (row->field == field)
            return row;

    return nullptr;
}

/** First byte F0, more than 5 bytes and the given function byte. */
bool isOfFunction (const juce::MidiMessage& message, int function) noexcept
{
    const auto* bytes = message.getRawData();
    return bytes != nullptr && message.getRawDataSize() > SysEx::functionOffset && bytes[0] == SysEx::startByte
           && bytes[SysEx::functionOffset] == function;
}

juce::uint8 modelOf (const juce::MidiMessage& message) noexcept
{
    // No size check here: callers first pass isOfFunction, which needs more than 5 bytes, so
    // offset 4 is inside the message.
    return message.getRawData()[SysEx::modelOffset];
}

/** The field's value; 0 when the table lacks the field or the message is too short for it. */
juce::uint32 readField (const juce::MidiMessage& message, const SysExFieldLayout* layout, int field) noexcept
{
    // Both lookups give -1 for a field the table lacks; read7BitField refuses the negative offset
    // and count, so the value is 0.
    return read7BitField (message, findFieldOffset (layout, field), findFieldLength (layout, field));
}

bool isCleanStatusAnswer (const juce::MidiMessage& message) noexcept
{
    StatusAnswer answer;
    // The && reads result only after a successful parse has filled the answer.
    return parseStatusMessage (message, answer) && answer.result == 0;
}

constexpr int modelGen3 = 0x10;
constexpr int bytesPerIRWord = 5;
} // namespace

//==============================================================================
int findFieldOffset (const SysExFieldLayout* layout, int field) noexcept
{
    const auto* row = findRow (layout, field);
    return row != nullptr ? row->byteOffset : -1;
}

int findFieldLength (const SysExFieldLayout* layout, int field) noexcept
{
    const auto* row = findRow (layout, field);
    return row != nullptr ? row->byteCount : -1;
}

//==============================================================================
bool parseStatusMessage (const juce::MidiMessage& message, StatusAnswer& answer) noexcept
{
    const int functionOffset = findFieldOffset (FieldLayouts::statusMessage, 0);
    const int resultOffset = findFieldOffset (FieldLayouts::statusMessage, 1);

    // resultOffset is 7, so the message needs at least 8 bytes. Both bytes are copied raw, without
    // the 7-bit mask that read7BitField applies.
    if (! isOfFunction (message, SYSEX_STATUS_MSG) || message.getRawDataSize() <= resultOffset)
        return false;

    const auto* bytes = message.getRawData();
    answer.function = bytes[functionOffset];
    answer.result = bytes[resultOffset];
    return true;
}

bool parseStatusReply (const juce::MidiMessage& message, juce::uint8& function, juce::uint8& result) noexcept
{
    StatusAnswer answer;

    if (! parseStatusMessage (message, answer))
        return false;

    function = answer.function;
    result = answer.result;
    return true;
}

bool getQueryAnswerModel (const juce::MidiMessage& message, juce::uint8& model) noexcept
{
    if (! isCleanStatusAnswer (message))
        return false;

    // The model comes from header byte 4 of a status answer whose result is 0. Any other message
    // gives false and leaves model untouched.
    model = modelOf (message);
    return true;
}

int buildDeviceQueryMessage (juce::MidiMessage& out)
{
    // An empty payload addressed to model 0x7F, so the 8-byte frame.
    return buildSysExMessage (out, (juce::uint8) SYSEX_WHO_AM_I, nullptr, 0, SysEx::modelAnyDevice);
}

//==============================================================================
bool parseIRStartMessage (const juce::MidiMessage& message, IRStartInfo& info) noexcept
{
    if (! isOfFunction (message, SYSEX_CABIR_START))
        return false;

    const auto model = modelOf (message);

    // Models 6 to 8 split the id over two one-byte fields: 1 and 5 give (1 << 7) + 5 = 133, and
    // the word count is a 2-group field at 8. Model 16 reads a 2-group id at 6 and a 2-group count
    // at 8; other models read a one-byte id at 6 and a 2-group count at 7.
    if (model >= 6 && model <= 8)
    {
        const auto* layout = FieldLayouts::cabIRStartModels6To8;
        info.irId = (readField (message, layout, 0) << 7) + readField (message, layout, 1);
        info.wordCount = readField (message, layout, 2);
    }
    else
    {
        const auto* layout = model == 16 ? FieldLayouts::cabIRStartModel16 : FieldLayouts::cabIRStartOtherModels;
        info.irId = readField (message, layout, 0);
        info.wordCount = readField (message, layout, 1);
    }

    return true;
}

bool parseIRDataMessage (const juce::MidiMessage& message, IRDataBlock& block)
{
    if (! isOfFunction (message, SYSEX_CABIR_DATA))
        return false;

    // Models 0x10 and above use the larger table. Only field 1's offset is used, and it is 8 in
    // both tables, so the tables differ only in a run length that is never read.
    const auto* layout = modelOf (message) >= modelGen3 ? FieldLayouts::cabIRDataGen3 : FieldLayouts::cabIRDataLegacy;

    block.wordCount = readField (message, layout, 0);
    block.words.reset();
    // Sized from the declared count at 4 bytes a word and filled with zeros, so words the message
    // does not carry stay 0.
    block.words.setSize ((size_t) block.wordCount * 4, true);

    const int firstWordOffset = findFieldOffset (layout, 1);
    const int size = message.getRawDataSize();
    // Counts whole 5-byte groups from offset 8 to the end, checksum and F7 included. A model-0x10
    // message with 256 words is 8 + 1280 + 2 = 1290 bytes, and (1290 - 8) / 5 = 256.
    const int wordsCarried = size >= firstWordOffset ? (size - firstWordOffset) / bytesPerIRWord : 0;
    const auto wordsToRead = juce::jmin ((juce::uint32) wordsCarried, block.wordCount);

    if (wordsToRead == 0)
        return true;

    const auto* source = message.getRawData() + firstWordOffset;
    auto* dest = static_cast<juce::uint8*> (block.words.getData());

    for (juce::uint32 i = 0; i < wordsToRead; ++i, source += bytesPerIRWord, dest += 4)
    {
        juce::uint32 word = 0;

        // Five 7-bit groups, least significant first, make up to 35 bits; the top three are
        // dropped and the word is stored little-endian.
        for (int k = 0; k < bytesPerIRWord; ++k)
            word |= (juce::uint32) ((juce::uint64) (source[k] & 0x7F) << (7 * k));

        dest[0] = (juce::uint8) word;
        dest[1] = (juce::uint8) (word >> 8);
        dest[2] = (juce::uint8) (word >> 16);
        dest[3] = (juce::uint8) (word >> 24);
    }

    return true;
}

bool parseIREndMessage (const juce::MidiMessage& message, juce::uint32& xorValue) noexcept
{
    if (! isOfFunction (message, SYSEX_CABIR_END))
        return false;

    // A 5-group number at offset 6; a message too short for it reads as 0.
    xorValue = readField (message, FieldLayouts::cabIREnd, 0);
    return true;
}

//==============================================================================
bool parseTunerMessage (const juce::MidiMessage& message, TunerData& data) noexcept
{
    if (! isOfFunction (message, SYSEX_TUNER))
        return false;

    const auto* layout = FieldLayouts::tuner;
    // Each value is one 7-bit group at offset 6, 7 or 8, and 0 when the message ends before it.
    data.value0 = (juce::int32) readField (message, layout, 0);
    data.value1 = (juce::int32) readField (message, layout, 1);
    data.value2 = (juce::int32) readField (message, layout, 2);
    return true;
}

bool parsePresetNumberMessage (const juce::MidiMessage& message, PresetNumberData& data) noexcept
{
    if (! isOfFunction (message, SYSEX_PATCHNUM))
        return false;

    const auto* layout = FieldLayouts::patchNumber;
    data.value0 = (juce::int16) readField (message, layout, 0);
    data.value1 = (juce::int16) readField (message, layout, 1);
    return true;
}

bool parseLooperStateMessage (const juce::MidiMessage& message, LooperState& state) noexcept
{
    if (isOfFunction (message, SYSEX_LOOPER_STATE))
    {
        const auto* layout = FieldLayouts::looperState;
        // Only value1 and value2 are read. A clean status answer counts as a looper state with
        // both cleared.
        state.value1 = (juce::uint8) readField (message, layout, 1);
        state.value2 = (juce::uint8) readField (message, layout, 2);
        return true;
    }

    if (isCleanStatusAnswer (message))
    {
        state.value1 = 0;
        state.value2 = 0;
        return true;
    }

    return false;
}

bool parseMultiMsgStartMessage (const juce::MidiMessage& message, MultiMsgStartInfo& info) noexcept
{
    if (! isOfFunction (message, SYSEX_MULTIMSG_START))
        return false;

    const auto* layout = FieldLayouts::multiMsgStart;
    // A one-byte value at 6 and a 2-group value at 7.
    info.value0 = (juce::int32) readField (message, layout, 0);
    info.value1 = (juce::int32) readField (message, layout, 1);
    return true;
}

bool parseKnobBroadcastMessage (const juce::MidiMessage& message, KnobBroadcast& knobs) noexcept
{
    // Cleared first, so every false return and every status-answer return leaves an empty record
    // with count 0.
    knobs = KnobBroadcast();

    if (isOfFunction (message, SYSEX_BROADCAST_KNOB))
    {
        const auto* layout = FieldLayouts::knobBroadcast;
        const int wideOffset = findFieldOffset (layout, 1);
        const int wideCount = findFieldLength (layout, 1);
        const int narrowOffset = findFieldOffset (layout, 2);
        const int narrowCount = findFieldLength (layout, 2);
        const int pairSize = wideCount + narrowCount;

        // The pairs must fill the whole payload. A 14-byte message has 6 payload bytes, which
        // makes 2 pairs of 3; 7 payload bytes would be refused.
        const int payloadLength = message.getRawDataSize() - SysEx::frameOverhead;

        if (payloadLength < 0 || payloadLength % pairSize != 0)
            return false;

        const int pairs = payloadLength / pairSize;

        // The record holds 16 pairs; a longer broadcast is refused rather than cut short.
        if (pairs > KnobBroadcast::maxPairs)
            return false;

        for (int i = 0; i < pairs; ++i)
        {
            // Pair i starts 3 * i bytes after the first pair, so the second pair's wide value is
            // at 9 and its narrow value at 11.
            const int pairStart = i * pairSize;
            knobs.wideValues[i] = (juce::uint16) read7BitField (message, wideOffset + pairStart, wideCount);
            knobs.narrowValues[i] = (juce::uint8) read7BitField (message, narrowOffset + pairStart, narrowCount);
            ++knobs.count;
        }

        return true;
    }

    // A clean status answer is accepted, and the record stays empty.
    return isCleanStatusAnswer (message);
}

bool parseModifierBroadcastMessage (const juce::MidiMessage& message, ModifierBroadcast& modifier) noexcept
{
    if (isOfFunction (message, SYSEX_BROADCAST_MODIFIER))
    {
        // Only value2 is written here, so value1 keeps what the caller had in it; a clean status
        // answer clears both.
        modifier.value2 = (juce::uint8) readField (message, FieldLayouts::modifierBroadcast, 2);
        return true;
    }

    if (isCleanStatusAnswer (message))
    {
        modifier.value1 = 0;
        modifier.value2 = 0;
        return true;
    }

    return false;
}

bool parsePatchPlusCabDumpMessage (const juce::MidiMessage& message, PatchPlusCabInfo& info) noexcept
{
    if (! isOfFunction (message, SYSEX_PATCH_PLUS_CAB_DUMP))
        return false;

    const auto* layout = FieldLayouts::patchPlusCabDump;
    info.value0 = (juce::uint8) readField (message, layout, 0);
    info.value1 = (juce::uint8) readField (message, layout, 1);
    return true;
}

bool parseLegacySystemDataStartMessage (const juce::MidiMessage& message, LegacySystemDataStartInfo& info) noexcept
{
    if (! isOfFunction (message, SYSEX_SYSTEM_DATA_START))
        return false;

    // Three groups at offset 6, so up to 21 bits.
    info.value0 = (juce::int32) readField (message, FieldLayouts::legacySystemDataStart, 0);
    return true;
}

bool parseEffectStartMessage (const juce::MidiMessage& message, EffectStartInfo& info) noexcept
{
    if (! isOfFunction (message, SYSEX_EFFECT_START))
        return false;

    // Reset so that a model-16 message, which has no flags field, leaves the flag members at their
    // defaults.
    info = EffectStartInfo();

    const bool isModel16 = modelOf (message) == 16;
    const auto* layout = isModel16 ? FieldLayouts::effectStartModel16 : FieldLayouts::effectStartOtherModels;

    info.value0 = (juce::uint16) readField (message, layout, 0);
    info.value1 = (juce::uint16) readField (message, layout, 1);

    if (! isModel16)
    {
        const auto flags = (juce::uint8) readField (message, layout, 2);
        info.flags = flags;
        // Bits 0 to 3 become the four flags and bits 4 to 6 become upperBits: flags 0x25 sets
        // flag0 and flag2 and gives upperBits 2.
        info.flag0 = (flags & 0x01) != 0;
        info.flag1 = (flags & 0x02) != 0;
        info.flag2 = (flags & 0x04) != 0;
        info.flag3 = (flags & 0x08) != 0;
        info.upperBits = (juce::uint8) ((flags >> 4) & 0x07);
    }

    return true;
}

bool parseSystemDataStartMessage (const juce::MidiMessage& message, SystemDataStartInfo& info) noexcept
{
    // Uses the same function byte as the legacy parser, so which record a message fills depends
    // only on which parser is called.
    if (! isOfFunction (message, SYSEX_SYSTEM_DATA_START))
        return false;

    // Fixed offsets; a value whose last byte lies past the end of the message reads as 0.
    info.value0 = (juce::uint16) read7BitField (message, 6, 2);
    // Three groups carry up to 21 bits, and the cast to 16 bits keeps the low 16.
    info.value1 = (juce::uint16) read7BitField (message, 8, 3);
    info.value2 = (juce::uint16) read7BitField (message, 11, 3);
    info.value3 = (juce::uint16) read7BitField (message, 14, 3);
    info.value4 = (juce::uint16) read7BitField (message, 17, 3);
    return true;
}

//==============================================================================
bool isIRStartMessage (const juce::MemoryBlock& block) noexcept
{
    // Looks only at the function byte of a raw block. Neither the start byte nor the model is
    // checked; the size only has to reach offset 5.
    return block.getSize() > SysEx::functionOffset && (juce::uint8) block[SysEx::functionOffset] == SYSEX_CABIR_START;
}

// Each returns a fixed value: a named function id, or false.
int constant66() noexcept { return SYSEX_EDITOR_DISCONNECT; }
bool constantFalse() noexcept { return false; }
int constant34() noexcept { return SYSEX_SET_DEFAULTS; }
