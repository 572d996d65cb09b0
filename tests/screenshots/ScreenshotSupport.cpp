/*
 * Snapshots a component into a PNG file, and resolves the output folder from the command line and
 * creates it so the PNGs can be written there.
 */
#include "ScreenshotSupport.h"

namespace screenshots
{
bool savePng (juce::Component& component, const juce::File& file)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    // Deleted first because FileOutputStream appends to an existing file, which would leave stale
    // bytes after the new image.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

juce::File outputFolderFrom (const juce::String& commandLine)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (commandLine.unquoted().trim());
    folder.createDirectory();
    return folder;
}
} // namespace screenshots
