#pragma once

#include <juce_core/juce_core.h>
#include <functional>

//==============================================================================
/** Lists the IR files directly inside a folder: every readable regular file (after
    links are followed) matching "*.syx" (hidden files included, sub-folders not
    entered) whose sixth byte is 0x7A, the function byte of an IR-start message. Only
    the first 6 bytes of each file are read; the rest is checked when the file is
    uploaded.

    The names (with extension, without folder) come back in natural, case-insensitive
    order. A path that is empty or names no existing folder gives an empty list.
    onFileListed, when set, is called after each file is listed with the count so far.
*/
juce::StringArray listIRFiles (const juce::String& directory,
                               const std::function<void (int listedSoFar)>& onFileListed = {});

/** True when the file is a regular file that can be opened, holds at least 6 bytes and
    its byte 5 is 0x7A. Never waits on a named pipe or reads a device. */
bool fileStartsWithIRStartMessage (const juce::File& file);
