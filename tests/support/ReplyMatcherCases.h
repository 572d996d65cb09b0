#pragma once

#include "support/TestBytes.h"

#include "device/SysExTransaction.h"

#include <gtest/gtest.h>

#include <memory>

//==============================================================================
/*  Table-driven tests of the reply matchers (the third-generation family's and the
    older family's): a table of messages, each with what is in flight, whether the
    matcher takes it as the reply and how many replies the transaction then expects.
*/
namespace matchertest
{
/** inFlightFunction of a case with no transaction in flight. */
constexpr int noTransaction = -1;

/** A transaction whose request has the given function byte, to a device of that model;
    the device query (function 0) goes to any device.
*/
inline std::unique_ptr<SysExTransaction> makeRequest (int function, juce::uint8 model)
{
    auto t = std::make_unique<SysExTransaction> (3000);
    const auto requestModel = function == 0 ? juce::uint8 (0x7F) : model;
    t->setMessage (testbytes::message (testbytes::frame (requestModel, (juce::uint8) function, {})));
    return t;
}

struct MatchCase
{
    const char* what;
    int inFlightFunction; // noTransaction for none
    testbytes::Bytes message;
    bool isReply;
    size_t expectedAfter; // the transaction's expectedReplies afterwards
};

/** Runs each case on a fresh State, with requests to a device of that model. */
template <typename State>
void runMatchCases (const MatchCase* begin, const MatchCase* end, juce::uint8 model)
{
    for (auto* tc = begin; tc != end; ++tc)
    {
        SCOPED_TRACE (tc->what);
        State state;
        auto request = tc->inFlightFunction == noTransaction ? nullptr : makeRequest (tc->inFlightFunction, model);

        EXPECT_EQ (state.matchReply (request.get(), testbytes::message (tc->message)), tc->isReply);

        if (request != nullptr)
        {
            EXPECT_EQ (request->expectedReplies, tc->expectedAfter);
        }
    }
}
} // namespace matchertest
