// The five controller-message parsers on arbitrary bytes. What must hold: a parser
// that fails leaves its record as it was, and no text is longer than the payload.
#include "FuzzSupport.h"
#include "device/ControllerMessages.h"

extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size)
{
    const auto message = fuzz::toMessage (data, size);
    const int payloadSize = juce::jmax (0, message.getRawDataSize() - 7);

    ControllerDisplayLines lines;
    lines.line1 = "keep";
    if (parseControllerDisplayMessage (message, lines))
        FUZZ_CHECK (lines.line1.length() + lines.line2.length() <= payloadSize);
    else
        FUZZ_CHECK (lines.line1 == "keep");

    SwitchLabelUpdate label;
    label.labelText = "keep";
    if (parseSwitchLabelMessage (message, label))
        FUZZ_CHECK (label.labelText.length() <= payloadSize);
    else
        FUZZ_CHECK (label.labelText == "keep");

    SwitchColourUpdate colour;
    colour.red = 200;
    if (! parseSwitchColourMessage (message, colour))
        FUZZ_CHECK (colour.red == 200);

    SwitchRingUpdate ring;
    ring.ringState = 200;
    if (! parseSwitchRingMessage (message, ring))
        FUZZ_CHECK (ring.ringState == 200);

    SwitchHighlightUpdate highlight;
    highlight.highlight = 200;
    if (! parseSwitchHighlightMessage (message, highlight))
        FUZZ_CHECK (highlight.highlight == 200);

    juce::MemoryBlock payload;
    if (getControllerPayload (message, payload))
        FUZZ_CHECK ((int) payload.getSize() == payloadSize);

    return 0;
}
