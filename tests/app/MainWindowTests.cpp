#include "PanelTestSupport.h"
#include "app/MainWindow.h"

using namespace apptest;

namespace
{
class MainWindowTest : public ::testing::Test
{
protected:
    MainWindowTest()
    {
        ignoreXErrors();
        sim.install();
    }

    ScopedHome home;
    SimulatedProcessor sim;
};
} // namespace

TEST_F (MainWindowTest, HoldsTheConnectionPanelCentredWithMinimiseAndCloseOnly)
{
    MainWindow window ("Vornex III Mini Utility");

    EXPECT_EQ (window.getName(), "Vornex III Mini Utility");
    EXPECT_TRUE (window.isVisible());
    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_TRUE (window.isUsingNativeTitleBar());
    EXPECT_FALSE (window.isResizable());

    auto* panel = dynamic_cast<MainContentComponent*> (window.getContentComponent());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getWidth(), 475);
    EXPECT_EQ (panel->getHeight(), 250);

    const int flags = window.getDesktopWindowStyleFlags();
    EXPECT_NE (flags & juce::ComponentPeer::windowHasMinimiseButton, 0);
    EXPECT_NE (flags & juce::ComponentPeer::windowHasCloseButton, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowHasMaximiseButton, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowIsResizable, 0);
    EXPECT_EQ (window.getBackgroundColour(),
               juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    // Centred on its display.
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds());
    ASSERT_NE (display, nullptr);
    const auto offset = window.getBounds().getCentre() - display->userArea.getCentre();
    EXPECT_LE (std::abs (offset.x), 1);
    EXPECT_LE (std::abs (offset.y), 1);
}

// Deleting the window deletes the panel, which deletes the engine for the rest of the run.
TEST_F (MainWindowTest, DeletingTheWindowEndsTheEngine)
{
    auto window = std::make_unique<MainWindow> ("Vornex III Mini Utility");
    ASSERT_NE (MidiProcessing::getInstance(), nullptr);

    window.reset();
    EXPECT_EQ (MidiProcessing::getInstance(), nullptr);
}
