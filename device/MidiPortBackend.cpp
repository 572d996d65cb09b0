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
} // namespace

std::unique_ptr<MidiPortBackend> createJuceMidiPortBackend()
{
    return std::make_unique<JuceMidiPortBackend>();
}
