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

class JuceMidiInputPort final : public MidiInputPort
{
public:
    explicit JuceMidiInputPort (std::unique_ptr<juce::MidiInput> in)
        : device (std::move (in))
    {
    }

    void start() override { device->start(); }
    void stop() override { device->stop(); }

private:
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

        if (auto device = juce::MidiInput::openDevice (devices.getReference (index).identifier, &callback))
            return std::make_unique<JuceMidiInputPort> (std::move (device));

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
