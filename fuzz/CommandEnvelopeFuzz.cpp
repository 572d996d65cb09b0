// parseCommandMessage and unpack7To8 on arbitrary bytes. What must hold: a parse
// never reports more data than its message holds, a rejected message leaves the
// record untouched, and an accepted envelope rebuilds to one that parses the same.
#include "FuzzSupport.h"
#include "device/SysExCommand.h"
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size)
{
    const auto message = fuzz::toMessage (data, size);
    const int messageSize = message.getRawDataSize();

    auto record = std::make_unique<SysExCommand>();
    std::memset (record->data, 0xA5, sizeof (record->data));
    const auto before = *record;

    if (! parseCommandMessage (message, record.get()))
    {
        FUZZ_CHECK (std::memcmp (record.get(), &before, sizeof (SysExCommand)) == 0);
        return 0;
    }

    FUZZ_CHECK (record->length >= 0 && record->length <= SysExCommand::maxDataLength);
    const int packed = (8 * record->length + 6) / 7;
    FUZZ_CHECK (record->length == 0 || 21 + packed <= messageSize - 2);

    juce::MidiMessage rebuilt;
    FUZZ_CHECK (buildCommandMessage (rebuilt, record.get()));

    auto again = std::make_unique<SysExCommand>();
    FUZZ_CHECK (parseCommandMessage (rebuilt, again.get()));
    FUZZ_CHECK (again->command == record->command && again->p1 == record->p1 && again->p2 == record->p2);
    FUZZ_CHECK (again->p3 == record->p3 && again->status == record->status && again->length == record->length);
    FUZZ_CHECK (std::memcmp (again->data, record->data, (size_t) record->length) == 0);

    // Unpacking writes exactly 7P/8 bytes and nothing past them.
    if (size > 0 && size <= 1200)
    {
        std::vector<juce::uint8> out (size + 16, 0xEE);
        const int written = unpack7To8 (data, (int) size, out.data());
        FUZZ_CHECK (written == (int) (size * 7 / 8));
        for (size_t i = (size_t) written; i < out.size(); ++i)
            FUZZ_CHECK (out[i] == 0xEE);
    }

    return 0;
}
