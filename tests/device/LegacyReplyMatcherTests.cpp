/*
 * Checks LegacyDeviceState::matchReply for model 0x06: whether an incoming message answers the
 * transaction in flight, how many replies that transaction then expects, and which broadcasts set
 * a flag or fill a cached record. Rows of MatchCase (a name, the in-flight function, the message,
 * whether it is a reply and the expected reply count) go through the shared
 * matchertest::runMatchCases. Other tests read the state's flags through setFlags, one lock at a
 * time. Further tests cover the cache calls on null or wrong messages, the resync options, and
 * that building the state opens no audio device.
 */
#include <gtest/gtest.h>

#include "device/LegacyReplyMatcher.h"
#include "device/SysExTransaction.h"
#include "support/ReplyMatcherCases.h"
#include "support/TestBytes.h"

#include <memory>

using matchertest::MatchCase;
using matchertest::noTransaction;
using testbytes::Bytes;
using testbytes::groups;
using testbytes::withBadChecksum;

namespace
{
// The model byte of every message msg builds and of every request.
constexpr juce::uint8 model = 0x06;

// Requests carry model 0x06 too, so only the function differs between them.
std::unique_ptr<SysExTransaction> makeRequest (int function)
{
    return matchertest::makeRequest (function, model);
}

Bytes msg (int function, const Bytes& payload = {})
{
    return testbytes::frame (model, (juce::uint8) function, payload);
}

// A function-100 message whose first payload byte echoes a function and whose second holds a
// result code, 0 by default.
Bytes statusAnswer (juce::uint8 echoed, juce::uint8 result = 0)
{
    return msg (100, { echoed, result });
}

/** A multi-message start whose second field (14 bits at byte 7) is n. */
Bytes multiMsgStart (juce::uint32 n)
{
    // The leading 0x00 fills byte 6, so the two groups of n land at bytes 7 and 8.
    Bytes payload{ 0x00 };
    auto field = groups (n, 2);
    payload.insert (payload.end(), field.begin(), field.end());
    return msg (50, payload);
}

/** An older-model system-data start whose first field (21 bits at byte 6) is v. */
Bytes systemDataStart (juce::uint32 v)
{
    return msg (97, groups (v, 3));
}

/** An effect start whose second field (14 bits at byte 8) is w. */
Bytes effectStart (juce::uint32 w)
{
    // Two zero bytes fill bytes 6 and 7 before w's groups at 8 and 9, and one zero byte follows
    // them.
    Bytes payload{ 0x00, 0x00 };
    auto field = groups (w, 2);
    payload.insert (payload.end(), field.begin(), field.end());
    payload.push_back (0x00);
    return msg (116, payload);
}

// Runs every row against a LegacyDeviceState with model 0x06.
void runMatchCases (const MatchCase* begin, const MatchCase* end)
{
    matchertest::runMatchCases<LegacyDeviceState> (begin, end, model);
}

//==============================================================================
/** Which flags of the state are set, as letters, for compact comparison. */
std::string setFlags (LegacyDeviceState& s)
{
    std::string flags;
    auto add = [&flags] (bool set, char letter)
    { if (set) flags += letter; };

    {
        // Each flag is read under the lock that guards it, one lock at a time; the letters come
        // out in the fixed order T U L K M P R E S, which every expected string follows.
        const juce::ScopedLock sl (s.tempoTunerLock);
        add (s.tempoTick, 'T');
        add (s.tunerChanged, 'U');
    }
    {
        const juce::ScopedLock sl (s.looperLock);
        add (s.looperChanged, 'L');
    }
    {
        const juce::ScopedLock sl (s.knobLock);
        add (s.knobChanged, 'K');
    }
    {
        const juce::ScopedLock sl (s.modifierLock);
        add (s.modifierChanged, 'M');
    }
    {
        const juce::ScopedLock sl (s.presetNumberLock);
        add (s.presetNumberChanged, 'P');
    }
    {
        const juce::ScopedLock sl (s.resyncLock);
        add (s.resyncPending, 'R');
    }
    {
        const juce::ScopedLock sl (s.editorLock);
        add (s.editorDisconnected, 'E');
    }
    {
        const juce::ScopedLock sl (s.statesLock);
        add (s.statesChanged, 'S');
    }

    return flags;
}
} // namespace

//==============================================================================
TEST (LegacyReplyMatcher, SameFunctionAnswersMatchOnlyTheirOwnRequest)
{
    // For each of these functions a reply matches only a request of the same function, not a
    // neighbour's and not an empty slot; for f = 1, f - 1 is 0 and repeats a value.
    const int sameFunction[]{ 1, 8, 15, 17, 18, 19, 21, 22, 23, 24, 26, 28, 32, 40,
                              42, 47, 48, 49, 53, 54, 58, 68, 69, 71, 72 };

    for (const int f : sameFunction)
    {
        SCOPED_TRACE (f);
        const auto reply = testbytes::message (msg (f, { 0x05 }));

        for (const int c : { noTransaction, 0, f - 1, f, f + 1 })
        {
            LegacyDeviceState state;
            auto request = c == noTransaction ? nullptr : makeRequest (c);
            EXPECT_EQ (state.matchReply (request.get(), reply), c == f) << "in flight " << c;

            if (request != nullptr)
            {
                // A same-function reply leaves the request expecting just one reply.
                EXPECT_EQ (request->expectedReplies, 1u);
            }
        }

        LegacyDeviceState state;
        auto request = makeRequest (f);
        // With a bad checksum it is no reply and sets no flag.
        EXPECT_FALSE (state.matchReply (request.get(), testbytes::message (withBadChecksum (msg (f, { 0x05 })))));
        EXPECT_EQ (setFlags (state), "");
    }
}

TEST (LegacyReplyMatcher, PairedAndAnnouncingRowsMatchTheirRequests)
{
    // A multi-message start expects n + 2 replies, so 16383, the largest 14-bit value, gives
    // 16385. A system data start expects v / 64 + 2, rounded down: 640 gives 12, 63 gives 2, 64
    // gives 3. An effect start expects w / 64 + 3: 63 gives 3, 256 gives 7. For patch-plus-cab
    // each set bit among the low four of the first payload byte adds 66 to 35: 0x09 has two and
    // gives 167, and 0x70 has none there and gives 35.
    const MatchCase cases[]{
        { "older query answer", 0, statusAnswer (0), true, 1 },
        { "older query answer, bad checksum", 0, withBadChecksum (statusAnswer (0)), false, 1 },
        { "query answer with a failure code", 0, statusAnswer (0, 3), true, 1 },
        { "status answer with nothing in flight", noTransaction, statusAnswer (0), false, 1 },
        { "status answer echoing another function", 1, statusAnswer (2), false, 1 },
        { "seven-byte status answer", 0, { 0xF0, 0x00, 0x3A, 0x5C, 0x72, 0x64, 0x00 }, false, 1 },
        { "status answer to a parameter request", 31, statusAnswer (31), true, 1 },
        { "five-byte message", 1, { 0xF0, 0x00, 0x3A, 0x5C, 0x06 }, false, 1 },

        { "param set for 2", 2, msg (2), true, 1 },
        { "param set for 46", 46, msg (2), true, 1 },
        { "param set for 1", 1, msg (2), false, 1 },
        { "modifier set for 7", 7, msg (7), true, 1 },
        { "modifier set for 59", 59, msg (7), true, 1 },
        { "modifier set for 46", 46, msg (7), false, 1 },
        { "query states, bad checksum", 14, withBadChecksum (msg (14)), true, 1 },
        { "set scene for 41", 41, msg (41), true, 1 },
        { "set scene for 14", 14, msg (41), true, 1 },
        { "set scene for 40", 40, msg (41), false, 1 },
        { "modifier for 43", 43, msg (44), true, 1 },
        { "modifier for 44", 44, msg (44), true, 1 },
        { "modifier for 45", 45, msg (44), false, 1 },
        { "function 15, bad checksum", 15, withBadChecksum (msg (15)), false, 1 },

        { "multi-message start for 18", 18, multiMsgStart (5), true, 7 },
        { "multi-message start for 1", 1, multiMsgStart (0), true, 2 },
        { "multi-message start for 43", 43, multiMsgStart (16383), true, 16385 },
        { "multi-message start for 2", 2, multiMsgStart (5), false, 1 },
        { "multi-message end for 43", 43, msg (51), true, 1 },
        { "multi-message end for 3", 3, msg (51), false, 1 },

        { "patch-plus-cab, no cab", 70, msg (70, { 0x00, 0x00 }), true, 35 },
        { "patch-plus-cab, one cab", 70, msg (70, { 0x04, 0x00 }), true, 101 },
        { "patch-plus-cab, two cabs", 70, msg (70, { 0x09, 0x00 }), true, 167 },
        { "patch-plus-cab, three cabs", 70, msg (70, { 0x0E, 0x00 }), true, 233 },
        { "patch-plus-cab, four cabs", 70, msg (70, { 0x0F, 0x00 }), true, 299 },
        { "patch-plus-cab, only high bits", 70, msg (70, { 0x70, 0x00 }), true, 35 },
        { "patch-plus-cab, all bits", 70, msg (70, { 0x7F, 0x00 }), true, 299 },
        { "patch-plus-cab for 3", 3, msg (70, { 0x0F }), false, 1 },

        { "system data start 640", 67, systemDataStart (640), true, 12 },
        { "system data start 63", 67, systemDataStart (63), true, 2 },
        { "system data start 64", 67, systemDataStart (64), true, 3 },
        { "system data start for 32", 32, systemDataStart (640), false, 1 },
        { "system data for 67", 67, msg (98), true, 1 },
        { "system data end for 67", 67, msg (99), true, 1 },
        { "system data end for 32", 32, msg (99), false, 1 },

        { "raw IR for 64", 64, msg (104), true, 1 },
        { "raw IR end for 25", 25, msg (105), false, 1 },

        { "effect start 63", 31, effectStart (63), true, 3 },
        { "effect start 64", 31, effectStart (64), true, 4 },
        { "effect start 256", 31, effectStart (256), true, 7 },
        { "effect start for 32", 32, effectStart (64), false, 1 },
        { "effect data", 31, msg (117), true, 1 },
        { "effect end", 31, msg (118), true, 1 },

        { "patch start for 3", 3, msg (119), true, 1 },
        { "patch data for 28", 28, msg (120), true, 1 },
        { "patch end for 70", 70, msg (121), true, 1 },
        { "patch start for 25", 25, msg (119), false, 1 },

        { "cab IR start for 25", 25, msg (122), true, 1 },
        { "cab IR start for 64", 64, msg (122), true, 1 },
        { "cab IR data for 68", 68, msg (123), true, 1 },
        { "cab IR end for 70", 70, msg (124), true, 1 },
        { "cab IR start for 3", 3, msg (122), false, 1 },
        { "cab IR start for 69", 69, msg (122), false, 1 },

        { "function in neither table", 60, msg (60), false, 1 },
        { "status answer echoing the command function", 1, statusAnswer (1), true, 1 },
    };

    // A bad checksum does not stop function 14 from matching, while function 15 and the status
    // answer are refused with one; a status answer matches when its echoed byte equals the
    // function in flight, a command's own function included.
    runMatchCases (std::begin (cases), std::end (cases));
}

TEST (LegacyReplyMatcher, AnotherMakersMessageIsNeverAReplyNorCached)
{
    // Bytes 1 to 3 are not the maker's identifier, but the checksum is right and the
    // function byte lines up with what is in flight or with a broadcast.
    auto foreign = [] (juce::uint8 function, Bytes payload)
    {
        // Bytes 1 to 3 are overwritten after framing, and the checksum is redone to fit them.
        auto b = testbytes::frame (0x10, function, payload);
        b[1] = 0x41;
        b[2] = 0x10;
        b[3] = 0x42;
        return testbytes::withGoodChecksum (b);
    };

    const MatchCase cases[]{
        { "function 1 for a command", 1, foreign (1, { 0, 0 }), false, 1 },
        { "status answer for the query", 0, foreign (100, { 0, 0 }), false, 1 },
        { "effect start for 31", 31, foreign (116, { 0, 0, 0, 1 }), false, 1 },
    };

    runMatchCases (std::begin (cases), std::end (cases));

    // Function bytes that set flags when the device sends them, as the broadcast table shows; from
    // another maker they must set none.
    const Bytes broadcasts[]{ foreign (13, { 1, 2, 3 }), foreign (20, { 1, 2 }), foreign (16, {}),
                              foreign (33, {}), foreign (100, { 66, 0 }) };

    for (const auto& b : broadcasts)
    {
        LegacyDeviceState state;
        EXPECT_FALSE (state.matchReply (nullptr, testbytes::message (b)));
        EXPECT_EQ (setFlags (state), "");
    }
}

TEST (LegacyReplyMatcher, AStatusAnswerEndsAParameterRequestWhateverCameBefore)
{
    // An effect start announces 7 replies; the device stops after two data messages
    // with a status answer, which completes the transaction instead of leaving it to
    // time out.
    LegacyDeviceState state;
    auto request = makeRequest (31);

    const Bytes replies[]{ effectStart (256), msg (117, { 1 }), statusAnswer (31, 1) };

    for (const auto& r : replies)
    {
        const auto m = testbytes::message (r);
        ASSERT_TRUE (state.matchReply (request.get(), m));
        // Each reply is added once it matches, so the transaction sees three replies.
        request->addReply (m);
    }

    // The status answer brings the expected count down from the 7 the effect start announced to
    // the 3 received, which completes the transaction.
    EXPECT_EQ (request->expectedReplies, 3u);
    EXPECT_EQ (request->getRawState(), SysExTransaction::complete);
}

//==============================================================================
TEST (LegacyReplyMatcher, BroadcastsSetTheirGroupsFlag)
{
    struct Case
    {
        const char* what;
        int inFlightFunction;
        Bytes message;
        bool isReply;
        const char* flags;
    };

    // Tuner and tempo set their flag even with a bad checksum, while a preset number or editor
    // disconnect with one sets nothing. A query states or preset number that was asked for is a
    // reply and sets no flag, but looper, knob and modifier broadcasts set theirs even when asked
    // for. A knob payload of two bytes is too short for an entry of three and sets nothing.
    const Case cases[]{
        { "tuner", noTransaction, msg (13, { 1, 2, 3 }), false, "U" },
        { "tuner, bad checksum", 13, withBadChecksum (msg (13, { 1, 2, 3 })), false, "U" },
        { "tempo", 16, msg (16), false, "T" },
        { "tempo, bad checksum", noTransaction, withBadChecksum (msg (16)), false, "T" },
        { "query states asked for", 14, msg (14), true, "" },
        { "query states unasked", 20, msg (14), false, "S" },
        { "query states, nothing in flight", noTransaction, withBadChecksum (msg (14)), false, "S" },
        { "preset number asked for", 20, msg (20, { 4, 1 }), true, "" },
        { "preset number unasked", 14, msg (20, { 4, 1 }), false, "P" },
        { "preset number, nothing in flight", noTransaction, msg (20, { 4, 1 }), false, "P" },
        { "preset number, bad checksum", noTransaction, withBadChecksum (msg (20, { 4, 1 })), false, "" },
        { "resync", 33, msg (33), false, "R" },
        { "looper asked for", 35, msg (35, { 1, 2 }), true, "L" },
        { "looper unasked", noTransaction, msg (35, { 1, 2 }), false, "L" },
        { "knob asked for", 56, msg (56, { 1, 2, 3 }), true, "K" },
        { "knob unasked", noTransaction, msg (56, { 1, 2, 3 }), false, "K" },
        { "knob with a broken pair", noTransaction, msg (56, { 1, 2 }), false, "" },
        { "modifier asked for", 57, msg (57, { 9 }), true, "M" },
        { "modifier unasked", 1, msg (57, { 9 }), false, "M" },
        { "editor disconnect unasked", noTransaction, statusAnswer (66), false, "E" },
        { "editor disconnect while a command is in flight", 1, statusAnswer (66), false, "E" },
        { "editor disconnect asked for", 66, statusAnswer (66), true, "" },
        { "editor disconnect, bad checksum", noTransaction, withBadChecksum (statusAnswer (66)), false, "" },
        { "seven-byte editor disconnect", noTransaction, { 0xF0, 0x00, 0x3A, 0x5C, 0x72, 0x64, 0x42 }, false, "" },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.what);
        LegacyDeviceState state;
        // A null request stands for nothing in flight.
        auto request = tc.inFlightFunction == noTransaction ? nullptr : makeRequest (tc.inFlightFunction);

        EXPECT_EQ (state.matchReply (request.get(), testbytes::message (tc.message)), tc.isReply);
        EXPECT_EQ (setFlags (state), tc.flags);
    }
}

TEST (LegacyReplyMatcher, CachedRecordsHoldTheLastBroadcast)
{
    LegacyDeviceState state;
    state.matchReply (nullptr, testbytes::message (msg (13, { 10, 20, 30 })));
    // The second tuner broadcast replaces the first; only the last values are kept.
    state.matchReply (nullptr, testbytes::message (msg (13, { 11, 21, 31 })));
    state.matchReply (nullptr, testbytes::message (msg (20, { 5, 6 })));
    state.matchReply (nullptr, testbytes::message (msg (35, { 7, 8 })));
    state.matchReply (nullptr, testbytes::message (msg (56, { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06 })));
    state.matchReply (nullptr, testbytes::message (msg (57, { 42 })));

    EXPECT_EQ (state.tunerData.value0, 11);
    EXPECT_EQ (state.tunerData.value1, 21);
    EXPECT_EQ (state.tunerData.value2, 31);
    EXPECT_EQ (state.presetNumber.value0, 5);
    EXPECT_EQ (state.presetNumber.value1, 6);
    // Looper bytes land in value1 and value2, and the single modifier byte in value2, leaving
    // value0 alone.
    EXPECT_EQ (state.looperState.value1, 7);
    EXPECT_EQ (state.looperState.value2, 8);
    // Six bytes give two entries of three: a wide value from two 7-bit bytes, low first, then a
    // narrow byte, so entry 0 is 0x01 | 0x02 << 7 = 257 and entry 1's narrow byte is 0x06.
    EXPECT_EQ (state.knobBroadcast.count, 2);
    EXPECT_EQ (state.knobBroadcast.wideValues[0], 0x01 | (0x02 << 7));
    EXPECT_EQ (state.knobBroadcast.narrowValues[1], 0x06);
    EXPECT_EQ (state.modifierBroadcast.value2, 42);

    // A later failed parse leaves the flag set: flags never go back.
    state.matchReply (nullptr, testbytes::message (msg (56, { 1 })));
    // U, L, K, M and P follow setFlags's fixed order; no tempo, resync, editor or states message
    // came, so those letters are absent.
    EXPECT_EQ (setFlags (state), "ULKMP");
}

TEST (LegacyReplyMatcher, CacheOperationsRefuseANullMessage)
{
    LegacyDeviceState state;
    // Each cache call refuses a null message and sets no flag.
    EXPECT_FALSE (state.cacheTunerData (nullptr));
    EXPECT_FALSE (state.cacheLooperState (nullptr));
    EXPECT_FALSE (state.cacheKnobBroadcast (nullptr));
    EXPECT_FALSE (state.cacheModifierBroadcast (nullptr));
    EXPECT_FALSE (state.cachePresetNumber (nullptr));
    EXPECT_EQ (setFlags (state), "");

    // A function-1 message is neither a tuner nor a preset-number broadcast, so both cache calls
    // refuse it.
    const auto wrongKind = testbytes::message (msg (1, { 1, 2, 3 }));
    EXPECT_FALSE (state.cacheTunerData (&wrongKind));
    EXPECT_FALSE (state.cachePresetNumber (&wrongKind));
    EXPECT_EQ (setFlags (state), "");

    const auto tuner = testbytes::message (msg (13, { 1, 2, 3 }));
    EXPECT_TRUE (state.cacheTunerData (&tuner));
    // noteTempoTick needs no message and sets T; with the cached tuner the flags read "TU".
    EXPECT_TRUE (state.noteTempoTick());
    EXPECT_EQ (setFlags (state), "TU");
}

TEST (LegacyReplyMatcher, ResyncHonoursSkipOnceAndTimeStamp)
{
    LegacyDeviceState state;
    const auto resync = testbytes::message (msg (33));

    state.matchReply (nullptr, resync);
    EXPECT_TRUE (state.resyncPending);
    EXPECT_EQ (state.resyncTime, 0u); // nothing asks for the time stamp by default

    LegacyDeviceState skipping;
    // resyncSkipOnce swallows exactly one resync and clears itself, so the second resync sets the
    // flag.
    skipping.resyncSkipOnce = true;
    skipping.matchReply (nullptr, resync);
    EXPECT_FALSE (skipping.resyncPending);
    EXPECT_FALSE (skipping.resyncSkipOnce);
    skipping.matchReply (nullptr, resync);
    EXPECT_TRUE (skipping.resyncPending);

    LegacyDeviceState stamping;
    // With resyncStampTime set, resyncTime takes the millisecond counter at the match, between the
    // two readings around it.
    stamping.resyncStampTime = true;
    const auto before = juce::Time::getMillisecondCounter();
    stamping.matchReply (nullptr, resync);
    const auto after = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (stamping.resyncPending);
    EXPECT_GE (stamping.resyncTime, before);
    EXPECT_LE (stamping.resyncTime, after);
}

TEST (LegacyReplyMatcher, BuildingTheStateOpensNoAudioDevice)
{
    LegacyDeviceState state;
    // Building the state leaves deviceManager with no current device.
    EXPECT_EQ (state.deviceManager.getCurrentAudioDevice(), nullptr);

    const juce::AudioDeviceManager::AudioDeviceSetup defaults;
    // spareSetup equals a default-constructed setup: buffer size 0, sample rate 0 and no output
    // device name.
    EXPECT_EQ (state.deviceManager.spareSetup, defaults);
    EXPECT_EQ (state.deviceManager.spareSetup.bufferSize, 0);
    EXPECT_EQ (state.deviceManager.spareSetup.sampleRate, 0.0);
    EXPECT_TRUE (state.deviceManager.spareSetup.outputDeviceName.isEmpty());
}
