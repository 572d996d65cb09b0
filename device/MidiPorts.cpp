/*
 * Holds the program's single MIDI input and output on top of a MidiPortBackend, collects what the
 * input delivers, and keeps the port names and device lists that the engine reads. Opens, closes
 * and sends run under portLock and go through the backend. The input callback forwards each whole
 * message through an atomic owner pointer into addIncoming, which fills a buffer that takeIncoming
 * drains. A port's name is recorded only after the backend hands the port out, and for an input
 * only after it has started; the name is cleared when the port is deleted. The name and list
 * accessors each take their own small lock.
 */
#include "device/MidiPorts.h"

//==============================================================================
void OASMidiInputCallback::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    // The owner is read atomically because this runs on the input thread while the holder may set
    // or clear it; with no owner the message is dropped.
    if (auto* holder = owner.load())
        holder->addIncoming (message);
}

void OASMidiInputCallback::handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double)
{
}

void OASMidiInputCallback::setOwner (MidiPortHolder* newOwner) noexcept
{
    owner.store (newOwner);
}

//==============================================================================
MidiPortHolder::MidiPortHolder (std::unique_ptr<MidiPortBackend> backendToUse)
    : backend (backendToUse != nullptr ? std::move (backendToUse) : createJuceMidiPortBackend())
{
    callback.setOwner (this);
}

MidiPortHolder::~MidiPortHolder()
{
    // Both ports are deleted under portLock, so no open, close or send on another thread overlaps.
    // The input is stopped before deletion, so no delivery can be under way when the owner is
    // cleared afterwards.
    const juce::ScopedLock sl (portLock);
    closeInputLocked();
    closeOutputLocked();
    callback.setOwner (nullptr);
}

//==============================================================================
bool MidiPortHolder::openOutput (int index)
{
    const juce::ScopedLock sl (portLock);

    // Closing first means a failed open leaves no output rather than the old one.
    closeOutputLocked();

    const auto names = getOutputNames();
    // The index is checked against the last-refresh list and that entry's name is recorded, while
    // openOutputLocked opens the same index of the backend's present list.
    return juce::isPositiveAndBelow (index, names.size()) && openOutputLocked (index, names[index]);
}

bool MidiPortHolder::openInput (int index)
{
    const juce::ScopedLock sl (portLock);

    closeInputLocked();

    const auto names = getInputNames();
    return juce::isPositiveAndBelow (index, names.size()) && openInputLocked (index, names[index]);
}

bool MidiPortHolder::openOutputNamed (const juce::String& name)
{
    const juce::ScopedLock sl (portLock);

    closeOutputLocked();

    // The index that the name has in the platform's list now, not in the last refresh's.
    const auto index = name.isEmpty() ? -1 : listOutputDevices().indexOf (name);
    // An empty name yields -1 and never opens anything. indexOf compares whole strings,
    // case-sensitively, against the duplicate-numbered list, so "Synth (2)" picks the second
    // device named Synth.
    return index >= 0 && openOutputLocked (index, name);
}

bool MidiPortHolder::openInputNamed (const juce::String& name)
{
    const juce::ScopedLock sl (portLock);

    closeInputLocked();

    // Same lookup as openOutputNamed, against the present input list.
    const auto index = name.isEmpty() ? -1 : listInputDevices().indexOf (name);
    return index >= 0 && openInputLocked (index, name);
}

bool MidiPortHolder::openOutputLocked (int index, const juce::String& name)
{
    auto port = backend->openOutput (index);

    if (port == nullptr)
        return false;

    output = std::move (port);
    setOutputName (name);
    return true;
}

bool MidiPortHolder::openInputLocked (int index, const juce::String& name)
{
    // The holder's one callback serves every input it opens; it forwards only while this holder is
    // its owner.
    auto port = backend->openInput (index, callback);

    if (port == nullptr)
        return false;

    // The backend hands out inputs unstarted. Starting the port before storing it means a recorded
    // name always belongs to an input that is already delivering.
    port->start();
    input = std::move (port);
    setInputName (name);
    return true;
}

bool MidiPortHolder::openOutputByName (const juce::String& text)
{
    const auto names = getOutputNames();
    bool opened = false;

    // The scan stops at the first entry that both matches and opens. A matching entry that refuses
    // still closes the current output through openOutput, so the output then ends closed. Each try
    // takes portLock on its own, so the whole scan is not one step.
    for (int i = 0; i < names.size() && ! opened; ++i)
        if (text.isEmpty() || names[i].contains (text))
            opened = openOutput (i);

    return opened;
}

bool MidiPortHolder::openInputByName (const juce::String& text)
{
    const auto names = getInputNames();
    bool opened = false;

    // For example, with text "USB" and names "A", "USB 1" and "USB 2", it tries index 1 and goes
    // on to index 2 only if index 1 fails to open.
    for (int i = 0; i < names.size() && ! opened; ++i)
        if (text.isEmpty() || names[i].contains (text))
            opened = openInput (i);

    return opened;
}

bool MidiPortHolder::closeOutput()
{
    const juce::ScopedLock sl (portLock);
    return closeOutputLocked();
}

bool MidiPortHolder::closeInput()
{
    const juce::ScopedLock sl (portLock);
    return closeInputLocked();
}

bool MidiPortHolder::closeOutputLocked()
{
    if (output == nullptr)
        return false;

    output.reset();
    setOutputName ({});
    return true;
}

bool MidiPortHolder::closeInputLocked()
{
    if (input == nullptr)
        return false;

    // By the MidiInputPort contract, stop waits for a delivery in progress, so the port is never
    // deleted mid-delivery.
    input->stop();
    input.reset();
    setInputName ({});
    return true;
}

void MidiPortHolder::sendMessageNow (const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (portLock);

    // portLock keeps the output from being deleted or replaced while it sends.
    if (output != nullptr)
        output->sendMessageNow (message);
}

//==============================================================================
bool MidiPortHolder::addIncoming (const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (incomingLock);
    // Every event is stored at position 0, so only their order tells them apart.
    incoming.addEvent (message, 0);
    return true;
}

bool MidiPortHolder::takeIncoming (juce::MidiBuffer& out)
{
    const juce::ScopedLock sl (incomingLock);

    if (! incoming.isEmpty())
    {
        // Copies all events (numSamples -1 takes the whole buffer) and then empties the shared
        // buffer under the same lock, so no message is lost or taken twice.
        out.addEvents (incoming, 0, -1, 0);
        incoming.clear();
    }

    return true;
}

//==============================================================================
namespace
{
// Whole-string, case-sensitive comparison, so "Synth" does not count as listed when only "Synth
// (1)" is.
bool isListedExactly (const juce::String& name, const juce::StringArray& names)
{
    for (auto& entry : names)
        if (entry == name)
            return true;

    return false;
}
} // namespace

bool MidiPortHolder::isInputStillListed() const
{
    juce::String name;

    if (! getInputName (name))
        return false;

    // The name is compared with the list of the last refresh, so a device that disappears is
    // noticed only after the next refresh.
    return isListedExactly (name, getInputNames());
}

bool MidiPortHolder::isOutputStillListed() const
{
    juce::String name;

    if (! getOutputName (name))
        return false;

    return isListedExactly (name, getOutputNames());
}

bool MidiPortHolder::getInputName (juce::String& out) const
{
    const juce::ScopedLock sl (inputNameLock);

    if (inputName.isEmpty())
        return false;

    out = inputName;
    return true;
}

bool MidiPortHolder::getOutputName (juce::String& out) const
{
    const juce::ScopedLock sl (outputNameLock);

    if (outputName.isEmpty())
        return false;

    out = outputName;
    return true;
}

void MidiPortHolder::setInputName (const juce::String& name)
{
    const juce::ScopedLock sl (inputNameLock);
    inputName = name;
}

void MidiPortHolder::setOutputName (const juce::String& name)
{
    const juce::ScopedLock sl (outputNameLock);
    outputName = name;
}

juce::StringArray MidiPortHolder::getInputNames() const
{
    const juce::ScopedLock sl (inputNamesLock);
    return inputNames;
}

juce::StringArray MidiPortHolder::getOutputNames() const
{
    const juce::ScopedLock sl (outputNamesLock);
    return outputNames;
}

void MidiPortHolder::setInputNames (const juce::StringArray& names)
{
    const juce::ScopedLock sl (inputNamesLock);
    inputNames = names;
}

void MidiPortHolder::setOutputNames (const juce::StringArray& names)
{
    const juce::ScopedLock sl (outputNamesLock);
    outputNames = names;
}

namespace
{
juce::StringArray numberDuplicates (juce::StringArray names)
{
    // Finds duplicates ignoring case and numbers the first occurrence too, so "A", "a", "B"
    // becomes "A (1)", "a (2)", "B".
    names.appendNumbersToDuplicates (true, true);
    return names;
}
} // namespace

juce::StringArray MidiPortHolder::listInputDevices() const
{
    // Goes to the backend on every call, unlike getInputNames, which returns the cached copy.
    return numberDuplicates (backend->listInputNames());
}

juce::StringArray MidiPortHolder::listOutputDevices() const
{
    return numberDuplicates (backend->listOutputNames());
}
