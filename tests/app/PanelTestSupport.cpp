#include "PanelTestSupport.h"
#include "app/Alerts.h"
#include "support/BoundedWait.h"
#include "support/IRFileGenerator.h"

namespace apptest
{
AlertRecorder::AlertRecorder()
{
    setAlertInterceptor ([this] (const juce::String& title, const juce::String& message)
                         {
            titles.add (title);
            messages.add (message); });
}

AlertRecorder::~AlertRecorder()
{
    setAlertInterceptor ({});
}

PanelFixture::PanelFixture (const juce::StringArray& otherInputs, const juce::StringArray& otherOutputs,
                            bool sharedInputThread)
    : system (VirtualMidiSystem::create())
{
    ignoreXErrors();

    for (auto& name : otherInputs)
        system->addInputDevice (name);

    for (auto& name : otherOutputs)
        system->addOutputDevice (name);

    sim = std::make_unique<SimulatedProcessor> (system);

    if (sharedInputThread)
    {
        system->setSharedInputThread (true);
        MidiProcessing::setBackendForNextInstance (createInputHandOverBackend (sim->createBackend()));
    }
    else
    {
        sim->install();
    }

    clock.install();
    panel = std::make_unique<MainContentComponent>();
}

PanelFixture::~PanelFixture()
{
    // The panel deletes the engine, which must go before the simulated device.
    panel.reset();
}

void PanelFixture::listDevices()
{
    engine().timerCallback();
    panel->timerCallback();
}

void PanelFixture::chooseDevice (int id)
{
    Panel::deviceCombo (*panel).setSelectedId (id, juce::sendNotificationSync);
}

void PanelFixture::choosePort (juce::ComboBox& combo, int id)
{
    combo.setSelectedId (id, juce::sendNotificationSync);
}

void PanelFixture::chooseShownEntryAgain (juce::ComboBox& combo)
{
    // Opened and answered with no message in between: the panel is on no screen, and a
    // popup of a program without the keyboard focus closes itself at its first timer.
    combo.showPopup();
    auto* popup = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (popup, nullptr);
    ASSERT_TRUE (popup->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (waitUntil ([&combo]
                            { return ! combo.isPopupActive(); }));
    ASSERT_TRUE (deliverPostedMessages());
}

void PanelFixture::connect()
{
    listDevices();
    chooseDevice (16);
    ASSERT_TRUE (waitUntil ([this]
                            { return statusText() == "(Connected: Vornex III)"; }));
}

void PanelFixture::bringTheVanishedProcessorBack()
{
    sim->reappear();
    engine().timerCallback(); // the device lists, refreshed
    clock.advance (1001);
    ASSERT_TRUE (waitUntil ([this]
                            { return sim->getSystem().getOpenInputPortCount (SimulatedProcessor::inputPortName) == 1
                                     && sim->getSystem().getOpenOutputPortCount (SimulatedProcessor::outputPortName) == 1; }));
    clock.advance (1001);
    ASSERT_TRUE (waitUntil ([this]
                            { return engine().isConnected(); }));
}

V3IRLoaderDlg& PanelFixture::openPageWithFiles (int count)
{
    for (int i = 0; i < count; ++i)
        irfile::writeTo (irFolder.child ("Cab " + juce::String (i + 1) + ".syx"),
                         irfile::goodFile (irfile::makeWords (2048, (juce::uint32) i + 1)));

    panel->openIRLoader();
    auto& page = *Panel::irLoaderPage (*panel);
    page.filesDropped ({ irFolder.get().getFullPathName() }, 10, 10);
    return page;
}
void PanelFixture::addEchoingPorts()
{
    auto& midi = sim->getSystem();
    midi.addInputDevice (throughName);
    midi.addOutputDevice (throughName);
    midi.setOutputSink (throughName, [&midi] (const juce::MidiMessage& m)
                        { midi.deliver (throughName, m); });
}

void PanelFixture::waitUntilTheEngineHasSentAllQueued()
{
    // A maker id kept for tests: no matcher takes it for a reply.
    // Kept by the fixture, so that a wait that fails leaves the engine nothing deleted:
    // deleting the engine releases it.
    const juce::uint8 markerBytes[]{ 0x7d, 0x00 };
    markers.push_back (std::make_unique<SysExTransaction> (SysExTransaction::defaultTimeoutMs));
    auto& marker = *markers.back();
    marker.setMessage (juce::MidiMessage::createSysExMessage (markerBytes, (int) sizeof (markerBytes)));
    marker.expectedReplies = 0;
    ASSERT_TRUE (engine().queueTransaction (&marker));
    ASSERT_TRUE (testwait::waitFor ([&]
                                    { return marker.getState() == SysExTransaction::complete; },
                                    hangBoundMs));
}
} // namespace apptest
