#pragma once

#include "app/Pd7Component.h"
#include "device/OwnedTransactionQueue.h"

//==============================================================================
// Reaches the emulator page's widgets and queue, as a user's clicks would. Shared by
// the page's own tests and the fault drills that run it against a silent device.
struct Pd7ComponentTestAccess
{
    static juce::Label& switchLabel (Pd7Component& p, int k) { return *p.switchLabels[(size_t) k]; }
    static juce::Label& ring (Pd7Component& p, int k) { return *p.ringIndicators[(size_t) k]; }
    static juce::ShapeButton& footswitch (Pd7Component& p, int k) { return *p.footswitchButtons[(size_t) k]; }
    static juce::ToggleButton& checkToggle (Pd7Component& p, int k) { return *p.checkToggles[(size_t) k]; }
    static juce::TextButton& externalSwitch (Pd7Component& p, int n) { return *p.externalSwitchButtons[(size_t) n]; }
    static juce::Slider& pedal (Pd7Component& p, int n) { return *p.pedalSliders[(size_t) n]; }
    static juce::Label& pedalLabel (Pd7Component& p, int n) { return *p.pedalLabels[(size_t) n]; }
    static juce::TextEditor& display (Pd7Component& p) { return *p.displayEditor; }
    static juce::Label& controllerIdLabel (Pd7Component& p) { return *p.controllerIdLabel; }
    static juce::ComboBox& controllerIdCombo (Pd7Component& p) { return *p.controllerIdCombo; }
    static juce::TextButton& connectButton (Pd7Component& p) { return *p.connectButton; }
    static const OwnedTransactionQueue& queue (Pd7Component& p) { return p.pendingTransactions; }
};
