/*
 * Checks that SysExSplitter cuts raw bytes into messages at the headers it is set to look for, and
 * that decodeIRFile turns such messages into little-endian 32-bit words. Table cases either run a
 * fresh splitter through setData, its counts, splitAll and a final position, or build a file with
 * the irfile generator and decode it into a buffer prefilled with 0xAB. That way a write on
 * failure, or a write past the decoded words, shows up in one whole-buffer comparison. The last
 * tests check the 1 MiB file limit on blocks in memory, on files on disk read through a
 * byte-counting stream, and on streams whose length is wrong or unknown.
 */
#include <gtest/gtest.h>

#include "device/RegularFileInputStream.h"
#include "device/SysExCodec.h"
#include "support/IRFileGenerator.h"
#include "support/TestBytes.h"

#include <algorithm>
#include <functional>
#include <vector>

using testbytes::Bytes;

namespace
{
// Appends the parts in order into one vector; an empty list gives an empty vector.
Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes out;

    for (const auto& p : parts)
        out.insert (out.end(), p.begin(), p.end());

    return out;
}

// Copies the bytes into a new juce::MemoryBlock, the form in which decodeIRFile takes its file.
juce::MemoryBlock blockOf (const Bytes& bytes)
{
    return juce::MemoryBlock (bytes.data(), bytes.size());
}

Bytes bytesOf (const juce::MemoryBlock& block)
{
    return testbytes::of (block);
}

/** Every message the splitter returns, each into an emptied block. */
std::vector<Bytes> splitAll (SysExSplitter& splitter)
{
    std::vector<Bytes> messages;
    juce::MemoryBlock block;

    // Bounded: a splitter can never return more messages than it has bytes.
    for (size_t guard = 0; guard <= splitter.getDataSize(); ++guard)
    {
        // getNextMessage appends to the block it is given, as
        // AppendsToTheCallersBlockAndRewindsOnNewData shows, so without this reset each entry
        // would also hold every earlier message.
        block.reset();

        // The first false ends the list; the guard only stops a splitter that keeps answering
        // true, after getDataSize() + 1 rounds.
        if (! splitter.getNextMessage (block))
            break;

        messages.push_back (bytesOf (block));
    }

    return messages;
}

/** Passes another stream through and counts the bytes read from it. */
struct ByteCountingStream final : public juce::InputStream
{
    explicit ByteCountingStream (juce::InputStream& s)
        : source (s)
    {
    }

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source.setPosition (newPosition); }

    // Forwards the read and adds what came back to the count; std::max keeps a negative return
    // from lowering it.
    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto n = source.read (destBuffer, maxBytesToRead);
        bytesRead += std::max (n, 0);
        return n;
    }

    // Held by reference, so the wrapped stream must outlive this one; in the test both live in the
    // same scope.
    juce::InputStream& source;
    juce::int64 bytesRead = 0;
};

// msgA is 9 bytes and msgB 8, each with model 0x10 at index 4; the split table's final positions
// are sums of these lengths, such as 17 for the two back to back.
const Bytes msgA{ 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x01, 0x02, 0x03, 0xF7 };
const Bytes msgB{ 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x7B, 0x11, 0xF7 };
// Same maker bytes with model 0x06, so a splitter set to 0x10 starts no message here.
const Bytes msgOtherModel{ 0xF0, 0x00, 0x3A, 0x5C, 0x06, 0x64, 0x00, 0xF7 };
// Only the five header bytes with nothing after them; the table shows that this starts no message.
const Bytes bareHeader{ 0xF0, 0x00, 0x3A, 0x5C, 0x10 };
} // namespace

//==============================================================================
struct SplitCase
{
    const char* name;
    Bytes data;
    juce::uint8 model;
    int expectedCount;
    std::vector<Bytes> expectedMessages;
    // Where getPosition stands once splitAll has drained everything: 21 for four junk bytes plus
    // 17, but 9 for msgA plus a bare header, since the bare header is not consumed.
    juce::uint32 expectedFinalPosition;
};

TEST (SysExSplitter, SplitsBlocksByHeaderAsTabled)
{
    // The F7 at index 6 is followed by 0x05, not by a header, so the message runs on to the F7
    // before msgB's header and keeps all 9 bytes.
    const Bytes withInnerF7{ 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x01, 0xF7, 0x05, 0xF7 };

    // Under model 0x10 the msgOtherModel header is no boundary, so msgA and it come out as one
    // 17-byte message and msgB follows, ending at 25; under 0xFE the same bytes give three
    // messages.
    const std::vector<SplitCase> cases{
        { "two messages back to back", concat ({ msgA, msgB }), 0x10, 2, { msgA, msgB }, 17 },
        { "junk before the first header is skipped", concat ({ { 0x01, 0xF7, 0xF0, 0x00 }, msgA, msgB }), 0x10, 2, { msgA, msgB }, 21 },
        { "a trailing byte joins the last message", concat ({ msgA, msgB, { 0x42 } }), 0x10, 2, { msgA, concat ({ msgB, { 0x42 } }) }, 18 },
        { "a bare header at the end starts no message", concat ({ msgA, bareHeader }), 0x10, 1, { msgA }, 9 },
        { "an F7 not followed by a header does not end a message", concat ({ withInnerF7, msgB }), 0x10, 2, { withInnerF7, msgB }, 17 },
        { "another model byte is no header", concat ({ msgA, msgOtherModel, msgB }), 0x10, 2, { concat ({ msgA, msgOtherModel }), msgB }, 25 },
        { "0xFE matches every model of the maker", concat ({ msgA, msgOtherModel, msgB }), 0xFE, 3, { msgA, msgOtherModel, msgB }, 25 },
        { "0xFF matches any SysEx message", { 0xF0, 0x01, 0xF7, 0xF0, 0x02, 0x03, 0xF7 }, 0xFF, 2, { { 0xF0, 0x01, 0xF7 }, { 0xF0, 0x02, 0x03, 0xF7 } }, 7 },
        { "no header at all", { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07 }, 0x10, 0, {}, 0 },
        { "a lone header byte under 0xFF", { 0x00, 0xF0 }, 0xFF, 0, {}, 0 },
        { "header plus one byte is one message", concat ({ bareHeader, { 0x7B } }), 0x10, 1, { concat ({ bareHeader, { 0x7B } }) }, 6 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SysExSplitter splitter;
        // Every case expects setData to accept its data, junk or not; the size reported is the
        // whole input, skipped junk included, and reading starts at position 0.
        EXPECT_TRUE (splitter.setData (c.data.data(), c.data.size(), c.model));
        EXPECT_EQ (splitter.countMessages(), c.expectedCount);
        EXPECT_EQ (splitter.getMessageCount(), c.expectedCount);
        EXPECT_EQ (splitter.getDataSize(), c.data.size());
        EXPECT_EQ (splitter.getPosition(), 0u);

        EXPECT_EQ (splitAll (splitter), c.expectedMessages);
        EXPECT_EQ (splitter.getPosition(), c.expectedFinalPosition);

        // Once exhausted it stays exhausted, without moving.
        juce::MemoryBlock block;
        EXPECT_FALSE (splitter.getNextMessage (block));
        EXPECT_EQ (block.getSize(), 0u);
        EXPECT_EQ (splitter.getPosition(), c.expectedFinalPosition);
    }
}

TEST (SysExSplitter, FreshAndEmptySplittersYieldNothing)
{
    // A splitter never given data behaves like one given zero bytes: no messages, and size and
    // position both 0.
    SysExSplitter fresh;
    juce::MemoryBlock block;
    EXPECT_EQ (fresh.countMessages(), 0);
    EXPECT_EQ (fresh.getDataSize(), 0u);
    EXPECT_EQ (fresh.getPosition(), 0u);
    EXPECT_FALSE (fresh.getNextMessage (block));

    SysExSplitter empty;
    // A null pointer with a size of 0 is accepted and yields nothing.
    EXPECT_TRUE (empty.setData (nullptr, 0, 0x10));
    EXPECT_EQ (empty.countMessages(), 0);
    EXPECT_FALSE (empty.getNextMessage (block));
    // The failed read appends nothing, so the block stays as empty as it started.
    EXPECT_EQ (block.getSize(), 0u);
}

TEST (SysExSplitter, AppendsToTheCallersBlockAndRewindsOnNewData)
{
    const auto data = concat ({ msgA, msgB });
    SysExSplitter splitter;
    splitter.setData (data.data(), data.size(), 0x10);

    // Prefilled with two bytes to show that the message is added after them rather than replacing
    // them.
    juce::MemoryBlock block ("xy", 2);
    ASSERT_TRUE (splitter.getNextMessage (block));
    EXPECT_EQ (bytesOf (block), concat ({ { 'x', 'y' }, msgA }));

    // New data replaces the old, is counted afresh and is read from its start.
    const auto other = concat ({ msgB, msgB, msgB });
    splitter.setData (other.data(), other.size(), 0x10);
    EXPECT_EQ (splitter.countMessages(), 3);
    EXPECT_EQ (splitter.getPosition(), 0u);
    EXPECT_EQ (splitAll (splitter), (std::vector<Bytes>{ msgB, msgB, msgB }));
}

TEST (SysExSplitter, KeepsItsOwnCopyOfTheData)
{
    auto data = concat ({ msgA, msgB });
    SysExSplitter splitter;
    splitter.setData (data.data(), data.size(), 0x10);
    // Zeroing the caller's vector after setData changes nothing the splitter returns, so setData
    // keeps its own copy.
    std::fill (data.begin(), data.end(), juce::uint8{ 0 });

    EXPECT_EQ (splitAll (splitter), (std::vector<Bytes>{ msgA, msgB }));
}

//==============================================================================
TEST (IRFileDecoder, XorWordsOfNothingIsZeroAndOtherwiseTheXor)
{
    const juce::uint32 words[]{ 0x12345678u, 0xFFFFFFFFu, 0x0F0F0F0Fu };
    // A null pointer gives 0 even with a count of 3, as does a count of 0 on real words.
    EXPECT_EQ (xorWords (nullptr, 3), 0u);
    EXPECT_EQ (xorWords (words, 0), 0u);
    EXPECT_EQ (xorWords (words, 1), 0x12345678u);
    EXPECT_EQ (xorWords (words, 3), 0x12345678u ^ 0xFFFFFFFFu ^ 0x0F0F0F0Fu);
}

TEST (IRFileDecoder, WordEncodingIgnoresTheFifthBytesUpperBits)
{
    // Hand-written data message: n = 3, then three words of five 7-bit groups.
    const Bytes payload{ 0x03, 0x00,
                         0x78, 0x2C, 0x51, 0x11, 0x01,
                         0x78, 0x2C, 0x51, 0x11, 0x71,
                         0x7F, 0x7F, 0x7F, 0x7F, 0x0F };
    // Each word goes in five 7-bit groups, lowest first: 0x12345678 gives 0x78, 0x2C, 0x51, 0x11
    // and 0x01, the fifth group holding bits 28 to 31. The second word's fifth byte is 0x71, whose
    // upper bits are dropped, so it decodes to the same word.
    const auto file = blockOf (testbytes::frame (0x10, 0x7B, payload));

    // The 0xAB fill marks every byte the decoder does not write.
    std::vector<juce::uint8> buffer (irBufferByteCount, 0xAB);
    ASSERT_TRUE (decodeIRFile (file, buffer.data(), irBufferWordCount));

    // Words are written little-endian, so 0x12345678 lands as 78 56 34 12; byte 12 keeps 0xAB
    // because only three words were announced.
    const Bytes expected{ 0x78, 0x56, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF };
    EXPECT_EQ (Bytes (buffer.begin(), buffer.begin() + 12), expected);
    EXPECT_EQ (buffer[12], 0xAB);

    // The generator agrees with the hand-written encoding.
    EXPECT_EQ (irfile::encodeWord (0x12345678u), (std::vector<juce::uint8>{ 0x78, 0x2C, 0x51, 0x11, 0x01 }));
    // The all-ones word has 0x0F in its fifth group, since only four bits remain above bit 27.
    EXPECT_EQ (irfile::encodeWord (0xFFFFFFFFu), (std::vector<juce::uint8>{ 0x7F, 0x7F, 0x7F, 0x7F, 0x0F }));
}

TEST (IRFileDecoder, AFullVornexFileHasTheDocumentedSizeAndDecodesToItsWords)
{
    const auto words = irfile::makeWords (2048, 7);
    const auto file = irfile::goodFile (words);
    // A 12-byte start message, eight data messages of 1290 bytes each (256 words of five bytes,
    // 1280, plus 10 bytes of framing) and a 13-byte end message: 12 + 10320 + 13 = 10345.
    EXPECT_EQ (file.getSize(), 12u + 8u * 1290u + 13u);
    EXPECT_EQ (file.getSize(), 10345u);

    std::vector<juce::uint8> buffer (irBufferByteCount, 0xAB);
    ASSERT_TRUE (decodeIRFile (file, buffer.data(), irBufferWordCount));
    // The whole buffer is compared, so irBufferByteCount is exactly the 8192 bytes of 2048 words.
    EXPECT_EQ (buffer, bytesOf (irfile::littleEndianBytes (words)));

    // A null buffer only checks the file.
    EXPECT_TRUE (decodeIRFile (file, nullptr, irBufferWordCount));
}

//==============================================================================
namespace
{
struct DecodeCase
{
    const char* name;
    // Called inside the loop, so each case builds its file afresh.
    std::function<juce::MemoryBlock()> makeFile;
    bool expectOk;
    irfile::Words expectedWords; // the words at the front of the buffer on success
};

// Ten words, and six for moreWords, so both together still fit one buffer.
const irfile::Words fewWords = irfile::makeWords (10, 3);
const irfile::Words moreWords = irfile::makeWords (6, 11);

// Four words per data message by default, so fewWords spreads over several data messages.
irfile::Recipe recipeOf (const irfile::Words& words, size_t perMessage = 4)
{
    irfile::Recipe recipe;
    recipe.words = words;
    recipe.wordsPerMessage = perMessage;
    return recipe;
}

// Appends the blocks in order, like concat but on juce::MemoryBlock.
juce::MemoryBlock joined (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock out;

    for (const auto& p : parts)
        out.append (p.getData(), p.getSize());

    return out;
}

// Takes the block by value, so the flip lands in a copy; the index is not checked against the
// size.
juce::MemoryBlock withByteFlipped (juce::MemoryBlock block, size_t index)
{
    static_cast<juce::uint8*> (block.getData())[index] ^= 0x01;
    return block;
}

irfile::Words concatWords (const irfile::Words& a, const irfile::Words& b)
{
    auto out = a;
    out.insert (out.end(), b.begin(), b.end());
    return out;
}

/** A full 2048-word file cut at a message boundary: its start message and the first
    dataMessages of its eight data messages (1290 bytes each), no end message. */
juce::MemoryBlock cutAfterDataMessages (const irfile::Words& words, size_t dataMessages)
{
    auto file = irfile::goodFile (words);
    // With four data messages this keeps 12 + 5160 = 5172 bytes; with all eight it keeps
    // everything but the 13-byte end message.
    file.setSize (12 + 1290 * dataMessages);
    return file;
}

// A full buffer's worth of words, 2048.
const irfile::Words fullWords = irfile::makeWords (2048, 17);
} // namespace

TEST (IRFileDecoder, DecodesOrRejectsFilesAsTabled)
{
    using namespace irfile;

    // In "bad checksum in a data message", 12 skips the start message, 8 skips the first data
    // message's six header and function bytes and two count bytes, and 5 × 4 reaches the first
    // byte of its fifth word, so that message's checksum no longer holds. The model byte is read
    // at offset 4 of the file: six junk bytes put 0x10 there, while four put the real message's F0
    // there, and then no message matches.
    const std::vector<DecodeCase> cases{
        { "well-formed file with several data messages", []
          { return build (recipeOf (fewWords)); },
          true, fewWords },
        { "data messages alone",
          []
          { auto s = recipeOf (fewWords); s.withStart = false; s.withEnd = false; return build (s); },
          true, fewWords },
        { "start without end",
          []
          { auto s = recipeOf (fewWords); s.withEnd = false; return build (s); },
          true, fewWords },
        { "start without end, announcing one word more than it carries",
          []
          { auto s = recipeOf (fewWords); s.withEnd = false; s.announcedWordCount = (long long) fewWords.size() + 1; return build (s); },
          false,
          {} },
        { "start without end, announcing one word less than it carries",
          []
          { auto s = recipeOf (fewWords); s.withEnd = false; s.announcedWordCount = (long long) fewWords.size() - 1; return build (s); },
          false,
          {} },
        { "a 2048-word file cut after its fourth data message", []
          { return cutAfterDataMessages (fullWords, 4); },
          false,
          {} },
        { "a 2048-word file cut after its last data message, before the end message", []
          { return cutAfterDataMessages (fullWords, 8); },
          true, fullWords },
        { "end without start fails, the expected count being 0",
          []
          { auto s = recipeOf (fewWords); s.withStart = false; return build (s); },
          false,
          {} },
        { "end value differs from the XOR",
          []
          { auto s = recipeOf (fewWords); s.overrideXor = true; s.xorValue = xorOf (fewWords) ^ 0x80000000u; return build (s); },
          false,
          {} },
        { "start announces one word less",
          []
          { auto s = recipeOf (fewWords); s.announcedWordCount = (long long) fewWords.size() - 1; return build (s); },
          false,
          {} },
        { "start announces one word more",
          []
          { auto s = recipeOf (fewWords); s.announcedWordCount = (long long) fewWords.size() + 1; return build (s); },
          false,
          {} },
        { "bad checksum in a data message",
          []
          { auto f = build (recipeOf (fewWords)); return withByteFlipped (f, 12 + 8 + 5 * 4); },
          false,
          {} },
        { "bad checksum in a message after the end message",
          []
          {
              // Byte 9 lies in the first word of this two-word message, so only the checksum of
              // the trailing message fails, and the file is refused even though its end message
              // checked out.
              auto bad = withByteFlipped (dataMessage (moreWords.data(), 2), 9);
              return joined ({ build (recipeOf (fewWords)), bad });
          },
          false,
          {} },
        { "two identical start messages",
          []
          {
              // A start message with the same values as the file's own one sits before it; the
              // repeated start refuses the file.
              return joined ({ startMessage (1, (juce::uint32) fewWords.size()), build (recipeOf (fewWords)) });
          },
          false,
          {} },
        { "two end messages",
          []
          { return joined ({ build (recipeOf (fewWords)), endMessage (xorOf (fewWords)) }); },
          false,
          {} },
        { "start and end without data",
          []
          { return joined ({ startMessage (1, 0), endMessage (0) }); },
          false,
          {} },
        { "data messages of zero words",
          []
          { return joined ({ dataMessage (nullptr, 0), dataMessage (nullptr, 0) }); },
          false,
          {} },
        { "junk in front of the first header is skipped",
          []
          { return joined ({ juce::MemoryBlock ("\x01\x02\xF7\xF0\x10\x00", 6), build (recipeOf (fewWords)) }); },
          true, fewWords },
        { "junk that moves another byte to offset 4 leaves no header for that model",
          []
          { return joined ({ juce::MemoryBlock ("\x01\x02\xF7\xF0", 4), build (recipeOf (fewWords)) }); },
          false,
          {} },
        { "one byte after the last F7",
          []
          { return joined ({ build (recipeOf (fewWords)), juce::MemoryBlock ("\x05", 1) }); },
          false,
          {} },
        { "a bare header at the end is ignored",
          []
          { return joined ({ build (recipeOf (fewWords)), juce::MemoryBlock ("\xF0\x00\x3A\x5C\x10", 5) }); },
          true, fewWords },
        { "data after the end message are appended unchecked",
          []
          { return joined ({ build (recipeOf (fewWords)), dataMessage (moreWords.data(), moreWords.size()) }); },
          true, concatWords (fewWords, moreWords) },
        { "messages in another order, the end check holding when the end arrives",
          []
          {
              // The end message arrives after the data and the start, and its XOR over fewWords
              // holds for what has come by then; moreWords after it are appended unchecked.
              return joined ({ dataMessage (fewWords.data(), fewWords.size()),
                               startMessage (5, (juce::uint32) fewWords.size()),
                               endMessage (xorOf (fewWords)),
                               dataMessage (moreWords.data(), moreWords.size()) });
          },
          true, concatWords (fewWords, moreWords) },
        { "a data message claiming more words than it carries gives zero words",
          []
          {
              // The start announces 5 and the data message claims 5 but carries 3; the two missing
              // words decode as zeros, so the end XOR over the three real words still holds.
              return joined ({ startMessage (1, 5), dataMessage (fewWords.data(), 3, 0x10, 5),
                               endMessage (fewWords[0] ^ fewWords[1] ^ fewWords[2]) });
          },
          true, irfile::Words{ fewWords[0], fewWords[1], fewWords[2], 0, 0 } },
        { "a message with another model byte spoils the message before it",
          []
          {
              auto s = recipeOf (fewWords);
              s.withStart = false;
              s.withEnd = false;
              // With model 0x06 this message has no header for the 0x10 splitter, so its bytes
              // join the data message before it, and that message is then refused.
              auto other = dataMessage (moreWords.data(), 2, 0x06);
              return joined ({ build (s), other, dataMessage (moreWords.data(), 2) });
          },
          false,
          {} },
        { "an unknown function byte",
          []
          { return joined ({ build (recipeOf (fewWords)), frame (0x10, 0x64, { 0x00, 0x00 }) }); },
          false,
          {} },
        { "a message shorter than six bytes (file of model byte 0xFF)",
          []
          {
              // Under model 0xFF every F0 starts a message, so F0 F7 is a two-byte message, below
              // six bytes, and refuses the file; the next case shows that the rest decodes.
              return joined ({ dataMessage (fewWords.data(), 2, 0xFF), juce::MemoryBlock ("\xF0\xF7", 2) });
          },
          false,
          {} },
        { "the same file without the short message decodes",
          []
          { return dataMessage (fewWords.data(), 2, 0xFF); },
          true, irfile::Words{ fewWords[0], fewWords[1] } },
        { "a file of an older model with its own start layout",
          []
          { auto s = recipeOf (fewWords, 32); s.model = 0x06; s.irId = 300; return build (s); },
          true, fewWords },
        { "a file of another model with a one-byte identifier",
          []
          { auto s = recipeOf (fewWords, 3); s.model = 0x05; return build (s); },
          true, fewWords },
        { "empty file", []
          { return juce::MemoryBlock(); },
          false,
          {} },
        { "a file shorter than a header", []
          { return juce::MemoryBlock ("\xF0\x00\x3A", 3); },
          false,
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = c.makeFile();

        std::vector<juce::uint8> buffer (irBufferByteCount, 0xAB);
        // The full capacity, irBufferWordCount, is passed in words.
        const auto ok = decodeIRFile (file, buffer.data(), irBufferWordCount);
        EXPECT_EQ (ok, c.expectOk);

        // All 0xAB, with the expected words over its front only when the case succeeds.
        auto expected = std::vector<juce::uint8> (irBufferByteCount, 0xAB);

        if (c.expectOk)
        {
            const auto front = bytesOf (littleEndianBytes (c.expectedWords));
            std::copy (front.begin(), front.end(), expected.begin());
        }

        // On success the words sit at the front and the rest is as it was; on failure
        // nothing is written.
        EXPECT_EQ (buffer, expected);
    }
}

TEST (IRFileDecoder, FailsAFileThatDoesNotFitTheBufferInsteadOfCuttingIt)
{
    // Words in the file against capacity in words; 2304 is 256 words over, and a capacity of 0
    // refuses even one word.
    struct CapacityCase
    {
        size_t words;
        size_t capacity;
        bool expectOk;
    };

    const CapacityCase cases[]{
        { 2048, 2048, true },
        { 2049, 2048, false },
        { 2304, 2048, false },
        { 4, 4, true },
        { 5, 4, false },
        { 1, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.words) + " words into " + juce::String (c.capacity));
        const auto words = irfile::makeWords (c.words, 21);
        const auto file = irfile::goodFile (words);

        // Room for the whole file plus a guard zone: nothing may land past the capacity.
        std::vector<juce::uint8> buffer (c.words * 4 + 64, 0xAB);
        // The buffer holds every word plus 64 bytes, so a write beyond the capacity lands in bytes
        // the loop below checks.
        EXPECT_EQ (decodeIRFile (file, buffer.data(), c.capacity), c.expectOk);

        // Every byte from capacity × 4 onward must keep 0xAB, success or not; for 2049 words into
        // 2048 those are bytes 8192 to 8259.
        for (size_t i = c.capacity * 4; i < buffer.size(); ++i)
            ASSERT_EQ (buffer[i], 0xAB) << "byte " << i << " past the capacity was written";

        if (c.expectOk)
            EXPECT_EQ (Bytes (buffer.begin(), buffer.begin() + (long) (c.words * 4)),
                       bytesOf (irfile::littleEndianBytes (words)));
        else
            EXPECT_EQ (buffer, Bytes (buffer.size(), 0xAB));
    }
}

TEST (IRFileDecoder, FailsAFileLargerThanTheByteLimit)
{
    // A well-formed IR at the end of zero junk that the splitter skips (byte 4 is the model
    // byte): only the size tells the two files apart.
    const auto words = irfile::makeWords (2048, 23);
    const auto ir = irfile::goodFile (words);

    for (const auto size : { irFileByteLimit, irFileByteLimit + 1 })
    {
        SCOPED_TRACE (juce::String (size) + " bytes");
        // A zero-filled block of the given size; byte 4 is set to 0x10 so that the model read from
        // offset 4 is the IR's.
        juce::MemoryBlock file (static_cast<size_t> (size), true);
        file[4] = 0x10;
        // The IR fills the last ir.getSize() bytes; the int cast holds since both sizes are near 1
        // MiB.
        file.copyFrom (ir.getData(), static_cast<int> (file.getSize() - ir.getSize()), ir.getSize());

        std::vector<juce::uint8> buffer (irBufferByteCount, 0xAB);
        // Exactly irFileByteLimit bytes decode; one byte more is refused, and the buffer is left
        // untouched.
        const bool withinLimit = size <= irFileByteLimit;
        EXPECT_EQ (decodeIRFile (file, buffer.data(), irBufferWordCount), withinLimit);
        EXPECT_EQ (buffer, withinLimit ? bytesOf (irfile::littleEndianBytes (words)) : Bytes (irBufferByteCount, 0xAB));
    }
}

TEST (IRFileDecoder, ReadingAFileOverTheByteLimitFailsWithoutReadingIt)
{
    struct ReadCase
    {
        const char* name;
        juce::int64 size; // of a file with a good IR at its end; 0 for the link
        bool linkToZeroDevice;
        bool expectRead;
    };

    // The limit is 1 MiB; pinned here as a figure, not through the constant.
    const ReadCase cases[]{
        { "exactly the limit", 1048576, false, true },
        { "one byte over the limit", 1048577, false, false },
        { "a sparse file of 3 GiB", juce::int64{ 3 } << 30, false, false },
        { "a link to /dev/zero, which never ends", 0, true, false },
    };

    const auto ir = irfile::goodFile (irfile::makeWords (2048, 29));
    // One temporary path is reused by every case.
    const juce::TemporaryFile temporary (".syx");
    const auto& file = temporary.getFile();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Deleting first lets both createSymbolicLink and writeAtEndOfHole start from no file.
        file.deleteFile();

        if (c.linkToZeroDevice)
        {
            ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (file, true));
        }
        else
        {
            // Writes the IR at the end of a file of the given size, the front left as a hole; the
            // size check confirms the file came out as asked.
            ASSERT_TRUE (irfile::writeAtEndOfHole (file, c.size, ir));
            ASSERT_EQ (file.getSize(), c.size);
        }

        // As readIRFile reads it, through a stream that counts what is read. What the block
        // held stays in front; a refused file adds nothing at all, and its size alone
        // refuses it: not a byte of it is read.
        RegularFileInputStream in (file);
        ByteCountingStream counted (in);
        juce::MemoryBlock data ("xy", 2);
        // The && skips readIRFileStream when the file did not open, so a case expecting false
        // reads nothing either way.
        EXPECT_EQ (in.openedOk() && readIRFileStream (counted, data), c.expectRead);
        // A file that is read is read byte for byte, 1048576 bytes in the limit case; a refused
        // one is not read at all, so the decision comes from the length alone.
        EXPECT_EQ (counted.bytesRead, c.expectRead ? c.size : 0);

        if (c.expectRead)
        {
            ASSERT_EQ (static_cast<juce::int64> (data.getSize()), 2 + c.size);
            const auto* bytes = static_cast<const juce::uint8*> (data.getData());
            // 'xy' stays in front, then file bytes 0 to 4 read as zeros with 0x10 at offset 4.
            EXPECT_EQ (Bytes (bytes, bytes + 7), (Bytes{ 'x', 'y', 0x00, 0x00, 0x00, 0x00, 0x10 }));
            // The IR sits at the very end of what was appended.
            EXPECT_EQ (Bytes (bytes + data.getSize() - ir.getSize(), bytes + data.getSize()), bytesOf (ir));
        }
        else
        {
            EXPECT_EQ (bytesOf (data), (Bytes{ 'x', 'y' }));
        }
    }

    file.deleteFile();
    juce::MemoryBlock data;
    // With no file at the path readIRFile fails and leaves the empty block empty.
    EXPECT_FALSE (readIRFile (file, data));
    EXPECT_EQ (data.getSize(), 0u);
}

// A stream is read up to the length it gives, even when it holds more, as a file that
// grew after it was opened does; one that ends before that length, as a file that shrank
// does, fails. One whose length reads as 0 or is unknown is read no further than the
// limit and 1 byte.
TEST (IRFileDecoder, ReadingAStreamStopsAtItsLengthOrOneByteOverTheLimit)
{
    // Reports the claimed length while holding the whole block; the false makes MemoryInputStream
    // read from contents without a copy, so contents must outlive it, which the loop body ensures.
    struct ShortSpokenStream final : public juce::MemoryInputStream
    {
        ShortSpokenStream (const juce::MemoryBlock& block, juce::int64 claimedLength)
            : juce::MemoryInputStream (block, false)
            , claimed (claimedLength)
        {
        }

        juce::int64 getTotalLength() override { return claimed; }

        juce::int64 claimed;
    };

    struct StreamCase
    {
        const char* name;
        size_t holds;
        juce::int64 claims;
        bool expectRead;
        juce::int64 expectPosition;
    };

    // A length of 0 or -1 is read to 1048577, the limit plus one byte, which proves the data
    // exceeds the limit and refuses it. A real length caps the read, so 4 MiB claiming 10 stops at
    // 10 and succeeds, while 10 bytes claiming 20 run out at 10 and fail.
    const StreamCase cases[]{
        { "4 MiB that claim a length of 0", 4u << 20, 0, false, 1048577 },
        { "4 MiB of unknown length", 4u << 20, -1, false, 1048577 },
        { "exactly the limit, as claimed", 1048576, 1048576, true, 1048576 },
        { "4 MiB that claim 10 bytes", 4u << 20, 10, true, 10 },
        { "10 bytes that claim a length of 20", 10, 20, false, 10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock contents (c.holds, true);
        ShortSpokenStream in (contents, c.claims);

        juce::MemoryBlock data ("xy", 2);
        EXPECT_EQ (readIRFileStream (in, data), c.expectRead);
        EXPECT_EQ (in.getPosition(), c.expectPosition);
        // The block grows by what was read only on success; otherwise it keeps just 'xy'.
        EXPECT_EQ (static_cast<juce::int64> (data.getSize()), 2 + (c.expectRead ? c.expectPosition : 0));
    }
}

// A file that grows between the open and the read, as one being written can, is read as
// it was at the open: what was appended is not read, and the read succeeds.
TEST (IRFileDecoder, ReadingAFileThatGrewAfterTheOpenTakesItsSizeAtTheOpen)
{
    const auto ir = irfile::goodFile (irfile::makeWords (2048, 31));
    const juce::TemporaryFile temporary (".syx");
    const auto& file = temporary.getFile();
    ASSERT_TRUE (irfile::writeTo (file, ir));

    RegularFileInputStream in (file);
    ASSERT_TRUE (in.openedOk());
    // Appended after the open, so the file is now 8 bytes longer than the length the stream took
    // at the open.
    ASSERT_TRUE (file.appendData ("appended", 8));
    ASSERT_EQ (file.getSize(), static_cast<juce::int64> (ir.getSize()) + 8);

    juce::MemoryBlock data ("xy", 2);
    EXPECT_TRUE (readIRFileStream (in, data));
    // Only the bytes present at the open arrive, after 'xy'.
    EXPECT_EQ (bytesOf (data), concat ({ { 'x', 'y' }, bytesOf (ir) }));
}
