#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "device/MidiPortBackend.h"

#include <atomic>
#include <memory>

class MidiPortHolder;

//==============================================================================
/**
    The input callback: hands every whole message to its holder's buffer.

    Both callbacks are called on the MIDI input thread. Partial SysEx packets are
    ignored, so a SysEx message counts only once it has arrived whole.
*/
class OASMidiInputCallback : public juce::MidiInputCallback
{
public:
    OASMidiInputCallback() = default;
    ~OASMidiInputCallback() override = default;

    /** Called on the MIDI input thread: passes the message to the owner's addIncoming.
        The source is not looked at (it may be null).
    */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** Called on the MIDI input thread for each packet of a long SysEx: does nothing. */
    void handlePartialSysexMessage (juce::MidiInput* source, const juce::uint8* data,
                                    int numBytesSoFar, double timestamp) override;

    /** Sets the holder that receives the messages (borrowed). Called on the message thread. */
    void setOwner (MidiPortHolder* newOwner) noexcept;

private:
    std::atomic<MidiPortHolder*> owner{ nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OASMidiInputCallback)
};

//==============================================================================
/**
    The one MIDI input and one MIDI output through which the program talks to the
    device, with the buffer of received messages, the open ports' names and the
    device-name lists as last refreshed.

    A port's name is set when it opens and cleared when it closes, so a name is
    non-empty exactly while its port is open. Indices given to openInput and
    openOutput count in the name lists of the last refresh; openInputNamed and
    openOutputNamed look their name up in the platform's present list instead.

    Every open, close and send holds portLock for its whole length, so a message is
    never sent through a port that another thread is replacing or deleting. The
    name and list locks are each taken alone, or inside portLock; the input
    callback takes only incomingLock.
*/
class MidiPortHolder
{
public:
    /** No ports open; empty names, lists and buffer. Uses the given backend for all
        port work, or JUCE's MIDI devices when it is null. Message thread.
    */
    explicit MidiPortHolder (std::unique_ptr<MidiPortBackend> backendToUse = nullptr);

    /** Closes the input (stop, delete) and the output. Message thread. */
    ~MidiPortHolder();

    //==============================================================================
    /** Closes the output, then opens output number index of the last listed names.
        False, with the output closed, when the index is out of range or the device
        refuses to open. Message or engine thread.
    */
    bool openOutput (int index);

    /** As openOutput, for the input: the new input is opened with the callback and
        started before its name is set. Message or engine thread.
    */
    bool openInput (int index);

    /** Closes the output, then opens the output device that the platform lists now
        under exactly this name (duplicates numbered as listOutputDevices numbers them),
        and records that name. A name that the lists of the last refresh hold at another
        index, or no longer hold, still opens the device it names. False, with the
        output closed, when no device is listed under the name or it refuses to open.
        Message or engine thread.
    */
    bool openOutputNamed (const juce::String& name);

    /** As openOutputNamed, for the input. Message or engine thread. */
    bool openInputNamed (const juce::String& name);

    /** Opens the first listed output whose name contains text (case-sensitive; an
        empty text matches every entry) and that opens. Leaves the output as it was
        when no entry contains the text. Message or engine thread, as openOutput.
    */
    bool openOutputByName (const juce::String& text);

    /** As openOutputByName, for the input. Message or engine thread. */
    bool openInputByName (const juce::String& text);

    /** Deletes the open output and clears its name; false when none was open. */
    bool closeOutput();

    /** Stops and deletes the open input and clears its name; false when none was open. */
    bool closeInput();

    /** Sends through the open output; does nothing when no output is open. Engine thread. */
    void sendMessageNow (const juce::MidiMessage& message);

    //==============================================================================
    /** Adds the message to the received buffer at sample position 0; true.
        Called on the MIDI input thread.
    */
    bool addIncoming (const juce::MidiMessage& message);

    /** Moves everything received into out, in arrival order, and empties the buffer.
        Leaves out unchanged when nothing was received. True. Engine thread.
    */
    bool takeIncoming (juce::MidiBuffer& out);

    //==============================================================================
    /** Whether the open input's name equals an entry of the last listed input names
        exactly; false when no input is open. Engine thread.
    */
    bool isInputStillListed() const;

    /** The same for the output. Engine thread. */
    bool isOutputStillListed() const;

    /** When an input is open, copies its name to out and returns true; otherwise
        false with out unchanged. Any thread.
    */
    bool getInputName (juce::String& out) const;

    /** The same for the output. Any thread. */
    bool getOutputName (juce::String& out) const;

    void setInputName (const juce::String& name);
    void setOutputName (const juce::String& name);

    /** Copies of the device-name lists as last refreshed. Any thread. */
    juce::StringArray getInputNames() const;
    juce::StringArray getOutputNames() const;

    /** Replace the lists (the device-list refresh, message thread). */
    void setInputNames (const juce::StringArray& names);
    void setOutputNames (const juce::StringArray& names);

    /** The lock held across every open, close and send. Holding it makes several port
        operations one step that no other thread's port change can split.
    */
    const juce::CriticalSection& getPortLock() const noexcept { return portLock; }

    /** Ask the backend for its present device names, taking none of the holder's
        locks, in its order, with duplicate names numbered as the framework's getDevices numbers
        them: every entry of a name that occurs more than once (ignoring case) gets
        " (1)", " (2)", ... in list order, so that each entry names one device.
    */
    juce::StringArray listInputDevices() const;
    juce::StringArray listOutputDevices() const;

private:
    std::unique_ptr<MidiPortBackend> backend;
    juce::CriticalSection portLock; // guards input and output (and holds across open, close, send)

    std::unique_ptr<MidiInputPort> input;
    OASMidiInputCallback callback;
    juce::MidiBuffer incoming;
    juce::CriticalSection incomingLock;
    std::unique_ptr<MidiOutputPort> output;
    juce::String inputName;
    juce::CriticalSection inputNameLock;
    juce::String outputName;
    juce::CriticalSection outputNameLock;
    juce::CriticalSection inputNamesLock;
    juce::StringArray inputNames;
    juce::CriticalSection outputNamesLock;
    juce::StringArray outputNames;

    bool closeInputLocked();
    bool closeOutputLocked();

    /** Open device number index of the platform's present list and record name as its
        name; the direction must be closed. Called under portLock. */
    bool openInputLocked (int index, const juce::String& name);
    bool openOutputLocked (int index, const juce::String& name);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiPortHolder)
};
