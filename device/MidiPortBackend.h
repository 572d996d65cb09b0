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

/** The program's backend: JUCE's MidiInput and MidiOutput. */
std::unique_ptr<MidiPortBackend> createJuceMidiPortBackend();
