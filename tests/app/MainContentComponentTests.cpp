#include "PanelTestSupport.h"
#include "Pd7ComponentTestAccess.h"
#include "PresetPanelTestAccess.h"
#include "device/SysExCommand.h"

#include <cmath>

using namespace apptest;

namespace
{
const juce::Colour red (0xffff0000), green (0xff008000), blue (0xff0000ff), black (0xff000000),
    white (0xffffffff), darkgrey (0xff555555), lightgrey (0xffd3d3d3);

struct Item
{
    juce::String text;
    int id;

    bool operator== (const Item& other) const { return text == other.text && id == other.id; }
};

std::ostream& operator<< (std::ostream& os, const Item& item)
{
    return os << "{" << item.text << ", " << item.id << "}";
}

/** Every entry of the combo with its id; a separator reads as { "-", 0 }. */
std::vector<Item> itemsOf (juce::ComboBox& combo)
{
    std::vector<Item> items;
    auto* menu = combo.getRootMenu();

    for (juce::PopupMenu::MenuItemIterator it (*menu); it.next();)
    {
        auto& item = it.getItem();
        items.push_back (item.isSeparator ? Item{ "-", 0 } : Item{ item.text, item.itemID });
    }

    return items;
}

int textWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}

class ConnectionPanel : public PanelFixture
{
protected:
    /** Opens the preset panel on a device in the given state and waits until it shows it. */
    PresetPanel& openPresetPanelOn (int presetNumber, const juce::String& name)
    {
        SimulatedProcessor::PresetState state;
        state.presetNumber = presetNumber;
        state.presetName = name;
        sim->setPresetState (state);

        panel->openPresetPanel();
        auto& page = *dynamic_cast<PresetPanel*> (Panel::presetPanelPage (*panel));
        EXPECT_TRUE (waitUntil ([&]
                                { return PresetPanelTestAccess::shownName (page) == name; }));
        return page;
    }

    /** The processor is switched on or off: off, it answers neither the device query nor
        any command.
    */
    void switchProcessor (bool on)
    {
        sim->setAnswersDeviceQuery (on);

        if (on)
            sim->setCommandBehaviourFunction (nullptr);
        else
            sim->setCommandBehaviourFunction ([] (const SimulatedProcessor::Command&, int)
                                              { return std::optional (SimulatedProcessor::CommandBehaviour::silent()); });
    }

    /** The commands of that number that the device has received. */
    size_t commandsReceived (int command)
    {
        const auto all = sim->getReceivedCommands();
        return (size_t) std::count_if (all.begin(), all.end(), [command] (auto& c)
                                       { return c.command == command; });
    }

    void closeDialogOf (juce::Component& page)
    {
        page.getTopLevelComponent()->exitModalState (0);
        waitUntil ([&]
                   { return ! page.isShowing(); });
    }

    /** The device queries ("who are you", function 0) sent so far, to the processor and,
        where the test added them, to the echoing ports.
    */
    size_t deviceQueriesSent()
    {
        auto all = sim->getReceived();

        if (system->getListedOutputNames().contains (throughName))
        {
            const auto echoes = echoed();
            all.insert (all.end(), echoes.begin(), echoes.end());
        }

        return (size_t) std::count_if (all.begin(), all.end(), [] (const juce::MidiMessage& m)
                                       { return m.getRawDataSize() > 5 && m.getRawData()[5] == 0x00; });
    }

    /** The commands of that number that have gone out: to the processor and, where the
        test added them, to the echoing ports.
    */
    size_t commandsSent (int command)
    {
        auto sent = commandsReceived (command);

        if (system->getListedOutputNames().contains (throughName))
            for (auto& message : echoed())
            {
                SimulatedProcessor::Command c;

                if (SimulatedProcessor::decodeCommand (message, c) && c.command == command)
                    ++sent;
            }

        return sent;
    }

    /** The commands of that number in the preset panel's queue. */
    static size_t commandsQueuedBy (const PresetPanel& page, int command)
    {
        size_t n = 0;

        for (const auto& t : PresetPanelTestAccess::queue (page))
        {
            int number = 0;

            if (getCommandNumber (t.message, number) && number == command)
                ++n;
        }

        return n;
    }

    /** The payloads of the controller messages (function 0x02) that the device has
        received, in arrival order.
    */
    std::vector<std::vector<juce::uint8>> controllerPayloadsReceived()
    {
        std::vector<std::vector<juce::uint8>> payloads;

        for (const auto& m : sim->getReceived())
        {
            const auto* data = m.getRawData();
            const auto size = m.getRawDataSize();

            if (size >= 8 && data[5] == 0x02)
                payloads.emplace_back (data + 6, data + size - 2);
        }

        return payloads;
    }

    /** Presses Send on the IR loader page and waits for the upload's final line. */
    juce::String uploadFrom (V3IRLoaderDlg& page, int slot)
    {
        Page::slotEditor (page).setText (juce::String (slot), false);
        page.startOrCancelTransfer();
        EXPECT_TRUE (waitUntil ([&]
                                { return Page::statusLabel (page).isVisible() && Panel::worker (*panel) == nullptr; }));
        return Page::statusLabel (page).getText();
    }
};

// Another input listed before the processor's, all inputs served by one shared input
// thread, as JUCE serves them on Linux.
class ConnectionPanelOnSharedInputThread : public PanelFixture
{
protected:
    ConnectionPanelOnSharedInputThread()
        : PanelFixture ({ "Other Synth" }, {}, true)
    {
    }
};

// Two more devices listed after the processor's ports, in both lists: a port list filled
// with all three gives "Other Synth" id 2 and "Third Synth" id 3.
class ConnectionPanelWithLaterDevices : public PanelFixture
{
protected:
    ConnectionPanelWithLaterDevices()
    {
        for (auto* name : { otherSynth, thirdSynth })
        {
            system->addInputDevice (name);
            system->addOutputDevice (name);
        }
    }

    /** Moves the clock past the port watchdog's interval and waits until it has run. */
    void letTheWatchdogRun()
    {
        clock.advance (1001);
        waitUntilTheEngineHasSentAllQueued();
    }

    /** The name of the open port of that direction, or nothing. */
    juce::String openInputName()
    {
        juce::String name;
        engine().ports.getInputName (name);
        return name;
    }

    juce::String openOutputName()
    {
        juce::String name;
        engine().ports.getOutputName (name);
        return name;
    }

    static constexpr const char* otherSynth = "Other Synth";
    static constexpr const char* thirdSynth = "Third Synth";
    static constexpr int otherSynthPort = 2, thirdSynthPort = 3;
};

// Two more devices listed before the processor: one with the model's name in lower
// case, one with it in the middle of its name.
class ConnectionPanelWithOtherDevices : public PanelFixture
{
protected:
    ConnectionPanelWithOtherDevices()
        : PanelFixture ({ "Other Synth", "vornex iii lower" }, { "USB Vornex III Mirror", "Other Synth" })
    {
    }
};
} // namespace

TEST_F (ConnectionPanel, WidgetsHaveTheirTextsBoundsAndColours)
{
    auto& p = *panel;
    EXPECT_EQ (p.getWidth(), 475);
    EXPECT_EQ (p.getHeight(), 250);

    // The tick that drives everything below runs every 100 ms.
    EXPECT_TRUE (p.isTimerRunning());
    EXPECT_EQ (p.getTimerInterval(), 100);

    const auto heading = juce::Font().boldened().withHeight (18.0f);
    const int T = textWidth (heading, "Connect to device:");
    const int V = textWidth (Panel::versionLabel (p).getFont(), "Version: " JUCE_APPLICATION_VERSION_STRING);

    struct Case
    {
        const char* what;
        juce::Component& component;
        juce::Rectangle<int> bounds;
    };

    const Case cases[]{
        { "heading", Panel::connectLabel (p), { 8, 8, T + 10, 18 } },
        { "status", Panel::status (p), { T + 18, 8, 449 - T, 18 } },
        { "device label", Panel::deviceLabel (p), { 30, 36, 130, 15 } },
        { "input label", Panel::inputLabel (p), { 180, 36, 130, 15 } },
        { "output label", Panel::outputLabel (p), { 330, 36, 130, 15 } },
        { "device combo", Panel::deviceCombo (p), { 30, 61, 130, 25 } },
        { "input combo", Panel::inputCombo (p), { 180, 61, 130, 25 } },
        { "output combo", Panel::outputCombo (p), { 330, 61, 130, 25 } },
        { "preset button", Panel::presetPanelButton (p), { 177, 106, 120, 28 } },
        { "IR button", Panel::irLoaderButton (p), { 177, 154, 120, 28 } },
        { "version", Panel::versionLabel (p), { 2, 235, V + 10, 15 } },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.component.getBounds(), c.bounds) << c.what;
        EXPECT_TRUE (c.component.isVisible()) << c.what;
        EXPECT_EQ (c.component.getParentComponent(), &p) << c.what;
    }

    EXPECT_EQ (Panel::connectLabel (p).getText(), "Connect to device:");
    EXPECT_TRUE (Panel::connectLabel (p).getFont().isBold());
    EXPECT_EQ (Panel::connectLabel (p).findColour (juce::Label::textColourId), black);
    EXPECT_EQ (Panel::status (p).getText(), "");
    EXPECT_EQ (Panel::status (p).getJustificationType(), juce::Justification::centredLeft);

    for (auto* label : { &Panel::deviceLabel (p), &Panel::inputLabel (p), &Panel::outputLabel (p) })
        EXPECT_EQ (label->findColour (juce::Label::textColourId), black);

    EXPECT_EQ (Panel::deviceLabel (p).getText(), "Device:");
    EXPECT_EQ (Panel::inputLabel (p).getText(), "Input:");
    EXPECT_EQ (Panel::outputLabel (p).getText(), "Output:");
    EXPECT_EQ (Panel::versionLabel (p).getText(), "Version: " JUCE_APPLICATION_VERSION_STRING);
    EXPECT_EQ (Panel::versionLabel (p).findColour (juce::Label::textColourId), darkgrey);

    for (auto* combo : { &Panel::deviceCombo (p), &Panel::inputCombo (p), &Panel::outputCombo (p) })
    {
        EXPECT_FALSE (combo->isTextEditable());
        EXPECT_EQ (combo->findColour (juce::ComboBox::backgroundColourId), white);
        EXPECT_EQ (combo->findColour (juce::ComboBox::textColourId), black);
        EXPECT_EQ (combo->findColour (juce::ComboBox::arrowColourId), black);
        EXPECT_EQ (combo->getSelectedId(), 0);
    }

    EXPECT_EQ (itemsOf (Panel::deviceCombo (p)), (std::vector<Item>{ { "NONE", -1 }, { "Vornex III", 16 } }));
    EXPECT_TRUE (itemsOf (Panel::inputCombo (p)).empty());
    EXPECT_TRUE (itemsOf (Panel::outputCombo (p)).empty());

    EXPECT_EQ (Panel::presetPanelButton (p).getButtonText(), "Preset Panel");
    EXPECT_EQ (Panel::irLoaderButton (p).getButtonText(), "IR Loader");

    for (auto* button : { &Panel::presetPanelButton (p), &Panel::irLoaderButton (p) })
        EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId), darkgrey);

    // No third page button, and the tooltip window is not a child of the panel.
    EXPECT_EQ (Panel::pd7EmulatorButton (p), nullptr);
    EXPECT_EQ (p.getNumChildComponents(), 11);
    ASSERT_NE (Panel::tooltipWindow (p), nullptr);
    EXPECT_EQ (Panel::tooltipWindow (p)->getParentComponent(), nullptr);

    // The panel is light grey where no widget covers it.
    EXPECT_EQ (pixelAt (p, 470, 245), lightgrey);
    EXPECT_EQ (pixelAt (p, 5, 100), lightgrey);
}

TEST_F (ConnectionPanelWithOtherDevices, FirstTickListsThePortsWithIdsAfterTheirIndex)
{
    panel->timerCallback();
    EXPECT_EQ (itemsOf (Panel::inputCombo (*panel)), (std::vector<Item>{ { "NONE", -1 }, { "-", 0 } }));

    listDevices();

    EXPECT_EQ (itemsOf (Panel::inputCombo (*panel)),
               (std::vector<Item>{ { "NONE", -1 }, { "-", 0 }, { "Other Synth", 1 }, { "vornex iii lower", 2 }, { "Vornex III MIDI In", 3 } }));
    EXPECT_EQ (itemsOf (Panel::outputCombo (*panel)),
               (std::vector<Item>{ { "NONE", -1 }, { "-", 0 }, { "USB Vornex III Mirror", 1 }, { "Other Synth", 2 }, { "Vornex III MIDI Out", 3 } }));
    EXPECT_EQ (Panel::inputCombo (*panel).getSelectedId(), 0);

    // Once an input is listed, the ticks leave the lists alone.
    system->addInputDevice ("Late Arrival");
    engine().timerCallback();
    panel->timerCallback();
    EXPECT_EQ (itemsOf (Panel::inputCombo (*panel)).size(), 5u);
}

// The first entry from the top that holds "Vornex III", case-sensitively, anywhere in its name.
TEST_F (ConnectionPanelWithOtherDevices, ChoosingTheDeviceSelectsTheFirstPortHoldingItsName)
{
    listDevices();
    chooseDevice (16);

    EXPECT_EQ (Panel::inputCombo (*panel).getSelectedId(), 3);
    EXPECT_EQ (Panel::outputCombo (*panel).getSelectedId(), 1);

    juce::String name;
    EXPECT_TRUE (engine().ports.getInputName (name));
    EXPECT_EQ (name, "Vornex III MIDI In");
    EXPECT_TRUE (engine().ports.getOutputName (name));
    EXPECT_EQ (name, "USB Vornex III Mirror");
    EXPECT_TRUE (engine().isRunning());
    EXPECT_TRUE (engine().isConnected());
}

TEST_F (ConnectionPanel, ChoosingVornexConnectsAndTheQueryAnswerTurnsTheStatusGreen)
{
    listDevices();
    panel->timerCallback();
    EXPECT_EQ (statusText(), "(No connection)");
    EXPECT_EQ (statusColour(), red);
    EXPECT_FALSE (Panel::irLoaderButton (*panel).isEnabled());
    EXPECT_FALSE (Panel::presetPanelButton (*panel).isEnabled());

    chooseDevice (16);
    EXPECT_EQ (Panel::lastConnectionState (*panel), -1);
    ASSERT_TRUE (waitUntil ([this]
                            { return statusText() == "(Connected: Vornex III)"; }));
    EXPECT_EQ (statusColour(), green);
    EXPECT_TRUE (Panel::irLoaderButton (*panel).isEnabled());
    EXPECT_TRUE (Panel::presetPanelButton (*panel).isEnabled());
    EXPECT_EQ (system->getOpenInputPortCount (SimulatedProcessor::inputPortName), 1);
    EXPECT_EQ (system->getOpenOutputPortCount (SimulatedProcessor::outputPortName), 1);

    // The query was the one message "who are you" to any device, and it is not repeated.
    const auto sent = sim->getReceived();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (testbytes::of (sent[0]), (testbytes::Bytes{ 0xf0, 0x00, 0x3a, 0x5c, 0x7f, 0x00, 0x69, 0xf7 }));
    EXPECT_EQ (Panel::worker (*panel), nullptr);
    EXPECT_EQ (Panel::lastConnectionState (*panel), 1);

    for (int i = 0; i < 5; ++i)
        panel->timerCallback();

    EXPECT_EQ (sim->getReceivedCount(), 1u);
}

// How the status line names what answered the query.
TEST_F (ConnectionPanel, QueryResultsNameTheModelOrReportNoDevice)
{
    struct Case
    {
        const char* what;
        std::function<void (SimulatedProcessor&)> setUp;
        const char* text;
        juce::Colour colour;
    };

    const Case cases[]{
        { "unknown model", [] (SimulatedProcessor& s)
          { s.setModel (9); },
          "(Ports opened but no device found.)", blue },
        { "older model", [] (SimulatedProcessor& s)
          { s.setModel (6); },
          "(Connected: Vornex T2)", green },
        { "error result", [] (SimulatedProcessor& s)
          { s.setQueryResultCode (1); },
          "(Ports opened but no device found.)", blue },
        { "back to Vornex", [] (SimulatedProcessor& s)
          { s.setModel (16); s.setQueryResultCode (0); },
          "(Connected: Vornex III)", green },
    };

    // The test drives the ticks itself, after each choice's delayed combo reports have
    // reopened the ports, so that no reply is lost to a port being reopened.
    panel->stopTimer();
    listDevices();

    for (const auto& c : cases)
    {
        c.setUp (*sim);
        chooseDevice (-1);
        ASSERT_TRUE (deliverPostedMessages());
        chooseDevice (16); // a combo change makes the next tick without a worker ask again
        ASSERT_TRUE (deliverPostedMessages());
        const auto before = sim->getReceivedCount();
        ASSERT_TRUE (waitUntil ([&]
                                {
                                    panel->timerCallback();
                                    return sim->getReceivedCount() > before && Panel::worker (*panel) == nullptr; }))
            << c.what;
        EXPECT_EQ (statusText(), c.text) << c.what;
        EXPECT_EQ (statusColour(), c.colour) << c.what;
    }
}

// A choice in a port combo asks the device again at the next tick, although both ports
// were open before and after it: the user picks another port and then the processor's
// port again, and the processor now answers as another model.
TEST_F (ConnectionPanelWithOtherDevices, AChoiceInAPortComboQueriesTheDeviceAgainAtTheNextTick)
{
    auto& input = Panel::inputCombo (*panel);
    auto& output = Panel::outputCombo (*panel);
    const int vornexPort = 3, otherSynthInput = 1, otherSynthOutput = 2;

    panel->stopTimer();
    listDevices();
    choosePort (input, vornexPort);
    choosePort (output, vornexPort);

    const auto queryEndsAfter = [this] (size_t queriesSent)
    {
        return waitUntil ([&]
                          {
                              panel->timerCallback();
                              return sim->getReceivedCount() == queriesSent && Panel::worker (*panel) == nullptr; });
    };
    ASSERT_TRUE (queryEndsAfter (1));
    EXPECT_EQ (statusText(), "(Connected: Vornex III)");

    struct Case
    {
        const char* what;
        juce::ComboBox* combo;
        int otherPort;
        juce::uint8 model;
        const char* text;
    };

    const Case cases[]{
        { "input", &input, otherSynthInput, 6, "(Connected: Vornex T2)" },
        { "output", &output, otherSynthOutput, 7, "(Connected: Vornex T3)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        sim->setModel (c.model);
        const auto before = sim->getReceivedCount();

        choosePort (*c.combo, c.otherPort);
        ASSERT_TRUE (engine().isConnected());
        choosePort (*c.combo, vornexPort);
        ASSERT_TRUE (engine().isConnected());

        panel->timerCallback();
        EXPECT_NE (Panel::worker (*panel), nullptr);
        ASSERT_TRUE (queryEndsAfter (before + 1));
        EXPECT_EQ (statusText(), c.text);
        EXPECT_EQ (statusColour(), green);
    }
}

// A device that never answers: the query gives up after its 3000 ms.
TEST_F (ConnectionPanel, SilentDeviceGivesPortsOpenedButNoDeviceFoundInBlue)
{
    sim->setAnswersDeviceQuery (false);
    listDevices();
    chooseDevice (16);

    ASSERT_TRUE (waitUntil ([this]
                            { return Panel::worker (*panel) != nullptr; }));
    ASSERT_TRUE (sim->waitForReceivedCount (1, hangBoundMs, true));
    EXPECT_EQ (statusText(), "(No connection)");

    clock.advance (CommThread::transactionTimeoutMs + 1);
    ASSERT_TRUE (waitUntil ([this]
                            { return statusText() == "(Ports opened but no device found.)"; }));
    EXPECT_EQ (statusColour(), blue);
    EXPECT_TRUE (Panel::irLoaderButton (*panel).isEnabled());
}

TEST_F (ConnectionPanel, ChoosingNoneClosesBothPortsAndDisablesThePageButtons)
{
    connect();
    chooseDevice (-1);

    EXPECT_EQ (Panel::inputCombo (*panel).getSelectedId(), -1);
    EXPECT_EQ (Panel::outputCombo (*panel).getSelectedId(), -1);
    EXPECT_FALSE (engine().isRunning());
    EXPECT_FALSE (engine().isConnected());
    EXPECT_EQ (system->getOpenInputPortCount (SimulatedProcessor::inputPortName), 0);
    EXPECT_EQ (system->getOpenOutputPortCount (SimulatedProcessor::outputPortName), 0);

    panel->timerCallback();
    EXPECT_EQ (statusText(), "(No connection)");
    EXPECT_EQ (statusColour(), red);
    EXPECT_FALSE (Panel::irLoaderButton (*panel).isEnabled());
    EXPECT_FALSE (Panel::presetPanelButton (*panel).isEnabled());
}

// "NONE" in one port combo stops the engine; the other port stays open.
TEST_F (ConnectionPanel, NoneInOnePortComboStopsTheEngineAndLeavesTheOtherPortOpen)
{
    connect();
    choosePort (Panel::outputCombo (*panel), -1);

    EXPECT_FALSE (engine().isRunning());
    EXPECT_FALSE (engine().isConnected());
    EXPECT_EQ (system->getOpenInputPortCount (SimulatedProcessor::inputPortName), 1);
    EXPECT_EQ (system->getOpenOutputPortCount (SimulatedProcessor::outputPortName), 0);

    panel->timerCallback();
    EXPECT_EQ (statusText(), "(No connection)");
    EXPECT_FALSE (Panel::irLoaderButton (*panel).isEnabled());
}

// The user switches the input away and back while the output stays open: the next tick
// asks the device again, and its answer arrives on the input chosen last.
TEST_F (ConnectionPanelOnSharedInputThread, AnInputSwitchedWhileTheOutputStaysOpenReceives)
{
    connect();
    const auto queriesBefore = sim->getReceivedCount();

    choosePort (Panel::inputCombo (*panel), 1);
    choosePort (Panel::inputCombo (*panel), 2);
    ASSERT_EQ (Panel::inputCombo (*panel).getText(), SimulatedProcessor::inputPortName);
    ASSERT_TRUE (engine().isConnected());

    ASSERT_TRUE (waitUntil ([&]
                            { return sim->getReceivedCount() > queriesBefore && Panel::worker (*panel) == nullptr; },
                            6000));
    EXPECT_EQ (statusText(), "(Connected: Vornex III)");
    EXPECT_EQ (statusColour(), green);
}

TEST_F (ConnectionPanel, OnePortOnlyRunsTheEngineButShowsNoConnectionAndAsksNothing)
{
    listDevices();
    choosePort (Panel::inputCombo (*panel), 1);

    EXPECT_TRUE (engine().isRunning());
    EXPECT_FALSE (engine().isConnected());

    for (int i = 0; i < 5; ++i)
    {
        panel->timerCallback();
        ASSERT_TRUE (deliverPostedMessages());
    }

    EXPECT_EQ (statusText(), "(No connection)");
    EXPECT_EQ (statusColour(), red);
    EXPECT_FALSE (Panel::irLoaderButton (*panel).isEnabled());
    EXPECT_EQ (Panel::worker (*panel), nullptr);
    EXPECT_EQ (sim->getReceivedCount(), 0u);
}

TEST_F (ConnectionPanel, ChoosingVornexWithoutItsPortsLeavesNothingSelectedAndNothingOpen)
{
    sim->vanish();
    listDevices();
    chooseDevice (16);

    EXPECT_EQ (Panel::inputCombo (*panel).getSelectedId(), 0);
    EXPECT_EQ (Panel::outputCombo (*panel).getSelectedId(), 0);
    EXPECT_FALSE (engine().isRunning());
    panel->timerCallback();
    EXPECT_EQ (statusText(), "(No connection)");
}

// The launchers keep one page object, show it in a pink modal dialog that does not own it.
TEST_F (ConnectionPanel, LaunchersCreateThePageOnceAndShowItInAModalDialog)
{
    connect();

    struct Case
    {
        const char* title;
        std::function<void()> launch;
        std::function<juce::Component*()> page;
        juce::DialogWindow::LaunchOptions& options;
        int width, height;
    };

    const Case cases[]{
        { "Vornex III: IR Loader", [this]
          { panel->openIRLoader(); },
          [this]
          { return Panel::irLoaderPage (*panel); },
          Panel::irLoaderOptions (*panel), 475, 500 },
        { "Vornex III: Preset Panel", [this]
          { panel->openPresetPanel(); },
          [this]
          { return Panel::presetPanelPage (*panel); },
          Panel::presetPanelOptions (*panel), 575, 400 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.page(), nullptr) << c.title;
        c.launch();
        auto* page = c.page();
        ASSERT_NE (page, nullptr) << c.title;
        EXPECT_EQ (page->getWidth(), c.width) << c.title;
        EXPECT_EQ (page->getHeight(), c.height) << c.title;
        EXPECT_TRUE (page->isShowing()) << c.title;

        auto* dialog = dynamic_cast<juce::DialogWindow*> (page->getTopLevelComponent());
        ASSERT_NE (dialog, nullptr) << c.title;
        EXPECT_EQ (dialog->getName(), c.title);
        EXPECT_TRUE (dialog->isCurrentlyModal());
        EXPECT_FALSE (dialog->isResizable()) << c.title;
        EXPECT_TRUE (dialog->isUsingNativeTitleBar()) << c.title;
        EXPECT_EQ (dialog->getBackgroundColour(), juce::Colour (0xffffc0cb)) << c.title;
        EXPECT_FALSE (c.options.escapeKeyTriggersCloseButton) << c.title;
        EXPECT_EQ (c.options.componentToCentreAround, panel.get()) << c.title;
        EXPECT_FALSE (c.options.content.willDeleteObject()) << c.title;

        // A second launch while the page shows does nothing.
        c.launch();
        EXPECT_EQ (c.page(), page) << c.title;
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1) << c.title;

        // Closing deletes the dialog, not the page; reopening shows the same page.
        juce::Component::SafePointer<juce::Component> dialogPointer (dialog);
        dialog->exitModalState (0);
        ASSERT_TRUE (waitUntil ([&]
                                { return dialogPointer == nullptr; }))
            << c.title;
        EXPECT_EQ (c.page(), page) << c.title;
        EXPECT_FALSE (page->isShowing()) << c.title;

        c.launch();
        EXPECT_EQ (c.page(), page) << c.title;
        EXPECT_TRUE (page->isShowing()) << c.title;
        page->getTopLevelComponent()->exitModalState (0);
        ASSERT_TRUE (waitUntil ([&]
                                { return ! page->isShowing() && juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }))
            << c.title;
    }
}

TEST_F (ConnectionPanel, EmulatorLauncherShowsItsPageUnderItsTitle)
{
    panel->openPd7Emulator();
    auto* page = Panel::pd7Page (*panel);
    ASSERT_NE (page, nullptr);
    EXPECT_TRUE (page->isShowing());
    EXPECT_EQ (page->getTopLevelComponent()->getName(), "PD-7 Emulator");
    page->getTopLevelComponent()->exitModalState (0);
    waitUntil ([]
               { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
}

// The tick serves the preset panel while connected, whether its dialog is open or not;
// when the connection drops, the page button is disabled but an open dialog stays open.
TEST_F (ConnectionPanel, TickFeedsThePresetPanelWithItsDialogOpenOrClosed)
{
    auto statusQueries = [this]
    {
        int n = 0;

        for (auto& c : sim->getReceivedCommands())
            if (c.command == 46)
                ++n;

        return n;
    };

    connect();
    panel->openPresetPanel();
    ASSERT_TRUE (waitUntil ([&]
                            { return statusQueries() >= 1; }));

    auto* page = Panel::presetPanelPage (*panel);
    page->getTopLevelComponent()->exitModalState (0);
    ASSERT_TRUE (waitUntil ([&]
                            { return ! page->isShowing(); }));
    const int afterClosing = statusQueries();
    clock.advance (PresetPanel::pollIntervalMs + 1);
    ASSERT_TRUE (waitUntil ([&]
                            { return statusQueries() > afterClosing; }));

    panel->openPresetPanel();
    ASSERT_TRUE (page->isShowing());
    choosePort (Panel::inputCombo (*panel), -1);
    panel->timerCallback();
    EXPECT_FALSE (Panel::presetPanelButton (*panel).isEnabled());
    EXPECT_TRUE (page->isShowing());
    page->getTopLevelComponent()->exitModalState (0);
    waitUntil ([&]
               { return ! page->isShowing(); });
}

// An item of a port list opens the port whose name it shows, looked up in the platform's
// list when it opens, however the lists have changed since they were filled: here the
// processor is unplugged, before or after the engine's lists follow the system's.
TEST_F (ConnectionPanelWithLaterDevices, APortChoiceOpensThePortItsItemShows)
{
    listDevices();
    auto& input = Panel::inputCombo (*panel);
    auto& output = Panel::outputCombo (*panel);
    ASSERT_EQ (input.getItemText (input.indexOfItemId (otherSynthPort)), otherSynth);
    ASSERT_EQ (output.getItemText (output.indexOfItemId (thirdSynthPort)), thirdSynth);

    struct Case
    {
        const char* what;
        bool engineListsFollow;
    };

    const Case cases[]{
        { "the engine's lists follow the system's", true },
        { "the engine's lists are still those from before", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        sim->reappear();
        engine().timerCallback();
        choosePort (input, -1);
        choosePort (output, -1);

        sim->vanish();

        if (c.engineListsFollow)
            engine().timerCallback();

        for (auto [port, name] : { std::pair (otherSynthPort, otherSynth), std::pair (thirdSynthPort, thirdSynth) })
        {
            choosePort (input, port);
            choosePort (output, port);
            EXPECT_EQ (openInputName(), juce::String (name));
            EXPECT_EQ (openOutputName(), juce::String (name));
            EXPECT_EQ (system->getOpenInputPortCount (name), 1) << name;
            EXPECT_EQ (system->getOpenOutputPortCount (name), 1) << name;
            EXPECT_TRUE (engine().isConnected()) << name;
        }

        EXPECT_EQ (system->getOpenInputPortCount (otherSynth), 0);

        // The processor's items name ports that are no longer listed: nothing opens.
        choosePort (input, processorPort);
        choosePort (output, processorPort);
        EXPECT_EQ (openInputName(), "");
        EXPECT_EQ (openOutputName(), "");
        EXPECT_EQ (system->getOpenInputPortCount (thirdSynth) + system->getOpenOutputPortCount (thirdSynth), 0);
        EXPECT_FALSE (engine().isConnected());
        panel->timerCallback();
        EXPECT_EQ (statusText(), "(No connection)");
    }
}

// A chosen port that refuses to open leaves its side closed: the port watchdog does not
// bring back the processor's input that the choice closed, and the status line says so.
// Choosing a port again works as before.
TEST_F (ConnectionPanelWithLaterDevices, APortThatFailsToOpenLeavesItsSideClosed)
{
    connect();
    system->setInputRefusesToOpen (otherSynth, true);

    auto& input = Panel::inputCombo (*panel);
    choosePort (input, otherSynthPort);
    EXPECT_EQ (input.getText(), otherSynth);
    EXPECT_EQ (openInputName(), "");
    EXPECT_FALSE (engine().isConnected());

    // One run would reopen the input the choice closed, the next would find it listed.
    ASSERT_NO_FATAL_FAILURE (letTheWatchdogRun());
    ASSERT_NO_FATAL_FAILURE (letTheWatchdogRun());
    EXPECT_EQ (system->getOpenInputPortCount (SimulatedProcessor::inputPortName), 0);
    EXPECT_EQ (openInputName(), "");
    EXPECT_FALSE (engine().isConnected());

    panel->timerCallback();
    EXPECT_EQ (statusText(), "(No connection)");
    EXPECT_EQ (statusColour(), red);
    EXPECT_FALSE (Panel::irLoaderButton (*panel).isEnabled());

    choosePort (input, processorPort);
    EXPECT_TRUE (engine().isConnected());
    ASSERT_TRUE (waitUntil ([this]
                            { return statusText() == "(Connected: Vornex III)"; }));
}

// Save clicked while a port is set to "NONE" is never sent, also once the connection is
// back: the number it would carry is the old connection's. Once the panel shows what the
// device reports on the new connection, Save saves.
TEST_F (ConnectionPanel, SaveWhileAPortIsClosedIsNeverSent)
{
    connect();
    auto& page = openPresetPanelOn (5, "Five");
    auto& input = Panel::inputCombo (*panel);

    choosePort (input, -1);
    panel->timerCallback();
    ASSERT_EQ (statusText(), "(No connection)");
    page.buttonClicked (&PresetPanelTestAccess::saveButton (page));

    // Back on the processor: the tick asks it who it is, then the panel asks for its status
    // (due, as the clock moved on). Anything queued before would have gone out first.
    const auto queriesBefore = commandsReceived (CMD_QUERY_STATUS);
    clock.advance (PresetPanel::pollIntervalMs + 1);
    choosePort (input, processorPort);
    ASSERT_TRUE (waitUntil ([&]
                            { return commandsReceived (CMD_QUERY_STATUS) > queriesBefore
                                     && PresetPanelTestAccess::queueLength (page) == 0; }));
    EXPECT_EQ (commandsReceived (CMD_SAVE_PRESET), 0u);

    page.buttonClicked (&PresetPanelTestAccess::saveButton (page));
    ASSERT_TRUE (waitUntil ([&]
                            { return commandsReceived (CMD_SAVE_PRESET) == 1; }));
    EXPECT_EQ (sim->getReceivedCommands().back().p3, 5u);
    closeDialogOf (page);
}

// Over ports that echo, no device answers the query, so the preset panel is given no
// status: no status query is sent there, whose echo would come back as a status record
// (after a rename, one whose preset number is the new name's first letters).
TEST_F (ConnectionPanel, OverPortsThatEchoThePresetPanelGetsNoStatus)
{
    addEchoingPorts();
    connect();
    auto& page = openPresetPanelOn (42, "Lead Crunch");

    // The user renames the preset: the status queries after it carry the name's 32 bytes.
    auto& name = PresetPanelTestAccess::nameEditor (page);
    name.setText ("Lead Renamed", false);
    page.textEditorReturnKeyPressed (name);

    // The rename's reply taken in too: one still on its way would be lost to the port
    // switch, and its request would hold up the engine until it timed out.
    ASSERT_TRUE (waitUntil ([&]
                            { return sim->getPresetState().presetName == "Lead Renamed"
                                     && PresetPanelTestAccess::queueLength (page) == 0; }));

    for (auto* combo : { &Panel::inputCombo (*panel), &Panel::outputCombo (*panel) })
        choosePort (*combo, throughPort);

    ASSERT_TRUE (waitUntil ([&]
                            { return echoedCount() > 0; })); // the device query
    clock.advance (CommThread::transactionTimeoutMs + 1);
    ASSERT_TRUE (waitUntil ([&]
                            { return statusText() == "(Ports opened but no device found.)"; }));
    ASSERT_TRUE (engine().isConnected());

    // Ticks with a status query due on each.
    const auto queriesBefore = deviceQueriesSent();

    for (int i = 0; i < 3; ++i)
    {
        clock.advance (PresetPanel::pollIntervalMs + 1);
        panel->timerCallback();
    }

    // The third tick came more than deviceQueryRetryMs after the query ended, so it asked
    // the echoing ports again. Only its time-out ends that query, and the engine sends
    // nothing queued behind it before then: the query goes out and ends before the marker.
    ASSERT_NE (Panel::worker (*panel), nullptr);
    ASSERT_TRUE (waitUntil ([&]
                            { return deviceQueriesSent() == queriesBefore + 1; }));
    clock.advance (CommThread::transactionTimeoutMs + 1);
    ASSERT_TRUE (waitUntil ([this]
                            { return Panel::worker (*panel) == nullptr; }));

    waitUntilTheEngineHasSentAllQueued();
    int statusQueriesEchoed = 0;

    for (auto& message : echoed())
    {
        SimulatedProcessor::Command c;

        if (SimulatedProcessor::decodeCommand (message, c) && c.command == CMD_QUERY_STATUS)
            ++statusQueriesEchoed;
    }

    EXPECT_EQ (statusQueriesEchoed, 0);
    EXPECT_EQ (PresetPanelTestAccess::shownNumber (page), "42");
    closeDialogOf (page);
}

// While both ports are open and no device has answered, the tick asks again, once 2 s have
// passed by the engine's clock since the last query ended, and not before. Over ports that
// echo, the echo of the query never counts as an answer; nor does an answer with a model
// byte that the status line cannot name: Send then says so, and the preset panel asks for
// no status. A device that does answer is named, and not asked again.
TEST_F (ConnectionPanel, TheQueryIsAskedAgainEvery2sUntilADeviceAnswers)
{
    addEchoingPorts();
    panel->stopTimer(); // the test runs the ticks
    listDevices();
    auto& loader = openPageWithFiles (1);
    closeDialogOf (loader);
    panel->openPresetPanel();
    closeDialogOf (*Panel::presetPanelPage (*panel));

    struct Case
    {
        const char* what;
        int port;
        juce::uint8 model;
        size_t answersFromRound;        // above 3: never
        const char* statusOnceAnswered; // null: nothing that the status line names answers
    };

    const Case cases[]{
        { "ports that echo", throughPort, 0x10, 4, nullptr },
        { "a processor whose model byte has no name", processorPort, 0x11, 1, nullptr },
        { "a processor that answers from its third query on", processorPort, 0x10, 3, "(Connected: Vornex III)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        sim->setModel (c.model);
        sim->setAnswersDeviceQuery (false);

        for (auto* combo : { &Panel::inputCombo (*panel), &Panel::outputCombo (*panel) })
        {
            choosePort (*combo, -1);
            choosePort (*combo, c.port);
        }

        ASSERT_TRUE (engine().isConnected());

        for (size_t round = 1; round <= 3; ++round)
        {
            SCOPED_TRACE ((int) round);
            const auto queriesBefore = deviceQueriesSent();
            const bool answered = round >= c.answersFromRound;
            sim->setAnswersDeviceQuery (answered);

            panel->timerCallback();
            auto* query = Panel::worker (*panel);
            ASSERT_NE (query, nullptr);
            ASSERT_TRUE (waitUntil ([&]
                                    { return deviceQueriesSent() == queriesBefore + 1; }));

            if (! answered)
                clock.advance (CommThread::transactionTimeoutMs + 1);

            ASSERT_TRUE (query->waitForThreadToExit (hangBoundMs));
            panel->timerCallback();
            ASSERT_EQ (Panel::worker (*panel), nullptr);

            if (answered && c.statusOnceAnswered != nullptr)
                break;

            EXPECT_EQ (statusText(), "(Ports opened but no device found.)");

            // Not before 2 s have passed since the query ended.
            clock.advance (MainContentComponent::deviceQueryRetryMs - 1);
            panel->timerCallback();
            EXPECT_EQ (Panel::worker (*panel), nullptr);
            clock.advance (1);
        }

        if (c.statusOnceAnswered == nullptr)
        {
            AlertRecorder alerts;
            loader.startOrCancelTransfer();
            EXPECT_EQ (alerts.messages, juce::StringArray ({ "Please choose a device." }));
            EXPECT_EQ (Panel::worker (*panel), nullptr);
            EXPECT_EQ (commandsSent (CMD_QUERY_STATUS), 0u);
            continue;
        }

        EXPECT_EQ (statusText(), c.statusOnceAnswered);

        // Answered: however much time passes, the device is not asked again.
        const auto queriesAnswered = deviceQueriesSent();

        for (int i = 0; i < 3; ++i)
        {
            clock.advance (MainContentComponent::deviceQueryRetryMs);
            panel->timerCallback();
            EXPECT_EQ (Panel::worker (*panel), nullptr);
        }

        EXPECT_EQ (deviceQueriesSent(), queriesAnswered);
        ASSERT_TRUE (waitUntil ([&]
                                { panel->timerCallback();
                                  return commandsReceived (CMD_QUERY_STATUS) > 0; }));
    }
}

// The processor on a 5-pin MIDI interface: its ports are there before it is, so the query
// on connecting goes unanswered. Meanwhile the preset panel sends nothing of what the user
// does there, and keeps nothing for later. Once the processor is up, the tick's next query
// finds it, with no port chosen again: the status line names it, the panel shows the
// device's preset, and Up steps from it. Send pressed while the connection's first query
// runs leaves that query alone.
TEST_F (ConnectionPanel, ADeviceThatAnswersOnlyAfterItsFirstQueryIsFoundAndOnlyThenActedOn)
{
    struct Case
    {
        const char* what;
        bool sendDuringTheFirstQuery;
    };

    const Case cases[]{
        { "the device comes up after its first query", false },
        { "Send pressed while the first query runs", true },
    };

    listDevices();
    auto& loader = openPageWithFiles (1);
    closeDialogOf (loader);
    panel->openPresetPanel();
    auto& page = *dynamic_cast<PresetPanel*> (Panel::presetPanelPage (*panel));
    closeDialogOf (page);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AlertRecorder alerts;
        SimulatedProcessor::PresetState state;
        state.presetNumber = 42;
        state.edited = true;
        state.presetName = "Lead Crunch";
        sim->setPresetState (state);
        sim->setAnswersDeviceQuery (false);
        sim->clearReceived();

        // The processor's ports, chosen in the port lists.
        for (auto* combo : { &Panel::inputCombo (*panel), &Panel::outputCombo (*panel) })
        {
            choosePort (*combo, -1);
            choosePort (*combo, processorPort);
        }

        ASSERT_TRUE (waitUntil ([this]
                                { return Panel::worker (*panel) != nullptr && deviceQueriesSent() == 1; }));
        auto* firstQuery = Panel::worker (*panel);

        if (c.sendDuringTheFirstQuery)
        {
            loader.startOrCancelTransfer();
            EXPECT_EQ (alerts.messages, juce::StringArray ({ "Please choose a device." }));
            EXPECT_EQ (Panel::worker (*panel), firstQuery);
            EXPECT_FALSE (firstQuery->threadShouldExit());
        }

        clock.advance (CommThread::transactionTimeoutMs + 1);
        ASSERT_TRUE (waitUntil ([this]
                                { return statusText() == "(Ports opened but no device found.)"; }));

        // The user renames the preset and clicks Up.
        auto& name = PresetPanelTestAccess::nameEditor (page);
        name.setText ("Renamed too early", false);
        page.textEditorReturnKeyPressed (name);
        page.buttonClicked (&PresetPanelTestAccess::upButton (page));
        ASSERT_TRUE (deliverPostedMessages());
        EXPECT_EQ (PresetPanelTestAccess::queueLength (page), 0u);
        EXPECT_TRUE (sim->getReceivedCommands().empty());

        // The processor is up. The next query comes 2 s after the first ended.
        sim->setAnswersDeviceQuery (true);
        clock.advance (MainContentComponent::deviceQueryRetryMs);
        ASSERT_TRUE (waitUntil ([this]
                                { return statusText() == "(Connected: Vornex III)"; }));
        ASSERT_TRUE (waitUntil ([&]
                                { return PresetPanelTestAccess::shownNumber (page) == "42"; }));

        page.buttonClicked (&PresetPanelTestAccess::upButton (page));
        ASSERT_TRUE (waitUntil ([&]
                                { return PresetPanelTestAccess::shownNumber (page) == "43"; }));
        EXPECT_EQ (sim->getPresetState().presetNumber, 43);
        EXPECT_EQ (commandsReceived (CMD_SELECT_PRESET), 1u);
        EXPECT_EQ (commandsReceived (CMD_SET_PRESET_NAME), 0u);
        EXPECT_EQ (deviceQueriesSent(), 2u);
        EXPECT_TRUE (uploadFrom (loader, 1).endsWith ("All files successfully submitted"));
    }
}

// What the preset panel has in the engine when the connection changes is retired by the
// ticks that follow, although no device has answered on the connection now: nothing stays
// in the panel's queue.
TEST_F (ConnectionPanel, ThePresetPanelsRequestsAreRetiredWhileNoDeviceHasAnswered)
{
    connect();
    auto& page = openPresetPanelOn (42, "Lead Crunch");

    // The processor holds its answer to the next status query.
    sim->setCommandBehaviour (CMD_QUERY_STATUS, SimulatedProcessor::CommandBehaviour::silent());
    const auto queriesBefore = commandsReceived (CMD_QUERY_STATUS);
    clock.advance (PresetPanel::pollIntervalMs + 1);
    ASSERT_TRUE (waitUntil ([&]
                            { return commandsReceived (CMD_QUERY_STATUS) == queriesBefore + 1; }));
    ASSERT_EQ (PresetPanelTestAccess::queueLength (page), 1u);

    // The processor, on the connection now, does not answer who it is.
    sim->setAnswersDeviceQuery (false);
    choosePort (Panel::inputCombo (*panel), -1);
    choosePort (Panel::inputCombo (*panel), processorPort);
    ASSERT_TRUE (engine().isConnected());

    clock.advance (PresetPanel::defaultTimeoutMs + 1);
    ASSERT_TRUE (waitUntil ([&]
                            { return PresetPanelTestAccess::queueLength (page) == 0; }));

    // Retired without a poll: the panel asks no device for its status that has not answered.
    EXPECT_EQ (commandsReceived (CMD_QUERY_STATUS), queriesBefore + 1);
    closeDialogOf (page);
}

// Choosing the entry that a list shows once more, in its popup, chooses it again: the
// device list looks for the device's ports again, a port list opens its port again. So a
// choice that failed, or ports that went dead unnoticed, can be tried again. Linux's MIDI
// thru port is listed too. Nothing is reopened behind the user's back before that.
TEST_F (ConnectionPanel, ChoosingTheEntryShownAgainTriesItAgain)
{
    AlertRecorder alerts;
    addEchoingPorts();
    listDevices();
    auto& loader = openPageWithFiles (1);
    closeDialogOf (loader);

    auto& device = Panel::deviceCombo (*panel);
    auto& input = Panel::inputCombo (*panel);
    auto& output = Panel::outputCombo (*panel);
    const auto processorIn = SimulatedProcessor::inputPortName;

    struct Case
    {
        const char* what;
        std::function<void()> failedChoice; // from "NONE"
        std::function<void()> putRight;
        juce::ComboBox* chosenAgain;
        const char* statusUntilChosenAgain;
    };

    const Case cases[]{
        { "the device chosen while the processor is off, then switched on",
          [&]
          {
              sim->vanish();
              engine().timerCallback();
              chooseDevice (16);
          },
          [&]
          {
              sim->reappear();
              engine().timerCallback();
          },
          &device, "(No connection)" },
        { "the device chosen while another program holds its input",
          [&]
          {
              system->setInputRefusesToOpen (processorIn, true);
              chooseDevice (16);
          },
          [&]
          { system->setInputRefusesToOpen (processorIn, false); },
          &device, "(No connection)" },
        { "the input chosen while another program holds it",
          [&]
          {
              system->setInputRefusesToOpen (processorIn, true);
              choosePort (output, processorPort);
              choosePort (input, processorPort);
          },
          [&]
          { system->setInputRefusesToOpen (processorIn, false); },
          &input, "(No connection)" },
        { "the cable pulled and put back between two refreshes of the device lists",
          [&]
          {
              chooseDevice (16);
              ASSERT_TRUE (waitUntil ([&]
                                      { return deviceQueriesSent() >= 1 && Panel::worker (*panel) == nullptr; }));
              ASSERT_EQ (statusText(), "(Connected: Vornex III)");
              sim->vanish();
              sim->reappear();

              // The status line still says connected, but the ports are dead: an upload's
              // first request goes nowhere and times out (the clock moves on until it has).
              loader.startOrCancelTransfer();
              ASSERT_TRUE (waitUntil ([&]
                                      {
                  clock.advance (CommThread::transactionTimeoutMs + 1);
                  return Page::statusLabel (loader).isVisible() && Panel::worker (*panel) == nullptr; }));
              EXPECT_TRUE (Page::statusLabel (loader).getText().endsWith ("Message timed out"));
              EXPECT_TRUE (sim->getReceivedCommands().empty());
          },
          [] {},
          &device, "(Connected: Vornex III)" },
    };

    int slot = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        chooseDevice (-1);
        ASSERT_TRUE (deliverPostedMessages());
        sim->clearReceived();

        ASSERT_NO_FATAL_FAILURE (c.failedChoice());
        ASSERT_TRUE (deliverPostedMessages()); // the combos' delayed reports of a refill
        c.putRight();

        // Nothing tries the choice again by itself.
        ASSERT_TRUE (deliverPostedMessages());
        panel->timerCallback();
        EXPECT_EQ (statusText(), c.statusUntilChosenAgain);
        EXPECT_EQ (Panel::worker (*panel), nullptr);
        const auto queriesBefore = deviceQueriesSent();

        const auto shown = c.chosenAgain->getText();
        chooseShownEntryAgain (*c.chosenAgain);
        EXPECT_EQ (c.chosenAgain->getText(), shown);
        ASSERT_TRUE (waitUntil ([&]
                                { return deviceQueriesSent() > queriesBefore && Panel::worker (*panel) == nullptr; }));
        EXPECT_EQ (statusText(), "(Connected: Vornex III)");
        EXPECT_EQ (uploadFrom (loader, ++slot), "1 of 1: All files successfully submitted");
        juce::MemoryBlock stored;
        EXPECT_TRUE (sim->getStoredIR (2048 + slot - 1, stored));
        EXPECT_TRUE (alerts.messages.isEmpty());
    }
}

// The preset panel's sending controls are disabled whenever the panel would not act on
// them: before it shows a status that the device reported on the connection now, and from
// the moment one of its status queries times out until such a status comes in again. A
// click then changes nothing on screen and sends nothing. The panel enables itself as soon
// as the device answers, with no action from the user; over ports where no device
// answers, the way out is to choose the device again.
TEST_F (ConnectionPanel, ThePresetPanelsControlsAreDisabledWhileItCannotActOnTheDevice)
{
    addEchoingPorts();
    SimulatedProcessor::PresetState state;
    state.presetNumber = 42;
    state.presetName = "Lead Crunch";
    state.currentScene = 0;
    sim->setPresetState (state);

    // The processor's query goes unanswered at first: the panel opens before any status.
    sim->setAnswersDeviceQuery (false);
    listDevices();
    chooseDevice (16);
    ASSERT_TRUE (waitUntil ([this]
                            { return deviceQueriesSent() == 1; }));
    panel->openPresetPanel();
    auto& page = *dynamic_cast<PresetPanel*> (Panel::presetPanelPage (*panel));
    const auto controls = PresetPanelTestAccess::sendingControls (page);

    const auto choosePorts = [this] (int port)
    {
        for (auto* combo : { &Panel::inputCombo (*panel), &Panel::outputCombo (*panel) })
            choosePort (*combo, port);
    };

    struct Case
    {
        const char* what;
        std::function<void()> loseTheDevice;
        std::function<void()> wayOut;
    };

    const Case cases[]{
        { "before the first status", [] {},
          [&]
          {
              // The query repeats 2 s after the first one ended, and is answered now.
              sim->setAnswersDeviceQuery (true);
              clock.advance (CommThread::transactionTimeoutMs + 1);
              ASSERT_TRUE (waitUntil ([this]
                                      { return statusText() == "(Ports opened but no device found.)"; }));
              clock.advance (MainContentComponent::deviceQueryRetryMs);
          } },
        { "over echoing ports after a device was shown",
          [&]
          {
              choosePorts (throughPort);
              ASSERT_TRUE (waitUntil ([this]
                                      { return echoedCount() > 0; })); // the device query
              clock.advance (CommThread::transactionTimeoutMs + 1);
              ASSERT_TRUE (waitUntil ([this]
                                      { return statusText() == "(Ports opened but no device found.)"; }));
          },
          [&]
          { choosePorts (processorPort); } },
        { "the device falls silent, then answers again",
          [&]
          {
              sim->setCommandBehaviour (CMD_QUERY_STATUS, SimulatedProcessor::CommandBehaviour::silent());
              const auto before = commandsReceived (CMD_QUERY_STATUS);
              clock.advance (PresetPanel::pollIntervalMs + 1);
              ASSERT_TRUE (waitUntil ([&]
                                      { return commandsReceived (CMD_QUERY_STATUS) > before; }));
              EXPECT_EQ (PresetPanelTestAccess::enabledSendingControls (page), controls.size());

              // The query times out; the next one, due by then, goes unanswered too.
              clock.advance (PresetPanel::defaultTimeoutMs + 1);
              ASSERT_TRUE (waitUntil ([&]
                                      { return PresetPanelTestAccess::enabledSendingControls (page) == 0; }));
          },
          [&]
          {
              sim->resetCommandBehaviours();
              clock.advance (PresetPanel::defaultTimeoutMs + 1);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_NO_FATAL_FAILURE (c.loseTheDevice());
        ASSERT_TRUE (deliverPostedMessages());
        EXPECT_EQ (PresetPanelTestAccess::enabledSendingControls (page), 0u);
        EXPECT_LT (PresetPanelTestAccess::nameEditor (page).getAlpha(), 1.0f); // faded, as it keeps its colours

        // The user clicks a scene button and Up, as on screen.
        auto& scene5 = PresetPanelTestAccess::sceneButton (page, 4);
        scene5.triggerClick();
        PresetPanelTestAccess::upButton (page).triggerClick();
        ASSERT_TRUE (deliverPostedMessages());
        EXPECT_FALSE (scene5.getToggleState());
        EXPECT_EQ (commandsQueuedBy (page, CMD_SET_SCENE) + commandsQueuedBy (page, CMD_SELECT_PRESET), 0u);

        // The way out: the panel enables itself once the device's status is shown.
        ASSERT_NO_FATAL_FAILURE (c.wayOut());
        ASSERT_TRUE (waitUntil ([&]
                                { return PresetPanelTestAccess::enabledSendingControls (page) == controls.size(); }));
        EXPECT_EQ (statusText(), "(Connected: Vornex III)");
        EXPECT_EQ (PresetPanelTestAccess::shownNumber (page), "42");
        EXPECT_EQ (PresetPanelTestAccess::nameEditor (page).getAlpha(), 1.0f);
    }

    EXPECT_EQ (commandsSent (CMD_SET_SCENE) + commandsSent (CMD_SELECT_PRESET), 0u);
    EXPECT_EQ (sim->getPresetState().presetNumber, 42);
    closeDialogOf (page);
}

// The processor behind a 5-pin interface is switched off while the preset panel shows its
// preset; the user clicks Up before the first lost status query has timed out, and the
// panel's queue fills with status queries. Then the user chooses the device again: what
// the panel queued on the connection before never goes out, and the new device query
// waits only for the one request on the wire. The status line shows its outcome within two
// query time-outs, whether the processor is back on or still off.
TEST_F (ConnectionPanel, NothingThePresetPanelQueuedGoesOutAfterTheDeviceIsChosenAgain)
{
    struct Case
    {
        const char* what;
        bool switchedOnAgain;
    };

    const Case cases[]{
        { "the processor switched on again", true },
        { "the processor still off", false },
    };

    connect();
    auto& page = openPresetPanelOn (42, "Lead Crunch");
    closeDialogOf (page);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (waitUntil ([&]
                                { return PresetPanelTestAccess::shownNumber (page) == "42"
                                         && PresetPanelTestAccess::enabledSendingControls (page) > 0; }));

        switchProcessor (false);
        const auto queriesBefore = commandsReceived (CMD_QUERY_STATUS);
        clock.advance (PresetPanel::pollIntervalMs + 1);
        ASSERT_TRUE (waitUntil ([&]
                                { return commandsReceived (CMD_QUERY_STATUS) == queriesBefore + 1; }));

        // Up, while that query waits for its answer; every tick then asks for the status,
        // until the panel's queue holds as many queries as it allows.
        PresetPanelTestAccess::upButton (page).triggerClick();
        ASSERT_TRUE (waitUntil ([&]
                                { return commandsQueuedBy (page, CMD_QUERY_STATUS) == PresetPanel::maxQueuedStatusQueries; }));
        ASSERT_EQ (commandsQueuedBy (page, CMD_SELECT_PRESET), 1u);

        switchProcessor (c.switchedOnAgain);
        const auto deviceQueriesBefore = deviceQueriesSent();
        chooseShownEntryAgain (Panel::deviceCombo (*panel));
        ASSERT_TRUE (engine().isConnected());

        // The one request on the wire times out; the device query goes out next.
        clock.advance (PresetPanel::defaultTimeoutMs + 1);
        ASSERT_TRUE (waitUntil ([&]
                                { return deviceQueriesSent() == deviceQueriesBefore + 1; }));

        if (! c.switchedOnAgain)
        {
            clock.advance (CommThread::transactionTimeoutMs + 1);
            ASSERT_TRUE (waitUntil ([this]
                                    { return statusText() == "(Ports opened but no device found.)"; }));
            switchProcessor (true);
            chooseShownEntryAgain (Panel::deviceCombo (*panel));
        }

        ASSERT_TRUE (waitUntil ([&]
                                { return Panel::worker (*panel) == nullptr && statusText() == "(Connected: Vornex III)"; }));

        // Everything the engine still has goes out, and the device stays on 42.
        ASSERT_TRUE (waitUntil ([&]
                                { return PresetPanelTestAccess::queueLength (page) == 0; }));
        waitUntilTheEngineHasSentAllQueued();
        EXPECT_EQ (commandsReceived (CMD_SELECT_PRESET), 0u);
        EXPECT_EQ (sim->getPresetState().presetNumber, 42);
    }
}

// The processor behind a 5-pin interface falls silent while the preset panel, opened
// earlier, polls it in the background. The user moves a pedal and clicks "Click to
// Connect" in the emulator: both wait in the engine behind the status query that goes
// unanswered. The processor is switched on again and the connection changes: the device
// or the output is chosen again, or the ports are lost and come back. What the emulator
// queued on the connection before never reaches the device, and leaves the emulator's
// queue as usual; what the emulator sends afterwards goes out.
TEST_F (ConnectionPanel, NothingTheEmulatorQueuedGoesOutAfterTheConnectionChanges)
{
    using Pd7Access = Pd7ComponentTestAccess;
    using Payloads = std::vector<std::vector<juce::uint8>>;

    connect();
    auto& presetPanel = openPresetPanelOn (42, "Lead Crunch");
    closeDialogOf (presetPanel);

    const auto describe = [] (const Payloads& payloads)
    {
        juce::StringArray parts;

        for (const auto& p : payloads)
            parts.add (juce::String::toHexString (p.data(), (int) p.size()));

        return "[" + parts.joinIntoString (" | ") + "]";
    };

    struct Case
    {
        const char* what;
        std::function<void()> changeTheConnection;
    };

    const Case cases[]{
        { "the device chosen again", [this]
          { chooseShownEntryAgain (Panel::deviceCombo (*panel)); } },
        { "the output chosen again", [this]
          { chooseShownEntryAgain (Panel::outputCombo (*panel)); } },
        { "the ports lost and back",
          [this]
          {
              // The port watchdog last ran 751 ms before: its next run notices the loss,
              // and the two after it reopen the ports and find them listed, all within
              // the unanswered status query's wait.
              sim->vanish();
              engine().timerCallback(); // the device lists, refreshed
              clock.advance (250);
              ASSERT_TRUE (waitUntil ([this]
                                      { return statusText() == "(No connection)"; }));

              ASSERT_NO_FATAL_FAILURE (bringTheVanishedProcessorBack());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (waitUntil ([&]
                                { return PresetPanelTestAccess::shownNumber (presetPanel) == "42"
                                         && PresetPanelTestAccess::enabledSendingControls (presetPanel) > 0; }));

        // The panel's next poll is answered; the port watchdog runs in the engine's same passes.
        const auto statusQueries = commandsReceived (CMD_QUERY_STATUS);
        clock.advance (1001);
        ASSERT_TRUE (waitUntil ([&]
                                { return commandsReceived (CMD_QUERY_STATUS) == statusQueries + 1
                                         && PresetPanelTestAccess::queueLength (presetPanel) == 0; }));

        // The processor falls silent: the poll after that goes unanswered and holds the engine.
        switchProcessor (false);
        clock.advance (PresetPanel::pollIntervalMs + 1);
        ASSERT_TRUE (waitUntil ([&]
                                { return commandsReceived (CMD_QUERY_STATUS) == statusQueries + 2; }));

        // The user moves a pedal and clicks "Click to Connect" in the emulator, then closes it.
        const auto controllerMessagesBefore = controllerPayloadsReceived().size();
        panel->openPd7Emulator();
        auto& emulator = *dynamic_cast<Pd7Component*> (Panel::pd7Page (*panel));
        Pd7Access::pedal (emulator, 0).setValue (64.0, juce::sendNotificationSync);
        Pd7Access::connectButton (emulator).triggerClick();
        ASSERT_TRUE (deliverPostedMessages());
        ASSERT_EQ (Pd7Access::queue (emulator).size(), 2u);
        closeDialogOf (emulator);

        switchProcessor (true);
        const auto deviceQueriesBefore = deviceQueriesSent();
        ASSERT_NO_FATAL_FAILURE (c.changeTheConnection());

        // The status query on the wire times out; the device query goes out next.
        clock.advance (PresetPanel::defaultTimeoutMs + 1);
        ASSERT_TRUE (waitUntil ([&]
                                { return deviceQueriesSent() == deviceQueriesBefore + 1; }));
        ASSERT_TRUE (waitUntil ([&]
                                { return Panel::worker (*panel) == nullptr && statusText() == "(Connected: Vornex III)"; }));

        // Everything the engine still holds goes out: nothing of the emulator's, which
        // retires what it queued before as it retires what was sent.
        waitUntilTheEngineHasSentAllQueued();
        const auto afterTheChange = controllerPayloadsReceived();
        EXPECT_EQ (afterTheChange.size(), controllerMessagesBefore)
            << describe (Payloads (afterTheChange.begin() + (long) controllerMessagesBefore, afterTheChange.end()));
        ASSERT_TRUE (waitUntil ([&]
                                { return Pd7Access::queue (emulator).isEmpty(); }));

        // The emulator, opened again, sends on the connection now.
        panel->openPd7Emulator();
        Pd7Access::pedal (emulator, 0).setValue (99.0, juce::sendNotificationSync);
        Pd7Access::connectButton (emulator).triggerClick();
        ASSERT_TRUE (deliverPostedMessages());
        closeDialogOf (emulator);
        ASSERT_TRUE (waitUntil ([&]
                                { return controllerPayloadsReceived().size() >= afterTheChange.size() + 2; }));
        const auto all = controllerPayloadsReceived();
        const Payloads sentNow (all.begin() + (long) afterTheChange.size(), all.end());
        EXPECT_EQ (sentNow, (Payloads{ { 0x01, 0x00, 99 }, { 0x07, 0x04 } })) << describe (sentNow);
        ASSERT_TRUE (waitUntil ([&]
                                { return Pd7Access::queue (emulator).isEmpty(); }));
    }
}
