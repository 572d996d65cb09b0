#pragma once

#include <juce_data_structures/juce_data_structures.h>

//==============================================================================
/** The program's one settings file: a per-user XML properties file named after the
    application with the suffix ".settings", in the folder "Orlith Audio" then
    "Vornex III Mini Utility" of the user's application data, written 3000 ms after a
    change and when the settings object is destroyed. It holds the key "IR_Directory".
*/
namespace IRSettings
{
/** The key of the last IR folder scanned. */
inline const juce::String irDirectoryKey{ "IR_Directory" };

/** The storage parameters of the settings file. */
juce::PropertiesFile::Options getOptions();

/** The user settings of settings, opened on first use.

    A settings file that exists but cannot be read as a properties file (damaged,
    not XML, not readable) is moved aside to a sibling named after it with the
    suffix ".unreadable" (never replacing an earlier one), so that its contents are
    kept for the user, and the program starts from empty settings that the next
    save writes afresh. Returns null when settings has no storage parameters, and
    when such a file cannot be moved aside: it is then neither read nor written.
*/
juce::PropertiesFile* openUserSettings (juce::ApplicationProperties& settings);

/** The stored "IR_Directory", or an empty string when it is absent. */
juce::String readIRDirectory (juce::ApplicationProperties& settings);

/** Stores "IR_Directory" = directory; the file is written 3000 ms later. */
void writeIRDirectory (juce::ApplicationProperties& settings, const juce::String& directory);
} // namespace IRSettings
