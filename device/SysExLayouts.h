#pragma once

#include <juce_core/juce_core.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include "device/SysExNameTables.h"

//==============================================================================
/*  Readers for the messages the processor sends back.

    Each received message kind has a constant layout table saying where each numbered
    field starts (counted from the F0) and how many 7-bit groups it spans. The parse
    functions check that a message is of their kind (first byte F0, more than 5 bytes,
    their function byte) and copy its fields into a plain record; a field lying past the
    end of the message reads as 0 and the parse still succeeds. None of them checks the
    manufacturer identifier or the checksum: the callers do that.

    Everything here is a pure function of its arguments and constant tables, so any
    thread may call it on records it does not share.
*/

/** One row of a layout table: field number, byte offset from the F0, count of 7-bit
    groups. A table ends with the row { -1, -1, -1 }.
*/
struct SysExFieldLayout
{
    int field;
    int byteOffset;
    int byteCount;
};

/** The layout tables, one per received message kind (and per model byte where the
    layout differs).
*/
namespace FieldLayouts
{
extern const SysExFieldLayout statusMessage[];          // SYSEX_STATUS_MSG, every model
extern const SysExFieldLayout cabIRStartModels6To8[];   // SYSEX_CABIR_START, models 6, 7, 8
extern const SysExFieldLayout cabIRStartModel16[];      // SYSEX_CABIR_START, model 16
extern const SysExFieldLayout cabIRStartOtherModels[];  // SYSEX_CABIR_START, any other model
extern const SysExFieldLayout cabIRDataGen3[];          // SYSEX_CABIR_DATA, model 0x10 and above
extern const SysExFieldLayout cabIRDataLegacy[];        // SYSEX_CABIR_DATA, models below 0x10
extern const SysExFieldLayout cabIREnd[];               // SYSEX_CABIR_END
extern const SysExFieldLayout tuner[];                  // SYSEX_TUNER
extern const SysExFieldLayout patchNumber[];            // SYSEX_PATCHNUM
extern const SysExFieldLayout looperState[];            // SYSEX_LOOPER_STATE
extern const SysExFieldLayout multiMsgStart[];          // SYSEX_MULTIMSG_START
extern const SysExFieldLayout knobBroadcast[];          // SYSEX_BROADCAST_KNOB (the pair repeats)
extern const SysExFieldLayout modifierBroadcast[];      // SYSEX_BROADCAST_MODIFIER
extern const SysExFieldLayout patchPlusCabDump[];       // SYSEX_PATCH_PLUS_CAB_DUMP
extern const SysExFieldLayout legacySystemDataStart[];  // SYSEX_SYSTEM_DATA_START, older models
extern const SysExFieldLayout effectStartModel16[];     // SYSEX_EFFECT_START, model 16
extern const SysExFieldLayout effectStartOtherModels[]; // SYSEX_EFFECT_START, any other model
} // namespace FieldLayouts

/** Byte offset of the first row with that field number; -1 when the field or the table is missing. */
int findFieldOffset (const SysExFieldLayout* layout, int field) noexcept;

/** Byte count of the first row with that field number; -1 when the field or the table is missing. */
int findFieldLength (const SysExFieldLayout* layout, int field) noexcept;

//==============================================================================
/** Status answer (SYSEX_STATUS_MSG): which function it answers and its result. */
struct StatusAnswer
{
    juce::uint8 function = 0;
    juce::uint8 result = 0; // 0 = success
};

/** Header of an IR file (SYSEX_CABIR_START). */
struct IRStartInfo
{
    juce::uint32 irId = 0;
    juce::uint32 wordCount = 0;
};

/** One IR data message (SYSEX_CABIR_DATA): wordCount 32-bit little-endian words. */
struct IRDataBlock
{
    juce::uint32 wordCount = 0;
    juce::MemoryBlock words;
};

struct TunerData
{
    juce::int32 value0 = 0, value1 = 0, value2 = 0;
};

struct PresetNumberData
{
    juce::int16 value0 = 0, value1 = 0;
};

struct LooperState
{
    juce::uint8 value1 = 0, value2 = 0;
};

struct MultiMsgStartInfo
{
    juce::int32 value0 = 0;
    juce::int32 value1 = 0;
};

/** A knob broadcast: up to 16 (wide, narrow) pairs. */
struct KnobBroadcast
{
    static constexpr int maxPairs = 16;

    juce::uint8 count = 0;
    juce::uint16 wideValues[maxPairs]{};
    juce::uint8 narrowValues[maxPairs]{};
};

/** A modifier broadcast; the message carries only value2. */
struct ModifierBroadcast
{
    juce::uint8 value0 = 0, value1 = 0, value2 = 0;
};

struct PatchPlusCabInfo
{
    juce::uint8 value0 = 0; // flags
    juce::uint8 value1 = 0;
};

/** Older-model form of SYSEX_SYSTEM_DATA_START. */
struct LegacySystemDataStartInfo
{
    juce::int32 value0 = 0;
};

/** SYSEX_EFFECT_START; the flags byte and its bits come only from models other than 16. */
struct EffectStartInfo
{
    EffectStartInfo() noexcept
        : flag3 (false)
        , upperBits (0)
    {
    }

    juce::uint16 value0 = 0;
    juce::uint16 value1 = 0;
    juce::uint8 flags = 0;
    bool flag0 = false, flag1 = false, flag2 = false; // bits 0, 1, 2 of flags
    bool flag3 : 1;                                   // bit 3 of flags
    juce::uint8 upperBits : 3;                        // bits 4 to 6 of flags
};

/** Third-generation SYSEX_SYSTEM_DATA_START (model 0x10 and above). */
struct SystemDataStartInfo
{
    juce::uint16 value0 = 0, value1 = 0, value2 = 0, value3 = 0, value4 = 0;
};

//==============================================================================
/** A status answer: function byte 0x64 and at least 8 bytes; function = byte 6, result = byte 7. */
bool parseStatusMessage (const juce::MidiMessage& message, StatusAnswer& answer) noexcept;

/** As parseStatusMessage, into two separate values. */
bool parseStatusReply (const juce::MidiMessage& message, juce::uint8& function, juce::uint8& result) noexcept;

/** A status answer whose result is 0 gives the answering device's model byte (byte 4). */
bool getQueryAnswerModel (const juce::MidiMessage& message, juce::uint8& model) noexcept;

/** The device query F0 00 3A 5C 7F 00 69 F7, addressed to any device. Returns its size, 8. */
int buildDeviceQueryMessage (juce::MidiMessage& out);

/** SYSEX_CABIR_START; the layout depends on the message's model byte. */
bool parseIRStartMessage (const juce::MidiMessage& message, IRStartInfo& info) noexcept;

/** SYSEX_CABIR_DATA; words the message is too short to carry stay 0. */
bool parseIRDataMessage (const juce::MidiMessage& message, IRDataBlock& block);

/** SYSEX_CABIR_END; the 32-bit XOR of all IR words. */
bool parseIREndMessage (const juce::MidiMessage& message, juce::uint32& xorValue) noexcept;

bool parseTunerMessage (const juce::MidiMessage& message, TunerData& data) noexcept;
bool parsePresetNumberMessage (const juce::MidiMessage& message, PresetNumberData& data) noexcept;

/** SYSEX_LOOPER_STATE, or a clean status answer (which zeroes both values). */
bool parseLooperStateMessage (const juce::MidiMessage& message, LooperState& state) noexcept;

bool parseMultiMsgStartMessage (const juce::MidiMessage& message, MultiMsgStartInfo& info) noexcept;

/** SYSEX_BROADCAST_KNOB, or a clean status answer. Clears the record first. A payload
    that is not a whole number of pairs, or that carries more than 16 pairs, is rejected
    and leaves the record cleared.
*/
bool parseKnobBroadcastMessage (const juce::MidiMessage& message, KnobBroadcast& knobs) noexcept;

/** SYSEX_BROADCAST_MODIFIER (value2), or a clean status answer (value1 and value2 become 0). */
bool parseModifierBroadcastMessage (const juce::MidiMessage& message, ModifierBroadcast& modifier) noexcept;

bool parsePatchPlusCabDumpMessage (const juce::MidiMessage& message, PatchPlusCabInfo& info) noexcept;
bool parseLegacySystemDataStartMessage (const juce::MidiMessage& message, LegacySystemDataStartInfo& info) noexcept;

/** SYSEX_EFFECT_START; model 16 carries no flags byte. */
bool parseEffectStartMessage (const juce::MidiMessage& message, EffectStartInfo& info) noexcept;

/** Third-generation SYSEX_SYSTEM_DATA_START at fixed offsets; values the message is too
    short for stay 0.
*/
bool parseSystemDataStartMessage (const juce::MidiMessage& message, SystemDataStartInfo& info) noexcept;

/** True when the block holds more than 5 bytes and byte 5 is SYSEX_CABIR_START. */
bool isIRStartMessage (const juce::MemoryBlock& block) noexcept;

/** SYSEX_EDITOR_DISCONNECT (66). */
int constant66() noexcept;
bool constantFalse() noexcept;
/** SYSEX_SET_DEFAULTS (34). */
int constant34() noexcept;
