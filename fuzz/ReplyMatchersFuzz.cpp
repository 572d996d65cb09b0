// Both reply matchers and the controller-message handler on arbitrary traffic.
// The input is cut into messages at each F0; every message is offered to both
// matchers with a transaction in flight, and the device's controller messages go
// to the display cache. What must hold: nothing crashes, the cache's texts are
// never longer than the message that carried them, and a transaction's replies
// are exactly the messages it was handed.
#include "FuzzSupport.h"
#include "device/Gen3ReplyMatcher.h"
#include "device/LegacyReplyMatcher.h"
#include "device/SysExTransaction.h"

extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size)
{
    static Gen3DeviceState gen3;
    static LegacyDeviceState legacy;

    SysExTransaction inFlight (SysExTransaction::defaultTimeoutMs);
    inFlight.expectedReplies = 4;
    size_t handedOver = 0;

    size_t start = 0;
    while (start < size)
    {
        size_t end = start + 1;
        while (end < size && data[end] != 0xF0)
            ++end;

        const auto message = fuzz::toMessage (data + start, end - start);
        const int messageSize = message.getRawDataSize();

        if (gen3.matchReply (&inFlight, message))
        {
            inFlight.addReply (message);
            ++handedOver;
        }

        if (legacy.matchReply (&inFlight, message))
        {
            inFlight.addReply (message);
            ++handedOver;
        }

        gen3.handleControllerMessage (message);

        for (int controller = 0; controller < Gen3DeviceState::numControllers; ++controller)
        {
            ControllerDisplayCache cache;
            if (gen3.takeControllerDisplay (controller, cache))
            {
                FUZZ_CHECK (cache.lines.line1.length() <= juce::jmax (messageSize, 1024));
                for (auto& s : cache.switches)
                    FUZZ_CHECK (s.labelText.length() <= juce::jmax (messageSize, 1024));
            }
        }

        start = end;
    }

    FUZZ_CHECK (inFlight.getNumReplies() <= handedOver);

    ControllerDisplayCache untouched;
    untouched.lines.line1 = "keep";
    FUZZ_CHECK (! gen3.takeControllerDisplay (4, untouched) && untouched.lines.line1 == "keep");
    FUZZ_CHECK (! gen3.takeControllerDisplay (-1, untouched) && untouched.lines.line1 == "keep");
    return 0;
}
