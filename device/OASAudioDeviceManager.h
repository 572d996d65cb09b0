#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

//==============================================================================
/**
    The framework's audio device manager with one spare setup of its own.

    Building it opens no audio device. Only on macOS 10.8 does the constructor
    apply the current setup again with a 64-sample buffer; everywhere else the
    spare setup stays the framework's default.
*/
class OASAudioDeviceManager : public juce::AudioDeviceManager
{
public:
    OASAudioDeviceManager();
    ~OASAudioDeviceManager() override;

    /** The framework's default setup, or on macOS 10.8 the 64-sample setup applied
        by the constructor.
    */
    juce::AudioDeviceManager::AudioDeviceSetup spareSetup;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OASAudioDeviceManager)
};
