#include "PanelTestSupport.h"
#include "app/IRSettings.h"
#include "support/BoundedWait.h"
#include "support/IRFileGenerator.h"

#include <cmath>

using namespace apptest;

namespace
{
const juce::Colour red (0xffff0000), black (0xff000000), white (0xffffffff), darkgrey (0xff555555),
    lightgrey (0xffd3d3d3);

/** Draws the progress bar as the page's own look-and-feel does and notes each text shown. */
struct RecordingLookAndFeel : public juce::LookAndFeel_V3
{
    void drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                          const juce::String& text) override
    {
        if (texts.isEmpty() || texts[texts.size() - 1] != text)
            texts.add (text);

        LookAndFeel_V3::drawProgressBar (g, bar, width, height, progress, text);
    }

    juce::StringArray texts;
};

/** Takes the framework's own folder chooser down once it is up, as the user's Cancel
    would, noting its title and the folder it opened in.
*/
struct ChooserCanceller : public juce::Timer
{
    ChooserCanceller()
        : modalBefore (juce::ModalComponentManager::getInstance()->getNumModalComponents())
    {
        startTimer (20);
    }

    void timerCallback() override
    {
        auto* manager = juce::ModalComponentManager::getInstance();

        if (manager->getNumModalComponents() > modalBefore)
        {
            if (auto* chooser = manager->getModalComponent (0))
            {
                title = chooser->getName();

                if (auto* browser = findBrowser (*chooser))
                    startFolder = browser->getRoot();

                chooser->exitModalState (0);
                stopTimer();
            }
        }
    }

    static juce::FileBrowserComponent* findBrowser (juce::Component& c)
    {
        if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (&c))
            return browser;

        for (auto* child : c.getChildren())
            if (auto* browser = findBrowser (*child))
                return browser;

        return nullptr;
    }

    int modalBefore;
    juce::String title;
    juce::File startFolder;
};

using Behaviour = SimulatedProcessor::CommandBehaviour;

class IRLoaderPage : public PanelFixture
{
protected:
    /** Presses Send (or Cancel) as a click would, and lets the click be delivered. */
    void pressSend (V3IRLoaderDlg& page)
    {
        Page::sendButton (page).triggerClick();
        ASSERT_TRUE (deliverPostedMessages());
    }

    /** The commands of that number that the device has received. */
    std::vector<SimulatedProcessor::Command> received (int command) const
    {
        std::vector<SimulatedProcessor::Command> found;

        for (auto& c : sim->getReceivedCommands())
            if (c.command == command)
                found.push_back (c);

        return found;
    }

    /** Waits until the device holds the count-th command of that number (one that it
        does not answer), and returns it.
    */
    SimulatedProcessor::Command waitForHeld (int command, size_t count)
    {
        EXPECT_TRUE (waitUntil ([&]
                                { return received (command).size() >= count; }));
        const auto all = received (command);
        EXPECT_EQ (all.size(), count);
        return all.empty() ? SimulatedProcessor::Command() : all.back();
    }

    /** The device answers nothing to the occurrence-th command of that number (0 for the
        first), which the test then releases; it answers every other command. */
    void holdOne (int command, int occurrence)
    {
        sim->setCommandBehaviourFunction ([command, occurrence] (const SimulatedProcessor::Command& c, int n) -> std::optional<Behaviour>
                                          {
            if (c.command == command && n == occurrence)
                return Behaviour::silent();

            return std::nullopt; });
    }

    /** The device's late answer to a command it held. */
    void release (const SimulatedProcessor::Command& held)
    {
        sim->sendToHost (SimulatedProcessor::makeCommandReply (held));
    }

    bool waitForFinalStatus (V3IRLoaderDlg& page, int timeoutMs = hangBoundMs)
    {
        return waitUntil ([&]
                          { return Page::statusLabel (page).isVisible(); },
                          timeoutMs);
    }

    /** Presses Send for the slot on a page whose first upload has ended, and waits until
        any upload it starts has ended too; returns the alerts that Send raised.
    */
    juce::StringArray sendToSlotAndWait (V3IRLoaderDlg& page, int slot)
    {
        AlertRecorder alerts;
        Page::slotEditor (page).setText (juce::String (slot), false);
        page.startOrCancelTransfer();
        EXPECT_TRUE (waitUntil ([this]
                                { return Panel::worker (*panel) == nullptr; }));
        return alerts.messages;
    }
};
} // namespace

TEST_F (IRLoaderPage, WidgetsHaveTheirTextsBoundsAndColours)
{
    panel->openIRLoader();
    auto& d = *Panel::irLoaderPage (*panel);
    EXPECT_EQ (d.getBounds(), juce::Rectangle<int> (0, 0, 475, 500));

    const auto heading = juce::Font().boldened().withHeight (18.0f);
    auto width = [&heading] (const char* text)
    { return (int) std::ceil (heading.getStringWidthFloat (text)) + 10; };
    const int filesHeadingRight = 8 + width ("2. Review files:");

    struct Case
    {
        const char* what;
        juce::Component& component;
        juce::Rectangle<int> bounds;
        bool visible;
    };

    const Case cases[]{
        { "directory heading", Page::directoryHeading (d), { 8, 8, width ("1. Choose IR directory:"), 18 }, true },
        { "browse", Page::browseButton (d), { 355, 6, 100, 24 }, true },
        { "path", Page::pathLabel (d), { 30, 38, 425, 24 }, true },
        { "files heading", Page::filesHeading (d), { 8, 80, width ("2. Review files:"), 18 }, true },
        { "refresh", Page::refreshButton (d), { 355, 78, 100, 24 }, true },
        { "count", Page::countLabel (d), { filesHeadingRight, 80, 355 - filesHeadingRight, 18 }, true },
        { "list", Page::fileList (d), { 30, 110, 425, 250 }, true },
        { "slot heading", Page::slotHeading (d), { 8, 380, width ("3. Set starting bank & slot:"), 18 }, true },
        { "bank", Page::bankCombo (d), { 265, 378, 100, 24 }, true },
        { "slot", Page::slotEditor (d), { 375, 378, 80, 24 }, true },
        { "send heading", Page::sendHeading (d), { 8, 416, width ("4. Send files:"), 18 }, true },
        { "send", Page::sendButton (d), { 355, 414, 100, 24 }, true },
        { "progress", Page::progressBar (d), { 30, 446, 425, 24 }, false },
        { "status", Page::statusLabel (d), { 30, 446, 425, 15 }, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.component.getBounds(), c.bounds) << c.what;
        EXPECT_EQ (c.component.isVisible(), c.visible) << c.what;
    }

    for (auto* h : { &Page::directoryHeading (d), &Page::filesHeading (d), &Page::slotHeading (d), &Page::sendHeading (d) })
    {
        EXPECT_TRUE (h->getFont().isBold()) << h->getText();
        EXPECT_EQ (h->getFont().getHeight(), 18.0f) << h->getText();
        EXPECT_EQ (h->findColour (juce::Label::textColourId), black) << h->getText();
    }

    for (auto* b : { &Page::browseButton (d), &Page::refreshButton (d), &Page::sendButton (d) })
        EXPECT_EQ (b->findColour (juce::TextButton::buttonColourId), darkgrey) << b->getButtonText();

    EXPECT_EQ (Page::browseButton (d).getButtonText(), "Browse");
    EXPECT_EQ (Page::refreshButton (d).getButtonText(), "Refresh");
    EXPECT_EQ (Page::sendButton (d).getButtonText(), "Send");
    EXPECT_EQ (Page::refreshButton (d).getTooltip(), "Refresh the contents of the currently selected IR directory.");

    EXPECT_EQ (Page::pathLabel (d).findColour (juce::Label::backgroundColourId), white);
    EXPECT_EQ (Page::pathLabel (d).findColour (juce::Label::outlineColourId), black);
    EXPECT_EQ (Page::fileList (d).findColour (juce::ListBox::outlineColourId), black);
    EXPECT_EQ (Page::fileList (d).findColour (juce::ListBox::backgroundColourId), white);
    EXPECT_EQ (Page::fileList (d).getOutlineThickness(), 1);

    auto& bank = Page::bankCombo (d);
    ASSERT_EQ (bank.getNumItems(), 2);
    EXPECT_EQ (bank.getItemText (0), "User 1");
    EXPECT_EQ (bank.getItemId (0), 3);
    EXPECT_EQ (bank.getItemText (1), "User 2");
    EXPECT_EQ (bank.getItemId (1), 4);
    EXPECT_EQ (bank.getSelectedId(), 3);
    EXPECT_FALSE (bank.isTextEditable());

    auto& slot = Page::slotEditor (d);
    EXPECT_EQ (slot.getText(), "1");
    EXPECT_EQ (slot.getTooltip(), "Enter a value between 1 and 1024");
    slot.setText ({}, false);
    slot.insertTextAtCaret ("12ab-3 4");
    EXPECT_EQ (slot.getText(), "1234");

    EXPECT_EQ (Page::progressBar (d).findColour (juce::ProgressBar::backgroundColourId), darkgrey);
    EXPECT_EQ (Page::progressBar (d).findColour (juce::ProgressBar::foregroundColourId), lightgrey);
    EXPECT_EQ (&Page::progressBar (d).getLookAndFeel(), &Page::progressLookAndFeel (d));
    EXPECT_NE (dynamic_cast<juce::LookAndFeel_V3*> (&Page::progressLookAndFeel (d)), nullptr);

    // Building the page darkened the thumb of every scroll bar of the default look-and-feel.
    EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ScrollBar::thumbColourId), darkgrey);

    EXPECT_EQ (pixelAt (d, 470, 495), lightgrey);
}

// The checks of Send run in order; the first that fires ends it.
TEST_F (IRLoaderPage, SendChecksTheEngineThenTheDeviceThenTheListThenTheSlot)
{
    AlertRecorder alerts;
    panel->openIRLoader();
    auto& d = *Panel::irLoaderPage (*panel);
    Page::slotEditor (d).setText ("0", false);

    // No port open: the engine check wins over the empty list and the bad slot.
    d.startOrCancelTransfer();

    // Ports open and the engine running, but no tick has asked the device yet.
    listDevices();
    chooseDevice (16);
    ASSERT_TRUE (engine().isRunning());
    d.startOrCancelTransfer();

    // The device has answered: the list comes next.
    ASSERT_TRUE (waitUntil ([this]
                            { return statusText() == "(Connected: Vornex III)"; }));
    d.startOrCancelTransfer();

    ASSERT_EQ (alerts.messages, juce::StringArray ({ "Please choose a device.", "Please choose a device.", "No sysex files selected." }));
    EXPECT_EQ (alerts.titles, juce::StringArray ({ "Vornex III Mini Utility", "Vornex III Mini Utility", "Vornex III Mini Utility" }));
    EXPECT_EQ (Panel::worker (*panel), nullptr);
}

// Send uploads only when a device answered the device query of the current connection
// with a model byte that the status line names. Ports that echo what they are sent answer no query, and each
// request's echo would pass for a command reply with status 0: an upload there would end
// "All files successfully submitted" with nothing stored. Each row is a new connection.
TEST_F (IRLoaderPage, SendUploadsOnlyAfterADeviceAnsweredTheConnectionsQuery)
{
    addEchoingPorts();
    AlertRecorder alerts;
    listDevices();
    auto& d = openPageWithFiles (1);

    for (auto* combo : { &Panel::inputCombo (*panel), &Panel::outputCombo (*panel) })
        ASSERT_EQ (combo->getItemText (combo->indexOfItemId (throughPort)), throughName);

    struct Case
    {
        const char* what;
        int port;
        bool answersQuery;
        juce::uint8 model;
        const char* status;
        bool uploads;
    };

    const Case cases[]{
        { "ports that echo", throughPort, false, 0x10, "(Ports opened but no device found.)", false },
        { "a device that does not answer the query", processorPort, false, 0x10, "(Ports opened but no device found.)", false },
        { "the processor, after a query that timed out", processorPort, true, 0x10, "(Connected: Vornex III)", true },
        { "a model byte that the table does not name", processorPort, true, 0x55, "(Ports opened but no device found.)", false },
        { "ports that echo, after a device that answered", throughPort, false, 0x10, "(Ports opened but no device found.)", false },
        { "the processor again", processorPort, true, 0x10, "(Connected: Vornex III)", true },
    };

    int slot = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        sim->setAnswersDeviceQuery (c.answersQuery);
        sim->setModel (c.model);
        sim->clearReceived();
        const auto echoedBefore = echoedCount();

        // Straight from the last row's ports to this row's (by way of "NONE" when they are
        // the same). Until the new query has been answered, what answered before does not
        // count.
        for (auto* combo : { &Panel::inputCombo (*panel), &Panel::outputCombo (*panel) })
        {
            if (combo->getSelectedId() == c.port)
                choosePort (*combo, -1);

            choosePort (*combo, c.port);
        }

        ASSERT_TRUE (engine().isConnected());
        alerts.messages.clear();
        d.startOrCancelTransfer();
        EXPECT_EQ (alerts.messages, juce::StringArray ({ "Please choose a device." }));

        // The tick that finds the new connection asks the device. Called here, as a tick
        // of the message loop could both start a quickly answered query and collect it.
        panel->timerCallback();
        ASSERT_NE (Panel::worker (*panel), nullptr);

        if (! c.answersQuery)
        {
            // The query is out; only its time-out ends it.
            ASSERT_TRUE (waitUntil ([&]
                                    { return echoedCount() > echoedBefore || sim->getReceivedCount() > 0; }));
            clock.advance (CommThread::transactionTimeoutMs + 1);
        }

        ASSERT_TRUE (waitUntil ([this]
                                { return Panel::worker (*panel) == nullptr; }));
        EXPECT_EQ (statusText(), c.status);

        alerts.messages.clear();
        Page::slotEditor (d).setText (juce::String (++slot), false);
        d.startOrCancelTransfer();

        if (c.uploads)
        {
            EXPECT_TRUE (alerts.messages.isEmpty());
            ASSERT_TRUE (waitForFinalStatus (d));
            EXPECT_EQ (Page::statusLabel (d).getText(), "1 of 1: All files successfully submitted");
            juce::MemoryBlock stored;
            EXPECT_TRUE (sim->getStoredIR (2048 + slot - 1, stored));
        }
        else
        {
            EXPECT_EQ (alerts.messages, juce::StringArray ({ "Please choose a device." }));
            EXPECT_EQ (Panel::worker (*panel), nullptr);
            EXPECT_EQ (Page::sendButton (d).getButtonText(), "Send");

            // Nothing but the query went out on this connection.
            EXPECT_EQ (echoedCount() + sim->getReceivedCount(), echoedBefore + 1);
        }
    }

    EXPECT_EQ (sim->getStoredIRs().size(), 2u);
}

// A device that vanishes takes its answer with it: while the engine waits for it to come
// back, and until it has answered again, Send starts nothing.
TEST_F (IRLoaderPage, AVanishedDeviceMustAnswerAgainBeforeSendUploads)
{
    AlertRecorder alerts;
    connect();
    auto& d = openPageWithFiles (1);

    sim->vanish();
    engine().timerCallback(); // the device lists, refreshed
    clock.advance (1001);     // the port watchdog's next run
    ASSERT_TRUE (waitUntil ([this]
                            { return statusText() == "(No connection)"; }));
    ASSERT_TRUE (engine().isRunning());
    d.startOrCancelTransfer();
    EXPECT_EQ (alerts.messages, juce::StringArray ({ "Please choose a device." }));
    EXPECT_EQ (Panel::worker (*panel), nullptr);

    ASSERT_NO_FATAL_FAILURE (bringTheVanishedProcessorBack());
    ASSERT_TRUE (waitUntil ([this]
                            { return statusText() == "(Connected: Vornex III)"; }));
    d.startOrCancelTransfer();
    ASSERT_TRUE (waitForFinalStatus (d));
    EXPECT_EQ (Page::statusLabel (d).getText(), "1 of 1: All files successfully submitted");
    EXPECT_EQ (alerts.messages.size(), 1);
}

// A device that vanishes while an upload waits for its reply, and comes back within that
// reply's wait, lets the upload end; once it has, the device is asked again, the status
// line names it, and Send uploads again.
TEST_F (IRLoaderPage, ADeviceThatReturnsDuringAnUploadIsAskedAgainOnceItEnds)
{
    connect();
    auto& d = openPageWithFiles (2);

    // The port watchdog last ran when the ports were opened, at the clock's start. Its
    // next run comes 1 ms after the first store goes out, so that it can notice the loss,
    // reopen the ports and find them listed again well within that store's 3 s wait.
    clock.advance (1000);
    holdOne (73, 0);

    pressSend (d);
    const auto store = waitForHeld (73, 1);

    sim->vanish();
    engine().timerCallback(); // the device lists, refreshed
    clock.advance (1);
    ASSERT_TRUE (waitUntil ([this]
                            { return statusText() == "(No connection)"; }));

    ASSERT_NO_FATAL_FAILURE (bringTheVanishedProcessorBack());

    release (store);
    ASSERT_TRUE (waitForFinalStatus (d));
    EXPECT_EQ (Page::statusLabel (d).getText(), "2 of 2: All files successfully submitted");

    ASSERT_TRUE (waitUntil ([this]
                            { return statusText() == "(Connected: Vornex III)"; }));
    EXPECT_TRUE (sendToSlotAndWait (d, 3).isEmpty());
    EXPECT_EQ (Page::statusLabel (d).getText(), "2 of 2: All files successfully submitted");
    EXPECT_EQ (sim->getStoredIRs().size(), 4u);
}

// A device's answer counts only for the connection on which it was asked: a port switch
// voids it whether the query has ended before a tick collected it, or still waits when
// the answer comes. Send then starts nothing, the old answer is never shown, and the next
// tick asks the ports chosen now.
TEST_F (IRLoaderPage, AnAnswerCountsOnlyForTheConnectionItWasAskedOn)
{
    addEchoingPorts();

    struct Case
    {
        const char* what;
        bool answeredBeforeTheSwitch;
        std::vector<juce::ComboBox*> combosSwitched;
    };

    const Case cases[]{
        { "both ports switched after the query ended, before a tick collected it", true, { &Panel::inputCombo (*panel), &Panel::outputCombo (*panel) } },
        { "the output switched while the query waits; the answer comes after", false, { &Panel::outputCombo (*panel) } },
    };

    listDevices();
    auto& d = openPageWithFiles (1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AlertRecorder alerts;
        sim->setAnswersDeviceQuery (c.answeredBeforeTheSwitch);
        sim->clearReceived();

        for (auto* combo : { &Panel::inputCombo (*panel), &Panel::outputCombo (*panel) })
        {
            choosePort (*combo, -1);
            choosePort (*combo, processorPort);
        }

        // The tick asks the processor. No tick runs from here on until the test calls one.
        panel->timerCallback();
        auto* query = Panel::worker (*panel);
        ASSERT_NE (query, nullptr);
        ASSERT_EQ (query->getMode(), CommThread::deviceQueryMode);
        ASSERT_TRUE (sim->waitForReceivedCount (1, hangBoundMs));

        if (c.answeredBeforeTheSwitch)
        {
            ASSERT_TRUE (query->waitForThreadToExit (hangBoundMs));
        }

        for (auto* combo : c.combosSwitched)
            choosePort (*combo, throughPort);

        if (! c.answeredBeforeTheSwitch)
        {
            // The processor's late answer, on the input that is still its own.
            sim->sendToHost (SimulatedProcessor::makeMessage (0x10, 0x64, { 0x00, 0x00 }));
            ASSERT_TRUE (query->waitForThreadToExit (hangBoundMs));
        }

        const auto statusBefore = statusText();
        const auto echoedBefore = echoedCount();
        d.startOrCancelTransfer();
        EXPECT_EQ (alerts.messages, juce::StringArray ({ "Please choose a device." }));
        EXPECT_EQ (Panel::worker (*panel), query);
        EXPECT_EQ (echoedCount(), echoedBefore);

        // The tick collects the void answer without showing it and asks the ports now.
        panel->timerCallback();
        EXPECT_EQ (statusText(), statusBefore);
        ASSERT_NE (Panel::worker (*panel), nullptr);
        EXPECT_EQ (Panel::worker (*panel)->getMode(), CommThread::deviceQueryMode);
        ASSERT_TRUE (waitUntil ([&]
                                { return echoedCount() > echoedBefore; }));
        clock.advance (CommThread::transactionTimeoutMs + 1);
        ASSERT_TRUE (waitUntil ([this]
                                { return Panel::worker (*panel) == nullptr; }));
        EXPECT_EQ (statusText(), "(Ports opened but no device found.)");

        d.startOrCancelTransfer();
        EXPECT_EQ (alerts.messages.size(), 2);
        EXPECT_TRUE (sim->getStoredIRs().empty());
    }
}

// A loss of the connection voids the answer of a query that has ended before a tick
// collected it: the tick that finds the loss neither shows that answer nor keeps it.
TEST_F (IRLoaderPage, ALossVoidsTheAnswerOfAQueryNoTickHasCollected)
{
    AlertRecorder alerts;
    listDevices();
    auto& d = openPageWithFiles (1);
    chooseDevice (16);
    panel->timerCallback(); // asks the device; no tick runs from here on until the test calls one
    auto* query = Panel::worker (*panel);
    ASSERT_NE (query, nullptr);
    ASSERT_TRUE (query->waitForThreadToExit (hangBoundMs));

    sim->vanish();
    engine().timerCallback(); // the device lists, refreshed
    clock.advance (1001);     // the port watchdog's next run
    ASSERT_TRUE (testwait::waitFor ([this]
                                    { return ! engine().isConnected(); },
                                    hangBoundMs));

    panel->timerCallback();
    EXPECT_EQ (Panel::worker (*panel), nullptr);
    EXPECT_EQ (statusText(), "(No connection)");
    d.startOrCancelTransfer();
    EXPECT_EQ (alerts.messages, juce::StringArray ({ "Please choose a device." }));
    EXPECT_EQ (Panel::worker (*panel), nullptr);
}

TEST_F (IRLoaderPage, SlotOutOfRangeRaisesTheSlotAlertAndFocusesTheSelectedText)
{
    AlertRecorder alerts;
    connect();
    auto& d = openPageWithFiles (1);

    for (auto* text : { "0", "1025", "", "99999999999999999999", "000" })
    {
        alerts.messages.clear();
        auto& slot = Page::slotEditor (d);
        slot.setText (text, false);
        d.startOrCancelTransfer();

        ASSERT_EQ (alerts.messages.size(), 1) << text;
        EXPECT_TRUE (alerts.messages[0].contains ("1") && alerts.messages[0].contains ("1024")) << alerts.messages[0];
        EXPECT_EQ (Panel::worker (*panel), nullptr) << text;
        EXPECT_TRUE (slot.hasKeyboardFocus (true)) << text;
        EXPECT_EQ (slot.getHighlightedRegion(), juce::Range<int> (0, slot.getTotalNumChars())) << text;
        EXPECT_EQ (Page::sendButton (d).getButtonText(), "Send") << text;
    }
}

TEST_F (IRLoaderPage, SlotTextReadsAsALeadingDecimalNumber)
{
    struct Case
    {
        const char* text;
        int slot;
    };

    for (const auto& c : { Case{ "", 0 }, Case{ "1", 1 }, Case{ "0007", 7 }, Case{ "1024", 1024 },
                           Case{ "1025", 1025 }, Case{ "00001024", 1024 }, Case{ "4294967297", 1025 },
                           Case{ "12abc", 12 }, Case{ "x12", 0 } })
        EXPECT_EQ (V3IRLoaderDlg::readSlotNumber (c.text), c.slot) << c.text;
}

// The first slot index follows from the bank and the slot; the files go to consecutive slots.
TEST_F (IRLoaderPage, BankAndSlotGiveTheFirstSlotIndex)
{
    connect();
    auto& d = openPageWithFiles (2);

    struct Case
    {
        int bankId;
        const char* slot;
        int firstIndex;
    };

    for (const auto& c : { Case{ 3, "1", 2048 }, Case{ 4, "1024", 4095 }, Case{ 3, "0007", 2054 } })
    {
        sim->clearReceived();
        Page::bankCombo (d).setSelectedId (c.bankId);
        Page::slotEditor (d).setText (c.slot, false);
        pressSend (d);
        ASSERT_TRUE (waitForFinalStatus (d)) << c.slot;
        EXPECT_EQ (Page::statusLabel (d).getText(), "2 of 2: All files successfully submitted") << c.slot;

        juce::MemoryBlock stored;
        EXPECT_TRUE (sim->getStoredIR (c.firstIndex, stored)) << c.slot;
        EXPECT_TRUE (sim->getStoredIR (c.firstIndex + 1, stored)) << c.slot;
        EXPECT_FALSE (sim->getStoredIR (c.firstIndex + 2, stored)) << c.slot;
    }
}

// The panel's tick moves the progress bar file by file and shows the final line.
TEST_F (IRLoaderPage, UploadShowsProgressPerFileAndEndsWithAllSubmitted)
{
    connect();
    auto& d = openPageWithFiles (3);
    RecordingLookAndFeel recorder;
    Page::progressBar (d).setLookAndFeel (&recorder);

    // The device holds each store until the test has looked at the page: the worker
    // then waits on that file.
    sim->setCommandBehaviour (73, Behaviour::silent());

    pressSend (d);
    EXPECT_EQ (Page::sendButton (d).getButtonText(), "Cancel");
    EXPECT_TRUE (Page::progressBar (d).isVisible());
    EXPECT_FALSE (Page::statusLabel (d).isVisible());
    EXPECT_EQ (Page::statusLabel (d).getText(), "");

    for (auto* c : { static_cast<juce::Component*> (&Page::browseButton (d)), static_cast<juce::Component*> (&Page::refreshButton (d)),
                     static_cast<juce::Component*> (&Page::bankCombo (d)), static_cast<juce::Component*> (&Page::slotEditor (d)) })
        EXPECT_FALSE (c->isEnabled());

    EXPECT_TRUE (Page::sendButton (d).isEnabled());

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        const auto store = waitForHeld (73, (size_t) i + 1);

        // A tick, and the bar drawn as the screen would draw it.
        panel->timerCallback();
        Page::progressBar (d).createComponentSnapshot (Page::progressBar (d).getLocalBounds());

        EXPECT_EQ (Page::progress (d), (double) ((float) i / 3.0f));
        EXPECT_EQ (recorder.texts[recorder.texts.size() - 1], juce::String (i + 1) + " of 3: Cab " + juce::String (i + 1) + ".syx")
            << recorder.texts.joinIntoString ("|");

        release (store);
    }

    ASSERT_TRUE (waitForFinalStatus (d));
    Page::progressBar (d).setLookAndFeel (&Page::progressLookAndFeel (d));

    EXPECT_EQ (Page::statusLabel (d).getText(), "3 of 3: All files successfully submitted");
    EXPECT_EQ (Page::sendButton (d).getButtonText(), "Send");
    EXPECT_FALSE (Page::progressBar (d).isVisible());
    EXPECT_TRUE (Page::browseButton (d).isEnabled());
    EXPECT_TRUE (Page::slotEditor (d).isEnabled());
    EXPECT_EQ (Panel::worker (*panel), nullptr);
    EXPECT_EQ (sim->getStoredIRs().size(), 3u);
}

TEST_F (IRLoaderPage, CancelEndsTheUploadWithThreadExitedAndNoAlert)
{
    AlertRecorder alerts;
    connect();
    auto& d = openPageWithFiles (3);

    // The device holds the third chunk of the second file until Cancel has been pressed.
    holdOne (72, 10);

    pressSend (d);
    const auto chunk = waitForHeld (72, 11);
    pressSend (d); // the button reads "Cancel"
    release (chunk);

    ASSERT_TRUE (waitForFinalStatus (d));
    EXPECT_TRUE (alerts.messages.isEmpty());
    EXPECT_EQ (Page::statusLabel (d).getText(), "2 of 3: Thread exited");
    EXPECT_EQ (Page::sendButton (d).getButtonText(), "Send");
    EXPECT_EQ (sim->getStoredIRs().size(), 1u);
}

// The panel learns that an upload has ended only at its next tick, and until then the
// button reads "Cancel". A click in that moment never starts an upload: it takes in the
// end at once, as the tick would, also while the engine is stopped. The page shows the
// upload's result line and reads "Send" again, and nothing more reaches the device; the
// next Send uploads as usual. While the upload runs, Cancel stops it; with the engine
// stopped it cannot, says "Please choose a device." and leaves the upload to go on once
// a port is chosen again. The test runs no tick, so every click here comes before the
// tick that would see the end.
TEST_F (IRLoaderPage, CancelAfterTheUploadHasEndedStartsNothingAndShowsItsEnd)
{
    AlertRecorder alerts;
    connect();
    panel->stopTimer();
    auto& d = openPageWithFiles (2);
    auto& output = Panel::outputCombo (*panel);

    enum class Before
    {
        nothing,            // the upload ends by itself
        cancel,             // a Cancel while the device holds a data chunk: the upload stops after it
        cancelOnNoneOutput, // a Cancel while the device holds the first store and the output is set to "NONE"
    };

    struct Case
    {
        const char* what;
        Before before;
        bool outputToNoneAtTheEnd; // once the upload has ended, which stops the engine
        const char* line;
        size_t stores;
    };

    const Case cases[]{
        { "a click as the upload ends by itself", Before::nothing, false, "2 of 2: All files successfully submitted", 2 },
        { "a second Cancel after the first has ended the upload", Before::cancel, false, "2 of 2: Thread exited", 1 },
        { "a Cancel while the engine is stopped, then a click once the upload has ended", Before::cancelOnNoneOutput, false,
          "2 of 2: All files successfully submitted", 2 },
        { "a click as the upload ends by itself, the output set to NONE since", Before::nothing, true,
          "2 of 2: All files successfully submitted", 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // After a row that changed the ports, the panel's ticks ask the device again
        // before anything is sent.
        if (Panel::lastConnectionState (*panel) != 1)
        {
            if (output.getSelectedId() != processorPort)
                choosePort (output, processorPort);

            ASSERT_TRUE (waitUntil ([this]
                                    {
                panel->timerCallback();
                return Panel::lastConnectionState (*panel) == 1 && Panel::worker (*panel) == nullptr; }));
            ASSERT_EQ (statusText(), "(Connected: Vornex III)");
        }

        alerts.messages.clear();
        const auto storesBefore = received (73).size();
        const auto chunksBefore = received (72).size();

        if (c.before == Before::cancel)
            holdOne (72, (int) chunksBefore + 10); // chunk 2 of the second file
        else if (c.before == Before::cancelOnNoneOutput)
            holdOne (73, (int) storesBefore);
        else
            sim->resetCommandBehaviours();

        // Send starts an upload, also on a page that a click has just put back.
        pressSend (d);
        auto* upload = Panel::worker (*panel);
        ASSERT_NE (upload, nullptr);
        ASSERT_EQ (upload->getMode(), CommThread::irTransferMode);
        ASSERT_EQ (Page::sendButton (d).getButtonText(), "Cancel");

        if (c.before == Before::cancel)
        {
            const auto chunk = waitForHeld (72, chunksBefore + 11);
            pressSend (d);
            EXPECT_TRUE (upload->threadShouldExit());
            release (chunk);
        }
        else if (c.before == Before::cancelOnNoneOutput)
        {
            const auto store = waitForHeld (73, storesBefore + 1);
            choosePort (output, -1);
            ASSERT_FALSE (engine().isRunning());
            pressSend (d);
            EXPECT_EQ (alerts.messages, juce::StringArray ({ "Please choose a device." }));
            EXPECT_FALSE (upload->threadShouldExit());
            EXPECT_EQ (Page::sendButton (d).getButtonText(), "Cancel");

            // The way out: a port chosen again lets the upload go on.
            alerts.messages.clear();
            choosePort (output, processorPort);
            ASSERT_TRUE (engine().isRunning());
            release (store);
        }

        ASSERT_TRUE (upload->waitForThreadToExit (hangBoundMs));

        if (c.outputToNoneAtTheEnd)
        {
            choosePort (output, -1);
            ASSERT_FALSE (engine().isRunning());
        }

        ASSERT_EQ (Panel::worker (*panel), upload);
        ASSERT_EQ (Page::sendButton (d).getButtonText(), "Cancel");
        const auto startsAtClick = received (71).size();
        const auto storesAtClick = received (73).size();
        EXPECT_EQ (storesAtClick - storesBefore, c.stores);

        pressSend (d);
        ASSERT_EQ (Panel::worker (*panel), nullptr);
        EXPECT_EQ (Page::statusLabel (d).getText(), c.line);
        EXPECT_TRUE (Page::statusLabel (d).isVisible());
        EXPECT_FALSE (Page::progressBar (d).isVisible());
        EXPECT_EQ (Page::sendButton (d).getButtonText(), "Send");
        EXPECT_TRUE (Page::browseButton (d).isEnabled());
        EXPECT_TRUE (Page::slotEditor (d).isEnabled());
        EXPECT_TRUE (alerts.messages.isEmpty());

        if (engine().isRunning())
            waitUntilTheEngineHasSentAllQueued();

        EXPECT_EQ (received (71).size(), startsAtClick);
        EXPECT_EQ (received (73).size(), storesAtClick);
    }

    // With the engine stopped, Send checks as it always does.
    pressSend (d);
    EXPECT_EQ (alerts.messages, juce::StringArray ({ "Please choose a device." }));
    EXPECT_EQ (Panel::worker (*panel), nullptr);
    EXPECT_EQ (Page::sendButton (d).getButtonText(), "Send");
}

TEST_F (IRLoaderPage, FailedUploadEndsWithMessageTimedOut)
{
    connect();
    auto& d = openPageWithFiles (3);
    sim->setCommandBehaviourFunction ([] (const SimulatedProcessor::Command& c, int occurrence)
                                          -> std::optional<SimulatedProcessor::CommandBehaviour>
                                      {
        if (c.command == 72 && occurrence == 10)    // chunk 2 of the second file
            return SimulatedProcessor::CommandBehaviour::replyWithStatus (2);

        return std::nullopt; });

    pressSend (d);
    ASSERT_TRUE (waitForFinalStatus (d));
    EXPECT_EQ (Page::statusLabel (d).getText(), "2 of 3: Message timed out");
}

// Send just after connecting, while the panel's device query runs, starts nothing and
// leaves the query running: the query is the panel's, not the user's to cancel. Its late
// answer still counts, and Send then uploads.
TEST_F (IRLoaderPage, SendWhileTheDeviceQueryRunsLeavesTheQueryRunning)
{
    AlertRecorder alerts;
    sim->setAnswersDeviceQuery (false);
    listDevices();
    auto& d = openPageWithFiles (1);
    chooseDevice (16);
    ASSERT_TRUE (waitUntil ([this]
                            { return Panel::worker (*panel) != nullptr; }));
    auto* query = Panel::worker (*panel);
    EXPECT_EQ (query->getMode(), CommThread::deviceQueryMode);

    d.startOrCancelTransfer();
    EXPECT_EQ (alerts.messages, juce::StringArray ({ "Please choose a device." }));
    EXPECT_EQ (Panel::worker (*panel), query);
    EXPECT_EQ (Page::sendButton (d).getButtonText(), "Send");
    EXPECT_FALSE (query->threadShouldExit());

    // The device's late answer to that query.
    ASSERT_TRUE (sim->waitForReceivedCount (1, hangBoundMs, true));
    sim->sendToHost (SimulatedProcessor::makeMessage (0x10, 0x64, { 0x00, 0x00 }));
    ASSERT_TRUE (waitUntil ([this]
                            { return statusText() == "(Connected: Vornex III)"; }));

    pressSend (d);
    ASSERT_TRUE (waitForFinalStatus (d));
    EXPECT_EQ (Page::statusLabel (d).getText(), "1 of 1: All files successfully submitted");
    EXPECT_EQ (alerts.messages.size(), 1);
}

// Send replaces a worker whose thread has ended before a tick collected it. When that
// worker is the connection's device query, Send takes its answer as the tick would: the
// status line shows it at once, and the answer counts for the next Send too. An answer
// with a model byte that the status line cannot name counts as no device: Send refuses,
// replacing nothing, and the next tick shows the answer. Each row is a new connection,
// whose status line still shows what the row before left there.
TEST_F (IRLoaderPage, SendTakesAndShowsTheAnswerOfAQueryThatNoTickHasCollected)
{
    const juce::Colour green (0xff008000), blue (0xff0000ff);

    struct Case
    {
        const char* what;
        juce::uint8 model;
        const char* status;
        juce::Colour colour;
        bool uploads;
    };

    const Case cases[]{
        { "the processor", 0x10, "(Connected: Vornex III)", green, true },
        { "a model byte that the table does not name", 0x55, "(Ports opened but no device found.)", blue, false },
        { "the processor again", 0x10, "(Connected: Vornex III)", green, true },
    };

    listDevices();
    ASSERT_EQ (statusText(), "(No connection)");
    auto& d = openPageWithFiles (1);
    int slot = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        sim->setModel (c.model);
        const auto statusBefore = statusText();

        for (auto* combo : { &Panel::inputCombo (*panel), &Panel::outputCombo (*panel) })
        {
            choosePort (*combo, -1);
            choosePort (*combo, processorPort);
        }

        panel->timerCallback(); // starts the query; no tick runs from here on until Send
        ASSERT_NE (Panel::worker (*panel), nullptr);
        ASSERT_EQ (Panel::worker (*panel)->getMode(), CommThread::deviceQueryMode);
        ASSERT_TRUE (Panel::worker (*panel)->waitForThreadToExit (hangBoundMs));
        ASSERT_EQ (statusText(), statusBefore);

        juce::StringArray alertsOnSend;

        {
            AlertRecorder alerts;
            Page::slotEditor (d).setText (juce::String (slot + 1), false);
            d.startOrCancelTransfer();
            alertsOnSend = alerts.messages;
        }

        if (! c.uploads)
        {
            EXPECT_EQ (alertsOnSend, juce::StringArray ({ "Please choose a device." }));
            ASSERT_NE (Panel::worker (*panel), nullptr);
            EXPECT_EQ (Panel::worker (*panel)->getMode(), CommThread::deviceQueryMode);
            EXPECT_EQ (Page::sendButton (d).getButtonText(), "Send");

            panel->timerCallback();
            EXPECT_EQ (Panel::worker (*panel), nullptr);
            EXPECT_EQ (statusText(), c.status);
            EXPECT_EQ (statusColour(), c.colour);
            continue;
        }

        EXPECT_EQ (statusText(), c.status);
        EXPECT_EQ (statusColour(), c.colour);

        ++slot;
        EXPECT_TRUE (alertsOnSend.isEmpty());
        ASSERT_NE (Panel::worker (*panel), nullptr);
        EXPECT_EQ (Panel::worker (*panel)->getMode(), CommThread::irTransferMode);
        EXPECT_EQ (Page::sendButton (d).getButtonText(), "Cancel");

        ASSERT_TRUE (waitForFinalStatus (d));
        EXPECT_EQ (Page::statusLabel (d).getText(), "1 of 1: All files successfully submitted");
        EXPECT_EQ (statusText(), c.status);

        EXPECT_TRUE (sendToSlotAndWait (d, ++slot).isEmpty());
        EXPECT_EQ (Page::statusLabel (d).getText(), "1 of 1: All files successfully submitted");
        EXPECT_EQ (sim->getStoredIRs().size(), (size_t) slot);
    }
}

TEST_F (IRLoaderPage, ScanShowsThePathAndCountsAndStoresTheFolder)
{
    panel->openIRLoader();
    auto& d = *Panel::irLoaderPage (*panel);
    const juce::uint8 head[]{ 0xf0, 0x00, 0x3a, 0x5c, 0x10, 0x7a };

    struct Case
    {
        int files;
        const char* count;
    };

    for (const auto& c : { Case{ 0, "(0 files)" }, Case{ 1, "(1 files)" }, Case{ 2, "(2 files)" } })
    {
        TempFolder folder;

        for (int i = 0; i < c.files; ++i)
            folder.child ("ir" + juce::String (i) + ".syx").replaceWithData (head, sizeof (head));

        d.scanDirectory (folder.get().getFullPathName());
        EXPECT_EQ (Page::countLabel (d).getText(), c.count);
        EXPECT_EQ (Page::pathLabel (d).getText(), folder.get().getFullPathName());
        EXPECT_EQ (Page::pathLabel (d).getTooltip(), folder.get().getFullPathName());
        EXPECT_EQ (Page::fileList (d).getModel()->getNumRows(), c.files);
        EXPECT_EQ (Page::irDirectory (d), folder.get().getFullPathName());
    }

    // A folder that has gone: empty list, the path still shown and stored.
    const auto gone = irFolder.child ("gone").getFullPathName();
    d.scanDirectory (gone);
    EXPECT_EQ (Page::countLabel (d).getText(), "(0 files)");
    EXPECT_EQ (Page::pathLabel (d).getText(), gone);
    EXPECT_EQ (Page::listModel (d).getNumRows(), 0);
    AlertRecorder alerts;
    d.startOrCancelTransfer(); // nothing to send, and no engine either: no upload starts
    EXPECT_EQ (alerts.messages, juce::StringArray ({ "Please choose a device." }));
    EXPECT_EQ (Panel::worker (*panel), nullptr);
}

// The folder lives on in the settings file: a new page (next run) lists it again.
TEST_F (IRLoaderPage, StoredFolderIsScannedByTheNextPage)
{
    irfile::writeTo (irFolder.child ("a.syx"), irfile::goodFile (irfile::makeWords (16, 1)));
    {
        V3IRLoaderDlg first (panel.get());
        EXPECT_EQ (Page::countLabel (first).getText(), "(0 files)");
        EXPECT_EQ (Page::pathLabel (first).getText(), "");
        first.filesDropped ({ irFolder.get().getFullPathName() }, 0, 0);
    }

    ASSERT_TRUE (home.settingsFile().existsAsFile());
    V3IRLoaderDlg second (panel.get());
    EXPECT_EQ (Page::pathLabel (second).getText(), irFolder.get().getFullPathName());
    EXPECT_EQ (Page::listModel (second).files, juce::StringArray ({ "a.syx" }));
}

TEST_F (IRLoaderPage, DamagedSettingsFileStartsEmptyAndIsRewritten)
{
    home.settingsFile().getParentDirectory().createDirectory();
    home.settingsFile().replaceWithText ("\x01\x02 not a settings file");
    {
        V3IRLoaderDlg page (panel.get());
        EXPECT_EQ (Page::irDirectory (page), "");
        EXPECT_EQ (Page::countLabel (page).getText(), "(0 files)");
        page.scanDirectory (irFolder.get().getFullPathName());
    }

    auto xml = juce::parseXMLIfTagMatches (home.settingsFile(), "PROPERTIES");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("name", "IR_Directory")->getStringAttribute ("val"), irFolder.get().getFullPathName());
    EXPECT_EQ (home.settingsFile().getSiblingFile ("Vornex III Mini Utility.settings.unreadable").loadFileAsString(),
               "\x01\x02 not a settings file");
}

TEST_F (IRLoaderPage, RefreshRescansTheSameFolder)
{
    panel->openIRLoader();
    auto& d = *Panel::irLoaderPage (*panel);
    d.filesDropped ({ irFolder.get().getFullPathName() }, 0, 0);
    EXPECT_EQ (Page::listModel (d).getNumRows(), 0);

    irfile::writeTo (irFolder.child ("new.syx"), irfile::goodFile (irfile::makeWords (16, 1)));
    EXPECT_EQ (Page::listModel (d).getNumRows(), 0);
    Page::refreshButton (d).triggerClick();
    ASSERT_TRUE (waitUntil ([&]
                            { return Page::listModel (d).getNumRows() == 1; }));
    EXPECT_EQ (Page::countLabel (d).getText(), "(1 files)");
}

TEST_F (IRLoaderPage, DropAcceptsExactlyOneExistingFolderWhileIdle)
{
    panel->openIRLoader();
    auto& d = *Panel::irLoaderPage (*panel);
    TempFolder other;
    irfile::writeTo (irFolder.child ("a.syx"), irfile::goodFile (irfile::makeWords (16, 1)));
    const auto folderPath = irFolder.get().getFullPathName();

    struct Case
    {
        const char* what;
        juce::StringArray files;
        bool interested;
    };

    const Case cases[]{
        { "one folder", { folderPath }, true },
        { "two folders", { folderPath, other.get().getFullPathName() }, false },
        { "one file", { irFolder.child ("a.syx").getFullPathName() }, false },
        { "missing folder", { irFolder.child ("missing").getFullPathName() }, false },
        { "nothing", {}, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (d.isInterestedInFileDrag (c.files), c.interested) << c.what;

    // While uploading (controls disabled), even one folder is refused.
    d.setControlsEnabled (false);
    EXPECT_FALSE (d.isInterestedInFileDrag ({ folderPath }));
    d.setControlsEnabled (true);

    // A refused drop leaves the list alone; an accepted one scans and remembers the folder.
    d.filesDropped ({ folderPath, other.get().getFullPathName() }, 0, 0);
    EXPECT_EQ (Page::listModel (d).getNumRows(), 0);
    d.filesDropped ({ folderPath }, 0, 0);
    EXPECT_EQ (Page::listModel (d).files, juce::StringArray ({ "a.syx" }));
    EXPECT_EQ (Page::irDirectory (d), folderPath);
}

// While a folder hovers, a red dashed line runs 4 pixels outside the list's border.
TEST_F (IRLoaderPage, HoveringFolderDrawsARedDashedOutlineAroundTheList)
{
    panel->openIRLoader();
    auto& d = *Panel::irLoaderPage (*panel);
    const auto list = Page::fileList (d).getBounds();
    const auto outline = list.expanded (4);

    auto redPixelsOnOutline = [&]
    {
        const auto image = d.createComponentSnapshot (d.getLocalBounds());
        int n = 0;

        for (int x = outline.getX(); x < outline.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, outline.getY());

            if (c.getRed() > 200 && c.getGreen() < 180 && c.getBlue() < 180)
                ++n;
        }

        return n;
    };

    EXPECT_EQ (redPixelsOnOutline(), 0);

    d.fileDragEnter ({ irFolder.get().getFullPathName() }, 5, 5);
    EXPECT_TRUE (Page::dragHover (d));
    const int dashed = redPixelsOnOutline();
    EXPECT_GT (dashed, outline.getWidth() / 4);      // dashes along the whole top edge...
    EXPECT_LT (dashed, outline.getWidth() * 9 / 10); // ...with gaps between them

    d.fileDragExit ({ irFolder.get().getFullPathName() });
    EXPECT_EQ (redPixelsOnOutline(), 0);

    d.fileDragEnter ({ irFolder.get().getFullPathName() }, 5, 5);
    d.filesDropped ({ irFolder.get().getFullPathName() }, 5, 5);
    EXPECT_FALSE (Page::dragHover (d));
    EXPECT_EQ (redPixelsOnOutline(), 0);
}

TEST_F (IRLoaderPage, BrowseStartFolderIsThePagesFolderIfItExistsElseDocuments)
{
    panel->openIRLoader();
    auto& d = *Panel::irLoaderPage (*panel);
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    d.scanDirectory ({});
    EXPECT_EQ (d.getBrowseStartFolder(), documents);

    d.scanDirectory (irFolder.get().getFullPathName());
    EXPECT_EQ (d.getBrowseStartFolder(), irFolder.get());

    const auto gone = irFolder.child ("gone");
    gone.createDirectory();
    d.scanDirectory (gone.getFullPathName());
    gone.deleteRecursively();
    EXPECT_EQ (d.getBrowseStartFolder(), documents);
}

// Cancelling the folder chooser keeps the list and leaves the count label empty.
TEST_F (IRLoaderPage, CancelledFolderChooserKeepsTheList)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the platform's own chooser runs in another process";

    irfile::writeTo (irFolder.child ("a.syx"), irfile::goodFile (irfile::makeWords (16, 1)));
    panel->openIRLoader();
    auto& d = *Panel::irLoaderPage (*panel);
    d.scanDirectory (irFolder.get().getFullPathName());

    ChooserCanceller canceller;
    d.buttonClicked (&Page::browseButton (d));

    EXPECT_EQ (canceller.title, "Choose Directory");
    EXPECT_EQ (canceller.startFolder.getFullPathName(), irFolder.get().getFullPathName());
    EXPECT_EQ (Page::countLabel (d).getText(), "");
    EXPECT_EQ (Page::listModel (d).files, juce::StringArray ({ "a.syx" }));
    EXPECT_EQ (Page::irDirectory (d), irFolder.get().getFullPathName());
}

// Browse starts over from the stored folder, which stays the page's folder, the one that
// Refresh scans, even when the user cancels.
TEST_F (IRLoaderPage, BrowseMakesTheStoredFolderThePagesFolder)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the platform's own chooser runs in another process";

    TempFolder stored;
    irfile::writeTo (stored.child ("stored.syx"), irfile::goodFile (irfile::makeWords (16, 1)));
    panel->openIRLoader();
    auto& d = *Panel::irLoaderPage (*panel);
    d.scanDirectory (irFolder.get().getFullPathName());
    IRSettings::writeIRDirectory (Page::settings (d), stored.get().getFullPathName());

    ChooserCanceller canceller;
    d.buttonClicked (&Page::browseButton (d));

    EXPECT_EQ (canceller.startFolder.getFullPathName(), stored.get().getFullPathName());
    EXPECT_EQ (Page::irDirectory (d), stored.get().getFullPathName());
    EXPECT_EQ (Page::listModel (d).getNumRows(), 0);

    Page::refreshButton (d).triggerClick();
    ASSERT_TRUE (waitUntil ([&]
                            { return Page::listModel (d).getNumRows() == 1; }));
    EXPECT_EQ (Page::listModel (d).files, juce::StringArray ({ "stored.syx" }));
}

// Closing the dialog does not stop the upload; the page holds the final line when reopened.
TEST_F (IRLoaderPage, UploadGoesOnWhileTheDialogIsClosed)
{
    connect();
    auto& d = openPageWithFiles (2);

    // The device holds the first store until the dialog has closed.
    holdOne (73, 0);

    pressSend (d);
    d.getTopLevelComponent()->exitModalState (0);
    ASSERT_TRUE (waitUntil ([&]
                            { return ! d.isShowing(); }));
    release (waitForHeld (73, 1));

    ASSERT_TRUE (waitForFinalStatus (d));
    EXPECT_EQ (Page::statusLabel (d).getText(), "2 of 2: All files successfully submitted");
    panel->openIRLoader();
    EXPECT_TRUE (d.isShowing());
    EXPECT_TRUE (Page::statusLabel (d).isShowing());
}
