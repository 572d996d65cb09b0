#include "app/IRFolderScan.h"
#include "device/RegularFileInputStream.h"
#include "device/SysExCodec.h"

bool fileStartsWithIRStartMessage (const juce::File& file)
{
    // Only a regular file is opened: a named pipe with a ".syx" name would otherwise hold
    // the scan, and the message thread with it, until something wrote to it.
    RegularFileInputStream stream (file);

    if (! stream.openedOk())
        return false;

    // The header of the file's first message, up to its function byte.
    juce::MemoryBlock head;
    stream.readIntoMemoryBlock (head, SysEx::headerSize);
    return isIRStartMessage (head);
}

juce::StringArray listIRFiles (const juce::String& directory,
                               const std::function<void (int)>& onFileListed)
{
    juce::StringArray names;

    // A relative or empty path names no folder here; File would assert on it.
    if (! juce::File::isAbsolutePath (directory))
        return names;

    const juce::File folder (directory);

    if (! folder.isDirectory())
        return names;

    // Not recursive, files only, hidden files not skipped.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.syx", juce::File::findFiles))
    {
        const auto file = entry.getFile();

        if (! fileStartsWithIRStartMessage (file))
            continue;

        names.add (file.getFileName());

        if (onFileListed)
            onFileListed (names.size());
    }

    names.sortNatural();
    return names;
}
