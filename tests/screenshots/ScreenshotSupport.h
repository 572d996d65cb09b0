#pragma once

#include "support/HelperProgram.h"

//==============================================================================
/*  What the programs that draw the program's windows add to the helper programs'
    support: saving PNG files into the folder named on the command line.

    Message thread only.
*/
namespace screenshots
{
/** Draws the component as it shows and writes it to file as PNG, replacing the file. */
bool savePng (juce::Component& component, const juce::File& file);

/** The folder named on the command line (relative to the working directory), created. */
juce::File outputFolderFrom (const juce::String& commandLine);
} // namespace screenshots
