#include "app/IRSettings.h"
#include "app/ApplicationInfo.h"

namespace IRSettings
{
juce::PropertiesFile::Options getOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = ApplicationInfo::name;
    options.filenameSuffix = ".settings";
    options.folderName = juce::String ("Orlith Audio") + juce::File::getSeparatorString()
                         + ApplicationInfo::name;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::PropertiesFile* openUserSettings (juce::ApplicationProperties& settings)
{
    auto* userSettings = settings.getUserSettings();

    if (userSettings == nullptr || userSettings->isValidFile())
        return userSettings;

    // The file exists but did not load. Keep it under another name rather than let
    // the next save overwrite it; a rename needs no read access to the file itself.
    const auto file = userSettings->getFile();
    const auto keep = file.getSiblingFile (file.getFileName() + ".unreadable").getNonexistentSibling (true);

    if (! file.moveFileTo (keep))
        return nullptr; // left alone: nothing is read from it or written over it

    userSettings->reload();
    return userSettings;
}

juce::String readIRDirectory (juce::ApplicationProperties& settings)
{
    if (auto* userSettings = openUserSettings (settings))
        return userSettings->getValue (irDirectoryKey, {});

    return {};
}

void writeIRDirectory (juce::ApplicationProperties& settings, const juce::String& directory)
{
    if (auto* userSettings = openUserSettings (settings))
        userSettings->setValue (irDirectoryKey, directory);
}
} // namespace IRSettings
