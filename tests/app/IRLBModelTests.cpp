/*
 * Checks the IR list model: the text of each row, in range or not, and the colours it paints a row
 * in.
 */
#include "AppTestSupport.h"
#include "app/IRLBModel.h"
#include <gtest/gtest.h>

TEST (IRLBModel, RowTextIsTheOneBasedNumberPaddedToFourDigits)
{
    IRLBModel model;

    // Ten thousand names, so row 9999 reaches a five-digit number that the four-digit padding
    // cannot hold.
    for (int i = 0; i < 10000; ++i)
        model.files.add ("f" + juce::String (i) + ".syx");

    struct Case
    {
        int row;
        const char* text;
    };

    // Rows outside the list still get a number, one more than the row, with no name: row -1 gives
    // 0000.
    for (const auto& c : { Case{ 0, "0001: f0.syx" }, Case{ 9, "0010: f9.syx" },
                           Case{ 998, "0999: f998.syx" }, Case{ 9999, "10000: f9999.syx" },
                           Case{ 10000, "10001: " }, Case{ -1, "0000: " } })
        EXPECT_EQ (model.getRowText (c.row), juce::String (c.text)) << c.row;

    EXPECT_EQ (model.getNumRows(), 10000);
}

TEST (IRLBModel, PaintsSelectedRowsLightBlueOthersWhiteWithBlackText)
{
    IRLBModel model;
    model.files.add ("cab.syx");

    for (bool selected : { false, true })
    {
        juce::Image image (juce::Image::ARGB, 200, 20, true);
        {
            juce::Graphics g (image);
            model.paintListBoxItem (0, g, 200, 20, selected);
        }

        // The fill is checked at the right-hand corners, where this short name's text does not
        // reach.
        const juce::Colour fill (selected ? 0xffadd8e6 : 0xffffffff);
        EXPECT_EQ (image.getPixelAt (199, 0), fill) << selected;
        EXPECT_EQ (image.getPixelAt (199, 19), fill) << selected;

        // The text starts at the left edge: its first glyphs put dark pixels there.
        int darkPixels = 0;

        // Brightness below 0.3 counts as dark; the left 40 columns must hold more than ten such
        // pixels in both states.
        for (int x = 0; x < 40; ++x)
            for (int y = 0; y < 20; ++y)
                if (image.getPixelAt (x, y).getBrightness() < 0.3f)
                    ++darkPixels;

        EXPECT_GT (darkPixels, 10) << selected;
    }
}
