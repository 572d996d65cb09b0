#pragma once

#include <juce_core/juce_core.h>

/** The program's name and version: the main window's title, the title of the message
    boxes, the settings file's name and the connection panel's version line.
*/
namespace ApplicationInfo
{
inline const juce::String name{ "Vornex III Mini Utility" };
inline const juce::String version{ "1.0.0" };
} // namespace ApplicationInfo
