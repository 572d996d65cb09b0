#include "ScreenshotSupport.h"

#include "device/MidiProcessing.h"

#include <iostream>

namespace screenshots
{
namespace
{
    /** The device list's item for the Vornex III (its model byte). */
    constexpr int vornexItemId = 16;
} // namespace

bool savePng (juce::Component& component, const juce::File& file)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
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

std::unique_ptr<MainWindow> openMainWindow (SimulatedProcessor& sim)
{
    sim.install();
    auto window = std::make_unique<MainWindow> ("Vornex III Mini Utility");
    juce::Desktop::getInstance().getDefaultLookAndFeel().setUsingNativeAlertWindows (true);
    MidiProcessing::getInstance()->timerCallback(); // list the devices now
    return window;
}

bool chooseSimulatedDevice (juce::Component& connectionPanel)
{
    auto* device = findChild<juce::ComboBox> (connectionPanel, [] (juce::ComboBox& c)
                                              { return c.indexOfItemId (vornexItemId) >= 0; });

    if (device == nullptr)
        return false;

    device->setSelectedId (vornexItemId, juce::sendNotificationSync);
    return true;
}

bool showsConnected (juce::Component& connectionPanel)
{
    return findChild<juce::Label> (connectionPanel, [] (juce::Label& l)
                                   { return l.getText() == "(Connected: Vornex III)"; })
           != nullptr;
}

//==============================================================================
HelperApplication::HelperApplication (const juce::String& name)
    : programName (name)
{
}

void HelperApplication::fail (const juce::String& why)
{
    std::cerr << programName << ": " << why << std::endl;
    setApplicationReturnValue (1);
    quit();
}
} // namespace screenshots
