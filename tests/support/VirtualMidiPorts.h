#pragma once

#include "device/MidiPortBackend.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

//==============================================================================
/**
    Virtual MIDI devices for tests, reached through the program's port seam.

    A system holds named input devices (sources the host can open as a MIDI input)
    and output devices (sinks the host can open as a MIDI output). createBackend()
    gives a MidiPortBackend over them, for MidiPortHolder directly or for the engine
    (MidiProcessing::setBackendForNextInstance).

        auto midi = VirtualMidiSystem::create();
        midi->addInputDevice ("Pedal In");
        midi->addOutputDevice ("Pedal Out");
        MidiPortHolder ports (midi->createBackend());

    Devices behave like the platform's:
    - the lists hold the listed devices in the order they were added; indices given
      to the backend count in that present list;
    - deliver() calls the callback of every started port of an input device, on the
      calling thread (tests use their own thread, as the platform's MIDI input
      thread would); stop() on a port waits for a callback in progress;
    - setInputListed (name, false) makes the device vanish: its open ports go dead
      (they deliver and send nothing, also after the device comes back); only a port
      opened after it is listed again works;
    - a device can refuse to open;
    - two devices may have the same name: the lists then show it twice, and every
      call that takes a name reaches the first device added with it;
    - optionally (setSharedInputThread), all inputs are served by one input thread
      that can be left winding down, as JUCE's ALSA backend runs them.

    Everything sent through an output port is recorded per device and passed to the
    device's sink, if one is set, on the sending thread.

    The system also watches the port objects: a send through an output port while
    that port is being deleted is counted in getPortLifetimeViolations(). Tests set
    a send duration to widen the window in which such an overlap would show.

    All members are thread-safe.
*/
class VirtualMidiSystem : public std::enable_shared_from_this<VirtualMidiSystem>
{
public:
    using Sink = std::function<void (const juce::MidiMessage&)>;

    static std::shared_ptr<VirtualMidiSystem> create();

    ~VirtualMidiSystem();

    /** A backend over this system; it keeps the system alive. */
    std::unique_ptr<MidiPortBackend> createBackend();

    //==============================================================================
    void addInputDevice (const juce::String& name);
    void addOutputDevice (const juce::String& name);

    /** Lists or unlists a device; unlisting kills the ports open on it. */
    void setInputListed (const juce::String& name, bool listed);
    void setOutputListed (const juce::String& name, bool listed);

    /** Makes a device refuse (or accept again) to be opened. */
    void setInputRefusesToOpen (const juce::String& name, bool refuses);
    void setOutputRefusesToOpen (const juce::String& name, bool refuses);

    juce::StringArray getListedInputNames() const;
    juce::StringArray getListedOutputNames() const;

    //==============================================================================
    /** Hands the message to every started, live port of the input device, on the
        calling thread. Returns the number of ports it reached.
    */
    int deliver (const juce::String& inputName, const juce::MidiMessage& message);

    /** Hands a packet of an unfinished SysEx to the ports' partial-SysEx callback. */
    int deliverPartialSysex (const juce::String& inputName, const juce::uint8* data, int size);

    /** Sets the function that receives what is sent to the output device, on the
        sending thread; null removes it (waiting for a call in progress).
    */
    void setOutputSink (const juce::String& outputName, Sink sink);

    /** Everything sent to the output device through a live port, in order. */
    std::vector<juce::MidiMessage> getSentTo (const juce::String& outputName) const;

    //==============================================================================
    /** Ports currently open (not yet deleted) on the device. */
    int getOpenInputPortCount (const juce::String& name) const;
    int getOpenOutputPortCount (const juce::String& name) const;

    /** Ports of the input device that are started. */
    int getStartedInputPortCount (const juce::String& name) const;

    /** Called with the device's name inside every successful open, before the port is
        handed back (on the opening thread, no lock of the system held). Lets a test act
        while a port change is half done.
    */
    void setOpenHook (std::function<void (const juce::String& deviceName)> hook);

    /** Called inside the deletion of every backend that createBackend made (on the
        deleting thread, no lock of the system held). The engine deletes its backend
        after it has stopped its thread and released what it held: a test sees there
        what the engine's deletion leaves, before anything that is deleted after the
        engine.
    */
    void setBackendDeletedHook (std::function<void()> hook);

    /** Each send spends this long inside the output port (0 by default). */
    void setSendDurationMicroseconds (int micros);

    /** Models a platform that serves every input port of the system from one input
        thread (off by default). The thread starts when an input port starts while no
        input port is started. When the last started input port stops, the thread is
        only told to end, and it ends for certain only when no port of the system is
        open any more: until then it is winding down, and no input port receives
        anything, also one started meanwhile (its start found the old thread still
        there). Once every port is closed, the next start runs a new thread. The model
        has no timing: it takes the worst case, an old thread that has not yet ended.
    */
    void setSharedInputThread (bool shouldModel);

    /** Sends that overlapped the deletion of their port. */
    int getPortLifetimeViolations() const;

    /** Input ports deleted while still started (their owner did not stop them first). */
    int getInputPortsDeletedWhileStarted() const;

    //==============================================================================
    /** @internal */
    struct Device;
    class InputPort;
    class OutputPort;

private:
    VirtualMidiSystem() = default;

    void addDevice (const juce::String& name, bool isInput);
    void setListed (const juce::String& name, bool isInput, bool listed);
    void setRefusesToOpen (const juce::String& name, bool isInput, bool refuses);
    int openPortCount (const juce::String& name, bool isInput) const;

    /** Started ports of the input device that still reach it (opened since it was last
        listed). Takes the state lock.
    */
    std::vector<InputPort*> liveStartedPorts (const juce::String& inputName) const;

    /** The shared input thread's steps, called under stateMutex as ports start, stop
        and close.
    */
    void inputStartedLocked();
    void inputStoppedLocked();
    void portClosedLocked();

    std::shared_ptr<Device> findLocked (const juce::String& name, bool isInput) const;
    juce::StringArray listedNamesLocked (bool isInput) const;
    std::shared_ptr<Device> listedDeviceLocked (int index, bool isInput) const;
    std::unique_ptr<MidiInputPort> openInputPort (int index, juce::MidiInputCallback& callback);
    std::unique_ptr<MidiOutputPort> openOutputPort (int index);
    void send (OutputPort& port, const juce::MidiMessage& message);
    void backendDeleted();

    friend class VirtualMidiBackend;

    mutable std::mutex stateMutex; // devices, their flags, ports and records
    std::mutex deliveryMutex;      // held while input callbacks run, and by stop()
    std::mutex sinkMutex;          // held while a sink runs
    std::vector<std::shared_ptr<Device>> devices;
    std::vector<InputPort*> inputPorts;
    std::function<void (const juce::String&)> openHook; // guarded by stateMutex
    std::function<void()> backendDeletedHook;           // guarded by stateMutex
    std::atomic<int> sendDurationMicros{ 0 };
    std::atomic<int> lifetimeViolations{ 0 };
    int deletedWhileStarted = 0; // guarded by stateMutex

    enum class InputThread
    {
        stopped,
        running,
        windingDown
    };

    bool sharedInputThread = false;                 // guarded by stateMutex
    InputThread inputThread = InputThread::stopped; // guarded by stateMutex

    JUCE_DECLARE_NON_COPYABLE (VirtualMidiSystem)
};
