/*
 * Simulates a platform's MIDI devices for tests: named devices with listed, refusing and
 * generation flags, input and output port objects opened on them, and a backend that hands those
 * ports to the program. Every port and backend holds a shared pointer to the system, so the system
 * outlives them, and each reports back to it as it starts, stops, sends and closes. stateMutex
 * guards device and port state, deliveryMutex is held across input callbacks and by a port's stop,
 * and sinkMutex is held while an output sink runs. Wherever both deliveryMutex and stateMutex are
 * held, deliveryMutex is taken first. A generation number that each port captures when it opens
 * decides whether the port still reaches its device.
 */
#include "support/VirtualMidiPorts.h"

#include <algorithm>
#include <chrono>
#include <thread>

//==============================================================================
struct VirtualMidiSystem::Device
{
    juce::String name;
    bool isInput = true;
    bool listed = true;
    bool refuses = false;
    int generation = 0; // bumped when the device vanishes: older ports are dead
    // Counts port objects not yet deleted, dead ones included; portClosedLocked reads it across
    // every device.
    int openPorts = 0;
    Sink sink; // guarded by sinkMutex
    std::vector<juce::MidiMessage> sent;
};

namespace
{
// Busy-waits on steady_clock, yielding each turn; a zero or negative length returns at once.
void spinFor (int micros)
{
    if (micros <= 0)
        return;

    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds (micros);

    while (std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
}
} // namespace

//==============================================================================
class VirtualMidiSystem::InputPort final : public MidiInputPort
{
public:
    InputPort (std::shared_ptr<VirtualMidiSystem> s, std::shared_ptr<Device> d, int gen, juce::MidiInputCallback& cb)
        : system (std::move (s))
        , device (std::move (d))
        , generation (gen)
        , callback (cb)
    {
    }

    // The started check and the removal sit in separate lock scopes because stop() locks
    // stateMutex itself, and std::mutex is not recursive.
    ~InputPort() override
    {
        {
            const std::lock_guard<std::mutex> lock (system->stateMutex);

            if (started)
                ++system->deletedWhileStarted;
        }

        // stop() takes deliveryMutex, so a deliver() in progress finishes before the port leaves
        // inputPorts.
        stop();

        const std::lock_guard<std::mutex> lock (system->stateMutex);
        auto& ports = system->inputPorts;
        // Once removed, the port can no longer come back from liveStartedPorts, so no later
        // delivery uses its callback reference.
        ports.erase (std::remove (ports.begin(), ports.end(), this), ports.end());
        --device->openPorts;
        system->portClosedLocked();
    }

    void start() override
    {
        const std::lock_guard<std::mutex> lock (system->stateMutex);

        // Only the change from stopped to started is reported, so the shared-thread model hears of
        // each port's start once.
        if (! started)
        {
            started = true;
            system->inputStartedLocked();
        }
    }

    void stop() override
    {
        // Taken in the same order as in deliver(), so stop waits for any callback that is still
        // running.
        const std::lock_guard<std::mutex> delivery (system->deliveryMutex);
        const std::lock_guard<std::mutex> lock (system->stateMutex);

        if (started)
        {
            started = false;
            system->inputStoppedLocked();
        }
    }

    std::shared_ptr<VirtualMidiSystem> system;
    std::shared_ptr<Device> device;
    // Captured at open; the port is dead once the device's generation moves past this value.
    const int generation;
    juce::MidiInputCallback& callback;
    bool started = false; // guarded by stateMutex
};

//==============================================================================
class VirtualMidiSystem::OutputPort final : public MidiOutputPort
{
public:
    OutputPort (std::shared_ptr<VirtualMidiSystem> s, std::shared_ptr<Device> d, int gen)
        : system (std::move (s))
        , device (std::move (d))
        , generation (gen)
    {
    }

    ~OutputPort() override
    {
        // Set before the checks so that a send starting during the spin below counts itself.
        deleting = true;

        if (sendsInProgress.load() > 0)
            ++system->lifetimeViolations;

        // Waits one send duration so that a send just entering shows in sendsInProgress. With 500
        // µs sends, a send that started 100 µs before deletion is still in progress at the first
        // check.
        spinFor (system->sendDurationMicros.load());

        if (sendsInProgress.load() > 0)
            ++system->lifetimeViolations;

        const std::lock_guard<std::mutex> lock (system->stateMutex);
        --device->openPorts;
        system->portClosedLocked();
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        // The counter is raised before deleting is read, while the destructor sets deleting before
        // reading the counter. Both are sequentially consistent atomics, so an overlap is seen
        // from at least one side.
        ++sendsInProgress;

        if (deleting.load())
            ++system->lifetimeViolations;

        spinFor (system->sendDurationMicros.load());
        system->send (*this, message);
        --sendsInProgress;
    }

    std::shared_ptr<VirtualMidiSystem> system;
    std::shared_ptr<Device> device;
    const int generation;
    std::atomic<int> sendsInProgress{ 0 };
    std::atomic<bool> deleting{ false };
};

//==============================================================================
class VirtualMidiBackend final : public MidiPortBackend
{
public:
    explicit VirtualMidiBackend (std::shared_ptr<VirtualMidiSystem> s)
        : system (std::move (s))
    {
    }

    // The backend's shared pointer to the system is released only after this body, so the hook
    // runs while the system is still alive.
    ~VirtualMidiBackend() override { system->backendDeleted(); }

    juce::StringArray listInputNames() override { return system->getListedInputNames(); }
    juce::StringArray listOutputNames() override { return system->getListedOutputNames(); }

    std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) override
    {
        return system->openInputPort (index, callback);
    }

    std::unique_ptr<MidiOutputPort> openOutput (int index) override
    {
        return system->openOutputPort (index);
    }

private:
    std::shared_ptr<VirtualMidiSystem> system;
};

//==============================================================================
std::shared_ptr<VirtualMidiSystem> VirtualMidiSystem::create()
{
    // make_shared cannot reach the private constructor, hence the explicit new. Shared ownership
    // is required because createBackend and the open calls use shared_from_this.
    return std::shared_ptr<VirtualMidiSystem> (new VirtualMidiSystem());
}

VirtualMidiSystem::~VirtualMidiSystem() = default;

std::unique_ptr<MidiPortBackend> VirtualMidiSystem::createBackend()
{
    return std::make_unique<VirtualMidiBackend> (shared_from_this());
}

void VirtualMidiSystem::addDevice (const juce::String& name, bool isInput)
{
    auto device = std::make_shared<Device>();
    device->name = name;
    device->isInput = isInput;

    const std::lock_guard<std::mutex> lock (stateMutex);
    // Devices are appended, so the lists keep the order of addition, and a name may repeat.
    devices.push_back (std::move (device));
}

void VirtualMidiSystem::addInputDevice (const juce::String& name) { addDevice (name, true); }
void VirtualMidiSystem::addOutputDevice (const juce::String& name) { addDevice (name, false); }

std::shared_ptr<VirtualMidiSystem::Device> VirtualMidiSystem::findLocked (const juce::String& name, bool isInput) const
{
    for (auto& device : devices)
        if (device->isInput == isInput && device->name == name)
            return device;

    // An unknown name asserts in debug builds; otherwise callers get null and do nothing, return 0
    // or return an empty record.
    jassertfalse; // no such device: a mistake in the test
    return {};
}

void VirtualMidiSystem::setListed (const juce::String& name, bool isInput, bool listed)
{
    const std::lock_guard<std::mutex> lock (stateMutex);

    if (auto device = findLocked (name, isInput))
    {
        // Only a change from listed to unlisted bumps the generation, and listing again does not
        // undo it. A port opened at 0 stays dead after unlisting (1) and relisting (still 1),
        // while a port opened afterwards captures 1.
        if (device->listed && ! listed)
            ++device->generation;

        device->listed = listed;
    }
}

void VirtualMidiSystem::setInputListed (const juce::String& name, bool listed) { setListed (name, true, listed); }
void VirtualMidiSystem::setOutputListed (const juce::String& name, bool listed) { setListed (name, false, listed); }

void VirtualMidiSystem::setRefusesToOpen (const juce::String& name, bool isInput, bool refuses)
{
    const std::lock_guard<std::mutex> lock (stateMutex);

    if (auto device = findLocked (name, isInput))
        device->refuses = refuses;
}

void VirtualMidiSystem::setInputRefusesToOpen (const juce::String& name, bool refuses) { setRefusesToOpen (name, true, refuses); }
void VirtualMidiSystem::setOutputRefusesToOpen (const juce::String& name, bool refuses) { setRefusesToOpen (name, false, refuses); }

juce::StringArray VirtualMidiSystem::listedNamesLocked (bool isInput) const
{
    juce::StringArray names;

    for (auto& device : devices)
        if (device->isInput == isInput && device->listed)
            names.add (device->name);

    return names;
}

juce::StringArray VirtualMidiSystem::getListedInputNames() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    return listedNamesLocked (true);
}

juce::StringArray VirtualMidiSystem::getListedOutputNames() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    return listedNamesLocked (false);
}

std::shared_ptr<VirtualMidiSystem::Device> VirtualMidiSystem::listedDeviceLocked (int index, bool isInput) const
{
    int position = 0;

    // Counts only listed devices of the given direction: with inputs A, an unlisted B and C, index
    // 1 is C. A negative or too large index yields null.
    for (auto& device : devices)
        if (device->isInput == isInput && device->listed)
            if (position++ == index)
                return device;

    return {};
}

std::unique_ptr<MidiInputPort> VirtualMidiSystem::openInputPort (int index, juce::MidiInputCallback& callback)
{
    std::unique_ptr<InputPort> port;
    std::function<void (const juce::String&)> hook;

    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        auto device = listedDeviceLocked (index, true);

        // An unknown index or a refusing device gives an empty pointer and changes no count.
        if (device == nullptr || device->refuses)
            return {};

        // The count and the entry in inputPorts are set under the lock, before the hook runs, so
        // the hook already sees the port as open.
        ++device->openPorts;
        port = std::make_unique<InputPort> (shared_from_this(), device, device->generation, callback);
        inputPorts.push_back (port.get());
        // The hook is copied here and called after the lock is released, so it may call members
        // that lock stateMutex. A hook set meanwhile affects only later opens.
        hook = openHook;
    }

    if (hook != nullptr)
        hook (port->device->name);

    return port;
}

std::unique_ptr<MidiOutputPort> VirtualMidiSystem::openOutputPort (int index)
{
    std::unique_ptr<OutputPort> port;
    std::function<void (const juce::String&)> hook;

    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        auto device = listedDeviceLocked (index, false);

        if (device == nullptr || device->refuses)
            return {};

        ++device->openPorts;
        // Output ports are kept in no list; they are tracked only through openPorts and the
        // generation they carry.
        port = std::make_unique<OutputPort> (shared_from_this(), device, device->generation);
        hook = openHook;
    }

    if (hook != nullptr)
        hook (port->device->name);

    return port;
}

void VirtualMidiSystem::setOpenHook (std::function<void (const juce::String&)> hook)
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    openHook = std::move (hook);
}

void VirtualMidiSystem::setBackendDeletedHook (std::function<void()> hook)
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    backendDeletedHook = std::move (hook);
}

void VirtualMidiSystem::backendDeleted()
{
    std::function<void()> hook;

    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        // Copied under stateMutex and run outside it, as the open hook is.
        hook = backendDeletedHook;
    }

    if (hook != nullptr)
        hook();
}

//==============================================================================
void VirtualMidiSystem::setSharedInputThread (bool shouldModel)
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    sharedInputThread = shouldModel;
}

void VirtualMidiSystem::inputStartedLocked()
{
    // Counted after this port's flag is set, so a count of 1 means no other port was started.
    const auto startedPorts = std::count_if (inputPorts.begin(), inputPorts.end(), [] (auto* p)
                                             { return p->started; });

    // A start while the old thread winds down finds it still there and starts nothing.
    if (startedPorts == 1 && inputThread == InputThread::stopped)
        inputThread = InputThread::running;
}

void VirtualMidiSystem::inputStoppedLocked()
{
    // Called after the port's flag is cleared, so the stopping port itself is not counted.
    const bool anyStarted = std::any_of (inputPorts.begin(), inputPorts.end(), [] (auto* p)
                                         { return p->started; });

    // The stopped port is still open, so the thread cannot have ended yet.
    if (! anyStarted && inputThread == InputThread::running)
        inputThread = InputThread::windingDown;
}

void VirtualMidiSystem::portClosedLocked()
{
    // Counts ports of output devices too. These steps run whether or not the shared thread is
    // modelled; the state is read only in that mode.
    const bool anyOpen = std::any_of (devices.begin(), devices.end(), [] (auto& d)
                                      { return d->openPorts > 0; });

    // The last port closing takes the thread with it.
    if (! anyOpen)
        inputThread = InputThread::stopped;
}

std::vector<VirtualMidiSystem::InputPort*> VirtualMidiSystem::liveStartedPorts (const juce::String& inputName) const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    std::vector<InputPort*> ports;

    // In shared mode, a thread that is stopped or winding down reaches no port, even one started
    // just now.
    if (sharedInputThread && inputThread != InputThread::running)
        return ports;

    // Only the first input device with the name is chosen. Ports are compared by device pointer,
    // so ports on a later device with the same name are not reached.
    const auto device = std::find_if (devices.begin(), devices.end(), [&] (auto& d)
                                      { return d->isInput && d->name == inputName; });

    if (device == devices.end())
        return ports;

    // A port still started on a device that vanished fails the generation check, also after the
    // device is listed again.
    for (auto* port : inputPorts)
        if (port->started && port->device == *device && port->generation == port->device->generation)
            ports.push_back (port);

    return ports;
}

int VirtualMidiSystem::deliver (const juce::String& inputName, const juce::MidiMessage& message)
{
    const std::lock_guard<std::mutex> delivery (deliveryMutex);
    // liveStartedPorts releases stateMutex before returning, so callbacks run under deliveryMutex
    // alone and may call members that take stateMutex.
    const auto targets = liveStartedPorts (inputName);

    // The ports cannot be stopped or deleted while deliveryMutex is held.
    for (auto* port : targets)
        port->callback.handleIncomingMidiMessage (nullptr, message);

    // Returns 0 when the name is unknown, no live port is started, or the shared thread is not
    // running.
    return (int) targets.size();
}

int VirtualMidiSystem::deliverPartialSysex (const juce::String& inputName, const juce::uint8* data, int size)
{
    const std::lock_guard<std::mutex> delivery (deliveryMutex);
    const auto targets = liveStartedPorts (inputName);

    // Passes no source and a zero timestamp.
    for (auto* port : targets)
        port->callback.handlePartialSysexMessage (nullptr, data, size, 0.0);

    return (int) targets.size();
}

void VirtualMidiSystem::send (OutputPort& port, const juce::MidiMessage& message)
{
    {
        const std::lock_guard<std::mutex> lock (stateMutex);

        // A stale port's message is neither recorded nor passed to the sink.
        if (port.generation != port.device->generation)
            return; // the device vanished under this port

        port.device->sent.push_back (message);
    }

    // stateMutex is already released here, so the sink runs under sinkMutex alone and may read the
    // system's records.
    const std::lock_guard<std::mutex> lock (sinkMutex);

    if (port.device->sink)
        port.device->sink (message);
}

void VirtualMidiSystem::setOutputSink (const juce::String& outputName, Sink sink)
{
    std::shared_ptr<Device> device;

    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        device = findLocked (outputName, false);
    }

    if (device == nullptr)
        return;

    const std::lock_guard<std::mutex> lock (sinkMutex);
    // Assigning under sinkMutex waits for a sink call in progress, so once this returns the old
    // sink is no longer running.
    device->sink = std::move (sink);
}

std::vector<juce::MidiMessage> VirtualMidiSystem::getSentTo (const juce::String& outputName) const
{
    const std::lock_guard<std::mutex> lock (stateMutex);

    // Returns a copy, so later sends do not change the caller's vector.
    if (auto device = findLocked (outputName, false))
        return device->sent;

    return {};
}

//==============================================================================
int VirtualMidiSystem::openPortCount (const juce::String& name, bool isInput) const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    auto device = findLocked (name, isInput);
    // Counts ports not yet deleted, including dead ones.
    return device != nullptr ? device->openPorts : 0;
}

int VirtualMidiSystem::getOpenInputPortCount (const juce::String& name) const { return openPortCount (name, true); }
int VirtualMidiSystem::getOpenOutputPortCount (const juce::String& name) const { return openPortCount (name, false); }

int VirtualMidiSystem::getStartedInputPortCount (const juce::String& name) const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    int count = 0;

    // Matches by name, not by device, so started ports on every input device with that name are
    // counted, including ports whose device vanished.
    for (auto* port : inputPorts)
        if (port->started && port->device->name == name)
            ++count;

    return count;
}

void VirtualMidiSystem::setSendDurationMicroseconds (int micros)
{
    // Atomic with no lock; each send and each output port's deletion reads the current value.
    sendDurationMicros = micros;
}

int VirtualMidiSystem::getPortLifetimeViolations() const
{
    return lifetimeViolations.load();
}

int VirtualMidiSystem::getInputPortsDeletedWhileStarted() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    // Counted in the input port's destructor before the port is stopped.
    return deletedWhileStarted;
}
