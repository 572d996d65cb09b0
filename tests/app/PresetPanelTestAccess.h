#pragma once

#include "app/PresetPanel.h"

// Reaches the preset panel's queue and the widgets that show the device's state.
// Shared by the panel's own tests and the fault drills.
struct PresetPanelTestAccess
{
    static size_t queueLength (const PresetPanel& p) { return p.transactions.size(); }
    static const OwnedTransactionQueue& queue (const PresetPanel& p) { return p.transactions; }
    static juce::String shownName (const PresetPanel& p) { return p.presetNameEditor.getText(); }
    static juce::String shownNumber (const PresetPanel& p) { return p.presetNumberEditor.getText(); }
    static juce::Button& upButton (PresetPanel& p) { return p.upButton; }
    static juce::Button& saveButton (PresetPanel& p) { return p.saveButton; }
    static juce::TextEditor& nameEditor (PresetPanel& p) { return p.presetNameEditor; }
};
