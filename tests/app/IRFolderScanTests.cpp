#include "AppTestSupport.h"
#include "app/IRFolderScan.h"
#include "support/IRFileGenerator.h"
#include "support/NonRegularFiles.h"
#include "support/UnprivilegedRerun.h"
#include <gtest/gtest.h>
#include <sys/stat.h>

using testbytes::Bytes;

namespace
{
const Bytes irHead{ 0xf0, 0x00, 0x3a, 0x5c, 0x10, 0x7a };

/** What a name in the folder leads to. */
enum class Entry
{
    file,         // a regular file holding the bytes
    linkToFile,   // a link to a regular file holding the bytes, elsewhere
    namedPipe,    // a named pipe whose writer stands ready to hand over the bytes
    linkToDevice, // a link to a terminal device whose next read returns the bytes
    folder        // a folder
};

struct FileCase
{
    const char* name;
    Bytes bytes;
    bool listed;
    Entry entry = Entry::file;
};
} // namespace

// Which names of a folder the scan lists: only "*.syx" directly inside, hidden ones
// too, and only regular files (after links are followed) whose byte 5 is 0x7A; nothing
// else of the file is looked at. A pipe or a device is never opened: the scan runs on
// the message thread, and opening a pipe waits for a writer.
TEST (IRFolderScan, ListsOnlySyxFilesWhoseSixthByteStartsAnIR)
{
    apptest::TempFolder folder, elsewhere;

    const std::vector<FileCase> cases{
        { "whole.syx", testbytes::of (irfile::goodFile (irfile::makeWords (16, 1))), true },
        { "six bytes.syx", irHead, true },
        { "five bytes.syx", Bytes (irHead.begin(), irHead.begin() + 5), false },
        { "data first.syx", { 0xf0, 0x00, 0x3a, 0x5c, 0x10, 0x7b, 0x00 }, false },
        { "other maker.syx", { 0x11, 0x22, 0x33, 0x44, 0x55, 0x7a }, true },
        { ".hidden.syx", irHead, true },
        { "empty.syx", {}, false },
        { "not sysex.txt", irHead, false },
        { "no extension", irHead, false },
        { "sub/inner.syx", irHead, false },
        { "link.syx", irHead, true, Entry::linkToFile },
        { "pipe.syx", irHead, false, Entry::namedPipe },
        { "terminal.syx", irHead, false, Entry::linkToDevice },
        { "a.syx", {}, false, Entry::folder },
    };

    std::vector<std::unique_ptr<nonregular::NamedPipe>> pipes;
    std::vector<std::unique_ptr<nonregular::TerminalWithPendingBytes>> terminals;
    juce::StringArray expected;

    for (const auto& c : cases)
    {
        const auto target = folder.child (c.name);

        switch (c.entry)
        {
            case Entry::file:
                apptest::writeBytes (target, c.bytes);
                break;

            case Entry::linkToFile:
                apptest::writeBytes (elsewhere.child ("target.bin"), c.bytes);
                ASSERT_TRUE (elsewhere.child ("target.bin").createSymbolicLink (target, true));
                break;

            case Entry::namedPipe:
                pipes.push_back (std::make_unique<nonregular::NamedPipe> (target, c.bytes));
                ASSERT_TRUE (pipes.back()->isValid());
                break;

            case Entry::linkToDevice:
                terminals.push_back (std::make_unique<nonregular::TerminalWithPendingBytes> (c.bytes));
                ASSERT_TRUE (terminals.back()->isValid());
                ASSERT_TRUE (terminals.back()->getDevice().createSymbolicLink (target, true));
                break;

            case Entry::folder:
                ASSERT_TRUE (target.createDirectory());
                break;
        }

        if (c.listed)
            expected.add (c.name);
    }

    expected.sortNatural();
    EXPECT_EQ (listIRFiles (folder.get().getFullPathName()), expected);
}

TEST (IRFolderScan, SortsNaturallyIgnoringCase)
{
    apptest::TempFolder folder;

    for (auto* name : { "IR 10.syx", "ir 2.syx", "IR 1.syx", "Bass.syx", "amp.syx" })
        apptest::writeBytes (folder.child (name), irHead);

    EXPECT_EQ (listIRFiles (folder.get().getFullPathName()),
               juce::StringArray ({ "amp.syx", "Bass.syx", "IR 1.syx", "ir 2.syx", "IR 10.syx" }));
}

// The framework's folder walk matches the wildcard ignoring case on every platform.
TEST (IRFolderScan, UpperCaseExtensionIsListedToo)
{
    apptest::TempFolder folder;
    apptest::writeBytes (folder.child ("b.SYX"), irHead);
    apptest::writeBytes (folder.child ("a.syx"), irHead);

    EXPECT_EQ (listIRFiles (folder.get().getFullPathName()), juce::StringArray ({ "a.syx", "b.SYX" }));
}

TEST (IRFolderScan, PathsThatNameNoFolderGiveAnEmptyList)
{
    apptest::TempFolder folder;
    apptest::writeBytes (folder.child ("a.syx"), irHead);

    for (const auto& path : { juce::String(),
                              folder.child ("missing").getFullPathName(),
                              folder.child ("a.syx").getFullPathName(),
                              juce::String ("relative/folder") })
    {
        int calls = 0;
        EXPECT_TRUE (listIRFiles (path, [&calls] (int)
                                  { ++calls; })
                         .isEmpty())
            << path;
        EXPECT_EQ (calls, 0) << path;
    }
}

TEST (IRFolderScan, ReportsTheRunningCountAfterEachListedFile)
{
    apptest::TempFolder folder;

    for (auto* name : { "1.syx", "2.syx", "3.syx" })
        apptest::writeBytes (folder.child (name), irHead);

    apptest::writeBytes (folder.child ("skipped.syx"), { 0xf0 });

    std::vector<int> counts;
    listIRFiles (folder.get().getFullPathName(), [&counts] (int n)
                 { counts.push_back (n); });
    EXPECT_EQ (counts, (std::vector<int>{ 1, 2, 3 }));
}

TEST (IRFolderScan, SkipsALinkToAMissingFile)
{
    apptest::TempFolder folder;
    apptest::writeBytes (folder.child ("open.syx"), irHead);
    ASSERT_TRUE (folder.child ("gone.syx").createSymbolicLink (folder.child ("gone-target.syx"), true));

    EXPECT_EQ (listIRFiles (folder.get().getFullPathName()), juce::StringArray ({ "open.syx" }));
}

// Root opens the file whatever its permissions say, so as root the test runs as
// another user.
TEST (IRFolderScan, SkipsFilesThatCannotBeOpened)
{
    if (unprivileged::runningAsRoot())
    {
        unprivileged::rerunCurrentTestAsUnprivilegedUser();
        return;
    }

    apptest::TempFolder folder;
    const auto locked = folder.child ("locked.syx");
    apptest::writeBytes (locked, irHead);
    apptest::writeBytes (folder.child ("open.syx"), irHead);
    locked.setReadOnly (true);
    ::chmod (locked.getFullPathName().toRawUTF8(), 0);

    ASSERT_FALSE (juce::FileInputStream (locked).openedOk()) << "this user reads files without read permission";

    EXPECT_EQ (listIRFiles (folder.get().getFullPathName()), juce::StringArray ({ "open.syx" }));
    EXPECT_FALSE (fileStartsWithIRStartMessage (locked));
}
