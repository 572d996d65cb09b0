#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <cstdio>
#include <cstdlib>

// A fuzz check that must hold: prints what failed and aborts, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                               \
    do                                                                      \
    {                                                                       \
        if (! (condition))                                                  \
        {                                                                   \
            std::fprintf (stderr, "check failed: %s (%s:%d)\n", #condition, \
                          __FILE__, __LINE__);                              \
            std::abort();                                                   \
        }                                                                   \
    } while (false)

// libFuzzer's entry point, which each target defines.
extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size);

namespace fuzz
{
/** The fuzzer's bytes as a received message; empty input gives the two-byte empty message. */
inline juce::MidiMessage toMessage (const juce::uint8* data, size_t size)
{
    if (size == 0)
    {
        const juce::uint8 empty[]{ 0xF0, 0xF7 };
        return juce::MidiMessage (empty, 2, 0.0);
    }

    return juce::MidiMessage (data, (int) size, 0.0);
}
} // namespace fuzz
