/*
 * Tests how IRSettings keeps the IR folder in a per-user XML settings file: the storage options it
 * gives juce::ApplicationProperties, saving deferred until the timer or destruction, other keys
 * kept on a rewrite, damaged files set aside, and a file in a folder that cannot be written. Each
 * test points HOME at a temporary folder with ScopedHome, so the file is made there.
 */
#include "AppTestSupport.h"
#include "app/IRSettings.h"
#include "support/UnprivilegedRerun.h"
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
// Destroying the returned object writes any pending change, which the tests use by ending a block.
std::unique_ptr<juce::ApplicationProperties> makeSettings()
{
    auto settings = std::make_unique<juce::ApplicationProperties>();
    settings->setStorageParameters (IRSettings::getOptions());
    return settings;
}

// Reads the file directly as XML rather than through IRSettings; the marker strings show whether
// the root tag was missing or only the key.
juce::String storedValue (const juce::File& file, const juce::String& key)
{
    auto xml = juce::parseXMLIfTagMatches (file, "PROPERTIES");

    if (xml == nullptr)
        return "<no PROPERTIES>";

    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        if (e->getStringAttribute ("name") == key)
            return e->getStringAttribute ("val");

    return "<absent>";
}
} // namespace

TEST (IRSettings, OptionsNameAPerUserXmlFileSavedThreeSecondsAfterAChange)
{
    // HOME must be set before getDefaultFile, which resolves the path under the home in force.
    apptest::ScopedHome home;
    const auto options = IRSettings::getOptions();

    EXPECT_EQ (options.applicationName, "Vornex III Mini Utility");
    EXPECT_EQ (options.filenameSuffix, ".settings");
    EXPECT_EQ (options.folderName, "Orlith Audio/Vornex III Mini Utility");
    EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_FALSE (options.doNotSave);
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.processLock, nullptr);
    // The path joins folderName with applicationName plus filenameSuffix under the temporary home.
    EXPECT_EQ (options.getDefaultFile(), home.settingsFile());
}

TEST (IRSettings, WrittenWhenDestroyedAndReadBackCaseSensitively)
{
    apptest::ScopedHome home;
    const juce::String folder ("/some/where/IRs");

    {
        auto settings = makeSettings();
        EXPECT_EQ (IRSettings::readIRDirectory (*settings), juce::String());
        IRSettings::writeIRDirectory (*settings, folder);
        // The 3000 ms delay has not passed and the settings object still lives, so nothing is on
        // disk yet.
        EXPECT_FALSE (home.settingsFile().exists()); // not before the delay or the end
    }

    // The settings object was destroyed at the closing brace above, which wrote the pending
    // change.
    ASSERT_TRUE (home.settingsFile().existsAsFile());
    EXPECT_EQ (storedValue (home.settingsFile(), "IR_Directory"), folder);

    auto settings = makeSettings();
    EXPECT_EQ (IRSettings::readIRDirectory (*settings), folder);
    // Keys are case-sensitive, as ignoreCaseOfKeyNames is false: the lower-case key finds nothing.
    EXPECT_EQ (settings->getUserSettings()->getValue ("ir_directory", "none"), "none");
}

// A change is not written at once: it waits in the settings for the save timer, whose
// 3000 ms the options give (JUCE's timer itself is out of a test's reach).
TEST (IRSettings, AChangeIsLeftForTheSaveTimer)
{
    apptest::ScopedHome home;
    auto settings = makeSettings();
    IRSettings::writeIRDirectory (*settings, "/x");

    auto* file = IRSettings::openUserSettings (*settings);
    ASSERT_NE (file, nullptr);
    // The change is pending, waiting for the timer.
    EXPECT_TRUE (file->needsToBeSaved());
    EXPECT_FALSE (home.settingsFile().exists());
}

TEST (IRSettings, OtherKeysOfAGoodFileSurviveARewrite)
{
    apptest::ScopedHome home;
    home.settingsFile().getParentDirectory().createDirectory();
    home.settingsFile().replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES>"
                                         "<VALUE name=\"IR_Directory\" val=\"/old\"/>"
                                         "<VALUE name=\"WindowPos\" val=\"10 20\"/></PROPERTIES>");
    {
        auto settings = makeSettings();
        EXPECT_EQ (IRSettings::readIRDirectory (*settings), "/old");
        IRSettings::writeIRDirectory (*settings, "/new");
    }

    EXPECT_EQ (storedValue (home.settingsFile(), "IR_Directory"), "/new");
    // The file was loaded and then rewritten whole, so the key IRSettings does not touch survives.
    EXPECT_EQ (storedValue (home.settingsFile(), "WindowPos"), "10 20");
}

// A file that does not load starts the program with an empty folder; its contents are
// kept beside it, and the next save writes a good file in its place.
TEST (IRSettings, UnreadableFileIsKeptAsideAndRewritten)
{
    struct Case
    {
        const char* what;
        juce::String contents;
    };

    // Three kinds of damage: bytes that are not XML, a root tag other than PROPERTIES, and XML cut
    // off midway.
    const std::vector<Case> cases{
        { "not XML", "IR_Directory=/old\x01\x02 garbage" },
        { "other root", "<?xml version=\"1.0\"?><SETTINGS><VALUE name=\"IR_Directory\" val=\"/old\"/></SETTINGS>" },
        { "cut short", "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"IR_Directory\" val=\"/ol" },
    };

    for (const auto& c : cases)
    {
        // A fresh home per case, so each case starts with no file set aside.
        apptest::ScopedHome home;
        const auto file = home.settingsFile();
        file.getParentDirectory().createDirectory();
        file.replaceWithText (c.contents);

        {
            auto settings = makeSettings();
            EXPECT_EQ (IRSettings::readIRDirectory (*settings), juce::String()) << c.what;
            IRSettings::writeIRDirectory (*settings, "/fresh");
        }

        // The damaged contents are kept under the settings file's name with ".unreadable"
        // appended.
        const auto kept = file.getSiblingFile ("Vornex III Mini Utility.settings.unreadable");
        ASSERT_TRUE (kept.existsAsFile()) << c.what;
        EXPECT_EQ (kept.loadFileAsString(), c.contents) << c.what;
        EXPECT_EQ (storedValue (file, "IR_Directory"), "/fresh") << c.what;

        // A second damaged file does not replace the first one kept.
        file.replaceWithText ("still garbage");
        // A second damaged file is read and set aside under another name, so two files match
        // *.unreadable and the first copy is unchanged.
        IRSettings::readIRDirectory (*makeSettings());
        EXPECT_EQ (kept.loadFileAsString(), c.contents) << c.what;
        EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*.unreadable"), 2) << c.what;
    }
}

// Root writes into a read-only folder, so as root the test runs as another user.
TEST (IRSettings, FileThatCannotBeMovedAsideIsNeitherReadNorOverwritten)
{
    if (unprivileged::runningAsRoot())
    {
        unprivileged::rerunCurrentTestAsUnprivilegedUser();
        return;
    }

    apptest::ScopedHome home;
    const auto file = home.settingsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("garbage");
    ::chmod (file.getParentDirectory().getFullPathName().toRawUTF8(), 0555);

    // If the probe can be made, this user ignores permissions; write access is restored before
    // failing so the temporary folder can be deleted.
    if (file.getSiblingFile ("probe").create())
    {
        ::chmod (file.getParentDirectory().getFullPathName().toRawUTF8(), 0755);
        FAIL() << "this user writes into read-only folders";
    }

    {
        auto settings = makeSettings();
        EXPECT_EQ (IRSettings::readIRDirectory (*settings), juce::String());
        IRSettings::writeIRDirectory (*settings, "/fresh");
        // The file that could not be kept aside is not opened for use.
        EXPECT_EQ (IRSettings::openUserSettings (*settings), nullptr) << "the file is in use although it could not be kept";
    }

    ::chmod (file.getParentDirectory().getFullPathName().toRawUTF8(), 0755);
    // With write access back, the damaged contents are unchanged: no save replaced them.
    EXPECT_EQ (file.loadFileAsString(), "garbage");
}
