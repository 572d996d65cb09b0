/*
 * Turns the emulator page's clicks into controller messages. Presses and releases on footswitches
 * and external switches, pedal moves and the connect button each read the selected Controller ID,
 * then call one of the send methods, which queue the message. Footswitch index k counts left to
 * right along the top row, then the bottom row, and sends switchMap[k]. So the top row carries
 * switches 3 to 5 and 9 to 11, and the bottom row 0 to 2 and 6 to 8. buttonForSwitch reverses this
 * mapping for incoming display updates.
 */
#include "app/Pd7Component.h"

//==============================================================================
Pd7Component::Pd7Component()
    : midiProcessing (MidiProcessing::getInstance())
    , pendingTransactions (midiProcessing)
    , switchMap{ 3, 4, 5, 9, 10, 11, 0, 1, 2, 6, 7, 8 }
{
    // The initializer list relies on declaration order: midiProcessing is declared before
    // pendingTransactions, so the queue receives the engine pointer already set.
    JUCE_ASSERT_MESSAGE_THREAD

    setBounds (0, 0, pageWidth, pageHeight);
    createControls();
}

Pd7Component::~Pd7Component()
{
    // The widgets, which hold the page as their listener, are removed before any member of the
    // page is destroyed.
    deleteControls();

    // By now the engine is gone, so nothing else refers to the transactions left in
    // pendingTransactions, which deletes them next.
}

//==============================================================================
void Pd7Component::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (211, 211, 211));

    g.setColour (juce::Colour (127, 127, 127));
    // The darker strip from x 800 to the right edge backs the external switches and pedals, whose
    // widgets all sit at x 810 or more.
    g.fillRect (800, 0, 140, 390);

    g.setColour (juce::Colours::black);
    g.drawLine (800.0f, 0.0f, 800.0f, 390.0f, 1.0f);
    g.drawText ("External Switch", 800, 12, 140, 24, juce::Justification::centred, false);
    g.drawText ("External Pedal", 800, 200, 140, 24, juce::Justification::centred, false);
}

void Pd7Component::resized()
{
}

//==============================================================================
void Pd7Component::mouseDown (const juce::MouseEvent& event)
{
    handleSwitchEvent (event, 127);
}

void Pd7Component::mouseUp (const juce::MouseEvent& event)
{
    handleSwitchEvent (event, 0);
}

void Pd7Component::handleSwitchEvent (const juce::MouseEvent& event, juce::uint8 value)
{
    // With no Controller ID chosen (getControllerNumber gives -1), a click sends nothing, neither
    // the press nor the release.
    const auto controller = getControllerNumber();

    if (controller < 0)
        return;

    const auto controllerByte = (juce::uint8) controller;

    for (int k = 0; k < numFootswitches; ++k)
    {
        // The page listens to every footswitch, every external switch and itself, so the event's
        // component tells which one was hit; a click on anything else matches nothing and is
        // dropped.
        if (event.eventComponent != footswitchButtons[(size_t) k].get())
            continue;

        // Pressing the first bottom-row button (k = 6) with Controller ID 2 sends switch 0 on
        // controller 1.
        const auto pressed = switchMap[(size_t) k];
        sendFootswitch (controllerByte, (juce::uint8) pressed, value);

        // A checked footswitch goes down and up together with the one pressed.
        for (int i = 0; i < numFootswitches; ++i)
        {
            const auto other = switchMap[(size_t) i];

            if (other != pressed && checkToggles[(size_t) i]->getToggleState())
                sendFootswitch (controllerByte, (juce::uint8) other, value);
        }

        return;
    }

    // External switch n goes out as control 4 + n, above the pedals' controls 0 to 3: the switch
    // labelled 3 (n = 2) sends control 6.
    for (int n = 0; n < numExternalSwitches; ++n)
    {
        if (event.eventComponent == externalSwitchButtons[(size_t) n].get())
        {
            sendExternalControl (controllerByte, (juce::uint8) (4 + n), value);
            return;
        }
    }
}

//==============================================================================
void Pd7Component::comboBoxChanged (juce::ComboBox* comboBoxThatHasChanged)
{
    // The click is posted: by the time it is handled, the new id is selected and the
    // connect message carries it.
    if (comboBoxThatHasChanged == controllerIdCombo.get())
        connectButton->triggerClick();
}

void Pd7Component::buttonClicked (juce::Button* button)
{
    if (button == connectButton.get())
    {
        const auto controller = getControllerNumber();

        if (controller >= 0)
            sendConnect ((juce::uint8) controller);

        return;
    }

    // A check toggle switched on clears the others, so at most one footswitch is checked at a
    // time; switching one off leaves the rest alone.
    const auto k = indexOfCheckToggle (button);

    if (k >= 0 && button->getToggleState())
        uncheckOtherToggles (k);
}

void Pd7Component::sliderValueChanged (juce::Slider* slider)
{
    for (int n = 0; n < numPedals; ++n)
    {
        if (slider != pedalSliders[(size_t) n].get())
            continue;

        const auto controller = getControllerNumber();

        // The slider's range is 0 to 127 in steps of 1, so its value fits the message byte
        // unchanged.
        if (controller >= 0)
            sendExternalControl ((juce::uint8) controller, (juce::uint8) n, (juce::uint8) (int) slider->getValue());
        return;
    }
}

//==============================================================================
void Pd7Component::uncheckOtherToggles (int index)
{
    for (int k = 0; k < numFootswitches; ++k)
        if (k != index && checkToggles[(size_t) k] != nullptr && checkToggles[(size_t) k]->getToggleState())
            checkToggles[(size_t) k]->setToggleState (false, juce::dontSendNotification);
}

int Pd7Component::indexOfCheckToggle (juce::Button* button) const
{
    for (int k = 0; k < numFootswitches; ++k)
        if (button != nullptr && button == checkToggles[(size_t) k].get())
            return k;

    return -1;
}

int Pd7Component::switchForButton (int index) const
{
    if (index < 0 || index >= numFootswitches)
        return -1;

    return switchMap[(size_t) index];
}

int Pd7Component::buttonForSwitch (int switchNumber) const
{
    for (int k = 0; k < numFootswitches; ++k)
        if (switchMap[(size_t) k] == switchNumber)
            return k;

    return -1;
}

int Pd7Component::getControllerNumber() const
{
    const auto id = controllerIdCombo != nullptr ? controllerIdCombo->getSelectedId() : 0;
    // Ids 1 to 4 give controllers 0 to 3; no selection (id 0) gives -1.
    return (id >= 1 && id <= 4) ? id - 1 : -1;
}
