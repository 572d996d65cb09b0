/*
 * Every outgoing message is a short payload whose first byte packs the controller number in the
 * high nibble and the message kind in the low one. buildSysExMessage frames it and the page's own
 * transaction queue takes it. Incoming, updateFromDevice pulls the selected controller's display
 * cache and passes each changed field to one of the four set methods. Those find the footswitch by
 * switch number and ignore numbers no button carries.
 */
#include "app/Pd7Component.h"

#include "device/SysExCodec.h"

// The emulator page's traffic: the controller messages it sends, the queue of its own
// transactions, and the mirror of what the processor sends to a foot controller.

namespace
{
constexpr juce::uint8 footswitchKind = 0;
constexpr juce::uint8 externalControlKind = 1;
constexpr juce::uint8 connectKind = 7;

juce::uint8 firstPayloadByte (juce::uint8 controller, juce::uint8 kind) noexcept
{
    // Controller 2 sending an external control (kind 1) gives (2 << 4) | 1 = 0x21;
    // getControllerNumber keeps the controller within 0 to 3, so the result fits a byte.
    return (juce::uint8) ((controller << 4) | kind);
}

/** A ring colour component as received (0 to 127) on the 0 to 255 scale. */
juce::uint8 scaleColourComponent (int component) noexcept
{
    // 64 becomes 64 / 127 * 255 = 128.5, truncated to 128; 127 gives 255 and 0 gives 0; values
    // outside 0 to 127 are clamped, so 200 gives 255 rather than wrapping.
    const auto scaled = (int) ((float) component / 127.0f * 255.0f);
    return (juce::uint8) juce::jlimit (0, 255, scaled);
}
} // namespace

//==============================================================================
void Pd7Component::sendFootswitch (juce::uint8 controller, juce::uint8 switchNumber, juce::uint8 value)
{
    const juce::uint8 payload[]{ firstPayloadByte (controller, footswitchKind), switchNumber, value };
    queueControllerMessage (payload, (int) sizeof (payload));
}

void Pd7Component::sendExternalControl (juce::uint8 controller, juce::uint8 control, juce::uint8 value)
{
    const juce::uint8 payload[]{ firstPayloadByte (controller, externalControlKind), control, value };
    queueControllerMessage (payload, (int) sizeof (payload));
}

void Pd7Component::sendConnect (juce::uint8 controller)
{
    const juce::uint8 payload[]{ firstPayloadByte (controller, connectKind), 4 };
    queueControllerMessage (payload, (int) sizeof (payload));
}

void Pd7Component::queueControllerMessage (const juce::uint8* payload, int payloadSize)
{
    JUCE_ASSERT_MESSAGE_THREAD

    juce::MidiMessage message;
    buildSysExMessage (message, SysEx::controllerFunction, payload, payloadSize, SysEx::modelVornex3);

    // The device answers no controller message. Without an engine nothing is queued.
    pendingTransactions.queue (message, SysExTransaction::defaultTimeoutMs, 0);
}

void Pd7Component::processPendingTransactions()
{
    // This runs once per panel tick through updateFromDevice and retires at most one transaction,
    // so a burst of clicks is cleared from the queue over several 100 ms ticks.
    JUCE_ASSERT_MESSAGE_THREAD

    pendingTransactions.retireOldestIfFinal();
}

void Pd7Component::connectionChanged()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A press, pedal position or connect meant for the device on the connection before
    // would reach the next one late, all at once: a stale press toggles an effect there.
    pendingTransactions.withdrawUnsent();
}

//==============================================================================
void Pd7Component::updateFromDevice()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto id = controllerIdCombo->getSelectedId();

    // Nothing is mirrored when takeControllerDisplay returns false; otherwise only fields whose
    // changed flag is set are applied below.
    if (midiProcessing != nullptr && id >= 1 && id <= 4
        && midiProcessing->gen3State.takeControllerDisplay (id - 1, displayCache))
    {
        const auto& lines = displayCache.lines;

        // The editor is rewritten only when lines.controller is non-zero; otherwise it keeps its
        // previous text.
        if (lines.controller != 0)
            displayEditor->setText (lines.line1 + "\n" + lines.line2, false);

        // The cache is indexed by switch number, not by button: each set method maps s through
        // buttonForSwitch, so record 0 lands on the first bottom-row button.
        for (int s = 0; s < numFootswitches; ++s)
        {
            const auto& record = displayCache.switches[(size_t) s];

            // Brightness is applied before colour because setRingColour keeps the alpha it finds;
            // when both change in one pass, the ring ends up with the new colour at the new
            // brightness.
            if (record.ringChanged)
                setRingBrightness (s, record.ringState);

            if (record.colourChanged)
                setRingColour (s, record.red, record.green, record.blue);

            if (record.labelChanged)
                setSwitchLabel (s, record.labelState, record.labelText);

            if (record.highlightChanged)
                setSwitchHighlight (s, record.highlight);
        }
    }

    // This runs whether or not anything was mirrored, so transactions are still retired with no
    // engine or no Controller ID selected.
    processPendingTransactions();
}

//==============================================================================
void Pd7Component::setRingBrightness (int switchNumber, int ringState)
{
    const auto k = buttonForSwitch (switchNumber);

    if (k < 0)
        return;

    // Ring state 0 gives alpha 31, state 1 gives 127, and 2 or any other value gives 255; red,
    // green and blue are kept.
    const juce::uint8 alpha = ringState == 0 ? 31 : (ringState == 1 ? 127 : 255);
    auto& ring = *ringIndicators[(size_t) k];

    // The label's own colour (or its look-and-feel's), never one inherited from the page.
    const auto current = ring.findColour (juce::Label::backgroundColourId, false);
    ring.setColour (juce::Label::backgroundColourId, current.withAlpha (alpha));
}

void Pd7Component::setRingColour (int switchNumber, int red, int green, int blue)
{
    const auto k = buttonForSwitch (switchNumber);

    if (k < 0)
        return;

    auto& ring = *ringIndicators[(size_t) k];
    // The alpha read here is whatever setRingBrightness last left, or the look-and-feel's
    // transparent default, so a colour that arrives before any brightness stays invisible.
    const auto current = ring.findColour (juce::Label::backgroundColourId, false);

    ring.setColour (juce::Label::backgroundColourId,
                    juce::Colour (scaleColourComponent (red),
                                  scaleColourComponent (green),
                                  scaleColourComponent (blue),
                                  current.getAlpha()));
}

void Pd7Component::setSwitchLabel (int switchNumber, int labelState, const juce::String& text)
{
    const auto k = buttonForSwitch (switchNumber);

    if (k < 0)
        return;

    auto& label = *switchLabels[(size_t) k];
    // Any non-zero label state counts as active: 1 and 2 alike give white text on dark grey.
    const auto active = labelState != 0;

    label.setColour (juce::Label::textColourId, active ? juce::Colours::white : juce::Colours::black);
    label.setColour (juce::Label::backgroundColourId, active ? juce::Colours::darkgrey : juce::Colours::white);
    label.setText (text, juce::dontSendNotification);
}

void Pd7Component::setSwitchHighlight (int switchNumber, int highlight)
{
    const auto k = buttonForSwitch (switchNumber);

    if (k < 0)
        return;

    // Only the outline changes, so the text and background set by setSwitchLabel stay.
    switchLabels[(size_t) k]->setColour (juce::Label::outlineColourId,
                                         highlight != 0 ? juce::Colours::lightblue : juce::Colours::lightgrey);
}
