#pragma once

#include <juce_core/juce_core.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include "device/OASAudioDeviceManager.h"
#include "device/SysExLayouts.h"

class SysExTransaction;

//==============================================================================
/**
    Reply matching and broadcast caches for every System Exclusive message that is
    not third-generation traffic: the maker's header with a model byte below 0x10.
    The engine also routes other makers' messages here; they are never replies and
    are not cached.

    Everything runs on the engine thread. Each cache group has its own lock, taken
    only around the parse and the flag and never together with another lock.
    Flags only ever go from cleared to set.
*/
class LegacyDeviceState
{
public:
    LegacyDeviceState();
    ~LegacyDeviceState();

    /** True when the message is a reply to the transaction in flight (which may be
        null). An announcing reply raises the transaction's expectedReplies before
        the engine hands the reply over; broadcasts are cached on the way.
        Called on the engine thread.
    */
    bool matchReply (SysExTransaction* inFlight, const juce::MidiMessage& message);

    //==============================================================================
    /** Each parses the message (null gives false) into its group's record under the
        group's lock and sets the group's flag when the parse succeeds. Returns the
        parser's result.
    */
    bool cacheTunerData (const juce::MidiMessage* message);
    bool cacheLooperState (const juce::MidiMessage* message);
    bool cacheKnobBroadcast (const juce::MidiMessage* message);
    bool cacheModifierBroadcast (const juce::MidiMessage* message);
    bool cachePresetNumber (const juce::MidiMessage* message);

    /** Notes a tempo message; returns true. */
    bool noteTempoTick();

    /** Notes a resync message (or, when resyncSkipOnce is set, only clears it). */
    void noteResync();

    /** Notes a query-states message that nobody asked for. */
    void noteStatesBroadcast();

    /** Notes that the editor-disconnect status arrived unasked. */
    void setEditorDisconnected();

    //==============================================================================
    OASAudioDeviceManager deviceManager;

    bool tempoTick = false;
    juce::CriticalSection tempoTunerLock; // tempoTick, tunerChanged, tunerData
    bool tunerChanged = false;
    TunerData tunerData{};

    bool looperChanged = false;
    LooperState looperState{};
    juce::CriticalSection looperLock;

    bool knobChanged = false;
    KnobBroadcast knobBroadcast{};
    juce::CriticalSection knobLock;

    bool modifierChanged = false;
    ModifierBroadcast modifierBroadcast{};
    juce::CriticalSection modifierLock;

    juce::CriticalSection presetNumberLock; // presetNumberChanged, presetNumber
    bool presetNumberChanged = false;
    PresetNumberData presetNumber{};

    juce::CriticalSection resyncLock; // the four resync fields
    bool resyncPending = false;
    bool resyncSkipOnce = false;
    bool resyncStampTime = false;
    juce::uint32 resyncTime = 0;

    bool editorDisconnected = false;
    juce::CriticalSection editorLock;

    bool statesChanged = false;
    juce::CriticalSection statesLock;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LegacyDeviceState)
};
