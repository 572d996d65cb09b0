#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    A combo box on which choosing the item it already shows is a choice too.

    The framework's combo box tells its listeners only when the selected item changes,
    so a user who picks the entry shown once more (to try again a port that did not
    open, or a device that was switched off) gets no response at all. Here a choice of
    the shown item in the popup reaches the listeners like a change, asynchronously, as
    the framework reports a choice of another item.

    The popup is the framework's own: the shown item is highlighted when it opens, the
    mouse and the keyboard choose as usual, and closing it without a choice reports
    nothing. Only the popup reports the shown item: setting the selection in code, or
    stepping through the items with the arrow keys, reports changes alone, as before.

    Message thread only.
*/
class V3ReselectableComboBox final : public juce::ComboBox
{
public:
    V3ReselectableComboBox() = default;

    /** Shows the framework's popup and watches what is chosen in it. */
    void showPopup() override;

private:
    /** Tells the listeners that the item shown was chosen, as for a change. */
    void reportChoiceOfShownItem();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (V3ReselectableComboBox)
};
