// Every parser of received messages on arbitrary bytes. What must hold: a parse
// never reports more data than its message holds, the knob broadcast never counts
// more pairs than its record has, and a rejected message leaves the record alone.
#include "FuzzSupport.h"
#include "device/SysExLayouts.h"

extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size)
{
    const auto message = fuzz::toMessage (data, size);
    const int messageSize = message.getRawDataSize();

    StatusAnswer status{ 0x55, 0x55 };
    if (! parseStatusMessage (message, status))
        FUZZ_CHECK (status.function == 0x55 && status.result == 0x55);

    juce::uint8 function = 0, result = 0, model = 0x55;
    parseStatusReply (message, function, result);
    if (! getQueryAnswerModel (message, model))
        FUZZ_CHECK (model == 0x55);

    IRStartInfo start;
    parseIRStartMessage (message, start);

    IRDataBlock block;
    if (parseIRDataMessage (message, block))
    {
        FUZZ_CHECK (block.wordCount <= 16383);
        FUZZ_CHECK (block.words.getSize() == (size_t) block.wordCount * 4);

        // A word the message does not carry in full reads as 0.
        const auto carried = (juce::uint32) juce::jmax (0, (messageSize - 8) / 5);
        const auto* words = static_cast<const juce::uint8*> (block.words.getData());
        for (auto i = carried; i < block.wordCount; ++i)
            FUZZ_CHECK (words[4 * i] == 0 && words[4 * i + 1] == 0 && words[4 * i + 2] == 0 && words[4 * i + 3] == 0);
    }

    juce::uint32 xorValue = 0x12345678;
    if (! parseIREndMessage (message, xorValue))
        FUZZ_CHECK (xorValue == 0x12345678);

    TunerData tuner;
    parseTunerMessage (message, tuner);
    PresetNumberData preset;
    parsePresetNumberMessage (message, preset);
    LooperState looper;
    parseLooperStateMessage (message, looper);
    MultiMsgStartInfo multi;
    parseMultiMsgStartMessage (message, multi);

    KnobBroadcast knobs;
    if (parseKnobBroadcastMessage (message, knobs))
        FUZZ_CHECK (knobs.count <= KnobBroadcast::maxPairs && 3 * knobs.count <= juce::jmax (0, messageSize - 8));

    ModifierBroadcast modifier;
    parseModifierBroadcastMessage (message, modifier);
    FUZZ_CHECK (modifier.value0 == 0);

    PatchPlusCabInfo patch;
    parsePatchPlusCabDumpMessage (message, patch);
    LegacySystemDataStartInfo legacy;
    parseLegacySystemDataStartMessage (message, legacy);
    EffectStartInfo effect;
    if (parseEffectStartMessage (message, effect))
        FUZZ_CHECK (effect.upperBits <= 7);
    SystemDataStartInfo system;
    parseSystemDataStartMessage (message, system);

    juce::MemoryBlock raw (data, size);
    FUZZ_CHECK (isIRStartMessage (raw) == (size > 5 && data[5] == 0x7A));

    return 0;
}
