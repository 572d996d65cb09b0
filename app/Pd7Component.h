#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "device/MidiProcessing.h"
#include "device/OwnedTransactionQueue.h"

#include <array>
#include <memory>

//==============================================================================
/**
    The PD-7 emulator page: a fixed 940 x 390 layout that stands in for a PD-7 foot
    controller attached to the processor.

    It offers twelve footswitches in two rows of six (each with a label above, a
    coloured ring around and a check box below), four external switches, four
    expression pedals, a Controller ID choice (1 to 4) with "Click to Connect", and the
    controller's two-line display.

    Outgoing, every press, release, pedal move and connect becomes one function-0x02
    controller message, sent as a no-reply transaction through the engine; the page
    keeps the transactions it made in its own queue and retires the oldest one once
    the engine is done with it. Incoming, updateFromDevice copies the engine's display
    cache of the selected controller and mirrors what changed: the display lines and,
    per switch, the ring colour and brightness, the label and its highlight.

    Everything here runs on the message thread: the widget callbacks and
    updateFromDevice, which the connection panel calls on its 100 ms tick.
*/
class Pd7Component : public juce::Component,
                     public juce::ComboBox::Listener,
                     public juce::Button::Listener,
                     public juce::Slider::Listener
{
public:
    static constexpr int pageWidth = 940;
    static constexpr int pageHeight = 390;
    static constexpr int numFootswitches = 12;
    static constexpr int numExternalSwitches = 4;
    static constexpr int numPedals = 4;

    /** Takes the engine singleton (if there still is one) and builds every widget.
        Sends nothing.
    */
    Pd7Component();

    /** Deletes the widgets, then every transaction still in the page's queue, whatever
        its state. Runs at shutdown, after the engine has been deleted.
    */
    ~Pd7Component() override;

    //==============================================================================
    /** Press of a footswitch or an external switch (the page listens to their mouse
        events). Message thread.
    */
    void mouseDown (const juce::MouseEvent& event) override;

    /** Release of a footswitch or an external switch; it reaches the component that
        took the press, wherever the mouse is let go. Message thread.
    */
    void mouseUp (const juce::MouseEvent& event) override;

    void paint (juce::Graphics& g) override;

    /** Does nothing: the layout is fixed. */
    void resized() override;

    /** Retires the oldest transaction of the page's queue once it reads complete or
        timed out; at most one per call, and never one behind a pending front.
    */
    virtual void processPendingTransactions();

    /** The connection the page's messages were meant for is giving way (a port change,
        the device chosen again, or a loss): whatever of the page's the engine has not
        sent yet is taken back, so that it never reaches the device on the connection
        that follows. It ends timed out, unsent, and is retired as usual; what the engine
        has sent is left alone. Called by the connection panel before it changes a port;
        may be called on every tick while there is no connection. Message thread.
    */
    void connectionChanged();

    //==============================================================================
    /** The Controller ID changed: posts a click of "Click to Connect". Message thread. */
    void comboBoxChanged (juce::ComboBox* comboBoxThatHasChanged) override;

    /** "Click to Connect" sends the connect message; a check toggle switched on
        switches the others off. Message thread.
    */
    void buttonClicked (juce::Button* button) override;

    /** A pedal moved: sends its value. Message thread. */
    void sliderValueChanged (juce::Slider* slider) override;

    //==============================================================================
    /** One mirror pass of the selected controller's display cache, then
        processPendingTransactions. Called on every tick of the connection panel's
        timer while a connection stands.
    */
    void updateFromDevice();

    /** Queues the footswitch message (kind 0): switch number and 127 or 0. */
    void sendFootswitch (juce::uint8 controller, juce::uint8 switchNumber, juce::uint8 value);

    /** Queues the external-control message (kind 1): pedal n (0 to 3) with its position,
        or external switch n as control 4 + n with 127 or 0.
    */
    void sendExternalControl (juce::uint8 controller, juce::uint8 control, juce::uint8 value);

    /** Queues the connect message (kind 7) with its fixed second byte 4. */
    void sendConnect (juce::uint8 controller);

    //==============================================================================
    /** Switches every check toggle but that of footswitch index off, without notification. */
    void uncheckOtherToggles (int index);

    /** The footswitch index of that check toggle, -1 if it is none of them. */
    int indexOfCheckToggle (juce::Button* button) const;

    /** The switch number of footswitch index 0 to 11, -1 for any other index. */
    int switchForButton (int index) const;

    /** The footswitch index that carries this switch number, -1 if none does. */
    int buttonForSwitch (int switchNumber) const;

    //==============================================================================
    /** Ring alpha from the ring state: 31 for 0, 127 for 1, 255 for anything else. */
    void setRingBrightness (int switchNumber, int ringState);

    /** Ring colour from components 0 to 127, scaled to 0 to 255; the alpha stays. */
    void setRingColour (int switchNumber, int red, int green, int blue);

    /** Label text; a non-zero state shows it white on dark grey, state 0 black on white. */
    void setSwitchLabel (int switchNumber, int labelState, const juce::String& text);

    /** Label outline: light blue when highlighted, light grey when not. */
    void setSwitchHighlight (int switchNumber, int highlight);

private:
    //==============================================================================
    /** Lets the page's tests reach its widgets and its queue, as a user's clicks would. */
    friend struct Pd7ComponentTestAccess;

    /** Creates every widget in front-to-back creation order, adds each as a visible
        child and registers the page where it listens.
    */
    void createControls();

    /** Removes every widget from the page and deletes it. */
    void deleteControls();

    std::unique_ptr<juce::Label> createSwitchLabel (int x, int y);
    std::unique_ptr<juce::Label> createRingIndicator (int x, int y);
    std::unique_ptr<juce::ShapeButton> createFootswitchButton (int x, int y);
    std::unique_ptr<juce::ToggleButton> createCheckToggle (int x, int y);
    std::unique_ptr<juce::TextButton> createExternalSwitchButton (int x, int y, const juce::String& text);
    std::unique_ptr<juce::Slider> createPedalSlider (int y);

    /** The selected Controller ID minus 1 (0 to 3), or -1 when no id 1 to 4 is selected. */
    int getControllerNumber() const;

    /** Frames the payload as a function-0x02 message and queues it as a no-reply transaction. */
    void queueControllerMessage (const juce::uint8* payload, int payloadSize);

    /** Press (127) or release (0) of whichever switch the event belongs to. */
    void handleSwitchEvent (const juce::MouseEvent& event, juce::uint8 value);

    //==============================================================================
    MidiProcessing* midiProcessing = nullptr;  // the engine singleton; borrowed, null when none exists
    OwnedTransactionQueue pendingTransactions; // lent to midiProcessing
    std::array<int, numFootswitches> switchMap;
    ControllerDisplayCache displayCache;

    std::array<std::unique_ptr<juce::Label>, numFootswitches> switchLabels;
    std::array<std::unique_ptr<juce::Label>, numFootswitches> ringIndicators;
    std::array<std::unique_ptr<juce::ShapeButton>, numFootswitches> footswitchButtons;
    std::array<std::unique_ptr<juce::ToggleButton>, numFootswitches> checkToggles;
    std::array<std::unique_ptr<juce::TextButton>, numExternalSwitches> externalSwitchButtons;
    std::array<std::unique_ptr<juce::Slider>, numPedals> pedalSliders;
    std::array<std::unique_ptr<juce::Label>, numPedals> pedalLabels;
    std::unique_ptr<juce::TextEditor> displayEditor;
    std::unique_ptr<juce::Label> controllerIdLabel;
    std::unique_ptr<juce::ComboBox> controllerIdCombo;
    std::unique_ptr<juce::TextButton> connectButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Pd7Component)
};
