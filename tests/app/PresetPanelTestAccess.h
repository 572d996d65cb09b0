#pragma once

#include "app/PresetPanel.h"

#include <algorithm>
#include <vector>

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
    static juce::Button& sceneButton (PresetPanel& p, int n) { return p.sceneButtons[(size_t) n]; }

    /** Up, Down, Save, the scene buttons and the editors: every control that sends. */
    static std::vector<juce::Component*> sendingControls (PresetPanel& p)
    {
        std::vector<juce::Component*> controls{ &p.upButton, &p.downButton, &p.saveButton, &p.presetNumberEditor,
                                                &p.presetNameEditor };

        for (auto& button : p.sceneButtons)
            controls.push_back (&button);

        for (auto& editor : p.sceneNameEditors)
            controls.push_back (&editor);

        return controls;
    }

    /** How many of those are enabled. */
    static size_t enabledSendingControls (PresetPanel& p)
    {
        const auto controls = sendingControls (p);
        return (size_t) std::count_if (controls.begin(), controls.end(), [] (auto* c)
                                       { return c->isEnabled(); });
    }
};
