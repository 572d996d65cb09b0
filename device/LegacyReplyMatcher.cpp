/*
 * Decides, for each System Exclusive message of the older device family, whether it answers the
 * transaction in flight, and caches broadcasts on the way. matchReply first filters by length,
 * maker's header and checksum, then tests the function byte against the in-flight function: most
 * functions only answer themselves, some answer a set of related requests, and announcing replies
 * (multi-message start, patch-plus-cab dump, system-data start, effect start) set expectedReplies.
 * Broadcasts go through the cache and note helpers, each of which takes only its own group's lock.
 * The anonymous-namespace helpers hold the function tables and reply-count arithmetic.
 */
#include "device/LegacyReplyMatcher.h"

#include "device/SysExCodec.h"

namespace
{
/** Functions that answer a request of the same function and do nothing else. */
bool answersItsOwnFunction (int f) noexcept
{
    switch (f)
    {
        case 1:
        case 8:
        case 15:
        case 17:
        case 18:
        case 19:
        case 21:
        case 22:
        case 23:
        case 24:
        case 26:
        case 28:
        case 32:
        case 40:
        case 42:
        case 47:
        case 48:
        case 49:
        case 53:
        case 54:
        case 58:
        case 68:
        case 69:
        case 71:
        case 72:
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
    return f == SYSEX_TUNER || f == SYSEX_QUERY_STATES || f == SYSEX_TEMPO;
}

// getSysExModel is used only for its result; the model byte it reads is thrown away.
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
    // Counts the set bits among the low four; for example, flags 0b0101 give two cabs and 35 + 66
    // * 2 = 167 replies.
    size_t cabs = 0;

    for (int bit = 0; bit < 4; ++bit)
        if ((flags & (1u << bit)) != 0)
            ++cabs;

    return 35 + 66 * cabs;
}

size_t nonNegative (juce::int32 v) noexcept
{
    // A negative or zero count becomes 0, so an announcement with a negative value still expects
    // the fixed extra replies.
    return v > 0 ? (size_t) v : 0;
}

/** Parses the message (null gives false) into record under lock and sets changed
    when the parse succeeds; the parser's result.
*/
template <typename Record>
bool cacheUnderLock (const juce::MidiMessage* message, juce::CriticalSection& lock,
                     bool (*parse) (const juce::MidiMessage&, Record&) noexcept,
                     Record& record, bool& changed)
{
    if (message == nullptr)
        return false;

    // The parse runs under the lock, so a reader holding the same lock never sees a half-written
    // record. The flag is only set here, never cleared.
    const juce::ScopedLock sl (lock);
    const bool ok = parse (*message, record);

    if (ok)
        changed = true;

    return ok;
}
} // namespace

//==============================================================================
LegacyDeviceState::LegacyDeviceState() = default;
LegacyDeviceState::~LegacyDeviceState() = default;

//==============================================================================
bool LegacyDeviceState::matchReply (SysExTransaction* inFlight, const juce::MidiMessage& message)
{
    // The function byte must exist before it can be read.
    if (message.getRawDataSize() <= SysEx::functionOffset)
        return false;

    // Another maker's message is never a reply or a broadcast of this family, however
    // its bytes happen to line up.
    if (! hasMakersHeader (message))
        return false;

    const int f = message.getRawData()[SysEx::functionOffset];

    // These three broadcast functions skip the checksum; every other function must pass it.
    if (! skipsChecksumTest (f) && ! hasValidSysExChecksum (message))
        return false;

    // Without a transaction c is 0, so answersItsOwnFunction and the c comparisons below decide
    // purely by what was requested.
    const int c = inFlight != nullptr ? (int) inFlight->getFunction() : 0;

    if (answersItsOwnFunction (f))
        return c == f;

    switch (f)
    {
        case SYSEX_PARAM_SET:
            return c == SYSEX_PARAM_SET || c == SYSEX_SET_PARAM_DIRECT;

        case SYSEX_MODIFIER_SET:
            return c == SYSEX_MODIFIER_SET || c == SYSEX_SET_MODPARAM_DIRECT;

        case SYSEX_TUNER:
            cacheTunerData (&message);
            return false;

        case SYSEX_QUERY_STATES:
            if (c == SYSEX_QUERY_STATES)
                return true;

            // A query-states message that was asked for is only a reply; an unasked one is
            // recorded as a broadcast instead.
            noteStatesBroadcast();
            return false;

        case SYSEX_TEMPO:
            noteTempoTick();
            return false;

        case SYSEX_PATCHNUM:
            if (c == SYSEX_PATCHNUM)
                return true;

            // As with query-states, the preset number is cached only when no patch-number request
            // is in flight.
            cachePresetNumber (&message);
            return false;

        case SYSEX_RESYNC:
            noteResync();
            return false;

        case SYSEX_LOOPER_STATE:
            // The looper state is cached whether or not it was asked for, and is also a reply when
            // a looper request is in flight.
            cacheLooperState (&message);
            return c == SYSEX_LOOPER_STATE;

        case SYSEX_SET_SCENE:
            return c == SYSEX_SET_SCENE || c == SYSEX_QUERY_STATES;

        case SYSEX_MODIFIER:
            return c == SYSEX_MODIFIER_DUMP || c == SYSEX_MODIFIER;

        case SYSEX_MULTIMSG_START:
        {
            if (c != SYSEX_PARAM_DUMP && c != SYSEX_CABNAME && c != SYSEX_MODIFIER_DUMP)
                return false;

            MultiMsgStartInfo info{};

            if (parseMultiMsgStartMessage (message, info))
                inFlight->expectedReplies = nonNegative (info.value1) + 2;

            return true;
        }

        case SYSEX_MULTIMSG_END:
            return c == SYSEX_PARAM_DUMP || c == SYSEX_CABNAME || c == SYSEX_MODIFIER_DUMP;

        case SYSEX_BROADCAST_KNOB:
            cacheKnobBroadcast (&message);
            return c == SYSEX_BROADCAST_KNOB;

        case SYSEX_BROADCAST_MODIFIER:
            cacheModifierBroadcast (&message);
            return c == SYSEX_BROADCAST_MODIFIER;

        case SYSEX_PATCH_PLUS_CAB_DUMP:
        {
            if (c != SYSEX_PATCH_PLUS_CAB_DUMP)
                return false;

            PatchPlusCabInfo info{};

            if (parsePatchPlusCabDumpMessage (message, info))
                inFlight->expectedReplies = patchPlusCabReplyCount (info.value0);

            return true;
        }

        case SYSEX_SYSTEM_DATA_START:
        {
            if (c != SYSEX_DUMP_SYSTEM)
                return false;

            LegacySystemDataStartInfo info{};

            if (parseLegacySystemDataStartMessage (message, info))
                inFlight->expectedReplies = (nonNegative (info.value0) >> 6) + 2;

            return true;
        }

        case SYSEX_SYSTEM_DATA:
        case SYSEX_SYSTEM_DATA_END:
            return c == SYSEX_DUMP_SYSTEM;

        case SYSEX_STATUS_MSG:
        {
            StatusAnswer answer{};

            if (! parseStatusMessage (message, answer))
                return false;

            // A status answer is a reply only when it names the in-flight function.
            const bool isReply = inFlight != nullptr && (int) answer.function == c;

            // A status answer to a parameter request ends it: this reply is the last one,
            // however many came before it.
            if (isReply && c == SYSEX_GET_ALL_PARAMS)
                inFlight->expectedReplies = inFlight->getNumReplies() + 1;

            if ((int) answer.function == SYSEX_EDITOR_DISCONNECT && ! isReply)
                setEditorDisconnected();

            return isReply;
        }

        case SYSEX_EFFECT_START:
        {
            if (c != SYSEX_GET_ALL_PARAMS)
                return false;

            EffectStartInfo info{};

            if (parseEffectStartMessage (message, info))
                inFlight->expectedReplies = (size_t) ((unsigned) info.value1 >> 6) + 3;

            return true;
        }

        case SYSEX_EFFECT_DATA:
        case SYSEX_EFFECT_END:
            return c == SYSEX_GET_ALL_PARAMS;

        default:
            break;
    }

    // Functions not handled by the switch are matched by range after it: raw IR, patch and cab IR
    // message runs each answer their own group of dump requests.
    if (f >= SYSEX_RAWIR_START && f <= SYSEX_RAWIR_END)
        return c == SYSEX_CONTROL_IRCAP;

    if (f >= SYSEX_PATCH_START && f <= SYSEX_PATCH_END)
        return c == SYSEX_PATCH_DUMP || c == SYSEX_BANK_DUMP || c == SYSEX_PATCH_PLUS_CAB_DUMP;

    if (f >= SYSEX_CABIR_START && f <= SYSEX_CABIR_END)
        return c == SYSEX_CAB_DUMP || c == SYSEX_CONTROL_IRCAP || c == SYSEX_CAB_BANK_DUMP || c == SYSEX_PATCH_PLUS_CAB_DUMP;

    return false;
}

//==============================================================================
bool LegacyDeviceState::cacheTunerData (const juce::MidiMessage* message)
{
    return cacheUnderLock (message, tempoTunerLock, parseTunerMessage, tunerData, tunerChanged);
}

bool LegacyDeviceState::cacheLooperState (const juce::MidiMessage* message)
{
    return cacheUnderLock (message, looperLock, parseLooperStateMessage, looperState, looperChanged);
}

bool LegacyDeviceState::cacheKnobBroadcast (const juce::MidiMessage* message)
{
    return cacheUnderLock (message, knobLock, parseKnobBroadcastMessage, knobBroadcast, knobChanged);
}

bool LegacyDeviceState::cacheModifierBroadcast (const juce::MidiMessage* message)
{
    return cacheUnderLock (message, modifierLock, parseModifierBroadcastMessage, modifierBroadcast, modifierChanged);
}

bool LegacyDeviceState::cachePresetNumber (const juce::MidiMessage* message)
{
    return cacheUnderLock (message, presetNumberLock, parsePresetNumberMessage, presetNumber, presetNumberChanged);
}

bool LegacyDeviceState::noteTempoTick()
{
    const juce::ScopedLock sl (tempoTunerLock);
    // The tick is set under the tuner's lock because tempoTick and the tuner fields share
    // tempoTunerLock.
    tempoTick = true;
    return true;
}

void LegacyDeviceState::noteResync()
{
    const juce::ScopedLock sl (resyncLock);

    // resyncSkipOnce swallows exactly one resync: the flag is cleared and nothing is marked
    // pending, so the next resync is noted normally.
    if (resyncSkipOnce)
    {
        resyncSkipOnce = false;
        return;
    }

    resyncPending = true;

    // The time is stamped only when resyncStampTime asks for it; otherwise resyncTime keeps its
    // earlier value.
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
