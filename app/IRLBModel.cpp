/*
 * Paints the rows of the IR file list from the names in files, picking each row's fill by its
 * selection and its text by getRowText.
 */
#include "app/IRLBModel.h"

int IRLBModel::getNumRows()
{
    return files.size();
}

// %0.4d pads to at least four digits: row 0 gives "0001: " before the first name, and row 9999
// gives "10000: ".
juce::String IRLBModel::getRowText (int rowNumber) const
{
    // files[] gives an empty name for an index outside the list.
    return juce::String::formatted ("%0.4d: ", rowNumber + 1) + files[rowNumber];
}

void IRLBModel::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height,
                                  bool rowIsSelected)
{
    g.fillAll (juce::Colour (rowIsSelected ? selectedRowColour : rowColour));
    g.setColour (juce::Colour (rowTextColour));
    g.drawText (getRowText (rowNumber), 0, 0, width, height, juce::Justification::centredLeft, true);
}
