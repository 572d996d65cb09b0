#include "AppTestSupport.h"
#include "app/V3ReselectableComboBox.h"
#include "support/BoundedWait.h"

#include <gtest/gtest.h>

using namespace apptest;

namespace
{
/** Counts the changes that the combo box reports to its listeners. */
struct ChangeCounter final : public juce::ComboBox::Listener
{
    explicit ChangeCounter (juce::ComboBox& c)
        : combo (c)
    {
        combo.addListener (this);
    }

    ~ChangeCounter() override { combo.removeListener (this); }

    void comboBoxChanged (juce::ComboBox*) override { ++count; }

    juce::ComboBox& combo;
    int count = 0;
};
} // namespace

// The popup is the framework's, opened and used here with the keyboard as a user would:
// Return on the focused box opens it with the item shown highlighted. Choosing that item
// is reported like a change; closing the popup without a choice reports nothing; choosing
// another item is reported once, as by the framework. Stepping with the arrow keys on the
// closed box reports the changes alone, as before.
TEST (V3ReselectableComboBox, ChoosingTheShownItemInThePopupIsReportedLikeAChange)
{
    ignoreXErrors();
    V3ReselectableComboBox combo;
    combo.addItem ("One", 1);
    combo.addItem ("Two", 2);
    combo.addItem ("Three", 3);
    combo.setSelectedId (2, juce::dontSendNotification);
    combo.setBounds (0, 0, 150, 24);
    combo.addToDesktop (0);
    combo.setVisible (true);

    // The popup stays open only while the program holds the keyboard focus, as it does when
    // a user types into it.
    ASSERT_TRUE (testwait::pumpUntil ([&]
                                      {
        if (! combo.hasKeyboardFocus (true))
            combo.grabKeyboardFocus();

        return combo.hasKeyboardFocus (true); },
                                      hangBoundMs));

    ChangeCounter changes (combo);

    struct Case
    {
        const char* what;
        std::vector<int> keysInPopup;
        int selectedAfter;
    };

    const Case cases[]{
        { "Return: the item highlighted at the opening, the one shown", { juce::KeyPress::returnKey }, 2 },
        { "Escape: no choice", { juce::KeyPress::escapeKey }, 2 },
        { "Down, then Return: the next item", { juce::KeyPress::downKey, juce::KeyPress::returnKey }, 3 },
        { "Return again: the item shown now", { juce::KeyPress::returnKey }, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        changes.count = 0;

        ASSERT_TRUE (combo.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        ASSERT_TRUE (waitUntil ([]
                                { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
        auto* popup = juce::Component::getCurrentlyModalComponent();

        for (auto key : c.keysInPopup)
            ASSERT_TRUE (popup->keyPressed (juce::KeyPress (key)));

        // The popup's callbacks have run once the box no longer counts it as open; what
        // they post reaches the listeners after that.
        ASSERT_TRUE (waitUntil ([&]
                                { return ! combo.isPopupActive(); }));
        ASSERT_TRUE (deliverPostedMessages());
        EXPECT_EQ (combo.getSelectedId(), c.selectedAfter);
        EXPECT_EQ (changes.count, c.keysInPopup.back() == juce::KeyPress::escapeKey ? 0 : 1);
        EXPECT_EQ (combo.getText(), combo.getItemText (combo.indexOfItemId (c.selectedAfter)));
    }

    // The arrow keys on the closed box: a change each, and none at the end of the list.
    changes.count = 0;

    for (auto key : { juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::downKey })
    {
        ASSERT_TRUE (combo.keyPressed (juce::KeyPress (key)));
        ASSERT_TRUE (deliverPostedMessages());
    }

    EXPECT_EQ (combo.getSelectedId(), 3);
    EXPECT_EQ (changes.count, 2);
}
