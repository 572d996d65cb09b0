#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

//==============================================================================
/**
    One open MIDI input as a backend hands it out. Deleting it closes the device.

    The callback given when the port was opened is called on the backend's own
    input thread for every message that arrives while the port is started.
*/
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;

    /** Starts delivering messages to the callback. */
    virtual void start() = 0;

    /** Stops delivering: waits for a delivery in progress to end, and once this
        returns the callback is not called again until the next start().
    */
    virtual void stop() = 0;
};

//==============================================================================
/** One open MIDI output as a backend hands it out. Deleting it closes the device. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    /** Sends the message at once, on the calling thread. */
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

//==============================================================================
/**
    The one place where the program reaches the platform's MIDI service.

    The program uses the backend made by createJuceMidiPortBackend(); tests plug in
    virtual devices instead. Indices count in the backend's present device order.
*/
class MidiPortBackend
{
public:
    virtual ~MidiPortBackend() = default;

    /** Names of the MIDI input devices, in the platform's present order, as the
        platform gives them (two devices may have the same name).
    */
    virtual juce::StringArray listInputNames() = 0;

    /** Names of the MIDI output devices, in the platform's present order, as the
        platform gives them.
    */
    virtual juce::StringArray listOutputNames() = 0;

    /** Opens input device number index, not yet started, delivering to callback
        (borrowed; it must outlive the port). Null when the index is out of range
        or the device refuses to open.
    */
    virtual std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) = 0;

    /** Opens output device number index; null when out of range or refused. */
    virtual std::unique_ptr<MidiOutputPort> openOutput (int index) = 0;
};

/** The program's backend: JUCE's MidiInput and MidiOutput, behind the input
    hand-over where JUCE serves all inputs from one shared thread (ALSA).
*/
std::unique_ptr<MidiPortBackend> createJuceMidiPortBackend();

/**
    A backend over platform that never lets the platform's started inputs drop to
    none while one of its ports is open.

    JUCE's ALSA backend runs one input thread for all inputs: the first input to
    start starts it, and when the last started input stops, the thread is only told
    to exit and may still be waiting for the platform for a while. An input started
    in that time is never served, since the old thread still exists when the new
    input asks for it to start, and then ends. Closing the input and at once opening
    another, while the output stays open, hits exactly that window. The thread only
    ends for certain when the platform's last port closes, and then a new input gets
    a new thread.

    So here an input port that is stopped only stops delivering, and one that is
    deleted while it is the last input started on the platform stays started there,
    its deliveries dropped, until another input has started or no port of this
    backend is open any more; only then is the platform's input stopped and deleted.
    Nothing is left open on the platform once the ports handed out are deleted.
    Every call into platform (listing,
    opening, starting, deleting) is made under one lock, so that no listing on
    another thread keeps the platform's client (and its thread) alive while the last
    port closes. It knows only its own ports, so it keeps the platform right only
    where nothing else in the process uses the platform's MIDI, as in the program,
    which makes one backend.

    The ports it hands out may outlive it.
*/
std::unique_ptr<MidiPortBackend> createInputHandOverBackend (std::unique_ptr<MidiPortBackend> platform);
