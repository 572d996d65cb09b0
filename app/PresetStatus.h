#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>

/**
    The device's status record, as it comes back in the data of the reply to the
    status query (command 46), read out of the raw bytes.

    On the wire the record is a run of little-endian, signed 32-bit integers followed
    by fixed 32-byte name fields:

    | offset | size | field        |
    |--------|------|--------------|
    | 0      | 4    | presetNumber |
    | 4      | 4    | edited       |
    | 8      | 4    | currentScene |
    | 12     | 4    | (reserved)   |
    | 16     | 32   | presetName   |
    | 48     | 256  | sceneNames   |

    The preset panel keeps the raw bytes in a block of `blockSize` bytes and reads
    this record from it whenever it shows the device's state.
*/
struct PresetStatus
{
    static constexpr int numScenes = 8;
    static constexpr size_t nameSize = 32;

    static constexpr size_t presetNumberOffset = 0;
    static constexpr size_t editedOffset = 4;
    static constexpr size_t currentSceneOffset = 8;
    static constexpr size_t presetNameOffset = 16;
    static constexpr size_t sceneNamesOffset = 48;

    /** Bytes that the record itself covers. */
    static constexpr size_t recordSize = sceneNamesOffset + numScenes * nameSize;

    /** Size of the block in which the panel keeps the last good record. */
    static constexpr size_t blockSize = 640;

    using Block = std::array<juce::uint8, blockSize>;

    int presetNumber = 0;                           /**< the current preset, 0 to 511 */
    int edited = 0;                                 /**< non-zero while the preset holds unsaved changes */
    int currentScene = 0;                           /**< the current scene, 0 to 7 */
    juce::String presetName;                        /**< the preset's name, read as a name field */
    std::array<juce::String, numScenes> sceneNames; /**< scene n's name, read as a name field */
};

/** Reads a signed 32-bit little-endian integer from four bytes. */
int readStatusInt (const juce::uint8* bytes) noexcept;

/**
    Reads one 32-byte name field as text: each byte is one character (0x80 to 0xFF
    stand for U+0080 to U+00FF), the text ends at the first zero byte or after the
    32 bytes, and trailing spaces and control characters 0x09 to 0x0D are dropped.
*/
juce::String readStatusName (const juce::uint8* field);

/** Reads the whole record from the panel's status block. */
PresetStatus readPresetStatus (const PresetStatus::Block& block);

/**
    Copies reply data into the status block: at most `blockSize` bytes go to the
    start of the block, and every byte after the copied length keeps its value, so a
    short reply leaves the fields past its end as they were.
*/
void copyIntoStatusBlock (PresetStatus::Block& block, const juce::uint8* data, size_t numBytes) noexcept;
