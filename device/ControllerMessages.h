#pragma once

#include <juce_core/juce_core.h>
#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/*  Foot-controller traffic: function 0x02 messages to and from model 0x10.

    Payload byte 0 is (controller << 4) | kind. A controller sends kind 0
    (footswitch), 1 (external control) and 7 (connect); the processor sends kind 5
    (switch ring colour, ring state, label, highlight; sub-kind in payload byte 2)
    and kind 6 (the two display lines).

    The parsers see the payload as the bytes from offset 6 up to, not including,
    the last byte of the message: size - 7 bytes, ending with the checksum byte.
    They do not check kind or sub-kind; the caller picks the parser.
*/

/** The two lines of a controller's display. */
struct ControllerDisplayLines
{
    juce::uint8 controller = 0;
    juce::String line1;
    juce::String line2;
};

/** Ring colour of one footswitch; each component 0 .. 127. */
struct SwitchColourUpdate
{
    juce::uint8 controller = 0;
    juce::uint8 switchNumber = 0;
    juce::uint8 red = 0;
    juce::uint8 green = 0;
    juce::uint8 blue = 0;
};

/** Ring state of one footswitch. */
struct SwitchRingUpdate
{
    juce::uint8 controller = 0;
    juce::uint8 switchNumber = 0;
    juce::uint8 ringState = 0;
};

/** Label of one footswitch. */
struct SwitchLabelUpdate
{
    juce::uint8 controller = 0;
    juce::uint8 switchNumber = 0;
    juce::uint8 labelState = 0;
    juce::String labelText;
};

/** Highlight of one footswitch. */
struct SwitchHighlightUpdate
{
    juce::uint8 controller = 0;
    juce::uint8 switchNumber = 0;
    juce::uint8 highlight = 0;
};

//==============================================================================
/*  Builders of the messages a controller sends. Each puts the low byte of its
    arguments into the payload unchanged (controller << 4 within one byte) and
    returns the size of the message.
*/

/** Kind 0: footswitch 0 .. 11, value 127 press, 0 release. Returns 11. */
int buildFootswitchMessage (juce::MidiMessage& out, int controller, int switchNumber, int value);

/** Kind 1: control 0 .. 3 is a pedal with its position, 4 + n external switch n
    with 127 press, 0 release. Returns 11.
*/
int buildExternalControlMessage (juce::MidiMessage& out, int controller, int control, int value);

/** Kind 7: the controller announces itself (second byte 4). Returns 10. */
int buildControllerConnectMessage (juce::MidiMessage& out, int controller);

//==============================================================================
/** For a message that starts with 0xF0, has at least 6 bytes and function byte 2:
    sets payload to the size - 7 bytes the parsers see (empty for 6 or 7 bytes) and
    returns true. Otherwise false, payload untouched.
*/
bool getControllerPayload (const juce::MidiMessage& message, juce::MemoryBlock& payload);

/*  Parsers. Each needs a function-2 message whose payload holds at least the bytes
    its fields need; otherwise it returns false and leaves the record untouched.
    Texts take one character per byte (the byte's code point), stop at a zero byte,
    and are cut to the bytes the message holds. No parser reads outside the payload.
*/

/** Kind 6: controller, line 1, line 2 (empty when the message ends before its length). */
bool parseControllerDisplayMessage (const juce::MidiMessage& message, ControllerDisplayLines& lines);

/** Kind 5, sub-kind 0: red, green, blue. */
bool parseSwitchColourMessage (const juce::MidiMessage& message, SwitchColourUpdate& update);

/** Kind 5, sub-kind 1: ring state. */
bool parseSwitchRingMessage (const juce::MidiMessage& message, SwitchRingUpdate& update);

/** Kind 5, sub-kind 2: label state and text. */
bool parseSwitchLabelMessage (const juce::MidiMessage& message, SwitchLabelUpdate& update);

/** Kind 5, sub-kind 3: highlight. */
bool parseSwitchHighlightMessage (const juce::MidiMessage& message, SwitchHighlightUpdate& update);
