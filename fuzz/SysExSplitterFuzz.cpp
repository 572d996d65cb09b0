// The message splitter on arbitrary bytes, for each kind of header pattern. What
// must hold: every message starts with F0 and at a counted header (an F7 that no
// header follows does not end a message, so messages may swallow later headers),
// together they hold no more bytes than it was given, and the loop always ends.
#include "FuzzSupport.h"
#include "device/SysExSplitter.h"

extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size)
{
    for (juce::uint8 model : { juce::uint8 (0x10), juce::uint8 (0x07), juce::uint8 (0xFE), juce::uint8 (0xFF) })
    {
        SysExSplitter splitter;
        splitter.setData (data, size, model);
        FUZZ_CHECK (splitter.getDataSize() == size);

        const int expected = splitter.countMessages();
        int taken = 0;
        size_t bytes = 0;

        for (;;)
        {
            juce::MemoryBlock message;
            const auto before = splitter.getPosition();

            if (! splitter.getNextMessage (message))
            {
                FUZZ_CHECK (splitter.getPosition() == before);
                break;
            }

            FUZZ_CHECK (message.getSize() > 0 && static_cast<const juce::uint8*> (message.getData())[0] == 0xF0);
            FUZZ_CHECK (splitter.getPosition() > before && splitter.getPosition() <= size);
            bytes += message.getSize();
            FUZZ_CHECK (++taken <= expected);
        }

        FUZZ_CHECK (bytes <= size);
    }

    return 0;
}
