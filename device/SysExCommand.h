#pragma once

#include <juce_core/juce_core.h>
#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/*  The command envelope: function 0x01 messages to model 0x10.

        payload offset  0  command  (2 groups)
                        2  p1       (2 groups)
                        4  p2       (2 groups)
                        6  p3       (5 groups)
                       11  status   (2 groups)
                       13  length   (2 groups)
                       15  data, packed 8-to-7: (8 * length + 6) / 7 bytes

    Every request to the device is one such message and the device answers each
    with another; in a reply, status 0 means success.
*/
struct SysExCommand
{
    static constexpr int maxDataLength = 1024;

    juce::int32 command = 0; // 14 bits on the wire
    juce::int32 p1 = 0;      // 14 bits on the wire
    juce::int32 p2 = 0;      // 14 bits on the wire
    juce::uint32 p3 = 0;     // 32 bits on the wire
    juce::int32 status = 0;  // 0 in requests; 0 means success in replies
    juce::int32 length = 0;  // data bytes before packing, 0 .. 1024
    juce::uint8 data[maxDataLength]{};
};

//==============================================================================
/** Command numbers that this program sends. */
constexpr int CMD_SET_SCENE = 36;
constexpr int CMD_SAVE_PRESET = 38;
constexpr int CMD_SELECT_PRESET = 39;
constexpr int CMD_SET_PRESET_NAME = 40;
constexpr int CMD_SET_SCENE_NAME = 43;
constexpr int CMD_QUERY_STATUS = 46;
constexpr int CMD_IR_BEGIN = 71;
constexpr int CMD_IR_DATA = 72;
constexpr int CMD_IR_STORE = 73;

/** What getCommandReplyStatus answers for a message that is no command reply.
    The status field has 14 bits on the wire, so this can never be a device's status.
*/
constexpr int invalidCommandReplyStatus = -1;

/** Length in bytes of a name as toSysExName writes it. */
constexpr int sysExNameLength = 32;

//==============================================================================
/** The one outgoing record of the process. The builders below write only the fields
    that their command sets; every other field keeps what the last command that set it
    left there (so, for example, a status query repeats the previous command's data).
    Guarded by commandRecordLock.
*/
extern SysExCommand outgoingCommand;

/** The record into which command replies are parsed. Guarded by commandRecordLock. */
extern SysExCommand lastCommandReply;

/** Guards outgoingCommand and lastCommandReply. Hold it from the first field written
    until the message has been built, and from parsing a reply until its fields have
    been read. Take no other lock while holding it, and never hold it while a
    transaction is queued or awaited.
*/
extern juce::CriticalSection commandRecordLock;

//==============================================================================
/** Packs count data bytes (at least 1) 8-to-7 into out, which needs room for
    (8 * count + 6) / 7 bytes. Returns that count; 0, writing nothing, for a null
    pointer or a count below 1.
*/
int pack8To7 (const juce::uint8* data, int count, juce::uint8* out) noexcept;

/** Unpacks count 7-bit bytes into out, which needs room for 7 * count / 8 bytes.
    Returns that count; the trailing fill bits are dropped and nothing else is written.
    0 for a null pointer or a count below 1.
*/
int unpack7To8 (const juce::uint8* packed, int count, juce::uint8* out) noexcept;

/** Replaces out with the envelope of the record and returns true. Returns false,
    leaving out untouched, when the record is null or its length lies outside
    0 .. 1024.
*/
bool buildCommandMessage (juce::MidiMessage& out, const SysExCommand* command);

/** Fills the record from a function-0x01 message and returns true. Returns false,
    leaving the record untouched, for a null record, a message that does not start
    with 0xF0, is shorter than 22 bytes, has a function byte other than 1, declares
    more than 1024 data bytes or is too short for the packed data it declares.
    The header, model and checksum are not examined. When length is 0, data keeps
    what it held.
*/
bool parseCommandMessage (const juce::MidiMessage& message, SysExCommand* command);

/** True, with the 14-bit command number at offset 6, for a message of at least 9
    bytes that starts with 0xF0 and has function byte 1; false otherwise, writing
    nothing.
*/
bool getCommandNumber (const juce::MidiMessage& message, int& command) noexcept;

/** Writes the name as 32 bytes of 7-bit text into out: trailing whitespace removed,
    the low 7 bits of each of the first 32 characters, padded with spaces.
    Always returns true (false only for a null out).
*/
bool toSysExName (const juce::String& name, juce::uint8* out);

//==============================================================================
/*  Command builders. Each takes commandRecordLock, writes its command's fields into
    outgoingCommand and builds out from it; the result is that of buildCommandMessage.
*/

/** Command 36: p1 = p2 = 0, p3 = the scene number. */
bool buildSelectSceneCommand (juce::MidiMessage& out, int scene);

/** Command 38: p1 = p2 = 0, p3 = the preset number. */
bool buildSavePresetCommand (juce::MidiMessage& out, int preset);

/** Command 39: p1 = p2 = 0, p3 = the preset number. */
bool buildSelectPresetCommand (juce::MidiMessage& out, int preset);

/** Command 40: p1 = p2 = 0, length 32, data = toSysExName of the name. */
bool buildPresetNameCommand (juce::MidiMessage& out, const juce::String& name);

/** Command 43: p1 = 0, p2 = the scene index, length 32, data = toSysExName of the name. */
bool buildSceneNameCommand (juce::MidiMessage& out, int sceneIndex, const juce::String& name);

/** Command 46: p1 = p2 = 0. */
bool buildStatusQueryCommand (juce::MidiMessage& out);

/** Command 71: p1 = p2 = p3 = 0. */
bool buildIRBeginCommand (juce::MidiMessage& out);

/** Command 72: p1 = p2 = p3 = 0, length 1024, the chunk's 1024 bytes as data.
    False, with nothing written, for a null chunk.
*/
bool buildIRDataCommand (juce::MidiMessage& out, const juce::uint8* chunk);

/** Command 73: p1 = p2 = 0, p3 = the slot index. */
bool buildIRStoreCommand (juce::MidiMessage& out, int slotIndex);

//==============================================================================
/** Parses the reply into lastCommandReply (under commandRecordLock) and returns its
    status. For a message that is no command reply, returns invalidCommandReplyStatus
    and leaves lastCommandReply untouched.
*/
int getCommandReplyStatus (const juce::MidiMessage& reply);

/** Copies the first length bytes of lastCommandReply's data to out (room for up to
    1024 bytes) and returns its status, under commandRecordLock.
*/
int copyCommandReplyData (juce::uint8* out);
