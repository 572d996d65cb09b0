#include "PanelTestSupport.h"
#include "XWindowLog.h"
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

/** Stands in for the running application and counts the quit requests it gets. */
class QuitRecorder final : public juce::JUCEApplication
{
public:
    static std::unique_ptr<QuitRecorder> create()
    {
        // The framework's base expects to be built as the program's own application, by
        // its factory; a factory is set only while this one is built.
        const auto previousFactory = createInstance;
        createInstance = noFactory;
        std::unique_ptr<QuitRecorder> app (new QuitRecorder());
        createInstance = previousFactory;
        return app;
    }

    const juce::String getApplicationName() override { return "Quit recorder"; }
    const juce::String getApplicationVersion() override { return JUCE_APPLICATION_VERSION_STRING; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
    void systemRequestedQuit() override { ++quitRequests; }

    int quitRequests = 0;

private:
    QuitRecorder() = default;
    static juce::JUCEApplicationBase* noFactory() { return nullptr; }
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

    // The native window has exactly these flags, no others.
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    EXPECT_EQ (peer->getStyleFlags(),
               juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasDropShadow
                   | juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasMinimiseButton
                   | juce::ComponentPeer::windowHasCloseButton);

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

// A window manager that starts while the window is being built takes the window over
// as the X server has it at that moment and keeps that size. So the server must never
// have the window shown, sized or placed other than finally: every size and place it
// gets before it is first mapped, and the one it is mapped with, are the 475 x 250
// centred on the screen.
TEST_F (MainWindowTest, ReachesTheScreenOnlyWithItsFinalSizeAndPlace)
{
    XWindowLog log;
    ASSERT_TRUE (log.isOpen());

    if (log.windowManagerRuns())
        GTEST_SKIP() << "a window manager takes top-level windows over; run under xvfb-run";

    MainWindow window ("Vornex III Mini Utility");
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto handle = (juce::uint64) (juce::pointer_sized_uint) peer->getNativeHandle();
    const auto mapped = [&]
    {
        log.read();
        return log.wasMapped (handle);
    };
    ASSERT_TRUE (waitUntil (mapped));

    const auto finalBounds = window.getScreenBounds();
    EXPECT_EQ (finalBounds.getWidth(), 475);
    EXPECT_EQ (finalBounds.getHeight(), 250);
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_LE (std::abs (finalBounds.getCentreX() - screen.getCentreX()), 1);
    EXPECT_LE (std::abs (finalBounds.getCentreY() - screen.getCentreY()), 1);

    const auto shown = log.boundsUpToFirstMap (handle);
    ASSERT_FALSE (shown.empty());

    // x y width height, as the server had them, each in order up to the first mapping.
    for (const auto& bounds : shown)
        EXPECT_EQ (bounds.toString(), finalBounds.toString());
}

// The close button of the native title bar reaches the window as the user's request
// to close it; the window asks the running application to quit.
TEST_F (MainWindowTest, ClosingTheWindowAsksTheApplicationToQuit)
{
    MainWindow window ("Vornex III Mini Utility");
    const auto app = QuitRecorder::create();
    ASSERT_EQ (juce::JUCEApplication::getInstance(), app.get());

    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleUserClosingWindow();

    EXPECT_EQ (app->quitRequests, 1);
}
