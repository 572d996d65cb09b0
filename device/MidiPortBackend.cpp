#include "device/MidiPortBackend.h"

namespace
{
juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::StringArray names;

    for (auto& info : devices)
        names.add (info.name);

    return names;
}

//==============================================================================
/**
    Passes the deliveries of an input on to a callback while it is open.

    Each delivery runs under the gate's lock, so close() waits for a delivery in
    progress, and once it returns the callback is not called again until open().
    Deliveries come on the platform's input thread; open and close on any thread.
*/
class MidiInputGate final : public juce::MidiInputCallback
{
public:
    explicit MidiInputGate (juce::MidiInputCallback& callbackToUse) noexcept
        : target (callbackToUse)
    {
    }

    void open()
    {
        const juce::ScopedLock sl (lock);
        isOpen = true;
    }

    void close()
    {
        const juce::ScopedLock sl (lock);
        isOpen = false;
    }

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override
    {
        const juce::ScopedLock sl (lock);

        if (isOpen)
            target.handleIncomingMidiMessage (source, message);
    }

    void handlePartialSysexMessage (juce::MidiInput* source, const juce::uint8* data,
                                    int numBytesSoFar, double timestamp) override
    {
        const juce::ScopedLock sl (lock);

        if (isOpen)
            target.handlePartialSysexMessage (source, data, numBytesSoFar, timestamp);
    }

private:
    juce::MidiInputCallback& target;
    juce::CriticalSection lock; // held across each delivery
    bool isOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiInputGate)
};

//==============================================================================
/**
    A JUCE MidiInput behind a gate. JUCE's own stop() only clears a flag that its
    input thread reads before each delivery, so a delivery already past that test
    goes on after stop() has returned (only deleting the device waits for it); the
    gate makes stop() wait.
*/
class JuceMidiInputPort final : public MidiInputPort
{
public:
    explicit JuceMidiInputPort (juce::MidiInputCallback& callback)
        : gate (callback)
    {
    }

    bool open (const juce::String& identifier)
    {
        device = juce::MidiInput::openDevice (identifier, &gate);
        return device != nullptr;
    }

    void start() override
    {
        gate.open();
        device->start();
    }

    void stop() override
    {
        device->stop();
        gate.close();
    }

private:
    MidiInputGate gate; // outlives the device, which delivers into it until deleted
    std::unique_ptr<juce::MidiInput> device;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiInputPort)
};

class JuceMidiOutputPort final : public MidiOutputPort
{
public:
    explicit JuceMidiOutputPort (std::unique_ptr<juce::MidiOutput> out)
        : device (std::move (out))
    {
    }

    void sendMessageNow (const juce::MidiMessage& message) override { device->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> device;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiOutputPort)
};

class JuceMidiPortBackend final : public MidiPortBackend
{
public:
    JuceMidiPortBackend() = default;

    juce::StringArray listInputNames() override { return namesOf (juce::MidiInput::getAvailableDevices()); }
    juce::StringArray listOutputNames() override { return namesOf (juce::MidiOutput::getAvailableDevices()); }

    std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) override
    {
        auto devices = juce::MidiInput::getAvailableDevices();

        if (! juce::isPositiveAndBelow (index, devices.size()))
            return {};

        auto port = std::make_unique<JuceMidiInputPort> (callback);

        if (port->open (devices.getReference (index).identifier))
            return port;

        return {};
    }

    std::unique_ptr<MidiOutputPort> openOutput (int index) override
    {
        auto devices = juce::MidiOutput::getAvailableDevices();

        if (! juce::isPositiveAndBelow (index, devices.size()))
            return {};

        if (auto device = juce::MidiOutput::openDevice (devices.getReference (index).identifier))
            return std::make_unique<JuceMidiOutputPort> (std::move (device));

        return {};
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiPortBackend)
};

//==============================================================================
/** What the hand-over backend shares with the ports it handed out. */
struct HandOverState
{
    explicit HandOverState (std::unique_ptr<MidiPortBackend> platformToUse)
        : platform (std::move (platformToUse))
    {
    }

    /** Stops and deletes the parked input, if there is one. Called under lock. */
    void releaseParked()
    {
        if (parkedDevice != nullptr)
        {
            parkedDevice->stop();
            parkedDevice.reset();
            --startedInputs;
        }

        parkedGate.reset();
    }

    const std::unique_ptr<MidiPortBackend> platform;
    juce::CriticalSection lock; // held across every call into platform; guards the fields below
    int openPorts = 0;          // ports handed out and not yet deleted
    int startedInputs = 0;      // inputs started on the platform, the parked one included

    // An input deleted by its owner while it was the last started one, still started
    // on the platform with its gate closed. Only while openPorts > 0.
    std::unique_ptr<MidiInputGate> parkedGate;
    std::unique_ptr<MidiInputPort> parkedDevice; // delivers into parkedGate

    JUCE_DECLARE_NON_COPYABLE (HandOverState)
};

class HandOverInputPort final : public MidiInputPort
{
public:
    HandOverInputPort (std::shared_ptr<HandOverState> s, std::unique_ptr<MidiInputGate> g,
                       std::unique_ptr<MidiInputPort> d)
        : state (std::move (s))
        , gate (std::move (g))
        , device (std::move (d))
    {
    }

    ~HandOverInputPort() override
    {
        gate->close();

        const juce::ScopedLock sl (state->lock);
        --state->openPorts;

        if (started && state->startedInputs == 1 && state->openPorts > 0)
        {
            // Stopping it now would leave the platform's input thread winding down
            // while the other ports keep it from ending: keep it for the next input.
            jassert (state->parkedDevice == nullptr);
            state->parkedGate = std::move (gate);
            state->parkedDevice = std::move (device);
            return;
        }

        if (started)
        {
            device->stop();
            --state->startedInputs;
        }

        device.reset();

        if (state->openPorts == 0)
            state->releaseParked();
    }

    void start() override
    {
        gate->open();

        const juce::ScopedLock sl (state->lock);

        if (started)
            return;

        device->start();
        started = true;
        ++state->startedInputs;

        // This input now keeps the platform's input thread running.
        state->releaseParked();
    }

    /** Closes the gate only: the platform's input stays started until deletion. */
    void stop() override { gate->close(); }

private:
    std::shared_ptr<HandOverState> state;
    std::unique_ptr<MidiInputGate> gate;
    std::unique_ptr<MidiInputPort> device; // delivers into gate
    bool started = false;                  // on the platform; guarded by state->lock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HandOverInputPort)
};

class HandOverOutputPort final : public MidiOutputPort
{
public:
    HandOverOutputPort (std::shared_ptr<HandOverState> s, std::unique_ptr<MidiOutputPort> d)
        : state (std::move (s))
        , device (std::move (d))
    {
    }

    ~HandOverOutputPort() override
    {
        const juce::ScopedLock sl (state->lock);
        device.reset();

        if (--state->openPorts == 0)
            state->releaseParked();
    }

    void sendMessageNow (const juce::MidiMessage& message) override { device->sendMessageNow (message); }

private:
    std::shared_ptr<HandOverState> state;
    std::unique_ptr<MidiOutputPort> device;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HandOverOutputPort)
};

/** A parked input lives only while a port is open, so deleting the backend after
    its ports leaves nothing behind; ports that outlive it keep the shared state.
*/
class InputHandOverBackend final : public MidiPortBackend
{
public:
    explicit InputHandOverBackend (std::unique_ptr<MidiPortBackend> platform)
        : state (std::make_shared<HandOverState> (std::move (platform)))
    {
    }

    juce::StringArray listInputNames() override
    {
        const juce::ScopedLock sl (state->lock);
        return state->platform->listInputNames();
    }

    juce::StringArray listOutputNames() override
    {
        const juce::ScopedLock sl (state->lock);
        return state->platform->listOutputNames();
    }

    std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) override
    {
        auto gate = std::make_unique<MidiInputGate> (callback);

        const juce::ScopedLock sl (state->lock);
        auto device = state->platform->openInput (index, *gate);

        if (device == nullptr)
            return {};

        ++state->openPorts;
        return std::make_unique<HandOverInputPort> (state, std::move (gate), std::move (device));
    }

    std::unique_ptr<MidiOutputPort> openOutput (int index) override
    {
        const juce::ScopedLock sl (state->lock);
        auto device = state->platform->openOutput (index);

        if (device == nullptr)
            return {};

        ++state->openPorts;
        return std::make_unique<HandOverOutputPort> (state, std::move (device));
    }

private:
    std::shared_ptr<HandOverState> state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputHandOverBackend)
};
} // namespace

std::unique_ptr<MidiPortBackend> createInputHandOverBackend (std::unique_ptr<MidiPortBackend> platform)
{
    return std::make_unique<InputHandOverBackend> (std::move (platform));
}

std::unique_ptr<MidiPortBackend> createJuceMidiPortBackend()
{
    auto backend = std::make_unique<JuceMidiPortBackend>();

#if (JUCE_LINUX || JUCE_BSD) && JUCE_ALSA
    return createInputHandOverBackend (std::move (backend));
#else
    // Elsewhere every input runs on its own; and where a device opens only once, a
    // stopped input kept open would keep the next from opening the same device.
    return backend;
#endif
}
