/*
 * Sorts each incoming SysEx message for the device state: matchReply tells whether it answers the
 * transaction in flight, by comparing the message's function byte with the request's, and for
 * multi-message dumps sets how many replies that transaction should expect. Controller messages
 * never count as replies; they are parsed into a per-controller cache of display lines and switch
 * states, each with a changed mark, under displayLock. takeControllerDisplay copies one
 * controller's cache and clears those marks under the same lock, so each change is reported to one
 * take. The scratch records used while parsing are members and are touched only under that lock.
 */
#include "device/Gen3ReplyMatcher.h"

#include "device/SysExCodec.h"

namespace
{
/** The controller-message kinds and switch sub-kinds sent by the device. */
constexpr int kindSwitch = 5;
constexpr int kindDisplayLines = 6;

constexpr int subKindColour = 0;
constexpr int subKindRing = 1;
constexpr int subKindLabel = 2;
constexpr int subKindHighlight = 3;

/** Replies announced by a system-data start: the data messages needed for
    (v >> 1) bytes in blocks of 256, plus the start and end messages.
*/
size_t systemDataReplyCount (juce::uint16 v) noexcept
{
    // v >> 9 counts the full 256-byte blocks of v >> 1, and a partial block adds one: v = 1026
    // gives 2 + 1 + 2 = 5 replies, v = 1024 gives 2 + 0 + 2 = 4, and v = 0 gives 2.
    const auto half = (unsigned) v >> 1;
    return (size_t) (((unsigned) v >> 9) + ((half & 0xFFu) != 0 ? 1u : 0u) + 2u);
}

/** Replies announced by an effect start: one data message per 256 units of its
    second field, plus the start and end messages.
*/
size_t effectReplyCount (juce::uint16 w) noexcept
{
    // w = 600 gives 2 + 3 = 5 and w = 0 gives 3, so one data message is counted even for a value
    // below 256.
    return (size_t) (((unsigned) w >> 8) + 3u);
}

bool isValidController (int controller) noexcept
{
    return controller >= 0 && controller < Gen3DeviceState::numControllers;
}

bool isValidSwitch (int switchNumber) noexcept
{
    return switchNumber >= 0 && switchNumber < ControllerDisplayCache::numSwitches;
}
} // namespace

//==============================================================================
Gen3DeviceState::Gen3DeviceState()
{
    // In the cache, lines.controller serves as the changed mark of the display lines rather than a
    // controller number, so it starts at 0 like the switch flags.
    for (auto& cache : controllers)
    {
        cache.lines.controller = 0;

        for (auto& sw : cache.switches)
        {
            sw.colourChanged = false;
            sw.ringChanged = false;
            sw.labelChanged = false;
            sw.highlightChanged = false;
        }
    }
}

Gen3DeviceState::~Gen3DeviceState() = default;

//==============================================================================
bool Gen3DeviceState::matchReply (SysExTransaction* inFlight, const juce::MidiMessage& message)
{
    const auto size = message.getRawDataSize();

    // The function byte must exist before it is read; a shorter message never matches.
    if (size <= SysEx::functionOffset)
        return false;

    const auto* data = message.getRawData();
    const int f = data[SysEx::functionOffset];

    // Controller traffic is display data that is never answered; its checksum is not tested.
    if (f != SysEx::controllerFunction && ! hasValidSysExChecksum (message))
        return false;

    // With no transaction in flight, c is 0 and every comparison below is made against that.
    const int c = inFlight != nullptr ? (int) inFlight->getFunction() : 0;

    switch (f)
    {
        case SysEx::commandFunction:
            return c == SysEx::commandFunction;

        case SysEx::controllerFunction:
            handleControllerMessage (message);
            return false;

        case SYSEX_QUERY_VERSION:
        case SYSEX_GET_SYSINFO:
            return c == f;

        case SYSEX_SYSTEM_DATA_START:
        {
            if (c != SYSEX_GET_GRID)
                return false;

            SystemDataStartInfo info;

            // The start message itself counts toward the replies; if it cannot be parsed,
            // expectedReplies keeps its previous value, yet the message still matches.
            if (parseSystemDataStartMessage (message, info))
                inFlight->expectedReplies = systemDataReplyCount (info.value4);

            return true;
        }

        case SYSEX_SYSTEM_DATA:
        case SYSEX_SYSTEM_DATA_END:
            return c == SYSEX_GET_GRID;

        case SYSEX_STATUS_MSG:
            // The answer echoes the function it refers to in byte 6 (the device query is
            // function 0); the result code in byte 7 is for the requester to judge.
            return inFlight != nullptr && data[0] == SysEx::startByte && size >= 8 && (int) data[6] == c;

        case SYSEX_EFFECT_START:
        {
            if (c != SYSEX_GET_ALL_PARAMS)
                return false;

            EffectStartInfo info;

            if (parseEffectStartMessage (message, info))
                inFlight->expectedReplies = effectReplyCount (info.value1);

            return true;
        }

        case SYSEX_EFFECT_DATA:
        case SYSEX_EFFECT_END:
            return c == SYSEX_GET_ALL_PARAMS;

        default:
            break;
    }

    // Every case above returns, so only functions not named there reach these ranges; each range
    // matches the request that asks for that dump, and cab IR data matches any of three requests.
    if (f >= SYSEX_RAWIR_START && f <= SYSEX_RAWIR_END)
        return c == SYSEX_CONTROL_IRCAP;

    if (f >= SYSEX_PATCH_START && f <= SYSEX_PATCH_END)
        return c == SYSEX_PATCH_DUMP;

    if (f >= SYSEX_CABIR_START && f <= SYSEX_CABIR_END)
        return c == SYSEX_CAB_DUMP || c == SYSEX_CONTROL_IRCAP || c == SYSEX_CAB_BANK_DUMP;

    return false;
}

//==============================================================================
void Gen3DeviceState::handleControllerMessage (const juce::MidiMessage& message)
{
    const auto size = message.getRawDataSize();

    // Messages under 8 bytes are dropped before byte 6, whose low four bits hold the kind, is
    // read.
    if (size < 8)
        return;

    const auto* data = message.getRawData();

    // The lock covers the scratch records as well as the cache, so takeControllerDisplay never
    // copies a half-written update.
    const juce::ScopedLock sl (displayLock);

    const int kind = data[6] & 0x0F;

    if (kind == kindDisplayLines)
    {
        if (parseControllerDisplayMessage (message, displayScratch) && isValidController (displayScratch.controller))
        {
            auto& lines = controllers[displayScratch.controller].lines;
            // 1 marks the lines as changed; the parsed controller number has already chosen the
            // cache entry.
            lines.controller = 1;
            lines.line1 = displayScratch.line1;
            lines.line2 = displayScratch.line2;
        }

        return;
    }

    // The sub-kind in byte 8 needs nine bytes; any other kind, such as those a controller itself
    // sends, is ignored.
    if (kind != kindSwitch || size < 9)
        return;

    // Finds the switch record a parsed update names, or null when it names none.
    auto findSwitch = [this] (int controller, int switchNumber) -> SwitchDisplayState*
    {
        // Controller (0..15 from a nibble) and switch (a whole byte) come straight from the
        // message, so an update naming a slot beyond the cache is dropped without changing
        // anything.
        if (! isValidController (controller) || ! isValidSwitch (switchNumber))
            return nullptr;

        return &controllers[controller].switches[switchNumber];
    };

    switch (data[8])
    {
        case subKindColour:
            if (parseSwitchColourMessage (message, colourScratch))
            {
                if (auto* sw = findSwitch (colourScratch.controller, colourScratch.switchNumber))
                {
                    sw->colourChanged = true;
                    sw->red = colourScratch.red;
                    sw->green = colourScratch.green;
                    sw->blue = colourScratch.blue;
                }
            }
            break;

        case subKindRing:
            if (parseSwitchRingMessage (message, ringScratch))
            {
                if (auto* sw = findSwitch (ringScratch.controller, ringScratch.switchNumber))
                {
                    sw->ringChanged = true;
                    sw->ringState = ringScratch.ringState;
                }
            }
            break;

        case subKindLabel:
            if (parseSwitchLabelMessage (message, labelScratch))
            {
                if (auto* sw = findSwitch (labelScratch.controller, labelScratch.switchNumber))
                {
                    sw->labelChanged = true;
                    sw->labelState = labelScratch.labelState;
                    sw->labelText = labelScratch.labelText;
                }
            }
            break;

        case subKindHighlight:
            if (parseSwitchHighlightMessage (message, highlightScratch))
            {
                if (auto* sw = findSwitch (highlightScratch.controller, highlightScratch.switchNumber))
                {
                    sw->highlightChanged = true;
                    sw->highlight = highlightScratch.highlight;
                }
            }
            break;

        default:
            break;
    }
}

//==============================================================================
bool Gen3DeviceState::takeControllerDisplay (int controller, ControllerDisplayCache& out)
{
    // An out-of-range controller returns false with out untouched.
    if (! isValidController (controller))
        return false;

    const juce::ScopedLock sl (displayLock);

    auto& cache = controllers[controller];
    // out is copied before the marks are cleared, so its flags show which items changed since the
    // previous take.
    out = cache;

    bool changed = cache.lines.controller != 0;
    cache.lines.controller = 0;

    for (auto& sw : cache.switches)
    {
        // The || only short-circuits the test; the four flags are still cleared on every switch.
        changed = changed || sw.colourChanged || sw.ringChanged || sw.labelChanged || sw.highlightChanged;
        sw.colourChanged = false;
        sw.ringChanged = false;
        sw.labelChanged = false;
        sw.highlightChanged = false;
    }

    return changed;
}
