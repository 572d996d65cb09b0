/*
 * Tests the third-generation reply matcher and its per-controller display cache, using helpers
 * that build framed SysEx messages. The function-table cases send one framed message against a
 * transaction for a given request function. They check whether Gen3DeviceState::matchReply accepts
 * it and what count the row expects. AnnouncedRepliesCompleteTheTransaction then drives a real
 * transaction to completion. The remaining tests send function-2 controller messages through
 * matchReply or handleControllerMessage and read them back with takeControllerDisplay, which
 * copies one controller's cache and clears its change flags; the last of them runs updates on a
 * second thread to check that every copy is consistent.
 */
#include <gtest/gtest.h>

#include "device/Gen3ReplyMatcher.h"
#include "device/SysExTransaction.h"
#include "support/ReplyMatcherCases.h"
#include "support/TestBytes.h"

#include <atomic>
#include <memory>
#include <thread>

using matchertest::MatchCase;
using matchertest::noTransaction;
using testbytes::Bytes;
using testbytes::groups;
using testbytes::withBadChecksum;

namespace
{
// Model byte written into every frame these helpers build; the table also expects a status answer
// framed with 0x72 to match a request built with this model.
constexpr juce::uint8 model = 0x10;

/** A transaction whose request has the given function byte (0 is the device query). */
std::unique_ptr<SysExTransaction> makeRequest (int function)
{
    // Delegates to the shared helper, always with this file's model byte.
    return matchertest::makeRequest (function, model);
}

/** A third-generation system-data start whose fifth field (21 bits at byte 17) is v. */
Bytes systemDataStart (juce::uint32 v)
{
    // Eleven zero bytes fill the earlier fields, so the three-group encoding of v starts at
    // payload offset 11. That is message byte 17, because six header bytes (F0, 00, 3A, 5C, model,
    // function) precede the payload.
    Bytes payload (11, 0);
    auto field = groups (v, 3);
    payload.insert (payload.end(), field.begin(), field.end());
    return testbytes::frame (model, 97, payload);
}

/** An effect start whose second field (14 bits at byte 8) is w. */
Bytes effectStart (juce::uint32 w)
{
    // Two zero bytes for the first field put the two-group encoding of w at payload offset 2,
    // which is message byte 8 after the six header bytes.
    Bytes payload{ 0x00, 0x00 };
    auto field = groups (w, 2);
    payload.insert (payload.end(), field.begin(), field.end());
    return testbytes::frame (model, 116, payload);
}

// Function-100 reply: the first payload byte echoes the request function it answers, and the
// second is a result code that the table shows does not affect matching.
Bytes statusAnswer (juce::uint8 echoed, juce::uint8 result)
{
    return testbytes::frame (model, 100, { echoed, result });
}

// Kind-6 controller message: the controller sits in the high nibble of the first payload byte
// (controller 3 gives 0x36), then each line follows as a length byte and its characters.
Bytes displayMessage (int controller, const Bytes& line1, const Bytes& line2)
{
    Bytes payload{ (juce::uint8) ((controller << 4) | 6), (juce::uint8) line1.size() };
    payload.insert (payload.end(), line1.begin(), line1.end());
    payload.push_back ((juce::uint8) line2.size());
    payload.insert (payload.end(), line2.begin(), line2.end());
    return testbytes::frame (model, 2, payload);
}

// Kind-5 switch message: (controller << 4) | 5, then switch number and sub-kind. In these tests
// sub-kind 0 carries red, green and blue, 1 a ring state, 2 a label and 3 a highlight.
Bytes switchMessage (int controller, int switchNumber, int subKind, const Bytes& rest)
{
    Bytes payload{ (juce::uint8) ((controller << 4) | 5), (juce::uint8) switchNumber, (juce::uint8) subKind };
    payload.insert (payload.end(), rest.begin(), rest.end());
    return testbytes::frame (model, 2, payload);
}

// Label is sub-kind 2 with a payload of state byte, text length, then the text.
Bytes labelMessage (int controller, int switchNumber, int state, const Bytes& text)
{
    Bytes rest{ (juce::uint8) state, (juce::uint8) text.size() };
    rest.insert (rest.end(), text.begin(), text.end());
    return switchMessage (controller, switchNumber, 2, rest);
}

// A nonzero lines.controller counts as the display-lines change marker; the tests expect it to be
// nonzero only after a display message has been taken.
bool anyFlagSet (const ControllerDisplayCache& cache)
{
    if (cache.lines.controller != 0)
        return true;

    for (auto& sw : cache.switches)
        if (sw.colourChanged || sw.ringChanged || sw.labelChanged || sw.highlightChanged)
            return true;

    return false;
}
} // namespace

//==============================================================================
TEST (Gen3ReplyMatcher, MatchesRepliesByFunctionTable)
{
    // Each row gives a name, the in-flight request function or noTransaction, the message, whether
    // matchReply must accept it, and an expected reply count (1 unless a start message announces
    // more). System-data counts follow 2 + ceil((v - 1) / 512) with a floor of 2: v=2 gives 3,
    // v=514 gives 4, and v=65535 gives 2 + 128 = 130. Effect counts follow 3 + floor(w / 256): 255
    // gives 3, 256 gives 4, and 16383 gives 66.
    const MatchCase cases[]{
        { "query answer", 0, statusAnswer (0, 0), true, 1 },
        { "query answer with a failure code", 0, statusAnswer (0, 1), true, 1 },
        { "query answer with no transaction", noTransaction, statusAnswer (0, 0), false, 1 },
        { "status answer echoing the command function", 1, statusAnswer (1, 0), true, 1 },
        { "status answer echoing another function", 1, statusAnswer (0, 0), false, 1 },
        { "status answer with bad checksum", 0, withBadChecksum (statusAnswer (0, 0)), false, 1 },
        { "seven-byte status answer", 1, { 0xF0, 0x00, 0x3A, 0x5C, 0x72, 0x64, 0x01 }, false, 1 },
        { "the same status answer with its checksum and end", 1, testbytes::frame (0x72, 100, { 0x01 }), true, 1 },
        { "five-byte message", 1, { 0xF0, 0x00, 0x3A, 0x5C, 0x10 }, false, 1 },

        { "command reply", 1, testbytes::frame (model, 1, { 0x24, 0x00 }), true, 1 },
        { "command reply during device query", 0, testbytes::frame (model, 1, { 0x24, 0x00 }), false, 1 },
        { "command reply with nothing in flight", noTransaction, testbytes::frame (model, 1, {}), false, 1 },
        { "command reply with bad checksum", 1, withBadChecksum (testbytes::frame (model, 1, { 0x24 })), false, 1 },
        { "controller message during a function-2 transaction", 2, switchMessage (0, 0, 1, { 5 }), false, 1 },

        { "version", 8, testbytes::frame (model, 8, { 1 }), true, 1 },
        { "version for sysinfo request", 71, testbytes::frame (model, 8, { 1 }), false, 1 },
        { "sysinfo", 71, testbytes::frame (model, 71, { 1 }), true, 1 },

        { "system data start v=0", 32, systemDataStart (0), true, 2 },
        { "system data start v=1", 32, systemDataStart (1), true, 2 },
        { "system data start v=2", 32, systemDataStart (2), true, 3 },
        { "system data start v=512", 32, systemDataStart (512), true, 3 },
        { "system data start v=514", 32, systemDataStart (514), true, 4 },
        { "system data start v=65535", 32, systemDataStart (65535), true, 130 },
        { "system data start, short message", 32, testbytes::frame (model, 97, {}), true, 2 },
        { "system data start for another request", 31, systemDataStart (514), false, 1 },
        { "system data", 32, testbytes::frame (model, 98, { 1, 2 }), true, 1 },
        { "system data end", 32, testbytes::frame (model, 99, {}), true, 1 },
        { "system data end for another request", 67, testbytes::frame (model, 99, {}), false, 1 },

        { "raw IR start", 64, testbytes::frame (model, 103, {}), true, 1 },
        { "raw IR data", 64, testbytes::frame (model, 104, {}), true, 1 },
        { "raw IR end", 64, testbytes::frame (model, 105, {}), true, 1 },
        { "raw IR end for a cab dump", 25, testbytes::frame (model, 105, {}), false, 1 },

        { "effect start w=255", 31, effectStart (255), true, 3 },
        { "effect start w=256", 31, effectStart (256), true, 4 },
        { "effect start w=16383", 31, effectStart (16383), true, 66 },
        { "effect start for another request", 32, effectStart (256), false, 1 },
        { "effect data", 31, testbytes::frame (model, 117, {}), true, 1 },
        { "effect end", 31, testbytes::frame (model, 118, {}), true, 1 },

        { "patch start", 3, testbytes::frame (model, 119, {}), true, 1 },
        { "patch data", 3, testbytes::frame (model, 120, {}), true, 1 },
        { "patch end", 3, testbytes::frame (model, 121, {}), true, 1 },
        { "patch start for a patch-plus-cab dump", 70, testbytes::frame (model, 119, {}), false, 1 },

        { "cab IR start for 25", 25, testbytes::frame (model, 122, {}), true, 1 },
        { "cab IR start for 64", 64, testbytes::frame (model, 122, {}), true, 1 },
        { "cab IR start for 68", 68, testbytes::frame (model, 122, {}), true, 1 },
        { "cab IR start for 24", 24, testbytes::frame (model, 122, {}), false, 1 },
        { "cab IR start for 26", 26, testbytes::frame (model, 122, {}), false, 1 },
        { "cab IR start for 65", 65, testbytes::frame (model, 122, {}), false, 1 },
        { "cab IR start for 69", 69, testbytes::frame (model, 122, {}), false, 1 },
        { "cab IR start for 70", 70, testbytes::frame (model, 122, {}), false, 1 },
        { "cab IR data", 68, testbytes::frame (model, 123, {}), true, 1 },
        { "cab IR end", 25, testbytes::frame (model, 124, {}), true, 1 },

        { "function outside the table", 50, testbytes::frame (model, 50, {}), false, 1 },
        { "older-family same-function answer", 18, testbytes::frame (model, 18, {}), false, 1 },
    };

    // Hands the rows to the shared runner, parameterised on the third-generation state type and
    // this model byte.
    matchertest::runMatchCases<Gen3DeviceState> (std::begin (cases), std::end (cases), model);
}

TEST (Gen3ReplyMatcher, AnnouncedRepliesCompleteTheTransaction)
{
    // An effect start announcing 4 replies: the transaction completes with the fourth.
    Gen3DeviceState state;
    auto request = makeRequest (31);

    // effectStart (256) announces 3 + 256 / 256 = 4 replies, so the start counts as the first
    // reply and the effect end as the fourth.
    const Bytes replies[]{ effectStart (256), testbytes::frame (model, 117, { 1 }),
                           testbytes::frame (model, 117, { 2 }), testbytes::frame (model, 118, {}) };

    for (size_t i = 0; i < std::size (replies); ++i)
    {
        const auto m = testbytes::message (replies[i]);
        // Each reply must match before it is added; addReply returns true only for the reply that
        // reaches the announced count, here index 3.
        ASSERT_TRUE (state.matchReply (request.get(), m));
        EXPECT_EQ (request->addReply (m), i == std::size (replies) - 1);
    }

    EXPECT_EQ (request->getRawState(), SysExTransaction::complete);
    EXPECT_EQ (request->getNumReplies(), 4u);
}

//==============================================================================
TEST (Gen3ReplyMatcher, ControllerMessagesReachTheCacheWhateverIsInFlight)
{
    // One ring update (controller 2, switch 7, ring state 9) is sent under different in-flight
    // transactions.
    struct Case
    {
        const char* what;
        int inFlightFunction;
        Bytes message;
    };

    const Case cases[]{
        { "nothing in flight", noTransaction, switchMessage (2, 7, 1, { 9 }) },
        { "a command in flight", 1, switchMessage (2, 7, 1, { 9 }) },
        { "a controller transaction in flight", 2, switchMessage (2, 7, 1, { 9 }) },
        { "wrong checksum", 1, withBadChecksum (switchMessage (2, 7, 1, { 9 })) },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.what);
        Gen3DeviceState state;
        // noTransaction maps to a null request, the same as having nothing in flight.
        auto request = tc.inFlightFunction == noTransaction ? nullptr : makeRequest (tc.inFlightFunction);

        // Controller messages are never claimed as replies, even with a function-2 transaction in
        // flight, yet the cache must still receive them; the altered-checksum row expects the
        // same.
        EXPECT_FALSE (state.matchReply (request.get(), testbytes::message (tc.message)));

        ControllerDisplayCache copy;
        EXPECT_TRUE (state.takeControllerDisplay (2, copy));
        EXPECT_TRUE (copy.switches[7].ringChanged);
        EXPECT_EQ (copy.switches[7].ringState, 9);
    }
}

TEST (Gen3ReplyMatcher, TakeCopiesTheLatestLinesAndClearsTheFlags)
{
    Gen3DeviceState state;
    // Two display messages arrive before any take, and the cache keeps only the later lines.
    state.handleControllerMessage (testbytes::message (displayMessage (0, { 'O', 'N', 'E' }, { 'A' })));
    state.handleControllerMessage (testbytes::message (displayMessage (0, { 'T', 'W', 'O' }, { 'B', 'C' })));

    ControllerDisplayCache first;
    EXPECT_TRUE (state.takeControllerDisplay (0, first));
    EXPECT_NE (first.lines.controller, 0);
    EXPECT_EQ (first.lines.line1, "TWO");
    EXPECT_EQ (first.lines.line2, "BC");

    ControllerDisplayCache second;
    // The second take reports no change because the first one cleared the flags.
    EXPECT_FALSE (state.takeControllerDisplay (0, second));
    EXPECT_FALSE (anyFlagSet (second));
    EXPECT_EQ (second.lines.line1, "TWO"); // the values stay; only the flags are cleared
    EXPECT_EQ (second.lines.line2, "BC");
}

TEST (Gen3ReplyMatcher, EachSwitchUpdateSetsItsOwnFlagAndValues)
{
    struct Case
    {
        const char* what;
        Bytes message;
        bool colour, ring, label, highlight;
    };

    // Each row drives one sub-kind for switch 11 of controller 3, the highest switch index these
    // tests accept.
    const Case cases[]{
        { "colour", switchMessage (3, 11, 0, { 10, 20, 30 }), true, false, false, false },
        { "ring", switchMessage (3, 11, 1, { 4 }), false, true, false, false },
        { "label", labelMessage (3, 11, 1, { 'A', 'B', 'C' }), false, false, true, false },
        { "highlight", switchMessage (3, 11, 3, { 2 }), false, false, false, true },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.what);
        // A fresh state per row keeps flags from one sub-kind out of the next.
        Gen3DeviceState state;
        state.handleControllerMessage (testbytes::message (tc.message));

        ControllerDisplayCache copy;
        ASSERT_TRUE (state.takeControllerDisplay (3, copy));
        const auto& sw = copy.switches[11];
        EXPECT_EQ (sw.colourChanged, tc.colour);
        EXPECT_EQ (sw.ringChanged, tc.ring);
        EXPECT_EQ (sw.labelChanged, tc.label);
        EXPECT_EQ (sw.highlightChanged, tc.highlight);
        // A switch update must not set the display-lines marker.
        EXPECT_EQ (copy.lines.controller, 0);

        if (tc.colour)
        {
            EXPECT_EQ (sw.red, 10);
            EXPECT_EQ (sw.green, 20);
            EXPECT_EQ (sw.blue, 30);
        }

        if (tc.ring)
        {
            EXPECT_EQ (sw.ringState, 4);
        }

        if (tc.highlight)
        {
            EXPECT_EQ (sw.highlight, 2);
        }

        if (tc.label)
        {
            EXPECT_EQ (sw.labelState, 1);
            EXPECT_EQ (sw.labelText, "ABC");
        }

        // Switches 0 to 10 must stay unflagged, because only the addressed switch changes.
        for (int i = 0; i < 11; ++i)
            EXPECT_FALSE (copy.switches[i].colourChanged || copy.switches[i].ringChanged
                          || copy.switches[i].labelChanged || copy.switches[i].highlightChanged)
                << i;

        // Controllers 0 to 2 received nothing, so their takes report no change.
        for (int other = 0; other < 3; ++other)
        {
            ControllerDisplayCache otherCopy;
            EXPECT_FALSE (state.takeControllerDisplay (other, otherCopy)) << other;
        }

        ControllerDisplayCache again;
        // A second take on controller 3 finds every flag cleared.
        EXPECT_FALSE (state.takeControllerDisplay (3, again));
        EXPECT_FALSE (anyFlagSet (again));
    }
}

TEST (Gen3ReplyMatcher, MessagesNamingNoValidTargetChangeNothing)
{
    // Rows cover out-of-range switches (12, 127) and controllers (4, 7), an unknown sub-kind,
    // kinds 7 and 0, and messages too short for the bytes their kind needs; none may touch any
    // controller's cache.
    const std::pair<const char*, Bytes> cases[]{
        { "label for switch 12", labelMessage (3, 12, 1, { 'X' }) },
        { "label for controller 4", labelMessage (4, 0, 1, { 'X' }) },
        { "colour for switch 12 of controller 0", switchMessage (0, 12, 0, { 1, 2, 3 }) },
        { "label for switch 12 of controller 2", labelMessage (2, 12, 1, { 'X' }) },
        { "colour for controller 7", switchMessage (7, 0, 0, { 1, 2, 3 }) },
        { "ring for switch 127", switchMessage (0, 127, 1, { 1 }) },
        { "display for controller 4", displayMessage (4, { 'X' }, { 'Y' }) },
        { "display for controller 7", displayMessage (7, { 'X' }, {}) },
        { "unknown sub-kind", switchMessage (0, 0, 4, { 1, 2, 3 }) },
        { "kind 7", testbytes::frame (model, 2, { 0x07, 0x04 }) },
        { "kind 0 from another controller", testbytes::frame (model, 2, { 0x00, 0x03, 0x7F }) },
        { "seven-byte message", { 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x02, 0x06 } },
        { "kind 5 without a sub-kind byte", { 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x02, 0x05, 0x01 } },
        { "colour too short for its parser", switchMessage (0, 0, 0, { 1 }) },
    };

    for (const auto& [what, message] : cases)
    {
        SCOPED_TRACE (what);
        Gen3DeviceState state;
        // With no transaction, matchReply must reject each message and leave the cache unchanged.
        EXPECT_FALSE (state.matchReply (nullptr, testbytes::message (message)));

        for (int controller = 0; controller < Gen3DeviceState::numControllers; ++controller)
        {
            ControllerDisplayCache copy;
            EXPECT_FALSE (state.takeControllerDisplay (controller, copy)) << controller;
            EXPECT_FALSE (anyFlagSet (copy));
            // Line and label text must stay empty as well as the flags, so a rejected message
            // cannot write values without flagging them.
            EXPECT_TRUE (copy.lines.line1.isEmpty() && copy.lines.line2.isEmpty());

            for (auto& sw : copy.switches)
                EXPECT_TRUE (sw.labelText.isEmpty());
        }
    }
}

TEST (Gen3ReplyMatcher, TakeRejectsControllersOutsideTheRange)
{
    Gen3DeviceState state;

    // Every valid controller is flagged first, so an out-of-range take that indexed any of them
    // would report a change.
    for (int controller = 0; controller < Gen3DeviceState::numControllers; ++controller)
        state.handleControllerMessage (testbytes::message (displayMessage (controller, { 'L' }, {})));

    // For -1, 4 and 100 the take returns false without writing to out.
    for (const int controller : { -1, 4, 100 })
    {
        ControllerDisplayCache out;
        out.lines.line1 = "untouched";
        EXPECT_FALSE (state.takeControllerDisplay (controller, out)) << controller;
        EXPECT_EQ (out.lines.line1, "untouched");
        EXPECT_EQ (out.lines.controller, 0);
    }

    // Taking one controller leaves the flags of the others set.
    ControllerDisplayCache copy;
    // Controller 1 is cleared by its first take, while controllers 0 and 3 keep their flags.
    EXPECT_TRUE (state.takeControllerDisplay (1, copy));
    EXPECT_FALSE (state.takeControllerDisplay (1, copy));
    EXPECT_TRUE (state.takeControllerDisplay (0, copy));
    EXPECT_TRUE (state.takeControllerDisplay (3, copy));
}

TEST (Gen3ReplyMatcher, ALaterEmptyLabelReplacesTheText)
{
    Gen3DeviceState state;
    // A zero-length label after a three-character one must replace the text rather than keep the
    // old characters.
    state.handleControllerMessage (testbytes::message (labelMessage (1, 4, 1, { 'A', 'B', 'C' })));
    state.handleControllerMessage (testbytes::message (labelMessage (1, 4, 0, {})));

    ControllerDisplayCache copy;
    EXPECT_TRUE (state.takeControllerDisplay (1, copy));
    EXPECT_EQ (copy.switches[4].labelState, 0);
    EXPECT_TRUE (copy.switches[4].labelText.isEmpty());
}

TEST (Gen3ReplyMatcher, ATakeNeverSeesHalfAnUpdate)
{
    // The engine thread alternates two labels while this thread takes copies: every
    // copy must pair the state with its own text.
    Gen3DeviceState state;
    // The two labels differ in both state and text length, so a copy that mixes them fails the
    // pairing check.
    const auto first = testbytes::message (labelMessage (0, 0, 1, { 'A', 'A', 'A', 'A' }));
    const auto second = testbytes::message (labelMessage (0, 0, 2, { 'B', 'B' }));

    std::atomic<bool> stop{ false };
    // The engine thread feeds labels through matchReply with no transaction, alternating by loop
    // parity.
    std::thread engine ([&]
                        {
        for (int i = 0; ! stop.load(); ++i)
            state.matchReply (nullptr, (i & 1) != 0 ? second : first); });

    int changedTakes = 0;
    // The loop stops after 200 flagged takes or five seconds, whichever comes first, so a slow
    // engine thread cannot hang the test.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    while (changedTakes < 200 && juce::Time::getMillisecondCounter() < deadline)
    {
        ControllerDisplayCache copy;

        // Only takes that report a change are checked; a take between two updates may find the
        // flags already cleared.
        if (state.takeControllerDisplay (0, copy))
        {
            ++changedTakes;
            const auto& sw = copy.switches[0];
            ASSERT_TRUE (sw.labelChanged);
            ASSERT_TRUE ((sw.labelState == 1 && sw.labelText == "AAAA") || (sw.labelState == 2 && sw.labelText == "BB"))
                << (int) sw.labelState << " " << sw.labelText;
        }
    }

    // The engine thread is stopped and joined before the final assertion, so it never outlives
    // state.
    stop = true;
    engine.join();
    // At least one flagged take is required, otherwise the consistency check would pass without
    // checking anything.
    EXPECT_GT (changedTakes, 0);
}
