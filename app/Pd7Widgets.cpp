/*
 * createControls builds the page one widget kind at a time, placing each on a fixed grid computed
 * from its index, and registers the page as listener. The combo, connect button, toggles and
 * sliders report through their listener lists. Footswitch and external switch buttons report
 * through mouse listeners that include nested children, so presses and releases reach mouseDown
 * and mouseUp. Each listener is attached only after the widget's initial value is set without
 * notification, so building the page queues no message. deleteControls undoes all this, taking the
 * mouse listeners off before each button is removed and deleted.
 */
#include "app/Pd7Component.h"

// Building and tearing down the emulator page's widgets. Every position is fixed:
// it is set here, once, and resized() leaves it alone.

namespace
{
const juce::String checkToggleTooltip ("To simulate two switches pressed at once: check one footswitch and "
                                       "then click the button for another footswitch. Both the checked and "
                                       "the pushed buttons will send messages.");

/** A plain black caption at (x, y), as wide as its text plus 10 and as tall as its font. */
std::unique_ptr<juce::Label> createCaption (const juce::String& text, int x, int y)
{
    // The label's own default font measures the text, so the caption is the text width rounded up,
    // plus a 10-pixel margin.
    auto label = std::make_unique<juce::Label> (juce::String(), text);
    const auto font = label->getFont();
    const auto width = (int) std::ceil (font.getStringWidthFloat (text)) + 10;
    label->setBounds (x, y, width, (int) font.getHeight());
    label->setColour (juce::Label::textColourId, juce::Colours::black);
    return label;
}
} // namespace

//==============================================================================
std::unique_ptr<juce::Label> Pd7Component::createSwitchLabel (int x, int y)
{
    auto label = std::make_unique<juce::Label>();
    // At 66 x 24, a top-row label spans y 124 to 148, just above the ring that starts at y 158.
    label->setBounds (x, y, 66, 24);
    label->setColour (juce::Label::textColourId, juce::Colours::black);
    label->setColour (juce::Label::backgroundColourId, juce::Colours::white);
    label->setColour (juce::Label::outlineColourId, juce::Colours::black);
    label->setJustificationType (juce::Justification::centredLeft);
    return label;
}

std::unique_ptr<juce::Label> Pd7Component::createRingIndicator (int x, int y)
{
    // No colour of its own: the look-and-feel's label background is fully transparent,
    // so the ring stays invisible until the device gives it a state.
    auto ring = std::make_unique<juce::Label>();
    ring->setBounds (x, y, 64, 62);
    return ring;
}

std::unique_ptr<juce::ShapeButton> Pd7Component::createFootswitchButton (int x, int y)
{
    // The button is slate grey when idle and when held, and lighter while the mouse hovers over
    // it.
    auto button = std::make_unique<juce::ShapeButton> (juce::String(),
                                                       juce::Colours::slategrey,
                                                       juce::Colours::lightslategrey,
                                                       juce::Colours::slategrey);
    juce::Path circle;
    circle.addEllipse (0.0f, 0.0f, 40.0f, 40.0f);

    // The shape sizes the button (with room for the shadow) before the outline is set,
    // which makes it 49 x 49.
    button->setShape (circle, true, true, true);
    button->setOutline (juce::Colours::black, 1.0f);
    button->setTopLeftPosition (x, y);
    return button;
}

std::unique_ptr<juce::ToggleButton> Pd7Component::createCheckToggle (int x, int y)
{
    auto toggle = std::make_unique<juce::ToggleButton>();
    toggle->setBounds (x, y, 20, 20);
    // The 20 x 20 box is then widened or narrowed to fit the toggle's text; only the width
    // changes, the height stays 20.
    toggle->changeWidthToFitText();
    toggle->setColour (juce::ToggleButton::tickColourId, juce::Colours::black);
    toggle->setColour (juce::ToggleButton::tickDisabledColourId, juce::Colours::black);
    return toggle;
}

std::unique_ptr<juce::TextButton> Pd7Component::createExternalSwitchButton (int x, int y, const juce::String& text)
{
    auto button = std::make_unique<juce::TextButton> (text);
    button->setBounds (x, y, 40, 40);
    button->setColour (juce::TextButton::buttonColourId, juce::Colours::slategrey);
    button->setColour (juce::TextButton::buttonOnColourId, juce::Colours::slategrey);
    button->setColour (juce::TextButton::textColourOffId, juce::Colours::lightgrey);
    button->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    // The look-and-feel draws a text button's outline in the ComboBox outline colour, so the
    // near-black edge is set through that id; connecting all four edges squares every corner.
    button->setColour (juce::ComboBox::outlineColourId, juce::Colour (25, 25, 25));
    button->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                               | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    return button;
}

std::unique_ptr<juce::Slider> Pd7Component::createPedalSlider (int y)
{
    auto slider = std::make_unique<juce::Slider>();
    // Every pedal slider sits at x 828, just right of its caption at x 810; only its y changes.
    slider->setBounds (828, y, 100, 30);
    slider->setColour (juce::Slider::thumbColourId, juce::Colours::black);
    slider->setColour (juce::Slider::trackColourId, juce::Colours::darkgrey);
    slider->setColour (juce::Slider::backgroundColourId, juce::Colours::darkgrey);
    return slider;
}

//==============================================================================
void Pd7Component::createControls()
{
    controllerIdLabel = createCaption ("Controller ID:", 8, 12);
    addAndMakeVisible (*controllerIdLabel);

    controllerIdCombo = std::make_unique<juce::ComboBox>();
    // The combo starts 10 pixels right of the caption and 4 pixels higher.
    controllerIdCombo->setBounds (controllerIdLabel->getRight() + 10, controllerIdLabel->getY() - 4, 80, 24);
    for (int id = 1; id <= 4; ++id)
        controllerIdCombo->addItem (juce::String (id), id);
    controllerIdCombo->setEditableText (false);
    controllerIdCombo->setColour (juce::ComboBox::backgroundColourId, juce::Colours::white);
    controllerIdCombo->setColour (juce::ComboBox::textColourId, juce::Colours::black);
    controllerIdCombo->setColour (juce::ComboBox::arrowColourId, juce::Colours::black);
    // Id 1 is chosen before the listener is added, so the page starts on controller 0 without
    // posting a connect click.
    controllerIdCombo->setSelectedId (1, juce::dontSendNotification);
    controllerIdCombo->addListener (this);
    addAndMakeVisible (*controllerIdCombo);

    connectButton = std::make_unique<juce::TextButton> ("Click to Connect");
    // The connect button spans from the caption's left edge to one past the combo's right edge, 10
    // pixels below the combo and as tall as it.
    connectButton->setBounds (controllerIdLabel->getX(),
                              controllerIdCombo->getBottom() + 10,
                              controllerIdCombo->getRight() - controllerIdLabel->getX() + 1,
                              controllerIdCombo->getHeight());
    connectButton->setColour (juce::TextButton::buttonColourId, juce::Colours::darkgrey);
    connectButton->addListener (this);
    addAndMakeVisible (*connectButton);

    displayEditor = std::make_unique<juce::TextEditor>();
    displayEditor->setBounds (250, 35, 300, 50);
    displayEditor->setFont (displayEditor->getFont().withHeight (20.0f));
    displayEditor->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    displayEditor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::white);
    displayEditor->setColour (juce::TextEditor::outlineColourId, juce::Colours::black);
    displayEditor->setMultiLine (true, false);
    displayEditor->setReadOnly (true);
    addAndMakeVisible (*displayEditor);

    // Footswitch k sits in column k % 6 of row k / 6.
    for (int k = 0; k < numFootswitches; ++k)
    {
        auto& label = switchLabels[(size_t) k];
        // Footswitch 7 (column 1, row 1) gets its label at x 41 + 130 = 171 and y 124 + 135 = 259.
        label = createSwitchLabel (41 + 130 * (k % 6), 124 + 135 * (k / 6));
        addAndMakeVisible (*label);
    }

    for (int k = 0; k < numFootswitches; ++k)
    {
        auto& ring = ringIndicators[(size_t) k];
        // For footswitch 0, the 64 x 62 ring covers x 42 to 106 and y 158 to 220, enclosing its 49
        // x 49 button at x 49 to 98 and y 165 to 214.
        ring = createRingIndicator (42 + 130 * (k % 6), 158 + 135 * (k / 6));
        addAndMakeVisible (*ring);
    }

    // The buttons are added after the rings, so each lies in front of the ring around it; the
    // mouse listener also covers the button's nested children.
    for (int k = 0; k < numFootswitches; ++k)
    {
        auto& button = footswitchButtons[(size_t) k];
        button = createFootswitchButton (49 + 130 * (k % 6), 165 + 135 * (k / 6));
        addAndMakeVisible (*button);
        button->addMouseListener (this, true);
    }

    for (int k = 0; k < numFootswitches; ++k)
    {
        auto& toggle = checkToggles[(size_t) k];
        // The check box sits at y 220, where the ring ends, under its footswitch.
        toggle = createCheckToggle (62 + 130 * (k % 6), 220 + 135 * (k / 6));
        addAndMakeVisible (*toggle);
        toggle->addListener (this);
        toggle->setTooltip (checkToggleTooltip);
    }

    // The external switches form a 2 x 2 grid of 40-pixel buttons placed 40 pixels apart, so they
    // touch: switches 1 and 2 on top, 3 and 4 below.
    static constexpr int externalSwitchPositions[numExternalSwitches][2]{ { 825, 50 }, { 865, 50 }, { 825, 90 }, { 865, 90 } };

    for (int n = 0; n < numExternalSwitches; ++n)
    {
        auto& button = externalSwitchButtons[(size_t) n];
        button = createExternalSwitchButton (externalSwitchPositions[n][0], externalSwitchPositions[n][1], juce::String (n + 1));
        addAndMakeVisible (*button);
        button->addMouseListener (this, true);
    }

    for (int n = 0; n < numPedals; ++n)
    {
        // Pedal n sits at y 230 + 30 n (230, 260, 290, 320), below the External Pedal heading
        // painted at y 200.
        const auto y = 230 + 30 * n;

        auto& label = pedalLabels[(size_t) n];
        label = createCaption (juce::String (n + 1), 810, y + 7);
        addAndMakeVisible (*label);

        auto& slider = pedalSliders[(size_t) n];
        slider = createPedalSlider (y);
        // Range and value are set before the listener is added, so the initial position sends
        // nothing.
        slider->setRange (0.0, 127.0, 1.0);
        slider->setValue (0.0, juce::dontSendNotification);
        addAndMakeVisible (*slider);
        slider->addListener (this);
    }
}

void Pd7Component::deleteControls()
{
    const auto removeAndDelete = [this] (auto& widget)
    {
        // Null entries are skipped, so a widget that was never created, or is already gone, is
        // left alone.
        if (widget != nullptr)
        {
            removeChildComponent (widget.get());
            widget.reset();
        }
    };

    for (int k = 0; k < numFootswitches; ++k)
    {
        const auto i = (size_t) k;
        // The page's mouse listener comes off the button before the button is removed and deleted.
        if (footswitchButtons[i] != nullptr)
            footswitchButtons[i]->removeMouseListener (this);

        removeAndDelete (footswitchButtons[i]);
        removeAndDelete (ringIndicators[i]);
        removeAndDelete (switchLabels[i]);
        removeAndDelete (checkToggles[i]);
    }

    removeAndDelete (controllerIdLabel);
    removeAndDelete (controllerIdCombo);
    removeAndDelete (connectButton);
    removeAndDelete (displayEditor);

    for (auto& button : externalSwitchButtons)
    {
        if (button != nullptr)
            button->removeMouseListener (this);

        removeAndDelete (button);
    }

    for (int n = 0; n < numPedals; ++n)
    {
        removeAndDelete (pedalSliders[(size_t) n]);
        removeAndDelete (pedalLabels[(size_t) n]);
    }
}
