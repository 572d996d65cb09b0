/*
 * Turns the raw status block that the preset panel keeps into a PresetStatus, reading integers and
 * name fields at the offsets PresetStatus defines, and fills that block from reply data.
 * readPresetStatus reads the block only through readStatusInt and readStatusName.
 */
#include "app/PresetStatus.h"

#include <algorithm>
#include <cstring>

int readStatusInt (const juce::uint8* bytes) noexcept
{
    // Little-endian assembly: the bytes FE FF FF FF give 0xFFFFFFFE, which the copy below turns
    // into -2.
    const auto value = (juce::uint32) bytes[0]
                       | ((juce::uint32) bytes[1] << 8)
                       | ((juce::uint32) bytes[2] << 16)
                       | ((juce::uint32) bytes[3] << 24);

    // Two's complement: reinterpret the bits rather than converting the value.
    juce::int32 result;
    std::memcpy (&result, &value, sizeof (result));
    return result;
}

static bool isTrailingBlank (juce::uint8 byte) noexcept
{
    return byte == ' ' || (byte >= 0x09 && byte <= 0x0d);
}

juce::String readStatusName (const juce::uint8* field)
{
    size_t end = 0;

    // The text ends at the first zero byte, or after all 32 bytes when the field holds none.
    while (end < PresetStatus::nameSize && field[end] != 0)
        ++end;

    // Trims from the end only: "Lead  " becomes "Lead", and a field of nothing but blanks gives
    // the empty text.
    while (end > 0 && isTrailingBlank (field[end - 1]))
        --end;

    // One byte is one character: Latin-1 maps byte values straight onto code points.
    juce::String text;
    // Reserves two bytes per character plus a terminator, room for every byte value as one
    // character.
    text.preallocateBytes (end * 2 + 1);

    for (size_t i = 0; i < end; ++i)
        text += (juce::juce_wchar) field[i];

    return text;
}

PresetStatus readPresetStatus (const PresetStatus::Block& block)
{
    PresetStatus status;
    status.presetNumber = readStatusInt (block.data() + PresetStatus::presetNumberOffset);
    status.edited = readStatusInt (block.data() + PresetStatus::editedOffset);
    status.currentScene = readStatusInt (block.data() + PresetStatus::currentSceneOffset);
    status.presetName = readStatusName (block.data() + PresetStatus::presetNameOffset);

    for (size_t n = 0; n < (size_t) PresetStatus::numScenes; ++n)
        status.sceneNames[n] = readStatusName (block.data() + PresetStatus::sceneNamesOffset + n * PresetStatus::nameSize);

    return status;
}

void copyIntoStatusBlock (PresetStatus::Block& block, const juce::uint8* data, size_t numBytes) noexcept
{
    // A 700-byte reply copies 640 bytes; a 100-byte reply copies 100 and leaves the rest of the
    // block as it was. Zero bytes or null data change nothing.
    const auto count = std::min (numBytes, block.size());

    if (count > 0 && data != nullptr)
        std::memcpy (block.data(), data, count);
}
