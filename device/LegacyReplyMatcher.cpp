#include "device/LegacyReplyMatcher.h"

#include "device/SysExFraming.h"
#include "device/SysExTransaction.h"

namespace
{
    /** Function bytes of the older family that this matcher treats specially. */
    enum LegacyFunction : int
    {
        paramDump            = 1,
        paramSet             = 2,
        patchDump            = 3,
        modifierSet          = 7,
        tuner                = 13,
        queryStates          = 14,
        tempo                = 16,
        cabName              = 18,
        patchNumber          = 20,
        cabDump              = 25,
        bankDump             = 28,
        getAllParams         = 31,
        resync               = 33,
        looperStateMessage   = 35,
        setScene             = 41,
        modifierDump         = 43,
        modifier             = 44,
        setParamDirect       = 46,
        multiMsgStart        = 50,
        multiMsgEnd          = 51,
        broadcastKnob        = 56,
        broadcastModifier    = 57,
        setModParamDirect    = 59,
        controlIRCap         = 64,
        editorDisconnect     = 66,
        dumpSystem           = 67,
        cabBankDump          = 68,
        patchPlusCabDump     = 70,
        systemDataStart      = 97,
        systemData           = 98,
        systemDataEnd        = 99,
        statusMessage        = 100,
        rawIRStart           = 103,
        rawIREnd             = 105,
        effectStart          = 116,
        effectData           = 117,
        effectEnd            = 118,
        patchStart           = 119,
        patchEnd             = 121,
        cabIRStart           = 122,
        cabIREnd             = 124
    };

    /** Functions that answer a request of the same function and do nothing else. */
    bool answersItsOwnFunction (int f) noexcept
    {
        switch (f)
        {
            case 1:  case 8:  case 15: case 17: case 18: case 19: case 21: case 22: case 23:
            case 24: case 26: case 28: case 32: case 40: case 42: case 47: case 48: case 49:
            case 53: case 54: case 58: case 68: case 69: case 71: case 72:
                return true;

            default:
                return false;
        }
    }

    /** Functions sent without a checksum worth testing: the tuner, query-states and
        tempo broadcasts.
    */
    bool skipsChecksumTest (int f) noexcept
    {
        return f == tuner || f == queryStates || f == tempo;
    }

    bool hasMakersHeader (const juce::MidiMessage& message) noexcept
    {
        juce::uint8 model = 0;
        return getSysExModel (message, model);
    }

    /** Replies announced by a patch-plus-cab dump: 35 for the patch and 66 for each
        cab named in bits 0 to 3 of the flags byte.
    */
    size_t patchPlusCabReplyCount (juce::uint8 flags) noexcept
    {
        size_t cabs = 0;

        for (int bit = 0; bit < 4; ++bit)
            if ((flags & (1u << bit)) != 0)
                ++cabs;

        return 35 + 66 * cabs;
    }

    size_t nonNegative (juce::int32 v) noexcept
    {
        return v > 0 ? (size_t) v : 0;
    }
}

//==============================================================================
LegacyDeviceState::LegacyDeviceState() = default;
LegacyDeviceState::~LegacyDeviceState() = default;

//==============================================================================
bool LegacyDeviceState::matchReply (SysExTransaction* inFlight, const juce::MidiMessage& message)
{
    if (message.getRawDataSize() <= 5)
        return false;

    // Another maker's message is never a reply or a broadcast of this family, however
    // its bytes happen to line up.
    if (! hasMakersHeader (message))
        return false;

    const int f = message.getRawData()[5];

    if (! skipsChecksumTest (f) && ! hasValidSysExChecksum (message))
        return false;

    const int c = inFlight != nullptr ? (int) inFlight->getFunction() : 0;

    if (answersItsOwnFunction (f))
        return c == f;

    switch (f)
    {
        case paramSet:
            return c == paramSet || c == setParamDirect;

        case modifierSet:
            return c == modifierSet || c == setModParamDirect;

        case tuner:
            cacheTunerData (&message);
            return false;

        case queryStates:
            if (c == queryStates)
                return true;

            noteStatesBroadcast();
            return false;

        case tempo:
            noteTempoTick();
            return false;

        case patchNumber:
            if (c == patchNumber)
                return true;

            cachePresetNumber (&message);
            return false;

        case resync:
            noteResync();
            return false;

        case looperStateMessage:
            cacheLooperState (&message);
            return c == looperStateMessage;

        case setScene:
            return c == setScene || c == queryStates;

        case modifier:
            return c == modifierDump || c == modifier;

        case multiMsgStart:
        {
            if (c != paramDump && c != cabName && c != modifierDump)
                return false;

            MultiMsgStartInfo info {};

            if (parseMultiMsgStartMessage (message, info))
                inFlight->expectedReplies = nonNegative (info.value1) + 2;

            return true;
        }

        case multiMsgEnd:
            return c == paramDump || c == cabName || c == modifierDump;

        case broadcastKnob:
            cacheKnobBroadcast (&message);
            return c == broadcastKnob;

        case broadcastModifier:
            cacheModifierBroadcast (&message);
            return c == broadcastModifier;

        case patchPlusCabDump:
        {
            if (c != patchPlusCabDump)
                return false;

            PatchPlusCabInfo info {};

            if (parsePatchPlusCabDumpMessage (message, info))
                inFlight->expectedReplies = patchPlusCabReplyCount (info.value0);

            return true;
        }

        case systemDataStart:
        {
            if (c != dumpSystem)
                return false;

            LegacySystemDataStartInfo info {};

            if (parseLegacySystemDataStartMessage (message, info))
                inFlight->expectedReplies = (nonNegative (info.value0) >> 6) + 2;

            return true;
        }

        case systemData:
        case systemDataEnd:
            return c == dumpSystem;

        case statusMessage:
        {
            StatusAnswer answer {};

            if (! parseStatusMessage (message, answer))
                return false;

            const bool isReply = inFlight != nullptr && (int) answer.function == c;

            // A status answer to a parameter request ends it: this reply is the last one,
            // however many came before it.
            if (isReply && c == getAllParams)
                inFlight->expectedReplies = inFlight->getNumReplies() + 1;

            if ((int) answer.function == editorDisconnect && ! isReply)
                setEditorDisconnected();

            return isReply;
        }

        case effectStart:
        {
            if (c != getAllParams)
                return false;

            EffectStartInfo info {};

            if (parseEffectStartMessage (message, info))
                inFlight->expectedReplies = (size_t) ((unsigned) info.value1 >> 6) + 3;

            return true;
        }

        case effectData:
        case effectEnd:
            return c == getAllParams;

        default:
            break;
    }

    if (f >= rawIRStart && f <= rawIREnd)
        return c == controlIRCap;

    if (f >= patchStart && f <= patchEnd)
        return c == patchDump || c == bankDump || c == patchPlusCabDump;

    if (f >= cabIRStart && f <= cabIREnd)
        return c == cabDump || c == controlIRCap || c == cabBankDump || c == patchPlusCabDump;

    return false;
}

//==============================================================================
bool LegacyDeviceState::cacheTunerData (const juce::MidiMessage* message)
{
    if (message == nullptr)
        return false;

    const juce::ScopedLock sl (tempoTunerLock);
    const bool ok = parseTunerMessage (*message, tunerData);

    if (ok)
        tunerChanged = true;

    return ok;
}

bool LegacyDeviceState::cacheLooperState (const juce::MidiMessage* message)
{
    if (message == nullptr)
        return false;

    const juce::ScopedLock sl (looperLock);
    const bool ok = parseLooperStateMessage (*message, looperState);

    if (ok)
        looperChanged = true;

    return ok;
}

bool LegacyDeviceState::cacheKnobBroadcast (const juce::MidiMessage* message)
{
    if (message == nullptr)
        return false;

    const juce::ScopedLock sl (knobLock);
    const bool ok = parseKnobBroadcastMessage (*message, knobBroadcast);

    if (ok)
        knobChanged = true;

    return ok;
}

bool LegacyDeviceState::cacheModifierBroadcast (const juce::MidiMessage* message)
{
    if (message == nullptr)
        return false;

    const juce::ScopedLock sl (modifierLock);
    const bool ok = parseModifierBroadcastMessage (*message, modifierBroadcast);

    if (ok)
        modifierChanged = true;

    return ok;
}

bool LegacyDeviceState::cachePresetNumber (const juce::MidiMessage* message)
{
    if (message == nullptr)
        return false;

    const juce::ScopedLock sl (presetNumberLock);
    const bool ok = parsePresetNumberMessage (*message, presetNumber);

    if (ok)
        presetNumberChanged = true;

    return ok;
}

bool LegacyDeviceState::noteTempoTick()
{
    const juce::ScopedLock sl (tempoTunerLock);
    tempoTick = true;
    return true;
}

void LegacyDeviceState::noteResync()
{
    const juce::ScopedLock sl (resyncLock);

    if (resyncSkipOnce)
    {
        resyncSkipOnce = false;
        return;
    }

    resyncPending = true;

    if (resyncStampTime)
        resyncTime = juce::Time::getMillisecondCounter();
}

void LegacyDeviceState::noteStatesBroadcast()
{
    const juce::ScopedLock sl (statesLock);
    statesChanged = true;
}

void LegacyDeviceState::setEditorDisconnected()
{
    const juce::ScopedLock sl (editorLock);
    editorDisconnected = true;
}
