#include "device/SysExCodec.h"
#include "support/IRFileGenerator.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
/** One pass over the bytes (their XOR): the yardstick for the decoder and the packer. */
juce::uint8 plainPass (const juce::uint8* bytes, size_t size) noexcept
{
    juce::uint8 x = 0;

    for (size_t i = 0; i < size; ++i)
        x ^= bytes[i];

    return x;
}

/** One upload chunk of IR bytes, as the worker packs it. */
juce::MemoryBlock chunkBytes()
{
    return irfile::littleEndianBytes (irfile::makeWords (1024 / 4, 3));
}
} // namespace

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
        auto x = plainPass (bytes, size);
        benchmark::DoNotOptimize (x);
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) size);
}

/** Packing one 1024-byte upload chunk 8-to-7, as every command 72 does. */
static void BM_Pack8To7 (benchmark::State& state)
{
    const auto chunk = chunkBytes();
    const auto* bytes = static_cast<const juce::uint8*> (chunk.getData());
    const auto size = (int) chunk.getSize();
    std::vector<juce::uint8> packed ((size_t) (8 * size + 6) / 7);

    for (auto _ : state)
    {
        auto written = pack8To7 (bytes, size, packed.data());
        benchmark::DoNotOptimize (written);
        benchmark::ClobberMemory();
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) size);
}

/** A plain pass over the same 1024 bytes. */
static void BM_PlainPassOverChunk (benchmark::State& state)
{
    const auto chunk = chunkBytes();
    const auto* bytes = static_cast<const juce::uint8*> (chunk.getData());

    for (auto _ : state)
    {
        auto x = plainPass (bytes, chunk.getSize());
        benchmark::DoNotOptimize (x);
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) chunk.getSize());
}

BENCHMARK (BM_DecodeIRFile)->Arg (256)->Arg (2048);
BENCHMARK (BM_PlainPassOverIRFile)->Arg (256)->Arg (2048);
BENCHMARK (BM_Pack8To7);
BENCHMARK (BM_PlainPassOverChunk);
