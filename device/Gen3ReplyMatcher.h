#pragma once

#include <juce_core/juce_core.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include "device/ControllerMessages.h"

class SysExTransaction;

//==============================================================================
/** One footswitch as the device last described it. Each group of values carries
    a changed flag that is set together with the values and cleared when the
    emulator page takes a copy.
*/
struct SwitchDisplayState
{
    bool colourChanged = false;
    juce::uint8 red = 0;
    juce::uint8 green = 0;
    juce::uint8 blue = 0;

    bool ringChanged = false;
    juce::uint8 ringState = 0;

    bool labelChanged = false;
    juce::uint8 labelState = 0;
    juce::String labelText;

    bool highlightChanged = false;
    juce::uint8 highlight = 0;
};

//==============================================================================
/** What the device last told one foot controller to show.

    Inside the cache, lines.controller is not a controller number: non-zero means
    that the two lines were updated since the last take.
*/
struct ControllerDisplayCache
{
    static constexpr int numSwitches = 12;

    ControllerDisplayLines lines;
    SwitchDisplayState switches[numSwitches];
};

//==============================================================================
/**
    Reply matching and foot-controller display state for the third-generation
    device family (the maker's header with a model byte of 0x10 or above).

    matchReply and handleControllerMessage are called on the engine thread;
    takeControllerDisplay may be called from any thread (the emulator page calls
    it on the message thread). displayLock guards the scratch records and the
    four caches and is always taken alone.
*/
class Gen3DeviceState
{
public:
    static constexpr int numControllers = 4;

    Gen3DeviceState();
    ~Gen3DeviceState();

    /** True when the message is a reply to the transaction in flight (which may be
        null). An announcing reply raises the transaction's expectedReplies before
        the engine hands the reply over. Controller messages are never replies:
        they are passed to handleControllerMessage whatever is in flight.
        Called on the engine thread.
    */
    bool matchReply (SysExTransaction* inFlight, const juce::MidiMessage& message);

    /** Parses a function-2 message from the device into the display cache of the
        controller it names. Messages that are too short, of another kind, or name
        a controller above 3 or a switch above 11 change nothing.
        Called on the engine thread.
    */
    void handleControllerMessage (const juce::MidiMessage& message);

    /** Copies the cache of one controller (0 .. 3) into out, changed flags included,
        and clears the cache's flags. Returns true when any part changed since the
        previous take; false, with out untouched, for a controller outside 0 .. 3.
        Safe to call from any thread.
    */
    bool takeControllerDisplay (int controller, ControllerDisplayCache& out);

    //==============================================================================
    // Parse scratch: what the last message of each kind parsed to.
    ControllerDisplayLines displayScratch;
    SwitchColourUpdate colourScratch;
    SwitchRingUpdate ringScratch;
    SwitchLabelUpdate labelScratch;
    SwitchHighlightUpdate highlightScratch;

    ControllerDisplayCache controllers[numControllers];

    /** Guards the scratch records and the caches. */
    juce::CriticalSection displayLock;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Gen3DeviceState)
};
