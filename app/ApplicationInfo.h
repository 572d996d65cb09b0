#pragma once

#include <juce_core/juce_core.h>

/** The program's name and version: the main window's title, the title of the message
    boxes, the settings file's name and the connection panel's version line. The version
    is the project's (project() in CMakeLists.txt), which the build passes on as
    JUCE_APPLICATION_VERSION_STRING.
*/
namespace ApplicationInfo
{
inline const juce::String name{ "Vornex III Mini Utility" };
inline const juce::String version{ JUCE_APPLICATION_VERSION_STRING };
} // namespace ApplicationInfo
