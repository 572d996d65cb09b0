#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The IR loader page's file list: the names of the listed ".syx" files, in the
    order in which Send uploads them, and the painting of the list box's rows.

    Only the message thread uses it.
*/
class IRLBModel final : public juce::ListBoxModel
{
public:
    IRLBModel() = default;
    ~IRLBModel() override = default;

    /** Called by the list box (message thread): the number of names in files. */
    int getNumRows() override;

    /** Called by the list box (message thread): paints row rowNumber as "0001: name",
        light blue when selected and white otherwise, with black text.
    */
    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height,
                           bool rowIsSelected) override;

    /** The text of one row: the row number counted from 1, padded to four digits,
        then ": " and the name (empty for a row outside the list).
    */
    juce::String getRowText (int rowNumber) const;

    /** Each listed file's name with its extension and without its folder, in display order. */
    juce::StringArray files;

    static constexpr juce::uint32 selectedRowColour = 0xffadd8e6;
    static constexpr juce::uint32 rowColour = 0xffffffff;
    static constexpr juce::uint32 rowTextColour = 0xff000000;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IRLBModel)
};
