/*
 * Tests for the emulator page, with the page placed on the desktop and driven by mouse events fed
 * through its native peer, and the engine wired to a simulated processor. EmulatorRig builds the
 * engine in one of four states before it builds the page; its destructor deletes the engine before
 * the page. Traffic tests read what the simulator received, cut off by a marker message that the
 * page itself sends last. Mirror tests send controller messages from the simulator, then run the
 * page's mirror pass (updateFromDevice) until the expected look appears. Queue tests inspect the
 * page's own transaction queue, which only its passes retire.
 */
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "Pd7ComponentTestAccess.h"
#include "app/Pd7Component.h"
#include "device/ControllerMessages.h"
#include "device/MidiProcessing.h"
#include "support/SimulatedProcessor.h"
#include "support/TestBytes.h"

#include <functional>
#include <memory>
#include <vector>

using testbytes::Bytes;

namespace
{
using Access = Pd7ComponentTestAccess;

// Every wait has this bound, so a page that never sends or never mirrors fails the test instead of
// hanging it.
constexpr int waitMs = apptest::hangBoundMs;

/** Switch 15 of controller number 3 at 0x55: no control of the page sends this. */
const Bytes markerPayload{ 0x30, 0x0F, 0x55 };

/** The switch number of each footswitch, top row left to right, then the bottom row. */
constexpr int switchOfFootswitch[12]{ 3, 4, 5, 9, 10, 11, 0, 1, 2, 6, 7, 8 };

// Keeps bytes 6 up to the last two, so the framing is dropped. The 11-byte footswitch press of the
// framing test (F0 00 3A 5C 10 02 10 03 7F 68 F7) gives {10 03 7F}, and a 10-byte connect gives
// two bytes.
Bytes payloadOf (const juce::MidiMessage& m)
{
    const auto bytes = testbytes::of (m);
    // A message under 8 bytes has no room for the six leading and two trailing bytes, so it yields
    // an empty payload instead of a reversed range.
    return bytes.size() < 8 ? Bytes() : Bytes (bytes.begin() + 6, bytes.end() - 2);
}

// Puts the payloads into failure messages: each one in hex, separated by " | ", all inside
// brackets.
juce::String describe (const std::vector<Bytes>& payloads)
{
    juce::StringArray parts;

    for (const auto& p : payloads)
        parts.add (juce::String::toHexString (p.data(), (int) p.size()));

    return "[" + parts.joinIntoString (" | ") + "]";
}

juce::Colour rgba (int r, int g, int b, int a)
{
    // Each argument is cast to uint8, so callers pass 0 to 255. The fourth argument is the alpha,
    // which the ring tests compare.
    return juce::Colour ((juce::uint8) r, (juce::uint8) g, (juce::uint8) b, (juce::uint8) a);
}

/** A colour of a widget as the widget itself resolves it, without asking its parent. */
juce::Colour ownColour (juce::Component& c, int colourId)
{
    // With inheritFromParent false, a colour set on the page cannot stand in for one that the
    // widget itself lacks.
    return c.findColour (colourId, false);
}

//==============================================================================
/** The emulator page on the desktop (so that real mouse events reach it), wired
    through the engine to a simulated processor.
*/
class EmulatorRig
{
public:
    // The state the rig gives the engine before the page is built.
    enum class Engine
    {
        running,   // both ports open, engine thread running
        inputOnly, // engine thread running with no output: transactions end timed out
        stopped,   // engine exists, no ports, no thread: transactions stay queued
        none       // the engine was deleted before the page was built
    };

    explicit EmulatorRig (Engine mode = Engine::running)
    {
        // The simulator is installed before the engine is first fetched below, and every mode,
        // none included, goes through getInstance first.
        sim.install();
        auto* engine = MidiProcessing::getInstance();

        if (mode == Engine::running || mode == Engine::inputOnly)
        {
            // One timer tick lists the devices now instead of after the engine's first delay, so
            // the opens by name below can find the processor's ports.
            engine->timerCallback();
            engine->openInputByName ("Vornex III");

            // Only running opens the output; inputOnly leaves it closed, which is what makes its
            // transactions time out.
            if (mode == Engine::running)
                engine->openOutputByName ("Vornex III");

            // The stopped mode skips this and the opens above, so the engine exists but sends
            // nothing.
            engine->startProcessing();
        }
        else if (mode == Engine::none)
        {
            // getInstance returns null from here on, which the Pd7Queue test for this mode
            // asserts, so the page is built with no engine to reach.
            MidiProcessing::deleteInstance();
        }

        // The page is built only after the engine is in its final state, since the tests assume
        // the page finds that engine.
        page = std::make_unique<Pd7Component>();
        apptest::ignoreXErrors();
        // A desktop window gives the page a peer; mouseTo needs it to inject events that go
        // through JUCE's normal hit-testing.
        page->addToDesktop (0);
        page->setVisible (true);
    }

    ~EmulatorRig()
    {
        // As at shutdown: the engine goes first, then the page with what is left in its queue.
        MidiProcessing::deleteInstance();
        // Deleting the page after the engine matches the queue test, where the engine's deletion
        // leaves the held transactions timed out and the page then deletes them.
        page.reset();
    }

    //==============================================================================
    juce::Point<float> centreOf (juce::Component& c) const
    {
        // mouseTo takes positions in page coordinates, so the centre of c is converted from c's
        // own space to the page's.
        return page->getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
    }

    // Each call is one mouse event, as the OS would deliver it: with buttonDown it is a press or
    // drag, without it a move or release. The ASSERT_NE returns early from this void function when
    // the page has no peer.
    void mouseTo (juce::Point<float> pagePosition, bool buttonDown)
    {
        auto* peer = page->getPeer();
        ASSERT_NE (peer, nullptr);

        // Only the left button is ever simulated; 0 means no buttons held.
        const auto mods = buttonDown ? juce::ModifierKeys::leftButtonModifier : 0;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pagePosition,
                                juce::ModifierKeys (mods),
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    }

    // Moving there first with no button lets the component under the pointer see the mouse enter
    // before the press arrives.
    void pressAt (juce::Point<float> p)
    {
        mouseTo (p, false);
        mouseTo (p, true);
    }
    // An event with no buttons at the same spot ends the press, and JUCE turns it into a mouse-up
    // for the component that got the press.
    void releaseAt (juce::Point<float> p) { mouseTo (p, false); }
    void clickAt (juce::Point<float> p)
    {
        pressAt (p);
        releaseAt (p);
    }

    void press (juce::Component& c) { pressAt (centreOf (c)); }
    void release (juce::Component& c) { releaseAt (centreOf (c)); }
    // click and pressAndRelease send the same events; the footswitch tests use pressAndRelease,
    // where the two events give a down and an up message.
    void click (juce::Component& c) { clickAt (centreOf (c)); }

    void pressAndRelease (juce::Component& c)
    {
        press (c);
        release (c);
    }

    /** Selects a Controller ID as the table's set-up, without the connect it would send. */
    void setControllerIdQuietly (int id)
    {
        // Changing the combo with a notification posts a connect (see
        // ChoosingAControllerIdConnectsWithTheNewNumber), so tables set the ID silently to keep
        // that connect out of their expected payloads.
        Access::controllerIdCombo (*page).setSelectedId (id, juce::dontSendNotification);
    }

    //==============================================================================
    std::vector<Bytes> receivedPayloads() const
    {
        // One payload per message the simulator received so far, in arrival order, the marker
        // included when it has arrived.
        std::vector<Bytes> payloads;

        for (const auto& m : sim.getReceived())
            payloads.push_back (payloadOf (m));

        return payloads;
    }

    /** Waits for count messages, then marks the end with a message of the page's own
        sender that no control of the page produces: anything the page sent besides the expected messages shows up
        before the marker. Returns every payload before the marker.
    */
    std::vector<Bytes> payloadsUpToMarker (size_t count)
    {
        // The failure message lists what did arrive, so a count that falls short shows the page's
        // actual output.
        EXPECT_TRUE (sim.waitForReceivedCount (count, waitMs, true)) << describe (receivedPayloads());
        // Controller number 3 sits in the high nibble (0x30) and switch 15 in the next byte
        // (0x0F), giving markerPayload. No footswitch maps to 15, so the marker cannot be mistaken
        // for something a control sent.
        page->sendFootswitch (3, 15, 0x55);
        // Waiting until the last message received is the marker: it was queued after everything
        // the test caused, so anything extra the page sent shows up among the payloads before it.
        EXPECT_TRUE (sim.waitForReceived ([] (const std::vector<juce::MidiMessage>& r)
                                          { return ! r.empty() && payloadOf (r.back()) == markerPayload; },
                                          waitMs, true));
        auto payloads = receivedPayloads();

        // Drops the marker so the result holds only what the test's actions produced.
        if (! payloads.empty())
            payloads.pop_back();

        return payloads;
    }

    /** Mirror passes until the condition holds (or the time is up). */
    bool mirrorUntil (const std::function<bool()>& condition)
    {
        // Each poll runs one mirror pass before checking, so the condition sees what the pass
        // applied. Returns false if the bound runs out.
        return apptest::waitUntil ([&]
                                   {
                                           // The page takes in the engine's messages only in this
                                           // call; nothing is applied between calls.
                                           page->updateFromDevice();
                                           return condition(); },
                                   waitMs);
    }

    /** Sends the display lines as a marker and mirrors until they show: every
        controller message sent before it has then been taken in and applied.
    */
    bool mirrorThroughMarker (int controller, const juce::String& marker)
    {
        // An empty second line makes the display show the marker followed by a single newline
        // (compare the "Solo" case of DisplayLinesShowOneAboveTheOther). Mirroring in order then
        // means every earlier message for this controller has been applied. The controller must be
        // the one the page currently mirrors.
        sim.sendDisplayLines (controller, marker, "");
        return mirrorUntil ([&]
                            { return Access::display (*page).getText() == marker + "\n"; });
    }

    // Declared before page, so the simulator also outlives the page if the destructor body is ever
    // skipped.
    SimulatedProcessor sim;
    std::unique_ptr<Pd7Component> page;
};
} // namespace

//==============================================================================
// Building and drawing

TEST (Pd7Page, NewPageShowsControllerOneAnEmptyDisplayBlankLabelsInvisibleRingsAndSendsNothing)
{
    EmulatorRig rig;
    auto& page = *rig.page;

    // A fixed 940 by 390 page; the layout test below relies on these coordinates.
    EXPECT_EQ (page.getWidth(), 940);
    EXPECT_EQ (page.getHeight(), 390);
    EXPECT_EQ (Access::controllerIdCombo (page).getSelectedId(), 1);
    EXPECT_EQ (Access::controllerIdCombo (page).getText(), "1");
    // Exactly the four IDs 1 to 4.
    EXPECT_EQ (Access::controllerIdCombo (page).getNumItems(), 4);
    EXPECT_TRUE (Access::display (page).isEmpty());
    EXPECT_TRUE (Access::display (page).isReadOnly());
    EXPECT_TRUE (Access::display (page).isMultiLine());
    EXPECT_EQ (Access::connectButton (page).getButtonText(), "Click to Connect");

    // Each of the 12 switch labels starts blank, black text on white, with an invisible ring
    // (alpha 0) and its check toggle off.
    for (int k = 0; k < 12; ++k)
    {
        SCOPED_TRACE (k);
        auto& label = Access::switchLabel (page, k);
        EXPECT_TRUE (label.getText().isEmpty());
        EXPECT_EQ (ownColour (label, juce::Label::textColourId), juce::Colours::black);
        EXPECT_EQ (ownColour (label, juce::Label::backgroundColourId), juce::Colours::white);
        EXPECT_EQ (ownColour (label, juce::Label::outlineColourId), juce::Colours::black);
        EXPECT_EQ (ownColour (Access::ring (page, k), juce::Label::backgroundColourId).getAlpha(), 0);
        EXPECT_FALSE (Access::checkToggle (page, k).getToggleState());
    }

    // Each pedal is a 0 to 127 slider in steps of 1, matching the 7-bit values that the traffic
    // tests expect.
    for (int n = 0; n < 4; ++n)
    {
        SCOPED_TRACE (n);
        EXPECT_EQ (Access::pedal (page, n).getValue(), 0.0);
        EXPECT_EQ (Access::pedal (page, n).getMinimum(), 0.0);
        EXPECT_EQ (Access::pedal (page, n).getMaximum(), 127.0);
        EXPECT_EQ (Access::pedal (page, n).getInterval(), 1.0);
        EXPECT_EQ (Access::externalSwitch (page, n).getButtonText(), juce::String (n + 1));
        EXPECT_EQ (Access::pedalLabel (page, n).getText(), juce::String (n + 1));
    }

    // Building the page and delivering what it posted sends nothing: the first
    // message the simulator sees is the marker.
    ASSERT_TRUE (apptest::deliverPostedMessages());
    // The queue is read before the marker is sent, so the marker's own transaction does not count.
    EXPECT_TRUE (Access::queue (page).isEmpty());
    // With a count of 0, the wait returns at once and the marker must be the first message
    // received.
    EXPECT_TRUE (rig.payloadsUpToMarker (0).empty());
}

TEST (Pd7Page, WidgetsLieWhereTheLayoutPutsThemAndResizingMovesNothing)
{
    EmulatorRig rig;
    auto& page = *rig.page;

    const auto captionFont = Access::controllerIdLabel (page).getFont();
    // A caption's width is its text width rounded up plus 10 pixels, so these expectations follow
    // whatever font the label uses.
    const auto captionWidth = [&] (const juce::String& text)
    { return (int) std::ceil (captionFont.getStringWidthFloat (text)) + 10; };
    const auto captionHeight = (int) captionFont.getHeight();
    // Right edge of the "Controller ID:" caption, which starts at x = 8; the combo starts 10
    // pixels to its right.
    const auto idLabelRight = 8 + captionWidth ("Controller ID:");

    struct Expected
    {
        const char* what;
        juce::Component* widget;
        juce::Rectangle<int> bounds;
    };

    // The connect button runs from x = 8 to one pixel past the combo's right edge: width =
    // (idLabelRight + 10 + 80) - 8 + 1. Rows of footswitches and labels are 130 pixels apart
    // across, and the bottom row is 135 pixels below the top.
    const Expected expected[]{
        { "Controller ID label", &Access::controllerIdLabel (page), { 8, 12, captionWidth ("Controller ID:"), captionHeight } },
        { "Controller ID combo", &Access::controllerIdCombo (page), { idLabelRight + 10, 8, 80, 24 } },
        { "connect button", &Access::connectButton (page), { 8, 42, idLabelRight + 10 + 80 - 8 + 1, 24 } },
        { "display", &Access::display (page), { 250, 35, 300, 50 } },
        { "label, top left", &Access::switchLabel (page, 0), { 41, 124, 66, 24 } },
        { "label, top right", &Access::switchLabel (page, 5), { 691, 124, 66, 24 } },
        { "label, bottom left", &Access::switchLabel (page, 6), { 41, 259, 66, 24 } },
        { "label, bottom right", &Access::switchLabel (page, 11), { 691, 259, 66, 24 } },
        { "ring, top left", &Access::ring (page, 0), { 42, 158, 64, 62 } },
        { "ring, bottom 3rd", &Access::ring (page, 8), { 302, 293, 64, 62 } },
        { "footswitch, top left", &Access::footswitch (page, 0), { 49, 165, 49, 49 } },
        { "footswitch, top 2nd", &Access::footswitch (page, 1), { 179, 165, 49, 49 } },
        { "footswitch, bottom right", &Access::footswitch (page, 11), { 699, 300, 49, 49 } },
        { "external switch 1", &Access::externalSwitch (page, 0), { 825, 50, 40, 40 } },
        { "external switch 2", &Access::externalSwitch (page, 1), { 865, 50, 40, 40 } },
        { "external switch 3", &Access::externalSwitch (page, 2), { 825, 90, 40, 40 } },
        { "external switch 4", &Access::externalSwitch (page, 3), { 865, 90, 40, 40 } },
        { "pedal 1", &Access::pedal (page, 0), { 828, 230, 100, 30 } },
        { "pedal 4", &Access::pedal (page, 3), { 828, 320, 100, 30 } },
        { "pedal label 1", &Access::pedalLabel (page, 0), { 810, 237, captionWidth ("1"), captionHeight } },
        { "pedal label 4", &Access::pedalLabel (page, 3), { 810, 327, captionWidth ("4"), captionHeight } },
    };

    const auto check = [&]
    {
        for (const auto& e : expected)
            EXPECT_EQ (e.widget->getBounds(), e.bounds) << e.what;

        for (int k = 0; k < 12; ++k)
        {
            const auto& toggle = Access::checkToggle (page, k);
            // For k = 7 (bottom row, second column) this gives (62 + 130, 220 + 135) = (192, 355).
            EXPECT_EQ (toggle.getPosition(), juce::Point<int> (62 + 130 * (k % 6), 220 + 135 * (k / 6))) << k;
            EXPECT_EQ (toggle.getHeight(), 20) << k;
            EXPECT_GT (toggle.getWidth(), 0) << k;
        }
    };

    check();
    // Checking again after a larger size shows the layout is fixed, not derived from the page's
    // size.
    page.setSize (1200, 800);
    check();
}

TEST (Pd7Page, WidgetsCarryTheirOwnColoursAndTheTogglesTheirTooltip)
{
    EmulatorRig rig;
    auto& page = *rig.page;

    struct Expected
    {
        const char* what;
        juce::Component* widget;
        int colourId;
        juce::Colour colour;
    };

    const Expected expected[]{
        { "caption text", &Access::controllerIdLabel (page), juce::Label::textColourId, juce::Colours::black },
        { "combo background", &Access::controllerIdCombo (page), juce::ComboBox::backgroundColourId, juce::Colours::white },
        { "combo text", &Access::controllerIdCombo (page), juce::ComboBox::textColourId, juce::Colours::black },
        { "combo arrow", &Access::controllerIdCombo (page), juce::ComboBox::arrowColourId, juce::Colours::black },
        { "connect button", &Access::connectButton (page), juce::TextButton::buttonColourId, juce::Colour (0xff555555) },
        { "display text", &Access::display (page), juce::TextEditor::textColourId, juce::Colours::black },
        { "display background", &Access::display (page), juce::TextEditor::backgroundColourId, juce::Colours::white },
        { "display outline", &Access::display (page), juce::TextEditor::outlineColourId, juce::Colours::black },
        { "tick", &Access::checkToggle (page, 9), juce::ToggleButton::tickColourId, juce::Colours::black },
        { "disabled tick", &Access::checkToggle (page, 9), juce::ToggleButton::tickDisabledColourId, juce::Colours::black },
        { "external switch", &Access::externalSwitch (page, 2), juce::TextButton::buttonColourId, juce::Colour (0xff708090) },
        { "external switch on", &Access::externalSwitch (page, 2), juce::TextButton::buttonOnColourId, juce::Colour (0xff708090) },
        { "external switch text", &Access::externalSwitch (page, 2), juce::TextButton::textColourOffId, juce::Colour (0xffd3d3d3) },
        { "external switch text on", &Access::externalSwitch (page, 2), juce::TextButton::textColourOnId, juce::Colours::white },
        { "external switch outline", &Access::externalSwitch (page, 2), juce::ComboBox::outlineColourId, juce::Colour (25, 25, 25) },
        { "pedal thumb", &Access::pedal (page, 1), juce::Slider::thumbColourId, juce::Colours::black },
        { "pedal track", &Access::pedal (page, 1), juce::Slider::trackColourId, juce::Colour (0xff555555) },
        { "pedal background", &Access::pedal (page, 1), juce::Slider::backgroundColourId, juce::Colour (0xff555555) },
        { "pedal number", &Access::pedalLabel (page, 1), juce::Label::textColourId, juce::Colours::black },
    };

    for (const auto& e : expected)
    {
        // Requiring the colour to be specified on the widget rules out a value that only comes
        // from the look and feel.
        EXPECT_TRUE (e.widget->isColourSpecified (e.colourId)) << e.what;
        EXPECT_EQ (ownColour (*e.widget, e.colourId), e.colour) << e.what;
    }

    // The ring has no background of its own until the device sets one; it stays invisible until
    // then.
    EXPECT_FALSE (Access::ring (page, 0).isColourSpecified (juce::Label::backgroundColourId));

    for (int n = 0; n < 4; ++n)
    {
        const auto& button = Access::externalSwitch (page, n);
        // Connected on every edge, the four external switches are drawn with square corners as one
        // block.
        EXPECT_TRUE (button.isConnectedOnLeft() && button.isConnectedOnRight() && button.isConnectedOnTop() && button.isConnectedOnBottom()) << n;
    }

    EXPECT_EQ (Access::pedal (page, 0).getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (Access::pedal (page, 0).getTextBoxPosition(), juce::Slider::TextBoxLeft);
    EXPECT_FALSE (Access::controllerIdCombo (page).isTextEditable());
    EXPECT_EQ (Access::display (page).getFont().getHeight(), 20.0f);

    for (int k = 0; k < 12; ++k)
        EXPECT_EQ (Access::checkToggle (page, k).getTooltip(),
                   "To simulate two switches pressed at once: check one footswitch and then click the button for another "
                   "footswitch. Both the checked and the pushed buttons will send messages.")
            << k;
}

TEST (Pd7Page, WidgetsAreStackedInCreationOrder)
{
    EmulatorRig rig;
    auto& page = *rig.page;

    // The page's children must come in this order: the top controls, then the 12 of each
    // footswitch part by kind, then the external switches, then each pedal label followed by its
    // slider.
    std::vector<juce::Component*> order{ &Access::controllerIdLabel (page), &Access::controllerIdCombo (page),
                                         &Access::connectButton (page), &Access::display (page) };

    for (int k = 0; k < 12; ++k)
        order.push_back (&Access::switchLabel (page, k));
    for (int k = 0; k < 12; ++k)
        order.push_back (&Access::ring (page, k));
    for (int k = 0; k < 12; ++k)
        order.push_back (&Access::footswitch (page, k));
    for (int k = 0; k < 12; ++k)
        order.push_back (&Access::checkToggle (page, k));
    for (int n = 0; n < 4; ++n)
        order.push_back (&Access::externalSwitch (page, n));

    for (int n = 0; n < 4; ++n)
    {
        order.push_back (&Access::pedalLabel (page, n));
        order.push_back (&Access::pedal (page, n));
    }

    // An exact count catches any extra child that a change might add.
    ASSERT_EQ ((size_t) page.getNumChildComponents(), order.size());

    for (size_t i = 0; i < order.size(); ++i)
    {
        EXPECT_EQ (page.getChildComponent ((int) i), order[i]) << "child " << i;
        EXPECT_TRUE (order[i]->isVisible()) << "child " << i;
    }

    // The ring lies behind its footswitch: a point inside both finds the footswitch.
    EXPECT_EQ (page.getComponentAt (73, 189), &Access::footswitch (page, 0));
    // (44, 160) lies inside ring 0 (42..105, 158..219) but left of and above footswitch 0, which
    // starts at (49, 165).
    EXPECT_EQ (page.getComponentAt (44, 160), &Access::ring (page, 0));
}

TEST (Pd7Page, PaintsTheGreyPageTheSidePanelItsEdgeAndTheCaptions)
{
    EmulatorRig rig;
    auto& page = *rig.page;

    // Rendered at scale 1, so pixel coordinates match the page's own.
    const auto image = page.createComponentSnapshot (page.getLocalBounds(), false, 1.0f);

    // The page background is grey 211; the side panel from x = 800 is grey 127.
    EXPECT_EQ (image.getPixelAt (400, 100), juce::Colour (211, 211, 211));
    EXPECT_EQ (image.getPixelAt (5, 380), juce::Colour (211, 211, 211));
    EXPECT_EQ (image.getPixelAt (805, 380), juce::Colour (127, 127, 127));
    EXPECT_EQ (image.getPixelAt (935, 180), juce::Colour (127, 127, 127));

    // The black edge at x = 800 darkens the pixels it covers.
    const auto edge = juce::jmin (image.getPixelAt (799, 150).getBrightness(), image.getPixelAt (800, 150).getBrightness());
    // The edge may fall on pixel 799 or 800 depending on antialiasing, so the darker of the two is
    // taken and must be under three quarters of the panel's brightness.
    EXPECT_LT (edge, juce::Colour (127, 127, 127).getBrightness() * 0.75f);

    // Dark caption text in the two caption rows, none in the panel between them.
    const auto hasDarkText = [&] (int top, int bottom)
    {
        for (int y = top; y < bottom; ++y)
            for (int x = 801; x < 940; ++x)
                if (image.getPixelAt (x, y).getBrightness() < 0.2f)
                    return true;

        return false;
    };

    EXPECT_TRUE (hasDarkText (12, 36));
    EXPECT_TRUE (hasDarkText (200, 224));
    // The band from 140 to 200 lies between the external switches, which end at y = 130, and the
    // first pedal row, so it must hold no text.
    EXPECT_FALSE (hasDarkText (140, 200));
}

//==============================================================================
// What the page sends

struct TrafficCase
{
    // Names the case in the failure trace.
    const char* what;
    // The combo ID selected before acting; ID n puts n - 1 in the high nibble of the first payload
    // byte.
    int controllerId;
    std::function<void (EmulatorRig&)> act;
    // Every payload expected before the marker, in order.
    std::vector<Bytes> payloads;
};

TEST (Pd7Traffic, SwitchesPedalsAndConnectSendTheirPayloadsForTheSelectedController)
{
    EmulatorRig rig;
    auto& page = *rig.page;

    // Each helper returns an action for a case to run later against the rig.
    const auto pressAndReleaseFootswitch = [] (int k)
    { return [k] (EmulatorRig& r)
      { r.pressAndRelease (Access::footswitch (*r.page, k)); }; };
    const auto pressAndReleaseExternal = [] (int n)
    { return [n] (EmulatorRig& r)
      { r.pressAndRelease (Access::externalSwitch (*r.page, n)); }; };
    const auto movePedal = [] (int n, double v)
    {
        return [n, v] (EmulatorRig& r)
        { Access::pedal (*r.page, n).setValue (v, juce::sendNotificationSync); };
    };
    const auto clickConnect = [] (EmulatorRig& r)
    { r.click (Access::connectButton (*r.page)); };

    // The low nibble of the first byte picks the message kind: 0 footswitch, 1 external switch or
    // pedal, 7 connect. Footswitches send their switch number; external switch n sends n + 4;
    // pedal n sends n; presses send 0x7F and releases 0x00. For example, ID 3 and footswitch 11
    // (switch 8) give {20 08 7F} then {20 08 00}.
    const TrafficCase cases[]{
        { "ID 1, footswitch top left", 1, pressAndReleaseFootswitch (0), { { 0x00, 0x03, 0x7F }, { 0x00, 0x03, 0x00 } } },
        { "ID 1, footswitch bottom left", 1, pressAndReleaseFootswitch (6), { { 0x00, 0x00, 0x7F }, { 0x00, 0x00, 0x00 } } },
        { "ID 3, footswitch bottom right", 3, pressAndReleaseFootswitch (11), { { 0x20, 0x08, 0x7F }, { 0x20, 0x08, 0x00 } } },
        { "ID 4, footswitch top right", 4, pressAndReleaseFootswitch (5), { { 0x30, 0x0B, 0x7F }, { 0x30, 0x0B, 0x00 } } },
        { "ID 2, external switch 3", 2, pressAndReleaseExternal (2), { { 0x11, 0x06, 0x7F }, { 0x11, 0x06, 0x00 } } },
        { "ID 1, external switch 1", 1, pressAndReleaseExternal (0), { { 0x01, 0x04, 0x7F }, { 0x01, 0x04, 0x00 } } },
        { "ID 4, external switch 4", 4, pressAndReleaseExternal (3), { { 0x31, 0x07, 0x7F }, { 0x31, 0x07, 0x00 } } },
        { "ID 4, pedal 4 to 127", 4, movePedal (3, 127.0), { { 0x31, 0x03, 0x7F } } },
        { "ID 1, pedal 1 to 64", 1, movePedal (0, 64.0), { { 0x01, 0x00, 0x40 } } },
        { "ID 3, pedal 2 to 1", 3, movePedal (1, 1.0), { { 0x21, 0x01, 0x01 } } },
        { "ID 2, pedal 3 back to 0", 2, movePedal (2, 0.0), { { 0x11, 0x02, 0x00 } } },
        { "ID 1, Click to Connect", 1, clickConnect, { { 0x07, 0x04 } } },
        { "ID 2, Click to Connect", 2, clickConnect, { { 0x17, 0x04 } } },
        { "ID 3, Click to Connect", 3, clickConnect, { { 0x27, 0x04 } } },
        { "ID 4, Click to Connect", 4, clickConnect, { { 0x37, 0x04 } } },
    };

    // Pedal 3 starts somewhere else, so that moving it back to 0 is a change.
    Access::pedal (page, 2).setValue (90.0, juce::dontSendNotification);

    // Each case clears the received list and sets its ID silently, so only its own action's
    // payloads come before the marker.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        rig.sim.clearReceived();
        rig.setControllerIdQuietly (c.controllerId);
        c.act (rig);

        const auto payloads = rig.payloadsUpToMarker (c.payloads.size());
        EXPECT_EQ (payloads, c.payloads) << describe (payloads);
    }
}

TEST (Pd7Traffic, MessagesAreFramedControllerMessagesToTheVornexModel)
{
    EmulatorRig rig;
    auto& page = *rig.page;

    // Four messages in a row with three different IDs; each message carries the ID that was
    // selected when it was sent.
    rig.setControllerIdQuietly (2);
    rig.pressAndRelease (Access::footswitch (page, 0));
    rig.setControllerIdQuietly (1);
    rig.click (Access::connectButton (page));
    rig.setControllerIdQuietly (3);
    rig.press (Access::externalSwitch (page, 1));
    ASSERT_TRUE (rig.sim.waitForReceivedCount (4, waitMs, true));

    juce::MidiMessage externalPress;
    // The library builder with controller number 2 (ID 3), index 5 (external switch 2, as 1 + 4)
    // and 127 must give the same bytes as the page's press.
    buildExternalControlMessage (externalPress, 2, 5, 127);

    const auto received = rig.sim.getReceived();
    ASSERT_EQ (received.size(), 4u);
    // Six leading bytes, then the payload, then one more byte that differs with the payload (0x68,
    // 0x17, 0x07), then F7.
    EXPECT_EQ (testbytes::of (received[0]), (Bytes{ 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x02, 0x10, 0x03, 0x7F, 0x68, 0xF7 }));
    EXPECT_EQ (testbytes::of (received[1]), (Bytes{ 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x02, 0x10, 0x03, 0x00, 0x17, 0xF7 }));
    EXPECT_EQ (testbytes::of (received[2]), (Bytes{ 0xF0, 0x00, 0x3A, 0x5C, 0x10, 0x02, 0x07, 0x04, 0x07, 0xF7 }));
    EXPECT_EQ (testbytes::of (received[3]), testbytes::of (externalPress));
}

TEST (Pd7Traffic, EveryFootswitchSendsItsSwitchNumber)
{
    EmulatorRig rig;
    auto& page = *rig.page;
    rig.setControllerIdQuietly (2);

    std::vector<Bytes> expected;

    for (int k = 0; k < 12; ++k)
    {
        rig.pressAndRelease (Access::footswitch (page, k));
        // Every footswitch gives a press and a release, both carrying its switch number from the
        // table.
        expected.push_back ({ 0x10, (juce::uint8) switchOfFootswitch[k], 0x7F });
        expected.push_back ({ 0x10, (juce::uint8) switchOfFootswitch[k], 0x00 });
    }

    const auto payloads = rig.payloadsUpToMarker (expected.size());
    EXPECT_EQ (payloads, expected) << describe (payloads);

    for (int k = 0; k < 12; ++k)
    {
        // switchForButton and buttonForSwitch invert each other across all 12 entries.
        EXPECT_EQ (page.switchForButton (k), switchOfFootswitch[k]) << k;
        EXPECT_EQ (page.buttonForSwitch (switchOfFootswitch[k]), k) << k;
    }

    // Numbers outside 0 to 11 map to -1 in both directions, including 12, the first number past
    // the table.
    for (int outside : { -1, 12, 13, 255 })
    {
        EXPECT_EQ (page.switchForButton (outside), -1) << outside;
        EXPECT_EQ (page.buttonForSwitch (outside), -1) << outside;
    }
}

TEST (Pd7Traffic, ACheckedFootswitchGoesDownAndUpWithTheOnePressed)
{
    EmulatorRig rig;
    auto& page = *rig.page;

    struct Case
    {
        const char* what;
        int controllerId;
        int checked; // footswitch whose check toggle is on, -1 for none
        int pressed;
        std::vector<Bytes> payloads;
    };

    // The checked switch goes down after the pressed one and comes up after it. In the first case,
    // pressed footswitch 0 is switch 3 and checked footswitch 11 is switch 8, so: 3 down, 8 down,
    // 3 up, 8 up. A footswitch that is both checked and pressed sends only once.
    const Case cases[]{
        { "bottom right checked, top left pressed", 1, 11, 0, { { 0x00, 0x03, 0x7F }, { 0x00, 0x08, 0x7F }, { 0x00, 0x03, 0x00 }, { 0x00, 0x08, 0x00 } } },
        { "top left checked, bottom left pressed, ID 3", 3, 0, 6, { { 0x20, 0x00, 0x7F }, { 0x20, 0x03, 0x7F }, { 0x20, 0x00, 0x00 }, { 0x20, 0x03, 0x00 } } },
        { "the pressed footswitch itself checked", 1, 4, 4, { { 0x00, 0x0A, 0x7F }, { 0x00, 0x0A, 0x00 } } },
        { "nothing checked", 2, -1, 9, { { 0x10, 0x06, 0x7F }, { 0x10, 0x06, 0x00 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Quietly clears every toggle so one case's checked footswitch does not carry over to the
        // next.
        for (int k = 0; k < 12; ++k)
            Access::checkToggle (page, k).setToggleState (false, juce::dontSendNotification);

        rig.setControllerIdQuietly (c.controllerId);
        rig.sim.clearReceived();

        // Ticking the box is a click like any other, and sends nothing by itself.
        if (c.checked >= 0)
            rig.click (Access::checkToggle (page, c.checked));

        rig.pressAndRelease (Access::footswitch (page, c.pressed));

        const auto payloads = rig.payloadsUpToMarker (c.payloads.size());
        EXPECT_EQ (payloads, c.payloads) << describe (payloads);
    }
}

// Clicking a toggle turns off any other that is on, and clicking the one that is on turns it off.
TEST (Pd7Traffic, AtMostOneCheckToggleIsOn)
{
    EmulatorRig rig;
    auto& page = *rig.page;

    const auto toggledOn = [&]
    {
        std::vector<int> on;

        for (int k = 0; k < 12; ++k)
            if (Access::checkToggle (page, k).getToggleState())
                on.push_back (k);

        return on;
    };

    rig.click (Access::checkToggle (page, 5));
    EXPECT_EQ (toggledOn(), std::vector<int>{ 5 });

    rig.click (Access::checkToggle (page, 2));
    EXPECT_EQ (toggledOn(), std::vector<int>{ 2 });

    rig.click (Access::checkToggle (page, 2));
    EXPECT_TRUE (toggledOn().empty());

    rig.click (Access::checkToggle (page, 11));
    rig.click (Access::checkToggle (page, 0));
    EXPECT_EQ (toggledOn(), std::vector<int>{ 0 });

    // Gives -1 both for a component that is not a check toggle and for null.
    EXPECT_EQ (page.indexOfCheckToggle (&Access::checkToggle (page, 7)), 7);
    EXPECT_EQ (page.indexOfCheckToggle (&Access::connectButton (page)), -1);
    EXPECT_EQ (page.indexOfCheckToggle (nullptr), -1);

    // Toggling alone sends nothing, so the marker is the first message.
    EXPECT_TRUE (rig.payloadsUpToMarker (0).empty());
}

TEST (Pd7Traffic, AReleaseOutsideThePressedFootswitchStillReleasesIt)
{
    EmulatorRig rig;
    auto& page = *rig.page;

    const auto& footswitch = Access::footswitch (page, 0);
    const auto start = rig.centreOf (Access::footswitch (page, 0));
    const auto elsewhere = rig.centreOf (Access::footswitch (page, 1));

    // Press on footswitch 0, drag onto footswitch 1 and let go there: the release goes to the
    // footswitch that took the press, so it still sends its up message.
    rig.pressAt (start);
    rig.mouseTo (elsewhere, true);
    rig.releaseAt (elsewhere);
    EXPECT_FALSE (footswitch.isDown());

    const auto payloads = rig.payloadsUpToMarker (2);
    EXPECT_EQ (payloads, (std::vector<Bytes>{ { 0x00, 0x03, 0x7F }, { 0x00, 0x03, 0x00 } })) << describe (payloads);
}

TEST (Pd7Traffic, ClicksAndClicksNotMadeWithTheMouseOnOtherPartsSendNothing)
{
    EmulatorRig rig;
    auto& page = *rig.page;

    struct Case
    {
        const char* what;
        std::function<void()> act;
    };

    // Each case is a click on something that is not a control, a programmatic click, or a pedal
    // set to the value it already has; none may send. The page reacts to mouse presses, not to
    // triggerClick.
    const Case cases[]{
        { "page background", [&]
          { rig.clickAt ({ 600.0f, 110.0f }); } },
        { "side panel", [&]
          { rig.clickAt ({ 900.0f, 370.0f }); } },
        { "switch label", [&]
          { rig.click (Access::switchLabel (page, 3)); } },
        { "ring around a footswitch", [&]
          { rig.clickAt ({ 44.0f, 190.0f }); } },
        { "display", [&]
          { rig.click (Access::display (page)); } },
        { "pedal number", [&]
          { rig.click (Access::pedalLabel (page, 1)); } },
        { "Controller ID caption", [&]
          { rig.click (Access::controllerIdLabel (page)); } },
        { "footswitch clicked by program", [&]
          { Access::footswitch (page, 2).triggerClick(); } },
        { "external switch clicked by program", [&]
          { Access::externalSwitch (page, 0).triggerClick(); } },
        { "pedal set to the value it has", [&]
          { Access::pedal (page, 0).setValue (0.0, juce::sendNotificationSync); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        rig.sim.clearReceived();
        c.act();
        // Delivering posted messages first gives any asynchronous reaction to the action a chance
        // to send before the marker.
        ASSERT_TRUE (apptest::deliverPostedMessages());

        const auto payloads = rig.payloadsUpToMarker (0);
        EXPECT_TRUE (payloads.empty()) << describe (payloads);
    }
}

TEST (Pd7Traffic, EveryPedalChangeSendsOneMessage)
{
    EmulatorRig rig;
    auto& pedal = Access::pedal (*rig.page, 1);

    // The second 11 is no change, so five settings give four messages.
    for (double v : { 10.0, 11.0, 11.0, 127.0, 0.0 })
        pedal.setValue (v, juce::sendNotificationSync);

    const auto payloads = rig.payloadsUpToMarker (4);
    // Pedal 2 is index 1, so every payload starts {01 01}; 0x0A is 10 and 0x0B is 11.
    EXPECT_EQ (payloads, (std::vector<Bytes>{ { 0x01, 0x01, 0x0A }, { 0x01, 0x01, 0x0B }, { 0x01, 0x01, 0x7F }, { 0x01, 0x01, 0x00 } }))
        << describe (payloads);
}

TEST (Pd7Traffic, ChoosingAControllerIdConnectsWithTheNewNumber)
{
    EmulatorRig rig;
    auto& combo = Access::controllerIdCombo (*rig.page);

    // The connect is posted: nothing has gone out when the choice returns.
    combo.setSelectedId (2);
    // setSelectedId without a notification type notifies asynchronously, so the queue is still
    // empty when the call returns.
    EXPECT_TRUE (Access::queue (*rig.page).isEmpty());

    auto payloads = rig.payloadsUpToMarker (1);
    EXPECT_EQ (payloads, (std::vector<Bytes>{ { 0x17, 0x04 } })) << describe (payloads);

    for (int id : { 4, 1, 3 })
    {
        SCOPED_TRACE (id);
        rig.sim.clearReceived();
        combo.setSelectedId (id);
        payloads = rig.payloadsUpToMarker (1);
        // ID 4 gives ((4 - 1) << 4) | 7 = 0x37.
        EXPECT_EQ (payloads, (std::vector<Bytes>{ { (juce::uint8) (((id - 1) << 4) | 7), 0x04 } })) << describe (payloads);
    }
}

namespace
{
/** Runs the message loop until every message posted before the call has been handled. */
bool handlePostedMessages()
{
    // Posted messages are handled in order, so when this one runs, every earlier one has been
    // handled. The flag is shared so that it is still alive if the message runs after a timed-out
    // wait has returned.
    auto handled = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([handled]
                                     { *handled = true; });
    return apptest::waitUntil ([handled]
                               { return *handled; },
                               waitMs);
}
} // namespace

// The combo offers only the ids 1 to 4. Should it hold none or another one, no control
// sends anything, not even the connect that the change of the choice posts.
TEST (Pd7Traffic, WithoutAControllerIdFrom1To4NoControlSends)
{
    EmulatorRig rig;
    auto& page = *rig.page;
    auto& combo = Access::controllerIdCombo (page);
    // Adds an ID the page does not offer. ID 0 leaves the combo with nothing selected.
    combo.addItem ("5", 5);

    for (int id : { 0, 5 })
    {
        SCOPED_TRACE (id);
        rig.sim.clearReceived();
        // Earlier transactions may still sit in the queue, since nothing runs a pass here; the
        // check below is that none were added.
        const auto queued = Access::queue (page).size();

        combo.setSelectedId (id, juce::sendNotificationSync);
        ASSERT_EQ (combo.getSelectedId(), id);
        ASSERT_TRUE (handlePostedMessages()); // the posted click of "Click to Connect"

        rig.pressAndRelease (Access::footswitch (page, 0));
        rig.pressAndRelease (Access::externalSwitch (page, 1));
        // 40 + id makes the value differ each round, so the slider does report a change.
        Access::pedal (page, 2).setValue (40.0 + id, juce::sendNotificationSync);
        rig.click (Access::connectButton (page));

        EXPECT_EQ (Access::queue (page).size(), queued);
        const auto payloads = rig.payloadsUpToMarker (0);
        EXPECT_TRUE (payloads.empty()) << describe (payloads);
    }
}

//==============================================================================
// The queue of the page's own transactions

TEST (Pd7Queue, SentTransactionsAreRetiredOnePerPassOnceTheEngineIsDone)
{
    EmulatorRig rig;
    auto& page = *rig.page;
    const auto& queue = Access::queue (page);

    rig.pressAndRelease (Access::footswitch (page, 3));
    rig.pressAndRelease (Access::externalSwitch (page, 0));
    // Two footswitch messages and two external switch messages, each its own transaction.
    ASSERT_EQ (queue.size(), 4u);

    for (const auto& t : queue)
    {
        // The page's messages expect no reply and time out after 3000 ms.
        EXPECT_EQ (t.expectedReplies, 0u);
        EXPECT_EQ (t.timeoutMs, 3000);
    }

    // The engine sends in queue order, so the last one complete means all four are.
    ASSERT_TRUE (apptest::waitUntil ([&]
                                     { return queue[queue.size() - 1].getState() == SysExTransaction::complete; },
                                     waitMs));

    // Each processPendingTransactions retires exactly one finished transaction: 4 to 3, 2, then 1.
    for (size_t left = 3; left > 0; --left)
    {
        page.processPendingTransactions();
        EXPECT_EQ (queue.size(), left);
    }

    // A mirror pass retires the last one too, and a pass over an empty queue leaves it empty.
    page.updateFromDevice();
    EXPECT_TRUE (queue.isEmpty());
    page.updateFromDevice();
    EXPECT_TRUE (queue.isEmpty());
}

TEST (Pd7Queue, TransactionsTakenWhileTheOutputIsClosedEndTimedOutAndAreRetired)
{
    EmulatorRig rig (EmulatorRig::Engine::inputOnly);
    auto& page = *rig.page;
    const auto& queue = Access::queue (page);

    // Without an output the engine cannot send, so the transaction ends timed out within its 3000
    // ms timeout, and nothing reaches the simulator.
    page.sendConnect (0);
    ASSERT_EQ (queue.size(), 1u);
    ASSERT_TRUE (apptest::waitUntil ([&]
                                     { return queue[0].getState() == SysExTransaction::timedOut; },
                                     waitMs));

    // A timed-out transaction is retired just as a complete one is.
    page.updateFromDevice();
    EXPECT_TRUE (queue.isEmpty());
    EXPECT_EQ (rig.sim.getReceivedCount(), 0u);
}

TEST (Pd7Queue, DestroyingThePageDeletesEveryTransactionLeftInItsQueue)
{
    EmulatorRig rig (EmulatorRig::Engine::stopped);
    auto& page = *rig.page;
    const auto& queue = Access::queue (page);

    // With the engine thread stopped, the engine holds every transaction the page sends.
    rig.pressAndRelease (Access::footswitch (page, 0));
    Access::pedal (page, 0).setValue (5.0, juce::sendNotificationSync);
    // A press, a release and one pedal change.
    ASSERT_EQ (queue.size(), 3u);

    for (const auto& t : queue)
        EXPECT_EQ (t.getState(), SysExTransaction::pending);

    // A pass does not retire pending transactions; they stay until they finish.
    page.updateFromDevice();
    EXPECT_EQ (queue.size(), 3u);

    // Shutdown order: the engine goes first and lets go of what it held; the page then
    // deletes all three (a leak shows under the leak checker of the sanitizer run).
    MidiProcessing::deleteInstance();

    // Deleting the engine ends every held transaction as timed out, so the page then holds only
    // finished transactions.
    for (const auto& t : queue)
        EXPECT_EQ (t.getState(), SysExTransaction::timedOut);

    rig.page.reset();
    // None of them was sent, the engine thread never having run.
    EXPECT_EQ (rig.sim.getReceivedCount(), 0u);
}

TEST (Pd7Queue, WithoutAnEngineNoControlSendsAndNothingIsMirrored)
{
    EmulatorRig rig (EmulatorRig::Engine::none);
    auto& page = *rig.page;
    ASSERT_EQ (MidiProcessing::getInstance(), nullptr);

    // Every kind of control, the combo and the direct send calls below must do nothing without an
    // engine.
    rig.pressAndRelease (Access::footswitch (page, 0));
    rig.click (Access::checkToggle (page, 4));
    rig.pressAndRelease (Access::footswitch (page, 1));
    rig.pressAndRelease (Access::externalSwitch (page, 2));
    Access::pedal (page, 3).setValue (100.0, juce::sendNotificationSync);
    rig.click (Access::connectButton (page));
    Access::controllerIdCombo (page).setSelectedId (3);
    ASSERT_TRUE (apptest::deliverPostedMessages());

    page.sendFootswitch (0, 1, 127);
    page.sendExternalControl (0, 1, 127);
    page.sendConnect (0);

    // Nothing is even queued, so nothing is left for the page to delete.
    EXPECT_TRUE (Access::queue (page).isEmpty());

    // A mirror pass with no engine leaves the display as it is.
    page.updateFromDevice();
    EXPECT_TRUE (Access::display (page).isEmpty());
    EXPECT_EQ (rig.sim.getReceivedCount(), 0u);
}

//==============================================================================
// The mirror of what the processor sends

TEST (Pd7Mirror, DisplayLinesShowOneAboveTheOther)
{
    EmulatorRig rig;
    auto& display = Access::display (*rig.page);

    struct Case
    {
        juce::String line1, line2, shown;
    };

    // The two lines are joined by one newline, and an empty line stays empty on its side of it.
    const Case cases[]{
        { "PRESET 12", "Clean Amp", "PRESET 12\nClean Amp" },
        { "Solo", "", "Solo\n" },
        { "", "Only below", "\nOnly below" },
        { "ABCDEFGHIJKLMNOP", "0123456789", "ABCDEFGHIJKLMNOP\n0123456789" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        rig.sim.sendDisplayLines (0, c.line1, c.line2);
        EXPECT_TRUE (rig.mirrorUntil ([&]
                                      { return display.getText() == c.shown; }))
            << display.getText();
    }

    // A pass with nothing new leaves the display as it is.
    rig.page->updateFromDevice();
    // cases[3] is the last one sent, so the display still shows it.
    EXPECT_EQ (display.getText(), cases[3].shown);
}

TEST (Pd7Mirror, RingColourAndRingStateCombine)
{
    EmulatorRig rig;
    auto& page = *rig.page;

    // Switch number 0 is the bottom-left footswitch, 8 the bottom-right one.
    auto& colouredRing = Access::ring (page, 6);
    auto& plainRing = Access::ring (page, 11);
    const auto ringColour = [] (juce::Label& r)
    { return ownColour (r, juce::Label::backgroundColourId); };

    // A colour before any state leaves the ring invisible.
    rig.sim.sendSwitchColour (0, 0, 127, 0, 64);
    // 127, 0, 64 scale to 255, 0, 128; with no ring state yet the alpha stays 0.
    ASSERT_TRUE (rig.mirrorThroughMarker (0, "colour"));
    EXPECT_EQ (ringColour (colouredRing), rgba (255, 0, 128, 0));

    struct Step
    {
        juce::uint8 state;
        juce::uint8 alpha;
    };

    // State 1 gives alpha 127, 0 gives 31, and 2, 5 and 127 give 255. Only the alpha changes; the
    // colour stays.
    for (const auto& step : { Step{ 1, 127 }, Step{ 5, 255 }, Step{ 0, 31 }, Step{ 2, 255 }, Step{ 127, 255 } })
    {
        SCOPED_TRACE ((int) step.state);
        rig.sim.sendSwitchRing (0, 0, step.state);
        ASSERT_TRUE (rig.mirrorUntil ([&]
                                      { return ringColour (colouredRing).getAlpha() == step.alpha; }));
        EXPECT_EQ (ringColour (colouredRing), rgba (255, 0, 128, step.alpha));
    }

    // A state without any colour before it shows black.
    rig.sim.sendSwitchRing (0, 8, 1);
    // With no colour received, the ring is black at the brightness that its state gives.
    ASSERT_TRUE (rig.mirrorUntil ([&]
                                  { return ringColour (plainRing).getAlpha() == 127; }));
    EXPECT_EQ (ringColour (plainRing), rgba (0, 0, 0, 127));

    // A new colour keeps the brightness the ring has.
    rig.sim.sendSwitchColour (0, 8, 1, 126, 127);
    ASSERT_TRUE (rig.mirrorUntil ([&]
                                  { return ringColour (plainRing).getBlue() == 255; }));
    // 1, 126, 127 scale to 2, 252, 255, and the alpha stays at 127 from state 1.
    EXPECT_EQ (ringColour (plainRing), rgba (2, 252, 255, 127));

    // The ring is what the user sees around the footswitch.
    rig.sim.sendSwitchRing (0, 0, 3);
    ASSERT_TRUE (rig.mirrorUntil ([&]
                                  { return ringColour (colouredRing).getAlpha() == 255; }));
    // (44, 300) lies inside ring 6 but outside its footswitch, so the snapshot shows the ring's
    // colour at full alpha.
    EXPECT_EQ (apptest::pixelAt (page, 44, 300), juce::Colour (255, 0, 128));
}

TEST (Pd7Mirror, RingColourComponentsScaleFrom127To255)
{
    EmulatorRig rig;
    auto& page = *rig.page;
    auto& ring = Access::ring (page, 0); // switch number 3

    struct Case
    {
        int received, shown;
    };

    // Values below 127 come out doubled in these cases (64 gives 128, 126 gives 252), 127 gives
    // 255, and 200 is capped at 255.
    for (const auto& c : { Case{ 0, 0 }, Case{ 1, 2 }, Case{ 64, 128 }, Case{ 100, 200 }, Case{ 126, 252 }, Case{ 127, 255 }, Case{ 200, 255 } })
    {
        SCOPED_TRACE (c.received);
        // Called directly, with no ring state, so the alpha stays 0 while the colour changes.
        page.setRingColour (3, c.received, 0, c.received);
        const auto colour = ownColour (ring, juce::Label::backgroundColourId);
        EXPECT_EQ ((int) colour.getRed(), c.shown);
        EXPECT_EQ ((int) colour.getGreen(), 0);
        EXPECT_EQ ((int) colour.getBlue(), c.shown);
        EXPECT_EQ ((int) colour.getAlpha(), 0);
    }
}

TEST (Pd7Mirror, LabelsShowTheirTextStyleAndHighlightOnTheFootswitchOfTheirSwitchNumber)
{
    EmulatorRig rig;
    auto& page = *rig.page;

    // Odd switch numbers get state 1 and even ones state 0, so the labels alternate between the
    // two styles.
    for (int s = 0; s < 12; ++s)
        rig.sim.sendSwitchLabel (0, s, (juce::uint8) (s % 2), "SW" + juce::String (s));

    ASSERT_TRUE (rig.mirrorThroughMarker (0, "labels"));

    for (int k = 0; k < 12; ++k)
    {
        SCOPED_TRACE (k);
        const auto s = switchOfFootswitch[k];
        auto& label = Access::switchLabel (page, k);
        // State 1 shows white text on dark grey; state 0 shows black text on white.
        const auto active = s % 2 != 0;

        EXPECT_EQ (label.getText(), "SW" + juce::String (s));
        EXPECT_EQ (ownColour (label, juce::Label::textColourId), active ? juce::Colours::white : juce::Colours::black);
        EXPECT_EQ (ownColour (label, juce::Label::backgroundColourId), active ? juce::Colours::darkgrey : juce::Colours::white);
        EXPECT_EQ (ownColour (label, juce::Label::outlineColourId), juce::Colours::black);
    }

    // Highlights: on, off, and a state change back to 0.
    auto& label = Access::switchLabel (page, 7); // switch number 1

    // Highlight 1 makes the outline light blue and 0 makes it light grey; 9 shows any non-zero
    // value counts as on.
    rig.sim.sendSwitchHighlight (0, 1, 1);
    ASSERT_TRUE (rig.mirrorUntil ([&]
                                  { return ownColour (label, juce::Label::outlineColourId) == juce::Colours::lightblue; }));

    rig.sim.sendSwitchHighlight (0, 1, 0);
    ASSERT_TRUE (rig.mirrorUntil ([&]
                                  { return ownColour (label, juce::Label::outlineColourId) == juce::Colours::lightgrey; }));

    rig.sim.sendSwitchHighlight (0, 1, 9);
    ASSERT_TRUE (rig.mirrorUntil ([&]
                                  { return ownColour (label, juce::Label::outlineColourId) == juce::Colours::lightblue; }));

    // A new label text and style keep the highlight outline the label already had.
    rig.sim.sendSwitchLabel (0, 1, 0, "DRY");
    ASSERT_TRUE (rig.mirrorUntil ([&]
                                  { return label.getText() == "DRY"; }));
    EXPECT_EQ (ownColour (label, juce::Label::textColourId), juce::Colours::black);
    EXPECT_EQ (ownColour (label, juce::Label::backgroundColourId), juce::Colours::white);
    EXPECT_EQ (ownColour (label, juce::Label::outlineColourId), juce::Colours::lightblue);

    // The other labels kept their outline.
    EXPECT_EQ (ownColour (Access::switchLabel (page, 6), juce::Label::outlineColourId), juce::Colours::black);
}

TEST (Pd7Mirror, ASwitchNumberThatNoFootswitchCarriesChangesNothing)
{
    EmulatorRig rig;
    auto& page = *rig.page;

    // The five things a footswitch's label and ring show, compared together.
    struct Look
    {
        juce::String text;
        juce::Colour textColour, background, outline, ring;

        bool operator== (const Look& o) const
        {
            return text == o.text && textColour == o.textColour && background == o.background
                   && outline == o.outline && ring == o.ring;
        }
    };

    const auto looks = [&]
    {
        std::vector<Look> v;

        for (int k = 0; k < 12; ++k)
        {
            auto& l = Access::switchLabel (page, k);
            v.push_back ({ l.getText(), ownColour (l, juce::Label::textColourId), ownColour (l, juce::Label::backgroundColourId),
                           ownColour (l, juce::Label::outlineColourId), ownColour (Access::ring (page, k), juce::Label::backgroundColourId) });
        }

        return v;
    };

    const auto before = looks();

    // From the device: the engine keeps no switch 12 or above, so nothing reaches the page.
    rig.sim.sendSwitchLabel (0, 12, 1, "NOPE");
    rig.sim.sendSwitchRing (0, 12, 2);
    // Switch number 127 is out of range, not the colour values.
    rig.sim.sendSwitchColour (0, 127, 127, 127, 127);
    rig.sim.sendSwitchHighlight (0, 100, 1);
    // The marker shows that the four messages above were handled before the comparison.
    ASSERT_TRUE (rig.mirrorThroughMarker (0, "after"));
    EXPECT_TRUE (looks() == before);

    // And the setters themselves ignore such numbers.
    for (int s : { -1, 12, 13, 127, 255 })
    {
        SCOPED_TRACE (s);
        page.setSwitchLabel (s, 1, "NOPE");
        page.setSwitchHighlight (s, 1);
        page.setRingBrightness (s, 2);
        page.setRingColour (s, 127, 127, 127);
        EXPECT_TRUE (looks() == before);
    }
}

TEST (Pd7Mirror, AfterAControllerIdChangeOnlyWhatTheNewControllerChangedIsApplied)
{
    EmulatorRig rig;
    auto& page = *rig.page;
    auto& display = Access::display (page);

    // Controller number 0's display, label of switch 3 (top left) and ring of switch 4.
    rig.sim.sendSwitchLabel (0, 3, 1, "ZERO");
    rig.sim.sendSwitchRing (0, 4, 1);
    // Controller number 1's label of switch 5 (top, 3rd) and its display.
    rig.sim.sendSwitchLabel (1, 5, 0, "ONE");
    rig.sim.sendDisplayLines (1, "Controller", "two");

    // Only controller number 0 (ID 1) is shown; controller number 1's label and display are held
    // back.
    ASSERT_TRUE (rig.mirrorThroughMarker (0, "first"));
    EXPECT_EQ (Access::switchLabel (page, 0).getText(), "ZERO");
    EXPECT_EQ (ownColour (Access::ring (page, 1), juce::Label::backgroundColourId).getAlpha(), 127);
    EXPECT_TRUE (Access::switchLabel (page, 2).getText().isEmpty());

    // Choosing ID 2 mirrors controller number 1 from now on, and connects as it.
    rig.sim.clearReceived();
    // The change notifies asynchronously, so this mirrors controller number 1 and also posts a
    // connect for ID 2.
    Access::controllerIdCombo (page).setSelectedId (2);
    ASSERT_TRUE (rig.mirrorUntil ([&]
                                  { return display.getText() == "Controller\ntwo"; }));
    EXPECT_EQ (Access::switchLabel (page, 2).getText(), "ONE");
    // Switch 3's label is kept from controller number 0, because controller number 1 never changed
    // it; the same goes for the style and ring below.
    EXPECT_EQ (Access::switchLabel (page, 0).getText(), "ZERO");
    EXPECT_EQ (ownColour (Access::switchLabel (page, 0), juce::Label::backgroundColourId), juce::Colours::darkgrey);
    EXPECT_EQ (ownColour (Access::ring (page, 1), juce::Label::backgroundColourId).getAlpha(), 127);

    const auto payloads = rig.payloadsUpToMarker (1);
    EXPECT_EQ (payloads, (std::vector<Bytes>{ { 0x17, 0x04 } })) << describe (payloads);

    // Messages for controller number 0 are cached but no longer shown.
    rig.sim.sendSwitchLabel (0, 3, 0, "HIDDEN");
    // The marker now goes to controller number 1, the one mirrored.
    ASSERT_TRUE (rig.mirrorThroughMarker (1, "second"));
    EXPECT_EQ (Access::switchLabel (page, 0).getText(), "ZERO");

    // Back to ID 1: controller number 0's changes since its last take come through.
    Access::controllerIdCombo (page).setSelectedId (1);
    // Returning to ID 1 applies what controller number 0 changed while hidden, the HIDDEN label.
    ASSERT_TRUE (rig.mirrorUntil ([&]
                                  { return Access::switchLabel (page, 0).getText() == "HIDDEN"; }));
    // Controller number 0's display did not change, so the display keeps what controller number 1
    // showed last.
    EXPECT_EQ (display.getText(), "second\n");
}
