/*
 * Plays the device end of a virtual MIDI link. Messages the host writes to the output port reach
 * handleFromHost through the sink set in the constructor. There they are recorded and, when the
 * header and checksum match, answered by queueing framed replies. Replies and sends asked for by
 * tests wait in a queue ordered by due time and then by sequence, and one delivery thread hands
 * each item to the virtual input port with the lock released. All mutable state shares one mutex
 * and one condition variable, which also wake the wait helpers.
 */
#include "SimulatedProcessor.h"
#include "TestBytes.h"

#include "device/MidiProcessing.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>

const juce::String SimulatedProcessor::inputPortName{ "Vornex III MIDI In" };
const juce::String SimulatedProcessor::outputPortName{ "Vornex III MIDI Out" };

using Clock = std::chrono::steady_clock;

// One pending send to the host: when it is due, a sequence number that orders items with equal due
// times, its raw bytes, and whether it goes through the partial-SysEx path.
struct SimulatedProcessor::Scheduled
{
    Clock::time_point due;
    juce::uint64 sequence = 0;
    std::vector<juce::uint8> bytes;
    bool partial = false;
};

//==============================================================================
// The simulator encodes and decodes the device's messages on its own, so that
// tests compare the program's codec against an independent reading.
namespace
{
// Function bytes sit at offset 5 of every frame, after F0, the three header bytes checked by
// hasMakersHeader and the model byte; function 0x64 answers carry the function they answer as
// their first payload byte.
constexpr juce::uint8 functionQuery = 0x00;
constexpr juce::uint8 functionCommand = 0x01;
constexpr juce::uint8 functionController = 0x02;
constexpr juce::uint8 functionStatus = 0x64;

// 304 = 16 bytes of int32 fields + a 32-byte preset name + eight 32-byte scene names.
constexpr int statusRecordSize = 304;
constexpr int nameSize = 32;

// Writes value as count 7-bit groups, least significant first, and bits above 7*count are dropped.
// For 300 with count 2: 300 & 0x7F = 44 (0x2C), then 300 >> 7 = 2, giving 2C 02.
void append7BitField (std::vector<juce::uint8>& out, juce::uint32 value, int count)
{
    for (int k = 0; k < count; ++k)
        out.push_back ((juce::uint8) ((value >> (7 * k)) & 0x7F));
}

// Inverse of append7BitField, ignoring each byte's top bit; with count 5 the fifth group is
// shifted by 28, so only its low four bits fit in the 32-bit result.
juce::uint32 read7BitGroups (const juce::uint8* bytes, int count)
{
    juce::uint32 value = 0;

    for (int k = 0; k < count; ++k)
        value |= (juce::uint32) (bytes[k] & 0x7F) << (7 * k);

    return value;
}

// Repacks bytes into a big-endian bit stream cut into 7-bit bytes, padding the last group with
// zero bits, so n bytes become ceil(8n/7). One byte 0xFF gives 7F (its top seven bits) then 40
// (the remaining bit shifted up by six). Only the low bitCount bits of bits are read, so high bits
// lost on shifting do not matter.
std::vector<juce::uint8> pack (const juce::uint8* data, int size)
{
    std::vector<juce::uint8> out;
    juce::uint32 bits = 0;
    int bitCount = 0;

    for (int i = 0; i < size; ++i)
    {
        bits = (bits << 8) | data[i];
        bitCount += 8;

        while (bitCount >= 7)
        {
            out.push_back ((juce::uint8) ((bits >> (bitCount - 7)) & 0x7F));
            bitCount -= 7;
        }
    }

    if (bitCount > 0)
        out.push_back ((juce::uint8) ((bits << (7 - bitCount)) & 0x7F));

    return out;
}

// Reverses pack: gathers 7 bits per input byte and emits a byte whenever 8 or more are waiting,
// dropping the leftover pad bits. 7F 40 gives 0xFF with six pad bits left over.
std::vector<juce::uint8> unpack (const juce::uint8* packed, int size)
{
    std::vector<juce::uint8> out;
    juce::uint32 bits = 0;
    int bitCount = 0;

    for (int i = 0; i < size; ++i)
    {
        bits = (bits << 7) | (packed[i] & 0x7F);
        bitCount += 7;

        if (bitCount >= 8)
        {
            out.push_back ((juce::uint8) ((bits >> (bitCount - 8)) & 0xFF));
            bitCount -= 8;
        }
    }

    return out;
}

// Checks only the leading F0 and three header bytes, not the model byte or the trailing F7; the
// minimum of 8 bytes (F0, three header bytes, model, function, checksum, F7) lets callers read the
// function byte and checksum without further bounds checks.
bool hasMakersHeader (const juce::uint8* d, int size)
{
    return size >= 8 && d[0] == 0xF0 && d[1] == 0x00 && d[2] == 0x3A && d[3] == 0x5C;
}

// XORs every byte from F0 through the last payload byte, keeps the low 7 bits and compares them
// with the byte before F7. Callers check hasMakersHeader first, so size is at least 8 here.
bool checksumMatches (const juce::uint8* d, int size)
{
    juce::uint8 sum = 0;

    for (int i = 0; i < size - 2; ++i)
        sum ^= d[i];

    return (sum & 0x7F) == d[size - 2];
}

// Payload layout: command, p1, p2 (two groups each), p3 (five), status (two), data length (two),
// then the packed data. After the six frame bytes, the fields land at offsets 6, 8, 10, 12, 17 and
// 19 and the data at 21, as decodeCommand reads them.
std::vector<juce::uint8> commandPayload (const SimulatedProcessor::Command& c, const juce::MemoryBlock& data)
{
    std::vector<juce::uint8> payload;
    append7BitField (payload, (juce::uint32) c.command, 2);
    append7BitField (payload, (juce::uint32) c.p1, 2);
    append7BitField (payload, (juce::uint32) c.p2, 2);
    append7BitField (payload, c.p3, 5);
    append7BitField (payload, (juce::uint32) c.status, 2);
    append7BitField (payload, (juce::uint32) data.getSize(), 2);

    if (data.getSize() > 0)
    {
        auto packed = pack (static_cast<const juce::uint8*> (data.getData()), (int) data.getSize());
        payload.insert (payload.end(), packed.begin(), packed.end());
    }

    return payload;
}

/** A name field as the device reads it: up to a zero byte, trailing white space removed. */
juce::String nameFromBytes (const juce::MemoryBlock& data)
{
    juce::String text;
    auto* bytes = static_cast<const juce::uint8*> (data.getData());

    // Each byte becomes the character of that code point; at most 32 bytes are read even when data
    // is longer.
    for (size_t i = 0; i < std::min<size_t> (data.getSize(), (size_t) nameSize) && bytes[i] != 0; ++i)
        text += juce::String::charToString ((juce::juce_wchar) bytes[i]);

    return text.trimEnd();
}

// Copies at most 32 characters, each cut to its low byte, with no terminator; the destination must
// already be zero-filled so shorter names end in zeros, while a 32-character name fills the field
// with no zero byte.
void writeName (juce::uint8* dest, const juce::String& name)
{
    int i = 0;

    for (auto p = name.getCharPointer(); ! p.isEmpty() && i < nameSize; ++i)
        dest[i] = (juce::uint8) (p.getAndAdvance() & 0xFF);
}

// Little-endian, and negative values come out as their two's-complement bytes: 258 is written as
// 02 01 00 00.
void writeInt32 (juce::uint8* dest, juce::int32 value)
{
    const auto v = (juce::uint32) value;

    for (int k = 0; k < 4; ++k)
        dest[k] = (juce::uint8) ((v >> (8 * k)) & 0xFF);
}
} // namespace

//==============================================================================
SimulatedProcessor::SimulatedProcessor()
    : SimulatedProcessor (VirtualMidiSystem::create())
{
}

// Registers both ports, routes host output to handleFromHost on whatever thread writes to the
// output port, and starts the delivery thread last, once all the state it reads exists. A null
// system falls back to a new one of its own.
SimulatedProcessor::SimulatedProcessor (std::shared_ptr<VirtualMidiSystem> systemToUse)
    : system (systemToUse != nullptr ? std::move (systemToUse) : VirtualMidiSystem::create())
{
    system->addInputDevice (inputPortName);
    system->addOutputDevice (outputPortName);
    system->setOutputSink (outputPortName, [this] (const juce::MidiMessage& m)
                           { handleFromHost (m); });

    deliveryThread = std::thread ([this]
                                  { deliveryLoop(); });
}

// The sink is removed before the thread stops; quitting is set under the lock so the loop cannot
// miss the wake-up between its check and its wait, and anything still queued is never delivered.
SimulatedProcessor::~SimulatedProcessor()
{
    system->setOutputSink (outputPortName, nullptr);

    {
        const std::lock_guard<std::mutex> l (lock);
        quitting = true;
    }

    changed.notify_all();
    deliveryThread.join();
}

// Must run before the MidiProcessing instance is made; the backend is built over this simulator's
// system.
void SimulatedProcessor::install()
{
    MidiProcessing::setBackendForNextInstance (createBackend());
}

std::unique_ptr<MidiPortBackend> SimulatedProcessor::createBackend()
{
    return system->createBackend();
}

//==============================================================================
void SimulatedProcessor::setModel (juce::uint8 modelByte)
{
    const std::lock_guard<std::mutex> l (lock);
    model = modelByte;
}

void SimulatedProcessor::setQueryResultCode (juce::uint8 resultCode)
{
    const std::lock_guard<std::mutex> l (lock);
    queryResultCode = resultCode;
}

void SimulatedProcessor::setAnswersDeviceQuery (bool shouldAnswer)
{
    const std::lock_guard<std::mutex> l (lock);
    answersQuery = shouldAnswer;
}

void SimulatedProcessor::setQueryDelay (int delayMs)
{
    const std::lock_guard<std::mutex> l (lock);
    queryDelayMs = delayMs;
}

//==============================================================================
void SimulatedProcessor::setCommandBehaviour (int command, const CommandBehaviour& behaviour)
{
    const std::lock_guard<std::mutex> l (lock);
    behaviours[command] = behaviour;
}

void SimulatedProcessor::resetCommandBehaviours()
{
    const std::lock_guard<std::mutex> l (lock);
    behaviours.clear();
    behaviourFunction = nullptr;
}

void SimulatedProcessor::setCommandBehaviourFunction (BehaviourFunction function)
{
    const std::lock_guard<std::mutex> l (lock);
    behaviourFunction = std::move (function);
}

std::vector<SimulatedProcessor::Command> SimulatedProcessor::getReceivedCommands() const
{
    const std::lock_guard<std::mutex> l (lock);
    return receivedCommands;
}

// The length field comes from the size of c.data; c.length is not read.
juce::MidiMessage SimulatedProcessor::makeCommandMessage (const Command& c, juce::uint8 modelByte)
{
    return makeMessage (modelByte, functionCommand, commandPayload (c, c.data));
}

// Every field but status is echoed, and clearing data makes the reply's length field 0.
juce::MidiMessage SimulatedProcessor::makeCommandReply (const Command& c, int status, juce::uint8 modelByte)
{
    Command reply = c;
    reply.status = status;
    reply.data.reset();
    return makeCommandMessage (reply, modelByte);
}

bool SimulatedProcessor::decodeCommand (const juce::MidiMessage& message, Command& out)
{
    auto* d = message.getRawData();
    const int size = message.getRawDataSize();

    // 23 bytes is the smallest command frame: six header bytes, fifteen field bytes, checksum and
    // F7. The function byte is checked here as well because this public static is also called
    // directly.
    if (! hasMakersHeader (d, size) || size < 23 || d[5] != functionCommand || ! checksumMatches (d, size))
        return false;

    Command c;
    c.command = (int) read7BitGroups (d + 6, 2);
    c.p1 = (int) read7BitGroups (d + 8, 2);
    c.p2 = (int) read7BitGroups (d + 10, 2);
    c.p3 = read7BitGroups (d + 12, 5);
    c.status = (int) read7BitGroups (d + 17, 2);
    c.length = (int) read7BitGroups (d + 19, 2);

    // Packed size is ceil(8 * length / 7): 1024 bytes need (8192 + 6) / 7 = 1171 packed bytes, and
    // length 0 needs none.
    const int packedSize = (8 * c.length + 6) / 7;

    // Lengths over 1024 are rejected, and the packed data must end before the checksum; any bytes
    // between the data and the checksum are ignored.
    if (c.length > 1024 || 21 + packedSize > size - 2)
        return false;

    const auto data = unpack (d + 21, packedSize);
    c.data.replaceAll (data.data(), (size_t) c.length);

    out = std::move (c);
    return true;
}

//==============================================================================
SimulatedProcessor::PresetState SimulatedProcessor::getPresetState() const
{
    const std::lock_guard<std::mutex> l (lock);
    return preset;
}

void SimulatedProcessor::setPresetState (const PresetState& state)
{
    const std::lock_guard<std::mutex> l (lock);
    preset = state;
}

void SimulatedProcessor::setStoredPreset (const PresetState& state)
{
    const std::lock_guard<std::mutex> l (lock);
    // Keyed by presetNumber, so a later state with the same number replaces the earlier one.
    storedPresets[state.presetNumber] = state;
}

juce::MemoryBlock SimulatedProcessor::makeStatusRecord (const PresetState& state)
{
    // Created zero-filled, which leaves the reserved int32 at offset 12 and all unused name bytes
    // at zero.
    juce::MemoryBlock record ((size_t) statusRecordSize, true);
    auto* bytes = static_cast<juce::uint8*> (record.getData());

    writeInt32 (bytes + 0, state.presetNumber);
    writeInt32 (bytes + 4, state.edited ? 1 : 0);
    writeInt32 (bytes + 8, state.currentScene);
    writeName (bytes + 16, state.presetName);

    // Scene n starts at 48 + 32n, so scene 7 ends exactly at byte 304.
    for (int n = 0; n < 8; ++n)
        writeName (bytes + 48 + nameSize * n, state.sceneNames[n]);

    return record;
}

//==============================================================================
bool SimulatedProcessor::getStoredIR (int slotIndex, juce::MemoryBlock& out) const
{
    const std::lock_guard<std::mutex> l (lock);
    auto found = storedIRs.find (slotIndex);

    if (found == storedIRs.end())
        return false;

    out = found->second;
    return true;
}

std::map<int, juce::MemoryBlock> SimulatedProcessor::getStoredIRs() const
{
    const std::lock_guard<std::mutex> l (lock);
    return storedIRs;
}

//==============================================================================
juce::MidiMessage SimulatedProcessor::makeMessage (juce::uint8 modelByte, juce::uint8 function,
                                                   const std::vector<juce::uint8>& payload)
{
    return testbytes::message (testbytes::frame (modelByte, function, payload));
}

// Raw bytes go through the same queue as the simulator's own answers, so they are ordered with
// them by due time.
void SimulatedProcessor::sendToHost (const juce::MidiMessage& message, int delayMs)
{
    auto* d = message.getRawData();
    sendBytesToHost (std::vector<juce::uint8> (d, d + message.getRawDataSize()), delayMs);
}

void SimulatedProcessor::sendBytesToHost (const std::vector<juce::uint8>& bytes, int delayMs)
{
    // schedule expects the lock to be held, since it changes the queue and the sequence counter.
    const std::lock_guard<std::mutex> l (lock);
    schedule (bytes, false, delayMs);
}

void SimulatedProcessor::sendPartialSysexToHost (const std::vector<juce::uint8>& bytes, int delayMs)
{
    const std::lock_guard<std::mutex> l (lock);
    schedule (bytes, true, delayMs);
}

namespace
{
std::vector<juce::uint8> textBytes (const juce::String& text)
{
    std::vector<juce::uint8> bytes;

    // Each character is cut to 7 bits so every text byte stays below 0x80 inside SysEx.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        bytes.push_back ((juce::uint8) (p.getAndAdvance() & 0x7F));

    return bytes;
}

juce::uint8 controllerByte (int controller, int kind)
{
    // Controller number in bits 4 to 6 (only its low three bits are kept) and the kind below it:
    // controller 2 with kind 5 gives 0x25. Kind 6 is used for display lines; kind 5 for switch
    // messages, whose third byte selects 0 colour, 1 ring, 2 label or 3 highlight.
    return (juce::uint8) (((controller & 0x07) << 4) | kind);
}
} // namespace

void SimulatedProcessor::sendDisplayLines (int controller, const juce::String& line1, const juce::String& line2, int delayMs)
{
    const auto first = textBytes (line1);
    const auto second = textBytes (line2);

    std::vector<juce::uint8> payload{ controllerByte (controller, 6), (juce::uint8) first.size() };
    payload.insert (payload.end(), first.begin(), first.end());
    payload.push_back ((juce::uint8) second.size());
    payload.insert (payload.end(), second.begin(), second.end());

    // The model is read in its own scope because sendToHost takes the same non-recursive mutex;
    // holding it across that call would deadlock.
    juce::uint8 m;
    {
        const std::lock_guard<std::mutex> l (lock);
        m = model;
    }
    sendToHost (makeMessage (m, functionController, payload), delayMs);
}

void SimulatedProcessor::sendSwitchColour (int controller, int switchIndex, juce::uint8 red, juce::uint8 green,
                                           juce::uint8 blue, int delayMs)
{
    juce::uint8 m;
    {
        const std::lock_guard<std::mutex> l (lock);
        m = model;
    }
    sendToHost (makeMessage (m, functionController,
                             { controllerByte (controller, 5), (juce::uint8) switchIndex, 0, red, green, blue }),
                delayMs);
}

void SimulatedProcessor::sendSwitchRing (int controller, int switchIndex, juce::uint8 ringState, int delayMs)
{
    juce::uint8 m;
    {
        const std::lock_guard<std::mutex> l (lock);
        m = model;
    }
    sendToHost (makeMessage (m, functionController,
                             { controllerByte (controller, 5), (juce::uint8) switchIndex, 1, ringState }),
                delayMs);
}

void SimulatedProcessor::sendSwitchLabel (int controller, int switchIndex, juce::uint8 labelState,
                                          const juce::String& text, int delayMs)
{
    const auto label = textBytes (text);
    std::vector<juce::uint8> payload{ controllerByte (controller, 5), (juce::uint8) switchIndex, 2, labelState,
                                      (juce::uint8) label.size() };
    payload.insert (payload.end(), label.begin(), label.end());

    juce::uint8 m;
    {
        const std::lock_guard<std::mutex> l (lock);
        m = model;
    }
    sendToHost (makeMessage (m, functionController, payload), delayMs);
}

void SimulatedProcessor::sendSwitchHighlight (int controller, int switchIndex, juce::uint8 highlight, int delayMs)
{
    juce::uint8 m;
    {
        const std::lock_guard<std::mutex> l (lock);
        m = model;
    }
    sendToHost (makeMessage (m, functionController,
                             { controllerByte (controller, 5), (juce::uint8) switchIndex, 3, highlight }),
                delayMs);
}

size_t SimulatedProcessor::getDeliveredCount() const
{
    const std::lock_guard<std::mutex> l (lock);
    return delivered;
}

bool SimulatedProcessor::waitUntilIdle (int timeoutMs) const
{
    std::unique_lock<std::mutex> l (lock);
    // Items queued with a delay keep this waiting until they are handed over; delivering covers
    // the item already popped whose handover has not returned. Returns false on timeout.
    return changed.wait_for (l, std::chrono::milliseconds (timeoutMs),
                             [this]
                             { return queue.empty() && ! delivering; });
}

//==============================================================================
void SimulatedProcessor::vanish()
{
    // Only the listing changes; queued items are still handed to the system under the input port
    // name.
    system->setInputListed (inputPortName, false);
    system->setOutputListed (outputPortName, false);
}

void SimulatedProcessor::reappear()
{
    system->setInputListed (inputPortName, true);
    system->setOutputListed (outputPortName, true);
}

//==============================================================================
std::vector<juce::MidiMessage> SimulatedProcessor::getReceived() const
{
    const std::lock_guard<std::mutex> l (lock);
    return received;
}

size_t SimulatedProcessor::getReceivedCount() const
{
    const std::lock_guard<std::mutex> l (lock);
    return received.size();
}

void SimulatedProcessor::clearReceived()
{
    const std::lock_guard<std::mutex> l (lock);
    // commandCounts is not cleared here, so occurrence numbers passed to the behaviour function
    // keep counting across clears.
    received.clear();
    receivedCommands.clear();
}

bool SimulatedProcessor::waitForReceived (std::function<bool (const std::vector<juce::MidiMessage>&)> predicate,
                                          int timeoutMs, bool pumpMessageLoop) const
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    // Without pumping, blocks on the condition variable, which handleFromHost notifies after each
    // recorded message. The predicate runs with the lock held, so it must not call members of this
    // simulator.
    if (! pumpMessageLoop)
    {
        std::unique_lock<std::mutex> l (lock);
        return changed.wait_until (l, deadline, [&]
                                   { return predicate (received); });
    }

    // With pumping, polls instead, because a blocking wait would stall the message loop that the
    // code under test needs; the loop runs in 2 ms slices between checks.
    for (;;)
    {
        {
            const std::lock_guard<std::mutex> l (lock);

            if (predicate (received))
                return true;
        }

        if (Clock::now() >= deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
}

bool SimulatedProcessor::waitForReceivedCount (size_t count, int timeoutMs, bool pumpMessageLoop) const
{
    return waitForReceived ([count] (const std::vector<juce::MidiMessage>& r)
                            { return r.size() >= count; },
                            timeoutMs, pumpMessageLoop);
}

//==============================================================================
void SimulatedProcessor::handleFromHost (const juce::MidiMessage& message)
{
    // Runs on the thread that writes to the output port. Every message is recorded and waiters
    // woken before any validation, so malformed frames still appear in getReceived.
    std::unique_lock<std::mutex> l (lock);
    received.push_back (message);
    changed.notify_all();

    auto* d = message.getRawData();
    const int size = message.getRawDataSize();

    if (! hasMakersHeader (d, size) || ! checksumMatches (d, size))
        return;

    // Reading d[5] stays in bounds because the header check guarantees at least 8 bytes. The
    // answer is a status frame whose payload is function 0 and the result code, queued after
    // queryDelayMs; with answering off the query is only recorded.
    if (d[5] == functionQuery)
    {
        if (answersQuery)
            schedule (testbytes::frame (model, functionStatus, { functionQuery, queryResultCode }), false, queryDelayMs);

        return;
    }

    Command command;

    if (d[5] != functionCommand || ! decodeCommand (message, command))
        return;

    // occurrence is the count before this command, so the first 72 gets 0 and the third gets 2;
    // counts are never reset.
    const int occurrence = commandCounts[command.command]++;
    receivedCommands.push_back (command);

    // count is checked first because operator[] would insert a default entry; with no entry the
    // default is a status-0 command reply with no delay.
    auto behaviour = behaviours.count (command.command) > 0 ? behaviours[command.command] : CommandBehaviour();
    auto function = behaviourFunction;

    if (function != nullptr)
    {
        // The lock is released around the user function so it can call simulator members without
        // deadlocking; behaviour and function were copied first, so changes made meanwhile do not
        // affect this command.
        l.unlock();
        const auto chosen = function (command, occurrence);
        l.lock();

        if (chosen.has_value())
            behaviour = *chosen;
    }

    // Only a non-zero status in the kind of answer chosen counts as failure; silence never fails,
    // and statusAnswerWith (0) applies the command just as a status-0 reply does.
    const bool failed = (behaviour.answer == CommandBehaviour::Answer::commandReply && behaviour.status != 0)
                        || (behaviour.answer == CommandBehaviour::Answer::statusAnswer && behaviour.statusResult != 0);

    juce::MemoryBlock replyData;

    if (! failed)
    {
        handleCommand (command);

        // The record is built after handleCommand, so it shows the state after the command; a
        // failed 46 replies with no data.
        if (command.command == 46)
            replyData = makeStatusRecord (preset);
    }

    switch (behaviour.answer)
    {
        case CommandBehaviour::Answer::commandReply:
        {
            auto reply = command;
            reply.status = behaviour.status;
            // The reply echoes command, p1, p2 and p3 with the behaviour's status and, for 46, the
            // record as data.
            schedule (testbytes::frame (model, functionCommand, commandPayload (reply, replyData)), false, behaviour.delayMs);
            break;
        }

        case CommandBehaviour::Answer::statusAnswer:
            schedule (testbytes::frame (model, functionStatus, { functionCommand, behaviour.statusResult }), false, behaviour.delayMs);
            break;

        case CommandBehaviour::Answer::silence:
            break;
    }
}

void SimulatedProcessor::handleCommand (const Command& c)
{
    // Called from handleFromHost with the lock held. p3 carries the scene, preset number or IR
    // slot; p2 carries the scene index for names.
    switch (c.command)
    {
        case 36: // set scene
            preset.currentScene = (int) c.p3;
            break;

        case 38: // save preset
            preset.presetNumber = (int) c.p3;
            preset.edited = false;
            storedPresets[preset.presetNumber] = preset;
            break;

        case 39: // select preset
        {
            auto found = storedPresets.find ((int) c.p3);

            // An unknown number keeps the current names and scene but takes the new number; edited
            // is cleared either way.
            if (found != storedPresets.end())
                preset = found->second;

            preset.presetNumber = (int) c.p3;
            preset.edited = false;
            break;
        }

        case 40: // preset name
            preset.presetName = nameFromBytes (c.data);
            preset.edited = true;
            break;

        case 43: // scene name
            // Scene indices outside 0 to 7 are ignored and leave edited unchanged.
            if (juce::isPositiveAndBelow (c.p2, 8))
            {
                preset.sceneNames[c.p2] = nameFromBytes (c.data);
                preset.edited = true;
            }
            break;

        case 71: // IR upload begins
            uploadOpen = true;
            upload.reset();
            break;

        case 72: // one IR chunk
            // Chunks arriving without an open upload are dropped; chunk size is not checked, and
            // each is appended whole.
            if (uploadOpen)
                upload.append (c.data.getData(), c.data.getSize());
            break;

        case 73: // store the IR
            if (uploadOpen)
            {
                // A 73 without a preceding 71 stores nothing; a later upload to the same index
                // overwrites the slot.
                storedIRs[(int) c.p3] = upload;
                uploadOpen = false;
                upload.reset();
            }
            break;

        default:
            break;
    }
}

//==============================================================================
void SimulatedProcessor::schedule (std::vector<juce::uint8> bytes, bool partial, int delayMs)
{
    Scheduled item;
    // Negative delays count as 0.
    item.due = Clock::now() + std::chrono::milliseconds (std::max (0, delayMs));
    item.sequence = nextSequence++;
    item.bytes = std::move (bytes);
    item.partial = partial;

    // The queue stays sorted by due time, then sequence; since sequences only grow, upper_bound
    // puts a new item after every item with the same due time, so those leave in the order
    // scheduled. An item due now, queued after one due in 10 ms, goes in front of it.
    auto position = std::upper_bound (queue.begin(), queue.end(), item, [] (const Scheduled& a, const Scheduled& b)
                                      { return a.due < b.due || (a.due == b.due && a.sequence < b.sequence); });

    queue.insert (position, std::move (item));
    // Wakes the delivery thread even while it waits for a later due time, so an earlier item is
    // not held back.
    changed.notify_all();
}

void SimulatedProcessor::deliveryLoop()
{
    std::unique_lock<std::mutex> l (lock);

    while (! quitting)
    {
        if (queue.empty())
        {
            // No predicate: spurious wake-ups just loop back to the checks above.
            changed.wait (l);
            continue;
        }

        const auto due = queue.front().due; // a copy: the queue may change while waiting

        if (due > Clock::now())
        {
            changed.wait_until (l, due);
            continue;
        }

        auto item = std::move (queue.front());
        queue.erase (queue.begin());
        // delivering is set before unlocking so waitUntilIdle cannot see an empty queue while this
        // item is still being handed over; the handover runs unlocked so the host's input callback
        // may call back into the simulator.
        delivering = true;
        l.unlock();

        // Partial items go to the system's partial-SysEx path, the rest as whole MIDI messages
        // built from the bytes.
        if (item.partial)
            system->deliverPartialSysex (inputPortName, item.bytes.data(), (int) item.bytes.size());
        else
            system->deliver (inputPortName, juce::MidiMessage (item.bytes.data(), (int) item.bytes.size()));

        l.lock();
        delivering = false;
        // Counted whether or not a port was open to receive it; the notify wakes waitUntilIdle.
        ++delivered;
        changed.notify_all();
    }
}
