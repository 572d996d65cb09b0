#include "device/IRFileDecoder.h"
#include "support/IRFileGenerator.h"

#include <benchmark/benchmark.h>

#include <vector>

/** Decoding an IR file of range(0) words into the 8192-byte buffer. */
static void BM_DecodeIRFile (benchmark::State& state)
{
    const auto file = irfile::goodFile (irfile::makeWords ((size_t) state.range (0), 1));
    std::vector<juce::uint8> buffer (irBufferByteCount);

    for (auto _ : state)
    {
        auto ok = decodeIRFile (file, buffer.data(), irBufferWordCount);
        benchmark::DoNotOptimize (ok);
        benchmark::ClobberMemory();
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) file.getSize());
}

/** A plain pass over the same bytes (their XOR), as the yardstick for the decoder. */
static void BM_PlainPassOverIRFile (benchmark::State& state)
{
    const auto file = irfile::goodFile (irfile::makeWords ((size_t) state.range (0), 1));
    const auto* bytes = static_cast<const juce::uint8*> (file.getData());
    const auto size = file.getSize();

    for (auto _ : state)
    {
        juce::uint8 x = 0;

        for (size_t i = 0; i < size; ++i)
            x ^= bytes[i];

        benchmark::DoNotOptimize (x);
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) size);
}

BENCHMARK (BM_DecodeIRFile)->Arg (256)->Arg (2048);
BENCHMARK (BM_PlainPassOverIRFile)->Arg (256)->Arg (2048);
